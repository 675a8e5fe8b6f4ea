// Named objects. A `TnameObject` keeps its name privately, as plain text that nobody else sees,
// until it reserves it: then the name is held in the process-wide name table and the object is
// on the name's list of objects, so that uniqueness can be checked and made, and objects can be
// found by name. `TnameObjectIterator` walks the reserved names that match a glob pattern, in
// the table's natural order, yielding the objects of a chosen run-time type.
#pragma once

#include <foundation/core/Tmetaclass.h>
#include <foundation/core/api.h>
#include <foundation/string/Tname.h>
#include <foundation/string/Tstring.h>

#include <cstdint>

/// The base of objects a user can name.
class FOUNDATION_API TnameObject {
    FOUNDATION_TYPED_ROOT_CLASS(TnameObject)

    /// An object with no name, not reserved.
    TnameObject() noexcept = default;
    /// An object whose private name is `name` (not reserved, not cleaned).
    explicit TnameObject(const char* name) : fPrivateName(name) {}
    /// A copy starts with the other's name as its private name, not reserved: a reservation
    /// belongs to the object that made it.
    TnameObject(const TnameObject& other) : fPrivateName(other.name()) {}
    /// Takes the other's name through setName; the reservation state stays this object's.
    TnameObject& operator=(const TnameObject& other);
    /// Leaves the name's object list and releases the name.
    virtual ~TnameObject();

    /// An empty text clears the name. Not reserved: the private name becomes the text as it is.
    /// Reserved: the object moves to the entry of the cleaned text; a text that cleans to
    /// nothing ("123", "#", "---") is entered as the class's name, so it can be made unique.
    virtual void setName(const Tstring& name);
    void setName(const char* name) { setName(Tstring(name)); }
    /// The reserved name's text when reserved, else the private name.
    Tstring name() const { return fReserved ? fName.asString() : fPrivateName; }
    /// Enters the private name in the table (cleaned) and joins its object list.
    void reserveName();
    /// Takes the reserved name's text back as the private name and leaves the table.
    void releaseName();
    bool isNameReserved() const noexcept { return fReserved != 0; }
    /// Gives the name the next free version number of its base when others hold it too. A
    /// private name is entered for the time of the change, so it is measured against the
    /// reserved names, and comes back cleaned.
    void makeNameUnique();
    /// Nobody else holds the name (for a private name: no reserved name equals its cleaned text).
    bool hasUniqueName() const;
    /// The reserved name (empty when not reserved).
    const Tname& reservedName() const noexcept { return fName; }

    void _getFootprint(TfootprintInfo& info) const;
    /// The footprint function of the class: the object, its reserved name and its private name.
    static bool _sGetFootprint(const void* object, TfootprintInfo& info);

private:
    // The text entered in the table for `text`: itself, or, when it would clean to nothing, the
    // class's name (with a trailing '#' kept).
    Tstring tableText(const Tstring& text) const;

    Tname fName;
    Tstring fPrivateName;
    uint8_t fReserved = 0;
};
FOUNDATION_METACLASS(TnameObject);

/// Walks the objects whose reserved names match a glob pattern, name by name in the table's
/// order and, within a name, most recently reserved first. The names must not change while
/// the walk is under way (an entry that goes away would be left dangling).
class FOUNDATION_API TnameObjectIterator {
public:
    /// An iterator that yields nothing until reset.
    TnameObjectIterator() noexcept = default;
    /// reset(pattern, type).
    TnameObjectIterator(const Tstring& pattern, Tmetaclass* type = nullptr) {
        reset(pattern, type);
    }
    TnameObjectIterator(const char* pattern, Tmetaclass* type = nullptr) {
        reset(Tstring(pattern), type);
    }

    /// Starts a walk over the objects of `type` (null: any type) or a type derived from it,
    /// whose names match `pattern` (Tstring::matches), positioned on the first one.
    void reset(const Tstring& pattern, Tmetaclass* type = nullptr);
    /// Starts the walk again with the same pattern and type.
    void reset();
    /// The current object, or null at the end.
    TnameObject* item() const noexcept { return fLink ? fLink->fObject : nullptr; }
    /// Steps to the next object and returns it, or null at the end.
    TnameObject* next();

private:
    // The first matching entry after `from` (the table itself: from the start), or null.
    TnameDictionaryNode* matchingEntry(TdictionaryNode* from) const;
    // From the current position (the current link included when `includeCurrent`), the first
    // object of the right type, moving on through the matching entries.
    void settle(bool includeCurrent);

    TnameDictionaryNode* fEntry = nullptr;
    TnameInfo::Link* fLink = nullptr;
    Tmetaclass* fType = nullptr;
    Tstring fPattern;
    Tstring fPrefix;
    bool fFromStart = false;
    bool fActive = false;
};
