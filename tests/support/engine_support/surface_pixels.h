#pragma once

// Reading back what was drawn: a device surface's pixels as 0xRRGGBB words, rows top-down.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/gfx_device.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_image.h"

// The surface is copied into a lockable one first: render targets cannot be locked. The caller keeps
// its reference to the surface.
inline std::vector<uint32_t> ReadSurfacePixels(platform::gfx::Surface* surface) {
    namespace gfx = platform::gfx;
    std::vector<uint32_t> pixels;
    gfx::SurfaceDesc desc;
    EXPECT_EQ(surface->GetDesc(&desc), gfx::kOk);
    gfx::Surface* copy = nullptr;
    EXPECT_EQ(gGfxDevice.device->CreateImageSurface(desc.width, desc.height, gfx::kFmtA8R8G8B8, &copy),
              gfx::kOk);
    EXPECT_EQ(gfx::LoadSurfaceFromSurface(copy, nullptr, surface, nullptr, gfx::kFilterNone, 0), gfx::kOk);
    gfx::LockedRect locked;
    EXPECT_EQ(copy->LockRect(&locked, nullptr, gfx::kLockReadOnly), gfx::kOk);
    pixels.resize(static_cast<size_t>(desc.width) * desc.height);
    for (uint32_t y = 0; y < desc.height; ++y) {
        const auto* row = static_cast<const uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch;
        for (uint32_t x = 0; x < desc.width; ++x) {
            uint32_t word = 0;
            std::memcpy(&word, row + 4 * x, 4);
            pixels[static_cast<size_t>(y) * desc.width + x] = word & 0xFFFFFF;
        }
    }
    copy->UnlockRect();
    copy->Release();
    return pixels;
}

// The back buffer as drawn so far.
inline std::vector<uint32_t> ReadBackBufferPixels() {
    return ReadSurfacePixels(gGfxDevice.backBufferTexture->renderTargetSurface);
}
