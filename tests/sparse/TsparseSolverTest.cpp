// The solvers against Eigen's dense LU on small random systems (fixed seed), refactorisation
// with an unchanged pattern, and a table of bad input that must give a status and a message.
#include <foundation/sparse/TsparseSolver.h>

#include <foundation/sparse/TsparseMatrix.h>

#include "bench/sparseMatrices.h"
#include "tests/testing/reportLog.h"
#include "tests/testing/stringSink.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// Assigns each stored entry to its position. The matrices here come from setFromTriplets, which
// keeps each position once.
Eigen::MatrixXd dense(const TsparseMatrix& m) {
    Eigen::MatrixXd d = Eigen::MatrixXd::Zero(m.rows(), m.columns());
    for (int32_t j = 0; j < m.columns(); ++j)
        for (int32_t k = m.columnStarts()[size_t(j)]; k < m.columnStarts()[size_t(j) + 1]; ++k)
            d(m.rowIndices()[size_t(k)], j) = m.values()[size_t(k)];
    return d;
}

// Turns a dense matrix into triplets column by column and leaves out exact zeros, so the sparse
// pattern is exactly the dense non-zeros.
TsparseMatrix fromDense(const Eigen::MatrixXd& d) {
    std::vector<Ttriplet> triplets;
    for (int j = 0; j < d.cols(); ++j)
        for (int i = 0; i < d.rows(); ++i)
            if (d(i, j) != 0.0)
                triplets.push_back({i, j, d(i, j)});
    TsparseMatrix m;
    // EXPECT rather than ASSERT, as ASSERT would need a void function.
    EXPECT_EQ(m.setFromTriplets(int32_t(d.rows()), int32_t(d.cols()), triplets), 0);
    return m;
}

// A sparse random matrix made well conditioned: symmetric positive definite (B Bᵀ + n I) or
// general (random entries plus a dominant diagonal).
Eigen::MatrixXd randomSystem(std::mt19937& random, int n, bool symmetric) {
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    // Each entry of b is present with probability 0.25, with a value drawn from (-1, 1).
    std::bernoulli_distribution present(0.25);
    Eigen::MatrixXd b = Eigen::MatrixXd::Zero(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (present(random))
                b(i, j) = value(random);
    if (symmetric)
        return b * b.transpose() + n * Eigen::MatrixXd::Identity(n, n);
    // Each diagonal becomes b(i,i) + n + 1 > n, while the n - 1 off-diagonals of a row sum to less
    // than n - 1 in magnitude. Every row is therefore strictly diagonally dominant, and the matrix
    // is nonsingular.
    return b + (n + 1.0) * Eigen::MatrixXd::Identity(n, n);
}

double relativeResidual(const Eigen::MatrixXd& a, const Eigen::MatrixXd& x,
                        const Eigen::MatrixXd& b) {
    // Uses Frobenius norms over all right-hand sides at once: ||A x - b|| / ||b||.
    return (a * x - b).norm() / b.norm();
}

// One solver configuration. The symmetric flag tells randomSystem which kind of system the method
// needs.
struct MethodCase {
    const char* name;
    TsparseSolver::Tmethod method;
    TsparseSolver::Tcholesky cholesky;
    TsparseSolver::Tpreconditioner preconditioner;
    bool symmetric;
};

// The Cholesky and conjugate-gradient rows need symmetric positive definite systems, while LU and
// QR get general ones.
const MethodCase kMethods[] = {
    {"cholesky auto", TsparseSolver::kCholesky, TsparseSolver::kCholeskyAuto,
     TsparseSolver::kIncompleteCholesky, true},
    {"cholesky LLt", TsparseSolver::kCholesky, TsparseSolver::kCholeskyLLt,
     TsparseSolver::kIncompleteCholesky, true},
    {"cholesky LDLt", TsparseSolver::kCholesky, TsparseSolver::kCholeskyLDLt,
     TsparseSolver::kIncompleteCholesky, true},
    {"lu", TsparseSolver::kLU, TsparseSolver::kCholeskyAuto, TsparseSolver::kIncompleteCholesky,
     false},
    {"qr", TsparseSolver::kQR, TsparseSolver::kCholeskyAuto, TsparseSolver::kIncompleteCholesky,
     false},
    {"cg incomplete cholesky", TsparseSolver::kConjugateGradient, TsparseSolver::kCholeskyAuto,
     TsparseSolver::kIncompleteCholesky, true},
    {"cg diagonal", TsparseSolver::kConjugateGradient, TsparseSolver::kCholeskyAuto,
     TsparseSolver::kDiagonal, true},
};

} // namespace

