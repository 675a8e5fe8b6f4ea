// Conversion factors, the lazily built conversion tables, the unit-change triggers and the unit
// names. Sizes are held as whole numbers where the unit allows (tenths of a millimetre, seconds of
// arc) so that a factor is one correctly rounded division; only the radian, 648000/pi seconds of
// arc, brings pi in, and then the whole-number part of the ratio is formed first and divided by
// (or into) pi once.
#include <foundation/units/Tunit.h>

#include <foundation/units/TanimTime.h>

#include <atomic>
#include <cmath>
#include <numbers>

namespace {

// Tenths of a millimetre per unit, in the order of Tunit::TunitSystem.
constexpr double kLengthTenthsOfMm[Tunit::kUnitCount] = {254, 3048, 9144, 16093440,
                                                         10,  100,  1e7,  1e4};
// Seconds of arc per unit for degree, minute and second (the radian is 648000 / pi).
constexpr double kAngleSeconds[TangleUnit::kUnitCount] = {0, 3600, 60, 1};

bool knownLength(int unit) {
    return unit >= 0 && unit < Tunit::kUnitCount;
}

bool knownAngle(int unit) {
    return unit >= 0 && unit < TangleUnit::kUnitCount;
}

/// size(from) / size(to) for angles, rounded once.
double angleRatio(int from, int to) {
    if (from == to)
        return 1;
    if (from == TangleUnit::kRadians) // (648000 / pi) / s = (648000 / s) / pi
        return (648000 / kAngleSeconds[to]) / std::numbers::pi;
    if (to == TangleUnit::kRadians) // s / (648000 / pi) = pi / (648000 / s)
        return std::numbers::pi / (648000 / kAngleSeconds[from]);
    return kAngleSeconds[from] / kAngleSeconds[to];
}

} // namespace

Tunit::TunitSystem Tunit::fsInternal = Tunit::kCentiMeter;
Tunit::TunitSystem Tunit::fsUI = Tunit::kCentiMeter;
TangleUnit::TangleUnitSystem TangleUnit::fsInternal = TangleUnit::kRadians;
TangleUnit::TangleUnitSystem TangleUnit::fsUI = TangleUnit::kDegrees;
TunitPtrArray* Tunit::fsConversions = nullptr;
TangleUnitPtrArray* TangleUnit::fsConversions = nullptr;

Ttrigger Tunit::linearUnitChanged("linearUnitChanged");
Ttrigger TangleUnit::angularUnitChanged("angularUnitChanged");
Ttrigger TtimeUnit::timeUnitChanged("timeUnitChanged");

// ---- lengths and angles ----

double Tunit::ratio(TunitSystem from, TunitSystem to) noexcept {
    return kLengthTenthsOfMm[from] / kLengthTenthsOfMm[to];
}

// The conversion tables are built once, by whichever thread asks first (the initialisation of a
// local static waits for it), and published complete for the inline fast path.
const Tunit& Tunit::buildConversion(TunitSystem unit) {
    static TunitPtrArray* const table = [] {
        auto* built = new TunitPtrArray(kUnitCount);
        for (int u = 0; u < kUnitCount; ++u)
            built->addLast(new Tunit(TunitSystem(u)));
        std::atomic_ref(fsConversions).store(built, std::memory_order_release);
        return built;
    }();
    return *(*table)[knownLength(unit) ? unsigned(unit) : unsigned(fsInternal)];
}

double TangleUnit::ratio(TangleUnitSystem from, TangleUnitSystem to) noexcept {
    return angleRatio(from, to);
}

const TangleUnit& TangleUnit::buildConversion(TangleUnitSystem unit) {
    static TangleUnitPtrArray* const table = [] {
        auto* built = new TangleUnitPtrArray(kUnitCount);
        for (int u = 0; u < kUnitCount; ++u)
            built->addLast(new TangleUnit(TangleUnitSystem(u)));
        std::atomic_ref(fsConversions).store(built, std::memory_order_release);
        return built;
    }();
    return *(*table)[knownAngle(unit) ? unsigned(unit) : unsigned(fsInternal)];
}

