#include "session/game.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "audio/commentary.h"
#include "audio/commentary_race.h"
#include "audio/name_samples.h"
#include "audio/sound.h"
#include "audio/sound_sample.h"
#include "audio/sound_stream.h"
#include "audio/sound_system.h"
#include "core/config.h"
#include "core/dict.h"
#include "core/dir_listing.h"
#include "core/text_file.h"
#include "core/trace_log.h"
#include "engine/instance.h"
#include "engine/scene.h"
#include "engine/view.h"
#include "game/commentary_stats.h"
#include "game/effects_random.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/hwinput.h"
#include "game/message_center.h"
#include "game/osman.h"
#include "game/plrfile.h"
#include "game/replay_status.h"
#include "game/setup.h"
#include "gui/app_gizmo_man.h"
#include "gui/auto_launch.h"
#include "gui/gizmo_draw.h"
#include "gui/menu_frame_pacer.h"
#include "gui/options.h"
#include "net/NetComm.h"
#include "platform/files.h"
#include "platform/window/window.h"
#include "presentation/broadcast_displays.h"
#include "presentation/camera.h"
#include "presentation/cinematic_script.h"
#include "presentation/helicopter.h"
#include "presentation/letterbox.h"
#include "presentation/onscreen.h"
#include "presentation/render.h"
#include "presentation/specialfx.h"
#include "presentation/surface_effects.h"
#include "presentation/vehicle_effects.h"
#include "presentation/vehicle_scene.h"
#include "presentation/vidman.h"
#include "race/pitstop_manager.h"
#include "race/session_simulator.h"
#include "race/steward.h"
#include "replay/replay.h"
#include "session/dedicated_host.h"
#include "session/presentation_links.h"
#include "track/ai_db.h"
#include "track/session_rules.h"
#include "track/track_sectors.h"
#include "track/weather.h"
#include "vehicle/auto_load_list.h"
#include "vehicle/dynman.h"
#include "vehicle/hat_ground.h"
#include "vehicle/opponents.h"
#include "vehicle/pit_state.h"
#include "vehicle/pitcrew.h"
#include "vehicle/remote_spring.h"
#include "vehicle/scoring.h"
#include "vehicle/searchgrid.h"
#include "vehicle/tire_manager.h"

Game gGame;
GameSession& gSession = gGame;

namespace {

constexpr const char* kDefaultGameDatabase = "Zorv_2002.gdb";
// The weighting of the program file's checksum.
constexpr uint8_t kChecksumPeriod = 65;
constexpr uint8_t kChecksumSeed = 7;

// The TV helicopter's looping 3D sound, held for it (race presentation does not reach the sound system):
// made when the helicopter binds a scene, freed when it is released. Main thread only.
std::unique_ptr<SoundSample>& HelicopterSound() {
    static std::unique_ptr<SoundSample> sample;
    return sample;
}

bool StartHelicopterSound(float factor, float offset, float shape) {
    HelicopterSound().reset();
    SoundSystem* system = gSound.system;
    if (system == nullptr) {
        return false;
    }
    const std::string name = std::string(gConfig.SoundFolder()) + "Ambient\\helicopter.wav";
    const StreamItem item(name.c_str(), -1, -1, 0);
    std::unique_ptr<SoundSample> sample(system->CreateSample(&item, 1, 0));
    if (sample == nullptr || sample->Load() != 0) {
        return false;
    }
    sample->distanceScale = factor;
    sample->distanceOffset = offset;
    sample->curveShape = shape;
    HelicopterSound() = std::move(sample);
    return true;
}

// Still: the helicopter's velocity is not known from its loop, and its sound carries no Doppler.
void PlayHelicopterSound(const float (&position)[3], float gain) {
    if (SoundSample* sample = HelicopterSound().get()) {
        const float still[3] = {};
        sample->Play(2, position, still, gain, 1.0f, 0);
    }
}

void ReleaseHelicopterSound() {
    HelicopterSound().reset();
}

// Calls fn on every occupied vehicle slot of DynMan's slot list.
template <typename Fn> void ForEachCar(Fn fn) {
    for (VehicleSlot* slot : gDynMan.slotList) {
        if (slot->IsOccupied()) {
            fn(*slot);
        }
    }
}

// Posts the state of every local car whose send timer is due into queue 2.
void SendVehicleStates() {
    ForEachCar([](VehicleSlot& slot) { slot.SendState(); });
}

// Loads every file of a pattern below the season folder into the game database, in listing order; a file
// that gives nothing (emptied or damaged) is told with what the game does without it.
void LoadSeasonFiles(const char* pattern, const char* seasonFolder, const char* withoutIt) {
    DirListing listing;
    listing.Scan(pattern, true, seasonFolder, false);
    for (bool more = listing.First(); more; more = listing.Next()) {
        const char* path = listing.CurrentPath();
        if (path != nullptr && !gGameDatabase.LoadFile(path, nullptr)) {
            gSession.Warn("The season file %s cannot be read (emptied or damaged): %s", path, withoutIt);
        }
    }
}

// The season database named by the player file's "GDB", falling back to the default database, then every
// driver and pit file of the season folder.
void LoadGameDatabase() {
    const char* seasonFolder = gConfig.SeasonDataFolder();
    std::string path = std::string(seasonFolder) + gPlayerFile.gdb.value.Text();
    if (!gGameDatabase.LoadFile(path.c_str(), nullptr)) {
        gPlayerFile.gdb.Set(kDefaultGameDatabase);
        path = std::string(seasonFolder) + kDefaultGameDatabase;
        gGameDatabase.LoadFile(path.c_str(), nullptr);
    }
    LoadSeasonFiles("*.rcd", seasonFolder, "its drivers race with the default talents");
    LoadSeasonFiles("*.pit", seasonFolder, "its entries are not used");
}

} // namespace