TEST(TsparseSolver, RandomSystemsMatchDenseLU) {
    const unsigned seed = 1214;
    for (const MethodCase& c : kMethods) {
        // The generator is reseeded for each method, so methods with the same symmetric flag
        // factor the same matrices.
        std::mt19937 random(seed);
        for (int trial = 0; trial < 8; ++trial) {
            SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed) + " trial " +
                         std::to_string(trial));
            // n runs 4, 9, ..., 39.
            const int n = 4 + 5 * trial;
            const Eigen::MatrixXd a = randomSystem(random, n, c.symmetric);
            const Eigen::MatrixXd b = Eigen::MatrixXd::Random(n, 3);
            // The dense full-pivoting LU solution is the reference the sparse answer must match.
            const Eigen::MatrixXd expected = a.fullPivLu().solve(b);
            TsparseSolver solver(c.method);
            solver.setCholesky(c.cholesky);
            solver.setPreconditioner(c.preconditioner);
            // A tolerance of 1e-13 sits well below the 1e-10 bounds checked after the solve.
            solver.setTolerance(1e-13);
            ASSERT_EQ(solver.compute(fromDense(a)), 0) << solver.errorMessage();
            Eigen::MatrixXd x(n, 3);
            // b and x are n x 3 column-major blocks passed flat, with 3n values each. The last
            // argument says how many right-hand sides they hold.
            ASSERT_EQ(solver.solve({b.data(), size_t(b.size())}, {x.data(), size_t(x.size())}, 3),
                      0)
                << solver.errorMessage();
            EXPECT_LE(relativeResidual(a, x, b), 1e-10);
            EXPECT_LE((x - expected).norm() / expected.norm(), 1e-10);
        }
    }
}

TEST(TsparseSolver, LeastSquaresMatchesDenseNormalEquations) {
    std::mt19937 random(99);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (int trial = 0; trial < 5; ++trial) {
        SCOPED_TRACE("seed 99 trial " + std::to_string(trial));
        // The systems are tall: trial 0 is 12 x 5, trial 4 is 24 x 9.
        const int m = 12 + 3 * trial, n = 5 + trial;
        Eigen::MatrixXd a = Eigen::MatrixXd::Zero(m, n);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j)
                if (i % n == j || value(random) > 0.5)
                    a(i, j) = value(random) + (i % n == j ? 2.0 : 0.0);
        const Eigen::VectorXd b = Eigen::VectorXd::Random(m);
        // Column-pivoting Householder QR gives the least-squares reference.
        const Eigen::VectorXd expected = a.colPivHouseholderQr().solve(b);
        TsparseSolver solver(TsparseSolver::kQR);
        ASSERT_EQ(solver.compute(fromDense(a)), 0) << solver.errorMessage();
        Eigen::VectorXd x(n);
        // b has m entries and x only n, so the QR solver returns the least-squares solution.
        ASSERT_EQ(solver.solve({b.data(), size_t(m)}, {x.data(), size_t(n)}), 0);
        EXPECT_LE((x - expected).norm() / expected.norm(), 1e-10);
    }
}

