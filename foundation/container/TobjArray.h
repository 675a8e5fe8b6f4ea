// Growable arrays of objects. `TobjArray` grows like `Tarray` but never moves an element as raw
// bytes unless its element type allows it: construction, destruction, shifting and relocation go
// through five element hooks that the typed arrays supply. `TsortedArray` keeps its elements in
// order, with or without duplicates. The typed arrays are thin named types over two templates,
// `TobjArrayOf<T>` and `TsortedArrayOf<T>`, which move trivially copyable elements as bytes and
// everything else through its constructors and assignment.
#pragma once

#include <foundation/container/Tarray.h>
#include <foundation/core/api.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

class Tmetaclass;
class TfootprintInfo;

/// A growable array of objects moved through per-class element hooks.
class FOUNDATION_API TobjArray : public foundation::detail::TarrayStorage {
public:
    /// An empty array of elements of `elementSize` bytes growing by `increment` elements.
    TobjArray(unsigned elementSize, unsigned increment) noexcept
        : TarrayStorage(elementSize, increment) {}
    /// Frees the storage; the elements must have been destroyed by the owning subclass.
    virtual ~TobjArray();

    /// Destroys the elements, then makes `n` default elements and sets the increment. Returns 0.
    virtual int create(unsigned n, unsigned increment);

    /// The footprint of `array` on `info`: SIZE is the storage (capacity x element size) plus
    /// the array object itself; then the elements in use, last first: with `pointers` each
    /// element is a pointer to an object of `elementClass`, measured as a part held by pointer;
    /// otherwise each element is an object of `elementClass` embedded in the storage, whose own
    /// bytes the storage already counts. A null array changes nothing. Returns true.
    static bool sGetArrayFootprint(const TobjArray* array, TfootprintInfo& info,
                                   const char* elementClass, unsigned char pointers);

protected:
    /// Constructs elements [from, to) in place with their default value.
    virtual void construct(unsigned from, unsigned to);
    /// Destroys elements [from, to).
    virtual void destruct(unsigned from, unsigned to);
    /// Direction non-zero: moves elements [at, length) up by `count` places, highest first;
    /// direction 0: moves the elements after the gap [at, at + count) down by `count`, lowest
    /// first. Both by assignment into constructed slots.
    virtual void shuffle(unsigned at, int direction, unsigned count);
    /// Copy-constructs `count` elements from `oldStorage` into `newStorage`.
    virtual void initialize(char* oldStorage, char* newStorage, unsigned count);
    /// Destroys `count` elements of `storage` after they were copied elsewhere.
    virtual void destroy(char* storage, unsigned count);
    /// Allocates storage for `n` elements where there is none.
    virtual int allocateArray(unsigned n);
    /// Makes the length `n`, growing the storage by the adaptive increment when it is too small.
    /// The elements beyond the old length are not constructed.
    virtual int expandArray(unsigned n);

public:
    /// Sets the length, destroying the elements cut off or constructing the new ones. Returns 0.
    int changeLogicalSizeTo(unsigned n);
    /// Changes the length by `delta`, stopping at 0. Returns 0.
    int changeLogicalSizeBy(long delta);
    /// Resizes the storage to `n` elements, destroying those beyond it; 0 frees it. Returns 0.
    int changePhysicalSizeTo(unsigned n);
    /// Destroys every element; the storage stays.
    void reset();
    /// Sets the length to 0 without destroying the elements: for callers that have taken them
    /// over. Elements that need destruction are otherwise leaked.
    void resetLogicalSize() noexcept { fLogicalSize = 0; }
    /// Removes `count` elements from `at`, limited to the end; an `at` at or beyond the length
    /// removes nothing. Returns 0.
    int removeAt(unsigned at, unsigned count = 1);
    /// Removes the last `n` elements, or all when `n` is at least the length.
    void removeLast(unsigned n = 1);
    /// Makes room for `n` elements beyond the length without changing it. Returns 0.
    int buffer(unsigned n);
    /// Shrinks the storage to the length. Returns 0.
    int pack() { return changePhysicalSizeTo(fLogicalSize); }
    /// Destroys the elements, frees the storage and adopts `storage` of `physical` elements whose
    /// first `logical` are constructed. The block must come from the allocator its byte size
    /// selects. A null block leaves the array empty.
    int setArray(void* storage, unsigned physical, unsigned logical);
    /// Opens `count` constructed slots at `at` (clamped to the length), shifting the tail up; the
    /// caller then assigns the new values into them. Returns 0.
    int insertElement(unsigned at, unsigned count);

protected:
    TobjArray(TobjArray&& other) noexcept;
    void moveFrom(TobjArray& other) noexcept { takeStorage(other); }
    /// Moves the elements into storage of `n` elements (n at least the length).
    void relocate(unsigned n);
    /// Frees the storage block (the elements must be gone) and clears both sizes.
    void releaseStorage() noexcept;
};

