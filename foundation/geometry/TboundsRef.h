// Shared, copy-on-write references to bounding volumes. `TsharedObject` carries a plain reference
// count (no locking: one thread uses a shared object at a time) and `TsharedReference` holds one
// reference on it. `TboundsRef` and `TfltBoundsRef` are one template over the family: a reference
// to a holder that owns one region; copies share the holder, and the first change through a shared
// reference gives it its own copy of the region.
#pragma once

#include <foundation/core/api.h>
#include <foundation/geometry/Tbounds.h>
#include <foundation/geometry/TfltBounds.h>

#include <cstddef>

/// An object deleted when its last reference is released.
class FOUNDATION_API TsharedObject {
public:
    /// Count 0: the first `ref()` makes it 1.
    TsharedObject() noexcept : fRefCount(0) {}
    /// A copy is a new object: its count starts at 0.
    TsharedObject(const TsharedObject&) noexcept : fRefCount(0) {}
    /// The count stays that of this object.
    TsharedObject& operator=(const TsharedObject&) noexcept { return *this; }
    virtual ~TsharedObject();

    /// Increments the count.
    void ref() noexcept { ++fRefCount; }
    /// Decrements a non-zero count and deletes the object when it reaches 0; an object whose count
    /// is already 0 is deleted at once.
    void unref() noexcept;
    /// Decrements a non-zero count; never deletes.
    void unrefNoDelete() noexcept {
        if (fRefCount)
            --fRefCount;
    }
    /// The number of references.
    unsigned refCount() const noexcept { return fRefCount; }
    /// `p->ref()`; a null pointer is accepted.
    static void ref(TsharedObject* p) noexcept {
        if (p)
            p->ref();
    }
    /// `p->unref()`; a null pointer is accepted.
    static void unref(TsharedObject* p) noexcept {
        if (p)
            p->unref();
    }

    /// Shared objects come from the class's own allocation functions, which forward to the
    /// global heap; a class may replace them without touching its callers.
    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;

private:
    unsigned fRefCount;
};

/// Holds one reference on a shared object (or none).
class FOUNDATION_API TsharedReference {
public:
    TsharedReference() noexcept : fResource(nullptr) {}
    /// Takes a reference on p (which may be null).
    explicit TsharedReference(TsharedObject* p) noexcept : fResource(p) { TsharedObject::ref(p); }
    TsharedReference(const TsharedReference& r) noexcept : fResource(r.fResource) {
        TsharedObject::ref(fResource);
    }
    /// Takes over r's reference; r becomes empty.
    TsharedReference(TsharedReference&& r) noexcept : fResource(r.fResource) {
        r.fResource = nullptr;
    }
    /// Takes the new reference before releasing the old one, so self-assignment is safe.
    TsharedReference& operator=(const TsharedReference& r) noexcept {
        setResource(r.fResource);
        return *this;
    }
    TsharedReference& operator=(TsharedReference&& r) noexcept {
        if (this != &r) {
            TsharedObject* old = fResource;
            fResource = r.fResource;
            r.fResource = nullptr;
            TsharedObject::unref(old);
        }
        return *this;
    }
    /// Releases the reference.
    virtual ~TsharedReference();

    /// Refers to p instead: p's reference is taken before the old one is released.
    void setResource(TsharedObject* p) noexcept {
        TsharedObject::ref(p);
        TsharedObject* old = fResource;
        fResource = p;
        TsharedObject::unref(old);
    }
    /// The shared object, or null.
    TsharedObject* resource() const noexcept { return fResource; }
    /// True (1) when the reference is not empty.
    operator unsigned char() const noexcept { return fResource != nullptr; }

private:
    TsharedObject* fResource;
};

