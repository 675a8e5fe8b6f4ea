// What the library's thread safety costs once a program has started a second thread. The other
// benchmarks run in single-threaded processes, where the reference counts are plain and the locks
// are skipped; this program starts (and joins) a thread before any case runs, so every count here
// is an atomic read-modify-write and every guarded section takes its lock, uncontended. Each case
// runs beside its standard peer in the same process: a std::string and a std::shared_ptr copy,
// malloc and free, and a bare std::mutex lock and unlock (the floor of every locked section).
#include <foundation/core/Tmetaclass.h>
#include <foundation/data/TdataCompound.h>
#include <foundation/memory/TcompactArena.h>
#include <foundation/string/Tname.h>
#include <foundation/string/Tstring.h>

#include "bench/copyAndDestroy.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using foundation::detail::copyAndDestroy;

// Runs before main: from here on the process is one that has had two threads.
const bool theSecondThreadStarted = [] {
    std::thread([] {}).join();
    return true;
}();

constexpr std::size_t kCopyBatch = 1000;
constexpr char kText40[] = "a forty-character string for the copies.";

void copyTstring(benchmark::State& state) {
    const Tstring source(kText40);
    while (state.KeepRunningBatch(kCopyBatch))
        copyAndDestroy(source, kCopyBatch, [](const Tstring& s) { return *s; });
    state.SetItemsProcessed(state.iterations());
}

void copyStdString(benchmark::State& state) {
    const std::string source(kText40);
    while (state.KeepRunningBatch(kCopyBatch))
        copyAndDestroy(source, kCopyBatch, [](const std::string& s) { return s.data(); });
    state.SetItemsProcessed(state.iterations());
}

void copyEnvelope(benchmark::State& state) {
    const Tdata original(new Tdata3Double(1, 2, 3));
    for (auto _ : state) {
        Tdata copy(original);
        benchmark::DoNotOptimize(copy);
    }
    if (original.letter()->holderCount() != 1)
        state.SkipWithError("copies were not released");
}

void copySharedPtr(benchmark::State& state) {
    const std::shared_ptr<Tdata3Double> original = std::make_shared<Tdata3Double>(1, 2, 3);
    for (auto _ : state) {
        std::shared_ptr<Tdata3Double> copy(original);
        benchmark::DoNotOptimize(copy);
    }
}

void compactPair8(benchmark::State& state) {
    for (auto _ : state) {
        void* block = compactAllocate8();
        benchmark::DoNotOptimize(block);
        compactDeallocate8(block);
    }
}

void mallocPair8(benchmark::State& state) {
    for (auto _ : state) {
        void* block = std::malloc(8);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}

void mutexPair(benchmark::State& state) {
    std::mutex lock;
    for (auto _ : state) {
        lock.lock();
        benchmark::ClobberMemory();
        lock.unlock();
    }
}

void nameHoldAndRelease(benchmark::State& state) {
    const Tname kept("benchThreadName");
    for (auto _ : state) {
        Tname copy(kept);
        benchmark::DoNotOptimize(copy);
    }
}

void isaQuery(benchmark::State& state) {
    Tmetaclass* type = TdataCompoundTmeta;
    Tmetaclass* base = TdataLetterTmeta;
    benchmark::DoNotOptimize(type);
    benchmark::DoNotOptimize(base);
    for (auto _ : state) {
        bool answer = type->isa(base);
        benchmark::DoNotOptimize(answer);
    }
}

} // namespace

BENCHMARK(copyTstring)->Name("twoThreadProcess/copyAndDestroy40/Tstring");
BENCHMARK(copyStdString)->Name("twoThreadProcess/copyAndDestroy40/stdString");
BENCHMARK(copyEnvelope)->Name("twoThreadProcess/copy/Tdata");
BENCHMARK(copySharedPtr)->Name("twoThreadProcess/copy/sharedPtr");
BENCHMARK(compactPair8)->Name("twoThreadProcess/allocateAndRelease8/compact");
BENCHMARK(mallocPair8)->Name("twoThreadProcess/allocateAndRelease8/malloc");
BENCHMARK(mutexPair)->Name("twoThreadProcess/lockAndUnlock/stdMutex");
BENCHMARK(nameHoldAndRelease)->Name("twoThreadProcess/copy/Tname");
BENCHMARK(isaQuery)->Name("twoThreadProcess/isa");

BENCHMARK_MAIN();
