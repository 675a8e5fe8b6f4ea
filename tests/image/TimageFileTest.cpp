// TimageFile: round trips of pixel maps through every format of the conversion plug-in, files
// that ImageMagick and netpbm wrote read back pixel for pixel, our IFF images written directly
// (no temporary file), SGI images read by the SGI reader without conversion, every numbered
// message in the situation that gives it, the list of available formats, and the temporary IFF
// image: where it is made, that it is claimed safely, and that it is gone after close and after
// every failure.
#include <foundation/container/TstringArray.h>
#include <foundation/core/Treporter.h>
#include <foundation/iff/TiffImageFile.h>
#include <foundation/image/TimageFile.h>
#include <foundation/image/TpixelMap.h>
#include <foundation/string/Tstring.h>
#include <foundation/string/TstringId.h>

#include "tests/testing/imagePattern.h"
#include "tests/testing/reportLog.h"
#include "tests/testing/runProgram.h"
#include "tests/testing/scopedVariable.h"
#include "tests/testing/tempDirectory.h"

#include <ImfArray.h>
#include <ImfHeader.h>
#include <ImfRgbaFile.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace foundation::testing;

namespace {

// Builds the exact text a report must carry: the text that Tstring gives for TstringId(number),
// then `detail` unchanged. So messageText(1703, ": x") is message 1703's text followed by ": x",
// and an empty detail leaves the message alone.
std::string messageText(int32_t number, const std::string& detail = {}) {
    return std::string(*Tstring(TstringId(number))) + detail;
}

// The plug-in of this build, a recording error handler, and a private TMPDIR that a test can look
// into to see the temporary images.
class ImageFileTest : public ::testing::Test {
protected:
    // fTmpDir reads fTemporaries.path(). That works only because fTemporaries is declared, and so
    // constructed, before fTmpDir: members are initialised in declaration order, not in the order
    // of this list.
    ImageFileTest()
        : fServer("FOUNDATION_IMAGE_SERVER", FOUNDATION_IMAGE_SERVER_PATH),
          fTmpDir("TMPDIR", fTemporaries.path().c_str()) {}
    // Runs before the members' destructors, so the server is stopped while the plug-in and TMPDIR
    // variables still hold this test's values; no server outlives the fixture.
    ~ImageFileTest() override { TimageFile::killImageServer(); }

    /// The names in the private TMPDIR.
    std::vector<std::string> temporaries() const {
        // Lists only the top level of the private TMPDIR, by file name alone. Tests compare it
        // with an empty list, or with the single name a converted image is expected to use.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(fTemporaries.path()))
            names.push_back(entry.path().filename().string());
        return names;
    }
    // Paths of the test's own inputs and outputs. They live apart from the temporaries, so
    // temporaries() sees only what the library itself made.
    std::string file(const std::string& name) const { return fFiles.file(name); }

    TempDirectory fFiles{"imageFile"};
    TempDirectory fTemporaries{"imageFileTmp"};
    ScopedVariable fServer;
    ScopedVariable fTmpDir;
    // fMessages is a reference to the log's list, so clearing it clears the log. It is declared
    // after fLog, so the log exists when the reference binds.
    ReportLog fLog;
    std::vector<std::string>& fMessages = fLog.messages;
};

// Reads byte k (0 to 3) of the 4-byte pixel at (x, y) as stored, so its meaning follows the map's
// byte order: byte 0 is red in an RGBA map and blue in one without the flag.
uint8_t byteOf(const TpixelMap& map, int x, int y, int k) {
    uint8_t bytes[4];
    std::memcpy(bytes, map.pixelPointer(x, y), 4);
    return bytes[k];
}

/// A map of the pattern in RGBA byte order (byte 0 red).
TpixelMap patternMap(const PamImage& p) {
    // Converts each PAM sample to one byte per channel. Grey (depth 1 or 2) repeats channel 0 into
    // red, green and blue. Alpha is the last sample at depth 2 or 4; otherwise it is maxval, which
    // the scaling below turns into 255.
    TpixelMap map(p.width, p.height);
    map.setRGBA(true);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            uint8_t bytes[4];
            for (int c = 0; c < 4; ++c) {
                const bool colour = p.depth >= 3;
                uint32_t v =
                    c < 3 ? p.at(x, y, colour ? c : 0)
                          : (p.depth == 2 || p.depth == 4 ? p.at(x, y, p.depth - 1) : p.maxval);
                // Rounds 16-bit samples to the nearest 8-bit value: 65535 gives 255, and 32768
                // gives (32768 * 255 + 32767) / 65535 = 128. Tests that allow no difference rely
                // on the readers rounding the same way.
                if (p.maxval > 255)
                    v = (v * 255u + 32767u) / 65535u;
                bytes[c] = uint8_t(v);
            }
            std::memcpy(map.pixelPointer(x, y), bytes, 4);
        }
    return map;
}

/// A smooth pattern, for the lossy format.
PamImage smoothImage(int width, int height, int depth) {
    // Samples rise gently from 0 to 255 across the image, each channel weighting x differently, so
    // a lossy coder has no sharp edges to smear. Width and height must both exceed 1, since width
    // - 1 and height - 1 are divisors.
    PamImage image{width, height, depth, 255, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < depth; ++c) {
                // t stays in [0, 1]. At the far corner it is ((c + 1) + 1) / (c + 2) = 1, giving
                // 255. For channel 0 at x = width - 1, y = 0 it is 1 / 2, and lround(127.5) gives
                // 128.
                const double t =
                    (double(x) / (width - 1) * (c + 1) + double(y) / (height - 1)) / (c + 2);
                image.samples.push_back(uint32_t(std::lround(t * 255)));
            }
    return image;
}

/// The largest difference between two RGBA maps of one size (channels below `channels` only).
int maxDifference(const TpixelMap& a, const TpixelMap& b, int channels = 4) {
    // Walks a's size only, so b must be at least as large. Pixels are compared as raw bytes
    // through byteOf, so both maps need the same byte order for a channel index to mean the same
    // colour.
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int c = 0; c < channels; ++c)
                worst =
                    std::max(worst, std::abs(int(byteOf(a, x, y, c)) - int(byteOf(b, x, y, c))));
    return worst;
}

/// Reads `path` through identifyAndOpen into an RGBA map.
TpixelMap readBack(const std::string& path, bool* alpha = nullptr) {
    // Uses EXPECT rather than ASSERT, so a failed open or read still returns a map, possibly
    // empty, and the caller's size checks show the failure. alpha() is read before close.
    TimageFile image;
    TpixelMap map;
    map.setRGBA(true);
    EXPECT_EQ(image.identifyAndOpen(path.c_str()), 0) << path;
    EXPECT_EQ(image.readPixelMap(map), 0) << path;
    if (alpha)
        *alpha = image.alpha();
    EXPECT_EQ(image.close(), 0);
    return map;
}

/// Writes `map` to `path` in `format` with the alpha flag `alpha`.
void writeImage(const std::string& path, const TpixelMap& map, const char* format, bool alpha) {
    // A failed ASSERT here returns from this helper only. The calling test carries on, and its
    // later checks on the file then report the failure.
    TimageFile image;
    image.setAlpha(alpha);
    ASSERT_EQ(image.create(path.c_str(), map.width(), map.height(), kRLECompression, format), 0);
    ASSERT_EQ(image.writePixelMap(map), 0);
    ASSERT_EQ(image.close(), 0);
}

