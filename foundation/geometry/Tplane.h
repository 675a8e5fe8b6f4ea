// Planes, lines and line segments: the supporting primitives of the bounding volumes. Each kind is
// one class template over the scalar type (`TplaneOf<R>`, `TlineOf<R>`), and the double and
// single-precision names are thin classes over its two instantiations; the members that do real
// work are defined once in Tplane.cpp and instantiated there for float and double. Points are taken
// as cartesian (w = 1): their x, y and z are used as they stand.
#pragma once

#include <foundation/container/Tarray.h>
#include <foundation/container/TobjArray.h>
#include <foundation/core/api.h>
#include <foundation/geometry/T4dDblMatrix.h>
#include <foundation/geometry/T4dDblVector.h>
#include <foundation/geometry/fwd.h>

#include <cmath>

namespace foundation::detail {

/// The thresholds the planes and lines share, per precision: the parallel test and the "on the
/// line" distance are 1e-10 in double and 1e-5 in single precision (1e-10 is below a float's
/// resolution near 1, so the double figure would make the float tests exact comparisons).
template <class R> struct TlinearTolerance {
    static constexpr R kParallel = TgeomTolerance<R>::kSmallestDivisor;
    static constexpr R kZeroLength2 = TgeomTolerance<R>::kZeroLength2;
};

/// A cartesian point (w = 1) from three coordinates.
template <class R> inline T4dPointOf<R> makeBoundsPoint(R x, R y, R z) noexcept {
    T4dPointOf<R> p;
    p.x = x;
    p.y = y;
    p.z = z;
    p.w = R(1);
    return p;
}

/// A vector from three components.
template <class R> inline T4dVectorOf<R> makeBoundsVector(R x, R y, R z) noexcept {
    T4dVectorOf<R> v;
    v.x = x;
    v.y = y;
    v.z = z;
    return v;
}

/// p - q as a vector of the cartesian coordinates.
template <class R>
inline T4dVectorOf<R> boundsDifference(const T4dPointOf<R>& p, const T4dPointOf<R>& q) noexcept {
    return makeBoundsVector<R>(p.x - q.x, p.y - q.y, p.z - q.z);
}

/// p + v·t as a cartesian point.
template <class R>
inline T4dPointOf<R> boundsAlong(const T4dPointOf<R>& p, const T4dVectorOf<R>& v, R t) noexcept {
    return makeBoundsPoint<R>(p.x + v.x * t, p.y + v.y * t, p.z + v.z * t);
}

template <class R> inline R boundsDot(const T4dVectorOf<R>& a, const T4dVectorOf<R>& b) noexcept {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

template <class R>
inline T4dVectorOf<R> boundsCross(const T4dVectorOf<R>& a, const T4dVectorOf<R>& b) noexcept {
    return makeBoundsVector<R>(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

/// The homogeneous point times the matrix, all four components, no division.
template <class R>
inline T4dPointOf<R> boundsRowTimes(const T4dPointOf<R>& p, const T4dMatrixOf<R>& m) noexcept {
    T4dPointOf<R> r;
    r.x = p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + p.w * m[3][0];
    r.y = p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + p.w * m[3][1];
    r.z = p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + p.w * m[3][2];
    r.w = p.x * m[0][3] + p.y * m[1][3] + p.z * m[2][3] + p.w * m[3][3];
    return r;
}

/// The matrix times the homogeneous point as a column, all four components, no division.
template <class R>
inline T4dPointOf<R> boundsTimesColumn(const T4dMatrixOf<R>& m, const T4dPointOf<R>& p) noexcept {
    T4dPointOf<R> r;
    r.x = m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3] * p.w;
    r.y = m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3] * p.w;
    r.z = m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3] * p.w;
    r.w = m[3][0] * p.x + m[3][1] * p.y + m[3][2] * p.z + m[3][3] * p.w;
    return r;
}

/// The direction times the upper-left 3x3 block (a row vector; translation does not move it).
template <class R>
inline T4dVectorOf<R> boundsRowTimes(const T4dVectorOf<R>& v, const T4dMatrixOf<R>& m) noexcept {
    return makeBoundsVector<R>(v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0],
                               v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
                               v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]);
}

