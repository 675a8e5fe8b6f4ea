// Chunk files built and named byte by byte for tests: the "mem:" name of a buffer and a builder
// of big-endian words and chunk headers, so that expected files are spelled out in the test.
#pragma once

#include "foundation/iff/chunkFilePrivate.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace foundation::testing {

using Bytes = std::vector<unsigned char>;

/// The "mem:" name of a buffer, with its size when one is given.
inline std::string memName(const void* data, long long size = -1) {
    char name[64];
    const auto address = uintmax_t(reinterpret_cast<uintptr_t>(data));
    if (size >= 0)
        std::snprintf(name, sizeof name, "mem:%ju,%lld", address, size);
    else
        std::snprintf(name, sizeof name, "mem:%ju", address);
    return name;
}

/// Builds files byte by byte.
struct IffBuilder {
    Bytes fBytes;
    IffBuilder& id(const char (&s)[5]) { return word(foundation::detail::ckId(s)); }
    IffBuilder& word(uint32_t w) {
        unsigned char b[4];
        foundation::detail::putBE32(b, w);
        fBytes.insert(fBytes.end(), b, b + 4);
        return *this;
    }
    IffBuilder& chunk(const char (&s)[5], uint32_t size) { return id(s).word(size); }
    IffBuilder& bytes(const Bytes& b) {
        fBytes.insert(fBytes.end(), b.begin(), b.end());
        return *this;
    }
    IffBuilder& fill(size_t n, unsigned char v = 0xAB) {
        fBytes.insert(fBytes.end(), n, v);
        return *this;
    }
};

} // namespace foundation::testing
