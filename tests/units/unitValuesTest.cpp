// Values that carry units: animation time (units, rounding ties to even, truncation, clamping,
// wrapping, SMPTE decomposition and text), time values and ranges, lengths and angles (units,
// match UI, tolerant equality, reductions), and calendar time checked against strftime and
// mktime in two time zones.
#include <foundation/units/TanimTime.h>
#include <foundation/units/Tlinear.h>
#include <foundation/units/Ttime.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Returns the four SMPTE fields, hours, minutes, seconds and the last field, as a std::vector so
// gtest can compare and print them. The list is not empty on the call, so a stray 99 in the result
// would show an append without clearing.
std::vector<int32_t> smpte(const TanimTime& t) {
    Tint32Array list;
    list.addLast(99); // emptied first
    t.getValueInSmpteUnit(list);
    return std::vector<int32_t>(list.begin(), list.end());
}

/// Restores the global time unit a test changes.
class animTime : public ::testing::Test {
protected:
    // Every test of this fixture starts with 24 frames per second as the global unit and may
    // change it; this puts it back.
    void TearDown() override { TanimTime::setGlobalCurrentTimeUnit(kTimeFrames24); }
};

} // namespace

TEST_F(animTime, UnitsAndRounding) {
    // A second is 6000 ticks, so a frame at 24 fps is 250 ticks and 1.5 frames are 375. A frame at
    // 60 fps is 100 ticks, so 0.25 frames are 25, and 1/48 of a frame at 24 fps is 250 / 48 =
    // 5.208 ticks, which rounds to 5.
    EXPECT_EQ(TanimTime(1.0, kTimeSeconds).inTicks(), 6000);
    EXPECT_EQ(TanimTime(1.0, kTimeSeconds).valueInThisUnit(kTimeFrames24), 24);
    EXPECT_EQ(TanimTime(1.5, kTimeFrames24).inTicks(), 375);
    EXPECT_EQ(TanimTime(0.0002, kTimeSeconds).inTicks(), 1); // 1.2
    EXPECT_EQ(TanimTime(0.0003, kTimeSeconds).inTicks(), 2); // 1.8
    EXPECT_EQ(TanimTime(0.25, kTimeFrames60).inTicks(), 25);
    EXPECT_EQ(TanimTime(1.0 / 48, kTimeFrames24).inTicks(), 5); // 5.208...
    // kTimeCurrentUnit takes the global unit, 24 fps here, so 2 is 500 ticks.
    EXPECT_EQ(TanimTime(2.0, kTimeCurrentUnit).inTicks(), 500);
    EXPECT_EQ(TanimTime(2.9, TtimeUnitSystem(99)).inTicks(), 2) << "taken as ticks, truncated";
    // Ties go to the even tick: a UI unit of one tick makes the products exact.
    TanimTime::setGlobalCurrentTimeUnit(TtimeUnitSystem(11));
    const struct {
        double fValue;
        int32_t fTicks;
    } ties[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2}};
    for (const auto& tie : ties)
        EXPECT_EQ(TanimTime(tie.fValue, kTimeCurrentUnit).inTicks(), tie.fTicks) << tie.fValue;
    // Unit 11 named directly, rather than through the current unit, truncates 7.9 to 7 as the
    // unknown unit 99 does, while the same unit reached through kTimeCurrentUnit rounds.
    // valueInThisUnit with unit 18 likewise gives the plain ticks.
    EXPECT_EQ(TanimTime(7.9, TtimeUnitSystem(11)).inTicks(), 7);
    EXPECT_EQ(TanimTime(7).valueInThisUnit(TtimeUnitSystem(18)), 7);
    // A frame at 30 fps is 200 ticks and one at 24 fps is 250, so one is 200 / 250 = 0.8 of the
    // other.
    EXPECT_EQ(TanimTime::convertFromUnitToUnit(1.0, kTimeFrames30, kTimeFrames24), 0.8);
    // Beyond the tick range: clamped; NaN: 0.
    EXPECT_EQ(TanimTime(1e12, kTimeHours), TanimTime::maxTime);
    EXPECT_EQ(TanimTime(-1e300, kTimeSeconds), TanimTime::minTime);
    EXPECT_EQ(TanimTime(std::nan(""), kTimeSeconds).inTicks(), 0);
    EXPECT_EQ(TanimTime::minTime.inTicks(), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(TanimTime::maxTime.inTicks(), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(TanimTime::oneSecond.inTicks(), 6000);
    EXPECT_FLOAT_EQ(TanimTime(9000).inSeconds(), 1.5f);
}

TEST_F(animTime, Arithmetic) {
    // 250 x 0.999 = 249.75 and -249.75 come out as 249 and -249, so multiplying by a double
    // truncates toward zero, unlike the constructor's rounding. Likewise 1000 / 3 = 333.3 gives
    // 333.
    EXPECT_EQ((TanimTime(250) * 0.999).inTicks(), 249);
    EXPECT_EQ((TanimTime(-250) * 0.999).inTicks(), -249);
    EXPECT_EQ((TanimTime(1000) / 3.0).inTicks(), 333);
    EXPECT_EQ((TanimTime(1000) / TanimTime(3)).inTicks(), 333);
    // Dividing by a zero time gives 0, while dividing by 0.0 gives an infinite quotient that
    // clamps to maxTime.
    EXPECT_EQ((TanimTime(1000) / TanimTime(0)).inTicks(), 0) << "no trap";
    EXPECT_EQ((TanimTime(1000) / 0.0), TanimTime::maxTime);
    // Sums and quotients of times wrap in 32 bits instead of clamping: maxTime + 1 is minTime, and
    // minTime / -1, whose true value 2^31 does not fit, comes back as minTime.
    EXPECT_EQ(TanimTime::maxTime + TanimTime(1), TanimTime::minTime) << "wraps";
    EXPECT_EQ(TanimTime::minTime / TanimTime(-1), TanimTime::minTime) << "wraps, no trap";
    EXPECT_EQ(TanimTime(6) * TanimTime(7), TanimTime(42));
    TanimTime t(10);
    t.clamp(TanimTime(20), TanimTime(30));
    EXPECT_EQ(t, TanimTime(20));
    t = TanimTime(40);
    t.clamp(TanimTime(20), TanimTime(30));
    EXPECT_EQ(t, TanimTime(30));
    EXPECT_TRUE(TanimTime(1) < TanimTime(2) && TanimTime(2) >= TanimTime(2));

    // Both 5s are kept: sorted[3] can only be 100 if the array holds four times in ascending
    // order.
    TanimTimeSortedArray sorted(true);
    for (long ticks : {5L, -3L, 5L, 100L})
        sorted.insert(TanimTime(ticks));
    EXPECT_EQ(sorted[0], TanimTime(-3));
    EXPECT_EQ(sorted[3], TanimTime(100));
}

TEST_F(animTime, SmpteDecompositionAndText) {
    // 3723.5 s is 1 h 2 min 3 s and half a second. That half second is 12 frames at the global 24
    // fps, 50 hundredths with seconds as the global unit, and 15 frames at 30 fps.
    const TanimTime t(3723.5, kTimeSeconds);
    EXPECT_EQ(smpte(t), (std::vector<int32_t>{1, 2, 3, 12}));
    EXPECT_EQ(t.valueInSmpteUnit(), Tstring("01:02:03:12"));
    // A negative time gives every nonzero field the minus sign, while the text writes a single
    // minus before unsigned fields.
    const TanimTime negative(-1.5, kTimeSeconds);
    EXPECT_EQ(smpte(negative), (std::vector<int32_t>{0, 0, -1, -12}));
    EXPECT_EQ(negative.valueInSmpteUnit(), Tstring("-00:00:01:12"));
    const TanimTime frames(3600 + 120 + 3 + 4.0 / 24, kTimeSeconds);
    EXPECT_EQ(frames.valueInSmpteUnit(), Tstring("01:02:03:04"));
    // 99 hours is 99 x 3600 x 6000 = 2138400000 ticks, just inside the int32 range.
    EXPECT_EQ(TanimTime(99.0 * 3600, kTimeSeconds).valueInSmpteUnit(), Tstring("99:00:00:00"));
    TanimTime::setGlobalCurrentTimeUnit(kTimeSeconds);
    EXPECT_EQ(smpte(t), (std::vector<int32_t>{1, 2, 3, 50}));
    TanimTime::setGlobalCurrentTimeUnit(kTimeFrames30);
    EXPECT_EQ(TanimTime::globalTicksPerUnit(), 200);
    EXPECT_EQ(smpte(t), (std::vector<int32_t>{1, 2, 3, 15}));
    TanimTime::setGlobalCurrentTimeUnit(TtimeUnitSystem(11));
    EXPECT_EQ(TanimTime::globalTicksPerUnit(), 1);
}

// The decomposition as the rule words it, step by step through times, against the library's
// over random times in every global unit.
TEST_F(animTime, SmpteAgreesWithTheRuleWordForWord) {
    std::mt19937 rng(99u);
    for (int unit : {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) {
        TanimTime::setGlobalCurrentTimeUnit(TtimeUnitSystem(unit));
        for (int i = 0; i < 20000; ++i) {
            // The times span the whole int32 tick range, negatives included.
            const TanimTime time{long(int32_t(rng()))};
            std::vector<int32_t> expected;
            TanimTime t = time;
            double fraction = 0;
            // Each pass peels off whole hours, minutes and seconds and keeps the remainder as a
            // time for the next step. The parts are truncated toward zero, so negative times keep
            // the sign in every field.
            for (TtimeUnitSystem step : {kTimeHours, kTimeMinutes, kTimeSeconds}) {
                const double v = t.valueInThisUnit(step);
                const double whole = std::trunc(v);
                fraction = v - whole;
                t.setValue(fraction, step);
                expected.push_back(int32_t(whole));
            }
            // For frame units, the last field is the rest in the global unit, rounded by
            // nearbyint, which is to nearest with ties to even under the default rounding mode;
            // for other units it is the hundredths of the last fraction, truncated.
            expected.push_back(
                unit > kTimeMilliseconds
                    ? int32_t(std::nearbyint(t.valueInThisUnit(TtimeUnitSystem(unit))))
                    : int32_t(std::trunc(fraction * 100)));
            // A frame count equal to the rate (the last frame of a second rounded up) is the
            // next second's frame 0, carried as far as it goes.
            const int sign = time.inTicks() < 0 ? -1 : 1;
            // Nominal rates by unit number; a zero entry skips the carry, so only units 4 to 10
            // carry here. For example, 0.999 s at 24 fps is 23.976 frames, which rounds to 24, so
            // the frames become 0 and the seconds 1. A seconds or minutes field that reaches 60 is
            // zeroed and carried on, but hours never wrap.
            const int rates[] = {0, 0, 0, 0, 15, 24, 25, 30, 48, 50, 60, 0, 0};
            if (rates[unit] && std::abs(expected[3]) == rates[unit]) {
                expected[3] = 0;
                for (int k = 2; k >= 0; --k) {
                    expected[size_t(k)] += sign;
                    if (k == 0 || std::abs(expected[size_t(k)]) < 60)
                        break;
                    expected[size_t(k)] = 0;
                }
            }
            ASSERT_EQ(smpte(time), expected) << time.inTicks() << " ticks, unit " << unit;
        }
    }
}

TEST_F(animTime, SmpteCarriesTheLastFrameOfASecond) {
    // Each row is checked twice: first at the explicit unit, with the previous row's global unit
    // still set, then as the global unit. The row for 3599.999 s at 24 fps carries from frames
    // through seconds and minutes into the hour.
    const struct Row {
        double seconds;
        TtimeUnitSystem unit;
        const char* text;
    } rows[] = {
        {0.999, kTimeFrames24, "00:00:01:00"},   {0.999, kTimeFrames25, "00:00:01:00"},
        {59.999, kTimeFrames30, "00:01:00:00"},  {3599.999, kTimeFrames24, "01:00:00:00"},
        {-0.999, kTimeFrames24, "-00:00:01:00"}, {-3599.999, kTimeFrames60, "-01:00:00:00"},
        {0.97, kTimeFrames24, "00:00:00:23"}, // 23.28 frames: no carry
        {0.999, kTimeSeconds, "00:00:00:99"}, // hundredths truncate
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.seconds << " s, unit " << row.unit);
        const TanimTime t(row.seconds, kTimeSeconds);
        EXPECT_EQ(t.valueInSmpteUnit(row.unit), Tstring(row.text));
        TanimTime::setGlobalCurrentTimeUnit(row.unit);
        EXPECT_EQ(t.valueInSmpteUnit(), Tstring(row.text));
    }
}

TEST_F(animTime, SmpteAtAGivenRateLeavesTheGlobalUnit) {
    const TanimTime t(3723.5, kTimeSeconds);
    // An explicit rate is used for that call alone. kTimeCurrentUnit takes the global 24 fps,
    // giving 12 frames for the half second, and the global unit is still 24 fps afterwards.
    EXPECT_EQ(t.valueInSmpteUnit(kTimeFrames30), Tstring("01:02:03:15"));
    EXPECT_EQ(t.valueInSmpteUnit(kTimeSeconds), Tstring("01:02:03:50"));
    EXPECT_EQ(t.valueInSmpteUnit(kTimeCurrentUnit), Tstring("01:02:03:12"));
    Tint32Array list;
    t.getValueInSmpteUnit(list, kTimeFrames50);
    EXPECT_EQ(std::vector<int32_t>(list.begin(), list.end()), (std::vector<int32_t>{1, 2, 3, 25}));
    EXPECT_EQ(TanimTime::globalCurrentTimeUnit(), kTimeFrames24);
    EXPECT_EQ(t.valueInSmpteUnit(), Tstring("01:02:03:12"));
}

TEST_F(animTime, NtscRatesCountExactFrames) {
    // Frames of 1001/24000, 1001/30000 and 1001/60000 s are 250.25, 200.2 and 100.1 ticks: a
    // frame's ticks are its exact start rounded, and the frame number comes back from the ticks
    // through the exact fraction, for every frame of the tick range's first hours and beyond.
    const struct Rate {
        TtimeUnitSystem unit;
        double ticksPerFrame;
    } rates[] = {{kTimeFrames23976, 250.25},
                 {kTimeFrames2997, 200.2},
                 {kTimeFrames2997Drop, 200.2},
                 {kTimeFrames5994, 100.1},
                 {kTimeFrames5994Drop, 100.1}};
    for (const Rate& rate : rates) {
        SCOPED_TRACE(::testing::Message() << "unit " << rate.unit);
        // The frames include 86313 and 107892, the whole frames in one hour at 23.976 and 29.97
        // fps, and 8581000, whose 8581000 x 250.25 = 2147395250 ticks at 23.976 fps lie near the
        // top of the int32 range.
        for (int64_t frame :
             {int64_t(0), int64_t(1), int64_t(2), int64_t(3), int64_t(4), int64_t(1001),
              int64_t(86313), int64_t(107892), int64_t(-7), int64_t(8581000)}) {
            const TanimTime t(double(frame), rate.unit);
            // The start of the frame in ticks, exactly: frame x 1001 / (4, 5 or 10).
            const int64_t denominator = int64_t(std::llround(1001 / rate.ticksPerFrame));
            const double exact = double(frame * 1001) / double(denominator);
            EXPECT_LE(std::fabs(t.inTicks() - exact), 0.5) << frame;
            EXPECT_EQ(t.frameNumber(rate.unit), frame);
            EXPECT_NEAR(t.valueInThisUnit(rate.unit), double(frame), 0.5 / rate.ticksPerFrame);
        }
        // One hour of the clock holds 3600 x 1000/1001 x nominal frames.
        const TanimTime hour(1.0, kTimeHours);
        // An hour is 21600000 ticks, so the frame count is that over the ticks per frame, for
        // example 21600000 / 200.2 = 107892.1 at 29.97 fps.
        EXPECT_NEAR(hour.valueInThisUnit(rate.unit), 21600000 / rate.ticksPerFrame, 1e-7);
        // Every tick of a long stretch numbers its frame without drift: the frame of tick t
        // starts at or before t + half a frame.
        for (int32_t ticks = 2000000000; ticks < 2000000000 + 3000; ++ticks) {
            // Near 2e9 ticks the frame numbers are about 2e9 / 250.25 = 8.0 million to 2e9 / 100.1
            // = 20.0 million, so each frame's start is a large multiple of a rate that doubles
            // hold only approximately.
            const int32_t frame = TanimTime(long(ticks)).frameNumber(rate.unit);
            ASSERT_LE(std::fabs(frame * rate.ticksPerFrame - ticks), rate.ticksPerFrame / 2 + 1e-6)
                << ticks;
        }
    }
    // The UI unit at an NTSC rate: the same conversions through unit 12.
    TanimTime::setGlobalCurrentTimeUnit(kTimeFrames2997);
    // At 29.97 fps a unit is 200.2 ticks, not a whole number, yet 5 frames come to exactly 1001
    // ticks both through kTimeCurrentUnit and through TtimeUnit's conversions.
    EXPECT_DOUBLE_EQ(TanimTime::globalTicksPerUnit(), 200.2);
    EXPECT_EQ(TanimTime(5.0, kTimeCurrentUnit), TanimTime(5.0, kTimeFrames2997));
    EXPECT_EQ(TanimTime(1001).valueInThisUnit(kTimeCurrentUnit), 5.0);
    EXPECT_EQ(TtimeUnit::uiToInternal(5.0), 1001);
    EXPECT_EQ(TtimeUnit::internalToUI(1001), 5.0);
    EXPECT_EQ(TanimTime(3.0, kTimeFrames23976).inTicks(), 751); // 750.75
    EXPECT_EQ(TanimTime(2.0, kTimeFrames23976).inTicks(), 500); // 500.5, ties to even
}

TEST_F(animTime, DropFrameTextAgainstKnownLabels) {
    // Labels of the drop-frame count: labels 0 and 1 of each minute (0 to 3 at 59.94) are
    // skipped except every tenth minute.
    const struct Row {
        TtimeUnitSystem unit;
        int32_t frame;
        const char* text;
    } rows[] = {
        {kTimeFrames2997Drop, 0, "00:00:00;00"},      {kTimeFrames2997Drop, 1799, "00:00:59;29"},
        {kTimeFrames2997Drop, 1800, "00:01:00;02"},   {kTimeFrames2997Drop, 3597, "00:01:59;29"},
        {kTimeFrames2997Drop, 3598, "00:02:00;02"},   {kTimeFrames2997Drop, 17981, "00:09:59;29"},
        {kTimeFrames2997Drop, 17982, "00:10:00;00"},  {kTimeFrames2997Drop, 17983, "00:10:00;01"},
        {kTimeFrames2997Drop, 19782, "00:11:00;02"},  {kTimeFrames2997Drop, 107892, "01:00:00;00"},
        {kTimeFrames2997Drop, -1800, "-00:01:00;02"}, {kTimeFrames2997, 1800, "00:01:00:00"},
        {kTimeFrames2997, 107892, "00:59:56:12"},     {kTimeFrames5994Drop, 3599, "00:00:59;59"},
        {kTimeFrames5994Drop, 3600, "00:01:00;04"},   {kTimeFrames5994Drop, 35964, "00:10:00;00"},
        {kTimeFrames5994Drop, 215784, "01:00:00;00"}, {kTimeFrames5994, 3600, "00:01:00:00"},
        {kTimeFrames23976, 86400, "01:00:00:00"},     {kTimeFrames23976, 23, "00:00:00:23"},
    };
    // The labels worked from the rule: 1800 frames fill 00:00:00;00 to 00:00:59;29, and the next
    // labels, ;00 and ;01, are dropped, giving ;02. Nine minutes each drop two labels, so ten
    // minutes hold 18000 - 18 = 17982 frames, and six such blocks, 107892 frames, reach one hour.
    // At 59.94 fps four labels drop each minute, so ten minutes hold 36000 - 36 = 35964 frames.
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "unit " << row.unit << ", frame " << row.frame);
        // Non-drop rows count labels at the nominal rate: frame 107892 at 29.97 fps is 3596 s and
        // 12 frames, 00:59:56:12, and 86400 frames at 23.976 fps are 3600 x 24, one hour of
        // labels.
        const TanimTime t(double(row.frame), row.unit);
        EXPECT_EQ(t.valueInSmpteUnit(row.unit), Tstring(row.text));
        TanimTime::setGlobalCurrentTimeUnit(row.unit);
        EXPECT_EQ(t.valueInSmpteUnit(), Tstring(row.text));
        // The global unit is reset each row, so the explicit-unit check of the next row runs with
        // 24 fps as the global unit.
        TanimTime::setGlobalCurrentTimeUnit(kTimeFrames24);
    }
    // The drop-frame count agrees with the labels counted one by one.
    for (TtimeUnitSystem unit : {kTimeFrames2997Drop, kTimeFrames5994Drop}) {
        // Two labels are dropped at 30 fps and four at 60. The loop runs 72000 or 144000 frames
        // plus 100, a little over 40 minutes of labels, so it crosses ordinary minutes as well as
        // the tenth, twentieth and thirtieth, which keep their labels.
        const int rate = unit == kTimeFrames2997Drop ? 30 : 60, dropped = rate / 15;
        int h = 0, m = 0, s = 0, f = 0;
        Tint32Array list;
        for (int32_t frame = 0; frame < 2 * 36000 * rate / 30 + 100; ++frame) {
            TanimTime(double(frame), unit).getValueInSmpteUnit(list, unit);
            ASSERT_EQ(std::vector<int32_t>(list.begin(), list.end()),
                      (std::vector<int32_t>{h, m, s, f}))
                << "frame " << frame;
            if (++f == rate) {
                f = 0;
                if (++s == 60) {
                    s = 0;
                    if (++m == 60)
                        m = 0, ++h;
                    // A minute that is not a multiple of ten starts at the first label kept. This
                    // also runs after an hour rollover, where m is 0 and nothing is dropped.
                    if (m % 10 != 0)
                        f = dropped;
                }
            }
        }
    }
}

