// TrotateXYZ, a rotation as three Euler angles with a rotation order, and TrotOrder, the six
// orders. Angles are kept as given (never wrapped) so that animated rotations can accumulate
// several turns; the operations that combine rotations go through quaternions and then choose,
// among the angle triples that give the same rotation, the one closest to a hint, so that a
// sequence of small changes gives a continuous sequence of angles.
#pragma once

#include <foundation/container/Tarray.h>
#include <foundation/geometry/T4dDblMatrix.h>
#include <foundation/geometry/T4dDblVector.h>
#include <foundation/geometry/fwd.h>

/// The order in which the three axis rotations are applied, first axis first (row vectors: the
/// matrix is R(first)·R(middle)·R(last)). Values outside 0 to 5 are not valid orders.
enum TrotOrder : int {
    kXYZ = 0, ///< R = Rx·Ry·Rz
    kYZX = 1, ///< R = Ry·Rz·Rx
    kZXY = 2, ///< R = Rz·Rx·Ry
    kXZY = 3, ///< R = Rx·Rz·Ry
    kYXZ = 4, ///< R = Ry·Rx·Rz
    kZYX = 5  ///< R = Rz·Ry·Rx
};

/// A rotation as angles (radians) about X, Y and Z applied in `order`. Plain value; the default
/// is no rotation in order xyz. An invalid order is read as xyz by the conversions.
class FOUNDATION_API TrotateXYZ {
public:
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    TrotOrder order = kXYZ;

    /// No rotation, order xyz.
    constexpr TrotateXYZ() noexcept = default;
    /// The angles (radians) about X, Y and Z, applied in `rotOrder`.
    constexpr TrotateXYZ(double ax, double ay, double az, TrotOrder rotOrder = kXYZ) noexcept
        : x(ax), y(ay), z(az), order(rotOrder) {}
    /// The angles of the upper-left 3x3 block of `m` in `rotOrder` (see decompose1).
    explicit TrotateXYZ(const T4dDblMatrix& m, TrotOrder rotOrder = kXYZ) noexcept
        : order(rotOrder) {
        *this = m;
    }
    /// The angles of `q` in `rotOrder` (see decompose1).
    explicit TrotateXYZ(const Tquaternion& q, TrotOrder rotOrder = kXYZ) noexcept
        : order(rotOrder) {
        *this = q;
    }

    /// Angle `i` (0 = x, 1 = y, 2 = z); no range check.
    double value(unsigned i) const noexcept { return (*this)[i]; }
    /// Angle `i` (0 = x, 1 = y, 2 = z); no range check.
    double& operator[](unsigned i) noexcept { return i == 0 ? x : i == 1 ? y : z; }
    /// Angle `i` (0 = x, 1 = y, 2 = z); no range check.
    double operator[](unsigned i) const noexcept { return i == 0 ? x : i == 1 ? y : z; }
    /// The three angles as a vector.
    T4dDblVector asVector() const noexcept { return T4dDblVector(x, y, z); }

    /// The product of the single-axis quaternions in the order's sequence (first axis first);
    /// angles of exactly 0 contribute no factor.
    operator Tquaternion() const noexcept;
    /// The matrix of the quaternion above.
    operator T4dDblMatrix() const noexcept;

    /// Extracts from the upper-left 3x3 block of `m` the angles that reproduce it in `rotOrder`,
    /// into `solutions[0]` and `solutions[1]`. Returns true with two solutions (the second is the
    /// other triple of the same rotation), or false in gimbal lock with one solution whose last
    /// angle is 0 (copied into both slots). Every angle of a solution with two lies in (-π, π].
    static bool decompose(const T4dDblMatrix& m, TrotOrder rotOrder,
                          TrotateXYZ solutions[2]) noexcept;
    /// The first solution of decompose, or the second when there is one and its summed absolute
    /// angle is strictly smaller (both measured within (-π, π]).
    static TrotateXYZ decompose1(const T4dDblMatrix& m, TrotOrder rotOrder) noexcept;
    /// The rotation `a` followed by `b`, as angles in a's order, each moved by whole turns into
    /// [hint - π, hint + π) of the matching angle of `hint`; the second solution is taken when its
    /// summed absolute distance to the hint is strictly smaller.
    static TrotateXYZ decompose2(const TrotateXYZ& a, const TrotateXYZ& b,
                                 const TrotateXYZ& hint) noexcept;
    /// decompose2 with the hint a + b.
    static TrotateXYZ decompose2(const TrotateXYZ& a, const TrotateXYZ& b) noexcept;
    /// Sets this rotation to `q` in its current order, choosing the angles closest to the current
    /// ones (the decompose2 rule with this rotation as the hint). Returns this rotation.
    TrotateXYZ& quaternionToRotateXYZ(const Tquaternion& q) noexcept;

