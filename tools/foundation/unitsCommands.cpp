// `foundation units convert` and `foundation time`: lengths, angles and animation times through
// the library's unit classes. Unit names are the library's own short and long names (as the
// resource texts give them), so the tool accepts exactly what the library's users type.
#include "commands.h"

#include "cli.h"

#include <foundation/string/Tstring.h>
#include <foundation/units/TanimTime.h>
#include <foundation/units/Tlinear.h>
#include <foundation/units/Tunit.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

namespace foundation::tool {
namespace {

/// The short and long names of units 0 to count-1 of one kind, one "short (long)" per unit.
template <class System> std::string unitNames(int count) {
    std::string names;
    for (int unit = 0; unit < count; ++unit) {
        Tstring shortName;
        Tstring longName;
        TunitNames::setToShortName(static_cast<System>(unit), shortName);
        TunitNames::setToLongName(static_cast<System>(unit), longName);
        names.append(unit == 0 ? "" : ", ").append(*shortName).append(" (");
        names.append(*longName).append(")");
    }
    return names;
}

// The time units with ticks, in the order help lists them.
const TtimeUnitSystem kTimeUnits[] = {
    kTimeHours,      kTimeMinutes,        kTimeSeconds,    kTimeMilliseconds,
    kTimeFrames15,   kTimeFrames24,       kTimeFrames25,   kTimeFrames30,
    kTimeFrames48,   kTimeFrames50,       kTimeFrames60,   kTimeFrames23976,
    kTimeFrames2997, kTimeFrames2997Drop, kTimeFrames5994, kTimeFrames5994Drop};

/// One line per time unit: the library's abbreviation (no blanks, easy to type) or its name.
std::string timeUnitNames() {
    std::string names;
    for (const TtimeUnitSystem unit : kTimeUnits) {
        Tstring abbreviation;
        Tstring longName;
        TunitNames::setToAbbreviation(unit, abbreviation);
        TunitNames::setToLongName(unit, longName);
        names.append(names.empty() ? "  " : "\n  ").append(*abbreviation).append(" or \"");
        names.append(*longName).append("\"");
    }
    return names;
}

std::string unitsUsage() {
    return join("usage: foundation units convert VALUE FROM TO\n"
                "\n"
                "Converts VALUE from the unit FROM to the unit TO, both lengths or both angles,\n"
                "and prints the result, as the shortest decimal text that reads back as exactly\n"
                "the same double, and the unit's short name. VALUE is a decimal number (\"-5\",\n"
                "\"2.5e3\", \"1e-320\"); hexadecimal, infinities and NaN are refused. A \"--\"\n"
                "before the operands is allowed.\n"
                "lengths: ",
                unitNames<Tunit::TunitSystem>(Tunit::kUnitCount),
                "\nangles: ", unitNames<TangleUnit::TangleUnitSystem>(TangleUnit::kUnitCount),
                "\n\nexit status: 0 done, 1 a result beyond the range of a double, 2 usage error\n"
                "(a value or unit not understood).\n");
}

std::string timeUsage() {
    return join(
        "usage: foundation time VALUE UNIT [--frames UNIT]\n"
        "\n"
        "Prints the time VALUE in UNIT as ticks (6000 a second), seconds and SMPTE text\n"
        "HH:MM:SS:FF (HH:MM:SS;FF drop-frame). The frames counted are those of --frames, else\n"
        "of UNIT when it is a frame unit, else hundredths of a second. UNIT may also be\n"
        "\"ticks\".\n"
        "units:\n",
        timeUnitNames(),
        "\n\nexit status: 0 done, 1 a time beyond the range of ticks, 2 usage error (a value\n"
        "or unit not understood).\n");
}

/// Reads `text` whole as a finite decimal number (an optional sign, digits with an optional
/// point, an optional exponent; subnormal values included). Answers false with the usage error's
/// message in `problem`. std::from_chars rather than strtod: strtod also takes hexadecimal
/// ("0x10") and flags subnormal results as range errors.
bool parseNumber(const std::string& text, double& value, std::string& problem) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+')
        ++first;
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (error == std::errc::result_out_of_range && end == last) {
        problem = join("\"", text, "\" is beyond the range of a double");
        return false;
    }
    if (first == last || error != std::errc() || end != last || !std::isfinite(value) ||
        (first != text.data() && *first == '-')) {
        problem = join("\"", text, "\" is not a number");
        return false;
    }
    return true;
}

/// The shortest text that reads back as exactly `value`.
std::string shortestText(double value) {
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::string();
}

template <class Unit> bool unitByName(const std::string& name, Unit& unit) {
    return TunitNames::setFromName(Tstring(name.c_str()), unit);
}

/// Converts `value` (as the user wrote it: `text`) when `from` names a unit of this kind (`kind`,
/// "a length unit" or "an angle unit"): the exit code; -1 when `from` is not of this kind.
template <class Unit, class Value>
int convertAs(double value, const std::string& text, const std::string& from, const std::string& to,
              const char* kind) {
    Unit fromUnit;
    Unit toUnit;
    if (!unitByName(from, fromUnit))
        return -1;
    if (!unitByName(to, toUnit))
        return usageError("units convert", join("\"", to, "\" is not ", kind));
    const Value converted(value, fromUnit.currentUnit());
    const double result = converted.value(toUnit.currentUnit());
    // A value near the top of the doubles can overflow in the conversion: "inf" is no answer.
    if (!std::isfinite(result))
        return failure("units convert",
                       join(text, " ", from, " in ", to, " is beyond the range of a double"));
    Tstring name;
    TunitNames::setToShortName(toUnit, name);
    std::printf("%s %s\n", shortestText(result).c_str(), *name);
    return kExitOk;
}

} // namespace

