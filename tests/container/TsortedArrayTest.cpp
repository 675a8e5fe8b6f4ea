// The sorted arrays: where insert puts a key (front, back, by bisection, duplicates before their
// equals, refusal without duplicates), find with its insertion point and count, insertion at a
// given position and change under the neighbour rule, the stability of sort (with a key and a
// tag, for a byte-copied and an object element), and the typed arrays' orders. A random
// comparison with std::multiset and std::set, with fixed seeds that failures print, closes it.
#include <foundation/container/TobjArray.h>

#include "tests/testing/strictWeakOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// An element ordered by its key alone, so that equal elements can be told apart by their tag.
struct Keyed {
    int key;
    int tag;
};
// The same with a tag that is an object, so that the array moves it by its constructors.
struct Named {
    int key;
    std::string tag;
};
struct ByKey {
    template <class T> bool operator()(const T& a, const T& b) const { return a.key < b.key; }
};
using KeyedArray = TsortedArrayOf<Keyed, ByKey>;
using NamedArray = TsortedArrayOf<Named, ByKey>;

template <class A> std::vector<typename A::value_type> contents(const A& a) {
    return std::vector<typename A::value_type>(a.begin(), a.end());
}

std::vector<int> keys(const KeyedArray& a) {
    std::vector<int> out;
    for (const Keyed& k : a)
        out.push_back(k.key);
    return out;
}
std::vector<int> tags(const KeyedArray& a) {
    std::vector<int> out;
    for (const Keyed& k : a)
        out.push_back(k.tag);
    return out;
}

// An array holding `values` in the given order, bypassing the insert rules.
template <class A, class T> void fill(A& a, std::initializer_list<T> values) {
    for (const T& v : values)
        a.addLast(v);
}

} // namespace

// ---- insert ----

TEST(TsortedArray, InsertPlacesKeysInOrder) {
    // Front, back and middle insertions, each path on its own.
    struct Row {
        double value;
        std::vector<double> after;
    } rows[] = {
        {5, {5}},
        {9, {5, 9}},
        {1, {1, 5, 9}},
        {7, {1, 5, 7, 9}},
        {6, {1, 5, 6, 7, 9}},
        {-3, {-3, 1, 5, 6, 7, 9}},
        {100, {-3, 1, 5, 6, 7, 9, 100}},
        {2, {-3, 1, 2, 5, 6, 7, 9, 100}},
    };
    TdoubleSortedArray a;
    EXPECT_FALSE(a.duplicatesAllowed());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(a.insert(row.value), 0);
        EXPECT_EQ(contents(a), row.after);
    }
}

TEST(TsortedArray, DuplicatesGoBeforeTheirEquals) {
    KeyedArray a(true);
    EXPECT_TRUE(a.duplicatesAllowed());
    // Equal to the only element, to the first, to the last, and inside.
    struct Row {
        int key;
        int tag;
    } rows[] = {{5, 1}, {5, 2}, {3, 3}, {7, 4}, {5, 5}, {3, 6}, {7, 7}, {7, 8}, {4, 9}};
    for (const Row& row : rows)
        EXPECT_EQ(a.insert(Keyed{row.key, row.tag}), 0);
    EXPECT_EQ(keys(a), (std::vector<int>{3, 3, 4, 5, 5, 5, 7, 7, 7}));
    EXPECT_EQ(tags(a), (std::vector<int>{6, 3, 9, 5, 2, 1, 8, 7, 4}));
}

TEST(TsortedArray, InsertWithoutDuplicatesRefusesEqualKeys) {
    KeyedArray a(false);
    for (int key : {4, 8, 6})
        EXPECT_EQ(a.insert(Keyed{key, key}), 0);
    for (int key : {4, 6, 8}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(a.insert(Keyed{key, -1}), -1);
        EXPECT_EQ(a.length(), 3u);
    }
    EXPECT_EQ(tags(a), (std::vector<int>{4, 6, 8}));
    // Allowing duplicates later lets them in.
    a.allowDuplicates();
    EXPECT_EQ(a.insert(Keyed{6, -1}), 0);
    EXPECT_EQ(tags(a), (std::vector<int>{4, -1, 6, 8}));
}

// ---- find ----

