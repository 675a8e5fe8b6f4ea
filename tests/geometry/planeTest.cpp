// Planes, lines and line segments in both precisions: construction and normalisation, distances
// and projections, the parametric form, the result codes of the intersections, the transform of a
// plane checked against Eigen's inverse on random matrices, the nearest points of skew lines
// checked by their perpendicularity, and the segment's clamping.
#include <foundation/geometry/T4dDblPointArray.h>
#include <foundation/geometry/Tplane.h>

#include "geometryTesting.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using foundation::detail::T4dMatrixOf;
using foundation::detail::T4dPointOf;
using foundation::detail::T4dVectorOf;
using foundation::detail::TlineOf;
using foundation::detail::TplaneOf;
using namespace geometryTesting;

namespace {

// Fixed seed so every random case repeats from run to run; each test adds its own offset (0 to 3)
// so the tests draw different streams.
constexpr unsigned kSeed = 5402027;

// Tolerance per precision: 1e-10 for double, 2e-4 for any other type; the random tests scale it by
// 100.
template <class R> double eps() {
    return std::is_same_v<R, double> ? 1e-10 : 2e-4;
}

template <class R> T4dMatrixOf<R> randomAffine(std::mt19937& gen) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Eigen::Matrix4d e = Eigen::Matrix4d::Identity();
    Eigen::Quaterniond q(u(gen), u(gen), u(gen), u(gen));
    q.normalize();
    Eigen::Vector3d s(0.5 + std::abs(u(gen)), 0.5 + std::abs(u(gen)), 0.5 + std::abs(u(gen)));
    // Negating one scale half of the time makes the determinant negative, so mirror transforms are
    // covered too; the plane test checks that the side of a point still survives them.
    if (u(gen) < 0)
        s.y() = -s.y();
    e.block<3, 3>(0, 0) = s.asDiagonal() * q.toRotationMatrix();
    e.block<1, 3>(3, 0) = Eigen::RowVector3d(u(gen) * 4, u(gen) * 4, u(gen) * 4);
    return fromEigen<R>(e);
}

// Reference product computed in double: the point as the row (x, y, z, w) times M, divided by the
// resulting w. For the matrices from randomAffine that w equals p.w, because their last column is
// (0, 0, 0, 1).
template <class R> T4dPointOf<R> times(const T4dPointOf<R>& p, const T4dMatrixOf<R>& M) {
    Eigen::RowVector4d r(p.x, p.y, p.z, p.w), o = Eigen::RowVector4d::Zero();
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            o[j] += r[i] * double(M.m[i][j]);
    return T4dPointOf<R>(R(o[0] / o[3]), R(o[1] / o[3]), R(o[2] / o[3]));
}

// Typed suites: each test below runs once for every type listed in Precisions.
template <class R> class PlaneTyped : public ::testing::Test {};
template <class R> class LineTyped : public ::testing::Test {};
TYPED_TEST_SUITE(PlaneTyped, Precisions);
TYPED_TEST_SUITE(LineTyped, Precisions);

// The default plane is z = 0 with normal (0, 0, 1). The directed distance is signed along the
// normal, so (4, 5, -2) gives -2 and distance() gives its magnitude, 2.
TYPED_TEST(PlaneTyped, DefaultIsTheXYPlane) {
    using R = TypeParam;
    TplaneOf<R> p;
    R a, b, c, d;
    p.getPlaneEquation(a, b, c, d);
    EXPECT_TRUE(a == 0 && b == 0 && c == 1 && d == 0);
    EXPECT_EQ(p.tolerance(), R(1e-10));
    EXPECT_EQ(TplaneOf<R>(R(0.5)).tolerance(), R(0.5));
    EXPECT_EQ(p.directedDistance(P<R>(4, 5, -2)), R(-2));
    EXPECT_EQ(p.distance(P<R>(4, 5, -2)), R(2));
}