void Game::LinkManagers() {
    LinkFrontEnd();
    // What loading and saving a profile asks of the managers around it.
    PlayerFile::links.selectSceneByFile = [](const char* sceneFile) { gSceneList.SelectByFile(sceneFile); };
    PlayerFile::links.hasLocalDriver = [] { return gDynMan.HasLocalDriver(); };
    PlayerFile::links.isControllerPresent = [](int controller) {
        return controller >= 0 && controller < HWInput::kControllers &&
               (gHWInput.controllers[controller].elementFlags & 1) != 0;
    };
    PlayerFile::links.setVehicleCount = [](int count) {
        gDynMan.vehicleCount = count;
        gDynMan.BuildVehicleList();
    };
    PlayerFile::links.loadAutoLoadList = [] { gAutoLoadList.Load(); };
    PlayerFile::links.saveAutoLoadList = [](const PlayerFile& profile) {
        if (!gAutoLoadList.Save(profile)) {
            TRACE(1, "Could not write the auto-load list of %s",
                  FileSystemPath(profile.GetProfilePath()).c_str());
        }
    };
    PlayerFile::links.clearAutoLoadList = [] { gAutoLoadList.Clear(); };
    PlayerFile::links.selectDriverOfVehicle = [](const char* vehicleFile) {
        gNameSamples.SelectDriverOfVehicle(vehicleFile);
    };
    PlayerFile::links.seasonResult = [](int slot, SeasonResult& out) {
        const VehicleSlot* car = gDynMan.Slot(slot);
        if (car == nullptr) {
            return false;
        }
        out.place = car->scoring.place;
        out.laps = car->scoring.laps;
        out.disqualified = car->scoring.status == VehicleScoring::kStatusDisqualified;
        out.lapLimit = gSessionRules.lapLimit;
        out.bestLap = car->scoring.best[0];
        return true;
    };
    PlayerFile::links.networkName = [] { return gNetComm.NetworkName(); };
    // The ambient emitters sound while their instances are visible to the camera.
    gSound.hooks.activeView = [] { return static_cast<const View*>(gCamMan.ActiveView()); };
    // A championship takes its opponents from the slots' filler and drives its races in the vehicle slots.
    Career::links.pickOpponents = [](int n, const char* playerFile, const char* filter,
                                     std::vector<SeasonOpponent>& out) {
        OpponentList opponents;
        const int count = opponents.Pick(n, playerFile, filter);
        for (int i = 0; i < count; ++i) {
            const VehicleEntry* entry = opponents.GetEntry(i);
            if (entry != nullptr) {
                out.push_back({entry->driver, entry->vehicleFile.Text()});
            }
        }
        return static_cast<int>(out.size());
    };
    Career::links.applyDriverToSlot = [](const SeasonDriver& driver) {
        VehicleSlot* slot = gDynMan.Slot(driver.originalGridPosition);
        if (slot == nullptr) {
            return;
        }
        // Looked up without selecting it: the catalogue's selection stays the player's chosen car.
        const int index = gVehicleList.IndexOfFile(driver.vehicleFile.Text());
        slot->SetEntry(index >= 0 ? index : gVehicleList.CurrentIndex());
        std::snprintf(slot->driverName, sizeof slot->driverName, "%s", driver.name.Text());
        std::snprintf(slot->vehicleFile, sizeof slot->vehicleFile, "%s", driver.vehicleFile.Text());
        slot->scoring.gridPosition = driver.currentGridPosition + 1;
        // A weekend resumed after its qualifying starts the race from the qualifying's times too.
        slot->scoring.qualifyingTime = driver.qualifyingTime;
        slot->scoring.SetPlace(driver.currentGridPosition + 1);
        // Nobody at the machine ("noPlayer"): the computer drives the player's car under the player's name,
        // as in any other race; driven "locally", it would sit on the grid with no one at its wheel.
        const bool unattended = driver.controlType == kControlLocal && !gDynMan.HasLocalDriver();
        slot->vehicle.SetControl(unattended ? kControlAI : driver.controlType, false);
    };
    Career::links.emptySlotsFrom = [](int first) {
        for (int i = std::max(first, 0); i < DynMan::kSlotCount; ++i) {
            gDynMan.slots[i].vehicle.SetControl(kControlNone, false);
        }
    };
    Career::links.playerResult = [](PlayerSessionResult& out) {
        const VehicleSlot* car = gDynMan.player;
        if (car == nullptr || !gDynMan.HasLocalDriver() || gReplayStatus.IsPlayingBack()) {
            return false;
        }
        out.gridPosition = car->scoring.gridPosition;
        out.place = car->scoring.place;
        out.laps = car->scoring.laps;
        out.bestLap = car->scoring.best[0];
        out.disqualified = car->scoring.status == VehicleScoring::kStatusDisqualified;
        out.lapLimit = gSessionRules.lapLimit;
        out.finished = car->scoring.status == VehicleScoring::kStatusFinished;
        out.fieldSize = gDynMan.vehicleCount;
        return true;
    };
    // Switching away from the running session pauses its sound with it; coming back resumes the sound and
    // puts the pit crews back in their places.
    gOSMan.hooks.onDeactivate = [] { gSound.PauseAll(); };
    gOSMan.hooks.onActivate = [](bool resumed) {
        if (resumed) {
            gSound.ResumeAll();
        }
        for (VehicleSlot& slot : gDynMan.slots) {
            if (slot.IsOccupied()) {
                slot.vehicle.pit.PlaceCrews();
            }
        }
    };
    PlayerFile::links.sessionHalfRun = [] { return gSessionRules.halfFlag != 0; };
    // The menus' scratch bitmaps live as long as the display device.
    VidMan::links.deviceCreated = [] {
        if (gGizmoDraw.Init() != 0) {
            TRACE(1, "Could not make the menus' bitmaps");
        }
    };
    VidMan::links.deviceClosing = [] { gGizmoDraw.Exit(); };
    // The loading screen and the still pictures are drawn in the menus' BBUF, the movies in their ABUF.
    VidMan::links.bbuf = [] { return gGizmoDraw.GetBBufTexture(); };
    VidMan::links.showBBufFrame = [] { gGizmoDraw.ShowBBufFrame(); };
    VidMan::links.abuf = [] { return gGizmoDraw.GetABufTexture(); };
    VidMan::links.releaseABufTexture = [] { gGizmoDraw.ReleaseABufTexture(); };
    // The video manager pauses and resumes the sound with the game; the cars' loading moves its bar.
    VidMan::links.pauseSounds = [] { gSound.PauseAll(); };
    VidMan::links.resumeSounds = [] { gSound.ResumeAll(); };
    // The letterbox's bars hide the broadcast HUD while they show.
    Letterbox::links.hudShown = [] { return gBroadcastDisplays.hud != -1; };
    Letterbox::links.setHud = [](bool shown) { gBroadcastDisplays.SetHud(shown); };
    // The loading screen fades the menu music out and services it, and gives the mix back its usual
    // preference once the load is over; a movie pauses the music it interrupts and resumes it after.
    VidMan::links.fadeOutMusic = [](float seconds, float step) {
        gSound.FadeOutMusic(seconds);
        gSound.UpdateMusic(step);
    };
    VidMan::links.resetMixPreference = [] { gSound.SetMixPreference(0); };
    VidMan::links.pauseMusic = [] {
        const bool playing = gSound.IsMusicPlaying();
        gSound.PauseMusic();
        return playing;
    };
    VidMan::links.resumeMusic = [] { gSound.ResumeMusic(); };
    // A movie's sound plays through the sound system's movie output (none: the movie plays silent).
    VidMan::links.movieSoundDriver = []() -> void* {
        if (gSound.system == nullptr) {
            return nullptr;
        }
        return const_cast<platform::movie::SoundOutput*>(gSound.system->MovieOutput());
    };
    // A lost device took the marks' buffers with it: every mark goes and the racing groove is laid again.
    VidMan::links.onDeviceRecreated = [] {
        gSpecialFX.ClearAllMarks();
        SurfaceMarkSets groove(gSpecialFX);
        gAIDatabase.LayGroove(gHatTree, groove);
    };
    DynMan::links.carsLoaded = &VidMan::ShowCarsLoaded;
    // The particles and tyre marks of the cars are the presentation's, made from the cars' state.
    DynMan::links.carEffects = &VehicleEffects::UpdateEffects;
    DynMan::links.wheelMarks = &VehicleEffects::LayWheelMarks;
    // The menus' loading page follows the load (when the menus are in use); race control finds its pit
    // boxes in the scene as soon as it is loaded.
    VidMan::links.drawLoadingPage = [](float progress) {
        if (gAppGizmoMan == nullptr) {
            return;
        }
        // The loading screen draws in the menus' bitmap and shows it at its next step: their page painted
        // in between would cover the track's picture, its name and "loading..." below the bar.
        if (gVidMan.loading.Page().Borrowed()) {
            gAppGizmoMan->FollowLoad(static_cast<int>(progress));
        } else {
            gAppGizmoMan->DrawLoadingPage(static_cast<int>(progress));
        }
    };
    VidMan::links.findPitBoxes = [](Scene* scene) { gSteward.FindPitBoxInstances(scene); };
    // Race control's and scoring's events are given their phrases; the loading screen introduces the track.
    CommentaryStats::links = CommentaryRaceHooks::Links();
    VidMan::links.introduceTrack = [] {
        gCommentary.seasonDatabase = Commentary::SeasonDatabaseYear(gPlayerFile.gdb.value.Text());
        gCommentary.SayTrackInfo(true);
        gCommentary.Update();
    };
    VidMan::links.stopCommentary = [] {
        gCommentary.StopIfSpeaking(gCommentary.currentPhrase);
        gCommentary.Reset();
    };
    // What the weather reads of race control and the cars, and asks of the track's effects and the camera.
    Weather::links.lapsScale = [] { return gSessionRules.lapsScale; };
    Weather::links.dayName = [] { return static_cast<const char*>(gSessionRules.day); };
    Weather::links.startTimeOfDay = [] { return gSessionRules.startTimeOfDay; };
    Weather::links.vehicleCount = [] { return gDynMan.vehicleCount; };
    Weather::links.setMarkAlpha = [](int kind, float alpha) { gSpecialFX.SetMarkAlpha(kind, alpha); };
    Weather::links.setSurfaceSoundsWet = [](bool wet) {
        for (int i = 0; i < gSpecialFX.MaterialCount(); ++i) {
            SetSurfaceSoundsWet(*gSpecialFX.MaterialIndex(i), wet);
        }
    };
    Weather::links.cameraPosition = [](float(&out)[3]) {
        const View* view = gCamMan.ActiveView();
        if (view == nullptr) {
            return false;
        }
        // A view holds the negated eye.
        view->GetPosition(&out[0], &out[1], &out[2]);
        for (float& coordinate : out) {
            coordinate = -coordinate;
        }
        return true;
    };
    // The displays read the network session's players, count-down and latency.
    OnScreen::links.checkKicked = [] { gNetComm.CheckKicked(static_cast<float>(gClock.scaledFrameTime)); };
    OnScreen::links.countReadyPlayers = [] { return gNetComm.CountReadyPlayers(); };
    OnScreen::links.isAdvancing = [] { return gNetComm.IsAdvancing(); };
    OnScreen::links.hasCountdown = [] { return gNetComm.HasCountdown(); };
    OnScreen::links.isLagging = [] { return gNetComm.IsLagging(); };
    OnScreen::links.latencyExceeds = [](const VehicleSlot& car) {
        return gNetComm.LatencyExceeds(car.index, -1.0f);
    };
    OnScreen::links.latencyMs = [](const VehicleSlot& car) {
        return static_cast<int>(gNetComm.LatencyOf(car.index) * 1000.0f);
    };
    // A network race's places come from the host.
    Steward::links.orderNetworkPlaces = [] {
        if (gNetComm.IsServer()) {
            gNetComm.BuildPlaceTable();
        } else {
            gNetComm.ApplyQualifyingOrder();
        }
    };
    // Race control moves the cameras for the grid and the start and after the pit lane, and asks the menus
    // for a restart.
    // The computer drivers time their launch from the start lights.
    AIDriver::links.lightsOnTime = [] { return gSteward.lightsOn; };
    AIDriver::links.findPitCarAhead = [](VehicleSlot& car) {
        return gPitStopManager.FindCarAhead(car.index);
    };
    AIDriver::links.flagAtDistance = [](float distance) { return gSteward.GetFlagAtDistance(distance); };
    // A computer car waiting in its garage drives out when the pit-stop manager lets it go: in practice one
    // at a time and by the session's crowd, in any session not into a car passing its box.
    AIDriver::links.mayLeaveGarage = [](VehicleSlot& car) { return gPitStopManager.MayLeaveGarage(car); };
    AIDriver::links.setPitOccupant = [](VehicleSlot& car, int in, int) {
        gPitStopManager.SetOccupant(car, in != 0);
    };
    // The computer drivers' side of a pit stop, and what the pit-stop manager reads of their plans.
    VehiclePitState::links.serviceAtBox = [](VehicleSlot& car) { return car.ai.ServiceAtBox(); };
    VehiclePitState::links.finishService = [](VehicleSlot& car) { car.ai.FinishService(); };
    VehiclePitState::links.isFinalStop = [](VehicleSlot& car) { return car.ai.IsFinalStop(); };
    VehiclePitState::links.onTrackEvent = [](VehicleSlot& car, int event, int value) {
        car.ai.OnTrackEvent(event, value);
    };
    PitStopManager::links.aiMode = [](const VehicleSlot& car) { return static_cast<int>(car.ai.mode); };
    PitStopManager::links.doneAllRuns = [](const VehicleSlot& car) {
        return car.ai.nextStop >= car.ai.stopCount;
    };
    PitStopManager::links.lapsLeftInRun = [](const VehicleSlot& car) {
        const int32_t i = std::clamp(car.ai.nextStop, 0, AIDriver::kPlannedStops - 1);
        return std::max(car.ai.plannedStops[i].lap - car.scoring.laps, 0);
    };
    PitStopManager::links.plannedLapsDriven = [](const VehicleSlot& car) {
        const int32_t last = car.ai.GetLastStopLap();
        return last > 0 ? std::min(static_cast<float>(car.scoring.laps) / static_cast<float>(last), 1.0f)
                        : 1.0f;
    };
    // A skipped session is computed without recording a replay of it.
    SessionSimulator::links.suspendRecording = [] { gReplayController.SuspendRecording(true); };
    // An applied retirement parks a computer-driven car.
    VehicleScoring::links.onRetirementApplied = [](VehicleSlot& car, bool retired) {
        if (retired && car.vehicle.control == kControlAI) {
            car.ai.Retire();
        }
    };
    Steward::links.showTracksideCameras = [] { gCamMan.SetMode(5, true); };
    Steward::links.applyPlayerCameraChoice = [] { gCamMan.ApplyPlayerCameraChoice(); };
    Steward::links.restoreCockpitMode = [] { gCamMan.RestoreCockpitMode(); };
    Steward::links.cameraPosition = [](float(&position)[3]) {
        const View* view = gCamMan.ActiveView();
        if (view == nullptr) {
            return false;
        }
        view->GetPosition(&position[0], &position[1], &position[2]);
        // Views keep the negated eye position.
        for (float& value : position) {
            value = -value;
        }
        return true;
    };
    Steward::links.requestRestart = [] { gOptions.RequestRestart(); };
    Steward::links.unattended = [] { return gAutoLaunch.IsLocalLaunch(); };
    // The pre-race TV presentation runs the track's scripts; race control reads its state as 0 not running,
    // 1 running, 2 prepared.
    Steward::links.resetPresentation = [] { gCinematicScript.Reset(); };
    Steward::links.startPreRacePresentation = [] { gCinematicScript.StartPreRacePresentation(); };
    Steward::links.presentationState = [] {
        if (gCinematicScript.IsRunning()) {
            return 1;
        }
        return gCinematicScript.state == CinematicScript::kPrepared ? 2 : 0;
    };
    Steward::links.presentationTime = [] { return gCinematicScript.scriptTimer; };
    Steward::links.presentationTakeCamera = [] { gCinematicScript.TakeCamera(); };
    Steward::links.presentationFrame = [] { gCinematicScript.Frame(); };
    Steward::links.finishPresentation = [] { gCinematicScript.Finish(); };
    // The TV helicopter of a scene that has one.
    Steward::links.bindHelicopter = [](Scene* scene) {
        gHelicopter.Init(scene, scene != nullptr ? scene->FindInstance("HELICOPTER", nullptr) : nullptr);
    };
    Steward::links.updateHelicopter = [](double time) { gHelicopter.Update(time); };
    Steward::links.randomizeHelicopter = [] { gHelicopter.RandomizePhase(); };
    Steward::links.releaseHelicopter = [] { gHelicopter.Release(); };
    Helicopter::links.startSound = StartHelicopterSound;
    Helicopter::links.playSound = PlayHelicopterSound;
    Helicopter::links.releaseSound = ReleaseHelicopterSound;
    // The scripts and the grid walk speak through the commentary and show the broadcast captions.
    GridWalk::links.sayBroadcast = [](int kind) {
        switch (kind) {
        case 0:
            gCommentary.SayGreeting();
            break;
        case 1:
            gCommentary.SayWelcomeToCountry();
            break;
        case 2:
            // The script's line keeps the phrase's own delay and lifetime (only the loading screen's is due
            // at once and never expires).
            gCommentary.SayTrackInfo(false);
            break;
        case 3:
            gCommentary.SayWeather();
            break;
        case 4:
            gCommentary.SayCrowd();
            break;
        default:
            break;
        }
    };
    GridWalk::links.sayGridOrder = [](int gridIndex) { CommentaryRaceHooks::SayGridOrder(gridIndex); };
    GridWalk::links.showBroadcastDisplay = [](int kind, bool on) {
        gBroadcastDisplays.Show(on ? kind : -1, true);
    };
    GridWalk::links.stepBroadcastDisplay = [] { gBroadcastDisplays.StepShowing(); };
    // A commentary that cannot speak (no sound, switched off) never holds the script: what it queued would
    // wait for ever, and the grid phase with it.
    GridWalk::links.commentaryBusy = [] { return gCommentary.CanSpeak() && gCommentary.IsBusy(); };
    // A commentary that cannot speak names nobody: the walk then paces itself.
    GridWalk::links.phraseEnabled = [](int phrase) {
        return gCommentary.CanSpeak() && Commentary::IsPhraseEnabled(phrase);
    };
    GridWalk::links.stopSpeech = [] {
        if (gCommentary.stream != nullptr) {
            gCommentary.stream->Stop();
        }
        gCommentary.Reset();
    };
    // A car's scoring ends the race through race control and tells the menus of its finish.
    VehicleScoring::links.setRacePhase = [](int phase) { gSteward.SetRacePhase(phase); };
    VehicleScoring::links.onVehicleFinish = [](VehicleSlot& car) { gOptions.OnVehicleFinish(car); };
    VehicleScoring::links.onVehicleLap = [](VehicleSlot& car) { gOptions.OnVehicleLap(car); };
    VehicleScoring::links.startEndCountdown = [] { gOptions.StartEndCountdown(); };
    // A pit stop reads race control's pit lights and moves the player's camera to the pit view and back.
    VehiclePitState::links.pitLight = [](int which) {
        return which == 0 ? gSteward.pitEntryLight.state : gSteward.pitExitLight.state;
    };
    VehiclePitState::links.pitExitLightCentre = [](float(&centre)[3]) {
        Instance* light = gSteward.pitExitLight.light;
        if (light == nullptr) {
            return false;
        }
        light->GetWorldCenter(&centre[0], &centre[1], &centre[2]);
        return true;
    };
    VehiclePitState::links.startCinematicView = [](int view) { gCamMan.StartCinematicView(view); };
    VehiclePitState::links.endCinematicView = [] { gCamMan.EndCinematicView(); };
    // A remote car eases toward its received states by its latency, which the network session measures.
    gRemoteSpringLinks.fullWindowLatency = [](int slot, float* seconds) {
        return gNetComm.FullWindowLatency(slot, seconds);
    };
    // A car's scene comes from its template; the cameras choose the viewed car's view mode.
    VehicleSlot::links.generateScene = [](const char* path, int entryIndex, int slot) {
        return VehicleScene::Generate(path, entryIndex, slot, nullptr);
    };
    VehicleSlot::links.applyPlayerCameraChoice = [] { gCamMan.ApplyPlayerCameraChoice(); };
    VehicleSlot::links.viewedCarViewMode = [] { return gCamMan.IsOnboardView(); };
    // Headless (a dedicated host, a benchmark) nobody hears the cars: their samples are not read.
    VehicleSlot::links.loadSounds = [](VehicleSlot& slot) {
        if (!gSession.headless && slot.slotNumber >= 0 && slot.slotNumber < Sound::kVehicleSetCount) {
            gSound.vehicleSets[slot.slotNumber].Load(&slot);
        }
    };
    VehicleSlot::links.releaseSounds = [](VehicleSlot& slot) {
        if (slot.slotNumber >= 0 && slot.slotNumber < Sound::kVehicleSetCount) {
            gSound.vehicleSets[slot.slotNumber].ReleaseSamples();
        }
    };
    // What draws a car is the render pass's binding of its slot, made and dropped with the car's scene.
    VehicleSlot::links.bindGraphics = [](VehicleSlot& slot, bool setupScene) {
        if (VehicleGraphics* graphics = gRender.CarGraphics(slot.slotNumber)) {
            graphics->SetOwner(&slot);
            graphics->Bind(setupScene);
        }
    };
    VehicleSlot::links.resetGraphics = [](VehicleSlot& slot, bool clearHistory) {
        if (VehicleGraphics* graphics = gRender.CarGraphics(slot.slotNumber)) {
            graphics->Reset(clearHistory);
        }
    };
    VehicleSlot::links.unbindGraphics = [](VehicleSlot& slot) {
        if (VehicleGraphics* graphics = gRender.CarGraphics(slot.slotNumber)) {
            graphics->Unbind();
        }
    };
    VehicleSlot::links.showViewMode = [](VehicleSlot& slot) {
        if (VehicleGraphics* graphics = gRender.CarGraphics(slot.slotNumber)) {
            graphics->ShowViewMode();
        }
    };
    VehicleSlot::links.poseGraphics = [](VehicleSlot& slot) {
        if (VehicleGraphics* graphics = gRender.CarGraphics(slot.slotNumber)) {
            graphics->UpdateFrame();
        }
    };
    // The driver under the slot's name and car, else under its catalogue entry's; the team by its name.
    VehicleSlot::links.lookupCommentaryNames = [](VehicleSlot& slot) {
        slot.commentaryDriverPhrase = gNameSamples.IndexOf(slot.driverName, slot.vehicleFile);
        const VehicleEntry* entry = gVehicleList.Entry(slot.entryIndex);
        if (slot.commentaryDriverPhrase < 0 && entry != nullptr) {
            slot.commentaryDriverPhrase = gNameSamples.IndexOf(entry->driver, entry->vehicleFile.Text());
        }
        slot.commentaryTeamPhrase = gNameSamples.FindByName(slot.teamName);
    };
    // The display gone under the game: it cannot draw or be closed any more, but what a quit keeps is kept.
    platform::SetDisplayLostHook([](const char* display) {
        char text[320];
        std::snprintf(text, sizeof text,
                      "The connection to the display %.64s was lost: the game ends, keeping what it keeps on "
                      "quitting",
                      display);
        TRACE(1, "%s", text);
        std::fprintf(stderr, "varonda: %s\n", text);
        gGame.SaveWithoutDisplay();
        TRACE(1, "Saved what the game keeps; it ends without a display");
        // The other machines of a network game hear that this one leaves, as a quit tells them, instead of
        // waiting out their timeout.
        if (gNetComm.IsMultiplayer()) {
            gNetComm.LeaveSession();
            TRACE(1, "The network game is told that this machine leaves");
        }
    });
    LinkPresentation();
}

