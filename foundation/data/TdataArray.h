// Numeric array data: the reference-counted shared arrays (`TsharedDoubleArray`,
// `TsharedInt32Array`, `Tshared4dDblVectorArray`) and the letters that hold one
// (`TdataDoubleArray`, `TdataInt32Array`, `TdataVectorArray`). Both families are one template
// each with thin named classes. A shared array lets several owners use one array without
// copying it; a letter, however, copies its array when the letter itself is copied, because a
// letter is copied exactly when an envelope is about to write to it and the other holders must
// not see that write. Sharing between letters is asked for explicitly, by constructing a letter
// from a shared array.
//
// Binary form: the elements big-endian one after another, with no count; a reader takes as many
// whole elements as the chunk's remaining data holds and leaves a trailing partial element
// unconsumed. Text form: the element count followed by the elements (a vector as its x, y, z).
#pragma once

#include <foundation/container/Tarray.h>
#include <foundation/core/api.h>
#include <foundation/data/TdataCompound.h>
#include <foundation/geometry/T4dDblPointArray.h>

#include <cstdint>
#include <type_traits>
#include <utility>

FOUNDATION_METACLASS(TdataDoubleArray);
FOUNDATION_METACLASS(TdataInt32Array);
FOUNDATION_METACLASS(TdataVectorArray);

namespace foundation::detail {

/// A reference-counted owner of one array of type Array. Copies share the array; the last one
/// deletes it (unless told not to, see setDeleteWhenDestroy).
template <class Array> class FOUNDATION_API TsharedArrayOf {
public:
    /// A new empty array.
    TsharedArrayOf() : fShared(new Shared{new Array(), 1, true}) {}
    /// Takes over `array` (a null pointer gives a new empty array).
    explicit TsharedArrayOf(Array* array)
        : fShared(new Shared{array ? array : new Array(), 1, true}) {}
    TsharedArrayOf(const TsharedArrayOf& other) noexcept : fShared(other.fShared) {
        ++fShared->fCount;
    }
    TsharedArrayOf& operator=(const TsharedArrayOf& other) noexcept {
        ++other.fShared->fCount;
        release();
        fShared = other.fShared;
        return *this;
    }
    ~TsharedArrayOf() { release(); }

    /// The array.
    Array& array() const noexcept { return *fShared->fArray; }
    Array* operator->() const noexcept { return fShared->fArray; }
    /// The owners sharing the array.
    uint32_t referenceCount() const noexcept { return fShared->fCount; }
    /// Whether the last owner deletes the array (on by default).
    bool deletesWhenDestroyed() const noexcept { return fShared->fDeleteArray; }
    /// The record every owner of the array shares: what a footprint counts once, however many
    /// owners reach it.
    const void* sharedRecord() const noexcept { return fShared; }
    /// The bytes of the shared record.
    static constexpr unsigned recordSize() noexcept { return sizeof(Shared); }
    /// The footprint function of a shared record: the record and, when its owners delete the
    /// array, the array with its storage (an array lent to them is counted where it is owned).
    static bool _sGetFootprint(const void* record, TfootprintInfo& info);

protected:
    void setDeleteWhenDestroy(bool on) noexcept { fShared->fDeleteArray = on; }

private:
    struct Shared {
        Array* fArray;
        uint32_t fCount;
        bool fDeleteArray;
    };
    void release() noexcept {
        if (--fShared->fCount == 0) {
            if (fShared->fDeleteArray)
                delete fShared->fArray;
            delete fShared;
        }
    }

    Shared* fShared;
};

} // namespace foundation::detail

/// A shared array of doubles.
class FOUNDATION_API TsharedDoubleArray : public foundation::detail::TsharedArrayOf<TdoubleArray> {
public:
    using TsharedArrayOf::TsharedArrayOf;
};

/// A shared array of 32-bit integers, whose last owner deletes it only while deleteWhenDestroy
/// is on (the default), so that an array owned elsewhere can be lent to data values.
class FOUNDATION_API TsharedInt32Array : public foundation::detail::TsharedArrayOf<Tint32Array> {
public:
    using TsharedArrayOf::TsharedArrayOf;
    /// Whether the last owner deletes the array; shared by every copy.
    void deleteWhenDestroy(bool on) noexcept { setDeleteWhenDestroy(on); }
};

/// A shared array of vectors.
class FOUNDATION_API Tshared4dDblVectorArray
    : public foundation::detail::TsharedArrayOf<T4dDblVectorArray> {
public:
    using TsharedArrayOf::TsharedArrayOf;
};

namespace foundation::detail {

/// The letter over one shared array. `Derived` is the named class (with `kClassName`), `Shared`
/// its shared-array class and `Element` the array's element (double, int32_t or T4dDblVector).
template <class Derived, class Shared, class Element>
class FOUNDATION_API TdataArrayOf : public TelementwiseLetter<Derived, TdataLetter> {
    using Base = TelementwiseLetter<Derived, TdataLetter>;

public:
    using Array = std::remove_reference_t<decltype(std::declval<Shared>().array())>;
    /// Numbers per element: 3 for a vector, else 1.
    static constexpr unsigned kComponents = std::is_same_v<Element, T4dDblVector> ? 3 : 1;
    /// The component type: double for vectors.
    using Component = std::conditional_t<kComponents == 3, double, Element>;
    /// The bytes of one element in the binary form.
    static constexpr unsigned kElementBytes = kComponents * sizeof(Component);

