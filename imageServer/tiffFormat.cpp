// TIFF through libtiff. Strips or tiles of unsigned 8- or 16-bit grey or RGB samples, interleaved
// or in planes, with or without an extra alpha sample, are read sample for sample (associated
// alpha is divided out, as the other formats store it unassociated) and turned as the orientation
// tag says; everything else libtiff knows (palettes, bilevel, YCbCr, CMYK, other depths) goes
// through its RGBA reader at 8 bits.
// Writing makes one interleaved image, LZW-compressed, with unassociated alpha.
#include "imageServer/imfFormat.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using foundation::imf::Image;

// libtiff's messages go to handlers of each open file (never the process-wide ones, which the
// program may have set for its own use of libtiff); the first error is kept for the caller.
struct Messages {
    char error[256] = "";
};

int onError(TIFF*, void* user, const char*, const char* format, va_list args) {
    auto* messages = static_cast<Messages*>(user);
    if (!messages->error[0])
        std::vsnprintf(messages->error, sizeof messages->error, format, args);
    return 1;
}
int onWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

TIFF* openTiff(const char* path, const char* mode, Messages& messages) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, onError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, &messages);
    TIFF* tiff = TIFFOpenExt(path, mode, options);
    TIFFOpenOptionsFree(options);
    return tiff;
}

bool recognise(const unsigned char* head, size_t size) {
    if (size < 4)
        return false;
    const bool little =
        head[0] == 'I' && head[1] == 'I' && head[3] == 0 && (head[2] == 42 || head[2] == 43);
    const bool big =
        head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
    return little || big;
}

struct Closer {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using Handle = std::unique_ptr<TIFF, Closer>;

int failWith(const Messages& messages, std::string& why, const char* fallback) {
    why = messages.error[0] ? messages.error : fallback;
    return -1;
}

/// Sample `i` of a decoded line or tile: 8 bits, or 16 in native byte order (as libtiff gives).
uint16_t sampleAt(const unsigned char* data, size_t i, size_t bytesPer) {
    if (bytesPer == 2) {
        uint16_t v;
        std::memcpy(&v, data + 2 * i, 2);
        return v;
    }
    return data[i];
}

/// False when the compressed strips or tiles cannot hold the declared image even at the best
/// ratio of the file's compression: the RGBA reader takes the whole raster at once, so a tiny
/// file claiming a huge size must be refused before that allocation, not at its end.
bool dataCanFill(TIFF* tiff, uint32_t width, uint32_t height) {
    uint16_t compression = COMPRESSION_NONE, bits = 1, spp = 1;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &spp);
    uint64_t stored = 0;
    const uint32_t pieces = TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    for (uint32_t i = 0; i < pieces; ++i)
        stored += TIFFGetStrileByteCount(tiff, i);
    // Deflate peaks near 1032:1, LZW near 2730:1, PackBits 64:1; fax codes spend about a bit on a
    // blank row, so they get far more room.
    const bool fax = compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
                     compression == COMPRESSION_CCITTFAX4 || compression == COMPRESSION_CCITTRLEW;
    const uint64_t ratio = compression == COMPRESSION_NONE ? 1 : fax ? 1u << 16 : 4096;
    const uint64_t raw = (uint64_t(width) * spp * bits + 7) / 8 * height;
    return raw <= stored * ratio + 65536;
}

int readStrips(TIFF* tiff, const Messages& messages, Image& image, size_t bytesPer, uint16_t spp,
               bool contiguous, std::string& why) {
    const uint32_t width = uint32_t(image.width), height = uint32_t(image.height);
    const int channels = image.channels;
    const tmsize_t lineBytes = TIFFScanlineSize(tiff);
    const size_t samplesPerLine = contiguous ? size_t(width) * spp : width;
    if (lineBytes <= 0 || size_t(lineBytes) < samplesPerLine * bytesPer)
        return failWith(messages, why, "bad scan-line size");
    std::vector<unsigned char> line(static_cast<size_t>(lineBytes));
    const int planes = contiguous ? 1 : channels;
    for (int plane = 0; plane < planes; ++plane) {
        for (uint32_t y = 0; y < height; ++y) {
            if (TIFFReadScanline(tiff, line.data(), y, uint16_t(plane)) < 0)
                return failWith(messages, why, "cannot read a scan line");
            uint16_t* out = image.row(int32_t(y));
            for (size_t x = 0; x < width; ++x) {
                if (contiguous) {
                    for (int c = 0; c < channels; ++c)
                        out[x * size_t(channels) + size_t(c)] =
                            sampleAt(line.data(), x * spp + size_t(c), bytesPer);
                } else {
                    out[x * size_t(channels) + size_t(plane)] = sampleAt(line.data(), x, bytesPer);
                }
            }
        }
    }
    return 0;
}

