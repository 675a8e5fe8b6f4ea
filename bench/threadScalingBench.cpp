// How work on separate files scales with threads: parsing separate IFF files with the chunk-file
// library, and converting separate images (a PNG read through the plug-in, resampled, written as
// our IFF image), in 1, 2 and 4 threads at once, each thread on files of its own. Every case runs
// its threads inside one measured iteration (wall-clock time), and reports `perThread`, the work
// one thread finishes per second: the one-thread case is the peer, so perThread at 2 and 4 threads
// over perThread at 1 is the scaling (1.0 is perfect; on a machine of two cores, 4 threads share
// them and cannot pass 0.5). Each thread checks what it read.
#include <foundation/iff/chunkFile.h>
#include <foundation/image/TimageFile.h>
#include <foundation/image/TpixelMap.h>

#include "foundation/iff/chunkFilePrivate.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using foundation::detail::ckId;

constexpr int kMaxThreads = 4;
constexpr int kChunks = 20000;   // chunks of one IFF file, 16 bytes each
constexpr int kImageSide = 256;  // the side of one thread's source image
constexpr int kZoomedSide = 160; // the side it is resampled to

std::filesystem::path scratchDirectory() {
    const char* dir = std::getenv("TMPDIR");
    const std::filesystem::path path =
        std::filesystem::path(dir && *dir ? dir : "/tmp") / "foundation-threadScalingBench";
    std::filesystem::create_directories(path);
    return path;
}

std::string scratch(const std::string& name) {
    return (scratchDirectory() / name).string();
}

/// Runs `work(thread)` in `threads` threads started together; false when any answered false.
template <class Work> bool inThreads(int threads, Work work) {
    std::atomic<int> ready{0};
    std::atomic<bool> ok{true};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < threads)
                std::this_thread::yield();
            if (!work(t))
                ok.store(false);
        });
    for (std::thread& thread : pool)
        thread.join();
    return ok.load();
}

void reportPerThread(benchmark::State& state, int64_t perThreadItems) {
    state.counters["perThread"] = benchmark::Counter(double(state.iterations() * perThreadItems),
                                                     benchmark::Counter::kIsRate);
    state.counters["threads"] = double(state.range(0));
}

// ---- IFF parsing ----

/// Thread t's IFF file: one FORM of kChunks chunks of 8 data bytes each, values from t.
const std::string& iffFile(int t) {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> made;
        for (int i = 0; i < kMaxThreads; ++i) {
            made.push_back(scratch("parse" + std::to_string(i) + ".iff"));
            CKfile* f = CKopen(made.back().c_str(), "w");
            CKbgngroup(f, int32_t(ckId("FORM")), int32_t(ckId("BNCH")));
            for (int k = 0; k < kChunks; ++k) {
                CKbgnput(f, int32_t(ckId("DATA")), 8);
                const uint64_t v = uint64_t(k) + uint64_t(i) * 1000003u;
                CKput(f, &v, 8);
                CKendput(f);
            }
            CKendgroup(f);
            CKclose(f);
        }
        return made;
    }();
    return names[size_t(t)];
}

bool parseOne(int t) {
    CKfile* f = CKopen(iffFile(t).c_str(), "r");
    if (!f)
        return false;
    int32_t id = 0, type = 0, size = 0;
    CKbgnrgroup(f, &id, &type);
    uint64_t sum = 0, v = 0;
    int count = 0;
    while (CKbgnget(f, &id, &size) == 0) {
        CKget(f, &v, 8);
        sum += v;
        CKendget(f);
        ++count;
    }
    CKendrgroup(f);
    CKclose(f);
    const uint64_t n = kChunks;
    return count == kChunks && sum == n * (n - 1) / 2 + n * uint64_t(t) * 1000003u;
}

void parseSeparateIffFiles(benchmark::State& state) {
    const int threads = int(state.range(0));
    for (int t = 0; t < threads; ++t)
        iffFile(t);
    for (auto _ : state)
        if (!inThreads(threads, parseOne)) {
            state.SkipWithError("wrong chunks");
            break;
        }
    reportPerThread(state, kChunks);
}
BENCHMARK(parseSeparateIffFiles)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// ---- image conversion ----

/// Thread t's source image, a PNG written through the plug-in.
const std::string& pngFile(int t) {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> made;
        for (int i = 0; i < kMaxThreads; ++i) {
            TpixelMap map(kImageSide, kImageSide);
            map.setRGBA(true);
            for (int y = 0; y < kImageSide; ++y)
                for (int x = 0; x < kImageSide; ++x) {
                    const uint32_t v = uint32_t(x * 37 + y * 91 + i * 53 + x * y * 7);
                    std::memcpy(map.pixelPointer(x, y), &v, 4);
                }
            made.push_back(scratch("convert" + std::to_string(i) + ".png"));
            TimageFile image;
            image.setAlpha(true);
            image.create(made.back().c_str(), kImageSide, kImageSide, kRLECompression, "png");
            image.writePixelMap(map);
            image.close();
        }
        return made;
    }();
    return names[size_t(t)];
}

bool convertOne(int t) {
    TpixelMap map;
    map.setRGBA(true);
    TimageFile in;
    if (in.identifyAndOpen(pngFile(t).c_str(), false) != 0 || in.readPixelMap(map) != 0)
        return false;
    in.close();
    if (map.width() != kImageSide ||
        map.zoom(TportRect(int16_t(kZoomedSide), 0, 0, int16_t(kZoomedSide))) != TpixelMap::kOk)
        return false;
    const std::string out = scratch("converted" + std::to_string(t) + ".iff");
    TimageFile image;
    image.setAlpha(true);
    return image.create(out.c_str(), kZoomedSide, kZoomedSide, kRLECompression, "quon") == 0 &&
           image.writePixelMap(map) == 0 && image.close() == 0;
}

void convertSeparateImages(benchmark::State& state) {
    const int threads = int(state.range(0));
    for (int t = 0; t < threads; ++t)
        pngFile(t);
    for (auto _ : state)
        if (!inThreads(threads, convertOne)) {
            state.SkipWithError("conversion failed");
            break;
        }
    reportPerThread(state, 1);
}
BENCHMARK(convertSeparateImages)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The plug-in is found beside the library as installed; a build tree has the same layout.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(scratchDirectory());
    return 0;
}
