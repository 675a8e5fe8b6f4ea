// `foundation image` run as a user runs it, as a separate process with no variable pointing it at
// the plug-in (it must find the plug-in beside the library, as installed): info on files that
// ImageMagick and netpbm made, conversions read back by ImageMagick pixel for pixel, resampling
// checked against a plain area average, standard input and output, and the usage errors and
// failures with their exit codes.
#include "tests/testing/imagePattern.h"
#include "tests/testing/runProgram.h"
#include "tests/testing/scopedVariable.h"
#include "tests/testing/tempDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace foundation::testing;

namespace {

// Runs the tool with the plug-in found the installed way: no variable names it, and TMPDIR is
// the test's own directory, so that no temporary file can be left unnoticed.
class ImageTool : public ::testing::Test {
protected:
    // The callers pass file names as input and output: the first is fed as standard input, the
    // second receives standard output; TMPDIR is appended after the caller's own variables.
    ProgramResult run(const std::vector<std::string>& args, const std::string& input = {},
                      const std::vector<std::string>& environment = {},
                      const std::string& output = {}) {
        std::vector<std::string> env = environment;
        env.push_back("TMPDIR=" + fTemporaries.path().string());
        return runProgram(FOUNDATION_TOOL, args, fDir.path(), input, env, output);
    }
    // A name inside the test's directory, as a string for argument lists.
    std::string file(const std::string& name) const { return fDir.file(name); }
    /// Reads an image with ImageMagick as PAM.
    PamImage magickRead(const std::string& path) {
        // The output name pam:- makes ImageMagick write PAM to standard output, which decodeNetpbm
        // turns into width, height, depth, maxval and samples.
        const ProgramResult pam = runProgram("convert", {path, "pam:-"}, fDir.path());
        // EXPECT rather than ASSERT, because gtest's fatal assertions compile only in functions
        // returning void.
        EXPECT_EQ(pam.status, 0) << "ImageMagick's convert is needed: " << pam.err;
        return decodeNetpbm(pam.out);
    }
    /// Makes `name` from `pattern` with ImageMagick.
    void magickWrite(const PamImage& pattern, const std::string& name,
                     const std::vector<std::string>& options = {}) {
        // The pattern goes through a PAM file named after the target, e.g. in.png.pam for in.png;
        // options sit between input and output, where convert applies them to the written file, as
        // -compress RLE for whole.sgi below.
        const std::string pam = file(name + ".pam");
        writeNetpbm(pam, pattern, false);
        std::vector<std::string> args{pam};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(file(name));
        const ProgramResult made = runProgram("convert", args, fDir.path());
        // A fatal failure here returns from magickWrite only; the calling test goes on and fails
        // at its next check.
        ASSERT_EQ(made.status, 0) << "ImageMagick's convert is needed: " << made.err;
    }
    bool temporariesEmpty() const { return std::filesystem::is_empty(fTemporaries.path()); }

    ScopedVariable fNoServer{"FOUNDATION_IMAGE_SERVER", nullptr};
    // QUON_LOCATION has no value, so the tool must find its plug-ins the installed way; the
    // formats test sets it through run's environment to point at a missing directory.
    ScopedVariable fNoLocation{"QUON_LOCATION", nullptr};
    TempDirectory fDir{"imageTool"};
    TempDirectory fTemporaries{"imageToolTmp"};
};

/// The RGBA sample of a PAM reading (grey repeated, missing alpha opaque), at 8 bits.
uint32_t rgba8(const PamImage& p, int x, int y, int c) {
    // Grey readings (depth 1 or 2) repeat channel 0 as red, green and blue; depths 2 and 4 keep
    // alpha in their last channel, and the other depths count as fully opaque.
    uint32_t v;
    if (c < 3)
        v = p.at(x, y, p.depth >= 3 ? c : 0);
    else
        v = p.depth == 2 || p.depth == 4 ? p.at(x, y, p.depth - 1) : p.maxval;
    // 16-bit values are scaled to 8 bits with rounding: 65535 gives (65535 x 255 + 32767) / 65535
    // = 255, 1000 gives 287767 / 65535 = 4; the product stays below 2^32.
    return p.maxval == 255 ? v : (v * 255u + p.maxval / 2) / p.maxval;
}

/// The largest channel difference of two images of one size (colour only unless `alpha`).
int maxDifference(const PamImage& a, const PamImage& b, bool alpha) {
    // Iterates over a's size, so b must be at least as large; rgba8 brings both to 8 bits, so a
    // 16-bit reading can be compared with an 8-bit pattern, and with alpha false only channels 0
    // to 2 count, so an output that drops alpha is not faulted for it.
    int worst = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < (alpha ? 4 : 3); ++c)
                worst = std::max(worst, std::abs(int(rgba8(a, x, y, c)) - int(rgba8(b, x, y, c))));
    return worst;
}

/// A smooth pattern, for JPEG.
PamImage smoothImage(int width, int height) {
    // Each channel rises across the image at its own slope: at (0, 0) every sample is 0, and at
    // (width - 1, height - 1) each is 255 (c + 2) / (c + 2) = 255, so values stay within maxval;
    // width and height must exceed 1 to avoid division by zero.
    PamImage image{width, height, 3, 255, {}};
    // Samples are pushed row by row, pixel by pixel, channel by channel.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                image.samples.push_back(uint32_t(std::lround(
                    255 * (double(x) / (width - 1) * (c + 1) + double(y) / (height - 1)) /
                    (c + 2))));
    return image;
}

// ---- info ----

struct InfoCase {
    const char* name;
    const char* producer; ///< "magick", or a netpbm program writing to standard output
    // depth and maxval go to patternImage: 1 to 4 channels, and maxval 255 or 65535 for one or two
    // bytes per channel.
    int depth;
    uint32_t maxval;
    std::vector<std::string> expected; ///< lines of the text output after the first
    const char* json;                  ///< a part of the --json output
};

