// TgridIncrement: a "nice" spacing for grid lines, ruler ticks and axis labels over a range: a
// step of 1, 2 or 5 times a power of ten, the range widened outwards to whole steps, and the
// decimal places labels of that step need. With a scale factor above 1 (a display unit that is a
// multiple of the internal one) the step is chosen in scaled units as a whole divisor of the
// scale, so that grid lines fall on whole display units. A plain value, computed once at
// construction; like the rest of the library it assumes one thread at a time.
#pragma once

#include <foundation/core/api.h>

/// A nice grid step over a range, its widened bounds and its label precision.
class FOUNDATION_API TgridIncrement {
public:
    /// Chooses the step for about `ticks` grid lines over [minimum, maximum] with the scale factor
    /// `scale` (0 means 1). A tick count below 2 is taken as 2 (one step over the range); the
    /// range's magnitude is used, so reversed bounds give the same step; an empty range gets the
    /// smallest step (0.001, or 1/scale with a scale above 1). Nothing traps on non-finite input:
    /// such a range gives non-finite bounds and 0 decimal places. The whole-divisor search for a
    /// scale runs only up to 2^53 and costs at most about the square root of the scale.
    TgridIncrement(long ticks, double minimum, double maximum, double scale);
    TgridIncrement(const TgridIncrement&) noexcept = default;
    TgridIncrement& operator=(const TgridIncrement&) noexcept = default;

    /// The step between grid lines.
    double increment() const noexcept { return fIncrement; }
    /// The range's start widened down to a whole number of steps (a start within a billionth of
    /// a step of a grid line, as decimal input divided by a decimal step often is, is on it).
    double looseMin() const noexcept { return fLooseMin; }
    /// The range's end widened up to a whole number of steps (the same allowance).
    double looseMax() const noexcept { return fLooseMax; }
    /// The digits after the decimal point that labels of the (unrefined) step need.
    int decimalPlaces() const noexcept { return fDecimalPlaces; }
    /// The scale factor in use (1 when 0 was given).
    double scale() const noexcept { return fScale; }

private:
    /// 1, 2, 5 or 10 times the power of ten at or below `x`: with `round`, the nearest of them
    /// (thresholds 1.5, 3 and 7), without it the smallest at or above `x`. 0 for 0 or less.
    static double nearestNiceNumber(double x, bool round) noexcept;

    double fIncrement;
    int fDecimalPlaces;
    double fLooseMin;
    double fLooseMax;
    double fScale;
};
