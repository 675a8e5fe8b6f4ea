// The solver over CHOLMOD, UMFPACK, SPQR and Eigen. CHOLMOD and UMFPACK read the matrix's own
// compressed-column arrays in place (32-bit indices); SPQR only exists for 64-bit indices, so
// its copy of the pattern is made once at analysis and the values are still read in place.
// The libraries' own printing is switched off: every failure comes back as a status and a
// message of ours.
#include <foundation/sparse/TsparseSolver.h>

#include <foundation/diagnostics/TdebugOutput.h>
#include <foundation/sparse/TsparseMatrix.h>

#include <Eigen/IterativeLinearSolvers>
#include <Eigen/SparseCore>
#include <SuiteSparseQR.hpp>
#include <cholmod.h>
#include <umfpack.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

using TeigenMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;
using TcgCholesky = Eigen::ConjugateGradient<
    TeigenMatrix, Eigen::Lower | Eigen::Upper,
    Eigen::IncompleteCholesky<double, Eigen::Lower, Eigen::AMDOrdering<int>>>;
using TcgDiagonal = Eigen::ConjugateGradient<TeigenMatrix, Eigen::Lower | Eigen::Upper,
                                             Eigen::DiagonalPreconditioner<double>>;

std::string formatted(const char* format, auto... arguments) {
    char buffer[320];
    std::snprintf(buffer, sizeof buffer, format, arguments...);
    return buffer;
}

const char* methodName(TsparseSolver::Tmethod method) {
    switch (method) {
    case TsparseSolver::kCholesky: return "cholesky";
    case TsparseSolver::kLU: return "lu";
    case TsparseSolver::kQR: return "qr";
    case TsparseSolver::kConjugateGradient: return "cg";
    }
    return "?";
}

// A CHOLMOD view of the matrix's arrays; CHOLMOD takes non-const pointers but does not write
// through them when factoring or analysing.
cholmod_sparse viewOf(const TsparseMatrix& m, int stype) {
    // Value-initialising the struct zeroes every field not set below, including the pointers for
    // unpacked columns (nz) and the complex part (z), which packed real storage leaves unused.
    cholmod_sparse a{};
    a.nrow = size_t(m.rows());
    a.ncol = size_t(m.columns());
    a.nzmax = size_t(m.nonZeros());
    a.p = const_cast<int32_t*>(m.columnStarts().data());
    a.i = const_cast<int32_t*>(m.rowIndices().data());
    a.x = const_cast<double*>(m.values().data());
    // Callers pass -1, so CHOLMOD treats the matrix as symmetric and reads only the entries on or
    // below the diagonal; the upper part is never looked at.
    a.stype = stype;
    a.itype = CHOLMOD_INT;
    a.xtype = CHOLMOD_REAL;
    a.dtype = CHOLMOD_DOUBLE;
    a.sorted = 1;
    a.packed = 1;
    return a;
}

// The same test as TsparseMatrix::isSymmetric, |a(i,j) - a(j,i)| within tolerance·max|a| with an
// absent mirror counting as 0, without transposing: the columns are visited in ascending order,
// so the mirrors met in column i come in ascending row order and one cursor per column finds
// them all in a single pass. Each refactorisation runs it, so it costs a pass over the values
// and a cursor per column, not a copy of the matrix.
bool symmetricWithin(const TsparseMatrix& m, double tolerance) {
    // The cursor for column i is indexed by a row number, so this needs a square matrix; factor
    // only runs it for Cholesky and conjugate gradients, which analyse has already required to be
    // square.
    const std::span<const int32_t> starts = m.columnStarts(), rows = m.rowIndices();
    const std::span<const double> values = m.values();
    double largest = 0.0;
    for (double v : values)
        largest = std::max(largest, std::fabs(v));
    // The tolerance is relative to the largest magnitude: with tolerance 1e-14 and a largest entry
    // of 4, entries may differ from their mirrors by at most 4e-14. An all-zero matrix gives a
    // bound of 0 and passes.
    const double bound = tolerance * largest;
    // Each cursor starts at the first entry of its column and only moves forward. Worked case
    // [[4,1],[1,3]]: in column 0 the entry at row 1 moves cursor[1] to row 0 of column 1, finds
    // the mirror 1, and the difference is 0.
    std::vector<int32_t> cursor(starts.begin(), starts.end() - 1);
    for (int32_t j = 0; j < m.columns(); ++j)
        for (int32_t k = starts[size_t(j)]; k < starts[size_t(j) + 1]; ++k) {
            const int32_t i = rows[size_t(k)];
            int32_t& c = cursor[size_t(i)];
            // This skips rows above j in column i. Because j rises monotonically, anything skipped
            // here can never be the mirror of a later entry.
            while (c < starts[size_t(i) + 1] && rows[size_t(c)] < j)
                ++c;
            const bool mirrored = c < starts[size_t(i) + 1] && rows[size_t(c)] == j;
            if (std::fabs(values[size_t(k)] - (mirrored ? values[size_t(c)] : 0.0)) > bound)
                return false;
        }
    return true;
}

} // namespace

