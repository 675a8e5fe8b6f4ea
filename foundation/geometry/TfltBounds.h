// The single-precision bounding volumes. The geometry is the double family's templates
// instantiated for float (`TintervalOf<float>`, `TboxOf<float>`, `TsphereOf<float>`,
// `TfrustumOf<float>`); what differs is the polymorphic layer: `TfltBounds` has nine virtual slots
// (box tests get their own slots taking the plain `TfltBox`), the box value and its bounds shell
// are separate classes, and the frustum adds classification slots. The null box holds ±1e8.
#pragma once

#include <foundation/core/api.h>
#include <foundation/geometry/Tbounds.h>
#include <foundation/geometry/fwd.h>

/// One double interval [min, max], null (1e20, -1e20) by default; converts to and from TfltInterval
/// and compares with it in double precision.
using Tinterval = foundation::detail::TintervalOf<double>;
/// One float interval [min, max], null (1e8, -1e8) by default.
using TfltInterval = foundation::detail::TintervalOf<float>;
/// The plain single-precision box: three float intervals, null (1e8, -1e8) by default; converts
/// from a double box (explicitly) and to one (implicitly).
using TfltBox = foundation::detail::TboxOf<float>;

class TfltBoundingBox;
class TfltBoundingSphere;
class TfltFrustum;

/// A single-precision region asked cheap spatial questions without knowing its kind.
/// Its kinds and relations are the double family's enumerations (`TboundsEnums`).
class FOUNDATION_API TfltBounds : public foundation::detail::TboundsEnums {
public:
    /// The kind of region.
    virtual TboundType type() const = 0;
    /// Whether the other region lies wholly within this one.
    virtual bool contains(const TfltBounds& b) const = 0;
    /// Whether the point lies within this region.
    virtual bool contains(const T4dFltPoint& p) const = 0;
    /// Whether the box lies wholly within this region.
    virtual bool containsBox(const TfltBox& b) const = 0;
    /// Whether the regions meet.
    virtual bool intersects(const TfltBounds& b) const = 0;
    /// Whether the box meets this region.
    virtual bool intersectsBox(const TfltBox& b) const = 0;
    /// kOutside when the regions do not meet, else kInside when this contains b, else
    /// kIntersecting.
    virtual TisectType classify(const TfltBounds& b) const;
    /// kInside when this contains p, else kOutside.
    virtual TisectType classify(const T4dFltPoint& p) const;
    /// Transforms the region by M; the base leaves it unchanged.
    virtual void transformUsing(const T4dFltMatrix& m);
    /// Virtual for the same reason as the double family's: shared references delete through it.
    virtual ~TfltBounds();

    /// transformUsing(M).
    TfltBounds& operator*=(const T4dFltMatrix& m) {
        transformUsing(m);
        return *this;
    }

protected:
    TfltBounds() noexcept = default;
    TfltBounds(const TfltBounds&) noexcept = default;
    TfltBounds& operator=(const TfltBounds&) noexcept = default;
};

/// The empty region: contains and intersects nothing.
class FOUNDATION_API TfltNullBounds : public TfltBounds {
public:
    TboundType type() const override { return kNullBounds; }
    bool contains(const TfltBounds&) const override { return false; }
    bool contains(const T4dFltPoint&) const override { return false; }
    bool containsBox(const TfltBox&) const override { return false; }
    bool intersects(const TfltBounds&) const override { return false; }
    bool intersectsBox(const TfltBox&) const override { return false; }
    ~TfltNullBounds() override;
};

/// The whole space: contains and intersects everything.
class FOUNDATION_API TfltUnBounded : public TfltBounds {
public:
    TboundType type() const override { return kUnBounded; }
    bool contains(const TfltBounds&) const override { return true; }
    bool contains(const T4dFltPoint&) const override { return true; }
    bool containsBox(const TfltBox&) const override { return true; }
    bool intersects(const TfltBounds&) const override { return true; }
    bool intersectsBox(const TfltBox&) const override { return true; }
    ~TfltUnBounded() override;
};

