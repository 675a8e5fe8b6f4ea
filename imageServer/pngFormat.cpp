// PNG through libpng's full interface, not the simplified one, because the simplified one
// converts 16-bit samples to linear light; here every sample keeps its stored value. Palettes,
// grey below 8 bits and transparency chunks are expanded to plain grey, RGB and alpha.
#include "imageServer/imfFormat.h"

#include <png.h>
#include <sys/stat.h>

#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace {

using foundation::imf::Image;

struct ErrorState {
    char message[256] = "";
};

void onError(png_structp png, png_const_charp message) {
    auto* state = static_cast<ErrorState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}
void onWarning(png_structp, png_const_charp) {}

bool recognise(const unsigned char* head, size_t size) {
    return size >= 8 && png_sig_cmp(head, 0, 8) == 0;
}

// Everything libpng touches lives outside the function that calls setjmp, so that a longjmp
// skips no destructor.
struct ReadJob {
    std::FILE* file = nullptr;
    uint64_t fileSize = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ErrorState error;
    Image* image = nullptr;
    foundation::imf::RowSink* sink = nullptr; ///< rows go here as decoded, when set
    Image row;                                ///< the one row of a row-by-row reading
    bool whole = false; ///< the sink's image was read whole (interlaced) into `image`
    std::string why;
};

/// The bytes of the image's rows as stored (before any expansion), filter bytes included.
uint64_t storedBytes(ReadJob& job) {
    const png_uint_32 width = png_get_image_width(job.png, job.info);
    const png_uint_32 height = png_get_image_height(job.png, job.info);
    const uint64_t bitsPerPixel =
        uint64_t(png_get_bit_depth(job.png, job.info)) * png_get_channels(job.png, job.info);
    return ((uint64_t(width) * bitsPerPixel + 7) / 8 + 1) * height;
}

bool readInto(ReadJob& job) {
    if (setjmp(png_jmpbuf(job.png)))
        return false;
    png_init_io(job.png, job.file);
    png_read_info(job.png, job.info);
    const uint64_t stored = storedBytes(job);
    png_set_expand(job.png);
    if (std::endian::native == std::endian::little)
        png_set_swap(job.png); // 16-bit samples straight into the image's native samples
    const int passes = png_set_interlace_handling(job.png);
    png_read_update_info(job.png, job.info);
    const png_uint_32 width = png_get_image_width(job.png, job.info);
    const png_uint_32 height = png_get_image_height(job.png, job.info);
    const int channels = png_get_channels(job.png, job.info);
    const int bits = png_get_bit_depth(job.png, job.info);
    // Deflate never expands more than about 1032 times, so the compressed data a file holds
    // bounds the rows it can really have: a small file claiming a huge size is refused before
    // an interlaced image's rows are allocated. libpng's own limits (a million columns and rows)
    // stay as they are.
    const auto tooShort = [&] {
        if (stored / 1032 <= job.fileSize + 64)
            return false;
        job.why = "the image data is far too short for the declared size";
        return true;
    };
    // A row-by-row reading of a plain (not interlaced) image decodes each row into one buffer
    // and hands it on: the picture is never held.
    if (job.sink && passes == 1) {
        Image& row = job.row;
        if (!foundation::imf::allocate(row, width, height, channels, bits, job.why) || tooShort() ||
            !job.sink->start(width, height, channels, bits, job.why))
            return false;
        uint16_t* samples = row.row(0);
        auto* bytes = reinterpret_cast<unsigned char*>(samples);
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(job.png, bytes, nullptr);
            if (bits != 16)
                for (size_t i = row.rowSamples(); i-- > 0;)
                    samples[i] = bytes[i];
            if (!job.sink->put(samples, job.why))
                return false;
        }
        png_read_end(job.png, nullptr);
        return true;
    }
    Image& image = *job.image;
    job.whole = job.sink != nullptr;
    if (!foundation::imf::allocate(image, width, height, channels, bits, job.why) || tooShort())
        return false;
    // Rows are decoded into the image's own samples: 16-bit ones as they are, 8-bit ones packed
    // at the start of their row and spread to 16 bits from the end backwards, so there is never
    // a second raster. An interlaced image needs every row at once; otherwise the samples grow
    // row by row, and a file cut short stops at its first missing row.
    auto decode = [&](png_uint_32 y) {
        auto* bytes = reinterpret_cast<unsigned char*>(image.row(int32_t(y)));
        png_read_row(job.png, bytes, nullptr);
    };
    auto spread = [&](png_uint_32 y) {
        if (bits == 16)
            return;
        uint16_t* out = image.row(int32_t(y));
        const auto* bytes = reinterpret_cast<const unsigned char*>(out);
        for (size_t i = image.rowSamples(); i-- > 0;)
            out[i] = bytes[i];
    };
    if (passes > 1) {
        image.complete();
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < height; ++y)
                decode(y);
        for (png_uint_32 y = 0; y < height; ++y)
            spread(y);
    } else {
        for (png_uint_32 y = 0; y < height; ++y) {
            decode(y);
            spread(y);
        }
    }
    png_read_end(job.png, nullptr);
    return true;
}

