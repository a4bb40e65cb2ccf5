/*
 * Holds the global replay controller, whose life-cycle methods trace their entry and return 0;
 * Setup also puts the state back to off.
 */
#include "game/replay.h"

#include "core/trace_log.h"
#include "presentation/specialfx.h"

ReplayController gReplayController;

int ReplayController::Setup() {
    TRACE(2, "Entered ReplayController::Setup()");
    state = kOff;
    return 0;
}

int ReplayController::Init() {
    TRACE(2, "Entered ReplayController::Init()");
    return 0;
}

int ReplayController::Restart() {
    TRACE(2, "Entered ReplayController::Restart()");
    return 0;
}

int ReplayController::Post() {
    TRACE(2, "Entered ReplayController::Post()");
    return 0;
}

int ReplayController::Exit() {
    TRACE(2, "Entered ReplayController::Exit()");
    return 0;
}

void ReplayController::PlaybackStep() {}

void ReplayController::RecordIncoming() {}

void ReplayController::RecordLocal() {
    // The effects frame is run from here during playback alone; while off or recording this step
    // does nothing.
    if (state == kPlayback) {
        gSpecialFX.Frame();
    }
}
