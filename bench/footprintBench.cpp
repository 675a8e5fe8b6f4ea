// Measuring a graph of 100,000 envelopes that share 10,000 letters (ten envelopes per letter),
// held in one envelope array: nanoseconds per envelope for the footprint service (records, the
// sorted visited set, registrar look-ups), beside a bare walk of the same graph that counts the
// same bytes with a std::unordered_set of addresses and builds no records. The envelopes are
// visited last first, as array footprints do, in two address orders: as allocated, and shuffled
// over the letters.
#include <foundation/data/TDarray.h>
#include <foundation/data/Tdata.h>
#include <foundation/data/TdataCompound.h>
#include <foundation/diagnostics/Tfootprint.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <unordered_set>
#include <vector>

namespace {

constexpr unsigned kEnvelopes = 100000;
constexpr unsigned kLetters = 10000;

bool graphFootprint(const void* object, TfootprintInfo& info) {
    if (object)
        info.addTobjArray("TDarray", static_cast<const TDarray*>(object), "Tdata", 0);
    return true;
}

const TfootprintRegistration theGraph("BenchEnvelopeGraph", 0, graphFootprint);

struct Graph {
    TDarray fEnvelopes{1024};
    explicit Graph(bool shuffled) {
        std::vector<Tdata> letters;
        for (unsigned i = 0; i < kLetters; ++i)
            letters.emplace_back(static_cast<TdataLetter*>(new Tdata3Double()));
        std::vector<unsigned> order(kEnvelopes);
        for (unsigned i = 0; i < kEnvelopes; ++i)
            order[i] = i % kLetters;
        if (shuffled)
            std::shuffle(order.begin(), order.end(), std::mt19937(5));
        for (unsigned i : order)
            fEnvelopes.addLast(letters[i]);
    }
};

void BM_Footprint(benchmark::State& state) {
    const Graph graph(state.range(0) != 0);
    unsigned total = 0;
    for (auto _ : state) {
        Tfootprint footprint;
        footprint.addObject("BenchEnvelopeGraph", &graph.fEnvelopes);
        total = footprint.totalSize();
        benchmark::DoNotOptimize(total);
    }
    state.counters["bytes"] = double(total);
    state.SetItemsProcessed(int64_t(state.iterations()) * kEnvelopes);
}

// The same bytes: the array's storage and object, each envelope's own bytes (already in the
// storage) and each letter once, at its class's instance size.
void BM_UnorderedSetWalk(benchmark::State& state) {
    const Graph graph(state.range(0) != 0);
    uint64_t total = 0;
    for (auto _ : state) {
        std::unordered_set<const void*> visited;
        const TDarray& envelopes = graph.fEnvelopes;
        total = uint64_t(envelopes.physicalSize()) * sizeof(Tdata) + sizeof(TobjArray);
        for (unsigned i = envelopes.length(); i-- > 0;) {
            const Tdata& envelope = envelopes[i];
            if (!visited.insert(&envelope).second)
                continue;
            if (const TdataLetter* letter = envelope.letter())
                if (visited.insert(letter).second)
                    total += letter->typeof()->size();
        }
        benchmark::DoNotOptimize(total);
    }
    state.counters["bytes"] = double(total);
    state.SetItemsProcessed(int64_t(state.iterations()) * kEnvelopes);
}

} // namespace

BENCHMARK(BM_Footprint)->ArgName("shuffled")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedSetWalk)->ArgName("shuffled")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
