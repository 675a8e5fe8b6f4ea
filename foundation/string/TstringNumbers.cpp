// Number text of Tstring: conversions in both directions and the explicit state machines that
// decide whether a text is a number. The tests accept exactly the forms their state tables
// allow, which is narrower than what strtod reads (no "inf", no hexadecimal).
#include <foundation/string/Tstring.h>

#include "foundation/string/TstringPrivate.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace foundation::detail {

// Takes floor(|x|) and adds 1 to its base-10 logarithm, truncating the sum; -123.7 gives floor
// 123, log10 ≈ 2.09, so 3. Any |x| below 1, and NaN or infinity, fails the test and gives 1.
int integerDigits(double x) noexcept {
    double whole = std::floor(std::fabs(x));
    if (whole > 0 && std::isfinite(whole))
        return static_cast<int>(std::log10(whole) + 1);
    return 1;
}

// Formats into a 256-byte stack buffer first and reformats into a heap buffer only when the text
// did not fit, so short numbers need no allocation.
void appendPrintf(Tstring& out, const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    // A negative count is a formatting error, and nothing is appended.
    if (n < 0)
        return;
    // vsnprintf returns the full length without the terminator, so only n below 256 means nothing
    // was cut; n == 256 already lost its last character.
    if (static_cast<size_t>(n) < sizeof small) {
        out.append(small, static_cast<unsigned long>(n));
        return;
    }
    std::vector<char> large(static_cast<size_t>(n) + 1);
    // The first vsnprintf consumed the argument list, so it must be started again before the
    // second pass.
    va_start(args, format);
    std::vsnprintf(large.data(), large.size(), format, args);
    va_end(args);
    out.append(large.data(), static_cast<unsigned long>(n));
}

} // namespace foundation::detail

using foundation::detail::appendPrintf;
using foundation::detail::integerDigits;

Tstring& Tstring::setInt32(int32_t value) {
    clear();
    appendPrintf(*this, "%d", value);
    return *this;
}

Tstring& Tstring::setUInt32(uint32_t value) {
    clear();
    appendPrintf(*this, "%u", value);
    return *this;
}

Tstring& Tstring::setDouble(double value) {
    return setDouble(value, 0);
}

// A places of 0 takes fsPrecision; if that is not positive either, plain "%lg" gives its default
// six significant digits.
Tstring& Tstring::setDouble(double value, long places) {
    if (places == 0)
        places = fsPrecision;
    clear();
    if (places <= 0) {
        appendPrintf(*this, "%lg", value);
        return *this;
    }
    // Magnitudes up to 1e-10 become exact zero, so tiny residues print as "0" rather than in
    // exponent form.
    if (std::fabs(value) <= 1e-10)
        value = 0.0;
    constexpr long kMax = foundation::detail::kMaxDoubleDigits;
    // places counts digits after the point but %g counts significant digits, so the integer digits
    // are added: 123.456 with places 2 gives 2 + 3 = 5 and "%.5lg" prints "123.46". Capping places
    // first keeps the sum from overflowing.
    long precision = std::min(places, kMax) + integerDigits(value);
    appendPrintf(*this, "%.*lg", static_cast<int>(std::min(precision, kMax)), value);
    return *this;
}

int32_t Tstring::asInt32() const noexcept {
    // atol of a 32-bit runtime: strtol saturated to 32 bits.
    long value = std::strtol(**this, nullptr, 10);
    // Only matters where long is wider than 32 bits: "3000000000" gives INT32_MAX. Text with no
    // leading digits gives 0.
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

int Tstring::asInt16() const noexcept {
    // No 16-bit range is applied: "70000" gives 70000.
    return asInt32();
}

double Tstring::asFloat() const noexcept {
    // Text that does not start with a number gives 0.0.
    return std::atof(**this);
}

uint32_t Tstring::asUInt32() const noexcept {
    // "%lu" of a 32-bit runtime: strtoul rules in 32 bits (overflow saturates, a minus sign
    // negates modulo 2^32); 0 when no digit converts.
    const unsigned char* s = reinterpret_cast<const unsigned char*>(**this);
    // The unsigned char pointer keeps isspace defined for bytes above 127; this skips newlines
    // too, which the is* tests below refuse.
    while (std::isspace(*s))
        ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') {
        negative = *s == '-';
        ++s;
    }
    if (*s < '0' || *s > '9')
        return 0;
    uint64_t value = 0;
    bool overflow = false;
    for (; *s >= '0' && *s <= '9'; ++s) {
        value = value * 10 + (*s - '0');
        // Clamping after each digit keeps value * 10 + 9 well inside 64 bits on the next step,
        // however many digits follow.
        if (value > UINT32_MAX) {
            overflow = true;
            value = UINT32_MAX;
        }
    }
    // Overflow wins over the sign: "-99999999999" also gives UINT32_MAX.
    if (overflow)
        return UINT32_MAX;
    // A minus sign wraps: "-5" gives 4294967291.
    return negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(value))
                    : static_cast<uint32_t>(value);
}

