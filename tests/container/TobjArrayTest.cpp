// The object arrays: every element hook is watched through an element type that records which
// addresses hold a live object, so a leak, a double destruction, an assignment into raw storage
// or an object moved as raw bytes fails the test where it happens. Around it: creation, insertion
// and removal, the logical and physical sizes, relocation across the 64512-byte line between the
// C heap and mapped memory, copying, searching, and a comparison with std::vector under random
// operations with fixed seeds that the failure messages print.
#include <foundation/container/TobjArray.h>

#include <foundation/core/Texception.h>
#include <foundation/core/Tmetaclass.h>
#include <foundation/memory/mmap.h>

#include "tests/testing/arrayGrowthModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using foundation::detail::kMappedBlockBytes;

// An element that knows where it lives. Each object records its own address, so one copied as
// raw bytes is caught by the mismatch; the set of live addresses catches constructing over a
// live object (a leak), destroying a dead one, and assigning to or from raw storage.
class Counted {
public:
    // The set sits in a function-local static, so it exists before the first Counted is built.
    // ElementCensus clears it, which makes its contents describe only the test that declared the
    // census.
    static std::set<const Counted*>& live() {
        static std::set<const Counted*> addresses;
        return addresses;
    }
    // Tests compare this counter before and after an operation. A relocation that copies shows up
    // as one copy per moved element; an in-place operation shows none.
    static inline long copies = 0;
    static inline long assignments = 0;
    static inline long errors = 0;

    // Value 0 is why slots that an array default-constructs read as 0 in every expectation below.
    Counted() noexcept : Counted(0) {}
    Counted(int v) noexcept : fValue(v), fSelf(this) { born(); }
    // fSelf is set to this, not taken from the source. A byte-wise copy would keep the old address
    // and fail check. The source is checked before born, so reading from raw or dead storage is
    // reported.
    Counted(const Counted& other) noexcept : fValue(other.fValue), fSelf(this) {
        other.check("copied from");
        born();
        ++copies;
    }
    // Both sides must be alive. Assigning into a slot that was never constructed fails the first
    // check. The counter lets InsertShufflesByAssignment count the shifts done by assignment.
    Counted& operator=(const Counted& other) noexcept {
        check("assigned to");
        other.check("assigned from");
        fValue = other.fValue;
        ++assignments;
        return *this;
    }
    // Nulling fSelf means any later hook run on this dead storage fails the fSelf comparison,
    // whatever the set holds.
    ~Counted() {
        check("destroyed");
        live().erase(this);
        fSelf = nullptr;
    }

    int value() const noexcept {
        check("read");
        return fValue;
    }
    // Equality goes through value(), so every comparison made by find and remove also checks that
    // both operands are alive.
    bool operator==(const Counted& other) const noexcept { return value() == other.value(); }

    static void resetCounts() { copies = assignments = errors = 0; }

private:
    // insert reports second == false when the address is already present. That means a constructor
    // ran over an object that was never destroyed.
    void born() {
        if (!live().insert(this).second) {
            ++errors;
            ADD_FAILURE() << "constructed over a live object at " << this;
        }
    }
    // The first condition catches an object moved as raw bytes, whose fSelf still names its old
    // address. The second catches raw or destroyed storage. ADD_FAILURE does not stop the test,
    // and errors lets later asserts see the count.
    void check(const char* what) const {
        if (fSelf != this || !live().count(this)) {
            ++errors;
            ADD_FAILURE() << what << " an object that is not alive at " << this;
        }
    }

    int fValue;
    const Counted* fSelf;
};
// The user-provided copy constructor and destructor keep Counted non-trivially-copyable. Every
// copy therefore goes through the hooks above.
static_assert(!std::is_trivially_copyable_v<Counted>);

using CountedArray = TobjArrayOf<Counted>;

// Declared first in a test, so that it is destroyed after the test's arrays: every element they
// made must be gone by then, and no hook may have touched a dead or raw slot.
class ElementCensus {
public:
    // State left by an earlier test, for instance one that failed mid-way with elements still
    // alive, is discarded here.
    ElementCensus() {
        Counted::live().clear();
        Counted::resetCounts();
    }
    // Locals die in reverse order, so these checks run after every array declared later in the
    // test has been destroyed.
    ~ElementCensus() {
        EXPECT_EQ(Counted::live().size(), 0u) << "elements leaked";
        EXPECT_EQ(Counted::errors, 0);
    }
};

size_t liveCount() {
    return Counted::live().size();
}

// Reading through value() means listing the contents also checks each element's liveness.
std::vector<int> values(const CountedArray& a) {
    std::vector<int> out;
    for (const Counted& c : a)
        out.push_back(c.value());
    return out;
}

