// Counts are 32-bit, as callers read them; every sum and every count-times-size product is
// formed in 64 bits and printed with unsigned conversions, so that a large class never shows a
// negative or wrapped byte count. Below 2^31 the text is exactly that of the "%d" layouts.
#include <foundation/diagnostics/TobjectStats.h>

#include <foundation/container/TobjArray.h>
#include <foundation/diagnostics/TdebugOutput.h>

#include "foundation/platform/threadStack.h"

#include <climits>
#include <cstring>

// Starts null. sRegisterObject builds the array on the first construction, so every reader below
// checks for null before using it.
TobjectStatsArray* TobjectStats::fsStats = nullptr;

namespace {

// The column header for kTable reports. sDisplay and the name form of sDisplayOne print it once,
// before the rows that print writes.
const char kTableHeader[] =
    "Create   Destroy  Remaining (Bytes)   Extras     Name\n"
    "======== ======== =================== ========   ==============================\n";

using Count = unsigned long long;

// Subtracts without going below zero. With 3 creates and 5 destroys the result is 0 rather than a
// wrapped huge value. Destroys can outnumber creates when reset zeroes the counts while objects
// made earlier are still alive.
Count difference(Count more, Count fewer) noexcept {
    return more > fewer ? more - fewer : 0;
}

// Removes one `object` from `list`; false when it is not listed.
bool unlist(TvoidPtrSortedArray& list, void* object) {
    // A zero result from remove is taken as "found". Any other value means the address was not
    // listed.
    return list.remove(object) == 0;
}

// Calls `act` with the index and the entry of every registered entry named `name`; whether
// there was one.
template <class Act> bool forEachNamed(const char* name, Act act) {
    bool found = false;
    TobjectStatsArray* all = TobjectStats::fsStats;
    // A null name or a registry that was never built gives no iterations, so the result is false.
    const unsigned count = all && name ? all->length() : 0;
    for (unsigned i = 0; i < count; ++i) {
        TobjectStats* stats = (*all)[i];
        // Null slots left by destroyed entries are skipped. Every match is acted on, so two
        // entries registered under the same name are both shown, sized or reset.
        if (stats && std::strcmp(stats->name(), name) == 0) {
            found = true;
            act(i, *stats);
        }
    }
    return found;
}

} // namespace

TobjectStats::TobjectStats(const char* name, unsigned int objectSize, eDetail detail)
    : fSize(objectSize) {
    // A null name is stored as an empty string, so name() never returns null.
    const size_t length = name ? std::strlen(name) : 0;
    fName.reset(new char[length + 1]);
    if (length)
        std::memcpy(fName.get(), name, length);
    fName[length] = '\0';
    // Only kDetailed builds the lists, and both are built together. destroy and reset test
    // fObjects alone and then use fStackObjects as well.
    if (detail == kDetailed) {
        // With duplicates: an address made twice without a destroy in between is listed twice.
        fObjects = std::make_unique<TvoidPtrSortedArray>(true);
        fStackObjects = std::make_unique<TvoidPtrSortedArray>(true);
    }
    // Registration comes last, after every field is set. The returned index is the entry's fixed
    // slot in fsStats.
    fIndex = sRegisterObject(*this);
}

TobjectStats::~TobjectStats() {
    // The slot is cleared only when it still holds this object. The array keeps its length, so the
    // indexes of later entries stay valid.
    if (fsStats && fIndex < fsStats->length() && (*fsStats)[fIndex] == this)
        (*fsStats)[fIndex] = nullptr;
}

void TobjectStats::create(void* object, unsigned int) {
    // Decides stack or heap from the address alone, as seen from the calling thread.
    const bool onStack = foundation::platform::isOnThreadStack(object);
    ++(onStack ? fStackCreates : fHeapCreates);
    if (fObjects)
        (onStack ? fStackObjects : fObjects)->insert(object);
}

void TobjectStats::destroy(void* object) {
    const bool onStack = foundation::platform::isOnThreadStack(object);
    ++(onStack ? fStackDestroys : fHeapDestroys);
    if (fObjects) {
        // An object made on another thread's stack was listed as a heap object there; look in
        // the other list before giving up.
        TvoidPtrSortedArray& first = onStack ? *fStackObjects : *fObjects;
        TvoidPtrSortedArray& second = onStack ? *fObjects : *fStackObjects;
        // Looks in the list matching this thread's view first, then in the other. An address found
        // in neither changes neither list, but the destroy is still counted.
        if (!unlist(first, object))
            unlist(second, object);
    }
}