/// The upper-left 3x3 block times the direction as a column.
template <class R>
inline T4dVectorOf<R> boundsTimesColumn(const T4dMatrixOf<R>& m, const T4dVectorOf<R>& v) noexcept {
    return makeBoundsVector<R>(m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
                               m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                               m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z);
}

template <class R> class TlineOf;

/// The plane a·x + b·y + c·z + d = 0 with normal (a, b, c) and a tolerance for `isOnThePlane`.
template <class R> class FOUNDATION_API TplaneOf {
public:
    using Point = T4dPointOf<R>;
    using Vector = T4dVectorOf<R>;
    using Matrix = T4dMatrixOf<R>;
    using Line = TlineOf<R>;

    /// The tolerance `setPlane` installs.
    static constexpr R kDefaultTolerance = R(1e-10);

    /// The plane z = 0 (normal (0, 0, 1), d = 0) with the given tolerance.
    explicit TplaneOf(R tolerance = kDefaultTolerance) noexcept
        : fA(0), fB(0), fC(1), fD(0), fTolerance(tolerance) {}
    /// `setPlane(point, normal)`, then the given tolerance.
    TplaneOf(const Point& point, const Vector& normal, R tolerance) noexcept {
        setPlane(point, normal);
        fTolerance = tolerance;
    }
    TplaneOf(const TplaneOf&) = default;
    TplaneOf& operator=(const TplaneOf&) = default;
    virtual ~TplaneOf() = default;

    /// The plane through `point` with the normalised `normal` (a zero normal stays zero);
    /// d = -normal·point; the tolerance becomes 1e-10.
    void setPlane(const Point& point, const Vector& normal) noexcept;
    /// The plane through three points, normal (p1 - p0) × (p2 - p0) normalised, d through p0;
    /// tolerance 1e-10. Collinear points give a zero normal.
    void setPlane(const Point& p0, const Point& p1, const Point& p2) noexcept;
    /// The plane of a polygon: Newell's normal of the points taken in order as a closed polygon,
    /// normalised, through their centroid; tolerance 1e-10. Returns 0 when every point lies on the
    /// plane (`isOnThePlane`), 1 when the plane was set but some point is off it (a best fit),
    /// -1 when there are fewer than three points or their normal vanishes (plane unchanged).
    long setPlane(const Point* points, unsigned count) noexcept;
    /// As the pointer form, over a typed array of points.
    long setPlane(const TtypedArray<Point>& points) noexcept {
        return setPlane(points.data(), points.length());
    }
    /// No normalisation: d = -normal·point.
    void setPlaneFast(const Point& point, const Vector& normal, R tolerance) noexcept {
        fA = normal.x;
        fB = normal.y;
        fC = normal.z;
        fD = -(normal.x * point.x + normal.y * point.y + normal.z * point.z);
        fTolerance = tolerance;
    }
    /// Stores the five values as given.
    void setPlaneFast(R a, R b, R c, R d, R tolerance) noexcept {
        fA = a;
        fB = b;
        fC = c;
        fD = d;
        fTolerance = tolerance;
    }

    /// a·x + b·y + c·z + d: positive on the normal's side; a true distance for a unit normal.
    R directedDistance(const Point& p) const noexcept {
        return fA * p.x + fB * p.y + fC * p.z + fD;
    }
    /// |directedDistance(p)|.
    R distance(const Point& p) const noexcept { return std::abs(directedDistance(p)); }
    /// distance(p) strictly less than the tolerance.
    bool isOnThePlane(const Point& p) const noexcept { return distance(p) < fTolerance; }
    /// d.
    R distance() const noexcept { return fD; }
    /// (a, b, c).
    Vector normal() const noexcept { return makeBoundsVector<R>(fA, fB, fC); }
    R a() const noexcept { return fA; }
    R b() const noexcept { return fB; }
    R c() const noexcept { return fC; }
    R d() const noexcept { return fD; }
    /// The plane's point nearest the origin; the origin itself when the normal is zero.
    Point closestPointToOrigin() const noexcept;
    /// The foot of the perpendicular from p; p itself when the normal is zero.
    Point closestPoint(const Point& p) const noexcept;
    /// The mirror image of p in the plane; p itself when the normal is zero.
    Point reflect(const Point& p) const noexcept;
    /// Negates a, b, c and d: the same plane facing the other way.
    void reverseNormal() noexcept {
        fA = -fA;
        fB = -fB;
        fC = -fC;
        fD = -fD;
    }
    void getPlaneEquation(R& a, R& b, R& c, R& d) const noexcept {
        a = fA;
        b = fB;
        c = fC;
        d = fD;
    }
    /// origin = closestPointToOrigin(); u and v are unit vectors in the plane with u × v along
    /// the normal (u is perpendicular to the coordinate axis least aligned with the normal). A zero
    /// normal gives the origin with u = (1, 0, 0) and v = (0, 1, 0).
    void getParametricEquation(Point& origin, Vector& u, Vector& v) const noexcept;
    /// origin + u·s + v·t of the parametric equation.
    Point pointOnPlane(R s, R t) const noexcept;
    Point operator()(R s, R t) const noexcept { return pointOnPlane(s, t); }
    /// Meets the (unbounded) line with the plane. Returns 1 with the meeting point; 0 when the line
    /// is parallel (|direction·normal| ≤ 1e-10, 1e-5 in single precision) and off the plane,
    /// `point` untouched; 2 when the line lies in the plane (its origin `isOnThePlane`), with the
    /// line's origin as the point.
    long intersection(const Line& line, Point& point) const noexcept;
    /// As above, giving the line parameter: 1 with t; 0 untouched; 2 with t = 0.
    long intersection(const Line& line, R& t) const noexcept;
    /// Transforms the plane with the points: p' = p·M maps the plane's equation by the inverse of
    /// M (the inverse transpose of the column convention); the result is rescaled to a unit normal
    /// unless the normal vanishes. A singular M gives a meaningless plane, not a failure.
    TplaneOf& xformPlane(const Matrix& m) noexcept;

    /// Exact on a, b, c, d and the tolerance.
    bool operator==(const TplaneOf& p) const noexcept {
        return fA == p.fA && fB == p.fB && fC == p.fC && fD == p.fD && fTolerance == p.fTolerance;
    }
    bool operator!=(const TplaneOf& p) const noexcept { return !(*this == p); }
    /// Each of the five values differs by strictly less than tol.
    bool equivalent(const TplaneOf& p, R tol) const noexcept {
        return std::abs(fA - p.fA) < tol && std::abs(fB - p.fB) < tol &&
               std::abs(fC - p.fC) < tol && std::abs(fD - p.fD) < tol &&
               std::abs(fTolerance - p.fTolerance) < tol;
    }
    void setTolerance(R tolerance) noexcept { fTolerance = tolerance; }
    R tolerance() const noexcept { return fTolerance; }

protected:
    R fA, fB, fC, fD;
    R fTolerance;
};

