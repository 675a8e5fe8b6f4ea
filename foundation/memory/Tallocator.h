// The page source interface of the arenas, and the library's heap page source. An arena asks its
// page source for large pages and carves its blocks out of them; the source only ever sees whole
// pages, labelled with the arena's name so that memory can be accounted per arena.
#pragma once

#include <foundation/core/api.h>

/// A source of pages for arenas. Stateless; copying copies nothing.
class FOUNDATION_API Tallocator {
public:
    Tallocator() = default;
    Tallocator(const Tallocator&) {}
    Tallocator& operator=(const Tallocator&) { return *this; }
    virtual ~Tallocator();

    /// A block of at least `size` bytes, 8-aligned, labelled `name` (not copied, may be null) for
    /// statistics; null when none can be had.
    virtual void* allocate(unsigned int size, const char* name) = 0;
    /// Gives back a block obtained from allocate; `size` is the size the caller asked for.
    virtual void free(void* block, unsigned int size) = 0;
};

/// The library's page source: blocks from the run-time heap. Running out of memory is not
/// answered with null but with TmemoryException, so arenas built on it never see a null page.
class FOUNDATION_API TmallocAllocator : public Tallocator {
public:
    /// The label of page requests that carry no name.
    static constexpr const char kDefaultLabel[] = "Render Arena";

    /// alloc(size, name), labelled "Render Arena" when `name` is null.
    void* allocate(unsigned int size, const char* name) override;
    /// Releases a block of allocate or alloc; the size is not needed.
    void free(void* block, unsigned int size) override;

    /// A heap block of `size` bytes labelled `name`; null for a size of 0. Throws
    /// TmemoryException when the heap refuses.
    static void* alloc(unsigned int size, const char* name);
};

/// The single instance, the default page source of the library's arenas.
FOUNDATION_API extern TmallocAllocator sMallocAllocator;
