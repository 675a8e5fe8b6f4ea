// What the polymorphic bounds shells of both families do alike, written once over the family
// (`TdblBoundsFamily`, `TfltBoundsFamily`) for Tbounds.cpp and TfltBounds.cpp: the dispatch on the
// other region's type and the base classification rule. The dispatch calls the shell's own
// overload for the other's class, so a specific test that is itself a virtual slot keeps its
// dynamic dispatch.
#pragma once

#include <foundation/geometry/Tbounds.h>

namespace foundation::detail {

/// kOutside when a does not meet b, else kInside when a contains b, else kIntersecting.
template <class A, class B> TboundsEnums::TisectType classifyByTests(const A& a, const B& b) {
    if (!a.intersects(b))
        return TboundsEnums::kOutside;
    return a.contains(b) ? TboundsEnums::kInside : TboundsEnums::kIntersecting;
}

/// `self.contains` of b as its own class: a box, a sphere or a frustum by self's specific test;
/// false for the null region and the whole space.
template <class Family, class Self>
bool containsByType(const Self& self, const typename Family::Bounds& b) {
    switch (b.type()) {
    case TboundsEnums::kBoundingBox:
        return self.contains(static_cast<const typename Family::BoundingBox&>(b));
    case TboundsEnums::kBoundingSphere:
        return self.contains(static_cast<const typename Family::BoundingSphere&>(b));
    case TboundsEnums::kFrustum:
        return self.contains(static_cast<const typename Family::Frustum&>(b));
    default: return false;
    }
}

/// `self.intersects` of b as its own class: a box, a sphere or a frustum by self's specific test;
/// true for the whole space, false for the null region.
template <class Family, class Self>
bool intersectsByType(const Self& self, const typename Family::Bounds& b) {
    switch (b.type()) {
    case TboundsEnums::kUnBounded: return true;
    case TboundsEnums::kBoundingBox:
        return self.intersects(static_cast<const typename Family::BoundingBox&>(b));
    case TboundsEnums::kBoundingSphere:
        return self.intersects(static_cast<const typename Family::BoundingSphere&>(b));
    case TboundsEnums::kFrustum:
        return self.intersects(static_cast<const typename Family::Frustum&>(b));
    default: return false;
    }
}

/// Whether every corner of the frustum lies in the sphere: the frustum is the hull of its
/// corners, and the sphere is convex.
template <class R> bool sphereHoldsCorners(const TsphereOf<R>& s, const TfrustumOf<R>& f) noexcept {
    for (unsigned i = 0; i < 8; ++i)
        if (!s.contains(f.corner(i)))
            return false;
    return true;
}

} // namespace foundation::detail
