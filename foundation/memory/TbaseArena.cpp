#include <foundation/memory/TbaseArena.h>

#include <foundation/core/Texception.h>
#include <foundation/memory/TcompactArena.h> // a reset forgets a compact arena's current page
#include <foundation/memory/TfixedArena.h>   // and a fixed arena's free list and carving page
#include <foundation/memory/TvariantArena.h> // and a variant arena resets its own way

#include "foundation/environment/TQuonRegNTPrivate.h"

#include <atomic>
#include <cstdlib>
#include <ostream>
#include <string>

unsigned char TpureArena::sPurifyInUse = TpureArena::kPurifyUnread;

unsigned char TpureArena::readPurifySetting() {
    const unsigned char mode = foundation::detail::peekSetting("PURIFY") ? 1 : 0;
    unsigned char expected = kPurifyUnread;
    std::atomic_ref<unsigned char>(sPurifyInUse)
        .compare_exchange_strong(expected, mode, std::memory_order_relaxed);
    return expected == kPurifyUnread ? mode : expected;
}

TpureArena::~TpureArena() {
    freePurified();
}

void* TpureArena::allocatePurified(unsigned int size) {
    auto* header = static_cast<Tpurified*>(std::malloc(sizeof(Tpurified) + size_t{size}));
    if (!header)
        throw TmemoryException();
    header->fMagic = Tpurified::kMagic;
    header->fSize = size;
    header->fArena = this;
    header->fNext = fPurified;
    header->fBackLink = &fPurified;
    if (fPurified)
        fPurified->fBackLink = &header->fNext;
    fPurified = header;
    return header + 1;
}

void TpureArena::deallocatePurified(Tpurified* header) {
    // The magic number is cleared on release, so a block released twice is left alone the
    // second time instead of unlinking whatever its stale links point at.
    if (header->fMagic != Tpurified::kMagic)
        return;
    *header->fBackLink = header->fNext;
    if (header->fNext)
        header->fNext->fBackLink = header->fBackLink;
    header->fMagic = 0;
    std::free(header);
}

void TpureArena::freePurified() {
    while (fPurified)
        deallocatePurified(fPurified);
}

TbaseArena::Tpage::Tpage(TbaseArena* arena, unsigned int size)
    : fArena(arena), fPrev(nullptr), fNext(nullptr), fSize(size), fAllocationCount(0) {
    arena->addPage(this);
}

void TbaseArena::Tpage::reuse() {
    fAllocationCount = 0;
    fArena->fFreePages = fNext;
    fArena->addPage(this);
}

TbaseArena::TbaseArena(TpageType type, Tallocator& allocator)
    : fPageType(type), fAllocator(allocator) {}

void TbaseArena::reset() {
    // The arenas are not polymorphic, so a fixed arena may be reset through its base; its free
    // list must be emptied all the same, or blocks of the kept pages would be handed out twice.
    if (fPageType == kFixed) {
        static_cast<TheapArena*>(this)->fFreeBlocks = nullptr;
        static_cast<TfixedArena*>(this)->fCarvePage = nullptr;
    }
    // Likewise a compact arena's current page would go on handing out blocks of a kept page.
    if (fPageType == kCompact)
        static_cast<TcompactArena*>(this)->fCurrent = nullptr;
    // A variant arena's free lists and boundary tags would still name blocks of kept pages, and
    // a variant arena keeps only one spare page: it has its own reset.
    if (fPageType == kVariant) {
        static_cast<TvariantArena*>(this)->reset();
        return;
    }
    if (usePurify()) {
        freePurified();
        return;
    }
    unsigned int header = pageHeaderSize(fPageType);
    if (fPageType == kStack) {
        // A stack arena serves frames of scratch memory: a page kept at the last reset that this
        // frame did not need goes back to the page source, so that the pages kept stay those of
        // one frame instead of piling up frame after frame.
        const auto bytesOf = [header](const Tpage* page) {
            return page->fSize + static_cast<unsigned int>(align8(header));
        };
        while (Tpage* page = fFreePages) {
            fFreePages = page->fNext;
            FOUNDATION_ARENA_UNPOISON(page, bytesOf(page));
            freePage(page, bytesOf(page));
        }
    }
    while (Tpage* page = fActive) {
        fActive = page->fNext;
        page->fPrev = nullptr;
        page->fNext = fFreePages;
        fFreePages = page;
        FOUNDATION_ARENA_POISON(reinterpret_cast<char*>(page) + header, page->fSize);
    }
}

uint64_t TbaseArena::footPrint() const {
    uint64_t total = 0;
    unsigned int header = pageHeaderSize(fPageType);
    for (const Tpage* page = fActive; page; page = page->fNext)
        total += uint64_t{page->fSize} + header;
    return total;
}

void TbaseArena::debug(std::ostream& os) const {
    // A nameless arena prints nothing after the tab.
    os << "Base Arena:\t" << (fName ? fName : "") << '\n';
    os << "\tAllocated bytes: " << fAllocatedPageMemory << '\n';
    for (const Tpage* page = fActive; page; page = page->fNext)
        os << "\t\tpage: " << page->fSize << " bytes, " << page->fAllocationCount
           << " objects allocated." << '\n';
    os << std::string(53, '=') << '\n';
}

void* TbaseArena::allocatePage(unsigned int size) {
    return allocatePage(size, fName);
}

void* TbaseArena::allocatePage(unsigned int size, const char* name) {
    // Only bytes actually delivered are counted, so that the figure stays the true balance with
    // the page source after a refused request.
    void* page = fAllocator.allocate(size, name);
    if (page)
        fAllocatedPageMemory += size;
    return page;
}

void TbaseArena::freePage(void* page, unsigned int size) {
    fAllocatedPageMemory -= size;
    fAllocator.free(page, size);
}

void TbaseArena::addPage(Tpage* page) {
    page->fPrev = nullptr;
    page->fNext = fActive;
    if (fActive)
        fActive->fPrev = page;
    fActive = page;
}

void TbaseArena::unlinkPage(Tpage* page) {
    if (page->fPrev)
        page->fPrev->fNext = page->fNext;
    else if (fActive == page)
        fActive = page->fNext;
    if (page->fNext)
        page->fNext->fPrev = page->fPrev;
    page->fPrev = nullptr;
    page->fNext = nullptr;
}

void TbaseArena::destroyPages(unsigned int headerSize) {
    unsigned int header = static_cast<unsigned int>(align8(headerSize));
    for (Tpage** list : {&fActive, &fFreePages}) {
        while (Tpage* page = *list) {
            *list = page->fNext;
            unsigned int bytes = page->fSize + header;
            // The page source may hand the memory out again; it must not find it poisoned.
            FOUNDATION_ARENA_UNPOISON(page, bytes);
            freePage(page, bytes);
        }
    }
    freePurified();
}