/// Reads into job.image, or row by row into job.sink.
int readFile(const char* path, ReadJob& job, std::string& why) {
    job.file = std::fopen(path, "rb");
    if (!job.file) {
        why = "cannot open the file";
        return -1;
    }
    struct stat status {};
    // Only a regular file has a size to bound the image by.
    job.fileSize = fstat(fileno(job.file), &status) == 0 && S_ISREG(status.st_mode)
                       ? uint64_t(status.st_size)
                       : UINT64_MAX / 2;
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job.error, onError, onWarning);
    job.info = job.png ? png_create_info_struct(job.png) : nullptr;
    bool ok = job.png && job.info;
    if (ok) {
        try {
            ok = readInto(job);
        } catch (const std::bad_alloc&) {
            ok = false;
            job.why = "out of memory";
        }
    }
    if (!ok && job.why.empty())
        job.why = job.error.message[0] ? job.error.message : "cannot read the PNG image";
    png_destroy_read_struct(job.png ? &job.png : nullptr, job.info ? &job.info : nullptr, nullptr);
    std::fclose(job.file);
    if (!ok)
        why = job.why;
    return ok ? 0 : -1;
}

int read(const char* path, Image& image, std::string& why) {
    ReadJob job;
    job.image = &image;
    return readFile(path, job, why);
}

int readRows(const char* path, foundation::imf::RowSink& sink, std::string& why) {
    Image image;
    ReadJob job;
    job.image = &image;
    job.sink = &sink;
    if (readFile(path, job, why) != 0)
        return -1;
    if (!job.whole)
        return 0;
    // An interlaced image needed every row at once: handed on now.
    if (!sink.start(image.width, image.height, image.channels, image.bits, why))
        return -1;
    for (int32_t y = 0; y < image.height; ++y)
        if (!sink.put(image.row(y), why))
            return -1;
    return 0;
}

struct WriteJob {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<unsigned char> row;
    ErrorState error;
    foundation::imf::RowSource* image = nullptr;
    std::string why; ///< the rows' failure, when it was theirs
};

// One row at a time, in PNG's big-endian samples: the whole picture is never held here.
bool writeFrom(WriteJob& job) {
    if (setjmp(png_jmpbuf(job.png)))
        return false;
    foundation::imf::RowSource& image = *job.image;
    static const int types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                PNG_COLOR_TYPE_RGB_ALPHA};
    png_init_io(job.png, job.file);
    png_set_IHDR(job.png, job.info, png_uint_32(image.width), png_uint_32(image.height), image.bits,
                 types[image.channels - 1], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(job.png, job.info);
    const size_t n = image.rowSamples();
    for (int32_t y = 0; y < image.height; ++y) {
        const uint16_t* in = image.next();
        if (!in) {
            job.why = image.error();
            return false;
        }
        unsigned char* out = job.row.data();
        if (image.bits == 16) {
            for (size_t i = 0; i < n; ++i) {
                out[2 * i] = static_cast<unsigned char>(in[i] >> 8);
                out[2 * i + 1] = static_cast<unsigned char>(in[i]);
            }
        } else {
            for (size_t i = 0; i < n; ++i)
                out[i] = static_cast<unsigned char>(in[i]);
        }
        png_write_row(job.png, out);
    }
    png_write_end(job.png, nullptr);
    return true;
}

int write(foundation::imf::RowSource& image, const char* path, std::string& why) {
    WriteJob job;
    job.image = &image;
    try {
        job.row.resize(image.rowSamples() * (image.bits == 16 ? 2 : 1));
    } catch (const std::bad_alloc&) {
        why = "out of memory";
        return -1;
    }
    job.file = std::fopen(path, "wb");
    if (!job.file) {
        why = "cannot create the file";
        return -1;
    }
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job.error, onError, onWarning);
    job.info = job.png ? png_create_info_struct(job.png) : nullptr;
    bool ok = job.png && job.info && writeFrom(job);
    png_destroy_write_struct(job.png ? &job.png : nullptr, job.info ? &job.info : nullptr);
    if (std::fclose(job.file) != 0)
        ok = false;
    if (!ok)
        why = !job.why.empty()       ? job.why
              : job.error.message[0] ? job.error.message
                                     : "cannot write the PNG image";
    return ok ? 0 : -1;
}

const foundation::imf::Format theFormat = {"png", "png", recognise, read, write, readRows};

} // namespace

FOUNDATION_IMF_ENTRY const foundation::imf::Format* imfFormat() {
    return &theFormat;
}
