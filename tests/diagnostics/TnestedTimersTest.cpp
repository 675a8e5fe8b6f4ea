// The call-tree profiler, on a fake clock so that every report is exact: slots and context slots,
// recursion, exhaustion of the slots and of the nesting nodes, resets while timers run, the
// overhead estimate, and the four report orders compared with golden files.
#include <foundation/diagnostics/TnestedTimers.h>

#include "foundation/diagnostics/timersPrivate.h"
#include "tests/testing/allocationCounter.h"
#include "tests/testing/captureStandardOutput.h"
#include "tests/testing/fakeClock.h"
#include "tests/testing/golden.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using foundation::testing::CaptureStandardOutput;
using foundation::testing::FakeClock;
using T = TnestedTimers;

using foundation::testing::golden;

class NestedTimers : public ::testing::Test {
protected:
    void SetUp() override { foundation::detail::forgetNestedTimers(); }
    void TearDown() override { foundation::detail::forgetNestedTimers(); }

    static std::string dump(T::TdumpOrder order) {
        CaptureStandardOutput capture;
        T::dump(order);
        return capture.take();
    }
    // Runs `slot` nested from `from` to `to` seconds, with `inner` run inside it.
    template <class Inner> void timed(int slot, double from, double to, Inner inner) {
        fClock.set(from);
        T::startNested(slot);
        inner();
        fClock.set(to);
        T::stopNested();
    }
    void timed(int slot, double from, double to) {
        timed(slot, from, to, [] {});
    }

    FakeClock fClock;
};

TEST_F(NestedTimers, SlotsAreFoundByNameAndGivenInTurn) {
    const int a = T::getIndex("a", nullptr);
    const int b = T::getIndex("b", nullptr);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(T::getIndex("a", nullptr), a);
    EXPECT_EQ(T::getNextIndex("a", nullptr), 2); // getNextIndex never looks for the name
    const int unnamed = T::getNextIndex(nullptr, nullptr);
    EXPECT_EQ(unnamed, 3);
    EXPECT_EQ(T::getNextIndex("c", nullptr), 4); // the unnamed slot stays free, but the search
                                                 // goes on from the one after it
}

TEST_F(NestedTimers, PlainStartStopCountsRecursions) {
    const int i = T::getIndex("plain", nullptr);
    fClock.set(1.0);
    T::start(i);
    fClock.set(2.0);
    T::start(i);
    fClock.set(3.0);
    EXPECT_EQ(T::stop(i), 2.0);
    fClock.set(5.0);
    EXPECT_EQ(T::stop(i), 4.0);
    EXPECT_EQ(T::stop(i), 0.0); // not running: no second interval
    EXPECT_EQ(T::stop(-1), 0.0);
    EXPECT_EQ(T::stop(T::kSlotCount), 0.0);
    T::start(-1);
    T::start(T::kSlotCount);
    EXPECT_EQ(T::getTime(i, 0), 4.0);
    EXPECT_EQ(T::getCount(i, 0), 1.0);
    EXPECT_EQ(T::getRecursions(i, 0), 1.0);
    EXPECT_EQ(T::getTime(-1, 1), 0.0);
    EXPECT_EQ(T::getCount(500, 0), 0.0);
}

TEST_F(NestedTimers, SameTimerUnderTwoParentsGetsAContextSlot) {
    const int a = T::getIndex("A", nullptr);
    const int b = T::getIndex("B", nullptr);
    const int work = T::getIndex("work", nullptr);
    timed(a, 0.0, 2.0, [&] { timed(work, 0.5, 1.5); });
    timed(b, 2.0, 6.0, [&] { timed(work, 2.0, 5.0); });
    timed(b, 6.0, 7.0, [&] { timed(work, 6.0, 6.5); }); // the same context again: no new slot

    const int context = work + 1; // the next free slot
    EXPECT_EQ(T::getTime(work, 0), 1.0);
    EXPECT_EQ(T::getTime(context, 0), 3.5);
    EXPECT_EQ(T::getTime(work, 1), 4.5);
    EXPECT_EQ(T::getCount(work, 1), 3.0);
    EXPECT_EQ(T::getIndex("work", nullptr), work); // the original heads the chain
    EXPECT_EQ(T::getNextIndex("next", nullptr), context + 1);
    EXPECT_EQ(dump(T::kNested), golden("nestedContexts1.txt"));
    EXPECT_EQ(dump(T::kNestedTotals), golden("nestedContexts3.txt"));
    EXPECT_EQ(dump(T::kFlat), golden("nestedContexts0.txt"));
}

