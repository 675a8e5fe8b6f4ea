// TsparseSolver: factors a TsparseMatrix once and solves for many right-hand sides. The work is
// split as the factorisation libraries split it: `analyse` orders the matrix to reduce fill and
// works out the factor's structure from the pattern alone; `factor` computes the numbers. A
// matrix whose values change and whose pattern does not (a mesh deformed every frame) is
// analysed once and refactored each time. The solvers are CHOLMOD (Cholesky), UMFPACK (LU),
// SPQR (least squares by QR) and Eigen's conjugate gradients; none of their types appear here.
#pragma once

#include <foundation/core/api.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

class TdebugOutput;
class TsparseMatrix;

/// Factorisation and solution of sparse linear systems. Every call returns 0 on success and -1
/// on failure, with `errorMessage` saying why (and the message reported through the installed
/// error handler); nothing is thrown and a failed call leaves no factor behind.
class FOUNDATION_API TsparseSolver {
public:
    enum Tmethod : int32_t {
        /// Symmetric positive definite: CHOLMOD, LLᵀ or LDLᵀ (see Tcholesky).
        kCholesky = 0,
        /// General square: UMFPACK.
        kLU = 1,
        /// Least squares min |Ax - b| for rows ≥ columns of full column rank: SPQR.
        kQR = 2,
        /// Symmetric positive definite, iterative: conjugate gradients with a preconditioner.
        kConjugateGradient = 3,
    };
    enum Tcholesky : int32_t {
        /// CHOLMOD's choice: supernodal LLᵀ for large factors, simplicial otherwise.
        kCholeskyAuto = 0,
        /// Simplicial LLᵀ.
        kCholeskyLLt = 1,
        /// Simplicial LDLᵀ (no square roots).
        kCholeskyLDLt = 2,
    };
    enum Tpreconditioner : int32_t {
        /// Eigen's incomplete Cholesky with its diagonal shift.
        kIncompleteCholesky = 0,
        /// Jacobi (the inverse of the diagonal).
        kDiagonal = 1,
    };

    explicit TsparseSolver(Tmethod method = kCholesky);
    ~TsparseSolver();
    TsparseSolver(const TsparseSolver&) = delete;
    TsparseSolver& operator=(const TsparseSolver&) = delete;

    /// Changes the method; drops any analysis and factor.
    void setMethod(Tmethod method);
    Tmethod method() const noexcept { return fMethod; }
    /// Cholesky variant; takes effect at the next `analyse`.
    void setCholesky(Tcholesky kind) noexcept { fCholesky = kind; }
    /// Conjugate-gradient preconditioner; takes effect at the next `analyse`.
    void setPreconditioner(Tpreconditioner kind) noexcept { fPreconditioner = kind; }
    /// Conjugate gradients stop at a relative residual |b - Ax| / |b| below `tolerance`
    /// (default 1e-10) or after `iterations` steps (default 0: twice the size).
    void setTolerance(double tolerance) noexcept { fTolerance = tolerance; }
    void setMaxIterations(int32_t iterations) noexcept { fMaxIterations = iterations; }

    /// Symbolic analysis of the pattern: fill-reducing ordering and the factor's structure. 0 on
    /// success; -1 when the matrix does not suit the method (not square for Cholesky, LU and
    /// conjugate gradients, fewer rows than columns for QR).
    int32_t analyse(const TsparseMatrix& matrix);
    /// Numeric factorisation. Reuses the analysis when `matrix` has the pattern last analysed,
    /// and analyses first otherwise. -1 when the matrix is not symmetric or not positive
    /// definite (the message names the column where the factorisation stopped), singular or
    /// numerically singular, or of deficient column rank for QR.
    int32_t factor(const TsparseMatrix& matrix);
    /// `analyse` then `factor`.
    int32_t compute(const TsparseMatrix& matrix);

    /// Solves A·X = B (least squares for QR) for `count` right-hand sides stored one after the
    /// other in `b` (rows() values each); `x` receives columns() values per right-hand side.
    /// -1 with nothing factored, when the sizes do not match, or when conjugate gradients do
    /// not converge (x then holds the last iterate).
    int32_t solve(std::span<const double> b, std::span<double> x, int32_t count = 1);

    /// True after a successful `factor`.
    bool isFactored() const noexcept { return fFactored; }
    /// Factorisations that reused an analysis an earlier factorisation had already used, since
    /// construction or `setMethod`.
    int64_t refactorCount() const noexcept { return fRefactorCount; }
    /// Conjugate gradients: iterations and relative residual of the last solve.
    int32_t iterations() const noexcept { return fIterations; }
    double estimatedError() const noexcept { return fEstimatedError; }
    /// Peak memory in bytes that CHOLMOD or UMFPACK reported for the last factorisation (0 for
    /// the other methods).
    double peakMemory() const noexcept { return fPeakMemory; }

    /// Why the last failing call failed ("" after success).
    const char* errorMessage() const noexcept { return fError.c_str(); }
    /// Writes the method, sizes and state.
    void debug(TdebugOutput& out, unsigned flags) const;

    struct Tstate;

private:
    int32_t fail(std::string why);
    void clear() noexcept;

    Tmethod fMethod;
    Tcholesky fCholesky = kCholeskyAuto;
    Tpreconditioner fPreconditioner = kIncompleteCholesky;
    double fTolerance = 1e-10;
    int32_t fMaxIterations = 0;
    bool fFactored = false;
    int64_t fRefactorCount = 0;
    int32_t fIterations = 0;
    double fEstimatedError = 0.0;
    double fPeakMemory = 0.0;
    std::string fError;
    std::unique_ptr<Tstate> fState;
};
