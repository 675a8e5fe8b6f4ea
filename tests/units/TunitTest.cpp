// Unit systems: every factor between every pair of linear and of angular units checked against
// the GNU units program, the stated factors to the last bit, conversions with the initial and
// changed settings, the unit-change triggers, time units, and unit names both ways.
#include <foundation/notify/Ttrigger.h>
#include <foundation/units/TanimTime.h>
#include <foundation/units/Tunit.h>

#include "tests/testing/tempDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

namespace {

/// The factor "1 from = x to" for each pair, from one run of GNU units; empty when the program
/// is missing (the test set-up installs it).
std::vector<double> gnuUnits(const std::vector<std::pair<std::string, std::string>>& pairs) {
    // Each pair goes into the file as two lines, the unit to convert from and then the unit to
    // convert to, which units reads on standard input; -t has it answer each pair with one bare
    // number, and -d 15 gives that number 15 digits, enough for the 1e-13 tolerance used below.
    foundation::testing::TempDirectory dir("units");
    const std::string script = dir.file("pairs");
    std::string text;
    for (const auto& [from, to] : pairs)
        text += from + "\n" + to + "\n";
    foundation::testing::TempDirectory::write(script, text);
    std::vector<double> out;
    // If the pipe can't be opened, the result is empty. Error text goes to /dev/null, so it is
    // never read as a number. Reading stops at the first token that isn't a number, so an unknown
    // unit name leaves the vector shorter than the pair list, and the caller's size check reports
    // that.
    if (FILE* p = popen(("units -d 15 -t < '" + script + "' 2>/dev/null").c_str(), "r")) {
        double v;
        while (std::fscanf(p, "%lf", &v) == 1)
            out.push_back(v);
        pclose(p);
    }
    return out;
}

/// Restores the unit settings a test changes.
class unitSettings : public ::testing::Test {
protected:
    // Puts back centimetres for both internal and shown lengths, radians inside and degrees shown
    // for angles, and 24 frames per second shown for time. The tests of this fixture start from
    // these settings; for example, the exact factors in FactorsAreTheCorrectlyRoundedRatios are
    // relative to internal centimetres and radians.
    void TearDown() override {
        Tunit::setInternal(Tunit::kCentiMeter);
        Tunit::setUI(Tunit::kCentiMeter);
        TangleUnit::setInternal(TangleUnit::kRadians);
        TangleUnit::setUI(TangleUnit::kDegrees);
        TtimeUnit::setUI(kTimeFrames24);
    }
};

// Counts how often a trigger it is registered with reports a change, one per call of
// serverModified.
class Counting : public Tclient {
public:
    void serverModified(TclientServer*, const TserverMsg&) override { ++fCount; }
    int fCount = 0;
};

} // namespace

TEST_F(unitSettings, FactorsAgreeWithGnuUnits) {
    // The names must list the units in the order of Tunit::TunitSystem and
    // TangleUnit::TangleUnitSystem, with kUnitCount names each, because the loops below match
    // reference[k] to the unit indices i and c by position alone.
    const char* linearNames[] = {"inch", "foot", "yard", "mile", "mm", "cm", "km", "m"};
    const char* angularNames[] = {"radian", "degree", "arcmin", "arcsec"};
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const char* i : linearNames)
        for (const char* c : linearNames)
            pairs.push_back({i, c});
    for (const char* i : angularNames)
        for (const char* c : angularNames)
            pairs.push_back({i, c});
    const std::vector<double> reference = gnuUnits(pairs);
    ASSERT_EQ(reference.size(), pairs.size()) << "GNU units must be installed";
    size_t k = 0;
    // For internal unit i and unit c, toCurrentFactor must equal the reference answer to "1 i = x
    // c" within a relative 1e-13. toDefaultFactor is its reciprocal, so their product must be 1;
    // for inch to centimetre the two are 2.54 and 1 / 2.54.
    for (int i = 0; i < Tunit::kUnitCount; ++i)
        for (int c = 0; c < Tunit::kUnitCount; ++c, ++k) {
            SCOPED_TRACE(pairs[k].first + " -> " + pairs[k].second);
            // setInternal changes a global setting that the unit built on the next line reads;
            // TearDown puts centimetres back afterwards.
            Tunit::setInternal(Tunit::TunitSystem(i));
            const Tunit unit{Tunit::TunitSystem(c)};
            EXPECT_NEAR(unit.toCurrentFactor(), reference[k], reference[k] * 1e-13);
            EXPECT_NEAR(unit.toDefaultFactor() * reference[k], 1, 1e-13);
        }
    for (int i = 0; i < TangleUnit::kUnitCount; ++i)
        for (int c = 0; c < TangleUnit::kUnitCount; ++c, ++k) {
            SCOPED_TRACE(pairs[k].first + " -> " + pairs[k].second);
            TangleUnit::setInternal(TangleUnit::TangleUnitSystem(i));
            const TangleUnit unit{TangleUnit::TangleUnitSystem(c)};
            EXPECT_NEAR(unit.toCurrentFactor(), reference[k], reference[k] * 1e-13);
            EXPECT_NEAR(unit.toDefaultFactor() * reference[k], 1, 1e-13);
        }
}

