// Checks that a "less" relation is a strict weak order on a sample, which is what every sorted
// container and search of the library assumes: irreflexive, asymmetric, transitive, and with
// incomparability transitive too. A relation that fails any of these makes a sorted array or
// dictionary lose elements to its searches.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace foundation::testing {

/// Random byte strings (no NUL) of up to `maxLength` characters. Bytes come from a small set
/// that crosses the signed/unsigned boundary (0x01, 'A', 'a', 0x7F, 0x80, 0xC3, 0xE9, 0xFF), so
/// that many strings share first characters and prefixes, which is where orders go wrong.
inline std::vector<std::string> randomByteStrings(std::mt19937& rng, size_t count,
                                                  size_t maxLength = 4) {
    static const unsigned char kBytes[] = {0x01, 'A', 'a', 'b', 0x7F, 0x80, 0xC3, 0xE9, 0xFF};
    std::vector<std::string> out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        std::string s(rng() % (maxLength + 1), '\0');
        for (char& c : s)
            c = static_cast<char>(kBytes[rng() % sizeof kBytes]);
        out.push_back(std::move(s));
    }
    return out;
}

/// Expects `less` to be a strict weak order on `items`, and when `equal` is given, its
/// equivalence (neither before the other) to be exactly `equal`; `describe` names an item in
/// failure messages. Stops at the first violation (the rest would only repeat it).
template <class T>
void expectStrictWeakOrder(const std::vector<T>& items,
                           const std::function<bool(const T&, const T&)>& less,
                           const std::function<std::string(const T&)>& describe,
                           const std::function<bool(const T&, const T&)>& equal = nullptr) {
    const size_t n = items.size();
    std::vector<char> lt(n * n);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            lt[i * n + j] = less(items[i], items[j]);
    auto before = [&](size_t i, size_t j) { return lt[i * n + j] != 0; };
    auto incomparable = [&](size_t i, size_t j) { return !before(i, j) && !before(j, i); };
    for (size_t i = 0; i < n; ++i) {
        ASSERT_FALSE(before(i, i)) << "not irreflexive: " << describe(items[i]);
        for (size_t j = 0; j < n; ++j) {
            ASSERT_FALSE(before(i, j) && before(j, i))
                << "not asymmetric: " << describe(items[i]) << " / " << describe(items[j]);
            if (equal) {
                ASSERT_EQ(equal(items[i], items[j]), incomparable(i, j))
                    << "equality is not the order's equivalence: " << describe(items[i]) << " / "
                    << describe(items[j]);
            }
            for (size_t k = 0; k < n; ++k) {
                ASSERT_FALSE(before(i, j) && before(j, k) && !before(i, k))
                    << "not transitive: " << describe(items[i]) << " < " << describe(items[j])
                    << " < " << describe(items[k]);
                ASSERT_FALSE(incomparable(i, j) && incomparable(j, k) && !incomparable(i, k))
                    << "incomparability not transitive: " << describe(items[i]) << " ~ "
                    << describe(items[j]) << " ~ " << describe(items[k]);
            }
        }
    }
}

/// Bytes as C-escaped text, for failure messages.
inline std::string escapedBytes(const std::string& s) {
    std::string out = "\"";
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
            out += char(c);
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out + "\"";
}

} // namespace foundation::testing