/// A `TobjArray` whose typed subclasses keep their elements in order.
class FOUNDATION_API TsortedArray : public TobjArray {
public:
    TsortedArray(unsigned elementSize, unsigned increment, bool duplicates) noexcept
        : TobjArray(elementSize, increment), fDuplicates(duplicates) {}
    /// Lets equal elements coexist from now on.
    void allowDuplicates() noexcept { fDuplicates = true; }
    bool duplicatesAllowed() const noexcept { return fDuplicates; }

protected:
    TsortedArray(TsortedArray&& other) noexcept = default;
    bool fDuplicates;
};

namespace foundation::detail {

/// The element hooks and typed members shared by the object arrays and the sorted arrays.
template <class T, class Base> class TobjArrayElements : public Base {
protected:
    static constexpr bool kBytes = std::is_trivially_copyable_v<T>;

    using Base::Base;
    TobjArrayElements(TobjArrayElements&& other) noexcept = default;
    ~TobjArrayElements() override { destruct(0, this->fLogicalSize); }

    T* slots() const noexcept { return reinterpret_cast<T*>(this->fData); }

    void construct(unsigned from, unsigned to) override {
        if constexpr (kBytes) {
            if (to > from)
                std::memset(static_cast<void*>(slots() + from), 0, size_t{to - from} * sizeof(T));
        } else {
            for (unsigned i = from; i < to; ++i)
                ::new (static_cast<void*>(slots() + i)) T();
        }
    }
    void destruct(unsigned from, unsigned to) override {
        if constexpr (!std::is_trivially_destructible_v<T>)
            for (unsigned i = from; i < to; ++i)
                slots()[i].~T();
        else
            (void)from, (void)to;
    }
    void shuffle(unsigned at, int direction, unsigned count) override {
        T* s = slots();
        unsigned length = this->fLogicalSize;
        if (direction) {
            // The slots [length, length + count) were constructed by insertElement.
            if constexpr (kBytes) {
                if (length > at)
                    std::memmove(static_cast<void*>(s + at + count), s + at,
                                 size_t{length - at} * sizeof(T));
            } else {
                for (unsigned i = length; i-- > at;)
                    s[i + count] = s[i];
            }
        } else {
            unsigned from = at + count;
            if constexpr (kBytes) {
                if (length > from)
                    std::memmove(static_cast<void*>(s + at), s + from,
                                 size_t{length - from} * sizeof(T));
            } else {
                for (unsigned i = from; i < length; ++i)
                    s[i - count] = s[i];
            }
        }
    }
    void initialize(char* oldStorage, char* newStorage, unsigned count) override {
        if constexpr (kBytes) {
            if (count)
                std::memcpy(newStorage, oldStorage, size_t{count} * sizeof(T));
        } else {
            T* from = reinterpret_cast<T*>(oldStorage);
            for (unsigned i = 0; i < count; ++i)
                ::new (static_cast<void*>(newStorage + size_t{i} * sizeof(T))) T(from[i]);
        }
    }
    void destroy(char* storage, unsigned count) override {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            T* s = reinterpret_cast<T*>(storage);
            for (unsigned i = 0; i < count; ++i)
                s[i].~T();
        } else {
            (void)storage, (void)count;
        }
    }

public:
    using value_type = T;

