// Colour values of the user interface and the image code: four single-precision channels (red,
// green, blue, alpha, nominally in [0, 1]) that convert to and from four colour models, 8-bit and
// 16-bit integer channels and the window system's packed 0x00BBGGRR form. Channel arithmetic
// saturates at 0 and 1, and a result that is not a number becomes 0, so that a colour never
// carries NaN out of an arithmetic operation.
#pragma once

#include <foundation/core/api.h>

#include <cstdint>

/// The colour model of TportColor::set and TportColor::get.
enum TportColorType : int32_t {
    /// Red, green, blue, alpha.
    kRGBColorType = 0,
    /// Hue in degrees [0, 360), saturation and value in [0, 1], alpha.
    kHSVColorType = 1,
    /// Cyan, magenta, yellow, alpha.
    kCMYColorType = 2,
    /// Cyan, magenta, yellow, black; alpha is neither set nor read.
    kCMYKColorType = 3
};

/// A colour of four float channels. Copied bitwise; no virtual operations.
class FOUNDATION_API TportColor {
public:
    /// Opaque black (0, 0, 0, 1).
    constexpr TportColor() noexcept : fRed(0.0f), fGreen(0.0f), fBlue(0.0f), fAlpha(1.0f) {}
    /// The colour (red, green, blue, alpha).
    constexpr TportColor(float red, float green, float blue, float alpha) noexcept
        : fRed(red), fGreen(green), fBlue(blue), fAlpha(alpha) {}

    float red() const noexcept { return fRed; }
    float green() const noexcept { return fGreen; }
    float blue() const noexcept { return fBlue; }
    float alpha() const noexcept { return fAlpha; }
    void setRed(float v) noexcept { fRed = v; }
    void setGreen(float v) noexcept { fGreen = v; }
    void setBlue(float v) noexcept { fBlue = v; }
    void setAlpha(float v) noexcept { fAlpha = v; }

    /// Sets the colour from four values of the model `type` (see TportColorType). Values are
    /// taken as given, without clamping. A hue of exactly 360 counts as 0; a hue of 420 or more,
    /// below -60, or not a number leaves red, green and blue unchanged. An unknown type changes
    /// nothing.
    void set(TportColorType type, float a, float b, float c, float d) noexcept;
    /// As the float form, each value narrowed to float.
    void set(TportColorType type, double a, double b, double c, double d) noexcept;
    /// As the float form, each value multiplied by 0.003921569 (1/255).
    void set(TportColorType type, uint8_t a, uint8_t b, uint8_t c, uint8_t d) noexcept;
    /// As the float form, each value multiplied by 1.5259022e-5 (1/65535).
    void set(TportColorType type, uint16_t a, uint16_t b, uint16_t c, uint16_t d) noexcept;

    /// The four values of the model `type`: for HSV the hue is in [0, 360). An unknown type
    /// gives all zero.
    void get(TportColorType type, float& a, float& b, float& c, float& d) const noexcept;
    void get(TportColorType type, double& a, double& b, double& c, double& d) const noexcept;
    /// Each value times 255 rounded to the nearest integer (halves to even), saturated to
    /// 0..255; not a number gives 0. A hue, being beyond 1, saturates.
    void get(TportColorType type, uint8_t& a, uint8_t& b, uint8_t& c, uint8_t& d) const noexcept;
    /// Each value times 65535, rounded and saturated as the 8-bit form.
    void get(TportColorType type, uint16_t& a, uint16_t& b, uint16_t& c,
             uint16_t& d) const noexcept;
    /// The three-value forms: the fourth value is left out.
    void get(TportColorType type, float& a, float& b, float& c) const noexcept;
    void get(TportColorType type, double& a, double& b, double& c) const noexcept;
    void get(TportColorType type, uint8_t& a, uint8_t& b, uint8_t& c) const noexcept;
    void get(TportColorType type, uint16_t& a, uint16_t& b, uint16_t& c) const noexcept;

    /// The window system's colour 0x00BBGGRR: each channel times 255, truncated toward zero and
    /// masked to 8 bits (a channel that is not a number, or too large for an integer, gives 0).
    uint32_t asXColor() const noexcept;
    /// Whether |alpha| < 1e-10.
    bool isTransparent() const noexcept;
    /// Whether red, green and blue each differ by at most 1e-5. Alpha is not compared, and
    /// `tolerance` does not change the test (callers rely on the fixed 1e-5).
    bool equivalent(const TportColor& other, float tolerance) const noexcept;
    /// Exact comparison of all four channels.
    friend bool operator==(const TportColor& a, const TportColor& b) noexcept {
        return a.fRed == b.fRed && a.fGreen == b.fGreen && a.fBlue == b.fBlue &&
               a.fAlpha == b.fAlpha;
    }

    /// Channel arithmetic on red, green and blue (alpha untouched); each result is clamped to
    /// [0, 1], and a result that is not a number becomes 0.
    TportColor& operator+=(const TportColor& other) noexcept;
    TportColor& operator-=(const TportColor& other) noexcept;
    TportColor& operator*=(const TportColor& other) noexcept;
    TportColor& operator/=(const TportColor& other) noexcept;
    TportColor& operator+=(float value) noexcept;
    TportColor& operator-=(float value) noexcept;
    TportColor& operator*=(float value) noexcept;
    TportColor& operator/=(float value) noexcept;
    /// Each of red, green and blue as an 8-bit value (times 255, truncated) combined by
    /// exclusive or, then times 0.003921569; alpha untouched.
    TportColor& operator^=(const TportColor& other) noexcept;

    friend TportColor operator+(TportColor a, const TportColor& b) noexcept { return a += b; }
    friend TportColor operator-(TportColor a, const TportColor& b) noexcept { return a -= b; }
    friend TportColor operator*(TportColor a, const TportColor& b) noexcept { return a *= b; }
    friend TportColor operator/(TportColor a, const TportColor& b) noexcept { return a /= b; }
    friend TportColor operator^(TportColor a, const TportColor& b) noexcept { return a ^= b; }
    friend TportColor operator+(TportColor a, float b) noexcept { return a += b; }
    friend TportColor operator-(TportColor a, float b) noexcept { return a -= b; }
    friend TportColor operator*(TportColor a, float b) noexcept { return a *= b; }
    friend TportColor operator/(TportColor a, float b) noexcept { return a /= b; }

    /// The process-wide colour depth in bits per pixel. The library only stores it; 0 until set.
    static void setDepth(int16_t depth) noexcept;
    static int16_t depth() noexcept;

private:
    float fRed, fGreen, fBlue, fAlpha;
};
