// TpixelMap: storage (mapped, heap and borrowed blocks), pixel access with its bounds, channel
// swaps, flips, region copies, the numbered messages, and resampling checked pixel for pixel
// against a plain implementation of the area-weighted mean kept here, and against OpenCV's area
// resize for integer factors.
#include <foundation/core/Treporter.h>
#include <foundation/image/TpixelMap.h>
#include <foundation/memory/Tallocator.h>
#include <foundation/string/Tstring.h>

#include "foundation/platform/memoryStatus.h"
#include "tests/testing/captureErrorStream.h"
#include "tests/testing/reportLog.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using foundation::testing::ReportLog;

namespace {

// Seed shared by every randomised test and printed in their traces, so a failing size or image can
// be reproduced by rerunning with the same value.
constexpr unsigned kSeed = 1714;

// Places a, b, c, d at byte offsets 0 to 3 of the pixel, whatever the machine's byte order, so
// tests can name channels by position in memory.
Tpixel32 pack(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    const uint8_t bytes[4] = {a, b, c, d};
    Tpixel32 p;
    std::memcpy(&p, bytes, 4);
    return p;
}

// Reads byte k (0 to 3) of the pixel in memory order, the inverse of pack; for example
// byteOf(pack(1, 2, 3, 4), 2) is 3.
uint8_t byteOf(Tpixel32 p, int k) {
    uint8_t bytes[4];
    std::memcpy(bytes, &p, 4);
    return bytes[k];
}

// A map of the given size whose pixel (x, y) is x + 1000 y, so that every pixel says where it
// came from.
TpixelMap numbered(int32_t w, int32_t h) {
    // Pixel (4, 2) holds 2004 and (1, 1) holds 1001, values the copy, flip and paste tests look up
    // to prove which source pixel arrived where.
    TpixelMap map(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            *map.pixelPointer(x, y) = static_cast<Tpixel32>(x + 1000 * y);
    return map;
}

// Draws over the whole 32-bit range, so all four bytes of each pixel are random; it takes exactly
// width times height draws in row order, so later draws from the same generator depend on the
// sizes filled before.
void fillRandom(TpixelMap& map, std::mt19937& random) {
    std::uniform_int_distribution<uint32_t> any;
    // The product is taken in size_t so large maps do not overflow int.
    const size_t n = static_cast<size_t>(map.width()) * static_cast<size_t>(map.height());
    for (size_t k = 0; k < n; ++k)
        map.pixels()[k] = any(random);
}

// A rectangle at the origin with top h and right w, in the (top, left, bottom, right) order the
// constructor takes; both sides are narrowed to int16_t, so callers keep them within that range.
TportRect sized(int32_t w, int32_t h) {
    return TportRect(static_cast<int16_t>(h), 0, 0, static_cast<int16_t>(w));
}

// The area-weighted mean in its plainest form: for every destination pixel walk the source
// rows and columns under its footprint, weight each pixel by its overlap, divide and truncate
// (a quotient within 1e-6 below a whole level counting as that level).
std::vector<Tpixel32> plainResample(const std::vector<Tpixel32>& src, int sw, int sh, int dw,
                                    int dh, bool* uncovered) {
    std::vector<Tpixel32> out(static_cast<size_t>(dw) * static_cast<size_t>(dh));
    // Source pixels per destination pixel on each axis; for 4 rows reduced to 2, sy is 2.
    const double sx = static_cast<double>(sw) / dw, sy = static_cast<double>(sh) / dh;
    for (int y = 0; y < dh; ++y) {
        // The footprint of destination row y is centred on y * sy; with sy = 2, row 0 spans [-1,
        // 1] and row 1 spans [1, 3], so row 1 averages source rows 1 and 2 while row 0 sees only
        // source row 0.
        const double ylo = (y - 0.5) * sy, yhi = (y + 0.5) * sy;
        // Conversion truncates toward zero; rows outside the map are clamped away, so the part of
        // an edge footprint lying before row 0 carries no weight and edge pixels average only what
        // the map covers.
        int j0 = static_cast<int>(ylo), j1 = static_cast<int>(yhi);
        if (j0 < 0)
            j0 = 0;
        // When yhi is a whole number the last row j1 touches the footprint only at its edge and
        // gets weight 0, which adds nothing.
        if (j1 > sh - 1)
            j1 = sh - 1;
        for (int x = 0; x < dw; ++x) {
            const double xlo = (x - 0.5) * sx, xhi = (x + 0.5) * sx;
            int i0 = static_cast<int>(xlo), i1 = static_cast<int>(xhi);
            if (i0 < 0)
                i0 = 0;
            if (i1 > sw - 1)
                i1 = sw - 1;
            double sum = 0, acc[4] = {0, 0, 0, 0};
            for (int j = j0; j <= j1; ++j) {
                // Overlap of source row [j, j + 1) with the footprint [ylo, yhi]; for row 1 under
                // the footprint [1, 3] this is min(2, 3) - max(1, 1) = 1.
                const double wy = std::min(j + 1.0, yhi) - std::max(static_cast<double>(j), ylo);
                for (int i = i0; i <= i1; ++i) {
                    const double wx =
                        std::min(i + 1.0, xhi) - std::max(static_cast<double>(i), xlo);
                    // A pixel's weight is the area it shares with the footprint, the product of
                    // its row and column overlaps.
                    const double w = wx * wy;
                    const Tpixel32 p = src[static_cast<size_t>(j) * static_cast<size_t>(sw) +
                                           static_cast<size_t>(i)];
                    // The total weight is kept apart from the channel sums so that partial edge
                    // footprints are divided by the area actually covered, not by sx * sy.
                    sum += w;
                    for (int c = 0; c < 4; ++c)
                        acc[c] += w * byteOf(p, c);
                }
            }
            // A pixel with nothing under it stays zero.
            uint8_t bytes[4] = {0, 0, 0, 0};
            // Zero total weight means no source pixel under the footprint; the flag lets the
            // caller reject a reference that would itself be only zeros.
            if (sum == 0)
                *uncovered = true;
            else
                for (int c = 0; c < 4; ++c)
                    bytes[c] = static_cast<uint8_t>(static_cast<int>(acc[c] / sum + 1e-6));
            out[static_cast<size_t>(y) * static_cast<size_t>(dw) + static_cast<size_t>(x)] =
                pack(bytes[0], bytes[1], bytes[2], bytes[3]);
        }
    }
    return out;
}

void expectZoomMatchesPlain(int sw, int sh, int dw, int dh, std::mt19937& random,
                            bool constant = false) {
    // The trace carries seed and sizes, so the first failing pixel can be tied to its case.
    SCOPED_TRACE(testing::Message()
                 << "seed " << kSeed << ": " << sw << "x" << sh << " -> " << dw << "x" << dh);
    // The map is filled either with all bits set or with random bytes, the constant case exposing
    // any sum that is not exact.
    TpixelMap map(sw, sh);
    if (constant)
        map.setPixel(0xFFFFFFFFu);
    else
        fillRandom(map, random);
    // The source must be copied out before zoom, because zoom replaces the map's pixels and size.
    const std::vector<Tpixel32> src(map.pixels(), map.pixels() + static_cast<size_t>(sw) * sh);
    bool uncovered = false;
    // Zooming to the same size changes nothing.
    const std::vector<Tpixel32> expected =
        sw == dw && sh == dh ? src : plainResample(src, sw, sh, dw, dh, &uncovered);
    // A reference pixel with no source under it would be a meaningless zero, so the comparison is
    // only trusted when every footprint was covered.
    EXPECT_FALSE(uncovered);
    ASSERT_EQ(map.zoom(sized(dw, dh)), TpixelMap::kOk);
    ASSERT_EQ(map.width(), dw);
    ASSERT_EQ(map.height(), dh);
    // ASSERT stops at the first wrong pixel; k % dw and k / dw turn the row-major index back into
    // x, y for the message.
    for (size_t k = 0; k < expected.size(); ++k)
        ASSERT_EQ(map.pixels()[k], expected[k])
            << "pixel " << k % static_cast<size_t>(dw) << ", " << k / static_cast<size_t>(dw);
}

// ---- storage ----

TEST(TpixelMap, DefaultsAreAnEmptyFourChannelMap) {
    // A default map has no block yet; reading any pixel gives 0 rather than touching storage.
    const TpixelMap map;
    EXPECT_TRUE(map.isEmpty());
    EXPECT_EQ(map.width(), 0);
    EXPECT_EQ(map.height(), 0);
    EXPECT_EQ(map.channels(), 4);
    EXPECT_EQ(map.depth(), 4);
    EXPECT_TRUE(map.usesMmap());
    EXPECT_FALSE(map.isDirty());
    EXPECT_FALSE(map.isRGBA());
    EXPECT_FALSE(map.isBorrowed());
    EXPECT_EQ(map.size(), TportRect());
    EXPECT_EQ(map.pixel(Tpoint(0, 0)), 0u);
}

TEST(TpixelMap, SetSizeAllocatesZeroedPixelsAndSetsTheRectangle) {
    // Both storage modes are run, since the two paths allocate and zero the block separately.
    for (bool mapped : {true, false}) {
        for (int32_t side : {3, 200}) { // below and above the mapped-memory threshold
            SCOPED_TRACE(testing::Message() << "mapped " << mapped << " side " << side);
            TpixelMap map;
            map.useMmap(mapped);
            // The height side / 2 + 1 gives 2 rows for side 3 and 101 for side 200, so width and
            // height differ and a swap would show.
            ASSERT_EQ(map.setSize(side, side / 2 + 1), TpixelMap::kOk);
            EXPECT_EQ(map.width(), side);
            EXPECT_EQ(map.height(), side / 2 + 1);
            TportRect rect;
            map.getSize(rect);
            EXPECT_EQ(rect.left, 0);
            EXPECT_EQ(rect.bottom, 0);
            EXPECT_EQ(rect.right, side);
            EXPECT_EQ(rect.top, side / 2 + 1);
            EXPECT_EQ(rect.width(), side);
            EXPECT_EQ(rect.height(), side / 2 + 1);
            // For side 200 this is 200 * 101 * 4 = 80800 bytes, computed in size_t.
            EXPECT_EQ(map.byteCount(), static_cast<size_t>(side) * (side / 2 + 1) * 4);
            // Every pixel of a fresh block must be zero, whichever way it was allocated.
            for (size_t k = 0; k < map.byteCount() / 4; ++k)
                ASSERT_EQ(map.pixels()[k], 0u);
        }
    }
}

TEST(TpixelMap, SetSizeWithAZeroSideReleasesTheBlock) {
    TpixelMap map(4, 4);
    ASSERT_FALSE(map.isEmpty());
    // A zero width releases the block yet the rectangle still keeps top at 10; reads then return 0
    // instead of reaching freed memory.
    EXPECT_EQ(map.setSize(0, 10), TpixelMap::kOk);
    EXPECT_TRUE(map.isEmpty());
    EXPECT_EQ(map.width(), 0);
    EXPECT_EQ(map.size().top, 10);
    EXPECT_EQ(map.pixel(Tpoint(0, 0)), 0u);
}

TEST(TpixelMap, SetSizeRefusesSizesTheRectangleCannotHold) {
    TpixelMap map(2, 2);
    Tpixel32* block = map.pixels();
    // Negative sides, and 32768 and 40000, which exceed int16_t, the rectangle's side type.
    for (auto [w, h] : {std::pair{-1, 4}, {4, -1}, {32768, 1}, {1, 40000}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        EXPECT_EQ(map.setSize(w, h), TpixelMap::kFailed);
        // A refused size leaves the old block and width in place.
        EXPECT_EQ(map.pixels(), block);
        EXPECT_EQ(map.width(), 2);
    }
}

TEST(TpixelMap, HugeMapsAreMadeOrRefusedButNeverCrash) {
    // Both the test framework's capture and CaptureErrorStream hold back whatever an allocation
    // failure prints, keeping the output quiet.
    testing::internal::CaptureStderr();
    foundation::testing::CaptureErrorStream quiet;
    TpixelMap map;
    const int32_t status = map.setSize(TpixelMap::kMaxSide, TpixelMap::kMaxSide);
    testing::internal::GetCapturedStderr();
    // Either outcome is accepted, since a map this large may not fit on the machine running the
    // test.
    ASSERT_TRUE(status == TpixelMap::kOk || status == TpixelMap::kOutOfMemory) << status;
    if (status == TpixelMap::kOk) {
        EXPECT_EQ(map.byteCount(), size_t{32767} * 32767 * 4); // beyond 32 bits
        // Reading the last pixel touches the far end of the block, so a size computed too small
        // would show here.
        EXPECT_EQ(map.pixel(Tpoint(32766, 32766)), 0u);
    }
}

// Fakes a machine with 8 MB of memory, so that large requests are refused.
struct LowMemory {
    foundation::platform::FakeMemoryStatus fake;
    LowMemory() {
        // 8192 kB is 8,388,608 bytes, well under the 36,000,000 bytes a 3000 x 3000 map needs.
        fake.meminfo = "MemTotal: 8192 kB\nMemFree: 8192 kB\nMemAvailable: 8192 kB\n"
                       "SwapTotal: 0 kB\nSwapFree: 0 kB\n";
        foundation::platform::setFakeMemoryStatus(&fake);
        TmallocAllocator::setFreeMemory(1);
    }
    ~LowMemory() {
        foundation::platform::setFakeMemoryStatus(nullptr);
        TmallocAllocator::setFreeMemory(1);
    }
};

// The map is built before the low-memory guard so its 8 x 8 block exists; both refused requests
// must then leave block, size and pixels as they were.
TEST(TpixelMap, ExhaustedMemoryGivesTwoAndKeepsTheMap) {
    for (bool mapped : {true, false}) {
        SCOPED_TRACE(mapped ? "mapped" : "heap");
        TpixelMap map(8, 8);
        map.useMmap(mapped);
        map.setPixel(0x01020304u);
        Tpixel32* block = map.pixels();
        // Declared before the guard, so the guard is destroyed first and the fake is removed while
        // reports are still captured.
        foundation::testing::CaptureErrorStream report;
        LowMemory low;
        EXPECT_EQ(map.setSize(3000, 3000), TpixelMap::kOutOfMemory);
        // 4000 x 4000 x 4 is 64,000,000 bytes, so the resampled block is refused as well and the
        // old one is kept.
        EXPECT_EQ(map.zoom(sized(4000, 4000)), TpixelMap::kOutOfMemory);
        EXPECT_EQ(map.pixels(), block);
        EXPECT_EQ(map.width(), 8);
        EXPECT_EQ(map.pixel(Tpoint(7, 7)), 0x01020304u);
        TpixelMap big;
        // A map that already claims 3000 x 3000 but has no block must still allocate on setSize,
        // and so is refused too.
        big.setPixelPtr(nullptr, sized(3000, 3000));
        EXPECT_EQ(big.setSize(3000, 3000), TpixelMap::kOutOfMemory);
    }
}

TEST(TpixelMap, CopiesAreDeep) {
    TpixelMap original = numbered(5, 3);
    original.setRGBA();
    original.setDirty();
    original.setChannels(3);
    // Flags, channel count and pixels are all carried over, but into a separate block.
    TpixelMap copy(original);
    EXPECT_NE(copy.pixels(), original.pixels());
    EXPECT_EQ(copy.size(), original.size());
    EXPECT_TRUE(copy.isRGBA());
    EXPECT_TRUE(copy.isDirty());
    EXPECT_EQ(copy.channels(), 3);
    EXPECT_EQ(std::memcmp(copy.pixels(), original.pixels(), original.byteCount()), 0);
    *copy.pixelPointer(0, 0) = 99;
    EXPECT_EQ(original.pixel(Tpoint(0, 0)), 0u);

    TpixelMap assigned(1, 1);
    assigned = original;
    EXPECT_EQ(assigned.pixel(Tpoint(4, 2)), 2004u);
    // Setting a map from itself must keep its pixels; (4, 2) still holds 2004 afterwards.
    EXPECT_EQ(assigned.set(assigned), TpixelMap::kOk);
    EXPECT_EQ(assigned.pixel(Tpoint(4, 2)), 2004u);

    TpixelMap empty;
    // Assigning an empty map empties the target instead of keeping its old block.
    assigned = empty;
    EXPECT_TRUE(assigned.isEmpty());
    EXPECT_EQ(assigned.width(), 0);
}

TEST(TpixelMap, BorrowedBlocksStayTheCallers) {
    // Twelve pixels of 7, exactly a 4 x 3 block.
    std::vector<Tpixel32> buffer(12, 7u);
    {
        TpixelMap map(2, 2);
        // The owned 2 x 2 block is replaced by the caller's buffer, which the map now addresses
        // without owning.
        map.setPixelPtr(buffer.data(), sized(4, 3));
        EXPECT_TRUE(map.isBorrowed());
        EXPECT_EQ(map.pixels(), buffer.data());
        EXPECT_EQ(map.width(), 4);
        // Pixel (1, 2) of a 4-wide map is index 2 * 4 + 1 = 9, so the write lands in the caller's
        // buffer; the temporary vector lives until the end of the statement.
        map.setPixel(1, 2, 1, std::vector<Tpixel32>{9}.data(), false);
        EXPECT_EQ(buffer[9], 9u);
        // A copy owns its block.
        TpixelMap copy(map);
        EXPECT_FALSE(copy.isBorrowed());
        EXPECT_NE(copy.pixels(), buffer.data());
        // Resizing replaces the borrowed block by an owned one and leaves the buffer alone.
        EXPECT_EQ(map.setSize(3, 3), TpixelMap::kOk);
        EXPECT_FALSE(map.isBorrowed());
        map.setPixelPtr(buffer.data(), sized(4, 3));
        // Zoom must allocate a new owned block instead of resampling into the borrowed buffer.
        EXPECT_EQ(map.zoom(sized(2, 2)), TpixelMap::kOk);
        EXPECT_FALSE(map.isBorrowed());
        EXPECT_NE(map.pixels(), buffer.data());
        // The map borrows again before its scope ends, so its destructor meets a borrowed block.
        map.setPixelPtr(buffer.data(), sized(4, 3));
    } // the destructor must not free the buffer (the sanitizer build would say so)
    // The buffer still holds its values after the map is gone.
    EXPECT_EQ(buffer[0], 7u);
    EXPECT_EQ(buffer[9], 9u);
}

TEST(TpixelMap, BlocksAreReleasedTheWayTheyWereMade) {
    // A mapped block released after the flag turned to the heap, and the other way round; the
    // sanitizer build reports a wrong release or a leak.
    TpixelMap mapped(100, 100);
    // The block of 40000 bytes was made with the default mapped setting; the flag now says heap,
    // so the release has to follow how the block was made, not the current flag.
    mapped.useMmap(false);
    EXPECT_EQ(mapped.setSize(0, 0), TpixelMap::kOk);
    TpixelMap heap;
    heap.useMmap(false);
    ASSERT_EQ(heap.setSize(100, 100), TpixelMap::kOk);
    heap.useMmap(true);
    EXPECT_EQ(heap.setSize(10, 10), TpixelMap::kOk);
}

TEST(TpixelMap, WideRectanglesDoNotWrap) {
    // right - left = 40000 does not fit 16 bits; the map works it out in 32.
    std::vector<Tpixel32> buffer(40000);
    for (size_t k = 0; k < buffer.size(); ++k)
        buffer[k] = static_cast<Tpixel32>(k);
    TpixelMap map;
    // Top 1, left -20000, bottom 0, right 20000: 40000 columns in one row.
    map.setPixelPtr(buffer.data(), TportRect(1, -20000, 0, 20000));
    EXPECT_EQ(map.width(), 40000);
    EXPECT_EQ(map.height(), 1);
    // 32767 is the largest x a Tpoint can hold; the int32_t getPixel below reaches further.
    EXPECT_EQ(map.pixel(Tpoint(32767, 0)), 32767u);
    Tpixel32 last = 0;
    // A run of 5 from the last column has only one pixel left, so exactly one is read.
    EXPECT_EQ(map.getPixel(39999, 0, 5, &last), 1);
    EXPECT_EQ(last, 39999u);
}

// ---- pixel access ----

TEST(TpixelMap, PixelIsZeroOutsideTheMap) {
    const TpixelMap map = numbered(4, 3);
    struct Row {
        int16_t x, y;
        Tpixel32 expected;
    };
    // Points on the last column and row, just past each side, negative, and at the int16_t limit;
    // (3, 2) gives 2003 and everything outside gives 0.
    const Row rows[] = {{0, 0, 0}, {3, 0, 3},  {3, 2, 2003}, {1, 2, 2001}, {4, 0, 0},
                        {0, 3, 0}, {-1, 0, 0}, {0, -1, 0},   {4, 2, 0},    {32767, 0, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.x << ", " << row.y);
        EXPECT_EQ(map.pixel(Tpoint(row.x, row.y)), row.expected);
    }
    // Pixels are row-major: (2, 1) in a 4-wide map is 4 * 1 + 2 = 6 pixels in.
    EXPECT_EQ(map.pixelPointer(2, 1), map.pixels() + 4 * 1 + 2);
    EXPECT_EQ(map.pixelPointer(Tpoint(4, 0)), nullptr);
    EXPECT_EQ(map.pixelPointer(0, 3), nullptr);
}

TEST(TpixelMap, CoordinatesCountFromTheFirstPixelWhateverTheRectangle) {
    std::vector<Tpixel32> buffer = {1, 2, 3, 4, 5, 6};
    TpixelMap map;
    // Top 12, left 10, bottom 10, right 13; the origin only places the map, and pixel indices
    // still start at the block's first pixel.
    map.setPixelPtr(buffer.data(), TportRect(12, 10, 10, 13)); // 3 x 2 at (10, 10)
    EXPECT_EQ(map.pixel(Tpoint(0, 0)), 1u);
    // (2, 1) is index 1 * 3 + 2 = 5, the sixth value.
    EXPECT_EQ(map.pixel(Tpoint(2, 1)), 6u);
    // Points in the rectangle's own coordinates lie beyond the block: no read past it.
    EXPECT_EQ(map.pixel(Tpoint(12, 11)), 0u);
}

TEST(TpixelMap, RunsOfPixelsContinueIntoTheNextRowAndStopAtTheEnd) {
    struct Row {
        const char* name;
        int32_t x, y, count;
        bool repeat;
        int32_t written;
        std::vector<Tpixel32> expected;
    };
    // In a 3 x 3 map a run continues from (2, 0) to indices 2, 3, 4, but one starting at (1, 2),
    // index 7, is cut to the two pixels left; a start at x = 3 equals the width and writes nothing
    // instead of wrapping to (0, 1).
    const Row rows[] = {
        {"inside one row", 1, 0, 2, false, 2, {0, 10, 11, 0, 0, 0, 0, 0, 0}},
        {"into the next row", 2, 0, 3, false, 3, {0, 0, 10, 11, 12, 0, 0, 0, 0}},
        {"repeated", 1, 1, 4, true, 4, {0, 0, 0, 0, 10, 10, 10, 10, 0}},
        {"cut at the end", 1, 2, 5, false, 2, {0, 0, 0, 0, 0, 0, 0, 10, 11}},
        {"start past the row", 3, 0, 1, false, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"start below", 0, 3, 1, true, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"negative start", -1, 1, 2, false, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"no count", 0, 0, 0, false, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"negative count", 0, 0, -5, true, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    const std::vector<Tpixel32> values = {10, 11, 12, 13, 14};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TpixelMap map(3, 3);
        // The return value is the number of pixels actually written, which the read below must
        // match.
        EXPECT_EQ(map.setPixel(row.x, row.y, row.count, values.data(), row.repeat), row.written);
        EXPECT_EQ(std::vector<Tpixel32>(map.pixels(), map.pixels() + 9), row.expected);
        // The read buffer is prefilled with 77 so a read of more pixels than reported would
        // overwrite read[written].
        std::vector<Tpixel32> read(5, 77);
        EXPECT_EQ(map.getPixel(row.x, row.y, row.count, read.data()), row.written);
        for (int32_t k = 0; k < row.written; ++k)
            EXPECT_EQ(read[static_cast<size_t>(k)],
                      row.repeat ? 10u : values[static_cast<size_t>(k)]);
        EXPECT_EQ(read[static_cast<size_t>(row.written)], 77u);
    }
    TpixelMap map(2, 2);
    // The single-value overload fills every pixel of the map.
    map.setPixel(0xAABBCCDDu);
    for (size_t k = 0; k < 4; ++k)
        EXPECT_EQ(map.pixels()[k], 0xAABBCCDDu);
    TpixelMap empty;
    empty.setPixel(1u); // nothing to fill
    // An empty map has no pixels, so a run writes none and returns 0.
    EXPECT_EQ(empty.setPixel(0, 0, 1, values.data(), false), 0);
}

// ---- channel swaps and flips ----

TEST(TpixelMap, RgbaSwitchExchangesBytesZeroAndTwoAndTogglesTheFlag) {
    TpixelMap map(2, 1);
    map.setPixel(pack(1, 2, 3, 4));
    // Bytes 0 and 2 change places and byte 1 and byte 3 stay; the flag toggles, so two calls
    // restore both pixels and flag.
    map.rgbaSwitch();
    EXPECT_EQ(map.pixel(Tpoint(1, 0)), pack(3, 2, 1, 4));
    EXPECT_TRUE(map.isRGBA());
    map.rgbaSwitch();
    EXPECT_EQ(map.pixel(Tpoint(0, 0)), pack(1, 2, 3, 4));
    EXPECT_FALSE(map.isRGBA());
    TpixelMap empty;
    // Even with no pixels to swap the flag still toggles.
    empty.rgbaSwitch();
    EXPECT_TRUE(empty.isRGBA());
    EXPECT_TRUE(empty.isEmpty());
}

TEST(TpixelMap, BgraSwitchReversesTheBytesAndKeepsTheFlag) {
    TpixelMap map(1, 2);
    map.setPixel(pack(1, 2, 3, 4));
    // All four bytes are reversed, so a second call restores them; unlike rgbaSwitch it never
    // touches the flag.
    map.bgraSwitch();
    EXPECT_EQ(map.pixel(Tpoint(0, 1)), pack(4, 3, 2, 1));
    EXPECT_FALSE(map.isRGBA());
    map.setRGBA();
    map.bgraSwitch();
    EXPECT_EQ(map.pixel(Tpoint(0, 0)), pack(1, 2, 3, 4));
    EXPECT_TRUE(map.isRGBA());
}

TEST(TpixelMap, VerticalFlipTurnsTheRows) {
    // Heights 1 and 3 have a middle row that stays put, 2 and 6 have none, so both pairing cases
    // are covered.
    for (int32_t h : {1, 2, 3, 6}) {
        SCOPED_TRACE(h);
        const TpixelMap original = numbered(3, h);
        TpixelMap flipped;
        // The three forms are checked together: into another map, in place, and with the map as
        // its own target.
        ASSERT_EQ(original.verticalFlip(flipped), TpixelMap::kOk);
        TpixelMap inPlace(original);
        inPlace.verticalFlip();
        TpixelMap self(original);
        ASSERT_EQ(self.verticalFlip(self), TpixelMap::kOk);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < 3; ++x) {
                // Row y of the result must be row h - 1 - y of the source.
                const Tpixel32 expected = original.pixel(
                    Tpoint(static_cast<int16_t>(x), static_cast<int16_t>(h - 1 - y)));
                const Tpoint p(static_cast<int16_t>(x), static_cast<int16_t>(y));
                EXPECT_EQ(flipped.pixel(p), expected);
                EXPECT_EQ(inPlace.pixel(p), expected);
                EXPECT_EQ(self.pixel(p), expected);
            }
        // The source is const and flipping out of it must leave it as it was: (2, 0) still holds
        // 2.
        EXPECT_EQ(original.pixel(Tpoint(2, 0)), 2u); // untouched
    }
}

TEST(TpixelMap, FlippingAnEmptyMapReportsAndFails) {
    // ReportLog collects the reported messages, so the test can count them.
    ReportLog log;
    const TpixelMap empty;
    TpixelMap out = numbered(2, 2);
    // An empty source fails with one report and leaves the target's pixels alone.
    EXPECT_EQ(empty.verticalFlip(out), TpixelMap::kFailed);
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0], "Cannot flip an empty image");
    EXPECT_EQ(log.messages[0], *Tstring(TstringId(1717)));
    EXPECT_EQ(out.pixel(Tpoint(1, 1)), 1001u); // left alone
    TpixelMap alsoEmpty;
    // The in-place form on an empty map does nothing and reports nothing, unlike the form with a
    // target.
    alsoEmpty.verticalFlip(); // in place: nothing to do, nothing reported
    EXPECT_EQ(log.messages.size(), 1u);
}

// ---- region copies ----

TEST(TpixelMap, PasteImageCopiesTheOverlap) {
    struct Row {
        const char* name;
        int32_t x, y;
        int32_t status;
    };
    // Offsets give full, partial and no overlap on each side; 5 equals the 5-pixel width, so
    // nothing lands; offsets near the int32_t limit must still count as no overlap.
    const Row rows[] = {{"inside", 1, 1, TpixelMap::kOk},
                        {"past the right", 4, 0, TpixelMap::kOk},
                        {"before the left", -2, -1, TpixelMap::kOk},
                        {"past the bottom", 0, 4, TpixelMap::kOk},
                        {"no overlap right", 5, 0, TpixelMap::kFailed},
                        {"no overlap above", 0, -3, TpixelMap::kFailed},
                        {"far away", 2000000000, 2000000000, TpixelMap::kFailed}};
    const TpixelMap source = numbered(3, 3);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TpixelMap map(5, 5);
        map.setPixel(0xFFFFFFFFu);
        EXPECT_EQ(map.pasteImage(source, row.x, row.y), row.status);
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 5; ++x) {
                // Each destination pixel is traced back to its source position; at offset (-2,
                // -1), (0, 0) must hold source (2, 1), that is 1002, and pixels outside the source
                // keep all bits set.
                const int32_t sx = x - row.x, sy = y - row.y;
                const bool inside = sx >= 0 && sx < 3 && sy >= 0 && sy < 3;
                const Tpixel32 expected =
                    inside ? static_cast<Tpixel32>(sx + 1000 * sy) : 0xFFFFFFFFu;
                EXPECT_EQ(*map.pixelPointer(x, y), expected) << x << ", " << y;
            }
    }
    TpixelMap map(2, 2), empty;
    // An empty source or an empty destination fails, through both the int32_t and the Tpoint
    // overloads.
    EXPECT_EQ(map.pasteImage(empty, 0, 0), TpixelMap::kFailed);
    EXPECT_EQ(empty.pasteImage(map, Tpoint(0, 0)), TpixelMap::kFailed);
}

