#include "gui/options.h"

#include <cstring>

#include "audio/commentary.h"
#include "audio/sound.h"
#include "core/trace_log.h"
#include "engine/gfx_device.h"
#include "game/commentary_stats.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/hwinput.h"
#include "game/message_center.h"
#include "game/osman.h"
#include "game/plrfile.h"
#include "gui/app_gizmo_man.h"
#include "gui/auto_launch.h"
#include "gui/menu_frame_pacer.h"
#include "gui/selection_lists.h"
#include "gui/weekend_flow.h"
#include "platform/window/window.h"
#include "presentation/broadcast_displays.h"
#include "presentation/camera.h"
#include "presentation/letterbox.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "replay/replay.h"
#include "vehicle/dynman.h"
#include "vehicle/scoring.h"
#include "vehicle/telemetry_log.h"

Options gOptions;
OptionsLinks gOptionsLinks;

namespace {

constexpr const char* kMonitorPage = "MONITORPAGE";
constexpr const char* kPostRacePage = "POST RACE MONITOR";
constexpr const char* kMainMenuPage = "MAIN MENU";
constexpr const char* kReplayViewerPage = "REPLAY VIEWER";
// The cinema bars of the end-of-session countdown, s.
constexpr float kCountdownLetterbox = 0.5f;
// The unique gizmo of the post-race grid.
constexpr int kPostRaceGrid = 33;

void ShowPointer() {
    while (platform::ShowCursor(true) <= 0) {
    }
}

void HidePointer() {
    while (platform::ShowCursor(false) >= 0) {
    }
}

GameMode CurrentGameMode() {
    return static_cast<GameMode>(gPlayerFile.settingsType.value);
}

void ShowPage(const char* page) {
    if (gAppGizmoMan != nullptr) {
        gAppGizmoMan->DoPage(page, GizmoMan::kTransitionNone);
    }
}

void StopCommentary() {
    gCommentary.StopIfSpeaking(gCommentary.currentPhrase);
    gCommentary.Reset();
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
        // The menus (when they were made) go with their profile saved.
        if (gAppGizmoMan != nullptr) {
            FrontEndExit();
        }
        return 1;
    }
    if (sessionAdvanceRequest) {
        gDynMan.keepVehicles = 1;
        return 0;
    }
    if (skipOptions) {
        if (firstSkipPass) {
            firstSkipPass = false;
            // A profile last used in a network game would run this session, which joins or hosts none, with
            // no car at all: it races as a quick race.
            if (!gSession.IsMultiplayer() &&
                gPlayerFile.settingsType.value == static_cast<int32_t>(GameMode::Multiplayer)) {
                gPlayerFile.SetSettingsType(static_cast<int>(GameMode::QuickRace));
            }
            return 0;
        }
        return 1;
    }
    gAutoLaunch.ResetIdle();
    // A click made in the session just left (the attract race, a race driven to its end) was not the menus'.
    gHWInput.mouse.DiscardPresses();
    for (;;) {
        gVidMan.BeginFrame();
        gHWInput.Poll(static_cast<float>(gClock.frameTime));
        const int answer = FrontEndFrame();
        gCommentary.Update();
        gVidMan.UpdateClock();
        gAutoLaunch.Update();
        if (exitMenusRequest) {
            exitMenusRequest = false;
            // The menus hand over as they do to a session they start: their 3D displays let go of their
            // scenes. A display's scene left first in the engine's list would be the current scene, and the
            // session's cars, effects and search grid would go into it instead of the track's.
            if (gAppGizmoMan != nullptr) {
                gAppGizmoMan->RunTicks();
            }
            return 0;
        }
        if (answer == kFrontEndQuit) {
            return 1;
        }
        if (answer == kFrontEndSession) {
            return 0;
        }
        // The menus are up: a refusal before them (a damaged profile) is in their message centre, and they
        // run on. From here the player's quit is a normal end; a refusal that asked to quit (a join or host
        // of the command line that failed) still ends the program failing.
        if (!gSession.quitRequest) {
            gSession.ClearRefusal();
        }
        gVidMan.EndFrame();
        PaceMenuFrame();
        // A quit asked by the system (the window closed, a termination signal) reaches the next front-end
        // frame, which leaves the menus with the profile saved.
        gOSMan.PumpMessages();
    }
}

int Options::FrontEndFrame() {
    const int answer = FrontEndStep(frameCounter, gSession.quitRequest);
    ++frameCounter;
    return answer;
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
    if (gAutoLaunch.IsLaunched()) {
        gSession.state = kStatePost;
        gAutoLaunch.Return();
        return;
    }
    if (gPlayerFile.noAIControl.value != 0) {
        return;
    }
    if (!skipOptions) {
        gLetterbox.Open(kCountdownLetterbox);
    }
    // A count-down already running is not started again.
    if (!countdownActive) {
        countdownActive = true;
        countdown = kCountdownStart;
    }
}

