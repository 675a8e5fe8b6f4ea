// The SGI reader: real files written by netpbm's pnmtosgi and ImageMagick's convert from a known
// pattern (8 and 16 bits, verbatim and run-length, grey, RGB and RGBA) read back sample for
// sample; images built here byte by byte for the layouts those tools do not write (two channels,
// dimension 1 and 2, 16-bit run-length with literal and repeated runs); and hostile files, each
// with the failure it must give, from memory and from a file.
#include <foundation/image/TsgiImage.h>

#include "tests/testing/imagePattern.h"
#include "tests/testing/runProgram.h"
#include "tests/testing/tempDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace foundation::testing;

namespace {

// Appends the low 16 bits of v high byte first, since every SGI field is big-endian: 474 (0x01DA)
// becomes the bytes 0x01 then 0xDA.
void putBE16(std::string& out, uint32_t v) {
    out.push_back(char((v >> 8) & 0xFF));
    out.push_back(char(v & 0xFF));
}
// Writes the high half and then the low half of v through putBE16, so 512 comes out as the four
// bytes 00 00 02 00.
void putBE32(std::string& out, uint32_t v) {
    putBE16(out, v >> 16);
    putBE16(out, v & 0xFFFF);
}

/// An SGI header of 512 bytes.
std::string sgiHeader(int storage, int bpc, int dimension, int x, int y, int z,
                      uint32_t colormap = 0) {
    std::string h;
    // 474 is 0x01DA, the pair of bytes that recognise accepts. The "bad magic" case breaks this
    // pair at offset 0.
    putBE16(h, 474);
    // The writes set the offsets: storage at 2, bytes per channel at 3, dimension at 4, and xsize,
    // ysize and zsize at 6, 8 and 10. The hostile cases and the dimension test patch the bytes at
    // those offsets.
    h.push_back(char(storage));
    h.push_back(char(bpc));
    putBE16(h, uint32_t(dimension));
    putBE16(h, uint32_t(x));
    putBE16(h, uint32_t(y));
    putBE16(h, uint32_t(z));
    // Writes a minimum sample of 0, a maximum of 255 or 65535 by bytes per channel, and four more
    // zero bytes, which puts the name at offset 24.
    putBE32(h, 0);
    putBE32(h, bpc == 1 ? 255 : 65535);
    putBE32(h, 0);
    // The 80-byte name field is padded with zeros. The layout test expects imageName to give back
    // "built".
    std::string name = "built";
    name.resize(80, '\0');
    h += name;
    // The colour-map field lands at offset 104 (24 + 80). The hostile case writes 3 there, and
    // that value must be refused.
    putBE32(h, colormap);
    // Zero-fills the header to the 512 bytes that verbatim data and run-length tables follow.
    h.resize(512, '\0');
    return h;
}

/// A verbatim image of `image` (rows stored bottom first, channel after channel).
std::string sgiVerbatim(const PamImage& image, int dimension = 3) {
    // Samples above 255 take two bytes each. The caller's maxval alone decides this, not the
    // sample values.
    const int bpc = image.maxval > 255 ? 2 : 1;
    // image.depth becomes zsize. The dimension test then patches the sizes that a lower dimension
    // leaves out.
    std::string out = sgiHeader(0, bpc, dimension, image.width, image.height, image.depth);
    // The order is channel after channel, and within each channel the bottom row first. The
    // pattern's last row (y = height - 1) is stored first, so a reader that did not flip rows
    // would return the image upside down.
    for (int c = 0; c < image.depth; ++c)
        for (int y = image.height - 1; y >= 0; --y)
            for (int x = 0; x < image.width; ++x) {
                const uint32_t v = image.at(x, y, c);
                if (bpc == 2)
                    putBE16(out, v);
                else
                    out.push_back(char(v));
            }
    return out;
}

/// A run-length image of `image`: every row one literal run of its first half and one repeated
/// run of the rest (each sample of the second half taken from the first sample after the half),
/// and every row's packed bytes stored once.
std::string sgiRunLength(const PamImage& image, PamImage& expected) {
    // Same bytes-per-channel rule as sgiVerbatim. At 16 bits every count, sample and end mark
    // below is two bytes.
    const int bpc = image.maxval > 255 ? 2 : 1;
    // Each channel row gets one packed row: an 8 x 4 RGB image has 12, which matches firstRow in
    // the hostile test.
    const int rows = image.height * image.depth;
    // Storage 1 marks run-length data. The start and length tables are appended to this header
    // further down, right after its 512 bytes.
    std::string header = sgiHeader(1, bpc, 3, image.width, image.height, image.depth);
    std::string data;
    std::vector<uint32_t> starts, lengths;
    // expected starts as a copy of the source. Its second halves are overwritten below, because
    // the repeated runs replace those samples with one value.
    expected = image;
    // One unit is a count or a sample. It is a single byte at 8 bits and a big-endian pair at 16
    // bits, so the counts and the end mark widen as well.
    auto unit = [&](uint32_t v) {
        if (bpc == 2)
            putBE16(data, v);
        else
            data.push_back(char(v));
    };
    // Row data starts after the start table and the length table, which take four bytes per row
    // each. For 12 rows that is 512 + 8 x 12 = 608.
    const uint32_t tables = 512 + 8 * uint32_t(rows);
    for (int c = 0; c < image.depth; ++c)
        for (int y = image.height - 1; y >= 0; --y) {
            const size_t before = data.size();
            const int half = image.width / 2;
            // A count has 7 bits: longer stretches take several runs.
            for (int x = 0; x < half; x += 127) {
                const int count = std::min(127, half - x);
                unit(0x80u | uint32_t(count));
                for (int i = x; i < x + count; ++i)
                    unit(image.at(i, y, c));
            }
            // For width 1, half is 0: there is no literal run, and the only sample becomes a
            // repeated run of one.
            const uint32_t repeated = image.at(half, y, c);
            for (int x = half; x < image.width; x += 127) {
                // A count without the top bit repeats the next unit. Width 300's second half of
                // 150 also splits into runs of 127 and 23.
                unit(uint32_t(std::min(127, image.width - x)));
                unit(repeated);
            }
            // Uses the index (y x width + x) x depth + c, because PamImage samples are
            // pixel-interleaved in rows stored top first.
            for (int x = half; x < image.width; ++x)
                expected
                    .samples[(size_t(y) * size_t(image.width) + size_t(x)) * size_t(image.depth) +
                             size_t(c)] = repeated;
            // A zero count ends the row. The length recorded just below includes this mark.
            unit(0);
            // Starts are absolute file offsets, so the offset of the row within data is shifted by
            // the header and both tables.
            starts.push_back(tables + uint32_t(before));
            lengths.push_back(uint32_t(data.size() - before));
        }
    // Writes the start table and then the length table, each in packed-row order, directly after
    // the 512-byte header, so the concatenation is a whole file.
    for (uint32_t s : starts)
        putBE32(header, s);
    for (uint32_t l : lengths)
        putBE32(header, l);
    return header + data;
}

/// Checks every channel row and the 16-bit RGBA rows of `sgi` against `expected`.
void expectImage(TsgiImage& sgi, const PamImage& expected) {
    // An ASSERT inside this void helper returns only from the helper. The calling test then goes
    // on to its next table row.
    ASSERT_EQ(sgi.width(), expected.width);
    ASSERT_EQ(sgi.height(), expected.height);
    ASSERT_EQ(sgi.channels(), expected.depth);
    ASSERT_EQ(sgi.bytesPerChannel(), expected.maxval > 255 ? 2 : 1);
    // readRow fills width 16-bit samples, while readRGBA16 and readRGBA fill four per pixel.
    std::vector<uint16_t> row(size_t(expected.width));
    std::vector<uint16_t> rgba(4 * size_t(expected.width));
    std::vector<uint8_t> rgba8(4 * size_t(expected.width));
    // 8-bit samples widen to 16 bits by a factor of 257: 255 becomes 65535 and 128 becomes 32896.
    const uint32_t scale = expected.maxval > 255 ? 1 : 257;
    for (int y = 0; y < expected.height; ++y) {
        for (int c = 0; c < expected.depth; ++c) {
            ASSERT_EQ(sgi.readRow(y, c, row.data()), 0) << sgi.errorMessage();
            for (int x = 0; x < expected.width; ++x)
                ASSERT_EQ(row[size_t(x)], expected.at(x, y, c))
                    << "x " << x << " y " << y << " channel " << c;
        }
        ASSERT_EQ(sgi.readRGBA16(y, rgba.data()), 0) << sgi.errorMessage();
        ASSERT_EQ(sgi.readRGBA(y, rgba8.data()), 0) << sgi.errorMessage();
        for (int x = 0; x < expected.width; ++x) {
            const int d = expected.depth;
            const uint32_t grey = expected.at(x, y, 0);
            // With fewer than three channels, grey is repeated into R, G and B. Alpha is channel 1
            // of two or channel 3 of four, and otherwise it is opaque (65535).
            const uint32_t want[4] = {(d >= 3 ? expected.at(x, y, 0) : grey) * scale,
                                      (d >= 3 ? expected.at(x, y, 1) : grey) * scale,
                                      (d >= 3 ? expected.at(x, y, 2) : grey) * scale,
                                      d == 2   ? expected.at(x, y, 1) * scale
                                      : d == 4 ? expected.at(x, y, 3) * scale
                                               : 65535u};
            for (int k = 0; k < 4; ++k) {
                ASSERT_EQ(rgba[4 * size_t(x) + size_t(k)], want[k]) << "x " << x << " y " << y;
                // readRGBA must round the 16-bit value to 8 bits. For example, (32896 x 255 +
                // 32767) / 65535 = 128, so 8-bit images come back exactly.
                ASSERT_EQ(rgba8[4 * size_t(x) + size_t(k)], (want[k] * 255 + 32767) / 65535);
            }
        }
    }
}

} // namespace

