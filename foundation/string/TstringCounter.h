// TstringCounter: a diagnostic counter that also counts per string, for questions such as "which
// names are looked up most often". The total is a registered Tcounter, so it prints and resets
// with the other counters; the per-string counts are a sorted array of (string, count) records.
#pragma once

#include <foundation/container/TobjArray.h>
#include <foundation/core/api.h>
#include <foundation/diagnostics/Tcounter.h>
#include <foundation/string/Tstring.h>

#include <cstdint>

/// A string with a count; equality and order compare the strings only.
struct FOUNDATION_API TstringCount {
    Tstring fName;
    uint32_t fCount = 0;

    bool operator==(const TstringCount& other) const { return fName == other.fName; }
    bool operator<(const TstringCount& other) const { return fName < other.fName; }
};

/// A counter of occurrences per string, with their total.
class FOUNDATION_API TstringCounter : public Tcounter {
public:
    /// A counter printed as `name` (not copied) and matched by `description` (see Tcounter).
    TstringCounter(const char* name, const char* description);
    ~TstringCounter() override;

    using Tcounter::decrement;
    using Tcounter::increment;
    using Tcounter::reset;
    /// Adds `n` to the count of `key` (creating it with `n`) and to the total. A null key is
    /// the empty string. Counts wrap modulo 2^32.
    void increment(const char* key, long n);
    /// Subtracts `n` from the count of an existing `key` and from the total; an unknown key
    /// changes nothing.
    void decrement(const char* key, long n);
    /// Sets the count of an existing `key` to 0; the total is not changed.
    void reset(const char* key);
    /// Sets the total and every string's count to 0; the strings stay known.
    void reset() override;

    /// With `flags` 0 prints the total as Tcounter does. Otherwise, in a section titled
    /// "%d string%s counted" (the number of strings, "s" unless 1): the total, then each string
    /// with a non-zero count as "%8d of %s\n", by decreasing count (equal counts by string).
    void debug(TdebugOutput& out, unsigned int flags) const override;

    /// The count of `key`, 0 when unknown.
    uint32_t count(const char* key) const;
    /// The number of strings counted.
    unsigned size() const noexcept { return fCounts.length(); }

private:
    TsortedArrayOf<TstringCount> fCounts;
};
