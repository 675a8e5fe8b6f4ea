// The bit-set family: fixed-width flag words, small sets of positions with set algebra, a
// growable bit field, a fixed-length bit field that can live in storage its caller supplies, and
// a square bit matrix built on that. Every word-based set keeps position i in bit (i mod 32) of
// 32-bit word (i div 32), least significant bit first, so that callers such as the arena block
// maps can scan the words directly. The fixed-length field spends one bit past its end on
// remembering whether it allocated its words, so that the object stays a count and a pointer.
#pragma once

#include <foundation/container/TobjArray.h>
#include <foundation/core/api.h>

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace foundation::detail {

/// The common body of the flag words TbitField16, TbitField32 and TbitField64: one unsigned word
/// of Word's width. Positions are taken modulo that width. `Derived` is the named flag word,
/// which the operators return.
template <std::unsigned_integral Word, class Derived> class TflagWord {
public:
    /// The number of flags.
    static constexpr unsigned kWidth = std::numeric_limits<Word>::digits;

    /// All flags clear.
    constexpr TflagWord() noexcept = default;
    /// The flags of `bits`.
    constexpr explicit TflagWord(Word bits) noexcept : fBits(bits) {}

    /// The whole word.
    constexpr Word value() const noexcept { return fBits; }

    /// Sets (`on`) or clears flag `i`.
    constexpr void setBit(unsigned i, bool on = true) noexcept {
        fBits = on ? static_cast<Word>(fBits | bit(i)) : static_cast<Word>(fBits & ~bit(i));
    }
    /// Whether flag `i` is set.
    constexpr bool operator[](unsigned i) const noexcept { return (fBits & bit(i)) != 0; }
    /// Clears every flag.
    constexpr void resetAll() noexcept { fBits = 0; }
    /// Sets every flag.
    constexpr void setAll() noexcept { fBits = std::numeric_limits<Word>::max(); }

    /// True when either named flag is set.
    constexpr bool anySet(unsigned i, unsigned j) const noexcept {
        return (fBits & (bit(i) | bit(j))) != 0;
    }
    /// True when any of the three named flags is set.
    constexpr bool anySet(unsigned i, unsigned j, unsigned k) const noexcept {
        return (fBits & (bit(i) | bit(j) | bit(k))) != 0;
    }
    /// True when any of the four named flags is set.
    constexpr bool anySet(unsigned i, unsigned j, unsigned k, unsigned l) const noexcept {
        return (fBits & (bit(i) | bit(j) | bit(k) | bit(l))) != 0;
    }
    /// True when both named flags are set.
    constexpr bool allSet(unsigned i, unsigned j) const noexcept { return all(bit(i) | bit(j)); }
    /// True when all three named flags are set.
    constexpr bool allSet(unsigned i, unsigned j, unsigned k) const noexcept {
        return all(bit(i) | bit(j) | bit(k));
    }
    /// True when all four named flags are set.
    constexpr bool allSet(unsigned i, unsigned j, unsigned k, unsigned l) const noexcept {
        return all(bit(i) | bit(j) | bit(k) | bit(l));
    }

    /// Every flag flipped.
    constexpr Derived operator~() const noexcept { return Derived(static_cast<Word>(~fBits)); }
    /// The flags set in both.
    constexpr Derived operator&(const Derived& other) const noexcept {
        return Derived(static_cast<Word>(fBits & other.fBits));
    }
    /// The flags set in either.
    constexpr Derived operator|(const Derived& other) const noexcept {
        return Derived(static_cast<Word>(fBits | other.fBits));
    }
    /// Keeps the flags also set in `other`.
    constexpr Derived& operator&=(const Derived& other) noexcept {
        fBits = static_cast<Word>(fBits & other.fBits);
        return static_cast<Derived&>(*this);
    }
    /// Adds the flags set in `other`.
    constexpr Derived& operator|=(const Derived& other) noexcept {
        fBits = static_cast<Word>(fBits | other.fBits);
        return static_cast<Derived&>(*this);
    }
    /// Same flags.
    constexpr bool operator==(const TflagWord& other) const noexcept = default;

private:
    static constexpr Word bit(unsigned i) noexcept {
        return static_cast<Word>(Word{1} << (i % kWidth));
    }
    constexpr bool all(Word mask) const noexcept { return (fBits & mask) == mask; }

    Word fBits = 0;
};

} // namespace foundation::detail

