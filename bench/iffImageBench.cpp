// RLE packing and unpacking of image tiles beside libtiff's PackBits on the same bytes. Both
// work row by row on an 8-bit single-channel picture of 1024 x 256: libtiff through an in-memory
// TIFF (TIFFClientOpen) with COMPRESSION_PACKBITS and one strip, ours with ILpackrle and
// ILunpackrle per row. The contents: flat areas (long runs), a photograph-like field (short runs
// among small steps), and noise (no runs). Before timing, every decode checks that it gives the
// picture back and stops with an error otherwise. A last pair times whole images written and read
// through the IL interface in memory, for the cost of tiling around the packer.
#include <foundation/iff/ILimage.h>

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Each picture is 1024 x 256 = 262,144 one-byte pixels, and every row is packed or decoded as a
// unit of kWidth bytes.
constexpr int32_t kWidth = 1024;
constexpr int32_t kHeight = 256;

// Kind 0 gives flat steps: x / 200 keeps a value for 200 pixels and rows change every 64, so x =
// 1000, y = 255 gives 5 * 40 + 3 * 7 = 221. Kind 1 climbs by one every three pixels and adds 0 to
// 2 at about one pixel in eight, wrapping modulo 256. Any other kind is noise. The fixed seed
// makes every call give the same bytes, so the encode and decode cases see one picture.
std::vector<uint8_t> picture(int kind) {
    std::vector<uint8_t> p(size_t(kWidth) * kHeight);
    std::mt19937 random(1234);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            uint8_t v = 0;
            switch (kind) {
            case 0: v = uint8_t((x / 200) * 40 + (y / 64) * 7); break;
            case 1: v = uint8_t((x / 3 + y / 5) + (random() % 8 == 0 ? random() % 3 : 0)); break;
            default: v = uint8_t(random()); break;
            }
            p[size_t(y) * kWidth + size_t(x)] = v;
        }
    return p;
}

// Any kind but 0 and 1 is named "noise", as picture treats it.
const char* kindName(int kind) {
    return kind == 0 ? "flat" : kind == 1 ? "photo" : "noise";
}

// ---- an in-memory TIFF for libtiff

struct MemoryTiff {
    // fBytes holds the whole TIFF file and grows as libtiff writes. fPos is the current offset and
    // may lie past the end after a seek.
    std::vector<uint8_t> fBytes;
    toff_t fPos = 0;
};

// left is clamped to 0 when fPos is at or beyond the end, so such a read returns 0 bytes. With 100
// bytes, fPos 90 and n 20, take is 10.
tsize_t memRead(thandle_t h, tdata_t buffer, tsize_t n) {
    auto* m = static_cast<MemoryTiff*>(h);
    const toff_t left = m->fPos < m->fBytes.size() ? m->fBytes.size() - m->fPos : 0;
    const tsize_t take = tsize_t(std::min<toff_t>(left, toff_t(n)));
    std::memcpy(buffer, m->fBytes.data() + m->fPos, size_t(take));
    m->fPos += toff_t(take);
    return take;
}
// Writing past the end grows the vector to fPos + n, and any gap left by a seek comes back as zero
// bytes. Every write reports all n bytes as written.
tsize_t memWrite(thandle_t h, tdata_t buffer, tsize_t n) {
    auto* m = static_cast<MemoryTiff*>(h);
    if (m->fPos + toff_t(n) > m->fBytes.size())
        m->fBytes.resize(size_t(m->fPos + toff_t(n)));
    std::memcpy(m->fBytes.data() + m->fPos, buffer, size_t(n));
    m->fPos += toff_t(n);
    return n;
}
// Any whence other than SEEK_SET or SEEK_CUR is handled as SEEK_END.
toff_t memSeek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<MemoryTiff*>(h);
    if (whence == SEEK_SET)
        m->fPos = off;
    else if (whence == SEEK_CUR)
        m->fPos += off;
    else
        m->fPos = m->fBytes.size() + off;
    return m->fPos;
}
// Closing frees nothing, so the bytes stay in the MemoryTiff after TIFFClose.
int memClose(thandle_t) {
    return 0;
}
toff_t memSize(thandle_t h) {
    return static_cast<MemoryTiff*>(h)->fBytes.size();
}
// The mapping hands libtiff the vector's own storage rather than a copy.
int memMap(thandle_t h, tdata_t* base, toff_t* size) {
    auto* m = static_cast<MemoryTiff*>(h);
    *base = m->fBytes.data();
    *size = m->fBytes.size();
    return 1;
}
void memUnmap(thandle_t, tdata_t, toff_t) {}

