// Helpers shared by the geometry tests: the two precisions of the typed suites, short builders of
// points, vectors and matrices, and the copies between library matrices and Eigen's. Eigen
// matrices stay row-major here, as the library's, so element (i, j) is m[i][j] on both sides and a
// row vector times the matrix reads the same in both.
#pragma once

#include <foundation/geometry/T4dDblMatrix.h>
#include <foundation/geometry/T4dDblVector.h>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <numbers>
#include <random>

namespace geometryTesting {

using foundation::detail::T4dMatrixOf;
using foundation::detail::T4dPointOf;
using foundation::detail::T4dVectorOf;

/// The scalar types every typed suite runs over.
using Precisions = ::testing::Types<double, float>;

/// The angle of d degrees in radians.
inline double degrees(double d) {
    return d * std::numbers::pi / 180;
}

/// The cartesian point (x, y, z, 1) in precision R.
template <class R> T4dPointOf<R> P(double x, double y, double z) {
    return T4dPointOf<R>(R(x), R(y), R(z));
}
/// The vector (x, y, z) in precision R.
template <class R> T4dVectorOf<R> V(double x, double y, double z) {
    return T4dVectorOf<R>(R(x), R(y), R(z));
}

/// A row-major 4x4 Eigen matrix of the scalar R.
template <class R> using Emat = Eigen::Matrix<R, 4, 4, Eigen::RowMajor>;

/// The library matrix as an Eigen matrix of the same scalar.
template <class R> Emat<R> toEigen(const T4dMatrixOf<R>& M) {
    Emat<R> e;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            e(i, j) = M.m[i][j];
    return e;
}

/// An Eigen matrix as a library matrix of precision R (rounded to it).
template <class R = double> T4dMatrixOf<R> fromEigen(const Eigen::Matrix4d& e) {
    T4dMatrixOf<R> M;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            M.m[i][j] = R(e(i, j));
    return M;
}

/// The matrix of the sixteen values, row by row.
template <class R> T4dMatrixOf<R> fromRows(std::initializer_list<double> values) {
    T4dMatrixOf<R> M;
    auto it = values.begin();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            M.m[i][j] = static_cast<R>(*it++);
    return M;
}

/// The rotation by a radians about z (row vectors: x turns towards y).
template <class R> T4dMatrixOf<R> rotationZ(double a) {
    return fromRows<R>(
        {std::cos(a), std::sin(a), 0, 0, -std::sin(a), std::cos(a), 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

/// The scaling by sx, sy and sz along the axes.
template <class R> T4dMatrixOf<R> scaling(double sx, double sy, double sz) {
    return fromRows<R>({sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1});
}

/// A random matrix with entries uniform in [-range, range] and `boost` added to the diagonal (with
/// range 1 and boost 3 it is diagonally dominant and so well conditioned).
template <class R> T4dMatrixOf<R> randomMatrix(std::mt19937& gen, double range, double boost = 0) {
    std::uniform_real_distribution<double> d(-range, range);
    T4dMatrixOf<R> M;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            M.m[i][j] = static_cast<R>(d(gen) + (i == j ? boost : 0.0));
    return M;
}

} // namespace geometryTesting
