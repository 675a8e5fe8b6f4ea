// JPEG through libjpeg(-turbo). Grey stays grey; YCbCr comes out as RGB; CMYK (as Adobe writes
// it, inverted) is brought to RGB here, since the library does not convert it. JPEG holds
// neither alpha nor more than 8 bits, so writing drops alpha and rounds 16-bit samples; the
// quality is 95 with full-resolution colour, so that a round trip stays within a few levels.
#include "imageServer/imfFormat.h"

#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
// The warning codes (JWRN_...) of the library.
#include <jerror.h>

#include <sys/stat.h>

#include <algorithm>
#include <csetjmp>

namespace {

using foundation::imf::Image;

constexpr int kQuality = 95;

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    /// True once the library has warned that the data is cut short or damaged.
    bool damaged;
};

void onError(j_common_ptr info) {
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    info->err->format_message(info, manager->message);
    std::longjmp(manager->jump, 1);
}
void onMessage(j_common_ptr) {}

/// The library only warns about a file cut short or damaged data, and goes on with grey or
/// garbage rows; such a file must fail, not convert to a picture that is partly made up. Other
/// warnings (stray bytes between markers, odd JFIF versions) are harmless and ignored.
void onEmit(j_common_ptr info, int level) {
    if (level >= 0)
        return;
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    ++info->err->num_warnings;
    switch (info->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
        if (!manager->damaged)
            info->err->format_message(info, manager->message);
        manager->damaged = true;
        break;
    default: break;
    }
}

/// The library's error manager, with failures jumping back to the caller and nothing printed.
jpeg_error_mgr* errorsTo(ErrorManager& manager) {
    jpeg_error_mgr* base = jpeg_std_error(&manager.base);
    base->error_exit = onError;
    base->output_message = onMessage;
    base->emit_message = onEmit;
    manager.damaged = false;
    return base;
}

/// The memory the library may take for itself, from the size of the file: a progressive or
/// multi-scan file keeps every coefficient of the image (up to 6 bytes a pixel) until the end,
/// so a tiny file claiming a huge size would otherwise cost gigabytes before its first missing
/// scan is noticed. Even a flat-coloured progressive file spends more than a byte on a thousand
/// pixels, so 4096 times the file (and never less than 256 MiB) is ample for any real one.
long libraryMemoryFor(std::FILE* file) {
    struct stat status {};
    const uint64_t size = fstat(fileno(file), &status) == 0 ? uint64_t(status.st_size) : 0;
    return long(std::clamp<uint64_t>(size * 4096, uint64_t(256) << 20, uint64_t(2) << 30));
}

