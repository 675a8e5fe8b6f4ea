// Typed data values: the envelope `Tdata` and the shared letter `TdataLetter` behind it.
// An envelope is 16 bytes: a flag word and one value slot that holds a double or an animation
// time inline, or a pointer to a letter. Copying an envelope that refers to a letter costs one
// increment of the letter's holder count; a letter is copied only when an envelope wants to
// write to it while another envelope is already its writer. Letter classes register themselves
// by IFF tag and type name through a static `TmetaLetter`, so that data read back from files
// and argument lists become letters of the right class, or a `TdataUnknown` that keeps the
// bytes it cannot interpret.
#pragma once

#include <foundation/core/Tmetaclass.h>
#include <foundation/core/api.h>
#include <foundation/core/referenceCount.h>
#include <foundation/iff/TiffTag.h>
#include <foundation/units/TanimTime.h>

#include <concepts>
#include <atomic>
#include <cstdint>

class TargList;
class TdebugOutput;
class Tfile;
class TfootprintInfo;
class TiffFile;
class TiffTable;
class TnameTable;
class Tdata;
class TdataLetter;

FOUNDATION_METACLASS(Tdata);
FOUNDATION_METACLASS(TdataNumeric);
FOUNDATION_METACLASS(TdataLetter);

/// The kinds of reference a letter counts: holders read it, writers may change it.
enum TdataRefType : int32_t {
    kDataHolder = 0,
    kDataWriter = 1,
};

/// A shared object with two independent reference counts. It deletes itself when both have
/// dropped to zero. The counts are atomic: envelopes on several threads may share one letter.
class FOUNDATION_API TmultiSharedObject {
public:
    TmultiSharedObject() noexcept = default;
    /// A copy starts unreferenced: references belong to envelopes, not to values.
    TmultiSharedObject(const TmultiSharedObject&) noexcept {}
    TmultiSharedObject& operator=(const TmultiSharedObject&) noexcept { return *this; }
    virtual ~TmultiSharedObject();

    /// The count of references of `kind` (0 or 1).
    uint32_t referenceCount(int kind) const noexcept {
        return uint32_t(foundation::detail::countNow(fCounts) >> (kind & 1 ? 32 : 0));
    }

protected:
    // Both counts live in one word, holders in the low half and writers in the high half, so
    // that whoever drops the last reference of either kind sees the other count in the same
    // atomic step: exactly one thread deletes (see referenceCount.h for the atomics).
    static constexpr uint64_t kOneHolder = 1;
    static constexpr uint64_t kOneWriter = uint64_t(1) << 32;
    static constexpr uint64_t unitOf(int kind) noexcept {
        return kind & 1 ? kOneWriter : kOneHolder;
    }
    alignas(8) uint64_t fCounts = 0;
};

/// The base of every letter: a value shared by envelopes, with the operations of the typed data
/// system. The comparisons and compound assignments of the base throw `TincompatibleData`.
class FOUNDATION_API TdataLetter : public TmultiSharedObject {
public:
    TdataLetter() noexcept = default;
    TdataLetter(const TdataLetter&) noexcept = default;
    TdataLetter& operator=(const TdataLetter&) noexcept = default;
    ~TdataLetter() override;

    /// Prints "TdataLetter <address> (<n> holders, <n> writers)".
    virtual void debug(TdebugOutput& out, unsigned flags) const;
    /// Returns the value to its empty state; nothing in the base.
    virtual void reset();
    /// A new letter equal to this one, with no references.
    virtual TdataLetter* copy() const = 0;
    // The type members come after copy() so that the virtual operations keep their slot order.
    // construct(type) makes a letter of class `type` (null when it is not a concrete letter
    // class).
    FOUNDATION_TYPED_ROOT_CLASS(TdataLetter)
    /// States the letter's bytes on `info`: in the base, the instance size of its concrete class.
    /// A letter class that holds more (children, arrays, buffers) overrides it, calls the base
    /// and adds its parts; the footprint of every letter comes through here.
    virtual void _getFootprint(TfootprintInfo& info) const;

    // The relations. The base throws TincompatibleData for every letter; the forms taking an
    // envelope pass one that holds a letter on to the form taking a letter (and throw for a
    // number, a time or null), so a letter class that overrides the letter forms answers
    // envelopes of letters too.
    virtual bool operator==(const Tdata& other) const;
    virtual bool operator==(const TdataLetter& other) const;
    virtual bool operator!=(const Tdata& other) const;
    virtual bool operator!=(const TdataLetter& other) const;
    virtual bool operator<=(const Tdata& other) const;
    virtual bool operator<=(const TdataLetter& other) const;
    virtual bool operator>=(const Tdata& other) const;
    virtual bool operator>=(const TdataLetter& other) const;
    virtual bool operator<(const Tdata& other) const;
    virtual bool operator<(const TdataLetter& other) const;
    virtual bool operator>(const Tdata& other) const;
    virtual bool operator>(const TdataLetter& other) const;

