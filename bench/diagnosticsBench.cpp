// The cost of the timers beside their peer, the clock itself, in one binary:
//  - a timerOn/timerOff pair on a named timer, beside two readings of std::chrono::steady_clock
//    (the timers read the same monotonic clock once per call, so the difference is their own
//    bookkeeping);
//  - a TnestedTimers startNested/stopNested pair at the top level and one level down, where each
//    start also looks for the timer's context under its parent.
// Every case reports the operator new calls per iteration as a counter; all should be 0.
#include <foundation/diagnostics/TnestedTimers.h>
#include <foundation/diagnostics/timers.h>

#include "tests/testing/allocationCounter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

namespace {

void reportAllocations(benchmark::State& state, uint64_t before) {
    state.counters["allocs/iter"] =
        benchmark::Counter(static_cast<double>(foundation::testing::allocationCount() - before),
                           benchmark::Counter::kAvgIterations);
}

void BM_TimerOnOff(benchmark::State& state) {
    timerOn(1);
    timerOff(1, "bench"); // the first name is the one allocation the timers make
    const uint64_t before = foundation::testing::allocationCount();
    for (auto _ : state) {
        timerOn(1);
        benchmark::DoNotOptimize(timerOff(1, "bench"));
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_TimerOnOff);

void BM_SteadyClockPair(benchmark::State& state) {
    const uint64_t before = foundation::testing::allocationCount();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(start);
        auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(end - start);
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_SteadyClockPair);

void BM_NestedStartStop(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    const int outer = TnestedTimers::getIndex("bench outer", nullptr);
    const int inner = TnestedTimers::getIndex("bench inner", nullptr);
    if (depth > 0)
        TnestedTimers::startNested(outer);
    TnestedTimers::startNested(inner); // takes the node before measuring
    TnestedTimers::stopNested();
    const uint64_t before = foundation::testing::allocationCount();
    for (auto _ : state) {
        TnestedTimers::startNested(inner);
        benchmark::DoNotOptimize(TnestedTimers::stopNested());
    }
    reportAllocations(state, before);
    if (depth > 0)
        TnestedTimers::stopNested();
}
BENCHMARK(BM_NestedStartStop)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
