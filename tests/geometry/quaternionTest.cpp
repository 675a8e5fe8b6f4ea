// Tquaternion and slerp: conversions and products against Eigen's quaternions (transposed to row
// vectors), the degenerate inputs of each constructor, and the branches of both interpolations.
#include <foundation/geometry/Tquaternion.h>

#include <foundation/geometry/T4dDblVector.h>
#include <foundation/geometry/TrotateXYZ.h>

#include "rotationReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace rotationReference;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr unsigned kSeed = 20261213;

void expectNear(const T4dDblVector& a, const T4dDblVector& b, double tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

} // namespace

TEST(Tquaternion, DefaultAndIdentityAreTheIdentity) {
    Tquaternion q;
    EXPECT_EQ(q, Tquaternion(0, 0, 0, 1));
    EXPECT_EQ(Tquaternion::identity, q);
    T4dDblMatrix m = q;
    EXPECT_EQ(m, T4dDblMatrix());
}

TEST(Tquaternion, QuarterTurnAboutZTurnsXIntoY) {
    const double s = std::sin(kPi / 4), c = std::cos(kPi / 4);
    Tquaternion q(0, 0, s, c);
    T4dDblVector x(1, 0, 0);
    expectNear(x * static_cast<T4dDblMatrix>(q), T4dDblVector(0, 1, 0), 1e-15);
    expectNear(x.rotateBy(q), T4dDblVector(0, 1, 0), 1e-15);
    Tquaternion twice = q * q;
    expectNear(x * static_cast<T4dDblMatrix>(twice), T4dDblVector(-1, 0, 0), 1e-15);
    expectNear(x.rotateBy(twice), T4dDblVector(-1, 0, 0), 1e-15);
}

TEST(Tquaternion, MatrixMatchesEigenForAnyLength) {
    std::mt19937 gen(kSeed);
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed);
    std::uniform_real_distribution<double> len(0.1, 5.0);
    for (int i = 0; i < 200; ++i) {
        Tquaternion q = randomUnitQuaternion(gen);
        q.scaleIt(len(gen)); // a non-unit quaternion still gives a pure rotation
        EXPECT_LT(maxDiff(block3(q.convertToMatrix()), rowMatrixOf(q)), 1e-14);
        T4dDblMatrix m = q;
        EXPECT_EQ(m.m[3][3], 1.0);
        EXPECT_EQ(m.m[0][3], 0.0);
        EXPECT_EQ(m.m[3][0], 0.0);
    }
}

TEST(Tquaternion, ZeroQuaternionGivesTheIdentityMatrix) {
    EXPECT_EQ(Tquaternion(0, 0, 0, 0).convertToMatrix(), T4dDblMatrix());
    T4dDblVector v(1, 2, 3);
    expectNear(v.rotateBy(Tquaternion(0, 0, 0, 0)), v, 0.0);
}

TEST(Tquaternion, RotateVectorMatchesTheMatrix) {
    std::mt19937 gen(kSeed + 1);
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 1);
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    for (int i = 0; i < 100; ++i) {
        Tquaternion q = randomUnitQuaternion(gen).scaleIt(1.7);
        T4dDblVector v(u(gen), u(gen), u(gen));
        expectNear(v.rotateBy(q), v * q.convertToMatrix(), 1e-13);
    }
}

TEST(Tquaternion, ProductIsTheFirstFollowedByTheSecond) {
    std::mt19937 gen(kSeed + 2);
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 2);
    for (int i = 0; i < 100; ++i) {
        Tquaternion p = randomUnitQuaternion(gen), q = randomUnitQuaternion(gen);
        Tquaternion pq = p * q;
        // Hamilton's q⊗p.
        Eigen::Quaterniond h = toEigen(q) * toEigen(p);
        EXPECT_NEAR(pq.x, h.x(), 1e-15);
        EXPECT_NEAR(pq.y, h.y(), 1e-15);
        EXPECT_NEAR(pq.z, h.z(), 1e-15);
        EXPECT_NEAR(pq.w, h.w(), 1e-15);
        // Row vectors: the matrix of p*q is M(p)·M(q).
        EXPECT_LT(maxDiff(block3(pq), block3(p) * block3(q)), 1e-14);
        Tquaternion r = p;
        r *= q;
        EXPECT_EQ(r, pq);
    }
}

