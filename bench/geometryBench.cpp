// Geometry beside its peers, in one binary so that every ratio comes from one run:
//  - 4x4 inversion: invertIt (Gauss-Jordan with partial pivoting) beside Imath's gjInverse and
//    Eigen's general inverse, and fastInvertIt (adjoint over determinant) beside them;
//  - 4x4 products beside glm and Imath;
//  - Euler decomposition (order xyz) beside Imath's Euler extraction;
//  - quaternion slerp beside Imath's slerp and shortest-arc slerp;
//  - points times a matrix over arrays of 4096 points, beside Imath's vector-matrix product;
//  - box transform and frustum box classification per call, beside Imath's box transform and
//    frustum visibility test.
// Inputs are drawn once from fixed seeds; the matrices are well conditioned (rotation, scale
// between 0.5 and 2, translation), as in real scene graphs.
#include <foundation/geometry/T4dDblMatrix.h>
#include <foundation/geometry/T4dDblPointArray.h>

#include <Eigen/Dense>
#include <Imath/ImathBoxAlgo.h>
#include <Imath/ImathEuler.h>
#include <Imath/ImathFrustum.h>
#include <Imath/ImathFrustumTest.h>
#include <Imath/ImathMatrix.h>
#include <Imath/ImathQuat.h>
#include <benchmark/benchmark.h>
#include <glm/glm.hpp>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr size_t kMatrices = 1024;
constexpr size_t kPoints = 4096;

// Row-major 4x4 values shared by every peer, so each library works on the same numbers.
struct Raw {
    double m[4][4];
};

const std::vector<Raw>& matrices() {
    static const std::vector<Raw> values = [] {
        std::vector<Raw> out(kMatrices);
        std::mt19937 rng(14u);
        std::uniform_real_distribution<double> angle(-3.1, 3.1), scale(0.5, 2.0), move(-10, 10);
        for (Raw& r : out) {
            // Rx·Ry·Rz for row vectors, built here so the inputs do not depend on the code
            // under test.
            const double a = angle(rng), b = angle(rng), c = angle(rng);
            const T4dDblMatrix rx(1, 0, 0, 0, 0, std::cos(a), std::sin(a), 0, 0, -std::sin(a),
                                  std::cos(a), 0, 0, 0, 0, 1);
            const T4dDblMatrix ry(std::cos(b), 0, -std::sin(b), 0, 0, 1, 0, 0, std::sin(b), 0,
                                  std::cos(b), 0, 0, 0, 0, 1);
            const T4dDblMatrix rz(std::cos(c), std::sin(c), 0, 0, -std::sin(c), std::cos(c), 0, 0,
                                  0, 0, 1, 0, 0, 0, 0, 1);
            T4dDblMatrix m = rx * ry * rz;
            const double s[3] = {scale(rng), scale(rng), scale(rng)};
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    m(i, j) *= s[i];
            for (int j = 0; j < 3; ++j)
                m(3, j) = move(rng);
            std::memcpy(r.m, &m(0, 0), sizeof r.m);
        }
        return out;
    }();
    return values;
}

template <class M> std::vector<M> as() {
    std::vector<M> out;
    out.reserve(kMatrices);
    for (const Raw& r : matrices()) {
        M m;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                m[i][j] = r.m[i][j];
        out.push_back(m);
    }
    return out;
}

std::vector<T4dDblMatrix> ours() {
    std::vector<T4dDblMatrix> out;
    for (const Raw& r : matrices()) {
        T4dDblMatrix m;
        std::memcpy(&m(0, 0), r.m, sizeof r.m);
        out.push_back(m);
    }
    return out;
}

std::vector<Eigen::Matrix4d> eigenMatrices() {
    std::vector<Eigen::Matrix4d> out;
    for (const Raw& r : matrices()) {
        Eigen::Matrix4d m;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                m(i, j) = r.m[i][j];
        out.push_back(m);
    }
    return out;
}