// ---- time ----

TtimeUnit::TtimeUnit() : fUnit(TanimTime::globalCurrentTimeUnit()) {}

TtimeUnitSystem TtimeUnit::ui() noexcept {
    return TanimTime::globalCurrentTimeUnit();
}

void TtimeUnit::setUI(TtimeUnitSystem unit) {
    TanimTime::setGlobalCurrentTimeUnit(unit);
    timeUnitChanged.trigger();
}

namespace {
/// Whether `unit` is one of the units with ticks (0 to 10, 13 to 17).
bool timedUnit(int32_t unit) {
    return foundation::detail::ticksPerUnitRatio(unit).numerator != 0;
}
} // namespace

const TtimeUnit& TtimeUnit::conversion(TtimeUnitSystem unit) {
    // One object per unit value 0 to 17, indexed by value; 11 and 12 are never handed out.
    constexpr int kLast = kTimeFrames5994Drop;
    // The time units' objects, built once on first use and owned by their array for the whole
    // process.
    static TtimeUnitPtrArray* const table = [] {
        auto* built = new TtimeUnitPtrArray(kLast + 1);
        for (int u = 0; u <= kLast; ++u)
            built->addLast(new TtimeUnit(TtimeUnitSystem(u)));
        return built;
    }();
    int index = unit;
    if (!timedUnit(index))
        index = timedUnit(ui()) ? ui() : kTimeSeconds;
    return *(*table)[unsigned(index)];
}

long TtimeUnit::uiToInternal(double value) {
    return TanimTime(value, kTimeCurrentUnit).inTicks();
}

double TtimeUnit::internalToUI(long ticks) {
    return TanimTime(ticks).valueInThisUnit(kTimeCurrentUnit);
}

// ---- names ----

namespace {

constexpr int32_t kLengthShortId[Tunit::kUnitCount] = {1722, 1723, 1724, 1725,
                                                       1718, 1719, 1721, 1720};
constexpr int32_t kAngleShortId = 1726;
constexpr int32_t kLongAfterShort = 12; // the long names follow the short ones
constexpr int32_t kTimeNameId = 1742;

/// The name of `id` into `name`.
void load(int32_t id, Tstring& name) {
    name.set(TstringId(id));
}

// The orders in which names are matched.
constexpr Tunit::TunitSystem kLengthSearch[] = {
    Tunit::kMilliMeter, Tunit::kCentiMeter, Tunit::kMeter, Tunit::kKiloMeter,
    Tunit::kInch,       Tunit::kFoot,       Tunit::kYard,  Tunit::kMile};

} // namespace

TunitNames::~TunitNames() = default;

void TunitNames::setToShortName(Tunit::TunitSystem unit, Tstring& name) {
    if (knownLength(unit))
        load(kLengthShortId[unit], name);
}

void TunitNames::setToLongName(Tunit::TunitSystem unit, Tstring& name) {
    if (knownLength(unit))
        load(kLengthShortId[unit] + kLongAfterShort, name);
}

void TunitNames::setToShortName(TangleUnit::TangleUnitSystem unit, Tstring& name) {
    if (knownAngle(unit))
        load(kAngleShortId + unit, name);
}

void TunitNames::setToLongName(TangleUnit::TangleUnitSystem unit, Tstring& name) {
    if (knownAngle(unit))
        load(kAngleShortId + unit + kLongAfterShort, name);
}

void TunitNames::setToShortName(TtimeUnitSystem unit, Tstring& name) {
    if (timedUnit(unit)) // the names of 13 to 17 follow on, 1755 to 1759
        load(kTimeNameId + unit, name);
}

void TunitNames::setToLongName(TtimeUnitSystem unit, Tstring& name) {
    setToShortName(unit, name); // one name per time unit
}

void TunitNames::setToShortName(const Tunit& unit, Tstring& name) {
    setToShortName(unit.currentUnit(), name);
}

