/*
 * Checks rotation matrices and vector helpers by comparing them with products of axis-angle
 * matrices or with vectors worked out by hand. Matrices act on column vectors, so a turn about a
 * world axis multiplies from the left and one about a body axis from the right. Euler angles carry
 * pitch in x, yaw in y and roll in z. Degenerate input, such as zero vectors, opposite directions
 * and flat triangles, has defined results that are pinned down here too.
 */
#include "physics/multibody/vector_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace vector_math_test {

namespace {

constexpr double kPi = std::numbers::pi;

void ExpectMatrixNear(const Matrix3d& actual, const Matrix3d& expected, double tolerance) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(actual(i, j), expected(i, j), tolerance) << "element " << i << "," << j;
        }
    }
}

void ExpectVecNear(const Vec3d& actual, const Vec3d& expected, double tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Returns what Multiply writes to its output argument, so that products can be nested in one
// expression.
Matrix3d Product(const Matrix3d& a, const Matrix3d& b) {
    Matrix3d out;
    Matrix3d::Multiply(a, b, out);
    return out;
}

// |x| < pi/2, y and z in (-pi, pi].
const Vec3d kAngleCases[] = {
    {0.1, 0.2, 0.3},  {-0.5, 2.0, -1.2}, {1.2, -3.0, 3.0},
    {-1.4, 0.7, 2.5}, {0.3, kPi, -2.9},  {1.5, 3.1, -0.05},
};

} // namespace

TEST(VectorMath, FromEulerIsYawThenPitchThenRollAboutWorldAxes) {
    EXPECT_EQ(Matrix3d::FromEuler({0.0, 0.0, 0.0}), Matrix3d());
    for (const Vec3d& a : kAngleCases) {
        // The product is Ry · Rx · Rz, so a column vector meets the roll first and the yaw last.
        const Matrix3d expected =
            Product(Product(Matrix3d::AxisAngle({0, 1, 0}, a.y), Matrix3d::AxisAngle({1, 0, 0}, a.x)),
                    Matrix3d::AxisAngle({0, 0, 1}, a.z));
        ExpectMatrixNear(Matrix3d::FromEuler(a), expected, 1e-15);
    }
}

TEST(VectorMath, EulerAnglesInvertFromEuler) {
    for (const Vec3d& a : kAngleCases) {
        // The round trip can return the same numbers only because the table keeps pitch inside a
        // quarter turn; beyond it another triple describes the same rotation.
        ExpectVecNear(Matrix3d::FromEuler(a).EulerAngles(), a, 1e-12);
    }
}

TEST(VectorMath, GimbalLockPutsTheWholeTurnIntoYaw) {
    // Pitched straight down: yaw and roll turn about the same axis, only y - z is defined.
    Matrix3d r = Matrix3d::FromEuler({kPi / 2, 0.7, 0.3});
    // This element is minus the sine of the pitch. Setting it to exactly -1 keeps the test from
    // depending on how the sine was rounded.
    r(1, 2) = -1.0;
    const Vec3d angles = r.EulerAngles();
    EXPECT_EQ(angles.z, 0.0);
    EXPECT_EQ(angles.y, std::atan2(-r(2, 0), r(0, 0)));
    // With roll fixed at zero, yaw takes the whole difference: 0.7 - 0.3 = 0.4.
    EXPECT_NEAR(angles.y, 0.4, 1e-12);
    ExpectMatrixNear(Matrix3d::FromEuler(angles), r, 1e-12);

    // Rounding may carry the element past 1 after many turns; the angles must stay numbers.
    r(1, 2) = -1.0 - 4e-16;
    // An arcsine of a value just above 1 is not a number, so the element has to be limited before
    // it is used.
    const Vec3d rounded = r.EulerAngles();
    EXPECT_TRUE(std::isfinite(rounded.x) && std::isfinite(rounded.y) && std::isfinite(rounded.z));
    EXPECT_NEAR(rounded.x, kPi / 2, 1e-12);
}

TEST(VectorMath, RotationsByAZeroVectorChangeNothing) {
    const Matrix3d start = Matrix3d::FromEuler({0.3, -1.1, 0.4});
    Matrix3d r = start;
    // A zero vector has no direction to normalise, so the matrix must come back bit for bit.
    r.RotateWorld(Vec3d());
    EXPECT_EQ(r, start);
    // The nines show whether the angles are written even when there is nothing to turn.
    Vec3d angles(9.0, 9.0, 9.0);
    r.RotateLocal(Vec3d(), &angles);
    EXPECT_EQ(r, start);
    ExpectVecNear(angles, {0.3, -1.1, 0.4}, 1e-12);
}

