// Matrix data: `TdataMatrix`, a letter holding either a plain 4x4 matrix or a full
// transformation (`TxformMatrix`, kept as its components). The value is held inline rather than
// through a pointer, so a matrix letter is one allocation.
//
// Arithmetic follows the matrices: + and - element by element, * the product this·other (other
// applied after this), / the product with the other's inverse; a number n stands for n times the
// identity (so * and / by a number scale all sixteen elements). Whenever a transformation takes
// part in arithmetic the result is the plain matrix computed from the composed matrices: a sum or
// a product of transformations is in general no transformation, and decomposing it back would
// lose its shear, pivots and projective parts. The ordering compares the determinants of the
// upper-left 3x3 blocks; equality compares composed matrices exactly.
//
// Binary form: a plain matrix is its 16 doubles row by row (128 bytes); a transformation is one
// 328-byte record of its components in their order (see kXformBytes below). Text form: a plain
// matrix is its 16 numbers; a transformation is the word "xform" followed either by all its
// components in the order Tfile writes them, or by named components.
#pragma once

#include <foundation/core/api.h>
#include <foundation/data/Tdata.h>
#include <foundation/geometry/T4dDblMatrix.h>
#include <foundation/geometry/TxformMatrix.h>

#include <variant>

FOUNDATION_METACLASS(TdataMatrix);

namespace foundation::detail {
enum class TdataOperation;
}

/// A matrix value (type name "matrix", tag "MATR"): a plain matrix or a transformation.
class FOUNDATION_API TdataMatrix : public TdataLetter {
    FOUNDATION_TYPED_CLASS(TdataMatrix)

    /// The binary form of a plain matrix: 16 big-endian doubles, row by row.
    static constexpr unsigned kMatrixBytes = 128;
    /// The binary form of a transformation, every number big-endian:
    ///   0 scale x, y, z; 24 rotation angles x, y, z; 48 rotation order (int32) and 4 zero bytes;
    ///  56 translation x, y, z; 80 shear xy, xz, yz; 104 scale pivot; 128 scale translation;
    /// 152 rotate pivot; 176 rotate translation (the pivots as stored, the vector from the pivot
    /// to the origin, each three doubles); 200 rotate orientation x, y, z, w; 232 joint
    /// orientation x, y, z, w; 264 joint scale x, y, z; 288 the combined rotation quaternion
    /// (written for readers that want it, recomputed when read); 320 a zero byte; 321 the flag
    /// byte (bit 0 use-joint-scale, bit 1 joint-scale-active, recomputed when read); 322 six zero
    /// bytes.
    static constexpr unsigned kXformBytes = 328;
    /// The earlier transformation record: the same without the joint orientation and the joint
    /// scale (the combined rotation at 232, the flag bytes at 264). Read only while
    /// TbatchGlobals::isOldXformMatrixFormat() is on; never written.
    static constexpr unsigned kOldXformBytes = 272;

    /// The identity matrix.
    TdataMatrix() noexcept = default;
    /// `n` times the identity.
    explicit TdataMatrix(double n) noexcept;
    explicit TdataMatrix(const T4dDblMatrix& matrix) noexcept : fValue(matrix) {}
    explicit TdataMatrix(const TxformMatrix& xform) noexcept : fValue(xform) {}
    /// The matrix value of `data`: a copy of its matrix letter, or n times the identity for a
    /// number n; otherwise TincompatibleData.
    explicit TdataMatrix(const Tdata& data);
    /// A copy of `letter`, which must be a TdataMatrix (else TincompatibleData).
    explicit TdataMatrix(const TdataLetter& letter);
    TdataMatrix(const TdataMatrix&) = default;
    TdataMatrix& operator=(const TdataMatrix&) = default;
    TdataMatrix& operator=(double n) noexcept;
    TdataMatrix& operator=(const T4dDblMatrix& matrix) noexcept;
    TdataMatrix& operator=(const TxformMatrix& xform) noexcept;
    TdataMatrix& operator=(const Tdata& data);
    TdataMatrix& operator=(const TdataLetter& letter);
    ~TdataMatrix() override;