    /// An empty array.
    TdataArrayOf() = default;
    /// Takes over `array` (null gives an empty array).
    explicit TdataArrayOf(Array* array) : fShared(array) {}
    /// Shares `shared`'s array: writes through either are seen by both.
    explicit TdataArrayOf(const Shared& shared) : fShared(shared) {}
    /// A copy of the array held by `data` (TincompatibleData when it holds no letter of this
    /// class).
    explicit TdataArrayOf(const Tdata& data) : TdataArrayOf(letterOf(data)) {}
    /// A copy of `letter`'s array (TincompatibleData when it is of another class).
    explicit TdataArrayOf(const TdataLetter& letter) { assign(letter); }
    /// A copy with an array of its own.
    TdataArrayOf(const TdataArrayOf& other) : Base(other), fShared(new Array(other.array())) {}
    TdataArrayOf& operator=(const TdataArrayOf& other) {
        if (this != &other)
            fShared = Shared(new Array(other.array()));
        return *this;
    }

    /// The number of elements.
    unsigned length() const noexcept { return array().length(); }
    /// Element i; no range check.
    Element& operator[](unsigned i) noexcept { return array()[i]; }
    const Element& operator[](unsigned i) const noexcept { return array()[i]; }
    /// The array.
    Array& array() const noexcept { return fShared.array(); }
    /// The shared owner of the array, to share it with other owners.
    const Shared& shared() const noexcept { return fShared; }
    Shared& shared() noexcept { return fShared; }

    /// Empties the array.
    void reset() override { array().changeLogicalSizeTo(0); }
    TdataLetter* copy() const override { return new Derived(static_cast<const Derived&>(*this)); }
    /// The letter and its shared array, counted once however many letters share it.
    void _getFootprint(TfootprintInfo& info) const override;
    /// "<class> <address>", the length and the first elements.
    void debug(TdebugOutput& out, unsigned flags) const override;
    /// Takes every whole element the remaining data holds (a trailing partial element stays
    /// unconsumed). The array's contents are replaced.
    int readBinary(TiffTag tag, unsigned long& remaining, const void*& cursor) override;
    int writeBinary(TiffFile& file) override;
    /// A count, then that many elements (vectors as three numbers each); -1, nothing changed
    /// and nothing consumed, when the count is negative or more than the arguments left.
    int readASCII(TargList& args, unsigned& index, long type) override;
    /// The count, then the elements, separated by blanks.
    int writeASCII(Tfile& file, long type) override;

    // The element-wise interface: every component in order.
    unsigned elementCount() const noexcept { return length() * kComponents; }
    double element(unsigned i) const noexcept {
        if constexpr (kComponents == 3) {
            const T4dDblVector& v = array()[i / 3];
            return v[i % 3];
        } else {
            return double(array()[i]);
        }
    }
    void setElement(unsigned i, double v) noexcept {
        if constexpr (kComponents == 3) {
            T4dDblVector& e = array()[i / 3];
            (i % 3 == 0 ? e.x : i % 3 == 1 ? e.y : e.z) = v;
        } else {
            array()[i] = toElement<Element>(v);
        }
    }

private:
    void assign(const TdataLetter& letter) {
        const auto* other = static_cast<const Derived*>(
            const_cast<TdataLetter&>(letter).cast(*Derived::metaclassHandle()));
        if (!other)
            throwIncompatible();
        fShared = Shared(new Array(other->array()));
    }

    Shared fShared;
};

} // namespace foundation::detail

#define FOUNDATION_DATA_ARRAY_(Class, Shared, Element)                                             \
    class FOUNDATION_API Class : public foundation::detail::TdataArrayOf<Class, Shared, Element> { \
        FOUNDATION_TYPED_CLASS(Class)                                                              \
        static constexpr const char* kClassName = #Class;                                          \
        using foundation::detail::TdataArrayOf<Class, Shared, Element>::TdataArrayOf;              \
    }

/// An array of doubles (type name "doubleArray", tag "DBL#", 8 bytes per element).
FOUNDATION_DATA_ARRAY_(TdataDoubleArray, TsharedDoubleArray, double);
/// An array of vectors (type name "vectorArray", tag "VEC#", x, y, z: 24 bytes per element).
FOUNDATION_DATA_ARRAY_(TdataVectorArray, Tshared4dDblVectorArray, T4dDblVector);

/// An array of 32-bit integers (type name "Int32Array", tag "I32#", 4 bytes per element).
class FOUNDATION_API TdataInt32Array
    : public foundation::detail::TdataArrayOf<TdataInt32Array, TsharedInt32Array, int32_t> {
    FOUNDATION_TYPED_CLASS(TdataInt32Array)
    static constexpr const char* kClassName = "TdataInt32Array";
    using TdataArrayOf::TdataArrayOf;

    /// Whether the last owner of the array deletes it (see TsharedInt32Array).
    void deleteWhenDestroy(bool on) noexcept { shared().deleteWhenDestroy(on); }
};

#undef FOUNDATION_DATA_ARRAY_