// setPlane stores a unit normal and d = -n·p: normal (3, 4, 0) through (1, 0, 0) becomes (0.6,
// 0.8, 0) with d = -0.6. The two-argument form resets the tolerance to 1e-10, while setPlaneFast
// keeps the raw normal (a = 3, d = -3).
TYPED_TEST(PlaneTyped, SetPlaneNormalisesAndFastDoesNot) {
    using R = TypeParam;
    TplaneOf<R> p(P<R>(0, 0, 3), V<R>(0, 0, 2), R(0.25));
    EXPECT_EQ(p.normal().z, R(1));
    EXPECT_EQ(p.distance(), R(-3));
    EXPECT_EQ(p.tolerance(), R(0.25));
    p.setPlane(P<R>(1, 0, 0), V<R>(3, 4, 0));
    EXPECT_NEAR(p.a(), 0.6, 1e-6);
    EXPECT_NEAR(p.b(), 0.8, 1e-6);
    EXPECT_NEAR(p.d(), -0.6, 1e-6);
    EXPECT_EQ(p.tolerance(), R(1e-10));
    p.setPlaneFast(P<R>(1, 0, 0), V<R>(3, 4, 0), R(0.1));
    EXPECT_EQ(p.a(), R(3));
    EXPECT_EQ(p.d(), R(-3));
    EXPECT_EQ(p.tolerance(), R(0.1));
    p.setPlane(P<R>(1, 1, 1), V<R>(0, 0, 0)); // a zero normal stays zero
    EXPECT_TRUE(p.a() == 0 && p.b() == 0 && p.c() == 0);
    // Three points at z = 1 taken in that winding give (1,0,0)×(0,1,0) = +z, hence d = -1.
    p.setPlane(P<R>(0, 0, 1), P<R>(1, 0, 1), P<R>(0, 1, 1));
    EXPECT_EQ(p.normal().z, R(1));
    EXPECT_EQ(p.d(), R(-1));
}

// With tolerance 0.5 a point is on the plane only when |z| < 0.5: exactly ±0.5 is off, and x and y
// play no part.
TYPED_TEST(PlaneTyped, IsOnThePlaneIsStrictlyWithinTheTolerance) {
    using R = TypeParam;
    TplaneOf<R> p(P<R>(0, 0, 0), V<R>(0, 0, 1), R(0.5));
    struct Row {
        double z;
        bool on;
    } rows[] = {{0, true}, {0.25, true}, {-0.49, true}, {0.5, false}, {-0.5, false}, {2, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.z);
        EXPECT_EQ(p.isOnThePlane(P<R>(7, -3, r.z)), r.on);
    }
}

// The normal has length 2, so the projection divides by its squared length. For (1, 2, 7): 2·7 - 4
// = 10, 10/4 = 2.5, and 2.5·(0, 0, 2) = (0, 0, 5), so the closest point is z = 2 and the
// reflection is z = 7 - 10 = -3.
TYPED_TEST(PlaneTyped, ClosestPointsAndReflection) {
    using R = TypeParam;
    TplaneOf<R> p;
    p.setPlaneFast(0, 0, 2, -4, R(1e-6)); // z = 2 with a normal of length 2
    EXPECT_EQ(p.closestPointToOrigin(), P<R>(0, 0, 2));
    EXPECT_EQ(p.closestPoint(P<R>(1, 2, 7)), P<R>(1, 2, 2));
    EXPECT_EQ(p.reflect(P<R>(1, 2, 7)), P<R>(1, 2, -3));
    // reverseNormal negates all four coefficients, so the plane and its closest points stay the
    // same.
    p.reverseNormal();
    EXPECT_EQ(p.c(), R(-2));
    EXPECT_EQ(p.d(), R(4));
    EXPECT_EQ(p.closestPoint(P<R>(1, 2, 7)), P<R>(1, 2, 2));
    // With an all-zero normal the tests expect the origin and an unchanged point rather than a
    // division by the zero length.
    TplaneOf<R> z;
    z.setPlaneFast(0, 0, 0, 1, 0);
    EXPECT_EQ(z.closestPointToOrigin(), (T4dPointOf<R>::origin));
    EXPECT_EQ(z.reflect(P<R>(1, 2, 3)), P<R>(1, 2, 3));
}

