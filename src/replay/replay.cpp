#include "replay/replay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <utility>

#include "audio/sound.h"
#include "core/config.h"
#include "core/dict.h"
#include "core/text_file.h"
#include "core/trace_log.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/hwinput.h"
#include "game/message_center.h"
#include "game/osman.h"
#include "game/plrfile.h"
#include "game/race_control_message.h"
#include "game/replay_status.h"
#include "game/setup.h"
#include "platform/files.h"
#include "presentation/broadcast_displays.h"
#include "presentation/camera.h"
#include "presentation/letterbox.h"
#include "presentation/onscreen.h"
#include "presentation/render.h"
#include "presentation/specialfx.h"
#include "presentation/vehicle_effects.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "replay/vcr_file.h"
#include "track/ai_db.h"
#include "vehicle/dynman.h"
#include "vehicle/loose_objects.h"

ReplayController gReplayController;

namespace {

constexpr int kTrackNameSize = 128;
constexpr int kScanEscape = 1;
// The TV cameras.
constexpr int kCameraModeTV = 5;

// Per-frame time factors of play modes 2..8 (mode 5, paused, moves nothing).
constexpr float kModeFactors[] = {-3.3333333f, -1.6666666f, -1.0f, 0.0f, 1.0f, 1.6666666f, 3.3333333f};

void PostTranslated(const char* text, int level) {
    char translated[Dictionary::kOutputSize];
    gDictionary.Translate(text, translated, sizeof translated);
    gMessageCenter.Post(translated, level, MessageCenter::kLevelColour);
}

bool EqualsIgnoringCase(const char* a, const char* b) {
    return strcasecmp(a, b) == 0;
}

// The seconds of real frame time the viewer frames take while the letterbox moves, and then the frames the
// bars still need to reach their end. The bars step by the frame time the clock took at the end of the frame
// before, so with uneven frames (a stall on a loaded machine) the seconds counted can run out a step before
// the bars do: the closing would then take the banner down while a sliver of the bars still shows.
void RunViewerFrames(ReplayController& controller, float seconds) {
    // The bars lag the frames counted by one frame; a few more bound a clock that stands still.
    constexpr int kMostLateFrames = 4;
    double passed = 0.0;
    int late = 0;
    while (passed < seconds || (gLetterbox.fraction != gLetterbox.target && late++ < kMostLateFrames)) {
        controller.ViewerFrame(ReplayController::kKeyUp);
        passed += gClock.frameTime;
        if (gSession.quitRequest) {
            break;
        }
    }
}

} // namespace

ReplayController::ReplayController() : data_(std::make_unique<ReplayData>()) {
    // The global controller is the one the lower layers see.
    if (this == &gReplayController) {
        gReplayStatus.state = [] { return gReplayController.state; };
        gReplayStatus.currentTime = [] { return gReplayController.GetCurrentTime(); };
        gReplayStatus.playMode = [] { return gReplayController.GetPlayMode(); };
        gReplayStatus.viewerActive = [] { return gReplayController.IsPlaybackActive(); };
        gReplayStatus.timeStep = [] { return gReplayController.GetTimeStep(); };
        gReplayStatus.vehicleState = [](int slot, GameMessage& out) {
            return gReplayController.GetVehicleState(slot, out, kCurrentTime);
        };
    }
}

std::string ReplayController::TempFileName() {
    return std::string(gConfig.ReplayFolder()) + "__vcr.tmp";
}

std::string ReplayController::RecordingName() {
    char track[kTrackNameSize] = {};
    SeasonRaces::GetTrackName(track, sizeof track);
    char translated[Dictionary::kOutputSize];
    gDictionary.Translate(track, translated, sizeof translated);
    return std::string(gConfig.ReplayFolder()) + ReplayNameOfTrack(translated) + ".Vcr";
}

std::string ReplayController::ReplayNameOfTrack(const char* track) {
    std::string name(track != nullptr ? track : "");
    name.resize(std::min(name.size(), static_cast<size_t>(kTrackNameSize - 1)));
    const size_t comma = name.find(',');
    if (comma != std::string::npos && comma > 0) {
        name.resize(comma);
    }
    return name;
}

