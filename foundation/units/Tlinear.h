// Lengths and angles that carry their unit: `Tlinear` and `Tangle` hold a value, the unit it is
// in, and a "match UI" flag by which the value follows the user-interface unit whenever its owner
// calls updateIfMatchUI (typically on the unit-change triggers). Both are one template over the
// unit class; they differ only in construction and in what angles add (ordering and reduction).
// Equality allows 1e-10 in the left operand's unit. Plain values; the unit settings they read
// are process-wide and assume one thread.
#pragma once

#include <foundation/core/api.h>
#include <foundation/units/Tunit.h>

#include <cmath>
#include <cstdint>

namespace foundation::detail {

/// The shared layout and operations of a value in a unit of `Unit` (Tunit or TangleUnit).
template <class Unit, class Derived> class TunitValue {
public:
    using System = typename Unit::TunitSystemType;

    /// The value in the internal unit.
    double value() const { return value(Unit::internal()); }
    /// The value in `unit`: through the internal unit unless it is already in `unit`.
    double value(System unit) const {
        if (unit == fUnit)
            return fValue;
        // Through the internal unit; one conversion object when either end is that unit.
        const System internal = Unit::internal();
        const double inInternal =
            fUnit == internal ? fValue : Unit::conversion(fUnit).convertToDflt(fValue);
        return unit == internal ? inInternal : Unit::conversion(unit).convertToCurrent(inInternal);
    }
    double valueUI() const { return value(Unit::ui()); }
    /// The stored value, unconverted.
    double currentValue() const noexcept { return fValue; }
    System unit() const noexcept { return fUnit; }

    /// `v` in the internal unit; the flags stay.
    Derived& valueSet(double v) { return valueSet(v, Unit::internal()); }
    Derived& valueSet(double v, System unit) {
        fValue = v;
        fUnit = unit;
        return self();
    }
    /// `v` in the UI unit, with match UI as given.
    Derived& valueSetUI(double v, bool matchUI) {
        fValue = v;
        fUnit = Unit::ui();
        setMatch(matchUI);
        return self();
    }

    /// Clears match UI and converts into `unit`.
    void convertInto(System unit) {
        setMatch(false);
        if (unit != fUnit) {
            fValue = value(unit);
            fUnit = unit;
        }
    }
    /// Converts into the UI unit and sets match UI.
    void convertIntoMatchUI() {
        const System ui = Unit::ui();
        if (ui != fUnit) {
            fValue = value(ui);
            fUnit = ui;
        }
        setMatch(true);
    }
    void updateIfMatchUI() {
        if (isMatchUI())
            convertIntoMatchUI();
    }
    bool isMatchUI() const noexcept { return (fFlags & kMatchUI) != 0; }

    Derived& setFrom(const Derived& other) noexcept { return self() = other; }

    /// Equal when the other, in this value's unit, is within 1e-10.
    // Taking the base keeps C++20's reversed candidates from being ambiguous with derived operands.
    bool operator==(const TunitValue& o) const {
        return std::fabs(fValue - o.value(fUnit)) <= 1e-10;
    }
    bool operator!=(const TunitValue& o) const { return !(*this == o); }
    Derived& operator+=(const Derived& o) {
        fValue += o.value(fUnit);
        return self();
    }
    Derived& operator-=(const Derived& o) {
        fValue -= o.value(fUnit);
        return self();
    }
    Derived& operator*=(double factor) noexcept {
        fValue *= factor;
        return self();
    }
    /// Nothing for a divisor of magnitude 1e-10 or less.
    Derived& operator/=(double divisor) noexcept {
        if (std::fabs(divisor) > 1e-10)
            fValue /= divisor;
        return self();
    }

protected:
    static constexpr uint32_t kMatchUI = 1;
    TunitValue(double v, System unit, bool matchUI) : fValue(v), fUnit(unit) {
        setMatch(matchUI);
        if (matchUI && unit != Unit::ui())
            convertIntoMatchUI();
    }
    void setMatch(bool on) noexcept { fFlags = on ? fFlags | kMatchUI : fFlags & ~kMatchUI; }
    Derived& self() noexcept { return static_cast<Derived&>(*this); }

    double fValue;
    System fUnit;
    uint32_t fFlags = 0;
};

} // namespace foundation::detail

