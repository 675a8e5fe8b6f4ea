// The mapped-memory block allocator: allocation, resizing with and without moving, release and the
// registry of sizes. Resizing is checked for what callers rely on: the bytes kept survive, the
// bytes gained read as zero (even where a shrink left old bytes in the last page), and an address
// the allocator did not make is refused without harm.
#include <foundation/memory/mmap.h>

#include "foundation/platform/virtualMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Writes a recognisable pattern over [from, to).
void paint(void* block, size_t from, size_t to) {
    auto* bytes = static_cast<unsigned char*>(block);
    for (size_t i = from; i < to; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + 1);
}

// The first byte of [from, to) that does not hold the pattern, or `to`.
size_t paintedUpTo(const void* block, size_t from, size_t to) {
    auto* bytes = static_cast<const unsigned char*>(block);
    for (size_t i = from; i < to; ++i)
        if (bytes[i] != static_cast<unsigned char>(i * 7 + 1))
            return i;
    return to;
}

// The first non-zero byte of [from, to), or `to`.
size_t zeroUpTo(const void* block, size_t from, size_t to) {
    auto* bytes = static_cast<const unsigned char*>(block);
    for (size_t i = from; i < to; ++i)
        if (bytes[i] != 0)
            return i;
    return to;
}

const size_t kPage = foundation::platform::pageSize();

} // namespace

TEST(mmapAlloc, ZeroBytesGiveNull) {
    EXPECT_EQ(mmapAlloc(0, "test"), nullptr);
}

TEST(mmapAlloc, BlocksAreZeroFilledAndRegistered) {
    for (size_t size :
         {size_t{1}, size_t{100}, kPage - 1, kPage, kPage + 1, size_t{64512}, size_t{1} << 20}) {
        SCOPED_TRACE(size);
        void* block = mmapAlloc(size, "test");
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kPage, 0u);
        EXPECT_EQ(zeroUpTo(block, 0, size), size);
        EXPECT_EQ(mmapSize(block), size);
        paint(block, 0, size); // the whole block is writable
        EXPECT_EQ(mmapFree(block), size);
        EXPECT_EQ(mmapSize(block), 0u);
    }
}

TEST(mmapAlloc, ImpossibleSizesGiveNull) {
    EXPECT_EQ(mmapAlloc(SIZE_MAX, "test"), nullptr);
    EXPECT_EQ(mmapAlloc(SIZE_MAX - kPage, "test"), nullptr);
    EXPECT_EQ(mmapAlloc(size_t{1} << 62, "test"), nullptr);
}

TEST(mmapSize, UnknownAddressesGiveZero) {
    int local = 0;
    void* heap = std::malloc(16);
    EXPECT_EQ(mmapSize(nullptr), 0u);
    EXPECT_EQ(mmapSize(&local), 0u);
    EXPECT_EQ(mmapSize(heap), 0u);
    // Only a block's own address is registered, not addresses inside it.
    char* block = static_cast<char*>(mmapAlloc(3 * kPage, "test"));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(mmapSize(block + 1), 0u);
    EXPECT_EQ(mmapSize(block + kPage), 0u);
    EXPECT_EQ(mmapFree(block + kPage), 0u);
    EXPECT_EQ(mmapSize(block), 3 * kPage);
    EXPECT_EQ(mmapFree(block), 3 * kPage);
    std::free(heap);
}

TEST(mmapFree, ReturnsTheSizeOnceAndIgnoresUnknownAddresses) {
    void* block = mmapAlloc(12345, "test");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(mmapFree(block), 12345u);
    EXPECT_EQ(mmapFree(block), 0u); // already released
    EXPECT_EQ(mmapFree(nullptr), 0u);
    int local = 0;
    EXPECT_EQ(mmapFree(&local), 0u);
    void* heap = std::malloc(8);
    EXPECT_EQ(mmapFree(heap), 0u);
    std::free(heap); // still the C heap's to release
}

TEST(mmapRealloc, NullBlockAllocates) {
    void* block = mmapRealloc(nullptr, 5000, "test");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(mmapSize(block), 5000u);
    EXPECT_EQ(zeroUpTo(block, 0, 5000), 5000u);
    EXPECT_EQ(mmapFree(block), 5000u);
    EXPECT_EQ(mmapRealloc(nullptr, 0, "test"), nullptr);
}

TEST(mmapRealloc, UnknownAddressGivesNull) {
    int local = 0;
    EXPECT_EQ(mmapRealloc(&local, 100, "test"), nullptr);
    void* heap = std::malloc(32);
    std::memset(heap, 0x5A, 32);
    EXPECT_EQ(mmapRealloc(heap, 100000, "test"), nullptr);
    // The refused block is untouched.
    EXPECT_EQ(static_cast<unsigned char*>(heap)[31], 0x5A);
    std::free(heap);
    void* block = mmapAlloc(100, "test");
    EXPECT_EQ(mmapRealloc(static_cast<char*>(block) + 8, 200, "test"), nullptr);
    EXPECT_EQ(mmapSize(block), 100u);
    mmapFree(block);
}

