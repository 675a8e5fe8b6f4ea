// The compact arena: page geometry, the order in which the bit set is searched, the spare page,
// release through another arena of the same name (and the heap for addresses no arena holds),
// pre-allocation, refused pages, purify mode, the shared arenas of the plain functions, and a
// randomised run against a shadow model of the live blocks and their contents.
#include <foundation/memory/TcompactArena.h>

#include "tests/memory/arenaTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <vector>

using foundation::testing::PurifyScope;
using foundation::testing::RecordingAllocator;

namespace {

char* at(void* p, long offset) {
    return static_cast<char*>(p) + offset;
}

// The page of an arena that holds `block`, active pages only.
TcompactArena::TcompactPage* pageOf(const TcompactArena& arena, void* block) {
    for (auto* page = arena.firstPage(); page;
         page = static_cast<TcompactArena::TcompactPage*>(page->next()))
        if (page->contains(block))
            return page;
    return nullptr;
}

// Every active page's count equals its set bits, and no bit at or past the block count is set.
void expectCountsMatchBits(const TcompactArena& arena) {
    for (auto* page = arena.firstPage(); page;
         page = static_cast<TcompactArena::TcompactPage*>(page->next())) {
        unsigned int set = 0;
        const uint32_t* words = page->bits().words();
        for (unsigned int w = 0; w <= page->blockCount() / 32; ++w) {
            uint32_t word = words[w];
            if (w == page->blockCount() / 32)
                word &= (uint32_t{1} << (page->blockCount() % 32)) - 1;
            set += static_cast<unsigned int>(std::popcount(word));
        }
        EXPECT_EQ(set, page->allocationCount());
        EXPECT_EQ(page->dataEnd() - page->dataStart(),
                  long{page->blockCount()} * arena.blockSize());
    }
}

} // namespace

TEST(TcompactArena, Geometry) {
    struct Case {
        unsigned int blockSize, pageBytes;
        unsigned int inner, perPage, shift, request;
    };
    // A page is its 80-byte header and the blocks; the request is rounded up to a multiple of 8.
    const Case cases[] = {
        {8, 0x40000, 8, 32758, 3, 0x40000},
        {16, 0x40000, 16, 16379, 4, 262144},
        {24, 0x40000, 24, 10919, 0, 262136},
        {32, 0x40000, 32, 8189, 5, 262128},
        {12, 200, 16, 7, 4, 192},
        {0, 0, 8, 1, 3, 88},
        {40, 81, 40, 1, 0, 120},
        {64, 80 + 640, 64, 10, 6, 720},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.blockSize << " in " << c.pageBytes);
        RecordingAllocator source;
        TcompactArena arena(c.blockSize, c.pageBytes, source, "geometry");
        EXPECT_EQ(arena.blockSize(), c.inner);
        EXPECT_EQ(arena.numBlocksPerPage(), c.perPage);
        EXPECT_EQ(arena.shift(), static_cast<int>(c.shift));
        EXPECT_EQ(arena.pageType(), TbaseArena::kCompact);
        EXPECT_FALSE(arena.canFreeMemory());
        void* first = arena.allocate();
        ASSERT_EQ(source.requests.size(), 1u);
        EXPECT_EQ(source.requests[0].size, c.request);
        EXPECT_EQ(source.requests[0].name, "geometry");
        EXPECT_EQ(arena.allocatedPageMemory(), c.request);
        EXPECT_EQ(first, at(source.live.begin()->first, 80));
        // Successive allocations are adjacent until the page is full; then a new page.
        const unsigned int blocks = arena.firstPage()->blockCount();
        for (unsigned int i = 1; i < blocks; ++i)
            ASSERT_EQ(arena.allocate(), at(first, long{i} * c.inner));
        EXPECT_EQ(source.requests.size(), 1u);
        EXPECT_EQ(arena.firstPage()->allocationCount(), arena.firstPage()->blockCount());
        ASSERT_NE(arena.allocate(), nullptr);
        EXPECT_EQ(source.requests.size(), 2u);
        // Release of a block by address finds its page by range: through a shift or a division.
        char* last = at(first, long{blocks - 1} * c.inner);
        EXPECT_TRUE(arena.deallocate(last));
        if (blocks == 1) {
            EXPECT_NE(arena.sparePage(), nullptr);
        } else {
            EXPECT_EQ(pageOf(arena, first)->allocationCount(), blocks - 1);
        }
        expectCountsMatchBits(arena);
    }
}