TEST(TtimeValue, KindsCombineOnlyWithTheirOwn) {
    // f holds a float, time an animation time and empty neither. Comparisons across kinds are all
    // false, != included, and arithmetic across kinds or with empty gives empty.
    const TtimeValue f(2.0f), time(TanimTime(100)), empty;
    EXPECT_FALSE(f < time);
    EXPECT_FALSE(f > time);
    EXPECT_FALSE(f == time);
    EXPECT_FALSE(f != time);
    EXPECT_TRUE((f + time).isEmpty());
    EXPECT_TRUE((empty * 2.0f).isEmpty());
    EXPECT_FALSE(empty == empty);
    EXPECT_EQ((time + TtimeValue(TanimTime(50))).asTicks(), 150);
    EXPECT_EQ((time / TtimeValue(TanimTime(30))).asTicks(), 3);
    EXPECT_TRUE((time / TtimeValue(TanimTime(0))).isEmpty());
    EXPECT_EQ((TtimeValue(TanimTime(3)) * 0.5f).asTicks(), 2); // 1.5 rounds to even
    EXPECT_EQ((TtimeValue(TanimTime(5)) * 0.5f).asTicks(), 2); // 2.5 rounds to even
    EXPECT_FLOAT_EQ((f * TtimeValue(3.0f)).asFloat(), 6.0f);
    EXPECT_TRUE(TtimeValue(1.0f) <= TtimeValue(1.0f));
    EXPECT_FLOAT_EQ(time.inSeconds(), 100.0f / 6000);
    EXPECT_FLOAT_EQ(f.inSeconds(), 2.0f);
    // Each accessor of the other kind reads 0, and setTicks turns a float value into an animation
    // time.
    EXPECT_EQ(f.asTicks(), 0);
    EXPECT_EQ(time.asFloat(), 0);
    TtimeValue v(3.0f);
    v.setTicks(7);
    EXPECT_TRUE(v.isAnimTime() && !v.isFloat());
    v.clear();
    EXPECT_TRUE(v.isEmpty());
}

