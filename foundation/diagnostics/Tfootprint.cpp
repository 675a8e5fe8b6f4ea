// Footprint records, the registrar of footprint functions and the reports. A measurement tree
// shares one visited set (a hash set of addresses, each with the ordinal that becomes its record's
// NDX), so an object reached twice is counted once. Copies of a record share its child list,
// counted like the visited set: attaching a copy of a finished child to its parent then costs a
// share, not a copy of the tree below it. Children are stored oldest first and listed newest
// first, which keeps attaching a child at constant cost for parents with many children (an array
// of 100,000 pointers, say). Measurement recurses through the footprint functions, so the depth
// of records being filled is bounded: parts deeper than that are counted but not followed.
#include <foundation/diagnostics/Tfootprint.h>

#include "foundation/diagnostics/TfootprintPrivate.h"

#include <foundation/container/Tarray.h>
#include <foundation/container/TobjArray.h>
#include <foundation/core/Tmetaclass.h>
#include <foundation/diagnostics/TdbTrace.h>
#include <foundation/diagnostics/TdebugOutputFile.h>
#include <foundation/string/Tname.h>

#include <bit>
#include <cstring>

namespace foundation::detail {

/// A list of records: the children of a record, or the top-level records of a footprint.
class TfpiArrayStorage {
public:
    TobjArrayOf<TfootprintInfo> fRecords{8};
    uint32_t fShares = 1;
};

// Fibonacci hashing: the multiplier spreads the address's bits (whose low ones are mostly zero
// for aligned objects) into the product's top bits, which pick the slot.
size_t TfootprintVisited::home(uintptr_t address) const noexcept {
    return size_t((uint64_t(address) * 0x9E3779B97F4A7C15u) >> fShift);
}

// Linear probing in a table at most half full: a search ends within a few slots on average. The
// ordinals are 32-bit: 2^32 entries would need a table of 128 GiB first.
TfootprintVisited::Entry TfootprintVisited::enter(const void* address) {
    const auto key = reinterpret_cast<uintptr_t>(address);
    if (2 * (size_t{fCount} + 1) > fCapacity)
        grow();
    const size_t mask = fCapacity - 1;
    for (size_t i = home(key);; i = (i + 1) & mask) {
        Slot& slot = fSlots[i];
        if (slot.fAddress == key)
            return {slot.fOrdinal, false};
        if (slot.fAddress == 0) {
            slot = Slot{key, fCount};
            return {fCount++, true};
        }
    }
}

int64_t TfootprintVisited::find(const void* address) const noexcept {
    const auto key = reinterpret_cast<uintptr_t>(address);
    if (fCapacity == 0 || key == 0)
        return -1;
    const size_t mask = fCapacity - 1;
    for (size_t i = home(key);; i = (i + 1) & mask) {
        if (fSlots[i].fAddress == key)
            return fSlots[i].fOrdinal;
        if (fSlots[i].fAddress == 0)
            return -1;
    }
}

void TfootprintVisited::grow() {
    const size_t capacity = fCapacity ? 2 * fCapacity : 16;
    std::unique_ptr<Slot[]> slots(new Slot[capacity]()); // all empty
    std::unique_ptr<Slot[]> old = std::move(fSlots);
    const size_t oldCapacity = fCapacity;
    fSlots = std::move(slots);
    fCapacity = capacity;
    fShift = 64 - unsigned(std::countr_zero(capacity));
    const size_t mask = capacity - 1;
    for (size_t j = 0; j < oldCapacity; ++j) {
        if (old[j].fAddress == 0)
            continue;
        size_t i = home(old[j].fAddress);
        while (fSlots[i].fAddress != 0)
            i = (i + 1) & mask;
        fSlots[i] = old[j];
    }
}

} // namespace foundation::detail

using foundation::detail::TfootprintVisited;
using foundation::detail::TfpiArrayStorage;

namespace {

template <class Shared> Shared* share(Shared* shared) noexcept {
    if (shared)
        ++shared->fShares;
    return shared;
}

template <class Shared> void release(Shared*& shared) noexcept {
    if (shared && --shared->fShares == 0)
        delete shared;
    shared = nullptr;
}

// Byte counts stop at the largest 32-bit value rather than wrapping to a small one.
uint32_t saturated(uint64_t value) noexcept {
    return value > UINT32_MAX ? UINT32_MAX : uint32_t(value);
}

unsigned long addressOf(const void* pointer) noexcept {
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pointer));
}

