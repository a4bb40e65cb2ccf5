/*
 * Draws the scene of a running replay into a rectangle of a menu page. OnPictureChanged puts the
 * gizmo on the manager's top-draw list; DrawContents then checks that the menu picture is done and
 * a scene is there, moves the camera on and calls RenderInto, which borrows the main view's
 * viewport for one frame.
 */
#include "gui/replay_display.h"

#include <cmath>

#include "engine/gfx_device.h"
#include "engine/scene.h"
#include "engine/view.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "gui/gizmo_man.h"
#include "presentation/camera.h"
#include "presentation/cockpit_display.h"
#include "presentation/render.h"
#include "presentation/vidman.h"
#include "replay/replay.h"

namespace {

bool DrivingSchool() {
    return gPlayerFile.settingsType.value == static_cast<int>(GameMode::DrivingSchool);
}

} // namespace

void ReplayDisplayGizmo::OnPageEnter() {
    framesDrawn = 0;
    gHWInput.ApplyAxisSettings();
    gHWInput.SetControlModes();
    gHWInput.SetKeyModes();
    // In the driving school the camera is left as it is, and DrawContents leaves out the cockpit.
    if (!DrivingSchool()) {
        gCamMan.ApplyPlayerCameraChoice();
        gCamMan.RefreshActiveCamera();
    }
}

int ReplayDisplayGizmo::OnPictureChanged() {
    if (manager != nullptr) {
        manager->AddTopDraw(this, false);
    }
    return 0;
}

int ReplayDisplayGizmo::DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) {
    // Set before the checks, so the caller gets the rectangle even when nothing is drawn.
    outTop = top;
    outBottom = bottom;
    outLeft = left;
    outRight = right;
    if (manager == nullptr || manager->DrawStage() != GizmoMan::kDrawn ||
        !gReplayController.IsPlayingBack() || gVidMan.scene == nullptr || !gVidMan.HasDevice()) {
        return 0;
    }
    View* view = gVidMan.scene->FindView("MAINVIEW");
    if (view == nullptr) {
        return 0;
    }
    if (!DrivingSchool()) {
        gCockpitDisplay.Draw();
    }
    // The camera has to move before the scene is drawn, or the picture would show the previous
    // frame's view.
    gCamMan.Update();
    RenderInto(*view);
    gRender.SaveScreenshots();
    ++framesDrawn;
    return 0;
}

void ReplayDisplayGizmo::RenderInto(View& view) {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    view.GetViewport(&x, &y, &width, &height);
    // The menu screen's rectangle in the display's whole pixels, its edges rounded: fractions of the display
    // truncated would leave the box's last column or row to the page. (The whole screen is the game's own
    // frame: the viewer's Watch button closes the page.)
    const double sx = static_cast<double>(gGfxDevice.screenWidth) / kMenuWidth;
    const double sy = static_cast<double>(gGfxDevice.screenHeight) / kMenuHeight;
    // The size is taken from the rounded edges. On a screen 1024 wide sx is 1.28: left 105 gives
    // 134 and right 206 gives 264, so the width is 130, where rounding 101 * 1.28 by itself would
    // give 129.
    const long x0 = std::lround(left * sx);
    const long y0 = std::lround(top * sy);
    view.SetViewport(static_cast<float>(x0), static_cast<float>(y0),
                     static_cast<float>(std::lround(right * sx) - x0),
                     static_cast<float>(std::lround(bottom * sy) - y0), 1);
    gVidMan.BeginFrame();
    gRender.DrawScene();
    gVidMan.EndFrame();
    // The main view is shared, so whatever uses it next must find its old viewport again.
    view.SetViewport(static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                     static_cast<float>(height), 1);
}
