// Bounding volumes in both precisions: the interval and box geometry with its closed tests, null
// handling and the exact transform (checked against the box of the eight corners transformed by
// Eigen), the sphere rules, the frustum's planes and box classification (checked on random
// frustums against an exact separating-axis reference and against points known to be inside),
// the dispatch of the polymorphic families, and the copy-on-write shared references.
#include <foundation/geometry/T4dDblPointArray.h>
#include <foundation/geometry/Tbounds.h>
#include <foundation/geometry/TboundsRef.h>
#include <foundation/geometry/TfltBounds.h>

#include "geometryTesting.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

using foundation::detail::kNullExtent;
using foundation::detail::T4dMatrixOf;
using foundation::detail::T4dPointOf;
using foundation::detail::T4dVectorOf;
using foundation::detail::TboxOf;
using foundation::detail::TfrustumOf;
using foundation::detail::TintervalOf;
using foundation::detail::TlineOf;
using foundation::detail::TsphereOf;
using namespace geometryTesting;

namespace {

// Fixed seed for every random case here; each test adds its own offset (kSeed + 1 up to kSeed +
// 5), and each SCOPED_TRACE prints the seed with the trial index, so a failing case can be
// replayed exactly.
constexpr unsigned kSeed = 5402026;

// Relative tolerance per precision: 1e-12 for double and 2e-5 for float. Callers scale it to the
// size of their error, e.g. ×200 in the box transform check (2e-10 or 4e-3) and ×10 for sphere
// containment.
template <class R> double closeness() {
    return std::is_same_v<R, double> ? 1e-12 : 2e-5;
}

/// A random affine matrix in the row-vector convention: rotation × anisotropic scale (possibly
/// mirrored) in the 3x3 block, translation in row 3.
template <class R> T4dMatrixOf<R> randomAffine(std::mt19937& gen, bool mirror = true) {
    // Every random component below is drawn from [-1, 1] and scaled as needed: scale factors,
    // translation and the quaternion all share this one distribution.
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Eigen::Quaterniond q(u(gen), u(gen), u(gen), u(gen));
    // A quaternion with almost no length would make normalize divide by a tiny number and give a
    // meaningless rotation, so the identity is used instead.
    if (q.norm() < 1e-3)
        q = Eigen::Quaterniond::Identity();
    q.normalize();
    Eigen::Matrix3d rot = q.toRotationMatrix();
    // Each scale factor is 0.5 + |u| × 2, so it lies in [0.5, 2.5]: never near zero, which keeps
    // the 3x3 block invertible and the transformed shapes non-degenerate.
    Eigen::Vector3d s(0.5 + std::abs(u(gen)) * 2, 0.5 + std::abs(u(gen)) * 2,
                      0.5 + std::abs(u(gen)) * 2);
    // When mirroring is allowed, about half the draws flip the x scale, giving a negative
    // determinant, so code that assumes an orientation-preserving matrix is exercised.
    if (mirror && u(gen) < 0)
        s.x() = -s.x();
    Eigen::Matrix4d e = Eigen::Matrix4d::Identity();
    // With row vectors a point maps as p × (S × R), so it is scaled along its own axes first and
    // then rotated.
    e.block<3, 3>(0, 0) = s.asDiagonal() * rot;
    e.block<1, 3>(3, 0) = Eigen::RowVector3d(u(gen) * 5, u(gen) * 5, u(gen) * 5);
    // The Eigen matrix is converted to the tested matrix type at precision R; the float family
    // thus gets the same geometry rounded to float.
    return fromEigen<R>(e);
}

// The geometry templates are shared by the two families: each behaviour is tested in both.
template <class R> class BoxTyped : public ::testing::Test {};
template <class R> class SphereTyped : public ::testing::Test {};
template <class R> class FrustumTyped : public ::testing::Test {};
template <class R> class BoundsRefTyped : public ::testing::Test {};
// Each TYPED_TEST below runs once for every type in Precisions; the is_same checks in the bodies
// show that these are float and double.
TYPED_TEST_SUITE(BoxTyped, Precisions);
TYPED_TEST_SUITE(SphereTyped, Precisions);
TYPED_TEST_SUITE(FrustumTyped, Precisions);
TYPED_TEST_SUITE(BoundsRefTyped, Precisions);

// ---------------------------------------------------------------- intervals and boxes

TYPED_TEST(BoxTyped, IntervalDefaultIsNullAndClosedTestsIncludeEnds) {
    using R = TypeParam;
    // A default interval is null: its min is +kNullExtent and its max is -kNullExtent, so min >
    // max and any union with it gives the other operand.
    TintervalOf<R> n;
    EXPECT_TRUE(n.isNull());
    EXPECT_EQ(n.min(), kNullExtent<R>);
    EXPECT_EQ(n.max(), -kNullExtent<R>);
    EXPECT_EQ(kNullExtent<R>, (std::is_same_v<R, float> ? R(1e8) : R(1e20)));
    TintervalOf<R> a(1, 3), b(3, 5), c(R(3.5), 4);
    // contains is closed at both ends: 1 and 3 are inside, while 3.25 lies 0.25 beyond the upper
    // end.
    EXPECT_TRUE(a.contains(R(1)) && a.contains(R(3)) && !a.contains(R(3.25)));
    // The tolerance widens each end by 0.5, so the range becomes [0.5, 3.5] and 3.25 falls inside
    // it.
    EXPECT_TRUE(a.contains(R(3.25), R(0.5)));
    EXPECT_TRUE(a.intersects(b));
    // c starts at 3.5, leaving a gap of 0.5 after a's end at 3; the tolerance of 0.5 below closes
    // that gap exactly, so touching at the tolerance counts as meeting.
    EXPECT_FALSE(a.intersects(c));
    EXPECT_TRUE(a.intersects(c, R(0.5)));
    EXPECT_EQ(a | n, a);
    EXPECT_EQ(n | a, a);
    EXPECT_EQ(a | c, (TintervalOf<R>(1, 4)));
    EXPECT_TRUE((a & c).isNull());
    // Intervals that share only the endpoint 3 intersect in the degenerate interval [3, 3], which
    // is not null.
    EXPECT_EQ(a & b, (TintervalOf<R>(3, 3)));
    TintervalOf<R> s;
    // setRange sorts its two arguments, so (4, -2) becomes [-2, 4]; clipMin(0) and clipMax(1) then
    // narrow it to [0, 1].
    s.setRange(R(4), R(-2));
    EXPECT_EQ(s, (TintervalOf<R>(-2, 4)));
    s.clipMin(0);
    s.clipMax(1);
    EXPECT_EQ(s, (TintervalOf<R>(0, 1)));
    EXPECT_FALSE(n.intersects(a));
    // A null interval reports size 0, not the negative max - min.
    EXPECT_EQ(n.size(), R(0));
}

TEST(Tinterval, InteroperatesWithTheSinglePrecisionInterval) {
    Tinterval d(0.1, 2.0);
    // Narrowing to float is written as an explicit construction, while the reverse direction on
    // the line after is an implicit conversion.
    TfltInterval f(d);
    EXPECT_EQ(f.min(), 0.1f);
    Tinterval back = f; // widening is implicit
    EXPECT_EQ(back.max(), 2.0);
    // A double interval and a float interval that touch at 2.0 still intersect when the precisions
    // are mixed.
    EXPECT_TRUE(d.intersects(TfltInterval(2.0f, 3.0f)));
    // 0.7f lies just below 0.7: compared in double the float interval sticks out, although
    // rounding the double interval to float would make the two ends equal.
    EXPECT_FALSE(Tinterval(0.7, 2).contains(TfltInterval(0.7f, 1.0f)));
    // Converting the double interval to float first rounds 0.7 to 0.7f, so both ends become equal
    // and the closed containment holds.
    EXPECT_TRUE(TfltInterval(Tinterval(0.7, 2)).contains(TfltInterval(0.7f, 1.0f)));
    EXPECT_TRUE(f.contains(Tinterval(0.5, 1.5)));
    // Braces are needed here: with parentheses this line would declare a function instead of an
    // object.
    TfltInterval nf{Tinterval()};
    EXPECT_TRUE(nf.isNull());
    EXPECT_EQ(nf.min(), 1e8f); // a null interval converts to the canonical null
    // unionOp accepts the other precision; [0.1, 2] joined with [-1, 0] becomes [-1, 2].
    EXPECT_EQ(f.unionOp(Tinterval(-1, 0)), TfltInterval(-1, 2));
}

TYPED_TEST(BoxTyped, DefaultBoxIsNullAndOnePointMakesItThatPoint) {
    using R = TypeParam;
    // A default box is null; min() and max() then report the origin instead of the null extents,
    // and width() reports 0.
    TboxOf<R> b;
    EXPECT_TRUE(b.isNull());
    T4dPointOf<R> lo(7, 7, 7), hi(8, 8, 8);
    // limits fails on a null box and leaves its output arguments unwritten; lo.x keeps the 7 it
    // was given.
    EXPECT_FALSE(b.limits(lo, hi));
    EXPECT_EQ(lo.x, R(7)); // untouched
    EXPECT_EQ(b.min(), (T4dPointOf<R>::origin));
    EXPECT_EQ(b.max(), (T4dPointOf<R>::origin));
    EXPECT_EQ(b.width(), R(0));
    T4dPointOf<R> p = P<R>(1, -2, 3);
    // Expanding a null box by one point makes a box of zero size at that point, so the closed
    // contains accepts that point.
    b.expand(p);
    EXPECT_FALSE(b.isNull());
    EXPECT_EQ(b.min(), p);
    EXPECT_EQ(b.max(), p);
    EXPECT_TRUE(b.contains(p));
    EXPECT_TRUE(b.limits(lo, hi));
    EXPECT_EQ(lo, p);
    // isNull looks at x only.
    TboxOf<R> c;
    // This call keeps x ordered but inverts another axis, and the box is still not null; the next
    // call inverts x, which alone makes it null.
    c.setLimits(0, 5, 0, 1, 4, 1);
    EXPECT_FALSE(c.isNull());
    c.setLimits(2, 0, 0, 1, 1, 1);
    EXPECT_TRUE(c.isNull());
}

TYPED_TEST(BoxTyped, BoxContainsIsClosedOnEveryFace) {
    using R = TypeParam;
    // The constructor orders each axis itself, so passing (1, 1, 1) before (-1, -1, -1) still
    // gives the cube [-1, 1]³.
    TboxOf<R> b(P<R>(1, 1, 1), P<R>(-1, -1, -1)); // corners in either order
    struct Row {
        double x, y, z;
        bool inside, withinTolerance;
    } rows[] = {{0, 0, 0, true, true},      {1, 0, 0, true, true},     {-1, -1, -1, true, true},
                {1, 1, 1, true, true},      {1.25, 0, 0, false, true}, {0, -1.25, 0, false, true},
                {0, 0, 1.75, false, false}, {2, 2, 2, false, false}};
    // Each row is checked twice: with the closed test and with a tolerance of 0.5. Points 0.25
    // outside a face pass only the tolerant test, and points 0.75 or more outside pass neither.
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.x << "," << r.y << "," << r.z);
        EXPECT_EQ(b.contains(P<R>(r.x, r.y, r.z)), r.inside);
        EXPECT_EQ(b.containsPoint(P<R>(r.x, r.y, r.z), R(0.5)), r.withinTolerance);
    }
    // A box lying on the face x = -1 is contained; stretching it to x = 1.5 makes it stick out by
    // 0.5, which the tolerance on the line after accepts exactly.
    EXPECT_TRUE(b.contains(TboxOf<R>(P<R>(-1, 0, 0), P<R>(1, 1, 1))));
    EXPECT_FALSE(b.contains(TboxOf<R>(P<R>(-1, 0, 0), P<R>(1.5, 1, 1))));
    EXPECT_TRUE(b.containsBox(TboxOf<R>(P<R>(-1, 0, 0), P<R>(1.5, 1, 1)), R(0.5)));
}

