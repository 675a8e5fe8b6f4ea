// Bounding volumes: the empty region, the whole space, the axis-aligned box, the sphere and the
// view frustum under the polymorphic `Tbounds`. The geometry of each kind is a plain class template
// over the scalar type (`TintervalOf`, `TboxOf`, `TsphereOf`, `TfrustumOf` in foundation::detail),
// shared with the single-precision family of TfltBounds.h; the polymorphic classes here are thin
// shells that add the virtual slots and the dispatch on `type()`. Specific-type calls (a box
// transformed by a matrix, a box classified against a frustum) never go through a virtual call or
// allocate. Points are taken as cartesian (w = 1): their x, y and z are used as they stand.
#pragma once

#include <foundation/container/Tarray.h>
#include <foundation/core/api.h>
#include <foundation/geometry/T4dDblMatrix.h>
#include <foundation/geometry/T4dDblVector.h>
#include <foundation/geometry/Tplane.h>
#include <foundation/geometry/fwd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace foundation::detail {

/// The extent of the null box per precision: its minima hold +kNullExtent, its maxima the
/// negation (1e20 in double, 1e8 in single precision).
template <class R> inline constexpr R kNullExtent = std::is_same_v<R, float> ? R(1e8) : R(1e20);

/// One closed interval [min, max]; null (min > max) by default.
template <class R> class TintervalOf {
public:
    R fMin, fMax;

    /// The null interval (kNullExtent, -kNullExtent).
    constexpr TintervalOf() noexcept : fMin(kNullExtent<R>), fMax(-kNullExtent<R>) {}
    /// The values as given (no sorting: min > max gives a null interval).
    constexpr TintervalOf(R min, R max) noexcept : fMin(min), fMax(max) {}
    /// From the other precision; a null interval stays the canonical null interval. Narrowing to
    /// single precision is explicit.
    template <class S>
    requires(!std::is_same_v<S, R>) explicit(sizeof(S) > sizeof(R)) constexpr TintervalOf(
        const TintervalOf<S>& i) noexcept
        : TintervalOf() {
        if (!i.isNull()) {
            fMin = static_cast<R>(i.fMin);
            fMax = static_cast<R>(i.fMax);
        }
    }

    bool isNull() const noexcept { return fMin > fMax; }
    void clear() noexcept { *this = TintervalOf(); }
    R min() const noexcept { return fMin; }
    R max() const noexcept { return fMax; }
    /// max - min; 0 for a null interval.
    R size() const noexcept { return isNull() ? R(0) : fMax - fMin; }
    /// The midpoint; 0 for a null interval.
    R center() const noexcept { return isNull() ? R(0) : (fMin + fMax) * R(0.5); }

    /// Closed: min ≤ v ≤ max.
    bool contains(R v) const noexcept { return fMin <= v && v <= fMax; }
    /// The same with the interval grown by tol at both ends.
    bool contains(R v, R tol) const noexcept { return fMin - tol <= v && v <= fMax + tol; }
    /// The other interval lies within this one, inclusive.
    bool contains(const TintervalOf& i) const noexcept { return fMin <= i.fMin && i.fMax <= fMax; }
    /// The same with this interval grown by tol at both ends.
    bool containsInterval(const TintervalOf& i, R tol) const noexcept {
        return fMin - tol <= i.fMin && i.fMax <= fMax + tol;
    }
    /// The closed intervals overlap (touching intervals intersect).
    bool intersects(const TintervalOf& i) const noexcept {
        return fMin <= i.fMax && i.fMin <= fMax;
    }
    /// The same with this interval grown by tol at both ends.
    bool intersects(const TintervalOf& i, R tol) const noexcept {
        return fMin - tol <= i.fMax && i.fMin <= fMax + tol;
    }
    /// Mixed precision: compared in the wider type.
    template <class S>
    requires(!std::is_same_v<S, R>) bool contains(const TintervalOf<S>& i) const noexcept {
        using W = std::common_type_t<R, S>;
        return W(fMin) <= W(i.fMin) && W(i.fMax) <= W(fMax);
    }
    template <class S>
    requires(!std::is_same_v<S, R>) bool intersects(const TintervalOf<S>& i) const noexcept {
        using W = std::common_type_t<R, S>;
        return W(fMin) <= W(i.fMax) && W(i.fMin) <= W(fMax);
    }

    /// Lowers min and raises max to include v.
    void expand(R v) noexcept {
        fMin = std::min(fMin, v);
        fMax = std::max(fMax, v);
    }
    /// Includes the other interval; a null one contributes nothing.
    void expand(const TintervalOf& i) noexcept {
        if (i.isNull())
            return;
        fMin = std::min(fMin, i.fMin);
        fMax = std::max(fMax, i.fMax);
    }
    template <class S>
    requires(!std::is_same_v<S, R>) void expand(const TintervalOf<S>& i) noexcept {
        expand(TintervalOf(i));
    }
    /// Raises min to at least v.
    void clipMin(R v) noexcept { fMin = std::max(fMin, v); }
    /// Lowers max to at most v.
    void clipMax(R v) noexcept { fMax = std::min(fMax, v); }
    /// The single value v.
    void setRange(R v) noexcept { fMin = fMax = v; }
    /// The interval between a and b in either order.
    void setRange(R a, R b) noexcept {
        fMin = std::min(a, b);
        fMax = std::max(a, b);
    }
    /// The values as given.
    void setLimits(R min, R max) noexcept {
        fMin = min;
        fMax = max;
    }

    /// Larger minimum and smaller maximum; may be null.
    TintervalOf intersection(const TintervalOf& i) const noexcept {
        return TintervalOf(std::max(fMin, i.fMin), std::min(fMax, i.fMax));
    }
    TintervalOf operator&(const TintervalOf& i) const noexcept { return intersection(i); }
    TintervalOf& operator&=(const TintervalOf& i) noexcept { return *this = intersection(i); }
    /// Smaller minimum and larger maximum; a null operand contributes nothing.
    TintervalOf unionOp(const TintervalOf& i) const noexcept {
        TintervalOf r = *this;
        r.expand(i);
        return r;
    }
    TintervalOf operator|(const TintervalOf& i) const noexcept { return unionOp(i); }
    TintervalOf& operator|=(const TintervalOf& i) noexcept {
        expand(i);
        return *this;
    }
    template <class S>
    requires(!std::is_same_v<S, R>) TintervalOf intersection(const TintervalOf<S>& i)
    const noexcept { return intersection(TintervalOf(i)); }
    template <class S>
    requires(!std::is_same_v<S, R>) TintervalOf unionOp(const TintervalOf<S>& i)
    const noexcept { return unionOp(TintervalOf(i)); }

    bool operator==(const TintervalOf& i) const noexcept {
        return fMin == i.fMin && fMax == i.fMax;
    }
    bool operator!=(const TintervalOf& i) const noexcept { return !(*this == i); }
};