TEST(TpixelMap, PasteImageOntoItselfReadsBeforeWriting) {
    TpixelMap map = numbered(4, 4);
    const TpixelMap before(map);
    // Copying forward in place would reread written pixels: (2, 2) would receive the new (1, 1),
    // which is already the old (0, 0).
    EXPECT_EQ(map.pasteImage(map, 1, 1), TpixelMap::kOk);
    for (int32_t y = 1; y < 4; ++y)
        for (int32_t x = 1; x < 4; ++x)
            EXPECT_EQ(*map.pixelPointer(x, y), *before.pixelPointer(x - 1, y - 1));
    // Two maps borrowing one buffer.
    std::vector<Tpixel32> buffer(16);
    for (size_t k = 0; k < 16; ++k)
        buffer[k] = static_cast<Tpixel32>(k);
    // a spans the whole buffer and b starts one row in, so the source lies after the destination
    // in memory.
    TpixelMap a, b;
    a.setPixelPtr(buffer.data(), sized(4, 4));
    b.setPixelPtr(buffer.data() + 4, sized(4, 3));
    // Pasting b at (0, 0) moves rows 1 to 3 up one row, leaving buffer[k] = k + 4 for the first 12
    // pixels.
    EXPECT_EQ(a.pasteImage(b, 0, 0), TpixelMap::kOk);
    for (size_t k = 0; k < 12; ++k)
        EXPECT_EQ(buffer[k], k + 4);
}