// 50 random planes: the parametric axes must be unit, orthogonal, in the plane and right-handed
// about the normal, and operator() must agree with pointOnPlane.
TYPED_TEST(PlaneTyped, ParametricEquationSpansThePlane) {
    using R = TypeParam;
    std::mt19937 gen(kSeed);
    std::uniform_real_distribution<double> u(-3, 3);
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(::testing::Message() << "seed " << kSeed << " plane " << i);
        TplaneOf<R> p(P<R>(u(gen), u(gen), u(gen)), V<R>(u(gen), u(gen), u(gen)), R(1e-3));
        T4dPointOf<R> o;
        T4dVectorOf<R> a, b;
        p.getParametricEquation(o, a, b);
        T4dVectorOf<R> n = p.normal();
        EXPECT_NEAR(a.length(), 1, 1e-6);
        EXPECT_NEAR(b.length(), 1, 1e-6);
        EXPECT_NEAR(a.dot(b), 0, 1e-6);
        EXPECT_NEAR(a.dot(n), 0, 1e-6);
        T4dVectorOf<R> c = a.crossProduct(b);
        EXPECT_NEAR(c.dot(n), 1, 1e-5); // u × v along the normal
        EXPECT_TRUE(p.isOnThePlane(o));
        EXPECT_TRUE(p.isOnThePlane(p.pointOnPlane(R(u(gen)), R(u(gen)))));
        EXPECT_EQ(p(R(0.5), R(-1)), p.pointOnPlane(R(0.5), R(-1)));
    }
}

// Result codes: 1 is one crossing point, 0 is parallel and off the plane, 2 is a line lying in the
// plane. t is measured along the line's unit direction, so the slanted direction (1, 0, 1) reaches
// z = 1 at √2, and a crossing behind the origin gives -4.
TYPED_TEST(PlaneTyped, IntersectionWithALineGivesItsCode) {
    using R = TypeParam;
    TplaneOf<R> p(P<R>(0, 0, 1), V<R>(0, 0, 1), R(1e-4));
    struct Row {
        const char* name;
        double ox, oy, oz, dx, dy, dz;
        long code;
        double t;
    } rows[] = {
        {"crossing", 1, 2, 5, 0, 0, -1, 1, 4},
        {"crossing behind", 1, 2, 5, 0, 0, 1, 1, -4},
        {"slanted", 0, 0, 0, 1, 0, 1, 1, std::sqrt(2.0)},
        {"parallel apart", 0, 0, 3, 1, 1, 0, 0, 99},
        {"in the plane", 0, 0, 1, 1, 1, 0, 2, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TlineOf<R> l(P<R>(r.ox, r.oy, r.oz), V<R>(r.dx, r.dy, r.dz));
        // Preset to 99 so the parallel row can check that t is left untouched; the in-plane row
        // expects 0, the line's own origin.
        R t = 99;
        EXPECT_EQ(p.intersection(l, t), r.code);
        EXPECT_NEAR(t, r.t, 1e-5);
        // The point overload must also leave q untouched for code 0; otherwise q must lie on the
        // plane.
        T4dPointOf<R> q = P<R>(7, 7, 7);
        EXPECT_EQ(p.intersection(l, q), r.code);
        if (r.code == 0)
            EXPECT_EQ(q, P<R>(7, 7, 7));
        else
            EXPECT_TRUE(p.isOnThePlane(q));
    }
}

// 100 random planes and matrices. Points go as rows p·M, so the equation goes as the column M⁻¹e:
// then (p·M)·(M⁻¹e) = p·e, which is zero exactly for the plane's points.
TYPED_TEST(PlaneTyped, TransformMapsPointsOnThePlaneToPointsOnTheResult) {
    using R = TypeParam;
    std::mt19937 gen(kSeed + 1);
    std::uniform_real_distribution<double> u(-2, 2);
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 1 << " matrix " << i);
        TplaneOf<R> p(P<R>(u(gen), u(gen), u(gen)), V<R>(u(gen), u(gen), u(gen)), R(1e-10));
        T4dMatrixOf<R> M = randomAffine<R>(gen);
        TplaneOf<R> q = p;
        q.xformPlane(M);
        EXPECT_NEAR(q.normal().length(), 1, 1e-5);
        // Reference: Eigen's inverse applied to the equation as a column.
        Eigen::Matrix4d e;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                e(r, c) = double(M.m[r][c]);
        Eigen::Vector4d eq = e.inverse() * Eigen::Vector4d(p.a(), p.b(), p.c(), p.d());
        // Scaling by the positive length of (a, b, c) keeps the sign, so the reference can be
        // compared coefficient for coefficient; d gets a looser bound than a.
        eq /= eq.head<3>().norm();
        EXPECT_NEAR(q.a(), eq[0], 1e-4);
        EXPECT_NEAR(q.d(), eq[3], 1e-3);
        // Points of the plane, transformed, lie on the result.
        T4dPointOf<R> o;
        T4dVectorOf<R> a, b;
        p.getParametricEquation(o, a, b);
        // Five random points of the plane, carried by M, must lie on the result.
        for (int k = 0; k < 5; ++k) {
            T4dPointOf<R> on = p.pointOnPlane(R(u(gen)), R(u(gen)));
            EXPECT_NEAR(q.directedDistance(times(on, M)), 0, 100 * eps<R>());
        }
        // And the side of a point off the plane is kept (the normal turns with the matrix).
        T4dPointOf<R> above = p.closestPoint(P<R>(0, 0, 0));
        above.x += p.a();
        above.y += p.b();
        above.z += p.c();
        EXPECT_GT(q.directedDistance(times(above, M)), 0);
    }
}

