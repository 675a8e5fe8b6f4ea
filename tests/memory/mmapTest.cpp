// The exported block allocator: allocation from the C heap or from mapped memory by size,
// resizing with and without moving (also across the large-block boundary), release and the
// registry of sizes. Resizing is checked for what callers rely on: the bytes kept survive, the
// bytes gained in mapped memory read as zero (even where a shrink left old bytes in the last
// page), and an address the allocator did not make is refused without harm.
#include <foundation/core/Texception.h>
#include <foundation/memory/Tallocator.h>
#include <foundation/memory/mmap.h>

#include "foundation/memory/TallocatorPrivate.h"
#include "foundation/platform/virtualMemory.h"
#include "tests/testing/captureErrorStream.h"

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
constexpr size_t kLarge = TmallocAllocator::kLargeBlockBytes;

size_t roundTo16(size_t n) {
    return (n + 15) / 16 * 16;
}

} // namespace

TEST(mmapAlloc, ZeroBytesGiveNull) {
    EXPECT_EQ(mmapAlloc(0, "test"), nullptr);
}

TEST(mmapAlloc, SmallBlocksComeFromTheHeapLargeOnesAreZeroFilledMappings) {
    struct Row {
        size_t size;
        bool mapped;
        size_t registered;
    } rows[] = {
        {1, false, 1},           {100, false, 100},     {kPage + 1, false, kPage + 1},
        {kLarge - 1, false, kLarge - 1}, {kLarge, true, kLarge}, {40001, true, 40016},
        {64512, true, 64512},    {(1 << 20) + 3, true, (1 << 20) + 16},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        void* block = mmapAlloc(row.size, "test");
        ASSERT_NE(block, nullptr);
        auto record = foundation::detail::TmallocAllocatorAccess::registered(block);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->fSize, row.registered);
        EXPECT_EQ(record->fMapping != nullptr, row.mapped);
        EXPECT_STREQ(record->fLabel, "test");
        EXPECT_EQ(mmapSize(block), row.size);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
        if (row.mapped) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kPage, 0u);
            EXPECT_EQ(zeroUpTo(block, 0, row.registered), row.registered);
        }
        paint(block, 0, row.size); // the whole block is writable
        EXPECT_EQ(mmapFree(block), row.registered);
        EXPECT_EQ(mmapSize(block), 0u);
        EXPECT_FALSE(foundation::detail::TmallocAllocatorAccess::registered(block));
    }
}

TEST(mmapAlloc, ImpossibleSizesAreExhaustion) {
    foundation::testing::CaptureErrorStream errors;
    for (size_t size : {SIZE_MAX, SIZE_MAX - kPage, size_t{1} << 62}) {
        SCOPED_TRACE(size);
        EXPECT_THROW(mmapAlloc(size, "test"), TmemoryException);
    }
    EXPECT_NE(errors.text().find("Cause of memory exception\n"), std::string::npos);
}

TEST(mmapSize, UnknownAddressesGiveZero) {
    int local = 0;
    void* heap = std::malloc(16);
    EXPECT_EQ(mmapSize(nullptr), 0u);
    EXPECT_EQ(mmapSize(&local), 0u);
    EXPECT_EQ(mmapSize(heap), 0u);
    // Only a block's own address is registered, not addresses inside it.
    for (size_t size : {3 * kPage, 12 * kPage}) {
        char* block = static_cast<char*>(mmapAlloc(size, "test"));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(mmapSize(block + 1), 0u);
        EXPECT_EQ(mmapSize(block + kPage), 0u);
        EXPECT_EQ(mmapFree(block + kPage), 0u);
        EXPECT_EQ(mmapSize(block), size);
        EXPECT_EQ(mmapFree(block), size);
    }
    std::free(heap);
}

TEST(mmapFree, ReturnsTheSizeOnceAndIgnoresUnknownAddresses) {
    for (size_t size : {size_t{12345}, size_t{40001}}) {
        void* block = mmapAlloc(size, "test");
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(mmapFree(block), size < kLarge ? size : roundTo16(size));
        EXPECT_EQ(mmapFree(block), 0u); // already released
    }
    EXPECT_EQ(mmapFree(nullptr), 0u);
    int local = 0;
    EXPECT_EQ(mmapFree(&local), 0u);
    void* heap = std::malloc(8);
    EXPECT_EQ(mmapFree(heap), 0u);
    std::free(heap); // still the C heap's to release
}

