// Shared objects and references, and the copying of a region by its type for the bounds
// references of both families.
#include <foundation/geometry/TboundsRef.h>

#include <new>

TsharedObject::~TsharedObject() = default;

void TsharedObject::unref() noexcept {
    // A count above 1 only drops and the object survives; a count of 1 or 0 falls through to
    // deletion. For example, 2 becomes 1 and returns, while 1 becomes 0 and deletes.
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

// A null resource is accepted, so destroying an empty reference does nothing.
TsharedReference::~TsharedReference() {
    TsharedObject::unref(fResource);
}

namespace foundation::detail {

namespace {

// The static casts rely on type() naming the object's real class. Any other type, such as the null
// region, gives null, which adopt() turns into an empty reference.
template <class Family> typename Family::Bounds* cloneByType(const typename Family::Bounds& b) {
    switch (b.type()) {
    case TboundsEnums::kUnBounded: return new typename Family::UnBounded;
    case TboundsEnums::kBoundingBox:
        return new
            typename Family::BoundingBox(static_cast<const typename Family::BoundingBox&>(b));
    case TboundsEnums::kBoundingSphere:
        return new
            typename Family::BoundingSphere(static_cast<const typename Family::BoundingSphere&>(b));
    case TboundsEnums::kFrustum:
        return new typename Family::Frustum(static_cast<const typename Family::Frustum&>(b));
    default: return nullptr;
    }
}

} // namespace

Tbounds* cloneBounds(const Tbounds& b) {
    return cloneByType<TdblBoundsFamily>(b);
}

TfltBounds* cloneBounds(const TfltBounds& b) {
    return cloneByType<TfltBoundsFamily>(b);
}

template class TboundsRefOf<TdblBoundsFamily>;
template class TboundsRefOf<TfltBoundsFamily>;

} // namespace foundation::detail
