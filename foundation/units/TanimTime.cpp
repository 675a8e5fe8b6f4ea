// Animation time at the edges: values in units to ticks and back, the SMPTE decomposition and
// text, and the time values. Every double that becomes a tick count goes through one clamping
// conversion, since converting an out-of-range double to an integer is undefined.
#include <foundation/units/TanimTime.h>

#include <foundation/diagnostics/TdebugOutput.h>
#include <foundation/diagnostics/Tfootprint.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

TtimeUnitSystem TanimTime::gTimeUnit = kTimeFrames24;
double TanimTime::gTimeConvert = 250;
const TanimTime TanimTime::minTime{long(std::numeric_limits<int32_t>::min())};
const TanimTime TanimTime::maxTime{long(std::numeric_limits<int32_t>::max())};
const TanimTime TanimTime::oneSecond{long(TanimTime::kTicksPerSecond)};

using foundation::detail::roundToTicks;

double TanimTime::convertFromUnitToUnit(double value, TtimeUnitSystem from, TtimeUnitSystem to) {
    return TanimTime(value, from).valueInThisUnit(to);
}

void TanimTime::setGlobalCurrentTimeUnit(TtimeUnitSystem unit) noexcept {
    if (unit == gTimeUnit)
        return;
    gTimeUnit = unit;
    const foundation::detail::TticksRatio ratio = foundation::detail::ticksPerUnitRatio(unit);
    gTimeConvert = ratio.numerator ? double(ratio.numerator) / ratio.denominator : 1;
}

int32_t TanimTime::frameNumber(TtimeUnitSystem unit) const noexcept {
    using namespace foundation::detail;
    if (unit == kTimeCurrentUnit)
        unit = gTimeUnit;
    if (!nominalFrameRate(unit))
        return 0;
    // frames = ticks x denominator / numerator, to the nearest whole number in integers (halfway
    // away from zero; at the NTSC rates, with the odd numerator 1001, never halfway).
    const TticksRatio ratio = ticksPerUnitRatio(unit);
    const int64_t magnitude = fTicks < 0 ? -int64_t(fTicks) : int64_t(fTicks);
    const int64_t frames =
        (2 * magnitude * ratio.denominator + ratio.numerator) / (2 * int64_t(ratio.numerator));
    return int32_t(fTicks < 0 ? -frames : frames);
}

void TanimTime::clamp(const TanimTime& low, const TanimTime& high) noexcept {
    if (*this < low)
        *this = low;
    else if (*this > high)
        *this = high;
}

void TanimTime::smpteParts(int32_t parts[4], TtimeUnitSystem unit) const noexcept {
    using namespace foundation::detail;
    const int32_t sign = fTicks < 0 ? -1 : 1;
    const int32_t rate = nominalFrameRate(unit);
    if (rate && ticksPerUnitRatio(unit).denominator != 1) {
        // The NTSC rates label frame numbers as timecode does, `rate` frames to the labelled
        // second; a clock decomposition would need a 1001st frame now and then. Drop-frame skips
        // the first labels of every minute but each tenth (2 at 30, 4 at 60 labels a second).
        int64_t n = int64_t(frameNumber(unit)) * sign;
        if (isDropFrame(unit)) {
            const int64_t dropped = rate / 15;
            const int64_t perTenMinutes = int64_t(rate) * 600 - 9 * dropped;
            const int64_t perMinute = int64_t(rate) * 60 - dropped;
            const int64_t tens = n / perTenMinutes, rest = n % perTenMinutes;
            n += 9 * dropped * tens +
                 (rest > dropped ? dropped * ((rest - dropped) / perMinute) : 0);
        }
        const int64_t seconds = n / rate;
        parts[0] = int32_t(seconds / 3600) * sign;
        parts[1] = int32_t(seconds / 60 % 60) * sign;
        parts[2] = int32_t(seconds % 60) * sign;
        parts[3] = int32_t(n % rate) * sign;
        return;
    }
    // Whole hours, minutes and seconds in turn, each remainder rounded back to whole ticks, as
    // a time of the remainder would hold it. Every value stays within the tick range (a
    // remainder is less than one unit), so the conversions need no clamping and truncation
    // through an integer is exact.
    constexpr double kPerUnit[3] = {21600000, 360000, 6000};
    double ticks = fTicks;
    double fraction = 0;
    for (int k = 0; k < 3; ++k) {
        const double v = ticks * (1.0 / kPerUnit[k]);
        const double whole = double(int32_t(v));
        fraction = v - whole;
        ticks = std::nearbyint(fraction * kPerUnit[k]);
        parts[k] = int32_t(whole);
    }
    parts[3] = unit > kTimeMilliseconds ? roundToTicks(TanimTime(long(ticks)).valueInThisUnit(unit))
                                        : int32_t(fraction * 100);
    // The last frame of a second rounds up to the next second's frame 0: carry it, so that no
    // label shows a frame number equal to the rate (the remainder is below a second, so the
    // rounded frames are at most the rate).
    if (rate && parts[3] * sign >= rate) {
        parts[3] = 0;
        parts[2] += sign;
        if (parts[2] * sign == 60) {
            parts[2] = 0;
            parts[1] += sign;
            if (parts[1] * sign == 60) {
                parts[1] = 0;
                parts[0] += sign;
            }
        }
    }
}

void TanimTime::getValueInSmpteUnit(Tint32Array& list) const {
    getValueInSmpteUnit(list, gTimeUnit);
}

void TanimTime::getValueInSmpteUnit(Tint32Array& list, TtimeUnitSystem unit) const {
    if (list.length() != 4)
        list.changeLogicalSizeTo(4);
    smpteParts(list.data(), unit == kTimeCurrentUnit ? gTimeUnit : unit);
}

Tstring TanimTime::valueInSmpteUnit() const {
    return valueInSmpteUnit(gTimeUnit);
}

Tstring TanimTime::valueInSmpteUnit(TtimeUnitSystem unit) const {
    if (unit == kTimeCurrentUnit)
        unit = gTimeUnit;
    int32_t parts[4];
    smpteParts(parts, unit);
    const char lastSeparator = foundation::detail::isDropFrame(unit) ? ';' : ':';
    bool negative = false;
    std::string text;
    for (unsigned i = 0; i < 4; ++i) {
        const int64_t n = parts[i];
        negative = negative || n < 0;
        if (i)
            text += i == 3 ? lastSeparator : ':';
        char digits[24];
        std::snprintf(digits, sizeof digits, "%02lld", static_cast<long long>(n < 0 ? -n : n));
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

namespace {
const TfootprintRegistration theRegistration("TanimTime", sizeof(TanimTime),
                                             &TanimTime::_sGetFootprint);
} // namespace

// With no object, the class's constant times. They are parts of no counted object, so they
// are measured as held parts, whose bytes count.
bool TanimTime::_sGetFootprint(const void* object, TfootprintInfo& info) {
    if (object) {
        info.setSize(sizeof(TanimTime));
        return true;
    }
    info.addPtr("TanimTime", &minTime);
    info.addPtr("TanimTime", &maxTime);
    info.addPtr("TanimTime", &oneSecond);
    return true;
}

void TanimTime::_getFootprint(TfootprintInfo& info) const {
    _sGetFootprint(this, info);
}