TEST_F(NestedTimers, DirectRecursionStaysInOneSlot) {
    const int f = T::getIndex("f", nullptr);
    fClock.set(1.0);
    T::startNested(f);
    fClock.set(2.0);
    T::startNested(f); // a recursion: no new level
    fClock.set(3.0);
    EXPECT_EQ(T::stopNested(), 2.0);
    fClock.set(4.0);
    EXPECT_EQ(T::stopNested(), 3.0);
    EXPECT_EQ(T::stopNested(), 0.0); // nothing runs
    EXPECT_EQ(T::getCount(f, 1), 1.0);
    EXPECT_EQ(T::getRecursions(f, 1), 1.0);
    EXPECT_EQ(T::getNextIndex("g", nullptr), f + 1); // no context slot was made
    EXPECT_EQ(dump(T::kNested), golden("nestedRecursion1.txt"));
}

TEST_F(NestedTimers, IndirectRecursionRunsInAContextSlot) {
    const int f = T::getIndex("f", nullptr);
    const int g = T::getIndex("g", nullptr);
    timed(f, 0.0, 8.0, [&] { timed(g, 1.0, 7.0, [&] { timed(f, 2.0, 4.0); }); });
    EXPECT_EQ(T::getTime(f, 0), 8.0);
    EXPECT_EQ(T::getTime(f, 1), 10.0);
    EXPECT_EQ(T::getRecursions(f, 1), 0.0);
    EXPECT_EQ(dump(T::kNestedSorted), golden("nestedIndirect2.txt"));
}

TEST_F(NestedTimers, SortedOrderListsSiblingsByTimeWithOther) {
    const int main = T::getIndex("main", nullptr);
    const int load = T::getIndex("load", nullptr);
    const int parse = T::getIndex("parse", nullptr);
    const int draw = T::getIndex("draw", nullptr);
    const int idle = T::getIndex("idle", nullptr);
    timed(main, 0.0, 10.0, [&] {
        timed(draw, 0.0, 1.0);
        timed(load, 1.0, 5.0, [&] { timed(parse, 1.0, 3.0); });
    });
    timed(idle, 10.0, 12.0);
    EXPECT_EQ(dump(T::kNested), golden("nestedTree1.txt"));
    EXPECT_EQ(dump(T::kNestedSorted), golden("nestedTree2.txt"));
    EXPECT_EQ(dump(T::kNestedTotals), golden("nestedTree3.txt"));
}

TEST_F(NestedTimers, OtherAppearsOnlyAboveOnePercentOfTheTotal) {
    struct Case {
        double child;
        bool other;
    };
    // The parent runs 100 s; the child leaves 100 - child uncovered.
    const Case cases[] = {{99.5, false}, {99.0, false}, {98.5, true}, {100.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.child);
        foundation::detail::forgetNestedTimers();
        const int parent = T::getIndex("parent", nullptr);
        const int child = T::getIndex("child", nullptr);
        timed(parent, 0.0, 100.0, [&] { timed(child, 0.0, c.child); });
        for (T::TdumpOrder order : {T::kNestedSorted, T::kNestedTotals}) {
            const std::string report = dump(order);
            EXPECT_EQ(report.find(" 2.OTHER") != std::string::npos, c.other) << report;
        }
        EXPECT_EQ(dump(T::kNested).find("OTHER"), std::string::npos);
    }
}

TEST_F(NestedTimers, UnnestedNamedSlotsFollowTheTree) {
    const int tree = T::getIndex("tree", nullptr);
    const int flat = T::getIndex("flat", nullptr);
    T::getIndex("never run", nullptr);
    timed(tree, 0.0, 1.0);
    fClock.set(1.0);
    T::start(flat);
    fClock.set(1.25);
    T::stop(flat);
    EXPECT_EQ(dump(T::kNested), golden("nestedWithFlat1.txt"));
    T::reset(flat);
    // No flat slot has figures now: no second title.
    EXPECT_EQ(dump(T::kNested), golden("nestedWithoutFlat1.txt"));
}

void describeCache(char* text) {
    std::strcpy(text, "cache: 12 hits, 3 misses");
}