void TobjectStats::reset(void* object) {
    // A non-null object leaves everything as it was; only the null form clears.
    if (object)
        return;
    fHeapCreates = fHeapDestroys = fStackCreates = fStackDestroys = fExtras = 0;
    if (fObjects) {
        fObjects->reset();
        fStackObjects->reset();
    }
}

// Taken from the list lengths, not from the counters, so an unmatched destroy does not reduce it.
uint32_t TobjectStats::unmatchedCount(unsigned int) const noexcept {
    return fObjects ? fObjects->length() : 0;
}

uint32_t TobjectStats::stackUnmatchedCount(unsigned int) const noexcept {
    return fStackObjects ? fStackObjects->length() : 0;
}

uint64_t TobjectStats::remaining() const noexcept {
    // Sums both kinds in 64 bits. For example, 10 heap and 2 stack creates against 4 and 1
    // destroys gives 12 − 5 = 7.
    return difference(Count{fHeapCreates} + fStackCreates, Count{fHeapDestroys} + fStackDestroys);
}

void TobjectStats::print(void*, eDetail detail, TdebugOutput& out) const {
    const Count creates = Count{fHeapCreates} + fStackCreates;
    const Count destroys = Count{fHeapDestroys} + fStackDestroys;
    const Count left = difference(creates, destroys);
    const Count size = fSize;
    const char* name = fName.get();
    switch (detail) {
    case kTable:
        // With 5 creates, 2 destroys and a 24-byte size, the row shows 3 remaining and 72 bytes.
        // The product is formed in 64 bits.
        out.print("%7llu+ %7llu- %7lluR (%8llu) %7uX : %s\n", creates, destroys, left, left * size,
                  fExtras, name);
        return;
    case kLeakDetector:
        out.print("LeakDetector: %s %llu %llu %llu %u\n", name, creates, destroys, left, fExtras);
        return;
    // Only kDetailed goes on to the block below. Any other value prints nothing.
    case kDetailed: break;
    default: return;
    }
    out.beginSection("%s", name);
    // size is 64-bit, so each count-times-size product is formed in 64 bits.
    out.print("Creates       : %u (%llu)\n", fHeapCreates, fHeapCreates * size);
    out.print("Destroys      : %u (%llu)\n", fHeapDestroys, fHeapDestroys * size);
    out.print("Stack Creates : %u (%llu)\n", fStackCreates, fStackCreates * size);
    out.print("Stack Destroys: %u (%llu)\n", fStackDestroys, fStackDestroys * size);
    out.print("Extras        : %u\n", fExtras);
    out.print("Size          : %u\n", fSize);
    // With lists, the live counts are exact. Without them, each is estimated from its own creates
    // minus destroys and marked with "?" instead of ":".
    if (fObjects) {
        const Count heap = unmatchedCount();
        const Count stack = stackUnmatchedCount();
        out.print("Allocated     : %llu (%llu)\n", heap, heap * size);
        out.print("On Stack      : %llu (%llu)\n", stack, stack * size);
    } else {
        const Count heap = difference(fHeapCreates, fHeapDestroys);
        const Count stack = difference(fStackCreates, fStackDestroys);
        out.print("Allocated     ? %llu (%llu)\n", heap, heap * size);
        out.print("On Stack      ? %llu (%llu)\n", stack, stack * size);
    }
    out.endSection();
}

void TobjectStats::printSize(TdebugOutput& out) const {
    out.print("%5u bytes for %s\n", fSize, fName.get());
}

unsigned TobjectStats::sRegisterObject(TobjectStats& stats) {
    if (!fsStats)
        fsStats = new TobjectStatsArray(8);
    fsStats->addLast(&stats);
    // The index is the position of the entry just appended.
    return fsStats->length() - 1;
}

TobjectStats* TobjectStats::entry(unsigned index) noexcept {
    // Returns null both for an index past the end and for the slot of a destroyed entry.
    return fsStats && index < fsStats->length() ? (*fsStats)[index] : nullptr;
}

