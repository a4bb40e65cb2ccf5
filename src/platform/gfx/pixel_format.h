#pragma once

#include "platform/gfx/gfx_types.h"

#include <cstddef>
#include <cstdint>

// Pixel layouts of the colour formats: sizes, pitches and conversion to and from 0xAARRGGBB words.
namespace platform::gfx::detail {

struct FormatInfo {
    Format format;
    // Bytes per pixel, or per 4x4 block for compressed formats.
    uint32_t bytes;
    bool compressed;
    bool hasAlpha;
};

// Null for formats that are no colour format of this layer (depth, index, palettised).
const FormatInfo* GetFormatInfo(Format format);

bool IsColorFormat(Format format);
bool IsDepthFormat(Format format);
bool IsCompressedFormat(Format format);

// Bytes of one row of pixels (of 4x4 blocks for DXT), rounded up to 4 bytes for uncompressed formats.
uint32_t RowPitch(Format format, uint32_t width);
// Rows of pixels (of blocks for DXT) in a surface of the height.
uint32_t RowCount(Format format, uint32_t height);
size_t SurfaceBytes(Format format, uint32_t width, uint32_t height);

// Decodes width x height pixels into 0xAARRGGBB words (out holds width * height words). For DXT the source
// is the blocks covering the rectangle, starting at a block corner.
bool DecodeToArgb(Format format, const uint8_t* source, int32_t pitch, uint32_t width, uint32_t height,
                  uint32_t* out);
// Encodes 0xAARRGGBB words into the format; the inverse of DecodeToArgb.
bool EncodeFromArgb(Format format, const uint32_t* in, uint32_t width, uint32_t height, uint8_t* dest,
                    int32_t pitch);

// One pixel of an uncompressed format to 0xAARRGGBB, and back (channels truncated to the format's bits).
uint32_t PixelToArgb(Format format, const uint8_t* pixel);
void ArgbToPixel(Format format, uint32_t argb, uint8_t* pixel);

} // namespace platform::gfx::detail