TYPED_TEST(BoxTyped, BoxesSharingAFaceIntersect) {
    using R = TypeParam;
    TboxOf<R> a(P<R>(0, 0, 0), P<R>(1, 1, 1));
    struct Row {
        double lx, ly, lz, hx, hy, hz;
        bool meets;
    } rows[] = {
        {1, 0, 0, 2, 1, 1, true},       // shared face
        {1, 1, 1, 2, 2, 2, true},       // shared corner
        {0.5, 0.5, 0.5, 3, 3, 3, true}, // overlap
        {1.001, 0, 0, 2, 1, 1, false},  // just apart on x
        {0, 0, -3, 1, 1, -0.5, false},  // apart on z
        {-5, -5, -5, 5, 5, 5, true},    // enclosing
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.lx << " " << r.hx);
        TboxOf<R> b(P<R>(r.lx, r.ly, r.lz), P<R>(r.hx, r.hy, r.hz));
        // && is the box intersection test; it is checked in both operand orders because the result
        // must be symmetric, including boxes that only touch.
        EXPECT_EQ(a && b, r.meets);
        EXPECT_EQ(b && a, r.meets);
    }
    // The gap of 0.25 on x is closed by the tolerance of 0.5.
    EXPECT_TRUE(a.intersectsBox(TboxOf<R>(P<R>(1.25, 0, 0), P<R>(2, 1, 1)), R(0.5)));
    // A null box meets no box, whatever the other box is.
    EXPECT_FALSE(a && TboxOf<R>());
}

TYPED_TEST(BoxTyped, UnionAndIntersectionOfBoxes) {
    using R = TypeParam;
    TboxOf<R> a(P<R>(0, 0, 0), P<R>(2, 2, 2)), b(P<R>(1, -1, 1), P<R>(3, 1, 4)), n;
    // The union takes the per-axis minimum and maximum, giving (0,-1,0)..(3,2,4); the intersection
    // takes the larger mins and the smaller maxes, giving (1,0,1)..(2,1,2).
    EXPECT_EQ(a | b, TboxOf<R>(P<R>(0, -1, 0), P<R>(3, 2, 4)));
    EXPECT_EQ(a & b, TboxOf<R>(P<R>(1, 0, 1), P<R>(2, 1, 2)));
    EXPECT_EQ(a | n, a);
    EXPECT_EQ(n | a, a);
    EXPECT_TRUE((a & n).isNull());
    // Boxes that are apart intersect in a null box, the same as a box intersected with a null box.
    EXPECT_TRUE((a & TboxOf<R>(P<R>(5, 5, 5), P<R>(6, 6, 6))).isNull());
    EXPECT_EQ(a.unionOp(b), a | b);
    EXPECT_EQ(a.intersection(b), a & b);
}

TYPED_TEST(BoxTyped, BoxSettersAndExtents) {
    using R = TypeParam;
    TboxOf<R> b;
    // setRange sorts each axis on its own: x (3, 1) becomes 1..3, y stays -1..4, and z is the
    // single value 2.
    b.setRange(P<R>(3, -1, 2), P<R>(1, 4, 2));
    EXPECT_EQ(b, TboxOf<R>(P<R>(1, -1, 2), P<R>(3, 4, 2)));
    // The center is the midpoint of each axis, here (2, 1.5, 2); height is the y extent (5) and
    // depth the z extent (0).
    EXPECT_EQ(b.center(), P<R>(2, 1.5, 2));
    EXPECT_EQ(b.size().x, R(2));
    EXPECT_EQ(b.height(), R(5));
    EXPECT_EQ(b.depth(), R(0));
    // Each axis grows to at least the requested size, keeping its center. x is already 2 wide, so
    // it stays put; y at 5 grows to 6 about 1.5, giving -1.5..4.5; z at 0 grows to 4 about 2,
    // giving 0..4.
    b.expandFromCenter(1, 6, 4); // x already wider; y and z grow about their centers
    EXPECT_EQ(b, TboxOf<R>(P<R>(1, -1.5, 0), P<R>(3, 4.5, 4)));
    // clipMin raises x to 2 and z to 1 and leaves y alone because -10 is lower; clipMax then
    // lowers y to 0 and z to 3.
    b.clipMin(P<R>(2, -10, 1));
    b.clipMax(P<R>(10, 0, 3));
    EXPECT_EQ(b, TboxOf<R>(P<R>(2, -1.5, 1), P<R>(3, 0, 3)));
    b.setLimits(P<R>(0, 0, 0), P<R>(1, 2, 3));
    R v[6];
    EXPECT_TRUE(b.limits(v[0], v[1], v[2], v[3], v[4], v[5]));
    EXPECT_TRUE(v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 1 && v[4] == 2 && v[5] == 3);
    TboxOf<R> n;
    // Expanding a null box from its center leaves it null, because there is no center to grow
    // about.
    n.expandFromCenter(1, 1, 1);
    EXPECT_TRUE(n.isNull());
    TboxOf<R> l;
    // Starting from a null box, includeLine gives the box of the line's two endpoints.
    l.includeLine(P<R>(1, 2, 3), P<R>(-1, 0, 5));
    EXPECT_EQ(l, TboxOf<R>(P<R>(-1, 0, 3), P<R>(1, 2, 5)));
    const T4dPointOf<R> pts[] = {P<R>(1, 1, 1), P<R>(-2, 0, 4), P<R>(0, 3, -1)};
    EXPECT_EQ(TboxOf<R>(pts, 3), TboxOf<R>(P<R>(-2, 0, -1), P<R>(1, 3, 4)));
    // The box of a sphere is its center ± radius on every axis: (1,2,3) ± 2.
    EXPECT_EQ(TboxOf<R>(TsphereOf<R>(P<R>(1, 2, 3), 2)), TboxOf<R>(P<R>(-1, 0, 1), P<R>(3, 4, 5)));
}

TYPED_TEST(BoxTyped, BoxOfARotationAbout45DegreesGrowsBySqrt2) {
    using R = TypeParam;
    TboxOf<R> b(P<R>(-1, -1, -1), P<R>(1, 1, 1));
    // Rotating [-1, 1]³ by 45° about z carries the corner (1, 1) onto an axis at distance √2, so x
    // and y widen to ±√2 while z stays exactly [-1, 1].
    b.transformUsing(rotationZ<R>(degrees(45)));
    double s = std::sqrt(2.0);
    EXPECT_NEAR(b.interval(0).min(), -s, 1e-6);
    EXPECT_NEAR(b.interval(0).max(), s, 1e-6);
    EXPECT_NEAR(b.interval(1).min(), -s, 1e-6);
    EXPECT_NEAR(b.interval(1).max(), s, 1e-6);
    EXPECT_EQ(b.interval(2), (TintervalOf<R>(-1, 1)));
    TboxOf<R> n;
    // Transforming a null box yields a null box.
    EXPECT_TRUE((n * rotationZ<R>(degrees(30))).isNull());
}

