// Number text: conversions both ways and the state-machine number tests.
#include <foundation/string/Tstring.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace {
std::string str(const Tstring& s) {
    return std::string(*s, s.size());
}

// Restores fsPrecision after a test changes it.
struct PrecisionGuard {
    int32_t saved = Tstring::fsPrecision;
    ~PrecisionGuard() { Tstring::fsPrecision = saved; }
};
} // namespace

// The most negative 32-bit value has no positive counterpart, so it checks that the full minimum
// prints with its sign; UInt32 is checked at both ends of its range.
TEST(TstringNumbers, IntegerText) {
    Tstring s;
    EXPECT_EQ(str(s.setInt32(-42)), "-42");
    EXPECT_EQ(str(s.setInt32(INT32_MIN)), "-2147483648");
    EXPECT_EQ(str(s.setUInt32(4294967295u)), "4294967295");
    EXPECT_EQ(str(s.setUInt32(0)), "0");
}

// The guard is declared first so that fsPrecision, which this test sets near its end, is put back
// when the test returns.
TEST(TstringNumbers, SetDouble) {
    PrecisionGuard guard;
    struct Row {
        double value;
        long places;
        const char* expected;
    } rows[] = {
        {3.14159, 6, "3.14159"},
        {1234.5678, 2, "1234.57"},
        {0.00000000001, 3, "0"}, // |x| <= 1e-10 is zero
        {-0.00000000001, 3, "0"},
        {2.5, 0, "2.5"},          // 0 places: fsPrecision (6)
        {1.0 / 3.0, 3, "0.3333"}, // integer part "0" counts as one digit
        {-12.3456, 1, "-12.3"},
        {99.99, 1, "100"},
        {1234.5678, -1, "1234.57"}, // negative places: "%lg"
        {1e20, 2, "100000000000000000000"},
        // The examples the header gives for its rule.
        {3.14159, 3, "3.142"},
        {0.000123456, 3, "0.0001235"}, // a fraction's leading zeros do not count
        {2.5, 3, "2.5"},               // trailing zeros are dropped
        {1e-5, 3, "1e-05"},            // small values take exponent form
        {1e-11, 3, "0"},
    };
    // The rows show places counting significant digits beyond the integer part, with the integer
    // part always counting at least one. For example, 1234.5678 with 2 places gives 4 + 2 = 6
    // digits, "1234.57", and 1/3 with 3 gives 1 + 3 = 4, "0.3333". Likewise 99.99 with 1 place
    // gives 2 + 1 = 3 digits and rounds up to "100".
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        Tstring s;
        s.setDouble(row.value, row.places);
        EXPECT_EQ(str(s), row.expected);
    }
    Tstring::fsPrecision = 2;
    Tstring s;
    EXPECT_EQ(str(s.setDouble(3.14159)), "3.14");
    // Zero is treated like the per-call zero places: the plain "%lg" default of six significant
    // digits.
    Tstring::fsPrecision = 0; // no places: plain "%lg"
    EXPECT_EQ(str(s.setDouble(3.14159)), "3.14159");
}

// Non-finite values print as the C library's words. Huge values and huge place counts are checked
// by reading the text back with strtod rather than by exact text.
TEST(TstringNumbers, SetDoubleOfExtremeValues) {
    Tstring s;
    EXPECT_EQ(str(s.setDouble(std::numeric_limits<double>::infinity(), 3)), "inf");
    EXPECT_EQ(str(s.setDouble(-std::numeric_limits<double>::infinity(), 3)), "-inf");
    EXPECT_EQ(str(s.setDouble(std::nan(""), 3)), "nan");
    s.setDouble(1e300, 3);
    EXPECT_EQ(std::strtod(*s, nullptr), 1e300);
    // Two billion places must still give text that strtod reads back as 0.1 and that stays under
    // 900 bytes. LONG_MAX places must do the same for 0.25.
    s.setDouble(0.1, 2000000000L); // precision cut to what a double holds
    EXPECT_EQ(std::strtod(*s, nullptr), 0.1);
    EXPECT_LT(s.size(), 900u);
    s.setDouble(0.25, LONG_MAX);
    EXPECT_EQ(std::strtod(*s, nullptr), 0.25);
}

