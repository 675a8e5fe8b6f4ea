// TosTime: the system tick count in milliseconds, as one unsigned 32-bit value. The count wraps
// after about 49.7 days; all arithmetic on it is unsigned and wraps with it, so a difference of
// two readings is right across a wrap.
#pragma once

#include <foundation/core/api.h>

#include <cstdint>
#include <iosfwd>

/// A reading of the system millisecond tick counter, or a millisecond count.
class FOUNDATION_API TosTime {
public:
    /// The current tick count: milliseconds of the monotonic clock, modulo 2^32.
    TosTime() noexcept;
    TosTime(const TosTime&) noexcept = default;

    /// The milliseconds.
    uint32_t ticks() const noexcept { return fTicks; }
    /// The milliseconds in seconds (ticks x 0.001).
    double seconds() const noexcept { return fTicks * 0.001; }

    /// Sets the milliseconds; a negative count wraps (-1 is 4294967295).
    TosTime& operator=(int milliseconds) noexcept {
        fTicks = static_cast<uint32_t>(milliseconds);
        return *this;
    }
    /// Sets the milliseconds from seconds: seconds x 1000 truncated toward zero, then wrapped to
    /// 32 bits like the counter; not-a-number gives 0.
    TosTime& operator=(double seconds) noexcept;
    TosTime& operator=(const TosTime&) noexcept = default;

    /// Sums and differences of milliseconds, wrapping modulo 2^32.
    TosTime operator+(const TosTime& other) const noexcept {
        TosTime sum(*this);
        return sum += other;
    }
    TosTime operator-(const TosTime& other) const noexcept {
        TosTime difference(*this);
        return difference -= other;
    }
    TosTime& operator+=(const TosTime& other) noexcept {
        fTicks += other.fTicks;
        return *this;
    }
    TosTime& operator-=(const TosTime& other) noexcept {
        fTicks -= other.fTicks;
        return *this;
    }

private:
    uint32_t fTicks;
};

/// Writes the tick count, " ticks = ", the seconds and " seconds" (no line end), the numbers in
/// the stream's current format.
FOUNDATION_API std::ostream& operator<<(std::ostream& out, const TosTime& time);