/// The line origin + direction·t with a unit direction (a zero direction stays zero).
template <class R> class FOUNDATION_API TlineOf {
public:
    using Point = T4dPointOf<R>;
    using Vector = T4dVectorOf<R>;
    using Matrix = T4dMatrixOf<R>;
    using Plane = TplaneOf<R>;

    /// The x axis: origin (0, 0, 0, 1), direction (1, 0, 0).
    TlineOf() noexcept : fOrigin(), fDirection(makeBoundsVector<R>(1, 0, 0)) {}
    /// Through `origin` along the normalised `direction`.
    TlineOf(const Point& origin, const Vector& direction) noexcept { setLine(origin, direction); }
    TlineOf(const TlineOf&) = default;
    TlineOf& operator=(const TlineOf&) = default;
    virtual ~TlineOf() = default;

    /// Through `origin` along the normalised `direction`.
    void setLine(const Point& origin, const Vector& direction) noexcept {
        fOrigin = origin;
        fDirection = direction;
        fDirection.normalizeIt();
    }
    /// Through p (the origin) and q.
    void setLine(const Point& p, const Point& q) noexcept { setLine(p, boundsDifference(q, p)); }
    const Point& origin() const noexcept { return fOrigin; }
    const Vector& direction() const noexcept { return fDirection; }

    /// origin + direction·t.
    Point pointOnLine(R t) const noexcept { return boundsAlong(fOrigin, fDirection, t); }
    Point operator()(R t) const noexcept { return pointOnLine(t); }
    /// The parameter of the point of the line nearest p (0 for a zero direction).
    R parameterOf(const Point& p) const noexcept;
    /// The point of the line nearest p.
    Point closestPoint(const Point& p) const noexcept { return pointOnLine(parameterOf(p)); }
    /// The distance from p to the line.
    R distance(const Point& p) const noexcept;
    /// distance(p) strictly less than 1e-10 (1e-5 in single precision).
    bool isOnTheLine(const Point& p) const noexcept {
        return distance(p) < TlinearTolerance<R>::kParallel;
    }
    /// The point of this line nearest the other line; for parallel lines, the point nearest the
    /// other's origin.
    Point closestPoint(const TlineOf& line) const noexcept;
    /// The shortest distance between the two lines.
    R distance(const TlineOf& line) const noexcept;
    /// 1 when the lines meet in one point (their distance below 1e-10, 1e-5 in single precision),
    /// `point` the meeting point on this line; 2 when they are the same line, `point` this
    /// origin; 0 when they are parallel apart or skew, `point` untouched.
    long intersection(const TlineOf& line, Point& point) const noexcept;
    /// | |d1·d2| - 1 | ≤ 1e-10 (1e-5 in single precision): either sense counts.
    bool isParallel(const TlineOf& line) const noexcept;
    /// The direction perpendicular to the normal: |direction·normal| ≤ 1e-10 (1e-5 single).
    bool isParallel(const Plane& plane) const noexcept;

    /// Origins within tol (squared distance ≤ tol²) and directions differing by less than tol.
    bool equivalent(const TlineOf& line, R tol) const noexcept;
    /// Exact on the origin's four and the direction's three components.
    bool operator==(const TlineOf& l) const noexcept {
        return fOrigin.x == l.fOrigin.x && fOrigin.y == l.fOrigin.y && fOrigin.z == l.fOrigin.z &&
               fOrigin.w == l.fOrigin.w && fDirection.x == l.fDirection.x &&
               fDirection.y == l.fDirection.y && fDirection.z == l.fDirection.z;
    }
    bool operator!=(const TlineOf& l) const noexcept { return !(*this == l); }

    /// line·M: the origin as a point (four components), the direction as a vector (3x3 block),
    /// renormalised so that the direction stays unit.
    TlineOf& setToProduct(const TlineOf& line, const Matrix& m) noexcept;
    /// M·line, the column form of the same.
    TlineOf& setToProduct(const Matrix& m, const TlineOf& line) noexcept;
    TlineOf& postmultBy(const Matrix& m) noexcept { return setToProduct(*this, m); }
    TlineOf& premultBy(const Matrix& m) noexcept { return setToProduct(m, *this); }
    TlineOf& operator*=(const Matrix& m) noexcept { return postmultBy(m); }
    TlineOf operator*(const Matrix& m) const noexcept {
        TlineOf r;
        r.setToProduct(*this, m);
        return r;
    }

protected:
    Point fOrigin;
    Vector fDirection;
};