// Every element of the array is alive and, besides `others`, no other object is.
void expectExactlyElementsAlive(const CountedArray& a, size_t others = 0) {
    // The count check catches extra or missing live objects; the loop then checks that each
    // element's own address is among them.
    EXPECT_EQ(liveCount(), a.length() + others);
    for (const Counted& c : a)
        EXPECT_TRUE(Counted::live().count(&c)) << "element at " << &c << " is not alive";
}

// Copies any of the arrays into a std::vector so whole contents can be compared in one
// expectation.
template <class A> std::vector<typename A::value_type> contents(const A& a) {
    return std::vector<typename A::value_type>(a.begin(), a.end());
}

using GrowthModel = foundation::testing::ArrayGrowthModel;

} // namespace

// ---- creation and sizes ----

TEST(TobjArray, CreateConstructsDefaultElements) {
    ElementCensus census;
    CountedArray a;
    // A default-constructed array has no storage until something allocates it.
    EXPECT_FALSE(a.isCreated());
    // create(5, 3) gives length and physical size 5 with increment 3, and default-constructs all
    // five elements.
    a.create(5, 3);
    EXPECT_EQ(a.length(), 5u);
    EXPECT_EQ(a.physicalSize(), 5u);
    EXPECT_EQ(a.sizeIncrement(), 3u);
    EXPECT_EQ(values(a), std::vector<int>(5, 0));
    expectExactlyElementsAlive(a);
    // Creating again destroys the old elements first.
    a[2] = Counted(9);
    // The element holding 9 must be destroyed along with the rest; the census would report it as
    // leaked otherwise.
    a.create(2, 4);
    EXPECT_EQ(values(a), std::vector<int>(2, 0));
    expectExactlyElementsAlive(a);
    // Creating with length 0 leaves the array uncreated and no elements alive.
    a.create(0, 4);
    EXPECT_FALSE(a.isCreated());
    EXPECT_EQ(liveCount(), 0u);
}

TEST(TobjArray, ChangeLogicalSizeConstructsAndDestroys) {
    ElementCensus census;
    // The constructor argument is the size increment; the storage first grows to length 6 below.
    CountedArray a(4);
    a.changeLogicalSizeTo(6);
    expectExactlyElementsAlive(a);
    for (unsigned i = 0; i < 6; ++i)
        a[i] = Counted(static_cast<int>(i + 1));
    // Shrinking the logical size destroys elements 2 to 5 but keeps the storage.
    a.changeLogicalSizeTo(2);
    EXPECT_EQ(values(a), (std::vector<int>{1, 2}));
    expectExactlyElementsAlive(a);
    // Growing within the storage makes fresh default elements, not the old ones.
    a.changeLogicalSizeTo(5);
    EXPECT_EQ(values(a), (std::vector<int>{1, 2, 0, 0, 0}));
    expectExactlyElementsAlive(a);
    // 5 minus 4 leaves one element.
    a.changeLogicalSizeBy(-4);
    EXPECT_EQ(values(a), (std::vector<int>{1}));
    // Reducing by more than the length stops at empty; the storage stays allocated.
    a.changeLogicalSizeBy(-10);
    EXPECT_TRUE(a.isEmpty());
    EXPECT_TRUE(a.isCreated());
    a.changeLogicalSizeBy(3);
    EXPECT_EQ(values(a), (std::vector<int>{0, 0, 0}));
    expectExactlyElementsAlive(a);
    a.changeLogicalSizeTo(0);
    EXPECT_EQ(liveCount(), 0u);
}

TEST(TobjArray, ChangePhysicalSizeDestroysWhatItCutsOff) {
    ElementCensus census;
    CountedArray a(8);
    for (int i = 0; i < 10; ++i)
        a.addLast(Counted(i));
    // Growing the storage to 40 leaves all 10 elements alive and the length unchanged.
    a.changePhysicalSizeTo(40);
    EXPECT_EQ(a.physicalSize(), 40u);
    EXPECT_EQ(a.length(), 10u);
    expectExactlyElementsAlive(a);
    // Cutting the storage below the length destroys elements 4 to 9, and the length follows down
    // to 4.
    a.changePhysicalSizeTo(4);
    EXPECT_EQ(a.physicalSize(), 4u);
    EXPECT_EQ(values(a), (std::vector<int>{0, 1, 2, 3}));
    expectExactlyElementsAlive(a);
    // Physical size 0 frees the storage and leaves the array uncreated.
    a.changePhysicalSizeTo(0);
    EXPECT_FALSE(a.isCreated());
    EXPECT_EQ(a.length(), 0u);
    EXPECT_EQ(liveCount(), 0u);
    // Allocating 3 slots constructs nothing: length and live count both stay 0.
    a.changePhysicalSizeTo(3);
    EXPECT_EQ(a.physicalSize(), 3u);
    EXPECT_EQ(a.length(), 0u);
    EXPECT_EQ(liveCount(), 0u);
}

