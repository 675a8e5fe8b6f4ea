// TcharString is a non-owning string key: one pointer to text that lives elsewhere, compared by
// collation order. It is the key type of the dictionaries that map names to objects.
#pragma once

#include <foundation/core/api.h>

#include <cstddef>

/// Non-owning pointer to NUL-terminated text; never null (null becomes an empty text).
class FOUNDATION_API TcharString {
public:
    TcharString() noexcept : fText(kEmpty) {}
    TcharString(const char* text) noexcept : fText(text ? text : kEmpty) {}
    TcharString& operator=(const char* text) noexcept { return set(text); }
    TcharString& set(const char* text) noexcept {
        fText = text ? text : kEmpty;
        return *this;
    }

    /// The text (never null).
    const char* operator*() const noexcept { return fText; }
    size_t length() const noexcept;

    /// False for the same pointer; when the first characters differ, whether this one is smaller
    /// (signed bytes, so "\xE9" sorts before "a"); otherwise collation order. A strict weak order
    /// whose equivalence is `operator==`.
    bool operator<(const TcharString& other) const noexcept;
    /// True for the same pointer; false when the first characters differ; otherwise collation
    /// equality.
    bool operator==(const TcharString& other) const noexcept;
    bool operator>(const TcharString& other) const noexcept { return other < *this; }
    bool operator<=(const TcharString& other) const noexcept { return !(other < *this); }
    bool operator>=(const TcharString& other) const noexcept { return !(*this < other); }
    bool operator!=(const TcharString& other) const noexcept { return !(*this == other); }

private:
    static const char kEmpty[1];
    const char* fText;
};