extern template class TplaneOf<double>;
extern template class TplaneOf<float>;
extern template class TlineOf<double>;
extern template class TlineOf<float>;

} // namespace foundation::detail

/// The double-precision plane.
class FOUNDATION_API Tplane : public foundation::detail::TplaneOf<double> {
public:
    using TplaneOf::TplaneOf;
    Tplane(const TplaneOf& p) noexcept : TplaneOf(p) {}
};

/// The single-precision plane.
class FOUNDATION_API TfltPlane : public foundation::detail::TplaneOf<float> {
public:
    using TplaneOf::TplaneOf;
    TfltPlane(const TplaneOf& p) noexcept : TplaneOf(p) {}
};

/// The double-precision line.
class FOUNDATION_API Tline : public foundation::detail::TlineOf<double> {
public:
    using TlineOf::TlineOf;
    Tline(const TlineOf& l) noexcept : TlineOf(l) {}
};

/// The single-precision line.
class FOUNDATION_API TfltLine : public foundation::detail::TlineOf<float> {
public:
    using TlineOf::TlineOf;
    TfltLine(const TlineOf& l) noexcept : TlineOf(l) {}
};

/// A line segment: the line's origin is the start, its unit direction points to the end, and the
/// length is stored beside it (default 1). A zero vector gives a zero direction and length 0.
class FOUNDATION_API TlineSegment : public Tline {
public:
    TlineSegment() noexcept : fLength(1) {}
    /// From the start and the vector to the end.
    TlineSegment(const T4dDblPoint& origin, const T4dDblVector& vector) noexcept {
        setLineSegment(origin, vector);
    }
    /// The direction is the normalised vector, the length its length.
    void setLineSegment(const T4dDblPoint& origin, const T4dDblVector& vector) noexcept;
    const T4dDblPoint& start() const noexcept { return fOrigin; }
    /// start + vector().
    T4dDblPoint end() const noexcept { return pointOnLine(fLength); }
    /// direction·length.
    T4dDblVector vector() const noexcept;
    /// The translation that carries the start to the end: the same as vector().
    T4dDblVector translation() const noexcept { return vector(); }
    /// |stored length|.
    double length() const noexcept { return std::abs(fLength); }
    /// The point of the segment nearest p.
    T4dDblPoint closestPoint(const T4dDblPoint& p) const noexcept {
        double t;
        double d;
        return closestPoint(p, t, d);
    }
    /// The point of the segment nearest p, with its line parameter (in [0, length]) and its
    /// distance from p.
    T4dDblPoint closestPoint(const T4dDblPoint& p, double& t, double& distance) const noexcept;
    /// The point of the segment nearest the line: the nearest point of the whole line, clamped to
    /// the segment (for a parallel line, the point nearest the other line's origin, clamped).
    T4dDblPoint closestPoint(const Tline& line) const noexcept;