/// The single-precision box region: holds a `TfltBox` (as its base, so every box member applies)
/// and adds the slots, with a tenth slot for containing a frustum.
class FOUNDATION_API TfltBoundingBox : public TfltBounds, public TfltBox {
public:
    using TfltBox::TfltBox;
    TfltBoundingBox() noexcept = default;
    TfltBoundingBox(const TfltBoundingBox&) noexcept = default;
    TfltBoundingBox& operator=(const TfltBoundingBox&) noexcept = default;
    TfltBoundingBox(const TfltBox& b) noexcept : TfltBox(b) {}
    ~TfltBoundingBox() override;

    /// The held box.
    const TfltBox& box() const noexcept { return *this; }
    TfltBox& box() noexcept { return *this; }

    TboundType type() const final { return kBoundingBox; }
    bool contains(const TfltBounds& b) const final;
    bool contains(const T4dFltPoint& p) const final { return TfltBox::contains(p); }
    bool containsBox(const TfltBox& b) const final { return TfltBox::contains(b); }
    bool intersects(const TfltBounds& b) const final;
    bool intersectsBox(const TfltBox& b) const final { return box() && b; }
    void transformUsing(const T4dFltMatrix& m) final { TfltBox::transformUsing(m); }
    /// The frustum's corners' box lies within this box.
    virtual bool contains(const TfltFrustum& f) const;

    using TfltBox::contains;
    using TfltBox::containsBox;
    using TfltBox::intersects;
    using TfltBox::intersectsBox;
    bool contains(const TfltBoundingBox& b) const noexcept { return TfltBox::contains(b); }
    bool contains(const TfltBoundingSphere& s) const noexcept;
    bool intersects(const TfltBoundingBox& b) const noexcept { return box() && b; }
    bool intersects(const TfltBoundingSphere& s) const noexcept;
    /// The frustum's classification of this box is not outside.
    bool intersects(const TfltFrustum& f) const noexcept;

    TfltBoundingBox unionOp(const TfltBox& b) const noexcept { return TfltBox::unionOp(b); }
    TfltBoundingBox operator|(const TfltBox& b) const noexcept { return TfltBox::unionOp(b); }
    TfltBoundingBox intersection(const TfltBox& b) const noexcept {
        return TfltBox::intersection(b);
    }
    TfltBoundingBox operator&(const TfltBox& b) const noexcept { return TfltBox::intersection(b); }
    TfltBoundingBox operator*(const T4dFltMatrix& m) const noexcept {
        return TfltBox::operator*(m);
    }
    using TfltBounds::operator*=;
};

/// The single-precision sphere region; keeps the squared radius beside the radius.
class FOUNDATION_API TfltBoundingSphere : public TfltBounds,
                                          public foundation::detail::TsphereOf<float> {
    using Sphere = foundation::detail::TsphereOf<float>;

public:
    using Sphere::Sphere;
    TfltBoundingSphere() noexcept = default;
    TfltBoundingSphere(const TfltBoundingSphere&) noexcept = default;
    TfltBoundingSphere& operator=(const TfltBoundingSphere&) noexcept = default;
    TfltBoundingSphere(const Sphere& s) noexcept : Sphere(s) {}
    ~TfltBoundingSphere() override;

    TboundType type() const final { return kBoundingSphere; }
    bool contains(const TfltBounds& b) const final;
    bool contains(const T4dFltPoint& p) const final { return Sphere::contains(p); }
    bool containsBox(const TfltBox& b) const final { return Sphere::contains(b); }
    bool intersects(const TfltBounds& b) const final;
    bool intersectsBox(const TfltBox& b) const final { return Sphere::intersects(b); }
    void transformUsing(const T4dFltMatrix& m) final { Sphere::transformUsing(m); }

    using Sphere::contains;
    using Sphere::intersects;
    bool contains(const TfltBoundingSphere& s) const noexcept { return Sphere::contains(s); }
    bool contains(const TfltBoundingBox& b) const noexcept { return Sphere::contains(b.box()); }
    /// Every corner of the frustum lies in the sphere.
    bool contains(const TfltFrustum& f) const noexcept;
    bool intersects(const TfltBoundingSphere& s) const noexcept { return Sphere::intersects(s); }
    bool intersects(const TfltBoundingBox& b) const noexcept { return Sphere::intersects(b.box()); }
    /// The frustum's (conservative) sphere test.
    bool intersects(const TfltFrustum& f) const noexcept;

    TfltBoundingSphere operator*(const T4dFltMatrix& m) const noexcept {
        return Sphere::operator*(m);
    }
    using TfltBounds::operator*=;
};

