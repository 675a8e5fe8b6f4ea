// The stack arena: page sizes for requests that fit and that do not, reuse of reset pages, refused
// pages, reports, purify mode, and a randomised run against a shadow model of the pages.
#include <foundation/memory/TstackArena.h>

#include "tests/memory/arenaTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

using foundation::testing::PurifyScope;
using foundation::testing::RecordingAllocator;

TEST(TstackArena, PagesFitTheirRequests) {
    RecordingAllocator source;
    TstackArena arena(1000, source);
    EXPECT_EQ(arena.pageType(), TbaseArena::kStack);
    EXPECT_FALSE(arena.canFreeMemory());
    EXPECT_EQ(arena.name(), nullptr);
    // A first request larger than the page size gets a page of its own size, and fills it.
    char* big = static_cast<char*>(arena.allocate(1500));
    ASSERT_EQ(source.requests.size(), 1u);
    EXPECT_EQ(source.requests[0].size, 40u + 1504);
    EXPECT_EQ(source.requests[0].name, "(null)");
    EXPECT_EQ(big, static_cast<char*>(source.live.begin()->first) + 40);
    char* small = static_cast<char*>(arena.allocate(8));
    ASSERT_EQ(source.requests.size(), 2u);
    EXPECT_EQ(source.requests[1].size, 40u + 1000);
    // Blocks follow each other, each rounded up to a multiple of 8.
    EXPECT_EQ(arena.allocate(1), small + 8);
    EXPECT_EQ(arena.allocate(17), small + 16);
    EXPECT_EQ(arena.allocate(0), small + 40);
    EXPECT_EQ(arena.allocate(960), small + 40);
    EXPECT_EQ(source.requests.size(), 2u); // exactly full
    // A page size given with the request.
    arena.allocate(8, 100);
    EXPECT_EQ(source.requests.back().size, 40u + 104);
    EXPECT_EQ(arena.allocatedPageMemory(), 1544u + 1040 + 144);
    EXPECT_EQ(arena.footPrint(), 1544u + 1040 + 144);
    std::ostringstream report;
    arena.setName("Stack");
    arena.debug(report);
    EXPECT_EQ(report.str(), "Base Arena:\tStack\n"
                            "\tAllocated bytes: 2728\n"
                            "\t\tpage: 104 bytes, 1 objects allocated.\n"
                            "\t\tpage: 1000 bytes, 5 objects allocated.\n"
                            "\t\tpage: 1504 bytes, 1 objects allocated.\n"
                            "=====================================================\n");
}

TEST(TstackArena, ObjectConstructorSizesPages) {
    RecordingAllocator source;
    TstackArena arena(12, 10, source);
    EXPECT_EQ(arena.pageSize(), 160u);
    TstackArena plain(1001, source);
    EXPECT_EQ(plain.pageSize(), 1001u);
    plain.allocate(8);
    EXPECT_EQ(source.requests.back().size, 40u + 1008);
    TstackArena noPages(0, source);
    noPages.allocate(24);
    EXPECT_EQ(source.requests.back().size, 40u + 24);
}

