// The out-of-line matrix operations, written once over the scalar type and instantiated for
// float and double: Gauss-Jordan inversion, the adjoint and the inversion through it,
// re-orthonormalisation, the orthogonality test, the 4x4 determinant and the debug dump.
#include <foundation/geometry/T4dDblMatrix.h>

#include <foundation/diagnostics/TdebugOutput.h>

#include <cinttypes>
#include <cstdint>

namespace foundation::detail {

namespace {

// The magnitude a pivot or a diagonal value must exceed to be divided by.
template <class R> constexpr R kPivotThreshold = kIsDouble<R> ? R(1e-15) : R(1e-5);

// The cofactors of the whole matrix from the twelve 2x2 determinants of rows 0-1 and rows 2-3.
// Written into `adj` already transposed (the adjoint). The first column of the adjoint holds the
// cofactors of the first row, so det4x4 and fastInvertIt expand along the first row with
// exactly the same arithmetic.
template <class R> void adjointOf(const R (&a)[4][4], R (&adj)[4][4]) noexcept {
    const R s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    const R s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    const R s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    const R s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    const R s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    const R s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    const R c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    const R c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    const R c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    const R c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    const R c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    const R c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
    adj[0][0] = a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3;
    adj[0][1] = -a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3;
    adj[0][2] = a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3;
    adj[0][3] = -a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3;
    adj[1][0] = -a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1;
    adj[1][1] = a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1;
    adj[1][2] = -a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1;
    adj[1][3] = a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1;
    adj[2][0] = a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0;
    adj[2][1] = -a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0;
    adj[2][2] = a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0;
    adj[2][3] = -a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0;
    adj[3][0] = -a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0;
    adj[3][1] = a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0;
    adj[3][2] = -a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0;
    adj[3][3] = a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0;
}

// The determinant from the matrix and its adjoint: the first row times its cofactors.
template <class R> R determinantOf(const R (&a)[4][4], const R (&adj)[4][4]) noexcept {
    return a[0][0] * adj[0][0] + a[0][1] * adj[1][0] + a[0][2] * adj[2][0] + a[0][3] * adj[3][0];
}

template <class R> bool isZero(const R (&a)[4][4]) noexcept {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (a[i][j] != R(0))
                return false;
    return true;
}

} // namespace

template <class R> T4dMatrixOf<R>& T4dMatrixOf<R>::invertIt() noexcept {
    constexpr R kThreshold = kPivotThreshold<R>;
    // A is the working copy, B accumulates the inverse. The steps are those of the textbook
    // elimination, written so that the compiler keeps both matrices in registers and runs
    // straight through, which makes it several times faster than the obvious loops:
    //  - every loop is unrolled completely, so that each entry has a fixed place;
    //  - the pivot row is swapped in by selecting, entry by entry, rather than by a branch
    //    whose direction depends on the data and so is mispredicted half the time;
    //  - a pivot or diagonal too small to divide by selects the entries as they were, rather
    //    than branching round the arithmetic: the singular cases come out as designed;
    //  - each row is scaled by the reciprocal of its pivot instead of being divided by it
    //    (4 divisions instead of 28), which changes the result by rounding only; the
    //    reciprocal is taken once and serves the factors below the pivot and the row itself.
    // Only the entries of A right of the diagonal are read again once a column is done, so
    // the others are left as they are.
    R a[4][4], b[4][4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i)
#pragma GCC unroll 4
        for (int c = 0; c < 4; ++c) {
            a[i][c] = m[i][c];
            b[i][c] = i == c ? R(1) : R(0);
        }

    // The reciprocal of each row's diagonal once it is final, 0 where the diagonal is too
    // small to divide by. Row j's diagonal is final when column j has been pivoted: later
    // columns change and swap only rows below it.
    R reciprocal[4];
#pragma GCC unroll 4
    for (int j = 0; j < 3; ++j) {
        // Partial pivoting by squared magnitude; on a tie the earlier row stays.
        int pivotRow = j;
        R best = a[j][j] * a[j][j];
#pragma GCC unroll 4
        for (int i = j + 1; i < 4; ++i) {
            const R s = a[i][j] * a[i][j];
            const bool larger = s > best;
            pivotRow = larger ? i : pivotRow;
            best = larger ? s : best;
        }
        // Rows j and pivotRow trade places; every other row stays.
#pragma GCC unroll 4
        for (int r = j + 1; r < 4; ++r) {
            const bool swap = pivotRow == r;
#pragma GCC unroll 4
            for (int c = j; c < 4; ++c) {
                const R x = a[j][c], y = a[r][c];
                a[j][c] = swap ? y : x;
                a[r][c] = swap ? x : y;
            }
#pragma GCC unroll 4
            for (int c = 0; c < 4; ++c) {
                const R x = b[j][c], y = b[r][c];
                b[j][c] = swap ? y : x;
                b[r][c] = swap ? x : y;
            }
        }
        const R pivot = a[j][j];
        const bool usable = std::fabs(pivot) > kThreshold;
        const R inverse = R(1) / (usable ? pivot : R(1));
        reciprocal[j] = usable ? inverse : R(0);
#pragma GCC unroll 4
        for (int i = j + 1; i < 4; ++i) {
            const R f = a[i][j] * inverse;
#pragma GCC unroll 4
            for (int c = j + 1; c < 4; ++c) {
                const R v = a[i][c] - f * a[j][c];
                a[i][c] = usable ? v : a[i][c];
            }
#pragma GCC unroll 4
            for (int c = 0; c < 4; ++c) {
                const R v = b[i][c] - f * b[j][c];
                b[i][c] = usable ? v : b[i][c];
            }
        }
    }
    reciprocal[3] = std::fabs(a[3][3]) > kThreshold ? R(1) / a[3][3] : R(0);

    // Rows whose diagonal is too small to divide by are left as they are: a singular matrix
    // gives a finite result instead of infinities.
    bool divided = false;
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        const R inverse = reciprocal[i];
        const bool usable = inverse != R(0);
        divided = divided || usable;
#pragma GCC unroll 4
        for (int c = i + 1; c < 4; ++c)
            a[i][c] = usable ? a[i][c] * inverse : a[i][c];
#pragma GCC unroll 4
        for (int c = 0; c < 4; ++c)
            b[i][c] = usable ? b[i][c] * inverse : b[i][c];
    }