template <class R> class TsphereOf;
template <class R> class TfrustumOf;

/// The axis-aligned box: three closed intervals, stored x min, x max, y min, y max, z min, z max.
/// The null box (the default) has every interval null; `isNull` tests the x interval only.
template <class R> class TboxOf {
public:
    using Point = T4dPointOf<R>;
    using Vector = T4dVectorOf<R>;
    using Matrix = T4dMatrixOf<R>;
    using Interval = TintervalOf<R>;
    using Sphere = TsphereOf<R>;

    Interval fAxis[3];

    /// The null box.
    constexpr TboxOf() noexcept = default;
    /// The box of the two corner points (either order per axis).
    TboxOf(const Point& p, const Point& q) noexcept { setRange(p, q); }
    /// The box of `count` points (null for none).
    TboxOf(const Point* points, unsigned count) noexcept { includePoints(points, count); }
    /// The box of the points of the array (null for none).
    explicit TboxOf(const TtypedArray<Point>& points) noexcept { includePoints(points); }
    /// Center ± radius on every axis.
    explicit TboxOf(const Sphere& s) noexcept { expand(s); }
    /// From three intervals.
    constexpr TboxOf(const Interval& x, const Interval& y, const Interval& z) noexcept
        : fAxis{x, y, z} {}
    /// From the other precision (null stays null); narrowing to single precision is explicit.
    template <class S>
    requires(!std::is_same_v<S, R>) explicit(sizeof(S) > sizeof(R))
        TboxOf(const TboxOf<S>& b) noexcept
        : fAxis{Interval(b.fAxis[0]), Interval(b.fAxis[1]), Interval(b.fAxis[2])} {
        if (b.isNull())
            clear();
    }

    /// The interval of axis 0 (x), 1 (y) or 2 (z); no range check.
    Interval& interval(unsigned axis) noexcept { return fAxis[axis]; }
    const Interval& interval(unsigned axis) const noexcept { return fAxis[axis]; }

    /// x min greater than x max.
    bool isNull() const noexcept { return fAxis[0].isNull(); }
    /// Makes the box null.
    void clear() noexcept { *this = TboxOf(); }

    /// Each minimum lowered and each maximum raised to include the point.
    void expand(R x, R y, R z) noexcept {
        fAxis[0].expand(x);
        fAxis[1].expand(y);
        fAxis[2].expand(z);
    }
    void expand(const Point& p) noexcept { expand(p.x, p.y, p.z); }
    void includePoint(const Point& p) noexcept { expand(p.x, p.y, p.z); }
    /// Includes the other box; a null box contributes nothing.
    void expand(const TboxOf& b) noexcept {
        if (b.isNull())
            return;
        for (int i = 0; i < 3; ++i)
            fAxis[i].expand(b.fAxis[i]);
    }
    void includeBox(const TboxOf& b) noexcept { expand(b); }
    void includePoints(const Point* points, unsigned count) noexcept {
        for (unsigned i = 0; i < count; ++i)
            expand(points[i].x, points[i].y, points[i].z);
    }
    void includePoints(const TtypedArray<Point>& points) noexcept {
        includePoints(points.data(), points.length());
    }
    /// Includes both ends of a line segment.
    void includeLine(const Point& p, const Point& q) noexcept {
        expand(p);
        expand(q);
    }
    /// Includes the sphere's box (center ± radius).
    void expand(const Sphere& s) noexcept;
    /// On a non-null box, widens each axis symmetrically about its center until its extent is at
    /// least the given one; a null box is left alone.
    void expandFromCenter(R dx, R dy, R dz) noexcept {
        if (isNull())
            return;
        R want[3] = {dx, dy, dz};
        for (int i = 0; i < 3; ++i) {
            Interval& a = fAxis[i];
            if (a.fMax - a.fMin < want[i]) {
                R c = (a.fMin + a.fMax) * R(0.5), h = want[i] * R(0.5);
                a.fMin = c - h;
                a.fMax = c + h;
            }
        }
    }
    /// The box of the single point p.
    void setRange(const Point& p) noexcept {
        fAxis[0].setRange(p.x);
        fAxis[1].setRange(p.y);
        fAxis[2].setRange(p.z);
    }
    /// The box of the two points (either order per axis).
    void setRange(const Point& p, const Point& q) noexcept {
        fAxis[0].setRange(p.x, q.x);
        fAxis[1].setRange(p.y, q.y);
        fAxis[2].setRange(p.z, q.z);
    }
    /// The limits as given, unsorted (a minimum above its maximum makes that axis null).
    void setLimits(const Point& min, const Point& max) noexcept {
        setLimits(min.x, min.y, min.z, max.x, max.y, max.z);
    }
    /// The six-value form, grouped as the point form: minima x, y, z, then maxima x, y, z.
    void setLimits(R xMin, R yMin, R zMin, R xMax, R yMax, R zMax) noexcept {
        fAxis[0].setLimits(xMin, xMax);
        fAxis[1].setLimits(yMin, yMax);
        fAxis[2].setLimits(zMin, zMax);
    }
    /// Raises each minimum to at least p's coordinate.
    void clipMin(const Point& p) noexcept {
        fAxis[0].clipMin(p.x);
        fAxis[1].clipMin(p.y);
        fAxis[2].clipMin(p.z);
    }
    /// Lowers each maximum to at most p's coordinate.
    void clipMax(const Point& p) noexcept {
        fAxis[0].clipMax(p.x);
        fAxis[1].clipMax(p.y);
        fAxis[2].clipMax(p.z);
    }

    /// The minimum corner (w = 1); the origin for a null box.
    Point min() const noexcept {
        return isNull() ? Point() : makeBoundsPoint<R>(fAxis[0].fMin, fAxis[1].fMin, fAxis[2].fMin);
    }
    /// The maximum corner (w = 1); the origin for a null box.
    Point max() const noexcept {
        return isNull() ? Point() : makeBoundsPoint<R>(fAxis[0].fMax, fAxis[1].fMax, fAxis[2].fMax);
    }
    /// The two corners; false (arguments untouched) for a null box.
    bool limits(Point& min, Point& max) const noexcept {
        if (isNull())
            return false;
        min = this->min();
        max = this->max();
        return true;
    }
    /// The six values grouped as setLimits; false (arguments untouched) for a null box.
    bool limits(R& xMin, R& yMin, R& zMin, R& xMax, R& yMax, R& zMax) const noexcept {
        if (isNull())
            return false;
        xMin = fAxis[0].fMin;
        yMin = fAxis[1].fMin;
        zMin = fAxis[2].fMin;
        xMax = fAxis[0].fMax;
        yMax = fAxis[1].fMax;
        zMax = fAxis[2].fMax;
        return true;
    }
    /// The middle (w = 1); the origin for a null box.
    Point center() const noexcept {
        return isNull()
                   ? Point()
                   : makeBoundsPoint<R>(fAxis[0].center(), fAxis[1].center(), fAxis[2].center());
    }
    /// The extents as a vector; zero for a null box.
    Vector size() const noexcept {
        return isNull() ? Vector() : makeBoundsVector<R>(width(), height(), depth());
    }
    /// The x extent (0 when null); `height` y, `depth` z.
    R width() const noexcept { return isNull() ? R(0) : fAxis[0].fMax - fAxis[0].fMin; }
    R height() const noexcept { return isNull() ? R(0) : fAxis[1].fMax - fAxis[1].fMin; }
    R depth() const noexcept { return isNull() ? R(0) : fAxis[2].fMax - fAxis[2].fMin; }

    /// Closed on every side: min ≤ coordinate ≤ max.
    bool contains(const Point& p) const noexcept {
        return fAxis[0].contains(p.x) && fAxis[1].contains(p.y) && fAxis[2].contains(p.z);
    }
    /// Each of the other box's intervals lies within this box's, inclusive.
    bool contains(const TboxOf& b) const noexcept {
        return fAxis[0].contains(b.fAxis[0]) && fAxis[1].contains(b.fAxis[1]) &&
               fAxis[2].contains(b.fAxis[2]);
    }
    /// contains(p) with this box grown by tol on every side.
    bool containsPoint(const Point& p, R tol) const noexcept {
        return fAxis[0].contains(p.x, tol) && fAxis[1].contains(p.y, tol) &&
               fAxis[2].contains(p.z, tol);
    }
    /// contains(b) with this box grown by tol on every side.
    bool containsBox(const TboxOf& b, R tol) const noexcept {
        return fAxis[0].containsInterval(b.fAxis[0], tol) &&
               fAxis[1].containsInterval(b.fAxis[1], tol) &&
               fAxis[2].containsInterval(b.fAxis[2], tol);
    }
    /// The sphere's box lies within this box.
    bool contains(const Sphere& s) const noexcept;
    /// The closed intervals overlap on all three axes (touching boxes intersect).
    bool operator&&(const TboxOf& b) const noexcept {
        return fAxis[0].intersects(b.fAxis[0]) && fAxis[1].intersects(b.fAxis[1]) &&
               fAxis[2].intersects(b.fAxis[2]);
    }
    /// The same with this box grown by tol on every side.
    bool intersectsBox(const TboxOf& b, R tol) const noexcept {
        return fAxis[0].intersects(b.fAxis[0], tol) && fAxis[1].intersects(b.fAxis[1], tol) &&
               fAxis[2].intersects(b.fAxis[2], tol);
    }
    /// The squared distance from the center to the box is not greater than the squared radius;
    /// false for a null box.
    bool intersectsSphere(const Point& center, R radius, R tol) const noexcept {
        if (isNull())
            return false;
        R c[3] = {center.x, center.y, center.z};
        R d2 = 0;
        for (int i = 0; i < 3; ++i) {
            R e = c[i] < fAxis[i].fMin   ? fAxis[i].fMin - c[i]
                  : c[i] > fAxis[i].fMax ? c[i] - fAxis[i].fMax
                                         : R(0);
            d2 += e * e;
        }
        R r = radius + tol;
        return d2 <= r * r;
    }
    bool intersects(const Sphere& s) const noexcept;

    /// Per-axis smaller minimum and larger maximum; a null operand contributes nothing.
    TboxOf unionOp(const TboxOf& b) const noexcept {
        if (isNull())
            return b;
        TboxOf r = *this;
        r.expand(b);
        return r;
    }
    TboxOf operator|(const TboxOf& b) const noexcept { return unionOp(b); }
    /// Per-axis larger minimum and smaller maximum (the result may be null).
    TboxOf intersection(const TboxOf& b) const noexcept {
        return TboxOf(fAxis[0].intersection(b.fAxis[0]), fAxis[1].intersection(b.fAxis[1]),
                      fAxis[2].intersection(b.fAxis[2]));
    }
    TboxOf operator&(const TboxOf& b) const noexcept { return intersection(b); }

    /// The exact box of the transformed box: for each result axis j both bounds start at m[3][j],
    /// and for each source axis i the smaller of min_i·m[i][j] and max_i·m[i][j] goes to the
    /// minimum, the larger to the maximum. The projective column is ignored; null stays null.
    void transformUsing(const Matrix& m) noexcept {
        if (isNull())
            return;
        R lo[3], hi[3];
        for (int j = 0; j < 3; ++j) {
            R l = m[3][j], h = m[3][j];
            for (int i = 0; i < 3; ++i) {
                R a = fAxis[i].fMin * m[i][j];
                R b = fAxis[i].fMax * m[i][j];
                l += std::min(a, b);
                h += std::max(a, b);
            }
            lo[j] = l;
            hi[j] = h;
        }
        for (int j = 0; j < 3; ++j) {
            fAxis[j].fMin = lo[j];
            fAxis[j].fMax = hi[j];
        }
    }
    TboxOf operator*(const Matrix& m) const noexcept {
        TboxOf r = *this;
        r.transformUsing(m);
        return r;
    }

    /// All six values compared exactly.
    bool operator==(const TboxOf& b) const noexcept {
        return fAxis[0] == b.fAxis[0] && fAxis[1] == b.fAxis[1] && fAxis[2] == b.fAxis[2];
    }
    bool operator!=(const TboxOf& b) const noexcept { return !(*this == b); }
};

