// TiffImageFile: the whole-image read and write paths other layers use, the pixel helpers and
// their warnings, resampling on read, whole-image load and save, page counts patched in place,
// and a picture made by ImageMagick carried through the format unchanged.
#include <foundation/iff/TiffImageFile.h>

#include "tests/testing/allocationCounter.h"
#include "tests/testing/captureErrorStream.h"
#include "tests/testing/runProgram.h"
#include "tests/testing/tempDirectory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace foundation::testing;

namespace {

/// Writes a w x h image of `type` whose pixel (x, y) has blue x, green y, red x + y, alpha 9.
int writeGradient(const std::string& path, int32_t w, int32_t h, int32_t type,
                  TfileCompression compression = kRLECompression) {
    // Each setter runs only while rc is still 0, so the first failing call's code is the one
    // returned and the later setters and row writes are skipped.
    TiffImageFile out;
    if (!out.open(path.c_str(), "w"))
        return ckerrno;
    int rc = out.setSize(w, h);
    rc = rc ? rc : out.setType(type);
    rc = rc ? rc : out.setBytesPerPixel(1);
    rc = rc ? rc : out.setCompression(compression);
    // Rows are four bytes per pixel, the same stride the other tests use even for types without
    // alpha.
    std::vector<uint8_t> line(size_t(w) * 4);
    for (int32_t y = 0; !rc && y < h; ++y) {
        // Arguments go red, green, blue, alpha, so pixel (x, y) gets red x + y, green y, blue x
        // and alpha 9; the reading test masks red with 255 so its expectation stays a byte.
        for (int32_t x = 0; x < w; ++x)
            out.setPixelRGBA(line.data(), x, unsigned(x + y), unsigned(y), unsigned(x), 9);
        rc = out.writeLine(line.data());
    }
    // close runs once open has succeeded, even after a failed step, and its result is reported
    // only when nothing earlier failed.
    const int closed = out.close();
    return rc ? rc : closed;
}

} // namespace

TEST(TiffImageFile, WritesAndReadsWholeImages) {
    TempDirectory dir("tiffimage");
    const std::string path = dir.file("g.iff");
    // At the 64 x 64 tile size checked below, 70 x 90 needs two tile columns and two tile rows,
    // the second of each only partly filled.
    ASSERT_EQ(writeGradient(path, 70, 90, ILH_Color | ILH_Alpha), 0);
    TiffImageFile in;
    ASSERT_TRUE(in.open(path.c_str(), "r"));
    EXPECT_TRUE(in.isActive());
    int32_t w = 0, h = 0;
    in.getSize(w, h);
    EXPECT_EQ(w, 70);
    EXPECT_EQ(h, 90);
    // ILH_Color | ILH_Alpha is expected to read back as type 3, the literal other tests pass to
    // setType.
    EXPECT_EQ(in.type(), 3);
    EXPECT_EQ(in.bytesPerPixel(), 1);
    EXPECT_EQ(in.compression(), kRLECompression);
    EXPECT_EQ(in.channels(), 4);
    EXPECT_EQ(in.twidth(), 0) << "known once a tile is seen";
    std::vector<uint8_t> line(70 * 4);
    for (int32_t y = 0; y < 90; ++y) {
        ASSERT_EQ(in.getLine(line.data()), 0);
        unsigned r, g, b, a;
        // Pixel 69 is the last column; its expected channels follow writeGradient: red 69 + y,
        // green y, blue 69, alpha 9.
        in.getPixelRGBA(line.data(), 69, r, g, b, &a);
        EXPECT_EQ(r, unsigned(69 + y) & 255);
        EXPECT_EQ(g, unsigned(y));
        EXPECT_EQ(b, 69u);
        EXPECT_EQ(a, 9u);
    }
    // Reading past the last of the 90 rows returns 107 rather than 0, and waterline then reports
    // all 90 rows consumed; tiles have been read by now, so the tile size is known.
    EXPECT_EQ(in.getLine(line.data()), 107);
    EXPECT_EQ(in.waterline(), 90);
    EXPECT_EQ(in.twidth(), 64);
    EXPECT_EQ(in.theight(), 64);
    // readLine takes a row number, so it can go back to row 3 after the sequential reads ended;
    // byte 2 is red, x + y = 0 + 3.
    ASSERT_EQ(in.readLine(3, line.data()), 0);
    EXPECT_EQ(line[2], 3);
    EXPECT_EQ(in.close(), 0);
    EXPECT_FALSE(in.isActive());
    // A second close on an object no longer active fails with -1.
    EXPECT_EQ(in.close(), -1);
}

