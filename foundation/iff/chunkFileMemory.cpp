// Blocks of the chunk-file library's callers that can be released one by one or all together: each
// block carries a 16-byte header that links it into a doubly linked list, so that freeing one is
// constant time and the header keeps the caller's bytes aligned for any type malloc serves.
#include <foundation/iff/chunkFile.h>

#include <cstdlib>
#include <cstring>

namespace {

struct BlockHeader {
    BlockHeader* fNext;
    BlockHeader* fPrev;
};
static_assert(sizeof(BlockHeader) <= 16, "the list header is 16 bytes");
constexpr size_t kHeader = 16;

BlockHeader* headerOf(void* block) {
    return reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(block) - kHeader);
}

void* allocate(size_t n, void** list, bool zero) {
    if (n == 0)
        return nullptr;
    if (n > SIZE_MAX - kHeader) {
        ckerrno = 33;
        return nullptr;
    }
    void* raw = zero ? std::calloc(1, n + kHeader) : std::malloc(n + kHeader);
    if (!raw) {
        ckerrno = 33;
        return nullptr;
    }
    auto* header = static_cast<BlockHeader*>(raw);
    header->fPrev = nullptr;
    header->fNext = nullptr;
    if (list) {
        header->fNext = static_cast<BlockHeader*>(*list);
        if (header->fNext)
            header->fNext->fPrev = header;
        *list = header;
    }
    return static_cast<unsigned char*>(raw) + kHeader;
}

} // namespace

void* CKmalloc(size_t n, void** list) {
    return allocate(n, list, false);
}

void* CKcalloc(size_t n, void** list) {
    return allocate(n, list, true);
}

void CKfree(void* block, void** list) {
    if (!block)
        return;
    BlockHeader* header = headerOf(block);
    if (list) {
        if (header->fPrev)
            header->fPrev->fNext = header->fNext;
        else if (*list == header)
            *list = header->fNext;
        if (header->fNext)
            header->fNext->fPrev = header->fPrev;
    }
    std::free(header);
}

void CKfreelist(void** list) {
    if (!list)
        return;
    for (auto* header = static_cast<BlockHeader*>(*list); header;) {
        BlockHeader* next = header->fNext;
        std::free(header);
        header = next;
    }
    *list = nullptr;
}
