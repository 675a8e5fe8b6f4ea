// Placeholder: filled by the work in progress on images.
#include <benchmark/benchmark.h>
BENCHMARK_MAIN();
