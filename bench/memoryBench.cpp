// The arenas beside their peers, in one binary so that every ratio comes from a single run:
//  - fixed blocks of 16 bytes: a batch of 10,000 allocations, then releases interleaved (the even
//    blocks, then the odd ones), and a hot allocate + release pair, for TfixedArena, glibc
//    malloc, mimalloc, boost::pool, std::pmr::unsynchronized_pool_resource and
//    std::pmr::monotonic_buffer_resource (which releases nothing one by one: it is rewound after
//    each batch);
//  - compact blocks of 8 and 24 bytes (compactAllocate8 / compactDeallocate8 and the 24-byte
//    shared arena): the same batch beside boost::pool of the same size;
//  - the memory that 1,000,000 live compact blocks of 8 and of 24 bytes take, page headers and
//    bit sets included, beside glibc malloc, both measured as the growth of the heap's bytes in
//    use and mapped (mallinfo2), so that every allocator overhead counts on both sides;
//  - variant blocks: a random mix of allocations of 8 to 512 bytes and releases, the same
//    sequence for TvariantArena, glibc malloc and mimalloc.
// mimalloc is loaded with dlopen (RTLD_LOCAL) and called through mi_malloc and mi_free: the
// packaged library exports malloc and free too, and linking it would silently turn the glibc
// peer into mimalloc as well.
//  - stack blocks: 10,000 requests of 8 to 64 bytes then one reset, for TstackArena and
//    std::pmr::monotonic_buffer_resource (given an initial buffer that holds the whole batch, so
//    that its release() only rewinds, as the arena's reset reuses its pages).
// Every container is warmed up before timing, so the figures are of the steady state.
#include <foundation/memory/TcompactArena.h>
#include <foundation/memory/TfixedArena.h>
#include <foundation/memory/TstackArena.h>
#include <foundation/memory/TvariantArena.h>
#include <foundation/memory/mmap.h>

#include <benchmark/benchmark.h>
#include <boost/pool/pool.hpp>
#include <dlfcn.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory_resource>
#include <vector>