std::string ReplayController::HotLapName(const char* replayName) {
    std::string name = replayName != nullptr ? replayName : "";
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        name.resize(dot);
    }
    char hotLap[Dictionary::kOutputSize];
    gDictionary.Translate("HOT LAP", hotLap, sizeof hotLap);
    return name + " " + hotLap + ".Vcr";
}

int ReplayController::Setup() {
    TRACE(2, "Entered ReplayController::Setup()");
    state = kOff;
    return 0;
}

int ReplayController::Init() {
    TRACE(2, "Entered ReplayController::Init()");
    if (state == kPlayback) {
        if (!LoadPlayback()) {
            state = kOff;
        }
        return 0;
    }
    const bool recordingWanted = gPlayerFile.recordReplays.value != 0 || gPlayerFile.recordHotlaps.value != 0;
    state = HWInput::IsLocalLaunch() || !recordingWanted ? kOff : kRecording;
    return 0;
}

int ReplayController::Restart() {
    TRACE(2, "Entered ReplayController::Restart()");
    if (gSession.IsMultiplayer()) {
        const bool wanted = gPlayerFile.recordReplays.value != 0 || gPlayerFile.recordHotlaps.value != 0;
        state = wanted && gSession.sessionType == kSessionRace ? kRecording : kOff;
    } else if (state == kPlayback) {
        data_->refresh = 1;
        // The weather was set up again for the session: the refresh gives it the replay's.
        shownWeather_ = nullptr;
        shownSky_ = nullptr;
        // The slots were built with a player of their own choosing; the replay's is the one it recorded.
        gDynMan.SetPlayerVehicle(data_->playerSlot);
        gDynMan.SetViewedVehicle(data_->playerSlot);
        return 0;
    }
    if (state == kRecording) {
        const std::string folder = FileSystemPath(gConfig.ReplayFolder());
        if (!folder.empty() && !platform::IsDirectory(folder.c_str())) {
            platform::CreateDirectory(folder.c_str());
        }
        data_->SetTempFileName(TempFileName().c_str());
        if (!data_->Open(RecordingName().c_str(), true)) {
            // A replay that cannot be made leaves the session without one, and without a notice.
            TRACE(1, "The replay file %s could not be made", FileSystemPath(data_->TempFileName()).c_str());
            state = kOff;
            return 0;
        }
        data_->Reset();
        data_->SetFidelity(gPlayerFile.replayFidelity.value);
    }
    if (state == kOff) {
        const int mode = gPlayerFile.settingsType.value;
        if (mode != static_cast<int>(GameMode::Multiplayer) &&
            mode != static_cast<int>(GameMode::DrivingSchool)) {
            PostTranslated("Replay Recording - Off", 2);
        }
    }
    return 0;
}

int ReplayController::Post() {
    TRACE(2, "Entered ReplayController::Post()");
    SaveSession();
    announced = 0;
    return 0;
}

void ReplayController::SaveSession() {
    if (gPlayerFile.recordHotlaps.value != 0 && state == kRecording) {
        // The lap may have ended within the ring's last blocks: they go to the file first.
        data_->FinishRecording();
        SaveHotLap();
    }
    data_->SaveRecording(gPlayerFile.recordReplays.value != 0);
}

int ReplayController::Exit() {
    TRACE(2, "Entered ReplayController::Exit()");
    data_->SetTempFileName(TempFileName().c_str());
    data_->DeleteTempFile();
    return 0;
}

// -----------------------------------------------------------------------------------------------------------
// Recording.

void ReplayController::RecordQueue(MessageQueue& queue, VehicleSlot* slots, float t) {
    data_->RecordFrame(queue, slots, t);
}

void ReplayController::RecordIncoming() {
    if (state == kRecording && data_->viewerActive == 0) {
        RecordQueue(gQueue1, nullptr, static_cast<float>(gClock.sessionTime));
    }
}

void ReplayController::RecordLocal() {
    if (state == kRecording) {
        if (!gSession.IsPaused()) {
            RecordQueue(gQueue2, gDynMan.slots, static_cast<float>(gClock.sessionTime));
        }
        if (!gSession.IsMultiplayer() && gHWInput.controls[kControlInstantReplay].active != 0) {
            InstantReplay(gPlayerFile.instantReplayLength.value);
        }
    } else if (state == kPlayback && data_->viewerActive == 0) {
        gSpecialFX.Frame();
    }
}