    // The zero matrix is the one input the elimination would turn into something unrelated (B
    // untouched, the identity); it stays the zero matrix. Only checked on the rare path where
    // no row had a usable diagonal.
    if (!divided && isZero(m))
        return *this;

#pragma GCC unroll 4
    for (int k = 1; k < 4; ++k) {
#pragma GCC unroll 4
        for (int i = 0; i < k; ++i) {
            const R f = a[i][k];
#pragma GCC unroll 4
            for (int c = k + 1; c < 4; ++c)
                a[i][c] -= f * a[k][c];
#pragma GCC unroll 4
            for (int c = 0; c < 4; ++c)
                b[i][c] -= f * b[k][c];
        }
    }

#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i)
#pragma GCC unroll 4
        for (int c = 0; c < 4; ++c)
            m[i][c] = b[i][c];
    return *this;
}

template <class R> T4dMatrixOf<R>& T4dMatrixOf<R>::fastInvertIt() noexcept {
    R adj[4][4];
    adjointOf(m, adj);
    const R d = determinantOf(m, adj);
    // The double threshold sits just under 1e-5 (deliberately not 1e-5 itself, so that a
    // determinant of exactly 1e-5 takes the fast path); below it, and for any non-positive
    // determinant, the pivoting inversion is the safer one.
    bool fast;
    if constexpr (kIsDouble<R>)
        fast = d > 9.999899747378751e-6;
    else
        fast = d > R(0);
    if (!fast)
        return invertIt();
    const R r = R(1) / d;
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c)
            m[i][c] = adj[i][c] * r;
    return *this;
}

template <class R> T4dMatrixOf<R>& T4dMatrixOf<R>::adjointIt() noexcept {
    R adj[4][4];
    adjointOf(m, adj);
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c)
            m[i][c] = adj[i][c];
    return *this;
}

