// TgridIncrement: the stated cases, degenerate input, and a table of ranges and scales checked
// against an independent reading of the nice-numbers rule, one that finds the power of ten by
// comparison with exactly parsed powers instead of a logarithm, and steps up to a divisor of the
// scale one candidate at a time.
#include <foundation/units/TgridIncrement.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

/// 10^e, parsed: the double nearest to it.
double powerOfTen(int e) {
    return std::strtod(("1e" + std::to_string(e)).c_str(), nullptr);
}

/// The power of ten at or below x > 0, found by comparison.
int exponentOf(double x) {
    int e = 0;
    while (x >= powerOfTen(e + 1))
        ++e;
    while (x < powerOfTen(e))
        --e;
    return e;
}

/// Whether x / 10^e lies so near a threshold of the rule (with or without rounding) that two
/// correct computations may fall on different sides of it.
bool nearThreshold(double x, bool round) {
    const double f = x / powerOfTen(exponentOf(x));
    const double roundOnes[] = {1.5, 3, 7}, plainOnes[] = {1, 2, 5, 10};
    for (double threshold : round ? std::vector<double>(roundOnes, roundOnes + 3)
                                  : std::vector<double>(plainOnes, plainOnes + 4))
        if (std::fabs(f - threshold) < 1e-9)
            return true;
    return false;
}

double referenceNice(double x, bool round) {
    if (x <= 0)
        return 0;
    const double power = powerOfTen(exponentOf(x));
    const double f = x / power;
    const double digit = round ? (f < 1.5 ? 1
                                  : f < 3 ? 2
                                  : f < 7 ? 5
                                          : 10)
                               : (f <= 1   ? 1
                                  : f <= 2 ? 2
                                  : f <= 5 ? 5
                                           : 10);
    return digit * power;
}

struct Grid {
    double increment, looseMin, looseMax;
    int places;
    bool ambiguous; // a value of the rule sat on a threshold: no verdict
};

Grid referenceGrid(long ticks, double minimum, double maximum, double scale) {
    Grid g{};
    if (scale == 0)
        scale = 1;
    const double spread = std::fabs(maximum - minimum);
    g.ambiguous = spread > 0 && nearThreshold(spread, false);
    const double range = referenceNice(spread, false);
    const double quotient = range / double(ticks - 1);
    g.ambiguous = g.ambiguous || (quotient > 0 && nearThreshold(quotient, true));
    const double d = referenceNice(quotient, true);
    if (scale > 1) {
        long long k = (long long)std::floor(d * scale + 0.5);
        if (k < 1)
            k = 1;
        while ((long long)scale % k != 0 && double(k) < scale)
            ++k;
        g.increment = double(k) / scale;
    } else {
        g.increment = d < 0.001 ? 0.001 : d;
    }
    // A quotient within rounding of a whole number is on a grid line: a billionth of a step, or
    // sixteen units in the last place of a large quotient.
    const auto onLine = [](double q) {
        return std::fabs(q - std::round(q)) <= std::max(1e-9, std::fabs(q) * 0x1p-48);
    };
    const double qMin = minimum / g.increment, qMax = maximum / g.increment;
    g.looseMin = (onLine(qMin) ? std::round(qMin) : std::floor(qMin)) * g.increment;
    g.looseMax = (onLine(qMax) ? std::round(qMax) : std::ceil(qMax)) * g.increment;
    g.places = std::max(0, -exponentOf(g.increment));
    if (scale > 1 && d <= 0.01)
        g.increment *= d == 0.01   ? 0.5
                       : d >= 5e-4 ? 0.1
                       : d >= 2e-4 ? 0.05
                       : d >= 1e-4 ? 0.025
                                   : 0.01;
    return g;
}

} // namespace

