// Fuzzes writing through TiffFile: the input describes a tree of groups and chunks at
// alignments 2, 4 and 8 (FORM, FOR4, FOR8 and their CAT, LIST and PROP kin), with chunks of known
// and unknown length, typed chunks and groups collected by buffered writing. The tree is written
// to memory, to memory as a stream (sizes marked, not patched) and to a file; each copy must parse
// back to the same tree, and the file must hold the same bytes as the seekable memory copy.
#include <foundation/iff/TiffFile.h>

#include "foundation/iff/chunkFilePrivate.h"
#include "fuzz/fuzzSupport.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using foundation::detail::FuzzInput;

namespace {

using Bytes = std::vector<unsigned char>;

void check(bool ok, const char* what, int code = 0) {
    if (!ok) {
        std::fprintf(stderr, "iffRoundTrip: %s (code %d, ckerrno %d)\n", what, code, ckerrno);
        std::abort();
    }
}

std::string memName(const void* data, size_t size) {
    char name[64];
    std::snprintf(name, sizeof name, "mem:%" PRIuPTR ",%zu", reinterpret_cast<uintptr_t>(data),
                  size);
    return name;
}

struct Node {
    int fDepth = 0;
    TiffTag fId;
    TiffTag fType; // groups
    bool fGroup = false;
    bool fBuffered = false; // groups: collected by buffered writing
    bool fUnknown = false;  // chunks: begun with unknown length
    bool fTyped = false;    // chunks: written with putTypedChunk
    int32_t fTypeWord = 0;
    Bytes fData; // as written; a typed chunk's data follows its type word in the file
    /// The bytes a reader finds in the chunk.
    Bytes stored() const {
        if (!fTyped)
            return fData;
        Bytes out(4);
        std::memcpy(out.data(), &fTypeWord, 4);
        out.insert(out.end(), fData.begin(), fData.end());
        return out;
    }
};

constexpr const char* kFamilies[] = {"FORM", "FOR4", "FOR8", "CAT ", "CAT4",
                                     "CAT8", "LIST", "LIS4", "LIS8"};
constexpr const char* kProps[] = {"PROP", "PRO4", "PRO8"};
constexpr const char* kChunkIds[] = {"DATA", "BODY", "NAME", "AUTH",
                                     "TEXT", "AB  ", "X123", "(c) "};
constexpr const char* kTypes[] = {"ABCD", "TYPE", "XYZ1", "    "};

bool isList(TiffTag id) {
    return (id.value() & TiffTag::kGMSK.value()) == TiffTag::kLISx.value();
}

/// The tree the input describes. The first node is a group; chunks sit only inside groups;
/// PROP groups only directly inside LIST groups.
std::vector<Node> makeTree(FuzzInput& in) {
    std::vector<Node> tree;
    std::vector<TiffTag> open;
    int bigChunks = 0;
    size_t total = 0;
    while (!in.empty() && tree.size() < 200 && total < 400000) {
        const unsigned op = in.byte();
        if (open.empty() || op % 8 < 2) {
            if (open.size() >= 12)
                continue;
            Node group;
            group.fGroup = true;
            group.fDepth = int(open.size());
            const unsigned pick = in.byte();
            if (!open.empty() && isList(open.back()) && pick % 4 == 0)
                group.fId = TiffTag(kProps[pick / 4 % 3]);
            else
                group.fId = TiffTag(kFamilies[pick % 9]);
            group.fType = TiffTag(kTypes[in.byte() % 4]);
            group.fBuffered = op & 8;
            open.push_back(group.fId);
            tree.push_back(group);
        } else if (op % 8 == 2) {
            open.pop_back();
        } else {
            Node chunk;
            chunk.fDepth = int(open.size());
            chunk.fId = TiffTag(kChunkIds[in.byte() % 8]);
            chunk.fUnknown = op & 8;
            chunk.fTyped = op & 16;
            chunk.fTypeWord = chunk.fTyped ? int32_t(in.bits(4)) : 0;
            size_t length = in.byte();
            if (length == 255 && bigChunks < 3) {
                ++bigChunks;
                length = 20000 + in.bits(2) % 50000; // past what buffered writing collects
            }
            // The data never holds the byte 0x80, so never an end marker word: a chunk of
            // unknown length on a stream ends at the first one.
            chunk.fData.resize(length);
            for (size_t i = 0; i < length; ++i) {
                const unsigned char b = in.empty() ? static_cast<unsigned char>(i * 7) : in.byte();
                chunk.fData[i] = b == 0x80 ? 0x81 : b;
            }
            total += length;
            tree.push_back(std::move(chunk));
        }
    }
    return tree;
}

int writeTree(TiffFile& file, const std::vector<Node>& tree) {
    int depth = 0;
    for (const Node& node : tree) {
        for (; depth > node.fDepth; --depth)
            if (const int rc = file.endWriteGroup())
                return rc;
        if (node.fGroup) {
            if (node.fBuffered)
                TiffFile::setBufferingMode(true);
            if (const int rc = file.beginWriteGroup(node.fId, node.fType))
                return rc;
            ++depth;
            continue;
        }
        const auto size = int32_t(node.fData.size());
        int rc;
        if (node.fTyped) {
            rc = file.putTypedChunk(node.fId, size, node.fData.data(), node.fTypeWord);
        } else if (node.fUnknown) {
            rc = file.beginPut(node.fId, -1);
            for (int32_t at = 0; !rc && at < size; at += 1000)
                rc = file.put(node.fData.data() + at, std::min(1000, size - at));
            const int end = file.endPut();
            rc = rc ? rc : end;
        } else {
            rc = file.putChunk(node.fId, size, node.fData.data());
        }
        if (rc)
            return rc;
    }
    for (; depth > 0; --depth)
        if (const int rc = file.endWriteGroup())
            return rc;
    return 0;
}

/// Records what a parse meets, in the form of the tree.
class Recorder : public TiffParserCallback {
public:
    explicit Recorder(const std::vector<Node>& expected) : fExpected(expected) {}
    std::vector<Node> fSeen;

