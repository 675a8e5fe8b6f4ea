// Compound data: `TdataCompound`, a letter whose value is a list of child envelopes, and the
// fixed tuples of two or three numbers built on it (`Tdata2Double` ... `Tdata3Int32`). A compound
// stores its children as nested records that say what each child is, so that any mix of numbers,
// times, null and letters (compounds among them) reads back as it was written; the tuples keep
// their own flat forms of bare elements. The eight tuples are one template, `TdataTupleOf`, with
// thin named classes that carry only their own metaclass; the template keeps each element in a
// numeric child envelope, so an element converts like any envelope, and writes it in the fixed
// big-endian width of its element type.
//
// The element-wise letters (tuples, numeric arrays, colours) share `TelementwiseLetter`, which
// gives them their comparisons and arithmetic from three members of the derived class: the
// element count, an element read as a double and an element set from a double. Equality is
// element by element; the ordering is lexicographic (the first unequal element decides, a
// shorter value before a longer one it begins, NaN unordered); arithmetic is element by element
// between values of the same class and length, and a number (or animation time) acts on every
// element. Integer elements take results truncated toward zero and saturated at their range.
#pragma once

#include <foundation/core/api.h>
#include <foundation/data/TDarray.h>
#include <foundation/data/Tdata.h>
#include <foundation/string/Tstring.h>

#include <bit>
#include <cmath>
#include <compare>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

FOUNDATION_METACLASS(TdataCompound);
FOUNDATION_METACLASS(Tdata2Double);
FOUNDATION_METACLASS(Tdata2Float);
FOUNDATION_METACLASS(Tdata2Int16);
FOUNDATION_METACLASS(Tdata2Int32);
FOUNDATION_METACLASS(Tdata3Double);
FOUNDATION_METACLASS(Tdata3Float);
FOUNDATION_METACLASS(Tdata3Int16);
FOUNDATION_METACLASS(Tdata3Int32);

namespace foundation::detail {

/// The big-endian bytes of a number of 2, 4 or 8 bytes (integers, float, double), the only byte
/// order data chunks know.
template <class T> inline void putBigEndian(unsigned char* p, T value) noexcept {
    using U = std::conditional_t<sizeof(T) == 8, uint64_t,
                                 std::conditional_t<sizeof(T) == 4, uint32_t, uint16_t>>;
    static_assert(sizeof(T) == sizeof(U), "2, 4 or 8 bytes");
    const U bits = std::bit_cast<U>(value);
    for (unsigned i = 0; i < sizeof(U); ++i)
        p[i] = static_cast<unsigned char>(bits >> (8 * (sizeof(U) - 1 - i)));
}
/// The number stored big-endian at `p`.
template <class T> inline T getBigEndian(const unsigned char* p) noexcept {
    using U = std::conditional_t<sizeof(T) == 8, uint64_t,
                                 std::conditional_t<sizeof(T) == 4, uint32_t, uint16_t>>;
    static_assert(sizeof(T) == sizeof(U), "2, 4 or 8 bytes");
    U bits = 0;
    for (unsigned i = 0; i < sizeof(U); ++i)
        bits = static_cast<U>((bits << 8) | p[i]);
    return std::bit_cast<T>(bits);
}

/// The four arithmetic operations of the data letters.
enum class TdataOperation { kAdd, kSubtract, kMultiply, kDivide };
/// a op b in double precision.
FOUNDATION_API double applyOperation(TdataOperation op, double a, double b) noexcept;

/// A double as an element of type T: floating types by conversion; integers truncated toward
/// zero and saturated at the ends of their range, NaN giving 0 (a plain cast is undefined there).
template <class T> inline T toElement(double value) noexcept {
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(value);
    } else {
        static_assert(std::is_integral_v<T>);
        if (value != value)
            return 0;
        constexpr double low = double(std::numeric_limits<T>::min());
        constexpr double high = double(std::numeric_limits<T>::max());
        if (value <= low)
            return std::numeric_limits<T>::min();
        if (value >= high)
            return std::numeric_limits<T>::max();
        return static_cast<T>(value);
    }
}

/// The scalar of a numeric or animation-time envelope, or false for one that holds a letter or
/// is null.
FOUNDATION_API bool scalarOf(const Tdata& data, double& value);
/// The letter of `data`; throws TincompatibleData when it holds none.
FOUNDATION_API const TdataLetter& letterOf(const Tdata& data);
/// Throws TincompatibleData.
[[noreturn]] FOUNDATION_API void throwIncompatible();

