// Chunk files cut short, as a render that died or a full disk leaves them: real files that other
// programs wrote (SoX, Netpbm), alone and nested in a CAT, cut at every byte and parsed through a
// file, "mem:" and a pipe. Every chunk complete before the cut must be read, and the parse must
// end with the code for where the cut fell, never with a success. A tiny file that claims 2 GB
// must cost no more memory than its own size when its chunks are read whole.
#include <foundation/iff/TiffFile.h>
#include <foundation/iff/chunkFile.h>

#include "tests/testing/allocationCounter.h"
#include "tests/testing/chunkTree.h"
#include "tests/testing/fifoFeeder.h"
#include "tests/testing/golden.h"
#include "tests/testing/tempDirectory.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace foundation::testing;

namespace {

/// An ordinary chunk as the bytes hold it, found without the library.
struct Leaf {
    uint32_t fId;
    int64_t fDataStart;
    int64_t fSize;
    bool operator==(const Leaf&) const = default;
};

bool isGroup(uint32_t id) {
    return id == ckId("FORM") || id == ckId("CAT ") || id == ckId("LIST") || id == ckId("PROP");
}

/// Lists the ordinary chunks of 2-aligned groups in [start, end), depth first.
void listLeaves(const Bytes& b, int64_t start, int64_t end, std::vector<Leaf>& out) {
    for (int64_t at = start; at + 8 <= end;) {
        const uint32_t id = getBE32(&b[size_t(at)]);
        const int64_t size = getBE32(&b[size_t(at) + 4]);
        if (isGroup(id))
            listLeaves(b, at + 12, at + 8 + size, out);
        else
            out.push_back({id, at + 8, size});
        at += 8 + size + (size & 1);
    }
}

/// Parses and reads every chunk through `get`, as an application reading its data would; a
/// chunk counts as read when all its bytes came.
class Reader : public TiffParserCallback {
public:
    std::vector<Leaf> fRead;
    int iffVLeafMethod1(TiffFile& file, TiffTag id, int32_t size) override {
        if (id == TiffTag::kGEND)
            return 0;
        const int64_t start = file.tell();
        std::vector<unsigned char> data(size_t(size) + 1);
        const int32_t got = file.get(data.data(), size);
        if (got != size)
            return file.error();
        fRead.push_back({id.value(), start, size});
        return 0;
    }
};

struct Outcome {
    int fResult = -1;
    std::vector<Leaf> fRead;
};

Outcome parse(const std::string& name) {
    Outcome out;
    TiffFile file;
    if (!file.open(name.c_str(), "r")) {
        out.fResult = -2;
        return out;
    }
    Reader reader;
    reader.setMethodsToUse(1);
    file.setCallbackObject(&reader);
    out.fResult = file.parse();
    out.fRead = reader.fRead;
    file.close();
    return out;
}

Bytes realFile(const char* name) {
    const std::string text = golden(name);
    return Bytes(text.begin(), text.end());
}

/// The three real files nested in one CAT, so that cuts fall inside nested groups too.
Bytes nestedRealFiles() {
    Builder b;
    const Bytes parts[] = {realFile("sox-tone.aiff"), realFile("netpbm-pattern.ilbm"),
                           realFile("sox-tone.8svx")};
    size_t length = 4;
    for (const Bytes& p : parts)
        length += p.size();
    b.chunk("CAT ", uint32_t(length)).id("    ");
    for (const Bytes& p : parts)
        b.bytes(p);
    return b.fBytes;
}

/// What parsing the first `cut` bytes of `file` must give: 0 when the cut ends the file; a
/// partial read (9 on a file or memory, 7 on a pipe) when it falls inside the first top-level
/// header (begun and not finished: a cut, not the end of the input) or inside a chunk's data;
/// else 8, "file incomplete".
int expectedCode(const std::vector<Leaf>& leaves, int64_t cut, int64_t length, bool pipe) {
    if (cut == length)
        return 0;
    if (cut < 12)
        return pipe ? 7 : 9;
    for (const Leaf& leaf : leaves)
        if (leaf.fDataStart < cut && cut < leaf.fDataStart + leaf.fSize)
            return pipe ? 7 : 9;
    return 8;
}

class truncatedChunkFile : public ::testing::TestWithParam<const char*> {};

TEST_P(truncatedChunkFile, ReadsUpToTheCutAndReportsIt) {
    const std::string which = GetParam();
    const Bytes whole = which == "nested" ? nestedRealFiles() : realFile(which.c_str());
    ASSERT_GT(whole.size(), 12u);
    std::vector<Leaf> leaves;
    listLeaves(whole, 0, int64_t(whole.size()), leaves);
    ASSERT_GE(leaves.size(), 3u);
    TempDirectory dir("cut");
    const std::string path = dir.file("cut.iff");
    FifoFeeder fifo;
    ASSERT_TRUE(fifo.made());
    for (int64_t cut = 1; cut <= int64_t(whole.size()); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(whole.size()));
        const Bytes part(whole.begin(), whole.begin() + cut);
        std::vector<Leaf> complete;
        for (const Leaf& leaf : leaves)
            if (leaf.fDataStart + leaf.fSize <= cut)
                complete.push_back(leaf);

        TempDirectory::write(path, std::string(part.begin(), part.end()));
        const Outcome onFile = parse(path);
        EXPECT_EQ(onFile.fResult, expectedCode(leaves, cut, int64_t(whole.size()), false));
        EXPECT_EQ(onFile.fRead, complete);

        const Outcome inMemory = parse(memName(part.data(), cut));
        EXPECT_EQ(inMemory.fResult, expectedCode(leaves, cut, int64_t(whole.size()), false));
        EXPECT_EQ(inMemory.fRead, complete);

        fifo.feed(part);
        const Outcome onPipe = parse(fifo.path());
        fifo.join();
        EXPECT_EQ(onPipe.fResult, expectedCode(leaves, cut, int64_t(whole.size()), true));
        EXPECT_EQ(onPipe.fRead, complete);
        if (HasFailure())
            break; // one cut tells the story; the rest would repeat it
    }
}

