// The millisecond tick count: the clock it reads, its conversions from integers and seconds with
// their wrap, wrapping arithmetic, and its text.
#include <foundation/units/TosTime.h>

#include "foundation/platform/clock.h"
#include "tests/testing/fakeClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace {

using foundation::testing::FakeClock;

TEST(TosTime, ReadsTheMonotonicClock) {
    {
        FakeClock clock;
        clock.setMilliseconds(123456);
        EXPECT_EQ(TosTime().ticks(), 123456u);
        clock.setMilliseconds((1ull << 32) + 7); // the count wraps at 2^32 ms
        EXPECT_EQ(TosTime().ticks(), 7u);
    }
    // The real clock: a reading lies between two readings of the seconds taken around it (one
    // millisecond of slack for the truncation of the seconds' conversion).
    using foundation::platform::monotonicSeconds;
    using foundation::platform::wrappedMilliseconds;
    const uint32_t before = wrappedMilliseconds(monotonicSeconds());
    const uint32_t now = TosTime().ticks();
    const uint32_t after = wrappedMilliseconds(monotonicSeconds());
    EXPECT_LE(uint32_t(now - before), uint32_t(after - before) + 1);
    EXPECT_LE(uint32_t(after - now), uint32_t(after - before) + 1);
}

TEST(TosTime, AssignmentFromIntegersAndSeconds) {
    FakeClock clock;
    struct IntCase {
        int ms;
        uint32_t ticks;
    };
    for (const IntCase& c : {IntCase{0, 0}, IntCase{5, 5}, IntCase{-1, 4294967295u},
                             IntCase{std::numeric_limits<int>::min(), 2147483648u}}) {
        SCOPED_TRACE(c.ms);
        TosTime t;
        EXPECT_EQ((t = c.ms).ticks(), c.ticks);
    }
    struct SecondsCase {
        double seconds;
        uint32_t ticks;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const SecondsCase& c : {
             SecondsCase{1.5, 1500},
             SecondsCase{0.0019, 1},            // truncated
             SecondsCase{-0.0019, 4294967295u}, // toward zero, then wrapped: -1 ms
             SecondsCase{4294967.5, 204},       // 4294967500 ms wraps
             SecondsCase{nan, 0},
             SecondsCase{1e300, 4294967295u}, // clamped to 2^63 - 1 ms first
             SecondsCase{-1e300, 0},          // clamped to -2^63 ms first
             SecondsCase{inf, 4294967295u},
         }) {
        SCOPED_TRACE(c.seconds);
        TosTime t;
        EXPECT_EQ((t = c.seconds).ticks(), c.ticks);
    }
    TosTime a;
    TosTime b;
    a = 42;
    EXPECT_EQ((b = a).ticks(), 42u);
}

TEST(TosTime, ArithmeticWraps) {
    FakeClock clock;
    TosTime one;
    TosTime two;
    one = 1;
    two = 2;
    EXPECT_EQ((one - two).ticks(), 4294967295u);
    EXPECT_EQ((one + two).ticks(), 3u);
    TosTime top;
    top = -1;
    EXPECT_EQ((top + two).ticks(), 1u);
    TosTime t = one;
    t += two;
    EXPECT_EQ(t.ticks(), 3u);
    t -= two;
    t -= two;
    EXPECT_EQ(t.ticks(), 4294967295u);
    EXPECT_DOUBLE_EQ(two.seconds(), 0.002);
}

TEST(TosTime, WritesTicksAndSeconds) {
    FakeClock clock;
    TosTime t;
    t = 1500;
    std::ostringstream text;
    text << t;
    EXPECT_EQ(text.str(), "1500 ticks = 1.5 seconds");
    t = 0;
    text.str("");
    text << t;
    EXPECT_EQ(text.str(), "0 ticks = 0 seconds");
}

} // namespace