/// Writes `bytes` into the current chunk: 0, or -1 when the write fell short.
FOUNDATION_API int putChunkBytes(TiffFile& file, const unsigned char* bytes, size_t n);

/// The type codes of the text forms that convert values between the user's unit and the internal
/// unit: 6 lengths, 7 angles; every other code leaves values unconverted.
inline constexpr long kLinearTextType = 6;
inline constexpr long kAngularTextType = 7;
/// A value read in the text form under `type`, in the internal unit.
FOUNDATION_API double textToInternal(double value, long type);
/// An internal value in the unit of the text form under `type`.
FOUNDATION_API double internalToText(double value, long type);

/// The number that the whole of `text` spells (a decimal number, "inf" or "nan", with an optional
/// sign); false when it spells none or has anything after it.
FOUNDATION_API bool textNumber(const Tstring& text, double& value);
/// Reads `n` numbers from consecutive arguments starting at `index`, converted by `type`. 0 with
/// `index` advanced, or -1 (nothing consumed, `out` unspecified) when fewer than `n` arguments
/// remain or one is not a number.
FOUNDATION_API int readTextNumbers(TargList& args, unsigned& index, double* out, unsigned n,
                                   long type);
/// Writes one number of the given element kind in its shortest text that reads back exactly (a
/// float as a float, an integer as an integer), preceded by a blank unless `first`.
FOUNDATION_API void writeTextNumber(Tfile& file, double value, bool asFloat, bool first);
/// A number read or written under a converting `type`, as an element of type `Element`: an
/// integer element takes the nearest integer (halves away from zero), not the truncation, since
/// a conversion leaves 150 cm as 1.5 m and 0.29 m as 28.999999999999996 cm. Other types and
/// elements pass unchanged.
template <class Element> inline double convertedTextElement(double value, long type) noexcept {
    if constexpr (std::is_integral_v<Element>)
        if (type == kLinearTextType || type == kAngularTextType)
            return std::round(value);
    return value;
}
/// Writes one element as writeTextNumber does, converted back by `type` and rounded to `Element`
/// (the nearest integer for integer elements).
template <class Element>
inline void writeTextElement(Tfile& file, double value, long type, bool first) {
    if (type == kLinearTextType || type == kAngularTextType)
        value = double(
            toElement<Element>(convertedTextElement<Element>(internalToText(value, type), type)));
    writeTextNumber(file, value, std::is_same_v<Element, float>, first);
}
/// 0 when the file is still good after a text write, else -1.
FOUNDATION_API int textStatus(const Tfile& file);

