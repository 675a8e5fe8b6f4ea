// The image-conversion plug-in and its format modules, against other programs: files that
// netpbm and ImageMagick write from a known pattern (PNG, JPEG, TIFF and SGI at 8 and 16 bits,
// with and without alpha) are read by the modules and converted by "anytoiff" into IFF images
// that our IFF reader finds the pattern in; what "ifftoany" writes from an IFF image of the
// pattern is read back by ImageMagick and netpbm with the same samples (JPEG within its quality).
// ImageMagick here has no OpenEXR support, so EXR is checked against the OpenEXR library's own
// general interface, with float and half channels, within half precision. Also the loader, the
// identification of each format, and failures: missing and damaged files, unknown formats, and
// destinations that cannot be written or must not be damaged.
#include "foundation/platform/imageServerLoader.h"
#include "imageServer/imfFormat.h"

#include <foundation/iff/ILimage.h>
#include <foundation/iff/chunkFile.h>

#include "tests/testing/imagePattern.h"
#include "tests/testing/runProgram.h"
#include "tests/testing/tempDirectory.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <half.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace foundation::testing;
using foundation::imf::Image;
namespace platform = foundation::platform;

namespace {

// The directory of format modules for this build. ModuleHandle appends the module name and ".so"
// to it.
const char kPlugins[] = FOUNDATION_IMAGE_PLUGINS;

/// Points the loader at the plug-in of this build.
void useBuiltImageServer() {
    // Overwrites any value already in the environment, so the loader picks up this build's plug-in
    // and not one named by the caller's environment.
    setenv("FOUNDATION_IMAGE_SERVER", FOUNDATION_IMAGE_SERVER_PATH, 1);
}

/// A format module opened directly, as the plug-in opens it.
class ModuleHandle {
public:
    // Loads the module with RTLD_NOW, which binds every symbol at once, and calls its entry to get
    // the Format. If the file or the entry is missing, fFormat stays null and the handle tests
    // false.
    explicit ModuleHandle(const std::string& name) {
        const std::string path = std::string(kPlugins) + "/" + name + ".so";
        // Kept mapped, as the plug-in keeps its modules: the SGI module pulls in the shared
        // library, whose registries must outlive the module's handle.
        fHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!fHandle)
            return;
        auto entry =
            reinterpret_cast<foundation::imf::Entry>(dlsym(fHandle, foundation::imf::kEntryName));
        fFormat = entry ? entry() : nullptr;
    }
    // Closes only a handle that actually opened. With RTLD_NODELETE the library stays mapped even
    // after dlclose.
    ~ModuleHandle() {
        if (fHandle)
            dlclose(fHandle);
    }
    // Copying is disabled so that one dlopen never meets two dlclose calls.
    ModuleHandle(const ModuleHandle&) = delete;
    ModuleHandle& operator=(const ModuleHandle&) = delete;
    // Returns null when loading failed, which is why the tests check the handle with ASSERT_TRUE
    // before using it.
    const foundation::imf::Format* operator->() const { return fFormat; }
    explicit operator bool() const { return fFormat != nullptr; }

private:
    void* fHandle = nullptr;
    const foundation::imf::Format* fFormat = nullptr;
};

/// A smooth pattern for the lossy format: gradients, so that JPEG's error stays small.
PamImage smoothImage(int width, int height, int depth, uint32_t maxval) {
    PamImage image{width, height, depth, maxval, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < depth; ++c) {
                // Each channel a ramp of its own slope, from 0 to 1 across the image.
                const double t =
                    (double(x) / (width - 1) * (c + 1) + double(y) / (height - 1)) / (c + 2);
                // Rounds to the nearest level, so t = 0.5 with maxval 255 gives 128.
                image.samples.push_back(uint32_t(std::lround(t * maxval)));
            }
    return image;
}

/// The pattern's sample at (x, y) in channel `c` of an RGBA reading: grey repeats in the three
/// colours, and a missing alpha is opaque.
uint32_t expectedRGBA(const PamImage& p, int x, int y, int c) {
    // For example, depth 1 gives channel 0 for R, G and B and gives maxval for alpha. Depth 2
    // gives channel 0 for colour and channel 1 for alpha.
    const bool colour = p.depth >= 3;
    if (c < 3)
        return p.at(x, y, colour ? c : 0);
    if (p.depth == 2 || p.depth == 4)
        return p.at(x, y, p.depth - 1);
    return p.maxval;
}

/// Writes `pattern` as an IFF image with our IFF writer (RGB or RGBA; grey repeated).
void writeIffPattern(const std::string& path, const PamImage& pattern) {
    // An ASSERT failure inside this void helper returns only from the helper, so the calling test
    // checks the file it expected afterwards.
    ILfile* file = ILopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr) << CKstrerror(ckerrno);
    const int bpc = pattern.maxval > 255 ? 2 : 1;
    // An alpha flag is set only for depth 2 or 4. Every pixel of the line still carries four
    // samples, with alpha set to maxval when the pattern has none.
    const bool alpha = pattern.depth == 2 || pattern.depth == 4;
    ASSERT_EQ(ILsetsize(file, pattern.width, pattern.height), 0);
    ASSERT_EQ(ILsettype(file, ILH_Color | (alpha ? ILH_Alpha : 0)), 0);
    ASSERT_EQ(ILsetbpp(file, bpc), 0);
    // Each line holds width x 4 samples, 4 bytes per pixel at 8 bits and 8 at 16. readIff reads
    // with the same size.
    std::vector<uint8_t> line(size_t(pattern.width) * 4 * size_t(bpc));
    for (int y = 0; y < pattern.height; ++y) {
        for (int x = 0; x < pattern.width; ++x) {
            // The line stores each pixel as B, G, R, A. readIff turns this back into R, G, B, A.
            const uint16_t bgra[4] = {
                uint16_t(expectedRGBA(pattern, x, y, 2)), uint16_t(expectedRGBA(pattern, x, y, 1)),
                uint16_t(expectedRGBA(pattern, x, y, 0)), uint16_t(expectedRGBA(pattern, x, y, 3))};
            for (size_t c = 0; c < 4; ++c) {
                if (bpc == 2)
                    std::memcpy(line.data() + 8 * size_t(x) + 2 * c, &bgra[c], 2);
                else
                    line[4 * size_t(x) + c] = uint8_t(bgra[c]);
            }
        }
        ASSERT_EQ(ILwriteline(file, line.data(), nullptr), 0);
    }
    ASSERT_EQ(ILclose(file), 0);
}

/// Reads an IFF image with our IFF reader as RGBA samples; type and bytes per channel too.
struct IffImage {
    // width stays 0 when readIff fails, and the callers' width assertions catch that.
    int width = 0, height = 0, type = 0, bpc = 0;
    std::vector<uint32_t> rgba;
    // Index of sample c of pixel (x, y) in the interleaved RGBA vector.
    uint32_t at(int x, int y, int c) const { return rgba[(size_t(y) * width + x) * 4 + c]; }
};
// Reads every line at the file's size, type and bytes per channel. On any failure it returns an
// empty image with width 0, not a partial one.
IffImage readIff(const std::string& path) {
    IffImage image;
    ILfile* file = ILopen(path.c_str(), "r");
    if (!file)
        return image;
    ILctrl(file, ILC_NoConverter, 0, nullptr);
    int32_t w = 0, h = 0, type = 0, bpc = 0;
    // A nonzero return from any of the three queries counts as failure.
    if (ILgetsize(file, &w, &h) != 0 || ILgettype(file, &type) != 0 || ILgetbpp(file, &bpc)) {
        ILclose(file);
        return image;
    }
    std::vector<uint8_t> line(size_t(w) * 4 * size_t(bpc));
    std::vector<uint32_t> rgba;
    for (int y = 0; y < h; ++y) {
        if (ILreadline(file, y, line.data(), nullptr) != 0) {
            ILclose(file);
            return image;
        }
        for (int x = 0; x < w; ++x) {
            uint32_t bgra[4];
            for (size_t c = 0; c < 4; ++c) {
                uint16_t v16;
                if (bpc == 2)
                    std::memcpy(&v16, line.data() + 8 * size_t(x) + 2 * c, 2);
                // At 16 bits a sample is two bytes in machine order; at 8 bits it is one byte of
                // the line.
                bgra[c] = bpc == 2 ? v16 : line[4 * size_t(x) + c];
            }
            // Reverses the stored B, G, R order into R, G, B and keeps alpha last.
            rgba.insert(rgba.end(), {bgra[2], bgra[1], bgra[0], bgra[3]});
        }
    }
    ILclose(file);
    // Assigned only after every line has been read, so any earlier return leaves the empty image.
    image = {w, h, type, bpc, rgba};
    return image;
}

/// A reference file made by another program from `pattern`.
struct Producer {
    // The label is used only for SCOPED_TRACE.
    const char* fLabel;
    const char* fProgram;
    std::vector<std::string> fOptions;
    const char* fPrefix; // ImageMagick's output format prefix; null for a netpbm filter
    bool fPlainInput;    // the program reads only P5/P6
};

ProgramResult produce(const TempDirectory& dir, const Producer& producer, const PamImage& pattern,
                      const std::string& output) {
    // The source image is written beside the output under a derived name, so it stays inside the
    // test's directory.
    const std::string input = output + ".in.pam";
    writeNetpbm(input, pattern, producer.fPlainInput);
    std::vector<std::string> args;
    // A netpbm filter takes its options and then the input, and its output path goes to
    // runProgram. ImageMagick takes the input, then its options, then a prefixed destination that
    // chooses the format.
    if (!producer.fPrefix) {
        args = producer.fOptions;
        args.push_back(input);
        return runProgram(producer.fProgram, args, dir.path(), {}, {}, output);
    }
    args.push_back(input);
    args.insert(args.end(), producer.fOptions.begin(), producer.fOptions.end());
    args.push_back(std::string(producer.fPrefix) + ":" + output);
    return runProgram(producer.fProgram, args, dir.path());
}