/// Sixteen flags in one word; positions are taken modulo 16.
class TbitField16 : public foundation::detail::TflagWord<uint16_t, TbitField16> {
public:
    using TflagWord::TflagWord;
};

/// Thirty-two flags in one word; positions are taken modulo 32.
class TbitField32 : public foundation::detail::TflagWord<uint32_t, TbitField32> {
public:
    using TflagWord::TflagWord;
};

/// Sixty-four flags in one word; positions are taken modulo 64.
class TbitField64 : public foundation::detail::TflagWord<uint64_t, TbitField64> {
public:
    using TflagWord::TflagWord;
};

/// A set of positions 0 to 31 in one word; any other position stands for itself modulo 32.
/// `<` and the other relations are the subset order, in which two sets may be unordered.
class FOUNDATION_API Tbitset {
public:
    /// The empty set.
    Tbitset() noexcept = default;
    /// The set of one to sixteen positions, each taken as an unsigned 16-bit value.
    template <std::integral... Positions>
    explicit Tbitset(Positions... positions) noexcept
        requires(sizeof...(Positions) >= 1 && sizeof...(Positions) <= 16)
        : fBits((bit(static_cast<uint16_t>(positions)) | ...)) {}
    /// The same members.
    Tbitset(const Tbitset& other) noexcept = default;
    /// Takes the members of `other`.
    Tbitset& operator=(const Tbitset& other) noexcept = default;
    /// Virtual, as the set is used through pointers to this class.
    virtual ~Tbitset();

    /// 32: the positions a set can hold.
    virtual unsigned capacity() const noexcept;
    /// True when there are no members.
    virtual bool isEmpty() const noexcept;
    /// The number of members.
    virtual unsigned size() const noexcept;

    /// The word of members, position i in bit i.
    uint32_t word() const noexcept { return fBits; }
    /// Removes every member.
    void clear() noexcept { fBits = 0; }
    /// Whether `i` is a member.
    bool testBit(unsigned i) const noexcept { return (fBits & bit(i)) != 0; }
    /// Whether `i` is a member (the same test as testBit).
    bool include(unsigned i) const noexcept { return testBit(i); }
    /// Adds `i`.
    void setBit(unsigned i) noexcept { fBits |= bit(i); }
    /// True when the two sets have a member in common.
    bool intersects(const Tbitset& other) const noexcept { return (fBits & other.fBits) != 0; }

    /// Union.
    Tbitset operator|(const Tbitset& other) const noexcept { return make(fBits | other.fBits); }
    /// Intersection.
    Tbitset operator&(const Tbitset& other) const noexcept { return make(fBits & other.fBits); }
    /// Symmetric difference.
    Tbitset operator^(const Tbitset& other) const noexcept { return make(fBits ^ other.fBits); }
    /// The members of this set that are not in `other`.
    Tbitset operator-(const Tbitset& other) const noexcept { return make(fBits & ~other.fBits); }
    /// Complement among the 32 positions.
    Tbitset operator~() const noexcept { return make(~fBits); }
    /// Union in place.
    Tbitset& operator|=(const Tbitset& other) noexcept { return assign(fBits | other.fBits); }
    /// Intersection in place.
    Tbitset& operator&=(const Tbitset& other) noexcept { return assign(fBits & other.fBits); }
    /// Symmetric difference in place.
    Tbitset& operator^=(const Tbitset& other) noexcept { return assign(fBits ^ other.fBits); }
    /// Difference in place.
    Tbitset& operator-=(const Tbitset& other) noexcept { return assign(fBits & ~other.fBits); }

