#include <foundation/memory/TstackArena.h>

#include <climits>
#include <new>

static_assert(sizeof(TstackArena::TstackPage) == TbaseArena::kStackPageHeader,
              "the stack page header size is the one used in page arithmetic");

TstackArena::TstackArena(unsigned int pageSize, Tallocator& allocator)
    : TbaseArena(kStack, allocator), fPageSize(pageSize) {}

TstackArena::TstackArena(unsigned int objectSize, unsigned int objectsPerPage,
                         Tallocator& allocator)
    : TbaseArena(kStack, allocator) {
    // A product past the 32-bit limit is held at the largest page size; such pages cannot be
    // requested, and blocks then get pages of their own size.
    uint64_t pageSize = align8(objectSize) * objectsPerPage;
    fPageSize = pageSize > UINT_MAX ? UINT_MAX : static_cast<unsigned int>(pageSize);
}

TstackArena::~TstackArena() {
    destroyPages(kStackPageHeader);
}

void* TstackArena::allocateSlow(unsigned int size, unsigned int pageSize) {
    if (usePurify())
        return allocatePurified(size);
    uint64_t bytes = align8(size);
    auto* page = static_cast<TstackPage*>(firstPage());
    if (!page || page->fUsed + bytes > page->size()) {
        // The smallest kept page that holds the block: a large block finds the large page it
        // had in the last frame, and small ones do not use it up first.
        Tpage* best = nullptr;
        Tpage* beforeBest = nullptr;
        for (Tpage *kept = freePages(), *before = nullptr; kept; before = kept, kept = kept->next())
            if (kept->size() >= bytes && (!best || kept->size() < best->size())) {
                best = kept;
                beforeBest = before;
            }
        if (best) {
            // To the head of the kept list, which is where reuse takes its page from.
            Tpage* kept = best;
            if (beforeBest) {
                beforeBest->setNext(kept->next());
                kept->setNext(freePages());
                setFreePages(kept);
            }
            static_cast<TstackPage*>(kept)->reuse();
            page = static_cast<TstackPage*>(kept);
            page->fUsed = 0;
        } else {
            uint64_t dataSize = align8(pageSize ? pageSize : fPageSize);
            if (dataSize == 0 || dataSize < bytes)
                dataSize = bytes;
            // Requests that cannot be expressed in 32 bits are refused, never wrapped.
            if (dataSize + kStackPageHeader > UINT_MAX)
                return nullptr;
            void* memory = allocatePage(static_cast<unsigned int>(dataSize + kStackPageHeader));
            if (!memory)
                return nullptr;
            page = new (memory) TstackPage(this, static_cast<unsigned int>(dataSize));
            FOUNDATION_ARENA_POISON(reinterpret_cast<char*>(page) + kStackPageHeader, dataSize);
        }
    }
    char* block = reinterpret_cast<char*>(page) + kStackPageHeader + page->fUsed;
    page->fUsed += static_cast<unsigned int>(bytes);
    page->incrementAllocationCount();
    FOUNDATION_ARENA_UNPOISON(block, bytes);
    return block;
}
