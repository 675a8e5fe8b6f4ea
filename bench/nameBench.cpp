// The name table beside std::map<std::string, int> doing the same bookkeeping (a holder count
// per name, and the next free version of a base found by one ordered search under the natural
// order), at 10,000, 100,000 and 1,000,000 names:
//  - "ball": every new object takes the name ball and makes it unique, so each step is a hold
//    of ball, a next-version search and the hold of a new name ballN;
//  - "node": the distinct names node0, node1, ... held once each.
// Names per second are reported as items; the complexity fit (n log n) shows how the cost of one
// name grows with the table.
#include <foundation/string/Tname.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

struct NaturalLess {
    bool operator()(const std::string& a, const std::string& b) const noexcept {
        return TnameString::strnumcmp(a.c_str(), b.c_str()) < 0;
    }
};

// The peer's table: holders per name in natural order.
using NameMap = std::map<std::string, int, NaturalLess>;

// The trailing digits of `name` after a base of `length` characters, as a number.
long versionAfter(const std::string& name, size_t length) {
    return std::strtol(name.c_str() + length, nullptr, 10);
}

// The peer's makeUnique of one holder of `base`: the greatest name below base + "@" is the
// highest version in use (the plain case of the table's search, which is all this run meets).
void mapMakeUnique(NameMap& names, const std::string& base) {
    auto below = names.lower_bound(base + "@");
    long next = 1;
    if (below != names.begin()) {
        const std::string& found = std::prev(below)->first;
        if (found.compare(0, base.size(), base) == 0)
            next = versionAfter(found, base.size()) + 1;
    }
    --names[base];
    ++names[base + std::to_string(next)];
}

// Times `fill(n)`, which builds a table of n names; releasing the table is left out.
template <class Fill> void measureNames(benchmark::State& state, Fill fill) {
    const auto n = size_t(state.range(0));
    for (auto _ : state) {
        std::optional table{fill(n)};
        benchmark::DoNotOptimize(&*table);
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
    state.SetComplexityN(int64_t(n));
}

void BM_TnameBall(benchmark::State& state) {
    measureNames(state, [](size_t n) {
        std::vector<Tname> names(n);
        for (Tname& name : names) {
            name = "benchBall";
            name.makeUnique();
        }
        return names;
    });
}

void BM_MapBall(benchmark::State& state) {
    measureNames(state, [](size_t n) {
        const std::string base = "benchBall";
        NameMap names;
        for (size_t i = 0; i < n; ++i)
            if (++names[base] >= 2)
                mapMakeUnique(names, base);
        return names;
    });
}

std::vector<std::string> nodeNames(size_t n) {
    std::vector<std::string> out(n);
    char text[32];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(text, sizeof text, "node%zu", i);
        out[i] = text;
    }
    return out;
}

void BM_TnameNodes(benchmark::State& state) {
    const auto texts = nodeNames(size_t(state.range(0)));
    measureNames(state, [&](size_t n) {
        std::vector<Tname> names(n);
        for (size_t i = 0; i < n; ++i)
            names[i] = texts[i].c_str();
        return names;
    });
}

void BM_MapNodes(benchmark::State& state) {
    const auto texts = nodeNames(size_t(state.range(0)));
    measureNames(state, [&](size_t n) {
        NameMap names;
        for (size_t i = 0; i < n; ++i)
            ++names[texts[i]];
        return names;
    });
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
    b->Complexity(benchmark::oNLogN);
}

} // namespace

BENCHMARK(BM_TnameBall)->Apply(sizes);
BENCHMARK(BM_MapBall)->Apply(sizes);
BENCHMARK(BM_TnameNodes)->Apply(sizes);
BENCHMARK(BM_MapNodes)->Apply(sizes);

BENCHMARK_MAIN();
