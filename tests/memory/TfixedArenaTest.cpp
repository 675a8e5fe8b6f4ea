// The fixed arena: page geometry and the figures it reports, the order in which blocks are
// carved and reused, reset, pre-allocation, refused pages, purify mode, and a randomised run
// against a shadow model that predicts every block handed out and checks every block's contents.
#include <foundation/memory/TfixedArena.h>

#include <foundation/core/Treporter.h>

#include "tests/memory/arenaTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using foundation::testing::PurifyScope;
using foundation::testing::RecordingAllocator;

namespace {

char* at(void* p, long offset) {
    return static_cast<char*>(p) + offset;
}

unsigned int countOf(void* block) {
    return TheapArena::getHeader(block)->fPage->allocationCount();
}

} // namespace

TEST(TfixedArena, PageGeometry) {
    struct Case {
        unsigned int blockSize, blocksPerPage;
        unsigned int inner, pageData, request;
    };
    // A page is its 48-byte header and blocks of block size + 8 bytes.
    const Case cases[] = {
        {12, 100, 16, 2400, 2448}, {20, 10, 24, 320, 368}, {1, 3, 8, 48, 96},
        {0, 0, 8, 16, 64},         {64, 1, 64, 72, 120},   {8, 4096, 8, 65536, 65584},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.blockSize << " x " << c.blocksPerPage);
        RecordingAllocator source;
        TfixedArena arena(c.blockSize, c.blocksPerPage, source, "geometry");
        EXPECT_EQ(arena.blockSize(), c.inner);
        EXPECT_EQ(arena.pageType(), TbaseArena::kFixed);
        EXPECT_TRUE(arena.canFreeMemory());
        EXPECT_EQ(arena.allocatedPageMemory(), 0u);
        void* first = arena.allocate();
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(source.requests.size(), 1u);
        EXPECT_EQ(source.requests[0].size, c.request);
        EXPECT_EQ(source.requests[0].name, "geometry");
        EXPECT_EQ(arena.allocatedPageMemory(), c.request);
        EXPECT_EQ(arena.footPrint(), c.request);
        // The first block follows the page header and its own block header.
        EXPECT_EQ(first, at(source.live.begin()->first, 48 + 8));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 8, 0u);
        // Exactly pageData / stride blocks come from the first page.
        unsigned int blocks = c.pageData / (c.inner + 8);
        for (unsigned int i = 1; i < blocks; ++i)
            EXPECT_EQ(arena.allocate(), at(first, long{i} * (c.inner + 8)));
        EXPECT_EQ(source.requests.size(), 1u);
        EXPECT_EQ(countOf(first), blocks);
        ASSERT_NE(arena.allocate(), nullptr);
        EXPECT_EQ(source.requests.size(), 2u);
        EXPECT_EQ(arena.allocatedPageMemory(), 2u * c.request);
    }
}

TEST(TfixedArena, UnissuedBlocksComeBeforeReleasedOnes) {
    RecordingAllocator source;
    TfixedArena arena(16, 4, source, nullptr);
    void* a = arena.allocate();
    void* b = arena.allocate();
    TheapArena::deallocate(a);
    EXPECT_EQ(countOf(b), 1u);
    void* c = arena.allocate();
    EXPECT_EQ(c, at(b, 24)); // unissued, not the released a
    arena.free(b);
    void* d = arena.allocate();
    EXPECT_EQ(d, at(c, 24)); // the last unissued block of the page
    // The page is used up: the most recently released block comes back first.
    EXPECT_EQ(arena.allocate(), b);
    EXPECT_EQ(arena.allocate(), a);
    EXPECT_EQ(source.requests.size(), 1u);
    // Now a new page.
    void* e = arena.allocate();
    EXPECT_EQ(source.requests.size(), 2u);
    EXPECT_EQ(countOf(e), 1u);
    EXPECT_EQ(countOf(a), 4u);
}

TEST(TfixedArena, EmptiedPagesStayCounted) {
    RecordingAllocator source;
    TfixedArena arena(8, 2, source, "empty");
    void* a = arena.allocate();
    void* b = arena.allocate();
    void* c = arena.allocate(); // second page
    for (void* p : {a, b, c})
        TheapArena::deallocate(p);
    std::ostringstream report;
    arena.debug(report);
    EXPECT_EQ(report.str(), "Fixed Arena:\tempty\n"
                            "Block size: 8(inner), 16(outer)\n"
                            "Allocated memory: 160\n"
                            "Fixed page: 32 bytes, 0 objects allocated, 2 blocks\n"
                            "Fixed page: 32 bytes, 0 objects allocated, 2 blocks\n");
    EXPECT_EQ(arena.footPrint(), 2u * (48 + 32));
    EXPECT_EQ(arena.allocatedPageMemory(), 2u * (48 + 32));
    EXPECT_TRUE(source.releases.empty());
}