// Describes one file another program writes, the format both identify and the module must report
// for it, and its pattern's shape.
struct ReadCase {
    Producer fProducer;
    const char* fFormat; // identify's answer and the module
    int fDepth;
    uint32_t fMaxval;
    // JPEG rows allow 6 levels per sample, and every other row must match exactly.
    uint32_t fTolerance; // 0: exact
};

// Built once and shared, so the module test and the conversion test read the same kinds of file.
const std::vector<ReadCase>& readCases() {
    static const std::vector<ReadCase> cases = {
        {{"pnmtopng grey", "pnmtopng", {}, nullptr, true}, "png", 1, 255, 0},
        {{"pnmtopng rgb", "pnmtopng", {}, nullptr, true}, "png", 3, 255, 0},
        {{"pnmtopng rgb 16", "pnmtopng", {}, nullptr, true}, "png", 3, 65535, 0},
        {{"pamtopng rgba", "pamtopng", {}, nullptr, false}, "png", 4, 255, 0},
        {{"pamtopng grey alpha", "pamtopng", {}, nullptr, false}, "png", 2, 255, 0},
        {{"convert png rgba 16", "convert", {}, "png", false}, "png", 4, 65535, 0},
        {{"convert png grey 16", "convert", {}, "png", false}, "png", 1, 65535, 0},
        {{"pnmtojpeg rgb", "pnmtojpeg", {"-quality=95", "-sample=1x1,1x1,1x1"}, nullptr, true},
         "jpeg",
         3,
         255,
         6},
        {{"pnmtojpeg grey", "pnmtojpeg", {"-quality=95"}, nullptr, true}, "jpeg", 1, 255, 6},
        {{"convert jpeg rgb", "convert", {"-quality", "95"}, "jpeg", false}, "jpeg", 3, 255, 6},
        {{"pamtotiff rgb", "pamtotiff", {}, nullptr, false}, "tiff", 3, 255, 0},
        {{"pamtotiff grey 16", "pamtotiff", {}, nullptr, false}, "tiff", 1, 65535, 0},
        {{"convert tiff rgba", "convert", {}, "tiff", false}, "tiff", 4, 255, 0},
        {{"convert tiff rgba 16", "convert", {}, "tiff", false}, "tiff", 4, 65535, 0},
        {{"convert tiff rgb zip 16", "convert", {"-compress", "zip"}, "tiff", false},
         "tiff",
         3,
         65535,
         0},
        {{"convert tiff planar rgba", "convert", {"-interlace", "plane"}, "tiff", false},
         "tiff",
         4,
         255,
         0},
        {{"pnmtosgi rgb rle", "pnmtosgi", {"-rle"}, nullptr, true}, "sgi", 3, 255, 0},
        {{"pnmtosgi grey 16", "pnmtosgi", {"-verbatim"}, nullptr, true}, "sgi", 1, 65535, 0},
        {{"convert sgi rgba rle", "convert", {"-compress", "RLE"}, "sgi", false}, "sgi", 4, 255, 0},
        {{"convert sgi rgba 16", "convert", {}, "sgi", false}, "sgi", 4, 65535, 0},
    };
    return cases;
}

// Gives a 24 x 16 gradient for rows with a tolerance and the 13 x 7 pattern otherwise. Both tests
// call this, so each row sees the same image.
PamImage patternFor(const ReadCase& row) {
    // JPEG is lossy: a smooth pattern keeps its error to a few levels.
    return row.fTolerance ? smoothImage(24, 16, row.fDepth, row.fMaxval)
                          : patternImage(13, 7, row.fDepth, row.fMaxval);
}

// Absolute difference without unsigned wraparound: 3 and 5 give 2, not 4294967294.
uint32_t difference(uint32_t a, uint32_t b) {
    return a > b ? a - b : b - a;
}

/// The plug-in's entries, loaded through the library's loader from this build.
const platform::ImageServerEntries& entries() {
    useBuiltImageServer();
    const platform::ImageServerEntries* loaded = platform::loadImageServer();
    if (!loaded) {
        ADD_FAILURE() << "cannot load the plug-in: " << platform::imageServerLoadError();
        static const platform::ImageServerEntries none{};
        return none;
    }
    return *loaded;
}

// Gives an empty string when the plug-in has no lastError entry, so messages still print.
std::string lastError() {
    const auto& e = entries();
    return e.lastError ? e.lastError() : "";
}

} // namespace

// Reads each producer's file directly through its module, without the plug-in, and compares it as
// RGBA with the row's tolerance.
TEST(imageFormatModules, ReadFilesOtherProgramsWrote) {
    TempDirectory dir("imf-read");
    // Keeps one handle per format, so each module is opened once and stays loaded until the test
    // ends.
    std::map<std::string, std::unique_ptr<ModuleHandle>> modules;
    int n = 0;
    for (const ReadCase& row : readCases()) {
        SCOPED_TRACE(row.fProducer.fLabel);
        auto& module = modules[row.fFormat];
        if (!module)
            module = std::make_unique<ModuleHandle>(row.fFormat);
        ASSERT_TRUE(*module) << "no module " << row.fFormat << " in " << kPlugins;
        const PamImage pattern = patternFor(row);
        const std::string path = dir.file("ref" + std::to_string(n++));
        const ProgramResult made = produce(dir, row.fProducer, pattern, path);
        ASSERT_EQ(made.status, 0) << made.err;
        Image image;
        std::string why;
        ASSERT_EQ((*module)->read(path.c_str(), image, why), 0) << why;
        ASSERT_EQ(image.width, pattern.width);
        ASSERT_EQ(image.height, pattern.height);
        // 8-bit sources must give 8-bit images and 16-bit sources 16-bit ones, so the module may
        // not widen or narrow samples.
        ASSERT_EQ(image.bits, pattern.maxval > 255 ? 16 : 8);
        // Tools may store grey as RGB or drop an alpha that is fully opaque; compare as RGBA.
        for (int y = 0; y < pattern.height; ++y)
            for (int x = 0; x < pattern.width; ++x)
                for (int c = 0; c < 4; ++c) {
                    // Pixels are interleaved with image.channels samples each, starting at the row
                    // pointer.
                    const uint16_t* px = image.row(y) + size_t(x) * size_t(image.channels);
                    // Grey takes channel 0 for every colour. Alpha is the last channel when the
                    // image has one and maxval otherwise, which mirrors expectedRGBA.
                    const uint32_t got = c < 3              ? px[image.channels >= 3 ? c : 0]
                                         : image.hasAlpha() ? px[image.channels - 1]
                                                            : image.maxval();
                    ASSERT_LE(difference(got, expectedRGBA(pattern, x, y, c)), row.fTolerance)
                        << "x " << x << " y " << y << " channel " << c;
                }
    }
}

// Each file must be identified as its format, converted to an IFF image that identifies as "quon",
// and read back by the IFF reader with the pattern's samples.
TEST(imageServer, ConvertsFilesOtherProgramsWroteToIff) {
    TempDirectory dir("imf-anytoiff");
    const auto& e = entries();
    ASSERT_NE(e.anytoiff, nullptr);
    ASSERT_NE(e.identify, nullptr);
    int n = 0;
    for (const ReadCase& row : readCases()) {
        SCOPED_TRACE(row.fProducer.fLabel);
        const PamImage pattern = patternFor(row);
        const std::string path = dir.file("ref" + std::to_string(n));
        const std::string iff = dir.file("out" + std::to_string(n++) + ".iff");
        const ProgramResult made = produce(dir, row.fProducer, pattern, path);
        ASSERT_EQ(made.status, 0) << made.err;
        const char* format = e.identify(path.c_str());
        ASSERT_NE(format, nullptr);
        EXPECT_STREQ(format, row.fFormat);
        // A third argument of 0 leaves the choice of format to the plug-in.
        ASSERT_EQ(e.anytoiff(path.c_str(), iff.c_str(), 0), 0) << lastError();
        const char* iffFormat = e.identify(iff.c_str());
        ASSERT_NE(iffFormat, nullptr);
        EXPECT_STREQ(iffFormat, "quon");
        const IffImage image = readIff(iff);
        ASSERT_EQ(image.width, pattern.width);
        ASSERT_EQ(image.height, pattern.height);
        // The IFF keeps the source's depth: 2 bytes for 16-bit sources and 1 byte for 8-bit ones.
        EXPECT_EQ(image.bpc, pattern.maxval > 255 ? 2 : 1);
        EXPECT_TRUE(image.type & ILH_Color);
        const bool alpha = pattern.depth == 2 || pattern.depth == 4;
        // Alpha is required only when the pattern has it. If the IFF carries alpha anyway, the
        // loop compares it too, and expectedRGBA wants it opaque.
        EXPECT_TRUE(!alpha || (image.type & ILH_Alpha));
        for (int y = 0; y < pattern.height; ++y)
            for (int x = 0; x < pattern.width; ++x)
                for (int c = 0; c < (image.type & ILH_Alpha ? 4 : 3); ++c)
                    ASSERT_LE(difference(image.at(x, y, c), expectedRGBA(pattern, x, y, c)),
                              row.fTolerance)
                        << "x " << x << " y " << y << " channel " << c;
    }
}

namespace {

// Describes one destination that ifftoany writes, the netpbm program that reads it back, and that
// program's options.
struct WriteCase {
    const char* fFormat;    // the format name given to ifftoany
    const char* fExtension; // of the destination
    int fDepth;
    uint32_t fMaxval;
    uint32_t fTolerance;
    const char* fNetpbm; // netpbm reader of the colour, null when none
    std::vector<std::string> fNetpbmOptions;
};

/// What `program` makes of `path`, as a netpbm image.
PamImage readWith(const TempDirectory& dir, const std::string& program,
                  std::vector<std::string> args, const std::string& path) {
    args.push_back(path);
    const ProgramResult result = runProgram(program, args, dir.path());
    EXPECT_EQ(result.status, 0) << program << ": " << result.err;
    return decodeNetpbm(result.out);
}

} // namespace