// Each open rewinds to offset 0 and passes &m as the handle, so m must outlive the returned TIFF.
TIFF* openTiff(MemoryTiff& m, const char* mode) {
    m.fPos = 0;
    return TIFFClientOpen("memory", mode, &m, memRead, memWrite, memSeek, memClose, memSize, memMap,
                          memUnmap);
}

// Clearing first makes the file hold only this image. One strip of all kHeight rows lets a single
// TIFFWriteEncodedStrip take the whole picture, and success means libtiff accepted every byte.
bool writeTiff(MemoryTiff& m, const std::vector<uint8_t>& p) {
    m.fBytes.clear();
    TIFF* t = openTiff(m, "w");
    if (!t)
        return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(kWidth));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(kHeight));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(kHeight));
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    const bool ok = TIFFWriteEncodedStrip(t, 0, const_cast<uint8_t*>(p.data()),
                                          tmsize_t(p.size())) == tmsize_t(p.size());
    TIFFClose(t);
    return ok;
}

// The timed part covers the whole TIFF write: open, tags, PackBits encoding and the close. m is
// reused, so its vector keeps its capacity between iterations.
void libtiffPackBitsEncode(benchmark::State& state) {
    const int kind = int(state.range(0));
    const std::vector<uint8_t> p = picture(kind);
    MemoryTiff m;
    for (auto _ : state) {
        if (!writeTiff(m, p)) {
            state.SkipWithError("libtiff failed to write");
            return;
        }
        benchmark::DoNotOptimize(m.fBytes.data());
    }
    state.SetLabel(kindName(kind));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.size()));
}

void libtiffPackBitsDecode(benchmark::State& state) {
    const int kind = int(state.range(0));
    const std::vector<uint8_t> p = picture(kind);
    MemoryTiff m;
    if (!writeTiff(m, p)) {
        state.SkipWithError("libtiff failed to write");
        return;
    }
    // The "m" flag tells libtiff not to map the file, so strips are read through memRead.
    TIFF* t = openTiff(m, "rm");
    std::vector<uint8_t> back(p.size());
    if (!t || TIFFReadEncodedStrip(t, 0, back.data(), tmsize_t(back.size())) < 0 || back != p) {
        state.SkipWithError("libtiff does not give the picture back");
        if (t)
            TIFFClose(t);
        return;
    }
    // The same open TIFF decodes strip 0 on every iteration. Only the check before the loop
    // compares the result with the picture.
    for (auto _ : state) {
        TIFFReadEncodedStrip(t, 0, back.data(), tmsize_t(back.size()));
        benchmark::DoNotOptimize(back.data());
    }
    TIFFClose(t);
    state.SetLabel(kindName(kind));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.size()));
}

/// Packs every row; returns the packed stream.
size_t packRows(const std::vector<uint8_t>& p, std::vector<uint8_t>& out) {
    // out is sized for the worst case of ILpackbound(kWidth) per row, and rows are packed back to
    // back. The result is the number of bytes the packed rows take at the front of out.
    out.resize(size_t(kHeight) * size_t(ILpackbound(kWidth)));
    uint8_t* o = out.data();
    for (int32_t y = 0; y < kHeight; ++y)
        o += ILpackrle(p.data() + size_t(y) * kWidth, kWidth, o);
    return size_t(o - out.data());
}

// packed is the same on every iteration because the input does not change. The label shows it, for
// example "flat, N bytes".
void ILrleEncode(benchmark::State& state) {
    const int kind = int(state.range(0));
    const std::vector<uint8_t> p = picture(kind);
    std::vector<uint8_t> out;
    size_t packed = 0;
    for (auto _ : state) {
        packed = packRows(p, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(std::string(kindName(kind)) + ", " + std::to_string(packed) + " bytes");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.size()));
}

