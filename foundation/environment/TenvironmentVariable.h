// A typed view of one setting, read through GETENV when the view is made.
#pragma once

#include <foundation/core/api.h>

/// One setting's name and its value at construction (neither owned).
class FOUNDATION_API TenvironmentVariable {
public:
    /// Reads `name` through GETENV.
    explicit TenvironmentVariable(const char* name);

    /// The value, null when unset.
    operator const char*() const { return fValue; }
    const char* name() const { return fName; }

    /// The value read as a decimal integer ("%ld": leading spaces and a sign allowed, the rest
    /// after the digits ignored), or `defaultValue` when unset, unreadable or outside 32 bits.
    long asInt32(long defaultValue) const;

    /// The value read as a floating-point number ("%lf"), or `defaultValue` when unset or
    /// unreadable.
    double asDouble(double defaultValue) const;

private:
    const char* fName;
    const char* fValue;
};
