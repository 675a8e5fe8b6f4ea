// CLOCK_MONOTONIC stands in for both the performance counter and the system tick count: it is
// always present on Linux, has nanosecond resolution, is not moved by changes of the wall-clock
// time, and its seconds since boot fit a double with far better than microsecond precision.
#include "foundation/platform/clock.h"

#include <cmath>
#include <time.h>

namespace foundation::platform {
namespace {
ClockSource theSource = nullptr;

double systemSeconds() noexcept {
    timespec now{};
    // Cannot fail for CLOCK_MONOTONIC on Linux; should it, the zeroed time keeps callers sane.
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
} // namespace

double monotonicSeconds() noexcept {
    return theSource ? theSource() : systemSeconds();
}

uint32_t monotonicMilliseconds() noexcept {
    if (theSource)
        return wrappedMilliseconds(theSource());
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Integer arithmetic: exact, and unsigned so that the reduction to 32 bits is a plain wrap.
    const uint64_t ms =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

void setClockSource(ClockSource source) noexcept {
    theSource = source;
}

uint32_t wrappedMilliseconds(double seconds) noexcept {
    const double ms = std::trunc(seconds * 1000.0);
    if (std::isnan(ms))
        return 0;
    // Converting a double outside the range of the integer type is undefined; clamp first.
    constexpr double kLimit = 9223372036854775807.0; // rounds to 2^63
    int64_t whole;
    if (ms >= kLimit)
        whole = INT64_MAX;
    else if (ms <= -kLimit)
        whole = INT64_MIN;
    else
        whole = static_cast<int64_t>(ms);
    return static_cast<uint32_t>(static_cast<uint64_t>(whole));
}

} // namespace foundation::platform
