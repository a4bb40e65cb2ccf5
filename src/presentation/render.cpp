#include "presentation/render.h"

#include <cstring>

#include "core/config.h"
#include "core/dict.h"
#include "core/trace_log.h"
#include "engine/gfx_device.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "game/hwinput.h"
#include "game/message_center.h"
#include "presentation/vidman.h"
#include "track/weather.h"

Render gRender;

namespace {

// The key code of F12 without modifiers.
constexpr uint16_t kScreenshotKey = 88;
constexpr int kScreenshotLevel = 3;

// The whole screen into the configuration's per-user folder (the current folder when it has none).
void TakeScreenshot() {
    Texture* screen = gGfxDevice.backBufferTexture;
    if (!gVidMan.HasDevice() || screen == nullptr) {
        return;
    }
    const char* folder = gConfig.PerUserFolder();
    if (screen->SaveScreenshot(0, 0, gVidMan.displayWidth, gVidMan.displayHeight,
                               folder[0] != '\0' ? folder : nullptr) == 0) {
        char text[MessageCenter::kLineSize];
        gDictionary.Translate("Screen Saved", text, sizeof(text));
        gMessageCenter.Post(text, kScreenshotLevel, MessageCenter::kLevelColour);
    }
}

} // namespace

int Render::Init() {
    TRACE(2, "Entered Render::Init()");
    return 0;
}

int Render::Restart() {
    TRACE(2, "Entered Render::Restart()");
    std::memset(visible, 1, sizeof(visible));
    return 0;
}

void Render::Frame() {
    const Keyboard& keyboard = gHWInput.keyboard;
    for (int i = 0; i < keyboard.eventCount && i < Keyboard::kMaxEvents; ++i) {
        if (keyboard.keyEvents[i] == kScreenshotKey) {
            TakeScreenshot();
        }
    }
    if (gVidMan.scene != nullptr && gVidMan.HasDevice()) {
        // The sky box and cloud layers about this frame's eye, faded for the weather shown.
        gWeather.sky.Update();
        gVidMan.scene->Render();
    }
}

int Render::Post() {
    TRACE(2, "Entered Render::Post()");
    return 0;
}