    /// Proper subset.
    bool operator<(const Tbitset& other) const noexcept {
        return *this <= other && fBits != other.fBits;
    }
    /// Proper superset.
    bool operator>(const Tbitset& other) const noexcept { return other < *this; }
    /// Subset or equal.
    bool operator<=(const Tbitset& other) const noexcept {
        return (fBits | other.fBits) == other.fBits;
    }
    /// Superset or equal.
    bool operator>=(const Tbitset& other) const noexcept { return other <= *this; }
    /// Same members.
    bool operator==(const Tbitset& other) const noexcept { return fBits == other.fBits; }

private:
    static uint32_t bit(unsigned i) noexcept { return uint32_t{1} << (i % 32); }
    static Tbitset make(uint32_t bits) noexcept {
        Tbitset s;
        s.fBits = bits;
        return s;
    }
    Tbitset& assign(uint32_t bits) noexcept {
        fBits = bits;
        return *this;
    }

    uint32_t fBits = 0;
};

/// A set of positions 0 to 63 in two words, the low one for 0 to 31. A position of 64 or more is
/// never a member, and adding one changes nothing. The relations are the subset order, as for
/// Tbitset.
class Tbitset64 {
public:
    /// The empty set.
    Tbitset64() noexcept = default;
    /// The set of one to eight positions, each taken as an unsigned 16-bit value.
    template <std::integral... Positions>
    explicit Tbitset64(Positions... positions) noexcept
        requires(sizeof...(Positions) >= 1 && sizeof...(Positions) <= 8) {
        (setBit(static_cast<uint16_t>(positions)), ...);
    }

    /// 64: the positions a set can hold.
    unsigned capacity() const noexcept { return 64; }
    /// True when there are no members.
    bool isEmpty() const noexcept { return (fLow | fHigh) == 0; }
    /// The number of members.
    unsigned size() const noexcept {
        return static_cast<unsigned>(std::popcount(fLow) + std::popcount(fHigh));
    }

    /// The members 0 to 31, position i in bit i.
    uint32_t lowWord() const noexcept { return fLow; }
    /// The members 32 to 63, position i in bit i - 32.
    uint32_t highWord() const noexcept { return fHigh; }
    /// Removes every member.
    void clear() noexcept { fLow = fHigh = 0; }
    /// Whether `i` is a member.
    bool testBit(unsigned i) const noexcept {
        return i < 32 ? (fLow >> i) & 1u : i < 64 ? (fHigh >> (i - 32)) & 1u : false;
    }
    /// Whether `i` is a member (the same test as testBit).
    bool include(unsigned i) const noexcept { return testBit(i); }
    /// Adds `i`; does nothing for 64 or more.
    void setBit(unsigned i) noexcept {
        if (i < 32)
            fLow |= uint32_t{1} << i;
        else if (i < 64)
            fHigh |= uint32_t{1} << (i - 32);
    }
    /// True when the two sets have a member in common.
    bool intersects(const Tbitset64& other) const noexcept {
        return ((fLow & other.fLow) | (fHigh & other.fHigh)) != 0;
    }

    /// Union.
    Tbitset64 operator|(const Tbitset64& o) const noexcept {
        return make(fLow | o.fLow, fHigh | o.fHigh);
    }
    /// Intersection.
    Tbitset64 operator&(const Tbitset64& o) const noexcept {
        return make(fLow & o.fLow, fHigh & o.fHigh);
    }
    /// Symmetric difference.
    Tbitset64 operator^(const Tbitset64& o) const noexcept {
        return make(fLow ^ o.fLow, fHigh ^ o.fHigh);
    }
    /// The members of this set that are not in `o`.
    Tbitset64 operator-(const Tbitset64& o) const noexcept {
        return make(fLow & ~o.fLow, fHigh & ~o.fHigh);
    }
    /// Complement among the 64 positions.
    Tbitset64 operator~() const noexcept { return make(~fLow, ~fHigh); }
    /// Union in place.
    Tbitset64& operator|=(const Tbitset64& o) noexcept { return *this = *this | o; }
    /// Intersection in place.
    Tbitset64& operator&=(const Tbitset64& o) noexcept { return *this = *this & o; }
    /// Symmetric difference in place.
    Tbitset64& operator^=(const Tbitset64& o) noexcept { return *this = *this ^ o; }
    /// Difference in place.
    Tbitset64& operator-=(const Tbitset64& o) noexcept { return *this = *this - o; }

