#pragma once

#include <cstdint>

struct Texture;

// A named picture with its own texture: material-stage frames, font pages and the game's 2D pictures.
// Arrays of bitmaps (one per animation frame) are linked into a material library's bitmap list through
// the links of their first record, whose use count and frame count describe the array.
struct Bitmap2D {
    static constexpr uint32_t kFlagFullResolution = 0x1;

    int32_t useCount = 0;
    char name[64] = {}; // upper-cased file name without folder
    uint32_t flags = 0;
    int32_t frameCount = 1;
    int32_t mipCount = 1;       // wanted MIP levels; 0: as many as the size allows
    Texture* texture = nullptr; // owned by the bitmap's loader
    Bitmap2D* previous = nullptr;
    Bitmap2D* next = nullptr;
};
