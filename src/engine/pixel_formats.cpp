/*
 * Translates between Direct3D formats and the engine's pixel codes, and packs colours for the
 * 16-bit codes. The way in is a switch that folds several formats into one code; the way back is a
 * table with one format per code. A round trip can therefore change the format: X1R5G5B5 becomes
 * code 5 and returns as A1R5G5B5.
 */
#include "engine/pixel_formats.h"

using namespace platform::gfx;

// CodeToFormat compares its depth with the bits column, so a changed value here changes which
// depths a code accepts.
const PixelFormatEntry kPixelFormatTable[10] = {
    {kPixelPalette8, 8, kFmtP8}, {kPixel555, 16, kFmtA1R5G5B5},  {kPixel565, 16, kFmtR5G6B5},
    {kPixelRgb, 24, kFmtR8G8B8}, {kPixelArgb, 32, kFmtA8R8G8B8}, {kPixelDxt1, 1, kFmtDxt1},
    {kPixelDxt2, 1, kFmtDxt2},   {kPixelDxt3, 1, kFmtDxt3},      {kPixelDxt4, 1, kFmtDxt4},
    {kPixelDxt5, 1, kFmtDxt5},
};

const PixelFormatEntry* FindPixelFormat(int32_t code) {
    for (const PixelFormatEntry& entry : kPixelFormatTable) {
        if (entry.code == code) {
            return &entry;
        }
    }
    return nullptr;
}

void FormatToCode(Format format, int32_t* bits, int32_t* code) {
    // An unlisted format keeps these values, so the outputs are overwritten with 0 rather than
    // left alone.
    int32_t b = 0;
    int32_t c = kPixelUnknown;
    switch (format) {
    case kFmtA8P8:
    case kFmtP8:
        b = 8;
        c = kPixelPalette8;
        break;
    case kFmtX1R5G5B5:
    case kFmtA1R5G5B5:
        b = 16;
        c = kPixel555;
        break;
    case kFmtR5G6B5:
        b = 16;
        c = kPixel565;
        break;
    case kFmtR8G8B8:
        b = 24;
        c = kPixelRgb;
        break;
    // Shares its code with the 24-bit layout and differs only in bits; CodeToFormat refuses code 7
    // at depth 32, since the table holds 24.
    case kFmtX8R8G8B8:
        b = 32;
        c = kPixelRgb;
        break;
    case kFmtA8R8G8B8:
        b = 32;
        c = kPixelArgb;
        break;
    case kFmtDxt1:
        // A marker rather than a storage size: DXT1 really takes 4 bits per pixel.
        b = 1;
        c = kPixelDxt1;
        break;
    case kFmtDxt2:
        b = 1;
        c = kPixelDxt2;
        break;
    case kFmtDxt3:
        b = 1;
        c = kPixelDxt3;
        break;
    case kFmtDxt4:
        b = 1;
        c = kPixelDxt4;
        break;
    case kFmtDxt5:
        b = 1;
        c = kPixelDxt5;
        break;
    default:
        break;
    }
    if (bits != nullptr) {
        *bits = b;
    }
    if (code != nullptr) {
        *code = c;
    }
}

void DisplayFormatToCode(Format format, int32_t* bits, int32_t* code) {
    FormatToCode(format == kFmtX8R8G8B8 ? kFmtA8R8G8B8 : format, bits, code);
}

bool CodeToFormat(Format* format, int32_t code, int32_t depth) {
    const PixelFormatEntry* entry = FindPixelFormat(code);
    // The null test on entry must come before its bits are read.
    if (format == nullptr || entry == nullptr || (depth != 0 && depth != entry->bits)) {
        return false;
    }
    *format = entry->format;
    return true;
}

int32_t CodeBits(int32_t code) {
    switch (code) {
    case kPixel555:
    case kPixel565:
        return 16;
    case kPixelRgb:
        return 24;
    case kPixelArgb:
        return 32;
    // Palette and compressed codes end here, although the table gives them 8 and 1.
    default:
        return 0;
    }
}

// Low bits are cut off, not rounded: 0xFF8040 packs to 0xFC08 in code 6 and to 0x7E08 in code 5.
uint16_t PackColour(int32_t code, uint32_t colour) {
    const uint32_t r = (colour >> 16) & 0xFF;
    const uint32_t g = (colour >> 8) & 0xFF;
    const uint32_t b = colour & 0xFF;
    switch (code) {
    case kPixel565:
        return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
    case kPixel555:
        return static_cast<uint16_t>((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
    default:
        return 0;
    }
}