    /// The segment times M: start and end are transformed, so the length follows the matrix.
    TlineSegment& setToProduct(const TlineSegment& s, const T4dDblMatrix& m) noexcept;
    TlineSegment& setToProduct(const T4dDblMatrix& m, const TlineSegment& s) noexcept;
    TlineSegment& postmultBy(const T4dDblMatrix& m) noexcept { return setToProduct(*this, m); }
    TlineSegment& premultBy(const T4dDblMatrix& m) noexcept { return setToProduct(m, *this); }
    TlineSegment& operator*=(const T4dDblMatrix& m) noexcept { return postmultBy(m); }
    TlineSegment operator*(const T4dDblMatrix& m) const noexcept {
        TlineSegment r;
        r.setToProduct(*this, m);
        return r;
    }
    /// Exact on the line and the stored length.
    bool operator==(const TlineSegment& s) const noexcept {
        return Tline::operator==(s) && fLength == s.fLength;
    }
    bool operator!=(const TlineSegment& s) const noexcept { return !(*this == s); }

private:
    double fLength;
};

/// Lines by value. A line has a virtual destructor, so it is not moved as bytes: this is an object
/// array, which copies its elements through their constructors.
FOUNDATION_OBJ_ARRAY(TlineArray, TobjArrayOf, Tline);