    /// Proper subset.
    bool operator<(const Tbitset64& o) const noexcept { return *this <= o && *this != o; }
    /// Proper superset.
    bool operator>(const Tbitset64& o) const noexcept { return o < *this; }
    /// Subset or equal.
    bool operator<=(const Tbitset64& o) const noexcept { return (*this | o) == o; }
    /// Superset or equal.
    bool operator>=(const Tbitset64& o) const noexcept { return o <= *this; }
    /// Same members.
    bool operator==(const Tbitset64& o) const noexcept = default;

private:
    static Tbitset64 make(uint32_t low, uint32_t high) noexcept {
        Tbitset64 s;
        s.fLow = low;
        s.fHigh = high;
        return s;
    }

    uint32_t fLow = 0;
    uint32_t fHigh = 0;
};

/// Sorted arrays of sets order them by their words, a total order. The sets' own `<` is the
/// proper-subset relation, which leaves most pairs unordered and is no strict weak order, so a
/// sorted array searched by it would lose elements.
template <> struct TsortedOrder<Tbitset> {
    bool operator()(const Tbitset& a, const Tbitset& b) const noexcept {
        return a.word() < b.word();
    }
};
template <> struct TsortedOrder<Tbitset64> {
    bool operator()(const Tbitset64& a, const Tbitset64& b) const noexcept {
        return a.highWord() != b.highWord() ? a.highWord() < b.highWord()
                                            : a.lowWord() < b.lowWord();
    }
};

/// A bit field that grows on demand: an object array of 32-bit words (growth increment 1), copied
/// with its words. Positions beyond the stored words read as clear, so two fields that differ
/// only in trailing zero words are equal.
class FOUNDATION_API TbitFieldN : public TuInt32Array {
public:
    /// An empty field (no words).
    TbitFieldN() : TuInt32Array(1) {}

    /// Whether bit `i` is set; false beyond the stored words.
    bool operator[](unsigned i) const noexcept;
    /// Sets (`on`) or clears bit `i`. Setting a bit beyond the stored words first adds zero words
    /// up to the one that holds it; clearing one there does nothing.
    void setBit(unsigned i, bool on = true);
    /// Clears every bit; the words stay.
    void resetAll() noexcept;
    /// Sets every bit of the stored words (it cannot reach beyond them).
    void setAll() noexcept;
    /// True when any bit is set.
    bool anySet() const noexcept;
    /// True when every bit set in `mask` is also set here (an empty mask always is).
    bool testBits(const TbitFieldN& mask) const noexcept;
    /// The same bits set.
    bool operator==(const TbitFieldN& other) const noexcept;

private:
    uint32_t wordAt(unsigned w) const noexcept { return TuInt32Array::operator[](w); }
};

/// A bit field of a fixed length N that lives either in words it allocated or in storage its
/// caller supplies. The storage holds N + 1 bits: bit N is the ownership bit, set when the field
/// allocated the words and must free them. Positions are not range checked by operator[] and
/// setBit: callers stay below N.
class FOUNDATION_API TbitFieldFixedN {
public:
    /// `n` clear bits. With `n` 0 there is no storage (and `storage` is ignored); otherwise, with
    /// a null `storage` the field allocates its words (throws TmemoryException when it cannot),
    /// and with a `storage` of at least bytesNeeded(n) bytes, aligned to alignmentNeeded(), it
    /// clears and uses that, which stays the caller's.
    explicit TbitFieldFixedN(unsigned n = 0, uint32_t* storage = nullptr);
    /// An owned copy of the bits of `other`.
    TbitFieldFixedN(const TbitFieldFixedN& other);
    /// Copies the bits of `other`. With equal lengths they go into the present storage, which
    /// keeps its ownership; otherwise the field takes owned storage of the other's length.
    TbitFieldFixedN& operator=(const TbitFieldFixedN& other);
    /// Frees the storage when owned.
    ~TbitFieldFixedN() { releaseBits(); }

