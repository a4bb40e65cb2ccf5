#pragma once

#include <cstddef>
#include <cstdint>

// Screenshots: Texture::SaveScreenshot writes a rectangle of a texture (in practice the back buffer) to a
// new 24-bit Windows bitmap "GRAB_%.3d.BMP", numbered by the counter below, in the current directory or
// under a folder text that ends with its own separator. A name already on disk (in any letter case) is
// skipped, and the file is written under a temporary name and renamed when complete, so an earlier
// screenshot is never overwritten and a failed write leaves no file.

// The running number of the next screenshot: 0 at start; every name tried uses it and increments it, also
// when the call fails. Main thread only.
extern int32_t gScreenshotCounter;

// The 14-byte file header and the 40-byte information header.
constexpr int32_t kScreenshotHeaderSize = 54;
// Widths and heights above this are refused as the temporary surface could not be allocated.
constexpr int32_t kScreenshotMaxSide = 16384;
// Names tried for one call before it gives up (every one of them was on disk).
constexpr int32_t kScreenshotMaxTries = 10000;

// Bytes of one stored row: width blue, green, red triples padded to a multiple of 4.
constexpr int64_t ScreenshotRowSize(int32_t width) {
    return (static_cast<int64_t>(width) * 3 + 3) / 4 * 4;
}

// The 54 header bytes of a width x height screenshot (rows bottom-up, 3700 pixels per metre).
void WriteScreenshotHeaders(uint8_t (&out)[kScreenshotHeaderSize], int32_t width, int32_t height);

// Converts one row of width pixels of engine format code 5, 6, 7 (kept in 32 bits) or 8 into blue, green,
// red bytes at out (3 x width bytes). False for any other code.
bool ConvertScreenshotRow(uint32_t code, const uint8_t* pixels, int32_t width, uint8_t* out);