// Has ifftoany write each format from an IFF pattern. ImageMagick must then read every channel and
// the netpbm reader its channels, each within the row's tolerance.
TEST(imageServer, WritesFilesOtherProgramsRead) {
    TempDirectory dir("imf-ifftoany");
    const auto& e = entries();
    ASSERT_NE(e.ifftoany, nullptr);
    // An empty format makes ifftoany choose by the destination's extension, and "JPEG" in capitals
    // must be accepted like "jpeg".
    const WriteCase rows[] = {
        {"png", "png", 3, 255, 0, "pngtopam", {}},
        {"png", "png", 4, 255, 0, "pngtopam", {"-alphapam"}},
        {"png", "png", 4, 65535, 0, "pngtopam", {"-alphapam"}},
        {"png", "png", 3, 65535, 0, "pngtopam", {}},
        {"jpeg", "jpg", 3, 255, 6, "jpegtopnm", {}},
        {"JPEG", "jpeg", 4, 255, 6, "jpegtopnm", {}},
        {"tiff", "tif", 3, 255, 0, "tifftopnm", {"-byrow"}},
        {"tiff", "tiff", 4, 65535, 0, "tifftopnm", {"-byrow"}},
        {"tiff", "tif", 4, 255, 0, "tifftopnm", {"-byrow"}},
        {"sgi", "sgi", 3, 255, 0, "sgitopnm", {}},
        {"sgi", "rgb", 4, 65535, 0, "sgitopnm", {}},
        {"sgi", "sgi", 4, 255, 0, "sgitopnm", {}},
        {"", "png", 4, 255, 0, "pngtopam", {"-alphapam"}}, // format from the extension
        {"", "tif", 3, 65535, 0, "tifftopnm", {"-byrow"}},
    };
    int n = 0;
    for (const WriteCase& row : rows) {
        SCOPED_TRACE(std::string(row.fFormat) + " ." + row.fExtension + " depth " +
                     std::to_string(row.fDepth) + " maxval " + std::to_string(row.fMaxval));
        const PamImage pattern = row.fTolerance ? smoothImage(24, 16, row.fDepth, row.fMaxval)
                                                : patternImage(13, 7, row.fDepth, row.fMaxval);
        const std::string iff = dir.file("in" + std::to_string(n) + ".iff");
        const std::string out = dir.file("out" + std::to_string(n++) + "." + row.fExtension);
        writeIffPattern(iff, pattern);
        ASSERT_EQ(e.ifftoany(iff.c_str(), out.c_str(), row.fFormat), 0) << lastError();
        // Only the non-JPEG rows of depth 4 should give ImageMagick an alpha channel. The nonzero
        // tolerance marks the JPEG rows.
        const bool alpha = row.fTolerance == 0 && (row.fDepth == 4);
        // ImageMagick: every channel (JPEG has no alpha).
        const ProgramResult viaMagick = runProgram("convert", {out, "pam:-"}, dir.path());
        ASSERT_EQ(viaMagick.status, 0) << viaMagick.err;
        const PamImage m = decodeNetpbm(viaMagick.out);
        ASSERT_EQ(m.width, pattern.width);
        ASSERT_EQ(m.height, pattern.height);
        ASSERT_EQ(m.maxval, pattern.maxval);
        // Every row has depth 3 or 4, so the expected depth is 3 without alpha and 4 with it.
        ASSERT_EQ(m.depth, alpha ? 4 : 3);
        for (int y = 0; y < pattern.height; ++y)
            for (int x = 0; x < pattern.width; ++x)
                for (int c = 0; c < m.depth; ++c)
                    ASSERT_LE(difference(m.at(x, y, c), expectedRGBA(pattern, x, y, c)),
                              row.fTolerance)
                        << "convert: x " << x << " y " << y << " channel " << c;
        // netpbm: the colour, and the alpha where the reader gives it.
        const PamImage p = readWith(dir, row.fNetpbm, row.fNetpbmOptions, out);
        ASSERT_EQ(p.width, pattern.width);
        ASSERT_EQ(p.maxval, pattern.maxval);
        for (int y = 0; y < pattern.height; ++y)
            for (int x = 0; x < pattern.width; ++x)
                for (int c = 0; c < p.depth; ++c)
                    ASSERT_LE(difference(p.at(x, y, c), expectedRGBA(pattern, x, y, c)),
                              row.fTolerance)
                        << row.fNetpbm << ": x " << x << " y " << y << " channel " << c;
    }
}

// Checks that each format is identified from the file's contents. Files whose row names a format
// are written by ifftoany in that format, and the others come from the bytes given.
TEST(imageServer, IdentifiesEachFormatByItsFirstBytes) {
    TempDirectory dir("imf-identify");
    const auto& e = entries();
    ASSERT_NE(e.identify, nullptr);
    const PamImage pattern = patternImage(4, 3, 3, 255);
    const std::string iff = dir.file("image.iff");
    writeIffPattern(iff, pattern);
    // "__none_" is the answer for a readable file in no known format. nullptr is expected only for
    // paths that cannot be read as files.
    const struct {
        const char* fLabel;
        std::string fBytes; // empty: made by ifftoany in fFormat
        const char* fFormat;
        const char* fAnswer;
    } rows[] = {
        {"png", "", "png", "png"},
        {"jpeg", "", "jpeg", "jpeg"},
        {"tiff", "", "tiff", "tiff"},
        {"sgi", "", "sgi", "sgi"},
        {"exr", "", "exr", "exr"},
        {"text", "hello, world\n", nullptr, "__none_"},
        {"empty file", std::string("\0", 0), nullptr, "__none_"},
        {"IFF file that is not an image", std::string("FOR4\0\0\0\x04TEXT", 12), nullptr,
         "__none_"},
        {"big-endian TIFF header", std::string("MM\0*\0\0\0\x08", 8), nullptr, "tiff"},
        {"SGI magic alone", std::string("\x01\xda", 2), nullptr, "sgi"},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fLabel);
        const std::string path = dir.file("file" + std::to_string(n++));
        if (row.fFormat)
            ASSERT_EQ(e.ifftoany(iff.c_str(), path.c_str(), row.fFormat), 0) << lastError();
        else
            TempDirectory::write(path, row.fBytes);
        const char* answer = e.identify(path.c_str());
        ASSERT_NE(answer, nullptr);
        EXPECT_STREQ(answer, row.fAnswer);
    }
    // The IFF image itself is identified as "quon".
    EXPECT_STREQ(e.identify(iff.c_str()), "quon");
    // A missing file, a directory, an empty name and a null name each give null.
    EXPECT_EQ(e.identify(dir.file("missing").c_str()), nullptr);
    EXPECT_EQ(e.identify(dir.path().c_str()), nullptr);
    EXPECT_EQ(e.identify(""), nullptr);
    EXPECT_EQ(e.identify(nullptr), nullptr);
}

// Checks that each failing call returns -1, gives a message containing the reason, and leaves the
// caller's existing destination byte for byte. Afterwards the directory must hold only the files
// the test made.
TEST(imageServer, FailuresLeaveTheDestinationAlone) {
    TempDirectory dir("imf-failures");
    const auto& e = entries();
    ASSERT_NE(e.anytoiff, nullptr);
    ASSERT_NE(e.ifftoany, nullptr);
    const PamImage pattern = patternImage(6, 5, 4, 255);
    const std::string iff = dir.file("image.iff");
    writeIffPattern(iff, pattern);
    const std::string png = dir.file("image.png");
    ASSERT_EQ(e.ifftoany(iff.c_str(), png.c_str(), "png"), 0) << lastError();
    const std::string pngBytes = TempDirectory::read(png);
    const std::string truncated = dir.file("truncated.png");
    // Keeps the first half of a real PNG, so the file is recognised as PNG but fails inside the
    // module. That is why its message begins with "png: ".
    TempDirectory::write(truncated, pngBytes.substr(0, pngBytes.size() / 2));
    const std::string text = dir.file("text.txt");
    TempDirectory::write(text, "not an image");
    const std::string keep = dir.file("keep.iff");
    // Written as ordinary text with an IFF-like start. It must survive every failed call
    // unchanged.
    const std::string keepBytes = "FOR4 the caller's own file";

    const struct {
        const char* fLabel;
        bool fToIff;
        std::string fSource, fDestination;
        const char* fFormat;
        const char* fReason; // a part of the plug-in's message
    } rows[] = {
        {"missing source", true, dir.file("missing.png"), keep, nullptr, "cannot open"},
        {"unrecognised source", true, text, keep, nullptr, "unrecognised"},
        {"truncated PNG", true, truncated, keep, nullptr, "png: "},
        {"destination directory missing", true, png, dir.file("no/such/dir.iff"), nullptr,
         "cannot create"},
        {"unknown format", false, iff, keep, "bmp-of-doom", "no module writes"},
        {"no extension and no format", false, iff, dir.file("noextension"), "", "no module"},
        {"missing IFF", false, dir.file("missing.iff"), keep, "png", "cannot open"},
        {"source not an image", false, text, keep, "png", "unrecognised"},
        {"destination directory missing", false, iff, dir.file("no/such/dir.png"), "png",
         "cannot create"},
        {"empty names", true, "", keep, nullptr, "no file name"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.fToIff ? "anytoiff: " : "ifftoany: ") + row.fLabel);
        // Rewritten before every row, so each failure is judged against the same bytes.
        TempDirectory::write(keep, keepBytes);
        const int status =
            row.fToIff ? e.anytoiff(row.fSource.c_str(), row.fDestination.c_str(), 0)
                       : e.ifftoany(row.fSource.c_str(), row.fDestination.c_str(), row.fFormat);
        EXPECT_EQ(status, -1);
        EXPECT_NE(lastError().find(row.fReason), std::string::npos) << lastError();
        EXPECT_EQ(TempDirectory::read(keep), keepBytes);
    }
    // Nothing but the files made above: no temporary file is left behind.
    std::vector<std::string> names;
    // Passes only if no failed call left a temporary file, an empty destination, or the
    // directories of the "no/such" paths. keep.iff is the only destination expected to exist.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected = {"image.iff", "image.png", "keep.iff", "text.txt",
                                               "truncated.png"};
    EXPECT_EQ(names, expected);

    // A successful conversion replaces an existing destination whole.
    ASSERT_EQ(e.anytoiff(png.c_str(), keep.c_str(), 0), 0) << lastError();
    // (5, 4) is the bottom-right pixel of the 6 x 5 pattern, and channel 3 is its alpha, which
    // came through the PNG.
    const IffImage back = readIff(keep);
    ASSERT_EQ(back.width, 6);
    EXPECT_EQ(back.at(5, 4, 3), expectedRGBA(pattern, 5, 4, 3));
}

