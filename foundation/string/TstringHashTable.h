// TstringHashTable maps shared strings to shared strings on the library's hashing engine. Keys
// hash with Tstring::hash and compare with Tstring equality; entries hold references to their
// key and value blocks, so inserting a string costs one reference count, not a copy.
#pragma once

#include <foundation/core/api.h>
#include <foundation/string/ThashTable.h>
#include <foundation/string/Tstring.h>

#include <cstdint>
#include <cstring>

namespace foundation::detail {

/// Hashing and equality of Tstring keys.
struct TstringKeys {
    using Key = Tstring;
    static uint32_t hash(const Tstring& key) noexcept { return key.hash(); }
    /// Tstring equality, with the bytes of short keys compared a word at a time in line.
    static bool equal(const Tstring& a, const Tstring& b) noexcept {
        unsigned n = a.size();
        if (n != b.size())
            return false;
        const char* x = *a;
        const char* y = *b;
        if (n >= 8 && n <= 16)
            return load64(x) == load64(y) && load64(x + n - 8) == load64(y + n - 8);
        return std::memcmp(x, y, n) == 0;
    }

    /// A second value of the key for telling apart keys whose hashes collide: the hash sees only
    /// the last 32 characters, folded by shifts, so collisions are common in large tables; this
    /// one mixes the first and last eight bytes and the length by multiplication.
    static uint32_t check(const Tstring& key) noexcept {
        unsigned n = key.size();
        const char* s = *key;
        uint64_t a, b;
        if (n >= 8) {
            a = load64(s);
            b = load64(s + n - 8);
        } else if (n >= 4) {
            a = load32(s);
            b = load32(s + n - 4);
        } else {
            a = n ? uint64_t{static_cast<unsigned char>(s[0])} |
                        uint64_t{static_cast<unsigned char>(s[n / 2])} << 8 |
                        uint64_t{static_cast<unsigned char>(s[n - 1])} << 16
                  : 0;
            b = 0;
        }
        uint64_t x = (a ^ (b << 32 | b >> 32) ^ n) * 0x9E3779B97F4A7C15u;
        return static_cast<uint32_t>(x >> 32);
    }

private:
    static uint32_t load32(const char* p) noexcept {
        uint32_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static uint64_t load64(const char* p) noexcept {
        uint64_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
};

/// String keys to values of type `V`.
template <class V> struct TstringKeysTo : TstringKeys { using Value = V; };

} // namespace foundation::detail

/// A hash table from Tstring keys to Tstring values; equal keys may coexist.
class FOUNDATION_API TstringHashTable
    : public foundation::detail::ThashKeyedTable<foundation::detail::TstringKeysTo<Tstring>> {
public:
    /// See ThashTable for how the limits are rounded.
    explicit TstringHashTable(unsigned long minimumSize = 0,
                              unsigned long maximumSize = 0xFFFFFFFFul)
        : ThashKeyedTable(minimumSize, maximumSize) {}

    /// Steps over the entries: bucket by bucket, each chain from its front.
    class Iterator : public foundation::detail::ThashKeyedIterator<
                         foundation::detail::TstringKeysTo<Tstring>> {
    public:
        /// Positioned on the first entry of `table`.
        explicit Iterator(TstringHashTable& table) noexcept : ThashKeyedIterator(table) {}
    };
};
