/*
 * Keeps the process-wide registry of metaclasses and answers type questions over it. Each
 * Tmetaclass constructor goes through init, which appends the metaclass to a registry created on
 * first use, under a lock, and gives it a class number; the destructor removes it again. Ancestry
 * queries build a bitset over class numbers on first use and publish it atomically. Name and tag
 * lookups walk the registry linearly, and the listing functions work on snapshots of it. The file
 * also implements the name-keyed type dictionary, the start-up queue that initialState drains in
 * priority order, and the expandable enumerations, whose lists are seeded with the bad-enum token.
 */
#include <foundation/core/Tmetaclass.h>

#include <foundation/container/TobjArray.h>
#include <foundation/core/Texception.h>
#include <foundation/core/TexpandableEnum.h>
#include <foundation/core/TinitBasket.h>
#include <foundation/core/TtypeDictionary.h>
#include <foundation/diagnostics/TdebugOutput.h>

#include "foundation/platform/threads.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <vector>

namespace {

// The registry and the class-number counter are plain pointers and integers, constant-initialised
// before any static constructor runs, because metaclasses register from static constructors in
// whatever order the linker chose. The registry is never destroyed: metaclasses leave it from
// their own destructors at exit.
// Threads may construct metaclasses of their own and look classes up at once: the lock (whose
// constructor is constant too) guards the registry and the counter. Lookups walk the registry
// linearly anyway, so one uncontended lock more is lost in the walk; while the process has one
// thread it is not taken at all.
TtypeidArray* gRegistry = nullptr;
uint32_t gNextClassNumber = 0;
std::mutex gRegistryLock;
using Guard = foundation::platform::ProcessGuard<std::mutex>;

// Creates the registry on the first call. Its only caller, init, holds gRegistryLock, so two
// threads cannot both create it.
TtypeidArray& registry() {
    if (!gRegistry)
        gRegistry = new TtypeidArray(8);
    return *gRegistry;
}

} // namespace

TconstructorClass::~TconstructorClass() = default;

// The handle argument is ignored. fCreator is set and fConstructor cleared before init, so
// construct() uses the function.
Tmetaclass::Tmetaclass(Tmetaclass**, const char* name, unsigned size, Creator creator, unsigned tag,
                       unsigned char forceNumber, Tmetaclass** base1, Tmetaclass** base2,
                       Tmetaclass** base3, Tmetaclass** base4) {
    fCreator = creator;
    fConstructor = nullptr;
    init(name, size, tag, forceNumber, base1, base2, base3, base4);
}

// The mirror of the creator constructor: only the constructor object is set, and construct() falls
// through to it.
Tmetaclass::Tmetaclass(Tmetaclass**, const char* name, unsigned size,
                       TconstructorClass* constructor, unsigned tag, unsigned char forceNumber,
                       Tmetaclass** base1, Tmetaclass** base2, Tmetaclass** base3,
                       Tmetaclass** base4) {
    fCreator = nullptr;
    fConstructor = constructor;
    init(name, size, tag, forceNumber, base1, base2, base3, base4);
}

// Shared by both constructors. It leaves fAncestors null so that the first ancestry query builds
// the table, registers the metaclass, numbers it and records its bases.
void Tmetaclass::init(const char* name, unsigned size, unsigned tag, unsigned char forceNumber,
                      Tmetaclass** base1, Tmetaclass** base2, Tmetaclass** base3,
                      Tmetaclass** base4) {
    fAncestors = nullptr;
    fName = name;
    fTag = tag;
    fBaseCount = 0;
    // A metaclass constructed again in place while still registered keeps its number unless
    // forced. Registration, rather than the old contents of the object, tells the two cases
    // apart, so that metaclasses outside static storage (whose memory starts undefined) are
    // numbered too.
    {
        Guard lock(gRegistryLock);
        TtypeidArray& classes = registry();
        // find returns 0 when this metaclass is already in the registry.
        bool registered = classes.find(this) == 0;
        classes.addLast(this);
        // Numbers count up from 0 in registration order, so the third metaclass to be numbered
        // gets 2.
        if (forceNumber || !registered)
            fClassNumber = static_cast<uint16_t>(gNextClassNumber++);
    }
    fSize = size;
    fBases[0] = base1;
    fBases[1] = base2;
    fBases[2] = base3;
    fBases[3] = base4;
    // Only handle addresses are stored, and super() dereferences them at query time, so a base
    // whose metaclass registers later is still found. Counting stops at the first null handle:
    // base1, null, base3 gives a count of 1.
    while (fBaseCount < 4 && fBases[fBaseCount])
        ++fBaseCount;
}

