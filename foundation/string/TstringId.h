// TstringId names one text of the package's resource library: a number, optionally qualified by
// a catalogue name. Strings are built from it by Tstring, which loads the text on demand.
#pragma once

#include <foundation/core/api.h>

#include <cstdint>

/// Identifies a numbered resource string.
class FOUNDATION_API TstringId {
public:
    /// How the identifier names its text.
    enum Kind : uint32_t { kNamed = 0, kCatalog = 1, kNumeric = 2 };

    /// Numeric identifier 0.
    TstringId() noexcept = default;
    /// Numeric identifier `number`.
    TstringId(int32_t number) noexcept : fNumber(number) {}
    /// Named catalogue with a number; keeps a copy of `name` (kind kNamed even when `name` is
    /// null).
    TstringId(const char* name, int32_t number);
    TstringId(const TstringId& other);
    TstringId& operator=(const TstringId& other);
    ~TstringId();

    bool isNumeric() const noexcept { return fKind == kNumeric; }
    bool isCatalog() const noexcept { return fKind == kCatalog; }
    Kind kind() const noexcept { return fKind; }
    int32_t number() const noexcept { return fNumber; }
    /// The catalogue name, or null.
    const char* name() const noexcept { return fName; }
    /// Whether the resource library has a text for this identifier: loading a missing number
    /// gives an empty string, as an existing empty text does, and this tells them apart. False
    /// for a catalogue identifier (which loads nothing) and when the library cannot be loaded.
    bool exists() const;

    /// Same number and kind, and for named identifiers equal names (two nulls are equal).
    bool operator==(const TstringId& other) const noexcept;
    bool operator!=(const TstringId& other) const noexcept { return !(*this == other); }

private:
    Kind fKind = kNumeric;
    int32_t fNumber = 0;
    char* fName = nullptr;
};
