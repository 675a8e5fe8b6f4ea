// The sparse-matrix library beside its peers, on the two matrices of sparseMatrices.h (argument
// 0: the 7-point Poisson matrix of a 50³ grid; 1: M + t·L on the 8 times subdivided icosphere):
// factor + solve through TsparseSolver beside CHOLMOD called directly with the same ordering
// (CHOLMOD's default for both) and beside Eigen's SimplicialLDLT; refactorisation with the
// analysis kept beside analysis + factorisation, for TsparseSolver and for bare CHOLMOD (the floor:
// what keeping the analysis can save at all); the matrix-vector product beside Eigen's. The
// factor + solve cases report CHOLMOD's own peak memory account as a counter (bytes).
#include "cholmodView.h"
#include "sparseMatrices.h"

#include <foundation/sparse/TsparseMatrix.h>
#include <foundation/sparse/TsparseSolver.h>

#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <benchmark/benchmark.h>
#include <cholmod.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Indexed by the benchmark argument: 0 and 1.
const char* const kMatrixNames[] = {"poisson", "icosphere"};

// Each matrix is built on its first request, so the icosphere is built only when a case with
// argument 1 runs.
const TsparseMatrix& matrix(int64_t which) {
    static const TsparseMatrix poisson = sparseBench::poissonMatrix();
    if (which == 0)
        return poisson;
    static const TsparseMatrix sphere = sparseBench::icosphereMatrix();
    return sphere;
}

// Entry i is i mod 17 − 8, between −8 and 8; row 20 gets 3 − 8 = −5. The vector is made on the
// first call for each matrix.
const std::vector<double>& rightHandSide(int64_t which) {
    static std::vector<double> b[2];
    std::vector<double>& v = b[which];
    if (v.empty()) {
        v.resize(size_t(matrix(which).rows()));
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = double(i % 17) - 8.0;
    }
    return v;
}

// The map borrows the compressed-column arrays of the static matrix without copying, so it stays
// valid for the whole program.
Eigen::Map<const Eigen::SparseMatrix<double, Eigen::ColMajor, int>> eigenView(int64_t which) {
    const TsparseMatrix& m = matrix(which);
    return {m.rows(),
            m.columns(),
            Eigen::Index(m.nonZeros()),
            m.columnStarts().data(),
            m.rowIndices().data(),
            m.values().data()};
}


void label(benchmark::State& state) {
    state.SetLabel(kMatrixNames[state.range(0)]);
}