// The bit set is searched in a fixed order once the hint (the block after the last one taken,
// or the last one released) fails: the cursor word, the following full words, the valid bits of
// the last word, then the full words before the cursor; in a full word the first byte that is
// not all ones gives its highest clear bit.
TEST(TcompactArena, SearchOrder) {
    RecordingAllocator source;
    TcompactArena arena(8, 80 + 70 * 8, source, nullptr); // 70 blocks: 2 full words and 6 bits
    ASSERT_EQ(arena.numBlocksPerPage(), 70u);
    std::vector<char*> blocks;
    for (int i = 0; i < 70; ++i)
        blocks.push_back(static_cast<char*>(arena.allocate()));
    auto index = [&](void* p) { return (static_cast<char*>(p) - blocks[0]) / 8; };
    struct Step {
        std::vector<int> release;
        std::vector<long> expected;
    };
    const Step steps[] = {
        // The last released (40) through the hint; then word 0: highest clear bit of its
        // first open byte (2, then 1), its second byte (9); then the last word's lowest (66).
        {{9, 1, 2, 66, 40}, {40, 2, 1, 9, 66}},
        // From cursor word 0 (full) on to word 1, where the cursor stays.
        {{35, 37}, {37, 35}},
        // From cursor word 1: no later full word, the last word full: back to word 0.
        {{3, 38}, {38, 3}},
        // The cursor word first, then the last word's valid bits, lowest first.
        {{69, 5, 64, 33}, {33, 5, 64, 69}},
        {{36, 50}, {50, 36}},
        // From cursor word 1 again: the last word's valid bits come before the words behind.
        {{2, 67, 51}, {51, 67, 2}},
    };
    for (const Step& step : steps) {
        for (int i : step.release)
            ASSERT_TRUE(arena.deallocate(blocks[static_cast<size_t>(i)]));
        for (long want : step.expected)
            EXPECT_EQ(index(arena.allocate()), want);
        EXPECT_EQ(arena.firstPage()->allocationCount(), 70u);
        expectCountsMatchBits(arena);
    }
    EXPECT_EQ(source.requests.size(), 1u);
    // The page is full: the next block comes from a new page.
    void* next = arena.allocate();
    EXPECT_EQ(pageOf(arena, next), arena.firstPage());
    EXPECT_EQ(source.requests.size(), 2u);
}

TEST(TcompactArena, EmptiedPagesBecomeTheSpare) {
    RecordingAllocator source;
    TcompactArena arena(16, 80 + 4 * 16, source, "spare");
    std::vector<void*> first, second;
    for (int i = 0; i < 4; ++i)
        first.push_back(arena.allocate());
    for (int i = 0; i < 4; ++i)
        second.push_back(arena.allocate());
    ASSERT_EQ(source.requests.size(), 2u);
    auto* firstPage = pageOf(arena, first[0]);
    for (void* p : first)
        EXPECT_TRUE(arena.deallocate(p));
    EXPECT_EQ(arena.sparePage(), firstPage);
    EXPECT_EQ(pageOf(arena, first[0]), nullptr); // off the active list
    EXPECT_TRUE(source.releases.empty());
    // A release twice of a block of the spare is the arena's own address: not for the heap.
    EXPECT_FALSE(arena.deallocate(first[1]));
    auto* secondPage = pageOf(arena, second[0]);
    for (void* p : second)
        EXPECT_TRUE(arena.deallocate(p));
    EXPECT_EQ(arena.sparePage(), secondPage);
    ASSERT_EQ(source.releases.size(), 1u);
    EXPECT_EQ(source.releases[0], 80u + 64u);
    EXPECT_EQ(arena.allocatedPageMemory(), 144u);
    EXPECT_EQ(arena.firstPage(), nullptr);
    // The spare is taken back before any page is requested; its hint is the last release.
    void* again = arena.allocate();
    EXPECT_EQ(again, second[3]);
    EXPECT_EQ(source.requests.size(), 2u);
    EXPECT_EQ(arena.sparePage(), nullptr);
    EXPECT_TRUE(arena.deallocate(again));
    TcompactArena::purge();
    EXPECT_EQ(arena.sparePage(), nullptr);
    EXPECT_EQ(arena.allocatedPageMemory(), 0u);
}

TEST(TcompactArena, ReleaseThroughAnotherArenaOfTheSameName) {
    static const char kName[] = "shared name";
    static const char kSameText[] = "shared name"; // equal text, another pointer
    RecordingAllocator source;
    TcompactArena owner(16, 512, source, kName);
    TcompactArena sameName(32, 512, source, kName);
    TcompactArena otherName(16, 512, source, kSameText);
    void* keep = owner.allocate();
    void* p = owner.allocate();
    ASSERT_EQ(owner.firstPage()->allocationCount(), 2u);
    EXPECT_TRUE(sameName.deallocate(p));
    EXPECT_EQ(owner.firstPage()->allocationCount(), 1u);
    // Another name pointer does not find it, and the address (inside a page) is left alone
    // rather than handed to the heap.
    EXPECT_FALSE(otherName.deallocate(keep));
    EXPECT_EQ(owner.firstPage()->allocationCount(), 1u);
    // A heap block goes back to the heap (a leak checker would see it otherwise).
    EXPECT_FALSE(otherName.deallocate(std::malloc(24)));
    EXPECT_FALSE(owner.deallocate(nullptr));
    EXPECT_TRUE(owner.deallocate(keep));
    expectCountsMatchBits(owner);
}

