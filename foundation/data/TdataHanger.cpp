// The named store: a singly linked list of entries, each owning a singly linked chain of items.
#include <foundation/data/TdataHanger.h>

#include <memory>

// Implements a named store as a singly linked list of entries, each owning a singly linked chain
// of typed items. A new name is pushed on the front as an entry with one item. Lookups go through
// find, which walks the entries, and item, which walks an entry's chain to an index. Every typed
// set and get overload routes through the store and fetch templates, which check an item's kind
// tag before casting. Removing an entry's last item also removes the entry, so no entry is left
// with an empty chain.
TblindData::~TblindData() = default;

TdataHanger::Entry::~Entry() {
    // The successor is read before the item is deleted, because the item's fNext is gone once it
    // is freed.
    while (TblindData* item = fItems) {
        fItems = item->fNext;
        delete item;
    }
}

TdataHanger::~TdataHanger() {
    while (Entry* entry = fFirst) {
        fFirst = entry->fNext;
        delete entry;
    }
}

// Names are never duplicated, since store looks a name up before making an entry, so the first
// match is the only one.
TdataHanger::Entry* TdataHanger::find(const Tstring& name) const noexcept {
    for (Entry* entry = fFirst; entry; entry = entry->fNext)
        if (entry->fName == name)
            return entry;
    return nullptr;
}

// A null entry gives null. An index past the end also gives null: index 3 on a two-item chain runs
// off the tail after two steps.
TblindData* TdataHanger::item(const Entry* entry, unsigned index) noexcept {
    TblindData* item = entry ? entry->fItems : nullptr;
    for (; item && index > 0; --index)
        item = item->fNext;
    return item;
}

template <class Item, class T>
void TdataHanger::store(const Tstring& name, const T& value, unsigned index) {
    Entry* entry = find(name);
    if (!entry) {
        // Both made before either is linked, so that a throw from either leaks neither.
        auto item = std::make_unique<Item>(value);
        auto made = std::make_unique<Entry>();
        made->fName = name;
        made->fItems = item.release();
        made->fNext = fFirst;
        fFirst = made.release();
        return;
    }
    // link points at the pointer that holds the item, so the same walk serves to overwrite,
    // replace or append. For example, index 5 on a two-item chain stops at the null tail and
    // appends item 2.
    TblindData** link = &entry->fItems;
    for (; *link && index > 0; --index)
        link = &(*link)->fNext;
    if (TblindData* old = *link) {
        // When the kind matches, the value is set in place and the item and its position are kept.
        if (old->type() == Item::kType) {
            static_cast<Item*>(old)->setValue(value);
            return;
        }
        // Another kind: the new item takes the old one's place in the chain.
        Item* made = new Item(value);
        made->fNext = old->fNext;
        *link = made;
        delete old;
        return;
    }
    *link = new Item(value);
}

template <class Item, class T>
bool TdataHanger::fetch(const Tstring& name, T& value, unsigned index) const {
    // An absent name gives a null entry, which item turns into null, so one check covers both
    // cases.
    const TblindData* found = item(find(name), index);
    if (!found || found->type() != Item::kType)
        return false;
    value = static_cast<const Item*>(found)->value();
    return true;
}

void TdataHanger::set(const Tstring& name, double value, unsigned index) {
    store<TblindDoubleData>(name, value, index);
}
void TdataHanger::set(const Tstring& name, long value, unsigned index) {
    store<TblindInt32Data>(name, value, index);
}
void TdataHanger::set(const Tstring& name, const Tstring& value, unsigned index) {
    store<TblindStringData>(name, value, index);
}
void TdataHanger::set(const Tstring& name, unsigned char value, unsigned index) {
    store<TblindBooleanData>(name, value, index);
}
void TdataHanger::set(const Tstring& name, void* value, unsigned index) {
    store<TblindPointerData>(name, value, index);
}

bool TdataHanger::get(const Tstring& name, double& value, unsigned index) const {
    return fetch<TblindDoubleData>(name, value, index);
}
bool TdataHanger::get(const Tstring& name, long& value, unsigned index) const {
    return fetch<TblindInt32Data>(name, value, index);
}
bool TdataHanger::get(const Tstring& name, Tstring& value, unsigned index) const {
    return fetch<TblindStringData>(name, value, index);
}
bool TdataHanger::get(const Tstring& name, unsigned char& value, unsigned index) const {
    return fetch<TblindBooleanData>(name, value, index);
}
bool TdataHanger::get(const Tstring& name, void*& value, unsigned index) const {
    return fetch<TblindPointerData>(name, value, index);
}

bool TdataHanger::exists(const Tstring& name) const {
    return find(name) != nullptr;
}

TdataType TdataHanger::type(const Tstring& name) const {
    // Only item 0's kind is reported; later items of the same name may be of other kinds.
    const TblindData* first = item(find(name), 0);
    return first ? first->type() : kDataTypeNone;
}

unsigned TdataHanger::itemCount(const Tstring& name) const {
    const Entry* entry = find(name);
    unsigned count = 0;
    for (const TblindData* i = entry ? entry->fItems : nullptr; i; i = i->fNext)
        ++count;
    return count;
}

bool TdataHanger::remove(const Tstring& name) {
    // Walking the link pointers lets removing the first entry update fFirst through the same
    // assignment.
    for (Entry** link = &fFirst; *link; link = &(*link)->fNext) {
        Entry* entry = *link;
        if (entry->fName == name) {
            *link = entry->fNext;
            delete entry;
            return true;
        }
    }
    return false;
}

bool TdataHanger::removeItem(const Tstring& name, unsigned index) {
    Entry* entry = find(name);
    if (!entry)
        return false;
    TblindData** link = &entry->fItems;
    for (; *link && index > 0; --index)
        link = &(*link)->fNext;
    TblindData* gone = *link;
    if (!gone)
        return false;
    *link = gone->fNext;
    delete gone;
    // An emptied entry is removed, which walks the list again from the front to find it.
    if (!entry->fItems)
        remove(name);
    return true;
}

bool TdataHanger::persistent(const Tstring& name) const {
    const Entry* entry = find(name);
    return entry && entry->fPersistent;
}

bool TdataHanger::setPersistent(const Tstring& name, bool on) {
    Entry* entry = find(name);
    if (!entry)
        return false;
    entry->fPersistent = on;
    return true;
}

// The entries are counted by a full walk on each call.
unsigned TdataHanger::entryCount() const noexcept {
    unsigned count = 0;
    for (const Entry* entry = fFirst; entry; entry = entry->fNext)
        ++count;
    return count;
}
