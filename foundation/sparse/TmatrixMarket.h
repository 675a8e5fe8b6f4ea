// TmatrixMarket: reads and writes Matrix Market exchange files (.mtx), the text form other
// numerical programs exchange sparse matrices in. Coordinate and array formats; real, integer
// and pattern fields; general, symmetric and skew-symmetric matrices. Numbers are written as the
// shortest text that reads back to the same double, so a write followed by a read is exact.
// A reader trusts nothing the header claims: storage grows with the entries actually read, and a
// malformed or truncated file gives -1 with a message naming its line.
#pragma once

#include <foundation/core/api.h>

#include <cstdint>
#include <string>
#include <string_view>

class TsparseMatrix;

/// Matrix Market reader and writer. The form a file declared is kept after a read; the form to
/// write is set beforehand (coordinate, real, general unless told otherwise).
class FOUNDATION_API TmatrixMarket {
public:
    enum Tformat : int32_t { kCoordinate = 0, kArray = 1 };
    enum Tfield : int32_t { kReal = 0, kInteger = 1, kPattern = 2 };
    enum Tsymmetry : int32_t { kGeneral = 0, kSymmetric = 1, kSkewSymmetric = 2 };

    /// Reads the file `path` into `matrix`. 0 on success; -1 (matrix unchanged) when the file
    /// cannot be read or is not a well-formed Matrix Market matrix of a supported kind (complex
    /// and hermitian complex matrices are not): `errorMessage` names the line.
    int32_t read(const char* path, TsparseMatrix& matrix);
    /// Reads a file's text held in memory. Same results as `read`. Symmetric files store one
    /// triangle: the other is filled in. Duplicate coordinate entries are summed; explicit zeros
    /// of a coordinate file stay in the pattern, zeros of an array file do not.
    int32_t readText(std::string_view text, TsparseMatrix& matrix);

    /// Writes `matrix` to `path` in the form set. 0 on success; -1 when the file cannot be
    /// written or the matrix does not fit the form (not symmetric for kSymmetric, a value that
    /// is not a whole number for kInteger).
    int32_t write(const char* path, const TsparseMatrix& matrix);
    /// Writes into `text` (replaced). Same results as `write`.
    int32_t writeText(const TsparseMatrix& matrix, std::string& text);

    /// The form to write; after a successful read, the form the file declared.
    void setFormat(Tformat format) noexcept { fFormat = format; }
    void setField(Tfield field) noexcept { fField = field; }
    void setSymmetry(Tsymmetry symmetry) noexcept { fSymmetry = symmetry; }
    Tformat format() const noexcept { return fFormat; }
    Tfield field() const noexcept { return fField; }
    Tsymmetry symmetry() const noexcept { return fSymmetry; }
    /// Compressed columns hold an index per column (and assembly one per row) whatever the
    /// entries, so a size line alone could ask for gigabytes: reading refuses rows or columns
    /// beyond this bound (by default 2^24, 64 MB of indices), which a caller raises for larger
    /// matrices.
    static constexpr int32_t kDefaultLargestDimension = int32_t(1) << 24;
    void setLargestDimension(int32_t largest) noexcept { fLargestDimension = largest; }
    int32_t largestDimension() const noexcept { return fLargestDimension; }
    /// The entry count the last file read declared (rows × columns for the array format).
    int64_t declaredEntries() const noexcept { return fDeclaredEntries; }

    /// Why the last failing call failed ("" after success).
    const char* errorMessage() const noexcept { return fError.c_str(); }

private:
    int32_t fail(std::string why);
    int32_t parse(std::string_view text, TsparseMatrix& matrix);

    int32_t fLargestDimension = kDefaultLargestDimension;
    Tformat fFormat = kCoordinate;
    Tfield fField = kReal;
    Tsymmetry fSymmetry = kGeneral;
    int64_t fDeclaredEntries = 0;
    std::string fError;
    std::string fSource;
};
