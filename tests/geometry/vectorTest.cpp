// Points, vectors and tuples in both precisions: the tolerance edges of normalisation and
// division, the affine rules of sums and differences, the three readings of a homogeneous point,
// and the products with a matrix checked against Eigen on random data with a fixed seed. Also
// the point arrays and the linked point lists.
#include <foundation/geometry/T4dDblPointArray.h>
#include <foundation/geometry/T4dDblVector.h>

#include "geometryTesting.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

using foundation::detail::T3dPointOf;
using foundation::detail::T4dMatrixOf;
using foundation::detail::T4dPointOf;
using foundation::detail::T4dVectorOf;
using foundation::detail::TgeomTolerance;
using foundation::detail::TtupleOf;
using namespace geometryTesting;

namespace {

// One seed serves every random test in this suite and is printed through SCOPED_TRACE, so a
// failing run can be replayed; the matrix test adds 1 so its stream differs from the cross-product
// test's.
constexpr unsigned kSeed = 20261213;

// A one-row Eigen matrix, so Erow * E is the row-vector-times-matrix product that the library's p
// * M is checked against, while E times a column stands for premultBy.
template <class R> using Erow = Eigen::Matrix<R, 1, 4>;

// Relative closeness suited to the precision.
template <class R> double closeness() {
    // Per-precision scale for tolerances; the random tests use 100 times this as an absolute
    // bound, 1e-10 for double and 1e-3 otherwise, since products of components up to 10 reach the
    // hundreds.
    return std::is_same_v<R, double> ? 1e-12 : 1e-5;
}

template <class R> class VectorTyped : public ::testing::Test {};
// Each TYPED_TEST below runs once for every type listed in Precisions, with TypeParam bound to
// that type.
TYPED_TEST_SUITE(VectorTyped, Precisions);

// A 4-D point defaults to the origin with weight w = 1, while a tuple starts with w = 0, so a
// default tuple is an empty weighted sum that points can be added to.
TYPED_TEST(VectorTyped, DefaultsAreTheStatedValues) {
    using R = TypeParam;
    const T4dVectorOf<R> v;
    const T3dPointOf<R> p;
    const T4dPointOf<R> q;
    const TtupleOf<R> t;
    EXPECT_TRUE(v.x == 0 && v.y == 0 && v.z == 0);
    EXPECT_TRUE(p.x == 0 && p.y == 0 && p.z == 0);
    EXPECT_TRUE(q.x == 0 && q.y == 0 && q.z == 0 && q.w == 1);
    EXPECT_TRUE(t.x == 0 && t.y == 0 && t.z == 0 && t.w == 0);
    EXPECT_EQ(T4dPointOf<R>::origin, T4dPointOf<R>(0, 0, 0, 1));
}

// Both normalizeIt and normal() must give back the input bit for bit. The ASSERT_LE first checks
// that each row really lies within kZeroLength2, with norm() compared as a squared length, so a
// change to that threshold stops the test instead of quietly testing an ordinary vector.
TYPED_TEST(VectorTyped, NormalizeLeavesDegenerateVectorsUnchanged) {
    using R = TypeParam;
    // Squared lengths at or below the zero-length threshold; the last row sits exactly on it.
    const R tiny = std::is_same_v<R, double> ? R(1e-11) : R(1e-6);
    // For double, tiny = 1e-11 gives a squared length of 1e-22 in the second row and 2e-22 in the
    // third, two of the same component.
    const T4dVectorOf<R> rows[] = {{0, 0, 0}, {tiny, 0, 0}, {0, -tiny, tiny}};
    for (const auto& v : rows) {
        SCOPED_TRACE(::testing::Message() << v.x << " " << v.y << " " << v.z);
        ASSERT_LE(v.norm(), TgeomTolerance<R>::kZeroLength2);
        T4dVectorOf<R> n = v;
        n.normalizeIt();
        EXPECT_EQ(n, v);
        EXPECT_EQ(v.normal(), v);
    }
}

TYPED_TEST(VectorTyped, NormalizeScalesToUnitLength) {
    using R = TypeParam;
    // Length 5, so the result is (3/5, 0, -4/5); y stays exactly zero because 0 divided by the
    // length is 0, and the 1e-7 bound allows for float rounding of x and z.
    T4dVectorOf<R> v(3, 0, -4);
    v.normalizeIt();
    EXPECT_NEAR(v.x, 0.6, 1e-7);
    EXPECT_NEAR(v.z, -0.8, 1e-7);
    EXPECT_EQ(v.y, R(0));
    EXPECT_TRUE(v.unitLength(R(1e-6)));
    // Just above the zero threshold it still normalises.
    const R small = std::is_same_v<R, double> ? R(1e-9) : R(1e-4);
    // With small = 1e-9 in double the squared length is 1e-18, above the zero threshold, so
    // normal() gives (1, 0, 0) to within rounding.
    EXPECT_NEAR(T4dVectorOf<R>(small, 0, 0).normal().x, 1.0, 1e-6);
}

TEST(T4dDblVector, NormalizeLeavesAlmostUnitVectorBitForBit) {
    // Squared length 1 + 1e-10, inside the already-unit threshold.
    T4dDblVector v(std::sqrt(1.0 + 1e-10), 0, 0);
    // norm() is the squared length here: about 1 + 1e-10, and the 2e-10 bound only allows for the
    // rounding of the square root.
    ASSERT_LE(std::fabs(v.norm() - 1.0), 2e-10);
    const T4dDblVector before = v;
    v.normalizeIt();
    EXPECT_EQ(v, before);
    // Squared length 1 + 4e-10 is outside it and gets normalised.
    T4dDblVector w(std::sqrt(1.0 + 4e-10), 0, 0);
    w.normalizeIt();
    // Only inequality is checked: after normalising, x is about 1 and no longer the stored sqrt(1
    // + 4e-10).
    EXPECT_NE(w.x, std::sqrt(1.0 + 4e-10));
}

TYPED_TEST(VectorTyped, DivisionRefusesTinyDivisors) {
    using R = TypeParam;
    const R tiny = std::is_same_v<R, double> ? R(1e-11) : R(1e-6);
    const R limit = TgeomTolerance<R>::kSmallestDivisor;
    const T4dVectorOf<R> v(1, -2, 4);
    const TtupleOf<R> t(1, -2, 4, 2);
    // Each divisor is at or below kSmallestDivisor in magnitude, including the limit itself and
    // zero; division then leaves the vector or tuple exactly as it was, for / and for /= alike.
    for (R divisor : {tiny, -tiny, limit, -limit, R(0)}) {
        SCOPED_TRACE(divisor);
        EXPECT_EQ(v / divisor, v);
        EXPECT_EQ(t / divisor, t);
        T4dVectorOf<R> u = v;
        u /= divisor;
        EXPECT_EQ(u, v);
    }
    // A tuple divides all four components, w included: (1, -2, 4, 2) / -2 = (-0.5, 1, -2, -1).
    // Dividing by -2 is exact in binary, so EXPECT_EQ can compare the results.
    EXPECT_EQ(v / R(-2), T4dVectorOf<R>(-0.5, 1, -2));
    EXPECT_EQ(t / R(-2), TtupleOf<R>(-0.5, 1, -2, -1));
}

TYPED_TEST(VectorTyped, DominantAxisPrefersTheLaterAxisOnTies) {
    using R = TypeParam;
    // Input components, the expected axis and the expected signed maximum for one case.
    struct Row {
        R x, y, z;
        Taxis axis;
        R max;
    };
    // dominantAxis picks the axis of the largest absolute component and maxComponent returns that
    // component with its sign: (-3, 1, 2) gives x and -3, the tie in (4, 0, -4) goes to z and
    // yields -4, and an all-zero vector gives z and 0.
    const Row rows[] = {{1, 1, 0, kYaxis, 1},       {1, 0, 1, kZaxis, 1},  {2, 2, 2, kZaxis, 2},
                        {-3, 1, 2, kXaxis, -3},     {0, 0, 0, kZaxis, 0},  {1, -2, 1, kYaxis, -2},
                        {-1, 1, 0, kYaxis, 1},      {0, -5, 5, kZaxis, 5}, {4, 0, -4, kZaxis, -4},
                        {0.5, 0.25, 0, kXaxis, 0.5}};
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.x << " " << r.y << " " << r.z);
        const T4dVectorOf<R> v(r.x, r.y, r.z);
        EXPECT_EQ(v.dominantAxis(), r.axis);
        EXPECT_EQ(v.maxComponent(), r.max);
    }
}