void ReplayController::AnnounceRecording() {
    if (announced != 0 || state != kRecording) {
        return;
    }
    PostTranslated("Replay Recording - On", 2);
    if (!gSession.IsMultiplayer()) {
        const BindingEntry& entry = gPlayerFile.controlBindings[kControlInstantReplay];
        ControlBinding binding;
        binding.type = entry.valueType;
        binding.code = entry.valueCode;
        const bool bound = !(binding.type == ControlBinding::kKey && binding.code == kUnboundKey);
        const char* key = bound ? gHWInput.GetBindingName(binding) : nullptr;
        if (key != nullptr && key[0] != '\0') {
            char label[Dictionary::kOutputSize];
            char keyName[Dictionary::kOutputSize];
            char line[2 * Dictionary::kOutputSize];
            gDictionary.Translate("Replay Activation", label, sizeof label);
            gDictionary.Translate(key, keyName, sizeof keyName);
            std::snprintf(line, sizeof line, "%s %s", label, keyName);
            gMessageCenter.Post(line, 3, MessageCenter::kLevelColour);
        }
    }
    announced = 1;
}

bool ReplayController::SaveHotLap() {
    const VehicleSlot* player = gDynMan.player;
    if (player == nullptr) {
        return false;
    }
    const float lap = player->scoring.best[0];
    const float start = player->scoring.bestLapStart;
    if (lap == -1.0f || !(lap > 0.0f)) {
        return false;
    }
    const std::string name = HotLapName(data_->outputName.Text());
    return data_->WriteWindowFile(name.c_str(), start, start + lap);
}

// -----------------------------------------------------------------------------------------------------------
// Loading a replay.

bool ReplayController::LoadPlayback() {
    TRACE(2, "Loading VCR File for playback");
    // A replay of a circuit that is not installed would play its cars over whichever circuit is chosen.
    if (VcrFile::Summary summary; VcrFile::ReadSummary(data_->playbackName.Text(), summary) &&
                                  gSceneList.FindByFile(summary.scene.c_str()) < 0) {
        TRACE(1, "Replay %s is of the circuit %s, which is not installed",
              FileSystemPath(data_->playbackName.Text()).c_str(), summary.scene.c_str());
        return false;
    }
    data_->SetTempFileName(TempFileName().c_str());
    if (!data_->OpenPlaybackCopy(data_->playbackName.Text())) {
        TRACE(1, "Replay %s could not be loaded", FileSystemPath(data_->playbackName.Text()).c_str());
        return false;
    }
    SetupPlaybackVehicles();
    shownOrder_ = nullptr;
    shownWeather_ = nullptr;
    shownSky_ = nullptr;
    state = kPlayback;
    Command(ReplayData::kPlayPaused);
    gDynMan.SetViewedVehicle(data_->playerSlot);
    gDynMan.SetPlayerVehicle(data_->playerSlot);
    data_->previousTime = data_->windowStart;
    data_->SetTime(data_->windowStart);
    return true;
}

void ReplayController::SetupPlaybackVehicles() {
    const float start = data_->windowStart;
    int found = 0;
    for (int s = 0; s < DynMan::kSlotCount; ++s) {
        VehicleSlot& slot = gDynMan.slots[s];
        const ReplayStateRecord* record = data_->FindVehicleRecord(s, start);
        if (record == nullptr) {
            slot.vehicle.SetControl(kControlNone, false);
            continue;
        }
        slot.SetEntryByFile(record->vehicleFile);
        if (!EqualsIgnoringCase(record->vehicleFile, slot.GetVehicleFileName())) {
            // Without the car in the catalogue the slot would show whichever car is selected there.
            TRACE(1, "Replayed vehicle %s is not installed", record->vehicleFile);
            slot.vehicle.SetControl(kControlNone, false);
            continue;
        }
        slot.vehicle.SetControl(kControlReplay, false);
        slot.vehicleText2.Assign(record->vehicleText2);
        slot.SetDriverName(record->driverName);
        ++found;
    }
    // Every replayed car is listed and loaded before the first frame is drawn.
    gDynMan.vehicleCount = found;
    gDynMan.BuildVehicleList();
    gPlayerFile.reconnaissance[0].Set(0);
    gPlayerFile.gridWalkthrough[0].Set(0);
    gPlayerFile.formationLap[0].Set(0);
    gPlayerFile.opponents[0].Set(std::max(found - 1, 0));
    gSceneList.SelectByFile(data_->sceneText.Text());
    gSceneList.ApplyCurrent(nullptr);
    gDynMan.keepVehicles = 1;
    gSteward.SetSession(data_->sessionType);
}