// Fitting a point array returns 0 when the points are coplanar and 1 when they are not, yet still
// fitted (one corner lifted 0.1). It returns -1 for collinear points or only two points, and on -1
// the plane is left unchanged.
TYPED_TEST(PlaneTyped, PlaneOfAPointArray) {
    using R = TypeParam;
    TplaneOf<R> p;
    const T4dPointOf<R> square[] = {P<R>(0, 0, 2), P<R>(1, 0, 2), P<R>(1, 1, 2), P<R>(0, 1, 2)};
    EXPECT_EQ(p.setPlane(square, 4), 0);
    EXPECT_EQ(p.normal().z, R(1));
    EXPECT_EQ(p.d(), R(-2));
    const T4dPointOf<R> bent[] = {P<R>(0, 0, 0), P<R>(1, 0, 0), P<R>(1, 1, 0.1), P<R>(0, 1, 0)};
    EXPECT_EQ(p.setPlane(bent, 4), 1);
    EXPECT_GT(p.normal().z, R(0.99));
    TplaneOf<R> before = p;
    const T4dPointOf<R> line[] = {P<R>(0, 0, 0), P<R>(1, 1, 1), P<R>(2, 2, 2)};
    EXPECT_EQ(p.setPlane(line, 3), -1);
    EXPECT_EQ(p.setPlane(square, 2), -1);
    EXPECT_EQ(p, before);
}

// operator== compares every coefficient and the tolerance exactly. equivalent is strict: a
// difference of 0.25 in d passes at 0.5 and fails at 0.25.
TYPED_TEST(PlaneTyped, EqualityIsExactAndEquivalenceStrict) {
    using R = TypeParam;
    TplaneOf<R> a, b;
    b.setPlaneFast(0, 0, 1, R(0.25), R(1e-10));
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.equivalent(b, R(0.5)));
    EXPECT_FALSE(a.equivalent(b, R(0.25)));
    b.setPlaneFast(0, 0, 1, 0, R(1e-10));
    EXPECT_EQ(a, b);
    b.setTolerance(R(0.5));
    EXPECT_NE(a, b);
}

// The constructor normalises (0, 3, 4) to (0, 0.6, 0.8), so the point at 5 has z = 3 + 5·0.8 = 7.
// setLine from two points takes the first as the origin and the normalised difference as the
// direction.
TYPED_TEST(LineTyped, ConstructionNormalisesTheDirection) {
    using R = TypeParam;
    TlineOf<R> d;
    EXPECT_EQ(d.origin(), (T4dPointOf<R>::origin));
    EXPECT_EQ(d.direction().x, R(1));
    TlineOf<R> l(P<R>(1, 2, 3), V<R>(0, 3, 4));
    EXPECT_NEAR(l.direction().y, 0.6, 1e-6);
    EXPECT_NEAR(l.direction().z, 0.8, 1e-6);
    EXPECT_EQ(l(5), l.pointOnLine(5));
    EXPECT_NEAR(l.pointOnLine(5).z, 7, 1e-5);
    l.setLine(P<R>(1, 1, 1), P<R>(1, 1, 4));
    EXPECT_EQ(l.direction().z, R(1));
    EXPECT_EQ(l.origin(), P<R>(1, 1, 1));
    TlineOf<R> z(P<R>(0, 0, 0), V<R>(0, 0, 0)); // a zero direction stays zero
    EXPECT_EQ(z.direction().x, R(0));
    EXPECT_EQ(z.closestPoint(P<R>(5, 5, 5)), (T4dPointOf<R>::origin));
}

