// Unit systems: lengths (`Tunit`), angles (`TangleUnit`) and animation time (`TtimeUnit`), each
// with a process-wide internal unit that values are stored in and a user-interface (UI) unit they
// are shown in. A conversion object holds the two factors between its unit and the internal one;
// the factors are exact ratios of the unit sizes (lengths in tenths of a millimetre, angles in
// seconds of arc, so that every size but the radian is a whole number) rounded once to a double.
// The per-unit conversion objects are built on first use against the internal unit of that
// moment, so the internal units are set once, before the first conversion. Changing a UI unit
// fires its trigger ("linearUnitChanged", "angularUnitChanged", "timeUnitChanged") after the new
// unit is stored. `TunitNames` maps units to their display names in the resource library. All
// process-wide state here assumes one thread, like the rest of the library.
#pragma once

#include <foundation/container/Tarray.h>
#include <foundation/core/api.h>
#include <foundation/notify/Ttrigger.h>
#include <foundation/string/Tstring.h>

class TunitPtrArray;
class TangleUnitPtrArray;

/// A length unit and its conversion to and from the internal length unit.
class FOUNDATION_API Tunit {
public:
    enum TunitSystem : int32_t {
        kInch = 0,
        kFoot = 1,
        kYard = 2,
        kMile = 3,
        kMilliMeter = 4,
        kCentiMeter = 5,
        kKiloMeter = 6,
        kMeter = 7,
    };
    static constexpr int kUnitCount = 8;
    using TunitSystemType = TunitSystem;

    /// The UI unit.
    Tunit();
    explicit Tunit(TunitSystem unit) { setCurrentUnit(unit); }
    Tunit(const Tunit&) noexcept = default;
    Tunit& operator=(const Tunit&) noexcept = default;

    TunitSystem currentUnit() const noexcept { return fUnit; }
    /// Sets the unit and recomputes both factors against the internal unit.
    void setCurrentUnit(TunitSystem unit);
    /// An internal-unit value in this unit (unchanged when this unit is the internal one).
    double convertToCurrent(double value) const noexcept {
        return fUnit == fsInternal ? value : value * fToCurrent;
    }
    /// A value in this unit in the internal unit (unchanged when this unit is the internal one).
    double convertToDflt(double value) const noexcept {
        return fUnit == fsInternal ? value : value * fToDefault;
    }
    double toCurrentFactor() const noexcept { return fToCurrent; }
    double toDefaultFactor() const noexcept { return fToDefault; }

    static TunitSystem internal() noexcept { return fsInternal; }
    static void setInternal(TunitSystem unit) noexcept { fsInternal = unit; }
    static TunitSystem ui() noexcept { return fsUI; }
    /// Stores the UI unit, then fires "linearUnitChanged" (on every call).
    static void setUI(TunitSystem unit);
    /// The conversion object of `unit` (built on first use; an unknown unit gives the internal
    /// unit's object).
    static const Tunit& conversion(TunitSystem unit);
    static double internalToUI(double value);
    static double uiToInternal(double value);
    static float internalToUI(float value) { return float(internalToUI(double(value))); }
    static float uiToInternal(float value) { return float(uiToInternal(double(value))); }
    /// "linearUnitChanged": fired when the UI length unit is set.
    static Ttrigger linearUnitChanged;

private:
    void computeConversionFactors();
    static const Tunit& buildConversion(TunitSystem unit);

    TunitSystem fUnit = kCentiMeter;
    double fToCurrent = 1;
    double fToDefault = 1;

    static TunitSystem fsInternal;
    static TunitSystem fsUI;
    // The per-unit conversion objects, made on first use and kept for the process.
    static TunitPtrArray* fsConversions;
};

/// An angle unit and its conversion to and from the internal angle unit.
class FOUNDATION_API TangleUnit {
public:
    enum TangleUnitSystem : int32_t { kRadians = 0, kDegrees = 1, kMinutes = 2, kSeconds = 3 };
    static constexpr int kUnitCount = 4;
    using TunitSystemType = TangleUnitSystem;

    /// The UI unit.
    TangleUnit();
    explicit TangleUnit(TangleUnitSystem unit) { setCurrentUnit(unit); }
    /// Copies the unit and recomputes its factors.
    TangleUnit(const TangleUnit& other) { setCurrentUnit(other.fUnit); }
    TangleUnit& operator=(const TangleUnit&) noexcept = default;

    TangleUnitSystem currentUnit() const noexcept { return fUnit; }
    void setCurrentUnit(TangleUnitSystem unit);
    double convertToCurrent(double value) const noexcept {
        return fUnit == fsInternal ? value : value * fToCurrent;
    }
    double convertToDflt(double value) const noexcept {
        return fUnit == fsInternal ? value : value * fToDefault;
    }
    double toCurrentFactor() const noexcept { return fToCurrent; }
    double toDefaultFactor() const noexcept { return fToDefault; }

    static TangleUnitSystem internal() noexcept { return fsInternal; }
    static void setInternal(TangleUnitSystem unit) noexcept { fsInternal = unit; }
    static TangleUnitSystem ui() noexcept { return fsUI; }
    /// Stores the UI unit, then fires "angularUnitChanged" (on every call).
    static void setUI(TangleUnitSystem unit);
    static const TangleUnit& conversion(TangleUnitSystem unit);
    static double internalToUI(double value);
    static double uiToInternal(double value);
    static float internalToUI(float value) { return float(internalToUI(double(value))); }
    static float uiToInternal(float value) { return float(uiToInternal(double(value))); }
    /// "angularUnitChanged": fired when the UI angle unit is set.
    static Ttrigger angularUnitChanged;

private:
    void computeConversionFactors();
    static const TangleUnit& buildConversion(TangleUnitSystem unit);

