/*
 * Checks rotation conversions, x87 precision switching, a linear solver and the splitting of
 * seconds. Many rotation tests reach one rotation by two routes, such as EulerToMatrix against
 * successive turns of a Matrix3, and compare the results. The turn methods change the matrix in
 * place and return its Euler angles. The precision tests use a fake control word first and then
 * the thread's own setting, which has to be put back. The solver is called through a helper that
 * builds row pointers and reads the solution back.
 */
#include "core/math_helpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

namespace {
constexpr float kHalfPi = 1.5707964f;
constexpr float kAngleTolerance = 2e-6f;

// Compares plain numbers without wrapping at a full turn: yaw 3.14 against -3.14 fails, though the
// directions are almost the same.
void ExpectAnglesNear(const EulerAngles& actual, const EulerAngles& expected, float tolerance) {
    EXPECT_NEAR(actual.pitch, expected.pitch, tolerance);
    EXPECT_NEAR(actual.yaw, expected.yaw, tolerance);
    EXPECT_NEAR(actual.roll, expected.roll, tolerance);
}

void ExpectMatrixNear(const Matrix3& actual, const Matrix3& expected, float tolerance) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(actual.m[i][j], expected.m[i][j], tolerance) << "entry " << i << "," << j;
        }
    }
}

void ExpectMatrixEqual(const Matrix3& actual, const Matrix3& expected) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(actual.m[i][j], expected.m[i][j]) << "entry " << i << "," << j;
        }
    }
}

// The sign counts: q and -q are the same rotation but fail this comparison.
void ExpectQuatNear(const Quat& actual, const Quat& expected, float tolerance) {
    EXPECT_NEAR(actual.w, expected.w, tolerance);
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

Matrix3 Identity() {
    return Matrix3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
}

// Angles away from the pitch singularity, yaw and roll inside (-pi, pi).
const std::vector<EulerAngles> kAngleCases = {
    {0.1f, 0.2f, 0.3f},  {0.0f, 0.0f, 0.0f},   {-0.5f, 2.0f, -1.2f}, {1.2f, -3.0f, 3.0f},
    {-1.4f, 0.7f, 2.5f}, {0.3f, -1.9f, -2.9f}, {1.5f, 3.1f, -0.05f},
};
} // namespace

TEST(MathHelpers, EulerToMatrixIsYawThenPitchThenRollAboutTheBodyAxes) {
    for (const EulerAngles& a : kAngleCases) {
        // These five entries are enough to recover the angles: m[0][2] over m[2][2] is tan(yaw),
        // m[1][0] over m[1][1] is tan(roll), and m[1][2] depends on pitch alone. The other four
        // are covered by the comparison with built.
        const Matrix3 m = EulerToMatrix(a);
        EXPECT_NEAR(m.m[0][2], std::cos(a.pitch) * std::sin(a.yaw), 1e-6f);
        EXPECT_NEAR(m.m[1][2], -std::sin(a.pitch), 1e-6f);
        EXPECT_NEAR(m.m[2][2], std::cos(a.pitch) * std::cos(a.yaw), 1e-6f);
        EXPECT_NEAR(m.m[1][0], std::cos(a.pitch) * std::sin(a.roll), 1e-6f);
        EXPECT_NEAR(m.m[1][1], std::cos(a.pitch) * std::cos(a.roll), 1e-6f);

        // Ry(yaw), turned about its own x and then its own z axis, is Ry Rx Rz; the last turn reports the
        // angles it started from.
        Matrix3 built = Matrix3::FromTwoAngles(a.yaw, 0.0f);
        built.RotateX(a.pitch);
        const EulerAngles reported = built.RotateZ(a.roll);
        ExpectMatrixNear(built, m, 2e-6f);
        ExpectAnglesNear(reported, a, 1e-5f);
    }
}