int Game::LoadDatabases() {
    // The program file is summed once while it stays as it was: every session's Enter asks again, and the
    // file is large (the test programs' most of all).
    static std::string summedProgram;
    static uint64_t summedChange = 0;
    static int32_t programSum = 0;
    const std::string program = platform::ModuleFileName();
    uint64_t change = 0;
    if (!program.empty() && platform::GetFileChangeTime(program.c_str(), change) &&
        program == summedProgram && change == summedChange) {
        ownChecksum = programSum;
    } else if (!program.empty()) {
        uint32_t sum = 0;
        if (FileChecksum(program.c_str(), kChecksumPeriod, kChecksumSeed, &sum)) {
            ownChecksum = static_cast<int32_t>(sum);
            if (change != 0) {
                summedProgram = program;
                summedChange = change;
                programSum = ownChecksum;
            }
        }
    }
    gDictionary.Load(gConfig.OptionsFolder(), nullptr);
    gRandomTable.Seed();
    gEffectsRandom.Seed();
    LoadTireBrands();
    // Nothing to race on or with: most often a folder of the configuration file that was cut or mistyped.
    if (gSceneList.Scan() == 0) {
        gSession.Refuse("No track (.scn file) found in \"%s%s\": see SEASONDIR and TRACKSDIR in %s",
                        gConfig.SeasonDataFolder(), gConfig.TracksFolder(),
                        FileSystemPath(gConfig.IniPath()).c_str());
        return 1;
    }
    if (gVehicleList.Scan() == 0) {
        gSession.Refuse("No usable car (.veh file) found in \"%s%s\": see SEASONDIR and VEHICLESDIR in %s",
                        gConfig.SeasonDataFolder(), gConfig.VehiclesFolder(),
                        FileSystemPath(gConfig.IniPath()).c_str());
        return 1;
    }
    return 0;
}