// parameterOf projects onto the unit direction, so y and z don't count: (-7, 2, 2) gives -7.
// isOnTheLine already rejects an offset of 0.001.
TYPED_TEST(LineTyped, DistanceAndClosestPointToAPoint) {
    using R = TypeParam;
    TlineOf<R> l(P<R>(0, 0, 0), V<R>(1, 0, 0));
    EXPECT_EQ(l.closestPoint(P<R>(3, 4, 0)), P<R>(3, 0, 0));
    EXPECT_EQ(l.distance(P<R>(3, 4, 0)), R(4));
    EXPECT_TRUE(l.isOnTheLine(P<R>(-7, 0, 0)));
    EXPECT_FALSE(l.isOnTheLine(P<R>(-7, 0.001, 0)));
    EXPECT_EQ(l.parameterOf(P<R>(-7, 2, 2)), R(-7));
}

// 100 random line pairs: the segment joining the nearest points must be perpendicular to both
// directions and as long as distance(), which must also match the closed form.
TYPED_TEST(LineTyped, NearestPointsOfSkewLinesArePerpendicularToBoth) {
    using R = TypeParam;
    std::mt19937 gen(kSeed + 2);
    std::uniform_real_distribution<double> u(-3, 3);
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 2 << " pair " << i);
        TlineOf<R> a(P<R>(u(gen), u(gen), u(gen)), V<R>(u(gen), u(gen), u(gen)));
        TlineOf<R> b(P<R>(u(gen), u(gen), u(gen)), V<R>(u(gen), u(gen), u(gen)));
        T4dPointOf<R> pa = a.closestPoint(b), pb = b.closestPoint(a);
        T4dVectorOf<R> w = pa - pb;
        double tol = std::is_same_v<R, double> ? 1e-9 : 1e-3;
        EXPECT_NEAR(w.dot(a.direction()), 0, tol);
        EXPECT_NEAR(w.dot(b.direction()), 0, tol);
        EXPECT_NEAR(a.distance(b), w.length(), tol);
        // The closed form |(o1 - o2)·(d1 × d2)| / |d1 × d2|.
        T4dVectorOf<R> n = a.direction().crossProduct(b.direction());
        EXPECT_NEAR(a.distance(b), std::abs((a.origin() - b.origin()).dot(n)) / n.length(), tol);
    }
}

// Against the x axis: the crossing row meets it at x = 2, and the skew row, raised by z = 1, gives
// 0 and leaves the preset (9, 9, 9) alone. The same line with the opposite direction gives code 2,
// so isParallel ignores the direction's sign.
TYPED_TEST(LineTyped, IntersectionOfTwoLinesGivesItsCode) {
    using R = TypeParam;
    TlineOf<R> x(P<R>(0, 0, 0), V<R>(1, 0, 0));
    struct Row {
        const char* name;
        double ox, oy, oz, dx, dy, dz;
        long code;
        double px;
        bool parallel;
    } rows[] = {
        {"crossing", 2, -1, 0, 0, 1, 0, 1, 2, false},
        {"skew", 2, -1, 1, 0, 1, 0, 0, 0, false},
        {"parallel apart", 0, 1, 0, -1, 0, 0, 0, 0, true},
        {"same line", 5, 0, 0, -2, 0, 0, 2, 0, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TlineOf<R> l(P<R>(r.ox, r.oy, r.oz), V<R>(r.dx, r.dy, r.dz));
        T4dPointOf<R> p = P<R>(9, 9, 9);
        EXPECT_EQ(x.intersection(l, p), r.code);
        if (r.code == 0)
            EXPECT_EQ(p, P<R>(9, 9, 9));
        else
            EXPECT_NEAR(p.x, r.px, 1e-6);
        EXPECT_EQ(x.isParallel(l), r.parallel);
    }
    // A parallel line through (0, 3, 4) lies √(9 + 16) = 5 away.
    EXPECT_NEAR(x.distance(TlineOf<R>(P<R>(0, 3, 4), V<R>(1, 0, 0))), 5, 1e-6);
    // A line is parallel to a plane when its direction is perpendicular to the normal: +x against
    // +z yes, against (1, 0, 1) no.
    EXPECT_TRUE(x.isParallel(TplaneOf<R>(P<R>(0, 0, 1), V<R>(0, 0, 1), R(1e-6))));
    EXPECT_FALSE(x.isParallel(TplaneOf<R>(P<R>(0, 0, 1), V<R>(1, 0, 1), R(1e-6))));
}

// For 50 random lines the product keeps a unit direction and carries the line's points. Every
// product form must give exactly the same line as l * M.
TYPED_TEST(LineTyped, ProductsWithAMatrixCarryItsPoints) {
    using R = TypeParam;
    std::mt19937 gen(kSeed + 3);
    std::uniform_real_distribution<double> u(-2, 2);
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 3 << " matrix " << i);
        TlineOf<R> l(P<R>(u(gen), u(gen), u(gen)), V<R>(u(gen), u(gen), u(gen)));
        T4dMatrixOf<R> M = randomAffine<R>(gen);
        TlineOf<R> m = l * M;
        EXPECT_NEAR(m.direction().length(), 1, 1e-5);
        T4dPointOf<R> on = times(l.pointOnLine(R(u(gen))), M);
        EXPECT_LT(m.distance(on), 100 * eps<R>());
        TlineOf<R> n = l;
        n *= M;
        EXPECT_EQ(n, m);
        TlineOf<R> k = l;
        k.postmultBy(M);
        EXPECT_EQ(k, m);
        // The column form with the transposed matrix is the same product, term for term.
        TlineOf<R> c = l;
        c.premultBy(M.transpose());
        EXPECT_EQ(c, m);
        TlineOf<R> e;
        e.setToProduct(M.transpose(), l);
        EXPECT_EQ(e, m);
    }
}