bool startsWithIffImage(const std::string& path) {
    // Checks the group identifier at offset 0 and the type at offset 8, skipping the size between
    // them. That is how the library's own image format begins when written without conversion.
    const std::string bytes = TempDirectory::read(path);
    return bytes.size() >= 12 && bytes.compare(0, 4, "FOR4") == 0 &&
           bytes.compare(8, 4, "CIMG") == 0;
}

// ---- round trips ----

struct RoundTrip {
    // format is the name passed to create and expected back from getImageType; extension only
    // names the output file.
    const char* format;
    const char* extension;
    bool alpha;                 ///< whether the format keeps alpha
    int tolerance;              ///< largest channel difference allowed
    bool premultiplied = false; ///< colour is stored times alpha: none is left where alpha is 0
};

TEST_F(ImageFileTest, PixelMapsRoundTripThroughEveryFormat) {
    // Every format but jpeg must give back the exact bytes, or lose at most one step (exr). jpeg
    // is the only case expected to read back without alpha.
    const RoundTrip cases[] = {
        {"png", "png", true, 0},
        {"tiff", "tif", true, 0},
        {"sgi", "sgi", true, 0},
        // Half floats hold 8-bit values within half a step.
        {"exr", "exr", true, 1, true},
        {"jpeg", "jpg", false, 6},
        {"quon", "iff", true, 0},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.format);
        // Only a tolerance above 1 selects the smooth image, so exr, with tolerance 1, still gets
        // the sharp pattern.
        const PamImage pattern =
            c.tolerance > 1 ? smoothImage(67, 45, 4) : patternImage(67, 45, 4, 255);
        const TpixelMap map = patternMap(pattern);
        const std::string path = file(std::string("out.") + c.extension);
        writeImage(path, map, c.format, true);
        // No temporary may remain after writing, whether or not the format went through
        // conversion.
        EXPECT_TRUE(temporaries().empty());
        EXPECT_EQ(*TimageFile::getImageType(path.c_str()), std::string(c.format));
        bool alpha = false;
        const TpixelMap back = readBack(path, &alpha);
        ASSERT_EQ(back.width(), 67);
        ASSERT_EQ(back.height(), 45);
        EXPECT_EQ(alpha, c.alpha);
        TpixelMap want = map;
        // A premultiplied pixel with alpha 0 cannot keep its colour, so the expected map has that
        // colour zeroed before the comparison.
        if (c.premultiplied)
            for (int y = 0; y < want.height(); ++y)
                for (int x = 0; x < want.width(); ++x)
                    if (byteOf(want, x, y, 3) == 0)
                        std::memset(want.pixelPointer(x, y), 0, 3);
        // Formats without alpha compare colour only. Their alpha must then read as fully opaque,
        // checked on one pixel.
        EXPECT_LE(maxDifference(want, back, c.alpha ? 4 : 3), c.tolerance);
        if (!c.alpha) {
            EXPECT_EQ(byteOf(back, 5, 5, 3), 255);
        }
        EXPECT_TRUE(temporaries().empty());
    }
    EXPECT_TRUE(fMessages.empty());
}

TEST_F(ImageFileTest, QuonFormatIsWrittenDirectlyWithoutATemporaryFile) {
    const TpixelMap map = patternMap(patternImage(40, 30, 4, 255));
    // Upper case, lower case, "tdi" and no format at all each select the direct writer. create
    // must then make no temporary at any step, and the file must begin as an IFF image.
    for (const char* format : {"QUON", "quon", "tdi", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(format ? format : "(none)");
        const std::string path = file("direct.iff");
        TimageFile image;
        image.setAlpha(true);
        ASSERT_EQ(image.create(path.c_str(), 40, 30, kRLECompression, format), 0);
        EXPECT_FALSE(image.isConverted());
        EXPECT_TRUE(temporaries().empty());
        ASSERT_EQ(image.writePixelMap(map), 0);
        EXPECT_TRUE(temporaries().empty());
        ASSERT_EQ(image.close(), 0);
        EXPECT_TRUE(temporaries().empty());
        EXPECT_TRUE(startsWithIffImage(path));
        EXPECT_EQ(maxDifference(map, readBack(path)), 0);
    }
}

TEST_F(ImageFileTest, ConversionGoesThroughANamedTemporaryThatCloseRemoves) {
    const TpixelMap map = patternMap(patternImage(20, 10, 3, 255));
    TimageFile image;
    ASSERT_EQ(image.create(file("t.png").c_str(), 20, 10, kRLECompression, "png"), 0);
    EXPECT_TRUE(image.isConverted());
    char expected[64];
    // The temporary's name is the process id in decimal and this TimageFile's address in hex, so
    // two images in one process get different names. The PNG itself is only made at close.
    std::snprintf(expected, sizeof expected, "quon%d%lx.iff", int(getpid()),
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&image)));
    EXPECT_EQ(temporaries(), std::vector<std::string>{expected});
    ASSERT_EQ(image.writePixelMap(map), 0);
    // writePixelMap fills only the temporary; the target file appears when close converts it.
    EXPECT_FALSE(std::filesystem::exists(file("t.png")));
    ASSERT_EQ(image.close(), 0);
    EXPECT_TRUE(temporaries().empty());
    EXPECT_EQ(*TimageFile::getImageType(file("t.png").c_str()), std::string("png"));

    // Reading a converted file holds its temporary until close.
    TimageFile reader;
    // Opening a converted format makes a temporary IFF image of its pixels, which is held until
    // close.
    ASSERT_EQ(reader.identifyAndOpen(file("t.png").c_str()), 0);
    EXPECT_TRUE(reader.isConverted());
    EXPECT_EQ(temporaries().size(), 1u);
    EXPECT_EQ(reader.close(), 0);
    EXPECT_TRUE(temporaries().empty());
}

TEST_F(ImageFileTest, TemporaryNameIsClaimedWithoutWritingThroughALink) {
    // A link planted at the predictable name must not lead the IFF writer to another file.
    const std::string victim = file("victim");
    // The victim's content is compared at the end: writing through the link would have changed it.
    TempDirectory::write(victim, "keep me");
    TimageFile image;
    char planted[64];
    // This is the very name the image will pick, since it depends only on the process and on the
    // object's address, which is fixed before create.
    std::snprintf(planted, sizeof planted, "quon%d%lx.iff", int(getpid()),
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&image)));
    std::filesystem::create_symlink(victim, fTemporaries.path() / planted);
    ASSERT_EQ(image.create(file("l.png").c_str(), 4, 4, kRLECompression, "png"), 0);
    // After create, the planted name must no longer be a symbolic link, so the IFF writer could
    // not follow it to the victim.
    EXPECT_FALSE(std::filesystem::is_symlink(fTemporaries.path() / planted));
    TpixelMap map(4, 4);
    ASSERT_EQ(image.writePixelMap(map), 0);
    ASSERT_EQ(image.close(), 0);
    EXPECT_EQ(TempDirectory::read(victim), "keep me");
    EXPECT_TRUE(temporaries().empty());
}