// A list holds its records oldest first; reports list them newest first.
const TfootprintInfo& newestFirst(const TfpiArrayStorage* list, unsigned i) {
    static const TfootprintInfo kNone;
    if (!list || i >= list->fRecords.length())
        return kNone;
    return list->fRecords[list->fRecords.length() - 1 - i];
}

// ----- The registrar -----

struct TfootprintEntry {
    TnameString fName;
    uint32_t fSize;
    TfootprintFunction fFunction;
};

struct ByName {
    bool operator()(const TfootprintEntry& a, const TfootprintEntry& b) const noexcept {
        return a.fName < b.fName;
    }
};

using Registrar = TsortedArrayOf<TfootprintEntry, ByName>;

// Made by the first registration, during library load, and never destroyed: registrations live
// as long as the library and may be looked up while other static objects go away.
Registrar& registrar() {
    static Registrar* const entries = new Registrar(false, 8);
    return *entries;
}

// Bisection on the names as they are, without making a string for each look-up.
const TfootprintEntry* findEntry(const char* className) noexcept {
    if (!className)
        return nullptr;
    const Registrar& entries = registrar();
    unsigned low = 0, high = entries.length();
    while (low < high) {
        const unsigned mid = low + (high - low) / 2;
        const int c = TnameString::strnumcmp(*entries[mid].fName, className);
        if (c == 0)
            return &entries[mid];
        if (c < 0)
            low = mid + 1;
        else
            high = mid;
    }
    return nullptr;
}

// The module's diagnostic sink and trace, for debugMe.
TdebugOutputFile theFootprintFile("_Footprint", 1024);
TdbTrace theFootprintTrace(1, "footprint", &theFootprintFile);

} // namespace

// ----- TfootprintInfo -----

TfootprintInfo::TfootprintInfo() noexcept = default;

TfootprintInfo::TfootprintInfo(TfootprintVisited* visited)
    : fVisited(visited ? share(visited) : new TfootprintVisited) {}

TfootprintInfo::TfootprintInfo(const TfootprintInfo& other)
    : fSize(other.fSize), fFull(other.fFull), fUnknown(other.fUnknown),
      fVisited(share(other.fVisited)), fChildren(share(other.fChildren)), fIndex(other.fIndex),
      fName(other.fName), fObject(other.fObject) {}

TfootprintInfo& TfootprintInfo::operator=(const TfootprintInfo& other) {
    if (this == &other)
        return *this;
    TfootprintVisited* visited = share(other.fVisited);
    TfpiArrayStorage* children = share(other.fChildren);
    release(fVisited);
    release(fChildren);
    fVisited = visited;
    fChildren = children;
    fSize = other.fSize;
    fFull = other.fFull;
    fUnknown = other.fUnknown;
    fIndex = other.fIndex;
    fName = other.fName;
    fObject = other.fObject;
    return *this;
}

TfootprintInfo::~TfootprintInfo() {
    release(fChildren);
    release(fVisited);
}

bool TfootprintInfo::operator==(const TfootprintInfo& other) const noexcept {
    return fIndex == other.fIndex && fVisited == other.fVisited;
}

void TfootprintInfo::setName(const char* name) {
    fName = name;
}

void TfootprintInfo::setName(const Tstring& name) {
    fName = name;
}

void TfootprintInfo::addSize(long bytes) noexcept {
    const int64_t size = int64_t(fSize) + bytes;
    fSize = size < 0 ? 0 : saturated(uint64_t(size));
}

void TfootprintInfo::reset() {
    release(fChildren);
    fFull = fUnknown = fSize = 0;
    fName = Tstring();
}

unsigned TfootprintInfo::childCount() const noexcept {
    return fChildren ? fChildren->fRecords.length() : 0;
}

const TfootprintInfo& TfootprintInfo::child(unsigned i) const {
    return newestFirst(fChildren, i);
}

TfootprintVisited& TfootprintInfo::visited() {
    if (!fVisited)
        fVisited = new TfootprintVisited;
    return *fVisited;
}

TfpiArrayStorage& TfootprintInfo::children() {
    if (!fChildren) {
        fChildren = new TfpiArrayStorage;
    } else if (fChildren->fShares > 1) {
        // Another copy of this record sees the list as it was.
        auto* own = new TfpiArrayStorage;
        own->fRecords.copy(fChildren->fRecords);
        release(fChildren);
        fChildren = own;
    }
    return *fChildren;
}