namespace {

/// Writes an EXR file through OpenEXR's general interface: channels named in `names`, each of
/// `type`, value v(x, y, c).
template <class V>
void writeExr(const std::string& path, int width, int height, const std::vector<std::string>& names,
              Imf::PixelType type, V value) {
    // The header's data window starts at the origin and spans width x height.
    Imf::Header header(width, height);
    for (const std::string& name : names)
        header.channels().insert(name, Imf::Channel(type));
    // Both a float and a half copy are filled for every channel. The slice points at the copy that
    // matches type.
    std::vector<std::vector<float>> floats(names.size());
    std::vector<std::vector<half>> halves(names.size());
    Imf::FrameBuffer frame;
    for (size_t c = 0; c < names.size(); ++c) {
        floats[c].resize(size_t(width) * height);
        halves[c].resize(size_t(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                floats[c][size_t(y) * width + x] = value(x, y, int(c));
                halves[c][size_t(y) * width + x] = half(value(x, y, int(c)));
            }
        char* base = type == Imf::FLOAT ? reinterpret_cast<char*>(floats[c].data())
                                        : reinterpret_cast<char*>(halves[c].data());
        const size_t size = type == Imf::FLOAT ? sizeof(float) : sizeof(half);
        // The x stride is one sample and the y stride one row, so sample (x, y) is element y x
        // width + x.
        frame.insert(names[c], Imf::Slice(type, base, size, size * width));
    }
    Imf::OutputFile file(path.c_str(), header);
    file.setFrameBuffer(frame);
    // Writes all rows in one call. The file is completed when it goes out of scope.
    file.writePixels(height);
}

/// The channel `name` of an EXR file as floats, through OpenEXR's general interface.
std::vector<float> readExrChannel(const std::string& path, const char* name, int& width,
                                  int& height) {
    // Width and height come from the data window, and they are set even when the channel is
    // missing.
    Imf::InputFile file(path.c_str());
    const Imath::Box2i window = file.header().dataWindow();
    width = window.max.x - window.min.x + 1;
    height = window.max.y - window.min.y + 1;
    std::vector<float> values(size_t(width) * height, -1.0f);
    // A missing channel gives an empty vector, which the caller's size check reports.
    if (!file.header().channels().findChannel(name))
        return {};
    Imf::FrameBuffer frame;
    // Asks for FLOAT, so OpenEXR converts half channels to float as it reads.
    frame.insert(name, Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(values.data()), sizeof(float),
                                  sizeof(float) * width));
    file.setFrameBuffer(frame);
    file.readPixels(window.min.y, window.max.y);
    return values;
}

/// Within the precision of a half, and of the 16 bits the image holds.
bool nearHalf(double got, double want) {
    // The tolerance is 1/1024 relative, but never below one 16-bit step. For example, want 0.5
    // allows about 0.00049 (32 levels of 65535), and want 0 allows 1/65535.
    return std::fabs(got - want) <= std::max(std::fabs(want) / 1024.0, 1.0 / 65535.0) + 1e-7;
}

/// A straight colour channel that went through EXR's premultiplied storage at alpha `alpha`:
/// the product and the alpha are halves (relative error 2^-11 each, the product absolute 2^-25
/// where it is subnormal), so the quotient is within 2^-10 relative and 2^-24 / alpha absolute.
/// Where alpha is 0 the colour is gone: it reads as 0.
bool nearPremultiplied(double got, double want, double alpha) {
    // An alpha of 0 or below must give colour 0.
    if (alpha <= 0.0)
        return got == 0.0;
    // For example, want 0.25 at alpha 0.5 allows 0.25 / 1024 + 2^-24 / 0.5 + 1 / 65535, about
    // 0.00026.
    return std::fabs(got - want) <=
           std::fabs(want) / 1024.0 + std::ldexp(1.0, -24) / alpha + 1.0 / 65535.0 + 1e-7;
}

} // namespace

// Writes EXR files with OpenEXR and converts them to IFF, then has the plug-in write EXR and reads
// it with OpenEXR. Both directions are compared within half precision.
TEST(imageServer, OpenExrFilesReadAndWrittenWithinHalfPrecision) {
    TempDirectory dir("imf-exr");
    const auto& e = entries();
    ASSERT_NE(e.anytoiff, nullptr);
    // Column 0 is 1.75 for colour and 1.0 for alpha, and column 1 is -0.5 in every channel, alpha
    // included. Other samples lie between 0 and 1: at x = 2, y = 0, c = 0 the value is 14 / 96.
    auto value = [](int x, int y, int c) {
        // Mostly inside 0..1; one column beyond, one below: those are clamped.
        if (x == 0)
            return c == 3 ? 1.0f : 1.75f;
        if (x == 1)
            return -0.5f;
        return float((x * 7 + y * 13 + c * 29) % 97) / 96.0f;
    };
    const struct {
        const char* fLabel;
        std::vector<std::string> fChannels;
        Imf::PixelType fType;
    } rows[] = {
        {"RGBA float", {"R", "G", "B", "A"}, Imf::FLOAT},
        {"RGB half", {"R", "G", "B"}, Imf::HALF},
        {"luminance half", {"Y"}, Imf::HALF},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fLabel);
        const std::string exr = dir.file("ref" + std::to_string(n) + ".exr");
        const std::string iff = dir.file("ref" + std::to_string(n++) + ".iff");
        writeExr(exr, 9, 5, row.fChannels, row.fType, value);
        EXPECT_STREQ(e.identify(exr.c_str()), "exr");
        ASSERT_EQ(e.anytoiff(exr.c_str(), iff.c_str(), 0), 0) << lastError();
        const IffImage image = readIff(iff);
        ASSERT_EQ(image.width, 9);
        ASSERT_EQ(image.height, 5);
        // EXR always converts to 2 bytes per channel, whatever its channel type.
        EXPECT_EQ(image.bpc, 2);
        const bool alpha = row.fChannels.size() == 4;
        // Only the four-channel row has alpha, and the IFF must carry it just for that row.
        EXPECT_EQ((image.type & ILH_Alpha) != 0, alpha);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 9; ++x)
                for (int c = 0; c < (alpha ? 4 : 3); ++c) {
                    // A luminance file has only channel 0, so its single value stands for R, G and
                    // B. Half rows compare against the half-rounded value the file actually holds.
                    auto stored = [&](int channel) {
                        float v = value(x, y, row.fChannels.size() == 1 ? 0 : channel);
                        return row.fType == Imf::HALF ? float(half(v)) : v;
                    };
                    // Colour is stored premultiplied: the image holds it divided by alpha.
                    float want = stored(c);
                    // Divides by alpha only where alpha is positive. In column 1 alpha is -0.5, so
                    // the colour is not divided and clamps to 0.
                    if (alpha && c < 3 && stored(3) > 0.0f)
                        want /= stored(3);
                    // Out-of-range values clamp to 0..1: column 0's 1.75 at alpha 1 expects 1.
                    want = std::clamp(want, 0.0f, 1.0f);
                    ASSERT_TRUE(nearHalf(image.at(x, y, c) / 65535.0, want))
                        << "x " << x << " y " << y << " channel " << c << ": "
                        << image.at(x, y, c) / 65535.0 << " for " << want;
                }
    }

    // What the plug-in writes, read by OpenEXR's general interface.
    for (const int depth : {3, 4}) {
        SCOPED_TRACE(depth);
        const PamImage pattern = patternImage(13, 7, depth, 65535);
        const std::string iff = dir.file("in" + std::to_string(depth) + ".iff");
        const std::string exr = dir.file("out" + std::to_string(depth) + ".exr");
        writeIffPattern(iff, pattern);
        ASSERT_EQ(e.ifftoany(iff.c_str(), exr.c_str(), "exr"), 0) << lastError();
        const char* names[] = {"R", "G", "B", "A"};
        for (int c = 0; c < depth; ++c) {
            int width = 0, height = 0;
            const std::vector<float> values = readExrChannel(exr, names[c], width, height);
            ASSERT_EQ(width, 13);
            ASSERT_EQ(height, 7);
            // An empty vector means the channel was not written.
            ASSERT_EQ(values.size(), 13u * 7u) << "no channel " << names[c];
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 13; ++x) {
                    // Colour is written premultiplied by alpha, as EXR defines it.
                    double want = pattern.at(x, y, c) / 65535.0;
                    if (depth == 4 && c < 3)
                        want *= pattern.at(x, y, 3) / 65535.0;
                    ASSERT_TRUE(nearHalf(values[size_t(y) * 13 + x], want))
                        << "x " << x << " y " << y << " channel " << c;
                }
        }
    }
}

// Checks that the loader reads the path from FOUNDATION_IMAGE_SERVER, reports a missing library by
// its path, loads this build's plug-in with every entry, returns the same entries when asked
// again, and finds the plug-in without the variable.
TEST(imageServerLoader, FindsTheNamedLibraryAndReportsAMissingOne) {
    // Saves the caller's value so it can be set again at the end.
    const char* saved = std::getenv("FOUNDATION_IMAGE_SERVER");
    const std::string restore = saved ? saved : "";
    // Unloads any plug-in loaded earlier, so the next load reads the variable again.
    platform::killImageServer();
    setenv("FOUNDATION_IMAGE_SERVER", "/nonexistent/imageServer.so", 1);
    EXPECT_EQ(platform::imageServerPath(), "/nonexistent/imageServer.so");
    EXPECT_EQ(platform::loadImageServer(), nullptr);
    EXPECT_NE(std::string(platform::imageServerLoadError()).find("/nonexistent/imageServer.so"),
              std::string::npos)
        << platform::imageServerLoadError();

    useBuiltImageServer();
    const platform::ImageServerEntries* loaded = platform::loadImageServer();
    ASSERT_NE(loaded, nullptr) << platform::imageServerLoadError();
    // A successful load clears the error from the failed attempt.
    EXPECT_STREQ(platform::imageServerLoadError(), "");
    EXPECT_NE(loaded->loadAllIMFPlugins, nullptr);
    EXPECT_NE(loaded->anytoiff, nullptr);
    EXPECT_NE(loaded->ifftoany, nullptr);
    EXPECT_NE(loaded->identify, nullptr);
    EXPECT_NE(loaded->lastError, nullptr);
    // Loading again returns the same entries instead of loading a second copy.
    EXPECT_EQ(platform::loadImageServer(), loaded);

    // Without the variable, a program in the build tree's bin directory finds the plug-in in
    // the lib directory beside it, where the installed layout puts it beside the library.
    unsetenv("FOUNDATION_IMAGE_SERVER");
    EXPECT_EQ(std::filesystem::weakly_canonical(platform::imageServerPath()),
              std::filesystem::weakly_canonical(FOUNDATION_IMAGE_SERVER_PATH));

    // Reloads so that later tests in this process find a loaded plug-in.
    platform::killImageServer();
    useBuiltImageServer();
    ASSERT_NE(platform::loadImageServer(), nullptr);
    if (!restore.empty())
        setenv("FOUNDATION_IMAGE_SERVER", restore.c_str(), 1);
}