// A new solver in each iteration times its setup and teardown along with factor and solve; the
// peak counter keeps the last iteration's value.
void BM_FactorSolve_TsparseSolver(benchmark::State& state) {
    const int64_t which = state.range(0);
    std::vector<double> x(rightHandSide(which).size());
    double peak = 0.0;
    for (auto _ : state) {
        TsparseSolver solver(TsparseSolver::kCholesky);
        if (solver.compute(matrix(which)) != 0 || solver.solve(rightHandSide(which), x) != 0)
            state.SkipWithError(solver.errorMessage());
        peak = solver.peakMemory();
        benchmark::DoNotOptimize(x.data());
    }
    state.counters["peakBytes"] = peak;
    label(state);
}
BENCHMARK(BM_FactorSolve_TsparseSolver)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FactorSolve_Cholmod(benchmark::State& state) {
    const int64_t which = state.range(0);
    const TsparseMatrix& m = matrix(which);
    double peak = 0.0;
    for (auto _ : state) {
        // A new cholmod_common per iteration times cholmod_start and cholmod_finish too, matching
        // the new TsparseSolver of the peer.
        cholmod_common cc;
        cholmod_start(&cc);
        cholmod_sparse a = cholmodView(m);
        // A dense view over the right-hand side with nrow rows, one column and leading dimension
        // nrow; cholmod_solve returns a new x and leaves b as it is.
        cholmod_dense b{};
        b.nrow = a.nrow;
        b.ncol = 1;
        b.nzmax = a.nrow;
        b.d = a.nrow;
        b.x = const_cast<double*>(rightHandSide(which).data());
        b.xtype = CHOLMOD_REAL;
        b.dtype = CHOLMOD_DOUBLE;
        cholmod_factor* l = cholmod_analyze(&a, &cc);
        cholmod_factorize(&a, l, &cc);
        cholmod_dense* x = cholmod_solve(CHOLMOD_A, l, &b, &cc);
        benchmark::DoNotOptimize(x->x);
        // Read before the frees below, while it still covers the analysis, the factor and the
        // solve.
        peak = double(cc.memory_usage);
        cholmod_free_dense(&x, &cc);
        cholmod_free_factor(&l, &cc);
        cholmod_finish(&cc);
    }
    state.counters["peakBytes"] = peak;
    label(state);
}
BENCHMARK(BM_FactorSolve_Cholmod)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FactorSolve_EigenSimplicialLDLT(benchmark::State& state) {
    const int64_t which = state.range(0);
    // The map is copied into an owning matrix once, outside the loop; the solver's constructor
    // both analyses and factorises, so each iteration times both.
    const Eigen::SparseMatrix<double, Eigen::ColMajor, int> a = eigenView(which);
    const Eigen::Map<const Eigen::VectorXd> b(rightHandSide(which).data(),
                                              Eigen::Index(rightHandSide(which).size()));
    for (auto _ : state) {
        Eigen::SimplicialLDLT<Eigen::SparseMatrix<double, Eigen::ColMajor, int>> solver(a);
        Eigen::VectorXd x = solver.solve(b);
        benchmark::DoNotOptimize(x.data());
    }
    label(state);
}
BENCHMARK(BM_FactorSolve_EigenSimplicialLDLT)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Refactor_TsparseSolver(benchmark::State& state) {
    const int64_t which = state.range(0);
    // compute runs once, untimed, and each timed iteration calls only factor on the same matrix.
    TsparseSolver solver(TsparseSolver::kCholesky);
    if (solver.compute(matrix(which)) != 0)
        state.SkipWithError(solver.errorMessage());
    for (auto _ : state)
        if (solver.factor(matrix(which)) != 0)
            state.SkipWithError(solver.errorMessage());
    label(state);
}
BENCHMARK(BM_Refactor_TsparseSolver)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_AnalyseFactor_TsparseSolver(benchmark::State& state) {
    const int64_t which = state.range(0);
    // One solver object is reused, and compute is called in each iteration.
    TsparseSolver solver(TsparseSolver::kCholesky);
    for (auto _ : state)
        if (solver.compute(matrix(which)) != 0)
            state.SkipWithError(solver.errorMessage());
    label(state);
}
BENCHMARK(BM_AnalyseFactor_TsparseSolver)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor of refactorisation: bare CHOLMOD, cholmod_factorize alone on a kept analysis beside
// cholmod_analyze + cholmod_factorize.
void BM_Refactor_Cholmod(benchmark::State& state) {
    const int64_t which = state.range(0);
    cholmod_common cc;
    cholmod_start(&cc);
    cholmod_sparse a = cholmodView(matrix(which));
    // Analysed once, untimed; each cholmod_factorize writes over l, and both its return value and
    // cc.status count as failure.
    cholmod_factor* l = cholmod_analyze(&a, &cc);
    for (auto _ : state)
        if (!cholmod_factorize(&a, l, &cc) || cc.status != CHOLMOD_OK)
            state.SkipWithError("cholmod_factorize failed");
    cholmod_free_factor(&l, &cc);
    cholmod_finish(&cc);
    label(state);
}
BENCHMARK(BM_Refactor_Cholmod)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_AnalyseFactor_Cholmod(benchmark::State& state) {
    const int64_t which = state.range(0);
    cholmod_common cc;
    // Unlike the factor + solve case, one cholmod_common serves every iteration, so only analysis,
    // factorisation and freeing are timed.
    cholmod_start(&cc);
    cholmod_sparse a = cholmodView(matrix(which));
    for (auto _ : state) {
        cholmod_factor* l = cholmod_analyze(&a, &cc);
        if (!l || !cholmod_factorize(&a, l, &cc) || cc.status != CHOLMOD_OK)
            state.SkipWithError("cholmod_analyze or cholmod_factorize failed");
        cholmod_free_factor(&l, &cc);
    }
    cholmod_finish(&cc);
    label(state);
}
BENCHMARK(BM_AnalyseFactor_Cholmod)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MatVec_TsparseMatrix(benchmark::State& state) {
    const int64_t which = state.range(0);
    // The matrices are square, so the right-hand side serves as x and y takes its length.
    std::vector<double> y(rightHandSide(which).size());
    for (auto _ : state) {
        matrix(which).multiply(rightHandSide(which), y);
        benchmark::DoNotOptimize(y.data());
    }
    label(state);
}
BENCHMARK(BM_MatVec_TsparseMatrix)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_MatVec_Eigen(benchmark::State& state) {
    const int64_t which = state.range(0);
    const auto a = eigenView(which);
    const Eigen::Map<const Eigen::VectorXd> x(rightHandSide(which).data(),
                                              Eigen::Index(rightHandSide(which).size()));
    Eigen::VectorXd y(x.size());
    for (auto _ : state) {
        // noalias lets Eigen write the product straight into y without a temporary.
        y.noalias() = a * x;
        benchmark::DoNotOptimize(y.data());
    }
    label(state);
}
BENCHMARK(BM_MatVec_Eigen)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
