// Typed data through a memory chunk file: envelopes written as the chunks of one group, each under
// its own tag, and the chunks of such a file read back into envelopes, as a file reader would
// (the tag picks the letter class). Also the data bytes of one value alone, and text read back
// into an envelope.
#pragma once

#include <foundation/data/TargList.h>
#include <foundation/data/Tdata.h>
#include <foundation/iff/TiffFile.h>

#include "chunkTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace foundation::testing {

/// A memory chunk file of up to `capacity` bytes holding typed data.
class DataChunkFile {
public:
    explicit DataChunkFile(size_t capacity = 1 << 16) : fMemory(capacity) {}

    /// Writes each value as one chunk of a FOR4 "DATA" group; false when any write failed.
    bool write(const std::vector<Tdata>& values) {
        TiffFile file(memName(fMemory.data(), (long long)fMemory.size()).c_str(), "w");
        if (!file.isActive() || file.beginWriteGroup(TiffTag::kFOR4, TiffTag("DATA")) != 0)
            return false;
        bool ok = true;
        for (Tdata value : values) {
            ok = ok && file.beginPut(value.tag(), -1) == 0;
            ok = ok && value.writeBinary(file) == 0;
            ok = ok && file.endPut() == 0;
        }
        ok = ok && file.endWriteGroup() == 0;
        fLength = file.tell();
        return file.close() == 0 && ok;
    }

    /// The data bytes of every chunk, in order.
    std::vector<Bytes> chunks() const {
        std::vector<Bytes> out;
        forEachChunk([&](TiffTag, const unsigned char* data, int32_t size) {
            out.emplace_back(data, data + size);
        });
        return out;
    }

    /// Every chunk read back into a fresh envelope (through Tdata::readBinary), with the bytes
    /// each read left unconsumed.
    std::vector<Tdata> read(std::vector<unsigned long>* leftOver = nullptr) const {
        std::vector<Tdata> out;
        forEachChunk([&](TiffTag id, const unsigned char* data, int32_t size) {
            Tdata value;
            unsigned long remaining = (unsigned long)size;
            const void* cursor = data;
            EXPECT_EQ(value.readBinary(id, remaining, cursor), 0) << id.value();
            out.push_back(value);
            if (leftOver)
                leftOver->push_back(remaining);
        });
        return out;
    }

private:
    template <class Visit> void forEachChunk(Visit&& visit) const {
        TiffFile in(memName(fMemory.data(), fLength).c_str(), "r");
        ASSERT_EQ(in.beginReadGroup(nullptr, nullptr), 0);
        for (;;) {
            TiffTag id;
            int32_t size = 0;
            void* data = in.getChunk(&id, &size);
            if (!data)
                break;
            visit(id, static_cast<const unsigned char*>(data), size);
        }
    }

    std::vector<unsigned char> fMemory;
    long long fLength = 0;
};

/// `text` read into `into` (a fresh envelope, or one holding a letter of the expected class)
/// under type code `type`; every argument must be used.
inline Tdata readText(const std::string& text, Tdata into = Tdata(), long type = 0) {
    TargList args(text.c_str());
    unsigned index = 0;
    EXPECT_EQ(into.readASCII(args, index, type), 0);
    EXPECT_EQ(index, args.count());
    return into;
}

/// The data bytes `value` writes as one chunk.
inline Bytes dataBytes(const Tdata& value) {
    DataChunkFile file;
    EXPECT_TRUE(file.write({value}));
    std::vector<Bytes> chunks = file.chunks();
    return chunks.size() == 1 ? chunks[0] : Bytes{};
}

} // namespace foundation::testing
