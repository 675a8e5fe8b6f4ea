// Tclock: a stopwatch on the system millisecond tick count (TosTime), with start, stop and
// pause. Its times are 32-bit millisecond counts, so intervals are exact to the millisecond and
// stay right across a wrap of the counter.
#pragma once

#include <foundation/core/api.h>
#include <foundation/units/TosTime.h>

#include <cstdint>
#include <iosfwd>

/// A stopwatch. A paused clock keeps its accumulated time when started again; a stopped one
/// starts from zero.
class FOUNDATION_API Tclock {
public:
    /// The states of a clock.
    enum : int32_t { kStopped = 0, kRunning = 1, kPaused = 2 };

    /// A running clock started now.
    Tclock() noexcept;
    Tclock(const Tclock&) noexcept = default;
    Tclock& operator=(const Tclock&) noexcept = default;
    virtual ~Tclock();

    /// Start = now, end and accumulated time 0; the state is kept.
    void reset() noexcept;
    /// Start = now, end 0, and the accumulated time 0 unless the clock is paused; running.
    void start() noexcept;
    /// When running, end = now and the interval is added to the accumulated time; stopped.
    void stop() noexcept;
    /// End = now; when running, the interval is added to the accumulated time; start 0; paused.
    void pause() noexcept;
    /// Milliseconds: when running, the accumulated time plus the running interval; otherwise the
    /// accumulated time.
    unsigned long elapsedTicks() const noexcept;
    /// elapsedTicks() in seconds (x 0.001).
    double elapsedSeconds() const noexcept;
    /// Writes the clock's address, state, start, end and elapsed time, one item a line, and
    /// returns the stream.
    std::ostream& operator<<(std::ostream& out) const;

    /// The state: kStopped, kRunning or kPaused.
    int32_t state() const noexcept { return fState; }

private:
    int32_t fState;
    TosTime fStart;
    TosTime fEnd;
    TosTime fAccumulated;
};

/// The conventional spelling of Tclock::operator<<: `out << clock`.
inline std::ostream& operator<<(std::ostream& out, const Tclock& clock) {
    return clock.operator<<(out);
}
