// TstackArena: blocks of any size carved in order from pages and released only all together, by
// reset or destruction. A block costs nothing beyond its size rounded up to a multiple of 8;
// carving from the head page is inline.
#pragma once

#include <foundation/memory/TbaseArena.h>

/// An arena of blocks of any size, released all together.
class FOUNDATION_API TstackArena : public TbaseArena {
public:
    /// A stack page: the common header and the bytes carved so far.
    class FOUNDATION_API TstackPage : public Tpage {
    public:
        TstackPage(TstackArena* arena, unsigned int size) : Tpage(arena, size) {}
        unsigned int used() const { return fUsed; }

    private:
        friend class TstackArena;
        unsigned int fUsed = 0;
    };

    /// An arena whose new pages have `pageSize` data bytes (stored as given).
    TstackArena(unsigned int pageSize, Tallocator& allocator);
    /// An arena whose pages hold `objectsPerPage` objects of `objectSize` bytes each (rounded up
    /// to a multiple of 8).
    TstackArena(unsigned int objectSize, unsigned int objectsPerPage, Tallocator& allocator);
    /// Gives every page back to the page source.
    ~TstackArena();

    /// A block of `size` bytes (rounded up to a multiple of 8); null when the page source
    /// delivers no page or the size cannot be served.
    void* allocate(unsigned int size) { return allocate(size, 0); }
    /// A block of `size` bytes; a new page, if one is needed, has `pageSize` data bytes (0: the
    /// arena's page size), or more when the block needs more.
    void* allocate(unsigned int size, unsigned int pageSize) {
        if (!usePurify()) {
            auto* page = static_cast<TstackPage*>(firstPage());
            uint64_t bytes = align8(size);
            if (page && page->fUsed + bytes <= page->size()) {
                char* block = reinterpret_cast<char*>(page) + kStackPageHeader + page->fUsed;
                page->fUsed += static_cast<unsigned int>(bytes);
                page->incrementAllocationCount();
                FOUNDATION_ARENA_UNPOISON(block, bytes);
                return block;
            }
        }
        return allocateSlow(size, pageSize);
    }
    /// Does nothing: stack blocks are released all together.
    static void deallocate(void*) {}

    unsigned int pageSize() const { return fPageSize; }
    void setPageSize(unsigned int pageSize) { fPageSize = pageSize; }

private:
    void* allocateSlow(unsigned int size, unsigned int pageSize);

    unsigned int fPageSize;
};