TEST(TfixedArena, ReleasingNullOrAPageWithoutArenaDoesNothing) {
    TheapArena::deallocate(nullptr);
    // A block whose header names a page that belongs to no arena: were it taken for a fixed
    // block, the free-list link would be written into it.
    alignas(8) unsigned char page[48] = {};
    alignas(8) unsigned char block[24];
    std::memset(block, 0x5A, sizeof block);
    TheapArena::Theader header{reinterpret_cast<TbaseArena::Tpage*>(page)};
    std::memcpy(block, &header, sizeof header);
    TheapArena::deallocate(block + 8);
    for (size_t i = 8; i < sizeof block; ++i)
        EXPECT_EQ(block[i], 0x5A) << i;
}

TEST(TfixedArena, ResetReusesPagesWithoutAskingForMore) {
    RecordingAllocator source;
    TfixedArena arena(24, 3, source, "reset");
    std::vector<void*> first;
    for (int i = 0; i < 7; ++i)
        first.push_back(arena.allocate());
    TheapArena::deallocate(first[6]);
    ASSERT_EQ(source.requests.size(), 3u);
    uint64_t memory = arena.allocatedPageMemory();
    arena.reset();
    EXPECT_EQ(arena.allocatedPageMemory(), memory);
    EXPECT_EQ(arena.footPrint(), 0u);
    // The pages come back in reverse order of reset (the oldest first); the free list is empty,
    // so no released block is handed out twice.
    std::vector<void*> again;
    for (int i = 0; i < 9; ++i)
        again.push_back(arena.allocate());
    EXPECT_EQ(source.requests.size(), 3u);
    EXPECT_EQ(again[0], first[0]);
    EXPECT_EQ(again[3], first[3]);
    EXPECT_EQ(again[6], first[6]);
    for (int i = 0; i < 9; ++i)
        for (int j = i + 1; j < 9; ++j)
            EXPECT_NE(again[i], again[j]);
    arena.allocate();
    EXPECT_EQ(source.requests.size(), 4u);
}

TEST(TfixedArena, ResetThroughTheBaseEmptiesTheFreeListToo) {
    RecordingAllocator source;
    TfixedArena arena(16, 2, source, "base");
    void* a = arena.allocate();
    void* b = arena.allocate();
    TheapArena::deallocate(a);
    TbaseArena& base = arena;
    base.reset();
    // The kept page is carved afresh: a comes back once, as its first block, and never again.
    EXPECT_EQ(arena.allocate(), a);
    EXPECT_EQ(arena.allocate(), b);
    void* c = arena.allocate();
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
    EXPECT_EQ(source.requests.size(), 2u);
}

TEST(TfixedArena, PreAllocateMakesAPageForExactlyThatManyBlocks) {
    RecordingAllocator source;
    TfixedArena arena(16, 100, source, "pre");
    void* a = arena.allocate();
    EXPECT_EQ(arena.preAllocate(5), 0);
    ASSERT_EQ(source.requests.size(), 2u);
    EXPECT_EQ(source.requests[1].size, 48u + 5 * 24);
    std::vector<void*> run;
    for (int i = 0; i < 5; ++i)
        run.push_back(arena.allocate());
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(run[i], at(run[0], 24L * i));
    EXPECT_EQ(countOf(run[0]), 5u);
    EXPECT_EQ(countOf(a), 1u);
    // The run is used up: the next block needs a page of the arena's own size.
    arena.allocate();
    EXPECT_EQ(source.requests.size(), 3u);
    EXPECT_EQ(source.requests[2].size, 2448u);
    EXPECT_EQ(arena.preAllocate(0), 0);
    EXPECT_EQ(source.requests.size(), 3u);
    // After reset a kept page is taken back whatever its size.
    arena.reset();
    EXPECT_EQ(arena.preAllocate(1000), 0);
    EXPECT_EQ(source.requests.size(), 3u);
    source.refuse = true;
    arena.reset();
    arena.allocate(); // takes back the second kept page
    arena.allocate(16, 1);
    EXPECT_EQ(source.requests.size(), 3u);
}