// Everything tied to one analysis. It is built whole by analyse and destroyed by clear, so library
// handles never outlive the pattern they were made for.
struct TsparseSolver::Tstate {
    int32_t fRows = 0;
    int32_t fColumns = 0;
    // This is a copy of the analysed pattern. factor compares the next matrix against it to decide
    // whether the analysis can be reused.
    std::vector<int32_t> fPatternStarts;
    std::vector<int32_t> fPatternRows;
    // This flag tells a refactorisation apart from the first factorisation after an analysis. Only
    // the former is counted in fRefactorCount.
    bool fFactoredOnce = false;

    // Cholesky.
    cholmod_common fCholmod{};
    bool fCholmodStarted = false;
    cholmod_factor* fFactor = nullptr;
    // These are CHOLMOD solve workspaces that persist across solves. cholmod_solve2 allocates or
    // resizes them as needed, and they are freed in the destructor.
    cholmod_dense* fX = nullptr;
    cholmod_dense* fY = nullptr;
    cholmod_dense* fE = nullptr;

    // LU.
    double fControl[UMFPACK_CONTROL]{};
    double fInfo[UMFPACK_INFO]{};
    void* fSymbolic = nullptr;
    void* fNumeric = nullptr;
    const TsparseMatrix* fLuMatrix = nullptr;
    std::vector<int32_t> fLuStarts;
    std::vector<int32_t> fLuRows;
    std::vector<double> fLuValues;
    // These are workspaces for umfpack_di_wsolve, sized in factor to rows and 5·rows so that a
    // solve allocates nothing.
    std::vector<int32_t> fWi;
    std::vector<double> fW;

    // QR.
    cholmod_common fSpqr{};
    bool fSpqrStarted = false;
    SuiteSparseQR_factorization<double>* fQR = nullptr;
    // These hold 64-bit copies of the pattern for SPQR. They must live as long as the analysis,
    // because factor points its CHOLMOD view at them again.
    std::vector<SuiteSparse_long> fLongStarts;
    std::vector<SuiteSparse_long> fLongRows;

    // Conjugate gradients.
    TeigenMatrix fEigen;
    std::unique_ptr<TcgCholesky> fCgCholesky;
    std::unique_ptr<TcgDiagonal> fCgDiagonal;

    Tstate() {
        // UMFPACK_PRL set to 0 stops UMFPACK printing, so errors reach the caller only through
        // status codes.
        umfpack_di_defaults(fControl);
        fControl[UMFPACK_PRL] = 0;
    }
    ~Tstate() {
        // Factors and dense workspaces must be freed through the common they were allocated with,
        // before cholmod_finish releases that common.
        if (fCholmodStarted) {
            cholmod_free_factor(&fFactor, &fCholmod);
            cholmod_free_dense(&fX, &fCholmod);
            cholmod_free_dense(&fY, &fCholmod);
            cholmod_free_dense(&fE, &fCholmod);
            cholmod_finish(&fCholmod);
        }
        if (fNumeric)
            umfpack_di_free_numeric(&fNumeric);
        if (fSymbolic)
            umfpack_di_free_symbolic(&fSymbolic);
        if (fSpqrStarted) {
            if (fQR)
                SuiteSparseQR_free(&fQR, &fSpqr);
            cholmod_l_finish(&fSpqr);
        }
    }
    void startCholmod() {
        // This is idempotent, so the common is started at most once per Tstate, and the
        // destructor's flag check matches what was started.
        if (!fCholmodStarted) {
            cholmod_start(&fCholmod);
            fCholmod.print = 0;
            fCholmodStarted = true;
        }
    }
    void startSpqr() {
        if (!fSpqrStarted) {
            // SPQR works with 64-bit indices, so it needs a common started with the "_l" variant,
            // kept separate from the 32-bit CHOLMOD one.
            cholmod_l_start(&fSpqr);
            fSpqr.print = 0;
            fSpqrStarted = true;
        }
    }
};

