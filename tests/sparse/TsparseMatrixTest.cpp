// The sparse matrix: assembly, access and arithmetic against Eigen's dense matrices, and the
// failures of bad input (status, message, matrix unchanged).
#include <foundation/sparse/TsparseMatrix.h>

#include "tests/testing/golden.h"
#include "tests/testing/reportLog.h"
#include "tests/testing/stringSink.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// Expands the compressed columns into a dense matrix: the entries k from columnStarts[j] up to
// columnStarts[j + 1] belong to column j, at row rowIndices[k]. It adds rather than assigns, so a
// position stored twice would show as its sum.
Eigen::MatrixXd dense(const TsparseMatrix& m) {
    Eigen::MatrixXd d = Eigen::MatrixXd::Zero(m.rows(), m.columns());
    for (int32_t j = 0; j < m.columns(); ++j)
        for (int32_t k = m.columnStarts()[size_t(j)]; k < m.columnStarts()[size_t(j) + 1]; ++k)
            d(m.rowIndices()[size_t(k)], j) += m.values()[size_t(k)];
    return d;
}

// A random matrix with about `density` of its entries set, built with duplicates on purpose;
// `reference` receives the same sums densely.
TsparseMatrix randomMatrix(std::mt19937& random, int32_t rows, int32_t columns, double density,
                           Eigen::MatrixXd* reference = nullptr) {
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::uniform_int_distribution<int32_t> row(0, rows - 1), column(0, columns - 1);
    std::vector<Ttriplet> triplets;
    // This gives at least one triplet even at a tiny density. A 3 x 4 matrix at 0.3 gives int(3.6)
    // + 1 = 4 triplets, and then 4 / 3 = 1 repeat.
    const int count = int(density * rows * columns) + 1;
    for (int k = 0; k < count; ++k)
        triplets.push_back({row(random), column(random), value(random)});
    // Repeat a third of them, so that every matrix sums duplicates.
    for (int k = 0; k < count / 3; ++k)
        triplets.push_back({triplets[size_t(k)].fRow, triplets[size_t(k)].fColumn, value(random)});
    TsparseMatrix m;
    // EXPECT rather than ASSERT, because ASSERT needs a void function. A failed assembly still
    // returns m and marks the test failed.
    EXPECT_EQ(m.setFromTriplets(rows, columns, triplets), 0);
    // The reference adds every triplet, repeats included, so it holds exactly the sums the
    // assembly must produce.
    if (reference) {
        *reference = Eigen::MatrixXd::Zero(rows, columns);
        for (const Ttriplet& t : triplets)
            (*reference)(t.fRow, t.fColumn) += t.fValue;
    }
    return m;
}

// Checks the compressed form: one start per column plus the end, and row indices strictly
// increasing within each column. That means rows are sorted and no duplicate survives assembly. An
// ASSERT failure here leaves only this helper, not the calling test.
void expectCompressed(const TsparseMatrix& m) {
    ASSERT_EQ(m.columnStarts().size(), size_t(m.columns()) + 1);
    for (int32_t j = 0; j < m.columns(); ++j)
        for (int32_t k = m.columnStarts()[size_t(j)] + 1; k < m.columnStarts()[size_t(j) + 1]; ++k)
            ASSERT_LT(m.rowIndices()[size_t(k) - 1], m.rowIndices()[size_t(k)]) << "column " << j;
}

} // namespace

TEST(TsparseMatrix, AssemblySumsDuplicatesAndKeepsExplicitZeros) {
    TsparseMatrix m;
    const std::vector<Ttriplet> triplets = {{2, 1, 4.0}, {0, 0, 1.0}, {2, 1, -1.5},
                                            {1, 2, 0.0}, {0, 0, 2.0}, {1, 0, 7.0}};
    // Six triplets collapse to four entries: (0,0) = 1 + 2 = 3, (2,1) = 4 - 1.5 = 2.5 and (1,0) =
    // 7. The explicit 0.0 at (1,2) stays stored, so nonZeros counts it.
    ASSERT_EQ(m.setFromTriplets(3, 3, triplets), 0);
    EXPECT_EQ(m.nonZeros(), 4);
    EXPECT_EQ(m.value(0, 0), 3.0);
    EXPECT_EQ(m.value(2, 1), 2.5);
    EXPECT_EQ(m.value(1, 0), 7.0);
    EXPECT_TRUE(m.contains(1, 2));
    EXPECT_EQ(m.value(1, 2), 0.0);
    EXPECT_FALSE(m.contains(2, 2));
    // A position outside the 3 x 3 bounds reads as 0.0, not as an error.
    EXPECT_EQ(m.value(5, 5), 0.0);
    // Column 0 holds rows 0 and 1, and columns 1 and 2 hold one entry each, giving starts 0, 2, 3,
    // 4.
    EXPECT_EQ(std::vector<int32_t>(m.columnStarts().begin(), m.columnStarts().end()),
              (std::vector<int32_t>{0, 2, 3, 4}));
    // Row 1 has two entries, (1,0) and the stored zero at (1,2).
    EXPECT_EQ(m.rowCounts(), (std::vector<int32_t>{1, 2, 1}));
    EXPECT_EQ(m.columnCounts(), (std::vector<int32_t>{2, 1, 1}));
    // (1,1) and (2,2) are absent and read as 0.0.
    EXPECT_EQ(m.diagonal(), (std::vector<double>{3.0, 0.0, 0.0}));
}

