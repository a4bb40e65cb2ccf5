#pragma once

#include <cstdint>

#include "platform/gfx/gfx_types.h"

// The engine's pixel-format codes: one small integer per pixel layout, carried by every texture, surface and
// display mode.
constexpr int32_t kPixelUnknown = 0;
constexpr int32_t kPixelPalette8 = 4;
constexpr int32_t kPixel555 = 5; // 16-bit 5-5-5
constexpr int32_t kPixel565 = 6; // 16-bit 5-6-5
constexpr int32_t kPixelRgb = 7; // 8-8-8 without alpha (24-bit, or 32-bit with an unused byte)
constexpr int32_t kPixelArgb = 8;
constexpr int32_t kPixelDxt1 = 9;
constexpr int32_t kPixelDxt2 = 10;
constexpr int32_t kPixelDxt3 = 11;
constexpr int32_t kPixelDxt4 = 12;
constexpr int32_t kPixelDxt5 = 13;

// One layout: its code, the bits per pixel a mapped Direct3D format reads as (1 for the compressed
// layouts) and the Direct3D format the code maps back to.
struct PixelFormatEntry {
    int32_t code;
    int32_t bits;
    platform::gfx::Format format;
};

// Every known layout, in code order; the unknown code 0 has no entry.
extern const PixelFormatEntry kPixelFormatTable[10];

// The table entry of a code; null for 0 and for codes that name no layout.
const PixelFormatEntry* FindPixelFormat(int32_t code);

// Bits per pixel of a Direct3D format and its engine code; a format the engine does not know gives 0 and
// 0. X8R8G8B8 is code 7 here (32 bits). Either pointer may be null.
void FormatToCode(platform::gfx::Format format, int32_t* bits, int32_t* code);

// FormatToCode for a format read from a display or a surface: X8R8G8B8 counts as A8R8G8B8, so 32-bit
// display modes and surfaces carry code 8.
void DisplayFormatToCode(platform::gfx::Format format, int32_t* bits, int32_t* code);

// Writes the Direct3D format a code maps back to when the code fits the bit depth (8, 16, 24 or 32; 0
// accepts every code) and returns true; leaves *format alone and returns false otherwise. The compressed
// codes fit only depth 0.
bool CodeToFormat(platform::gfx::Format* format, int32_t code, int32_t depth);

// Bits per pixel of a display mode of the code: 16 for codes 5 and 6, 24 for 7, 32 for 8; else 0.
int32_t CodeBits(int32_t code);

// A colour 0xRRGGBB (higher bits ignored) as a 16-bit pixel of code 6 or code 5 (top bit 0); 0 for every
// other code.
uint16_t PackColour(int32_t code, uint32_t colour);
