// The common base of the arenas: page-based sub-allocators that ask a page source (Tallocator)
// for large pages and carve small blocks out of them. The base keeps the pages (an active list
// that blocks are carved from, and a list of pages kept for reuse after reset), counts the bytes
// obtained from the page source, and provides purify mode, in which every block is a separate
// heap block so that heap checkers see each one. Headers are laid out with native 8-byte
// pointers, and every size in the page arithmetic is the real size of those headers.
#pragma once

#include <foundation/core/api.h>
#include <foundation/memory/Tallocator.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>

// Under AddressSanitizer the arenas mark the blocks they do not hand out (never issued, released,
// or in pages kept after reset) as poisoned, so that a use after release inside a page is caught
// like a use after free of the heap.
#if defined(__SANITIZE_ADDRESS__)
#define FOUNDATION_ARENA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FOUNDATION_ARENA_ASAN 1
#endif
#endif
#ifdef FOUNDATION_ARENA_ASAN
#include <sanitizer/asan_interface.h>
#define FOUNDATION_ARENA_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define FOUNDATION_ARENA_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define FOUNDATION_ARENA_POISON(address, size) ((void)(address), (void)(size))
#define FOUNDATION_ARENA_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

/// The root of the arenas: the list of blocks handed out in purify mode.
class FOUNDATION_API TpureArena {
public:
    /// The header before every block of purify mode.
    struct Tpurified {
        static constexpr uint32_t kMagic = 0x56D4D66D;
        uint32_t fMagic;
        uint32_t fSize; ///< the block's size, in the word beside the magic number
        TpureArena* fArena;
        Tpurified* fNext;      ///< next purified block of the same arena, null at the end
        Tpurified** fBackLink; ///< the pointer that points to this header
    };
    static_assert(sizeof(Tpurified) % 8 == 0, "purified blocks must stay 8-aligned");

    /// Whether every arena hands out separate heap blocks instead of carving pages: 1 or 0, or
    /// kPurifyUnread until the first arena use reads it (1 when the setting "PURIFY" is defined,
    /// whatever its value). Fixed afterwards: blocks obtained in one mode must not be released
    /// in the other. Tests set it directly while no arena holds blocks.
    static unsigned char sPurifyInUse;
    static constexpr unsigned char kPurifyUnread = 0xFF;
    static bool usePurify() {
        // Plain mode, the usual answer, is the one test of a zero byte. The byte is read
        // atomically (a plain load) because threads making their first arena use at once may
        // meet the unread mark together.
        const unsigned char mode =
            std::atomic_ref<unsigned char>(sPurifyInUse).load(std::memory_order_relaxed);
        if (mode == 0) [[likely]]
            return false;
        if (mode == kPurifyUnread)
            return readPurifySetting() != 0;
        return true;
    }

    TpureArena() = default;
    TpureArena(const TpureArena&) = delete;
    TpureArena& operator=(const TpureArena&) = delete;
    /// Frees the purified blocks still listed.
    ~TpureArena();

protected:
    /// A heap block of `size` bytes behind a purified header, listed in this arena. Throws
    /// TmemoryException when the heap refuses.
    void* allocatePurified(unsigned int size);
    /// Unlinks and frees a purified block; a header without the magic number is left alone.
    static void deallocatePurified(Tpurified* header);
    /// Frees every purified block of this arena.
    void freePurified();

private:
    // Reads "PURIFY" from the settings store (without starting it: see peekSetting). Threads
    // reading it at once store the same answer; the first one stored wins. Returns the mode.
    static unsigned char readPurifySetting();

    Tpurified* fPurified = nullptr;
};

/// The page machinery shared by every arena kind.
class FOUNDATION_API TbaseArena : public TpureArena {
public:
    enum TpageType : uint8_t { kFixed = 0, kVariant = 1, kStack = 2, kCompact = 3 };

