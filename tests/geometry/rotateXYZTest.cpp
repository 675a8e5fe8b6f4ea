// TrotateXYZ: every order's matrix against a product of elementary rotations built with Eigen,
// decompositions that reproduce their matrices (both solutions, gimbal lock), the choice of
// angles near a hint, the inverse, the alternate solution and incremental rotation.
#include <foundation/geometry/TrotateXYZ.h>

#include <foundation/geometry/T4dDblVector.h>
#include <foundation/geometry/Tquaternion.h>

#include "rotationReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace geometryTesting;
using namespace rotationReference;

namespace {

constexpr double kPi = std::numbers::pi;
// A fixed seed makes each random sequence repeat from run to run; each test adds its own offset so
// that no two tests share a sequence.
constexpr unsigned kSeed = 5150;

// Keeps only the 3x3 rotation block of the rotation's 4x4 matrix, in the row-vector form that
// eulerReference also produces.
Eigen::Matrix3d matrixOf(const TrotateXYZ& r) {
    return block3(static_cast<T4dDblMatrix>(r));
}

} // namespace

// The default is zero angles in order kXYZ, whose quaternion is the identity and whose matrix
// equals a default-constructed matrix.
TEST(TrotateXYZ, DefaultIsNoRotationInOrderXyz) {
    TrotateXYZ r;
    EXPECT_EQ(r, TrotateXYZ(0, 0, 0, kXYZ));
    EXPECT_EQ(static_cast<Tquaternion>(r), Tquaternion::identity);
    EXPECT_EQ(static_cast<T4dDblMatrix>(r), T4dDblMatrix());
}

// For all six orders, 50 random triples in (-3.1, 3.1) are checked against a chain of single-axis
// factors multiplied first axis first.
TEST(TrotateXYZ, EveryOrderMatchesTheProductOfElementaryRotations) {
    TrandomAngles angle(kSeed);
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed);
    for (TrotOrder order : kAllOrders) {
        SCOPED_TRACE(orderName(order));
        for (int i = 0; i < 50; ++i) {
            TrotateXYZ r(angle(), angle(), angle(), order);
            EXPECT_LT(maxDiff(matrixOf(r), eulerReference(r.x, r.y, r.z, order)), 1e-14);
        }
        // Zero angles are skipped factors; the result is the same rotation.
        TrotateXYZ partial(0.0, 0.4, 0.0, order);
        // With only y non-zero, every order reduces to the single rotation about axis 1 by 0.4.
        EXPECT_LT(maxDiff(matrixOf(partial), rowRotation(1, 0.4)), 1e-15);
    }
}

// value() and the index operator both read x, y, z by position, and the index can be written.
TEST(TrotateXYZ, ComponentAccess) {
    TrotateXYZ r(1, 2, 3, kZXY);
    EXPECT_EQ(r.value(0), 1);
    EXPECT_EQ(r[1], 2);
    r[2] = 5;
    EXPECT_EQ(r.z, 5);
    T4dDblVector v = r.asVector();
    EXPECT_EQ(v.x, 1);
    EXPECT_EQ(v.z, 5);
    T4dDblVector x(1, 0, 0);
    // The expected turned vector is the row vector (1, 0, 0) times the reference matrix of the
    // angles after z was set to 5.
    Eigen::RowVector3d expected = Eigen::RowVector3d(1, 0, 0) * eulerReference(1, 2, 5, kZXY);
    T4dDblVector turned = x.rotateBy(r);
    EXPECT_NEAR(turned.x, expected(0), 1e-14);
    EXPECT_NEAR(turned.y, expected(1), 1e-14);
    EXPECT_NEAR(turned.z, expected(2), 1e-14);
}