    /// A copy of this letter combined with `other` by the compound assignment; the caller owns
    /// the result (no references yet).
    virtual TdataLetter& operator+(const TdataLetter& other) const;
    virtual TdataLetter& operator-(const TdataLetter& other) const;
    virtual TdataLetter& operator*(const TdataLetter& other) const;
    virtual TdataLetter& operator/(const TdataLetter& other) const;

    virtual TdataLetter& operator+=(const Tdata& other);
    virtual TdataLetter& operator+=(const TdataLetter& other);
    virtual TdataLetter& operator-=(const Tdata& other);
    virtual TdataLetter& operator-=(const TdataLetter& other);
    virtual TdataLetter& operator*=(const Tdata& other);
    virtual TdataLetter& operator*=(const TdataLetter& other);
    virtual TdataLetter& operator/=(const Tdata& other);
    virtual TdataLetter& operator/=(const TdataLetter& other);

    /// The value as one number; 0.0 in the base.
    virtual double doubleValue() const;
    /// Called after a writer reference was counted; nothing in the base.
    virtual void madeIntoWriter();
    /// Called before a writer reference is uncounted; nothing in the base.
    virtual void madeIntoNonWriter();
    /// Whether the writer count is non-zero.
    virtual bool hasWriter() const;
    /// Reads the value from `args` starting at `index`, which is left after what was consumed.
    /// 0 on success, -1 when the arguments do not hold a value of this kind.
    virtual int readASCII(TargList& args, unsigned& index, long type);
    /// Reads the value from a chunk's data at `cursor`, `remaining` bytes long; both advance by
    /// what was consumed. 0 on success, -1 when the data are too short or malformed (nothing
    /// is then consumed).
    virtual int readBinary(TiffTag tag, unsigned long& remaining, const void*& cursor);
    /// Writes the text form. 0 on success, -1 when the file failed.
    virtual int writeASCII(Tfile& file, long type);
    /// Writes the data of the chunk (the caller has begun it under iffTag()). 0, or -1 when the
    /// write fell short.
    virtual int writeBinary(TiffFile& file);
    /// The name of the metaclass.
    virtual const char* typeName() const;
    /// The tag of the metaclass.
    virtual TiffTag iffTag() const;

    /// Counts a reference of `kind`; a writer reference then calls madeIntoWriter().
    void reference(TdataRefType kind);
    /// Drops a reference of `kind` (a writer first calls madeIntoNonWriter()); deletes the
    /// letter when both counts are zero. A count already at zero is left alone.
    void unreference(TdataRefType kind);
    /// As unreference, never deleting; the writer hook runs after uncounting.
    void unreferenceNoDelete(TdataRefType kind);
    /// Counts a writer reference unless the letter has one already, in one atomic step, so that
    /// two envelopes on two threads never both become its writer. True when counted (then
    /// madeIntoWriter() has run).
    bool referenceAsOnlyWriter();
    uint32_t holderCount() const noexcept { return referenceCount(kDataHolder); }
    uint32_t writerCount() const noexcept { return referenceCount(kDataWriter); }
    /// reference(kDataHolder) without the trace line, inline: holder references have no hook,
    /// and copying an envelope should cost this one increment.
    void addHolder() noexcept { foundation::detail::countUp(fCounts, kOneHolder); }
    /// unreference(kDataHolder) without the trace line, inline for the same reason. A sole holder
    /// (no other reference of either kind) deletes without the atomic read-modify-write: nobody
    /// else can reach the letter to take a new reference.
    void dropHolder() noexcept {
        // One test of the thread flag, then either the plain counts or the atomic ones.
        if (foundation::detail::onlyOneThread()) {
            if ((fCounts & 0xFFFFFFFFu) != 0 && (fCounts -= kOneHolder) == 0)
                delete this;
            return;
        }
        std::atomic_ref<uint64_t> counts(fCounts);
        const uint64_t now = counts.load(std::memory_order_acquire);
        if ((now & 0xFFFFFFFFu) == 0)
            return;
        if (now == kOneHolder ||
            counts.fetch_sub(kOneHolder, std::memory_order_acq_rel) == kOneHolder)
            delete this;
    }
    /// The footprint function of the class (see Tfootprint).
    static bool _sGetFootprint(const void* object, TfootprintInfo& info);

protected:
    /// Throws TincompatibleData unless `other` is of this letter's exact class.
    void requireSameClass(const TdataLetter& other) const;
};

