// The stack arena: page sizes for requests that fit and that do not, reuse of reset pages, refused
// pages, reports, purify mode, and a randomised run against a shadow model of the pages.
#include <foundation/memory/TstackArena.h>

#include "tests/memory/arenaTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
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

TEST(TstackArena, ResetReusesTheHeadKeptPageWhenLargeEnough) {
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
    // Kept pages are reused from the oldest: a's page, then b's, then c's.
    EXPECT_EQ(arena.allocate(256), a);
    EXPECT_EQ(arena.allocate(8), b);
    // Only the head of the kept pages is examined: c's page has room for 600, but a request
    // larger than it gets a new page.
    char* d = static_cast<char*>(arena.allocate(700));
    ASSERT_EQ(source.requests.size(), 4u);
    EXPECT_EQ(source.requests.back().size, 40u + 700 + 4);
    EXPECT_NE(d, c);
    EXPECT_EQ(arena.allocate(600), c);
    EXPECT_EQ(source.requests.size(), 4u);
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
                if (!kept.empty() && kept.back().size >= bytes) {
                    ASSERT_EQ(source.requests.size(), requests) << "step " << step;
                    active.push_back(kept.back());
                    kept.pop_back();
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
