// Anonymous memory mappings: zero-filled pages straight from the kernel, which can be resized
// without copying because the kernel moves page-table entries rather than bytes.
#pragma once

#include <cstddef>

namespace foundation::platform {

/// The size of a page of virtual memory.
size_t pageSize() noexcept;

/// Maps `bytes` (rounded up to whole pages) of zero-filled, readable and writable memory; null
/// when the kernel refuses.
void* mapZeroed(size_t bytes) noexcept;

/// Resizes a mapping made by mapZeroed from `oldBytes` to `newBytes`. With `mayMove` false the
/// mapping keeps its address or the call fails; with it true the kernel may move it. Pages gained
/// read as zero. Returns the (possibly new) address, or null with the old mapping untouched.
void* remap(void* block, size_t oldBytes, size_t newBytes, bool mayMove) noexcept;

/// Unmaps a mapping made by mapZeroed of `bytes` bytes.
void unmap(void* block, size_t bytes) noexcept;

} // namespace foundation::platform
