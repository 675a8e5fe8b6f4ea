// TstringHashTable beside std::unordered_map<std::string, std::string>, in one binary so that
// every ratio comes from a single run, with 1,000 / 100,000 / 1,000,000 random 16-character keys:
//  - insert: every key into a fresh container (built in the timed part, destroyed outside it);
//  - find-hit: look-ups of present keys in a shuffled order;
//  - find-miss: look-ups of other random keys, none present.
// Keys are made before timing starts, as each container's own type: std::string for the peer,
// Tstring for ours. The look-up keys are separate copies of the text (their own blocks), so
// that neither side finds its probe by address. Every value is the same short text "value".
#include <foundation/string/TstringHashTable.h>

#include <benchmark/benchmark.h>

#include "bench/randomKeys.h"
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

using foundation::bench::randomKeys;

namespace {

using StdTable = std::unordered_map<std::string, std::string>;

// Seed 1 gives the stored keys, seed 2 the absent ones (a clash between the two sets, one chance
// in 26^16 per pair, is removed).
const std::vector<std::string>& storedKeys(size_t count) {
    return randomKeys(count, 1);
}

const std::vector<std::string>& absentKeys(size_t count) {
    std::vector<std::string>& keys = const_cast<std::vector<std::string>&>(randomKeys(count, 2));
    static std::map<size_t, bool> filtered;
    if (!filtered[count]) {
        const auto& stored = storedKeys(count);
        std::vector<std::string> sorted(stored);
        std::sort(sorted.begin(), sorted.end());
        for (std::string& key : keys)
            while (std::binary_search(sorted.begin(), sorted.end(), key))
                key[0] = key[0] == 'z' ? 'a' : static_cast<char>(key[0] + 1);
        filtered[count] = true;
    }
    return keys;
}

// Each key as a Tstring with a block of its own.
std::vector<Tstring> asTstrings(const std::vector<std::string>& keys) {
    std::vector<Tstring> out;
    out.reserve(keys.size());
    for (const std::string& key : keys)
        out.emplace_back(key.c_str(), key.size());
    return out;
}

// Look-ups visit the keys in a shuffled order.
std::vector<uint32_t> shuffledOrder(size_t count) {
    std::vector<uint32_t> order(count);
    for (size_t i = 0; i < count; ++i)
        order[i] = static_cast<uint32_t>(i);
    std::shuffle(order.begin(), order.end(), std::mt19937_64(7));
    return order;
}

const Tstring kOurValue("value");
const std::string kStdValue("value");

// ---- insert ----

void insertOurs(benchmark::State& state) {
    const std::vector<Tstring> keys = asTstrings(storedKeys(static_cast<size_t>(state.range(0))));
    for (auto _ : state) {
        auto table = std::make_unique<TstringHashTable>();
        for (const Tstring& key : keys)
            table->insert(key, kOurValue);
        benchmark::DoNotOptimize(table.get());
        state.PauseTiming();
        if (table->entryCount() != keys.size())
            state.SkipWithError("an insertion failed");
        table.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

void insertStd(benchmark::State& state) {
    const std::vector<std::string>& keys = storedKeys(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        auto table = std::make_unique<StdTable>();
        for (const std::string& key : keys)
            table->emplace(key, kStdValue);
        benchmark::DoNotOptimize(table.get());
        state.PauseTiming();
        if (table->size() != keys.size())
            state.SkipWithError("an insertion failed");
        table.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

// ---- find ----

template <bool kHit> void findOurs(benchmark::State& state) {
    const size_t count = static_cast<size_t>(state.range(0));
    TstringHashTable table;
    for (const Tstring& key : asTstrings(storedKeys(count)))
        table.insert(key, kOurValue);
    const std::vector<Tstring> probes = asTstrings(kHit ? storedKeys(count) : absentKeys(count));
    const std::vector<uint32_t> order = shuffledOrder(count);
    size_t next = 0, found = 0;
    for (auto _ : state) {
        const Tstring* value = table.find(probes[order[next]]);
        benchmark::DoNotOptimize(value);
        found += value != nullptr;
        if (++next == count)
            next = 0;
    }
    if (found != (kHit ? static_cast<size_t>(state.iterations()) : 0))
        state.SkipWithError("a look-up gave the wrong answer");
    state.SetItemsProcessed(state.iterations());
}

template <bool kHit> void findStd(benchmark::State& state) {
    const size_t count = static_cast<size_t>(state.range(0));
    StdTable table;
    for (const std::string& key : storedKeys(count))
        table.emplace(key, kStdValue);
    const std::vector<std::string> probes(kHit ? storedKeys(count) : absentKeys(count));
    const std::vector<uint32_t> order = shuffledOrder(count);
    size_t next = 0, found = 0;
    for (auto _ : state) {
        auto it = table.find(probes[order[next]]);
        const std::string* value = it == table.end() ? nullptr : &it->second;
        benchmark::DoNotOptimize(value);
        found += value != nullptr;
        if (++next == count)
            next = 0;
    }
    if (found != (kHit ? static_cast<size_t>(state.iterations()) : 0))
        state.SkipWithError("a look-up gave the wrong answer");
    state.SetItemsProcessed(state.iterations());
}

void findHitOurs(benchmark::State& state) {
    findOurs<true>(state);
}
void findHitStd(benchmark::State& state) {
    findStd<true>(state);
}
void findMissOurs(benchmark::State& state) {
    findOurs<false>(state);
}
void findMissStd(benchmark::State& state) {
    findStd<false>(state);
}

} // namespace

BENCHMARK(insertOurs)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(insertStd)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(findHitOurs)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK(findHitStd)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK(findMissOurs)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK(findMissStd)->Arg(1000)->Arg(100000)->Arg(1000000);

BENCHMARK_MAIN();
