// Colour models, integer channels and saturating channel arithmetic of TportColor. The model
// conversions keep the package's own constants (1/60 as 0.016666666666666666, 1/255 as
// 0.003921569, 1/65535 as 1.5259022e-5), so that colours saved by older programs convert to the
// same channels.
#include "foundation/image/TportColor.h"

#include <atomic>
#include <cmath>

namespace {

constexpr double kOneSixtieth = 0.016666666666666666;
constexpr float kOne255th = 0.003921569f;
constexpr float kOne65535th = 1.5259022e-5f;
constexpr float kSame = 1e-5f;

// Set and read from any thread; nothing else depends on it, so relaxed order is enough.
std::atomic<int16_t> theColorDepth{0};

// [0, 1], with anything that is not a number taken as 0 (so 0/0 gives 0 and x/0 gives 1).
float clampUnit(float v) noexcept {
    if (!(v >= 0.0f))
        return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

// A channel times `scale`, rounded to nearest with halves to even (the default rounding mode),
// saturated to 0..max. The product is exact in double for any float channel.
template <class Int> Int toInteger(float v, double max) noexcept {
    const double scaled = static_cast<double>(v) * max;
    if (!(scaled > 0.0))
        return 0;
    if (scaled >= max)
        return static_cast<Int>(max);
    return static_cast<Int>(std::nearbyint(scaled));
}

// A channel times 255 truncated toward zero and masked to 8 bits. Values the conversion to an
// integer cannot hold (not a number, beyond 32 bits) give 0 instead of undefined behaviour.
uint32_t truncatedByte(float v) noexcept {
    const double scaled = static_cast<double>(v) * 255.0;
    if (!(scaled > -2147483648.0 && scaled < 2147483648.0))
        return 0;
    return static_cast<uint32_t>(static_cast<int32_t>(scaled)) & 0xFFu;
}

} // namespace

void TportColor::set(TportColorType type, float a, float b, float c, float d) noexcept {
    switch (type) {
    case kRGBColorType:
        fRed = a;
        fGreen = b;
        fBlue = c;
        fAlpha = d;
        break;
    case kHSVColorType: {
        fAlpha = d;
        const double h = a == 360.0f ? 0.0 : a;
        const double s = b, v = c;
        const double x = h * kOneSixtieth;
        // Truncation toward zero keeps hues in (-60, 0) in the first sextant; anything that
        // would not truncate to 0..6 leaves the colour as it is.
        if (!(x > -1.0 && x < 7.0))
            break;
        const int i = static_cast<int>(x);
        const double f = x - i;
        const float fv = c;
        const auto p = static_cast<float>(v * (1.0 - s));
        const auto q = static_cast<float>(v * (1.0 - s * f));
        const auto t = static_cast<float>(v * (1.0 - s * (1.0 - f)));
        switch (i) {
        case 0:
        case 6: fRed = fv, fGreen = t, fBlue = p; break;
        case 1: fRed = q, fGreen = fv, fBlue = p; break;
        case 2: fRed = p, fGreen = fv, fBlue = t; break;
        case 3: fRed = p, fGreen = q, fBlue = fv; break;
        case 4: fRed = t, fGreen = p, fBlue = fv; break;
        default: fRed = fv, fGreen = p, fBlue = q; break;
        }
        break;
    }
    case kCMYColorType:
        fRed = 1.0f - a;
        fGreen = 1.0f - b;
        fBlue = 1.0f - c;
        fAlpha = d;
        break;
    case kCMYKColorType:
        fRed = 1.0f - a - d;
        fGreen = 1.0f - b - d;
        fBlue = 1.0f - c - d;
        if (fRed < 0.0f)
            fRed = 0.0f;
        if (fGreen < 0.0f)
            fGreen = 0.0f;
        if (fBlue < 0.0f)
            fBlue = 0.0f;
        break;
    }
}

void TportColor::set(TportColorType type, double a, double b, double c, double d) noexcept {
    set(type, static_cast<float>(a), static_cast<float>(b), static_cast<float>(c),
        static_cast<float>(d));
}

void TportColor::set(TportColorType type, uint8_t a, uint8_t b, uint8_t c, uint8_t d) noexcept {
    set(type, a * kOne255th, b * kOne255th, c * kOne255th, d * kOne255th);
}

void TportColor::set(TportColorType type, uint16_t a, uint16_t b, uint16_t c, uint16_t d) noexcept {
    set(type, a * kOne65535th, b * kOne65535th, c * kOne65535th, d * kOne65535th);
}

void TportColor::get(TportColorType type, float& a, float& b, float& c, float& d) const noexcept {
    switch (type) {
    case kRGBColorType:
        a = fRed;
        b = fGreen;
        c = fBlue;
        d = fAlpha;
        return;
    case kHSVColorType: {
        const float r = fRed, g = fGreen, bl = fBlue;
        float value = r, min = r;
        if (g > value)
            value = g;
        if (bl > value)
            value = bl;
        if (g < min)
            min = g;
        if (bl < min)
            min = bl;
        float hue = 0.0f, saturation = 1.0f;
        if (value >= kSame) {
            const float range = value - min;
            saturation = range / value;
            if (saturation != 0.0f && range >= kSame) {
                // Which channel is largest, and whether the one after it is the smallest, is a
                // coin toss in real pictures: picked by table rather than by branches, which
                // would be mispredicted for every other pixel. The six sextant formulas are
                // base + (value - channel) / range or base - (value - channel) / range; adding
                // the negated quotient is the same IEEE operation as subtracting it, so the
                // results are those of the formulas written out.
                const int redMax = r == value;
                const int blueMax = (1 - redMax) & int(bl == value);
                const int greenMax = 1 - redMax - blueMax;
                const int next = (redMax & int(g == min)) | (blueMax & int(r == min)) |
                                 (greenMax & int(bl == min));
                const int sextant = 2 * blueMax + 4 * greenMax + 1 - next;
                static constexpr float kBase[6] = {5.0f, 1.0f, 3.0f, 5.0f, 1.0f, 3.0f};
                static constexpr float kSign[6] = {1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f};
                static constexpr int kChannel[6] = {2, 1, 1, 0, 0, 2};
                const float channels[3] = {r, g, bl};
                hue = kBase[sextant] +
                      kSign[sextant] * ((value - channels[kChannel[sextant]]) / range);
                hue *= 60.0f;
                if (hue < 0.0f)
                    hue += 360.0f;
                // Red with equal green and blue comes out as a whole turn: hues live in
                // [0, 360), and setting 360 gives the colour of 0 anyway.
                if (hue >= 360.0f)
                    hue -= 360.0f;
            }
        }
        if (value < kSame)
            saturation = 0.0f;
        a = hue;
        b = saturation;
        c = value;
        d = fAlpha;
        return;
    }
    case kCMYColorType:
        a = 1.0f - fRed;
        b = 1.0f - fGreen;
        c = 1.0f - fBlue;
        d = fAlpha;
        return;
    case kCMYKColorType: {
        const float cyan = 1.0f - fRed, magenta = 1.0f - fGreen, yellow = 1.0f - fBlue;
        float black = cyan < magenta ? cyan : magenta;
        if (yellow < black)
            black = yellow;
        if (1.0f < black)
            black = 1.0f;
        a = cyan - black;
        b = magenta - black;
        c = yellow - black;
        d = black;
        return;
    }
    }
    a = b = c = d = 0.0f;
}

void TportColor::get(TportColorType type, double& a, double& b, double& c,
                     double& d) const noexcept {
    float fa, fb, fc, fd;
    get(type, fa, fb, fc, fd);
    a = fa;
    b = fb;
    c = fc;
    d = fd;
}

void TportColor::get(TportColorType type, uint8_t& a, uint8_t& b, uint8_t& c,
                     uint8_t& d) const noexcept {
    float fa, fb, fc, fd;
    get(type, fa, fb, fc, fd);
    a = toInteger<uint8_t>(fa, 255.0);
    b = toInteger<uint8_t>(fb, 255.0);
    c = toInteger<uint8_t>(fc, 255.0);
    d = toInteger<uint8_t>(fd, 255.0);
}

void TportColor::get(TportColorType type, uint16_t& a, uint16_t& b, uint16_t& c,
                     uint16_t& d) const noexcept {
    float fa, fb, fc, fd;
    get(type, fa, fb, fc, fd);
    a = toInteger<uint16_t>(fa, 65535.0);
    b = toInteger<uint16_t>(fb, 65535.0);
    c = toInteger<uint16_t>(fc, 65535.0);
    d = toInteger<uint16_t>(fd, 65535.0);
}

void TportColor::get(TportColorType type, float& a, float& b, float& c) const noexcept {
    float d;
    get(type, a, b, c, d);
}

void TportColor::get(TportColorType type, double& a, double& b, double& c) const noexcept {
    double d;
    get(type, a, b, c, d);
}

void TportColor::get(TportColorType type, uint8_t& a, uint8_t& b, uint8_t& c) const noexcept {
    uint8_t d;
    get(type, a, b, c, d);
}

void TportColor::get(TportColorType type, uint16_t& a, uint16_t& b, uint16_t& c) const noexcept {
    uint16_t d;
    get(type, a, b, c, d);
}

uint32_t TportColor::asXColor() const noexcept {
    return truncatedByte(fRed) | truncatedByte(fGreen) << 8 | truncatedByte(fBlue) << 16;
}

bool TportColor::isTransparent() const noexcept {
    return std::fabs(fAlpha) < 1e-10f;
}

bool TportColor::equivalent(const TportColor& other, float /*tolerance*/) const noexcept {
    return std::fabs(fRed - other.fRed) <= kSame && std::fabs(fGreen - other.fGreen) <= kSame &&
           std::fabs(fBlue - other.fBlue) <= kSame;
}

TportColor& TportColor::operator+=(const TportColor& o) noexcept {
    fRed = clampUnit(fRed + o.fRed);
    fGreen = clampUnit(fGreen + o.fGreen);
    fBlue = clampUnit(fBlue + o.fBlue);
    return *this;
}

TportColor& TportColor::operator-=(const TportColor& o) noexcept {
    fRed = clampUnit(fRed - o.fRed);
    fGreen = clampUnit(fGreen - o.fGreen);
    fBlue = clampUnit(fBlue - o.fBlue);
    return *this;
}

TportColor& TportColor::operator*=(const TportColor& o) noexcept {
    fRed = clampUnit(fRed * o.fRed);
    fGreen = clampUnit(fGreen * o.fGreen);
    fBlue = clampUnit(fBlue * o.fBlue);
    return *this;
}

TportColor& TportColor::operator/=(const TportColor& o) noexcept {
    fRed = clampUnit(fRed / o.fRed);
    fGreen = clampUnit(fGreen / o.fGreen);
    fBlue = clampUnit(fBlue / o.fBlue);
    return *this;
}

TportColor& TportColor::operator+=(float v) noexcept {
    return *this += TportColor(v, v, v, fAlpha);
}

TportColor& TportColor::operator-=(float v) noexcept {
    return *this -= TportColor(v, v, v, fAlpha);
}

TportColor& TportColor::operator*=(float v) noexcept {
    return *this *= TportColor(v, v, v, fAlpha);
}

TportColor& TportColor::operator/=(float v) noexcept {
    return *this /= TportColor(v, v, v, fAlpha);
}

TportColor& TportColor::operator^=(const TportColor& o) noexcept {
    fRed = static_cast<float>(truncatedByte(fRed) ^ truncatedByte(o.fRed)) * kOne255th;
    fGreen = static_cast<float>(truncatedByte(fGreen) ^ truncatedByte(o.fGreen)) * kOne255th;
    fBlue = static_cast<float>(truncatedByte(fBlue) ^ truncatedByte(o.fBlue)) * kOne255th;
    return *this;
}

void TportColor::setDepth(int16_t depth) noexcept {
    theColorDepth.store(depth, std::memory_order_relaxed);
}

int16_t TportColor::depth() noexcept {
    return theColorDepth.load(std::memory_order_relaxed);
}
