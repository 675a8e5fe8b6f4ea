// 4x4 transformation matrices in the row-vector convention (p' = p·M, translation in the fourth
// row, so A·B applies A first), their stacks and arrays. One class template serves both
// precisions. The products, which sit on every hot path, are inline with fixed-size loops the
// compiler unrolls and vectorises; the inversions, the adjoint and the diagnostics are defined
// once in the .cpp and instantiated there for float and double. This header also brings in the
// point and vector header: including either gives the whole point, vector and matrix interface.
#pragma once

#include <foundation/container/Tarray.h>
#include <foundation/core/api.h>
#include <foundation/geometry/T4dDblVector.h>
#include <foundation/geometry/fwd.h>

#include <cmath>
#include <type_traits>

class TdebugOutput;

namespace foundation::detail {

/// A 4x4 matrix of R, stored row by row, identity by default. Row i is `m[i]`; `M[i]` gives a
/// pointer to it and `M(i, j)` one value, neither checking its index. The single-precision twin
/// lacks the affine products and isAffine and adds convertItForTangents.
template <class R> class FOUNDATION_API T4dMatrixOf {
public:
    /// The values, row by row.
    R m[4][4];

    /// The identity.
    constexpr T4dMatrixOf() noexcept
        : m{{R(1), R(0), R(0), R(0)},
            {R(0), R(1), R(0), R(0)},
            {R(0), R(0), R(1), R(0)},
            {R(0), R(0), R(0), R(1)}} {}
    /// The sixteen values row by row.
    constexpr T4dMatrixOf(R a00, R a01, R a02, R a03, R a10, R a11, R a12, R a13, R a20, R a21,
                          R a22, R a23, R a30, R a31, R a32, R a33) noexcept
        : m{{a00, a01, a02, a03},
            {a10, a11, a12, a13},
            {a20, a21, a22, a23},
            {a30, a31, a32, a33}} {}
    /// The product A·B.
    T4dMatrixOf(const T4dMatrixOf& A, const T4dMatrixOf& B) noexcept { setToProduct(A, B); }
    /// The single-precision matrix of a double one.
    template <class S>
    requires(kIsFloat<R>&& kIsDouble<S>) constexpr T4dMatrixOf(const T4dMatrixOf<S>& M) noexcept {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                m[i][j] = static_cast<R>(M.m[i][j]);
    }
    /// The double matrix of a single-precision one.
    template <class S>
    requires(kIsDouble<R>&& kIsFloat<S>) constexpr explicit T4dMatrixOf(
        const T4dMatrixOf<S>& M) noexcept {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                m[i][j] = M.m[i][j];
    }
    /// The double matrix of this single-precision one.
    T4dMatrixOf<double> T4dDblMatrixOf() const noexcept requires kIsFloat<R> {
        return T4dMatrixOf<double>(*this);
    }

    /// Row `row`; no range check.
    R* operator[](unsigned row) noexcept { return m[row]; }
    const R* operator[](unsigned row) const noexcept { return m[row]; }
    /// The value at (`row`, `column`); no range check.
    R& operator()(short row, short column) noexcept { return m[row][column]; }
    const R& operator()(short row, short column) const noexcept { return m[row][column]; }

    /// Makes this matrix the identity.
    constexpr T4dMatrixOf& setToIdentity() noexcept { return *this = T4dMatrixOf(); }

    /// this = A·B; either operand may be this matrix.
    T4dMatrixOf& setToProduct(const T4dMatrixOf& A, const T4dMatrixOf& B) noexcept {
        R r[4][4];
        for (int i = 0; i < 4; ++i) {
            const R a0 = A.m[i][0], a1 = A.m[i][1], a2 = A.m[i][2], a3 = A.m[i][3];
            for (int j = 0; j < 4; ++j)
                r[i][j] = a0 * B.m[0][j] + a1 * B.m[1][j] + a2 * B.m[2][j] + a3 * B.m[3][j];
        }
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                m[i][j] = r[i][j];
        return *this;
    }
    /// this·B.
    T4dMatrixOf operator*(const T4dMatrixOf& B) const noexcept { return T4dMatrixOf(*this, B); }
    /// this = this·B (B applied after this).
    T4dMatrixOf& operator*=(const T4dMatrixOf& B) noexcept { return setToProduct(*this, B); }
    /// Not defined: a vector converts to its translation matrix, so without these `M * v` would
    /// silently compose a translation. Multiply the vector by the matrix (`v * M`) or use
    /// `v.premultBy(M)` for the column product.
    T4dMatrixOf operator*(const T4dVectorOf<R>&) const = delete;
    T4dMatrixOf& operator*=(const T4dVectorOf<R>&) = delete;
    /// this = B·this (B applied before this).
    T4dMatrixOf& premultBy(const T4dMatrixOf& B) noexcept { return setToProduct(B, *this); }

    /// this = A·B taken as affine matrices: the 3x3 blocks multiplied, the translation row A's
    /// translation times B's block plus B's translation, the fourth column (0, 0, 0, 1) whatever
    /// the operands hold. Either operand may be this matrix.
    T4dMatrixOf& affineProduct(const T4dMatrixOf& A,
                               const T4dMatrixOf& B) noexcept requires kIsDouble<R> {
        R r[4][3];
        for (int i = 0; i < 4; ++i) {
            const R a0 = A.m[i][0], a1 = A.m[i][1], a2 = A.m[i][2];
            const R t = i == 3 ? R(1) : R(0);
            for (int j = 0; j < 3; ++j)
                r[i][j] = a0 * B.m[0][j] + a1 * B.m[1][j] + a2 * B.m[2][j] + t * B.m[3][j];
        }
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 3; ++j)
                m[i][j] = r[i][j];
            m[i][3] = i == 3 ? R(1) : R(0);
        }
        return *this;
    }
    /// this = affineProduct(B, this).
    T4dMatrixOf& affinePremultBy(const T4dMatrixOf& B) noexcept requires kIsDouble<R> {
        return affineProduct(B, *this);
    }
    /// this = affineProduct(this, B).
    T4dMatrixOf& affinePostmultBy(const T4dMatrixOf& B) noexcept requires kIsDouble<R> {
        return affineProduct(*this, B);
    }

    /// Element-wise sum.
    T4dMatrixOf& operator+=(const T4dMatrixOf& B) noexcept {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                m[i][j] += B.m[i][j];
        return *this;
    }
    /// Element-wise difference.
    T4dMatrixOf& operator-=(const T4dMatrixOf& B) noexcept {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                m[i][j] -= B.m[i][j];
        return *this;
    }
    /// Scales all sixteen values.
    T4dMatrixOf& operator*=(double s) noexcept {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                m[i][j] = static_cast<R>(m[i][j] * s);
        return *this;
    }
    /// A copy with all sixteen values scaled.
    T4dMatrixOf operator*(double s) const noexcept { return T4dMatrixOf(*this) *= s; }

    /// Inverts in place by Gauss-Jordan elimination with partial pivoting. Never fails: a
    /// singular matrix gives a finite, meaningless result (test the determinant first when that
    /// matters). Pivots at or below 1e-15 (double) or 1e-5 (single) in magnitude are skipped;
    /// the zero matrix stays the zero matrix.
    T4dMatrixOf& invertIt() noexcept;
    /// An inverted copy (see invertIt).
    T4dMatrixOf inverse() const noexcept { return T4dMatrixOf(*this).invertIt(); }
    /// Inverts through the adjoint divided by the determinant when that is safely positive
    /// (above 9.999899747378751e-6 in double, above 0 in single precision); otherwise (small,
    /// zero or negative determinant) as invertIt.
    T4dMatrixOf& fastInvertIt() noexcept;
    /// An inverted copy (see fastInvertIt).
    T4dMatrixOf fastInverse() const noexcept { return T4dMatrixOf(*this).fastInvertIt(); }
    /// Replaces the matrix by its classical adjoint (the transposed matrix of cofactors).
    T4dMatrixOf& adjointIt() noexcept;
    /// The classical adjoint.
    T4dMatrixOf adjoint() const noexcept { return T4dMatrixOf(*this).adjointIt(); }
    /// Transposes in place.
    T4dMatrixOf& transposeIt() noexcept {
        for (int i = 0; i < 4; ++i)
            for (int j = i + 1; j < 4; ++j) {
                const R t = m[i][j];
                m[i][j] = m[j][i];
                m[j][i] = t;
            }
        return *this;
    }
    /// A transposed copy.
    T4dMatrixOf transpose() const noexcept { return T4dMatrixOf(*this).transposeIt(); }
    /// Re-orthonormalises the rotation block: row 0 normalised, row 2 the normalised cross
    /// product of row 0 and row 1, row 1 the normalised cross product of rows 2 and 0. The
    /// fourth column and the translation row are untouched; a degenerate row stays as computed.
    T4dMatrixOf& homogenizeIt() noexcept;
    /// A re-orthonormalised copy (see homogenizeIt).
    T4dMatrixOf homogenize() const noexcept { return T4dMatrixOf(*this).homogenizeIt(); }
    /// The matrix for surface normals, in place: translation cleared, inverted (invertIt),
    /// transposed.
    T4dMatrixOf& convertItForNormals() noexcept;
    /// The matrix for surface normals (see convertItForNormals).
    T4dMatrixOf convertForNormals() const noexcept {
        return T4dMatrixOf(*this).convertItForNormals();
    }
    /// The matrix for surface tangents, in place: only the translation row is cleared.
    T4dMatrixOf& convertItForTangents() noexcept requires kIsFloat<R> {
        m[3][0] = m[3][1] = m[3][2] = R(0);
        return *this;
    }

    /// Exact comparison of all sixteen values.
    friend bool operator==(const T4dMatrixOf& A, const T4dMatrixOf& B) noexcept {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                if (A.m[i][j] != B.m[i][j])
                    return false;
        return true;
    }
    /// Whether every one of the sixteen absolute differences is at most `tol`.
    bool equivalent(const T4dMatrixOf& B, double tol) const noexcept {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                if (!(std::fabs(static_cast<double>(m[i][j]) - B.m[i][j]) <= tol))
                    return false;
        return true;
    }
    /// Whether the projective column is (0, 0, 0, 1) within 1e-10.
    bool isAffine() const noexcept requires kIsDouble<R> {
        return std::fabs(m[0][3]) <= 1e-10 && std::fabs(m[1][3]) <= 1e-10 &&
               std::fabs(m[2][3]) <= 1e-10 && std::fabs(m[3][3] - 1.0) <= 1e-10;
    }
    /// Whether the rows of the 3x3 block are mutually perpendicular (scalar products within
    /// 1e-10) and of equal, not necessarily unit, length (squared lengths within 1e-10 in double,
    /// 1e-5 in single precision). A uniformly scaled rotation counts as orthogonal.
    bool isOrthogonal() const noexcept;
    /// The determinant of the upper-left 3x3 block.
    R det3x3() const noexcept {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
               m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    }
    /// The full determinant, by cofactor expansion along the first row.
    R det4x4() const noexcept;

    /// Writes the matrix as a section headed "4x4 Matrix of doubles [address]" with one
    /// "| a b c d |" line per row. The flags have no effect on this text.
    void debug(TdebugOutput& out, unsigned flags = 0) const;
    /// debug on the standard-error debug sink.
    static void debugMe(const T4dMatrixOf& M, unsigned flags = 0);
};

