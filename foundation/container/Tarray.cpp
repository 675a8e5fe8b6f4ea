/*
 * Manages the byte storage behind the plain arrays. Blocks under kMappedBlockBytes come from the C
 * heap and larger ones from memory mappings. Every free and resize passes the byte size computed
 * from the current capacity, because that size selects the allocator. Growth runs through
 * expandArray, which allocates when there is no storage and reallocates otherwise. TcacheArray
 * overrides the allocation steps so that its elements sit in the owner's buffer while they fit and
 * are copied to the heap once they don't. The free functions serve the classes, and the typed
 * extras and footprint reader work on finished storage.
 */
#include <foundation/container/Tarray.h>

#include <foundation/core/Texception.h>
#include <foundation/diagnostics/Tfootprint.h>
#include <foundation/memory/mmap.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace foundation::detail {

// A request for 0 bytes asks malloc for 1, so a null result always means failure. For example,
// 64511 bytes comes from malloc and 64512 bytes comes from mmapAlloc.
void* allocateArrayBlock(size_t bytes, const char* label) {
    void* block;
    if (bytes < kMappedBlockBytes)
        block = std::malloc(bytes ? bytes : 1);
    else
        block = mmapAlloc(bytes, label);
    if (!block)
        throw TmemoryException();
    return block;
}

// The caller must pass the byte size the block was allocated with, since that size picks free or
// mmapFree.
void freeArrayBlock(void* block, size_t bytes) noexcept {
    if (!block)
        return;
    if (bytes < kMappedBlockBytes)
        std::free(block);
    else
        mmapFree(block);
}

// Three cases: both sizes on the heap, both mapped, or a crossing between the two allocators.
void* reallocateArrayBlock(void* block, size_t oldBytes, size_t newBytes, const char* label) {
    bool oldMapped = oldBytes >= kMappedBlockBytes;
    bool newMapped = newBytes >= kMappedBlockBytes;
    if (!oldMapped && !newMapped) {
        void* moved = std::realloc(block, newBytes ? newBytes : 1);
        if (!moved)
            throw TmemoryException();
        return moved;
    }
    if (oldMapped && newMapped) {
        // When mmapGrow succeeds, the mapping keeps its address and nothing is copied.
        if (mmapGrow(block, newBytes))
            return block;
        void* moved = mmapRealloc(block, newBytes, label);
        if (!moved)
            throw TmemoryException();
        return moved;
    }
    // Crossing the threshold: the block changes allocator, so its bytes are copied.
    void* fresh = allocateArrayBlock(newBytes, label);
    // Only the bytes both sizes hold are copied; shrinking from 70000 to 1000 bytes copies 1000.
    std::memcpy(fresh, block, oldBytes < newBytes ? oldBytes : newBytes);
    // The old block is freed only after the copy, so a throw from allocateArrayBlock leaves it
    // untouched.
    freeArrayBlock(block, oldBytes);
    return fresh;
}

void throwArrayOverflow() {
    throw TmemoryException();
}

} // namespace foundation::detail

using foundation::detail::allocateArrayBlock;
using foundation::detail::freeArrayBlock;
using foundation::detail::reallocateArrayBlock;

Tarray::~Tarray() {
    freeArrayBlock(fData, bytesFor(fPhysicalSize));
}

// The base is built with the other array's element size and increment, and then takeStorage moves
// the block and counts.
Tarray::Tarray(Tarray&& other) noexcept : TarrayStorage(other.fElementSize, other.fSizeIncrement) {
    takeStorage(other);
}

Tarray& Tarray::operator=(Tarray&& other) noexcept {
    if (this != &other) {
        // takeStorage requires that the current storage is already gone, so it is freed first.
        freeArrayBlock(fData, bytesFor(fPhysicalSize));
        takeStorage(other);
    }
    return *this;
}

int Tarray::create(unsigned n, unsigned increment) {
    // This goes through the virtual call, so a TcacheArray drops its cache here rather than
    // freeing it.
    changePhysicalSizeTo(0);
    fSizeIncrement = increment;
    if (n) {
        allocateArray(n);
        fLogicalSize = n;
    }
    return 0;
}

// Unlike growth, this resizes to exactly `n` elements and never adapts the increment.
int Tarray::changePhysicalSizeTo(unsigned n) {
    if (n == 0) {
        freeArrayBlock(fData, bytesFor(fPhysicalSize));
        fData = nullptr;
        fLogicalSize = fPhysicalSize = 0;
        return 0;
    }
    if (!fData)
        return allocateArray(n);
    if (n != fPhysicalSize) {
        fData = static_cast<char*>(
            reallocateArrayBlock(fData, bytesFor(fPhysicalSize), bytesFor(n), "Arrays"));
        fPhysicalSize = n;
    }
    if (fLogicalSize > n)
        fLogicalSize = n;
    return 0;
}