    /// Page header sizes, each rounded up to a multiple of 8: a page's data starts this many bytes
    /// after its start. The common page header is three pointers and two 32-bit counts (32
    /// bytes); a fixed page adds a block count and a pointer, a stack page a used count, a
    /// variant page its tail block pointer, a compact page two counts, four pointers and a byte.
    static constexpr unsigned int kFixedPageHeader = 48;
    static constexpr unsigned int kVariantPageHeader = 40;
    static constexpr unsigned int kStackPageHeader = 40;
    static constexpr unsigned int kCompactPageHeader = 80;
    /// The header size of a page kind.
    static constexpr unsigned int pageHeaderSize(TpageType type) {
        return type == kFixed     ? kFixedPageHeader
               : type == kStack   ? kStackPageHeader
               : type == kVariant ? kVariantPageHeader
                                  : kCompactPageHeader;
    }
    /// x rounded up to a multiple of 8, computed wide so that no size wraps.
    static constexpr uint64_t align8(uint64_t x) { return (x + 7) & ~uint64_t{7}; }

    /// The header at the start of every page.
    class FOUNDATION_API Tpage {
    public:
        /// Sets the fields (links and count zero) and pushes the page at the head of the arena's
        /// active list.
        Tpage(TbaseArena* arena, unsigned int size);

        TbaseArena* arena() const { return fArena; }
        Tpage* prev() const { return fPrev; }
        Tpage* next() const { return fNext; }
        void setPrev(Tpage* page) { fPrev = page; }
        void setNext(Tpage* page) { fNext = page; }
        /// Bytes of the data area, the header excluded.
        unsigned int size() const { return fSize; }
        /// Blocks of this page currently handed out.
        unsigned int allocationCount() const { return fAllocationCount; }
        void incrementAllocationCount() { ++fAllocationCount; }
        void decrementAllocationCount() { --fAllocationCount; }
        TpageType type() const { return fArena->pageType(); }
        bool isFixed() const { return type() == kFixed; }
        bool isVariant() const { return type() == kVariant; }
        bool isStack() const { return type() == kStack; }
        bool isCompact() const { return type() == kCompact; }

    protected:
        /// Takes the page back from the head of its arena's free pages list: count zero, pushed
        /// at the head of the active list. The page must be that head.
        void reuse();

    private:
        friend class TbaseArena;
        TbaseArena* fArena;
        Tpage* fPrev;
        Tpage* fNext;
        unsigned int fSize;
        unsigned int fAllocationCount;
    };

    TbaseArena(TpageType type, Tallocator& allocator);
    /// Frees the purified blocks still listed; the concrete arenas give their pages back.
    ~TbaseArena() = default;

    /// Purify mode: frees every purified block. Otherwise moves every active page onto the free
    /// pages list for reuse. A stack arena first gives back the pages kept at its last reset that
    /// went unused since, so its footprint follows one frame's need; other arenas give nothing
    /// back.
    void reset();

    const char* name() const { return fName; }
    /// Names the arena for reports and page requests; the text is not copied.
    void setName(const char* name) { fName = name; }
    TpageType pageType() const { return fPageType; }
    /// True for the arenas whose blocks are released one by one (fixed and variant).
    bool canFreeMemory() const { return fPageType == kFixed || fPageType == kVariant; }
    /// Bytes obtained from the page source and not given back.
    uint64_t allocatedMemory() const { return fAllocatedPageMemory; }
    uint64_t allocatedPageMemory() const { return fAllocatedPageMemory; }
    /// The bytes of the active pages, headers included; pages kept after reset are not counted.
    uint64_t footPrint() const;
    /// Writes the base report: name, allocated bytes, one line per active page, a rule.
    void debug(std::ostream& os) const;

protected:
    /// Asks the page source for `size` bytes under the arena's name (or `name`); the bytes are
    /// counted as allocated page memory when the page source delivers them.
    void* allocatePage(unsigned int size);
    void* allocatePage(unsigned int size, const char* name);
    /// Gives `size` bytes at `page` back to the page source and stops counting them.
    void freePage(void* page, unsigned int size);
    /// Pushes `page` at the head of the active list.
    void addPage(Tpage* page);
    /// Removes `page` from the active list and clears its links.
    void unlinkPage(Tpage* page);
    /// Gives every active and free page back to the page source (`headerSize` is the header size
    /// of the arena's page kind), then frees the purified blocks.
    void destroyPages(unsigned int headerSize);
    Tpage*& firstPage() { return fActive; }
    Tpage* firstPage() const { return fActive; }
    Tpage* freePages() const { return fFreePages; }
    void setFreePages(Tpage* page) { fFreePages = page; }

private:
    TpageType fPageType;
    Tallocator& fAllocator;
    Tpage* fActive = nullptr;
    Tpage* fFreePages = nullptr;
    uint64_t fAllocatedPageMemory = 0;
    const char* fName = nullptr;
};

