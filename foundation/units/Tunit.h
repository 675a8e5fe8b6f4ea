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

#include <atomic>

class TunitPtrArray;
class TangleUnitPtrArray;

namespace foundation::detail {

/// The length units, by value.
enum TlinearUnitSystem : int32_t {
    kInch = 0,
    kFoot = 1,
    kYard = 2,
    kMile = 3,
    kMilliMeter = 4,
    kCentiMeter = 5,
    kKiloMeter = 6,
    kMeter = 7,
};
/// The angle units, by value.
enum TangularUnitSystem : int32_t { kRadians = 0, kDegrees = 1, kMinutes = 2, kSeconds = 3 };

/// What lengths and angles share: a unit, its two factors against the process-wide internal
/// unit, the internal and UI units, the per-unit conversion objects and the conversions. The
/// process-wide state lives in `Derived` (exported with it); `Derived` also supplies
/// ratio(from, to), the size ratio of two units rounded once, buildConversion (the table made on
/// first use) and unitChanged (its trigger).
template <class Derived, class System, int Count> class TunitConversion {
public:
    static constexpr int kUnitCount = Count;
    using TunitSystemType = System;

    System currentUnit() const noexcept { return fUnit; }
    /// Sets the unit and recomputes both factors against the internal unit.
    void setCurrentUnit(System unit) {
        fUnit = unit;
        const System internal = Derived::fsInternal;
        if (unit == internal || unsigned(unit) >= unsigned(Count) ||
            unsigned(internal) >= unsigned(Count)) {
            fToCurrent = fToDefault = 1;
            return;
        }
        fToCurrent = Derived::ratio(internal, unit); // size(internal) / size(current)
        fToDefault = Derived::ratio(unit, internal);
    }
    /// An internal-unit value in this unit (unchanged when this unit is the internal one).
    double convertToCurrent(double value) const noexcept {
        return fUnit == Derived::fsInternal ? value : value * fToCurrent;
    }
    /// A value in this unit in the internal unit (unchanged when this unit is the internal one).
    double convertToDflt(double value) const noexcept {
        return fUnit == Derived::fsInternal ? value : value * fToDefault;
    }
    double toCurrentFactor() const noexcept { return fToCurrent; }
    double toDefaultFactor() const noexcept { return fToDefault; }

    static System internal() noexcept { return Derived::fsInternal; }
    static void setInternal(System unit) noexcept { Derived::fsInternal = unit; }
    static System ui() noexcept { return Derived::fsUI; }
    /// Stores the UI unit, then fires the unit's trigger (on every call).
    static void setUI(System unit) {
        Derived::fsUI = unit;
        Derived::unitChanged().trigger();
    }
    /// The conversion object of `unit` (built on first use; an unknown unit gives the internal
    /// unit's object). Inline: every conversion between units goes through it.
    static const Derived& conversion(System unit) {
        // The table is published once, complete, by buildConversion; an acquiring load is a
        // plain load on common processors.
        auto* table = std::atomic_ref(Derived::fsConversions).load(std::memory_order_acquire);
        if (table && unsigned(unit) < unsigned(Count))
            return *(*table)[unsigned(unit)];
        return Derived::buildConversion(unit);
    }
    static double internalToUI(double value) {
        return internal() == ui() ? value : conversion(ui()).convertToCurrent(value);
    }
    static double uiToInternal(double value) {
        return internal() == ui() ? value : conversion(ui()).convertToDflt(value);
    }
    static float internalToUI(float value) { return float(internalToUI(double(value))); }
    static float uiToInternal(float value) { return float(uiToInternal(double(value))); }

protected:
    explicit TunitConversion(System unit) { setCurrentUnit(unit); }

    System fUnit{};
    double fToCurrent = 1;
    double fToDefault = 1;
};

} // namespace foundation::detail

/// A length unit and its conversion to and from the internal length unit.
class FOUNDATION_API Tunit
    : public foundation::detail::TunitConversion<Tunit, foundation::detail::TlinearUnitSystem, 8> {
public:
    using TunitSystem = foundation::detail::TlinearUnitSystem;
    using enum foundation::detail::TlinearUnitSystem;

    /// The UI unit.
    Tunit() : TunitConversion(fsUI) {}
    explicit Tunit(TunitSystem unit) : TunitConversion(unit) {}
    Tunit(const Tunit&) noexcept = default;
    Tunit& operator=(const Tunit&) noexcept = default;

    /// "linearUnitChanged": fired when the UI length unit is set.
    static Ttrigger linearUnitChanged;

private:
    friend TunitConversion;
    static double ratio(TunitSystem from, TunitSystem to) noexcept;
    static const Tunit& buildConversion(TunitSystem unit);
    static Ttrigger& unitChanged() noexcept { return linearUnitChanged; }

    static TunitSystem fsInternal;
    static TunitSystem fsUI;
    // The per-unit conversion objects, made on first use and kept for the process.
    static TunitPtrArray* fsConversions;
};

