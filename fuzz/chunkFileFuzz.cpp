// Fuzzes the chunk-file reader with hostile bytes served from a "mem:" handle of exactly the
// input's size, so that any read past the data is caught. The first byte chooses how the file is
// walked (whole chunks through CKget or CKgetchunk, groups left early) and how the structure that
// was read is written again; whatever the reader accepted must be written and read back chunk
// for chunk, by identifier, depth, group type and data.
#include <foundation/iff/chunkFile.h>

#include "foundation/iff/chunkFilePrivate.h"
#include "fuzz/fuzzSupport.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Seen {
    int fDepth;
    int32_t fId;
    int32_t fType;
    std::vector<unsigned char> fData;
    bool operator==(const Seen&) const = default;
};

std::string memName(const void* data, size_t size) {
    char name[64];
    std::snprintf(name, sizeof name, "mem:%" PRIuPTR ",%zu", reinterpret_cast<uintptr_t>(data),
                  size);
    return name;
}

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "chunkFile: %s\n", what);
        std::abort();
    }
}

/// Walks the file; returns 0 when it was read to its end without an error.
int walk(CKfile* f, unsigned mode, std::vector<Seen>& seen) {
    const bool wholeChunks = mode & 4, leaveEarly = mode & 8;
    int depth = 0;
    for (;;) {
        int32_t id = 0, size = 0, type = 0;
        if (wholeChunks && depth > 0) {
            if (void* data = CKgetchunk(f, &id, &size)) {
                auto* bytes = static_cast<unsigned char*>(data);
                seen.push_back({depth, id, 0, {bytes, bytes + size}});
                continue;
            }
            if (ckerrno != 31 && ckerrno != 1 && ckerrno != 16)
                return ckerrno;
            if (ckerrno == 16) // unknown length: CKgetchunk skipped it
                return 16;
        }
        const int rc = CKbgnget(f, &id, &size);
        if (rc == 31) {
            if (const int r = CKbgnrgroup(f, &id, &type))
                return r;
            seen.push_back({depth, id, type, {}});
            ++depth;
        } else if (rc == 0) {
            Seen s{depth, id, 0, {}};
            if (size >= 0) {
                // In pieces, as a careful application reads: the size a header claims may be
                // far more than the file holds.
                unsigned char piece[4096];
                for (int32_t left = size; left > 0;) {
                    const int32_t want = std::min<int32_t>(left, int32_t(sizeof piece));
                    const int32_t got = CKget(f, piece, want);
                    s.fData.insert(s.fData.end(), piece, piece + std::max(got, 0));
                    if (got != want)
                        return ckerrno ? ckerrno : 9;
                    left -= got;
                }
            } else {
                // Unknown length: the data run to the end marker, read in pieces of an odd size
                // or at once, and then nothing more comes.
                unsigned char piece[4096];
                const int32_t step = (mode & 16) ? 3 : int32_t(sizeof piece);
                for (;;) {
                    ckerrno = 0;
                    const int32_t got = CKget(f, piece, step);
                    s.fData.insert(s.fData.end(), piece, piece + std::max(got, 0));
                    if (got < step) {
                        if (ckerrno != 13)
                            return ckerrno ? ckerrno : 9;
                        break;
                    }
                }
                check(s.fData.size() % 4 == 0, "data of unknown length end on a word");
                check(CKget(f, piece, 1) == 0 && ckerrno == 13, "nothing after the marker");
            }
            if (const int r = CKendget(f))
                return r;
            seen.push_back(std::move(s));
            if (leaveEarly && depth > 0) {
                if (const int r = CKendrgroup(f))
                    return r;
                --depth;
            }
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const unsigned mode = data[0];
    // An allocation of exactly the file's size, so that reading one byte past it is reported.
    std::vector<unsigned char> file(data + 1, data + size);
    unsigned char* bytes = file.empty() ? nullptr : file.data();
    if (!bytes)
        return 0;
    CKfile* f = CKopen(memName(bytes, file.size()).c_str(), "r");
    check(f != nullptr, "open");
    std::vector<Seen> seen;
    const int walked = walk(f, mode, seen);
    check(CKclose(f) == 0, "close after reading");
    if (walked != 0 || (mode & 8))
        return 0;
    const bool unknownSizes = mode & 1, stream = mode & 2;
    for (const Seen& s : seen) {
        // The reader accepts any type word; the writer refuses one with the top bit set (code 3).
        if (s.fType < 0)
            return 0;
        // FRAM, GRUP and SHAP are always read by rescanning, whatever size was written, so their
        // lengths do not survive a round trip (padding or a later identifier is taken in).
        if (s.fId == int32_t(foundation::detail::ckId("FRAM")) ||
            s.fId == int32_t(foundation::detail::ckId("GRUP")) ||
            s.fId == int32_t(foundation::detail::ckId("SHAP")))
            return 0;
        // Data of unknown length on a stream ends at the first end marker on a 4-byte boundary,
        // counting the zero padding after the data; data that holds one cannot be written that
        // way (a limit of the format itself).
        if (unknownSizes && stream) {
            std::vector<unsigned char> padded(s.fData);
            padded.resize(padded.size() + 8, 0);
            for (size_t i = 0; i + 8 <= padded.size(); i += 4)
                if (foundation::detail::getBE32(&padded[i]) == foundation::detail::ckId("EOVC") &&
                    foundation::detail::getBE32(&padded[i + 4]) == 0x80000000u)
                    return 0;
        }
    }

    // Write what was read and read it back.
    size_t capacity = 64;
    for (const Seen& s : seen)
        capacity += 32 + s.fData.size();
    std::vector<unsigned char> out(capacity);
    CKfile* w = CKopen(memName(out.data(), out.size()).c_str(), "w");
    check(w != nullptr, "open for writing");
    w->fStream.fSeekable = !stream;
    int depth = 0;
    for (const Seen& s : seen) {
        while (depth > s.fDepth) {
            check(CKendgroup(w) == 0, "end group");
            --depth;
        }
        if (foundation::detail::classifyId(uint32_t(s.fId)).fFlags &
            foundation::detail::kClassGroup) {
            check(CKbgngroup(w, s.fId, s.fType) == 0, "begin group");
            ++depth;
        } else {
            check(CKbgnput(w, s.fId, unknownSizes ? -1 : int32_t(s.fData.size())) == 0,
                  "begin chunk");
            check(CKput(w, s.fData.data(), int32_t(s.fData.size())) == 0, "put");
            check(CKendput(w) == 0, "end chunk");
        }
    }
    while (depth-- > 0)
        check(CKendgroup(w) == 0, "end group");
    const int64_t length = CKtell(w);
    check(CKclose(w) == 0, "close after writing");

    CKfile* r = CKopen(memName(out.data(), size_t(length)).c_str(), "r");
    check(r != nullptr, "reopen");
    std::vector<Seen> again;
    // Chunks of unknown length written to a stream cannot be read whole by size; walk them by
    // CKgetchunk only when sizes are known.
    const int rewalked = walk(r, unknownSizes && stream ? 0u : mode & 4u, again);
    CKclose(r);
    check(rewalked == 0, "reading back what was written");
    if (unknownSizes && stream && again.size() == seen.size()) {
        // Data of unknown length come back up to their marker: what was written, then the zero
        // bytes that padded it to a word (to 8 in an 8-aligned group).
        for (size_t i = 0; i < seen.size(); ++i) {
            std::vector<unsigned char>& back = again[i].fData;
            const std::vector<unsigned char>& written = seen[i].fData;
            check(back.size() >= written.size() && back.size() - written.size() < 8 &&
                      std::equal(written.begin(), written.end(), back.begin()) &&
                      std::all_of(back.begin() + long(written.size()), back.end(),
                                  [](unsigned char c) { return c == 0; }),
                  "data of unknown length read back");
            back.resize(written.size());
        }
    }
    check(again == seen, "read back differs");
    return 0;
}