TEST(TsortedArray, FindOnEmptyGivesInsertionPointZero) {
    for (bool duplicates : {false, true}) {
        SCOPED_TRACE(duplicates);
        Tint32SortedArray a(duplicates);
        unsigned index = 99;
        unsigned count = 99;
        EXPECT_EQ(a.find(3), -1);
        EXPECT_EQ(a.find(3, index), -1);
        EXPECT_EQ(index, 0u);
        index = 99;
        EXPECT_EQ(a.find(3, index, count), -1);
        EXPECT_EQ(index, 0u);
        EXPECT_EQ(count, 0u);
    }
}

TEST(TsortedArray, FindGivesFirstOfEqualRunAndItsCount) {
    Tint32SortedArray a(true);
    for (int v : {10, 20, 20, 20, 30, 40, 40})
        a.insert(v);
    struct Row {
        int value;
        int status;
        unsigned index;
        unsigned count;
    } rows[] = {{20, 0, 1, 3},  {10, 0, 0, 1},  {40, 0, 5, 2},  {30, 0, 4, 1}, {5, -1, 0, 0},
                {15, -1, 1, 0}, {25, -1, 4, 0}, {35, -1, 5, 0}, {45, -1, 7, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        unsigned index = 99;
        unsigned count = 99;
        EXPECT_EQ(a.find(row.value, index, count), row.status);
        EXPECT_EQ(index, row.index);
        EXPECT_EQ(count, row.count);
        index = 99;
        EXPECT_EQ(a.find(row.value, index), row.status);
        EXPECT_EQ(index, row.index);
        EXPECT_EQ(a.find(row.value), row.status);
    }
    // A long run: the bisection lands in its middle and has to walk back to its start.
    Tint32SortedArray run(true);
    run.insert(1);
    for (int i = 0; i < 100; ++i)
        run.insert(2);
    run.insert(3);
    unsigned index = 0;
    unsigned count = 0;
    EXPECT_EQ(run.find(2, index, count), 0);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(count, 100u);
}

// ---- insert at a position, change ----

TEST(TsortedArray, InsertAtPositionKeepsTheOrder) {
    // Into 10 20 20 30: with duplicates the neighbours may equal the value, without they may not.
    struct Row {
        int value;
        unsigned at;
        int withDuplicates;
        int withoutDuplicates;
    } rows[] = {
        {5, 0, 0, 0},   {10, 0, 0, -1},  {11, 0, -1, -1}, {10, 1, 0, -1},
        {15, 1, 0, 0},  {20, 1, 0, -1},  {21, 1, -1, -1}, {20, 2, 0, -1},
        {20, 3, 0, -1}, {25, 3, 0, 0},   {30, 3, 0, -1},  {30, 4, 0, -1},
        {31, 4, 0, 0},  {29, 4, -1, -1}, {40, 5, -1, -1}, {9, 1, -1, -1},
    };
    for (const Row& row : rows) {
        for (bool duplicates : {true, false}) {
            SCOPED_TRACE(::testing::Message()
                         << row.value << " at " << row.at << (duplicates ? " with" : " without")
                         << " duplicates");
            Tint32SortedArray a(duplicates);
            fill(a, {10, 20, 20, 30});
            std::vector<int32_t> expected = contents(a);
            int status = duplicates ? row.withDuplicates : row.withoutDuplicates;
            EXPECT_EQ(a.insert(row.value, row.at), status);
            if (status == 0)
                expected.insert(expected.begin() + row.at, row.value);
            EXPECT_EQ(contents(a), expected);
        }
    }
    // Any position of an empty array but 0 is outside it.
    Tint32SortedArray empty;
    EXPECT_EQ(empty.insert(7, 1), -1);
    EXPECT_EQ(empty.insert(7, 0), 0);
    EXPECT_EQ(contents(empty), (std::vector<int32_t>{7}));
}

TEST(TsortedArray, ChangeKeepsTheOrderOrRefuses) {
    struct Row {
        unsigned index;
        int value;
        int withDuplicates;
        int withoutDuplicates;
    } rows[] = {
        // The first element has only a next neighbour, the last only a previous one.
        {0, -100, 0, 0}, {0, 10, 0, 0},   {0, 15, 0, 0},   {0, 20, 0, -1},  {0, 21, -1, -1},
        {1, 10, 0, -1},  {1, 9, -1, -1},  {1, 20, 0, -1},  {1, 25, -1, -1}, {2, 25, 0, 0},
        {2, 20, 0, -1},  {2, 30, 0, -1},  {3, 30, 0, 0},   {3, 20, 0, -1},  {3, 31, 0, 0},
        {3, 1000, 0, 0}, {3, 19, -1, -1}, {4, 50, -1, -1},
    };
    for (const Row& row : rows) {
        for (bool duplicates : {true, false}) {
            SCOPED_TRACE(::testing::Message()
                         << "change(" << row.index << ", " << row.value
                         << (duplicates ? ") with" : ") without") << " duplicates");
            Tint32SortedArray a(duplicates);
            fill(a, {10, 20, 20, 30});
            std::vector<int32_t> expected = contents(a);
            int status = duplicates ? row.withDuplicates : row.withoutDuplicates;
            EXPECT_EQ(a.change(row.index, row.value), status);
            if (status == 0)
                expected[row.index] = row.value;
            EXPECT_EQ(contents(a), expected);
        }
    }
    // A lone element may become anything.
    Tint32SortedArray one;
    one.insert(3);
    EXPECT_EQ(one.change(0, -9), 0);
    EXPECT_EQ(one[0], -9);
}

// ---- remove ----

TEST(TsortedArray, RemoveTakesTheFirstEqualElement) {
    KeyedArray a(true);
    for (int tag = 1; tag <= 3; ++tag)
        a.insert(Keyed{5, tag});
    a.insert(Keyed{2, 0});
    a.insert(Keyed{9, 0});
    // In order: 2/0, 5/3, 5/2, 5/1, 9/0.
    EXPECT_EQ(a.remove(Keyed{5, -1}), 0);
    EXPECT_EQ(tags(a), (std::vector<int>{0, 2, 1, 0}));
    EXPECT_EQ(a.remove(Keyed{6, -1}), -1);
    EXPECT_EQ(a.remove(Keyed{9, -1}), 0);
    EXPECT_EQ(a.remove(Keyed{2, -1}), 0);
    EXPECT_EQ(keys(a), (std::vector<int>{5, 5}));
    EXPECT_EQ(a.remove(Keyed{5, -1}), 0);
    EXPECT_EQ(a.remove(Keyed{5, -1}), 0);
    EXPECT_EQ(a.remove(Keyed{5, -1}), -1);
    EXPECT_TRUE(a.isEmpty());
}

// ---- sort ----

template <class Array, class Make> void checkSortIsStable(Make make) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        Array a(true);
        std::vector<typename Array::value_type> ref;
        int length = static_cast<int>(rng() % 200);
        for (int i = 0; i < length; ++i) {
            auto element = make(static_cast<int>(rng() % 12), i);
            a.addLast(element);
            ref.push_back(element);
        }
        a.sort();
        std::stable_sort(ref.begin(), ref.end(), ByKey());
        ASSERT_EQ(a.length(), ref.size());
        for (unsigned i = 0; i < a.length(); ++i) {
            ASSERT_EQ(a[i].key, ref[i].key) << "at " << i;
            ASSERT_EQ(a[i].tag, ref[i].tag) << "at " << i;
        }
        // Sorting a sorted array changes nothing.
        a.sort();
        for (unsigned i = 0; i < a.length(); ++i)
            ASSERT_EQ(a[i].tag, ref[i].tag) << "at " << i;
    }
}