TEST(TpixelMap, SubImageCopiesTheCutRegion) {
    const TpixelMap map = numbered(5, 4);
    TpixelMap out;
    // Columns 1..3, rows 2..3 (the region's top side is cut at the map's 4 rows).
    EXPECT_EQ(map.subImage(TportRect(9, 1, 2, 4), out), TpixelMap::kOk);
    EXPECT_EQ(out.width(), 3);
    EXPECT_EQ(out.height(), 2);
    EXPECT_EQ(out.size(), sized(3, 2));
    EXPECT_FALSE(out.isBorrowed());
    // Out's (0, 0) is map (1, 2), 2001; its (2, 1) is map (3, 3), 3003.
    EXPECT_EQ(out.pixel(Tpoint(0, 0)), 2001u);
    EXPECT_EQ(out.pixel(Tpoint(2, 1)), 3003u);
    // Negative sides are cut at 0.
    EXPECT_EQ(map.subImage(TportRect(1, -3, -3, 2), out), TpixelMap::kOk);
    EXPECT_EQ(out.size(), sized(2, 1));
    EXPECT_EQ(out.pixel(Tpoint(1, 0)), 1u);
    // Nothing inside: out unchanged.
    EXPECT_EQ(map.subImage(TportRect(4, 5, 0, 9), out), TpixelMap::kFailed);
    EXPECT_EQ(map.subImage(TportRect(0, 0, 2, 2), out), TpixelMap::kFailed);
    EXPECT_EQ(out.size(), sized(2, 1));
    // Into itself.
    TpixelMap self = numbered(5, 4);
    self.setRGBA();
    // Top 4, left 2, bottom 3, right 5: columns 2 to 4 of row 3, so the result's (0, 0) is the old
    // (2, 3), 3002; the flag survives the map being replaced.
    EXPECT_EQ(self.subImage(TportRect(4, 2, 3, 5), self), TpixelMap::kOk);
    EXPECT_EQ(self.size(), sized(3, 1));
    EXPECT_EQ(self.pixel(Tpoint(0, 0)), 3002u);
    EXPECT_TRUE(self.isRGBA());
    const TpixelMap empty;
    EXPECT_EQ(empty.subImage(sized(3, 3), out), TpixelMap::kFailed);
}

