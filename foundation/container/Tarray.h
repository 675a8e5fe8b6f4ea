// Growable arrays of plain data. `Tarray` moves its elements as bytes and grows by an increment
// that adapts to the array's size, so an array filled one element at a time is reallocated a
// logarithmic number of times. Blocks of 64512 bytes or more live in memory mappings, which the
// kernel can extend without copying. `TcacheArray` starts in a buffer its owner supplies, `Tstack`
// is an array used from one end, and the typed arrays are thin named types over one template.
#pragma once

#include <foundation/core/api.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

class TfootprintInfo;

namespace foundation::detail {

/// Blocks of this many bytes or more are memory mappings; smaller ones come from the C heap.
inline constexpr size_t kMappedBlockBytes = 64512;

/// Allocates a block of `bytes` from the allocator its size selects, tagged `label` when mapped.
/// Throws TmemoryException when the memory cannot be had.
FOUNDATION_API void* allocateArrayBlock(size_t bytes, const char* label);
/// Releases a block of `bytes` by the allocator its size selects.
FOUNDATION_API void freeArrayBlock(void* block, size_t bytes) noexcept;
/// Resizes a block from `oldBytes` to `newBytes`, moving it between the two allocators when its
/// size crosses the threshold and keeping min(oldBytes, newBytes) bytes. Throws TmemoryException
/// on failure, leaving the old block valid.
FOUNDATION_API void* reallocateArrayBlock(void* block, size_t oldBytes, size_t newBytes,
                                          const char* label);
/// Throws TmemoryException; kept out of line so that the inline fast paths stay small.
[[noreturn]] FOUNDATION_API void throwArrayOverflow();

/// The fields and the size arithmetic that the plain and the object arrays share: the length,
/// the capacity, the increment and the element size, all 32-bit counts, and the storage.
class FOUNDATION_API TarrayStorage {
public:
    TarrayStorage(const TarrayStorage&) = delete;
    TarrayStorage& operator=(const TarrayStorage&) = delete;

    bool isCreated() const noexcept { return fData != nullptr; }
    unsigned length() const noexcept { return fLogicalSize; }
    bool isEmpty() const noexcept { return fLogicalSize == 0; }
    /// The number of elements the storage holds.
    unsigned physicalSize() const noexcept { return fPhysicalSize; }
    unsigned sizeIncrement() const noexcept { return fSizeIncrement; }
    unsigned elementSize() const noexcept { return fElementSize; }
    void setSizeIncrement(unsigned n) noexcept { fSizeIncrement = n; }

protected:
    TarrayStorage(unsigned elementSize, unsigned increment) noexcept
        : fLogicalSize(0), fPhysicalSize(0), fSizeIncrement(increment), fElementSize(elementSize),
          fData(nullptr) {}
    ~TarrayStorage() = default;
    /// Takes over the storage of `other`, which is left empty; the current storage must be gone.
    void takeStorage(TarrayStorage& other) noexcept {
        fLogicalSize = other.fLogicalSize;
        fPhysicalSize = other.fPhysicalSize;
        fSizeIncrement = other.fSizeIncrement;
        fElementSize = other.fElementSize;
        fData = other.fData;
        other.fData = nullptr;
        other.fLogicalSize = other.fPhysicalSize = 0;
    }

    /// Adopts `storage` of `physical` elements, `logical` of them in use (at most `physical`);
    /// the current storage must be gone. A null block or no elements leave the array empty.
    void adoptStorage(void* storage, unsigned physical, unsigned logical) noexcept {
        if (!storage || physical == 0)
            return;
        fData = static_cast<char*>(storage);
        fPhysicalSize = physical;
        fLogicalSize = logical < physical ? logical : physical;
    }

    void* address(unsigned i) const noexcept { return fData + size_t{i} * fElementSize; }
    /// The byte size of `n` elements.
    size_t bytesFor(unsigned n) const noexcept { return size_t{n} * fElementSize; }
    /// The capacity to grow to for a length of `n`: whole increments covering the shortfall
    /// (an increment of 0 becomes 1), stopping at the largest 32-bit count rather than wrapping.
    unsigned grownPhysicalSize(unsigned n) noexcept;
    /// Adapts the increment after a reallocation at length `n`: once it is below a quarter of
    /// the length it becomes 1 + trunc(0.3125 n), so that growth stays proportional to the size.
    void adaptIncrement(unsigned n) noexcept;
    /// The growth step shared by the arrays: makes the length `n`, and when the storage is too
    /// small grows it to grownPhysicalSize(n), by `allocate(count)` where there is none and by
    /// `resize(count)` otherwise (which adapts the increment). Both set the capacity.
    template <class Allocate, class Resize>
    void growTo(unsigned n, Allocate allocate, Resize resize) {
        if (n > fPhysicalSize) {
            unsigned grown = grownPhysicalSize(n);
            if (!fData) {
                allocate(grown);
            } else {
                resize(grown);
                adaptIncrement(n);
            }
        }
        fLogicalSize = n;
    }
    /// The length `extra` elements from now; throws TmemoryException past 2^32 - 1 elements.
    unsigned lengthPlus(uint64_t extra) const {
        uint64_t total = uint64_t{fLogicalSize} + extra;
        if (total > UINT32_MAX)
            throwArrayOverflow();
        return static_cast<unsigned>(total);
    }

