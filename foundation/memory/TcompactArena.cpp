#include <foundation/memory/TcompactArena.h>

#include <foundation/core/Texception.h>
#include <foundation/memory/TfixedArena.h>
#include <foundation/memory/TvariantArena.h>

#include "foundation/platform/threads.h"

#include <bit>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <new>
#include <ostream>
#include <string>

static_assert(sizeof(TcompactArena::TcompactPage) == TbaseArena::kCompactPageHeader,
              "the compact page header size is the one used in page arithmetic");

namespace {

// The registry is plain data with constant initialisation, so that arenas built by static
// constructors anywhere in the program can enter it whatever the order of construction.
struct Tregistered {
    TbaseArena* fArena;
    TbaseArena::TpageType fType;
};
Tregistered* theRegistry = nullptr;
unsigned int theRegistryCount = 0;
unsigned int theRegistryCapacity = 0;

// Threads make and destroy arenas of their own while others release blocks: the registry is
// kept under a lock of its own. The four shared arenas have one lock between them, since a block
// released through the wrong size's function is passed from one to another; it is always taken
// before the registry's. Both are skipped while the process has one thread (see ProcessGuard).
std::mutex theRegistryLock;
std::mutex theSharedArenasLock;
using Guard = foundation::platform::ProcessGuard<std::mutex>;

// Runs `call` on the shared arenas: straight through while the process has one thread (a tail
// call, so the exported functions keep their cost), else under their lock.
template <class Call> auto onSharedArenas(Call call) {
    if (foundation::platform::singleThreaded())
        return call();
    std::lock_guard<std::mutex> lock(theSharedArenasLock);
    return call();
}

// Set while a release is offered to the other arenas of the same name, so that the offer is
// not passed on again from inside one of them. Per thread: the offers of two threads are two
// separate walks.
thread_local bool theCrossArenaSearch = false;

constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

// The bit a full word gives: the first of its bytes, low to high, that is not all ones, and in
// it the highest clear bit.
unsigned int bitOfFullWord(uint32_t word) {
    for (unsigned int group = 0; group < 32; group += 8) {
        auto byte = static_cast<uint8_t>(word >> group);
        if (byte != 0xFF)
            return group + 7 - static_cast<unsigned int>(std::countl_one(byte));
    }
    return 32; // not reached: the caller passes a word with a clear bit
}

} // namespace

namespace foundation::detail {

void registerArena(TbaseArena* arena, TbaseArena::TpageType type) {
    Guard guard(theRegistryLock);
    if (theRegistryCount + 1 > theRegistryCapacity) {
        // Grown one entry at a time: arenas are few and long-lived.
        auto* grown = static_cast<Tregistered*>(
            std::realloc(theRegistry, sizeof(Tregistered) * (theRegistryCount + 1)));
        if (!grown)
            throw TmemoryException();
        theRegistry = grown;
        theRegistryCapacity = theRegistryCount + 1;
    }
    theRegistry[theRegistryCount++] = {arena, type};
}

void unregisterArena(TbaseArena* arena) {
    Guard guard(theRegistryLock);
    for (unsigned int i = 0; i < theRegistryCount; ++i) {
        if (theRegistry[i].fArena == arena) {
            for (unsigned int j = i + 1; j < theRegistryCount; ++j)
                theRegistry[j - 1] = theRegistry[j];
            --theRegistryCount;
            break;
        }
    }
    // The last arena out frees the array, so that nothing is left at unload.
    if (theRegistryCount == 0) {
        std::free(theRegistry);
        theRegistry = nullptr;
        theRegistryCapacity = 0;
    }
}

unsigned int registeredArenaCount() {
    Guard guard(theRegistryLock);
    return theRegistryCount;
}

TbaseArena* registeredArena(unsigned int i) {
    Guard guard(theRegistryLock);
    return i < theRegistryCount ? theRegistry[i].fArena : nullptr;
}

bool isRegisteredVariant(const void* arena) {
    Guard guard(theRegistryLock);
    for (unsigned int i = 0; i < theRegistryCount; ++i)
        if (theRegistry[i].fArena == arena)
            return theRegistry[i].fType == TbaseArena::kVariant;
    return false;
}

} // namespace foundation::detail

