// Pixel maps and colours beside their peers: TpixelMap::zoom beside OpenCV's area resize
// (cv::resize with INTER_AREA on 8-bit four-channel images) and beside a plain implementation of
// the same area-weighted mean, and TportColor's HSV conversions beside Imath's.
#include <foundation/image/TpixelMap.h>
#include <foundation/image/TportColor.h>

#include <Imath/ImathColor.h>
#include <Imath/ImathColorAlgo.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

std::vector<Tpixel32> randomImage(int w, int h) {
    std::mt19937 random(42);
    std::uniform_int_distribution<uint32_t> any;
    std::vector<Tpixel32> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
    // Smooth content with some noise, like a photograph, rather than pure noise.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t noise = any(random) & 0x0F0F0F0Fu;
            const auto r = static_cast<uint32_t>((x * 255) / std::max(w - 1, 1)) & 0xF0u;
            const auto g = static_cast<uint32_t>((y * 255) / std::max(h - 1, 1)) & 0xF0u;
            pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
                (r | g << 8 | ((r ^ g) & 0xF0u) << 16 | 0xF0000000u) + noise;
        }
    return pixels;
}

TportRect sized(int64_t w, int64_t h) {
    return TportRect(static_cast<int16_t>(h), 0, 0, static_cast<int16_t>(w));
}

// Arguments: source width, height, destination width, height, and for zoom whether the map
// takes its blocks from mapped memory (1) or the heap (0).
void zoomArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"sw", "sh", "dw", "dh"});
    b->Args({1920, 1080, 960, 540});  // 2x down
    b->Args({1920, 1080, 1280, 720}); // 1.5x down
    b->Args({1000, 1000, 333, 333});  // non-dyadic factor
    b->Args({640, 480, 1280, 960});   // 2x up
    b->Args({500, 500, 1280, 1280});  // up by 2.56 (weights in 128ths)
    b->Args({333, 333, 1000, 1000});  // non-dyadic up
    b->Unit(benchmark::kMicrosecond);
}

// zoom, the whole operation: a new block, the resampling, and the old block given up. The map
// borrows the source each time, so no copy is measured. BM_zoom takes its blocks from the heap,
// so that a repeated allocation of the same size is reused as OpenCV reuses its output matrix;
// BM_zoomMapped from mapped memory, the default, where every zoom maps and faults in a new block.
void zoomWith(benchmark::State& state, bool mapped) {
    const int sw = static_cast<int>(state.range(0)), sh = static_cast<int>(state.range(1));
    std::vector<Tpixel32> source = randomImage(sw, sh);
    TpixelMap map;
    map.useMmap(mapped);
    for (auto _ : state) {
        map.setPixelPtr(source.data(), sized(sw, sh));
        map.zoom(sized(state.range(2), state.range(3)));
        benchmark::DoNotOptimize(map.pixels());
    }
}
void BM_zoom(benchmark::State& state) {
    zoomWith(state, false);
}
BENCHMARK(BM_zoom)->Apply(zoomArgs);
void BM_zoomMapped(benchmark::State& state) {
    zoomWith(state, true);
}
BENCHMARK(BM_zoomMapped)->Apply(zoomArgs);

