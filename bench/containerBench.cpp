// The containers and the type system beside their standard peers, in one binary so that every
// ratio comes from a single run:
//  - "is this object a BenchRoot?" on a 10-level hierarchy, isa() beside dynamic_cast to the
//    root, for objects at depth 1 and at depth 10 (the ancestor bitset makes isa independent of
//    the depth; dynamic_cast walks the hierarchy);
//  - the skip-list dictionary beside std::map with 1,000 / 100,000 / 1,000,000 random
//    16-character keys: insert, search and in-order walk, with heap bytes per entry reported as
//    counters (both own their keys: a Tstring block beside a std::string, which at 16 characters
//    is past std::string's inline capacity);
//  - appending 10,000,000 32-bit values one by one to a Tint32Array beside
//    std::vector<int32_t>::push_back, with the reallocation count as a counter.
#include <foundation/container/Tarray.h>
#include <foundation/container/Tdictionary.h>
#include <foundation/core/Tmetaclass.h>
#include <foundation/string/Tstring.h>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "bench/randomKeys.h"
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

// ---- A 10-level typed hierarchy ---------------------------------------------------------------

#define BENCH_LEVEL_CLASS(Name, Base)                                                              \
    FOUNDATION_METACLASS(Name);                                                                    \
    class Name : public Base {                                                                     \
        FOUNDATION_TYPED_CLASS(Name)                                                               \
    };                                                                                             \
    FOUNDATION_DEFINE_TYPED_CLASS(Name, #Name, FOUNDATION_CREATOR(Name), 0, Base)

// BenchAny stands for an application's universal object base, outside the type system.
// BenchRoot is the root of a typed hierarchy ten levels deep under it. Both peers answer the
// same question for the same object, "is it a BenchRoot?": ours through its metaclass from a
// BenchRoot pointer, dynamic_cast from a BenchAny pointer, which it must walk down from the
// object's own class.
class BenchAny {
public:
    virtual ~BenchAny() = default;
};

FOUNDATION_METACLASS(BenchRoot);
class BenchRoot : public BenchAny {
    FOUNDATION_TYPED_ROOT_CLASS(BenchRoot)
};
FOUNDATION_DEFINE_TYPED_CLASS(BenchRoot, "BenchRoot", FOUNDATION_CREATOR(BenchRoot), 0)

BENCH_LEVEL_CLASS(BenchLevel1, BenchRoot)
BENCH_LEVEL_CLASS(BenchLevel2, BenchLevel1)
BENCH_LEVEL_CLASS(BenchLevel3, BenchLevel2)
BENCH_LEVEL_CLASS(BenchLevel4, BenchLevel3)
BENCH_LEVEL_CLASS(BenchLevel5, BenchLevel4)
BENCH_LEVEL_CLASS(BenchLevel6, BenchLevel5)
BENCH_LEVEL_CLASS(BenchLevel7, BenchLevel6)
BENCH_LEVEL_CLASS(BenchLevel8, BenchLevel7)
BENCH_LEVEL_CLASS(BenchLevel9, BenchLevel8)
BENCH_LEVEL_CLASS(BenchLevel10, BenchLevel9)

using foundation::bench::randomKeys;

namespace {

// The object under test is reached through a pointer the compiler cannot see through, so neither
// peer can fold its test into a constant. Depth d is the object of class BenchLevel<d>.
BenchRoot* objectAtDepth(int depth) {
    static BenchLevel1 level1;
    static BenchLevel10 level10;
    BenchRoot* object = depth == 1 ? static_cast<BenchRoot*>(&level1) : &level10;
    benchmark::DoNotOptimize(object);
    return object;
}

void isaTypeSystem(benchmark::State& state) {
    BenchRoot* object = objectAtDepth(static_cast<int>(state.range(0)));
    Tmetaclass* target = BenchRootTmeta;
    benchmark::DoNotOptimize(target);
    if (object->typeof() == target || !object->typeof()->isa(target)) // also builds the table
        state.SkipWithError("the object must be a strict descendant of the root");
    for (auto _ : state) {
        benchmark::DoNotOptimize(object);
        bool answer = object->typeof()->isa(target);
        benchmark::DoNotOptimize(answer);
    }
}

void isaDynamicCast(benchmark::State& state) {
    BenchAny* object = objectAtDepth(static_cast<int>(state.range(0)));
    if (!dynamic_cast<BenchRoot*>(object))
        state.SkipWithError("dynamic_cast answered null");
    for (auto _ : state) {
        benchmark::DoNotOptimize(object);
        auto* answer = dynamic_cast<BenchRoot*>(object);
        benchmark::DoNotOptimize(answer);
    }
}

// ---- Dictionary beside std::map --------------------------------------------------------------

// Two test dictionaries over the same skip list. BenchNode holds its key as a Tstring, whose
// characters live in a second heap block as std::string's do past 15 characters. InlineNode
// keeps the key's characters in the node's own block, after its forward links: one allocation
// per entry, and a comparison reads only the node it visits.
class BenchNode : public TdictionaryEntry<BenchNode, Tstring, void*> {
public:
    BenchNode(const Tstring& key, void* value) : TdictionaryEntry(key, value) {}
    Tmetaclass* typeof() const override { return TdictionaryNodeTmeta; }
    void* cast(Tmetaclass* metaclass) override { return TdictionaryNode::cast(metaclass); }
    static int compareKeys(const Tstring& a, const Tstring& b) noexcept { return a.compare(b); }
};

class InlineKey;

class InlineNode : public TdictionaryNode {
public:
    Tmetaclass* typeof() const override { return TdictionaryNodeTmeta; }
    void* cast(Tmetaclass* metaclass) override { return TdictionaryNode::cast(metaclass); }
    int compare(TdictionaryNode& other) override {
        auto& key = static_cast<InlineNode&>(other);
        // Unsigned byte order, compared a word at a time as Tstring compares.
        uint32_t length = this->length();
        uint32_t keyLength = key.length();
        uint32_t common = length < keyLength ? length : keyLength;
        int order = foundation::detail::compareBytes(chars(), key.chars(), common);
        return order ? order : int(length) - int(keyLength);
    }
    // Block: the node, its characters (padded to a pointer's alignment), its forward links.
    TdictionaryNode* clone(long level) override {
        uint32_t length = this->length();
        size_t charBytes =
            (length + alignof(TdictionaryNode*) - 1) & ~(alignof(TdictionaryNode*) - 1);
        char* block = static_cast<char*>(::operator new(sizeof(InlineNode) + charBytes +
                                                        size_t(level) * sizeof(TdictionaryNode*)));
        auto* node = ::new (block) InlineNode(fValue, length);
        std::memcpy(block + sizeof(InlineNode), chars(), length);
        auto** links = reinterpret_cast<TdictionaryNode**>(block + sizeof(InlineNode) + charBytes);
        for (long i = 0; i < level; ++i)
            links[i] = nullptr;
        node->fLinks = links;
        return node;
    }
    void destroy() override {
        this->~InlineNode();
        ::operator delete(static_cast<void*>(this));
    }
    TdictionaryNode*& forward(long i) override { return fLinks[i]; }
    void* value() const noexcept { return fValue; }

protected:
    static constexpr uint32_t kOutside = 0x80000000u;
    InlineNode(void* value, uint32_t lengthAndPlace) noexcept
        : fValue(value), fLengthAndPlace(lengthAndPlace) {}
    uint32_t length() const noexcept { return fLengthAndPlace & ~kOutside; }
    inline const char* chars() const noexcept;

    void* fValue;
    uint32_t fLengthAndPlace;
};

// A search or insertion key: its characters stay the caller's.
class InlineKey : public InlineNode {
public:
    InlineKey(const char* key, uint32_t length, void* value) noexcept
        : InlineNode(value, length | kOutside), fKey(key) {}
    const char* fKey;
};

const char* InlineNode::chars() const noexcept {
    if (fLengthAndPlace & kOutside)
        return static_cast<const InlineKey*>(this)->fKey;
    return reinterpret_cast<const char*>(this) + sizeof(InlineNode);
}

template <class Node> class BenchDictionary : public Tdictionary {
public:
    void insert(const Tstring& key, void* value) {
        Key node = makeNode(key, value);
        insertNode(node);
    }
    // The inline node copies the characters into its own block: no string object is made.
    void insert(const std::string& key, void* value) {
        if constexpr (std::is_same_v<Node, InlineNode>) {
            InlineKey node(key.data(), static_cast<uint32_t>(key.size()), value);
            insertNode(node);
        } else {
            insert(Tstring(key.c_str()), value);
        }
    }
    void* find(const Tstring& key) {
        Key node = makeNode(key, nullptr);
        auto* found = static_cast<Node*>(searchNode(node));
        return found ? valueOf(found) : nullptr;
    }

private:
    using Key = std::conditional_t<std::is_same_v<Node, InlineNode>, InlineKey, Node>;
    static Key makeNode(const Tstring& key, void* value) {
        if constexpr (std::is_same_v<Node, InlineNode>)
            return InlineKey(*key, key.size(), value);
        else
            return Node(key, value);
    }
    static void* valueOf(Node* node) {
        if constexpr (std::is_same_v<Node, InlineNode>)
            return node->value();
        else
            return node->fValue;
    }
};

size_t heapInUse() {
    return mallinfo2().uordblks;
}

// Keys given to search as each container's own key type, made outside the timed loop.
const std::vector<Tstring>& tstringKeys(size_t count) {
    static std::map<size_t, std::vector<Tstring>> cache;
    std::vector<Tstring>& keys = cache[count];
    if (keys.empty())
        for (const std::string& key : randomKeys(count))
            keys.emplace_back(key.c_str());
    return keys;
}

// Times `build` inserting every key into a fresh container, and reports the heap bytes per
// entry it holds; the container is destroyed outside the timed part.
template <class Build> void measureInsert(benchmark::State& state, Build build) {
    const auto& keys = randomKeys(static_cast<size_t>(state.range(0)));
    double bytesPerEntry = 0;
    for (auto _ : state) {
        // Reading the heap figures walks the allocator's lists: never inside the timed part.
        state.PauseTiming();
        size_t before = heapInUse();
        state.ResumeTiming();
        build(keys, [&] {
            state.PauseTiming();
            bytesPerEntry = double(heapInUse() - before) / double(keys.size());
        });
        // Hand the freed blocks back now, or the next allocation pays for sorting them.
        malloc_trim(0);
        state.ResumeTiming();
    }
    state.counters["bytes/entry"] = bytesPerEntry;
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

template <class Node> void dictionaryInsert(benchmark::State& state) {
    measureInsert(state, [](const std::vector<std::string>& keys, auto built) {
        BenchDictionary<Node> dictionary;
        for (const std::string& key : keys)
            dictionary.insert(key, nullptr);
        built();
    });
}

void mapInsert(benchmark::State& state) {
    measureInsert(state, [](const std::vector<std::string>& keys, auto built) {
        std::map<std::string, void*> map;
        for (const std::string& key : keys)
            map.emplace(key.c_str(), nullptr);
        built();
    });
}

// Searches run over the keys in a shuffled order, all of them present.
std::vector<size_t> shuffledOrder(size_t count) {
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937_64(7));
    return order;
}

template <class Node> void dictionarySearch(benchmark::State& state) {
    size_t count = static_cast<size_t>(state.range(0));
    const auto& keys = tstringKeys(count);
    BenchDictionary<Node> dictionary;
    for (const Tstring& key : keys)
        dictionary.insert(key, const_cast<Tstring*>(&key));
    std::vector<size_t> order = shuffledOrder(count);
    size_t next = 0;
    for (auto _ : state) {
        void* found = dictionary.find(keys[order[next]]);
        benchmark::DoNotOptimize(found);
        if (++next == count)
            next = 0;
    }
}

void mapSearch(benchmark::State& state) {
    size_t count = static_cast<size_t>(state.range(0));
    const auto& keys = randomKeys(count);
    std::map<std::string, void*> map;
    for (const std::string& key : keys)
        map.emplace(key, const_cast<std::string*>(&key));
    std::vector<size_t> order = shuffledOrder(count);
    size_t next = 0;
    for (auto _ : state) {
        auto found = map.find(keys[order[next]]);
        benchmark::DoNotOptimize(found);
        if (++next == count)
            next = 0;
    }
}

template <class Node> void dictionaryWalk(benchmark::State& state) {
    size_t count = static_cast<size_t>(state.range(0));
    BenchDictionary<Node> dictionary;
    for (const Tstring& key : tstringKeys(count))
        dictionary.insert(key, nullptr);
    for (auto _ : state) {
        size_t visited = 0;
        for (TdictionaryNode* node = dictionary.first(); node; node = Tdictionary::next(node)) {
            benchmark::DoNotOptimize(node);
            benchmark::DoNotOptimize(++visited);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}

void mapWalk(benchmark::State& state) {
    size_t count = static_cast<size_t>(state.range(0));
    std::map<std::string, void*> map;
    for (const std::string& key : randomKeys(count))
        map.emplace(key, nullptr);
    for (auto _ : state) {
        size_t visited = 0;
        for (auto& entry : map) {
            auto* address = &entry;
            benchmark::DoNotOptimize(address);
            benchmark::DoNotOptimize(++visited);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}

// ---- Appending to a 32-bit array ---------------------------------------------------------------

constexpr int32_t kAppendCount = 10'000'000;

// The two peers differ only in how they append and report their capacity.
void append(Tint32Array& array, int32_t value) {
    array.addLast(value);
}
void append(std::vector<int32_t>& vector, int32_t value) {
    vector.push_back(value);
}
size_t capacityOf(const Tint32Array& array) {
    return array.physicalSize();
}
size_t capacityOf(const std::vector<int32_t>& vector) {
    return vector.capacity();
}

template <class Array> void appendInt32(benchmark::State& state) {
    int64_t reallocations = 0;
    for (auto _ : state) {
        Array array;
        for (int32_t i = 0; i < kAppendCount; ++i)
            append(array, i);
        benchmark::DoNotOptimize(array.data());
        state.PauseTiming();
        // Counted in a separate, untimed pass: the same appends, watching the capacity.
        Array probe;
        size_t capacity = 0;
        reallocations = 0;
        for (int32_t i = 0; i < kAppendCount; ++i) {
            append(probe, i);
            if (capacityOf(probe) != capacity) {
                capacity = capacityOf(probe);
                ++reallocations;
            }
        }
        state.ResumeTiming();
    }
    state.counters["reallocations"] = static_cast<double>(reallocations);
    state.SetItemsProcessed(state.iterations() * kAppendCount);
}

} // namespace

BENCHMARK(isaTypeSystem)->Arg(1)->Arg(10);
BENCHMARK(isaDynamicCast)->Arg(1)->Arg(10);
BENCHMARK_TEMPLATE(dictionaryInsert, InlineNode)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(dictionaryInsert, BenchNode)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(mapInsert)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(dictionarySearch, InlineNode)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK_TEMPLATE(dictionarySearch, BenchNode)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK(mapSearch)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK_TEMPLATE(dictionaryWalk, InlineNode)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(dictionaryWalk, BenchNode)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(mapWalk)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(appendInt32, Tint32Array)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(appendInt32, std::vector<int32_t>)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