TEST_F(ImageTool, InfoDescribesFilesOtherProgramsMade) {
    // Each case pairs a file another program made with the tool's text lines and a piece of its
    // JSON, covering grey, alpha, 8 and 16 bits, and PNG, JPEG, TIFF and SGI.
    const InfoCase cases[] = {
        {"rgba.png",
         "magick",
         4,
         255,
         {"  size:              53 x 37", "  channels:          4 (colour and alpha)",
          "  bytes per channel: 1"},
         "\"format\": \"png\", \"width\": 53, \"height\": 37, \"channels\": 4, \"colour\": "
         "\"colour\", \"alpha\": true, \"bytesPerChannel\": 1}"},
        // Grey files are told from colour ones, though the library reads them as colour.
        {"grey.png",
         "magick",
         1,
         255,
         {"  size:              53 x 37", "  channels:          1 (grey)",
          "  bytes per channel: 1"},
         "\"channels\": 1, \"colour\": \"grey\", \"alpha\": false, \"bytesPerChannel\": 1}"},
        {"greya16.png",
         "magick",
         2,
         65535,
         {"  size:              53 x 37", "  channels:          2 (grey and alpha)",
          "  bytes per channel: 2"},
         "\"channels\": 2, \"colour\": \"grey\", \"alpha\": true, \"bytesPerChannel\": 2}"},
        {"grey.jpg",
         "pnmtojpeg",
         1,
         255,
         {"  size:              53 x 37", "  channels:          1 (grey)",
          "  bytes per channel: 1"},
         "\"format\": \"jpeg\", \"width\": 53, \"height\": 37, \"channels\": 1, \"colour\": "
         "\"grey\""},
        {"rgb16.png",
         "magick",
         3,
         65535,
         {"  size:              53 x 37", "  channels:          3 (colour)",
          "  bytes per channel: 2"},
         "\"channels\": 3, \"colour\": \"colour\", \"alpha\": false, \"bytesPerChannel\": 2}"},
        {"rgb.jpg",
         "pnmtojpeg",
         3,
         255,
         {"  size:              53 x 37", "  channels:          3 (colour)",
          "  bytes per channel: 1"},
         "\"format\": \"jpeg\""},
        {"rgba.tif",
         "magick",
         4,
         255,
         {"  size:              53 x 37", "  channels:          4 (colour and alpha)",
          "  bytes per channel: 1"},
         "\"format\": \"tiff\""},
        {"grey.sgi",
         "pnmtosgi",
         1,
         255,
         {"  size:              53 x 37", "  channels:          1 (grey)", "  bytes per channel: 1",
          "  compression:       RLE"},
         "\"format\": \"sgi\", \"width\": 53, \"height\": 37, \"channels\": 1, \"colour\": "
         "\"grey\", \"alpha\": false, \"bytesPerChannel\": 1, \"compression\": \"RLE\"}"},
        {"rgba16.sgi",
         "magick",
         4,
         65535,
         {"  size:              53 x 37", "  channels:          4 (colour and alpha)",
          "  bytes per channel: 2", "  compression:       None"},
         "\"format\": \"sgi\""},
    };
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case is 53 x 37, which is why each expected text has the same size line.
        const PamImage pattern = patternImage(53, 37, c.depth, c.maxval);
        if (std::string(c.producer) == "magick") {
            magickWrite(pattern, c.name);
        } else {
            // The netpbm program reads in.pnm and writes to standard output, which runProgram's
            // last argument sends to the case's file.
            writeNetpbm(file("in.pnm"), pattern, true);
            ASSERT_EQ(
                runProgram(c.producer, {file("in.pnm")}, fDir.path(), {}, {}, file(c.name)).status,
                0)
                << c.producer << " is needed";
        }
        const ProgramResult info = run({"image", "info", c.name});
        ASSERT_EQ(info.status, 0) << info.err;
        // The header names the format from the file's extension, tested in this order: .png gives
        // png, .jpg jpeg, .tif tiff, anything else sgi.
        std::string expected = std::string(c.name) + ": " +
                               (std::string(c.name).find(".png") != std::string::npos   ? "png"
                                : std::string(c.name).find(".jpg") != std::string::npos ? "jpeg"
                                : std::string(c.name).find(".tif") != std::string::npos ? "tiff"
                                                                                        : "sgi") +
                               " image\n";
        // The expected text is the header followed by each listed line with its own newline, and
        // nothing more.
        for (const std::string& line : c.expected)
            expected += line + "\n";
        EXPECT_EQ(info.out, expected);
        EXPECT_EQ(info.err, "");
        const ProgramResult json = run({"image", "info", "--json", c.name});
        ASSERT_EQ(json.status, 0) << json.err;
        // The JSON is only searched for the case's fragment, but it must start with the file key
        // naming the file.
        EXPECT_NE(json.out.find(c.json), std::string::npos) << json.out;
        EXPECT_EQ(json.out.rfind("{\"file\": \"" + std::string(c.name) + "\"", 0), 0u);
    }
    EXPECT_TRUE(temporariesEmpty());
}

TEST_F(ImageTool, InfoOnIffImagesShowsCompressionAndTiles) {
    // 130 x 70 in 64 x 64 tiles needs three columns (64 + 64 + 2) and two rows (64 + 6), the six
    // tiles reported below.
    magickWrite(patternImage(130, 70, 4, 255), "in.png");
    ASSERT_EQ(run({"image", "convert", "in.png", "out.iff"}).status, 0);
    const ProgramResult info = run({"image", "info", "out.iff"});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.out, "out.iff: quon image\n"
                        "  size:              130 x 70\n"
                        "  channels:          4 (colour and alpha)\n"
                        "  bytes per channel: 1\n"
                        "  compression:       RLE\n"
                        "  depth buffer:      no\n"
                        "  tiles:             6 of 64 x 64\n");
    const ProgramResult json = run({"image", "info", "--json", "out.iff"});
    // The JSON is checked whole, key order and trailing newline included.
    EXPECT_EQ(json.out,
              "{\"file\": \"out.iff\", \"format\": \"quon\", \"width\": 130, \"height\": 70, "
              "\"channels\": 4, \"colour\": \"colour\", \"alpha\": true, \"bytesPerChannel\": 1, "
              "\"compression\": "
              "\"RLE\", \"depth\": false, \"tiles\": 6, \"tileWidth\": 64, \"tileHeight\": 64}\n");
}

// ---- convert ----

struct ConvertCase {
    // The output name; its extension chooses the format unless the options give --format.
    const char* out;
    std::vector<std::string> options;
    bool alpha;    ///< whether OUT keeps alpha
    int tolerance; ///< largest channel difference
    bool viaPng;   ///< ImageMagick cannot read OUT here: the tool converts it back to PNG first
    bool premultiplied = false; ///< colour is stored times alpha: none is left where alpha is 0
};

