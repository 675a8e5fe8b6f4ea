#include <foundation/data/TdataCompound.h>

#include <foundation/core/Texception.h>
#include <foundation/data/TargList.h>
#include <foundation/diagnostics/TdebugOutput.h>
#include <foundation/file/Tfile.h>
#include <foundation/iff/TiffFile.h>
#include <foundation/units/Tunit.h>

#include <charconv>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <limits>

FOUNDATION_DEFINE_TYPED_CLASS(TdataCompound, "TdataCompound", FOUNDATION_CREATOR(TdataCompound),
                              foundation::detail::tagOf("CMPD"), TdataLetter)
FOUNDATION_DEFINE_TYPED_CLASS(Tdata2Double, "double2", FOUNDATION_CREATOR(Tdata2Double),
                              foundation::detail::tagOf("DBL2"), TdataCompound)
FOUNDATION_DEFINE_TYPED_CLASS(Tdata2Float, "float2", FOUNDATION_CREATOR(Tdata2Float),
                              foundation::detail::tagOf("FLT2"), TdataCompound)
FOUNDATION_DEFINE_TYPED_CLASS(Tdata2Int16, "short2", FOUNDATION_CREATOR(Tdata2Int16),
                              foundation::detail::tagOf("SRT2"), TdataCompound)
FOUNDATION_DEFINE_TYPED_CLASS(Tdata2Int32, "long2", FOUNDATION_CREATOR(Tdata2Int32),
                              foundation::detail::tagOf("LNG2"), TdataCompound)
FOUNDATION_DEFINE_TYPED_CLASS(Tdata3Double, "double3", FOUNDATION_CREATOR(Tdata3Double),
                              foundation::detail::tagOf("DBL3"), TdataCompound)
FOUNDATION_DEFINE_TYPED_CLASS(Tdata3Float, "float3", FOUNDATION_CREATOR(Tdata3Float),
                              foundation::detail::tagOf("FLT3"), TdataCompound)
FOUNDATION_DEFINE_TYPED_CLASS(Tdata3Int16, "short3", FOUNDATION_CREATOR(Tdata3Int16),
                              foundation::detail::tagOf("SRT3"), TdataCompound)
FOUNDATION_DEFINE_TYPED_CLASS(Tdata3Int32, "long3", FOUNDATION_CREATOR(Tdata3Int32),
                              foundation::detail::tagOf("LNG3"), TdataCompound)

FOUNDATION_REGISTER_LETTER(TdataCompound);
FOUNDATION_REGISTER_LETTER(Tdata2Double);
FOUNDATION_REGISTER_LETTER(Tdata2Float);
FOUNDATION_REGISTER_LETTER(Tdata2Int16);
FOUNDATION_REGISTER_LETTER(Tdata2Int32);
FOUNDATION_REGISTER_LETTER(Tdata3Double);
FOUNDATION_REGISTER_LETTER(Tdata3Float);
FOUNDATION_REGISTER_LETTER(Tdata3Int16);
FOUNDATION_REGISTER_LETTER(Tdata3Int32);

namespace foundation::detail {

double applyOperation(TdataOperation op, double a, double b) noexcept {
    switch (op) {
    case TdataOperation::kAdd: return a + b;
    case TdataOperation::kSubtract: return a - b;
    case TdataOperation::kMultiply: return a * b;
    case TdataOperation::kDivide: return a / b;
    }
    return a;
}

bool scalarOf(const Tdata& data, double& value) {
    if (!data.isNumeric() && !data.isAnimTime())
        return false;
    value = data.doubleValue();
    return true;
}

const TdataLetter& letterOf(const Tdata& data) {
    const TdataLetter* letter = data.letter();
    if (!letter)
        throwIncompatible();
    return *letter;
}

void throwIncompatible() {
    throw TincompatibleData();
}

int putChunkBytes(TiffFile& file, const unsigned char* bytes, size_t n) {
    // A chunk's size is a 32-bit number; larger data cannot be one chunk at all.
    if (n > size_t(INT32_MAX))
        return -1;
    return n == 0 || file.put(bytes, int32_t(n)) == 0 ? 0 : -1;
}

double textToInternal(double value, long type) {
    if (type == kLinearTextType)
        return Tunit::uiToInternal(value);
    if (type == kAngularTextType)
        return TangleUnit::uiToInternal(value);
    return value;
}

double internalToText(double value, long type) {
    if (type == kLinearTextType)
        return Tunit::internalToUI(value);
    if (type == kAngularTextType)
        return TangleUnit::internalToUI(value);
    return value;
}

bool textNumber(const Tstring& text, double& value) {
    const char* begin = *text;
    const char* end = begin + text.size();
    // A leading plus is allowed as in the C library's conversion, which from_chars does not do.
    if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-')
        ++begin;
    const std::from_chars_result r = std::from_chars(begin, end, value);
    return r.ec == std::errc() && r.ptr == end;
}

int readTextNumbers(TargList& args, unsigned& index, double* out, unsigned n, long type) {
    if (index > args.count() || args.count() - index < n)
        return -1;
    for (unsigned i = 0; i < n; ++i)
        if (!textNumber(args[index + i], out[i]))
            return -1;
    for (unsigned i = 0; i < n; ++i)
        out[i] = textToInternal(out[i], type);
    index += n;
    return 0;
}

void writeTextNumber(Tfile& file, double value, bool asFloat, bool first) {
    // The shortest text that reads back to the same value: doubles and floats alike survive a
    // write and a read bit for bit (a float read back as a double converts to the same float).
    char text[64];
    std::to_chars_result r = asFloat ? std::to_chars(text, text + sizeof text, float(value))
                                     : std::to_chars(text, text + sizeof text, value);
    *r.ptr = '\0';
    if (!first)
        file << ' ';
    file << static_cast<const char*>(text);
}

int textStatus(const Tfile& file) {
    return file.fail() ? -1 : 0;
}

} // namespace foundation::detail