TEST(TiffImageFile, BeginAndEndLineUseTheObjectsBuffers) {
    TempDirectory dir("tiffimage");
    const std::string path = dir.file("b.iff");
    {
        TiffImageFile out;
        ASSERT_TRUE(out.open(path.c_str(), "w"));
        ASSERT_EQ(out.setSize(3, 2), 0);
        ASSERT_EQ(out.setType(ILH_Color | ILH_Zbuffer), 0);
        for (int y = 0; y < 2; ++y) {
            // On write, beginLine hands out the object's own row buffer, 3 pixels x 4 bytes = 12
            // bytes here, and endLine writes what was put in it together with zline, indexed by
            // pixel.
            auto* p = static_cast<uint8_t*>(out.beginLine());
            ASSERT_NE(p, nullptr);
            for (int i = 0; i < 12; ++i)
                p[i] = uint8_t(y * 12 + i);
            out.zline()[1] = 2.5f * float(y + 1);
            ASSERT_EQ(out.endLine(), 0);
        }
        EXPECT_EQ(out.close(), 0);
    }
    TiffImageFile in;
    ASSERT_TRUE(in.open(path.c_str(), "r"));
    // On read, each beginLine call returns the next row: this first call yields row 0 and is
    // discarded, the second gives row 1.
    auto* p = static_cast<uint8_t*>(in.beginLine());
    ASSERT_NE(p, nullptr);
    p = static_cast<uint8_t*>(in.beginLine());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[4], 16);
    // Row 1 wrote 19 into this byte, but with no ILH_Alpha in the type the alpha byte reads back
    // as 0.
    EXPECT_EQ(p[7], 0) << "no alpha stored";
    // zline now holds row 1's depths, where pixel 1 was given 2.5 * 2 = 5.0.
    EXPECT_EQ(in.zline()[1], 5.0f);
    // With both rows taken, a third beginLine returns null.
    EXPECT_EQ(in.beginLine(), nullptr);
}

