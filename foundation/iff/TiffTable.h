// TiffTable maps chunk identifiers to the classes that read them, on the library's hashing
// engine. A tag is its own hash: tags are four characters chosen to differ, so their low bits
// spread well over a power-of-two table.
#pragma once

#include <foundation/core/api.h>
#include <foundation/string/ThashTable.h>

#include <cstdint>

class Tmetaclass;

namespace foundation::detail {

/// Tag keys (held as unsigned long, as readers pass them) to metaclasses.
struct TiffTableKeys {
    using Key = unsigned long;
    using Value = Tmetaclass*;
    static uint32_t hash(const unsigned long& key) noexcept { return static_cast<uint32_t>(key); }
    static bool equal(const unsigned long& a, const unsigned long& b) noexcept { return a == b; }
};

} // namespace foundation::detail

/// A hash table from tag values to metaclasses (not owned); equal tags may coexist.
class FOUNDATION_API TiffTable
    : public foundation::detail::ThashKeyedTable<foundation::detail::TiffTableKeys> {
public:
    /// A table of `bucketCount` buckets that grows, as entries come, up to `maximumSize`
    /// buckets (both rounded as ThashTable rounds them).
    explicit TiffTable(unsigned long bucketCount = 8, unsigned long maximumSize = 0xFFFFFFFFul)
        : ThashKeyedTable(bucketCount, maximumSize) {}

    /// Steps over the entries: bucket by bucket, each chain from its front.
    class Iterator
        : public foundation::detail::ThashKeyedIterator<foundation::detail::TiffTableKeys> {
    public:
        /// Positioned on the first entry of `table`.
        explicit Iterator(TiffTable& table) noexcept : ThashKeyedIterator(table) {}
        /// Whether the iterator has passed the last entry.
        bool isDone() const noexcept { return end(); }
        /// The current class; null at the end.
        Tmetaclass* data() const noexcept { return value(); }
    };
};
