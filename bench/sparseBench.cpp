// The sparse-matrix library beside its peers on the 7-point Poisson matrix of a 50³ grid:
// factor + solve through TsparseSolver beside CHOLMOD called directly with the same ordering
// (its default) and beside Eigen's SimplicialLDLT; refactorisation with the analysis kept beside
// analysis + factorisation; the matrix-vector product beside Eigen's. Peak memory of each solve
// is reported as a counter (CHOLMOD's own account, in bytes).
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

constexpr int kGrid = 50;

// The 7-point Laplacian with Dirichlet boundaries: 6 on the diagonal, -1 to each neighbour.
const TsparseMatrix& poisson() {
    static const TsparseMatrix matrix = [] {
        std::vector<Ttriplet> triplets;
        auto index = [](int i, int j, int k) { return (k * kGrid + j) * kGrid + i; };
        for (int k = 0; k < kGrid; ++k)
            for (int j = 0; j < kGrid; ++j)
                for (int i = 0; i < kGrid; ++i) {
                    const int32_t row = index(i, j, k);
                    triplets.push_back({row, row, 6.0});
                    if (i > 0)
                        triplets.push_back({row, index(i - 1, j, k), -1.0});
                    if (i + 1 < kGrid)
                        triplets.push_back({row, index(i + 1, j, k), -1.0});
                    if (j > 0)
                        triplets.push_back({row, index(i, j - 1, k), -1.0});
                    if (j + 1 < kGrid)
                        triplets.push_back({row, index(i, j + 1, k), -1.0});
                    if (k > 0)
                        triplets.push_back({row, index(i, j, k - 1), -1.0});
                    if (k + 1 < kGrid)
                        triplets.push_back({row, index(i, j, k + 1), -1.0});
                }
        TsparseMatrix m;
        if (m.setFromTriplets(kGrid * kGrid * kGrid, kGrid * kGrid * kGrid, triplets) != 0)
            std::abort();
        return m;
    }();
    return matrix;
}

const std::vector<double>& rightHandSide() {
    static const std::vector<double> b = [] {
        std::vector<double> v(size_t(poisson().rows()));
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = double(i % 17) - 8.0;
        return v;
    }();
    return b;
}

Eigen::Map<const Eigen::SparseMatrix<double, Eigen::ColMajor, int>> eigenView() {
    const TsparseMatrix& m = poisson();
    return {m.rows(),
            m.columns(),
            Eigen::Index(m.nonZeros()),
            m.columnStarts().data(),
            m.rowIndices().data(),
            m.values().data()};
}

void BM_FactorSolve_TsparseSolver(benchmark::State& state) {
    std::vector<double> x(rightHandSide().size());
    double peak = 0.0;
    for (auto _ : state) {
        TsparseSolver solver(TsparseSolver::kCholesky);
        if (solver.compute(poisson()) != 0 || solver.solve(rightHandSide(), x) != 0)
            state.SkipWithError(solver.errorMessage());
        peak = solver.peakMemory();
        benchmark::DoNotOptimize(x.data());
    }
    state.counters["peakBytes"] = peak;
}
BENCHMARK(BM_FactorSolve_TsparseSolver)->Unit(benchmark::kMillisecond);

void BM_FactorSolve_Cholmod(benchmark::State& state) {
    const TsparseMatrix& m = poisson();
    double peak = 0.0;
    for (auto _ : state) {
        cholmod_common cc;
        cholmod_start(&cc);
        cholmod_sparse a{};
        a.nrow = size_t(m.rows());
        a.ncol = size_t(m.columns());
        a.nzmax = size_t(m.nonZeros());
        a.p = const_cast<int32_t*>(m.columnStarts().data());
        a.i = const_cast<int32_t*>(m.rowIndices().data());
        a.x = const_cast<double*>(m.values().data());
        a.stype = -1;
        a.itype = CHOLMOD_INT;
        a.xtype = CHOLMOD_REAL;
        a.dtype = CHOLMOD_DOUBLE;
        a.sorted = 1;
        a.packed = 1;
        cholmod_dense b{};
        b.nrow = a.nrow;
        b.ncol = 1;
        b.nzmax = a.nrow;
        b.d = a.nrow;
        b.x = const_cast<double*>(rightHandSide().data());
        b.xtype = CHOLMOD_REAL;
        b.dtype = CHOLMOD_DOUBLE;
        cholmod_factor* l = cholmod_analyze(&a, &cc);
        cholmod_factorize(&a, l, &cc);
        cholmod_dense* x = cholmod_solve(CHOLMOD_A, l, &b, &cc);
        benchmark::DoNotOptimize(x->x);
        peak = double(cc.memory_usage);
        cholmod_free_dense(&x, &cc);
        cholmod_free_factor(&l, &cc);
        cholmod_finish(&cc);
    }
    state.counters["peakBytes"] = peak;
}
BENCHMARK(BM_FactorSolve_Cholmod)->Unit(benchmark::kMillisecond);

void BM_FactorSolve_EigenSimplicialLDLT(benchmark::State& state) {
    const Eigen::SparseMatrix<double, Eigen::ColMajor, int> a = eigenView();
    const Eigen::Map<const Eigen::VectorXd> b(rightHandSide().data(),
                                              Eigen::Index(rightHandSide().size()));
    for (auto _ : state) {
        Eigen::SimplicialLDLT<Eigen::SparseMatrix<double, Eigen::ColMajor, int>> solver(a);
        Eigen::VectorXd x = solver.solve(b);
        benchmark::DoNotOptimize(x.data());
    }
}
BENCHMARK(BM_FactorSolve_EigenSimplicialLDLT)->Unit(benchmark::kMillisecond);

void BM_Refactor_TsparseSolver(benchmark::State& state) {
    TsparseSolver solver(TsparseSolver::kCholesky);
    if (solver.compute(poisson()) != 0)
        state.SkipWithError(solver.errorMessage());
    for (auto _ : state)
        if (solver.factor(poisson()) != 0)
            state.SkipWithError(solver.errorMessage());
}
BENCHMARK(BM_Refactor_TsparseSolver)->Unit(benchmark::kMillisecond);

void BM_AnalyseFactor_TsparseSolver(benchmark::State& state) {
    TsparseSolver solver(TsparseSolver::kCholesky);
    for (auto _ : state)
        if (solver.compute(poisson()) != 0)
            state.SkipWithError(solver.errorMessage());
}
BENCHMARK(BM_AnalyseFactor_TsparseSolver)->Unit(benchmark::kMillisecond);

void BM_MatVec_TsparseMatrix(benchmark::State& state) {
    std::vector<double> y(rightHandSide().size());
    for (auto _ : state) {
        poisson().multiply(rightHandSide(), y);
        benchmark::DoNotOptimize(y.data());
    }
}
BENCHMARK(BM_MatVec_TsparseMatrix)->Unit(benchmark::kMicrosecond);

void BM_MatVec_Eigen(benchmark::State& state) {
    const auto a = eigenView();
    const Eigen::Map<const Eigen::VectorXd> x(rightHandSide().data(),
                                              Eigen::Index(rightHandSide().size()));
    Eigen::VectorXd y(x.size());
    for (auto _ : state) {
        y.noalias() = a * x;
        benchmark::DoNotOptimize(y.data());
    }
}
BENCHMARK(BM_MatVec_Eigen)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
