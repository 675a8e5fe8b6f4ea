// The plain arrays through their typed faces: the exact growth rule (checked against a small model
// of it under random operation sequences and on hand-worked cases), resizing, removal, search,
// copying (self-copies included), the move between the C heap and mapped memory at 64512 bytes,
// the cache array that starts in its owner's buffer, and the stack. Contents are compared with
// std::vector; randomised cases use fixed seeds that the failure messages print.
#include <foundation/container/Tarray.h>

#include <foundation/core/Texception.h>
#include <foundation/memory/mmap.h>

#include "tests/testing/arrayGrowthModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using foundation::detail::kMappedBlockBytes;

// Copies the elements into a vector so that EXPECT_EQ can compare them with a reference and print
// both sides on failure.
template <class A> std::vector<typename A::value_type> contents(const A& a) {
    return std::vector<typename A::value_type>(a.begin(), a.end());
}

using GrowthModel = foundation::testing::ArrayGrowthModel;

// The array's pointer to its storage, however the typed face spells it.
template <class A> const void* storage(const A& a) {
    return a.data();
}

// A cache array of ints with the protected insertion exposed, as its owners use it.
class IntCacheArray : public TcacheArray {
public:
    // The element size is fixed at sizeof(int). The caller's buffer of `capacity` ints becomes the
    // array's first storage.
    IntCacheArray(unsigned increment, int* cache, unsigned capacity)
        : TcacheArray(sizeof(int), increment, cache, capacity) {}
    // Inserting at the current logical size appends one element.
    void add(int v) { insertElement(&v, fLogicalSize, 1); }
    void insertAt(int v, unsigned at) { insertElement(&v, at, 1); }
    // address yields untyped element storage, so values go in and out through memcpy rather than
    // through a cast pointer.
    void set(unsigned i, int v) { std::memcpy(address(i), &v, sizeof v); }
    int at(unsigned i) const {
        int v;
        std::memcpy(&v, address(i), sizeof v);
        return v;
    }
    const void* storage() const { return fData; }
    // Reads the elements one at a time through at, giving the same kind of vector that contents
    // gives for the typed arrays.
    std::vector<int> values() const {
        std::vector<int> out;
        for (unsigned i = 0; i < length(); ++i)
            out.push_back(at(i));
        return out;
    }
};

// A page-sized element: 2^32 of them cannot fit in any address space, so asking for them must
// fail cleanly rather than wrap to a small block.
struct Page {
    // Each element is 65536 bytes, so any count beyond 65535 needs more than 2^32 bytes.
    std::array<char, 65536> bytes;
};
using TpageArray = TtypedArray<Page>;

} // namespace

// ---- creation ----

TEST(Tarray, CreateSetsLengthCapacityAndIncrement) {
    // A default-constructed array holds no storage at all.
    Tint32Array a;
    EXPECT_FALSE(a.isCreated());
    EXPECT_TRUE(a.isEmpty());
    // create sets the length to 5 and allocates exactly 5 elements, not a multiple of the
    // increment 3.
    a.create(5, 3);
    EXPECT_TRUE(a.isCreated());
    EXPECT_EQ(a.length(), 5u);
    EXPECT_EQ(a.physicalSize(), 5u);
    EXPECT_EQ(a.sizeIncrement(), 3u);
    EXPECT_EQ(a.elementSize(), 4u);
    // Creating with length 0 releases the storage but still records the new increment.
    a.create(0, 7);
    EXPECT_FALSE(a.isCreated());
    EXPECT_EQ(a.length(), 0u);
    EXPECT_EQ(a.physicalSize(), 0u);
    EXPECT_EQ(a.sizeIncrement(), 7u);
}

TEST(Tarray, CreateAndInitialiseFillsEveryElement) {
    TdoubleArray d;
    double v = -2.5;
    d.createAndInitialise(&v, 6, 4);
    EXPECT_EQ(contents(d), std::vector<double>(6, -2.5));

    TcharArray c;
    c.createAndSet('q', 3, 1);
    EXPECT_EQ(contents(c), std::vector<char>(3, 'q'));

    // The value may be an element of the storage being replaced.
    Tint16Array s;
    s.addLast(11);
    s.addLast(22);
    // The value s[1] points into the block that createAndInitialise replaces. Every one of the 40
    // elements must still come out as 22.
    s.createAndInitialise(&s[1], 40, 8);
    EXPECT_EQ(contents(s), std::vector<int16_t>(40, 22));
}

// ---- the growth rule ----

TEST(Tarray, FirstAllocationTakesWholeIncrements) {
    struct Row {
        unsigned increment;
        unsigned n;
        unsigned physical;
        unsigned incrementAfter;
    } rows[] = {
        {8, 1, 8, 8}, {8, 8, 8, 8}, {8, 9, 16, 8},      {8, 20, 24, 8},     {100, 3, 100, 100},
        {0, 1, 1, 1}, {0, 5, 5, 1}, {8, 1000, 1000, 8}, {3, 1000, 1002, 3},
    };
    // Each row pins down the first-allocation rule: the length rounded up to a whole number of
    // increments, with increment 0 taken as 1. For example, with increment 3, 1000 rounds up to
    // 334 * 3 = 1002. Increment 0 becomes 1 in the recorded value as well, as the rows {0, 1, 1,
    // 1} and {0, 5, 5, 1} show.
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "increment " << row.increment << " n " << row.n);
        Tint32Array a(row.increment);
        a.changeLogicalSizeTo(row.n);
        EXPECT_EQ(a.length(), row.n);
        EXPECT_EQ(a.physicalSize(), row.physical);
        // The first allocation does not adapt the increment, however large the array.
        EXPECT_EQ(a.sizeIncrement(), row.incrementAfter);
    }
}

TEST(Tarray, AppendingByOneFollowsTheWorkedSequence) {
    // Increment 8: 8, 16, 24, 32, then at length 33 the increment (8 < 33/4) becomes
    // 1 + trunc(0.3125 * 33) = 11, at length 52 it becomes 1 + trunc(16.25) = 17, ...
    struct Step {
        unsigned length;
        unsigned physical;
        unsigned increment;
    } steps[] = {{1, 8, 8},    {9, 16, 8},   {17, 24, 8},  {25, 32, 8},  {32, 32, 8},
                 {33, 40, 11}, {41, 51, 11}, {52, 62, 17}, {63, 79, 17}, {80, 96, 26}};
    // Each later reallocation adds the old increment to the capacity. Only after that does the
    // increment adapt, if it was below a quarter of the length. At length 33, 8 * 4 = 32 < 33
    // gives 32 + 8 = 40 and increment 11. At length 41, 11 * 4 = 44 is not below 41, so the
    // capacity becomes 51 and the increment stays 11. At length 80, 17 * 4 = 68 < 80 gives 79 + 17
    // = 96 and increment 1 + 400 / 16 = 26.
    Tint32Array a(8);
    unsigned next = 0;
    for (const Step& step : steps) {
        while (a.length() < step.length)
            a.addLast(static_cast<int32_t>(next++));
        SCOPED_TRACE(step.length);
        EXPECT_EQ(a.physicalSize(), step.physical);
        EXPECT_EQ(a.sizeIncrement(), step.increment);
    }
    // Reallocation must carry every element over in order.
    for (unsigned i = 0; i < a.length(); ++i)
        ASSERT_EQ(a[i], static_cast<int32_t>(i));
}

