#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/gfx_device.h"
#include "engine/texture.h"
#include "engine_support/surface_pixels.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "game_support/gui_test_gizmos.h"
#include "gui/gizmo_draw.h"
#include "gui/gizmo_man.h"
#include "lib/font_page.h"
#include "lib/images.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_image.h"
#include "presentation/vidman.h"
#include "temp_dir.h"

namespace guigfx {

namespace gfx = platform::gfx;

constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;

// Pixels as 0xRRGGBB words, rows top-down.
using Picture = std::vector<uint32_t>;

inline uint32_t At(const Picture& p, int32_t x, int32_t y, int32_t width = kWidth) {
    return p[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
}

inline bool Near(uint32_t a, uint32_t b, int tolerance = 2) {
    for (int shift = 0; shift <= 16; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance) {
            return false;
        }
    }
    return true;
}

// The top-left width x height pixels of a texture's system-memory level 0 (BBUF's picture).
inline Picture ReadTexture(Texture* texture, int32_t width = kWidth, int32_t height = kHeight) {
    Picture pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    gfx::LockedRect locked;
    EXPECT_EQ(texture->systemTexture->LockRect(0, &locked, nullptr, gfx::kLockReadOnly), gfx::kOk);
    for (int32_t y = 0; y < height; ++y) {
        const auto* row =
            reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.bits) +
                                              static_cast<size_t>(y) * static_cast<size_t>(locked.pitch));
        for (int32_t x = 0; x < width; ++x) {
            pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                row[x] & 0xFFFFFF;
        }
    }
    texture->systemTexture->UnlockRect(0);
    return pixels;
}

// Writes over BBUF's picture behind the platform's back: the change is not marked for upload.
inline void PaintBehindTheBack(Texture* texture, uint32_t argb) {
    gfx::LockedRect locked;
    ASSERT_EQ(texture->systemTexture->LockRect(0, &locked, nullptr, gfx::kLockNoDirtyUpdate), gfx::kOk);
    for (int32_t y = 0; y < texture->height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) +
                                                static_cast<size_t>(y) * static_cast<size_t>(locked.pitch));
        std::fill(row, row + texture->width, argb);
    }
    texture->systemTexture->UnlockRect(0);
}

// The back buffer as 0xRRGGBB words.
inline Picture ReadBackBuffer() {
    return ReadSurfacePixels(gGfxDevice.backBufferTexture->renderTargetSurface);
}

// The engine with an 800 x 600 32-bit device on SDL's offscreen driver, the GUI's bitmaps made, a scratch
// folder searched for pictures and fonts, and a gizmo manager (made by the test) that goes before them.
class GuiDrawTest : public testing::Test {
protected:
    void SetUp() override {
        savedScreen_[0] = gGfxDevice.screenWidth;
        savedScreen_[1] = gGfxDevice.screenHeight;
        savedFormat_ = gGfxDevice.screenFormatCode;
        ASSERT_EQ(EngineHandle::Create(gVidMan.engine, 0, 0, 0, 0), kEngineOk);
        Engine& engine = *gVidMan.engine.engine;
        ASSERT_GE(engine.GetCount(), 1) << gEngineError.text;
        ASSERT_EQ(gGfxDevice.CreateDevice(engine.GetAdapter(0), nullptr, kWidth, kHeight, 8,
                                          GfxDevice::kDeviceWindowed, 0),
                  kEngineOk)
            << gEngineError.text;
        gGfxDevice.screenWidth = kWidth;
        gGfxDevice.screenHeight = kHeight;
        // Font pages take the display's format: 32-bit, whatever an earlier test chose.
        gGfxDevice.screenFormatCode = 8;
        engine.AddSearchPath(dir_.Path().c_str());
        ASSERT_EQ(gGizmoDraw.Init(), 0) << gEngineError.text;
        gFrontEndState = kFrontEndFrameInProgress;
        gFullRepaintCountdown = 0;
        man_ = std::make_unique<TestGizmoMan>();
    }

    void TearDown() override {
        man_.reset();
        // A key a test typed stays in the keyboard's list until the next poll: the next test's first frame
        // would route it (an Enter clicks a page's Enter button).
        gHWInput.keyboard.ClearAll();
        gFrontEndState = -2;
        gFullRepaintCountdown = 2;
        gGizmoDraw.Exit();
        if (gVidMan.engine.engine != nullptr) {
            gVidMan.engine.engine->RemoveSearchPath(dir_.Path().c_str());
            gVidMan.engine.engine->CloseDevice();
            EngineHandle::Destroy(gVidMan.engine);
        }
        gGfxDevice.screenWidth = savedScreen_[0];
        gGfxDevice.screenHeight = savedScreen_[1];
        gGfxDevice.screenFormatCode = savedFormat_;
    }

    void WriteBmp(const std::string& name, const tools::Image& image) {
        ASSERT_TRUE(tools::WriteFileBytes(dir_.File(name), tools::EncodeBmp(image, tools::BmpFormat::k24)));
    }

    // The built-in font, twice its size, white, as "GUIFONT.BMP".
    void WriteFont() {
        tools::Image page;
        std::string error;
        ASSERT_TRUE(tools::BuildFontPage(tools::BuiltInFontLayout(2), tools::BuiltInFontGlyphs(2, 0xFFFFFFFF),
                                         page, &error))
            << error;
        WriteBmp("GUIFONT.BMP", page);
    }

    TempDir dir_;
    DirtyRectPoolScope pool_;
    std::unique_ptr<TestGizmoMan> man_;
    int32_t savedScreen_[2] = {};
    uint32_t savedFormat_ = 0;
};

} // namespace guigfx