TEST(TsparseSolver, RefactorisationReusesTheAnalysis) {
    for (const MethodCase& c : kMethods) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(5);
        const int n = 30;
        const Eigen::MatrixXd a = randomSystem(random, n, c.symmetric);
        TsparseMatrix m = fromDense(a);
        TsparseSolver solver(c.method);
        solver.setCholesky(c.cholesky);
        solver.setPreconditioner(c.preconditioner);
        // The pattern is analysed once, and each frame below only calls factor.
        ASSERT_EQ(solver.analyse(m), 0);
        for (int frame = 1; frame <= 3; ++frame) {
            // New values on the same pattern, as a deformed mesh gives each frame.
            const TsparseMatrix before = m;
            // Adds 1 to each stored diagonal entry. Every diagonal entry is stored, since
            // randomSystem puts at least n on it. The shift keeps the matrix symmetric positive
            // definite, or diagonally dominant.
            for (int32_t j = 0; j < m.columns(); ++j)
                for (int32_t k = m.columnStarts()[size_t(j)]; k < m.columnStarts()[size_t(j) + 1];
                     ++k)
                    if (m.rowIndices()[size_t(k)] == j)
                        m.values()[size_t(k)] += 1.0;
            ASSERT_TRUE(m.samePattern(before));
            ASSERT_EQ(solver.factor(m), 0) << solver.errorMessage();
            // The first factor after analyse is not counted, so frames 1, 2 and 3 read 0, 1 and 2.
            EXPECT_EQ(solver.refactorCount(), frame - 1);
            const Eigen::VectorXd b = Eigen::VectorXd::Random(n);
            Eigen::VectorXd x(n);
            ASSERT_EQ(solver.solve({b.data(), size_t(n)}, {x.data(), size_t(n)}), 0);
            // The residual is measured against this frame's values.
            EXPECT_LE(relativeResidual(dense(m), x, b), 1e-9);
        }
        // A new pattern is analysed afresh.
        TsparseMatrix other = TsparseMatrix::identity(n);
        // A different pattern is analysed afresh instead of being refactored, so the count stays
        // at 2.
        ASSERT_EQ(solver.factor(other), 0);
        EXPECT_EQ(solver.refactorCount(), 2);
    }
}

