// The IL image interface: the exact header chunks, the tiling, round trips of random images of
// every kind (depths, channels, compressions, line orders, odd and fixed tile sizes, seekable and
// streamed reading), the raw fallback of packed tiles, converters, and hostile files built byte by
// byte, each with the code it must give and without allocations the file cannot justify.
#include <foundation/iff/ILimage.h>

#include "foundation/iff/ILimagePrivate.h"
#include "tests/testing/allocationCounter.h"
#include "tests/testing/chunkTree.h"
#include "tests/testing/scopedVariable.h"
#include "tests/testing/tempDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <random>
#include <regex>
#include <string>
#include <vector>

using namespace foundation::testing;

namespace {

/// One chunk with FOR4 padding.
Bytes chunk(const char (&id)[5], const Bytes& data) {
    // The size field holds the unpadded data length; the padding added below is never counted in
    // it.
    Builder b;
    b.chunk(id, uint32_t(data.size())).bytes(data);
    // Pads to a multiple of four bytes: 3 data bytes get 1 zero, 4 get none, since (4 - 4 % 4) % 4
    // is 0.
    b.fill((4 - data.size() % 4) % 4, 0);
    return b.fBytes;
}

// The size covers the 4-byte type id as well as the content, so a group of 20 content bytes
// declares 24.
Bytes group(const char (&id)[5], const char (&type)[5], const Bytes& content) {
    Builder b;
    b.chunk(id, uint32_t(content.size() + 4)).id(type).bytes(content);
    return b.fBytes;
}

// Joins the parts in the order given; an empty list gives an empty result.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Big-endian: be16(0x1234) gives 12 34, and be32 puts the top byte first; be16 drops any bits
// above 16.
Bytes be16(uint32_t v) {
    return {uint8_t(v >> 8), uint8_t(v)};
}
Bytes be32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// Fields in this order: width, height, two 16-bit ratio terms (1 and 1), flags, the
// bytes-per-channel field, the tile count, the compression, then a zero origin. The defaults give
// 8-bit channels, one tile and compression 0, which the hostile rows use for raw tiles.
Bytes tbhd(uint32_t w, uint32_t h, uint32_t flags, uint32_t bpcField = 0, uint32_t tiles = 1,
           uint32_t compression = 0) {
    return cat({be32(w), be32(h), be16(1), be16(1), be32(flags), be16(bpcField), be16(tiles),
                be32(compression), be32(0), be32(0)});
}

// Corners are inclusive 16-bit values placed before the pixel bytes, so tile("RGBA", 0, 0, 3, 1,
// ...) covers 4 x 2 pixels.
Bytes tile(const char (&id)[5], uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2,
           const Bytes& data) {
    return chunk(id, cat({be16(x1), be16(y1), be16(x2), be16(y2), data}));
}

/// A whole image file: FVER, the TBHD given, and a TBMP group with the tiles given (no TBMP when
/// `tiles` is null).
Bytes imageFile(const Bytes& header, const Bytes* tiles) {
    // FVER goes before TBHD, the order the writer itself produces in HeaderChunksAreExact.
    Bytes content = cat({chunk("FVER", be32(0x10000)), chunk("TBHD", header)});
    if (tiles)
        content = cat({content, group("FOR4", "TBMP", *tiles)});
    return group("FOR4", "CIMG", content);
}

// One row of the round-trip table; single tests also build one when they only need writeImage and
// readImage.
struct Config {
    const char* fName;
    // fType takes ILH_ bits; fBpc is the number of bytes per channel, 1 or 2.
    int32_t fWidth, fHeight, fType, fBpc, fCompression;
    // When set, lines are written, and read back, starting from the bottom row.
    bool fBottomUp;
    int32_t fTileWidth, fTileHeight; // 0: chosen by size
    bool fPipe;                      // read through "pipe:cat"
};

// Pixels laid out as the caller passes them: four channels per pixel, each fBpc bytes wide.
struct Image {
    int32_t fWidth = 0, fHeight = 0, fBpc = 1;
    // With fBpc 2, each channel is a native uint16_t stored inside these bytes.
    std::vector<uint8_t> fColor; // caller lines, top to bottom
    // One float per pixel, row after row.
    std::vector<float> fDepth;
    size_t lineBytes() const { return size_t(fWidth) * 4 * size_t(fBpc); }
};

/// Random content with flat areas (long runs) on the left and noise on the right, so that both
/// packings and the raw fallback happen.
Image randomImage(const Config& c, unsigned seed) {
    // Seeded, so a failing row can be reproduced from the seed that the tests print.
    std::mt19937 random(seed);
    Image img;
    img.fWidth = c.fWidth;
    img.fHeight = c.fHeight;
    img.fBpc = c.fBpc;
    // lineBytes() already counts the four channels and fBpc, so this size covers the whole colour
    // image.
    img.fColor.resize(img.lineBytes() * size_t(c.fHeight));
    img.fDepth.resize(size_t(c.fWidth) * size_t(c.fHeight));
    for (int32_t y = 0; y < c.fHeight; ++y)
        for (int32_t x = 0; x < c.fWidth; ++x) {
            // With width 1 the flat half has 0 columns, so every pixel is noise; with width 65,
            // columns 0 to 31 are flat.
            const bool flat = x < c.fWidth / 2;
            for (int ch = 0; ch < 4; ++ch) {
                // Flat values change only every 7 rows and differ by 11 from one channel to the
                // next, which gives runs along each row; noise takes a full 32-bit draw before it
                // is narrowed.
                const uint32_t v = flat ? uint32_t((y / 7) * 37 + ch * 11) : uint32_t(random());
                const size_t at = (size_t(y) * size_t(c.fWidth) + size_t(x)) * 4 + size_t(ch);
                // For 16-bit, flat values are multiplied by 257, so for values below 256 both
                // bytes are equal (37 gives 0x2525); noise keeps only its low 16 bits.
                if (c.fBpc == 2)
                    reinterpret_cast<uint16_t*>(img.fColor.data())[at] =
                        uint16_t(flat ? v * 257 : v);
                else
                    img.fColor[at] = uint8_t(v);
            }
            // The noise depth masks off the sign bit and the lowest exponent bit, so the exponent
            // is at most 254 and every value is finite and non-negative; the flat depth is y / 2.
            img.fDepth[size_t(y) * size_t(c.fWidth) + size_t(x)] =
                flat ? float(y) * 0.5f : std::bit_cast<float>(uint32_t(random()) & 0x7F7FFFFF);
        }
    return img;
}

/// What reading gives back: channels the type lacks read as 0, depth as 0 without ILH_Zbuffer.
Image expected(const Image& in, int32_t type) {
    // Starts from a copy, so kept channels, sizes and depths stay identical to the input.
    Image out = in;
    for (size_t p = 0; p < size_t(in.fWidth) * size_t(in.fHeight); ++p)
        for (size_t ch = 0; ch < 4; ++ch) {
            // Channel 3 is alpha and channels 0 to 2 are colour; a type of ILH_Alpha alone
            // therefore zeroes the three colour channels of every pixel.
            const bool kept = ch == 3 ? (type & ILH_Alpha) != 0 : (type & ILH_Color) != 0;
            if (kept)
                continue;
            if (in.fBpc == 2)
                reinterpret_cast<uint16_t*>(out.fColor.data())[p * 4 + ch] = 0;
            else
                out.fColor[p * 4 + ch] = 0;
        }
    // When the type has no depth buffer, the reader hands back 0 for every depth value.
    if (!(type & ILH_Zbuffer))
        std::fill(out.fDepth.begin(), out.fDepth.end(), 0.0f);
    return out;
}

/// Names the rows of the round-trip table in test output.
void PrintTo(const Config& c, std::ostream* os) {
    *os << c.fName;
}

// Returns the first nonzero code, whether from opening (ckerrno), a setter, ILconfig, ILctrl or a
// line; otherwise the code of ILclose. The file is closed even after a failure.
int writeImage(const std::string& name, const Config& c, const Image& img) {
    ILfile* f = ILopen(name.c_str(), "w");
    if (!f)
        return ckerrno;
    int rc = ILsetsize(f, c.fWidth, c.fHeight);
    // Each step runs only while rc is still 0, so a later call never overwrites the first failing
    // code.
    rc = rc ? rc : ILsettype(f, c.fType);
    rc = rc ? rc : ILsetbpp(f, c.fBpc);
    rc = rc ? rc : ILsetcompression(f, c.fCompression);
    // The tile size is set only when the config fixes one; a value of 0 leaves the library to
    // choose it from the image size.
    if (!rc && c.fTileWidth)
        rc = ILconfig(f, c.fTileWidth, c.fTileHeight);
    // The line order must be chosen before any line is written; DirectTilesAndShortImages shows
    // the call is refused after the first line.
    if (!rc && c.fBottomUp)
        rc = ILctrl(f, ILC_BottomUp, 0, nullptr);
    for (int32_t i = 0; !rc && i < c.fHeight; ++i) {
        // Bottom up, the first line passed is the last row, for example row 69 of 70.
        const int32_t y = c.fBottomUp ? c.fHeight - 1 - i : i;
        rc = ILwriteline(f, img.fColor.data() + size_t(y) * img.lineBytes(),
                         img.fDepth.data() + size_t(y) * size_t(c.fWidth));
    }
    // The file is always closed so it gets finished, but a line error still wins over the close
    // code.
    const int closed = ILclose(f);
    return rc ? rc : closed;
}

/// Reads every row with ILgetline (in the configured order) and returns them top to bottom.
int readImage(const std::string& name, const Config& c, Image* out) {
    // Works like writeImage: ckerrno when the open fails, otherwise the code of the first failing
    // call.
    ILfile* f = ILopen(name.c_str(), "r");
    if (!f)
        return ckerrno;
    int32_t w = 0, h = 0, bpc = 0;
    int rc = ILgetsize(f, &w, &h);
    rc = rc ? rc : ILgetbpp(f, &bpc);
    // The read order is set with the same control as the write order, so that getline hands back
    // rows in the order the loop below stores them.
    if (!rc && c.fBottomUp)
        rc = ILctrl(f, ILC_BottomUp, 0, nullptr);
    out->fWidth = w;
    out->fHeight = h;
    out->fBpc = bpc;
    // Filled with 0xEE and -1.0, so any byte or depth the reader skips shows up as a mismatch
    // rather than as a zero that happens to match.
    out->fColor.assign(out->lineBytes() * size_t(h), 0xEE);
    out->fDepth.assign(size_t(w) * size_t(h), -1.0f);
    for (int32_t i = 0; !rc && i < h; ++i) {
        // Each getline returns the next row in the chosen order; the loop stores it at its
        // top-to-bottom position.
        const int32_t y = c.fBottomUp ? h - 1 - i : i;
        rc = ILgetline(f, out->fColor.data() + size_t(y) * out->lineBytes(),
                       out->fDepth.data() + size_t(y) * size_t(w));
    }
    if (!rc) {
        // Once all h rows are read, one more ILgetline must fail with 107.
        EXPECT_EQ(ILgetline(f, out->fColor.data(), nullptr), 107) << "a line past the end";
    }
    ILclose(f);
    return rc;
}

bool sameDepth(const std::vector<float>& a, const std::vector<float>& b) {
    // Compares bits, not float values, so -0.0 against 0.0 fails while identical NaN bits pass;
    // the sizes must match first.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Lists the file's chunks with walk. A file that can't be opened or walked fails the calling test,
// but the function still returns whatever was seen.
std::vector<Seen> walkFile(const std::string& path) {
    std::vector<Seen> seen;
    CKfile* f = CKopen(path.c_str(), "r");
    EXPECT_NE(f, nullptr);
    if (f) {
        EXPECT_EQ(walk(f, &seen), 0);
        CKclose(f);
    }
    return seen;
}

} // namespace

// Writes a 640 x 480 RGBA RLE image and checks each chunk of the file in order: the CIMG group,
// FVER, TBHD, AUTH, DATE, then the TBMP group of tiles.
TEST(ILimage, HeaderChunksAreExact) {
    TempDirectory dir("ilimage");
    const std::string path = dir.file("a.iff");
    const Config c{"640x480", 640, 480, ILH_Color | ILH_Alpha, 1, ILZ_RLE, false, 0, 0, false};
    ASSERT_EQ(writeImage(path, c, randomImage(c, 1)), 0);
    const std::vector<Seen> seen = walkFile(path);
    // Six chunks come before the first tile; with fewer, the indexes below would read past the
    // end.
    ASSERT_GE(seen.size(), 6u);
    EXPECT_EQ(seen[0].fId, int32_t(ckId("FOR4")));
    EXPECT_EQ(seen[0].fType, int32_t(ckId("CIMG")));
    EXPECT_EQ(seen[1].fId, int32_t(ckId("FVER")));
    EXPECT_EQ(hex(seen[1].fData), "00010000");
    EXPECT_EQ(seen[2].fId, int32_t(ckId("TBHD")));
    // width 640, height 480, ratio 1:1, flags 3, 8-bit, 80 tiles, RLE, origin 0,0
    EXPECT_EQ(hex(seen[2].fData), "00000280000001e000010001000000030000005000000001"
                                  "0000000000000000");
    EXPECT_EQ(seen[3].fId, int32_t(ckId("AUTH")));
    const std::string author(seen[3].fData.begin(), seen[3].fData.end());
    // The author is either "Unknown" or two words without spaces joined by " on "; the next check
    // rules out a stored NUL.
    EXPECT_TRUE(author == "Unknown" || std::regex_match(author, std::regex("[^ ]+ on [^ ]+")))
        << author;
    EXPECT_EQ(author.find('\0'), std::string::npos);
    EXPECT_EQ(seen[4].fId, int32_t(ckId("DATE")));
    const std::string date(seen[4].fData.begin(), seen[4].fData.end());
    // The date has 24 characters: weekday, month, day, time and year, where the day field allows a
    // leading space.
    EXPECT_EQ(date.size(), 24u);
    EXPECT_TRUE(std::regex_match(
        date, std::regex("(Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|"
                         "Nov|Dec) [ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}")))
        << date;
    EXPECT_EQ(seen[5].fId, int32_t(ckId("FOR4")));
    EXPECT_EQ(seen[5].fType, int32_t(ckId("TBMP")));
    int tiles = 0;
    // Every chunk after the TBMP group header must be an RGBA tile nested one level below that
    // group (depth 2).
    for (size_t i = 6; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].fId, int32_t(ckId("RGBA")));
        EXPECT_EQ(seen[i].fDepth, 2);
        ++tiles;
    }
    // 640 / 64 gives 10 tiles per band, and 480 / 64 = 7.5 rounds up to 8 bands: 80 tiles in all.
    EXPECT_EQ(tiles, 80);
    // The first tile is the top left 64 x 64 square; ten tiles make a band.
    EXPECT_EQ(hex(Bytes(seen[6].fData.begin(), seen[6].fData.begin() + 8)), "00000000003f003f");
    // The tenth tile spans x 576 (0x240) to 639 (0x27f) over rows 0 to 63; the eleventh starts the
    // second band at row 64 (0x40).
    EXPECT_EQ(hex(Bytes(seen[15].fData.begin(), seen[15].fData.begin() + 8)), "02400000027f003f");
    EXPECT_EQ(hex(Bytes(seen[16].fData.begin(), seen[16].fData.begin() + 8)), "00000040003f007f");
}

