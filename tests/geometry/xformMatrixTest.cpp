// TxformMatrix, Tscale and the shears: the composition against an independent product of 4x4
// factors built with Eigen (row vectors, first factor on the left), the inverses, the spaces and
// balance of the setters, the decomposition of general matrices and the interpolations.
#include <foundation/geometry/TxformMatrix.h>

#include <foundation/geometry/T4dDblVector.h>

#include "rotationReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace rotationReference;

namespace {

constexpr double kPi = std::numbers::pi;
// Base seed; each random test adds its own offset, so every test draws a separate, reproducible
// stream.
constexpr unsigned kSeed = 424242;

// Row-vector convention: the translation sits in the bottom row, so (x, y, z, 1) * m adds the
// offsets. Every reference factor below follows the same convention, and factors act in
// left-to-right order.
Eigen::Matrix4d translate(double x, double y, double z) {
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m(3, 0) = x;
    m(3, 1) = y;
    m(3, 2) = z;
    return m;
}
Eigen::Matrix4d translate(const T4dDblVector& v) {
    return translate(v.x, v.y, v.z);
}
// Diagonal scale matrix with the homogeneous entry left at 1.
Eigen::Matrix4d diagonal(const Tscale& s) {
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m(0, 0) = s.x;
    m(1, 1) = s.y;
    m(2, 2) = s.z;
    return m;
}
// Shear below the diagonal: a row vector (x, y, z, 1) times this gives (x + xy·y + xz·z, y + yz·z,
// z), the same layout TxformMatrix's Tshear converts to.
Eigen::Matrix4d lowerShear(const Tshear& sh) {
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m(1, 0) = sh.xy;
    m(2, 0) = sh.xz;
    m(2, 1) = sh.yz;
    return m;
}
// Embeds a 3x3 rotation in the top-left of a 4x4 identity, with no translation.
Eigen::Matrix4d rotation4(const Eigen::Matrix3d& r) {
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m.block<3, 3>(0, 0) = r;
    return m;
}

// The components of a transformation, set through the public setters and composed
// independently.
struct Tcomponents {
    // The fields hold one value per TxformMatrix setter. make applies them through the class, and
    // reference multiplies the same values as Eigen factors without using TxformMatrix, so the two
    // can be compared.
    Tscale scale;
    Tshear shear;
    TrotateXYZ rotation;
    T4dDblVector translation, scalePivot, scaleTranslation, rotatePivot, rotateTranslation;
    Tquaternion rotateOrient, jointOrient;
    Tscale jointScale;

    // Each component goes through its own setter with the default space and no balancing; the
    // pivots are handed over as 4-D points with w = 1.
    TxformMatrix make() const {
        TxformMatrix x;
        x.scaleTo(scale);
        x.shearTo(shear);
        x.rotateTo(rotation);
        x.translateTo(translation);
        x.setScalePivot(T4dDblPoint(scalePivot.x, scalePivot.y, scalePivot.z));
        x.setScaleTranslation(scaleTranslation);
        x.setRotatePivot(T4dDblPoint(rotatePivot.x, rotatePivot.y, rotatePivot.z));
        x.setRotateTranslation(rotateTranslation);
        x.setRotateOrient(rotateOrient);
        x.setJointOrient(jointOrient);
        x.jointScaleTo(jointScale);
        return x;
    }

    // Factors act on a row vector in the order written: move the scale pivot to the origin, scale,
    // shear, move back, scale translation, then the same about the rotate pivot with rotateOrient,
    // the Euler rotation and jointOrient, then rotateTranslation and translation.
    Eigen::Matrix4d reference(bool useJointScale = true) const {
        Eigen::Matrix3d r = rowMatrixOf(rotateOrient) *
                            eulerReference(rotation.x, rotation.y, rotation.z, rotation.order) *
                            rowMatrixOf(jointOrient);
        const T4dDblVector& ps = scalePivot;
        const T4dDblVector& pr = rotatePivot;
        Eigen::Matrix4d m = translate(-ps.x, -ps.y, -ps.z) * diagonal(scale) * lowerShear(shear) *
                            translate(ps) * translate(scaleTranslation) *
                            translate(-pr.x, -pr.y, -pr.z) * rotation4(r) * translate(pr) *
                            translate(rotateTranslation) * translate(translation);
        // The joint scale acts last, about the translation point: shift by -translation, scale,
        // shift back.
        if (useJointScale)
            m = m * translate(-translation.x, -translation.y, -translation.z) *
                diagonal(jointScale) * translate(translation);
        return m;
    }
};

// Scales are drawn from [0.5, 2] so none comes near zero, and mirror negates only z. Shears stay
// within ±0.5, angles within ±3 radians, and the rotation order is one of kAllOrders, picked by
// gen() % 6.
Tcomponents randomComponents(std::mt19937& gen, bool mirror = false) {
    std::uniform_real_distribution<double> u(-1.0, 1.0), s(0.5, 2.0), a(-3.0, 3.0);
    Tcomponents c;
    c.scale = Tscale(s(gen), s(gen), mirror ? -s(gen) : s(gen));
    c.shear = Tshear(0.5 * u(gen), 0.5 * u(gen), 0.5 * u(gen));
    c.rotation = TrotateXYZ(a(gen), a(gen), a(gen), kAllOrders[gen() % 6]);
    c.translation = T4dDblVector(3 * u(gen), 3 * u(gen), 3 * u(gen));
    c.scalePivot = T4dDblVector(u(gen), u(gen), u(gen));
    c.scaleTranslation = T4dDblVector(u(gen), u(gen), u(gen));
    c.rotatePivot = T4dDblVector(u(gen), u(gen), u(gen));
    c.rotateTranslation = T4dDblVector(u(gen), u(gen), u(gen));
    c.rotateOrient = randomUnitQuaternion(gen);
    c.jointOrient = randomUnitQuaternion(gen);
    c.jointScale = Tscale(s(gen), s(gen), s(gen));
    return c;
}

// Component-wise check of a 3-D point; a tolerance of 0 demands exact equality.
void expectPoint(const T3dDblPoint& p, double x, double y, double z, double tol) {
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
    EXPECT_NEAR(p.z, z, tol);
}

} // namespace

