/*
 * Counts how long the main menu goes untouched and, at the launch time, starts a session in the
 * configured mode. Update does the counting and calls Launch, then starts the race presentation on
 * the first running frame it handles after a launch. A quick race borrows settings from the
 * profile, so Launch saves them and Return, through Restore, puts them back. The flags launched_,
 * presentationStarted_ and profileChanged_ carry this state between calls; ResetIdle clears the
 * first two but not the third.
 */
#include "gui/auto_launch.h"

#include <algorithm>
#include <strings.h>

#include "audio/sound.h"
#include "core/config.h"
#include "core/dir_listing.h"
#include "core/trace_log.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "gui/app_gizmo_man.h"
#include "gui/options.h"
#include "presentation/broadcast_displays.h"
#include "presentation/camera.h"
#include "presentation/letterbox.h"
#include "vehicle/dynman.h"

AutoLaunch gAutoLaunch;
AutoLaunchLinks gAutoLaunchLinks;

namespace {

// The position of each name is its Mode value, so the order must follow the enum and kModeCount
// the length: "Replay" gives 2.
constexpr const char* kModeNames[] = {"Off", "QuickRace", "Replay", "MultiServer", "MultiClient"};
constexpr int kModeCount = 5;
// The TV cameras' automatic cuts of an attract-mode race, s.
constexpr int kCutMinimum = 1;
constexpr int kCutMaximum = 15;
constexpr float kLetterboxOpen = 3.0f;
constexpr float kLetterboxClose = 0.1f;
constexpr float kMusicFadeIn = 3.0f;

} // namespace

int AutoLaunch::ModeFromName(const char* name) const {
    if (name == nullptr) {
        return kOff;
    }
    for (int i = 0; i < kModeCount; ++i) {
        if (strcasecmp(name, kModeNames[i]) == 0) {
            return i;
        }
    }
    return kOff;
}

const char* AutoLaunch::ModeName(int mode) const {
    return mode >= 0 && mode < kModeCount ? kModeNames[mode] : kModeNames[kOff];
}

void AutoLaunch::SetMode(int mode) {
    mode_ = mode >= 0 && mode < kModeCount ? mode : kOff;
}

void AutoLaunch::SetVcrCycle(bool on) {
    vcrCycle_ = on;
    // Switching off keeps the list and its position; switching on rebuilds it, dropping names
    // added earlier through AddVcrFile.
    if (!on) {
        return;
    }
    replays_.clear();
    nextReplay_ = 0;
    DirListing listing;
    listing.Scan("*.Vcr", false, gConfig.ReplayFolder(), true);
    for (bool more = listing.First(); more; more = listing.Next()) {
        const char* path = listing.CurrentPath();
        if (path != nullptr && path[0] != '\0') {
            replays_.emplace_back(path);
        }
    }
}

void AutoLaunch::AddVcrFile(const char* name) {
    replays_.emplace_back(name != nullptr ? name : "");
}

const std::string& AutoLaunch::NextReplay() {
    static const std::string kNone;
    if (replays_.empty()) {
        return kNone;
    }
    const std::string& replay = replays_[nextReplay_ % replays_.size()];
    // With three files the index runs 0, 1, 2, 0.
    nextReplay_ = (nextReplay_ + 1) % replays_.size();
    return replay;
}

void AutoLaunch::ResetIdle() {
    launched_ = false;
    presentationStarted_ = false;
    idleTime_ = 0.0f;
}

void AutoLaunch::Update() {
    if (mode_ == kOff) {
        return;
    }
    if (gAppGizmoMan != nullptr) {
        const char* page = gAppGizmoMan->GetCurrentPageName();
        if (page == nullptr || strcasecmp(page, kMainMenuPage) != 0) {
            idleTime_ = 0.0f;
            return;
        }
    }
    if (gSession.state == kStateSetup) {
        // Moving the mouse or pressing its buttons is activity; typing is not.
        const Mouse& mouse = gHWInput.mouse;
        const int now[5] = {mouse.x, mouse.y, mouse.leftButton, mouse.middleButton, mouse.rightButton};
        // Only a change counts as activity, so a button held still lets the time grow.
        if (std::equal(now, now + 5, mouse_)) {
            // The clamp keeps one long frame from using up the wait: at 0.5 s a frame at most, the
            // default 600 s takes at least 1200 frames.
            idleTime_ += std::clamp(static_cast<float>(gClock.frameTime), 0.0f, kMaxIdleStep);
        } else {
            idleTime_ = 0.0f;
        }
        std::copy(now, now + 5, mouse_);
        if (idleTime_ >= launchTime_) {
            Launch();
            // Reset even when Launch started nothing, so a replay that fails is followed by
            // another full wait before the next file is tried.
            idleTime_ = 0.0f;
        }
    } else if (gSession.state == kStateRunning && launched_) {
        gSound.UpdateMusic(-1.0f);
        if (!presentationStarted_) {
            StartRacePresentation();
            presentationStarted_ = true;
        }
    }
}

