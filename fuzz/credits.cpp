// The credits roll's file ("credits.txt"): its lines, headers and logo names read by the roll, then drawn
// through the menus' manager with a pointer dragging the roll, as the credits page does every frame.
#include <cstdint>

#include "core/config.h"
#include "gui/app_gizmo_man.h"
#include "gui/credits_animation.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("credits.txt", data, size);
    gConfig.SetFolder(ConfigFolder::Options, "");
    AppGizmoMan manager;
    CreditsAnimation roll;
    roll.manager = &manager;
    roll.top = 100;
    roll.bottom = 500;
    roll.left = 200;
    roll.right = 600;
    roll.Refresh();
    for (int frame = 0; frame < 3; ++frame) {
        int top = 600;
        int bottom = 0;
        int left = 800;
        int right = 0;
        roll.DrawContents(top, bottom, left, right);
        roll.held = static_cast<uint8_t>(frame == 1);
    }
    return 0;
}