TEST(TobjArray, PackAndBuffer) {
    ElementCensus census;
    // With increment 16, the first addLast allocates 16 slots.
    CountedArray a(16);
    a.addLast(Counted(1));
    a.addLast(Counted(2));
    EXPECT_EQ(a.physicalSize(), 16u);
    // pack shrinks the storage to the length, here 2.
    a.pack();
    EXPECT_EQ(a.physicalSize(), 2u);
    EXPECT_EQ(values(a), (std::vector<int>{1, 2}));
    expectExactlyElementsAlive(a);
    // buffer(30) makes room for 30 more elements beyond the current 2, so the physical size is at
    // least 32.
    a.buffer(30);
    EXPECT_EQ(a.length(), 2u);
    EXPECT_GE(a.physicalSize(), 32u);
    expectExactlyElementsAlive(a);
    // The buffered room is filled without moving anything.
    const Counted* first = &a[0];
    // Each addLast copy-constructs its temporary into a slot. Exactly 30 new copies therefore
    // means no element was relocated while filling the buffered room.
    long copies = Counted::copies;
    for (int i = 0; i < 30; ++i)
        a.addLast(Counted(i));
    EXPECT_EQ(&a[0], first);
    EXPECT_EQ(Counted::copies, copies + 30);
}

TEST(TobjArray, ResetDestroysButResetLogicalSizeDoesNot) {
    ElementCensus census;
    CountedArray a;
    for (int i = 0; i < 4; ++i)
        a.addLast(Counted(i));
    unsigned physical = a.physicalSize();
    // reset destroys the elements but keeps the storage at its previous physical size.
    a.reset();
    EXPECT_TRUE(a.isEmpty());
    EXPECT_EQ(a.physicalSize(), physical);
    EXPECT_EQ(liveCount(), 0u);

    for (int i = 0; i < 3; ++i)
        a.addLast(Counted(i));
    // The pointer is taken before the length is dropped, because it is the only way left to reach
    // the elements.
    Counted* taken = a.begin();
    // resetLogicalSize sets the length to 0 without running any destructor.
    a.resetLogicalSize();
    EXPECT_TRUE(a.isEmpty());
    // The elements are the caller's now: still alive until it disposes of them.
    EXPECT_EQ(liveCount(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(taken[i].value(), i);
        // destroy_at runs the destructor in place, so the census sees nothing left. The storage
        // itself remains the array's.
        std::destroy_at(taken + i);
    }
    EXPECT_EQ(liveCount(), 0u);
}

TEST(TobjArray, GrowsByTheAdaptiveIncrement) {
    ElementCensus census;
    // Increments 0 and 1 are the edge cases; 8 and 50 are ordinary values.
    for (unsigned increment : {8u, 0u, 1u, 50u}) {
        SCOPED_TRACE(::testing::Message() << "increment " << increment);
        CountedArray a(increment);
        // The model computes the physical size and increment expected after growing to a given
        // length.
        GrowthModel model(increment);
        unsigned reallocations = 0;
        unsigned physical = 0;
        for (int i = 0; i < 1000; ++i) {
            a.addLast(Counted(i));
            model.expand(a.length());
            ASSERT_EQ(a.physicalSize(), model.physical) << "at length " << a.length();
            ASSERT_EQ(a.sizeIncrement(), model.increment) << "at length " << a.length();
            // Only changes after the first allocation count as reallocations. Fewer than 30 over
            // 1000 additions, even with increment 1, shows that the increment grows with the size.
            if (physical != 0 && a.physicalSize() != physical)
                ++reallocations;
            physical = a.physicalSize();
        }
        EXPECT_LT(reallocations, 30u);
        // Sizing and buffering grow by the same rule.
        a.changeLogicalSizeTo(a.physicalSize() + 1);
        model.expand(a.length());
        EXPECT_EQ(a.physicalSize(), model.physical);
        // Asking for the free room plus 3 means a total need of physical + 3, which is what the
        // model is given.
        a.buffer(a.physicalSize() - a.length() + 3);
        model.expand(model.physical + 3);
        EXPECT_EQ(a.physicalSize(), model.physical);
        EXPECT_EQ(a.sizeIncrement(), model.increment);
        expectExactlyElementsAlive(a);
    }
}

TEST(TobjArray, FirstAllocationDoesNotAdaptTheIncrement) {
    // Increment 8 to start, with no storage yet.
    TuInt32Array a(8);
    // The first allocation is exactly the requested 1000 slots, and the increment stays 8.
    a.changeLogicalSizeTo(1000);
    EXPECT_EQ(a.physicalSize(), 1000u);
    EXPECT_EQ(a.sizeIncrement(), 8u);
    a.changeLogicalSizeTo(1001); // a reallocation: 8 < 1001 / 4
    // Growth adds the old increment, 1000 + 8 = 1008. The new increment is then 1 + 5005 / 16 = 1
    // + 312 = 313.
    EXPECT_EQ(a.physicalSize(), 1008u);
    EXPECT_EQ(a.sizeIncrement(), 1 + 5 * 1001 / 16u);
}

TEST(TobjArray, SetArrayAdoptsConstructedElements) {
    ElementCensus census;
    CountedArray a;
    a.addLast(Counted(1));
    // Raw C-heap storage for 4 elements, with only the first 3 constructed in place below.
    auto* block = static_cast<Counted*>(std::malloc(4 * sizeof(Counted)));
    for (int i = 0; i < 3; ++i)
        ::new (static_cast<void*>(block + i)) Counted(10 + i);
    // setArray(block, 4, 3) adopts the block with physical size 4 and length 3, destroying the
    // array's previous element holding 1.
    a.setArray(block, 4, 3);
    // The old element is gone, the adopted ones are the array's.
    EXPECT_EQ(values(a), (std::vector<int>{10, 11, 12}));
    EXPECT_EQ(a.physicalSize(), 4u);
    expectExactlyElementsAlive(a);
    // This fills the fourth and last adopted slot.
    a.addLast(Counted(13));
    a.addLast(Counted(14)); // moves out of the adopted block, which goes back with free()
    EXPECT_EQ(values(a), (std::vector<int>{10, 11, 12, 13, 14}));
    expectExactlyElementsAlive(a);
    // Passing null releases the elements and storage; the test expects the array uncreated and
    // empty.
    a.setArray(nullptr, 8, 8);
    EXPECT_FALSE(a.isCreated());
    EXPECT_EQ(a.length(), 0u);
    EXPECT_EQ(liveCount(), 0u);

    // A mapped block is released to the mapped allocator with the array.
    void* mapped = mmapAlloc(kMappedBlockBytes, "test");
    ASSERT_NE(mapped, nullptr);
    {
        TuInt32Array u;
        // kMappedBlockBytes / 4 uint32 slots, of which the first 2 are counted as elements; the
        // test expects slot 1 to read 0.
        u.setArray(mapped, kMappedBlockBytes / 4, 2);
        EXPECT_EQ(u.length(), 2u);
        EXPECT_EQ(u[1], 0u);
        u[1] = 5;
    }
    // Once u is gone, the test expects the mapped allocator to no longer report a size for that
    // address.
    EXPECT_EQ(mmapSize(mapped), 0u);
}

// ---- insertion and removal ----

TEST(TobjArray, InsertShufflesByAssignment) {
    ElementCensus census;
    // Increment 2 makes the nine insertions cross several reallocations.
    CountedArray a(2);
    std::vector<int> ref;
    struct Row {
        int value;
        unsigned at;
    } rows[] = {{1, 0}, {2, 0}, {3, 2}, {4, 1}, {5, 100}, {6, 5}, {7, 3}, {8, 0}, {9, 8}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "insert " << row.value << " at " << row.at);
        a.insert(Counted(row.value), row.at);
        ref.insert(ref.begin() + std::min<size_t>(row.at, ref.size()), row.value);
        EXPECT_EQ(values(a), ref);
        expectExactlyElementsAlive(a);
    }
    // Opening several slots at once: they hold constructed values the caller assigns over.
    a.insertElement(2, 3);
    ref.insert(ref.begin() + 2, 3, -1);
    for (unsigned i = 2; i < 5; ++i)
        a[i] = Counted(-1);
    EXPECT_EQ(values(a), ref);
    expectExactlyElementsAlive(a);
    a.insertElement(1000, 2); // clamped to the end
    EXPECT_EQ(a.length(), ref.size() + 2);
    expectExactlyElementsAlive(a);
    // A count of 0 changes nothing.
    a.insertElement(0, 0);
    EXPECT_EQ(a.length(), ref.size() + 2);

    // Opening a slot at the front moves every element up one place by assignment, then the new
    // value is assigned in; closing it moves the others back down the same way.
    unsigned length = a.length();
    // Baseline for counting the assignments made by the next two calls.
    long assignments = Counted::assignments;
    // With length L, the L existing elements shift up by assignment and the new value is assigned
    // into slot 0: L + 1 in all.
    a.insert(Counted(-7), 0);
    EXPECT_EQ(Counted::assignments - assignments, long{length} + 1);
    assignments = Counted::assignments;
    // The length is now L + 1. Removing slot 0 shifts the remaining L elements down, one
    // assignment each.
    a.removeAt(0, 1);
    EXPECT_EQ(Counted::assignments - assignments, long{length});
    expectExactlyElementsAlive(a);
}

