// The sparse matrix. Assembly sorts triplets by a counting pass per column (two linear passes,
// no comparison sort), which keeps refills of large meshes linear; products and sums use the
// classic column-by-column scatter with a marker array, so each result column is built once.
#include <foundation/sparse/TsparseMatrix.h>

#include <foundation/core/Treporter.h>
#include <foundation/diagnostics/TdebugOutput.h>
#include <foundation/string/Tstring.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

// Returns -1 whether or not an error handler is installed, so callers can write `return
// sparseReport(...)` and get the failure code in one step.
int32_t foundation::detail::sparseReport(const std::string& why) {
    if (theErrorHandler)
        theErrorHandler->reportError(Tstring(why.c_str()));
    return -1;
}

namespace {

// Builds a message with printf-style formatting into a fixed 256-byte buffer, so a longer message
// is cut to its first 255 characters by `snprintf`, which always ends the buffer with a
// terminator.
std::string formatted(const char* format, auto... arguments) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, arguments...);
    return buffer;
}

} // namespace

// Negative sizes are clamped to 0 before the offset array is sized, so a (-3, 2) request gives a 0
// × 2 matrix with offsets {0, 0, 0} and no entries.
TsparseMatrix::TsparseMatrix(int32_t rows, int32_t columns)
    : fRows(std::max(rows, 0)), fColumns(std::max(columns, 0)),
      fColumnStarts(size_t(std::max(columns, 0)) + 1, 0) {}

// `fError` is mutable, so const operations such as products and `scale` can still record why they
// failed before the failure goes to the shared reporter.
int32_t TsparseMatrix::fail(std::string why) const {
    fError = std::move(why);
    return foundation::detail::sparseReport(fError);
}

// Each column i gets exactly one entry, at row i, so column i + 1 starts at offset i + 1; a
// negative n gives the 0 × 0 matrix, because the constructor clamps and the loop does not run.
TsparseMatrix TsparseMatrix::identity(int32_t n) {
    TsparseMatrix m(n, n);
    for (int32_t i = 0; i < m.fColumns; ++i) {
        m.fColumnStarts[size_t(i) + 1] = i + 1;
        m.fRowIndices.push_back(i);
        m.fValues.push_back(1.0);
    }
    return m;
}