TEST_F(unitSettings, FactorsAreTheCorrectlyRoundedRatios) {
    // Internal centimetre, current inch; internal radian, current degree: to the last bit. The
    // ratio 10 / 25.4 rounds to 0.3937007874015748; 1 / 2.54 in doubles (2.54 itself rounded
    // first) would be 0.39370078740157477, one unit in the last place below it.
    const Tunit inch(Tunit::kInch);
    EXPECT_EQ(inch.toCurrentFactor(), 0.3937007874015748);
    EXPECT_EQ(inch.toDefaultFactor(), 2.54);
    const TangleUnit degree(TangleUnit::kDegrees);
    // 180 / pi and pi / 180 rounded to doubles, also compared exactly rather than within a
    // tolerance.
    EXPECT_EQ(degree.toCurrentFactor(), 57.29577951308232);
    EXPECT_EQ(degree.toDefaultFactor(), 0.017453292519943295);
    // With the unit equal to the internal one, the factor is exactly 1 and a conversion gives back
    // its input bit for bit.
    const Tunit same(Tunit::kCentiMeter);
    EXPECT_EQ(same.toCurrentFactor(), 1);
    EXPECT_EQ(same.convertToCurrent(1.2345), 1.2345);
}

// The triggers are static members and outlive these local clients, so each client is removed at
// the end. Only EXPECT checks come in between, so the removals always run.
TEST_F(unitSettings, ConversionsAndTriggers) {
    Counting linear, angular, time;
    Tunit::linearUnitChanged.addClient(&linear, TtriggerMsgTmeta, nullptr);
    TangleUnit::angularUnitChanged.addClient(&angular, TtriggerMsgTmeta, nullptr);
    TtimeUnit::timeUnitChanged.addClient(&time, TtriggerMsgTmeta, nullptr);
    EXPECT_EQ(Ttrigger::find("linearUnitChanged"), &Tunit::linearUnitChanged);

    // The UI unit starts as centimetres, the same as the internal one, so the value passes through
    // unchanged.
    EXPECT_EQ(Tunit::internalToUI(2.54), 2.54);
    Tunit::setUI(Tunit::kInch);
    EXPECT_EQ(linear.fCount, 1);
    EXPECT_NEAR(Tunit::internalToUI(2.54), 1, 1e-15);
    EXPECT_DOUBLE_EQ(Tunit::uiToInternal(1.0), 2.54);
    EXPECT_FLOAT_EQ(Tunit::uiToInternal(1.0f), 2.54f);
    Tunit::setUI(Tunit::kInch);
    EXPECT_EQ(linear.fCount, 2) << "fired on every call";

    // Angles start as internal radians shown in degrees, so pi shows as 180; after the change to
    // minutes it shows as 180 x 60 = 10800.
    EXPECT_DOUBLE_EQ(TangleUnit::internalToUI(std::numbers::pi), 180);
    TangleUnit::setUI(TangleUnit::kMinutes);
    EXPECT_EQ(angular.fCount, 1);
    EXPECT_DOUBLE_EQ(TangleUnit::internalToUI(std::numbers::pi), 10800);

    // Time starts shown as frames at 24 fps, with 6000 ticks a second, so one frame is 6000 / 24 =
    // 250 ticks and 6000 ticks are 24 frames. After the switch to seconds, 1.5 shown is 1.5 x 6000
    // = 9000 ticks.
    EXPECT_EQ(TtimeUnit::uiToInternal(1.0), 250);
    EXPECT_EQ(TtimeUnit::internalToUI(6000), 24);
    TtimeUnit::setUI(kTimeSeconds);
    EXPECT_EQ(time.fCount, 1);
    EXPECT_EQ(TtimeUnit::ui(), kTimeSeconds);
    // The UI time unit and TanimTime's global current unit are one setting: a change made through
    // TtimeUnit shows through TanimTime, and a default TtimeUnit takes it too.
    EXPECT_EQ(TanimTime::globalCurrentTimeUnit(), kTimeSeconds);
    EXPECT_EQ(TtimeUnit::uiToInternal(1.5), 9000);
    EXPECT_EQ(TtimeUnit().currentUnit(), kTimeSeconds);
    EXPECT_EQ(TtimeUnit::conversion(kTimeFrames30).currentUnit(), kTimeFrames30);

    Tunit::linearUnitChanged.removeClient(&linear);
    TangleUnit::angularUnitChanged.removeClient(&angular);
    TtimeUnit::timeUnitChanged.removeClient(&time);
}