/// The comparisons and arithmetic of a letter that is a sequence of numbers. `Derived` supplies
/// `unsigned elementCount() const`, `double element(unsigned) const` and
/// `void setElement(unsigned, double)`; `Base` is the letter class it derives from.
template <class Derived, class Base> class FOUNDATION_API TelementwiseLetter : public Base {
public:
    using Base::Base;

    bool operator==(const Tdata& other) const override { return *this == letterOf(other); }
    bool operator==(const TdataLetter& other) const override {
        const Derived& that = sameClass(other);
        const unsigned n = self().elementCount();
        if (n != that.elementCount())
            return false;
        for (unsigned i = 0; i < n; ++i)
            if (!(self().element(i) == that.element(i)))
                return false;
        return true;
    }
    bool operator!=(const Tdata& other) const override { return !(*this == other); }
    bool operator!=(const TdataLetter& other) const override { return !(*this == other); }
    bool operator<=(const Tdata& other) const override { return *this <= letterOf(other); }
    bool operator<=(const TdataLetter& other) const override { return compare(other) <= 0; }
    bool operator>=(const Tdata& other) const override { return *this >= letterOf(other); }
    bool operator>=(const TdataLetter& other) const override { return compare(other) >= 0; }
    bool operator<(const Tdata& other) const override { return *this < letterOf(other); }
    bool operator<(const TdataLetter& other) const override { return compare(other) < 0; }
    bool operator>(const Tdata& other) const override { return *this > letterOf(other); }
    bool operator>(const TdataLetter& other) const override { return compare(other) > 0; }

    TdataLetter& operator+=(const Tdata& other) override {
        return apply(TdataOperation::kAdd, other);
    }
    TdataLetter& operator+=(const TdataLetter& other) override {
        return apply(TdataOperation::kAdd, other);
    }
    TdataLetter& operator-=(const Tdata& other) override {
        return apply(TdataOperation::kSubtract, other);
    }
    TdataLetter& operator-=(const TdataLetter& other) override {
        return apply(TdataOperation::kSubtract, other);
    }
    TdataLetter& operator*=(const Tdata& other) override {
        return apply(TdataOperation::kMultiply, other);
    }
    TdataLetter& operator*=(const TdataLetter& other) override {
        return apply(TdataOperation::kMultiply, other);
    }
    TdataLetter& operator/=(const Tdata& other) override {
        return apply(TdataOperation::kDivide, other);
    }
    TdataLetter& operator/=(const TdataLetter& other) override {
        return apply(TdataOperation::kDivide, other);
    }

    /// Lexicographic order of the elements; unordered when a NaN decides.
    std::partial_ordering compare(const TdataLetter& other) const {
        const Derived& that = sameClass(other);
        const unsigned n = self().elementCount(), m = that.elementCount();
        for (unsigned i = 0; i < n && i < m; ++i) {
            const std::partial_ordering c = self().element(i) <=> that.element(i);
            if (c != std::partial_ordering::equivalent)
                return c;
        }
        return n <=> m;
    }

private:
    const Derived& self() const noexcept { return static_cast<const Derived&>(*this); }
    const Derived& sameClass(const TdataLetter& other) const {
        this->requireSameClass(other);
        return static_cast<const Derived&>(other);
    }
    TdataLetter& apply(TdataOperation op, const Tdata& other) {
        double scalar;
        if (!scalarOf(other, scalar))
            return apply(op, letterOf(other));
        Derived& me = static_cast<Derived&>(*this);
        const unsigned n = me.elementCount();
        for (unsigned i = 0; i < n; ++i)
            me.setElement(i, applyOperation(op, me.element(i), scalar));
        return *this;
    }
    TdataLetter& apply(TdataOperation op, const TdataLetter& other) {
        const Derived& that = sameClass(other);
        Derived& me = static_cast<Derived&>(*this);
        const unsigned n = me.elementCount();
        if (n != that.elementCount())
            throwIncompatible();
        // Element by element from the first, so that a value combined with itself sees each
        // element before it changes.
        for (unsigned i = 0; i < n; ++i)
            me.setElement(i, applyOperation(op, me.element(i), that.element(i)));
        return *this;
    }
};

} // namespace foundation::detail

/// A letter holding a list of child envelopes (type name "TdataCompound", tag "CMPD"). New
/// children are null envelopes. Copies of a compound hold their own copies of the children's
/// letters, so that writing to one compound never changes another.
class FOUNDATION_API TdataCompound : public TdataLetter {
    FOUNDATION_TYPED_CLASS(TdataCompound)

    /// `length` null children.
    explicit TdataCompound(unsigned length = 0);
    TdataCompound(const TdataCompound& other);
    /// The compound held by `data`; throws TincompatibleData when it holds none.
    explicit TdataCompound(const Tdata& data);
    /// A copy of `letter`, which must be a compound (else TincompatibleData).
    explicit TdataCompound(const TdataLetter& letter);
    TdataCompound& operator=(const TdataCompound& other);
    /// Takes the children of the compound held by `data` (TincompatibleData when it holds none).
    TdataCompound& operator=(const Tdata& data);
    /// Takes the children of `letter`, which must be a compound (else TincompatibleData).
    TdataCompound& operator=(const TdataLetter& letter);
    ~TdataCompound() override;

    /// The number of children.
    unsigned length() const noexcept { return fChildren.length(); }
    /// The i-th child; `i` must be below length().
    Tdata& operator[](unsigned i) noexcept { return fChildren[i]; }
    const Tdata& operator[](unsigned i) const noexcept { return fChildren[i]; }
    /// The i-th child cast to `type` (see Tdata::cast), or null when `i` is out of range.
    void* operator()(unsigned i, Tmetaclass* type);
    /// What addData returns when it refuses a child.
    static constexpr unsigned kRefused = ~0u;
    /// Appends `data` (sharing its letter as a holder). Returns the new child's index, or
    /// kRefused, adding nothing, when `data` holds this compound or one that contains it: a
    /// compound inside itself would make copying, comparing and dumping it endless, and it
    /// would never be freed. (Children assigned through operator[] or children() are not
    /// checked.)
    unsigned addData(const Tdata& data);
    /// Replaces the i-th child by `data` (sharing its letter). -1 when `i` is out of range or,
    /// as for addData, when `data` holds this compound or one that contains it.
    int setData(unsigned i, const Tdata& data);
    /// Replaces the i-th child by an envelope holding its own copy of `data`'s letter (inline
    /// values and null are copied as they are). -1 when `i` is out of range or `data` is null.
    /// A copy is a new value, so a compound may take a copy of itself or of its parents.
    int copyData(unsigned i, const Tdata* data);
    /// Changes the number of children; new ones are null, removed ones release their letters.
    void resize(unsigned n);
    /// The children.
    TDarray& children() noexcept { return fChildren; }
    const TDarray& children() const noexcept { return fChildren; }

