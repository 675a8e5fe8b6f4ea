// Planes, lines and segments: the members that do real work, defined once for both precisions.
#include <foundation/geometry/Tplane.h>

#include <algorithm>

namespace foundation::detail {

namespace {

// The squared length is the dot product of v with itself. It lets the zero-length tests compare
// against kZeroLength2 without taking a square root.
template <class R> inline R squared(const T4dVectorOf<R>& v) noexcept {
    return boundsDot(v, v);
}

} // namespace

// A copy of the normal is normalised, so the caller's vector is left as it was and setPlaneFast
// always receives a unit normal.
template <class R> void TplaneOf<R>::setPlane(const Point& point, const Vector& normal) noexcept {
    Vector n = normal;
    n.normalizeIt();
    setPlaneFast(point, n, kDefaultTolerance);
}

// The normal is (p1−p0)×(p2−p0), so the order of the three points decides which side the normal
// faces.
template <class R>
void TplaneOf<R>::setPlane(const Point& p0, const Point& p1, const Point& p2) noexcept {
    setPlane(p0, boundsCross(boundsDifference(p1, p0), boundsDifference(p2, p0)));
}

// Returns -1 when there are fewer than three points or the area vector vanishes, 1 when the plane
// is set but some point lies off it, and 0 when every point lies on it. For example, the unit
// square (0,0,0),(1,0,0),(1,1,0),(0,1,0) gives nx = ny = 0 and nz = 2, twice its area. The
// centroid is (0.5,0.5,0), and the result is 0.
template <class R> long TplaneOf<R>::setPlane(const Point* points, unsigned count) noexcept {
    if (count < 3)
        return -1;
    // Newell's normal is the polygon's area vector: it is exact for a planar polygon, does not
    // depend on which three points one happens to pick, and for a noisy one gives a stable fit.
    R nx = 0, ny = 0, nz = 0, cx = 0, cy = 0, cz = 0;
    for (unsigned i = 0; i < count; ++i) {
        const Point& p = points[i];
        // At the last point the neighbour index wraps to 0, so the closing edge back to the first
        // point is summed too.
        const Point& q = points[i + 1 == count ? 0 : i + 1];
        nx += (p.y - q.y) * (p.z + q.z);
        ny += (p.z - q.z) * (p.x + q.x);
        nz += (p.x - q.x) * (p.y + q.y);
        cx += p.x;
        cy += p.y;
        cz += p.z;
    }
    Vector n = makeBoundsVector<R>(nx, ny, nz);
    // Collinear or coincident points give a zero area vector, which has no direction to set a
    // plane from.
    if (squared(n) <= TlinearTolerance<R>::kZeroLength2)
        return -1;
    // The plane passes through the mean of the points. count is at least 3 here, so the division
    // is safe from zero.
    R inv = R(1) / static_cast<R>(count);
    setPlane(makeBoundsPoint<R>(cx * inv, cy * inv, cz * inv), n);
    // The check runs against the plane just set and stops at the first point that fails
    // isOnThePlane.
    for (unsigned i = 0; i < count; ++i)
        if (!isOnThePlane(points[i]))
            return 1;
    return 0;
}

// For a·x+b·y+c·z+d = 0, the nearest point to the origin is −d·(a,b,c)/|n|². For example, z−2 = 0
// gives k = 2 and the point (0,0,2). A degenerate normal returns a default Point.
template <class R> auto TplaneOf<R>::closestPointToOrigin() const noexcept -> Point {
    R n2 = fA * fA + fB * fB + fC * fC;
    if (n2 <= TlinearTolerance<R>::kZeroLength2)
        return Point();
    R k = -fD / n2;
    return makeBoundsPoint<R>(fA * k, fB * k, fC * k);
}

// The step along the normal is −directedDistance(p)/n2. reflect below takes twice that step, so
// its image lies as far beyond the plane as p lies before it. With a degenerate normal, both
// return p unchanged.
template <class R> auto TplaneOf<R>::closestPoint(const Point& p) const noexcept -> Point {
    R n2 = fA * fA + fB * fB + fC * fC;
    if (n2 <= TlinearTolerance<R>::kZeroLength2)
        return p;
    return boundsAlong(p, normal(), -directedDistance(p) / n2);
}

template <class R> auto TplaneOf<R>::reflect(const Point& p) const noexcept -> Point {
    R n2 = fA * fA + fB * fB + fC * fC;
    if (n2 <= TlinearTolerance<R>::kZeroLength2)
        return p;
    return boundsAlong(p, normal(), R(-2) * directedDistance(p) / n2);
}

// With a degenerate normal, the frame falls back to the x and y axes around closestPointToOrigin's
// default point. Otherwise u and v are unit vectors perpendicular to n and to each other.
template <class R>
void TplaneOf<R>::getParametricEquation(Point& origin, Vector& u, Vector& v) const noexcept {
    origin = closestPointToOrigin();
    Vector n = normal();
    if (squared(n) <= TlinearTolerance<R>::kZeroLength2) {
        u = makeBoundsVector<R>(1, 0, 0);
        v = makeBoundsVector<R>(0, 1, 0);
        return;
    }
    n.normalizeIt();
    // Crossing with the axis least aligned with the normal keeps u well away from zero length.
    R ax = std::abs(n.x), ay = std::abs(n.y), az = std::abs(n.z);
    // Ties go to x, then to y. For example, the normal (0,0,1) has ax = ay = 0 and therefore picks
    // the x axis.
    Vector axis = ax <= ay && ax <= az ? makeBoundsVector<R>(1, 0, 0)
                  : ay <= az           ? makeBoundsVector<R>(0, 1, 0)
                                       : makeBoundsVector<R>(0, 0, 1);
    u = boundsCross(axis, n);
    u.normalizeIt();
    v = boundsCross(n, u);
    v.normalizeIt();
}

// The frame is rebuilt on every call. When the normal is not degenerate, s and t are distances
// along the unit vectors u and v.
template <class R> auto TplaneOf<R>::pointOnPlane(R s, R t) const noexcept -> Point {
    Point o;
    Vector u, v;
    getParametricEquation(o, u, v);
    return makeBoundsPoint<R>(o.x + u.x * s + v.x * t, o.y + u.y * s + v.y * t,
                              o.z + u.z * s + v.z * t);
}

// Returns 0 when the line is parallel and off the plane, and 2 when it lies in the plane, with t =
// 0 at the line's origin. Otherwise it returns 1 with the crossing parameter. along uses the
// stored plane coefficients as they stand.
template <class R> long TplaneOf<R>::intersection(const Line& line, R& t) const noexcept {
    const Vector& dir = line.direction();
    R along = fA * dir.x + fB * dir.y + fC * dir.z;
    if (std::abs(along) <= TlinearTolerance<R>::kParallel) {
        if (!isOnThePlane(line.origin()))
            return 0;
        t = 0;
        return 2;
    }
    t = -directedDistance(line.origin()) / along;
    return 1;
}

// point is written only when status is nonzero. For status 2 it is the line's origin.
template <class R> long TplaneOf<R>::intersection(const Line& line, Point& point) const noexcept {
    R t = 0;
    long status = intersection(line, t);
    if (status != 0)
        point = line.pointOnLine(t);
    return status;
}

template <class R> TplaneOf<R>& TplaneOf<R>::xformPlane(const Matrix& m) noexcept {
    // A point p on the plane satisfies p·π = 0 with π = (a, b, c, d) as a column. With p' = p·M,
    // p = p'·M⁻¹, so p'·(M⁻¹·π) = 0: the new equation is M⁻¹ times the old one as a column.
    Matrix inv = m.inverse();
    R e[4] = {fA, fB, fC, fD};
    R r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = inv[i][0] * e[0] + inv[i][1] * e[1] + inv[i][2] * e[2] + inv[i][3] * e[3];
    // The result is rescaled so that (a,b,c) is a unit normal again. For example, scaling by 2
    // turns z−2 = 0 into (0,0,0.5,−2), which becomes (0,0,1,−4), that is z = 4.
    R n2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
    if (n2 > TlinearTolerance<R>::kZeroLength2) {
        R k = R(1) / std::sqrt(n2);
        for (R& x : r)
            x *= k;
    }
    fA = r[0];
    fB = r[1];
    fC = r[2];
    fD = r[3];
    return *this;
}

// Dividing by |d|² measures the parameter in units of the stored direction, whatever its length. A
// zero direction gives 0.
template <class R> R TlineOf<R>::parameterOf(const Point& p) const noexcept {
    R d2 = squared(fDirection);
    if (d2 <= TlinearTolerance<R>::kZeroLength2)
        return 0;
    return boundsDot(boundsDifference(p, fOrigin), fDirection) / d2;
}

template <class R> R TlineOf<R>::distance(const Point& p) const noexcept {
    Point q = closestPoint(p);
    return std::sqrt(squared(boundsDifference(p, q)));
}

namespace {

/// The parameters (s on a, t on b) of the nearest points of two lines; false when the lines are
/// parallel, in which case s is the parameter on a of b's origin and t is 0.
template <class R>
bool nearestParameters(const TlineOf<R>& a, const TlineOf<R>& b, R& s, R& t) noexcept {
    const T4dVectorOf<R>& d1 = a.direction();
    const T4dVectorOf<R>& d2 = b.direction();
    T4dVectorOf<R> w = boundsDifference(a.origin(), b.origin());
    R aa = squared(d1), bb = boundsDot(d1, d2), cc = squared(d2);
    R dd = boundsDot(d1, w), ee = boundsDot(d2, w);
    R den = aa * cc - bb * bb;
    // den equals aa·cc·sin²θ, so scaling the threshold by aa·cc makes the parallel test
    // independent of the direction lengths. Because of den <= 0, a zero direction also counts as
    // parallel.
    if (den <= TlinearTolerance<R>::kZeroLength2 * aa * cc || den <= R(0)) {
        s = a.parameterOf(b.origin());
        t = 0;
        return false;
    }
    // These are Cramer's rule solutions of dd + s·aa − t·bb = 0 and ee + s·bb − t·cc = 0. Those
    // equations make the vector joining the two points perpendicular to both directions.
    s = (bb * ee - cc * dd) / den;
    t = (aa * ee - bb * dd) / den;
    return true;
}

} // namespace

// When the lines are parallel, s belongs to line's origin, so the result is the foot of that
// origin on this line.
template <class R> auto TlineOf<R>::closestPoint(const TlineOf& line) const noexcept -> Point {
    R s, t;
    nearestParameters(*this, line, s, t);
    return pointOnLine(s);
}

// The gap between parallel lines is constant, so the distance from line's origin to this line
// measures it.
template <class R> R TlineOf<R>::distance(const TlineOf& line) const noexcept {
    R s, t;
    if (!nearestParameters(*this, line, s, t))
        return distance(line.origin());
    return std::sqrt(squared(boundsDifference(pointOnLine(s), line.pointOnLine(t))));
}

// Returns 2 with this line's origin when the lines coincide, and 0 when they are parallel and
// apart. It also returns 0 when the nearest points are kParallel or farther apart, and 1 with the
// nearest point on this line otherwise.
template <class R> long TlineOf<R>::intersection(const TlineOf& line, Point& point) const noexcept {
    R s, t;
    if (!nearestParameters(*this, line, s, t)) {
        if (!isOnTheLine(line.origin()))
            return 0;
        point = fOrigin;
        return 2;
    }
    Point p = pointOnLine(s);
    if (std::sqrt(squared(boundsDifference(p, line.pointOnLine(t)))) >=
        TlinearTolerance<R>::kParallel)
        return 0;
    point = p;
    return 1;
}

// Comparing |d1·d2| with 1 reads the cosine only when both directions have unit length, as
// setToProduct leaves them. Opposite directions count as parallel.
template <class R> bool TlineOf<R>::isParallel(const TlineOf& line) const noexcept {
    return std::abs(std::abs(boundsDot(fDirection, line.fDirection)) - R(1)) <=
           TlinearTolerance<R>::kParallel;
}

// A line is parallel to a plane when its direction is perpendicular to the plane's normal.
template <class R> bool TlineOf<R>::isParallel(const Plane& plane) const noexcept {
    return std::abs(boundsDot(fDirection, plane.normal())) <= TlinearTolerance<R>::kParallel;
}

// Origins and directions are compared as vectors. The same line given with another origin or with
// a reversed direction is therefore not equivalent.
template <class R> bool TlineOf<R>::equivalent(const TlineOf& line, R tol) const noexcept {
    return squared(boundsDifference(fOrigin, line.fOrigin)) <= tol * tol &&
           squared(makeBoundsVector<R>(fDirection.x - line.fDirection.x,
                                       fDirection.y - line.fDirection.y,
                                       fDirection.z - line.fDirection.z)) < tol * tol;
}

// The results are held in temporaries before any member is written, so line may be *this. The
// direction is renormalised after the matrix scales it.
template <class R>
TlineOf<R>& TlineOf<R>::setToProduct(const TlineOf& line, const Matrix& m) noexcept {
    Point o = boundsRowTimes(line.fOrigin, m);
    Vector d = boundsRowTimes(line.fDirection, m);
    fOrigin = o;
    fDirection = d;
    fDirection.normalizeIt();
    return *this;
}

// This is the column-vector form, M·p, of the overload above, with the same temporaries and
// renormalisation.
template <class R>
TlineOf<R>& TlineOf<R>::setToProduct(const Matrix& m, const TlineOf& line) noexcept {
    Point o = boundsTimesColumn(m, line.fOrigin);
    Vector d = boundsTimesColumn(m, line.fDirection);
    fOrigin = o;
    fDirection = d;
    fDirection.normalizeIt();
    return *this;
}

template class TplaneOf<double>;
template class TplaneOf<float>;
template class TlineOf<double>;
template class TlineOf<float>;

} // namespace foundation::detail

