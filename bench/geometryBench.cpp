// Geometry beside its peers, in one binary so that every ratio comes from one run:
//  - 4x4 inversion: invertIt (Gauss-Jordan with partial pivoting) beside Imath's gjInverse and
//    Eigen's general inverse, with a bare transcription of the same elimination as its floor,
//    and fastInvertIt (adjoint over determinant) beside them;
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
#include <foundation/geometry/Tbounds.h>
#include <foundation/geometry/Tquaternion.h>
#include <foundation/geometry/TrotateXYZ.h>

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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

// One count serves every input set in the file: 1024 matrices, 1024 slerp cases and 1024 boxes, so
// the per-item figures of all sections average over the same number of calls.
constexpr size_t kMatrices = 1024;
constexpr size_t kPoints = 4096;

// Row-major 4x4 values shared by every peer, so each library works on the same numbers.
struct Raw {
    // The memcpy calls in matrices() and ours() move these 128 bytes to and from a T4dDblMatrix
    // starting at element (0,0), so this array and that matrix must agree element by element.
    double m[4][4];
};

// The vector is built once, on the first call, through a function-local static, and every
// converter below reads it. Each benchmark therefore converts the same numbers outside its timed
// loop.
const std::vector<Raw>& matrices() {
    static const std::vector<Raw> values = [] {
        std::vector<Raw> out(kMatrices);
        std::mt19937 rng(14u);
        // The order of the draws below fixes every input, so reordering them changes all figures.
        // Angles stay just inside ±π, scales lie in [0.5, 2) and translations in [-10, 10).
        std::uniform_real_distribution<double> angle(-3.1, 3.1), scale(0.5, 2.0), move(-10, 10);
        for (Raw& r : out) {
            // Rx·Ry·Rz for row vectors, built here so the inputs do not depend on the code
            // under test.
            const double a = angle(rng), b = angle(rng), c = angle(rng);
            // These are row-vector rotations: row 1 of rx is (0, cos a, sin a, 0), so v·rx turns y
            // towards z.
            const T4dDblMatrix rx(1, 0, 0, 0, 0, std::cos(a), std::sin(a), 0, 0, -std::sin(a),
                                  std::cos(a), 0, 0, 0, 0, 1);
            const T4dDblMatrix ry(std::cos(b), 0, -std::sin(b), 0, 0, 1, 0, 0, std::sin(b), 0,
                                  std::cos(b), 0, 0, 0, 0, 1);
            const T4dDblMatrix rz(std::cos(c), std::sin(c), 0, 0, -std::sin(c), std::cos(c), 0, 0,
                                  0, 0, 1, 0, 0, 0, 0, 1);
            // With row vectors, v·rx·ry·rz applies the x turn first.
            T4dDblMatrix m = rx * ry * rz;
            // Row i of the 3x3 block is multiplied by s[i], which is diag(s)·R: the scale acts
            // before the rotation. rotations() relies on this, because row i then has length
            // exactly s[i].
            const double s[3] = {scale(rng), scale(rng), scale(rng)};
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    m(i, j) *= s[i];
            // Translation goes in row 3, as the row-vector convention needs. Column 3 keeps (0, 0,
            // 0, 1) from the rotations, so every input is affine.
            for (int j = 0; j < 3; ++j)
                m(3, j) = move(rng);
            std::memcpy(r.m, &m(0, 0), sizeof r.m);
        }
        return out;
    }();
    return values;
}

// Converts the inputs for any type indexed as m[i][j] with row i first, such as Imath::M44d. All
// 16 entries are overwritten, so the default-constructed value never shows.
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

// A fresh copy on each call, so callers such as rotations() can change their own copy without
// touching the shared inputs.
std::vector<T4dDblMatrix> ours() {
    std::vector<T4dDblMatrix> out;
    for (const Raw& r : matrices()) {
        T4dDblMatrix m;
        std::memcpy(&m(0, 0), r.m, sizeof r.m);
        out.push_back(m);
    }
    return out;
}