TEST(TcompactArena, PreAllocateGivesConsecutiveBlocks) {
    RecordingAllocator source;
    TcompactArena arena(16, 1024, source, nullptr);
    void* single = arena.allocate();
    char* run = static_cast<char*>(arena.preAllocate(10));
    ASSERT_NE(run, nullptr);
    ASSERT_EQ(source.requests.size(), 2u);
    EXPECT_EQ(source.requests[1].size, 80u + 160u);
    auto* page = arena.firstPage();
    EXPECT_EQ(page->blockCount(), 10u);
    EXPECT_EQ(page->allocationCount(), 10u);
    EXPECT_EQ(page->dataStart(), run);
    EXPECT_NE(arena.currentPage(), page); // pushed at the head, not current
    EXPECT_EQ(arena.allocate(), at(single, 16));
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(arena.deallocate(run + 16 * i));
    EXPECT_EQ(arena.sparePage(), page);
    EXPECT_EQ(arena.preAllocate(0), nullptr);
    expectCountsMatchBits(arena);
}

TEST(TcompactArena, RefusedPagesGiveNull) {
    RecordingAllocator source;
    source.refuse = true;
    TcompactArena arena(8, 256, source, nullptr);
    EXPECT_EQ(arena.allocate(), nullptr);
    EXPECT_EQ(arena.preAllocate(4), nullptr);
    EXPECT_EQ(arena.allocatedPageMemory(), 0u);
    source.refuse = false;
    EXPECT_NE(arena.allocate(), nullptr);
}

TEST(TcompactArena, ResetKeepsPagesForReuse) {
    RecordingAllocator source;
    TcompactArena arena(8, 80 + 64, source, nullptr);
    void* a = arena.allocate();
    for (int i = 0; i < 9; ++i)
        arena.allocate();
    ASSERT_EQ(source.requests.size(), 2u);
    arena.reset();
    EXPECT_EQ(arena.firstPage(), nullptr);
    EXPECT_EQ(arena.currentPage(), nullptr);
    // A block from before the reset lies in a kept page: not the heap's.
    EXPECT_FALSE(arena.deallocate(a));
    for (int i = 0; i < 16; ++i)
        EXPECT_NE(arena.allocate(), nullptr);
    EXPECT_EQ(source.requests.size(), 2u);
    expectCountsMatchBits(arena);
}

TEST(TcompactArena, PurifyModeUsesTheHeap) {
    RecordingAllocator source;
    PurifyScope purify;
    TcompactArena arena(8, 1024, source, nullptr);
    void* p = arena.allocate(100);
    std::memset(p, 1, 100); // the size given, not the block size
    EXPECT_TRUE(arena.deallocate(p));
    EXPECT_EQ(arena.preAllocate(3), nullptr);
    EXPECT_TRUE(source.requests.empty());
}

TEST(TcompactArena, SharedArenas) {
    struct Case {
        unsigned int size;
        void* (*allocate)();
        unsigned char (*release)(void*);
        void* (*preAllocate)(unsigned int);
        unsigned int perPage;
    };
    const Case cases[] = {
        {8, compactAllocate8, compactDeallocate8, compactPreAllocate8, 32758},
        {16, compactAllocate16, compactDeallocate16, compactPreAllocate16, 16379},
        {24, compactAllocate24, compactDeallocate24, compactPreAllocate24, 10919},
        {32, compactAllocate32, compactDeallocate32, compactPreAllocate32, 8189},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        TcompactArena& arena = foundation::detail::sharedCompactArena(c.size);
        EXPECT_STREQ(arena.name(), "REVAV ER");
        EXPECT_EQ(arena.blockSize(), c.size);
        EXPECT_EQ(arena.numBlocksPerPage(), c.perPage);
        char* a = static_cast<char*>(c.allocate());
        char* b = static_cast<char*>(c.allocate());
        std::memset(a, 0xA5, c.size);
        std::memset(b, 0x5A, c.size);
        EXPECT_NE(a, b);
        EXPECT_EQ(static_cast<unsigned char>(a[c.size - 1]), 0xA5);
        // The arenas share one name pointer: a block released through another size's function
        // is found by its own arena.
        const Case& other = cases[(&c - cases + 1) % 4];
        EXPECT_TRUE(other.release(a));
        EXPECT_TRUE(c.release(b));
        char* run = static_cast<char*>(c.preAllocate(10));
        ASSERT_NE(run, nullptr);
        auto* page = pageOf(arena, run);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->allocationCount(), 10u);
        for (int i = 0; i < 10; ++i)
            EXPECT_TRUE(c.release(run + c.size * i));
        EXPECT_EQ(arena.sparePage(), page);
    }
    TcompactArena::purge();
}