using foundation::detail::registerArena;
using foundation::detail::unregisterArena;

TcompactArena::TcompactPage::TcompactPage(TcompactArena* arena, unsigned int size,
                                          unsigned int blockCount)
    : Tpage(arena, size), fBlockCount(blockCount),
      fDataStart(reinterpret_cast<char*>(this) + kCompactPageHeader),
      fDataEnd(fDataStart + size_t{arena->fBlockSize} * blockCount), fCursor(nullptr),
      fBits(new TbitFieldFixedN(blockCount)), fRemainderBits(static_cast<int8_t>(blockCount % 32)) {
    fCursor = fBits->words();
}

TcompactArena::TcompactPage::~TcompactPage() {
    delete fBits;
}

void TcompactArena::TcompactPage::clear() {
    fBits->resetAll();
    fHint = 0;
    fCursor = fBits->words();
}

bool TcompactArena::TcompactPage::allocateSearch(long* index) {
    uint32_t* words = fBits->words();
    uint32_t* fullEnd = words + fBlockCount / 32; // one past the last full word
    uint32_t* found = nullptr;
    unsigned int bit = 0;
    if (fCursor < fullEnd && *fCursor != kAllOnes) {
        found = fCursor;
    } else {
        uint32_t* from = fCursor < fullEnd ? fCursor + 1 : fullEnd;
        for (uint32_t* w = from; w < fullEnd; ++w)
            if (*w != kAllOnes) {
                found = w;
                break;
            }
        if (!found && fRemainderBits > 0) {
            uint32_t valid = (uint32_t{1} << fRemainderBits) - 1;
            uint32_t clear = ~*fullEnd & valid;
            if (clear) {
                unsigned int b = static_cast<unsigned int>(std::countr_zero(clear));
                *fullEnd |= uint32_t{1} << b;
                long i = static_cast<long>(fullEnd - words) * 32 + b;
                fHint = static_cast<unsigned int>(i + 1);
                incrementAllocationCount();
                *index = i;
                return true;
            }
        }
        if (!found) {
            uint32_t* to = fCursor < fullEnd ? fCursor : fullEnd;
            for (uint32_t* w = words; w < to; ++w)
                if (*w != kAllOnes) {
                    found = w;
                    break;
                }
        }
    }
    if (!found)
        return false;
    bit = bitOfFullWord(*found);
    *found |= uint32_t{1} << bit;
    fCursor = found;
    long i = static_cast<long>(found - words) * 32 + bit;
    fHint = static_cast<unsigned int>(i + 1);
    incrementAllocationCount();
    *index = i;
    return true;
}

namespace {

unsigned int compactBlockSize(unsigned int size) {
    // A block must fit a page whose size passes no 32-bit count.
    if (size == 0)
        return 8;
    if (size > UINT_MAX / 2)
        return UINT_MAX / 2 + 1;
    return (size + 7) & ~7u;
}

} // namespace

TcompactArena::TcompactArena(unsigned int blockSize, unsigned int pageBytes, Tallocator& allocator,
                             const char* name)
    : TbaseArena(kCompact, allocator), fBlockSize(compactBlockSize(blockSize)),
      fShift(
          static_cast<int8_t>(std::has_single_bit(fBlockSize) ? std::countr_zero(fBlockSize) : 0)) {
    unsigned int blocks =
        pageBytes > kCompactPageHeader ? (pageBytes - kCompactPageHeader) / fBlockSize : 0;
    fBlocksPerPage = blocks ? blocks : 1;
    setName(name);
    registerArena(this, kCompact);
}