TEST(Tarray, ThousandAppendsReallocateLogarithmically) {
    Tint32Array a(8);
    GrowthModel model(8);
    unsigned reallocations = 0;
    unsigned physical = 0;
    for (int32_t i = 0; i < 1000; ++i) {
        // The increment is read before the append, because the reallocation this append may
        // trigger can change it.
        unsigned incrementBefore = a.sizeIncrement();
        a.addLast(i);
        model.expand(a.length());
        if (a.physicalSize() != physical) {
            unsigned n = a.length();
            // A capacity change from 0 is the first allocation, which neither counts as a
            // reallocation nor adapts the increment.
            if (physical != 0) {
                ++reallocations;
                // After a reallocation at length n the increment adapts when it was below n / 4.
                if (incrementBefore * 4 < n)
                    EXPECT_EQ(a.sizeIncrement(), 1 + (5 * n) / 16) << "at length " << n;
                else
                    EXPECT_EQ(a.sizeIncrement(), incrementBefore) << "at length " << n;
            }
            physical = a.physicalSize();
        }
        // The model must agree after every single append, not only where the capacity changes.
        ASSERT_EQ(a.physicalSize(), model.physical) << "at length " << a.length();
    }
    // A fixed step of 8 would take 124 reallocations; the adaptive one takes a handful.
    EXPECT_EQ(reallocations, model.reallocations);
    EXPECT_LT(reallocations, 25u);
    for (int32_t i = 0; i < 1000; ++i)
        ASSERT_EQ(a[static_cast<unsigned>(i)], i);
}

TEST(Tarray, ZeroIncrementBehavesAsOne) {
    Tint32Array a(0);
    GrowthModel model(0);
    for (int32_t i = 0; i < 200; ++i) {
        a.addLast(i);
        model.expand(a.length());
        ASSERT_EQ(a.physicalSize(), model.physical) << "at length " << a.length();
        ASSERT_EQ(a.sizeIncrement(), model.increment) << "at length " << a.length();
    }
    // By hand: 1, 2, 3, 4, then at 5 the increment 1 < 5/4 becomes 1 + trunc(1.5625) = 2.
    Tint32Array b(0);
    for (int32_t i = 0; i < 4; ++i)
        b.addLast(i);
    EXPECT_EQ(b.physicalSize(), 4u);
    EXPECT_EQ(b.sizeIncrement(), 1u);
    b.addLast(4);
    EXPECT_EQ(b.physicalSize(), 5u);
    EXPECT_EQ(b.sizeIncrement(), 2u);
    // setSizeIncrement(0) later is still taken as 1.
    b.setSizeIncrement(0);
    // Capacity 5 plus the increment, taken as 1, gives 6. Then 1 * 4 < 6 adapts the increment to 1
    // + 30 / 16 = 2.
    b.changeLogicalSizeTo(6);
    EXPECT_EQ(b.physicalSize(), 6u);
    EXPECT_EQ(b.sizeIncrement(), 2u); // 1 + trunc(0.3125 * 6)
}

