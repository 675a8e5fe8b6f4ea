// GETENV of a cached setting beside the C library's getenv of a process variable, in one binary.
// The store runs on scratch XDG places and a pretended installation, so the benchmark writes
// nothing into the real configuration; one setting is stored, read once (which caches it), and
// then timed: a short name, a long one (past the small-string buffer, so a lookup that built a
// std::string would allocate), and TMPDIR, which is matched without regard to case first.
#include <foundation/environment/TQuonRegNT.h>

#include "foundation/environment/TQuonRegNTPrivate.h"
#include "foundation/platform/userEnvironment.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

struct ScratchStore {
    ScratchStore() {
        namespace fs = std::filesystem;
        fRoot = fs::temp_directory_path() / ("foundation-envbench-" + std::to_string(::getpid()));
        fs::create_directories(fRoot / "install/quon/bin");
        ::setenv("XDG_CONFIG_HOME", (fRoot / "config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (fRoot / "xdg").c_str(), 1);
        ::setenv("BENCH_SETTING", "a value", 1);
        foundation::platform::setProgramPathOverride((fRoot / "install/quon/bin/quon").c_str());
        char shortName[] = "BENCH_SETTING=a value";
        char longName[] = "QUON_A_RATHER_LONG_SETTING_NAME_FOR_BENCHMARKS=a value";
        PUTENV(shortName);
        PUTENV(longName);
    }
    ~ScratchStore() {
        foundation::detail::resetSettingsStore();
        std::error_code ignored;
        std::filesystem::remove_all(fRoot, ignored);
    }
    std::filesystem::path fRoot;
};

ScratchStore& store() {
    static ScratchStore s;
    return s;
}

void cachedGetenv(benchmark::State& state, const char* name) {
    store();
    if (!GETENV(name))
        state.SkipWithError("setting missing");
    for (auto _ : state)
        benchmark::DoNotOptimize(GETENV(name));
}

void BM_GETENV_cached_short(benchmark::State& state) {
    cachedGetenv(state, "BENCH_SETTING");
}
void BM_GETENV_cached_long(benchmark::State& state) {
    cachedGetenv(state, "QUON_A_RATHER_LONG_SETTING_NAME_FOR_BENCHMARKS");
}
void BM_GETENV_cached_TMPDIR(benchmark::State& state) {
    cachedGetenv(state, "TMPDIR");
}
void BM_libc_getenv(benchmark::State& state) {
    store();
    for (auto _ : state)
        benchmark::DoNotOptimize(std::getenv("BENCH_SETTING"));
}

BENCHMARK(BM_GETENV_cached_short);
BENCHMARK(BM_GETENV_cached_long);
BENCHMARK(BM_GETENV_cached_TMPDIR);
BENCHMARK(BM_libc_getenv);

} // namespace

BENCHMARK_MAIN();