    /// A heap copy with owned storage, which the caller deletes.
    TbitFieldFixedN* clone() const;
    /// Exchanges the contents of two fields, ownership included.
    void swap(TbitFieldFixedN& other) noexcept;

    /// The bytes that hold `n` + 1 bits, a multiple of 4 (exact for every 32-bit `n`).
    static size_t bytesNeeded(unsigned n) noexcept { return wordsFor(n) * sizeof(uint32_t); }
    /// The alignment a caller's storage needs: 4.
    static constexpr size_t alignmentNeeded() noexcept { return alignof(uint32_t); }
    /// The words for N + 1 bits, or 0 for a field without storage.
    unsigned elementCount() const noexcept {
        return fBits ? static_cast<unsigned>(wordsFor(fCount)) : 0;
    }
    /// N, the number of bits (the ownership bit not counted).
    unsigned bitCount() const noexcept { return fCount; }
    /// The words, ownership bit included; null without storage.
    uint32_t* words() noexcept { return fBits; }
    /// The words, read-only.
    const uint32_t* words() const noexcept { return fBits; }
    /// Whether the field allocated its storage (the ownership bit).
    bool ownsStorage() const noexcept { return fBits && bitAt(fCount); }

    /// Whether bit `i` is set; `i` is not range checked.
    bool operator[](unsigned i) const noexcept { return bitAt(i); }
    /// Sets (`on`) or clears bit `i`; `i` is not range checked.
    void setBit(unsigned i, bool on = true) noexcept {
        uint32_t mask = uint32_t{1} << (i % 32);
        fBits[i / 32] = on ? fBits[i / 32] | mask : fBits[i / 32] & ~mask;
    }
    /// Clears bits 0 to N - 1; the ownership bit stays.
    void resetAll() noexcept;
    /// Sets bits 0 to N - 1.
    void setAll() noexcept;
    /// Flips bits 0 to N - 1.
    void invertAll() noexcept;
    // `and` and `or` are alternative tokens for && and || in C++, so they cannot name members;
    // the combining operations are called andIt and orIt instead (in place, as `...It` says).
    /// Clears every bit that is not set in `other`; positions at or beyond the other's length
    /// count as clear there.
    void andIt(const TbitFieldFixedN& other) noexcept;
    /// Sets every bit below N that is set in `other`.
    void orIt(const TbitFieldFixedN& other) noexcept;
    /// True when any of bits 0 to N - 1 is set (the ownership bit does not count).
    bool anySet() const noexcept;
    /// Equal lengths and the same bits 0 to N - 1; ownership does not count.
    bool operator==(const TbitFieldFixedN& other) const noexcept;

    /// Moves bits `i` to N - 2 up one place (bit N - 1 falls off) and puts `value` at `i`;
    /// returns the previous bit `i`. Does nothing and returns false for `i` at or beyond N.
    bool insertBit(unsigned i, bool value) noexcept;
    /// Moves bits `i` + 1 to N - 1 down one place and clears bit N - 1; returns the removed bit.
    /// Does nothing and returns false for `i` at or beyond N.
    bool removeBit(unsigned i) noexcept;
    /// insertBit(i, value) `n` times, done as one shift.
    void insertBits(unsigned i, unsigned n, bool value) noexcept;
    /// removeBit(i) `n` times, done as one shift.
    void removeBits(unsigned i, unsigned n) noexcept;