void ReplayController::SyncPlaybackVehicles() {
    const float t = data_->currentTime;
    for (int s = 0; s < DynMan::kSlotCount; ++s) {
        VehicleSlot& slot = gDynMan.slots[s];
        const ReplayStateRecord* record = data_->FindVehicleRecord(s, t);
        if (record == nullptr) {
            if (slot.IsOccupied()) {
                slot.UnloadVehicle();
                slot.vehicle.SetControl(kControlNone, false);
                gDynMan.vehicleCount = std::max(gDynMan.vehicleCount - 1, 0);
                gDynMan.BuildVehicleList();
            }
            continue;
        }
        if (!slot.IsOccupied() || !EqualsIgnoringCase(record->vehicleFile, slot.GetVehicleFileName())) {
            if (slot.IsOccupied()) {
                slot.UnloadVehicle();
                slot.vehicle.SetControl(kControlNone, false);
                gDynMan.vehicleCount = std::max(gDynMan.vehicleCount - 1, 0);
                gDynMan.BuildVehicleList();
            }
            slot.SetEntryByFile(record->vehicleFile);
            slot.vehicleText2.Assign(record->vehicleText2);
            if (EqualsIgnoringCase(record->vehicleFile, slot.GetVehicleFileName())) {
                // Loaded as the replayed car it is: as the local car it would take the player's name and
                // build the high-detail model.
                slot.vehicle.SetControl(kControlReplay, false);
                ++gDynMan.vehicleCount;
                gDynMan.BuildVehicleList();
                slot.LoadVehicle(true);
                slot.Restart(true);
            }
        }
        if (std::strcmp(slot.driverName, record->driverName) != 0) {
            slot.SetDriverName(record->driverName);
        }
    }
}

// -----------------------------------------------------------------------------------------------------------
// Playback.

float ReplayController::GetProgress() const {
    float lo = data_->windowStart;
    float range = data_->windowEnd - data_->windowStart;
    if (data_->viewerActive != 0) {
        const float now = static_cast<float>(gClock.sessionTime);
        lo = std::max(data_->windowStart, now - data_->instantReplayLength);
        range = now - lo;
    }
    return range > 0.0f ? (data_->currentTime - lo) / range : 0.0f;
}

void ReplayController::Command(int command) {
    if (command >= ReplayData::kPlayToStart && command <= ReplayData::kPlayForwardFast) {
        data_->playMode = command;
        return;
    }
    switch (command) {
    case kCommandAddMark:
        data_->AddMark();
        break;
    case kCommandRemoveMarks:
        data_->RemoveMarksNear();
        break;
    case kCommandClearMarks:
        data_->ClearMarks();
        break;
    case kCommandNextMark:
    case kCommandPreviousMark: {
        // A jump to a mark leaves the previous time where it was, and a paused step closes the span before
        // it plays: only the refresh makes the cars, the standings and the weather follow, as after a move
        // of the position bar.
        const float before = data_->currentTime;
        if (command == kCommandNextMark) {
            data_->NextMark();
        } else {
            data_->PreviousMark();
        }
        if (data_->currentTime != before) {
            data_->refresh = 1;
        }
        break;
    }
    default:
        break;
    }
}

bool ReplayController::IsTimeRunning() const {
    const int mode = data_->playMode;
    return !(state == kPlayback && (mode < ReplayData::kPlayForward || mode > ReplayData::kPlayForwardFast));
}

bool ReplayController::GetVehicleState(int slot, GameMessage& out, float t) const {
    return data_->StateAt(slot, t <= kCurrentTimeBelow ? data_->currentTime : t, out);
}