TYPED_TEST(VectorTyped, CrossAndDotMatchEigen) {
    using R = TypeParam;
    std::mt19937 gen(kSeed);
    std::uniform_real_distribution<double> d(-10, 10);
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed);
    // 200 random pairs with components in [-10, 10], compared with Eigen for the cross product
    // (operator^), the dot product (operator*) and the length.
    for (int n = 0; n < 200; ++n) {
        const T4dVectorOf<R> a(R(d(gen)), R(d(gen)), R(d(gen))), b(R(d(gen)), R(d(gen)), R(d(gen)));
        const Eigen::Matrix<R, 3, 1> ea(a.x, a.y, a.z), eb(b.x, b.y, b.z);
        const Eigen::Matrix<R, 3, 1> ec = ea.cross(eb);
        const T4dVectorOf<R> c = a ^ b;
        const double tol = closeness<R>() * 100;
        EXPECT_NEAR(c.x, ec.x(), tol);
        EXPECT_NEAR(c.y, ec.y(), tol);
        EXPECT_NEAR(c.z, ec.z(), tol);
        // crossProduct must equal operator^ exactly, not just within tolerance, so both forms must
        // round identically.
        EXPECT_EQ(a.crossProduct(b), c);
        EXPECT_NEAR(a * b, ea.dot(eb), tol);
        EXPECT_NEAR(a.length(), ea.norm(), tol);
    }
    // Unit axes fix the sign convention: x ^ y = z and swapping the operands negates the result,
    // so a ^ b is the right-handed cross product a × b.
    T4dVectorOf<R> x(1, 0, 0), y(0, 1, 0);
    EXPECT_EQ(x ^ y, T4dVectorOf<R>(0, 0, 1));
    EXPECT_EQ(y ^ x, T4dVectorOf<R>(0, 0, -1));
    // Because x is both an operand and the target, setToCrossProduct must read all of x before
    // writing any component; otherwise later components would be computed from overwritten ones.
    x.setToCrossProduct(x, y); // operand aliasing the target
    EXPECT_EQ(x, T4dVectorOf<R>(0, 0, 1));
}