TEST(TobjArray, InsertAndAddLastAnElementOfTheSameArray) {
    ElementCensus census;
    // The array is full each time, so the storage the value lives in moves.
    CountedArray a(1);
    for (int i = 0; i < 4; ++i)
        a.addLast(Counted(i));
    a.pack();
    // Trace: {0,1,2,3} with a[3] = 3 inserted at 0 gives {3,0,1,2,3}. The value must survive the
    // move of the block it lives in.
    a.insert(a[3], 0);
    EXPECT_EQ(values(a), (std::vector<int>{3, 0, 1, 2, 3}));
    a.pack();
    a.addLast(a[1]);
    EXPECT_EQ(values(a), (std::vector<int>{3, 0, 1, 2, 3, 0}));
    a.pack();
    // Appends the 3 elements at indices 1 to 3 (0, 1, 2), read from the array's own storage while
    // it grows.
    a.addLast(a.begin() + 1, 3);
    EXPECT_EQ(values(a), (std::vector<int>{3, 0, 1, 2, 3, 0, 0, 1, 2}));
    expectExactlyElementsAlive(a);
}

TEST(TobjArray, RemoveAtClampsCount) {
    ElementCensus census;
    struct Row {
        unsigned at;
        unsigned count;
    } rows[] = {{7, 5}, {8, 1}, {9, 2}, {3, 0}, {0, 100}, {2, 3}, {0, 1}, {4, UINT_MAX}, {5, 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "removeAt(" << row.at << ", " << row.count << ")");
        CountedArray a;
        std::vector<int> ref;
        for (int i = 0; i < 8; ++i) {
            a.addLast(Counted(i));
            ref.push_back(i);
        }
        a.removeAt(row.at, row.count);
        // Past the end the array is expected to do nothing. The reference computes the end in
        // size_t, so UINT_MAX does not wrap.
        if (row.at < ref.size())
            ref.erase(ref.begin() + row.at,
                      ref.begin() + std::min<size_t>(size_t{row.at} + row.count, ref.size()));
        EXPECT_EQ(values(a), ref);
        expectExactlyElementsAlive(a);
    }
}