TYPED_TEST(BoxTyped, BoxTransformIsTheBoxOfTheEightTransformedCorners) {
    using R = TypeParam;
    std::mt19937 gen(kSeed);
    std::uniform_real_distribution<double> u(-10, 10);
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(::testing::Message() << "seed " << kSeed << " trial " << trial);
        T4dMatrixOf<R> M = randomAffine<R>(gen);
        // The projective column is ignored, so a non-affine one must not change the box.
        if (trial % 3 == 0)
            M.m[0][3] = R(u(gen)), M.m[3][3] = R(u(gen));
        // The corners are drawn independently, so their order on an axis is random and the
        // constructor has to sort them.
        TboxOf<R> b(P<R>(u(gen), u(gen), u(gen)), P<R>(u(gen), u(gen), u(gen)));
        TboxOf<R> t = b * M;
        Emat<double> e = toEigen(M).template cast<double>();
        // The reference box starts from ±1e300 sentinels, so the first transformed corner sets
        // both bounds.
        Eigen::Vector3d lo = Eigen::Vector3d::Constant(1e300), hi = -lo;
        for (int i = 0; i < 8; ++i) {
            // The bits of i pick min or max on each axis (bit 1 → x, 2 → y, 4 → z), giving the
            // eight corners once each, with w = 1.
            Eigen::RowVector4d c(i & 1 ? b.interval(0).max() : b.interval(0).min(),
                                 i & 2 ? b.interval(1).max() : b.interval(1).min(),
                                 i & 4 ? b.interval(2).max() : b.interval(2).min(), 1.0);
            // A row vector times the matrix, as in the tested convention; r[3] is never read,
            // which matches ignoring the projective column.
            Eigen::RowVector4d r = c * e;
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], r[a]);
                hi[a] = std::max(hi[a], r[a]);
            }
        }
        // The tolerance is 200 × closeness (2e-10 for double, 4e-3 for float), to allow for
        // corners up to about 10 scaled by up to 2.5 plus a translation of up to 5.
        double tol = closeness<R>() * 200;
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(t.interval(a).min(), lo[a], tol);
            EXPECT_NEAR(t.interval(a).max(), hi[a], tol);
        }
    }
}

TYPED_TEST(BoxTyped, BoxAndSphereMeetByTheNearestPointOfTheBox) {
    using R = TypeParam;
    // In each row the sphere meets the box when its radius reaches the box point nearest its
    // center. From (3,1,1) that point is (2,1,1) at distance 1; from (3,3,1) it is (2,2,1) at √2 ≈
    // 1.41421; from (3,3,3) it is the corner (2,2,2) at √3 ≈ 1.732. A radius equal to the distance
    // counts as meeting.
    TboxOf<R> b(P<R>(0, 0, 0), P<R>(2, 2, 2));
    struct Row {
        double x, y, z, r;
        bool meets, contained;
    } rows[] = {
        {1, 1, 1, 0.5, true, true},      {1, 1, 1, 1.5, true, false},
        {3, 1, 1, 1, true, false},       // touches the face x = 2
        {3, 3, 1, 1.4142, false, false}, // just short of the edge
        {3, 3, 1, 1.4143, true, false},  {3, 3, 3, 1.7, false, false},
        {3, 3, 3, 1.75, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.x << "," << r.y << "," << r.z << " r " << r.r);
        TsphereOf<R> s(P<R>(r.x, r.y, r.z), R(r.r));
        EXPECT_EQ(b.intersects(s), r.meets);
        EXPECT_EQ(s.intersects(b), r.meets);
        EXPECT_EQ(b.contains(s), r.contained);
    }
    // A tolerance of 0.1 covers the gap of about 0.032 between radius 1.7 and the corner distance
    // √3.
    EXPECT_TRUE(b.intersectsSphere(P<R>(3, 3, 3), R(1.7), R(0.1)));
    // A null box meets no sphere, even one of radius 1e6 around the origin.
    EXPECT_FALSE(TboxOf<R>().intersects(TsphereOf<R>(P<R>(0, 0, 0), 1e6)));
}

TEST(TfltBox, ConvertsToAndFromTheDoubleBox) {
    TboundingBox d(T4dDblPoint(0.5, 1, 2), T4dDblPoint(3, 4, 5));
    TfltBox f(d);
    EXPECT_EQ(f.interval(2).max(), 5.0f);
    TboundingBox back = f;
    EXPECT_EQ(back, d);
    // Braces again avoid a function declaration; a null double box becomes the float null, whose
    // min is 1e8f.
    TfltBox nf{TboundingBox()};
    EXPECT_TRUE(nf.isNull());
    EXPECT_EQ(nf.interval(0).min(), 1e8f);
    TboundingBox nd = TfltBox();
    // In the other direction a null float box widens to the double null, whose min is 1e20.
    EXPECT_EQ(nd.interval(1).min(), 1e20);
}

// ---------------------------------------------------------------- spheres

TYPED_TEST(SphereTyped, SphereOfABoxIsItsCenterAndHalfDiagonal) {
    using R = TypeParam;
    // The box (0,0,0)..(2,4,4) has center (1,2,2) and half-diagonal √(1 + 4 + 4) = 3; radius2
    // keeps the square, 9.
    TsphereOf<R> s(TboxOf<R>(P<R>(0, 0, 0), P<R>(2, 4, 4)));
    EXPECT_EQ(s.center(), P<R>(1, 2, 2));
    EXPECT_EQ(s.radius(), R(3));
    EXPECT_EQ(s.radius2(), R(9));
    // Setting a sphere from a null box gives center at the origin and radius 0.
    s.set(TboxOf<R>());
    EXPECT_EQ(s.center(), (T4dPointOf<R>::origin));
    EXPECT_EQ(s.radius(), R(0));
}

TYPED_TEST(SphereTyped, SphereExpandByAPointTouchesItAndTheFarSide) {
    using R = TypeParam;
    TsphereOf<R> s(P<R>(0, 0, 0), 1);
    // The sphere grows to span from its far side (-1) to the new point (3): center 1 and radius 2,
    // so the point lies on the new surface.
    s.expand(P<R>(3, 0, 0));
    EXPECT_EQ(s.center(), P<R>(1, 0, 0));
    EXPECT_EQ(s.radius(), R(2));
    EXPECT_EQ(s.radius2(), R(4));
    // (1, 1.5, 0) is 1.5 from the center (1, 0, 0), less than the radius 2, so the sphere is
    // unchanged.
    s.expand(P<R>(1, 1.5, 0)); // inside: nothing changes
    EXPECT_EQ(s.center(), P<R>(1, 0, 0));
    EXPECT_EQ(s.radius(), R(2));
}

TYPED_TEST(SphereTyped, SphereExpandByASphere) {
    using R = TypeParam;
    TsphereOf<R> big(P<R>(0, 0, 0), 5), small(P<R>(1, 0, 0), 1);
    TsphereOf<R> a = big;
    // Expanding by a sphere that is already inside changes nothing, and expanding the inner one by
    // the outer one gives exactly the outer one.
    a.expand(small);
    EXPECT_EQ(a, big);
    TsphereOf<R> b = small;
    b.expand(big);
    EXPECT_EQ(b, big);
    TsphereOf<R> c(P<R>(0, 0, 0), 1);
    // The spheres span x from -1 to 6 together, so the result has center 2.5 and radius 3.5.
    c.expand(TsphereOf<R>(P<R>(4, 0, 0), 2)); // spans -1 .. 6
    EXPECT_NEAR(c.center().x, 2.5, 1e-6);
    EXPECT_NEAR(c.radius(), 3.5, 1e-6);
    // Random pairs: the result holds both.
    std::mt19937 gen(kSeed + 1);
    std::uniform_real_distribution<double> u(-5, 5);
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 1 << " pair " << i);
        // The radius is |u|, so it lies in [0, 5] and can be 0.
        TsphereOf<R> p(P<R>(u(gen), u(gen), u(gen)), R(std::abs(u(gen))));
        TsphereOf<R> q(P<R>(u(gen), u(gen), u(gen)), R(std::abs(u(gen))));
        TsphereOf<R> r = p;
        r.expand(q);
        // A slightly larger copy absorbs rounding: the radius grows by a relative 10 × closeness
        // plus 1e-5 before containment of both inputs is checked.
        TsphereOf<R> slack(r.center(), r.radius() * R(1 + 10 * closeness<R>()) + R(1e-5));
        EXPECT_TRUE(slack.contains(p));
        EXPECT_TRUE(slack.contains(q));
    }
}