int Game::Enter() {
    state = kStateEnter;
    TRACE(2, "Entered Game::Enter()");
    if (gOSMan.Enter() != 0) {
        return 1;
    }
    if (LoadDatabases() != 0) {
        return 1;
    }
    // The hooks first: the video manager's Enter already calls some.
    LinkManagers();
    if (gVidMan.Enter() != 0) {
        return 1;
    }
    gSpecialFX.Enter();
    gDynMan.Enter();
    gPlayerFile.Enter();
    LoadGameDatabase();
    if (gSound.Enter() != 0) {
        return 1;
    }
    if (gHWInput.Enter() != 0) {
        return 1;
    }
    EmptyMethod(); // Options
    EmptyMethod(); // ReplayController
    gOnScreen.Enter();
    EmptyMethod(); // Steward
    gNetComm.Enter();
    return 0;
}

int Game::Setup() {
    state = kStateSetup;
    TRACE(2, "Entered Game::Setup()");
    gVidMan.SelectDevice(gConfig.VideoDriver());
    gHWInput.Setup();
    gReplayController.Setup();
    if (gOptions.Setup() != 0) {
        return 1;
    }
    gSpecialFX.Setup();
    gSteward.Setup(gVidMan.engine.engine);
    gDynMan.Setup();
    gSound.Setup();
    gOnScreen.Setup();
    gOSMan.PumpMessages();
    gVidMan.Setup();
    if (gPlayerFile.Setup() != 0) {
        return 1;
    }
    if (gNetComm.Setup() != 0) {
        return 1;
    }
    return 0;
}