TEST_F(ImageTool, ConvertRoundTripsKeepThePixels) {
    const PamImage pattern = patternImage(61, 43, 4, 255);
    const PamImage smooth = smoothImage(61, 43);
    magickWrite(pattern, "in.png");
    magickWrite(smooth, "smooth.png");
    // In the last three cases the extension does not choose the format: out.data needs --format,
    // --format=TIFF uses the joined, capitalised spelling, and out.png.iff has png inside its
    // name.
    const ConvertCase cases[] = {
        {"out.png", {}, true, 0, false},
        {"out.tif", {}, true, 0, false},
        {"out.tiff", {}, true, 0, false},
        {"out.sgi", {}, true, 0, false},
        {"out.rgb", {}, true, 0, false},
        {"out.iff", {}, true, 0, true},
        {"out.exr", {}, true, 1, true, true},
        {"out.jpg", {}, false, 6, false},
        {"out.jpeg", {}, false, 6, false},
        {"out.data", {"--format", "png"}, true, 0, false},
        {"out2.data", {"--format=TIFF"}, true, 0, false},
        {"out.png.iff", {"--format", "iff"}, true, 0, true},
    };
    for (const ConvertCase& c : cases) {
        SCOPED_TRACE(c.out);
        // A tolerance above 1 marks JPEG, which gets the smooth image instead of the pattern;
        // EXR's 1 only allows rounding, so EXR is checked against the pattern.
        const bool lossy = c.tolerance > 1;
        std::vector<std::string> args{"image", "convert"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(lossy ? "smooth.png" : "in.png");
        args.push_back(c.out);
        const ProgramResult converted = run(args);
        ASSERT_EQ(converted.status, 0) << converted.err;
        EXPECT_EQ(converted.out, "");
        EXPECT_EQ(converted.err, "");
        std::string readable = file(c.out);
        // IFF and EXR outputs are first turned back into PNG by the tool, and ImageMagick reads
        // that PNG.
        if (c.viaPng) {
            ASSERT_EQ(run({"image", "convert", c.out, "back.png"}).status, 0);
            readable = file("back.png");
        }
        const PamImage back = magickRead(readable);
        ASSERT_EQ(back.width, 61);
        ASSERT_EQ(back.height, 43);
        // A reading has alpha exactly when it has 2 or 4 channels, and that must match whether the
        // format keeps alpha.
        EXPECT_EQ(back.depth == 4 || back.depth == 2, c.alpha);
        PamImage want = lossy ? smooth : pattern;
        // The pattern has four samples per pixel, so stepping by 4 visits each pixel; where alpha
        // is 0 the expected colour becomes 0, since colour stored times alpha keeps none.
        if (c.premultiplied)
            for (size_t p = 0; p + 3 < want.samples.size(); p += 4)
                if (want.samples[p + 3] == 0)
                    want.samples[p] = want.samples[p + 1] = want.samples[p + 2] = 0;
        // For JPEG the smooth image has no alpha and alpha is not compared, so only colour within
        // 6 counts.
        EXPECT_LE(maxDifference(want, back, c.alpha), c.tolerance);
    }
    EXPECT_TRUE(temporariesEmpty());
}

// 16-bit files that other programs wrote go through our IFF image and back to their own format
// sample for sample, and from the IFF image to every format that holds 16 bits.
struct DeepCase {
    const char* name;
    const char* producer; ///< "magick", or a netpbm program writing to standard output
    // Options go to the netpbm producer before its input file; depth is the pattern's channel
    // count, 3 or 4.
    std::vector<std::string> options;
    int depth;
};

TEST_F(ImageTool, DeepFilesKeepEverySampleThroughIffImages) {
    // The cases mix producers, formats and three or four channels; pamtotiff is given -truecolor.
    const DeepCase cases[] = {
        {"magick.png", "magick", {}, 4},
        {"magick3.png", "magick", {}, 3},
        {"magick.tif", "magick", {}, 4},
        {"magick.sgi", "magick", {}, 4},
        {"pamtopng.png", "pamtopng", {}, 4},
        {"pamtopng3.png", "pamtopng", {}, 3},
        {"pamtotiff.tif", "pamtotiff", {"-truecolor"}, 4},
        {"pamtotiff3.tif", "pamtotiff", {"-truecolor"}, 3},
        {"pnmtosgi.sgi", "pnmtosgi", {}, 3},
    };
    for (const DeepCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PamImage pattern = patternImage(47, 29, c.depth, 65535);
        const std::string name = c.name;
        // The extension with its dot, e.g. .tif for magick.tif, so the first output goes back to
        // the source's own format.
        const std::string extension = name.substr(name.rfind('.'));
        if (std::string(c.producer) == "magick") {
            magickWrite(pattern, name);
        } else {
            // The producer gets the same 47 x 29 16-bit pattern through in.pnm, with writeNetpbm's
            // third argument true for the three-channel cases.
            writeNetpbm(file("in.pnm"), pattern, c.depth == 3);
            std::vector<std::string> args = c.options;
            args.push_back(file("in.pnm"));
            ASSERT_EQ(runProgram(c.producer, args, fDir.path(), {}, {}, file(name)).status, 0)
                << c.producer << " is needed";
        }
        const PamImage source = magickRead(file(name));
        // If a producer wrote only 8 bits, the round trip would not test 16-bit samples, so the
        // case stops here.
        ASSERT_EQ(source.maxval, 65535u) << c.producer << " wrote 8 bits";
        // The source holds exactly the pattern, so every later comparison with the pattern is also
        // one with the source.
        ASSERT_EQ(source.samples, pattern.samples);
        // The IFF image made from the source must report two bytes per channel.
        const ProgramResult in = run({"image", "convert", name, "deep.iff"});
        ASSERT_EQ(in.status, 0) << in.err;
        EXPECT_EQ(in.err, "");
        const ProgramResult info = run({"image", "info", "deep.iff"});
        EXPECT_NE(info.out.find("  bytes per channel: 2\n"), std::string::npos) << info.out;
        // The source's own extension first, then PNG, TIFF and SGI; for a PNG or TIFF source one
        // of these is converted twice, which changes nothing.
        for (const std::string& out : {"back" + extension, std::string("back.png"),
                                       std::string("back.tif"), std::string("back.sgi")}) {
            SCOPED_TRACE(out);
            const ProgramResult back = run({"image", "convert", "deep.iff", out});
            ASSERT_EQ(back.status, 0) << back.err;
            EXPECT_NE(run({"image", "info", out}).out.find("  bytes per channel: 2\n"),
                      std::string::npos);
            const PamImage read = magickRead(file(out));
            EXPECT_EQ(read.maxval, 65535u);
            // The channel count is kept: a three-channel source comes back without alpha added.
            EXPECT_EQ(read.depth, c.depth);
            EXPECT_EQ(read.samples, pattern.samples);
        }
    }
    EXPECT_TRUE(temporariesEmpty());
}

// --depth chooses the bytes a channel of OUT: 16 to 8 bits rounds, 8 to 16 bits scales by 257.
TEST_F(ImageTool, DepthOptionChoosesTheSamplesOfOut) {
    // One 23 x 17 four-channel pattern at both depths, so each conversion can be checked sample by
    // sample.
    const PamImage deep = patternImage(23, 17, 4, 65535);
    const PamImage shallow = patternImage(23, 17, 4, 255);
    magickWrite(deep, "deep.png");
    magickWrite(shallow, "shallow.png");
    // Each case gives a source, its --depth options if any, and the maxval OUT must have; without
    // --depth the source's depth is kept.
    struct Case {
        const char* in;
        std::vector<std::string> options;
        uint32_t maxval;
    } cases[] = {
        {"deep.png", {"--depth", "8"}, 255},
        {"deep.png", {"--depth=16"}, 65535},
        {"shallow.png", {"--depth", "16"}, 65535},
        {"shallow.png", {}, 255},
        {"deep.png", {}, 65535},
    };
    for (const Case& c : cases) {
        // The trace shows the last option, e.g. deep.png 8 or deep.png --depth=16.
        SCOPED_TRACE(std::string(c.in) + (c.options.empty() ? "" : " " + c.options.back()));
        for (const char* out : {"out.iff", "out.tif"}) {
            std::vector<std::string> args{"image", "convert"};
            args.insert(args.end(), c.options.begin(), c.options.end());
            args.push_back(c.in);
            args.push_back(out);
            const ProgramResult converted = run(args);
            ASSERT_EQ(converted.status, 0) << converted.err;
            // IFF output is turned into PNG with no --depth before ImageMagick reads it, and the
            // maxval check below requires that step to keep the depth.
            const std::string readable = out == std::string("out.iff") ? "out.png" : out;
            if (readable != out) {
                ASSERT_EQ(run({"image", "convert", out, readable}).status, 0);
            }
            const PamImage read = magickRead(file(readable));
            ASSERT_EQ(read.maxval, c.maxval);
            const PamImage& from = std::string(c.in) == "deep.png" ? deep : shallow;
            ASSERT_EQ(read.samples.size(), from.samples.size());
            for (size_t k = 0; k < from.samples.size(); ++k) {
                const uint32_t v = from.samples[k];
                // Unchanged when the depths match; 16 to 8 bits rounds, e.g. 1000 gives (255000 +
                // 32767) / 65535 = 4; 8 to 16 bits multiplies by 257, so 128 gives 32896 and 255
                // gives 65535.
                const uint32_t want = from.maxval == c.maxval ? v
                                      : c.maxval == 255       ? (v * 255u + 32767u) / 65535u
                                                              : v * 257u;
                ASSERT_EQ(read.samples[k], want) << "sample " << k;
            }
        }
    }
    // Each refused value, the empty one included, exits 2 and creates no x.png.
    for (const char* bad : {"12", "float8", ""}) {
        const ProgramResult refused =
            run({"image", "convert", "--depth=" + std::string(bad), "deep.png", "x.png"});
        EXPECT_EQ(refused.status, 2) << bad;
        EXPECT_FALSE(std::filesystem::exists(file("x.png")));
    }
    // zoom refuses --depth as a usage error.
    EXPECT_EQ(run({"image", "zoom", "--depth", "8", "deep.png", "x.png", "4x4"}).status, 2);
    EXPECT_TRUE(temporariesEmpty());
}

// Floating-point samples leave OpenEXR only through 16 bits: the conversion says so.
TEST_F(ImageTool, FloatSourcesSayWhatTheyLose) {
    // A 16-bit pattern is written as in.exr, which info then reports as holding floating-point
    // samples.
    magickWrite(patternImage(9, 7, 4, 65535), "in.png");
    ASSERT_EQ(run({"image", "convert", "in.png", "in.exr"}).status, 0);
    const ProgramResult info = run({"image", "info", "in.exr"});
    EXPECT_NE(info.out.find("  bytes per channel: 2\n  samples:           floating point, read "
                            "clamped to [0, 1] at 16 bits\n"),
              std::string::npos)
        << info.out;
    EXPECT_NE(run({"image", "info", "--json", "in.exr"}).out.find(", \"float\": true}"),
              std::string::npos);
    // Leaving EXR succeeds but writes this exact note to standard error; without --depth the PNG
    // gets 16 bits.
    const ProgramResult converted = run({"image", "convert", "in.exr", "out.png"});
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(converted.err, "foundation image convert: note: in.exr holds floating-point "
                             "samples: clamped to [0, 1] and scaled to 16 bits\n");
    EXPECT_EQ(magickRead(file("out.png")).maxval, 65535u);
    // With --depth 8 the note says 8 bits and the PNG holds 8-bit samples.
    const ProgramResult eight = run({"image", "convert", "--depth", "8", "in.exr", "out8.png"});
    ASSERT_EQ(eight.status, 0) << eight.err;
    EXPECT_NE(eight.err.find("clamped to [0, 1] and scaled to 8 bits"), std::string::npos);
    EXPECT_EQ(magickRead(file("out8.png")).maxval, 255u);
}

TEST_F(ImageTool, StandardInputAndOutput) {
    const PamImage pattern = patternImage(20, 12, 3, 255);
    magickWrite(pattern, "in.png");
    // IFF images to standard output; any format from standard input.
    const ProgramResult toStdout =
        run({"image", "convert", "in.png", "-"}, {}, {}, file("piped.iff"));
    // OUT - wrote an IFF image to standard output, which run sent to piped.iff.
    ASSERT_EQ(toStdout.status, 0) << toStdout.err;
    const std::string bytes = TempDirectory::read(file("piped.iff"));
    // At least 12 bytes are needed for the substring at offset 8; FOR4 is the group identifier and
    // CIMG the type after its 4-byte size.
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(bytes.substr(0, 4), "FOR4");
    EXPECT_EQ(bytes.substr(8, 4), "CIMG");
    // piped.iff is fed as standard input with no name to tell its format, and is still read as
    // IFF.
    const ProgramResult fromStdin = run({"image", "convert", "-", "back.png"}, file("piped.iff"));
    ASSERT_EQ(fromStdin.status, 0) << fromStdin.err;
    // The pattern has no alpha, so colour alone is compared, and it must match exactly.
    EXPECT_EQ(maxDifference(pattern, magickRead(file("back.png")), false), 0);
    // info on - reads standard input, here a PNG, and calls it standard input.
    const ProgramResult info = run({"image", "info", "-"}, file("in.png"));
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.out.rfind("standard input: png image\n", 0), 0u);
    // A file named like a standard stream is a file.
    ASSERT_EQ(run({"image", "convert", "in.png", "stdout"}, {}, {}, file("nothing")).status, 2);
    // The call above, with neither an extension nor --format, is a usage error with status 2 and
    // its standard output sent to the file nothing; with --format iff a file literally named
    // stdout is written, and info reads it back as IFF.
    ASSERT_EQ(run({"image", "convert", "--format", "iff", "in.png", "stdout"}).status, 0);
    EXPECT_EQ(run({"image", "info", "stdout"}).out.rfind("stdout: quon image\n", 0), 0u);
    EXPECT_TRUE(temporariesEmpty());
}