TEST_F(NestedTimers, CallbacksReplaceTheFigures) {
    const int cache = T::getIndex("cache", nullptr);
    const int outer = T::getIndex("outer", nullptr);
    timed(outer, 0.0, 2.0, [&] { timed(cache, 0.0, 1.0); });
    T::getIndex("cache", describeCache); // a later getIndex installs the callback
    EXPECT_EQ(dump(T::kNested), golden("nestedCallback1.txt"));
    EXPECT_EQ(dump(T::kFlat), golden("nestedCallback0.txt"));
}

TEST_F(NestedTimers, ResetWhileRunningChangesNothing) {
    const int a = T::getIndex("a", nullptr);
    const int b = T::getIndex("b", nullptr);
    timed(b, 0.0, 1.0);
    fClock.set(1.0);
    T::startNested(a);
    T::reset();
    EXPECT_EQ(T::getTime(b, 0), 1.0);
    EXPECT_EQ(dump(T::kNested), ""); // nested reports wait for the timers to stop
    EXPECT_NE(dump(T::kFlat), "");   // the flat one does not
    fClock.set(3.0);
    EXPECT_EQ(T::stopNested(), 2.0);
    EXPECT_EQ(T::getTime(a, 0), 2.0);

    T::reset(); // nothing runs now: everything goes
    EXPECT_EQ(T::getTime(a, 0), 0.0);
    EXPECT_EQ(T::getTime(b, 0), 0.0);
    EXPECT_EQ(dump(T::kNested), golden("emptyNested1.txt"));
    EXPECT_EQ(T::getIndex("a", nullptr), a); // names stay
}

TEST_F(NestedTimers, ResetOfARunningSlotEndsItsInterval) {
    const int outer = T::getIndex("outer", nullptr);
    const int inner = T::getIndex("inner", nullptr);
    fClock.set(0.0);
    T::startNested(outer);
    T::startNested(inner);
    T::reset(inner);
    fClock.set(1.0);
    EXPECT_EQ(T::stopNested(), 0.0); // inner was reset: it leaves its level uncounted
    fClock.set(2.0);
    EXPECT_EQ(T::stopNested(), 2.0); // outer
    EXPECT_EQ(T::getCount(inner, 0), 0.0);
    EXPECT_EQ(T::getCount(outer, 0), 1.0);
    EXPECT_EQ(T::stopNested(), 0.0);
}

TEST_F(NestedTimers, ContextSlotsAreFreedByReset) {
    const int a = T::getIndex("a", nullptr);
    const int b = T::getIndex("b", nullptr);
    const int w = T::getIndex("w", nullptr);
    timed(a, 0.0, 1.0, [&] { timed(w, 0.0, 0.5); });
    timed(b, 1.0, 2.0, [&] { timed(w, 1.0, 1.5); });
    EXPECT_EQ(T::getTime(w, 1), 1.0);
    T::reset();
    EXPECT_EQ(T::getNextIndex("x", nullptr), w + 2); // the search goes on after the context slot
    // ...which is free again: after wrapping round, it is the next one given.
    for (int i = w + 3; i < T::kSlotCount; ++i)
        EXPECT_EQ(T::getNextIndex("filler", nullptr), i);
    EXPECT_EQ(T::getNextIndex("reused", nullptr), w + 1);
}

TEST_F(NestedTimers, ExhaustedSlotsLeaveTheBracketsPaired) {
    const int a = T::getIndex("A", nullptr);
    const int b = T::getIndex("B", nullptr);
    const int w = T::getIndex("W", nullptr);
    timed(a, 0.0, 1.0, [&] { timed(w, 0.0, 0.5); });
    while (T::getNextIndex("filler", nullptr) >= 0) {
    }
    EXPECT_EQ(T::getNextIndex("more", nullptr), -1);
    EXPECT_EQ(T::getIndex("more", nullptr), -1);

    fClock.set(1.0);
    T::startNested(b);
    T::startNested(w); // needs a context slot under B: none is left, so W runs untimed...
    T::startNested(a); // ...with all it encloses
    fClock.set(2.0);
    EXPECT_EQ(T::stopNested(), 0.0);
    EXPECT_EQ(T::stopNested(), 0.0);
    fClock.set(4.0);
    EXPECT_EQ(T::stopNested(), 3.0); // B, not its child, ends here
    EXPECT_EQ(T::stopNested(), 0.0);
    EXPECT_EQ(T::getTime(w, 1), 0.5);
    EXPECT_EQ(T::getCount(a, 1), 1.0);
    EXPECT_EQ(T::getCount(b, 1), 1.0);
    EXPECT_EQ(dump(T::kNested), golden("nestedExhausted1.txt"));
}