unsigned char TobjectStats::sDisplay(TdebugOutput& out, eDetail detail, unsigned char showEmpty,
                                     unsigned int& remaining) {
    if (detail == kTable)
        out.print("%s", kTableHeader);
    // A null slot makes the result false, but the remaining entries are still printed.
    bool every = true;
    const unsigned count = fsStats ? fsStats->length() : 0;
    for (unsigned i = 0; i < count; ++i)
        if (!sDisplayOne(out, i, detail, showEmpty, remaining))
            every = false;
    return every;
}

unsigned char TobjectStats::sDisplay(eDetail detail, unsigned char showEmpty,
                                     unsigned int& remaining) {
    return sDisplay(TdebugOutput::sCerr(), detail, showEmpty, remaining);
}

unsigned char TobjectStats::sDisplayOne(TdebugOutput& out, const char* name, eDetail detail,
                                        unsigned char showEmpty, unsigned int& remaining) {
    if (detail == kTable)
        out.print("%s", kTableHeader);
    // The header is printed even when no entry has the name. The inner results are ignored,
    // because every matched slot is non-null.
    return forEachNamed(name, [&](unsigned index, TobjectStats&) {
        sDisplayOne(out, index, detail, showEmpty, remaining);
    });
}

unsigned char TobjectStats::sDisplayOne(TdebugOutput& out, unsigned int index, eDetail detail,
                                        unsigned char showEmpty, unsigned int& remaining) {
    const TobjectStats* stats = entry(index);
    if (!stats)
        return false;
    // An entry with no creates is skipped when showEmpty is off. It counts as success and adds
    // nothing to remaining.
    if (!showEmpty && stats->fHeapCreates == 0 && stats->fStackCreates == 0)
        return true;
    stats->print(nullptr, detail, out);
    // Saturates rather than wraps: a total that passed the counter is still a very large total.
    const Count total = Count{remaining} + stats->remaining();
    // If remaining is UINT_MAX − 1 and the entry has 5 left, the 64-bit total is above UINT_MAX,
    // so remaining becomes UINT_MAX.
    remaining = total > UINT_MAX ? UINT_MAX : static_cast<unsigned>(total);
    return true;
}

unsigned char TobjectStats::sDisplayOne(const char* name, eDetail detail, unsigned char showEmpty,
                                        unsigned int& remaining) {
    return sDisplayOne(TdebugOutput::sCerr(), name, detail, showEmpty, remaining);
}

unsigned char TobjectStats::sDisplayOne(unsigned int index, eDetail detail, unsigned char showEmpty,
                                        unsigned int& remaining) {
    return sDisplayOne(TdebugOutput::sCerr(), index, detail, showEmpty, remaining);
}

void TobjectStats::sDisplaySizes() {
    sDisplaySizes(TdebugOutput::sCerr());
}

void TobjectStats::sDisplaySizes(TdebugOutput& out) {
    const unsigned count = fsStats ? fsStats->length() : 0;
    for (unsigned i = 0; i < count; ++i)
        if (const TobjectStats* stats = (*fsStats)[i])
            stats->printSize(out);
}

unsigned char TobjectStats::sDisplaySize(const char* name) {
    return sDisplaySize(TdebugOutput::sCerr(), name);
}

unsigned char TobjectStats::sDisplaySize(unsigned int index) {
    return sDisplaySize(TdebugOutput::sCerr(), index);
}

unsigned char TobjectStats::sDisplaySize(TdebugOutput& out, const char* name) {
    return forEachNamed(name, [&](unsigned, TobjectStats& stats) { stats.printSize(out); });
}

unsigned char TobjectStats::sDisplaySize(TdebugOutput& out, unsigned int index) {
    // No header or lookup by name here; a missing or destroyed entry simply gives false.
    const TobjectStats* stats = entry(index);
    if (!stats)
        return false;
    stats->printSize(out);
    return true;
}

void TobjectStats::sReset() {
    const unsigned count = fsStats ? fsStats->length() : 0;
    for (unsigned i = 0; i < count; ++i)
        if (TobjectStats* stats = (*fsStats)[i])
            stats->reset(nullptr);
}

unsigned char TobjectStats::sResetOne(const char* name) {
    // Every entry with a matching name is reset; false only when none matches.
    return forEachNamed(name, [](unsigned, TobjectStats& stats) { stats.reset(nullptr); });
}

unsigned char TobjectStats::sResetOne(unsigned int index) {
    TobjectStats* stats = entry(index);
    if (!stats)
        return false;
    stats->reset(nullptr);
    return true;
}