TYPED_TEST(BoxTyped, TouchingSpheresDoNotIntersect) {
    using R = TypeParam;
    // Sphere against sphere is open for meeting but closed for containment. At center distance 2
    // with radii 1 + 1 they only touch, so they do not meet; at (0.5, 0) with radius 0.5 the far
    // side reaches exactly 1, which still counts as contained.
    TsphereOf<R> a(P<R>(0, 0, 0), 1);
    struct Row {
        double x, r;
        bool meets, contains;
    } rows[] = {{2, 1, false, false},
                {1.9, 1, true, false},
                {0.5, 0.5, true, true},
                {0.5, 0.6, true, false},
                {0, 1, true, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.x << " r " << r.r);
        TsphereOf<R> b(P<R>(r.x, 0, 0), R(r.r));
        EXPECT_EQ(a.intersects(b), r.meets);
        EXPECT_EQ(a.contains(b), r.contains);
    }
    // A point on the surface is contained; moving it 0.01 off the surface on y puts it outside.
    EXPECT_TRUE(a.contains(P<R>(1, 0, 0))); // closed
    EXPECT_FALSE(a.contains(P<R>(1, 0.01, 0)));
    // The box's farthest corner is √0.75 ≈ 0.866 from the center, inside radius 1; in the next box
    // the corner (-0.6,-0.6,-0.6) is ≈ 1.039 away, outside.
    EXPECT_TRUE(a.contains(TboxOf<R>(P<R>(-0.5, -0.5, -0.5), P<R>(0.5, 0.5, 0.5))));
    EXPECT_FALSE(a.contains(TboxOf<R>(P<R>(-0.6, -0.6, -0.6), P<R>(0.5, 0.5, 0.5))));
    // No sphere contains a null box.
    EXPECT_FALSE(a.contains(TboxOf<R>()));
}

TYPED_TEST(SphereTyped, SphereMeetsALineWithinItsRadius) {
    using R = TypeParam;
    TsphereOf<R> s(P<R>(0, 0, 0), 1);
    // A line along x at height 0.5 passes within the radius; at height 1 it is tangent, and that
    // still counts even though the direction has length 2 and not 1.
    EXPECT_TRUE(s.intersects(TlineOf<R>(P<R>(-5, 0.5, 0), T4dVectorOf<R>(1, 0, 0))));
    EXPECT_TRUE(s.intersects(TlineOf<R>(P<R>(-5, 1, 0), T4dVectorOf<R>(2, 0, 0)))); // tangent
    EXPECT_FALSE(s.intersects(TlineOf<R>(P<R>(-5, 1.01, 0), T4dVectorOf<R>(1, 0, 0))));
}

TYPED_TEST(SphereTyped, SphereTransformScalesByTheLongestRow) {
    using R = TypeParam;
    TsphereOf<R> s(P<R>(1, 1, 1), 2);
    // A sphere transform scales the radius by the longest row of the 3x3 block, here 3, so 2
    // becomes 6 (radius2 36) while the center maps to (1, 3, 1).
    TsphereOf<R> t = s * scaling<R>(1, 3, 1);
    EXPECT_EQ(t.radius(), R(6));
    EXPECT_EQ(t.radius2(), R(36));
    EXPECT_EQ(t.center(), P<R>(1, 3, 1));
    T4dMatrixOf<R> M = rotationZ<R>(degrees(30));
    // Row 3 holds the translation of 5 on x. The 30° rotation keeps the radius at 2, and the
    // center (1,1,1) moves to x = cos 30° − sin 30° + 5.
    M.m[3][0] = 5;
    TsphereOf<R> r = s * M;
    EXPECT_NEAR(r.radius(), 2, 1e-6);
    EXPECT_NEAR(r.center().x, std::cos(std::numbers::pi / 6) - std::sin(std::numbers::pi / 6) + 5,
                1e-5);
}

TYPED_TEST(SphereTyped, SphereOfPointsFollowsTheConstructionRule) {
    using R = TypeParam;
    // The z pair (0,0,-4)/(0,0,4) is farthest apart: the start is the origin with radius 4, and
    // every later point inside it leaves it alone.
    const T4dPointOf<R> pts[] = {P<R>(1, 0, 0), P<R>(0, 0, -4), P<R>(-1, 0, 0),
                                 P<R>(0, 2, 0), P<R>(0, 0, 4),  P<R>(0, -1, 0)};
    // The construction keeps the sphere set from the farthest pair because every other point
    // already lies within radius 4 of the origin.
    TsphereOf<R> s(pts, 6);
    EXPECT_EQ(s.center(), P<R>(0, 0, 0));
    EXPECT_EQ(s.radius(), R(4));
    // Zero points give a default sphere; one point gives a sphere of radius 0 at that point.
    TsphereOf<R> none(pts, 0);
    EXPECT_EQ(none, TsphereOf<R>());
    TsphereOf<R> one(pts, 1);
    EXPECT_EQ(one.center(), pts[0]);
    EXPECT_EQ(one.radius(), R(0));
}

TYPED_TEST(SphereTyped, SphereOfRandomPointsContainsEveryPoint) {
    using R = TypeParam;
    std::mt19937 gen(kSeed + 2);
    std::uniform_real_distribution<double> u(-100, 100);
    for (int cloud = 0; cloud < 100; ++cloud) {
        SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 2 << " cloud " << cloud);
        // Cloud sizes cycle through 1 to 40 points, so a single point is covered too.
        std::vector<T4dPointOf<R>> pts(1 + cloud % 40);
        for (auto& p : pts)
            p = P<R>(u(gen), u(gen) * (cloud % 3), u(gen) * 0.1);
        TsphereOf<R> s(pts.data(), unsigned(pts.size()));
        for (const auto& p : pts) {
            double dx = p.x - s.center().x, dy = p.y - s.center().y, dz = p.z - s.center().z;
            // The distance is computed in double; the allowed radius has a relative margin of 10 ×
            // closeness and an absolute one of 1e-9.
            EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz),
                      s.radius() * (1 + 10 * closeness<R>()) + 1e-9);
        }
    }
}

// ---------------------------------------------------------------- frustums

TYPED_TEST(FrustumTyped, OrthographicFrustumClassifiesPoints) {
    using R = TypeParam;
    TfrustumOf<R> f;
    // With near 1 and far 10 the frustum covers z from -1 to -10. So the origin lies in front of
    // the near plane (0), -10.5 is beyond the far plane (0), and points on the faces, such as (1,
    // 1, -1), count as inside (1).
    f.setOrtho(-1, 1, -1, 1, 1, 10);
    struct Row {
        double x, y, z;
        int expected;
    } rows[] = {{0, 0, -5, 1},    {0, 0, 0, 0},     {1, 1, -1, 1},     {1, 1, -10, 1},
                {0, 0, -10.5, 0}, {1.01, 0, -5, 0}, {0, -1.01, -5, 0}, {-1, 0.5, -2, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.x << "," << r.y << "," << r.z);
        EXPECT_EQ(f.classify(P<R>(r.x, r.y, r.z)), r.expected);
        EXPECT_EQ(f.contains(P<R>(r.x, r.y, r.z)), r.expected == 1);
    }
}

TYPED_TEST(FrustumTyped, FrustumCornersFollowTheIndexBits) {
    using R = TypeParam;
    TfrustumOf<R> f;
    // The arguments give the near window x -1..2, y -3..4 at z = -1. The far corners are those
    // scaled by far/near = 10, and the index bits choose right (1), top (2) and far (4).
    f.setFrustum(-1, 2, -3, 4, 1, 10);
    for (unsigned i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        double k = i & 4 ? 10 : 1;
        EXPECT_EQ(f.corner(i), P<R>((i & 1 ? 2 : -1) * k, (i & 2 ? 4 : -3) * k, -k));
    }
    TfrustumOf<R> p;
    // With a horizontal field of view of π/2, aspect 2 and near 1, the near half-width is tan(π/4)
    // = 1 and the half-height 1/2 = 0.5; at far 3 both triple, to 3 and 1.5.
    p.setPersp(R(std::numbers::pi / 2), 2, 1, 3);
    EXPECT_NEAR(p.corner(0).x, -1, 1e-6);
    EXPECT_NEAR(p.corner(0).y, -0.5, 1e-6);
    EXPECT_NEAR(p.corner(7).x, 3, 1e-5);
    EXPECT_NEAR(p.corner(7).y, 1.5, 1e-5);
    EXPECT_EQ(p.corner(7).z, R(-3));
    TboxOf<R> bb = p.bbox();
    // The corners' box spans z from -far to -near, here -3 to -1.
    EXPECT_EQ(bb.interval(2), (TintervalOf<R>(-3, -1)));
    // Degenerate arguments leave the frustum unchanged.
    TfrustumOf<R> q = p;
    // Aspect 0 and near 0 are both rejected, so q keeps the corners it copied from p.
    q.setPersp(1, 0, 1, 3);
    q.setFrustum(-1, 1, -1, 1, 0, 3);
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_EQ(q.corner(i), p.corner(i));
}

// Builds n frustums. i % 4 cycles through orthographic, general, perspective and an off-centre
// window (l × 0.2, t × 0.3), and the frustums with i % 3 == 0 keep the default-constructed matrix,
// the others get a random affine one. Because 3 and 4 share no factor, each kind appears both with
// the default matrix and transformed.
template <class R> std::vector<TfrustumOf<R>> sampleFrustums(std::mt19937& gen, int n) {
    std::uniform_real_distribution<double> u(0.2, 3);
    std::vector<TfrustumOf<R>> out;
    for (int i = 0; i < n; ++i) {
        TfrustumOf<R> f;
        T4dMatrixOf<R> M;
        if (i % 3 != 0)
            M = randomAffine<R>(gen);
        // u lies in [0.2, 3], so near is at least 0.2 and far exceeds near by 0.6 to 9. The
        // perspective angle 0.3 + u × 0.6 lies in [0.42, 2.1] radians.
        double l = -u(gen), r = u(gen), b = -u(gen), t = u(gen), nn = u(gen), ff = nn + u(gen) * 3;
        switch (i % 4) {
        case 0: f.setOrtho(R(l), R(r), R(b), R(t), R(nn), R(ff), M); break;
        case 1: f.setFrustum(R(l), R(r), R(b), R(t), R(nn), R(ff), M); break;
        case 2: f.setPersp(R(0.3 + u(gen) * 0.6), R(u(gen)), R(nn), R(ff), M); break;
        default: f.setFrustum(R(l * 0.2), R(r), R(b), R(t * 0.3), R(nn), R(ff), M); break;
        }
        out.push_back(f);
    }
    return out;
}