    uint32_t fLogicalSize;
    uint32_t fPhysicalSize;
    uint32_t fSizeIncrement;
    uint32_t fElementSize;
    char* fData;
};

} // namespace foundation::detail

/// A growable array of plain data whose elements are moved as bytes.
class FOUNDATION_API Tarray : public foundation::detail::TarrayStorage {
public:
    /// An empty array of elements of `elementSize` bytes growing by `increment` elements (0 is
    /// treated as 1).
    Tarray(unsigned elementSize, unsigned increment) noexcept
        : TarrayStorage(elementSize, increment) {}
    virtual ~Tarray();

    /// Replaces the storage by `n` elements (length = capacity = n, contents undefined) and sets
    /// the increment. Returns 0.
    virtual int create(unsigned n, unsigned increment);
    /// Resizes the storage to `n` elements, truncating the length when it exceeds `n`; 0 frees the
    /// storage. Returns 0; throws TmemoryException when memory cannot be had.
    virtual int changePhysicalSizeTo(unsigned n);
    /// As create, then copies the element at `value` into every element.
    virtual int createAndInitialise(const void* value, unsigned n, unsigned increment);

    /// The footprint of `array` on `info`: SIZE is the storage (capacity x element size) plus
    /// the array object itself; the elements in use, last first, are taken as pointers to
    /// objects of `elementClass` and measured (elements smaller than a pointer are not). A null
    /// array changes nothing. Returns true.
    static bool sGetArrayFootprint(const Tarray* array, TfootprintInfo& info,
                                   const char* elementClass);

protected:
    /// Copies the elements into a new heap block (released with free()) stored at `*out`; an
    /// empty array stores null. Returns 0, or -1 when the block cannot be had.
    int copyElementsTo(void** out) const;
    /// Allocates storage for `n` elements where there is none; the length is left to the caller.
    virtual int allocateArray(unsigned n);
    /// Makes the length `n`, growing the storage by the adaptive increment when it is too small.
    virtual int expandArray(unsigned n);

public:
    /// Sets the length; 0 empties the array without freeing its storage. Returns 0.
    int changeLogicalSizeTo(unsigned n) {
        if (n == 0) {
            fLogicalSize = 0;
            return 0;
        }
        return expandArray(n);
    }
    /// Changes the length by `delta`, stopping at 0. Returns 0.
    int changeLogicalSizeBy(long delta);
    /// Empties the array, keeping its storage.
    void reset() noexcept { fLogicalSize = 0; }
    /// Removes the last `n` elements, or all of them when `n` is at least the length.
    void removeLast(unsigned n = 1) noexcept {
        fLogicalSize = n >= fLogicalSize ? 0 : fLogicalSize - n;
    }
    /// Makes room for `n` elements beyond the length without changing it. Returns 0.
    int buffer(unsigned n);
    /// Shrinks the storage to the length (freeing it when the array is empty). Returns 0.
    int pack() { return changePhysicalSizeTo(fLogicalSize); }
    /// Removes `count` elements from `at`, limited to the end; an `at` at or beyond the length
    /// removes nothing. Returns 0.
    int removeAt(unsigned at, unsigned count = 1) noexcept;
    /// Frees the storage and adopts `storage` of `physical` elements of which `logical` are in
    /// use. The block must come from the allocator that its byte size selects (the C heap below
    /// 64512 bytes, mmapAlloc from there on). A null block leaves the array empty.
    int setArray(void* storage, unsigned physical, unsigned logical);

protected:
    Tarray(Tarray&& other) noexcept;
    Tarray& operator=(Tarray&& other) noexcept;

