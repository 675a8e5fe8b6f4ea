// Under AddressSanitizer the arenas poison what they do not hand out: a use of a released fixed
// block, of a block never issued, or of a stack block after reset is reported like a use after
// free, and releasing a fixed block twice is caught too; so are uses of released compact blocks
// and of released or merged variant blocks. Without the sanitizer there is nothing
// to check, and the cases are skipped.
#include <foundation/memory/TcompactArena.h>
#include <foundation/memory/TfixedArena.h>
#include <foundation/memory/TstackArena.h>
#include <foundation/memory/TvariantArena.h>

#include <gtest/gtest.h>

namespace {

#ifdef FOUNDATION_ARENA_ASAN
constexpr bool kPoisoned = true;
#else
constexpr bool kPoisoned = false;
#endif

// Kept out of line and volatile so that the compiler cannot drop the access.
void touch(void* p) {
    *static_cast<volatile char*>(p) = 1;
}

} // namespace

class arenaPoison : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kPoisoned)
            GTEST_SKIP() << "built without AddressSanitizer";
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(arenaPoison, UseOfAReleasedFixedBlockIsCaught) {
    TfixedArena arena(16, 8, sMallocAllocator, "poison");
    void* a = arena.allocate();
    void* b = arena.allocate();
    touch(a); // in use: fine
    TheapArena::deallocate(a);
    touch(b); // its neighbour is still usable
    EXPECT_DEATH(touch(static_cast<char*>(a) + 8), "use-after-poison");
    EXPECT_DEATH(TheapArena::deallocate(a), "use-after-poison");
    // Handed out again (once the page's unissued blocks are used up), it is usable again.
    for (int i = 0; i < 6; ++i)
        arena.allocate();
    void* again = arena.allocate();
    ASSERT_EQ(again, a);
    touch(static_cast<char*>(again) + 8);
}

TEST_F(arenaPoison, UnissuedBlocksArePoisoned) {
    TfixedArena arena(16, 8, sMallocAllocator, "poison");
    char* a = static_cast<char*>(arena.allocate());
    EXPECT_DEATH(touch(a + 24), "use-after-poison"); // the next block, not yet issued
    touch(a + 15);
}

TEST_F(arenaPoison, StackBlocksArePoisonedAfterReset) {
    TstackArena arena(256, sMallocAllocator);
    char* a = static_cast<char*>(arena.allocate(32));
    touch(a + 31);
    EXPECT_DEATH(touch(a + 32), "use-after-poison"); // not carved yet
    arena.reset();
    EXPECT_DEATH(touch(a), "use-after-poison");
    EXPECT_EQ(arena.allocate(8), a);
    touch(a);
}

TEST_F(arenaPoison, UseOfAReleasedCompactBlockIsCaught) {
    TcompactArena arena(16, 1024, sMallocAllocator, "poison");
    char* a = static_cast<char*>(arena.allocate());
    char* b = static_cast<char*>(arena.allocate());
    touch(a + 15);
    EXPECT_DEATH(touch(b + 16), "use-after-poison"); // the next block, not yet issued
    arena.deallocate(a);
    touch(b);
    EXPECT_DEATH(touch(a + 8), "use-after-poison");
    EXPECT_EQ(arena.allocate(), a); // the hint gives the released block back
    touch(a + 8);
    arena.deallocate(a);
    arena.deallocate(b);
}

TEST_F(arenaPoison, UseOfAReleasedVariantBlockIsCaught) {
    TvariantArena arena(4096);
    char* a = static_cast<char*>(arena.allocate(48));
    char* b = static_cast<char*>(arena.allocate(48));
    char* c = static_cast<char*>(arena.allocate(48));
    TvariantArena::deallocate(b);
    touch(a + 47);
    touch(c);
    // The free-list links and the rest of the payload alike.
    EXPECT_DEATH(touch(b), "use-after-poison");
    EXPECT_DEATH(touch(b + 40), "use-after-poison");
    // Merged with the free block before it, c's header lies inside a free payload.
    TvariantArena::deallocate(c);
    EXPECT_DEATH(touch(c - 4), "use-after-poison");
    EXPECT_DEATH(touch(a + 48 + 100), "use-after-poison"); // the free tail
    EXPECT_EQ(arena.checkConsistency(), 0);
    char* again = static_cast<char*>(arena.allocate(100));
    touch(again + 99);
    TvariantArena::deallocate(again);
    TvariantArena::deallocate(a);
}