TYPED_TEST(FrustumTyped, FrustumPlanesFaceOutwardsThroughTheirCorners) {
    using R = TypeParam;
    std::mt19937 gen(kSeed + 3);
    auto frustums = sampleFrustums<R>(gen, 40);
    for (size_t k = 0; k < frustums.size(); ++k) {
        SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 3 << " frustum " << k);
        const TfrustumOf<R>& f = frustums[k];
        // The average of the eight corners lies strictly inside the convex frustum, so each
        // outward plane must give it a negative distance.
        double cx = 0, cy = 0, cz = 0;
        for (unsigned i = 0; i < 8; ++i)
            cx += f.corner(i).x / 8, cy += f.corner(i).y / 8, cz += f.corner(i).z / 8;
        for (unsigned face = 0; face < 6; ++face) {
            auto pl = f.plane(face);
            EXPECT_LT(pl.directedDistance(P<R>(cx, cy, cz)), 0);
            EXPECT_NEAR(pl.normal().length(), 1, 1e-5);
            // Each face's plane must pass through the four corners listed for it in kFaceCorners,
            // to 1e-3 in float and 1e-9 in double.
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(pl.directedDistance(f.corner(TfrustumOf<R>::kFaceCorners[face][c])), 0,
                            (std::is_same_v<R, float> ? 1e-3 : 1e-9));
        }
        EXPECT_EQ(f.classify(P<R>(cx, cy, cz)), 1);
    }
    // The stated orientation for the untransformed orthographic frustum.
    TfrustumOf<R> o;
    o.setOrtho(-1, 1, -1, 1, 1, 10);
    // Face order for the untransformed frustum looking down -z: near (normal +z), left, right,
    // bottom, top, far (normal -z).
    const double normals[6][3] = {{0, 0, 1},  {-1, 0, 0}, {1, 0, 0},
                                  {0, -1, 0}, {0, 1, 0},  {0, 0, -1}};
    for (unsigned face = 0; face < 6; ++face) {
        T4dVectorOf<R> n = o.plane(face).normal();
        EXPECT_EQ(n.x, R(normals[face][0]));
        EXPECT_EQ(n.y, R(normals[face][1]));
        EXPECT_EQ(n.z, R(normals[face][2]));
    }
}

TYPED_TEST(FrustumTyped, FieldsOfViewOfAPerspectiveFrustum) {
    using R = TypeParam;
    TfrustumOf<R> p;
    double fov = 60 * std::numbers::pi / 180;
    // At aspect 2 the horizontal angle is the one passed in, and the vertical one is
    // 2·atan(tan(fov/2)/2), about 32.2° for 60°.
    p.setPersp(R(fov), 2, 1, 10);
    EXPECT_NEAR(p.horizontalFieldOfView(), fov, 1e-5);
    EXPECT_NEAR(p.verticalFieldOfView(), 2 * std::atan(std::tan(fov / 2) / 2), 1e-5);
    TfrustumOf<R> o;
    o.setOrtho(-1, 1, -1, 1, 1, 10);
    // An orthographic frustum has parallel sides, so its field of view is 0.
    EXPECT_NEAR(o.horizontalFieldOfView(), 0, 1e-6);
    std::mt19937 gen(kSeed);
    // The matrix is not mirrored, so the determinant is positive; any angle outside (0, π) would
    // therefore come from the field-of-view code itself.
    p.transformUsing(randomAffine<R>(gen, false));
    // A rotation and non-uniform scale change the angles but keep them in (0, π).
    EXPECT_GT(p.horizontalFieldOfView(), 0);
    EXPECT_LT(p.horizontalFieldOfView(), std::numbers::pi);
}

/// Exact separating-axis test between a box and the convex hull of eight frustum corners: the
/// largest gap over the box axes, the face normals and the box-axis × edge crosses (negative when
/// they overlap on every axis, by that much).
template <class R> double separation(const TfrustumOf<R>& f, const TboxOf<R>& b) {
    // fc holds the frustum corners and bc the box corners, both indexed by the same bit pattern as
    // corner().
    Eigen::Vector3d fc[8], bc[8];
    for (int i = 0; i < 8; ++i) {
        fc[i] = Eigen::Vector3d(f.corner(i).x, f.corner(i).y, f.corner(i).z);
        bc[i] = Eigen::Vector3d(i & 1 ? b.interval(0).max() : b.interval(0).min(),
                                i & 2 ? b.interval(1).max() : b.interval(1).min(),
                                i & 4 ? b.interval(2).max() : b.interval(2).min());
    }
    // Candidate axes are the 3 box axes, 6 face normals and the 12 frustum edges crossed with each
    // box axis (36). The box's edges run along the unit axes, so these crosses cover every edge
    // pair, and the test is exact for two convex solids.
    std::vector<Eigen::Vector3d> axes = {Eigen::Vector3d::UnitX(), Eigen::Vector3d::UnitY(),
                                         Eigen::Vector3d::UnitZ()};
    std::vector<Eigen::Vector3d> edges;
    // Each edge joins a corner to the corner that differs in one bit not yet set; 8 corners × 3
    // bits / 2 gives 12 edges, each listed once.
    for (int i = 0; i < 8; ++i)
        for (int bit = 1; bit < 8; bit <<= 1)
            if (!(i & bit))
                edges.push_back(fc[i | bit] - fc[i]);
    for (int face = 0; face < 6; ++face) {
        const unsigned char* q = TfrustumOf<R>::kFaceCorners[face];
        axes.push_back((fc[q[1]] - fc[q[0]]).cross(fc[q[3]] - fc[q[0]]));
    }
    for (const auto& e : edges)
        for (int a = 0; a < 3; ++a)
            axes.push_back(Eigen::Vector3d::Unit(a).cross(e));
    double worst = -1e300;
    for (auto ax : axes) {
        double n = ax.norm();
        // An edge parallel to a box axis gives a zero cross product and no direction to project
        // on, so such axes are skipped.
        if (n < 1e-9)
            continue;
        ax /= n;
        double flo = 1e300, fhi = -1e300, blo = 1e300, bhi = -1e300;
        for (int i = 0; i < 8; ++i) {
            flo = std::min(flo, ax.dot(fc[i]));
            fhi = std::max(fhi, ax.dot(fc[i]));
            blo = std::min(blo, ax.dot(bc[i]));
            bhi = std::max(bhi, ax.dot(bc[i]));
        }
        // The gap on one axis is the larger of the two one-sided gaps (box after frustum, frustum
        // after box). Taking the largest over all axes gives a positive result when some axis
        // separates the two, and a negative one when they overlap by that amount on every axis.
        worst = std::max(worst, std::max(blo - fhi, flo - bhi));
    }
    return worst;
}

/// What steps 1 to 4 alone (the corners' box and the six planes) conclude: 0 or not.
template <class R> bool planesAloneSayOutside(const TfrustumOf<R>& f, const TboxOf<R>& b) {
    // Step one: when the corners' box misses b, the box is outside.
    if (!(f.bbox() && b))
        return true;
    for (unsigned face = 0; face < 6; ++face) {
        auto pl = f.plane(face);
        T4dVectorOf<R> n = pl.normal();
        // The box corner that lies least far along the outward normal (min where the component is
        // ≥ 0, max otherwise). If even this corner is in front of the plane, the whole box is.
        T4dPointOf<R> nearest(n.x >= 0 ? b.interval(0).min() : b.interval(0).max(),
                              n.y >= 0 ? b.interval(1).min() : b.interval(1).max(),
                              n.z >= 0 ? b.interval(2).min() : b.interval(2).max());
        if (pl.directedDistance(nearest) > 0)
            return true;
    }
    return false;
}

TYPED_TEST(FrustumTyped, FrustumBoxClassificationAgreesWithAnExactReference) {
    using R = TypeParam;
    std::mt19937 gen(kSeed + 4);
    auto frustums = sampleFrustums<R>(gen, 60);
    std::uniform_real_distribution<double> u(-12, 12), ext(0.01, 4);
    int edgeRejections = 0;
    for (size_t k = 0; k < frustums.size(); ++k) {
        const TfrustumOf<R>& f = frustums[k];
        for (int i = 0; i < 400; ++i) {
            SCOPED_TRACE(::testing::Message()
                         << "seed " << kSeed + 4 << " frustum " << k << " box " << i);
            // Boxes start anywhere in [-12, 12]³ with extents from 0.01 to 4, so many of them
            // straddle planes or lie beside edges.
            double x = u(gen), y = u(gen), z = u(gen);
            TboxOf<R> b(P<R>(x, y, z), P<R>(x + ext(gen), y + ext(gen), z + ext(gen)));
            int c = f.classify(b);
            double gap = separation(f, b);
            double slack = std::is_same_v<R, float> ? 1e-3 : 1e-7;
            // A box that overlaps by more than the slack must never be reported outside (0).
            if (gap < -slack) {
                EXPECT_NE(c, 0) << "a box that overlaps the frustum was reported outside";
            }
            // A box reported outside must really be apart, up to the slack. It is counted when
            // planes alone would not have rejected it, meaning the edge tests ruled it out.
            if (c == 0) {
                EXPECT_GT(gap, -slack);
                if (!planesAloneSayOutside(f, b))
                    ++edgeRejections;
            }
            if (c == 1) {
                // A box reported inside (1) must have each of its eight corners inside too.
                for (int j = 0; j < 8; ++j) {
                    EXPECT_EQ(f.classify(P<R>(j & 1 ? b.interval(0).max() : b.interval(0).min(),
                                              j & 2 ? b.interval(1).max() : b.interval(1).min(),
                                              j & 4 ? b.interval(2).max() : b.interval(2).min())),
                              1);
                }
            }
        }
    }
    // The edge tables must do real work: some boxes that straddle planes are proved outside.
    EXPECT_GT(edgeRejections, 0);
}