TEST(TsparseMatrix, RandomAssemblyMatchesDenseSums) {
    const unsigned seed = 20261214;
    std::mt19937 random(seed);
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " trial " + std::to_string(trial));
        Eigen::MatrixXd reference;
        const TsparseMatrix m =
            randomMatrix(random, 1 + trial % 7, 1 + trial % 5 * 3, 0.3, &reference);
        expectCompressed(m);
        // isApprox is relative and fails against an all-zero reference, hence the alternative. The
        // next line bounds the absolute difference.
        EXPECT_TRUE(dense(m).isApprox(reference, 1e-15) || reference.norm() == 0.0);
        EXPECT_LT((dense(m) - reference).norm(), 1e-14);
    }
}

TEST(TsparseMatrix, ArithmeticMatchesEigenDense) {
    const unsigned seed = 7;
    std::mt19937 random(seed);
    for (int trial = 0; trial < 10; ++trial) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " trial " + std::to_string(trial));
        // a and c share the shape n x p so they can be summed, and b is p x q so a times b is
        // defined. Trial 3 gives 6 x 5, 5 x 4 and 6 x 5.
        const int32_t n = 3 + trial, p = 2 + trial % 4, q = 4 + trial % 3;
        Eigen::MatrixXd da, db, dc;
        const TsparseMatrix a = randomMatrix(random, n, p, 0.4, &da);
        const TsparseMatrix b = randomMatrix(random, p, q, 0.4, &db);
        const TsparseMatrix c = randomMatrix(random, n, p, 0.4, &dc);

        Eigen::VectorXd x = Eigen::VectorXd::Random(p);
        std::vector<double> y(static_cast<size_t>(n));
        // The Eigen vector is handed over as pointer and length. y needs n entries for the n x p
        // matrix a.
        ASSERT_EQ(a.multiply({x.data(), size_t(p)}, y), 0);
        EXPECT_LT((Eigen::Map<Eigen::VectorXd>(y.data(), n) - da * x).norm(), 1e-13);

        std::vector<double> yt(static_cast<size_t>(p));
        Eigen::VectorXd z = Eigen::VectorXd::Random(n);
        ASSERT_EQ(a.multiplyTransposed({z.data(), size_t(n)}, yt), 0);
        EXPECT_LT((Eigen::Map<Eigen::VectorXd>(yt.data(), p) - da.transpose() * z).norm(), 1e-13);

        TsparseMatrix ab;
        ASSERT_EQ(a.product(b, ab), 0);
        expectCompressed(ab);
        EXPECT_LT((dense(ab) - da * db).norm(), 1e-13);

        TsparseMatrix sum;
        // The two weights scale this matrix and the other, so the result is 2a - 0.5c.
        ASSERT_EQ(a.sum(c, sum, 2.0, -0.5), 0);
        expectCompressed(sum);
        EXPECT_LT((dense(sum) - (2.0 * da - 0.5 * dc)).norm(), 1e-13);

        TsparseMatrix added = a;
        // addIt works in place on a copy and adds c with weight one.
        ASSERT_EQ(added.addIt(c), 0);
        EXPECT_LT((dense(added) - (da + dc)).norm(), 1e-13);

        const TsparseMatrix t = a.transpose();
        expectCompressed(t);
        // Exact equality holds because transposing only moves values and computes nothing.
        EXPECT_EQ(dense(t), da.transpose());
        TsparseMatrix back = t;
        back.transposeIt();
        // Transposing the copy in place restores the same pattern and values, compared with ==.
        EXPECT_EQ(back, a);

        TsparseMatrix scaled = a;
        ASSERT_EQ(scaled.scaleIt(-3.0), 0);
        // This is exact, since each stored value gets the same single multiplication the dense
        // side performs.
        EXPECT_EQ(dense(scaled), -3.0 * da);
        // scale returns a new matrix equal to the one scaleIt makes in place.
        EXPECT_EQ(a.scale(-3.0), scaled);
    }
}