TYPED_TEST(VectorTyped, ProductsWithMatrixMatchEigen) {
    using R = TypeParam;
    std::mt19937 gen(kSeed + 1);
    std::uniform_real_distribution<double> d(-3, 3);
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 1);
    const double tol = closeness<R>() * 100;
    // 100 random matrices with random (x, y, z, w): row products check p * M, and column products
    // check premultBy and setToProduct(M, t), for 4-D points, tuples, 3-D points and vectors.
    for (int n = 0; n < 100; ++n) {
        const T4dMatrixOf<R> M = randomMatrix<R>(gen, 2);
        const Emat<R> E = toEigen(M);
        const R x = R(d(gen)), y = R(d(gen)), z = R(d(gen)), w = R(d(gen));

        // Homogeneous points and tuples use all four components, both sides.
        const Erow<R> rowProduct = Erow<R>(x, y, z, w) * E;
        // E times a column vector is the premultiplied product, the reference for premultBy and
        // for setToProduct(M, tc).
        const Eigen::Matrix<R, 4, 1> colProduct = E * Eigen::Matrix<R, 4, 1>(x, y, z, w);
        const T4dPointOf<R> p = T4dPointOf<R>(x, y, z, w) * M;
        const TtupleOf<R> t = TtupleOf<R>(x, y, z, w) * M;
        T4dPointOf<R> pc(x, y, z, w);
        pc.premultBy(M);
        TtupleOf<R> tc(x, y, z, w);
        // tc is both argument and result, so setToProduct must not overwrite a component it still
        // needs.
        tc.setToProduct(M, tc);
        for (short i = 0; i < 4; ++i) {
            EXPECT_NEAR(p(i), rowProduct(i), tol);
            EXPECT_NEAR(t(i), rowProduct(i), tol);
            EXPECT_NEAR(pc(i), colProduct(i), tol);
            EXPECT_NEAR(tc(i), colProduct(i), tol);
        }

        // A 3-D point is (x, y, z, 1) and the fourth result column is ignored (no division).
        const Erow<R> r3 = Erow<R>(x, y, z, 1) * E;
        const Eigen::Matrix<R, 4, 1> c3 = E * Eigen::Matrix<R, 4, 1>(x, y, z, 1);
        const T3dPointOf<R> q = T3dPointOf<R>(x, y, z) * M;
        T3dPointOf<R> qc(x, y, z);
        qc.premultBy(M);
        // A vector uses the 3x3 block only.
        const Erow<R> rv = Erow<R>(x, y, z, 0) * E;
        // Both references leave out the fourth row: the row form sets w = 0, and the column form
        // uses only the top-left 3x3 block, so no translation reaches a vector.
        const Eigen::Matrix<R, 3, 1> cv =
            E.template topLeftCorner<3, 3>() * Eigen::Matrix<R, 3, 1>(x, y, z);
        const T4dVectorOf<R> v = T4dVectorOf<R>(x, y, z) * M;
        T4dVectorOf<R> vc(x, y, z);
        vc.premultBy(M);
        // Only i < 3 is compared, since 3-D results hold three components; with w = 1 the fourth
        // row of M adds its translation to q and qc.
        for (short i = 0; i < 3; ++i) {
            EXPECT_NEAR(q(i), r3(i), tol);
            EXPECT_NEAR(qc(i), c3(i), tol);
            EXPECT_NEAR(v(i), rv(i), tol);
            EXPECT_NEAR(vc(i), cv(i), tol);
        }

        // The in-place forms equal the copying ones exactly.
        T4dPointOf<R> p2(x, y, z, w);
        p2 *= M;
        EXPECT_EQ(p2, p);
        T3dPointOf<R> q2(x, y, z);
        q2.postmultBy(M);
        EXPECT_EQ(q2, q);
        T4dVectorOf<R> v2(x, y, z);
        // v2 is both operand and target of setToProduct, so this also checks that aliasing yields
        // the same bits as the copying product.
        v2.setToProduct(v2, M);
        EXPECT_EQ(v2, v);
    }
}

TYPED_TEST(VectorTyped, TranslationMovesPointsButNotVectors) {
    using R = TypeParam;
    // A matrix built from a vector is a translation. Vectors pass through it unchanged, while
    // points move by (1, 2, 3), so (4, 5, 6) becomes (5, 7, 9); assigning the matrix back to a
    // vector reads the translation out again.
    const T4dMatrixOf<R> T = T4dVectorOf<R>(1, 2, 3);
    EXPECT_EQ(T4dVectorOf<R>(4, 5, 6) * T, T4dVectorOf<R>(4, 5, 6));
    EXPECT_EQ(T3dPointOf<R>(4, 5, 6) * T, T3dPointOf<R>(5, 7, 9));
    EXPECT_EQ(T4dPointOf<R>(4, 5, 6) * T, T4dPointOf<R>(5, 7, 9, 1));
    T4dVectorOf<R> back;
    back = T;
    EXPECT_EQ(back, T4dVectorOf<R>(1, 2, 3));
}