TEST(Tscale, ArithmeticInverseAndClamp) {
    Tscale s(2, 4, -8);
    EXPECT_EQ(s * Tscale(0.5, 0.25, 2), Tscale(1, 1, -16));
    EXPECT_EQ(s / Tscale(2, 4, 8), Tscale(1, 1, -1));
    EXPECT_EQ(s / Tscale(0, 4, 8), Tscale(2, 1, -1)); // a zero divisor leaves the component
    EXPECT_EQ(s * 0.5, Tscale(1, 2, -4));
    EXPECT_EQ(s.inverse(), Tscale(0.5, 0.25, -0.125));
    // Inverting leaves a zero component at 0 instead of dividing by it.
    EXPECT_EQ(Tscale(0, 2, 2).inverse(), Tscale(0, 0.5, 0.5));
    Tscale t = s;
    t *= Tscale(2);
    t /= Tscale(4, 8, 16);
    EXPECT_EQ(t, Tscale(1, 1, -1));
    EXPECT_EQ(Tscale(), Tscale::identity);
    // Differences of 1e-11 still count as proportional but 1e-9 does not, so the proportionality
    // threshold lies between the two.
    EXPECT_TRUE(Tscale(2, 2 + 1e-11, 2 - 1e-11).proportionalScale());
    EXPECT_FALSE(Tscale(2, 2 + 1e-9, 2).proportionalScale());
    EXPECT_TRUE(s.equivalent(Tscale(2 + 1e-9, 4, -8), 1e-8));
    EXPECT_FALSE(s.equivalent(Tscale(2, 4, -8 + 1e-7), 1e-8));
    // Converting to a matrix puts the scale on the diagonal, with 1 at [3][3] and zeros off the
    // diagonal.
    T4dDblMatrix m = s;
    EXPECT_EQ(m.m[0][0], 2);
    EXPECT_EQ(m.m[2][2], -8);
    EXPECT_EQ(m.m[3][3], 1);
    EXPECT_EQ(m.m[0][1], 0);
    struct Row {
        double in, out;
    };
    // clamp moves any magnitude below 1e-12 to +1e-12, so -0.0 and -9.99e-13 lose their sign,
    // while values of magnitude 1e-12 or more are kept as they are.
    const Row rows[] = {{0.0, 1e-12},     {-0.0, 1e-12},  {1e-13, 1e-12}, {-9.99e-13, 1e-12},
                        {-1e-12, -1e-12}, {1e-12, 1e-12}, {2.0, 2.0},     {-3.0, -3.0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(Tscale::clamp(row.in), row.out);
    }
    Tscale c(0, -1e-12, 5);
    // The in-place clamp applies the same rule to each component: 0 becomes 1e-12, and -1e-12 and
    // 5 stay.
    c.clamp();
    EXPECT_EQ(c, Tscale(1e-12, -1e-12, 5));
}

TEST(Tshear, InverseIsExactForBothShears) {
    std::mt19937 gen(kSeed);
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    for (int i = 0; i < 50; ++i) {
        Tshear lower(u(gen), u(gen), u(gen));
        // Each shear times its inverse must be the identity to 1e-14, for the lower Tshear and the
        // upper Tshear2 alike.
        Eigen::Matrix4d product = full(lower) * full(lower.inverse());
        EXPECT_LT(maxDiff(product, Eigen::Matrix4d::Identity()), 1e-14);
        Tshear2 upper(u(gen), u(gen), u(gen));
        product = full(upper) * full(upper.inverse());
        EXPECT_LT(maxDiff(product, Eigen::Matrix4d::Identity()), 1e-14);
        Tshear l2 = lower;
        l2.invertIt();
        EXPECT_EQ(l2, lower.inverse());
    }
    Tshear sh(1, 2, 3);
    // Closed form of the lower inverse: (-xy, xy·yz - xz, -yz), here (-1, 1·3 - 2, -3) = (-1, 1,
    // -3).
    EXPECT_EQ(sh.inverse(), Tshear(-1, 1 * 3 - 2, -3));
    T4dDblMatrix m = sh;
    EXPECT_EQ(m.m[1][0], 1);
    EXPECT_EQ(m.m[2][0], 2);
    EXPECT_EQ(m.m[2][1], 3);
    EXPECT_EQ(m.m[0][1], 0);
    // A point maps to (x + xy·y + xz·z, y + yz·z, z).
    expectPoint(T3dDblPoint(1, 1, 1) * m, 1 + 1 + 2, 1 + 3, 1, 0.0);
    // Tshear2 fills the upper triangle instead: its first, second and third values go to [0][1],
    // [0][2] and [1][2].
    T4dDblMatrix u2 = Tshear2(1, 2, 3);
    EXPECT_EQ(u2.m[0][1], 1);
    EXPECT_EQ(u2.m[0][2], 2);
    EXPECT_EQ(u2.m[1][2], 3);
    EXPECT_EQ(u2.m[1][0], 0);
}

TEST(Tshear, ComponentWiseArithmetic) {
    Tshear a(1, 2, 3);
    EXPECT_EQ(a * Tshear(2, 2, 2), Tshear(2, 4, 6));
    // Division by a zero component leaves that component, so 2 / 0 keeps 2.
    EXPECT_EQ(a / Tshear(2, 0, 3), Tshear(0.5, 2, 1));
    EXPECT_EQ(a * 2.0, Tshear(2, 4, 6));
    Tshear b;
    // set with one value fills all three components.
    b.set(4);
    EXPECT_EQ(b, Tshear(4, 4, 4));
    b.set(1, 2, 3);
    EXPECT_EQ(b, a);
    EXPECT_EQ(a[2], 3);
    EXPECT_EQ(Tshear(), Tshear::identity);
    EXPECT_EQ(Tshear2(), Tshear2::identity);
    Tshear2 c(1, 2, 3);
    c *= Tshear2(2, 2, 2);
    EXPECT_EQ(c, Tshear2(2, 4, 6));
    EXPECT_EQ(c.asVector().y, 4);
    EXPECT_TRUE(a.equivalent(Tshear(1, 2, 3 + 1e-9), 1e-8));
    EXPECT_FALSE(a.equivalent(Tshear(1, 2, 3 + 1e-7), 1e-8));
}

TEST(TxformMatrix, DefaultComposesToTheIdentity) {
    TxformMatrix x;
    // With no component set, the composed matrix, its inverse and each partial matrix all equal
    // the identity exactly.
    EXPECT_EQ(x.matrix(), T4dDblMatrix());
    EXPECT_EQ(x.inverse(), T4dDblMatrix());
    EXPECT_EQ(x.rotateMatrix(), T4dDblMatrix());
    EXPECT_EQ(x.scaleMatrix(), T4dDblMatrix());
    EXPECT_EQ(x.rotateMatrixInverse(), T4dDblMatrix());
    EXPECT_EQ(x.scaleMatrixInverse(), T4dDblMatrix());
    EXPECT_TRUE(x.useJointScale());
    EXPECT_EQ(x.rotationOrder(), kXYZ);
}

TEST(TxformMatrix, TranslationRotationScaleMapAPoint) {
    TxformMatrix x;
    x.translateTo(T4dDblVector(1, 2, 3));
    x.rotateTo(TrotateXYZ(0, 0, kPi / 2));
    x.scaleTo(Tscale(2));
    // Scale comes first: (1, 0, 0) becomes (2, 0, 0), a quarter turn about z gives (0, 2, 0), and
    // the translation moves it to (1, 4, 3).
    expectPoint(T3dDblPoint(1, 0, 0) * x.matrix(), 1, 4, 3, 1e-15);
}

TEST(TxformMatrix, RotatePivotTurnsAboutThePivot) {
    TxformMatrix x;
    x.setRotatePivot(T4dDblPoint(1, 0, 0));
    x.rotateTo(TrotateXYZ(0, 0, kPi));
    // The origin lies 1 from the pivot (1, 0, 0), and a half turn about z carries it to the other
    // side, (2, 0, 0).
    expectPoint(T3dDblPoint(0, 0, 0) * x.matrix(), 2, 0, 0, 1e-15);
    EXPECT_EQ(x.rotatePivot().x, 1);
    // The pivot comes back as a 4-D point with w = 1.
    EXPECT_EQ(x.rotatePivot().w, 1);
}

TEST(TxformMatrix, CompositionMatchesTheProductOfItsFactors) {
    std::mt19937 gen(kSeed + 1);
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 1);
    for (int i = 0; i < 100; ++i) {
        // Odd iterations draw a negative scale.z, so mirrored transforms are covered too.
        Tcomponents c = randomComponents(gen, i % 2 == 1);
        TxformMatrix x = c.make();
        EXPECT_LT(maxDiff(full(x.matrix()), c.reference()), 1e-12);
        // Without the joint scale.
        x.useJointScale(false);
        EXPECT_FALSE(x.useJointScale());
        EXPECT_LT(maxDiff(full(x.matrix()), c.reference(false)), 1e-12);
        x.useJointScale(true);
        EXPECT_LT(maxDiff(full(x.matrix()), c.reference()), 1e-12);
        // The scale part alone, and the matrix without its final translation.
        Eigen::Matrix4d scalePart = translate(-c.scalePivot.x, -c.scalePivot.y, -c.scalePivot.z) *
                                    diagonal(c.scale) * lowerShear(c.shear) *
                                    translate(c.scalePivot) * translate(c.scaleTranslation);
        // The scale part is the pivot, scale, shear and scale-translation factors alone, the same
        // sequence the reference starts with.
        EXPECT_LT(maxDiff(full(x.scaleMatrix()), scalePart), 1e-13);
        // The reference ends with T(t) · T(-t) · J · T(t), which reduces to J · T(t), so undoing
        // the last translation leaves every earlier factor followed by the joint scale J.
        EXPECT_LT(maxDiff(full(x.rotateMatrix()),
                          c.reference() *
                              translate(-c.translation.x, -c.translation.y, -c.translation.z)),
                  1e-12);
    }
}

