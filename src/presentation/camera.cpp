#include "presentation/camera.h"

#include "core/trace_log.h"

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