/// Storage for the squared radius, kept only by the single-precision sphere.
struct TnoRadius2 {};

/// The sphere: a center and a radius (the single-precision form keeps the squared radius too).
template <class R> class FOUNDATION_API TsphereOf {
public:
    using Point = T4dPointOf<R>;
    using Vector = T4dVectorOf<R>;
    using Matrix = T4dMatrixOf<R>;
    using Box = TboxOf<R>;
    using Line = TlineOf<R>;
    /// Whether radius² is stored beside the radius (single precision) or computed.
    static constexpr bool kKeepsRadius2 = std::is_same_v<R, float>;

    /// Center the origin (0, 0, 0, 1), radius 0.
    TsphereOf() noexcept : fCenter(), fRadius(0) { setRadius(0); }
    TsphereOf(const Point& center, R radius) noexcept { set(center, radius); }
    /// `set(box)`.
    explicit TsphereOf(const Box& b) noexcept { set(b); }
    /// The sphere of the points: the pair with the smallest and largest coordinate along an axis
    /// that lies farthest apart gives the start, then the sphere is expanded by every point in
    /// order. No points give the default sphere.
    TsphereOf(const Point* points, unsigned count) noexcept;
    explicit TsphereOf(const TtypedArray<Point>& points) noexcept
        : TsphereOf(points.data(), points.length()) {}
    /// From the other precision; narrowing to single precision is explicit.
    template <class S>
    requires(!std::is_same_v<S, R>) explicit(sizeof(S) > sizeof(R))
        TsphereOf(const TsphereOf<S>& s) noexcept {
        Point c;
        c.x = static_cast<R>(s.center().x);
        c.y = static_cast<R>(s.center().y);
        c.z = static_cast<R>(s.center().z);
        c.w = static_cast<R>(s.center().w);
        set(c, static_cast<R>(s.radius()));
    }

    void set(const Point& center, R radius) noexcept {
        fCenter = center;
        setRadius(radius);
    }
    /// A null box gives the origin with radius 0; otherwise the box's center and half its
    /// diagonal.
    void set(const Box& b) noexcept;
    const Point& center() const noexcept { return fCenter; }
    R radius() const noexcept { return fRadius; }
    /// The squared radius.
    R radius2() const noexcept {
        if constexpr (kKeepsRadius2)
            return fRadius2;
        else
            return fRadius * fRadius;
    }
    void setCenter(const Point& c) noexcept { fCenter = c; }
    void setRadius(R r) noexcept {
        fRadius = r;
        if constexpr (kKeepsRadius2)
            fRadius2 = r * r;
    }

    /// Squared distance ≤ squared radius (closed).
    bool contains(const Point& p) const noexcept {
        R dx = p.x - fCenter.x, dy = p.y - fCenter.y, dz = p.z - fCenter.z;
        return dx * dx + dy * dy + dz * dz <= radius2();
    }
    /// Distance between centers + s.radius ≤ radius.
    bool contains(const TsphereOf& s) const noexcept {
        return centerDistance(s) + s.fRadius <= fRadius;
    }
    /// Every corner of the box lies in the sphere; false for a null box.
    bool contains(const Box& b) const noexcept;
    /// Distance between centers strictly less than the sum of the radii (touching spheres do not
    /// intersect).
    bool intersects(const TsphereOf& s) const noexcept {
        return centerDistance(s) < fRadius + s.fRadius;
    }
    /// As the box's sphere test.
    bool intersects(const Box& b) const noexcept { return b.intersectsSphere(fCenter, fRadius, 0); }
    /// The line passes within the radius of the center (closed: a tangent line intersects).
    bool intersects(const Line& l) const noexcept;

    /// Nothing when p is inside; otherwise the smallest sphere holding p and the old sphere.
    void expand(const Point& p) noexcept;
    /// Nothing when s lies inside; s when this lies inside s; otherwise the smallest sphere
    /// holding both.
    void expand(const TsphereOf& s) noexcept;
    /// Expanded by each of the box's eight corners (nothing for a null box).
    void expand(const Box& b) noexcept;

    /// The center becomes center·M (four components, no division); the radius is multiplied by
    /// the largest length of the first three rows of M's 3x3 block.
    void transformUsing(const Matrix& m) noexcept;
    TsphereOf operator*(const Matrix& m) const noexcept {
        TsphereOf r = *this;
        r.transformUsing(m);
        return r;
    }

    /// Exact on the center's four components and the radius.
    bool operator==(const TsphereOf& s) const noexcept {
        return fCenter.x == s.fCenter.x && fCenter.y == s.fCenter.y && fCenter.z == s.fCenter.z &&
               fCenter.w == s.fCenter.w && fRadius == s.fRadius;
    }
    bool operator!=(const TsphereOf& s) const noexcept { return !(*this == s); }

protected:
    R centerDistance(const TsphereOf& s) const noexcept {
        R dx = s.fCenter.x - fCenter.x, dy = s.fCenter.y - fCenter.y, dz = s.fCenter.z - fCenter.z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }

    Point fCenter;
    R fRadius;
    [[no_unique_address]] std::conditional_t<kKeepsRadius2, R, TnoRadius2> fRadius2;
};

