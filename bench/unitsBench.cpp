// Animation time and unit conversion beside the same arithmetic on plain integers and doubles,
// over 1,000,000 values each, in one binary so that every ratio comes from one run:
//  - TanimTime arithmetic (sum, difference, scaling by a double, integer division) beside int64_t;
//  - the SMPTE decomposition into hours, minutes, seconds and frames beside the same
//    decomposition written directly on the tick count, and beside the floor of the designed
//    algorithm (floating-point steps rounded back to ticks) on plain doubles;
//  - a value in seconds to ticks (setValue, rounding ties to even) and back in frames, beside
//    nearbyint and a multiplication on doubles;
//  - centimetres to inches through Tlinear and through the conversion object, beside a
//    multiplication by the factor.
#include <foundation/units/TanimTime.h>
#include <foundation/units/Tlinear.h>
#include <foundation/units/Tunit.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr size_t kCount = 1000000;

const std::vector<int32_t>& ticks() {
    static const std::vector<int32_t> values = [] {
        std::vector<int32_t> v(kCount);
        std::mt19937 rng(7u);
        for (int32_t& t : v)
            t = int32_t(rng() % 2000000000u) - 1000000000;
        return v;
    }();
    return values;
}

const std::vector<double>& seconds() {
    static const std::vector<double> values = [] {
        std::vector<double> v(kCount);
        std::mt19937 rng(8u);
        std::uniform_real_distribution<double> d(-100000, 100000);
        for (double& s : v)
            s = d(rng);
        return v;
    }();
    return values;
}

void perValue(benchmark::State& state) {
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kCount));
}

void BM_animTimeArithmetic(benchmark::State& state) {
    const std::vector<int32_t>& t = ticks();
    TanimTime step(250), two(2);
    benchmark::DoNotOptimize(step);
    benchmark::DoNotOptimize(two);
    for (auto _ : state) {
        TanimTime acc;
        for (int32_t v : t)
            acc += (TanimTime(long(v)) + step) * 0.5 - TanimTime(long(v)) / two;
        benchmark::DoNotOptimize(acc);
    }
    perValue(state);
}
BENCHMARK(BM_animTimeArithmetic);

void BM_int64Arithmetic(benchmark::State& state) {
    const std::vector<int32_t>& t = ticks();
    int64_t step = 250, two = 2; // as opaque to the compiler as the times' operands
    benchmark::DoNotOptimize(step);
    benchmark::DoNotOptimize(two);
    for (auto _ : state) {
        int64_t acc = 0;
        for (int32_t v : t)
            acc += int64_t(double(int64_t(v) + step) * 0.5) - int64_t(v) / two;
        benchmark::DoNotOptimize(acc);
    }
    perValue(state);
}
BENCHMARK(BM_int64Arithmetic);

void BM_smpteDecomposition(benchmark::State& state) {
    const std::vector<int32_t>& t = ticks();
    Tint32Array parts;
    for (auto _ : state) {
        int64_t acc = 0;
        for (int32_t v : t) {
            TanimTime(long(v)).getValueInSmpteUnit(parts);
            acc += parts[3];
        }
        benchmark::DoNotOptimize(acc);
    }
    perValue(state);
}
BENCHMARK(BM_smpteDecomposition);

void BM_plainSmpteDecomposition(benchmark::State& state) {
    const std::vector<int32_t>& t = ticks();
    int32_t parts[4];
    for (auto _ : state) {
        int64_t acc = 0;
        for (int32_t v : t) {
            int64_t rest = v;
            parts[0] = int32_t(rest / 21600000);
            rest %= 21600000;
            parts[1] = int32_t(rest / 360000);
            rest %= 360000;
            parts[2] = int32_t(rest / 6000);
            rest %= 6000;
            parts[3] = int32_t(std::nearbyint(double(rest) / 250));
            benchmark::DoNotOptimize(parts);
            acc += parts[3];
        }
        benchmark::DoNotOptimize(acc);
    }
    perValue(state);
}
BENCHMARK(BM_plainSmpteDecomposition);

/// The floor of the decomposition as designed: hours, minutes and seconds taken off one after
/// another in floating point, each remainder rounded back to whole ticks, then the frames; on
/// plain doubles, without the time type or the list.
void BM_bareDesignedSmpte(benchmark::State& state) {
    const std::vector<int32_t>& t = ticks();
    int32_t parts[4];
    for (auto _ : state) {
        int64_t acc = 0;
        for (int32_t v : t) {
            double ticksLeft = v;
            const double perUnit[3] = {21600000, 360000, 6000};
            double fraction = 0;
            for (int k = 0; k < 3; ++k) {
                const double value = ticksLeft * (1.0 / perUnit[k]);
                const double whole = double(int32_t(value));
                fraction = value - whole;
                ticksLeft = std::nearbyint(fraction * perUnit[k]);
                parts[k] = int32_t(whole);
            }
            parts[3] = int32_t(std::nearbyint(ticksLeft * (1.0 / 250)));
            benchmark::DoNotOptimize(parts);
            acc += parts[3];
        }
        benchmark::DoNotOptimize(acc);
    }
    perValue(state);
}
BENCHMARK(BM_bareDesignedSmpte);

void BM_animTimeFromSeconds(benchmark::State& state) {
    const std::vector<double>& s = seconds();
    for (auto _ : state) {
        double acc = 0;
        for (double v : s)
            acc += TanimTime(v, kTimeSeconds).valueInThisUnit(kTimeFrames24);
        benchmark::DoNotOptimize(acc);
    }
    perValue(state);
}
BENCHMARK(BM_animTimeFromSeconds);

void BM_plainFromSeconds(benchmark::State& state) {
    const std::vector<double>& s = seconds();
    for (auto _ : state) {
        double acc = 0;
        for (double v : s)
            acc += double(int32_t(std::nearbyint(v * 6000))) * (1.0 / 250);
        benchmark::DoNotOptimize(acc);
    }
    perValue(state);
}
BENCHMARK(BM_plainFromSeconds);

void BM_linearToInches(benchmark::State& state) {
    const std::vector<double>& s = seconds();
    for (auto _ : state) {
        double acc = 0;
        for (double v : s)
            acc += Tlinear(v, Tunit::kCentiMeter).in();
        benchmark::DoNotOptimize(acc);
    }
    perValue(state);
}
BENCHMARK(BM_linearToInches);

void BM_conversionObjectToInches(benchmark::State& state) {
    const std::vector<double>& s = seconds();
    const Tunit& inch = Tunit::conversion(Tunit::kInch);
    for (auto _ : state) {
        double acc = 0;
        for (double v : s)
            acc += inch.convertToCurrent(v);
        benchmark::DoNotOptimize(acc);
    }
    perValue(state);
}
BENCHMARK(BM_conversionObjectToInches);

void BM_plainToInches(benchmark::State& state) {
    const std::vector<double>& s = seconds();
    double factor = 100.0 / 254;
    benchmark::DoNotOptimize(factor);
    for (auto _ : state) {
        double acc = 0;
        for (double v : s)
            acc += v * factor;
        benchmark::DoNotOptimize(acc);
    }
    perValue(state);
}
BENCHMARK(BM_plainToInches);

} // namespace

BENCHMARK_MAIN();