    int iffVFormMethod1(TiffFile&, TiffTag id, TiffTag type) override {
        Node group;
        group.fGroup = true;
        group.fDepth = fDepth++;
        group.fId = id;
        group.fType = type;
        fSeen.push_back(group);
        return 0;
    }
    int iffVListMethod1(TiffFile& file, TiffTag id, TiffTag type) override {
        return iffVFormMethod1(file, id, type);
    }
    int iffVLeafMethod1(TiffFile& file, TiffTag id, int32_t size) override {
        if (id == TiffTag::kGEND) {
            --fDepth;
            return 0;
        }
        Node chunk;
        chunk.fDepth = fDepth;
        chunk.fId = id;
        // A chunk of unknown length on a stream shows no end before its marker: read the
        // length the tree gave it.
        size_t length = size_t(size);
        if (size < 0)
            length = fSeen.size() < fExpected.size() ? fExpected[fSeen.size()].stored().size() : 0;
        chunk.fData.resize(length);
        if (length > 0 && file.get(chunk.fData.data(), int32_t(length)) != int32_t(length))
            return CKerror() ? CKerror() : 9;
        fSeen.push_back(std::move(chunk));
        return 0;
    }

private:
    const std::vector<Node>& fExpected;
    int fDepth = 0;
};

void readBack(const std::string& name, const std::vector<Node>& tree, const char* what) {
    TiffFile in(name.c_str(), "r");
    check(in.isActive(), what);
    Recorder recorder(tree);
    in.setCallbackObject(&recorder);
    const int rc = in.parse();
    check(rc == 0, what, rc);
    check(recorder.fSeen.size() == tree.size(), what, int(recorder.fSeen.size()));
    for (size_t i = 0; i < tree.size(); ++i) {
        const Node& want = tree[i];
        const Node& got = recorder.fSeen[i];
        check(got.fGroup == want.fGroup && got.fDepth == want.fDepth && got.fId == want.fId, what,
              int(i));
        if (want.fGroup)
            check(got.fType == want.fType, what, int(i));
        else
            check(got.fData == want.stored(), what, int(i));
    }
    check(in.close() == 0, what);
}

/// Writes the tree to `name`; `stream` makes the handle non-seekable. The position at the end.
int64_t write(const std::string& name, const std::vector<Node>& tree, bool stream) {
    TiffFile out(name.c_str(), "w");
    check(out.isActive(), "open for writing");
    if (stream)
        out.handle()->fStream.fSeekable = false;
    const int rc = writeTree(out, tree);
    check(rc == 0, stream ? "writing a stream" : "writing", rc);
    TiffFile::setBufferingMode(false);
    const int64_t length = out.tell();
    check(out.close() == 0, "close after writing");
    return length;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const std::vector<Node> tree = makeTree(in);
    if (tree.empty())
        return 0;
    size_t capacity = 64;
    for (const Node& node : tree)
        capacity += 64 + node.fData.size();

    Bytes seekable(capacity), stream(capacity);
    const int64_t seekableLength = write(memName(seekable.data(), capacity), tree, false);
    readBack(memName(seekable.data(), size_t(seekableLength)), tree, "memory");
    const int64_t streamLength = write(memName(stream.data(), capacity), tree, true);
    readBack(memName(stream.data(), size_t(streamLength)), tree, "memory as a stream");

    static const std::string path = "/tmp/iffRoundTrip." + std::to_string(getpid()) + ".iff";
    const int64_t fileLength = write(path, tree, false);
    readBack(path, tree, "file");
    check(fileLength == seekableLength, "file and memory lengths differ");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    check(file != nullptr, "reading the file's bytes");
    Bytes bytes(size_t(fileLength) + 1);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    std::remove(path.c_str());
    check(got == size_t(fileLength) &&
              std::memcmp(bytes.data(), seekable.data(), size_t(fileLength)) == 0,
          "the file and the memory copy differ");
    return 0;
}