TEST(TxformMatrix, InversesAreTheInversesOfTheirMatrices) {
    std::mt19937 gen(kSeed + 2);
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 2);
    for (int i = 0; i < 100; ++i) {
        TxformMatrix x = randomComponents(gen, i % 3 == 0).make();
        // Each inverse is compared with Eigen's inverse of the matching matrix; the 1e-10 bound is
        // looser than for composition because inversion magnifies rounding. Every third case is
        // mirrored.
        EXPECT_LT(maxDiff(full(x.inverse()), full(x.matrix()).inverse()), 1e-10);
        EXPECT_LT(maxDiff(full(x.scaleMatrixInverse()), full(x.scaleMatrix()).inverse()), 1e-10);
        EXPECT_LT(maxDiff(full(x.rotateMatrixInverse()), full(x.rotateMatrix()).inverse()), 1e-10);
    }
}

TEST(TxformMatrix, ScaleNeverReachesZero) {
    struct Row {
        Tscale in, stored;
    };
    // scaleTo clamps each component: 0 and ±5e-13 become +1e-12, -1e-12 stays, and larger values
    // pass unchanged.
    const Row rows[] = {{Tscale(0, 1, 2), Tscale(1e-12, 1, 2)},
                        {Tscale(-1e-12, 5e-13, -5e-13), Tscale(-1e-12, 1e-12, 1e-12)},
                        {Tscale(-2, 3, 4), Tscale(-2, 3, 4)}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.in.x << " " << row.in.y << " " << row.in.z);
        TxformMatrix x;
        x.scaleTo(row.in);
        EXPECT_EQ(x.scale(), row.stored);
        TxformMatrix y;
        y.scaleTo(Tscale(2, 2, 2));
        // scaleBy multiplies by the current scale and clamps the product, so 2 · 0 = 0 also ends
        // at 1e-12.
        y.scaleBy(row.in);
        EXPECT_EQ(y.scale(), (Tscale(2) * row.in).clamp());
    }
    TxformMatrix z;
    // Starting from the identity scale, scaling by zero leaves 1e-12 on every axis.
    z.scaleBy(Tscale(0, 0, 0));
    EXPECT_EQ(z.scale(), Tscale(1e-12));
}