// conversion returns a reference into a table with one entry per unit, so two calls for the same
// unit give the same address.
TEST_F(unitSettings, ConversionTablesHoldOneObjectPerUnit) {
    for (int u = 0; u < Tunit::kUnitCount; ++u)
        EXPECT_EQ(Tunit::conversion(Tunit::TunitSystem(u)).currentUnit(), u);
    for (int u = 0; u < TangleUnit::kUnitCount; ++u)
        EXPECT_EQ(TangleUnit::conversion(TangleUnit::TangleUnitSystem(u)).currentUnit(), u);
    EXPECT_EQ(&Tunit::conversion(Tunit::kFoot), &Tunit::conversion(Tunit::kFoot));
    // A unit outside the table falls back to the internal unit's object.
    EXPECT_EQ(Tunit::conversion(Tunit::TunitSystem(99)).currentUnit(), Tunit::internal());
}

// Each setTo call overwrites name, so every expectation reads only what the latest call wrote,
// except where a call is expected to leave it alone.
TEST(TunitNames, NamesBothWays) {
    Tstring name("unchanged");
    TunitNames::setToShortName(Tunit::kInch, name);
    EXPECT_EQ(name, Tstring("in"));
    TunitNames::setToLongName(Tunit::kKiloMeter, name);
    EXPECT_EQ(name, Tstring("kilometres"));
    TunitNames::setToLongName(TangleUnit::kDegrees, name);
    EXPECT_EQ(name, Tstring("degrees"));
    TunitNames::setToShortName(TtimeUnit(kTimeFrames25), name);
    EXPECT_EQ(name, Tstring("frames at 25 fps (PAL)"));
    TunitNames::setToLongName(TtimeUnitSystem(11), name);
    EXPECT_EQ(name, Tstring("frames at 25 fps (PAL)")) << "unit 11 leaves the name unchanged";

    // Every unit's names read back to the unit.
    for (int u = 0; u < Tunit::kUnitCount; ++u) {
        // Each pass starts from a fresh centimetre unit. For the centimetre row itself the unit
        // check would pass even with no change, so there the return value checked by ASSERT_TRUE
        // is what proves the read.
        Tunit unit(Tunit::kCentiMeter);
        TunitNames::setToLongName(Tunit::TunitSystem(u), name);
        ASSERT_TRUE(TunitNames::setFromName(name, unit)) << *name;
        EXPECT_EQ(unit.currentUnit(), u);
        TunitNames::setToShortName(Tunit::TunitSystem(u), name);
        ASSERT_TRUE(TunitNames::setFromName(name, unit)) << *name;
        EXPECT_EQ(unit.currentUnit(), u);
    }
    TangleUnit angle(TangleUnit::kRadians);
    TunitNames::setToLongName(TangleUnit::kDegrees, name);
    EXPECT_TRUE(TunitNames::setFromName(name, angle));
    EXPECT_EQ(angle.currentUnit(), TangleUnit::kDegrees);
    // Reading a name changes the conversion factors as well as the unit: radians to degrees is 180
    // / pi.
    EXPECT_DOUBLE_EQ(angle.toCurrentFactor(), 180 / std::numbers::pi) << "factors recomputed";
    // A name that no angle unit has returns false and leaves the unit as it was.
    EXPECT_FALSE(TunitNames::setFromName(Tstring("furlongs"), angle));
    EXPECT_EQ(angle.currentUnit(), TangleUnit::kDegrees);
    TtimeUnit time(kTimeHours);
    EXPECT_TRUE(TunitNames::setFromName(Tstring("milliseconds"), time));
    EXPECT_EQ(time.currentUnit(), kTimeMilliseconds);
    EXPECT_FALSE(TunitNames::setFromName(Tstring("fortnights"), time));
}

