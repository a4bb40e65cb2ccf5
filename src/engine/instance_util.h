#pragma once

#include "engine/engine_math.h"

// Geometric measures shared by the presentation code and the vehicle glue. No global state.

// The unit normal of (a - b) x (c - b), computed in double precision: 0, or -1 with the zero vector when
// the three points have no area.
int TriangleNormal(const Vector3& a, const Vector3& b, const Vector3& c, Vector3& normal);
