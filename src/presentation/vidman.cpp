#include "presentation/vidman.h"

#include <algorithm>

#include "core/config.h"
#include "core/trace_log.h"
#include "game/game.h"
#include "game/osman.h"
#include "platform/clock.h"

VidMan gVidMan;

int VidMan::Enter() {
    TRACE(2, "Entered VidMan::Enter()");
    if (gOSMan.CreateWindows(displayWidth, displayHeight, gConfig.Windowed()) != 0) {
        return 1;
    }
    lastCounter_ = platform::PerformanceCounter();
    return 0;
}

int VidMan::Setup() {
    TRACE(2, "Entered VidMan::Setup()");
    return 0;
}

void VidMan::SelectDevice(int) {}

int VidMan::Init() {
    TRACE(2, "Entered VidMan::Init()");
    return 0;
}

int VidMan::Restart() {
    TRACE(2, "Entered VidMan::Restart()");
    sessionTime = 0.0;
    frameTime = 0.0;
    timeScale = kTimeScales[0];
    lastCounter_ = platform::PerformanceCounter();
    return 0;
}

int VidMan::Post() {
    TRACE(2, "Entered VidMan::Post()");
    return 0;
}

int VidMan::Exit() {
    TRACE(2, "Entered VidMan::Exit()");
    // A start that failed before the windows were made has none to destroy.
    if (gOSMan.renderWindow != nullptr || gOSMan.frameWindow != nullptr) {
        gOSMan.DestroyWindows();
    }
    return 0;
}

void VidMan::BeginFrame() {}

void VidMan::EndFrame() {}

void VidMan::Frame() {
    UpdateClock();
}

void VidMan::UpdateClock() {
    const uint64_t now = platform::PerformanceCounter();
    const uint64_t frequency = platform::PerformanceFrequency();
    double seconds = 0.0;
    if (lastCounter_ != 0 && frequency != 0 && now >= lastCounter_) {
        seconds = static_cast<double>(now - lastCounter_) / static_cast<double>(frequency);
    }
    lastCounter_ = now;
    AdvanceClock(seconds);
}

void VidMan::AdvanceClock(double seconds) {
    frameTime = seconds;
    runTime += seconds;
    if (!gGame.IsPaused()) {
        sessionTime += std::min(seconds * timeScale, kMaxSessionStep);
    }
}

void VidMan::SetTimeScale(int index) {
    if (index >= 0 && index < kTimeScaleCount) {
        timeScale = kTimeScales[index];
    }
}