int Tarray::createAndInitialise(const void* value, unsigned n, unsigned increment) {
    // The value may live in the storage that create() replaces.
    std::unique_ptr<char[]> saved(new char[fElementSize ? fElementSize : 1]);
    std::memcpy(saved.get(), value, fElementSize);
    create(n, increment);
    for (unsigned i = 0; i < n; ++i)
        std::memcpy(address(i), saved.get(), fElementSize);
    return 0;
}

int Tarray::allocateArray(unsigned n) {
    // The new block is allocated before the old one is freed, so a throw leaves the array intact.
    char* block = static_cast<char*>(allocateArrayBlock(bytesFor(n), "Arrays"));
    freeArrayBlock(fData, bytesFor(fPhysicalSize));
    fData = block;
    fPhysicalSize = n;
    return 0;
}

namespace foundation::detail {

// Worked example: increment 8, capacity 8, n 30 gives extra ((30-8-1)/8+1)*8 = 24, so the capacity
// becomes 32. When the increment is at least n, one increment is added. The 64-bit sum is clamped
// to the largest 32-bit count.
unsigned TarrayStorage::grownPhysicalSize(unsigned n) noexcept {
    if (fSizeIncrement == 0)
        fSizeIncrement = 1;
    uint64_t increment = fSizeIncrement;
    uint64_t extra = increment;
    if (increment < n)
        extra = ((uint64_t{n} - fPhysicalSize - 1) / increment + 1) * increment;
    uint64_t grown = fPhysicalSize + extra;
    return grown > UINT32_MAX ? UINT32_MAX : static_cast<unsigned>(grown);
}

void TarrayStorage::adaptIncrement(unsigned n) noexcept {
    // Example: at n 100 with increment 8, 8 < 25, so the increment becomes 1 + trunc(31.25) = 32.
    // The 0x7FFFFFFF test stops it climbing further.
    if (fSizeIncrement < 0x7FFFFFFF && fSizeIncrement < n * 0.25)
        fSizeIncrement = 1 + static_cast<uint32_t>(n * 0.25 * 1.25);
}

} // namespace foundation::detail

// The allocate lambda calls the virtual allocateArray, while resize reallocates in place. growTo
// sets the length afterwards.
int Tarray::expandArray(unsigned n) {
    growTo(
        n, [this](unsigned count) { allocateArray(count); },
        [this](unsigned count) {
            fData = static_cast<char*>(
                reallocateArrayBlock(fData, bytesFor(fPhysicalSize), bytesFor(count), "Arrays"));
            fPhysicalSize = count;
        });
    return 0;
}

void Tarray::appendSlow(const void* element) {
    // `element` is a copy held by the caller, never inside our storage.
    expandArray(lengthPlus(1));
    std::memcpy(address(fLogicalSize - 1), element, fElementSize);
}

int Tarray::changeLogicalSizeBy(long delta) {
    // The sum is signed and 64-bit, so length 3 with delta -5 gives -2, which clamps to 0 instead
    // of wrapping.
    long long target = static_cast<long long>(fLogicalSize) + delta;
    if (target <= 0)
        return changeLogicalSizeTo(0);
    if (target > UINT32_MAX)
        foundation::detail::throwArrayOverflow();
    return changeLogicalSizeTo(static_cast<unsigned>(target));
}

int Tarray::buffer(unsigned n) {
    unsigned length = fLogicalSize;
    unsigned needed = lengthPlus(n);
    if (needed > fPhysicalSize)
        expandArray(needed);
    // expandArray raised the length to `needed`; restoring it leaves only the capacity grown.
    fLogicalSize = length;
    return 0;
}

int Tarray::removeAt(unsigned at, unsigned count) noexcept {
    if (at >= fLogicalSize || count == 0)
        return 0;
    // Example: length 10, at 7, count 5 clamps count to 3, and the tail is then 0, so nothing
    // moves.
    if (count > fLogicalSize - at)
        count = fLogicalSize - at;
    unsigned tail = fLogicalSize - at - count;
    if (tail)
        std::memmove(address(at), address(at + count), bytesFor(tail));
    fLogicalSize -= count;
    return 0;
}

int Tarray::setArray(void* storage, unsigned physical, unsigned logical) {
    // adoptStorage needs the old block gone. Through the virtual call, a TcacheArray only forgets
    // its cache here.
    changePhysicalSizeTo(0);
    adoptStorage(storage, physical, logical);
    return 0;
}