TEST(mmapRealloc, NullBlockAllocates) {
    for (size_t size : {size_t{5000}, size_t{40001}}) {
        SCOPED_TRACE(size);
        void* block = mmapRealloc(nullptr, size, "realloc");
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(mmapSize(block), size);
        auto record = foundation::detail::TmallocAllocatorAccess::registered(block);
        ASSERT_TRUE(record);
        EXPECT_STREQ(record->fLabel, "realloc");
        EXPECT_EQ(record->fMapping != nullptr, size >= kLarge);
        EXPECT_EQ(mmapFree(block), size < kLarge ? size : roundTo16(size));
    }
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

TEST(mmapRealloc, ResizingKeepsContentsAndGainsZerosInMappedMemory) {
    // A path through sizes within a page, across pages, across the large-block boundary in both
    // directions and back, each step checking that the common prefix survived, that the block
    // is registered where it should be, and that every byte gained in mapped memory reads as
    // zero.
    const size_t sizes[] = {100,       200,     50,        kPage - 1,  kPage + 1, 10 * kPage,
                            kLarge - 1, kLarge, 3 * kPage + 7, 10,     40001,     5 * kPage,
                            64512,     1 << 20, kPage / 2, 2 * kPage,  1 << 21,   1};
    void* block = mmapAlloc(sizes[0], "test");
    ASSERT_NE(block, nullptr);
    paint(block, 0, sizes[0]);
    size_t size = sizes[0];
    for (size_t next : sizes) {
        SCOPED_TRACE(::testing::Message() << size << " -> " << next);
        void* moved = mmapRealloc(block, next, "test");
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(mmapSize(moved), next);
        auto record = foundation::detail::TmallocAllocatorAccess::registered(moved);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->fMapping != nullptr, next >= kLarge);
        EXPECT_EQ(record->fSize, next >= kLarge ? roundTo16(next) : next);
        if (moved != block) {
            EXPECT_EQ(mmapSize(block), 0u);
        }
        size_t kept = size < next ? size : next;
        EXPECT_EQ(paintedUpTo(moved, 0, kept), kept);
        if (next >= kLarge) {
            EXPECT_EQ(zeroUpTo(moved, kept, next), next);
        }
        paint(moved, 0, next);
        block = moved;
        size = next;
    }
    EXPECT_EQ(mmapFree(block), size);
}

TEST(mmapRealloc, ShrinkThenGrowShowsZeros) {
    // The bytes a shrink cut off must not come back: neither in the page the block ends in, nor
    // in pages it regains, nor after a trip through the C heap.
    struct Row {
        size_t first;
        size_t shrunk;
        size_t regrown;
    } rows[] = {
        {16 * kPage, 8 * kPage + 5, 16 * kPage},
        {10 * kPage + 100, 9 * kPage - 1, 10 * kPage + 100},
        {12 * kPage, kLarge + 1, 12 * kPage},
        {50000, 40001, 50000}, // the bytes between the size asked for and the rounded one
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
        EXPECT_EQ(mmapFree(block), roundTo16(row.regrown));
    }
}

TEST(mmapRealloc, ResizingToNothingKeepsAByte) {
    for (size_t size : {size_t{64}, size_t{40000}}) {
        SCOPED_TRACE(size);
        void* block = mmapAlloc(size, "test");
        ASSERT_NE(block, nullptr);
        static_cast<char*>(block)[0] = 'q';
        void* kept = mmapRealloc(block, 0, "test");
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(static_cast<char*>(kept)[0], 'q');
        EXPECT_EQ(mmapSize(kept), 1u);
        EXPECT_EQ(mmapFree(kept), 1u);
    }
}

