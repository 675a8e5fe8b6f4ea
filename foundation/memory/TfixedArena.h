// TfixedArena: blocks of one size carved in order from pages and released one by one onto a free
// list for reuse. A block costs its size plus one 8-byte header naming its page; carving from the
// head page and popping the free list are inline, with no search.
#pragma once

#include <foundation/memory/TbaseArena.h>

/// An arena of blocks of one size. Blocks are released with TheapArena::deallocate.
class FOUNDATION_API TfixedArena : public TheapArena {
public:
    /// The header before every fixed block: the Theader naming its page. While a block is on the
    /// free list, its first word holds the next free block.
    struct Tfixed {
        Theader fHeader;
    };
    /// A fixed page: the common header, the number of blocks it was carved for and the first
    /// block never handed out (null once the page is used up).
    class FOUNDATION_API TfixedPage : public Tpage {
    public:
        TfixedPage(TfixedArena* arena, unsigned int size, unsigned int blockCount);
        unsigned int blockCount() const { return fBlockCount; }
        Tfixed* firstBlock() {
            return reinterpret_cast<Tfixed*>(reinterpret_cast<char*>(this) + kFixedPageHeader);
        }

    private:
        friend class TfixedArena;
        unsigned int fBlockCount;
        Tfixed* fNextUnissued;
    };

    /// Bytes a block header adds to every block.
    static constexpr unsigned int kBlockHeader = sizeof(Tfixed);

    /// An arena of blocks of `blockSize` bytes (rounded up to a multiple of 8; 0 counts as 8),
    /// `blocksPerPage` to a page (0 counts as 1), from `allocator`, named `name` (not copied).
    TfixedArena(unsigned int blockSize, unsigned int blocksPerPage, Tallocator& allocator,
                const char* name);
    /// Gives every page back to the page source.
    ~TfixedArena();

    /// One block; null when the page source delivers no page.
    void* allocate() { return allocate(fBlockSize); }
    /// One block; `size` matters only in purify mode, where it is the size of the heap block.
    void* allocate(unsigned int size) {
        if (!usePurify()) {
            if (void* block = carve())
                return block;
        }
        return allocate(size, fBlocksPerPage);
    }
    /// One block; a new page, if one is needed, is carved for `blocksPerPage` blocks.
    void* allocate(unsigned int size, unsigned int blocksPerPage);
    /// Makes a page for exactly `count` blocks the head page, so that the next `count`
    /// allocations are carved from it. 0 on success (and for a count of 0, or in purify mode), -1
    /// when the page source delivers no page.
    long preAllocate(unsigned int count);
    /// The base reset, which for a fixed arena also empties the free list (even when called
    /// through the base).
    using TbaseArena::reset;

    unsigned int blockSize() const { return fBlockSize; }
    unsigned int numBlocksPerPage() const { return fBlocksPerPage; }
    /// Blocks per new page from now on; 0 counts as 1.
    void setNumBlocksPerPage(unsigned int count) { fBlocksPerPage = count ? count : 1; }
    /// Writes the fixed report: name, block sizes, allocated memory, one line per active page.
    void debug(std::ostream& os) const;

private:
    friend class TheapArena;
    friend class TbaseArena;

    /// Bytes a block occupies with its header.
    unsigned int stride() const { return fBlockSize + kBlockHeader; }
    /// A block from the head page's unissued blocks or from the free list, or null.
    void* carve() {
        if (TfixedPage* page = fCarvePage) {
            Tfixed* block = page->fNextUnissued;
            char* next = reinterpret_cast<char*>(block) + stride();
            char* end = reinterpret_cast<char*>(page) + kFixedPageHeader + page->size();
            Tfixed* following = next + stride() <= end ? reinterpret_cast<Tfixed*>(next) : nullptr;
            page->fNextUnissued = following;
            if (!following)
                fCarvePage = nullptr;
            FOUNDATION_ARENA_UNPOISON(block, stride());
            block->fHeader.fPage = page;
            page->incrementAllocationCount();
            return block + 1;
        }
        if (Theader* header = fFreeBlocks) {
            auto* block = reinterpret_cast<Tfixed*>(header);
            FOUNDATION_ARENA_UNPOISON(block, stride());
            fFreeBlocks = *reinterpret_cast<Theader**>(block + 1);
            if (fMarksReleased) // a block in use must not carry the released mark
                std::memset(reinterpret_cast<char*>(block + 1) + sizeof(void*), 0,
                            sizeof kReleasedMark);
            header->fPage->incrementAllocationCount();
            return block + 1;
        }
        return nullptr;
    }
    /// Puts a page for `count` blocks of `dataSize` bytes at the head of the active list: a page
    /// kept after reset when there is one, else a new page. False when no page can be had.
    bool obtainPage(uint64_t dataSize, unsigned int count);
    /// Puts `block` (a block of this arena in use) on the free list, as TheapArena::deallocate
    /// does in line, and poisons it under AddressSanitizer.
    void release(void* block);

    unsigned int fBlocksPerPage;
    unsigned int fBlockSize;
    /// The head page while it has unissued blocks, else null: the first test of every allocation
    /// reads this one word instead of the head page's.
    TfixedPage* fCarvePage = nullptr;
};
