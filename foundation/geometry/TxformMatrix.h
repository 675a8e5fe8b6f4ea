// TxformMatrix, a transformation kept as separately editable components (scale, shear, Euler
// rotation with orientations, translation, pivots and joint scale) and composed into a 4x4 matrix
// on demand. Only the combined rotation quaternion is cached, behind a dirty flag, so that the
// class stays a plain, bitwise-copyable value; the composed matrix itself is never stored.
#pragma once

#include <foundation/container/Tarray.h>
#include <foundation/geometry/T4dDblMatrix.h>
#include <foundation/geometry/T4dDblVector.h>
#include <foundation/geometry/Tquaternion.h>
#include <foundation/geometry/TrotateXYZ.h>
#include <foundation/geometry/Tscale.h>
#include <foundation/geometry/fwd.h>

#include <cstdint>

/// The space in which a component argument is given or answered.
enum TxformSpace : int {
    kComponentSpace = 0,  ///< the component's own space: stored unchanged (every value but 1, 2)
    kObjectSpace = 1,     ///< along the object's rotated and scaled axes
    kTransformedSpace = 2 ///< the space after the whole transformation
};

/// The older layout of a transformation, before orientations and joint scale existed: the same
/// components with the same conventions (pivots stored negated), as a plain struct.
struct TxformMatrixV1 {
    Tscale fScale;
    TrotateXYZ fRotation;
    T4dDblVector fTranslation;
    Tshear fShear;
    T4dDblVector fScalePivot;
    T4dDblVector fScaleTranslation;
    T4dDblVector fRotatePivot;
    T4dDblVector fRotateTranslation;
};

/// A transformation of separate components composed, for row vectors, as
/// T(-Ps)·S·Sh·T(Ps)·T(scale translation)·T(-Pr)·R·T(Pr)·T(rotate translation)·T(translation),
/// followed by the joint scale about the translation point when it is active. R is the rotate
/// orientation, then the Euler rotation, then the joint orientation.
class FOUNDATION_API TxformMatrix {
public:
    /// What unSquishIt removes: the shear, the non-uniform part of the scales, or both.
    enum unSquishType { kUnSquishShear = 1, kUnSquishScale = 2, kUnSquishAll = 3 };

    /// The identity transformation.
    TxformMatrix() noexcept = default;
    /// The components of `m` (see extractVectorsFromMatrix), the rotation decomposed in `order`
    /// (xyz unless given).
    explicit TxformMatrix(const T4dDblMatrix& m, TrotOrder order = kXYZ) noexcept {
        fRotation.order = order;
        extractVectorsFromMatrix(m);
    }
    /// The components of `m` (see extractVectorsFromMatrix) in the current rotation order.
    TxformMatrix& operator=(const T4dDblMatrix& m) noexcept {
        extractVectorsFromMatrix(m);
        return *this;
    }
    /// The older layout: its components as they stand, orientations identity, joint scale
    /// identity and inactive (the use-joint-scale bit keeps its default).
    TxformMatrix& operator=(const TxformMatrixV1& old) noexcept;

    /// Decomposes a general matrix: scale and shear by Gram-Schmidt on the rows of the 3x3 block,
    /// a negative determinant going into scale.z; the rotation of the orthonormal rows in the
    /// current order; the translation row. Orientations, pivots, pivot translations and the joint
    /// scale are reset, joint-scale-active cleared; a shear within 1e-10 of zero becomes zero.
    void extractVectorsFromMatrix(const T4dDblMatrix& m) noexcept;

    /// The composed matrix; refreshes the cached rotation when it is stale.
    T4dDblMatrix matrix() const noexcept;
    /// matrix() without the final translation.
    T4dDblMatrix rotateMatrix() const noexcept;
    /// T(-Ps)·S·Sh·T(Ps)·T(scale translation).
    T4dDblMatrix scaleMatrix() const noexcept;
    /// The inverse of matrix(), composed from the inverted components in reverse order.
    T4dDblMatrix inverse() const noexcept;
    /// The inverse of scaleMatrix(), composed from the inverted components.
    T4dDblMatrix scaleMatrixInverse() const noexcept;
    /// The inverse of rotateMatrix(), composed from the inverted components.
    T4dDblMatrix rotateMatrixInverse() const noexcept;
    /// The matrix of a copy with the translations and Euler angles multiplied by `p` and each
    /// scale component s made (s - 1)·p + 1; pivots, shear, orientations and joint scale kept.
    T4dDblMatrix percentMatrix(double p) const noexcept;
    /// As percentMatrix with the rotation kept whole: only scale and translations follow `p`.
    T4dDblMatrix percentMatrixTranslateScale(double p) const noexcept;
    /// The matrix of a copy moved toward `other` by the fraction `t`: scale, shear, joint scale,
    /// the translations and the pivots linearly; orientations by slerp (unless equivalent within
    /// 1e-10); the Euler rotation angle by angle, or with `flag` through the two slerps (short
    /// way and spin -1) of the normalised quaternions, keeping the candidate nearer to the
    /// angle-by-angle interpolation. `other`'s rotation is taken in this rotation's order.
    T4dDblMatrix interpMatrix(const TxformMatrix& other, double t, bool flag) const noexcept;