using foundation::detail::boundsAlong;
using foundation::detail::boundsDifference;
using foundation::detail::boundsDot;
using foundation::detail::boundsRowTimes;
using foundation::detail::boundsTimesColumn;
using foundation::detail::makeBoundsVector;

// The vector is split into a unit direction and a length. For example, (3,4,0) stores the
// direction (0.6,0.8,0) and the length 5.
void TlineSegment::setLineSegment(const T4dDblPoint& origin, const T4dDblVector& vector) noexcept {
    fOrigin = origin;
    fDirection = vector;
    double len2 = boundsDot(vector, vector);
    if (len2 <= foundation::detail::TlinearTolerance<double>::kZeroLength2) {
        // A zero vector stays as it is: no direction to normalise, no length.
        fLength = 0;
        return;
    }
    fLength = std::sqrt(len2);
    fDirection.normalizeIt();
}

// Multiplying the unit direction by the length rebuilds the vector that was passed to
// setLineSegment.
T4dDblVector TlineSegment::vector() const noexcept {
    return makeBoundsVector<double>(fDirection.x * fLength, fDirection.y * fLength,
                                    fDirection.z * fLength);
}

T4dDblPoint TlineSegment::closestPoint(const T4dDblPoint& p, double& t,
                                       double& distance) const noexcept {
    // setLineSegment never stores a negative length, so t is clamped to [0, fLength]. For example,
    // on a segment of length 5 along x from the origin, p = (7,1,0) gives parameterOf 7, which is
    // clamped to 5, and the distance is √5.
    double lo = std::min(0.0, fLength), hi = std::max(0.0, fLength);
    t = std::clamp(parameterOf(p), lo, hi);
    T4dDblPoint q = pointOnLine(t);
    T4dDblVector d = boundsDifference(p, q);
    distance = std::sqrt(boundsDot(d, d));
    return q;
}