TYPED_TEST(VectorTyped, HomogeneousReadings) {
    using R = TypeParam;
    // p = (2, 4, 6, 2) stands for the position (1, 2, 3). cartesian divides by w and sets w to 1;
    // rational divides x, y and z but keeps w = 2; homogenous multiplies x, y and z by w, giving
    // (4, 8, 12, 2).
    const T4dPointOf<R> p(2, 4, 6, 2), q(1, 1, 1, 1);
    // Differences and distances use cartesian positions: (1, 2, 3) - (1, 1, 1) = (0, 1, 2), so
    // distance2To below is 0 + 1 + 4 = 5.
    EXPECT_EQ(p - q, T4dVectorOf<R>(0, 1, 2));
    EXPECT_EQ(p.cartesian(), T4dPointOf<R>(1, 2, 3, 1));
    EXPECT_EQ(p.rational(), T4dPointOf<R>(1, 2, 3, 2));
    EXPECT_EQ(p.homogenous(), T4dPointOf<R>(4, 8, 12, 2));
    // Adding or subtracting a vector makes the point cartesian first, so the result has w = 1.
    EXPECT_EQ(p + T4dVectorOf<R>(1, 1, 1), T4dPointOf<R>(2, 3, 4, 1));
    EXPECT_EQ(p - T4dVectorOf<R>(1, 1, 1), T4dPointOf<R>(0, 1, 2, 1));
    EXPECT_DOUBLE_EQ(p.distance2To(q), 5.0);
    EXPECT_EQ(p.toTuple(), TtupleOf<R>(1, 2, 3, 1));

    // w exactly 1: every conversion leaves the point bit for bit.
    const T4dPointOf<R> c(0.1f, -7.3f, 1e6f, 1);
    EXPECT_EQ(c.cartesian(), c);
    EXPECT_EQ(c.rational(), c);
    EXPECT_EQ(c.homogenous(), c);
    EXPECT_EQ(c - T4dPointOf<R>(0, 0, 0, 1), T4dVectorOf<R>(c.x, c.y, c.z));
}

TYPED_TEST(VectorTyped, PointAtInfinityIsLeftUnchangedByDivisions) {
    using R = TypeParam;
    const T4dPointOf<R> inf(1, 2, 3, 0);
    // With w = 0 there is nothing to divide by, so cartesian and rational return the point as it
    // is, while homogenous multiplies by 0 and gives all zeros.
    EXPECT_EQ(inf.cartesian(), inf);
    EXPECT_EQ(inf.rational(), inf);
    EXPECT_EQ(inf.homogenous(), T4dPointOf<R>(0, 0, 0, 0));
    // Differences and sums use the components as they stand; nothing becomes infinite.
    EXPECT_EQ(inf - T4dPointOf<R>(1, 1, 1, 1), T4dVectorOf<R>(0, 1, 2));
    EXPECT_EQ(inf + T4dVectorOf<R>(1, 1, 1), T4dPointOf<R>(2, 3, 4, 1));
    EXPECT_TRUE(std::isfinite(inf.distanceTo(T4dPointOf<R>(0, 0, 0, 0))));
    // Conversion to a 3-D point divides by w elsewhere, but here it keeps (1, 2, 3) as stored
    // because w is 0.
    EXPECT_EQ(T3dPointOf<R>(inf), T3dPointOf<R>(1, 2, 3));
}