TEST(TiffImageFile, PixelHelpersWarn) {
    TempDirectory dir("tiffimage");
    const struct {
        const char* fName;
        int32_t fType;
        int32_t fX;
        int fAlpha;
        const char* fText;
        bool fStored;
    } rows[] = {
        {"colour and alpha", 3, 1, 7, "", true},
        {"x equal to the width", 3, 4, 7, "Attempt to set scan line pixel outside image width.\n",
         false},
        {"no colour flag", ILH_Alpha, 0, 7,
         "Warning; setting pixel RGBA values in an image not of type RGBA.\n", true},
        {"alpha without the alpha flag", ILH_Color, 0, 7,
         "Warning; setting pixel alpha value in an image not of type ILH_Alpha.\n", true},
        {"no alpha given", ILH_Color, 0, -1, "", true},
    };
    // Each case opens a fresh writer on the same file name and closes it at the end, so nothing
    // carries over between cases.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fName);
        TiffImageFile f;
        ASSERT_TRUE(f.open(dir.file("p.iff").c_str(), "w"));
        ASSERT_EQ(f.setSize(4, 1), 0);
        ASSERT_EQ(f.setType(row.fType), 0);
        std::vector<uint8_t> line(16, 0);
        CaptureErrorStream errors;
        // Red 1, green 2, blue 3; alpha -1 means none is given, as the last case shows.
        f.setPixelRGBA(line.data(), row.fX, 1, 2, 3, row.fAlpha);
        EXPECT_EQ(errors.text(), row.fText);
        if (row.fStored) {
            // In the buffer a pixel is blue, green, red, alpha, so blue 3 lands at offset 0, red 1
            // at offset 2 and alpha at offset 3; with no alpha given that byte keeps the 0 it
            // started with.
            EXPECT_EQ(line[size_t(row.fX) * 4], 3);
            EXPECT_EQ(line[size_t(row.fX) * 4 + 2], 1);
            EXPECT_EQ(line[size_t(row.fX) * 4 + 3], row.fAlpha < 0 ? 0 : row.fAlpha);
        } else {
            // x equal to the width is out of range: the warning is printed and no byte of the row
            // changes.
            EXPECT_EQ(line, std::vector<uint8_t>(16, 0));
        }
        f.close();
    }
    TiffImageFile f;
    ASSERT_TRUE(f.open(dir.file("q.iff").c_str(), "w"));
    ASSERT_EQ(f.setSize(2, 1), 0);
    ASSERT_EQ(f.setType(3), 0);
    std::vector<uint8_t> line{1, 2, 3, 4, 5, 6, 7, 8};
    // pixelRGBAswap reverses the byte order inside each 4-byte pixel: 1 2 3 4 becomes 4 3 2 1.
    f.pixelRGBAswap(line.data());
    EXPECT_EQ(line, (std::vector<uint8_t>{4, 3, 2, 1, 8, 7, 6, 5}));
    CaptureErrorStream errors;
    unsigned r = 1, g = 1, b = 1;
    // x 2 is past a 2-pixel row, so the outputs are zeroed from their starting 1s and only the
    // width warning appears.
    f.getPixelRGBA(line.data(), 2, r, g, b);
    EXPECT_EQ(r + g + b, 0u);
    EXPECT_EQ(errors.text(), "Attempt to read scan line pixel outside image width.\n");
}

TEST(TiffImageFile, ZoomFilters) {
    TempDirectory dir("tiffimage");
    const std::string path = dir.file("z.iff");
    // A 4 x 4 gradient where blue equals x and green equals y, so each expected row can be traced
    // by hand.
    ASSERT_EQ(writeGradient(path, 4, 4, 3), 0);
    const struct {
        const char* fName;
        int32_t fW, fH;
        const char* fFilter;
        int32_t fRow;
        std::vector<unsigned> fBlue; // blue (= x) of every pixel of the row
        std::vector<unsigned> fGreen;
    } rows[] = {
        // box: means of 2 x 2 blocks: blue (0+1)/2 = 0.5 rounds to 1 (round half away), ...
        {"box halves", 2, 2, "box", 1, {1, 3}, {3, 3}},
        {"auto halves with box", 2, 2, "auto", 0, {1, 3}, {1, 1}},
        {"point doubles", 8, 1, "point", 0, {0, 0, 1, 1, 2, 2, 3, 3}, {2, 2, 2, 2, 2, 2, 2, 2}},
        {"triangle doubles",
         8,
         4,
         "triangle",
         0,
         {0, 0, 1, 1, 2, 2, 3, 3},
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {"box to one pixel", 1, 1, "box", 0, {2}, {2}},
    };
    // Auto picks box when halving: row 0 averages source rows 0 and 1, green (0 + 1) / 2 rounding
    // to 1. Point doubling repeats each source column twice, and the single target row takes
    // source row 2. The triangle values agree with sampling at source position (i + 0.5) / 2 - 0.5
    // clamped at the edges: 0.25 rounds to 0, 0.75 to 1, 1.25 to 1. Box to one pixel averages 0 to
    // 3, and 1.5 rounds to 2.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fName);
        TiffImageFile in;
        ASSERT_TRUE(in.open(path.c_str(), "r"));
        ASSERT_EQ(in.setZoom(row.fW, row.fH, row.fFilter), 0);
        int32_t w = 0, h = 0;
        // getNewSize reports the zoomed size, which is what readLine delivers and what line is
        // sized by.
        in.getNewSize(w, h);
        EXPECT_EQ(w, row.fW);
        EXPECT_EQ(h, row.fH);
        std::vector<uint8_t> line(size_t(row.fW) * 4);
        // readLine returns the resampled row fRow, with blue at byte 0 and green at byte 1 of each
        // pixel.
        ASSERT_EQ(in.readLine(row.fRow, line.data()), 0);
        std::vector<unsigned> blue, green;
        for (int32_t x = 0; x < row.fW; ++x) {
            blue.push_back(line[size_t(x) * 4]);
            green.push_back(line[size_t(x) * 4 + 1]);
        }
        EXPECT_EQ(blue, row.fBlue);
        EXPECT_EQ(green, row.fGreen);
    }
    TiffImageFile in;
    ASSERT_TRUE(in.open(path.c_str(), "r"));
    // An unknown filter name is refused with 112 and a zero width with 106; leaving the filter out
    // is accepted.
    EXPECT_EQ(in.setZoom(2, 2, "lanczos"), 112);
    EXPECT_EQ(in.setZoom(0, 2), 106);
    ASSERT_EQ(in.setZoom(2, 2), 0);
    ASSERT_EQ(in.setZoom(4, 4), 0) << "the stored size clears the zoom";
    EXPECT_EQ(in.pwidth(), 4);
}

