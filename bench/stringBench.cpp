// Tstring beside its peers, each pair or trio in this one binary so that every ratio comes from a
// single run:
//  - copying and destroying a 40-character string: Tstring shares its block and counts
//    references, std::string (new ABI) allocates and copies, and the reference-counted std::string
//    of the old library ABI shares like Tstring; all three run the same loop (copyAndDestroy.h);
//  - compare() of two equal strings in different blocks (so every byte is compared) and of two
//    strings differing only at the last byte, 16 bytes and 1 KiB, beside std::string::compare;
//  - hash() beside std::hash<std::string>, 16 bytes and 1 KiB (Tstring hashes only the last 32
//    characters, so the two do different work: a report, not a race);
//  - building a 1 MiB string one character at a time, Tstring::operator+=(char) beside
//    std::string::push_back;
//  - building 100 strings side by side from 32,000 appends of 10 bytes each (the appends go
//    round the strings, so that no string's block sits alone at the end of the heap), Tstring
//    append beside std::string::append. Long Tstring blocks grow geometrically.
#include <foundation/string/Tstring.h>

#include "bench/copyAndDestroy.h"
#include "bench/oldAbiString.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using foundation::detail::copyAndDestroy;

constexpr char kText40[] = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
static_assert(sizeof kText40 - 1 == 40);

// Copies per call of the copy loop; the loop call and the timer checks are spread over them.
constexpr std::size_t kCopyBatch = 1000;

// Length of the string built one character at a time.
constexpr std::size_t kAppendLength = std::size_t{1} << 20;

// `n` characters cycling through the lower-case letters.
std::string letters(std::size_t n) {
    std::string text(n, ' ');
    for (std::size_t i = 0; i < n; ++i)
        text[i] = static_cast<char>('a' + i % 26);
    return text;
}

// --- Copy and destroy -------------------------------------------------------------------------

void copyTstring(benchmark::State& state) {
    const Tstring source(kText40);
    if (!Tstring(source).sharesWith(source))
        state.SkipWithError("a Tstring copy does not share its block");
    while (state.KeepRunningBatch(kCopyBatch))
        copyAndDestroy(source, kCopyBatch, [](const Tstring& s) { return *s; });
    state.SetItemsProcessed(state.iterations());
}

void copyStdString(benchmark::State& state) {
    const std::string source(kText40);
    // The new ABI keeps up to 15 characters inline; 40 must take a heap block per copy.
    if (source.capacity() <= std::string().capacity())
        state.SkipWithError("the 40-character std::string is held inline");
    while (state.KeepRunningBatch(kCopyBatch))
        copyAndDestroy(source, kCopyBatch, [](const std::string& s) { return s.data(); });
    state.SetItemsProcessed(state.iterations());
}

void copyOldAbiString(benchmark::State& state) {
    using namespace foundation::detail;
    OldAbiString* source = newOldAbiString(kText40);
    if (oldAbiSize(*source) != 40 || !oldAbiCopyShares(*source))
        state.SkipWithError("the old-ABI std::string does not share on copy");
    while (state.KeepRunningBatch(kCopyBatch))
        copyAndDestroyOldAbi(*source, kCopyBatch);
    state.SetItemsProcessed(state.iterations());
    deleteOldAbiString(source);
}

// --- Compare ----------------------------------------------------------------------------------

// The two texts compared: equal, or the second one greater at its last byte only.
struct ComparePair {
    std::string fFirst;
    std::string fSecond;
};

ComparePair comparePair(const benchmark::State& state) {
    ComparePair pair{letters(static_cast<std::size_t>(state.range(0))), {}};
    pair.fSecond = pair.fFirst;
    if (state.range(1) != 0)
        ++pair.fSecond.back();
    return pair;
}

bool compareAsExpected(const benchmark::State& state, int result) {
    return state.range(1) != 0 ? result < 0 : result == 0;
}

