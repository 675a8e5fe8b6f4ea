/*
 * Hands out blocks of varying size carved from pages, where each block has a header and then a
 * payload, and each header records the payload size of the block before it, so any block can find
 * both neighbours. Free blocks sit on size-class lists that are doubly linked through their own
 * payloads, and a bitmap marks which lists hold blocks, so a search skips the empty ones.
 * allocateInternal takes the free tail of the current page, or the first fitting listed block, or
 * else a new page, and splits off any remainder large enough to be a block. release and trim merge
 * freed bytes with free neighbours before listing them, and reallocate grows in place into a free
 * next block when it can. fAllocatedBytes follows in-use payload bytes through all these paths,
 * and checkConsistency cross-checks the page walks against the lists and that counter.
 */
#include <foundation/memory/TvariantArena.h>

#include <foundation/memory/TcompactArena.h>
#include <foundation/memory/TfixedArena.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <ostream>
#include <string>
#include <vector>

static_assert(sizeof(TvariantArena::TvariantPage) == TbaseArena::kVariantPageHeader,
              "the variant page header size is the one used in page arithmetic");

using Tvariant = TvariantArena::Tvariant;
using TvariantPage = TvariantArena::TvariantPage;

namespace {

// While a block is free, its payload holds the next block of its free list and the address of
// the pointer that points to the block, so that any free block unlinks in constant time. Both
// links are 8 bytes, which is why no payload is smaller than 16.
struct Tlinks {
    // The next free block of the same list, or null at the list's end.
    Tvariant* fNext;
    // Either the list head in fFreeLists or the previous free block's fNext; writing through it
    // removes this block without walking the list.
    Tvariant** fBack;
};

// Under AddressSanitizer a free block's payload is poisoned, links included; the links are
// reached only through these accessors, which lift the poison for the moment of the access.
Tlinks readLinks(Tvariant* block) {
    FOUNDATION_ARENA_UNPOISON(block->payload(), sizeof(Tlinks));
    Tlinks links = *reinterpret_cast<Tlinks*>(block->payload());
    FOUNDATION_ARENA_POISON(block->payload(), sizeof(Tlinks));
    return links;
}
void writeLinks(Tvariant* block, Tlinks links) {
    FOUNDATION_ARENA_UNPOISON(block->payload(), sizeof(Tlinks));
    *reinterpret_cast<Tlinks*>(block->payload()) = links;
    FOUNDATION_ARENA_POISON(block->payload(), sizeof(Tlinks));
}

// Whether a block header at `at` lies in poisoned memory: a walk led astray by a broken tag has
// landed inside a free payload. Without the sanitizer nothing is known to be poisoned.
bool headerPoisoned(const void* at) {
#ifdef FOUNDATION_ARENA_ASAN
    return __asan_region_is_poisoned(const_cast<void*>(at), TvariantArena::kBlockHeader) != nullptr;
#else
    (void)at;
    return false;
#endif
}

// Only the back link of a free block, as the neighbours in its list change.
void setBack(Tvariant* block, Tvariant** back) {
    auto* links = reinterpret_cast<Tlinks*>(block->payload());
    FOUNDATION_ARENA_UNPOISON(&links->fBack, sizeof back);
    links->fBack = back;
    FOUNDATION_ARENA_POISON(&links->fBack, sizeof back);
}

Tvariant* blockAt(void* at) {
    return static_cast<Tvariant*>(at);
}
// The next header starts right after the payload, so this is meaningful only when the block is not
// its page's fTail, which callers check first.
Tvariant* nextBlock(Tvariant* block) {
    return blockAt(block->payload() + block->size());
}
TvariantPage* pageOf(Tvariant* block) {
    return static_cast<TvariantPage*>(block->fHeader.fPage);
}
// Rounds a request up to a payload the free links fit in, then up to a multiple of 8: with
// kMinPayload below it, a request of 100 becomes 104.
unsigned int minPayload(uint64_t size) {
    return static_cast<unsigned int>(
        TbaseArena::align8(std::max<uint64_t>(size, TvariantArena::kMinPayload)));
}
// Requests larger than this could not be met by any page of 32-bit size.
constexpr unsigned int kLargestRequest =
    UINT_MAX - TbaseArena::kVariantPageHeader - 2 * TvariantArena::kBlockHeader - 8;

} // namespace

