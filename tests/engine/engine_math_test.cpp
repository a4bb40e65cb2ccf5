/*
 * Compares transforms, quaternions and the power-curve table with matrices and numbers worked out
 * by hand. Vectors are rows that stand to the left of the matrix, so rows 0 to 2 of a rotation
 * show where the x, y and z axes end up, and row 3 holds the position. The roll, pitch and yaw
 * helpers build reference matrices, Product chains them, and two comparison helpers check the
 * three by three part. The tests share no state, so their order does not matter.
 */
#include "engine/engine_math.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

// This float is about 4.4e-8 above half pi, so its cosine is not quite 0 and quarter turns need a
// tolerance instead of an exact compare.
constexpr float kHalfPi = 1.5707964f;
constexpr float kTolerance = 1e-6f;

using Rows = float[3][3];

// Row 3 is not looked at, so a transform that also has a position can be passed. The fourth column
// of the other rows must be exactly 0.
void ExpectRotation(const Matrix4& m, const Rows& expected, float tolerance = kTolerance) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(m.m[r][c], expected[r][c], tolerance) << "row " << r << " column " << c;
        }
        EXPECT_EQ(m.m[r][3], 0.0f) << "row " << r;
    }
}

// Covers the three by three part alone; position and fourth column may differ.
void ExpectSameRotation(const Matrix4& a, const Matrix4& b, float tolerance) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << "row " << r << " column " << c;
        }
    }
}

// Row-vector rotations, each turning by a positive angle about its axis.
Matrix4 Product(const Matrix4& a, const Matrix4& b) {
    // The loop adds into out, so the sums are right only if a new Matrix4 holds zeros. With row
    // vectors the left factor acts first: Product(a, b) turns by a, then by b.
    Matrix4 out;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            for (int k = 0; k < 4; ++k) {
                out.m[i][j] += a.m[i][k] * b.m[k][j];
            }
        }
    }
    return out;
}

// A quarter turn takes x to y and y to -x, so row 0 becomes (0, 1, 0) and row 1 becomes (-1, 0,
// 0).
Matrix4 RollMatrix(float r) {
    Matrix4 m = IdentityMatrix();
    m.m[0][0] = std::cos(r);
    m.m[0][1] = std::sin(r);
    m.m[1][0] = -std::sin(r);
    m.m[1][1] = std::cos(r);
    return m;
}

// A quarter turn takes y to z and z to -y.
Matrix4 PitchMatrix(float p) {
    Matrix4 m = IdentityMatrix();
    m.m[1][1] = std::cos(p);
    m.m[1][2] = std::sin(p);
    m.m[2][1] = -std::sin(p);
    m.m[2][2] = std::cos(p);
    return m;
}

// The minus sign sits above the diagonal here, unlike in the other two, because a positive yaw
// takes z to x and x to -z.
Matrix4 YawMatrix(float y) {
    Matrix4 m = IdentityMatrix();
    m.m[0][0] = std::cos(y);
    m.m[0][2] = -std::sin(y);
    m.m[2][0] = std::sin(y);
    m.m[2][2] = std::cos(y);
    return m;
}

} // namespace

TEST(Transform, ConstructionGivesOriginUnitScaleAndIdentity) {
    const Transform t;
    EXPECT_EQ(t.flags, Transform::kFlagIdentity);
    // Starting at -1 makes a getter that writes nothing fail the checks for 0.
    float x = -1.0f;
    float y = -1.0f;
    float z = -1.0f;
    t.GetPosition(&x, &y, &z);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(z, 0.0f);
    t.GetScale(&x, &y, &z);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 1.0f);
    EXPECT_EQ(z, 1.0f);
    EXPECT_EQ(t.angles.x, 0.0f);
    EXPECT_EQ(t.angles.y, 0.0f);
    EXPECT_EQ(t.angles.z, 0.0f);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(t.matrix.m[r][c], r == c ? 1.0f : 0.0f);
        }
    }
}

