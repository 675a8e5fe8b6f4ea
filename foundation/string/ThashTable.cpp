#include <foundation/string/ThashTable.h>

#include <foundation/core/Texception.h>

#include "foundation/string/ThashTablePrivate.h"

#include <bit>
#include <cstdlib>
#include <cstring>

namespace {

foundation::detail::ThashAllocationRefusal gRefusal = nullptr;

bool refused() noexcept {
    return gRefusal && gRefusal();
}

// A zeroed array of `count` chain heads, or null.
ThashTableEntry** allocateBuckets(uint32_t count) noexcept {
    if (refused())
        return nullptr;
    // calloc: large arrays come as fresh zero pages and need no clearing pass.
    return static_cast<ThashTableEntry**>(std::calloc(count, sizeof(ThashTableEntry*)));
}

// The smallest power of two not below `n`: 0 and 1 give 1, anything above 2^31 gives 2^31.
uint32_t roundToPowerOfTwo(unsigned long n) noexcept {
    if (n > ThashTable::kLargestSize)
        return ThashTable::kLargestSize;
    return std::bit_ceil(static_cast<uint32_t>(n == 0 ? 1 : n));
}

} // namespace

foundation::detail::ThashAllocationRefusal
foundation::detail::setHashAllocationRefusal(ThashAllocationRefusal refusal) noexcept {
    ThashAllocationRefusal previous = gRefusal;
    gRefusal = refusal;
    return previous;
}

// ---- ThashTable ---------------------------------------------------------------------------------

ThashTable::ThashTable(unsigned long minimumSize, unsigned long maximumSize)
    : fShrinkThreshold(0), fGrowThreshold(0), fMinimumSize(roundToPowerOfTwo(minimumSize)),
      fMaximumSize(roundToPowerOfTwo(maximumSize)), fEntryCount(0), fTableSize(0),
      fSizeLock(nullptr), fBuckets(nullptr) {
    if (fMinimumSize < kSmallestMinimum)
        fMinimumSize = kSmallestMinimum;
    if (fMaximumSize < fMinimumSize)
        fMaximumSize = fMinimumSize;
    fBuckets = allocateBuckets(fMinimumSize);
    if (!fBuckets)
        throw TmemoryException();
    fTableSize = fMinimumSize;
    setThresholds();
}

ThashTable::~ThashTable() {
    std::free(fBuckets);
    delete fSizeLock;
}

bool ThashTable::setTableSize(uint32_t size) noexcept {
    if (size == fTableSize)
        return true;
    if (!std::has_single_bit(size))
        return false;
    ThashTableEntry** fresh = allocateBuckets(size);
    if (!fresh)
        return false;
    const uint32_t mask = size - 1;
    for (uint32_t b = 0; b < fTableSize; ++b) {
        ThashTableEntry* e = fBuckets[b];
        while (e) {
            ThashTableEntry* next = e->fNext;
            ThashTableEntry*& head = fresh[e->fHash & mask];
            e->fNext = head;
            head = e;
            e = next;
        }
    }
    std::free(fBuckets);
    fBuckets = fresh;
    fTableSize = size;
    setThresholds();
    return true;
}

bool ThashTable::reinitializeTable() noexcept {
    fEntryCount = 0;
    ThashTableEntry** fresh = allocateBuckets(fMinimumSize);
    if (!fresh) {
        // Keep the old array, emptied: the table works, only at its old size.
        std::memset(fBuckets, 0, size_t{fTableSize} * sizeof(ThashTableEntry*));
        return false;
    }
    std::free(fBuckets);
    fBuckets = fresh;
    fTableSize = fMinimumSize;
    setThresholds();
    return true;
}

bool ThashTable::resize() {
    if (fSizeLock)
        return false;
    uint32_t size = fTableSize;
    if (fEntryCount < fShrinkThreshold) {
        while (size / 2 >= fMinimumSize && fEntryCount < size / 8)
            size /= 2;
    } else if (fEntryCount > fGrowThreshold && size <= fMaximumSize / 2) {
        while (fEntryCount > size / 8 * 3 && size <= fMaximumSize / 2)
            size *= 2;
    }
    return setTableSize(size);
}

void ThashTable::lockSize() {
    if (fSizeLock) {
        ++fSizeLock->fCount;
        return;
    }
    fSizeLock = new (std::nothrow) TsizeLock{1, fMinimumSize, fMaximumSize};
    if (!fSizeLock)
        throw TmemoryException();
    fMinimumSize = fMaximumSize = fTableSize;
}

bool ThashTable::unlockSize() {
    if (!fSizeLock)
        return false;
    if (--fSizeLock->fCount > 0)
        return true;
    fMinimumSize = fSizeLock->fSavedMinimum;
    fMaximumSize = fSizeLock->fSavedMaximum;
    delete fSizeLock;
    fSizeLock = nullptr;
    // A failed re-fit leaves a working table at its old size; the unlock itself has happened.
    resize();
    return true;
}

// ---- ThashTableIterator -------------------------------------------------------------------------

bool ThashTableIterator::nextBucket() noexcept {
    const uint32_t size = fTable->fTableSize;
    ThashTableEntry** buckets = fTable->fBuckets;
    while (++fBucket < size) {
        if (buckets[fBucket]) {
            fEntry = buckets[fBucket];
            return true;
        }
    }
    fEntry = nullptr;
    return false;
}

bool ThashTableIterator::_remove(ThashTableEntry* entry, uint32_t bucket) noexcept {
    if (!entry || bucket >= fTable->fTableSize)
        return false;
    for (ThashTableEntry** link = &fTable->fBuckets[bucket]; *link; link = &(*link)->fNext) {
        if (*link == entry) {
            *link = entry->fNext;
            --fTable->fEntryCount;
            return true;
        }
    }
    return false;
}

// ---- ThashEntryPool -----------------------------------------------------------------------------

namespace {
// Every chunk starts with the link to the previous one, padded so that blocks stay aligned for
// anything an entry may hold.
constexpr size_t kChunkHeader = alignof(std::max_align_t);
constexpr uint32_t kFirstChunkBlocks = 16;
// Chunks double up to this many blocks: few allocations for large tables, little slack in small
// ones.
constexpr uint32_t kLargestChunkBlocks = 8192;
} // namespace

void* foundation::detail::ThashEntryPool::refill() noexcept {
    if (refused())
        return nullptr;
    uint32_t blocks = kFirstChunkBlocks << (fChunkCount < 9 ? fChunkCount : 9);
    if (blocks > kLargestChunkBlocks)
        blocks = kLargestChunkBlocks;
    char* chunk = static_cast<char*>(std::malloc(kChunkHeader + size_t{blocks} * fBlockSize));
    if (!chunk)
        return nullptr;
    *reinterpret_cast<void**>(chunk) = fChunks;
    fChunks = chunk;
    ++fChunkCount;
    char* first = chunk + kChunkHeader;
    fCursor = first + fBlockSize;
    fLimit = first + size_t{blocks} * fBlockSize;
    return first;
}

void foundation::detail::ThashEntryPool::releaseAll() noexcept {
    while (fChunks) {
        void* previous = *static_cast<void**>(fChunks);
        std::free(fChunks);
        fChunks = previous;
    }
    fFree = nullptr;
    fCursor = fLimit = nullptr;
    fChunkCount = 0;
}

// The check value of a keyed entry lives in the header's tail padding: no entry grows for it.
static_assert(sizeof(void*) != 8 ||
              sizeof(foundation::detail::ThashKeyEntry<void*>) == 3 * sizeof(void*));