    /// The angles of the block of `m` in the current order (decompose1).
    TrotateXYZ& operator=(const T4dDblMatrix& m) noexcept;
    /// The angles of `q` in the current order (decompose1).
    TrotateXYZ& operator=(const Tquaternion& q) noexcept;
    /// The same rotation in `newOrder` (decompose1 of its matrix); unchanged when the order is
    /// already `newOrder`.
    TrotateXYZ reorder(TrotOrder newOrder) const noexcept;
    /// In-place reorder.
    TrotateXYZ& reorderIt(TrotOrder newOrder) noexcept { return *this = reorder(newOrder); }

    /// Angle sums after reordering `r` to this order; keeps this order.
    TrotateXYZ operator+(const TrotateXYZ& r) const noexcept;
    TrotateXYZ& operator+=(const TrotateXYZ& r) noexcept { return *this = *this + r; }
    /// Angle differences after reordering `r` to this order; keeps this order.
    TrotateXYZ operator-(const TrotateXYZ& r) const noexcept;
    TrotateXYZ& operator-=(const TrotateXYZ& r) noexcept { return *this = *this - r; }
    /// All three angles negated, order unchanged (not the inverse rotation; see inverse).
    TrotateXYZ operator-() const noexcept { return TrotateXYZ(-x, -y, -z, order); }
    /// The angles scaled by `s`, order unchanged.
    TrotateXYZ operator*(double s) const noexcept { return TrotateXYZ(x * s, y * s, z * s, order); }
    TrotateXYZ& operator*=(double s) noexcept { return *this = *this * s; }
    /// This rotation followed by `r`: decompose2(this, r).
    TrotateXYZ operator*(const TrotateXYZ& r) const noexcept { return decompose2(*this, r); }
    /// This rotation followed by `q`: decompose2(this, q in this order).
    TrotateXYZ operator*(const Tquaternion& q) const noexcept;
    TrotateXYZ& operator*=(const TrotateXYZ& r) noexcept { return *this = *this * r; }
    TrotateXYZ& operator*=(const Tquaternion& q) noexcept { return *this = *this * q; }

    /// The inverse rotation: angles negated, order reversed (xyz↔zyx, yzx↔xzy, zxy↔yxz). A
    /// rotation with an invalid order is returned unchanged.
    TrotateXYZ inverse() const noexcept {
        TrotateXYZ r = *this;
        return r.invertIt();
    }
    /// In-place inverse.
    TrotateXYZ& invertIt() noexcept;

    /// Each angle replaced by its IEEE remainder with respect to 2π (into [-π, π]).
    TrotateXYZ& bound() noexcept;
    /// A bounded copy of `r`.
    static TrotateXYZ bound(const TrotateXYZ& r) noexcept {
        TrotateXYZ b = r;
        return b.bound();
    }
    /// The other bounded angle triple of the same rotation (an invalid order gives the bounded
    /// triple itself).
    TrotateXYZ alternateSolution() const noexcept;
    /// This rotation with every angle moved by whole turns to within π of the matching angle of
    /// `ref` (after reordering `ref` to this order).
    TrotateXYZ closestCut(const TrotateXYZ& ref) const noexcept;
    /// Of this triple and its alternate solution, the one closest to `ref` in summed absolute
    /// (bounded) angle difference, expressed as ref plus that difference; the alternate is taken
    /// only when strictly closer.
    TrotateXYZ closestSolution(const TrotateXYZ& ref) const noexcept;
    /// As closestSolution, each angle difference multiplied by the matching weight first.
    TrotateXYZ closestSolution(const TrotateXYZ& ref, const T4dDblVector& weights) const noexcept;
    /// Applies a rotation by `angle` radians about `axis` after this one, in steps of 45 degrees
    /// and a remainder, so that large rotations accumulate in the angles instead of wrapping.
    /// At most 1024 whole turns accumulate: turns beyond them are dropped (same rotation), so a
    /// huge angle costs bounded time. A non-finite angle changes nothing.
    TrotateXYZ& incrementalRotateBy(double angle, Taxis axis) noexcept;

    /// Same order and every angle within `tol`.
    bool equivalent(const TrotateXYZ& r, double tol) const noexcept;
    /// Every angle's magnitude at most `tol`.
    bool isZero(double tol) const noexcept;
    /// The sum of the absolute angles.
    double norm1() const noexcept;
    /// Exact comparison of the angles and the order.
    bool operator==(const TrotateXYZ& r) const noexcept {
        return x == r.x && y == r.y && z == r.z && order == r.order;
    }
    bool operator!=(const TrotateXYZ& r) const noexcept { return !(*this == r); }
};

/// A typed array of Euler rotations by value.
FOUNDATION_TYPED_ARRAY(TrotateXYZArray, TrotateXYZ);