TEST(TsparseMatrix, ValuesChangeInsideThePatternOnly) {
    TsparseMatrix m = TsparseMatrix::identity(3);
    const TsparseMatrix before = m;
    EXPECT_EQ(m.setValue(1, 1, 5.0), 0);
    EXPECT_EQ(m.value(1, 1), 5.0);
    // The two failing calls below must each add one message to this log.
    foundation::testing::ReportLog log;
    // (0,1) lies outside the identity's pattern, so setValue fails instead of inserting. An
    // infinite value fails too, even at a stored position.
    EXPECT_EQ(m.setValue(0, 1, 5.0), -1);
    EXPECT_EQ(m.setValue(2, 2, std::numeric_limits<double>::infinity()), -1);
    ASSERT_EQ(log.messages.size(), 2u);
    EXPECT_NE(log.messages[0].find("(0, 1) is not in the pattern"), std::string::npos);
    // Neither failure changed the pattern.
    EXPECT_TRUE(m.samePattern(before));
    // Values become 0.0 but stay stored, so the count of three holds.
    m.zeroValuesIt();
    EXPECT_EQ(m.nonZeros(), 3);
    EXPECT_EQ(m.value(1, 1), 0.0);
}

TEST(TsparseMatrix, SymmetryIsCheckedWithATolerance) {
    TsparseMatrix m;
    // The mirrors differ by 1e-12, which the default tolerance rejects and 1e-10 accepts.
    ASSERT_EQ(m.setFromTriplets(2, 2, std::vector<Ttriplet>{{0, 1, 1.0}, {1, 0, 1.0 + 1e-12}}), 0);
    EXPECT_FALSE(m.isSymmetric());
    EXPECT_TRUE(m.isSymmetric(1e-10));
    // (1,0) is absent and counts as 0, a difference of 1 that exceeds 0.5.
    ASSERT_EQ(m.setFromTriplets(2, 2, std::vector<Ttriplet>{{0, 1, 1.0}}), 0);
    EXPECT_FALSE(m.isSymmetric(0.5));
    // A 2 x 3 matrix is never symmetric.
    EXPECT_FALSE(TsparseMatrix(2, 3).isSymmetric());
}

TEST(TsparseMatrix, BadInputGivesStatusAndMessage) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        int32_t rows, columns;
        std::vector<Ttriplet> triplets;
        const char* message;
    };
    // Triplets are numbered from 0 in the messages. Each case starts from identity(2) and must
    // leave it untouched.
    const Case cases[] = {
        {"row too large", 2, 2, {{0, 0, 1.0}, {2, 0, 1.0}}, "triplet 1 at (2, 0) is outside"},
        {"negative column", 2, 2, {{0, -1, 1.0}}, "triplet 0 at (0, -1) is outside"},
        {"NaN", 2, 2, {{1, 1, nan}}, "triplet 0 at (1, 1) has the value nan"},
        {"infinity", 2, 2, {{0, 0, 1.0}, {1, 1, -inf}}, "has the value -inf"},
        {"negative size", -1, 2, {}, "negative size -1 x 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        foundation::testing::ReportLog log;
        TsparseMatrix m = TsparseMatrix::identity(2);
        EXPECT_EQ(m.setFromTriplets(c.rows, c.columns, c.triplets), -1);
        EXPECT_NE(std::string(m.errorMessage()).find(c.message), std::string::npos)
            << m.errorMessage();
        // Each failure gives exactly one message, the same text that errorMessage returns.
        ASSERT_EQ(log.messages.size(), 1u);
        EXPECT_EQ(log.messages[0], m.errorMessage());
        EXPECT_EQ(m, TsparseMatrix::identity(2));
    }
    foundation::testing::ReportLog log;
    // a and b are both 2 x 3, so their inner sizes do not match for a product. The sum fails on a
    // 3 x 2 operand, the scale on NaN, and multiply on an x of length 2 where a has 3 columns.
    TsparseMatrix a(2, 3), b(2, 3), result;
    EXPECT_EQ(a.product(b, result), -1);
    EXPECT_EQ(a.sum(TsparseMatrix(3, 2), result), -1);
    EXPECT_EQ(a.scaleIt(nan), -1);
    std::vector<double> x(2), y(2);
    EXPECT_EQ(a.multiply(x, y), -1);
    EXPECT_EQ(log.messages.size(), 4u);
    // setFromColumns takes the size, then column starts, row indices and values. Decreasing row
    // indices fail, and so do two entries with only one value. The third call stores 1.0 at (0,0)
    // and 2.0 at (1,0).
    EXPECT_EQ(a.setFromColumns(2, 1, {0, 2}, {1, 0}, {1.0, 2.0}), -1);
    EXPECT_EQ(a.setFromColumns(2, 1, {0, 2}, {0, 1}, {1.0}), -1);
    EXPECT_EQ(a.setFromColumns(2, 1, {0, 2}, {0, 1}, {1.0, 2.0}), 0);
    EXPECT_EQ(a.value(1, 0), 2.0);
}

TEST(TsparseMatrix, DebugListsTheEntries) {
    TsparseMatrix m;
    ASSERT_EQ(m.setFromTriplets(2, 3, std::vector<Ttriplet>{{1, 2, 0.1}, {0, 0, -2.0}}), 0);
    foundation::testing::StringSink sink;
    // The output is compared byte for byte with a stored golden file, so any change to the format
    // means updating that file.
    m.debug(sink.out, 1);
    EXPECT_EQ(sink.take(), foundation::testing::golden("matrixDebug.txt"));
}
