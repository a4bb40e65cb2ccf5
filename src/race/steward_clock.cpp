/*
 * Drives everything in a session that follows from the session clock: timed phase changes, the
 * start board, the pit-exit light and the count-down lines. UpdateClock compares the clock with
 * the phase start and session end held in gSessionRules, so machines with the same rules and clock
 * reach the same phase without a message. The start lights are the exception: EndOfGridSpan parks
 * their times at FLT_MAX, and PostStartLights sends the real ones as absolute session times.
 * CheckJumpStarts and AllLinedUp both question the cars' scoring through CheckStart, with
 * different flags.
 */
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "core/dict.h"
#include "core/trace_log.h"
#include "game/commentary_stats.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/message_center.h"
#include "game/plrfile.h"
#include "game/race_control_message.h"
#include "game/random_table.h"
#include "game/replay_status.h"
#include "race/steward.h"
#include "track/session_rules.h"
#include "vehicle/dynman.h"
#include "vehicle/scoring.h"

namespace {

float ClockNow() {
    return static_cast<float>(gClock.sessionTime);
}

bool ClockGridWalkOn() {
    return gPlayerFile.gridWalkthrough[0].value != 0;
}

bool ClockFormationLapOn() {
    return gPlayerFile.formationLap[0].value != 0;
}

// "%s%02d:%02d" of the label and the whole minutes and seconds of t (s), truncated.
void CountdownLine(char* out, size_t size, float t, const char* label) {
    // Minutes are not folded into hours: 3725.8 s gives "62:05".
    const long whole = static_cast<long>(t);
    std::snprintf(out, size, "%.63s%02ld:%02ld", label, whole / 60, whole % 60);
}

} // namespace