// ---- zoom ----

TEST_F(ImageTool, ZoomGivesTheAskedSize) {
    magickWrite(patternImage(40, 30, 3, 255), "in.png");
    // The sizes cover halving, one pixel, enlarging to 97 x 31, and a capital X.
    const struct {
        const char* size;
        int width, height;
    } cases[] = {{"20x15", 20, 15}, {"1x1", 1, 1}, {"97x31", 97, 31}, {"40X2", 40, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const ProgramResult zoomed = run({"image", "zoom", "in.png", "z.png", c.size});
        ASSERT_EQ(zoomed.status, 0) << zoomed.err;
        const PamImage back = magickRead(file("z.png"));
        EXPECT_EQ(back.width, c.width);
        EXPECT_EQ(back.height, c.height);
    }
}

/// The area-weighted mean the library's resampling computes: destination pixel x covers source
/// [(x - 0.5) sx, (x + 0.5) sx], cut to the image, each source pixel weighted by its overlap,
/// the mean truncated.
uint32_t areaMean(const PamImage& p, int width, int height, int x, int y, int c) {
    // sx and sy are source pixels per destination pixel: 2 for 32 to 16 wide, about 0.41 for 40 to
    // 97.
    const double sx = double(p.width) / width, sy = double(p.height) / height;
    const double x0 = (x - 0.5) * sx, x1 = (x + 0.5) * sx, y0 = (y - 0.5) * sy, y1 = (y + 0.5) * sy;
    double sum = 0, weights = 0;
    // int() truncates toward zero, so a footprint starting at -0.5 sx starts at pixel 0; the last
    // pixel of a range may overlap by nothing and then weighs 0.
    for (int j = std::max(0, int(y0)); j <= std::min(p.height - 1, int(y1)); ++j)
        for (int i = std::max(0, int(x0)); i <= std::min(p.width - 1, int(x1)); ++i) {
            // The weight is the overlap in x times the overlap in y; with sx = 2 and x = 1, the
            // footprint [1, 3] gives pixels 1 and 2 weight 1 each and pixel 3 weight 0.
            const double w = std::max(0.0, std::min(x1, i + 1.0) - std::max(x0, double(i))) *
                             std::max(0.0, std::min(y1, j + 1.0) - std::max(y0, double(j)));
            sum += w * p.at(i, j, c);
            weights += w;
        }
    // weights is never 0 for a destination pixel inside the image, since its footprint starts
    // below the source's width and ends above 0; the cast truncates the mean.
    return uint32_t(sum / weights);
}

// At either depth of the source: 16-bit sources are resampled at 16 bits.
TEST_F(ImageTool, ZoomTakesAreaWeightedMeans) {
    // Both depths use the same sizes and slack, so 16-bit sources are checked at 16 bits.
    for (const uint32_t maxval : {255u, 65535u}) {
        SCOPED_TRACE(maxval);
        const PamImage pattern = patternImage(32, 18, 4, maxval);
        magickWrite(pattern, "in.png");
        // Halving has weights that are exact in binary, so the mean is exactly the reference's;
        // other factors may round the last bit of the quotient another way before truncation.
        for (const auto& [width, height, slack] : {std::tuple{16, 9, 0}, std::tuple{11, 7, 1},
                                                   std::tuple{45, 20, 1}, std::tuple{3, 50, 1}}) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
            const std::string size = std::to_string(width) + "x" + std::to_string(height);
            const ProgramResult zoomed = run({"image", "zoom", "in.png", "zoomed.tif", size});
            ASSERT_EQ(zoomed.status, 0) << zoomed.err;
            const PamImage back = magickRead(file("zoomed.tif"));
            ASSERT_EQ(back.width, width);
            ASSERT_EQ(back.height, height);
            // Four channels at the source's maxval: the zoomed TIFF keeps alpha and a 16-bit
            // source's depth.
            ASSERT_EQ(back.depth, 4);
            ASSERT_EQ(back.maxval, maxval);
            // Counts the samples off by more than the slack, so a failure shows how many are wrong
            // instead of stopping at the first.
            int wrong = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < 4; ++c)
                        wrong += std::abs(int(back.at(x, y, c)) -
                                          int(areaMean(pattern, width, height, x, y, c))) > slack;
            EXPECT_EQ(wrong, 0);
        }
        // The source's own size leaves every pixel as it is, as the library's resampling does.
        ASSERT_EQ(run({"image", "zoom", "in.png", "same.png", "32x18"}).status, 0);
        // Checked against the pattern, not areaMean: at 32 x 18 the footprint of x = 5 is [4.5,
        // 5.5], half pixel 4 and half pixel 5.
        EXPECT_EQ(magickRead(file("same.png")).samples, pattern.samples);
    }
    EXPECT_TRUE(temporariesEmpty());
}