    /// The deepest nesting of compounds (this one counted) that the stored forms write and
    /// read; deeper data, or a compound that holds itself, fail with -1.
    static constexpr unsigned kMaxNesting = 64;

    /// Reads the children from records filling all `remaining` bytes: per child its tag (4 bytes
    /// big-endian), the size of its data (4 bytes big-endian, unsigned), the data, and a zero
    /// byte after data of odd size ("DBLE" an inline number of 8 bytes, "TIME" an animation
    /// time of 4 bytes, "NULL" a null child of none, any other tag a letter of the class
    /// registered under it, or a TdataUnknown keeping the bytes). A child that reads less than
    /// its size leaves the rest unread; a missing last pad byte is accepted. -1, consuming
    /// nothing and leaving the children as they were, for a truncated record, a size beyond the
    /// data, a child that cannot read its data, or nesting deeper than kMaxNesting.
    int readBinary(TiffTag tag, unsigned long& remaining, const void*& cursor) override;
    /// Writes the children as the records readBinary reads. -1 when a child cannot be written
    /// (a letter without a binary form, or one whose tag is one of the three inline tags, which
    /// would read back as something else), when the records exceed a chunk, when nesting is
    /// deeper than kMaxNesting, or when the write fell short.
    int writeBinary(TiffFile& file) override;
    /// Reads the form writeASCII writes: the child count, then each child. -1, consuming nothing
    /// and leaving the children as they were, when the arguments do not hold that many children
    /// or nesting is deeper than kMaxNesting.
    int readASCII(TargList& args, unsigned& index, long type) override;
    /// Writes the child count, then per child after a blank: a number in its shortest text that
    /// reads back exactly (converted by `type` as an envelope's), "-time" and the tick count,
    /// "-null", "-type", the type name in double quotes and the letter's text (as
    /// Tdata::writeASCII writes a letter with its type), or for data of an unknown type kept as
    /// text "-unknown", its type name, the count of its arguments and the arguments, which bound
    /// what it reads back. -1 when a child has no text form, nesting is deeper than kMaxNesting,
    /// or the file failed.
    int writeASCII(Tfile& file, long type) override;

    /// Removes every child.
    void reset() override;
    TdataLetter* copy() const override;
    /// The letter, its array of children and, through each child, the letters they hold.
    void _getFootprint(TfootprintInfo& info) const override;
    /// "Compound Data <address>" and, per child, "[i]: <letter address>" (flags 0) or
    /// "Child [i]:" followed by the child's own dump (flags non-zero).
    void debug(TdebugOutput& out, unsigned flags) const override;
    /// Equal when of the same class with equal children (the envelopes' ==); another class
    /// throws TincompatibleData.
    bool operator==(const Tdata& other) const override;
    bool operator==(const TdataLetter& other) const override;
    bool operator!=(const Tdata& other) const override;
    bool operator!=(const TdataLetter& other) const override;

protected:
    /// Makes every child a null envelope, keeping the length.
    void nullChildren();

private:
    void copyChildren(const TdataCompound& other);
    /// Whether this compound is `data`'s letter or a compound anywhere beneath it.
    bool reachableFrom(const Tdata& data) const;
    /// Appends the records of the children to `records`: 0, or -1 leaving `records` as it was.
    int appendRecords(std::vector<unsigned char>& records);

    TDarray fChildren{8};
};