TEST(TxformMatrix, JointScaleActsAboutTheTranslationPoint) {
    TxformMatrix x;
    x.translateTo(T4dDblVector(1, 2, 3));
    x.jointScaleTo(Tscale(2, 3, 4));
    expectPoint(T3dDblPoint(0, 0, 0) * x.matrix(), 1, 2, 3, 0.0);
    // (1, 1, 1) first moves to (2, 3, 4); the joint scale (2, 3, 4) about the translation point
    // (1, 2, 3) then gives (1 + 2, 2 + 3, 3 + 4) = (3, 5, 7), exactly.
    expectPoint(T3dDblPoint(1, 1, 1) * x.matrix(), 3, 5, 7, 0.0);
    x.useJointScale(false);
    expectPoint(T3dDblPoint(1, 1, 1) * x.matrix(), 2, 3, 4, 0.0);
    x.useJointScale(true);
    x.jointScaleTo(Tscale::identity); // identity joint scale is inactive
    expectPoint(T3dDblPoint(1, 1, 1) * x.matrix(), 2, 3, 4, 0.0);
    // jointScaleBy multiplies the identity joint scale by 2, so (1, 1, 1) maps to (1 + 2, 2 + 2, 3
    // + 2) = (3, 4, 5).
    x.jointScaleBy(Tscale(2));
    EXPECT_EQ(x.jointScale(), Tscale(2));
    expectPoint(T3dDblPoint(1, 1, 1) * x.matrix(), 3, 4, 5, 0.0);
}

TEST(TxformMatrix, ExtractVectorsFromMatrixRoundTrips) {
    std::mt19937 gen(kSeed + 3);
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 3);
    std::uniform_real_distribution<double> u(-1.0, 1.0), s(0.3, 3.0), a(-3.0, 3.0);
    for (int i = 0; i < 200; ++i) {
        bool mirror = i % 2 == 1;
        Tscale scale(s(gen), s(gen), mirror ? -s(gen) : s(gen));
        Tshear shear(u(gen), u(gen), u(gen));
        TrotOrder order = kAllOrders[i % 6];
        TxformMatrix original;
        original.rotateTo(TrotateXYZ(0, 0, 0, order));
        original.scaleTo(scale);
        original.shearTo(shear);
        original.rotateTo(TrotateXYZ(a(gen), a(gen), a(gen), order));
        original.translateTo(T4dDblVector(5 * u(gen), 5 * u(gen), 5 * u(gen)));
        T4dDblMatrix m = original.matrix();

        TxformMatrix extracted;
        // Setting the order before assigning the matrix makes the decomposition use it, as the
        // rotationOrder check shows.
        extracted.rotateTo(TrotateXYZ(0, 0, 0, order));
        // Assigning a T4dDblMatrix decomposes it into scale, shear, rotation and translation.
        extracted = m;
        EXPECT_EQ(extracted.rotationOrder(), order);
        EXPECT_TRUE(extracted.equivalent(original, 1e-12));
        // The components come back: Gram-Schmidt on S·Sh·R recovers S and Sh exactly when the
        // mirror, if any, sits in scale.z.
        EXPECT_TRUE(extracted.scale().equivalent(scale, 1e-12));
        EXPECT_TRUE(extracted.shear().equivalent(shear, 1e-12));
        // The translation is the bottom row of the row-convention matrix and is copied exactly.
        EXPECT_EQ(extracted.translation().x, m.m[3][0]);
        // The constructor decomposes in order xyz unless it is given an order; in the matrix's
        // own order it gives back the rotation's angles.
        TxformMatrix constructed(m);
        EXPECT_EQ(constructed.rotationOrder(), kXYZ);
        EXPECT_TRUE(constructed.equivalent(original, 1e-12));
        TxformMatrix inOrder(m, order);
        EXPECT_EQ(inOrder.rotationOrder(), order);
        EXPECT_TRUE(inOrder.equivalent(original, 1e-12));
        // Euler angles of a rotation are not unique, so the expected angles come from decompose1
        // of the same rotation matrix in the same order rather than from the drawn angles.
        EXPECT_TRUE(inOrder.rotationXYZ().equivalent(
            TrotateXYZ::decompose1(static_cast<T4dDblMatrix>(original.rotationXYZ()), order),
            1e-11));
    }
}

TEST(TxformMatrix, ExtractResetsTheOtherComponents) {
    std::mt19937 gen(kSeed + 4);
    Tcomponents c = randomComponents(gen);
    TxformMatrix x = c.make();
    T4dDblMatrix m = x.matrix();
    TxformMatrix y = c.make();
    // y starts with every component set, so the checks below show that decomposing resets the
    // orientations, joint scale, pivots and rotate translation to identity or zero while the
    // matrix still matches x.
    y = m;
    EXPECT_TRUE(y.equivalent(x, 1e-12));
    EXPECT_EQ(y.rotateOrient(), Tquaternion::identity);
    EXPECT_EQ(y.jointOrient(), Tquaternion::identity);
    EXPECT_EQ(y.jointScale(), Tscale::identity);
    EXPECT_EQ(y.scalePivot().x, 0.0);
    EXPECT_EQ(y.rotateTranslation().y, 0.0);
    // A pure rotation and translation leaves a shear of exactly zero and a unit scale.
    TxformMatrix r;
    r.rotateTo(TrotateXYZ(0.3, -1.2, 2.0));
    r.translateTo(T4dDblVector(1, 2, 3));
    TxformMatrix back(r.matrix());
    // A pure rotation plus translation decomposes to a shear of exactly zero, not just a small
    // one.
    EXPECT_EQ(back.shear(), Tshear::identity);
    EXPECT_TRUE(back.scale().equivalent(Tscale::identity, 1e-15));
    EXPECT_TRUE(back.rotationXYZ().equivalent(TrotateXYZ(0.3, -1.2, 2.0), 1e-14));
}