TEST_F(ImageFileTest, WithoutTmpdirTheTemporaryGoesToTmp) {
    // With TMPDIR unset, the temporary goes straight under /tmp. This test therefore looks in the
    // real /tmp, not in the private directory.
    ScopedVariable unset("TMPDIR", nullptr);
    TimageFile image;
    ASSERT_EQ(image.create(file("u.png").c_str(), 2, 2, kRLECompression, "png"), 0);
    char expected[64];
    std::snprintf(expected, sizeof expected, "/tmp/quon%d%lx.iff", int(getpid()),
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&image)));
    EXPECT_TRUE(std::filesystem::exists(expected));
    TpixelMap map(2, 2);
    ASSERT_EQ(image.writePixelMap(map), 0);
    ASSERT_EQ(image.close(), 0);
    EXPECT_FALSE(std::filesystem::exists(expected));
}

// ---- files other programs wrote ----

struct Produced {
    // program is run with args. format is what getImageType must name. depth and maxval shape the
    // pattern, and only depth 4 is expected to read back with alpha.
    const char* name;
    const char* program;
    std::vector<std::string> args; ///< "IN" and "OUT" stand for the pattern and the file made
    const char* format;
    int depth;
    uint32_t maxval;
    int tolerance;
    bool toStdout; ///< the program writes to standard output
};

TEST_F(ImageFileTest, ReadsFilesOtherProgramsWrote) {
    const Produced cases[] = {
        {"magick.png", "convert", {"IN", "OUT"}, "png", 4, 255, 0, false},
        {"magick16.png", "convert", {"IN", "OUT"}, "png", 3, 65535, 0, false},
        {"magick.tif", "convert", {"IN", "OUT"}, "tiff", 4, 255, 0, false},
        {"magick.sgi", "convert", {"IN", "OUT"}, "sgi", 4, 255, 0, false},
        {"magick16.sgi", "convert", {"IN", "OUT"}, "sgi", 3, 65535, 0, false},
        {"magick.jpg", "convert", {"IN", "-quality", "95", "OUT"}, "jpeg", 3, 255, 6, false},
        {"netpbm.png", "pnmtopng", {"IN"}, "png", 3, 255, 0, true},
        {"netpbm.sgi", "pnmtosgi", {"IN"}, "sgi", 3, 255, 0, true},
        {"netpbm-grey.sgi", "pnmtosgi", {"-verbatim", "IN"}, "sgi", 1, 255, 0, true},
        {"netpbm.tif", "pnmtotiff", {"IN"}, "tiff", 3, 255, 0, true},
        {"netpbm.jpg", "pnmtojpeg", {"-quality=95", "IN"}, "jpeg", 3, 255, 6, true},
    };
    for (const Produced& c : cases) {
        SCOPED_TRACE(c.name);
        // Lossy cases (tolerance above 0) get the smooth pattern at 8 bits. The others get the
        // sharp one at the case's maxval, so the 16-bit cases also test the rounding in
        // patternMap.
        const PamImage pattern = c.tolerance > 0 ? smoothImage(53, 37, c.depth)
                                                 : patternImage(53, 37, c.depth, c.maxval);
        const std::string in = file(std::string(c.name) + ".pam");
        // netpbm's converters read only P5 and P6.
        writeNetpbm(in, pattern, std::string(c.program) != "convert");
        const std::string out = file(c.name);
        std::vector<std::string> args;
        // "IN" and "OUT" become the real paths; every other argument passes through as written.
        for (const std::string& a : c.args)
            args.push_back(a == "IN" ? in : a == "OUT" ? out : a);
        // The output file is given as runProgram's last argument only for programs that write to
        // standard output; otherwise it is empty, and "OUT" in args names the file.
        const ProgramResult made =
            runProgram(c.program, args, fFiles.path(), {}, {}, c.toStdout ? out : std::string());
        // A missing converter fails here, with its error text, rather than as a wrong pixel later.
        ASSERT_EQ(made.status, 0) << c.program << " is needed: " << made.err;
        EXPECT_EQ(*TimageFile::getImageType(out.c_str()), std::string(c.format));
        bool alpha = false;
        const TpixelMap back = readBack(out, &alpha);
        ASSERT_EQ(back.width(), 53);
        ASSERT_EQ(back.height(), 37);
        EXPECT_EQ(alpha, c.depth == 4);
        // The expected map goes through patternMap, so 16-bit sources are compared after the same
        // rounding to 8 bits.
        EXPECT_LE(maxDifference(patternMap(pattern), back), c.tolerance);
    }
    EXPECT_TRUE(temporaries().empty());
    EXPECT_TRUE(fMessages.empty());
}

// An SGI image is read by the SGI reader: no temporary IFF image exists while it is open.
TEST_F(ImageFileTest, SgiImagesAreReadDirectly) {
    const PamImage pattern = patternImage(31, 17, 3, 255);
    writeNetpbm(file("p.ppm"), pattern, true);
    ASSERT_EQ(runProgram("pnmtosgi", {file("p.ppm")}, fFiles.path(), {}, {}, file("p.sgi")).status,
              0);
    TimageFile image;
    ASSERT_EQ(image.identifyAndOpen(file("p.sgi").c_str()), 0);
    EXPECT_TRUE(image.isOpen());
    EXPECT_TRUE(temporaries().empty());
    EXPECT_FALSE(image.isConverted());
    EXPECT_FALSE(image.isActive()); // no IFF image underneath
    int32_t w = 0, h = 0;
    image.getDimensions(w, h);
    EXPECT_EQ(w, 31);
    EXPECT_EQ(h, 17);
    EXPECT_EQ(image.size().width(), 31);
    EXPECT_EQ(image.size().height(), 17);
    EXPECT_EQ(std::string(*image.filename()), file("p.sgi"));
    TpixelMap map; // blue first
    ASSERT_EQ(image.readPixelMap(map), 0);
    EXPECT_FALSE(map.isRGBA());
    // Without the RGBA flag, byte 0 holds blue and byte 2 red. So byte 0 must match the pattern's
    // channel 2 and byte 2 its channel 0, while alpha reads 255 because the image has none.
    EXPECT_EQ(byteOf(map, 3, 2, 0), pattern.at(3, 2, 2));
    EXPECT_EQ(byteOf(map, 3, 2, 2), pattern.at(3, 2, 0));
    EXPECT_EQ(byteOf(map, 3, 2, 3), 255);
    EXPECT_EQ(map.channels(), 3);
    EXPECT_EQ(image.close(), 0);
    EXPECT_FALSE(image.isOpen());
}

// A verbatim SGI image of `channels` 8-bit channels, `width` x 1.
std::string sgiImage(int width, int channels, const std::vector<uint8_t>& planes) {
    // A 512-byte header of zeroes, with a few fields set, followed by `planes` exactly as given.
    // Their order is therefore the file's plane order. put16 writes the high byte first.
    std::string bytes(512, '\0');
    auto put16 = [&](size_t at, int v) {
        bytes[at] = char(v >> 8);
        bytes[at + 1] = char(v & 0xFF);
    };
    put16(0, 474);
    bytes[2] = 0; // verbatim
    bytes[3] = 1; // one byte per channel
    put16(4, 3);
    put16(6, width);
    put16(8, 1);
    put16(10, channels);
    bytes[15] = 0;
    // Only the low bytes of the 32-bit fields at offsets 12 and 16 are set, to 0 and 255; the rest
    // of the header stays zero.
    bytes[19] = char(255);
    bytes.append(planes.begin(), planes.end());
    return bytes;
}