TEST(MathHelpers, FromTwoAnglesIsYawTimesRoll) {
    const float yaw = 0.8f;
    const float roll = -0.4f;
    Matrix3 expected = Matrix3::FromTwoAngles(yaw, 0.0f);
    expected.RotateZ(roll);
    ExpectMatrixNear(Matrix3::FromTwoAngles(yaw, roll), expected, 1e-6f);
    ExpectMatrixNear(Matrix3::FromTwoAngles(yaw, roll), EulerToMatrix({0.0f, yaw, roll}), 1e-6f);
    EXPECT_EQ(Matrix3::FromTwoAngles(yaw, roll).m[1][2], 0.0f);
}

TEST(MathHelpers, MatrixToEulerRecoversTheAngles) {
    for (const EulerAngles& a : kAngleCases) {
        ExpectAnglesNear(MatrixToEuler(EulerToMatrix(a)), a, kAngleTolerance);
    }
}

TEST(MathHelpers, MatrixToEulerAtAQuarterTurnOfPitchPutsTheTurnInYaw) {
    const std::vector<EulerAngles> cases = {
        {kHalfPi, 0.7f, 0.3f},
        {-kHalfPi, -1.1f, 0.9f},
        {kHalfPi, 0.0f, 0.0f},
    };
    // At pitch pi/2 yaw and roll turn about the same line, and the matrix keeps just yaw - roll:
    // 0.7 and 0.3 come back as yaw 0.4, roll 0. At -pi/2 it keeps yaw + roll, so -1.1 and 0.9 come
    // back as yaw -0.2.
    for (const EulerAngles& a : cases) {
        const Matrix3 m = EulerToMatrix(a);
        const EulerAngles back = MatrixToEuler(m);
        EXPECT_EQ(back.roll, 0.0f);
        EXPECT_NEAR(back.pitch, a.pitch, kAngleTolerance);
        // Same rotation, all of the turn about y now in yaw.
        ExpectMatrixNear(EulerToMatrix(back), m, 2e-6f);
    }
}

TEST(MathHelpers, MatrixToEulerThresholdIsTwoToMinus19) {
    // Only the row of roll matters: a root just above 2^-19 still takes roll from the matrix, at 2^-19
    // roll is 0.
    Matrix3 m = Identity();
    // With m[1][1] at 0, the root of m[1][0]^2 + m[1][1]^2 is m[1][0] itself, so this entry alone
    // is held against the threshold.
    m.m[1][0] = 2.0e-6f;
    m.m[1][1] = 0.0f;
    m.m[1][2] = -1.0f;
    EXPECT_NEAR(MatrixToEuler(m).roll, kHalfPi, 1e-6f);
    // This literal rounds to exactly 2^-19 as a float, which pins the comparison: a root equal to
    // the threshold already counts as the pole.
    m.m[1][0] = 1.9073486e-06f;
    EXPECT_EQ(MatrixToEuler(m).roll, 0.0f);
}

TEST(MathHelpers, QuaternionRoundTripsGiveTheAnglesAndTheMatrix) {
    for (const EulerAngles& a : kAngleCases) {
        const Quat q = EulerToQuat(a);
        EXPECT_NEAR(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z, 1.0f, 1e-6f);
        ExpectAnglesNear(QuatToEuler(q), a, 1e-5f);
        // Mixed angles also pin the order in which EulerToQuat multiplies its turns, which the
        // pure turns in the next test cannot show.
        ExpectMatrixNear(QuatToMatrix(q), EulerToMatrix(a), 2e-6f);
    }
}

TEST(MathHelpers, EulerToQuatIsYawPitchRollProduct) {
    // A pure yaw is the half-angle quaternion about y.
    const Quat yaw = EulerToQuat({0.0f, 1.0f, 0.0f});
    ExpectQuatNear(yaw, {std::cos(0.5f), 0.0f, std::sin(0.5f), 0.0f}, 1e-7f);
    const Quat pitch = EulerToQuat({1.0f, 0.0f, 0.0f});
    ExpectQuatNear(pitch, {std::cos(0.5f), std::sin(0.5f), 0.0f, 0.0f}, 1e-7f);
    const Quat roll = EulerToQuat({0.0f, 0.0f, 1.0f});
    ExpectQuatNear(roll, {std::cos(0.5f), 0.0f, 0.0f, std::sin(0.5f)}, 1e-7f);
}