TEST(TsortedArray, SortIsStable) {
    checkSortIsStable<KeyedArray>([](int key, int i) { return Keyed{key, i}; });
    checkSortIsStable<NamedArray>([](int key, int i) {
        return Named{key, "tag " + std::to_string(i)};
    });
}

TEST(TsortedArray, SortedThenFoundAfterAddLastBatch) {
    TdoubleSortedArray a(true);
    for (double v : {3.5, -1.0, 2.0, 3.5, 0.0})
        a.addLast(v);
    a.sort();
    EXPECT_EQ(contents(a), (std::vector<double>{-1.0, 0.0, 2.0, 3.5, 3.5}));
    unsigned index;
    unsigned count;
    EXPECT_EQ(a.find(3.5, index, count), 0);
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(count, 2u);
}

// ---- typed orders ----

TEST(TsortedArray, TypedArraysOrderTheirElements) {
    TuInt16SortedArray u;
    for (uint16_t v : {uint16_t{65535}, uint16_t{0}, uint16_t{32768}, uint16_t{32767}})
        u.insert(v);
    EXPECT_EQ(contents(u), (std::vector<uint16_t>{0, 32767, 32768, 65535}));
    EXPECT_EQ(u.elementSize(), 2u);

    Tint32SortedArray s;
    for (int32_t v : {5, INT32_MIN, -1, INT32_MAX, 0})
        s.insert(v);
    EXPECT_EQ(contents(s), (std::vector<int32_t>{INT32_MIN, -1, 0, 5, INT32_MAX}));

    // Pointers by address.
    int objects[6];
    TvoidPtrSortedArray p;
    for (int i : {3, 0, 5, 1, 4, 2})
        EXPECT_EQ(p.insert(&objects[i]), 0);
    EXPECT_EQ(p.insert(&objects[2]), -1);
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_EQ(p[i], &objects[i]);
    unsigned index;
    EXPECT_EQ(p.find(&objects[4], index), 0);
    EXPECT_EQ(index, 4u);
    EXPECT_EQ(p.find(nullptr, index), -1);
    EXPECT_EQ(index, 0u);

    TdoubleSortedArray d;
    for (double v : {0.5, -0.25, 1e300, -1e300})
        d.insert(v);
    EXPECT_EQ(contents(d), (std::vector<double>{-1e300, -0.25, 0.5, 1e300}));
    // -0.0 and 0.0 are equal keys.
    EXPECT_EQ(d.insert(0.0), 0);
    EXPECT_EQ(d.insert(-0.0), -1);
}

