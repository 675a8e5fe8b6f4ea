// Angle reduction. The steps of 360 degrees are taken one at a time, as the rule is stated, while
// that is a handful of steps; for an angle of more than a few thousand turns (where each step may
// no longer change the double at all) the whole turns are removed at once with an exact fmod, so
// that no angle makes a reduction run long.
#include <foundation/units/Tlinear.h>

namespace {

constexpr double kTurn = 360;
constexpr double kStepLimit = kTurn * 4096;

/// Removes whole turns from a far-off angle, keeping it on the same side of 0.
double nearby(double degrees) {
    return std::fabs(degrees) > kStepLimit ? std::fmod(degrees, kTurn) : degrees;
}

} // namespace

const Tangle Tangle::sZero(0, TangleUnit::kDegrees, false);
const Tangle Tangle::sQuarter(90, TangleUnit::kDegrees, false);
const Tangle Tangle::sHalf(180, TangleUnit::kDegrees, false);
const Tangle Tangle::sFull(360, TangleUnit::kDegrees, false);

void Tangle::storeDegrees(double degrees, double before) {
    if (degrees == before)
        return;
    fValue = TangleUnit::conversion(fUnit).convertToCurrent(
        TangleUnit::conversion(TangleUnit::kDegrees).convertToDflt(degrees));
    if (fUnit == TangleUnit::kDegrees)
        fValue = degrees;
}

void Tangle::normalize() {
    const double before = degrees();
    double d = before;
    if (d > kTurn || d < -kTurn) {
        d = nearby(d);
        if (d == 0) // fmod of a whole number of turns: the loop would have stopped at +-360
            d = before > 0 ? kTurn : -kTurn;
    }
    while (d > kTurn)
        d -= kTurn;
    while (d < -kTurn)
        d += kTurn;
    storeDegrees(d, before);
}

void Tangle::makePositive() {
    const double before = degrees();
    double d = before < 0 ? nearby(before) : before;
    while (d < 0)
        d += kTurn;
    storeDegrees(d, before);
}

void Tangle::makeNegative() {
    const double before = degrees();
    double d = before > 0 ? nearby(before) : before;
    while (d > 0)
        d -= kTurn;
    storeDegrees(d, before);
}
