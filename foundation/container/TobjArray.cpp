/*
 * The untyped half of the object arrays: it owns one storage block of `fPhysicalSize` slots, sized
 * by `bytesFor` and taken from `allocateArrayBlock`, and keeps `fLogicalSize` of them constructed.
 * Every change of length or capacity calls the five element hooks, which do nothing here; the
 * typed subclasses override them. Storage always grows before new slots are constructed, and
 * elements are destructed before the length drops or the block is freed.
 */
#include <foundation/container/TobjArray.h>

#include <foundation/core/Texception.h>
#include <foundation/diagnostics/Tfootprint.h>
#include <foundation/memory/mmap.h>

using foundation::detail::allocateArrayBlock;
using foundation::detail::freeArrayBlock;
using foundation::detail::kMappedBlockBytes;

namespace {
constexpr const char* kObjectArraysLabel = "Object Arrays";

} // namespace

// Only the block is freed here: a typed subclass's destructor runs first and has already
// destructed the elements.
TobjArray::~TobjArray() {
    releaseStorage();
}

TobjArray::TobjArray(TobjArray&& other) noexcept
    : TarrayStorage(other.fElementSize, other.fSizeIncrement) {
    takeStorage(other);
}

void TobjArray::releaseStorage() noexcept {
    freeArrayBlock(fData, bytesFor(fPhysicalSize));
    fData = nullptr;
    fLogicalSize = fPhysicalSize = 0;
}

void TobjArray::construct(unsigned, unsigned) {}
void TobjArray::destruct(unsigned, unsigned) {}
void TobjArray::shuffle(unsigned, int, unsigned) {}
void TobjArray::initialize(char*, char*, unsigned) {}
void TobjArray::destroy(char*, unsigned) {}

// Elements are destructed while `fData` still points at them; releasing first would leave
// `destruct` reading freed storage.
int TobjArray::create(unsigned n, unsigned increment) {
    destruct(0, fLogicalSize);
    releaseStorage();
    fSizeIncrement = increment;
    if (n) {
        allocateArray(n);
        construct(0, n);
        fLogicalSize = n;
    }
    return 0;
}

// The new block is taken before the old one is freed, and nothing is copied, so any elements in
// the old block are lost; the length is not touched.
int TobjArray::allocateArray(unsigned n) {
    char* block = static_cast<char*>(allocateArrayBlock(bytesFor(n), kObjectArraysLabel));
    freeArrayBlock(fData, bytesFor(fPhysicalSize));
    fData = block;
    fPhysicalSize = n;
    return 0;
}

// Otherwise the elements are copy-constructed into a new block, then the originals are destructed
// and the old block is freed.
void TobjArray::relocate(unsigned n) {
    size_t oldBytes = bytesFor(fPhysicalSize);
    size_t newBytes = bytesFor(n);
    // A mapped block that grows may extend where it is; the elements then stay put.
    if (oldBytes >= kMappedBlockBytes && newBytes > oldBytes && mmapGrow(fData, newBytes)) {
        fPhysicalSize = n;
        return;
    }
    char* block = static_cast<char*>(allocateArrayBlock(newBytes, kObjectArraysLabel));
    initialize(fData, block, fLogicalSize);
    destroy(fData, fLogicalSize);
    freeArrayBlock(fData, oldBytes);
    fData = block;
    fPhysicalSize = n;
}

int TobjArray::expandArray(unsigned n) {
    growTo(
        n, [this](unsigned count) { allocateArray(count); },
        [this](unsigned count) { relocate(count); });
    return 0;
}

// Growing from 3 to 5 first calls `expandArray(5)`, which sets the length, and then constructs
// slots 3 and 4.
int TobjArray::changeLogicalSizeTo(unsigned n) {
    unsigned length = fLogicalSize;
    if (n < length) {
        destruct(n, length);
        fLogicalSize = n;
    } else if (n > length) {
        expandArray(n);
        construct(length, n);
    }
    return 0;
}

