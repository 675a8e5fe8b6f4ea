// Animation time: `TanimTime` is one signed 32-bit count of ticks at 6000 per second, so keys,
// ranges and sorted arrays of times compare and copy as integers; floating point is used only at
// the edges, when a value in a unit becomes ticks (rounded to the nearest tick, ties to even) or
// ticks become a value. The global current time unit is the user-interface time unit.
// `TtimeValue` is either a float or a time, `TtimeRange` an ordered pair of times. Tick
// arithmetic wraps modulo 2^32 instead of overflowing, and values beyond the tick range are
// clamped to it, so no input traps. Process-wide state assumes one thread.
#pragma once

#include <foundation/container/Tarray.h>
#include <foundation/container/TobjArray.h>
#include <foundation/core/api.h>
#include <foundation/string/Tstring.h>
#include <foundation/units/Tunit.h>

#include <cmath>
#include <cstdint>
#include <limits>

class TdebugOutput;
class TfootprintInfo;

namespace foundation::detail {

/// A value truncated toward zero to ticks, clamped to the tick range; NaN gives 0. Converting an
/// out-of-range double to an integer is undefined, so every tick count made from a double comes
/// through here; within the range the conversion itself truncates, with no call to trunc.
inline int32_t truncToTicks(double value) noexcept {
    if (!(value == value))
        return 0;
    if (value <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (value >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return int32_t(value);
}

/// Nearest tick, ties to even (the default rounding mode, which the library never changes).
inline int32_t roundToTicks(double value) noexcept {
    return truncToTicks(std::nearbyint(value));
}

} // namespace foundation::detail

/// A time in ticks (6000 per second).
class FOUNDATION_API TanimTime {
public:
    static constexpr int32_t kTicksPerSecond = 6000;

    constexpr TanimTime() noexcept = default;
    constexpr TanimTime(long ticks) noexcept : fTicks(int32_t(ticks)) {}
    /// `value` in `unit` (see setValue).
    TanimTime(double value, TtimeUnitSystem unit) noexcept { setValue(value, unit); }

    /// Units 0 to 10, 13 to 17 and 12 (the UI unit): value x ticks per unit, rounded to the
    /// nearest tick (ties to even). The NTSC frames are a fraction of ticks (250.25, 200.2 and
    /// 100.1): the value is multiplied by 1001 and divided by 4, 5 or 10, so whole frames land
    /// on the nearest tick of their exact start. Any other unit (11 included) takes the value as
    /// ticks, truncated. Values beyond the tick range are clamped to it; NaN gives 0.
    TanimTime& setValue(double value, TtimeUnitSystem unit) noexcept {
        using namespace foundation::detail;
        if (unit == kTimeCurrentUnit) {
            if (ticksPerUnitRatio(gTimeUnit).denominator == 1) {
                fTicks = roundToTicks(value * gTimeConvert);
                return *this;
            }
            unit = gTimeUnit;
        }
        const TticksRatio ratio = ticksPerUnitRatio(unit);
        if (ratio.numerator == 0)
            fTicks = truncToTicks(value); // taken as ticks (unit 11 included)
        else if (ratio.denominator == 1)
            fTicks = roundToTicks(value * ratio.numerator);
        else
            fTicks = roundToTicks(value * ratio.numerator / ratio.denominator);
        return *this;
    }
    /// The time in `unit`: ticks x (1 / ticks per unit); the NTSC frames ticks x (4, 5 or 10) /
    /// 1001, exactly rounded once; unit 12 as the UI unit (ticks / its ticks per unit); any other
    /// unit gives the ticks.
    double valueInThisUnit(TtimeUnitSystem unit) const noexcept {
        using namespace foundation::detail;
        if (unit == kTimeCurrentUnit) {
            if (ticksPerUnitRatio(gTimeUnit).denominator == 1)
                return fTicks / gTimeConvert;
            unit = gTimeUnit;
        }
        const TticksRatio ratio = ticksPerUnitRatio(unit);
        if (ratio.numerator == 0)
            return fTicks;
        if (ratio.denominator == 1)
            return fTicks * (1.0 / ratio.numerator);
        return double(int64_t(fTicks) * ratio.denominator) / ratio.numerator;
    }
    /// The number of the frame of `unit` (a frame unit, or 12 for the UI unit) that this time
    /// falls in, rounded to the nearest frame start as the SMPTE text counts: for the NTSC rates
    /// computed in whole numbers from the exact 1001/4, 1001/5 or 1001/10 ticks per frame, so
    /// that numbering never drifts. 0 for a unit that is not a frame unit.
    int32_t frameNumber(TtimeUnitSystem unit) const noexcept;
    float inSeconds() const noexcept { return float(fTicks) / float(kTicksPerSecond); }
    int32_t inTicks() const noexcept { return fTicks; }

    /// setValue(value, from) on a temporary, then valueInThisUnit(to): rounded to whole ticks.
    static double convertFromUnitToUnit(double value, TtimeUnitSystem from, TtimeUnitSystem to);
    static TtimeUnitSystem globalCurrentTimeUnit() noexcept { return gTimeUnit; }
    /// Ticks per unit of the global current time unit (1 for a unit without ticks; 250.25, 200.2
    /// or 100.1 rounded to a double for the NTSC frames, whose conversions use the exact
    /// fraction).
    static double globalTicksPerUnit() noexcept { return gTimeConvert; }
    /// Sets the global current time unit and its ticks per unit (1 for a unit without ticks).
    static void setGlobalCurrentTimeUnit(TtimeUnitSystem unit) noexcept;

    /// Below `low`: `low`; otherwise above `high`: `high`.
    void clamp(const TanimTime& low, const TanimTime& high) noexcept;

    /// Empties `list` and appends hours, minutes, seconds and frames of the global unit (or the
    /// hundredths of a second when that unit is not a frame unit), each with the time's sign.
    /// Frames round to the nearest frame, and a time that rounds up to the next second carries
    /// into the seconds, minutes and hours (never a frame number equal to the rate).
    void getValueInSmpteUnit(Tint32Array& list) const;
    /// The same at the rate `unit` instead of the global unit (12: the global unit). At the
    /// NTSC rates the numbers label the frame number as timecode does, 24, 30 or 60 frames to
    /// the labelled second (so a label runs 0.1% behind the clock), and the drop-frame units
    /// skip frame labels 0 and 1 (at 59.94: 0 to 3) of every minute except each tenth: 17982
    /// frames at 29.97 drop-frame are 00:10:00;00, 1800 frames 00:01:00;02.
    void getValueInSmpteUnit(Tint32Array& list, TtimeUnitSystem unit) const;
    /// The decomposition as "HH:MM:SS:FF", two digits at least each, "-" in front when negative;
    /// "HH:MM:SS;FF" for a drop-frame unit.
    Tstring valueInSmpteUnit() const;
    /// The same at the rate `unit` (12: the global unit), leaving the global unit alone.
    Tstring valueInSmpteUnit(TtimeUnitSystem unit) const;

    // Arithmetic on ticks, wrapping modulo 2^32. Division by a zero time gives 0 (a caller error,
    // answered here with a value rather than a trap).
    TanimTime& operator+=(const TanimTime& o) noexcept {
        return *this = wrap(int64_t(fTicks) + o.fTicks);
    }
    TanimTime& operator-=(const TanimTime& o) noexcept {
        return *this = wrap(int64_t(fTicks) - o.fTicks);
    }
    TanimTime& operator*=(const TanimTime& o) noexcept {
        return *this = wrap(int64_t(fTicks) * o.fTicks);
    }
    TanimTime& operator/=(const TanimTime& o) noexcept {
        return *this = o.fTicks == 0 ? TanimTime() : wrap(int64_t(fTicks) / o.fTicks);
    }
    /// Ticks x factor truncated toward zero (clamped to the tick range; NaN gives 0).
    TanimTime& operator*=(double factor) noexcept {
        fTicks = foundation::detail::truncToTicks(fTicks * factor);
        return *this;
    }
    /// Ticks / divisor truncated toward zero (clamped; a zero divisor gives the range's end of
    /// the time's sign, NaN gives 0).
    TanimTime& operator/=(double divisor) noexcept {
        // A zero divisor gives +-inf, clamped to the range's end; 0 / 0 is NaN, which gives 0.
        fTicks = foundation::detail::truncToTicks(fTicks / divisor);
        return *this;
    }
    TanimTime operator+(const TanimTime& o) const noexcept { return TanimTime(*this) += o; }
    TanimTime operator-(const TanimTime& o) const noexcept { return TanimTime(*this) -= o; }
    TanimTime operator*(const TanimTime& o) const noexcept { return TanimTime(*this) *= o; }
    TanimTime operator/(const TanimTime& o) const noexcept { return TanimTime(*this) /= o; }
    TanimTime operator*(double factor) const noexcept { return TanimTime(*this) *= factor; }
    TanimTime operator/(double divisor) const noexcept { return TanimTime(*this) /= divisor; }
    bool operator==(const TanimTime& o) const noexcept { return fTicks == o.fTicks; }
    bool operator!=(const TanimTime& o) const noexcept { return fTicks != o.fTicks; }
    bool operator<(const TanimTime& o) const noexcept { return fTicks < o.fTicks; }
    bool operator<=(const TanimTime& o) const noexcept { return fTicks <= o.fTicks; }
    bool operator>(const TanimTime& o) const noexcept { return fTicks > o.fTicks; }
    bool operator>=(const TanimTime& o) const noexcept { return fTicks >= o.fTicks; }

    /// One line: "TanimTime <ticks> ticks (<seconds> s)".
    void debug(TdebugOutput& out, unsigned flags) const;
    /// debug() on the standard error sink.
    static void debugMe(const TanimTime& time);
    void _getFootprint(TfootprintInfo& info) const;
    /// The footprint function of the class (see Tfootprint).
    static bool _sGetFootprint(const void* object, TfootprintInfo& info);

    static const TanimTime minTime;
    static const TanimTime maxTime;
    static const TanimTime oneSecond;

private:
    /// Hours, minutes, seconds and frames (or hundredths) at `unit` (not 12), as
    /// getValueInSmpteUnit lists them.
    void smpteParts(int32_t parts[4], TtimeUnitSystem unit) const noexcept;
    static TanimTime wrap(int64_t ticks) noexcept {
        return TanimTime(long(int32_t(uint32_t(uint64_t(ticks)))));
    }

    int32_t fTicks = 0;

    static TtimeUnitSystem gTimeUnit;
    static double gTimeConvert;
};

FOUNDATION_TYPED_ARRAY(TanimTimeArray, TanimTime);

/// Times in ascending order.
class FOUNDATION_API TanimTimeSortedArray : public TsortedArrayOf<TanimTime> {
public:
    explicit TanimTimeSortedArray(bool duplicates = false, unsigned size = 8)
        : TsortedArrayOf(duplicates, size) {}
};

/// A float, a time, or nothing. Operations combine two values of the same kind only: a time
/// and a float, or an empty operand, compare false in every relation and give an empty result.
class FOUNDATION_API TtimeValue {
public:
    TtimeValue() noexcept = default;
    TtimeValue(float value) noexcept { setFloat(value); }
    TtimeValue(TanimTime time) noexcept { setTicks(time.inTicks()); }

    void clear() noexcept { fBits = 0, fIsFloat = fIsTime = false; }
    void setFloat(float value) noexcept;
    void setTicks(long ticks) noexcept;
    bool isFloat() const noexcept { return fIsFloat; }
    bool isAnimTime() const noexcept { return fIsTime; }
    bool isEmpty() const noexcept { return !fIsFloat && !fIsTime; }
    /// The float, 0 when this is not a float.
    float asFloat() const noexcept;
    /// The time, 0 when this is not a time.
    TanimTime asAnimTime() const noexcept { return TanimTime(long(asTicks())); }
    int32_t asTicks() const noexcept { return fIsTime ? int32_t(fBits) : 0; }
    /// Seconds: ticks / 6000 for a time, the float itself for a float, 0 when empty.
    float inSeconds() const noexcept;

    bool operator==(const TtimeValue& o) const noexcept;
    bool operator!=(const TtimeValue& o) const noexcept;
    bool operator<(const TtimeValue& o) const noexcept;
    bool operator<=(const TtimeValue& o) const noexcept;
    bool operator>(const TtimeValue& o) const noexcept;
    bool operator>=(const TtimeValue& o) const noexcept;
    TtimeValue operator+(const TtimeValue& o) const noexcept;
    TtimeValue operator-(const TtimeValue& o) const noexcept;
    TtimeValue operator*(const TtimeValue& o) const noexcept;
    /// Times: the integer quotient of the tick counts (empty for a zero divisor).
    TtimeValue operator/(const TtimeValue& o) const noexcept;
    /// A time: ticks x factor rounded to the nearest tick; a float: the product.
    TtimeValue operator*(const float& factor) const noexcept;

private:
    /// -1, 0 or 1 for two values of one kind; 2 when they cannot be compared.
    int compare(const TtimeValue& o) const noexcept;

    uint32_t fBits = 0; // a float's bits or a tick count
    bool fIsFloat = false;
    bool fIsTime = false;
};

FOUNDATION_TYPED_ARRAY(TtimeValueArray, TtimeValue);
FOUNDATION_TYPED_ARRAY(TtimeValuePtrArray, TtimeValue*);
FOUNDATION_TYPED_ARRAY(TtimeValueArrayPtrArray, TtimeValueArray*);

/// An ordered pair of times; start <= end.
class FOUNDATION_API TtimeRange {
public:
    /// Start and end one UI time unit; not a range.
    TtimeRange() noexcept { set(TanimTime(1.0, kTimeCurrentUnit)); }
    TtimeRange(const TanimTime& time) noexcept { set(time); }
    TtimeRange(const TanimTime& a, const TanimTime& b) noexcept { set(a, b); }

    void set(const TanimTime& time) noexcept {
        fStart = fEnd = time;
        fIsRange = false;
    }
    /// The smaller as start, the larger as end; a range when they differ.
    void set(const TanimTime& a, const TanimTime& b) noexcept {
        fStart = a < b ? a : b;
        fEnd = a < b ? b : a;
        fIsRange = fStart != fEnd;
    }
    const TanimTime& startTime() const noexcept { return fStart; }
    const TanimTime& endTime() const noexcept { return fEnd; }
    bool isRangeValue() const noexcept { return fIsRange; }
    bool operator==(const TtimeRange& o) const noexcept {
        return fStart == o.fStart && fEnd == o.fEnd && fIsRange == o.fIsRange;
    }

private:
    TanimTime fStart;
    TanimTime fEnd;
    bool fIsRange = false;
};