// ---- formats ----

TEST_F(ImageTool, FormatsFindsThePluginDirectoryOfTheInstallation) {
    // The installed formats, one per line in this order, found with QUON_LOCATION unset.
    const ProgramResult formats = run({"image", "formats"});
    ASSERT_EQ(formats.status, 0) << formats.err;
    EXPECT_EQ(formats.out, "exr\njpeg\npng\nsgi\ntiff\n");
    // QUON_LOCATION pointing at a directory without bin/plug-ins/ makes formats exit 1 with
    // nothing on standard output and the full path in the message.
    const ProgramResult missing =
        run({"image", "formats"}, {}, {"QUON_LOCATION=" + file("nowhere")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "foundation image formats: no image formats are installed: The "
                           "plug-in directory does not exist: " +
                               file("nowhere") + "/bin/plug-ins/\n");
}

// ---- errors ----

struct ErrorCase {
    const char* what;
    std::vector<std::string> args;
    // 1 for a file that cannot be opened, read or written, 2 for a usage error.
    int status;
    const char* message; ///< a part of standard error
};

TEST_F(ImageTool, ErrorsNameTheFileOrTheMistake) {
    magickWrite(patternImage(8, 8, 3, 255), "in.png");
    TempDirectory::write(file("text.txt"), "no image here\n");
    // The whole images are 64 x 64 colour images from which the cut copies are made.
    magickWrite(patternImage(64, 64, 3, 255), "whole.png");
    magickWrite(patternImage(64, 64, 3, 255), "whole.jpg");
    // Written with RLE so that it has run-length tables; cut.sgi keeps 900 bytes, inside the
    // tables that run from byte 512 to 2048 (512 + 1536).
    magickWrite(patternImage(64, 64, 3, 255), "whole.sgi", {"-compress", "RLE"});
    for (const char* name : {"png", "jpg"}) {
        // Each PNG and JPEG copy keeps the first half of its bytes.
        const std::string bytes = TempDirectory::read(file(std::string("whole.") + name));
        TempDirectory::write(file(std::string("cut.") + name), bytes.substr(0, bytes.size() / 2));
    }
    // Cut inside its run-length tables (512 bytes of header, then 2 x 4 x 64 x 3 bytes).
    TempDirectory::write(file("cut.sgi"), TempDirectory::read(file("whole.sgi")).substr(0, 900));
    // A flat IFF image (its tiles packed) whose first run claims more than its segment.
    magickWrite(PamImage{16, 8, 3, 255, std::vector<uint32_t>(16 * 8 * 3, 77)}, "flat.png");
    // The tool itself writes the IFF image that is then damaged.
    ASSERT_EQ(run({"image", "convert", "flat.png", "flat.iff"}).status, 0);
    std::string iff = TempDirectory::read(file("flat.iff"));
    // The tag must be found before its position is used as an index.
    ASSERT_NE(iff.find("RGBA"), std::string::npos);
    iff[iff.find("RGBA") + 16] = char(0xFF);
    TempDirectory::write(file("bad.iff"), iff);
    // Among the usage errors, a negative size such as -3x4 is taken for an unknown option because
    // it begins with a dash, and 40000x10 counts as too large.
    const ErrorCase cases[] = {
        {"missing file",
         {"image", "info", "missing.png"},
         1,
         "foundation image info: cannot open missing.png: No such file or directory"},
        {"missing input",
         {"image", "convert", "missing.png", "out.png"},
         1,
         "foundation image convert: cannot open missing.png: No such file or directory"},
        {"missing zoom input",
         {"image", "zoom", "missing.png", "out.png", "4x4"},
         1,
         "cannot open missing.png"},
        // A file that cannot be read is worded alike by every command, whatever found it.
        {"not an image",
         {"image", "info", "text.txt"},
         1,
         "foundation image info: cannot read text.txt: Cannot identify the format of the image\n"},
        {"not an image to convert",
         {"image", "convert", "text.txt", "out.png"},
         1,
         "foundation image convert: cannot read text.txt: Cannot identify the format of the "
         "image\n"},
        {"a directory", {"image", "info", "."}, 1, "cannot open .: "},
        // The plug-in's own reason ends the line.
        {"cut PNG to convert",
         {"image", "convert", "cut.png", "out.png"},
         1,
         "foundation image convert: cannot read cut.png: png: "},
        {"cut PNG described",
         {"image", "info", "cut.png"},
         1,
         "foundation image info: cannot read cut.png: png: "},
        {"cut JPEG to convert",
         {"image", "convert", "cut.jpg", "out.png"},
         1,
         "foundation image convert: cannot read cut.jpg: jpeg: "},
        {"cut SGI described",
         {"image", "info", "cut.sgi"},
         1,
         "foundation image info: cannot read cut.sgi: truncated run-length tables\n"},
        {"cut SGI to convert",
         {"image", "convert", "cut.sgi", "out.png"},
         1,
         "foundation image convert: cannot read cut.sgi: truncated run-length tables\n"},
        {"damaged IFF tiles described",
         {"image", "info", "bad.iff"},
         1,
         "foundation image info: cannot read bad.iff: row 0: (109) bad image structure\n"},
        {"damaged IFF tiles to convert",
         {"image", "convert", "bad.iff", "out.png"},
         1,
         "foundation image convert: cannot read bad.iff: row 0: (109) bad image structure\n"},
        {"unwritable output",
         {"image", "convert", "in.png", "no/dir/out.png"},
         1,
         "cannot write no/dir/out.png"},
        {"unwritable IFF output",
         {"image", "convert", "in.png", "no/dir/out.iff"},
         1,
         "cannot write no/dir/out.iff: Cannot create the image: ./no/dir/out.iff"},
        {"compressed IFF output",
         {"image", "convert", "--format", "iff", "in.png", "out.Z"},
         1,
         "cannot write out.Z: Cannot create the image: ./out.Z"},
        {"bad size", {"image", "zoom", "in.png", "out.png", "10"}, 2, "bad size \"10\""},
        {"zero size", {"image", "zoom", "in.png", "out.png", "0x5"}, 2, "bad size"},
        {"size without height", {"image", "zoom", "in.png", "out.png", "10x"}, 2, "bad size"},
        {"size too large", {"image", "zoom", "in.png", "out.png", "40000x10"}, 2, "bad size"},
        {"size not a number", {"image", "zoom", "in.png", "out.png", "axb"}, 2, "bad size"},
        {"negative size", {"image", "zoom", "in.png", "out.png", "-3x4"}, 2, "unknown option -3x4"},
        {"unknown extension",
         {"image", "convert", "in.png", "out.bmp"},
         2,
         "cannot tell the format of \"out.bmp\""},
        {"no extension", {"image", "convert", "in.png", "out"}, 2, "give --format"},
        {"unknown format",
         {"image", "convert", "--format", "bmp", "in.png", "out.png"},
         2,
         "unknown format \"bmp\""},
        {"format without a value",
         {"image", "convert", "in.png", "out.png", "--format"},
         2,
         "--format needs a FORMAT"},
        {"format on info",
         {"image", "info", "--format", "png", "in.png"},
         2,
         "unknown option --format"},
        {"PNG to standard output",
         {"image", "convert", "--format", "png", "in.png", "-"},
         2,
         "standard output takes IFF images only"},
        {"missing operand",
         {"image", "convert", "in.png"},
         2,
         "foundation image convert: expected IN and OUT"},
        {"extra operand", {"image", "info", "in.png", "in.png"}, 2, "expected one FILE"},
        {"operand of formats", {"image", "formats", "png"}, 2, "expected no operand"},
        {"unknown option", {"image", "info", "--fast", "in.png"}, 2, "unknown option --fast"},
        {"unknown command", {"image", "show", "in.png"}, 2, "unknown command \"show\""},
        {"no command", {"image"}, 2, "expected info, convert, zoom or formats"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramResult result = run(c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, "");
        // Only part of the message is matched, so cases ending in a colon leave the reason after
        // it open.
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Every usage error also points at foundation image --help.
        if (c.status == 2) {
            EXPECT_NE(result.err.find("see \"foundation image --help\""), std::string::npos);
        }
    }
    // No case leaves out.png, the cut and damaged inputs included.
    EXPECT_FALSE(std::filesystem::exists(file("out.png")));
    EXPECT_TRUE(temporariesEmpty());
}

// An IFF image cut short (as `head -c` leaves it) is described from its header, and reads up
// to the cut: the failure names the first row the cut takes and the chunk library's code.
TEST_F(ImageTool, CutIffImageIsDescribedAndReadUpToTheCut) {
    // 150 x 300 spans the 64-row bands starting at 0, 64, 128, 192 and 256.
    magickWrite(patternImage(150, 300, 3, 255), "grad.png");
    ASSERT_EQ(run({"image", "convert", "grad.png", "grad.iff"}).status, 0);
    const std::string whole = TempDirectory::read(file("grad.iff"));
    // Keeps 60% of the bytes, enough for info to read the size from the header.
    TempDirectory::write(file("cut.iff"), whole.substr(0, whole.size() * 6 / 10));
    const ProgramResult info = run({"image", "info", "cut.iff"});
    // info succeeds on the cut file, taking the size from the header.
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("  size:              150 x 300\n"), std::string::npos) << info.out;
    const ProgramResult convert = run({"image", "convert", "cut.iff", "out.png"});
    EXPECT_EQ(convert.status, 1);
    EXPECT_NE(convert.err.find("foundation image convert: cannot read cut.iff: row "),
              std::string::npos)
        << convert.err;
    EXPECT_NE(convert.err.find(": (9) partial IO\n"), std::string::npos) << convert.err;
    // The rows before the cut are the picture's: the band of 64 rows the cut falls in is the
    // first that fails.
    const std::string::size_type at = convert.err.find("row ");
    ASSERT_NE(at, std::string::npos);
    // atoi reads the digits after "row " and stops at the character after them.
    const int row = std::atoi(convert.err.c_str() + at + 4);
    // The failing row starts a band, and a row above 0 shows that at least the first band was
    // read.
    EXPECT_EQ(row % 64, 0);
    EXPECT_GT(row, 0);
    EXPECT_FALSE(std::filesystem::exists(file("out.png")));
    EXPECT_TRUE(temporariesEmpty());
}

// A temporary directory that cannot take the converted image is named as the reason, not taken
// for a fault of the input.
TEST_F(ImageTool, UnwritableTemporaryDirectoryIsTheReason) {
    magickWrite(patternImage(8, 8, 3, 255), "in.png");
    // runProgram is called directly because run would set its own TMPDIR; this one names a
    // directory that does not exist.
    const std::string nowhere = file("no/such/tmp");
    const ProgramResult result =
        runProgram(FOUNDATION_TOOL, {"image", "convert", "in.png", "out.iff"}, fDir.path(), {},
                   {"TMPDIR=" + nowhere});
    EXPECT_EQ(result.status, 1);
    // The message begins with cannot read in.png, then names the temporary image under TMPDIR that
    // could not be created, whose name ends in .iff.
    EXPECT_EQ(result.err.rfind("foundation image convert: cannot read in.png: cannot create the "
                               "temporary image " +
                                   nowhere + "/quon",
                               0),
              0u)
        << result.err;
    EXPECT_NE(result.err.find(".iff: No such file or directory\n"), std::string::npos)
        << result.err;
}

TEST_F(ImageTool, HelpOfEachCommand) {
    // The group's help describes every command; a command's help that command alone.
    const ProgramResult group = run({"image", "--help"});
    EXPECT_EQ(group.status, 0);
    // The group help begins with info's usage line and also contains zoom's.
    EXPECT_EQ(group.out.rfind("usage: foundation image info [--json] FILE\n", 0), 0u);
    EXPECT_NE(group.out.find("foundation image zoom [--format FORMAT] IN OUT WIDTHxHEIGHT"),
              std::string::npos);
    // absent lists text from the other commands' help, none of which may appear in this command's
    // help.
    const struct {
        std::vector<std::string> args;
        const char* usage;
        std::vector<std::string> absent;
    } cases[] = {
        {{"image", "info", "--help"},
         "usage: foundation image info [--json] FILE\n\ninfo     ",
         {"image convert", "zoom     ", "The format of OUT"}},
        {{"image", "convert", "-h"},
         "usage: foundation image convert [--format FORMAT] [--depth 8|16|float] IN OUT\n"
         "       foundation image convert --format FORMAT [--depth 8|16|float] [--jobs N] "
         "INPUT... OUTDIR\n\nconvert  ",
         {"image info", "zoom     "}},
        {{"image", "zoom", "--help"},
         "usage: foundation image zoom [--format FORMAT] IN OUT WIDTHxHEIGHT\n\nzoom     ",
         {"image info", "image convert", "convert  reads"}},
        {{"help", "image", "formats"},
         "usage: foundation image formats\n\nformats  ",
         {"image info", "The format of OUT", "FILE and IN"}},
    };
    // Each help, whether asked for with --help, -h or help image formats, exits 0, starts with its
    // usage and a blank line, names exit status 0, and writes nothing to standard error.
    for (const auto& c : cases) {
        // args[1] is the command for the first three cases and image for the help form.
        SCOPED_TRACE(c.args[1]);
        const ProgramResult help = run(c.args);
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind(c.usage, 0), 0u) << help.out;
        EXPECT_NE(help.out.find("exit status: 0"), std::string::npos) << help.out;
        for (const std::string& text : c.absent)
            EXPECT_EQ(help.out.find(text), std::string::npos) << text << "\n" << help.out;
        EXPECT_EQ(help.err, "");
    }
    // The zoom help states the footprint rule, so that users are not surprised that the result
    // differs from other tools' area resize.
    const std::string zoom = run({"image", "zoom", "--help"}).out;
    // The rules are matched as exact strings, so rewording them in the zoom help fails this test.
    for (const char* rule : {"[(x - 0.5) sx, (x + 0.5) sx]", "truncated, not rounded",
                             "the scaled position (x sx, y sy), not at ((x + 0.5) sx"})
        EXPECT_NE(zoom.find(rule), std::string::npos) << rule << "\n" << zoom;
    // The top-level help lists the two-operand convert form.
    const ProgramResult top = run({"--help"});
    EXPECT_NE(top.out.find("  image convert IN OUT"), std::string::npos);
}