using foundation::detail::throwIncompatible;

// ---- TdataCompound ----

TdataCompound::TdataCompound(unsigned length) {
    resize(length);
}

TdataCompound::TdataCompound(const TdataCompound& other) : TdataLetter(other) {
    copyChildren(other);
}

TdataCompound::TdataCompound(const Tdata& data)
    : TdataCompound(foundation::detail::letterOf(data)) {}

TdataCompound::TdataCompound(const TdataLetter& letter) {
    *this = letter;
}

TdataCompound& TdataCompound::operator=(const TdataCompound& other) {
    if (this != &other)
        copyChildren(other);
    return *this;
}

TdataCompound& TdataCompound::operator=(const Tdata& data) {
    return *this = foundation::detail::letterOf(data);
}

TdataCompound& TdataCompound::operator=(const TdataLetter& letter) {
    auto* compound =
        static_cast<TdataCompound*>(const_cast<TdataLetter&>(letter).cast(TdataCompoundTmeta));
    if (!compound)
        throwIncompatible();
    return *this = *compound;
}

TdataCompound::~TdataCompound() = default;

void TdataCompound::copyChildren(const TdataCompound& other) {
    // Build the copies first so that a copy that throws leaves this compound as it was.
    TDarray copies(8);
    const unsigned n = other.length();
    copies.changeLogicalSizeTo(n);
    for (unsigned i = 0; i < n; ++i) {
        const Tdata& child = other[i];
        if (const TdataLetter* letter = child.letter())
            copies[i] = *letter; // an envelope holding its own copy
        else
            copies[i] = child;
    }
    fChildren = std::move(copies);
}

void* TdataCompound::operator()(unsigned i, Tmetaclass* type) {
    return i < length() ? fChildren[i].cast(type) : nullptr;
}

unsigned TdataCompound::addData(const Tdata& data) {
    fChildren.addLast(data);
    return length() - 1;
}

int TdataCompound::setData(unsigned i, const Tdata& data) {
    if (i >= length())
        return -1;
    fChildren[i] = data;
    return 0;
}

int TdataCompound::copyData(unsigned i, const Tdata* data) {
    if (i >= length() || !data)
        return -1;
    if (const TdataLetter* letter = data->letter())
        fChildren[i] = *letter;
    else
        fChildren[i] = *data;
    return 0;
}

void TdataCompound::resize(unsigned n) {
    const unsigned old = length();
    fChildren.changeLogicalSizeTo(n);
    // New elements of the envelope array start as numbers; children start null.
    for (unsigned i = old; i < n; ++i)
        fChildren[i].setToNULL();
}

void TdataCompound::nullChildren() {
    for (unsigned i = 0; i < length(); ++i)
        fChildren[i].setToNULL();
}

void TdataCompound::reset() {
    fChildren.changeLogicalSizeTo(0);
}

TdataLetter* TdataCompound::copy() const {
    return new TdataCompound(*this);
}

void TdataCompound::debug(TdebugOutput& out, unsigned flags) const {
    out.beginSection("Compound Data %#" PRIxPTR, reinterpret_cast<uintptr_t>(this));
    TdataLetter::debug(out, flags);
    for (unsigned i = 0; i < length(); ++i) {
        if (flags) {
            out.print("Child [%u]:\n", i);
            fChildren[i].debug(out, flags);
        } else {
            out.print("[%u]: %#" PRIxPTR "\n", i,
                      reinterpret_cast<uintptr_t>(fChildren[i].letter()));
        }
    }
    out.endSection();
}

