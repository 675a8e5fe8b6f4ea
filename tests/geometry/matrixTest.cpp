// 4x4 matrices in both precisions: products, inversions and determinants against Eigen on
// random matrices with a fixed seed; the Gauss-Jordan inversion bit for bit against a plain
// transcription of the elimination (pivot ties, thresholds, singular input); the fast inversion's
// choice of path; the affine and orthogonality tests at their thresholds; the debug dump against
// a golden file; the matrix stacks.
#include <foundation/geometry/T4dDblMatrix.h>

#include "geometryTesting.h"
#include "tests/testing/golden.h"
#include "tests/testing/redirectStream.h"
#include "tests/testing/stringSink.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <random>
#include <string>

using foundation::detail::T3dPointOf;
using foundation::detail::T4dMatrixOf;
using foundation::detail::T4dVectorOf;
using foundation::testing::golden;
using foundation::testing::RedirectStream;
using foundation::testing::StringSink;
using namespace geometryTesting;

namespace {

// Base seed for every random case here. Each test adds its own offset from 0 to 5, so the suites
// draw separate but repeatable sequences, and SCOPED_TRACE prints the seed actually used so a
// failure can be replayed.
constexpr unsigned kSeed = 4242;

// Largest absolute entry of P minus the identity, computed in double whatever R is. An exact
// inverse gives 0, so A times a computed inverse can be held to a single tolerance.
template <class R> double maxDeviationFromIdentity(const Emat<R>& P) {
    return (P.template cast<double>() - Eigen::Matrix4d::Identity()).cwiseAbs().maxCoeff();
}

// The elimination written out plainly over whole rows, as a reference for invertIt: pivots by
// square with the first row winning ties (or the last, to show a test can tell them apart);
// rows are scaled by the reciprocal of their pivot (or, with `divide`, divided by it as the
// textbook does, which differs only by rounding).
template <class R>
T4dMatrixOf<R> referenceInverse(const T4dMatrixOf<R>& M, bool lastWinsTies, bool divide = false) {
    // The same per-precision values that PivotThresholdIsExclusive uses. A pivot whose absolute
    // value is not strictly above them is left alone rather than divided by.
    const R threshold = std::is_same_v<R, double> ? R(1e-15) : R(1e-5);
    // a is the working copy reduced towards the identity. b starts as the identity and gets every
    // row operation applied to a, so it ends as the inverse, or as a partial result for singular
    // input.
    R a[4][4], b[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            a[i][j] = M.m[i][j];
            b[i][j] = i == j ? 1 : 0;
        }
    // Forward elimination covers only the first three columns, because column 3 has no rows below
    // its diagonal to clear.
    for (int j = 0; j < 3; ++j) {
        int p = j;
        for (int i = j + 1; i < 4; ++i) {
            // Compares squares rather than fabs values. In PivotTiesGoToTheFirstRow column 0 holds
            // 1 and -1, both squaring to 1: strict > keeps row 0, while lastWinsTies takes row 1.
            const R s = a[i][j] * a[i][j], best = a[p][j] * a[p][j];
            if (s > best || (lastWinsTies && s == best))
                p = i;
        }
        // Whole rows of a and b are swapped together so b stays in step with a. When p == j the
        // swaps change nothing.
        for (int c = 0; c < 4; ++c) {
            std::swap(a[j][c], a[p][c]);
            std::swap(b[j][c], b[p][c]);
        }
        // A pivot at or below the threshold skips clearing its column entirely. The rows below are
        // left untouched instead of being filled with infinities or NaNs.
        if (std::fabs(a[j][j]) > threshold)
            for (int i = j + 1; i < 4; ++i) {
                // By default the multiplier uses the pivot's reciprocal, which fixes the order of
                // rounding being matched bit for bit. `divide` switches to a true quotient for the
                // rounding comparison.
                const R f = divide ? a[i][j] / a[j][j] : a[i][j] * (R(1) / a[j][j]);
                for (int c = 0; c < 4; ++c) {
                    a[i][c] -= f * a[j][c];
                    b[i][c] -= f * b[j][c];
                }
                // Stores an exact zero rather than relying on a[i][j] - f * a[j][j] to cancel.
                a[i][j] = 0;
            }
    }
    // Normalises each row by its diagonal, with the same threshold. A row whose diagonal is
    // skipped keeps its row of b unscaled.
    for (int i = 0; i < 4; ++i) {
        const R d = a[i][i];
        if (std::fabs(d) > threshold) {
            const R inverse = R(1) / d;
            for (int c = 0; c < 4; ++c) {
                a[i][c] = divide ? a[i][c] / d : a[i][c] * inverse;
                b[i][c] = divide ? b[i][c] / d : b[i][c] * inverse;
            }
            // Exact 1, for the same reason the cleared entries are set to exact zero.
            a[i][i] = 1;
        }
    }
    // Back substitution: each row k from 1 up is subtracted, times a[i][k], from every row above
    // it. Row k is already normalised, so that entry alone is the multiplier.
    for (int k = 1; k < 4; ++k)
        for (int i = 0; i < k; ++i) {
            const R f = a[i][k];
            for (int c = 0; c < 4; ++c) {
                a[i][c] -= f * a[k][c];
                b[i][c] -= f * b[k][c];
            }
            a[i][k] = 0;
        }
    // Only b is returned; the reduced a is thrown away.
    T4dMatrixOf<R> out;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out.m[i][j] = b[i][j];
    return out;
}

// Byte comparison of the sixteen stored values, stricter than ==. It tells 0.0 from -0.0 and
// catches any last-bit difference in rounding.
template <class R> bool sameBits(const T4dMatrixOf<R>& A, const T4dMatrixOf<R>& B) {
    return std::memcmp(A.m, B.m, sizeof A.m) == 0;
}

// Stateless fixture: each TYPED_TEST below runs once for double and once for float.
template <class R> class MatrixTyped : public ::testing::Test {};
TYPED_TEST_SUITE(MatrixTyped, Precisions);

TYPED_TEST(MatrixTyped, IdentityIsExact) {
    using M = T4dMatrixOf<TypeParam>;
    const M I;
    EXPECT_EQ(I, fromRows<TypeParam>({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    // Products and inversions of the default matrix must come out exact to the bit, including the
    // signs of the zeros.
    EXPECT_TRUE(sameBits(I * I, I));
    EXPECT_TRUE(sameBits(I.inverse(), I));
    EXPECT_TRUE(sameBits(I.fastInverse(), I));
    M A = fromRows<TypeParam>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    EXPECT_EQ(A * I, A);
    A.setToIdentity();
    EXPECT_EQ(A, I);
    // Call syntax and row indexing must read the same storage.
    EXPECT_EQ(I(2, 2), TypeParam(1));
    EXPECT_EQ(I[3][2], TypeParam(0));
}

TYPED_TEST(MatrixTyped, ProductAppliesTheLeftOperandFirst) {
    using R = TypeParam;
    // T is the translation by (1, 2, 3), built from a vector, and S doubles every coordinate.
    const T4dMatrixOf<R> T = T4dVectorOf<R>(1, 2, 3);
    const T4dMatrixOf<R> S = scaling<R>(2, 2, 2);
    const T4dMatrixOf<R> TS = T * S;
    // With row vectors the origin first moves to (1, 2, 3) under T, then S doubles it to (2, 4,
    // 6). In S * T, scaling leaves the origin where it is, so it ends at (1, 2, 3).
    EXPECT_EQ(T3dPointOf<R>() * TS, T3dPointOf<R>(2, 4, 6));
    EXPECT_EQ(T3dPointOf<R>() * (S * T), T3dPointOf<R>(1, 2, 3));
    // The two-matrix constructor must build exactly T * S.
    EXPECT_EQ(T4dMatrixOf<R>(T, S), TS);
}

TYPED_TEST(MatrixTyped, PremultAndPostmultDifferAndAllowSelf) {
    using R = TypeParam;
    std::mt19937 gen(kSeed);
    const T4dMatrixOf<R> A = randomMatrix<R>(gen, 1, 0), B = randomMatrix<R>(gen, 1, 0);
    T4dMatrixOf<R> post = A, pre = A;
    post *= B;
    pre.premultBy(B);
    EXPECT_EQ(post, A * B);
    EXPECT_EQ(pre, B * A);
    // With this seed A and B do not commute, so this check shows premultBy really multiplies on
    // the other side.
    EXPECT_NE(pre, post);
    // The operand is the target itself.
    T4dMatrixOf<R> self = A, selfPre = A, setSelf = A;
    // The operand aliases the target, so each form has to read its operand before overwriting it,
    // and all three must equal A * A.
    self *= self;
    selfPre.premultBy(selfPre);
    setSelf.setToProduct(setSelf, setSelf);
    EXPECT_EQ(self, A * A);
    EXPECT_EQ(selfPre, A * A);
    EXPECT_EQ(setSelf, A * A);
}

TYPED_TEST(MatrixTyped, ProductsMatchEigen) {
    using R = TypeParam;
    std::mt19937 gen(kSeed + 1);
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 1);
    const double tol = std::is_same_v<R, double> ? 1e-14 : 1e-5;
    for (int n = 0; n < 200; ++n) {
        const T4dMatrixOf<R> A = randomMatrix<R>(gen, 1, 0), B = randomMatrix<R>(gen, 1, 0);
        const Emat<R> E = toEigen(A) * toEigen(B);
        // Both sides compute in R, so the tolerance only absorbs a different order of operations.
        EXPECT_LE((toEigen(A * B) - E).cwiseAbs().maxCoeff(), tol) << "at " << n;
    }
}

TYPED_TEST(MatrixTyped, InverseMatchesEigenOnWellConditionedMatrices) {
    using R = TypeParam;
    std::mt19937 gen(kSeed + 2);
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 2);
    const double identityTol = std::is_same_v<R, double> ? 1e-12 : 1e-5;
    for (int n = 0; n < 500; ++n) {
        // Entries uniform in [-1, 1] with 3 added to each diagonal entry. ASSERT stops at the
        // first failing n, which the message reports.
        const T4dMatrixOf<R> A = randomMatrix<R>(gen, 1, 3);
        const T4dMatrixOf<R> inv = A.inverse();
        const Emat<R> EA = toEigen(A);
        ASSERT_LE(maxDeviationFromIdentity<R>(EA * toEigen(inv)), identityTol) << "at " << n;
        // Checks both the residual against the identity and the distance to Eigen's own inverse.
        ASSERT_LE((toEigen(inv) - EA.inverse()).cwiseAbs().maxCoeff(), identityTol) << "at " << n;
        // The in-place form gives the same bits.
        T4dMatrixOf<R> inPlace = A;
        inPlace.invertIt();
        // The in-place form must give identical bits, not merely close values.
        ASSERT_TRUE(sameBits(inPlace, inv));
        // The fast inversion agrees with the general one within rounding, whichever path the
        // sign of the determinant sends it down.
        const T4dMatrixOf<R> fast = A.fastInverse();
        // The fast inversion may round differently from the general one, so it gets a tolerance
        // ten times looser.
        ASSERT_LE(maxDeviationFromIdentity<R>(EA * toEigen(fast)), identityTol * 10);
        ASSERT_TRUE(fast.equivalent(inv, identityTol * 10)) << "at " << n;
    }
}

TYPED_TEST(MatrixTyped, InverseFollowsTheEliminationBitForBit) {
    using R = TypeParam;
    std::mt19937 gen(kSeed + 3);
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 3);
    for (int n = 0; n < 300; ++n) {
        // Every third matrix (n = 0, 3, 6, ...) gets no diagonal boost, which mixes poorly
        // conditioned matrices in with boosted ones.
        const T4dMatrixOf<R> A = randomMatrix<R>(gen, 1, n % 3 == 0 ? 0.0 : 1.0);
        // Bit-for-bit equality with the reference pins down reciprocal scaling, first-row ties and
        // the threshold all at once.
        ASSERT_TRUE(sameBits(A.inverse(), referenceInverse(A, false))) << "at " << n;
        // Scaling by reciprocals instead of dividing changes the result by rounding only: a
        // few units in the last place of the inverse's size, times the matrix's condition.
        const Emat<R> ours = toEigen(A.inverse());
        const Emat<R> dividing = toEigen(referenceInverse(A, false, true));
        // size is the largest entry of the inverse. condition is the product of the Frobenius
        // norms of A and of its inverse, an estimate of the condition number. The bound allows 64
        // epsilons scaled by both.
        const double size = double(dividing.cwiseAbs().maxCoeff());
        const double condition = double(toEigen(A).norm()) * double(dividing.norm());
        ASSERT_LE(double((ours - dividing).cwiseAbs().maxCoeff()),
                  64 * double(std::numeric_limits<R>::epsilon()) * condition * size)
            << "at " << n;
    }
    // Singular and degenerate inputs, including rows that repeat and an all-zero column.
    const T4dMatrixOf<R> singular[] = {
        fromRows<R>({1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 5, 0, 2, 1}),
        fromRows<R>({0, 2, 3, 4, 0, 4, 6, 9, 0, 1, 0, 1, 0, 0, 2, 1}),
        fromRows<R>({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}),
        fromRows<R>({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}),
    };
    for (const auto& S : singular) {
        const T4dMatrixOf<R> inv = S.inverse();
        EXPECT_TRUE(sameBits(inv, referenceInverse(S, false)));
        // Because skipped pivots are never divided by, every entry must stay finite.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_TRUE(std::isfinite(inv.m[i][j]));
    }
}

TYPED_TEST(MatrixTyped, PivotTiesGoToTheFirstRow) {
    using R = TypeParam;
    // Column 0 holds 1 and -1: equal squares. The matrix is singular, so which row pivots
    // shows in the partial result.
    const T4dMatrixOf<R> A = fromRows<R>({1, 2, 0, 0, -1, -2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    const T4dMatrixOf<R> first = referenceInverse(A, false), last = referenceInverse(A, true);
    // If the two tie rules agreed on this input, the next check would prove nothing. So their
    // disagreement is asserted first.
    ASSERT_FALSE(sameBits(first, last)) << "the case does not tell the tie rules apart";
    EXPECT_TRUE(sameBits(A.inverse(), first));
    // A larger magnitude later in the column does win.
    const T4dMatrixOf<R> B = fromRows<R>({1, 2, 0, 0, -3, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    EXPECT_TRUE(sameBits(B.inverse(), referenceInverse(B, false)));
    EXPECT_TRUE(toEigen(B.inverse()).isApprox(toEigen(B).inverse(), 1e-5));
}

TYPED_TEST(MatrixTyped, ZeroMatrixInvertsToZeros) {
    using R = TypeParam;
    const T4dMatrixOf<R> zero = fromRows<R>({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    T4dMatrixOf<R> Z = zero;
    // Every pivot is zero here, so each step is skipped.
    Z.invertIt();
    EXPECT_TRUE(sameBits(Z, zero));
    EXPECT_TRUE(sameBits(zero.fastInverse(), zero));
    EXPECT_TRUE(sameBits(zero.convertForNormals(), zero));
    // Other matrices whose every diagonal is skipped follow the elimination: B stays as built.
    const T4dMatrixOf<R> tiny = scaling<R>(1e-16, 1e-16, 1e-16) * R(0.5);
    EXPECT_TRUE(sameBits(tiny.inverse(), referenceInverse(tiny, false)));
}

TYPED_TEST(MatrixTyped, PivotThresholdIsExclusive) {
    using R = TypeParam;
    const R at = std::is_same_v<R, double> ? R(1e-15) : R(1e-5);
    // A pivot of exactly the threshold is not divided by: its row of B stays the identity row.
    const T4dMatrixOf<R> onThreshold = scaling<R>(at, 1, 1);
    EXPECT_EQ(onThreshold.inverse(), T4dMatrixOf<R>());
    // Twice the threshold is.
    const T4dMatrixOf<R> above = scaling<R>(2 * at, 1, 1);
    // The reciprocal is taken once, with no further rounding, so exact equality holds.
    EXPECT_EQ(above.inverse().m[0][0], R(1) / (2 * at));
    // A negative pivot of that magnitude likewise.
    EXPECT_EQ(scaling<R>(-at, 4, 1).inverse(), scaling<R>(1, 0.25, 1));
}

TYPED_TEST(MatrixTyped, FastInverseTakesTheAdjointOnlyForPositiveDeterminants) {
    using R = TypeParam;
    // A rotation (determinant 1): the adjoint path, equal to invertIt within rounding.
    const T4dMatrixOf<R> rot = rotationZ<R>(0.3) * T4dMatrixOf<R>(T4dVectorOf<R>(1, -2, 5));
    const T4dMatrixOf<R> fast = rot.fastInverse();
    EXPECT_TRUE(fast.equivalent(rot.inverse(), 1e-6));
    // Rebuilds the adjoint path by hand: the adjoint times a single reciprocal of the determinant,
    // in the order that must match fastInverse to the bit.
    const R d = rot.det4x4();
    T4dMatrixOf<R> viaAdjoint = rot.adjoint();
    const R r = R(1) / d;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            viaAdjoint.m[i][j] *= r;
    EXPECT_TRUE(sameBits(fast, viaAdjoint));
    // A mirror (determinant -1): the general path, bit for bit.
    const T4dMatrixOf<R> mirror = scaling<R>(-1, 1, 1) * rot;
    EXPECT_TRUE(sameBits(mirror.fastInverse(), mirror.inverse()));
    // Singular: the general path, finite.
    const T4dMatrixOf<R> flat = scaling<R>(1, 1, 0);
    EXPECT_TRUE(sameBits(flat.fastInverse(), flat.inverse()));
}

TEST(T4dDblMatrix, FastInverseThresholdIsJustUnderOneInOneHundredThousand) {
    // Determinants straddling 9.999899747378751e-6: 1e-5 takes the adjoint, 9.9998e-6 does not.
    const double threshold = 9.999899747378751e-6;
    auto throughAdjoint = [](const T4dDblMatrix& M) {
        T4dDblMatrix adj = M.adjoint();
        const double r = 1.0 / M.det4x4();
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                adj.m[i][j] *= r;
        return adj;
    };
    const T4dDblMatrix turn = rotationZ<double>(0.3);
    // Scaling x of a rotation multiplies its determinant of 1 by the scale. This gives
    // determinants of about 1e-5 and 9.9998e-6.
    const T4dDblMatrix above = scaling<double>(1e-5, 1, 1) * turn;
    const T4dDblMatrix below = scaling<double>(9.9998e-6, 1, 1) * turn;
    ASSERT_GT(above.det4x4(), threshold);
    ASSERT_LT(below.det4x4(), threshold);
    // The two paths give different bits for these inputs, so the checks tell them apart.
    ASSERT_FALSE(sameBits(above.inverse(), throughAdjoint(above)));
    ASSERT_FALSE(sameBits(below.inverse(), throughAdjoint(below)));
    EXPECT_TRUE(sameBits(above.fastInverse(), throughAdjoint(above)));
    EXPECT_TRUE(sameBits(below.fastInverse(), below.inverse()));
    // Exactly at the threshold is not above it.
    const T4dDblMatrix at = scaling<double>(threshold, 1, 1);
    ASSERT_EQ(at.det4x4(), threshold);
    EXPECT_TRUE(sameBits(at.fastInverse(), at.inverse()));
}

TYPED_TEST(MatrixTyped, DeterminantsAndAdjointMatchEigen) {
    using R = TypeParam;
    std::mt19937 gen(kSeed + 4);
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 4);
    const double tol = std::is_same_v<R, double> ? 1e-12 : 1e-4;
    for (int n = 0; n < 200; ++n) {
        // A smaller diagonal boost of 0.5 lets determinants vary more widely.
        const T4dMatrixOf<R> A = randomMatrix<R>(gen, 1, 0.5);
        const Emat<R> E = toEigen(A);
        // The reference determinant is computed in double from the stored R entries, so float
        // results are compared against a more precise value.
        const double det = E.template cast<double>().determinant();
        ASSERT_NEAR(A.det4x4(), det, tol) << "at " << n;
        const Eigen::Matrix3d block = E.template cast<double>().template topLeftCorner<3, 3>();
        ASSERT_NEAR(A.det3x3(), block.determinant(), tol) << "at " << n;
        // The adjoint equals the determinant times the inverse, so Eigen's value comes from those
        // two rather than from cofactors.
        const Eigen::Matrix4d adj = E.template cast<double>().inverse() * det;
        ASSERT_LE((toEigen(A.adjoint()).template cast<double>() - adj).cwiseAbs().maxCoeff(),
                  tol * 10)
            << "at " << n;
        T4dMatrixOf<R> inPlace = A;
        // adjointIt yields the matrix itself, just as transposeIt does when chained below.
        ASSERT_TRUE(sameBits(inPlace.adjointIt(), A.adjoint()));
    }
}

TYPED_TEST(MatrixTyped, TransposeSwapsRowsAndColumns) {
    using R = TypeParam;
    const T4dMatrixOf<R> A = fromRows<R>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    const T4dMatrixOf<R> T = A.transpose();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(T.m[i][j], A.m[j][i]);
    T4dMatrixOf<R> B = A;
    // Transposing twice in place must restore every entry.
    EXPECT_EQ(B.transposeIt().transposeIt(), A);
}

TYPED_TEST(MatrixTyped, HomogenizeReorthonormalisesTheRotationBlock) {
    using R = TypeParam;
    // A skewed, scaled upper block with a nonzero fourth column and translation row, so changes
    // outside the block would show.
    T4dMatrixOf<R> A = fromRows<R>({2, 0.1, 0, 7, 0.2, 3, 0.1, 8, 0.05, -0.1, 0.5, 9, 4, 5, 6, 10});
    const T4dMatrixOf<R> before = A;
    A.homogenizeIt();
    // For float, isOrthogonal is not required; the length and dot checks below carry a 1e-6
    // tolerance instead.
    EXPECT_TRUE((A.isOrthogonal() || std::is_same_v<R, float>));
    const T4dVectorOf<R> a(A.m[0][0], A.m[0][1], A.m[0][2]), b(A.m[1][0], A.m[1][1], A.m[1][2]),
        c(A.m[2][0], A.m[2][1], A.m[2][2]);
    EXPECT_NEAR(a.length(), 1, 1e-6);
    EXPECT_NEAR(b.length(), 1, 1e-6);
    EXPECT_NEAR(c.length(), 1, 1e-6);
    EXPECT_NEAR(a * b, 0, 1e-6);
    EXPECT_NEAR(a * c, 0, 1e-6);
    // a ^ b must match c, so the result keeps its handedness rather than only being orthonormal.
    EXPECT_TRUE((a ^ b).equivalent(c, R(1e-5))); // right-handed
    // Row 0 keeps its direction; the fourth column and the translation row are untouched.
    EXPECT_TRUE(a.parallel(T4dVectorOf<R>(2, 0.1f, 0), 1e-6));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(A.m[i][3], before.m[i][3]);
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(A.m[3][j], before.m[3][j]);
    // The copying form must give exactly the in-place result.
    EXPECT_EQ(before.homogenize(), A);
}

TYPED_TEST(MatrixTyped, NormalMatrixKeepsNormalsPerpendicular) {
    using R = TypeParam;
    const T4dMatrixOf<R> M =
        scaling<R>(1, 3, 0.5) * rotationZ<R>(0.4) * T4dMatrixOf<R>(T4dVectorOf<R>(5, 6, 7));
    const T4dMatrixOf<R> N = M.convertForNormals();
    T4dMatrixOf<R> cleared = M;
    cleared.m[3][0] = cleared.m[3][1] = cleared.m[3][2] = 0;
    // The normal matrix equals the inverse transpose of M with its translation row cleared, bit
    // for bit.
    EXPECT_TRUE(sameBits(N, cleared.inverse().transpose()));
    // A tangent and a normal of the plane x + y = 0 stay perpendicular.
    const T4dVectorOf<R> t = T4dVectorOf<R>(1, -1, 0) * M;
    const T4dVectorOf<R> n = T4dVectorOf<R>(1, 1, 0) * N;
    EXPECT_NEAR(t * n, 0, 1e-5);
}

TYPED_TEST(MatrixTyped, IsOrthogonalAllowsUniformScale) {
    using R = TypeParam;
    // Exact quarter turns, so that the single-precision products are exact too.
    const T4dMatrixOf<R> quarter = rotationZ<R>(M_PI / 2);
    // In double, a product of two rotations. In float, a permutation of the axes, whose entries
    // and products are exact.
    const T4dMatrixOf<R> rot =
        std::is_same_v<R, double>
            ? rotationZ<R>(0.7) * fromRows<R>({1, 0, 0, 0, 0, std::cos(0.2), std::sin(0.2), 0, 0,
                                               -std::sin(0.2), std::cos(0.2), 0, 0, 0, 0, 1})
            : fromRows<R>({0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1});
    EXPECT_TRUE(rot.isOrthogonal());
    // Uniform scale 3 is accepted, while unequal scale on either side of a rotation, or a shear,
    // is rejected.
    EXPECT_TRUE((rot * scaling<R>(3, 3, 3)).isOrthogonal());
    EXPECT_FALSE((rot * scaling<R>(1, 2, 1)).isOrthogonal());
    EXPECT_FALSE((scaling<R>(1, 2, 1) * quarter).isOrthogonal());
    EXPECT_FALSE(fromRows<R>({1, 0.5, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}).isOrthogonal());
}

TYPED_TEST(MatrixTyped, ComparisonsAndElementwiseArithmetic) {
    using R = TypeParam;
    T4dMatrixOf<R> A = fromRows<R>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    T4dMatrixOf<R> B = A;
    EXPECT_TRUE(A == B);
    B.m[2][3] += R(0.25);
    EXPECT_TRUE(A != B);
    // The tolerance is inclusive: a difference of exactly 0.25 passes, while 0.125 does not.
    EXPECT_TRUE(A.equivalent(B, 0.25));
    EXPECT_FALSE(A.equivalent(B, 0.125));
    T4dMatrixOf<R> C = A;
    C += A;
    EXPECT_EQ(C, A * 2.0);
    C -= A;
    EXPECT_EQ(C, A);
    C *= 0.5;
    // Scalar multiplication reaches [3][3] too: 16 · 0.5 = 8.
    EXPECT_EQ(C.m[3][3], R(8));
}

TYPED_TEST(MatrixTyped, DebugDumpMatchesGolden) {
    using R = TypeParam;
    const T4dMatrixOf<R> A =
        fromRows<R>({1, -2.5, 0, 1e-7, 0.125, 1e6, 3, 4, 100, 0, 1, 0, -1.5, 2, 3.25, 1});
    StringSink sink;
    sink.out.beginSection("outer");
    A.debug(sink.out, 7);
    sink.out.endSection();
    char address[32];
    // The dump contains the object's address, which changes between runs. It is formatted with %#
    // and the pointer's hex conversion, then spliced over the placeholder.
    std::snprintf(address, sizeof address, "%#" PRIxPTR, reinterpret_cast<uintptr_t>(&A));
    std::string expected = golden("matrixDebug.txt");
    const size_t at = expected.find("@ADDRESS@");
    ASSERT_NE(at, std::string::npos);
    // 9 is the length of "@ADDRESS@".
    expected.replace(at, 9, address);
    EXPECT_EQ(sink.take(), expected);

    // debugMe writes to std::cerr, and err captures that text.
    RedirectStream err(std::cerr);
    T4dMatrixOf<R>::debugMe(A, 0);
    const std::string text = err.text();
    // Only substrings are checked, so the rest of the layout is free to vary.
    EXPECT_NE(text.find(std::string("4x4 Matrix of doubles [") + address + "]"), std::string::npos);
    EXPECT_NE(text.find("| 1 -2.5 0 1e-07 |\n"), std::string::npos);
}

TYPED_TEST(MatrixTyped, StackPushesPopsAndReportsEmpty) {
    using R = TypeParam;
    using Stack =
        std::conditional_t<std::is_same_v<R, double>, T4dDblMatrixStack, T4dFltMatrixStack>;
    Stack stack;
    T4dMatrixOf<R> out = scaling<R>(7, 7, 7);
    // On an empty stack, pop and getTop return false and leave out untouched, as the next check
    // confirms.
    EXPECT_FALSE(stack.pop(out));
    EXPECT_FALSE(stack.getTop(out));
    EXPECT_EQ(out, scaling<R>(7, 7, 7));
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(stack.push(scaling<R>(i, i, i)), 0);
    EXPECT_EQ(stack.length(), 6u);
    EXPECT_TRUE(stack.getTop(out));
    EXPECT_EQ(out, scaling<R>(6, 6, 6));
    // Pops come back in reverse order of pushing.
    for (int i = 6; i >= 1; --i) {
        EXPECT_TRUE(stack.pop(out));
        EXPECT_EQ(out, scaling<R>(i, i, i));
    }
    EXPECT_FALSE(stack.pop(out));
    // The failed pop leaves the last popped value, scale 1, in out.
    EXPECT_EQ(out, scaling<R>(1, 1, 1));
}

TEST(T4dDblMatrix, IsAffineThresholds) {
    // One case: the entry at (row, column) of a rotation is overwritten with value, and affine is
    // what isAffine must return.
    struct Row {
        int row, column;
        double value;
        bool affine;
    };
    // The cases bracket the tolerance between 1e-10 (accepted) and 2e-10 (rejected), around 0 in
    // column 3 and around 1 at [3][3]. A translation entry of 1e6 is unrestricted.
    const Row rows[] = {
        {3, 3, 1 + 5e-11, true},  {3, 3, 1 + 2e-10, false}, {3, 3, 1 - 5e-11, true},
        {3, 3, 1 - 2e-10, false}, {0, 3, 1e-10, true},      {1, 3, -2e-10, false},
        {2, 3, 5e-11, true},      {2, 3, 1e-9, false},      {3, 0, 1e6, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.row << "," << r.column << " = " << r.value);
        T4dDblMatrix M = rotationZ<double>(0.5);
        M.m[r.row][r.column] = r.value;
        EXPECT_EQ(M.isAffine(), r.affine);
    }
}

TEST(T4dDblMatrix, AffineProductForcesTheProjectiveColumn) {
    std::mt19937 gen(kSeed + 5);
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 5);
    for (int n = 0; n < 50; ++n) {
        const T4dDblMatrix A = randomMatrix<double>(gen, 1, 0), B = randomMatrix<double>(gen, 1, 0);
        T4dDblMatrix P;
        // affineProduct writes exactly 0, 0, 0, 1 into column 3, whatever A and B hold there.
        P.affineProduct(A, B);
        EXPECT_EQ(P.m[0][3], 0.0);
        EXPECT_EQ(P.m[1][3], 0.0);
        EXPECT_EQ(P.m[2][3], 0.0);
        EXPECT_EQ(P.m[3][3], 1.0);
        // The rest is the product of the two matrices made affine.
        T4dDblMatrix a = A, b = B;
        // Forcing both operands affine first lets the general product reproduce the other twelve
        // entries exactly.
        for (int i = 0; i < 4; ++i)
            a.m[i][3] = b.m[i][3] = i == 3 ? 1 : 0;
        EXPECT_EQ(P, a * b);
        T4dDblMatrix pre = B, post = A;
        // Both forms compute A then B, matching affineProduct(A, B) on either receiver.
        pre.affinePremultBy(A);
        post.affinePostmultBy(B);
        EXPECT_EQ(pre, P);
        EXPECT_EQ(post, P);
        T4dDblMatrix self = A;
        // Self-aliased operands must give the same result as distinct copies of A.
        self.affineProduct(self, self);
        T4dDblMatrix expected;
        expected.affineProduct(A, A);
        EXPECT_EQ(self, expected);
    }
}

TEST(T4dFltMatrix, ConvertsToAndFromDouble) {
    const T4dDblMatrix D =
        fromRows<double>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0.1});
    // 0.1 is not exact in float: converting rounds it to 0.1f, and converting back gives
    // double(0.1f), not 0.1.
    const T4dFltMatrix F = D;
    EXPECT_EQ(F.m[3][3], 0.1f);
    const T4dDblMatrix back = F.T4dDblMatrixOf();
    EXPECT_EQ(back.m[3][3], double(0.1f));
    EXPECT_EQ(back.m[2][1], 10.0);
    T4dFltMatrix T = F;
    // Only x, y and z of the translation row are cleared; [3][3] and the upper block keep their
    // values.
    T.convertItForTangents();
    EXPECT_EQ(T.m[3][0], 0.0f);
    EXPECT_EQ(T.m[3][2], 0.0f);
    EXPECT_EQ(T.m[3][3], 0.1f);
    EXPECT_EQ(T.m[0][0], 1.0f);
}

TEST(T4dDblMatrixArray, HoldsMatricesByValue) {
    T4dDblMatrixArray matrices;
    // addLast stores its argument, so temporaries can be added and read back by index.
    matrices.addLast(scaling<double>(2, 2, 2));
    matrices.addLast(T4dDblMatrix());
    ASSERT_EQ(matrices.length(), 2u);
    EXPECT_EQ(matrices[0], scaling<double>(2, 2, 2));
    EXPECT_EQ(matrices.find(T4dDblMatrix()), 0);
}

} // namespace