namespace {

// Only space and tab count as blanks in the tests, so a newline anywhere makes them fail.
inline bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Integer test shared by the signed and unsigned forms.
bool scanInteger(const char* s, bool allowMinus) {
    // Accepts blanks, an optional sign, one or more digits, then only blanks: "  -12 " passes,
    // while "", "+", "1 2" and "12x" fail. Only the form is checked, not the range, so
    // "99999999999" passes.
    enum { kStart, kSign, kDigits, kEnd } state = kStart;
    for (;; ++s) {
        char c = *s;
        switch (state) {
        case kStart:
            if (isBlank(c))
                break;
            if (c == '+' || (allowMinus && c == '-'))
                state = kSign;
            else if (isDigit(c))
                state = kDigits;
            else
                return false;
            break;
        case kSign:
            if (!isDigit(c))
                return false;
            state = kDigits;
            break;
        case kDigits:
            // Reaching the end right after digits moves to kEnd, so the check below returns true.
            if (isBlank(c) || c == '\0')
                state = kEnd;
            else if (!isDigit(c))
                return false;
            break;
        case kEnd:
            if (!isBlank(c) && c != '\0')
                return false;
            break;
        }
        // The terminator is handled after the switch, so every state sees it once before the
        // result is decided.
        if (c == '\0')
            return state == kEnd;
    }
}

} // namespace

bool Tstring::isInt32() const noexcept {
    return scanInteger(**this, true);
}

bool Tstring::isUInt32() const noexcept {
    // A minus sign is refused here, although asUInt32 converts one.
    return scanInteger(**this, false);
}

// Accepts "1", "1.", ".5", "-.5e+3" and "1.e5"; refuses ".", "-.", "1e", "e5" and "1e+".
bool Tstring::isDouble() const noexcept {
    enum {
        kStart,
        kSign,
        kInteger,
        kPoint,
        kLeadingDot,
        kFraction,
        kExponent,
        kExponentSign,
        kExponentDigits,
        kEnd
    } state = kStart;
    for (const char* s = **this;; ++s) {
        char c = *s;
        // Both flags are computed once per character for use by several states.
        bool exponent = c == 'e' || c == 'E';
        bool ends = isBlank(c) || c == '\0';
        switch (state) {
        case kStart:
            if (isBlank(c))
                break;
            if (c == '+' || c == '-')
                state = kSign;
            else if (isDigit(c))
                state = kInteger;
            else if (c == '.')
                state = kLeadingDot;
            else
                return false;
            break;
        case kSign:
            if (isDigit(c))
                state = kInteger;
            else if (c == '.')
                state = kLeadingDot;
            else
                return false;
            break;
        case kInteger:
            if (isDigit(c))
                break;
            if (c == '.')
                state = kPoint;
            else if (exponent)
                state = kExponent;
            else if (ends)
                state = kEnd;
            else
                return false;
            break;
        case kPoint:
            // A blank right after the point is refused; only the end of the text may follow.
            if (isDigit(c))
                state = kFraction;
            else if (c == '\0')
                state = kEnd;
            else if (exponent)
                state = kExponent;
            else
                return false;
            break;
        case kLeadingDot:
            if (!isDigit(c))
                return false;
            state = kFraction;
            break;
        case kFraction:
            if (isDigit(c))
                break;
            if (exponent)
                state = kExponent;
            else if (ends)
                state = kEnd;
            else
                return false;
            break;
        case kExponent:
            // An exponent needs at least one digit, optionally after one sign.
            if (isDigit(c))
                state = kExponentDigits;
            else if (c == '+' || c == '-')
                state = kExponentSign;
            else
                return false;
            break;
        case kExponentSign:
            if (!isDigit(c))
                return false;
            state = kExponentDigits;
            break;
        case kExponentDigits:
            if (isDigit(c))
                break;
            if (ends)
                state = kEnd;
            else
                return false;
            break;
        case kEnd:
            // After the number only blanks may follow.
            if (!ends)
                return false;
            break;
        }
        if (c == '\0')
            return state == kEnd;
    }
}