// Tiles are read as they are stored, sample for sample like strips: libtiff's RGBA reader would
// bring them to 8 bits and premultiply the alpha.
int readTiles(TIFF* tiff, const Messages& messages, Image& image, size_t bytesPer, uint16_t spp,
              bool contiguous, std::string& why) {
    const uint32_t width = uint32_t(image.width), height = uint32_t(image.height);
    const int channels = image.channels;
    uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
    const tmsize_t tileBytes = TIFFTileSize(tiff);
    const size_t perPixel = contiguous ? spp : 1;
    if (tileWidth == 0 || tileHeight == 0 || tileBytes <= 0 ||
        uint64_t(tileBytes) < uint64_t(tileWidth) * tileHeight * perPixel * bytesPer)
        return failWith(messages, why, "bad tile size");
    // One tile is decoded whole: neither a tile far larger than the image nor tiles whose data
    // cannot hold them may make a small file cost a huge buffer.
    const uint64_t imageBytes = uint64_t(width) * height * perPixel * bytesPer;
    if (uint64_t(tileBytes) > 4 * imageBytes + (uint64_t(1) << 24) ||
        !dataCanFill(tiff, width, height)) {
        why = "the image data is far too short for the declared size";
        return -1;
    }
    std::vector<unsigned char> tile(static_cast<size_t>(tileBytes));
    const int planes = contiguous ? 1 : channels;
    for (uint32_t top = 0; top < height; top += tileHeight) {
        const uint32_t rows = std::min(tileHeight, height - top);
        for (int plane = 0; plane < planes; ++plane)
            for (uint32_t left = 0; left < width; left += tileWidth) {
                if (TIFFReadTile(tiff, tile.data(), left, top, 0, uint16_t(plane)) < 0)
                    return failWith(messages, why, "cannot read a tile");
                const uint32_t columns = std::min(tileWidth, width - left);
                for (uint32_t r = 0; r < rows; ++r) {
                    const unsigned char* in =
                        tile.data() + size_t(r) * tileWidth * perPixel * bytesPer;
                    uint16_t* out = image.row(int32_t(top + r)) + size_t(left) * size_t(channels);
                    for (size_t x = 0; x < columns; ++x) {
                        if (contiguous) {
                            for (int c = 0; c < channels; ++c)
                                out[x * size_t(channels) + size_t(c)] =
                                    sampleAt(in, x * spp + size_t(c), bytesPer);
                        } else {
                            out[x * size_t(channels) + size_t(plane)] = sampleAt(in, x, bytesPer);
                        }
                    }
                }
            }
    }
    return 0;
}

/// Turns the image as read (row 0 and column 0 as stored) into the image as seen, as the
/// orientation tag says: mirrored, flipped, turned half-way, or transposed with either flip.
void reorient(Image& image, uint16_t orientation) {
    if (orientation <= ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT)
        return;
    image.complete();
    const bool transposed = orientation >= ORIENTATION_LEFTTOP;
    // Whether stored rows, and stored columns, run against the picture's axes.
    const bool rowsReversed =
        orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_BOTLEFT ||
        orientation == ORIENTATION_RIGHTTOP || orientation == ORIENTATION_RIGHTBOT;
    const bool columnsReversed =
        orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_BOTRIGHT ||
        orientation == ORIENTATION_RIGHTBOT || orientation == ORIENTATION_LEFTBOT;
    const size_t n = size_t(image.channels);
    const size_t width = size_t(image.width), height = size_t(image.height);
    if (!transposed) {
        if (rowsReversed)
            for (size_t y = 0; y < height / 2; ++y)
                std::swap_ranges(image.row(int32_t(y)), image.row(int32_t(y)) + width * n,
                                 image.row(int32_t(height - 1 - y)));
        if (columnsReversed)
            for (size_t y = 0; y < height; ++y) {
                uint16_t* row = image.row(int32_t(y));
                for (size_t x = 0; x < width / 2; ++x)
                    std::swap_ranges(row + x * n, row + x * n + n, row + (width - 1 - x) * n);
            }
        return;
    }
    // Stored row r becomes column r (from the right when reversed), stored column c row c.
    std::vector<uint16_t> turned(image.samples.size());
    for (size_t r = 0; r < height; ++r) {
        const uint16_t* in = image.row(int32_t(r));
        const size_t x = rowsReversed ? height - 1 - r : r;
        for (size_t c = 0; c < width; ++c) {
            const size_t y = columnsReversed ? width - 1 - c : c;
            std::copy_n(in + c * n, n, turned.data() + (y * height + x) * n);
        }
    }
    image.samples.swap(turned);
    std::swap(image.width, image.height);
}

