// Two-dimensional points and axis-aligned rectangles: double and single-precision plane points,
// 16-bit screen points, and rectangles in double and 16-bit coordinates. The points are one
// template over the coordinate type, the rectangles one template over the coordinate type and
// the vertical direction: TdblRect and TportRect have v growing upwards (bottom below top),
// Trect has the window system's layout with v growing downwards (top above bottom). The
// window-system records OSpoint and OSrect are declared here with the layouts the window system
// uses, so that screen points and rectangles convert to and from them without casts.
#pragma once

#include <foundation/core/api.h>

#include <cmath>
#include <cstdint>
#include <type_traits>

/// The window system's screen point: horizontal then vertical coordinate, 16 bits each.
struct OSpoint {
    /// Horizontal coordinate.
    int16_t h;
    /// Vertical coordinate.
    int16_t v;
};

/// The window system's screen rectangle: top, left, bottom, right, 16 bits each, v growing
/// downwards.
struct OSrect {
    /// The sides.
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

namespace foundation::detail {

/// A point of the plane: h (horizontal) and v (vertical) of type C, with x and y as synonyms.
template <class C> class FOUNDATION_API T2dPointOf {
public:
    /// The origin.
    constexpr T2dPointOf() noexcept : fH(0), fV(0) {}
    /// The point (h, v).
    constexpr T2dPointOf(C h, C v) noexcept : fH(h), fV(v) {}
    /// The screen point of the window system's record.
    constexpr T2dPointOf(const OSpoint& p) noexcept requires std::is_same_v<C, int16_t> : fH(p.h),
                                                                                          fV(p.v) {}
    /// The window system's record of this screen point.
    constexpr operator OSpoint() const noexcept requires std::is_same_v<C, int16_t> {
        OSpoint p{};
        p.h = fH;
        p.v = fV;
        return p;
    }

    /// The horizontal coordinate.
    constexpr C& h() noexcept { return fH; }
    constexpr C h() const noexcept { return fH; }
    /// The vertical coordinate.
    constexpr C& v() noexcept { return fV; }
    constexpr C v() const noexcept { return fV; }
    /// Synonym of h.
    constexpr C& x() noexcept { return fH; }
    constexpr C x() const noexcept { return fH; }
    /// Synonym of v.
    constexpr C& y() noexcept { return fV; }
    constexpr C y() const noexcept { return fV; }
    /// Coordinate `i`: 0 = h, anything else v.
    constexpr C& operator[](unsigned i) noexcept requires std::is_same_v<C, float> {
        return i == 0 ? fH : fV;
    }
    constexpr C operator[](unsigned i) const noexcept requires std::is_same_v<C, float> {
        return i == 0 ? fH : fV;
    }

    /// Sets both coordinates.
    constexpr T2dPointOf& set(C h, C v) noexcept {
        fH = h;
        fV = v;
        return *this;
    }
    /// Moves to (h, v).
    constexpr T2dPointOf& moveTo(C h, C v) noexcept { return set(h, v); }
    /// Moves by (dh, dv).
    constexpr T2dPointOf& move(C dh, C dv) noexcept {
        return set(static_cast<C>(fH + dh), static_cast<C>(fV + dv));
    }
    /// Moves by the coordinates of `p`.
    constexpr T2dPointOf& operator+=(const T2dPointOf& p) noexcept { return move(p.fH, p.fV); }
    /// Moves by the negated coordinates of `p`.
    constexpr T2dPointOf& operator-=(const T2dPointOf& p) noexcept {
        return set(static_cast<C>(fH - p.fH), static_cast<C>(fV - p.fV));
    }
    /// Exact comparison of both coordinates.
    friend constexpr bool operator==(const T2dPointOf& a, const T2dPointOf& b) noexcept {
        return a.fH == b.fH && a.fV == b.fV;
    }
    /// Whether both coordinates differ by strictly less than `tol`.
    bool equivalent(const T2dPointOf& p,
                    C tol) const noexcept requires std::is_floating_point_v<C> {
        return std::fabs(fH - p.fH) < tol && std::fabs(fV - p.fV) < tol;
    }
    /// Whether the two screen points coincide.
    constexpr bool
    intersects(const T2dPointOf& p) const noexcept requires std::is_same_v<C, int16_t> {
        return *this == p;
    }

private:
    C fH, fV;
};

/// The sides of a rectangle with v growing upwards: left, bottom, right, top, cleared.
template <class C, bool kDown> struct FOUNDATION_API TrectSides {
    /// The sides.
    C left = 0, bottom = 0, right = 0, top = 0;
    /// The side with the smaller v (bottom).
    constexpr C& lowV() noexcept { return bottom; }
    /// The side with the larger v (top).
    constexpr C& highV() noexcept { return top; }
    constexpr C lowV() const noexcept { return bottom; }
    constexpr C highV() const noexcept { return top; }
};

/// The sides in the window system's layout, v growing downwards: top, left, bottom, right, not
/// cleared on construction.
template <class C> struct FOUNDATION_API TrectSides<C, true> {
    /// The sides.
    C top, left, bottom, right;
    /// The side with the smaller v (top).
    constexpr C& lowV() noexcept { return top; }
    /// The side with the larger v (bottom).
    constexpr C& highV() noexcept { return bottom; }
    constexpr C lowV() const noexcept { return top; }
    constexpr C highV() const noexcept { return bottom; }
};

/// An axis-aligned rectangle. In what follows "low v" is bottom for the upward rectangles and
/// top for Trect, "high v" the other side; every operation is the same in those terms.
template <class C, bool kDown> class FOUNDATION_API TrectOf : public TrectSides<C, kDown> {
    using Sides = TrectSides<C, kDown>;
    using Point = T2dPointOf<C>;

public:
    using Sides::bottom;
    using Sides::highV;
    using Sides::left;
    using Sides::lowV;
    using Sides::right;
    using Sides::top;

    /// -16383 to 16383 on both axes.
    static const TrectOf kMaxPortRect;

    /// Cleared, except for Trect, which is left as it is (the window system's habit).
    TrectOf() = default;
    /// The rectangle with these sides, given as (top, left, bottom, right).
    constexpr TrectOf(C t, C l, C b, C r) noexcept { set(t, l, b, r); }
    /// The rectangle of the window system's record.
    constexpr TrectOf(const OSrect& r) noexcept requires(kDown&& std::is_same_v<C, int16_t>) {
        set(r.top, r.left, r.bottom, r.right);
    }
    /// The window system's record of this rectangle.
    constexpr operator OSrect() const noexcept requires(kDown&& std::is_same_v<C, int16_t>) {
        OSrect r{};
        r.top = top;
        r.left = left;
        r.bottom = bottom;
        r.right = right;
        return r;
    }

    /// Sets the sides, given as (top, left, bottom, right) like the constructor.
    constexpr TrectOf& set(C t, C l, C b, C r) noexcept {
        top = t;
        left = l;
        bottom = b;
        right = r;
        return *this;
    }
    /// Sets all four sides to `value`.
    constexpr TrectOf& set(C value) noexcept { return set(value, value, value, value); }
    /// The rectangle spanned by two corners: the smaller h becomes left, the smaller v low v.
    constexpr TrectOf& set(const Point& a, const Point& b) noexcept {
        left = a.h() < b.h() ? a.h() : b.h();
        right = a.h() < b.h() ? b.h() : a.h();
        lowV() = a.v() < b.v() ? a.v() : b.v();
        highV() = a.v() < b.v() ? b.v() : a.v();
        return *this;
    }
    /// Clears all four sides to 0.
    constexpr TrectOf& reset() noexcept { return set(C(0)); }

    /// right - left.
    constexpr C width() const noexcept { return static_cast<C>(right - left); }
    /// high v - low v.
    constexpr C height() const noexcept { return static_cast<C>(highV() - lowV()); }
    /// Whether the rectangle encloses no area: left >= right or low v >= high v.
    constexpr bool isEmpty() const noexcept { return left >= right || lowV() >= highV(); }
    /// Whether `p` lies inside, half-open: left <= h < right and low v <= v < high v.
    constexpr bool intersects(const Point& p) const noexcept {
        return left <= p.h() && p.h() < right && lowV() <= p.v() && p.v() < highV();
    }
    /// Whether the open interiors of the two rectangles overlap.
    constexpr bool intersects(const TrectOf& r) const noexcept {
        return maxOf(left, r.left) < minOf(right, r.right) &&
               maxOf(lowV(), r.lowV()) < minOf(highV(), r.highV());
    }
    /// As intersects(r), also giving the overlap in `out`, or an all-zero rectangle when there
    /// is none. `out` may be this rectangle or `r`.
    constexpr bool intersects(const TrectOf& r, TrectOf& out) const noexcept {
        const C l = maxOf(left, r.left), rt = minOf(right, r.right);
        const C lo = maxOf(lowV(), r.lowV()), hi = minOf(highV(), r.highV());
        if (!(l < rt && lo < hi)) {
            out.reset();
            return false;
        }
        out.left = l;
        out.right = rt;
        out.lowV() = lo;
        out.highV() = hi;
        return true;
    }
    /// Whether every side of `r` lies within or on this rectangle's sides.
    constexpr bool contains(const TrectOf& r) const noexcept {
        return r.left >= left && r.right <= right && r.lowV() >= lowV() && r.highV() <= highV();
    }
    /// Grows this rectangle to the union by sides with `r`.
    constexpr TrectOf& add(const TrectOf& r) noexcept {
        left = minOf(left, r.left);
        right = maxOf(right, r.right);
        lowV() = minOf(lowV(), r.lowV());
        highV() = maxOf(highV(), r.highV());
        return *this;
    }
    /// Moves by (dh, dv).
    constexpr TrectOf& move(C dh, C dv) noexcept {
        left = static_cast<C>(left + dh);
        right = static_cast<C>(right + dh);
        lowV() = static_cast<C>(lowV() + dv);
        highV() = static_cast<C>(highV() + dv);
        return *this;
    }
    /// Moves so that the (left, low v) corner lands on (h, v).
    constexpr TrectOf& moveTo(C h, C v) noexcept {
        return move(static_cast<C>(h - left), static_cast<C>(v - lowV()));
    }
    constexpr TrectOf& moveTo(const Point& p) noexcept { return moveTo(p.h(), p.v()); }
    /// Moves every side outwards by (dh, dv).
    constexpr TrectOf& grow(C dh, C dv) noexcept {
        left = static_cast<C>(left - dh);
        right = static_cast<C>(right + dh);
        lowV() = static_cast<C>(lowV() - dv);
        highV() = static_cast<C>(highV() + dv);
        return *this;
    }
    /// Moves every side outwards by `d`.
    constexpr TrectOf& grow(C d) noexcept { return grow(d, d); }
    /// Moves every side inwards by (dh, dv); a rectangle that becomes empty is cleared to zero.
    constexpr TrectOf& shrink(C dh, C dv) noexcept {
        grow(static_cast<C>(-dh), static_cast<C>(-dv));
        if (isEmpty())
            reset();
        return *this;
    }
    /// Moves every side inwards by `d`, clearing a rectangle that becomes empty.
    constexpr TrectOf& shrink(C d) noexcept { return shrink(d, d); }

    /// Exact comparison of the four sides.
    friend constexpr bool operator==(const TrectOf& a, const TrectOf& b) noexcept {
        return a.left == b.left && a.bottom == b.bottom && a.right == b.right && a.top == b.top;
    }

private:
    static constexpr C minOf(C a, C b) noexcept { return b < a ? b : a; }
    static constexpr C maxOf(C a, C b) noexcept { return a < b ? b : a; }
};

template <class C, bool kDown>
inline const TrectOf<C, kDown> TrectOf<C, kDown>::kMaxPortRect =
    kDown ? TrectOf<C, kDown>(C(-16383), C(-16383), C(16383), C(16383))
          : TrectOf<C, kDown>(C(16383), C(-16383), C(-16383), C(16383));

} // namespace foundation::detail

/// A point of the plane in double precision.
using TdblPoint = foundation::detail::T2dPointOf<double>;
/// A point of the plane in single precision; also indexable (0 = h, 1 = v).
using TfltPoint = foundation::detail::T2dPointOf<float>;
/// A screen point in 16-bit coordinates; converts to and from OSpoint.
using Tpoint = foundation::detail::T2dPointOf<int16_t>;
/// A rectangle in double coordinates, v upwards, cleared by default.
using TdblRect = foundation::detail::TrectOf<double, false>;
/// A rectangle in 16-bit coordinates, v upwards, cleared by default.
using TportRect = foundation::detail::TrectOf<int16_t, false>;
/// A screen rectangle in the window system's layout (v downwards); converts to and from OSrect.
using Trect = foundation::detail::TrectOf<int16_t, true>;