TEST(Tquaternion, FromMatrixReproducesTheRotationInEveryBranch) {
    // Rotations near a half turn about each axis reach the three non-trace branches; the small
    // and the random ones the trace branch.
    struct Row {
        double angle;
        T4dDblVector axis;
    };
    const Row rows[] = {{0.3, {1, 2, 3}},        {3.1, {1, 0, 0}}, {3.1, {0, 1, 0}},
                        {3.1, {0, 0, 1}},        {kPi, {1, 0, 0}}, {kPi, {0, 1, 0}},
                        {kPi, {0, 0, 1}},        {kPi, {1, 1, 0}}, {2.5, {-1, 0.2, 0.1}},
                        {2.9, {0.1, -0.3, 1.0}}, {0.0, {0, 0, 1}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "angle " << row.angle << " axis " << row.axis.x << ","
                                          << row.axis.y << "," << row.axis.z);
        Tquaternion q(row.angle, row.axis);
        Tquaternion back(q.convertToMatrix());
        EXPECT_TRUE(sameRotation(back, q, 1e-14));
        EXPECT_NEAR(foundation::detail::dot4(back, back), 1.0, 1e-14);
    }
    std::mt19937 gen(kSeed + 3);
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 3);
    for (int i = 0; i < 200; ++i) {
        Tquaternion q = randomUnitQuaternion(gen);
        Tquaternion back;
        back = q.convertToMatrix();
        EXPECT_TRUE(sameRotation(back, q, 1e-14));
    }
}

TEST(Tquaternion, PivotAxisMatchesEigenAndHandlesDegenerateAxes) {
    struct Row {
        double angle;
        T4dDblVector axis;
        bool identity;
    };
    const Row rows[] = {{1.0, {0, 0, 0}, true},         {1.0, {1e-6, 0, 0}, true},
                        {1.0, {0, 3, 0}, false},        {-2.0, {1, 1, 1}, false},
                        {0.7, {0, 0, 1}, false},        {kPi, {0.3, -0.4, 0.5}, false},
                        {1.0, {1 + 4e-11, 0, 0}, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "angle " << row.angle << " axis " << row.axis.x << ","
                                          << row.axis.y << "," << row.axis.z);
        Tquaternion q(row.angle, row.axis);
        if (row.identity) {
            EXPECT_EQ(q, Tquaternion::identity);
            continue;
        }
        Eigen::Vector3d a(row.axis.x, row.axis.y, row.axis.z);
        Eigen::Quaterniond e(Eigen::AngleAxisd(row.angle, a.normalized()));
        EXPECT_NEAR(q.x, e.x(), 1e-10);
        EXPECT_NEAR(q.y, e.y(), 1e-10);
        EXPECT_NEAR(q.z, e.z(), 1e-10);
        EXPECT_NEAR(q.w, e.w(), 1e-15);
    }
    // An axis within 1e-10 of unit squared length is used as it stands.
    T4dDblVector nearlyUnit(1 + 4e-11, 0, 0);
    EXPECT_EQ(Tquaternion(1.0, nearlyUnit).x, nearlyUnit.x * std::sin(0.5));
}

TEST(Tquaternion, SingleAxisSetters) {
    Tquaternion q;
    EXPECT_EQ(q.setToXaxis(0.0), Tquaternion::identity);
    EXPECT_EQ(q.setToYaxis(0.0), Tquaternion::identity);
    EXPECT_EQ(q.setToZaxis(0.0), Tquaternion::identity);
    const double a = 0.8;
    const int axes[3] = {0, 1, 2};
    for (int axis : axes) {
        SCOPED_TRACE(axis);
        Tquaternion r;
        if (axis == 0)
            r.setToXaxis(a);
        else if (axis == 1)
            r.setToYaxis(a);
        else
            r.setToZaxis(a);
        EXPECT_LT(maxDiff(block3(r), rowRotation(axis, a)), 1e-15);
    }
}

