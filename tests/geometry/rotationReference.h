// Independent rotation references for the rotation and transformation tests, built with Eigen.
// Eigen multiplies column vectors (v' = R·v) while the library multiplies row vectors
// (v' = v·M), so every library matrix is compared with the transpose of Eigen's, and a chain
// applied first-to-last is the library product left to right and Eigen's right to left.
#pragma once

#include <foundation/geometry/T4dDblMatrix.h>
#include <foundation/geometry/Tquaternion.h>
#include <foundation/geometry/TrotateXYZ.h>

#include "geometryTesting.h"

#include <Eigen/Dense>
#include <Eigen/Geometry>

#include <cmath>
#include <random>

namespace rotationReference {

/// The row-vector matrix of a right-handed rotation by `angle` about axis `axis` (0, 1, 2).
inline Eigen::Matrix3d rowRotation(int axis, double angle) {
    Eigen::Vector3d a = axis == 0   ? Eigen::Vector3d::UnitX()
                        : axis == 1 ? Eigen::Vector3d::UnitY()
                                    : Eigen::Vector3d::UnitZ();
    return Eigen::AngleAxisd(angle, a).toRotationMatrix().transpose();
}

/// The axis sequence of each order, spelled out from the order names rather than taken from the
/// library's table.
inline const char* orderName(TrotOrder order) {
    static const char* const kNames[6] = {"xyz", "yzx", "zxy", "xzy", "yxz", "zyx"};
    return kNames[static_cast<int>(order)];
}

/// The row-vector matrix of the Euler angles (ax, ay, az) applied in `order`, first axis first.
inline Eigen::Matrix3d eulerReference(double ax, double ay, double az, TrotOrder order) {
    const double angles[3] = {ax, ay, az};
    Eigen::Matrix3d m = Eigen::Matrix3d::Identity();
    for (const char* c = orderName(order); *c; ++c) {
        int axis = *c - 'x';
        m = m * rowRotation(axis, angles[axis]);
    }
    return m;
}

/// The upper-left 3x3 block of a library matrix.
inline Eigen::Matrix3d block3(const T4dDblMatrix& m) {
    return geometryTesting::toEigen(m).topLeftCorner<3, 3>();
}

/// The whole library matrix.
inline Eigen::Matrix4d full(const T4dDblMatrix& m) {
    return geometryTesting::toEigen(m);
}

/// Eigen's quaternion with the same components (Eigen takes w first).
inline Eigen::Quaterniond toEigen(const Tquaternion& q) {
    return Eigen::Quaterniond(q.w, q.x, q.y, q.z);
}

/// The row-vector rotation matrix of a quaternion, from Eigen (normalised first).
inline Eigen::Matrix3d rowMatrixOf(const Tquaternion& q) {
    return toEigen(q).normalized().toRotationMatrix().transpose();
}

/// The same rotation: equal within tol up to the sign of the whole quaternion.
inline bool sameRotation(const Tquaternion& a, const Tquaternion& b, double tol) {
    return a.equivalent(b, tol) || a.equivalent(-b, tol);
}

/// The largest absolute element difference.
template <class A, class B> double maxDiff(const A& a, const B& b) {
    return (a - b).cwiseAbs().maxCoeff();
}

/// Uniform angles in (-range, range).
struct TrandomAngles {
    explicit TrandomAngles(unsigned seed, double range = 3.1) : fGen(seed), fDist(-range, range) {}
    double operator()() { return fDist(fGen); }
    std::mt19937 fGen;
    std::uniform_real_distribution<double> fDist;
};

/// A random unit quaternion.
inline Tquaternion randomUnitQuaternion(std::mt19937& gen) {
    std::normal_distribution<double> n(0.0, 1.0);
    Tquaternion q(n(gen), n(gen), n(gen), n(gen));
    return q.normalize();
}

constexpr TrotOrder kAllOrders[6] = {kXYZ, kYZX, kZXY, kXZY, kYXZ, kZYX};

} // namespace rotationReference