/// Two letters of any letter classes compare through the letter's virtual `==` and `!=`.
/// Without these, `a == b` between letters of a class below a letter class would be ambiguous
/// in C++20: the member taking a letter and its reversed form each fit one operand better.
template <class A, class B>
requires(std::derived_from<A, TdataLetter>&& std::derived_from<B, TdataLetter>) bool
operator==(const A& a, const B& b) {
    return static_cast<const TdataLetter&>(a).operator==(static_cast<const TdataLetter&>(b));
}
template <class A, class B>
requires(std::derived_from<A, TdataLetter>&& std::derived_from<B, TdataLetter>) bool
operator!=(const A& a, const B& b) {
    return static_cast<const TdataLetter&>(a).operator!=(static_cast<const TdataLetter&>(b));
}

/// The envelope: a number or animation time held inline, a holder or writer of a letter, or
/// null. 16 bytes; heap envelopes come from a process-wide free list of 16-byte blocks.
class FOUNDATION_API Tdata {
public:
    /// Numeric 0.0 (not null).
    Tdata() noexcept : fFlags(kNumeric) { fValue.number = 0.0; }
    Tdata(double value) noexcept : fFlags(kNumeric) { fValue.number = value; }
    /// Numeric. The `int` form keeps integer literals from being ambiguous among the others.
    Tdata(int value) noexcept : Tdata(double(value)) {}
    Tdata(long value) noexcept : Tdata(double(value)) {}
    Tdata(unsigned int value) noexcept : Tdata(double(value)) {}
    Tdata(unsigned char value) noexcept : Tdata(double(value)) {}
    Tdata(const TanimTime& time) noexcept : fFlags(kAnimTime) { fValue.ticks = time.inTicks(); }
    /// Shares `letter` as a holder; null gives a null envelope.
    Tdata(TdataLetter* letter);
    /// Holds a copy of `letter`.
    Tdata(const TdataLetter& letter);
    /// A holder of the same letter, or a copy of the inline value.
    Tdata(const Tdata& other) noexcept : fFlags(other.fFlags), fValue(other.fValue) {
        if (hasLetter() && fValue.letter) {
            fFlags |= kHolder;
            fValue.letter->addHolder();
        }
    }
    ~Tdata() {
        if (hasLetter() && fValue.letter) {
            if (holder())
                fValue.letter->dropHolder();
            else
                release();
        }
    }

    Tdata& operator=(const Tdata& other);
    Tdata& operator=(TdataLetter* letter);
    Tdata& operator=(const TdataLetter& letter);
    Tdata& operator=(unsigned char value);
    Tdata& operator=(unsigned int value);
    Tdata& operator=(int value);
    Tdata& operator=(long value);
    Tdata& operator=(short value);
    Tdata& operator=(double value);
    Tdata& operator=(const TanimTime& time);