    /// Whether the value is a transformation.
    bool isXform() const noexcept { return std::holds_alternative<TxformMatrix>(fValue); }
    /// The plain matrix, or the transformation's composed matrix.
    T4dDblMatrix matrix() const noexcept;
    /// The transformation, or the plain matrix decomposed into one.
    TxformMatrix xformMatrix() const noexcept;
    /// The plain matrix to change in place; a transformation is first replaced by its composed
    /// matrix.
    T4dDblMatrix& writableMatrix() noexcept;
    /// The transformation to change in place; a plain matrix is first replaced by its
    /// decomposition (see TxformMatrix::extractVectorsFromMatrix).
    TxformMatrix& writableXformMatrix() noexcept;
    /// Exchanges the values of this letter and `other` (kinds included).
    void switchMemory(TdataMatrix& other) noexcept { fValue.swap(other.fValue); }

    /// The identity again.
    void reset() override;
    TdataLetter* copy() const override;
    /// "TdataMatrix <address>", "Matrix <address>" and the matrix (the composed one for a
    /// transformation).
    void debug(TdebugOutput& out, unsigned flags) const override;

    bool operator==(const Tdata& other) const override;
    bool operator==(const TdataLetter& other) const override;
    bool operator!=(const Tdata& other) const override;
    bool operator!=(const TdataLetter& other) const override;
    bool operator<=(const Tdata& other) const override;
    bool operator<=(const TdataLetter& other) const override;
    bool operator>=(const Tdata& other) const override;
    bool operator>=(const TdataLetter& other) const override;
    bool operator<(const Tdata& other) const override;
    bool operator<(const TdataLetter& other) const override;
    bool operator>(const Tdata& other) const override;
    bool operator>(const TdataLetter& other) const override;
    TdataLetter& operator+=(const Tdata& other) override;
    TdataLetter& operator+=(const TdataLetter& other) override;
    TdataLetter& operator-=(const Tdata& other) override;
    TdataLetter& operator-=(const TdataLetter& other) override;
    TdataLetter& operator*=(const Tdata& other) override;
    TdataLetter& operator*=(const TdataLetter& other) override;
    TdataLetter& operator/=(const Tdata& other) override;
    TdataLetter& operator/=(const TdataLetter& other) override;

    /// The value as a number: the determinant of the 3x3 block.
    double doubleValue() const override;
    /// Reads a plain matrix when the remaining size is a multiple of 128 bytes, a transformation
    /// when it is a multiple of 328 (or of 272 with the compatibility switch on), and consumes
    /// one record; -1 (nothing consumed, value unchanged) for any other size or a rotation order
    /// outside 0 to 5.
    int readBinary(TiffTag tag, unsigned long& remaining, const void*& cursor) override;
    int writeBinary(TiffFile& file) override;
    /// 16 numbers, or "xform" and a transformation (see the file comment).
    int readASCII(TargList& args, unsigned& index, long type) override;
    int writeASCII(Tfile& file, long type) override;

    // The typed forms of the relations and compound assignments.
    bool operator==(const TdataMatrix& other) const;
    bool operator!=(const TdataMatrix& other) const;
    bool operator<=(const TdataMatrix& other) const;
    bool operator>=(const TdataMatrix& other) const;
    bool operator<(const TdataMatrix& other) const;
    bool operator>(const TdataMatrix& other) const;
    TdataMatrix& operator+=(const TdataMatrix& other);
    TdataMatrix& operator-=(const TdataMatrix& other);
    TdataMatrix& operator*=(const TdataMatrix& other);
    TdataMatrix& operator/=(const TdataMatrix& other);

    /// The 328-byte record of `xform` (see kXformBytes).
    static void encodeXform(const TxformMatrix& xform, unsigned char* record) noexcept;
    /// The transformation of a record of `size` bytes (kXformBytes or kOldXformBytes); false,
    /// `xform` untouched, when the rotation order is outside 0 to 5.
    static bool decodeXform(const unsigned char* record, unsigned size,
                            TxformMatrix& xform) noexcept;

private:
    const TdataMatrix& sameClass(const TdataLetter& other) const;
    /// The matrix of `other` for arithmetic: a matrix letter's matrix, or n·I for a number.
    T4dDblMatrix operand(const Tdata& other) const;
    TdataMatrix& combine(foundation::detail::TdataOperation op, const T4dDblMatrix& other);

    std::variant<T4dDblMatrix, TxformMatrix> fValue;
};