    /// The scale.
    const Tscale& scale() const noexcept { return fScale; }
    /// The Euler rotation.
    const TrotateXYZ& rotationXYZ() const noexcept { return fRotation; }
    /// The Euler rotation's order.
    TrotOrder rotationOrder() const noexcept { return fRotation.order; }
    /// The translation; in object space, the vector v that translateTo(v, kObjectSpace) stores.
    T4dDblVector translation(TxformSpace space = kComponentSpace) const noexcept;
    /// The shear.
    const Tshear& shear() const noexcept { return fShear; }
    /// The scale pivot point; in the transformed space, where the transformation carries it.
    T4dDblPoint scalePivot(TxformSpace space = kComponentSpace) const noexcept;
    /// The rotate pivot point; in the transformed space, where the transformation carries it.
    T4dDblPoint rotatePivot(TxformSpace space = kComponentSpace) const noexcept;
    /// The scale translation; in the transformed space, carried by the 3x3 block of matrix().
    T4dDblVector scaleTranslation(TxformSpace space = kComponentSpace) const noexcept;
    /// The rotate translation; in the transformed space, carried by the 3x3 block of matrix().
    T4dDblVector rotateTranslation(TxformSpace space = kComponentSpace) const noexcept;
    /// The rotation applied before the Euler rotation.
    const Tquaternion& rotateOrient() const noexcept { return fRotateOrient; }
    /// The rotation applied after the Euler rotation.
    const Tquaternion& jointOrient() const noexcept { return fJointOrient; }
    /// The joint scale (applied about the translation point when active).
    const Tscale& jointScale() const noexcept { return fJointScale; }
    /// Whether the joint scale is used at all.
    bool useJointScale() const noexcept { return (fFlags & kUseJointScaleBit) != 0; }
    /// The quaternion of the Euler rotation alone, in every space. When the cache is stale and
    /// both orientations are the identity, it also refreshes the cache with it.
    Tquaternion rotation(TxformSpace space = kComponentSpace) const noexcept;

    /// Sets the scale, each component clamped away from zero (Tscale::clamp); space has no
    /// effect on a scale.
    void scaleTo(const Tscale& s, TxformSpace space = kComponentSpace) noexcept;
    /// Multiplies the scale component-wise by `s`, then clamps as scaleTo.
    void scaleBy(const Tscale& s, TxformSpace space = kComponentSpace) noexcept;
    /// Sets the joint scale and updates the joint-scale-active bit.
    void jointScaleTo(const Tscale& s) noexcept;
    /// Multiplies the joint scale component-wise and updates the joint-scale-active bit.
    void jointScaleBy(const Tscale& s) noexcept;
    /// Turns the joint scale on or off and updates the joint-scale-active bit.
    void useJointScale(bool on) noexcept;

    /// The Euler rotation becomes `q` decomposed in the current order; space has no effect.
    void rotateTo(const Tquaternion& q, TxformSpace space = kComponentSpace) noexcept;
    /// Stores the angle triple and its order; space has no effect.
    void rotateTo(const TrotateXYZ& r, TxformSpace space = kComponentSpace) noexcept;
    /// In object space the increment acts before the current rotation, otherwise after it; the
    /// result is kept in the current order, its angles near the previous ones.
    void rotateBy(const Tquaternion& q, TxformSpace space = kComponentSpace) noexcept;
    /// As rotateBy(Tquaternion) with an angle triple (taken in the current order).
    void rotateBy(const TrotateXYZ& r, TxformSpace space = kComponentSpace) noexcept;
    /// Sets the rotate orientation; with `balance` the Euler rotation is recomputed so that the
    /// combined rotation, and so matrix(), stays the same. Space has no effect.
    void setRotateOrient(const Tquaternion& q, TxformSpace space = kComponentSpace,
                         bool balance = false) noexcept;
    /// Sets the joint orientation; `balance` as for setRotateOrient.
    void setJointOrient(const Tquaternion& q, TxformSpace space = kComponentSpace,
                        bool balance = false) noexcept;