namespace foundation::detail {

/// A tuple of N numbers of type Element over a compound of N numeric children. `Derived` is the
/// named class, which gives `kClassName` (the name its debug output starts with).
template <class Derived, class Element, unsigned N>
class FOUNDATION_API TdataTupleOf : public TelementwiseLetter<Derived, TdataCompound> {
    using Base = TelementwiseLetter<Derived, TdataCompound>;

public:
    /// The elements of one tuple.
    static constexpr unsigned kCount = N;
    /// The bytes of the binary form: the elements big-endian, nothing else.
    static constexpr unsigned kBinarySize = N * sizeof(Element);

    /// N null children.
    TdataTupleOf() : Base(N) {}
    TdataTupleOf(Element a, Element b) requires(N == 2) : Base(N) { set({a, b}); }
    TdataTupleOf(Element a, Element b, Element c) requires(N == 3) : Base(N) { set({a, b, c}); }
    TdataTupleOf(const TdataTupleOf&) = default;
    TdataTupleOf& operator=(const TdataTupleOf&) = default;

    /// Element i as the element type (0 past the children).
    Element value(unsigned i) const noexcept { return toElement<Element>(element(i)); }
    /// Sets element i (growing the children back to N if they were cut); an index of N or more
    /// names no element and changes nothing.
    void setValue(unsigned i, Element v) { setElement(i, double(v)); }

    /// N null children again.
    void reset() override {
        this->resize(N);
        this->nullChildren();
    }
    TdataLetter* copy() const override { return new Derived(static_cast<const Derived&>(*this)); }
    /// "<class> <address>" then "Array = { ... }" in the element's printf format.
    void debug(TdebugOutput& out, unsigned flags) const override;
    /// Reads N elements; -1 (nothing consumed) when fewer than kBinarySize bytes remain.
    int readBinary(TiffTag tag, unsigned long& remaining, const void*& cursor) override;
    int writeBinary(TiffFile& file) override;
    /// N numbers from consecutive arguments, converted by `type` (6 lengths, 7 angles).
    int readASCII(TargList& args, unsigned& index, long type) override;
    /// The N numbers separated by blanks, converted back by `type`.
    int writeASCII(Tfile& file, long type) override;

    // The element-wise interface.
    unsigned elementCount() const noexcept { return N; }
    double element(unsigned i) const noexcept {
        return i < this->length() ? (*this)[i].doubleValue() : 0.0;
    }
    void setElement(unsigned i, double v) {
        if (i >= N)
            return;
        if (this->length() < N)
            this->resize(N);
        (*this)[i] = double(toElement<Element>(v));
    }

private:
    void set(std::initializer_list<Element> values) {
        unsigned i = 0;
        for (Element v : values)
            (*this)[i++] = double(v);
    }
};

} // namespace foundation::detail

#define FOUNDATION_DATA_TUPLE_(Class, Element, N)                                                  \
    class FOUNDATION_API Class : public foundation::detail::TdataTupleOf<Class, Element, N> {      \
        FOUNDATION_TYPED_CLASS(Class)                                                              \
        static constexpr const char* kClassName = #Class;                                          \
        using foundation::detail::TdataTupleOf<Class, Element, N>::TdataTupleOf;                   \
    }

/// Two doubles (type name "double2", tag "DBL2", 16 bytes).
FOUNDATION_DATA_TUPLE_(Tdata2Double, double, 2);
/// Two floats (type name "float2", tag "FLT2", 8 bytes).
FOUNDATION_DATA_TUPLE_(Tdata2Float, float, 2);
/// Two 16-bit integers (type name "short2", tag "SRT2", 4 bytes).
FOUNDATION_DATA_TUPLE_(Tdata2Int16, int16_t, 2);
/// Two 32-bit integers (type name "long2", tag "LNG2", 8 bytes).
FOUNDATION_DATA_TUPLE_(Tdata2Int32, int32_t, 2);
/// Three doubles (type name "double3", tag "DBL3", 24 bytes).
FOUNDATION_DATA_TUPLE_(Tdata3Double, double, 3);
/// Three floats (type name "float3", tag "FLT3", 12 bytes).
FOUNDATION_DATA_TUPLE_(Tdata3Float, float, 3);
/// Three 16-bit integers (type name "short3", tag "SRT3", 6 bytes).
FOUNDATION_DATA_TUPLE_(Tdata3Int16, int16_t, 3);
/// Three 32-bit integers (type name "long3", tag "LNG3", 12 bytes).
FOUNDATION_DATA_TUPLE_(Tdata3Int32, int32_t, 3);

#undef FOUNDATION_DATA_TUPLE_