TEST_F(NestedTimers, AllNodesInUseNeverOverrun) {
    // Slots timed by number, without names, each take a node at the top level: 128 of them use
    // every node (and leave no slot vacant for a context).
    for (int i = 0; i < T::kSlotCount; ++i)
        timed(i, i, i + 0.5);
    fClock.set(200.0);
    T::startNested(5);
    T::startNested(6); // would need a context slot and a node: runs untimed
    T::startNested(7);
    EXPECT_EQ(T::stopNested(), 0.0);
    EXPECT_EQ(T::stopNested(), 0.0);
    fClock.set(201.0);
    EXPECT_EQ(T::stopNested(), 1.0);
    EXPECT_EQ(T::getTime(5, 1), 1.5);
    EXPECT_EQ(T::getTime(6, 1), 0.5);
    T::reset();
    const int fresh = T::getIndex("fresh", nullptr);
    timed(fresh, 0.0, 1.0);
    EXPECT_EQ(T::getTime(fresh, 0), 1.0);
}

TEST_F(NestedTimers, OverheadEstimateLeavesNoTrace) {
    const int kept = T::getIndex("kept", nullptr);
    timed(kept, 0.0, 0.5);
    // From here on every reading advances the clock by 1/1024 s: the estimate's timer sees one
    // reading at its start, two per pair and one at its stop.
    fClock.set(0.0);
    fClock.setStep(1.0 / 1024);
    CaptureStandardOutput capture;
    T::dump(T::kFlat);
    capture.take();
    EXPECT_EQ(T::perCallOverhead(), (200001.0 / 1024) / 100000);
    fClock.setStep(0.0);
    EXPECT_EQ(T::getNextIndex("next", nullptr), kept + 1); // the borrowed slots are free again
    EXPECT_EQ(T::getTime(kept, 1), 0.5);
    // The estimate is kept: a second dump reads the clock no more.
    const uint64_t readings = fClock.readings();
    T::dump(T::kNested);
    EXPECT_EQ(fClock.readings(), readings);
    capture.take();
}

TEST_F(NestedTimers, OverheadShareColumn) {
    fClock.setStep(1.0 / 1024);
    {
        CaptureStandardOutput capture;
        T::dump(T::kFlat); // estimates the overhead on an empty profiler
    }
    fClock.setStep(0.0);
    ASSERT_EQ(T::perCallOverhead(), (200001.0 / 1024) / 100000);
    const int loop = T::getIndex("loop", nullptr);
    const int body = T::getIndex("body", nullptr);
    timed(loop, 0.0, 4.0, [&] {
        for (int i = 0; i < 8; ++i)
            timed(body, 0.25 * i, 0.25 * i + 0.125);
    });
    EXPECT_EQ(dump(T::kNestedSorted), golden("nestedOverhead2.txt"));
    EXPECT_EQ(dump(T::kNestedTotals), golden("nestedOverhead3.txt"));
}

TEST_F(NestedTimers, UnknownOrderPrintsNothing) {
    const int a = T::getIndex("a", nullptr);
    timed(a, 0.0, 1.0);
    EXPECT_EQ(dump(static_cast<T::TdumpOrder>(4)), "");
    EXPECT_EQ(dump(static_cast<T::TdumpOrder>(-1)), "");
}

TEST_F(NestedTimers, TimingDoesNotAllocate) {
    const int outer = T::getIndex("outer", nullptr);
    const int inner = T::getIndex("inner", nullptr);
    const int other = T::getIndex("other", nullptr);
    const uint64_t start = foundation::testing::allocationCount();
    for (int i = 0; i < 100; ++i) {
        T::startNested(outer);
        T::startNested(inner);
        T::startNested(inner);
        T::stopNested();
        T::stopNested();
        T::stopNested();
        T::startNested(other);
        T::startNested(inner); // a context slot and a node on the first round
        T::stopNested();
        T::stopNested();
    }
    EXPECT_EQ(foundation::testing::allocationCount(), start);
}

} // namespace