TEST(Tarray, GrowthRuleMatchesModelUnderRandomOperations) {
    for (uint32_t seed : {1u, 2u, 3u, 77u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        // Increments 0 to 19 cover the zero case and both sides of the quarter-length test.
        unsigned increment = rng() % 20;
        Tint32Array a(increment);
        GrowthModel model(increment);
        std::vector<int32_t> ref;
        for (int step = 0; step < 3000; ++step) {
            unsigned op = rng() % 100;
            unsigned length = a.length();
            if (op < 50) {
                int32_t v = static_cast<int32_t>(rng());
                a.addLast(v);
                ref.push_back(v);
                model.expand(static_cast<unsigned>(ref.size()));
            } else if (op < 60) {
                // Positions up to two past the end exercise insert's clamping. The reference
                // clamps the same way with std::min.
                unsigned at = rng() % (length + 3);
                int32_t v = static_cast<int32_t>(rng());
                a.insert(v, at);
                ref.insert(ref.begin() + std::min<size_t>(at, ref.size()), v);
                model.expand(static_cast<unsigned>(ref.size()));
            } else if (op < 70) {
                // Positions at or beyond the length must remove nothing. The reference skips them
                // to match.
                unsigned at = rng() % (length + 2);
                unsigned count = rng() % 6;
                a.removeAt(at, count);
                if (at < ref.size())
                    ref.erase(ref.begin() + at,
                              ref.begin() + std::min<size_t>(at + count, ref.size()));
            } else if (op < 78) {
                // The target size is bounded by 4039, so the loop's cost stays small while still
                // reaching sizes far beyond the current capacity.
                unsigned n = rng() % (std::min(length * 2, 4000u) + 40);
                a.changeLogicalSizeTo(n);
                size_t old = ref.size();
                ref.resize(n);
                // Elements exposed by growth are written on both sides, since the array leaves
                // them with whatever its storage held.
                for (size_t i = old; i < n; ++i) {
                    ref[i] = static_cast<int32_t>(i * 7);
                    a[static_cast<unsigned>(i)] = ref[i];
                }
                if (n)
                    model.expand(n);
            } else if (op < 84) {
                unsigned extra = rng() % 50;
                a.buffer(extra);
                model.expand(static_cast<unsigned>(ref.size()) + extra);
            } else if (op < 88) {
                // pack reallocates to exactly the length read before the operation, and it must
                // not touch the increment.
                a.pack();
                model.physical = length;
            } else if (op < 92) {
                unsigned n = rng() % (length + 30);
                // Setting the capacity below the length truncates the elements. The model takes
                // the capacity exactly as asked, with no rounding.
                a.changePhysicalSizeTo(n);
                model.physical = n;
                if (ref.size() > n)
                    ref.resize(n);
            } else if (op < 96) {
                unsigned count = static_cast<unsigned>(ref.size());
                // Skipping large arrays keeps repeated doubling from exhausting time and memory.
                if (count > 2000)
                    continue;
                // Catenating the array to itself must copy the original elements even if growth
                // moves the storage. The reference therefore appends a copy of its own head rather
                // than a range of itself.
                a.catenate(a);
                auto head = ref;
                head.resize(count);
                ref.insert(ref.end(), head.begin(), head.end());
                if (count)
                    model.expand(2 * count);
            } else {
                // delta lies in [-25, 14]. The reference clamps a negative total to zero, as the
                // array must.
                long delta = static_cast<long>(rng() % 40) - 25;
                a.changeLogicalSizeBy(delta);
                long target = static_cast<long>(ref.size()) + delta;
                size_t n = target < 0 ? 0 : static_cast<size_t>(target);
                size_t old = ref.size();
                ref.resize(n);
                for (size_t i = old; i < n; ++i) {
                    ref[i] = -static_cast<int32_t>(i);
                    a[static_cast<unsigned>(i)] = ref[i];
                }
                if (n)
                    model.expand(static_cast<unsigned>(n));
            }
            ASSERT_EQ(a.length(), ref.size()) << "step " << step << " op " << op;
            ASSERT_EQ(a.physicalSize(), model.physical) << "step " << step << " op " << op;
            ASSERT_EQ(a.sizeIncrement(), model.increment) << "step " << step << " op " << op;
            // Storage exists exactly when the capacity is nonzero, under every operation.
            ASSERT_EQ(a.isCreated(), a.physicalSize() != 0) << "step " << step;
            ASSERT_EQ(contents(a), ref) << "step " << step << " op " << op;
        }
    }
}

// ---- logical and physical size ----

TEST(Tarray, ChangeLogicalSizeKeepsStorageAndContents) {
    TdoubleArray a(4);
    for (int i = 0; i < 10; ++i)
        a.addLast(i * 0.5);
    unsigned physical = a.physicalSize();
    const void* block = storage(a);
    // Shrinking the logical size never releases or moves storage. That is why the old elements
    // reappear when the length grows back to 10 within the same capacity.
    a.changeLogicalSizeTo(0);
    EXPECT_EQ(a.length(), 0u);
    EXPECT_EQ(a.physicalSize(), physical);
    EXPECT_EQ(storage(a), block);
    // The elements are still there: growing back within the capacity shows them.
    a.changeLogicalSizeTo(10);
    EXPECT_EQ(a[9], 4.5);
    a.changeLogicalSizeBy(-3);
    EXPECT_EQ(a.length(), 7u);
    // A decrease larger than the length stops at zero instead of wrapping round.
    a.changeLogicalSizeBy(-100);
    EXPECT_EQ(a.length(), 0u);
    EXPECT_EQ(a.physicalSize(), physical);
    a.changeLogicalSizeBy(5);
    EXPECT_EQ(a.length(), 5u);
    EXPECT_EQ(a[4], 2.0);
}

TEST(Tarray, ChangePhysicalSizeTruncatesAndFrees) {
    Tint16Array a(2);
    for (int16_t i = 0; i < 20; ++i)
        a.addLast(i);
    // Growing the capacity keeps the length of 20.
    a.changePhysicalSizeTo(50);
    EXPECT_EQ(a.physicalSize(), 50u);
    EXPECT_EQ(a.length(), 20u);
    // A capacity of 7 below the length of 20 cuts the length to 7, keeping the first seven
    // elements.
    a.changePhysicalSizeTo(7);
    EXPECT_EQ(a.physicalSize(), 7u);
    EXPECT_EQ(a.length(), 7u);
    EXPECT_EQ(contents(a), (std::vector<int16_t>{0, 1, 2, 3, 4, 5, 6}));
    a.changePhysicalSizeTo(0);
    EXPECT_FALSE(a.isCreated());
    EXPECT_EQ(a.physicalSize(), 0u);
    EXPECT_EQ(a.length(), 0u);
    // From nothing it allocates without making anything in use.
    a.changePhysicalSizeTo(3);
    EXPECT_TRUE(a.isCreated());
    EXPECT_EQ(a.physicalSize(), 3u);
    EXPECT_EQ(a.length(), 0u);
}

TEST(Tarray, BufferMakesRoomWithoutChangingLength) {
    Tint32Array a(4);
    a.addLast(1);
    a.addLast(2);
    // buffer guarantees room for at least 100 more beyond the current 2. The test checks only the
    // lower bound, since rounding may add more.
    a.buffer(100);
    EXPECT_EQ(a.length(), 2u);
    EXPECT_GE(a.physicalSize(), 102u);
    EXPECT_EQ(contents(a), (std::vector<int32_t>{1, 2}));
    // With room enough nothing moves.
    unsigned physical = a.physicalSize();
    const void* block = storage(a);
    // Room for 50 more already exists, so the request is a no-op.
    a.buffer(50);
    EXPECT_EQ(a.physicalSize(), physical);
    EXPECT_EQ(storage(a), block);
    // Filling the buffered room does not reallocate.
    for (int32_t i = 0; i < 100; ++i)
        a.addLast(i);
    EXPECT_EQ(storage(a), block);
}

TEST(Tarray, PackShrinksToLength) {
    Tint32Array a(100);
    a.addLast(5);
    a.addLast(6);
    EXPECT_EQ(a.physicalSize(), 100u);
    // pack gives back the unused 98 of the 100 elements the first allocation took.
    a.pack();
    EXPECT_EQ(a.physicalSize(), 2u);
    EXPECT_EQ(contents(a), (std::vector<int32_t>{5, 6}));
    // After reset the length is zero, so packing releases the storage altogether.
    a.reset();
    a.pack();
    EXPECT_FALSE(a.isCreated());
    EXPECT_EQ(a.physicalSize(), 0u);
}

TEST(Tarray, RemoveLastStopsAtEmpty) {
    TcharArray a;
    for (char c : {'a', 'b', 'c', 'd'})
        a.addLast(c);
    a.removeLast();
    EXPECT_EQ(contents(a), (std::vector<char>{'a', 'b', 'c'}));
    // Removing more elements than remain, or removing from an empty array, empties the array
    // without error.
    a.removeLast(2);
    EXPECT_EQ(contents(a), (std::vector<char>{'a'}));
    a.removeLast(9);
    EXPECT_TRUE(a.isEmpty());
    a.removeLast();
    EXPECT_TRUE(a.isEmpty());
}

// ---- removal and search ----

TEST(Tarray, RemoveAtClampsCount) {
    struct Row {
        unsigned at;
        unsigned count;
    } rows[] = {{9, 5}, {10, 1}, {11, 3}, {3, 0}, {0, 100}, {2, 3}, {0, 1}, {5, 5}, {4, UINT_MAX}};
    // Each row starts from 0..9 and expects the removal clamped to the tail, with the capacity
    // unchanged. {10, 1} starts at the length and removes nothing. {4, UINT_MAX} removes 4..9.
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "removeAt(" << row.at << ", " << row.count << ")");
        Tint16Array a;
        std::vector<int16_t> ref;
        for (int16_t i = 0; i < 10; ++i) {
            a.addLast(i);
            ref.push_back(i);
        }
        unsigned physical = a.physicalSize();
        a.removeAt(row.at, row.count);
        // The sum is widened to size_t so that 4 + UINT_MAX does not wrap to 3 in the reference.
        if (row.at < ref.size())
            ref.erase(ref.begin() + row.at,
                      ref.begin() + std::min<size_t>(size_t{row.at} + row.count, ref.size()));
        EXPECT_EQ(contents(a), ref);
        EXPECT_EQ(a.physicalSize(), physical);
    }
}

