// What the typed-data fuzz targets share: one value written as the only chunk of a FOR4 group in
// memory and its chunk read back, a read that checks the reader's contract on the cursor and the
// count, and a comparison of two envelopes that also holds for values unequal to themselves
// (NaN): same kind, and the same bytes when written again.
#pragma once

#include <foundation/core/Texception.h>
#include <foundation/data/Tdata.h>
#include <foundation/iff/TiffFile.h>

#include "fuzz/fuzzSupport.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace foundation::detail {

/// A chunk's identifier and data.
struct FuzzDataChunk {
    TiffTag fTag;
    std::vector<unsigned char> fBytes;
};

inline std::string fuzzTag(TiffTag tag) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", unsigned(tag.value()));
    return text;
}

/// Writes `value` as the one chunk of a group in memory and reads the chunk back into `out`.
/// False when the chunk file refused the tag, the value could not write itself, or the tag made
/// something other than one chunk of the data as written.
inline bool fuzzWriteData(Tdata& value, FuzzDataChunk& out, size_t capacity) {
    // The reader re-measures chunks under these tags (old writers left their sizes unreliable),
    // so they cannot carry data of any length.
    const TiffTag tag = value.tag();
    if (tag == TiffTag::kFRAM || tag == TiffTag::kGRUP || tag == TiffTag::kSHAP)
        return false;
    std::vector<unsigned char> memory(capacity + 64);
    char name[64];
    std::snprintf(name, sizeof name, "mem:%ju,%zu",
                  uintmax_t(reinterpret_cast<uintptr_t>(memory.data())), memory.size());
    TiffFile file(name, "w");
    FOUNDATION_FUZZ_CHECK(file.isActive(), "a memory file did not open");
    if (file.beginWriteGroup(TiffTag::kFOR4, TiffTag("DATA")) != 0 ||
        file.beginPut(value.tag(), -1) != 0)
        return false;
    const bool written = value.writeBinary(file) == 0;
    const bool ended = file.endPut() == 0 && file.endWriteGroup() == 0;
    const int64_t length = file.tell();
    file.close();
    if (!written || !ended)
        return false;
    std::snprintf(name, sizeof name, "mem:%ju,%lld",
                  uintmax_t(reinterpret_cast<uintptr_t>(memory.data())),
                  static_cast<long long>(length));
    TiffFile in(name, "r");
    int32_t size = 0;
    FOUNDATION_FUZZ_CHECK(in.beginReadGroup(nullptr, nullptr) == 0, "the group did not read back");
    // A tag of the group family starts a group rather than a chunk: no chunk comes back.
    const void* data = in.getChunk(&out.fTag, &size);
    if (!data || size < 0 || out.fTag != value.tag())
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    out.fBytes.assign(bytes, bytes + size);
    return true;
}

/// Reads `size` bytes at `data` under `tag` through `read(tag, remaining, cursor)`, checking that
/// a success moved the cursor and the count together within the data and a failure moved
/// neither. The data are copied into a block of their exact size, so an overrun is caught.
template <class Read>
int fuzzReadData(Read&& read, TiffTag tag, const unsigned char* data, size_t size) {
    std::vector<unsigned char> exact(data, data + size);
    const unsigned char* start = exact.empty() ? nullptr : exact.data();
    unsigned long remaining = size;
    const void* cursor = start;
    const int rc = read(tag, remaining, cursor);
    FOUNDATION_FUZZ_CHECK(rc == 0 || rc == -1, "a read returned " + std::to_string(rc));
    const auto* at = static_cast<const unsigned char*>(cursor);
    if (rc != 0) {
        FOUNDATION_FUZZ_CHECK(remaining == size && at == start,
                              "a failed read under " + fuzzTag(tag) + " consumed data");
    } else {
        FOUNDATION_FUZZ_CHECK(remaining <= size && size_t(at - start) == size - remaining,
                              "a read under " + fuzzTag(tag) + " moved cursor and count apart");
    }
    return rc;
}

/// Whether the letters (or inline values) compare equal, false when they cannot be compared.
inline bool fuzzEqual(const Tdata& a, const Tdata& b) {
    try {
        return a == b;
    } catch (const Texception&) {
        return false;
    }
}

/// Where two chunks' bytes part: the sizes and the first differing byte of each.
inline std::string fuzzDifference(const FuzzDataChunk& a, const FuzzDataChunk& b) {
    size_t at = 0;
    while (at < a.fBytes.size() && at < b.fBytes.size() && a.fBytes[at] == b.fBytes[at])
        ++at;
    char text[96];
    std::snprintf(text, sizeof text, "%zu and %zu bytes, first difference at %zu: %02X / %02X",
                  a.fBytes.size(), b.fBytes.size(), at, at < a.fBytes.size() ? a.fBytes[at] : 0,
                  at < b.fBytes.size() ? b.fBytes[at] : 0);
    return text;
}

/// Checks that `back` is the value `original` that was written as `chunk`: the same kind and,
/// whenever the original equals itself, an equal value that writes the same bytes again.
inline void fuzzCheckSame(Tdata& original, Tdata& back, const FuzzDataChunk& chunk) {
    FOUNDATION_FUZZ_CHECK(back.typeof() == original.typeof(), std::string("read back as ") +
                                                                  back.typeof()->name() + " from " +
                                                                  original.typeof()->name());
    FOUNDATION_FUZZ_CHECK(back.tag() == original.tag(), "read back under another tag");
    FuzzDataChunk again;
    FOUNDATION_FUZZ_CHECK(fuzzWriteData(back, again, chunk.fBytes.size() * 2 + 1024),
                          "what was read back does not write");
    if (!fuzzEqual(original, original)) {
        // NaN inside: arithmetic on it may change its sign or payload; only the layout holds.
        FOUNDATION_FUZZ_CHECK(again.fBytes.size() == chunk.fBytes.size(),
                              std::string("size differs when written again: ") +
                                  back.typeof()->name() + ", " + fuzzDifference(chunk, again));
        return;
    }
    FOUNDATION_FUZZ_CHECK(fuzzEqual(back, original),
                          std::string("read back unequal: ") + back.typeof()->name());
    FOUNDATION_FUZZ_CHECK(again.fBytes == chunk.fBytes,
                          std::string("bytes differ when written again: ") + back.typeof()->name() +
                              ", " + fuzzDifference(chunk, again));
}

} // namespace foundation::detail
