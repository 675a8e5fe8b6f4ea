// Tquaternion, the unit-quaternion form of a rotation, and slerp between two of them. The product
// follows the row-vector convention of the matrices: p * q is the rotation p followed by q, so a
// chain of quaternions reads in the same order as the chain of their matrices. Conversions to and
// from matrices work on any length (a non-unit quaternion still gives a pure rotation), and the
// interpolations are not renormalised, so callers that need unit results normalise themselves.
#pragma once

#include <foundation/container/Tarray.h>
#include <foundation/geometry/T4dDblMatrix.h>
#include <foundation/geometry/fwd.h>

/// A rotation as the quaternion (x, y, z, w), w last: (a·sin(θ/2), cos(θ/2)) turns by θ about the
/// unit axis a, right-handed. Plain value; (0, 0, 0, 1) is the identity and the default.
class FOUNDATION_API Tquaternion {
public:
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double w = 1.0;

    /// (0, 0, 0, 1).
    static const Tquaternion identity;

    /// The identity.
    constexpr Tquaternion() noexcept = default;
    /// The four components as given.
    constexpr Tquaternion(double qx, double qy, double qz, double qw) noexcept
        : x(qx), y(qy), z(qz), w(qw) {}
    /// The rotation by `angle` radians about `axis`; see setToPivotAxis.
    Tquaternion(double angle, const T4dDblVector& axis) noexcept { setToPivotAxis(angle, axis); }
    /// The rotation that turns direction `from` into direction `to`. The identity when
    /// |from|·|to| is not greater than 1e-5 (single-precision 1e-5); opposite directions turn
    /// half a turn about an axis perpendicular to `from`.
    Tquaternion(const T4dDblVector& from, const T4dDblVector& to) noexcept;
    /// As the two-vector form with `tolerance` in place of the 1e-5 used both for the degenerate
    /// length product and for the length of the cross product below which opposite directions
    /// take the perpendicular axis. A negative tolerance is taken as 0.
    Tquaternion(const T4dDblVector& from, const T4dDblVector& to, double tolerance) noexcept;
    /// The rotation of the upper-left 3x3 block of `m` (see operator=).
    explicit Tquaternion(const T4dDblMatrix& m) noexcept { *this = m; }
    /// The rotation of the Euler angles `r`; see setToEulerAngles.
    explicit Tquaternion(const TrotateXYZ& r) noexcept { setToEulerAngles(r); }

    /// The rotation this followed by `q` (Hamilton's q⊗this).
    Tquaternion operator*(const Tquaternion& q) const noexcept {
        return Tquaternion(
            w * q.x + q.w * x - (y * q.z - z * q.y), w * q.y + q.w * y - (z * q.x - x * q.z),
            w * q.z + q.w * z - (x * q.y - y * q.x), w * q.w - (x * q.x + y * q.y + z * q.z));
    }
    /// this = this followed by `q`.
    Tquaternion& operator*=(const Tquaternion& q) noexcept { return *this = *this * q; }

    /// (-x, -y, -z, w).
    Tquaternion conjugate() const noexcept { return Tquaternion(-x, -y, -z, w); }
    /// The conjugate divided by the squared length; a quaternion of squared length not greater
    /// than 1e-20 has no inverse and is returned unchanged.
    Tquaternion inverse() const noexcept {
        Tquaternion q = *this;
        return q.invertIt();
    }
    /// In-place inverse (see inverse).
    Tquaternion& invertIt() noexcept;
    /// Negates all four components (the same rotation).
    Tquaternion& negateIt() noexcept {
        x = -x;
        y = -y;
        z = -z;
        w = -w;
        return *this;
    }
    /// All four components negated.
    Tquaternion operator-() const noexcept { return Tquaternion(-x, -y, -z, -w); }
    /// Component-wise sum of all four values.
    Tquaternion operator+(const Tquaternion& q) const noexcept {
        return Tquaternion(x + q.x, y + q.y, z + q.z, w + q.w);
    }
    /// Component-wise difference of all four values.
    Tquaternion operator-(const Tquaternion& q) const noexcept {
        return Tquaternion(x - q.x, y - q.y, z - q.z, w - q.w);
    }
    /// Multiplies all four components by `s`.
    Tquaternion& scaleIt(double s) noexcept {
        x *= s;
        y *= s;
        z *= s;
        w *= s;
        return *this;
    }
    /// The natural logarithm: (v/|v|·atan2(|v|, w), ln|q|) for q = (v, w), which for a unit
    /// quaternion is (axis·θ/2, 0). A zero vector part gives (0, 0, 0, ln|w|); the zero quaternion
    /// gives the zero quaternion.
    Tquaternion log() const noexcept;
    /// The exponential: e^w·(v/|v|·sin|v|, cos|v|) for q = (v, w), the inverse of log; a vector
    /// part shorter than 1e-10 contributes e^w·(v, 1) (the limit of sin|v|/|v|).
    Tquaternion exp() const noexcept;