void TunitNames::setToLongName(const Tunit& unit, Tstring& name) {
    setToLongName(unit.currentUnit(), name);
}

void TunitNames::setToShortName(const TangleUnit& unit, Tstring& name) {
    setToShortName(unit.currentUnit(), name);
}

void TunitNames::setToLongName(const TangleUnit& unit, Tstring& name) {
    setToLongName(unit.currentUnit(), name);
}

void TunitNames::setToShortName(const TtimeUnit& unit, Tstring& name) {
    setToShortName(unit.currentUnit(), name);
}

void TunitNames::setToLongName(const TtimeUnit& unit, Tstring& name) {
    setToLongName(unit.currentUnit(), name);
}

namespace {

/// Sets `unit` to the first of `order` whose short or long name (in that order) is `name`.
template <class Unit, class System, size_t N>
bool matchName(const Tstring& name, Unit& unit, const System (&order)[N]) {
    Tstring candidate;
    for (System u : order) {
        TunitNames::setToShortName(u, candidate);
        bool found = candidate == name;
        if (!found) {
            TunitNames::setToLongName(u, candidate);
            found = candidate == name;
        }
        if (found) {
            unit.setCurrentUnit(u);
            return true;
        }
    }
    return false;
}

constexpr TangleUnit::TangleUnitSystem kAngleSearch[] = {
    TangleUnit::kRadians, TangleUnit::kDegrees, TangleUnit::kMinutes, TangleUnit::kSeconds};
constexpr TtimeUnitSystem kTimeSearch[] = {
    kTimeHours,      kTimeMinutes,        kTimeSeconds,    kTimeMilliseconds,
    kTimeFrames15,   kTimeFrames24,       kTimeFrames25,   kTimeFrames30,
    kTimeFrames48,   kTimeFrames50,       kTimeFrames60,   kTimeFrames23976,
    kTimeFrames2997, kTimeFrames2997Drop, kTimeFrames5994, kTimeFrames5994Drop};

// The abbreviations: the display names hold blanks ("frames at 25 fps (PAL)"), awkward on a
// command line or in a setting. They are identifiers rather than display texts, so they live
// here and not among the translated resource texts.
struct Tabbreviation {
    TtimeUnitSystem unit;
    const char* name;
};
constexpr Tabbreviation kTimeAbbreviations[] = {
    {kTimeHours, "h"},
    {kTimeMinutes, "min"},
    {kTimeSeconds, "s"},
    {kTimeMilliseconds, "ms"},
    {kTimeFrames15, "15fps"},
    {kTimeFrames24, "24fps"},
    {kTimeFrames25, "25fps"},
    {kTimeFrames30, "30fps"},
    {kTimeFrames48, "48fps"},
    {kTimeFrames50, "50fps"},
    {kTimeFrames60, "60fps"},
    {kTimeFrames23976, "23.976fps"},
    {kTimeFrames2997, "29.97fps"},
    {kTimeFrames2997Drop, "29.97df"},
    {kTimeFrames5994, "59.94fps"},
    {kTimeFrames5994Drop, "59.94df"},
};

} // namespace

void TunitNames::setToAbbreviation(TtimeUnitSystem unit, Tstring& name) {
    for (const Tabbreviation& a : kTimeAbbreviations)
        if (a.unit == unit) {
            name = Tstring(a.name);
            return;
        }
}

bool TunitNames::setFromName(const Tstring& name, Tunit& unit) {
    return matchName(name, unit, kLengthSearch);
}

bool TunitNames::setFromName(const Tstring& name, TangleUnit& unit) {
    return matchName(name, unit, kAngleSearch);
}

bool TunitNames::setFromName(const Tstring& name, TtimeUnit& unit) {
    if (matchName(name, unit, kTimeSearch)) // a time unit's long name is its short one
        return true;
    for (const Tabbreviation& a : kTimeAbbreviations)
        if (name == Tstring(a.name)) {
            unit.setCurrentUnit(a.unit);
            return true;
        }
    return false;
}