// NaN is unordered under plain <; the sorted order puts it after every number, so that a
// sorted array holding NaNs still finds every other element and the order stays strict weak.
TEST(TsortedArray, FloatingPointOrderPutsNaNLast) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> values = {nan, 1.0, -inf, -0.0, 0.0, inf, -nan, 2.5, -1e-300, nan};
    foundation::testing::expectStrictWeakOrder<double>(
        values, [](double a, double b) { return TsortedOrder<double>()(a, b); },
        [](double v) { return std::to_string(v); });
    EXPECT_TRUE(TsortedOrder<float>()(std::numeric_limits<float>::infinity(), NAN));
    EXPECT_FALSE(TsortedOrder<float>()(NAN, NAN));

    TdoubleSortedArray d(true);
    for (double v : values)
        d.insert(v);
    ASSERT_EQ(d.length(), values.size());
    for (double v : values) {
        SCOPED_TRACE(v);
        unsigned index = 0;
        EXPECT_EQ(d.find(v, index), 0);
        EXPECT_TRUE(v != v ? std::isnan(d[index]) : d[index] == v);
    }
    EXPECT_EQ(d[0], -inf);
    EXPECT_EQ(d[6], inf);
    EXPECT_TRUE(std::isnan(d[7]) && std::isnan(d[8]) && std::isnan(d[9]));
}

TEST(TsortedArray, CopyTakesElementsAndDuplicatesSetting) {
    Tint32SortedArray a(true);
    for (int v : {3, 1, 3})
        a.insert(v);
    Tint32SortedArray b(false);
    b.insert(99);
    b.copy(a);
    EXPECT_EQ(contents(b), (std::vector<int32_t>{1, 3, 3}));
    EXPECT_TRUE(b.duplicatesAllowed());
    b.copy(b);
    EXPECT_EQ(contents(b), (std::vector<int32_t>{1, 3, 3}));
    Tint32SortedArray c(b);
    EXPECT_EQ(contents(c), contents(b));
    EXPECT_TRUE(c.duplicatesAllowed());
    Tint32SortedArray d;
    c = d;
    EXPECT_TRUE(c.isEmpty());
    EXPECT_FALSE(c.duplicatesAllowed());
}

// ---- against std::multiset and std::set ----