TEST(Tarray, FindAbsentGivesStatus150AndLength) {
    // One case per element size, the 4-byte one taking the word-compare path.
    {
        TcharArray a;
        for (char c : {'x', 'y', 'x'})
            a.addLast(c);
        unsigned index = 99;
        // find reports the first match: 'x' at index 0 even though a second 'x' sits at 2.
        EXPECT_EQ(a.find('x', index), 0);
        EXPECT_EQ(index, 0u);
        EXPECT_EQ(a.find('y', index), 0);
        EXPECT_EQ(index, 1u);
        // A miss answers 150 and sets the index to the length, 3 here.
        EXPECT_EQ(a.find('z', index), 150);
        EXPECT_EQ(index, 3u);
        EXPECT_EQ(a.find('z'), 150);
    }
    {
        Tint16Array a;
        for (int16_t v : {-1, 300, -1})
            a.addLast(v);
        unsigned index = 99;
        EXPECT_EQ(a.find(300, index), 0);
        EXPECT_EQ(index, 1u);
        EXPECT_EQ(a.find(44, index), 150);
        EXPECT_EQ(index, 3u);
    }
    {
        Tint32Array a;
        for (int32_t v : {7, -8, 9, -8})
            a.addLast(v);
        unsigned index = 99;
        EXPECT_EQ(a.find(-8, index), 0);
        EXPECT_EQ(index, 1u);
        EXPECT_EQ(a.find(8, index), 150);
        // The index still holds the length, 4, from the preceding miss.
        EXPECT_EQ(index, 4u);
        // The 4-byte path compares whole words: a value sharing the low bytes is not a match.
        EXPECT_EQ(a.find(-8 & 0xFFFF, index), 150);
    }
    {
        TdoubleArray a;
        a.addLast(1.5);
        a.addLast(-0.0);
        unsigned index = 99;
        EXPECT_EQ(a.find(-0.0, index), 0);
        EXPECT_EQ(index, 1u);
        // Bytewise equality: +0.0 is not -0.0.
        EXPECT_EQ(a.find(0.0, index), 150);
        EXPECT_EQ(index, 2u);
    }
    {
        // An empty array misses with index 0, its length.
        Tint32Array empty;
        unsigned index = 99;
        EXPECT_EQ(empty.find(0, index), 150);
        EXPECT_EQ(index, 0u);
    }
}

TEST(Tarray, RemoveTakesFirstEqualElement) {
    Tint32Array a;
    for (int32_t v : {4, 5, 4, 6})
        a.addLast(v);
    // Only the first 4 goes. The later 4 stays in place.
    EXPECT_EQ(a.remove(4), 0);
    EXPECT_EQ(contents(a), (std::vector<int32_t>{5, 4, 6}));
    // A miss answers 150 and leaves the elements as they were.
    EXPECT_EQ(a.remove(7), 150);
    EXPECT_EQ(contents(a), (std::vector<int32_t>{5, 4, 6}));
    EXPECT_EQ(a.remove(6), 0);
    EXPECT_EQ(contents(a), (std::vector<int32_t>{5, 4}));
}

TEST(Tarray, PointerArraysFindByAddress) {
    double values[3] = {1, 1, 2};
    TdoublePtrArray a;
    a.addLast(&values[0]);
    a.addLast(&values[1]);
    a.addLast(nullptr);
    unsigned index;
    EXPECT_EQ(a.find(&values[1], index), 0);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(a.find(&values[2], index), 150);
    EXPECT_EQ(index, 3u);
    // A null pointer is an ordinary element value and is found by its position.
    EXPECT_EQ(a.find(nullptr, index), 0);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(a.elementSize(), sizeof(double*));

    Tint32Array ints;
    Tint32ArrayPtrArray arrays;
    arrays.addLast(&ints);
    // Arrays of array pointers compare addresses too, so remove finds &ints itself.
    EXPECT_EQ(arrays.remove(&ints), 0);
    EXPECT_TRUE(arrays.isEmpty());
}

// ---- adopting storage ----

TEST(Tarray, SetArrayAdoptsBlocksOfEitherAllocator) {
    // A small block from the C heap; the array frees it with free(), which the sanitizer checks.
    Tint32Array a;
    a.addLast(1);
    auto* small = static_cast<int32_t*>(std::malloc(5 * sizeof(int32_t)));
    for (int32_t i = 0; i < 5; ++i)
        small[i] = 10 + i;
    // setArray takes a block of physical size 5 holding 3 elements in use, and owns the block from
    // then on. The array's earlier storage holding 1 is replaced.
    a.setArray(small, 5, 3);
    EXPECT_EQ(a.physicalSize(), 5u);
    EXPECT_EQ(contents(a), (std::vector<int32_t>{10, 11, 12}));
    // Two appends fill the adopted block to its 5 elements. The third forces growth out of it.
    a.addLast(13);
    a.addLast(14);
    a.addLast(15); // grows out of the adopted block
    EXPECT_EQ(contents(a), (std::vector<int32_t>{10, 11, 12, 13, 14, 15}));

    // A logical size beyond the block is limited to it.
    auto* clipped = static_cast<int32_t*>(std::malloc(2 * sizeof(int32_t)));
    clipped[0] = 1;
    clipped[1] = 2;
    // A logical size of 9 exceeds the block's 2 elements, so the length becomes 2.
    a.setArray(clipped, 2, 9);
    EXPECT_EQ(a.length(), 2u);

    // A null block leaves the array empty.
    a.setArray(nullptr, 10, 10);
    EXPECT_FALSE(a.isCreated());
    EXPECT_EQ(a.length(), 0u);
    EXPECT_EQ(a.physicalSize(), 0u);

    // A large block comes from mapped memory and goes back there.
    void* large = nullptr;
    {
        TcharArray c;
        large = mmapAlloc(kMappedBlockBytes, "test");
        ASSERT_NE(large, nullptr);
        static_cast<char*>(large)[kMappedBlockBytes - 1] = 'z';
        // The block is exactly kMappedBlockBytes long, so it is at the threshold and counts as
        // mapped storage.
        c.setArray(large, kMappedBlockBytes, kMappedBlockBytes);
        EXPECT_EQ(c.last(), 'z');
    }
    // Destroying c at the end of the scope must have unmapped the block. mmapSize then no longer
    // knows the address.
    EXPECT_EQ(mmapSize(large), 0u);
}

