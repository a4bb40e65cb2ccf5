#pragma once

#include <cstdint>

#include "engine/engine_math.h"

// A placed object of a scene as far as drawing reads it.
struct Instance {
    uint32_t flags = 0;
    // The matrix the device draws the instance with.
    Matrix4 worldMatrix = IdentityMatrix();
};