TEST(TgridIncrement, StatedCases) {
    const struct Row {
        const char* fName;
        long fTicks;
        double fMin, fMax, fScale;
        double fIncrement, fLooseMin, fLooseMax;
        int fPlaces;
    } rows[] = {
        {"eleven ticks over 0..100", 11, 0, 100, 1, 10, 0, 100, 0},
        {"six ticks over 0..1", 6, 0, 1, 1, 0.2, 0, 1, 1},
        {"five ticks over 0.3..9.7", 5, 0.3, 9.7, 1, 2, 0, 10, 0},
        {"scale 0 is scale 1", 11, 0, 100, 0, 10, 0, 100, 0},
        {"tiny range: at least 0.001", 11, 0, 1e-6, 1, 0.001, 0, 0.001, 3},
        {"widened outwards", 6, -3.7, 41, 1, 10, -10, 50, 0},
        // bounds on grid lines stay, though 0.7 / 0.1 and 2.1 / 0.1 are not whole in doubles
        {"bounds on the lines", 21, 0.7, 2.1, 0, 0.1, 0.7, 2.1, 1},
        {"bounds on the lines, negative", 21, -2.1, -0.7, 0, 0.1, -2.1, -0.7, 1},
        // inches on a grid in feet: the step is a whole number of inches dividing 12
        {"scale 12: one inch", 11, 0, 1, 12, 1.0 / 12, 0, 1, 2},
        {"scale 12: six inches", 3, 0, 0.8, 12, 0.5, 0, 1, 1},
        // 12.7 units rounds to 13, which steps up to 25, the first divisor of 25 (25.4 cut)
        {"scale 25.4: 13 steps up to 25", 3, 0, 0.8, 25.4, 25 / 25.4, 0, 25 / 25.4, 1},
        // one second on a grid in hours, refined by 0.025 for a step of 0.0001 hours
        {"scale 3600, fine steps refined", 11, 0, 0.001, 3600, 0.025 / 3600, 0, 4.0 / 3600, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fName);
        const TgridIncrement g(row.fTicks, row.fMin, row.fMax, row.fScale);
        EXPECT_DOUBLE_EQ(g.increment(), row.fIncrement);
        EXPECT_DOUBLE_EQ(g.looseMin(), row.fLooseMin);
        EXPECT_DOUBLE_EQ(g.looseMax(), row.fLooseMax);
        EXPECT_EQ(g.decimalPlaces(), row.fPlaces);
        EXPECT_EQ(g.scale(), row.fScale == 0 ? 1 : row.fScale);
    }
}

TEST(TgridIncrement, DegenerateInputNeverTraps) {
    // Fewer than two ticks: one step over the whole range.
    const TgridIncrement one(1, 0, 100, 1), two(2, 0, 100, 1);
    EXPECT_EQ(one.increment(), two.increment());
    EXPECT_EQ(TgridIncrement(-5, 0, 100, 1).increment(), two.increment());
    // Reversed bounds: the same step.
    EXPECT_EQ(TgridIncrement(11, 100, 0, 1).increment(), 10);
    // An empty range: the smallest step.
    const TgridIncrement empty(11, 5, 5, 1);
    EXPECT_EQ(empty.increment(), 0.001);
    EXPECT_DOUBLE_EQ(empty.looseMin(), 5);
    EXPECT_DOUBLE_EQ(TgridIncrement(11, 5, 5, 10).increment(), 0.1 * 0.01); // refined
    // Non-finite input: no trap, non-finite bounds, 0 places.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double bad : {inf, -inf, nan}) {
        SCOPED_TRACE(bad);
        const TgridIncrement g(11, 0, bad, 1);
        EXPECT_FALSE(std::isfinite(g.looseMax()));
        EXPECT_GE(g.decimalPlaces(), 0);
        const TgridIncrement scaled(11, 0, bad, 12);
        EXPECT_GE(scaled.decimalPlaces(), 0);
    }
    EXPECT_EQ(TgridIncrement(11, 0, 1, nan).decimalPlaces(), 1);
    // A large prime scale: the search for a divisor from 1000 up takes the divisor pairs up to the
    // square root, not a step per candidate, and ends at the scale itself (then refined).
    const double prime = 999999999989.0;
    EXPECT_DOUBLE_EQ(TgridIncrement(11, 0, 1e-8, prime).increment(), 0.01);
    EXPECT_GT(TgridIncrement(11, 0, 1, 1e300).increment(), 0);
}

TEST(TgridIncrement, AgreesWithAnIndependentReadingOfTheRule) {
    const unsigned seed = 20261213u;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const double scales[] = {0, 1, 0.5, 1.5, 2.54, 10, 12, 25.4, 60, 100, 3600, 65536, 99991};
    std::uniform_real_distribution<double> mantissa(1, 10);
    std::uniform_int_distribution<int> exponent(-7, 7), ticks(2, 40);
    int checked = 0;
    for (int i = 0; i < 20000; ++i) {
        const double low = (rng() % 2 ? -1 : 1) * mantissa(rng) * std::pow(10, exponent(rng));
        const double spread = mantissa(rng) * std::pow(10, exponent(rng));
        const double scale = scales[rng() % std::size(scales)];
        const long n = ticks(rng);
        const Grid want = referenceGrid(n, low, low + spread, scale);
        if (want.ambiguous)
            continue;
        ++checked;
        const TgridIncrement got(n, low, low + spread, scale);
        SCOPED_TRACE("case " + std::to_string(i) + ": " + std::to_string(n) + " ticks over " +
                     std::to_string(low) + " + " + std::to_string(spread) + ", scale " +
                     std::to_string(scale));
        ASSERT_DOUBLE_EQ(got.increment(), want.increment);
        ASSERT_DOUBLE_EQ(got.looseMin(), want.looseMin);
        ASSERT_DOUBLE_EQ(got.looseMax(), want.looseMax);
        ASSERT_EQ(got.decimalPlaces(), want.places);
    }
    EXPECT_GT(checked, 19000);
}