TEST(MathHelpers, QuatSlerpEnds) {
    const Quat a = EulerToQuat({0.2f, 0.4f, -0.1f});
    const Quat b = EulerToQuat({-0.6f, 1.5f, 0.8f});
    // QuatSlerp negates the end when the dot product is negative. If that happened here, the
    // result at t = 1 would be -b and the comparison with b would fail.
    ASSERT_GT(a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z, 0.0f);
    ExpectQuatNear(QuatSlerp(a, b, 0.0f), a, 1e-6f);
    ExpectQuatNear(QuatSlerp(a, b, 1.0f), b, 1e-6f);

    // The same rotation with the opposite sign: the shorter arc ends on -b.
    const Quat minusB{-b.w, -b.x, -b.y, -b.z};
    ExpectQuatNear(QuatSlerp(a, minusB, 0.0f), a, 1e-6f);
    ExpectQuatNear(QuatSlerp(a, minusB, 1.0f), b, 1e-6f);
}

TEST(MathHelpers, QuatSlerpFollowsTheArcAndIsLinearWhenClose) {
    // A quarter turn of yaw: halfway is an eighth turn, and stays of unit length.
    const Quat a{1.0f, 0.0f, 0.0f, 0.0f};
    const Quat b = EulerToQuat({0.0f, kHalfPi, 0.0f});
    // The dot product is cos(pi/4), about 0.707, so the weights follow the arc: each is sin(pi/8)
    // / sin(pi/4), about 0.541. That gives w = 0.541 * 1.707 = 0.924, which is cos(pi/8); weights
    // of 0.5 would give 0.854.
    const Quat half = QuatSlerp(a, b, 0.5f);
    ExpectQuatNear(half, EulerToQuat({0.0f, kHalfPi / 2, 0.0f}), 1e-6f);

    // Within 0.02 of each other the weights are 1 - t and t exactly.
    const Quat c = EulerToQuat({0.0f, 0.3f, 0.0f});
    ASSERT_GT(a.w * c.w + a.y * c.y, 0.98f);
    for (float t : {0.25f, 0.5f, 0.9f}) {
        const Quat q = QuatSlerp(a, c, t);
        EXPECT_EQ(q.w, (1.0f - t) * a.w + t * c.w);
        EXPECT_EQ(q.y, (1.0f - t) * a.y + t * c.y);
    }
    // The linear result is not scaled back to unit length: halfway, its squared length is (1 +
    // cos(0.15)) / 2, about 0.994. Code that needs a unit quaternion must normalise it.
    const Quat linearHalf = QuatSlerp(a, c, 0.5f);
    EXPECT_LT(linearHalf.w * linearHalf.w + linearHalf.y * linearHalf.y, 1.0f);

    // Linear also when the negated end is close.
    const Quat minusC{-c.w, -c.x, -c.y, -c.z};
    const Quat q = QuatSlerp(a, minusC, 0.5f);
    EXPECT_EQ(q.w, 0.5f * a.w + 0.5f * c.w);
}

TEST(MathHelpers, RotateAxisAlongAnAxisTurnsExactlyLikeTheAxisTurn) {
    const Matrix3 start = EulerToMatrix({0.3f, -0.7f, 1.1f});
    // The vector's direction is the axis and its length the angle. For -0.25 it has length 0.25
    // and points along -x, which is the same turn as RotateX(-0.25).
    for (float angle : {0.25f, -0.25f, 1.0f, -2.5f, 3.0f, 0.001f}) {
        Matrix3 byAxis = start;
        Matrix3 byX = start;
        const EulerAngles axisAngles = byAxis.RotateAxis(angle, 0.0f, 0.0f);
        const EulerAngles xAngles = byX.RotateX(angle);
        ExpectMatrixEqual(byAxis, byX);
        EXPECT_EQ(axisAngles.pitch, xAngles.pitch);
        EXPECT_EQ(axisAngles.yaw, xAngles.yaw);
        EXPECT_EQ(axisAngles.roll, xAngles.roll);

        Matrix3 byY = start;
        Matrix3 byAxisY = start;
        byY.RotateY(angle);
        byAxisY.RotateAxis(0.0f, angle, 0.0f);
        ExpectMatrixNear(byAxisY, byY, 1e-6f);
        Matrix3 byZ = start;
        Matrix3 byAxisZ = start;
        byZ.RotateZ(angle);
        byAxisZ.RotateAxis(0.0f, 0.0f, angle);
        ExpectMatrixNear(byAxisZ, byZ, 1e-6f);
    }
}