// Every triplet is checked before any member is touched, which is what keeps the matrix unchanged
// on failure; the work after that is two counting passes, first by row and then by column.
int32_t TsparseMatrix::setFromTriplets(int32_t rows, int32_t columns,
                                       std::span<const Ttriplet> triplets) {
    if (rows < 0 || columns < 0)
        return fail(formatted("sparse matrix: negative size %d x %d", rows, columns));
    // Positions into the bucket arrays are held in int32_t, so the triplet count must fit that
    // type before any counting starts.
    if (triplets.size() > size_t(std::numeric_limits<int32_t>::max()))
        return fail("sparse matrix: more than 2^31 - 1 triplets");
    for (size_t k = 0; k < triplets.size(); ++k) {
        const Ttriplet& t = triplets[k];
        if (t.fRow < 0 || t.fRow >= rows || t.fColumn < 0 || t.fColumn >= columns)
            return fail(formatted("sparse matrix: triplet %zu at (%d, %d) is outside the %d x %d "
                                  "matrix",
                                  k, t.fRow, t.fColumn, rows, columns));
        if (!std::isfinite(t.fValue))
            return fail(formatted("sparse matrix: triplet %zu at (%d, %d) has the value %g", k,
                                  t.fRow, t.fColumn, t.fValue));
    }
    // Bucket by column, then within each column sort by row through a second bucket pass over
    // the rows (the transpose of the transpose), and merge duplicates as they meet.
    std::vector<int32_t> rowStarts(size_t(rows) + 1, 0);
    // Counting row r into slot r + 1 and then taking running sums turns counts into start offsets;
    // for rows 0, 1, 1 the counts {0, 1, 2} become {0, 1, 3}.
    for (const Ttriplet& t : triplets)
        ++rowStarts[size_t(t.fRow) + 1];
    for (size_t i = 0; i < size_t(rows); ++i)
        rowStarts[i + 1] += rowStarts[i];
    std::vector<int32_t> byRowColumn(triplets.size());
    std::vector<double> byRowValue(triplets.size());
    {
        // `next` is a copy of the row starts without the final end offset, and each slot is
        // advanced as a triplet is placed in its row's bucket, so triplets keep their input order
        // within a row.
        std::vector<int32_t> next(rowStarts.begin(), rowStarts.end() - 1);
        for (const Ttriplet& t : triplets) {
            const int32_t at = next[size_t(t.fRow)]++;
            byRowColumn[size_t(at)] = t.fColumn;
            byRowValue[size_t(at)] = t.fValue;
        }
    }
    // Walking rows in order and appending to columns gives ascending rows in every column;
    // a duplicate is the same row appearing again at the tail of its column.
    std::vector<int32_t> count(size_t(columns) + 1, 0);
    // The same counting turns column counts into start offsets; `count` keeps these starts, and
    // `next` becomes the write cursor for each column.
    for (int32_t c : byRowColumn)
        ++count[size_t(c) + 1];
    for (size_t j = 0; j < size_t(columns); ++j)
        count[j + 1] += count[j];
    std::vector<int32_t> next(count.begin(), count.end() - 1);
    std::vector<int32_t> rowIndex(triplets.size());
    std::vector<double> value(triplets.size());
    // Example: triplets (1,0,2), (0,0,1), (1,0,3) in a 2 × 1 matrix give row 0 at slot 0 with
    // value 1, then row 1 at slot 1 with value 2; the next row-1 triplet sees row 1 at the tail
    // and adds 3, giving 5.
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t k = rowStarts[size_t(r)]; k < rowStarts[size_t(r) + 1]; ++k) {
            const size_t c = size_t(byRowColumn[size_t(k)]);
            const int32_t at = next[c];
            // The test `at > count[c]` stops the duplicate check from reading the last slot of the
            // previous column when this column is still empty.
            if (at > count[c] && rowIndex[size_t(at) - 1] == r) {
                value[size_t(at) - 1] += byRowValue[size_t(k)];
                continue;
            }
            rowIndex[size_t(at)] = r;
            value[size_t(at)] = byRowValue[size_t(k)];
            ++next[c];
        }
    // Close the gaps the duplicates left.
    std::vector<int32_t> starts(size_t(columns) + 1, 0);
    // Duplicates leave unused slots between `next[j]` and the start of the next column; moving
    // entries down to `out` closes them while keeping each column's order. In the example `out`
    // ends at 2 and starts become {0, 2}.
    int32_t out = 0;
    for (size_t j = 0; j < size_t(columns); ++j) {
        for (int32_t k = count[j]; k < next[j]; ++k) {
            rowIndex[size_t(out)] = rowIndex[size_t(k)];
            value[size_t(out)] = value[size_t(k)];
            ++out;
        }
        starts[j + 1] = out;
    }
    rowIndex.resize(size_t(out));
    value.resize(size_t(out));
    // The members are replaced only at the end, after every step has succeeded, and a success also
    // clears the stored message.
    fRows = rows;
    fColumns = columns;
    fColumnStarts = std::move(starts);
    fRowIndices = std::move(rowIndex);
    fValues = std::move(value);
    fError.clear();
    return 0;
}

// Arrays are taken by value and moved in on success, so a caller that moves its vectors in copies
// nothing; the checks match `wellFormed` and return early with the first fault found.
int32_t TsparseMatrix::setFromColumns(int32_t rows, int32_t columns,
                                      std::vector<int32_t> columnStarts,
                                      std::vector<int32_t> rowIndices, std::vector<double> values) {
    if (rows < 0 || columns < 0)
        return fail(formatted("sparse matrix: negative size %d x %d", rows, columns));
    // The size of `columnStarts` is checked first, so for a well-sized array `columnStarts[0]` is
    // always an element that exists.
    if (columnStarts.size() != size_t(columns) + 1 || columnStarts[0] != 0)
        return fail("sparse matrix: the column offsets do not match the column count");
    if (rowIndices.size() != size_t(columnStarts.back()) || values.size() != rowIndices.size())
        return fail("sparse matrix: the row indices or values do not match the last offset");
    for (size_t j = 0; j < size_t(columns); ++j) {
        if (columnStarts[j + 1] < columnStarts[j])
            return fail(formatted("sparse matrix: column %zu has a negative length", j));
        for (int32_t k = columnStarts[j]; k < columnStarts[j + 1]; ++k) {
            const int32_t r = rowIndices[size_t(k)];
            // Strict ascent within a column (r greater than the previous row) rules out duplicates
            // as well as disorder, which `findEntry`'s binary search depends on.
            if (r < 0 || r >= rows || (k > columnStarts[j] && r <= rowIndices[size_t(k) - 1]))
                return fail(formatted("sparse matrix: column %zu has rows out of range or out "
                                      "of order",
                                      j));
            if (!std::isfinite(values[size_t(k)]))
                return fail(formatted("sparse matrix: entry (%d, %zu) has the value %g", r, j,
                                      values[size_t(k)]));
        }
    }
    // Only now, after every entry has passed, are the arrays moved into the matrix.
    fRows = rows;
    fColumns = columns;
    fColumnStarts = std::move(columnStarts);
    fRowIndices = std::move(rowIndices);
    fValues = std::move(values);
    fError.clear();
    return 0;
}