TEST(TxformMatrix, NegativeDeterminantGivesNegativeScaleZ) {
    const Tscale mirrors[] = {Tscale(-1, 1, 1), Tscale(1, -2, 1), Tscale(1, 1, -3),
                              Tscale(-1, -1, -1)};
    for (const Tscale& mirror : mirrors) {
        SCOPED_TRACE(::testing::Message() << mirror.x << " " << mirror.y << " " << mirror.z);
        T4dDblMatrix rot = TrotateXYZ(0.4, 0.5, -0.6);
        // Negating one axis or all three gives a negative determinant. Whichever axis was
        // mirrored, the decomposition puts the sign on scale.z and keeps x and y positive, and the
        // recomposed matrix still matches m to 1e-14.
        T4dDblMatrix m = static_cast<T4dDblMatrix>(mirror) * rot;
        TxformMatrix x(m);
        EXPECT_LT(x.scale().z, 0.0);
        EXPECT_GT(x.scale().x, 0.0);
        EXPECT_GT(x.scale().y, 0.0);
        EXPECT_LT(maxDiff(full(x.matrix()), full(m)), 1e-14);
    }
}

TEST(TxformMatrix, BalancedSettersKeepTheMatrix) {
    std::mt19937 gen(kSeed + 5);
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 5);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    for (int i = 0; i < 50; ++i) {
        TxformMatrix x = randomComponents(gen).make();
        const T4dDblMatrix before = x.matrix();
        Tquaternion q = randomUnitQuaternion(gen);

        TxformMatrix a = x;
        // The third argument asks for balancing: the new orientation is stored as given, yet the
        // matrix must not change, so the other components have to absorb it.
        a.setRotateOrient(q, kComponentSpace, true);
        EXPECT_EQ(a.rotateOrient(), q);
        EXPECT_TRUE(a.matrix().equivalent(before, 1e-11));

        TxformMatrix b = x;
        b.setJointOrient(q, kComponentSpace, true);
        EXPECT_EQ(b.jointOrient(), q);
        EXPECT_TRUE(b.matrix().equivalent(before, 1e-11));

        T4dDblPoint p(u(gen), u(gen), u(gen));
        TxformMatrix c = x;
        c.setScalePivot(p, kComponentSpace, true);
        EXPECT_EQ(c.scalePivot().x, p.x);
        // A balanced scale pivot keeps the scale matrix as well as the full matrix.
        EXPECT_TRUE(c.scaleMatrix().equivalent(x.scaleMatrix(), 1e-12));
        EXPECT_TRUE(c.matrix().equivalent(before, 1e-12));

        TxformMatrix d = x;
        d.setRotatePivot(p, kComponentSpace, true);
        EXPECT_EQ(d.rotatePivot().z, p.z);
        EXPECT_TRUE(d.matrix().equivalent(before, 1e-12));

        // Without balance the object moves.
        TxformMatrix e = x;
        e.setRotatePivot(T4dDblPoint(p.x + 1, p.y, p.z));
        // Without balancing, moving the pivot by 1 or setting a new orientation must change the
        // matrix by more than 1e-6.
        EXPECT_FALSE(e.matrix().equivalent(before, 1e-6));
        TxformMatrix f = x;
        f.setRotateOrient(q);
        EXPECT_FALSE(f.matrix().equivalent(before, 1e-6));
    }
}

TEST(TxformMatrix, ObjectSpaceTranslation) {
    std::mt19937 gen(kSeed + 6);
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 6);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    for (int i = 0; i < 30; ++i) {
        TxformMatrix x = randomComponents(gen).make();
        T4dDblVector v(u(gen), u(gen), u(gen));
        // In object space, v passes through the 3x3 block of rotateMatrix before it becomes the
        // stored translation.
        x.translateTo(v, kObjectSpace);
        // The object's origin lands on v times the rotation part's 3x3 block.
        T4dDblVector expected = v * x.rotateMatrix();
        T3dDblPoint origin = T3dDblPoint(0, 0, 0) * x.matrix();
        expectPoint(origin, expected.x, expected.y, expected.z, 1e-12);
        // Reading the translation in object space undoes that mapping and returns v.
        T4dDblVector back = x.translation(kObjectSpace);
        EXPECT_NEAR(back.x, v.x, 1e-12);
        EXPECT_NEAR(back.y, v.y, 1e-12);
        EXPECT_NEAR(back.z, v.z, 1e-12);
        // translateBy in object space moves by v times the same block.
        T4dDblVector t0 = x.translation();
        x.translateBy(v, kObjectSpace);
        // rotateMatrix excludes the final translation, so taking it after translateBy still gives
        // the block that the call used.
        T4dDblVector moved = t0 + v * x.rotateMatrix();
        EXPECT_NEAR(x.translation().x, moved.x, 1e-12);
        EXPECT_NEAR(x.translation().z, moved.z, 1e-12);
        // Without a space argument, translateBy adds v as it is, so y grows by exactly v.y.
        x.translateBy(v);
        EXPECT_NEAR(x.translation().y, moved.y + v.y, 1e-12);
    }
}

