/*
 * Counts the frames and, each time a running timer reaches one second, turns the count into the
 * text drawn on the screen. Init loads the font and raises the state that SetMode and Draw test
 * first, so both do nothing until a font has loaded. The engine keeps the font, which is looked up
 * by name at each use instead of being held as a member. Hidden or shown, Draw keeps the
 * one-second count running.
 */
#include "presentation/frame_rate_display.h"

#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/font.h"
#include "engine/gfx_device.h"
#include "engine/perf_timer.h"
#include "presentation/vidman.h"

namespace {

// The screen the text's position is given in.
constexpr float kVirtualWidth = 1024.0f;
constexpr float kVirtualHeight = 768.0f;
constexpr uint32_t kColour = 0xFFFFFF;
constexpr uint32_t kStyle1 = 0;
constexpr uint32_t kStyle2 = 64;
constexpr int32_t kBlendLevel = 2;

} // namespace

FrameRateDisplay::FrameRateDisplay() = default;

FrameRateDisplay::~FrameRateDisplay() = default;

int FrameRateDisplay::Init() {
    mode = kShown;
    frameCount = 0;
    timer = std::make_unique<PerfTimer>();
    timer->SetSource(PerfTimer::kSourcePerformanceCounter);
    // The text stays empty until Draw has completed a first second, so no old count shows after a
    // new Init.
    text[0] = '\0';
    y = kTextY;
    Engine* engine = gVidMan.engine.engine;
    if (engine == nullptr) {
        return 0;
    }
    engine->AddSearchPath(gConfig.OptionsFolder());
    MasArchive* archive = nullptr;
    if (Engine::OpenMasFile(&archive, kArchive) != kEngineOk || archive == nullptr) {
        return 0;
    }
    Font* font = nullptr;
    if (engine->LoadFont(&font, kFontFile, Font::kFlagBatched) == kEngineOk && font != nullptr) {
        font->SetColor(kColour);
        font->SetStyle(kStyle1, kStyle2);
        font->SetBlend(font->blendWord, kBlendLevel);
        // Width and height scale separately: a 2048 by 1536 screen gives 2 both ways, while a
        // screen that is not 4:3 stretches the glyphs along one axis.
        font->SetScale(static_cast<float>(gGfxDevice.screenWidth) / kVirtualWidth,
                       static_cast<float>(gGfxDevice.screenHeight) / kVirtualHeight);
        state = kAvailable;
    }
    Engine::CloseMasFile(archive);
    return 0;
}

void FrameRateDisplay::Free() {
    timer.reset();
    if (Engine* engine = gVidMan.engine.engine; engine != nullptr) {
        if (Font* font = engine->FindFont(kFont); font != nullptr) {
            engine->FreeFont(font);
        }
    }
    state = kUnavailable;
    mode = kHidden;
    frameCount = 0;
    x = 0;
    y = 0;
    std::memset(text, 0, sizeof text);
}

void FrameRateDisplay::SetMode(int32_t newMode) {
    if (state == kUnavailable) {
        return;
    }
    mode = newMode;
    if (timer != nullptr) {
        timer->Start();
    }
    frameCount = 0;
    if (mode == kHidden) {
        if (Engine* engine = gVidMan.engine.engine; engine != nullptr) {
            if (Font* font = engine->FindFont(kFont); font != nullptr) {
                font->UnbindTexture();
            }
        }
    }
}

void FrameRateDisplay::Draw() {
    if (state == kUnavailable || timer == nullptr) {
        return;
    }
    ++frameCount;
    const bool second = timer->GetRunningSeconds() >= 1.0;
    if (mode == kHidden) {
        // The second is restarted while hidden too, but the text is left as it was.
        if (second) {
            timer->Start();
            frameCount = 0;
        }
        return;
    }
    if (second) {
        // The current frame is already counted: if the 60th call is the first to find a full
        // second, the text becomes 60.
        std::snprintf(text, sizeof text, "%d", frameCount);
        timer->Start();
        frameCount = 0;
    }
    x = kTextX;
    Engine* engine = gVidMan.engine.engine;
    Font* font = engine != nullptr ? engine->FindFont(kFont) : nullptr;
    if (font == nullptr) {
        return;
    }
    gVidMan.BeginFrame();
    font->DrawText(text, x, y, nullptr);
    gVidMan.EndFrame();
}