TEST(TfixedArena, RefusedPagesGiveNullAndLeaveTheArenaUsable) {
    RecordingAllocator source;
    TfixedArena arena(32, 2, source, "refused");
    source.refuse = true;
    EXPECT_EQ(arena.allocate(), nullptr);
    EXPECT_EQ(arena.preAllocate(3), -1);
    // Only bytes actually delivered count.
    EXPECT_EQ(arena.allocatedPageMemory(), 0u);
    source.refuse = false;
    void* a = arena.allocate();
    void* b = arena.allocate();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    source.refuse = true;
    EXPECT_EQ(arena.allocate(), nullptr);
    TheapArena::deallocate(a);
    EXPECT_EQ(arena.allocate(), a);
    EXPECT_EQ(arena.allocatedPageMemory(), 48u + 80);
}

TEST(TfixedArena, ImpossiblePagesAreRefusedNotWrapped) {
    RecordingAllocator source;
    TfixedArena huge(0xFFFFFFFFu, 1, source, "huge");
    EXPECT_EQ(huge.allocate(), nullptr);
    TfixedArena many(1024, 0x7FFFFFFFu, source, "many");
    EXPECT_EQ(many.allocate(), nullptr);
    EXPECT_EQ(many.preAllocate(0x1000000u), -1);
    EXPECT_TRUE(source.requests.empty());
}

TEST(TfixedArena, DestructionGivesEveryPageBack) {
    RecordingAllocator source;
    {
        TfixedArena arena(40, 7, source, "gone");
        for (int i = 0; i < 20; ++i)
            arena.allocate();
        arena.reset();
        for (int i = 0; i < 30; ++i)
            arena.allocate();
        arena.preAllocate(3);
        EXPECT_EQ(arena.allocatedPageMemory(), source.liveBytes());
    }
    EXPECT_TRUE(source.live.empty());
    EXPECT_EQ(source.releases.size(), source.requests.size());
}

TEST(TfixedArena, Reports) {
    RecordingAllocator source;
    TfixedArena arena(12, 3, source, "Edges");
    void* a = arena.allocate();
    arena.allocate();
    arena.allocate();
    arena.allocate();
    TheapArena::deallocate(a);
    std::ostringstream fixed, base;
    arena.debug(fixed);
    arena.TbaseArena::debug(base);
    EXPECT_EQ(fixed.str(), "Fixed Arena:\tEdges\n"
                           "Block size: 16(inner), 24(outer)\n"
                           "Allocated memory: 240\n"
                           "Fixed page: 72 bytes, 1 objects allocated, 3 blocks\n"
                           "Fixed page: 72 bytes, 2 objects allocated, 3 blocks\n");
    EXPECT_EQ(base.str(), "Base Arena:\tEdges\n"
                          "\tAllocated bytes: 240\n"
                          "\t\tpage: 72 bytes, 1 objects allocated.\n"
                          "\t\tpage: 72 bytes, 2 objects allocated.\n"
                          "=====================================================\n");
    // A nameless arena prints nothing after the tab.
    TfixedArena nameless(8, 1, source, nullptr);
    std::ostringstream empty;
    nameless.debug(empty);
    EXPECT_EQ(empty.str(),
              "Fixed Arena:\t\nBlock size: 8(inner), 16(outer)\nAllocated memory: 0\n");
    nameless.allocate();
    EXPECT_EQ(source.requests.back().name, "(null)");
}

TEST(TfixedArena, PurifyModeHandsOutListedHeapBlocks) {
    RecordingAllocator source;
    PurifyScope purify;
    TfixedArena arena(16, 10, source, "purified");
    void* a = arena.allocate();
    void* b = arena.allocate(100);
    void* c = arena.allocate(4, 1);
    EXPECT_TRUE(source.requests.empty());
    EXPECT_EQ(arena.allocatedPageMemory(), 0u);
    EXPECT_EQ(arena.preAllocate(10), 0);
    EXPECT_TRUE(source.requests.empty());
    auto header = [](void* p) { return static_cast<TpureArena::Tpurified*>(p) - 1; };
    for (void* p : {a, b, c}) {
        EXPECT_EQ(header(p)->fMagic, 0x56D4D66Du);
        EXPECT_EQ(header(p)->fArena, &arena);
    }
    // The newest block heads the list; each back link names the pointer that points to it.
    EXPECT_EQ(header(c)->fNext, header(b));
    EXPECT_EQ(header(b)->fNext, header(a));
    EXPECT_EQ(header(a)->fNext, nullptr);
    EXPECT_EQ(header(b)->fBackLink, &header(c)->fNext);
    std::memset(b, 0xAB, 100); // the whole requested size is usable
    TheapArena::deallocate(b);
    EXPECT_EQ(header(c)->fNext, header(a));
    EXPECT_EQ(header(a)->fBackLink, &header(c)->fNext);
    arena.free(c);
    EXPECT_EQ(header(a)->fNext, nullptr);
    void* d = arena.allocate();
    EXPECT_EQ(header(d)->fNext, header(a));
    EXPECT_EQ(header(a)->fBackLink, &header(d)->fNext);
    arena.reset(); // frees a and d; the sanitizer build checks that nothing leaks
    void* e = arena.allocate();
    EXPECT_EQ(header(e)->fNext, nullptr);
}

