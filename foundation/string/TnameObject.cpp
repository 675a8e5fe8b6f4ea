// Named objects and the walk over them. An object is on its entry's object list exactly while
// it is reserved and its name is not empty; every change of a reserved name leaves the old list
// before the name changes and joins the new one after, so no list ever names an object that
// holds another name.
#include <foundation/string/TnameObject.h>

#include <foundation/diagnostics/Tfootprint.h>

#include <cstring>

FOUNDATION_DEFINE_TYPED_CLASS(TnameObject, "TnameObject", FOUNDATION_CREATOR(TnameObject), 0)

TnameObject& TnameObject::operator=(const TnameObject& other) {
    if (this != &other)
        setName(other.name());
    return *this;
}

TnameObject::~TnameObject() {
    if (fReserved)
        fName.removeObject(this);
}

Tstring TnameObject::tableText(const Tstring& text) const {
    if (text.isEmpty())
        return text;
    // A text with no letter or underscore ("123", "#", "---") cleans to nothing, and the empty
    // name can never be made unique; the class's name stands in as its base instead, keeping a
    // trailing '#' that asks for a version.
    const char* s = *text;
    for (unsigned i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            return text;
    }
    Tstring base(typeof()->name());
    unsigned end = text.size();
    while (end > 0 && (s[end - 1] == ' ' || (s[end - 1] >= '\t' && s[end - 1] <= '\r')))
        --end;
    if (end > 0 && s[end - 1] == '#')
        base.append("#", 1);
    return base;
}

void TnameObject::setName(const Tstring& name) {
    if (!fReserved) {
        fPrivateName = name;
        return;
    }
    fName.removeObject(this);
    fName = tableText(name);
    fName.addObject(this);
}

void TnameObject::reserveName() {
    if (fReserved)
        return;
    fName = tableText(fPrivateName);
    fPrivateName = Tstring();
    fName.addObject(this);
    fReserved = 1;
}

void TnameObject::releaseName() {
    if (!fReserved)
        return;
    fPrivateName = fName.asString();
    fName.removeObject(this);
    fName.clear();
    fReserved = 0;
}

void TnameObject::makeNameUnique() {
    if (fReserved) {
        fName.removeObject(this);
        fName.makeUnique();
        fName.addObject(this);
        return;
    }
    if (fPrivateName.isEmpty())
        return;
    Tname held(tableText(fPrivateName));
    held.makeUnique();
    fPrivateName = held.asString();
}

bool TnameObject::hasUniqueName() const {
    if (fReserved)
        return fName.isUnique();
    const Tname held(tableText(fPrivateName));
    return held.isUnique();
}

namespace {
const TfootprintRegistration theRegistration("TnameObject", sizeof(TnameObject),
                                             &TnameObject::_sGetFootprint);
} // namespace

bool TnameObject::_sGetFootprint(const void* object, TfootprintInfo& info) {
    if (!object)
        return true;
    const auto* self = static_cast<const TnameObject*>(object);
    info.setSize(sizeof(TnameObject));
    info.addObject("Tname", &self->fName);
    info.addObject("Tstring", &self->fPrivateName);
    return true;
}

void TnameObject::_getFootprint(TfootprintInfo& info) const {
    _sGetFootprint(this, info);
}

// ----- TnameObjectIterator -----

void TnameObjectIterator::reset(const Tstring& pattern, Tmetaclass* type) {
    fPattern = pattern;
    fType = type;
    const char first = pattern[0];
    fFromStart = first == '*' || first == '?';
    fPrefix = Tstring();
    if (!fFromStart) {
        // The literal text before the first wildcard. An escape ends it too: the escaped
        // character is matched by the pattern, but the backslash never occurs in a name.
        const char* text = *pattern;
        unsigned length = 0;
        while (text[length] && text[length] != '*' && text[length] != '?' && text[length] != '\\')
            ++length;
        // Without its version digits, the prefix covers ball1, ball2 and ball10 alike, which
        // the natural order does not keep together under "ball1".
        fPrefix = TnameString(text, length).baseString();
    }
    reset();
}

void TnameObjectIterator::reset() {
    fActive = true;
    fEntry = matchingEntry(&Tname::nameTable());
    fLink = fEntry ? fEntry->data().fObjects : nullptr;
    settle(true);
}

TnameDictionaryNode* TnameObjectIterator::matchingEntry(TdictionaryNode* from) const {
    TnameDictionary& table = Tname::nameTable();
    TnameDictionaryNode* node;
    if (from == &table && !fFromStart) {
        Tbookmark bookmark;
        table.search(TnameString(fPrefix), bookmark);
        node = TnameDictionary::next(bookmark[0]);
    } else {
        node = TnameDictionary::next(from);
    }
    const unsigned length = fPrefix.size();
    for (; node; node = TnameDictionary::next(node)) {
        const TnameString& name = node->key();
        if (!fFromStart && (name.size() < length || std::memcmp(*name, *fPrefix, length) != 0))
            return nullptr;
        if (name.matches(fPattern))
            return node;
    }
    return nullptr;
}

void TnameObjectIterator::settle(bool includeCurrent) {
    if (!includeCurrent && fLink)
        fLink = fLink->fNext;
    while (fActive) {
        for (; fLink; fLink = fLink->fNext)
            if (!fType || fLink->fObject->typeof()->isa(fType))
                return;
        fEntry = fEntry ? matchingEntry(fEntry) : nullptr;
        if (!fEntry) {
            fActive = false;
            return;
        }
        fLink = fEntry->data().fObjects;
    }
}

TnameObject* TnameObjectIterator::next() {
    if (!fLink)
        return nullptr;
    settle(false);
    return item();
}