TYPED_TEST(FrustumTyped, FrustumNeverRejectsABoxHoldingAPointInside) {
    using R = TypeParam;
    std::mt19937 gen(kSeed + 5);
    auto frustums = sampleFrustums<R>(gen, 60);
    std::uniform_real_distribution<double> t(0.01, 0.99), ext(0, 3);
    int inside = 0;
    for (size_t k = 0; k < frustums.size(); ++k) {
        const TfrustumOf<R>& f = frustums[k];
        for (int i = 0; i < 300; ++i) {
            SCOPED_TRACE(::testing::Message()
                         << "seed " << kSeed + 5 << " frustum " << k << " point " << i);
            // A point inside by trilinear interpolation of the corners.
            double s[3] = {t(gen), t(gen), t(gen)};
            double p[3] = {0, 0, 0};
            for (int c = 0; c < 8; ++c) {
                double w = (c & 1 ? s[0] : 1 - s[0]) * (c & 2 ? s[1] : 1 - s[1]) *
                           (c & 4 ? s[2] : 1 - s[2]);
                p[0] += w * f.corner(c).x;
                p[1] += w * f.corner(c).y;
                p[2] += w * f.corner(c).z;
            }
            T4dPointOf<R> pt = P<R>(p[0], p[1], p[2]);
            ASSERT_EQ(f.classify(pt), 1);
            // Each side extends 0 to 3 from the point, so the box always holds the point and
            // classification must never say 0.
            TboxOf<R> b(P<R>(p[0] - ext(gen), p[1] - ext(gen), p[2] - ext(gen)),
                        P<R>(p[0] + ext(gen), p[1] + ext(gen), p[2] + ext(gen)));
            ASSERT_TRUE(b.contains(pt));
            int c = f.classify(b);
            EXPECT_NE(c, 0);
            inside += c == 1;
        }
    }
    // Some boxes must come out fully inside (1), so that value is exercised as well.
    EXPECT_GT(inside, 0);
}

TYPED_TEST(FrustumTyped, FrustumBoxClassificationSteps) {
    using R = TypeParam;
    TfrustumOf<R> f;
    // Results: 1 inside, 2 intersecting, 0 outside. The frustum is the box x, y in [-1, 1], z in
    // [-10, -1], so a face at x = 1 still touches it.
    f.setOrtho(-1, 1, -1, 1, 1, 10);
    struct Row {
        double lx, ly, lz, hx, hy, hz;
        int expected;
    } rows[] = {
        {-0.5, -0.5, -6, 0.5, 0.5, -5, 1}, // inside
        {-5, -5, -20, 5, 5, 5, 2},         // encloses the corners' box
        {0.5, 0.5, -6, 3, 3, -5, 2},       // straddles two planes
        {2, 2, -6, 3, 3, -5, 0},           // apart
        {1, -0.5, -6, 3, 0.5, -5, 2},      // touching a face counts as intersecting
        {-1, -1, -10, 1, 1, -1, 2},        // equal to the corners' box: encloses it
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.lx << " " << r.hx);
        TboxOf<R> b(P<R>(r.lx, r.ly, r.lz), P<R>(r.hx, r.hy, r.hz));
        EXPECT_EQ(f.classify(b), r.expected);
        // intersects reports through `in` whether the box is also inside, and that flag must agree
        // with contains.
        bool in = false;
        EXPECT_EQ(f.intersects(b, in), r.expected != 0);
        EXPECT_EQ(f.contains(b), in);
    }
    // A null box is always outside.
    EXPECT_EQ(f.classify(TboxOf<R>()), 0);
}

TYPED_TEST(FrustumTyped, FrustumSpheresAndFrustums) {
    using R = TypeParam;
    TfrustumOf<R> f;
    f.setOrtho(-1, 1, -1, 1, 1, 10);
    // The frustum is 1 wide on each side of the center (0, 0, -5): radius 0.9 fits and radius 1.1
    // crosses x = ±1. A sphere at x = 1.5 reaches the face x = 1 when its radius exceeds 0.5: 0.6
    // meets and 0.4 misses.
    EXPECT_TRUE(f.contains(TsphereOf<R>(P<R>(0, 0, -5), R(0.9))));
    EXPECT_FALSE(f.contains(TsphereOf<R>(P<R>(0, 0, -5), R(1.1))));
    EXPECT_TRUE(f.intersects(TsphereOf<R>(P<R>(1.5, 0, -5), R(0.6))));
    EXPECT_FALSE(f.intersects(TsphereOf<R>(P<R>(1.5, 0, -5), R(0.4))));
    TfrustumOf<R> g;
    g.setOrtho(R(-0.5), R(0.5), R(-0.5), R(0.5), 2, 8);
    EXPECT_TRUE(f.contains(g));
    EXPECT_FALSE(g.contains(f));
    EXPECT_TRUE(f.intersects(g));
    TfrustumOf<R> h;
    h.setOrtho(3, 4, -1, 1, 1, 10);
    EXPECT_FALSE(f.intersects(h));
    // A frustum built from a box has the box's corners, so built from f's corners' box it matches
    // f corner for corner.
    TfrustumOf<R> cube(TboxOf<R>(P<R>(-1, -1, -10), P<R>(1, 1, -1)));
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_EQ(cube.corner(i), f.corner(i));
}

// ---------------------------------------------------------------- the polymorphic families

TEST(Tbounds, NullAndUnboundedAnswerEverythingAlike) {
    // TnullBounds contains and meets nothing; TunBounded contains and meets everything.
    TnullBounds n;
    TunBounded u;
    TboundingBox b(T4dDblPoint(0, 0, 0), T4dDblPoint(1, 1, 1));
    EXPECT_EQ(n.type(), Tbounds::kNullBounds);
    EXPECT_EQ(u.type(), Tbounds::kUnBounded);
    EXPECT_FALSE(n.contains(T4dDblPoint(0, 0, 0)));
    EXPECT_FALSE(n.intersects(u));
    EXPECT_EQ(n.classify(b), Tbounds::kOutside);
    EXPECT_TRUE(u.contains(T4dDblPoint(1e30, 0, 0)));
    EXPECT_TRUE(u.contains(b));
    EXPECT_EQ(u.classify(b), Tbounds::kInside);
    EXPECT_EQ(u.classify(T4dDblPoint(5, 5, 5)), Tbounds::kInside);
}

TEST(Tbounds, ClassifyFollowsIntersectsThenContains) {
    TboundingBox big(T4dDblPoint(0, 0, 0), T4dDblPoint(10, 10, 10));
    struct Row {
        const char* name;
        TboundingBox other;
        Tbounds::TisectType expected;
    } rows[] = {
        {"contained", TboundingBox(T4dDblPoint(1, 1, 1), T4dDblPoint(2, 2, 2)), Tbounds::kInside},
        {"overlapping", TboundingBox(T4dDblPoint(5, 5, 5), T4dDblPoint(15, 6, 6)),
         Tbounds::kIntersecting},
        {"distant", TboundingBox(T4dDblPoint(20, 20, 20), T4dDblPoint(21, 21, 21)),
         Tbounds::kOutside},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The call goes through a base reference and passes the other region as Tbounds, so the
        // polymorphic overload is chosen for both sides.
        const Tbounds& base = big;
        EXPECT_EQ(base.classify(static_cast<const Tbounds&>(r.other)), r.expected);
    }
}