// Origins 0.01 apart: the lines are unequal, equivalent at 0.02 and not at 0.005.
TYPED_TEST(LineTyped, EqualityAndEquivalence) {
    using R = TypeParam;
    TlineOf<R> a(P<R>(1, 2, 3), V<R>(0, 0, 1));
    TlineOf<R> b = a;
    EXPECT_EQ(a, b);
    b.setLine(P<R>(1, 2, 3.01), V<R>(0, 0, 1));
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.equivalent(b, R(0.02)));
    EXPECT_FALSE(a.equivalent(b, R(0.005)));
}

// Six points of a unit hexagon in y = 5 are coplanar (code 0); the plane must have |b| = 1 and
// pass through the hexagon's centre.
TEST(Tplane, PlaneOfAPointArrayObject) {
    T4dDblPointArray pts;
    for (int i = 0; i < 6; ++i) {
        double a = i * std::numbers::pi / 3;
        pts.addLast(T4dDblPoint(std::cos(a), 5, std::sin(a))); // a hexagon in y = 5
    }
    Tplane p;
    EXPECT_EQ(p.setPlane(pts), 0);
    EXPECT_NEAR(std::abs(p.b()), 1, 1e-12);
    EXPECT_NEAR(p.distance(T4dDblPoint(0, 5, 0)), 0, 1e-12);
    // Newell's normal follows the winding: here from z towards x, that is -y.
    EXPECT_LT(p.b(), 0);
}

