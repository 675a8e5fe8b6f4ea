#include <foundation/memory/Tallocator.h>

#include <foundation/core/Texception.h>

#include <cstdlib>

// For now every page comes straight from the run-time heap, which is how the allocator behaves
// before its block registry and free-memory estimate are switched on; labels are accepted so that
// callers already pass them where the registry will record them.

Tallocator::~Tallocator() = default;

TmallocAllocator sMallocAllocator;

void* TmallocAllocator::allocate(unsigned int size, const char* name) {
    return alloc(size, name ? name : kDefaultLabel);
}

void TmallocAllocator::free(void* block, unsigned int) {
    std::free(block);
}

void* TmallocAllocator::alloc(unsigned int size, const char*) {
    if (size == 0)
        return nullptr;
    void* block = std::malloc(size);
    if (!block)
        throw TmemoryException();
    return block;
}