TsparseSolver::TsparseSolver(Tmethod method) : fMethod(method) {}

TsparseSolver::~TsparseSolver() = default;

void TsparseSolver::clear() noexcept {
    // Destroying the state frees every library object. Any later solve is refused until factor
    // succeeds.
    fState.reset();
    fFactored = false;
}

void TsparseSolver::setMethod(Tmethod method) {
    clear();
    fMethod = method;
    // Changing the method restarts the count of reused analyses, as the header promises.
    fRefactorCount = 0;
}

int32_t TsparseSolver::fail(std::string why) {
    // The message is prefixed with the method, for example "sparse solver (lu): ...". The return
    // value is whatever the error handler reports.
    fError = std::string("sparse solver (") + methodName(fMethod) + "): " + why;
    return foundation::detail::sparseReport(fError);
}

int32_t TsparseSolver::analyse(const TsparseMatrix& matrix) {
    // The old analysis is dropped first, so a failure below leaves no state at all.
    clear();
    const int32_t rows = matrix.rows(), columns = matrix.columns();
    if (fMethod == kQR) {
        if (rows < columns)
            return fail(formatted("least squares needs at least as many rows as columns; the "
                                  "matrix is %d x %d",
                                  rows, columns));
    } else if (rows != columns) {
        return fail(formatted("the matrix is not square (%d x %d)", rows, columns));
    }
    // The state is built in a local pointer. Every early return destroys it, and fState is
    // assigned only at the end, on success.
    auto state = std::make_unique<Tstate>();
    state->fRows = rows;
    state->fColumns = columns;
    state->fPatternStarts.assign(matrix.columnStarts().begin(), matrix.columnStarts().end());
    state->fPatternRows.assign(matrix.rowIndices().begin(), matrix.rowIndices().end());

    switch (fMethod) {
    case kCholesky: {
        state->startCholmod();
        cholmod_common& cc = state->fCholmod;
        // For kCholeskyAuto the common keeps CHOLMOD's defaults, which choose between supernodal
        // and simplicial.
        if (fCholesky == kCholeskyLLt || fCholesky == kCholeskyLDLt) {
            cc.supernodal = CHOLMOD_SIMPLICIAL;
            cc.final_ll = fCholesky == kCholeskyLLt;
        }
        // Only the lower triangle is read; factor() checks that the matrix is symmetric.
        cholmod_sparse a = viewOf(matrix, -1);
        state->fFactor = cholmod_analyze(&a, &cc);
        if (!state->fFactor)
            return fail(formatted("the analysis failed (CHOLMOD status %d)", cc.status));
        break;
    }
    case kLU: {
        // The symbolic step takes the values as well as the pattern. These are the values present
        // at analysis time.
        const int status = umfpack_di_symbolic(rows, columns, matrix.columnStarts().data(),
                                               matrix.rowIndices().data(), matrix.values().data(),
                                               &state->fSymbolic, state->fControl, state->fInfo);
        if (status != UMFPACK_OK)
            return fail(formatted("the analysis failed (UMFPACK status %d)", status));
        break;
    }
    case kQR: {
        state->startSpqr();
        // The assign converts each 32-bit index to SuiteSparse_long. This is the only copy SPQR
        // needs, since the values are read in place.
        state->fLongStarts.assign(matrix.columnStarts().begin(), matrix.columnStarts().end());
        state->fLongRows.assign(matrix.rowIndices().begin(), matrix.rowIndices().end());
        cholmod_sparse a{};
        a.nrow = size_t(rows);
        a.ncol = size_t(columns);
        a.nzmax = size_t(matrix.nonZeros());
        a.p = state->fLongStarts.data();
        a.i = state->fLongRows.data();
        a.x = const_cast<double*>(matrix.values().data());
        a.itype = CHOLMOD_LONG;
        a.xtype = CHOLMOD_REAL;
        a.dtype = CHOLMOD_DOUBLE;
        a.sorted = 1;
        a.packed = 1;
        state->fQR = SuiteSparseQR_symbolic<double>(SPQR_ORDERING_DEFAULT, 1, &a, &state->fSpqr);
        if (!state->fQR)
            return fail(formatted("the analysis failed (SPQR status %d)", state->fSpqr.status));
        break;
    }
    case kConjugateGradient: {
        // Assigning a Map to the owned sparse matrix copies the caller's arrays into fEigen.
        state->fEigen = Eigen::Map<const TeigenMatrix>(
            rows, columns, Eigen::Index(matrix.nonZeros()), matrix.columnStarts().data(),
            matrix.rowIndices().data(), matrix.values().data());
        // With no limit set, the step count is twice the size: 500 rows give 1000 steps. The max
        // with 1 keeps an empty matrix at 2 steps instead of 0.
        const int32_t steps = fMaxIterations > 0 ? fMaxIterations : 2 * std::max(rows, 1);
        if (fPreconditioner == kDiagonal) {
            state->fCgDiagonal = std::make_unique<TcgDiagonal>();
            state->fCgDiagonal->setTolerance(fTolerance);
            state->fCgDiagonal->setMaxIterations(steps);
            state->fCgDiagonal->analyzePattern(state->fEigen);
        } else {
            state->fCgCholesky = std::make_unique<TcgCholesky>();
            state->fCgCholesky->setTolerance(fTolerance);
            state->fCgCholesky->setMaxIterations(steps);
            state->fCgCholesky->analyzePattern(state->fEigen);
        }
        break;
    }
    }
    fState = std::move(state);
    fError.clear();
    return 0;
}

