// Shared objects and references, and the copying of a region by its type for the bounds
// references of both families.
#include <foundation/geometry/TboundsRef.h>

#include <new>

TsharedObject::~TsharedObject() = default;

void TsharedObject::unref() noexcept {
    if (fRefCount && --fRefCount)
        return;
    delete this;
}

void* TsharedObject::operator new(std::size_t size) {
    return ::operator new(size);
}

void TsharedObject::operator delete(void* p) noexcept {
    ::operator delete(p);
}

TsharedReference::~TsharedReference() {
    TsharedObject::unref(fResource);
}

namespace foundation::detail {

Tbounds* cloneBounds(const Tbounds& b) {
    switch (b.type()) {
    case Tbounds::kUnBounded: return new TunBounded;
    case Tbounds::kBoundingBox: return new TboundingBox(static_cast<const TboundingBox&>(b));
    case Tbounds::kBoundingSphere:
        return new TboundingSphere(static_cast<const TboundingSphere&>(b));
    case Tbounds::kFrustum: return new Tfrustum(static_cast<const Tfrustum&>(b));
    default: return nullptr;
    }
}

TfltBounds* cloneBounds(const TfltBounds& b) {
    switch (b.type()) {
    case TfltBounds::kUnBounded: return new TfltUnBounded;
    case TfltBounds::kBoundingBox:
        return new TfltBoundingBox(static_cast<const TfltBoundingBox&>(b));
    case TfltBounds::kBoundingSphere:
        return new TfltBoundingSphere(static_cast<const TfltBoundingSphere&>(b));
    case TfltBounds::kFrustum: return new TfltFrustum(static_cast<const TfltFrustum&>(b));
    default: return nullptr;
    }
}

template class TboundsRefOf<TdblBoundsFamily>;
template class TboundsRefOf<TfltBoundsFamily>;

} // namespace foundation::detail