TEST(TobjArray, RemoveLastStopsAtEmpty) {
    ElementCensus census;
    CountedArray a;
    for (int i = 0; i < 5; ++i)
        a.addLast(Counted(i));
    a.removeLast();
    EXPECT_EQ(values(a), (std::vector<int>{0, 1, 2, 3}));
    // Removing 3 from 4 elements leaves {0}.
    a.removeLast(3);
    EXPECT_EQ(values(a), (std::vector<int>{0}));
    expectExactlyElementsAlive(a);
    // A count past the length stops at empty.
    a.removeLast(7);
    EXPECT_TRUE(a.isEmpty());
    // Removing from an empty array changes nothing.
    a.removeLast();
    EXPECT_EQ(liveCount(), 0u);
}

TEST(TobjArray, FindAndRemoveByEquality) {
    ElementCensus census;
    CountedArray a;
    for (int v : {5, 6, 5, 7})
        a.addLast(Counted(v));
    // The preset 99 shows that find always overwrites the index.
    unsigned index = 99;
    // A hit returns 0 and the first matching index: 0, not 2.
    EXPECT_EQ(a.find(Counted(5), index), 0);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(a.find(Counted(7), index), 0);
    EXPECT_EQ(index, 3u);
    // A miss returns -1 and sets the index to the length, 4.
    EXPECT_EQ(a.find(Counted(8), index), -1);
    EXPECT_EQ(index, 4u);
    EXPECT_EQ(a.find(Counted(8)), -1);
    // Only the first 5 is removed; the one at index 2 stays.
    EXPECT_EQ(a.remove(Counted(5)), 0);
    EXPECT_EQ(values(a), (std::vector<int>{6, 5, 7}));
    EXPECT_EQ(a.remove(Counted(8)), -1);
    EXPECT_EQ(values(a), (std::vector<int>{6, 5, 7}));
    expectExactlyElementsAlive(a);
}

// ---- copying ----

TEST(TobjArray, CopyAndCatenateIncludingItself) {
    ElementCensus census;
    CountedArray a;
    CountedArray b;
    for (int i = 0; i < 3; ++i)
        b.addLast(Counted(i));
    a.addLast(Counted(42));
    // copy destroys the old 42 and replaces the contents with b's.
    a.copy(b);
    EXPECT_EQ(values(a), (std::vector<int>{0, 1, 2}));
    a.catenate(b);
    EXPECT_EQ(values(a), (std::vector<int>{0, 1, 2, 0, 1, 2}));
    // Packed, b is full, so catenating b onto itself reallocates while reading itself.
    b.pack();
    b.catenate(b);
    EXPECT_EQ(values(b), (std::vector<int>{0, 1, 2, 0, 1, 2}));
    // Copying onto itself leaves the contents unchanged.
    b.copy(b);
    EXPECT_EQ(values(b), (std::vector<int>{0, 1, 2, 0, 1, 2}));
    CountedArray empty;
    a.copy(empty);
    EXPECT_TRUE(a.isEmpty());
    // a and empty hold nothing, so only b's elements are alive.
    EXPECT_EQ(liveCount(), b.length());

    CountedArray c(b);
    EXPECT_EQ(values(c), values(b));
    // Assigning from the empty array empties c.
    c = a;
    EXPECT_TRUE(c.isEmpty());
    c = b;
    CountedArray moved(std::move(c));
    EXPECT_EQ(values(moved), values(b));
    EXPECT_EQ(c.length(), 0u); // a moved-from array is empty
    a = std::move(moved);
    EXPECT_EQ(values(a), values(b));
    // c and moved are empty after the moves, so only a's and b's elements remain alive.
    EXPECT_EQ(liveCount(), a.length() + b.length());
}