void compareTstring(benchmark::State& state) {
    ComparePair pair = comparePair(state);
    // Built separately, so the two never share a block and compare() cannot stop at the pointer.
    Tstring first(pair.fFirst.data(), pair.fFirst.size());
    Tstring second(pair.fSecond.data(), pair.fSecond.size());
    if (first.sharesWith(second) || !compareAsExpected(state, first.compare(second)))
        state.SkipWithError("unexpected Tstring::compare setup");
    for (auto _ : state) {
        benchmark::DoNotOptimize(first);
        benchmark::DoNotOptimize(second);
        benchmark::DoNotOptimize(first.compare(second));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void compareStdString(benchmark::State& state) {
    ComparePair pair = comparePair(state);
    const std::string first = pair.fFirst;
    const std::string second = pair.fSecond;
    if (!compareAsExpected(state, first.compare(second)))
        state.SkipWithError("unexpected std::string::compare setup");
    for (auto _ : state) {
        benchmark::DoNotOptimize(first);
        benchmark::DoNotOptimize(second);
        benchmark::DoNotOptimize(first.compare(second));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// --- Hash -------------------------------------------------------------------------------------

void hashTstring(benchmark::State& state) {
    const std::string text = letters(static_cast<std::size_t>(state.range(0)));
    const Tstring string(text.data(), text.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(string);
        benchmark::DoNotOptimize(string.hash());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void hashStdString(benchmark::State& state) {
    const std::string string = letters(static_cast<std::size_t>(state.range(0)));
    const std::hash<std::string> hasher;
    for (auto _ : state) {
        benchmark::DoNotOptimize(string);
        benchmark::DoNotOptimize(hasher(string));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// --- Append one character at a time -----------------------------------------------------------

void setAppendCounters(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kAppendLength));
    // Seconds per appended character, the figure to hold beside the other peer.
    state.counters["perChar"] = benchmark::Counter(static_cast<double>(kAppendLength),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void appendTstring(benchmark::State& state) {
    std::size_t built = 0;
    for (auto _ : state) {
        Tstring string;
        for (std::size_t i = 0; i < kAppendLength; ++i)
            string += static_cast<char>('a' + i % 26);
        benchmark::DoNotOptimize(*string);
        built = string.size();
    }
    if (built != kAppendLength)
        state.SkipWithError("Tstring::operator+= lost characters");
    setAppendCounters(state);
}

void appendStdString(benchmark::State& state) {
    std::size_t built = 0;
    for (auto _ : state) {
        std::string string;
        for (std::size_t i = 0; i < kAppendLength; ++i)
            string.push_back(static_cast<char>('a' + i % 26));
        benchmark::DoNotOptimize(string.data());
        built = string.size();
    }
    if (built != kAppendLength)
        state.SkipWithError("std::string::push_back lost characters");
    setAppendCounters(state);
}

// --- Many strings built by small appends -------------------------------------------------------

constexpr std::size_t kStrings = 100;
constexpr std::size_t kAppends = 32000;
constexpr char kPiece[] = "0123456789";

template <class String, class Append>
void buildManyStrings(benchmark::State& state, Append append) {
    std::size_t built = 0;
    for (auto _ : state) {
        std::vector<String> strings(kStrings);
        for (std::size_t i = 0; i < kAppends; ++i)
            for (String& s : strings)
                append(s);
        benchmark::DoNotOptimize(strings.data());
        built = 0;
        for (const String& s : strings)
            built += s.size();
    }
    if (built != kStrings * kAppends * 10)
        state.SkipWithError("appends lost characters");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kStrings * kAppends * 10));
}

void manyAppendsTstring(benchmark::State& state) {
    buildManyStrings<Tstring>(state, [](Tstring& s) { s.append(kPiece, 10); });
}

void manyAppendsStdString(benchmark::State& state) {
    buildManyStrings<std::string>(state, [](std::string& s) { s.append(kPiece, 10); });
}

} // namespace

BENCHMARK(copyTstring)->Name("copyAndDestroy40/Tstring");
BENCHMARK(copyStdString)->Name("copyAndDestroy40/stdString");
BENCHMARK(copyOldAbiString)->Name("copyAndDestroy40/oldAbiString");

BENCHMARK(compareTstring)
    ->Name("compare/Tstring")
    ->ArgNames({"bytes", "lastDiffers"})
    ->ArgsProduct({{16, 1024}, {0, 1}});
BENCHMARK(compareStdString)
    ->Name("compare/stdString")
    ->ArgNames({"bytes", "lastDiffers"})
    ->ArgsProduct({{16, 1024}, {0, 1}});

BENCHMARK(hashTstring)->Name("hash/Tstring")->ArgName("bytes")->Arg(16)->Arg(1024);
BENCHMARK(hashStdString)->Name("hash/stdHash")->ArgName("bytes")->Arg(16)->Arg(1024);

BENCHMARK(appendTstring)->Name("append1MiB/Tstring")->Unit(benchmark::kMicrosecond);
BENCHMARK(appendStdString)->Name("append1MiB/stdString")->Unit(benchmark::kMicrosecond);

BENCHMARK(manyAppendsTstring)
    ->Name("manyAppends100x32000x10/Tstring")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(manyAppendsStdString)
    ->Name("manyAppends100x32000x10/stdString")
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
