// The tick count comes from the platform's monotonic clock, the same one the interval timers
// read, so a stopwatch and a timer around the same work agree.
#include <foundation/units/TosTime.h>

#include "foundation/platform/clock.h"

#include <ostream>

TosTime::TosTime() noexcept : fTicks(foundation::platform::monotonicMilliseconds()) {}

TosTime& TosTime::operator=(double seconds) noexcept {
    fTicks = foundation::platform::wrappedMilliseconds(seconds);
    return *this;
}

std::ostream& operator<<(std::ostream& out, const TosTime& time) {
    return out << time.ticks() << " ticks = " << time.seconds() << " seconds";
}
