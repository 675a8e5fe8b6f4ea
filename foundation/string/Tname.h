// Unique object names. Every name in use is held once in one process-wide table ordered by a
// natural order (ball2 before ball10), with a count of holders and the list of objects that
// reserved it, so that whether a name is unique is one look-up and the next free version number
// of a base name (ball, ball1, ball2, ...) is one search: the greatest name below the base
// followed by "@", a character that sorts after every digit and before every letter. Names are
// cleaned into identifiers on entry; a trailing "#" asks for the next version number.
#pragma once

#include <foundation/container/Tdictionary.h>
#include <foundation/core/api.h>
#include <foundation/string/Tstring.h>

#include <cstdint>

class TnameObject;
class TfootprintInfo;

/// A string with the natural order of names and the split into base and version.
class FOUNDATION_API TnameString : public Tstring {
public:
    TnameString() noexcept = default;
    TnameString(const char* text) : Tstring(text) {}
    TnameString(const char* text, unsigned long length) : Tstring(text, length) {}
    TnameString(const Tstring& text) noexcept : Tstring(text) {}

    /// The natural order of two NUL-terminated strings: negative, 0 or positive. Where both
    /// strings are at a digit from 1 to 9, the whole digit runs are compared as numbers (by
    /// length, then digit by digit, which is exact for runs of any length); everything else,
    /// including a run that begins with "0", compares byte by byte (unsigned). Null is taken as
    /// the empty string.
    static int strnumcmp(const char* a, const char* b) noexcept;

    /// Natural order: -1, 0 or 1.
    int compare(const TnameString& other) const noexcept {
        int c = strnumcmp(**this, *other);
        return (c > 0) - (c < 0);
    }
    bool operator<(const TnameString& o) const noexcept { return compare(o) < 0; }
    bool operator<=(const TnameString& o) const noexcept { return compare(o) <= 0; }
    bool operator>(const TnameString& o) const noexcept { return compare(o) > 0; }
    bool operator>=(const TnameString& o) const noexcept { return compare(o) >= 0; }
    bool operator==(const TnameString& o) const noexcept { return compare(o) == 0; }
    bool operator!=(const TnameString& o) const noexcept { return compare(o) != 0; }

    /// The trailing decimal digits less their leading zeros (the last "0" when they are all
    /// zeros); empty when the string does not end in a digit. cube007 gives 7, cube00 gives 0.
    Tstring versionString() const;
    /// Everything before the version digits: cube007 gives cube00, cube00 gives cube0.
    Tstring baseString() const;
    /// The whole trailing digit run as a decimal number, 0 when there is none; a run beyond the
    /// range of long gives the largest long.
    long versionNumber() const noexcept;

private:
    // The length of the base (the position of the version digits).
    unsigned baseLength() const noexcept;
};

/// The record of one name: its holders and the objects that reserved it.
struct FOUNDATION_API TnameInfo {
    /// One cell of the list of objects that reserved the name.
    struct Link {
        TnameObject* fObject;
        Link* fNext;
    };
    int32_t fCount = 0;
    Link* fObjects = nullptr;
};

/// An entry of the name table: the name, its record and the links of the dictionary. The
/// entry owns the cells of its object list.
class FOUNDATION_API TnameDictionaryNode
    : public TdictionaryEntry<TnameDictionaryNode, TnameString, TnameInfo> {
    FOUNDATION_TYPED_CLASS(TnameDictionaryNode)

    TnameDictionaryNode(const TnameString& key, const TnameInfo& value)
        : TdictionaryEntry(key, value) {}
    /// Frees the cells left in the object list.
    ~TnameDictionaryNode() override;
    TnameDictionaryNode(const TnameDictionaryNode&) = delete;
    TnameDictionaryNode& operator=(const TnameDictionaryNode&) = delete;

    static int compareKeys(const TnameString& a, const TnameString& b) noexcept {
        return TnameString::strnumcmp(*a, *b);
    }
    const TnameString& key() const noexcept { return fKey; }
    TnameInfo& data() noexcept { return fValue; }
    const TnameInfo& data() const noexcept { return fValue; }
};
FOUNDATION_METACLASS(TnameDictionaryNode);

/// The ordered table of names.
class FOUNDATION_API TnameDictionary : public Tdictionary {
    FOUNDATION_TYPED_CLASS(TnameDictionary)

