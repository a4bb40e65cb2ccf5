#pragma once

#include <cstdint>

#include "engine/engine_error.h"

struct Bitmap2D;
struct Material;

// A library of materials with the list of bitmap arrays their stages use. The lists link records owned by
// the library's loaders.
struct MaterialLib {
    MaterialLib() { ClearEngineErrorText(); }

    int32_t bitmapArrayCount = 0;
    int32_t materialCount = 0;
    Material* firstMaterial = nullptr;
    // First bitmap of the first array; arrays are linked through their first records.
    Bitmap2D* firstBitmapArray = nullptr;
};
