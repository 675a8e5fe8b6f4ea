// Tcrc32 beside zlib's crc32 and libdeflate's libdeflate_crc32 on the same random bytes, at
// 64 bytes, 4 KiB and 1 MiB, each from a 64-byte aligned buffer and, for the larger sizes, one
// byte past it. Tcrc32::calc runs through its dispatch as callers see it; each kernel also runs
// on its own (the portable one is what processors without carry-less multiplication get), so
// every peer and every kernel is measured in one run. Before timing, every case checks its
// result against zlib once (Tcrc32 is zlib's CRC-32 without the inversions) and stops with an
// error on a mismatch. calc4, which hashes pointers, runs beside calc of the same four bytes.
#include <foundation/string/Tcrc32.h>

#include "foundation/string/Tcrc32Private.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

using foundation::detail::Crc32Kernel;

constexpr size_t kMaxLength = size_t{1} << 20;

// One random buffer for every case, 64-byte aligned, with room for the one-byte offset.
const unsigned char* theBytes() {
    static const unsigned char* bytes = [] {
        auto* b = new (std::align_val_t{64}) unsigned char[kMaxLength + 64];
        uint32_t x = 0x9E3779B9u; // xorshift32, fixed seed
        for (size_t i = 0; i < kMaxLength + 64; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b[i] = static_cast<unsigned char>(x);
        }
        return b;
    }();
    return bytes;
}

// The case's data: range(0) bytes at offset range(1).
struct Data {
    const unsigned char* p;
    size_t n;
    explicit Data(const benchmark::State& state)
        : p(theBytes() + state.range(1)), n(static_cast<size_t>(state.range(0))) {}
};

// zlib's CRC-32, the reference: the usual inverted form.
uint32_t zlibCrc(const Data& d) {
    return static_cast<uint32_t>(crc32(0, d.p, static_cast<uInt>(d.n)));
}

void finish(benchmark::State& state, const Data& d) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.n));
}

void tcrc32Calc(benchmark::State& state) {
    Data d(state);
    if (Tcrc32::calc(d.p, static_cast<unsigned>(d.n)) != ~zlibCrc(d))
        state.SkipWithError("Tcrc32::calc differs from zlib");
    for (auto _ : state)
        benchmark::DoNotOptimize(Tcrc32::calc(d.p, static_cast<unsigned>(d.n)));
    finish(state, d);
    state.SetLabel(foundation::detail::crc32KernelName(foundation::detail::crc32SelectedKernel()));
}

// One kernel on its own, called directly as the dispatch would.
template <Crc32Kernel kKernel> void tcrc32Kernel(benchmark::State& state) {
    Data d(state);
    foundation::detail::Crc32Function kernel = foundation::detail::crc32KernelFunction(kKernel);
    if (!kernel) {
        state.SkipWithError("this processor lacks the kernel");
        return;
    }
    if (kernel(0xFFFFFFFFu, d.p, d.n) != ~zlibCrc(d))
        state.SkipWithError("the kernel differs from zlib");
    for (auto _ : state)
        benchmark::DoNotOptimize(kernel(0xFFFFFFFFu, d.p, d.n));
    finish(state, d);
}

void zlibCrc32(benchmark::State& state) {
    Data d(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, d.p, static_cast<uInt>(d.n)));
    finish(state, d);
}

void libdeflateCrc32(benchmark::State& state) {
    Data d(state);
    if (libdeflate_crc32(0, d.p, d.n) != zlibCrc(d))
        state.SkipWithError("libdeflate differs from zlib");
    for (auto _ : state)
        benchmark::DoNotOptimize(libdeflate_crc32(0, d.p, d.n));
    finish(state, d);
}

void sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"bytes", "offset"});
    b->Args({64, 0});
    b->Args({4096, 0});
    b->Args({int64_t{kMaxLength}, 0});
    b->Args({4096, 1});
    b->Args({int64_t{kMaxLength}, 1});
}

BENCHMARK(tcrc32Calc)->Apply(sizes);
BENCHMARK(zlibCrc32)->Apply(sizes);
BENCHMARK(libdeflateCrc32)->Apply(sizes);
BENCHMARK(tcrc32Kernel<Crc32Kernel::kPortable>)->Name("tcrc32Portable")->Apply(sizes);
BENCHMARK(tcrc32Kernel<Crc32Kernel::kPclmul>)->Name("tcrc32Pclmul")->Apply(sizes);
BENCHMARK(tcrc32Kernel<Crc32Kernel::kAvx2>)->Name("tcrc32Avx2")->Apply(sizes);
BENCHMARK(tcrc32Kernel<Crc32Kernel::kAvx512>)->Name("tcrc32Avx512")->Apply(sizes);

// --- Four bytes: the pointer hash -------------------------------------------------------------

// Distinct four-byte keys, as the pointers of a table would be; 1024 per batch.
constexpr size_t kKeys = 1024;

void tcrc32Calc4(benchmark::State& state) {
    const unsigned char* keys = theBytes();
    for (size_t i = 0; i < kKeys; ++i)
        if (Tcrc32::calc4(keys + 4 * i) != ~static_cast<uint32_t>(crc32(0, keys + 4 * i, 4))) {
            state.SkipWithError("Tcrc32::calc4 differs from zlib");
            break;
        }
    uint32_t sum = 0;
    while (state.KeepRunningBatch(kKeys))
        for (size_t i = 0; i < kKeys; ++i)
            sum += Tcrc32::calc4(keys + 4 * i);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void tcrc32CalcOf4(benchmark::State& state) {
    const unsigned char* keys = theBytes();
    uint32_t sum = 0;
    while (state.KeepRunningBatch(kKeys))
        for (size_t i = 0; i < kKeys; ++i)
            sum += Tcrc32::calc(keys + 4 * i, 4);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void zlibCrc32Of4(benchmark::State& state) {
    const unsigned char* keys = theBytes();
    uint32_t sum = 0;
    while (state.KeepRunningBatch(kKeys))
        for (size_t i = 0; i < kKeys; ++i)
            sum += static_cast<uint32_t>(crc32(0, keys + 4 * i, 4));
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(tcrc32Calc4);
BENCHMARK(tcrc32CalcOf4);
BENCHMARK(zlibCrc32Of4);

} // namespace

BENCHMARK_MAIN();
