// The sparse matrix letter. Reading trusts no count in the record: every size is checked
// against the bytes that remain before anything is allocated, so a damaged chunk costs nothing.
#include <foundation/sparse/TdataSparseMatrix.h>

#include <foundation/core/Texception.h>
#include <foundation/data/TdataCompound.h>
#include <foundation/diagnostics/TdebugOutput.h>

#include <cinttypes>
#include <cstdint>
#include <limits>
#include <vector>

FOUNDATION_DEFINE_LETTER(TdataSparseMatrix, "sparseMatrix", "SPMX", TdataLetter);

using foundation::detail::getBigEndian;
using foundation::detail::putBigEndian;

namespace {

// Gives other as a TdataSparseMatrix. When cast yields null, throwIncompatible is called, so
// comparing with a letter of another class goes there rather than returning false.
const TdataSparseMatrix& sameClass(const TdataLetter& other) {
    auto* matrix = static_cast<TdataSparseMatrix*>(
        const_cast<TdataLetter&>(other).cast(TdataSparseMatrixTmeta));
    if (!matrix)
        foundation::detail::throwIncompatible();
    return *matrix;
}

} // namespace

TdataSparseMatrix::~TdataSparseMatrix() = default;

void TdataSparseMatrix::reset() {
    fValue = TsparseMatrix();
}

TdataLetter* TdataSparseMatrix::copy() const {
    return new TdataSparseMatrix(*this);
}

void TdataSparseMatrix::debug(TdebugOutput& out, unsigned flags) const {
    out.beginSection("TdataSparseMatrix %#" PRIxPTR, reinterpret_cast<uintptr_t>(this));
    TdataLetter::debug(out, flags);
    fValue.debug(out, flags);
    out.endSection();
}

// Takes the envelope's letter and defers to the letter overload, so every comparison ends in
// comparing the two TsparseMatrix values.
bool TdataSparseMatrix::operator==(const Tdata& other) const {
    return *this == foundation::detail::letterOf(other);
}
bool TdataSparseMatrix::operator==(const TdataLetter& other) const {
    return fValue == sameClass(other).fValue;
}
bool TdataSparseMatrix::operator!=(const Tdata& other) const {
    return !(*this == other);
}
bool TdataSparseMatrix::operator!=(const TdataLetter& other) const {
    return !(*this == other);
}

// The tag is not used. cursor and remaining move only at the very end, after the matrix is built
// and stored, so every -1 leaves them and fValue as they were.
int TdataSparseMatrix::readBinary(TiffTag, unsigned long& remaining, const void*& cursor) {
    if (!cursor || remaining < 12)
        return -1;
    const auto* p = static_cast<const unsigned char*>(cursor);
    const int32_t rows = getBigEndian<int32_t>(p);
    const int32_t columns = getBigEndian<int32_t>(p + 4);
    const int32_t entries = getBigEndian<int32_t>(p + 8);
    if (rows < 0 || columns < 0 || entries < 0)
        return -1;
    // 4 bytes per offset, 12 per entry: the record's size in 64 bits, checked before any use.
    const uint64_t size = 12 + 4 * (uint64_t(columns) + 1) + 12 * uint64_t(entries);
    // For example, 2 columns and 3 entries need 12 + 12 + 36 = 60 bytes, so with 59 remaining the
    // record is refused before any vector is allocated. Negative counts are refused above, so the
    // 64-bit sum cannot wrap.
    if (size > remaining)
        return -1;
    p += 12;
    // Holds columns + 1 offsets, where the last one marks the end of the final column.
    std::vector<int32_t> starts(size_t(columns) + 1);
    for (int32_t& s : starts) {
        s = getBigEndian<int32_t>(p);
        p += 4;
    }
    std::vector<int32_t> rowIndices(static_cast<size_t>(entries));
    for (int32_t& r : rowIndices) {
        r = getBigEndian<int32_t>(p);
        p += 4;
    }
    std::vector<double> values(static_cast<size_t>(entries));
    for (double& v : values) {
        v = getBigEndian<double>(p);
        p += 8;
    }
    // A damaged pattern is the file's fault, not the program's: refuse it without a report.
    if (!TsparseMatrix::wellFormed(rows, columns, starts, rowIndices, values))
        return -1;
    // Built in a local first, so a failing setFromColumns leaves fValue untouched.
    TsparseMatrix matrix;
    if (matrix.setFromColumns(rows, columns, std::move(starts), std::move(rowIndices),
                              std::move(values)) != 0)
        return -1;
    fValue = std::move(matrix);
    cursor = p;
    remaining -= static_cast<unsigned long>(size);
    return 0;
}

int TdataSparseMatrix::writeBinary(TiffFile& file) {
    // Uses the same layout as the reader. The record must fit a signed 32-bit size, so about 179
    // million entries already exceed it.
    const uint64_t size =
        12 + 4 * (uint64_t(fValue.columns()) + 1) + 12 * uint64_t(fValue.nonZeros());
    if (size > uint64_t(std::numeric_limits<int32_t>::max()))
        return -1;
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    unsigned char* p = bytes.data();
    putBigEndian(p, fValue.rows());
    putBigEndian(p + 4, fValue.columns());
    // The count is stored as int32. The size check above keeps it under that range, since 12 bytes
    // per entry must fit in 2^31 - 1.
    putBigEndian(p + 8, int32_t(fValue.nonZeros()));
    p += 12;
    for (int32_t s : fValue.columnStarts()) {
        putBigEndian(p, s);
        p += 4;
    }
    for (int32_t r : fValue.rowIndices()) {
        putBigEndian(p, r);
        p += 4;
    }
    for (double v : fValue.values()) {
        putBigEndian(p, v);
        p += 8;
    }
    // The status is whatever putChunkBytes gives.
    return foundation::detail::putChunkBytes(file, bytes.data(), bytes.size());
}
