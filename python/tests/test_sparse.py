"""Sparse matrices to and from scipy.sparse, and the library's solvers against SciPy's."""

import numpy as np
import pytest
import scipy.sparse
import scipy.sparse.linalg

from foundation import sparse

RNG = np.random.default_rng(7)


def laplacian(n):
    return scipy.sparse.diags([-1.0, 4.0, -1.0], [-1, 0, 1], shape=(n, n), format="csr")


@pytest.mark.parametrize("make", [
    lambda: scipy.sparse.random(40, 30, density=0.1, random_state=1, format="csr"),
    lambda: scipy.sparse.random(40, 30, density=0.1, random_state=2, format="coo"),
    lambda: laplacian(50).tocsc(),
    lambda: scipy.sparse.csc_matrix((5, 7)),
])
def test_round_trip_through_scipy(make):
    m = make()
    a = sparse.TsparseMatrix(m)
    assert a.shape == m.shape
    back = a.to_scipy()
    assert isinstance(back, scipy.sparse.csc_matrix)
    np.testing.assert_array_equal(back.toarray(), m.toarray())
    x = RNG.normal(size=m.shape[1])
    np.testing.assert_allclose(a @ x, m @ x, rtol=1e-12, atol=1e-12)


def test_duplicates_and_unsorted_indices_are_made_canonical():
    coo = scipy.sparse.coo_matrix(([1.0, 2.0, 3.0], ([2, 0, 2], [1, 1, 1])), shape=(3, 2))
    a = sparse.TsparseMatrix(coo)
    assert a.nnz == 2
    np.testing.assert_array_equal(a.to_scipy().toarray(), coo.toarray())


@pytest.mark.parametrize("method", ["cholesky", "lu", "cg"])
def test_solvers_match_scipy(method):
    m = laplacian(200)
    b = RNG.normal(size=(200, 3))
    x = sparse.solve(sparse.TsparseMatrix(m), b, method=method)
    expected = scipy.sparse.linalg.spsolve(m.tocsc(), b)
    np.testing.assert_allclose(x, expected, rtol=1e-6, atol=1e-8)
    x1 = sparse.solve(sparse.TsparseMatrix(m), b[:, 0], method=method)
    assert x1.shape == (200,)


def test_least_squares():
    m = scipy.sparse.random(60, 20, density=0.3, random_state=3, format="csc") + \
        scipy.sparse.eye(60, 20)
    b = RNG.normal(size=60)
    x = sparse.solve(sparse.TsparseMatrix(m), b, method="qr")
    expected = np.linalg.lstsq(m.toarray(), b, rcond=None)[0]
    np.testing.assert_allclose(x, expected, rtol=1e-8, atol=1e-10)


@pytest.mark.parametrize("call, error", [
    (lambda: sparse.TsparseMatrix(np.eye(3)), TypeError),
    (lambda: sparse.TsparseMatrix(scipy.sparse.csc_matrix([[np.nan]])), ValueError),
    (lambda: sparse.solve(sparse.TsparseMatrix(laplacian(4)), np.ones(5)), ValueError),
    (lambda: sparse.solve(sparse.TsparseMatrix(laplacian(4)), np.ones(4), "gauss"), ValueError),
    (lambda: sparse.solve(sparse.TsparseMatrix(scipy.sparse.csc_matrix((4, 4))), np.ones(4)),
     ValueError),
    (lambda: sparse.TsparseMatrix(laplacian(4)) @ np.ones(3), ValueError),
])
def test_failures_raise(call, error):
    with pytest.raises(error):
        call()
