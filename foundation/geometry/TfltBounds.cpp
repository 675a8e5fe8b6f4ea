// The single-precision polymorphic shells: their dispatch on the other region's type. The
// geometry itself is instantiated for float in Tbounds.cpp.
#include <foundation/geometry/TfltBounds.h>

TfltBounds::~TfltBounds() = default;

TfltBounds::TisectType TfltBounds::classify(const TfltBounds& b) const {
    if (!intersects(b))
        return kOutside;
    return contains(b) ? kInside : kIntersecting;
}

TfltBounds::TisectType TfltBounds::classify(const T4dFltPoint& p) const {
    return contains(p) ? kInside : kOutside;
}

void TfltBounds::transformUsing(const T4dFltMatrix&) {}

TfltNullBounds::~TfltNullBounds() = default;
TfltUnBounded::~TfltUnBounded() = default;
TfltBoundingBox::~TfltBoundingBox() = default;
TfltBoundingSphere::~TfltBoundingSphere() = default;
TfltFrustum::~TfltFrustum() = default;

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

bool TfltBoundingBox::intersects(const TfltFrustum& f) const noexcept {
    return f.foundation::detail::TfrustumOf<float>::classify(box()) != 0;
}

bool TfltBoundingBox::contains(const TfltBounds& b) const {
    switch (b.type()) {
    case kBoundingBox: return contains(static_cast<const TfltBoundingBox&>(b));
    case kBoundingSphere: return contains(static_cast<const TfltBoundingSphere&>(b));
    case kFrustum: return contains(static_cast<const TfltFrustum&>(b));
    default: return false;
    }
}

bool TfltBoundingBox::intersects(const TfltBounds& b) const {
    switch (b.type()) {
    case kUnBounded: return true;
    case kBoundingBox: return intersects(static_cast<const TfltBoundingBox&>(b));
    case kBoundingSphere: return intersects(static_cast<const TfltBoundingSphere&>(b));
    case kFrustum: return intersects(static_cast<const TfltFrustum&>(b));
    default: return false;
    }
}

bool TfltBoundingSphere::contains(const TfltFrustum& f) const noexcept {
    for (unsigned i = 0; i < 8; ++i)
        if (!Sphere::contains(f.corner(i)))
            return false;
    return true;
}

bool TfltBoundingSphere::intersects(const TfltFrustum& f) const noexcept {
    return f.foundation::detail::TfrustumOf<float>::intersects(*this);
}

bool TfltBoundingSphere::contains(const TfltBounds& b) const {
    switch (b.type()) {
    case kBoundingBox: return contains(static_cast<const TfltBoundingBox&>(b));
    case kBoundingSphere: return contains(static_cast<const TfltBoundingSphere&>(b));
    case kFrustum: return contains(static_cast<const TfltFrustum&>(b));
    default: return false;
    }
}

bool TfltBoundingSphere::intersects(const TfltBounds& b) const {
    switch (b.type()) {
    case kUnBounded: return true;
    case kBoundingBox: return intersects(static_cast<const TfltBoundingBox&>(b));
    case kBoundingSphere: return intersects(static_cast<const TfltBoundingSphere&>(b));
    case kFrustum: return intersects(static_cast<const TfltFrustum&>(b));
    default: return false;
    }
}

bool TfltFrustum::contains(const TfltBounds& b) const {
    switch (b.type()) {
    case kBoundingBox: return contains(static_cast<const TfltBoundingBox&>(b));
    case kBoundingSphere: return contains(static_cast<const TfltBoundingSphere&>(b));
    case kFrustum: return contains(static_cast<const TfltFrustum&>(b));
    default: return false;
    }
}

bool TfltFrustum::intersects(const TfltBounds& b) const {
    switch (b.type()) {
    case kUnBounded: return true;
    case kBoundingBox: return intersects(static_cast<const TfltBoundingBox&>(b));
    case kBoundingSphere: return intersects(static_cast<const TfltBoundingSphere&>(b));
    case kFrustum: return intersects(static_cast<const TfltFrustum&>(b));
    default: return false;
    }
}

TfltBounds::TisectType TfltFrustum::classify(const TfltBox& b) const {
    return static_cast<TisectType>(Frustum::classify(b));
}

TfltBounds::TisectType TfltFrustum::classify(const TfltBoundingSphere& s) const {
    if (!Frustum::intersects(s))
        return kOutside;
    return Frustum::contains(s) ? kInside : kIntersecting;
}

TfltBounds::TisectType TfltFrustum::classify(const TfltBounds& b) const {
    switch (b.type()) {
    case kBoundingBox: return classify(static_cast<const TfltBoundingBox&>(b).box());
    case kBoundingSphere: return classify(static_cast<const TfltBoundingSphere&>(b));
    default: return TfltBounds::classify(b);
    }
}