// Eigen stores column-major by default, but m(i, j) sets row i and column j, so the matrix and its
// products mean the same as ours.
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

// Items per second then count single matrices, points or boxes, not whole passes. The product
// cases pass 1023, because 1024 matrices form 1023 adjacent pairs.
void perItem(benchmark::State& state, size_t n) {
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}

// ---- inversion
void BM_invert_ours(benchmark::State& state) {
    // The copy stays outside the timed loop. Inside it, each matrix is copied into r before the
    // in-place inversion, so the inputs are never inverted, and inverted back, across iterations.
    const std::vector<T4dDblMatrix> in = ours();
    for (auto _ : state)
        for (const T4dDblMatrix& m : in) {
            T4dDblMatrix r = m;
            r.invertIt();
            benchmark::DoNotOptimize(r);
        }
    perItem(state, in.size());
}
// Same in-place pattern as above, for the adjoint-over-determinant inverse.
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
// Imath's Gauss-Jordan inverse, the direct peer of invertIt.
void BM_invert_imathGj(benchmark::State& state) {
    const std::vector<Imath::M44d> in = as<Imath::M44d>();
    for (auto _ : state)
        for (const Imath::M44d& m : in) {
            Imath::M44d r = m.gjInverse();
            benchmark::DoNotOptimize(r);
        }
    perItem(state, in.size());
}
// Imath's inverse() takes a shorter path when the last column is (0, 0, 0, 1), which every input
// here has. This row therefore does not measure Gauss-Jordan.
void BM_invert_imath(benchmark::State& state) {
    const std::vector<Imath::M44d> in = as<Imath::M44d>();
    for (auto _ : state)
        for (const Imath::M44d& m : in) {
            Imath::M44d r = m.inverse();
            benchmark::DoNotOptimize(r);
        }
    perItem(state, in.size());
}
// Assigning to a Matrix4d forces Eigen's expression to be evaluated inside the loop.
void BM_invert_eigen(benchmark::State& state) {
    const std::vector<Eigen::Matrix4d> in = eigenMatrices();
    for (auto _ : state)
        for (const Eigen::Matrix4d& m : in) {
            Eigen::Matrix4d r = m.inverse();
            benchmark::DoNotOptimize(r);
        }
    perItem(state, in.size());
}