// Has the same rules as `setFromColumns`, but reports nothing and records no message, so it can be
// used to test arrays without filling the error log.
bool TsparseMatrix::wellFormed(int32_t rows, int32_t columns, std::span<const int32_t> columnStarts,
                               std::span<const int32_t> rowIndices,
                               std::span<const double> values) noexcept {
    // The order of these tests matters: the size check comes first so `front` and `back` are read
    // only when they exist, and `max` keeps a negative last offset from turning into a huge size_t
    // before the explicit test rejects it.
    if (rows < 0 || columns < 0 || columnStarts.size() != size_t(columns) + 1 ||
        columnStarts[0] != 0 || rowIndices.size() != size_t(std::max(columnStarts.back(), 0)) ||
        values.size() != rowIndices.size() || columnStarts.back() < 0)
        return false;
    for (size_t j = 0; j < size_t(columns); ++j) {
        if (columnStarts[j + 1] < columnStarts[j])
            return false;
        for (int32_t k = columnStarts[j]; k < columnStarts[j + 1]; ++k) {
            const int32_t r = rowIndices[size_t(k)];
            if (r < 0 || r >= rows || (k > columnStarts[j] && r <= rowIndices[size_t(k) - 1]) ||
                !std::isfinite(values[size_t(k)]))
                return false;
        }
    }
    return true;
}

namespace {

// The position of (row, column) in the arrays, or -1.
int64_t findEntry(std::span<const int32_t> starts, std::span<const int32_t> rowIndices,
                  int32_t rows, int32_t columns, int32_t row, int32_t column) noexcept {
    // Out-of-range coordinates return -1 before any offset is read, so callers can pass any pair.
    if (row < 0 || row >= rows || column < 0 || column >= columns)
        return -1;
    const auto first = rowIndices.begin() + starts[size_t(column)];
    const auto last = rowIndices.begin() + starts[size_t(column) + 1];
    // Each column is sorted and has no duplicates, so a binary search over its slice finds the row
    // in logarithmic time, and the returned index is a position in the shared row and value
    // arrays.
    const auto at = std::lower_bound(first, last, row);
    return at != last && *at == row ? at - rowIndices.begin() : -1;
}

} // namespace

// An absent entry and a coordinate outside the matrix both read as 0.0, so the caller cannot tell
// them apart; use `contains` for that.
double TsparseMatrix::value(int32_t row, int32_t column) const noexcept {
    const int64_t at = findEntry(fColumnStarts, fRowIndices, fRows, fColumns, row, column);
    return at < 0 ? 0.0 : fValues[size_t(at)];
}

bool TsparseMatrix::contains(int32_t row, int32_t column) const noexcept {
    return findEntry(fColumnStarts, fRowIndices, fRows, fColumns, row, column) >= 0;
}

// Looks up the entry before it checks the value, so a coordinate outside the pattern is reported
// as such even when the value is also not finite.
int32_t TsparseMatrix::setValue(int32_t row, int32_t column, double value) {
    const int64_t at = findEntry(fColumnStarts, fRowIndices, fRows, fColumns, row, column);
    if (at < 0)
        return fail(formatted("sparse matrix: (%d, %d) is not in the pattern of the %d x %d "
                              "matrix",
                              row, column, fRows, fColumns));
    if (!std::isfinite(value))
        return fail(formatted("sparse matrix: the value %g for (%d, %d) is not finite", value, row,
                              column));
    fValues[size_t(at)] = value;
    return 0;
}

// Keeps the offsets and row indices, so a refill can then use `setValue` or the writable
// `values()` on the same pattern.
void TsparseMatrix::zeroValuesIt() noexcept {
    std::fill(fValues.begin(), fValues.end(), 0.0);
}

// With beta 0, `multiplyAdd` clears y first instead of reading it.
int32_t TsparseMatrix::multiply(std::span<const double> x, std::span<double> y) const {
    return multiplyAdd(x, y, 1.0, 0.0);
}

