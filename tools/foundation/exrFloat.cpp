// OpenEXR at floating point for the image commands. Samples are copied as OpenEXR stores them:
// colour stays premultiplied by alpha, so a float-to-float conversion neither divides by alpha
// nor multiplies again (which would lose the colour of transparent pixels and round twice), and
// resampling premultiplied colour is the right mean for it. Rows go through a buffer of one band
// (copying) or one row (resampling) whose frame-buffer slices have a row stride of zero where
// they serve every row, so no copy of the whole picture is made.
#include "exrFloat.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <half.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

namespace foundation::tool {
namespace {

/// The channels a picture is made of, in the order they are interleaved.
const char* const kNames[] = {"R", "G", "B", "A", "Y"};

/// The largest image read, in pixels, as in the plug-in's modules.
constexpr uint64_t kMaxPixels = uint64_t(1) << 28;

struct Layout {
    std::vector<std::string> names;
    std::vector<Imf::PixelType> types;
};

ExrStatus layoutOf(const Imf::Header& header, Layout& layout, std::string& why) {
    const Imf::ChannelList& list = header.channels();
    // Luminance-chroma files need OpenEXR's RGBA interface to become colour, which works in
    // halves of 0 to 1 only as the plug-in uses it.
    if (list.findChannel("RY") || list.findChannel("BY")) {
        why = "luminance-chroma channels (RY, BY) are read at 16 bits only";
        return ExrStatus::kExrNotFloat;
    }
    for (const char* name : kNames) {
        const Imf::Channel* channel = list.findChannel(name);
        if (!channel)
            continue;
        if (channel->xSampling != 1 || channel->ySampling != 1) {
            why = std::string("channel ") + name + " is subsampled: read at 16 bits only";
            return ExrStatus::kExrNotFloat;
        }
        layout.names.push_back(name);
        layout.types.push_back(channel->type);
    }
    if (layout.names.empty()) {
        why = "no R, G, B, Y or A channel";
        return ExrStatus::kExrReadFailed;
    }
    // The plug-in's bound: a damaged header claiming more is refused before any allocation.
    const Imath::Box2i window = header.dataWindow();
    const int64_t width = int64_t(window.max.x) - window.min.x + 1;
    const int64_t height = int64_t(window.max.y) - window.min.y + 1;
    if (width <= 0 || height <= 0) {
        why = "empty image";
        return ExrStatus::kExrReadFailed;
    }
    if (uint64_t(width) * uint64_t(height) > kMaxPixels) {
        why = "image too large";
        return ExrStatus::kExrReadFailed;
    }
    return ExrStatus::kExrDone;
}

size_t sampleBytes(Imf::PixelType type) {
    return type == Imf::HALF ? 2 : 4;
}

/// A slice that puts column `x0` of every row at `row` (a row stride of zero).
Imf::Slice rowSlice(float* row, size_t stride, int32_t x0) {
    // Formed as an integer: the base lies before the buffer when the window starts right of 0.
    char* base = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(row) -
                                         static_cast<uintptr_t>(int64_t(x0)) * stride);
    return Imf::Slice(Imf::FLOAT, base, stride, 0);
}

/// A header of `width` x `height` pixels at the origin, ZIP-compressed, with `layout`'s channels.
Imf::Header headerOf(const Layout& layout, int32_t width, int32_t height) {
    Imf::Header header(width, height);
    header.compression() = Imf::ZIP_COMPRESSION;
    for (size_t c = 0; c < layout.names.size(); ++c)
        header.channels().insert(layout.names[c], Imf::Channel(layout.types[c]));
    return header;
}

} // namespace

ExrStatus exrCopyFloat(const std::string& in, const std::string& out, std::string& why) {
    ExrStatus failing = ExrStatus::kExrReadFailed;
    bool created = false;
    try {
        Imf::InputFile input(in.c_str());
        const Imf::Header& from = input.header();
        Layout layout;
        const ExrStatus status = layoutOf(from, layout, why);
        if (status != ExrStatus::kExrDone)
            return status;
        const Imath::Box2i window = from.dataWindow();
        const int64_t width = int64_t(window.max.x) - window.min.x + 1;
        const int64_t height = int64_t(window.max.y) - window.min.y + 1;
        Imf::Header header(from.displayWindow(), window, from.pixelAspectRatio(),
                           from.screenWindowCenter(), from.screenWindowWidth(), Imf::INCREASING_Y,
                           Imf::ZIP_COMPRESSION);
        for (size_t c = 0; c < layout.names.size(); ++c)
            header.channels().insert(layout.names[c], Imf::Channel(layout.types[c]));
        failing = ExrStatus::kExrWriteFailed;
        Imf::OutputFile output(out.c_str(), header);
        created = true;
        // Bands of about 64 K pixels, the size the plug-in's OpenEXR module reads in.
        const int64_t band = std::max<int64_t>(1, std::min<int64_t>(height, 65536 / width + 1));
        std::vector<std::vector<char>> buffers(layout.names.size());
        for (size_t c = 0; c < buffers.size(); ++c)
            buffers[c].resize(size_t(band * width) * sampleBytes(layout.types[c]));
        for (int64_t top = 0; top < height; top += band) {
            const int64_t rows = std::min(band, height - top);
            const int y0 = int(window.min.y + top);
            Imf::FrameBuffer frame;
            for (size_t c = 0; c < buffers.size(); ++c)
                frame.insert(layout.names[c],
                             Imf::Slice::Make(layout.types[c], buffers[c].data(),
                                              Imath::V2i(window.min.x, y0), width, rows));
            failing = ExrStatus::kExrReadFailed;
            input.setFrameBuffer(frame);
            input.readPixels(y0, int(y0 + rows - 1));
            failing = ExrStatus::kExrWriteFailed;
            output.setFrameBuffer(frame);
            output.writePixels(int(rows));
        }
        return ExrStatus::kExrDone;
    } catch (const std::exception& e) {
        why = e.what();
        // What was written of OUT would look like a whole image to a reader that fills the
        // missing rows.
        if (created)
            std::remove(out.c_str());
        return failing;
    }
}