// fitSearchLimit bounds how many blocks of one mixed-size list are examined. Registration lets
// releasePurified adjust counts only for arenas that are still registered.
TvariantArena::TvariantArena(unsigned int pageSize, unsigned int fitSearchLimit,
                             Tallocator& allocator, const char* name,
                             unsigned char releaseEmptyPages, unsigned char tailAllocation)
    : TheapArena(kVariant, allocator), fFitSearchLimit(fitSearchLimit),
      fReleaseEmptyPages(releaseEmptyPages), fTailAllocation(tailAllocation) {
    // The given page size is widened by about two thirds, as setVariantPageSize computes.
    setVariantPageSize(pageSize);
    setName(name);
    foundation::detail::registerArena(this, kVariant);
}

// Unregistered before the pages go, so a purified block released later no longer changes this
// arena's count.
TvariantArena::~TvariantArena() {
    foundation::detail::unregisterArena(this);
    fCurrent = nullptr;
    destroyPages(kVariantPageHeader);
}

namespace {
unsigned int clampPageSize(uint64_t size) {
    // A page holds at least one smallest block; the request with its header stays 32-bit.
    uint64_t least = TvariantArena::kBlockHeader + TvariantArena::kMinPayload;
    uint64_t most = kLargestRequest & ~uint64_t{7};
    return static_cast<unsigned int>(std::min(std::max(TbaseArena::align8(size), least), most));
}
} // namespace

void TvariantArena::setVariantPageSize(unsigned int pageSize) {
    // Two thirds of the size, rounded down to a multiple of 16, is added in 64 bits: 4096 gives
    // 2730, then 2720, for 6816 data bytes before clamping.
    uint64_t extra = (uint64_t{pageSize} * 2 / 3) & ~uint64_t{15};
    fVariantPageSize = clampPageSize(pageSize + extra);
}

void TvariantArena::setVariantPageSize(unsigned int objectSize, unsigned int count) {
    // Room for count blocks of objectSize, each with its header and rounded to 8; the 64-bit
    // product is clamped, so an overflowing count yields the largest page.
    fVariantPageSize = clampPageSize(align8(uint64_t{objectSize} + kBlockHeader) * count);
}

// Pushes the block at the head of its size list and sets the list's bit; the old head's back link
// moves to this block's fNext, which now names it.
inline void TvariantArena::insertFree(Tvariant* block) {
    unsigned int index = variantFreeList(block->size());
    fNonEmpty[index / 64] |= uint64_t{1} << (index % 64);
    Tvariant** head = &fFreeLists[index];
    Tvariant* next = *head;
    writeLinks(block, {next, head});
    if (next)
        setBack(next, &reinterpret_cast<Tlinks*>(block->payload())->fNext);
    *head = block;
}

// Removes a block from whichever list holds it in constant time through its back link; the list's
// bit is cleared only when the head itself becomes null.
inline void TvariantArena::unlinkFree(Tvariant* block) {
    Tlinks links = readLinks(block);
    // The back link is a list head or the link word of the previous free block.
    if (links.fBack >= fFreeLists && links.fBack < fFreeLists + kFreeLists) {
        *links.fBack = links.fNext;
        if (!links.fNext) {
            auto index = static_cast<unsigned int>(links.fBack - fFreeLists);
            fNonEmpty[index / 64] &= ~(uint64_t{1} << (index % 64));
        }
    } else {
        // A back link into another free block's payload points at poisoned memory, so the poison
        // is lifted just for the write.
        FOUNDATION_ARENA_UNPOISON(links.fBack, sizeof(Tvariant*));
        *links.fBack = links.fNext;
        FOUNDATION_ARENA_POISON(links.fBack, sizeof(Tvariant*));
    }
    if (links.fNext)
        setBack(links.fNext, links.fBack);
}