bool TdataCompound::operator==(const Tdata& other) const {
    return *this == foundation::detail::letterOf(other);
}

bool TdataCompound::operator==(const TdataLetter& other) const {
    requireSameClass(other);
    const auto& that = static_cast<const TdataCompound&>(other);
    if (length() != that.length())
        return false;
    for (unsigned i = 0; i < length(); ++i)
        if (!(fChildren[i] == that.fChildren[i]))
            return false;
    return true;
}

bool TdataCompound::operator!=(const Tdata& other) const {
    return !(*this == other);
}

bool TdataCompound::operator!=(const TdataLetter& other) const {
    return !(*this == other);
}

// ---- the tuples ----

namespace foundation::detail {

namespace {

/// One element in the printf format of its type, as the tuple dumps show them.
template <class Element> void appendDebugElement(char* line, size_t size, Element v) {
    const size_t used = std::strlen(line);
    if constexpr (std::is_same_v<Element, double>)
        std::snprintf(line + used, size - used, " %g", v);
    else if constexpr (std::is_same_v<Element, float>)
        std::snprintf(line + used, size - used, " %f", double(v));
    else if constexpr (std::is_same_v<Element, int16_t>)
        std::snprintf(line + used, size - used, " %hd", v);
    else
        std::snprintf(line + used, size - used, " %ld", long(v));
}

} // namespace

template <class Derived, class Element, unsigned N>
void TdataTupleOf<Derived, Element, N>::debug(TdebugOutput& out, unsigned flags) const {
    out.beginSection("%s %#" PRIxPTR, Derived::kClassName, reinterpret_cast<uintptr_t>(this));
    TdataLetter::debug(out, flags);
    char line[256];
    if constexpr (std::is_same_v<Derived, Tdata3Int32>)
        std::snprintf(line, sizeof line, "Array %#" PRIxPTR " = {",
                      reinterpret_cast<uintptr_t>(&this->children()));
    else
        std::snprintf(line, sizeof line, "Array = {");
    for (unsigned i = 0; i < N; ++i)
        appendDebugElement(line, sizeof line, value(i));
    out.print("%s }\n", line);
    out.endSection();
}

template <class Derived, class Element, unsigned N>
int TdataTupleOf<Derived, Element, N>::readBinary(TiffTag, unsigned long& remaining,
                                                  const void*& cursor) {
    if (remaining < kBinarySize || !cursor)
        return -1;
    const auto* p = static_cast<const unsigned char*>(cursor);
    for (unsigned i = 0; i < N; ++i)
        setElement(i, double(getBigEndian<Element>(p + i * sizeof(Element))));
    cursor = p + kBinarySize;
    remaining -= kBinarySize;
    return 0;
}

template <class Derived, class Element, unsigned N>
int TdataTupleOf<Derived, Element, N>::writeBinary(TiffFile& file) {
    unsigned char bytes[kBinarySize];
    for (unsigned i = 0; i < N; ++i)
        putBigEndian(bytes + i * sizeof(Element), value(i));
    return putChunkBytes(file, bytes, kBinarySize);
}

template <class Derived, class Element, unsigned N>
int TdataTupleOf<Derived, Element, N>::readASCII(TargList& args, unsigned& index, long type) {
    double values[N];
    if (readTextNumbers(args, index, values, N, type) != 0)
        return -1;
    for (unsigned i = 0; i < N; ++i)
        setElement(i, values[i]);
    return 0;
}

template <class Derived, class Element, unsigned N>
int TdataTupleOf<Derived, Element, N>::writeASCII(Tfile& file, long type) {
    for (unsigned i = 0; i < N; ++i)
        writeTextElement<Element>(file, double(value(i)), type, i == 0);
    return textStatus(file);
}

template class TdataTupleOf<Tdata2Double, double, 2>;
template class TdataTupleOf<Tdata2Float, float, 2>;
template class TdataTupleOf<Tdata2Int16, int16_t, 2>;
template class TdataTupleOf<Tdata2Int32, int32_t, 2>;
template class TdataTupleOf<Tdata3Double, double, 3>;
template class TdataTupleOf<Tdata3Float, float, 3>;
template class TdataTupleOf<Tdata3Int16, int16_t, 3>;
template class TdataTupleOf<Tdata3Int32, int32_t, 3>;

} // namespace foundation::detail
