// The stopwatch on the millisecond tick count, driven by a fake clock: pause and resume keep the
// time, stops are idempotent, a start after a stop begins from zero, the tick counter may wrap,
// and the printed description.
#include <foundation/diagnostics/Tclock.h>

#include "tests/testing/fakeClock.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using foundation::testing::FakeClock;

// Formats the watch's address the way an ostream prints a void pointer, so the expected
// description heading can be built for this exact object.
std::string addressOf(const Tclock& clock) {
    std::ostringstream text;
    text << static_cast<const void*>(&clock);
    return text.str();
}

// Traces 10000 to 10100 as 100 ms. The paused stretch up to 60000 is ignored. Resuming at 60000
// and reading at 60050 adds 50, giving 150 ticks, which is 150 / 1000 = 0.15 seconds.
TEST(Tclock, PausedClockKeepsItsTimeWhenStartedAgain) {
    FakeClock clock;
    clock.setMilliseconds(10000);
    // The watch is running from the moment it is built, timed from the fake clock's current 10000
    // ms.
    Tclock watch;
    EXPECT_EQ(watch.state(), Tclock::kRunning);
    clock.setMilliseconds(10100);
    watch.pause();
    EXPECT_EQ(watch.state(), Tclock::kPaused);
    clock.setMilliseconds(60000); // time passing while paused does not count
    EXPECT_EQ(watch.elapsedTicks(), 100u);
    // Resuming counts from the current 60000 ms, not from the 10100 ms of the pause.
    watch.start();
    clock.setMilliseconds(60050);
    EXPECT_EQ(watch.elapsedTicks(), 150u);
    EXPECT_DOUBLE_EQ(watch.elapsedSeconds(), 0.15);
}

TEST(Tclock, SecondStopKeepsTheFirstStopsTime) {
    FakeClock clock;
    clock.setMilliseconds(500);
    Tclock watch;
    clock.setMilliseconds(800);
    // The first stop freezes 800 - 500 = 300 ticks; the later stop at 2000 must not move the end.
    watch.stop();
    clock.setMilliseconds(2000);
    watch.stop();
    EXPECT_EQ(watch.state(), Tclock::kStopped);
    EXPECT_EQ(watch.elapsedTicks(), 300u);
}

TEST(Tclock, TransitionsFollowTheStateTable) {
    struct Case {
        const char* what;
        void (*act)(Tclock&, FakeClock&);
        // Compared against the Tclock::k* state constants.
        int32_t state;
        unsigned long ticks;
    };
    // Every case starts from a clock made at 1000 ms, paused at 1200 ms (200 ms accumulated),
    // and ends at 5000 ms.
    const Case cases[] = {
        {"start after a pause keeps the time",
         [](Tclock& w, FakeClock& c) {
             // Resumed at 3000 and read at 5000, this adds 2000 to the 200 held by the pause.
             c.setMilliseconds(3000);
             w.start();
         },
         Tclock::kRunning, 200 + 2000},
        {"stop while paused keeps the time and adds nothing",
         [](Tclock& w, FakeClock&) { w.stop(); }, Tclock::kStopped, 200},
        {"start after a stop begins from zero",
         [](Tclock& w, FakeClock& c) {
             // The stop keeps 200 ticks, but the start at 4000 discards them, leaving 5000 - 4000
             // = 1000.
             w.stop();
             c.setMilliseconds(4000);
             w.start();
         },
         Tclock::kRunning, 1000},
        {"pause while paused adds nothing",
         [](Tclock& w, FakeClock& c) {
             // A second pause must not record 3000 as a new end, or the reading would change from
             // 200.
             c.setMilliseconds(3000);
             w.pause();
         },
         Tclock::kPaused, 200},
        {"reset clears the time and keeps the state", [](Tclock& w, FakeClock&) { w.reset(); },
         Tclock::kPaused, 0},
        {"reset of a running clock restarts it",
         [](Tclock& w, FakeClock& c) {
             // Resumed at 1200 and reset at 4500, the watch keeps running from 4500, so the
             // reading at 5000 is 500.
             w.start();
             c.setMilliseconds(4500);
             w.reset();
         },
         Tclock::kRunning, 500},
    };
    // Each case gets its own fake clock and watch, so no case sees another's state; the trace
    // names the failing case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeClock clock;
        clock.setMilliseconds(1000);
        Tclock watch;
        clock.setMilliseconds(1200);
        watch.pause();
        c.act(watch, clock);
        clock.setMilliseconds(5000);
        EXPECT_EQ(watch.state(), c.state);
        EXPECT_EQ(watch.elapsedTicks(), c.ticks);
    }
}