// Writes a 3 x 2 16-bit colour image with an origin, a ratio, a page count and a named field,
// checks the stored TBHD and FLDS bytes, then reads every value back.
TEST(ILimage, SixteenBitHeaderAndFields) {
    TempDirectory dir("ilimage");
    const std::string path = dir.file("b.iff");
    ILfile* f = ILopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ILsetsize(f, 3, 2), 0);
    EXPECT_EQ(ILsettype(f, ILH_Color), 0);
    EXPECT_EQ(ILsetbpp(f, 2), 0);
    // Three bytes per channel is refused with 106, and the earlier value 2 stays, as the read
    // below shows.
    EXPECT_EQ(ILsetbpp(f, 3), 106);
    EXPECT_EQ(ILsetorigin(f, -5, 7), 0);
    EXPECT_EQ(ILsetratio(f, 4, 3), 0);
    EXPECT_EQ(ILsetpages(f, 9), 0);
    EXPECT_EQ(ILsetfield(f, ckId("NAME"), 3, "abc"), 0);
    EXPECT_EQ(ILputheader(f), 0);
    // A second header is refused with 103, and so is every setter called after it.
    EXPECT_EQ(ILputheader(f), 103);
    EXPECT_EQ(ILsetsize(f, 4, 4), 103);
    EXPECT_EQ(ILsettype(f, 3), 103);
    EXPECT_EQ(ILsetfield(f, ckId("NAME"), 1, "x"), 103);
    // ILfill writes the same pixel to every line; the alpha value 4 is dropped because the type is
    // colour only, so rows read back as 1, 2, 3, 0.
    EXPECT_EQ(ILfill(f, std::vector<uint16_t>{1, 2, 3, 4}.data(), 0.0f), 0);
    // With every line already filled, one more line is refused with 107, the same code a read past
    // the end gives.
    EXPECT_EQ(ILwriteline(f, nullptr, nullptr), 107);
    EXPECT_EQ(ILclose(f), 0);

    const std::vector<Seen> seen = walkFile(path);
    ASSERT_GE(seen.size(), 4u);
    // In tbhd's layout: width 3, height 2, ratio 4:3, flags 1, a channel field of 1 (0 for the
    // 8-bit file in HeaderChunksAreExact), one tile, compression 1, and origin -5 (fffffffb) and
    // 7.
    EXPECT_EQ(hex(seen[2].fData), "0000000300000002000400030000000100010001"
                                  "00000001fffffffb00000007");
    EXPECT_EQ(seen[3].fId, int32_t(ckId("FLDS")));
    EXPECT_EQ(hex(seen[3].fData), "50414745000000040000000"
                                  "94e414d4500000003616263"
                                  "00");

    f = ILopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    int32_t bpc = 0, x = 0, y = 0, n = 0, d = 0, pages = 0, type = 0;
    EXPECT_EQ(ILgetbpp(f, &bpc), 0);
    EXPECT_EQ(bpc, 2);
    EXPECT_EQ(ILgetorigin(f, &x, &y), 0);
    EXPECT_EQ(x, -5);
    EXPECT_EQ(y, 7);
    EXPECT_EQ(ILgetratio(f, &n, &d), 0);
    // Both ratio terms in one check: 4 * 10 + 3 is 43.
    EXPECT_EQ(n * 10 + d, 43);
    EXPECT_EQ(ILgetpages(f, &pages), 0);
    EXPECT_EQ(pages, 9);
    EXPECT_EQ(ILgettype(f, &type), 0);
    EXPECT_EQ(type, ILH_Color);
    const void* data = nullptr;
    int32_t size = 0;
    EXPECT_EQ(ILgetfield(f, ckId("NAME"), &data, &size), 0);
    EXPECT_EQ(std::string(static_cast<const char*>(data), size_t(size)), "abc");
    // A missing field answers 1, not one of the three-digit error codes.
    EXPECT_EQ(ILgetfield(f, ckId("NONE"), &data, &size), 1);
    // On a file being read the setter reports success but changes nothing; the read below still
    // gives 3 pixels per row.
    EXPECT_EQ(ILsetsize(f, 1, 1), 0) << "setters are ignored on a file being read";
    std::vector<uint16_t> line(12);
    EXPECT_EQ(ILreadline(f, 1, line.data(), nullptr), 0);
    EXPECT_EQ(line, (std::vector<uint16_t>{1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0}));
    EXPECT_EQ(ILclose(f), 0);
}

// Checks chooseTileSize against fixed pairs: 640 x 480 and 4096 x 4096 give 64 x 64, one more row
// gives 512 x 128, and single-row images change tile width between 8192 and 8193 and again between
// 16384 and 16385.
TEST(ILimage, TilingFollowsTheImageSize) {
    const struct {
        int32_t fW, fH, fTw, fTh;
    } rows[] = {
        {640, 480, 64, 64}, {4096, 4096, 64, 64}, {4096, 4097, 512, 128}, {4097, 10, 256, 64},
        {8192, 1, 256, 64}, {8193, 1, 1024, 32},  {16384, 1, 1024, 32},   {16385, 1, 2048, 32},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.fW) + "x" + std::to_string(row.fH));
        int32_t tw = 0, th = 0;
        // Called directly from the private header, with no open file.
        foundation::detail::chooseTileSize(row.fW, row.fH, &tw, &th);
        EXPECT_EQ(tw, row.fTw);
        EXPECT_EQ(th, row.fTh);
    }
}

