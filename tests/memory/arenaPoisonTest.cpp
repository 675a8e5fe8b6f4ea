// Under AddressSanitizer the arenas poison what they do not hand out: a use of a released fixed
// block, of a block never issued, or of a stack block after reset is reported like a use after
// free, and releasing a fixed block twice is caught too. Without the sanitizer there is nothing
// to check, and the cases are skipped.
#include <foundation/memory/TfixedArena.h>
#include <foundation/memory/TstackArena.h>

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