// Allocates size bytes; a new page, if one is needed, is sized for count blocks of objectSize and
// clamped like the page size.
void* TvariantArena::allocate(unsigned int size, unsigned int count, unsigned int objectSize) {
    uint64_t data = align8(uint64_t{objectSize} + kBlockHeader) * count;
    return allocateInternal(size, clampPageSize(data));
}

// Null for 0 bytes, for a request no page could hold, or when no page can be had.
void* TvariantArena::allocateInternal(unsigned int size, unsigned int pageDataSize) {
    if (size == 0 || size > kLargestRequest)
        return nullptr;
    unsigned int s = minPayload(size);
    if (usePurify()) {
        fAllocatedBytes += s;
        return allocatePurified(s);
    }
    Tvariant* candidate = nullptr;
    // Tail allocation carves from the free tail of the page last served, so consecutive requests
    // stay together without a list search; the tail stays on its list until unlinkFree below.
    if (fTailAllocation && fCurrent && fCurrent->fTail->isFree() && fCurrent->fTail->size() >= s) {
        candidate = fCurrent->fTail;
    } else {
        // Only the lists that hold blocks are visited, in order.
        for (unsigned int index = nextNonEmpty(variantFreeList(s)); index < kFreeLists;
             index = nextNonEmpty(index + 1)) {
            Tvariant* block = fFreeLists[index];
            if (index < 18) {
                candidate = block; // every block of these lists has exactly the list's size
                break;
            }
            // Larger lists mix sizes: the first block of at least s among the first
            // fFitSearchLimit is taken, so a fit deeper in the list can be missed and the next
            // list is tried.
            for (unsigned int examined = 0; block && examined < fFitSearchLimit; ++examined) {
                if (block->size() >= s) {
                    candidate = block;
                    break;
                }
                block = readLinks(block).fNext;
            }
            if (candidate)
                break;
        }
        if (!candidate) {
            // The new page holds at least this block even when pageDataSize is smaller, and it
            // arrives as one free, listed block.
            TvariantPage* page = allocateVariantPage(std::max(pageDataSize, s + kBlockHeader));
            if (!page)
                return nullptr;
            candidate = page->first();
        }
        // Later tail allocation continues on the page that served this request.
        fCurrent = pageOf(candidate);
    }
    TvariantPage* page = pageOf(candidate);
    unlinkFree(candidate);
    unsigned int total = candidate->size() + kBlockHeader;
    // Split only when candidate size minus s reaches kMinSplit; otherwise the caller gets the
    // whole candidate, larger than asked.
    if (uint64_t{total} >= uint64_t{s} + kBlockHeader + kMinSplit) {
        Tvariant* rest = blockAt(candidate->payload() + s);
        // The rest pays for its own header: a 256-byte candidate serving s = 64 leaves a rest of
        // 192 minus kBlockHeader.
        unsigned int restPayload = total - s - 2 * kBlockHeader;
        FOUNDATION_ARENA_UNPOISON(rest, kBlockHeader);
        rest->fPrevSize = s;
        rest->fSizeFree = restPayload * 2 | 1u;
        rest->fHeader.fPage = page;
        // The rest takes over the tail role, or else the block after it records its new left
        // neighbour's size.
        if (page->fTail == candidate)
            page->fTail = rest;
        else
            nextBlock(rest)->fPrevSize = restPayload;
        candidate->fSizeFree = s * 2 | 1u;
        insertFree(rest);
    } else if (fCurrent && fCurrent->fTail == candidate) {
        // The whole tail went to the caller, so no free tail remains on the current page for tail
        // allocation.
        fCurrent = nullptr;
    }
    page->incrementAllocationCount();
    // Clearing bit 0 marks the block in use; fAllocatedBytes counts its whole payload, which can
    // exceed s when no split happened.
    candidate->fSizeFree &= ~1u;
    fAllocatedBytes += candidate->size();
    FOUNDATION_ARENA_UNPOISON(candidate->payload(), candidate->size());
    return candidate->payload();
}