INSTANTIATE_TEST_SUITE_P(realFiles, truncatedChunkFile,
                         ::testing::Values("sox-tone.aiff", "sox-tone.8svx", "netpbm-pattern.ilbm",
                                           "nested"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             std::string name = param.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// A 20-byte file whose group claims 2 GB, and the same with a few bytes of the chunk's data:
// every way of reading a chunk whole reads what is there, reports the cut (8 when none of the
// data came, else a partial read), and allocates no more than a few kilobytes for it.
TEST(truncatedChunkFile, HugeClaimsCostNoMoreThanTheFile) {
    // The group's header and type, and the header of a chunk that claims nearly 2 GB.
    const std::string header("FORM\x7F\xFF\xFF\x00HUGEDATA\x7F\xFF\xFE\x00", 20);
    TempDirectory dir("huge");
    const std::string path = dir.file("huge.iff");
    FifoFeeder fifo;
    ASSERT_TRUE(fifo.made());

    using Read = void* (*)(TiffFile&);
    const struct Way {
        const char* fName;
        Read fRead;
        bool fFreed; // the caller owns the result
    } ways[] = {
        {"getChunk", [](TiffFile& f) { return f.getChunk(nullptr, nullptr); }, false},
        {"readChunk", [](TiffFile& f) { return f.readChunk(nullptr, nullptr); }, true},
        {"getTypedChunk", [](TiffFile& f) { return f.getTypedChunk(nullptr, nullptr, nullptr); },
         false},
        {"readTypedChunk", [](TiffFile& f) { return f.readTypedChunk(nullptr, nullptr, nullptr); },
         true},
        {"sharedGet",
         [](TiffFile& f) {
             TiffTag id;
             int32_t size;
             return f.beginGet(&id, &size) == 0 ? f.sharedGet(size) : nullptr;
         },
         false},
    };
    for (const std::string& text : {header, header + "data"}) {
        const bool someData = text.size() > 20;
        const Bytes bytes(text.begin(), text.end());
        TempDirectory::write(path, text);
        for (const Way& way : ways)
            for (const std::string route : {"file", "mem", "pipe"}) {
                SCOPED_TRACE(std::string(way.fName) + " through " + route + " of " +
                             std::to_string(text.size()) + " bytes");
                std::string name = path;
                if (route == "mem") {
                    name = memName(bytes.data(), long(bytes.size()));
                } else if (route == "pipe") {
                    fifo.feed(bytes);
                    name = fifo.path();
                }
                const uint64_t before = allocatedBytes();
                TiffFile file;
                ASSERT_TRUE(file.open(name.c_str(), "r"));
                TiffTag id, type;
                ASSERT_EQ(file.beginReadGroup(&id, &type), 0);
                void* data = way.fRead(file);
                EXPECT_EQ(data, nullptr);
                EXPECT_EQ(file.error(), !someData ? 8 : route == "pipe" ? 7 : 9);
                if (data && way.fFreed)
                    std::free(data);
                file.close();
                fifo.join();
                EXPECT_LT(allocatedBytes() - before, 16u * 1024u);
            }
    }
}

} // namespace
