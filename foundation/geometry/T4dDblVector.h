// Points, vectors and weighted tuples in three dimensions. Positions and directions are distinct
// types so that the affine rules hold at compile time: a point moves by a vector, two points
// subtract to a vector, and anything that leaves the affine space (a sum of points, a scaled
// point) becomes a tuple whose fourth component carries the accumulated weight. Each kind is one
// class template over the scalar type; the double and single-precision names are its two
// instantiations, and where the twins differ a `requires` clause or `if constexpr` says so in
// place. All are plain, bitwise-copyable values whose products with a matrix are inline, so that
// transforming arrays of points costs no calls. This header also brings in the matrix header:
// including either gives the whole point, vector and matrix interface.
#pragma once

#include <foundation/core/api.h>
#include <foundation/geometry/fwd.h>
#include <foundation/units/Tlinear.h>

#include <cmath>
#include <type_traits>

/// The three coordinate axes, numbered as the component indices.
enum Taxis { kXaxis = 0, kYaxis = 1, kZaxis = 2 };

namespace foundation::detail {

/// The thresholds of the geometry of scalar type R: a squared length at or below kZeroLength2 is
/// zero, a squared length within kUnit of 1 is already unit, a divisor at or below
/// kSmallestDivisor in magnitude is refused, an angle at or below kSmallestAngle radians does not
/// rotate.
template <class R> struct TgeomTolerance;

template <> struct TgeomTolerance<double> {
    /// Squared lengths at or below this are zero.
    static constexpr double kZeroLength2 = 1e-20;
    /// Squared lengths within this of 1 are already unit.
    static constexpr double kUnit = 2e-10;
    /// Divisors at or below this in magnitude are refused.
    static constexpr double kSmallestDivisor = 1e-10;
    /// Angles at or below this in magnitude (radians) do not rotate.
    static constexpr double kSmallestAngle = 1e-10;
};

template <> struct TgeomTolerance<float> {
    /// Squared lengths at or below this are zero.
    static constexpr float kZeroLength2 = 1e-10f;
    /// Squared lengths within this of 1 are already unit.
    static constexpr float kUnit = 2e-10f;
    /// Divisors at or below this in magnitude are refused.
    static constexpr float kSmallestDivisor = 1e-5f;
    /// Angles at or below this in magnitude (radians) do not rotate.
    static constexpr double kSmallestAngle = 1e-10;
};

/// Whether R is the double-precision scalar (the twins differ on a few members).
template <class R> inline constexpr bool kIsDouble = std::is_same_v<R, double>;
/// Whether R is the single-precision scalar.
template <class R> inline constexpr bool kIsFloat = std::is_same_v<R, float>;

/// Makes a non-dependent type dependent on R, so that a member of a class template may name a
/// type that is only declared here and is complete where the member is used.
template <class T, class R> struct TdependentType { using type = T; };

/// out = a·M over all four components (a read as a row), for the kinds that carry a fourth
/// component (the homogeneous point, the tuple). Every component is computed before any is
/// stored, so `out` may be `a` and M is read once.
template <class T, class R>
void setRowProduct(T& out, const T& a, const T4dMatrixOf<R>& M) noexcept {
    const R ax = a.x, ay = a.y, az = a.z, aw = a.w;
    const R rx = ax * M.m[0][0] + ay * M.m[1][0] + az * M.m[2][0] + aw * M.m[3][0];
    const R ry = ax * M.m[0][1] + ay * M.m[1][1] + az * M.m[2][1] + aw * M.m[3][1];
    const R rz = ax * M.m[0][2] + ay * M.m[1][2] + az * M.m[2][2] + aw * M.m[3][2];
    const R rw = ax * M.m[0][3] + ay * M.m[1][3] + az * M.m[2][3] + aw * M.m[3][3];
    out.x = rx;
    out.y = ry;
    out.z = rz;
    out.w = rw;
}
/// out = M·a over all four components (a read as a column), likewise safe when `out` is `a`.
template <class T, class R>
void setColumnProduct(T& out, const T4dMatrixOf<R>& M, const T& a) noexcept {
    const R ax = a.x, ay = a.y, az = a.z, aw = a.w;
    const R rx = M.m[0][0] * ax + M.m[0][1] * ay + M.m[0][2] * az + M.m[0][3] * aw;
    const R ry = M.m[1][0] * ax + M.m[1][1] * ay + M.m[1][2] * az + M.m[1][3] * aw;
    const R rz = M.m[2][0] * ax + M.m[2][1] * ay + M.m[2][2] * az + M.m[2][3] * aw;
    const R rw = M.m[3][0] * ax + M.m[3][1] * ay + M.m[3][2] * az + M.m[3][3] * aw;
    out.x = rx;
    out.y = ry;
    out.z = rz;
    out.w = rw;
}

/// A direction in space: x, y, z with an implied fourth component 0. Translation does not move
/// it and every operation uses x, y, z only.
template <class R> class FOUNDATION_API T4dVectorOf {
    using Tol = TgeomTolerance<R>;

public:
    /// The components.
    R x, y, z;

    /// The zero vector.
    constexpr T4dVectorOf() noexcept : x(0), y(0), z(0) {}
    /// The vector (ax, ay, az).
    constexpr T4dVectorOf(R ax, R ay, R az) noexcept : x(ax), y(ay), z(az) {}
    /// The components of a point as they stand (no division by w).
    constexpr explicit T4dVectorOf(const T3dPointOf<R>& p) noexcept : x(p.x), y(p.y), z(p.z) {}
    /// The components of a point as they stand (no division by w).
    constexpr explicit T4dVectorOf(const T4dPointOf<R>& p) noexcept : x(p.x), y(p.y), z(p.z) {}
    /// The x, y, z of a tuple as they stand (its weight is not used).
    constexpr explicit T4dVectorOf(const TtupleOf<R>& t) noexcept : x(t.x), y(t.y), z(t.z) {}
    /// The twin of the other precision, component by component.
    template <class S>
    requires(!std::is_same_v<S, R>) constexpr explicit T4dVectorOf(const T4dVectorOf<S>& v) noexcept
        : x(static_cast<R>(v.x)), y(static_cast<R>(v.y)), z(static_cast<R>(v.z)) {}

    /// Component `i` (0 = x, 1 = y, 2 = z); no range check beyond that (any other index gives z).
    R& operator()(short i) noexcept { return i == 0 ? x : i == 1 ? y : z; }
    R operator()(short i) const noexcept { return i == 0 ? x : i == 1 ? y : z; }
    R& operator[](unsigned i) noexcept { return i == 0 ? x : i == 1 ? y : z; }
    R operator[](unsigned i) const noexcept { return i == 0 ? x : i == 1 ? y : z; }

    /// The squared length.
    constexpr R norm() const noexcept { return x * x + y * y + z * z; }
    /// The length, as a double for both precisions.
    double length() const noexcept {
        return std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    }
    /// A square-root-free estimate of the length: max + 0.34375 mid + 0.25 min of the absolute
    /// components.
    double approxLength() const noexcept requires kIsDouble<R> {
        double a = std::fabs(x), b = std::fabs(y), c = std::fabs(z), t;
        if (a < b) {
            t = a;
            a = b;
            b = t;
        }
        if (a < c) {
            t = a;
            a = c;
            c = t;
        }
        if (b < c) {
            t = b;
            b = c;
            c = t;
        }
        return a + 0.34375 * b + 0.25 * c;
    }

    /// The scalar product, as a double for both precisions.
    constexpr double dot(const T4dVectorOf& b) const noexcept {
        // In double for both precisions, so that the wider result also carries wider digits.
        return double(x) * b.x + double(y) * b.y + double(z) * b.z;
    }
    /// The scalar product.
    constexpr double operator*(const T4dVectorOf& b) const noexcept { return dot(b); }
    /// The right-handed cross product this x b.
    constexpr T4dVectorOf crossProduct(const T4dVectorOf& b) const noexcept {
        return {y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x};
    }
    /// The cross product this x b.
    constexpr T4dVectorOf operator^(const T4dVectorOf& b) const noexcept { return crossProduct(b); }
    /// Makes this vector a x b; either operand may be this vector.
    T4dVectorOf& setToCrossProduct(const T4dVectorOf& a, const T4dVectorOf& b) noexcept {
        *this = a.crossProduct(b);
        return *this;
    }

    /// Scales the vector to unit length in place. A vector of (almost) zero length, or one that
    /// is already unit within the tolerance, is left exactly as it is; nothing is reported.
    T4dVectorOf& normalizeIt() noexcept {
        const R n = norm();
        if (n <= Tol::kZeroLength2 || std::fabs(n - R(1)) <= Tol::kUnit)
            return *this;
        const R s = R(1) / std::sqrt(n);
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    /// A unit copy, with the degenerate cases of normalizeIt.
    T4dVectorOf normal() const noexcept { return T4dVectorOf(*this).normalizeIt(); }
    /// Rescales to length `len`; false (vector unchanged) when the vector has no direction. A
    /// vector already of that length within the tolerance is left as it is.
    bool changeLengthTo(double len) noexcept requires kIsDouble<R> {
        const double n = norm();
        if (n <= Tol::kZeroLength2)
            return false;
        if (std::fabs(n - len * len) <= Tol::kUnit * len)
            return true;
        const double s = len / std::sqrt(n);
        x *= s;
        y *= s;
        z *= s;
        return true;
    }
    /// Whether the squared length is at most tol².
    constexpr bool zeroLength(R tol) const noexcept { return norm() <= tol * tol; }
    /// Whether the squared length is within 2 tol of 1.
    bool unitLength(R tol) const noexcept { return std::fabs(norm() - R(1)) <= 2 * tol; }
    /// Whether some component exceeds `tol` in magnitude (a component at exactly ±tol is zero).
    bool nonZero(double tol) const noexcept requires kIsDouble<R> {
        return std::fabs(x) > tol || std::fabs(y) > tol || std::fabs(z) > tol;
    }
    /// Whether the squared distance to `b` is strictly below tol².
    constexpr bool equivalent(const T4dVectorOf& b, R tol) const noexcept {
        return (*this - b).norm() < tol * tol;
    }
    /// Whether the two directions are parallel or opposite: | |n·m| - 1 | <= tol for the
    /// normalised vectors.
    bool parallel(const T4dVectorOf& b, double tol) const noexcept {
        return std::fabs(std::fabs(normal().dot(b.normal())) - 1.0) <= tol;
    }
    /// The projection of this vector on the direction of `b`.
    T4dVectorOf componentAlong(const T4dVectorOf& b) const noexcept {
        const T4dVectorOf n = b.normal();
        return n * static_cast<R>(dot(n));
    }
    /// The axis of the largest absolute component; ties go to the later axis.
    Taxis dominantAxis() const noexcept {
        const R ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
        Taxis axis = ay >= ax ? kYaxis : kXaxis;
        const R largest = ay >= ax ? ay : ax;
        return az >= largest ? kZaxis : axis;
    }
    /// The signed component on the dominant axis.
    R maxComponent() const noexcept { return (*this)(static_cast<short>(dominantAxis())); }

    /// The angle between the two directions: exactly 0 or 180 degrees when the cosine of the
    /// normalised vectors reaches 1 or -1, otherwise the angle of that cosine in radians, taken
    /// with the sine from the cross product, so that a direction against itself (or its opposite)
    /// gives exactly 0 (or 180) degrees even when rounding leaves the cosine just inside (-1, 1).
    Tangle angleBetween(const T4dVectorOf& b) const requires kIsDouble<R> {
        const T4dVectorOf n = normal(), m = b.normal();
        const double c = n.dot(m);
        Tangle a;
        if (c >= 1.0) {
            a.setDegrees(0.0);
        } else if (c <= -1.0) {
            a.setDegrees(180.0);
        } else {
            // acos keeps only half the digits near 0 and 180 degrees; atan2 of sine and cosine
            // keeps them all. A zero vector (sine and cosine both 0) keeps acos's 90 degrees.
            const double sine = n.crossProduct(m).length();
            a.setRadians(sine == 0.0 && c == 0.0 ? std::acos(c) : std::atan2(sine, c));
        }
        return a;
    }
    /// Synonym of angleBetween.
    Tangle angle(const T4dVectorOf& b) const requires kIsDouble<R> { return angleBetween(b); }
    /// A copy rotated right-handedly by `radians` about `axis`, computed as the sandwich with the
    /// axis quaternion (cos a/2, sin a/2). An angle at or below 1e-10 in magnitude does nothing.
    T4dVectorOf rotateBy(Taxis axis, double radians) const noexcept requires kIsDouble<R> {
        if (std::fabs(radians) <= Tol::kSmallestAngle)
            return *this;
        const double w = std::cos(0.5 * radians);
        const double s = std::sin(0.5 * radians);
        const T4dVectorOf u(axis == kXaxis ? s : 0.0, axis == kYaxis ? s : 0.0,
                            axis == kZaxis ? s : 0.0);
        // q v q* expanded for a unit quaternion (u, w): v + 2w (u x v) + 2 u x (u x v).
        const T4dVectorOf t = u.crossProduct(*this);
        const T4dVectorOf tt = u.crossProduct(t);
        return {x + 2.0 * (w * t.x + tt.x), y + 2.0 * (w * t.y + tt.y), z + 2.0 * (w * t.z + tt.z)};
    }
    /// A copy rotated by the quaternion `q`.
    T4dVectorOf rotateBy(const Tquaternion& q) const requires kIsDouble<R> {
        return rotateVector(*this, q);
    }
    /// A copy rotated by the Euler rotation `r`.
    T4dVectorOf rotateBy(const TrotateXYZ& r) const requires kIsDouble<R> {
        return rotateVector(*this, r);
    }
    /// The rotation that turns this direction into `b`.
    typename TdependentType<Tquaternion, R>::type
    rotateTo(const T4dVectorOf& b) const requires kIsDouble<R> {
        return rotationBetween(*this, b);
    }

    /// Component-wise sum.
    constexpr T4dVectorOf operator+(const T4dVectorOf& b) const noexcept {
        return {x + b.x, y + b.y, z + b.z};
    }
    /// Component-wise difference.
    constexpr T4dVectorOf operator-(const T4dVectorOf& b) const noexcept {
        return {x - b.x, y - b.y, z - b.z};
    }
    /// The opposite vector.
    constexpr T4dVectorOf operator-() const noexcept { return {-x, -y, -z}; }
    /// Adds `b` in place.
    constexpr T4dVectorOf& operator+=(const T4dVectorOf& b) noexcept {
        x += b.x;
        y += b.y;
        z += b.z;
        return *this;
    }
    /// Subtracts `b` in place.
    constexpr T4dVectorOf& operator-=(const T4dVectorOf& b) noexcept {
        x -= b.x;
        y -= b.y;
        z -= b.z;
        return *this;
    }
    /// The tuple sum: x, y, z added, the tuple's weight kept (a vector weighs 0).
    constexpr TtupleOf<R> operator+(const TtupleOf<R>& t) const noexcept {
        return {x + t.x, y + t.y, z + t.z, t.w};
    }
    /// The tuple difference: x, y, z subtracted, the weight negated.
    constexpr TtupleOf<R> operator-(const TtupleOf<R>& t) const noexcept {
        return {x - t.x, y - t.y, z - t.z, -t.w};
    }
    /// The vector scaled by `s`.
    constexpr T4dVectorOf operator*(R s) const noexcept { return {x * s, y * s, z * s}; }
    /// Scales in place by `s`.
    constexpr T4dVectorOf& operator*=(R s) noexcept {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    /// The vector scaled by `s`.
    friend constexpr T4dVectorOf operator*(R s, const T4dVectorOf& v) noexcept { return v * s; }
    /// Division by `s`; a divisor at or below the smallest divisor in magnitude leaves the vector
    /// unchanged. Double precision multiplies by the reciprocal, single precision divides.
    T4dVectorOf& operator/=(R s) noexcept {
        if (std::fabs(s) <= Tol::kSmallestDivisor)
            return *this;
        if constexpr (kIsDouble<R>) {
            const R r = R(1) / s;
            x *= r;
            y *= r;
            z *= r;
        } else {
            x /= s;
            y /= s;
            z /= s;
        }
        return *this;
    }
    /// A copy divided by `s`, with the refusal of /=.
    T4dVectorOf operator/(R s) const noexcept { return T4dVectorOf(*this) /= s; }
    /// Negates the vector in place.
    constexpr T4dVectorOf& invertIt() noexcept {
        x = -x;
        y = -y;
        z = -z;
        return *this;
    }
    /// The tuple of this vector (weight 0).
    constexpr TtupleOf<R> toTuple() const noexcept { return {x, y, z, R(0)}; }

    /// Exact comparison of x, y, z.
    friend constexpr bool operator==(const T4dVectorOf& a, const T4dVectorOf& b) noexcept {
        return a.x == b.x && a.y == b.y && a.z == b.z;
    }

    /// The translation matrix by this vector.
    operator T4dMatrixOf<R>() const noexcept {
        T4dMatrixOf<R> t;
        t.m[3][0] = x;
        t.m[3][1] = y;
        t.m[3][2] = z;
        return t;
    }
    /// Takes the translation row of `M`.
    T4dVectorOf& operator=(const T4dMatrixOf<R>& M) noexcept {
        x = M.m[3][0];
        y = M.m[3][1];
        z = M.m[3][2];
        return *this;
    }

    /// Makes this vector a·M (upper-left 3x3 block only); `a` may be this vector.
    T4dVectorOf& setToProduct(const T4dVectorOf& a, const T4dMatrixOf<R>& M) noexcept {
        const R ax = a.x, ay = a.y, az = a.z;
        const R rx = ax * M.m[0][0] + ay * M.m[1][0] + az * M.m[2][0];
        const R ry = ax * M.m[0][1] + ay * M.m[1][1] + az * M.m[2][1];
        const R rz = ax * M.m[0][2] + ay * M.m[1][2] + az * M.m[2][2];
        x = rx;
        y = ry;
        z = rz;
        return *this;
    }
    /// Makes this vector M·a (column vector, upper-left 3x3 block only); `a` may be this vector.
    T4dVectorOf& setToProduct(const T4dMatrixOf<R>& M, const T4dVectorOf& a) noexcept {
        const R ax = a.x, ay = a.y, az = a.z;
        const R rx = M.m[0][0] * ax + M.m[0][1] * ay + M.m[0][2] * az;
        const R ry = M.m[1][0] * ax + M.m[1][1] * ay + M.m[1][2] * az;
        const R rz = M.m[2][0] * ax + M.m[2][1] * ay + M.m[2][2] * az;
        x = rx;
        y = ry;
        z = rz;
        return *this;
    }
    /// this = this·M.
    T4dVectorOf& postmultBy(const T4dMatrixOf<R>& M) noexcept { return setToProduct(*this, M); }
    /// this = M·this.
    T4dVectorOf& premultBy(const T4dMatrixOf<R>& M) noexcept { return setToProduct(M, *this); }
    /// this = this·M (3x3 block).
    T4dVectorOf& operator*=(const T4dMatrixOf<R>& M) noexcept { return setToProduct(*this, M); }
    /// this·M.
    T4dVectorOf operator*(const T4dMatrixOf<R>& M) const noexcept {
        T4dVectorOf r;
        r.setToProduct(*this, M);
        return r;
    }
};

/// A position in space with three components; in products it is taken as (x, y, z, 1).
template <class R> class FOUNDATION_API T3dPointOf {
public:
    /// The coordinates.
    R x, y, z;

    /// The origin.
    constexpr T3dPointOf() noexcept : x(0), y(0), z(0) {}
    /// The point (ax, ay, az).
    constexpr T3dPointOf(R ax, R ay, R az) noexcept : x(ax), y(ay), z(az) {}
    /// The cartesian form of a homogeneous point: x, y, z divided by w unless w is exactly 1
    /// (or 0, a point at infinity, whose components are taken as they stand). Implicit for the
    /// single-precision point, explicit for the double one.
    constexpr explicit(kIsDouble<R>) T3dPointOf(const T4dPointOf<R>& p) noexcept
        : x(p.x), y(p.y), z(p.z) {
        if (p.w != R(1) && p.w != R(0)) {
            x /= p.w;
            y /= p.w;
            z /= p.w;
        }
    }
    /// The single-precision point of a double one.
    template <class S>
    requires(kIsFloat<R>&& kIsDouble<S>) constexpr T3dPointOf(const T3dPointOf<S>& p) noexcept
        : x(static_cast<R>(p.x)), y(static_cast<R>(p.y)), z(static_cast<R>(p.z)) {}
    /// The single-precision point of a double homogeneous one, made cartesian first.
    template <class S>
    requires(kIsFloat<R>&& kIsDouble<S>) constexpr T3dPointOf(const T4dPointOf<S>& p) noexcept
        : T3dPointOf(T3dPointOf<S>(p.cartesian())) {}
    /// The double point of a single-precision one.
    template <class S>
    requires(kIsDouble<R>&& kIsFloat<S>) constexpr explicit T3dPointOf(
        const T3dPointOf<S>& p) noexcept
        : x(p.x), y(p.y), z(p.z) {}

    /// Component `i` (0 = x, 1 = y, 2 = z).
    R& operator()(short i) noexcept { return i == 0 ? x : i == 1 ? y : z; }
    R operator()(short i) const noexcept { return i == 0 ? x : i == 1 ? y : z; }

    /// Exact comparison of x, y, z.
    friend constexpr bool operator==(const T3dPointOf& a, const T3dPointOf& b) noexcept {
        return a.x == b.x && a.y == b.y && a.z == b.z;
    }
    /// Whether the squared distance is at most tol² (inclusive).
    constexpr bool equivalent(const T3dPointOf& p, R tol) const noexcept {
        return (*this - p).norm() <= tol * tol;
    }
    /// The distance, as a double for both precisions.
    double distanceTo(const T3dPointOf& p) const noexcept { return (*this - p).length(); }
    /// The squared distance, as a double for both precisions.
    double distance2To(const T3dPointOf& p) const noexcept { return (*this - p).norm(); }
    /// The distance to the cartesian form of `p`.
    double distanceTo(const T4dPointOf<R>& p) const noexcept { return (*this - p).length(); }
    /// The squared distance to the cartesian form of `p`.
    double distance2To(const T4dPointOf<R>& p) const noexcept { return (*this - p).norm(); }

    /// This point moved by `v`.
    constexpr T3dPointOf operator+(const T4dVectorOf<R>& v) const noexcept {
        return {x + v.x, y + v.y, z + v.z};
    }
    /// This point moved by -`v`.
    constexpr T3dPointOf operator-(const T4dVectorOf<R>& v) const noexcept {
        return {x - v.x, y - v.y, z - v.z};
    }
    /// Moves this point by `v`.
    constexpr T3dPointOf& operator+=(const T4dVectorOf<R>& v) noexcept {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    /// Moves this point by -`v`.
    constexpr T3dPointOf& operator-=(const T4dVectorOf<R>& v) noexcept {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }
    /// The vector from `p` to this point.
    constexpr T4dVectorOf<R> operator-(const T3dPointOf& p) const noexcept {
        return {x - p.x, y - p.y, z - p.z};
    }
    /// The vector from the cartesian form of `p` to this point.
    constexpr T4dVectorOf<R> operator-(const T4dPointOf<R>& p) const noexcept {
        return T4dPointOf<R>(*this) - p;
    }
    /// The tuple sum of two points (weight 2).
    constexpr TtupleOf<R> operator+(const T3dPointOf& p) const noexcept {
        return {x + p.x, y + p.y, z + p.z, R(2)};
    }
    /// The point taken as a tuple of weight 1, plus `t`.
    constexpr TtupleOf<R> operator+(const TtupleOf<R>& t) const noexcept {
        return {x + t.x, y + t.y, z + t.z, R(1) + t.w};
    }
    /// The point taken as a tuple of weight 1, minus `t`.
    constexpr TtupleOf<R> operator-(const TtupleOf<R>& t) const noexcept {
        return {x - t.x, y - t.y, z - t.z, R(1) - t.w};
    }
    /// The point as a tuple of weight 1, scaled (weight s).
    constexpr TtupleOf<R> operator*(R s) const noexcept { return {x * s, y * s, z * s, s}; }
    /// The point as a tuple of weight 1, divided as tuples divide.
    TtupleOf<R> operator/(R s) const noexcept { return toTuple() / s; }
    /// The tuple of this point (weight 1).
    constexpr TtupleOf<R> toTuple() const noexcept { return {x, y, z, R(1)}; }

    /// Makes this point a·M with a taken as (x, y, z, 1), the fourth column ignored; `a` may be
    /// this point.
    T3dPointOf& setToProduct(const T3dPointOf& a, const T4dMatrixOf<R>& M) noexcept {
        const R ax = a.x, ay = a.y, az = a.z;
        const R rx = ax * M.m[0][0] + ay * M.m[1][0] + az * M.m[2][0] + M.m[3][0];
        const R ry = ax * M.m[0][1] + ay * M.m[1][1] + az * M.m[2][1] + M.m[3][1];
        const R rz = ax * M.m[0][2] + ay * M.m[1][2] + az * M.m[2][2] + M.m[3][2];
        x = rx;
        y = ry;
        z = rz;
        return *this;
    }
    /// Makes this point M·a with a taken as the column (x, y, z, 1), the fourth row ignored.
    T3dPointOf& setToProduct(const T4dMatrixOf<R>& M, const T3dPointOf& a) noexcept {
        const R ax = a.x, ay = a.y, az = a.z;
        const R rx = M.m[0][0] * ax + M.m[0][1] * ay + M.m[0][2] * az + M.m[0][3];
        const R ry = M.m[1][0] * ax + M.m[1][1] * ay + M.m[1][2] * az + M.m[1][3];
        const R rz = M.m[2][0] * ax + M.m[2][1] * ay + M.m[2][2] * az + M.m[2][3];
        x = rx;
        y = ry;
        z = rz;
        return *this;
    }
    /// this = this·M (w taken as 1, fourth column ignored).
    T3dPointOf& postmultBy(const T4dMatrixOf<R>& M) noexcept { return setToProduct(*this, M); }
    /// this = M·this (w taken as 1, fourth row ignored).
    T3dPointOf& premultBy(const T4dMatrixOf<R>& M) noexcept { return setToProduct(M, *this); }
    /// this = this·M.
    T3dPointOf& operator*=(const T4dMatrixOf<R>& M) noexcept { return setToProduct(*this, M); }
    /// this·M (w taken as 1, fourth column ignored).
    T3dPointOf operator*(const T4dMatrixOf<R>& M) const noexcept {
        T3dPointOf r;
        r.setToProduct(*this, M);
        return r;
    }
};

/// A homogeneous point: x, y, z and a weight w, read as cartesian (w = 1), rational (x, y, z the
/// position, w a weight beside it) or homogeneous (x, y, z the position times w). A point whose w
/// is exactly 1 is the same in every reading and no conversion touches it.
///
/// A point with w = 0 (a point at infinity) has no cartesian position; the conversions that
/// would divide by w leave such a point unchanged instead, so differences and sums involving it
/// use its components as they stand. Nothing traps and nothing becomes infinite.
template <class R> class FOUNDATION_API T4dPointOf {
public:
    /// The coordinates and the weight.
    R x, y, z, w;

    /// The origin (0, 0, 0, 1); usable from any translation unit.
    static const T4dPointOf origin;

    /// The origin (0, 0, 0, 1).
    constexpr T4dPointOf() noexcept : x(0), y(0), z(0), w(1) {}
    /// The point (ax, ay, az, aw).
    constexpr T4dPointOf(R ax, R ay, R az, R aw = R(1)) noexcept : x(ax), y(ay), z(az), w(aw) {}
    /// The point with w = 1.
    constexpr T4dPointOf(const T3dPointOf<R>& p) noexcept : x(p.x), y(p.y), z(p.z), w(1) {}
    /// The components of `v` with the weight `aw`.
    constexpr T4dPointOf(const T4dVectorOf<R>& v, R aw) noexcept : x(v.x), y(v.y), z(v.z), w(aw) {}
    /// x, y, z of the tuple and w = 1 (the tuple's weight is not used: divide by it first).
    constexpr explicit T4dPointOf(const TtupleOf<R>& t) noexcept : x(t.x), y(t.y), z(t.z), w(1) {}
    /// The single-precision point of a double one (all four components).
    template <class S>
    requires(kIsFloat<R>&& kIsDouble<S>) constexpr T4dPointOf(const T4dPointOf<S>& p) noexcept
        : x(static_cast<R>(p.x)), y(static_cast<R>(p.y)), z(static_cast<R>(p.z)),
          w(static_cast<R>(p.w)) {}
    /// The single-precision point of a double one, w = 1.
    template <class S>
    requires(kIsFloat<R>&& kIsDouble<S>) constexpr T4dPointOf(const T3dPointOf<S>& p) noexcept
        : x(static_cast<R>(p.x)), y(static_cast<R>(p.y)), z(static_cast<R>(p.z)), w(1) {}
    /// The double point of a single-precision one.
    constexpr operator T4dPointOf<double>() const noexcept requires kIsFloat<R> {
        return {x, y, z, w};
    }

    /// Component `i` (0 = x, 1 = y, 2 = z, 3 = w).
    R& operator()(short i) noexcept { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    R operator()(short i) const noexcept { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }

    /// Exact comparison of all four components.
    friend constexpr bool operator==(const T4dPointOf& a, const T4dPointOf& b) noexcept {
        return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
    }
    /// Whether the squared distance between the cartesian forms is at most tol².
    constexpr bool equivalent(const T4dPointOf& p, R tol) const noexcept {
        return (*this - p).norm() <= tol * tol;
    }

    /// Divides x, y, z by w and sets w = 1; unchanged when w is exactly 1 or 0.
    constexpr T4dPointOf& cartesianizeIt() noexcept {
        if (w == R(1) || w == R(0))
            return *this;
        x /= w;
        y /= w;
        z /= w;
        w = 1;
        return *this;
    }
    /// A cartesian copy (see cartesianizeIt).
    constexpr T4dPointOf cartesian() const noexcept { return T4dPointOf(*this).cartesianizeIt(); }
    /// Divides x, y, z by w and keeps w; unchanged when w is exactly 1 or 0.
    constexpr T4dPointOf& rationalizeIt() noexcept {
        if (w == R(1) || w == R(0))
            return *this;
        x /= w;
        y /= w;
        z /= w;
        return *this;
    }
    /// A rational copy (see rationalizeIt).
    constexpr T4dPointOf rational() const noexcept { return T4dPointOf(*this).rationalizeIt(); }
    /// Multiplies x, y, z by w and keeps w; unchanged when w is exactly 1.
    constexpr T4dPointOf& homogenizeIt() noexcept {
        if (w == R(1))
            return *this;
        x *= w;
        y *= w;
        z *= w;
        return *this;
    }
    /// A homogeneous copy (see homogenizeIt).
    constexpr T4dPointOf homogenous() const noexcept { return T4dPointOf(*this).homogenizeIt(); }

    /// The vector between the cartesian forms of this point and `p`.
    constexpr T4dVectorOf<R>
    cartesianSub(const T4dPointOf& p) const noexcept requires kIsDouble<R> {
        return differenceTo(p);
    }
    /// The cartesian form of this point moved by `v` (w = 1).
    constexpr T4dPointOf
    cartesianAdd(const T4dVectorOf<R>& v) const noexcept requires kIsDouble<R> {
        return *this + v;
    }
    /// The cartesian form of this point moved by -`v` (w = 1).
    constexpr T4dPointOf
    cartesianSub(const T4dVectorOf<R>& v) const noexcept requires kIsDouble<R> {
        return *this - v;
    }

    /// The vector from `p` to this point: direct when both w are exactly 1, otherwise between
    /// the cartesian forms.
    constexpr T4dVectorOf<R> operator-(const T4dPointOf& p) const noexcept {
        return differenceTo(p);
    }
    /// This point moved by `v`, with w = 1 (through the cartesian form unless w is exactly 1).
    constexpr T4dPointOf operator+(const T4dVectorOf<R>& v) const noexcept {
        const T4dPointOf c = cartesian();
        return {c.x + v.x, c.y + v.y, c.z + v.z, R(1)};
    }
    /// This point moved by -`v`, with w = 1 (through the cartesian form unless w is exactly 1).
    constexpr T4dPointOf operator-(const T4dVectorOf<R>& v) const noexcept {
        const T4dPointOf c = cartesian();
        return {c.x - v.x, c.y - v.y, c.z - v.z, R(1)};
    }
    /// Moves this point by `v` (w becomes 1).
    constexpr T4dPointOf& operator+=(const T4dVectorOf<R>& v) noexcept { return *this = *this + v; }
    /// Moves this point by -`v` (w becomes 1).
    constexpr T4dPointOf& operator-=(const T4dVectorOf<R>& v) noexcept { return *this = *this - v; }
    /// The distance between the cartesian forms, as a double.
    double distanceTo(const T4dPointOf& p) const noexcept { return (*this - p).length(); }
    /// The squared distance between the cartesian forms, as a double.
    double distance2To(const T4dPointOf& p) const noexcept { return (*this - p).norm(); }
    /// The tuple of the cartesian form (weight 1).
    constexpr TtupleOf<R> toTuple() const noexcept {
        const T4dPointOf c = cartesian();
        return {c.x, c.y, c.z, R(1)};
    }

    /// Makes this point a·M with all four components and no division; `a` may be this point.
    T4dPointOf& setToProduct(const T4dPointOf& a, const T4dMatrixOf<R>& M) noexcept {
        setRowProduct(*this, a, M);
        return *this;
    }
    /// Makes this point M·a (column vector), all four components, no division.
    T4dPointOf& setToProduct(const T4dMatrixOf<R>& M, const T4dPointOf& a) noexcept {
        setColumnProduct(*this, M, a);
        return *this;
    }
    /// this = this·M, all four components.
    T4dPointOf& postmultBy(const T4dMatrixOf<R>& M) noexcept { return setToProduct(*this, M); }
    /// this = M·this, all four components.
    T4dPointOf& premultBy(const T4dMatrixOf<R>& M) noexcept { return setToProduct(M, *this); }
    /// this = this·M.
    T4dPointOf& operator*=(const T4dMatrixOf<R>& M) noexcept { return setToProduct(*this, M); }
    /// this·M, all four components, no division.
    T4dPointOf operator*(const T4dMatrixOf<R>& M) const noexcept {
        T4dPointOf r;
        r.setToProduct(*this, M);
        return r;
    }

private:
    constexpr T4dVectorOf<R> differenceTo(const T4dPointOf& p) const noexcept {
        if (w == R(1) && p.w == R(1))
            return {x - p.x, y - p.y, z - p.z};
        const T4dPointOf a = cartesian(), b = p.cartesian();
        return {a.x - b.x, a.y - b.y, a.z - b.z};
    }
};

template <class R> inline const T4dPointOf<R> T4dPointOf<R>::origin{};

/// A weighted affine sum: x, y, z and the accumulated weight w. Points enter with weight 1,
/// vectors with weight 0; dividing by the total weight gives back a point.
template <class R> class FOUNDATION_API TtupleOf {
    using Tol = TgeomTolerance<R>;

public:
    /// The weighted coordinates and the weight.
    R x, y, z, w;

    /// All zero.
    constexpr TtupleOf() noexcept : x(0), y(0), z(0), w(0) {}
    /// The tuple (ax, ay, az, aw).
    constexpr TtupleOf(R ax, R ay, R az, R aw) noexcept : x(ax), y(ay), z(az), w(aw) {}
    /// The twin of the other precision, component by component.
    template <class S>
    requires(!std::is_same_v<S, R>) constexpr explicit TtupleOf(const TtupleOf<S>& t) noexcept
        : x(static_cast<R>(t.x)), y(static_cast<R>(t.y)), z(static_cast<R>(t.z)),
          w(static_cast<R>(t.w)) {}

    /// Component `i` (0 = x, 1 = y, 2 = z, 3 = w).
    R& operator()(short i) noexcept { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    R operator()(short i) const noexcept { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    R& operator[](unsigned i) noexcept { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    R operator[](unsigned i) const noexcept { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }

    /// Sets all four components.
    constexpr TtupleOf& set(R ax, R ay, R az, R aw) noexcept {
        x = ax;
        y = ay;
        z = az;
        w = aw;
        return *this;
    }
    /// Sets all four components to 0.
    constexpr TtupleOf& clear() noexcept { return set(0, 0, 0, 0); }

    /// Adds all four components of `t`.
    constexpr TtupleOf& operator+=(const TtupleOf& t) noexcept {
        return set(x + t.x, y + t.y, z + t.z, w + t.w);
    }
    /// Subtracts all four components of `t`.
    constexpr TtupleOf& operator-=(const TtupleOf& t) noexcept {
        return set(x - t.x, y - t.y, z - t.z, w - t.w);
    }
    /// Adds the cartesian position of `p` and 1 to the weight.
    constexpr TtupleOf& operator+=(const T4dPointOf<R>& p) noexcept { return *this += p.toTuple(); }
    /// Subtracts the cartesian position of `p` and 1 from the weight.
    constexpr TtupleOf& operator-=(const T4dPointOf<R>& p) noexcept { return *this -= p.toTuple(); }
    /// Adds the position of `p` and 1 to the weight.
    constexpr TtupleOf& operator+=(const T3dPointOf<R>& p) noexcept { return *this += p.toTuple(); }
    /// Subtracts the position of `p` and 1 from the weight.
    constexpr TtupleOf& operator-=(const T3dPointOf<R>& p) noexcept { return *this -= p.toTuple(); }
    /// Adds x, y, z of `v`; the weight stays.
    constexpr TtupleOf& operator+=(const T4dVectorOf<R>& v) noexcept {
        return set(x + v.x, y + v.y, z + v.z, w);
    }
    /// Subtracts x, y, z of `v`; the weight stays.
    constexpr TtupleOf& operator-=(const T4dVectorOf<R>& v) noexcept {
        return set(x - v.x, y - v.y, z - v.z, w);
    }
    /// The sum with a tuple, a point or a vector, by the rules of +=.
    template <class B>
    requires requires(TtupleOf t, const B& b) { t += b; }
    constexpr TtupleOf operator+(const B& b) const noexcept { return TtupleOf(*this) += b; }
    /// The difference with a tuple, a point or a vector, by the rules of -=.
    template <class B>
    requires requires(TtupleOf t, const B& b) { t -= b; }
    constexpr TtupleOf operator-(const B& b) const noexcept { return TtupleOf(*this) -= b; }
    /// All four components negated.
    constexpr TtupleOf operator-() const noexcept { return {-x, -y, -z, -w}; }
    /// Scales all four components.
    constexpr TtupleOf& operator*=(R s) noexcept { return set(x * s, y * s, z * s, w * s); }
    /// All four components scaled.
    constexpr TtupleOf operator*(R s) const noexcept { return {x * s, y * s, z * s, w * s}; }
    /// All four components scaled.
    friend constexpr TtupleOf operator*(R s, const TtupleOf& t) noexcept { return t * s; }
    /// Divides all four components; a divisor at or below the smallest divisor in magnitude
    /// leaves the tuple unchanged. Double precision multiplies by the reciprocal, single
    /// precision divides.
    TtupleOf& operator/=(R s) noexcept {
        if (std::fabs(s) <= Tol::kSmallestDivisor)
            return *this;
        if constexpr (kIsDouble<R>) {
            const R r = R(1) / s;
            return set(x * r, y * r, z * r, w * r);
        } else {
            return set(x / s, y / s, z / s, w / s);
        }
    }
    /// A copy divided by `s`, with the refusal of /=.
    TtupleOf operator/(R s) const noexcept { return TtupleOf(*this) /= s; }

    /// Exact comparison of all four components.
    friend constexpr bool operator==(const TtupleOf& a, const TtupleOf& b) noexcept {
        return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
    }
    /// Whether the four-component squared distance is at most tol².
    constexpr bool equivalent(const TtupleOf& t, R tol) const noexcept {
        const R dx = x - t.x, dy = y - t.y, dz = z - t.z, dw = w - t.w;
        return dx * dx + dy * dy + dz * dz + dw * dw <= tol * tol;
    }

    /// Makes this tuple a·M (all four components); `a` may be this tuple.
    TtupleOf& setToProduct(const TtupleOf& a, const T4dMatrixOf<R>& M) noexcept {
        setRowProduct(*this, a, M);
        return *this;
    }
    /// Makes this tuple M·a (column vector, all four components).
    TtupleOf& setToProduct(const T4dMatrixOf<R>& M, const TtupleOf& a) noexcept {
        setColumnProduct(*this, M, a);
        return *this;
    }
    /// this = this·M.
    TtupleOf& postmultBy(const T4dMatrixOf<R>& M) noexcept { return setToProduct(*this, M); }
    /// this = M·this.
    TtupleOf& premultBy(const T4dMatrixOf<R>& M) noexcept { return setToProduct(M, *this); }
    /// this = this·M.
    TtupleOf& operator*=(const T4dMatrixOf<R>& M) noexcept { return setToProduct(*this, M); }
    /// this·M, all four components.
    TtupleOf operator*(const T4dMatrixOf<R>& M) const noexcept {
        TtupleOf r;
        r.setToProduct(*this, M);
        return r;
    }
};

} // namespace foundation::detail

#include <foundation/geometry/T4dDblMatrix.h>