TEST(TsparseSolver, BadInputGivesStatusAndMessage) {
    TsparseMatrix rectangular;
    ASSERT_EQ(rectangular.setFromTriplets(3, 2, std::vector<Ttriplet>{{0, 0, 1.0}, {1, 1, 1.0}}),
              0);
    TsparseMatrix wide;
    // Two rows and three columns are too few rows for QR.
    ASSERT_EQ(wide.setFromTriplets(2, 3, std::vector<Ttriplet>{{0, 0, 1.0}, {1, 1, 1.0}}), 0);
    // Positive definite in the leading 2 x 2 block, indefinite from the third column.
    TsparseMatrix indefinite;
    // The leading block [[4, 1], [1, 4]] is positive definite, but the pivot of column 2 (counting
    // from 0) is -1.
    ASSERT_EQ(indefinite.setFromTriplets(
                  3, 3,
                  std::vector<Ttriplet>{
                      {0, 0, 4.0}, {1, 1, 4.0}, {2, 2, -1.0}, {0, 1, 1.0}, {1, 0, 1.0}}),
              0);
    TsparseMatrix unsymmetric;
    // (0,1) = 1 has no mirror at (1,0).
    ASSERT_EQ(unsymmetric.setFromTriplets(
                  2, 2, std::vector<Ttriplet>{{0, 0, 2.0}, {1, 1, 2.0}, {0, 1, 1.0}}),
              0);
    TsparseMatrix singular;
    // In the leading block, row 1 is twice row 0. After column 0, the Cholesky pivot at column 1
    // is 4 - 2 · 2 = 0, which the message names.
    ASSERT_EQ(
        singular.setFromTriplets(
            3, 3,
            std::vector<Ttriplet>{{0, 0, 1.0}, {0, 1, 2.0}, {1, 0, 2.0}, {1, 1, 4.0}, {2, 2, 1.0}}),
        0);
    TsparseMatrix nearlySingular;
    // In double, 1e-17 and 1e-16 each lie below half the spacing of doubles at 1.0, so both
    // additions round away. (1,1) is then exactly 1.0 and the matrix is exactly singular.
    ASSERT_EQ(nearlySingular.setFromTriplets(
                  2, 2,
                  std::vector<Ttriplet>{
                      {0, 0, 1.0}, {0, 1, 1.0}, {1, 0, 1.0}, {1, 1, 1.0 + 1e-17 + 1e-16}}),
              0);
    TsparseMatrix rankDeficient;
    // Column 1 is twice column 0, so the rank is 1 of 2.
    ASSERT_EQ(rankDeficient.setFromTriplets(
                  3, 2, std::vector<Ttriplet>{{0, 0, 1.0}, {1, 0, 1.0}, {0, 1, 2.0}, {1, 1, 2.0}}),
              0);
    TsparseMatrix withNaN = TsparseMatrix::identity(2);
    // identity(2) stores one entry per column, so values()[1] is the entry (1,1).
    withNaN.values()[1] = std::nan("");

    struct Case {
        const char* name;
        TsparseSolver::Tmethod method;
        const TsparseMatrix* matrix;
        const char* message;
    };
    const Case cases[] = {
        {"cholesky not square", TsparseSolver::kCholesky, &rectangular, "not square (3 x 2)"},
        {"lu not square", TsparseSolver::kLU, &rectangular, "not square (3 x 2)"},
        {"cg not square", TsparseSolver::kConjugateGradient, &rectangular, "not square"},
        {"qr underdetermined", TsparseSolver::kQR, &wide, "at least as many rows as columns"},
        {"cholesky indefinite", TsparseSolver::kCholesky, &indefinite,
         "not positive definite: the factorisation failed at column 2"},
        {"cholesky unsymmetric", TsparseSolver::kCholesky, &unsymmetric, "not symmetric"},
        {"cg unsymmetric", TsparseSolver::kConjugateGradient, &unsymmetric, "not symmetric"},
        {"lu singular", TsparseSolver::kLU, &singular, "singular"},
        {"cholesky singular", TsparseSolver::kCholesky, &singular, "column 1"},
        {"lu nearly singular", TsparseSolver::kLU, &nearlySingular, "singular"},
        {"qr rank deficient", TsparseSolver::kQR, &rankDeficient, "deficient column rank (1 of 2)"},
        {"lu NaN", TsparseSolver::kLU, &withNaN, "the entry (1, 1) is not finite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        foundation::testing::ReportLog log;
        TsparseSolver solver(c.method);
        // A failed compute must leave nothing factored, and solve must then refuse.
        EXPECT_EQ(solver.compute(*c.matrix), -1);
        EXPECT_FALSE(solver.isFactored());
        EXPECT_NE(std::string(solver.errorMessage()).find(c.message), std::string::npos)
            << solver.errorMessage();
        ASSERT_FALSE(log.messages.empty());
        // The last message logged is the one errorMessage holds.
        EXPECT_EQ(log.messages.back(), solver.errorMessage());
        // b has one entry per row and x one per column, so only the missing factorisation can fail
        // this solve.
        std::vector<double> b(size_t(c.matrix->rows()), 1.0), x(size_t(c.matrix->columns()));
        EXPECT_EQ(solver.solve(b, x), -1);
        EXPECT_NE(std::string(solver.errorMessage()).find("nothing is factored"),
                  std::string::npos);
    }

    foundation::testing::ReportLog log;
    TsparseSolver solver(TsparseSolver::kLU);
    // The 3 x 3 identity means any valid solve returns b unchanged.
    ASSERT_EQ(solver.compute(TsparseMatrix::identity(3)), 0);
    std::vector<double> b(3, 1.0), x(3), shortB(2, 1.0), twoB(6, 1.0);
    // A b of length 2 against 3 rows fails. Six values for two right-hand sides with an x of only
    // 3 fail too.
    EXPECT_EQ(solver.solve(shortB, x), -1);
    EXPECT_NE(std::string(solver.errorMessage()).find("do not match"), std::string::npos);
    EXPECT_EQ(solver.solve(twoB, x, 2), -1);
    // A non-finite right-hand side is rejected, and the message names its row.
    b[1] = INFINITY;
    EXPECT_EQ(solver.solve(b, x), -1);
    EXPECT_NE(std::string(solver.errorMessage()).find("non-finite value in row 1"),
              std::string::npos);
    std::vector<double> x2(6);
    // Two right-hand sides of ones, with room in x2 for both, come back as ones.
    ASSERT_EQ(solver.solve(twoB, x2, 2), 0);
    EXPECT_EQ(x2, std::vector<double>(6, 1.0));
}

TEST(TsparseSolver, ConjugateGradientsReportNonConvergence) {
    foundation::testing::ReportLog log;
    std::mt19937 random(3);
    const Eigen::MatrixXd a = randomSystem(random, 40, true);
    TsparseSolver solver(TsparseSolver::kConjugateGradient);
    solver.setPreconditioner(TsparseSolver::kDiagonal);
    // The test expects two iterations at 1e-15 to fall short on this 40 x 40 system. The solve
    // then fails, and iterations() reports the 2 that ran.
    solver.setMaxIterations(2);
    solver.setTolerance(1e-15);
    ASSERT_EQ(solver.compute(fromDense(a)), 0);
    const Eigen::VectorXd b = Eigen::VectorXd::Random(40);
    Eigen::VectorXd x(40);
    EXPECT_EQ(solver.solve({b.data(), 40}, {x.data(), 40}), -1);
    EXPECT_NE(std::string(solver.errorMessage()).find("did not converge"), std::string::npos);
    EXPECT_EQ(solver.iterations(), 2);
}

TEST(TsparseSolver, DebugShowsTheState) {
    TsparseSolver solver(TsparseSolver::kLU);
    ASSERT_EQ(solver.compute(TsparseMatrix::identity(2)), 0);
    foundation::testing::StringSink sink;
    solver.debug(sink.out, 0);
    // The expected text lists the method, the analysed size with its stored entry count, whether
    // it is factored, and the refactorisation count.
    EXPECT_EQ(sink.take(), "TsparseSolver lu\n{\n   analysed 2 x 2, 2 entries\n   factored yes, "
                           "refactorisations 0\n}\n");
}

// A refactorisation with the pattern kept checks the new values for symmetry as the matrix's own
// test does: an entry whose mirror is absent counts against 0, rounding within 1e-14 passes.
TEST(TsparseSolver, RefactorisationChecksTheNewValuesForSymmetry) {
    // (0, 2) is stored without its mirror, as an explicit zero.
    TsparseMatrix m;
    ASSERT_EQ(
        m.setFromTriplets(
            3, 3,
            std::vector<Ttriplet>{
                {0, 0, 4.0}, {1, 1, 4.0}, {2, 2, 4.0}, {0, 1, 1.0}, {1, 0, 1.0}, {0, 2, 0.0}}),
        0);
    TsparseSolver solver(TsparseSolver::kCholesky);
    // The stored zero at (0,2) matches its absent mirror, so the first compute passes the symmetry
    // check.
    ASSERT_EQ(solver.compute(m), 0) << solver.errorMessage();
    struct Case {
        const char* name;
        size_t entry; // index into values(), column-major: (0,0) (1,0) (0,1) (1,1) (0,2) (2,2)
        double value;
        bool symmetric;
    };
    // Entry 1 is (1,0), mirrored by (0,1) = 1, and entry 4 is the stored zero at (0,2). Entry 3 is
    // the diagonal (1,1). In the first case, |1 + 1e-15 - 1| is below 1e-14.
    const Case cases[] = {
        {"mirror within rounding", 1, 1.0 + 1e-15, true},
        {"mirror differs", 1, 1.5, false},
        {"absent mirror, zero", 4, 0.0, true},
        {"absent mirror, non-zero", 4, 0.5, false},
        {"diagonal", 3, 5.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        foundation::testing::ReportLog log;
        TsparseMatrix changed = m;
        changed.values()[c.entry] = c.value;
        // The matrix's own test must agree with the expectation, so the solver's verdict is
        // checked against the same rule.
        ASSERT_EQ(changed.isSymmetric(1e-14), c.symmetric);
        // The pattern is unchanged each time, so factor counts a refactorisation even when the
        // symmetry check then fails.
        const int64_t before = solver.refactorCount();
        EXPECT_EQ(solver.factor(changed), c.symmetric ? 0 : -1) << solver.errorMessage();
        EXPECT_EQ(solver.refactorCount(), before + 1);
        if (!c.symmetric) {
            EXPECT_NE(std::string(solver.errorMessage()).find("not symmetric"), std::string::npos)
                << solver.errorMessage();
        }
    }
}

// Large systems of the kinds the package solves, every method to a relative residual of 1e-10:
// M + t·L on an icosphere (40,962 vertices), the 7-point Poisson matrix of a 24³ grid (13,824
// unknowns) and, for LU and QR, the icosphere matrix with its rows scaled unevenly (unsymmetric).
TEST(TsparseSolver, LargeSystemsReachARelativeResidualOf1e10) {
    const TsparseMatrix sphere = sparseBench::icosphereMatrix(6);
    const TsparseMatrix poisson = sparseBench::poissonMatrix(24);
    ASSERT_EQ(sphere.rows(), 40962);
    TsparseMatrix scaled = sphere;
    // Multiplies row r by 1 + (r % 7) / 7, a factor between 1 and 13/7. For example, (1,2) grows
    // by 8/7 but (2,1) by 9/7, which breaks symmetry wherever two mirrored rows get different
    // factors.
    for (int32_t j = 0; j < scaled.columns(); ++j)
        for (int32_t k = scaled.columnStarts()[size_t(j)]; k < scaled.columnStarts()[size_t(j) + 1];
             ++k)
            scaled.values()[size_t(k)] *= 1.0 + double(scaled.rowIndices()[size_t(k)] % 7) / 7.0;
    ASSERT_FALSE(scaled.isSymmetric(1e-14));
    struct Case {
        const char* name;
        TsparseSolver::Tmethod method;
        const TsparseMatrix* matrix;
    };
    // Cholesky and conjugate gradients get only the symmetric matrices, and the unevenly scaled
    // one goes to LU and QR.
    const Case cases[] = {
        {"cholesky icosphere", TsparseSolver::kCholesky, &sphere},
        {"cholesky poisson", TsparseSolver::kCholesky, &poisson},
        {"lu icosphere", TsparseSolver::kLU, &sphere},
        {"lu unsymmetric", TsparseSolver::kLU, &scaled},
        {"qr unsymmetric", TsparseSolver::kQR, &scaled},
        {"cg icosphere", TsparseSolver::kConjugateGradient, &sphere},
        {"cg poisson", TsparseSolver::kConjugateGradient, &poisson},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t n = size_t(c.matrix->rows());
        // The generator is reseeded per case, so matrices of the same size get the same right-hand
        // side.
        std::mt19937 random(7);
        std::uniform_real_distribution<double> value(-1.0, 1.0);
        std::vector<double> b(n), x(n), ax(n);
        for (double& v : b)
            v = value(random);
        TsparseSolver solver(c.method);
        // A tolerance of 1e-12 is two orders of magnitude below the required 1e-10 residual.
        solver.setTolerance(1e-12);
        ASSERT_EQ(solver.compute(*c.matrix), 0) << solver.errorMessage();
        ASSERT_EQ(solver.solve(b, x), 0) << solver.errorMessage();
        // The residual uses the sparse multiply, since a dense 40,962 x 40,962 matrix of doubles
        // would take about 13 GB.
        ASSERT_EQ(c.matrix->multiply(x, ax), 0);
        double residual = 0.0, norm = 0.0;
        for (size_t i = 0; i < n; ++i) {
            residual += (ax[i] - b[i]) * (ax[i] - b[i]);
            norm += b[i] * b[i];
        }
        // sqrt(residual / norm) is ||A x - b|| / ||b||.
        EXPECT_LE(std::sqrt(residual / norm), 1e-10);
    }
}