// Each row makes a 13 x 7 pattern and has a tool write it as SGI. The file must then open with the
// run-length flag its option asked for and give the pattern back through every read method.
TEST(TsgiImage, ReadsFilesWrittenByNetpbmAndImageMagick) {
    TempDirectory dir("sgi-real");
    const struct {
        const char* fProgram;
        std::vector<std::string> fOptions;
        int fDepth;
        uint32_t fMaxval;
        bool fRLE;
    } rows[] = {
        {"pnmtosgi", {"-verbatim"}, 1, 255, false},
        {"pnmtosgi", {"-rle"}, 1, 255, true},
        {"pnmtosgi", {"-verbatim"}, 3, 255, false},
        {"pnmtosgi", {"-rle"}, 3, 255, true},
        {"pnmtosgi", {"-verbatim"}, 1, 65535, false},
        {"pnmtosgi", {"-rle"}, 3, 65535, true},
        {"convert", {"-compress", "RLE"}, 4, 255, true},
        {"convert", {"-compress", "None"}, 4, 255, false},
        {"convert", {"-compress", "None"}, 4, 65535, false},
        {"convert", {"-compress", "None"}, 3, 65535, false},
        {"convert", {"-compress", "RLE"}, 1, 255, true},
    };
    // n keeps each row's input and output names apart inside the one directory.
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.fProgram) + " depth " + std::to_string(row.fDepth) +
                     " maxval " + std::to_string(row.fMaxval) + (row.fRLE ? " rle" : ""));
        const PamImage pattern = patternImage(13, 7, row.fDepth, row.fMaxval);
        const std::string input = dir.file("in" + std::to_string(n) + ".pam");
        const std::string output = dir.file("out" + std::to_string(n++) + ".sgi");
        const bool netpbm = std::string(row.fProgram) == "pnmtosgi";
        // The third argument is true only for pnmtosgi, which gets the form netpbm's older filters
        // read. convert gets the general form.
        writeNetpbm(input, pattern, netpbm);
        std::vector<std::string> args;
        ProgramResult result;
        // pnmtosgi takes its options before the input, and its output goes to the path given to
        // runProgram. convert takes the input first, then its options, then a destination whose
        // sgi: prefix picks the format.
        if (netpbm) {
            args = row.fOptions;
            args.push_back(input);
            result = runProgram(row.fProgram, args, dir.path(), {}, {}, output);
        } else {
            args.push_back(input);
            args.insert(args.end(), row.fOptions.begin(), row.fOptions.end());
            args.push_back("sgi:" + output);
            result = runProgram(row.fProgram, args, dir.path());
        }
        ASSERT_EQ(result.status, 0) << result.err;
        TsgiImage sgi;
        ASSERT_EQ(sgi.open(output.c_str()), 0) << sgi.errorMessage();
        // isRLE must follow the option given to the tool, not just any property of the image.
        EXPECT_EQ(sgi.isRLE(), row.fRLE);
        expectImage(sgi, pattern);
    }
}

