// Transforms geometry as a modelling program does: a transformation built from its parts (scale,
// rotation in a chosen order, translation, a rotate pivot), composed into one 4x4 matrix, applied
// to points, inverted, and decomposed back into its parts.
//
// The library uses row vectors: a point is a row and multiplies a matrix from the left,
// p' = p * M, so the translation sits in the matrix's last row and "first A, then B" is A * B.
//   geometry
#include <foundation/foundation.h>

#include <cmath>
#include <cstdio>

namespace {

void print(const char* label, const T4dDblPoint& p) {
    std::printf("%-24s (%.6g, %.6g, %.6g)\n", label, p.x, p.y, p.z);
}

} // namespace

int main() {
    const double kQuarterTurn = M_PI / 2;

    // A door: twice as tall, turned a quarter about y around its hinge at x = 1, moved 10 along z.
    TxformMatrix door;
    door.scaleTo(Tscale(1, 2, 1));
    door.rotateTo(TrotateXYZ(0, kQuarterTurn, 0, kXYZ));
    door.setRotatePivot(T4dDblPoint(1, 0, 0));
    door.translateTo(T4dDblVector(0, 0, 10));
    const T4dDblMatrix m = door.matrix();

    const T4dDblPoint corner(2, 1, 0);
    const T4dDblPoint moved = corner * m; // row vector times matrix
    print("corner", corner);
    print("corner in the scene", moved);

    // The inverse takes the scene point back to the door's own space.
    const T4dDblPoint back = moved * m.inverse();
    print("back in the door's space", back);

    // Composition reads left to right: the door's matrix first, then a lift of 3 along y.
    T4dDblMatrix lift; // the identity
    lift[3][1] = 3;    // the translation row
    print("door, then lifted", corner * (m * lift));

    // Decomposing the composed matrix gives the parts back (the pivot folds into translation).
    const TxformMatrix parts(m);
    const TrotateXYZ r = parts.rotationXYZ();
    std::printf("%-24s (%.6g, %.6g, %.6g) radians\n", "decomposed rotation", r.x + 0.0, r.y + 0.0,
                r.z + 0.0);
    std::printf("%-24s (%.6g, %.6g, %.6g)\n", "decomposed scale", parts.scale().x, parts.scale().y,
                parts.scale().z);
    // Geometry compares exactly with ==; equivalent() takes a tolerance.
    std::printf("recomposed equals: %s\n", parts.matrix().equivalent(m, 1e-12) ? "yes" : "no");
    return 0;
}