// The floor of the elimination as designed: partial pivoting by squares, elimination below,
// each row divided by its diagonal, back substitution, written bare: no pivot threshold, no
// singular-matrix handling, rows swapped through an index permutation instead of being moved,
// and only the entries that can still change touched. invertIt does the same steps with one
// reciprocal per row instead of 28 divisions, swaps and skips by selecting rather than
// branching, and fully unrolled, so that both matrices stay in registers.
void bareElimination(const double (&in)[4][4], double (&out)[4][4]) {
    // a is worked down to the identity (only its upper part is ever read), while b starts as the
    // identity and ends as the inverse, in permuted row order.
    double a[4][4], b[4][4];
    std::memcpy(a, in, sizeof a);
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c)
            b[i][c] = i == c ? 1.0 : 0.0;
    // row[j] names the physical row that currently plays logical row j. Every read below goes
    // through it, and the output is put back in order only at the end.
    int row[4] = {0, 1, 2, 3};
    for (int j = 0; j < 3; ++j) {
        int p = j;
        // Squares order the candidates as absolute values would, without a call to fabs. Because
        // the comparison is strict, a tie keeps the earlier row. Example: column values 0.5, -3,
        // 2, 1 give squares 0.25, 9, 4, 1, so p becomes 1.
        double best = a[row[j]][j] * a[row[j]][j];
        for (int i = j + 1; i < 4; ++i) {
            const double s = a[row[i]][j] * a[row[i]][j];
            // Both updates are selections rather than branches, which matches the design described
            // above.
            p = s > best ? i : p;
            best = s > best ? s : best;
        }
        const int t = row[j];
        row[j] = row[p];
        row[p] = t;
        const double* pa = a[row[j]];
        const double* pb = b[row[j]];
        // Each lower row loses f times the pivot row. In a, only the columns right of j are
        // updated: column j would become zero and is never read again.
        for (int i = j + 1; i < 4; ++i) {
            double* ra = a[row[i]];
            double* rb = b[row[i]];
            const double f = ra[j] / pa[j];
            for (int c = j + 1; c < 4; ++c)
                ra[c] -= f * pa[c];
            // b is updated across all four columns, because the identity's zeros fill in as rows
            // are combined.
            for (int c = 0; c < 4; ++c)
                rb[c] -= f * pb[c];
        }
    }
    // Dividing each row by its diagonal leaves unit diagonals, which back substitution assumes.
    // a's column i is left as is, since it is never read again.
    for (int i = 0; i < 4; ++i) {
        double* ra = a[row[i]];
        double* rb = b[row[i]];
        const double d = ra[i];
        for (int c = i + 1; c < 4; ++c)
            ra[c] /= d;
        for (int c = 0; c < 4; ++c)
            rb[c] /= d;
    }
    // For each column k, rows above k lose f times row k, which is already normalised. The updates
    // to a right of k feed the later values of k.
    for (int k = 1; k < 4; ++k)
        for (int i = 0; i < k; ++i) {
            double* ra = a[row[i]];
            double* rb = b[row[i]];
            const double* kb = b[row[k]];
            const double* ka = a[row[k]];
            const double f = ra[k];
            for (int c = k + 1; c < 4; ++c)
                ra[c] -= f * ka[c];
            for (int c = 0; c < 4; ++c)
                rb[c] -= f * kb[c];
        }
    // Undoes the permutation. Example: if pivoting left row = {2, 0, 1, 3}, out[0] is b[2].
    for (int i = 0; i < 4; ++i)
        std::memcpy(out[i], b[row[i]], sizeof out[i]);
}
// Works on Raw directly, so no conversion is timed and none is needed.
void BM_invert_bareElimination(benchmark::State& state) {
    const std::vector<Raw>& in = matrices();
    for (auto _ : state)
        for (const Raw& m : in) {
            Raw r;
            bareElimination(m.m, r.m);
            benchmark::DoNotOptimize(r);
        }
    perItem(state, in.size());
}

// The bare elimination is the same algorithm, not a cheaper one: it agrees with invertIt to
// rounding on every input here (checked once, before any figure is taken).
[[maybe_unused]] const bool theBareEliminationAgrees = [] {
    // This runs during static initialisation, before main, so a mismatch stops the binary before
    // any benchmark starts.
    for (const Raw& m : matrices()) {
        Raw bare;
        bareElimination(m.m, bare.m);
        T4dDblMatrix ours;
        std::memcpy(&ours(0, 0), m.m, sizeof m.m);
        ours.invertIt();
        // Writing the test as !(difference <= 1e-12) makes a NaN in either result abort too. The
        // bound is absolute, not relative.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                if (!(std::fabs(ours(i, j) - bare.m[i][j]) <= 1e-12)) {
                    std::fputs("the bare elimination differs from invertIt\n", stderr);
                    std::abort();
                }
    }
    return true;
}();

// Registration order is report order, so the bare floor is listed right under invertIt.
BENCHMARK(BM_invert_ours);
BENCHMARK(BM_invert_bareElimination);
BENCHMARK(BM_invert_oursFast);
BENCHMARK(BM_invert_imathGj);
BENCHMARK(BM_invert_imath);
BENCHMARK(BM_invert_eigen);

// ---- products: each matrix times the next
void BM_multiply_ours(benchmark::State& state) {
    // Each pass multiplies in[i] by in[i + 1] for all 1023 adjacent pairs. The operands change
    // every call, so no product can be hoisted out of the loop.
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
            // As with the inverse, assigning to a Matrix4d evaluates Eigen's product inside the
            // loop.
            Eigen::Matrix4d r = in[i] * in[i + 1];
            benchmark::DoNotOptimize(r);
        }
    perItem(state, in.size() - 1);
}
BENCHMARK(BM_multiply_ours);
BENCHMARK(BM_multiply_glm);
BENCHMARK(BM_multiply_imath);
BENCHMARK(BM_multiply_eigen);