TEST_F(ImageTool, LostOutputAndRepeatedOptionsFail) {
    magickWrite(patternImage(8, 8, 3, 255), "in.png");
    const struct {
        std::vector<std::string> args;
        const char* command;
    } lost[] = {
        {{"image", "info", "in.png"}, "image info"},
        {{"image", "info", "--json", "in.png"}, "image info"},
        {{"image", "formats"}, "image formats"},
        {{"image", "convert", "in.png", "-"}, "image convert"},
        {{"image", "zoom", "--help"}, "image zoom"},
    };
    for (const auto& c : lost) {
        SCOPED_TRACE(c.command);
        // /dev/full refuses every write, so the output of each command, help text included, is
        // lost.
        const ProgramResult result = run(c.args, {}, {}, "/dev/full");
        EXPECT_EQ(result.status, 1);
        // Said once, in the command's own words or the tool's.
        const size_t said = result.err.find("standard output");
        // Standard error begins with foundation and the command, e.g. foundation image info: .
        EXPECT_EQ(result.err.rfind(std::string("foundation ") + c.command + ": ", 0), 0u)
            << result.err;
        EXPECT_NE(said, std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("standard output", said + 1), std::string::npos) << result.err;
    }
    // Repeated options are usage errors whether spelled --format png then --format=tiff, or --json
    // before and after the operand.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"image", "convert", "--format", "png", "--format=tiff", "in.png",
                                   "out"},
          std::vector<std::string>{"image", "info", "--json", "in.png", "--json"}}) {
        const ProgramResult result = run(args);
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find("given twice"), std::string::npos) << result.err;
    }
    // The refused convert creates no file named out.
    EXPECT_FALSE(std::filesystem::exists(file("out")));
    EXPECT_TRUE(temporariesEmpty());
}