// Compression 5 is accepted when it is set and fails only once a tile must be packed: the band of
// this 10 x 3 image holds three rows, so the third line triggers the first tile and returns 108.
TEST(ILimage, UnknownCompressionFailsAtTheFirstTileWrite) {
    TempDirectory dir("ilimage");
    ILfile* f = ILopen(dir.file("c.iff").c_str(), "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ILsetsize(f, 10, 3), 0);
    ASSERT_EQ(ILsettype(f, 3), 0);
    ASSERT_EQ(ILsetcompression(f, 5), 0);
    std::vector<uint8_t> line(40, 9);
    EXPECT_EQ(ILwriteline(f, line.data(), nullptr), 0);
    EXPECT_EQ(ILwriteline(f, line.data(), nullptr), 0);
    EXPECT_EQ(ILwriteline(f, line.data(), nullptr), 108) << "the band is full: first tile";
    // The failed tile makes the close fail as well.
    EXPECT_NE(ILclose(f), 0);
}

// Parameterised over the Config rows below; PrintTo and the naming lambda label each row.
class ILimageRoundTrip : public ::testing::TestWithParam<Config> {};

TEST_P(ILimageRoundTrip, ReadsBackWhatWasWritten) {
    const Config& c = GetParam();
    TempDirectory dir("ilimage");
    const std::string path = dir.file("r.iff");
    // The seed depends on width and type: fixed_tiles gives 7 + 50 * 31 + 7 = 1564.
    const unsigned seed = 7u + unsigned(c.fWidth) * 31u + unsigned(c.fType);
    const Image in = randomImage(c, seed);
    ASSERT_EQ(writeImage(path, c, in), 0) << "seed " << seed;
    Image back;
    // "pipe:cat <path>" makes the library read the file from a command's output, a stream it
    // cannot seek.
    const std::string name = c.fPipe ? "pipe:cat " + path : path;
    ASSERT_EQ(readImage(name, c, &back), 0) << "seed " << seed;
    // Reading drops whatever the type lacks, so the result is compared with expected() and not
    // with the input.
    const Image want = expected(in, c.fType);
    EXPECT_EQ(back.fWidth, c.fWidth);
    EXPECT_EQ(back.fHeight, c.fHeight);
    EXPECT_EQ(back.fBpc, c.fBpc);
    EXPECT_TRUE(back.fColor == want.fColor) << "seed " << seed;
    EXPECT_TRUE(sameDepth(back.fDepth, want.fDepth)) << "seed " << seed;

    // Random access from the top, in any order, on the file itself.
    ILfile* f = ILopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    // Reuses the same seed, so the random rows are the same on every run of this row.
    std::mt19937 random(seed);
    std::vector<uint8_t> line(want.lineBytes());
    std::vector<float> z(size_t(c.fWidth));
    for (int i = 0; i < 20; ++i) {
        // Twenty draws between 0 and height - 1, in any order, with repeats allowed.
        const int32_t y = int32_t(random() % unsigned(c.fHeight));
        ASSERT_EQ(ILreadline(f, y, line.data(), z.data()), 0);
        EXPECT_EQ(0, std::memcmp(line.data(), want.fColor.data() + size_t(y) * want.lineBytes(),
                                 line.size()))
            << "row " << y;
        EXPECT_EQ(0, std::memcmp(z.data(), want.fDepth.data() + size_t(y) * size_t(c.fWidth),
                                 z.size() * sizeof(float)))
            << "row " << y;
    }
    // A row index equal to the height is one past the last row and gives 106.
    EXPECT_EQ(ILreadline(f, c.fHeight, line.data(), nullptr), 106);
    EXPECT_EQ(ILclose(f), 0);
}

// Covers 8- and 16-bit channels, each type bit alone and in combination, both compressions, both
// line orders, fixed tile sizes that don't divide the image (37 x 23 in 7 x 5 tiles), a 1-pixel
// image, a row wider than 4096, and three streamed reads.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ILimageRoundTrip,
    ::testing::Values(
        Config{"rgb8_rle", 100, 70, ILH_Color, 1, ILZ_RLE, false, 0, 0, false},
        Config{"rgba8_none", 65, 129, ILH_Color | ILH_Alpha, 1, ILZ_None, false, 0, 0, false},
        Config{"rgbaz8_rle", 130, 67, 7, 1, ILZ_RLE, false, 0, 0, false},
        Config{"rgbz16_rle", 71, 66, ILH_Color | ILH_Zbuffer, 2, ILZ_RLE, false, 0, 0, false},
        Config{"rgba16_none", 64, 64, 3, 2, ILZ_None, false, 0, 0, false},
        Config{"alpha8_rle", 90, 33, ILH_Alpha, 1, ILZ_RLE, false, 0, 0, false},
        Config{"depth_only", 40, 40, ILH_Zbuffer, 1, ILZ_RLE, false, 0, 0, false},
        Config{"rgba8_up", 100, 70, 3, 1, ILZ_RLE, true, 0, 0, false},
        Config{"rgbaz16_up_none", 77, 101, 7, 2, ILZ_None, true, 0, 0, false},
        Config{"fixed_tiles", 50, 45, 7, 1, ILZ_RLE, false, 16, 10, false},
        Config{"fixed_odd_up", 37, 23, 3, 2, ILZ_RLE, true, 7, 5, false},
        Config{"one_pixel", 1, 1, 7, 1, ILZ_RLE, false, 0, 0, false},
        Config{"wide_row", 4100, 3, 3, 1, ILZ_RLE, false, 0, 0, false},
        Config{"pipe_rgbaz", 130, 150, 7, 1, ILZ_RLE, false, 0, 0, true},
        Config{"pipe_up", 70, 140, 3, 2, ILZ_RLE, true, 0, 0, true},
        Config{"pipe_fixed", 33, 29, 7, 1, ILZ_None, false, 8, 3, true}),
    [](const ::testing::TestParamInfo<Config>& param) { return std::string(param.param.fName); });

// For "larger", 01 02 03 04 would pack as a literal of 5 bytes, like the low plane in the
// byte-plane test, which is more than the 4 raw bytes.
TEST(ILimage, PackedTileAsLongAsRawIsStoredRaw) {
    // One alpha channel, 4 x 1 tiles. "AAAB" packs to 82 41 00 42: as long as the raw bytes, so
    // a reader could not tell it from raw data; it must be stored raw. "AAAA" packs to 2 bytes.
    const struct {
        const char* fName;
        Bytes fRow;
        std::string fStored;
    } rows[] = {
        {"equal size", {0x41, 0x41, 0x41, 0x42}, "41414142"},
        {"smaller", {0x41, 0x41, 0x41, 0x41}, "8341"},
        {"larger", {1, 2, 3, 4}, "01020304"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fName);
        TempDirectory dir("ilimage");
        const std::string path = dir.file("e.iff");
        ILfile* f = ILopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(ILsetsize(f, 4, 1), 0);
        ASSERT_EQ(ILsettype(f, ILH_Alpha), 0);
        ASSERT_EQ(ILsetcompression(f, ILZ_RLE), 0);
        std::vector<uint8_t> line(16, 0);
        // Alpha is the fourth byte of each caller pixel; the colour bytes stay 0, and the type
        // drops them anyway.
        for (size_t x = 0; x < 4; ++x)
            line[x * 4 + 3] = row.fRow[x];
        ASSERT_EQ(ILwriteline(f, line.data(), nullptr), 0);
        ASSERT_EQ(ILclose(f), 0);
        const std::vector<Seen> seen = walkFile(path);
        ASSERT_EQ(seen.back().fId, int32_t(ckId("RGBA")));
        // Skips the tile's 8 corner bytes, leaving only the stored pixel data.
        EXPECT_EQ(hex(Bytes(seen.back().fData.begin() + 8, seen.back().fData.end())), row.fStored);
        f = ILopen(path.c_str(), "r");
        ASSERT_NE(f, nullptr);
        std::vector<uint8_t> back(16, 0xEE);
        ASSERT_EQ(ILreadline(f, 0, back.data(), nullptr), 0);
        // The whole 16-byte line must match, zero colour bytes included, so the 0xEE fill exposes
        // anything left unwritten.
        EXPECT_EQ(back, line);
        ILclose(f);
    }
}

TEST(ILimage, SixteenBitChannelsAndDepthAreStoredAsBytePlanes) {
    // A 4 x 1 image, 16-bit alpha and depth. Alpha 0x1200..0x1203: the high plane 12 12 12 12
    // packs to a run (83 12), the low plane 00 01 02 03 to a literal (03 00 01 02 03): 7 bytes,
    // less than the 8 raw ones. Depth 1.0f (3f800000) in every pixel: four planes of four equal
    // bytes, each a run.
    TempDirectory dir("ilimage");
    const std::string path = dir.file("planes.iff");
    ILfile* f = ILopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ILsetsize(f, 4, 1), 0);
    ASSERT_EQ(ILsettype(f, ILH_Alpha | ILH_Zbuffer), 0);
    ASSERT_EQ(ILsetbpp(f, 2), 0);
    std::vector<uint16_t> line(16, 0);
    // 0x1200 + x puts the pixel index in the low byte, so the low plane varies while the high
    // plane stays constant.
    for (size_t x = 0; x < 4; ++x)
        line[x * 4 + 3] = uint16_t(0x1200 + x);
    const std::vector<float> z(4, 1.0f);
    ASSERT_EQ(ILwriteline(f, line.data(), z.data()), 0);
    ASSERT_EQ(ILclose(f), 0);
    const std::vector<Seen> seen = walkFile(path);
    ASSERT_GE(seen.size(), 2u);
    // The colour tile comes just before the depth tile, so they are the last two chunks.
    const Seen& color = seen[seen.size() - 2];
    const Seen& depth = seen.back();
    EXPECT_EQ(color.fId, int32_t(ckId("RGBA")));
    // After the corners (0,0 to 3,0), the high plane comes before the low one.
    EXPECT_EQ(hex(color.fData), "0000000000030000"
                                "8312"
                                "0300010203");
    EXPECT_EQ(depth.fId, int32_t(ckId("ZBUF")));
    // The planes run from the float's most significant byte down: 3f, 80, 00, 00.
    EXPECT_EQ(hex(depth.fData), "0000000000030000"
                                "833f"
                                "8380"
                                "8300"
                                "8300");
}