// ---- Euler decomposition of pure rotations, order xyz
std::vector<T4dDblMatrix> rotations() {
    // The loop variable is a copy, and ours() already returns fresh copies, so the shared inputs
    // stay unchanged.
    std::vector<T4dDblMatrix> out;
    for (T4dDblMatrix m : ours()) {
        // Strip scale and translation: each row of the block back to unit length.
        for (int i = 0; i < 3; ++i) {
            // Each rotation row has unit length, so row i has length s[i]. Dividing by n restores
            // the pure rotation: a row scaled by 2, say (0, 2, 0), has n = 2 and returns to (0, 1,
            // 0).
            const double n = std::sqrt(m(i, 0) * m(i, 0) + m(i, 1) * m(i, 1) + m(i, 2) * m(i, 2));
            for (int j = 0; j < 3; ++j)
                m(i, j) /= n;
            // Zeroes the translation. m(3, 3) is still 1, so the result is a pure rotation matrix.
            m(3, i) = 0;
        }
        out.push_back(m);
    }
    return out;
}
void BM_eulerDecompose_ours(benchmark::State& state) {
    const std::vector<T4dDblMatrix> in = rotations();
    for (auto _ : state)
        for (const T4dDblMatrix& m : in) {
            TrotateXYZ r = TrotateXYZ::decompose1(m, kXYZ);
            benchmark::DoNotOptimize(r);
        }
    perItem(state, in.size());
}
void BM_eulerDecompose_imath(benchmark::State& state) {
    std::vector<Imath::M44d> in;
    for (const T4dDblMatrix& m : rotations()) {
        Imath::M44d r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                r[i][j] = m(i, j);
        in.push_back(r);
    }
    for (auto _ : state)
        for (const Imath::M44d& m : in) {
            // The Euler object is constructed inside the timed loop, so its construction is part
            // of Imath's figure.
            Imath::Eulerd e(Imath::Eulerd::XYZ);
            e.extract(m);
            benchmark::DoNotOptimize(e);
        }
    perItem(state, in.size());
}
BENCHMARK(BM_eulerDecompose_ours);
BENCHMARK(BM_eulerDecompose_imath);

