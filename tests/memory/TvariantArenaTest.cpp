// The variant arena: free-list indices, page and block geometry, splitting and coalescing, the
// tail fast path, the fit search limit, empty pages and the spare, reallocation, purify mode, the
// consistency walk (which must find deliberately broken tags and lists), and randomised runs in
// several configurations against a shadow model of the live blocks and their contents, with the
// consistency walk after every step.
#include <foundation/memory/TvariantArena.h>

#include <foundation/core/Treporter.h>

#include "tests/memory/arenaTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <vector>

using foundation::testing::PurifyScope;
using foundation::testing::RecordingAllocator;
using Tvariant = TvariantArena::Tvariant;

namespace {

Tvariant* blockOf(void* p) {
    return TvariantArena::getVariant(TheapArena::getHeader(p));
}
unsigned int payloadOf(void* p) {
    return TvariantArena::sizeOfBlock(p) - 16;
}

} // namespace

TEST(TvariantArena, FreeListIndices) {
    struct Case {
        unsigned int size, index;
    };
    const Case cases[] = {
        {8, 1},     {16, 2},    {136, 17},  {143, 17},  {144, 22},          {191, 22},
        {192, 23},  {200, 23},  {255, 23},  {256, 26},  {383, 26},          {384, 27},
        {511, 27},  {512, 30},  {767, 30},  {768, 31},  {1023, 31},         {1024, 34},
        {1535, 34}, {4096, 42}, {6143, 42}, {6144, 43}, {0xFFFFFFFFu, 119},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TvariantArena::variantFreeList(c.size), c.index) << c.size;
    EXPECT_EQ(TvariantArena::freeListIndex(136), 17u);
    EXPECT_EQ(TvariantArena::granularity(), 8u);
}

TEST(TvariantArena, PageSizes) {
    struct Case {
        bool perObject;
        unsigned int sizeOrObject, count, expected;
    };
    // page size + two thirds of it rounded down to a multiple of 16; or `count` blocks with their
    // headers; never less than one smallest block.
    const Case cases[] = {
        {false, 4096, 0, 6816}, {false, 1000, 0, 1656}, {false, 0, 0, 32},
        {true, 100, 10, 1200},  {true, 1, 3, 72},       {true, 8, 0, 32},
    };
    RecordingAllocator source;
    TvariantArena arena(4096, TvariantArena::kNoLimit, source);
    EXPECT_EQ(arena.variantPageSize(), 6816u);
    EXPECT_EQ(arena.pageType(), TbaseArena::kVariant);
    EXPECT_TRUE(arena.canFreeMemory());
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sizeOrObject << " " << c.count);
        if (c.perObject)
            arena.setVariantPageSize(c.sizeOrObject, c.count);
        else
            arena.setVariantPageSize(c.sizeOrObject);
        EXPECT_EQ(arena.variantPageSize(), c.expected);
    }
    TvariantArena defaults;
    EXPECT_EQ(defaults.variantPageSize(), 6816u);
    EXPECT_EQ(defaults.fitSearchLimit(), TvariantArena::kNoLimit);
    EXPECT_EQ(defaults.name(), nullptr);
}

