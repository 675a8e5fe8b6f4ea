// The sparse matrix as a typed data value: registered by name and tag when the library loads,
// written as a chunk of an IFF file and read back equal, and damaged records refused.
#include <foundation/sparse/TdataSparseMatrix.h>

#include <foundation/core/Texception.h>

#include "tests/testing/dataChunks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// A matrix of three rows by four columns, with the smallest subnormal double and an explicit zero
// among its entries; setFromTriplets gives 0 on success.
TsparseMatrix sample() {
    TsparseMatrix m;
    EXPECT_EQ(
        m.setFromTriplets(
            3, 4, std::vector<Ttriplet>{{0, 0, 1.5}, {2, 0, -0.1}, {1, 3, 5e-324}, {2, 2, 0.0}}),
        0);
    return m;
}

} // namespace

// The type is found both by its name and by its tag, and constructing by tag gives a letter that
// casts to this type.
TEST(TdataSparseMatrix, RegisteredByTypeNameAndTag) {
    EXPECT_STREQ(TdataSparseMatrixTmeta->name(), "sparseMatrix");
    EXPECT_EQ(TdataSparseMatrixTmeta->tag(), TiffTag("SPMX"));
    EXPECT_EQ(TmetaLetter::findTypeid("sparseMatrix"), TdataSparseMatrixTmeta);
    EXPECT_EQ(TmetaLetter::findTypeid(TiffTag("SPMX")), TdataSparseMatrixTmeta);
    std::unique_ptr<TdataLetter> made(TmetaLetter::construct(TiffTag("SPMX")));
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made->cast(TdataSparseMatrixTmeta), nullptr);
}

TEST(TdataSparseMatrix, ChunkRoundTripsExactly) {
    const Tdata value(new TdataSparseMatrix(sample()));
    const Tdata empty(new TdataSparseMatrix());
    foundation::testing::DataChunkFile file;
    ASSERT_TRUE(file.write({value, empty}));
    const std::vector<foundation::testing::Bytes> chunks = file.chunks();
    ASSERT_EQ(chunks.size(), 2u);
    // 12 bytes of sizes, 5 offsets, 4 row indices, 4 values.
    EXPECT_EQ(chunks[0].size(), 12u + 5 * 4 + 4 * 4 + 4 * 8);
    std::vector<unsigned long> leftOver;
    const std::vector<Tdata> back = file.read(&leftOver);
    ASSERT_EQ(back.size(), 2u);
    // Zero bytes left over in each chunk means the reader used every byte it was given.
    EXPECT_EQ(leftOver, (std::vector<unsigned long>{0, 0}));
    EXPECT_TRUE(back[0] == value);
    EXPECT_TRUE(back[1] == empty);
    EXPECT_TRUE(back[0] != empty);
    const auto* letter =
        static_cast<const TdataSparseMatrix*>(back[0].letter()->cast(TdataSparseMatrixTmeta));
    ASSERT_NE(letter, nullptr);
    EXPECT_EQ(letter->matrix(), sample());
    // Comparing with data of another type throws rather than giving false.
    EXPECT_THROW((void)(back[0] == Tdata(2.0)), TincompatibleData);
}

TEST(TdataSparseMatrix, DamagedRecordsAreRefused) {
    const Tdata value(new TdataSparseMatrix(sample()));
    foundation::testing::DataChunkFile file;
    ASSERT_TRUE(file.write({value}));
    const foundation::testing::Bytes good = file.chunks().at(0);
    struct Case {
        const char* name;
        size_t at;           // byte to change, or SIZE_MAX to cut the record
        unsigned char value; // the new byte, or the length to keep
    };
    // The byte positions assume the layout of the good record: three 4-byte sizes from byte 0,
    // offsets from byte 12, row indices from byte 32 and values from byte 48, each with its most
    // significant byte first.
    const Case cases[] = {
        {"truncated", SIZE_MAX, 40},          {"too short for the sizes", SIZE_MAX, 8},
        {"negative rows", 0, 0x80},           {"huge entry count", 8, 0x7f},
        {"row out of range", 12 + 20 + 3, 9}, {"rows out of order", 12 + 20 + 7, 0},
        {"first offset not zero", 12 + 3, 1}, {"value not finite", 12 + 20 + 16, 0x7f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        foundation::testing::Bytes bytes = good;
        if (c.at == SIZE_MAX)
            bytes.resize(c.value);
        else
            bytes[c.at] = c.value;
        // This case needs two bytes: 0x7f followed by 0xf0 sets every exponent bit of the first
        // value.
        if (std::strcmp(c.name, "value not finite") == 0)
            bytes[c.at + 1] = 0xf0;
        // The target holds a 2 × 2 identity beforehand, so the checks below can show that a
        // refused record changes nothing.
        TdataSparseMatrix letter(TsparseMatrix::identity(2));
        unsigned long remaining = bytes.size();
        const void* cursor = bytes.data();
        EXPECT_EQ(letter.readBinary(TiffTag("SPMX"), remaining, cursor), -1);
        // On refusal neither the byte count nor the cursor moves.
        EXPECT_EQ(remaining, bytes.size());
        EXPECT_EQ(cursor, static_cast<const void*>(bytes.data()));
        EXPECT_EQ(letter.matrix(), TsparseMatrix::identity(2));
    }
}
