// Writing movies: TmovieFile through the movie module beside the `ffmpeg` program encoding the
// same frames from raw input on a pipe, with the same codec settings (H.264: preset medium, CRF
// 18, 4:2:0; ProRes 422: profile 2, 10-bit 4:2:2), 120 frames of 1920x1080 each run. The
// program's start-up is part of its figure, as it is of any user's.
#include <foundation/image/TmovieFile.h>
#include <foundation/image/TpixelMap.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Each run writes kFrames frames of kWidth x kHeight by cycling through kDistinct generated ones;
// the ffmpeg command in program() spells out the size as 1920x1080 and the rate as 24, so a change
// here must also be made there.
constexpr int32_t kWidth = 1920, kHeight = 1080, kFrames = 120, kDistinct = 8;

// A few smooth animated frames, cycled: the encoders see motion without the benchmark holding
// 120 full frames.
const std::vector<TpixelMap>& frames() {
    // Built once, on the first call; both runners call frames() before their timed loop, so
    // generating the frames never counts in a figure.
    static const std::vector<TpixelMap> maps = [] {
        std::vector<TpixelMap> made;
        for (int32_t k = 0; k < kDistinct; ++k) {
            TpixelMap map(kWidth, kHeight);
            map.setRGBA(true);
            for (int32_t y = 0; y < kHeight; ++y) {
                // Each row is filled through its raw pointer as four bytes per pixel in R, G, B, A
                // order, the layout that the ffmpeg side is told is rgba.
                auto* p = reinterpret_cast<uint8_t*>(map.pixelPointer(0, y));
                for (int32_t x = 0; x < kWidth; ++x, p += 4) {
                    // Each channel is 127.5 ± 110 times a sine, so it lies between 17.5 and 237.5
                    // and truncates into 17..237, never wrapping a byte. t moves the phase by 0.15
                    // per distinct frame, so frame k differs smoothly from frame k-1.
                    const double u = double(x) / kWidth, v = double(y) / kHeight, t = k * 0.15;
                    p[0] = uint8_t(127.5 + 110 * std::sin(6 * u + t));
                    p[1] = uint8_t(127.5 + 110 * std::sin(5 * v - t));
                    p[2] = uint8_t(127.5 + 110 * std::sin(4 * (u + v) + t / 2));
                    p[3] = 255;
                }
            }
            made.push_back(std::move(map));
        }
        return made;
    }();
    return maps;
}

// Every iteration of a benchmark writes to this same path in the temporary directory and
// overwrites the previous movie.
std::string output(const char* name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

void ours(benchmark::State& state, TmovieFile::Codec codec, const char* name) {
    const auto& maps = frames();
    const std::string out = output(name);
    for (auto _ : state) {
        TmovieFile movie;
        // The rate {24, 1} matches the ffmpeg input rate -r 24.
        if (movie.create(out.c_str(), kWidth, kHeight, {24, 1}, codec) != 0) {
            state.SkipWithError(*movie.errorMessage());
            return;
        }
        // Frame k takes map k mod 8, so frame 9 repeats map 1.
        for (int32_t k = 0; k < kFrames; ++k)
            movie.writeFrame(maps[size_t(k % kDistinct)]);
        if (movie.close() != 0) {
            state.SkipWithError(*movie.errorMessage());
            return;
        }
    }
    // The movie is removed once, after every iteration; an early return on error leaves it in
    // place.
    std::filesystem::remove(out);
    // kIsRate divides the frame total by the measured time, so 120 frames in 2 s reads as 60 fps.
    state.counters["fps"] = benchmark::Counter(double(kFrames) * double(state.iterations()),
                                               benchmark::Counter::kIsRate);
}

void program(benchmark::State& state, const char* codecOptions, const char* name) {
    const auto& maps = frames();
    const std::string out = output(name);
    // -y lets ffmpeg overwrite the output of the previous iteration, and -i - reads the raw frames
    // from its standard input.
    const std::string command =
        std::string("ffmpeg -v error -y -f rawvideo -pix_fmt rgba -s 1920x1080 -r 24 -i - ") +
        codecOptions + " '" + out + "'";
    for (auto _ : state) {
        // A new shell and ffmpeg start in each iteration, which is how their start-up becomes part
        // of the timing.
        FILE* pipe = popen(command.c_str(), "w");
        if (!pipe) {
            state.SkipWithError("cannot run ffmpeg");
            return;
        }
        // One frame goes out as 1920·1080 items of 4 bytes, 8,294,400 bytes taken contiguously
        // from pixelPointer(0, 0), so the rows are read as packed back to back.
        for (int32_t k = 0; k < kFrames; ++k)
            std::fwrite(maps[size_t(k % kDistinct)].pixelPointer(0, 0), 4, size_t(kWidth) * kHeight,
                        pipe);
        // pclose waits for ffmpeg to finish encoding and returns its exit status, so the timed
        // span ends only when the file is complete.
        if (pclose(pipe) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    std::filesystem::remove(out);
    state.counters["fps"] = benchmark::Counter(double(kFrames) * double(state.iterations()),
                                               benchmark::Counter::kIsRate);
}

void BM_H264_TmovieFile(benchmark::State& state) {
    ours(state, TmovieFile::kH264, "foundation-bench.mp4");
}
void BM_H264_ffmpegProgram(benchmark::State& state) {
    // ffmpeg picks the container from the extension, so .mp4 here and .mov for ProRes; each
    // benchmark has its own file name so that no two share an output.
    program(state, "-c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p",
            "foundation-bench-ffmpeg.mp4");
}
void BM_ProRes_TmovieFile(benchmark::State& state) {
    ours(state, TmovieFile::kProRes, "foundation-bench.mov");
}
void BM_ProRes_ffmpegProgram(benchmark::State& state) {
    program(state, "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le",
            "foundation-bench-ffmpeg.mov");
}

// Each figure comes from one wall-clock run. Process CPU time would leave out the encoding that
// the ffmpeg child process does.
BENCHMARK(BM_H264_TmovieFile)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_H264_ffmpegProgram)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ProRes_TmovieFile)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ProRes_ffmpegProgram)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