// Outside gimbal lock, decompose returns true and fills both triples, each of which rebuilds the
// matrix in the given order.
TEST(TrotateXYZ, DecomposeReproducesTheMatrixWithBothSolutions) {
    TrandomAngles angle(kSeed + 1);
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 1);
    for (TrotOrder order : kAllOrders) {
        SCOPED_TRACE(orderName(order));
        for (int i = 0; i < 200; ++i) {
            // Any angles: the middle one outside [-π/2, π/2] is found as the other solution.
            double a = angle(), b = angle(), c = angle();
            Eigen::Matrix3d expected = eulerReference(a, b, c, order);
            T4dDblMatrix m = static_cast<T4dDblMatrix>(TrotateXYZ(a, b, c, order));
            TrotateXYZ solutions[2];
            ASSERT_TRUE(TrotateXYZ::decompose(m, order, solutions));
            for (const TrotateXYZ& s : solutions) {
                EXPECT_EQ(s.order, order);
                EXPECT_LT(maxDiff(matrixOf(s), expected), 1e-12);
            }
            // The two are different triples.
            EXPECT_GT(std::fabs(solutions[0].x - solutions[1].x) +
                          std::fabs(solutions[0].y - solutions[1].y) +
                          std::fabs(solutions[0].z - solutions[1].z),
                      1.0);
            // decompose1 returns a triple whose norm1 is no larger than that of the first of the
            // two solutions.
            TrotateXYZ one = TrotateXYZ::decompose1(m, order);
            EXPECT_LE(one.norm1(), solutions[0].norm1());
            EXPECT_LT(maxDiff(matrixOf(one), expected), 1e-12);
        }
    }
}

// Small angles lie inside every principal range, so every route back from matrix or quaternion
// must return the same triple.
TEST(TrotateXYZ, DecomposeOfSmallAnglesReturnsThem) {
    for (TrotOrder order : kAllOrders) {
        SCOPED_TRACE(orderName(order));
        TrotateXYZ r(0.1, 0.2, 0.3, order);
        TrotateXYZ back = TrotateXYZ::decompose1(static_cast<T4dDblMatrix>(r), order);
        EXPECT_TRUE(back.equivalent(r, 1e-14));
        TrotateXYZ assigned(0, 0, 0, order);
        // The assignment decomposes in the target's existing order, because equivalent also
        // compares orders.
        assigned = static_cast<Tquaternion>(r);
        EXPECT_TRUE(assigned.equivalent(r, 1e-14));
        assigned = TrotateXYZ(0, 0, 0, order);
        assigned = static_cast<T4dDblMatrix>(r);
        EXPECT_TRUE(assigned.equivalent(r, 1e-14));
        EXPECT_TRUE(TrotateXYZ(static_cast<T4dDblMatrix>(r), order).equivalent(r, 1e-14));
        EXPECT_TRUE(TrotateXYZ(Tquaternion(r), order).equivalent(r, 1e-14));
    }
}

TEST(TrotateXYZ, SecondSolutionLiesWithinHalfATurn) {
    // First and last angles half a turn on, the middle mirrored about a quarter turn (π - middle,
    // or -π - middle below zero), all within (-π, π]: the sizes of the two triples compare the
    // turns they make.
    struct Row {
        double x, y, z;       // the rotation, also the first solution
        double x2, y2, z2;    // the second solution
        bool secondIsSmaller; // decompose1 takes the second
    };
    const Row rows[] = {
        {3.0, 0.2, 3.0, 3.0 - kPi, kPi - 0.2, 3.0 - kPi, true},
        {-3.0, 0.2, -3.0, -3.0 + kPi, kPi - 0.2, -3.0 + kPi, true},
        {-0.5, -0.2, 1.0, -0.5 + kPi, -kPi + 0.2, 1.0 - kPi, false},
        {kPi, 0.3, -2.0, 0.0, kPi - 0.3, -2.0 + kPi, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.x << " " << row.y << " " << row.z);
        T4dDblMatrix m = static_cast<T4dDblMatrix>(TrotateXYZ(row.x, row.y, row.z));
        TrotateXYZ solutions[2];
        ASSERT_TRUE(TrotateXYZ::decompose(m, kXYZ, solutions));
        // An x of π may come back as -π, a whole turn away, so only x's remainder modulo 2π is
        // checked.
        EXPECT_NEAR(std::remainder(solutions[0].x - row.x, 2 * kPi), 0.0, 1e-13);
        EXPECT_NEAR(solutions[0].y, row.y, 1e-13);
        EXPECT_NEAR(solutions[0].z, row.z, 1e-13);
        EXPECT_NEAR(solutions[1].x, row.x2, 1e-13);
        EXPECT_NEAR(solutions[1].y, row.y2, 1e-13);
        EXPECT_NEAR(solutions[1].z, row.z2, 1e-13);
        // decompose1 gives exactly the triple picked out by the smaller norm1.
        EXPECT_EQ(TrotateXYZ::decompose1(m, kXYZ), solutions[row.secondIsSmaller ? 1 : 0]);
    }
}