template <class R> void TboxOf<R>::expand(const Sphere& s) noexcept {
    const Point& c = s.center();
    R r = s.radius();
    expand(c.x - r, c.y - r, c.z - r);
    expand(c.x + r, c.y + r, c.z + r);
}

template <class R> bool TboxOf<R>::contains(const Sphere& s) const noexcept {
    const Point& c = s.center();
    R r = s.radius();
    return fAxis[0].contains(Interval(c.x - r, c.x + r)) &&
           fAxis[1].contains(Interval(c.y - r, c.y + r)) &&
           fAxis[2].contains(Interval(c.z - r, c.z + r));
}

template <class R> bool TboxOf<R>::intersects(const Sphere& s) const noexcept {
    return intersectsSphere(s.center(), s.radius(), 0);
}

/// The view frustum: eight corners (index bit 0 = right, bit 1 = top, bit 2 = far), the box of
/// the corners, the six face planes with outward normals, and the lookup tables `updateFrustum`
/// derives for the box tests. Corners are kept cartesian: a matrix that leaves w other than 1
/// (an inverse projection, say) has its corners divided by w.
template <class R> class FOUNDATION_API TfrustumOf {
public:
    using Point = T4dPointOf<R>;
    using Vector = T4dVectorOf<R>;
    using Matrix = T4dMatrixOf<R>;
    using Box = TboxOf<R>;
    using Sphere = TsphereOf<R>;
    using Plane = TplaneOf<R>;

    /// Face indices of `plane(i)`.
    enum Tface { kNear = 0, kLeft = 1, kRight = 2, kBottom = 3, kTop = 4, kFar = 5 };
    /// The corner quadruples of the faces, in `Tface` order.
    static constexpr unsigned char kFaceCorners[6][4] = {{0, 1, 3, 2}, {0, 2, 6, 4}, {3, 1, 5, 7},
                                                         {4, 5, 1, 0}, {2, 3, 7, 6}, {6, 7, 5, 4}};

    /// The cube [-1, 1]³ as an orthographic frustum (near at z = 1, far at z = -1).
    TfrustumOf() noexcept { setOrtho(-1, 1, -1, 1, -1, 1); }
    /// The frustum of a box: x and y by the index bits, the far corners at the minimum z. A null
    /// box gives the degenerate frustum with every corner at the origin.
    explicit TfrustumOf(const Box& b) noexcept;

    /// Orthographic: corners (l or r, b or t, -n or -f) by the index bits, each times M.
    void setOrtho(R l, R r, R b, R t, R n, R f, const Matrix& m = Matrix()) noexcept;
    /// Perspective: near corners as setOrtho, far corners with x and y scaled by f/n at z = -f,
    /// each times M. A near distance of magnitude ≤ the smallest divisor leaves it unchanged.
    void setFrustum(R l, R r, R b, R t, R n, R f, const Matrix& m = Matrix()) noexcept;
    /// Perspective by the horizontal field of view (radians) and the aspect (width / height):
    /// h = tan(fov/2), near corners (±h·n, ±h·n/aspect, -n), far (±h·f, ±h·f/aspect, -f), each
    /// times M. An aspect of magnitude ≤ the smallest divisor leaves it unchanged.
    void setPersp(R fov, R aspect, R n, R f, const Matrix& m = Matrix()) noexcept;
    /// The eight corners in index order, each times M.
    void setFrustum(const Point& c0, const Point& c1, const Point& c2, const Point& c3,
                    const Point& c4, const Point& c5, const Point& c6, const Point& c7,
                    const Matrix& m = Matrix()) noexcept;
    /// The eight corners from an array in index order, each times M.
    void setFrustum(const Point (&corners)[8], const Matrix& m = Matrix()) noexcept;
    /// Recomputes the corners' box, the six planes (normalised, turned to face outwards) and the
    /// per-plane and per-axis lookup tables.
    void updateFrustum() noexcept;

    /// 0 outside (outside the corners' box, closed, or outside any plane), else 1 inside.
    int classify(const Point& p) const noexcept;
    /// 0 outside, 1 inside, 2 intersecting. Never 0 for a box that shares a point with the
    /// frustum; 1 only when the whole box is inside.
    int classify(const Box& b) const noexcept;
    bool contains(const Point& p) const noexcept { return classify(p) == 1; }
    bool contains(const Box& b) const noexcept { return classify(b) == 1; }
    bool intersects(const Box& b) const noexcept { return classify(b) != 0; }
    /// classify(b) not outside; `inside` tells whether it was inside.
    bool intersects(const Box& b, bool& inside) const noexcept {
        int c = classify(b);
        inside = c == 1;
        return c != 0;
    }
    /// The sphere is inside every plane by at least its radius.
    bool contains(const Sphere& s) const noexcept;
    /// Conservative: false only when the sphere lies wholly outside one plane or misses the
    /// corners' box; a sphere near an edge outside the frustum may still count as intersecting.
    bool intersects(const Sphere& s) const noexcept;
    /// Every corner of the other frustum is inside this one.
    bool contains(const TfrustumOf& f) const noexcept;
    /// Conservative: false when the corners' boxes are apart or one frustum has all the other's
    /// corners outside one of its planes.
    bool intersects(const TfrustumOf& f) const noexcept;

    /// Corners times M (made cartesian), then updateFrustum().
    void transformUsing(const Matrix& m) noexcept;

    /// Corner i; no range check.
    const Point& corner(unsigned i) const noexcept { return fCorner[i]; }
    /// The box of the corners.
    Box bbox() const noexcept {
        Box b;
        b.setLimits(fBox[0], fBox[1], fBox[2], fBox[3], fBox[4], fBox[5]);
        return b;
    }
    /// Face plane i (a `Tface`); no range check.
    Plane plane(unsigned i) const noexcept {
        Plane p;
        p.setPlaneFast(fPlane[i][0], fPlane[i][1], fPlane[i][2], fPlane[i][3],
                       Plane::kDefaultTolerance);
        return p;
    }
    /// The angle in radians between the left and right faces seen from inside: π minus the angle
    /// between their outward normals (0 for an orthographic frustum).
    double horizontalFieldOfView() const noexcept;
    /// The same for the bottom and top faces.
    double verticalFieldOfView() const noexcept;

protected:
    /// One edge line of the frustum's outline projected onto a coordinate plane: the outline lies
    /// where nu·u + nv·v + off ≤ slop; `nearU`/`nearV` pick the box's nearest corner along
    /// (nu, nv) in the box's six-value layout.
    struct Tedge {
        R nu, nv, off;
        uint8_t nearU, nearV;
    };

    void placeCorners(const Point (&corners)[8], const Matrix& m) noexcept;

    Point fCorner[8];
    /// The corners' box: minimum x, y, z, then maximum x, y, z.
    R fBox[6];
    /// a, b, c, d per face.
    R fPlane[6][4];
    /// Per plane and axis, the index into a box's six values (minimum x, y, z, maximum x, y, z) of
    /// the coordinate farthest along the normal (axis + 3 when the normal's component is ≥ 0) and
    /// of the nearest.
    uint8_t fFar[6][3];
    uint8_t fNear[6][3];
    /// Per coordinate plane (dropping axis 0, 1, 2), the projected outline edges.
    Tedge fEdge[3][12];
    uint8_t fEdgeCount[3];
    /// The rounding allowance of the outline tests, relative to the frustum's size.
    R fSlop;
};