// Covers layouts neither tool writes, built in memory. For run-length rows the expected image
// carries the repeated second halves that sgiRunLength wrote.
TEST(TsgiImage, ReadsLayoutsBuiltByteByByte) {
    const struct {
        const char* fLabel;
        int fWidth, fHeight, fDepth;
        uint32_t fMaxval;
        bool fRLE;
    } rows[] = {
        {"grey and alpha", 9, 4, 2, 255, false},
        {"grey and alpha, run-length", 9, 4, 2, 255, true},
        {"16-bit RGBA, run-length", 11, 3, 4, 65535, true},
        {"8-bit RGB, run-length", 300, 2, 3, 255, true},
        {"one pixel", 1, 1, 1, 255, true},
        {"five channels", 4, 2, 5, 255, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fLabel);
        const PamImage pattern = patternImage(row.fWidth, row.fHeight, row.fDepth, row.fMaxval);
        PamImage expected = pattern;
        // Only sgiRunLength changes expected. For a verbatim row, expected stays the pattern.
        const std::string bytes = row.fRLE ? sgiRunLength(pattern, expected) : sgiVerbatim(pattern);
        TsgiImage sgi;
        ASSERT_EQ(sgi.openMemory(bytes.data(), bytes.size()), 0) << sgi.errorMessage();
        EXPECT_EQ(sgi.isRLE(), row.fRLE);
        EXPECT_EQ(sgi.imageName(), "built");
        // expectImage's RGBA checks cover at most four channels. The five-channel row checks a
        // single sample instead: channel 4 at (2, 1).
        if (row.fDepth <= 4) {
            expectImage(sgi, expected);
        } else {
            std::vector<uint16_t> values(size_t(row.fWidth));
            ASSERT_EQ(sgi.readRow(1, 4, values.data()), 0);
            EXPECT_EQ(values[2], expected.at(2, 1, 4));
        }
    }
}