// OpenCV on one thread, as zoom runs: the ratio compares the algorithms, not the thread pools.
void BM_openCvAreaResize(benchmark::State& state) {
    cv::setNumThreads(1);
    const int sw = static_cast<int>(state.range(0)), sh = static_cast<int>(state.range(1));
    std::vector<Tpixel32> source = randomImage(sw, sh);
    const cv::Mat src(sh, sw, CV_8UC4, source.data());
    cv::Mat dst;
    const cv::Size size(static_cast<int>(state.range(2)), static_cast<int>(state.range(3)));
    for (auto _ : state) {
        cv::resize(src, dst, size, 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(dst.data);
    }
}
BENCHMARK(BM_openCvAreaResize)->Apply(zoomArgs);

// The area-weighted mean in its plainest form (every footprint walked, every overlap computed
// per tap), which zoom must equal bit for bit: what the algorithm costs without the tables.
void plainResample(const Tpixel32* src, int sw, int sh, Tpixel32* out, int dw, int dh) {
    const double sx = static_cast<double>(sw) / dw, sy = static_cast<double>(sh) / dh;
    for (int y = 0; y < dh; ++y) {
        const double ylo = (y - 0.5) * sy, yhi = (y + 0.5) * sy;
        const int j0 = std::max(static_cast<int>(ylo), 0);
        const int j1 = std::min(static_cast<int>(yhi), sh - 1);
        for (int x = 0; x < dw; ++x) {
            const double xlo = (x - 0.5) * sx, xhi = (x + 0.5) * sx;
            const int i0 = std::max(static_cast<int>(xlo), 0);
            const int i1 = std::min(static_cast<int>(xhi), sw - 1);
            double sum = 0, acc[4] = {0, 0, 0, 0};
            for (int j = j0; j <= j1; ++j) {
                const double wy = std::min(j + 1.0, yhi) - std::max(static_cast<double>(j), ylo);
                for (int i = i0; i <= i1; ++i) {
                    const double w =
                        (std::min(i + 1.0, xhi) - std::max(static_cast<double>(i), xlo)) * wy;
                    const auto* p = reinterpret_cast<const uint8_t*>(
                        src + static_cast<size_t>(j) * static_cast<size_t>(sw) +
                        static_cast<size_t>(i));
                    sum += w;
                    for (int c = 0; c < 4; ++c)
                        acc[c] += w * p[c];
                }
            }
            uint8_t bytes[4] = {0, 0, 0, 0};
            if (sum != 0)
                for (int c = 0; c < 4; ++c)
                    bytes[c] = static_cast<uint8_t>(static_cast<int>(acc[c] / sum + 1e-6));
            std::memcpy(out + static_cast<size_t>(y) * static_cast<size_t>(dw) +
                            static_cast<size_t>(x),
                        bytes, 4);
        }
    }
}

void BM_plainAreaMean(benchmark::State& state) {
    const int sw = static_cast<int>(state.range(0)), sh = static_cast<int>(state.range(1));
    const int dw = static_cast<int>(state.range(2)), dh = static_cast<int>(state.range(3));
    std::vector<Tpixel32> source = randomImage(sw, sh);
    std::vector<Tpixel32> out(static_cast<size_t>(dw) * static_cast<size_t>(dh));
    for (auto _ : state) {
        plainResample(source.data(), sw, sh, out.data(), dw, dh);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_plainAreaMean)->Apply(zoomArgs);

// ---- colour models ----

constexpr size_t kColors = 4096;

std::vector<Imath::C4f> randomColors(bool hsv) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Imath::C4f> colors(kColors);
    for (Imath::C4f& c : colors)
        c = Imath::C4f(hsv ? unit(random) * 359.0f : unit(random), unit(random), unit(random),
                       unit(random));
    return colors;
}

void BM_rgbToHsv(benchmark::State& state) {
    const std::vector<Imath::C4f> in = randomColors(false);
    std::vector<Imath::C4f> out(kColors);
    for (auto _ : state) {
        for (size_t k = 0; k < kColors; ++k) {
            const TportColor color(in[k].r, in[k].g, in[k].b, in[k].a);
            color.get(kHSVColorType, out[k].r, out[k].g, out[k].b, out[k].a);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kColors);
}
BENCHMARK(BM_rgbToHsv);

void BM_imathRgbToHsv(benchmark::State& state) {
    const std::vector<Imath::C4f> in = randomColors(false);
    std::vector<Imath::C4f> out(kColors);
    for (auto _ : state) {
        for (size_t k = 0; k < kColors; ++k)
            out[k] = Imath::rgb2hsv(in[k]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kColors);
}
BENCHMARK(BM_imathRgbToHsv);

void BM_hsvToRgb(benchmark::State& state) {
    const std::vector<Imath::C4f> in = randomColors(true);
    std::vector<TportColor> out(kColors);
    for (auto _ : state) {
        for (size_t k = 0; k < kColors; ++k)
            out[k].set(kHSVColorType, in[k].r, in[k].g, in[k].b, in[k].a);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kColors);
}
BENCHMARK(BM_hsvToRgb);

void BM_imathHsvToRgb(benchmark::State& state) {
    std::vector<Imath::C4f> in = randomColors(true);
    for (Imath::C4f& c : in)
        c.r /= 360.0f; // Imath measures hue in turns
    std::vector<Imath::C4f> out(kColors);
    for (auto _ : state) {
        for (size_t k = 0; k < kColors; ++k)
            out[k] = Imath::hsv2rgb(in[k]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kColors);
}
BENCHMARK(BM_imathHsvToRgb);

} // namespace

BENCHMARK_MAIN();