struct ExrFloatRows::Impl {
    std::unique_ptr<Imf::InputFile> file;
    Layout layout;
    int32_t top = 0;
    std::vector<float> row;
};

ExrFloatRows::ExrFloatRows() : fImpl(std::make_unique<Impl>()) {}
ExrFloatRows::~ExrFloatRows() = default;

ExrStatus ExrFloatRows::open(const std::string& path, std::string& why) {
    try {
        fImpl->file = std::make_unique<Imf::InputFile>(path.c_str());
        const ExrStatus status = layoutOf(fImpl->file->header(), fImpl->layout, why);
        if (status != ExrStatus::kExrDone)
            return status;
        const Imath::Box2i window = fImpl->file->header().dataWindow();
        const int64_t w = int64_t(window.max.x) - window.min.x + 1;
        const int64_t h = int64_t(window.max.y) - window.min.y + 1;
        width = int32_t(w);
        height = int32_t(h);
        channels = fImpl->layout.names.size();
        fImpl->top = window.min.y;
        fImpl->row.resize(size_t(width) * channels);
        const size_t stride = channels * sizeof(float);
        Imf::FrameBuffer frame;
        for (size_t c = 0; c < channels; ++c)
            frame.insert(fImpl->layout.names[c],
                         rowSlice(fImpl->row.data() + c, stride, window.min.x));
        fImpl->file->setFrameBuffer(frame);
        return ExrStatus::kExrDone;
    } catch (const std::exception& e) {
        why = e.what();
        return ExrStatus::kExrReadFailed;
    }
}

bool ExrFloatRows::read(int32_t y, float* row, std::string& why) {
    try {
        fImpl->file->readPixels(fImpl->top + y);
        std::memcpy(row, fImpl->row.data(), fImpl->row.size() * sizeof(float));
        return true;
    } catch (const std::exception& e) {
        why = e.what();
        return false;
    }
}

struct ExrFloatWriter::Impl {
    std::unique_ptr<Imf::OutputFile> file;
    std::string path;
    Layout layout;
    size_t width = 0;
    // One row of each channel at the channel's own type: OpenEXR converts types on reading only.
    std::vector<std::vector<char>> planes;
};

ExrFloatWriter::ExrFloatWriter() : fImpl(std::make_unique<Impl>()) {}

ExrFloatWriter::~ExrFloatWriter() {
    // Not closed: what was written is not the whole image.
    if (fImpl->file) {
        fImpl->file.reset();
        std::remove(fImpl->path.c_str());
    }
}

bool ExrFloatWriter::create(const std::string& path, const ExrFloatRows& like, int32_t width,
                            int32_t height, std::string& why) {
    try {
        fImpl->file = std::make_unique<Imf::OutputFile>(
            path.c_str(), headerOf(like.fImpl->layout, width, height));
        fImpl->path = path;
        fImpl->layout = like.fImpl->layout;
        fImpl->width = size_t(width);
        fImpl->planes.resize(like.channels);
        Imf::FrameBuffer frame;
        for (size_t c = 0; c < like.channels; ++c) {
            const Imf::PixelType type = fImpl->layout.types[c];
            fImpl->planes[c].resize(size_t(width) * sampleBytes(type));
            frame.insert(fImpl->layout.names[c],
                         Imf::Slice(type, fImpl->planes[c].data(), sampleBytes(type), 0));
        }
        fImpl->file->setFrameBuffer(frame);
        return true;
    } catch (const std::exception& e) {
        why = e.what();
        return false;
    }
}

bool ExrFloatWriter::write(const float* row, std::string& why) {
    try {
        const size_t channels = fImpl->planes.size();
        for (size_t c = 0; c < channels; ++c) {
            char* plane = fImpl->planes[c].data();
            for (size_t x = 0; x < fImpl->width; ++x) {
                const float v = row[x * channels + c];
                switch (fImpl->layout.types[c]) {
                case Imf::HALF: {
                    const half h(v);
                    std::memcpy(plane + 2 * x, &h, 2);
                    break;
                }
                case Imf::UINT: {
                    // Means of counts (object ids and the like) rounded and kept in range.
                    const double d = std::clamp(std::nearbyint(double(v)), 0.0, 4294967295.0);
                    const uint32_t u = d == d ? uint32_t(d) : 0u;
                    std::memcpy(plane + 4 * x, &u, 4);
                    break;
                }
                default: std::memcpy(plane + 4 * x, &v, 4); break;
                }
            }
        }
        fImpl->file->writePixels(1);
        return true;
    } catch (const std::exception& e) {
        why = e.what();
        return false;
    }
}

bool ExrFloatWriter::close(std::string& why) {
    try {
        fImpl->file.reset(); // the destructor writes the line offsets
        return true;
    } catch (const std::exception& e) {
        why = e.what();
        return false;
    }
}

} // namespace foundation::tool
