// Fuzzes the number text of Tstring. The input is a text, a NUL, then control bytes that choose
// the values and decimal places to print. The text is held against the C library: whatever the
// number tests accept, strtod and strtol must read to the end (trailing blanks aside), and the
// conversions must give what strtol, strtod and a 32-bit strtoul give. Printed numbers must read
// back as the value they came from.
#include <foundation/string/Tstring.h>

#include "fuzz/fuzzSupport.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

using foundation::detail::FuzzInput;
using foundation::detail::fuzzQuote;
using foundation::detail::fuzzReal;
using foundation::detail::fuzzView;

// Longest text setDouble may produce: at most kMaxDoubleDigits significant digits, a sign, a
// point, an exponent and the odd extra.
constexpr size_t kLongestDouble = 820;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool onlyBlanks(const char* s) {
    while (isBlank(*s))
        ++s;
    return *s == '\0';
}

bool sameDouble(double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) ||
           (std::isnan(a) && std::isnan(b));
}

int32_t saturate32(long value) {
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// What "%lu" reads with a 32-bit unsigned long: leading white space, an optional sign, digits; a
// magnitude too large for 32 bits saturates and a minus sign negates modulo 2^32.
uint32_t reference32BitUnsigned(const char* text) {
    const char* s = text;
    while (std::isspace(static_cast<unsigned char>(*s)))
        ++s;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+')
        ++s;
    if (*s < '0' || *s > '9')
        return 0;
    errno = 0;
    unsigned long long magnitude = std::strtoull(s, nullptr, 10);
    if (errno == ERANGE || magnitude > UINT32_MAX)
        return UINT32_MAX;
    auto value = static_cast<uint32_t>(magnitude);
    return negative ? 0u - value : value;
}

std::string printed(const char* format, double x) {
    char text[1024];
    std::snprintf(text, sizeof text, format, x);
    return text;
}

void checkText(const std::string& text) {
    const Tstring s(text.data(), static_cast<unsigned long>(text.size()));
    // The tests and conversions read the C string, up to the first NUL.
    const char* t = text.c_str();
    auto context = [&] { return "text " + fuzzQuote(text); };

    char* end = nullptr;
    double real = std::strtod(t, &end);
    if (s.isDouble())
        FOUNDATION_FUZZ_CHECK(end != t && onlyBlanks(end),
                              context() + " is a double but strtod stops at " + fuzzQuote(end));
    FOUNDATION_FUZZ_CHECK(s.isFloat() == s.isDouble(), context());
    FOUNDATION_FUZZ_CHECK(sameDouble(s.asFloat(), real), context() + ": asFloat " +
                                                             fuzzReal(s.asFloat()) + ", strtod " +
                                                             fuzzReal(real));

    errno = 0;
    long integer = std::strtol(t, &end, 10);
    if (s.isInt32()) {
        FOUNDATION_FUZZ_CHECK(end != t && onlyBlanks(end),
                              context() + " is an integer but strtol stops at " + fuzzQuote(end));
        // Every integer text is also a number text.
        FOUNDATION_FUZZ_CHECK(s.isDouble(), context() + " is an integer but not a double");
    }
    FOUNDATION_FUZZ_CHECK(s.isInt16() == s.isInt32(), context());
    if (s.isUInt32())
        FOUNDATION_FUZZ_CHECK(s.isInt32(), context() + " is unsigned but not an integer");
    FOUNDATION_FUZZ_CHECK(s.asInt32() == saturate32(integer),
                          context() + ": asInt32 " + std::to_string(s.asInt32()) + ", strtol " +
                              std::to_string(integer));
    FOUNDATION_FUZZ_CHECK(s.asInt16() == saturate32(integer),
                          context() + ": asInt16 " + std::to_string(s.asInt16()));
    uint32_t unsignedValue = reference32BitUnsigned(t);
    FOUNDATION_FUZZ_CHECK(s.asUInt32() == unsignedValue,
                          context() + ": asUInt32 " + std::to_string(s.asUInt32()) + ", expected " +
                              std::to_string(unsignedValue));
}

void checkIntegers(int32_t value) {
    // Print over a string that shares its block: the sharer must keep its text.
    Tstring s("previous");
    Tstring sharer(s);
    s.setInt32(value);
    auto context = [&] { return std::to_string(value) + " printed as " + fuzzQuote(fuzzView(s)); };
    FOUNDATION_FUZZ_CHECK(fuzzView(s) == std::to_string(value), context());
    FOUNDATION_FUZZ_CHECK(s.asInt32() == value && s.isInt32() && s.isDouble(), context());
    FOUNDATION_FUZZ_CHECK(s.asFloat() == value, context());
    FOUNDATION_FUZZ_CHECK(fuzzView(sharer) == "previous", "setInt32 changed a sharer");

    auto u = static_cast<uint32_t>(value);
    s.setUInt32(u);
    auto unsignedContext = [&] {
        return std::to_string(u) + " printed as " + fuzzQuote(fuzzView(s));
    };
    FOUNDATION_FUZZ_CHECK(fuzzView(s) == std::to_string(u), unsignedContext());
    FOUNDATION_FUZZ_CHECK(s.asUInt32() == u && s.isUInt32() && s.isInt32(), unsignedContext());
}

// Decimal places drawn from the input: small, zero, negative, around the digit limit, and at the
// ends of the range of long.
long drawPlaces(FuzzInput& input) {
    uint8_t selector = input.byte();
    uint8_t amount = input.byte();
    switch (selector % 8) {
    case 0: return 0;
    case 1: return -1 - amount;
    case 2: return LONG_MAX - amount;
    case 3: return LONG_MIN + amount;
    case 4: return static_cast<long>(INT_MAX) + amount - 128;
    case 5: return 780 + amount % 40;
    case 6: return static_cast<long>(input.bits(8));
    default: return amount % 40;
    }
}

double drawDouble(FuzzInput& input, double fromText) {
    switch (input.byte() % 6) {
    case 0: return fromText;
    case 1: return std::bit_cast<double>(input.bits(8));
    case 2: return static_cast<int32_t>(input.bits(4));
    case 3:
        return std::ldexp(static_cast<double>(input.bits(4)), static_cast<int8_t>(input.byte()));
    default: {
        const double special[] = {std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  DBL_MAX,
                                  -DBL_MAX,
                                  DBL_MIN,
                                  std::numeric_limits<double>::denorm_min(),
                                  -0.0,
                                  1e-10,
                                  -1.5e-10,
                                  0.5,
                                  9.9999999999999995e22};
        return special[input.byte() % (sizeof special / sizeof special[0])];
    }
    }
}

void checkDouble(double x, long places) {
    Tstring s;
    s.setDouble(x, places);
    const std::string text(fuzzView(s));
    auto context = [&] {
        return fuzzReal(x) + " with " + std::to_string(places) + " places printed as " +
               fuzzQuote(text);
    };
    FOUNDATION_FUZZ_CHECK(text.size() <= kLongestDouble, context());
    FOUNDATION_FUZZ_CHECK(text.find('\0') == std::string::npos, context());

    if (places == 0) {
        Tstring byDefault;
        byDefault.setDouble(x, Tstring::fsPrecision);
        FOUNDATION_FUZZ_CHECK(byDefault == s, context() + " but with the default precision as " +
                                                  fuzzQuote(fuzzView(byDefault)));
        byDefault.setDouble(x);
        FOUNDATION_FUZZ_CHECK(byDefault == s, context());
    }
    if (places < 0) {
        std::string expected = printed("%lg", x);
        FOUNDATION_FUZZ_CHECK(text == expected, context() + " instead of " + fuzzQuote(expected));
    }

    char* end = nullptr;
    double parsed = std::strtod(text.c_str(), &end);
    FOUNDATION_FUZZ_CHECK(end != text.c_str() && *end == '\0', context() + ", not a number");
    if (std::isnan(x)) {
        FOUNDATION_FUZZ_CHECK(std::isnan(parsed), context());
        return;
    }
    if (std::isinf(x)) {
        FOUNDATION_FUZZ_CHECK(parsed == x, context());
        return;
    }
    // What setDouble prints, the number tests accept.
    FOUNDATION_FUZZ_CHECK(s.isDouble(), context() + ", which isDouble refuses");

    // The text is right to the requested number of decimal places; magnitudes up to 1e-10 print
    // as zero. Reading the text back may add half an ulp.
    long decimals = places == 0 ? Tstring::fsPrecision : places;
    double error = std::fabs(parsed - x);
    double allowed;
    if (decimals < 0)
        allowed = std::fabs(x) * 5e-6;
    else
        allowed = 0.5 * std::pow(10.0, -static_cast<double>(decimals));
    allowed = allowed * (1 + 1e-9) + std::fabs(x) * DBL_EPSILON;
    if (std::fabs(x) <= 1e-10)
        allowed = std::max(allowed, std::fabs(x));
    FOUNDATION_FUZZ_CHECK(error <= allowed, context() + ", off by " + fuzzReal(error));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const std::string text = input.field();
    checkText(text);

    const Tstring s(text.c_str());
    checkIntegers(s.asInt32());
    checkIntegers(static_cast<int32_t>(input.bits(4)));

    double fromText = std::strtod(text.c_str(), nullptr);
    double x = drawDouble(input, fromText);
    long places = drawPlaces(input);
    checkDouble(x, places);
    checkDouble(fromText, places);
    return 0;
}
