// Reads and writes images: a pixel map drawn in memory is written as PNG through the conversion
// plug-in, read back with its format found from the file itself, halved by area-weighted
// resampling and written as the package's own IFF image.
//   images DIRECTORY
#include <foundation/foundation.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: images DIRECTORY\n");
        return 2;
    }
    // Image failures are reported as numbered messages through the error handler: install one,
    // with the default reporter that writes errors to standard error.
    TerrorHandler handler;
    handler.setReporter(new Treporter);
    const std::string png = std::string(argv[1]) + "/ramp.png";
    const std::string iff = std::string(argv[1]) + "/ramp.iff";

    // A 64 x 32 ramp: red grows to the right, green downwards; bytes in red, green, blue, alpha
    // order because the map's RGBA flag is set. Row 0 is the top row of the image.
    TpixelMap ramp(64, 32);
    ramp.setRGBA();
    for (int32_t y = 0; y < ramp.height(); ++y)
        for (int32_t x = 0; x < ramp.width(); ++x) {
            const Tpixel32 rgba = uint32_t(x * 4) | uint32_t(y * 8) << 8 | 0xFFu << 24;
            ramp.setPixel(x, y, 1, &rgba, false);
        }

    // Writing: create with the target format, write the rows, close (which converts).
    TimageFile out;
    if (out.create(png.c_str(), ramp.width(), ramp.height(), kRLECompression, "png") != 0 ||
        out.writePixelMap(ramp) != 0 || out.close() != 0)
        return 1;

    // Reading: the plug-in names the format; the pixels come back in the map's byte order.
    std::printf("%s is %s\n", png.c_str(), *TimageFile::getImageType(png.c_str()));
    TimageFile in;
    TpixelMap back;
    back.setRGBA();
    if (in.identifyAndOpen(png.c_str()) != 0 || in.readPixelMap(back) != 0)
        return 1;
    in.close();
    Tpixel32 corner = 0;
    back.getPixel(63, 31, 1, &corner);
    std::printf("read %d x %d, bottom-right pixel red %u green %u\n", back.width(), back.height(),
                corner & 0xFF, corner >> 8 & 0xFF);

    // Halve it: each new pixel is the mean of the 2 x 2 pixels it covers.
    back.zoom(TportRect(16, 0, 0, 32)); // top, left, bottom, right
    TimageFile half;
    if (half.create(iff.c_str(), back.width(), back.height()) != 0 ||
        half.writePixelMap(back) != 0 || half.close() != 0)
        return 1;
    std::printf("%s is %s, %d x %d\n", iff.c_str(), *TimageFile::getImageType(iff.c_str()),
                back.width(), back.height());
    return 0;
}
