// The page source interface of the arenas, and the library's tracked allocator. An arena asks its
// page source for large pages and carves its blocks out of them; the source only ever sees whole
// pages, labelled with the arena's name so that memory can be accounted per arena. The tracked
// allocator serves small requests from the C heap and large ones from zero-filled memory
// mappings, records every block in a registry (address -> size, label), keeps an estimate of the
// machine's free memory, and answers exhaustion with a memory report and TmemoryException.
#pragma once

#include <foundation/core/api.h>

#include <cstddef>
#include <cstdint>
#include <iosfwd>

class TstringArray;
namespace foundation::detail {
struct TmallocAllocatorAccess;
}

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

/// A record of the block registry, and the handle that marks where a block came from. As a
/// record: the registered size (rounded up to 16 for blocks from mapped memory), the block's
/// address, its label (not owned, may be null), its mapping handle (null for C heap blocks), and
/// the size the caller asked for. As a handle only its identity matters.
struct Tmmap {
    size_t fSize;
    void* fAddress;
    const char* fLabel;
    Tmmap* fMapping;
    size_t fRequested;
};

/// The library's page source and block allocator. All state is process-wide; the instance
/// `sMallocAllocator` only carries the Tallocator interface. The allocator opens itself at its
/// first use: it reads the setting "QUON_USE_MALLOC" (when defined, every call goes straight to
/// the C heap with no registry and no checks, for the life of the process) and measures the free
/// memory.
class FOUNDATION_API TmallocAllocator : public Tallocator {
public:
    /// The label of page requests that carry no name.
    static constexpr const char kDefaultLabel[] = "Render Arena";
    /// The statistics line under which blocks allocated with a null label are counted.
    static constexpr const char kUnlabelled[] = "(unlabelled)";
    /// Requests of this many bytes or more come from mapped memory, smaller ones from the heap.
    static constexpr size_t kLargeBlockBytes = 31744;
    /// Memory kept back: a large request that would leave less than this free is refused.
    static constexpr long kLowMemoryThreshold = 10485760;
    /// How long a free-memory measurement is trusted, in seconds.
    static constexpr long kFreeMemoryLifetime = 5;

    /// alloc(size, name), labelled "Render Arena" when `name` is null.
    void* allocate(unsigned int size, const char* name) override;
    /// mmapFree(block); the size is not needed.
    void free(void* block, unsigned int size) override;

    /// A block of `size` bytes labelled `name` (not copied); null for a size of 0. Blocks of
    /// kLargeBlockBytes or more are zero-filled and registered with their size rounded up to a
    /// multiple of 16. A large request that the free-memory estimate or the system refuses runs
    /// the out-of-memory handler: a report on the error stream and TmemoryException, or, when
    /// the setting "QUON_NO_MEMORY_EXCEPTION" is defined, a null result. A refusal of the C heap
    /// throws TmemoryException without a report.
    static void* alloc(size_t size, const char* name);
    /// mmapRealloc(block, size, name).
    void* realloc(void* block, size_t size, const char* name);

    /// Closes and deletes the disk file behind a disk-backed mapping, when there is one.
    static void purge();

    /// Measures the free memory again when forced or when the last measurement is 5 seconds old
    /// or more, and returns the estimate: free physical memory + free swap - 10485760, never
    /// below 0 when measured.
    static long setFreeMemory(unsigned char force);
    /// The current estimate, in bytes (lowered by each large allocation, raised by each release).
    static long freeMemory();
    /// Refreshes the estimate (unless recent) and answers whether `n` bytes are below it.
    static bool checkFreeMemory(long n);
    /// Adds `delta` to the estimate and returns the new value.
    static long adjustFreeMemory(long delta);
    /// Total swap + total physical memory, measured when the allocator opened.
    static long totalMemory();

    /// The rounding unit of large requests (16) and its mask (15).
    static unsigned int pageSize();
    static unsigned int mask();
    /// `n` rounded up to a multiple of pageSize(); SIZE_MAX when that does not fit.
    static size_t pageAlign(size_t n);
    /// Whether every call goes straight to the C heap.
    static bool useMalloc();
    /// The handle of blocks from mapped memory; null in malloc mode.
    static Tmmap* mapZeroedMemory();
    /// The handle of a disk-backed mapping; null unless one was made.
    static Tmmap* mapDiskFile();

    /// Writes the memory report: page faults and peak resident size when they changed since the
    /// last report, the estimated peak, the peak of mapped memory (then reset to the current
    /// figure), and the lines of getStatistics, between lines of '='. Then gives freed heap
    /// memory back to the system.
    void printStatistics(std::ostream& os);
    /// Appends the memory use of the process ("Current") and, for each label in the registry,
    /// the bytes registered under it, one line each; blocks with a null label are counted under
    /// kUnlabelled, so the lines add up to every registered byte.
    static void getStatistics(TstringArray& lines);
    /// printStatistics(os); the label is not used.
    void printFootPrint(std::ostream& os, const char* label);

private:
    friend struct foundation::detail::TmallocAllocatorAccess;
    // Opens the allocator (run once, at the first use): reads the malloc switch, measures the
    // memory, and returns the handle of mapped blocks (null in malloc mode).
    static Tmmap* open(const char* label);
};

/// The single instance, the default page source of the library's arenas.
FOUNDATION_API extern TmallocAllocator sMallocAllocator;