TEST(MathHelpers, RotateAxisTurnsAboutTheVectorByItsLength) {
    const float v[3] = {0.3f, -0.4f, 1.2f};
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    Matrix3 m = Identity();
    m.RotateAxis(v[0], v[1], v[2]);
    // The axis stays put and the trace is 1 + 2 cos(angle).
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(m.m[i][0] * v[0] + m.m[i][1] * v[1] + m.m[i][2] * v[2], v[i], 1e-6f);
    }
    EXPECT_NEAR(m.m[0][0] + m.m[1][1] + m.m[2][2], 1.0f + 2.0f * std::cos(length), 1e-6f);

    // A zero vector leaves the matrix alone and still reports its angles.
    const EulerAngles a{0.2f, -1.0f, 0.6f};
    Matrix3 still = EulerToMatrix(a);
    const Matrix3 before = still;
    // A zero vector has no direction, and dividing by its length would give NaN, so this input
    // needs a path of its own.
    ExpectAnglesNear(still.RotateAxis(0.0f, 0.0f, 0.0f), a, 1e-5f);
    ExpectMatrixEqual(still, before);
}

TEST(MathHelpers, TurnsReportRollZeroWhenPitchIsAQuarterTurn) {
    Matrix3 m = Matrix3::FromTwoAngles(0.5f, 0.0f);
    const EulerAngles angles = m.RotateX(kHalfPi);
    ASSERT_EQ(std::fabs(m.m[1][2]), 1.0f);
    // Without the threshold roll would be half a turn: m[1][0] is 0 and m[1][1] is the cosine of
    // kHalfPi, about -4e-8 because the float lies just above pi/2.
    EXPECT_EQ(angles.roll, 0.0f);
    EXPECT_NEAR(angles.pitch, kHalfPi, 1e-6f);
    EXPECT_NEAR(angles.yaw, 0.5f, 1e-6f);

    // A matrix that drifted a hair past the pole reads as the pole, not as NaN.
    Matrix3 drifted = m;
    drifted.m[1][2] = -1.0000001f;
    // A turn by 0 serves to have the angles read from the altered matrix. The arcsine of a value
    // beyond 1 is NaN, so the entry must be bounded first.
    const EulerAngles pole = drifted.RotateZ(0.0f);
    EXPECT_NEAR(pole.pitch, kHalfPi, 1e-6f);
    EXPECT_EQ(pole.roll, 0.0f);
    EXPECT_FALSE(std::isnan(pole.yaw));
}

namespace {
// A control word in memory that counts its writes.
struct FakeControlWord {
    uint32_t value;
    int writes = 0;

    // Hands out callbacks that get this object back as self. The state stays in the fake, so each
    // call can use a fresh Access(), but the fake must outlive it.
    FpuControlWord Access() {
        return FpuControlWord{this, [](void* self) { return static_cast<FakeControlWord*>(self)->value; },
                              [](void* self, uint32_t word) {
                                  auto* fake = static_cast<FakeControlWord*>(self);
                                  fake->value = word;
                                  ++fake->writes;
                              }};
    }
};
} // namespace