TEST(TpixelMap, SetImageResamplesIntoTheMapsOwnSize) {
    std::mt19937 random(kSeed);
    TpixelMap source(7, 5);
    fillRandom(source, random);
    std::vector<Tpixel32> buffer(4 * 3, 0);
    TpixelMap target;
    // Top 8, left 2, bottom 5, right 6: a 4 x 3 rectangle away from the origin over the caller's
    // buffer.
    target.setPixelPtr(buffer.data(), TportRect(8, 2, 5, 6)); // 4 x 3 at (2, 5)
    // The source is resampled into the target's existing size and block; rectangle and buffer
    // stay.
    EXPECT_EQ(target.setImage(source), TpixelMap::kOk);
    EXPECT_EQ(target.pixels(), buffer.data()); // written in place
    EXPECT_EQ(target.size(), TportRect(8, 2, 5, 6));
    TpixelMap zoomed(source);
    ASSERT_EQ(zoomed.zoom(sized(4, 3)), TpixelMap::kOk);
    // The result must be exactly what zoom produces for the same size.
    EXPECT_EQ(std::memcmp(buffer.data(), zoomed.pixels(), zoomed.byteCount()), 0);
    // The same size is a plain copy.
    TpixelMap same(7, 5);
    EXPECT_EQ(same.setImage(source), TpixelMap::kOk);
    EXPECT_EQ(std::memcmp(same.pixels(), source.pixels(), source.byteCount()), 0);
    TpixelMap empty;
    // Either side being empty fails.
    EXPECT_EQ(empty.setImage(source), TpixelMap::kFailed);
    EXPECT_EQ(same.setImage(empty), TpixelMap::kFailed);
}

