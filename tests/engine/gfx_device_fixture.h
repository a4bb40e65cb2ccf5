/*
 * Gives tests a newly created device behind the global gGfxDevice, with the means to see what it
 * sent and what it drew. Setup goes from the Direct3D object to the adapter description to the
 * device, and teardown releases the device before the Direct3D object. A test can then compare
 * three things: the send counters kept by gGfxDevice, the state values read back from the device
 * itself, and the pixels of the back buffer. The global is shared by the whole process, so a
 * change made to it lasts until something puts it back.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/adapter_list.h"
#include "engine/bitmap2d.h"
#include "engine/engine_error.h"
#include "engine/gfx_device.h"
#include "engine/texture.h"
#include "platform/gfx/gfx_image.h"

namespace gfxdevicetest {

namespace gfx = platform::gfx;

inline std::string ErrorText() {
    return gEngineError.text;
}

// The engine's device on adapter 0: a windowed device of 64 x 64 with a 32-bit back buffer (engine code 8)
// in a window of its own. Every test leaves the global device as it found it: no Direct3D object, strategy
// 0, the switches at their construction values and the screen size the test found.
class GfxDeviceTest : public testing::Test {
protected:
    static constexpr int32_t kWidth = 64;
    static constexpr int32_t kHeight = 64;

    // The screen size is saved before anything else, since TearDown writes it back after the
    // device is gone. A failed ASSERT leaves SetUp early and skips the test body, but TearDown
    // still runs, so its calls can also meet a device that was never created.
    void SetUp() override {
        savedScreen_[0] = gGfxDevice.screenWidth;
        savedScreen_[1] = gGfxDevice.screenHeight;
        ASSERT_EQ(gGfxDevice.CreateDirect3D(), kEngineOk);
        adapter_ = std::make_unique<AdapterInfo>(0);
        ASSERT_EQ(gGfxDevice.FillAdapterInfo(adapter_.get()), kEngineOk);
        ASSERT_EQ(CreateDevice(), kEngineOk) << ErrorText();
        // Creating the device sends states of its own. Counting starts after them, so a test sees
        // only the sends it caused.
        gGfxDevice.ResetSendCounters();
    }

    void TearDown() override {
        // The device goes before the Direct3D object it was created from.
        gGfxDevice.ReleaseDevice();
        gGfxDevice.ReleaseDirect3D();
        gGfxDevice.SetVertexBufferStrategy(0);
        gGfxDevice.SetDynamicBufferOptions(1, GfxDevice::kSharedVertexMinimum,
                                           GfxDevice::kSharedVertexMinimum, GfxDevice::kSharedIndexMinimum,
                                           GfxDevice::kShadowBufferVertices);
        gGfxDevice.vertexShaderSwitch = 0;
        gGfxDevice.multiPassSwitch = 1;
        gGfxDevice.tileRenderer = 0;
        gGfxDevice.squareTargetSide = 512;
        gGfxDevice.SetModeLimits(640, 480, 3072, 1200);
        gGfxDevice.screenWidth = savedScreen_[0];
        gGfxDevice.screenHeight = savedScreen_[1];
    }

    // Tests also call this with a device already in place, to start again from freshly filled
    // caches. The result is an engine code, and ErrorText() holds the text that goes with a
    // failure.
    int CreateDevice(uint32_t flags = GfxDevice::kDeviceWindowed, int32_t code = 8) {
        return gGfxDevice.CreateDevice(adapter_.get(), nullptr, kWidth, kHeight, code, flags, 0);
    }

    gfx::Device* Device() const { return gGfxDevice.device; }

    // Asks the device and not the engine's cache, so a test can tell a value that was sent from
    // one that was only cached. A failed query reads as 0.
    uint32_t RenderState(gfx::RenderState state) const {
        uint32_t value = 0;
        Device()->GetRenderState(state, &value);
        return value;
    }

    uint32_t StageState(uint32_t stage, gfx::TextureStageState type) const {
        uint32_t value = 0;
        Device()->GetTextureStageState(stage, type, &value);
        return value;
    }

    // Render-state sends since the counters were last reset, every state together.
    uint32_t TotalRenderStateSends() const {
        uint32_t total = 0;
        for (uint32_t n : gGfxDevice.renderStateSends) {
            total += n;
        }
        return total;
    }

    uint32_t TotalStageStateSends() const {
        uint32_t total = 0;
        for (const auto& stage : gGfxDevice.stageStateSends) {
            for (uint32_t n : stage) {
                total += n;
            }
        }
        return total;
    }

    // The pixels of a surface as 0xAARRGGBB words, rows top-down.
    static std::vector<uint32_t> ReadSurface(gfx::Surface* surface) {
        gfx::SurfaceDesc desc;
        EXPECT_EQ(surface->GetDesc(&desc), gfx::kOk);
        gfx::Surface* copy = nullptr;
        // The copy has one fixed format, so the caller gets the same word layout whatever format
        // the surface has.
        EXPECT_EQ(gGfxDevice.device->CreateImageSurface(desc.width, desc.height, gfx::kFmtA8R8G8B8, &copy),
                  gfx::kOk);
        EXPECT_EQ(gfx::LoadSurfaceFromSurface(copy, nullptr, surface, nullptr, gfx::kFilterNone, 0),
                  gfx::kOk);
        gfx::LockedRect locked;
        EXPECT_EQ(copy->LockRect(&locked, nullptr, gfx::kLockReadOnly), gfx::kOk);
        std::vector<uint32_t> pixels(static_cast<size_t>(desc.width) * desc.height);
        for (uint32_t y = 0; y < desc.height; ++y) {
            // Rows are copied one at a time because the pitch may be larger than the row: 64
            // pixels take 256 bytes, and the next row starts at the pitch.
            std::memcpy(&pixels[static_cast<size_t>(y) * desc.width],
                        static_cast<const uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch,
                        desc.width * 4);
        }
        copy->UnlockRect();
        copy->Release();
        return pixels;
    }

    static std::vector<uint32_t> ReadBackBuffer() {
        return ReadSurface(gGfxDevice.backBufferTexture->renderTargetSurface);
    }

    // The top byte is masked off, so expected values are written as 0xRRGGBB. With the default
    // width, (2, 60) is element 60 * 64 + 2 = 3842; a surface of another width must pass its own.
    static uint32_t At(const std::vector<uint32_t>& pixels, int32_t x, int32_t y, int32_t width = kWidth) {
        return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF;
    }

    // A texture with a system-memory master of the code's format, every pixel of level 0 set to the
    // 0xAARRGGBB colour (converted).
    static std::unique_ptr<Texture> SolidTexture(int32_t width, int32_t height, uint32_t argb,
                                                 uint32_t code = 8, int32_t mipLevels = 1) {
        auto texture = std::make_unique<Texture>();
        texture->width = width;
        texture->height = height;
        texture->format = code;
        // Codes 5 and 6 are the 16-bit ones here; any other code is treated as 32-bit.
        texture->bitsPerPixel = code == 5 || code == 6 ? 16 : 32;
        texture->mipLevels = mipLevels;
        texture->flags = Texture::kKindSystem;
        EXPECT_EQ(gGfxDevice.CreateSurfaces(texture.get(), mipLevels), kEngineOk) << ErrorText();
        std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, argb);
        gfx::SurfaceDesc desc;
        texture->systemTexture->GetLevelDesc(0, &desc);
        gfx::LockedRect locked;
        EXPECT_EQ(texture->systemTexture->LockRect(0, &locked, nullptr, 0), gfx::kOk);
        // The target format is read from the created level, so the fill follows what
        // CreateSurfaces chose. Levels below 0 are not written.
        EXPECT_EQ(gfx::ConvertPixels(desc.format, locked.bits, locked.pitch, gfx::kFmtA8R8G8B8, pixels.data(),
                                     width * 4, static_cast<uint32_t>(width), static_cast<uint32_t>(height)),
                  gfx::kOk);
        texture->systemTexture->UnlockRect(0);
        return texture;
    }

    // Releases a texture's surfaces when the test ends, also after a failed assertion.
    struct TextureReleaser {
        void operator()(Texture* texture) const {
            // The surfaces are released while the Texture that refers to them still exists.
            gGfxDevice.ReleaseSurfaces(texture);
            delete texture;
        }
    };
    using HeldTexture = std::unique_ptr<Texture, TextureReleaser>;

    // Moves ownership to the releasing deleter. The result must be destroyed before the device is,
    // as the deleter works through gGfxDevice.
    static HeldTexture Hold(std::unique_ptr<Texture> texture) { return HeldTexture(texture.release()); }

    // Kept for the whole test because each CreateDevice call passes it again.
    std::unique_ptr<AdapterInfo> adapter_;

private:
    int32_t savedScreen_[2] = {};
};

} // namespace gfxdevicetest
