// TdataSparseMatrix: a sparse matrix as a typed data value (type name "sparseMatrix", tag
// "SPMX"), so that a matrix can live in a scene file like every other data value. The letter
// class belongs to the sparse-matrix library and registers itself when the library is loaded.
//
// Binary form, every number big-endian: rows, columns and the entry count n (int32 each), the
// columns + 1 column offsets (int32), the n row indices (int32), then the n values (double). A
// record is read only when it is complete and its pattern well formed.
#pragma once

#include <foundation/core/api.h>
#include <foundation/data/Tdata.h>
#include <foundation/sparse/TsparseMatrix.h>

FOUNDATION_METACLASS(TdataSparseMatrix);

/// A sparse matrix value (type name "sparseMatrix", tag "SPMX"). Equality compares sizes,
/// patterns and values exactly; the other relations and the arithmetic are not defined for it
/// and throw TincompatibleData, as for every letter that does not define them.
class FOUNDATION_API TdataSparseMatrix : public TdataLetter {
    FOUNDATION_TYPED_CLASS(TdataSparseMatrix)

    /// The 0 × 0 matrix.
    TdataSparseMatrix() = default;
    explicit TdataSparseMatrix(const TsparseMatrix& matrix) : fValue(matrix) {}
    TdataSparseMatrix(const TdataSparseMatrix&) = default;
    TdataSparseMatrix& operator=(const TdataSparseMatrix&) = default;
    ~TdataSparseMatrix() override;

    const TsparseMatrix& matrix() const noexcept { return fValue; }
    /// The matrix to change in place (the envelope must be this letter's writer).
    TsparseMatrix& writableMatrix() noexcept { return fValue; }

    /// The 0 × 0 matrix again.
    void reset() override;
    TdataLetter* copy() const override;
    /// "TdataSparseMatrix <address>" and the matrix's own debug output.
    void debug(TdebugOutput& out, unsigned flags) const override;

    bool operator==(const Tdata& other) const override;
    bool operator==(const TdataLetter& other) const override;
    bool operator!=(const Tdata& other) const override;
    bool operator!=(const TdataLetter& other) const override;

    /// Reads one record (see the file comment) and consumes it; -1 (nothing consumed, value
    /// unchanged) when the record is truncated or its pattern is not well formed.
    int readBinary(TiffTag tag, unsigned long& remaining, const void*& cursor) override;
    /// Writes one record; -1 when the write fails or the record would exceed a chunk's size.
    int writeBinary(TiffFile& file) override;

private:
    TsparseMatrix fValue;
};
