// 16-bit images beside 8-bit ones through the path `foundation image convert` takes: a TIFF read
// by the plug-in into a temporary IFF image, its lines copied by TimageFile into a new image at the
// same depth, converted to TIFF by the plug-in on close. Both depths run on the same 4096 x 4096
// RGBA picture (a smooth field with a little noise, as rendered frames are); bytes processed are
// the decoded image's, so the rates compare per byte. The peer in the same binary is libtiff
// reading the same file and writing it again (LZW with the horizontal predictor, as the plug-in
// writes), which bounds what the codec alone costs.
#include <foundation/iff/ILimage.h>
#include <foundation/image/TimageFile.h>

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int32_t kSide = 4096;

std::string directory() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

std::string inputName(int bits) {
    return directory() + "/imageDepthBench-" + std::to_string(bits) + ".tif";
}

/// Writes the picture as an RGBA TIFF of `bits` a channel; false when libtiff fails.
bool makeInput(int bits) {
    TIFF* tiff = TIFFOpen(inputName(bits).c_str(), "w");
    if (!tiff)
        return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(kSide));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(kSide));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(bits));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(4));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    uint16_t kind = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &kind);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    std::mt19937 random(7);
    std::vector<uint16_t> wide(size_t(kSide) * 4);
    std::vector<uint8_t> narrow(wide.size());
    bool ok = true;
    for (int32_t y = 0; y < kSide && ok; ++y) {
        for (int32_t x = 0; x < kSide; ++x)
            for (int c = 0; c < 4; ++c) {
                const double field = (double(x) * (c + 1) + double(y) * (4 - c)) / (5.0 * kSide);
                const uint32_t v = uint32_t(field * 65000.0) + random() % 256;
                wide[size_t(x) * 4 + size_t(c)] = uint16_t(std::min<uint32_t>(v, 65535));
                narrow[size_t(x) * 4 + size_t(c)] = uint8_t(wide[size_t(x) * 4 + size_t(c)] >> 8);
            }
        ok = TIFFWriteScanline(tiff, bits == 16 ? static_cast<void*>(wide.data()) : narrow.data(),
                               uint32_t(y), 0) >= 0;
    }
    ok = ok && TIFFWriteDirectory(tiff);
    TIFFClose(tiff);
    return ok;
}

/// TIFF -> IFF image -> TIFF through TimageFile at the source's depth, as the tool converts.
void BM_tiffThroughIff(benchmark::State& state) {
    const int bits = int(state.range(0));
    const std::string in = inputName(bits);
    const std::string out = directory() + "/imageDepthBench-out.tif";
    std::vector<uint8_t> line(size_t(kSide) * 4 * 2);
    for (auto _ : state) {
        TimageFile source;
        if (source.identifyAndOpen(in.c_str()) != 0) {
            state.SkipWithError(source.failureReason());
            return;
        }
        const int32_t bytes = source.bytesPerPixel();
        TimageFile target;
        target.setAlpha(source.alpha());
        if (target.create(out.c_str(), kSide, kSide, kRLECompression, "tiff") != 0 ||
            target.setBytesPerPixel(bytes) != 0) {
            state.SkipWithError("cannot create the TIFF");
            return;
        }
        for (int32_t y = 0; y < kSide; ++y)
            if (source.readLine(y, line.data()) != 0 || target.writeLine(line.data()) != 0) {
                state.SkipWithError("a line failed");
                return;
            }
        source.close();
        if (target.close() != 0) {
            state.SkipWithError(target.failureReason());
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4 * (bits / 8));
    std::remove(out.c_str());
}
BENCHMARK(BM_tiffThroughIff)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The peer: libtiff alone, reading every scan line and writing it to a new LZW TIFF.
void BM_libtiffCopy(benchmark::State& state) {
    const int bits = int(state.range(0));
    const std::string in = inputName(bits);
    const std::string out = directory() + "/imageDepthBench-peer.tif";
    for (auto _ : state) {
        TIFF* source = TIFFOpen(in.c_str(), "r");
        TIFF* target = TIFFOpen(out.c_str(), "w");
        if (!source || !target) {
            state.SkipWithError("libtiff cannot open the files");
            return;
        }
        TIFFSetField(target, TIFFTAG_IMAGEWIDTH, uint32_t(kSide));
        TIFFSetField(target, TIFFTAG_IMAGELENGTH, uint32_t(kSide));
        TIFFSetField(target, TIFFTAG_BITSPERSAMPLE, uint16_t(bits));
        TIFFSetField(target, TIFFTAG_SAMPLESPERPIXEL, uint16_t(4));
        TIFFSetField(target, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(target, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(target, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(target, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        uint16_t kind = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(target, TIFFTAG_EXTRASAMPLES, 1, &kind);
        TIFFSetField(target, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(target, 0));
        std::vector<uint8_t> line(size_t(TIFFScanlineSize(source)));
        for (int32_t y = 0; y < kSide; ++y)
            if (TIFFReadScanline(source, line.data(), uint32_t(y), 0) < 0 ||
                TIFFWriteScanline(target, line.data(), uint32_t(y), 0) < 0) {
                state.SkipWithError("a scan line failed");
                break;
            }
        TIFFClose(source);
        TIFFWriteDirectory(target);
        TIFFClose(target);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4 * (bits / 8));
    std::remove(out.c_str());
}
BENCHMARK(BM_libtiffCopy)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // The plug-in as built beside this program, unless the caller names another.
    setenv("FOUNDATION_IMAGE_SERVER", FOUNDATION_IMAGE_SERVER_PATH, 0);
    if (!makeInput(8) || !makeInput(16)) {
        std::fprintf(stderr, "imageDepthBench: cannot write the input TIFFs in %s\n",
                     directory().c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(inputName(8).c_str());
    std::remove(inputName(16).c_str());
    return 0;
}