namespace {

// Runs random operations on a sorted array and on a standard set holding the same keys; `Model`
// is std::multiset with duplicates and std::set without. Keys are drawn from a small range so
// that equal keys are common.
template <class Array, class Model>
void compareWithModel(uint32_t seed, bool duplicates, int range, int steps) {
    using T = typename Array::value_type;
    SCOPED_TRACE(::testing::Message()
                 << "seed " << seed << (duplicates ? " with" : " without") << " duplicates");
    std::mt19937 rng(seed);
    Array a(duplicates, rng() % 5);
    Model model;
    auto key = [&] { return static_cast<T>(rng() % static_cast<unsigned>(range)); };
    for (int step = 0; step < steps; ++step) {
        std::vector<T> ordered(model.begin(), model.end());
        unsigned length = static_cast<unsigned>(ordered.size());
        unsigned op = rng() % 7;
        T v = key();
        auto first = std::lower_bound(ordered.begin(), ordered.end(), v);
        unsigned position = static_cast<unsigned>(first - ordered.begin());
        bool present = first != ordered.end() && *first == v;
        // Whether `v` may stand between ordered[before - 1] and ordered[after].
        auto fits = [&](unsigned before, unsigned after) {
            if (before > 0 && (duplicates ? v < ordered[before - 1] : !(ordered[before - 1] < v)))
                return false;
            if (after < length && (duplicates ? ordered[after] < v : !(v < ordered[after])))
                return false;
            return true;
        };
        switch (op) {
        case 0:
        case 1: {
            int expected = duplicates || !present ? 0 : -1;
            ASSERT_EQ(a.insert(v), expected) << "step " << step;
            if (expected == 0)
                model.insert(v);
            break;
        }
        case 2: {
            unsigned at = rng() % (length + 2);
            bool ok = at <= length && fits(at, at);
            ASSERT_EQ(a.insert(v, at), ok ? 0 : -1) << "step " << step << " at " << at;
            if (ok)
                model.insert(v);
            break;
        }
        case 3: {
            ASSERT_EQ(a.remove(v), present ? 0 : -1) << "step " << step;
            if (present)
                model.erase(model.find(v));
            break;
        }
        case 4: {
            unsigned index = 12345;
            unsigned count = 12345;
            ASSERT_EQ(a.find(v, index, count), present ? 0 : -1) << "step " << step;
            ASSERT_EQ(index, position) << "step " << step;
            ASSERT_EQ(count, static_cast<unsigned>(model.count(v))) << "step " << step;
            break;
        }
        case 5: {
            if (length == 0)
                break;
            unsigned at = rng() % length;
            bool ok = fits(at, at + 1);
            ASSERT_EQ(a.change(at, v), ok ? 0 : -1) << "step " << step << " at " << at;
            if (ok) {
                model.erase(model.find(ordered[at]));
                model.insert(v);
            }
            break;
        }
        default: {
            // A batch appended out of order, then sorted.
            unsigned n = rng() % 5;
            for (unsigned i = 0; i < n; ++i) {
                T w = key();
                if (!duplicates && model.count(w))
                    continue;
                a.addLast(w);
                model.insert(w);
            }
            a.sort();
            break;
        }
        }
        std::vector<T> expected(model.begin(), model.end());
        ASSERT_EQ(contents(a), expected) << "step " << step << " op " << op;
    }
}

} // namespace

TEST(TsortedArray, MatchesMultisetWithDuplicates) {
    for (uint32_t seed : {1u, 2u, 3u, 4u})
        compareWithModel<Tint32SortedArray, std::multiset<int32_t>>(seed, true, 20, 3000);
    compareWithModel<TuInt16SortedArray, std::multiset<uint16_t>>(5, true, 60, 3000);
    compareWithModel<TdoubleSortedArray, std::multiset<double>>(6, true, 8, 3000);
}

TEST(TsortedArray, MatchesSetWithoutDuplicates) {
    for (uint32_t seed : {7u, 8u, 9u, 10u})
        compareWithModel<Tint32SortedArray, std::set<int32_t>>(seed, false, 40, 3000);
    compareWithModel<TuInt16SortedArray, std::set<uint16_t>>(11, false, 300, 3000);
    compareWithModel<TdoubleSortedArray, std::set<double>>(12, false, 30, 3000);
}