// Gets a page of at least the clamped dataSize, reusing the kept spare when it is large enough,
// and lays it out as one free block that becomes fTail; the page becomes current.
TvariantPage* TvariantArena::allocateVariantPage(unsigned int dataSize) {
    unsigned int data = clampPageSize(dataSize);
    TvariantPage* page = sparePage();
    if (page && page->size() >= data) {
        setFreePages(nullptr);
        addPage(page); // reuse() with the spare being the only kept page
        // The count is brought down to zero whatever it was, since every block of the page is
        // about to be one free block.
        while (page->allocationCount())
            page->decrementAllocationCount();
    } else {
        void* memory = allocatePage(kVariantPageHeader + data);
        if (!memory)
            return nullptr;
        page = new (memory) TvariantPage(this, data);
        // A fresh page's data is poisoned whole; only the first header is opened again below.
        FOUNDATION_ARENA_POISON(page->first(), data);
    }
    Tvariant* block = page->first();
    FOUNDATION_ARENA_UNPOISON(block, kBlockHeader);
    block->fPrevSize = 0;
    // One free block spans the page: its payload is the data size less its own header.
    block->fSizeFree = (page->size() - kBlockHeader) * 2 | 1u;
    block->fHeader.fPage = page;
    page->fTail = block;
    insertFree(block);
    fCurrent = page;
    return page;
}

// A page big enough for a size-byte block with its header, or of dataSize if that is larger.
TvariantPage* TvariantArena::allocateVariantPageForBlock(unsigned int size, unsigned int dataSize) {
    return allocateVariantPage(std::max(dataSize, clampPageSize(uint64_t{size} + kBlockHeader)));
}

// Readies one page for count blocks of objectSize, each at least the smallest payload. Returns 0
// on success or when there is nothing to do, and -1 when the size exceeds any page or no page
// comes. The page becomes current, so tail allocation can carve those blocks in order.
long TvariantArena::preAllocate(unsigned int objectSize, unsigned int count) {
    if (usePurify() || count == 0)
        return 0;
    uint64_t data = align8(uint64_t{minPayload(objectSize)} + kBlockHeader) * count;
    if (data > kLargestRequest)
        return -1;
    return allocateVariantPage(static_cast<unsigned int>(data)) ? 0 : -1;
}