TEST(Tquaternion, GetPivotAxisRoundTripsAndKeepsTheAxisForTheIdentity) {
    std::mt19937 gen(kSeed + 4);
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 4);
    for (int i = 0; i < 100; ++i) {
        Tquaternion q = randomUnitQuaternion(gen);
        double angle = 0;
        T4dDblVector axis;
        ASSERT_TRUE(q.getPivotAxis(angle, axis));
        EXPECT_TRUE(Tquaternion(angle, axis).equivalent(q, 1e-12));
        EXPECT_GE(angle, 0.0);
        EXPECT_LE(angle, 2 * kPi);
    }
    double angle = 5;
    T4dDblVector axis(0, 2, 0);
    EXPECT_FALSE(Tquaternion::identity.getPivotAxis(angle, axis));
    EXPECT_EQ(angle, 0.0);
    expectNear(axis, T4dDblVector(0, 2, 0), 0.0);
    axis = T4dDblVector(0, 0, 0);
    EXPECT_FALSE(Tquaternion(0, 0, 0, 1 - 1e-11).getPivotAxis(angle, axis));
    expectNear(axis, T4dDblVector(0, 0, 1), 0.0);
    // A full turn has no direction in its vector part: no division by its zero sine.
    axis = T4dDblVector(1, 0, 0);
    EXPECT_TRUE(Tquaternion(0, 0, 0, -1).getPivotAxis(angle, axis));
    EXPECT_DOUBLE_EQ(angle, 2 * kPi);
    expectNear(axis, T4dDblVector(1, 0, 0), 0.0);
}

TEST(Tquaternion, FromTwoVectorsTurnsTheFirstOntoTheSecond) {
    std::mt19937 gen(kSeed + 5);
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 5);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    for (int i = 0; i < 200; ++i) {
        T4dDblVector a(u(gen), u(gen), u(gen)), b(u(gen), u(gen), u(gen));
        Tquaternion q(a, b);
        EXPECT_NEAR(foundation::detail::dot4(q, q), 1.0, 1e-12);
        expectNear(a.rotateBy(q).normal(), b.normal(), 1e-12);
        EXPECT_TRUE(sameRotation(a.rotateTo(b), q, 0.0));
        // Eigen's minimal rotation is the same one.
        Eigen::Quaterniond e = Eigen::Quaterniond::FromTwoVectors(Eigen::Vector3d(a.x, a.y, a.z),
                                                                  Eigen::Vector3d(b.x, b.y, b.z));
        EXPECT_LT(maxDiff(block3(q), e.toRotationMatrix().transpose()), 1e-12);
    }
}

TEST(Tquaternion, FromTwoVectorsDegenerateAndOppositeCases) {
    struct Row {
        T4dDblVector a, b;
        Tquaternion expected;
    };
    const double tiny = 1e-3; // |a|·|b| = 1e-6, under the single-precision 1e-5
    const Row rows[] = {
        {{tiny, 0, 0}, {0, tiny, 0}, Tquaternion::identity},
        {{0, 0, 0}, {1, 0, 0}, Tquaternion::identity},
        {{2, 0, 0}, {5, 0, 0}, Tquaternion::identity},
        // Opposite: dominant X, axis (-a.y, a.x, 0) = (0, 1, 0).
        {{1, 0, 0}, {-1, 0, 0}, Tquaternion(0, 1, 0, std::cos(kPi / 2))},
        // Dominant Y (ties go to the later axis): axis (0, -a.z, a.y) = (0, 0, 1).
        {{0, 1, 0}, {0, -3, 0}, Tquaternion(0, 0, 1, std::cos(kPi / 2))},
        // Dominant Z: axis (a.z, 0, -a.x)... component z = -a[x], x = a[z].
        {{0, 0, 2}, {0, 0, -1}, Tquaternion(1, 0, 0, std::cos(kPi / 2))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "a " << row.a.x << "," << row.a.y << "," << row.a.z);
        Tquaternion q(row.a, row.b);
        EXPECT_TRUE(q.equivalent(row.expected, 1e-15))
            << q.x << " " << q.y << " " << q.z << " " << q.w;
    }
    // Nearly opposite, with a cross product under 1e-5: the perpendicular axis still turns a onto
    // the direction of b.
    T4dDblVector a(1, 1e-7, 0), b(-1, 0, 0);
    expectNear(a.rotateBy(Tquaternion(a, b)).normal(), b, 1e-6);
    // The three-argument form replaces the tolerance: with 1e-3 a cross product of length 1e-4
    // counts as opposite and takes the perpendicular axis, with the default it is the axis.
    T4dDblVector c(1, 1e-4, 0), d(-1, 0, 0);
    double angle = std::acos(-1 / std::sqrt(1 + 1e-8));
    EXPECT_TRUE(Tquaternion(c, d).equivalent(Tquaternion(angle, T4dDblVector(0, 0, 1)), 1e-15));
    EXPECT_TRUE(
        Tquaternion(c, d, 1e-3).equivalent(Tquaternion(angle, T4dDblVector(-1e-4, 1, 0)), 1e-15));
    EXPECT_EQ(Tquaternion(T4dDblVector(tiny, 0, 0), T4dDblVector(0, tiny, 0), -1.0),
              Tquaternion::identity); // a negative tolerance is 0; the axis is still too short
    EXPECT_EQ(Tquaternion(T4dDblVector(1, 0, 0), T4dDblVector(0, 1, 0), 2.0),
              Tquaternion::identity);
}

