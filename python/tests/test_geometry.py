"""Geometry against NumPy's own linear algebra: products for row vectors, inverses, determinants,
rotations; the buffer protocol gives views without copies; wrong shapes and types are refused."""

import math

import numpy as np
import pytest

from foundation import geometry as g

RNG = np.random.default_rng(20261214)


def random_matrix():
    return RNG.normal(size=(4, 4)) + 4 * np.eye(4)


def test_matrix_is_a_view_of_its_storage():
    m = g.T4dDblMatrix()
    view = np.asarray(m)
    assert view.shape == (4, 4) and view.dtype == np.float64
    np.testing.assert_array_equal(view, np.eye(4))
    view[3, 0] = 7.0  # writes through: no copy was made
    assert m[3, 0] == 7.0
    assert not view.flags["OWNDATA"]


@pytest.mark.parametrize("seed", range(5))
def test_products_inverse_and_determinant_match_numpy(seed):
    a, b = random_matrix(), random_matrix()
    ma, mb = g.T4dDblMatrix(a), g.T4dDblMatrix(b)
    np.testing.assert_allclose(np.asarray(ma @ mb), a @ b, rtol=1e-12)
    np.testing.assert_allclose(np.asarray(ma.inverse()), np.linalg.inv(a), rtol=1e-9, atol=1e-12)
    assert math.isclose(ma.det(), np.linalg.det(a), rel_tol=1e-9)
    np.testing.assert_array_equal(np.asarray(ma.transpose()), a.T)


def test_points_are_row_vectors():
    a = random_matrix()
    a[:, 3] = [0, 0, 0, 1]  # affine
    m = g.T4dDblMatrix(a)
    p = g.T3dDblPoint(1.5, -2.0, 0.25)
    expected = np.array([1.5, -2.0, 0.25, 1.0]) @ a
    np.testing.assert_allclose(np.asarray(p @ m), expected[:3], rtol=1e-12)
    h = g.T4dDblPoint(1.5, -2.0, 0.25, 2.0)
    np.testing.assert_allclose(np.asarray(h @ m), np.array([1.5, -2.0, 0.25, 2.0]) @ a,
                               rtol=1e-12)
    # Vectors ignore the translation row.
    v = g.T4dDblVector(1, 2, 3)
    np.testing.assert_allclose(np.asarray(v @ m), np.array([1, 2, 3]) @ a[:3, :3], rtol=1e-12)


def test_vector_operations_match_numpy():
    a, b = RNG.normal(size=3), RNG.normal(size=3)
    va, vb = g.T4dDblVector(a), g.T4dDblVector(b)
    assert math.isclose(va.dot(vb), a @ b, rel_tol=1e-12)
    np.testing.assert_allclose(np.asarray(va.cross(vb)), np.cross(a, b), rtol=1e-12)
    assert math.isclose(va.length(), np.linalg.norm(a), rel_tol=1e-12)
    np.testing.assert_allclose(np.asarray(va.normal()), a / np.linalg.norm(a), rtol=1e-12)


def rotation_z(angle):
    c, s = math.cos(angle), math.sin(angle)
    return np.array([[c, s, 0, 0], [-s, c, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]])


def test_quaternion_and_euler_rotations():
    q = g.Tquaternion(0.5, [0, 0, 1])
    np.testing.assert_allclose(np.asarray(q.matrix()), rotation_z(0.5), atol=1e-15)
    # Rotating (1, 0, 0) by +0.5 about z for row vectors.
    p = g.T3dDblPoint(1, 0, 0) @ q.matrix()
    np.testing.assert_allclose(np.asarray(p), [math.cos(0.5), math.sin(0.5), 0], atol=1e-15)
    r = g.TrotateXYZ(0.1, 0.2, 0.3, g.TrotOrder.XYZ)
    m = np.asarray(r.matrix())
    np.testing.assert_allclose(m[:3, :3] @ m[:3, :3].T, np.eye(3), atol=1e-14)
    assert math.isclose(np.linalg.det(m), 1.0, rel_tol=1e-12)
    back = g.TrotateXYZ(r.matrix(), g.TrotOrder.XYZ)
    np.testing.assert_allclose(np.asarray(back), [0.1, 0.2, 0.3], atol=1e-12)
    assert r.quaternion().equivalent(g.Tquaternion(r.matrix()), 1e-12)


def test_xform_matrix_composes_and_decomposes():
    x = g.TxformMatrix()
    x.scale = (2.0, 3.0, 4.0)
    x.rotation = g.TrotateXYZ(0.0, 0.0, 0.5)
    x.translation = [1.0, 2.0, 3.0]
    m = np.asarray(x.matrix())
    expected = np.diag([2.0, 3.0, 4.0, 1.0]) @ rotation_z(0.5)
    expected[3, :3] = [1, 2, 3]
    np.testing.assert_allclose(m, expected, atol=1e-14)
    np.testing.assert_allclose(np.asarray(x.inverse()), np.linalg.inv(expected), atol=1e-12)
    again = g.TxformMatrix(x.matrix())
    np.testing.assert_allclose(again.scale, (2.0, 3.0, 4.0), rtol=1e-12)
    assert again.equivalent(x, 1e-9)


@pytest.mark.parametrize("make, error", [
    (lambda: g.T4dDblMatrix(np.zeros((3, 3))), ValueError),
    (lambda: g.T4dDblMatrix([[1, 2], [3, 4]]), ValueError),
    (lambda: g.T4dDblMatrix("abcd"), TypeError),
    (lambda: g.T4dDblMatrix([["a"] * 4] * 4), TypeError),
    (lambda: g.T4dDblVector([1, 2]), ValueError),
    (lambda: g.T3dDblPoint(np.zeros(4)), ValueError),
    (lambda: g.Tquaternion(0.5, [0, 1]), ValueError),
    (lambda: g.T4dDblMatrix()[4, 0], IndexError),
    (lambda: g.T4dDblMatrix() @ 3, TypeError),
])
def test_wrong_shapes_and_types(make, error):
    with pytest.raises(error):
        make()
