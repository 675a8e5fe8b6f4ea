// `foundation image` on OpenEXR images that stay floating point: files written through OpenEXR's
// own library (as a renderer writes them) and by its `exrmaketiled`, converted and resampled by
// the tool as a separate process, and read back with OpenEXR, value for value: beyond [0, 1],
// negative, and at each channel's own sample type.
#include "tests/testing/runProgram.h"
#include "tests/testing/scopedVariable.h"
#include "tests/testing/tempDirectory.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfRgbaFile.h>
#include <half.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace foundation::testing;

namespace {

struct Channel {
    const char* name;
    Imf::PixelType type;
};

/// An OpenEXR picture as OpenEXR reads it: each channel's samples as floats, row by row.
struct Picture {
    Imath::Box2i window;
    std::vector<std::string> names;
    std::vector<Imf::PixelType> types;
    std::vector<std::vector<float>> values;
    int width() const { return window.max.x - window.min.x + 1; }
    int height() const { return window.max.y - window.min.y + 1; }
    float at(size_t c, int x, int y) const { return values[c][size_t(y) * width() + x]; }
};

/// Writes `path` through OpenEXR's general interface: channel c at (x, y) of the data window
/// (from its corner) is value(x, y, c), stored at the channel's type.
void writeExr(const std::string& path, const Imath::Box2i& window,
              const std::vector<Channel>& channels,
              const std::function<float(int, int, size_t)>& value) {
    Imf::Header header(window, window);
    for (const Channel& c : channels)
        header.channels().insert(c.name, Imf::Channel(c.type));
    const int width = window.max.x - window.min.x + 1, height = window.max.y - window.min.y + 1;
    // OpenEXR writes from a frame buffer of the channels' own types.
    std::vector<std::vector<float>> floats(channels.size());
    std::vector<std::vector<half>> halves(channels.size());
    Imf::FrameBuffer frame;
    for (size_t c = 0; c < channels.size(); ++c) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                floats[c].push_back(value(x, y, c));
                halves[c].push_back(half(floats[c].back()));
            }
        frame.insert(channels[c].name,
                     channels[c].type == Imf::HALF
                         ? Imf::Slice::Make(Imf::HALF, halves[c].data(), window)
                         : Imf::Slice::Make(Imf::FLOAT, floats[c].data(), window));
    }
    Imf::OutputFile file(path.c_str(), header);
    file.setFrameBuffer(frame);
    file.writePixels(height);
}

Picture readExr(const std::string& path) {
    Imf::InputFile file(path.c_str());
    Picture picture;
    picture.window = file.header().dataWindow();
    Imf::FrameBuffer frame;
    const Imf::ChannelList& list = file.header().channels();
    for (auto it = list.begin(); it != list.end(); ++it) {
        picture.names.push_back(it.name());
        picture.types.push_back(it.channel().type);
    }
    picture.values.resize(picture.names.size());
    for (size_t c = 0; c < picture.names.size(); ++c) {
        picture.values[c].resize(size_t(picture.width()) * picture.height());
        frame.insert(picture.names[c],
                     Imf::Slice::Make(Imf::FLOAT, picture.values[c].data(), picture.window));
    }
    file.setFrameBuffer(frame);
    file.readPixels(picture.window.min.y, picture.window.max.y);
    return picture;
}

/// Values a renderer gives: beyond 1, negative, tiny, and large; multiples of 1/8 below 2048 so
/// that halves hold them exactly, and a float's fraction on top for float channels.
float renderValue(int x, int y, size_t c, Imf::PixelType type) {
    const float base = float((x * 7 + y * 13 + int(c) * 5) % 29 - 9) * 0.875f;
    const float v = (x + y) % 5 == 0 ? base * 200.0f : base;
    return type == Imf::FLOAT ? v * 1.0000123f + 1e-7f : v;
}