TEST(Tquaternion, NormalizeRules) {
    Tquaternion tiny(1e-11, 0, 0, 0);
    EXPECT_EQ(tiny.normalize(), Tquaternion::identity);
    Tquaternion nearly(0, 0, 0, std::sqrt(1 + 1e-10));
    EXPECT_EQ(nearly.normalize(), nearly); // within 2e-10: left bit for bit
    Tquaternion q(1, 2, 3, 4);
    q.normalizeIt();
    EXPECT_NEAR(foundation::detail::dot4(q, q), 1.0, 1e-15);
    EXPECT_NEAR(q.y / q.x, 2.0, 1e-15);
    Tquaternion r(0, 0, 3, 4);
    EXPECT_TRUE(r.renormalizeIt().equivalent(Tquaternion(0, 0, 0.6, 0.8), 1e-15));
}

TEST(Tquaternion, ConjugateInverseNegate) {
    std::mt19937 gen(kSeed + 6);
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 6);
    for (int i = 0; i < 50; ++i) {
        Tquaternion q = randomUnitQuaternion(gen).scaleIt(2.5);
        EXPECT_TRUE((q * q.inverse()).equivalent(Tquaternion::identity, 1e-15));
        EXPECT_TRUE((q.inverse() * q).equivalent(Tquaternion::identity, 1e-15));
        Tquaternion c = q.conjugate();
        EXPECT_EQ(c, Tquaternion(-q.x, -q.y, -q.z, q.w));
        Tquaternion n = q;
        n.negateIt();
        EXPECT_EQ(n, -q);
        EXPECT_EQ(n + q, Tquaternion(0, 0, 0, 0));
        EXPECT_EQ(q - q, Tquaternion(0, 0, 0, 0));
    }
    Tquaternion zero(0, 0, 0, 0);
    EXPECT_EQ(zero.inverse(), zero);
}

TEST(Tquaternion, EquivalentIsAFourComponentDistance) {
    Tquaternion q(0.5, 0.5, 0.5, 0.5);
    EXPECT_TRUE(q.equivalent(Tquaternion(0.5, 0.5, 0.5, 0.5 + 9e-10), 1e-9));
    EXPECT_FALSE(q.equivalent(Tquaternion(0.5, 0.5, 0.5 + 8e-10, 0.5 + 8e-10), 1e-9));
    EXPECT_FALSE(q.equivalent(-q, 0.1)); // the same rotation, not equivalent
    EXPECT_TRUE(q.equivalent(q, -1.0));  // a negative tolerance is 0
    EXPECT_FALSE(q.equivalent(Tquaternion(0.5, 0.5, 0.5, 0.5 + 1e-12), -1.0));
}