// Takes the lock, removes the entry if it is present and frees the table. A metaclass that is not
// in the registry, such as a copy, only has its table freed.
Tmetaclass::~Tmetaclass() {
    Guard lock(gRegistryLock);
    if (gRegistry) {
        unsigned index;
        if (gRegistry->find(this, index) == 0)
            gRegistry->removeAt(index, 1);
    }
    std::free(fAncestors);
    fAncestors = nullptr;
}

namespace {
// Recomputes the table length from its header word, which holds the lowest class number in the low
// 16 bits and the highest in the high 16 bits. For lower 3 and upper 40 that is (37+32)/32+1 = 3
// words. A null table or a failed allocation yields null, and the copy then builds its own table
// on its first query.
uint32_t* copyAncestors(const uint32_t* table) {
    if (!table)
        return nullptr;
    uint32_t lower = table[0] & 0xFFFF;
    uint32_t upper = table[0] >> 16;
    size_t words = (upper - lower + 32) / 32 + 1;
    auto* copy = static_cast<uint32_t*>(std::malloc(words * sizeof(uint32_t)));
    if (copy)
        std::memcpy(copy, table, words * sizeof(uint32_t));
    return copy;
}
} // namespace

Tmetaclass::Tmetaclass(const Tmetaclass& other)
    : fAncestors(copyAncestors(other.fAncestors)), fName(other.fName), fTag(other.fTag),
      fCreator(other.fCreator), fConstructor(other.fConstructor), fSize(other.fSize),
      fClassNumber(other.fClassNumber), fBaseCount(other.fBaseCount) {
    // The base handles are copied as pointers, so the copy resolves to the same base metaclasses.
    std::memcpy(fBases, other.fBases, sizeof fBases);
}

// The registry is left untouched: the target keeps its registration under its own address but
// takes the other's class number and bases.
Tmetaclass& Tmetaclass::operator=(const Tmetaclass& other) {
    if (this != &other) {
        uint32_t* table = copyAncestors(other.fAncestors);
        std::free(fAncestors);
        fAncestors = table;
        std::memcpy(fBases, other.fBases, sizeof fBases);
        fName = other.fName;
        fTag = other.fTag;
        fCreator = other.fCreator;
        fConstructor = other.fConstructor;
        fSize = other.fSize;
        fClassNumber = other.fClassNumber;
        fBaseCount = other.fBaseCount;
    }
    return *this;
}

namespace {

// Visits the class number of every ancestor depth first, through every base. An ancestor reached
// by two paths is visited twice, which only sets the same bit twice.
template <class Visit> void walkAncestors(const Tmetaclass* metaclass, Visit& visit) {
    for (unsigned i = 0; i < metaclass->superCount(); ++i) {
        const Tmetaclass* base = metaclass->super(i);
        if (!base)
            continue;
        visit(base->classNumber());
        walkAncestors(base, visit);
    }
}

} // namespace

// Works in two passes over the ancestors. The first finds the smallest and largest class numbers,
// seeded from super(0) when it is set. The second sets one bit per ancestor, counted from the
// smallest. istype calls it only when fBaseCount is non-zero.
const uint32_t* Tmetaclass::buildAncestors() const {
    uint32_t lower = super(0) ? super(0)->classNumber() : 0;
    uint32_t upper = lower;
    auto bounds = [&](uint32_t n) {
        if (n < lower)
            lower = n;
        else if (n > upper)
            upper = n;
    };
    walkAncestors(this, bounds);
    size_t words = (upper - lower + 32) / 32 + 1;
    auto* table = static_cast<uint32_t*>(std::calloc(words, sizeof(uint32_t)));
    if (!table)
        throw TmemoryException();
    table[0] = lower | (upper << 16);
    // Example: ancestors 3, 5 and 40 give lower 3. Then 5 sets bit 2 of word 1, and 40 sets bit 5
    // of word 2, since 37 = 32 + 5.
    auto mark = [&](uint32_t n) { table[1 + (n - lower) / 32] |= 1u << ((n - lower) % 32); };
    walkAncestors(this, mark);
    // Two threads asking at once may both build the table; the first one published wins and
    // the other is freed, so every reader sees one complete table, built once in effect.
    uint32_t* expected = nullptr;
    if (!std::atomic_ref<uint32_t*>(fAncestors)
             .compare_exchange_strong(expected, table, std::memory_order_acq_rel,
                                      std::memory_order_acquire)) {
        std::free(table);
        // expected now holds the table that another thread published first.
        return expected;
    }
    return table;
}

