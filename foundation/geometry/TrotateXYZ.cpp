// Euler-angle conversions. Every order is handled by one table of axis indices and a parity sign,
// so the six decompositions are one piece of code; the second solution of a decomposition is
// derived from the first without further trigonometry.
#include <foundation/geometry/TrotateXYZ.h>

#include <foundation/geometry/Tquaternion.h>

#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The order's first, middle and last axis indices and its parity (+1 for the cyclic orders).
struct Taxes {
    int f, m, l;
    double s;
};
constexpr Taxes kOrderAxes[6] = {{0, 1, 2, 1.0},  {1, 2, 0, 1.0},  {2, 0, 1, 1.0},
                                 {0, 2, 1, -1.0}, {1, 0, 2, -1.0}, {2, 1, 0, -1.0}};
constexpr TrotOrder kReverse[6] = {kZYX, kXZY, kYXZ, kYZX, kZXY, kXYZ};

bool validOrder(TrotOrder o) noexcept {
    return static_cast<unsigned>(o) < 6u;
}
const Taxes& axesOf(TrotOrder o) noexcept {
    return kOrderAxes[validOrder(o) ? static_cast<unsigned>(o) : 0u];
}

// The rotation by `angle` about axis `i` (0 = x, 1 = y, 2 = z).
Tquaternion axisQuaternion(int i, double angle) noexcept {
    Tquaternion q;
    double h = 0.5 * angle;
    double s = std::sin(h);
    (i == 0 ? q.x : i == 1 ? q.y : q.z) = s;
    q.w = std::cos(h);
    return q;
}

// An angle of (-2π, 2π] by a whole turn into (-π, π].
double inHalfOpenTurn(double a) noexcept {
    return a > kPi ? a - kTwoPi : a <= -kPi ? a + kTwoPi : a;
}

// `a` moved by whole turns into [hint - π, hint + π).
double nearHint(double a, double hint) noexcept {
    return a + kTwoPi * std::floor((hint - a + kPi) / kTwoPi);
}

// The summed distance of r to the hint after moving every angle near it.
double moveNear(TrotateXYZ& r, const TrotateXYZ& hint) noexcept {
    r.x = nearHint(r.x, hint.x);
    r.y = nearHint(r.y, hint.y);
    r.z = nearHint(r.z, hint.z);
    return std::fabs(r.x - hint.x) + std::fabs(r.y - hint.y) + std::fabs(r.z - hint.z);
}

// The angles of `m` in `order` that lie closest to `hint`.
TrotateXYZ closestToHint(const T4dDblMatrix& m, TrotOrder order, const TrotateXYZ& hint) noexcept {
    TrotateXYZ solutions[2];
    bool two = TrotateXYZ::decompose(m, order, solutions);
    double d0 = moveNear(solutions[0], hint);
    if (two && moveNear(solutions[1], hint) < d0)
        return solutions[1];
    return solutions[0];
}

// a followed by q, as angles in a's order near `hint`.
TrotateXYZ combine(const TrotateXYZ& a, const Tquaternion& q, const TrotateXYZ& hint) noexcept {
    Tquaternion product = static_cast<Tquaternion>(a) * q;
    return closestToHint(product.convertToMatrix(), a.order, hint);
}

// b expressed in `order` (unchanged when it already is).
TrotateXYZ inOrder(const TrotateXYZ& b, TrotOrder order) noexcept {
    return b.order == order ? b : b.reorder(order);
}

} // namespace

TrotateXYZ::operator Tquaternion() const noexcept {
    const Taxes& ax = axesOf(order);
    const double a[3] = {x, y, z};
    const int seq[3] = {ax.f, ax.m, ax.l};
    Tquaternion q;
    bool any = false;
    for (int i : seq) {
        if (a[i] == 0.0)
            continue;
        Tquaternion factor = axisQuaternion(i, a[i]);
        q = any ? q * factor : factor;
        any = true;
    }
    return q;
}

TrotateXYZ::operator T4dDblMatrix() const noexcept {
    return static_cast<Tquaternion>(*this).convertToMatrix();
}