class ExrTool : public ::testing::Test {
protected:
    ProgramResult run(const std::vector<std::string>& args) {
        return runProgram(FOUNDATION_TOOL, args, fDir.path(), {},
                          {"TMPDIR=" + fTemporaries.path().string()});
    }
    std::string file(const std::string& name) const { return fDir.file(name); }

    ScopedVariable fNoServer{"FOUNDATION_IMAGE_SERVER", nullptr};
    ScopedVariable fNoLocation{"QUON_LOCATION", nullptr};
    TempDirectory fDir{"exrTool"};
    TempDirectory fTemporaries{"exrToolTmp"};
};

TEST_F(ExrTool, ConvertKeepsTheValuesAndTheirTypes) {
    const struct {
        const char* label;
        std::vector<Channel> channels;
        Imath::Box2i window;
        bool tiled; ///< made tiled by exrmaketiled from the scanline file
    } cases[] = {
        {"float RGBA",
         {{"R", Imf::FLOAT}, {"G", Imf::FLOAT}, {"B", Imf::FLOAT}, {"A", Imf::FLOAT}},
         Imath::Box2i({0, 0}, {36, 21}),
         false},
        {"half RGB, window off the origin",
         {{"R", Imf::HALF}, {"G", Imf::HALF}, {"B", Imf::HALF}},
         Imath::Box2i({5, -3}, {44, 30}),
         false},
        {"half luminance and float alpha",
         {{"Y", Imf::HALF}, {"A", Imf::FLOAT}},
         Imath::Box2i({0, 0}, {9, 300}),
         false},
        {"tiled half RGBA",
         {{"R", Imf::HALF}, {"G", Imf::HALF}, {"B", Imf::HALF}, {"A", Imf::HALF}},
         Imath::Box2i({0, 0}, {70, 45}),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        writeExr(file("in.exr"), c.window, c.channels,
                 [&](int x, int y, size_t k) { return renderValue(x, y, k, c.channels[k].type); });
        std::string in = "in.exr";
        if (c.tiled) {
            const ProgramResult made =
                runProgram("exrmaketiled", {"-t", "16", "16", "in.exr", "tiled.exr"}, fDir.path());
            ASSERT_EQ(made.status, 0) << "OpenEXR's exrmaketiled is needed: " << made.err;
            in = "tiled.exr";
        }
        const Picture source = readExr(file(in));
        for (const char* depth : {"", "float"}) {
            SCOPED_TRACE(depth);
            std::vector<std::string> args{"image", "convert"};
            if (*depth)
                args.insert(args.end(), {"--depth", depth});
            args.insert(args.end(), {in, "out.exr"});
            const ProgramResult converted = run(args);
            ASSERT_EQ(converted.status, 0) << converted.err;
            EXPECT_EQ(converted.err, ""); // nothing was clamped or scaled
            const Picture out = readExr(file("out.exr"));
            EXPECT_EQ(out.window, source.window);
            EXPECT_EQ(out.names, source.names);
            EXPECT_EQ(out.types, source.types);
            EXPECT_EQ(out.values, source.values);
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(fTemporaries.path()));
}

TEST_F(ExrTool, IntoIntegerFormatsTheValuesAreClampedAndSaid) {
    const std::vector<Channel> rgb{{"R", Imf::FLOAT}, {"G", Imf::FLOAT}, {"B", Imf::HALF}};
    const float values[] = {4.0f, -1.5f, 0.5f};
    writeExr(file("in.exr"), Imath::Box2i({0, 0}, {5, 3}), rgb,
             [&](int, int, size_t c) { return values[c]; });
    const ProgramResult converted = run({"image", "convert", "in.exr", "out.png"});
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(converted.err, "foundation image convert: note: in.exr holds floating-point "
                             "samples: clamped to [0, 1] and scaled to 16 bits\n");
    // The 16-bit PNG read back with ImageMagick: 4 is white, -1.5 black, 0.5 half way (rounded).
    const ProgramResult pam = runProgram("convert", {file("out.png"), "pam:-"}, fDir.path());
    ASSERT_EQ(pam.status, 0) << "ImageMagick's convert is needed: " << pam.err;
    const std::string tail = pam.out.substr(pam.out.size() - 6);
    EXPECT_EQ(tail, std::string("\xFF\xFF\x00\x00\x80\x00", 6));
    EXPECT_NE(pam.out.find("MAXVAL 65535\n"), std::string::npos);

    // A format of integer samples cannot be asked for floating point: nothing is written.
    for (const char* out : {"out.tif", "x.png", "x.iff"}) {
        SCOPED_TRACE(out);
        const ProgramResult refused = run({"image", "convert", "--depth", "float", "in.exr", out});
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("at floating point: format \""), std::string::npos)
            << refused.err;
        EXPECT_NE(refused.err.find("holds integer samples only"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(file("x.png")));
    EXPECT_FALSE(std::filesystem::exists(file("x.iff")));

    // Integer samples into OpenEXR at floating point: the 16-bit PNG's levels as halves.
    const ProgramResult widened = run({"image", "convert", "--depth", "float", "out.png", "w.exr"});
    ASSERT_EQ(widened.status, 0) << widened.err;
    const Picture fromPng = readExr(file("w.exr")); // B, G, R
    EXPECT_EQ(fromPng.at(2, 0, 0), 1.0f);
    EXPECT_EQ(fromPng.at(1, 0, 0), 0.0f);
    EXPECT_EQ(fromPng.at(0, 0, 0), float(half(32768.0f / 65535.0f)));

    // --depth 16 into OpenEXR takes the 16-bit path, and says so.
    const ProgramResult sixteen = run({"image", "convert", "--depth", "16", "in.exr", "c.exr"});
    ASSERT_EQ(sixteen.status, 0) << sixteen.err;
    EXPECT_NE(sixteen.err.find("clamped to [0, 1]"), std::string::npos);
    const Picture clamped = readExr(file("c.exr")); // B, G, R in name order
    EXPECT_EQ(clamped.at(1, 0, 0), 0.0f);
    EXPECT_EQ(clamped.at(2, 0, 0), 1.0f);
}

TEST_F(ExrTool, LuminanceChromaFilesHaveNoFloatPath) {
    // RY and BY make colour only through OpenEXR's RGBA interface, which the plug-in reads.
    {
        Imf::RgbaOutputFile out(file("yc.exr").c_str(), 8, 4, Imf::WRITE_YC);
        std::vector<Imf::Rgba> pixels(32, Imf::Rgba(0.25f, 0.5f, 0.75f, 1.0f));
        out.setFrameBuffer(pixels.data(), 1, 8);
        out.writePixels(4);
    }
    const ProgramResult plain = run({"image", "convert", "yc.exr", "out.exr"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.err.find("clamped to [0, 1] and scaled to 16 bits"), std::string::npos);
    const ProgramResult refused =
        run({"image", "convert", "--depth", "float", "yc.exr", "float.exr"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("cannot read yc.exr at floating point: luminance-chroma"),
              std::string::npos)
        << refused.err;
}

TEST_F(ExrTool, CutFileFailsAndLeavesNoOutput) {
    const std::vector<Channel> rgba{
        {"R", Imf::FLOAT}, {"G", Imf::FLOAT}, {"B", Imf::FLOAT}, {"A", Imf::HALF}};
    writeExr(file("whole.exr"), Imath::Box2i({0, 0}, {199, 149}), rgba,
             [&](int x, int y, size_t c) { return renderValue(x, y, c, rgba[c].type); });
    const std::string bytes = TempDirectory::read(file("whole.exr"));
    {
        std::ofstream cut(file("cut.exr"), std::ios::binary);
        cut.write(bytes.data(), std::streamsize(bytes.size() * 2 / 3));
    }
    for (const auto& args :
         {std::vector<std::string>{"image", "convert", "cut.exr", "out.exr"},
          std::vector<std::string>{"image", "zoom", "cut.exr", "out.exr", "50x40"}}) {
        SCOPED_TRACE(args[1]);
        const ProgramResult failed = run(args);
        EXPECT_EQ(failed.status, 1);
        EXPECT_EQ(failed.err.rfind("foundation image " + args[1] + ": cannot read cut.exr: ", 0),
                  0u)
            << failed.err;
        EXPECT_FALSE(std::filesystem::exists(file("out.exr")));
    }
}

/// The area-weighted mean of the resampling rule, in doubles: output (x, y) covers the source's
/// [(x - 0.5) sx, (x + 0.5) sx] x [(y - 0.5) sy, (y + 0.5) sy], cut to the image.
double areaMean(const Picture& p, size_t c, int width, int height, int x, int y) {
    const double sx = double(p.width()) / width, sy = double(p.height()) / height;
    const double x0 = (x - 0.5) * sx, x1 = (x + 0.5) * sx, y0 = (y - 0.5) * sy, y1 = (y + 0.5) * sy;
    double sum = 0, weights = 0;
    for (int j = 0; j < p.height(); ++j)
        for (int i = 0; i < p.width(); ++i) {
            const double w = std::max(0.0, std::min(x1, i + 1.0) - std::max(x0, double(i))) *
                             std::max(0.0, std::min(y1, j + 1.0) - std::max(y0, double(j)));
            sum += w * p.at(c, i, j);
            weights += w;
        }
    return sum / weights;
}

TEST_F(ExrTool, ZoomResamplesAtFloatingPoint) {
    const std::vector<Channel> channels{
        {"R", Imf::FLOAT}, {"G", Imf::FLOAT}, {"B", Imf::HALF}, {"A", Imf::HALF}};
    // A flat image keeps its values exactly, far outside [0, 1] too, at any size.
    const float flat[] = {4.0f, -1.5f, 1000.0f, 0.25f};
    writeExr(file("flat.exr"), Imath::Box2i({3, 2}, {12, 8}), channels,
             [&](int, int, size_t c) { return flat[c]; });
    for (const auto& [width, height] : {std::pair{4, 3}, std::pair{23, 11}, std::pair{1, 1}}) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        SCOPED_TRACE(size);
        const ProgramResult zoomed = run({"image", "zoom", "flat.exr", "z.exr", size});
        ASSERT_EQ(zoomed.status, 0) << zoomed.err;
        EXPECT_EQ(zoomed.err, "");
        const Picture out = readExr(file("z.exr"));
        ASSERT_EQ(out.width(), width);
        ASSERT_EQ(out.height(), height);
        EXPECT_EQ(out.names, (std::vector<std::string>{"A", "B", "G", "R"}));
        EXPECT_EQ(out.types,
                  (std::vector<Imf::PixelType>{Imf::HALF, Imf::HALF, Imf::FLOAT, Imf::FLOAT}));
        const float inNameOrder[] = {flat[3], flat[2], flat[1], flat[0]};
        for (size_t c = 0; c < 4; ++c)
            for (float v : out.values[c])
                ASSERT_EQ(v, inNameOrder[c]) << out.names[c];
    }
    // A varied image: the plain area means, within float (and half) precision.
    writeExr(file("in.exr"), Imath::Box2i({0, 0}, {30, 17}), channels,
             [&](int x, int y, size_t c) { return renderValue(x, y, c, channels[c].type); });
    const Picture source = readExr(file("in.exr"));
    for (const auto& [width, height] : {std::pair{15, 9}, std::pair{7, 40}, std::pair{64, 5}}) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        SCOPED_TRACE(size);
        const ProgramResult zoomed = run({"image", "zoom", "in.exr", "z.exr", size});
        ASSERT_EQ(zoomed.status, 0) << zoomed.err;
        const Picture out = readExr(file("z.exr"));
        ASSERT_EQ(out.names, source.names);
        int wrong = 0;
        for (size_t c = 0; c < out.names.size(); ++c) {
            const double precision = out.types[c] == Imf::HALF ? 1.0 / 1024 : 1e-6;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const double want = areaMean(source, c, width, height, x, y);
                    wrong += std::abs(out.at(c, x, y) - want) >
                             precision * std::max(1.0, std::abs(want));
                }
        }
        EXPECT_EQ(wrong, 0);
    }
    // The source's own size leaves every value as it is, as at 8 and 16 bits.
    ASSERT_EQ(run({"image", "zoom", "in.exr", "same.exr", "31x18"}).status, 0);
    EXPECT_EQ(readExr(file("same.exr")).values, source.values);
    EXPECT_TRUE(std::filesystem::is_empty(fTemporaries.path()));
}

TEST_F(ExrTool, MissingFloatModuleFallsBackOrIsReported) {
    const std::vector<Channel> rgb{{"R", Imf::FLOAT}, {"G", Imf::FLOAT}, {"B", Imf::HALF}};
    const float values[] = {4.0f, -1.5f, 0.5f};
    writeExr(file("in.exr"), Imath::Box2i({0, 0}, {5, 3}), rgb,
             [&](int, int, size_t c) { return values[c]; });
    const auto runWithout = [&](const std::string& module, const std::vector<std::string>& args) {
        return runProgram(
            FOUNDATION_TOOL, args, fDir.path(), {},
            {"TMPDIR=" + fTemporaries.path().string(), "FOUNDATION_EXR_FLOAT=" + module});
    };
    const std::string none = file("none/exrFloat.so");
    // OpenEXR to OpenEXR goes through the plug-in at 16 bits instead, and says so.
    for (const auto& args :
         {std::vector<std::string>{"image", "convert", "in.exr", "out.exr"},
          std::vector<std::string>{"image", "zoom", "in.exr", "out.exr", "3x2"}}) {
        SCOPED_TRACE(args[1]);
        std::filesystem::remove(file("out.exr"));
        const ProgramResult r = runWithout(none, args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "foundation " + args[0] + " " + args[1] +
                             ": note: in.exr holds floating-point samples: clamped to [0, 1] "
                             "and scaled to 16 bits\n");
        const Picture clamped = readExr(file("out.exr")); // B, G, R in name order
        EXPECT_EQ(clamped.at(0, 0, 0), 0.5f);
        EXPECT_EQ(clamped.at(1, 0, 0), 0.0f);
        EXPECT_EQ(clamped.at(2, 0, 0), 1.0f);
    }
    // Floating point asked for: refused, with what is missing, and nothing written.
    const ProgramResult refused =
        runWithout(none, {"image", "convert", "--depth", "float", "in.exr", "f.exr"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err.rfind("foundation image convert: floating-point OpenEXR support is not "
                                "installed (" +
                                    none,
                                0),
              0u)
        << refused.err;
    EXPECT_NE(refused.err.find("foundation-image-server"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(file("f.exr")));
    // An integer source needs no float path: its levels are written as halves all the same.
    ASSERT_EQ(run({"image", "convert", "in.exr", "out.png"}).status, 0);
    const ProgramResult widened =
        runWithout(none, {"image", "convert", "--depth", "float", "out.png", "w.exr"});
    ASSERT_EQ(widened.status, 0) << widened.err;
    EXPECT_EQ(readExr(file("w.exr")).at(2, 0, 0), 1.0f);
    // A file that is not the module: the loader's reason, or the missing entry point, is said.
    TempDirectory::write(file("exrFloat.so"), "not a module");
    const std::string library =
        (std::filesystem::path(FOUNDATION_TOOL).parent_path().parent_path() / "lib" /
         "libfoundation.so.1")
            .string();
    for (const std::string& module : {file("exrFloat.so"), library}) {
        SCOPED_TRACE(module);
        const ProgramResult r =
            runWithout(module, {"image", "convert", "--depth", "float", "in.exr", "f.exr"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("not installed (" + module), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(file("f.exr")));
    }
    EXPECT_TRUE(std::filesystem::is_empty(fTemporaries.path()));
}

} // namespace