// Random allocations, releases, resets and pre-allocations against a shadow model. The model
// knows the carving rules: while the head page has unissued blocks the next block follows the
// last one carved; then the most recently released block comes back; then a page is taken back
// or requested. Every live block is filled with its own pattern and checked on release and at
// the end, so overlapping blocks or a block handed out twice show up as damaged contents.
TEST(TfixedArena, RandomisedAgainstShadowModel) {
    const unsigned int seed = 20261212;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::srand(seed);
    struct Shape {
        unsigned int blockSize, blocksPerPage;
    };
    for (Shape shape : {Shape{8, 16}, Shape{20, 7}, Shape{64, 1}, Shape{200, 33}}) {
        SCOPED_TRACE(::testing::Message() << shape.blockSize << " x " << shape.blocksPerPage);
        RecordingAllocator source;
        TfixedArena arena(shape.blockSize, shape.blocksPerPage, source, "random");
        const unsigned int size = arena.blockSize(), stride = size + 8;
        std::map<char*, unsigned char> live; // block -> pattern
        std::vector<char*> released;         // the model's free list, newest last
        char* lastCarved = nullptr;
        unsigned int unissued = 0;               // blocks left to carve in the head page
        size_t keptPages = 0;                    // pages on the free pages list
        std::map<char*, unsigned int> pageCount; // page -> blocks of it in use
        auto pageOf = [](char* p) {
            return reinterpret_cast<char*>(TheapArena::getHeader(p)->fPage);
        };
        auto check = [&](char* p, unsigned char pattern) {
            for (unsigned int i = 0; i < size; ++i)
                if (static_cast<unsigned char>(p[i]) != pattern)
                    return false;
            return true;
        };
        for (int step = 0; step < 20000; ++step) {
            int op = std::rand() % 100;
            if (op < 55) {
                size_t requests = source.requests.size();
                char* p = static_cast<char*>(arena.allocate());
                ASSERT_NE(p, nullptr);
                if (unissued > 0) {
                    ASSERT_EQ(p, lastCarved + stride) << "step " << step;
                    --unissued;
                    lastCarved = p;
                } else if (!released.empty()) {
                    ASSERT_EQ(p, released.back()) << "step " << step;
                    released.pop_back();
                } else {
                    if (keptPages > 0) {
                        --keptPages;
                        ASSERT_EQ(source.requests.size(), requests);
                    } else {
                        ASSERT_EQ(source.requests.size(), requests + 1);
                        ASSERT_EQ(source.requests.back().size, 48 + stride * shape.blocksPerPage);
                    }
                    ASSERT_EQ(p, pageOf(p) + 48 + 8);
                    auto* page = reinterpret_cast<TfixedArena::TfixedPage*>(pageOf(p));
                    unissued = page->blockCount() - 1;
                    lastCarved = p;
                }
                ASSERT_TRUE(source.holds(p - 8, stride));
                ASSERT_EQ(live.count(p), 0u);
                unsigned char pattern = static_cast<unsigned char>(std::rand());
                std::memset(p, pattern, size);
                live[p] = pattern;
                ASSERT_EQ(countOf(p), ++pageCount[pageOf(p)]);
            } else if (op < 95) {
                if (live.empty())
                    continue;
                auto entry = live.begin();
                std::advance(entry, std::rand() % live.size());
                char* p = entry->first;
                ASSERT_TRUE(check(p, entry->second)) << "step " << step;
                ASSERT_EQ(countOf(p), pageCount[pageOf(p)]--);
                TheapArena::deallocate(p);
                released.push_back(p);
                live.erase(entry);
            } else if (op < 98) {
                unsigned int count = 1 + std::rand() % 40;
                size_t requests = source.requests.size();
                ASSERT_EQ(arena.preAllocate(count), 0);
                if (keptPages > 0) {
                    --keptPages;
                    ASSERT_EQ(source.requests.size(), requests);
                    // The taken-back page keeps its own block count; find it by carving.
                    char* p = static_cast<char*>(arena.allocate());
                    auto* head = reinterpret_cast<TfixedArena::TfixedPage*>(pageOf(p));
                    ASSERT_EQ(p, pageOf(p) + 48 + 8);
                    unissued = head->blockCount() - 1;
                    lastCarved = p;
                    std::memset(p, 0x11, size);
                    live[p] = 0x11;
                    ASSERT_EQ(countOf(p), ++pageCount[pageOf(p)]);
                } else {
                    ASSERT_EQ(source.requests.size(), requests + 1);
                    ASSERT_EQ(source.requests.back().size, 48 + stride * count);
                    char* p = static_cast<char*>(arena.allocate());
                    ASSERT_EQ(p, pageOf(p) + 48 + 8);
                    unissued = count - 1;
                    lastCarved = p;
                    std::memset(p, 0x22, size);
                    live[p] = 0x22;
                    ASSERT_EQ(countOf(p), ++pageCount[pageOf(p)]);
                }
            } else {
                for (auto& [p, pattern] : live)
                    ASSERT_TRUE(check(p, pattern)) << "step " << step;
                arena.reset();
                live.clear();
                released.clear();
                pageCount.clear();
                unissued = 0;
                keptPages = source.live.size();
                ASSERT_EQ(arena.footPrint(), 0u);
            }
            ASSERT_EQ(arena.allocatedPageMemory(), source.liveBytes());
        }
        for (auto& [p, pattern] : live)
            ASSERT_TRUE(check(p, pattern));
    }
}

