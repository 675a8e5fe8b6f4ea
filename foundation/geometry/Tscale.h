// Tscale, Tshear and Tshear2: the scale and shear components of a transformation. The two shears
// differ only in which triangle of the matrix their three values occupy, so they share one
// template for their arithmetic. Divisions never trap: a zero divisor leaves the component as it
// was.
#pragma once

#include <foundation/container/Tarray.h>
#include <foundation/geometry/T4dDblMatrix.h>
#include <foundation/geometry/T4dDblVector.h>
#include <foundation/geometry/fwd.h>

#include <cmath>

/// A scale along X, Y and Z. Plain value; the default is (1, 1, 1).
class FOUNDATION_API Tscale {
public:
    double x = 1.0;
    double y = 1.0;
    double z = 1.0;

    /// (1, 1, 1).
    static const Tscale identity;

    /// (1, 1, 1).
    constexpr Tscale() noexcept = default;
    /// (s, s, s).
    constexpr explicit Tscale(double s) noexcept : x(s), y(s), z(s) {}
    /// (sx, sy, sz).
    constexpr Tscale(double sx, double sy, double sz) noexcept : x(sx), y(sy), z(sz) {}

    /// Sets all three values to `s`.
    void set(double s) noexcept { x = y = z = s; }
    /// Sets the three values.
    void set(double sx, double sy, double sz) noexcept {
        x = sx;
        y = sy;
        z = sz;
    }

    /// Component-wise product.
    Tscale operator*(const Tscale& s) const noexcept { return Tscale(x * s.x, y * s.y, z * s.z); }
    /// Component-wise quotient; a zero divisor leaves that component as it was.
    Tscale operator/(const Tscale& s) const noexcept {
        return Tscale(divide(x, s.x), divide(y, s.y), divide(z, s.z));
    }
    Tscale& operator*=(const Tscale& s) noexcept { return *this = *this * s; }
    Tscale& operator/=(const Tscale& s) noexcept { return *this = *this / s; }
    /// All three values times `s`.
    Tscale operator*(double s) const noexcept { return Tscale(x * s, y * s, z * s); }
    Tscale& operator*=(double s) noexcept { return *this = *this * s; }

    /// The reciprocals; a zero component stays zero.
    Tscale inverse() const noexcept { return Tscale(reciprocal(x), reciprocal(y), reciprocal(z)); }
    /// In-place inverse.
    Tscale& invertIt() noexcept { return *this = inverse(); }

    /// Every component within `tol` of the other's.
    bool equivalent(const Tscale& s, double tol) const noexcept {
        return std::fabs(x - s.x) <= tol && std::fabs(y - s.y) <= tol && std::fabs(z - s.z) <= tol;
    }
    /// Exact comparison.
    bool operator==(const Tscale& s) const noexcept { return x == s.x && y == s.y && z == s.z; }
    bool operator!=(const Tscale& s) const noexcept { return !(*this == s); }
    /// All pairwise differences of the three values at most 1e-10 (a uniform scale).
    bool proportionalScale() const noexcept {
        return std::fabs(x - y) <= 1e-10 && std::fabs(y - z) <= 1e-10 && std::fabs(x - z) <= 1e-10;
    }
    /// The diagonal matrix (x, y, z, 1).
    operator T4dDblMatrix() const noexcept {
        T4dDblMatrix m;
        m.m[0][0] = x;
        m.m[1][1] = y;
        m.m[2][2] = z;
        return m;
    }
    /// A value in the open interval (-1e-12, 1e-12) becomes +1e-12, so that a scale never
    /// reaches zero; any other value is returned unchanged.
    static double clamp(double v) noexcept { return v > -1e-12 && v < 1e-12 ? 1e-12 : v; }
    /// Clamps all three values.
    Tscale& clamp() noexcept {
        x = clamp(x);
        y = clamp(y);
        z = clamp(z);
        return *this;
    }
    /// The three values as a vector.
    T4dDblVector asVector() const noexcept { return T4dDblVector(x, y, z); }

private:
    static double divide(double a, double b) noexcept { return b != 0.0 ? a / b : a; }
    static double reciprocal(double v) noexcept { return v != 0.0 ? 1.0 / v : 0.0; }
};