TEST(TrotateXYZ, Decompose1ReturnsTheSmallerTurns) {
    // A rotation keyed with small angles comes back as those angles in every order, not as the
    // other triple that the unwrapped comparison once preferred.
    const TrotateXYZ yzx(0.4, -1.1, 2.3, kYZX);
    EXPECT_TRUE(
        TrotateXYZ::decompose1(static_cast<T4dDblMatrix>(yzx), kYZX).equivalent(yzx, 1e-13));
    TrandomAngles angle(kSeed + 7);
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 7);
    for (TrotOrder order : kAllOrders) {
        SCOPED_TRACE(orderName(order));
        for (int i = 0; i < 200; ++i) {
            const TrotateXYZ r(angle(), angle(), angle(), order);
            const T4dDblMatrix m = static_cast<T4dDblMatrix>(r);
            const TrotateXYZ one = TrotateXYZ::decompose1(m, order);
            // The smaller of the two triples of the rotation, each angle within (-π, π].
            const TrotateXYZ bounded = TrotateXYZ::bound(r);
            const TrotateXYZ other = bounded.alternateSolution();
            // A slack of 1e-12 allows for rounding when the two norms are nearly equal.
            EXPECT_LE(one.norm1(), std::min(bounded.norm1(), other.norm1()) + 1e-12);
            for (int k = 0; k < 3; ++k) {
                // Each returned angle lies in (-π, π].
                EXPECT_GT(one[k], -kPi);
                EXPECT_LE(one[k], kPi);
            }
            EXPECT_LT(maxDiff(matrixOf(one), matrixOf(r)), 1e-12);
        }
    }
}

TEST(TrotateXYZ, GimbalLockPutsTheTurnInTheFirstAngle) {
    // Middle angle ±π/2 in every order: one solution, last angle 0, result false.
    for (TrotOrder order : kAllOrders) {
        for (double middle : {kPi / 2, -kPi / 2}) {
            SCOPED_TRACE(::testing::Message() << orderName(order) << " middle " << middle);
            const char* name = orderName(order);
            double angles[3] = {0.4, 0.4, 0.4};
            // The letters of the order name give the indices of the first, middle and last axes;
            // "zxy", for example, gives 2, 0, 1.
            int f = name[0] - 'x', md = name[1] - 'x', l = name[2] - 'x';
            angles[md] = middle;
            angles[f] = 0.3;
            angles[l] = -0.5;
            T4dDblMatrix m =
                static_cast<T4dDblMatrix>(TrotateXYZ(angles[0], angles[1], angles[2], order));
            TrotateXYZ solutions[2];
            EXPECT_FALSE(TrotateXYZ::decompose(m, order, solutions));
            // The last angle is exactly zero, not just small.
            EXPECT_EQ(solutions[0][l], 0.0);
            EXPECT_NEAR(solutions[0][md], middle, 1e-7);
            // The matrix is still reproduced, so the last angle's turn has moved into the first
            // angle.
            EXPECT_LT(maxDiff(matrixOf(solutions[0]), block3(m)), 1e-7);
        }
    }
    // The xyz example: y = π/2 gives z = 0.
    TrotateXYZ r =
        TrotateXYZ::decompose1(static_cast<T4dDblMatrix>(TrotateXYZ(0.3, kPi / 2, 0.2)), kXYZ);
    EXPECT_EQ(r.z, 0.0);
    EXPECT_NEAR(r.y, kPi / 2, 1e-7);
}