// Frees a block and returns the payload size of the free block it ends up in after merging, or 0
// when the release is refused.
unsigned int TvariantArena::release(Tvariant* block) {
    TvariantPage* page = pageOf(block);
    unsigned int own = block->size();
    // A block released already says so: its own tag is free, or (when it was merged into a
    // free neighbour before it) the tag it was given then is, or its size no longer meets the
    // next block's record of it. Releasing it again would put overlapping blocks on the free
    // lists, so the release is refused and reported.
    if (block->isFree() || !isLiveBlock(page, block)) {
        reportBadRelease("variant", block->payload());
        return 0;
    }
    // With fReleaseEmptyPages set, a page whose last block in use is freed leaves the active
    // pages: the previous spare is freed and this page becomes the only kept page for
    // allocateVariantPage to reuse.
    if (fReleaseEmptyPages && page->allocationCount() == 1) {
        // The only block in use: every other block of the page is free and leaves its list.
        for (Tvariant* b = page->first();; b = nextBlock(b)) {
            if (b != block && b->isFree())
                unlinkFree(b);
            if (b == page->fTail)
                break;
        }
        fAllocatedBytes -= own;
        page->decrementAllocationCount();
        if (fCurrent == page)
            fCurrent = nullptr;
        unlinkPage(page);
        purgePage();
        setFreePages(page);
        FOUNDATION_ARENA_POISON(page->first(), page->size());
        // Reported as the page's single free payload, as allocateVariantPage would lay it out.
        return page->size() - kBlockHeader;
    }
    // fPrevSize leads back to the left neighbour's header; the first block has none.
    Tvariant* prev =
        block == page->first()
            ? nullptr
            : blockAt(reinterpret_cast<char*>(block) - block->fPrevSize - kBlockHeader);
    Tvariant* next = block == page->fTail ? nullptr : nextBlock(block);
    Tvariant* merged = block;
    char* end = block->payload() + own;
    // The payload is poisoned before any merge, so the released bytes stay poisoned whichever
    // header survives.
    FOUNDATION_ARENA_POISON(block->payload(), own);
    if (prev && prev->isFree()) {
        unlinkFree(prev);
        merged = prev;
        block->fSizeFree |= 1u; // the absorbed header still reads as free to a second release
        FOUNDATION_ARENA_POISON(block, kBlockHeader);
    }
    if (next && next->isFree()) {
        unlinkFree(next);
        // The right neighbour's header disappears into the merged payload and is poisoned with it.
        end = next->payload() + next->size();
        FOUNDATION_ARENA_POISON(next, kBlockHeader);
    }
    // The merged payload runs from the surviving header to end: a free left neighbour of 64 and
    // this block of 32 give 64 + kBlockHeader + 32.
    auto payload = static_cast<unsigned int>(end - merged->payload());
    merged->fSizeFree = payload * 2 | 1u;
    // Reaching the page's data end makes the merged block the tail; otherwise the block after it
    // records the new size.
    if (end == page->dataEnd())
        page->fTail = merged;
    else
        blockAt(end)->fPrevSize = payload;
    insertFree(merged);
    page->decrementAllocationCount();
    // Only the released block's own size leaves the in-use count, not the merged total.
    fAllocatedBytes -= own;
    return payload;
}

// A block counts as in use only if its page has blocks in use and its size agrees with where the
// next header, or the page's end, actually lies.
bool TvariantArena::isLiveBlock(TvariantPage* page, Tvariant* block) {
    if (page->allocationCount() == 0)
        return false;
    char* end = block->payload() + block->size();
    if (block == page->fTail)
        return end == page->dataEnd();
    return end < page->dataEnd() && blockAt(end)->fPrevSize == block->size();
}

// Shrinks an in-use block to payload bytes and frees the rest, merged with a free right neighbour;
// callers make sure the rest is at least kMinSplit.
void TvariantArena::trim(TvariantPage* page, Tvariant* block, unsigned int payload) {
    unsigned int old = block->size();
    bool wasTail = page->fTail == block;
    Tvariant* rest = blockAt(block->payload() + payload);
    unsigned int restPayload = old - payload - kBlockHeader;
    // Bit 0 is clear, so the shortened block stays in use.
    block->fSizeFree = payload * 2;
    // The cut-off bytes are poisoned, then only the new header is opened for writing.
    FOUNDATION_ARENA_POISON(rest, old - payload);
    FOUNDATION_ARENA_UNPOISON(rest, kBlockHeader);
    rest->fPrevSize = payload;
    rest->fHeader.fPage = page;
    char* end = rest->payload() + restPayload;
    // A tail block has no right neighbour to merge.
    if (!wasTail) {
        Tvariant* next = blockAt(end);
        if (next->isFree()) {
            unlinkFree(next);
            end = next->payload() + next->size();
            FOUNDATION_ARENA_POISON(next, kBlockHeader);
        }
    }
    restPayload = static_cast<unsigned int>(end - rest->payload());
    rest->fSizeFree = restPayload * 2 | 1u;
    if (end == page->dataEnd())
        page->fTail = rest;
    else
        blockAt(end)->fPrevSize = restPayload;
    insertFree(rest);
}