TEST(mmapRealloc, ResizingKeepsContentsAndGainsZeros) {
    // A path through sizes within a page, across pages and back, each step checking that the
    // common prefix survived and that every byte beyond the old size reads as zero.
    const size_t sizes[] = {100, 200,       50,    kPage - 1, kPage + 1, 10 * kPage, 3 * kPage + 7,
                            10,  5 * kPage, 64512, 1 << 20,   kPage / 2, 2 * kPage,  1};
    void* block = mmapAlloc(sizes[0], "test");
    ASSERT_NE(block, nullptr);
    paint(block, 0, sizes[0]);
    size_t size = sizes[0];
    for (size_t next : sizes) {
        SCOPED_TRACE(::testing::Message() << size << " -> " << next);
        void* moved = mmapRealloc(block, next, "test");
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(mmapSize(moved), next);
        if (moved != block) {
            EXPECT_EQ(mmapSize(block), 0u);
        }
        size_t kept = size < next ? size : next;
        EXPECT_EQ(paintedUpTo(moved, 0, kept), kept);
        EXPECT_EQ(zeroUpTo(moved, kept, next), next);
        paint(moved, 0, next);
        block = moved;
        size = next;
    }
    EXPECT_EQ(mmapFree(block), size);
}

TEST(mmapRealloc, ShrinkThenGrowShowsZeros) {
    // The bytes a shrink cut off must not come back: neither in the page the block ends in nor
    // in pages it regains.
    struct Row {
        size_t first;
        size_t shrunk;
        size_t regrown;
    } rows[] = {
        {kPage, 10, kPage},
        {3 * kPage, kPage + 5, 3 * kPage},
        {3 * kPage + 100, 2 * kPage - 1, 3 * kPage + 100},
        {8 * kPage, 1, 8 * kPage},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << row.first << " -> " << row.shrunk << " -> " << row.regrown);
        void* block = mmapAlloc(row.first, "test");
        ASSERT_NE(block, nullptr);
        paint(block, 0, row.first);
        block = mmapRealloc(block, row.shrunk, "test");
        ASSERT_NE(block, nullptr);
        block = mmapRealloc(block, row.regrown, "test");
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(paintedUpTo(block, 0, row.shrunk), row.shrunk);
        EXPECT_EQ(zeroUpTo(block, row.shrunk, row.regrown), row.regrown);
        EXPECT_EQ(mmapFree(block), row.regrown);
    }
}

TEST(mmapGrow, UnknownBlockIsRefused) {
    int local = 0;
    EXPECT_FALSE(mmapGrow(&local, 100));
    EXPECT_FALSE(mmapGrow(nullptr, 100));
    void* heap = std::malloc(16);
    EXPECT_FALSE(mmapGrow(heap, 4 * kPage));
    std::free(heap);
    void* block = mmapAlloc(kPage, "test");
    EXPECT_FALSE(mmapGrow(static_cast<char*>(block) + 1, 2 * kPage));
    EXPECT_EQ(mmapSize(block), kPage);
    mmapFree(block);
}

TEST(mmapGrow, SucceedsInPlace) {
    // Within the pages a block already has, growing cannot fail.
    char* block = static_cast<char*>(mmapAlloc(100, "test"));
    ASSERT_NE(block, nullptr);
    paint(block, 0, 100);
    ASSERT_TRUE(mmapGrow(block, kPage));
    EXPECT_EQ(mmapSize(block), kPage);
    EXPECT_EQ(paintedUpTo(block, 0, 100), 100u);
    EXPECT_EQ(zeroUpTo(block, 100, kPage), kPage);

    // A block shrunk in place gives back address space that nothing else has taken in between,
    // so growing it back succeeds where it is, shows the kept bytes and zeros after them.
    char* big = static_cast<char*>(mmapAlloc(6 * kPage, "test"));
    ASSERT_NE(big, nullptr);
    paint(big, 0, 6 * kPage);
    ASSERT_TRUE(mmapGrow(big, 2 * kPage + 3));
    EXPECT_EQ(mmapSize(big), 2 * kPage + 3);
    ASSERT_TRUE(mmapGrow(big, 6 * kPage));
    EXPECT_EQ(mmapSize(big), 6 * kPage);
    EXPECT_EQ(paintedUpTo(big, 0, 2 * kPage + 3), 2 * kPage + 3);
    EXPECT_EQ(zeroUpTo(big, 2 * kPage + 3, 6 * kPage), 6 * kPage);
    paint(big, 0, 6 * kPage); // every regained page is writable

    EXPECT_EQ(mmapFree(block), kPage);
    EXPECT_EQ(mmapFree(big), 6 * kPage);
}

TEST(mmapGrow, FailureLeavesTheBlockAlone) {
    // Far more address space than any process has: the block cannot grow, and stays as it was.
    char* block = static_cast<char*>(mmapAlloc(2 * kPage, "test"));
    ASSERT_NE(block, nullptr);
    paint(block, 0, 2 * kPage);
    EXPECT_FALSE(mmapGrow(block, size_t{1} << 62));
    EXPECT_EQ(mmapSize(block), 2 * kPage);
    EXPECT_EQ(paintedUpTo(block, 0, 2 * kPage), 2 * kPage);
    EXPECT_EQ(mmapRealloc(block, size_t{1} << 62, "test"), nullptr);
    EXPECT_EQ(mmapSize(block), 2 * kPage);
    EXPECT_EQ(paintedUpTo(block, 0, 2 * kPage), 2 * kPage);
    EXPECT_EQ(mmapFree(block), 2 * kPage);
}
