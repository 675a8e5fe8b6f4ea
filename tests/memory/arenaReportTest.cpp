// The reports of the compact and variant arenas, compared with golden files: the registry report
// of TcompactArena::debug (which skips compact arenas without pages, the four shared ones among
// them while they hold nothing) and the variant arena's own report, including a nameless arena.
#include <foundation/memory/TcompactArena.h>
#include <foundation/memory/TvariantArena.h>

#include "tests/memory/arenaTestSupport.h"

#include "tests/testing/golden.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

using foundation::testing::RecordingAllocator;

namespace {

using foundation::testing::golden;

} // namespace

TEST(arenaReport, RegistryReport) {
    // The shared arenas hold no active pages unless a test left blocks in them.
    TcompactArena::purge();
    for (unsigned int size : {8u, 16u, 24u, 32u})
        ASSERT_EQ(foundation::detail::sharedCompactArena(size).firstPage(), nullptr);
    RecordingAllocator source;
    TcompactArena compact(16, 80 + 10 * 16, source, "report compact");
    TcompactArena empty(8, 4096, source, "no pages");
    TvariantArena variant(1000, TvariantArena::kNoLimit, source, "report variant");
    void* blocks[12];
    for (void*& p : blocks)
        p = compact.allocate();
    compact.deallocate(blocks[0]);
    void* run = compact.preAllocate(3);
    void* a = variant.allocate(100);
    void* b = variant.allocate(30);
    void* c = variant.allocate(2000); // a page of its own
    TvariantArena::deallocate(b);
    std::ostringstream os;
    TcompactArena::debug(os);
    EXPECT_EQ(os.str(), golden("arenaRegistryReport.txt"));
    for (int i = 0; i < 3; ++i)
        compact.deallocate(static_cast<char*>(run) + 16 * i);
    for (int i = 1; i < 12; ++i)
        compact.deallocate(blocks[i]);
    TvariantArena::deallocate(a);
    TvariantArena::deallocate(c);
}

TEST(arenaReport, NamelessVariantArena) {
    RecordingAllocator source;
    TvariantArena variant(100, TvariantArena::kNoLimit, source);
    std::ostringstream os;
    variant.debug(os);
    void* p = variant.allocate(24);
    variant.debug(os);
    TvariantArena::deallocate(p);
    variant.debug(os);
    EXPECT_EQ(os.str(), golden("arenaVariantReport.txt"));
}
