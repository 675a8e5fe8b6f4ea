#include <foundation/memory/mmap.h>

#include "foundation/platform/virtualMemory.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

struct MappedBlock {
    size_t size;
    const char* label;
};

// Arrays may be freed by static destructors after any registry object of ours would have been
// destroyed, so the registry is made on first use and deliberately never destroyed. The lock is
// cheap beside the system call that every registry change accompanies, and it keeps two threads
// that each own their own arrays from corrupting the shared table.
struct Registry {
    std::mutex lock;
    std::unordered_map<const void*, MappedBlock> blocks;
};

Registry& registry() {
    static Registry* instance = new Registry;
    return *instance;
}

// A shrunk block keeps the stale bytes past its new end within its last page; clear them so that
// growing the block again shows zero bytes, as a fresh mapping would.
void clearTail(void* block, size_t oldSize, size_t newSize) {
    if (newSize >= oldSize)
        return;
    size_t page = foundation::platform::pageSize();
    size_t pageEnd = (newSize + page - 1) & ~(page - 1);
    size_t end = pageEnd < oldSize ? pageEnd : oldSize;
    if (end > newSize)
        std::memset(static_cast<char*>(block) + newSize, 0, end - newSize);
}

} // namespace

void* mmapAlloc(size_t size, const char* label) {
    if (size == 0)
        return nullptr;
    void* block = foundation::platform::mapZeroed(size);
    if (!block)
        return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.blocks[block] = MappedBlock{size, label};
    return block;
}

void* mmapRealloc(void* block, size_t size, const char* label) {
    if (!block)
        return mmapAlloc(size, label);
    // A mapping cannot be empty; a block resized to nothing keeps its first page.
    size_t newSize = size ? size : 1;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto entry = r.blocks.find(block);
    if (entry == r.blocks.end())
        return nullptr;
    void* moved = foundation::platform::remap(block, entry->second.size, newSize, true);
    if (!moved)
        return nullptr;
    clearTail(moved, entry->second.size, newSize);
    if (moved != block) {
        r.blocks.erase(entry);
        r.blocks[moved] = MappedBlock{newSize, label};
    } else {
        entry->second = MappedBlock{newSize, label};
    }
    return moved;
}

size_t mmapFree(void* block) {
    if (!block)
        return 0;
    Registry& r = registry();
    size_t size;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        auto entry = r.blocks.find(block);
        if (entry == r.blocks.end())
            return 0;
        size = entry->second.size;
        r.blocks.erase(entry);
    }
    foundation::platform::unmap(block, size);
    return size;
}

bool mmapGrow(void* block, size_t size) {
    if (!block || size == 0)
        return false;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto entry = r.blocks.find(block);
    if (entry == r.blocks.end())
        return false;
    if (!foundation::platform::remap(block, entry->second.size, size, false))
        return false;
    clearTail(block, entry->second.size, size);
    entry->second.size = size;
    return true;
}

size_t mmapSize(const void* block) {
    if (!block)
        return 0;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto entry = r.blocks.find(block);
    return entry == r.blocks.end() ? 0 : entry->second.size;
}