// ---- relocation ----

TEST(TobjArray, RelocationAcrossMappedThresholdCopyConstructs) {
    ElementCensus census;
    // 64512 bytes hold 4032 elements of 16 bytes; going well past that and back again moves
    // the elements between the C heap and mapped memory in both directions.
    ASSERT_EQ(sizeof(Counted), 16u);
    CountedArray a(8);
    unsigned physical = 0;
    bool wasMapped = false;
    for (int i = 0; i < 12000; ++i) {
        a.addLast(Counted(i));
        // Checks run only when the physical size changes, that is, after a reallocation.
        if (a.physicalSize() == physical)
            continue;
        physical = a.physicalSize();
        SCOPED_TRACE(::testing::Message() << "physical " << physical);
        // A block at or above the threshold is expected to be mapped, with mmapSize equal to its
        // byte size. A smaller block is expected to give 0.
        bool mapped = size_t{physical} * sizeof(Counted) >= kMappedBlockBytes;
        EXPECT_EQ(mmapSize(a.begin()), mapped ? size_t{physical} * sizeof(Counted) : 0u);
        wasMapped = wasMapped || mapped;
        // Live count equal to length, with every value in place, shows no element was lost,
        // duplicated or reordered by the move.
        ASSERT_EQ(liveCount(), a.length());
        for (unsigned j = 0; j < a.length(); ++j)
            ASSERT_EQ(a[j].value(), static_cast<int>(j));
    }
    ASSERT_TRUE(wasMapped);
    expectExactlyElementsAlive(a);

    // Resizing the storage copy-constructs every element into a moved block and destroys the
    // originals; a mapping grown where it lies keeps them without a copy.
    struct Row {
        unsigned physical;
        // Rows, at 16 bytes each: 5000 slots is 80000 bytes (mapped), 3000 is 48000 (heap), 4100
        // is 65600 (mapped again). So the path crosses the threshold in both directions, and 5000
        // and 3000 also cut the length.
        unsigned length;
    } rows[] = {{40000, 12000}, {13000, 12000}, {30000, 12000}, {5000, 5000},
                {3000, 3000},   {4100, 3000},   {100, 100},     {64, 64}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "to physical " << row.physical);
        long copiesBefore = Counted::copies;
        const Counted* before = a.begin();
        // Elements that survive the resize: the expected copy count when the block moves.
        unsigned length = std::min(a.length(), row.physical);
        a.changePhysicalSizeTo(row.physical);
        EXPECT_EQ(a.physicalSize(), row.physical);
        ASSERT_EQ(a.length(), row.length);
        bool mapped = size_t{row.physical} * sizeof(Counted) >= kMappedBlockBytes;
        EXPECT_EQ(mmapSize(a.begin()), mapped ? size_t{row.physical} * sizeof(Counted) : 0u);
        // If the block still starts at the same address, no element was copied. Otherwise each
        // survivor was copied exactly once.
        EXPECT_EQ(Counted::copies - copiesBefore, a.begin() == before ? 0 : long{length});
        expectExactlyElementsAlive(a);
        for (unsigned j = 0; j < a.length(); ++j)
            ASSERT_EQ(a[j].value(), static_cast<int>(j));
    }
    // Destroys every element past index 29 and keeps the 64-slot storage.
    a.changeLogicalSizeTo(30);
    EXPECT_EQ(liveCount(), 30u);
    // 30 elements take 480 bytes, so pack is expected to move them back to the C heap.
    a.pack();
    EXPECT_EQ(mmapSize(a.begin()), 0u);
    EXPECT_EQ(a.physicalSize(), 30u);
    for (unsigned j = 0; j < 30; ++j)
        ASSERT_EQ(a[j].value(), static_cast<int>(j));
    expectExactlyElementsAlive(a);
}

// ---- the 32-bit element arrays ----

