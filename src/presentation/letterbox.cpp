/*
 * Draws two black bars over the back buffer, their size following fraction, which moves toward
 * target at rate per second. Open and Close set the target and the rate; Step does the moving, the
 * drawing and the HUD switching, so it has to run each frame. The flag hudHidden records that the
 * bars themselves turned the HUD off, and only then do they turn it on again.
 */
#include "presentation/letterbox.h"

#include <algorithm>

#include "engine/gfx_device.h"
#include "engine/texture.h"
#include "game/game_clock.h"
#include "presentation/vidman.h"

Letterbox gLetterbox;
Letterbox::Links Letterbox::links;

namespace {

void SetHud(bool shown) {
    if (Letterbox::links.setHud != nullptr) {
        Letterbox::links.setHud(shown);
    }
}

} // namespace

void Letterbox::Reset() {
    fraction = 0.0f;
    target = 0.0f;
    rate = 1.0f;
    width = 0.0f;
    height = 0.0f;
    initialised = false;
    if (hudHidden) {
        SetHud(true);
        hudHidden = false;
    }
}

void Letterbox::Init() {
    Reset();
    width = static_cast<float>(gVidMan.displayWidth);
    height = static_cast<float>(gVidMan.displayHeight);
    initialised = true;
}

void Letterbox::Open(float seconds) {
    target = 1.0f;
    rate = seconds > 0.0f ? 1.0f / seconds : 1.0f;
}

void Letterbox::Close(float seconds) {
    target = 0.0f;
    if (seconds > 0.0f) {
        rate = 1.0f / seconds;
        return;
    }
    rate = 1.0f;
    Step();
}

void Letterbox::Step() {
    if (fraction <= 0.0f) {
        if (hudHidden) {
            SetHud(true);
            hudHidden = false;
        }
    } else if (!hudHidden && links.hudShown != nullptr && links.hudShown()) {
        SetHud(false);
        hudHidden = true;
    }
    Texture* screen = gGfxDevice.backBufferTexture;
    if (fraction > 0.0f && gVidMan.HasDevice() && screen != nullptr) {
        const float bar = kFullBar * fraction * height;
        FillRect top;
        top.width = static_cast<int32_t>(width);
        top.height = static_cast<int32_t>(bar);
        top.colour = kBarColour;
        screen->FillRect(top);
        FillRect bottom = top;
        bottom.y = static_cast<int32_t>(height - bar);
        // The extra pixel makes up for truncation: at height 768 a full bar is 76.8, so y is 691
        // and 77 rows reach the bottom edge, where 76 would leave a line.
        bottom.height = static_cast<int32_t>(bar + 1.0f);
        screen->FillRect(bottom);
    }
    const float step = static_cast<float>(gClock.frameTime) * rate;
    if (fraction < target) {
        fraction = std::min(fraction + step, target);
    } else if (fraction > target) {
        fraction = std::max(fraction - step, target);
    }
}