TEST(TsgiImage, DimensionOneAndTwoIgnoreTheOtherSizes) {
    const PamImage line = patternImage(6, 1, 1, 255);
    // Stores a 6 x 1 grey line with dimension 1. The patches below change the high byte of ysize
    // and the low byte of zsize, yet expectImage still wants a height of 1 and one channel.
    std::string bytes = sgiVerbatim(line, 1);
    bytes[8] = 0x12; // ysize and zsize claim more than dimension 1 has
    bytes[11] = 0x07;
    TsgiImage sgi;
    ASSERT_EQ(sgi.openMemory(bytes.data(), bytes.size()), 0) << sgi.errorMessage();
    expectImage(sgi, line);

    const PamImage grey = patternImage(5, 3, 1, 65535);
    // With dimension 2, only width and height count. zsize is then set to 3 although one channel
    // is stored, and the reader must still report a single channel.
    bytes = sgiVerbatim(grey, 2);
    bytes[11] = 0x03;
    // Opening again on the same object must give the new image, not mix it with the 6 x 1 line.
    ASSERT_EQ(sgi.openMemory(bytes.data(), bytes.size()), 0) << sgi.errorMessage();
    expectImage(sgi, grey);
}

TEST(TsgiImage, HostileInputFailsWithAReason) {
    // An 8 x 4 RGB image at 8 bits has 12 packed rows, so its packed data begins at 608.
    const PamImage pattern = patternImage(8, 4, 3, 255);
    PamImage expected;
    const std::string rle = sgiRunLength(pattern, expected);
    const std::string verbatim = sgiVerbatim(pattern);
    // Takes bytes by value and overwrites with.size() bytes at offset at, so every case damages
    // its own copy.
    auto patched = [](std::string bytes, size_t at, std::string with) {
        bytes.replace(at, with.size(), with);
        return bytes;
    };
    auto be32 = [](uint32_t v) {
        std::string s;
        putBE32(s, v);
        return s;
    };
    // The first packed row begins here. Its first unit is the literal count 0x84 (four samples),
    // and the "run overflows" cases replace exactly that unit.
    const uint32_t firstRow = 512 + 8 * 12;
    // Rows with fOpens false must fail in open. The others open and fail only when the damaged row
    // is read. The first start entry sits at 512 and the first length at 560 (512 + 4 x 12). Four
    // 0xff bytes at 6 make xsize and ysize 65535, far more data than the file holds. Replacing
    // 0x84 with 0x7f repeats 127 samples into an 8-wide row, and 0xff is a literal run of 127.
    const struct {
        const char* fLabel;
        std::string fBytes;
        bool fOpens; // the header is sound, the damage shows when rows are read
        const char* fReason;
    } rows[] = {
        {"empty", "", false, "not an SGI image, or its header is truncated"},
        {"short header", verbatim.substr(0, 300), false,
         "not an SGI image, or its header is truncated"},
        {"bad magic", patched(verbatim, 0, "\x01\xdb"), false,
         "not an SGI image (bad magic number)"},
        {"storage 2", patched(verbatim, 2, "\x02"), false, "unknown storage format"},
        {"3 bytes per channel", patched(verbatim, 3, "\x03"), false,
         "bytes per channel must be 1 or 2"},
        {"dimension 4", patched(verbatim, 4, std::string("\0\x04", 2)), false,
         "dimension must be 1, 2 or 3"},
        {"width 0", patched(verbatim, 6, std::string("\0\0", 2)), false, "empty image"},
        {"colour map", patched(verbatim, 104, be32(3)), false,
         "colour-map images are not supported"},
        {"verbatim truncated", verbatim.substr(0, verbatim.size() - 1), false,
         "truncated image data"},
        {"huge verbatim", patched(verbatim, 6, "\xff\xff\xff\xff"), false, "truncated image data"},
        {"huge run-length tables", patched(rle, 6, "\xff\xff\xff\xff"), false,
         "truncated run-length tables"},
        {"row start beyond the file", patched(rle, 512, be32(0x7FFFFFF0)), true,
         "run-length row outside the file"},
        {"row start inside the header", patched(rle, 512, be32(100)), true,
         "run-length row outside the file"},
        {"row length zero", patched(rle, 512 + 48, be32(0)), true, "run-length row ends early"},
        {"run overflows its row", patched(rle, firstRow, "\x7f"), true,
         "run-length run overflows its row"},
        {"literal run overflows its row", patched(rle, firstRow, "\xff"), true,
         "run-length run overflows its row"},
        {"end mark before the row is full", patched(rle, firstRow, std::string("\0", 1)), true,
         "run-length row ends early"},
        {"packed rows cut off", rle.substr(0, firstRow + 3), true, "run-length row ends early"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fLabel);
        TsgiImage sgi;
        const int opened = sgi.openMemory(row.fBytes.data(), row.fBytes.size());
        if (!row.fOpens) {
            // A refused open must return -1, leave nothing open, and give its reason through
            // errorMessage.
            EXPECT_EQ(opened, -1);
            EXPECT_FALSE(sgi.isOpen());
            EXPECT_STREQ(sgi.errorMessage(), row.fReason);
            continue;
        }
        ASSERT_EQ(opened, 0) << sgi.errorMessage();
        // The bottom row of the first channel is the file's first row: the damaged one.
        std::vector<uint16_t> values(8, 0xABCD);
        EXPECT_EQ(sgi.readRow(3, 0, values.data()), -1);
        EXPECT_STREQ(sgi.errorMessage(), row.fReason);
        std::vector<uint8_t> rgba(32);
        // readRGBA reads the same damaged bottom row through its channels, so it must fail as
        // well.
        EXPECT_EQ(sgi.readRGBA(3, rgba.data()), -1);
    }
}