namespace foundation::detail {

/// A heap copy of the region of the same class, chosen by `type()`; null for the null region.
FOUNDATION_API Tbounds* cloneBounds(const Tbounds& b);
FOUNDATION_API TfltBounds* cloneBounds(const TfltBounds& b);

/// The shared holder: owns one region and deletes it with itself.
template <class Family> class TboundsResOf : public TsharedObject {
public:
    using Bounds = typename Family::Bounds;
    /// Takes ownership of b.
    explicit TboundsResOf(Bounds* b) noexcept : fBounds(b) {}
    TboundsResOf(const TboundsResOf&) = delete;
    TboundsResOf& operator=(const TboundsResOf&) = delete;
    ~TboundsResOf() override { delete fBounds; }
    Bounds* bounds() const noexcept { return fBounds; }

private:
    Bounds* fBounds;
};

/// The reference of either family.
template <class Family> class FOUNDATION_API TboundsRefOf : public TsharedReference {
public:
    using Bounds = typename Family::Bounds;
    using NullBounds = typename Family::NullBounds;
    using Point = typename Family::Point;
    using Matrix = typename Family::Matrix;
    using TisectType = typename Family::TisectType;
    using Res = TboundsResOf<Family>;

    /// What an empty reference answers as: the null region (stateless).
    static NullBounds nullBounds;

    /// Empty.
    TboundsRefOf() noexcept = default;
    /// Takes ownership of b in a new holder with count 1; null gives an empty reference.
    explicit TboundsRefOf(Bounds* b) { adopt(b); }
    /// A new copy of b by its type; the null region gives an empty reference.
    explicit TboundsRefOf(const Bounds& b) { adopt(cloneBounds(b)); }
    TboundsRefOf(const TboundsRefOf&) noexcept = default;
    TboundsRefOf(TboundsRefOf&&) noexcept = default;
    TboundsRefOf& operator=(const TboundsRefOf&) noexcept = default;
    TboundsRefOf& operator=(TboundsRefOf&&) noexcept = default;
    ~TboundsRefOf() override = default;

    /// Whether the holder is shared with another reference.
    bool isShared() const noexcept { return resource() && resource()->refCount() > 1; }
    /// Gives this reference its own copy of the region when the holder is shared.
    void makeWriteable() {
        if (!isShared())
            return;
        Bounds* copy = cloneBounds(*held());
        adopt(copy);
    }
    /// After makeWriteable(), the held region, or `nullBounds` when empty.
    Bounds& bounds() {
        makeWriteable();
        Bounds* b = held();
        return b ? *b : static_cast<Bounds&>(nullBounds);
    }
    /// The held region without copying, or `nullBounds` when empty.
    const Bounds& bounds() const noexcept {
        const Bounds* b = held();
        return b ? *b : static_cast<const Bounds&>(nullBounds);
    }

    bool contains(const Point& p) const { return bounds().contains(p); }
    bool contains(const Bounds& b) const { return bounds().contains(b); }
    bool contains(const TboundsRefOf& r) const { return bounds().contains(r.bounds()); }
    /// A point meets a region exactly when the region contains it.
    bool intersects(const Point& p) const { return bounds().contains(p); }
    bool intersects(const Bounds& b) const { return bounds().intersects(b); }
    bool intersects(const TboundsRefOf& r) const { return bounds().intersects(r.bounds()); }
    TisectType classify(const Point& p) const { return bounds().classify(p); }
    TisectType classify(const Bounds& b) const { return bounds().classify(b); }
    TisectType classify(const TboundsRefOf& r) const { return bounds().classify(r.bounds()); }

    /// Makes the reference writeable and transforms the held region (an empty one stays empty).
    void transformUsing(const Matrix& m) {
        makeWriteable();
        if (Bounds* b = held())
            b->transformUsing(m);
    }
    TboundsRefOf& operator*=(const Matrix& m) {
        transformUsing(m);
        return *this;
    }

protected:
    Bounds* held() const noexcept {
        TsharedObject* r = resource();
        return r ? static_cast<Res*>(r)->bounds() : nullptr;
    }
    void adopt(Bounds* b) {
        if (!b) {
            setResource(nullptr);
            return;
        }
        setResource(new Res(b));
    }
};

template <class Family> typename Family::NullBounds TboundsRefOf<Family>::nullBounds;

// One instance of each, in the library, so that `nullBounds` is one object for every caller.
extern template class TboundsRefOf<TdblBoundsFamily>;
extern template class TboundsRefOf<TfltBoundsFamily>;

} // namespace foundation::detail

/// A shared, copy-on-write reference to a double-precision region.
class FOUNDATION_API TboundsRef
    : public foundation::detail::TboundsRefOf<foundation::detail::TdblBoundsFamily> {
public:
    /// The shared holder.
    using TboundsRes = foundation::detail::TboundsResOf<foundation::detail::TdblBoundsFamily>;
    using TboundsRefOf::TboundsRefOf;
    TboundsRef() noexcept = default;

    /// A transformed copy (the original keeps its region).
    TboundsRef operator*(const T4dDblMatrix& m) const {
        TboundsRef r = *this;
        r.transformUsing(m);
        return r;
    }
};

/// A shared, copy-on-write reference to a single-precision region.
class FOUNDATION_API TfltBoundsRef
    : public foundation::detail::TboundsRefOf<foundation::detail::TfltBoundsFamily> {
public:
    /// The shared holder.
    using TfltBoundsRes = foundation::detail::TboundsResOf<foundation::detail::TfltBoundsFamily>;
    using TboundsRefOf::TboundsRefOf;
    TfltBoundsRef() noexcept = default;

    /// A transformed copy (the original keeps its region).
    TfltBoundsRef operator*(const T4dFltMatrix& m) const {
        TfltBoundsRef r = *this;
        r.transformUsing(m);
        return r;
    }
};
