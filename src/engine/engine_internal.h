#pragma once

#include "engine/engine_math.h"

// Small helpers many engine sources share, one definition each, so that a whole-tree build that compiles
// several sources as one unit sees them once. Only the engine's own sources include this.

// The error texts of a refused argument and a vertex buffer the device could not create.
inline constexpr char kInvalidParameters[] = "Invalid parameters";
inline constexpr char kVertexBufferError[] = "Error creating vertex buffer";

// A colour byte (0..255) as a unit fraction.
inline constexpr float kByteToUnit = 0.003921569f; // 1/255

inline char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline float Dot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline float DistanceSquared(const Vector3& a, const Vector3& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}