// Resizes in place when shrinking, or when the next block is free and large enough; otherwise it
// copies into a new block and frees the old one. Returns null, leaving p allocated, when no block
// can be had.
void* TvariantArena::reallocate(void* p, unsigned int size) {
    if (!p)
        return allocate(size);
    if (size > kLargestRequest)
        return nullptr;
    unsigned int s = minPayload(size);
    if (usePurify()) {
        auto* header = static_cast<Tpurified*>(p) - 1;
        if (header->fSize == s)
            return p;
        void* moved = allocate(s);
        std::memcpy(moved, p, std::min(header->fSize, s));
        deallocate(p);
        return moved;
    }
    Tvariant* block = getVariant(getHeader(p));
    TvariantPage* page = pageOf(block);
    unsigned int old = block->size();
    if (s < old) {
        // A shrink that would free less than kMinSplit keeps the block and the count unchanged.
        if (old - s >= kMinSplit) {
            trim(page, block, s);
            fAllocatedBytes -= old - s;
        }
        return p;
    }
    if (s == old)
        return p;
    Tvariant* next = page->fTail == block ? nullptr : nextBlock(block);
    // Summed in 64 bits; joining the neighbour also gains its header bytes.
    if (next && next->isFree() && uint64_t{old} + kBlockHeader + next->size() >= s) {
        unlinkFree(next);
        unsigned int grown = old + kBlockHeader + next->size();
        if (page->fTail == next)
            page->fTail = block;
        else
            nextBlock(next)->fPrevSize = grown;
        // The neighbour's header and payload now belong to this block's payload and are opened for
        // use.
        FOUNDATION_ARENA_UNPOISON(next, kBlockHeader + next->size());
        block->fSizeFree = grown * 2;
        if (grown - s >= kMinSplit)
            trim(page, block, s);
        // The count grows by the block's final size less the old one, whether or not the excess
        // was trimmed off.
        fAllocatedBytes += block->size() - old;
        return p;
    }
    // A new page for the moved block uses the arena's page size; only old bytes are copied, since
    // s is larger.
    void* moved = allocateInternal(s, fVariantPageSize);
    if (!moved)
        return nullptr;
    std::memcpy(moved, p, old);
    deallocate(p);
    return moved;
}

void TvariantArena::deallocate(void* block) {
    unsigned int size = 0;
    deallocate(block, size);
}

// Frees through the arena that owns the block's page, which need not be this one; size receives
// what release returns, or stays 0.
void TvariantArena::deallocate(void* block, unsigned int& size) {
    size = 0;
    if (!block)
        return;
    if (usePurify()) {
        releasePurified(static_cast<Tpurified*>(block) - 1);
        return;
    }
    // The page is read from the header in front of the payload; pages of other kinds go through
    // deallocateHeader.
    Tpage* page = getHeader(block)->fPage;
    if (page && page->arena() && page->isVariant())
        size = static_cast<TvariantArena*>(page->arena())->release(getVariant(getHeader(block)));
    else
        deallocateHeader(getHeader(block), size);
}

void TvariantArena::deallocateHeader(Theader* header) {
    unsigned int size = 0;
    deallocateHeader(header, size);
}

// Ignores a header with no page or arena, passes blocks of other kinds to the heap arena with size
// left 0, and releases variant blocks through their own arena.
void TvariantArena::deallocateHeader(Theader* header, unsigned int& size) {
    Tpage* page = header->fPage;
    if (!page || !page->arena())
        return;
    if (!page->isVariant()) {
        // Not a variant block: the heap arena release knows the other kinds.
        TheapArena::deallocate(header + 1);
        return;
    }
    size = static_cast<TvariantArena*>(page->arena())->release(getVariant(header));
}

// The byte count changes only for a header with the purified magic whose arena is still registered
// as a variant arena; the block is released either way.
void TvariantArena::releasePurified(Tpurified* header) {
    if (header->fMagic == Tpurified::kMagic &&
        foundation::detail::isRegisteredVariant(header->fArena))
        static_cast<TvariantArena*>(header->fArena)->fAllocatedBytes -= header->fSize;
    deallocatePurified(header);
}

