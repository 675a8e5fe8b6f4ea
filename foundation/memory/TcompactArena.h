// TcompactArena: blocks of one small size with no per-block header. Each page keeps one bit per
// block in a bit set, so a block costs its size and one bit; a block's page is found by address
// range. Allocation tries a hint (the block after the last one taken, which makes runs of
// allocations sequential) before it searches the bit set; release of a block of the current page
// is an address comparison, a shift (or a division) and a bit clear. An emptied page is kept as
// the one spare page instead of being given back at once. Four process-wide arenas of 8, 16, 24
// and 32 bytes serve the plain functions compactAllocate8 ... compactPreAllocate32.
//
// Every compact and variant arena enters one process-wide registry, through which all of them are
// reported on (TcompactArena::debug) and purged of their spare pages (TcompactArena::purge).
#pragma once

#include <foundation/container/TbitField.h>
#include <foundation/memory/TbaseArena.h>

#include <cstddef>
#include <cstdint>
#include <iosfwd>

/// An arena of blocks of one size, each tracked by one bit of its page.
class FOUNDATION_API TcompactArena : public TbaseArena {
public:
    /// A compact page: the common header, the block count, the hint, the data range, the search
    /// cursor, the bit set (owned; one bit per block, set while the block is in use) and the
    /// number of valid bits in the last, partly used word of the bit set.
    class FOUNDATION_API TcompactPage : public Tpage {
    public:
        TcompactPage(TcompactArena* arena, unsigned int size, unsigned int blockCount);
        ~TcompactPage();
        TcompactPage(const TcompactPage&) = delete;
        TcompactPage& operator=(const TcompactPage&) = delete;

        unsigned int blockCount() const { return fBlockCount; }
        unsigned int hint() const { return fHint; }
        char* dataStart() const { return fDataStart; }
        char* dataEnd() const { return fDataEnd; }
        const TbitFieldFixedN& bits() const { return *fBits; }
        /// Whether `p` lies in the page's blocks.
        bool contains(const void* p) const {
            auto* at = static_cast<const char*>(p);
            return at >= fDataStart && at < fDataEnd;
        }
        /// Takes a clear bit by the search order (the cursor word, the following full words, the
        /// partly used last word, then the full words before the cursor), sets it, counts it and
        /// returns its block index in `index`. False when every bit is set.
        bool allocateSearch(long* index);

    private:
        friend class TcompactArena;
        /// Clears every bit and puts the hint and the cursor at the start.
        void clear();
        /// Takes the page back from the head of the pages kept after reset, cleared.
        void revive() {
            reuse();
            clear();
        }

        unsigned int fBlockCount;
        unsigned int fHint = 0;
        char* fDataStart;
        char* fDataEnd;
        uint32_t* fCursor;
        TbitFieldFixedN* fBits;
        int8_t fRemainderBits;
    };

    /// An arena of `blockSize`-byte blocks (rounded up to a multiple of 8; 0 counts as 8) on pages
    /// of `pageBytes` bytes (header included; a page holds at least one block), from `allocator`,
    /// named `name` (not copied; arenas of one name pointer take back each other's blocks).
    TcompactArena(unsigned int blockSize, unsigned int pageBytes, Tallocator& allocator,
                  const char* name);
    /// Leaves the registry and gives every page (active, kept after reset, spare) back.
    ~TcompactArena();

    /// One block; null when no page can be had.
    void* allocate() { return allocate(fBlockSize); }
    /// One block; `size` matters only in purify mode, where it is the size of the heap block.
    void* allocate(unsigned int size) {
        if (!usePurify()) {
            TcompactPage* page = fCurrent;
            if (page && page->allocationCount() < page->fBlockCount)
                return takeAtHint(page);
        }
        return allocate(size, fBlocksPerPage);
    }
    void* allocateFast(unsigned int size) { return allocate(size); }
    /// One block; a new page, if one is needed, is made for `blocksPerPage` blocks.
    void* allocate(unsigned int size, unsigned int blocksPerPage);
    /// Releases a block. True when a compact arena of this arena's name pointer held it; an
    /// address that none holds, and that lies in no compact arena's pages at all, goes to the
    /// run-time heap (so that heap blocks, such as those of purify mode, can be released through
    /// the same call) and gives false. Null gives false.
    unsigned char deallocate(void* block) {
        if (!usePurify() && fCurrent && fCurrent->contains(block)) {
            release(fCurrent, block);
            if (fCurrent->allocationCount() == 0)
                savePage(fCurrent);
            return 1;
        }
        return deallocateSlow(block);
    }
    /// `count` consecutive blocks on a page of their own (each can later be released alone); null
    /// for a count of 0, in purify mode, or when no page can be had.
    void* preAllocate(unsigned int count);
    /// Moves the active pages to the pages kept for reuse; the spare page stays.
    void reset();

    unsigned int blockSize() const { return fBlockSize; }
    unsigned int numBlocksPerPage() const { return fBlocksPerPage; }
    /// Blocks per new page from now on; 0 counts as 1.
    void setNumBlocksPerPage(unsigned int count) { fBlocksPerPage = count ? count : 1; }
    /// log2 of the block size for a power of two, else 0.
    int shift() const { return fShift; }
    /// Whether `block` lies in any page of this arena (active, spare or kept after reset).
    bool holds(const void* block) const;
    TcompactPage* currentPage() const { return fCurrent; }
    TcompactPage* sparePage() const { return fSpare; }
    TcompactPage* firstPage() const { return static_cast<TcompactPage*>(TbaseArena::firstPage()); }