TEST(Transform, OrientationTurnsRollThenPitchThenYaw) {
    struct Case {
        const char* what;
        float pitch;
        float yaw;
        float roll;
        Rows rows;
    };
    // Quarter turns give only 0, 1 and -1; half a radian also checks entries where sine and cosine
    // are both fractions.
    const float c5 = std::cos(0.5f);
    const float s5 = std::sin(0.5f);
    // In "all three" the x axis goes to y by the roll, to z by the pitch and back to x by the yaw,
    // which gives row 0 as (1, 0, 0). The y axis goes to -x, stays there during the pitch, and the
    // yaw takes it to z.
    const std::vector<Case> cases = {
        {"nothing", 0, 0, 0, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {"yaw", 0, kHalfPi, 0, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}},
        {"pitch", kHalfPi, 0, 0, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}},
        {"roll", 0, 0, kHalfPi, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}},
        // x goes to y by the roll and on to z by the pitch; pitching first would leave x alone.
        {"roll then pitch", kHalfPi, 0, kHalfPi, {{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}}},
        // y goes to z by the pitch and on to x by the yaw.
        {"pitch then yaw", kHalfPi, kHalfPi, 0, {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}}},
        {"all three", kHalfPi, kHalfPi, kHalfPi, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}},
        {"half a radian of yaw", 0, 0.5f, 0, {{c5, 0, -s5}, {0, 1, 0}, {s5, 0, c5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Transform t;
        t.SetOrientation(c.pitch, c.yaw, c.roll);
        ExpectRotation(t.matrix, c.rows);
        // The angles are stored as pitch, yaw, roll in x, y, z, which is the argument order and
        // not the order in which they are applied.
        EXPECT_FLOAT_EQ(t.angles.x, c.pitch);
        EXPECT_FLOAT_EQ(t.angles.y, c.yaw);
        EXPECT_FLOAT_EQ(t.angles.z, c.roll);
    }
}

TEST(Transform, OrientationOfAnyAnglesIsTheProductOfRollPitchAndYaw) {
    const float angles[][3] = {{0.3f, -1.1f, 2.0f}, {-2.5f, 0.7f, -0.2f}, {1.4f, 3.0f, -3.0f}};
    for (const auto& a : angles) {
        Transform t;
        t.SetOrientation(a[0], a[1], a[2]);
        // Each row of angles is pitch, yaw, roll, hence the indexes 2, 0, 1 for the order roll,
        // pitch, yaw.
        const Matrix4 expected = Product(Product(RollMatrix(a[2]), PitchMatrix(a[0])), YawMatrix(a[1]));
        ExpectSameRotation(t.matrix, expected, 1e-5f);
    }
}

TEST(Transform, AnglesAreStoredReducedByTwoPiKeepingTheirSign) {
    struct Case {
        float given;
        float stored;
    };
    // The reduction subtracts whole multiples of the float 6.2831855, not of exact two pi. For 100
    // that is 15 turns: 100 - 94.2477822 = 5.7522178. Exact two pi would give 5.7522204, which is
    // outside the 2e-6 tolerance. A negative angle stays negative: -6.7831855 becomes -0.5, not
    // 5.7831855.
    const std::vector<Case> cases = {
        {0.5f, 0.5f},
        {6.2831855f + 0.5f, 0.5f},
        {-6.2831855f - 0.5f, -0.5f},
        {4.0f * 3.1415927f + 1.0f, 1.0f},
        {6.2831855f, 0.0f},
        {100.0f, 5.7522178f},
        {-0.25f, -0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        Transform reduced;
        reduced.SetOrientation(c.given, c.given, c.given);
        EXPECT_NEAR(reduced.angles.x, c.stored, 2e-6f);
        EXPECT_NEAR(reduced.angles.y, c.stored, 2e-6f);
        EXPECT_NEAR(reduced.angles.z, c.stored, 2e-6f);
        // Dropping whole turns must not change the rotation, so the reduced angle has to give the
        // same matrix as the long one.
        Transform direct;
        direct.SetOrientation(c.stored, c.stored, c.stored);
        ExpectSameRotation(reduced.matrix, direct.matrix, 1e-5f);
    }
}

TEST(Transform, OrientationLeavesPositionRowAndScaleAlone) {
    Transform t;
    t.SetPosition(4.0f, 5.0f, 6.0f);
    t.SetScale(2.0f, 2.0f, 2.0f);
    t.SetOrientation(0.0f, kHalfPi, 0.0f);
    EXPECT_EQ(t.matrix.m[3][0], 4.0f);
    EXPECT_EQ(t.matrix.m[3][1], 5.0f);
    EXPECT_EQ(t.matrix.m[3][2], 6.0f);
    EXPECT_EQ(t.matrix.m[3][3], 1.0f);
    // With the scale of 2 applied, these entries would be 2 and -2. SetScale only records it, and
    // SetOrientation must neither apply it nor clear the pending flag.
    const Rows unscaled = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    ExpectRotation(t.matrix, unscaled);
    EXPECT_NE(t.flags & Transform::kFlagScalePending, 0u);
}

TEST(Transform, PositionGoesToRowThreeAndReadsBackThroughAnyPointers) {
    Transform t;
    // The corner is cleared first so that the 1 found later must have been written by SetPosition.
    t.matrix.m[3][3] = 0.0f;
    t.SetPosition(1.5f, -2.0f, 3.25f);
    EXPECT_EQ(t.matrix.m[3][0], 1.5f);
    EXPECT_EQ(t.matrix.m[3][1], -2.0f);
    EXPECT_EQ(t.matrix.m[3][2], 3.25f);
    EXPECT_EQ(t.matrix.m[3][3], 1.0f);
    float y = 0.0f;
    // A null pointer means the caller does not want that component; the others are still written.
    t.GetPosition(nullptr, &y, nullptr);
    EXPECT_EQ(y, -2.0f);
    float z = 0.0f;
    t.GetScale(nullptr, nullptr, &z);
    EXPECT_EQ(z, 1.0f);
}

TEST(Transform, ScaleIsAppliedOnceToTheRotationRows) {
    Transform t;
    t.SetOrientation(0.0f, 0.0f, kHalfPi);
    t.SetPosition(7.0f, 8.0f, 9.0f);
    t.SetScale(2.0f, 3.0f, 4.0f);
    // Nothing changes until the scale is applied.
    const Rows turned = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    ExpectRotation(t.matrix, turned);

    t.ApplyScale();
    // Each scale factor multiplies one whole row: x scales row 0, y row 1 and z row 2. Row 1 goes
    // from (-1, 0, 0) to (-3, 0, 0), and the position row is left out.
    const Rows scaled = {{0, 2, 0}, {-3, 0, 0}, {0, 0, 4}};
    ExpectRotation(t.matrix, scaled);
    EXPECT_EQ(t.matrix.m[3][0], 7.0f);
    EXPECT_EQ(t.flags & Transform::kFlagScalePending, 0u);

    // The pending flag is clear by now, so a second call does nothing. Without the flag the 2
    // would grow to 4.
    t.ApplyScale();
    ExpectRotation(t.matrix, scaled);
}

TEST(Transform, SetIdentityDropsAPendingScale) {
    Transform t;
    t.SetOrientation(0.3f, 0.2f, 0.1f);
    t.SetPosition(1.0f, 2.0f, 3.0f);
    t.SetScale(5.0f, 5.0f, 5.0f);
    t.SetIdentity();
    EXPECT_EQ(t.flags, Transform::kFlagIdentity);
    // SetIdentity leaves the identity flag alone in flags, so ApplyScale finds nothing pending and
    // the matrix stays the identity.
    t.ApplyScale();
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(t.matrix.m[r][c], r == c ? 1.0f : 0.0f);
        }
    }
    // The scale values themselves survive SetIdentity; only their pending application is dropped.
    float sx = 0.0f;
    t.GetScale(&sx, nullptr, nullptr);
    EXPECT_EQ(sx, 5.0f);
}

