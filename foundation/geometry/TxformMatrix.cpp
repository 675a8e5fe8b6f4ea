// Composition, inversion and decomposition of the component transformation. Every matrix here is
// affine, so the chains are evaluated as a 3x3 block and a translation row, one component at a
// time: translating touches three values and a linear component costs one 3x3 product, which is
// cheaper and exacter than multiplying 4x4 matrices, and keeps the identity exact.
#include <foundation/geometry/TxformMatrix.h>

#include <cmath>

namespace {

using Tblock = double[3][3];

// An affine map of row vectors, p' = p·L + t, built by appending components on the right.
struct Taffine {
    // The linear block L, starting as the identity so that an empty chain composes to the exact
    // identity matrix.
    double l[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    // The translation row t, starting at zero; points map as p·L + t.
    double t[3] = {0.0, 0.0, 0.0};

    // Appending a translation only adds to t, because (p·L + t) + d leaves L untouched.
    void translate(double x, double y, double z) noexcept {
        t[0] += x;
        t[1] += y;
        t[2] += z;
    }
    void translate(const T4dDblVector& v) noexcept { translate(v.x, v.y, v.z); }
    void translateBack(const T4dDblVector& v) noexcept { translate(-v.x, -v.y, -v.z); }
    // Appends the linear map b: L = L·b, t = t·b.
    void linear(const Tblock& b) noexcept {
        // New L and t go into temporaries first, because every entry reads a whole old row;
        // updating l or t in place would feed already-changed entries into later ones.
        double r[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r[i][j] = l[i][0] * b[0][j] + l[i][1] * b[1][j] + l[i][2] * b[2][j];
        // The translation row passes through b as well, since it is applied before b: for example,
        // t = (1, 0, 0) with b's row 0 equal to (0, 1, 0) gives u = (0, 1, 0).
        double u[3];
        for (int j = 0; j < 3; ++j)
            u[j] = t[0] * b[0][j] + t[1] * b[1][j] + t[2] * b[2][j];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                l[i][j] = r[i][j];
            t[i] = u[i];
        }
    }
    // Appends a diagonal map.
    void diagonal(const Tscale& s) noexcept {
        // Right-multiplying by a diagonal scales column j of L and t by d[j], so no full product
        // is needed: d = (2, 1, 1) doubles column 0 of L and t.x.
        const double d[3] = {s.x, s.y, s.z};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                l[i][j] *= d[j];
        for (int j = 0; j < 3; ++j)
            t[j] *= d[j];
    }
    // Only the 3x3 block and the first three entries of row 3 are written; the w column stays as
    // the default-constructed matrix has it.
    T4dDblMatrix toMatrix() const noexcept {
        T4dDblMatrix m;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                m.m[i][j] = l[i][j];
            m.m[3][i] = t[i];
        }
        return m;
    }
};

// The lower-triangular block with diagonal d and below it (1, 0) = l10, (2, 0) = l20,
// (2, 1) = l21: the form of a scale times a lower shear and of its inverse.
void lowerBlock(const Tscale& d, double l10, double l20, double l21, Tblock& b) noexcept {
    // Every entry is written, including the zeros above the diagonal, because each caller passes
    // an uninitialised Tblock.
    b[0][0] = d.x;
    b[0][1] = 0.0;
    b[0][2] = 0.0;
    b[1][0] = l10;
    b[1][1] = d.y;
    b[1][2] = 0.0;
    b[2][0] = l20;
    b[2][1] = l21;
    b[2][2] = d.z;
}

// S·Sh: row i of the shear scaled by scale i.
void scaleShear(const Tscale& s, const Tshear& sh, Tblock& b) noexcept {
    // Row i of the lower shear is scaled by scale i: with s = (2, 3, 4) and sh.xy = 0.5, row 1
    // becomes (1.5, 3, 0).
    lowerBlock(s, s.y * sh.xy, s.z * sh.xz, s.z * sh.yz, b);
}

// (S·Sh)⁻¹ = Sh⁻¹·S⁻¹: column j of the inverse shear scaled by the reciprocal of scale j.
void scaleShearInverse(const Tscale& s, const Tshear& sh, Tblock& b) noexcept {
    // S⁻¹ multiplies on the right, so it scales columns: column 0 of the inverse shear takes r.x,
    // which covers entries (1, 0) and (2, 0), and entry (2, 1) takes r.y.
    Tshear i = sh.inverse();
    Tscale r = s.inverse();
    lowerBlock(r, i.xy * r.x, i.xz * r.x, i.yz * r.y, b);
}

// With transposed set, the transpose is returned, which for a rotation is its inverse; inverse()
// uses this instead of a second quaternion conversion.
void rotationBlock(const Tquaternion& q, Tblock& b, bool transposed) noexcept {
    T4dDblMatrix m = q.convertToMatrix();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            b[i][j] = transposed ? m.m[j][i] : m.m[i][j];
}

// v·(3x3 block of m).
T4dDblVector times3x3(const T4dDblVector& v, const T4dDblMatrix& m) noexcept {
    // Component j is v times column j. The translation row is ignored, so the result is a
    // direction carried by the linear part only.
    return T4dDblVector(v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
                        v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
                        v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]);
}