void Steward::UpdateClock() {
    const float now = ClockNow();
    SessionRules& rules = gSessionRules;
    const int session = gSession.sessionType;
    const int phase = gSession.racePhase;
    if (session >= kSessionPractice1 && session <= kSessionWarmup) {
        gCommentaryStats.OnSessionTimeLeft(static_cast<double>(rules.sessionEnd) - now,
                                           gClock.scaledFrameTime);
        if (phase == kPhaseBeforeStart) {
            if (now >= rules.phaseStart) {
                SetRacePhase(kPhaseRacing);
                pitExitLight.Set(TrackLight::kGreen);
            }
        } else if (phase == kPhaseRacing) {
            if (now >= rules.sessionEnd) {
                SetRacePhase(kPhaseOver);
                pitExitLight.Set(TrackLight::kRed);
                gCommentaryStats.OnSessionEnd();
            }
        } else if (phase == kPhaseSuspended) {
            // The end moves along with the clock while the session is suspended, so the time left
            // stands still.
            rules.sessionEnd += static_cast<float>(gClock.scaledFrameTime);
        }
    } else if (session == kSessionRace) {
        switch (phase) {
        case kPhaseBeforeStart:
            if (now >= rules.phaseStart) {
                SetRacePhase(kPhaseReconnaissance);
                pitExitLight.Set(TrackLight::kGreen);
            }
            break;
        case kPhaseReconnaissance:
            if (now < rules.sessionEnd) {
                // The board loses one light per minute left: 130 s shows three, and the last
                // minute keeps one until the span ends.
                const float left = rules.sessionEnd - now;
                int board = 1;
                if (left >= 240.0f) {
                    board = 5;
                } else if (left >= 180.0f) {
                    board = 4;
                } else if (left >= 120.0f) {
                    board = 3;
                } else if (left >= 60.0f) {
                    board = 2;
                }
                SetStartLights(board);
                // With a grid walk to follow, the figures are still needed and stay loaded.
                if (left < 15.0f && !ClockGridWalkOn()) {
                    FreeGridScenery();
                }
                // Seconds until the pit exit closes, counted from the start of the phase: opened
                // at 30 s for 120 s, it has 50 s left at 100 s.
                const float pitTime =
                    static_cast<float>(gPlayerFile.reconPitOpen.value) + rules.phaseStart - now;
                const bool timer = gPlayerFile.reconTimer.value != 0;
                if (pitTime >= 0.0f) {
                    if (timer) {
                        char label[Dictionary::kOutputSize];
                        gDictionary.Translate("Time until pit closes: ", label, sizeof(label));
                        ShowCountdown(pitTime, label);
                    }
                } else {
                    pitExitLight.Set(TrackLight::kRed);
                    // For the first half second after closing, the last pit count-down line is
                    // wiped. ShowCountdown could not remove it, since the next lines carry no
                    // label. The wipe comes before this frame's new line, which therefore
                    // survives.
                    if (pitTime > -0.5f) {
                        gMessageCenter.Clear();
                    }
                    if (timer) {
                        ShowCountdown(left, nullptr);
                    }
                }
            } else {
                gMessageCenter.Clear();
                EndOfGridSpan(true);
            }
            break;
        case kPhaseGridWalk:
            if (phaseEntered == 0) {
                if (links.showTracksideCameras != nullptr) {
                    links.showTracksideCameras();
                }
                phaseEntered = 1;
            }
            if (links.presentationState != nullptr && links.presentationState() == 2 &&
                links.presentationTakeCamera != nullptr) {
                links.presentationTakeCamera();
            }
            if (links.presentationFrame != nullptr) {
                links.presentationFrame();
            }
            if (now >= rules.sessionEnd) {
                // Cleared before leaving, so that the start-light phase sees its own first frame.
                phaseEntered = 0;
                EndOfGridSpan(false);
            }
            break;
        case kPhaseFormationLap:
            if (gDynMan.player != nullptr && gDynMan.player->IsOccupied()) {
                gDynMan.player->scoring.CheckStart(false, true);
            }
            // This phase has no timed exit here; AllLinedUp is the test for the end of the lap.
            SetStartLights(0);
            if (links.finishPresentation != nullptr) {
                links.finishPresentation();
            }
            break;
        case kPhaseStartLights:
            if (phaseEntered == 0) {
                if (links.finishPresentation != nullptr) {
                    links.finishPresentation();
                }
                if (links.applyPlayerCameraChoice != nullptr) {
                    links.applyPlayerCameraChoice();
                }
                phaseEntered = 1;
            }
            // phaseStart is the moment of the green light. Until real times replace FLT_MAX,
            // neither the lights nor the green can come due.
            if (now < rules.phaseStart) {
                if (gSession.IsMultiplayer()) {
                    // Takes away the final count-down line, which no later second would replace.
                    // While the count still runs, ShowCountdown below puts it back in the same
                    // frame.
                    gMessageCenter.Remove("00:01", 0);
                }
                int board = 0;
                // One more light each second: with lightsOn at 40 s, three are lit at 42.3 s and
                // all five from 44 s.
                if (now >= lightsOn + 4.0f) {
                    board = 5;
                } else if (now >= lightsOn + 3.0f) {
                    board = 4;
                } else if (now >= lightsOn + 2.0f) {
                    board = 3;
                } else if (now >= lightsOn + 1.0f) {
                    board = 2;
                } else if (now >= lightsOn) {
                    // 33.5 s is the earliest lights-on in multiplayer: PostStartLights waits for
                    // 31 s and adds a lead of 2.5 s.
                    board = 1;
                } else if (gSession.IsMultiplayer() && 33.5f - now > 0.0f) {
                    ShowCountdown(33.5f - now, nullptr);
                }
                SetStartLights(board);
            } else {
                CheckJumpStarts();
                SetStartLights(0);
                SetRacePhase(kPhaseRacing);
                TRACE(2, "The race starts");
            }
            break;
        case kPhaseRacing:
            // After the start, a closed pit exit opens once some occupied car has currentSector 1.
            if (pitExitLight.state == TrackLight::kRed) {
                for (VehicleSlot* slot : gDynMan.slotList) {
                    if (slot->IsOccupied() && slot->scoring.currentSector == 1) {
                        pitExitLight.Set(TrackLight::kGreen);
                        break;
                    }
                }
            }
            if (gPlayerFile.raceTimer.value >= 1) {
                // Whole seconds left, to the nearest second.
                const double left = std::floor(static_cast<double>(rules.sessionEnd) - now + 0.5);
                // Skips a race past its end, and keeps the conversion to long in range when the
                // end is extremely far off.
                if (left >= 0.0 && left < 1.0e9) {
                    const long s = static_cast<long>(left);
                    // raceTimer is the interval in seconds: at 5, a remainder of 3725 s is shown
                    // as "1:02:05" and 3724 s is not.
                    if (s % gPlayerFile.raceTimer.value == 0) {
                        char label[Dictionary::kOutputSize];
                        gDictionary.Translate("Time Remaining:", label, sizeof(label));
                        char text[128];
                        std::snprintf(text, sizeof text, "%.63s %ld:%02ld:%02ld", label, s / 3600,
                                      s / 60 % 60, s % 60);
                        gMessageCenter.Post(text, 3, MessageCenter::kLevelColour);
                    }
                }
            }
            break;
        default:
            break;
        }
    }
    // Red holds until a phase step above lifts it. Otherwise the light is green, and with traffic
    // due it flashes in the second half of each second: at 12.7 s but not at 12.3 s.
    if (pitExitLight.state != TrackLight::kRed) {
        const double fraction = gClock.sessionTime - std::floor(gClock.sessionTime);
        pitExitLight.Set(pitExitTraffic != 0 && fraction > 0.5 ? TrackLight::kFlashing : TrackLight::kGreen);
    }
}

