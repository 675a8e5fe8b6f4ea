// Quaternion conversions and interpolation. The hot paths (slerp, the vector rotation) avoid
// trigonometry they can derive: sin θ comes from sqrt(1 - cos² θ) and one reciprocal serves both
// weights.
#include <foundation/geometry/Tquaternion.h>

#include <foundation/geometry/T4dDblVector.h>
#include <foundation/geometry/TrotateXYZ.h>

#include <algorithm>
#include <cmath>
#include <numbers>

const Tquaternion Tquaternion::identity{};

namespace {

// The single-precision 1e-5 that the two-vector constructor has always compared with.
constexpr double kTwoVectorTolerance = static_cast<double>(1e-5f);
constexpr double kSlerpClose = 1e-5;

// The axis of the largest magnitude; ties go to the later axis.
int dominantIndex(double vx, double vy, double vz) noexcept {
    double ax = std::fabs(vx), ay = std::fabs(vy), az = std::fabs(vz);
    int d = ay >= ax ? 1 : 0;
    double best = d == 1 ? ay : ax;
    return az >= best ? 2 : d;
}

} // namespace

Tquaternion::Tquaternion(const T4dDblVector& from, const T4dDblVector& to) noexcept
    : Tquaternion(from, to, kTwoVectorTolerance) {}

Tquaternion::Tquaternion(const T4dDblVector& from, const T4dDblVector& to,
                         double tolerance) noexcept {
    if (tolerance < 0.0)
        tolerance = 0.0;
    double lengths = std::sqrt((from.x * from.x + from.y * from.y + from.z * from.z) *
                               (to.x * to.x + to.y * to.y + to.z * to.z));
    if (lengths <= tolerance)
        return; // the identity, from the member initialisers
    double c = (from.x * to.x + from.y * to.y + from.z * to.z) / lengths;
    c = std::clamp(c, -1.0, 1.0);
    T4dDblVector axis(from.y * to.z - from.z * to.y, from.z * to.x - from.x * to.z,
                      from.x * to.y - from.y * to.x);
    if (c < 0.0 && std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z) < tolerance) {
        // Opposite directions: any axis perpendicular to `from` turns it half a turn onto `to`.
        // Swapping the dominant component with its successor (one of them negated) is
        // perpendicular and never degenerate for a non-zero vector.
        const double a[3] = {from.x, from.y, from.z};
        double p[3];
        int d = dominantIndex(a[0], a[1], a[2]);
        int d1 = (d + 1) % 3, d2 = (d + 2) % 3;
        p[d] = -a[d1];
        p[d1] = a[d];
        p[d2] = 0.0;
        axis = T4dDblVector(p[0], p[1], p[2]);
    }
    setToPivotAxis(std::acos(c), axis);
}

Tquaternion& Tquaternion::invertIt() noexcept {
    double n = foundation::detail::dot4(*this, *this);
    if (n <= 1e-20)
        return *this;
    double r = 1.0 / n;
    x = -x * r;
    y = -y * r;
    z = -z * r;
    w = w * r;
    return *this;
}

Tquaternion Tquaternion::log() const noexcept {
    double v = std::sqrt(x * x + y * y + z * z);
    double n = std::sqrt(v * v + w * w);
    if (n == 0.0)
        return Tquaternion(0.0, 0.0, 0.0, 0.0);
    if (v == 0.0)
        return Tquaternion(0.0, 0.0, 0.0, std::log(n));
    // atan2 keeps full precision near both ends, where acos(w/n) would lose it.
    double f = std::atan2(v, w) / v;
    return Tquaternion(x * f, y * f, z * f, std::log(n));
}

Tquaternion Tquaternion::exp() const noexcept {
    double v = std::sqrt(x * x + y * y + z * z);
    double e = std::exp(w);
    if (v < 1e-10)
        return Tquaternion(x * e, y * e, z * e, e);
    double f = e * std::sin(v) / v;
    return Tquaternion(x * f, y * f, z * f, e * std::cos(v));
}

bool Tquaternion::equivalent(const Tquaternion& q, double tol) const noexcept {
    if (tol < 0.0)
        tol = 0.0;
    double dx = x - q.x, dy = y - q.y, dz = z - q.z, dw = w - q.w;
    return dx * dx + dy * dy + dz * dz + dw * dw <= tol * tol;
}

