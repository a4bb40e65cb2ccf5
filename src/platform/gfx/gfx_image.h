#pragma once

#include "platform/gfx/gfx_types.h"

#include <cstddef>
#include <cstdint>

// Image helpers over the graphics layer's surfaces: picture decoding (BMP, TGA, PNG, JPEG), pixel format
// conversion with scaling and a colour key, and MIP-level generation.
namespace platform::gfx {

class Surface;
class Texture;

enum ImageFileFormat : uint32_t {
    kIffBmp = 0,
    kIffJpg = 1,
    kIffTga = 2,
    kIffPng = 3,
};

// Filter words: the low byte selects the filter; higher bits (mirroring, dithering) are accepted and
// ignored. kFilterDefault is the triangle filter for loads and the box filter for MIP generation.
enum ImageFilter : uint32_t {
    kFilterNone = 1,
    kFilterPoint = 2,
    kFilterLinear = 3,
    kFilterTriangle = 4,
    kFilterBox = 5,
    kFilterDefault = 0xFFFFFFFF,
};

// What a picture file holds. The format is the pixel layout the file was stored in: 16-bit pictures
// report their 5-5-5 or 5-6-5 layout, 24-bit ones R8G8B8, 32-bit ones and pictures with an alpha channel
// A8R8G8B8 (X8R8G8B8 when they carry no alpha); palettised and grey pictures are expanded to X8R8G8B8
// (A8R8G8B8 when the palette carries alpha), JPEG to X8R8G8B8.
struct ImageInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    uint32_t mipLevels = 1;
    Format format = kFmtUnknown;
    ResourceType resourceType = kRTypeTexture;
    ImageFileFormat imageFileFormat = kIffBmp;
};

// kErrInvalidData for bytes that are no readable picture (unknown type, truncated, absurd size).
Result GetImageInfoFromFileInMemory(const void* data, size_t size, ImageInfo* info);

// Decodes a picture into a rectangle of a surface (whole surface when null), converting its format and
// scaling it with the filter. Source pixels equal to a nonzero colour key (compared at the source's
// precision, alpha included) become transparent black.
Result LoadSurfaceFromFileInMemory(Surface* dest, const Rect* destRect, const void* data, size_t size,
                                   const Rect* sourceRect, uint32_t filter, Color colorKey, ImageInfo* info);

// Copies a rectangle of one surface into a rectangle of another, converting the format and scaling as the
// filter says (kFilterNone copies without scaling and leaves the uncovered part of the destination
// transparent black).
Result LoadSurfaceFromSurface(Surface* dest, const Rect* destRect, Surface* source, const Rect* sourceRect,
                              uint32_t filter, Color colorKey);

// Rebuilds every level below sourceLevel from the level above it, halving with the filter.
Result FilterTexture(Texture* texture, uint32_t sourceLevel, uint32_t filter);

// Converts a block of pixels between the formats of this layer (16-bit, 24-bit and 32-bit RGB layouts and
// DXT1 to DXT5). For DXT formats the pitch is the bytes of one row of 4x4 blocks.
Result ConvertPixels(Format destFormat, void* dest, int32_t destPitch, Format sourceFormat,
                     const void* source, int32_t sourcePitch, uint32_t width, uint32_t height);

} // namespace platform::gfx