TEST(TtimeRange, OrderedPairs) {
    const TanimTime t1(10), t2(20);
    // The constructor orders its ends, so passing the later time first still gives start 10 and
    // end 20; equal ends don't count as a range.
    const TtimeRange range(t2, t1);
    EXPECT_EQ(range.startTime(), t1);
    EXPECT_EQ(range.endTime(), t2);
    EXPECT_TRUE(range.isRangeValue());
    EXPECT_FALSE(TtimeRange(t1, t1).isRangeValue());
    // A default range starts at one unit of the global time, not at 0.
    const TtimeRange unit;
    EXPECT_EQ(unit.startTime(), TanimTime(1.0, kTimeCurrentUnit));
    EXPECT_FALSE(unit.isRangeValue());
    EXPECT_TRUE(TtimeRange(t1) == TtimeRange(t1, t1));
}

TEST(Tlinear, UnitsEqualityAndMatchUI) {
    // 2.54 cm and 1 inch must compare equal, although their values in doubles differ in the last
    // bits after conversion.
    EXPECT_TRUE(Tlinear(2.54, Tunit::kCentiMeter) == Tlinear(1.0, Tunit::kInch));
    Tlinear one(1.0, Tunit::kCentiMeter);
    // Dividing by zero leaves the value as it was instead of producing an infinity.
    one /= 0.0;
    EXPECT_EQ(one.currentValue(), 1);
    one *= 3;
    EXPECT_EQ(one.currentValue(), 3);
    const Tlinear mile(1.0, Tunit::kMile);
    EXPECT_DOUBLE_EQ(mile.km(), 1.609344);
    EXPECT_DOUBLE_EQ(mile.ft(), 5280);
    EXPECT_DOUBLE_EQ(mile.value(), 160934.4); // internal centimetres
    // A sum keeps the left operand's unit: 1 m + 50 cm is 1.5 m.
    Tlinear sum = Tlinear(1.0, Tunit::kMeter) + Tlinear(50, Tunit::kCentiMeter);
    EXPECT_EQ(sum.unit(), Tunit::kMeter);
    EXPECT_DOUBLE_EQ(sum.currentValue(), 1.5);
    Tlinear set;
    set.inSet(12);
    EXPECT_DOUBLE_EQ(set.ft(), 1);
    set.convertInto(Tunit::kFoot);
    EXPECT_EQ(set.unit(), Tunit::kFoot);
    EXPECT_DOUBLE_EQ(set.currentValue(), 1);

    // Following the UI unit.
    Tunit::setUI(Tunit::kMilliMeter);
    // The third argument makes the value follow the UI unit: with millimetres set, it is converted
    // at once, 2 cm to 20 mm.
    Tlinear follows(2.0, Tunit::kCentiMeter, true);
    EXPECT_EQ(follows.unit(), Tunit::kMilliMeter) << "converted into the UI unit at once";
    EXPECT_DOUBLE_EQ(follows.currentValue(), 20);
    Tunit::setUI(Tunit::kMeter);
    // A later UI change reaches the value only through updateIfMatchUI, which turns 20 mm into
    // 0.02 m; convertInto another unit then stops the following.
    EXPECT_EQ(follows.unit(), Tunit::kMilliMeter) << "only when its owner asks";
    follows.updateIfMatchUI();
    EXPECT_DOUBLE_EQ(follows.currentValue(), 0.02);
    follows.convertInto(Tunit::kCentiMeter);
    EXPECT_FALSE(follows.isMatchUI());
    // The UI unit is put back by hand, since this test has no fixture to restore it.
    Tunit::setUI(Tunit::kCentiMeter);
    EXPECT_EQ(Tlinear(true).unit(), Tunit::kCentiMeter);
}

