#pragma once

#include <cstdint>

struct Texture;

// A named picture with its own texture: material-stage frames, font pages and the game's 2D pictures.
// Arrays of bitmaps (one per animation frame) are linked into a material library's bitmap list through
// the links of their first record, whose use count and frame count describe the array. Main thread only.
struct Bitmap2D {
    static constexpr uint32_t kFlagFullResolution = 0x1;
    static constexpr int32_t kNameSize = 64; // with the terminating NUL
    static constexpr int32_t kMaxSide = 4096;

    // Name empty, flags 0, frame count 1, MIP count 1, no texture, no links; clears the engine's last-error
    // text.
    Bitmap2D();

    // Gives the bitmap a new, empty texture (a texture it held is released and freed first) and names it
    // after the part of path behind the last backslash, upper-cased. A name of 64 characters or more is
    // refused: "Bitmap name too long %s", -1, and the bitmap is left without a texture.
    int Prepare(const char* path);
    // A texture of width x height (each a power of two from 1 to 4096, else "Texture %s size not power of
    // 2") in the format code with the texture flags. 0 or -1; a failure leaves the bitmap unloaded.
    int Create(const char* name, int32_t width, int32_t height, uint32_t code, uint32_t textureFlags);
    // Loads the named image (found in the engine's one order) at a size and format that suit the adapter:
    // halved while larger than the adapter allows, else by the engine's texture reduction (not when full
    // resolution); DXT1 when compression is on and allowed; with texture flag 0x800 the key colour
    // (0: magenta) is made transparent. 0 or -1; a failure leaves the bitmap unloaded.
    int Load(const char* name, uint32_t keyColor, uint32_t textureFlags);
    // Releases and frees the texture and empties the name.
    void Unload();
    void SetFrameCount(int32_t n) { frameCount = n; }

    int32_t useCount = 0;
    char name[kNameSize] = {}; // upper-cased file name without folder
    uint32_t flags = 0;
    int32_t frameCount = 1;
    int32_t mipCount = 1; // wanted MIP levels; 0: as many as the size allows
    // Owned by a bitmap that Prepare, Create or Load filled (freed by Unload); callers that set it directly
    // keep ownership.
    Texture* texture = nullptr;
    Bitmap2D* previous = nullptr;
    Bitmap2D* next = nullptr;
};
