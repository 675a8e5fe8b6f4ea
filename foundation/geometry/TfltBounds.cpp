// The single-precision polymorphic shells: their specific tests, with the dispatch on the other
// region's type shared with the double family (TboundsPrivate.h). The geometry itself is
// instantiated for float in Tbounds.cpp.
#include <foundation/geometry/TfltBounds.h>

#include "foundation/geometry/TboundsPrivate.h"

TfltBounds::~TfltBounds() = default;

// The rule is delegated to classifyByTests, which is shared with the double family. TfltFrustum
// overrides this slot, but its switch still falls back here for kinds other than box and sphere.
TfltBounds::TisectType TfltBounds::classify(const TfltBounds& b) const {
    return foundation::detail::classifyByTests(*this, b);
}

// A point has no extent, so it is either in or out. This overload never answers kIntersecting.
TfltBounds::TisectType TfltBounds::classify(const T4dFltPoint& p) const {
    return contains(p) ? kInside : kOutside;
}

// The empty body leaves the null and unbounded regions unchanged under any matrix. The box, sphere
// and frustum each override this slot as final.
void TfltBounds::transformUsing(const T4dFltMatrix&) {}

TfltNullBounds::~TfltNullBounds() = default;
TfltUnBounded::~TfltUnBounded() = default;
TfltBoundingBox::~TfltBoundingBox() = default;
TfltBoundingSphere::~TfltBoundingSphere() = default;
TfltFrustum::~TfltFrustum() = default;

// Qualifying bbox with TfrustumOf<float>:: calls the template's version, which gives a plain box.
// TfltFrustum::bbox would instead wrap the same box in a TfltBoundingBox before TfltBox::contains
// sees it.
bool TfltBoundingBox::contains(const TfltFrustum& f) const {
    // The frustum is the hull of its corners, so it lies in the box exactly when they do.
    return TfltBox::contains(f.foundation::detail::TfrustumOf<float>::bbox());
}

bool TfltBoundingBox::contains(const TfltBoundingSphere& s) const noexcept {
    return TfltBox::contains(s);
}

bool TfltBoundingBox::intersects(const TfltBoundingSphere& s) const noexcept {
    return TfltBox::intersects(s);
}

// The template's classify returns 0 only when the box is wholly outside. Any other value, inside
// or straddling, counts as meeting, the same test TfltFrustum::intersectsBox uses.
bool TfltBoundingBox::intersects(const TfltFrustum& f) const noexcept {
    return f.foundation::detail::TfrustumOf<float>::classify(box()) != 0;
}

// Passing TfltBoundsFamily makes the shared type dispatch cast b to the float classes. The other
// overloads here go through the same dispatch.
bool TfltBoundingBox::contains(const TfltBounds& b) const {
    return foundation::detail::containsByType<foundation::detail::TfltBoundsFamily>(*this, b);
}

bool TfltBoundingBox::intersects(const TfltBounds& b) const {
    return foundation::detail::intersectsByType<foundation::detail::TfltBoundsFamily>(*this, b);
}

// A sphere is convex, so holding every corner of the frustum means holding the whole frustum.
bool TfltBoundingSphere::contains(const TfltFrustum& f) const noexcept {
    return foundation::detail::sphereHoldsCorners<float>(*this, f);
}

bool TfltBoundingSphere::intersects(const TfltFrustum& f) const noexcept {
    return f.foundation::detail::TfrustumOf<float>::intersects(*this);
}

bool TfltBoundingSphere::contains(const TfltBounds& b) const {
    return foundation::detail::containsByType<foundation::detail::TfltBoundsFamily>(*this, b);
}

bool TfltBoundingSphere::intersects(const TfltBounds& b) const {
    return foundation::detail::intersectsByType<foundation::detail::TfltBoundsFamily>(*this, b);
}

bool TfltFrustum::contains(const TfltBounds& b) const {
    return foundation::detail::containsByType<foundation::detail::TfltBoundsFamily>(*this, b);
}

bool TfltFrustum::intersects(const TfltBounds& b) const {
    return foundation::detail::intersectsByType<foundation::detail::TfltBoundsFamily>(*this, b);
}

// The template's integer result is cast straight to TisectType. containsBox reads 1 as inside and
// intersectsBox reads 0 as outside, so the enumeration must keep those values.
TfltBounds::TisectType TfltFrustum::classify(const TfltBox& b) const {
    return static_cast<TisectType>(Frustum::classify(b));
}

// The frustum is handed over as its TfrustumOf<float> base rather than as a TfltBounds.
TfltBounds::TisectType TfltFrustum::classify(const TfltBoundingSphere& s) const {
    return foundation::detail::classifyByTests(static_cast<const Frustum&>(*this), s);
}

// A TfltBoundingBox goes through box() to the box classification, and a sphere goes to its own
// overload. The null and unbounded regions and another frustum take the base rule in
// TfltBounds::classify.
TfltBounds::TisectType TfltFrustum::classify(const TfltBounds& b) const {
    switch (b.type()) {
    case kBoundingBox: return classify(static_cast<const TfltBoundingBox&>(b).box());
    case kBoundingSphere: return classify(static_cast<const TfltBoundingSphere&>(b));
    default: return TfltBounds::classify(b);
    }
}