TEST(Tangle, ReductionsAndOrder) {
    const struct {
        double fDegrees;
        double fNormal, fPositive, fNegative;
    } rows[] = {
        {370, 10, 370, -350},
        {360, 360, 360, 0},
        {-360, -360, 0, -360},
        {-10, -10, 350, -10},
        {10, 10, 10, -350},
        {725, 5, 725, -355},
        {-725, -5, 355, -725},
        {0, 0, 0, 0},
        {1e9, 280, 1e9, -80},
        {-1e9, -280, 80, -1e9},
        {1e9 + 0.5, 280.5, 1e9 + 0.5, -79.5},
    };
    // normalize keeps the sign and reduces the size to at most 360, leaving exact multiples at
    // plus or minus 360 and 0 at 0. makePositive changes only negative angles, into [0, 360), and
    // makeNegative changes only positive ones, into (-360, 0]. For 1e9, 1e9 - 2777777 x 360 = 280.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fDegrees);
        Tangle a(row.fDegrees, TangleUnit::kDegrees), b = a, c = a;
        a.normalize();
        b.makePositive();
        c.makeNegative();
        EXPECT_NEAR(a.degrees(), row.fNormal, 1e-6);
        EXPECT_NEAR(b.degrees(), row.fPositive, 1e-6);
        EXPECT_NEAR(c.degrees(), row.fNegative, 1e-6);
    }
    // Far-off angles end in range without running long; NaN stays NaN.
    Tangle far(1e300, TangleUnit::kDegrees);
    far.normalize();
    EXPECT_TRUE(far.degrees() > 0 && far.degrees() <= 360);
    Tangle nan(std::nan(""), TangleUnit::kDegrees);
    nan.makePositive();
    EXPECT_TRUE(std::isnan(nan.degrees()));
    // Radians reduce through degrees and stay in radians.
    Tangle r(3 * std::acos(-1.0)); // 540 degrees, internal radians
    // 3 pi radians is 540 degrees; the reduction goes through degrees, yet the unit stays radians
    // and the angle comes to 180 degrees.
    r.normalize();
    EXPECT_EQ(r.unit(), TangleUnit::kRadians);
    EXPECT_NEAR(r.degrees(), 180, 1e-9);

    // One radian is about 57.2958 degrees, so it compares greater than 57 degrees.
    EXPECT_TRUE(Tangle(1.0) > Tangle(57, TangleUnit::kDegrees));
    EXPECT_TRUE(Tangle::sHalf == Tangle(std::acos(-1.0)));
    EXPECT_EQ((-Tangle::sQuarter).degrees(), -90);
    EXPECT_DOUBLE_EQ((Tangle::sFull / 4).degrees(), 90);
    EXPECT_DOUBLE_EQ((Tangle::sQuarter * 2 - Tangle::sZero).degrees(), 180);
    EXPECT_DOUBLE_EQ(Tangle(1.0, TangleUnit::kDegrees).minutes(), 60);
    EXPECT_DOUBLE_EQ(Tangle(1.0, TangleUnit::kMinutes).seconds(), 60);
}