// The point (x, y, z, 1) through the affine matrix m, as the vector of its position.
T4dDblVector affinePoint(double x, double y, double z, const T4dDblMatrix& m) noexcept {
    // A point has w = 1, so row 3 of m is added to its linear image.
    T4dDblVector v = times3x3(T4dDblVector(x, y, z), m);
    return T4dDblVector(v.x + m.m[3][0], v.y + m.m[3][1], v.z + m.m[3][2]);
}

T4dDblVector negated(const T4dDblVector& v) noexcept {
    return T4dDblVector(-v.x, -v.y, -v.z);
}

// w is set to 1.0 to mark the result as a position.
T4dDblPoint pointOf(const T4dDblVector& v) noexcept {
    T4dDblPoint p;
    p.x = v.x;
    p.y = v.y;
    p.z = v.z;
    p.w = 1.0;
    return p;
}

// pv·B - pv: how far a pivot offset shifts the result of the linear map B.
T4dDblVector pivotShift(const T4dDblVector& pv, const Tblock& b) noexcept {
    // For example, pv = (1, 0, 0) under a uniform scale of 2 gives (2, 0, 0) - (1, 0, 0) = (1, 0,
    // 0).
    return T4dDblVector(pv.x * b[0][0] + pv.y * b[1][0] + pv.z * b[2][0] - pv.x,
                        pv.x * b[0][1] + pv.y * b[1][1] + pv.z * b[2][1] - pv.y,
                        pv.x * b[0][2] + pv.y * b[1][2] + pv.z * b[2][2] - pv.z);
}

// t = 0 gives a and t = 1 gives b; t is not clamped, so values outside [0, 1] extrapolate.
T4dDblVector lerp(const T4dDblVector& a, const T4dDblVector& b, double t) noexcept {
    return T4dDblVector(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
}

double lerp(double a, double b, double t) noexcept {
    return a + (b - a) * t;
}

T4dDblVector plus(const T4dDblVector& a, const T4dDblVector& b) noexcept {
    return T4dDblVector(a.x + b.x, a.y + b.y, a.z + b.z);
}

T4dDblVector minus(const T4dDblVector& a, const T4dDblVector& b) noexcept {
    return T4dDblVector(a.x - b.x, a.y - b.y, a.z - b.z);
}

T4dDblVector scaled(const T4dDblVector& a, double s) noexcept {
    return T4dDblVector(a.x * s, a.y * s, a.z * s);
}

} // namespace

TxformMatrix& TxformMatrix::operator=(const TxformMatrixV1& old) noexcept {
    fScale = old.fScale;
    fRotation = old.fRotation;
    fTranslation = old.fTranslation;
    fShear = old.fShear;
    fScalePivot = old.fScalePivot;
    fScaleTranslation = old.fScaleTranslation;
    fRotatePivot = old.fRotatePivot;
    fRotateTranslation = old.fRotateTranslation;
    fRotateOrient = Tquaternion::identity;
    fJointOrient = Tquaternion::identity;
    fJointScale = Tscale::identity;
    // Only the active bit is cleared, so the use-joint-scale bit keeps whatever it had.
    fFlags = static_cast<uint8_t>(fFlags & ~kJointScaleActiveBit);
    // fCachedRotation still holds the previous combined rotation, so it must be marked stale
    // before matrix() reads it.
    fRotationDirty = 1;
    return *this;
}