    /// Exact comparison of all four values.
    bool operator==(const Tquaternion& q) const noexcept {
        return x == q.x && y == q.y && z == q.z && w == q.w;
    }
    bool operator!=(const Tquaternion& q) const noexcept { return !(*this == q); }
    /// Four-component squared distance at most tol² (a negative tol is taken as 0). q and -q are
    /// the same rotation but are not equivalent.
    bool equivalent(const Tquaternion& q, double tol) const noexcept;

    /// Makes the length 1: a squared length not greater than 1e-20 gives the identity, one within
    /// 2e-10 of 1 is left unchanged, anything else is divided by its length.
    Tquaternion& normalizeIt() noexcept;
    /// A normalised copy (see normalizeIt).
    Tquaternion normalize() const noexcept {
        Tquaternion q = *this;
        return q.normalizeIt();
    }
    /// The same as normalizeIt, for callers that restore the length after accumulated products.
    Tquaternion& renormalizeIt() noexcept { return normalizeIt(); }

    /// The rotation matrix, with s = 2/(squared length) so that any non-zero quaternion gives a
    /// pure rotation; the zero quaternion gives the identity.
    T4dDblMatrix convertToMatrix() const noexcept;
    /// The rotation matrix (see convertToMatrix).
    operator T4dDblMatrix() const noexcept { return convertToMatrix(); }
    /// The rotation of the upper-left 3x3 block of `m`, which should be orthonormal.
    Tquaternion& operator=(const T4dDblMatrix& m) noexcept;

    /// The rotation by `angle` radians about `axis`: the identity when the squared length of the
    /// axis is not greater than 1e-10; the axis is normalised unless already within 1e-10 of unit
    /// squared length.
    Tquaternion& setToPivotAxis(double angle, const T4dDblVector& axis) noexcept;
    /// The rotation by `angle` radians about X; an angle of exactly 0 gives the identity.
    Tquaternion& setToXaxis(double angle) noexcept;
    /// The rotation by `angle` radians about Y; an angle of exactly 0 gives the identity.
    Tquaternion& setToYaxis(double angle) noexcept;
    /// The rotation by `angle` radians about Z; an angle of exactly 0 gives the identity.
    Tquaternion& setToZaxis(double angle) noexcept;
    /// The angle (radians, in [0, 2π]) and axis of the rotation. When w is within 1e-10 of 1 the
    /// angle is 0, `axis` is kept unless shorter than 1e-10 (then (0, 0, 1)) and the result is
    /// false. Otherwise the result is true; for a full turn (w = -1), where the vector part gives
    /// no direction, the axis is kept as in the identity case.
    bool getPivotAxis(double& angle, T4dDblVector& axis) const noexcept;

    /// The rotation of the Euler angles `r` in their order.
    Tquaternion& setToEulerAngles(const TrotateXYZ& r) noexcept;
    /// The rotation as Euler angles in order xyz (the first solution of the decomposition, or the
    /// second when its summed absolute angle is strictly smaller).
    TrotateXYZ convertToEulerAngles() const noexcept;
};

namespace foundation::detail {
/// The four-component scalar product.
inline double dot4(const Tquaternion& p, const Tquaternion& q) noexcept {
    return p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w;
}
} // namespace foundation::detail

/// Spherical interpolation from p (t = 0) to q (t = 1) along the shorter arc, not renormalised:
/// q is negated first when p·q < 0 (q and -q are one rotation), so nearly opposite quaternions
/// are nearly the same rotation and stay put. Close quaternions (1 - |p·q| ≤ 1e-5) are blended
/// linearly.
FOUNDATION_API Tquaternion slerp(const Tquaternion& p, const Tquaternion& q, double t) noexcept;
/// Spherical interpolation that takes the shorter arc plus `spin` extra half-turns of the
/// quaternion sphere (spin -1 goes the long way round); close quaternions are blended linearly.
FOUNDATION_API Tquaternion slerp(const Tquaternion& p, const Tquaternion& q, double t,
                                 short spin) noexcept;

/// A typed array of quaternions by value.
FOUNDATION_TYPED_ARRAY(TquaternionArray, Tquaternion);
