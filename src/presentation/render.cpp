/*
 * Runs the render step of a frame: Frame saves the screenshots asked for by key events, then
 * DrawScene updates the sky, hides or brings back cars and has the scene drawn. CullVehicles ranks
 * the cars by CullValue around the viewed car and acts only where its choice differs from the
 * flags in visible, which carry over from frame to frame. Init and Post only trace.
 */
#include "presentation/render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "core/config.h"
#include "core/dict.h"
#include "core/math_helpers.h"
#include "core/trace_log.h"
#include "engine/gfx_device.h"
#include "engine/instance.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "game/hwinput.h"
#include "game/message_center.h"
#include "game/plrfile.h"
#include "presentation/camera.h"
#include "presentation/camera_def.h"
#include "presentation/vidman.h"
#include "track/weather.h"
#include "vehicle/dynman.h"

Render gRender;

namespace {

constexpr int kScreenshotLevel = 3;
// Cars behind the camera count as this much nearer along its axis.
constexpr float kBehindWeight = 0.4f;

// The whole screen into the configuration's per-user folder (the current folder when it has none).
void TakeScreenshot() {
    Texture* screen = gGfxDevice.backBufferTexture;
    if (!gVidMan.HasDevice() || screen == nullptr) {
        return;
    }
    const char* folder = gConfig.PerUserFolder();
    // SaveScreenshot gives 0 on success, so the message appears only for a picture that was
    // written.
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
    // The next CullVehicles compares with these flags, so a car it then finds too far counts as a
    // change and is hidden.
    std::memset(visible, 1, sizeof(visible));
    return 0;
}

void Render::Frame() {
    SaveScreenshots();
    DrawScene();
}

void Render::SaveScreenshots() {
    const Keyboard& keyboard = gHWInput.keyboard;
    // Two F12 events in one frame give two screenshots. The second bound keeps the index inside
    // keyEvents whatever the count says.
    for (int i = 0; i < keyboard.eventCount && i < Keyboard::kMaxEvents; ++i) {
        if (keyboard.keyEvents[i] == kScreenshotKey) {
            TakeScreenshot();
        }
    }
}

void Render::DrawScene() {
    // A scene loaded without a device (headless) has nothing to draw with, even when a device is open.
    const bool drawing = gVidMan.scene != nullptr && gVidMan.HasDevice() &&
                         (gVidMan.scene->settings & Scene::kSettingNoDevice) == 0;
    if (drawing) {
        // The sky box and cloud layers about this frame's eye, faded for the weather shown.
        gWeather.sky.Update();
    }
    // Comes before Render so that this frame already shows the new choice. It also runs when
    // nothing is drawn, which keeps the flags current.
    CullVehicles();
    if (drawing) {
        gVidMan.scene->Render();
    }
}

float Render::CullValue(const float (&offset)[3]) {
    // An offset of (0, 0, -10) counts as -4 along the axis and gives 16, while (0, 0, 10) gives
    // 100. The values are squared distances, which is enough for ranking.
    const float along = offset[2] < 0.0f ? offset[2] * kBehindWeight : offset[2];
    const float value = offset[0] * offset[0] + offset[1] * offset[1] + along * along;
    // A car whose place is not a number is the farthest: the sort needs an order, and NaN has none.
    return std::isnan(value) ? std::numeric_limits<float>::infinity() : value;
}

void Render::CullVehicles() {
    const int n = std::clamp(gDynMan.vehicleCount, 0, kSlotCount);
    const int most = gPlayerFile.maxVisibleVehicles.value;
    const CameraDef* camera = gCamMan.CurrentCameraOf();
    const bool trackside = camera != nullptr && (camera->type == CameraDef::kTypeStatic ||
                                                 camera->type == CameraDef::kTypeTracking);
    uint8_t wanted[kSlotCount];
    if (trackside || n <= most) {
        std::memset(wanted, 1, sizeof(wanted));
    } else {
        const VehicleSlot* viewed = gDynMan.viewed;
        // Leaves the flags and the cars as the last pass set them.
        if (viewed == nullptr) {
            return;
        }
        const float* o = camera != nullptr ? camera->orientation : nullptr;
        const EulerAngles angles{o != nullptr ? o[0] : 0.0f,
                                 std::numbers::pi_v<float> - (o != nullptr ? o[1] : 0.0f),
                                 o != nullptr ? o[2] : 0.0f};
        const Matrix3 m = EulerToMatrix(angles);
        const float* reference = viewed->vehicle.position;
        for (int i = 0; i < n; ++i) {
            const float* p = gDynMan.slots[i].vehicle.position;
            const float d[3] = {p[0] - reference[0], p[1] - reference[1], p[2] - reference[2]};
            float axes[3];
            for (int k = 0; k < 3; ++k) {
                // Multiplies by the columns of the matrix, the transposed product, which turns a
                // world offset into the camera's axes.
                axes[k] = m.m[0][k] * d[0] + m.m[1][k] * d[1] + m.m[2][k] * d[2];
            }
            values_[i] = CullValue(axes);
            sorted_[i] = values_[i];
        }
        // Only the copy is sorted; values_ stays in slot order for the comparison below.
        std::sort(sorted_, sorted_ + n);
        // In range, since n is greater than most here. With most = 3 and values 0, 4, 9, 16, 25
        // the threshold is 16 and three cars are drawn; cars that tie with the threshold are all
        // culled.
        const float threshold = sorted_[std::max(most, 0)];
        for (int i = 0; i < n; ++i) {
            wanted[i] = values_[i] < threshold ? 1 : 0;
        }
    }
    for (int i = 0; i < n; ++i) {
        if (wanted[i] == visible[i]) {
            continue;
        }
        visible[i] = wanted[i];
        VehicleGeometry& geometry = gDynMan.slots[i].vehicle.geometry;
        if (wanted[i] != 0) {
            geometry.SetViewMode(geometry.viewMode);
        } else if (Instance* top = geometry.body.instance; top != nullptr) {
            top->SetEnabled(0, 0, 1, 0);
            top->SetEnabled(1, 0, 0, 0);
            top->SetShadowActive(0, 1, 0);
        }
    }
}

int Render::Post() {
    TRACE(2, "Entered Render::Post()");
    return 0;
}