// Segment from (1, 0, 0) along (0, 3, 4), of length 5; the parameter t is in length units and
// clamped to [0, 5]. (4, 1.5, 2) projects to t = 2.5 at (1, 1.5, 2), 3 away in x; points past
// either end measure to that end, 5 away.
TEST(TlineSegment, LengthEndsAndClamping) {
    TlineSegment s(T4dDblPoint(1, 0, 0), T4dDblVector(0, 3, 4));
    EXPECT_EQ(s.length(), 5);
    EXPECT_EQ(s.start(), T4dDblPoint(1, 0, 0));
    EXPECT_NEAR(s.end().y, 3, 1e-12);
    EXPECT_NEAR(s.end().z, 4, 1e-12);
    EXPECT_NEAR(s.vector().z, 4, 1e-12);
    EXPECT_NEAR(s.translation().y, 3, 1e-12);
    struct Row {
        double x, y, z, t, px, py, pz, dist;
    } rows[] = {
        {1, 3, 4, 5, 1, 3, 4, 0},       // the end
        {1, -3, -4, 0, 1, 0, 0, 5},     // before the start: clamped to it
        {1, 6, 8, 5, 1, 3, 4, 5},       // beyond the end
        {4, 1.5, 2, 2.5, 1, 1.5, 2, 3}, // beside the middle
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.x << "," << r.y << "," << r.z);
        double t, d;
        T4dDblPoint q = s.closestPoint(T4dDblPoint(r.x, r.y, r.z), t, d);
        EXPECT_NEAR(t, r.t, 1e-12);
        EXPECT_NEAR(d, r.dist, 1e-12);
        EXPECT_NEAR(q.x, r.px, 1e-12);
        EXPECT_NEAR(q.y, r.py, 1e-12);
        EXPECT_NEAR(q.z, r.pz, 1e-12);
        // The overload without out-parameters must give the same point exactly.
        EXPECT_TRUE(q == s.closestPoint(T4dDblPoint(r.x, r.y, r.z)));
    }
    // Nearest to a line: the whole line's nearest point, clamped.
    Tline crossing(T4dDblPoint(0, 4, 0), T4dDblVector(1, 0, 0)); // passes over y = 4, z = 0
    T4dDblPoint q = s.closestPoint(crossing);
    // Only the clamping is checked here: the parameter of the result stays within [0, 5].
    EXPECT_GE(s.parameterOf(q), 0);
    EXPECT_LE(s.parameterOf(q), 5 + 1e-12);
    // For this line the whole line's nearest point is far beyond the end, so it is clamped to the
    // end, where z = 4.
    Tline far(T4dDblPoint(0, 30, 40), T4dDblVector(1, 0, 0));
    EXPECT_NEAR(s.closestPoint(far).z, 4, 1e-12);
    // A zero vector gives length 0 and an end equal to the start; the default segment has length 1
    // and ends at (1, 0, 0).
    TlineSegment z(T4dDblPoint(1, 2, 3), T4dDblVector(0, 0, 0));
    EXPECT_EQ(z.length(), 0);
    EXPECT_EQ(z.end(), T4dDblPoint(1, 2, 3));
    TlineSegment d;
    EXPECT_EQ(d.length(), 1);
    EXPECT_EQ(d.end(), T4dDblPoint(1, 0, 0));
}

// Only two entries of the default matrix are changed. The start (1, 0, 0) moves to x = 6, and the
// vector (0, 0, 2) scales to (0, 0, 6), so the length becomes 6.
TEST(TlineSegment, ProductsCarryTheLength) {
    TlineSegment s(T4dDblPoint(1, 0, 0), T4dDblVector(0, 0, 2));
    T4dDblMatrix M;
    M.m[2][2] = 3; // scale z by 3
    M.m[3][0] = 5; // then move x by 5
    TlineSegment t = s * M;
    EXPECT_EQ(t.length(), 6);
    EXPECT_EQ(t.start(), T4dDblPoint(6, 0, 0));
    EXPECT_EQ(t.end(), T4dDblPoint(6, 0, 6));
    TlineSegment u = s;
    u *= M;
    EXPECT_EQ(u, t);
    TlineSegment c = s;
    c.premultBy(M.transpose()); // the column form of the same product
    EXPECT_EQ(c, t);
}

// Twenty lines alternating x and y, so even indices hold x and index 3 holds y. find returns 0 and
// the first match, index 1. remove(x) takes out one of the ten x lines, the first, so the length
// drops to 19 and a[0] becomes y.
TEST(TlineArray, HoldsLinesByValue) {
    TlineArray a;
    Tline x(T4dDblPoint(0, 0, 0), T4dDblVector(1, 0, 0));
    Tline y(T4dDblPoint(0, 0, 0), T4dDblVector(0, 1, 0));
    for (int i = 0; i < 20; ++i)
        a.addLast(i % 2 ? y : x);
    EXPECT_EQ(a.length(), 20u);
    EXPECT_EQ(a[3], y);
    TlineArray b = a;
    b[0] = y;
    EXPECT_EQ(a[0], x); // a copy owns its own lines
    unsigned at = 99;
    EXPECT_EQ(a.find(y, at), 0);
    EXPECT_EQ(at, 1u);
    EXPECT_EQ(a.remove(x), 0);
    EXPECT_EQ(a.length(), 19u);
    EXPECT_EQ(a[0], y);
}

} // namespace