TEST(TrotateXYZ, Decompose2FollowsTheHint) {
    // z-only rotations: 3.0 followed by 0.5 is 3.5, not 3.5 - 2π.
    TrotateXYZ a(0, 0, 3.0), b(0, 0, 0.5);
    // The angles 3.0 and 0.5 add to 3.5 with the default hint, which is chosen over the equivalent
    // 3.5 - 2π ≈ -2.78.
    TrotateXYZ c = TrotateXYZ::decompose2(a, b);
    EXPECT_NEAR(c.z, 3.5, 1e-12);
    EXPECT_NEAR(c.x, 0.0, 1e-12);
    EXPECT_NEAR(c.y, 0.0, 1e-12);
    // An explicit hint several turns away moves every angle by whole turns.
    TrotateXYZ far = TrotateXYZ::decompose2(a, b, TrotateXYZ(0, 4 * kPi, 3.5 + 6 * kPi));
    // With z hinted three turns on, z comes back as 3.5 + 6π.
    EXPECT_NEAR(far.z, 3.5 + 6 * kPi, 1e-11);
    // The product in general: a followed by b, decomposed in a's order.
    TrandomAngles angle(kSeed + 2);
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 2);
    for (TrotOrder order : kAllOrders) {
        SCOPED_TRACE(orderName(order));
        for (int i = 0; i < 40; ++i) {
            TrotateXYZ p(angle(), angle(), angle(), order);
            // Cycling through kAllOrders by i gives the right operand every order, while the
            // product keeps p's order.
            TrotateXYZ q(angle(), angle(), angle(), kAllOrders[i % 6]);
            TrotateXYZ product = p * q;
            EXPECT_EQ(product.order, order);
            // In the row-vector form, p then q is p's matrix times q's.
            EXPECT_LT(maxDiff(matrixOf(product), matrixOf(p) * matrixOf(q)), 1e-12);
            TrotateXYZ byQuaternion = p;
            // Multiplying in place by a quaternion gives the same rotation as multiplying by the
            // triple.
            byQuaternion *= static_cast<Tquaternion>(q);
            EXPECT_LT(maxDiff(matrixOf(byQuaternion), matrixOf(p) * matrixOf(q)), 1e-12);
            // Every angle lies within π of the hint p + q.
            TrotateXYZ hint = p + q;
            for (unsigned k = 0; k < 3; ++k) {
                // Each angle lies in the half-open window [hint - π, hint + π), widened by
                // rounding slack.
                EXPECT_GE(product[k], hint[k] - kPi - 1e-12);
                EXPECT_LT(product[k], hint[k] + kPi + 1e-12);
            }
        }
    }
}

TEST(TrotateXYZ, QuaternionToRotateXYZStaysNearTheCurrentAngles) {
    // The angles are replaced by the quaternion's rotation, taken near the current angles: 6.2
    // stays 6.2 rather than becoming 6.2 - 2π.
    TrotateXYZ r(0, 0, 6.0);
    r.quaternionToRotateXYZ(static_cast<Tquaternion>(TrotateXYZ(0, 0, 6.2)));
    EXPECT_NEAR(r.z, 6.2, 1e-12);
    TrotateXYZ s(0, 0, -20.0, kZYX);
    // The current order is kept, and -20.1 comes back near the current -20 rather than being
    // wrapped into (-π, π].
    s.quaternionToRotateXYZ(Tquaternion(-20.1, T4dDblVector(0, 0, 1)));
    EXPECT_EQ(s.order, kZYX);
    EXPECT_NEAR(s.z, -20.1, 1e-11);
}

// All 36 pairs of orders are tried; the rotation is unchanged, and reordering to the same order
// returns the triple exactly.
TEST(TrotateXYZ, ReorderKeepsTheRotation) {
    TrandomAngles angle(kSeed + 3);
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 3);
    for (TrotOrder from : kAllOrders)
        for (TrotOrder to : kAllOrders) {
            TrotateXYZ r(angle(), angle(), angle(), from);
            TrotateXYZ s = r.reorder(to);
            EXPECT_EQ(s.order, to);
            EXPECT_LT(maxDiff(matrixOf(s), matrixOf(r)), 1e-12);
            if (from == to) {
                EXPECT_EQ(s, r);
            }
            // reorderIt changes the triple in place to the value that reorder returns.
            r.reorderIt(to);
            EXPECT_EQ(r, s);
        }
}

