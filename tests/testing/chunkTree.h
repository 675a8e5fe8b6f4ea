// Chunk trees for the chunk-file tests: files built byte by byte, the chunks a full walk meets,
// and writing such a list of chunks back, so that any pair of name forms can be compared chunk for
// chunk.
#pragma once

#include <foundation/iff/chunkFile.h>

#include "foundation/iff/chunkFilePrivate.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace foundation::testing {

using foundation::detail::ckId;
using foundation::detail::getBE32;
using foundation::detail::putBE32;

using Bytes = std::vector<unsigned char>;

/// The "mem:" name of a buffer, with or without its size.
inline std::string memName(const void* data, long long size = -1) {
    char name[64];
    if (size >= 0)
        std::snprintf(name, sizeof name, "mem:%ju,%lld",
                      uintmax_t(reinterpret_cast<uintptr_t>(data)), size);
    else
        std::snprintf(name, sizeof name, "mem:%ju", uintmax_t(reinterpret_cast<uintptr_t>(data)));
    return name;
}

/// Builds test files byte by byte.
struct Builder {
    Bytes fBytes;
    Builder& id(const char (&s)[5]) { return word(ckId(s)); }
    Builder& word(uint32_t w) {
        unsigned char b[4];
        putBE32(b, w);
        fBytes.insert(fBytes.end(), b, b + 4);
        return *this;
    }
    Builder& chunk(const char (&s)[5], uint32_t size) { return id(s).word(size); }
    Builder& bytes(const Bytes& b) {
        fBytes.insert(fBytes.end(), b.begin(), b.end());
        return *this;
    }
    Builder& fill(size_t n, unsigned char v = 0xAB) {
        fBytes.insert(fBytes.end(), n, v);
        return *this;
    }
};

inline std::string hex(const Bytes& b) {
    std::string out;
    char two[3];
    for (unsigned char c : b) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

/// One chunk as a reader met it: its depth, identifier, size word, group type and data.
struct Seen {
    int fDepth;
    int32_t fId;
    int32_t fSize;
    int32_t fType;
    Bytes fData;
    bool operator==(const Seen&) const = default;
};

/// Walks a whole file: every group is entered and every chunk read whole. Returns the first
/// code other than the normal 0/1/31, or 0 when the walk completes. The data of a chunk of
/// unknown length run up to its end marker, with the zero bytes that padded them to a multiple of
/// 4 (or 8) before it, since the format records no length for them; given `expected`, the chunks
/// the walk should meet, that padding is checked to be zeros and taken off.
inline int walk(CKfile* f, std::vector<Seen>* seen = nullptr,
                const std::vector<Seen>* expected = nullptr) {
    int depth = 0;
    for (;;) {
        int32_t id = 0, size = 0;
        const int rc = CKbgnget(f, &id, &size);
        if (rc == 31) {
            int32_t type = 0;
            if (const int r = CKbgnrgroup(f, &id, &type))
                return r;
            if (seen)
                seen->push_back({depth, id, size, type, {}});
            ++depth;
        } else if (rc == 0) {
            Seen s{depth, id, size, 0, {}};
            unsigned char buf[37];
            ckerrno = 0;
            for (int32_t got; (got = CKget(f, buf, int32_t(sizeof buf))) > 0;)
                s.fData.insert(s.fData.end(), buf, buf + got);
            if (ckerrno != 0 && ckerrno != 13 && ckerrno != 8)
                return ckerrno;
            if (size < 0 && expected && seen && seen->size() < expected->size()) {
                const size_t written = (*expected)[seen->size()].fData.size();
                if (s.fData.size() > written && s.fData.size() - written < 8 &&
                    std::all_of(s.fData.begin() + long(written), s.fData.end(),
                                [](unsigned char c) { return c == 0; }))
                    s.fData.resize(written);
            }
            if (const int r = CKendget(f))
                return r;
            if (seen)
                seen->push_back(std::move(s));
        } else if (rc == 1) {
            if (depth == 0)
                return 0;
            if (const int r = CKendrgroup(f))
                return r;
            --depth;
        } else {
            return rc;
        }
    }
}

/// Writes the tree described by `chunks` (as a walk reports it); ordinary chunks of size -1 are
/// written with unknown length.
inline int writeTree(CKfile* f, const std::vector<Seen>& chunks, bool unknownSizes) {
    int depth = 0;
    for (const Seen& s : chunks) {
        while (depth > s.fDepth) {
            if (const int r = CKendgroup(f))
                return r;
            --depth;
        }
        if (foundation::detail::classifyId(uint32_t(s.fId)).fFlags &
            foundation::detail::kClassGroup) {
            if (const int r = CKbgngroup(f, s.fId, s.fType))
                return r;
            ++depth;
        } else {
            const int32_t size = unknownSizes ? -1 : int32_t(s.fData.size());
            if (const int r = CKbgnput(f, s.fId, size))
                return r;
            if (const int r = CKput(f, s.fData.data(), int32_t(s.fData.size())))
                return r;
            if (const int r = CKendput(f))
                return r;
        }
    }
    while (depth-- > 0)
        if (const int r = CKendgroup(f))
            return r;
    return 0;
}

} // namespace foundation::testing