TYPED_TEST(VectorTyped, PointSumsBecomeWeightedTuples) {
    using R = TypeParam;
    const T3dPointOf<R> p(1, 2, 3), q(3, 6, 9);
    // p + q is the tuple (4, 8, 12, 2) with weight 2. Halving it gives (2, 4, 6, 1), which
    // converts back through a 4-D point to the midpoint (2, 4, 6).
    const TtupleOf<R> mid = (p + q) / R(2);
    EXPECT_EQ(mid, TtupleOf<R>(2, 4, 6, 1));
    EXPECT_EQ(T3dPointOf<R>(T4dPointOf<R>(mid)), T3dPointOf<R>(2, 4, 6));
    // Scaling a 3-D point scales its weight too: times 3 gives w = 3, and dividing by 2 gives w =
    // 0.5.
    EXPECT_EQ(p * R(3), TtupleOf<R>(3, 6, 9, 3));
    EXPECT_EQ(p / R(2), TtupleOf<R>(0.5, 1, 1.5, 0.5));
    // Adding a tuple adds the point's weight 1 to the tuple's, so w = 2; subtracting gives 1 - 1 =
    // 0.
    EXPECT_EQ(p + TtupleOf<R>(1, 1, 1, 1), TtupleOf<R>(2, 3, 4, 2));
    EXPECT_EQ(p - TtupleOf<R>(1, 1, 1, 1), TtupleOf<R>(0, 1, 2, 0));
    EXPECT_EQ(q - p, T4dVectorOf<R>(2, 4, 6));
    EXPECT_EQ(p + T4dVectorOf<R>(1, 1, 1), T3dPointOf<R>(2, 3, 4));
    // The 4-D point is made cartesian before the difference: (2, 2, 2, 2) counts as (1, 1, 1), so
    // (1, 2, 3) minus it is (0, 1, 2).
    EXPECT_EQ(p - T4dPointOf<R>(2, 2, 2, 2), T4dVectorOf<R>(0, 1, 2));
    EXPECT_EQ(p.toTuple(), TtupleOf<R>(1, 2, 3, 1));
    EXPECT_EQ(T4dVectorOf<R>(1, 2, 3).toTuple(), TtupleOf<R>(1, 2, 3, 0));

    // Tuple arithmetic: points add their cartesian position and weight 1, vectors no weight.
    TtupleOf<R> t;
    // Trace: (2, 4, 6, 2) adds its cartesian (1, 2, 3) and weight 1, p adds (1, 2, 3) and 1, and
    // the vector adds (1, 1, 1) and 0, giving (3, 5, 7, 2). Removing the vector and then p leaves
    // (1, 2, 3, 1).
    t += T4dPointOf<R>(2, 4, 6, 2);
    t += p;
    t += T4dVectorOf<R>(1, 1, 1);
    EXPECT_EQ(t, TtupleOf<R>(3, 5, 7, 2));
    t -= T4dVectorOf<R>(1, 1, 1);
    t -= p;
    EXPECT_EQ(t, TtupleOf<R>(1, 2, 3, 1));
    EXPECT_EQ(-t, TtupleOf<R>(-1, -2, -3, -1));
    EXPECT_EQ(t * R(2), TtupleOf<R>(2, 4, 6, 2));
    EXPECT_EQ(t + t, TtupleOf<R>(2, 4, 6, 2));
    EXPECT_EQ(T4dVectorOf<R>(1, 1, 1) + t, TtupleOf<R>(2, 3, 4, 1));
    // A vector minus a tuple negates the tuple's weight as well: (1, 1, 1, 0) - (1, 2, 3, 1) = (0,
    // -1, -2, -1).
    EXPECT_EQ(T4dVectorOf<R>(1, 1, 1) - t, TtupleOf<R>(0, -1, -2, -1));
    // clear and set hand back the changed tuple, so their result can be compared or indexed
    // directly.
    EXPECT_EQ(t.clear(), TtupleOf<R>());
    EXPECT_EQ(t.set(1, 2, 3, 4)[3], R(4));
}

TYPED_TEST(VectorTyped, EquivalenceIsStrictForVectorsInclusiveForPoints) {
    using R = TypeParam;
    // Distances exactly equal to the tolerance.
    EXPECT_FALSE(T4dVectorOf<R>(0.5, 0, 0).equivalent(T4dVectorOf<R>(0, 0, 0), R(0.5)));
    // A vector at distance exactly 0.5 is not equivalent at tolerance 0.5, but one at 0.25 is, so
    // the vector test is strict. Points and tuples, with w included, accept a distance equal to
    // the tolerance.
    EXPECT_TRUE(T4dVectorOf<R>(0.25, 0, 0).equivalent(T4dVectorOf<R>(0, 0, 0), R(0.5)));
    EXPECT_TRUE(T3dPointOf<R>(0.5, 0, 0).equivalent(T3dPointOf<R>(0, 0, 0), R(0.5)));
    EXPECT_FALSE(T3dPointOf<R>(0.75, 0, 0).equivalent(T3dPointOf<R>(0, 0, 0), R(0.5)));
    EXPECT_TRUE(TtupleOf<R>(0, 0, 0, 0.5).equivalent(TtupleOf<R>(), R(0.5)));
    EXPECT_FALSE(TtupleOf<R>(0, 0, 0, 0.75).equivalent(TtupleOf<R>(), R(0.5)));
    // zeroLength accepts a length equal to the tolerance, like the point test.
    EXPECT_TRUE(T4dVectorOf<R>(0.5, 0, 0).zeroLength(R(0.5)));
    EXPECT_FALSE(T4dVectorOf<R>(0.75, 0, 0).zeroLength(R(0.5)));
}

TYPED_TEST(VectorTyped, ParallelAndComponentAlong) {
    using R = TypeParam;
    // Opposite directions count as parallel, and so does a copy scaled by 2.
    EXPECT_TRUE(T4dVectorOf<R>(1, 0, 0).parallel(T4dVectorOf<R>(-3, 0, 0), 1e-9));
    EXPECT_TRUE(T4dVectorOf<R>(1, 2, 3).parallel(T4dVectorOf<R>(2, 4, 6), 1e-6));
    EXPECT_FALSE(T4dVectorOf<R>(1, 0, 0).parallel(T4dVectorOf<R>(1, 0.1f, 0), 1e-3));
    // The result is the projection of (3, 4, 5) onto the y axis, (0, 4, 0); the length 2 of the
    // second vector does not scale it.
    const T4dVectorOf<R> along = T4dVectorOf<R>(3, 4, 5).componentAlong(T4dVectorOf<R>(0, 2, 0));
    EXPECT_NEAR(along.x, 0, 1e-6);
    EXPECT_NEAR(along.y, 4, 1e-6);
    EXPECT_NEAR(along.z, 0, 1e-6);
}