TEST(TxformMatrix, TransformedSpacePivotsAndTranslations) {
    std::mt19937 gen(kSeed + 7);
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 7);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    for (int i = 0; i < 30; ++i) {
        TxformMatrix x = randomComponents(gen).make();
        T4dDblPoint p(u(gen), u(gen), u(gen));
        const T4dDblMatrix inv = x.inverse();
        // kTransformedSpace takes p in the space after the whole transformation: the stored pivot
        // is p times the inverse taken before the call.
        x.setScalePivot(p, kTransformedSpace);
        T3dDblPoint expected = T3dDblPoint(p.x, p.y, p.z) * inv;
        EXPECT_NEAR(x.scalePivot().x, expected.x, 1e-12);
        EXPECT_NEAR(x.scalePivot().y, expected.y, 1e-12);
        TxformMatrix y = x;
        // Balanced, the rotate pivot moves without moving the object, and reading it back in
        // transformed space returns p.
        y.setRotatePivot(p, kTransformedSpace, true);
        EXPECT_TRUE(y.matrix().equivalent(x.matrix(), 1e-11));
        T4dDblPoint seen = y.rotatePivot(kTransformedSpace);
        EXPECT_NEAR(seen.x, p.x, 1e-11);
        EXPECT_NEAR(seen.z, p.z, 1e-11);
        T4dDblVector v(u(gen), u(gen), u(gen));
        // Translations set in transformed space read back the same in that space, to within 1e-11.
        y.setRotateTranslation(v, kTransformedSpace);
        T4dDblVector vs = y.rotateTranslation(kTransformedSpace);
        EXPECT_NEAR(vs.x, v.x, 1e-11);
        EXPECT_NEAR(vs.y, v.y, 1e-11);
        y.setScaleTranslation(v, kTransformedSpace);
        vs = y.scaleTranslation(kTransformedSpace);
        EXPECT_NEAR(vs.z, v.z, 1e-11);
        // Any other space stores the argument as it stands.
        y.setScaleTranslation(v, static_cast<TxformSpace>(7));
        EXPECT_EQ(y.scaleTranslation().x, v.x);
    }
}

TEST(TxformMatrix, RotateByInObjectSpaceActsFirst) {
    std::mt19937 gen(kSeed + 8);
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 8);
    for (int i = 0; i < 30; ++i) {
        TrotOrder order = kAllOrders[i % 6];
        TxformMatrix x;
        x.rotateTo(TrotateXYZ(0.3, -0.4, 0.5, order));
        Eigen::Matrix3d old = block3(x.matrix());
        Tquaternion q = randomUnitQuaternion(gen);
        TxformMatrix before = x, after = x;
        // In object space the new rotation acts before the existing one, giving q · old in
        // row-vector order; by default it acts after, old · q.
        before.rotateBy(q, kObjectSpace);
        after.rotateBy(q);
        EXPECT_EQ(before.rotationOrder(), order);
        EXPECT_EQ(after.rotationOrder(), order);
        EXPECT_LT(maxDiff(block3(before.matrix()), rowMatrixOf(q) * old), 1e-12);
        EXPECT_LT(maxDiff(block3(after.matrix()), old * rowMatrixOf(q)), 1e-12);
        TrotateXYZ r(0.2, 0.1, -0.7, kAllOrders[(i + 1) % 6]);
        TxformMatrix byAngles = x;
        byAngles.rotateBy(r, kObjectSpace);
        // Applying angles given in another order keeps the transform's own order, for both object
        // space and the default.
        EXPECT_EQ(byAngles.rotationOrder(), order);
        EXPECT_LT(maxDiff(block3(byAngles.matrix()), block3(r) * old), 1e-12);
        byAngles = x;
        byAngles.rotateBy(r);
        EXPECT_LT(maxDiff(block3(byAngles.matrix()), old * block3(r)), 1e-12);
        // rotateTo(quaternion) keeps the order.
        byAngles.rotateTo(q);
        EXPECT_EQ(byAngles.rotationOrder(), order);
        EXPECT_LT(maxDiff(block3(byAngles.matrix()), rowMatrixOf(q)), 1e-12);
    }
}

TEST(TxformMatrix, CachedRotationRefreshesOnConstAccess) {
    TxformMatrix x;
    x.rotateTo(TrotateXYZ(0, 0, 0.5));
    // c is a const view of x, so changes made through x must show when c reads the matrix and
    // rotation; any cached rotation has to be rebuilt on const access.
    const TxformMatrix& c = x;
    EXPECT_LT(maxDiff(block3(c.matrix()), rowRotation(2, 0.5)), 1e-15);
    x.rotateTo(TrotateXYZ(0.5, 0, 0));
    EXPECT_TRUE(c.rotation().equivalent(Tquaternion(0.5, T4dDblVector(1, 0, 0)), 1e-15));
    EXPECT_LT(maxDiff(block3(c.matrix()), rowRotation(0, 0.5)), 1e-15);
    // With an orientation, rotation() is still the Euler rotation alone.
    x.setRotateOrient(Tquaternion(0.3, T4dDblVector(0, 1, 0)));
    EXPECT_TRUE(c.rotation().equivalent(Tquaternion(0.5, T4dDblVector(1, 0, 0)), 1e-15));
    // With the orientation set, the block is the y turn by 0.3 followed by the x turn by 0.5 in
    // row order, so rotateOrient acts before the Euler rotation.
    EXPECT_LT(maxDiff(block3(c.matrix()), rowRotation(1, 0.3) * rowRotation(0, 0.5)), 1e-15);
}