int Game::Init() {
    state = kStateInit;
    TRACE(2, "Entered Game::Init()");
    ClearRefusal();
    gReplayController.Init();
    if (gVidMan.Init() != 0) {
        return 1;
    }
    gSearchGrid.Init();
    gWeather.Init(gVidMan.scene);
    gAIDatabase.Init();
    EmptyMethod(); // Options
    gSteward.Init(gVidMan.scene);
    gHWInput.Init();
    gSpecialFX.Init();
    gDynMan.Init();
    gCamMan.Init();
    gSound.Init(gVidMan.scene);
    gRender.Init();
    gPitStopManager.Init();
    gOnScreen.Init();
    gOSMan.PumpMessages();
    gNetComm.Init();
    return 0;
}

int Game::Restart() {
    state = kStateRestart;
    TRACE(2, "Entered Game::Restart()");
    gNetComm.Restart();
    gSound.Restart();
    gPitStopManager.Restart();
    gOptions.Restart();
    gSteward.Restart();
    gWeather.Restart();
    gAIDatabase.Restart();
    gSpecialFX.Restart();
    gHWInput.Restart();
    gDynMan.Restart();
    // The cars have their pit boxes now: the boxes in use open.
    gSteward.ShowOccupiedPitBoxes();
    gCamMan.Restart();
    gRender.Restart();
    gOnScreen.Restart();
    gReplayController.Restart();
    gVidMan.Restart();
    gOSMan.PumpMessages();
    gPlayerFile.Restart();
    gCommentaryStats.Reset();
    // A dedicated host or a session without a local driver has no player's car to comment on.
    gCommentaryStats.playerSlot =
        gDynMan.player != nullptr && gDynMan.HasLocalDriver() ? gDynMan.player->index : -1;
    CommentaryRaceHooks::ClassifyCars();
    gTrackSectors.Build(gAIDatabase, gSteward.segments.data(), static_cast<int>(gSteward.segments.size()));
    return 0;
}