// Calendar fields against the C library's own broken-down time and strftime, in two time zones
// given as POSIX rules (no zone files needed), over random times and the stated formats.
TEST(Ttime, AgreesWithTheCLibraryInTwoZones) {
    // TZ is saved and put back at the end because the test sets it for the whole process; tzset
    // makes the C library reread it after each change.
    const char* saved = std::getenv("TZ");
    const std::string restore = saved ? saved : "";
    // Both zones are POSIX rule strings: UTC with no offset, and Eastern time five hours behind
    // UTC, with daylight saving from the second Sunday of March to the first Sunday of November.
    for (const char* zone : {"UTC0", "EST5EDT,M3.2.0,M11.1.0"}) {
        SCOPED_TRACE(zone);
        setenv("TZ", zone, 1);
        tzset();
        std::mt19937 rng(1234u);
        for (int i = 0; i < 2000; ++i) {
            const uint32_t seconds = uint32_t(rng() % 4102444800u); // 1970 to 2100
            Ttime t;
            t.setOSTime(seconds);
            const std::time_t tt = seconds;
            std::tm parts{};
            localtime_r(&tt, &parts);
            ASSERT_EQ(t.year(), parts.tm_year + 1900);
            ASSERT_EQ(t.month(), parts.tm_mon + 1);
            ASSERT_EQ(t.day(), parts.tm_mday);
            ASSERT_EQ(t.hour(), parts.tm_hour);
            ASSERT_EQ(t.minute(), parts.tm_min);
            ASSERT_EQ(t.second(), parts.tm_sec);
            // tm_wday counts from 0 on Sunday and tm_yday from 0, while Ttime's day of week and
            // day of year count from 1. Its week of year is simply the zero-based day of year over
            // 7, plus 1.
            ASSERT_EQ(t.dayOfWeek(), parts.tm_wday + 1);
            ASSERT_EQ(t.dayOfYear(), parts.tm_yday + 1);
            ASSERT_EQ(t.weekOfYear(), parts.tm_yday / 7 + 1);
            char text[80];
            // The long date must match "%A, %B %d, %Y", with a two-digit day, and the short time
            // "%I:%M %p", a 12-hour clock with a two-digit hour.
            std::strftime(text, sizeof text, "%A, %B %d, %Y", &parts);
            ASSERT_EQ(t.dateString(Ttime::kLongDate), Tstring(text));
            std::strftime(text, sizeof text, "%I:%M %p", &parts);
            ASSERT_EQ(t.timeString(false), Tstring(text));
            // Building the same local date and time back shows the same fields; it is the same
            // second, or an hour apart in the hour that the end of daylight saving repeats.
            const Ttime rebuilt(t.year(), t.month(), t.day(), t.hour(), t.minute(), t.second());
            ASSERT_EQ(rebuilt.dateString(Ttime::kNumericDate), t.dateString(Ttime::kNumericDate));
            ASSERT_EQ(rebuilt.timeString(true), t.timeString(true));
            const int64_t apart = int64_t(rebuilt.osTime()) - int64_t(seconds);
            ASSERT_TRUE(apart == 0 || apart == 3600 || apart == -3600) << apart;
        }
        // These fixed texts hold in both zones, since the time is built from local fields.
        const Ttime noon(2026, 12, 13, 12, 30, 15);
        EXPECT_EQ(noon.dateString(Ttime::kNumericDate), Tstring("12/13/26"));
        EXPECT_EQ(noon.dateString(Ttime::kShortDate), Tstring("Sun, Dec 13, 26"));
        EXPECT_EQ(noon.dateString(Ttime::Format(7)), Tstring("Sunday, December 13, 2026"));
        EXPECT_EQ(noon.timeString(true), Tstring("12:30:15 PM"));
        EXPECT_EQ(noon.timeString(false), Tstring("12:30 PM"));
    }
    if (saved)
        setenv("TZ", restore.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(Ttime, DatesAreClampedAndDurationsCount) {
    setenv("TZ", "UTC0", 1);
    tzset();
    Ttime t(2023, 2, 31, 10, 0, 0); // February has 29 days here, so 2023-02-29 is 1 March
    EXPECT_EQ(t.month(), 3);
    EXPECT_EQ(t.day(), 1);
    // Month 13 is held at December and day 0 at the 1st.
    Ttime u(2024, 13, 0, 0, 0, 0);
    EXPECT_EQ(u.month(), 12);
    EXPECT_EQ(u.day(), 1);
    EXPECT_EQ(Ttime::machineEpoch().osTime(), 0u) << "1601 is before the count begins";
    // The unsigned 32-bit count of seconds from 1970 runs out in 2106, so a later year is held
    // there.
    EXPECT_EQ(Ttime(2200, 1, 1, 0, 0, 0).year(), 2106) << "clamped to the end of the count";

    const Tduration d(1, 2, 3, 4);
    // 1 day, 2 hours, 3 minutes and 4 seconds are 86400 + 7200 + 180 + 4 = 93784 seconds.
    EXPECT_EQ(d.osDuration(), 93784u);
    EXPECT_EQ(d.days(), 1);
    EXPECT_EQ(d.hours(), 2);
    EXPECT_EQ(d.minutes(), 3);
    EXPECT_EQ(d.seconds(), 4);
    EXPECT_DOUBLE_EQ(d.inHours(), 93784 / 3600.0);
    // Adding a duration and then taking it away returns to the same time, and the difference of
    // two times is a duration.
    const Ttime later = t + d;
    EXPECT_EQ((later - t).osDuration(), 93784u);
    EXPECT_TRUE(later > t);
    Ttime moved = later;
    moved -= d;
    EXPECT_EQ(moved, t);
    EXPECT_TRUE(Tduration(5) < Tduration(6));
    unsetenv("TZ");
    tzset();
}