TEST(Tquaternion, LogAndExpAreInverses) {
    std::mt19937 gen(kSeed + 7);
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 7);
    std::uniform_real_distribution<double> len(0.2, 3.0);
    for (int i = 0; i < 100; ++i) {
        Tquaternion q = randomUnitQuaternion(gen);
        Tquaternion l = q.log();
        // A unit quaternion's logarithm is (axis·θ/2, 0).
        double angle = 0;
        T4dDblVector axis;
        q.getPivotAxis(angle, axis);
        EXPECT_NEAR(l.w, 0.0, 1e-15);
        EXPECT_NEAR(l.x, axis.x * angle / 2, 1e-12);
        EXPECT_NEAR(l.z, axis.z * angle / 2, 1e-12);
        EXPECT_TRUE(l.exp().equivalent(q, 1e-14));
        Tquaternion scaled = q;
        scaled.scaleIt(len(gen));
        EXPECT_TRUE(scaled.log().exp().equivalent(scaled, 1e-13));
    }
    EXPECT_EQ(Tquaternion::identity.log(), Tquaternion(0, 0, 0, 0));
    EXPECT_EQ(Tquaternion(0, 0, 0, 0).exp(), Tquaternion::identity);
    EXPECT_EQ(Tquaternion(0, 0, 0, 0).log(), Tquaternion(0, 0, 0, 0));
    // A tiny vector part uses the limit of sin|v|/|v|.
    Tquaternion t = Tquaternion(1e-12, 0, 0, 0).exp();
    EXPECT_EQ(t, Tquaternion(1e-12, 0, 0, 1));
}

TEST(Tquaternion, EulerConversionsRoundTrip) {
    TrotateXYZ r(0.1, 0.2, 0.3);
    Tquaternion q;
    q.setToEulerAngles(r);
    EXPECT_EQ(q, static_cast<Tquaternion>(r));
    EXPECT_EQ(Tquaternion(r), q);
    TrotateXYZ back = q.convertToEulerAngles();
    EXPECT_EQ(back.order, kXYZ);
    EXPECT_NEAR(back.x, 0.1, 1e-14);
    EXPECT_NEAR(back.y, 0.2, 1e-14);
    EXPECT_NEAR(back.z, 0.3, 1e-14);
}

TEST(TquaternionSlerp, EndsAndSameInput) {
    std::mt19937 gen(kSeed + 8);
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 8);
    for (int i = 0; i < 50; ++i) {
        Tquaternion p = randomUnitQuaternion(gen), q = randomUnitQuaternion(gen);
        EXPECT_TRUE(slerp(p, p, 0.5).equivalent(p, 1e-15));
        EXPECT_TRUE(slerp(p, q, 0.0).equivalent(p, 1e-15));
        EXPECT_TRUE(sameRotation(slerp(p, q, 1.0), q, 1e-14));
    }
}

TEST(TquaternionSlerp, MatchesEigenAsARotation) {
    // Eigen's slerp also takes the shorter arc but may return the other sign, so the rotations
    // are compared, not the components.
    std::mt19937 gen(kSeed + 9);
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 9);
    std::uniform_real_distribution<double> ut(0.0, 1.0);
    for (int i = 0; i < 300; ++i) {
        Tquaternion p = randomUnitQuaternion(gen), q = randomUnitQuaternion(gen);
        double t = ut(gen);
        Tquaternion s = slerp(p, q, t);
        EXPECT_NEAR(foundation::detail::dot4(s, s), 1.0, 1e-12);
        Eigen::Quaterniond e = toEigen(p).slerp(t, toEigen(q));
        EXPECT_LT(maxDiff(block3(s), e.toRotationMatrix().transpose()), 1e-12);
        // The shorter arc: the result stays on p's side.
        EXPECT_GE(foundation::detail::dot4(s, p), -1e-12);
    }
}

TEST(TquaternionSlerp, CloseQuaternionsBlendLinearly) {
    Tquaternion p(0, 0, 0, 1);
    Tquaternion q(0, 0, std::sin(1e-3), std::cos(1e-3)); // 1 - c = 5e-7
    Tquaternion s = slerp(p, q, 0.25);
    EXPECT_EQ(s, Tquaternion(0.75 * p.x + 0.25 * q.x, 0.75 * p.y + 0.25 * q.y,
                             0.75 * p.z + 0.25 * q.z, 0.75 * p.w + 0.25 * q.w));
    // The negated q is the same rotation: the shorter arc is taken first, so it blends the same
    // way (the sign flip is exact).
    EXPECT_EQ(slerp(p, -q, 0.25), s);
    EXPECT_TRUE(slerp(p, -q, 0.25, 0).equivalent(s, 1e-16));
}