// ---- resampling ----

TEST(TpixelMap, ZoomToTheSameSizeLeavesBlockAndRectangle) {
    TpixelMap map = numbered(6, 4);
    Tpixel32* block = map.pixels();
    const TportRect before = map.size();
    // Top 14, left 10, bottom 10, right 16 is again 6 x 4; an equal size keeps both the block and
    // the old rectangle, origin included.
    EXPECT_EQ(map.zoom(TportRect(14, 10, 10, 16)), TpixelMap::kOk); // 6 x 4 elsewhere
    EXPECT_EQ(map.pixels(), block);
    EXPECT_EQ(map.size(), before);
    EXPECT_EQ(map.scale(sized(6, 4)), TpixelMap::kOk);
    EXPECT_EQ(map.pixels(), block);
}

TEST(TpixelMap, ZoomTakesTheRectangle) {
    TpixelMap map = numbered(6, 4);
    // Top 13, left 10, bottom 10, right 13: 3 x 3 placed at (10, 10).
    const TportRect rect(13, 10, 10, 13); // 3 x 3 at (10, 10)
    // Unlike a same-size zoom, a new size takes the whole rectangle, origin included.
    EXPECT_EQ(map.zoom(rect), TpixelMap::kOk);
    EXPECT_EQ(map.size(), rect);
    EXPECT_EQ(map.width(), 3);
    EXPECT_EQ(map.height(), 3);
    // A non-positive size empties the map.
    EXPECT_EQ(map.zoom(TportRect(0, 0, 5, 5)), TpixelMap::kOk);
    EXPECT_TRUE(map.isEmpty());
    EXPECT_EQ(map.width(), 5);
    EXPECT_EQ(map.height(), 0);
}

