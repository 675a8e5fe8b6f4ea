#!/usr/bin/env bash
# Runs the libFuzzer targets of a FOUNDATION_FUZZ build one after another, each for the given
# number of seconds (with --total: the given seconds shared equally among the targets, at least
# 5 each, so that the whole run keeps its length as targets are added), on a scratch copy of its seed corpus, so that nothing the fuzzer learns is
# written into the repository. The regression inputs are not seeds: CTest replays them, and one
# that still fails would stop the run before it explores anything. Crash inputs go to
# <build-dir>/fuzz-artifacts/<target>/; copy each one into fuzz/regressions/<target>/ under a
# name that says what it caught. Prints exec/s per target and fails when any target failed.
# Extra libFuzzer options can be passed in FOUNDATION_FUZZ_OPTIONS. Targets that bound the time
# of one call read FOUNDATION_FUZZ_SLOW_SECONDS (default here: 5).
#
# usage: tools/fuzz.sh [--total] <build-dir> <seconds> [target...]   (no target: every built one)
set -euo pipefail

usage() {
    echo "usage: $0 [--total] <build-dir> <seconds> [target...]" >&2
    exit 2
}

total=0
if [[ ${1:-} == --total ]]; then
    total=1
    shift
fi
[[ $# -ge 2 ]] || usage
build=$(cd "$1" && pwd)
seconds=$2
shift 2
[[ $seconds =~ ^[0-9]+$ && $seconds -gt 0 ]] || usage
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
    for program in "$build"/bin/*Fuzz; do
        [[ -x $program ]] || continue
        name=$(basename "$program")
        targets+=("${name%Fuzz}")
    done
fi
if [[ ${#targets[@]} -eq 0 ]]; then
    echo "fuzz.sh: no fuzz targets in $build/bin (configure with -DFOUNDATION_FUZZ=ON)" >&2
    exit 1
fi
if ((total)); then
    seconds=$((seconds / ${#targets[@]}))
    ((seconds >= 5)) || seconds=5
    echo "fuzz.sh: ${#targets[@]} targets, ${seconds}s each"
fi

scratch=$(mktemp -d)
running=
cleanup() {
    if [[ -n $running ]]; then
        kill "$running" 2> /dev/null || true
        wait "$running" 2> /dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export FOUNDATION_FUZZ_SLOW_SECONDS=${FOUNDATION_FUZZ_SLOW_SECONDS:-5}
read -r -a extra <<< "${FOUNDATION_FUZZ_OPTIONS:-}"
summary=()
failed=0
for target in "${targets[@]}"; do
    program=$build/bin/${target}Fuzz
    corpus=$root/fuzz/corpus/$target
    if [[ ! -x $program || ! -d $corpus ]]; then
        echo "fuzz.sh: $target: missing $program or $corpus" >&2
        summary+=("$(printf '%-8s %-7s' "$target" missing)")
        failed=1
        continue
    fi
    work=$scratch/$target
    artifacts=$build/fuzz-artifacts/$target
    mkdir -p "$work" "$artifacts"
    cp -R "$corpus/." "$work/"
    log=$build/fuzz-artifacts/$target.log
    echo "== $target: ${seconds}s, log in $log"
    status=ok
    "$program" -rss_limit_mb=2560 -timeout=25 -max_total_time="$seconds" \
        -print_final_stats=1 -artifact_prefix="$artifacts/" "${extra[@]}" \
        "$work" > "$log" 2>&1 &
    running=$!
    code=0
    wait "$running" || code=$?
    running=
    if [[ $code -ne 0 ]]; then
        status=FAILED
        failed=1
        tail -n 40 "$log" >&2
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 || true)
    summary+=("$(printf '%-8s %-7s %10s exec/s %12s runs  %s' "$target" "$status" \
        "${rate:-?}" "${runs:-?}" "${cov:-}")")
done

echo "== summary"
printf '%s\n' "${summary[@]}"
exit "$failed"
