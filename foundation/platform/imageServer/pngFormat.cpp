// PNG through libpng's full interface, not the simplified one, because the simplified one
// converts 16-bit samples to linear light; here every sample keeps its stored value. Palettes,
// grey below 8 bits and transparency chunks are expanded to plain grey, RGB and alpha.
#include "foundation/platform/imageServer/imfFormat.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace {

using foundation::imf::Image;

// Keeps libpng's last error text for read and write to report; onError fills it.
struct ErrorState {
    char message[256] = "";
};

// libpng's error handler: copies the message, cut to 255 characters, into the job's ErrorState,
// then longjmps back to the setjmp in readInto or writeFrom, since libpng needs error handlers not
// to return.
void onError(png_structp png, png_const_charp message) {
    auto* state = static_cast<ErrorState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}
// Warnings are dropped: neither read nor write reports them.
void onWarning(png_structp, png_const_charp) {}

bool recognise(const unsigned char* head, size_t size) {
    return size >= 8 && png_sig_cmp(head, 0, 8) == 0;
}

// Everything libpng touches lives outside the function that calls setjmp, so that a longjmp
// skips no destructor.
struct ReadJob {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_bytep> rows;
    std::vector<unsigned char> buffer;
    ErrorState error;
    Image* image = nullptr;
    std::string why;
};

bool readInto(ReadJob& job) {
    // setjmp answers 0 on the way in and nonzero when onError jumps back; the jump ends here with
    // false and read does the cleanup.
    if (setjmp(png_jmpbuf(job.png)))
        return false;
    png_init_io(job.png, job.file);
    // Lifts libpng's default width and height limits to 2^31 - 1, the largest the PNG format
    // allows.
    png_set_user_limits(job.png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_read_info(job.png, job.info);
    // The transforms must be set before png_read_update_info so that the width, channels and bit
    // depth read after it describe the expanded rows; interlace handling makes png_read_image
    // return de-interlaced rows.
    png_set_expand(job.png);
    png_set_interlace_handling(job.png);
    png_read_update_info(job.png, job.info);
    const png_uint_32 width = png_get_image_width(job.png, job.info);
    const png_uint_32 height = png_get_image_height(job.png, job.info);
    const int channels = png_get_channels(job.png, job.info);
    const int bits = png_get_bit_depth(job.png, job.info);
    // On failure allocate sets why itself, and read keeps that text because job.why is then not
    // empty.
    if (!foundation::imf::allocate(*job.image, width, height, channels, bits, job.why))
        return false;
    // Example: width 3, RGB, 16 bits gives 3 × 3 × 2 = 18 bytes a row.
    const size_t rowBytes = png_get_rowbytes(job.png, job.info);
    job.buffer.resize(rowBytes * height);
    job.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        job.rows[y] = job.buffer.data() + size_t(y) * rowBytes;
    png_read_image(job.png, job.rows.data());
    png_read_end(job.png, nullptr);
    return true;
}

int read(const char* path, Image& image, std::string& why) {
    ReadJob job;
    job.image = &image;
    job.file = std::fopen(path, "rb");
    if (!job.file) {
        why = "cannot open the file";
        return -1;
    }
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job.error, onError, onWarning);
    job.info = job.png ? png_create_info_struct(job.png) : nullptr;
    bool ok = job.png && job.info;
    if (ok) {
        // A resize may throw bad_alloc after setjmp; it is caught here, outside readInto.
        try {
            ok = readInto(job);
        } catch (const std::bad_alloc&) {
            ok = false;
            job.why = "out of memory";
        }
    }
    if (ok) {
        // 16-bit PNG samples are stored high byte first: bytes 0x12, 0x34 give 0x1234.
        const size_t count = image.samples.size();
        for (size_t i = 0; i < count; ++i)
            image.samples[i] = image.bits == 16
                                   ? uint16_t((job.buffer[2 * i] << 8) | job.buffer[2 * i + 1])
                                   : job.buffer[i];
    } else if (job.why.empty()) {
        // A libpng message wins over the general text; a reason already set by allocate or the
        // bad_alloc handler is kept.
        job.why = job.error.message[0] ? job.error.message : "cannot read the PNG image";
    }
    // Null is passed for a struct that was never created.
    png_destroy_read_struct(job.png ? &job.png : nullptr, job.info ? &job.info : nullptr, nullptr);
    std::fclose(job.file);
    if (!ok)
        why = job.why;
    return ok ? 0 : -1;
}

struct WriteJob {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_bytep> rows;
    std::vector<unsigned char> buffer;
    ErrorState error;
    const Image* image = nullptr;
};

bool writeFrom(WriteJob& job) {
    if (setjmp(png_jmpbuf(job.png)))
        return false;
    const Image& image = *job.image;
    // Indexed by channel count less one: 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA.
    static const int types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                PNG_COLOR_TYPE_RGB_ALPHA};
    png_init_io(job.png, job.file);
    png_set_IHDR(job.png, job.info, png_uint_32(image.width), png_uint_32(image.height), image.bits,
                 types[image.channels - 1], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(job.png, job.info);
    // Writes the row pointers that write prepared before opening the file.
    png_write_image(job.png, job.rows.data());
    png_write_end(job.png, nullptr);
    return true;
}

int write(const Image& image, const char* path, std::string& why) {
    WriteJob job;
    job.image = &image;
    try {
        // Samples are packed before the file is opened, so running out of memory creates no file.
        const size_t bytesPer = image.bits == 16 ? 2 : 1;
        const size_t rowBytes = image.rowSamples() * bytesPer;
        job.buffer.resize(rowBytes * size_t(image.height));
        for (size_t i = 0; i < image.samples.size(); ++i) {
            if (bytesPer == 2) {
                // High byte first: 0x1234 becomes 0x12 then 0x34.
                job.buffer[2 * i] = static_cast<unsigned char>(image.samples[i] >> 8);
                job.buffer[2 * i + 1] = static_cast<unsigned char>(image.samples[i]);
            } else {
                job.buffer[i] = static_cast<unsigned char>(image.samples[i]);
            }
        }
        job.rows.resize(size_t(image.height));
        for (size_t y = 0; y < job.rows.size(); ++y)
            job.rows[y] = job.buffer.data() + y * rowBytes;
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
    // fclose flushes the buffered bytes, so its failure makes the whole write fail.
    if (std::fclose(job.file) != 0)
        ok = false;
    if (!ok)
        why = job.error.message[0] ? job.error.message : "cannot write the PNG image";
    return ok ? 0 : -1;
}

const foundation::imf::Format theFormat = {"png", "png", recognise, read, write};

} // namespace

// Hands out the address of the static format table, which lives as long as the module stays
// loaded.
FOUNDATION_IMF_ENTRY const foundation::imf::Format* imfFormat() {
    return &theFormat;
}