// Brings a row of `pixels` samples as stored to the image's meaning: grey stored white-is-zero is
// inverted (its alpha is not), and colour stored associated with alpha is divided by it.
void unstore(uint16_t* row, size_t pixels, int32_t channels, uint32_t maxval, uint16_t photometric,
             bool associated) {
    const size_t n = size_t(channels);
    const bool alpha = channels == 2 || channels == 4;
    if (photometric == PHOTOMETRIC_MINISWHITE)
        for (size_t p = 0; p < pixels * n; p += n)
            row[p] = uint16_t(maxval - row[p]);
    if (associated && alpha)
        for (size_t p = 0; p < pixels * n; p += n) {
            const uint32_t a = row[p + n - 1];
            for (size_t c = 0; c + 1 < n; ++c) {
                const uint32_t v = row[p + c];
                row[p + c] =
                    a == 0 ? 0 : uint16_t(std::min<uint32_t>(maxval, (v * maxval + a / 2) / a));
            }
        }
}

// The sample-for-sample path: strips or tiles of unsigned grey or RGB at 8 or 16 bits.
// With a sink, interleaved strips stored top row first are handed on a scan line at a time (the
// image then holds one row); every other layout is read whole first.
int readDirect(TIFF* tiff, const Messages& messages, Image& image, uint32_t width, uint32_t height,
               uint16_t bits, uint16_t spp, uint16_t photometric, uint16_t planar, bool associated,
               int colourSamples, foundation::imf::RowSink* sink, bool& handed, std::string& why) {
    const int channels = colourSamples + (spp > colourSamples ? 1 : 0);
    if (!foundation::imf::allocate(image, width, height, channels, bits, why))
        return -1;
    const size_t bytesPer = bits / 8u;
    const bool contiguous = planar == PLANARCONFIG_CONTIG;
    uint16_t stored = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &stored);
    if (sink && contiguous && !TIFFIsTiled(tiff) && stored == ORIENTATION_TOPLEFT) {
        const tmsize_t lineBytes = TIFFScanlineSize(tiff);
        if (lineBytes <= 0 || size_t(lineBytes) < size_t(width) * spp * bytesPer)
            return failWith(messages, why, "bad scan-line size");
        if (!sink->start(width, height, channels, bits, why))
            return -1;
        std::vector<unsigned char> line(static_cast<size_t>(lineBytes));
        uint16_t* out = image.row(0);
        for (uint32_t y = 0; y < height; ++y) {
            if (TIFFReadScanline(tiff, line.data(), y, 0) < 0)
                return failWith(messages, why, "cannot read a scan line");
            for (size_t x = 0; x < width; ++x)
                for (int c = 0; c < channels; ++c)
                    out[x * size_t(channels) + size_t(c)] =
                        sampleAt(line.data(), x * spp + size_t(c), bytesPer);
            unstore(out, width, channels, image.maxval(), photometric, associated);
            if (!sink->put(out, why))
                return -1;
        }
        handed = true;
        return 0;
    }
    const int read = TIFFIsTiled(tiff)
                         ? readTiles(tiff, messages, image, bytesPer, spp, contiguous, why)
                         : readStrips(tiff, messages, image, bytesPer, spp, contiguous, why);
    if (read != 0)
        return read;
    image.complete();
    for (int32_t y = 0; y < image.height; ++y)
        unstore(image.row(y), size_t(image.width), image.channels, image.maxval(), photometric,
                associated);
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    reorient(image, orientation);
    return 0;
}

int readThroughRGBA(TIFF* tiff, const Messages& messages, Image& image, uint32_t width,
                    uint32_t height, bool alpha, std::string& why) {
    if (!foundation::imf::allocate(image, width, height, alpha ? 4 : 3, 8, why))
        return -1;
    if (!dataCanFill(tiff, width, height)) {
        why = "the image data is far too short for the declared size";
        return -1;
    }
    image.complete();
    std::vector<uint32_t> raster;
    try {
        raster.resize(size_t(width) * height);
    } catch (const std::bad_alloc&) {
        why = "out of memory";
        return -1;
    }
    if (!TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 0))
        return failWith(messages, why, "cannot read the TIFF image");
    const size_t n = size_t(image.channels);
    for (size_t i = 0; i < raster.size(); ++i) {
        const uint32_t p = raster[i];
        const uint32_t a = TIFFGetA(p);
        uint32_t rgb[3] = {TIFFGetR(p), TIFFGetG(p), TIFFGetB(p)};
        // The RGBA reader premultiplies; the image keeps colours unassociated.
        if (alpha && a != 0 && a != 255)
            for (uint32_t& v : rgb)
                v = std::min<uint32_t>(255, (v * 255 + a / 2) / a);
        for (size_t c = 0; c < 3; ++c)
            image.samples[i * n + c] = uint16_t(rgb[c]);
        if (alpha)
            image.samples[i * n + 3] = uint16_t(a);
    }
    // The RGBA reader takes the transposing orientations for their unturned counterparts (left
    // top as top left, right top as top right, and so on) and flips accordingly; what remains is
    // a transposition, plain or with both axes reversed.
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    if (orientation == ORIENTATION_LEFTTOP || orientation == ORIENTATION_RIGHTBOT)
        reorient(image, ORIENTATION_LEFTTOP);
    else if (orientation == ORIENTATION_RIGHTTOP || orientation == ORIENTATION_LEFTBOT)
        reorient(image, ORIENTATION_RIGHTBOT);
    return 0;
}