int32_t TsparseMatrix::multiplyAdd(std::span<const double> x, std::span<double> y, double alpha,
                                   double beta) const {
    if (x.size() != size_t(fColumns) || y.size() != size_t(fRows))
        return fail(formatted("sparse matrix: product of the %d x %d matrix with a vector of %zu "
                              "into %zu",
                              fRows, fColumns, x.size(), y.size()));
    // For beta 0, y is filled with zeros rather than multiplied by 0, so NaN or infinity left in y
    // beforehand cannot leak into the result (0 times NaN is NaN).
    if (beta == 0.0)
        std::fill(y.begin(), y.end(), 0.0);
    else if (beta != 1.0)
        for (double& v : y)
            v *= beta;
    const int32_t* starts = fColumnStarts.data();
    const int32_t* rowIndex = fRowIndices.data();
    const double* value = fValues.data();
    double* out = y.data();
    // The product is built one column at a time: alpha·x[j] is computed once per column and then
    // scattered into the rows that column holds.
    for (int32_t j = 0; j < fColumns; ++j) {
        const double xj = alpha * x[size_t(j)];
        for (int32_t k = starts[j]; k < starts[j + 1]; ++k)
            out[rowIndex[k]] += value[k] * xj;
    }
    return 0;
}

// Each result element y[j] is the dot product of column j with x, a read-only gather, so y is
// written in full and needs no clearing first.
int32_t TsparseMatrix::multiplyTransposed(std::span<const double> x, std::span<double> y) const {
    if (x.size() != size_t(fRows) || y.size() != size_t(fColumns))
        return fail(formatted("sparse matrix: transposed product of the %d x %d matrix with a "
                              "vector of %zu into %zu",
                              fRows, fColumns, x.size(), y.size()));
    for (int32_t j = 0; j < fColumns; ++j) {
        double s = 0.0;
        for (int32_t k = fColumnStarts[size_t(j)]; k < fColumnStarts[size_t(j) + 1]; ++k)
            s += fValues[size_t(k)] * x[size_t(fRowIndices[size_t(k)])];
        y[size_t(j)] = s;
    }
    return 0;
}

// Column j of the result is the sum of this matrix's columns, each weighted by an entry of the
// other matrix's column j; `result` is assigned only at the end, so it may alias either operand.
int32_t TsparseMatrix::product(const TsparseMatrix& other, TsparseMatrix& result) const {
    if (fColumns != other.fRows)
        return fail(formatted("sparse matrix: cannot multiply %d x %d by %d x %d", fRows, fColumns,
                              other.fRows, other.fColumns));
    std::vector<int32_t> starts(size_t(other.fColumns) + 1, 0);
    std::vector<int32_t> rowIndex;
    std::vector<double> value;
    // `mark[r]` records the last result column that touched row r, so it never needs resetting
    // between columns; `work[r]` is cleared the first time row r appears in a column.
    std::vector<int32_t> mark(size_t(fRows), -1);
    std::vector<double> work(size_t(fRows), 0.0);
    for (int32_t j = 0; j < other.fColumns; ++j) {
        const size_t begin = rowIndex.size();
        for (int32_t kb = other.fColumnStarts[size_t(j)]; kb < other.fColumnStarts[size_t(j) + 1];
             ++kb) {
            const int32_t col = other.fRowIndices[size_t(kb)];
            const double b = other.fValues[size_t(kb)];
            for (int32_t ka = fColumnStarts[size_t(col)]; ka < fColumnStarts[size_t(col) + 1];
                 ++ka) {
                const int32_t r = fRowIndices[size_t(ka)];
                // On the first touch the row joins this column's pattern; entries whose
                // contributions cancel to 0 stay in the pattern.
                if (mark[size_t(r)] != j) {
                    mark[size_t(r)] = j;
                    rowIndex.push_back(r);
                    work[size_t(r)] = 0.0;
                }
                work[size_t(r)] += fValues[size_t(ka)] * b;
            }
        }
        if (rowIndex.size() > size_t(std::numeric_limits<int32_t>::max()))
            return fail("sparse matrix: the product has more than 2^31 - 1 entries");
        // Rows arrive in the order the scatter found them, so each column is sorted to keep
        // ascending rows before the values are gathered from `work`.
        std::sort(rowIndex.begin() + std::ptrdiff_t(begin), rowIndex.end());
        for (size_t k = begin; k < rowIndex.size(); ++k)
            value.push_back(work[size_t(rowIndex[k])]);
        starts[size_t(j) + 1] = int32_t(rowIndex.size());
    }
    result.fRows = fRows;
    result.fColumns = other.fColumns;
    result.fColumnStarts = std::move(starts);
    result.fRowIndices = std::move(rowIndex);
    result.fValues = std::move(value);
    result.fError.clear();
    return 0;
}

