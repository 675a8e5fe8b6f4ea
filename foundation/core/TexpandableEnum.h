// An enumeration whose set of values grows at run time: each value is the address of a token,
// and a shared token list holds the values that exist. Index 0 of every list is the bad value.
#pragma once

#include <foundation/container/Tarray.h>
#include <foundation/core/api.h>

/// The tokens of one expandable enumeration.
FOUNDATION_TYPED_ARRAY(TtokenList, const int*);

/// A value of an expandable enumeration.
class FOUNDATION_API TexpandableEnum {
public:
    /// The value behind kBadEnum.
    static const int kBadEnumValue;
    /// The bad value, held by every list at index 0.
    static const int* const kBadEnum;
    /// False while a list is being given its bad value, true after.
    static bool listInitialized;

    /// A value of `list` (which must outlive it), starting at the bad value; an empty list first
    /// receives kBadEnum.
    explicit TexpandableEnum(TtokenList& list);

    /// Adds `token` to the list unless it is there already (or null); true when added.
    bool addEnum(const int* token);
    /// Removes `token` from the list; true when removed. The bad value cannot be removed.
    bool deleteEnum(const int* token);
    /// Makes `token` current, or the bad value when the list does not hold it.
    TexpandableEnum& operator=(const int* token);
    /// The current token; the bad value when the current token has since been removed.
    operator const int*() const;
    bool operator==(const int* token) const { return static_cast<const int*>(*this) == token; }
    bool operator!=(const int* token) const { return !(*this == token); }

private:
    TtokenList& fList;
    // The current token itself rather than its index: removing another token from the shared
    // list shifts the indices but must not change this value.
    const int* fToken;
};