// Lookup tables are applied when writing, and the file keeps the looked-up values; reading returns
// them as stored, with no inverse applied.
TEST(ILimage, LookupsApplyToStoredValues) {
    TempDirectory dir("ilimage");
    const std::string path = dir.file("l.iff");
    uint8_t tables[4][256];
    for (int c = 0; c < 4; ++c)
        for (int v = 0; v < 256; ++v)
            tables[c][v] = uint8_t(c == 2 ? 255 - v : v / 2);
    ILfile* f = ILopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ILsetsize(f, 2, 1), 0);
    ASSERT_EQ(ILsettype(f, 3), 0);
    ASSERT_EQ(ILsetlookups(f, tables), 0);
    const std::vector<uint8_t> line{10, 20, 30, 40, 50, 60, 70, 80};
    ASSERT_EQ(ILwriteline(f, line.data(), nullptr), 0);
    ASSERT_EQ(ILclose(f), 0);
    f = ILopen(path.c_str(), "r");
    std::vector<uint8_t> back(8);
    ASSERT_EQ(ILreadline(f, 0, back.data(), nullptr), 0);
    // 10 gives 5, 20 gives 10, 30 gives 225 (255 - 30) and 40 gives 20; the second pixel follows
    // the same way.
    EXPECT_EQ(back, (std::vector<uint8_t>{5, 10, 225, 20, 25, 30, 185, 40}));
    ILclose(f);
}

TEST(ILimage, DirectTilesAndShortImages) {
    TempDirectory dir("ilimage");
    const std::string path = dir.file("t.iff");
    ILfile* f = ILopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ILsetsize(f, 4, 4), 0);
    ASSERT_EQ(ILsettype(f, 3), 0);
    // 2 x 3 pixels of 4 bytes each: the tile written below is 2 wide and 3 tall.
    std::vector<uint8_t> pixels(2 * 3 * 4, 7);
    // Corners are inclusive, so the tile covers columns 1 and 2 and rows 0 to 2.
    EXPECT_EQ(ILwritetile(f, 1, 0, 2, 2, pixels.data(), nullptr), 0);
    // An x2 of 4 lies past the last column of a 4-wide image: 106.
    EXPECT_EQ(ILwritetile(f, 3, 0, 4, 2, pixels.data(), nullptr), 106);
    // x1 greater than x2: 106.
    EXPECT_EQ(ILwritetile(f, 2, 0, 1, 2, pixels.data(), nullptr), 106);
    // Once a direct tile has been written, lines are refused with 109.
    EXPECT_EQ(ILwriteline(f, pixels.data(), nullptr), 109);
    EXPECT_EQ(ILendtile(f), 0);
    // After ILendtile, no further tile is accepted: 107.
    EXPECT_EQ(ILwritetile(f, 0, 0, 0, 0, pixels.data(), nullptr), 107);
    EXPECT_EQ(ILclose(f), 0);
    f = ILopen(path.c_str(), "r");
    std::vector<uint8_t> line(16, 0xEE);
    ASSERT_EQ(ILreadline(f, 2, line.data(), nullptr), 0);
    // Row 2 holds the tile in columns 1 and 2 only; columns 0 and 3 were never written.
    EXPECT_EQ(line, (std::vector<uint8_t>{0, 0, 0, 0, 7, 7, 7, 7, 7, 7, 7, 7, 0, 0, 0, 0}));
    ASSERT_EQ(ILreadline(f, 3, line.data(), nullptr), 0);
    EXPECT_EQ(line, std::vector<uint8_t>(16, 0)) << "uncovered pixels read as 0";
    ILclose(f);

    // Closing before the last line: the file is completed with zeros and the caller hears 106.
    f = ILopen(path.c_str(), "w");
    // A 3 x 100 image, closed after only one line.
    ASSERT_EQ(ILsetsize(f, 3, 100), 0);
    ASSERT_EQ(ILsettype(f, 3), 0);
    std::vector<uint8_t> row(12, 200);
    ASSERT_EQ(ILwriteline(f, row.data(), nullptr), 0);
    // Once a line has been written, the line order can no longer change: 42.
    EXPECT_EQ(ILctrl(f, ILC_BottomUp, 0, nullptr), 42) << "the line order is fixed by now";
    // Other controls are still accepted at this point.
    EXPECT_EQ(ILctrl(f, ILC_NoConverter, 0, nullptr), 0);
    // Close fills rows 1 to 99 with zeros, finishes the file, and still reports 106.
    EXPECT_EQ(ILclose(f), 106);
    f = ILopen(path.c_str(), "r");
    ASSERT_EQ(ILreadline(f, 0, row.data(), nullptr), 0);
    EXPECT_EQ(row, std::vector<uint8_t>(12, 200));
    // The last row comes from that zero fill.
    ASSERT_EQ(ILreadline(f, 99, row.data(), nullptr), 0);
    EXPECT_EQ(row, std::vector<uint8_t>(12, 0));
    ILclose(f);
}

