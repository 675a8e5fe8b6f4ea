/*
 * Each entry point turns its byte count into whole pages through roundToPages before reaching the
 * kernel. A count of 0, or one too large to round, becomes length 0: mapping and remapping then
 * answer null, and unmapping does nothing.
 */
#include "foundation/platform/virtualMemory.h"

#include <sys/mman.h>
#include <unistd.h>

namespace foundation::platform {

size_t pageSize() noexcept {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

namespace {
size_t roundToPages(size_t bytes) noexcept {
    size_t page = pageSize();
    // Refuses counts whose rounding up would wrap past the largest size_t.
    if (bytes > ~size_t{0} - (page - 1))
        return 0;
    // The mask assumes a power-of-two page: with 4096-byte pages, 5000 becomes 8192.
    return (bytes + page - 1) & ~(page - 1);
}
} // namespace

void* mapZeroed(size_t bytes) noexcept {
    size_t length = roundToPages(bytes);
    if (length == 0)
        return nullptr;
    void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void* remap(void* block, size_t oldBytes, size_t newBytes, bool mayMove) noexcept {
    size_t oldLength = roundToPages(oldBytes);
    size_t newLength = roundToPages(newBytes);
    if (oldLength == 0 || newLength == 0)
        return nullptr;
    // Both sizes fill the same pages (5000 and 8000 bytes both take 8192), so the kernel is not
    // asked.
    if (oldLength == newLength)
        return block;
    void* moved = mremap(block, oldLength, newLength, mayMove ? MREMAP_MAYMOVE : 0);
    return moved == MAP_FAILED ? nullptr : moved;
}

void unmap(void* block, size_t bytes) noexcept {
    size_t length = roundToPages(bytes);
    if (block && length)
        munmap(block, length);
}

} // namespace foundation::platform
