// Replaces the global operator new and delete with counting forwarders to malloc and free. The
// count is per thread, so that a background thread of the test framework cannot disturb it.
#include "tests/testing/allocationCounter.h"

#include <cstdlib>
#include <new>

namespace {
thread_local uint64_t theCount = 0;
thread_local uint64_t theBytes = 0;

void* counted(std::size_t size) {
    ++theCount;
    theBytes += size;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
} // namespace

namespace foundation::testing {
uint64_t allocationCount() noexcept {
    return theCount;
}
uint64_t allocatedBytes() noexcept {
    return theBytes;
}
} // namespace foundation::testing

void* operator new(std::size_t size) {
    return counted(size);
}
void* operator new[](std::size_t size) {
    return counted(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++theCount;
    theBytes += size;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    ++theCount;
    theBytes += size;
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