// Through a pipe, rows already passed can't be read again, while later rows still can.
TEST(ILimage, StreamsRefuseRowsTheyHaveLetGo) {
    TempDirectory dir("ilimage");
    const std::string path = dir.file("s.iff");
    // fPipe is set, but only the "pipe:cat" name below makes this a stream; writeImage writes an
    // ordinary file.
    const Config c{"s", 20, 200, 3, 1, ILZ_RLE, false, 0, 0, true};
    ASSERT_EQ(writeImage(path, c, randomImage(c, 3)), 0);
    ILfile* f = ILopen(("pipe:cat " + path).c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> line(80);
    EXPECT_EQ(ILreadline(f, 150, line.data(), nullptr), 0);
    // Row 10 lies before row 150, which has already been reached: 20.
    EXPECT_EQ(ILreadline(f, 10, line.data(), nullptr), 20);
    // Moving forward again still works after the refusal.
    EXPECT_EQ(ILreadline(f, 190, line.data(), nullptr), 0);
    ILclose(f);
}

// One hand-built file with the codes it must give.
struct Hostile {
    const char* fName;
    Bytes fFile;
    // Asked twice, the same code must come back both times.
    int fHeaderCode; // of ILgetsize
    // Checked only when fHeaderCode is 0; rows with a header error carry 0 here.
    int fLineCode;   // of ILreadline(0), when the header reads
};

TEST(ILimage, HostileFilesGiveCodes) {
    // 4 x 2, colour only, 8-bit, raw tiles.
    const Bytes rgbHeader = tbhd(4, 2, ILH_Color, 0, 1, 0);
    // Raw data for three channels: 4 * 2 * 3 = 24 bytes, all 9.
    const Bytes raw4x2 = Bytes(4 * 2 * 3, 9);
    const Bytes goodTile = tile("RGBA", 0, 0, 3, 1, raw4x2);
    // One byte more than the 24 that the corners call for.
    const Bytes longTile = tile("RGBA", 0, 0, 3, 1, cat({raw4x2, {1}}));
    // An x2 of 4 is one past the last column.
    const Bytes outside = tile("RGBA", 0, 0, 4, 1, raw4x2);
    // A y2 of 2 is one past the last row.
    const Bytes belowImage = tile("RGBA", 0, 1, 3, 2, raw4x2);
    // x1 of 3 is greater than x2 of 0.
    const Bytes inverted = tile("RGBA", 3, 0, 0, 1, raw4x2);
    // Only 3 bytes, fewer than the 8 corner bytes.
    const Bytes shortHeader = chunk("RGBA", {0, 0, 0});
    // RLE: 6 segments of 4 bytes, each "83 09"; then damaged forms.
    Bytes rle;
    // "83 09" is a run of four 9s, as "83 12" is in the byte-plane test; six runs make up the 24
    // bytes.
    for (int i = 0; i < 6; ++i)
        rle.insert(rle.end(), {0x83, 9});
    const Bytes rleHeader = tbhd(4, 2, ILH_Color, 0, 1, 1);
    // Every segment decodes, and then one stray byte remains.
    const Bytes rleExtra = tile("RGBA", 0, 0, 3, 1, cat({rle, {0}}));
    // Drops the last run, so the last segment is missing.
    const Bytes rleShort = tile("RGBA", 0, 0, 3, 1, Bytes(rle.begin(), rle.end() - 2));
    // 84 asks for a run of five, one byte past its 4-byte segment.
    const Bytes rleOver =
        tile("RGBA", 0, 0, 3, 1, cat({{0x84, 9}, Bytes(rle.begin() + 2, rle.end())}));
    const Bytes rleGood = tile("RGBA", 0, 0, 3, 1, rle);
    const Bytes depthHeader = tbhd(4, 2, ILH_Zbuffer, 0, 1, 1);
    // Depth-only type: the colour tile is empty, and the depth tile holds a single byte where a 4
    // x 2 depth belongs.
    const Bytes depthShort = cat({tile("RGBA", 0, 0, 3, 1, {}), tile("ZBUF", 0, 0, 3, 1, {1})});

    // Rows with a nonzero header code stop there; the others read the header and check row 0. A
    // width of 70000 is beyond 65535, the largest a 16-bit corner can hold. A bytes-per-channel
    // field of 2 gives 105. The QRL (2) and 5 compressions read their header but give 108 on the
    // line.
    const Hostile rows[] = {
        {"empty file", {}, 100, 0},
        {"not an image group", group("FOR4", "ILBM", chunk("BMHD", Bytes(20))), 100, 0},
        {"no header", group("FOR4", "CIMG", chunk("FVER", be32(1))), 104, 0},
        {"tiles before the header", group("FOR4", "CIMG", group("FOR4", "TBMP", goodTile)), 104, 0},
        {"short header", group("FOR4", "CIMG", chunk("TBHD", Bytes(20))), 105, 0},
        {"short version",
         group("FOR4", "CIMG", cat({chunk("FVER", {0, 1, 0}), chunk("TBHD", rgbHeader)})), 105, 0},
        {"zero width", imageFile(tbhd(0, 2, 1), &goodTile), 106, 0},
        {"width beyond tile corners", imageFile(tbhd(70000, 2, 1), &goodTile), 106, 0},
        {"three bytes per channel", imageFile(tbhd(4, 2, 1, 2), &goodTile), 105, 0},
        {"damaged fields",
         group("FOR4", "CIMG",
               cat({chunk("TBHD", rgbHeader), chunk("FLDS", cat({be32(1), be32(99)}))})),
         109, 0},
        {"no tile group", imageFile(rgbHeader, nullptr), 0, 109},
        {"good raw tile", imageFile(rgbHeader, &goodTile), 0, 0},
        {"raw tile one byte long", imageFile(rgbHeader, &longTile), 0, 109},
        {"tile outside the image", imageFile(rgbHeader, &outside), 0, 109},
        {"tile below the image", imageFile(rgbHeader, &belowImage), 0, 109},
        {"inverted tile", imageFile(rgbHeader, &inverted), 0, 109},
        {"tile header cut", imageFile(rgbHeader, &shortHeader), 0, 109},
        {"good RLE tile", imageFile(rleHeader, &rleGood), 0, 0},
        {"RLE with a byte left over", imageFile(rleHeader, &rleExtra), 0, 109},
        {"RLE cut short", imageFile(rleHeader, &rleShort), 0, 109},
        {"RLE run past the segment", imageFile(rleHeader, &rleOver), 0, 109},
        {"QRL tiles", imageFile(tbhd(4, 2, 1, 0, 1, 2), &goodTile), 0, 108},
        {"compression 5", imageFile(tbhd(4, 2, 1, 0, 1, 5), &goodTile), 0, 108},
        {"depth chunk too short", imageFile(depthHeader, &depthShort), 0, 109},
    };
    for (const Hostile& row : rows) {
        SCOPED_TRACE(row.fName);
        static const uint8_t nothing = 0;
        // An empty vector may return a null data(); the static byte gives memName a real address
        // for the zero-length file.
        const void* data = row.fFile.empty() ? &nothing : row.fFile.data();
        // memName names an in-memory buffer, so these files are read without touching the disk.
        ILfile* f = ILopen(memName(data, (long long)row.fFile.size()).c_str(), "r");
        ASSERT_NE(f, nullptr);
        int32_t w = 0, h = 0;
        EXPECT_EQ(ILgetsize(f, &w, &h), row.fHeaderCode);
        EXPECT_EQ(ILgetsize(f, &w, &h), row.fHeaderCode) << "the answer is remembered";
        if (row.fHeaderCode == 0) {
            // 4 bytes per pixel for 8-bit, filled with 0xEE.
            std::vector<uint8_t> line(size_t(w) * 4, 0xEE);
            std::vector<float> z(static_cast<size_t>(w));
            EXPECT_EQ(ILreadline(f, 0, line.data(), z.data()), row.fLineCode);
            if (row.fLineCode == 0 && row.fFile == imageFile(rgbHeader, &goodTile)) {
                // Three colour bytes of 9 plus alpha 0 (the type has no alpha) add up to 27.
                EXPECT_EQ(line[0] + line[1] + line[2] + line[3], 27);
            }
        }
        // Close succeeds even after a header or line error.
        EXPECT_EQ(ILclose(f), 0);
    }
}

// Cuts at 1, 98, 195 and every 97 bytes after, and checks that no cut reads all 70 rows: the
// header or some line must fail, without a crash.
TEST(ILimage, TruncatedFilesNeverCrash) {
    TempDirectory dir("ilimage");
    const std::string path = dir.file("full.iff");
    const Config c{"t", 70, 70, 7, 1, ILZ_RLE, false, 0, 0, false};
    ASSERT_EQ(writeImage(path, c, randomImage(c, 5)), 0);
    const std::string whole = TempDirectory::read(path);
    std::vector<uint8_t> line(70 * 4);
    std::vector<float> z(70);
    for (size_t cut = 1; cut < whole.size(); cut += 97) {
        SCOPED_TRACE(cut);
        const Bytes part(whole.begin(), whole.begin() + long(cut));
        ILfile* f = ILopen(memName(part.data(), (long long)part.size()).c_str(), "r");
        ASSERT_NE(f, nullptr);
        // Null outputs, since only the code matters here.
        int rc = ILgetsize(f, nullptr, nullptr);
        // Stops at the first failing call.
        for (int32_t y = 0; rc == 0 && y < 70; ++y)
            rc = ILgetline(f, line.data(), z.data());
        EXPECT_NE(rc, 0) << "a cut file cannot read whole";
        ILclose(f);
    }
}

TEST(ILimage, CutFileReadsWhatAStreamOfTheSameBytesReads) {
    // A file cut part way (as `head -c` leaves it) reads from the file as it reads through a
    // pipe: every row the tiles before the cut complete, then the cut's code for the others (9
    // from a file, 7 from a stream).
    TempDirectory dir("ilimage");
    const std::string path = dir.file("whole.iff");
    for (const Config& c :
         {Config{"colour", 150, 300, ILH_Color | ILH_Alpha, 1, ILZ_RLE, false, 0, 0, false},
          Config{"depth", 100, 200, ILH_Color | ILH_Zbuffer, 2, ILZ_None, false, 0, 0, false}}) {
        SCOPED_TRACE(c.fName);
        const Image img = randomImage(c, 17);
        ASSERT_EQ(writeImage(path, c, img), 0);
        const std::string whole = TempDirectory::read(path);
        // Cuts anywhere, and one inside the 8-byte header of a tile in the middle (still a cut,
        // not a damaged tile).
        std::vector<size_t> lengths;
        // Cuts at 35%, 55%, 90% and 99.9% of the file length.
        for (const double fraction : {0.35, 0.55, 0.9, 0.999})
            lengths.push_back(size_t(double(whole.size()) * fraction));
        // find gives the 'R' of a tile id past the middle; 12 bytes later lies 4 bytes into that
        // tile's 8 corner bytes, after the 4-byte id and the 4-byte size.
        lengths.push_back(whole.find("RGBA", whole.size() / 2) + 12);
        for (const size_t length : lengths) {
            SCOPED_TRACE(length);
            const std::string cut = dir.file("cut.iff");
            // Rewritten under the same name for each length.
            TempDirectory::write(cut, whole.substr(0, length));
            ILfile* file = ILopen(cut.c_str(), "r");
            ILfile* pipe = ILopen(("pipe:cat " + cut).c_str(), "r");
            ASSERT_NE(file, nullptr);
            ASSERT_NE(pipe, nullptr);
            int32_t w = 0, h = 0;
            ASSERT_EQ(ILgetsize(file, &w, &h), 0);
            EXPECT_EQ(w, c.fWidth);
            EXPECT_EQ(h, c.fHeight);
            std::vector<uint8_t> a(img.lineBytes()), b(img.lineBytes());
            std::vector<float> za(static_cast<size_t>(w)), zb(static_cast<size_t>(w));
            int32_t complete = 0;
            for (; complete < h; ++complete) {
                // For each row the pipe is read first, then the file; both go top down.
                const int fromPipe = ILreadline(pipe, complete, b.data(), zb.data());
                const int fromFile = ILreadline(file, complete, a.data(), za.data());
                // Both readers must stop at the same row.
                ASSERT_EQ(fromFile == 0, fromPipe == 0) << "row " << complete;
                if (fromFile != 0) {
                    EXPECT_EQ(fromFile, 9);
                    EXPECT_EQ(fromPipe, 7);
                    break;
                }
                // The file's colour is checked against the written image; the depths of the two
                // readers are checked against each other.
                const Image want = expected(img, c.fType);
                ASSERT_EQ(0, std::memcmp(a.data(),
                                         want.fColor.data() + size_t(complete) * img.lineBytes(),
                                         img.lineBytes()))
                    << "row " << complete;
                ASSERT_TRUE(sameDepth(za, zb)) << "row " << complete;
            }
            EXPECT_LT(complete, h) << "a cut file cannot read whole";
            EXPECT_GT(complete, 0) << "the rows before the cut read";
            // The rows past the cut keep their code, also asked again and out of order.
            EXPECT_EQ(ILreadline(file, complete, a.data(), nullptr), 9);
            EXPECT_EQ(ILreadline(file, h - 1, a.data(), nullptr), 9);
            // A failure past the cut does not spoil the rows that were already complete.
            EXPECT_EQ(ILreadline(file, 0, a.data(), nullptr), 0);
            ILclose(file);
            ILclose(pipe);
        }
    }
}

TEST(ILimage, HugeDeclaredSizesAllocateOnlyWhatTilesJustify) {
    // 60000 x 60000 with one 64 x 64 RLE tile: reading rows costs the caller's line, the tile
    // and little else.
    Bytes rle;
    // 0xBF is a run of 64, counting as "83" does (the low seven bits plus one), so 192 runs hold
    // 64 * 64 * 3 = 12288 bytes: one 64 x 64 colour tile of 5s.
    for (int i = 0; i < 64 * 3; ++i)
        rle.insert(rle.end(), {0xBF, 5});
    const Bytes small = tile("RGBA", 0, 0, 63, 63, rle);
    const Bytes file = imageFile(tbhd(60000, 60000, ILH_Color, 0, 1, 1), &small);
    // The caller's line of 240000 bytes is allocated before the counting starts.
    std::vector<uint8_t> line(60000 * 4);
    const uint64_t before = allocatedBytes();
    ILfile* f = ILopen(memName(file.data(), (long long)file.size()).c_str(), "r");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ILreadline(f, 0, line.data(), nullptr), 0);
    EXPECT_EQ(line[0], 5);
    // Pixel 64 lies to the right of the tile and reads 0.
    EXPECT_EQ(line[64 * 4], 0);
    // No tile covers the last row, yet it still reads.
    ASSERT_EQ(ILreadline(f, 59999, line.data(), nullptr), 0);
    ILclose(f);
    // The declared image would take 60000 * 60000 * 3 bytes, yet everything the reader allocated
    // stays under 1 MiB.
    EXPECT_LT(allocatedBytes() - before, uint64_t(1) << 20);

    // A tile claiming the whole image with 6 bytes of packed data cannot be genuine: refused
    // before anything is allocated for it.
    const Bytes claim = tile("RGBA", 0, 0, 59999, 59999, {0xFF, 1, 0xFF, 1, 0xFF, 1});
    const Bytes bomb = imageFile(tbhd(60000, 60000, ILH_Color, 0, 1, 1), &claim);
    const uint64_t start = allocatedBytes();
    f = ILopen(memName(bomb.data(), (long long)bomb.size()).c_str(), "r");
    // 6 bytes against the 10.8 billion (60000 * 60000 * 3) that the corners claim: refused with
    // 109.
    EXPECT_EQ(ILreadline(f, 0, line.data(), nullptr), 109);
    ILclose(f);
    EXPECT_LT(allocatedBytes() - start, uint64_t(1) << 20);
}