void AutoLaunch::Launch() {
    TRACE(2, "The attract mode launches %s", ModeName(mode_));
    switch (mode_) {
    case kQuickRace: {
        savedAiDrivesPlayer_ = gDynMan.aiDrivesPlayer;
        gDynMan.aiDrivesPlayer = 1;
        // The profile's own settings the demo changes are put back before the profile is saved again.
        savedGameMode_ = gPlayerFile.settingsType.value;
        savedRaceLength_ = gPlayerFile.raceLength[0].value;
        // Not changed in this function, but saved here, so PutBackProfile also undoes a change
        // made during the race.
        savedRaceSession_ = gPlayerFile.raceSession.value;
        gPlayerFile.settingsType.Set(static_cast<int32_t>(GameMode::QuickRace));
        profileChanged_ = true;
        gOptions.RequestExitMenus();
        gCamMan.StartReplayCamera(kCutMinimum, kCutMaximum);
        gPlayerFile.raceLength[0].Set(kRaceLength);
        break;
    }
    case kReplay: {
        // One replay a launch, the list cycling; without one that plays there is nothing to launch.
        const std::string& replay = NextReplay();
        if (replay.empty() || gAutoLaunchLinks.playReplay == nullptr ||
            !gAutoLaunchLinks.playReplay(replay.c_str())) {
            // Returns before launched_ is set, so Update does not treat a failed replay as a
            // launched session.
            return;
        }
        gOptions.RequestExitMenus();
        break;
    }
    case kMultiServer:
        if (gAutoLaunchLinks.hostSession != nullptr) {
            gAutoLaunchLinks.hostSession();
        }
        break;
    case kMultiClient:
        if (gAutoLaunchLinks.joinSession != nullptr) {
            gAutoLaunchLinks.joinSession(serverAddress_.c_str());
        }
        break;
    default:
        break;
    }
    launched_ = true;
    presentationStarted_ = false;
}

void AutoLaunch::StartRacePresentation() {
    // The other modes get no presentation, though Update still marks it as started and does not
    // ask again.
    if (mode_ != kQuickRace) {
        return;
    }
    gCamMan.StartReplayCamera(kCutMinimum, kCutMaximum);
    gBroadcastDisplays.SetPersistent(1);
    gLetterbox.Open(kLetterboxOpen);
    if (gPlayerFile.musicVolume.value > 0.0f) {
        gSound.StartMusic();
        gSound.FadeInMusic(kMusicFadeIn);
    }
}

void AutoLaunch::Return() {
    TRACE(2, "The attract mode returns to the menus");
    gOptions.EnterRaceMenu();
    gOptions.ResumeMenus();
    if (IsLocalLaunch() && gAppGizmoMan != nullptr) {
        gAppGizmoMan->DoPage(kMainMenuPage, GizmoMan::kTransitionNone);
    }
    Restore();
}

void AutoLaunch::PutBackProfile() {
    // Makes a second call do nothing; otherwise the saved values could overwrite settings changed
    // since the first one.
    if (!profileChanged_) {
        return;
    }
    profileChanged_ = false;
    gDynMan.aiDrivesPlayer = static_cast<uint8_t>(savedAiDrivesPlayer_);
    gPlayerFile.settingsType.Set(savedGameMode_);
    gPlayerFile.raceLength[0].Set(savedRaceLength_);
    gPlayerFile.raceSession.Set(savedRaceSession_);
}

void AutoLaunch::Restore() {
    if (!launched_ || mode_ != kQuickRace) {
        return;
    }
    // Does nothing if the profile was already put back; the camera, bars and music are still wound
    // up below.
    PutBackProfile();
    gCamMan.autoCycle = false;
    gLetterbox.Close(kLetterboxClose);
    if (gPlayerFile.musicVolume.value > 0.0f) {
        gSound.StopMusic();
    }
}
