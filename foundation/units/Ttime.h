// Wall-clock time: `Ttime` is a calendar time as an unsigned 32-bit count of seconds since
// 1 January 1970 (UTC), broken down and built through the C library's local-time functions, and
// `Tduration` a span of seconds. Dates that the count cannot hold (before 1970, after early 2106)
// are clamped to its ends, so 1 January 1601, the machine epoch, is stored as 0. The current
// time of day comes from the system clock; nothing here keeps state but the epoch constant, and
// like the rest of the library it is meant for one thread at a time (the C library's local-time
// conversion reads the process's time zone).
#pragma once

#include <foundation/core/api.h>
#include <foundation/string/Tstring.h>

#include <compare>
#include <cstdint>

/// A span of seconds.
class FOUNDATION_API Tduration {
public:
    Tduration() noexcept = default;
    Tduration(long seconds) noexcept : fSeconds(uint32_t(seconds)) {}
    Tduration(short days, short hours, short minutes, short seconds) noexcept {
        set(days, hours, minutes, seconds);
    }
    /// ((days x 24 + hours) x 60 + minutes) x 60 + seconds, modulo 2^32.
    void set(short days, short hours, short minutes, short seconds) noexcept;
    uint32_t osDuration() const noexcept { return fSeconds; }

    /// Whole days (as a short: spans of more than 32767 days wrap), then the hours, minutes and
    /// seconds that remain.
    short days() const noexcept { return short(fSeconds / 86400); }
    short hours() const noexcept { return short(fSeconds % 86400 / 3600); }
    short minutes() const noexcept { return short(fSeconds % 3600 / 60); }
    short seconds() const noexcept { return short(fSeconds % 60); }
    double inDays() const noexcept { return fSeconds / 86400.0; }
    double inHours() const noexcept { return fSeconds / 3600.0; }
    double inMinutes() const noexcept { return fSeconds / 60.0; }
    double inSeconds() const noexcept { return fSeconds; }

    // Unsigned arithmetic on seconds, wrapping modulo 2^32.
    Tduration operator+(const Tduration& o) const noexcept { return long(fSeconds + o.fSeconds); }
    Tduration operator-(const Tduration& o) const noexcept { return long(fSeconds - o.fSeconds); }
    Tduration& operator+=(const Tduration& o) noexcept { return *this = *this + o; }
    Tduration& operator-=(const Tduration& o) noexcept { return *this = *this - o; }
    auto operator<=>(const Tduration&) const noexcept = default;

private:
    uint32_t fSeconds = 0;
};

/// A calendar time in seconds since 1 January 1970 (UTC), shown in local time.
class FOUNDATION_API Ttime {
public:
    /// The formats of dateString: "%D"; "%a, %b %d, %y"; "%A, %B %d, %Y".
    enum Format : int32_t { kNumericDate = 0, kShortDate = 1, kLongDate = 2 };

    /// Now.
    Ttime() { setToNow(); }
    /// The local date and time given (see setDate and setTime).
    Ttime(long year, short month, short day, short hour, short minute, short second) {
        set(year, month, day, hour, minute, second);
    }
    Ttime(const Ttime&) noexcept = default;
    Ttime& operator=(const Ttime&) noexcept = default;

    static Ttime current() { return Ttime(); }
    /// 1 January 1601 (before 1970: stored as 0).
    static const Ttime& machineEpoch();

    uint32_t osTime() const noexcept { return fSeconds; }
    void setOSTime(const unsigned long& seconds) noexcept { fSeconds = uint32_t(seconds); }

    /// setDate, then setTime.
    void set(long year, short month, short day, short hour, short minute, short second);
    /// The calendar date in local time: the month clamped to 1 to 12, the day to 1 to the
    /// month's length (February always 29); the time of day and the daylight-saving flag of the
    /// current value are kept.
    void setDate(long year, short month, short day);
    /// The local time of day on the current date; out-of-range parts carry into the next unit
    /// as the C library's mktime carries them, and daylight saving is decided for the new time.
    void setTime(short hour, short minute, short second);
    void setToNow();

    long year() const;
    short month() const;
    short day() const;
    short hour() const;
    short minute() const;
    short second() const;
    /// 1 to 7, 1 for Sunday.
    short dayOfWeek() const;
    /// 1 to 366.
    short dayOfYear() const;
    /// (day of year - 1) / 7 + 1.
    short weekOfYear() const;
    /// "%I:%M:%S %p", or "%I:%M %p" without seconds.
    Tstring timeString(bool withSeconds) const;
    Tstring dateString(Format format) const;

    auto operator<=>(const Ttime&) const noexcept = default;
    /// The difference of the second counts (modulo 2^32 when the right one is later).
    Tduration operator-(const Ttime& o) const noexcept { return long(fSeconds - o.fSeconds); }
    Ttime operator+(const Tduration& d) const noexcept { return Ttime(fSeconds + d.osDuration()); }
    Ttime operator-(const Tduration& d) const noexcept { return Ttime(fSeconds - d.osDuration()); }
    Ttime& operator+=(const Tduration& d) noexcept { return *this = *this + d; }
    Ttime& operator-=(const Tduration& d) noexcept { return *this = *this - d; }

private:
    explicit Ttime(uint32_t seconds) noexcept : fSeconds(seconds) {}

    uint32_t fSeconds = 0;
};