TEST(TcompactArena, RandomisedAgainstShadowModel) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        static const char kName[] = "random";
        RecordingAllocator source;
        const unsigned int size = seed == 2 ? 24 : 8 * seed;
        TcompactArena arena(size, 80 + 37 * size, source, kName); // pages of 37 blocks
        TcompactArena sibling(32, 512, source, kName);
        std::map<char*, unsigned char> live; // block -> fill byte
        auto check = [&](char* p) {
            for (unsigned int i = 0; i < size; ++i)
                ASSERT_EQ(static_cast<unsigned char>(p[i]), live[p]) << "block " << (void*)p;
        };
        for (int step = 0; step < 4000; ++step) {
            unsigned int action = random() % 10;
            if (action < 5 || live.empty()) {
                char* p = static_cast<char*>(arena.allocate());
                ASSERT_NE(p, nullptr);
                ASSERT_TRUE(source.holds(p, size));
                ASSERT_EQ(live.count(p), 0u) << "handed out twice";
                auto after = live.upper_bound(p);
                if (after != live.end()) {
                    ASSERT_GE(after->first, p + size);
                }
                if (after != live.begin()) {
                    ASSERT_LE(std::prev(after)->first + size, p);
                }
                auto fill = static_cast<unsigned char>(random());
                std::memset(p, fill, size);
                live[p] = fill;
            } else if (action < 9) {
                auto it = live.begin();
                std::advance(it, random() % live.size());
                check(it->first);
                // Now and then through the sibling, which finds it by the shared name.
                bool found =
                    random() % 4 == 0 ? sibling.deallocate(it->first) : arena.deallocate(it->first);
                ASSERT_TRUE(found);
                live.erase(it);
            } else {
                unsigned int count = 1 + random() % 50;
                char* run = static_cast<char*>(arena.preAllocate(count));
                ASSERT_NE(run, nullptr);
                for (unsigned int i = 0; i < count; ++i) {
                    char* p = run + size_t{size} * i;
                    ASSERT_EQ(live.count(p), 0u);
                    std::memset(p, static_cast<int>(i), size);
                    live[p] = static_cast<unsigned char>(i);
                }
            }
            unsigned int counted = 0;
            for (auto* page = arena.firstPage(); page;
                 page = static_cast<TcompactArena::TcompactPage*>(page->next()))
                counted += page->allocationCount();
            ASSERT_EQ(counted, live.size());
            if (auto* spare = arena.sparePage()) {
                ASSERT_EQ(spare->allocationCount(), 0u);
            }
            if (step % 97 == 0) {
                expectCountsMatchBits(arena);
                for (auto& [p, fill] : live)
                    check(p);
            }
        }
        for (auto& [p, fill] : live) {
            check(p);
            ASSERT_TRUE(arena.deallocate(p));
        }
        EXPECT_EQ(arena.firstPage(), nullptr);
        // Only the spare is left.
        EXPECT_EQ(source.liveBytes(), arena.sparePage() ? arena.sparePage()->size() + 80u : 0u);
    }
}

TEST(TcompactArena, ResetThroughTheBaseForgetsTheCurrentPage) {
    RecordingAllocator source;
    TcompactArena arena(8, 80 + 64, source, nullptr);
    for (int i = 0; i < 3; ++i)
        arena.allocate();
    ASSERT_NE(arena.currentPage(), nullptr);
    static_cast<TbaseArena&>(arena).reset();
    EXPECT_EQ(arena.currentPage(), nullptr);
    // The kept page is taken back through the kept pages, cleared, not carved on from its old
    // state: every one of its blocks is handed out exactly once.
    std::vector<void*> blocks;
    for (int i = 0; i < 8; ++i)
        blocks.push_back(arena.allocate());
    EXPECT_EQ(source.requests.size(), 1u);
    std::sort(blocks.begin(), blocks.end());
    EXPECT_EQ(std::adjacent_find(blocks.begin(), blocks.end()), blocks.end());
    EXPECT_EQ(arena.firstPage()->allocationCount(), 8u);
    expectCountsMatchBits(arena);
}
