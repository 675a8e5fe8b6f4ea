// The registry of letter classes by tag and by type name. Registrations are static objects of
// many files, which start in no particular order and may run before the metaclass they name has
// been constructed; so a registration only links itself into a list, and the two tables are
// built from that list when they are first needed. Later registrations go straight in. A
// registration reads its metaclass's name and tag once, when it is entered, so that the tables
// can be rebuilt while static objects (metaclasses among them) are being destroyed.
#include <foundation/data/Tdata.h>

#include <foundation/data/TdataUnknown.h>
#include <foundation/iff/TiffTable.h>
#include <foundation/string/TnameTable.h>
#include <foundation/string/Tstring.h>

#include "foundation/platform/threads.h"

#include <mutex>

namespace {

// Both constant-initialised, so that registrations may run in any order at load.
TmetaLetter* theFirst = nullptr;
TmetaLetter* theLast = nullptr;

// The tables, made on first use and kept for the process: letters are looked up while static
// objects are destroyed too.
struct Tables {
    TiffTable byTag;
    TnameTable byName;
};
Tables* theTables = nullptr;

// Readers of data files on several threads look classes up while a thread may load a module that
// registers more: one lock guards the list, the tables and what a registration learns. It is
// recursive because a registration learns its name and tag while the tables are being built.
// Made on first use (a recursive lock has no constant constructor) and never destroyed, so that
// registrations at load and at unload find it.
std::recursive_mutex& registryLock() {
    static auto* lock = new std::recursive_mutex;
    return *lock;
}
using Guard = foundation::platform::ProcessGuard<std::recursive_mutex>;

void enter(Tables& tables, const TmetaLetter& registration) {
    Tmetaclass* type = registration.metaclass();
    if (!type)
        return;
    // Insert-if-absent: the first registration of a tag or a name wins.
    if (const TiffTag tag = registration.iffTag(); tag.value() != 0)
        tables.byTag.insertUnique(tag.value(), type);
    if (const char* name = registration.name(); *name)
        tables.byName.insertUnique(Tstring(name), type);
}

Tables& tables() {
    if (!theTables) {
        theTables = new Tables();
        for (const TmetaLetter* r = theFirst; r; r = r->next())
            enter(*theTables, *r);
    }
    return *theTables;
}

} // namespace

TmetaLetter::TmetaLetter(Tmetaclass* type) : fType(type) {
    Guard lock(registryLock());
    (theLast ? theLast->fNext : theFirst) = this;
    theLast = this;
    if (theTables)
        enter(*theTables, *this);
}

TmetaLetter::~TmetaLetter() {
    Guard lock(registryLock());
    TmetaLetter* previous = nullptr;
    for (TmetaLetter* r = theFirst; r; previous = r, r = r->fNext) {
        if (r != this)
            continue;
        (previous ? previous->fNext : theFirst) = fNext;
        if (theLast == this)
            theLast = previous;
        break;
    }
    // Rebuild rather than remove: a tag or name this registration held passes to the next
    // registration that has it.
    if (theTables) {
        theTables->byTag.reset();
        theTables->byName.reset();
        for (const TmetaLetter* r = theFirst; r; r = r->fNext)
            enter(*theTables, *r);
    }
}

void TmetaLetter::learn() const noexcept {
    Guard lock(registryLock());
    if (fLearned || !fType)
        return;
    fName = fType->name();
    fTag = fType->tag();
    fLearned = true;
}

const char* TmetaLetter::name() const {
    learn();
    Guard lock(registryLock());
    return fName ? fName : "";
}

TiffTag TmetaLetter::iffTag() const {
    learn();
    Guard lock(registryLock());
    return fTag;
}

TdataLetter* TmetaLetter::createDataLetter() const {
    return TdataLetter::construct(fType);
}

const TmetaLetter* TmetaLetter::first() noexcept {
    return theFirst;
}

Tmetaclass* TmetaLetter::findTypeid(const char* name) {
    if (!name || !*name)
        return nullptr;
    Tmetaclass* type = nullptr;
    Guard lock(registryLock());
    tables().byName.find(Tstring(name), type);
    return type;
}

Tmetaclass* TmetaLetter::findTypeid(const TiffTag& tag) {
    if (tag.value() == 0)
        return nullptr;
    Tmetaclass* type = nullptr;
    Guard lock(registryLock());
    tables().byTag.find(tag.value(), type);
    return type;
}

TdataLetter* TmetaLetter::construct(const TiffTag& tag) {
    if (Tmetaclass* type = findTypeid(tag))
        if (TdataLetter* letter = TdataLetter::construct(type))
            return letter;
    return new TdataUnknown(tag);
}

TdataLetter* TmetaLetter::construct(const char* name) {
    if (Tmetaclass* type = findTypeid(name))
        if (TdataLetter* letter = TdataLetter::construct(type))
            return letter;
    return new TdataUnknown(Tstring(name));
}