    /// Envelopes on the heap come from, and return to, the free list of 16-byte blocks.
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size) noexcept;
    /// Blocks currently on the free list (for tests and reports).
    static unsigned long freeListLength() noexcept;

    bool isNumeric() const noexcept { return fFlags & kNumeric; }
    bool isAnimTime() const noexcept { return fFlags & kAnimTime; }
    bool isNULL() const noexcept { return !(fFlags & (kNumeric | kAnimTime)) && !fValue.letter; }
    /// Releases the letter and clears both value bits.
    void setToNULL();
    /// Whether the envelope is a holder of its letter (inline and null envelopes: by the bit).
    bool holder() const noexcept { return fFlags & kHolder; }
    bool writer() const noexcept { return !(fFlags & kHolder); }
    /// True for inline values and null; otherwise the letter's answer.
    bool hasWriter() const;
    /// Whether the envelope refers to a letter as its writer.
    bool isLetterWritable() const noexcept {
        return !(fFlags & (kNumeric | kAnimTime | kHolder)) && fValue.letter;
    }
    /// Makes this envelope the writer of its letter, copying the letter when another writer
    /// exists.
    void makeWritable();
    void makeWriter() { makeWritable(); }
    /// Turns a writer into a holder of the same letter.
    void makeHolder();
    /// Releases the letter: the envelope becomes a null holder.
    void reset();
    void fromCache(bool on) noexcept {
        fFlags = on ? (fFlags | kFromCache) : (fFlags & ~kFromCache);
    }
    bool isFromCache() const noexcept { return fFlags & kFromCache; }
    /// The letter, or null (also for inline values).
    TdataLetter* letter() const noexcept { return hasLetter() ? fValue.letter : nullptr; }
    TdataLetter* pLetter() const noexcept { return letter(); }
    TdataLetter* privateData() const noexcept { return letter(); }
    TdataLetter* privateDataStar() const noexcept { return letter(); }

    /// Numeric: the value; animation time: ticks / 6000; letter: its doubleValue(); null: 0.0.
    double doubleValue() const;
    float floatValue() const { return float(doubleValue()); }
    /// Numeric: value != 0.0; otherwise doubleValue() != 0.0.
    bool booleanValue() const { return doubleValue() != 0.0; }
    // Integer readings truncate the double value toward zero; values outside the type's range
    // saturate at its ends and NaN gives 0 (a plain cast would be undefined there).
    uint8_t byteValue() const;
    char charValue() const;
    int16_t int16Value() const;
    int32_t int32Value() const;
    size_t size_tValue() const;
    /// Animation time: the time; numeric: the value taken as seconds; otherwise from
    /// doubleValue() as seconds.
    TanimTime timeValue() const;

    // Relations and arithmetic pair the operands by kind:
    // - number with number: as doubles; time with time: through TanimTime's operators;
    // - a time with a number: relations compare seconds; a time on the left takes the number as
    //   seconds for + and -, as a factor for * and /, and stays a time; a number on the left
    //   combines with the time's seconds and stays a number;
    // - a letter on the left: the letter's operators (the binary ones on a copy, so that the
    //   operand is never changed); a letter on the right of a relation: the letter's mirrored
    //   relation (a < b as b > a); a number or time on the left of arithmetic with a letter:
    //   TincompatibleData;
    // - null equals null and differs from everything else; any other relation or arithmetic
    //   with null throws TincompatibleData.
    // A compound assignment on a letter first makes this envelope writable, so holders that
    // still share the letter see the change.
    bool operator==(const Tdata& other) const;
    bool operator!=(const Tdata& other) const;
    bool operator<=(const Tdata& other) const;
    bool operator>=(const Tdata& other) const;
    bool operator<(const Tdata& other) const;
    bool operator>(const Tdata& other) const;
    Tdata operator+(const Tdata& other) const;
    Tdata operator-(const Tdata& other) const;
    Tdata operator*(const Tdata& other) const;
    Tdata operator/(const Tdata& other) const;
    Tdata& operator+=(const Tdata& other);
    Tdata& operator-=(const Tdata& other);
    Tdata& operator*=(const Tdata& other);
    Tdata& operator/=(const Tdata& other);

    /// TdataNumeric for inline values, Tdata for null, otherwise the letter's type.
    Tmetaclass* typeof() const;
    /// Inline values: this envelope for Tdata or TdataNumeric, else null; null: this envelope
    /// for Tdata, else null; otherwise the letter's cast.
    void* cast(Tmetaclass* type);
    /// A new envelope: numeric 0.0 for Tdata or TdataNumeric, holding a new letter for a letter
    /// class, otherwise null.
    static Tdata* construct(Tmetaclass* type);
    /// "DBLE" for inline values and null, otherwise the letter's tag.
    TiffTag tag() const;

    /// Reads the argument at `index` (moving it past what was read): "-type NAME" followed by
    /// the letter's text makes this a holder of a new letter of that class (a TdataUnknown for
    /// a name nobody registered); a letter reads itself (after makeWritable); otherwise one
    /// number, into a time in the current time unit, or into a number converted from the user's
    /// linear unit (type 6) or angle unit (type 7); every other type takes it as it is. A null
    /// envelope becomes a number. 0, or -1 with the value unchanged when the text holds none.
    int readASCII(TargList& args, unsigned& index, long type);
    /// Writes the text form readASCII reads: a time in the current time unit, a number in the
    /// user's unit for types 6 and 7, a letter by itself, after "-type \"NAME\" " when
    /// `withType` is set. 0, or -1 when the file failed or the envelope is null.
    int writeASCII(Tfile& file, long type, unsigned char withType = 0);
    /// The reading counterpart of writeASCII on a file: reads the next logical line of `file`
    /// (a line, the continuation lines that wrapping began with two tabs, and any lines a quoted
    /// word runs over) and reads this value from its words as the argument-list form does. The
    /// line must hold exactly one value, as writeASCII followed by a newline writes it. 0; or -1
    /// with the value unchanged when the line holds no value or more than one (the line is
    /// consumed), and at the end of the file (status kEndOfFile) or without a stream.
    int readASCII(Tfile& file, long type);
    /// Reads a chunk's data: a time envelope 4 big-endian bytes of ticks; under the tag "DBLE"
    /// an 8-byte big-endian double; a letter of the tag's class reads itself; any other tag
    /// makes this a holder of a new letter of the class registered for it, or of a TdataUnknown
    /// that keeps the bytes. 0, or -1 with nothing consumed and the value unchanged.
    int readBinary(TiffTag tag, unsigned long& remaining, const void*& cursor);
    /// Writes the chunk's data (the caller begins the chunk under tag()): 8 bytes of a number, 4
    /// of a time, or what the letter writes. 0, or -1 when the write fell short or the envelope
    /// is null.
    int writeBinary(TiffFile& file);

    void debug(TdebugOutput& out, unsigned flags) const;
    static void debugMe(const Tdata& data, unsigned flags);
    void _getFootprint(TfootprintInfo& info) const;
    static bool _sGetFootprint(const void* object, TfootprintInfo& info);

