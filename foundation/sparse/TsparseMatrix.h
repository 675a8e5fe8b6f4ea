// TsparseMatrix: a double-precision sparse matrix in compressed-column storage. Columns hold
// their row indices sorted and unique, with 32-bit indices and offsets, the layout the
// factorisation libraries take without a copy. The pattern is fixed by assembly; values may be
// changed in place afterwards (setValue, values()), which is how a deformation or smoothing loop
// refills the same matrix every frame and then refactors it with the analysis it already has.
// Failures return -1, keep the message (errorMessage) and report it through the installed error
// handler; nothing is thrown.
#pragma once

#include <foundation/core/api.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class TdebugOutput;

/// A (row, column, value) entry for assembly; indices count from 0.
struct Ttriplet {
    int32_t fRow = 0;
    int32_t fColumn = 0;
    double fValue = 0.0;
};

/// Sparse matrix of doubles in compressed-column storage (sorted, unique row indices per column).
/// An entry stored with the value 0 stays in the pattern: the pattern is what assembly said.
class FOUNDATION_API TsparseMatrix {
public:
    /// The 0 × 0 matrix.
    TsparseMatrix() = default;
    /// A `rows` × `columns` matrix with no entries; negative sizes give 0.
    TsparseMatrix(int32_t rows, int32_t columns);

    /// Builds the matrix from triplets; duplicates are summed. 0 on success; -1 when a size is
    /// negative, an index is out of range or a value is NaN or infinite (the message names the
    /// triplet), and the matrix is then left unchanged.
    int32_t setFromTriplets(int32_t rows, int32_t columns, std::span<const Ttriplet> triplets);
    /// Adopts compressed-column arrays as they are: `columnStarts` has columns + 1 ascending
    /// offsets from 0, `rowIndices` and `values` as many entries as the last offset. 0 on
    /// success; -1 (matrix unchanged) when the arrays are inconsistent, a column's rows are not
    /// strictly ascending and in range, or a value is not finite.
    int32_t setFromColumns(int32_t rows, int32_t columns, std::vector<int32_t> columnStarts,
                           std::vector<int32_t> rowIndices, std::vector<double> values);
    /// Whether the arrays are what `setFromColumns` accepts; reports nothing.
    static bool wellFormed(int32_t rows, int32_t columns, std::span<const int32_t> columnStarts,
                           std::span<const int32_t> rowIndices,
                           std::span<const double> values) noexcept;
    /// The n × n identity.
    static TsparseMatrix identity(int32_t n);

    int32_t rows() const noexcept { return fRows; }
    int32_t columns() const noexcept { return fColumns; }
    /// Number of stored entries (explicit zeros included).
    int64_t nonZeros() const noexcept { return int64_t(fRowIndices.size()); }
    bool isSquare() const noexcept { return fRows == fColumns; }

    /// The value at (row, column); 0 outside the pattern or outside the matrix.
    double value(int32_t row, int32_t column) const noexcept;
    /// True when (row, column) is in the pattern.
    bool contains(int32_t row, int32_t column) const noexcept;
    /// Sets an entry of the pattern. 0 on success; -1 when (row, column) is not in the pattern
    /// (the pattern never changes here) or the value is not finite.
    int32_t setValue(int32_t row, int32_t column, double value);
    /// Sets every stored value to 0, keeping the pattern (the start of a refill).
    void zeroValuesIt() noexcept;

    /// The compressed-column arrays: columns() + 1 offsets, then the row index and the value of
    /// each entry. The values may be written; the pattern may not.
    std::span<const int32_t> columnStarts() const noexcept { return fColumnStarts; }
    std::span<const int32_t> rowIndices() const noexcept { return fRowIndices; }
    std::span<const double> values() const noexcept { return fValues; }
    std::span<double> values() noexcept { return fValues; }

    /// y = A·x. 0 on success; -1 when x does not have columns() or y rows() elements.
    int32_t multiply(std::span<const double> x, std::span<double> y) const;
    /// y = alpha·A·x + beta·y, same results as `multiply`.
    int32_t multiplyAdd(std::span<const double> x, std::span<double> y, double alpha = 1.0,
                        double beta = 1.0) const;
    /// y = Aᵀ·x. 0 on success; -1 when x does not have rows() or y columns() elements.
    int32_t multiplyTransposed(std::span<const double> x, std::span<double> y) const;
    /// result = this · other. 0 on success; -1 (result unchanged) when the inner sizes differ.
    int32_t product(const TsparseMatrix& other, TsparseMatrix& result) const;
    /// result = alpha·this + beta·other, the union of the patterns. 0 on success; -1 (result
    /// unchanged) when the sizes differ or a factor is not finite.
    int32_t sum(const TsparseMatrix& other, TsparseMatrix& result, double alpha = 1.0,
                double beta = 1.0) const;
    /// this += other, see `sum`.
    int32_t addIt(const TsparseMatrix& other);

    /// The transpose.
    TsparseMatrix transpose() const;
    /// Transposes in place.
    void transposeIt();
    /// Multiplies every value by `factor`. 0 on success; -1 (unchanged) when it is not finite.
    int32_t scaleIt(double factor);
    /// A copy scaled by `factor`; a non-finite factor gives an unchanged copy and reports.
    TsparseMatrix scale(double factor) const;

    /// The main diagonal, min(rows, columns) values (0 where the pattern has no entry).
    std::vector<double> diagonal() const;
    /// Stored entries of each row (rows() counts) and of each column (columns() counts).
    std::vector<int32_t> rowCounts() const;
    std::vector<int32_t> columnCounts() const;
    /// True when square and |a(i,j) - a(j,i)| ≤ tolerance·max|a| for every pair (an entry absent
    /// on one side counts as 0).
    bool isSymmetric(double tolerance = 0.0) const;
    /// True when the other matrix has the same sizes and the same pattern (values ignored).
    bool samePattern(const TsparseMatrix& other) const noexcept;

    /// Exact comparison of sizes, patterns and values.
    bool operator==(const TsparseMatrix& other) const noexcept;

    /// Why the last failing call failed ("" when none has).
    const char* errorMessage() const noexcept { return fError.c_str(); }

    /// Writes sizes and counts; with flags & 1 also every entry, column by column.
    void debug(TdebugOutput& out, unsigned flags) const;

private:
    int32_t fail(std::string why) const;

    int32_t fRows = 0;
    int32_t fColumns = 0;
    std::vector<int32_t> fColumnStarts = std::vector<int32_t>(1, 0);
    std::vector<int32_t> fRowIndices;
    std::vector<double> fValues;
    mutable std::string fError;
};

namespace foundation::detail {
/// Records a failure of the sparse subsystem: reports `why` through the installed error handler
/// (if any) and returns -1.
FOUNDATION_API int32_t sparseReport(const std::string& why);
} // namespace foundation::detail
