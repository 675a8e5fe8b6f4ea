// Formatted text output beside the C library: a million doubles and a hundred thousand 4x4
// matrices written through Tfile and through fprintf with the same formats ("%.17g" separated by
// spaces, a newline after each row of values), both to /dev/null so that the disk does not enter
// the figures. A std::ofstream at precision 17 is the third peer. The path benchmarks of this
// program live in filePathBench.cpp.
#include <foundation/file/Tfile.h>
#include <foundation/geometry/T4dDblMatrix.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

namespace {

constexpr const char* kSink = "/dev/null";
constexpr std::size_t kDoubles = 1000000;
constexpr std::size_t kMatrices = 100000;

// Values of every magnitude and sign, as model files hold them, from a fixed seed.
const std::vector<double>& sampleDoubles() {
    static const std::vector<double> values = [] {
        std::mt19937_64 random(1213);
        std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
        std::uniform_int_distribution<int> exponent(-12, 12);
        std::vector<double> out(kDoubles);
        for (double& x : out)
            x = mantissa(random) * std::pow(10.0, exponent(random));
        return out;
    }();
    return values;
}

const std::vector<T4dDblMatrix>& sampleMatrices() {
    static const std::vector<T4dDblMatrix> matrices = [] {
        const std::vector<double>& values = sampleDoubles();
        std::vector<T4dDblMatrix> out(kMatrices);
        for (std::size_t i = 0; i < kMatrices; ++i)
            std::memcpy(out[i].m, &values[(i * 16) % (kDoubles - 16)], sizeof out[i].m);
        return out;
    }();
    return matrices;
}

void BM_TfileDoubles(benchmark::State& state) {
    const std::vector<double>& values = sampleDoubles();
    for (auto _ : state) {
        Tfile file;
        file.open(kSink, std::ios::out | std::ios::trunc);
        if (state.range(0))
            file.stream()->setf(std::ios::showpos);
        for (std::size_t i = 0; i < values.size(); ++i) {
            file << values[i];
            file << ((i & 7) == 7 ? '\n' : ' ');
        }
        file.close();
        benchmark::DoNotOptimize(file.status());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kDoubles));
}

void BM_FprintfDoubles(benchmark::State& state) {
    const std::vector<double>& values = sampleDoubles();
    const char* lineEnd = state.range(0) ? "%+.17g\n" : "%.17g\n";
    const char* between = state.range(0) ? "%+.17g " : "%.17g ";
    for (auto _ : state) {
        std::FILE* file = std::fopen(kSink, "wb");
        for (std::size_t i = 0; i < values.size(); ++i)
            std::fprintf(file, (i & 7) == 7 ? lineEnd : between, values[i]);
        std::fclose(file);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kDoubles));
}

void BM_OfstreamDoubles(benchmark::State& state) {
    const std::vector<double>& values = sampleDoubles();
    for (auto _ : state) {
        std::ofstream file(kSink, std::ios::binary);
        file.precision(17);
        for (std::size_t i = 0; i < values.size(); ++i)
            file << values[i] << ((i & 7) == 7 ? '\n' : ' ');
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kDoubles));
}

void BM_TfileMatrices(benchmark::State& state) {
    const std::vector<T4dDblMatrix>& matrices = sampleMatrices();
    for (auto _ : state) {
        Tfile file;
        file.open(kSink, std::ios::out | std::ios::trunc);
        for (const T4dDblMatrix& m : matrices)
            file.writeASCII(m) << '\n';
        file.close();
        benchmark::DoNotOptimize(file.status());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kMatrices));
}

void BM_FprintfMatrices(benchmark::State& state) {
    const std::vector<T4dDblMatrix>& matrices = sampleMatrices();
    for (auto _ : state) {
        std::FILE* file = std::fopen(kSink, "wb");
        for (const T4dDblMatrix& m : matrices)
            std::fprintf(file,
                         "%.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g "
                         "%.17g %.17g %.17g %.17g\n",
                         m.m[0][0], m.m[0][1], m.m[0][2], m.m[0][3], m.m[1][0], m.m[1][1],
                         m.m[1][2], m.m[1][3], m.m[2][0], m.m[2][1], m.m[2][2], m.m[2][3],
                         m.m[3][0], m.m[3][1], m.m[3][2], m.m[3][3]);
        std::fclose(file);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kMatrices));
}

// Wrapping on costs one comparison per value; this shows it stays in the noise.
void BM_TfileMatricesWrapping(benchmark::State& state) {
    const std::vector<T4dDblMatrix>& matrices = sampleMatrices();
    for (auto _ : state) {
        Tfile file;
        file.open(kSink, std::ios::out | std::ios::trunc);
        file.setWrapping(true);
        for (const T4dDblMatrix& m : matrices)
            file.writeASCII(m) << '\n';
        file.close();
        benchmark::DoNotOptimize(file.status());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kMatrices));
}

} // namespace

// Argument 1 sets the sign flag, which takes the sign-aware conversion path.
BENCHMARK(BM_TfileDoubles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FprintfDoubles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OfstreamDoubles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TfileMatrices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FprintfMatrices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TfileMatricesWrapping)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
