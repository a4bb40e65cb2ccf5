#pragma once

#include "race/steward.h"
#include "track/session_rules.h"
#include "track/track_sectors.h"
#include "vehicle/ai_driver.h"

// Race control and the session's rules as a program that has run no session has them: a test that runs a
// session leaves its laps scale, lap limit, timed span and flag segments behind otherwise.
inline void ResetRaceControl() {
    gSteward = Steward();
    gSessionRules = SessionRules();
    gTrackSectors = TrackSectors();
    AIDriver::startFlag = 0;
}
