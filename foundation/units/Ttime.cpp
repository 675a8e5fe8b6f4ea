// Calendar breakdown through localtime_r and mktime, and text through strftime. The C library
// works in time_t, which is wider than the stored count: results outside the count are clamped.
#include <foundation/units/Ttime.h>

#include <algorithm>
#include <ctime>

namespace {

// Breaks the stored count into local calendar fields; every getter, setter and formatter starts
// here, so each result depends on the process's time zone.
std::tm broken(uint32_t seconds) {
    const std::time_t t = std::time_t(seconds);
    std::tm parts{};
    localtime_r(&t, &parts);
    return parts;
}

uint32_t toCount(std::tm& parts) {
    // mktime normalises out-of-range fields before converting, and the result is clamped into the
    // 32-bit count, so any date before 1970 becomes 0.
    const std::time_t t = std::mktime(&parts);
    // mktime answers -1 both for failure and for the last second of 1969: either is before the
    // count begins.
    return uint32_t(std::clamp<long long>(t, 0, UINT32_MAX));
}

Tstring format(uint32_t seconds, const char* pattern) {
    const std::tm parts = broken(seconds);
    char text[80]; // 79 characters at most
    // strftime returns 0 when the text would not fit in 80 bytes, so an overlong result comes back
    // as an empty string.
    const size_t n = std::strftime(text, sizeof text, pattern, &parts);
    return Tstring(text, n);
}

} // namespace

void Tduration::set(short days, short hours, short minutes, short seconds) noexcept {
    // Example: 1 day 2 h 3 min 4 s gives ((24 + 2) x 60 + 3) x 60 + 4 = 93784; a negative total
    // wraps, so -1 gives 4294967295.
    const int64_t total = ((int64_t(days) * 24 + hours) * 60 + minutes) * 60 + seconds;
    fSeconds = uint32_t(uint64_t(total));
}

const Ttime& Ttime::machineEpoch() {
    static const Ttime epoch(1601, 1, 1, 0, 0, 0);
    return epoch;
}

void Ttime::set(long year, short month, short day, short hour, short minute, short second) {
    setDate(year, month, day);
    setTime(hour, minute, second);
}

void Ttime::setDate(long year, short month, short day) {
    // February allows 29 in every year; in a common year mktime carries 29 February into 1 March.
    static const short kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    std::tm parts = broken(fSeconds);
    const short m = std::clamp<short>(month, 1, 12);
    // The year is clamped before 1900 is subtracted, so the result fits in tm_year.
    parts.tm_year = int(std::clamp<long>(year, -100000, 100000) - 1900);
    parts.tm_mon = m - 1;
    parts.tm_mday = std::clamp<short>(day, 1, kDays[m - 1]);
    fSeconds = toCount(parts);
}

void Ttime::setTime(short hour, short minute, short second) {
    std::tm parts = broken(fSeconds);
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // With -1, mktime decides daylight saving for the new time, rather than reusing the flag of
    // the old value.
    parts.tm_isdst = -1;
    fSeconds = toCount(parts);
}

void Ttime::setToNow() {
    fSeconds = uint32_t(std::clamp<long long>(std::time(nullptr), 0, UINT32_MAX));
}

long Ttime::year() const {
    return broken(fSeconds).tm_year + 1900L;
}
short Ttime::month() const {
    return short(broken(fSeconds).tm_mon + 1);
}
short Ttime::day() const {
    return short(broken(fSeconds).tm_mday);
}
short Ttime::hour() const {
    return short(broken(fSeconds).tm_hour);
}
short Ttime::minute() const {
    return short(broken(fSeconds).tm_min);
}
short Ttime::second() const {
    return short(broken(fSeconds).tm_sec);
}
short Ttime::dayOfWeek() const {
    // tm_wday counts from 0 for Sunday.
    return short(broken(fSeconds).tm_wday + 1);
}
short Ttime::dayOfYear() const {
    return short(broken(fSeconds).tm_yday + 1);
}
short Ttime::weekOfYear() const {
    // Days 1 to 7 are week 1, day 8 is week 2, and day 366 is week 53.
    return short((dayOfYear() - 1) / 7 + 1);
}

Tstring Ttime::timeString(bool withSeconds) const {
    return format(fSeconds, withSeconds ? "%I:%M:%S %p" : "%I:%M %p");
}

Tstring Ttime::dateString(Format which) const {
    const char* pattern = which == kNumericDate ? "%D"
                          : which == kShortDate ? "%a, %b %d, %y"
                                                : "%A, %B %d, %Y";
    return format(fSeconds, pattern);
}