TEST(ILimage, InputConverterReadsOtherFormats) {
    TempDirectory dir("ilimage");
    const std::string prepared = dir.file("prepared.iff");
    const Config c{"cv", 30, 20, 3, 1, ILZ_RLE, false, 0, 0, false};
    const Image in = randomImage(c, 11);
    ASSERT_EQ(writeImage(prepared, c, in), 0);
    // Not an IFF image, so opening it goes through the converter.
    const std::string other = dir.file("picture.ppm");
    TempDirectory::write(other, "P3\n1 1\n255\n1 2 3\n");
    // The converter is called with the file's name and "stdout" and writes the IFF image.
    const std::string script = dir.file("toiff.sh");
    // Exits with 3 if the second argument isn't "stdout" and with 4 if the first isn't the file's
    // name, so wrong arguments make the read fail.
    TempDirectory::write(script, "#!/bin/sh\n[ \"$2\" = stdout ] || exit 3\n"
                                 "[ \"$1\" = \"" +
                                     other +
                                     "\" ] || exit 4\n"
                                     "cat \"" +
                                     prepared + "\"\n");
    // owner_all makes the script executable by its owner.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);

    {
        // ILICVT names the converter for the rest of this block and is restored when the block
        // ends.
        ScopedVariable cvt("ILICVT", script.c_str());
        ILfile* f = ILopen(other.c_str(), "r");
        ASSERT_NE(f, nullptr);
        int32_t w = 0, h = 0;
        ASSERT_EQ(ILgetsize(f, &w, &h), 0);
        EXPECT_EQ(w, 30);
        EXPECT_EQ(h, 20);
        // ILC_Converted tells the caller that the image came from a converter.
        EXPECT_NE(ILgetctrl(f) & ILC_Converted, 0u);
        std::vector<uint8_t> line(30 * 4);
        for (int32_t y = 0; y < 20; ++y) {
            ASSERT_EQ(ILgetline(f, line.data(), nullptr), 0);
            EXPECT_EQ(
                0, std::memcmp(line.data(), expected(in, 3).fColor.data() + size_t(y) * 120, 120));
        }
        EXPECT_EQ(ILclose(f), 0);

        // An IFF image is never converted.
        f = ILopen(prepared.c_str(), "r");
        ASSERT_EQ(ILgetsize(f, &w, &h), 0);
        EXPECT_EQ(ILgetctrl(f) & ILC_Converted, 0u);
        ILclose(f);

        // Refused by the caller.
        f = ILopen(other.c_str(), "r");
        // With converters refused, the non-IFF file fails with 101.
        ILctrl(f, ILC_NoConverter, 0, nullptr);
        EXPECT_EQ(ILgetsize(f, &w, &h), 101);
        ILclose(f);
    }
    {
        ScopedVariable cvt("ILICVT", (dir.file("missing-converter")).c_str());
        ILfile* f = ILopen(other.c_str(), "r");
        ASSERT_NE(f, nullptr);
        // A converter that doesn't exist gives 111.
        EXPECT_EQ(ILgetsize(f, nullptr, nullptr), 111);
        ILclose(f);
    }
    {
        // The process-wide override wins over ILICVT.
        ScopedVariable cvt("ILICVT", (dir.file("missing-converter")).c_str());
        // Sets the override to the script and returns the previous one, which is null here.
        EXPECT_EQ(ILinfilter(script.c_str()), nullptr);
        ILfile* f = ILopen(other.c_str(), "r");
        // The override's script runs even though ILICVT names a missing file.
        EXPECT_EQ(ILgetsize(f, nullptr, nullptr), 0);
        ILclose(f);
        // Clears the override and returns the script that was set, leaving no override for the
        // tests that follow.
        EXPECT_EQ(std::string(ILinfilter(nullptr)), script);
    }
}

