#pragma once

#include <cstdint>

// The inner loops of the 2D line drawing: they write pixels straight into a locked surface of 16-bit or
// 32-bit pixels. Offsets, steps and pitches are in pixels; the caller orders the end points, sets up the
// error terms and clips, so every pixel written lies inside the surface.
struct LineSpanRoutines {
    // count pixels from start, left to right.
    void (*horizontalSpan)(void* base, int32_t start, int32_t count, uint32_t colour);
    // count pixels from start, one per row.
    void (*verticalSpan)(void* base, int32_t start, int32_t count, uint32_t colour, int32_t pitch);
    // count pixels, one column to the right each; when the error is at least 0 the second error step is
    // added and the row step taken, otherwise the first error step is added.
    void (*xMajorLine)(void* base, int32_t error, int32_t count, int32_t stepBelow, int32_t stepAtOrAbove,
                       int32_t rowStep, int32_t start, uint32_t colour);
    // count pixels, one row down each (pitch pixels); when the error is at least 0 the second error step is
    // added and the column step taken, otherwise the first error step is added.
    void (*yMajorLine)(void* base, int32_t error, int32_t count, int32_t stepBelow, int32_t stepAtOrAbove,
                       int32_t columnStep, int32_t start, uint32_t colour, int32_t pitch);
};

// The routines for 16-bit pixels (the colour's low 16 bits) and for 32-bit pixels.
extern const LineSpanRoutines kLineSpans16;
extern const LineSpanRoutines kLineSpans32;

// The set for a pixel size in bytes: 2 the 16-bit set, anything else the 32-bit set.
const LineSpanRoutines& LineSpansFor(int32_t bytesPerPixel);

// The lookup tables of the 16-bit pixel tinting: scale a 5- or 6-bit channel value by a level 0..255
// ([level][value] = value * level >> 8) and add two channel values saturating ([x][y] = min(x + y, 31 or
// 63)). One instance, filled by BuildBlendTables.
struct BlendTables {
    uint8_t scale5[256][32];
    uint8_t scale6[256][64];
    uint8_t add5[32][32];
    uint8_t add6[64][64];
};
extern BlendTables gBlendTables;
void BuildBlendTables();