TcompactArena::~TcompactArena() {
    unregisterArena(this);
    purgePage();
    // The base gives the pages back; the bit sets are the pages' own.
    for (Tpage* list : {TbaseArena::firstPage(), freePages()})
        for (Tpage* page = list; page; page = page->next()) {
            auto* compact = static_cast<TcompactPage*>(page);
            delete compact->fBits;
            compact->fBits = nullptr;
        }
    fCurrent = nullptr;
    destroyPages(kCompactPageHeader);
}

void* TcompactArena::take(TcompactPage* page) {
    long index = 0;
    if (!page->allocateSearch(&index))
        return nullptr;
    char* block = page->fDataStart + size_t{fBlockSize} * static_cast<size_t>(index);
    FOUNDATION_ARENA_UNPOISON(block, fBlockSize);
    return block;
}

void* TcompactArena::allocate(unsigned int size, unsigned int blocksPerPage) {
    if (usePurify())
        return std::malloc(size ? size : 1);
    TcompactPage* page = fCurrent;
    if (!page || page->allocationCount() >= page->fBlockCount) {
        page = nullptr;
        for (Tpage* p = TbaseArena::firstPage(); p; p = p->next())
            if (p->allocationCount() < static_cast<TcompactPage*>(p)->fBlockCount) {
                page = static_cast<TcompactPage*>(p);
                break;
            }
        if (!page)
            page = reusePage(blocksPerPage ? blocksPerPage : 1);
        if (!page)
            return nullptr;
        fCurrent = page;
    }
    return takeAtHint(page);
}

TcompactArena::TcompactPage* TcompactArena::reusePage(long count) {
    if (TcompactPage* spare = fSpare) {
        fSpare = nullptr;
        addPage(spare);
        return spare;
    }
    if (Tpage* kept = freePages()) {
        static_cast<TcompactPage*>(kept)->revive();
        return static_cast<TcompactPage*>(kept);
    }
    uint64_t data =
        align8(uint64_t{fBlockSize} * static_cast<uint64_t>(count) + kCompactPageHeader) -
        kCompactPageHeader;
    if (data + kCompactPageHeader > UINT_MAX)
        return nullptr;
    return allocateFixedPage(static_cast<unsigned int>(data),
                             static_cast<unsigned int>(data / fBlockSize));
}

TcompactArena::TcompactPage* TcompactArena::allocateFixedPage(unsigned int dataBytes,
                                                              unsigned int blockCount) {
    unsigned int request = dataBytes + kCompactPageHeader;
    void* memory = allocatePage(request);
    if (!memory)
        return nullptr;
    TcompactPage* page;
    try {
        page = new (memory) TcompactPage(this, dataBytes, blockCount);
    } catch (...) {
        // No bit set: the page goes back before the failure is passed on.
        freePage(memory, request);
        throw;
    }
    FOUNDATION_ARENA_POISON(page->fDataStart, dataBytes);
    return page;
}

TcompactArena::TcompactPage* TcompactArena::allocateFixedPageForBlock(unsigned int count) {
    uint64_t data = align8(kCompactPageHeader + uint64_t{fBlockSize} * count) - kCompactPageHeader;
    if (data + kCompactPageHeader > UINT_MAX)
        return nullptr;
    return allocateFixedPage(static_cast<unsigned int>(data), count);
}

void* TcompactArena::preAllocate(unsigned int count) {
    if (usePurify() || count == 0)
        return nullptr;
    TcompactPage* page = nullptr;
    if (Tpage* kept = freePages(); kept && static_cast<TcompactPage*>(kept)->fBlockCount >= count) {
        page = static_cast<TcompactPage*>(kept);
        page->revive();
    } else {
        page = allocateFixedPageForBlock(count);
    }
    if (!page)
        return nullptr;
    uint32_t* words = page->fBits->words();
    for (unsigned int w = 0; w < count / 32; ++w)
        words[w] = kAllOnes;
    if (count % 32)
        words[count / 32] |= (uint32_t{1} << (count % 32)) - 1;
    for (unsigned int i = 0; i < count; ++i)
        page->incrementAllocationCount();
    page->fHint = count;
    FOUNDATION_ARENA_UNPOISON(page->fDataStart, size_t{fBlockSize} * count);
    return page->fDataStart;
}