    TangleUnitSystem fUnit = kRadians;
    double fToCurrent = 1;
    double fToDefault = 1;

    static TangleUnitSystem fsInternal;
    static TangleUnitSystem fsUI;
    static TangleUnitPtrArray* fsConversions;
};

/// Animation time units: hours to milliseconds, frames at the common rates, and 12 for the
/// current UI time unit. 11 and values above 12 have no ticks per unit.
enum TtimeUnitSystem : int32_t {
    kTimeHours = 0,
    kTimeMinutes = 1,
    kTimeSeconds = 2,
    kTimeMilliseconds = 3,
    kTimeFrames15 = 4,
    kTimeFrames24 = 5,
    kTimeFrames25 = 6,
    kTimeFrames30 = 7,
    kTimeFrames48 = 8,
    kTimeFrames50 = 9,
    kTimeFrames60 = 10,
    kTimeCurrentUnit = 12,
};

namespace foundation::detail {
/// Ticks (1/6000 s) per unit for units 0 to 10; 0 for any other value.
inline constexpr int32_t ticksPerUnit(int32_t unit) noexcept {
    constexpr int32_t kTicks[] = {21600000, 360000, 6000, 6, 400, 250, 240, 200, 125, 120, 100};
    return unit >= 0 && unit <= 10 ? kTicks[unit] : 0;
}
} // namespace foundation::detail

/// An animation time unit; the internal representation is always ticks.
class FOUNDATION_API TtimeUnit {
public:
    /// The global current (UI) time unit.
    TtimeUnit();
    explicit TtimeUnit(TtimeUnitSystem unit) noexcept : fUnit(unit) {}
    TtimeUnit(const TtimeUnit&) noexcept = default;
    TtimeUnit& operator=(const TtimeUnit&) noexcept = default;

    TtimeUnitSystem currentUnit() const noexcept { return fUnit; }
    void setCurrentUnit(TtimeUnitSystem unit) noexcept { fUnit = unit; }

    /// The global current time unit.
    static TtimeUnitSystem ui() noexcept;
    /// Sets the global current time unit, then fires "timeUnitChanged" (on every call).
    static void setUI(TtimeUnitSystem unit);
    /// The object of unit 0 to 10 (an other value gives the UI unit's, or seconds).
    static const TtimeUnit& conversion(TtimeUnitSystem unit);
    /// The ticks of a value in the UI time unit, rounded as TanimTime::setValue rounds.
    static long uiToInternal(double value);
    /// A tick count in the UI time unit.
    static double internalToUI(long ticks);
    /// "timeUnitChanged": fired when the UI time unit is set.
    static Ttrigger timeUnitChanged;

private:
    TtimeUnitSystem fUnit;
};

/// The per-unit conversion objects, owned by their arrays.
FOUNDATION_TYPED_ARRAY(TunitPtrArray, Tunit*);
FOUNDATION_TYPED_ARRAY(TangleUnitPtrArray, TangleUnit*);
FOUNDATION_TYPED_ARRAY(TtimeUnitPtrArray, TtimeUnit*);

// Inline: every conversion of a length or an angle between units goes through these.
inline const Tunit& Tunit::conversion(TunitSystem unit) {
    if (fsConversions && unsigned(unit) < unsigned(kUnitCount))
        return *(*fsConversions)[unsigned(unit)];
    return buildConversion(unit);
}

inline const TangleUnit& TangleUnit::conversion(TangleUnitSystem unit) {
    if (fsConversions && unsigned(unit) < unsigned(kUnitCount))
        return *(*fsConversions)[unsigned(unit)];
    return buildConversion(unit);
}

/// Display names of units, from the resource library's numbered texts.
class FOUNDATION_API TunitNames {
public:
    virtual ~TunitNames();

    /// Writes the long or short name of the unit into `name`; a unit outside the tables leaves
    /// it unchanged.
    static void setToLongName(const Tunit& unit, Tstring& name);
    static void setToLongName(const TangleUnit& unit, Tstring& name);
    static void setToLongName(const TtimeUnit& unit, Tstring& name);
    static void setToLongName(Tunit::TunitSystem unit, Tstring& name);
    static void setToLongName(TangleUnit::TangleUnitSystem unit, Tstring& name);
    static void setToLongName(TtimeUnitSystem unit, Tstring& name);
    static void setToShortName(const Tunit& unit, Tstring& name);
    static void setToShortName(const TangleUnit& unit, Tstring& name);
    static void setToShortName(const TtimeUnit& unit, Tstring& name);
    static void setToShortName(Tunit::TunitSystem unit, Tstring& name);
    static void setToShortName(TangleUnit::TangleUnitSystem unit, Tstring& name);
    static void setToShortName(TtimeUnitSystem unit, Tstring& name);

    /// When `name` is a unit's short or long name, sets `unit` to it (recomputing its factors)
    /// and answers true; otherwise false, leaving `unit` as it was. Linear names are tried in the
    /// order millimetre, centimetre, metre, kilometre, inch, foot, yard, mile; angular names in
    /// the order radian, degree, minute, second; each short before long; time names 0 to 10.
    static bool setFromName(const Tstring& name, Tunit& unit);
    static bool setFromName(const Tstring& name, TangleUnit& unit);
    static bool setFromName(const Tstring& name, TtimeUnit& unit);
};