int Game::Run() {
    state = kStateRunning;
    replayKept = false;
    resultsKept = false;
    // The running session mixes its sound further ahead than the menus do, to ride out a busy frame.
    gSound.SetMixPreference(1);
    int next = kStateRunning;
    for (;;) {
        gVidMan.BeginFrame();
        const bool dedicated = gNetComm.GetMode() == NetComm::kModeDedicated;
        bool overlay = true;
        if (!dedicated) {
            next = gOptions.NextState();
            overlay = gSession.overlayShown;
        } else {
            // A dedicated host draws nothing and has no menus; its session runs on, frame after frame,
            // until its own rule moves the weekend on, or a request (a quit) ends it.
            StepDedicatedHost();
            next = gOptions.NextHostState();
        }
        if (next != kStateRunning) {
            break;
        }
        gReplayController.PlaybackStep();
        gNetComm.ReceiveStep();
        gReplayController.RecordIncoming();
        gQueue1.Flush();
        gAIDatabase.Update();
        gSteward.Update();
        gHWInput.Update();
        gDynMan.Update();
        SendVehicleStates();
        gNetComm.UpdateStep();
        gNetComm.RelayStep();
        gReplayController.RecordLocal();
        gQueue2.Flush();
        if (!overlay) {
            gCamMan.Update();
            const CamMan::ListenerPose& listener = gCamMan.listener;
            gSound.PlaceListener(listener.position, listener.orientation, listener.velocity, listener.jumped);
            gSpecialFX.Frame();
            gRender.Frame();
            gOnScreen.Frame();
        } else {
            gSpecialFX.Frame();
        }
        gVidMan.EndFrame();
        gSound.Update();
        gVidMan.Frame();
        gWeather.Update();
        // The quit message reaches no menu on a dedicated host: it ends the session and the program.
        if (gOSMan.PumpMessages() < 0 && dedicated) {
            gSession.RequestQuit();
        }
        if (dedicated) {
            PaceDedicatedHost();
        } else if (overlay) {
            // The menus over a session draw at their own pace, as they do before one.
            PaceMenuFrame();
        }
    }
    if (next == Options::kNextRestart) {
        return 0;
    }
    if (next != Options::kNextEnd) {
        TRACE(1, "Next state %d was not expected", next);
    }
    return 1;
}

