// The numbered interval timers: a fixed table of 128 timers driven by four plain functions, for
// bracketing code by hand while hunting for time. Each call reads the monotonic clock at most
// once and allocates nothing, except for the copy of a timer's first name.
#pragma once

#include <foundation/core/api.h>

namespace foundation::detail {
/// The number of interval timers; valid timer numbers are 0 to kTimerCount - 1.
inline constexpr int kTimerCount = 128;
} // namespace foundation::detail

/// Starts timer `n`, or nests one level deeper when it is already running (counted as a
/// recursion; the interval still runs from the outermost start). A number outside 0..127 is
/// ignored.
FOUNDATION_API void timerOn(int n);

/// Ends one nesting level of timer `n` and returns the seconds since its start. When the
/// outermost level ends, the interval is counted and its time added, and `name` (when given and
/// the timer has none yet) becomes the timer's name. A timer that is not running (never started,
/// already stopped, or reset meanwhile) is left unchanged and gives 0, as does a number outside
/// 0..127.
FOUNDATION_API double timerOff(int n, const char* name);

/// Resets timers `first` to `last` (cut to 0..127): no time, no intervals, no recursions, not
/// running. Names stay.
FOUNDATION_API void timerReset(int first, int last);

/// Prints timers `first` to `last` (cut to 0..127) on the standard output: nothing at all when
/// none of them has a completed interval; otherwise the title as a line (no line for a null
/// title), then for each timer with completed intervals
/// "%10.5f - %6d - %6d | %d" (time, intervals, recursions, position from 1), with " - name"
/// before the position when the timer has a name.
FOUNDATION_API void timerShow(int first, int last, const char* title);