TEST(TvariantArena, BlockGeometry) {
    RecordingAllocator source;
    TvariantArena arena(4096, TvariantArena::kNoLimit, source, "geometry");
    char* p = static_cast<char*>(arena.allocate(100));
    ASSERT_EQ(source.requests.size(), 1u);
    EXPECT_EQ(source.requests[0].size, 40u + 6816u);
    EXPECT_EQ(source.requests[0].name, "geometry");
    EXPECT_EQ(p, static_cast<char*>(source.live.begin()->first) + 40 + 16);
    EXPECT_EQ(payloadOf(p), 104u);
    EXPECT_EQ(arena.allocatedMemory(), 104);
    EXPECT_EQ(arena.allocatedPageMemory(), 6856u);
    Tvariant* tail = arena.currentPage()->tail();
    EXPECT_TRUE(tail->isFree());
    EXPECT_EQ(tail->size(), 6816u - 120u - 16u);
    EXPECT_EQ(tail->fPrevSize, 104u);
    EXPECT_EQ(arena.freeListHead(TvariantArena::variantFreeList(6680)), tail);
    // The smallest payload holds a free block's two 8-byte links.
    char* q = static_cast<char*>(arena.allocate(1));
    EXPECT_EQ(q, p + 104 + 16);
    EXPECT_EQ(payloadOf(q), 16u);
    EXPECT_EQ(TvariantArena::sizeOfBlock(q), 32u);
    EXPECT_EQ(arena.currentPage()->allocationCount(), 2u);
    EXPECT_EQ(arena.allocate(0), nullptr);
    EXPECT_EQ(arena.allocate(0xFFFFFFF0u), nullptr);
    EXPECT_EQ(arena.checkConsistency(), 0);
}

TEST(TvariantArena, ReleaseMergesWithFreeNeighbours) {
    RecordingAllocator source;
    TvariantArena arena(4096, TvariantArena::kNoLimit, source);
    void* a = arena.allocate(32);
    void* b = arena.allocate(32);
    void* c = arena.allocate(32);
    void* d = arena.allocate(32);
    unsigned int size = 0;
    TvariantArena::deallocate(b, size);
    EXPECT_EQ(size, 32u); // both neighbours in use
    EXPECT_EQ(arena.freeListHead(4), blockOf(b));
    TvariantArena::deallocate(d, size);
    EXPECT_EQ(size, 6816u - 4 * 48u - 16u + 48u); // merged with the free tail
    TvariantArena::deallocate(c, size);
    // b, c and the tail (d merged in) are one free block after a.
    EXPECT_EQ(size, 6816u - 48u - 16u);
    EXPECT_EQ(arena.freeListHead(4), nullptr);
    EXPECT_EQ(arena.currentPage()->tail(), blockOf(b));
    EXPECT_EQ(arena.currentPage()->allocationCount(), 1u);
    EXPECT_EQ(arena.allocatedMemory(), 32);
    EXPECT_EQ(arena.checkConsistency(), 0);
    TvariantArena::deallocate(a, size);
    EXPECT_EQ(size, 6816u - 16u);
    EXPECT_EQ(arena.checkConsistency(), 0);
    TvariantArena::deallocate(nullptr, size);
    EXPECT_EQ(size, 0u);
}

TEST(TvariantArena, TailFastPathSkipsTheFreeLists) {
    for (unsigned char tail : {0, 1}) {
        SCOPED_TRACE(int{tail});
        RecordingAllocator source;
        TvariantArena arena(4096, TvariantArena::kNoLimit, source, nullptr, 0, tail);
        void* a = arena.allocate(32);
        void* b = arena.allocate(32);
        arena.allocate(32);
        TvariantArena::deallocate(b);
        void* next = arena.allocate(32);
        // With the fast path the request is carved from the tail; without, the exact list
        // gives the released block.
        EXPECT_EQ(next == b, tail == 0);
        EXPECT_EQ(arena.checkConsistency(), 0);
        TvariantArena::deallocate(a);
    }
}