private:
    enum : uint32_t {
        kNumeric = 1u << 0,
        kAnimTime = 1u << 1,
        kFromCache = 1u << 2,
        kHolder = 1u << 3,
    };
    bool hasLetter() const noexcept { return !(fFlags & (kNumeric | kAnimTime)); }
    /// Drops the reference of this envelope's kind to its letter, if any; the bits stay.
    void release() noexcept;
    /// Releases the letter and stores a number, keeping the holder and cache bits.
    Tdata& setNumber(double value) noexcept;
    /// The compound assignment and the binary operation of one arithmetic operator (an index
    /// into the operator list of the implementation).
    Tdata& combine(int operation, const Tdata& other);
    Tdata combined(int operation, const Tdata& other) const;

    uint32_t fFlags;
    union {
        double number;
        int32_t ticks;
        TdataLetter* letter;
    } fValue;
};
static_assert(sizeof(Tdata) == 16, "an envelope is 16 bytes");

/// The registration of one letter class by tag and type name, made by one static object per
/// class. The first registration of a tag or a name wins. The tables are built on first use from
/// the registrations made so far, so that a registration may run before the metaclass it names
/// has been constructed (static objects of different files start in an unspecified order).
class FOUNDATION_API TmetaLetter {
public:
    explicit TmetaLetter(Tmetaclass* type);
    /// Leaves the registry; a tag or name it held goes to the next registration that has it.
    ~TmetaLetter();
    TmetaLetter(const TmetaLetter&) = delete;
    TmetaLetter& operator=(const TmetaLetter&) = delete;

    const char* name() const;
    TiffTag iffTag() const;
    Tmetaclass* metaclass() const noexcept { return fType; }
    /// A new letter of the class, with no references; null for an abstract class.
    TdataLetter* createDataLetter() const;

    /// The class registered under `name`, or null (also for a null or empty name).
    static Tmetaclass* findTypeid(const char* name);
    /// The class registered under `tag`, or null (also for the zero tag).
    static Tmetaclass* findTypeid(const TiffTag& tag);
    /// A new letter of the class registered under `tag` or `name`, or a new TdataUnknown that
    /// remembers the tag or name. The caller owns the letter (no references yet).
    static TdataLetter* construct(const TiffTag& tag);
    static TdataLetter* construct(const char* name);

    /// The registrations in the order they were made, for walking every letter class:
    /// for (auto* r = TmetaLetter::first(); r; r = r->next()) ...
    static const TmetaLetter* first() noexcept;
    const TmetaLetter* next() const noexcept { return fNext; }

private:
    /// Takes the name and tag from the metaclass the first time, so that later answers (while
    /// static objects are destroyed, too) never read a metaclass that may be gone.
    void learn() const noexcept;

    Tmetaclass* fType;
    TmetaLetter* fNext = nullptr;
    mutable const char* fName = nullptr;
    mutable TiffTag fTag;
    mutable bool fLearned = false;
};

/// Defines the static registration of the letter class `Class`.
#define FOUNDATION_REGISTER_LETTER(Class) static TmetaLetter Class##MetaLetter_(Class##Tmeta)

/// Defines the metaclass of the default-constructible letter class `Class` (type name `Name`,
/// four-character tag `Tag`, direct base `Base`) and registers it by tag and name.
#define FOUNDATION_DEFINE_LETTER(Class, Name, Tag, Base)                                           \
    FOUNDATION_DEFINE_TYPED_CLASS(Class, Name, FOUNDATION_CREATOR(Class),                          \
                                  foundation::detail::tagOf(Tag), Base)                            \
    FOUNDATION_REGISTER_LETTER(Class)