    /// Element `i`; no range check.
    T& operator[](unsigned i) noexcept { return slots()[i]; }
    const T& operator[](unsigned i) const noexcept { return slots()[i]; }
    /// The last element; the array must not be empty.
    T& last() noexcept { return slots()[this->fLogicalSize - 1]; }
    const T& last() const noexcept { return slots()[this->fLogicalSize - 1]; }
    T* begin() noexcept { return slots(); }
    T* end() noexcept { return slots() + this->fLogicalSize; }
    const T* begin() const noexcept { return slots(); }
    const T* end() const noexcept { return slots() + this->fLogicalSize; }

    /// Appends a copy of `value` without regard to any order. Returns 0.
    int addLast(const T& value) {
        if (this->fLogicalSize < this->fPhysicalSize) [[likely]] {
            ::new (static_cast<void*>(slots() + this->fLogicalSize)) T(value);
            ++this->fLogicalSize;
            return 0;
        }
        T copied(value); // `value` may be an element that growing moves
        this->expandArray(this->fLogicalSize + 1);
        ::new (static_cast<void*>(slots() + this->fLogicalSize - 1)) T(std::move(copied));
        return 0;
    }
    /// Appends copies of `n` elements from `list`, which may be elements of this array. Returns 0.
    int addLast(const T* list, unsigned n) {
        if (n == 0)
            return 0;
        // Growing moves the storage `list` may lie in: make all the room first, then read the
        // source at its place in the new storage.
        const T* s = slots();
        std::less<const T*> below;
        bool inside = s && !below(list, s) && below(list, s + this->fPhysicalSize);
        size_t offset = inside ? static_cast<size_t>(list - s) : 0;
        this->buffer(n);
        const T* from = inside ? slots() + offset : list;
        for (unsigned i = 0; i < n; ++i)
            addLast(from[i]);
        return 0;
    }
};

} // namespace foundation::detail

/// The typed object array: elements of type T, found and removed by `operator==`.
template <class T> class TobjArrayOf : public foundation::detail::TobjArrayElements<T, TobjArray> {
    using Elements = foundation::detail::TobjArrayElements<T, TobjArray>;

public:
    explicit TobjArrayOf(unsigned increment = 8) noexcept : Elements(sizeof(T), increment) {}
    TobjArrayOf(const TobjArrayOf& other) : Elements(sizeof(T), other.fSizeIncrement) {
        catenate(other);
    }
    TobjArrayOf& operator=(const TobjArrayOf& other) {
        copy(other);
        return *this;
    }
    TobjArrayOf(TobjArrayOf&& other) noexcept : Elements(std::move(other)) {}
    TobjArrayOf& operator=(TobjArrayOf&& other) noexcept {
        if (this != &other) {
            this->reset();
            this->releaseStorage();
            this->moveFrom(other);
        }
        return *this;
    }

    using Elements::insertElement;
    /// Inserts a copy of `value` at `index` (clamped to the length). Returns 0.
    int insert(const T& value, unsigned index) {
        T copied(value);
        unsigned at = index < this->fLogicalSize ? index : this->fLogicalSize;
        this->insertElement(at, 1);
        (*this)[at] = std::move(copied);
        return 0;
    }
    /// 0 when an equal element exists, else -1.
    int find(const T& value) const {
        unsigned index;
        return find(value, index);
    }
    /// As find, giving the first equal element's index, or the length when absent.
    int find(const T& value, unsigned& index) const {
        for (unsigned i = 0; i < this->fLogicalSize; ++i)
            if ((*this)[i] == value) {
                index = i;
                return 0;
            }
        index = this->fLogicalSize;
        return -1;
    }
    /// Removes the first equal element; returns the find status.
    int remove(const T& value) {
        unsigned index;
        int status = find(value, index);
        if (status == 0)
            this->removeAt(index, 1);
        return status;
    }
    /// Makes this array a copy of `other` (sharing what the element type shares). Returns 0.
    int copy(const TobjArrayOf& other) {
        if (this == &other)
            return 0;
        this->reset();
        return catenate(other);
    }
    /// Appends copies of the elements of `other`, which may be this array. Returns 0.
    int catenate(const TobjArrayOf& other) {
        unsigned n = other.fLogicalSize;
        this->buffer(n);
        for (unsigned i = 0; i < n; ++i)
            this->addLast(other[i]);
        return 0;
    }
};