TYPED_TEST(VectorTyped, ArithmeticAndIndexing) {
    using R = TypeParam;
    T4dVectorOf<R> v(1, 2, 3);
    EXPECT_EQ(v + T4dVectorOf<R>(1, 1, 1), T4dVectorOf<R>(2, 3, 4));
    EXPECT_EQ(-v, T4dVectorOf<R>(-1, -2, -3));
    EXPECT_EQ(v * R(2), R(2) * v);
    v += T4dVectorOf<R>(1, 1, 1);
    v -= T4dVectorOf<R>(2, 2, 2);
    EXPECT_EQ(v, T4dVectorOf<R>(0, 1, 2));
    // invertIt negates in place, so (0, 1, 2) becomes (0, -1, -2); the negated zero compares equal
    // to 0.
    v.invertIt();
    EXPECT_EQ(v, T4dVectorOf<R>(0, -1, -2));
    // Both operator() and operator[] give writable components, and on a 4-D point index 3 is w.
    v(2) = 7;
    v[0] = 5;
    EXPECT_EQ(v, T4dVectorOf<R>(5, -1, 7));
    T4dPointOf<R> p(1, 2, 3, 4);
    p(3) = 9;
    EXPECT_EQ(p.w, R(9));
    T3dPointOf<R> q(1, 2, 3);
    q += T4dVectorOf<R>(1, 1, 1);
    q -= T4dVectorOf<R>(0, 0, 2);
    EXPECT_EQ(q, T3dPointOf<R>(2, 3, 2));
    EXPECT_EQ(q(1), R(3));
    // Converting a 4-D point to a vector keeps x, y and z as stored with no division by w: (2, 4,
    // 6), not (1, 2, 3).
    EXPECT_EQ(T4dVectorOf<R>(T4dPointOf<R>(2, 4, 6, 2)), T4dVectorOf<R>(2, 4, 6));
}

TEST(T4dFltPoint, ConvertsFromAndToDoublePoints) {
    const T4dDblPoint d(2, 4, 6, 2);
    const T3dFltPoint a = d; // made cartesian first
    EXPECT_EQ(a, T3dFltPoint(1, 2, 3));
    const T3dFltPoint b = T4dFltPoint(2, 4, 6, 2);
    EXPECT_EQ(b, T3dFltPoint(1, 2, 3));
    // 0.5, 1 and 2 are exact in float, so the narrowed point compares equal exactly.
    const T3dFltPoint c = T3dDblPoint(0.5, 1, 2);
    EXPECT_EQ(c, T3dFltPoint(0.5f, 1, 2));
    const T4dFltPoint e = d;
    EXPECT_EQ(e, T4dFltPoint(2, 4, 6, 2));
    const T4dFltPoint f = T3dDblPoint(1, 2, 3);
    EXPECT_EQ(f, T4dFltPoint(1, 2, 3, 1));
    // Widening back gives d again because every value survived the float round trip without
    // rounding.
    const T4dDblPoint g = e;
    EXPECT_EQ(g, d);
    EXPECT_EQ(T4dFltVector(T4dDblVector(1, 2, 3)), T4dFltVector(1, 2, 3));
    // The 3-4-5 triangle gives exactly 5, so even the float distance compares equal to 5.0.
    const double dist = T3dFltPoint(0, 0, 0).distanceTo(T3dFltPoint(3, 4, 0));
    EXPECT_EQ(dist, 5.0);
}

TEST(T4dDblVector, AngleBetweenIsExactForTheSameAndOppositeDirections) {
    // Whether the cosine of the normalised vectors rounds to 1 (or -1), beyond it or just inside,
    // a direction against itself is exactly 0 degrees and against its opposite exactly 180: the
    // rows include cosines on each side of 1.
    const T4dDblVector rows[] = {{1, 1, 1}, {0.1, 0.2, 0.3}, {3, -7, 11},    {1e-3, 5, 0.7},
                                 {1, 0, 0}, {2, 2, 0},       {0.3, 0.3, 0.3}, {0.1, 0.7, 0.3}};
    // The flags are set inside the loop and checked after it, so the test fails if changed rows
    // stop reaching both sides of 1.
    bool roundedAbove = false, roundedInside = false;
    for (const T4dDblVector& v : rows) {
        SCOPED_TRACE(::testing::Message() << v.x << " " << v.y << " " << v.z);
        const double c = v.normal().dot(v.normal());
        roundedAbove = roundedAbove || c > 1.0;
        roundedInside = roundedInside || c < 1.0;
        // Against itself the angle must be exactly 0, not just close; against a negated or
        // negatively scaled copy it must be within a few ulps of 180 degrees or pi.
        EXPECT_EQ(v.angleBetween(v).degrees(), 0.0);
        EXPECT_DOUBLE_EQ(v.angle(-v).degrees(), 180.0);
        EXPECT_DOUBLE_EQ(v.angle(-2.5 * v).radians(), M_PI);
    }
    EXPECT_TRUE(roundedAbove) << "no row exercises a cosine above 1";
    EXPECT_TRUE(roundedInside) << "no row exercises a cosine just below 1";
    // A perpendicular pair gives pi/2, and (1, 0, 0) against (1, 1, 0) gives 45 degrees; the
    // length of the second vector does not enter.
    EXPECT_NEAR(T4dDblVector(1, 0, 0).angleBetween(T4dDblVector(0, 2, 0)).radians(), M_PI / 2,
                1e-15);
    EXPECT_NEAR(T4dDblVector(1, 0, 0).angleBetween(T4dDblVector(1, 1, 0)).degrees(), 45, 1e-12);
    // Small angles keep their digits (acos of a cosine near 1 would keep about half of them).
    for (double angle : {1e-7, 3e-5, 0.01, 1.0, 3.1}) {
        SCOPED_TRACE(angle);
        const T4dDblVector b(std::cos(angle), std::sin(angle), 0);
        // The bound grows with the angle as 1e-15 × (1 + angle), so an angle of 1e-7 must come
        // back to about 1e-15 absolute.
        EXPECT_NEAR(T4dDblVector(1, 0, 0).angleBetween(b).radians(), angle, 1e-15 * (1 + angle));
    }
    // A zero vector is not normalised; its cosine is 0 and the angle 90 degrees, as before.
    EXPECT_DOUBLE_EQ(T4dDblVector(0, 0, 0).angleBetween(T4dDblVector(1, 0, 0)).degrees(), 90.0);
}

