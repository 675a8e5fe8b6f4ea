// Animation time at the edges: values in units to ticks and back, the SMPTE decomposition and
// text, and the time values. Every double that becomes a tick count goes through one clamping
// conversion, since converting an out-of-range double to an integer is undefined.
#include <foundation/units/TanimTime.h>

#include <foundation/diagnostics/TdebugOutput.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

using foundation::detail::ticksPerUnit;

TtimeUnitSystem TanimTime::gTimeUnit = kTimeFrames24;
double TanimTime::gTimeConvert = 250;
const TanimTime TanimTime::minTime(long(std::numeric_limits<int32_t>::min()));
const TanimTime TanimTime::maxTime(long(std::numeric_limits<int32_t>::max()));
const TanimTime TanimTime::oneSecond(long(TanimTime::kTicksPerSecond));

namespace {

/// A whole number of ticks as a count, clamped to the tick range; NaN gives 0.
int32_t toTicks(double whole) noexcept {
    if (!(whole == whole))
        return 0;
    if (whole <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (whole >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return int32_t(whole);
}

/// Nearest, ties to even (the default rounding mode, which the library never changes).
int32_t roundToTicks(double value) noexcept {
    return toTicks(std::nearbyint(value));
}

} // namespace

TanimTime& TanimTime::setValue(double value, TtimeUnitSystem unit) noexcept {
    if (unit == kTimeCurrentUnit)
        fTicks = roundToTicks(value * gTimeConvert);
    else if (const int32_t perUnit = ticksPerUnit(unit))
        fTicks = roundToTicks(value * perUnit);
    else
        fTicks = toTicks(std::trunc(value)); // taken as ticks (unit 11 included)
    return *this;
}

double TanimTime::valueInThisUnit(TtimeUnitSystem unit) const noexcept {
    if (unit == kTimeCurrentUnit)
        return fTicks / gTimeConvert;
    if (const int32_t perUnit = ticksPerUnit(unit))
        return fTicks * (1.0 / perUnit);
    return fTicks;
}

double TanimTime::convertFromUnitToUnit(double value, TtimeUnitSystem from, TtimeUnitSystem to) {
    return TanimTime(value, from).valueInThisUnit(to);
}

void TanimTime::setGlobalCurrentTimeUnit(TtimeUnitSystem unit) noexcept {
    if (unit == gTimeUnit)
        return;
    gTimeUnit = unit;
    const int32_t perUnit = ticksPerUnit(unit);
    gTimeConvert = perUnit ? perUnit : 1;
}

void TanimTime::clamp(const TanimTime& low, const TanimTime& high) noexcept {
    if (*this < low)
        *this = low;
    else if (*this > high)
        *this = high;
}

TanimTime& TanimTime::operator*=(double factor) noexcept {
    fTicks = toTicks(std::trunc(fTicks * factor));
    return *this;
}

TanimTime& TanimTime::operator/=(double divisor) noexcept {
    fTicks = toTicks(std::trunc(fTicks / divisor)); // +-inf for 0 clamps to the range's ends
    return *this;
}

void TanimTime::getValueInSmpteUnit(Tint32Array& list) const {
    list.changeLogicalSizeTo(0);
    TanimTime t = *this;
    // Whole hours, minutes and seconds in turn, each remainder rounded back to ticks.
    for (TtimeUnitSystem unit : {kTimeHours, kTimeMinutes}) {
        const double v = t.valueInThisUnit(unit);
        const double whole = std::trunc(v);
        t.setValue(v - whole, unit);
        list.addLast(int32_t(whole));
    }
    const double v = t.valueInThisUnit(kTimeSeconds);
    const double whole = std::trunc(v);
    const double fraction = v - whole;
    t.setValue(fraction, kTimeSeconds);
    list.addLast(int32_t(whole));
    if (gTimeUnit > kTimeMilliseconds)
        list.addLast(roundToTicks(t.valueInThisUnit(gTimeUnit)));
    else
        list.addLast(int32_t(std::trunc(fraction * 100)));
}

Tstring TanimTime::valueInSmpteUnit() const {
    Tint32Array parts;
    getValueInSmpteUnit(parts);
    bool negative = false;
    std::string text;
    for (unsigned i = 0; i < parts.length(); ++i) {
        const int64_t n = parts[i];
        negative = negative || n < 0;
        char digits[24];
        std::snprintf(digits, sizeof digits, "%s%02lld", i ? ":" : "",
                      static_cast<long long>(n < 0 ? -n : n));
        text += digits;
    }
    if (negative)
        text.insert(text.begin(), '-');
    return Tstring(text.c_str());
}

void TanimTime::debug(TdebugOutput& out, unsigned) const {
    out.print("TanimTime %d ticks (%g s)\n", int(fTicks), double(fTicks) / kTicksPerSecond);
}

void TanimTime::debugMe(const TanimTime& time) {
    time.debug(TdebugOutput::sCerr(), 0);
}

// ---- time values ----

void TtimeValue::setFloat(float value) noexcept {
    std::memcpy(&fBits, &value, sizeof value);
    fIsFloat = true;
    fIsTime = false;
}

void TtimeValue::setTicks(long ticks) noexcept {
    fBits = uint32_t(int32_t(ticks));
    fIsFloat = false;
    fIsTime = true;
}

float TtimeValue::asFloat() const noexcept {
    if (!fIsFloat)
        return 0;
    float value;
    std::memcpy(&value, &fBits, sizeof value);
    return value;
}

float TtimeValue::inSeconds() const noexcept {
    if (fIsTime)
        return asAnimTime().inSeconds();
    return asFloat();
}

int TtimeValue::compare(const TtimeValue& o) const noexcept {
    if (fIsTime && o.fIsTime)
        return (asTicks() > o.asTicks()) - (asTicks() < o.asTicks());
    if (fIsFloat && o.fIsFloat) {
        const float a = asFloat(), b = o.asFloat();
        if (a < b)
            return -1;
        if (a > b)
            return 1;
        return a == b ? 0 : 2; // NaN is unordered
    }
    return 2;
}

bool TtimeValue::operator==(const TtimeValue& o) const noexcept {
    return compare(o) == 0;
}
bool TtimeValue::operator!=(const TtimeValue& o) const noexcept {
    const int c = compare(o);
    return c == -1 || c == 1;
}
bool TtimeValue::operator<(const TtimeValue& o) const noexcept {
    return compare(o) == -1;
}
bool TtimeValue::operator<=(const TtimeValue& o) const noexcept {
    const int c = compare(o);
    return c == -1 || c == 0;
}
bool TtimeValue::operator>(const TtimeValue& o) const noexcept {
    return compare(o) == 1;
}
bool TtimeValue::operator>=(const TtimeValue& o) const noexcept {
    const int c = compare(o);
    return c == 1 || c == 0;
}

TtimeValue TtimeValue::operator+(const TtimeValue& o) const noexcept {
    if (fIsTime && o.fIsTime)
        return TtimeValue(asAnimTime() + o.asAnimTime());
    if (fIsFloat && o.fIsFloat)
        return TtimeValue(asFloat() + o.asFloat());
    return TtimeValue();
}

TtimeValue TtimeValue::operator-(const TtimeValue& o) const noexcept {
    if (fIsTime && o.fIsTime)
        return TtimeValue(asAnimTime() - o.asAnimTime());
    if (fIsFloat && o.fIsFloat)
        return TtimeValue(asFloat() - o.asFloat());
    return TtimeValue();
}

TtimeValue TtimeValue::operator*(const TtimeValue& o) const noexcept {
    if (fIsTime && o.fIsTime)
        return TtimeValue(asAnimTime() * o.asAnimTime());
    if (fIsFloat && o.fIsFloat)
        return TtimeValue(asFloat() * o.asFloat());
    return TtimeValue();
}

TtimeValue TtimeValue::operator/(const TtimeValue& o) const noexcept {
    if (fIsTime && o.fIsTime)
        return o.asTicks() == 0 ? TtimeValue() : TtimeValue(asAnimTime() / o.asAnimTime());
    if (fIsFloat && o.fIsFloat)
        return TtimeValue(asFloat() / o.asFloat());
    return TtimeValue();
}

TtimeValue TtimeValue::operator*(const float& factor) const noexcept {
    if (fIsTime)
        return TtimeValue(TanimTime(long(roundToTicks(double(asTicks()) * factor))));
    if (fIsFloat)
        return TtimeValue(asFloat() * factor);
    return TtimeValue();
}