// ILunpackrle advances in through the pointer it is given, so each row starts where the last one
// ended. end bounds reading at size bytes, and a nonzero return from any row stops the loop with
// false.
bool unpackRows(const std::vector<uint8_t>& packed, size_t size, std::vector<uint8_t>& back) {
    const uint8_t* in = packed.data();
    const uint8_t* end = in + size;
    for (int32_t y = 0; y < kHeight; ++y)
        if (ILunpackrle(&in, end, back.data() + size_t(y) * kWidth, kWidth))
            return false;
    return true;
}

// The round trip is checked once before timing. Inside the loop the result of unpackRows is not
// looked at.
void ILrleDecode(benchmark::State& state) {
    const int kind = int(state.range(0));
    const std::vector<uint8_t> p = picture(kind);
    std::vector<uint8_t> packed;
    const size_t size = packRows(p, packed);
    std::vector<uint8_t> back(p.size());
    if (!unpackRows(packed, size, back) || back != p) {
        state.SkipWithError("ILunpackrle does not give the picture back");
        return;
    }
    for (auto _ : state) {
        unpackRows(packed, size, back);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetLabel(kindName(kind));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.size()));
}

// ---- whole images through the IL interface, in memory

std::string memName(void* data, size_t size) {
    // The name gives a caller-owned buffer's address and length, as "mem:<address>,<size>". The
    // address is widened to uintmax_t to match %ju.
    char name[64];
    std::snprintf(name, sizeof name, "mem:%ju,%zu", uintmax_t(reinterpret_cast<uintptr_t>(data)),
                  size);
    return name;
}

// The picture goes into byte 3 of each 4-byte pixel, and the line's other three bytes stay 0
// throughout. The file is written into the fixed buffer named by memName.
size_t writeImage(const std::vector<uint8_t>& p, std::vector<uint8_t>& file) {
    ILfile* f = ILopen(memName(file.data(), file.size()).c_str(), "w");
    ILsetsize(f, kWidth, kHeight);
    ILsettype(f, ILH_Alpha);
    ILsetcompression(f, ILZ_RLE);
    std::vector<uint8_t> line(size_t(kWidth) * 4, 0);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x)
            line[size_t(x) * 4 + 3] = p[size_t(y) * kWidth + size_t(x)];
        ILwriteline(f, line.data(), nullptr);
    }
    ILclose(f);
    return file.size();
}

// The buffer is p.size() * 2 + 4096 = 528,384 bytes, and each iteration writes over the same one.
void ILimageWrite(benchmark::State& state) {
    const int kind = int(state.range(0));
    const std::vector<uint8_t> p = picture(kind);
    std::vector<uint8_t> file(p.size() * 2 + 4096);
    for (auto _ : state) {
        writeImage(p, file);
        benchmark::DoNotOptimize(file.data());
    }
    state.SetLabel(kindName(kind));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.size()));
}

// The image is written once before timing and reopened from the start on each iteration. The check
// compares the alpha byte of each row's first pixel and ends the benchmark at the first mismatch
// or read error.
void ILimageRead(benchmark::State& state) {
    const int kind = int(state.range(0));
    const std::vector<uint8_t> p = picture(kind);
    std::vector<uint8_t> file(p.size() * 2 + 4096);
    writeImage(p, file);
    std::vector<uint8_t> line(size_t(kWidth) * 4);
    for (auto _ : state) {
        ILfile* f = ILopen(memName(file.data(), file.size()).c_str(), "r");
        for (int32_t y = 0; y < kHeight; ++y)
            if (ILgetline(f, line.data(), nullptr) || line[3] != p[size_t(y) * kWidth]) {
                state.SkipWithError("the image does not read back");
                ILclose(f);
                return;
            }
        ILclose(f);
    }
    state.SetLabel(kindName(kind));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.size()));
}

} // namespace

// DenseRange(0, 2) runs each case on kinds 0, 1 and 2 (flat, photo and noise). Each IL case is
// registered beside its libtiff peer.
BENCHMARK(ILrleEncode)->DenseRange(0, 2);
BENCHMARK(libtiffPackBitsEncode)->DenseRange(0, 2);
BENCHMARK(ILrleDecode)->DenseRange(0, 2);
BENCHMARK(libtiffPackBitsDecode)->DenseRange(0, 2);
BENCHMARK(ILimageWrite)->DenseRange(0, 2);
BENCHMARK(ILimageRead)->DenseRange(0, 2);

BENCHMARK_MAIN();
