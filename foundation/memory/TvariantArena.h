// TvariantArena: blocks of any size with 16-byte boundary-tag headers. Free blocks sit on 128
// segregated free lists (one list per exact size up to 136 bytes, two lists per power-of-two range
// above), are split when a request leaves enough over, and are merged with free neighbours on
// release. An optional fast path carves successive requests from the end of the current page
// without touching the lists, and an optional mode keeps an emptied page as the one spare page
// instead of leaving it active. The header is the previous block's payload size, this block's
// payload size with the free flag in bit 0, and the owning page (the Theader word), so that a
// block is released by its address alone.
#pragma once

#include <foundation/memory/TbaseArena.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <iosfwd>

/// An arena of blocks of any size, released one by one.
class FOUNDATION_API TvariantArena : public TheapArena {
public:
    /// The header before every block's payload.
    struct Tvariant {
        uint32_t fPrevSize; ///< previous block's payload size, 0 for the first block of a page
        uint32_t fSizeFree; ///< payload size × 2, bit 0 set while the block is free
        Theader fHeader;    ///< the owning page
        unsigned int size() const { return fSizeFree >> 1; }
        bool isFree() const { return fSizeFree & 1u; }
        char* payload() { return reinterpret_cast<char*>(this + 1); }
    };
    static_assert(sizeof(Tvariant) == 16, "a variant block header is 16 bytes");

    /// A variant page: the common header and the page's last block.
    class FOUNDATION_API TvariantPage : public Tpage {
    public:
        TvariantPage(TvariantArena* arena, unsigned int size) : Tpage(arena, size) {}
        Tvariant* tail() const { return fTail; }
        Tvariant* first() {
            return reinterpret_cast<Tvariant*>(reinterpret_cast<char*>(this) + kVariantPageHeader);
        }
        char* dataEnd() { return reinterpret_cast<char*>(this) + kVariantPageHeader + size(); }

    private:
        friend class TvariantArena;
        Tvariant* fTail = nullptr;
    };

    /// The head of one free list.
    using TvariantFreeList = Tvariant*;
    static constexpr unsigned int kFreeLists = 128;
    /// Bytes of a block header.
    static constexpr unsigned int kBlockHeader = sizeof(Tvariant);
    /// The smallest payload: a free block holds two links.
    static constexpr unsigned int kMinPayload = 16;
    /// A block is split only when the rest is at least this many bytes, header included.
    static constexpr unsigned int kMinSplit = 40;
    /// No limit on the blocks examined in one free list.
    static constexpr unsigned int kNoLimit = 0xFFFFFFFFu;

    /// An arena whose pages hold `pageSize` plus two thirds of it (rounded down to a multiple of
    /// 16) data bytes, examining at most `fitSearchLimit` blocks of one list in a first-fit
    /// search, from `allocator`, named `name` (not copied). With `releaseEmptyPages` an emptied
    /// page becomes the spare page; with `tailAllocation` requests are carved from the end of
    /// the current page while it lasts.
    TvariantArena(unsigned int pageSize = 4096, unsigned int fitSearchLimit = kNoLimit,
                  Tallocator& allocator = sMallocAllocator, const char* name = nullptr,
                  unsigned char releaseEmptyPages = 0, unsigned char tailAllocation = 1);
    /// Leaves the registry and gives every page back.
    ~TvariantArena();

    /// A block of at least `size` bytes; null for 0 or when no page can be had.
    void* allocate(unsigned int size) { return allocateInternal(size, fVariantPageSize); }
    /// A block of at least `size` bytes; a new page, if needed, holds `count` blocks of
    /// `objectSize` bytes.
    void* allocate(unsigned int size, unsigned int count, unsigned int objectSize);
    /// Resizes a block in place when it can, else moves it. Null keeps `block` (when no page
    /// can be had); a null `block` allocates.
    void* reallocate(void* block, unsigned int size);
    /// Releases a block of a variant arena; null is left alone.
    static void deallocate(void* block);
    /// Releases a block and reports in `size` the payload of the free block that results.
    static void deallocate(void* block, unsigned int& size);
    /// Makes a page for `count` blocks of `objectSize` bytes current. 0, or -1 when no page can
    /// be had.
    long preAllocate(unsigned int objectSize, unsigned int count);