// ---- slerp between random unit quaternions at random fractions
struct SlerpCase {
    // The fourth component is passed last to Tquaternion, but first to Imath, whose constructor
    // takes the scalar first.
    double p[4], q[4], t;
};
const std::vector<SlerpCase>& slerpCases() {
    static const std::vector<SlerpCase> cases = [] {
        std::vector<SlerpCase> out(kMatrices);
        std::mt19937 rng(15u);
        // Four independent normal draws, once normalised, give directions spread uniformly over
        // the unit 3-sphere, with no bias towards the axes.
        std::normal_distribution<double> n;
        std::uniform_real_distribution<double> u(0, 1);
        auto unit = [&](double (&v)[4]) {
            // len accumulates the squared length, and each component is divided by its square
            // root.
            double len = 0;
            for (double& c : v) {
                c = n(rng);
                len += c * c;
            }
            for (double& c : v)
                c /= std::sqrt(len);
        };
        for (SlerpCase& c : out) {
            unit(c.p);
            unit(c.q);
            // t is drawn uniformly in [0, 1).
            c.t = u(rng);
        }
        return out;
    }();
    return cases;
}
void BM_slerp_ours(benchmark::State& state) {
    std::vector<std::pair<Tquaternion, Tquaternion>> in;
    for (const SlerpCase& c : slerpCases())
        in.emplace_back(Tquaternion(c.p[0], c.p[1], c.p[2], c.p[3]),
                        Tquaternion(c.q[0], c.q[1], c.q[2], c.q[3]));
    for (auto _ : state)
        for (size_t i = 0; i < in.size(); ++i) {
            // slerpCases() is already built by this point, so the call only passes its static
            // guard. Every peer makes the same call inside its timed loop.
            Tquaternion r = slerp(in[i].first, in[i].second, slerpCases()[i].t);
            benchmark::DoNotOptimize(r);
        }
    perItem(state, in.size());
}
std::vector<std::pair<Imath::Quatd, Imath::Quatd>> imathQuats() {
    std::vector<std::pair<Imath::Quatd, Imath::Quatd>> in;
    for (const SlerpCase& c : slerpCases())
        in.emplace_back(Imath::Quatd(c.p[3], c.p[0], c.p[1], c.p[2]),
                        Imath::Quatd(c.q[3], c.q[0], c.q[1], c.q[2]));
    return in;
}
void BM_slerp_imath(benchmark::State& state) {
    const auto in = imathQuats();
    for (auto _ : state)
        for (size_t i = 0; i < in.size(); ++i) {
            // Imath::slerp does not flip q when the dot product is negative. For random pairs this
            // happens about half the time, and slerpShortestArc below does flip it.
            Imath::Quatd r = Imath::slerp(in[i].first, in[i].second, slerpCases()[i].t);
            benchmark::DoNotOptimize(r);
        }
    perItem(state, in.size());
}
void BM_slerp_imathShortestArc(benchmark::State& state) {
    const auto in = imathQuats();
    for (auto _ : state)
        for (size_t i = 0; i < in.size(); ++i) {
            Imath::Quatd r = Imath::slerpShortestArc(in[i].first, in[i].second, slerpCases()[i].t);
            benchmark::DoNotOptimize(r);
        }
    perItem(state, in.size());
}
BENCHMARK(BM_slerp_ours);
BENCHMARK(BM_slerp_imath);
BENCHMARK(BM_slerp_imathShortestArc);