void Game::Post() {
    state = kStatePost;
    TRACE(2, "Entered Game::Post()");
    gNetComm.ReportCars("at its end ");
    gReplayController.Post();
    replayKept = true;
    gSearchGrid.Clear();
    gSound.Post();
    gWeather.Post();
    gSpecialFX.Post();
    gAIDatabase.Post();
    gOptions.Post();
    gSteward.Post();
    resultsKept = true;
    gHWInput.Post();
    gDynMan.Post();
    gCamMan.Post();
    gRender.Post();
    gOnScreen.Post();
    gVidMan.Post();
    gOSMan.PumpMessages();
    gPlayerFile.Post();
    gNetComm.Post();
    authority = 3;
}

void Game::Exit() {
    state = kStateExit;
    TRACE(2, "Entered Game::Exit()");
    gSound.Exit();
    gSpecialFX.Exit();
    EmptyMethod(); // AIDatabase
    EmptyMethod(); // Options
    gHWInput.Exit();
    gDynMan.Exit();
    gReplayController.Exit();
    gOnScreen.Exit();
    gVidMan.Exit();
    gNetComm.Exit();
    SaveOnExit();
    gOSMan.Exit();
}

void Game::SaveWithoutDisplay() {
    // A session under way, or one Post is ending, keeps what Post has not kept yet, in Post's order; before
    // or after one, the profile stands as the menus or the last Post left it.
    if (state == kStateRunning || state == kStatePost) {
        if (!replayKept) {
            gReplayController.SaveSession();
            replayKept = true;
        }
        if (!resultsKept) {
            gSteward.RecordSessionEnd();
            resultsKept = true;
        }
    }
    gAutoLaunch.PutBackProfile();
    gPlayerFile.Save();
    SaveOnExit();
}

void Game::SaveOnExit() {
    gTireManager.Clear();
    // A damaged file is left for its owner to mend: written back, a folder cut short would pass as good.
    if (gConfig.Damage().empty()) {
        gConfig.Write(nullptr);
    } else {
        TRACE(1, "The damaged configuration file %s is kept: not written back",
              FileSystemPath(gConfig.IniPath()).c_str());
    }
}