TEST(T4dDblVector, RotateByAxisIsRightHanded) {
    const double a = 0.7, c = std::cos(a), s = std::sin(a);
    const T4dDblVector v(0.3, -1.2, 2.5);
    struct Row {
        Taxis axis;
        T4dDblVector expected;
    };
    // The expected values are the right-handed rotation formulas about x, y and z, with c = cos
    // 0.7 and s = sin 0.7.
    const Row rows[] = {
        {kXaxis, {v.x, v.y * c - v.z * s, v.y * s + v.z * c}},
        {kYaxis, {v.z * s + v.x * c, v.y, v.z * c - v.x * s}},
        {kZaxis, {v.x * c - v.y * s, v.x * s + v.y * c, v.z}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.axis);
        EXPECT_TRUE(v.rotateBy(r.axis, a).equivalent(r.expected, 1e-14));
        // Turning back by -a must recover v to within 1e-14.
        EXPECT_TRUE(v.rotateBy(r.axis, a).rotateBy(r.axis, -a).equivalent(v, 1e-14));
        // At or below the smallest angle the vector comes back bit for bit.
        EXPECT_EQ(v.rotateBy(r.axis, 1e-10), v);
        EXPECT_EQ(v.rotateBy(r.axis, -1e-10), v);
        // A rotation of 1e-6 does change v, and a rotation of 1e-10 would move components by far
        // more than one ulp, so the unchanged cases above come from the angle threshold, not from
        // rounding.
        EXPECT_NE(v.rotateBy(r.axis, 1e-6), v);
    }
    EXPECT_TRUE(T4dDblVector(1, 0, 0).rotateBy(kZaxis, M_PI / 2).equivalent({0, 1, 0}, 1e-15));
}

TEST(T4dDblVector, LengthHelpers) {
    // approxLength takes the absolute components as largest, middle and smallest and gives largest
    // + 0.34375·middle + 0.25·smallest: for (3, -1, 2) that is 3 + 0.6875 + 0.25 = 3.9375, exact
    // in binary, whatever the signs or order.
    EXPECT_EQ(T4dDblVector(3, -1, 2).approxLength(), 3 + 0.34375 * 2 + 0.25 * 1);
    EXPECT_EQ(T4dDblVector(-1, 2, -3).approxLength(), 3 + 0.34375 * 2 + 0.25 * 1);

    T4dDblVector zero(1e-11, 0, 0);
    // changeLengthTo refuses a vector this short: it returns false and leaves the vector as it
    // was.
    EXPECT_FALSE(zero.changeLengthTo(5));
    EXPECT_EQ(zero, T4dDblVector(1e-11, 0, 0));
    T4dDblVector v(0, 3, 4);
    EXPECT_TRUE(v.changeLengthTo(10));
    EXPECT_TRUE(v.equivalent({0, 6, 8}, 1e-14));
    T4dDblVector already(0, 3, 4);
    // A vector already of the requested length counts as success and is left bit for bit.
    EXPECT_TRUE(already.changeLengthTo(5));
    EXPECT_EQ(already, T4dDblVector(0, 3, 4));

    // (0.5, -0.5, 0) has length about 0.707, more than 0.5, yet nonZero(0.5) is false, so nonZero
    // does not compare the plain length with the tolerance.
    EXPECT_FALSE(T4dDblVector(0.5, -0.5, 0).nonZero(0.5));
    EXPECT_TRUE(T4dDblVector(0, 0, -0.75).nonZero(0.5));
    EXPECT_TRUE(T4dDblVector(0, 1, 0).unitLength(1e-12));
    EXPECT_FALSE(T4dDblVector(0, 1.1, 0).unitLength(1e-3));
}

