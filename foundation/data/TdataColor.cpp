/*
 * Implements the debug dump and the two stored forms of the colour letters through one template
 * over the named class and its value. The binary form is red, green and blue as big-endian floats
 * at byte offsets 0, 4 and 8. The text form is three numbers, read through setElement and written
 * through element.
 */
#include <foundation/data/TdataColor.h>

#include <foundation/diagnostics/TdebugOutput.h>
#include <foundation/file/Tfile.h>

#include <cinttypes>

FOUNDATION_DEFINE_LETTER(TdataSpectrum, "spectrumRGB", "SRGB", TdataLetter);
FOUNDATION_DEFINE_LETTER(TdataReflectance, "reflectanceRGB", "RRGB", TdataLetter);

namespace foundation::detail {

template <class Derived, class Value>
void TdataColorOf<Derived, Value>::debug(TdebugOutput& out, unsigned flags) const {
    out.beginSection("%s %#" PRIxPTR, Derived::kClassName, reinterpret_cast<uintptr_t>(this));
    TdataLetter::debug(out, flags);
    out.print("Array = { %f %f %f }\n", double(fValue.red), double(fValue.green),
              double(fValue.blue));
    out.endSection();
}

template <class Derived, class Value>
int TdataColorOf<Derived, Value>::readBinary(TiffTag, unsigned long& remaining,
                                             const void*& cursor) {
    // Short data or a null pointer fails before any field or the cursor changes.
    if (remaining < kBinarySize || !cursor)
        return -1;
    const auto* p = static_cast<const unsigned char*>(cursor);
    fValue.red = getBigEndian<float>(p);
    fValue.green = getBigEndian<float>(p + 4);
    fValue.blue = getBigEndian<float>(p + 8);
    // Only the 12 colour bytes are consumed; any bytes after them stay in remaining for the
    // caller.
    cursor = p + kBinarySize;
    remaining -= kBinarySize;
    return 0;
}

template <class Derived, class Value>
int TdataColorOf<Derived, Value>::writeBinary(TiffFile& file) {
    unsigned char bytes[kBinarySize];
    putBigEndian(bytes, fValue.red);
    putBigEndian(bytes + 4, fValue.green);
    putBigEndian(bytes + 8, fValue.blue);
    return putChunkBytes(file, bytes, kBinarySize);
}

template <class Derived, class Value>
int TdataColorOf<Derived, Value>::readASCII(TargList& args, unsigned& index, long) {
    // Colours have no unit: every type code reads the numbers as they are.
    double values[3];
    // Type code 0 is passed whatever the caller's type; index advances by three only when all
    // three numbers parse.
    if (readTextNumbers(args, index, values, 3, 0) != 0)
        return -1;
    for (unsigned i = 0; i < 3; ++i)
        setElement(i, values[i]);
    return 0;
}

template <class Derived, class Value>
int TdataColorOf<Derived, Value>::writeASCII(Tfile& file, long) {
    // Only the first number is written with first set, so each later one gets a separator.
    for (unsigned i = 0; i < 3; ++i)
        writeTextElement<float>(file, element(i), 0, i == 0);
    return textStatus(file);
}

// Explicit instantiations for the spectrum and reflectance letters.
template class TdataColorOf<TdataSpectrum, Tspectrum>;
template class TdataColorOf<TdataReflectance, Treflectance>;

} // namespace foundation::detail
