// TdebugVariable: a fixed table of named variables that a program registers for inspection (from
// a debugger or a diagnostic dump). The table holds 100 entries and never grows, so registering
// never allocates beyond the name and can never fail loudly; registrations past the limit are
// ignored.
#pragma once

#include <foundation/core/api.h>
#include <foundation/string/Tstring.h>

#include <cstdint>

/// The table of registered debug variables.
class FOUNDATION_API TdebugVariable {
public:
    /// What a registered address points at.
    enum eDvType : int {
        kDvUInt8 = 0,  ///< an unsigned 8-bit value
        kDvInt32 = 1,  ///< a signed 32-bit value
        kDvDouble = 2, ///< a double
    };
    /// The number of entries the table holds.
    static constexpr unsigned kMaxVariables = 100;

    /// Registers an unsigned 8-bit variable.
    static void sAdd(const char* name, unsigned char* variable);
    /// Registers a signed 32-bit variable. (A `long` is 64 bits here; taking int32_t keeps a
    /// caller from registering a variable of another width under this type.)
    static void sAdd(const char* name, int32_t* variable);
    /// Registers a double.
    static void sAdd(const char* name, double* variable);
    /// Appends the entry (`name` is copied; null reads as empty) unless the table is full, in
    /// which case nothing happens.
    static void sAddDebugVariable(const char* name, eDvType type, void* variable);

    /// The number of entries, at most kMaxVariables.
    static unsigned sCount() noexcept;
    /// Entry `i`'s name; empty beyond the count.
    static Tstring sName(unsigned i);
    /// Entry `i`'s type; kDvUInt8 beyond the count.
    static eDvType sType(unsigned i) noexcept;
    /// Entry `i`'s address; null beyond the count.
    static void* sAddress(unsigned i) noexcept;
};