void Options::CheckEndOfSession() {
    const VehicleSlot* player = gDynMan.player;
    if (gPlayerFile.noAIControl.value == 0 && !gSession.overlayShown && gBroadcastDisplays.current == -1 &&
        player != nullptr && player->IsOccupied() &&
        player->scoring.status == VehicleScoring::kStatusFinished) {
        StartEndCountdown();
    }
}

void Options::RequestQuit() {
    gSession.RequestQuit();
}

int Options::TakeRequest() {
    if (restartRequest) {
        restartRequest = false;
        if (gSession.sessionType == kSessionRace) {
            // The restarted race has ended as one left for the menus has, but no Post follows: race control
            // writes its results here, before the places go back to the grid. A session just left for the
            // race ended when it was left (Steward::SetSession): nothing more is written of it.
            gSteward.EndSession();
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
    } else {
        gAutoLaunch.Update();
        if (gSession.overlayShown) {
            const int answer = FrontEndFrame();
            if (answer == kFrontEndQuit) {
                // The menus are gone: the program ends once the session has.
                gSession.RequestQuit();
                return kNextEnd;
            }
            if (answer == kFrontEndLeave) {
                return kNextEnd;
            }
            if (answer == kFrontEndRestart) {
                return kNextRestart;
            }
            if (!gSession.overlayShown) {
                // The menus closed on this frame's keys: an Escape among them was theirs (it clicked the
                // monitor's Drive), so the race below must not take it, nor its repeats while it is held, as
                // the player asking for the race menu.
                gHWInput.keyboard.UsePress(Keyboard::kScanEscape);
            }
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
        if (!skipOptions && gAutoLaunch.IsLaunched()) {
            gSession.state = kStatePost;
            gAutoLaunch.Return();
        } else {
            gSession.raceMenuRequest = 1;
        }
    }
    if (!skipOptions) {
        CheckEndOfSession();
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
        if (shown) {
            // The buttons' presses while the race ran without the menus were the race's: one left untaken
            // would click whatever sits under the pointer on the first page shown.
            gHWInput.mouse.DiscardPresses();
        }
    }
}

void Options::EnterRaceMenu() {
    TRACE(2, "The in-race menu opens");
    if (gReplayController.IsPlayingBack()) {
        // Nobody races in a replay: its viewer's page comes back.
        ShowReplayViewer();
        return;
    }
    gGfxDevice.UnbindSceneTextures(gVidMan.scene);
    ShowPointer();
    VehicleSlot* player = gDynMan.player;
    const bool local = gDynMan.HasLocalDriver() && player != nullptr;
    if (gSession.sessionType == kSessionRace && CurrentGameMode() != GameMode::DrivingSchool) {
        if (gSteward.RaceHasStarted()) {
            // Leaving a race under way is retiring from it: the results follow.
            if (local && player->vehicle.control == kControlLocal) {
                player->scoring.PostRetirement(true);
            }
            if (!gSession.IsMultiplayer()) {
                // The results fill in as the simulator runs the rest of the race, two frames on.
                if (gAppGizmoMan != nullptr) {
                    if (Gizmo* grid = gAppGizmoMan->GetUniqueGizmo(kPostRaceGrid)) {
                        grid->Refresh();
                        if (auto* results = dynamic_cast<RaceGridList*>(grid)) {
                            results->FillGrid(false);
                            results->StartCountdown();
                        }
                    }
                }
                ShowPage(kPostRacePage);
            }
        } else if (!gSession.IsMultiplayer() && gPlayerFile.reconnaissance[0].value == 0) {
            // Before the start the race begins again when the player drives on.
            RequestRestart();
            gSession.SetPaused(true);
            gSound.PauseAll();
        }
    }
    gTelemetryLog.Close();
    SetMenuOverlay(true);
    if (local) {
        player->vehicle.StopEngine();
        player->Restart(false);
    }
    gSound.StopAll();
    gSound.ClearEnvironment();
    gCamMan.EndCinematicView();
    if (player != nullptr) {
        gCamMan.SetFocusVehicle(player->slotNumber);
    }
    gLetterbox.Close(0.0f);
    gBroadcastDisplays.Show(-1, true);
}

void Options::ShowReplayViewer() {
    ShowPointer();
    SetMenuOverlay(true);
    ShowPage(kReplayViewerPage);
}

void Options::WatchReplay() {
    HidePointer();
    SetMenuOverlay(false);
}

void Options::StartSessionMonitor() {
    if (gReplayController.IsPlayingBack()) {
        ShowReplayViewer();
        gSound.SetMixPreference(1);
        return;
    }
    const GameMode mode = CurrentGameMode();
    if (mode >= GameMode::TestDay && mode <= GameMode::Championship) {
        SetMenuOverlay(true);
        ShowPage(kMonitorPage);
    } else if (mode == GameMode::Multiplayer || mode == GameMode::DrivingSchool) {
        SetMenuOverlay(true);
    }
    gSound.SetMixPreference(1);
}

int Options::StartDriving() {
    TRACE(2, "The player drives");
    HidePointer();
    if (gOptionsLinks.sendFileCheckResult != nullptr) {
        gOptionsLinks.sendFileCheckResult();
    }
    SetMenuOverlay(false);
    gSession.SetPaused(false);
    gVidMan.SetTimeScale(0);
    gHWInput.SetKeyModes();
    gCamMan.EndCinematicView();
    gDynMan.viewed = gDynMan.player;
    gCamMan.ApplyPlayerCameraChoice();
    gCamMan.RefreshActiveCamera();
    gLetterbox.Close(0.0f);
    gMessageCenter.Clear();
    gReplayController.AnnounceRecording();
    VehicleSlot* player = gDynMan.player;
    if (gDynMan.HasLocalDriver() && player != nullptr) {
        player->Restart(false);
        const bool startsOnTheGrid = gSession.sessionType == kSessionRace &&
                                     gSession.racePhase >= kPhaseGridWalk &&
                                     gSession.racePhase <= kPhaseStartLights;
        if (!startsOnTheGrid) {
            player->vehicle.StartEngine(false);
        }
        player->vehicle.BuildAISpeedProfile();
    }
    gTelemetryLog.Open();
    return 0;
}

void Options::ResumeMenus() {
    ShowPointer();
    SetMenuOverlay(false);
    gSound.StartMusic();
}

void Options::OpenRaceOverlay() {
    const GameMode mode = CurrentGameMode();
    if ((mode == GameMode::QuickRace || mode == GameMode::Championship) &&
        gSession.sessionType == kSessionRace) {
        gSession.SetPaused(true);
    }
    if (gAppGizmoMan != nullptr) {
        gAppGizmoMan->SetFullRedraw(true);
    }
    gFullRepaintCountdown = 2;
    gSound.SetMixPreference(0);
}

void Options::ShowGridPage() {
    const GameMode mode = CurrentGameMode();
    if (mode >= GameMode::TestDay && mode <= GameMode::Championship) {
        ShowPage(kMonitorPage);
    } else if (mode == GameMode::Multiplayer) {
        const bool server = gOptionsLinks.isServer != nullptr && gOptionsLinks.isServer();
        ShowPage(server ? "MPHOSTGRID" : "MPCLIENTGRID");
    }
}

void Options::GoToMainMenu() {
    if (gSession.state == kStateRunning) {
        gFrontEndState = kFrontEndLeave;
        gSession.SetPaused(false);
    }
    switch (CurrentGameMode()) {
    case GameMode::Championship:
        gPlayerFile.Save();
        break;
    case GameMode::Multiplayer:
        if (gOptionsLinks.leaveNetworkSession != nullptr) {
            gOptionsLinks.leaveNetworkSession();
        }
        break;
    case GameMode::DrivingSchool: {
        const GameModeEntry& entry = gPlayerFile.settingsType;
        int32_t mode = 1;
        if (entry.defaultValue > 1) {
            mode = entry.defaultValue;
        } else if (entry.minimum > 1) {
            mode = entry.minimum;
        }
        gPlayerFile.settingsType.Set(mode);
        break;
    }
    default:
        break;
    }
    StopCommentary();
    // A running session's cars are unloaded and their slots reset when it ends (DynMan::Post); resetting them
    // now would leave its cars loaded.
    if (gSession.state != kStateRunning) {
        gDynMan.ResetAllSlots();
    }
    ShowPage(kMainMenuPage);
}

int Options::NextSession() {
    const int type = gSession.sessionType;
    if (type < kSessionPractice1 || type > kSessionWarmup) {
        return 1;
    }
    gSteward.SetSession(type + 1);
    if (CurrentGameMode() == GameMode::Championship) {
        if (CareerSeason* season = gPlayerFile.career.CurrentSeason()) {
            season->AdvanceSession();
        }
    }
    return 0;
}

void Options::ApplyGameFilter() {
    auto* teams =
        gAppGizmoMan != nullptr
            ? dynamic_cast<TeamSelectBox*>(gAppGizmoMan->GetUniqueGizmo(TeamSelectBox::kMultiplayer))
            : nullptr;
    if (teams == nullptr) {
        return;
    }
    const char* filter = gGameDatabase.GetValue("Game Filter");
    teams->SetGameFilter(filter != nullptr ? filter : "");
}

bool Options::ShowStatusMessage(const char* text) {
    if (gAppGizmoMan == nullptr ||
        !(gSession.state == kStateSetup || gSession.state == kStatePost || gSession.overlayShown)) {
        return false;
    }
    gAppGizmoMan->ShowSplash(text);
    return true;
}