TEST(TiffImageFile, TriangleInterpolatesBetweenCentres) {
    TempDirectory dir("tiffimage");
    const std::string path = dir.file("t.iff");
    {
        TiffImageFile out;
        ASSERT_TRUE(out.open(path.c_str(), "w"));
        ASSERT_EQ(out.setSize(2, 1), 0);
        ASSERT_EQ(out.setType(3), 0);
        // Two pixels, every byte 0 in the first and 100 in the second.
        const std::vector<uint8_t> line{0, 0, 0, 0, 100, 100, 100, 100};
        ASSERT_EQ(out.writeLine(line.data()), 0);
        ASSERT_EQ(out.close(), 0);
    }
    TiffImageFile in;
    ASSERT_TRUE(in.open(path.c_str(), "r"));
    // Widening 2 to 4 puts target centres at source positions -0.25, 0.25, 0.75 and 1.25; clamped
    // at the ends and weighted between the two pixels they give 0, 25, 75 and 100.
    ASSERT_EQ(in.setZoom(4, 1, "triangle"), 0);
    std::vector<uint8_t> line(16);
    ASSERT_EQ(in.getLine(line.data()), 0);
    EXPECT_EQ(line[0], 0);
    EXPECT_EQ(line[4], 25);
    EXPECT_EQ(line[8], 75);
    EXPECT_EQ(line[12], 100);
    // The zoom keeps the single row of the source, so a second getLine is past the end.
    EXPECT_EQ(in.getLine(line.data()), 107);
}

TEST(TiffImageFile, LoadAndSaveWholeImages) {
    TempDirectory dir("tiffimage");
    const std::string path = dir.file("l.iff");
    // kNoCompression here, where the other tests write the RLE default.
    ASSERT_EQ(writeGradient(path, 33, 17, ILH_Color | ILH_Alpha, kNoCompression), 0);
    TiffImageFile image;
    // load reads the whole image into color(), 4 bytes per pixel, rows top to bottom.
    ASSERT_EQ(image.load(path.c_str()), 0);
    ASSERT_EQ(image.color().size(), size_t(33 * 17 * 4));
    EXPECT_EQ(image.color()[(5 * 33 + 2) * 4 + 2], 7); // red = x + y
    // Changing one byte before saving lets the comparison below show that save writes color()
    // itself and not the file it was loaded from.
    image.color()[0] = 200;
    ASSERT_EQ(image.save(dir.file("m.iff").c_str()), 0);
    TiffImageFile again;
    ASSERT_EQ(again.load(dir.file("m.iff").c_str()), 0);
    EXPECT_EQ(again.color(), image.color());
    // A missing file makes load fail with a nonzero code.
    EXPECT_NE(again.load(dir.file("missing.iff").c_str()), 0);
}