TEST(TrotateXYZ, ArithmeticReordersTheRightOperand) {
    TrotateXYZ a(0.1, 0.2, 0.3, kXYZ);
    TrotateXYZ b(0.3, -0.2, 0.5, kZXY);
    TrotateXYZ bb = b.reorder(kXYZ);
    // + and - first bring the right operand into the left operand's order and then combine the
    // angles one by one.
    TrotateXYZ sum = a + b;
    EXPECT_EQ(sum, TrotateXYZ(0.1 + bb.x, 0.2 + bb.y, 0.3 + bb.z, kXYZ));
    TrotateXYZ diff = a - b;
    EXPECT_EQ(diff, TrotateXYZ(0.1 - bb.x, 0.2 - bb.y, 0.3 - bb.z, kXYZ));
    TrotateXYZ c = a;
    c += a;
    EXPECT_EQ(c, TrotateXYZ(0.2, 0.4, 0.6, kXYZ));
    c -= a;
    EXPECT_EQ(c, a);
    EXPECT_EQ(-a, TrotateXYZ(-0.1, -0.2, -0.3, kXYZ));
    EXPECT_EQ(a * 2.0, TrotateXYZ(0.2, 0.4, 0.6, kXYZ));
    // Scaling multiplies each angle and keeps the order.
    c *= 0.5;
    EXPECT_EQ(c, TrotateXYZ(0.05, 0.1, 0.15, kXYZ));
}

// Inverting negates each angle and reverses the axis sequence, so yzx becomes xzy and zxy becomes
// yxz.
TEST(TrotateXYZ, InverseNegatesAndReversesTheOrder) {
    struct Row {
        TrotOrder order, reverse;
    };
    const Row rows[] = {{kXYZ, kZYX}, {kZYX, kXYZ}, {kYZX, kXZY},
                        {kXZY, kYZX}, {kZXY, kYXZ}, {kYXZ, kZXY}};
    for (const Row& row : rows) {
        SCOPED_TRACE(orderName(row.order));
        TrotateXYZ r(0.1, 0.2, 0.3, row.order);
        TrotateXYZ inv = r.inverse();
        EXPECT_EQ(inv, TrotateXYZ(-0.1, -0.2, -0.3, row.reverse));
        // The inverse's matrix is the transpose of the rotation's matrix.
        EXPECT_LT(maxDiff(matrixOf(inv), matrixOf(r).transpose()), 1e-14);
        r.invertIt();
        EXPECT_EQ(r, inv);
    }
    // With an order value outside the six named ones, inverse returns the triple unchanged.
    TrotateXYZ invalid(0.1, 0.2, 0.3, static_cast<TrotOrder>(7));
    EXPECT_EQ(invalid.inverse(), invalid);
}

TEST(TrotateXYZ, BoundWrapsIntoPlusMinusPi) {
    TrotateXYZ r(7.0, -7.0, 3.5, kYXZ);
    TrotateXYZ b = TrotateXYZ::bound(r);
    // Each angle is wrapped by remainder over 2π: 7 becomes about 0.72, -7 about -0.72, and 3.5
    // becomes 3.5 - 2π ≈ -2.78.
    EXPECT_EQ(b, TrotateXYZ(std::remainder(7.0, 2 * kPi), std::remainder(-7.0, 2 * kPi),
                            3.5 - 2 * kPi, kYXZ));
    EXPECT_LT(maxDiff(matrixOf(b), matrixOf(r)), 1e-14);
    // bound on an instance wraps in place to the same triple that the static form returns.
    r.bound();
    EXPECT_EQ(r, b);
}