TEST(VectorMath, RotateWorldTurnsAboutAWorldAxisAndRotateLocalAboutABodyAxis) {
    Matrix3d r;
    r.RotateWorld({0.0, kPi / 2, 0.0});
    // A quarter turn about world y takes the body's x axis to world -z.
    ExpectVecNear(r.Column(0), {0.0, 0.0, -1.0}, 1e-15);

    const Matrix3d start = Matrix3d::FromEuler({0.2, 0.9, -0.4});
    const Vec3d v(0.3, -0.2, 0.5);
    // A rotation vector's direction is the axis and its length the angle, here about 0.616
    // radians.
    const Matrix3d turn = Matrix3d::AxisAngle(v.Normalised(), v.Length());
    Matrix3d world = start;
    world.RotateWorld(v);
    ExpectMatrixNear(world, Product(turn, start), 1e-15);
    Matrix3d local = start;
    Vec3d angles;
    local.RotateLocal(v, &angles);
    ExpectMatrixNear(local, Product(start, turn), 1e-15);
    ExpectMatrixNear(Matrix3d::FromEuler(angles), local, 1e-12);
}

TEST(VectorMath, RotateXEqualsALocalTurnAboutX) {
    const Matrix3d start = Matrix3d::FromEuler({-0.6, 2.2, 1.0});
    Matrix3d byX = start;
    Vec3d angles;
    byX.RotateX(0.35, &angles);
    Matrix3d byVector = start;
    // Passing null for the angles is allowed when the caller does not need them.
    byVector.RotateLocal({0.35, 0.0, 0.0}, nullptr);
    ExpectMatrixNear(byX, byVector, 1e-15);
    ExpectVecNear(angles, byX.EulerAngles(), 0.0);
}

TEST(VectorMath, MakeBasisIsRightHandedAndPicksItsHelperByTheAxisX) {
    struct Case {
        Vec3d axis;
        Vec3d u;
        Vec3d w;
    };
    // |n.x| = 1 is not below 0.7, so (1, 0, 0) takes the helper (0, 1, 0); (0, 0, 1) takes (1, 0, 0).
    const Case cases[] = {
        {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
        {{0, 5, 0}, {0, 0, -1}, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        Vec3d n, u, w;
        // In these cases u is n x helper and w is n x u: for the first, (1,0,0) x (0,1,0) =
        // (0,0,1), then (1,0,0) x (0,0,1) = (0,-1,0).
        MakeBasis(c.axis, n, u, w);
        ExpectVecNear(n, c.axis.Normalised(), 0.0);
        ExpectVecNear(u, c.u, 0.0);
        ExpectVecNear(w, c.w, 0.0);
    }
    Vec3d n, u, w;
    // An oblique axis, with n.x about 0.55, is not perpendicular to its helper, so u has unit
    // length only if the cross product is normalised.
    MakeBasis({2.0, -3.0, 0.5}, n, u, w);
    EXPECT_NEAR(u.Length(), 1.0, 1e-15);
    EXPECT_NEAR(w.Length(), 1.0, 1e-15);
    EXPECT_NEAR(n.Dot(u), 0.0, 1e-15);
    ExpectVecNear(n.Cross(u), w, 1e-15);
    ExpectVecNear(u.Cross(w), n, 1e-15);
}

TEST(VectorMath, RotationVectorBetweenTurnsTheFirstOntoTheSecond) {
    Vec3d out;
    RotationVectorBetween({0, 1, 0}, {0, 1, 0}, out);
    EXPECT_EQ(out, Vec3d());
    // Opposite vectors have no single axis between them. The result is a zero vector, the same as
    // for equal ones, so a caller cannot tell the two apart from it.
    RotationVectorBetween({1, 0, 0}, {-1, 0, 0}, out);
    EXPECT_EQ(out, Vec3d());
    RotationVectorBetween({1, 0, 0}, {0, 1, 0}, out);
    ExpectVecNear(out, {0, 0, kPi / 2}, 1e-15);

    const Vec3d a = Vec3d(0.3, 0.9, -0.2).Normalised();
    const Vec3d b = Vec3d(-0.5, 0.4, 0.7).Normalised();
    RotationVectorBetween(a, b, out);
    ExpectVecNear(Matrix3d::AxisAngle(out.Normalised(), out.Length()) * a, b, 1e-15);
}

TEST(VectorMath, TriangleNormalFollowsTheWindingAndFlagsDegenerateTriangles) {
    Vec3d normal;
    // The normal points along the cross product of the edges from the second corner to the first
    // and third: (1,0,0) x (0,0,1) = (0,-1,0).
    EXPECT_EQ(TriangleNormal({1, 0, 0}, {0, 0, 0}, {0, 0, 1}, normal), 0);
    ExpectVecNear(normal, {0, -1, 0}, 0.0);
    // All three corners lie on the z axis. The -1 reports it, and the normal is still a unit
    // vector pointing up.
    EXPECT_EQ(TriangleNormal({0, 0, 2}, {0, 0, 0}, {0, 0, 1}, normal), -1);
    EXPECT_EQ(normal, Vec3d(0, 1, 0));
}

} // namespace vector_math_test
