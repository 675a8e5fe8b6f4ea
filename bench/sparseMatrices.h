// The two matrices the sparse benchmarks run on, built in the benchmark program itself:
//  - the 7-point Laplacian of a 50³ grid with Dirichlet boundaries (a volume problem, whose
//    factor fills in heavily), and
//  - M + t·L on an icosphere (the icosahedron subdivided 8 times, 655,362 vertices): L the
//    cotangent Laplacian, M the consistent (linear finite-element) mass matrix and t = h², h the
//    mean edge length — the system of one implicit smoothing or heat step on a mesh, the surface
//    problem a modelling package solves every frame.
// Both are symmetric positive definite and stored with both triangles. The tests take smaller
// ones of each kind.
#pragma once

#include <foundation/sparse/TsparseMatrix.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>
#include <vector>

namespace sparseBench {

constexpr int kGrid = 50;
constexpr int kSubdivisions = 8;

inline TsparseMatrix poissonMatrix(int grid = kGrid) {
    std::vector<Ttriplet> triplets;
    triplets.reserve(size_t(grid) * grid * grid * 7);
    auto index = [grid](int i, int j, int k) { return (k * grid + j) * grid + i; };
    for (int k = 0; k < grid; ++k)
        for (int j = 0; j < grid; ++j)
            for (int i = 0; i < grid; ++i) {
                const int32_t row = index(i, j, k);
                triplets.push_back({row, row, 6.0});
                if (i > 0)
                    triplets.push_back({row, index(i - 1, j, k), -1.0});
                if (i + 1 < grid)
                    triplets.push_back({row, index(i + 1, j, k), -1.0});
                if (j > 0)
                    triplets.push_back({row, index(i, j - 1, k), -1.0});
                if (j + 1 < grid)
                    triplets.push_back({row, index(i, j + 1, k), -1.0});
                if (k > 0)
                    triplets.push_back({row, index(i, j, k - 1), -1.0});
                if (k + 1 < grid)
                    triplets.push_back({row, index(i, j, k + 1), -1.0});
            }
    TsparseMatrix m;
    if (m.setFromTriplets(grid * grid * grid, grid * grid * grid, triplets) != 0)
        std::abort();
    return m;
}

struct Tvertex {
    double x, y, z;
};
using Tface = std::array<int32_t, 3>;

// The unit icosphere: every subdivision splits each triangle into four at its edge midpoints,
// pushed out to the sphere; 10·4^s + 2 vertices.
inline void icosphere(int subdivisions, std::vector<Tvertex>& vertices, std::vector<Tface>& faces) {
    const double g = (1.0 + std::sqrt(5.0)) / 2.0;
    vertices = {{-1, g, 0},  {1, g, 0},  {-1, -g, 0}, {1, -g, 0}, {0, -1, g},  {0, 1, g},
                {0, -1, -g}, {0, 1, -g}, {g, 0, -1},  {g, 0, 1},  {-g, 0, -1}, {-g, 0, 1}};
    faces = {{0, 11, 5},  {0, 5, 1},  {0, 1, 7},  {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
             {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
             {3, 8, 9},   {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
    auto normalise = [](Tvertex v) {
        const double r = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        return Tvertex{v.x / r, v.y / r, v.z / r};
    };
    for (Tvertex& v : vertices)
        v = normalise(v);
    for (int s = 0; s < subdivisions; ++s) {
        std::unordered_map<uint64_t, int32_t> midpoints;
        midpoints.reserve(faces.size() * 2);
        auto midpoint = [&](int32_t a, int32_t b) {
            const uint64_t key =
                a < b ? (uint64_t(a) << 32) | uint32_t(b) : (uint64_t(b) << 32) | uint32_t(a);
            auto [it, added] = midpoints.try_emplace(key, int32_t(vertices.size()));
            if (added) {
                const Tvertex& p = vertices[size_t(a)];
                const Tvertex& q = vertices[size_t(b)];
                vertices.push_back(normalise({p.x + q.x, p.y + q.y, p.z + q.z}));
            }
            return it->second;
        };
        std::vector<Tface> finer;
        finer.reserve(faces.size() * 4);
        for (const Tface& f : faces) {
            const int32_t ab = midpoint(f[0], f[1]), bc = midpoint(f[1], f[2]),
                          ca = midpoint(f[2], f[0]);
            finer.push_back({f[0], ab, ca});
            finer.push_back({f[1], bc, ab});
            finer.push_back({f[2], ca, bc});
            finer.push_back({ab, bc, ca});
        }
        faces = std::move(finer);
    }
}

// M + t·L assembled face by face: each triangle adds its 3 × 3 element matrix, the cotangent
// stiffness (half the cotangent of each corner on the opposite edge) times t plus the consistent
// mass (area/6 on the diagonal, area/12 off it).
inline TsparseMatrix icosphereMatrix(int subdivisions = kSubdivisions) {
    std::vector<Tvertex> vertices;
    std::vector<Tface> faces;
    icosphere(subdivisions, vertices, faces);
    auto sub = [](const Tvertex& a, const Tvertex& b) {
        return Tvertex{a.x - b.x, a.y - b.y, a.z - b.z};
    };
    auto dot = [](const Tvertex& a, const Tvertex& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    auto cross = [](const Tvertex& a, const Tvertex& b) {
        return Tvertex{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    double edgeSum = 0.0;
    for (const Tface& f : faces)
        for (int c = 0; c < 3; ++c) {
            const Tvertex e = sub(vertices[size_t(f[size_t(c)])], vertices[size_t(f[(c + 1) % 3])]);
            edgeSum += std::sqrt(dot(e, e));
        }
    const double h = edgeSum / double(3 * faces.size());
    const double t = h * h;

    std::vector<Ttriplet> triplets;
    triplets.reserve(faces.size() * 9);
    for (const Tface& f : faces) {
        const Tvertex& p0 = vertices[size_t(f[0])];
        const Tvertex& p1 = vertices[size_t(f[1])];
        const Tvertex& p2 = vertices[size_t(f[2])];
        const Tvertex n = cross(sub(p1, p0), sub(p2, p0));
        const double doubleArea = std::sqrt(dot(n, n));
        const double area = doubleArea / 2.0;
        // The cotangent of the corner at c: dot / |cross| of its two edges.
        std::array<double, 3> cot{};
        for (int c = 0; c < 3; ++c) {
            const Tvertex& o = vertices[size_t(f[size_t(c)])];
            const Tvertex u = sub(vertices[size_t(f[(c + 1) % 3])], o);
            const Tvertex v = sub(vertices[size_t(f[(c + 2) % 3])], o);
            cot[size_t(c)] = dot(u, v) / doubleArea;
        }
        std::array<std::array<double, 3>, 3> k{};
        for (int c = 0; c < 3; ++c) {
            // The corner c faces the edge (c+1, c+2).
            const int a = (c + 1) % 3, b = (c + 2) % 3;
            const double w = 0.5 * cot[size_t(c)] * t;
            k[size_t(a)][size_t(b)] -= w;
            k[size_t(b)][size_t(a)] -= w;
            k[size_t(a)][size_t(a)] += w;
            k[size_t(b)][size_t(b)] += w;
        }
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                triplets.push_back({f[size_t(a)], f[size_t(b)],
                                    k[size_t(a)][size_t(b)] + (a == b ? area / 6.0 : area / 12.0)});
    }
    TsparseMatrix m;
    const int32_t n = int32_t(vertices.size());
    if (m.setFromTriplets(n, n, triplets) != 0)
        std::abort();
    return m;
}

} // namespace sparseBench
