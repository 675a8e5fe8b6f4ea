// SGI images: read with the library's own reader (TsgiImage), written here. Writing stores every
// channel's rows bottom first, run-length encoded (the packed form every SGI reader knows), with
// one or two bytes per channel as the image has; a grey image with alpha keeps its two channels.
#include "imageServer/imfFormat.h"

#include <foundation/image/TsgiImage.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using foundation::imf::Image;

bool recognise(const unsigned char* head, size_t size) {
    return TsgiImage::recognise(head, size);
}

// Rows are read one at a time, top first: into `image` when `sink` is null, else handed to it.
int readInto(const char* path, Image& image, foundation::imf::RowSink* sink, std::string& why) {
    TsgiImage sgi;
    if (sgi.open(path) != 0) {
        why = sgi.errorMessage();
        return -1;
    }
    // Channels beyond the fourth have no place in the image and are left out.
    const int32_t channels = std::min<int32_t>(sgi.channels(), 4);
    const int32_t bits = 8 * sgi.bytesPerChannel();
    if (!foundation::imf::allocate(image, sgi.width(), sgi.height(), channels, bits, why))
        return -1;
    if (sink && !sink->start(sgi.width(), sgi.height(), channels, bits, why))
        return -1;
    try {
        std::vector<uint16_t> row(size_t(sgi.width()));
        for (int32_t y = 0; y < sgi.height(); ++y) {
            // A sink takes each row from the image's first, which is all it ever holds.
            uint16_t* out = image.row(sink ? 0 : y);
            for (int32_t c = 0; c < channels; ++c) {
                if (sgi.readRow(y, c, row.data()) != 0) {
                    why = sgi.errorMessage();
                    return -1;
                }
                for (size_t x = 0; x < row.size(); ++x)
                    out[x * size_t(channels) + size_t(c)] = row[x];
            }
            if (sink && !sink->put(out, why))
                return -1;
        }
    } catch (const std::bad_alloc&) {
        why = "out of memory";
        return -1;
    }
    return 0;
}

int read(const char* path, Image& image, std::string& why) {
    return readInto(path, image, nullptr, why);
}

int readRows(const char* path, foundation::imf::RowSink& sink, std::string& why) {
    Image row;
    return readInto(path, row, &sink, why);
}

void putBE16(std::vector<unsigned char>& out, uint32_t v) {
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
}
void putBE32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// Packs one row: repeats of three or more become repeated runs, the rest literal runs, each at
// most 127 samples; a zero count ends the row.
void packRow(const std::vector<uint16_t>& samples, int bpc, std::vector<unsigned char>& out) {
    auto unit = [&](uint32_t v) {
        if (bpc == 2)
            putBE16(out, v);
        else
            out.push_back(static_cast<unsigned char>(v));
    };
    const size_t n = samples.size();
    size_t i = 0;
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 127 && samples[i + run] == samples[i])
            ++run;
        if (run >= 3) {
            unit(uint32_t(run));
            unit(samples[i]);
            i += run;
            continue;
        }
        // A literal stretch ends where a run of three begins.
        size_t end = i;
        while (end < n && end - i < 127) {
            if (end + 2 < n && samples[end] == samples[end + 1] && samples[end] == samples[end + 2])
                break;
            ++end;
        }
        unit(0x80u | uint32_t(end - i));
        for (size_t k = i; k < end; ++k)
            unit(samples[k]);
        i = end;
    }
    unit(0);
}

// Rows come top first and the file stores them bottom first, channel by channel; the run-length
// tables say where each row lies, so rows are packed and written as they come, and the header
// and tables, known only at the end, are written last over the space kept for them at the start.
// A destination that cannot seek (a FIFO) gets the packed rows kept in memory and written after
// the header instead.
int write(foundation::imf::RowSource& image, const char* path, std::string& why) {
    if (image.width > 0xFFFF || image.height > 0xFFFF) {
        why = "SGI images hold at most 65535 columns and rows";
        return -1;
    }
    const int bpc = image.bits == 16 ? 2 : 1;
    const size_t rows = size_t(image.height) * size_t(image.channels);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "wb"), std::fclose);
    if (!file) {
        why = "cannot create the file";
        return -1;
    }
    const bool seekable = std::fseek(file.get(), 0, SEEK_SET) == 0;
    std::vector<unsigned char> header;
    std::vector<unsigned char> kept; // the packed rows, for a destination that cannot seek
    try {
        header.assign(512 + 8 * rows, 0);
        if (seekable && std::fwrite(header.data(), 1, header.size(), file.get()) != header.size()) {
            why = "cannot write the file";
            return -1;
        }
        std::vector<uint16_t> samples(size_t(image.width));
        std::vector<unsigned char> data;
        std::vector<uint32_t> starts(rows), lengths(rows);
        uint64_t offset = header.size();
        for (int32_t y = 0; y < image.height; ++y) {
            const uint16_t* in = image.next();
            if (!in) {
                why = image.error();
                return -1;
            }
            const int32_t fileRow = image.height - 1 - y;
            for (int32_t c = 0; c < image.channels; ++c) {
                for (size_t x = 0; x < samples.size(); ++x)
                    samples[x] = in[x * size_t(image.channels) + size_t(c)];
                data.clear();
                packRow(samples, bpc, data);
                if (offset + data.size() > 0xFFFFFFFFu) {
                    why = "image too large for the run-length tables";
                    return -1;
                }
                const size_t index = size_t(c) * size_t(image.height) + size_t(fileRow);
                starts[index] = uint32_t(offset);
                lengths[index] = uint32_t(data.size());
                if (!seekable)
                    kept.insert(kept.end(), data.begin(), data.end());
                else if (std::fwrite(data.data(), 1, data.size(), file.get()) != data.size()) {
                    why = "cannot write the file";
                    return -1;
                }
                offset += data.size();
            }
        }
        for (size_t i = 0; i < rows; ++i) {
            putBE32(header.data() + 512 + 4 * i, starts[i]);
            putBE32(header.data() + 512 + 4 * (rows + i), lengths[i]);
        }
    } catch (const std::bad_alloc&) {
        why = "out of memory";
        return -1;
    }
    std::vector<unsigned char> head;
    putBE16(head, TsgiImage::kMagic);
    head.push_back(1); // run-length
    head.push_back(static_cast<unsigned char>(bpc));
    putBE16(head, image.channels == 1 ? 2 : 3);
    putBE16(head, uint32_t(image.width));
    putBE16(head, uint32_t(image.height));
    putBE16(head, uint32_t(image.channels));
    std::memcpy(header.data(), head.data(), head.size());
    putBE32(header.data() + 12, 0);
    putBE32(header.data() + 16, image.maxval());
    const bool written =
        (!seekable || std::fseek(file.get(), 0, SEEK_SET) == 0) &&
        std::fwrite(header.data(), 1, header.size(), file.get()) == header.size() &&
        std::fwrite(kept.data(), 1, kept.size(), file.get()) == kept.size();
    if (!written || std::fclose(file.release()) != 0) {
        why = "cannot write the file";
        return -1;
    }
    return 0;
}

const foundation::imf::Format theFormat = {
    "sgi", "sgi,rgb,rgba,bw,int,inta", recognise, read, write, readRows};

} // namespace

FOUNDATION_IMF_ENTRY const foundation::imf::Format* imfFormat() {
    return &theFormat;
}