extern template class TsphereOf<double>;
extern template class TsphereOf<float>;
extern template class TfrustumOf<double>;
extern template class TfrustumOf<float>;

/// The enumerations of the polymorphic regions, declared once for both families: `Tbounds` and
/// `TfltBounds` derive from this (empty) struct, so `Tbounds::kFrustum` and
/// `TfltBounds::kFrustum` are the same value of the same type.
struct TboundsEnums {
    /// The kinds of region.
    enum TboundType {
        kNullBounds = 0,
        kUnBounded = 1,
        kBoundingBox = 2,
        kBoundingSphere = 3,
        kFrustum = 4
    };
    /// How one region lies against another.
    enum TisectType {
        kOutside = 0,     ///< disjoint
        kInside = 1,      ///< wholly contained
        kIntersecting = 2 ///< partly inside
    };
};

} // namespace foundation::detail

class TnullBounds;
class TunBounded;

/// A region of space asked cheap spatial questions without knowing its kind.
/// Its kinds (`TboundType`) and relations (`TisectType`) come from `TboundsEnums`.
class FOUNDATION_API Tbounds : public foundation::detail::TboundsEnums {
public:
    /// The kind of region.
    virtual TboundType type() const = 0;
    /// Whether the other region lies wholly within this one.
    virtual bool contains(const Tbounds& b) const = 0;
    /// Whether the point lies within this region.
    virtual bool contains(const T4dDblPoint& p) const = 0;
    /// Whether the regions meet.
    virtual bool intersects(const Tbounds& b) const = 0;
    /// kOutside when the regions do not meet, else kInside when this contains b, else
    /// kIntersecting.
    virtual TisectType classify(const Tbounds& b) const;
    /// kInside when this contains p, else kOutside.
    virtual TisectType classify(const T4dDblPoint& p) const;
    /// Transforms the region by M; the base leaves it unchanged.
    virtual void transformUsing(const T4dDblMatrix& m);
    /// Regions are owned and deleted through this base (a shared reference deletes what it holds),
    /// so the destructor is virtual, which deleting a derived region through it requires.
    virtual ~Tbounds();

