// Fuzzes the Matrix Market reader. The input is the file text. A refused file must leave the
// matrix as it was and name a line in its message; an accepted one must hold well-formed
// compressed columns no larger than the text justifies, and written again in the form it was read
// in (integers as reals) it must read back to the same matrix.
#include <foundation/sparse/TmatrixMarket.h>
#include <foundation/sparse/TsparseMatrix.h>

#include "fuzz/fuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    TmatrixMarket reader;
    TsparseMatrix matrix = TsparseMatrix::identity(1);
    if (reader.readText(text, matrix) != 0) {
        const std::string why = reader.errorMessage();
        FOUNDATION_FUZZ_CHECK(why.rfind("Matrix Market: line ", 0) == 0, why);
        FOUNDATION_FUZZ_CHECK(matrix == TsparseMatrix::identity(1), why);
        return 0;
    }
    // Every stored entry came from an entry line (two for a mirrored one).
    FOUNDATION_FUZZ_CHECK(matrix.nonZeros() <= int64_t(size), std::to_string(matrix.nonZeros()));
    const auto starts = matrix.columnStarts();
    const auto rows = matrix.rowIndices();
    FOUNDATION_FUZZ_CHECK(starts.size() == size_t(matrix.columns()) + 1 && starts[0] == 0 &&
                              starts.back() == matrix.nonZeros(),
                          "column offsets");
    for (int32_t j = 0; j < matrix.columns(); ++j)
        for (int32_t k = starts[size_t(j)]; k < starts[size_t(j) + 1]; ++k)
            FOUNDATION_FUZZ_CHECK(
                rows[size_t(k)] >= 0 && rows[size_t(k)] < matrix.rows() &&
                    (k == starts[size_t(j)] || rows[size_t(k) - 1] < rows[size_t(k)]),
                "row indices of column " + std::to_string(j));

    TmatrixMarket writer;
    writer.setFormat(reader.format());
    writer.setField(reader.field() == TmatrixMarket::kInteger ? TmatrixMarket::kReal
                                                              : reader.field());
    writer.setSymmetry(reader.symmetry());
    std::string written;
    FOUNDATION_FUZZ_CHECK(writer.writeText(matrix, written) == 0, writer.errorMessage());
    TsparseMatrix back;
    FOUNDATION_FUZZ_CHECK(reader.readText(written, back) == 0,
                          std::string(reader.errorMessage()) + "\n" + written);
    if (writer.field() == TmatrixMarket::kPattern)
        FOUNDATION_FUZZ_CHECK(back.samePattern(matrix), written);
    else if (writer.format() == TmatrixMarket::kArray) {
        // An array keeps no explicit zeros: compare values only.
        for (int32_t j = 0; j < matrix.columns(); ++j)
            for (int32_t k = starts[size_t(j)]; k < starts[size_t(j) + 1]; ++k)
                FOUNDATION_FUZZ_CHECK(back.value(rows[size_t(k)], j) == matrix.values()[size_t(k)],
                                      written);
        FOUNDATION_FUZZ_CHECK(back.nonZeros() <= matrix.nonZeros(), written);
    } else
        FOUNDATION_FUZZ_CHECK(back == matrix, written);
    return 0;
}