    /// Sets the translation; in object space v is carried through the rotation part so that the
    /// object's origin lands on v times the 3x3 block of rotateMatrix().
    void translateTo(const T4dDblVector& v, TxformSpace space = kComponentSpace) noexcept;
    /// Adds to the translation; in object space v times the 3x3 block of rotateMatrix().
    void translateBy(const T4dDblVector& v, TxformSpace space = kComponentSpace) noexcept;
    /// Sets the shear; space has no effect on a shear.
    void shearTo(const Tshear& sh, TxformSpace space = kComponentSpace) noexcept;
    /// Applies `sh` after the current shear: the stored shear becomes the exact product of the
    /// two shear matrices, (xy + xy', xz + xz' + yz·xy', yz + yz'); space has no effect.
    void shearBy(const Tshear& sh, TxformSpace space = kComponentSpace) noexcept;

    /// Sets the scale pivot (in the transformed space the point is first carried back by
    /// inverse()); with `balance` the scale translation is recomputed so that scaleMatrix(), and
    /// so the object, does not move.
    void setScalePivot(const T4dDblPoint& p, TxformSpace space = kComponentSpace,
                       bool balance = false) noexcept;
    /// Sets the rotate pivot as setScalePivot; with `balance` the rotate translation is
    /// recomputed so that the rotation part does not move the object.
    void setRotatePivot(const T4dDblPoint& p, TxformSpace space = kComponentSpace,
                        bool balance = false) noexcept;
    /// Sets the scale translation (in the transformed space first carried back by the 3x3 block
    /// of inverse()).
    void setScaleTranslation(const T4dDblVector& v, TxformSpace space = kComponentSpace) noexcept;
    /// Sets the rotate translation, converting as setScaleTranslation.
    void setRotateTranslation(const T4dDblVector& v, TxformSpace space = kComponentSpace) noexcept;

    /// A copy with the translation negated, the Euler rotation and both orientations inverted,
    /// scale and joint scale replaced by their reciprocals and the shear inverted; pivots kept.
    TxformMatrix reverse() const noexcept;
    /// Removes the squish that `type` names: kUnSquishShear clears the shear; kUnSquishScale makes
    /// the scale and the joint scale uniform, each component becoming the cube root of the
    /// magnitude of the product of the three (volume kept) with its own sign.
    TxformMatrix& unSquishIt(unSquishType type) noexcept;
    /// The matrix of an unsquished copy.
    T4dDblMatrix unSquishMatrix(unSquishType type) const noexcept;
    /// Becomes the transformation this followed by `other`: the product of the two composed
    /// matrices, decomposed (extractVectorsFromMatrix) in the current rotation order.
    TxformMatrix& compositeWith(const TxformMatrix& other) noexcept;
    /// Takes `other`'s scale and rotate pivots while keeping this transformation's matrix: both
    /// pivots are set with balance, which adjusts the pivot translations.
    TxformMatrix& resetClusterPivotsHACK(const TxformMatrix& other) noexcept;

    /// Exact comparison of the composed matrices.
    bool operator==(const TxformMatrix& other) const noexcept;
    bool operator!=(const TxformMatrix& other) const noexcept { return !(*this == other); }
    /// The composed matrices compared with T4dDblMatrix::equivalent.
    bool equivalent(const TxformMatrix& other, double tol) const noexcept;

private:
    static constexpr uint8_t kUseJointScaleBit = 1;
    static constexpr uint8_t kJointScaleActiveBit = 2;

    void refreshRotation() const noexcept;
    void updateJointScaleFlag() noexcept;
    bool jointScaleActive() const noexcept { return (fFlags & kJointScaleActiveBit) != 0; }

    Tscale fScale;
    TrotateXYZ fRotation;
    T4dDblVector fTranslation;
    Tshear fShear;
    T4dDblVector fScalePivot; // the vector from the pivot to the origin
    T4dDblVector fScaleTranslation;
    T4dDblVector fRotatePivot; // the vector from the pivot to the origin
    T4dDblVector fRotateTranslation;
    Tquaternion fRotateOrient;
    Tquaternion fJointOrient;
    Tscale fJointScale;
    mutable Tquaternion fCachedRotation;
    mutable uint8_t fRotationDirty = 0;
    uint8_t fFlags = kUseJointScaleBit;
};

/// A typed array of transformations by value.
FOUNDATION_TYPED_ARRAY(TxformMatrixArray, TxformMatrix);