void TcompactArena::reset() {
    TbaseArena::reset(); // which forgets the current page
}

void TcompactArena::savePage(TcompactPage* page) {
    purgePage();
    unlinkPage(page);
    fSpare = page;
}

void TcompactArena::purgePage() {
    if (TcompactPage* spare = fSpare) {
        fSpare = nullptr;
        deletePage(spare);
    }
}

void TcompactArena::deletePage(TcompactPage* page) {
    if (page->prev() || page->next() || TbaseArena::firstPage() == page)
        unlinkPage(page);
    if (fSpare == page)
        fSpare = nullptr;
    unsigned int bytes = page->size() + kCompactPageHeader;
    page->~TcompactPage();
    FOUNDATION_ARENA_UNPOISON(page, bytes);
    freePage(page, bytes);
}

void TcompactArena::unlinkPage(TcompactPage* page) {
    TbaseArena::unlinkPage(page);
    if (fCurrent == page)
        fCurrent = static_cast<TcompactPage*>(TbaseArena::firstPage());
}

int TcompactArena::releaseHere(void* block) {
    for (Tpage* p = TbaseArena::firstPage(); p; p = p->next()) {
        auto* page = static_cast<TcompactPage*>(p);
        if (!page->contains(block))
            continue;
        release(page, block);
        if (page->allocationCount() != 0) {
            fCurrent = page;
        } else {
            savePage(page);
            fCurrent = nullptr;
        }
        return 1;
    }
    // Pages that hold no blocks: a release there is a release twice, or of a block from before a
    // reset. Either way the address is the arena's, and the heap must never see it.
    if (fSpare && fSpare->contains(block))
        return 2;
    for (Tpage* p = freePages(); p; p = p->next())
        if (static_cast<TcompactPage*>(p)->contains(block))
            return 2;
    return 0;
}

unsigned char TcompactArena::deallocateSlow(void* block) {
    if (usePurify()) {
        std::free(block);
        return 1;
    }
    if (!block)
        return 0;
    if (int found = releaseHere(block))
        return found == 1;
    if (theCrossArenaSearch)
        return 0;
    theCrossArenaSearch = true;
    bool held = false; // by a compact arena of any name
    unsigned char result = 0;
    Guard guard(theRegistryLock);
    for (unsigned int i = 0; i < theRegistryCount && !result; ++i) {
        if (theRegistry[i].fType != kCompact || theRegistry[i].fArena == this)
            continue;
        auto* other = static_cast<TcompactArena*>(theRegistry[i].fArena);
        if (other->name() == name()) {
            if (int found = other->releaseHere(block)) {
                result = found == 1;
                held = true;
                break;
            }
        } else if (other->holds(block)) {
            // Another name's block: releasing it here is the caller's mistake, and handing the
            // address to the heap would corrupt it. It is left where it is.
            held = true;
        }
    }
    theCrossArenaSearch = false;
    if (!held)
        std::free(block);
    return result;
}

bool TcompactArena::holds(const void* block) const {
    for (const Tpage* list : {TbaseArena::firstPage(), freePages()})
        for (const Tpage* p = list; p; p = p->next())
            if (static_cast<const TcompactPage*>(p)->contains(block))
                return true;
    return fSpare && fSpare->contains(block);
}