/// The base of the arenas whose blocks are released one at a time (fixed and variant). Every
/// block is preceded by a Theader naming its page, so a block is released by its address alone.
class FOUNDATION_API TheapArena : public TbaseArena {
public:
    /// The word before every block: its page.
    struct Theader {
        Tpage* fPage;
    };

    TheapArena(TpageType type, Tallocator& allocator) : TbaseArena(type, allocator) {}

    /// Releases a block of a fixed or variant arena (or, in purify mode, of any arena that hands
    /// out purified blocks). Null, and a block whose page has no arena, are left alone. A fixed
    /// block goes back onto its arena's free list here, in line; everything else is done out of
    /// line.
    static void deallocate(void* block) {
#ifndef FOUNDATION_ARENA_ASAN // (the out-of-line release also poisons the block)
        if (block && !usePurify()) {
            Theader* header = getHeader(block);
            Tpage* page = header->fPage;
            TbaseArena* arena = page ? page->arena() : nullptr;
            if (arena && arena->pageType() == kFixed) {
                auto* heap = static_cast<TheapArena*>(arena);
                // A block that may be free already (see mayBeReleased) is looked into out of
                // line, so that a second release is reported instead of listing it twice.
                if (__builtin_expect(heap->mayBeReleased(header), 0))
                    heap->releaseSuspect(page, header);
                else
                    heap->pushFree(page, header);
                return;
            }
        }
#endif
        deallocateOutOfLine(block);
    }
    void free(void* block) {
        deallocate(block);
    }
    /// The header word before `block`.
    static Theader* getHeader(void* block) {
        return static_cast<Theader*>(block) - 1;
    }

    /// Written into a free fixed block's second word (blocks of 16 bytes or more); cleared when
    /// the block is handed out.
    static constexpr uint64_t kReleasedMark = 0xF4EEB10CF4EEB10Cull;

protected:
    /// A fixed arena's free block list: the headers of its released blocks, each block's first
    /// word linking to the next. Kept here so that the release above can reach it; a variant
    /// arena keeps free lists of its own and leaves this null.
    Theader* fFreeBlocks = nullptr;

    /// Puts the block with `header`, of fixed page `page`, on this arena's free list. A block
    /// with room for it also gets kReleasedMark in its second word, after the list link.
    void pushFree(Tpage* page, Theader* header) {
        page->decrementAllocationCount();
        *reinterpret_cast<Theader**>(header + 1) = fFreeBlocks;
        if (fMarksReleased)
            std::memcpy(reinterpret_cast<char*>(header + 1) + sizeof(void*), &kReleasedMark,
                        sizeof kReleasedMark);
        fFreeBlocks = header;
    }
    /// Whether the block with `header` may be on the free list already: it is the list's head,
    /// or it carries the released mark. Neither test reads more than the block's own words and
    /// the head, so the release stays cheap; releaseSuspect settles it.
    bool mayBeReleased(const Theader* header) const {
        if (header == fFreeBlocks)
            return true;
        if (!fMarksReleased)
            return false;
        uint64_t mark;
        std::memcpy(&mark, reinterpret_cast<const char*>(header + 1) + sizeof(void*), sizeof mark);
        return mark == kReleasedMark;
    }
    /// Releases a block that mayBeReleased: when it is on the free list, reports the second
    /// release and leaves the list as it is; otherwise (user data that equals the mark) releases
    /// it as usual.
    void releaseSuspect(Tpage* page, Theader* header);
    /// Set by a fixed arena whose blocks have room for the mark after the list link.
    bool fMarksReleased = false;
    /// Reports a block released twice (or never handed out) through the assertion alert.
    static void reportBadRelease(const char* arenaKind, const void* block);

private:
    friend class TbaseArena;
    static void deallocateOutOfLine(void* block);
};