TEST(MathHelpers, FpuSetPrecisionWritesOnlyWhenTheFieldChanges) {
    // The precision sits in bits 8 and 9: 0x037F is 64 bits, 0x027F is 53 and 0x007F is 24. The
    // other bits must survive a change. The return value is the precision before the call.
    FakeControlWord word{0x037F};
    EXPECT_EQ(FpuSetPrecision(kFpuPrecision53, word.Access()), kFpuPrecision64);
    EXPECT_EQ(word.value, 0x027Fu);
    EXPECT_EQ(word.writes, 1);
    EXPECT_EQ(FpuSetPrecision(kFpuPrecision53, word.Access()), kFpuPrecision53);
    EXPECT_EQ(word.writes, 1);

    EXPECT_EQ(FpuSetPrecision(kFpuPrecision24, word.Access()), kFpuPrecision53);
    EXPECT_EQ(word.value, 0x007Fu);
    EXPECT_EQ(word.writes, 2);
}

TEST(MathHelpers, FpuRestorePrecisionAlwaysWrites) {
    FakeControlWord word{0x027F};
    FpuRestorePrecision(kFpuPrecision53, word.Access());
    EXPECT_EQ(word.writes, 1);
    EXPECT_EQ(word.value, 0x027Fu);
    FpuRestorePrecision(kFpuPrecision64, word.Access());
    EXPECT_EQ(word.writes, 2);
    EXPECT_EQ(word.value, 0x037Fu);
}

TEST(MathHelpers, ThreadFpuPrecisionRoundTrips) {
    // Without a second argument the calls act on the running thread, so the old setting is kept
    // and restored for whatever runs next. The checks before the restore are EXPECT, since a
    // failed ASSERT would return without reaching it.
    const uint32_t original = FpuSetPrecision(kFpuPrecision53);
    EXPECT_EQ(FpuSetPrecision(kFpuPrecision53), kFpuPrecision53);
    EXPECT_EQ(FpuSetPrecision(kFpuPrecision24), kFpuPrecision53);
#if defined(__x86_64__) || defined(__i386__)
    // At 24 bits the x87 unit rounds long double results like floats.
    volatile long double one = 1.0L;
    volatile long double three = 3.0L;
    // The volatile operands keep the division at run time; folded by the compiler, it would ignore
    // the control word.
    const long double third = one / three;
    EXPECT_EQ(third, static_cast<long double>(1.0f / 3.0f));
#endif
    FpuRestorePrecision(original);
    EXPECT_EQ(FpuSetPrecision(original), original);
#if defined(__x86_64__) || defined(__i386__)
    // Holds just for a thread that began at 64 bits: at 53 bits the quotient would equal the
    // double 1.0 / 3.0 and the check would fail.
    if (original == kFpuPrecision64) {
        volatile long double numerator = 1.0L;
        volatile long double denominator = 3.0L;
        EXPECT_NE(numerator / denominator, static_cast<long double>(1.0 / 3.0));
    }
#endif
}

namespace {
// Runs the solver over rows given by value; returns the result and leaves the solution in solution.
int Solve(std::vector<std::vector<double>> matrix, std::vector<double>& solution) {
    std::vector<double*> rows;
    for (auto& row : matrix) {
        rows.push_back(row.data());
    }
    const int n = static_cast<int>(matrix.size());
    const int result = SolveLinearSystem(rows.data(), n);
    solution.clear();
    for (auto& row : matrix) {
        // x[i] is read from row i as stored in matrix, not through rows. A solver that exchanged
        // pointers alone would fail: for {0, 1, 2} and {1, 1, 3} this would read 2, 1 instead of
        // 1, 2.
        solution.push_back(row[n]);
    }
    return result;
}
} // namespace

