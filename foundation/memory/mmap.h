// The block allocator behind array storage and pixel maps: the exported face of the tracked
// allocator (TmallocAllocator). Blocks below 31744 bytes come from the C heap; larger ones are
// memory mappings, zero-filled when made and resized by the kernel without copying. Every block
// is registered with its size and label, so a block is released and resized by its address alone.
// With the setting "QUON_USE_MALLOC" defined, all of this is plain C heap calls.
#pragma once

#include <foundation/core/api.h>

#include <cstddef>

/// Allocates a block of `size` bytes tagged with `label` (a literal, not copied): from the C heap
/// below 31744 bytes, otherwise zero-filled mapped memory registered with its size rounded up to
/// a multiple of 16. Null for a size of 0. Exhaustion of a large request writes a memory report
/// and throws TmemoryException (null instead when "QUON_NO_MEMORY_EXCEPTION" is defined); a
/// refusal of the C heap throws TmemoryException.
FOUNDATION_API void* mmapAlloc(size_t size, const char* label);

/// Resizes `block` to `size` bytes, possibly moving it (and between the C heap and mapped memory
/// when it crosses 31744 bytes); the bytes kept survive, and bytes gained in mapped memory read
/// as zero. A null block is allocated as mmapAlloc does; a size of 0 keeps one byte. Returns the
/// block's address, or null when `block` was not made here or the memory cannot be had, in
/// which case the old block stays valid.
FOUNDATION_API void* mmapRealloc(void* block, size_t size, const char* label);

/// Releases `block` and returns its registered size; an address that was not made here (null
/// included) is left alone and gives 0. In malloc mode the block goes to free() and 0 is returned.
FOUNDATION_API size_t mmapFree(void* block);

/// Resizes a block of mapped memory to `size` bytes (at least 31744) without moving it. True on
/// success; false for C heap blocks, blocks not made here, when the address space after the
/// block is taken or the free-memory estimate is too small (the caller then uses mmapRealloc).
FOUNDATION_API bool mmapGrow(void* block, size_t size);

/// The size `block` was last asked for (mmapFree answers the registered size, which is rounded
/// up to 16 for mapped blocks), or 0 when it was not made here (always 0 in malloc mode).
FOUNDATION_API size_t mmapSize(const void* block);