    /// Reports every registered compact and variant arena.
    static void debug(std::ostream& os);
    /// Gives the spare page of every registered compact and variant arena back.
    static void purge();
    /// Gives this arena's spare page back.
    void purgePage();

protected:
    /// Puts a page for `count` blocks at the head of the active list: the spare, a page kept
    /// after reset, or a new page; null when none can be had.
    TcompactPage* reusePage(long count);
    /// A new page of `dataBytes` data bytes for `blockCount` blocks, pushed at the active head.
    TcompactPage* allocateFixedPage(unsigned int dataBytes, unsigned int blockCount);
    /// A new page holding exactly `count` blocks.
    TcompactPage* allocateFixedPageForBlock(unsigned int count);
    /// Makes an empty page the spare, giving the previous spare back.
    void savePage(TcompactPage* page);
    /// Unlinks a page, releases its bit set and gives it back to the page source.
    void deletePage(TcompactPage* page);
    /// Removes a page from the active list; the current page moves to the active head.
    void unlinkPage(TcompactPage* page);

private:
    friend class TbaseArena;
    /// Takes a block by searching a page known to have a clear bit.
    void* take(TcompactPage* page);
    /// The block at the hint of `page` (which has a free block) when it is free, else the block
    /// the search from the hint finds.
    void* takeAtHint(TcompactPage* page) {
        unsigned int i = page->fHint;
        if (i < page->fBlockCount) {
            uint32_t* word = page->fBits->words() + (i >> 5);
            uint32_t mask = uint32_t{1} << (i & 31);
            if (!(*word & mask)) {
                *word |= mask;
                page->fHint = i + 1;
                page->incrementAllocationCount();
                char* block = page->fDataStart + size_t{fBlockSize} * i;
                FOUNDATION_ARENA_UNPOISON(block, fBlockSize);
                return block;
            }
        }
        return take(page);
    }
    /// Clears the bit of `block` on `page` (which contains it), when set.
    void release(TcompactPage* page, void* block) {
        uintptr_t offset = static_cast<uintptr_t>(static_cast<char*>(block) - page->fDataStart);
        unsigned int index =
            static_cast<unsigned int>(fShift ? offset >> fShift : offset / fBlockSize);
        page->fHint = index;
        uint32_t* word = page->fBits->words() + (index >> 5);
        uint32_t mask = uint32_t{1} << (index & 31);
        if (*word & mask) {
            *word &= ~mask;
            page->decrementAllocationCount();
            FOUNDATION_ARENA_POISON(page->fDataStart + size_t{fBlockSize} * index, fBlockSize);
        }
    }
    /// Release steps after the current page: the active list, then the other arenas of the
    /// same name, then the heap.
    unsigned char deallocateSlow(void* block);
    /// Release within this arena only: 1 when an active page held the block, 2 when it lies in
    /// a page of this arena that holds no blocks (spare or kept after reset), 0 otherwise.
    int releaseHere(void* block);

    unsigned int fBlocksPerPage;
    unsigned int fBlockSize;
    TcompactPage* fCurrent = nullptr;
    TcompactPage* fSpare = nullptr;
    int8_t fShift;
};

/// One block of the process-wide 8-, 16-, 24- or 32-byte compact arena.
FOUNDATION_API void* compactAllocate8();
FOUNDATION_API void* compactAllocate16();
FOUNDATION_API void* compactAllocate24();
FOUNDATION_API void* compactAllocate32();
/// Releases a block of the process-wide arena of that size; the arena's result.
FOUNDATION_API unsigned char compactDeallocate8(void* block);
FOUNDATION_API unsigned char compactDeallocate16(void* block);
FOUNDATION_API unsigned char compactDeallocate24(void* block);
FOUNDATION_API unsigned char compactDeallocate32(void* block);
/// `count` consecutive blocks of the process-wide arena of that size.
FOUNDATION_API void* compactPreAllocate8(unsigned int count);
FOUNDATION_API void* compactPreAllocate16(unsigned int count);
FOUNDATION_API void* compactPreAllocate24(unsigned int count);
FOUNDATION_API void* compactPreAllocate32(unsigned int count);

namespace foundation::detail {
/// The process-wide arena behind compactAllocate`size` (8, 16, 24 or 32), for tests and
/// benchmarks.
FOUNDATION_API TcompactArena& sharedCompactArena(unsigned int size);
/// Enters an arena in the registry, or removes it.
void registerArena(TbaseArena* arena, TbaseArena::TpageType type);
void unregisterArena(TbaseArena* arena);
/// The number of registered arenas and the i-th one.
FOUNDATION_API unsigned int registeredArenaCount();
FOUNDATION_API TbaseArena* registeredArena(unsigned int i);
/// Whether `arena` is a registered variant arena.
bool isRegisteredVariant(const void* arena);
} // namespace foundation::detail
