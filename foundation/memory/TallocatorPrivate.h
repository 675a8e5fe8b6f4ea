// Internals of the tracked allocator that tests reach: the registry's records and counters, and
// a way to open the allocator afresh so that its switches are read again.
#pragma once

#include <foundation/memory/Tallocator.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace foundation::detail {

struct TmallocAllocatorAccess {
    /// Opens the allocator when it has not been opened yet.
    static void ensureOpen();

    /// Makes the next use open the allocator again: the malloc switch is read and the memory
    /// measured anew, and the next report shows page faults and peak resident size as if none
    /// had been reported, with the peaks starting from the blocks now live. Blocks registered stay registered. For tests, and only while no block
    /// of the other mode is live.
    static void reopen();

    /// The registry's record of `block`, if it has one.
    static std::optional<Tmmap> registered(const void* block);
    /// Number of registered blocks.
    static size_t registeredCount();
    /// Bytes of live blocks from mapped memory, and their peak since the last report.
    static uint64_t largeBlockBytes();
    static uint64_t peakLargeBlockBytes();

    /// Makes `file` (open, owned from now on) and the file named `path` the disk-backed mapping
    /// that purge closes and deletes; the library itself makes none.
    static void adoptDiskFile(std::FILE* file, const char* path);
};

} // namespace foundation::detail