template <class R> R T4dMatrixOf<R>::det4x4() const noexcept {
    R adj[4][4];
    adjointOf(m, adj);
    return determinantOf(m, adj);
}

template <class R> T4dMatrixOf<R>& T4dMatrixOf<R>::homogenizeIt() noexcept {
    T4dVectorOf<R> a(m[0][0], m[0][1], m[0][2]);
    a.normalizeIt();
    const T4dVectorOf<R> row1(m[1][0], m[1][1], m[1][2]);
    T4dVectorOf<R> c = a.crossProduct(row1);
    c.normalizeIt();
    T4dVectorOf<R> b = c.crossProduct(a);
    b.normalizeIt();
    const T4dVectorOf<R>* rows[3] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i) {
        m[i][0] = rows[i]->x;
        m[i][1] = rows[i]->y;
        m[i][2] = rows[i]->z;
    }
    return *this;
}

template <class R> T4dMatrixOf<R>& T4dMatrixOf<R>::convertItForNormals() noexcept {
    m[3][0] = m[3][1] = m[3][2] = R(0);
    return invertIt().transposeIt();
}

template <class R> bool T4dMatrixOf<R>::isOrthogonal() const noexcept {
    constexpr R kLength = kIsDouble<R> ? R(1e-10) : R(1e-5);
    constexpr R kPerpendicular = R(1e-10);
    const T4dVectorOf<R> r0(m[0][0], m[0][1], m[0][2]);
    const T4dVectorOf<R> r1(m[1][0], m[1][1], m[1][2]);
    const T4dVectorOf<R> r2(m[2][0], m[2][1], m[2][2]);
    const R n0 = r0.norm();
    return std::fabs(r1.norm() - n0) <= kLength && std::fabs(r2.norm() - n0) <= kLength &&
           std::fabs(static_cast<R>(r0.dot(r1))) <= kPerpendicular &&
           std::fabs(static_cast<R>(r0.dot(r2))) <= kPerpendicular &&
           std::fabs(static_cast<R>(r1.dot(r2))) <= kPerpendicular;
}

template <class R> void T4dMatrixOf<R>::debug(TdebugOutput& out, unsigned) const {
    // The address is written over the full pointer width, as the other debug dumps write
    // addresses, rather than cut to 32 bits.
    out.beginSection("4x4 Matrix of doubles [%#" PRIxPTR "]", reinterpret_cast<uintptr_t>(this));
    for (int i = 0; i < 4; ++i)
        out.print("| %g %g %g %g |\n", static_cast<double>(m[i][0]), static_cast<double>(m[i][1]),
                  static_cast<double>(m[i][2]), static_cast<double>(m[i][3]));
    out.endSection();
}

template <class R> void T4dMatrixOf<R>::debugMe(const T4dMatrixOf& M, unsigned flags) {
    M.debug(TdebugOutput::sCerr(), flags);
}

#define FOUNDATION_INSTANTIATE_MATRIX(R)                                                           \
    template T4dMatrixOf<R>& T4dMatrixOf<R>::invertIt() noexcept;                                  \
    template T4dMatrixOf<R>& T4dMatrixOf<R>::fastInvertIt() noexcept;                              \
    template T4dMatrixOf<R>& T4dMatrixOf<R>::adjointIt() noexcept;                                 \
    template R T4dMatrixOf<R>::det4x4() const noexcept;                                            \
    template T4dMatrixOf<R>& T4dMatrixOf<R>::homogenizeIt() noexcept;                              \
    template T4dMatrixOf<R>& T4dMatrixOf<R>::convertItForNormals() noexcept;                       \
    template bool T4dMatrixOf<R>::isOrthogonal() const noexcept;                                   \
    template void T4dMatrixOf<R>::debug(TdebugOutput&, unsigned) const;                            \
    template void T4dMatrixOf<R>::debugMe(const T4dMatrixOf<R>&, unsigned);

FOUNDATION_INSTANTIATE_MATRIX(double)
FOUNDATION_INSTANTIATE_MATRIX(float)

#undef FOUNDATION_INSTANTIATE_MATRIX

} // namespace foundation::detail