int32_t TsparseSolver::factor(const TsparseMatrix& matrix) {
    // The four-iterator std::equal also compares lengths, so a pattern with extra entries is never
    // mistaken for the analysed one.
    const bool reuse = fState && fState->fRows == matrix.rows() &&
                       fState->fColumns == matrix.columns() &&
                       std::equal(fState->fPatternStarts.begin(), fState->fPatternStarts.end(),
                                  matrix.columnStarts().begin(), matrix.columnStarts().end()) &&
                       std::equal(fState->fPatternRows.begin(), fState->fPatternRows.end(),
                                  matrix.rowIndices().begin(), matrix.rowIndices().end());
    if (!reuse) {
        // A fresh analysis resets fFactoredOnce, so this factorisation does not count as a
        // refactorisation.
        if (analyse(matrix) != 0)
            return -1;
    } else if (fState->fFactoredOnce) {
        ++fRefactorCount;
    }
    // The flag is cleared before any check, so every failing path below leaves isFactored false
    // and solve refuses.
    fFactored = false;
    Tstate& state = *fState;
    const std::span<const double> values = matrix.values();
    // The message names the row and column of the first non-finite entry in column order, for
    // example "(3, 7)".
    for (int32_t j = 0; j < matrix.columns(); ++j)
        for (int32_t k = matrix.columnStarts()[size_t(j)]; k < matrix.columnStarts()[size_t(j) + 1];
             ++k)
            if (!std::isfinite(values[size_t(k)]))
                return fail(formatted("the entry (%d, %d) is not finite",
                                      matrix.rowIndices()[size_t(k)], j));
    // LU and QR accept unsymmetric matrices; only the symmetric positive definite methods check
    // symmetry here.
    if ((fMethod == kCholesky || fMethod == kConjugateGradient) && !symmetricWithin(matrix, 1e-14))
        return fail("the matrix is not symmetric");

    switch (fMethod) {
    case kCholesky: {
        cholmod_common& cc = state.fCholmod;
        cholmod_sparse a = viewOf(matrix, -1);
        cholmod_factorize(&a, state.fFactor, &cc);
        fPeakMemory = double(cc.memory_usage);
        if (cc.status == CHOLMOD_NOT_POSDEF) {
            // CHOLMOD reports the failing step in the permuted order. Perm maps it back to the
            // caller's column: step 3 with perm[3] = 7 reports column 7.
            const size_t minor = state.fFactor->minor;
            const int32_t* perm = static_cast<const int32_t*>(state.fFactor->Perm);
            // Without a permutation, or when minor is out of range, the step number itself is
            // reported.
            const long column = perm && minor < state.fFactor->n ? long(perm[minor]) : long(minor);
            return fail(formatted("the matrix is not positive definite: the factorisation "
                                  "failed at column %ld (step %zu of the ordered matrix)",
                                  column, minor));
        }
        if (cc.status != CHOLMOD_OK)
            return fail(formatted("the factorisation failed (CHOLMOD status %d)", cc.status));
        // A simplicial LDLᵀ goes through an indefinite matrix without complaint; the method
        // promises positive definite systems, so a pivot that is not positive fails here too.
        const cholmod_factor* l = state.fFactor;
        // In a simplicial LDLᵀ factor, each column's first stored entry holds the pivot of D. The
        // negated test below also rejects NaN pivots.
        if (!l->is_super && !l->is_ll) {
            const int32_t* lp = static_cast<const int32_t*>(l->p);
            const double* lx = static_cast<const double*>(l->x);
            const int32_t* perm = static_cast<const int32_t*>(l->Perm);
            for (size_t k = 0; k < l->n; ++k)
                if (!(lx[lp[k]] > 0.0))
                    return fail(formatted("the matrix is not positive definite: the "
                                          "factorisation failed at column %ld (step %zu of the "
                                          "ordered matrix)",
                                          perm ? long(perm[k]) : long(k), k));
        }
        // A positive definite factor with a vanishing pivot ratio is singular in all but name.
        const double rcond = cholmod_rcond(state.fFactor, &cc);
        // Written as a negation so that a NaN estimate also fails. DBL_EPSILON is about 2.2e-16.
        if (!(rcond > DBL_EPSILON))
            return fail(formatted("the matrix is numerically singular (reciprocal condition "
                                  "estimate %g)",
                                  rcond));
        break;
    }
    case kLU: {
        // The previous numeric factor is freed before it is replaced, because a refactorisation
        // reuses the symbolic object.
        if (state.fNumeric)
            umfpack_di_free_numeric(&state.fNumeric);
        const int status = umfpack_di_numeric(
            matrix.columnStarts().data(), matrix.rowIndices().data(), values.data(),
            state.fSymbolic, &state.fNumeric, state.fControl, state.fInfo);
        // UMFPACK reports peak memory in units, and multiplying by the unit size gives bytes.
        fPeakMemory = state.fInfo[UMFPACK_PEAK_MEMORY] * state.fInfo[UMFPACK_SIZE_OF_UNIT];
        // A singular matrix comes back as a warning, not an error, so it has to be tested before
        // the generic status check.
        if (status == UMFPACK_WARNING_singular_matrix)
            return fail("the matrix is singular (a zero pivot)");
        if (status != UMFPACK_OK)
            return fail(formatted("the factorisation failed (UMFPACK status %d)", status));
        const double rcond = state.fInfo[UMFPACK_RCOND];
        if (!(rcond > DBL_EPSILON))
            return fail(formatted("the matrix is numerically singular (reciprocal condition "
                                  "estimate %g)",
                                  rcond));
        // The solve reads the matrix again for iterative refinement: keep a copy of it.
        state.fLuStarts.assign(matrix.columnStarts().begin(), matrix.columnStarts().end());
        state.fLuRows.assign(matrix.rowIndices().begin(), matrix.rowIndices().end());
        state.fLuValues.assign(values.begin(), values.end());
        state.fWi.resize(size_t(matrix.rows()));
        state.fW.resize(5 * size_t(matrix.rows()));
        break;
    }
    case kQR: {
        cholmod_sparse a{};
        a.nrow = size_t(matrix.rows());
        a.ncol = size_t(matrix.columns());
        a.nzmax = size_t(matrix.nonZeros());
        // The pattern arrays from analyse are reused. The reuse check has already shown they equal
        // this matrix's pattern, so only the values are read from the caller.
        a.p = state.fLongStarts.data();
        a.i = state.fLongRows.data();
        a.x = const_cast<double*>(values.data());
        a.itype = CHOLMOD_LONG;
        a.xtype = CHOLMOD_REAL;
        a.dtype = CHOLMOD_DOUBLE;
        a.sorted = 1;
        a.packed = 1;
        if (!SuiteSparseQR_numeric<double>(SPQR_DEFAULT_TOL, &a, state.fQR, &state.fSpqr))
            return fail(formatted("the factorisation failed (SPQR status %d)", state.fSpqr.status));
        fPeakMemory = double(state.fSpqr.memory_usage);
        // Full column rank is required. For example, a 10 × 4 matrix with rank 3 fails with "3 of
        // 4".
        if (state.fQR->rank < SuiteSparse_long(matrix.columns()))
            return fail(formatted("the matrix has deficient column rank (%ld of %d)",
                                  long(state.fQR->rank), matrix.columns()));
        break;
    }
    case kConjugateGradient: {
        // The pattern, and so the number of entries, equals the one copied at analysis, so
        // overwriting the values in place keeps fEigen consistent.
        std::copy(values.begin(), values.end(), state.fEigen.valuePtr());
        Eigen::ComputationInfo info;
        if (state.fCgDiagonal) {
            // For these solvers, factorize computes the preconditioner: either the inverse
            // diagonal or an incomplete Cholesky factor.
            state.fCgDiagonal->factorize(state.fEigen);
            info = state.fCgDiagonal->info();
        } else {
            state.fCgCholesky->factorize(state.fEigen);
            info = state.fCgCholesky->info();
        }
        if (info != Eigen::Success)
            return fail("the preconditioner could not be computed");
        break;
    }
    }
    // Both flags are set only once every check has passed.
    fFactored = true;
    state.fFactoredOnce = true;
    fError.clear();
    return 0;
}

