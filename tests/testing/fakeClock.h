// A clock under the test's control, put in place of the monotonic clock for the life of the
// object: stopwatches, interval timers and nested timers then give exact, repeatable figures.
#pragma once

#include "foundation/platform/clock.h"

#include <cstdint>

namespace foundation::testing {

class FakeClock {
public:
    /// Starts at `seconds`; every reading then advances the clock by `step` seconds.
    explicit FakeClock(double seconds = 0.0, double step = 0.0) {
        fsNow = seconds;
        fsStep = step;
        fsReadings = 0;
        foundation::platform::setClockSource(&read);
    }
    ~FakeClock() { foundation::platform::setClockSource(nullptr); }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    /// Sets the time in seconds; use binary fractions (0.5, 0.125...) for exact sums.
    void set(double seconds) { fsNow = seconds; }
    /// Sets the time so that the millisecond tick count reads exactly `ms`: half a millisecond
    /// past it, clear of any rounding in the conversion.
    void setMilliseconds(uint64_t ms) { fsNow = (static_cast<double>(ms) + 0.5) / 1000.0; }
    void setStep(double step) { fsStep = step; }
    /// How many times the clock was read.
    uint64_t readings() const { return fsReadings; }

private:
    static double read() {
        ++fsReadings;
        const double now = fsNow;
        fsNow += fsStep;
        return now;
    }
    static inline double fsNow = 0.0;
    static inline double fsStep = 0.0;
    static inline uint64_t fsReadings = 0;
};

} // namespace foundation::testing