int Tarray::insertElement(const void* source, unsigned at, unsigned count) {
    if (count == 0)
        return 0;
    unsigned length = fLogicalSize;
    unsigned grown = lengthPlus(count);
    if (at > length)
        at = length;
    // The source may be elements of this array, which growing can move: keep a copy first.
    std::unique_ptr<char[]> saved;
    const char* bytes = static_cast<const char*>(source);
    // The check covers the whole capacity, not just the length, since growth may move any of it.
    if (fData && bytes >= fData && bytes < fData + bytesFor(fPhysicalSize)) {
        saved.reset(new char[bytesFor(count)]);
        std::memcpy(saved.get(), bytes, bytesFor(count));
        bytes = saved.get();
    }
    expandArray(grown);
    // The tail moves up by `count` within the already grown storage; memmove handles the overlap.
    if (at < length)
        std::memmove(address(at + count), address(at), bytesFor(length - at));
    char* target = static_cast<char*>(address(at));
    if (count == 1) {
        // Single insertions of the common sizes are direct stores.
        switch (fElementSize) {
        case 1: *target = *bytes; return 0;
        case 4: std::memcpy(target, bytes, 4); return 0;
        case 8: std::memcpy(target, bytes, 8); return 0;
        case 12: std::memcpy(target, bytes, 12); return 0;
        default: break;
        }
    }
    std::memcpy(target, bytes, bytesFor(count));
    return 0;
}

int Tarray::findElement(const void* element, unsigned& index) const noexcept {
    // Four-byte elements are compared as words read with memcpy, so unaligned storage is never
    // read directly.
    if (fElementSize == 4) {
        uint32_t word;
        std::memcpy(&word, element, 4);
        for (unsigned i = 0; i < fLogicalSize; ++i) {
            uint32_t candidate;
            std::memcpy(&candidate, fData + size_t{i} * 4, 4);
            if (candidate == word) {
                index = i;
                return 0;
            }
        }
    } else {
        for (unsigned i = 0; i < fLogicalSize; ++i) {
            if (std::memcmp(address(i), element, fElementSize) == 0) {
                index = i;
                return 0;
            }
        }
    }
    index = fLogicalSize;
    return 150;
}

int Tarray::removeElement(const void* element) noexcept {
    unsigned index;
    int status = findElement(element, index);
    if (status == 0)
        removeAt(index, 1);
    return status;
}

int Tarray::copyElements(unsigned at, const void* source, unsigned count) {
    // Adding in 64 bits catches an `at` plus `count` that passes 2^32 - 1 before any change is
    // made.
    uint64_t total = uint64_t{at} + count;
    if (total > UINT32_MAX)
        foundation::detail::throwArrayOverflow();
    std::unique_ptr<char[]> saved;
    const char* bytes = static_cast<const char*>(source);
    if (count && fData && bytes >= fData && bytes < fData + bytesFor(fPhysicalSize)) {
        saved.reset(new char[bytesFor(count)]);
        std::memcpy(saved.get(), bytes, bytesFor(count));
        bytes = saved.get();
    }
    // The capacity becomes exactly at + count with no spare room. The elements before `at` survive
    // the resize.
    changePhysicalSizeTo(static_cast<unsigned>(total));
    fLogicalSize = static_cast<unsigned>(total);
    if (count)
        std::memcpy(address(at), bytes, bytesFor(count));
    return 0;
}

// ---- TcacheArray ----

TcacheArray::~TcacheArray() {
    // The owner's buffer is not ours to free.
    if (isInCache()) {
        // Clearing these makes ~Tarray's freeArrayBlock receive null, so the owner's buffer is
        // never released.
        fData = nullptr;
        fPhysicalSize = 0;
    }
}

void TcacheArray::moveIntoCache() {
    if (fData && fData != fCache) {
        // At most the cache capacity is kept. A capacity of 4 with length 6 truncates the array to
        // 4 elements.
        unsigned keep = fLogicalSize < fCacheCapacity ? fLogicalSize : fCacheCapacity;
        std::memcpy(fCache, fData, bytesFor(keep));
        freeArrayBlock(fData, bytesFor(fPhysicalSize));
        fLogicalSize = keep;
    }
    fData = fCache;
    fPhysicalSize = fCacheCapacity;
}

int TcacheArray::allocateArray(unsigned n) {
    if (n <= fCacheCapacity) {
        moveIntoCache();
        return 0;
    }
    // The cache is detached first, so Tarray::allocateArray does not hand the owner's buffer to
    // freeArrayBlock.
    if (isInCache()) {
        fData = nullptr;
        fPhysicalSize = 0;
    }
    return Tarray::allocateArray(n);
}

