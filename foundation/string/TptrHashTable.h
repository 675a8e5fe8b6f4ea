// TptrHashTable is a multiset of pointers (not owned) on the library's hashing engine. A pointer
// hashes as the CRC-32 of the four bytes at its start in memory: on this little-endian 64-bit
// platform those are its low 32 bits, which is where addresses differ, so buckets spread well;
// equality compares the whole pointer.
#pragma once

#include <foundation/core/api.h>
#include <foundation/string/Tcrc32.h>
#include <foundation/string/ThashTable.h>

namespace foundation::detail {

/// Hashing and equality of pointer keys.
struct TptrKeys {
    using Key = void*;
    using Value = void;
    static uint32_t hash(void* const& key) noexcept { return Tcrc32::calc4(&key); }
    static bool equal(void* const& a, void* const& b) noexcept { return a == b; }
};

} // namespace foundation::detail

/// A multiset of pointers.
class FOUNDATION_API TptrHashTable
    : public foundation::detail::ThashKeyedTable<foundation::detail::TptrKeys> {
public:
    /// See ThashTable for how the limits are rounded.
    explicit TptrHashTable(unsigned long minimumSize = 0, unsigned long maximumSize = 0xFFFFFFFFul)
        : ThashKeyedTable(minimumSize, maximumSize) {}

    /// Steps over the entries: bucket by bucket, each chain from its front.
    class Iterator : public foundation::detail::ThashKeyedIterator<foundation::detail::TptrKeys> {
    public:
        /// Positioned on the first entry of `table`.
        explicit Iterator(TptrHashTable& table) noexcept : ThashKeyedIterator(table) {}
    };
};
