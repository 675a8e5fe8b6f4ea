// OpenEXR through its RGBA interface, which also serves luminance and chroma files. The image
// in memory holds 16-bit integers, so half values are clamped to 0..1 and mapped to 0..65535 on
// reading (not-a-number reads as 0); writing stores sample / maximum as half, ZIP-compressed.
// Values are taken as they are stored: no transfer curve is applied either way. OpenEXR keeps
// colour premultiplied by alpha, the image in memory keeps it straight (as every other format
// module hands it over): colour is divided by alpha on reading and multiplied on writing.
#include "imageServer/imfFormat.h"

#include <ImfArray.h>
#include <ImfHeader.h>
#include <ImfRgbaFile.h>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

using foundation::imf::Image;

bool recognise(const unsigned char* head, size_t size) {
    return size >= 4 && head[0] == 0x76 && head[1] == 0x2F && head[2] == 0x31 && head[3] == 0x01;
}

uint16_t fromHalf(float v) {
    if (!(v > 0.0f)) // also catches not-a-number
        return 0;
    if (v >= 1.0f)
        return 0xFFFF;
    return uint16_t(std::lround(double(v) * 65535.0));
}

int read(const char* path, Image& image, std::string& why) {
    try {
        Imf::RgbaInputFile file(path);
        const Imath::Box2i window = file.dataWindow();
        const int64_t width = int64_t(window.max.x) - window.min.x + 1;
        const int64_t height = int64_t(window.max.y) - window.min.y + 1;
        const Imf::RgbaChannels present = file.channels();
        // A file of other channels only (depth, normals...) has nothing the image can show;
        // reading it through the RGBA interface would give a black picture and no hint why.
        if ((present &
             (Imf::WRITE_R | Imf::WRITE_G | Imf::WRITE_B | Imf::WRITE_Y | Imf::WRITE_A)) == 0) {
            why = "no R, G, B, Y or A channel";
            return -1;
        }
        const bool alpha = (present & Imf::WRITE_A) != 0;
        const bool grey =
            (present & (Imf::WRITE_R | Imf::WRITE_G | Imf::WRITE_B | Imf::WRITE_C)) == 0 &&
            (present & Imf::WRITE_Y) != 0;
        const int channels = (grey ? 1 : 3) + (alpha ? 1 : 0);
        if (!foundation::imf::allocate(image, width, height, channels, 16, why))
            return -1;
        // One band of rows at a time keeps the half buffer small next to the image.
        const int64_t band = std::max<int64_t>(1, std::min<int64_t>(height, 65536 / width + 1));
        Imf::Array2D<Imf::Rgba> pixels(band, width);
        for (int64_t top = 0; top < height; top += band) {
            const int64_t rows = std::min(band, height - top);
            const int64_t y0 = window.min.y + top;
            // The frame buffer is addressed from the data window's origin.
            Imf::Rgba* base = &pixels[0][0] - window.min.x - y0 * width;
            file.setFrameBuffer(base, 1, size_t(width));
            file.readPixels(int(y0), int(y0 + rows - 1));
            for (int64_t r = 0; r < rows; ++r) {
                uint16_t* out = image.row(int32_t(top + r));
                for (int64_t x = 0; x < width; ++x) {
                    const Imf::Rgba& p = pixels[r][x];
                    uint16_t* o = out + x * channels;
                    const float a = p.a;
                    // Straight colour is the premultiplied one divided by alpha. Where alpha is
                    // 0 (or not a number) the stored colour is what is left: it is the light a
                    // transparent pixel adds, and dividing would give nothing meaningful.
                    const auto straight = [&](float v) {
                        return alpha && a > 0.0f ? float(double(v) / double(a)) : v;
                    };
                    o[0] = fromHalf(straight(p.r));
                    if (!grey) {
                        o[1] = fromHalf(straight(p.g));
                        o[2] = fromHalf(straight(p.b));
                    }
                    if (alpha)
                        o[channels - 1] = fromHalf(a);
                }
            }
        }
        return 0;
    } catch (const std::exception& e) {
        why = e.what();
        return -1;
    }
}

int write(foundation::imf::RowSource& image, const char* path, std::string& why) {
    try {
        static const Imf::RgbaChannels kinds[] = {Imf::WRITE_Y, Imf::WRITE_YA, Imf::WRITE_RGB,
                                                  Imf::WRITE_RGBA};
        Imf::Header header(image.width, image.height);
        header.compression() = Imf::ZIP_COMPRESSION;
        Imf::RgbaOutputFile file(path, header, kinds[image.channels - 1]);
        const float scale = 1.0f / float(image.maxval());
        const int64_t width = image.width;
        const int64_t band =
            std::max<int64_t>(1, std::min<int64_t>(image.height, 65536 / width + 1));
        Imf::Array2D<Imf::Rgba> pixels(band, width);
        const int channels = image.channels;
        for (int64_t top = 0; top < image.height; top += band) {
            const int64_t rows = std::min<int64_t>(band, image.height - top);
            for (int64_t r = 0; r < rows; ++r) {
                const uint16_t* in = image.next();
                if (!in) {
                    why = image.error();
                    return -1;
                }
                for (int64_t x = 0; x < width; ++x) {
                    const uint16_t* s = in + x * channels;
                    Imf::Rgba& p = pixels[r][x];
                    // Premultiplied, as OpenEXR defines its colour: straight colour times alpha.
                    const float a = image.hasAlpha() ? float(s[channels - 1]) * scale : 1.0f;
                    const float first = float(s[0]) * scale * a;
                    p.r = first;
                    p.g = channels >= 3 ? float(s[1]) * scale * a : first;
                    p.b = channels >= 3 ? float(s[2]) * scale * a : first;
                    p.a = a;
                }
            }
            file.setFrameBuffer(&pixels[0][0] - top * width, 1, size_t(width));
            file.writePixels(int(rows));
        }
        return 0;
    } catch (const std::exception& e) {
        why = e.what();
        return -1;
    }
}

const foundation::imf::Format theFormat = {"exr", "exr,openexr", recognise, read, write, nullptr};

} // namespace

FOUNDATION_IMF_ENTRY const foundation::imf::Format* imfFormat() {
    return &theFormat;
}