TEST(TquaternionSlerp, OppositeSignsOfOneOrientationStayPut) {
    // Two keys of one orientation whose quaternions differ in sign, as the matrix conversion
    // gives them: every point between is that orientation, not a turn round the circle.
    const Tquaternion k1(2.6, T4dDblVector(-2, 0.5, 1));
    const Tquaternion k2(k1.convertToMatrix());
    ASSERT_LT(foundation::detail::dot4(k1, k2), -0.999); // the converse sign
    for (double t : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        SCOPED_TRACE(t);
        const Tquaternion s = slerp(k1, k2, t);
        EXPECT_NEAR(foundation::detail::dot4(s, s), 1.0, 1e-14);
        EXPECT_TRUE(sameRotation(s, k1, 1e-14));
    }
    // Exactly opposite quaternions, and the identity against its negation, likewise.
    const Tquaternion p = Tquaternion(0.9, T4dDblVector(1, 2, 3)).normalize();
    for (double t : {0.1, 0.5, 0.9})
        EXPECT_TRUE(slerp(p, -p, t).equivalent(p, 1e-15));
    EXPECT_EQ(slerp(Tquaternion::identity, Tquaternion(0, 0, 0, -1), 0.3), Tquaternion::identity);
    // Half a turn apart (c = 0) the path is the ordinary great arc.
    const Tquaternion half(0, 0, 1, 0);
    const Tquaternion mid = slerp(Tquaternion::identity, half, 0.5);
    EXPECT_TRUE(mid.equivalent(Tquaternion(0, 0, std::sqrt(0.5), std::sqrt(0.5)), 1e-15));
}

TEST(TquaternionSlerp, SpinVariant) {
    std::mt19937 gen(kSeed + 10);
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 10);
    for (int i = 0; i < 100; ++i) {
        Tquaternion p = randomUnitQuaternion(gen), q = randomUnitQuaternion(gen);
        if (1 - std::fabs(foundation::detail::dot4(p, q)) <= 1e-4)
            continue;
        // Without spin it is the three-argument slerp.
        EXPECT_TRUE(slerp(p, q, 0.3, 0).equivalent(slerp(p, q, 0.3), 1e-14));
        // With spin -1 it goes the long way round, still ending at q's rotation.
        Tquaternion mid = slerp(p, q, 0.5, -1);
        EXPECT_NEAR(foundation::detail::dot4(mid, mid), 1.0, 1e-12);
        EXPECT_TRUE(slerp(p, q, 0.0, -1).equivalent(p, 1e-14));
        EXPECT_TRUE(sameRotation(slerp(p, q, 1.0, -1), q, 1e-12));
        // The long way's midpoint is the short way's midpoint turned by a further half of the
        // quaternion circle: orthogonal to it.
        EXPECT_NEAR(foundation::detail::dot4(mid, slerp(p, q, 0.5)), 0.0, 1e-12);
    }
    // slerp(p, -p) in the spin variant takes the shortest arc: it stays at p.
    Tquaternion p = Tquaternion(1.1, T4dDblVector(0, 1, 0));
    for (double t : {0.0, 0.4, 1.0})
        EXPECT_TRUE(slerp(p, -p, t, 0).equivalent(p, 1e-15));
}

TEST(TquaternionArray, HoldsQuaternionsByValue) {
    TquaternionArray a;
    a.addLast(Tquaternion(0, 0, 1, 0));
    a.addLast(Tquaternion::identity);
    ASSERT_EQ(a.length(), 2u);
    EXPECT_EQ(a[0], Tquaternion(0, 0, 1, 0));
    unsigned index = 0;
    EXPECT_EQ(a.find(Tquaternion::identity, index), 0);
    EXPECT_EQ(index, 1u);
}
