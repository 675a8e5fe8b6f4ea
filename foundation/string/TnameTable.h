// TnameTable maps names to metaclasses (not owned) on the library's hashing engine, with the
// same members as TstringHashTable.
#pragma once

#include <foundation/core/api.h>
#include <foundation/string/TstringHashTable.h>

class Tmetaclass;

/// A hash table from Tstring names to Tmetaclass pointers (not owned); equal names may coexist.
class FOUNDATION_API TnameTable
    : public foundation::detail::ThashKeyedTable<foundation::detail::TstringKeysTo<Tmetaclass*>> {
public:
    /// See ThashTable for how the limits are rounded.
    explicit TnameTable(unsigned long minimumSize = 0, unsigned long maximumSize = 0xFFFFFFFFul)
        : ThashKeyedTable(minimumSize, maximumSize) {}

    /// Steps over the entries: bucket by bucket, each chain from its front.
    class Iterator : public foundation::detail::ThashKeyedIterator<
                         foundation::detail::TstringKeysTo<Tmetaclass*>> {
    public:
        /// Positioned on the first entry of `table`.
        explicit Iterator(TnameTable& table) noexcept : ThashKeyedIterator(table) {}
    };
};
