// Measuring a graph of 100,000 envelopes that share 10,000 letters (ten envelopes per letter),
// held in one envelope array: nanoseconds per envelope for the footprint service (records, the
// visited set, registrar look-ups), beside bare walks of the same graph that count the same bytes
// and build no records, each with another set of visited addresses: a std::unordered_set (the
// peer), the service's own hash set, and a sorted std::vector that each new address is inserted
// into with a memmove (the floor of a visited set kept as a sorted array of addresses). The
// envelopes are visited last first, as array footprints do, in two address orders: as allocated,
// and shuffled over the letters.
#include <foundation/data/TDarray.h>
#include <foundation/data/Tdata.h>
#include <foundation/data/TdataCompound.h>
#include <foundation/diagnostics/Tfootprint.h>

#include "foundation/diagnostics/TfootprintPrivate.h"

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
// storage) and each letter once, at its class's instance size. `Visited` enters an address and
// tells whether it is new.
template <class Visited> void BM_Walk(benchmark::State& state) {
    const Graph graph(state.range(0) != 0);
    uint64_t total = 0;
    for (auto _ : state) {
        Visited visited;
        const TDarray& envelopes = graph.fEnvelopes;
        total = uint64_t(envelopes.physicalSize()) * sizeof(Tdata) + sizeof(TobjArray);
        for (unsigned i = envelopes.length(); i-- > 0;) {
            const Tdata& envelope = envelopes[i];
            if (!visited.enter(&envelope))
                continue;
            if (const TdataLetter* letter = envelope.letter())
                if (visited.enter(letter))
                    total += letter->typeof()->size();
        }
        benchmark::DoNotOptimize(total);
    }
    state.counters["bytes"] = double(total);
    state.SetItemsProcessed(int64_t(state.iterations()) * kEnvelopes);
}

struct UnorderedSet {
    std::unordered_set<const void*> fAddresses;
    bool enter(const void* address) { return fAddresses.insert(address).second; }
};

struct FootprintSet {
    foundation::detail::TfootprintVisited fAddresses;
    bool enter(const void* address) { return fAddresses.enter(address).fNew; }
};

// Insertion into a vector of pointers moves the tail with one memmove.
struct SortedVector {
    std::vector<const void*> fAddresses;
    bool enter(const void* address) {
        const auto at = std::lower_bound(fAddresses.begin(), fAddresses.end(), address);
        if (at != fAddresses.end() && *at == address)
            return false;
        fAddresses.insert(at, address);
        return true;
    }
};

// Each case in both address orders.
void bothOrders(benchmark::internal::Benchmark* run) {
    run->ArgName("shuffled")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_Footprint)->Apply(bothOrders);
BENCHMARK_TEMPLATE(BM_Walk, UnorderedSet)->Apply(bothOrders);
BENCHMARK_TEMPLATE(BM_Walk, FootprintSet)->Apply(bothOrders);
BENCHMARK_TEMPLATE(BM_Walk, SortedVector)->Apply(bothOrders);

BENCHMARK_MAIN();
