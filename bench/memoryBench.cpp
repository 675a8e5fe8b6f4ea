// The arenas beside their peers, in one binary so that every ratio comes from a single run:
//  - fixed blocks of 16 bytes: a batch of 10,000 allocations, then releases interleaved (the even
//    blocks, then the odd ones), and a hot allocate + release pair, for TfixedArena, glibc
//    malloc, std::pmr::unsynchronized_pool_resource and std::pmr::monotonic_buffer_resource
//    (which releases nothing one by one: it is rewound after each batch);
//  - stack blocks: 10,000 requests of 8 to 64 bytes then one reset, for TstackArena and
//    std::pmr::monotonic_buffer_resource (given an initial buffer that holds the whole batch, so
//    that its release() only rewinds, as the arena's reset reuses its pages).
// Every container is warmed up before timing, so the figures are of the steady state.
#include <foundation/memory/TfixedArena.h>
#include <foundation/memory/TstackArena.h>
#include <foundation/memory/mmap.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory_resource>
#include <vector>

namespace {

constexpr int kBatch = 10000;
constexpr unsigned int kBlock = 16;

// Releases in the interleaved order: even positions first, then odd ones.
template <typename Release> void releaseInterleaved(std::vector<void*>& blocks, Release release) {
    for (size_t i = 0; i < blocks.size(); i += 2)
        release(blocks[i]);
    for (size_t i = 1; i < blocks.size(); i += 2)
        release(blocks[i]);
}

template <typename Allocate, typename Release>
void batch(benchmark::State& state, Allocate allocate, Release release) {
    std::vector<void*> blocks(kBatch);
    auto once = [&] {
        for (void*& p : blocks)
            p = allocate();
        benchmark::DoNotOptimize(blocks.data());
        releaseInterleaved(blocks, release);
    };
    once();
    for (auto _ : state)
        once();
    state.SetItemsProcessed(state.iterations() * kBatch);
}

template <typename Allocate, typename Release>
void hotPair(benchmark::State& state, Allocate allocate, Release release) {
    release(allocate());
    for (auto _ : state) {
        void* p = allocate();
        benchmark::DoNotOptimize(p);
        release(p);
    }
    state.SetItemsProcessed(state.iterations());
}

void fixedArenaBatch(benchmark::State& state) {
    TfixedArena arena(kBlock, 1024, sMallocAllocator, "bench");
    batch(
        state, [&] { return arena.allocate(); }, [](void* p) { TheapArena::deallocate(p); });
}
BENCHMARK(fixedArenaBatch);

void mallocBatch(benchmark::State& state) {
    batch(
        state, [] { return std::malloc(kBlock); }, [](void* p) { std::free(p); });
}
BENCHMARK(mallocBatch);

void poolResourceBatch(benchmark::State& state) {
    std::pmr::unsynchronized_pool_resource pool;
    batch(
        state, [&] { return pool.allocate(kBlock, 8); },
        [&](void* p) { pool.deallocate(p, kBlock, 8); });
}
BENCHMARK(poolResourceBatch);

void monotonicResourceBatch(benchmark::State& state) {
    std::vector<char> buffer(kBatch * kBlock);
    std::pmr::monotonic_buffer_resource monotonic(buffer.data(), buffer.size());
    std::vector<void*> blocks(kBatch);
    auto once = [&] {
        for (void*& p : blocks)
            p = monotonic.allocate(kBlock, 8);
        benchmark::DoNotOptimize(blocks.data());
        releaseInterleaved(blocks, [&](void* p) { monotonic.deallocate(p, kBlock, 8); });
        monotonic.release();
    };
    once();
    for (auto _ : state)
        once();
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(monotonicResourceBatch);

void fixedArenaHotPair(benchmark::State& state) {
    TfixedArena arena(kBlock, 1024, sMallocAllocator, "bench");
    // Use up the head page, so that the pair runs on the free list as it does in steady use.
    for (unsigned int i = 0; i < 1024; ++i)
        arena.allocate();
    hotPair(
        state, [&] { return arena.allocate(); }, [](void* p) { TheapArena::deallocate(p); });
}
BENCHMARK(fixedArenaHotPair);

void mallocHotPair(benchmark::State& state) {
    hotPair(
        state, [] { return std::malloc(kBlock); }, [](void* p) { std::free(p); });
}
BENCHMARK(mallocHotPair);

void poolResourceHotPair(benchmark::State& state) {
    std::pmr::unsynchronized_pool_resource pool;
    hotPair(
        state, [&] { return pool.allocate(kBlock, 8); },
        [&](void* p) { pool.deallocate(p, kBlock, 8); });
}
BENCHMARK(poolResourceHotPair);

// Request sizes of 8 to 64 bytes in a fixed pseudo-random order, the same for both sides.
const std::vector<unsigned int>& stackSizes() {
    static const std::vector<unsigned int> sizes = [] {
        std::vector<unsigned int> s(kBatch);
        unsigned int x = 12345;
        for (unsigned int& size : s) {
            x = x * 1103515245u + 12345u;
            size = 8 + (x >> 16) % 57;
        }
        return s;
    }();
    return sizes;
}

void stackArenaBatch(benchmark::State& state) {
    TstackArena arena(65536, sMallocAllocator);
    const auto& sizes = stackSizes();
    auto once = [&] {
        for (unsigned int size : sizes)
            benchmark::DoNotOptimize(arena.allocate(size));
        arena.reset();
    };
    once();
    for (auto _ : state)
        once();
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(stackArenaBatch);

void monotonicResourceStackBatch(benchmark::State& state) {
    std::vector<char> buffer(kBatch * 72);
    std::pmr::monotonic_buffer_resource monotonic(buffer.data(), buffer.size());
    const auto& sizes = stackSizes();
    auto once = [&] {
        for (unsigned int size : sizes)
            benchmark::DoNotOptimize(monotonic.allocate(size, 8));
        monotonic.release();
    };
    once();
    for (auto _ : state)
        once();
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(monotonicResourceStackBatch);

// ---- the tracked allocator beside the plain heap ----
// A small block allocated and released through mmapAlloc/mmapFree costs the heap call plus one
// registry insertion and one removal; the difference between each pair of figures below is that
// overhead. The batch keeps 10,000 blocks live, so the registry works at a realistic size.

void trackedAllocatorHotPair(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    hotPair(
        state, [size] { return mmapAlloc(size, "bench"); }, [](void* p) { mmapFree(p); });
}
BENCHMARK(trackedAllocatorHotPair)->Arg(64)->Arg(1024);

void plainHeapHotPair(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    hotPair(
        state, [size] { return std::malloc(size); }, [](void* p) { std::free(p); });
}
BENCHMARK(plainHeapHotPair)->Arg(64)->Arg(1024);

void trackedAllocatorBatch(benchmark::State& state) {
    batch(
        state, [] { return mmapAlloc(kBlock * 4, "bench"); }, [](void* p) { mmapFree(p); });
}
BENCHMARK(trackedAllocatorBatch);

void plainHeapBatch(benchmark::State& state) {
    batch(
        state, [] { return std::malloc(kBlock * 4); }, [](void* p) { std::free(p); });
}
BENCHMARK(plainHeapBatch);

} // namespace

BENCHMARK_MAIN();
