// The reader of SGI images (magic 474): verbatim and run-length storage, 1 or 2 bytes per channel,
// any number of channels, dimension 1, 2 or 3. Rows are decoded one at a time on demand from a
// file or from a caller's memory block, so an image costs a row buffer and the run-length tables,
// never the whole raster; every size the header claims is checked against the size of the data
// before anything is allocated, so a hostile header cannot make the reader allocate more than the
// file could fill. Rows are numbered from the top, as the rest of the library counts them (the
// file stores them bottom to top).
#pragma once

#include <foundation/core/api.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class FOUNDATION_API TsgiImage {
public:
    TsgiImage();
    ~TsgiImage();
    TsgiImage(const TsgiImage&) = delete;
    TsgiImage& operator=(const TsgiImage&) = delete;

    /// The first two bytes of every SGI image, big-endian.
    static constexpr uint16_t kMagic = 474;

    /// True when `data` (at least 2 bytes) begins with the SGI magic number.
    static bool recognise(const void* data, size_t size) noexcept;

    /// Opens the image in file `name` and reads its header and run-length tables. 0 on success;
    /// -1 when the file cannot be read or is not a well-formed SGI image (`errorMessage` says
    /// why). An image already open is closed first.
    int32_t open(const char* name);
    /// Opens an image held in memory; the block is borrowed and must outlive the image. Same
    /// results as `open`.
    int32_t openMemory(const void* data, size_t size);
    /// Closes the image; harmless when none is open.
    void close() noexcept;
    bool isOpen() const noexcept { return fOpen; }

    int32_t width() const noexcept { return fWidth; }
    int32_t height() const noexcept { return fHeight; }
    /// The number of channels stored (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA; more are read
    /// by `readRow` and ignored by the RGBA readers).
    int32_t channels() const noexcept { return fChannels; }
    /// 1 or 2.
    int32_t bytesPerChannel() const noexcept { return fBytesPerChannel; }
    /// True when the rows are stored run-length encoded.
    bool isRLE() const noexcept { return fRLE; }
    /// The image name of the header (up to 79 characters).
    const std::string& imageName() const noexcept { return fName; }

    /// Reads row `y` (0 is the top row) of channel `channel` into `values` (width() samples, 0 to
    /// 255 or 0 to 65535 by the bytes per channel). 0 on success; -1 when nothing is open, `y` or
    /// `channel` is out of range, or the row's data are truncated or damaged (`values` is then
    /// undefined).
    int32_t readRow(int32_t y, int32_t channel, uint16_t* values);
    /// Reads row `y` as 8-bit red, green, blue, alpha (4 × width() bytes): grey is copied to the
    /// three colours, a missing alpha is 255, 16-bit samples are rounded to 8 bits. Same results
    /// as `readRow`.
    int32_t readRGBA(int32_t y, uint8_t* rgba);
    /// Reads row `y` as 16-bit red, green, blue, alpha (4 × width() values): as `readRGBA`, with
    /// 8-bit samples scaled to 16 bits (v × 257) and a missing alpha of 65535.
    int32_t readRGBA16(int32_t y, uint16_t* rgba);

    /// Why the last `open` or read failed ("" after success).
    const char* errorMessage() const noexcept { return fError.c_str(); }

private:
    int32_t fail(const char* why);
    int32_t readHeader();
    bool readAt(uint64_t offset, size_t size, void* out);

    std::FILE* fFile = nullptr;
    const unsigned char* fMemory = nullptr;
    uint64_t fSize = 0;
    bool fOpen = false;
    bool fRLE = false;
    int32_t fWidth = 0;
    int32_t fHeight = 0;
    int32_t fChannels = 0;
    int32_t fBytesPerChannel = 0;
    std::string fName;
    std::string fError;
    std::vector<uint32_t> fRowStart; // run-length tables, indexed by file row + channel × height
    std::vector<uint32_t> fRowLength;
    std::vector<unsigned char> fPacked; // one row's bytes as stored
    std::vector<uint16_t> fSamples;     // one channel's samples, for the RGBA readers
    std::vector<uint16_t> fWide;        // one 16-bit RGBA row, for the 8-bit reader
};
