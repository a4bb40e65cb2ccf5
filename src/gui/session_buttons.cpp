#include "gui/session_buttons.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "audio/commentary.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/plrfile.h"
#include "gui/gizmo_man.h"
#include "gui/options.h"
#include "race/steward.h"
#include "track/session_rules.h"
#include "vehicle/dynman.h"

namespace {

GameMode ButtonsGameMode() {
    return static_cast<GameMode>(gPlayerFile.settingsType.value);
}

void ShowButtonsPage(Gizmo& gizmo, const char* page) {
    if (gizmo.manager != nullptr) {
        gizmo.manager->DoPage(page, GizmoMan::kTransitionNone);
    }
}

// Whether the player cannot drive on in this session any more.
bool DrivingIsOver() {
    const VehicleSlot* player = gDynMan.player;
    const bool finished = player != nullptr && player->scoring.status != VehicleScoring::kStatusRunning;
    if (gPlayerFile.noAIControl.value == 0 && gSteward.AllFinished()) {
        return true;
    }
    const GameMode mode = ButtonsGameMode();
    if ((gSession.sessionType == 0 || mode == GameMode::Race || mode == GameMode::Championship) &&
        player != nullptr && player->scoring.status == VehicleScoring::kStatusDisqualified) {
        return true;
    }
    // A qualifying of a set number of laps is over for the player on the last lap's start: the computer
    // does not drive the player's car on.
    const int64_t lastLap = int64_t{gSessionRules.lapLimit} - 1;
    if (gSession.sessionType == kSessionQualify && player != nullptr &&
        player->vehicle.control == kControlLocal && gPlayerFile.noAIControl.value == 0 &&
        gSessionRules.lapLimit != INT32_MAX && player->scoring.laps >= lastLap) {
        return true;
    }
    if (gSession.sessionType == kSessionRace && gDynMan.HasLocalDriver() && finished) {
        return true;
    }
    if (gSession.IsMultiplayer() && !gDynMan.HasLocalDriver()) {
        return true;
    }
    // Time has run out on a session under way or over: nothing is left to drive in it.
    const bool runningOrOver = gSession.racePhase == kPhaseRacing || gSession.racePhase == kPhaseOver;
    return runningOrOver && static_cast<float>(gClock.sessionTime) > gSessionRules.sessionEnd;
}

} // namespace

bool SessionFlowButton::Handles(int index) {
    switch (index) {
    case kToRealtime:
    case kExitGame:
    case kBackToMain:
    case kMainPageNav:
    case kCircuitSelect:
    case kPostRaceNavigation:
        return true;
    default:
        return false;
    }
}

int SessionFlowButton::OnReleased() {
    switch (typeIndex) {
    case kExitGame:
        gFrontEndState = kFrontEndQuitState;
        return 0;
    case kBackToMain:
        gOptions.GoToMainMenu();
        return -1;
    case kToRealtime:
        gFrontEndState = Options::kFrontEndDrive;
        return -1;
    case kCircuitSelect:
        // The circuit's facts page is left with the circuit page.
        gPlayerFile.displayTrackStats.Set(0);
        if (ButtonsGameMode() == GameMode::Multiplayer) {
            // The network game's rules before it is opened; menus without a page of their own for them
            // open it from the page that opens a game, which holds its rules.
            if (manager != nullptr && manager->FindPage("MPRULESSETTINGS") == nullptr) {
                ShowButtonsPage(*this, "MULTIPLAYER_CREATEGAME");
            } else {
                ShowButtonsPage(*this, "MPRULESSETTINGS");
            }
        } else {
            gFrontEndState = Options::kFrontEndSession;
        }
        return -1;
    case kMainPageNav: {
        if (manager != nullptr) {
            if (const char* chosen = manager->symbols.GetValue(kGameModeSymbol);
                chosen != nullptr && chosen[0] != '\0') {
                gPlayerFile.settingsType.Set(std::atoi(chosen));
                manager->symbols.Set(kGameModeSymbol, "");
            }
        }
        switch (ButtonsGameMode()) {
        case GameMode::TestDay:
        case GameMode::QuickRace:
        case GameMode::Race:
            // The session runs on the live rules: they become the chosen mode's, as the options pages set
            // them, before its circuit is picked.
            gPlayerFile.SetSettingsType(gPlayerFile.settingsType.value);
            ShowButtonsPage(*this, "SELECTCIRCUITPAGE");
            break;
        case GameMode::Championship:
            ShowButtonsPage(*this, "CHAMPIONSHIP MAIN");
            break;
        case GameMode::Multiplayer:
            ShowButtonsPage(*this, "MPLOBBY");
            break;
        default:
            break;
        }
        return 0;
    }
    case kPostRaceNavigation:
        gCommentary.StopIfSpeaking(gCommentary.currentPhrase);
        gCommentary.Reset();
        if (ButtonsGameMode() == GameMode::Championship) {
            gOptions.FinishSeasonRace();
            ShowButtonsPage(*this, "CH_POSTRACEDRIVERSTANDINGS");
        } else if (ButtonsGameMode() == GameMode::Multiplayer) {
            ShowButtonsPage(*this, gSession.IsServer() ? "MPHOSTGRID" : "MPCLIENTGRID");
        } else {
            ShowButtonsPage(*this, "MAIN MENU");
            gFrontEndState = Options::kFrontEndLeave;
        }
        return 0;
    default:
        return 0;
    }
}

int SessionFlowButton::OnSync() {
    if (typeIndex == kToRealtime) {
        SetDisabled(DrivingIsOver());
    } else if (typeIndex == kPostRaceNavigation) {
        // A race left on this page is finished by the simulator two frames on; the way on waits until it has
        // finished every car, or a quick second Escape would leave (and a championship score) a race nobody
        // completed. A network race goes on at its host and is not waited for.
        SetDisabled(ButtonsGameMode() != GameMode::Multiplayer && gSession.sessionType == kSessionRace &&
                    gSession.state == kStateRunning && !gSteward.AllFinished());
    } else {
        SetDisabled(false);
    }
    return 0;
}