// Empties the arena: lists and counters are cleared first, then every active page is freed, and
// kept pages stay as they are.
void TvariantArena::reset() {
    std::fill(std::begin(fFreeLists), std::end(fFreeLists), nullptr);
    std::fill(std::begin(fNonEmpty), std::end(fNonEmpty), 0);
    fCurrent = nullptr;
    fAllocatedBytes = 0;
    if (usePurify()) {
        freePurified();
        return;
    }
    // Kept pages would have to be searched for one large enough; only the spare is kept, as when
    // pages empty one by one.
    while (Tpage* page = TbaseArena::firstPage()) {
        unlinkPage(page);
        unsigned int bytes = kVariantPageHeader + page->size();
        // Pages are unpoisoned whole, so no poison stays on memory handed back to the page source.
        FOUNDATION_ARENA_UNPOISON(page, bytes);
        freePage(page, bytes);
    }
}

// Frees the kept page at the head of the kept list, if there is one; the rest of that list stays.
void TvariantArena::purgePage() {
    if (TvariantPage* spare = sparePage()) {
        setFreePages(spare->next());
        unsigned int bytes = kVariantPageHeader + spare->size();
        FOUNDATION_ARENA_UNPOISON(spare, bytes);
        freePage(spare, bytes);
    }
}

// Checks every active page and every free list and returns the number of faults, writing each one
// to out when out is given. A walk stops at the first fault that would make it read from the wrong
// place.
int TvariantArena::checkConsistency(std::ostream* out) const {
    int faults = 0;
    auto fault = [&](const void* at, const char* what) {
        ++faults;
        if (out)
            *out << "variant arena " << (name() ? name() : "") << ": block " << at << ": " << what
                 << '\n';
    };
    // A free block is counted on its page walk and again on its list walk; both must agree.
    std::vector<const Tvariant*> freeOnPages;
    std::vector<std::pair<const char*, const char*>> ranges;
    int64_t inUse = 0;
    for (const Tpage* p = TbaseArena::firstPage(); p; p = p->next()) {
        auto* page = const_cast<TvariantPage*>(static_cast<const TvariantPage*>(p));
        char* start = reinterpret_cast<char*>(page->first());
        char* end = page->dataEnd();
        ranges.emplace_back(start, end);
        unsigned int used = 0;
        unsigned int prevSize = 0;
        bool prevFree = false;
        Tvariant* last = nullptr;
        for (char* at = start; at < end;) {
            // A block needs room for its header and the smallest payload.
            if (end - at < static_cast<long>(kBlockHeader + kMinPayload)) {
                fault(at, "block header runs past the end of its page");
                break;
            }
            if (headerPoisoned(at)) {
                fault(at, "block header lies inside a free payload");
                break;
            }
            Tvariant* b = blockAt(at);
            unsigned int size = b->size();
            if (b->fHeader.fPage != page)
                fault(b, "owning page is wrong");
            if (b->fPrevSize != prevSize)
                fault(b, "previous payload size does not match the previous block");
            // A bad size ends the page walk, since the next header's place depends on it.
            if (size < kMinPayload || size % 8 != 0 ||
                static_cast<uint64_t>(end - b->payload()) < size) {
                fault(b, "payload size is out of range");
                break;
            }
            if (b->isFree()) {
                if (prevFree)
                    fault(b, "two free neighbours were not merged");
                freeOnPages.push_back(b);
            } else {
                ++used;
                inUse += size;
            }
            prevFree = b->isFree();
            prevSize = size;
            last = b;
            at = b->payload() + size;
        }
        if (last != page->fTail)
            fault(page->fTail, "the page's tail block is not its last block");
        if (used != page->allocationCount())
            fault(page, "allocation count does not match the blocks in use");
    }
    // Purified blocks live outside the pages, so the count check is skipped for them.
    if (inUse != fAllocatedBytes && !usePurify())
        fault(this, "allocated bytes do not match the blocks in use");
    // Whether an address can hold a whole smallest block inside some active page's data.
    auto onActivePage = [&](const void* at) {
        auto* c = static_cast<const char*>(at);
        for (auto& [start, end] : ranges)
            if (c >= start && c + kBlockHeader + kMinPayload <= end)
                return true;
        return false;
    };
    // Sorted so that each listed block can be matched by binary search.
    std::sort(freeOnPages.begin(), freeOnPages.end());
    size_t listed = 0;
    for (unsigned int index = 0; index < kFreeLists; ++index) {
        bool marked = (fNonEmpty[index / 64] >> (index % 64)) & 1;
        if (marked != (fFreeLists[index] != nullptr))
            fault(&fFreeLists[index], "a free list's mark of holding blocks is wrong");
        Tvariant* const* back = &fFreeLists[index];
        size_t steps = 0;
        for (Tvariant* b = fFreeLists[index]; b; ++steps) {
            // A list cannot be longer than the free blocks found on the pages, so more steps than
            // that mean a cycle.
            if (steps > freeOnPages.size()) {
                fault(b, "free list is longer than the free blocks (a cycle)");
                break;
            }
            if (!onActivePage(b)) {
                fault(b, "free list names a block outside the active pages");
                break;
            }
            if (headerPoisoned(b)) {
                fault(b, "free list names an address inside a free payload");
                break;
            }
            if (!b->isFree()) {
                // Its payload is in use: there are no links to follow.
                fault(b, "a block on a free list is not marked free");
                break;
            }
            if (variantFreeList(b->size()) != index)
                fault(b, "a block is on the wrong free list");
            if (!std::binary_search(freeOnPages.begin(), freeOnPages.end(), b))
                fault(b, "free list names an address that is no block");
            Tlinks links = readLinks(b);
            // back is the link that named b: the list head for the first block, then the previous
            // block's fNext.
            if (links.fBack != back)
                fault(b, "back link does not point at the link that names the block");
            ++listed;
            back = &reinterpret_cast<Tlinks*>(b->payload())->fNext;
            b = links.fNext;
        }
    }
    // A mismatch means some free block is missing from the lists or is listed more than once.
    if (listed != freeOnPages.size())
        fault(this, "free blocks of the pages and of the lists differ in number");
    return faults;
}

