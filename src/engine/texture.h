#pragma once

#include <cstdint>
#include <memory>

#include "engine/engine_error.h"

namespace platform::gfx {
class Surface;
class Texture;
} // namespace platform::gfx

// The engine's picture: one image of a width, height and pixel format that owns up to four device resources
// of different kinds. The device operations that create, copy, lock and fill the resources are GfxDevice's;
// the owner releases them (GfxDevice::ReleaseSurfaces) before it frees the record.
struct Texture {
    // Kinds (the low four flag bits; a texture may hold several).
    static constexpr uint32_t kKindImage = 0x1;        // image surface, system memory, lockable
    static constexpr uint32_t kKindRenderTarget = 0x2; // render-target surface
    static constexpr uint32_t kKindSystem = 0x4;       // system-memory texture: the master copy
    static constexpr uint32_t kKindDevice = 0x8;       // device texture
    static constexpr uint32_t kKindMask = 0xF;
    static constexpr uint32_t kFlagNoAlpha = 0x10;
    static constexpr uint32_t kFlagReadOnly = 0x100; // lock requests only
    static constexpr uint32_t kFlagResident = 0x400;
    static constexpr uint32_t kFlagKeyColor = 0x800;
    static constexpr uint32_t kFlagMipGenerated = 0x2000;
    static constexpr uint32_t kFlagMipFiles = 0x4000;
    static constexpr uint32_t kFlagExplicitFormat = 0x8000;
    static constexpr uint32_t kFlagRenderTarget = 0x40000;
    static constexpr uint32_t kFlagRenderTargetUsage = 0x80000;
    static constexpr uint32_t kFlagNoDepthSurface = 0x200000;
    static constexpr uint32_t kFlagOwnAlpha = 0x800000;
    static constexpr uint32_t kFlagNoCopy = 0x1000000;

    static constexpr uint32_t kDefaultFormat = 6;
    static constexpr uint32_t kUndefinedFormat = 255;

    Texture() { ClearEngineErrorText(); }
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    void* lockedBits = nullptr;
    // The depth-stencil surface of a render-target texture that has its own (no 0x200000).
    std::unique_ptr<Texture> depthSurface;
    // One reference held on each resource while it exists.
    platform::gfx::Surface* imageSurface = nullptr;
    platform::gfx::Surface* renderTargetSurface = nullptr;
    platform::gfx::Texture* systemTexture = nullptr;
    platform::gfx::Texture* deviceTexture = nullptr;
    uint32_t flags = 0;
    int32_t width = 0; // pixels
    int32_t height = 0;
    uint32_t bitsPerPixel = 0;
    int32_t pitch = 0; // bytes per row, written by every lock
    int32_t mipLevels = 1;
    uint32_t format = kDefaultFormat; // engine pixel-format code
    uint32_t keyColor = 0;            // 0xRRGGBB
    float idleTime = 0.0f; // seconds since the device copy was last bound; -1 after it was released
};