TEST(Tclock, MeasuresAcrossAWrapOfTheTickCount) {
    FakeClock clock;
    // This is 2^32 - 6, six ticks before a 32-bit tick count wraps.
    clock.setMilliseconds(4294967290ull);
    Tclock watch;
    clock.setMilliseconds(4294967296ull + 14); // the tick count has wrapped to 14
    // The 6 ticks before the wrap plus the 14 after it give 20, as (14 - 4294967290) mod 2^32.
    EXPECT_EQ(watch.elapsedTicks(), 20u);
    watch.stop();
    // Stopping after the wrap freezes the same wrapped difference.
    EXPECT_EQ(watch.elapsedTicks(), 20u);
}

TEST(Tclock, CopiesCarryEveryField) {
    FakeClock clock;
    clock.setMilliseconds(100);
    Tclock watch;
    clock.setMilliseconds(400);
    watch.pause();
    Tclock copy(watch);
    // Built running at 400, then overwritten, so the assignment must replace its state and start
    // time as well.
    Tclock assigned;
    assigned = watch;
    for (const Tclock* c : {&copy, &assigned}) {
        EXPECT_EQ(c->state(), Tclock::kPaused);
        EXPECT_EQ(c->elapsedTicks(), 300u);
    }
}

TEST(Tclock, WritesItsDescription) {
    FakeClock clock;
    clock.setMilliseconds(10000);
    Tclock watch;
    clock.setMilliseconds(10250);
    // Taken once, because all three descriptions are of the same object.
    const std::string address = addressOf(watch);

    std::ostringstream running;
    // Both stream forms are exercised: here the watch is on the left, and below the stream is on
    // the left.
    watch << running; // the clock writes itself into the stream
    // While running, Start holds 10000 and End is 0; Elapsed is the live 10250 - 10000.
    EXPECT_EQ(running.str(), "Tclock (" + address +
                                 ")\n"
                                 "\t--- RUNNING ---\n"
                                 "\tStart   : 10000 ticks = 10 seconds\n"
                                 "\tEnd     : 0 ticks = 0 seconds\n"
                                 "\tElapsed : 250 ticks, 0.25 seconds\n");

    watch.pause();
    std::ostringstream paused;
    paused << watch;
    // After the pause, the expected text shows Start cleared to 0 and End at the pause time of
    // 10250, with 250 ticks kept.
    EXPECT_EQ(paused.str(), "Tclock (" + address +
                                ")\n"
                                "\t--- PAUSED ---\n"
                                "\tStart   : 0 ticks = 0 seconds\n"
                                "\tEnd     : 10250 ticks = 10.25 seconds\n"
                                "\tElapsed : 250 ticks, 0.25 seconds\n");

    // Resumed at 10250 and stopped at 10500, the accumulated 250 plus 250 gives 500.
    watch.start();
    clock.setMilliseconds(10500);
    watch.stop();
    std::ostringstream stopped;
    stopped << watch;
    EXPECT_EQ(stopped.str(), "Tclock (" + address +
                                 ")\n"
                                 "\t--- STOPPED ---\n"
                                 "\tStart   : 10250 ticks = 10.25 seconds\n"
                                 "\tEnd     : 10500 ticks = 10.5 seconds\n"
                                 "\tElapsed : 500 ticks, 0.5 seconds\n");
}

} // namespace