// ---- points times a matrix over an array
const std::vector<double>& coordinates() {
    // Holds 4096 points as interleaved x, y, z in [-100, 100): point i is c[3i], c[3i+1], c[3i+2].
    static const std::vector<double> values = [] {
        std::vector<double> v(kPoints * 3);
        std::mt19937 rng(16u);
        std::uniform_real_distribution<double> d(-100, 100);
        for (double& c : v)
            c = d(rng);
        return v;
    }();
    return values;
}
const T4dDblMatrix& oneMatrix() {
    // One fixed input matrix, built once and shared by every array case, so all peers apply the
    // same transform.
    static const T4dDblMatrix m = ours()[3];
    return m;
}
Imath::M44d oneImathMatrix() {
    Imath::M44d r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[i][j] = oneMatrix()(i, j);
    return r;
}
void BM_points3_ours(benchmark::State& state) {
    const std::vector<double>& c = coordinates();
    // The points are transformed in place, so each pass starts from the previous pass's results.
    // All peers do the same.
    T3dDblPointArray points;
    for (size_t i = 0; i < kPoints; ++i)
        points.addLast(T3dDblPoint(c[3 * i], c[3 * i + 1], c[3 * i + 2]));
    const T4dDblMatrix m = oneMatrix();
    for (auto _ : state) {
        for (T3dDblPoint& p : points)
            p *= m;
        // ClobberMemory makes the stores count as observed, so the compiler cannot drop the loop.
        benchmark::ClobberMemory();
    }
    perItem(state, kPoints);
}
void BM_points3_imathMultVecMatrix(benchmark::State& state) {
    const std::vector<double>& c = coordinates();
    std::vector<Imath::V3d> points;
    for (size_t i = 0; i < kPoints; ++i)
        points.emplace_back(c[3 * i], c[3 * i + 1], c[3 * i + 2]);
    const Imath::M44d m = oneImathMatrix();
    for (auto _ : state) {
        for (Imath::V3d& p : points)
            p = p * m;
        benchmark::ClobberMemory();
    }
    perItem(state, kPoints);
}
void BM_points4_ours(benchmark::State& state) {
    const std::vector<double>& c = coordinates();
    T4dDblPointArray points;
    for (size_t i = 0; i < kPoints; ++i)
        points.addLast(T4dDblPoint(T3dDblPoint(c[3 * i], c[3 * i + 1], c[3 * i + 2])));
    const T4dDblMatrix m = oneMatrix();
    for (auto _ : state) {
        for (T4dDblPoint& p : points)
            p *= m;
        benchmark::ClobberMemory();
    }
    perItem(state, kPoints);
}
void BM_points4_imath(benchmark::State& state) {
    const std::vector<double>& c = coordinates();
    std::vector<Imath::V4d> points;
    for (size_t i = 0; i < kPoints; ++i)
        points.emplace_back(c[3 * i], c[3 * i + 1], c[3 * i + 2], 1.0);
    const Imath::M44d m = oneImathMatrix();
    for (auto _ : state) {
        for (Imath::V4d& p : points)
            p = p * m;
        benchmark::ClobberMemory();
    }
    perItem(state, kPoints);
}
void BM_vectors_ours(benchmark::State& state) {
    const std::vector<double>& c = coordinates();
    T4dDblVectorArray vectors;
    for (size_t i = 0; i < kPoints; ++i)
        vectors.addLast(T4dDblVector(c[3 * i], c[3 * i + 1], c[3 * i + 2]));
    const T4dDblMatrix m = oneMatrix();
    for (auto _ : state) {
        for (T4dDblVector& v : vectors)
            v *= m;
        benchmark::ClobberMemory();
    }
    perItem(state, kPoints);
}
void BM_vectors_imathMultDirMatrix(benchmark::State& state) {
    const std::vector<double>& c = coordinates();
    std::vector<Imath::V3d> vectors;
    for (size_t i = 0; i < kPoints; ++i)
        vectors.emplace_back(c[3 * i], c[3 * i + 1], c[3 * i + 2]);
    const Imath::M44d m = oneImathMatrix();
    for (auto _ : state) {
        for (Imath::V3d& v : vectors) {
            Imath::V3d r;
            // multDirMatrix applies only the upper 3x3 block, leaving the translation out. Its
            // output goes to r and is copied back, so the vector is updated in place like ours.
            m.multDirMatrix(v, r);
            v = r;
        }
        benchmark::ClobberMemory();
    }
    perItem(state, kPoints);
}
BENCHMARK(BM_points3_ours);
BENCHMARK(BM_points3_imathMultVecMatrix);
BENCHMARK(BM_points4_ours);
BENCHMARK(BM_points4_imath);
BENCHMARK(BM_vectors_ours);
BENCHMARK(BM_vectors_imathMultDirMatrix);