void ReplayController::ApplyPlayMode(float dt) {
    ReplayData& d = *data_;
    switch (d.playMode) {
    case ReplayData::kPlayToStart:
        d.SetTime(d.windowStart + 0.001f);
        d.playMode = ReplayData::kPlayPaused;
        break;
    case ReplayData::kPlayToEnd:
        d.SetTime(d.windowEnd - 0.001f);
        d.playMode = ReplayData::kPlayPaused;
        break;
    case ReplayData::kPlayPaused:
        // Held time: the last step is over, and its events are not posted again.
        d.previousTime = d.currentTime;
        break;
    default:
        if (d.playMode > ReplayData::kPlayToEnd && d.playMode <= ReplayData::kPlayForwardFast) {
            d.SetTime(d.currentTime + kModeFactors[d.playMode - ReplayData::kPlayRewindFast] * dt);
        }
        break;
    }
}

int ReplayController::ReadViewerKey() const {
    const Keyboard& keyboard = gHWInput.keyboard;
    if (keyboard.IsKeyDown(kScanLeft)) {
        return kKeyLeft;
    }
    if (keyboard.IsKeyDown(kScanUp)) {
        return kKeyUp;
    }
    if (keyboard.IsKeyDown(kScanDown)) {
        return kKeyDown;
    }
    if (keyboard.IsKeyDown(kScanRight)) {
        return kKeyRight;
    }
    return kKeyNone;
}

void ReplayController::ApplyViewerKey(int key, bool noClamp, float dt) {
    ReplayData& d = *data_;
    switch (key) {
    case kKeyLeft: {
        float t = d.currentTime - dt;
        if (!noClamp) {
            t = std::max(t, d.viewerMinimumTime);
        }
        d.SetTime(t);
        d.playMode = ReplayData::kPlayRewind;
        gSound.ResumeAll();
        gSound.SetRateScale(1.0f);
        break;
    }
    case kKeyUp:
        d.previousTime = d.currentTime;
        d.playMode = ReplayData::kPlayPaused;
        gSound.PauseAll();
        break;
    case kKeyDown:
        d.SetTime(d.currentTime + dt * 0.083333336f);
        d.playMode = ReplayData::kPlayForward;
        gSound.ResumeAll();
        gSound.SetRateScale(0.5f);
        break;
    case kKeyRight:
        d.SetTime(d.currentTime + dt * 3.34f);
        d.playMode = ReplayData::kPlayForwardSlow;
        gSound.ResumeAll();
        gSound.SetRateScale(1.67f);
        break;
    default:
        d.SetTime(d.currentTime + dt);
        d.playMode = ReplayData::kPlayForward;
        gSound.ResumeAll();
        gSound.SetRateScale(1.0f);
        break;
    }
}

void ReplayController::PlaybackStep() {
    if (state != kPlayback) {
        return;
    }
    const float dt = static_cast<float>(gClock.frameTime);
    if (data_->viewerActive == 0) {
        const int key = ReadViewerKey();
        if (key != kKeyNone) {
            ApplyViewerKey(key, true, dt);
        } else {
            gSound.SetRateScale(1.0f);
            ApplyPlayMode(dt);
        }
    }
    AdvancePlayback();
}

void ReplayController::AdvancePlayback() {
    ReplayData& d = *data_;
    if (d.currentTime == d.previousTime && d.refresh == 0) {
        return;
    }
    // The viewer shows the live session's own cars: it never loads or unloads them.
    if (d.viewerActive == 0) {
        SyncPlaybackVehicles();
    }
    d.FillStateBuffers(d.currentTime);
    PlaySpan(kCurrentTime);
    d.refresh = 0;
}

void ReplayController::TraceStandings(const GameMessage* order, float t) const {
    // For whoever reads the log (the end-to-end tests): the places as the replay now shows them.
    RunningOrderPayload payload;
    char line[1024] = "none";
    if (order != nullptr && ReadRunningOrder(*order, payload)) {
        size_t used = 0;
        for (int i = 0; i < payload.count && used < sizeof line; ++i) {
            const ReplayStateRecord* record = data_->FindVehicleRecord(payload.slots[i], t);
            const int n = std::snprintf(line + used, sizeof line - used, "%s%d %s", i > 0 ? ", " : "", i + 1,
                                        record != nullptr ? record->driverName : "?");
            used += n > 0 ? static_cast<size_t>(n) : 0;
        }
    }
    TRACE(2, "Replay standings at %.3f s: %s", static_cast<double>(t - data_->windowStart), line);
}