T4dDblPoint TlineSegment::closestPoint(const Tline& line) const noexcept {
    double lo = std::min(0.0, fLength), hi = std::max(0.0, fLength);
    // The nearest point of the whole line, clamped: the distance to the other line is convex in
    // the parameter, so the clamped parameter is the segment's nearest point.
    T4dDblPoint q = Tline::closestPoint(line);
    double t = parameterOf(q);
    return pointOnLine(std::clamp(t, lo, hi));
}

// The whole vector is transformed and then split again, so the length follows any scaling. For
// example, a unit segment scaled by 2 gets length 2.
TlineSegment& TlineSegment::setToProduct(const TlineSegment& s, const T4dDblMatrix& m) noexcept {
    T4dDblPoint a = boundsRowTimes(s.fOrigin, m);
    T4dDblVector v = boundsRowTimes(s.vector(), m);
    setLineSegment(a, v);
    return *this;
}

// This is the column-vector form, M·p, of the overload above.
TlineSegment& TlineSegment::setToProduct(const T4dDblMatrix& m, const TlineSegment& s) noexcept {
    T4dDblPoint a = boundsTimesColumn(m, s.fOrigin);
    T4dDblVector v = boundsTimesColumn(m, s.vector());
    setLineSegment(a, v);
    return *this;
}