/// The single-precision frustum region; adds classification slots for a box and a sphere.
class FOUNDATION_API TfltFrustum : public TfltBounds, public foundation::detail::TfrustumOf<float> {
    using Frustum = foundation::detail::TfrustumOf<float>;

public:
    using Frustum::Frustum;
    TfltFrustum() noexcept = default;
    TfltFrustum(const TfltFrustum&) noexcept = default;
    TfltFrustum& operator=(const TfltFrustum&) noexcept = default;
    TfltFrustum(const Frustum& f) noexcept : Frustum(f) {}
    ~TfltFrustum() override;

    TboundType type() const final { return kFrustum; }
    bool contains(const TfltBounds& b) const final;
    bool contains(const T4dFltPoint& p) const final { return Frustum::classify(p) == 1; }
    bool containsBox(const TfltBox& b) const final { return Frustum::classify(b) == 1; }
    bool intersects(const TfltBounds& b) const final;
    bool intersectsBox(const TfltBox& b) const final { return Frustum::classify(b) != 0; }
    /// A box by the box classification; other regions by the base rule.
    TisectType classify(const TfltBounds& b) const final;
    TisectType classify(const T4dFltPoint& p) const final {
        return static_cast<TisectType>(Frustum::classify(p));
    }
    void transformUsing(const T4dFltMatrix& m) final { Frustum::transformUsing(m); }
    /// The box classification: outside, inside or intersecting.
    virtual TisectType classify(const TfltBox& b) const;
    /// The sphere by the base rule over the sphere tests.
    virtual TisectType classify(const TfltBoundingSphere& s) const;

    using Frustum::contains;
    using Frustum::intersects;
    TisectType classify(const TfltBoundingBox& b) const { return classify(b.box()); }
    bool contains(const TfltBoundingBox& b) const noexcept { return Frustum::contains(b.box()); }
    bool contains(const TfltBoundingSphere& s) const noexcept { return Frustum::contains(s); }
    bool contains(const TfltFrustum& f) const noexcept { return Frustum::contains(f); }
    bool intersects(const TfltBoundingBox& b) const noexcept {
        return Frustum::intersects(b.box());
    }
    bool intersects(const TfltBoundingSphere& s) const noexcept { return Frustum::intersects(s); }
    bool intersects(const TfltFrustum& f) const noexcept { return Frustum::intersects(f); }
    /// The box of the corners.
    TfltBoundingBox bbox() const noexcept { return Frustum::bbox(); }

    TfltFrustum operator*(const T4dFltMatrix& m) const noexcept {
        TfltFrustum r = *this;
        r.transformUsing(m);
        return r;
    }
    using TfltBounds::operator*=;
};

namespace foundation::detail {
/// The single-precision family's classes, as `TdblBoundsFamily`.
struct FOUNDATION_API TfltBoundsFamily {
    using Bounds = TfltBounds;
    using NullBounds = TfltNullBounds;
    using UnBounded = TfltUnBounded;
    using BoundingBox = TfltBoundingBox;
    using BoundingSphere = TfltBoundingSphere;
    using Frustum = TfltFrustum;
    using Point = T4dFltPoint;
    using Matrix = T4dFltMatrix;
    using TisectType = TfltBounds::TisectType;
};
} // namespace foundation::detail