namespace {

constexpr int kBatch = 10000;
constexpr unsigned int kBlock = 16;

// mi_malloc and mi_free from the library loaded privately; the program stops when it cannot be
// loaded, or when malloc turns out to be mimalloc's after all.
struct Mimalloc {
    void* (*allocate)(size_t) = nullptr;
    void (*release)(void*) = nullptr;
    Mimalloc() {
        void* library = dlopen(FOUNDATION_MIMALLOC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        auto inHeap =
            library
                ? reinterpret_cast<bool (*)(const void*)>(dlsym(library, "mi_is_in_heap_region"))
                : nullptr;
        if (library) {
            allocate = reinterpret_cast<void* (*)(size_t)>(dlsym(library, "mi_malloc"));
            release = reinterpret_cast<void (*)(void*)>(dlsym(library, "mi_free"));
        }
        if (!allocate || !release || !inHeap) {
            std::fprintf(stderr, "memoryBench: cannot load %s\n", FOUNDATION_MIMALLOC_LIBRARY);
            std::exit(1);
        }
        void* probe = std::malloc(16);
        if (inHeap(probe)) {
            std::fprintf(stderr, "memoryBench: malloc is mimalloc's; the glibc peer is lost\n");
            std::exit(1);
        }
        std::free(probe);
    }
};
const Mimalloc& mimalloc() {
    static const Mimalloc loaded;
    return loaded;
}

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

void mimallocBatch(benchmark::State& state) {
    const Mimalloc& mi = mimalloc();
    batch(
        state, [&] { return mi.allocate(kBlock); }, [&](void* p) { mi.release(p); });
}
BENCHMARK(mimallocBatch);

void boostPoolBatch(benchmark::State& state) {
    boost::pool<> pool(kBlock);
    batch(
        state, [&] { return pool.malloc(); }, [&](void* p) { pool.free(p); });
}
BENCHMARK(boostPoolBatch);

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

void mimallocHotPair(benchmark::State& state) {
    const Mimalloc& mi = mimalloc();
    hotPair(
        state, [&] { return mi.allocate(kBlock); }, [&](void* p) { mi.release(p); });
}
BENCHMARK(mimallocHotPair);

void boostPoolHotPair(benchmark::State& state) {
    boost::pool<> pool(kBlock);
    hotPair(
        state, [&] { return pool.malloc(); }, [&](void* p) { pool.free(p); });
}
BENCHMARK(boostPoolHotPair);

// ---- compact blocks ----

void compactBatch8(benchmark::State& state) {
    batch(
        state, [] { return compactAllocate8(); }, [](void* p) { compactDeallocate8(p); });
}
BENCHMARK(compactBatch8);

void compactBatch24(benchmark::State& state) {
    batch(
        state, [] { return compactAllocate24(); }, [](void* p) { compactDeallocate24(p); });
}
BENCHMARK(compactBatch24);

void boostPoolBatch8(benchmark::State& state) {
    boost::pool<> pool(8);
    batch(
        state, [&] { return pool.malloc(); }, [&](void* p) { pool.free(p); });
}
BENCHMARK(boostPoolBatch8);

void boostPoolBatch24(benchmark::State& state) {
    boost::pool<> pool(24);
    batch(
        state, [&] { return pool.malloc(); }, [&](void* p) { pool.free(p); });
}
BENCHMARK(boostPoolBatch24);

// The heap's bytes in use, small chunks and mapped ones alike, overheads included.
uint64_t heapBytes() {
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

constexpr int kLiveBlocks = 1000000;

// Bytes per block of 1,000,000 live blocks of `size` bytes: from a compact arena built like the
// shared one (so that no earlier benchmark's pages count), and from malloc.
void compactMemory(benchmark::State& state) {
    const auto size = static_cast<unsigned int>(state.range(0));
    std::vector<void*> blocks(kLiveBlocks);
    double arenaBytes = 0, mallocBytes = 0;
    for (auto _ : state) {
        uint64_t before = heapBytes();
        for (void*& p : blocks)
            p = std::malloc(size);
        mallocBytes = static_cast<double>(heapBytes() - before);
        for (void* p : blocks)
            std::free(p);
        malloc_trim(0);
        before = heapBytes();
        {
            TcompactArena arena(size, 0x40000, sMallocAllocator, "memory");
            for (void*& p : blocks)
                p = arena.allocate();
            // Pages this large come from memory mappings, which the heap's figures do not see:
            // count them as the page source delivered them, the bit sets through the heap.
            const bool pagesMapped = !TmallocAllocator::useMalloc();
            arenaBytes = static_cast<double>(heapBytes() - before) +
                         (pagesMapped ? static_cast<double>(arena.allocatedMemory()) : 0.0);
            benchmark::DoNotOptimize(blocks.data());
        }
    }
    state.counters["arena_per_block"] = arenaBytes / kLiveBlocks;
    state.counters["malloc_per_block"] = mallocBytes / kLiveBlocks;
    state.counters["ratio"] = arenaBytes / mallocBytes;
}
BENCHMARK(compactMemory)->Arg(8)->Arg(24)->Iterations(1);

// ---- variant blocks ----

// A fixed pseudo-random sequence over 1,000 slots: each step releases the slot's block when it
// holds one, else allocates 8 to 512 bytes into it.
struct VariantStep {
    unsigned int slot, size;
};
const std::vector<VariantStep>& variantSteps() {
    static const std::vector<VariantStep> steps = [] {
        std::vector<VariantStep> s(kBatch);
        uint32_t x = 2463534242u;
        for (VariantStep& step : s) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            step.slot = x % 1000;
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            step.size = 8 + x % 505;
        }
        return s;
    }();
    return steps;
}

template <typename Allocate, typename Release>
void variantMix(benchmark::State& state, Allocate allocate, Release release) {
    std::vector<void*> slots(1000, nullptr);
    const auto& steps = variantSteps();
    auto once = [&] {
        for (const VariantStep& step : steps) {
            void*& slot = slots[step.slot];
            if (slot) {
                release(slot);
                slot = nullptr;
            } else {
                slot = allocate(step.size);
            }
        }
        benchmark::DoNotOptimize(slots.data());
    };
    once();
    for (auto _ : state)
        once();
    for (void*& slot : slots)
        if (slot)
            release(slot);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void variantArenaMix(benchmark::State& state) {
    TvariantArena arena(4096, static_cast<unsigned int>(state.range(0)));
    variantMix(
        state, [&](unsigned int size) { return arena.allocate(size); },
        [](void* p) { TvariantArena::deallocate(p); });
    state.counters["page_bytes"] = static_cast<double>(arena.allocatedPageMemory());
}
BENCHMARK(variantArenaMix)->Arg(TvariantArena::kNoLimit)->Arg(1)->Arg(4)->Arg(16);

void mallocVariantMix(benchmark::State& state) {
    variantMix(
        state, [](unsigned int size) { return std::malloc(size); }, [](void* p) { std::free(p); });
}
BENCHMARK(mallocVariantMix);

void mimallocVariantMix(benchmark::State& state) {
    const Mimalloc& mi = mimalloc();
    variantMix(
        state, [&](unsigned int size) { return mi.allocate(size); },
        [&](void* p) { mi.release(p); });
}
BENCHMARK(mimallocVariantMix);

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