void ReplayController::PlaySpan(float t) {
    ReplayData& d = *data_;
    if (t <= kCurrentTimeBelow) {
        t = d.currentTime;
    }
    const float lo = std::min(d.previousTime, t);
    const float hi = std::max(d.previousTime, t);
    d.PostSpanMessages(lo, hi, t >= d.previousTime);
    // The running order in force at the new time, last, so that the standings are the race's at that
    // moment whichever way the time moved and however far (the span's own orders may be later ones, or
    // none when the jump was long).
    if (d.viewerActive == 0) {
        const GameMessage* order = d.RunningOrderAt(t);
        if (order != nullptr) {
            if (GameMessage* posted = gQueue2.Post(); posted != nullptr) {
                posted->CopyFrom(*order);
            }
        }
        if (order != shownOrder_) {
            shownOrder_ = order;
            TraceStandings(order, t);
        }
        // A replay's weather follows the recorded messages, and the weather posted its state only every few
        // seconds (its sky once): without the ones in force a paused start or a jump would keep the weather
        // of wherever the replay was before.
        const GameMessage* weather = d.WeatherAt(t);
        const GameMessage* sky = d.SkyAt(t);
        for (auto [message, shown] : {std::pair{weather, &shownWeather_}, std::pair{sky, &shownSky_}}) {
            if (message != nullptr && message != *shown) {
                if (GameMessage* posted = gQueue2.Post(); posted != nullptr) {
                    posted->CopyFrom(*message);
                }
                *shown = message;
            }
        }
    }
    gQueue2.Flush();
    // The dents at the new time, rebuilt from each car's history: a seek back takes later ones away, a
    // seek forward applies those in between in time order.
    const int cars = std::clamp(gDynMan.vehicleCount, 0, DynMan::kSlotCount);
    for (int i = 0; i < cars; ++i) {
        if (VehicleGraphics* graphics = gRender.CarGraphics(gDynMan.slotList[i]->slotNumber)) {
            graphics->RebuildDeformation(t);
        }
    }
    // The cars' effects run at 40 per second of replay time, as on the live tick; a long jump replays at
    // most one second of them, since the states they show are those of the span's end.
    constexpr int kEffectStepsPerSecond = 40;
    const double first = std::floor(static_cast<double>(lo) * kEffectStepsPerSecond);
    const double last = std::floor(static_cast<double>(hi) * kEffectStepsPerSecond);
    const int steps = static_cast<int>(std::min(last - first, static_cast<double>(kEffectStepsPerSecond)));
    const int count = std::clamp(gDynMan.vehicleCount, 0, DynMan::kSlotCount);
    for (int step = 0; step < steps; ++step) {
        for (int i = 0; i < count; ++i) {
            VehicleEffects::UpdateEffects(gDynMan.slotList[i]->vehicle);
        }
    }
}

// -----------------------------------------------------------------------------------------------------------
// The in-race viewer.

void ReplayController::InstantReplay(int length) {
    if (gSession.overlayShown) {
        return;
    }
    ReplayData& d = *data_;
    const bool wasPaused = gSession.IsPaused();
    gSession.SetPaused(true);
    const int cameraMode = gCamMan.GetMode();
    const int viewedSlot = gDynMan.viewed != nullptr ? gDynMan.viewed->slotNumber : 0;
    state = kPlayback;
    d.instantReplayLength = static_cast<float>(length);
    if (BeginViewer()) {
        const float seconds = std::clamp(static_cast<float>(length), kMinViewerLength, kMaxViewerLength);
        SetCurrentTime(static_cast<float>(gClock.sessionTime) - seconds);
        d.viewerMinimumTime = d.currentTime;
        gCamMan.SetMode(kCameraModeTV, false);
        int key;
        do {
            key = ReadViewerKey();
        } while (ViewerFrame(key));
        SetCurrentTime(static_cast<float>(gClock.sessionTime));
        gDynMan.SetViewedVehicle(viewedSlot);
        gCamMan.SetMode(cameraMode, false);
        EndViewer();
    }
    state = kRecording;
    gSession.SetPaused(wasPaused);
    if (wasPaused) {
        gSound.PauseAll();
    } else {
        gSound.ResumeAll();
    }
}