void Steward::EndOfGridSpan(bool fromReconnaissance) {
    if (fromReconnaissance && ClockGridWalkOn()) {
        SetRacePhase(kPhaseGridWalk);
        // The walk lasts 300 s from the scheduled end of the reconnaissance, not from the current
        // frame.
        gSessionRules.sessionEnd += 300.0f;
    } else if (ClockFormationLapOn()) {
        // sessionEnd is left alone here, so it marks the start of the formation lap for
        // AllLinedUp.
        SetRacePhase(kPhaseFormationLap);
    } else {
        lightsOn = FLT_MAX;
        gSessionRules.phaseStart = FLT_MAX;
        phaseEntered = 0;
        SetRacePhase(kPhaseStartLights);
    }
}

void Steward::SetStartLights(int n) {
    startBoard.Set(gReplayStatus.IsPlayingBack() ? 0 : n);
}

// Shows the seconds rounded up by adding one before truncation, so the last second reads "00:01".
// For 12.4 s it removes "00:14" and posts "00:13". The removal matches by text, so a running count
// must keep the same label.
void Steward::ShowCountdown(float seconds, const char* label) {
    const char* text = label != nullptr ? label : "";
    char line[MessageCenter::kLineSize];
    CountdownLine(line, sizeof line, seconds + 2.0f, text);
    gMessageCenter.Remove(line, 0);
    CountdownLine(line, sizeof line, seconds + 1.0f, text);
    gMessageCenter.Post(line, 3, MessageCenter::kLevelColour);
}

void Steward::PostStartLights() {
    float lead = 3.0f;
    if (gSession.IsMultiplayer()) {
        // Nothing is posted this early, so the call has to be repeated until the time has come.
        if (ClockNow() < 31.0f) {
            return;
        }
        lead = 2.5f;
    }
    StartLightsPayload payload;
    payload.lightsOn = ClockNow() + lead;
    // The fifth light comes on 4 s after the first, so the full board stands for a random 1 to 3
    // s. Posted at 40 s in single player: first light at 43 s, green between 48 and 50 s.
    payload.green = payload.lightsOn + 5.0f + 2.0f * gRandomTable.Uniform();
    ::PostStartLights(ClockNow(), payload);
}

void Steward::CheckJumpStarts() {
    for (VehicleSlot* slot : gDynMan.slotList) {
        if (slot->IsOccupied() &&
            (slot->vehicle.control == kControlLocal || slot->vehicle.control == kControlAI)) {
            slot->scoring.CheckStart(true, false);
        }
    }
}

bool Steward::AllLinedUp() {
    if (ClockNow() < gSessionRules.sessionEnd + 30.0f) {
        return false;
    }
    // Empty slots don't count, and one car out of place is enough to keep the lap going.
    for (VehicleSlot* slot : gDynMan.slotList) {
        if (slot->IsOccupied() && !slot->scoring.CheckStart(false, false)) {
            return false;
        }
    }
    return true;
}