    /// transformUsing(M).
    Tbounds& operator*=(const T4dDblMatrix& m) {
        transformUsing(m);
        return *this;
    }

protected:
    Tbounds() noexcept = default;
    Tbounds(const Tbounds&) noexcept = default;
    Tbounds& operator=(const Tbounds&) noexcept = default;
};

/// The empty region: contains and intersects nothing.
class FOUNDATION_API TnullBounds : public Tbounds {
public:
    TboundType type() const override { return kNullBounds; }
    bool contains(const Tbounds&) const override { return false; }
    bool contains(const T4dDblPoint&) const override { return false; }
    bool intersects(const Tbounds&) const override { return false; }
    ~TnullBounds() override;
};

/// The whole space: contains and intersects everything.
class FOUNDATION_API TunBounded : public Tbounds {
public:
    TboundType type() const override { return kUnBounded; }
    bool contains(const Tbounds&) const override { return true; }
    bool contains(const T4dDblPoint&) const override { return true; }
    bool intersects(const Tbounds&) const override { return true; }
    ~TunBounded() override;
};

/// The axis-aligned box: the geometry of `TboxOf<double>` (null = ±1e20) with the virtual slots.
class FOUNDATION_API TboundingBox : public Tbounds, public foundation::detail::TboxOf<double> {
    using Box = foundation::detail::TboxOf<double>;

public:
    using Box::Box;
    TboundingBox() noexcept = default;
    TboundingBox(const TboundingBox&) noexcept = default;
    TboundingBox& operator=(const TboundingBox&) noexcept = default;
    /// From the box geometry.
    TboundingBox(const Box& b) noexcept : Box(b) {}
    ~TboundingBox() override;

