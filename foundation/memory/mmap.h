// The mapped-memory block allocator behind large array storage: blocks are anonymous memory
// mappings, zero-filled when made and resized by the kernel without copying. Every block is
// registered with its size and label, so a block is released and resized by its address alone.
#pragma once

#include <foundation/core/api.h>

#include <cstddef>

/// Allocates a zero-filled block of `size` bytes tagged with `label` (a literal, not copied).
/// Returns null for a size of 0 or when the system refuses the memory.
FOUNDATION_API void* mmapAlloc(size_t size, const char* label);

/// Resizes `block` to `size` bytes, possibly moving it; bytes gained read as zero. A null block
/// is allocated as mmapAlloc does. Returns the block's address, or null when `block` was not
/// made here or the memory cannot be had, in which case the old block stays valid.
FOUNDATION_API void* mmapRealloc(void* block, size_t size, const char* label);

/// Releases `block` and returns its registered size; an address that was not made here (null
/// included) is left alone and gives 0.
FOUNDATION_API size_t mmapFree(void* block);

/// Resizes `block` to `size` bytes without moving it. True on success; false when the block was
/// not made here or the address space after it is taken (the caller then uses mmapRealloc).
FOUNDATION_API bool mmapGrow(void* block, size_t size);

/// The registered size of `block`, or 0 when it was not made here.
FOUNDATION_API size_t mmapSize(const void* block);
