// The heap page source: labelled requests, the empty request, release, and an arena on it.
#include <foundation/memory/Tallocator.h>
#include <foundation/memory/TfixedArena.h>

#include <gtest/gtest.h>

#include <cstring>

TEST(TmallocAllocator, AllocatesUsableBlocksAndRefusesEmptyOnes) {
    EXPECT_EQ(TmallocAllocator::alloc(0, "none"), nullptr);
    EXPECT_EQ(sMallocAllocator.allocate(0, nullptr), nullptr);
    Tallocator& source = sMallocAllocator;
    for (unsigned int size : {1u, 8u, 4096u, 31743u, 31744u, 1u << 20}) {
        SCOPED_TRACE(size);
        void* block = source.allocate(size, size % 2 ? nullptr : "label");
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
        std::memset(block, 0xEE, size);
        source.free(block, size);
    }
}

TEST(TmallocAllocator, IsTheDefaultLabelForNamelessPages) {
    EXPECT_STREQ(TmallocAllocator::kDefaultLabel, "Render Arena");
    // An arena on the library's page source works end to end.
    TfixedArena arena(16, 4, sMallocAllocator, nullptr);
    void* blocks[9];
    for (void*& p : blocks) {
        p = arena.allocate();
        ASSERT_NE(p, nullptr);
        std::memset(p, 0x77, 16);
    }
    EXPECT_EQ(arena.allocatedPageMemory(), 3u * (48 + 4 * 24));
    for (void* p : blocks)
        TheapArena::deallocate(p);
}
