// Placeholder until the file benchmarks land.
#include <benchmark/benchmark.h>
BENCHMARK_MAIN();