void TfootprintInfo::addTotals(const TfootprintInfo& child) noexcept {
    fFull = saturated(uint64_t(fFull) + child.fFull);
    fUnknown = saturated(uint64_t(fUnknown) + child.fUnknown);
}

void TfootprintInfo::adopt(const TfootprintInfo& child) {
    children().fRecords.addLast(child);
    addTotals(child);
}

namespace {
// Counts one more record of a tree as being filled while it lives.
class DepthGuard {
public:
    explicit DepthGuard(TfootprintVisited& visited) noexcept : fVisited(visited) {
        ++fVisited.fDepth;
    }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    ~DepthGuard() { --fVisited.fDepth; }

private:
    TfootprintVisited& fVisited;
};
} // namespace

unsigned char TfootprintInfo::getFootprint(const char* className, const void* object,
                                           unsigned char held) {
    TfootprintVisited& counted = visited();
    if (object) {
        const TfootprintVisited::Entry seen = counted.enter(object);
        fObject = object;
        fIndex = int32_t(seen.fOrdinal);
        if (!seen.fNew)
            return 0;
    }
    if (const TfootprintEntry* entry = findEntry(className)) {
        if (counted.fDepth < kDepthLimit) {
            {
                const DepthGuard nested(counted);
                entry->fFunction(object, *this);
            }
            if (!held)
                addSize(-long(entry->fSize)); // its bytes are already in the owner's size
        } else {
            // Too deep to follow without risking the stack: the object's own bytes are known
            // from its registration, what it holds is not.
            if (object && held)
                fSize = saturated(uint64_t(fSize) + entry->fSize);
            fUnknown = saturated(uint64_t(fUnknown) + 1);
        }
        fFull = saturated(uint64_t(fFull) + fSize);
    } else {
        if (object && held && className)
            if (const Tmetaclass* type = Tmetaclass::findClass(className)) {
                fSize = saturated(uint64_t(fSize) + type->size());
                fFull = saturated(uint64_t(fFull) + fSize);
            }
        fUnknown = saturated(uint64_t(fUnknown) + 1);
    }
    return 1;
}

namespace {
bool ignored(const char* className, const void* object) noexcept {
    return !object || !className || std::strcmp(className, "void") == 0;
}
} // namespace

void TfootprintInfo::addPtr(const char* className, const void* object) {
    if (ignored(className, object))
        return;
    TfootprintInfo child(&visited());
    child.setName(className);
    if (child.getFootprint(className, object, 1))
        adopt(child);
    else
        addTotals(child);
}

void TfootprintInfo::addObject(const char* className, const void* object) {
    if (ignored(className, object))
        return;
    TfootprintInfo child(&visited());
    child.setName(className);
    if (child.getFootprint(className, object, 0))
        adopt(child);
    else
        addTotals(child);
}

template <class Measure> void TfootprintInfo::addArrayPart(const char* label, Measure measure) {
    TfootprintInfo child(&visited());
    child.setName(label);
    {
        // An array's elements are one level deeper than the array's owner.
        const DepthGuard nested(*fVisited);
        measure(child);
    }
    child.fFull = saturated(uint64_t(child.fFull) + child.fSize);
    adopt(child);
}

void TfootprintInfo::addTarray(const char* label, const Tarray* array, const char* elementClass) {
    if (array)
        addArrayPart(label, [&](TfootprintInfo& child) {
            Tarray::sGetArrayFootprint(array, child, elementClass);
        });
}

void TfootprintInfo::addTobjArray(const char* label, const TobjArray* array,
                                  const char* elementClass, unsigned char pointers) {
    if (array)
        addArrayPart(label, [&](TfootprintInfo& child) {
            TobjArray::sGetArrayFootprint(array, child, elementClass, pointers);
        });
}

void TfootprintInfo::addTsortedArray(const char* label, const TsortedArray* array,
                                     const char* elementClass) {
    addTobjArray(label, array, elementClass, 0);
}

namespace {
// Slot `i` of a block of pointers, read without assuming its alignment.
const void* slot(const void* start, unsigned i) noexcept {
    const void* pointer;
    std::memcpy(&pointer, static_cast<const char*>(start) + size_t{i} * sizeof pointer,
                sizeof pointer);
    return pointer;
}
} // namespace

void TfootprintInfo::addArray(const char* label, const void* start, unsigned count,
                              unsigned elementSize) {
    if (!start)
        return;
    // The slots and, once each, the elements they point to.
    TfootprintInfo child(&visited());
    child.setName(label);
    uint64_t size = uint64_t(count) * sizeof(void*);
    TfootprintVisited& counted = visited();
    for (unsigned i = count; i-- > 0;) {
        const void* const element = slot(start, i);
        if (element && counted.enter(element).fNew)
            size += elementSize;
    }
    child.fSize = saturated(size);
    child.fFull = child.fSize;
    adopt(child);
}