TEST(TuInt32Array, ConstructsZerosAndFindsByValue) {
    // uint32 elements are value-initialised, so new slots read 0.
    TuInt32Array a;
    a.changeLogicalSizeTo(3);
    EXPECT_EQ(contents(a), (std::vector<uint32_t>{0, 0, 0}));
    a[1] = 0xFFFFFFFFu;
    a.insert(7u, 0);
    EXPECT_EQ(contents(a), (std::vector<uint32_t>{7, 0, 0xFFFFFFFFu, 0}));
    unsigned index = 99;
    // After 7 is inserted at the front, the first 0 is at index 1.
    EXPECT_EQ(a.find(0u, index), 0);
    EXPECT_EQ(index, 1u);
    // A miss sets the index to the length, 4.
    EXPECT_EQ(a.find(5u, index), -1);
    EXPECT_EQ(index, 4u);
    // The first remove hits the single 0xFFFFFFFF; the second finds none.
    EXPECT_EQ(a.remove(0xFFFFFFFFu), 0);
    EXPECT_EQ(a.remove(0xFFFFFFFFu), -1);
    EXPECT_EQ(contents(a), (std::vector<uint32_t>{7, 0, 0}));
    // Shrinking and growing again gives zeros, not the old values.
    a.changeLogicalSizeTo(1);
    a.changeLogicalSizeTo(3);
    EXPECT_EQ(contents(a), (std::vector<uint32_t>{7, 0, 0}));
}

TEST(TvoidPtrArray, FindsAndRemovesByAddress) {
    // Four distinct addresses to store; the ints themselves are never read.
    int objects[4] = {};
    TvoidPtrArray a;
    for (int& o : objects)
        a.addLast(&o);
    // A second copy of &objects[1], at index 4.
    a.addLast(&objects[1]);
    unsigned index;
    EXPECT_EQ(a.find(&objects[1], index), 0);
    EXPECT_EQ(index, 1u);
    // remove takes the first occurrence, so the duplicate shifts down to index 3.
    EXPECT_EQ(a.remove(&objects[1]), 0);
    EXPECT_EQ(a.find(&objects[1], index), 0);
    EXPECT_EQ(index, 3u);
    // No null is stored yet, so the index becomes the length, 4.
    EXPECT_EQ(a.find(nullptr, index), -1);
    EXPECT_EQ(index, 4u);
    // Slots opened at the end are constructed as null; opened inside, the tail moves up.
    a.insertElement(a.length(), 2);
    EXPECT_EQ(a.last(), nullptr);
    EXPECT_EQ(a.find(nullptr, index), 0);
    EXPECT_EQ(index, 4u);
    // Opening slot 0 shifts every entry up one place; it is then overwritten.
    a.insertElement(0, 1);
    a[0] = &objects[3];
    EXPECT_EQ(contents(a), (std::vector<void*>{&objects[3], &objects[0], &objects[2], &objects[3],
                                               &objects[1], nullptr, nullptr}));
    EXPECT_EQ(a.elementSize(), sizeof(void*));
}

TEST(TtypeidArray, HoldsMetaclassesByAddress) {
    // Two distinct metaclass pointers, compared by address.
    Tmetaclass* one = TexceptionTmeta;
    Tmetaclass* two = TmemoryExceptionTmeta;
    ASSERT_NE(one, two);
    TtypeidArray a;
    a.addLast(one);
    a.addLast(two);
    a.addLast(two);
    unsigned index;
    EXPECT_EQ(a.find(two, index), 0);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(a.remove(one), 0);
    EXPECT_EQ(a.remove(one), -1);
    EXPECT_EQ(a.find(one, index), -1);
    // After removing one, the miss reports the new length, 2.
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(a.length(), 2u);
    EXPECT_EQ(a[0], two);
}

TEST(TuInt32Array, RelocatesAcrossMappedThresholdAsBytes) {
    TuInt32Array a(4);
    // Each value is i times a fixed odd multiplier in wrapping uint32 arithmetic, so every
    // position holds its own value. 40000 entries take 160000 bytes, above the threshold.
    for (uint32_t i = 0; i < 40000; ++i)
        a.addLast(i * 2654435761u);
    EXPECT_NE(mmapSize(a.begin()), 0u);
    // Keeps indices 0 to 9 and 39990 to 39999: 20 elements.
    a.removeAt(10, 39980);
    // 20 entries are 80 bytes, so pack is expected to bring them back to the C heap.
    a.pack();
    EXPECT_EQ(mmapSize(a.begin()), 0u);
    ASSERT_EQ(a.length(), 20u);
    for (uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(a[i], i * 2654435761u);
        EXPECT_EQ(a[10 + i], (39990 + i) * 2654435761u);
    }
}

// ---- against std::vector ----

