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

inline void Cross(const float (&a)[3], const float (&b)[3], float (&out)[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// std::fmin's and std::fmax's answers without their library calls where a < b or b < a settles them (IEEE
// minNum and maxNum have no choice there); NaNs and equal values, whose zero signs the library decides, still
// go to it. A call costs more than its compare: every vector register is the caller's to save around it.
inline float MinOf(float a, float b) {
    if (a < b) {
        return a;
    }
    if (b < a) {
        return b;
    }
    return std::fmin(a, b);
}

inline float MaxOf(float a, float b) {
    if (a > b) {
        return a;
    }
    if (b > a) {
        return b;
    }
    return std::fmax(a, b);
}

// 1 / v, or 0 for v = 0: the inverse of a constant that a car's files may leave at 0.
inline float InverseOrZero(float v) {
    return v != 0.0f ? 1.0f / v : 0.0f;
}

} // namespace light_math
