#pragma once

#include <cstdint>

// The small numeric toolkit of the game code outside the 3D engine. Angles are radians; the rotation of
// angles (pitch p, yaw y, roll r) is R = Ry(y) Rx(p) Rz(r), right-handed rotations acting on column vectors.

struct EulerAngles {
    float pitch; // about x
    float yaw;   // about y
    float roll;  // about z
};

struct Matrix3 {
    float m[3][3]; // row-major

    // Ry(yaw) Rz(roll).
    static Matrix3 FromTwoAngles(float yaw, float roll);

    // Turns the matrix about its own axis (M := M Rx / M Ry / M Rz) and returns its angles, taken with
    // pitch = -asin(m[1][2]).
    EulerAngles RotateX(float angle);
    EulerAngles RotateY(float angle);
    EulerAngles RotateZ(float angle);
    // Turns the matrix by |v| radians about the direction of the rotation vector v (nothing when v is zero)
    // and returns its angles as the turns above do. (a, 0, 0) turns exactly like RotateX(a).
    EulerAngles RotateAxis(float vx, float vy, float vz);
    // The same turn without reading the angles back (three library calls): for the steps whose angles no
    // one reads.
    void TurnAxis(float vx, float vy, float vz);
};

struct Quat {
    float w; // scalar part
    float x;
    float y;
    float z;
};

// a b: the turn b, then a.
Matrix3 Multiply(const Matrix3& a, const Matrix3& b);
// m v: a vector of m's frame in the frame m is given in (a car-frame vector in the world). Inline: the
// physics' sub-steps call it many times a car, and a vector stored a float at a time around a call and read
// back whole stalls the processor.
inline void Rotate(const Matrix3& m, const float (&v)[3], float (&out)[3]) {
    for (int i = 0; i < 3; ++i) {
        out[i] = m.m[i][0] * v[0] + m.m[i][1] * v[1] + m.m[i][2] * v[2];
    }
}
// transpose(m) v: the other way (a world vector in the car frame).
inline void RotateBack(const Matrix3& m, const float (&v)[3], float (&out)[3]) {
    for (int i = 0; i < 3; ++i) {
        out[i] = m.m[0][i] * v[0] + m.m[1][i] * v[1] + m.m[2][i] * v[2];
    }
}

Matrix3 EulerToMatrix(const EulerAngles& angles);
// pitch = atan2(-m[1][2], sqrt(m[1][0]^2 + m[1][1]^2)); near a pitch of +-pi/2 (root at most 2^-19) roll is
// 0 and the whole turn about y goes to yaw.
EulerAngles MatrixToEuler(const Matrix3& matrix);
// The rotation matrix of a unit quaternion.
Matrix3 QuatToMatrix(const Quat& q);
EulerAngles QuatToEuler(const Quat& q);
// The product of the yaw, pitch and roll quaternions, in that order.
Quat EulerToQuat(const EulerAngles& angles);
// Spherical interpolation along the shorter arc; linear when a and b are within 0.02 of each other (dot
// product above 0.98). The result is not normalised.
Quat QuatSlerp(const Quat& a, const Quat& b, float t);

// The precision field of the floating-point control word (bits 8-9).
constexpr uint32_t kFpuPrecisionMask = 0x300;
constexpr uint32_t kFpuPrecision24 = 0x000;
constexpr uint32_t kFpuPrecision53 = 0x200;
constexpr uint32_t kFpuPrecision64 = 0x300;

// Access to a floating-point control word. context is passed back and not owned.
struct FpuControlWord {
    void* context;
    uint32_t (*read)(void* context);
    void (*write)(void* context, uint32_t word);
};

// The calling thread's control word: the x87 control word on x86-64 (it governs x87 instructions only, not
// SSE), an emulated per-thread word elsewhere.
FpuControlWord ThreadFpuControlWord();

// Sets the precision field to bits and returns the field as it was; the word is written only when the field
// changes.
uint32_t FpuSetPrecision(uint32_t bits, const FpuControlWord& word = ThreadFpuControlWord());
// Writes the precision field unconditionally.
void FpuRestorePrecision(uint32_t bits, const FpuControlWord& word = ThreadFpuControlWord());

// Gauss-Jordan elimination in place over an augmented matrix of n rows of n + 1 doubles. Returns 0 with the
// solution x_i in rows[i][n] (n 0 or below: nothing to solve), or -1 when a column has no non-zero pivot
// (singular) or a row pointer is null.
int SolveLinearSystem(double** rows, int n);

// Splits seconds into whole minutes and the seconds that remain. Whole parts beyond the int range are clamped
// to it (NaN gives 0).
void SecondsToMinutes(float seconds, int& minutes, float& remaining);
// Splits seconds into whole hours, whole minutes and the seconds that remain.
void SecondsToHours(float seconds, int& hours, int& minutes, float& remaining);
