"""Sparse matrices of the library's sparse-matrix package, to and from scipy.sparse, and its
solvers (CHOLMOD, UMFPACK, SPQR, conjugate gradients).

>>> a = foundation.sparse.TsparseMatrix(scipy.sparse.random(100, 100, 0.05) + 10 * eye)
>>> x = foundation.sparse.solve(a, b, method="lu")

Needs the module built where the sparse-matrix library is (its package
libfoundation-sparse1)."""

from foundation._sparse import TsparseMatrix, solve

__all__ = ["TsparseMatrix", "solve"]