bool ReplayController::BeginViewer() {
    ReplayData& d = *data_;
    d.FlushBlocks();
    if (d.FrameIndex().empty()) {
        return false;
    }
    d.savedFilePosition = d.tempFile.Tell();
    d.viewerActive = 1;
    const int count = std::clamp(gDynMan.vehicleCount, 0, DynMan::kSlotCount);
    for (int i = 0; i < count; ++i) {
        VehicleSlot& slot = *gDynMan.slotList[i];
        slot.vehicle.geometry.SavePartStates();
        d.savedControls[i] = slot.vehicle.control;
        d.savedViewModes[i] = static_cast<uint8_t>(slot.vehicle.geometry.viewMode);
        d.savedInWorld[i] = (slot.flags & VehicleSlot::kFlagInWorld) != 0 ? 1 : 0;
        slot.vehicle.SetControl(kControlReplay, false);
    }
    d.SetTime(static_cast<float>(gClock.sessionTime));
    d.refresh = 1;
    gLetterbox.Open(kViewerOpening);
    // "INSTANT REPLAY" and the replay's position bar show in the bars for as long as they do.
    gBroadcastDisplays.SetPersistent(BroadcastDisplays::kBannerInstantReplay);
    RunViewerFrames(*this, kViewerOpening);
    return true;
}

bool ReplayController::ViewerFrame(int key) {
    ReplayData& d = *data_;
    if (d.FrameIndex().empty()) {
        return false;
    }
    ApplyViewerKey(key, false, static_cast<float>(gClock.frameTime));
    gVidMan.BeginFrame();
    PlaybackStep();
    gSpecialFX.Frame();
    gAIDatabase.Update();
    gSteward.Update();
    gHWInput.Update();
    gDynMan.Update();
    gCamMan.Update();
    const CamMan::ListenerPose& listener = gCamMan.listener;
    gSound.PlaceListener(listener.position, listener.orientation, listener.velocity, listener.jumped);
    gSound.Update();
    gRender.Frame();
    gOnScreen.Frame();
    gVidMan.EndFrame();
    gVidMan.Frame();
    gOSMan.PumpMessages();
    if (gHWInput.controls[kControlInstantReplay].active != 0 ||
        gHWInput.keyboard.IsKeyTriggered(kScanEscape) || gSession.quitRequest) {
        return false;
    }
    return d.currentTime < d.windowEnd;
}

void ReplayController::EndViewer() {
    ReplayData& d = *data_;
    d.refresh = 1;
    gLetterbox.Close(kViewerClosing);
    RunViewerFrames(*this, kViewerClosing);
    if (gBroadcastDisplays.persistent == BroadcastDisplays::kBannerInstantReplay) {
        gBroadcastDisplays.SetPersistent(-1);
    }
    d.refresh = 1;
    d.SetTime(static_cast<float>(gClock.sessionTime));
    ViewerFrame(kKeyUp);
    d.viewerActive = 0;
    const int count = std::clamp(gDynMan.vehicleCount, 0, DynMan::kSlotCount);
    for (int i = 0; i < count; ++i) {
        VehicleSlot& slot = *gDynMan.slotList[i];
        slot.vehicle.SetControl(d.savedControls[i], false);
        slot.vehicle.geometry.RestorePartStates();
        if (slot.vehicle.geometry.viewMode != d.savedViewModes[i]) {
            slot.vehicle.geometry.SetViewMode(d.savedViewModes[i]);
        }
        slot.SetVisible(d.savedInWorld[i] != 0);
    }
    gLooseObjectMan.PlaceForReplaySeek();
    gSound.SetRateScale(1.0f);
    if (d.savedFilePosition >= 0) {
        d.tempFile.Seek(d.savedFilePosition);
    }
    d.savedFilePosition = -1;
    // The outer frame draws on after the viewer.
    gVidMan.BeginFrame();
}
