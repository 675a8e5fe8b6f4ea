// TdataHanger: a small named store of values that programs hang on an object for others to
// find. Each name holds a short chain of items, each item one value of one kind (a double, an
// integer, a string, a boolean or a pointer), held by the blind-data classes. Names are found by
// walking the list: a hanger holds a handful of entries, for which a walk beats a hash.
#pragma once

#include <foundation/core/api.h>
#include <foundation/string/Tstring.h>

#include <cstdint>

/// The kinds of item: the answer of TdataHanger::type.
enum TdataType : int32_t {
    kDataTypeNone = 0,
    kDataTypeDouble = 1,
    kDataTypeInt32 = 2,
    kDataTypeString = 3,
    kDataTypeBoolean = 4,
    kDataTypePointer = 5,
};

/// One item of a hanger entry: a value of one kind, linked to the next item of its entry.
class FOUNDATION_API TblindData {
public:
    TblindData() noexcept = default;
    TblindData(const TblindData&) = delete;
    TblindData& operator=(const TblindData&) = delete;
    virtual ~TblindData();
    /// The kind of value held.
    virtual TdataType type() const noexcept = 0;

private:
    friend class TdataHanger;
    TblindData* fNext = nullptr;
};

/// An item of kind K holding a value of type T.
template <class T, TdataType K> class TblindValue : public TblindData {
public:
    static constexpr TdataType kType = K;

    explicit TblindValue(const T& value) : fValue(value) {}
    TdataType type() const noexcept override { return K; }
    const T& value() const noexcept { return fValue; }
    void setValue(const T& value) { fValue = value; }

private:
    T fValue;
};

/// A double.
class FOUNDATION_API TblindDoubleData : public TblindValue<double, kDataTypeDouble> {
    using TblindValue::TblindValue;
};
/// An integer. Kept at the caller's width (`long`), so that no value given is cut.
class FOUNDATION_API TblindInt32Data : public TblindValue<long, kDataTypeInt32> {
    using TblindValue::TblindValue;
};
/// A string.
class FOUNDATION_API TblindStringData : public TblindValue<Tstring, kDataTypeString> {
    using TblindValue::TblindValue;
};
/// A truth value.
class FOUNDATION_API TblindBooleanData : public TblindValue<unsigned char, kDataTypeBoolean> {
    using TblindValue::TblindValue;
};
/// A pointer the hanger does not own.
class FOUNDATION_API TblindPointerData : public TblindValue<void*, kDataTypePointer> {
    using TblindValue::TblindValue;
};

/// A named store of small values. A name holds items 0, 1, ...; `set` on a new name makes an
/// entry with one item and puts it in front of the others.
class FOUNDATION_API TdataHanger {
public:
    TdataHanger() noexcept = default;
    TdataHanger(const TdataHanger&) = delete;
    TdataHanger& operator=(const TdataHanger&) = delete;
    ~TdataHanger();

    /// Stores `value` as item `index` of `name`: a new name gets one item (whatever the index);
    /// an existing item is overwritten (replaced by an item of the new kind when its kind
    /// differs); an index past the last item appends one.
    void set(const Tstring& name, double value, unsigned index = 0);
    void set(const Tstring& name, long value, unsigned index = 0);
    void set(const Tstring& name, const Tstring& value, unsigned index = 0);
    void set(const Tstring& name, unsigned char value, unsigned index = 0);
    void set(const Tstring& name, void* value, unsigned index = 0);
    /// An integer; keeps integer literals from being ambiguous.
    void set(const Tstring& name, int value, unsigned index = 0) { set(name, long(value), index); }
    /// A truth value, stored as the boolean kind.
    void set(const Tstring& name, bool value, unsigned index = 0) {
        set(name, static_cast<unsigned char>(value), index);
    }

    /// Copies item `index` of `name` into `value`: true when it exists and is of that kind,
    /// else false with `value` unchanged.
    bool get(const Tstring& name, double& value, unsigned index = 0) const;
    bool get(const Tstring& name, long& value, unsigned index = 0) const;
    bool get(const Tstring& name, Tstring& value, unsigned index = 0) const;
    bool get(const Tstring& name, unsigned char& value, unsigned index = 0) const;
    bool get(const Tstring& name, void*& value, unsigned index = 0) const;

    bool exists(const Tstring& name) const;
    /// The kind of the first item of `name`; kDataTypeNone when the name is absent.
    TdataType type(const Tstring& name) const;
    /// The number of items of `name` (0 when absent).
    unsigned itemCount(const Tstring& name) const;
    /// Removes the entry; false when absent.
    bool remove(const Tstring& name);
    /// Removes item `index`; the entry goes with its last item. False when there is no such item.
    bool removeItem(const Tstring& name, unsigned index);
    /// Whether the entry is marked persistent (false when absent).
    bool persistent(const Tstring& name) const;
    /// Marks the entry; false when absent.
    bool setPersistent(const Tstring& name, bool on);
    /// The number of entries.
    unsigned entryCount() const noexcept;

private:
    struct Entry {
        Tstring fName;
        bool fPersistent = false;
        TblindData* fItems = nullptr;
        Entry* fNext = nullptr;
        ~Entry();
    };

    Entry* find(const Tstring& name) const noexcept;
    static TblindData* item(const Entry* entry, unsigned index) noexcept;
    /// Stores `value` as item `index` of `name` in an item of class Item, as set describes.
    template <class Item, class T> void store(const Tstring& name, const T& value, unsigned index);
    template <class Item, class T> bool fetch(const Tstring& name, T& value, unsigned index) const;

    Entry* fFirst = nullptr;
};
