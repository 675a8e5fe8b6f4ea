// Peak memory of one Cholesky factor + solve, TsparseSolver against CHOLMOD called directly, one
// process per run so that neither inherits the other's heap:
//     sparseMemory poisson|icosphere ours|cholmod
// The matrix and the right-hand side are built first; the process's peak resident size is then
// reset (Linux: "5" to /proc/self/clear_refs) and read back after the solve, so the figure is what
// the solve itself added: the factor, the libraries' workspace and anything of ours. CHOLMOD's
// own account of its peak (cholmod_common::memory_usage) is printed beside it.
#include "cholmodView.h"
#include "sparseMatrices.h"

#include <foundation/sparse/TsparseMatrix.h>
#include <foundation/sparse/TsparseSolver.h>

#include <cholmod.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A "Vm...:" line of /proc/self/status, in bytes.
double statusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(std::strlen(field))) * 1024.0;
    return -1.0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 ||
        (std::strcmp(argv[1], "poisson") != 0 && std::strcmp(argv[1], "icosphere") != 0) ||
        (std::strcmp(argv[2], "ours") != 0 && std::strcmp(argv[2], "cholmod") != 0)) {
        std::fprintf(stderr, "usage: sparseMemory poisson|icosphere ours|cholmod\n");
        return 2;
    }
    const TsparseMatrix m = std::strcmp(argv[1], "poisson") == 0 ? sparseBench::poissonMatrix()
                                                                 : sparseBench::icosphereMatrix();
    std::vector<double> b(size_t(m.rows())), x(size_t(m.rows()));
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = double(i % 17) - 8.0;
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
    }
    const double before = statusBytes("VmRSS:");
    double libraryPeak = 0.0;
    if (std::strcmp(argv[2], "ours") == 0) {
        TsparseSolver solver(TsparseSolver::kCholesky);
        if (solver.compute(m) != 0 || solver.solve(b, x) != 0) {
            std::fprintf(stderr, "%s\n", solver.errorMessage());
            return 1;
        }
        libraryPeak = solver.peakMemory();
    } else {
        cholmod_common cc;
        cholmod_start(&cc);
        cholmod_sparse a = cholmodView(m);
        cholmod_dense bView{};
        bView.nrow = a.nrow;
        bView.ncol = 1;
        bView.nzmax = a.nrow;
        bView.d = a.nrow;
        bView.x = b.data();
        bView.xtype = CHOLMOD_REAL;
        bView.dtype = CHOLMOD_DOUBLE;
        cholmod_factor* l = cholmod_analyze(&a, &cc);
        cholmod_factorize(&a, l, &cc);
        cholmod_dense* solution = cholmod_solve(CHOLMOD_A, l, &bView, &cc);
        if (!solution || cc.status != CHOLMOD_OK) {
            std::fprintf(stderr, "CHOLMOD status %d\n", cc.status);
            return 1;
        }
        std::memcpy(x.data(), solution->x, x.size() * sizeof(double));
        libraryPeak = double(cc.memory_usage);
        cholmod_free_dense(&solution, &cc);
        cholmod_free_factor(&l, &cc);
        cholmod_finish(&cc);
    }
    const double peak = statusBytes("VmHWM:");
    std::printf("%s %s: rows %d, entries %lld; peak resident growth %.1f MB; CHOLMOD's peak "
                "account %.1f MB\n",
                argv[1], argv[2], m.rows(), static_cast<long long>(m.nonZeros()),
                (peak - before) / 1e6, libraryPeak / 1e6);
    return 0;
}