// ---- copying ----

TEST(Tarray, CopyAndCatenate) {
    Tint32Array a;
    Tint32Array b;
    for (int32_t i = 0; i < 5; ++i)
        b.addLast(i);
    a.addLast(99);
    // copy replaces the old contents, 99 included. It allocates exactly the source's 5 elements.
    a.copy(b);
    EXPECT_EQ(contents(a), contents(b));
    EXPECT_EQ(a.physicalSize(), 5u);
    a.catenate(b);
    EXPECT_EQ(contents(a), (std::vector<int32_t>{0, 1, 2, 3, 4, 0, 1, 2, 3, 4}));

    // Copying an array onto itself changes nothing; catenating it to itself doubles it even when
    // the storage must grow (and move) to hold the copy.
    b.copy(b);
    EXPECT_EQ(contents(b), (std::vector<int32_t>{0, 1, 2, 3, 4}));
    // Packing makes b full, so the self-catenation has to reallocate while it reads from the old
    // block.
    b.pack();
    b.catenate(b);
    EXPECT_EQ(contents(b), (std::vector<int32_t>{0, 1, 2, 3, 4, 0, 1, 2, 3, 4}));

    Tint32Array empty;
    // Copying an empty array empties the destination. Catenating an empty array leaves b
    // unchanged.
    a.copy(empty);
    EXPECT_TRUE(a.isEmpty());
    b.catenate(empty);
    EXPECT_EQ(b.length(), 10u);

    // The value-semantics members go through copy.
    Tint32Array c(b);
    EXPECT_EQ(contents(c), contents(b));
    c = a;
    EXPECT_TRUE(c.isEmpty());
    Tint32Array moved(std::move(b));
    EXPECT_EQ(moved.length(), 10u);
    EXPECT_FALSE(b.isCreated()); // a moved-from array is empty
}

TEST(Tarray, CharArrayRangesAreClamped) {
    TcharArray source;
    for (char c : std::string("abcdefgh"))
        source.addLast(c);
    struct Row {
        unsigned from;
        unsigned count;
        const char* copied;
    } rows[] = {{0, 3, "abc"}, {2, 100, "cdefgh"},       {7, 1, "h"}, {8, 1, ""}, {20, 5, ""},
                {3, 0, ""},    {0, UINT_MAX, "abcdefgh"}};
    // Each row copies, and then catenates, a clamped range of "abcdefgh". A start at or past the
    // length 8 gives nothing. A count past the end stops at the end, as in {2, 100} giving
    // "cdefgh". copy discards the leading '#', while catenate keeps it.
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.from << ", " << row.count);
        TcharArray a;
        a.addLast('#');
        a.copy(source, row.from, row.count);
        EXPECT_EQ(std::string(a.begin(), a.end()), row.copied);
        TcharArray b;
        b.addLast('#');
        b.catenate(source, row.from, row.count);
        EXPECT_EQ(std::string(b.begin(), b.end()), std::string("#") + row.copied);
    }
    // Ranges of the array itself.
    TcharArray self;
    for (char c : std::string("0123456789"))
        self.addLast(c);
    // Packed to 10, the array must grow to append the range from 6. The count 10 is clamped to the
    // 4 remaining elements, "6789".
    self.pack();
    self.catenate(self, 6, 10);
    EXPECT_EQ(std::string(self.begin(), self.end()), "01234567896789");
    // Copying a range of the array onto itself keeps only "234".
    self.copy(self, 2, 3);
    EXPECT_EQ(std::string(self.begin(), self.end()), "234");
}

TEST(Tarray, CopyToMakesAHeapCopy) {
    TcharArray c;
    // The sentinel 1 shows that copyTo overwrites the output even for an empty array: status 0 and
    // a null block.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(c.copyTo(&out), 0);
    EXPECT_EQ(out, nullptr);
    for (char ch : std::string("xyz"))
        c.addLast(ch);
    EXPECT_EQ(c.copyTo(&out), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::memcmp(out, "xyz", 3), 0);
    // The copy is a C heap block that the caller releases with free.
    std::free(out);

    Tint16Array s;
    s.addLast(-5);
    s.addLast(6);
    EXPECT_EQ(s.copyTo(&out), 0);
    int16_t copied[2];
    std::memcpy(copied, out, sizeof copied);
    EXPECT_EQ(copied[0], -5);
    EXPECT_EQ(copied[1], 6);
    std::free(out);
}

// ---- insertion ----

TEST(Tarray, InsertClampsPositionAndShiftsTail) {
    Tint32Array a;
    // The sequence builds the list by inserting at 0, at 1 and at the end. The position 1000 is
    // clamped to the end, so 9 comes last.
    a.insert(1, 0);
    a.insert(3, 1);
    a.insert(2, 1);
    a.insert(0, 0);
    a.insert(9, 1000);
    EXPECT_EQ(contents(a), (std::vector<int32_t>{0, 1, 2, 3, 9}));
    int32_t list[] = {-1, -2, -3};
    // The three elements of list go in at position 2, and the tail from 2 onwards shifts right by
    // three.
    a.insert(list, 3, 2);
    EXPECT_EQ(contents(a), (std::vector<int32_t>{0, 1, -1, -2, -3, 2, 3, 9}));
    a.addLast(list, 2);
    EXPECT_EQ(contents(a), (std::vector<int32_t>{0, 1, -1, -2, -3, 2, 3, 9, -1, -2}));
    // A count of 0 inserts nothing.
    a.insert(list, 0, 0);
    EXPECT_EQ(a.length(), 10u);
}