// Has each format written whole by ifftoany and then damaged in seven ways. Every damaged copy
// must either fail and leave the destination alone, or convert to a whole 40 x 30 image.
TEST(imageServer, DamagedFilesOfEveryFormatFailOrReadWithoutHarm) {
    TempDirectory dir("imf-damaged");
    const auto& e = entries();
    ASSERT_NE(e.anytoiff, nullptr);
    const PamImage pattern = patternImage(40, 30, 4, 65535);
    const std::string iff = dir.file("image.iff");
    writeIffPattern(iff, pattern);
    const std::string keep = dir.file("keep.iff");
    for (const char* format : {"png", "jpeg", "tiff", "exr", "sgi", "quon"}) {
        SCOPED_TRACE(format);
        const std::string whole = dir.file(std::string("whole.") + format);
        ASSERT_EQ(e.ifftoany(iff.c_str(), whole.c_str(), format), 0) << lastError();
        const std::string bytes = TempDirectory::read(whole);
        // More than 64 bytes keeps the cuts at 12 and 40 and the flips at 16 and 20 inside the
        // file.
        ASSERT_GT(bytes.size(), 64u);
        // Cut at the header, inside it, and through the pixels; flip bytes in the middle.
        std::vector<std::string> damaged;
        // Copies 0 to 3 are cut after 12 bytes, after 40 bytes, at a third of the file, and 5
        // bytes short of the end.
        for (const size_t cut : {size_t(12), size_t(40), bytes.size() / 3, bytes.size() - 5})
            damaged.push_back(bytes.substr(0, cut));
        // Copies 4 to 6 each invert 8 bytes, starting at 16, at 20, and in the middle.
        for (const size_t at : {size_t(16), size_t(20), bytes.size() / 2}) {
            std::string flipped = bytes;
            for (size_t i = at; i < std::min(at + 8, flipped.size()); ++i)
                flipped[i] = char(~flipped[i]);
            damaged.push_back(flipped);
        }
        // Converts the undamaged file, which is the reference for cut copies that still convert.
        ASSERT_EQ(e.anytoiff(whole.c_str(), keep.c_str(), 0), 0) << lastError();
        const IffImage original = readIff(keep);
        int n = 0;
        for (const std::string& data : damaged) {
            SCOPED_TRACE(n);
            // Uses n before the increment below, so indices 0 to 3 are the cut copies.
            const bool cut = n < 4;
            const std::string path = dir.file("damaged" + std::to_string(n++));
            TempDirectory::write(path, data);
            // Each attempt starts from this short text, so a failure must leave exactly "kept".
            TempDirectory::write(keep, "kept");
            const int status = e.anytoiff(path.c_str(), keep.c_str(), 0);
            if (status == 0) {
                // A reader may pass over damage it cannot see (a flipped byte in compressed data
                // without a checksum); what it gives must be a whole IFF image, and a cut file
                // that converts must have lost nothing but a trailer.
                const IffImage back = readIff(keep);
                ASSERT_EQ(back.width, 40);
                ASSERT_EQ(back.height, 30);
                if (cut) {
                    EXPECT_EQ(back.rgba, original.rgba);
                }
            } else {
                EXPECT_EQ(status, -1);
                EXPECT_FALSE(lastError().empty());
                EXPECT_EQ(TempDirectory::read(keep), "kept");
            }
        }
    }
}

// Checks that a valid PNG whose header claims 1000000 x 1000000 pixels is refused as too large,
// and that no destination file is created.
TEST(imageServer, HeadersClaimingHugeImagesAreRefused) {
    TempDirectory dir("imf-huge");
    const auto& e = entries();
    ASSERT_NE(e.anytoiff, nullptr);
    const PamImage pattern = patternImage(3, 2, 3, 255);
    const std::string iff = dir.file("image.iff");
    writeIffPattern(iff, pattern);
    // A PNG whose header claims 1000000 x 1000000 pixels (the CRC of the header is recomputed
    // by pngcrc below, so that the claim itself is what is judged).
    const std::string png = dir.file("image.png");
    ASSERT_EQ(e.ifftoany(iff.c_str(), png.c_str(), "png"), 0) << lastError();
    std::string bytes = TempDirectory::read(png);
    // The IHDR type sits at 12 to 15. The width and height follow at 16 to 23 as big-endian 32-bit
    // values, which the eight bytes set to 1000000 each.
    ASSERT_EQ(bytes.substr(12, 4), "IHDR");
    const unsigned char huge[8] = {0x00, 0x0F, 0x42, 0x40, 0x00, 0x0F, 0x42, 0x40};
    bytes.replace(16, 8, reinterpret_cast<const char*>(huge), 8);
    // Computes a CRC-32 over the chunk type and its 13 data bytes (offsets 12 to 28), starting
    // from all ones.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 12; i < 12 + 4 + 13; ++i) {
        crc ^= uint8_t(bytes[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    for (int k = 0; k < 4; ++k)
        bytes[29 + size_t(k)] = char(crc >> (24 - 8 * k));
    TempDirectory::write(png, bytes);
    const std::string out = dir.file("out.iff");
    EXPECT_EQ(e.anytoiff(png.c_str(), out.c_str(), 0), -1);
    EXPECT_NE(lastError().find("too large"), std::string::npos) << lastError();
    EXPECT_FALSE(std::filesystem::exists(out));
}

// Checks that conversions into a directory full of symbolic links at predictable temporary names
// never write through them, keep giving correct images, and leave no temporary file behind.
TEST(imageServer, PlantedLinksAtTemporaryNamesAreNeverWrittenThrough) {
    TempDirectory dir("imf-planted");
    const auto& e = entries();
    ASSERT_NE(e.anytoiff, nullptr);
    const PamImage pattern = patternImage(5, 4, 3, 255);
    const std::string iff = dir.file("image.iff");
    writeIffPattern(iff, pattern);
    const std::string victim = dir.file("victim");
    TempDirectory::write(victim, "someone else's file");
    // Links at every name a guessable scheme would use (the destination's name, this process,
    // a counter) and at the destination's own temporary names in the same directory.
    for (const char* name : {"out.iff", "out.png"})
        for (int k = 0; k <= 64; ++k) {
            // Names each link from the destination, ".imageServer-", this process's id and a
            // counter from 0 to 64, all pointing at victim.
            const std::string link = dir.file(std::string(name) + ".imageServer-" +
                                              std::to_string(getpid()) + "-" + std::to_string(k));
            std::filesystem::create_symlink(victim, link);
        }
    // Three rounds, so repeated conversions to the same destinations meet the links again.
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(e.ifftoany(iff.c_str(), dir.file("out.png").c_str(), "png"), 0) << lastError();
        ASSERT_EQ(e.anytoiff(dir.file("out.png").c_str(), dir.file("out.iff").c_str(), 0), 0)
            << lastError();
    }
    EXPECT_EQ(TempDirectory::read(victim), "someone else's file");
    const IffImage back = readIff(dir.file("out.iff"));
    ASSERT_EQ(back.width, 5);
    EXPECT_EQ(back.at(4, 3, 1), expectedRGBA(pattern, 4, 3, 1));
    // No temporary file is left beside the destination.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().rfind(".imageServer", 0), std::string::npos)
            << entry.path();
}

// Checks that writing to a symbolic link writes the file it leads to and keeps the link, that an
// existing file keeps its mode, that a new file gets the umask's mode, and that a FIFO is written
// in place.
TEST(imageServer, DestinationLinksPermissionsAndFifosAreKept) {
    TempDirectory dir("imf-destination");
    const auto& e = entries();
    ASSERT_NE(e.ifftoany, nullptr);
    const PamImage pattern = patternImage(6, 3, 3, 255);
    const std::string iff = dir.file("image.iff");
    writeIffPattern(iff, pattern);
    ASSERT_EQ(e.ifftoany(iff.c_str(), dir.file("reference.png").c_str(), "png"), 0);
    const std::string reference = TempDirectory::read(dir.file("reference.png"));
    namespace fs = std::filesystem;
    fs::create_directory(dir.file("elsewhere"));
    const struct {
        const char* fLabel;
        const char* fLink;   // the destination, a link to fTarget; null: fTarget itself
        const char* fTarget; // the file finally written
        bool fTargetExists;
        mode_t fMode; // of an existing target
    } rows[] = {
        {"link to an existing file", "link1.png", "elsewhere/real1.png", true, 0640},
        {"link to a missing file", "link2.png", "elsewhere/real2.png", false, 0},
        {"link to a link", "link3.png", "link3b.png", false, 0},
        {"regular file of mode 640", nullptr, "plain640.png", true, 0640},
        {"regular file of mode 600", nullptr, "plain600.png", true, 0600},
    };
    // umask can only be read by setting it, so it is set and then restored at once.
    const mode_t mask = umask(022);
    umask(mask);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fLabel);
        const std::string target = dir.file(row.fTarget);
        if (row.fTargetExists) {
            TempDirectory::write(target, "old");
            fs::permissions(target, fs::perms(row.fMode));
        }
        std::string destination = target;
        if (row.fLink) {
            destination = dir.file(row.fLink);
            if (std::string(row.fTarget) == "link3b.png") {
                // Link targets are relative to the link's directory: link3.png leads to
                // link3b.png, which leads to elsewhere/real3.png.
                fs::create_symlink("elsewhere/real3.png", target);
                fs::create_symlink("link3b.png", destination);
            } else {
                // For the missing-file row the link is left dangling, and the conversion must
                // create elsewhere/real2.png through it.
                fs::create_symlink(row.fTarget, destination);
            }
        }
        ASSERT_EQ(e.ifftoany(iff.c_str(), destination.c_str(), "png"), 0) << lastError();
        if (row.fLink) {
            EXPECT_TRUE(fs::is_symlink(destination));
        }
        // Follows every link to the file that was finally written.
        const std::string final = fs::canonical(destination).string();
        EXPECT_EQ(TempDirectory::read(final), reference);
        struct stat status {};
        ASSERT_EQ(stat(final.c_str(), &status), 0);
        // A new file gets 0666 less the umask: with a umask of 022 that is 0644.
        EXPECT_EQ(status.st_mode & 07777, row.fTargetExists ? row.fMode : (0666 & ~mask));
    }

    // A FIFO is written in place, not replaced by a regular file.
    const std::string fifo = dir.file("fifo.png");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO for reading blocks until a writer opens it, so the reader runs in a thread
    // while ifftoany writes.
    std::thread reader([&] { received = TempDirectory::read(fifo); });
    const int status = e.ifftoany(iff.c_str(), fifo.c_str(), "png");
    reader.join();
    ASSERT_EQ(status, 0) << lastError();
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(received, reference);
}