// Follows the first-base chain in a loop and the other bases by recursion, comparing with strcmp.
// A metaclass without a name never matches.
bool Tmetaclass::isa(const char* name) const noexcept {
    if (!name)
        return false;
    const Tmetaclass* metaclass = this;
    for (;;) {
        if (metaclass->fName && std::strcmp(metaclass->fName, name) == 0)
            return true;
        if (metaclass->fBaseCount == 0)
            return false;
        for (unsigned i = 1; i < metaclass->fBaseCount; ++i) {
            const Tmetaclass* base = metaclass->super(i);
            if (base && base->isa(name))
                return true;
        }
        metaclass = metaclass->super(0);
        if (!metaclass)
            return false;
    }
}

bool Tmetaclass::isexactlya(const char* name) const noexcept {
    return name && fName && std::strcmp(fName, name) == 0;
}

// Example: a class of 48 bytes with bases of 16 and 24 bytes gives 8. With no bases the result is
// the full size.
int Tmetaclass::extraSize() const noexcept {
    int extra = static_cast<int>(fSize);
    for (unsigned i = 0; i < fBaseCount; ++i)
        if (const Tmetaclass* base = super(i))
            extra -= static_cast<int>(base->size());
    return extra;
}

// The creator wins when both are set. setCreator clears it so that the constructor object takes
// over.
void* Tmetaclass::construct(Tmetaclass* requested) const {
    if (fCreator)
        return fCreator(requested);
    if (fConstructor)
        return fConstructor->construct(requested);
    return nullptr;
}

const TtypeidArray* Tmetaclass::registeredClasses() noexcept {
    return gRegistry;
}

// Scans in registration order under the lock, so of several classes with one name the earliest
// registered is returned.
Tmetaclass* Tmetaclass::findClass(const char* name) noexcept {
    Guard lock(gRegistryLock);
    if (!gRegistry || !name)
        return nullptr;
    for (Tmetaclass* metaclass : *gRegistry)
        if (metaclass->fName && std::strcmp(metaclass->fName, name) == 0)
            return metaclass;
    return nullptr;
}

// Matches only where metaclass->isa(base) holds. A null base matches nothing, because isa(nullptr)
// is false.
Tmetaclass* Tmetaclass::findClass(const char* name, Tmetaclass* base) noexcept {
    Guard lock(gRegistryLock);
    if (!gRegistry || !name)
        return nullptr;
    for (Tmetaclass* metaclass : *gRegistry)
        if (metaclass->fName && std::strcmp(metaclass->fName, name) == 0 && metaclass->isa(base))
            return metaclass;
    return nullptr;
}

Tmetaclass* Tmetaclass::findClass(TiffTag tag) noexcept {
    // 0 marks the classes without a tag; a file naming tag 0 must not make one of them.
    Guard lock(gRegistryLock);
    if (!gRegistry || tag == 0)
        return nullptr;
    for (Tmetaclass* metaclass : *gRegistry)
        if (metaclass->fTag == tag)
            return metaclass;
    return nullptr;
}

namespace {
// Only direct bases count, so the listings recurse one generation at a time.
bool listsAsBase(const Tmetaclass* metaclass, const Tmetaclass* base) {
    for (unsigned i = 0; i < metaclass->superCount(); ++i)
        if (metaclass->super(i) == base)
            return true;
    return false;
}

// A snapshot of the registry: the listings call out to code that could register or destroy
// metaclasses, and must not walk the live array while it changes.
std::vector<Tmetaclass*> registrySnapshot() {
    const TtypeidArray* classes = Tmetaclass::registeredClasses();
    if (!classes)
        return {};
    return std::vector<Tmetaclass*>(classes->begin(), classes->end());
}
} // namespace