    /// Inserts `count` elements copied from `source` at `at` (clamped to the length). `source`
    /// may point into this array. Returns 0.
    int insertElement(const void* source, unsigned at, unsigned count);
    /// Removes the first element bytewise equal to `element`: 0, or 150 when there is none.
    int removeElement(const void* element) noexcept;
    /// The first element bytewise equal to `element`: 0 with its index, or 150 with the index set
    /// to the length.
    int findElement(const void* element, unsigned& index) const noexcept;
    /// Resizes the storage to at + count elements, makes that the length and copies `count`
    /// elements from `source` to `at`. Returns 0.
    int copyElements(unsigned at, const void* source, unsigned count);

    /// Appends one element when there is room, else grows first.
    template <class T> void appendValue(const T& value) {
        if (fLogicalSize < fPhysicalSize) [[likely]] {
            std::memcpy(fData + size_t{fLogicalSize} * sizeof(T), &value, sizeof(T));
            ++fLogicalSize;
            return;
        }
        appendSlow(&value);
    }

private:
    void appendSlow(const void* element);
};

/// A `Tarray` that starts in a buffer owned by its owner (inside the owning object or on the
/// stack) and moves to the heap only when the buffer is outgrown. The buffer is never freed.
class FOUNDATION_API TcacheArray : public Tarray {
public:
    /// `cache` holds `cacheCapacity` elements of `elementSize` bytes and outlives the array.
    TcacheArray(unsigned elementSize, unsigned increment, void* cache,
                unsigned cacheCapacity) noexcept
        : Tarray(elementSize, increment), fCache(static_cast<char*>(cache)),
          fCacheCapacity(cache ? cacheCapacity : 0) {}
    ~TcacheArray() override;

    int changePhysicalSizeTo(unsigned n) override;
    /// Whether the elements are in the owner's buffer.
    bool isInCache() const noexcept { return fData && fData == fCache; }
    unsigned cacheCapacity() const noexcept { return fCacheCapacity; }

protected:
    int allocateArray(unsigned n) override;
    int expandArray(unsigned n) override;

private:
    void moveIntoCache();

    char* fCache;
    uint32_t fCacheCapacity;
};

/// A `Tarray` used from one end, growing by 4 elements at a time.
class FOUNDATION_API Tstack : public Tarray {
public:
    explicit Tstack(unsigned elementSize) noexcept : Tarray(elementSize, 4) {}
    /// Appends a copy of the element at `element`.
    void pushElement(const void* element) { insertElement(element, fLogicalSize, 1); }
    /// Copies the top element to `out` and removes it; false when the stack is empty.
    bool popElement(void* out) noexcept;
    /// Copies the top element to `out`; false when the stack is empty.
    bool getTopElement(void* out) const noexcept;
    /// Empties the stack.
    void clear() noexcept { fLogicalSize = 0; }
};

/// The typed behaviour of the plain arrays: element access, insertion, search and copying for a
/// trivially copyable element type. The named arrays are thin classes over it.
template <class T> class TtypedArray : public Tarray {
    static_assert(std::is_trivially_copyable_v<T>, "plain arrays move their elements as bytes");

public:
    using value_type = T;

    explicit TtypedArray(unsigned increment = 8) noexcept : Tarray(sizeof(T), increment) {}
    TtypedArray(const TtypedArray& other) : Tarray(sizeof(T), other.fSizeIncrement) { copy(other); }
    TtypedArray& operator=(const TtypedArray& other) {
        if (this != &other)
            copy(other);
        return *this;
    }
    TtypedArray(TtypedArray&& other) noexcept : Tarray(static_cast<Tarray&&>(other)) {}
    TtypedArray& operator=(TtypedArray&& other) noexcept {
        Tarray::operator=(static_cast<Tarray&&>(other));
        return *this;
    }

    /// Element `i`; no range check.
    T& operator[](unsigned i) noexcept { return data()[i]; }
    const T& operator[](unsigned i) const noexcept { return data()[i]; }
    /// The last element; the array must not be empty.
    T& last() noexcept { return data()[fLogicalSize - 1]; }
    const T& last() const noexcept { return data()[fLogicalSize - 1]; }
    T* data() noexcept { return reinterpret_cast<T*>(fData); }
    const T* data() const noexcept { return reinterpret_cast<const T*>(fData); }
    T* begin() noexcept { return data(); }
    T* end() noexcept { return data() + fLogicalSize; }
    const T* begin() const noexcept { return data(); }
    const T* end() const noexcept { return data() + fLogicalSize; }

    /// Inserts `value` at `at` (clamped to the length). Returns 0.
    int insert(const T& value, unsigned at) {
        T copied = value;
        return insertElement(&copied, at, 1);
    }
    /// Inserts `n` elements from `list` at `at`. Returns 0.
    int insert(const T* list, unsigned n, unsigned at) { return insertElement(list, at, n); }
    /// Appends `value`. Returns 0.
    int addLast(const T& value) {
        T copied = value;
        appendValue(copied);
        return 0;
    }
    /// Appends `n` elements from `list`. Returns 0.
    int addLast(const T* list, unsigned n) { return insertElement(list, fLogicalSize, n); }
    /// 0 when an element bytewise equal to `value` exists, else 150.
    int find(const T& value) const noexcept {
        unsigned index;
        return findElement(&value, index);
    }
    /// As find, giving the first such element's index (the length when absent).
    int find(const T& value, unsigned& index) const noexcept { return findElement(&value, index); }
    /// Removes the first element bytewise equal to `value`: 0, or 150 when absent.
    int remove(const T& value) noexcept { return removeElement(&value); }
    /// Makes this array a copy of `other`. Returns 0.
    int copy(const TtypedArray& other) {
        if (this == &other)
            return 0;
        return copyElements(0, other.fData, other.fLogicalSize);
    }
    /// Appends copies of the elements of `other` (which may be this array). Returns 0.
    int catenate(const TtypedArray& other) {
        return insertElement(other.fData, fLogicalSize, other.fLogicalSize);
    }
};