TEST(TiffImageFile, PageCountIsPatchedInPlace) {
    TempDirectory dir("tiffimage");
    const std::string path = dir.file("pages.iff");
    TiffImageFile out;
    ASSERT_TRUE(out.open(path.c_str(), "w"));
    ASSERT_EQ(out.setSize(2, 2), 0);
    // Before any row is written, setPages and setPageSize are accepted.
    ASSERT_EQ(out.setPages(1), 0);
    ASSERT_EQ(out.setPageSize(640, 480), 0);
    std::vector<uint8_t> line(8, 1);
    ASSERT_EQ(out.writeLine(line.data()), 0);
    ASSERT_EQ(out.writeLine(line.data()), 0);
    ASSERT_EQ(out.setPages(3), 103) << "the band is out, and the header with it";
    // rewriteHeaderPageCount changes the page count in the header already written, so it works
    // where setPages no longer does.
    ASSERT_EQ(out.rewriteHeaderPageCount(4), 0);
    ASSERT_EQ(out.close(), 0);
    TiffImageFile in;
    ASSERT_TRUE(in.open(path.c_str(), "r"));
    EXPECT_EQ(in.pages(), 4);
    const void* data = nullptr;
    // getField returns the field's length in bytes, as the NAME check in the next test shows with
    // 4.
    EXPECT_EQ(in.getField(TiffTag("PDEF"), &data), 8);
}

TEST(TiffImageFile, ControlFlagsAndFields) {
    TempDirectory dir("tiffimage");
    const std::string path = dir.file("c.iff");
    ASSERT_EQ(writeGradient(path, 3, 3, 3), 0);
    TiffImageFile in;
    ASSERT_TRUE(in.open(path.c_str(), "r"));
    // modifyControlFlags returns the flags as they were before the change: 0 here, then
    // ILC_BottomUp on the next call, which changes nothing.
    EXPECT_EQ(in.modifyControlFlags(ILC_BottomUp, 0), 0u);
    EXPECT_EQ(in.modifyControlFlags(0, 0), uint32_t(ILC_BottomUp));
    // Asking to set ILC_Converted has no effect, as the query after it confirms.
    EXPECT_EQ(in.modifyControlFlags(ILC_Converted, 0) & ILC_Converted, 0u);
    EXPECT_EQ(in.queryControlFlags() & ILC_Converted, 0u) << "set by the library only";
    std::vector<uint8_t> line(12);
    // With ILC_BottomUp the first getLine yields row 2 of 3, whose green is 2.
    ASSERT_EQ(in.getLine(line.data()), 0);
    EXPECT_EQ(line[1], 2) << "bottom to top: the last row first";

    TiffImageFile out;
    ASSERT_TRUE(out.open(dir.file("d.iff").c_str(), "w"));
    // setField takes a tag, a byte count and the bytes.
    ASSERT_EQ(out.setField(TiffTag("NAME"), 4, "abcd"), 0);
    TiffImageFile copy;
    ASSERT_TRUE(copy.open(dir.file("e.iff").c_str(), "w"));
    // copyFields takes the fields set on another writer, so the NAME bytes come back from copy
    // without copy ever setting them.
    ASSERT_EQ(copy.copyFields(out), 0);
    const void* data = nullptr;
    ASSERT_EQ(copy.getField(TiffTag("NAME"), &data), 4);
    EXPECT_EQ(std::string(static_cast<const char*>(data), 4), "abcd");
}