TEST(TstackArena, ResetReusesTheSmallestKeptPageThatFits) {
    RecordingAllocator source;
    TstackArena arena(256, source);
    char* a = static_cast<char*>(arena.allocate(200));
    char* b = static_cast<char*>(arena.allocate(200));
    char* c = static_cast<char*>(arena.allocate(600));
    ASSERT_EQ(source.requests.size(), 3u);
    uint64_t memory = arena.allocatedPageMemory();
    arena.reset();
    EXPECT_EQ(arena.allocatedPageMemory(), memory);
    EXPECT_EQ(arena.footPrint(), 0u);
    // The smallest kept page that fits, the oldest among equals: a's page, then b's.
    EXPECT_EQ(arena.allocate(256), a);
    EXPECT_EQ(arena.allocate(8), b);
    // No kept page holds 700 bytes: a new page.
    char* d = static_cast<char*>(arena.allocate(700));
    ASSERT_EQ(source.requests.size(), 4u);
    EXPECT_EQ(source.requests.back().size, 40u + 700 + 4);
    EXPECT_NE(d, c);
    EXPECT_EQ(arena.allocate(600), c);
    EXPECT_EQ(source.requests.size(), 4u);
    // A large block passes over a kept page too small for it and still takes its old page.
    arena.reset();
    EXPECT_EQ(arena.allocate(650), d);
    EXPECT_EQ(arena.allocate(100), a);
    EXPECT_EQ(source.requests.size(), 4u);
    // The pages this frame did not use (b's and c's) go back at the next reset.
    arena.reset();
    EXPECT_EQ(arena.allocatedPageMemory(), uint64_t{40 + 256} + 40 + 704);
    EXPECT_EQ(source.liveBytes(), arena.allocatedPageMemory());
}

TEST(TstackArena, FootprintLevelsOffAcrossFrames) {
    // Per-frame scratch use: the same kind of workload every frame, small blocks mixed with
    // large ones that get pages of their own. Over 30 frames the memory held must stay near
    // what one frame needs, whether the frames repeat exactly or vary.
    struct Case {
        const char* what;
        bool sameEveryFrame;
    };
    const Case cases[] = {{"identical frames", true}, {"varying frames", false}};
    const unsigned int seed = 31337;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.what << ", seed " << seed);
        std::mt19937 rng(seed);
        auto frame = [&](TstackArena& arena, unsigned int frameSeed) {
            std::mt19937 local(frameSeed);
            uint64_t total = 0;
            while (total < 11u << 20) {
                unsigned int size = local() % 16 == 0 ? 100000 + local() % 900000 : local() % 2048;
                ASSERT_NE(arena.allocate(size), nullptr);
                total += size;
            }
        };
        uint64_t largestFrame = 0; // what one frame needs in a fresh arena
        uint64_t largestHeld = 0;
        std::vector<uint64_t> held;
        TstackArena arena(65536, sMallocAllocator);
        for (int cycle = 0; cycle < 30; ++cycle) {
            const unsigned int frameSeed = c.sameEveryFrame ? seed : static_cast<unsigned>(rng());
            {
                TstackArena fresh(65536, sMallocAllocator);
                frame(fresh, frameSeed);
                largestFrame = std::max(largestFrame, fresh.allocatedPageMemory());
            }
            frame(arena, frameSeed);
            largestHeld = std::max(largestHeld, arena.allocatedPageMemory());
            arena.reset();
            held.push_back(arena.allocatedPageMemory());
        }
        EXPECT_LE(largestHeld, largestFrame * 2) << "one frame needs " << largestFrame;
        if (c.sameEveryFrame) {
            EXPECT_EQ(held.back(), held.front());
        }
    }
}

TEST(TstackArena, DeallocateDoesNothing) {
    RecordingAllocator source;
    TstackArena arena(64, source);
    char* a = static_cast<char*>(arena.allocate(16));
    std::memset(a, 0x3C, 16);
    TstackArena::deallocate(a);
    TstackArena::deallocate(nullptr);
    EXPECT_EQ(a[15], 0x3C);
    EXPECT_EQ(arena.allocate(8), a + 16);
}