void TxformMatrix::extractVectorsFromMatrix(const T4dDblMatrix& m) noexcept {
    // Works on a copy of m's 3x3 block; m's translation row is read only at the end.
    double r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = m.m[i][j];
    auto dot = [](const double* a, const double* b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    auto subtract = [](double* a, double k, const double* b) {
        for (int j = 0; j < 3; ++j)
            a[j] -= k * b[j];
    };
    auto scaleRow = [](double* a, double k) {
        for (int j = 0; j < 3; ++j)
            a[j] *= k;
    };

    // The length of row 0 is scale.x. A row shorter than 1e-10 is left unnormalised to avoid
    // dividing by zero, and its near-zero length becomes the scale.
    double sx = std::sqrt(dot(r[0], r[0]));
    if (sx > 1e-10)
        scaleRow(r[0], 1.0 / sx);
    // xy is row 1's component along the unit row 0, and it is removed from row 1. Dividing by sy
    // puts it into the form scaleShear rebuilds: rows (2,0,0) and (1,3,0) give sx = 2, xy = 1, sy
    // = 3, and xy = 1/3, and s.y·xy = 1 restores the 1.
    double xy = dot(r[0], r[1]);
    subtract(r[1], xy, r[0]);
    double sy = std::sqrt(dot(r[1], r[1]));
    if (sy > 1e-10) {
        scaleRow(r[1], 1.0 / sy);
        xy /= sy;
    }
    // Removing the components along rows 0 and 1 leaves row 2 orthogonal to both; xz and yz are
    // then divided by sz in the same way as xy.
    double xz = dot(r[0], r[2]);
    subtract(r[2], xz, r[0]);
    double yz = dot(r[1], r[2]);
    subtract(r[2], yz, r[1]);
    double sz = std::sqrt(dot(r[2], r[2]));
    if (sz > 1e-10) {
        scaleRow(r[2], 1.0 / sz);
        xz /= sz;
        yz /= sz;
    }
    // cross is row 1 × row 2, so its dot product with row 0 is the determinant of the orthonormal
    // rows, which is -1 for a mirror.
    double cross[3] = {r[1][1] * r[2][2] - r[1][2] * r[2][1], r[1][2] * r[2][0] - r[1][0] * r[2][2],
                       r[1][0] * r[2][1] - r[1][1] * r[2][0]};
    if (dot(r[0], cross) < 0.0) {
        // A mirror: negating row 2 makes the rows a rotation. The shear values of row 2 were
        // divided by scale.z, so they change sign with it, or the matrix would not be
        // reproduced.
        sz = -sz;
        scaleRow(r[2], -1.0);
        xz = -xz;
        yz = -yz;
    }
    T4dDblMatrix rotation;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            rotation.m[i][j] = r[i][j];

    fScale = Tscale(sx, sy, sz);
    fShear = Tshear(xy, xz, yz);
    if (fShear.equivalent(Tshear::identity, 1e-10))
        fShear = Tshear::identity;
    // The rotation is decomposed in the order fRotation already has; the constructor sets that
    // order before calling this.
    fRotation = TrotateXYZ::decompose1(rotation, fRotation.order);
    fTranslation = T4dDblVector(m.m[3][0], m.m[3][1], m.m[3][2]);
    // With the pivots and pivot translations zeroed, the whole translation row belongs to
    // fTranslation, and matrix() of the new components reproduces m.
    fScalePivot = fScaleTranslation = fRotatePivot = fRotateTranslation = T4dDblVector();
    fRotateOrient = fJointOrient = Tquaternion::identity;
    fJointScale = Tscale::identity;
    fFlags = static_cast<uint8_t>(fFlags & ~kJointScaleActiveBit);
    // fRotation has changed, so the cached combined rotation is stale.
    fRotationDirty = 1;
}

void TxformMatrix::refreshRotation() const noexcept {
    if (!fRotationDirty)
        return;
    Tquaternion q = static_cast<Tquaternion>(fRotation);
    // An orientation whose w is exactly 1.0 is skipped; the rotate orientation multiplies on the
    // left and the joint orientation on the right.
    if (fRotateOrient.w != 1.0)
        q = fRotateOrient * q;
    if (fJointOrient.w != 1.0)
        q = q * fJointOrient;
    // A const method may write here only because the cache and its flag are mutable.
    fCachedRotation = q;
    fRotationDirty = 0;
}

void TxformMatrix::updateJointScaleFlag() noexcept {
    // The bit is set only when use is on and the joint scale differs from the identity. matrix()
    // and inverse() test only this bit, so every setter of either input calls this.
    bool active = useJointScale() && fJointScale != Tscale::identity;
    fFlags = static_cast<uint8_t>(active ? fFlags | kJointScaleActiveBit
                                         : fFlags & ~kJointScaleActiveBit);
}

namespace {

// The chain of the scale part (scale and shear about the pivot, then the scale translation),
// appended to `a`.
void appendScale(Taffine& a, const Tscale& s, const Tshear& sh, const T4dDblVector& pivot,
                 const T4dDblVector& translation) noexcept {
    Tblock b;
    // The stored pivot is the negated point P, so P goes to 0, stays at 0 under the linear block
    // and returns to P: the pivot is fixed before the scale translation is added.
    a.translate(pivot);
    scaleShear(s, sh, b);
    a.linear(b);
    a.translateBack(pivot);
    a.translate(translation);
}

// The inverse chain of the scale part, appended to `a`.
void appendScaleInverse(Taffine& a, const Tscale& s, const Tshear& sh, const T4dDblVector& pivot,
                        const T4dDblVector& translation) noexcept {
    Tblock b;
    // The same steps as appendScale in reverse order, each one inverted.
    a.translateBack(translation);
    a.translate(pivot);
    scaleShearInverse(s, sh, b);
    a.linear(b);
    a.translateBack(pivot);
}

} // namespace

T4dDblMatrix TxformMatrix::matrix() const noexcept {
    // This must run first, because fCachedRotation is read below.
    refreshRotation();
    Taffine a;
    Tblock b;
    appendScale(a, fScale, fShear, fScalePivot, fScaleTranslation);
    a.translate(fRotatePivot);
    rotationBlock(fCachedRotation, b, false);
    a.linear(b);
    a.translateBack(fRotatePivot);
    a.translate(fRotateTranslation);
    a.translate(fTranslation);
    // The joint scale acts about the translated point: subtract it, scale, add it back. With
    // fTranslation = (5, 0, 0) and joint scale 2, the image of the origin stays at (5, 0, 0).
    if (jointScaleActive()) {
        a.translateBack(fTranslation);
        a.diagonal(fJointScale);
        a.translate(fTranslation);
    }
    return a.toMatrix();
}

T4dDblMatrix TxformMatrix::rotateMatrix() const noexcept {
    T4dDblMatrix m = matrix();
    // Only fTranslation is taken off row 3; the 3x3 block, including any joint scale, is kept.
    m.m[3][0] -= fTranslation.x;
    m.m[3][1] -= fTranslation.y;
    m.m[3][2] -= fTranslation.z;
    return m;
}

T4dDblMatrix TxformMatrix::scaleMatrix() const noexcept {
    Taffine a;
    appendScale(a, fScale, fShear, fScalePivot, fScaleTranslation);
    return a.toMatrix();
}

T4dDblMatrix TxformMatrix::inverse() const noexcept {
    refreshRotation();
    Taffine a;
    Tblock b;
    // The joint scale is applied last in matrix(), so inverse() undoes it first.
    if (jointScaleActive()) {
        a.translateBack(fTranslation);
        a.diagonal(fJointScale.inverse());
        a.translate(fTranslation);
    }
    a.translateBack(fTranslation);
    a.translateBack(fRotateTranslation);
    a.translate(fRotatePivot);
    // The transposed rotation block is R⁻¹.
    rotationBlock(fCachedRotation, b, true);
    a.linear(b);
    a.translateBack(fRotatePivot);
    appendScaleInverse(a, fScale, fShear, fScalePivot, fScaleTranslation);
    return a.toMatrix();
}

T4dDblMatrix TxformMatrix::scaleMatrixInverse() const noexcept {
    Taffine a;
    appendScaleInverse(a, fScale, fShear, fScalePivot, fScaleTranslation);
    return a.toMatrix();
}

T4dDblMatrix TxformMatrix::rotateMatrixInverse() const noexcept {
    // rotateMatrix() is matrix()·T(-t), so its inverse is T(t)·inverse().
    T4dDblMatrix m = inverse();
    // For row vectors, T(t)·M⁻¹ has translation row t·L⁻¹ plus M⁻¹'s own row, where L⁻¹ is the 3x3
    // block of m.
    T4dDblVector shift = times3x3(fTranslation, m);
    m.m[3][0] += shift.x;
    m.m[3][1] += shift.y;
    m.m[3][2] += shift.z;
    return m;
}

T4dDblMatrix TxformMatrix::percentMatrix(double p) const noexcept {
    TxformMatrix c = *this;
    c.fTranslation = scaled(fTranslation, p);
    c.fScaleTranslation = scaled(fScaleTranslation, p);
    c.fRotateTranslation = scaled(fRotateTranslation, p);
    c.fRotation *= p;
    // Scale moves from 1 rather than from 0, so p = 0 gives unit scale; s = 3 with p = 0.5 gives
    // 2.
    c.fScale =
        Tscale((fScale.x - 1.0) * p + 1.0, (fScale.y - 1.0) * p + 1.0, (fScale.z - 1.0) * p + 1.0);
    // The Euler angles changed, so the copy's cache is marked stale.
    c.fRotationDirty = 1;
    return c.matrix();
}

T4dDblMatrix TxformMatrix::percentMatrixTranslateScale(double p) const noexcept {
    TxformMatrix c = *this;
    c.fTranslation = scaled(fTranslation, p);
    c.fScaleTranslation = scaled(fScaleTranslation, p);
    c.fRotateTranslation = scaled(fRotateTranslation, p);
    c.fScale =
        Tscale((fScale.x - 1.0) * p + 1.0, (fScale.y - 1.0) * p + 1.0, (fScale.z - 1.0) * p + 1.0);
    return c.matrix();
}

T4dDblMatrix TxformMatrix::interpMatrix(const TxformMatrix& other, double t,
                                        bool flag) const noexcept {
    TxformMatrix c = *this;
    c.fScale = Tscale(lerp(fScale.x, other.fScale.x, t), lerp(fScale.y, other.fScale.y, t),
                      lerp(fScale.z, other.fScale.z, t));
    c.fShear = Tshear(lerp(fShear.xy, other.fShear.xy, t), lerp(fShear.xz, other.fShear.xz, t),
                      lerp(fShear.yz, other.fShear.yz, t));
    c.fJointScale = Tscale(lerp(fJointScale.x, other.fJointScale.x, t),
                           lerp(fJointScale.y, other.fJointScale.y, t),
                           lerp(fJointScale.z, other.fJointScale.z, t));
    c.fTranslation = lerp(fTranslation, other.fTranslation, t);
    c.fScaleTranslation = lerp(fScaleTranslation, other.fScaleTranslation, t);
    c.fRotateTranslation = lerp(fRotateTranslation, other.fRotateTranslation, t);
    // Pivots move linearly like the translations, so that two keys with the same pivot keep it
    // and a pivot animated between keys moves in a straight line.
    c.fScalePivot = lerp(fScalePivot, other.fScalePivot, t);
    c.fRotatePivot = lerp(fRotatePivot, other.fRotatePivot, t);
    // Slerp runs only when the orientations differ, so keys that are equal keep their value
    // exactly.
    if (!fRotateOrient.equivalent(other.fRotateOrient, 1e-10))
        c.fRotateOrient = slerp(fRotateOrient, other.fRotateOrient, t);
    if (!fJointOrient.equivalent(other.fJointOrient, 1e-10))
        c.fJointOrient = slerp(fJointOrient, other.fJointOrient, t);
    // The interpolated joint scale may become the identity or stop being it, so the copy's active
    // bit is recomputed.
    c.updateJointScaleFlag();

    const TrotateXYZ& a = fRotation;
    // other's angles are reordered into this rotation's order, so that the angles are compared and
    // interpolated in one order.
    const TrotateXYZ b =
        other.fRotation.order == a.order ? other.fRotation : other.fRotation.reorder(a.order);
    // The angle-by-angle interpolation: the result itself without the flag, and the reference
    // that picks the quaternion candidate with it, so the flag never jumps away from the angles
    // an animator sees between the keys.
    TrotateXYZ reference(lerp(a.x, b.x, t), lerp(a.y, b.y, t), lerp(a.z, b.z, t), a.order);
    if (!flag) {
        c.rotateTo(reference);
    } else {
        Tquaternion qa = static_cast<Tquaternion>(a).normalize();
        Tquaternion qb = static_cast<Tquaternion>(b).normalize();
        TrotateXYZ shortWay = reference;
        // Each candidate starts as a copy of reference, so it keeps reference's order.
        shortWay.quaternionToRotateXYZ(slerp(qa, qb, t));
        TrotateXYZ longWay = reference;
        longWay.quaternionToRotateXYZ(slerp(qa, qb, t, static_cast<short>(-1)));
        // The candidate whose angles are nearer to reference in the 1-norm wins; a tie keeps
        // shortWay.
        c.rotateTo((longWay - reference).norm1() < (shortWay - reference).norm1() ? longWay
                                                                                  : shortWay);
    }
    // The copy's rotation changed, so its cache is stale before matrix().
    c.fRotationDirty = 1;
    return c.matrix();
}

T4dDblVector TxformMatrix::translation(TxformSpace space) const noexcept {
    if (space != kObjectSpace)
        return fTranslation;
    // Undoes translateTo: t = v·L - r, so v = (t + r)·L⁻¹, r being rotateMatrix()'s fourth row.
    T4dDblMatrix rm = rotateMatrix();
    T4dDblVector r(rm.m[3][0], rm.m[3][1], rm.m[3][2]);
    return times3x3(plus(fTranslation, r), rotateMatrixInverse());
}

T4dDblPoint TxformMatrix::scalePivot(TxformSpace space) const noexcept {
    // Pivots are stored as the vector from the pivot to the origin, so negating one gives the
    // point.
    T4dDblVector p = negated(fScalePivot);
    if (space == kTransformedSpace)
        p = affinePoint(p.x, p.y, p.z, matrix());
    return pointOf(p);
}

T4dDblPoint TxformMatrix::rotatePivot(TxformSpace space) const noexcept {
    T4dDblVector p = negated(fRotatePivot);
    if (space == kTransformedSpace)
        p = affinePoint(p.x, p.y, p.z, matrix());
    return pointOf(p);
}

T4dDblVector TxformMatrix::scaleTranslation(TxformSpace space) const noexcept {
    // times3x3 applies only the 3x3 block, because a translation is a direction and must not
    // receive matrix()'s translation row.
    return space == kTransformedSpace ? times3x3(fScaleTranslation, matrix()) : fScaleTranslation;
}

T4dDblVector TxformMatrix::rotateTranslation(TxformSpace space) const noexcept {
    return space == kTransformedSpace ? times3x3(fRotateTranslation, matrix()) : fRotateTranslation;
}

Tquaternion TxformMatrix::rotation(TxformSpace) const noexcept {
    Tquaternion q = static_cast<Tquaternion>(fRotation);
    // Refreshing is allowed only when both orientations are the identity, because only then does q
    // equal what refreshRotation would compute.
    if (fRotationDirty && fRotateOrient.w == 1.0 && fJointOrient.w == 1.0) {
        fCachedRotation = q;
        fRotationDirty = 0;
    }
    return q;
}

void TxformMatrix::scaleTo(const Tscale& s, TxformSpace) noexcept {
    fScale = s;
    fScale.clamp();
}

void TxformMatrix::scaleBy(const Tscale& s, TxformSpace) noexcept {
    fScale *= s;
    fScale.clamp();
}

void TxformMatrix::jointScaleTo(const Tscale& s) noexcept {
    fJointScale = s;
    // Every change of the joint scale must update the active bit that matrix() reads.
    updateJointScaleFlag();
}

void TxformMatrix::jointScaleBy(const Tscale& s) noexcept {
    fJointScale *= s;
    updateJointScaleFlag();
}

void TxformMatrix::useJointScale(bool on) noexcept {
    fFlags = static_cast<uint8_t>(on ? fFlags | kUseJointScaleBit : fFlags & ~kUseJointScaleBit);
    updateJointScaleFlag();
}

void TxformMatrix::rotateTo(const Tquaternion& q, TxformSpace) noexcept {
    fRotation = q;
    fRotationDirty = 1;
}

void TxformMatrix::rotateTo(const TrotateXYZ& r, TxformSpace) noexcept {
    fRotation = r;
    fRotationDirty = 1;
}

void TxformMatrix::rotateBy(const Tquaternion& q, TxformSpace space) noexcept {
    if (space == kObjectSpace)
        fRotation = TrotateXYZ::decompose2(TrotateXYZ(q, fRotation.order), fRotation);
    else
        fRotation *= q;
    // Both branches change fRotation, so the cache is marked stale.
    fRotationDirty = 1;
}

void TxformMatrix::rotateBy(const TrotateXYZ& r, TxformSpace space) noexcept {
    if (space == kObjectSpace)
        fRotation = TrotateXYZ::decompose2(r.reorder(fRotation.order), fRotation);
    else
        fRotation *= r;
    fRotationDirty = 1;
}

void TxformMatrix::setRotateOrient(const Tquaternion& q, TxformSpace, bool balance) noexcept {
    if (balance) {
        // O·E·J = O'·E'·J requires E' = O'⁻¹ followed by O followed by E.
        Tquaternion delta = q.inverse() * fRotateOrient;
        fRotation = TrotateXYZ::decompose2(TrotateXYZ(delta, fRotation.order), fRotation);
    }
    fRotateOrient = q;
    fRotationDirty = 1;
}

void TxformMatrix::setJointOrient(const Tquaternion& q, TxformSpace, bool balance) noexcept {
    if (balance) {
        // O·E·J = O·E'·J' requires E' = E followed by J followed by J'⁻¹.
        fRotation *= fJointOrient * q.inverse();
    }
    fJointOrient = q;
    fRotationDirty = 1;
}

void TxformMatrix::translateTo(const T4dDblVector& v, TxformSpace space) noexcept {
    if (space != kObjectSpace) {
        fTranslation = v;
        return;
    }
    // (v, w = -1)·rotateMatrix(): the origin then lands on v·L, L the rotation part's block.
    T4dDblMatrix rm = rotateMatrix();
    T4dDblVector r(rm.m[3][0], rm.m[3][1], rm.m[3][2]);
    fTranslation = minus(times3x3(v, rm), r);
}

void TxformMatrix::translateBy(const T4dDblVector& v, TxformSpace space) noexcept {
    // For example, with a uniform scale of 2 and no rotation, an object-space v = (1, 0, 0) adds
    // (2, 0, 0).
    fTranslation = plus(fTranslation, space == kObjectSpace ? times3x3(v, rotateMatrix()) : v);
}

void TxformMatrix::shearTo(const Tshear& sh, TxformSpace) noexcept {
    fShear = sh;
}

void TxformMatrix::shearBy(const Tshear& sh, TxformSpace) noexcept {
    fShear = Tshear(fShear.xy + sh.xy, fShear.xz + sh.xz + fShear.yz * sh.xy, fShear.yz + sh.yz);
}

void TxformMatrix::setScalePivot(const T4dDblPoint& p, TxformSpace space, bool balance) noexcept {
    T4dDblVector point(p.x, p.y, p.z);
    if (space == kTransformedSpace)
        point = affinePoint(p.x, p.y, p.z, inverse());
    T4dDblVector pivot = negated(point);
    if (balance) {
        // The scale part maps p to p·A + (ps·A - ps + st); keep the bracket.
        Tblock b;
        // Worked through: with a uniform scale of 2, an old pivot of 0 and a new point (1, 0, 0),
        // the pivot becomes (-1, 0, 0) and its shift is (-1, 0, 0), so st grows by (1, 0, 0); p·2
        // - 2 + 1 + 1 equals p·2, as before.
        scaleShear(fScale, fShear, b);
        fScaleTranslation =
            plus(fScaleTranslation, minus(pivotShift(fScalePivot, b), pivotShift(pivot, b)));
    }
    fScalePivot = pivot;
}

void TxformMatrix::setRotatePivot(const T4dDblPoint& p, TxformSpace space, bool balance) noexcept {
    T4dDblVector point(p.x, p.y, p.z);
    if (space == kTransformedSpace)
        point = affinePoint(p.x, p.y, p.z, inverse());
    T4dDblVector pivot = negated(point);
    if (balance) {
        // Balancing reads fCachedRotation, so it must be current.
        refreshRotation();
        Tblock b;
        rotationBlock(fCachedRotation, b, false);
        fRotateTranslation =
            plus(fRotateTranslation, minus(pivotShift(fRotatePivot, b), pivotShift(pivot, b)));
    }
    fRotatePivot = pivot;
}

void TxformMatrix::setScaleTranslation(const T4dDblVector& v, TxformSpace space) noexcept {
    // Only the 3x3 block of inverse() is applied, because the value is a direction.
    fScaleTranslation = space == kTransformedSpace ? times3x3(v, inverse()) : v;
}

void TxformMatrix::setRotateTranslation(const T4dDblVector& v, TxformSpace space) noexcept {
    fRotateTranslation = space == kTransformedSpace ? times3x3(v, inverse()) : v;
}

TxformMatrix TxformMatrix::reverse() const noexcept {
    TxformMatrix c = *this;
    c.fTranslation = negated(fTranslation);
    c.fRotation.invertIt();
    c.fRotateOrient.invertIt();
    c.fJointOrient.invertIt();
    c.fScale.invertIt();
    c.fJointScale.invertIt();
    c.fShear.invertIt();
    // The reversed joint scale may differ from before, so the copy's active bit is recomputed.
    c.updateJointScaleFlag();
    c.fRotationDirty = 1;
    return c;
}

TxformMatrix& TxformMatrix::unSquishIt(unSquishType type) noexcept {
    if (type & kUnSquishShear)
        fShear = Tshear::identity;
    if (type & kUnSquishScale) {
        auto uniform = [](Tscale& s) {
            // The product's sign is dropped and each component then takes its own sign back: (2,
            // 4, -1) has |product| 8, cube root 2, and gives (2, 2, -2), whose product is still
            // -8.
            double m = std::cbrt(std::fabs(s.x * s.y * s.z));
            s = Tscale(std::copysign(m, s.x), std::copysign(m, s.y), std::copysign(m, s.z));
        };
        uniform(fScale);
        fScale.clamp();
        uniform(fJointScale);
        // The joint scale changed, so the active bit is recomputed.
        updateJointScaleFlag();
    }
    return *this;
}

T4dDblMatrix TxformMatrix::unSquishMatrix(unSquishType type) const noexcept {
    TxformMatrix c = *this;
    // Works on a copy, so this object is left unchanged.
    return c.unSquishIt(type).matrix();
}

TxformMatrix& TxformMatrix::compositeWith(const TxformMatrix& other) noexcept {
    // With row vectors, matrix()·other.matrix() applies this first and then other. The
    // decomposition resets the pivots, orientations and joint scale.
    extractVectorsFromMatrix(matrix() * other.matrix());
    return *this;
}

TxformMatrix& TxformMatrix::resetClusterPivotsHACK(const TxformMatrix& other) noexcept {
    // Both calls use component space, so inverse() is not involved. Scale balancing reads only
    // scale and shear, and rotate balancing reads only the rotation, so neither call changes what
    // the other adjusts.
    setScalePivot(other.scalePivot(), kComponentSpace, true);
    setRotatePivot(other.rotatePivot(), kComponentSpace, true);
    return *this;
}

bool TxformMatrix::operator==(const TxformMatrix& other) const noexcept {
    // Equality is judged on the composed matrices, so different component sets that compose to the
    // same matrix compare equal.
    return matrix() == other.matrix();
}

bool TxformMatrix::equivalent(const TxformMatrix& other, double tol) const noexcept {
    return matrix().equivalent(other.matrix(), tol);
}
