// What the image-conversion plug-in and its format modules share: the in-memory image every
// module reads into and writes from, and the small table a module exports. One module serves one
// file format and links only that format's codec library, so a missing or broken codec costs its
// format and nothing else. The plug-in and its modules are always built together by the same
// compiler, so the table may carry C++ types; only the entry symbol has C linkage, so that it can
// be found with dlsym by a fixed name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace foundation::imf {

/// An image in memory: `channels` samples per pixel (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA),
/// each 8 or 16 bits (`bits`) held in 16 bits, row by row from the top row, no gap between rows.
/// Floating-point formats are brought to 16 bits: 0 to 1 maps to 0 to 65535, beyond is clamped.
/// The samples grow as rows are written (row() and complete()), not when the size is set: a
/// small damaged file that claims a huge size fails at its first missing row having cost memory
/// in proportion to the rows it really holds, not to the size it claims.
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    int32_t bits = 8;
    std::vector<uint16_t> samples;

    uint32_t maxval() const noexcept { return bits == 16 ? 0xFFFFu : 0xFFu; }
    size_t rowSamples() const noexcept { return size_t(width) * size_t(channels); }
    /// Row `y` for writing, growing the samples up to it (std::bad_alloc when memory fails).
    uint16_t* row(int32_t y) {
        grow(size_t(y) + 1);
        return samples.data() + size_t(y) * rowSamples();
    }
    /// All rows present (the unread ones zero), for code that walks the samples as a whole.
    void complete() { grow(size_t(height)); }
    void grow(size_t rows) {
        const size_t wanted = rows * rowSamples();
        if (samples.size() < wanted)
            samples.resize(wanted); // geometric growth: the vector at least doubles
    }
    const uint16_t* row(int32_t y) const noexcept {
        return samples.data() + size_t(y) * rowSamples();
    }
    bool hasAlpha() const noexcept { return channels == 2 || channels == 4; }
};

/// An image handed to a module row by row, top row first, so that a conversion need not hold the
/// whole picture: the layout is that of Image (`channels` samples a pixel, `bits` 8 or 16 held in
/// 16 bits), and next() gives each row once, in order.
class RowSource {
public:
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    int32_t bits = 8;

    virtual ~RowSource() = default;
    /// The next row's rowSamples() samples, valid until the next call; null when the row cannot
    /// be had (error() says why). Never throws, so that it may be called under a codec's setjmp.
    virtual const uint16_t* next() noexcept = 0;
    /// Why next() failed.
    virtual std::string error() const { return "cannot read a row"; }

    uint32_t maxval() const noexcept { return bits == 16 ? 0xFFFFu : 0xFFu; }
    size_t rowSamples() const noexcept { return size_t(width) * size_t(channels); }
    bool hasAlpha() const noexcept { return channels == 2 || channels == 4; }
};

/// The rows of an image in memory.
class ImageRows final : public RowSource {
public:
    explicit ImageRows(const Image& image) : fImage(image) {
        width = image.width;
        height = image.height;
        channels = image.channels;
        bits = image.bits;
    }
    const uint16_t* next() noexcept override {
        return fRow < fImage.height ? fImage.row(fRow++) : nullptr;
    }

private:
    const Image& fImage;
    int32_t fRow = 0;
};

/// Where a module reading row by row puts the image: the layout first, then each row once, top
/// row first.
class RowSink {
public:
    virtual ~RowSink() = default;
    /// Takes the layout (`channels` 1 to 4, `bits` 8 or 16); false with `why` set when refused.
    virtual bool start(int64_t width, int64_t height, int32_t channels, int32_t bits,
                       std::string& why) = 0;
    /// Takes the next row (width * channels samples); false with `why` set when it cannot.
    virtual bool put(const uint16_t* samples, std::string& why) = 0;
};

/// The largest image a module accepts, in pixels: far beyond any real picture, small enough that
/// a header claiming more is refused before any allocation (16-bit RGBA of this size is 2 GiB).
inline constexpr uint64_t kMaxPixels = uint64_t(1) << 28;

/// Sizes the image (the samples come as rows are written); false (with `why` set) when the size
/// is empty or beyond kMaxPixels.
inline bool allocate(Image& image, int64_t width, int64_t height, int32_t channels, int32_t bits,
                     std::string& why) {
    if (width <= 0 || height <= 0) {
        why = "empty image";
        return false;
    }
    if (channels < 1 || channels > 4 || (bits != 8 && bits != 16)) {
        why = "unsupported pixel layout";
        return false;
    }
    if (uint64_t(width) > kMaxPixels || uint64_t(height) > kMaxPixels ||
        uint64_t(width) * uint64_t(height) > kMaxPixels) {
        why = "image too large";
        return false;
    }
    image.width = int32_t(width);
    image.height = int32_t(height);
    image.channels = channels;
    image.bits = bits;
    image.samples.clear();
    return true;
}

/// The table a format module exports through its entry `imfFormat`.
struct Format {
    /// The format name identify answers ("png", "jpeg", ...).
    const char* name;
    /// Other names and file-name extensions that select the format, separated by commas.
    const char* aliases;
    /// True when the first bytes of a file (`size` of them, at most 64) are this format's.
    bool (*recognise)(const unsigned char* head, size_t size);
    /// Reads file `path` into `image`: 0, or -1 with `why` set.
    int (*read)(const char* path, Image& image, std::string& why);
    /// Writes the rows of `image` to file `path`, taking each row once, top row first: 0, or -1
    /// with `why` set. A format that cannot hold the image's layout writes the nearest it can
    /// hold (JPEG drops alpha and keeps 8 bits).
    int (*write)(RowSource& image, const char* path, std::string& why);
    /// Optional (null when the module reads whole images only): reads file `path` row by row
    /// into `sink`, as `read` would read it: 0, or -1 with `why` set. Rows already put stay put.
    int (*readRows)(const char* path, RowSink& sink, std::string& why);
};

/// The name of the entry every module exports: `const Format* imfFormat()`.
inline constexpr const char* kEntryName = "imfFormat";
using Entry = const Format* (*)();

/// The sample `v` of `image` as 16 bits.
inline uint16_t to16(uint16_t v, int32_t bits) noexcept {
    return bits == 16 ? v : uint16_t(v * 257u);
}
/// The sample `v` of `image` as 8 bits, rounded.
inline uint8_t to8(uint16_t v, int32_t bits) noexcept {
    return bits == 8 ? uint8_t(v) : uint8_t((uint32_t(v) * 255u + 32767u) / 65535u);
}

} // namespace foundation::imf

/// Every module defines this with C linkage.
#define FOUNDATION_IMF_ENTRY extern "C" __attribute__((visibility("default")))