bool recognise(const unsigned char* head, size_t size) {
    return size >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

// The state that crosses setjmp lives outside the function that calls it.
struct ReadJob {
    jpeg_decompress_struct info{};
    ErrorManager error{};
    std::FILE* file = nullptr;
    std::vector<JSAMPLE> row;
    Image* image = nullptr;
    std::string why;
};

bool readInto(ReadJob& job) {
    if (setjmp(job.error.jump))
        return false;
    jpeg_create_decompress(&job.info);
    job.info.mem->max_memory_to_use = libraryMemoryFor(job.file);
    jpeg_stdio_src(&job.info, job.file);
    jpeg_read_header(&job.info, TRUE);
    if (job.error.damaged)
        return false;
    const bool cmyk =
        job.info.jpeg_color_space == JCS_CMYK || job.info.jpeg_color_space == JCS_YCCK;
    if (cmyk)
        job.info.out_color_space = JCS_CMYK;
    else if (job.info.num_components == 1)
        job.info.out_color_space = JCS_GRAYSCALE;
    else
        job.info.out_color_space = JCS_RGB;
    const int channels = job.info.out_color_space == JCS_GRAYSCALE ? 1 : 3;
    if (!foundation::imf::allocate(*job.image, job.info.image_width, job.info.image_height,
                                   channels, 8, job.why))
        return false;
    jpeg_start_decompress(&job.info);
    const size_t width = job.info.output_width;
    job.row.resize(width * size_t(job.info.output_components));
    while (job.info.output_scanline < job.info.output_height) {
        const int32_t y = int32_t(job.info.output_scanline);
        JSAMPROW rows[1] = {job.row.data()};
        jpeg_read_scanlines(&job.info, rows, 1);
        if (job.error.damaged)
            return false; // before the made-up rows cost any memory
        uint16_t* out = job.image->row(y);
        if (cmyk) {
            for (size_t x = 0; x < width; ++x) {
                const unsigned k = job.row[4 * x + 3];
                for (size_t c = 0; c < 3; ++c)
                    out[3 * x + c] = uint16_t((job.row[4 * x + c] * k + 127) / 255);
            }
        } else {
            for (size_t i = 0; i < job.row.size(); ++i)
                out[i] = job.row[i];
        }
    }
    jpeg_finish_decompress(&job.info);
    return !job.error.damaged;
}

int read(const char* path, Image& image, std::string& why) {
    ReadJob job;
    job.image = &image;
    job.file = std::fopen(path, "rb");
    if (!job.file) {
        why = "cannot open the file";
        return -1;
    }
    job.info.err = errorsTo(job.error);
    bool ok = false;
    try {
        ok = readInto(job);
    } catch (const std::bad_alloc&) {
        job.why = "out of memory";
    }
    if (!ok && job.why.empty())
        job.why = job.error.message[0] ? job.error.message : "cannot read the JPEG image";
    jpeg_destroy_decompress(&job.info);
    std::fclose(job.file);
    if (!ok)
        why = job.why;
    return ok ? 0 : -1;
}

struct WriteJob {
    jpeg_compress_struct info{};
    ErrorManager error{};
    std::FILE* file = nullptr;
    std::vector<JSAMPLE> row;
    foundation::imf::RowSource* image = nullptr;
    std::string why; ///< the rows' failure, when it was theirs
};

bool writeFrom(WriteJob& job) {
    if (setjmp(job.error.jump))
        return false;
    foundation::imf::RowSource& image = *job.image;
    const int colours = image.channels >= 3 ? 3 : 1;
    jpeg_create_compress(&job.info);
    jpeg_stdio_dest(&job.info, job.file);
    job.info.image_width = JDIMENSION(image.width);
    job.info.image_height = JDIMENSION(image.height);
    job.info.input_components = colours;
    job.info.in_color_space = colours == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&job.info);
    jpeg_set_quality(&job.info, kQuality, TRUE);
    // Full-resolution colour: halving the chroma would cost more than the quality saves.
    for (int c = 0; c < job.info.num_components; ++c)
        job.info.comp_info[c].h_samp_factor = job.info.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&job.info, TRUE);
    job.row.resize(size_t(image.width) * size_t(colours));
    while (job.info.next_scanline < job.info.image_height) {
        const uint16_t* in = image.next();
        if (!in) {
            job.why = image.error();
            return false;
        }
        for (size_t x = 0; x < size_t(image.width); ++x)
            for (size_t c = 0; c < size_t(colours); ++c)
                job.row[x * size_t(colours) + c] =
                    foundation::imf::to8(in[x * size_t(image.channels) + c], image.bits);
        JSAMPROW rows[1] = {job.row.data()};
        jpeg_write_scanlines(&job.info, rows, 1);
    }
    jpeg_finish_compress(&job.info);
    return true;
}

int write(foundation::imf::RowSource& image, const char* path, std::string& why) {
    WriteJob job;
    job.image = &image;
    job.file = std::fopen(path, "wb");
    if (!job.file) {
        why = "cannot create the file";
        return -1;
    }
    job.info.err = errorsTo(job.error);
    bool ok = false;
    try {
        ok = writeFrom(job);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    jpeg_destroy_compress(&job.info);
    if (std::fclose(job.file) != 0)
        ok = false;
    if (!ok)
        why = !job.why.empty()       ? job.why
              : job.error.message[0] ? job.error.message
                                     : "cannot write the JPEG image";
    return ok ? 0 : -1;
}

const foundation::imf::Format theFormat = {"jpeg", "jpeg,jpg,jpe,jfif", recognise, read, write,
                                           nullptr};

} // namespace

FOUNDATION_IMF_ENTRY const foundation::imf::Format* imfFormat() {
    return &theFormat;
}