TEST_F(ImageFileTest, GreyWithAlphaSgiKeepsItsAlpha) {
    // Two pixels of two channels: the first plane {10, 20} holds grey, the second {128, 64} alpha.
    // Pixel 1 therefore reads grey 20 with alpha 64.
    TempDirectory::write(file("ga.sgi"), sgiImage(2, 2, {10, 20, 128, 64}));
    TimageFile image;
    ASSERT_EQ(image.identifyAndOpen(file("ga.sgi").c_str()), 0);
    EXPECT_TRUE(image.alpha());
    TpixelMap map;
    map.setRGBA(true);
    ASSERT_EQ(image.readPixelMap(map), 0);
    EXPECT_EQ(byteOf(map, 1, 0, 0), 20);
    EXPECT_EQ(byteOf(map, 1, 0, 3), 64);
    // Grey with alpha comes back as four channels, grey repeated into red, green and blue.
    EXPECT_EQ(map.channels(), 4);
}

// ---- IFF images ----

TEST_F(ImageFileTest, SixteenBitIffImagesAreRoundedToEightBits) {
    // 16-bit samples, so the final comparison also tests rounding down to 8 bits on reading.
    const PamImage pattern = patternImage(19, 11, 4, 65535);
    {
        TiffImageFile iff;
        ASSERT_TRUE(iff.open(file("wide.iff").c_str(), "w"));
        ASSERT_EQ(iff.setSize(19, 11), 0);
        ASSERT_EQ(iff.setType(ILH_Color | ILH_Alpha), 0);
        // Two bytes per channel, matching the uint16_t samples below, four to a pixel.
        ASSERT_EQ(iff.setBytesPerPixel(2), 0);
        std::vector<uint16_t> line(19 * 4);
        for (int y = 0; y < 11; ++y) {
            for (int x = 0; x < 19; ++x)
                for (int c = 0; c < 4; ++c) // blue, green, red, alpha
                    line[size_t(x) * 4 + size_t(c)] = uint16_t(pattern.at(x, y, c < 3 ? 2 - c : 3));
            ASSERT_EQ(iff.writeLine(line.data()), 0);
        }
        ASSERT_EQ(iff.close(), 0);
    }
    {
        // Our own format is read without conversion, whatever its channel width.
        TimageFile image;
        ASSERT_EQ(image.identifyAndOpen(file("wide.iff").c_str()), 0);
        EXPECT_TRUE(temporaries().empty());
        // The width given to setBytesPerPixel comes back unchanged, with no temporary made for
        // this IFF image.
        EXPECT_EQ(image.bytesPerPixel(), 2);
    }
    bool alpha = false;
    const TpixelMap back = readBack(file("wide.iff"), &alpha);
    EXPECT_TRUE(alpha);
    // patternMap rounds the expected map the same way, so a zero difference means the reader
    // rounds each 16-bit sample to the nearest 8-bit value.
    EXPECT_EQ(maxDifference(patternMap(pattern), back), 0);
    EXPECT_TRUE(temporaries().empty());
}

// The route to 16-bit files: create, setBytesPerPixel(2), the IFF layer's lines; and back:
// identifyAndOpen, bytesPerPixel, readLine. netpbm's reading of the PNG made is the reference.
TEST_F(ImageFileTest, SixteenBitLinesPassThroughConvertedFormats) {
    const PamImage pattern = patternImage(23, 9, 4, 65535);
    std::vector<uint16_t> line(23 * 4);
    // Writes row y of the pattern into `line` in the IFF layer's channel order. It makes both the
    // line written and, later, the line a read must give back.
    auto fill = [&](int y) {
        for (int x = 0; x < 23; ++x)
            for (int c = 0; c < 4; ++c) // blue, green, red, alpha
                line[size_t(x) * 4 + size_t(c)] = uint16_t(pattern.at(x, y, c < 3 ? 2 - c : 3));
    };
    for (const char* format : {"png", "tiff", "sgi"}) {
        SCOPED_TRACE(format);
        const std::string path = file(std::string("wide.") + format);
        {
            TimageFile image;
            ASSERT_EQ(image.create(path.c_str(), 23, 9, kRLECompression, format), 0);
            ASSERT_EQ(image.setBytesPerPixel(2), 0);
            TpixelMap map(23, 9);
            // writePixelMap is refused once 2 bytes are set, returning -1 with a reason. The image
            // stays open, and the lines below are still written.
            EXPECT_EQ(image.writePixelMap(map), -1) << "pixel maps are 8 bits";
            EXPECT_STREQ(image.failureReason(), "pixel maps write 8-bit images only");
            for (int y = 0; y < 9; ++y) {
                fill(y);
                ASSERT_EQ(image.writeLine(line.data()), 0);
            }
            ASSERT_EQ(image.close(), 0);
        }
        if (std::string(format) == "png") {
            // Decoded by a separate program, every 16-bit sample must match the pattern exactly,
            // with maxval 65535.
            const ProgramResult pam = runProgram("pngtopam", {"-alphapam", path}, fFiles.path());
            ASSERT_EQ(pam.status, 0) << pam.err;
            const PamImage seen = decodeNetpbm(pam.out);
            EXPECT_EQ(seen.maxval, 65535u);
            EXPECT_EQ(seen.samples, pattern.samples);
        }
        TimageFile image;
        ASSERT_EQ(image.open(path.c_str()), 0); // SGI through identifyAndOpen has no lines
        ASSERT_EQ(image.bytesPerPixel(), 2);
        std::vector<uint16_t> back(23 * 4);
        for (int y = 0; y < 9; ++y) {
            fill(y);
            ASSERT_EQ(image.readLine(y, back.data()), 0);
            ASSERT_EQ(back, line) << "row " << y;
        }
        EXPECT_EQ(image.close(), 0);
    }
    EXPECT_TRUE(temporaries().empty());
    EXPECT_TRUE(fMessages.empty());
}