    TboundType type() const final { return kBoundingBox; }
    /// Dispatch on the other's type: null and unbounded give false; box, sphere and frustum the
    /// specific tests.
    bool contains(const Tbounds& b) const final;
    bool contains(const T4dDblPoint& p) const final { return Box::contains(p); }
    /// Dispatch on the other's type: null gives false, unbounded true; box, sphere and frustum the
    /// specific tests.
    bool intersects(const Tbounds& b) const final;
    void transformUsing(const T4dDblMatrix& m) final { Box::transformUsing(m); }

    using Box::contains;
    using Box::intersects;
    bool contains(const TboundingBox& b) const noexcept { return Box::contains(b); }
    bool contains(const TboundingSphere& s) const noexcept;
    /// The frustum's corners' box lies within this box.
    bool contains(const Tfrustum& f) const noexcept;
    bool intersects(const TboundingBox& b) const noexcept { return *this && b; }
    bool intersects(const TboundingSphere& s) const noexcept;
    /// The frustum's classification of this box is not outside.
    bool intersects(const Tfrustum& f) const noexcept;

    TboundingBox unionOp(const Box& b) const noexcept { return Box::unionOp(b); }
    TboundingBox operator|(const Box& b) const noexcept { return Box::unionOp(b); }
    TboundingBox intersection(const Box& b) const noexcept { return Box::intersection(b); }
    TboundingBox operator&(const Box& b) const noexcept { return Box::intersection(b); }
    TboundingBox operator*(const T4dDblMatrix& m) const noexcept { return Box::operator*(m); }
    using Tbounds::operator*=;
};