// Prints page totals, then used and free payload per page. The arena-wide free figure is page data
// less allocated bytes, so there block headers count as free.
void TvariantArena::debug(std::ostream& os) const {
    uint64_t total = 0;
    for (const Tpage* p = TbaseArena::firstPage(); p; p = p->next())
        total += p->size();
    os << "Variant Arena:\t" << (name() ? name() : "") << '\n';
    os << "\tTotal bytes    :\t" << total << '\n';
    os << "\tAllocated bytes:\t" << fAllocatedBytes << '\n';
    os << "\tFree bytes     :\t" << static_cast<int64_t>(total) - fAllocatedBytes << '\n';
    for (const Tpage* p = TbaseArena::firstPage(); p; p = p->next()) {
        auto* page = const_cast<TvariantPage*>(static_cast<const TvariantPage*>(p));
        uint64_t used = 0, free = 0;
        for (Tvariant* b = page->first();; b = nextBlock(b)) {
            (b->isFree() ? free : used) += b->size();
            if (b == page->fTail)
                break;
        }
        // Formatted into a fixed buffer to keep the columns aligned; a longer line would be cut
        // short.
        char line[160];
        std::snprintf(line, sizeof line,
                      "\t\tpage: Total %9u  Allocated: %9llu  Free: %9llu | Objects: %9u\n",
                      page->size(), static_cast<unsigned long long>(used),
                      static_cast<unsigned long long>(free), page->allocationCount());
        os << line;
    }
    os << std::string(53, '=') << '\n';
}
