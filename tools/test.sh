#!/usr/bin/env bash
# Every test: install what is needed; check the source rules; build and run the tests in Release
# with g++ (benchmarks built too) and with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, all warnings as errors; run the multi-threaded stress test under
# ThreadSanitizer; install the library and build a consumer
# project against the package; build the fuzz targets, replay their corpora and fuzz them for a
# fixed total of FUZZ_BUDGET seconds (600 by default) shared among the targets, so that adding a
# target does not lengthen the run. Prints the time of every stage at the end, also when a stage
# fails. The API reference is built too, and a Doxygen warning fails it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}
fuzz_budget=${FUZZ_BUDGET:-600}
build=$root/build
passed=0
failed=0

# Stage timing: `stage NAME` closes the stage before it and opens the next.
stage_names=()
stage_seconds=()
stage_started=$SECONDS
stage() {
    if ((${#stage_names[@]})); then
        stage_seconds+=($((SECONDS - stage_started)))
    fi
    stage_started=$SECONDS
    stage_names+=("$1")
    echo "== $1"
}
report_stages() {
    ((${#stage_names[@]})) || return 0
    if ((${#stage_seconds[@]} < ${#stage_names[@]})); then
        stage_seconds+=($((SECONDS - stage_started)))
    fi
    echo "== stage times"
    local i
    for i in "${!stage_names[@]}"; do
        printf '%-58s %4d:%02d\n' "${stage_names[$i]}" $((stage_seconds[i] / 60)) \
            $((stage_seconds[i] % 60))
    done
    printf '%-58s %4d:%02d\n' "whole run" $((SECONDS / 60)) $((SECONDS % 60))
}
trap report_stages EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

# Runs a command that ends in ctest's summary and adds its counts to the totals printed at the end.
run_counted() {
    local log
    log=$(mktemp)
    local status=0
    "$@" 2>&1 | tee "$log" || status=$?
    local line
    line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
    rm -f "$log"
    if [[ -n "$line" ]]; then
        local bad total
        bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
        total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
        passed=$((passed + total - bad))
        failed=$((failed + bad))
    fi
    return "$status"
}
run_ctest() {
    run_counted ctest "$@"
}

stage "Debian packages and source rules"
bash "$root/tools/setup-debian.sh"
bash "$root/tools/checkPlatformHeaders.sh"
bash "$root/tools/checkLayers.sh"
bash "$root/tools/checkGuide.sh"

stage "Release (g++): build and tests"
cmake -S "$root" -B "$build/test-release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER=g++ -DFOUNDATION_WERROR=ON -DFOUNDATION_BUILD_BENCH=ON
cmake --build "$build/test-release" -j "$jobs"
run_ctest --test-dir "$build/test-release" -j "$jobs" --output-on-failure

stage "Built .deb packages: consumers in a scratch root"
run_counted bash "$root/tools/packageTest.sh" "$build/test-release" "$build/test-package"

stage "API reference (Doxygen, any warning fails)"
cmake --build "$build/test-release" --target docs

stage "AddressSanitizer and UndefinedBehaviorSanitizer (clang)"
cmake -S "$root" -B "$build/test-sanitize" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++-14 -DFOUNDATION_WERROR=ON -DFOUNDATION_SANITIZE=ON
cmake --build "$build/test-sanitize" -j "$jobs"
run_ctest --test-dir "$build/test-sanitize" -j "$jobs" --output-on-failure

stage "ThreadSanitizer (clang): stress test"
# Only the stress programs are built here, so the stage stays a few minutes; their cases carry the
# label "stress". Any report fails the run.
tsan_targets=(threadTests imageThreadTests)
cmake -S "$root" -B "$build/test-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++-14 -DFOUNDATION_WERROR=ON -DFOUNDATION_SANITIZE_THREAD=ON
cmake --build "$build/test-tsan" -j "$jobs" --target "${tsan_targets[@]}"
run_ctest --test-dir "$build/test-tsan" -j "$jobs" -L '^stress$' --output-on-failure

stage "Fuzz targets (clang, libFuzzer): build and replay"
cmake -S "$root" -B "$build/test-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++-14 -DFOUNDATION_WERROR=ON -DFOUNDATION_FUZZ=ON \
    -DFOUNDATION_BUILD_TESTS=OFF
cmake --build "$build/test-fuzz" -j "$jobs"
run_ctest --test-dir "$build/test-fuzz" -j "$jobs" --output-on-failure

stage "Fuzzing (${fuzz_budget} s in all)"
bash "$root/tools/fuzz.sh" --total "$build/test-fuzz" "$fuzz_budget"

# The stage times go before the closing count, which stays the last line.
trap - EXIT
report_stages
echo "total: $passed passed, $failed failed"