int TobjArray::changeLogicalSizeBy(long delta) {
    // The sum is taken in 64 bits, so a length of 2 with a delta of -5 gives -3 and clamps to 0
    // instead of wrapping.
    long long target = static_cast<long long>(fLogicalSize) + delta;
    if (target < 0)
        target = 0;
    if (target > UINT32_MAX)
        foundation::detail::throwArrayOverflow();
    return changeLogicalSizeTo(static_cast<unsigned>(target));
}

int TobjArray::changePhysicalSizeTo(unsigned n) {
    if (n == 0) {
        destruct(0, fLogicalSize);
        releaseStorage();
        return 0;
    }
    // The cut-off tail is destructed first, so `relocate` copies only the elements that survive.
    if (n < fLogicalSize) {
        destruct(n, fLogicalSize);
        fLogicalSize = n;
    }
    if (!fData)
        return allocateArray(n);
    if (n != fPhysicalSize)
        relocate(n);
    return 0;
}

void TobjArray::reset() {
    destruct(0, fLogicalSize);
    fLogicalSize = 0;
}

// With length 5, `at` 1 and `count` 2, `shuffle` assigns elements 3 and 4 down into slots 1 and 2,
// then slots 3 and 4, now holding moved-from values, are destructed. With `at` 3 and `count` 4,
// the count is clamped to 2 and there is no tail to move.
int TobjArray::removeAt(unsigned at, unsigned count) {
    unsigned length = fLogicalSize;
    if (at >= length || count == 0)
        return 0;
    if (count > length - at)
        count = length - at;
    if (at + count < length)
        shuffle(at, 0, count);
    destruct(length - count, length);
    fLogicalSize = length - count;
    return 0;
}

void TobjArray::removeLast(unsigned n) {
    unsigned length = fLogicalSize;
    unsigned keep = n >= length ? 0 : length - n;
    destruct(keep, length);
    fLogicalSize = keep;
}

int TobjArray::buffer(unsigned n) {
    unsigned length = fLogicalSize;
    unsigned needed = lengthPlus(n);
    if (needed > fPhysicalSize)
        expandArray(needed);
    // `expandArray` also sets the length, so it is put back, leaving only the capacity larger.
    fLogicalSize = length;
    return 0;
}

int TobjArray::setArray(void* storage, unsigned physical, unsigned logical) {
    changePhysicalSizeTo(0);
    adoptStorage(storage, physical, logical);
    return 0;
}

int TobjArray::insertElement(unsigned at, unsigned count) {
    if (count == 0)
        return 0;
    unsigned length = fLogicalSize;
    unsigned grown = lengthPlus(count);
    if (at > length)
        at = length;
    expandArray(grown);
    // The new slots are constructed at the end so that `shuffle` assigns into live objects.
    construct(length, length + count);
    if (at < length) {
        // shuffle moves [at, length) up, so it must see the old length.
        fLogicalSize = length;
        shuffle(at, 1, count);
        fLogicalSize = length + count;
    }
    return 0;
}

// As for Tarray. Elements that are objects live in the storage, whose bytes SIZE already holds,
// so they are measured as embedded parts: measured as held parts they would be counted twice.
bool TobjArray::sGetArrayFootprint(const TobjArray* array, TfootprintInfo& info,
                                   const char* elementClass, unsigned char pointers) {
    if (!array)
        return true;
    info.setSize(0);
    info.addSize(long(uint64_t{array->fPhysicalSize} * array->fElementSize + sizeof(TobjArray)));
    // An element smaller than a pointer cannot hold one, so none is read from it; `memcpy` reads
    // the pointer without needing the slot to be aligned for it.
    const bool readable = array->fElementSize >= sizeof(void*);
    for (unsigned i = array->fLogicalSize; i-- > 0;) {
        if (!pointers) {
            info.addObject(elementClass, array->address(i));
        } else if (readable) {
            const void* element;
            std::memcpy(&element, array->address(i), sizeof element);
            info.addPtr(elementClass, element);
        }
    }
    return true;
}