    TnameDictionary() noexcept = default;
    /// Enters `name` with a zero record and returns its entry; equal names are not looked for.
    TnameDictionaryNode* insert(const TnameString& name);
    /// As insert, starting from (and updating) the path of a search for `name` in `bookmark`.
    TnameDictionaryNode* insert(const TnameString& name, Tbookmark& bookmark);
    /// Removes the entry of `name`; false when there is none.
    bool remove(const TnameString& name);
    /// The entry of `name`, or null.
    TnameDictionaryNode* findNode(const TnameString& name);
    /// As findNode, leaving the search path in `bookmark` (see search).
    TnameDictionaryNode* findNode(const TnameString& name, Tbookmark& bookmark);
    /// The record of `name`, or null.
    TnameInfo* search(const TnameString& name);
    /// As search, leaving at level 0 of `bookmark` the greatest entry smaller than `name` (the
    /// table itself when there is none).
    TnameInfo* search(const TnameString& name, Tbookmark& bookmark);
    /// The first entry in order, or null.
    TnameDictionaryNode* firstEntry() noexcept {
        return static_cast<TnameDictionaryNode*>(first());
    }
    /// The entry after `node` (which may be the table itself, giving the first), or null.
    static TnameDictionaryNode* next(TdictionaryNode* node) {
        return static_cast<TnameDictionaryNode*>(Tdictionary::next(node));
    }
    /// The number of entries (counted by walking).
    unsigned count();
};
FOUNDATION_METACLASS(TnameDictionary);

/// One holder of a name of the table; the empty name holds nothing.
class FOUNDATION_API Tname {
public:
    Tname() noexcept = default;
    /// Holds the cleaned `text` (see operator=).
    Tname(const char* text) { *this = text; }
    Tname(const Tstring& text) { *this = text; }
    Tname(const Tname& other) noexcept { *this = other; }
    /// Releases the name.
    ~Tname() { clear(); }

    /// Releases the current name; then an empty text leaves the name empty, and any other text
    /// is cleaned (convertName) and held, entering it in the table when it is new.
    Tname& operator=(const char* text);
    Tname& operator=(const Tstring& text);
    /// Holds the other's entry (nothing happens when both hold the same one).
    Tname& operator=(const Tname& other) noexcept;
    /// Same entry (two empty names are equal).
    bool operator==(const Tname& other) const noexcept { return fNode == other.fNode; }
    bool operator!=(const Tname& other) const noexcept { return fNode != other.fNode; }

    /// Releases the entry: the table forgets the name with its last holder.
    void clear() noexcept;
    bool isEmpty() const noexcept { return fNode == nullptr; }
    /// The entry has exactly one holder.
    bool isUnique() const noexcept { return fNode && fNode->data().fCount == 1; }
    /// The number of holders of the entry (0 for the empty name).
    long holderCount() const noexcept { return fNode ? fNode->data().fCount : 0; }
    /// The text of the name (empty for the empty name).
    Tstring asString() const { return fNode ? Tstring(fNode->key()) : Tstring(); }
    /// The characters of the name; valid while the name is held.
    const char* asC() const noexcept { return fNode ? *fNode->key() : Tstring::kNullStr; }
    /// The entry, or null.
    TnameDictionaryNode* node() const noexcept { return fNode; }
    /// The objects that reserved the name, most recent first (null when none).
    TnameInfo::Link* objects() const noexcept { return fNode ? fNode->data().fObjects : nullptr; }

    /// With two or more holders: the name becomes its base followed by the next free version
    /// number of that base, and this holder moves there. Nothing otherwise.
    void makeUnique();
    /// Puts `object` at the front of the entry's object list (nothing for the empty name).
    void addObject(TnameObject* object);
    /// Unlinks `object` from the entry's object list (nothing when it is not there).
    void removeObject(TnameObject* object) noexcept;

    /// The identifier made of `text`: trailing white space dropped, a final "#" asking for a
    /// version, everything before the first letter or underscore dropped, white space, "-" and
    /// "#" turned into "_", other characters that are not letters, digits or "_" dropped. With a
    /// version asked for, the result is its base followed by the base's next version number (or,
    /// when the largest long is in use as a version, the lowest free one), as makeUnique gives.
    static Tstring convertName(const char* text);
    static Tstring convertName(const Tstring& text) { return convertName(*text); }
    /// The version number that follows the highest one in use for `base` (1 when none is).
    static long getNextVersionNumber(const Tstring& base);
    /// The process-wide table of names. It is made on first use and never destroyed, so that
    /// names held by static objects can still be released while the program ends.
    static TnameDictionary& nameTable();

    void _getFootprint(TfootprintInfo& info) const;
    /// The footprint function of the class: the holder, and the entry it shares with the other
    /// holders; with a null object, the table and every entry.
    static bool _sGetFootprint(const void* object, TfootprintInfo& info);

private:
    // Holds the entry of the cleaned name `name` (not empty), entering it when new.
    void hold(const Tstring& name);
    // `base` with the version the next new name of it takes: the next version, or the lowest
    // free one when the largest long is in use.
    static Tstring nextFreeName(const Tstring& base);

    TnameDictionaryNode* fNode = nullptr;
};