int32_t TsparseSolver::compute(const TsparseMatrix& matrix) {
    // compute always analyses again, even for an unchanged pattern. The factorisation that follows
    // is therefore never counted as a refactorisation.
    if (analyse(matrix) != 0)
        return -1;
    return factor(matrix);
}

namespace {

// The right-hand sides as a CHOLMOD dense matrix over the caller's own storage (column-major,
// `rows` by `count`): CHOLMOD and SPQR only read it, so nothing is copied.
cholmod_dense denseView(std::span<const double> b, size_t rows, int32_t count) {
    // A zero-initialised struct with a leading dimension equal to rows describes the right-hand
    // sides as contiguous columns.
    cholmod_dense view{};
    view.nrow = rows;
    view.ncol = size_t(count);
    view.nzmax = rows * size_t(count);
    view.d = rows;
    view.x = const_cast<double*>(b.data());
    view.xtype = CHOLMOD_REAL;
    view.dtype = CHOLMOD_DOUBLE;
    return view;
}

} // namespace

int32_t TsparseSolver::solve(std::span<const double> b, std::span<double> x, int32_t count) {
    if (!fFactored || !fState)
        return fail("nothing is factored");
    Tstate& state = *fState;
    const size_t rows = size_t(state.fRows), columns = size_t(state.fColumns);
    // For a 3 × 2 matrix and count 2, b must hold 6 values and x 4. A negative count is rejected
    // before any size arithmetic.
    if (count < 0 || b.size() != rows * size_t(count) || x.size() != columns * size_t(count))
        return fail(formatted("the right-hand sides do not match: %zu values for %d of %zu and "
                              "%zu values for %d solutions of %zu",
                              b.size(), count, rows, x.size(), count, columns));
    // The index is split into right-hand side and row. For example, k = 7 with 3 rows is side 2,
    // row 1. The max with 1 avoids dividing by zero when there are no rows.
    for (size_t k = 0; k < b.size(); ++k)
        if (!std::isfinite(b[k]))
            return fail(formatted("right-hand side %zu has a non-finite value in row %zu",
                                  k / std::max<size_t>(rows, 1), k % std::max<size_t>(rows, 1)));
    // With no right-hand sides or no unknowns, x is empty and there is nothing to compute.
    if (count == 0 || columns == 0)
        return 0;

    switch (fMethod) {
    case kCholesky: {
        cholmod_dense bView = denseView(b, rows, count);
        // CHOLMOD_A solves the full system A·x = b, applying the permutation internally. fX
        // receives the solution and is reused by the next solve.
        if (!cholmod_solve2(CHOLMOD_A, state.fFactor, &bView, nullptr, &state.fX, nullptr,
                            &state.fY, &state.fE, &state.fCholmod))
            return fail(formatted("the solve failed (CHOLMOD status %d)", state.fCholmod.status));
        const double* result = static_cast<const double*>(state.fX->x);
        std::copy(result, result + rows * size_t(count), x.begin());
        break;
    }
    case kLU:
        // UMFPACK solves one right-hand side per call, writing directly into the caller's x using
        // the preallocated workspaces.
        for (size_t k = 0; k < size_t(count); ++k) {
            const int status = umfpack_di_wsolve(
                UMFPACK_A, state.fLuStarts.data(), state.fLuRows.data(), state.fLuValues.data(),
                x.data() + k * columns, b.data() + k * rows, state.fNumeric, state.fControl,
                state.fInfo, state.fWi.data(), state.fW.data());
            if (status != UMFPACK_OK)
                return fail(formatted("the solve failed (UMFPACK status %d)", status));
        }
        break;
    case kQR: {
        cholmod_dense bView = denseView(b, rows, count);
        // The least-squares solution is formed in two steps: first y = Qᵀb, then R·x = y, with the
        // column permutation applied by the solve.
        cholmod_dense* y = SuiteSparseQR_qmult<double>(SPQR_QTX, state.fQR, &bView, &state.fSpqr);
        if (!y)
            return fail(formatted("the solve failed (SPQR status %d)", state.fSpqr.status));
        cholmod_dense* solution =
            SuiteSparseQR_solve<double>(SPQR_RETX_EQUALS_B, state.fQR, y, &state.fSpqr);
        // y is freed before the solution is checked, so it is released on both the success and the
        // failure paths.
        cholmod_l_free_dense(&y, &state.fSpqr);
        if (!solution)
            return fail(formatted("the solve failed (SPQR status %d)", state.fSpqr.status));
        const double* result = static_cast<const double*>(solution->x);
        // Each solution column is copied using the result's leading dimension d. Only the first
        // `columns` values of each column are taken.
        for (size_t k = 0; k < size_t(count); ++k)
            std::copy(result + k * solution->d, result + k * solution->d + columns,
                      x.begin() + std::ptrdiff_t(k * columns));
        cholmod_l_free_dense(&solution, &state.fSpqr);
        break;
    }
    case kConjugateGradient: {
        double worst = 0.0;
        int32_t steps = 0;
        bool converged = true;
        // Each right-hand side is solved separately. The reported figures are the largest
        // iteration count and residual over all of them, and convergence requires every one to
        // succeed.
        for (size_t k = 0; k < size_t(count); ++k) {
            Eigen::Map<const Eigen::VectorXd> bk(b.data() + k * rows, Eigen::Index(rows));
            Eigen::Map<Eigen::VectorXd> xk(x.data() + k * columns, Eigen::Index(columns));
            if (state.fCgDiagonal) {
                xk = state.fCgDiagonal->solve(bk);
                converged = converged && state.fCgDiagonal->info() == Eigen::Success;
                steps = std::max(steps, int32_t(state.fCgDiagonal->iterations()));
                worst = std::max(worst, state.fCgDiagonal->error());
            } else {
                xk = state.fCgCholesky->solve(bk);
                converged = converged && state.fCgCholesky->info() == Eigen::Success;
                steps = std::max(steps, int32_t(state.fCgCholesky->iterations()));
                worst = std::max(worst, state.fCgCholesky->error());
            }
        }
        // These are stored before the convergence check, so they are available after a failed
        // solve as well.
        fIterations = steps;
        fEstimatedError = worst;
        if (!converged)
            return fail(formatted("conjugate gradients did not converge: relative residual %g "
                                  "after %d iterations",
                                  worst, steps));
        break;
    }
    }
    fError.clear();
    return 0;
}

void TsparseSolver::debug(TdebugOutput& out, unsigned /*flags*/) const {
    out.beginSection("TsparseSolver %s", methodName(fMethod));
    // The entry count comes from the stored pattern copy, so it reflects the last analysis, not
    // the last factorisation.
    if (fState)
        out.print("analysed %d x %d, %zu entries\n", fState->fRows, fState->fColumns,
                  fState->fPatternRows.size());
    else
        out.print("not analysed\n");
    out.print("factored %s, refactorisations %lld\n", fFactored ? "yes" : "no",
              static_cast<long long>(fRefactorCount));
    if (fMethod == kConjugateGradient)
        out.print("iterations %d, relative residual %g\n", fIterations, fEstimatedError);
    out.endSection();
}
