// The numbered interval timers: nesting and recursions, unmatched stops, names, resets, the
// report's formats and its silence when nothing completed, the range checks, and the promise to
// read the clock at most once per call and to allocate only for a timer's first name.
#include <foundation/diagnostics/timers.h>

#include "foundation/diagnostics/timersPrivate.h"
#include "tests/testing/allocationCounter.h"
#include "tests/testing/captureStandardOutput.h"
#include "tests/testing/fakeClock.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using foundation::testing::CaptureStandardOutput;
using foundation::testing::FakeClock;

class IntervalTimers : public ::testing::Test {
protected:
    void SetUp() override { foundation::detail::forgetIntervalTimers(); }
    void TearDown() override { foundation::detail::forgetIntervalTimers(); }

    std::string show(int first, int last, const char* title) {
        CaptureStandardOutput capture;
        timerShow(first, last, title);
        return capture.take();
    }

    FakeClock fClock{1.0};
};

TEST_F(IntervalTimers, NestedOnCountsOneIntervalFromTheFirstStart) {
    timerOn(3);
    fClock.set(1.5);
    timerOn(3);
    fClock.set(2.0);
    EXPECT_EQ(timerOff(3, "x"), 1.0); // the inner level ends: measured from the first timerOn
    fClock.set(3.0);
    EXPECT_EQ(timerOff(3, "x"), 2.0);
    EXPECT_EQ(show(0, 10, "Timers"), "Timers\n   2.00000 -      1 -      1 - x | 4\n");
}

TEST_F(IntervalTimers, UnmatchedOffChangesNothing) {
    EXPECT_EQ(timerOff(7, "never"), 0.0); // never started
    timerOn(7);
    fClock.set(1.25);
    EXPECT_EQ(timerOff(7, nullptr), 0.25);
    fClock.set(9.0);
    EXPECT_EQ(timerOff(7, "late"), 0.0); // already stopped: no second interval, no name
    EXPECT_EQ(show(7, 7, "t"), "t\n   0.25000 -      1 -      0 | 1\n");
}

TEST_F(IntervalTimers, FirstNameStays) {
    timerOn(0);
    timerOff(0, nullptr); // no name given: the timer stays unnamed
    timerOn(0);
    timerOff(0, "first");
    timerOn(0);
    timerOff(0, "second");
    EXPECT_EQ(show(0, 0, "t"), "t\n   0.00000 -      3 -      0 - first | 1\n");
}

TEST_F(IntervalTimers, ShowPrintsNothingWithoutCompletedIntervals) {
    timerOn(2); // running, not completed
    timerOn(4);
    timerOff(4, "done");
    EXPECT_EQ(show(0, 3, "Title"), "");
    EXPECT_EQ(show(5, 127, "Title"), "");
    EXPECT_EQ(show(4, 4, nullptr), "   0.00000 -      1 -      0 - done | 1\n"); // no title line
}

TEST_F(IntervalTimers, ShowListsCompletedTimersWithPositionsFromFirst) {
    struct Case {
        int n;
        double on, off;
        const char* name;
    };
    const Case cases[] = {{3, 1.0, 1.5, nullptr}, {5, 2.0, 4.25, "draw"}, {9, 5.0, 5.125, "x"}};
    for (const Case& c : cases) {
        fClock.set(c.on);
        timerOn(c.n);
        fClock.set(c.off);
        timerOff(c.n, c.name);
    }
    EXPECT_EQ(show(2, 6, "Frame"), "Frame\n"
                                   "   0.50000 -      1 -      0 | 2\n"
                                   "   2.25000 -      1 -      0 - draw | 4\n");
}

TEST_F(IntervalTimers, ResetClearsFiguresKeepsNamesAndEndsRunningIntervals) {
    timerOn(1);
    fClock.set(2.0);
    timerOff(1, "kept");
    timerOn(1);
    timerOn(1);
    timerReset(0, 3);
    EXPECT_EQ(show(0, 3, "t"), "");
    fClock.set(5.0);
    EXPECT_EQ(timerOff(1, nullptr), 0.0); // the interval in progress was dropped by the reset
    timerOn(1);
    fClock.set(5.5);
    EXPECT_EQ(timerOff(1, nullptr), 0.5); // a fresh start at depth 1
    EXPECT_EQ(show(1, 1, "t"), "t\n   0.50000 -      1 -      0 - kept | 1\n");
}

TEST_F(IntervalTimers, NumbersOutsideTheTableAreIgnored) {
    for (int n : {-1, foundation::detail::kTimerCount, 1000000, -2147483647 - 1}) {
        SCOPED_TRACE(n);
        timerOn(n);
        EXPECT_EQ(timerOff(n, "bad"), 0.0);
    }
    timerOn(127);
    fClock.set(3.0);
    timerOff(127, "last");
    timerReset(-5, 126); // cut to 0..126: timer 127 keeps its figures
    EXPECT_EQ(show(-10, 500, "t"), "t\n   2.00000 -      1 -      0 - last | 128\n");
    EXPECT_EQ(show(5, 4, "t"), "");
    timerReset(200, 300);
    timerReset(127, 127);
    EXPECT_EQ(show(0, 127, "t"), "");
}

TEST_F(IntervalTimers, ReadsTheClockAtMostOncePerCall) {
    const uint64_t before = fClock.readings();
    timerOn(6);
    EXPECT_EQ(fClock.readings(), before + 1);
    timerOn(6); // a recursion needs no time
    EXPECT_EQ(fClock.readings(), before + 1);
    timerOff(6, "a");
    EXPECT_EQ(fClock.readings(), before + 2);
    timerOff(6, "a");
    EXPECT_EQ(fClock.readings(), before + 3);
}

TEST_F(IntervalTimers, AllocatesOnlyForTheFirstName) {
    const uint64_t start = foundation::testing::allocationCount();
    timerOn(8);
    timerOff(8, "named once");
    EXPECT_EQ(foundation::testing::allocationCount(), start + 1);
    for (int i = 0; i < 1000; ++i) {
        timerOn(8);
        timerOn(8);
        timerOff(8, "other name");
        timerOff(8, "other name");
        timerReset(8, 8);
    }
    EXPECT_EQ(foundation::testing::allocationCount(), start + 1);
}

} // namespace