// Integer reads stop at the first character that is not a digit, so "1e3" is 1 while asFloat reads
// the exponent. asInt32 clamps to INT32_MIN and INT32_MAX. asUInt32 wraps "-17" to 2^32 - 17 =
// 4294967279 but gives 4294967295 for both out-of-range texts.
TEST(TstringNumbers, TextToNumbers) {
    struct Row {
        const char* text;
        int32_t asInt32;
        uint32_t asUInt32;
        double asFloat;
    } rows[] = {
        {"42", 42, 42, 42.0},
        {"  -17xyz", -17, 4294967279u, -17.0},
        {"+8", 8, 8, 8.0},
        {"3.75", 3, 3, 3.75},
        {"abc", 0, 0, 0.0},
        {"", 0, 0, 0.0},
        {"99999999999", INT32_MAX, 4294967295u, 99999999999.0},
        {"-99999999999", INT32_MIN, 4294967295u, -99999999999.0},
        {"4294967295", INT32_MAX, 4294967295u, 4294967295.0},
        {"1e3", 1, 1, 1000.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Tstring s(row.text);
        EXPECT_EQ(s.asInt32(), row.asInt32);
        // asInt16 is held to exactly the asInt32 values, 32-bit clamps included.
        EXPECT_EQ(s.asInt16(), row.asInt32);
        EXPECT_EQ(s.asUInt32(), row.asUInt32);
        EXPECT_DOUBLE_EQ(s.asFloat(), row.asFloat);
    }
}

// Spaces and tabs may surround the number but may not sit between the sign and the digits, and a
// newline is not accepted as a blank. isUInt32 refuses any minus sign but takes a plus sign.
TEST(TstringNumbers, IntegerTests) {
    struct Row {
        const char* text;
        bool isInt;
        bool isUInt;
    } rows[] = {
        {" -12 ", true, false}, {"12", true, true},     {"+12", true, true},
        {"\t7\t", true, true},  {"12a", false, false},  {"-", false, false},
        {"+", false, false},    {"", false, false},     {"   ", false, false},
        {"1 2", false, false},  {"- 1", false, false},  {"0", true, true},
        {"1.0", false, false},  {"12\n", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Tstring s(row.text);
        EXPECT_EQ(s.isInt32(), row.isInt);
        EXPECT_EQ(s.isInt16(), row.isInt);
        EXPECT_EQ(s.isUInt32(), row.isUInt);
    }
}

// A lone "1." is accepted while "1. " is refused. The words inf and nan and hex text are refused
// although strtod would read them.
TEST(TstringNumbers, DoubleTest) {
    struct Row {
        const char* text;
        bool accepted;
    } rows[] = {
        {".5", true},     {"1.", true},      {"1.e5", true},  {"1e-3 ", true},  {" -2.5E+10", true},
        {"+.5", true},    {"0", true},       {"12.34", true}, {"1. ", false},   {"e5", false},
        {"1e", false},    {"1e+", false},    {".", false},    {"-", false},     {"", false},
        {"1.2.3", false}, {"inf", false},    {"nan", false},  {"0x10", false},  {"1e5x", false},
        {"1 .5", false},  {"\t3.0\t", true}, {"-.e1", false}, {"5e5 6", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Tstring s(row.text);
        EXPECT_EQ(s.isDouble(), row.accepted);
        EXPECT_EQ(s.isFloat(), row.accepted);
    }
}

TEST(TstringNumbers, AcceptedDoublesReadWhollyWithStrtod) {
    // Differential: whatever isDouble accepts, strtod reads up to trailing blanks.
    const char alphabet[] = "0123456789.eE+- \t";
    std::mt19937 rng(99);
    // sizeof counts the terminating NUL, so subtracting 2 gives 16, the index of the last real
    // character (the tab).
    std::uniform_int_distribution<int> pick(0, sizeof alphabet - 2);
    // The length range includes 0 so that empty text is tried too.
    std::uniform_int_distribution<int> length(0, 8);
    int accepted = 0;
    for (int i = 0; i < 200000; ++i) {
        std::string text(static_cast<size_t>(length(rng)), ' ');
        for (char& c : text)
            c = alphabet[pick(rng)];
        Tstring s(text.c_str());
        if (!s.isDouble())
            continue;
        ++accepted;
        char* end = nullptr;
        std::strtod(text.c_str(), &end);
        SCOPED_TRACE("seed 99: '" + text + "'");
        // strtod must consume at least one character, and after that only spaces or tabs may
        // remain.
        ASSERT_NE(end, text.c_str());
        for (; *end; ++end)
            ASSERT_TRUE(*end == ' ' || *end == '\t');
    }
    // This keeps the differential from passing vacuously if the generator stopped producing
    // accepted texts.
    EXPECT_GT(accepted, 1000);
}