TEST(TvariantArena, FitSearchLimit) {
    struct Case {
        unsigned int limit;
        bool findsLaterBlock;
    };
    const Case cases[] = {{1, false}, {2, true}, {TvariantArena::kNoLimit, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        RecordingAllocator source;
        TvariantArena arena(4096, c.limit, source, nullptr, 0, 0);
        arena.allocate(16);
        void* a = arena.allocate(184);
        arena.allocate(16);
        void* b = arena.allocate(144);
        arena.allocate(16);
        TvariantArena::deallocate(a);
        TvariantArena::deallocate(b); // list 22 now holds b (144) then a (184)
        ASSERT_EQ(arena.freeListHead(22), blockOf(b));
        void* p = arena.allocate(160);
        EXPECT_EQ(p == a, c.findsLaterBlock);
        if (p == a) {
            EXPECT_EQ(payloadOf(p), 184u); // too small a rest to split off
        }
        arena.setFitSearchLimit(TvariantArena::kNoLimit);
        EXPECT_EQ(arena.checkConsistency(), 0);
    }
}

TEST(TvariantArena, EmptyPagesBecomeTheSpare) {
    RecordingAllocator source;
    TvariantArena arena(4096, TvariantArena::kNoLimit, source, "spare", 1, 1);
    void* p = arena.allocate(100);
    auto* page = arena.currentPage();
    unsigned int size = 0;
    TvariantArena::deallocate(p, size);
    EXPECT_EQ(arena.firstPage(), nullptr);
    EXPECT_EQ(arena.currentPage(), nullptr);
    EXPECT_EQ(arena.sparePage(), page);
    EXPECT_EQ(arena.allocatedMemory(), 0);
    EXPECT_TRUE(source.releases.empty());
    EXPECT_EQ(arena.checkConsistency(), 0);
    // A page request that fits reuses the spare.
    void* x = arena.allocate(200);
    EXPECT_EQ(source.requests.size(), 1u);
    EXPECT_EQ(arena.currentPage(), page);
    EXPECT_EQ(arena.sparePage(), nullptr);
    // A block larger than the page size gets a page of its own; emptied, it becomes the spare,
    // and when the first page empties it takes the place and the big page goes back.
    void* big = arena.allocate(8000);
    ASSERT_EQ(source.requests.size(), 2u);
    EXPECT_EQ(source.requests[1].size, 40u + 8016u);
    TvariantArena::deallocate(big);
    EXPECT_EQ(arena.sparePage()->size(), 8016u);
    TvariantArena::deallocate(x);
    EXPECT_EQ(arena.sparePage(), page);
    ASSERT_EQ(source.releases.size(), 1u);
    EXPECT_EQ(source.releases[0], 40u + 8016u);
    // A request the spare is too small for does not take it.
    void* huge = arena.allocate(7000);
    EXPECT_EQ(source.requests.size(), 3u);
    EXPECT_EQ(arena.sparePage(), page);
    TvariantArena::deallocate(huge);
    arena.purgePage();
    EXPECT_EQ(arena.sparePage(), nullptr);
    EXPECT_EQ(arena.allocatedPageMemory(), 0u);
}

TEST(TvariantArena, Reallocate) {
    RecordingAllocator source;
    TvariantArena arena(4096, TvariantArena::kNoLimit, source);
    char* a = static_cast<char*>(arena.allocate(64));
    char* b = static_cast<char*>(arena.allocate(64));
    std::memset(a, 'a', 64);
    std::memset(b, 'b', 64);
    // Shrinking by 40 bytes or more cuts the block and frees the rest.
    EXPECT_EQ(arena.reallocate(a, 16), a);
    EXPECT_EQ(payloadOf(a), 16u);
    EXPECT_EQ(arena.allocatedMemory(), 16 + 64);
    Tvariant* rest = blockOf(a + 32);
    EXPECT_TRUE(rest->isFree());
    EXPECT_EQ(rest->size(), 32u);
    EXPECT_EQ(arena.checkConsistency(), 0);
    // Shrinking by less keeps the block as it is.
    EXPECT_EQ(arena.reallocate(b, 40), b);
    EXPECT_EQ(payloadOf(b), 64u);
    // Growing into the free tail stays in place.
    EXPECT_EQ(arena.reallocate(b, 200), b);
    EXPECT_EQ(payloadOf(b), 200u);
    EXPECT_EQ(std::string(b, 64), std::string(64, 'b'));
    EXPECT_EQ(arena.allocatedMemory(), 16 + 200);
    EXPECT_EQ(arena.checkConsistency(), 0);
    // Growing where the next block is too small moves the block.
    char* moved = static_cast<char*>(arena.reallocate(a, 100));
    EXPECT_NE(moved, a);
    EXPECT_EQ(std::string(moved, 16), std::string(16, 'a'));
    EXPECT_EQ(payloadOf(moved), 104u);
    EXPECT_EQ(arena.allocatedMemory(), 104 + 200);
    EXPECT_EQ(arena.checkConsistency(), 0);
    EXPECT_EQ(arena.reallocate(moved, 100), moved);
    // Below the smallest payload: the smallest payload.
    EXPECT_EQ(arena.reallocate(moved, 3), moved);
    EXPECT_EQ(payloadOf(moved), 16u);
    // When no page can be had the block is kept.
    source.refuse = true;
    EXPECT_EQ(arena.reallocate(moved, 20000), nullptr);
    EXPECT_EQ(std::string(moved, 16), std::string(16, 'a'));
    source.refuse = false;
    char* fresh = static_cast<char*>(arena.reallocate(nullptr, 10));
    EXPECT_EQ(payloadOf(fresh), 16u);
    EXPECT_EQ(arena.checkConsistency(), 0);
}

TEST(TvariantArena, RefusedPages) {
    RecordingAllocator source;
    source.refuse = true;
    TvariantArena arena(4096, TvariantArena::kNoLimit, source);
    EXPECT_EQ(arena.allocate(10), nullptr);
    EXPECT_EQ(arena.preAllocate(10, 10), -1);
    EXPECT_EQ(arena.allocatedPageMemory(), 0u);
    source.refuse = false;
    EXPECT_EQ(arena.preAllocate(24, 10), 0);
    EXPECT_EQ(source.requests.back().size, 40u + 400u);
    // Ten blocks of 24 fill the page without a further request.
    for (int i = 0; i < 10; ++i)
        EXPECT_NE(arena.allocate(24), nullptr);
    EXPECT_EQ(source.requests.size(), 3u);
    EXPECT_EQ(arena.checkConsistency(), 0);
    void* p = arena.allocate(10, 4, 100); // a page for four blocks of 100
    EXPECT_EQ(source.requests.back().size, 40u + 4 * 120u);
    TheapArena::deallocate(p); // routed to the variant arena
    EXPECT_EQ(arena.allocatedMemory(), 240);
    EXPECT_EQ(arena.checkConsistency(), 0);
}

TEST(TvariantArena, PurifyMode) {
    RecordingAllocator source;
    PurifyScope purify;
    TvariantArena arena(4096, TvariantArena::kNoLimit, source);
    char* p = static_cast<char*>(arena.allocate(10));
    char* q = static_cast<char*>(arena.allocate(100));
    EXPECT_EQ(arena.allocatedMemory(), 16 + 104);
    std::memcpy(p, "0123456789", 10);
    char* r = static_cast<char*>(arena.reallocate(p, 50));
    EXPECT_EQ(std::string(r, 10), "0123456789");
    EXPECT_EQ(arena.allocatedMemory(), 56 + 104);
    TvariantArena::deallocate(r);
    TheapArena::deallocate(q);
    EXPECT_EQ(arena.allocatedMemory(), 0);
    EXPECT_EQ(arena.preAllocate(10, 10), 0);
    EXPECT_TRUE(source.requests.empty());
}

// The consistency walk is only worth something if it finds faults: each case breaks one tag or
// link of a small arena (a block in use, a free block between blocks in use, a free tail), checks
// that the walk reports it, and mends it again.
TEST(TvariantArena, ConsistencyWalkFindsBrokenTagsAndLists) {
    RecordingAllocator source;
    TvariantArena arena(4096, TvariantArena::kNoLimit, source, "broken");
    char* used = static_cast<char*>(arena.allocate(48));
    char* released = static_cast<char*>(arena.allocate(48));
    char* other = static_cast<char*>(arena.allocate(48));
    TvariantArena::deallocate(released);
    ASSERT_EQ(arena.checkConsistency(), 0);
    Tvariant* inUse = blockOf(used);
    Tvariant* freeBlock = blockOf(released);
    auto** links = reinterpret_cast<Tvariant**>(released); // next, then the back link
    Tvariant* decoy = nullptr;
    struct Case {
        const char* what;
        std::function<void()> breakIt, mendIt;
    };
    uint32_t saved32 = 0;
    Tvariant* savedLink = nullptr;
    TbaseArena::Tpage* savedPage = nullptr;
    const Case cases[] = {
        {"previous size of a free block", [&] { freeBlock->fPrevSize += 8; },
         [&] { freeBlock->fPrevSize -= 8; }},
        {"free flag cleared on a listed block", [&] { freeBlock->fSizeFree &= ~1u; },
         [&] { freeBlock->fSizeFree |= 1u; }},
        {"payload size of a block in use",
         [&] { saved32 = inUse->fSizeFree, inUse->fSizeFree += 16; },
         [&] { inUse->fSizeFree = saved32; }},
        {"owning page", [&] { savedPage = inUse->fHeader.fPage, inUse->fHeader.fPage = nullptr; },
         [&] { inUse->fHeader.fPage = savedPage; }},
        {"back link",
         [&] {
             FOUNDATION_ARENA_UNPOISON(links, 16);
             savedLink = links[1];
             links[1] = reinterpret_cast<Tvariant*>(&decoy);
         },
         [&] { links[1] = savedLink; }},
        {"next link to a block in use",
         [&] {
             FOUNDATION_ARENA_UNPOISON(links, 16);
             savedLink = links[0];
             links[0] = inUse;
         },
         [&] { links[0] = savedLink; }},
        {"next link to itself (a cycle)",
         [&] {
             FOUNDATION_ARENA_UNPOISON(links, 16);
             savedLink = links[0];
             links[0] = freeBlock;
         },
         [&] { links[0] = savedLink; }},
        {"next link out of the pages",
         [&] {
             FOUNDATION_ARENA_UNPOISON(links, 16);
             savedLink = links[0];
             links[0] = reinterpret_cast<Tvariant*>(&decoy);
         },
         [&] { links[0] = savedLink; }},
        {"allocation count", [&] { arena.currentPage()->incrementAllocationCount(); },
         [&] { arena.currentPage()->decrementAllocationCount(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.breakIt();
        std::ostringstream report;
        EXPECT_GT(arena.checkConsistency(&report), 0);
        EXPECT_NE(report.str().find("variant arena broken: block "), std::string::npos);
        // The walk reads the links through the arena, which poisons them again afterwards.
        FOUNDATION_ARENA_UNPOISON(links, 16);
        c.mendIt();
        FOUNDATION_ARENA_POISON(links, 16);
        EXPECT_EQ(arena.checkConsistency(), 0);
    }
    TvariantArena::deallocate(other);
    TvariantArena::deallocate(used);
    EXPECT_EQ(arena.checkConsistency(), 0);
}

TEST(TvariantArena, RandomisedAgainstShadowModel) {
    struct Config {
        unsigned int pageSize, limit;
        unsigned char releaseEmpty, tail;
    };
    const Config configs[] = {
        {4096, TvariantArena::kNoLimit, 0, 1},
        {4096, TvariantArena::kNoLimit, 1, 0},
        {512, 1, 1, 1},
        {300, 2, 0, 0},
    };
    for (const Config& config : configs) {
        for (uint32_t seed : {11u, 12u}) {
            SCOPED_TRACE(::testing::Message()
                         << "page " << config.pageSize << " limit " << config.limit << " release "
                         << int{config.releaseEmpty} << " tail " << int{config.tail} << " seed "
                         << seed);
            std::mt19937 random(seed);
            RecordingAllocator source;
            TvariantArena arena(config.pageSize, config.limit, source, "random",
                                config.releaseEmpty, config.tail);
            struct Live {
                unsigned int request;
                unsigned char fill;
            };
            std::map<char*, Live> live;
            auto check = [&](char* p) {
                const Live& l = live.at(p);
                for (unsigned int i = 0; i < l.request; ++i)
                    ASSERT_EQ(static_cast<unsigned char>(p[i]), l.fill) << (void*)p << "+" << i;
            };
            auto admit = [&](char* p, unsigned int request) {
                ASSERT_NE(p, nullptr);
                unsigned int payload = payloadOf(p);
                ASSERT_GE(payload, request);
                ASSERT_EQ(payload % 8, 0u);
                ASSERT_TRUE(source.holds(p - 16, payload + 16));
                auto after = live.upper_bound(p);
                if (after != live.end()) {
                    ASSERT_LE(p + payload + 16, after->first) << "overlaps the next live block";
                }
                if (after != live.begin()) {
                    auto before = std::prev(after);
                    ASSERT_LE(before->first + payloadOf(before->first) + 16, p);
                }
                auto fill = static_cast<unsigned char>(random());
                std::memset(p, fill, request);
                live[p] = {request, fill};
            };
            auto randomSize = [&] {
                unsigned int r = random() % 100;
                return r < 5 ? 1000 + random() % 8000 : 1 + random() % 600;
            };
            for (int step = 0; step < 2500; ++step) {
                unsigned int action = random() % 10;
                if (action < 4 || live.empty()) {
                    unsigned int request = randomSize();
                    admit(static_cast<char*>(arena.allocate(request)), request);
                } else if (action < 8) {
                    auto it = live.begin();
                    std::advance(it, random() % live.size());
                    check(it->first);
                    unsigned int own = payloadOf(it->first);
                    unsigned int merged = 0;
                    if (random() % 2)
                        TvariantArena::deallocate(it->first, merged);
                    else
                        TheapArena::deallocate(it->first), merged = own;
                    ASSERT_GE(merged, own);
                    live.erase(it);
                } else if (action < 9) {
                    auto it = live.begin();
                    std::advance(it, random() % live.size());
                    char* p = it->first;
                    check(p);
                    Live old = it->second;
                    unsigned int request = randomSize();
                    char* q = static_cast<char*>(arena.reallocate(p, request));
                    ASSERT_NE(q, nullptr);
                    live.erase(it);
                    unsigned int kept = std::min(old.request, request);
                    for (unsigned int i = 0; i < kept; ++i)
                        ASSERT_EQ(static_cast<unsigned char>(q[i]), old.fill);
                    admit(q, request);
                } else {
                    ASSERT_EQ(arena.preAllocate(1 + random() % 200, 1 + random() % 20), 0);
                }
                ASSERT_EQ(arena.checkConsistency(), 0) << "step " << step;
                int64_t total = 0;
                for (auto& [p, l] : live)
                    total += payloadOf(p);
                ASSERT_EQ(arena.allocatedMemory(), total);
                if (step % 101 == 0)
                    for (auto& [p, l] : live)
                        check(p);
            }
            for (auto& [p, l] : live) {
                check(p);
                TvariantArena::deallocate(p);
            }
            live.clear();
            EXPECT_EQ(arena.allocatedMemory(), 0);
            EXPECT_EQ(arena.checkConsistency(), 0);
            for (auto* page = arena.firstPage(); page;
                 page = static_cast<TvariantArena::TvariantPage*>(page->next()))
                EXPECT_EQ(page->allocationCount(), 0u);
        }
    }
}

// A reset releases every block at once, whether called on the arena or through its base: nothing
// of the old free lists may survive, or blocks of released pages would be handed out.
TEST(TvariantArena, ResetReleasesEveryBlock) {
    for (bool throughBase : {false, true}) {
        SCOPED_TRACE(throughBase);
        RecordingAllocator source;
        TvariantArena arena(4096, TvariantArena::kNoLimit, source, nullptr, 1, 1);
        void* spare = arena.allocate(50); // its page becomes the spare below
        void* big = arena.allocate(9000); // a page of its own
        for (int i = 0; i < 40; ++i)
            arena.allocate(300);
        TvariantArena::deallocate(big);
        ASSERT_NE(arena.sparePage(), nullptr);
        TvariantArena::deallocate(arena.allocate(200)); // some free blocks on the lists
        if (throughBase)
            static_cast<TbaseArena&>(arena).reset();
        else
            arena.reset();
        EXPECT_EQ(arena.firstPage(), nullptr);
        EXPECT_EQ(arena.currentPage(), nullptr);
        EXPECT_EQ(arena.allocatedMemory(), 0);
        for (unsigned int i = 0; i < TvariantArena::kFreeLists; ++i)
            EXPECT_EQ(arena.freeListHead(i), nullptr);
        EXPECT_EQ(arena.checkConsistency(), 0);
        // Only the spare is still held; it serves the next page request.
        EXPECT_EQ(source.liveBytes(), 40u + arena.sparePage()->size());
        size_t requests = source.requests.size();
        void* again = arena.allocate(50);
        EXPECT_EQ(source.requests.size(), requests);
        EXPECT_EQ(arena.checkConsistency(), 0);
        TvariantArena::deallocate(again);
        (void)spare;
    }
}

namespace {

// Counts the assertion alerts raised while it lives.
class AlertCounter : public Treporter {
public:
    AlertCounter() { TassertAlert::setReporter(this); }
    ~AlertCounter() override { TassertAlert::setReporter(nullptr); }
    response reportErrorMsg(Tstring*, Tstring*) override {
        ++count;
        return kAcknowledged;
    }
    int count = 0;
};

} // namespace

TEST(TvariantArena, ReleasingABlockTwiceIsReportedAndLeavesTheArenaSound) {
#ifdef FOUNDATION_ARENA_ASAN
    GTEST_SKIP() << "the sanitizer reports the second release itself";
#else
    // The block released twice stands alone, was merged into its free predecessor, or absorbed
    // its free successor; every case must be reported once, and afterwards the arena must stay
    // consistent and hand out no overlapping blocks.
    struct Case {
        const char* what;
        bool freeBefore, freeAfter;
    };
    const Case cases[] = {
        {"between live blocks", false, false},
        {"merged into the free block before it", true, false},
        {"merged with the free block after it", false, true},
        {"merged on both sides", true, true},
    };
    const unsigned int seed = 20261214;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.what << ", seed " << seed);
        AlertCounter alerts;
        TvariantArena arena(4096);
        std::vector<void*> blocks;
        for (int i = 0; i < 12; ++i)
            blocks.push_back(arena.allocate(24 + 8 * (i % 5)));
        if (c.freeBefore)
            TvariantArena::deallocate(blocks[4]);
        if (c.freeAfter)
            TvariantArena::deallocate(blocks[6]);
        TvariantArena::deallocate(blocks[5]);
        TvariantArena::deallocate(blocks[5]);
        EXPECT_EQ(alerts.count, 1);
        EXPECT_EQ(arena.checkConsistency(), 0);
        std::map<char*, unsigned int> live;
        for (int i = 0; i < 12; ++i)
            if (i != 5 && !(c.freeBefore && i == 4) && !(c.freeAfter && i == 6))
                live[static_cast<char*>(blocks[i])] = 24 + 8 * (i % 5);
        std::mt19937 rng(seed);
        for (int i = 0; i < 200; ++i) {
            unsigned int size = 8 + 8 * (rng() % 12);
            auto* p = static_cast<char*>(arena.allocate(size));
            ASSERT_NE(p, nullptr);
            live[p] = size;
        }
        // No two live blocks overlap.
        char* end = nullptr;
        for (const auto& [at, size] : live) {
            EXPECT_TRUE(end == nullptr || at >= end) << "overlap at " << static_cast<void*>(at);
            end = at + size;
        }
        EXPECT_EQ(arena.checkConsistency(), 0);
        EXPECT_EQ(alerts.count, 1);
    }
#endif
}