namespace {

/// Reads a binary PPM (P6, maxval 255) as made by ImageMagick.
bool readPpm(const std::string& path, int& w, int& h, std::vector<uint8_t>& rgb) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> w >> h >> maxval;
    // get() takes the single whitespace byte after maxval, so read starts at the first pixel byte.
    in.get();
    // Only 8-bit P6 is accepted, and w and h must be positive before they size the buffer.
    if (magic != "P6" || maxval != 255 || w <= 0 || h <= 0)
        return false;
    rgb.resize(size_t(w) * size_t(h) * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
    // False if the stream ran short of w * h * 3 bytes or failed while parsing the header.
    return bool(in);
}

} // namespace

TEST(TiffImageFile, CarriesAnImageMagickPictureUnchanged) {
    TempDirectory dir("tiffimage");
    const std::string ppm = dir.file("plasma.ppm");
    // A seeded plasma has both smooth areas and noise: runs and literals.
    const ProgramResult made = runProgram(
        "convert", {"-seed", "7", "-size", "97x61", "plasma:", "-depth", "8", ppm}, dir.path());
    // The fixed seed makes convert draw the same picture on each run.
    ASSERT_EQ(made.status, 0) << "ImageMagick's convert is needed: " << made.err;
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(readPpm(ppm, w, h, rgb));
    const std::string path = dir.file("plasma.iff");
    {
        TiffImageFile out;
        ASSERT_TRUE(out.open(path.c_str(), "w"));
        ASSERT_EQ(out.setSize(w, h), 0);
        ASSERT_EQ(out.setType(ILH_Color), 0);
        std::vector<uint8_t> line(size_t(w) * 4);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
                // The PPM stores red, green, blue; no alpha is passed, matching the ILH_Color
                // type.
                out.setPixelRGBA(line.data(), x, p[0], p[1], p[2]);
            }
            ASSERT_EQ(out.writeLine(line.data()), 0);
        }
        ASSERT_EQ(out.close(), 0);
    }
    TiffImageFile in;
    ASSERT_TRUE(in.open(path.c_str(), "r"));
    std::vector<uint8_t> line(size_t(w) * 4);
    std::vector<uint8_t> back;
    for (int y = 0; y < h; ++y) {
        // Rows are read by number and only red, green and blue are compared, so the picture must
        // survive the write and the read byte for byte.
        ASSERT_EQ(in.readLine(y, line.data()), 0);
        for (int x = 0; x < w; ++x) {
            unsigned r, g, b;
            in.getPixelRGBA(line.data(), x, r, g, b);
            back.insert(back.end(), {uint8_t(r), uint8_t(g), uint8_t(b)});
        }
    }
    // back is rebuilt in the PPM's red, green, blue order, so it compares directly with rgb.
    EXPECT_TRUE(back == rgb);
}

namespace {

/// A derived image class, as other formats build on this one: it reaches the handle.
class CountingImageFile : public TiffImageFile {
public:
    // open is virtual, so calls through a TiffImageFile reference land here; a successful base
    // open must also leave handle() non-null.
    bool open(const char* name, const char* mode) override {
        ++fOpens;
        return TiffImageFile::open(name, mode) && handle() != nullptr;
    }
    int fOpens = 0;
};

} // namespace

TEST(TiffImageFile, DerivedClassesReachTheHandle) {
    TempDirectory dir("tiffimage");
    const std::string path = dir.file("x.iff");
    ASSERT_EQ(writeGradient(path, 5, 5, 3), 0);
    CountingImageFile f;
    TiffImageFile& base = f;
    ASSERT_TRUE(base.open(path.c_str(), "r"));
    EXPECT_EQ(f.fOpens, 1);
    EXPECT_EQ(base.width(), 5);
    // reopen with a null name goes back through the virtual open, which the count of 2 shows.
    ASSERT_TRUE(base.reopen(nullptr, "r"));
    EXPECT_EQ(f.fOpens, 2);
}

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low `bytes` bytes of each word, most significant first: 0x0102 with bytes 2 gives 01
// 02.
void append(Bytes& out, std::initializer_list<uint32_t> words, int bytes) {
    for (const uint32_t v : words)
        for (int i = bytes - 1; i >= 0; --i)
            out.push_back(uint8_t(v >> (8 * i)));
}

