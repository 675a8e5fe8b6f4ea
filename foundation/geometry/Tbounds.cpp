// Bounding volumes: the sphere and frustum geometry for both precisions, and the double-precision
// polymorphic shells, whose dispatch on the other region's type is the one both families share
// (TboundsPrivate.h).
#include <foundation/geometry/Tbounds.h>

#include "foundation/geometry/TboundsPrivate.h"

#include <numbers>

namespace foundation::detail {

namespace {

// Squared distance over x, y and z only, ignoring w, so that comparisons against a squared radius
// need no square root.
template <class R> inline R distance2(const T4dPointOf<R>& a, const T4dPointOf<R>& b) noexcept {
    R dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

/// The point made cartesian when its weight is neither 1 nor (nearly) 0; a point at infinity is
/// left as computed rather than divided by zero.
template <class R> inline T4dPointOf<R> cartesianCorner(T4dPointOf<R> p) noexcept {
    if (p.w != R(1) && std::abs(p.w) > TgeomTolerance<R>::kSmallestDivisor) {
        // Dividing through by the weight, e.g. (4, 6, 8, w 2) becomes (2, 3, 4, w 1); one
        // reciprocal replaces three divisions.
        R k = R(1) / p.w;
        p.x *= k;
        p.y *= k;
        p.z *= k;
        p.w = 1;
    }
    return p;
}

} // namespace

// ---- sphere ----

template <class R> TsphereOf<R>::TsphereOf(const Point* points, unsigned count) noexcept {
    set(Point(), 0);
    // With no points the sphere stays at the default point with radius 0.
    if (count == 0)
        return;
    // The extreme points along each axis; strict comparisons keep the first one found.
    unsigned lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    // Index 0 seeds all six extremes, so the scan starts at the second point.
    for (unsigned i = 1; i < count; ++i) {
        const Point& p = points[i];
        // Copying the coordinates into arrays lets the axis loop reach x, y and z by index.
        R c[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            const Point& l = points[lo[a]];
            const Point& h = points[hi[a]];
            R lc[3] = {l.x, l.y, l.z};
            R hc[3] = {h.x, h.y, h.z};
            if (c[a] < lc[a])
                lo[a] = i;
            if (c[a] > hc[a])
                hi[a] = i;
        }
    }
    // The axis whose extreme pair lies farthest apart seeds the sphere. For (0,0,0), (4,0,0),
    // (1,1,0): the x pair gives 16 and the y pair gives 2, so the seed is centre (2,0,0) with
    // radius 2.
    int best = 0;
    R bestD2 = distance2(points[lo[0]], points[hi[0]]);
    for (int a = 1; a < 3; ++a) {
        R d2 = distance2(points[lo[a]], points[hi[a]]);
        if (d2 > bestD2) {
            bestD2 = d2;
            best = a;
        }
    }
    const Point& p = points[lo[best]];
    const Point& q = points[hi[best]];
    set(makeBoundsPoint<R>((p.x + q.x) * R(0.5), (p.y + q.y) * R(0.5), (p.z + q.z) * R(0.5)),
        std::sqrt(bestD2) * R(0.5));
    // The second pass grows the seed to take in every point outside it. In the example (1,1,0)
    // lies about 1.41 from the centre, inside radius 2, so nothing changes.
    for (unsigned i = 0; i < count; ++i)
        expand(points[i]);
}

// A null box gives the zero sphere. Otherwise the radius is half the box diagonal, e.g. a 2×2×1
// box gives sqrt(9)/2 = 1.5.
template <class R> void TsphereOf<R>::set(const Box& b) noexcept {
    if (b.isNull()) {
        set(Point(), 0);
        return;
    }
    R dx = b.width(), dy = b.height(), dz = b.depth();
    set(b.center(), std::sqrt(dx * dx + dy * dy + dz * dz) * R(0.5));
}

// A null box is never contained.
template <class R> bool TsphereOf<R>::contains(const Box& b) const noexcept {
    if (b.isNull())
        return false;
    // The corner farthest from the center takes, per axis, the bound farther from it.
    R c[3] = {fCenter.x, fCenter.y, fCenter.z};
    R d2 = 0;
    for (int i = 0; i < 3; ++i) {
        // Per axis, the larger gap from the centre to either bound. For centre 0 and interval [-1,
        // 2] that is 2, and summing the squares gives the farthest corner's squared distance.
        R e = std::max(std::abs(c[i] - b.fAxis[i].fMin), std::abs(b.fAxis[i].fMax - c[i]));
        d2 += e * e;
    }
    return d2 <= radius2();
}

template <class R> bool TsphereOf<R>::intersects(const Line& l) const noexcept {
    // The line's point nearest the centre decides; a tangent line counts as intersecting.
    return distance2(l.closestPoint(fCenter), fCenter) <= radius2();
}

// The new sphere keeps the old far side fixed and just reaches p.
template <class R> void TsphereOf<R>::expand(const Point& p) noexcept {
    R d = std::sqrt(distance2(p, fCenter));
    if (d <= fRadius)
        return;
    // d > radius ≥ 0 here, so the division is safe.
    R k = (d - fRadius) * R(0.5) / d;
    fCenter.x += (p.x - fCenter.x) * k;
    fCenter.y += (p.y - fCenter.y) * k;
    fCenter.z += (p.z - fCenter.z) * k;
    setRadius((d + fRadius) * R(0.5));
}

// The first case means s already lies inside this sphere; the second means this sphere lies inside
// s, which is then copied.
template <class R> void TsphereOf<R>::expand(const TsphereOf& s) noexcept {
    R d = centerDistance(s);
    if (fRadius >= d + s.fRadius)
        return;
    if (d + fRadius <= s.fRadius) {
        *this = s;
        return;
    }
    // Neither holds the other, so d > |r - s.r| ≥ 0.
    R t = (d + fRadius - s.fRadius) / (R(2) * d);
    R u = R(1) - t;
    fCenter.x = s.fCenter.x * u + fCenter.x * t;
    fCenter.y = s.fCenter.y * u + fCenter.y * t;
    fCenter.z = s.fCenter.z * u + fCenter.z * t;
    fCenter.w = s.fCenter.w * u + fCenter.w * t;
    setRadius((d + fRadius + s.fRadius) * R(0.5));
}

template <class R> void TsphereOf<R>::expand(const Box& b) noexcept {
    if (b.isNull())
        return;
    // Bits 0, 1 and 2 of i pick max or min on x, y and z, giving all eight corners, which are
    // added one at a time.
    for (unsigned i = 0; i < 8; ++i)
        expand(
            makeBoundsPoint<R>(b.fAxis[0].*(i & 1 ? &Box::Interval::fMax : &Box::Interval::fMin),
                               b.fAxis[1].*(i & 2 ? &Box::Interval::fMax : &Box::Interval::fMin),
                               b.fAxis[2].*(i & 4 ? &Box::Interval::fMax : &Box::Interval::fMin)));
}

template <class R> void TsphereOf<R>::transformUsing(const Matrix& m) noexcept {
    // The centre is moved by the matrix through boundsRowTimes.
    fCenter = boundsRowTimes(fCenter, m);
    R scale2 = 0;
    // The radius is scaled by the greatest length among the upper 3×3 rows, e.g. diag(2, 3, 1)
    // multiplies it by 3.
    for (int i = 0; i < 3; ++i)
        scale2 = std::max(scale2, m[i][0] * m[i][0] + m[i][1] * m[i][1] + m[i][2] * m[i][2]);
    setRadius(fRadius * std::sqrt(scale2));
}

// ---- frustum ----

template <class R> TfrustumOf<R>::TfrustumOf(const Box& b) noexcept {
    // Corners use bit 0 for x, bit 1 for y and bit 2 for z, with clear bit 2 taking fMax. This
    // matches setOrtho, where near corners sit at the larger z. A null box leaves the corners
    // default-constructed.
    Point c[8];
    if (!b.isNull())
        for (unsigned i = 0; i < 8; ++i)
            c[i] = makeBoundsPoint<R>(i & 1 ? b.fAxis[0].fMax : b.fAxis[0].fMin,
                                      i & 2 ? b.fAxis[1].fMax : b.fAxis[1].fMin,
                                      i & 4 ? b.fAxis[2].fMin : b.fAxis[2].fMax);
    // The corners are placed with a default-constructed matrix.
    placeCorners(c, Matrix());
}

// Every setter ends here. The corners are transformed, made cartesian, and then updateFrustum
// rebuilds the box, planes and edges, so fCorner must never change without that rebuild.
template <class R>
void TfrustumOf<R>::placeCorners(const Point (&corners)[8], const Matrix& m) noexcept {
    for (unsigned i = 0; i < 8; ++i)
        fCorner[i] = cartesianCorner(boundsRowTimes(corners[i], m));
    updateFrustum();
}

// The view looks down −z, so clear bit 2 gives the near face at z = −n and set bit 2 the far face
// at z = −f.
template <class R>
void TfrustumOf<R>::setOrtho(R l, R r, R b, R t, R n, R f, const Matrix& m) noexcept {
    Point c[8];
    for (unsigned i = 0; i < 8; ++i)
        c[i] = makeBoundsPoint<R>(i & 1 ? r : l, i & 2 ? t : b, i & 4 ? -f : -n);
    placeCorners(c, m);
}

template <class R>
void TfrustumOf<R>::setFrustum(R l, R r, R b, R t, R n, R f, const Matrix& m) noexcept {
    // A near distance of about zero would make f/n blow up, so the frustum is then left unchanged.
    if (std::abs(n) <= TgeomTolerance<R>::kSmallestDivisor)
        return;
    // l, r, b and t are given at the near distance, so far corners are scaled by f/n. For example,
    // l = −1, n = 1 and f = 10 put the far left x at −10.
    R k = f / n;
    Point c[8];
    for (unsigned i = 0; i < 8; ++i) {
        R s = i & 4 ? k : R(1);
        c[i] = makeBoundsPoint<R>((i & 1 ? r : l) * s, (i & 2 ? t : b) * s, i & 4 ? -f : -n);
    }
    placeCorners(c, m);
}

template <class R>
void TfrustumOf<R>::setPersp(R fov, R aspect, R n, R f, const Matrix& m) noexcept {
    // An aspect of about zero would divide by zero, so the frustum is then left unchanged.
    if (std::abs(aspect) <= TgeomTolerance<R>::kSmallestDivisor)
        return;
    // h is the half-width per unit of distance. Width follows fov and height is width/aspect: with
    // fov 90°, aspect 2 and n 1, the near corners sit at x ±1 and y ±0.5.
    R h = std::tan(fov * R(0.5));
    Point c[8];
    for (unsigned i = 0; i < 8; ++i) {
        R dist = i & 4 ? f : n;
        R x = h * dist, y = h * dist / aspect;
        c[i] = makeBoundsPoint<R>(i & 1 ? x : -x, i & 2 ? y : -y, -dist);
    }
    placeCorners(c, m);
}

template <class R>
void TfrustumOf<R>::setFrustum(const Point& c0, const Point& c1, const Point& c2, const Point& c3,
                               const Point& c4, const Point& c5, const Point& c6, const Point& c7,
                               const Matrix& m) noexcept {
    // Gathering the corners into an array lets this share placeCorners.
    const Point c[8] = {c0, c1, c2, c3, c4, c5, c6, c7};
    placeCorners(c, m);
}

template <class R>
void TfrustumOf<R>::setFrustum(const Point (&corners)[8], const Matrix& m) noexcept {
    placeCorners(corners, m);
}

template <class R> void TfrustumOf<R>::transformUsing(const Matrix& m) noexcept {
    // placeCorners writes fCorner while reading its input, so the corners are copied first rather
    // than passed in place.
    Point c[8];
    for (unsigned i = 0; i < 8; ++i)
        c[i] = fCorner[i];
    placeCorners(c, m);
}

template <class R> void TfrustumOf<R>::updateFrustum() noexcept {
    R cx = 0, cy = 0, cz = 0;
    for (int a = 0; a < 3; ++a) {
        // fBox keeps the minimum x, y, z in slots 0..2 and the maximum in 3..5, seeded from
        // kNullExtent and its negation so that the corners replace them.
        fBox[a] = kNullExtent<R>;
        fBox[a + 3] = -kNullExtent<R>;
    }
    for (const Point& p : fCorner) {
        R c[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            fBox[a] = std::min(fBox[a], c[a]);
            fBox[a + 3] = std::max(fBox[a + 3], c[a]);
        }
        cx += p.x;
        cy += p.y;
        cz += p.z;
    }
    Point centroid = makeBoundsPoint<R>(cx / 8, cy / 8, cz / 8);

    // kFaceCorners gives four corner indices per face. The normal is the cross product of the
    // edges from q[0] to q[1] and to q[3], and the plane is n·x + d = 0 with inside at n·x + d ≤
    // 0.
    for (int f = 0; f < 6; ++f) {
        const unsigned char* q = kFaceCorners[f];
        const Point& p0 = fCorner[q[0]];
        Vector n =
            boundsCross(boundsDifference(fCorner[q[1]], p0), boundsDifference(fCorner[q[3]], p0));
        n.normalizeIt();
        R d = -(n.x * p0.x + n.y * p0.y + n.z * p0.z);
        // The corner order gives outward normals for a right-handed placement; a mirroring matrix
        // turns them inwards, so each plane is made to face away from the frustum's centroid.
        if (n.x * centroid.x + n.y * centroid.y + n.z * centroid.z + d > 0) {
            n.x = -n.x;
            n.y = -n.y;
            n.z = -n.z;
            d = -d;
        }
        R nc[3] = {n.x, n.y, n.z};
        fPlane[f][0] = n.x;
        fPlane[f][1] = n.y;
        fPlane[f][2] = n.z;
        fPlane[f][3] = d;
        // Indices into a six-slot box array laid out like fBox. For normal (1, −1, 0), fFar is {3,
        // 1, 5}, the corner with the largest n·x, and fNear is {0, 4, 2}.
        for (int a = 0; a < 3; ++a) {
            fFar[f][a] = static_cast<uint8_t>(nc[a] >= 0 ? a + 3 : a);
            fNear[f][a] = static_cast<uint8_t>(nc[a] >= 0 ? a : a + 3);
        }
    }

    // The outline of the frustum projected onto a coordinate plane is the convex hull of the
    // projected corners, and every hull edge is the projection of a frustum edge. So each of the
    // twelve edges is projected, and kept only when all eight projected corners lie on one side of
    // its line: then the whole projected frustum does, and a box whose projection lies wholly on
    // the other side cannot share a point with the frustum. Axis-parallel lines are left out,
    // since the corners' box test already covers them.
    R scale = 0;
    for (R v : fBox)
        scale = std::max(scale, std::abs(v));
    // The tolerance scales with the largest coordinate magnitude, floored at 1; in float a scale
    // of 500 gives 0.05.
    constexpr R kRelative = std::is_same_v<R, float> ? R(1e-4) : R(1e-10);
    fSlop = kRelative * std::max(scale, R(1));
    for (int k = 0; k < 3; ++k) {
        // Axis k is dropped and the other two are kept, e.g. k = 0 projects onto (y, z).
        int u = (k + 1) % 3, v = (k + 2) % 3;
        R pu[8], pv[8];
        for (int i = 0; i < 8; ++i) {
            R c[3] = {fCorner[i].x, fCorner[i].y, fCorner[i].z};
            pu[i] = c[u];
            pv[i] = c[v];
        }
        uint8_t count = 0;
        // Pairing each corner with the one that differs in a single clear bit visits every edge
        // once: 8 × 3 / 2 = 12.
        for (int i = 0; i < 8; ++i)
            for (int bit = 1; bit < 8; bit <<= 1) {
                if (i & bit)
                    continue;
                int j = i | bit;
                R du = pu[j] - pu[i], dv = pv[j] - pv[i];
                R len = std::sqrt(du * du + dv * dv);
                // An edge seen end-on projects to nearly a point and gives no line.
                if (len <= fSlop)
                    continue;
                // Unit normal perpendicular to the projected edge; off puts the line through
                // corner i, and so through j.
                R nu = dv / len, nv = -du / len;
                if (std::abs(nu) <= TgeomTolerance<R>::kSmallestDivisor ||
                    std::abs(nv) <= TgeomTolerance<R>::kSmallestDivisor)
                    continue;
                R off = -(nu * pu[i] + nv * pv[i]);
                // Corners i and j lie on the line with s = 0, so starting at 0 loses nothing.
                R lo = 0, hi = 0;
                for (int c = 0; c < 8; ++c) {
                    R s = nu * pu[c] + nv * pv[c] + off;
                    lo = std::min(lo, s);
                    hi = std::max(hi, s);
                }
                // Lines are oriented so that the corners have s ≤ fSlop; a box is then separated
                // when even its lowest-s corner exceeds fSlop.
                if (hi <= fSlop) {
                    // Already facing away from the corners.
                } else if (lo >= -fSlop) {
                    nu = -nu;
                    nv = -nv;
                    off = -off;
                } else {
                    continue; // an inner edge: corners on both sides
                }
                Tedge& e = fEdge[k][count++];
                e.nu = nu;
                e.nv = nv;
                e.off = off;
                // A box's lowest s on this line comes from its min bound where the normal
                // component is non-negative, else its max bound.
                e.nearU = static_cast<uint8_t>(nu >= 0 ? u : u + 3);
                e.nearV = static_cast<uint8_t>(nv >= 0 ? v : v + 3);
            }
        fEdgeCount[k] = count;
    }
}

// Returns 1 for a point inside or on the boundary and 0 otherwise. The box test is a cheap early
// rejection.
template <class R> int TfrustumOf<R>::classify(const Point& p) const noexcept {
    if (!(fBox[0] <= p.x && p.x <= fBox[3] && fBox[1] <= p.y && p.y <= fBox[4] && fBox[2] <= p.z &&
          p.z <= fBox[5]))
        return 0;
    for (const R* e : fPlane)
        if (e[0] * p.x + e[1] * p.y + e[2] * p.z + e[3] > 0)
            return 0;
    return 1;
}

// Returns 0 when the box is separated, 1 when it lies wholly inside, and 2 otherwise, including
// when it encloses the frustum. Any box that no test separates is reported as 2.
template <class R> int TfrustumOf<R>::classify(const Box& b) const noexcept {
    if (b.isNull())
        return 0;
    const R bx[6] = {b.fAxis[0].fMin, b.fAxis[1].fMin, b.fAxis[2].fMin,
                     b.fAxis[0].fMax, b.fAxis[1].fMax, b.fAxis[2].fMax};
    // 1: apart from the corners' box.
    for (int a = 0; a < 3; ++a)
        if (!(bx[a] <= fBox[a + 3] && fBox[a] <= bx[a + 3]))
            return 0;
    // 2: enclosing the corners' box.
    if (bx[0] <= fBox[0] && bx[1] <= fBox[1] && bx[2] <= fBox[2] && fBox[3] <= bx[3] &&
        fBox[4] <= bx[4] && fBox[5] <= bx[5])
        return 2;
    // 3 and 4: against each plane, the farthest and nearest corners along its normal.
    bool inside = true;
    for (int f = 0; f < 6; ++f) {
        const R* e = fPlane[f];
        const uint8_t* far = fFar[f];
        // When even the farthest corner is inside this plane, the whole box is.
        if (e[0] * bx[far[0]] + e[1] * bx[far[1]] + e[2] * bx[far[2]] + e[3] < 0)
            continue;
        const uint8_t* near = fNear[f];
        // When even the nearest corner is outside, the whole box is outside this plane.
        if (e[0] * bx[near[0]] + e[1] * bx[near[1]] + e[2] * bx[near[2]] + e[3] > 0)
            return 0;
        inside = false;
    }
    if (inside)
        return 1;
    // 5: the projected outline's edges as separating lines.
    for (int k = 0; k < 3; ++k) {
        const Tedge* edges = fEdge[k];
        for (unsigned i = 0, n = fEdgeCount[k]; i < n; ++i) {
            const Tedge& e = edges[i];
            if (e.nu * bx[e.nearU] + e.nv * bx[e.nearV] + e.off > fSlop)
                return 0;
        }
    }
    return 2;
}

template <class R> bool TfrustumOf<R>::contains(const Sphere& s) const noexcept {
    // Needs unit normals, which updateFrustum provides: the centre must sit at least r inside
    // every plane.
    const Point& c = s.center();
    R r = s.radius();
    for (const R* e : fPlane)
        if (e[0] * c.x + e[1] * c.y + e[2] * c.z + e[3] > -r)
            return false;
    return true;
}

template <class R> bool TfrustumOf<R>::intersects(const Sphere& s) const noexcept {
    const Point& c = s.center();
    R r = s.radius();
    R cc[3] = {c.x, c.y, c.z};
    // The sphere is rejected only when a single axis or a single plane separates it.
    for (int a = 0; a < 3; ++a)
        if (cc[a] + r < fBox[a] || cc[a] - r > fBox[a + 3])
            return false;
    for (const R* e : fPlane)
        if (e[0] * c.x + e[1] * c.y + e[2] * c.z + e[3] > r)
            return false;
    return true;
}

template <class R> bool TfrustumOf<R>::contains(const TfrustumOf& f) const noexcept {
    // The frustum is convex, so holding all eight corners of f holds all of f.
    for (const Point& p : f.fCorner)
        if (classify(p) != 1)
            return false;
    return true;
}

namespace {

/// Whether every one of the eight points lies strictly outside one of the six planes.
template <class R>
bool separatedByPlane(const R (&planes)[6][4], const T4dPointOf<R> (&points)[8]) noexcept {
    for (const R* e : planes) {
        bool allOut = true;
        for (const T4dPointOf<R>& p : points)
            if (e[0] * p.x + e[1] * p.y + e[2] * p.z + e[3] <= 0) {
                allOut = false;
                break;
            }
        if (allOut)
            return true;
    }
    return false;
}

} // namespace

template <class R> bool TfrustumOf<R>::intersects(const TfrustumOf& f) const noexcept {
    // The corner boxes are compared first, and then each frustum's planes against the other's
    // corners.
    for (int a = 0; a < 3; ++a)
        if (f.fBox[a] > fBox[a + 3] || fBox[a] > f.fBox[a + 3])
            return false;
    return !separatedByPlane(fPlane, f.fCorner) && !separatedByPlane(f.fPlane, fCorner);
}

namespace {

template <class R> double sideAngle(const R* a, const R* b) noexcept {
    // Computed in double for both precisions. The clamp keeps rounding just past ±1 inside acos's
    // domain.
    double c = double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2];
    c = std::clamp(c, -1.0, 1.0);
    // The side planes' normals face outward, so the opening angle is π minus the angle between
    // them: a dot product of 0 gives π/2, in radians.
    return std::numbers::pi - std::acos(c);
}

} // namespace

template <class R> double TfrustumOf<R>::horizontalFieldOfView() const noexcept {
    return sideAngle(fPlane[kLeft], fPlane[kRight]);
}

template <class R> double TfrustumOf<R>::verticalFieldOfView() const noexcept {
    return sideAngle(fPlane[kBottom], fPlane[kTop]);
}

template class TsphereOf<double>;
template class TsphereOf<float>;
template class TfrustumOf<double>;
template class TfrustumOf<float>;

} // namespace foundation::detail