/// The ordering of sorted elements: numbers by value, pointers by address, everything else by
/// its `operator<`. Floating-point numbers sort NaN after every other value (all NaNs alike):
/// plain `<` leaves NaN unordered against everything, which is no strict weak order, and a
/// sorted array holding one would lose other elements to its searches.
template <class T> struct TsortedOrder {
    bool operator()(const T& a, const T& b) const {
        if constexpr (std::is_floating_point_v<T>)
            return a < b || (std::isnan(b) && !std::isnan(a));
        else
            return std::less<T>()(a, b);
    }
};

/// The typed sorted array: elements of type T in ascending order by `Order`.
template <class T, class Order = TsortedOrder<T>>
class TsortedArrayOf : public foundation::detail::TobjArrayElements<T, TsortedArray> {
    using Elements = foundation::detail::TobjArrayElements<T, TsortedArray>;

public:
    explicit TsortedArrayOf(bool duplicates = false, unsigned increment = 8) noexcept
        : Elements(sizeof(T), increment, duplicates) {}
    TsortedArrayOf(const TsortedArrayOf& other)
        : Elements(sizeof(T), other.fSizeIncrement, other.fDuplicates) {
        copy(other);
    }
    TsortedArrayOf& operator=(const TsortedArrayOf& other) {
        copy(other);
        return *this;
    }