int TcacheArray::changePhysicalSizeTo(unsigned n) {
    if (n == 0) {
        if (isInCache()) {
            fData = nullptr;
            fLogicalSize = fPhysicalSize = 0;
            return 0;
        }
        return Tarray::changePhysicalSizeTo(0);
    }
    // Any size that fits, even from a heap block, moves the elements back into the cache.
    if (n <= fCacheCapacity) {
        moveIntoCache();
    } else if (isInCache()) {
        // Only the elements in use are copied out; the owner's buffer is left as it was.
        char* block = static_cast<char*>(allocateArrayBlock(bytesFor(n), "Arrays"));
        std::memcpy(block, fCache, bytesFor(fLogicalSize));
        fData = block;
        fPhysicalSize = n;
    } else {
        return Tarray::changePhysicalSizeTo(n);
    }
    if (fLogicalSize > n)
        fLogicalSize = n;
    return 0;
}

int TcacheArray::expandArray(unsigned n) {
    if (n <= fPhysicalSize) {
        fLogicalSize = n;
        return 0;
    }
    if (n <= fCacheCapacity) {
        moveIntoCache();
        fLogicalSize = n;
        return 0;
    }
    unsigned grown = grownPhysicalSize(n);
    if (!fData) {
        Tarray::allocateArray(grown);
    } else if (isInCache()) {
        // The whole buffer moves, whatever the length: the owner may have written past it.
        char* block = static_cast<char*>(allocateArrayBlock(bytesFor(grown), "Arrays"));
        // The heap increment grows by a quarter on each heap reallocation instead of using
        // adaptIncrement. For example, 8 becomes 1 + 10 = 11.
        std::memcpy(block, fCache, bytesFor(fCacheCapacity));
        fData = block;
        fPhysicalSize = grown;
    } else {
        fData = static_cast<char*>(
            reallocateArrayBlock(fData, bytesFor(fPhysicalSize), bytesFor(grown), "Arrays"));
        fPhysicalSize = grown;
        if (fSizeIncrement < 0x7FFFFFFF)
            fSizeIncrement = 1 + static_cast<uint32_t>(1.25 * fSizeIncrement);
    }
    fLogicalSize = n;
    return 0;
}

// ---- Tstack ----

bool Tstack::popElement(void* out) noexcept {
    if (fLogicalSize == 0)
        return false;
    std::memcpy(out, address(fLogicalSize - 1), fElementSize);
    --fLogicalSize;
    return true;
}

bool Tstack::getTopElement(void* out) const noexcept {
    if (fLogicalSize == 0)
        return false;
    std::memcpy(out, address(fLogicalSize - 1), fElementSize);
    return true;
}

// ---- typed extras ----

int Tarray::copyElementsTo(void** out) const {
    // This uses malloc whatever the size, so the caller frees with free even above the mapping
    // threshold. Failure returns -1 rather than throwing.
    size_t bytes = size_t{length()} * elementSize();
    if (bytes == 0) {
        *out = nullptr;
        return 0;
    }
    void* block = std::malloc(bytes);
    if (!block)
        return -1;
    std::memcpy(block, fData, bytes);
    *out = block;
    return 0;
}

namespace {

// Example: length 10, from 7, count 5 gives 3; a `from` at or past the length gives 0.
unsigned clampCount(unsigned length, unsigned from, unsigned count) {
    if (from >= length)
        return 0;
    return count < length - from ? count : length - from;
}
} // namespace

int TcharArray::copyTo(void** out) const {
    return copyElementsTo(out);
}

int TcharArray::copy(const TcharArray& other, unsigned from, unsigned count) {
    count = clampCount(other.length(), from, count);
    // A count of 0 passes null, and copyElements then frees the storage, leaving an empty array.
    return copyElements(0, count ? other.data() + from : nullptr, count);
}

int TcharArray::catenate(const TcharArray& other, unsigned from, unsigned count) {
    count = clampCount(other.length(), from, count);
    // `other` may be this array; insertElement copies an aliasing source before growing.
    return count ? insertElement(other.data() + from, length(), count) : 0;
}

int Tint16Array::copyTo(void** out) const {
    return copyElementsTo(out);
}

// The array object's own bytes stand beside the storage: the vtable pointer, the four counts and
// the storage pointer. Only the first word of an element is read, and only when the element is
// at least a pointer wide: a narrower element cannot hold one, and reading a word from the last
// one would run past the storage.
bool Tarray::sGetArrayFootprint(const Tarray* array, TfootprintInfo& info,
                                const char* elementClass) {
    if (!array)
        return true;
    // The size is reset first, so earlier contents of `info` do not add to this array's total.
    info.setSize(0);
    // Example: capacity 10 of 8-byte elements counts 80 bytes plus sizeof(Tarray).
    info.addSize(long(uint64_t{array->fPhysicalSize} * array->fElementSize + sizeof(Tarray)));
    if (array->fElementSize < sizeof(void*))
        return true;
    for (unsigned i = array->fLogicalSize; i-- > 0;) {
        const void* element;
        // Reading the pointer through memcpy works whatever the storage's alignment.
        std::memcpy(&element, array->address(i), sizeof element);
        info.addPtr(elementClass, element);
    }
    return true;
}
