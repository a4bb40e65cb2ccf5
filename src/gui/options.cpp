#include "gui/options.h"

#include <cstring>

#include "audio/commentary.h"
#include "core/trace_log.h"
#include "game/commentary_stats.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/hwinput.h"
#include "game/osman.h"
#include "presentation/broadcast_displays.h"
#include "presentation/vidman.h"
#include "replay/replay.h"
#include "vehicle/dynman.h"
#include "vehicle/scoring.h"
#include "vehicle/telemetry_log.h"

Options gOptions;

namespace {

// One frame of the menu front end. The screens come with the GUI; until then the front end has nothing to
// show and answers quit at once, so only skip-options mode runs a session.
int FrontEndStep(int, bool) {
    return Options::kFrontEndQuit;
}

// Whether the key events of the last input step hold Escape, whatever the modifiers.
bool EscapePressedThisFrame() {
    const Keyboard& keyboard = gHWInput.keyboard;
    for (int i = 0; i < keyboard.eventCount && i < Keyboard::kMaxEvents; ++i) {
        if ((keyboard.keyEvents[i] & Keyboard::kScanCodeMask) == Keyboard::kScanEscape) {
            return true;
        }
    }
    return false;
}

} // namespace

void Options::ParseCommandLine(const char* commandLine) {
    if (commandLine == nullptr) {
        return;
    }
    if (std::strstr(commandLine, "altosc") != nullptr) {
        alternateScripts = true;
    }
    if (std::strstr(commandLine, "skipoptions") != nullptr) {
        skipOptions = true;
    }
}

int Options::Setup() {
    TRACE(2, "Entered Options::Setup()");
    if (gSession.quitRequest) {
        return 1;
    }
    if (sessionAdvanceRequest) {
        gDynMan.keepVehicles = 1;
        return 0;
    }
    if (skipOptions) {
        if (firstSkipPass) {
            firstSkipPass = false;
            return 0;
        }
        return 1;
    }
    for (;;) {
        gVidMan.BeginFrame();
        const int answer = FrontEndStep(frameCounter, gSession.quitRequest);
        ++frameCounter;
        gVidMan.UpdateClock();
        if (exitMenusRequest) {
            exitMenusRequest = false;
            return 0;
        }
        if (answer == kFrontEndQuit) {
            return 1;
        }
        if (answer == kFrontEndSession) {
            return 0;
        }
        gVidMan.EndFrame();
        gOSMan.PumpMessages();
        if (gSession.quitRequest) {
            return 1;
        }
    }
}

int Options::Restart() {
    TRACE(2, "Entered Options::Restart()");
    frameCounter = 0;
    gSession.raceMenuRequest = 0;
    sessionAdvanceRequest = false;
    countdownActive = false;
    countdown = 0.0f;
    return 0;
}

void Options::OnVehicleFinish(const VehicleSlot& car) {
    gCommentaryStats.OnVehicleFinish(car.index);
    // The player's race is over: the commentator sums it up as the results come in.
    if (car.index == gCommentaryStats.playerSlot && gSession.sessionType == kSessionRace) {
        gCommentary.SayRaceSummary();
    }
    if (GetSessionPlace(car) == 1) {
        gBroadcastDisplays.Show(BroadcastDisplays::kClassification, false);
    }
}

void Options::OnVehicleLap(const VehicleSlot& car) {
    const int32_t laps = car.scoring.laps;
    if (&car == gDynMan.viewed && laps % 5 == 1) {
        gBroadcastDisplays.Show(BroadcastDisplays::kGapCaption, false);
    }
    if (GetSessionPlace(car) == 1 && laps >= 2 && (laps + 3) % 5 == 0) {
        gBroadcastDisplays.Show(BroadcastDisplays::kClassification, false);
    }
}

void Options::StartEndCountdown() {
    // A count-down already running is not started again.
    if (!countdownActive) {
        countdownActive = true;
        countdown = kCountdownStart;
    }
}

int Options::TakeRequest() {
    if (restartRequest) {
        restartRequest = false;
        if (gSession.sessionType == kSessionRace) {
            for (VehicleSlot* slot : gDynMan.slotList) {
                if (slot->IsOccupied()) {
                    slot->scoring.RestorePlaceFromGrid();
                }
            }
        }
        if (gDynMan.HasLocalDriver() && gDynMan.player != nullptr &&
            gDynMan.player->vehicle.control == kControlAI) {
            gDynMan.player->vehicle.SetControl(kControlLocal, false);
        }
        return kNextRestart;
    }
    if (leaveRequest || sessionAdvanceRequest) {
        leaveRequest = false;
        return kNextEnd;
    }
    return 0;
}

int Options::NextState() {
    // A quit (the window closed, the system asked the program to end) ends the session whatever else was
    // asked.
    if (gSession.quitRequest) {
        return kNextEnd;
    }
    if (const int requested = TakeRequest(); requested != 0) {
        return requested;
    }
    if (skipOptions) {
        if (gSession.raceMenuRequest == 1) {
            return kNextEnd;
        }
    } else if (gSession.overlayShown) {
        const int answer = FrontEndStep(frameCounter, gSession.quitRequest);
        ++frameCounter;
        if (answer == kFrontEndQuit || answer == kFrontEndLeave) {
            return kNextEnd;
        }
        if (answer == kFrontEndRestart) {
            return kNextRestart;
        }
    }
    if (countdownActive) {
        countdown -= static_cast<float>(gClock.frameTime * gClock.timeScale);
        if (countdown <= 0.0f) {
            countdownActive = false;
            countdown = 0.0f;
            gSession.raceMenuRequest = 1;
        }
    }
    if (gSession.raceMenuRequest == 1) {
        if (skipOptions) {
            gSession.state = kStatePost;
        } else if (!gSession.overlayShown) {
            EnterRaceMenu();
            gSession.raceMenuRequest = 0;
        }
    } else if (gSession.raceMenuRequest == 2) {
        gSession.raceMenuRequest = 1;
    }
    if (!gSession.overlayShown && EscapePressedThisFrame()) {
        gSession.raceMenuRequest = 1;
    }
    return gSession.state;
}

int Options::NextHostState() {
    if (const int requested = TakeRequest(); requested != 0) {
        return requested;
    }
    // No menu takes a quit on a host; it ends the session, and the menus that follow end the program.
    return gSession.quitRequest ? kNextEnd : gSession.state;
}

int Options::Post() {
    TRACE(2, "Entered Options::Post()");
    frameCounter = 0;
    return 0;
}

void Options::SetMenuOverlay(bool shown) {
    if (shown != gSession.overlayShown) {
        gSession.overlayShown = shown;
        frameCounter = 0;
        // Leaving the in-race menu to drive starts the telemetry log anew; opening it ends the log.
        if (shown) {
            gTelemetryLog.Close();
        } else {
            gReplayController.AnnounceRecording();
            gTelemetryLog.Open();
        }
    }
}

void Options::EnterRaceMenu() {
    SetMenuOverlay(true);
}
