#include <foundation/memory/TfixedArena.h>

#include <foundation/memory/TvariantArena.h>

#include <foundation/core/Treporter.h>

#include <climits>
#include <cstdio>
#include <new>
#include <ostream>

static_assert(sizeof(TfixedArena::TfixedPage) == TbaseArena::kFixedPageHeader,
              "the fixed page header size is the one used in page arithmetic");
static_assert(TfixedArena::kBlockHeader == 8, "a fixed block costs one 8-byte header");

TfixedArena::TfixedPage::TfixedPage(TfixedArena* arena, unsigned int size, unsigned int blockCount)
    : Tpage(arena, size), fBlockCount(blockCount), fNextUnissued(firstBlock()) {}

TfixedArena::TfixedArena(unsigned int blockSize, unsigned int blocksPerPage, Tallocator& allocator,
                         const char* name)
    : TheapArena(kFixed, allocator), fBlocksPerPage(blocksPerPage ? blocksPerPage : 1),
      // A free block holds the free-list link, so no block is smaller than a pointer. Sizes so
      // large that the block and its header pass the 32-bit limit are held at the largest that
      // does not; no page for them can be requested, so such an arena gives null.
      fBlockSize(blockSize == 0                            ? 8
                 : blockSize > UINT_MAX - 7 - kBlockHeader ? UINT_MAX - 7 - kBlockHeader
                                                           : (blockSize + 7) & ~7u) {
    setName(name);
    // Blocks of 16 bytes or more hold the released mark beside the free-list link.
    fMarksReleased = fBlockSize >= 2 * sizeof(void*);
}

TfixedArena::~TfixedArena() {
    destroyPages(kFixedPageHeader);
}

void* TfixedArena::allocate(unsigned int size, unsigned int blocksPerPage) {
    if (usePurify())
        return allocatePurified(size);
    if (void* block = carve())
        return block;
    uint64_t count = blocksPerPage ? blocksPerPage : 1;
    uint64_t dataSize = align8(kFixedPageHeader + uint64_t{stride()} * count) - kFixedPageHeader;
    // A page may hold more blocks than asked for when rounding leaves room for one more.
    if (!obtainPage(dataSize, static_cast<unsigned int>(dataSize / stride())))
        return nullptr;
    return carve();
}

long TfixedArena::preAllocate(unsigned int count) {
    if (usePurify() || count == 0)
        return 0;
    return obtainPage(uint64_t{stride()} * count, count) ? 0 : -1;
}

bool TfixedArena::obtainPage(uint64_t dataSize, unsigned int count) {
    if (Tpage* page = freePages()) {
        // A page kept after reset keeps its own size and block count; its blocks are poisoned.
        static_cast<TfixedPage*>(page)->reuse();
        auto* fixed = static_cast<TfixedPage*>(page);
        fixed->fNextUnissued = fixed->firstBlock();
        fCarvePage = fixed;
        return true;
    }
    uint64_t request = align8(dataSize + kFixedPageHeader);
    if (request > UINT_MAX)
        return false;
    void* memory = allocatePage(static_cast<unsigned int>(request));
    if (!memory)
        return false;
    auto* page = new (memory) TfixedPage(this, static_cast<unsigned int>(dataSize), count);
    FOUNDATION_ARENA_POISON(page->firstBlock(), dataSize);
    fCarvePage = page;
    return true;
}

// Defined beside the fixed release so that the compiler can inline that into it.
void TheapArena::deallocateOutOfLine(void* block) {
    if (!block)
        return;
    if (usePurify()) {
        // A variant arena counts the bytes of its purified blocks; the release finds out
        // whether the block's arena is one.
        TvariantArena::releasePurified(static_cast<Tpurified*>(block) - 1);
        return;
    }
    Tpage* page = getHeader(block)->fPage;
    if (!page || !page->arena())
        return;
    // No other kind of page carries a Theader.
    if (page->isFixed())
        static_cast<TfixedArena*>(page->arena())->release(block);
    else if (page->isVariant())
        static_cast<TvariantArena*>(page->arena())
            ->release(TvariantArena::getVariant(getHeader(block)));
}

void TheapArena::reportBadRelease(const char* arenaKind, const void* block) {
    char message[128];
    std::snprintf(message, sizeof message, "block %p released twice or not in use", block);
    TassertAlert::display(arenaKind[0] == 'f' ? "TfixedArena" : "TvariantArena", message, __FILE__,
                          __LINE__, nullptr);
}

void TheapArena::releaseSuspect(Tpage* page, Theader* header) {
    for (const Theader* free = fFreeBlocks; free;
         free = *reinterpret_cast<Theader* const*>(free + 1)) {
        if (free == header) {
            // Entering it on the free list again would hand the block out twice; the arena
            // stays sound by ignoring the release.
            reportBadRelease("fixed", header + 1);
            return;
        }
    }
    pushFree(page, header);
}

void TfixedArena::release(void* block) {
    Tfixed* header = static_cast<Tfixed*>(block) - 1;
    if (mayBeReleased(&header->fHeader)) {
        releaseSuspect(header->fHeader.fPage, &header->fHeader);
        return;
    }
    pushFree(header->fHeader.fPage, &header->fHeader);
    // Header included, so that releasing the block again is caught as well.
    FOUNDATION_ARENA_POISON(header, stride());
}

void TfixedArena::debug(std::ostream& os) const {
    os << "Fixed Arena:\t" << (name() ? name() : "") << '\n';
    os << "Block size: " << fBlockSize << "(inner), " << stride() << "(outer)" << '\n';
    os << "Allocated memory: " << allocatedPageMemory() << '\n';
    for (const Tpage* page = firstPage(); page; page = page->next())
        os << "Fixed page: " << page->size() << " bytes, " << page->allocationCount()
           << " objects allocated, " << static_cast<const TfixedPage*>(page)->blockCount()
           << " blocks" << '\n';
}