// Checks that reads before any open fail with "no image open". Rows -1 and 2 lie outside a height
// of 2, and channels -1 and 3 lie outside three channels.
TEST(TsgiImage, RequestsOutsideTheImageFail) {
    const PamImage pattern = patternImage(4, 2, 3, 255);
    const std::string bytes = sgiVerbatim(pattern);
    TsgiImage sgi;
    std::vector<uint16_t> values(4);
    EXPECT_EQ(sgi.readRow(0, 0, values.data()), -1);
    EXPECT_STREQ(sgi.errorMessage(), "no image open");
    ASSERT_EQ(sgi.openMemory(bytes.data(), bytes.size()), 0);
    const struct { int fY, fChannel; } rows[] = {{-1, 0}, {2, 0}, {0, -1}, {0, 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.fY) + "," + std::to_string(row.fChannel));
        EXPECT_EQ(sgi.readRow(row.fY, row.fChannel, values.data()), -1);
        EXPECT_STREQ(sgi.errorMessage(), "row or channel out of range");
    }
    // (1, 2) is the last valid row and channel, so the bounds checks reject nothing inside the
    // image.
    EXPECT_EQ(sgi.readRow(1, 2, values.data()), 0);
    // After close, the object is no longer open, and readRGBA16 fails like any other read.
    sgi.close();
    EXPECT_FALSE(sgi.isOpen());
    EXPECT_EQ(sgi.readRGBA16(0, values.data()), -1);
}