namespace foundation::detail {

/// The three values and the arithmetic that the lower and upper shears share; `Shear` is the
/// derived class, returned by the operations.
template <class Shear> class TshearValues {
public:
    double xy = 0.0;
    double xz = 0.0;
    double yz = 0.0;

    constexpr TshearValues() noexcept = default;
    constexpr TshearValues(double sxy, double sxz, double syz) noexcept
        : xy(sxy), xz(sxz), yz(syz) {}

    /// Sets all three values to `v`.
    void set(double v) noexcept { xy = xz = yz = v; }
    /// Sets the three values.
    void set(double sxy, double sxz, double syz) noexcept {
        xy = sxy;
        xz = sxz;
        yz = syz;
    }
    /// Component-wise product (not a composition of shears).
    Shear operator*(const TshearValues& s) const noexcept {
        return Shear(xy * s.xy, xz * s.xz, yz * s.yz);
    }
    /// Component-wise quotient; a zero divisor leaves that component as it was.
    Shear operator/(const TshearValues& s) const noexcept {
        return Shear(divide(xy, s.xy), divide(xz, s.xz), divide(yz, s.yz));
    }
    Shear& operator*=(const TshearValues& s) noexcept { return self() = *this * s; }
    Shear& operator/=(const TshearValues& s) noexcept { return self() = *this / s; }
    /// All three values times `s`.
    Shear operator*(double s) const noexcept { return Shear(xy * s, xz * s, yz * s); }
    Shear& operator*=(double s) noexcept { return self() = *this * s; }

    /// The exact inverse of the shear matrix: (xy, xz, yz) becomes (-xy, xy·yz - xz, -yz).
    Shear inverse() const noexcept { return Shear(-xy, xy * yz - xz, -yz); }
    /// In-place inverse.
    Shear& invertIt() noexcept { return self() = inverse(); }

    /// Every value within `tol` of the other's.
    bool equivalent(const TshearValues& s, double tol) const noexcept {
        return std::fabs(xy - s.xy) <= tol && std::fabs(xz - s.xz) <= tol &&
               std::fabs(yz - s.yz) <= tol;
    }
    /// Exact comparison.
    bool operator==(const TshearValues& s) const noexcept {
        return xy == s.xy && xz == s.xz && yz == s.yz;
    }
    bool operator!=(const TshearValues& s) const noexcept { return !(*this == s); }
    /// Value `i` (0 = xy, 1 = xz, 2 = yz); no range check.
    double& operator[](unsigned i) noexcept { return i == 0 ? xy : i == 1 ? xz : yz; }
    double operator[](unsigned i) const noexcept { return i == 0 ? xy : i == 1 ? xz : yz; }
    /// The three values as a vector (xy, xz, yz).
    T4dDblVector asVector() const noexcept { return T4dDblVector(xy, xz, yz); }
    /// All three values exactly 0.
    bool isIdentity() const noexcept { return xy == 0.0 && xz == 0.0 && yz == 0.0; }

private:
    Shear& self() noexcept { return static_cast<Shear&>(*this); }
    static double divide(double a, double b) noexcept { return b != 0.0 ? a / b : a; }
};

} // namespace foundation::detail

/// The lower shear: as a matrix, the identity with m[1][0] = xy, m[2][0] = xz, m[2][1] = yz, so a
/// point maps to (x + xy·y + xz·z, y + yz·z, z). Default (0, 0, 0).
class FOUNDATION_API Tshear : public foundation::detail::TshearValues<Tshear> {
public:
    using TshearValues::TshearValues;

    /// (0, 0, 0).
    static const Tshear identity;

    /// The shear matrix.
    operator T4dDblMatrix() const noexcept {
        T4dDblMatrix m;
        m.m[1][0] = xy;
        m.m[2][0] = xz;
        m.m[2][1] = yz;
        return m;
    }
};

/// The upper shear: as a matrix, the identity with m[0][1] = xy, m[0][2] = xz, m[1][2] = yz.
/// Default (0, 0, 0).
class FOUNDATION_API Tshear2 : public foundation::detail::TshearValues<Tshear2> {
public:
    using TshearValues::TshearValues;

    /// (0, 0, 0).
    static const Tshear2 identity;

    /// The shear matrix.
    operator T4dDblMatrix() const noexcept {
        T4dDblMatrix m;
        m.m[0][1] = xy;
        m.m[0][2] = xz;
        m.m[1][2] = yz;
        return m;
    }
};

/// A typed array of scales by value.
FOUNDATION_TYPED_ARRAY(TscaleArray, Tscale);
