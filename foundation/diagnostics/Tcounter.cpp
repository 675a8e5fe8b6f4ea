// The counter registry is a sorted array of counter addresses, created on the first registration
// and never destroyed: static counters deregister while static objects are destroyed, in an
// order nobody controls, so the registry must outlive them all. Registry misuse is reported on
// the standard output and otherwise ignored, as a developer's instrument should.
#include <foundation/diagnostics/Tcounter.h>

#include <foundation/container/TobjArray.h>
#include <foundation/diagnostics/TdebugOutput.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace {

TvoidPtrSortedArray* theRegistry = nullptr;

TvoidPtrSortedArray& registry() {
    if (!theRegistry)
        theRegistry = new TvoidPtrSortedArray(false, 8);
    return *theRegistry;
}

void* address(const Tcounter* counter) noexcept {
    return const_cast<void*>(static_cast<const void*>(counter));
}

int registeredCount() noexcept {
    return theRegistry ? static_cast<int>(theRegistry->length()) : 0;
}

// The i-th registered counter, or null past the end. Callers index afresh on every step because
// a counter's debug (in a subclass) could register or deregister counters as it goes.
Tcounter* registered(unsigned i) noexcept {
    if (!theRegistry || i >= theRegistry->length())
        return nullptr;
    return static_cast<Tcounter*>((*theRegistry)[i]);
}

// Wrapping arithmetic on the 32-bit value: a counter that runs past its range must not be
// undefined behaviour.
int32_t wrappedSum(int32_t value, long n) noexcept {
    return static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(n));
}

void printMatching(const Tstring* pattern, TdebugOutput& out, unsigned int flags) {
    if (pattern)
        out.beginSection("Counters matching %s (searching %d...)", **pattern, registeredCount());
    else
        out.beginSection("All Counters (searching %d...)", registeredCount());
    for (unsigned i = 0; Tcounter* counter = registered(i); ++i)
        if (counter->value() != 0 && (!pattern || Tcounter::sKeyMatches(counter->key(), *pattern)))
            counter->debug(out, flags);
    out.endSection();
}

void resetMatching(const Tstring& pattern) {
    for (unsigned i = 0; Tcounter* counter = registered(i); ++i)
        if (Tcounter::sKeyMatches(counter->key(), pattern))
            counter->reset();
}

} // namespace

Tcounter::Tcounter(const char* name, const char* key)
    : fValue(0), fName(name ? name : ""), fKey(key) {
    sRegisterCounter(this);
}

Tcounter::~Tcounter() {
    sDeregisterCounter(this);
}

void Tcounter::debug(TdebugOutput& out, unsigned int) const {
    out.print("Counter '%s' : %d\n", fName, static_cast<int>(fValue));
}

void Tcounter::increment(long n) {
    fValue = wrappedSum(fValue, n);
}

void Tcounter::decrement(long n) {
    // Negating in unsigned arithmetic, so that LONG_MIN needs no special case.
    fValue = wrappedSum(fValue, static_cast<long>(0ul - static_cast<unsigned long>(n)));
}

void Tcounter::reset() {
    fValue = 0;
}

void Tcounter::debugMe(const Tcounter& counter, unsigned int flags) {
    counter.debug(TdebugOutput::sCerr(), flags);
}

void Tcounter::sRegisterCounter(const Tcounter* counter) {
    if (!counter) {
        std::printf("Cannot register NULL counter\n");
        return;
    }
    if (registry().insert(address(counter)) != 0) {
        std::printf("Cannot register counter %#" PRIxPTR " twice\n",
                    reinterpret_cast<uintptr_t>(counter));
        std::fflush(stdout); // keeps the order with the description, written through std::cout
        counter->debug(TdebugOutput::sCout(), 0);
    }
}

void Tcounter::sDeregisterCounter(const Tcounter* counter) {
    if (!counter) {
        std::printf("Cannot deregister NULL counter\n");
        return;
    }
    if (!theRegistry || theRegistry->remove(address(counter)) != 0) {
        std::printf("Cannot find counter %#" PRIxPTR " to be removed\n",
                    reinterpret_cast<uintptr_t>(counter));
        std::fflush(stdout);
        counter->debug(TdebugOutput::sCout(), 0);
    }
}

void Tcounter::sPrintCounters(TdebugOutput& out, unsigned int flags) {
    printMatching(nullptr, out, flags);
}

void Tcounter::sPrintCounters(const char* pattern, TdebugOutput& out, unsigned int flags) {
    const Tstring text(pattern);
    printMatching(&text, out, flags);
}

void Tcounter::sPrintCounters(const Tstring& pattern, TdebugOutput& out, unsigned int flags) {
    printMatching(&pattern, out, flags);
}

void Tcounter::sResetCounters() {
    std::printf("Reset all Counters (searching %d...)\n", registeredCount());
    for (unsigned i = 0; Tcounter* counter = registered(i); ++i)
        counter->reset();
}

void Tcounter::sResetCounters(const char* pattern) {
    sResetCounters(Tstring(pattern));
}

void Tcounter::sResetCounters(const Tstring& pattern) {
    std::printf("Resetting counters matching %s (searching %d...)\n", *pattern, registeredCount());
    resetMatching(pattern);
}

bool Tcounter::sKeyMatches(const Tstring& key, const Tstring& pattern) {
    if (key.isEmpty() || pattern.isEmpty())
        return key.isEmpty() && pattern.isEmpty();
    return key.matchesRegexp(pattern) > 0;
}

unsigned Tcounter::sCount() noexcept {
    return static_cast<unsigned>(registeredCount());
}