TEST(Tbounds, DispatchOnTheOtherRegionsType) {
    // Regions: a ±2 box, spheres of radius 1 and 5 at the origin, a sphere of radius 1 at x = 10,
    // a 2-unit cube frustum (near -1, far 1) and a 20-unit one. For example the outer sphere
    // contains the box because its corner is √12 ≈ 3.46 < 5 away, and the far sphere, spanning x
    // 9..11, meets only the wide frustum and the unbounded region.
    TboundingBox box(T4dDblPoint(-2, -2, -2), T4dDblPoint(2, 2, 2));
    TboundingSphere inner(T4dDblPoint(0, 0, 0), 1), outer(T4dDblPoint(0, 0, 0), 5),
        far(T4dDblPoint(10, 0, 0), 1);
    Tfrustum small, wide;
    small.setOrtho(-1, 1, -1, 1, -1, 1);
    wide.setOrtho(-10, 10, -10, 10, -10, 10);
    TnullBounds null;
    TunBounded all;
    const Tbounds* regions[] = {&box, &inner, &outer, &far, &small, &wide, &null, &all};
    const char* names[] = {"box", "inner", "outer", "far", "small", "wide", "null", "all"};
    // contains[i][j], intersects[i][j] for the first six (real regions) against all eight.
    const bool contains[6][8] = {
        {true, true, false, false, true, false, false, false},   // box
        {false, true, false, false, false, false, false, false}, // inner sphere
        {true, true, true, false, true, false, false, false},    // outer sphere
        {false, false, false, true, false, false, false, false}, // far sphere
        {false, true, false, false, true, false, false, false},  // small frustum
        {true, true, true, false, true, true, false, false},     // wide frustum
    };
    // In both tables the null column is always false; the unbounded column is true for meeting and
    // false for containment, and every region contains itself.
    const bool meets[6][8] = {
        {true, true, true, false, true, true, false, true},
        {true, true, true, false, true, true, false, true},
        {true, true, true, false, true, true, false, true},
        {false, false, false, true, false, true, false, true},
        {true, true, true, false, true, true, false, true},
        {true, true, true, true, true, true, false, true},
    };
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 8; ++j) {
            SCOPED_TRACE(::testing::Message() << names[i] << " vs " << names[j]);
            EXPECT_EQ(regions[i]->contains(*regions[j]), contains[i][j]);
            EXPECT_EQ(regions[i]->intersects(*regions[j]), meets[i][j]);
            Tbounds::TisectType c = regions[i]->classify(*regions[j]);
            // The expected classification is built from the two tables: outside when not meeting,
            // otherwise inside when contained, else intersecting.
            EXPECT_EQ(c, !meets[i][j]     ? Tbounds::kOutside
                         : contains[i][j] ? Tbounds::kInside
                                          : Tbounds::kIntersecting);
        }
}

TEST(Tbounds, TransformThroughTheBaseUsesTheRegionsRule) {
    TboundingBox b(T4dDblPoint(-1, -1, -1), T4dDblPoint(1, 1, 1));
    Tbounds& base = b;
    // *= through the base runs the box's own rule, so [-1, 1]³ becomes ±(2, 3, 4).
    base *= scaling<double>(2, 3, 4);
    EXPECT_EQ(b, TboundingBox(T4dDblPoint(-2, -3, -4), T4dDblPoint(2, 3, 4)));
    TboundingSphere s(T4dDblPoint(0, 0, 0), 1);
    // A sphere takes the length of the longest row, here 4, so radius 1 becomes 4.
    static_cast<Tbounds&>(s) *= scaling<double>(2, 3, 4);
    EXPECT_EQ(s.radius(), 4);
    Tfrustum f;
    f.setOrtho(-1, 1, -1, 1, 1, 2);
    // Scaling x by 2 moves the right near corner (index 1) to x = 2, so (1.5, 0, -1.5) is now
    // inside.
    static_cast<Tbounds&>(f) *= scaling<double>(2, 1, 1);
    EXPECT_EQ(f.corner(1).x, 2);
    EXPECT_TRUE(f.contains(T4dDblPoint(1.5, 0, -1.5)));
    // The union of two boxes is still a box, reaching (6, 6, 6).
    TboundingBox u = b | TboundingBox(T4dDblPoint(5, 5, 5), T4dDblPoint(6, 6, 6));
    EXPECT_EQ(u.type(), Tbounds::kBoundingBox);
    EXPECT_EQ(u.max(), T4dDblPoint(6, 6, 6));
}

TEST(Tbounds, RegionsFromPointArraysAndBoxes) {
    T4dDblPointArray pts;
    pts.addLast(T4dDblPoint(1, 1, 1));
    pts.addLast(T4dDblPoint(-2, 0, 4));
    pts.addLast(T4dDblPoint(0, 3, -1));
    TboundingBox box(pts);
    EXPECT_EQ(box, TboundingBox(T4dDblPoint(-2, 0, -1), T4dDblPoint(1, 3, 4)));
    TboundingBox more;
    more.includePoints(pts);
    EXPECT_EQ(more, box);
    TboundingSphere s(pts);
    for (const T4dDblPoint& p : pts)
        EXPECT_TRUE(TboundingSphere(s.center(), s.radius() * (1 + 1e-12)).contains(p));
    TboundingSphere ofBox(box);
    EXPECT_EQ(ofBox.center(), box.center());
    Tfrustum f(box);
    EXPECT_EQ(f.bbox(), box);
    // A frustum built from a box has that box as its corners' box, so classify sees equal boxes
    // and answers intersecting.
    EXPECT_EQ(f.classify(box), Tbounds::kIntersecting); // equal boxes: encloses the corners' box
    EXPECT_TRUE(box.contains(f));
    EXPECT_TRUE(f.contains(T4dDblPoint(0, 1, 2)));
    // Braces avoid a function declaration; the float frustum is built from the box converted to
    // float.
    TfltFrustum ff{TfltBox(box)};
    EXPECT_TRUE(ff.contains(T4dFltPoint(0, 1, 2)));
    T4dFltPointArray fp;
    fp.addLast(T4dFltPoint(1, 2, 3));
    EXPECT_EQ(TfltBoundingBox(fp).min(), T4dFltPoint(1, 2, 3));
    // One point gives a box of zero size at that point and a sphere of radius 0.
    EXPECT_EQ(TfltBoundingSphere(fp).radius(), 0.0f);
}

TEST(Tbounds, BoxMeetsAFrustumByItsClassification) {
    Tfrustum f;
    f.setOrtho(-1, 1, -1, 1, 1, 10);
    // The frustum spans x and y in [-1, 1]. A box starting at x = 0 overlaps it, and one starting
    // at x = 2 lies apart, on both x and y.
    EXPECT_TRUE(TboundingBox(T4dDblPoint(0, 0, -3), T4dDblPoint(5, 5, 5)).intersects(f));
    EXPECT_FALSE(TboundingBox(T4dDblPoint(2, 2, -3), T4dDblPoint(5, 5, 5)).intersects(f));
    EXPECT_EQ(f.classify(TboundingBox(T4dDblPoint(0, 0, -3), T4dDblPoint(0.5, 0.5, -2))),
              Tbounds::kInside);
    EXPECT_EQ(f.bbox(), TboundingBox(T4dDblPoint(-1, -1, -10), T4dDblPoint(1, 1, -1)));
}

TEST(TfltBounds, SlotsOfTheSinglePrecisionFamily) {
    TfltBoundingBox box(T4dFltPoint(-2, -2, -2), T4dFltPoint(2, 2, 2));
    TfltBoundingSphere sphere(T4dFltPoint(0, 0, 0), 1);
    TfltFrustum frustum;
    frustum.setOrtho(-1, 1, -1, 1, -1, 1);
    TfltNullBounds null;
    TfltUnBounded all;
    // inner lies in the 2-unit cube that all three regions hold; apart lies outside all of them.
    const TfltBox inner(T4dFltPoint(-0.5f, -0.5f, -0.5f), T4dFltPoint(0.5f, 0.5f, 0.5f));
    const TfltBox apart(T4dFltPoint(5, 5, 5), T4dFltPoint(6, 6, 6));
    const TfltBounds* regions[] = {&box, &sphere, &frustum};
    for (const TfltBounds* r : regions) {
        SCOPED_TRACE(r->type());
        EXPECT_TRUE(r->containsBox(inner));
        EXPECT_TRUE(r->intersectsBox(inner));
        EXPECT_FALSE(r->intersectsBox(apart));
        EXPECT_FALSE(r->containsBox(apart));
        EXPECT_TRUE(r->intersects(all));
        EXPECT_FALSE(r->intersects(null));
        EXPECT_EQ(r->classify(T4dFltPoint(0, 0, 0)), TfltBounds::kInside);
    }
    EXPECT_FALSE(null.containsBox(inner));
    EXPECT_TRUE(all.intersectsBox(apart));
    EXPECT_TRUE(box.contains(frustum)); // the tenth slot
    EXPECT_FALSE(TfltBoundingBox(inner).contains(frustum));
    EXPECT_TRUE(box.contains(static_cast<const TfltBounds&>(sphere)));
    EXPECT_EQ(frustum.classify(inner), TfltBounds::kInside);
    // The ±2 box encloses the frustum's corners' box, so the frustum classifies it as
    // intersecting, not inside.
    EXPECT_EQ(frustum.classify(box.box()), TfltBounds::kIntersecting);
    EXPECT_EQ(frustum.classify(apart), TfltBounds::kOutside);
    EXPECT_EQ(frustum.classify(sphere), TfltBounds::kInside);
    // A sphere of radius 0.5 at x = 1 crosses the face x = 1, so it is intersecting.
    EXPECT_EQ(frustum.classify(TfltBoundingSphere(T4dFltPoint(1, 0, 0), 0.5f)),
              TfltBounds::kIntersecting);
    EXPECT_EQ(frustum.classify(static_cast<const TfltBounds&>(box)), TfltBounds::kIntersecting);
    EXPECT_EQ(sphere.radius2(), 1.0f);
    // Scaling x by 3 through the base reference multiplies the radius by 3, and radius2 follows as
    // 9.
    static_cast<TfltBounds&>(sphere) *= scaling<float>(3, 1, 1);
    EXPECT_EQ(sphere.radius(), 3.0f);
    EXPECT_EQ(sphere.radius2(), 9.0f);
    EXPECT_EQ(box.interval(0).min(), -2.0f);
}

// ---------------------------------------------------------------- shared references

struct Tracked : TsharedObject {
    // Each destruction adds one to the counter it points at, so the checks can count deletions.
    explicit Tracked(int* flag) : fFlag(flag) {}
    ~Tracked() override { ++*fFlag; }
    int* fFlag;
};

