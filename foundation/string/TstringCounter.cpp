// The per-string counts sit in a sorted array found by bisection; the listing by decreasing count
// sorts a separate list of pointers, so printing leaves the array's order alone.
#include <foundation/string/TstringCounter.h>

#include <foundation/diagnostics/TdebugOutput.h>

#include <algorithm>
#include <vector>

namespace {

// The count of a key, wrapping like the counter's 32-bit total.
uint32_t wrappedAdd(uint32_t count, long n) noexcept {
    return count + static_cast<uint32_t>(n);
}
uint32_t wrappedSubtract(uint32_t count, long n) noexcept {
    return count - static_cast<uint32_t>(n);
}

} // namespace

TstringCounter::TstringCounter(const char* name, const char* description)
    : Tcounter(name, description), fCounts(false, 8) {}

TstringCounter::~TstringCounter() = default;

void TstringCounter::increment(const char* key, long n) {
    TstringCount probe{Tstring(key), 0};
    unsigned index;
    if (fCounts.find(probe, index) == 0) {
        fCounts[index].fCount = wrappedAdd(fCounts[index].fCount, n);
    } else {
        probe.fCount = wrappedAdd(0, n);
        fCounts.insert(probe);
    }
    Tcounter::increment(n);
}

void TstringCounter::decrement(const char* key, long n) {
    unsigned index;
    if (fCounts.find(TstringCount{Tstring(key), 0}, index) != 0)
        return;
    fCounts[index].fCount = wrappedSubtract(fCounts[index].fCount, n);
    Tcounter::decrement(n);
}

void TstringCounter::reset(const char* key) {
    unsigned index;
    if (fCounts.find(TstringCount{Tstring(key), 0}, index) == 0)
        fCounts[index].fCount = 0;
}

void TstringCounter::reset() {
    // Resetting all counters must not leave stale per-string counts under a zero total.
    Tcounter::reset();
    for (TstringCount& entry : fCounts)
        entry.fCount = 0;
}

void TstringCounter::debug(TdebugOutput& out, unsigned int flags) const {
    if (flags == 0) {
        Tcounter::debug(out, flags);
        return;
    }
    const unsigned strings = fCounts.length();
    out.beginSection("%d string%s counted", static_cast<int>(strings), strings == 1 ? "" : "s");
    Tcounter::debug(out, flags);
    std::vector<const TstringCount*> listed;
    for (const TstringCount& entry : fCounts)
        if (entry.fCount != 0)
            listed.push_back(&entry);
    // Stable, so that equal counts keep the array's order by string.
    std::stable_sort(
        listed.begin(), listed.end(),
        [](const TstringCount* a, const TstringCount* b) { return a->fCount > b->fCount; });
    for (const TstringCount* entry : listed)
        out.print("%8d of %s\n", static_cast<int>(entry->fCount), *entry->fName);
    out.endSection();
}

uint32_t TstringCounter::count(const char* key) const {
    unsigned index;
    if (fCounts.find(TstringCount{Tstring(key), 0}, index) != 0)
        return 0;
    return fCounts[index].fCount;
}