TEST(TpixelMap, ZoomOfAnEmptySourceReportsOnceAndGivesZeros) {
    ReportLog log;
    TpixelMap map;
    // The rectangle claims 5 x 5 but there is no block, so resampling has no source pixels.
    map.setPixelPtr(nullptr, sized(5, 5));
    EXPECT_EQ(map.zoom(sized(7, 3)), TpixelMap::kOk);
    // One message for the whole call, not one for each of the 21 destination pixels.
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0], "A resampled pixel has no source pixels under it");
    EXPECT_EQ(map.width(), 7);
    for (size_t k = 0; k < 21; ++k)
        EXPECT_EQ(map.pixels()[k], 0u);
    // Covered pixels report nothing.
    EXPECT_EQ(map.zoom(sized(2, 9)), TpixelMap::kOk);
    EXPECT_EQ(log.messages.size(), 1u);
}

TEST(TpixelMap, ZoomMatchesThePlainAreaMeanOnChosenFactors) {
    std::mt19937 random(kSeed);
    struct Row {
        int sw, sh, dw, dh;
    };
    // Integer and fractional reductions and enlargements, single-pixel sources and targets,
    // extreme aspect ratios and the near-identity 255 x 17 to 256 x 16.
    const Row rows[] = {
        {64, 48, 32, 24},
        {64, 48, 16, 12},
        {60, 45, 40, 30},
        {90, 90, 30, 30},
        {100, 100, 33, 33},
        {33, 33, 100, 100},
        {40, 30, 80, 60},
        {40, 30, 160, 120},
        {7, 5, 3, 2},
        {1, 1, 9, 4},
        {9, 4, 1, 1},
        {1, 50, 3, 7},
        {50, 1, 7, 3},
        {3, 3, 1000, 2},
        {1000, 2, 3, 3},
        {255, 17, 256, 16},
        {192, 108, 128, 72},
        {1920, 1080, 1280, 720},
        // A reduction of many rows into a wide row: too many row sums to keep at once.
        {2, 4000, 1100, 1},
        // Weights in 128ths: divisors beyond 2048.
        {50, 50, 128, 128},
        {25, 50, 64, 128},
        {500, 500, 1280, 1280},
        {333, 333, 1000, 1000},
    };
    // One generator serves all rows in order, so a failing row is reproduced only by running the
    // rows before it.
    for (const Row& row : rows)
        expectZoomMatchesPlain(row.sw, row.sh, row.dw, row.dh, random);
}