// ---- the polymorphic shells ----

Tbounds::~Tbounds() = default;

Tbounds::TisectType Tbounds::classify(const Tbounds& b) const {
    // The general case is built by classifyByTests from the containment and intersection tests.
    return foundation::detail::classifyByTests(*this, b);
}

// A point has no partial case: it is only inside or outside.
Tbounds::TisectType Tbounds::classify(const T4dDblPoint& p) const {
    return contains(p) ? kInside : kOutside;
}

// The base implementation leaves the region unchanged.
void Tbounds::transformUsing(const T4dDblMatrix&) {}

TnullBounds::~TnullBounds() = default;
TunBounded::~TunBounded() = default;
TboundingBox::~TboundingBox() = default;
TboundingSphere::~TboundingSphere() = default;
Tfrustum::~Tfrustum() = default;

// The base Box sphere test is called directly.
bool TboundingBox::contains(const TboundingSphere& s) const noexcept {
    return Box::contains(s);
}

// Qualified calls to bbox here, and to classify and intersects below, reach the template versions
// directly rather than through virtual dispatch.
bool TboundingBox::contains(const Tfrustum& f) const noexcept {
    // The frustum is the hull of its corners, so it lies in the box exactly when they do.
    return Box::contains(f.Tfrustum::bbox());
}