/// A stack of whole matrices over Tstack, growing four at a time.
template <class R> class FOUNDATION_API TmatrixStackOf : public Tstack {
public:
    /// An empty stack.
    TmatrixStackOf() noexcept : Tstack(sizeof(T4dMatrixOf<R>)) {}
    /// Pushes a copy of `M` as the new top. Returns 0.
    int push(const T4dMatrixOf<R>& M) {
        pushElement(&M);
        return 0;
    }
    /// Copies the top into `M` and removes it; false (M untouched) when the stack is empty.
    bool pop(T4dMatrixOf<R>& M) noexcept { return popElement(&M); }
    /// Copies the top into `M`; false (M untouched) when the stack is empty.
    bool getTop(T4dMatrixOf<R>& M) const noexcept { return getTopElement(&M); }
};

} // namespace foundation::detail

/// A stack of double-precision matrices.
class FOUNDATION_API T4dDblMatrixStack : public foundation::detail::TmatrixStackOf<double> {};
/// A stack of single-precision matrices.
class FOUNDATION_API T4dFltMatrixStack : public foundation::detail::TmatrixStackOf<float> {};

/// An array of double-precision matrices by value.
FOUNDATION_TYPED_ARRAY(T4dDblMatrixArray, T4dDblMatrix);
/// An array of single-precision matrices by value.
FOUNDATION_TYPED_ARRAY(T4dFltMatrixArray, T4dFltMatrix);