TEST(Tarray, InsertFromItselfWhileGrowing) {
    // Each row makes the array full, so the insertion has to move the storage the source lies in.
    // Element sizes 1, 2, 4, 8 and 12 cover the direct stores and the block copy.
    {
        Tint32Array a(1);
        for (int32_t i = 0; i < 6; ++i)
            a.addLast(i * 11);
        a.pack();
        // a[4] refers into the full block that the insertion must replace. The value 44 has to be
        // read before the old block is freed.
        a.insert(a[4], 1);
        EXPECT_EQ(contents(a), (std::vector<int32_t>{0, 44, 11, 22, 33, 44, 55}));
        a.pack();
        // Three elements starting at index 1 are inserted at the front, read from storage that
        // moves during the insertion.
        a.insert(a.data() + 1, 3, 0);
        EXPECT_EQ(contents(a), (std::vector<int32_t>{44, 11, 22, 0, 44, 11, 22, 33, 44, 55}));
        a.pack();
        a.addLast(a.data() + 7, 3);
        EXPECT_EQ(contents(a),
                  (std::vector<int32_t>{44, 11, 22, 0, 44, 11, 22, 33, 44, 55, 33, 44, 55}));
        a.pack();
        // last() likewise refers into the full block that the append reallocates.
        a.addLast(a.last());
        EXPECT_EQ(a.last(), 55);
        EXPECT_EQ(a.length(), 14u);
    }
    {
        TcharArray a;
        for (char c : std::string("abcd"))
            a.addLast(c);
        a.pack();
        // One element from the array's own storage goes in at index 2 while the array grows.
        a.insert(a.data(), 1, 2);
        EXPECT_EQ(std::string(a.begin(), a.end()), "abacd");
    }
    {
        TdoubleArray a;
        a.addLast(1.25);
        a.addLast(2.5);
        a.pack();
        a.insert(a.data() + 1, 1, 0);
        EXPECT_EQ(contents(a), (std::vector<double>{2.5, 1.25, 2.5}));
    }
    {
        struct Point3 {
            float x, y, z;
        };
        TtypedArray<Point3> a;
        a.addLast(Point3{1, 2, 3});
        a.addLast(Point3{4, 5, 6});
        a.pack();
        // The 12-byte Point3 uses the general block copy rather than a store of one machine word.
        a.insert(a.data() + 1, 1, 0);
        ASSERT_EQ(a.length(), 3u);
        EXPECT_EQ(a[0].z, 6.0f);
        EXPECT_EQ(a[1].x, 1.0f);
        EXPECT_EQ(a[2].y, 5.0f);
    }
}

TEST(Tarray, MatchesVectorUnderRandomEdits) {
    for (uint32_t seed : {5u, 6u, 2024u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        // Increments 0 to 4 include zero. Values below 64 make find and remove hit often.
        Tint16Array a(static_cast<unsigned>(rng() % 5));
        std::vector<int16_t> ref;
        for (int step = 0; step < 4000; ++step) {
            unsigned op = rng() % 10;
            unsigned length = a.length();
            int16_t v = static_cast<int16_t>(rng() % 64);
            switch (op) {
            case 0:
            case 1:
                a.addLast(v);
                ref.push_back(v);
                break;
            case 2: {
                unsigned at = rng() % (length + 2);
                a.insert(v, at);
                ref.insert(ref.begin() + std::min<size_t>(at, ref.size()), v);
                break;
            }
            case 3: {
                if (length == 0)
                    break;
                unsigned from = rng() % length;
                unsigned count = 1 + rng() % std::min(4u, length - from);
                unsigned at = rng() % (length + 1);
                // The piece is copied out first, because inserting a range of a std::vector into
                // that same vector is not allowed.
                std::vector<int16_t> piece(ref.begin() + from, ref.begin() + from + count);
                a.insert(a.data() + from, count, at);
                ref.insert(ref.begin() + at, piece.begin(), piece.end());
                break;
            }
            case 4: {
                unsigned at = rng() % (length + 1);
                unsigned count = rng() % 4;
                a.removeAt(at, count);
                if (at < ref.size())
                    ref.erase(ref.begin() + at,
                              ref.begin() + std::min<size_t>(at + count, ref.size()));
                break;
            }
            case 5: {
                int status = a.remove(v);
                auto it = std::find(ref.begin(), ref.end(), v);
                EXPECT_EQ(status, it == ref.end() ? 150 : 0);
                if (it != ref.end())
                    ref.erase(it);
                break;
            }
            case 6: {
                unsigned index = 12345;
                int status = a.find(v, index);
                auto it = std::find(ref.begin(), ref.end(), v);
                EXPECT_EQ(status, it == ref.end() ? 150 : 0);
                // For a miss, it - ref.begin() is the reference's size. This checks the rule that
                // find sets the index to the length.
                EXPECT_EQ(index, static_cast<unsigned>(it - ref.begin()));
                break;
            }
            case 7:
                if (rng() % 4 == 0)
                    a.pack();
                else
                    a.removeLast(rng() % 3);
                // The reference is trimmed to whatever length pack or removeLast left.
                if (ref.size() && a.length() < ref.size())
                    ref.resize(a.length());
                break;
            case 8:
                // Doubling only arrays below 500 elements, and quartering those above 800, keeps
                // the length bounded over the 4000 steps.
                if (length < 500) {
                    a.catenate(a);
                    auto head = ref;
                    head.resize(length);
                    ref.insert(ref.end(), head.begin(), head.end());
                }
                break;
            default:
                if (length > 800) {
                    a.changeLogicalSizeTo(length / 4);
                    ref.resize(length / 4);
                }
                break;
            }
            ASSERT_EQ(contents(a), ref) << "step " << step << " op " << op;
        }
    }
}

// ---- the two allocators ----

TEST(Tarray, CrossingTheMappedThresholdKeepsContents) {
    // Growing one element at a time: every block of 64512 bytes or more is a registered mapping
    // of exactly the array's byte size, every smaller block is not.
    TdoubleArray a(8);
    unsigned physical = 0;
    bool wasMapped = false;
    // 30000 doubles are 240000 bytes, well past the 64512-byte threshold of 8064 doubles.
    for (unsigned i = 0; i < 30000; ++i) {
        a.addLast(i * 0.5);
        if (a.physicalSize() == physical)
            continue;
        physical = a.physicalSize();
        size_t bytes = size_t{physical} * sizeof(double);
        bool mapped = bytes >= kMappedBlockBytes;
        SCOPED_TRACE(::testing::Message() << "physical " << physical);
        // A mapped block is registered with exactly the array's byte size. A C heap block is
        // unknown to mmapSize and gives 0.
        EXPECT_EQ(mmapSize(a.data()), mapped ? bytes : 0u);
        wasMapped = wasMapped || mapped;
        // Every element appended so far must survive each reallocation, including the move from
        // the C heap into a mapping.
        for (unsigned j = 0; j <= i; ++j)
            ASSERT_EQ(a[j], j * 0.5);
    }
    ASSERT_TRUE(wasMapped);

    // Mapped to mapped, in place or moved.
    a.changePhysicalSizeTo(a.physicalSize() * 3);
    EXPECT_EQ(mmapSize(a.data()), size_t{a.physicalSize()} * sizeof(double));
    EXPECT_EQ(a.length(), 30000u);
    EXPECT_EQ(a[29999], 29999 * 0.5);

    // Back below the threshold: a C heap block with the surviving elements.
    a.changeLogicalSizeTo(1000);
    // 1000 doubles are 8000 bytes, below the threshold, so pack moves the elements back to the C
    // heap.
    a.pack();
    EXPECT_EQ(a.physicalSize(), 1000u);
    EXPECT_EQ(mmapSize(a.data()), 0u);
    for (unsigned j = 0; j < 1000; ++j)
        ASSERT_EQ(a[j], j * 0.5);
}

TEST(Tarray, ThresholdIsExactlyAtBlockSize) {
    struct Row {
        unsigned physical;
        bool mapped;
    } rows[] = {{64511, false}, {64512, true}, {64511, false}, {70000, true},
                {200000, true}, {64512, true}, {100, false},   {64512, true}};
    TcharArray a;
    for (unsigned i = 0; i < 100; ++i)
        a.addLast(static_cast<char>('a' + i % 26));
    // The rows cross the threshold in both directions and also resize mapped storage to other
    // mapped sizes. The 100 elements must survive every step.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.physical);
        a.changePhysicalSizeTo(row.physical);
        EXPECT_EQ(mmapSize(a.data()), row.mapped ? size_t{row.physical} : 0u);
        ASSERT_EQ(a.length(), 100u);
        for (unsigned i = 0; i < 100; ++i)
            ASSERT_EQ(a[i], static_cast<char>('a' + i % 26));
    }
}

