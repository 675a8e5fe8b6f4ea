// CHOLMOD's view of a symmetric TsparseMatrix's lower triangle, over the matrix's own arrays (no
// copy), for the benchmarks that call CHOLMOD directly beside the solver.
#pragma once

#include <foundation/sparse/TsparseMatrix.h>

#include <cholmod.h>

#include <cstddef>
#include <cstdint>

inline cholmod_sparse cholmodView(const TsparseMatrix& m) {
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
    return a;
}