    /// Data size of new pages: `pageSize` plus two thirds of it, rounded down to a multiple of 16.
    void setVariantPageSize(unsigned int pageSize);
    /// Data size of new pages: `count` blocks of `objectSize` bytes with their headers.
    void setVariantPageSize(unsigned int objectSize, unsigned int count);
    unsigned int variantPageSize() const { return fVariantPageSize; }
    void setFitSearchLimit(unsigned int limit) { fFitSearchLimit = limit; }
    unsigned int fitSearchLimit() const { return fFitSearchLimit; }
    /// Payload bytes of the blocks in use.
    int64_t allocatedMemory() const { return fAllocatedBytes; }
    TvariantPage* currentPage() const { return fCurrent; }
    /// The empty page kept for reuse, or null.
    TvariantPage* sparePage() const { return static_cast<TvariantPage*>(freePages()); }
    TvariantPage* firstPage() const { return static_cast<TvariantPage*>(TbaseArena::firstPage()); }
    /// The free list that holds blocks of payload `size`.
    TvariantFreeList freeListHead(unsigned int index) const {
        return index < kFreeLists ? fFreeLists[index] : nullptr;
    }

    /// Releases every block at once: the free lists are emptied, the active pages go back to the
    /// page source and the spare page is kept (in purify mode the purified blocks are freed).
    /// Also what TbaseArena::reset does for a variant arena.
    void reset();
    /// Gives the spare page back to the page source.
    void purgePage();
    /// Walks every block of every active page and every free list, checking the boundary tags
    /// against each other and the lists against the blocks. The number of faults found (0 for a
    /// sound arena); each fault is described on `diagnostics` when given.
    int checkConsistency(std::ostream* diagnostics = nullptr) const;
    /// Writes the variant report: totals, then one line per active page.
    void debug(std::ostream& os) const;

    /// The free list of a payload size: one per 8 bytes up to 143, then two per power-of-two
    /// range, four indices apart.
    static unsigned int variantFreeList(unsigned int size) {
        if (size <= 143)
            return size / 8;
        // size / 8 halved until below 16, 4 indices per halving: the halvings are its bit width
        // less 4.
        unsigned int s = size / 8;
        auto halvings = static_cast<unsigned int>(std::bit_width(s)) - 4;
        return 18 + 4 * halvings + ((s >> halvings) - 8) / 4;
    }
    static unsigned int freeListIndex(unsigned int size) { return size / 8; }
    static unsigned int granularity() { return 8; }
    /// Payload + 16 of the block at `block`.
    static unsigned int sizeOfBlock(void* block) {
        return getVariant(getHeader(block))->size() + kBlockHeader;
    }
    /// The block header holding a Theader word.
    static Tvariant* getVariant(Theader* header) {
        return reinterpret_cast<Tvariant*>(reinterpret_cast<char*>(header) -
                                           offsetof(Tvariant, fHeader));
    }

protected:
    void* allocateInternal(unsigned int size, unsigned int pageDataSize);
    /// A page of `dataSize` data bytes holding one free block, made current; null when none.
    TvariantPage* allocateVariantPage(unsigned int dataSize);
    TvariantPage* allocateVariantPageForBlock(unsigned int size, unsigned int dataSize);
    static void deallocateHeader(Theader* header);
    static void deallocateHeader(Theader* header, unsigned int& size);

private:
    friend class TheapArena;
    /// Releases the block, in this arena, and returns the merged free payload.
    unsigned int release(Tvariant* block);
    /// Whether `block` is where a live block of `page` can be: its size reaches the next block,
    /// whose record of the previous size agrees, or the end of the page when it is the last.
    static bool isLiveBlock(TvariantPage* page, Tvariant* block);
    void insertFree(Tvariant* block);
    void unlinkFree(Tvariant* block);
    /// Cuts `block` (in use) to `payload` and releases the rest when it is large enough.
    void trim(TvariantPage* page, Tvariant* block, unsigned int payload);
    /// The first list at or after `index` that holds blocks, or kFreeLists.
    unsigned int nextNonEmpty(unsigned int index) const {
        for (unsigned int word = index / 64; word < kFreeLists / 64; ++word) {
            uint64_t bits = fNonEmpty[word];
            if (word == index / 64)
                bits &= ~uint64_t{0} << (index % 64);
            if (bits)
                return word * 64 + static_cast<unsigned int>(std::countr_zero(bits));
        }
        return kFreeLists;
    }
    /// Purify mode: the payload size recorded for a purified block of a variant arena.
    static void releasePurified(Tpurified* header);

    unsigned int fFitSearchLimit;
    unsigned int fVariantPageSize = 0;
    TvariantFreeList fFreeLists[kFreeLists] = {};
    /// One bit per free list, set while the list holds blocks, so that a search skips empty lists.
    uint64_t fNonEmpty[kFreeLists / 64] = {};
    int64_t fAllocatedBytes = 0;
    TvariantPage* fCurrent = nullptr;
    unsigned char fReleaseEmptyPages;
    unsigned char fTailAllocation;
};