TEST(TstackArena, RefusedAndImpossiblePagesGiveNull) {
    RecordingAllocator source;
    TstackArena arena(64, source);
    source.refuse = true;
    EXPECT_EQ(arena.allocate(8), nullptr);
    EXPECT_EQ(arena.allocatedPageMemory(), 0u);
    source.refuse = false;
    size_t requests = source.requests.size();
    EXPECT_EQ(arena.allocate(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(arena.allocate(0xFFFFFFF0u), nullptr);
    EXPECT_EQ(source.requests.size(), requests);
    EXPECT_NE(arena.allocate(8), nullptr);
}

TEST(TstackArena, PurifyModeAndResetFreeEveryBlock) {
    RecordingAllocator source;
    PurifyScope purify;
    TstackArena arena(64, source);
    std::vector<char*> blocks;
    for (unsigned int size : {1u, 100u, 1000u, 0u}) {
        char* p = static_cast<char*>(arena.allocate(size));
        auto* header = reinterpret_cast<TpureArena::Tpurified*>(p) - 1;
        EXPECT_EQ(header->fMagic, TpureArena::Tpurified::kMagic);
        EXPECT_EQ(header->fArena, &arena);
        std::memset(p, 1, size);
        blocks.push_back(p);
    }
    EXPECT_TRUE(source.requests.empty());
    arena.reset(); // the sanitizer build would report any block left behind
    char* p = static_cast<char*>(arena.allocate(8));
    EXPECT_EQ((reinterpret_cast<TpureArena::Tpurified*>(p) - 1)->fNext, nullptr);
}

// Random requests and resets against a model of the pages: each block must lie at the model's
// next offset in the model's head page, and every block's pattern must survive until reset.
TEST(TstackArena, RandomisedAgainstShadowModel) {
    const unsigned int seed = 4242;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::srand(seed);
    RecordingAllocator source;
    {
        TstackArena arena(512, source);
        struct Page {
            char* data;
            unsigned int size, used;
        };
        std::vector<Page> active, kept; // head last
        struct Block {
            char* p;
            unsigned int size;
            unsigned char pattern;
        };
        std::vector<Block> live;
        for (int step = 0; step < 20000; ++step) {
            if (std::rand() % 200 == 0) {
                for (const Block& b : live)
                    for (unsigned int i = 0; i < b.size; ++i)
                        ASSERT_EQ(static_cast<unsigned char>(b.p[i]), b.pattern) << "step " << step;
                arena.reset();
                live.clear();
                kept.clear(); // pages this frame did not use are given back
                while (!active.empty()) {
                    kept.push_back(active.back());
                    active.pop_back();
                }
                continue;
            }
            unsigned int size = std::rand() % 4 == 0 ? std::rand() % 1500 : std::rand() % 64;
            unsigned int pageSize = std::rand() % 8 == 0 ? std::rand() % 2000 : 0;
            unsigned int bytes = (size + 7) & ~7u;
            size_t requests = source.requests.size();
            char* p = static_cast<char*>(arena.allocate(size, pageSize));
            ASSERT_NE(p, nullptr);
            if (active.empty() || active.back().used + bytes > active.back().size) {
                // The smallest kept page that fits, the one nearest the head among equals.
                auto best = kept.end();
                for (auto it = kept.end(); it != kept.begin();) {
                    --it;
                    if (it->size >= bytes && (best == kept.end() || it->size < best->size))
                        best = it;
                }
                if (best != kept.end()) {
                    ASSERT_EQ(source.requests.size(), requests) << "step " << step;
                    active.push_back(*best);
                    kept.erase(best);
                    active.back().used = 0;
                } else {
                    ASSERT_EQ(source.requests.size(), requests + 1) << "step " << step;
                    unsigned int data = ((pageSize ? pageSize : 512) + 7) & ~7u;
                    if (data < bytes)
                        data = bytes;
                    ASSERT_EQ(source.requests.back().size, 40 + data);
                    active.push_back({p, data, 0});
                }
            }
            Page& head = active.back();
            ASSERT_EQ(p, head.data + head.used) << "step " << step;
            head.used += bytes;
            ASSERT_TRUE(source.holds(p, bytes));
            unsigned char pattern = static_cast<unsigned char>(std::rand());
            std::memset(p, pattern, size);
            live.push_back({p, size, pattern});
            ASSERT_EQ(arena.allocatedPageMemory(), source.liveBytes());
        }
    }
    EXPECT_TRUE(source.live.empty());
}