// Each insert goes to index 0. For A with derived B and C registered in that order, out gains C,
// B, A at its front, ahead of its earlier contents. A class reachable by two paths is inserted
// once per path.
void Tmetaclass::getDerivedClasses(Tmetaclass* base, TtypeidArray& out) {
    if (!base)
        return;
    out.insert(base, 0);
    for (Tmetaclass* metaclass : registrySnapshot())
        if (listsAsBase(metaclass, base))
            getDerivedClasses(metaclass, out);
}

// isa also takes in indirect descendants. insert keeps a name that is already present, so of two
// classes sharing a name the earlier registered wins.
TtypeDictionary* Tmetaclass::generateDictionaryFor(Tmetaclass* base) {
    auto* dictionary = new TtypeDictionary;
    if (!base)
        return dictionary;
    for (Tmetaclass* metaclass : registrySnapshot())
        if (metaclass->isa(base))
            dictionary->insert(metaclass->fName, metaclass);
    return dictionary;
}

void Tmetaclass::dumpAllClasses() {
    dumpAllClasses(std::cout);
}

// Starts a tree at every class with no bases. A class with several bases appears under each of
// them.
void Tmetaclass::dumpAllClasses(std::ostream& out) {
    for (Tmetaclass* metaclass : registrySnapshot())
        if (metaclass->fBaseCount == 0)
            dumpAllClassesDerivedFrom(metaclass, 0, out);
}

void Tmetaclass::dumpAllClassesDerivedFrom(Tmetaclass* base, int depth) {
    dumpAllClassesDerivedFrom(base, depth, std::cout);
}

void Tmetaclass::dumpAllClassesDerivedFrom(Tmetaclass* base, int depth, std::ostream& out) {
    if (!base)
        return;
    for (int i = 0; i < depth; ++i)
        out << ". ";
    // A line at depth 1 reads like ". Tshape:  +8 = 24", with "    (abstract)" appended when the
    // class has neither creator nor constructor object.
    out << (base->fName ? base->fName : "") << ":  +" << base->extraSize() << " = " << base->size();
    if (base->isAbstract())
        out << "    (abstract)";
    out << '\n';
    for (Tmetaclass* metaclass : registrySnapshot())
        if (listsAsBase(metaclass, base))
            dumpAllClassesDerivedFrom(metaclass, depth + 1, out);
}

// With a single base the one-line form simply chains the names, as in "/D/C". The braces and
// commas appear only when there are two or more bases.
void Tmetaclass::debug(TdebugOutput& out, unsigned flags) const {
    const char* name = fName ? fName : "";
    if (!(flags & 0x4000)) {
        out.print("/%s\n", name);
        for (unsigned i = 0; i < fBaseCount; ++i) {
            out.setIndent(1);
            if (const Tmetaclass* base = super(i))
                base->debug(out, flags);
            out.setIndent(-1);
        }
        return;
    }
    out.printNoIndent("/%s", name);
    if (fBaseCount > 1)
        out.printNoIndent("{");
    for (unsigned i = 0; i < fBaseCount; ++i) {
        if (i > 0)
            out.printNoIndent(", ");
        if (const Tmetaclass* base = super(i))
            base->debug(out, flags);
    }
    if (fBaseCount > 1)
        out.printNoIndent("}");
}

void Tmetaclass::debugMe(const Tmetaclass& metaclass, unsigned flags) {
    metaclass.debug(TdebugOutput::sCerr(), flags);
}

// ---- TtypeDictionary ----

FOUNDATION_DEFINE_TYPED_CLASS(TtypeDictionaryNode, "TtypeDictionaryNode", nullptr, 0,
                              TdictionaryNode)
FOUNDATION_DEFINE_TYPED_CLASS(TtypeDictionary, "TtypeDictionary",
                              FOUNDATION_CREATOR(TtypeDictionary), 0, Tdictionary)