int unitsCommand(const Args& args) {
    if (wantsHelp(args))
        return printHelp(unitsUsage(), args);
    // No options: a word starting with '-' is a negative value, and the first "--" (as scripts
    // write before a value that may be negative) is only dropped.
    Args words = args;
    if (const auto end = std::find(words.begin(), words.end(), "--"); end != words.end())
        words.erase(end);
    if (words.empty() || words[0] != "convert")
        return usageError("units", "expected convert");
    if (words.size() != 4)
        return usageError("units convert", "expected VALUE FROM TO");
    double value = 0;
    if (std::string problem; !parseNumber(words[1], value, problem))
        return usageError("units convert", problem);
    if (const int status =
            convertAs<Tunit, Tlinear>(value, words[1], words[2], words[3], "a length unit");
        status >= 0)
        return status;
    if (const int status =
            convertAs<TangleUnit, Tangle>(value, words[1], words[2], words[3], "an angle unit");
        status >= 0)
        return status;
    return usageError("units convert", join("\"", words[2], "\" is not a unit"));
}

int timeCommand(const Args& args) {
    if (wantsHelp(args))
        return printHelp(timeUsage(), args);
    Args words;
    std::string framesName;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (!optionsEnded && args[i] == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && args[i] == "--frames") {
            if (i + 1 == args.size())
                return usageError("time", "--frames needs a UNIT");
            if (!framesName.empty())
                return usageError("time", "option --frames given twice");
            framesName = args[++i];
        } else if (!optionsEnded && args[i].rfind("--", 0) == 0) {
            return usageError("time", join("unknown option ", args[i]));
        } else {
            words.push_back(args[i]);
        }
    }
    if (words.size() != 2)
        return usageError("time", "expected VALUE UNIT");
    double value = 0;
    if (std::string problem; !parseNumber(words[0], value, problem))
        return usageError("time", problem);
    // Unit 11 has no ticks per unit: a value in it is taken as ticks.
    TtimeUnit unit(static_cast<TtimeUnitSystem>(11));
    if (words[1] != "ticks" && !unitByName(words[1], unit))
        return usageError("time", join("\"", words[1], "\" is not a time unit"));
    TtimeUnit frames(unit);
    if (!framesName.empty() &&
        (!unitByName(framesName, frames) || !TtimeUnit::isFrameUnit(frames.currentUnit())))
        return usageError("time", join("\"", framesName, "\" is not a frame unit"));
    // The SMPTE text counts the frames of the chosen rate, or hundredths of a second.
    const TtimeUnitSystem smpteRate =
        TtimeUnit::isFrameUnit(frames.currentUnit()) ? frames.currentUnit() : kTimeSeconds;
    // The library clamps a time beyond the tick range to its ends; a tool that printed the
    // clamped time would answer a different question than the one asked. The ticks are worked
    // out here as the library does (rounded for a unit with ticks, truncated for plain ticks)
    // so that the ends of the range themselves are accepted.
    const foundation::detail::TticksRatio perUnit =
        foundation::detail::ticksPerUnitRatio(unit.currentUnit());
    const bool plainTicks = unit.currentUnit() == static_cast<TtimeUnitSystem>(11);
    const double ticks = plainTicks
                             ? std::trunc(value)
                             : std::nearbyint(value * perUnit.numerator / perUnit.denominator);
    if (!(ticks >= double(INT32_MIN) && ticks <= double(INT32_MAX)))
        return failure("time", join(words[0], " ", words[1],
                                    " is beyond the range of times (2147483647 ticks, about 99 "
                                    "hours, either way)"));
    const TanimTime time(value, unit.currentUnit());
    std::printf("ticks %ld\nseconds %.15g\nsmpte %s\n", static_cast<long>(time.inTicks()),
                time.valueInThisUnit(kTimeSeconds), *time.valueInSmpteUnit(smpteRate));
    return kExitOk;
}

} // namespace foundation::tool