TEST(Tarray, ImpossibleSizesThrowAndKeepTheArray) {
    Tint32Array a;
    a.addLast(1);
    a.addLast(2);
    // The length 2 plus UINT_MAX cannot be represented as an unsigned size, so the request throws
    // instead of wrapping.
    EXPECT_THROW(a.buffer(UINT_MAX), TmemoryException);
    EXPECT_THROW(a.changeLogicalSizeBy(static_cast<long>(UINT_MAX)), TmemoryException);
    int32_t list[1] = {3};
    EXPECT_THROW(a.insert(list, UINT_MAX, 0), TmemoryException);
    EXPECT_EQ(contents(a), (std::vector<int32_t>{1, 2}));

    // 2^32 pages do not fit in any address space: the request fails instead of wrapping round to
    // a small block, and the array keeps what it had.
    TpageArray pages(8);
    // With increment 8, rounding 4294967294 up to a multiple of 8 gives 4294967296, one past the
    // largest unsigned. That would wrap to 0.
    EXPECT_THROW(pages.changeLogicalSizeTo(UINT_MAX - 1), TmemoryException);
    EXPECT_FALSE(pages.isCreated());
    EXPECT_EQ(pages.length(), 0u);
    pages.changeLogicalSizeTo(2);
    pages[1].bytes[65535] = 'k';
    unsigned physical = pages.physicalSize();
    // The failed requests must leave the length, the capacity and the bytes of the last page
    // untouched.
    EXPECT_THROW(pages.changePhysicalSizeTo(UINT_MAX), TmemoryException);
    EXPECT_THROW(pages.changeLogicalSizeTo(UINT_MAX), TmemoryException);
    EXPECT_EQ(pages.length(), 2u);
    EXPECT_EQ(pages.physicalSize(), physical);
    EXPECT_EQ(pages[1].bytes[65535], 'k');
}

// ---- TcacheArray ----

TEST(TcacheArray, NeverAllocatesWhileItFits) {
    int cache[6] = {};
    // The six-element cache is the storage from the first add. The capacity reports 6 even though
    // the array holds no heap block.
    IntCacheArray a(2, cache, 6);
    EXPECT_EQ(a.cacheCapacity(), 6u);
    EXPECT_FALSE(a.isCreated());
    for (int i = 0; i < 6; ++i) {
        a.add(i * 3);
        EXPECT_EQ(a.storage(), static_cast<const void*>(cache));
        EXPECT_TRUE(a.isInCache());
        EXPECT_EQ(a.physicalSize(), 6u);
    }
    EXPECT_EQ(cache[5], 15);
    // A seventh element does not fit, so the storage leaves the cache. The existing elements shift
    // behind the new one at index 0.
    a.insertAt(-1, 0);
    EXPECT_FALSE(a.isInCache());
    EXPECT_EQ(a.values(), (std::vector<int>{-1, 0, 3, 6, 9, 12, 15}));
}

TEST(TcacheArray, GrowthBeyondCacheCopiesAndThenGrowsIncrementByAQuarter) {
    int cache[4] = {};
    IntCacheArray a(2, cache, 4);
    for (int i = 0; i < 4; ++i)
        a.add(100 + i);
    // The first growth copies the whole cache into a block of cache + increment elements and
    // leaves the increment alone; every further reallocation grows the increment to
    // 1 + trunc(1.25 increment).
    struct Step {
        unsigned length;
        unsigned physical;
        unsigned increment;
    } steps[] = {{5, 6, 2},   {6, 6, 2},   {7, 8, 3},    {9, 11, 4},
                 {12, 15, 6}, {16, 21, 8}, {22, 29, 11}, {30, 40, 14}};
    // For example, at length 9 the capacity is 8 + 3 = 11, and the increment becomes 1 +
    // trunc(3.75) = 4.
    for (const Step& step : steps) {
        while (a.length() < step.length)
            a.add(100 + static_cast<int>(a.length()));
        SCOPED_TRACE(step.length);
        EXPECT_FALSE(a.isInCache());
        EXPECT_EQ(a.physicalSize(), step.physical);
        EXPECT_EQ(a.sizeIncrement(), step.increment);
    }
    for (unsigned i = 0; i < a.length(); ++i)
        ASSERT_EQ(a.at(i), 100 + static_cast<int>(i));
    // The cache still holds what was there when the elements left it.
    EXPECT_EQ(cache[3], 103);
}

TEST(TcacheArray, LargeFirstGrowthTakesWholeIncrements) {
    int cache[4] = {};
    IntCacheArray a(3, cache, 4);
    a.add(7);
    a.changeLogicalSizeTo(11); // 4 + ceil(7 / 3) * 3
    EXPECT_EQ(a.physicalSize(), 13u);
    EXPECT_EQ(a.sizeIncrement(), 3u);
    EXPECT_EQ(a.at(0), 7);
}

TEST(TcacheArray, ZeroIncrementBehavesAsOne) {
    int cache[2] = {};
    IntCacheArray a(0, cache, 2);
    a.add(1);
    a.add(2);
    // The first growth past the two-element cache gives 2 + 1 = 3, and the increment stays 1.
    a.add(3);
    EXPECT_EQ(a.physicalSize(), 3u);
    EXPECT_EQ(a.sizeIncrement(), 1u);
    a.add(4); // a reallocation: 1 + trunc(1.25)
    EXPECT_EQ(a.physicalSize(), 4u);
    EXPECT_EQ(a.sizeIncrement(), 2u);
    EXPECT_EQ(a.values(), (std::vector<int>{1, 2, 3, 4}));
}

