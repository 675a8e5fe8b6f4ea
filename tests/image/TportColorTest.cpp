// TportColor: the four colour models (checked against Imath's HSV conversions on many random
// colours), integer channels with their rounding and saturation, the packed window-system form,
// saturating arithmetic and the fixed-tolerance comparison.
#include <foundation/image/TportColor.h>

#include <Imath/ImathColorAlgo.h>
#include <Imath/ImathVec.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>

namespace {

// Quiet NaN is fed in as an input in several tests. Where a result may itself be NaN, the
// bit-exact test compares bytes with memcmp, because NaN == NaN is false.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// A fixed seed makes every random sweep repeat exactly. The sweeps use this seed or small offsets
// of it, and each trace prints the seed and index so a failing sample can be replayed.
constexpr unsigned kSeed = 20261213;

// Holds the four values a colour model returns, in the order get writes them. The bit-exact HSV
// test compares two of these byte for byte.
struct Four {
    float a, b, c, d;
};

Four getFloats(const TportColor& color, TportColorType type) {
    // Zero-initialised, so any channel that get leaves unwritten reads back as 0. The
    // unknown-model test relies on these zeros.
    Four f{};
    color.get(type, f.a, f.b, f.c, f.d);
    return f;
}

// The distance between two hues in degrees, around the circle.
double hueDistance(double a, double b) {
    // Example: hues 350 and 10 give d = 340 and min(340, 20) = 20, so hues on either side of the
    // 0/360 seam count as close. Both inputs are assumed to lie in [0, 360].
    const double d = std::fabs(a - b);
    return std::min(d, 360.0 - d);
}

TEST(TportColor, DefaultIsOpaqueBlack) {
    // A default colour must equal opaque black. Its value is 0, so HSV reports no hue and no
    // saturation.
    const TportColor black;
    EXPECT_EQ(black, TportColor(0, 0, 0, 1));
    const Four hsv = getFloats(black, kHSVColorType);
    EXPECT_EQ(hsv.a, 0.0f);
    EXPECT_EQ(hsv.b, 0.0f);
    EXPECT_EQ(hsv.c, 0.0f);
    EXPECT_EQ(hsv.d, 1.0f);
    EXPECT_FALSE(black.isTransparent());
}

TEST(TportColor, HsvOfPrimariesAndGreys) {
    struct Row {
        const char* name;
        TportColor color;
        float hue, saturation, value;
    };
    // Pale red traced: value 1, smallest channel 0.2, so saturation is (1 - 0.2) / 1 = 0.8. Red is
    // largest and green is smallest, so hue = 5 + (1 - 0.2) / 0.8 = 6 sextants, which is 360
    // degrees, folded to 0.
    const Row rows[] = {
        {"red", {1, 0, 0, 1}, 0, 1, 1},
        {"green", {0, 1, 0, 1}, 120, 1, 1},
        {"blue", {0, 0, 1, 1}, 240, 1, 1},
        {"yellow", {1, 1, 0, 1}, 60, 1, 1},
        {"cyan", {0, 1, 1, 1}, 180, 1, 1},
        {"magenta", {1, 0, 1, 1}, 300, 1, 1},
        // Red with equal green and blue would come out as a whole turn: folded to 0.
        {"pale red", {1, 0.2f, 0.2f, 1}, 0, 0.8f, 1},
        {"dark red", {0.5f, 0.25f, 0.25f, 1}, 0, 0.5f, 0.5f},
        {"grey", {0.5f, 0.5f, 0.5f, 1}, 0, 0, 0.5f},
        {"white", {1, 1, 1, 1}, 0, 0, 1},
        // Below 1e-5 the value counts as black: no hue, no saturation.
        {"almost black", {5e-6f, 0, 0, 1}, 0, 0, 5e-6f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Four hsv = getFloats(row.color, kHSVColorType);
        // Hue is held to 1e-4 degrees and saturation to 1e-6. Value is the largest channel taken
        // as it is, so it must match exactly.
        EXPECT_NEAR(hsv.a, row.hue, 1e-4);
        EXPECT_NEAR(hsv.b, row.saturation, 1e-6);
        EXPECT_FLOAT_EQ(hsv.c, row.value);
        // Every row checks that hue lies in [0, 360), which covers the fold of a full turn back to
        // 0.
        EXPECT_GE(hsv.a, 0.0f);
        EXPECT_LT(hsv.a, 360.0f);
    }
}

TEST(TportColor, SetHsvByHueSextant) {
    struct Row {
        float hue, saturation, value;
        float red, green, blue;
    };
    // Worked rows: hue 30 is halfway from red to yellow, so green rises halfway to 0.5. Hue 90
    // with saturation 0.5 has a maximum of 1 and a minimum of 0.5, and red falls halfway between
    // them, to 0.75.
    const Row rows[] = {
        {0, 1, 1, 1, 0, 0},
        {360, 1, 1, 1, 0, 0},
        {60, 1, 1, 1, 1, 0},
        {120, 1, 1, 0, 1, 0},
        {180, 1, 1, 0, 1, 1},
        {240, 1, 1, 0, 0, 1},
        {300, 1, 1, 1, 0, 1},
        {30, 1, 1, 1, 0.5f, 0},
        {90, 0.5f, 1, 0.75f, 1, 0.5f},
        {210, 1, 0.5f, 0, 0.25f, 0.5f},
        {330, 1, 1, 1, 0, 0.5f},
        {45, 0, 0.25f, 0.25f, 0.25f, 0.25f},
        // The seventh sextant (360 < hue < 420) wraps like the first.
        {390, 1, 1, 1, 0.5f, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.hue);
        // Starting from a non-black colour with alpha 0.4 shows that set overwrites all three
        // channels and that its fifth argument replaces alpha.
        TportColor color(0.1f, 0.2f, 0.3f, 0.4f);
        color.set(kHSVColorType, row.hue, row.saturation, row.value, 0.9f);
        EXPECT_NEAR(color.red(), row.red, 1e-6);
        EXPECT_NEAR(color.green(), row.green, 1e-6);
        EXPECT_NEAR(color.blue(), row.blue, 1e-6);
        EXPECT_EQ(color.alpha(), 0.9f);
    }
}

TEST(TportColor, HueThreeSixtyIsHueZero) {
    TportColor a, b;
    a.set(kHSVColorType, 360.0f, 0.7f, 0.6f, 1.0f);
    b.set(kHSVColorType, 0.0f, 0.7f, 0.6f, 1.0f);
    // Exact equality is required, not a tolerance: 360 must produce bit for bit the colour that 0
    // produces.
    EXPECT_EQ(a, b);
}

TEST(TportColor, HueOutsideTheSextantsLeavesTheChannels) {
    for (float hue : {420.0f, 1000.0f, 1e30f, -60.0f, -1e30f, kNaN}) {
        SCOPED_TRACE(hue);
        TportColor color(0.1f, 0.2f, 0.3f, 0.4f);
        // These hues fall in no sextant, so red, green and blue keep 0.1, 0.2 and 0.3. Alpha is
        // still replaced by 0.5, so alpha is written even when the hue is rejected.
        color.set(kHSVColorType, hue, 1.0f, 1.0f, 0.5f);
        EXPECT_EQ(color.red(), 0.1f);
        EXPECT_EQ(color.green(), 0.2f);
        EXPECT_EQ(color.blue(), 0.3f);
        EXPECT_EQ(color.alpha(), 0.5f);
    }
}

TEST(TportColor, CmyAndCmyk) {
    const TportColor orange(1, 0.5f, 0, 1);
    struct Row {
        const char* name;
        TportColor color;
        TportColorType type;
        Four expected;
    };
    // In these rows K is 1 minus the largest channel, and C, M and Y are 0 for black. For CMY the
    // fourth value returned is alpha; for CMYK it is K, so alpha is not reported.
    const Row rows[] = {
        {"white", {1, 1, 1, 1}, kCMYKColorType, {0, 0, 0, 0}},
        {"black", {0, 0, 0, 0.5f}, kCMYKColorType, {0, 0, 0, 1}},
        {"orange", orange, kCMYKColorType, {0, 0.5f, 1, 0}},
        {"orange without black", orange, kCMYColorType, {0, 0.5f, 1, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Four f = getFloats(row.color, row.type);
        EXPECT_EQ(f.a, row.expected.a);
        EXPECT_EQ(f.b, row.expected.b);
        EXPECT_EQ(f.c, row.expected.c);
        EXPECT_EQ(f.d, row.expected.d);
    }

    TportColor color(0.3f, 0.3f, 0.3f, 0.25f);
    // CMY is the per-channel complement: 1 - 0.25, 1 - 0.5 and 1 - 1 give 0.75, 0.5 and 0. The
    // fourth argument, 0.75, becomes alpha.
    color.set(kCMYColorType, 0.25f, 0.5f, 1.0f, 0.75f);
    EXPECT_EQ(color, TportColor(0.75f, 0.5f, 0.0f, 0.75f));
    // CMYK: negative channels are raised to 0 and alpha is untouched.
    color.set(kCMYKColorType, 0.5f, 0.25f, 0.0f, 0.6f);
    // Traced as 1 - component - K: red is 1 - 0.5 - 0.6 = -0.1, raised to 0; green is 1 - 0.25 -
    // 0.6 = 0.15; blue is 1 - 0 - 0.6 = 0.4.
    EXPECT_EQ(color.red(), 0.0f);
    EXPECT_FLOAT_EQ(color.green(), 0.15f);
    EXPECT_FLOAT_EQ(color.blue(), 0.4f);
    EXPECT_EQ(color.alpha(), 0.75f);
    // A CMYK round trip gives the colour back.
    TportColor back;
    // Alpha is preset because a CMYK set never writes it. The round trip then restores orange with
    // this alpha.
    back.setAlpha(0.75f);
    const Four v = getFloats(orange, kCMYKColorType);
    back.set(kCMYKColorType, v.a, v.b, v.c, v.d);
    EXPECT_EQ(back, TportColor(1, 0.5f, 0, 0.75f));
}

TEST(TportColor, EightBitChannelsRoundToNearestEvenAndSaturate) {
    struct Row {
        float value;
        uint8_t eight;
        uint16_t sixteen;
    };
    // Channels are scaled by 255 or 65535, rounded half to even and clamped to the type's range,
    // and NaN becomes 0. For example, 1/255 gives 1 in 8 bits and 1/255 × 65535 = 257 in 16 bits.
    const Row rows[] = {
        {0.5f, 128, 32768}, // 127.5 and 32767.5: halves go to the even neighbour
        {0.0f, 0, 0},
        {1.0f, 255, 65535},
        {0.25f, 64, 16384},  // 63.75, 16383.75
        {0.75f, 191, 49151}, // 191.25, 49151.25
        {1.0f / 255.0f, 1, 257},
        {-0.1f, 0, 0},
        {1.2f, 255, 65535},
        {kNaN, 0, 0},
        {std::numeric_limits<float>::infinity(), 255, 65535},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        // All four channels are equal, so checking the first and the fourth covers both the colour
        // path and the alpha path.
        const TportColor color(row.value, row.value, row.value, row.value);
        uint8_t a, b, c, d;
        color.get(kRGBColorType, a, b, c, d);
        EXPECT_EQ(a, row.eight);
        EXPECT_EQ(d, row.eight);
        uint16_t e, f, g, h;
        color.get(kRGBColorType, e, f, g, h);
        EXPECT_EQ(e, row.sixteen);
        EXPECT_EQ(h, row.sixteen);
    }
    // A hue has no 8-bit form: it saturates instead of wrapping.
    const TportColor green(0, 1, 0, 1);
    uint8_t hue, saturation, value;
    // The 120-degree hue is scaled like a unit channel, so it lands far above 255 and clamps
    // there.
    green.get(kHSVColorType, hue, saturation, value);
    EXPECT_EQ(hue, 255);
    EXPECT_EQ(saturation, 255);
    EXPECT_EQ(value, 255);
}

TEST(TportColor, IntegerChannelsRoundTrip) {
    for (unsigned v = 0; v < 256; ++v) {
        TportColor color;
        const auto b = static_cast<uint8_t>(v);
        color.set(kRGBColorType, b, b, b, b);
        // Integer set stores v × 0.003921569 (about 1/255). get must then round every 8-bit and
        // every 16-bit value back to itself. ASSERT stops at the first mismatch instead of
        // reporting thousands.
        EXPECT_FLOAT_EQ(color.red(), static_cast<float>(v) * 0.003921569f);
        uint8_t r, g, bl, a;
        color.get(kRGBColorType, r, g, bl, a);
        ASSERT_EQ(r, v);
        ASSERT_EQ(a, v);
    }
    for (unsigned v = 0; v < 65536; ++v) {
        TportColor color;
        const auto s = static_cast<uint16_t>(v);
        color.set(kRGBColorType, s, s, s, s);
        uint16_t r, g, b, a;
        color.get(kRGBColorType, r, g, b, a);
        ASSERT_EQ(r, v);
        ASSERT_EQ(a, v);
    }
}

TEST(TportColor, DoubleAndThreeValueFormsAgreeWithFloats) {
    std::mt19937 random(kSeed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int n = 0; n < 1000; ++n) {
        const TportColor color(unit(random), unit(random), unit(random), unit(random));
        for (TportColorType type : {kRGBColorType, kHSVColorType, kCMYColorType, kCMYKColorType}) {
            SCOPED_TRACE(testing::Message() << "seed " << kSeed << " n " << n << " type " << type);
            // The double and three-value overloads must give exactly the float results, for every
            // model.
            const Four f = getFloats(color, type);
            double a, b, c, d;
            color.get(type, a, b, c, d);
            EXPECT_EQ(a, f.a);
            EXPECT_EQ(b, f.b);
            EXPECT_EQ(c, f.c);
            EXPECT_EQ(d, f.d);
            float x, y, z;
            color.get(type, x, y, z);
            EXPECT_EQ(x, f.a);
            EXPECT_EQ(y, f.b);
            EXPECT_EQ(z, f.c);
            // Both targets start as the same colour, so any channel a set leaves unwritten still
            // compares equal.
            TportColor fromFloats(0.5f, 0.5f, 0.5f, 0.5f), fromDoubles = fromFloats;
            fromFloats.set(type, f.a, f.b, f.c, f.d);
            fromDoubles.set(type, a, b, c, d);
            EXPECT_EQ(fromFloats, fromDoubles);
        }
    }
}

// Imath measures hue in turns [0, 1); ours is in degrees. Below 1e-5 of spread between the
// largest and smallest channel our hue is 0 by rule, so the hue is compared only above that.
TEST(TportColor, RgbToHsvMatchesImath) {
    std::mt19937 random(kSeed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int n = 0; n < 200000; ++n) {
        const float r = unit(random), g = unit(random), b = unit(random);
        // Some colours with equal channels, which take the tie branches.
        const float g2 = n % 7 == 0 ? r : g;
        const float b2 = n % 11 == 0 ? g2 : b;
        const TportColor color(r, g2, b2, 1);
        const Four ours = getFloats(color, kHSVColorType);
        const Imath::V3d ref = Imath::rgb2hsv_d(Imath::V3d(r, g2, b2));
        SCOPED_TRACE(testing::Message()
                     << "seed " << kSeed << " n " << n << " rgb " << r << " " << g2 << " " << b2);
        const float spread = std::max({r, g2, b2}) - std::min({r, g2, b2});
        // Hue is compared only when the spread is at least 1e-4, a margin above the 1e-5 cut-off
        // below which our hue is 0 by rule.
        if (spread >= 1e-4f) {
            ASSERT_LT(hueDistance(ours.a, ref.x * 360.0), 2e-3);
        }
        ASSERT_NEAR(ours.b, ref.y, 1e-6);
        ASSERT_NEAR(ours.c, ref.z, 1e-7);
    }
}

/// The hue, saturation and value of the conversion exactly as written: the largest channel and
/// the sextant chosen by branches, each sextant's formula spelt out.
Four designedHsv(float r, float g, float b, float alpha) {
    // Value is the largest channel and min is the smallest. With a NaN red, every comparison is
    // false, so both stay NaN.
    float value = r, min = r;
    if (g > value)
        value = g;
    if (b > value)
        value = b;
    if (g < min)
        min = g;
    if (b < min)
        min = b;
    // Saturation keeps its starting 1 only when value is NaN. In that case both threshold tests
    // below are false, giving hue 0, saturation 1 and value NaN.
    float hue = 0.0f, saturation = 1.0f;
    if (value >= 1e-5f) {
        const float range = value - min;
        saturation = range / value;
        // A zero saturation or a spread under 1e-5 leaves hue at 0 rather than dividing by a tiny
        // range.
        if (saturation != 0.0f && range >= 1e-5f) {
            const float rc = (value - r) / range, gc = (value - g) / range,
                        bc = (value - b) / range;
            // Example (1, 0.5, 0): red is largest and blue is smallest, so hue = 1 - (1 - 0.5) / 1
            // = 0.5 sextants, which is 30 degrees.
            if (r == value)
                hue = g == min ? 5.0f + bc : 1.0f - gc;
            else if (b == value)
                hue = r == min ? 3.0f + gc : 5.0f - rc;
            else
                hue = b == min ? 1.0f + rc : 3.0f - bc;
            hue *= 60.0f;
            if (hue < 0.0f)
                hue += 360.0f;
            // 5 + bc reaches 6 sextants when green and blue are both the minimum, which is 360
            // degrees; this step brings it back to 0.
            if (hue >= 360.0f)
                hue -= 360.0f;
        }
    }
    if (value < 1e-5f)
        saturation = 0.0f;
    return {hue, saturation, value, alpha};
}

// The conversion picks its sextant without branches; its results must be the written-out
// formula's to the bit, ties, out-of-range channels and not-a-number included.
TEST(TportColor, RgbToHsvIsTheWrittenOutFormulaToTheBit) {
    std::mt19937 random(kSeed + 2);
    // Channels from -0.25 to 1.25 exercise out-of-range inputs. Every 5th sample instead draws
    // channels from the special list: signed zeros, NaN, and values around the 1e-5 threshold.
    std::uniform_real_distribution<float> wide(-0.25f, 1.25f);
    const float special[] = {0.0f, -0.0f, 1.0f, 0.5f, 1e-6f, 2e-5f, kNaN, 1e-5f, 0.25f};
    for (int n = 0; n < 400000; ++n) {
        float c[3];
        for (float& v : c)
            v = n % 5 == 0 ? special[random() % std::size(special)] : wide(random);
        // Every 3rd sample copies one random channel onto another, sometimes onto itself, to force
        // ties.
        if (n % 3 == 0)
            c[random() % 3] = c[random() % 3]; // ties between channels
        const Four ours = getFloats(TportColor(c[0], c[1], c[2], 0.5f), kHSVColorType);
        const Four want = designedHsv(c[0], c[1], c[2], 0.5f);
        // memcmp is used because NaN != NaN, and because -0 == 0 would hide a differing sign.
        ASSERT_EQ(std::memcmp(&ours, &want, sizeof ours), 0)
            << "seed " << kSeed + 2 << " n " << n << " rgb " << c[0] << " " << c[1] << " " << c[2]
            << ": " << ours.a << " " << ours.b << " " << ours.c << " for " << want.a << " "
            << want.b << " " << want.c;
    }
}

TEST(TportColor, HsvToRgbMatchesImath) {
    std::mt19937 random(kSeed + 1);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_real_distribution<float> degrees(0.0f, 360.0f);
    for (int n = 0; n < 200000; ++n) {
        // Every 13th sample takes a multiple of 60 from 0 to 360, landing exactly on sextant
        // boundaries. Imath measures hue in turns, hence h / 360.
        const float h = n % 13 == 0 ? static_cast<float>(60 * (n % 7)) : degrees(random);
        const float s = unit(random), v = unit(random);
        TportColor color;
        color.set(kHSVColorType, h, s, v, 1.0f);
        const Imath::V3d ref = Imath::hsv2rgb_d(Imath::V3d(h / 360.0, s, v));
        SCOPED_TRACE(testing::Message()
                     << "seed " << kSeed + 1 << " n " << n << " hsv " << h << " " << s << " " << v);
        ASSERT_NEAR(color.red(), ref.x, 2e-6);
        ASSERT_NEAR(color.green(), ref.y, 2e-6);
        ASSERT_NEAR(color.blue(), ref.z, 2e-6);
    }
}

TEST(TportColor, HsvRoundTrip) {
    std::mt19937 random(kSeed + 2);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int n = 0; n < 100000; ++n) {
        const TportColor color(unit(random), unit(random), unit(random), 0.5f);
        const Four hsv = getFloats(color, kHSVColorType);
        TportColor back(0, 0, 0, 0);
        // Going RGB to HSV and back must land within 1e-5. Alpha rides through as the fourth HSV
        // value and must come back exactly.
        back.set(kHSVColorType, hsv.a, hsv.b, hsv.c, hsv.d);
        SCOPED_TRACE(testing::Message() << "seed " << kSeed + 2 << " n " << n);
        ASSERT_NEAR(back.red(), color.red(), 1e-5);
        ASSERT_NEAR(back.green(), color.green(), 1e-5);
        ASSERT_NEAR(back.blue(), color.blue(), 1e-5);
        ASSERT_EQ(back.alpha(), 0.5f);
    }
}

TEST(TportColor, ArithmeticSaturatesAndLeavesAlpha) {
    struct Row {
        const char* name;
        TportColor result;
        TportColor expected;
    };
    const TportColor a(0.7f, 0.2f, 0.0f, 0.3f), b(0.6f, 0.5f, 0.0f, 0.9f);
    // Results are clamped to [0, 1] and alpha comes from the left operand: 0.3, not b's 0.9. For
    // example, 0.2 - 0.5 clamps to 0, and a / 0 gives 0.7/0 → 1, 0.2/0 → 1 and 0/0 → 0.
    const Row rows[] = {
        {"add", a + b, {1.0f, 0.7f, 0.0f, 0.3f}},
        {"subtract", a - b, {0.1f, 0.0f, 0.0f, 0.3f}},
        {"multiply", a * b, {0.42f, 0.1f, 0.0f, 0.3f}},
        // x/0 gives 1, 0/0 (not a number) gives 0.
        {"divide", a / TportColor(0.0f, 0.4f, 0.0f, 1.0f), {1.0f, 0.5f, 0.0f, 0.3f}},
        {"add float", a + 0.5f, {1.0f, 0.7f, 0.5f, 0.3f}},
        {"subtract float", a - 0.5f, {0.2f, 0.0f, 0.0f, 0.3f}},
        {"multiply float", a * 2.0f, {1.0f, 0.4f, 0.0f, 0.3f}},
        {"divide float", a / 0.0f, {1.0f, 1.0f, 0.0f, 0.3f}},
        {"not a number", a * kNaN, {0.0f, 0.0f, 0.0f, 0.3f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_NEAR(row.result.red(), row.expected.red(), 1e-6);
        EXPECT_NEAR(row.result.green(), row.expected.green(), 1e-6);
        EXPECT_NEAR(row.result.blue(), row.expected.blue(), 1e-6);
        EXPECT_EQ(row.result.alpha(), row.expected.alpha());
    }
    TportColor c = a;
    // Compound assignment follows the same rules: 0.7 + 0.6 clamps to 1 and alpha stays 0.3.
    c += b;
    EXPECT_EQ(c.red(), 1.0f);
    EXPECT_EQ(c.alpha(), 0.3f);
}

TEST(TportColor, ExclusiveOrWorksOnTruncatedBytes) {
    const TportColor a(1.0f, 0.0f, 0.5f, 0.2f), b(1.0f, 1.0f, 0.25f, 0.8f);
    // Each channel is turned into a byte by multiplying by 255 and dropping the fraction, XORed,
    // then scaled back. Blue: 127 ^ 63 = 64. Alpha is taken from the left operand.
    const TportColor x = a ^ b;
    // 255^255, 0^255, 127^63 (0.5 x 255 and 0.25 x 255 truncated).
    EXPECT_EQ(x.red(), 0.0f);
    // 255 × 0.003921569 is not exactly 1, so the expected value repeats the same product.
    EXPECT_EQ(x.green(), 255.0f * 0.003921569f);
    EXPECT_EQ(x.blue(), static_cast<float>(127 ^ 63) * 0.003921569f);
    EXPECT_EQ(x.alpha(), 0.2f);
    TportColor y = a;
    // A colour XORed with itself zeroes every channel but keeps its alpha.
    y ^= a;
    EXPECT_EQ(y, TportColor(0, 0, 0, 0.2f));
}

TEST(TportColor, XColorTruncatesAndMasks) {
    struct Row {
        TportColor color;
        uint32_t expected;
    };
    // Red fills the low byte, then green, then blue; the top byte is 0 and alpha is ignored. Each
    // channel is multiplied by 255, truncated and masked to 8 bits. For example, 0.999 → 254,
    // 0.004 → 1 and 0.1 → 25.
    const Row rows[] = {
        {{1, 0.5f, 0, 1}, 0x00007FFFu},           {{0, 0, 1, 0}, 0x00FF0000u},
        {{0.999f, 0.004f, 0.1f, 1}, 0x001901FEu}, {{2.0f, 0, 0, 1}, 0x000000FEu}, // 510 masked
        {{-0.5f, 0, 0, 1}, 0x00000081u},                                          // -127 masked
        {{kNaN, 1e30f, 0, 1}, 0x00000000u}, // no integer form: 0
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(row.color.asXColor(), row.expected);
    }
}

TEST(TportColor, EquivalentUsesAFixedTolerance) {
    const TportColor a(0.5f, 0.5f, 0.5f, 1.0f);
    // This passes with a tolerance argument of 0 even though the channels differ by 5e-6 and the
    // alphas differ. The next checks fail at 2e-5 even with tolerance 1. So the fixed bound lies
    // between those two differences, and the tolerance argument does not move it.
    EXPECT_TRUE(a.equivalent(TportColor(0.500005f, 0.499995f, 0.5f, 0.0f), 0.0f));
    EXPECT_FALSE(a.equivalent(TportColor(0.50002f, 0.5f, 0.5f, 1.0f), 1.0f));
    EXPECT_FALSE(a.equivalent(TportColor(0.5f, 0.5f, 0.49998f, 1.0f), 0.5f));
}

TEST(TportColor, TransparencyAndDepth) {
    // Alpha within 1e-11 of zero, of either sign, counts as transparent, while 1e-9 does not.
    EXPECT_TRUE(TportColor(1, 1, 1, 0).isTransparent());
    EXPECT_TRUE(TportColor(1, 1, 1, 1e-11f).isTransparent());
    EXPECT_TRUE(TportColor(1, 1, 1, -1e-11f).isTransparent());
    EXPECT_FALSE(TportColor(1, 1, 1, 1e-9f).isTransparent());
    // Depth is static and shared by every colour, so the previous value is restored to keep it
    // from leaking into other tests.
    const int16_t previous = TportColor::depth();
    TportColor::setDepth(16);
    EXPECT_EQ(TportColor::depth(), 16);
    TportColor::setDepth(previous);
}

TEST(TportColor, UnknownModelChangesNothing) {
    TportColor color(0.1f, 0.2f, 0.3f, 0.4f);
    // An unknown model leaves every channel unchanged, alpha included, unlike the rejected-hue
    // case. get then yields zeros.
    color.set(static_cast<TportColorType>(7), 1.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(color, TportColor(0.1f, 0.2f, 0.3f, 0.4f));
    const Four f = getFloats(color, static_cast<TportColorType>(-1));
    EXPECT_EQ(f.a + f.b + f.c + f.d, 0.0f);
}

} // namespace
