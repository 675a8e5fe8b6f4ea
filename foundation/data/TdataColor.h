// Colour data: the values `Tspectrum` (light) and `Treflectance` (a surface's share of it), each
// three floats red, green and blue, and the letters `TdataSpectrum` and `TdataReflectance` that
// hold one. The two letters are one template with thin named classes; they compare and combine
// element by element like the tuples (so a spectrum times a spectrum filters one light by
// another), and write their three floats big-endian (12 bytes) or as three numbers of text.
#pragma once

#include <foundation/core/api.h>
#include <foundation/data/TdataCompound.h>

FOUNDATION_METACLASS(TdataSpectrum);
FOUNDATION_METACLASS(TdataReflectance);

/// Light of three colours.
struct FOUNDATION_API Tspectrum {
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    bool operator==(const Tspectrum&) const = default;
};

/// The share of each colour of light that a surface sends back.
struct FOUNDATION_API Treflectance {
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    bool operator==(const Treflectance&) const = default;
};

namespace foundation::detail {

/// The letter over one colour value `Value`; `Derived` is the named class (with `kClassName`).
template <class Derived, class Value>
class FOUNDATION_API TdataColorOf : public TelementwiseLetter<Derived, TdataLetter> {
public:
    /// The bytes of the binary form: red, green and blue as big-endian floats.
    static constexpr unsigned kBinarySize = 12;

    /// Black (all zero).
    TdataColorOf() noexcept = default;
    explicit TdataColorOf(const Value& value) noexcept : fValue(value) {}
    TdataColorOf(const TdataColorOf&) = default;
    TdataColorOf& operator=(const TdataColorOf&) = default;

    /// The colour.
    const Value& value() const noexcept { return fValue; }
    Value& value() noexcept { return fValue; }

    /// All zero again.
    void reset() override { fValue = Value(); }
    TdataLetter* copy() const override { return new Derived(static_cast<const Derived&>(*this)); }
    /// "<class> <address>" then "Array = { %f %f %f }".
    void debug(TdebugOutput& out, unsigned flags) const override;
    /// Three floats; -1 (nothing consumed) when fewer than 12 bytes remain.
    int readBinary(TiffTag tag, unsigned long& remaining, const void*& cursor) override;
    int writeBinary(TiffFile& file) override;
    /// Three numbers from consecutive arguments (colours have no unit: the type is ignored).
    int readASCII(TargList& args, unsigned& index, long type) override;
    /// The three numbers separated by blanks.
    int writeASCII(Tfile& file, long type) override;

    // The element-wise interface.
    unsigned elementCount() const noexcept { return 3; }
    double element(unsigned i) const noexcept {
        return i == 0 ? fValue.red : i == 1 ? fValue.green : fValue.blue;
    }
    void setElement(unsigned i, double v) noexcept {
        (i == 0 ? fValue.red : i == 1 ? fValue.green : fValue.blue) = float(v);
    }

private:
    Value fValue;
};

} // namespace foundation::detail

/// A spectrum (type name "spectrumRGB", tag "SRGB").
class FOUNDATION_API TdataSpectrum
    : public foundation::detail::TdataColorOf<TdataSpectrum, Tspectrum> {
    FOUNDATION_TYPED_CLASS(TdataSpectrum)
    static constexpr const char* kClassName = "TdataSpectrum";
    using TdataColorOf::TdataColorOf;
    /// The spectrum.
    const Tspectrum& spectrum() const noexcept { return value(); }
};

/// A reflectance (type name "reflectanceRGB", tag "RRGB").
class FOUNDATION_API TdataReflectance
    : public foundation::detail::TdataColorOf<TdataReflectance, Treflectance> {
    FOUNDATION_TYPED_CLASS(TdataReflectance)
    static constexpr const char* kClassName = "TdataReflectance";
    using TdataColorOf::TdataColorOf;
    /// The reflectance.
    const Treflectance& reflectance() const noexcept { return value(); }
};