bool TtypeDictionary::insert(const TcharString& name, Tmetaclass* metaclass) {
    // When the name is absent, searchNode fills path with the insertion point. A name that is
    // already present keeps its old metaclass, and false is returned.
    TtypeDictionaryNode key(name, metaclass);
    Tbookmark path;
    if (searchNode(key, path))
        return false;
    insertNode(key, path);
    return true;
}

Tmetaclass* TtypeDictionary::find(const TcharString& name) {
    // Only the name of the key matters for the search; the result is the stored node's metaclass.
    TtypeDictionaryNode key(name, nullptr);
    auto* node = static_cast<TtypeDictionaryNode*>(searchNode(key));
    return node ? node->fValue : nullptr;
}

bool TtypeDictionary::remove(const TcharString& name) {
    TtypeDictionaryNode key(name, nullptr);
    return removeNode(key);
}

// Walks every node, so it costs time linear in the size of the dictionary.
unsigned TtypeDictionary::count() {
    unsigned n = 0;
    for (TdictionaryNode* node = first(); node; node = Tdictionary::next(node))
        ++n;
    return n;
}

// ---- TinitBasket ----

namespace {
struct InitEntry {
    void (*fFunction)();
    TinitBasketPriority fPriority;
};

// The queue fills from static constructors of client modules, so it is made on first use. It
// starts in a 256-entry table and grows beyond it rather than dropping a start-up function.
TtypedArray<InitEntry>& initQueue() {
    // Allocated on the heap and never deleted, so the queue stays usable from any static
    // constructor or destructor.
    static auto* queue = new TtypedArray<InitEntry>(256);
    return *queue;
}
} // namespace

// Null functions are dropped here, so initialState never calls a null pointer.
TinitBasket::TinitBasket(void (*function)(), TinitBasketPriority priority) {
    if (function)
        initQueue().addLast(InitEntry{function, priority});
}

// Counts the entries queued since the last initialState, or since start-up if it has not run yet.
int TinitBasket::pending() noexcept {
    return static_cast<int>(initQueue().length());
}

// The queue is copied and emptied before any function runs, so a function that queues another puts
// it in the fresh queue. stable_sort keeps queueing order within a priority: A at kInitNormal, B
// at kInitEarly and C at kInitNormal, queued in that order, run as B, A, C.
void initialState() {
    TtypedArray<InitEntry>& queue = initQueue();
    if (queue.isEmpty())
        return;
    std::vector<InitEntry> batch(queue.begin(), queue.end());
    queue.reset();
    std::stable_sort(batch.begin(), batch.end(), [](const InitEntry& a, const InitEntry& b) {
        return a.fPriority < b.fPriority;
    });
    for (const InitEntry& entry : batch)
        entry.fFunction();
}

Tbasket::~Tbasket() = default;
void Tbasket::initialize() {}

// ---- TexpandableEnum ----

const int TexpandableEnum::kBadEnumValue = 0;
const int* const TexpandableEnum::kBadEnum = &TexpandableEnum::kBadEnumValue;
bool TexpandableEnum::listInitialized = false;

// An empty list is seeded with kBadEnum, so unknown tokens have a listed value to fall back to.
// listInitialized reads false during the append.
TexpandableEnum::TexpandableEnum(TtokenList& list) : fList(list), fToken(kBadEnum) {
    if (fList.isEmpty()) {
        listInitialized = false;
        fList.addLast(kBadEnum);
        listInitialized = true;
    }
}

// find returns 0 for a token that is already listed, so null and duplicate tokens are refused with
// false.
bool TexpandableEnum::addEnum(const int* token) {
    if (!token || fList.find(token) == 0)
        return false;
    fList.addLast(token);
    return true;
}

// kBadEnum cannot be removed, so the fallback stays listed. For other tokens the result says
// whether remove found them.
bool TexpandableEnum::deleteEnum(const int* token) {
    if (token == kBadEnum)
        return false;
    return fList.remove(token) == 0;
}

// A token that is not in the list is stored as kBadEnum.
TexpandableEnum& TexpandableEnum::operator=(const int* token) {
    fToken = fList.find(token) == 0 ? token : kBadEnum;
    return *this;
}

// Membership is checked again on every read, so a token deleted after assignment reads back as
// kBadEnum.
TexpandableEnum::operator const int*() const {
    return fList.find(fToken) == 0 ? fToken : kBadEnum;
}