namespace {

// Counts the assertion alerts raised while it lives.
class AlertCounter : public Treporter {
public:
    AlertCounter() { TassertAlert::setReporter(this); }
    ~AlertCounter() override { TassertAlert::setReporter(nullptr); }
    response reportErrorMsg(Tstring* message, Tstring*) override {
        last = message ? **message : "";
        ++count;
        return kAcknowledged;
    }
    int count = 0;
    std::string last;
};

} // namespace

TEST(TfixedArena, ReleasingABlockTwiceIsReportedAndLeavesTheArenaSound) {
#ifdef FOUNDATION_ARENA_ASAN
    GTEST_SKIP() << "the sanitizer reports the second release itself";
#else
    // The block released twice is at the head of the free list or behind other free blocks
    // (found by the mark a free block of 16 bytes or more carries; an 8-byte block has room
    // only for the list link, so only the head is checked); each time the alert must fire once
    // and later blocks must be distinct.
    struct Case {
        const char* what;
        unsigned int blockSize;
        int releasedAfter; // blocks released between the first release and the repeat
    };
    const Case cases[] = {
        {"at the head of the free list", 24, 0},
        {"behind three other free blocks", 24, 3},
        {"behind one free block, 16-byte blocks", 16, 1},
        {"at the head of the free list, 8-byte blocks", 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AlertCounter alerts;
        TfixedArena arena(c.blockSize, 16, sMallocAllocator, "doubleRelease");
        std::vector<void*> blocks;
        for (int i = 0; i < 8; ++i)
            blocks.push_back(arena.allocate());
        void* twice = blocks[0];
        TheapArena::deallocate(twice);
        for (int i = 1; i <= c.releasedAfter; ++i)
            TheapArena::deallocate(blocks[i]);
        TheapArena::deallocate(twice);
        EXPECT_EQ(alerts.count, 1);
        EXPECT_NE(alerts.last.find("released twice"), std::string::npos) << alerts.last;
        // Every block handed out from now on is distinct from the others and from the live ones.
        std::set<void*> live(blocks.begin() + 1 + c.releasedAfter, blocks.end());
        for (int i = 0; i < 40; ++i) {
            void* p = arena.allocate();
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(live.insert(p).second) << "block " << p << " handed out twice";
            std::memset(p, i, c.blockSize);
        }
        EXPECT_EQ(alerts.count, 1);
    }
    // A block whose contents happen to equal the mark is released as usual.
    AlertCounter alerts;
    TfixedArena arena(16, 2, sMallocAllocator, "markInData"); // one full page
    void* first = arena.allocate();
    void* second = arena.allocate();
    TheapArena::deallocate(first);
    std::memcpy(static_cast<char*>(second) + sizeof(void*), &TheapArena::kReleasedMark,
                sizeof TheapArena::kReleasedMark);
    TheapArena::deallocate(second);
    EXPECT_EQ(alerts.count, 0);
    EXPECT_EQ(arena.allocate(), second);
    EXPECT_EQ(arena.allocate(), first);
#endif
}