    /// Adopts `storage` as the words of `n` bits without copying or clearing; its bit `n` says
    /// whether the field now owns it, so storage with that bit set must have come from another
    /// field. The present storage is neither copied nor freed: take it over (words(),
    /// ownsStorage()) first. A zero `n` or null `storage` leaves no storage.
    void switchArray(unsigned n, uint32_t* storage) noexcept;
    /// Frees the present storage when owned and sets up `n` bits as the constructor does; with
    /// `keep` the first min(N, `n`) bits are carried over. `storage` must not be the present
    /// storage. Throws TmemoryException when words cannot be allocated, leaving the field as it
    /// was.
    void resizeArray(unsigned n, uint32_t* storage, bool keep);
    /// Frees owned storage; the field is left with no bits and no storage either way.
    void releaseBits() noexcept;

private:
    static uint64_t wordsFor(unsigned n) noexcept { return (uint64_t{n} + 32) / 32; }
    bool bitAt(unsigned i) const noexcept { return (fBits[i / 32] >> (i % 32)) & 1u; }
    // Rewrites the word holding bit N: bits below N stay, bit N becomes `owner`, bits above clear.
    void setTail(bool owner) noexcept;

    uint32_t fCount = 0;
    uint32_t* fBits = nullptr;
};

/// A bit matrix of rows × columns bits, bit (r, c) at position r × columns + c of one fixed
/// field. grow() makes it square with a side that is a multiple of 32, so that every row starts
/// on a word boundary.
class FOUNDATION_API TbitMatrix {
public:
    /// All bits clear. Throws TmemoryException when the bits cannot be allocated or number more
    /// than 2^32 - 1.
    explicit TbitMatrix(unsigned rows = 0, unsigned columns = 0);
    /// The same dimensions and bits, in storage of its own.
    TbitMatrix(const TbitMatrix& other) = default;
    /// Takes the dimensions and bits of `other`; when the bits cannot be copied the matrix stays
    /// as it was.
    TbitMatrix& operator=(const TbitMatrix& other) {
        fBits = other.fBits; // first: the only step that can throw
        fRows = other.fRows;
        fColumns = other.fColumns;
        return *this;
    }

    /// The number of rows.
    unsigned rows() const noexcept { return fRows; }
    /// The number of columns.
    unsigned columns() const noexcept { return fColumns; }
    /// The underlying field.
    const TbitFieldFixedN& bits() const noexcept { return fBits; }

    /// Sets (`on`) or clears bit (r, c); not range checked.
    void setBit(unsigned r, unsigned c, bool on = true) noexcept {
        fBits.setBit(r * fColumns + c, on);
    }
    /// Whether bit (r, c) is set; false outside the matrix.
    bool testBit(unsigned r, unsigned c) const noexcept {
        return r < fRows && c < fColumns && fBits[r * fColumns + c];
    }
    /// Clears every bit.
    void resetAll() noexcept { fBits.resetAll(); }
    /// Sets every bit.
    void setAll() noexcept { fBits.setAll(); }
    /// Same dimensions and bits.
    bool operator==(const TbitMatrix& other) const noexcept {
        return fRows == other.fRows && fColumns == other.fColumns && fBits == other.fBits;
    }

    /// Adds `extraRows` rows and `extraColumns` columns, then makes both dimensions the larger
    /// of the two rounded up to a multiple of 32; every bit keeps its (row, column). Throws
    /// TmemoryException when the result cannot be allocated or held, leaving the matrix as it
    /// was.
    void grow(unsigned extraRows, unsigned extraColumns);
    /// The first byte of row `r`: the storage start plus (r × columns) / 8 bytes; null without
    /// storage. Not range checked.
    uint8_t* rowPtr(unsigned r) noexcept;
    /// The first byte of row `r`, read-only.
    const uint8_t* rowPtr(unsigned r) const noexcept;

private:
    uint32_t fRows = 0;
    uint32_t fColumns = 0;
    TbitFieldFixedN fBits;
};
