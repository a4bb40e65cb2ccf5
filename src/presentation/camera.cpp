#include "presentation/camera.h"

#include "core/trace_log.h"
#include "game/plrfile.h"

CamMan gCamMan;

int CamMan::Init() {
    TRACE(2, "Entered CamMan::Init()");
    return 0;
}

int CamMan::Restart() {
    TRACE(2, "Entered CamMan::Restart()");
    return 0;
}

void CamMan::Update() {}

int CamMan::Post() {
    TRACE(2, "Entered CamMan::Post()");
    return 0;
}

void CamMan::SetMode(int newMode, int) {
    mode = newMode;
}

int CamMan::IsOnboardView() const {
    switch (mode) {
    case kModeNose:
        return 3;
    case kModeCockpit:
        return 1;
    case kModeTVCockpit:
        return gPlayerFile.shadowsInTVCockpit.value == 0 ? 1 : 0;
    default:
        return 0;
    }
}