TEST(mmapGrow, UnknownAndHeapBlocksAreRefused) {
    int local = 0;
    EXPECT_FALSE(mmapGrow(&local, 100000));
    EXPECT_FALSE(mmapGrow(nullptr, 100000));
    void* heap = std::malloc(16);
    EXPECT_FALSE(mmapGrow(heap, 4 * kPage));
    std::free(heap);
    // A registered block of the C heap cannot grow in place: the caller reallocates.
    void* small = mmapAlloc(kPage, "test");
    EXPECT_FALSE(mmapGrow(small, 20 * kPage));
    EXPECT_EQ(mmapSize(small), kPage);
    mmapFree(small);
    void* block = mmapAlloc(10 * kPage, "test");
    EXPECT_FALSE(mmapGrow(static_cast<char*>(block) + 1, 20 * kPage));
    // Nor may a mapping shrink below the large-block boundary, where it would pass for a heap
    // block.
    EXPECT_FALSE(mmapGrow(block, kLarge - 1));
    EXPECT_EQ(mmapSize(block), 10 * kPage);
    mmapFree(block);
}

TEST(mmapGrow, SucceedsInPlace) {
    const uint64_t before = foundation::detail::TmallocAllocatorAccess::largeBlockBytes();
    // Within the pages a block already has, growing cannot fail.
    char* block = static_cast<char*>(mmapAlloc(8 * kPage + 100, "test"));
    ASSERT_NE(block, nullptr);
    paint(block, 0, 8 * kPage + 100);
    ASSERT_TRUE(mmapGrow(block, 9 * kPage));
    EXPECT_EQ(mmapSize(block), 9 * kPage);
    EXPECT_EQ(paintedUpTo(block, 0, 8 * kPage + 100), 8 * kPage + 100);
    EXPECT_EQ(zeroUpTo(block, 8 * kPage + 100, 9 * kPage), 9 * kPage);

    // A block shrunk in place gives back address space that nothing else has taken in between,
    // so growing it back succeeds where it is, shows the kept bytes and zeros after them.
    char* big = static_cast<char*>(mmapAlloc(24 * kPage, "test"));
    ASSERT_NE(big, nullptr);
    paint(big, 0, 24 * kPage);
    ASSERT_TRUE(mmapGrow(big, 9 * kPage + 3));
    EXPECT_EQ(mmapSize(big), 9 * kPage + 3);
    EXPECT_EQ(foundation::detail::TmallocAllocatorAccess::largeBlockBytes(),
              before + 9 * kPage + roundTo16(9 * kPage + 3));
    ASSERT_TRUE(mmapGrow(big, 24 * kPage));
    EXPECT_EQ(mmapSize(big), 24 * kPage);
    EXPECT_EQ(paintedUpTo(big, 0, 9 * kPage + 3), 9 * kPage + 3);
    EXPECT_EQ(zeroUpTo(big, 9 * kPage + 3, 24 * kPage), 24 * kPage);
    paint(big, 0, 24 * kPage); // every regained page is writable

    EXPECT_EQ(mmapFree(block), 9 * kPage);
    EXPECT_EQ(mmapFree(big), 24 * kPage);
    EXPECT_EQ(foundation::detail::TmallocAllocatorAccess::largeBlockBytes(), before);
}

TEST(mmapGrow, FailureLeavesTheBlockAlone) {
    // Far more address space than any process has: the block cannot grow, and stays as it was.
    char* block = static_cast<char*>(mmapAlloc(10 * kPage, "test"));
    ASSERT_NE(block, nullptr);
    paint(block, 0, 10 * kPage);
    EXPECT_FALSE(mmapGrow(block, size_t{1} << 62));
    EXPECT_EQ(mmapSize(block), 10 * kPage);
    EXPECT_EQ(paintedUpTo(block, 0, 10 * kPage), 10 * kPage);
    EXPECT_EQ(mmapRealloc(block, size_t{1} << 62, "test"), nullptr);
    EXPECT_EQ(mmapSize(block), 10 * kPage);
    EXPECT_EQ(paintedUpTo(block, 0, 10 * kPage), 10 * kPage);
    EXPECT_EQ(mmapFree(block), 10 * kPage);
}