/// The sphere: the geometry of `TsphereOf<double>` with the virtual slots.
class FOUNDATION_API TboundingSphere : public Tbounds,
                                       public foundation::detail::TsphereOf<double> {
    using Sphere = foundation::detail::TsphereOf<double>;

public:
    using Sphere::Sphere;
    TboundingSphere() noexcept = default;
    TboundingSphere(const TboundingSphere&) noexcept = default;
    TboundingSphere& operator=(const TboundingSphere&) noexcept = default;
    TboundingSphere(const Sphere& s) noexcept : Sphere(s) {}
    ~TboundingSphere() override;

    TboundType type() const final { return kBoundingSphere; }
    bool contains(const Tbounds& b) const final;
    bool contains(const T4dDblPoint& p) const final { return Sphere::contains(p); }
    bool intersects(const Tbounds& b) const final;
    void transformUsing(const T4dDblMatrix& m) final { Sphere::transformUsing(m); }

    using Sphere::contains;
    using Sphere::intersects;
    bool contains(const TboundingSphere& s) const noexcept { return Sphere::contains(s); }
    bool contains(const TboundingBox& b) const noexcept { return Sphere::contains(b); }
    /// Every corner of the frustum lies in the sphere.
    bool contains(const Tfrustum& f) const noexcept;
    bool intersects(const TboundingSphere& s) const noexcept { return Sphere::intersects(s); }
    bool intersects(const TboundingBox& b) const noexcept { return Sphere::intersects(b); }
    /// The frustum's (conservative) sphere test.
    bool intersects(const Tfrustum& f) const noexcept;

    TboundingSphere operator*(const T4dDblMatrix& m) const noexcept { return Sphere::operator*(m); }
    using Tbounds::operator*=;
};

/// The view frustum: the geometry of `TfrustumOf<double>` with the virtual slots.
class FOUNDATION_API Tfrustum : public Tbounds, public foundation::detail::TfrustumOf<double> {
    using Frustum = foundation::detail::TfrustumOf<double>;

public:
    using Frustum::Frustum;
    Tfrustum() noexcept = default;
    Tfrustum(const Tfrustum&) noexcept = default;
    Tfrustum& operator=(const Tfrustum&) noexcept = default;
    Tfrustum(const Frustum& f) noexcept : Frustum(f) {}
    ~Tfrustum() override;

    TboundType type() const final { return kFrustum; }
    bool contains(const Tbounds& b) const final;
    bool contains(const T4dDblPoint& p) const final { return Frustum::classify(p) == 1; }
    bool intersects(const Tbounds& b) const final;
    /// A box by the frustum's box classification; other regions by the base rule.
    TisectType classify(const Tbounds& b) const final;
    TisectType classify(const T4dDblPoint& p) const final {
        return static_cast<TisectType>(Frustum::classify(p));
    }
    void transformUsing(const T4dDblMatrix& m) final { Frustum::transformUsing(m); }

    using Frustum::contains;
    using Frustum::intersects;
    TisectType classify(const TboundingBox& b) const noexcept {
        return static_cast<TisectType>(Frustum::classify(b));
    }
    bool contains(const TboundingBox& b) const noexcept { return Frustum::contains(b); }
    bool contains(const TboundingSphere& s) const noexcept { return Frustum::contains(s); }
    bool contains(const Tfrustum& f) const noexcept { return Frustum::contains(f); }
    bool intersects(const TboundingBox& b) const noexcept { return Frustum::intersects(b); }
    bool intersects(const TboundingSphere& s) const noexcept { return Frustum::intersects(s); }
    bool intersects(const Tfrustum& f) const noexcept { return Frustum::intersects(f); }
    /// The box of the corners.
    TboundingBox bbox() const noexcept { return Frustum::bbox(); }

    Tfrustum operator*(const T4dDblMatrix& m) const noexcept {
        Tfrustum r = *this;
        r.transformUsing(m);
        return r;
    }
    using Tbounds::operator*=;
};

namespace foundation::detail {
/// The double family's classes, for the code written once over both families (the bounds
/// references, the shells' dispatch on the other region's type).
struct FOUNDATION_API TdblBoundsFamily {
    using Bounds = Tbounds;
    using NullBounds = TnullBounds;
    using UnBounded = TunBounded;
    using BoundingBox = TboundingBox;
    using BoundingSphere = TboundingSphere;
    using Frustum = Tfrustum;
    using Point = T4dDblPoint;
    using Matrix = T4dDblMatrix;
    using TisectType = Tbounds::TisectType;
};
} // namespace foundation::detail
