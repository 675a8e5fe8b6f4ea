// Drives the SGI reader on the input bytes as a file in memory. Whatever opens must read every
// row and channel without reading or writing outside its buffers; samples stay within the range
// of the bytes per channel; the RGBA rows agree with the channel rows they are made of; reading a
// row twice gives the same samples. A budget of samples keeps one input fast, since run-length
// rows may share their packed bytes and so describe far more pixels than the file holds.
#include "fuzz/fuzzSupport.h"

#include <foundation/image/TsgiImage.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr uint64_t kSampleBudget = uint64_t(1) << 22;

[[noreturn]] void broken(const char* what, int y, int c) {
    std::fprintf(stderr, "sgiRead: %s (row %d, channel %d)\n", what, y, c);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TsgiImage image;
    if (image.openMemory(data, size) != 0) {
        if (image.isOpen() || image.errorMessage()[0] == '\0')
            broken("a failed open left the image open or gave no reason", -1, -1);
        return 0;
    }
    const int width = image.width();
    const int height = image.height();
    const int channels = image.channels();
    if (width <= 0 || height <= 0 || channels <= 0 ||
        (image.bytesPerChannel() != 1 && image.bytesPerChannel() != 2))
        broken("an open image with impossible sizes", -1, -1);
    const uint32_t limit = image.bytesPerChannel() == 1 ? 0xFF : 0xFFFF;
    std::vector<uint16_t> row(static_cast<size_t>(width));
    std::vector<uint16_t> again(static_cast<size_t>(width));
    std::vector<uint16_t> rgba(4 * static_cast<size_t>(width));
    std::vector<uint8_t> rgba8(4 * static_cast<size_t>(width));
    uint64_t spent = 0;
    for (int y = 0; y < height && spent < kSampleBudget; ++y) {
        bool whole = true;
        std::vector<std::vector<uint16_t>> rows;
        for (int c = 0; c < channels && spent < kSampleBudget; ++c, spent += uint64_t(width)) {
            if (image.readRow(y, c, row.data()) != 0) {
                whole = false;
                continue;
            }
            for (int x = 0; x < width; ++x)
                if (row[size_t(x)] > limit)
                    broken("a sample beyond the channel's range", y, c);
            if (image.readRow(y, c, again.data()) != 0 || again != row)
                broken("a row read twice differs", y, c);
            if (c < 4)
                rows.push_back(row);
        }
        const int status = image.readRGBA16(y, rgba.data());
        const int status8 = image.readRGBA(y, rgba8.data());
        spent += 8 * uint64_t(width);
        if ((status == 0) != (status8 == 0))
            broken("the 8-bit and 16-bit RGBA readers disagree on success", y, -1);
        if (!whole || status != 0 || int(rows.size()) != std::min(channels, 4))
            continue;
        const uint32_t scale = limit == 0xFF ? 257 : 1;
        for (int x = 0; x < width; ++x) {
            const size_t p = 4 * size_t(x);
            const auto& colour0 = rows[0];
            for (int k = 0; k < 3; ++k) {
                const uint32_t want = (channels >= 3 ? rows[size_t(k)] : colour0)[size_t(x)];
                if (rgba[p + size_t(k)] != want * scale)
                    broken("an RGBA colour differs from its channel row", y, k);
            }
            const uint32_t alpha = channels == 2   ? rows[1][size_t(x)] * scale
                                   : channels >= 4 ? rows[3][size_t(x)] * scale
                                                   : 0xFFFF;
            if (rgba[p + 3] != alpha)
                broken("an RGBA alpha differs from its channel row", y, 3);
            for (int k = 0; k < 4; ++k)
                if (rgba8[p + size_t(k)] != (uint32_t(rgba[p + size_t(k)]) * 255 + 32767) / 65535)
                    broken("an 8-bit RGBA sample is not the rounded 16-bit one", y, k);
        }
    }
    // Out-of-range requests fail cleanly.
    if (image.readRow(-1, 0, row.data()) == 0 || image.readRow(height, 0, row.data()) == 0 ||
        image.readRow(0, channels, row.data()) == 0)
        broken("a row outside the image was read", -1, -1);
    return 0;
}