void TfootprintInfo::addArray(const char* label, const void* start, unsigned count,
                              const char* elementClass) {
    if (!start)
        return;
    // The slots; each element is measured as a part held by pointer.
    addArrayPart(label, [&](TfootprintInfo& child) {
        child.fSize = saturated(uint64_t(count) * sizeof(void*));
        for (unsigned i = count; i-- > 0;)
            child.addPtr(elementClass, slot(start, i));
    });
}

void TfootprintInfo::debug(TdebugOutput& out, unsigned flags) const {
    if (flags != 0x3FFF) {
        out.print("%s: NDX:%d, SIZE:%u, FULL:%u, UNK:%u\n", *fName, int(fIndex), fSize, fFull,
                  fUnknown);
        return;
    }
    out.beginSection("Info for %s", *fName);
    out.print("[%#lx]: NDX:%d, SIZE:%u, FULL:%u, UNK:%u\n", addressOf(fObject), int(fIndex), fSize,
              fFull, fUnknown);
    for (unsigned i = 0, n = childCount(); i < n; ++i)
        child(i).debug(out, 0x3FFF);
    out.endSection();
}

void TfootprintInfo::debugMe(const TfootprintInfo& info, unsigned flags) {
    info.debug(*theFootprintTrace.output(), flags);
}

// ----- Tfootprint -----

Tfootprint::~Tfootprint() {
    release(fRecords);
}

void Tfootprint::addObject(const char* className, const void* object) {
    TfootprintInfo record(nullptr);
    record.setName(className);
    if (!record.getFootprint(className, object, 1))
        return;
    if (!fRecords)
        fRecords = new TfpiArrayStorage;
    fRecords->fRecords.addLast(record);
}

unsigned Tfootprint::totalSize() const {
    uint64_t total = 0;
    for (unsigned i = 0, n = recordCount(); i < n; ++i)
        total += record(i).full();
    return saturated(total);
}

unsigned Tfootprint::recordCount() const noexcept {
    return fRecords ? fRecords->fRecords.length() : 0;
}

const TfootprintInfo& Tfootprint::record(unsigned i) const {
    return newestFirst(fRecords, i);
}

void Tfootprint::debug(TdebugOutput& out, unsigned flags) const {
    out.beginSection("Footprint %#lx", addressOf(this));
    if (flags & 0x8000) {
        const Registrar& entries = registrar();
        out.beginSection("Footprint shows %u classes registered", entries.length());
        for (const TfootprintEntry& entry : entries)
            out.print("%s : size %u (call %#lx)\n", *entry.fName, entry.fSize,
                      static_cast<unsigned long>(reinterpret_cast<uintptr_t>(entry.fFunction)));
        out.endSection();
    }
    if (flags != 0x8000) {
        out.beginSection("Info List");
        uint64_t full = 0, unknown = 0;
        for (unsigned i = 0, n = recordCount(); i < n; ++i) {
            const TfootprintInfo& info = record(i);
            if ((flags & 0x3FFF) == 0)
                out.print("Info %u = %#lx (%u, %u, %u)\n", i, addressOf(&info), info.size(),
                          info.full(), info.unknown());
            else
                info.debug(out, 0x3FFF);
            full += info.full();
            unknown += info.unknown();
        }
        out.print("Total footprint = %u\n", saturated(full));
        out.print("Total unknown   = %u\n", saturated(unknown));
        out.endSection();
    }
    out.endSection();
}

void Tfootprint::debugMe(const Tfootprint& footprint, unsigned flags) {
    footprint.debug(*theFootprintTrace.output(), flags);
}

unsigned char Tfootprint::sRegisterFootprint(const char* className, unsigned size,
                                             TfootprintFunction function) {
    if (!className || !function)
        return 0;
    return registrar().insert(TfootprintEntry{TnameString(className), size, function}) == 0;
}

unsigned Tfootprint::sRegisteredCount() {
    return registrar().length();
}

TfootprintFunction Tfootprint::sFindFootprint(const char* className, unsigned* size) {
    const TfootprintEntry* entry = findEntry(className);
    if (size)
        *size = entry ? entry->fSize : 0;
    return entry ? entry->fFunction : nullptr;
}
