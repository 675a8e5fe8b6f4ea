// The nice-numbers rule and the scaled-step search of TgridIncrement. The search for a whole
// divisor of the scale steps upwards one candidate at a time, as the rule is stated, while that
// is short; for a large scale it finds the same divisor from the divisor pairs up to the square
// root instead, so that no scale can make a construction take long.
#include <foundation/units/TgridIncrement.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

/// The smallest divisor of `whole` that is at least `k` (1 <= k <= whole): the first k, k + 1,
/// ... that divides it.
uint64_t smallestDivisorFrom(uint64_t k, uint64_t whole) noexcept {
    constexpr uint64_t kStepLimit = 4096;
    if (whole - k <= kStepLimit) {
        while (whole % k != 0)
            ++k;
        return k;
    }
    uint64_t best = whole;
    for (uint64_t i = 1; i <= whole / i; ++i) {
        if (whole % i != 0)
            continue;
        if (i >= k)
            return std::min(best, i); // divisors below the root only grow from here
        if (whole / i >= k)
            best = std::min(best, whole / i);
    }
    return best;
}

/// `steps` rounded down (or up) to a whole number, where a quotient within rounding of a whole
/// number counts as that number: 0.7 / 0.1 is 6.999999999999999, and a bound that already lies
/// on a grid line must not be widened by a step. The allowance is a billionth of a step, or a
/// few units in the last place where the quotient is too large for that.
double wholeSteps(double steps, bool up) noexcept {
    const double nearest = std::nearbyint(steps);
    const double allowance =
        std::max(1e-9, 16 * std::numeric_limits<double>::epsilon() * std::fabs(steps));
    if (std::fabs(steps - nearest) <= allowance)
        return nearest;
    return up ? std::ceil(steps) : std::floor(steps);
}

} // namespace

double TgridIncrement::nearestNiceNumber(double x, bool round) noexcept {
    if (!(x > 0))
        return 0;
    const double power = std::pow(10.0, std::floor(std::log10(x)));
    const double f = x / power;
    double nice;
    if (round)
        nice = f < 1.5 ? 1 : f < 3 ? 2 : f < 7 ? 5 : 10;
    else
        nice = f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10;
    return nice * power;
}

TgridIncrement::TgridIncrement(long ticks, double minimum, double maximum, double scale) {
    fScale = scale == 0 ? 1 : scale;
    const double steps = double(std::max(ticks, 2L) - 1);
    const double range = nearestNiceNumber(std::fabs(maximum - minimum), false);
    const double d = nearestNiceNumber(range / steps, true);
    if (fScale > 1) {
        double k = std::floor(d * fScale + 0.5);
        if (!(k >= 1))
            k = 1;
        // Step up to a whole divisor of the scale (truncated), while below the scale. Beyond 2^53
        // a double no longer holds every whole number, and the step is taken as it is.
        if (k < fScale && fScale <= 9007199254740992.0)
            k = double(smallestDivisorFrom(uint64_t(k), uint64_t(fScale)));
        fIncrement = k / fScale;
    } else {
        fIncrement = std::max(d, 0.001);
    }
    fLooseMin = wholeSteps(minimum / fIncrement, false) * fIncrement;
    fLooseMax = wholeSteps(maximum / fIncrement, true) * fIncrement;
    const double places = -std::floor(std::log10(fIncrement));
    fDecimalPlaces = std::isfinite(places) && places > 0 ? int(std::min(places, 400.0)) : 0;
    if (fScale > 1 && d <= 0.01) {
        // Fine steps in scaled units: the grid is refined below the whole-unit divisor.
        if (d == 0.01)
            fIncrement *= 0.5;
        else if (d >= 0.0005)
            fIncrement *= 0.1;
        else if (d >= 0.0002)
            fIncrement *= 0.05;
        else if (d >= 0.0001)
            fIncrement *= 0.025;
        else
            fIncrement *= 0.01;
    }
}