/// Declares a named plain array over TtypedArray<Element>.
#define FOUNDATION_TYPED_ARRAY(Name, Element)                                                      \
    class FOUNDATION_API Name : public TtypedArray<Element> {                                      \
    public:                                                                                        \
        using TtypedArray<Element>::TtypedArray;                                                   \
    }

FOUNDATION_TYPED_ARRAY(Tint8Array, int8_t);
FOUNDATION_TYPED_ARRAY(TuInt8Array, uint8_t);
FOUNDATION_TYPED_ARRAY(TuCharArray, unsigned char);
FOUNDATION_TYPED_ARRAY(TbooleanArray, bool);
FOUNDATION_TYPED_ARRAY(TuInt16Array, uint16_t);
FOUNDATION_TYPED_ARRAY(Tint32Array, int32_t);
FOUNDATION_TYPED_ARRAY(TfloatArray, float);
FOUNDATION_TYPED_ARRAY(TdoubleArray, double);

/// An array of characters, with the text operations of a byte buffer.
class FOUNDATION_API TcharArray : public TtypedArray<char> {
public:
    using TtypedArray<char>::TtypedArray;
    /// As createAndInitialise with the character `value`.
    int createAndSet(char value, unsigned n, unsigned increment) {
        return createAndInitialise(&value, n, increment);
    }
    /// Copies the elements into a new heap block (released with free()) stored at `*out`; an
    /// empty array stores null. Returns 0, or -1 when the block cannot be had.
    int copyTo(void** out) const;
    using TtypedArray<char>::copy;
    /// Makes this array a copy of `count` elements of `other` from `from` (clamped to its end).
    int copy(const TcharArray& other, unsigned from, unsigned count);
    using TtypedArray<char>::catenate;
    /// Appends `count` elements of `other` from `from` (clamped to its end).
    int catenate(const TcharArray& other, unsigned from, unsigned count);
};

/// An array of signed 16-bit values.
class FOUNDATION_API Tint16Array : public TtypedArray<int16_t> {
public:
    using TtypedArray<int16_t>::TtypedArray;
    /// As TcharArray::copyTo.
    int copyTo(void** out) const;
};

/// An array of pointers to `T` that it does not own.
template <class T> using TptrArray = TtypedArray<T*>;

FOUNDATION_TYPED_ARRAY(TcharPtrArray, char*);
FOUNDATION_TYPED_ARRAY(TconstCharPtrArray, const char*);
FOUNDATION_TYPED_ARRAY(Tint32PtrArray, int32_t*);
FOUNDATION_TYPED_ARRAY(TfloatPtrArray, float*);
FOUNDATION_TYPED_ARRAY(TdoublePtrArray, double*);
FOUNDATION_TYPED_ARRAY(TcharArrayPtrArray, TcharArray*);
FOUNDATION_TYPED_ARRAY(Tint32ArrayPtrArray, Tint32Array*);
FOUNDATION_TYPED_ARRAY(TfloatArrayPtrArray, TfloatArray*);
FOUNDATION_TYPED_ARRAY(TdoubleArrayPtrArray, TdoubleArray*);
FOUNDATION_TYPED_ARRAY(TfloatArrayPtrArrayPtrArray, TfloatArrayPtrArray*);
FOUNDATION_TYPED_ARRAY(TdoubleArrayPtrArrayPtrArray, TdoubleArrayPtrArray*);