void appendChunk(Bytes& out, const char* id, const Bytes& data) {
    out.insert(out.end(), id, id + 4);
    append(out, {uint32_t(data.size())}, 4);
    out.insert(out.end(), data.begin(), data.end());
    // Pads to a multiple of 4 with zeros, while the size written above counts only the data: a
    // 3-byte body gives size 3, and 4 + 4 + 3 = 11 bytes grow to 12.
    out.resize((out.size() + 3) & ~size_t(3), 0);
}

/// A raw colour image declaring w x h that holds one 1 x 1 tile at the origin (or none).
std::string hollowImage(const std::string& path, uint32_t w, uint32_t h, bool tile) {
    Bytes header;
    // Width and height as 4-byte words, then the remaining header fields in their fixed widths;
    // the type carries colour but no alpha.
    append(header, {w, h}, 4);
    append(header, {1, 1}, 2);
    append(header, {ILH_Color}, 4);
    append(header, {0, 1}, 2);
    append(header, {0, 0, 0}, 4);
    Bytes content;
    content.insert(content.end(), {'C', 'I', 'M', 'G'});
    appendChunk(content, "FVER", Bytes{0, 1, 0, 0});
    appendChunk(content, "TBHD", header);
    if (tile) {
        Bytes tiles{'T', 'B', 'M', 'P'}, t;
        // Four 2-byte zeros come before the three colour bytes; the test below finds the tile at
        // pixel (0, 0).
        append(t, {0, 0, 0, 0}, 2);
        t.insert(t.end(), {1, 2, 3});
        appendChunk(tiles, "RGBA", t);
        appendChunk(content, "FOR4", tiles);
    }
    Bytes file;
    // The outer FOR4 wraps CIMG, the version chunk, the header and the optional tile group.
    appendChunk(file, "FOR4", content);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    return path;
}

} // namespace

TEST(TiffImageFile, LoadAllocatesOnlyWhatTheFileJustifies) {
    // A file of a hundred bytes declaring 16384 x 32767 pixels: without tiles the first row
    // fails; with one tiny tile every other row would read as zeros, which no file of this
    // size can justify. Neither gets near the 2 GiB the header declares.
    TempDirectory dir("tiffimage");
    for (const bool tile : {false, true}) {
        SCOPED_TRACE(tile ? "one tile" : "no tiles");
        const std::string path = hollowImage(dir.file("hollow.iff"), 16384, 32767, tile);
        TiffImageFile image;
        const uint64_t before = allocatedBytes();
        // Without tiles load stops with 109; with the single tile it stops with 33. In both cases
        // the memory it allocates stays under 64 MiB.
        EXPECT_EQ(image.load(path.c_str()), tile ? 33 : 109);
        EXPECT_LT(allocatedBytes() - before, uint64_t(64) << 20);
    }
    // Small images with holes still load whole.
    const std::string small = hollowImage(dir.file("small.iff"), 300, 200, true);
    TiffImageFile image;
    ASSERT_EQ(image.load(small.c_str()), 0);
    ASSERT_EQ(image.color().size(), size_t(300 * 200 * 4));
    // The tile's bytes 1, 2, 3 show up in the first pixel as 3, 2, 1.
    EXPECT_EQ(image.color()[0] * 65536 + image.color()[1] * 256 + image.color()[2], 0x030201);
    // The last pixel lies outside the only tile and reads 0.
    EXPECT_EQ(image.color()[4 * 300 * 200 - 2], 0);
}