TEST(TxformMatrix, PercentMatrices) {
    TxformMatrix x;
    x.translateTo(T4dDblVector(2, 4, 6));
    x.setScaleTranslation(T4dDblVector(1, 0, 0));
    x.scaleTo(Tscale(3, 5, 0.5));
    x.rotateTo(TrotateXYZ(0, 0, 0.8));
    x.shearTo(Tshear(0.1, 0, 0));
    x.setRotatePivot(T4dDblPoint(1, 1, 0));
    // At 1 the percent matrix equals the full matrix exactly.
    EXPECT_EQ(x.percentMatrix(1.0), x.matrix());
    // half holds the expected values at 0.5: translations halved, each scale moved halfway from 1
    // (3 → 2, 5 → 3, 0.5 → 0.75) and the angle halved, while shear and rotate pivot stay as they
    // are.
    TxformMatrix half;
    half.translateTo(T4dDblVector(1, 2, 3));
    half.setScaleTranslation(T4dDblVector(0.5, 0, 0));
    half.scaleTo(Tscale(2, 3, 0.75));
    half.rotateTo(TrotateXYZ(0, 0, 0.4));
    half.shearTo(Tshear(0.1, 0, 0));
    half.setRotatePivot(T4dDblPoint(1, 1, 0));
    EXPECT_TRUE(x.percentMatrix(0.5).equivalent(half.matrix(), 1e-14));
    // percentMatrixTranslateScale interpolates only translation and scale, so the expected
    // rotation goes back to its full 0.8.
    half.rotateTo(TrotateXYZ(0, 0, 0.8));
    EXPECT_TRUE(x.percentMatrixTranslateScale(0.5).equivalent(half.matrix(), 1e-14));
    // At 0 only the shear (and pivots, which then cancel) remain.
    EXPECT_TRUE(
        x.percentMatrix(0.0).equivalent(static_cast<T4dDblMatrix>(Tshear(0.1, 0, 0)), 1e-15));
}

TEST(TxformMatrix, InterpMatrixEndsAndMidpoints) {
    std::mt19937 gen(kSeed + 9);
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 9);
    for (int i = 0; i < 30; ++i) {
        TxformMatrix a = randomComponents(gen).make();
        TxformMatrix b = randomComponents(gen).make();
        // Both settings of the flag must give a's matrix at 0 and b's at 1.
        for (bool flag : {false, true}) {
            EXPECT_TRUE(a.interpMatrix(b, 0.0, flag).equivalent(a.matrix(), 1e-11));
            // At 1, b's rotation is taken in a's order: the same matrix.
            EXPECT_TRUE(a.interpMatrix(b, 1.0, flag).equivalent(b.matrix(), 1e-10));
        }
    }
    // Linear components and angles at the midpoint.
    TxformMatrix a, b;
    b.translateTo(T4dDblVector(2, 0, 0));
    b.scaleTo(Tscale(3, 1, 1));
    b.rotateTo(TrotateXYZ(0, 0, 1.0));
    TxformMatrix mid;
    mid.translateTo(T4dDblVector(1, 0, 0));
    mid.scaleTo(Tscale(2, 1, 1));
    mid.rotateTo(TrotateXYZ(0, 0, 0.5));
    // Halfway from the identity: translation 2 → 1, scale 3 → 2 (halfway from 1) and angle 1.0 →
    // 0.5; the flag does not change this case.
    EXPECT_TRUE(a.interpMatrix(b, 0.5, false).equivalent(mid.matrix(), 1e-15));
    EXPECT_TRUE(a.interpMatrix(b, 0.5, true).equivalent(mid.matrix(), 1e-15));
    // A 3.5-radian turn: the angles go 1.75 of the way; through quaternions the short way
    // would turn the other way, so the flag keeps the long candidate, nearer the angles.
    b.rotateTo(TrotateXYZ(0, 0, 3.5));
    mid.rotateTo(TrotateXYZ(0, 0, 1.75));
    EXPECT_TRUE(a.interpMatrix(b, 0.5, true).equivalent(mid.matrix(), 1e-12));
    // Without the flag the result matches the angle midpoint to 1e-15, tighter than the bound used
    // with it.
    EXPECT_TRUE(a.interpMatrix(b, 0.5, false).equivalent(mid.matrix(), 1e-15));
    // Orientations are slerped.
    TxformMatrix oa, ob;
    ob.setRotateOrient(Tquaternion(1.0, T4dDblVector(1, 0, 0)));
    TxformMatrix om;
    om.setRotateOrient(Tquaternion(0.5, T4dDblVector(1, 0, 0)));
    // A rotateOrient of 1 radian about x interpolates to 0.5 radian about the same axis.
    EXPECT_TRUE(oa.interpMatrix(ob, 0.5, false).equivalent(om.matrix(), 1e-15));
}

TEST(TxformMatrix, ReverseInvertsTheComponents) {
    TxformMatrix x;
    x.translateTo(T4dDblVector(1, 2, 3));
    TxformMatrix r = x.reverse();
    EXPECT_EQ(r.translation().x, -1);
    // For a pure translation, the reversed transform's matrix equals the inverse exactly.
    EXPECT_EQ(r.matrix(), x.inverse());
    std::mt19937 gen(kSeed + 10);
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 10);
    for (int i = 0; i < 20; ++i) {
        Tcomponents c = randomComponents(gen);
        TxformMatrix y = c.make();
        TxformMatrix rev = y.reverse();
        // Reversal inverts each component on its own (scale, shear, Euler angles, orientation) and
        // keeps the pivots; reversing twice returns an equivalent transform.
        EXPECT_TRUE(rev.scale().equivalent(c.scale.inverse(), 1e-15));
        EXPECT_EQ(rev.shear(), c.shear.inverse());
        EXPECT_EQ(rev.rotationXYZ(), c.rotation.inverse());
        EXPECT_TRUE(rev.rotateOrient().equivalent(c.rotateOrient.inverse(), 1e-15));
        EXPECT_EQ(rev.scalePivot().x, y.scalePivot().x);
        EXPECT_TRUE(rev.reverse().equivalent(y, 1e-12));
    }
}

