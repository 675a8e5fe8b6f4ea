// Fuzzes reading through TiffFile with hostile bytes served from a "mem:" handle of exactly the
// input's size, so that any read past the data is caught. The parser kernel walks every group;
// its leaf callback reads each chunk's data (through get, or sharedGet then giving the bytes back
// and reading them again, which must give the same bytes); a second pass reads every chunk whole
// with readChunk or readTypedChunk. Every failure must come as a code of the message table.
#include <foundation/iff/TiffFile.h>

#include "fuzz/fuzzSupport.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void check(bool ok, const char* what, int code = 0) {
    if (!ok) {
        std::fprintf(stderr, "iffRead: %s (code %d)\n", what, code);
        std::abort();
    }
}

/// Whether `code` is one the library reports: 0 or a code its message table knows.
bool knownCode(int code) {
    return code == 0 || std::strcmp(CKstrerror(code), "unknown error code") != 0;
}

std::string memName(const void* data, size_t size) {
    char name[64];
    std::snprintf(name, sizeof name, "mem:%" PRIuPTR ",%zu", reinterpret_cast<uintptr_t>(data),
                  size);
    return name;
}

class Reader : public TiffParserCallback {
public:
    explicit Reader(unsigned mode) : fMode(mode) {}

    int iffVFormMethod1(TiffFile& file, TiffTag, TiffTag) override { return enter(file); }
    int iffVListMethod1(TiffFile& file, TiffTag, TiffTag) override { return enter(file); }
    int iffVLeafMethod1(TiffFile& file, TiffTag id, int32_t size) override {
        if (id == TiffTag::kGEND)
            return 0;
        if ((fMode & 4) && size >= 0)
            return readShared(file, size);
        // Unknown lengths, or reading in small pieces: up to the chunk's end, which CKget finds.
        unsigned char piece[37];
        while (file.get(piece, sizeof piece) > 0) {
        }
        return 0;
    }

private:
    int enter(TiffFile& file) {
        // Taking the group's first chunk whole from inside the callback moves the reader on;
        // the parse must carry on from there.
        if (fMode & 2) {
            int32_t size = 0;
            if (!file.getChunk(nullptr, &size)) {
                const int code = CKerror();
                check(knownCode(code), "getChunk in a form callback", code);
                if (code != 31 && code != 1 && code != 16)
                    return code;
            }
        }
        return 0;
    }

    int readShared(TiffFile& file, int32_t size) {
        const int32_t n = size < 4096 ? size : 4096;
        const auto* shared = static_cast<const unsigned char*>(file.sharedGet(n));
        if (!shared) {
            check(knownCode(CKerror()), "sharedGet", CKerror());
            return CKerror();
        }
        if ((fMode & 8) && n > 0) {
            const std::vector<unsigned char> first(shared, shared + n);
            check(file.unget(first.data(), n) == 0, "unget of what was read");
            std::vector<unsigned char> again(size_t(n) + 1);
            check(file.get(again.data(), n) == n, "reading again what was given back");
            check(std::memcmp(again.data(), first.data(), size_t(n)) == 0,
                  "bytes read again differ");
        }
        return 0;
    }

    unsigned fMode;
};

/// Reads every chunk whole, entering every group; returns the code that ended the walk.
int readWhole(TiffFile& file, bool typed) {
    int depth = 0;
    for (int steps = 0; steps < 100000; ++steps) {
        TiffTag id;
        int32_t size = 0, type = 0;
        void* data = typed ? file.readTypedChunk(&id, &size, &type) : file.readChunk(&id, &size);
        if (data) {
            check(size >= 0, "negative size of a chunk read whole");
            std::free(data);
            continue;
        }
        const int code = CKerror();
        check(knownCode(code), "readChunk", code);
        if (code == 31 || code == 25) {
            const int rc = file.beginReadGroup(nullptr, nullptr);
            if (rc != 0)
                return rc;
            ++depth;
        } else if (code == 1) {
            if (depth == 0)
                return 0;
            if (const int rc = file.endReadGroup())
                return rc;
            --depth;
        } else if (code == 16 && typed) {
            continue; // a chunk too short for a type word has been passed
        } else {
            return code;
        }
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const unsigned mode = data[0];
    // An allocation of exactly the file's size, so that reading one byte past it is reported.
    std::vector<unsigned char> bytes(data + 1, data + size);
    const std::string name = memName(bytes.data(), bytes.size());

    TiffFile parsed(name.c_str(), "r");
    check(parsed.isActive(), "open");
    Reader reader(mode);
    parsed.setCallbackObject(&reader);
    const int result = parsed.parse();
    check(knownCode(result), "parse result", result);
    check(parsed.close() == 0, "close after parsing");

    TiffFile whole(name.c_str(), "r");
    check(whole.isActive(), "reopen");
    const int walked = readWhole(whole, mode & 16);
    check(knownCode(walked), "whole-chunk walk", walked);
    check(whole.close() == 0, "close after the whole-chunk walk");
    return 0;
}