    /// Inserts `value` in order; with duplicates it goes before the equal elements. Returns 0,
    /// or -1 when an equal element exists and duplicates are not allowed.
    int insert(const T& value) {
        unsigned n = this->fLogicalSize;
        if (n == 0 || less(value, (*this)[0]))
            return insertAt(value, 0);
        if (less((*this)[n - 1], value))
            return insertAt(value, n);
        unsigned index;
        if (find(value, index) == 0 && !this->fDuplicates)
            return -1;
        return insertAt(value, index);
    }
    /// Inserts `value` at `index` only when the order holds there (the neighbour rule of
    /// change); -1 otherwise.
    int insert(const T& value, unsigned index) {
        if (index > this->fLogicalSize || !fitsBetween(value, index, index))
            return -1;
        return insertAt(value, index);
    }
    /// 0 when an equal element exists, else -1.
    int find(const T& value) const {
        unsigned index;
        return find(value, index);
    }
    /// Bisection: 0 with the index of the first equal element, or -1 with the insertion point.
    int find(const T& value, unsigned& index) const {
        long low = 0;
        long high = static_cast<long>(this->fLogicalSize) - 1;
        while (low <= high) {
            long mid = (low + high) / 2;
            const T& element = (*this)[static_cast<unsigned>(mid)];
            if (less(value, element)) {
                high = mid - 1;
            } else if (less(element, value)) {
                low = mid + 1;
            } else {
                unsigned at = static_cast<unsigned>(mid);
                if (this->fDuplicates)
                    while (at > 0 && !less((*this)[at - 1], value))
                        --at;
                index = at;
                return 0;
            }
        }
        index = static_cast<unsigned>(low);
        return -1;
    }
    /// As find, with `count` the number of consecutive equal elements from the index (0 when
    /// absent).
    int find(const T& value, unsigned& index, unsigned& count) const {
        int status = find(value, index);
        count = 0;
        if (status == 0)
            for (unsigned i = index; i < this->fLogicalSize && !less(value, (*this)[i]); ++i)
                ++count;
        return status;
    }
    /// Removes the first equal element; returns the find status.
    int remove(const T& value) {
        unsigned index;
        int status = find(value, index);
        if (status == 0)
            this->removeAt(index, 1);
        return status;
    }
    /// Replaces element `index` when `value` keeps the order with its neighbours (<= with
    /// duplicates, < without); -1 otherwise, leaving it unchanged.
    int change(unsigned index, const T& value) {
        if (index >= this->fLogicalSize || !fitsBetween(value, index, index + 1))
            return -1;
        (*this)[index] = value;
        return 0;
    }
    /// A stable insertion sort into ascending order, for use after addLast batches.
    void sort() {
        T* s = this->slots();
        for (unsigned i = 1; i < this->fLogicalSize; ++i) {
            if (!less(s[i], s[i - 1]))
                continue;
            T moving(std::move(s[i]));
            unsigned j = i;
            while (j > 0 && less(moving, s[j - 1])) {
                s[j] = std::move(s[j - 1]);
                --j;
            }
            s[j] = std::move(moving);
        }
    }
    /// Makes this array a copy of `other`, taking its duplicates setting. Returns 0.
    int copy(const TsortedArrayOf& other) {
        if (this == &other)
            return 0;
        this->reset();
        this->fDuplicates = other.fDuplicates;
        this->buffer(other.fLogicalSize);
        for (const T& element : other)
            this->addLast(element);
        return 0;
    }

private:
    static bool less(const T& a, const T& b) { return Order()(a, b); }

    /// Whether `value` may sit between element before - 1 and element after.
    bool fitsBetween(const T& value, unsigned before, unsigned after) const {
        bool duplicates = this->fDuplicates;
        if (before > 0) {
            const T& previous = (*this)[before - 1];
            if (duplicates ? less(value, previous) : !less(previous, value))
                return false;
        }
        if (after < this->fLogicalSize) {
            const T& next = (*this)[after];
            if (duplicates ? less(next, value) : !less(value, next))
                return false;
        }
        return true;
    }

    int insertAt(const T& value, unsigned at) {
        T copied(value);
        this->insertElement(at, 1);
        (*this)[at] = std::move(copied);
        return 0;
    }
};

/// Declares a named object array over `Template<Element>`.
#define FOUNDATION_OBJ_ARRAY(Name, Template, Element)                                              \
    class FOUNDATION_API Name : public Template<Element> {                                         \
    public:                                                                                        \
        using Template<Element>::Template;                                                         \
    }

FOUNDATION_OBJ_ARRAY(TvoidPtrArray, TobjArrayOf, void*);
FOUNDATION_OBJ_ARRAY(TuInt32Array, TobjArrayOf, uint32_t);
FOUNDATION_OBJ_ARRAY(Tsize_tArray, TobjArrayOf, size_t);
/// The metaclasses of a set of classes, found by address.
FOUNDATION_OBJ_ARRAY(TtypeidArray, TobjArrayOf, Tmetaclass*);

FOUNDATION_OBJ_ARRAY(TuInt16SortedArray, TsortedArrayOf, uint16_t);
FOUNDATION_OBJ_ARRAY(TvoidPtrSortedArray, TsortedArrayOf, void*);
FOUNDATION_OBJ_ARRAY(TdoubleSortedArray, TsortedArrayOf, double);
FOUNDATION_OBJ_ARRAY(Tint32SortedArray, TsortedArrayOf, int32_t);
FOUNDATION_OBJ_ARRAY(TuInt32SortedArray, TsortedArrayOf, uint32_t);