TEST(TxformMatrix, UnSquish) {
    TxformMatrix x;
    x.scaleTo(Tscale(1, 2, -4));
    x.shearTo(Tshear(0.3, 0.2, 0.1));
    x.rotateTo(TrotateXYZ(0.1, 0.2, 0.3));
    TxformMatrix shearOnly = x;
    // kUnSquishShear removes only the shear and leaves the scale as stored.
    shearOnly.unSquishIt(TxformMatrix::kUnSquishShear);
    EXPECT_EQ(shearOnly.shear(), Tshear::identity);
    EXPECT_EQ(shearOnly.scale(), x.scale());
    TxformMatrix all = x;
    all.unSquishIt(TxformMatrix::kUnSquishAll);
    EXPECT_EQ(all.shear(), Tshear::identity);
    // kUnSquishAll also evens out the scale: (2, 2, -2) keeps the signs of (1, 2, -4) and the same
    // product of magnitudes, 8.
    EXPECT_TRUE(all.scale().equivalent(Tscale(2, 2, -2), 1e-15));
    // unSquishMatrix, the const form, must give exactly the matrix of the in-place result.
    EXPECT_EQ(x.unSquishMatrix(TxformMatrix::kUnSquishAll), all.matrix());
    EXPECT_EQ(x.shear(), Tshear(0.3, 0.2, 0.1)); // the const form leaves this alone
    TxformMatrix scaleOnly = x;
    // kUnSquishScale leaves the shear untouched.
    scaleOnly.unSquishIt(TxformMatrix::kUnSquishScale);
    EXPECT_EQ(scaleOnly.shear(), x.shear());
}

TEST(TxformMatrix, CompositeWithIsTheMatrixProduct) {
    std::mt19937 gen(kSeed + 11);
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 11);
    for (int i = 0; i < 30; ++i) {
        TxformMatrix a = randomComponents(gen).make();
        TxformMatrix b = randomComponents(gen).make();
        Eigen::Matrix4d expected = full(a.matrix()) * full(b.matrix());
        TrotOrder order = a.rotationOrder();
        // compositeWith replaces a with a's matrix times b's in row-vector order, so a acts first,
        // and it keeps a's rotation order.
        a.compositeWith(b);
        EXPECT_EQ(a.rotationOrder(), order);
        EXPECT_LT(maxDiff(full(a.matrix()), expected), 1e-11);
    }
}

TEST(TxformMatrix, ResetClusterPivotsKeepsTheMatrix) {
    std::mt19937 gen(kSeed + 12);
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 12);
    for (int i = 0; i < 20; ++i) {
        TxformMatrix a = randomComponents(gen).make();
        TxformMatrix b = randomComponents(gen).make();
        TxformMatrix c = a;
        // c takes b's pivots while its matrix stays equivalent to a's, so the other components
        // must absorb the change of pivots.
        c.resetClusterPivotsHACK(b);
        EXPECT_EQ(c.scalePivot().y, b.scalePivot().y);
        EXPECT_EQ(c.rotatePivot().z, b.rotatePivot().z);
        EXPECT_TRUE(c.equivalent(a, 1e-12));
    }
}

TEST(TxformMatrix, OlderLayoutConverts) {
    TxformMatrixV1 old;
    old.fScale = Tscale(2);
    old.fRotation = TrotateXYZ(0, 0, kPi / 2, kZYX);
    old.fTranslation = T4dDblVector(1, 2, 3);
    old.fRotatePivot = T4dDblVector(-1, 0, 0); // stored negated: the pivot (1, 0, 0)
    TxformMatrix x;
    x.setRotateOrient(Tquaternion(0.3, T4dDblVector(1, 0, 0)));
    x.jointScaleTo(Tscale(5));
    // Assigning the older layout copies scale, rotation with its order, translation and the pivot,
    // and resets the orientation and joint scale set on x just before.
    x = old;
    EXPECT_EQ(x.rotationOrder(), kZYX);
    EXPECT_EQ(x.rotatePivot().x, 1.0);
    EXPECT_EQ(x.rotateOrient(), Tquaternion::identity);
    EXPECT_EQ(x.jointScale(), Tscale::identity);
    TxformMatrix expected;
    expected.scaleTo(Tscale(2));
    expected.rotateTo(TrotateXYZ(0, 0, kPi / 2, kZYX));
    expected.translateTo(T4dDblVector(1, 2, 3));
    expected.setRotatePivot(T4dDblPoint(1, 0, 0));
    // == compares composed matrices, so x must match a transform built from the same values
    // through the setters.
    EXPECT_EQ(x, expected);
}

TEST(TxformMatrix, ComparisonsUseTheComposedMatrix) {
    TxformMatrix a, b;
    a.rotateTo(TrotateXYZ(0, 0, 2 * kPi));
    EXPECT_NE(a, b); // a whole turn rounds to a slightly different matrix
    EXPECT_TRUE(a.equivalent(b, 1e-15));
    TxformMatrix c, d;
    c.rotateTo(TrotateXYZ(0.1, 0, 0, kXYZ));
    d.rotateTo(TrotateXYZ(0.1, 0, 0, kZYX)); // different components, same matrix
    EXPECT_EQ(c, d);
    // A 1e-9 shift is enough to break both exact equality and equivalence at 1e-10.
    d.translateTo(T4dDblVector(0, 0, 1e-9));
    EXPECT_NE(c, d);
    EXPECT_FALSE(c.equivalent(d, 1e-10));
}

TEST(TxformMatrixArray, HoldsTransformationsByValue) {
    TxformMatrixArray array;
    TxformMatrix x;
    x.translateTo(T4dDblVector(1, 2, 3));
    x.rotateTo(TrotateXYZ(0, 0, 1));
    // After addLast, the stored element compares equal to x, and the default element composes to
    // the identity.
    array.addLast(x);
    array.addLast(TxformMatrix());
    ASSERT_EQ(array.length(), 2u);
    EXPECT_EQ(array[0], x);
    EXPECT_EQ(array[1].matrix(), T4dDblMatrix());
    TscaleArray scales;
    scales.addLast(Tscale(2));
    EXPECT_EQ(scales[0], Tscale(2));
}