// ILOCVT's script runs with "stdin" and the target name and copies what it reads into the target,
// so the file holds the IFF image and reads back.
TEST(ILimage, OutputConverterGetsTheImageOnItsInput) {
    TempDirectory dir("ilimage");
    const std::string script = dir.file("fromiff.sh");
    // Exits with 3 unless the first argument is "stdin".
    TempDirectory::write(script, "#!/bin/sh\n[ \"$1\" = stdin ] || exit 3\ncat > \"$2\"\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const std::string target = dir.file("out.tga");
    const Config c{"ocv", 90, 70, 7, 1, ILZ_RLE, false, 0, 0, false};
    const Image in = randomImage(c, 12);
    {
        ScopedVariable cvt("ILOCVT", script.c_str());
        // Only the write goes through the converter; the read below opens the target directly.
        ASSERT_EQ(writeImage(target, c, in), 0);
    }
    Image back;
    ASSERT_EQ(readImage(target, c, &back), 0);
    EXPECT_TRUE(back.fColor == expected(in, 7).fColor);
    EXPECT_TRUE(sameDepth(back.fDepth, expected(in, 7).fDepth));
}

TEST(ILimage, OpeningErrors) {
    // Mode "x" is neither "r" nor "w": null, with ckerrno 24.
    EXPECT_EQ(ILopen("whatever", "x"), nullptr);
    EXPECT_EQ(ckerrno, 24);
    EXPECT_EQ(ILopen("/nonexistent/dir/image.iff", "r"), nullptr);
    EXPECT_NE(ckerrno, 0);
    // Closing null answers 0; another call given null answers 42.
    EXPECT_EQ(ILclose(nullptr), 0);
    EXPECT_EQ(ILgetsize(nullptr, nullptr, nullptr), 42);
}

// found.iff exists only under $GRAPH/image, so the open can succeed only by looking there.
TEST(ILimage, ReadsFromTheGraphImageDirectory) {
    TempDirectory dir("ilimage");
    std::filesystem::create_directory(dir.path() / "image");
    const Config c{"g", 5, 5, 3, 1, ILZ_RLE, false, 0, 0, false};
    ASSERT_EQ(writeImage(dir.file("image/found.iff"), c, randomImage(c, 2)), 0);
    ScopedVariable graph("GRAPH", dir.path().c_str());
    ILfile* f = ILopen("found.iff", "r");
    ASSERT_NE(f, nullptr);
    int32_t w = 0;
    EXPECT_EQ(ILgetsize(f, &w, nullptr), 0);
    EXPECT_EQ(w, 5);
    ILclose(f);
}

TEST(ILimage, ReadsFilesOfAnIndependentWriter) {
    // The fuzz seeds were made by a small separate writer of the format (not this library), with
    // odd fixed tile sizes, RLE and raw tiles, 16-bit channels and depth. Whole seeds must read
    // every row; the first one's pixels follow its formula.
    const std::string corpus =
        std::string(FOUNDATION_TEST_DATA) + "/../../../fuzz/corpus/imageRead/";
    const struct {
        const char* fName;
        int32_t fW, fH, fType, fBpc;
    } rows[] = {
        {"rgba8-rle-odd-fixed-tiles-sequential", 20, 10, 3, 1},
        {"rgbz16-none-bottom-up-with-depth", 9, 7, 5, 2},
        {"rgbaz8-rle-streamed-bottom-up", 12, 12, 7, 1},
        {"alpha-raw-fallback-equal-size", 4, 1, 2, 1},
        {"fields-and-depth-only", 6, 3, 4, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fName);
        const std::string whole = TempDirectory::read(corpus + row.fName);
        ASSERT_GT(whole.size(), 1u);
        const Bytes file(whole.begin() + 1, whole.end()); // the first byte is the fuzz mode
        ILfile* f = ILopen(memName(file.data(), (long long)file.size()).c_str(), "r");
        ASSERT_NE(f, nullptr);
        int32_t w = 0, h = 0, type = 0, bpc = 0;
        ASSERT_EQ(ILgetsize(f, &w, &h), 0);
        ASSERT_EQ(ILgettype(f, &type), 0);
        ASSERT_EQ(ILgetbpp(f, &bpc), 0);
        // Width and height in one check: 20 x 10 gives 20010.
        EXPECT_EQ(w * 1000 + h, row.fW * 1000 + row.fH);
        EXPECT_EQ(type, row.fType);
        EXPECT_EQ(bpc, row.fBpc);
        std::vector<uint8_t> line(size_t(w) * 4 * size_t(bpc));
        std::vector<float> z(static_cast<size_t>(w));
        for (int32_t y = 0; y < h; ++y) {
            ASSERT_EQ(ILgetline(f, line.data(), z.data()), 0) << "row " << y;
            // Only the first seed has a known formula to check.
            if (std::string(row.fName) != rows[0].fName)
                continue;
            for (int32_t x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c) { // file channels: red, green, blue, alpha
                    // The first 10 columns are flat in blocks of 5; the rest follow x * y * 13 + c
                    // * 5, kept to one byte.
                    const int v = x < 10 ? (x / 5) * 30 + c * 7 : (x * y * 13 + c * 5) & 255;
                    // File order red, green, blue, alpha lands in caller bytes 2, 1, 0 and 3, so
                    // the caller's order is blue, green, red, alpha.
                    const int caller = c == 3 ? 3 : 2 - c;
                    EXPECT_EQ(line[size_t(x) * 4 + size_t(caller)], v) << x << "," << y;
                }
        }
        // After the loop, line holds the last row, which is the only row of this 4 x 1 seed; the
        // raw fallback's 41 41 41 42 shows up in alpha.
        if (std::string(row.fName) == "alpha-raw-fallback-equal-size") {
            EXPECT_EQ(line[3], 0x41);
            EXPECT_EQ(line[15], 0x42);
        }
        ILclose(f);

        // Every seed reads the same pixels and depths seekable top down, as a stream in the
        // order the seed was written, and seekable bottom up; and holds something.
        Bytes first;
        std::vector<float> firstZ;
        for (const int pass : {0, 1, 2}) {
            SCOPED_TRACE(pass == 0 ? "seekable" : pass == 1 ? "streamed" : "bottom up");
            f = ILopen(memName(file.data(), (long long)file.size()).c_str(), "r");
            ASSERT_NE(f, nullptr);
            // The streamed pass reads in the order the seed was written, so seeds written bottom
            // up are read bottom up there; pass 2 is always bottom up.
            const bool up = pass == 2 || (pass == 1 && std::string(row.fName).find("bottom-up") !=
                                                           std::string::npos);
            // Forces the streamed path on an in-memory file that could be seeked, so both paths
            // read the same bytes.
            foundation::detail::ILforceStreamed(f, pass == 1);
            if (up)
                ILctrl(f, ILC_BottomUp, 0, nullptr);
            Bytes all(line.size() * size_t(h));
            std::vector<float> allZ(z.size() * size_t(h));
            for (int32_t i = 0; i < h; ++i) {
                const int32_t y = up ? h - 1 - i : i;
                // Rows land at their top-down places whatever the read order, so the passes can be
                // compared byte for byte.
                ASSERT_EQ(ILgetline(f, all.data() + line.size() * size_t(y),
                                    allZ.data() + z.size() * size_t(y)),
                          0)
                    << "row " << y;
            }
            ILclose(f);
            if (pass == 0) {
                // The seekable pass is the reference for the other two.
                first = all, firstZ = allZ;
                // A seed with colour or alpha must not read back as all zeros.
                if (row.fType & (ILH_Color | ILH_Alpha)) {
                    EXPECT_NE(std::count(all.begin(), all.end(), 0), std::ptrdiff_t(all.size()));
                }
            } else {
                EXPECT_TRUE(all == first);
                EXPECT_TRUE(sameDepth(allZ, firstZ));
            }
        }
        // A seed with depth must not read back an all-zero depth.
        if (row.fType & ILH_Zbuffer) {
            EXPECT_NE(std::count(firstZ.begin(), firstZ.end(), 0.0f),
                      std::ptrdiff_t(firstZ.size()));
        }
    }
}

namespace {

/// Every header setter, each with a value that differs from what the tests set first.
struct Setter {
    const char* fName;
    // Calls one setter on an open file and returns its code.
    int (*fCall)(ILfile*);
};
// All-zero lookup tables; only the call matters.
const uint8_t theTables[4][256] = {};
// Eleven setters, each with values unlike the 8 x 8 RGBA 8-bit image the tests set first, so any
// change that went through would show on reading.
const Setter theSetters[] = {
    {"ILsetsize", [](ILfile* f) { return ILsetsize(f, 4000, 8); }},
    {"ILsetorigin", [](ILfile* f) { return ILsetorigin(f, 3, 4); }},
    {"ILsettype", [](ILfile* f) { return ILsettype(f, ILH_Color | ILH_Zbuffer); }},
    {"ILsetbpp", [](ILfile* f) { return ILsetbpp(f, 2); }},
    {"ILsetratio", [](ILfile* f) { return ILsetratio(f, 3, 2); }},
    {"ILsetcompression", [](ILfile* f) { return ILsetcompression(f, ILZ_None); }},
    {"ILsetpages", [](ILfile* f) { return ILsetpages(f, 5); }},
    {"ILsetpagesize", [](ILfile* f) { return ILsetpagesize(f, 7, 9); }},
    {"ILconfig", [](ILfile* f) { return ILconfig(f, 8, 200); }},
    {"ILsetlookups", [](ILfile* f) { return ILsetlookups(f, theTables); }},
    {"ILsetfield", [](ILfile* f) { return ILsetfield(f, 0x41424344, 4, "abcd"); }},
};

} // namespace

TEST(ILimage, SettersAnswer103OnceTheLayoutIsFixed) {
    // After one line the band is laid out for the old geometry (a wider, deeper or taller image
    // would overrun it); after a direct tile or the header the file holds the old geometry.
    enum Stage { kOneLine, kOneTile, kHeader };
    TempDirectory dir("ilimage");
    for (const Setter& setter : theSetters)
        for (const Stage stage : {kOneLine, kOneTile, kHeader}) {
            SCOPED_TRACE(std::string(setter.fName) + " stage " + std::to_string(int(stage)));
            const std::string name = dir.file("fixed.iff");
            ILfile* f = ILopen(name.c_str(), "w");
            ASSERT_NE(f, nullptr);
            // An 8 x 8 RGBA image in one 8 x 8 tile, so a single direct tile covers it.
            ASSERT_EQ(ILsetsize(f, 8, 8), 0);
            ASSERT_EQ(ILsettype(f, ILH_Color | ILH_Alpha), 0);
            ASSERT_EQ(ILconfig(f, 8, 8), 0);
            // 8 rows of 8 pixels: writeline uses the first row, the tile uses all 256 bytes.
            std::vector<uint8_t> line(8 * 4 * 8, 0x5A);
            if (stage == kOneLine) {
                ASSERT_EQ(ILwriteline(f, line.data(), nullptr), 0);
            } else if (stage == kOneTile) {
                ASSERT_EQ(ILwritetile(f, 0, 0, 7, 7, line.data(), nullptr), 0);
            } else {
                ASSERT_EQ(ILputheader(f), 0);
            }
            // Every setter called after the stage is refused with 103.
            EXPECT_EQ(setter.fCall(f), 103);
            // Writes the remaining rows: 7 after one line, all 8 after the header, none after the
            // tile, which covers the whole image.
            for (int y = stage == kOneLine ? 1 : 0; stage != kOneTile && y < 8; ++y) {
                ASSERT_EQ(ILwriteline(f, line.data(), nullptr), 0) << y;
            }
            ASSERT_EQ(ILclose(f), 0);

            // The file is the image first described, whole.
            f = ILopen(name.c_str(), "r");
            ASSERT_NE(f, nullptr);
            int32_t w = 0, h = 0, bpc = 0, type = 0;
            ASSERT_EQ(ILgetsize(f, &w, &h), 0);
            ASSERT_EQ(ILgetbpp(f, &bpc), 0);
            ASSERT_EQ(ILgettype(f, &type), 0);
            // 8 x 8 as first described, checked as 8 * 1000 + 8.
            EXPECT_EQ(w * 1000 + h, 8008);
            EXPECT_EQ(bpc, 1);
            EXPECT_EQ(type, ILH_Color | ILH_Alpha);
            std::vector<uint8_t> back(8 * 4);
            for (int32_t y = 0; y < 8; ++y) {
                ASSERT_EQ(ILreadline(f, y, back.data(), nullptr), 0);
                // Checks the first and last byte of each row.
                EXPECT_EQ(back[0], 0x5A);
                EXPECT_EQ(back[31], 0x5A);
            }
            ILclose(f);
        }
}

// Setters on a reading handle leave the file as written, whatever values they are given.
TEST(ILimage, SettersAreIgnoredOnAFileOpenedForReading) {
    TempDirectory dir("ilimage");
    const std::string name = dir.file("r.iff");
    const Config c{"r", 10, 6, 3, 1, ILZ_RLE, false, 0, 0, false};
    const Image in = randomImage(c, 5);
    ASSERT_EQ(writeImage(name, c, in), 0);
    for (const Setter& setter : theSetters) {
        SCOPED_TRACE(setter.fName);
        ILfile* f = ILopen(name.c_str(), "r");
        ASSERT_NE(f, nullptr);
        // Answers 0 even though nothing changes.
        EXPECT_EQ(setter.fCall(f), 0);
        int32_t w = 0, h = 0, bpc = 0, type = 0, comp = -1, x = -1, y = -1, num = 0, den = 0;
        int32_t pages = -1, tw = 0, th = 0;
        ASSERT_EQ(ILgetsize(f, &w, &h), 0);
        // Only getsize's code is asserted; the values checked below cover the other getters.
        ILgetbpp(f, &bpc);
        ILgettype(f, &type);
        ILgetcompression(f, &comp);
        ILgetorigin(f, &x, &y);
        ILgetratio(f, &num, &den);
        ILgetpages(f, &pages);
        ILgettilesize(f, &tw, &th);
        EXPECT_EQ(w * 1000 + h, 10006);
        EXPECT_EQ(bpc, 1);
        EXPECT_EQ(type, 3);
        EXPECT_EQ(comp, ILZ_RLE);
        // Origin 0,0 and ratio 1:1, each combined into one number.
        EXPECT_EQ(x * 1000 + y, 0);
        EXPECT_EQ(num * 1000 + den, 1001);
        EXPECT_EQ(pages, 0);
        // The field that ILsetfield named is absent.
        EXPECT_EQ(ILgetfield(f, 0x41424344, nullptr, nullptr), 1);
        std::vector<uint8_t> line(40);
        for (int32_t row = 0; row < 6; ++row) {
            ASSERT_EQ(ILreadline(f, row, line.data(), nullptr), 0);
            EXPECT_EQ(
                0, std::memcmp(line.data(), expected(in, 3).fColor.data() + size_t(row) * 40, 40));
        }
        ILclose(f);
    }
}

// Each row pairs the type set with the type read back: with 16 set, only bits 1 to 3 stay (31
// gives 14, 23 gives 6, 17 gives 0); without it, the low four bits stay (47 gives 15, 7 gives 7).
TEST(ILimage, SettypeWithMatteKeepsBitsOneToThree) {
    const struct {
        int32_t fIn, fOut;
    } rows[] = {{31, 14}, {16, 0}, {7, 7}, {15, 15}, {23, 6}, {17, 0}, {1, 1}, {47, 15}};
    TempDirectory dir("ilimage");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fIn);
        ILfile* f = ILopen(dir.file("t.iff").c_str(), "w");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(ILsettype(f, row.fIn), 0);
        int32_t type = -1;
        ASSERT_EQ(ILgettype(f, &type), 0);
        EXPECT_EQ(type, row.fOut);
        ILclose(f);
    }
}