bool TrotateXYZ::decompose(const T4dDblMatrix& matrix, TrotOrder rotOrder,
                           TrotateXYZ solutions[2]) noexcept {
    const auto& m = matrix.m;
    const Taxes& ax = axesOf(rotOrder);
    const int f = ax.f, md = ax.m, l = ax.l;
    const double s = ax.s;
    double a[3];
    double c = std::sqrt(m[f][f] * m[f][f] + m[f][md] * m[f][md]);
    a[md] = std::atan2(-s * m[f][l], c);
    if (c <= 1e-10) {
        // Gimbal lock: the first and last axes coincide, so the whole turn about them goes to
        // the first angle.
        a[f] = std::atan2(-s * m[l][md], m[md][md]);
        a[l] = 0.0;
        solutions[0] = TrotateXYZ(a[0], a[1], a[2], rotOrder);
        solutions[1] = solutions[0];
        return false;
    }
    a[f] = inHalfOpenTurn(std::atan2(s * m[md][l], m[l][l]));
    a[l] = inHalfOpenTurn(std::atan2(s * m[f][md], m[f][f]));
    solutions[0] = TrotateXYZ(a[0], a[1], a[2], rotOrder);
    // The other triple of the same rotation (first and last half a turn on, middle mirrored
    // about a quarter turn), every angle kept within (-π, π] like the first solution's, so that
    // comparing their sizes compares the turns they really make: taken half a turn upwards
    // unwrapped, a small negative angle would count as nearly a full turn.
    double b[3];
    b[f] = a[f] <= 0.0 ? a[f] + kPi : a[f] - kPi;
    b[l] = a[l] <= 0.0 ? a[l] + kPi : a[l] - kPi;
    b[md] = a[md] >= 0.0 ? kPi - a[md] : -kPi - a[md];
    solutions[1] = TrotateXYZ(b[0], b[1], b[2], rotOrder);
    return true;
}

TrotateXYZ TrotateXYZ::decompose1(const T4dDblMatrix& m, TrotOrder rotOrder) noexcept {
    TrotateXYZ solutions[2];
    if (decompose(m, rotOrder, solutions) && solutions[1].norm1() < solutions[0].norm1())
        return solutions[1];
    return solutions[0];
}

TrotateXYZ TrotateXYZ::decompose2(const TrotateXYZ& a, const TrotateXYZ& b,
                                  const TrotateXYZ& hint) noexcept {
    return combine(a, static_cast<Tquaternion>(b), hint);
}

TrotateXYZ TrotateXYZ::decompose2(const TrotateXYZ& a, const TrotateXYZ& b) noexcept {
    return decompose2(a, b, a + b);
}

TrotateXYZ& TrotateXYZ::quaternionToRotateXYZ(const Tquaternion& q) noexcept {
    return *this = closestToHint(q.convertToMatrix(), order, *this);
}

TrotateXYZ& TrotateXYZ::operator=(const T4dDblMatrix& m) noexcept {
    return *this = decompose1(m, order);
}

TrotateXYZ& TrotateXYZ::operator=(const Tquaternion& q) noexcept {
    return *this = decompose1(q.convertToMatrix(), order);
}

TrotateXYZ TrotateXYZ::reorder(TrotOrder newOrder) const noexcept {
    if (newOrder == order)
        return *this;
    return decompose1(static_cast<T4dDblMatrix>(*this), newOrder);
}

TrotateXYZ TrotateXYZ::operator+(const TrotateXYZ& r) const noexcept {
    TrotateXYZ b = inOrder(r, order);
    return TrotateXYZ(x + b.x, y + b.y, z + b.z, order);
}

TrotateXYZ TrotateXYZ::operator-(const TrotateXYZ& r) const noexcept {
    TrotateXYZ b = inOrder(r, order);
    return TrotateXYZ(x - b.x, y - b.y, z - b.z, order);
}

TrotateXYZ TrotateXYZ::operator*(const Tquaternion& q) const noexcept {
    return combine(*this, q, *this + TrotateXYZ(q, order));
}

TrotateXYZ& TrotateXYZ::invertIt() noexcept {
    if (!validOrder(order))
        return *this;
    x = -x;
    y = -y;
    z = -z;
    order = kReverse[static_cast<unsigned>(order)];
    return *this;
}

TrotateXYZ& TrotateXYZ::bound() noexcept {
    x = std::remainder(x, kTwoPi);
    y = std::remainder(y, kTwoPi);
    z = std::remainder(z, kTwoPi);
    return *this;
}