// OpenEXR holds colour premultiplied by alpha: a renderer's 50% red (0.5, 0, 0, 0.5) is red at
// half coverage, and a straight pixel written to EXR has its colour multiplied by its alpha.
TEST_F(ImageFileTest, ExrColourIsPremultipliedByAlpha) {
    const std::string rendered = file("rendered.exr");
    {
        Imf::Header header(3, 1);
        Imf::RgbaOutputFile out(rendered.c_str(), header, Imf::WRITE_RGBA);
        // Stored premultiplied, as a renderer would. Read back straight, (0.5, 0, 0, 0.5) becomes
        // red 0.5 / 0.5 = 1, or 255, at alpha 0.5 × 255 = 127.5, rounded to 128. (0.25, 0.125, 0,
        // 0.25) becomes 255, 128, 0 at alpha 63.75, rounded to 64.
        Imf::Rgba pixels[3] = {Imf::Rgba(0.5f, 0.0f, 0.0f, 0.5f),
                               Imf::Rgba(0.25f, 0.125f, 0.0f, 0.25f),
                               Imf::Rgba(0.0f, 0.0f, 0.0f, 0.0f)};
        // One row of three pixels: x stride 1 and y stride 3, in pixels.
        out.setFrameBuffer(pixels, 1, 3);
        out.writePixels(1);
    }
    const TpixelMap back = readBack(rendered);
    const uint8_t want[3][4] = {{255, 0, 0, 128}, {255, 128, 0, 64}, {0, 0, 0, 0}};
    for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(byteOf(back, x, 0, c), want[x][c]) << "pixel " << x << " channel " << c;

    TpixelMap straight(3, 1);
    straight.setRGBA(true);
    // Straight pixels: the first is full red at alpha 127, the second opaque, and the last
    // transparent with a colour that premultiplied storage cannot keep.
    const uint8_t pixels[3][4] = {{255, 0, 0, 127}, {200, 100, 50, 255}, {90, 90, 90, 0}};
    for (int x = 0; x < 3; ++x)
        std::memcpy(straight.pixelPointer(x, 0), pixels[x], 4);
    const std::string written = file("written.exr");
    writeImage(written, straight, "exr", true);
    Imf::RgbaInputFile in(written.c_str());
    // Array2D is indexed rows by columns, so seen[0][x] is pixel x of the single row.
    Imf::Array2D<Imf::Rgba> seen(1, 3);
    in.setFrameBuffer(&seen[0][0], 1, 3);
    in.readPixels(0, 0);
    for (int x = 0; x < 3; ++x) {
        SCOPED_TRACE(x);
        const float a = seen[0][x].a;
        // A tolerance of 1e-3 covers half-float rounding of values between 0 and 1.
        EXPECT_NEAR(a, pixels[x][3] / 255.0, 1e-3);
        EXPECT_NEAR(seen[0][x].r, pixels[x][0] / 255.0 * a, 1e-3);
        EXPECT_NEAR(seen[0][x].g, pixels[x][1] / 255.0 * a, 1e-3);
        EXPECT_NEAR(seen[0][x].b, pixels[x][2] / 255.0 * a, 1e-3);
    }
    // Red is stored as 255 / 255 × a, so it must equal alpha bit for bit in half precision.
    EXPECT_EQ(float(seen[0][0].r), float(seen[0][0].a)) << "full red at alpha 127";
    // And back: straight again, within half precision, but for the colour of the transparent
    // pixel, which premultiplied storage cannot keep.
    const TpixelMap again = readBack(written);
    // Pixel 2 had alpha 0, leaving nothing to divide back, so its expected colour is zero.
    std::memset(straight.pixelPointer(2, 0), 0, 3);
    EXPECT_LE(maxDifference(straight, again, 4), 1);
}

// Failures keep their reason: the layer that found the fault says why, in the report and in
// failureReason().
TEST_F(ImageFileTest, FailuresSayWhy) {
    const TpixelMap map = patternMap(patternImage(12, 6, 3, 255));
    // A PNG as input, so that open must convert it and therefore needs a temporary.
    writeImage(file("in.png"), map, "png", false);

    // A temporary directory that cannot take the temporary image is not a fault of the image.
    {
        const std::string nowhere = file("no/such/tmp");
        ScopedVariable tmp("TMPDIR", nowhere.c_str());
        TimageFile image;
        fMessages.clear();
        // open reports message 1703 with its reason after ": ". failureReason() holds that same
        // reason: the directory, the temporary's name and the system's error text.
        EXPECT_EQ(image.open(file("in.png").c_str()), -1);
        const std::string why = image.failureReason();
        EXPECT_EQ(why.rfind("cannot create the temporary image " + nowhere + "/quon", 0), 0u)
            << why;
        EXPECT_NE(why.find(".iff: No such file or directory"), std::string::npos) << why;
        EXPECT_EQ(fMessages, std::vector<std::string>{messageText(1703, ": " + why)});
        fMessages.clear();
        // create, given a converted format, reports 1699 instead, with the target file's name
        // ahead of the reason.
        EXPECT_EQ(image.create(file("out.png").c_str(), 4, 4, kRLECompression, "png"), -1);
        EXPECT_EQ(std::string(image.failureReason()).rfind("cannot create the temporary", 0), 0u);
        EXPECT_EQ(fMessages, std::vector<std::string>{messageText(
                                 1699, file("out.png") + ": " + image.failureReason())});
    }

    // Damaged tile data: a run longer than its segment is the IFF layer's 109. A flat image, so
    // that its tiles are packed.
    TpixelMap flat(12, 6);
    // One value fills the whole map, so every tile packs.
    flat.setPixel(0x80402010u);
    writeImage(file("good.iff"), flat, "quon", false);
    std::string bytes = TempDirectory::read(file("good.iff"));
    // "RGBA" is located as the tile chunk's identifier, and the byte changed below is 16 bytes on
    // from it.
    const size_t tile = bytes.find("RGBA");
    ASSERT_NE(tile, std::string::npos);
    bytes[tile + 16] = char(0xFF); // the first control byte, after the chunk and tile headers
    TempDirectory::write(file("bad.iff"), bytes);
    fMessages.clear();
    TimageFile image;
    // The header is sound, so open succeeds. The damage shows only when pixels are read, and the
    // IFF code 109 with its text comes through failureReason() and message 1698.
    ASSERT_EQ(image.identifyAndOpen(file("bad.iff").c_str()), 0);
    TpixelMap back;
    EXPECT_EQ(image.readPixelMap(back), -1);
    EXPECT_STREQ(image.failureReason(), "row 0: (109) bad image structure");
    EXPECT_EQ(fMessages, std::vector<std::string>{messageText(
                             1698, file("bad.iff") + ": row 0: (109) bad image structure")});
    image.close();
    // close clears the failure reason.
    EXPECT_STREQ(image.failureReason(), "");
    EXPECT_TRUE(temporaries().empty());
}

TEST_F(ImageFileTest, AlphaFlagDecidesWhetherTheImageStoresAlpha) {
    TpixelMap map = patternMap(patternImage(8, 8, 4, 255));
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha);
        writeImage(file("a.iff"), map, "quon", alpha);
        TiffImageFile iff;
        ASSERT_TRUE(iff.open(file("a.iff").c_str(), "r"));
        // Only the alpha flag decides whether the written type carries the alpha bit; the map
        // holds alpha either way.
        EXPECT_EQ(iff.type(), alpha ? (ILH_Color | ILH_Alpha) : ILH_Color);
        iff.close();
        // Starts opposite to the expected value, so only readBack can set it right.
        bool read = !alpha;
        const TpixelMap back = readBack(file("a.iff"), &read);
        EXPECT_EQ(read, alpha);
        // Without stored alpha, the alpha byte reads 255; with it, the map's own value comes back.
        EXPECT_EQ(byteOf(back, 2, 3, 3), alpha ? byteOf(map, 2, 3, 3) : 255);
        EXPECT_EQ(maxDifference(map, back, 3), 0);
    }
}

