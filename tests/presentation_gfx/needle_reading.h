#pragma once

// Reading a needle gauge back from the texture it was drawn into.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/gfx_device.h"
#include "engine/texture.h"
#include "engine_support/surface_pixels.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_image.h"

namespace needle_reading {

using Pixels = std::vector<uint32_t>;

// The render-target texture's pixels as 0xRRGGBB words, rows top-down.
inline Pixels ReadTarget(Texture& texture) {
    Pixels pixels;
    platform::gfx::Surface* surface = nullptr;
    if (texture.deviceTexture == nullptr ||
        texture.deviceTexture->GetSurfaceLevel(0, &surface) != platform::gfx::kOk || surface == nullptr) {
        ADD_FAILURE() << "no device texture";
        return pixels;
    }
    pixels = ReadSurfacePixels(surface);
    surface->Release();
    return pixels;
}

// The needle's blue, which neither the dial's face, marks and names nor its ring come near.
inline bool IsNeedleBlue(uint32_t p) {
    const int r = static_cast<int>((p >> 16) & 0xFF);
    const int b = static_cast<int>(p & 0xFF);
    return b > 180 && r < 120 && b - r > 100;
}

// Where the needle points on a square dial of that size (degrees counter-clockwise from the right, as the
// picture is seen): the mean direction of its blue pixels well out from the pivot (the tail and hub are
// within a quarter of the dial), and how many there were.
inline std::pair<double, int> NeedleDirection(const Pixels& p, int32_t size) {
    const double c = size * 0.5;
    double sx = 0.0;
    double sy = 0.0;
    int count = 0;
    for (int32_t y = 0; y < size; ++y) {
        for (int32_t x = 0; x < size; ++x) {
            const double dx = x + 0.5 - c;
            const double dy = c - (y + 0.5);
            const double r = std::sqrt(dx * dx + dy * dy);
            if (r > size * 0.25 && IsNeedleBlue(p[static_cast<size_t>(y) * static_cast<size_t>(size) + x])) {
                sx += dx / r;
                sy += dy / r;
                ++count;
            }
        }
    }
    double degrees = std::atan2(sy, sx) * 180.0 / 3.14159265358979323846;
    if (degrees < 0.0) {
        degrees += 360.0;
    }
    return {degrees, count};
}

} // namespace needle_reading