TEST(TrotateXYZ, AlternateSolutionIsTheSameRotation) {
    TrotateXYZ r(0.1, 0.2, 0.3);
    TrotateXYZ alt = r.alternateSolution();
    EXPECT_TRUE(sameRotation(static_cast<Tquaternion>(alt), static_cast<Tquaternion>(r), 1e-14));
    // The alternate of (0.1, 0.2, 0.3) is (0.1 - π, π - 0.2, 0.3 - π).
    EXPECT_NEAR(alt.x, 0.1 - kPi, 1e-15);
    EXPECT_NEAR(alt.y, kPi - 0.2, 1e-15);
    EXPECT_NEAR(alt.z, 0.3 - kPi, 1e-15);
    // A range of 20 gives angles several turns out, yet every alternate angle comes back within
    // [-π, π].
    TrandomAngles angle(kSeed + 4, 20.0);
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 4);
    for (TrotOrder order : kAllOrders) {
        SCOPED_TRACE(orderName(order));
        for (int i = 0; i < 50; ++i) {
            TrotateXYZ s(angle(), angle(), angle(), order);
            TrotateXYZ a = s.alternateSolution();
            EXPECT_LT(maxDiff(matrixOf(a), matrixOf(s)), 1e-12);
            for (unsigned k = 0; k < 3; ++k)
                EXPECT_LE(std::fabs(a[k]), kPi);
        }
    }
}

TEST(TrotateXYZ, ClosestCutAndClosestSolution) {
    TrotateXYZ r(0, 0, 0.5);
    // closestCut shifts by whole turns to within π of the reference: 0.5 + 4π ≈ 13.07 is 3.07 from
    // 10, while 0.5 + 2π ≈ 6.78 is 3.22 away.
    TrotateXYZ cut = r.closestCut(TrotateXYZ(0, 0, 10.0));
    EXPECT_NEAR(cut.z, 0.5 + 4 * kPi, 1e-12); // within π of 10
    EXPECT_NEAR(cut.x, 0.0, 1e-15);
    // The alternate triple of (3, 0.2, 3) is nearer to a reference at zero.
    TrotateXYZ s(3.0, 0.2, 3.0);
    // Against a reference at zero, the alternate, with norm1 about 3.5, beats the original, with
    // 6.2.
    TrotateXYZ near = s.closestSolution(TrotateXYZ());
    EXPECT_NEAR(near.x, 3.0 - kPi, 1e-12);
    EXPECT_NEAR(near.y, kPi - 0.2, 1e-12);
    EXPECT_LT(maxDiff(matrixOf(near), matrixOf(s)), 1e-12);
    // Near a reference close to s itself, s stays, moved by whole turns toward the reference.
    TrotateXYZ ref(3.0 + 2 * kPi, 0.0, 3.0);
    // The reference's x is a turn past 3, so s keeps its own triple and takes one whole turn on x.
    TrotateXYZ same = s.closestSolution(ref);
    EXPECT_NEAR(same.x, 3.0 + 2 * kPi, 1e-12);
    EXPECT_NEAR(same.y, 0.2, 1e-12);
    // Weights change the choice: ignoring y and z, x alone decides.
    TrotateXYZ t(0.2, 1.4, 0.2);
    TrotateXYZ refY(0.2 - kPi, kPi - 1.4, 0.2 - kPi); // the alternate triple of t
    // Unweighted, a reference equal to t's alternate selects the alternate.
    EXPECT_NEAR(t.closestSolution(refY).x, 0.2 - kPi, 1e-12);
    TrotateXYZ weighted =
        t.closestSolution(TrotateXYZ(0.3, kPi - 1.4, 0.2 - kPi), T4dDblVector(1.0, 0.0, 0.0));
    EXPECT_NEAR(weighted.x, 0.2, 1e-12);
    EXPECT_LT(maxDiff(matrixOf(weighted), matrixOf(t)), 1e-12);
}