// Reads into `image`, or with a `sink` row by row into the sink.
int readTiff(const char* path, Image& image, foundation::imf::RowSink* sink, std::string& why) {
    Messages messages;
    Handle tiff(openTiff(path, "r", messages));
    if (!tiff)
        return failWith(messages, why, "cannot open the TIFF file");
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, spp = 1, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG;
    uint16_t format = SAMPLEFORMAT_UINT;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLEFORMAT, &format);
    if (!TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    uint16_t extraCount = 0;
    uint16_t* extraKinds = nullptr;
    TIFFGetField(tiff.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds);
    const bool associated = extraCount > 0 && extraKinds && extraKinds[0] == EXTRASAMPLE_ASSOCALPHA;
    const bool grey =
        photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    const int colourSamples = grey ? 1 : 3;
    const bool direct = (bits == 8 || bits == 16) && format == SAMPLEFORMAT_UINT &&
                        (grey || photometric == PHOTOMETRIC_RGB) && spp >= colourSamples &&
                        spp <= colourSamples + 1 + (extraCount > 1 ? extraCount - 1 : 0) &&
                        spp <= 8;
    bool handed = false; // the rows went to the sink as they were read
    try {
        const int read =
            direct
                ? readDirect(tiff.get(), messages, image, width, height, bits, spp, photometric,
                             planar, associated, colourSamples, sink, handed, why)
                : readThroughRGBA(tiff.get(), messages, image, width, height, extraCount > 0, why);
        if (read != 0 || !sink || handed)
            return read;
        // Read whole: handed on now.
        if (!sink->start(image.width, image.height, image.channels, image.bits, why))
            return -1;
        for (int32_t y = 0; y < image.height; ++y)
            if (!sink->put(image.row(y), why))
                return -1;
        return 0;
    } catch (const std::bad_alloc&) {
        why = "out of memory";
        return -1;
    }
}

int read(const char* path, Image& image, std::string& why) {
    return readTiff(path, image, nullptr, why);
}

int readRows(const char* path, foundation::imf::RowSink& sink, std::string& why) {
    Image image;
    return readTiff(path, image, &sink, why);
}

int write(foundation::imf::RowSource& image, const char* path, std::string& why) {
    Messages messages;
    Handle tiff(openTiff(path, "w", messages));
    if (!tiff)
        return failWith(messages, why, "cannot create the file");
    TIFF* t = tiff.get();
    const uint16_t colours = image.channels >= 3 ? 3 : 1;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(image.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(image.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(image.bits));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(image.channels));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, colours == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (image.hasAlpha()) {
        uint16_t kind = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    try {
        const size_t n = image.rowSamples();
        std::vector<unsigned char> line(n * size_t(image.bits / 8));
        for (int32_t y = 0; y < image.height; ++y) {
            const uint16_t* in = image.next();
            if (!in) {
                why = image.error();
                return -1;
            }
            if (image.bits == 16)
                std::memcpy(line.data(), in, 2 * n); // native order, as libtiff expects
            else
                for (size_t i = 0; i < n; ++i)
                    line[i] = static_cast<unsigned char>(in[i]);
            if (TIFFWriteScanline(t, line.data(), uint32_t(y), 0) < 0)
                return failWith(messages, why, "cannot write a scan line");
        }
    } catch (const std::bad_alloc&) {
        why = "out of memory";
        return -1;
    }
    if (!TIFFWriteDirectory(t))
        return failWith(messages, why, "cannot write the TIFF directory");
    TIFFClose(tiff.release());
    if (messages.error[0])
        return failWith(messages, why, "cannot write the TIFF file");
    return 0;
}

const foundation::imf::Format theFormat = {"tiff", "tiff,tif", recognise, read, write, readRows};

} // namespace

FOUNDATION_IMF_ENTRY const foundation::imf::Format* imfFormat() {
    return &theFormat;
}