TEST(MathHelpers, SolveLinearSystemSolves) {
    struct Case {
        const char* name;
        std::vector<std::vector<double>> matrix;
        std::vector<double> expected;
    };
    const std::vector<Case> cases = {
        {"two by two", {{2, 1, 5}, {1, 3, 10}}, {1, 3}},
        {"zero first pivot", {{0, 1, 2}, {1, 1, 3}}, {1, 2}},
        {"unit pivots", {{1, 0, 4}, {0, 1, -2}}, {4, -2}},
        {"three by three", {{2, 1, -1, 8}, {-3, -1, 2, -11}, {-2, 1, 2, -3}}, {2, 3, -1}},
        {"pivot found two rows down", {{0, 2, 1, 7}, {0, 1, 3, 11}, {4, 0, 1, 7}}, {1, 2, 3}},
        {"one by one", {{4, 10}}, {2.5}},
    };
    for (const Case& c : cases) {
        std::vector<double> solution;
        EXPECT_EQ(Solve(c.matrix, solution), 0) << c.name;
        ASSERT_EQ(solution.size(), c.expected.size());
        for (size_t i = 0; i < solution.size(); ++i) {
            EXPECT_NEAR(solution[i], c.expected[i], 1e-12) << c.name << " x" << i;
        }
    }
}

TEST(MathHelpers, SolveLinearSystemRefusesSingularAndMissingRows) {
    std::vector<double> solution;
    // Three ways to run out of pivots: a first column of zeros, a second row that is twice the
    // first and cancels to 4 - 2 * 2 = 0, and a zero row in the middle.
    EXPECT_EQ(Solve({{0, 1, 2}, {0, 3, 4}}, solution), -1);
    EXPECT_EQ(Solve({{1, 2, 3}, {2, 4, 6}}, solution), -1);
    EXPECT_EQ(Solve({{1, 0, 0, 1}, {0, 0, 0, 2}, {0, 0, 1, 3}}, solution), -1);

    double row[3] = {1, 2, 3};
    double* rows[2] = {row, nullptr};
    EXPECT_EQ(SolveLinearSystem(rows, 2), -1);
    EXPECT_EQ(SolveLinearSystem(nullptr, 2), -1);
    // An empty system counts as solved, so size 0 has to be accepted before the missing array is
    // refused.
    EXPECT_EQ(SolveLinearSystem(nullptr, 0), 0);
}

TEST(MathHelpers, SecondsSplitIntoHoursMinutesAndSeconds) {
    struct Case {
        float seconds;
        int hours;
        int minutes;
        float remaining;
    };
    // 3725.5 is 3600 + 2 * 60 + 5.5. The pair 59.5 and 60 brackets the carry into minutes.
    const Case cases[] = {
        {3725.5f, 1, 2, 5.5f}, {59.5f, 0, 0, 59.5f},    {60.0f, 0, 1, 0.0f},
        {3600.0f, 1, 0, 0.0f}, {7322.25f, 2, 2, 2.25f}, {0.0f, 0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        int hours = -1;
        int minutes = -1;
        float remaining = -1.0f;
        SecondsToHours(c.seconds, hours, minutes, remaining);
        EXPECT_EQ(hours, c.hours) << c.seconds;
        EXPECT_EQ(minutes, c.minutes) << c.seconds;
        EXPECT_FLOAT_EQ(remaining, c.remaining) << c.seconds;
    }

    int minutes = -1;
    float remaining = -1.0f;
    SecondsToMinutes(125.5f, minutes, remaining);
    EXPECT_EQ(minutes, 2);
    EXPECT_FLOAT_EQ(remaining, 5.5f);
    // Minutes are not capped at an hour.
    SecondsToMinutes(3725.5f, minutes, remaining);
    EXPECT_EQ(minutes, 62);
    EXPECT_FLOAT_EQ(remaining, 5.5f);
}

TEST(MathHelpers, SecondsOutsideTheIntRangeAreClamped) {
    int hours = 0;
    int minutes = 0;
    float remaining = 0.0f;
    // Converting a float outside the range of int is undefined in C++, so the clamp must come
    // before the conversion.
    SecondsToHours(1e30f, hours, minutes, remaining);
    EXPECT_EQ(hours, INT_MAX);
    SecondsToMinutes(-1e30f, minutes, remaining);
    EXPECT_EQ(minutes, INT_MIN);
    // NaN compares false with both limits, so it would slip through a plain clamp; the expected
    // result is 0.
    SecondsToMinutes(std::numeric_limits<float>::quiet_NaN(), minutes, remaining);
    EXPECT_EQ(minutes, 0);
}