TEST(TunitNames, TimeAbbreviationsAndNtscRates) {
    // Every time unit with ticks has a display name and an abbreviation, and both read back.
    const struct Row {
        TtimeUnitSystem unit;
        const char* abbreviation;
        const char* name;
    } rows[] = {
        {kTimeHours, "h", "hours"},
        {kTimeMinutes, "min", "minutes"},
        {kTimeSeconds, "s", "seconds"},
        {kTimeMilliseconds, "ms", "milliseconds"},
        {kTimeFrames15, "15fps", "frames at 15 fps"},
        {kTimeFrames24, "24fps", "frames at 24 fps (film)"},
        {kTimeFrames25, "25fps", "frames at 25 fps (PAL)"},
        {kTimeFrames30, "30fps", "frames at 30 fps"},
        {kTimeFrames48, "48fps", "frames at 48 fps"},
        {kTimeFrames50, "50fps", "frames at 50 fps"},
        {kTimeFrames60, "60fps", "frames at 60 fps"},
        {kTimeFrames23976, "23.976fps", "frames at 23.976 fps (NTSC film)"},
        {kTimeFrames2997, "29.97fps", "frames at 29.97 fps (NTSC)"},
        {kTimeFrames2997Drop, "29.97df", "frames at 29.97 fps drop-frame (NTSC)"},
        {kTimeFrames5994, "59.94fps", "frames at 59.94 fps (NTSC)"},
        {kTimeFrames5994Drop, "59.94df", "frames at 59.94 fps drop-frame (NTSC)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.abbreviation);
        Tstring text;
        TunitNames::setToAbbreviation(row.unit, text);
        EXPECT_EQ(text, Tstring(row.abbreviation));
        TunitNames::setToLongName(row.unit, text);
        EXPECT_EQ(text, Tstring(row.name));
        for (const char* spelling : {row.abbreviation, row.name}) {
            TtimeUnit unit(kTimeHours);
            // The object starts in hours, so for the hours row it is moved to seconds first;
            // otherwise a read that did nothing would still pass.
            if (row.unit == kTimeHours)
                unit.setCurrentUnit(kTimeSeconds);
            ASSERT_TRUE(TunitNames::setFromName(Tstring(spelling), unit)) << spelling;
            EXPECT_EQ(unit.currentUnit(), row.unit);
        }
        EXPECT_EQ(TtimeUnit::conversion(row.unit).currentUnit(), row.unit);
        // Frame units are expected to be exactly those from kTimeFrames15 onward in the
        // enumeration, the NTSC rates included.
        EXPECT_EQ(TtimeUnit::isFrameUnit(row.unit), row.unit >= kTimeFrames15);
    }
    // Units without ticks have neither, and leave the text alone.
    for (int unit : {11, 12, 18, -1}) {
        Tstring text("unchanged");
        TunitNames::setToAbbreviation(TtimeUnitSystem(unit), text);
        TunitNames::setToLongName(TtimeUnitSystem(unit), text);
        EXPECT_EQ(text, Tstring("unchanged")) << unit;
        EXPECT_FALSE(TtimeUnit::isFrameUnit(TtimeUnitSystem(unit)));
    }
    // The lengths' and angles' short names are already abbreviations.
    Tunit length(Tunit::kCentiMeter);
    EXPECT_TRUE(TunitNames::setFromName(Tstring("ft"), length));
    EXPECT_EQ(length.currentUnit(), Tunit::kFoot);
    TangleUnit angle(TangleUnit::kDegrees);
    EXPECT_TRUE(TunitNames::setFromName(Tstring("rad"), angle));
    EXPECT_EQ(angle.currentUnit(), TangleUnit::kRadians);
    TtimeUnit time(kTimeHours);
    // Only the spellings the table lists are read: "24 fps" differs from both "24fps" and the long
    // name, and "ticks" is no unit name. Each failed read leaves the unit in hours.
    EXPECT_FALSE(TunitNames::setFromName(Tstring("24 fps"), time));
    EXPECT_FALSE(TunitNames::setFromName(Tstring("ticks"), time));
    EXPECT_EQ(time.currentUnit(), kTimeHours);
}