// Merges the two sorted columns of the same index; `result` is assigned only after the whole
// merge, which is what lets `addIt` pass `*this` as the result.
int32_t TsparseMatrix::sum(const TsparseMatrix& other, TsparseMatrix& result, double alpha,
                           double beta) const {
    if (fRows != other.fRows || fColumns != other.fColumns)
        return fail(formatted("sparse matrix: cannot add %d x %d and %d x %d", fRows, fColumns,
                              other.fRows, other.fColumns));
    if (!std::isfinite(alpha) || !std::isfinite(beta))
        return fail("sparse matrix: a factor of the sum is not finite");
    std::vector<int32_t> starts(size_t(fColumns) + 1, 0);
    std::vector<int32_t> rowIndex;
    std::vector<double> value;
    // The sum has at most as many entries as both patterns together, so reserving that total
    // avoids growing the vectors.
    rowIndex.reserve(fRowIndices.size() + other.fRowIndices.size());
    value.reserve(rowIndex.capacity());
    // Both columns are sorted: merge them.
    for (int32_t j = 0; j < fColumns; ++j) {
        int32_t a = fColumnStarts[size_t(j)], aEnd = fColumnStarts[size_t(j) + 1];
        int32_t b = other.fColumnStarts[size_t(j)], bEnd = other.fColumnStarts[size_t(j) + 1];
        while (a < aEnd || b < bEnd) {
            // When one column runs out, its side takes `fRows` as a row one past any valid row, so
            // the other column drains alone.
            const int32_t ra = a < aEnd ? fRowIndices[size_t(a)] : fRows;
            const int32_t rb = b < bEnd ? other.fRowIndices[size_t(b)] : fRows;
            if (ra < rb) {
                rowIndex.push_back(ra);
                value.push_back(alpha * fValues[size_t(a++)]);
            } else if (rb < ra) {
                rowIndex.push_back(rb);
                value.push_back(beta * other.fValues[size_t(b++)]);
            } else {
                rowIndex.push_back(ra);
                value.push_back(alpha * fValues[size_t(a++)] + beta * other.fValues[size_t(b++)]);
            }
        }
        if (rowIndex.size() > size_t(std::numeric_limits<int32_t>::max()))
            return fail("sparse matrix: the sum has more than 2^31 - 1 entries");
        starts[size_t(j) + 1] = int32_t(rowIndex.size());
    }
    result.fRows = fRows;
    result.fColumns = fColumns;
    result.fColumnStarts = std::move(starts);
    result.fRowIndices = std::move(rowIndex);
    result.fValues = std::move(value);
    result.fError.clear();
    return 0;
}

// Uses `sum` with both factors 1; on a size mismatch this matrix is left unchanged.
int32_t TsparseMatrix::addIt(const TsparseMatrix& other) {
    return sum(other, *this);
}

// Counting sort by row: the row counts become column offsets of the transpose. Rows {1, 0, 1} give
// counts {1, 2} and starts {0, 1, 3}.
TsparseMatrix TsparseMatrix::transpose() const {
    TsparseMatrix t(fColumns, fRows);
    std::vector<int32_t>& starts = t.fColumnStarts;
    for (int32_t r : fRowIndices)
        ++starts[size_t(r) + 1];
    for (size_t i = 0; i < size_t(fRows); ++i)
        starts[i + 1] += starts[i];
    t.fRowIndices.resize(fRowIndices.size());
    t.fValues.resize(fValues.size());
    std::vector<int32_t> next(starts.begin(), starts.end() - 1);
    // Columns in ascending order give ascending rows in every column of the transpose.
    for (int32_t j = 0; j < fColumns; ++j)
        for (int32_t k = fColumnStarts[size_t(j)]; k < fColumnStarts[size_t(j) + 1]; ++k) {
            // Columns are visited in ascending j, so each column of the transpose receives its
            // rows already sorted.
            const int32_t at = next[size_t(fRowIndices[size_t(k)])]++;
            t.fRowIndices[size_t(at)] = j;
            t.fValues[size_t(at)] = fValues[size_t(k)];
        }
    return t;
}