Tquaternion& Tquaternion::normalizeIt() noexcept {
    double n = foundation::detail::dot4(*this, *this);
    if (n <= 1e-20)
        return *this = identity;
    if (std::fabs(n - 1.0) <= 2e-10)
        return *this;
    return scaleIt(1.0 / std::sqrt(n));
}

T4dDblMatrix Tquaternion::convertToMatrix() const noexcept {
    T4dDblMatrix m;
    double n = foundation::detail::dot4(*this, *this);
    if (n == 0.0)
        return m;
    double s = 2.0 / n;
    double xs = x * s, ys = y * s, zs = z * s;
    double xx = x * xs, yy = y * ys, zz = z * zs;
    double xy = x * ys, xz = x * zs, yz = y * zs;
    double xw = w * xs, yw = w * ys, zw = w * zs;
    m.m[0][0] = 1.0 - (yy + zz);
    m.m[0][1] = xy + zw;
    m.m[0][2] = xz - yw;
    m.m[1][0] = xy - zw;
    m.m[1][1] = 1.0 - (xx + zz);
    m.m[1][2] = yz + xw;
    m.m[2][0] = xz + yw;
    m.m[2][1] = yz - xw;
    m.m[2][2] = 1.0 - (xx + yy);
    return m;
}

Tquaternion& Tquaternion::operator=(const T4dDblMatrix& matrix) noexcept {
    const auto& m = matrix.m;
    double t = m[0][0] + m[1][1] + m[2][2];
    if (t > 0.0) {
        double r = std::sqrt(t + 1.0);
        double h = 0.5 / r;
        w = 0.5 * r;
        x = (m[1][2] - m[2][1]) * h;
        y = (m[2][0] - m[0][2]) * h;
        z = (m[0][1] - m[1][0]) * h;
        return *this;
    }
    int i = m[1][1] > m[0][0] ? 1 : 0;
    if (m[2][2] > m[i][i])
        i = 2;
    int j = (i + 1) % 3, k = (j + 1) % 3;
    // The largest diagonal keeps r away from zero for a rotation; a degenerate block (all
    // diagonal values -1 or less) would give r = 0, which becomes the identity instead of a
    // division by zero.
    double r2 = m[i][i] - m[j][j] - m[k][k] + 1.0;
    if (!(r2 > 0.0))
        return *this = identity;
    double r = std::sqrt(r2);
    double h = 0.5 / r;
    double q[3];
    q[i] = 0.5 * r;
    q[j] = (m[i][j] + m[j][i]) * h;
    q[k] = (m[i][k] + m[k][i]) * h;
    w = (m[j][k] - m[k][j]) * h;
    x = q[0];
    y = q[1];
    z = q[2];
    return *this;
}

Tquaternion& Tquaternion::setToPivotAxis(double angle, const T4dDblVector& axis) noexcept {
    double n = axis.x * axis.x + axis.y * axis.y + axis.z * axis.z;
    if (n <= 1e-10)
        return *this = identity;
    double half = 0.5 * angle;
    double s = std::sin(half);
    if (std::fabs(n - 1.0) > 1e-10)
        s /= std::sqrt(n);
    x = axis.x * s;
    y = axis.y * s;
    z = axis.z * s;
    w = std::cos(half);
    return *this;
}

Tquaternion& Tquaternion::setToXaxis(double angle) noexcept {
    if (angle == 0.0)
        return *this = identity;
    *this = Tquaternion(std::sin(0.5 * angle), 0.0, 0.0, std::cos(0.5 * angle));
    return *this;
}

Tquaternion& Tquaternion::setToYaxis(double angle) noexcept {
    if (angle == 0.0)
        return *this = identity;
    *this = Tquaternion(0.0, std::sin(0.5 * angle), 0.0, std::cos(0.5 * angle));
    return *this;
}

Tquaternion& Tquaternion::setToZaxis(double angle) noexcept {
    if (angle == 0.0)
        return *this = identity;
    *this = Tquaternion(0.0, 0.0, std::sin(0.5 * angle), std::cos(0.5 * angle));
    return *this;
}