// One random operation on both sides; `make` turns a number into an element.
template <class Array, class Make>
void randomStep(std::mt19937& rng, Array& a, std::vector<int>& ref, Make make) {
    // The length is taken before the operation, so ranges below use the size the step started
    // with.
    unsigned length = a.length();
    // Values 0 to 49 repeat often, which exercises find and remove with duplicates.
    int v = static_cast<int>(rng() % 50);
    // Twelve outcomes: addLast is weighted twice (cases 0 and 1), and 11 goes to the default of
    // pack or buffer.
    switch (rng() % 12) {
    case 0:
    case 1:
        a.addLast(make(v));
        ref.push_back(v);
        break;
    case 2: {
        // Positions up to length + 1 exercise insertion past the end.
        unsigned at = rng() % (length + 2);
        a.insert(make(v), at);
        ref.insert(ref.begin() + std::min<size_t>(at, ref.size()), v);
        break;
    }
    case 3: {
        unsigned at = rng() % (length + 2);
        unsigned count = rng() % 4;
        a.removeAt(at, count);
        if (at < ref.size())
            ref.erase(ref.begin() + at, ref.begin() + std::min<size_t>(at + count, ref.size()));
        break;
    }
    case 4: {
        unsigned n = rng() % 3;
        a.removeLast(n);
        // Removing more than the size empties the reference, as with the array.
        ref.resize(n >= ref.size() ? 0 : ref.size() - n);
        break;
    }
    case 5: {
        // The size limit is min(length, 300) + 9, which keeps growth bounded.
        unsigned n = rng() % (std::min(length, 300u) + 10);
        a.changeLogicalSizeTo(n);
        // New reference entries are 0, matching the default-constructed elements.
        ref.resize(n, 0);
        break;
    }
    case 6: {
        // The new physical size may fall below the length, which truncates; the reference only
        // ever shrinks here.
        unsigned n = rng() % (length + 20);
        a.changePhysicalSizeTo(n);
        if (ref.size() > n)
            ref.resize(n);
        break;
    }
    case 7: {
        int status = a.remove(make(v));
        auto it = std::find(ref.begin(), ref.end(), v);
        EXPECT_EQ(status, it == ref.end() ? -1 : 0);
        if (it != ref.end())
            ref.erase(it);
        break;
    }
    case 8: {
        // The sentinel shows that find writes the index on both hit and miss.
        unsigned index = 12345;
        int status = a.find(make(v), index);
        auto it = std::find(ref.begin(), ref.end(), v);
        EXPECT_EQ(status, it == ref.end() ? -1 : 0);
        // On a miss, it - ref.begin() is ref.size(), the length that find reports.
        EXPECT_EQ(index, static_cast<unsigned>(it - ref.begin()));
        break;
    }
    case 9:
        // Self-catenation doubles the size, so it is skipped from 300 elements up.
        if (length < 300) {
            a.catenate(a);
            auto head = ref;
            head.resize(length);
            ref.insert(ref.end(), head.begin(), head.end());
        }
        break;
    case 10: {
        if (length == 0)
            break;
        unsigned from = rng() % length;
        // n runs from 1 to min(3, length - from), keeping the range inside the array.
        unsigned n = 1 + rng() % std::min(3u, length - from);
        // The reference piece is copied first, since inserting a vector's own range into itself is
        // not allowed.
        std::vector<int> piece(ref.begin() + from, ref.begin() + from + n);
        // The source range lies inside a's own storage, which may relocate during the append.
        a.addLast(a.begin() + from, n);
        ref.insert(ref.end(), piece.begin(), piece.end());
        break;
    }
    default:
        if (rng() % 3 == 0)
            a.pack();
        else
            a.buffer(rng() % 40);
        break;
    }
}

TEST(TobjArray, MatchesVectorUnderRandomOperations) {
    ElementCensus census;
    // Fixed seeds make each failure reproducible; SCOPED_TRACE prints the seed.
    for (uint32_t seed : {1u, 2u, 3u, 99u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        // The increment is 0 to 5, including the 0 case.
        CountedArray a(rng() % 6);
        std::vector<int> ref;
        for (int step = 0; step < 2500; ++step) {
            randomStep(rng, a, ref, [](int v) { return Counted(v); });
            // ASSERT stops at the first divergence, with the step in the message.
            ASSERT_EQ(values(a), ref) << "step " << step;
            ASSERT_EQ(liveCount(), a.length()) << "step " << step;
            ASSERT_EQ(Counted::errors, 0) << "step " << step;
        }
    }
}

// The same random steps run on uint32 elements, with values converted to int for the comparison.
TEST(TuInt32Array, MatchesVectorUnderRandomOperations) {
    for (uint32_t seed : {4u, 5u, 6u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        TuInt32Array a(rng() % 6);
        std::vector<int> ref;
        for (int step = 0; step < 2500; ++step) {
            randomStep(rng, a, ref, [](int v) { return static_cast<uint32_t>(v); });
            std::vector<int> got(a.begin(), a.end());
            ASSERT_EQ(got, ref) << "step " << step;
        }
    }
}