// Builds a full transposed copy and assigns it, so it needs storage for a second matrix for a
// moment.
void TsparseMatrix::transposeIt() {
    *this = transpose();
}

// The factor is checked before any value changes, so a failure leaves all values as they were.
int32_t TsparseMatrix::scaleIt(double factor) {
    if (!std::isfinite(factor))
        return fail(formatted("sparse matrix: the scale factor %g is not finite", factor));
    for (double& v : fValues)
        v *= factor;
    return 0;
}

// The copy's message is carried over to this matrix's mutable `fError`, so the caller can read the
// failure from the original.
TsparseMatrix TsparseMatrix::scale(double factor) const {
    TsparseMatrix copy(*this);
    if (copy.scaleIt(factor) != 0)
        fError = copy.fError;
    return copy;
}

// Each diagonal element is found by a binary search, since the diagonal is not stored apart from
// the other entries.
std::vector<double> TsparseMatrix::diagonal() const {
    std::vector<double> d(size_t(std::min(fRows, fColumns)), 0.0);
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = value(int32_t(i), int32_t(i));
    return d;
}

// Row counts come from one pass over all row indices; column counts come straight from the offset
// differences.
std::vector<int32_t> TsparseMatrix::rowCounts() const {
    std::vector<int32_t> counts(size_t(fRows), 0);
    for (int32_t r : fRowIndices)
        ++counts[size_t(r)];
    return counts;
}

std::vector<int32_t> TsparseMatrix::columnCounts() const {
    std::vector<int32_t> counts(size_t(fColumns), 0);
    for (size_t j = 0; j < size_t(fColumns); ++j)
        counts[j] = fColumnStarts[j + 1] - fColumnStarts[j];
    return counts;
}

// The tolerance is relative to the largest magnitude stored: with tolerance 1e-6 and a largest
// value of 2, pairs may differ by up to 2e-6. A tolerance of 0 requires exact equality, and an
// empty square matrix is symmetric.
bool TsparseMatrix::isSymmetric(double tolerance) const {
    if (fRows != fColumns)
        return false;
    double largest = 0.0;
    for (double v : fValues)
        largest = std::max(largest, std::fabs(v));
    const double bound = tolerance * largest;
    const TsparseMatrix t = transpose();
    // Compare the two sorted columns entry by entry, an absent entry standing for 0.
    for (int32_t j = 0; j < fColumns; ++j) {
        // Column j of the transpose is row j of this matrix, so merging the two columns compares
        // each a(i, j) with a(j, i), an entry present on one side only being compared against 0.
        int32_t a = fColumnStarts[size_t(j)], aEnd = fColumnStarts[size_t(j) + 1];
        int32_t b = t.fColumnStarts[size_t(j)], bEnd = t.fColumnStarts[size_t(j) + 1];
        while (a < aEnd || b < bEnd) {
            const int32_t ra = a < aEnd ? fRowIndices[size_t(a)] : fRows;
            const int32_t rb = b < bEnd ? t.fRowIndices[size_t(b)] : fRows;
            double difference;
            if (ra < rb)
                difference = fValues[size_t(a++)];
            else if (rb < ra)
                difference = t.fValues[size_t(b++)];
            else
                difference = fValues[size_t(a++)] - t.fValues[size_t(b++)];
            if (std::fabs(difference) > bound)
                return false;
        }
    }
    return true;
}

// The vector comparisons check offsets and row indices element by element; values are compared
// only by `operator==`.
bool TsparseMatrix::samePattern(const TsparseMatrix& other) const noexcept {
    return fRows == other.fRows && fColumns == other.fColumns &&
           fColumnStarts == other.fColumnStarts && fRowIndices == other.fRowIndices;
}

bool TsparseMatrix::operator==(const TsparseMatrix& other) const noexcept {
    return samePattern(other) && fValues == other.fValues;
}

// Flag bit 1 adds one line per entry, with the value printed to 17 significant digits so it reads
// back as the same double.
void TsparseMatrix::debug(TdebugOutput& out, unsigned flags) const {
    out.beginSection("TsparseMatrix %d x %d, %lld entries", fRows, fColumns,
                     static_cast<long long>(nonZeros()));
    if (flags & 1)
        for (int32_t j = 0; j < fColumns; ++j)
            for (int32_t k = fColumnStarts[size_t(j)]; k < fColumnStarts[size_t(j) + 1]; ++k)
                out.print("(%d, %d) %.17g\n", fRowIndices[size_t(k)], j, fValues[size_t(k)]);
    out.endSection();
}
