// The SGI reader. The header is 512 bytes; verbatim images follow it with every channel's rows,
// bottom row first; run-length images follow it with a table of row starts and one of row
// lengths (4 bytes per row and channel each), then the packed rows in any order. A packed row is
// a list of control units (bytes, or 16-bit words for 2-byte channels): the low 7 bits count,
// the high bit says whether that many literal samples follow or one sample repeated that many
// times, and a zero count ends the row.
#include <foundation/image/TsgiImage.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

constexpr size_t kHeaderBytes = 512;

uint16_t getBE16(const unsigned char* p) noexcept {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
uint32_t getBE32(const unsigned char* p) noexcept {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint8_t to8(uint16_t v) noexcept {
    return static_cast<uint8_t>((uint32_t(v) * 255 + 32767) / 65535);
}

} // namespace

TsgiImage::TsgiImage() = default;

TsgiImage::~TsgiImage() {
    close();
}

bool TsgiImage::recognise(const void* data, size_t size) noexcept {
    if (!data || size < 2)
        return false;
    return getBE16(static_cast<const unsigned char*>(data)) == kMagic;
}

int32_t TsgiImage::fail(const char* why) {
    fError = why;
    return -1;
}

int32_t TsgiImage::open(const char* name) {
    close();
    if (!name || !*name)
        return fail("no file name");
    fFile = std::fopen(name, "rb");
    if (!fFile)
        return fail("cannot open the file");
    if (std::fseek(fFile, 0, SEEK_END) != 0) {
        close();
        return fail("cannot read the file");
    }
    const long end = std::ftell(fFile);
    if (end < 0) {
        close();
        return fail("cannot read the file");
    }
    fSize = static_cast<uint64_t>(end);
    const int32_t status = readHeader();
    if (status != 0) {
        const std::string why = fError;
        close();
        fError = why;
    }
    return status;
}

int32_t TsgiImage::openMemory(const void* data, size_t size) {
    close();
    if (!data && size != 0)
        return fail("no data");
    fMemory = static_cast<const unsigned char*>(data);
    fSize = size;
    const int32_t status = readHeader();
    if (status != 0) {
        const std::string why = fError;
        close();
        fError = why;
    }
    return status;
}

void TsgiImage::close() noexcept {
    if (fFile)
        std::fclose(fFile);
    fFile = nullptr;
    fMemory = nullptr;
    fSize = 0;
    fOpen = false;
    fRLE = false;
    fWidth = fHeight = fChannels = fBytesPerChannel = 0;
    fName.clear();
    fError.clear();
    fRowStart.clear();
    fRowStart.shrink_to_fit();
    fRowLength.clear();
    fRowLength.shrink_to_fit();
    fPacked.clear();
    fSamples.clear();
    fWide.clear();
}

bool TsgiImage::readAt(uint64_t offset, size_t size, void* out) {
    if (offset > fSize || size > fSize - offset)
        return false;
    if (size == 0)
        return true;
    if (fMemory) {
        std::memcpy(out, fMemory + offset, size);
        return true;
    }
    if (!fFile || offset > uint64_t(LONG_MAX) ||
        std::fseek(fFile, static_cast<long>(offset), SEEK_SET) != 0)
        return false;
    return std::fread(out, 1, size, fFile) == size;
}

int32_t TsgiImage::readHeader() {
    unsigned char header[kHeaderBytes];
    if (!readAt(0, kHeaderBytes, header))
        return fail("not an SGI image, or its header is truncated");
    if (getBE16(header) != kMagic)
        return fail("not an SGI image (bad magic number)");
    const unsigned storage = header[2];
    const unsigned bpc = header[3];
    const unsigned dimension = getBE16(header + 4);
    uint32_t xsize = getBE16(header + 6);
    uint32_t ysize = getBE16(header + 8);
    uint32_t zsize = getBE16(header + 10);
    const uint32_t colormap = getBE32(header + 104);
    if (storage > 1)
        return fail("unknown storage format");
    if (bpc != 1 && bpc != 2)
        return fail("bytes per channel must be 1 or 2");
    // Dimension 1 is one row of grey, 2 one grey channel; the sizes the header gives beyond
    // those are ignored, as writers leave them at any value.
    switch (dimension) {
    case 1:
        ysize = 1;
        zsize = 1;
        break;
    case 2: zsize = 1; break;
    case 3: break;
    default: return fail("dimension must be 1, 2 or 3");
    }
    if (xsize == 0 || ysize == 0 || zsize == 0)
        return fail("empty image");
    // Only ordinary images: the dithered, screen and colour-map kinds of the format's past
    // hold no pixels of their own.
    if (colormap != 0)
        return fail("colour-map images are not supported");

    const uint64_t rows = uint64_t(ysize) * zsize;
    if (storage == 0) {
        // Every sample must be in the file before the image counts as readable.
        const uint64_t need = kHeaderBytes + rows * xsize * bpc;
        if (need > fSize)
            return fail("truncated image data");
    } else {
        // The two tables must be in the file; that also bounds their allocation by its size.
        const uint64_t tableBytes = rows * 4;
        if (kHeaderBytes + 2 * tableBytes > fSize)
            return fail("truncated run-length tables");
        std::vector<unsigned char> raw(static_cast<size_t>(2 * tableBytes));
        if (!readAt(kHeaderBytes, raw.size(), raw.data()))
            return fail("cannot read the run-length tables");
        fRowStart.resize(static_cast<size_t>(rows));
        fRowLength.resize(static_cast<size_t>(rows));
        for (size_t i = 0; i < rows; ++i) {
            fRowStart[i] = getBE32(raw.data() + 4 * i);
            fRowLength[i] = getBE32(raw.data() + tableBytes + 4 * i);
        }
    }
    const char* name = reinterpret_cast<const char*>(header + 24);
    fName.assign(name, strnlen(name, 79));
    fRLE = storage == 1;
    fWidth = static_cast<int32_t>(xsize);
    fHeight = static_cast<int32_t>(ysize);
    fChannels = static_cast<int32_t>(zsize);
    fBytesPerChannel = static_cast<int32_t>(bpc);
    fError.clear();
    fOpen = true;
    return 0;
}

int32_t TsgiImage::readRow(int32_t y, int32_t channel, uint16_t* values) {
    if (!fOpen)
        return fail("no image open");
    if (!values || y < 0 || y >= fHeight || channel < 0 || channel >= fChannels)
        return fail("row or channel out of range");
    const size_t width = static_cast<size_t>(fWidth);
    const size_t bpc = static_cast<size_t>(fBytesPerChannel);
    const uint64_t fileRow = uint64_t(fHeight - 1 - y) + uint64_t(channel) * uint64_t(fHeight);

    if (!fRLE) {
        fPacked.resize(width * bpc);
        if (!readAt(kHeaderBytes + fileRow * width * bpc, fPacked.size(), fPacked.data()))
            return fail("truncated image data");
        for (size_t x = 0; x < width; ++x)
            values[x] = bpc == 1 ? fPacked[x] : getBE16(fPacked.data() + 2 * x);
        fError.clear();
        return 0;
    }

    const uint64_t start = fRowStart[static_cast<size_t>(fileRow)];
    if (start < kHeaderBytes || start >= fSize)
        return fail("run-length row outside the file");
    // A row never needs more than a control unit per sample plus the sample and the end mark;
    // a larger length is damage, and reading it would only cost memory.
    const uint64_t longest = (2 * uint64_t(width) + 1) * bpc;
    const uint64_t length =
        std::min<uint64_t>({fRowLength[static_cast<size_t>(fileRow)], longest, fSize - start});
    fPacked.resize(static_cast<size_t>(length));
    if (!readAt(start, fPacked.size(), fPacked.data()))
        return fail("cannot read a run-length row");

    const size_t units = fPacked.size() / bpc;
    auto unit = [&](size_t i) -> uint16_t {
        return bpc == 1 ? fPacked[i] : getBE16(fPacked.data() + 2 * i);
    };
    size_t in = 0;
    size_t out = 0;
    while (out < width) {
        if (in >= units)
            return fail("run-length row ends early");
        const uint16_t control = unit(in++);
        const size_t count = control & 0x7F;
        if (count == 0)
            return fail("run-length row ends early");
        if (count > width - out)
            return fail("run-length run overflows its row");
        if (control & 0x80) {
            if (count > units - in)
                return fail("run-length row ends early");
            for (size_t i = 0; i < count; ++i)
                values[out++] = unit(in++);
        } else {
            if (in >= units)
                return fail("run-length row ends early");
            const uint16_t value = unit(in++);
            for (size_t i = 0; i < count; ++i)
                values[out++] = value;
        }
    }
    fError.clear();
    return 0;
}

int32_t TsgiImage::readRGBA16(int32_t y, uint16_t* rgba) {
    if (!fOpen)
        return fail("no image open");
    if (!rgba)
        return fail("no buffer");
    const size_t width = static_cast<size_t>(fWidth);
    fSamples.resize(width);
    const uint16_t full = fBytesPerChannel == 1 ? 0xFF : 0xFFFF;
    const uint16_t scale = fBytesPerChannel == 1 ? 257 : 1;
    // Grey goes to all three colours; with two channels the second is alpha.
    const int32_t colours = fChannels >= 3 ? 3 : 1;
    const bool hasAlpha = fChannels == 2 || fChannels >= 4;
    for (int32_t c = 0; c < colours; ++c) {
        if (readRow(y, c, fSamples.data()) != 0)
            return -1;
        for (size_t x = 0; x < width; ++x) {
            const uint16_t v = static_cast<uint16_t>(fSamples[x] * scale);
            if (colours == 1) {
                rgba[4 * x] = rgba[4 * x + 1] = rgba[4 * x + 2] = v;
            } else {
                rgba[4 * x + c] = v;
            }
        }
    }
    if (hasAlpha) {
        if (readRow(y, colours == 1 ? 1 : 3, fSamples.data()) != 0)
            return -1;
        for (size_t x = 0; x < width; ++x)
            rgba[4 * x + 3] = static_cast<uint16_t>(fSamples[x] * scale);
    } else {
        for (size_t x = 0; x < width; ++x)
            rgba[4 * x + 3] = static_cast<uint16_t>(full * scale);
    }
    return 0;
}

int32_t TsgiImage::readRGBA(int32_t y, uint8_t* rgba) {
    if (!fOpen)
        return fail("no image open");
    if (!rgba)
        return fail("no buffer");
    const size_t width = static_cast<size_t>(fWidth);
    fWide.resize(4 * width);
    if (readRGBA16(y, fWide.data()) != 0)
        return -1;
    for (size_t i = 0; i < 4 * width; ++i)
        rgba[i] = to8(fWide[i]);
    return 0;
}
