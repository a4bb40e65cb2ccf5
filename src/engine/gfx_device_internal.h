#pragma once

#include <cstdint>

#include "engine/engine_math.h"
#include "platform/gfx/gfx_types.h"

struct Material;
struct MaterialStage;
struct Bitmap2D;

// Helpers shared by the device's source files; no other folder includes this header.
namespace gfxdevice {

// Sets the last-error text "%s - 0x%X" (upper-case hexadecimal) or "%s - 0x%x".
void SetResultError(const char* text, platform::gfx::Result result, bool upperHex);

platform::gfx::Matrix ToDeviceMatrix(const Matrix4& m);
Matrix4 FromDeviceMatrix(const platform::gfx::Matrix& m);

// The first multisampling level the device flags ask for, in the order 0x20, 0x100, 0x40, 0x400,
// 0x100000; none when no level is asked for.
platform::gfx::MultiSampleType SamplesOfFlags(uint32_t flags);
// The device flag of a sample count (2, 3, 4, 16); 0 for any other.
uint32_t FlagsOfSamples(platform::gfx::MultiSampleType samples);

// The Direct3D format a texture of the engine code is created in: code 7 as 8, and with the no-alpha flag
// 0x10 the alpha formats as their X variants. kFmtUnknown for a code without a format.
platform::gfx::Format TextureFormatOf(uint32_t code, uint32_t textureFlags);

// Bytes of one pixel of a surface format; 0 for compressed and unknown formats.
int32_t BytesPerPixel(platform::gfx::Format format);

} // namespace gfxdevice