TEST(TsharedObject, UnrefDeletesAtZeroAndUnrefNoDeleteNever) {
    int deleted = 0;
    Tracked* a = new Tracked(&deleted);
    // The count starts at 0: two refs and one unref leave 1, and the second unref deletes the
    // object.
    a->ref();
    a->ref();
    a->unref();
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(a->refCount(), 1u);
    a->unref();
    EXPECT_EQ(deleted, 1);

    Tracked* b = new Tracked(&deleted);
    b->ref();
    // unrefNoDelete lowers the count without deleting; at zero it stays zero, and a later unref
    // deletes at once.
    b->unrefNoDelete();
    EXPECT_EQ(b->refCount(), 0u);
    b->unrefNoDelete(); // a zero count stays zero
    EXPECT_EQ(b->refCount(), 0u);
    EXPECT_EQ(deleted, 1);
    b->unref(); // a count already at zero: deleted at once
    EXPECT_EQ(deleted, 2);

    // The static forms accept nullptr; on an object they do the same as the members, so c is
    // deleted once its count drops from 1 back to 0.
    TsharedObject::ref(nullptr);
    TsharedObject::unref(nullptr);
    Tracked* c = new Tracked(&deleted);
    TsharedObject::ref(c);
    TsharedObject::unref(c);
    EXPECT_EQ(deleted, 3);
}

TEST(TsharedReference, HoldsOneReferenceAndSurvivesSelfAssignment) {
    int deleted = 0;
    {
        // A reference built from a raw pointer takes one reference (count 1), and copying it adds
        // one (2).
        TsharedReference a(new Tracked(&deleted));
        EXPECT_TRUE(a);
        EXPECT_EQ(a.resource()->refCount(), 1u);
        TsharedReference b = a;
        EXPECT_EQ(a.resource()->refCount(), 2u);
        const TsharedReference& sameA = a; // self-assignment through an alias
        const TsharedReference& sameB = b;
        // Assigning a reference to itself through an alias must leave the count at 2; releasing
        // before taking the new reference could destroy the shared object.
        b = sameB;
        a = sameA;
        EXPECT_EQ(a.resource()->refCount(), 2u);
        // Clearing b releases its reference, so a's count falls back to 1.
        b.setResource(nullptr);
        EXPECT_FALSE(b);
        EXPECT_EQ(a.resource()->refCount(), 1u);
        // Setting the same object again must not let the count reach zero in between, so nothing
        // is deleted.
        a.setResource(a.resource()); // the same object again
        EXPECT_EQ(deleted, 0);
    }
    // The last reference leaves scope and the object is deleted.
    EXPECT_EQ(deleted, 1);
    EXPECT_FALSE(TsharedReference());
}

// Maps a precision to its family of region types, so one typed test can cover both families.
template <class F> struct RefFamily;
template <> struct RefFamily<double> {
    using Ref = TboundsRef;
    using Box = TboundingBox;
    using Sphere = TboundingSphere;
    using Frustum = Tfrustum;
    using Null = TnullBounds;
    using Un = TunBounded;
    using Bounds = Tbounds;
};
template <> struct RefFamily<float> {
    using Ref = TfltBoundsRef;
    using Box = TfltBoundingBox;
    using Sphere = TfltBoundingSphere;
    using Frustum = TfltFrustum;
    using Null = TfltNullBounds;
    using Un = TfltUnBounded;
    using Bounds = TfltBounds;
};

TYPED_TEST(BoundsRefTyped, BoundsRefSharesUntilWrittenThenTheOtherKeepsTheOldRegion) {
    using R = TypeParam;
    using F = RefFamily<R>;
    // The reference takes ownership of the new box; the copy shares the same holder, with count 2.
    typename F::Ref a(new typename F::Box(P<R>(0, 0, 0), P<R>(1, 1, 1)));
    typename F::Ref b = a;
    EXPECT_EQ(a.resource(), b.resource());
    EXPECT_EQ(a.resource()->refCount(), 2u);
    EXPECT_TRUE(a.isShared());
    const typename F::Ref& cb = b;
    // Const access to a shared reference returns the shared region itself, without copying.
    EXPECT_EQ(&cb.bounds(), &static_cast<const typename F::Ref&>(a).bounds()); // const: no copy
    // Non-const access to a shared reference gives b its own copy first, so a's holder drops to
    // count 1 and scaling b by 2 leaves a unchanged.
    typename F::Bounds& writable = b.bounds();
    EXPECT_NE(a.resource(), b.resource());
    EXPECT_EQ(a.resource()->refCount(), 1u);
    writable.transformUsing(scaling<R>(2, 2, 2));
    EXPECT_TRUE(b.contains(P<R>(2, 2, 2)));
    EXPECT_FALSE(a.contains(P<R>(2, 2, 2)));
    EXPECT_TRUE(a.contains(P<R>(1, 1, 1)));
    // A written unshared reference keeps its holder.
    auto* before = b.resource();
    // Non-const access to an unshared reference keeps the same holder.
    b.bounds();
    EXPECT_EQ(before, b.resource());
    // Transform forms.
    typename F::Ref c = a;
    // c * M returns a new reference and leaves c unchanged.
    typename F::Ref d = c * scaling<R>(3, 3, 3);
    EXPECT_TRUE(d.contains(P<R>(3, 3, 3)));
    EXPECT_FALSE(c.contains(P<R>(3, 3, 3)));
    // c shares a's holder, so c *= copies before writing and a keeps its unit box.
    c *= scaling<R>(5, 5, 5);
    EXPECT_TRUE(c.contains(P<R>(5, 5, 5)));
    EXPECT_FALSE(a.contains(P<R>(5, 5, 5)));
    const typename F::Ref& same = a;
    // Self-assignment must keep the region intact.
    a = same; // self-assignment
    EXPECT_TRUE(a.contains(P<R>(1, 1, 1)));
}

TYPED_TEST(BoundsRefTyped, BoundsRefCopiesARegionByItsType) {
    using R = TypeParam;
    using F = RefFamily<R>;
    typename F::Box box(P<R>(0, 0, 0), P<R>(1, 1, 1));
    typename F::Sphere sphere(P<R>(0, 0, 0), 2);
    typename F::Frustum frustum;
    typename F::Un un;
    typename F::Null null;
    const typename F::Bounds* regions[] = {&box, &sphere, &frustum, &un};
    for (const typename F::Bounds* r : regions) {
        SCOPED_TRACE(r->type());
        // Building a reference from a region copies it by type: the copy has a new address but the
        // same type and answers classify, contains and intersects as the original does.
        typename F::Ref ref(*r);
        EXPECT_TRUE(ref);
        EXPECT_NE(&ref.bounds(), r);
        EXPECT_EQ(ref.bounds().type(), r->type());
        EXPECT_EQ(ref.classify(P<R>(R(0.5), R(0.5), R(0.5))), r->classify(P<R>(0.5, 0.5, 0.5)));
        EXPECT_EQ(ref.contains(box), r->contains(box));
        EXPECT_EQ(ref.intersects(sphere), r->intersects(sphere));
        // A point meets a region exactly when the region contains it.
        for (const auto& point : {P<R>(R(0.5), R(0.5), R(0.5)), P<R>(50, 0, 0)})
            EXPECT_EQ(ref.intersects(point), r->contains(point));
    }
    EXPECT_FALSE(typename F::Ref(box).intersects(P<R>(50, 0, 0)));
    EXPECT_TRUE(typename F::Ref(box).intersects(P<R>(1, 1, 1)));
    // A reference built from null bounds is empty and tests false.
    typename F::Ref fromNull(null);
    EXPECT_FALSE(fromNull);
    typename F::Ref empty;
    // An empty reference's bounds() returns the shared static nullBounds, so every query on it
    // acts as null: outside, meeting nothing.
    EXPECT_EQ(empty.bounds().type(), F::Bounds::kNullBounds);
    EXPECT_EQ(&empty.bounds(), &F::Ref::nullBounds);
    EXPECT_FALSE(empty.contains(P<R>(0, 0, 0)));
    EXPECT_FALSE(empty.intersects(P<R>(0, 0, 0)));
    EXPECT_FALSE(empty.intersects(box));
    EXPECT_EQ(empty.classify(box), F::Bounds::kOutside);
    typename F::Ref boxRef(box);
    EXPECT_EQ(boxRef.classify(empty), F::Bounds::kOutside);
    EXPECT_TRUE(boxRef.intersects(typename F::Ref(sphere)));
    // Transforming an empty reference leaves it empty.
    empty *= scaling<R>(2, 2, 2); // an empty reference stays empty
    EXPECT_FALSE(empty);
    typename F::Ref fromNullPointer(static_cast<typename F::Bounds*>(nullptr));
    EXPECT_FALSE(fromNullPointer);
}

TEST(TboundsRef, HolderDeletesItsRegionWithTheLastReference) {
    int deleted = 0;
    // Counts its own destruction, so the checks can tell when the holder deletes the region.
    struct Counted : TboundingBox {
        explicit Counted(int* f) : fFlag(f) {}
        ~Counted() override { ++*fFlag; }
        int* fFlag;
    };
    {
        TboundsRef a(new Counted(&deleted));
        TboundsRef b = a;
        // Emptying a does not delete, because b still holds the region; it is deleted when b
        // leaves scope.
        a = TboundsRef();
        EXPECT_EQ(deleted, 0);
    }
    EXPECT_EQ(deleted, 1);
}

} // namespace