namespace {

/// The most memory (in KiB) a child process reached while running `work`, and its exit code.
std::pair<long, int> peakMemoryOf(const std::function<int()>& work) {
    // The work runs in a forked child, so its memory peak is measured apart from this process and
    // its allocations end with the child.
    const pid_t child = fork();
    if (child == 0)
        _exit(work() == 0 ? 0 : 1);
    int status = 0;
    struct rusage usage {};
    // wait4 gives the usage of this child alone. A failed fork or wait gives -1 for both values.
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
        return {-1, -1};
    // ru_maxrss is in KiB on Linux. The exit code is -1 when the child did not exit normally.
    return {usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Gives the low bytes of v, most significant first: 0x0102 with 2 bytes gives 01 02.
std::string bigEndian(uint32_t v, int bytes) {
    std::string out;
    for (int k = bytes - 1; k >= 0; --k)
        out += char(v >> (8 * k));
    return out;
}

// Gives the low bytes of v, least significant first: 0x0102 with 2 bytes gives 02 01.
std::string littleEndian(uint32_t v, int bytes) {
    std::string out;
    for (int k = 0; k < bytes; ++k)
        out += char(v >> (8 * k));
    return out;
}

/// A PNG of our writing whose header is made to claim `width` x `height` (its CRC recomputed).
std::string pngClaiming(std::string bytes, uint32_t width, uint32_t height) {
    // Writes the new width and height over IHDR at offsets 16 to 23, then recomputes the CRC as in
    // the huge-image test so that the chunk stays valid.
    bytes.replace(16, 8, bigEndian(width, 4) + bigEndian(height, 4));
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 12; i < 12 + 4 + 13; ++i) {
        crc ^= uint8_t(bytes[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    bytes.replace(29, 4, bigEndian(crc ^ 0xFFFFFFFFu, 4));
    return bytes;
}

/// A JPEG whose frame header is made to claim `width` x `height`.
std::string jpegClaiming(std::string bytes, uint32_t width, uint32_t height) {
    // Starts after the two-byte start-of-image marker and looks for a baseline (0xFFC0) or
    // progressive (0xFFC2) frame header. The bounds check keeps the four bytes to be replaced
    // inside the file.
    for (size_t i = 2; i + 9 < bytes.size(); ++i)
        if (uint8_t(bytes[i]) == 0xFF &&
            (uint8_t(bytes[i + 1]) == 0xC0 || uint8_t(bytes[i + 1]) == 0xC2)) {
            // After the marker come the length (2 bytes) and the precision (1 byte), so the height
            // is at offset 5 and the width at 7, each 16 bits.
            bytes.replace(i + 5, 4, bigEndian(height, 2) + bigEndian(width, 2));
            return bytes;
        }
    ADD_FAILURE() << "no frame header";
    return bytes;
}

/// A little-endian TIFF of one strip (or tile) holding `data`, claiming `width` x `height`.
/// `photometric` 3 adds a grey palette; `tiled` stores one 16 x 16 tile.
std::string tiffClaiming(uint32_t width, uint32_t height, uint16_t photometric, bool tiled,
                         uint16_t compression, const std::string& data) {
    // Each entry is tag, type (3 for 16-bit, 4 for 32-bit), count, and value. The first six give
    // width, height, 8 bits per sample, compression, photometric interpretation and one sample per
    // pixel.
    std::vector<std::array<uint32_t, 4>> entries = {
        {256, 4, 1, width},       {257, 4, 1, height},      {258, 3, 1, 8},
        {259, 3, 1, compression}, {262, 3, 1, photometric}, {277, 3, 1, 1},
    };
    const uint32_t dataAt = 8;
    const uint32_t mapAt = dataAt + uint32_t(data.size());
    // The file holds the 8-byte header, the data, the colour map (3 x 256 16-bit entries, 1536
    // bytes) when there is one, and the directory last.
    const uint32_t ifdAt = mapAt + (photometric == 3 ? 3 * 256 * 2 : 0);
    if (tiled) {
        // A tiled file gets 16 x 16 tiles and one tile's offset and byte count, while a strip file
        // gets one strip covering every row.
        entries.push_back({322, 3, 1, 16});
        entries.push_back({323, 3, 1, 16});
        entries.push_back({324, 4, 1, dataAt});
        entries.push_back({325, 4, 1, uint32_t(data.size())});
    } else {
        entries.push_back({273, 4, 1, dataAt});
        entries.push_back({278, 4, 1, height});
        entries.push_back({279, 4, 1, uint32_t(data.size())});
    }
    if (photometric == 3)
        entries.push_back({320, 3, 3 * 256, mapAt});
    // Sorts the entries by tag, since the directory needs ascending tags. Arrays compare element
    // by element, so the tag decides the order.
    std::sort(entries.begin(), entries.end());
    // "II" marks little-endian, and 42 follows in the next two bytes. Then comes the directory's
    // offset and the data at offset 8.
    std::string bytes = "II*" + std::string(1, '\0') + littleEndian(ifdAt, 4) + data;
    if (photometric == 3)
        for (int c = 0; c < 3; ++c)
            for (uint32_t v = 0; v < 256; ++v)
                bytes += littleEndian(v * 257, 2);
    bytes += littleEndian(uint32_t(entries.size()), 2);
    for (const auto& [tag, type, count, value] : entries)
        bytes += littleEndian(tag, 2) + littleEndian(type, 2) + littleEndian(count, 4) +
                 littleEndian(value, type == 3 && count == 1 ? 2 : 4) +
                 (type == 3 && count == 1 ? std::string(2, '\0') : std::string());
    // A next-directory offset of 0 ends the file after one image.
    return bytes + littleEndian(0, 4);
}

/// An EXR of OpenEXR's writing whose data window is made to claim `width` x `height`.
std::string exrClaiming(std::string bytes, int32_t width, int32_t height) {
    // The name includes both terminating zeros, so a match is the attribute itself, with its type,
    // and not a stray string.
    const std::string name("dataWindow\0box2i\0", 17);
    const size_t at = bytes.find(name);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no data window";
        return bytes;
    }
    // After the name and type: the size (16), then min x, min y, max x, max y.
    bytes.replace(at + name.size() + 4 + 8, 8,
                  littleEndian(uint32_t(width - 1), 4) + littleEndian(uint32_t(height - 1), 4));
    return bytes;
}

} // namespace

// Checks that each small file claiming a huge image fails in a child whose memory peak stays under
// 400 MiB, and then fails again here with a message and no output file.
TEST(imageServer, SmallFilesClaimingHugeImagesFailWithoutHugeAllocations) {
    TempDirectory dir("imf-bombs");
    const auto& e = entries();
    ASSERT_NE(e.anytoiff, nullptr);
    const PamImage pattern = patternImage(16, 16, 4, 65535);
    const std::string iff = dir.file("image.iff");
    writeIffPattern(iff, pattern);
    ASSERT_EQ(e.ifftoany(iff.c_str(), dir.file("small.png").c_str(), "png"), 0);
    ASSERT_EQ(e.ifftoany(iff.c_str(), dir.file("small.exr").c_str(), "exr"), 0);
    const PamImage smooth = smoothImage(64, 64, 3, 255);
    // Writes a 64 x 64 gradient as PPM for convert to encode as baseline and progressive JPEG.
    writeNetpbm(dir.file("smooth.ppm"), smooth, true);
    for (const char* kind : {"baseline", "progressive"}) {
        std::vector<std::string> args = {dir.file("smooth.ppm"), "-quality", "90"};
        if (std::string(kind) == "progressive")
            args.insert(args.end(), {"-interlace", "Plane"});
        args.push_back("jpeg:" + dir.file(std::string(kind) + ".jpg"));
        const ProgramResult made = runProgram("convert", args, dir.path());
        ASSERT_EQ(made.status, 0) << made.err;
    }
    const std::string png = TempDirectory::read(dir.file("small.png"));
    const std::string exr = TempDirectory::read(dir.file("small.exr"));
    const std::string baseline = TempDirectory::read(dir.file("baseline.jpg"));
    const std::string progressive = TempDirectory::read(dir.file("progressive.jpg"));
    // Just under the 2^28-pixel limit, and sizes that a few bytes of data cannot fill.
    const struct {
        const char* fLabel;
        std::string fBytes;
    } rows[] = {
        {"PNG 16384 x 16384, 16-bit RGBA", pngClaiming(png, 16384, 16384)},
        {"PNG just under the limit", pngClaiming(png, 16384, 16383)},
        {"JPEG 16000 x 16000", jpegClaiming(baseline, 16000, 16000)},
        {"progressive JPEG 16000 x 16000", jpegClaiming(progressive, 16000, 16000)},
        {"progressive JPEG just under the limit", jpegClaiming(progressive, 16384, 16383)},
        {"TIFF grey strip 60000 x 4400", tiffClaiming(60000, 4400, 1, false, 1, "0123456789")},
        {"TIFF palette 60000 x 4400", tiffClaiming(60000, 4400, 3, false, 5, "0123456789")},
        {"TIFF palette tiles just under the limit",
         tiffClaiming(16384, 16383, 3, true, 8, std::string(64, 'x'))},
        {"TIFF grey tiles just under the limit",
         tiffClaiming(16384, 16383, 1, true, 8, std::string(64, 'x'))},
        {"EXR 16384 x 16383", exrClaiming(exr, 16384, 16383)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fLabel);
        const std::string path = dir.file("bomb");
        const std::string out = dir.file("bomb.iff");
        TempDirectory::write(path, row.fBytes);
        const auto [peak, status] =
            peakMemoryOf([&] { return e.anytoiff(path.c_str(), out.c_str(), 0); });
        // A child whose work returned nonzero exits with 1, which is the failure expected here.
        EXPECT_EQ(status, 1) << "the conversion did not fail";
        // Far below the gigabytes the claims would take (sanitizers included).
        EXPECT_LT(peak, 400L * 1024) << "KiB";
        // Runs in this process again, because the child's error message and files are not visible
        // here.
        EXPECT_EQ(e.anytoiff(path.c_str(), out.c_str(), 0), -1);
        EXPECT_FALSE(lastError().empty());
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// Converting our IFF image streams its rows into the destination: the conversion's memory does not
// grow with the picture (it held the image twice over, as 16-bit samples and the codec's copy).
TEST(imageServer, IffImagesConvertRowByRowInLittleMemory) {
    TempDirectory dir("imf-stream");
    const auto& e = entries();
    ASSERT_NE(e.ifftoany, nullptr);
    // A 2048 x 2048 image, large enough that holding it whole would stand out against the limit.
    constexpr int kSide = 2048;
    const std::string iff = dir.file("big.iff");
    {
        ILfile* file = ILopen(iff.c_str(), "w");
        ASSERT_NE(file, nullptr) << CKstrerror(ckerrno);
        ASSERT_EQ(ILsetsize(file, kSide, kSide), 0);
        ASSERT_EQ(ILsettype(file, ILH_Color | ILH_Alpha), 0);
        ASSERT_EQ(ILsetbpp(file, 2), 0);
        std::vector<uint16_t> line(size_t(kSide) * 4);
        for (int y = 0; y < kSide; ++y) {
            for (size_t k = 0; k < line.size(); ++k)
                line[k] = uint16_t(k * 131u + size_t(y) * 977u);
            ASSERT_EQ(ILwriteline(file, line.data(), nullptr), 0);
        }
        ASSERT_EQ(ILclose(file), 0);
    }
    // 2048 x 2048 x 8 bytes / 1024 = 32768 KiB. The limits below allow a quarter of that, 8192
    // KiB.
    const long decodedKiB = long(kSide) * kSide * 8 / 1024; // 32 MiB of 16-bit RGBA
    // AddressSanitizer keeps freed blocks in quarantine (256 MiB by default), so there the peak
    // measures the quarantine, not the conversion: the bounds hold only without it.
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool kMeasured = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    // Set under AddressSanitizer, which clang reports through __has_feature and GCC through
    // __SANITIZE_ADDRESS__.
    constexpr bool kMeasured = false;
#else
    constexpr bool kMeasured = true;
#endif
#else
    constexpr bool kMeasured = true;
#endif
    for (const char* format : {"png", "tiff", "sgi", "exr", "jpeg", "quon"}) {
        SCOPED_TRACE(format);
        const std::string out = dir.file(std::string("out.") + format);
        // The child starts with this process's pages, which the readings below grow.
        const long baseline = peakMemoryOf([] { return 0; }).first;
        const auto [peak, status] =
            peakMemoryOf([&] { return e.ifftoany(iff.c_str(), out.c_str(), format); });
        ASSERT_EQ(status, 0) << "the conversion failed";
        if (kMeasured) {
            EXPECT_LT(peak - baseline, decodedKiB / 4) << "KiB above the test's own " << baseline;
        }
        // PNG, TIFF and SGI are read row by row into the IFF image just as little, and every
        // sample comes back; the others come back whole at least.
        const std::string back = dir.file("back.iff");
        // These formats are read row by row, so their reading is held to the same memory bound.
        const bool streamed = std::string(format) == "png" || std::string(format) == "tiff" ||
                              std::string(format) == "sgi";
        const long before = peakMemoryOf([] { return 0; }).first;
        const auto [readPeak, readStatus] =
            peakMemoryOf([&] { return e.anytoiff(out.c_str(), back.c_str(), 0); });
        ASSERT_EQ(readStatus, 0) << "the reading failed";
        if (streamed && kMeasured) {
            EXPECT_LT(readPeak - before, decodedKiB / 4) << "KiB reading, above " << before;
        }
        // Streamed formats and IFF must round-trip every 16-bit sample exactly. JPEG and EXR are
        // not compared sample by sample.
        if (streamed || std::string(format) == "quon") {
            ILfile* a = ILopen(iff.c_str(), "r");
            ILfile* b = ILopen(back.c_str(), "r");
            ASSERT_TRUE(a && b);
            int32_t bpc = 0;
            ASSERT_EQ(ILgetbpp(b, &bpc), 0);
            EXPECT_EQ(bpc, 2);
            std::vector<uint16_t> lineA(size_t(kSide) * 4), lineB(lineA.size());
            for (int y = 0; y < kSide; ++y) {
                ASSERT_EQ(ILreadline(a, y, lineA.data(), nullptr), 0);
                ASSERT_EQ(ILreadline(b, y, lineB.data(), nullptr), 0);
                ASSERT_EQ(lineA, lineB) << "row " << y;
            }
            ILclose(a);
            ILclose(b);
        }
    }
}

// Checks that a JPEG cut at half its length fails with a "jpeg: " message that has more text after
// it, and that no output file is left.
TEST(imageServer, CutAndCorruptJpegFilesFail) {
    TempDirectory dir("imf-jpeg-cut");
    const auto& e = entries();
    ASSERT_NE(e.anytoiff, nullptr);
    writeNetpbm(dir.file("smooth.ppm"), smoothImage(256, 128, 3, 255), true);
    for (const char* kind : {"baseline", "progressive"}) {
        SCOPED_TRACE(kind);
        std::vector<std::string> args = {dir.file("smooth.ppm"), "-quality", "95"};
        if (std::string(kind) == "progressive")
            args.insert(args.end(), {"-interlace", "Plane"});
        const std::string whole = dir.file(std::string(kind) + ".jpg");
        args.push_back("jpeg:" + whole);
        const ProgramResult made = runProgram("convert", args, dir.path());
        ASSERT_EQ(made.status, 0) << made.err;
        // The whole file must convert, so the failure below comes from the cut alone.
        ASSERT_EQ(e.anytoiff(whole.c_str(), dir.file("whole.iff").c_str(), 0), 0) << lastError();
        const std::string bytes = TempDirectory::read(whole);
        const std::string cut = dir.file("cut.jpg");
        TempDirectory::write(cut, bytes.substr(0, bytes.size() / 2));
        EXPECT_EQ(e.anytoiff(cut.c_str(), dir.file("cut.iff").c_str(), 0), -1);
        EXPECT_NE(lastError().find("jpeg: "), std::string::npos) << lastError();
        EXPECT_GT(lastError().size(), std::string("jpeg: ").size());
        EXPECT_FALSE(std::filesystem::exists(dir.file("cut.iff")));
    }
}

// Checks that an EXR with only a Z channel is refused with a message naming the channels that are
// accepted, and that no output file is made.
TEST(imageServer, ExrWithoutImageChannelsFails) {
    TempDirectory dir("imf-exr-z");
    const auto& e = entries();
    ASSERT_NE(e.anytoiff, nullptr);
    const std::string exr = dir.file("depth.exr");
    writeExr(exr, 4, 3, {"Z"}, Imf::FLOAT, [](int x, int y, int) { return float(x + y); });
    EXPECT_EQ(e.anytoiff(exr.c_str(), dir.file("depth.iff").c_str(), 0), -1);
    EXPECT_NE(lastError().find("no R, G, B, Y or A channel"), std::string::npos) << lastError();
    EXPECT_FALSE(std::filesystem::exists(dir.file("depth.iff")));
}

namespace {

/// The samples of a module's image at (x, y) as RGBA, grey repeated and a missing alpha opaque.
uint32_t rgbaOf(const Image& image, int x, int y, int c) {
    // Pixels are interleaved with image.channels samples each. Grey repeats into the colours, and
    // a missing alpha reads as maxval.
    const uint16_t* px = image.row(y) + size_t(x) * size_t(image.channels);
    if (c < 3)
        return px[image.channels >= 3 ? c : 0];
    return image.hasAlpha() ? px[image.channels - 1] : image.maxval();
}

} // namespace

// Files in the forms other programs write (tiles, planes, orientations, palettes, interlacing,
// progressive and CMYK JPEG, bilevel TIFF) read as ImageMagick shows them: its own reading of
// the same file, turned upright, is the reference.
TEST(imageFormatModules, ReadAsImageMagickShowsTheSameFile) {
    // Checks that each module reads a file in the form ImageMagick wrote it and matches
    // ImageMagick's own upright reading of that file, sample for sample or within 1 for CMYK.
    TempDirectory dir("imf-forms");
    const struct {
        const char* fLabel;
        const char* fFormat; // module and ImageMagick's output prefix
        std::vector<std::string> fOptions;
        int fDepth;
        uint32_t fMaxval;
        uint32_t fTolerance;
    } rows[] = {
        {"TIFF top left", "tiff", {"-orient", "TopLeft"}, 4, 255, 0},
        {"TIFF top right", "tiff", {"-orient", "TopRight"}, 4, 255, 0},
        {"TIFF bottom right", "tiff", {"-orient", "BottomRight"}, 3, 65535, 0},
        {"TIFF bottom left", "tiff", {"-orient", "BottomLeft"}, 1, 255, 0},
        {"TIFF left top", "tiff", {"-orient", "LeftTop"}, 4, 255, 0},
        {"TIFF right top", "tiff", {"-orient", "RightTop"}, 4, 65535, 0},
        {"TIFF right bottom", "tiff", {"-orient", "RightBottom"}, 2, 255, 0},
        {"TIFF left bottom", "tiff", {"-orient", "LeftBottom"}, 3, 255, 0},
        {"TIFF tiles rgba", "tiff", {"-define", "tiff:tile-geometry=16x16"}, 4, 255, 0},
        {"TIFF tiles rgba 16", "tiff", {"-define", "tiff:tile-geometry=16x16"}, 4, 65535, 0},
        {"TIFF tiles grey 16", "tiff", {"-define", "tiff:tile-geometry=16x16"}, 1, 65535, 0},
        {"TIFF tiles in planes",
         "tiff",
         {"-define", "tiff:tile-geometry=16x16", "-interlace", "plane"},
         4,
         65535,
         0},
        {"TIFF tiles turned",
         "tiff",
         {"-define", "tiff:tile-geometry=16x16", "-orient", "RightTop"},
         4,
         255,
         0},
        {"TIFF bilevel", "tiff", {"-monochrome"}, 3, 255, 0},
        // Through libtiff's RGBA reader, which turns only half of the orientations itself.
        {"TIFF palette bottom right",
         "tiff",
         {"-type", "palette", "-orient", "BottomRight"},
         3,
         255,
         0},
        {"TIFF bilevel left top", "tiff", {"-monochrome", "-orient", "LeftTop"}, 3, 255, 0},
        {"TIFF bilevel right top", "tiff", {"-monochrome", "-orient", "RightTop"}, 3, 255, 0},
        {"TIFF palette right bottom",
         "tiff",
         {"-type", "palette", "-orient", "RightBottom"},
         3,
         255,
         0},
        {"TIFF palette left bottom",
         "tiff",
         {"-type", "palette", "-orient", "LeftBottom"},
         3,
         255,
         0},
        {"PNG palette with transparency", "png8", {}, 4, 255, 0},
        {"PNG interlaced", "png", {"-interlace", "PNG"}, 4, 255, 0},
        {"PNG interlaced 16", "png", {"-interlace", "PNG"}, 4, 65535, 0},
        {"PNG interlaced grey 16", "png", {"-interlace", "PNG"}, 1, 65535, 0},
        {"JPEG progressive", "jpeg", {"-quality", "95", "-interlace", "Plane"}, 3, 255, 0},
        {"JPEG CMYK", "jpeg", {"-quality", "95", "-colorspace", "CMYK"}, 3, 255, 1},
    };
    std::map<std::string, std::unique_ptr<ModuleHandle>> modules;
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fLabel);
        // png8 is only ImageMagick's name for a palette PNG, so the png module reads it.
        const std::string module = std::string(row.fFormat) == "png8" ? "png" : row.fFormat;
        auto& handle = modules[module];
        if (!handle)
            handle = std::make_unique<ModuleHandle>(module);
        ASSERT_TRUE(*handle);
        const PamImage pattern = patternImage(40, 24, row.fDepth, row.fMaxval);
        const std::string input = dir.file("in" + std::to_string(n) + ".pam");
        const std::string path = dir.file("file" + std::to_string(n++));
        writeNetpbm(input, pattern, false);
        std::vector<std::string> args = {input};
        args.insert(args.end(), row.fOptions.begin(), row.fOptions.end());
        // ImageMagick's prefix for a palette PNG is written "PNG8".
        args.push_back(std::string(row.fFormat == std::string("png8") ? "PNG8" : row.fFormat) +
                       ":" + path);
        const ProgramResult made = runProgram("convert", args, dir.path());
        ASSERT_EQ(made.status, 0) << made.err;
        // ImageMagick keeps CMYK as CMYK unless asked for RGB.
        const bool cmyk =
            std::find(row.fOptions.begin(), row.fOptions.end(), "CMYK") != row.fOptions.end();
        // -auto-orient turns the reference upright. Rotated orientations then give 24 x 40 instead
        // of 40 x 24, and the module must report the same size.
        std::vector<std::string> show = {path, "-auto-orient"};
        if (cmyk)
            show.insert(show.end(), {"-colorspace", "sRGB"});
        show.push_back("pam:-");
        const ProgramResult shown = runProgram("convert", show, dir.path());
        ASSERT_EQ(shown.status, 0) << shown.err;
        const PamImage reference = decodeNetpbm(shown.out);
        Image image;
        std::string why;
        ASSERT_EQ((*handle)->read(path.c_str(), image, why), 0) << why;
        // The size must match the upright reference, so a module that ignores the orientation tag
        // fails here.
        ASSERT_EQ(image.width, reference.width);
        ASSERT_EQ(image.height, reference.height);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                for (int c = 0; c < 4; ++c) {
                    // Compared at the reference's depth (ImageMagick may store 8 bits as 16).
                    uint32_t got = rgbaOf(image, x, y, c);
                    if (reference.maxval != image.maxval())
                        got = reference.maxval == 65535 ? got * 257 : (got * 255 + 32767) / 65535;
                    ASSERT_LE(difference(got, expectedRGBA(reference, x, y, c)), row.fTolerance)
                        << "x " << x << " y " << y << " channel " << c;
                }
    }
}

// EXR files that OpenEXR's own tools made (tiled, PIZ and ZIP), and one whose data window does
// not start at the origin, read with the data window's pixels.
TEST(imageServer, ExrFilesOfOpenExrToolsAndOffsetWindowsRead) {
    // Checks that EXR files made tiled by OpenEXR's exrmaketiled (PIZ, ZIP and uncompressed) read
    // back with alpha within half precision and colour within the premultiplied bound. It then
    // checks that a file whose data window is offset reads as just that window.
    TempDirectory dir("imf-exr-tools");
    const auto& e = entries();
    ASSERT_NE(e.anytoiff, nullptr);
    const PamImage pattern = patternImage(37, 21, 4, 65535);
    const std::string iff = dir.file("image.iff");
    writeIffPattern(iff, pattern);
    const std::string ours = dir.file("ours.exr");
    // The plug-in writes the starting EXR, which exrmaketiled then rewrites with 16 x 16 tiles and
    // each compression.
    ASSERT_EQ(e.ifftoany(iff.c_str(), ours.c_str(), "exr"), 0) << lastError();
    for (const char* compression : {"piz", "zip", "none"}) {
        SCOPED_TRACE(compression);
        const std::string tiled = dir.file(std::string("tiled-") + compression + ".exr");
        const ProgramResult made = runProgram(
            "exrmaketiled", {"-o", "-t", "16", "16", "-z", compression, ours, tiled}, dir.path());
        ASSERT_EQ(made.status, 0) << made.err << made.out;
        const std::string back = dir.file("back.iff");
        ASSERT_EQ(e.anytoiff(tiled.c_str(), back.c_str(), 0), 0) << lastError();
        const IffImage image = readIff(back);
        ASSERT_EQ(image.width, 37);
        ASSERT_EQ(image.height, 21);
        // Colour went in premultiplied and comes out straight again.
        for (int y = 0; y < 21; ++y)
            for (int x = 0; x < 37; ++x) {
                // Alpha went through a half, so the expected alpha is the half-rounded pattern
                // value.
                const double alpha = float(half(pattern.at(x, y, 3) / 65535.0f));
                ASSERT_TRUE(nearHalf(image.at(x, y, 3) / 65535.0, alpha)) << x << " " << y;
                for (int c = 0; c < 3; ++c)
                    ASSERT_TRUE(nearPremultiplied(image.at(x, y, c) / 65535.0,
                                                  pattern.at(x, y, c) / 65535.0, alpha))
                        << "x " << x << " y " << y << " channel " << c << ": "
                        << image.at(x, y, c) / 65535.0 << " for " << pattern.at(x, y, c) / 65535.0
                        << " at alpha " << alpha;
            }
    }

    // A data window from (5, 3) to (12, 8) inside a display window of 20 x 10.
    const std::string offset = dir.file("offset.exr");
    {
        // The display window spans 20 x 10 and the data window runs from (5, 3) to (12, 8), which
        // is 8 x 6 pixels.
        Imf::Header header(Imath::Box2i({0, 0}, {19, 9}), Imath::Box2i({5, 3}, {12, 8}));
        for (const char* name : {"R", "G", "B"})
            header.channels().insert(name, Imf::Channel(Imf::HALF));
        std::vector<half> values(8 * 6);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                values[size_t(y) * 8 + size_t(x)] = half(float(x + 8 * y) / 64.0f);
        Imf::FrameBuffer frame;
        // OpenEXR addresses a slice by base + x x stride + y x row stride with window coordinates.
        // Moving the base back by 5 + 3 x 8 samples makes (5, 3) land on values[0].
        char* base = reinterpret_cast<char*>(values.data() - 5 - 3 * 8);
        for (const char* name : {"R", "G", "B"})
            frame.insert(name, Imf::Slice(Imf::HALF, base, sizeof(half), sizeof(half) * 8));
        Imf::OutputFile file(offset.c_str(), header);
        file.setFrameBuffer(frame);
        // Writes the data window's six rows.
        file.writePixels(6);
    }
    const std::string back = dir.file("offset.iff");
    ASSERT_EQ(e.anytoiff(offset.c_str(), back.c_str(), 0), 0) << lastError();
    const IffImage image = readIff(back);
    // The IFF must be the 8 x 6 data window, not the 20 x 10 display window.
    ASSERT_EQ(image.width, 8);
    ASSERT_EQ(image.height, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_TRUE(nearHalf(image.at(x, y, 1) / 65535.0, float(x + 8 * y) / 64.0f))
                << "x " << x << " y " << y;
}