/// A length in a unit.
class FOUNDATION_API Tlinear : public foundation::detail::TunitValue<Tunit, Tlinear> {
public:
    /// 0 in the UI unit, match UI as given.
    explicit Tlinear(bool matchUI = false) : TunitValue(0, Tunit::ui(), matchUI) {}
    /// `v` in `unit`; with match UI, converted into the UI unit at once.
    Tlinear(double v, Tunit::TunitSystem unit, bool matchUI = false)
        : TunitValue(v, unit, matchUI) {}

    double mm() const { return value(Tunit::kMilliMeter); }
    double cm() const { return value(Tunit::kCentiMeter); }
    double m() const { return value(Tunit::kMeter); }
    double km() const { return value(Tunit::kKiloMeter); }
    double in() const { return value(Tunit::kInch); }
    double ft() const { return value(Tunit::kFoot); }
    double yd() const { return value(Tunit::kYard); }
    double mi() const { return value(Tunit::kMile); }
    Tlinear& mmSet(double v) { return valueSet(v, Tunit::kMilliMeter); }
    Tlinear& cmSet(double v) { return valueSet(v, Tunit::kCentiMeter); }
    Tlinear& mSet(double v) { return valueSet(v, Tunit::kMeter); }
    Tlinear& kmSet(double v) { return valueSet(v, Tunit::kKiloMeter); }
    Tlinear& inSet(double v) { return valueSet(v, Tunit::kInch); }
    Tlinear& ftSet(double v) { return valueSet(v, Tunit::kFoot); }
    Tlinear& ydSet(double v) { return valueSet(v, Tunit::kYard); }
    Tlinear& miSet(double v) { return valueSet(v, Tunit::kMile); }
};

/// The sum, in the left operand's unit and flags.
inline Tlinear operator+(const Tlinear& a, const Tlinear& b) {
    return Tlinear(a) += b;
}

/// An angle in a unit.
class FOUNDATION_API Tangle : public foundation::detail::TunitValue<TangleUnit, Tangle> {
public:
    /// `v` in the internal unit, match UI clear.
    Tangle(double v = 0) : TunitValue(v, TangleUnit::internal(), false) {}
    Tangle(double v, TangleUnit::TangleUnitSystem unit, bool matchUI = false)
        : TunitValue(v, unit, matchUI) {}

    double radians() const { return value(TangleUnit::kRadians); }
    double degrees() const { return value(TangleUnit::kDegrees); }
    double minutes() const { return value(TangleUnit::kMinutes); }
    double seconds() const { return value(TangleUnit::kSeconds); }
    /// Sets the angle to `d` degrees, stored in degrees; match UI stays.
    Tangle& setDegrees(double d) { return valueSet(d, TangleUnit::kDegrees); }
    /// Sets the angle to `r` radians, stored in radians; match UI stays.
    Tangle& setRadians(double r) { return valueSet(r, TangleUnit::kRadians); }
    /// As for lengths; with match UI set, also convertIntoMatchUI.
    Tangle& valueSetUI(double v, bool matchUI) {
        TunitValue::valueSetUI(v, matchUI);
        if (matchUI)
            convertIntoMatchUI();
        return *this;
    }

    /// Reduces the angle, in degrees, into [-360, 360]: while above 360 subtract 360, while
    /// below -360 add 360 (360 and -360 stay). Written back only when it changed.
    void normalize();
    /// While below 0 add 360.
    void makePositive();
    /// While above 0 subtract 360.
    void makeNegative();

    // Exact comparisons, the other angle in this angle's unit.
    bool operator<(const Tangle& o) const { return fValue < o.value(fUnit); }
    bool operator<=(const Tangle& o) const { return fValue <= o.value(fUnit); }
    bool operator>(const Tangle& o) const { return fValue > o.value(fUnit); }
    bool operator>=(const Tangle& o) const { return fValue >= o.value(fUnit); }

    static const Tangle sZero;
    static const Tangle sQuarter;
    static const Tangle sHalf;
    static const Tangle sFull;

private:
    /// Writes `degrees` back in this angle's unit when it differs from `before`.
    void storeDegrees(double degrees, double before);
};

/// The negated value in the same unit, match UI clear.
inline Tangle operator-(const Tangle& a) {
    return Tangle(-a.currentValue(), a.unit(), false);
}
inline Tangle operator+(const Tangle& a, const Tangle& b) {
    return Tangle(a) += b;
}
inline Tangle operator-(const Tangle& a, const Tangle& b) {
    return Tangle(a) -= b;
}
inline Tangle operator*(const Tangle& a, double factor) {
    return Tangle(a) *= factor;
}
inline Tangle operator/(const Tangle& a, double divisor) {
    return Tangle(a) /= divisor;
}