TEST(Quaternion, ToMatrixWritesOnlyTheRotationPart) {
    struct Case {
        const char* what;
        Quaternion q;
        Rows rows;
    };
    // A quaternion holds the sine and cosine of half the angle, and both are sqrt(0.5) for a
    // quarter turn. The quarter turns below come out as the transpose of YawMatrix and RollMatrix,
    // so a positive quaternion angle turns the opposite way from a Transform angle.
    const float h = std::sqrt(0.5f);
    const std::vector<Case> cases = {
        {"identity", {0, 0, 0, 1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {"half turn about x", {1, 0, 0, 0}, {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}},
        {"quarter turn about y", {0, h, 0, h}, {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}},
        {"quarter turn about z", {0, 0, h, h}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Matrix4 m;
        // The 7 marks every entry, so a write to the fourth row or column shows up afterwards.
        for (auto& row : m.m) {
            for (float& value : row) {
                value = 7.0f;
            }
        }
        QuaternionToMatrix(c.q, m);
        for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 3; ++col) {
                EXPECT_NEAR(m.m[r][col], c.rows[r][col], kTolerance);
            }
            EXPECT_EQ(m.m[r][3], 7.0f);
            EXPECT_EQ(m.m[3][r], 7.0f);
        }
        EXPECT_EQ(m.m[3][3], 7.0f);
    }
}

TEST(Quaternion, SlerpFollowsTheArcAndBlendsCloseOnesLinearly) {
    const float h = std::sqrt(0.5f);
    struct Case {
        const char* what;
        Quaternion q1;
        Quaternion q2;
        float t;
        Quaternion expected;
    };
    // The quaternions of the first case lie 45 degrees apart, so halfway is 22.5 degrees, with
    // sine 0.38268343 and cosine 0.92387953. For the close ones the dot product is 0.995, and the
    // plain average of w is (1 + 0.995) / 2 = 0.9975.
    const std::vector<Case> cases = {
        {"halfway to a quarter turn", {0, 0, 0, 1}, {0, 0, h, h}, 0.5f, {0, 0, 0.38268343f, 0.92387953f}},
        {"start", {0, 0, 0, 1}, {0, 0, h, h}, 0.0f, {0, 0, 0, 1}},
        {"end", {0, 0, 0, 1}, {0, 0, h, h}, 1.0f, {0, 0, h, h}},
        // Within 0.02 of each other: weights 1 - t and t, without normalising.
        {"close ones", {0, 0, 0, 1}, {0, 0, 0.1f, 0.995f}, 0.5f, {0, 0, 0.05f, 0.9975f}},
        // The far way round becomes the near one.
        {"opposite hemisphere", {0, 0, 0, 1}, {0, 0, -h, -h}, 0.5f, {0, 0, 0.38268343f, 0.92387953f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Quaternion result{9, 9, 9, 9};
        QuaternionSlerp(result, c.q1, c.q2, c.t);
        EXPECT_NEAR(result.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(result.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(result.z, c.expected.z, 1e-6f);
        EXPECT_NEAR(result.w, c.expected.w, 1e-6f);
    }
}

// The dot product is -1, so the second quaternion is negated first and then equals the first.
// Blending the two gives q at every t, where a blend without the sign change would shrink towards
// zero.
TEST(Quaternion, SlerpToTheNegationReturnsTheQuaternionItself) {
    const Quaternion q{0.1f, -0.5f, 0.3f, 0.8062258f};
    const Quaternion negated{-q.x, -q.y, -q.z, -q.w};
    for (float t : {0.0f, 0.25f, 0.6f, 1.0f}) {
        Quaternion result;
        QuaternionSlerp(result, q, negated, t);
        EXPECT_NEAR(result.x, q.x, 1e-6f) << t;
        EXPECT_NEAR(result.y, q.y, 1e-6f) << t;
        EXPECT_NEAR(result.z, q.z, 1e-6f) << t;
        EXPECT_NEAR(result.w, q.w, 1e-6f) << t;
    }
}

TEST(PowerCurveTable, EntriesHoldValuesAndStepsWithTheLastRepeated) {
    PowerCurveTable table(4, 2.0f);
    EXPECT_EQ(table.Count(), 4);
    EXPECT_EQ(table.Level(), 2);
    EXPECT_EQ(table.Exponent(), 2.0f);
    // Four steps need six entries: (i / 4) squared for i from 0 to 4, then the last value again
    // with step 0. A step is the value minus the one before it, as in 0.25 - 0.0625 = 0.1875.
    const float expected[6][2] = {{0, 0},          {0.0625f, 0.0625f}, {0.25f, 0.1875f}, {0.5625f, 0.3125f},
                                  {1.0f, 0.4375f}, {1.0f, 0.0f}};
    ASSERT_EQ(table.Entries().size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(table.Entries()[i].value, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(table.Entries()[i].step, expected[i][1]) << i;
    }

    // Build refills the same table for a new exponent: entry 1 becomes the square root of 1/4.
    table.Build(0.5f);
    EXPECT_EQ(table.Exponent(), 0.5f);
    EXPECT_FLOAT_EQ(table.Entries()[1].value, 0.5f);
    EXPECT_FLOAT_EQ(table.Entries()[2].step, std::sqrt(0.5f) - 0.5f);
}

TEST(PowerCurveTable, LookupRoundsToTheNearestEntryTimes255) {
    const PowerCurveTable table(4, 2.0f);
    struct Case {
        float x;
        float expected;
    };
    // The input is multiplied by the count and rounded: 0.3 * 4 = 1.2 reads entry 1, while 0.375 *
    // 4 = 1.5 already reads entry 2.
    const std::vector<Case> cases = {
        {0.0f, 0.0f},
        {0.3f, 0.0625f * 255.0f},
        {0.375f, 0.25f * 255.0f},
        {0.5f, 0.25f * 255.0f},
        {1.0f, 255.0f},
        // Outside [0, 1] the ends are read, never past the table.
        {2.0f, 255.0f},
        {-1.0f, 0.0f},
        {std::numeric_limits<float>::infinity(), 255.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(table.Lookup(c.x), c.expected) << c.x;
    }
}

TEST(PowerCurveTable, EndsAre0And255ForAnyExponent) {
    // Exponent 0 is the special one: std::pow(0, 0) is 1, yet the lookup at 0 must still give 0.
    for (float k : {0.0f, 0.5f, 1.0f, 8.0f, 64.0f, 200.0f}) {
        const PowerCurveTable table(1024, k);
        EXPECT_EQ(table.Level(), 10);
        EXPECT_EQ(table.Lookup(0.0f), 0.0f) << k;
        EXPECT_EQ(table.Lookup(1.0f), 255.0f) << k;
    }
    // The level is the base-two logarithm rounded down: 1000 lies between 512 and 1024, so it is
    // 9.
    EXPECT_EQ(PowerCurveTable(1000, 1.0f).Level(), 9);
}

TEST(PowerCurveTable, ACountBelowOneMakesAOneStepTable) {
    for (int n : {0, -5}) {
        const PowerCurveTable table(n, 3.0f);
        EXPECT_EQ(table.Count(), 1);
        EXPECT_EQ(table.Level(), 0);
        ASSERT_EQ(table.Entries().size(), 3u);
        // With one step the rounding splits the range in the middle: 0.2 reads entry 0 and 0.8
        // reads entry 1.
        EXPECT_EQ(table.Lookup(0.2f), 0.0f);
        EXPECT_EQ(table.Lookup(0.8f), 255.0f);
    }
}