void TcompactArena::debug(std::ostream& os) {
    Guard guard(theRegistryLock);
    const std::string rule(53, '=');
    if (theRegistry)
        os << '\n' << rule << '\n';
    for (unsigned int i = 0; i < theRegistryCount; ++i) {
        TbaseArena* arena = theRegistry[i].fArena;
        switch (theRegistry[i].fType) {
        case kFixed: static_cast<TfixedArena*>(arena)->debug(os); break;
        case kVariant: static_cast<TvariantArena*>(arena)->debug(os); break;
        default: {
            auto* compact = static_cast<TcompactArena*>(arena);
            const TcompactPage* head = compact->firstPage();
            if (!head)
                break;
            os << "Compact Arena:\t" << (compact->name() ? compact->name() : "") << '\n';
            os << "\tTotal bytes\t: " << compact->allocatedPageMemory() << '\n';
            os << "\tObject size \t: " << compact->fBlockSize << '\n';
            os << "\tPage size   \t: " << head->size() << " bytes" << '\n';
            os << "\tObjects/page\t: " << head->fBlockCount << '\n';
            uint64_t total = 0;
            unsigned int n = 0;
            for (const Tpage* p = head; p; p = p->next(), ++n) {
                os << "\t\tPage " << n << "\t: " << p->allocationCount() << " objects allocated, "
                   << '\n';
                total += p->allocationCount();
            }
            os << "\tAlloced objects\t: " << total << '\n';
            os << "\tAlloced bytes  \t: " << total * compact->fBlockSize << '\n';
            os << '\n';
            os << rule << '\n';
            break;
        }
        }
    }
}

void TcompactArena::purge() {
    Guard shared(theSharedArenasLock);
    Guard guard(theRegistryLock);
    for (unsigned int i = 0; i < theRegistryCount; ++i) {
        if (theRegistry[i].fType == kVariant)
            static_cast<TvariantArena*>(theRegistry[i].fArena)->purgePage();
        else if (theRegistry[i].fType == kCompact)
            static_cast<TcompactArena*>(theRegistry[i].fArena)->purgePage();
    }
}

// The four process-wide arenas. Their name is one shared pointer, so that a block released
// through the wrong size's function is still found by its own arena.
namespace {
constexpr const char kSharedName[] = "REVAV ER";
constexpr unsigned int kSharedPageBytes = 0x40000;
TcompactArena theCompact8(8, kSharedPageBytes, sMallocAllocator, kSharedName);
TcompactArena theCompact16(16, kSharedPageBytes, sMallocAllocator, kSharedName);
TcompactArena theCompact24(24, kSharedPageBytes, sMallocAllocator, kSharedName);
TcompactArena theCompact32(32, kSharedPageBytes, sMallocAllocator, kSharedName);
} // namespace

TcompactArena& foundation::detail::sharedCompactArena(unsigned int size) {
    return size <= 8    ? theCompact8
           : size <= 16 ? theCompact16
           : size <= 24 ? theCompact24
                        : theCompact32;
}

void* compactAllocate8() {
    return onSharedArenas([&] { return theCompact8.allocate(); });
}
void* compactAllocate16() {
    return onSharedArenas([&] { return theCompact16.allocate(); });
}
void* compactAllocate24() {
    return onSharedArenas([&] { return theCompact24.allocate(); });
}
void* compactAllocate32() {
    return onSharedArenas([&] { return theCompact32.allocate(); });
}
unsigned char compactDeallocate8(void* block) {
    return onSharedArenas([&] { return theCompact8.deallocate(block); });
}
unsigned char compactDeallocate16(void* block) {
    return onSharedArenas([&] { return theCompact16.deallocate(block); });
}
unsigned char compactDeallocate24(void* block) {
    return onSharedArenas([&] { return theCompact24.deallocate(block); });
}
unsigned char compactDeallocate32(void* block) {
    return onSharedArenas([&] { return theCompact32.deallocate(block); });
}
void* compactPreAllocate8(unsigned int count) {
    return onSharedArenas([&] { return theCompact8.preAllocate(count); });
}
void* compactPreAllocate16(unsigned int count) {
    return onSharedArenas([&] { return theCompact16.preAllocate(count); });
}
void* compactPreAllocate24(unsigned int count) {
    return onSharedArenas([&] { return theCompact24.preAllocate(count); });
}
void* compactPreAllocate32(unsigned int count) {
    return onSharedArenas([&] { return theCompact32.preAllocate(count); });
}