/// An angle unit and its conversion to and from the internal angle unit.
class FOUNDATION_API TangleUnit
    : public foundation::detail::TunitConversion<TangleUnit, foundation::detail::TangularUnitSystem,
                                                 4> {
public:
    using TangleUnitSystem = foundation::detail::TangularUnitSystem;
    using enum foundation::detail::TangularUnitSystem;

    /// The UI unit.
    TangleUnit() : TunitConversion(fsUI) {}
    explicit TangleUnit(TangleUnitSystem unit) : TunitConversion(unit) {}
    /// Copies the unit and recomputes its factors.
    TangleUnit(const TangleUnit& other) : TunitConversion(other.fUnit) {}
    TangleUnit& operator=(const TangleUnit&) noexcept = default;

    /// "angularUnitChanged": fired when the UI angle unit is set.
    static Ttrigger angularUnitChanged;

private:
    friend TunitConversion;
    static double ratio(TangleUnitSystem from, TangleUnitSystem to) noexcept;
    static const TangleUnit& buildConversion(TangleUnitSystem unit);
    static Ttrigger& unitChanged() noexcept { return angularUnitChanged; }

    static TangleUnitSystem fsInternal;
    static TangleUnitSystem fsUI;
    static TangleUnitPtrArray* fsConversions;
};

/// Animation time units: hours to milliseconds, frames at the common rates, 12 for the current UI
/// time unit, and frames at the NTSC rates (24, 30 and 60 fps slowed by 1000/1001; the
/// drop-frame forms count the same frames and differ only in their SMPTE text). 11, and values
/// above 17, have no ticks per unit.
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
    kTimeFrames23976 = 13,    ///< 24000/1001 fps
    kTimeFrames2997 = 14,     ///< 30000/1001 fps, non-drop SMPTE text
    kTimeFrames2997Drop = 15, ///< 30000/1001 fps, drop-frame SMPTE text
    kTimeFrames5994 = 16,     ///< 60000/1001 fps, non-drop SMPTE text
    kTimeFrames5994Drop = 17, ///< 60000/1001 fps, drop-frame SMPTE text
};

namespace foundation::detail {
/// Ticks (1/6000 s) per unit for units 0 to 10; 0 for any other value (the NTSC frames are not a
/// whole number of ticks: see ticksPerUnitRatio).
inline constexpr int32_t ticksPerUnit(int32_t unit) noexcept {
    constexpr int32_t kTicks[] = {21600000, 360000, 6000, 6, 400, 250, 240, 200, 125, 120, 100};
    return unit >= 0 && unit <= 10 ? kTicks[unit] : 0;
}

/// Ticks per unit as an exact fraction: whole for units 0 to 10; for the NTSC frames 1001/4
/// (23.976 fps: 250.25 ticks), 1001/5 (29.97 fps: 200.2 ticks) and 1001/10 (59.94 fps: 100.1
/// ticks); numerator 0 for a unit without ticks.
struct TticksRatio {
    int32_t numerator;
    int32_t denominator;
};
inline constexpr TticksRatio ticksPerUnitRatio(int32_t unit) noexcept {
    if (const int32_t whole = ticksPerUnit(unit))
        return {whole, 1};
    switch (unit) {
    case kTimeFrames23976: return {1001, 4};
    case kTimeFrames2997:
    case kTimeFrames2997Drop: return {1001, 5};
    case kTimeFrames5994:
    case kTimeFrames5994Drop: return {1001, 10};
    default: return {0, 1};
    }
}

/// The frames a SMPTE label counts per second of the unit (15 to 60; 24, 30 or 60 for the NTSC
/// rates), or 0 when `unit` is not a frame unit.
inline constexpr int32_t nominalFrameRate(int32_t unit) noexcept {
    constexpr int32_t kRates[] = {15, 24, 25, 30, 48, 50, 60};
    if (unit >= kTimeFrames15 && unit <= kTimeFrames60)
        return kRates[unit - kTimeFrames15];
    switch (unit) {
    case kTimeFrames23976: return 24;
    case kTimeFrames2997:
    case kTimeFrames2997Drop: return 30;
    case kTimeFrames5994:
    case kTimeFrames5994Drop: return 60;
    default: return 0;
    }
}

/// Whether `unit` labels its frames drop-frame.
inline constexpr bool isDropFrame(int32_t unit) noexcept {
    return unit == kTimeFrames2997Drop || unit == kTimeFrames5994Drop;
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

    /// Whether `unit` counts frames (15 to 60 fps and the NTSC rates; 12 is not resolved).
    static bool isFrameUnit(TtimeUnitSystem unit) noexcept {
        return foundation::detail::nominalFrameRate(unit) != 0;
    }

    /// The global current time unit.
    static TtimeUnitSystem ui() noexcept;
    /// Sets the global current time unit, then fires "timeUnitChanged" (on every call).
    static void setUI(TtimeUnitSystem unit);
    /// The object of unit 0 to 10 or 13 to 17 (an other value gives the UI unit's, or seconds).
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

/// Display names of units, from the resource library's numbered texts, and the time units'
/// abbreviations.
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
    /// the order radian, degree, minute, second; each short before long; time names 0 to 10,
    /// then 13 to 17, then the time units' abbreviations (see setToAbbreviation).
    static bool setFromName(const Tstring& name, Tunit& unit);
    static bool setFromName(const Tstring& name, TangleUnit& unit);
    static bool setFromName(const Tstring& name, TtimeUnit& unit);

    /// Writes the abbreviation of a time unit, a name without blanks for command lines and
    /// settings, into `name`: "h", "min", "s", "ms", "15fps" ... "60fps", "23.976fps",
    /// "29.97fps", "29.97df", "59.94fps", "59.94df". A unit without one leaves it unchanged.
    /// (The lengths' and angles' short names, "mm", "in", "deg" ..., already have no blanks.)
    static void setToAbbreviation(TtimeUnitSystem unit, Tstring& name);
};