// Indices of 64 and up read back as 64, lower ones, -1 included, as given; none of them has a
// packer.
TEST(ILimage, CompressionIndicesFromSixtyFourUpAreSixtyFour) {
    const struct {
        int32_t fIn, fStored;
    } rows[] = {{64, 64}, {1000, 64}, {INT32_MAX, 64}, {-1, -1}, {63, 63}};
    TempDirectory dir("ilimage");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fIn);
        ILfile* f = ILopen(dir.file("c.iff").c_str(), "w");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(ILsetsize(f, 4, 1), 0);
        ASSERT_EQ(ILsetcompression(f, row.fIn), 0);
        int32_t stored = 0;
        ASSERT_EQ(ILgetcompression(f, &stored), 0);
        EXPECT_EQ(stored, row.fStored);
        std::vector<uint8_t> line(16, 1);
        // A 4 x 1 image is one row, so its only line fills the band and packs the first tile.
        EXPECT_EQ(ILwriteline(f, line.data(), nullptr), 108) << "no packer: the first tile";
        EXPECT_NE(ILclose(f), 0);
    }
    // A file whose header holds a large index reads it as 64.
    const Bytes data = tile("RGBA", 0, 0, 0, 0, {1, 2, 3});
    // A header with compression 1000, built by hand.
    const Bytes file = imageFile(tbhd(1, 1, ILH_Color, 0, 1, 1000), &data);
    ILfile* f = ILopen(memName(file.data(), (long long)file.size()).c_str(), "r");
    int32_t stored = 0;
    ASSERT_EQ(ILgetcompression(f, &stored), 0);
    EXPECT_EQ(stored, 64);
    std::vector<uint8_t> line(4);
    // Reading gives the same 108.
    EXPECT_EQ(ILreadline(f, 0, line.data(), nullptr), 108);
    ILclose(f);
}

TEST(ILimage, ConvertersGetTheExactNameAsOneArgument) {
    TempDirectory dir("ilimage");
    const std::string prepared = dir.file("prepared.iff");
    const Config c{"cv", 5, 3, 3, 1, ILZ_RLE, false, 0, 0, false};
    ASSERT_EQ(writeImage(prepared, c, randomImage(c, 3)), 0);
    // Writes its arguments (one per line) next to the image and sends the prepared image.
    const std::string script = dir.file("toiff");
    // Writes the argument count, then each argument on its own line.
    TempDirectory::write(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" + dir.file("args") +
                                     "\"\ncat \"" + prepared + "\"\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // Names with spaces, quotes, pipes, semicolons, command substitution, backquotes, backslashes
    // and redirection; each must reach the script as one argument.
    const char* names[] = {
        "with space.ppm",  "quote'd.ppm",    "a|touch PWNED1", "b;touch PWNED2",
        "$(touch PWNED3)", "`touch PWNED4`", "q\"uo te\".ppm", "back\\slash > PWNED5",
    };
    for (const char* base : names) {
        SCOPED_TRACE(base);
        const std::string other = dir.file(base);
        TempDirectory::write(other, "P3\n1 1\n255\n1 2 3\n");
        ScopedVariable cvt("ILICVT", script.c_str());
        ILfile* f = ILopen(other.c_str(), "r");
        ASSERT_NE(f, nullptr);
        int32_t w = 0, h = 0;
        EXPECT_EQ(ILgetsize(f, &w, &h), 0);
        EXPECT_EQ(w * 1000 + h, 5003);
        ILclose(f);
        // Exactly two arguments: the full name unchanged, then "stdout".
        EXPECT_EQ(TempDirectory::read(dir.file("args")), "2\n" + other + "\nstdout\n");
        std::filesystem::remove(other);
    }
    // The output converter gets "stdin" and the name.
    for (const char* base : names) {
        SCOPED_TRACE(base);
        const std::string out = dir.file(base);
        const std::string sink = dir.file("sink");
        // Records its arguments and discards the image, so nothing is written under the name.
        TempDirectory::write(sink, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" +
                                       dir.file("args") + "\"\ncat > /dev/null\n");
        std::filesystem::permissions(sink, std::filesystem::perms::owner_all);
        ScopedVariable cvt("ILOCVT", sink.c_str());
        const Config small{"o", 2, 2, 3, 1, ILZ_RLE, false, 0, 0, false};
        EXPECT_EQ(writeImage(out, small, randomImage(small, 1)), 0);
        // "stdin" first, then the name unchanged.
        EXPECT_EQ(TempDirectory::read(dir.file("args")), "2\nstdin\n" + out + "\n");
    }
    // Had any name gone through a shell, it would have created one of these files in the working
    // directory or the temporary directory.
    for (const char* marker : {"PWNED1", "PWNED2", "PWNED3", "PWNED4", "PWNED5"}) {
        EXPECT_FALSE(std::filesystem::exists(marker)) << marker;
        EXPECT_FALSE(std::filesystem::exists(dir.file(marker))) << marker;
    }
}

// With ILICVT empty and the override null or empty, the converter is toimg found on PATH, called
// with -s, the name and "stdout".
TEST(ILimage, DefaultConverterIsToimgAndAnEmptyOverrideMeansIt) {
    TempDirectory dir("ilimage");
    const std::string prepared = dir.file("prepared.iff");
    const Config c{"cv", 6, 2, 3, 1, ILZ_RLE, false, 0, 0, false};
    ASSERT_EQ(writeImage(prepared, c, randomImage(c, 4)), 0);
    std::filesystem::create_directory(dir.file("bin"));
    const std::string toimg = dir.file("bin/toimg");
    TempDirectory::write(toimg, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + dir.file("args") +
                                    "\"\ncat \"" + prepared + "\"\n");
    std::filesystem::permissions(toimg, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    // Puts the test's bin directory first; when PATH is unset, /usr/bin:/bin follows it.
    const std::string searched = dir.file("bin") + ":" + (path ? path : "/usr/bin:/bin");
    ScopedVariable onPath("PATH", searched.c_str());
    // An empty ILICVT falls back to the default converter.
    ScopedVariable noEnv("ILICVT", "");
    const std::string other = dir.file("pic ture.ppm");
    TempDirectory::write(other, "P3\n1 1\n255\n1 2 3\n");
    for (const char* override : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(override ? "empty override" : "no override");
        // Keeps the previous override and restores it at the end of each pass.
        const char* previous = ILinfilter(override);
        ILfile* f = ILopen(other.c_str(), "r");
        ASSERT_NE(f, nullptr);
        int32_t w = 0, h = 0;
        EXPECT_EQ(ILgetsize(f, &w, &h), 0);
        EXPECT_EQ(w * 1000 + h, 6002);
        EXPECT_NE(ILgetctrl(f) & ILC_Converted, 0u);
        ILclose(f);
        // Three arguments, with the name's space kept inside one argument.
        EXPECT_EQ(TempDirectory::read(dir.file("args")), "-s\n" + other + "\nstdout\n");
        std::filesystem::remove(dir.file("args"));
        ILinfilter(previous);
    }
    // Leaves no override for later tests.
    ILinfilter(nullptr);
}

TEST(ILimage, RepeatedAndOverlappingTilesReadTheSameSeekableAndStreamed) {
    // Overlapping tiles are laid down in file order (the later wins), a tile repeated many times
    // counts once, and a stream reads on to the neighbour a repeat does not cover.
    const Bytes left = tile("RGBA", 0, 0, 1, 1, Bytes(12, 0x11));
    const Bytes leftAgain = tile("RGBA", 0, 0, 1, 1, Bytes(12, 0x33));
    const Bytes right = tile("RGBA", 2, 0, 3, 1, Bytes(12, 0x22));
    const Bytes across = tile("RGBA", 1, 1, 2, 1, Bytes(6, 0x44));
    Bytes tiles;
    // 3000 copies of the same tile.
    for (int i = 0; i < 3000; ++i)
        tiles = cat({tiles, left});
    tiles = cat({tiles, leftAgain, across, right});
    // The header declares 2 tiles, while the group holds 3003.
    const Bytes file = imageFile(tbhd(4, 2, ILH_Color, 0, 2, 0), &tiles);
    // The expected first byte of each pixel. Row 0 keeps leftAgain and right. In row 1, across
    // writes 0x44 at columns 1 and 2, but right, which comes later in the file, covers column 2
    // again.
    const uint8_t rows[2][4] = {{0x33, 0x33, 0x22, 0x22}, {0x33, 0x44, 0x22, 0x22}};
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "seekable");
        ILfile* f = ILopen(memName(file.data(), (long long)file.size()).c_str(), "r");
        ASSERT_NE(f, nullptr);
        // The same bytes are read seekable, then streamed.
        foundation::detail::ILforceStreamed(f, streamed);
        uint8_t line[16] = {};
        for (int32_t y = 0; y < 2; ++y) {
            // getline walks the two rows top down.
            ASSERT_EQ(ILgetline(f, line, nullptr), 0);
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(line[x * 4], rows[y][x]) << x << "," << y;
        }
        ILclose(f);
    }
}

TEST(ILimage, ManyTilesCoveringEveryRowReadRight) {
    // 2000 copies of a tile that covers the whole image, then one that differs: every row
    // reads the last copy's pixels, in any order of rows.
    const int32_t h = 3000;
    Bytes tiles;
    // A column 1 pixel wide and 3000 rows tall, 3 bytes per row.
    const Bytes copy = tile("RGBA", 0, 0, 0, uint32_t(h - 1), Bytes(size_t(h) * 3, 7));
    for (int i = 0; i < 2000; ++i)
        tiles.insert(tiles.end(), copy.begin(), copy.end());
    Bytes last(size_t(h) * 3);
    for (int32_t y = 0; y < h; ++y)
        last[size_t(y) * 3] = uint8_t(y); // the red byte of row y
    tiles = cat({tiles, tile("RGBA", 0, 0, 0, uint32_t(h - 1), last)});
    // The header declares one tile, while the group holds 2001.
    const Bytes file = imageFile(tbhd(1, uint32_t(h), ILH_Color, 0, 1, 0), &tiles);
    ILfile* f = ILopen(memName(file.data(), (long long)file.size()).c_str(), "r");
    ASSERT_NE(f, nullptr);
    uint8_t line[4];
    for (int32_t y = 0; y < h; ++y) {
        ASSERT_EQ(ILreadline(f, y, line, nullptr), 0);
        // Caller byte 2 is red; uint8_t(y) wraps, so row 300 reads 44.
        ASSERT_EQ(line[2], uint8_t(y)) << y;
    }
    // Reads rows again, out of order, after the whole image has been read.
    for (const int32_t y : {h - 1, 5, h / 2, 0}) {
        ASSERT_EQ(ILreadline(f, y, line, nullptr), 0);
        EXPECT_EQ(line[2], uint8_t(y)) << y;
    }
    ILclose(f);
}