TEST(TrotateXYZ, IncrementalRotateByAccumulatesPastHalfATurn) {
    struct Row {
        double degrees;
        Taxis axis;
        TrotOrder order;
    };
    // Angles past a half turn, a full turn and zero are each applied about one axis in several
    // orders.
    const Row rows[] = {{200, kZaxis, kXYZ},  {-200, kZaxis, kXYZ}, {400, kXaxis, kZYX},
                        {-370, kYaxis, kYZX}, {45, kZaxis, kXYZ},   {0, kXaxis, kXYZ},
                        {200, kYaxis, kXYZ},  {-300, kXaxis, kYXZ}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.degrees << " about " << int(row.axis));
        TrotateXYZ r(0, 0, 0, row.order);
        r.incrementalRotateBy(degrees(row.degrees), row.axis);
        EXPECT_EQ(r.order, row.order);
        // The whole angle lands in the slot of the chosen axis without wrapping, and the other two
        // slots stay zero.
        for (unsigned k = 0; k < 3; ++k)
            EXPECT_NEAR(r[k], k == unsigned(row.axis) ? degrees(row.degrees) : 0.0, 1e-12);
    }
    // From a non-zero start the rotation is applied after the current one.
    TrotateXYZ start(0.3, -0.2, 0.1, kYXZ);
    TrotateXYZ r = start;
    r.incrementalRotateBy(degrees(250), kYaxis);
    // The row-vector form puts the added rotation to the right of the current matrix.
    EXPECT_LT(maxDiff(matrixOf(r), matrixOf(start) * rowRotation(1, degrees(250))), 1e-12);
    TrotateXYZ unchanged = start;
    // A NaN angle leaves the rotation untouched.
    unchanged.incrementalRotateBy(std::nan(""), kXaxis);
    EXPECT_EQ(unchanged, start);
}

TEST(TrotateXYZ, IncrementalRotateByBoundsHugeAnglesToAThousandTurns) {
    // 1e12 radians would be about 1.3e12 steps; the turns beyond 1024 are dropped, leaving the
    // same rotation with the remainder of the angle accumulated over 1024 turns.
    const double huge = 1e12;
    TrotateXYZ r(0, 0, 0, kXYZ);
    r.incrementalRotateBy(huge, kZaxis);
    // fmod keeps the sign of its first argument, so the negative case is the mirror image of the
    // positive one.
    const double expected = std::fmod(huge, 2 * kPi) + 2 * kPi * 1024;
    EXPECT_NEAR(r.z, expected, 1e-6);
    EXPECT_NEAR(r.x, 0.0, 1e-9);
    EXPECT_NEAR(r.y, 0.0, 1e-9);
    TrotateXYZ negative(0, 0, 0, kXYZ);
    negative.incrementalRotateBy(-huge, kZaxis);
    EXPECT_NEAR(negative.z, -expected, 1e-6);
}

TEST(TrotateXYZ, ComparisonsAndNorm) {
    TrotateXYZ r(0.1, -0.2, 0.3, kXZY);
    // norm1 sums the absolute angles: 0.1 + 0.2 + 0.3 = 0.6.
    EXPECT_DOUBLE_EQ(r.norm1(), 0.6);
    EXPECT_TRUE(r.equivalent(TrotateXYZ(0.1 + 1e-9, -0.2, 0.3, kXZY), 1e-8));
    // equivalent also requires the same order, and each angle must differ by less than the
    // tolerance, which 1e-9 does and 1e-7 does not.
    EXPECT_FALSE(r.equivalent(TrotateXYZ(0.1, -0.2, 0.3, kXYZ), 1e-8));
    EXPECT_FALSE(r.equivalent(TrotateXYZ(0.1 + 1e-7, -0.2, 0.3, kXZY), 1e-8));
    // isZero accepts an angle of magnitude equal to the tolerance and rejects one twice as large.
    EXPECT_TRUE(TrotateXYZ(1e-9, -1e-9, 0).isZero(1e-9));
    EXPECT_FALSE(TrotateXYZ(1e-9, -2e-9, 0).isZero(1e-9));
    // Equality also compares orders.
    EXPECT_NE(r, TrotateXYZ(0.1, -0.2, 0.3, kXYZ));
    EXPECT_EQ(r, TrotateXYZ(0.1, -0.2, 0.3, kXZY));
}

// An added rotation reads back equal, order included.
TEST(TrotateXYZArray, HoldsRotationsByValue) {
    TrotateXYZArray a;
    a.addLast(TrotateXYZ(1, 2, 3, kZYX));
    ASSERT_EQ(a.length(), 1u);
    EXPECT_EQ(a[0], TrotateXYZ(1, 2, 3, kZYX));
}