TrotateXYZ TrotateXYZ::alternateSolution() const noexcept {
    TrotateXYZ b = bound(*this);
    switch (order) {
    case kXYZ:
    case kZYX: b = TrotateXYZ(b.x + kPi, kPi - b.y, b.z + kPi, order); break;
    case kYZX:
    case kXZY: b = TrotateXYZ(b.x + kPi, b.y + kPi, kPi - b.z, order); break;
    case kZXY:
    case kYXZ: b = TrotateXYZ(kPi - b.x, b.y + kPi, b.z + kPi, order); break;
    default: return b;
    }
    return b.bound();
}

TrotateXYZ TrotateXYZ::closestCut(const TrotateXYZ& ref) const noexcept {
    TrotateXYZ r = inOrder(ref, order);
    return TrotateXYZ(r.x + std::remainder(x - r.x, kTwoPi), r.y + std::remainder(y - r.y, kTwoPi),
                      r.z + std::remainder(z - r.z, kTwoPi), order);
}

TrotateXYZ TrotateXYZ::closestSolution(const TrotateXYZ& ref) const noexcept {
    return closestSolution(ref, T4dDblVector(1.0, 1.0, 1.0));
}

TrotateXYZ TrotateXYZ::closestSolution(const TrotateXYZ& ref,
                                       const T4dDblVector& weights) const noexcept {
    TrotateXYZ r = inOrder(ref, order);
    TrotateXYZ a = bound(*this);
    TrotateXYZ b = alternateSolution();
    double da[3], db[3];
    const double wt[3] = {weights.x, weights.y, weights.z};
    double na = 0.0, nb = 0.0;
    for (unsigned i = 0; i < 3; ++i) {
        da[i] = std::remainder(a[i] - r[i], kTwoPi);
        db[i] = std::remainder(b[i] - r[i], kTwoPi);
        na += std::fabs(da[i] * wt[i]);
        nb += std::fabs(db[i] * wt[i]);
    }
    const double* d = nb < na ? db : da;
    return TrotateXYZ(r.x + d[0], r.y + d[1], r.z + d[2], order);
}

TrotateXYZ& TrotateXYZ::incrementalRotateBy(double angle, Taxis axis) noexcept {
    if (!std::isfinite(angle))
        return *this;
    const int i = static_cast<int>(axis);
    // One step per 45 degrees would let a huge angle run for hours (and past 2^53 steps the
    // counter stops moving): beyond kMaxTurns whole turns, the turns above it are dropped, which
    // leaves the same rotation with at most kMaxTurns turns accumulated in the angles.
    constexpr double kMaxTurns = 1024.0;
    if (std::fabs(angle) > 2.0 * kPi * kMaxTurns)
        angle = std::copysign(std::fmod(std::fabs(angle), 2.0 * kPi) + 2.0 * kPi * kMaxTurns,
                              angle);
    const double step = angle > 0.0 ? 0.25 * kPi : -0.25 * kPi;
    const double n = std::trunc(angle / step);
    if (n > 0.0) {
        const Tquaternion stepRotation = axisQuaternion(i, step);
        for (double k = 0.0; k < n; k += 1.0)
            *this *= stepRotation;
    }
    double rest = angle - n * step;
    *this *= rest == 0.0 ? Tquaternion::identity : axisQuaternion(i, rest);
    return *this;
}

bool TrotateXYZ::equivalent(const TrotateXYZ& r, double tol) const noexcept {
    return order == r.order && std::fabs(x - r.x) <= tol && std::fabs(y - r.y) <= tol &&
           std::fabs(z - r.z) <= tol;
}

bool TrotateXYZ::isZero(double tol) const noexcept {
    return std::fabs(x) <= tol && std::fabs(y) <= tol && std::fabs(z) <= tol;
}

double TrotateXYZ::norm1() const noexcept {
    return std::fabs(x) + std::fabs(y) + std::fabs(z);
}

namespace foundation::detail {

T4dDblVector rotateVector(const T4dDblVector& v, const TrotateXYZ& r) {
    return rotateVector(v, static_cast<Tquaternion>(r));
}

} // namespace foundation::detail