TEST_F(ImageFileTest, RegionsAreWrittenBandByBand) {
    const TpixelMap map = patternMap(patternImage(10, 8, 4, 255));
    TimageFile image;
    image.setAlpha(true);
    // A 4 × 6 image. writePixelMapRegion takes inclusive corners (x0, y0, x1, y1) in the map and
    // appends those rows as the image's next lines.
    ASSERT_EQ(image.create(file("r.iff").c_str(), 4, 6, kNoCompression, "quon"), 0);
    EXPECT_EQ(image.writePixelMapRegion(3, 1, 7, 3, map), -1); // five columns for four
    EXPECT_EQ(image.writePixelMapRegion(3, 1, 6, 8, map), -1); // past the last row
    EXPECT_EQ(image.writePixelMapRegion(-1, 1, 2, 3, map), -1);
    ASSERT_EQ(image.writePixelMapRegion(3, 1, 6, 3, map), 0);
    ASSERT_EQ(image.writePixelMapRegion(3, 5, 6, 7, map), 0);
    EXPECT_NE(image.writePixelMapRegion(3, 5, 6, 5, map), 0); // past the image's last line
    ASSERT_EQ(image.close(), 0);
    const TpixelMap back = readBack(file("r.iff"));
    ASSERT_EQ(back.width(), 4);
    ASSERT_EQ(back.height(), 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(*back.pixelPointer(x, y), *map.pixelPointer(x + 3, y < 3 ? y + 1 : y + 2));
}

TEST_F(ImageFileTest, MapByteOrderFollowsItsRgbaFlag) {
    const TpixelMap rgba = patternMap(patternImage(6, 5, 4, 255));
    TpixelMap bgra(rgba);
    // rgbaSwitch reorders each pixel's bytes and clears the flag, so bgra holds the same colours
    // blue first.
    bgra.rgbaSwitch();
    ASSERT_FALSE(bgra.isRGBA());
    TimageFile image;
    image.setAlpha(true);
    ASSERT_EQ(image.create(file("o.png").c_str(), 6, 5, kRLECompression, "png"), 0);
    // The writer follows the map's flag, so the file must hold the same colours as a write from
    // rgba would.
    ASSERT_EQ(image.writePixelMap(bgra), 0);
    ASSERT_EQ(image.close(), 0);
    EXPECT_EQ(maxDifference(rgba, readBack(file("o.png"))), 0);
    // Checked against ImageMagick's reading of the PNG: red first.
    const ProgramResult pam = runProgram("convert", {file("o.png"), "pam:-"}, fFiles.path());
    ASSERT_EQ(pam.status, 0) << pam.err;
    const PamImage decoded = decodeNetpbm(pam.out);
    ASSERT_EQ(decoded.depth, 4);
    EXPECT_EQ(decoded.at(4, 3, 0), byteOf(rgba, 4, 3, 0));
    EXPECT_EQ(decoded.at(4, 3, 3), byteOf(rgba, 4, 3, 3));
}

// The names given are those of plain files, whatever the chunk library would make of them.
TEST_F(ImageFileTest, NamesAreThoseOfPlainFiles) {
    const TpixelMap map = patternMap(patternImage(6, 4, 3, 255));
    writeImage(file("plain.iff"), map, "quon", false);
    const std::string bytes = TempDirectory::read(file("plain.iff"));
    // Relative names resolve in the test's file directory, where each name is first written as a
    // plain copy of the image.
    ChangeDirectory here(fFiles.path());
    // Each name looks like a special source but must be read as the plain file of that name.
    // "pwned" never appearing shows that no command ran.
    for (const char* name : {"stdin", "|touch pwned", "fd:0", "localhost:plain.iff"}) {
        SCOPED_TRACE(name);
        TempDirectory::write(file(name), bytes);
        TimageFile image;
        ASSERT_EQ(image.identifyAndOpen(name), 0);
        TpixelMap back;
        back.setRGBA(true);
        ASSERT_EQ(image.readPixelMap(back), 0);
        EXPECT_EQ(maxDifference(map, back), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(file("pwned")));
    EXPECT_TRUE(fMessages.empty());
}

// Creating in our own format, too, writes the plain file named, never a command.
TEST_F(ImageFileTest, CreatedNamesAreThoseOfPlainFiles) {
    const TpixelMap map = patternMap(patternImage(5, 3, 3, 255));
    ChangeDirectory here(fFiles.path());
    for (const char* format : {"quon", "tdi"})
        for (const char* name : {"pipe:touch pwned", "|touch pwned", "fd:1"}) {
            SCOPED_TRACE(std::string(format) + " " + name);
            TimageFile image;
            ASSERT_EQ(image.create(name, 5, 3, kRLECompression, format), 0);
            ASSERT_EQ(image.writePixelMap(map), 0);
            ASSERT_EQ(image.close(), 0);
            EXPECT_EQ(maxDifference(map, readBack(file(name))), 0);
            // Removed, so the next format creates the name afresh.
            std::filesystem::remove(file(name));
        }
    EXPECT_TRUE(fMessages.empty());
    // As a plain file this name lies in directories that do not exist: it fails, and no
    // command runs.
    const char* command = "pipe:touch pwned; cat > /dev/null";
    // As a plain path this name runs through directories that do not exist, so create fails with
    // code 40 and message 1699.
    EXPECT_EQ(TimageFile().create(command, 5, 3, kRLECompression, "quon"), -1);
    EXPECT_EQ(fMessages, std::vector<std::string>{messageText(
                             1699, std::string(command) + ": (40) No such file or directory")});
    EXPECT_FALSE(std::filesystem::exists(file("pwned")));
}

// ---- failures and their messages ----

/// Creates `path` 4 pixels wide and `height` high in `format`, writes `map` (4 x 4) and closes:
/// what close answers (0 when an earlier step failed, which the caller's check then catches).
int writeAndClose(const std::string& path, int32_t height, const char* format,
                  const TpixelMap& map) {
    // Writing the 4 × 4 map into an image taller than 4 leaves it short of lines: with height 8,
    // close finds 4 of 8 written.
    TimageFile image;
    if (image.create(path.c_str(), 4, height, kRLECompression, format) != 0 ||
        image.writePixelMap(map) != 0)
        return 0;
    return image.close();
}

TEST_F(ImageFileTest, EveryFailureReportsItsMessage) {
    TempDirectory::write(file("text.txt"), "not an image at all\n");
    // Sixteen bytes that begin as a PNG and stop before the first chunk's data.
    TempDirectory::write(file("broken.png"), std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    TpixelMap map(4, 4);
    struct Case {
        const char* what;
        std::function<int()> run;
        std::string message;
    };
    const std::string missing = file("missing.png");
    const std::string text = file("text.txt");
    const std::string unwritable = file("no/such/dir/out.iff");
    // An IFF image whose header reads but whose lines stop a third of the way.
    const std::string cutIff = file("cut.iff");
    // Written whole, then cut to a third, so the header survives and the pixel data ends early.
    writeImage(cutIff, patternMap(patternImage(60, 40, 4, 255)), "quon", false);
    const std::string whole = TempDirectory::read(cutIff);
    TempDirectory::write(cutIff, whole.substr(0, whole.size() / 3));
    // Each case must return -1, leave exactly the one message given, and leave no temporary
    // behind.
    const std::vector<Case> cases = {
        {"open without a name", [] { return TimageFile().open(""); }, messageText(1697)},
        {"open null", [] { return TimageFile().open(static_cast<const char*>(nullptr)); },
         messageText(1697)},
        {"identifyAndOpen without a name", [] { return TimageFile().identifyAndOpen(""); },
         messageText(1697)},
        // The plug-in's own reason follows the message.
        {"open a file that does not convert", [&] { return TimageFile().open(text.c_str()); },
         messageText(1703, ": unrecognised image format")},
        {"open a damaged PNG", [&] { return TimageFile().open(file("broken.png").c_str()); },
         messageText(1703, ": png: Read Error")},
        {"open a missing file", [&] { return TimageFile().open(missing.c_str()); },
         messageText(1703, ": cannot open the file")},
        // Each layer's reason follows the message: the IFF layer's code and text, the plug-in's.
        {"open a text file as an IFF image", [&] { return TimageFile().open(text.c_str(), true); },
         messageText(1698, text + ": (101) not an image file")},
        {"identify a text file", [&] { return TimageFile().identifyAndOpen(text.c_str()); },
         messageText(1704)},
        {"identify a missing file", [&] { return TimageFile().identifyAndOpen(missing.c_str()); },
         messageText(1704, ": cannot open the file")},
        {"create in a missing directory",
         [&] { return TimageFile().create(unwritable.c_str(), 4, 4); },
         messageText(1699, unwritable + ": (40) No such file or directory")},
        {"create with a bad size",
         [&] { return TimageFile().create(file("zero.iff").c_str(), 0, 4); },
         messageText(1699, file("zero.iff") + ": (106) bad image size")},
        {"create a converted image without a name",
         [&] { return TimageFile().create("", 4, 4, kRLECompression, "png"); }, messageText(1699)},
        {"close converting to an unknown format",
         [&] { return writeAndClose(file("out.xyz"), 4, "nosuch", map); },
         messageText(1701, ": no module writes the format \"nosuch\"")},
        {"close converting into a missing directory",
         [&] { return writeAndClose(file("no/dir/out.png"), 4, "png", map); },
         messageText(1701, ": cannot create a temporary file: No such file or directory")},
        {"read the pixels of a cut IFF image",
         [&] {
             TimageFile image;
             TpixelMap back;
             // Gives 0 if open fails, which the -1 check below then reports as a failure.
             return image.open(cutIff.c_str(), true) == 0 ? image.readPixelMap(back) : 0;
         },
         messageText(1698, cutIff + ": row 0: (9) partial IO")},
        {"close an incomplete image",
         [&] { return writeAndClose(file("short.png"), 8, "png", map); },
         messageText(1699, file("short.png") + ": only 4 of 8 lines were written")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fMessages.clear();
        EXPECT_EQ(c.run(), -1);
        EXPECT_EQ(fMessages, std::vector<std::string>{c.message});
        EXPECT_TRUE(temporaries().empty());
    }
    // Conversions that fail at close must leave no output file.
    EXPECT_FALSE(std::filesystem::exists(file("out.xyz")));
    EXPECT_FALSE(std::filesystem::exists(file("short.png")));
}

// Cut and damaged copies of a valid file of every format: each either reads (a damage the
// format cannot see) or fails with a message, never harms the process, and leaves no temporary.
TEST_F(ImageFileTest, DamagedFilesOfEveryFormatFailCleanly) {
    const TpixelMap map = patternMap(patternImage(70, 50, 4, 255));
    for (const char* format : {"png", "jpeg", "tiff", "exr", "sgi", "quon"}) {
        SCOPED_TRACE(format);
        const std::string good = file(std::string("good.") + format);
        writeImage(good, map, format, true);
        const std::string bytes = TempDirectory::read(good);
        ASSERT_GT(bytes.size(), 64u);
        std::vector<std::string> damaged;
        // Four cuts: 8 bytes, 40 bytes, a third of the file, and all but the last 9 bytes. These
        // are k = 0 to 3 below.
        for (const size_t cut : {size_t(8), size_t(40), bytes.size() / 3, bytes.size() - 9})
            damaged.push_back(bytes.substr(0, cut));
        // Four single bytes flipped by XOR with 0xA5, at offsets 12, 20, 30 and the middle. These
        // are k = 4 to 7.
        for (const size_t at : {size_t(12), size_t(20), size_t(30), bytes.size() / 2}) {
            std::string flipped = bytes;
            flipped[at] = char(flipped[at] ^ 0xA5);
            damaged.push_back(flipped);
        }
        // The undamaged file as read is the reference, so a format's own loss, as in jpeg, is not
        // counted as damage.
        const TpixelMap original = readBack(good);
        for (size_t k = 0; k < damaged.size(); ++k) {
            SCOPED_TRACE(k);
            const std::string path = file("damaged");
            TempDirectory::write(path, damaged[k]);
            fMessages.clear();
            TimageFile image;
            TpixelMap back;
            back.setRGBA(true);
            const int32_t opened = image.identifyAndOpen(path.c_str());
            // Three outcomes are accepted. open fails with one message; or every pixel reads at
            // full size; or the read fails, leaving the map empty, with one message 1698 carrying
            // the reader's reason.
            if (opened != 0) {
                EXPECT_EQ(opened, -1);
                EXPECT_EQ(fMessages.size(), 1u);
            } else if (image.readPixelMap(back) == 0) {
                ASSERT_EQ(back.width(), 70);
                ASSERT_EQ(back.height(), 50);
                // A cut file that reads lost nothing but a trailer: every pixel is there. A
                // flipped byte may go unseen in compressed data without a checksum.
                if (k < 4) {
                    EXPECT_EQ(maxDifference(original, back), 0);
                }
            } else {
                EXPECT_TRUE(back.isEmpty());
                // The message says why, as the reader that found the damage words it.
                ASSERT_EQ(fMessages.size(), 1u);
                EXPECT_EQ(fMessages[0], messageText(1698, path + ": " + image.failureReason()));
                EXPECT_STRNE(image.failureReason(), "");
            }
            image.close();
            EXPECT_TRUE(temporaries().empty());
        }
    }
}

TEST_F(ImageFileTest, QuietIdentifyReportsNothing) {
    TempDirectory::write(file("text.txt"), "plain text");
    TimageFile image;
    // A second argument of false keeps identifyAndOpen from reporting: neither the text file nor
    // the empty name leaves a message.
    EXPECT_EQ(image.identifyAndOpen(file("text.txt").c_str(), false), -1);
    EXPECT_EQ(image.identifyAndOpen("", false), -1);
    EXPECT_TRUE(fMessages.empty());
    // getImageType gives an empty name for a file that no format recognises.
    EXPECT_EQ(*TimageFile::getImageType(file("text.txt").c_str()), std::string());
}

TEST_F(ImageFileTest, MissingPluginReportsItsMessages) {
    const TpixelMap map = patternMap(patternImage(4, 4, 3, 255));
    writeImage(file("ok.iff"), map, "quon", false);
    // The running server is stopped first, so the next call must load the plug-in from the missing
    // path.
    TimageFile::killImageServer();
    ScopedVariable missing("FOUNDATION_IMAGE_SERVER", file("nothing/imageServer.so").c_str());
    struct Case {
        const char* what;
        std::function<int()> run;
        int32_t message;
    };
    // open reports 1700 and the other three 1705, each followed by the loader's reason for the
    // missing file.
    const std::vector<Case> cases = {
        {"open", [&] { return TimageFile().open(file("ok.iff").c_str()); }, 1700},
        {"identifyAndOpen", [&] { return TimageFile().identifyAndOpen(file("ok.iff").c_str()); },
         1705},
        {"create converted",
         [&] { return TimageFile().create(file("c.png").c_str(), 4, 4, kRLECompression, "png"); },
         1705},
        {"getImageType",
         [&] { return TimageFile::getImageType(file("ok.iff").c_str()).isEmpty() ? -1 : 0; }, 1705},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fMessages.clear();
        EXPECT_EQ(c.run(), -1);
        // The loader's reason follows the message.
        EXPECT_EQ(fMessages, std::vector<std::string>{messageText(
                                 c.message, ": " + file("nothing/imageServer.so") +
                                                ": cannot open shared object file: No such "
                                                "file or directory")});
    }
    // Our own images need no plug-in when known to be readable, nor to be written.
    fMessages.clear();
    TimageFile direct;
    // open with true reads the IFF image directly without the plug-in, and writing "quon" needs
    // none either.
    EXPECT_EQ(direct.open(file("ok.iff").c_str(), true), 0);
    direct.close();
    writeImage(file("again.iff"), map, "quon", false);
    EXPECT_TRUE(fMessages.empty());
    EXPECT_TRUE(temporaries().empty());
}

// ---- available formats ----

TEST_F(ImageFileTest, AvailableFormatsListsTheInstalledModules) {
    const std::filesystem::path plugins = FOUNDATION_IMAGE_PLUGINS;
    // The location is set two levels above the plug-in directory, since the list is read from
    // <location>/bin/plug-ins/, the path that message 1710 names below.
    ScopedVariable location("QUON_LOCATION", plugins.parent_path().parent_path().string().c_str());
    // The list is cached, so it is forgotten first to make this call read the directory.
    TimageFile::forgetAvailableFormats();
    const TstringArray& formats = TimageFile::availableFormats();
    std::vector<std::string> names;
    for (unsigned i = 0; i < formats.length(); ++i)
        names.push_back(*formats[i]);
    EXPECT_EQ(names, (std::vector<std::string>{"exr", "jpeg", "png", "sgi", "tiff"}));
    EXPECT_TRUE(fMessages.empty());

    // Built once: a changed location is seen only after the list is forgotten.
    ScopedVariable gone("QUON_LOCATION", nullptr);
    EXPECT_EQ(TimageFile::availableFormats().length(), 5u);
    TimageFile::forgetAvailableFormats();
    // Rebuilt with no location set, the list is empty and message 1709 is reported.
    EXPECT_EQ(TimageFile::availableFormats().length(), 0u);
    EXPECT_EQ(fMessages, std::vector<std::string>{messageText(1709)});
    // Forgotten again, so no later test finds this empty list cached.
    TimageFile::forgetAvailableFormats();
}

TEST_F(ImageFileTest, AvailableFormatsNamesEachEntryOnceAndSorted) {
    const std::filesystem::path dir = fFiles.path() / "bin" / "plug-ins";
    std::filesystem::create_directories(dir / "dir.d");
    // "png.so" and "png.so.1" both give png, listed once. "a.b.c" gives a, the part before the
    // first dot, and the directory "dir.d" gives dir. ".hidden.so", which starts with a dot, and
    // "README", which has none, give nothing.
    for (const char* name : {"zed.so", "png.so", "png.so.1", ".hidden.so", "README", "a.b.c"})
        TempDirectory::write((dir / name).string(), "");
    ScopedVariable location("QUON_LOCATION", fFiles.path().c_str());
    TimageFile::forgetAvailableFormats();
    const TstringArray& formats = TimageFile::availableFormats();
    std::vector<std::string> names;
    for (unsigned i = 0; i < formats.length(); ++i)
        names.push_back(*formats[i]);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "dir", "png", "zed"}));
    TimageFile::forgetAvailableFormats();
}

TEST_F(ImageFileTest, AvailableFormatsReportsAMissingDirectory) {
    const std::string location = file("nowhere");
    ScopedVariable set("QUON_LOCATION", location.c_str());
    TimageFile::forgetAvailableFormats();
    EXPECT_EQ(TimageFile::availableFormats().length(), 0u);
    // A missing directory reports 1710 with the full path looked in. An empty location then
    // reports 1709, just as an unset one does.
    EXPECT_EQ(fMessages, std::vector<std::string>{messageText(1710, location + "/bin/plug-ins/")});
    ScopedVariable empty("QUON_LOCATION", "");
    TimageFile::forgetAvailableFormats();
    fMessages.clear();
    EXPECT_EQ(TimageFile::availableFormats().length(), 0u);
    EXPECT_EQ(fMessages, std::vector<std::string>{messageText(1709)});
    TimageFile::forgetAvailableFormats();
}

// ---- state ----

TEST_F(ImageFileTest, StateFollowsOpenAndClose) {
    const TpixelMap map = patternMap(patternImage(5, 3, 3, 255));
    TimageFile image;
    EXPECT_FALSE(image.isOpen());
    // Before any open, close and both pixel calls fail with -1.
    EXPECT_EQ(image.close(), -1);
    TpixelMap out;
    out.setRGBA(true);
    EXPECT_EQ(image.readPixelMap(out), -1);
    EXPECT_EQ(image.writePixelMap(map), -1);
    ASSERT_EQ(image.create(file("s.iff").c_str(), 5, 3), 0);
    // A second create on an open image fails and keeps the first image: filename() still names
    // s.iff.
    EXPECT_EQ(image.create(file("s2.iff").c_str(), 5, 3), -1); // already open
    EXPECT_EQ(image.readPixelMap(out), -1);                    // being written
    EXPECT_EQ(std::string(*image.filename()), file("s.iff"));
    ASSERT_EQ(image.writePixelMap(map), 0);
    ASSERT_EQ(image.close(), 0);
    // close clears the filename.
    EXPECT_TRUE(image.filename().isEmpty());
    ASSERT_EQ(image.identifyAndOpen(file("s.iff").c_str()), 0);
    EXPECT_EQ(image.writePixelMap(map), -1); // being read
    EXPECT_EQ(image.size().width(), 5);
    // Opening again closes the first image.
    ASSERT_EQ(image.identifyAndOpen(file("s.iff").c_str()), 0);
    // The second identifyAndOpen closed the first image and opened the file again, so reading
    // succeeds.
    EXPECT_EQ(image.readPixelMap(out), 0);
    EXPECT_EQ(maxDifference(map, out, 3), 0);
}

// Only the destructor ends this creation. Like close, it must convert and write d.png, then remove
// the temporary.
TEST_F(ImageFileTest, DestroyingAnImageBeingCreatedFinishesIt) {
    const TpixelMap map = patternMap(patternImage(5, 3, 3, 255));
    {
        TimageFile image;
        ASSERT_EQ(image.create(file("d.png").c_str(), 5, 3, kRLECompression, "png"), 0);
        ASSERT_EQ(image.writePixelMap(map), 0);
    }
    EXPECT_TRUE(temporaries().empty());
    EXPECT_EQ(maxDifference(map, readBack(file("d.png")), 3), 0);
}

} // namespace