TEST(TiffImageFile, ZoomKeepsNoMoreThanTwoResampledRows) {
    // One target row from 8192 source rows: each source row is resampled and summed as it is
    // read, never kept all at once (that would be 8192 x 512 x 4 doubles).
    TempDirectory dir("tiffimage");
    // 512 x 8192 with one 1 x 1 tile, so almost every source row is empty.
    const std::string path = hollowImage(dir.file("tall.iff"), 512, 8192, true);
    TiffImageFile in;
    ASSERT_TRUE(in.open(path.c_str(), "r"));
    // Box from 8192 rows down to 1 makes every source row feed target row 0.
    ASSERT_EQ(in.setZoom(512, 1, "box"), 0);
    std::vector<uint8_t> line(512 * 4);
    const uint64_t before = allocatedBytes();
    ASSERT_EQ(in.readLine(0, line.data()), 0);
    // A row of 512 x 4 doubles is 16 KiB, so 8 MiB leaves room for a few rows but not the 128 MiB
    // all 8192 would need.
    EXPECT_LT(allocatedBytes() - before, uint64_t(8) << 20);
    EXPECT_EQ(line[4], 0) << "the other columns of the only tile row are empty";
    in.close();
}

TEST(TiffImageFile, PixelHelperWarningsComeInOrder) {
    // Each reading warning by itself, and both type warnings of one call before the width one.
    TempDirectory dir("tiffimage");
    const std::string rgba = "Warning; reading pixel RGBA values in an image not of type RGBA.\n";
    const std::string alpha = "Warning; reading pixel alpha value in an image not of type "
                              "ILH_Alpha.\n";
    const std::string width = "Attempt to read scan line pixel outside image width.\n";
    const std::string setRgba =
        "Warning; setting pixel RGBA values in an image not of type RGBA.\n";
    const std::string setAlpha = "Warning; setting pixel alpha value in an image not of type "
                                 "ILH_Alpha.\n";
    const std::string setWidth = "Attempt to set scan line pixel outside image width.\n";
    const struct {
        const char* fName;
        int32_t fType, fX;
        bool fAlpha, fSet;
        std::string fText;
    } rows[] = {
        {"read colour and alpha", 3, 1, true, false, ""},
        {"read without colour", ILH_Alpha, 1, true, false, rgba},
        {"read alpha without the flag", ILH_Color, 1, true, false, alpha},
        {"read colour only, no alpha asked", ILH_Color, 1, false, false, ""},
        {"read with neither flag", ILH_Zbuffer, 1, true, false, rgba + alpha},
        {"read neither flag, past the width", ILH_Zbuffer, 4, true, false, rgba + alpha + width},
        {"set with neither flag", ILH_Zbuffer, 1, true, true, setRgba + setAlpha},
        {"set neither flag, past the width", ILH_Zbuffer, 4, true, true,
         setRgba + setAlpha + setWidth},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fName);
        TiffImageFile f;
        ASSERT_TRUE(f.open(dir.file("w.iff").c_str(), "w"));
        ASSERT_EQ(f.setSize(4, 1), 0);
        ASSERT_EQ(f.setType(row.fType), 0);
        // Bytes 1 to 16 give pixel 1 blue 5, green 6, red 7, alpha 8, which the expectation below
        // packs as red, green, blue.
        std::vector<uint8_t> line{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        CaptureErrorStream errors;
        if (row.fSet) {
            // -1 passes no alpha; 4 is given when the case asks for alpha.
            f.setPixelRGBA(line.data(), row.fX, 1, 2, 3, row.fAlpha ? 4 : -1);
        } else {
            unsigned r = 0, g = 0, b = 0, a = 0;
            // A null alpha pointer asks for no alpha, so a stays 0 and no alpha warning is due.
            f.getPixelRGBA(line.data(), row.fX, r, g, b, row.fAlpha ? &a : nullptr);
            if (row.fX < 4) {
                EXPECT_EQ(r * 65536 + g * 256 + b, 7u * 65536 + 6 * 256 + 5);
                EXPECT_EQ(a, row.fAlpha ? 8u : 0u);
            } else {
                // Past the width every output is zeroed, alpha too when it is asked for.
                EXPECT_EQ(r + g + b + a, 0u);
            }
        }
        // The warnings must appear in this order: RGBA type, then alpha type, then width.
        EXPECT_EQ(errors.text(), row.fText);
        f.close();
    }
}