TEST(TsgiImage, OpenFromAFileAndItsFailures) {
    TempDirectory dir("sgi-file");
    const PamImage pattern = patternImage(6, 5, 4, 65535);
    PamImage expected;
    const std::string path = dir.file("built.rgb");
    // The file holds the 16-bit RGBA run-length image built above. Its .rgb name plays no part in
    // how it is read.
    TempDirectory::write(path, sgiRunLength(pattern, expected));
    TsgiImage sgi;
    ASSERT_EQ(sgi.open(path.c_str()), 0) << sgi.errorMessage();
    expectImage(sgi, expected);
    // Reopening another file replaces the first.
    const std::string second = dir.file("second.sgi");
    TempDirectory::write(second, sgiVerbatim(patternImage(3, 2, 1, 255)));
    ASSERT_EQ(sgi.open(second.c_str()), 0);
    EXPECT_EQ(sgi.width(), 3);

    // A failed open must also close the image that was open before it, as the isOpen check shows.
    EXPECT_EQ(sgi.open(dir.file("missing.sgi").c_str()), -1);
    EXPECT_STREQ(sgi.errorMessage(), "cannot open the file");
    EXPECT_FALSE(sgi.isOpen());
    // An empty name, a null name and a directory must each fail with -1 rather than open anything.
    EXPECT_EQ(sgi.open(""), -1);
    EXPECT_EQ(sgi.open(nullptr), -1);
    EXPECT_EQ(sgi.open(dir.path().c_str()), -1);
    EXPECT_FALSE(sgi.isOpen());
}

TEST(TsgiImage, RecognisesTheMagicNumber) {
    // Both magic bytes are needed: a changed second byte, a single byte, or a null pointer is not
    // recognised.
    EXPECT_TRUE(TsgiImage::recognise("\x01\xda", 2));
    EXPECT_FALSE(TsgiImage::recognise("\x01\xdb", 2));
    EXPECT_FALSE(TsgiImage::recognise("\x01", 1));
    EXPECT_FALSE(TsgiImage::recognise(nullptr, 2));
}