bool Tquaternion::getPivotAxis(double& angle, T4dDblVector& axis) const noexcept {
    auto keepAxis = [&axis] {
        if (std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z) < 1e-10)
            axis = T4dDblVector(0.0, 0.0, 1.0);
    };
    if (std::fabs(w - 1.0) <= 1e-10) {
        angle = 0.0;
        keepAxis();
        return false;
    }
    double half = std::acos(std::clamp(w, -1.0, 1.0));
    angle = 2.0 * half;
    double s = std::sin(half);
    // A vector part of zero (a full turn, w = -1) has no direction to divide out.
    if (s == 0.0 || (x == 0.0 && y == 0.0 && z == 0.0))
        keepAxis();
    else
        axis = T4dDblVector(x / s, y / s, z / s);
    return true;
}

Tquaternion& Tquaternion::setToEulerAngles(const TrotateXYZ& r) noexcept {
    // The conversion operator, not the constructor from the angles, which comes back here.
    return *this = r.operator Tquaternion();
}

TrotateXYZ Tquaternion::convertToEulerAngles() const noexcept {
    return TrotateXYZ::decompose1(convertToMatrix(), kXYZ);
}

Tquaternion slerp(const Tquaternion& p, const Tquaternion& q, double t) noexcept {
    // q and -q are the same rotation: the shorter arc is chosen first, so two keys of one
    // orientation whose quaternions differ in sign stay put instead of turning a full circle.
    // After the flip c is never negative, and the interpolation never meets the nearly-opposite
    // case (opposite quaternions are one rotation; rotations half a turn apart have c = 0).
    double c = foundation::detail::dot4(p, q);
    double sign = 1.0;
    if (c < 0.0) {
        c = -c;
        sign = -1.0;
    }
    double wp, wq;
    if (1.0 - c <= kSlerpClose) {
        wp = 1.0 - t;
        wq = t;
    } else {
        double theta = std::acos(std::min(c, 1.0));
        double inv = 1.0 / std::sqrt(1.0 - c * c);
        wp = std::sin((1.0 - t) * theta) * inv;
        wq = std::sin(t * theta) * inv;
    }
    wq *= sign;
    return Tquaternion(wp * p.x + wq * q.x, wp * p.y + wq * q.y, wp * p.z + wq * q.z,
                       wp * p.w + wq * q.w);
}
Tquaternion slerp(const Tquaternion& p, const Tquaternion& q, double t, short spin) noexcept {
    double c = foundation::detail::dot4(p, q);
    double sign = 1.0;
    if (c < 0.0) {
        c = -c;
        sign = -1.0;
    }
    double wp, wq;
    if (1.0 - c > kSlerpClose) {
        double theta = std::acos(std::min(c, 1.0));
        double phi = theta + spin * std::numbers::pi;
        double inv = 1.0 / std::sqrt(1.0 - c * c);
        wp = std::sin(theta - t * phi) * inv;
        wq = std::sin(t * phi) * inv;
    } else {
        wp = 1.0 - t;
        wq = t;
    }
    wq *= sign;
    return Tquaternion(wp * p.x + wq * q.x, wp * p.y + wq * q.y, wp * p.z + wq * q.z,
                       wp * p.w + wq * q.w);
}

namespace foundation::detail {

T4dDblVector rotateVector(const T4dDblVector& v, const Tquaternion& q) {
    // v + s·(w·(u × v) + u × (u × v)) with s = 2/|q|², the same rotation as the matrix (which
    // divides by the squared length too), without building it.
    double n = dot4(q, q);
    if (n == 0.0)
        return v;
    double s = 2.0 / n;
    double cx = q.y * v.z - q.z * v.y, cy = q.z * v.x - q.x * v.z, cz = q.x * v.y - q.y * v.x;
    double ccx = q.y * cz - q.z * cy, ccy = q.z * cx - q.x * cz, ccz = q.x * cy - q.y * cx;
    return T4dDblVector(v.x + s * (q.w * cx + ccx), v.y + s * (q.w * cy + ccy),
                        v.z + s * (q.w * cz + ccz));
}

Tquaternion rotationBetween(const T4dDblVector& from, const T4dDblVector& to) {
    return Tquaternion(from, to);
}

} // namespace foundation::detail