// ---- box transform and frustum classification, per call
struct BoxCase {
    double lo[3], hi[3];
};
const std::vector<BoxCase>& boxes() {
    static const std::vector<BoxCase> values = [] {
        std::vector<BoxCase> out(kMatrices);
        std::mt19937 rng(17u);
        std::uniform_real_distribution<double> across(-40, 40), depth(-100, 0), half(0.1, 5);
        for (BoxCase& b : out)
            for (int a = 0; a < 3; ++a) {
                // x and y centres lie in [-40, 40) and z in [-100, 0), in front of a camera
                // looking down -z. Half-extents lie in [0.1, 5), so lo < hi on every axis: for
                // example, c = -50 and h = 2 give [-52, -48].
                const double c = a == 2 ? depth(rng) : across(rng), h = half(rng);
                b.lo[a] = c - h;
                b.hi[a] = c + h;
            }
        return out;
    }();
    return values;
}
std::vector<TboundingBox> ourBoxes() {
    std::vector<TboundingBox> out;
    for (const BoxCase& b : boxes())
        out.emplace_back(T4dDblPoint(T3dDblPoint(b.lo[0], b.lo[1], b.lo[2])),
                         T4dDblPoint(T3dDblPoint(b.hi[0], b.hi[1], b.hi[2])));
    return out;
}
std::vector<Imath::Box3d> imathBoxes() {
    std::vector<Imath::Box3d> out;
    for (const BoxCase& b : boxes())
        out.emplace_back(Imath::V3d(b.lo[0], b.lo[1], b.lo[2]),
                         Imath::V3d(b.hi[0], b.hi[1], b.hi[2]));
    return out;
}
void BM_boxTransform_ours(benchmark::State& state) {
    const std::vector<TboundingBox> in = ourBoxes();
    const std::vector<T4dDblMatrix> ms = ours();
    for (auto _ : state)
        for (size_t i = 0; i < in.size(); ++i) {
            // Each call copies the box before transforming it in place, so no box compounds across
            // passes. Box i is paired with matrix i.
            TboundingBox r = in[i];
            r.transformUsing(ms[i]);
            benchmark::DoNotOptimize(r);
        }
    perItem(state, in.size());
}
void BM_boxTransform_imath(benchmark::State& state) {
    const std::vector<Imath::Box3d> in = imathBoxes();
    const std::vector<Imath::M44d> ms = as<Imath::M44d>();
    for (auto _ : state)
        for (size_t i = 0; i < in.size(); ++i) {
            // Imath returns a new box, so no copy is needed on this side.
            Imath::Box3d r = Imath::transform(in[i], ms[i]);
            benchmark::DoNotOptimize(r);
        }
    perItem(state, in.size());
}
BENCHMARK(BM_boxTransform_ours);
BENCHMARK(BM_boxTransform_imath);

// A perspective view down -z: 60 degrees across, aspect 4:3, near 1, far 100, seen from a camera
// turned a little, so the planes are not axis-aligned.
T4dDblMatrix camera() {
    // Both frustum cases use this one matrix. The Imath case copies it element by element.
    return T4dDblMatrix(TrotateXYZ(0.2, 0.3, 0.0, kXYZ));
}
void BM_frustumClassify_ours(benchmark::State& state) {
    const std::vector<TboundingBox> in = ourBoxes();
    Tfrustum f;
    // 1.0471975511965976 is π/3 radians, the 60 degrees across.
    f.setPersp(1.0471975511965976, 4.0 / 3.0, 1, 100, camera());
    // counts accumulate over every timed pass, so the reported counters are totals across
    // iterations, not per pass. The increment is part of this case's timed loop.
    int counts[3] = {0, 0, 0};
    for (auto _ : state)
        for (const TboundingBox& b : in) {
            const int c = f.classify(b);
            benchmark::DoNotOptimize(c);
            ++counts[c & 3];
        }
    perItem(state, in.size());
    state.counters["outside"] = counts[0];
    state.counters["inside"] = counts[1];
    state.counters["intersecting"] = counts[2];
}
void BM_frustumClassify_imathIsVisible(benchmark::State& state) {
    const std::vector<Imath::Box3d> in = imathBoxes();
    // Imath takes near, far, fovx, fovy and aspect. With fovy given as 0, it derives the vertical
    // extent from fovx and the 4:3 aspect.
    const Imath::Frustumd frustum(1, 100, 1.0471975511965976, 0, 4.0 / 3.0);
    Imath::M44d cameraMatrix;
    const T4dDblMatrix r = camera();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            cameraMatrix[i][j] = r(i, j);
    // The test is built once, outside the timed loop. isVisible only answers yes or no, which is a
    // coarser answer than classify's three outcomes.
    const Imath::FrustumTest<double> test(frustum, cameraMatrix);
    for (auto _ : state)
        for (const Imath::Box3d& b : in) {
            const bool v = test.isVisible(b);
            benchmark::DoNotOptimize(v);
        }
    perItem(state, in.size());
}
BENCHMARK(BM_frustumClassify_ours);
BENCHMARK(BM_frustumClassify_imathIsVisible);

} // namespace

// Defines main, which runs every case registered above, in order.
BENCHMARK_MAIN();