TEST(TcacheArray, StartsOnTheHeapWhenTooLargeForTheCache) {
    int cache[3] = {};
    IntCacheArray a(4, cache, 3);
    // Five elements exceed the three-element cache, so the first storage is a heap block of whole
    // increments, ceil(5 / 4) * 4 = 8, as for a plain array.
    a.changeLogicalSizeTo(5);
    EXPECT_FALSE(a.isInCache());
    EXPECT_TRUE(a.isCreated());
    EXPECT_EQ(a.physicalSize(), 8u);
    // create chooses the cache when the length fits it, and otherwise takes exactly the length, 9,
    // on the heap.
    a.create(2, 4);
    EXPECT_TRUE(a.isInCache());
    EXPECT_EQ(a.length(), 2u);
    a.create(9, 4);
    EXPECT_FALSE(a.isInCache());
    EXPECT_EQ(a.physicalSize(), 9u);
}

TEST(TcacheArray, PackAndResizeMoveIntoAndOutOfTheCache) {
    int cache[4] = {};
    IntCacheArray a(2, cache, 4);
    a.add(1);
    a.add(2);
    // Packing in the cache keeps the cache.
    a.pack();
    EXPECT_TRUE(a.isInCache());
    EXPECT_EQ(a.physicalSize(), 4u);
    // Out to the heap and back.
    a.changePhysicalSizeTo(10);
    EXPECT_FALSE(a.isInCache());
    EXPECT_EQ(a.physicalSize(), 10u);
    EXPECT_EQ(a.values(), (std::vector<int>{1, 2}));
    for (int v = 3; v <= 8; ++v)
        a.add(v);
    // Removing four elements from index 3 takes out 4, 5, 6 and 7. The remaining length of 4 fits
    // the cache, so pack returns there.
    a.removeAt(3, 4); // 1 2 3 8
    a.pack();
    EXPECT_TRUE(a.isInCache());
    EXPECT_EQ(a.storage(), static_cast<const void*>(cache));
    EXPECT_EQ(a.physicalSize(), 4u);
    EXPECT_EQ(a.values(), (std::vector<int>{1, 2, 3, 8}));
    // A heap array shrunk below the cache comes back truncated.
    for (int v = 9; v <= 12; ++v)
        a.add(v);
    EXPECT_FALSE(a.isInCache());
    // A capacity of 3 fits the cache, so the elements return to it, cut to three.
    a.changePhysicalSizeTo(3);
    EXPECT_TRUE(a.isInCache());
    EXPECT_EQ(a.values(), (std::vector<int>{1, 2, 3}));
    // Freeing the storage of a cached array only forgets the cache.
    a.changePhysicalSizeTo(0);
    EXPECT_FALSE(a.isCreated());
    EXPECT_EQ(a.length(), 0u);
    EXPECT_EQ(a.physicalSize(), 0u);
    a.add(42);
    EXPECT_TRUE(a.isInCache());
    EXPECT_EQ(cache[0], 42);
    // The empty array packs to nothing.
    a.reset();
    a.pack();
    EXPECT_FALSE(a.isCreated());
}

TEST(TcacheArray, MatchesVectorUnderRandomEdits) {
    for (uint32_t seed : {11u, 12u, 13u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        int cache[8] = {};
        // Increments 1 to 4 with an eight-element cache. Sizes stay below 20, so the storage
        // crosses the cache boundary in both directions often.
        IntCacheArray a(1 + rng() % 4, cache, 8);
        std::vector<int> ref;
        for (int step = 0; step < 2000; ++step) {
            unsigned op = rng() % 8;
            unsigned length = a.length();
            int v = static_cast<int>(rng() % 1000);
            if (op < 3) {
                a.add(v);
                ref.push_back(v);
            } else if (op == 3) {
                unsigned at = rng() % (length + 1);
                a.insertAt(v, at);
                ref.insert(ref.begin() + at, v);
            } else if (op == 4) {
                unsigned at = rng() % (length + 1);
                unsigned count = rng() % 5;
                a.removeAt(at, count);
                if (at < ref.size())
                    ref.erase(ref.begin() + at,
                              ref.begin() + std::min<size_t>(at + count, ref.size()));
            } else if (op == 5) {
                a.pack();
            } else if (op == 6) {
                unsigned n = rng() % 20;
                a.changePhysicalSizeTo(n);
                if (ref.size() > n)
                    ref.resize(n);
            } else {
                unsigned n = rng() % 20;
                a.changeLogicalSizeTo(n);
                size_t old = ref.size();
                ref.resize(n);
                for (size_t i = old; i < n; ++i) {
                    ref[i] = static_cast<int>(i);
                    a.set(static_cast<unsigned>(i), ref[i]);
                }
            }
            ASSERT_EQ(a.values(), ref) << "step " << step << " op " << op;
            // The cache is in use exactly while the storage fits it.
            if (a.isCreated()) {
                // A created array is in the cache exactly when its capacity is at most the cache's
                // 8 elements.
                ASSERT_EQ(a.isInCache(), a.physicalSize() <= 8u) << "step " << step;
            }
            if (a.isInCache()) {
                // While in the cache, the reported capacity is the cache's capacity, whatever was
                // asked.
                ASSERT_EQ(a.physicalSize(), 8u);
            }
        }
    }
}

// ---- Tstack ----

TEST(Tstack, PushPopTopAreLastInFirstOut) {
    Tstack stack(sizeof(double));
    double out = -1;
    EXPECT_TRUE(stack.isEmpty());
    // Popping or reading the top of an empty stack fails and leaves the output untouched, still
    // -1.
    EXPECT_FALSE(stack.popElement(&out));
    EXPECT_FALSE(stack.getTopElement(&out));
    EXPECT_EQ(out, -1);
    for (int i = 0; i < 50; ++i) {
        double v = i + 0.25;
        stack.pushElement(&v);
    }
    EXPECT_EQ(stack.length(), 50u);
    // getTopElement reads without removing, so the length stays 50.
    EXPECT_TRUE(stack.getTopElement(&out));
    EXPECT_EQ(out, 49.25);
    EXPECT_EQ(stack.length(), 50u);
    for (int i = 49; i >= 0; --i) {
        ASSERT_TRUE(stack.popElement(&out));
        ASSERT_EQ(out, i + 0.25);
    }
    EXPECT_TRUE(stack.isEmpty());
    EXPECT_FALSE(stack.popElement(&out));
    double v = 7;
    stack.pushElement(&v);
    stack.pushElement(&v);
    stack.clear();
    EXPECT_TRUE(stack.isEmpty());
    EXPECT_FALSE(stack.getTopElement(&out));
}

TEST(Tstack, GrowsByFourElements) {
    Tstack stack(sizeof(int32_t));
    // A stack starts with increment 4.
    EXPECT_EQ(stack.sizeIncrement(), 4u);
    int32_t v = 1;
    stack.pushElement(&v);
    EXPECT_EQ(stack.physicalSize(), 4u);
    for (int i = 0; i < 4; ++i)
        stack.pushElement(&v);
    // The fifth push reallocates to 4 + 4 = 8. The increment stays 4, because 4 * 4 = 16 is not
    // below the length 5.
    EXPECT_EQ(stack.physicalSize(), 8u);
}
