// The monotonic clock that stopwatches and timers read: seconds as a double for the interval
// timers, and the 32-bit millisecond tick count for TosTime, both from one source so that they
// agree. A test may put its own source in place of the system clock.
#pragma once

#include <cstdint>

namespace foundation::platform {

/// A replacement clock: seconds since an arbitrary fixed point, never decreasing.
using ClockSource = double (*)();

/// Seconds of the monotonic clock (since an unspecified fixed point, normally the boot), with the
/// clock's full resolution.
double monotonicSeconds() noexcept;

/// Milliseconds of the same clock, truncated and reduced to 32 bits: the tick count wraps to 0
/// after about 49.7 days, as the callers' unsigned arithmetic expects.
uint32_t monotonicMilliseconds() noexcept;

/// Makes both functions read `source` instead of the system clock; null restores the system
/// clock. For tests, so that stopwatch and timer reports can be compared exactly.
void setClockSource(ClockSource source) noexcept;

/// Milliseconds of `seconds`, truncated toward zero and reduced modulo 2^32 (so that -0.001 s is
/// 4294967295); not-a-number gives 0 and magnitudes beyond 2^63 ms are first clamped.
uint32_t wrappedMilliseconds(double seconds) noexcept;

} // namespace foundation::platform