TEST(TpixelMap, ZoomMatchesThePlainAreaMeanOnRandomSizes) {
    std::mt19937 random(kSeed);
    // Sides of 1 to 70 keep the reference, which visits every footprint pixel, fast enough for 400
    // cases.
    std::uniform_int_distribution<int> side(1, 70);
    for (int n = 0; n < 400; ++n)
        expectZoomMatchesPlain(side(random), side(random), side(random), side(random), random);
    // Factors whose weights are exact multiples of small powers of two, and constant images,
    // where a sum that is not exact would show.
    for (int n = 0; n < 100; ++n) {
        const int w = side(random), h = side(random);
        // fw cycles 1, 2, 4, 8 with n and fh with n / 4, so every 16 iterations cover all 16
        // factor pairs.
        const int fw = 1 << (n % 4), fh = 1 << ((n / 4) % 4);
        // Reductions by those factors, constant on even n.
        expectZoomMatchesPlain(w * fw, h * fh, w, h, random, n % 2 == 0);
        // The same factors as enlargements, constant on every third n.
        expectZoomMatchesPlain(w, h, w * fw, h * fh, random, n % 3 == 0);
        // A 3 to 2 reduction, where each footprint takes 1.5 source pixels on each axis; constant
        // on every fifth n.
        expectZoomMatchesPlain(w * 3, h * 3, w * 2, h * 2, random, n % 5 == 0);
    }
}