TEST(T4dDblPointList, InsertFindRemoveAndWalk) {
    T4dDblPointList list;
    EXPECT_EQ(list.length(), 0u);
    EXPECT_EQ(list.head(), nullptr);
    auto* b = list.insert(T4dDblPoint(2, 0, 0));
    // insert without a position puts the item at the head, so a comes before b.
    auto* a = list.insert(T4dDblPoint(1, 0, 0)); // at the head
    // insert with a position places the new item right after it: d after b, then c after b, giving
    // a, b, c, d.
    auto* d = list.insert(T4dDblPoint(4, 0, 0), b);
    auto* c = list.insert(T4dDblPoint(3, 0, 0), b);
    EXPECT_EQ(list.length(), 4u);
    EXPECT_EQ(list.head(), a);
    EXPECT_EQ(list.tail(), d);
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(T4dDblPointList::get(list.itemAt(i)).x, i + 1.0);
        EXPECT_EQ(list.indexOf(list.itemAt(i)), int(i));
    }
    EXPECT_EQ(list.itemAt(4), nullptr);
    // next(nullptr) starts a walk at the head.
    EXPECT_EQ(list.next(nullptr), a);
    EXPECT_EQ(list.next(a), b);
    // find compares all four components exactly.
    EXPECT_EQ(list.find(T4dDblPoint(3, 0, 0)), c);
    EXPECT_EQ(list.find(T4dDblPoint(3, 0, 0, 2)), nullptr);
    // put replaces c's stored point in place, after which the w = 2 point is found at the same
    // node.
    T4dDblPointList::put(c, T4dDblPoint(3, 0, 0, 2));
    EXPECT_EQ(list.find(T4dDblPoint(3, 0, 0, 2)), c);

    // remove by value returns true only when a matching point was present, so the second call
    // finds none and returns false.
    EXPECT_TRUE(list.remove(T4dDblPoint(4, 0, 0)));
    EXPECT_EQ(list.tail(), c);
    EXPECT_FALSE(list.remove(T4dDblPoint(4, 0, 0)));
    EXPECT_FALSE(list.removeAt(a, c)); // a is not c's predecessor
    EXPECT_EQ(list.length(), 3u);
    // a, b, c becomes b, c, a: the first argument is a's predecessor (nullptr for the head), and
    // the last is the item a is placed after.
    EXPECT_TRUE(list.move(nullptr, a, c)); // head to tail
    EXPECT_EQ(list.head(), b);
    EXPECT_EQ(list.tail(), a);
    EXPECT_EQ(list.indexOf(a), 2);
    // With nullptr as the predecessor, removeAt takes out the head b, leaving c, a.
    EXPECT_TRUE(list.removeAt(nullptr, b));
    EXPECT_EQ(list.head(), c);
    EXPECT_EQ(list.indexOf(b), -1);

    // The copy keeps its own items: after reset empties list, copy still holds c and a, with a at
    // the tail.
    T4dDblPointList copy = list;
    list.reset();
    EXPECT_EQ(list.length(), 0u);
    EXPECT_EQ(list.tail(), nullptr);
    ASSERT_EQ(copy.length(), 2u);
    EXPECT_EQ(T4dDblPointList::get(copy.tail()).x, 1.0);
}

TEST(T3dFltPointList, AppendsAtTheTail) {
    T3dFltPointList list;
    list.append(T3dFltPoint(1, 2, 3));
    list.append(T3dFltPoint(4, 5, 6));
    EXPECT_EQ(T3dFltPointList::get(list.tail()), T3dFltPoint(4, 5, 6));
    // append puts each point at the tail, so the second point sits at index 1.
    EXPECT_EQ(list.indexOf(list.find(T3dFltPoint(4, 5, 6))), 1);
    T4dFltPointList other;
    other.append(T4dFltPoint(1, 2, 3, 4));
    EXPECT_EQ(other.length(), 1u);
}

TEST(PointArrays, ElementSizesAreTheRecordSizes) {
    // Each size is the byte count of one stored record, for example three floats make 12 and four
    // doubles 32; pointer arrays store one pointer per element.
    EXPECT_EQ(T3dFltPointArray().elementSize(), 12u);
    EXPECT_EQ(T4dFltVectorArray().elementSize(), 12u);
    EXPECT_EQ(T4dFltPointArray().elementSize(), 16u);
    EXPECT_EQ(TdblPointArray().elementSize(), 16u);
    EXPECT_EQ(TpointArray().elementSize(), 4u);
    EXPECT_EQ(T3dDblPointArray().elementSize(), 24u);
    EXPECT_EQ(T4dDblVectorArray().elementSize(), 24u);
    EXPECT_EQ(T4dDblPointArray().elementSize(), 32u);
    EXPECT_EQ(T3dFltQuadPointsArray().elementSize(), 48u);
    EXPECT_EQ(T4dFltQuadPointsArray().elementSize(), 64u);
    EXPECT_EQ(T4dFltMatrixArray().elementSize(), 64u);
    EXPECT_EQ(TquadPointsArray().elementSize(), 128u);
    EXPECT_EQ(T4dDblMatrixArray().elementSize(), 128u);
    EXPECT_EQ(T4dDblPointPtrArray().elementSize(), sizeof(void*));
    EXPECT_EQ(T4dDblPointArrayPtrArray().elementSize(), sizeof(void*));

    T4dDblPointArray points;
    points.addLast(T4dDblPoint(1, 2, 3, 4));
    points.addLast(T4dDblPoint::origin);
    ASSERT_EQ(points.length(), 2u);
    EXPECT_EQ(points[0], T4dDblPoint(1, 2, 3, 4));
    EXPECT_EQ(points.find(T4dDblPoint::origin), 0);
}

} // namespace
