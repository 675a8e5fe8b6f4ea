// Tcounter: a named diagnostic counter that registers itself in a process-wide list, so that all
// counters, or those whose key matches a regular expression, can be printed or reset together.
// The list is ordered by address and holds exactly the live counters: a counter joins it when
// constructed and leaves it when destroyed.
#pragma once

#include <foundation/core/api.h>
#include <foundation/string/Tstring.h>

#include <cstdint>

class TdebugOutput;

/// A named counter in the process-wide counter registry. Not thread safe: the registry and the
/// counters belong to one thread at a time.
class FOUNDATION_API Tcounter {
public:
    /// A counter at 0 printed as `name` (not copied: the text must outlive the counter) and
    /// matched by `key` (copied); it registers itself.
    Tcounter(const char* name, const char* key);
    /// Deregisters the counter.
    virtual ~Tcounter();
    // A copy would be a second registration of the same name; counters are not copied.
    Tcounter(const Tcounter&) = delete;
    Tcounter& operator=(const Tcounter&) = delete;

    /// Prints "Counter '%s' : %d\n" (name, value) on `out`; `flags` changes nothing here.
    virtual void debug(TdebugOutput& out, unsigned int flags) const;
    /// Adds `n`; the 32-bit value wraps rather than overflows.
    virtual void increment(long n);
    /// Subtracts `n`, wrapping like increment.
    virtual void decrement(long n);
    /// Sets the value to 0.
    virtual void reset();

    /// increment(1); returns the counter.
    Tcounter& operator++() {
        increment(1);
        return *this;
    }
    /// decrement(1); returns the counter.
    Tcounter& operator--() {
        decrement(1);
        return *this;
    }

    /// The text that patterns are matched against.
    const Tstring& key() const noexcept { return fKey; }
    /// The value.
    int32_t value() const noexcept { return fValue; }
    /// The printed name ("" when constructed with null).
    const char* name() const noexcept { return fName; }

    /// debug(flags) on the standard error sink, TdebugOutput::sCerr().
    static void debugMe(const Tcounter& counter, unsigned int flags);

    /// Adds `counter` to the registry. A null counter prints "Cannot register NULL counter\n" on
    /// the standard output; one already registered prints "Cannot register counter %#x twice\n"
    /// (its address) and describes itself on TdebugOutput::sCout(). Neither changes the registry.
    static void sRegisterCounter(const Tcounter* counter);
    /// Removes `counter` from the registry. A null counter prints
    /// "Cannot deregister NULL counter\n"; one not registered prints
    /// "Cannot find counter %#x to be removed\n" and describes itself on TdebugOutput::sCout().
    static void sDeregisterCounter(const Tcounter* counter);

    /// In a section titled "All Counters (searching %d...)" (the number registered), every
    /// counter with a non-zero value describes itself at `flags`, in registry order.
    static void sPrintCounters(TdebugOutput& out, unsigned int flags);
    /// As above for the counters whose key matches `pattern`, under the title
    /// "Counters matching %s (searching %d...)". A key matches when both are non-empty and the
    /// key matches the pattern as a regular expression (Tstring::matchesRegexp), or when both
    /// are empty. A null pattern is empty.
    static void sPrintCounters(const char* pattern, TdebugOutput& out, unsigned int flags);
    static void sPrintCounters(const Tstring& pattern, TdebugOutput& out, unsigned int flags);
    /// Prints "Reset all Counters (searching %d...)\n" on the standard output and resets every
    /// registered counter.
    static void sResetCounters();
    /// Prints "Resetting counters matching %s (searching %d...)\n" on the standard output and
    /// resets every counter whose key matches `pattern` (as for sPrintCounters), whatever its
    /// value.
    static void sResetCounters(const char* pattern);
    static void sResetCounters(const Tstring& pattern);

    /// Whether `key` matches `pattern` by the rule of sPrintCounters.
    static bool sKeyMatches(const Tstring& key, const Tstring& pattern);
    /// The number of registered counters.
    static unsigned sCount() noexcept;

private:
    int32_t fValue;
    const char* fName;
    Tstring fKey;
};