// Truncating the rounded quotient alone would give 254 for about a third of the pixels of a
// constant 255 image reduced from 1000 to 333, and for many pixels of other factors.
TEST(TpixelMap, ZoomKeepsConstantImagesConstant) {
    struct Row {
        int sw, sh, dw, dh;
    };
    const Row rows[] = {{1000, 1000, 333, 333}, {333, 333, 1000, 1000}, {100, 100, 33, 33},
                        {7, 7, 3, 3},           {640, 480, 301, 199},   {97, 13, 211, 5}};
    for (const Row& row : rows) {
        // One value with all bytes 255 and one mixed value, so every channel is checked at both a
        // full level and an inner one.
        for (Tpixel32 value : {0xFFFFFFFFu, 0x01804080u}) {
            SCOPED_TRACE(testing::Message() << row.sw << "x" << row.sh << " -> " << row.dw << "x"
                                            << row.dh << " value " << std::hex << value);
            TpixelMap map(row.sw, row.sh);
            map.setPixel(value);
            // Every resampled pixel must equal the fill exactly, with no truncation down to one
            // level less.
            ASSERT_EQ(map.zoom(sized(row.dw, row.dh)), TpixelMap::kOk);
            for (size_t k = 0; k < static_cast<size_t>(row.dw) * static_cast<size_t>(row.dh); ++k)
                ASSERT_EQ(map.pixels()[k], value) << "pixel " << k;
        }
    }
}

// OpenCV's area resize gives destination pixel x the source span [kx, kx + k); ours centres the
// footprint on kx: [kx - k/2, kx + k/2]. Shifting the source by k/2 (repeating the first row and
// column) lines the two up, and then only the rounding differs: OpenCV rounds, we truncate. For
// k = 2 every pixel lines up; for larger k the first row and column differ (ours has only half a
// footprint there) and are left out.
TEST(TpixelMap, ZoomAgreesWithOpenCvAreaResizeForIntegerFactors) {
    std::mt19937 random(kSeed);
    std::uniform_int_distribution<int> side(1, 60);
    for (int factor : {2, 4, 6}) {
        for (int n = 0; n < 20; ++n) {
            // Destination sides are drawn first and the source is factor times larger, so the
            // factor is exactly an integer.
            const int dw = side(random), dh = side(random);
            const int sw = dw * factor, sh = dh * factor;
            SCOPED_TRACE(testing::Message()
                         << "seed " << kSeed << " factor " << factor << " " << sw << "x" << sh);
            TpixelMap map(sw, sh);
            fillRandom(map, random);
            // Half the factor: 1, 2 or 3.
            const int half = factor / 2;
            cv::Mat shifted(sh, sw, CV_8UC4);
            // Shifted (x, y) holds source (max(x - half, 0), max(y - half, 0)); for factor 2,
            // OpenCV's span [2, 4) of destination x = 1 becomes source [1, 3), the same as our
            // [0.5 * 2, 1.5 * 2].
            for (int y = 0; y < sh; ++y)
                for (int x = 0; x < sw; ++x)
                    shifted.at<cv::Vec4b>(y, x) = *reinterpret_cast<const cv::Vec4b*>(
                        map.pixelPointer(std::max(x - half, 0), std::max(y - half, 0)));
            cv::Mat expected;
            cv::resize(shifted, expected, cv::Size(dw, dh), 0, 0, cv::INTER_AREA);
            ASSERT_EQ(map.zoom(sized(dw, dh)), TpixelMap::kOk);
            // With factor 2 our first row weighs source row 0 alone, as does the shifted image,
            // whose rows 0 and 1 both repeat it; with 4 or 6 they differ, so row and column 0 are
            // skipped.
            const int from = factor == 2 ? 0 : 1;
            for (int y = from; y < dh; ++y)
                for (int x = from; x < dw; ++x) {
                    const cv::Vec4b e = expected.at<cv::Vec4b>(y, x);
                    const Tpixel32 p = *map.pixelPointer(x, y);
                    for (int c = 0; c < 4; ++c) {
                        const int diff = static_cast<int>(e[c]) - byteOf(p, c);
                        // OpenCV rounds where we truncate, so its level may be one higher than
                        // ours but never lower, nor higher by more than one.
                        ASSERT_TRUE(diff == 0 || diff == 1)
                            << "pixel " << x << ", " << y << " channel " << c << ": opencv "
                            << int(e[c]) << " ours " << int(byteOf(p, c));
                    }
                }
        }
    }
}

} // namespace