TEST_F(ImageTool, ProgressShowsEveryPhaseOnATerminal) {
    magickWrite(patternImage(40, 30, 3, 255), "in.png");
    // The one-second wait shortened to none, so that each phase draws the bar as it starts.
    const ProgramResult zoom =
        runOnTerminal(FOUNDATION_TOOL, {"image", "zoom", "in.png", "out.png", "20x15"}, fDir.path(),
                      {"TMPDIR=" + fTemporaries.path().string(), "FOUNDATION_PROGRESS_DELAY_MS=0"});
    // The tool ran on a terminal, and what it drew there, the bar included, is in out, which is
    // why failures print out.
    ASSERT_EQ(zoom.status, 0) << zoom.out;
    const size_t reading = zoom.out.find("] reading");
    const size_t resampling = zoom.out.find("] resampling");
    const size_t writing = zoom.out.find("% writing");
    EXPECT_NE(reading, std::string::npos) << zoom.out;
    EXPECT_NE(resampling, std::string::npos) << zoom.out;
    EXPECT_NE(writing, std::string::npos) << zoom.out;
    EXPECT_LT(reading, resampling);
    EXPECT_LT(resampling, writing);
    // Taken away at the end: the terminal's last line is blank.
    EXPECT_EQ(zoom.out.back(), '\r') << zoom.out;
    EXPECT_EQ(magickRead(file("out.png")).width, 20);
    // info converts the file to describe it: a phase of its own, gone before the description.
    const ProgramResult info =
        runOnTerminal(FOUNDATION_TOOL, {"image", "info", "in.png"}, fDir.path(),
                      {"TMPDIR=" + fTemporaries.path().string(), "FOUNDATION_PROGRESS_DELAY_MS=0"});
    ASSERT_EQ(info.status, 0) << info.out;
    EXPECT_NE(info.out.find("] reading"), std::string::npos) << info.out;
    // The bar is cleared by a carriage return before the description, and the terminal turns the
    // newline into \r\n.
    EXPECT_NE(info.out.find("\rin.png: png image\r\n"), std::string::npos) << info.out;
    // Standard output to a file is never drawn into.
    const ProgramResult toFile =
        runOnTerminal(FOUNDATION_TOOL, {"image", "convert", "in.png", "-"}, fDir.path(),
                      {"TMPDIR=" + fTemporaries.path().string(), "FOUNDATION_PROGRESS_DELAY_MS=0"},
                      file("piped.iff"));
    ASSERT_EQ(toFile.status, 0) << toFile.out;
    // Progress still reaches the terminal while standard output goes to piped.iff.
    EXPECT_NE(toFile.out.find("% writing"), std::string::npos) << toFile.out;
    const std::string bytes = TempDirectory::read(file("piped.iff"));
    EXPECT_EQ(bytes.substr(0, 4), "FOR4");
    // The image bytes hold no \r[ that drawing the bar into them would have written.
    EXPECT_EQ(bytes.find("\r["), std::string::npos);
    EXPECT_TRUE(temporariesEmpty());
}

} // namespace