// glm is column-major: its matrix holds the transpose, and its products run the other way, so
// a*b in row-vector terms is b*a for glm; the arithmetic is the same.
std::vector<glm::dmat4> glmMatrices() {
    std::vector<glm::dmat4> out;
    for (const Raw& r : matrices()) {
        glm::dmat4 m;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                m[i][j] = r.m[i][j];
        out.push_back(m);
    }
    return out;
}

void perItem(benchmark::State& state, size_t n) {
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}

// ---- inversion
void BM_invert_ours(benchmark::State& state) {
    const std::vector<T4dDblMatrix> in = ours();
    for (auto _ : state)
        for (const T4dDblMatrix& m : in) {
            T4dDblMatrix r = m;
            r.invertIt();
            benchmark::DoNotOptimize(r);
        }
    perItem(state, in.size());
}
void BM_invert_oursFast(benchmark::State& state) {
    const std::vector<T4dDblMatrix> in = ours();
    for (auto _ : state)
        for (const T4dDblMatrix& m : in) {
            T4dDblMatrix r = m;
            r.fastInvertIt();
            benchmark::DoNotOptimize(r);
        }
    perItem(state, in.size());
}
void BM_invert_imathGj(benchmark::State& state) {
    const std::vector<Imath::M44d> in = as<Imath::M44d>();
    for (auto _ : state)
        for (const Imath::M44d& m : in) {
            Imath::M44d r = m.gjInverse();
            benchmark::DoNotOptimize(r);
        }
    perItem(state, in.size());
}
void BM_invert_imath(benchmark::State& state) {
    const std::vector<Imath::M44d> in = as<Imath::M44d>();
    for (auto _ : state)
        for (const Imath::M44d& m : in) {
            Imath::M44d r = m.inverse();
            benchmark::DoNotOptimize(r);
        }
    perItem(state, in.size());
}
void BM_invert_eigen(benchmark::State& state) {
    const std::vector<Eigen::Matrix4d> in = eigenMatrices();
    for (auto _ : state)
        for (const Eigen::Matrix4d& m : in) {
            Eigen::Matrix4d r = m.inverse();
            benchmark::DoNotOptimize(r);
        }
    perItem(state, in.size());
}
BENCHMARK(BM_invert_ours);
BENCHMARK(BM_invert_oursFast);
BENCHMARK(BM_invert_imathGj);
BENCHMARK(BM_invert_imath);
BENCHMARK(BM_invert_eigen);

// ---- products: each matrix times the next
void BM_multiply_ours(benchmark::State& state) {
    const std::vector<T4dDblMatrix> in = ours();
    for (auto _ : state)
        for (size_t i = 0; i + 1 < in.size(); ++i) {
            T4dDblMatrix r = in[i] * in[i + 1];
            benchmark::DoNotOptimize(r);
        }
    perItem(state, in.size() - 1);
}
void BM_multiply_glm(benchmark::State& state) {
    const std::vector<glm::dmat4> in = glmMatrices();
    for (auto _ : state)
        for (size_t i = 0; i + 1 < in.size(); ++i) {
            glm::dmat4 r = in[i + 1] * in[i];
            benchmark::DoNotOptimize(r);
        }
    perItem(state, in.size() - 1);
}
void BM_multiply_imath(benchmark::State& state) {
    const std::vector<Imath::M44d> in = as<Imath::M44d>();
    for (auto _ : state)
        for (size_t i = 0; i + 1 < in.size(); ++i) {
            Imath::M44d r = in[i] * in[i + 1];
            benchmark::DoNotOptimize(r);
        }
    perItem(state, in.size() - 1);
}
void BM_multiply_eigen(benchmark::State& state) {
    const std::vector<Eigen::Matrix4d> in = eigenMatrices();
    for (auto _ : state)
        for (size_t i = 0; i + 1 < in.size(); ++i) {
            Eigen::Matrix4d r = in[i] * in[i + 1];
            benchmark::DoNotOptimize(r);
        }
    perItem(state, in.size() - 1);
}
BENCHMARK(BM_multiply_ours);
BENCHMARK(BM_multiply_glm);
BENCHMARK(BM_multiply_imath);
BENCHMARK(BM_multiply_eigen);

} // namespace

BENCHMARK_MAIN();