bool TboundingBox::intersects(const TboundingSphere& s) const noexcept {
    return Box::intersects(s);
}

bool TboundingBox::intersects(const Tfrustum& f) const noexcept {
    // Any non-zero classification, partial or inside, counts as intersecting.
    return f.foundation::detail::TfrustumOf<double>::classify(*this) != 0;
}

bool TboundingBox::contains(const Tbounds& b) const {
    // containsByType picks the concrete test from b's type within the double-precision family.
    return foundation::detail::containsByType<foundation::detail::TdblBoundsFamily>(*this, b);
}

bool TboundingBox::intersects(const Tbounds& b) const {
    return foundation::detail::intersectsByType<foundation::detail::TdblBoundsFamily>(*this, b);
}

bool TboundingSphere::contains(const Tfrustum& f) const noexcept {
    return foundation::detail::sphereHoldsCorners<double>(*this, f);
}

bool TboundingSphere::intersects(const Tfrustum& f) const noexcept {
    return f.foundation::detail::TfrustumOf<double>::intersects(*this);
}

bool TboundingSphere::contains(const Tbounds& b) const {
    return foundation::detail::containsByType<foundation::detail::TdblBoundsFamily>(*this, b);
}

bool TboundingSphere::intersects(const Tbounds& b) const {
    return foundation::detail::intersectsByType<foundation::detail::TdblBoundsFamily>(*this, b);
}

bool Tfrustum::contains(const Tbounds& b) const {
    return foundation::detail::containsByType<foundation::detail::TdblBoundsFamily>(*this, b);
}

bool Tfrustum::intersects(const Tbounds& b) const {
    return foundation::detail::intersectsByType<foundation::detail::TdblBoundsFamily>(*this, b);
}

Tbounds::TisectType Tfrustum::classify(const Tbounds& b) const {
    // Boxes get the frustum's own box classification; the type check makes the static_cast valid,
    // and every other type takes the general path.
    if (b.type() == kBoundingBox)
        return classify(static_cast<const TboundingBox&>(b));
    return Tbounds::classify(b);
}
