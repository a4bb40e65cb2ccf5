#pragma once

#include <cmath>

#include "core/math_helpers.h"

// Small single-precision vector helpers of the light model's sources (not for other folders).
namespace light_math {

inline float Dot(const float (&a)[3], const float (&b)[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The core's turns, under the names the light model's sources use.
using ::Rotate;
using ::RotateBack;

// The same turns written out where the compiler sees them, for the sub-step's hot paths: the same products
// summed in the same order give the same bits, and the vectors stay in registers instead of going through
// memory around a call (a vector stored a float at a time and read back whole stalls the processor).
inline void RotateInline(const Matrix3& m, const float (&v)[3], float (&out)[3]) {
    for (int i = 0; i < 3; ++i) {
        out[i] = m.m[i][0] * v[0] + m.m[i][1] * v[1] + m.m[i][2] * v[2];
    }
}

inline void RotateBackInline(const Matrix3& m, const float (&v)[3], float (&out)[3]) {
    for (int i = 0; i < 3; ++i) {
        out[i] = m.m[0][i] * v[0] + m.m[1][i] * v[1] + m.m[2][i] * v[2];
    }
}

// Matrix3::RotateAxis without the angles it hands back: the same turn matrix made the same way and the same
// product, so the same bits. The angles cost three library calls, and a tick's sub-steps before its last
// have no reader for them.
inline void TurnAxis(Matrix3& m, float vx, float vy, float vz) {
    const float angle = std::sqrt(vx * vx + vy * vy + vz * vz);
    if (angle == 0.0f) {
        return;
    }
    const float u[3] = {vx / angle, vy / angle, vz / angle};
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float t = 1.0f - c;
    Matrix3 turn{};
    for (int i = 0; i < 3; ++i) {
        turn.m[i][i] = u[i] * u[i] + c * (1.0f - u[i] * u[i]);
    }
    turn.m[0][1] = t * u[0] * u[1] - s * u[2];
    turn.m[0][2] = t * u[0] * u[2] + s * u[1];
    turn.m[1][0] = t * u[0] * u[1] + s * u[2];
    turn.m[1][2] = t * u[1] * u[2] - s * u[0];
    turn.m[2][0] = t * u[0] * u[2] - s * u[1];
    turn.m[2][1] = t * u[1] * u[2] + s * u[0];
    m = Multiply(m, turn);
}

inline void Cross(const float (&a)[3], const float (&b)[3], float (&out)[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// 1 / v, or 0 for v = 0: the inverse of a constant that a car's files may leave at 0.
inline float InverseOrZero(float v) {
    return v != 0.0f ? 1.0f / v : 0.0f;
}

} // namespace light_math
