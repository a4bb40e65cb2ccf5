#include "race/pitstop_manager.h"

#include "core/trace_log.h"

PitStopManager gPitStopManager;

int PitStopManager::Init() {
    TRACE(2, "Entered PitStopManager::Init()");
    carsInPitLane = 0;
    return 0;
}

int PitStopManager::Restart() {
    TRACE(2, "Entered PitStopManager::Restart()");
    carsInPitLane = 0;
    return 0;
}
