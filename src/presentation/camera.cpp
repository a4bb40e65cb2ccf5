/*
 * Chooses which camera shows the race and which car it follows, across three sets: cameras on the
 * car, fixed trackside ones and tracking trackside ones. Init loads the sets and applies the
 * player's starting view; Update then runs each frame, taking a choice from the keys or the
 * automatic cycle, correcting views not meant for other cars, and updating the active set.
 * Afterwards it derives the listener's position and velocity and the texture bias from the
 * resulting view. SetMode is the central switch, and rememberedMode holds a view that was left
 * because of the pit lane or a change of car. The hold flag blocks both keys and cycle during a
 * cinematic view.
 */
#include "presentation/camera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "core/text_file.h"
#include "core/trace_log.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/view.h"
#include "game/effects_random.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "game/replay_status.h"
#include "game/setup.h"
#include "presentation/broadcast_displays.h"
#include "presentation/letterbox.h"
#include "presentation/local_camera_set.h"
#include "presentation/specialfx.h"
#include "presentation/trackside_cameras.h"
#include "presentation/vidman.h"
#include "vehicle/dynman.h"

CamMan gCamMan;

namespace {

// Path buffers of the camera files.
constexpr int kCameraPathSize = 512;
// The automatic cycle's camera choices, drawn with equal chance.
constexpr int kAutoModes[4] = {CamMan::kModeNose, CamMan::kModeSwingman, CamMan::kModeExtra, CamMan::kModeTV};
// Seconds the letterbox takes to open and to close around a cinematic view.
constexpr float kCameraLetterboxOpen = 0.75f;
constexpr float kCameraLetterboxClose = 0.5f;
// The cycle's span when no usable maximum is given (s).
constexpr int kDefaultCycleSpan = 5;

bool CameraShadowsInTVCockpit() {
    return gPlayerFile.shadowsInTVCockpit.value != 0;
}

bool SwingmanAllowedInPitLane() {
    return gPlayerFile.allowSwingmanInPitlane.value != 0;
}

bool InPitLane(const VehicleSlot* car) {
    return car != nullptr && car->vehicle.pit.inPitLane != 0;
}

void SetViewMode(VehicleSlot* car, int viewMode) {
    if (car != nullptr) {
        car->vehicle.geometry.SetViewMode(viewMode);
    }
}

// Gives -1 without a player car, which no valid slot equals, so FocusPlayer does nothing and
// OnFocusChanged treats the focus as another car.
int CameraPlayerSlot() {
    return gDynMan.player != nullptr ? gDynMan.player->slotNumber : -1;
}

} // namespace

CamMan::CamMan() = default;

CamMan::~CamMan() = default;

namespace {
// Declared ahead because Init needs it, while the definition sits beside the loaders that share
// it.
bool TrackCameraFile(char (&path)[kCameraPathSize]);
} // namespace

// Phases

int CamMan::Init() {
    TRACE(2, "Entered CamMan::Init()");
    Scene* scene = gVidMan.scene;
    mainView = scene != nullptr ? scene->FindView("MAINVIEW") : nullptr;
    // Both loaders create their set even when the track has no camera file, which is why the code
    // below uses staticSet and trackingSet without null checks.
    LoadStaticCameras();
    LoadTrackingCameras();
    // A camera file that is there but gives no camera (emptied, cut before its first, garbage) leaves the
    // TV view without its trackside cameras: the player hears of it. A track without such a file has none.
    char cameraFile[kCameraPathSize];
    if (TrackCameraFile(cameraFile) && FileNameExists(cameraFile) && staticSet->Count() == 0 &&
        trackingSet->Count() == 0) {
        gSession.Warn(
            "The track's camera file %s gives no STATICCAM or TRACKINGCAM (emptied or damaged): the "
            "TV view has no trackside cameras",
            cameraFile);
    }
    staticSet->other = trackingSet.get();
    trackingSet->other = staticSet.get();
    mirrorPrepared = false;
    if (LoadVehicleCameras() == 0) {
        activeSet = vehicleSet.get();
    }
    // The engine keeps its visibility mask in its records, which exist with or without an engine object.
    gEngineRecords.visibilityMask |= kMainViewVisibility;
    return 0;
}

int CamMan::Restart() {
    TRACE(2, "Entered CamMan::Restart()");
    gLetterbox.Init();
    // With no last focus, the next UpdateFocusViewModes resets the view mode of every car slot and
    // applies the starting view again.
    lastFocusVehicle = -1;
    autoCycle = false;
    return 0;
}

int CamMan::Post() {
    TRACE(2, "Entered CamMan::Post()");
    // These raw pointers refer to objects owned by the sets, so they are cleared before the sets
    // are destroyed.
    activeSet = nullptr;
    cameraOverride = nullptr;
    gLetterbox.Reset();
    vehicleSet.reset();
    staticSet.reset();
    trackingSet.reset();
    mainView = nullptr;
    autoCycle = false;
    return 0;
}

int CamMan::Update() {
    // Runs first so that a viewed car changed elsewhere, without SetFocusVehicle, still gets the
    // right view mode in this frame.
    UpdateFocusViewModes();
    // Done in the first update after Init and not repeated until Init clears the flag.
    if (!mirrorPrepared) {
        mirrorPrepared = true;
        if (vehicleSet != nullptr) {
            vehicleSet->SetupMirror();
        }
    }
    bool cut = false;
    int result = 0;
    // The active set shows the HUD again during its update when its camera allows it.
    gBroadcastDisplays.SetHud(false);
    // For this one frame the key handling, the cycle and the active set's update are all skipped,
    // and cameraOverride is left in place. The following update drops the override and returns to
    // normal.
    if (skipSelectionOnce) {
        skipSelectionOnce = false;
    } else {
        cameraOverride = nullptr;
        cut = autoCycle ? AutoDirect() : HandleCameraKeys();
        // Comes after the keys, since stepping through the onboard cameras or changing car may
        // just have landed on a view that another car must not show.
        GuardOtherCarView();
        // After a cut the set is activated before it is updated, so the update already works from
        // the newly chosen camera.
        if (cut && activeSet != nullptr) {
            activeSet->Activate();
        }
        if (activeSet != nullptr) {
            result = activeSet->Update();
        }
    }

    if (mainView == nullptr) {
        return result;
    }
    // Kept from the last frame because RecentreRain needs both the old and the new position after
    // a cut.
    const float previous[3] = {listener.position[0], listener.position[1], listener.position[2]};
    float position[3];
    mainView->GetPositionAndOrientation(&position[0], &position[1], &position[2], &listener.orientation[0],
                                        &listener.orientation[1], &listener.orientation[2]);
    for (int i = 0; i < 3; ++i) {
        // The view reports its position with the opposite sign to the one the listener uses.
        listener.position[i] = -position[i];
    }
    ++listener.frames;
    listener.jumped = cut;
    if (cut) {
        // After a cut the listener jumps without velocity, and the mip-map bias stays for this frame.
        std::fill(listener.velocity, listener.velocity + 3, 0.0f);
        // The rain falling about the camera goes with it.
        gSpecialFX.RecentreRain(previous, listener.position);
        return result;
    }
    const VehicleSlot* car = gDynMan.viewed;
    // A camera on the car moves with it, so the listener takes the car's velocity. Trackside
    // cameras supply their own, and without a camera the listener counts as standing still.
    if (activeSet == vehicleSet.get() && car != nullptr) {
        std::copy(car->vehicle.velocity, car->vehicle.velocity + 3, listener.velocity);
    } else if (const CameraDef* camera = activeSet != nullptr ? activeSet->CurrentCamera() : nullptr) {
        std::copy(camera->velocity, camera->velocity + 3, listener.velocity);
    } else {
        std::fill(listener.velocity, listener.velocity + 3, 0.0f);
    }

    // Faster cameras blur the textures more: up to "Mipmap LOD Bias" at "Mipmap LOD Speed" (mph).
    const float speed =
        std::sqrt(listener.velocity[0] * listener.velocity[0] + listener.velocity[1] * listener.velocity[1] +
                  listener.velocity[2] * listener.velocity[2]);
    const float settingBias = gPlayerFile.mipmapLODBias.value;
    float speedTerm = 0.0f;
    if (!gSession.IsPaused()) {
        // With a bias setting of 2 and a speed setting of 100 mph, a camera at 50 mph gets 1.0. At
        // 200 mph the result would be 4 and is held to 2. The setting's minimum bounds it from
        // below, and a paused game leaves the term at 0.
        speedTerm = speed / (gPlayerFile.mipmapLODSpeed.value * kMphToMetresPerSecond) * settingBias;
        speedTerm = std::min(std::max(speedTerm, gPlayerFile.mipmapLODBias.minimum), settingBias);
    }
    const CameraDef* shown = CurrentCameraOf();
    // The camera's own bias is added after the clamp, so the sum may exceed the player's setting.
    mipBias = (shown != nullptr ? shown->mipmapLodBias : 0.0f) + speedTerm;
    if (Engine* engine = gVidMan.engine.engine) {
        engine->SetMipLodBias(mipBias);
    }
    return result;
}

// Queries

int CamMan::GetMode() {
    // Not a pure query: while a vehicle camera is shown it also updates mode from the set's real
    // kind, which may have moved on since SetMode was called.
    if (vehicleSet == nullptr) {
        return mode;
    }
    // Either trackside set counts as TV. The stored mode is left alone here.
    if (activeSet != vehicleSet.get()) {
        return kModeTV;
    }
    const int kind = vehicleSet->CurrentKind();
    // The ordinary kinds share their numbers with the modes. The two-seater, three-seater and
    // pit-side kinds lie outside this range, so for them the mode last stored is returned.
    if (kind >= LocalCameraSet::kNosecam && kind <= LocalCameraSet::kExtra) {
        mode = kind;
    }
    return mode;
}

View* CamMan::ActiveView() const {
    return activeSet != nullptr ? activeSet->view : nullptr;
}

CameraDef* CamMan::CurrentCameraOf() const {
    // An override wins over the active set, so the texture bias is also taken from the override
    // camera.
    if (cameraOverride != nullptr) {
        return cameraOverride;
    }
    return activeSet != nullptr ? activeSet->CurrentCamera() : nullptr;
}

CameraDef* CamMan::FindCamera(const char* name) const {
    if (name == nullptr) {
        return nullptr;
    }
    // The order decides when a name occurs twice: the vehicle set is searched first, then the
    // static and tracking sets.
    CameraSet* sets[3] = {vehicleSet.get(), staticSet.get(), trackingSet.get()};
    for (CameraSet* set : sets) {
        if (set != nullptr) {
            if (CameraDef* camera = set->FindCamera(name)) {
                return camera;
            }
        }
    }
    return nullptr;
}

CameraDef* CamMan::PlayerDefaultCamera() const {
    if (vehicleSet == nullptr) {
        return nullptr;
    }
    switch (gPlayerFile.startingView.value) {
    case 1:
        return vehicleSet->Camera(LocalCameraSet::kCockpit);
    case 2:
        return vehicleSet->Camera(LocalCameraSet::kNosecam);
    case 3:
        return vehicleSet->Camera(LocalCameraSet::kSwingman);
    default:
        return vehicleSet->Camera(LocalCameraSet::kTVCockpit);
    }
}

int CamMan::IsOnboardView() const {
    // Returns a geometry view mode, not a yes or no. SetMode stores kModeNose for the onboard key
    // whichever onboard camera results, so for that mode the set's current kind gives the true
    // answer.
    int shown = mode;
    if (shown == kModeNose && vehicleSet != nullptr && vehicleSet->CurrentKind() != LocalCameraSet::kNone) {
        shown = vehicleSet->CurrentKind();
    }
    switch (shown) {
    case kModeNose:
        return LocalCameraSet::kViewNose;
    case kModeCockpit:
        return LocalCameraSet::kViewCockpit;
    case kModeTVCockpit:
        return CameraShadowsInTVCockpit() ? LocalCameraSet::kViewOutside : LocalCameraSet::kViewCockpit;
    default:
        return LocalCameraSet::kViewOutside;
    }
}

bool CamMan::IsCockpitShown() const {
    return vehicleSet != nullptr && activeSet == vehicleSet.get() &&
           vehicleSet->CurrentKind() == LocalCameraSet::kCockpit;
}

// Commands

int CamMan::SetMode(int newMode, bool userChoice) {
    // Returns 0 for a known mode and 1 for an unknown one, which changes nothing. The userChoice
    // flag separates a key press, which may step on to a further camera, from a program request
    // for one particular view.
    LocalCameraSet* vehicles = vehicleSet.get();
    VehicleSlot* car = gDynMan.viewed;
    switch (newMode) {
    case kModeNose:
    case kModeCockpit:
    case kModeTVCockpit:
        activeSet = vehicles;
        if (vehicles != nullptr) {
            // A program request sets exactly that camera; a key press steps on from an onboard camera or
            // resumes the last one.
            vehicles->SetKind(newMode, 1, !userChoice);
        }
        mode = newMode;
        return 0;
    case kModeSwingman:
    case kModeExtra: {
        // Has to be worked out before activeSet is changed below, since it asks whether a vehicle
        // camera was already showing. If so the key steps on; coming from a trackside camera it
        // just returns to the kind.
        const bool rePress = userChoice && vehicles != nullptr && activeSet == vehicles;
        activeSet = vehicles;
        SetViewMode(car, LocalCameraSet::kViewOutside);
        if (vehicles != nullptr) {
            vehicles->SetKind(newMode, rePress ? 1 : 0, false);
        }
        mode = newMode;
        // In the pit lane, unless the profile allows it, the swingman is replaced by the TV
        // cockpit. The wish is kept in rememberedMode, from which RestoreCockpitMode can bring it
        // back.
        if (newMode == kModeSwingman && InPitLane(car) && !SwingmanAllowedInPitLane()) {
            SetViewMode(car, LocalCameraSet::kViewOutside);
            if (vehicles != nullptr) {
                vehicles->SetKind(LocalCameraSet::kTVCockpit, 0, false);
            }
            rememberedMode = kModeSwingman;
            mode = kModeTVCockpit;
        }
        return 0;
    }
    case kModeTV:
        if ((trackingSet != nullptr && trackingSet->Count() > 0) ||
            (staticSet != nullptr && staticSet->Count() > 0)) {
            // A static camera that is already active stays so; from a vehicle camera the tracking
            // set takes over. On a track without trackside cameras the active set is unchanged,
            // and GetMode then goes on reporting the vehicle camera.
            if (activeSet != staticSet.get()) {
                activeSet = trackingSet.get();
            }
            activeSet->Activate();
        }
        SetViewMode(car, LocalCameraSet::kViewOutside);
        mode = kModeTV;
        return 0;
    case kModeTwoSeater:
    case kModeThreeSeater:
    case kModeLeftOfPits:
    case kModeRightOfPits:
        activeSet = vehicles;
        SetViewMode(car, LocalCameraSet::kViewOutside);
        if (vehicles != nullptr) {
            // Shifts the mode to the matching camera kind, so a mode two past kModeTwoSeater
            // selects the kind two past kTwoSeater. Both lists must keep the same order.
            vehicles->SetKind(newMode - kModeTwoSeater + LocalCameraSet::kTwoSeater, 0, false);
        }
        mode = newMode;
        return 0;
    default:
        return 1;
    }
}

void CamMan::ApplyPlayerCameraChoice() {
    const int startingView = gPlayerFile.startingView.value;
    int kind = LocalCameraSet::kTVCockpit;
    if (startingView == 1) {
        kind = LocalCameraSet::kCockpit;
    } else if (startingView == 2) {
        kind = LocalCameraSet::kNosecam;
    } else if (startingView == 3 || startingView == 4) {
        kind = LocalCameraSet::kSwingman;
    }
    if (vehicleSet != nullptr) {
        vehicleSet->SetKind(kind, 0, true);
    }
    // For starting view 4 the vehicle set has been put on the swingman above, so that is the kind
    // it holds while the TV view is shown.
    SetMode(startingView == 4 ? kModeTV : kind, false);
}

bool CamMan::SelectCamera(CameraDef* camera, bool activate) {
    CameraSet* holder = nullptr;
    // Each set is asked in turn whether the camera is its own, and the first to accept becomes the
    // holder. If none does, the active set and mode stay as they were.
    if (vehicleSet != nullptr && vehicleSet->SelectCameraObject(camera, false)) {
        holder = vehicleSet.get();
        // A built-in camera's mode is its own: re-applying a stale onboard mode would leave it again.
        const int kind = vehicleSet->CurrentKind();
        if (kind >= LocalCameraSet::kTwoSeater) {
            mode = kind - LocalCameraSet::kTwoSeater + kModeTwoSeater;
        }
    } else if (staticSet != nullptr && staticSet->SelectCameraObject(camera, false)) {
        holder = staticSet.get();
    } else if (trackingSet != nullptr && trackingSet->SelectCameraObject(camera, false)) {
        holder = trackingSet.get();
    }
    if (holder == nullptr) {
        return false;
    }
    // Must precede GetMode below, which decides between TV and a vehicle mode by looking at
    // activeSet.
    activeSet = holder;
    // Makes the next HandleCameraKeys report a cut, so the listener does not treat the jump as
    // movement.
    changedExternally = true;
    SetMode(GetMode(), false);
    if (activate) {
        activeSet->Activate();
    }
    return true;
}

void CamMan::SetFocusVehicle(int slot) {
    // An empty or invalid slot is ignored, so callers may pass on whatever slot their search
    // produced.
    if (gDynMan.Slot(slot) == nullptr) {
        return;
    }
    gDynMan.SetViewedVehicle(slot);
    // Moves the view modes from the old car to the new one before OnFocusChanged, whose SetMode
    // calls act on the newly viewed car. The camera is activated last, once the mode is settled.
    UpdateFocusViewModes();
    OnFocusChanged(slot);
    RefreshActiveCamera();
    gBroadcastDisplays.Show(BroadcastDisplays::kDriver, false);
}

void CamMan::FocusAdjacentPlace(bool behind) {
    if (gDynMan.viewed == nullptr) {
        return;
    }
    // Behind means the next higher place number, hence +1.
    SetFocusVehicle(VehicleAtPlace(gDynMan.viewed->slotNumber, behind ? 1 : -1));
}

void CamMan::FocusPlayer() {
    const int slot = CameraPlayerSlot();
    if (slot >= 0) {
        SetFocusVehicle(slot);
    }
}

void CamMan::NextVehicle(bool forward) {
    const int count = gDynMan.vehicleCount;
    if (count <= 0) {
        return;
    }
    // Steps through the slot list, not the race order, and wraps both ways. With 20 cars, going
    // back from index 0 gives (-1 % 20 + 20) % 20 = 19; without the added count the index would
    // stay at -1.
    const int index = ((gDynMan.viewedIndex + (forward ? 1 : -1)) % count + count) % count;
    SetFocusVehicle(gDynMan.slotList[index]->slotNumber);
}

void CamMan::RefreshActiveCamera() {
    if (activeSet != nullptr) {
        activeSet->Activate();
    }
}

void CamMan::StartReplayCamera(int minSeconds, int maxSeconds) {
    autoCycle = true;
    cycleMinimum = std::max(minSeconds, 0);
    // The maximum must exceed the minimum or the modulus below would be 0. For 5 and 15 the
    // countdown is 5 to 14 s; for 5 and 0 the maximum becomes 10 and the countdown 5 to 9 s.
    cycleMaximum = maxSeconds > 0 && maxSeconds > minSeconds ? maxSeconds : cycleMinimum + kDefaultCycleSpan;
    cycleCountdown = static_cast<float>(cycleMinimum + gEffectsRandom.Rand() % (cycleMaximum - cycleMinimum));
}

void CamMan::StartCinematicView(int newMode) {
    // Cinematic views need the profile's locked pit camera setting and one of the four special
    // modes; otherwise neither the camera nor the letterbox changes.
    if (gPlayerFile.lockedPitCam.value == 0 || newMode < kModeTwoSeater || newMode > kModeRightOfPits) {
        return;
    }
    const int shown = GetMode();
    // Recorded from ordinary modes alone, so starting a second cinematic view during the first
    // still leads back to the view the player had.
    if (shown >= kModeNose && shown <= kModeTV) {
        cinematicReturnMode = shown;
    }
    SetMode(newMode, false);
    hold = true;
    gLetterbox.Open(kCameraLetterboxOpen);
}

void CamMan::EndCinematicView() {
    const int shown = GetMode();
    // If something else has already changed the camera, that choice stands. The letterbox is
    // closed and the hold released in either case.
    if (shown >= kModeTwoSeater && shown <= kModeRightOfPits) {
        SetMode(cinematicReturnMode, false);
    }
    gLetterbox.Close(kCameraLetterboxClose);
    hold = false;
}

void CamMan::RestoreCockpitMode() {
    if (rememberedMode == kModeSwingman) {
        // Cleared before SetMode, which sets it again if the car is still in the pit lane and the
        // swingman is refused once more.
        rememberedMode = -1;
        SetMode(kModeSwingman, false);
    }
}

// Loading

int CamMan::LoadVehicleCameras() {
    if (vehicleSet == nullptr) {
        vehicleSet = std::make_unique<LocalCameraSet>(this);
    }
    char path[kCameraPathSize];
    gPlayerFile.GetSafeProfileName(path, kCameraPathSize);
    // The count leaves out what the path already uses plus one byte for the terminator, so the
    // append cannot run past the buffer.
    std::strncat(path, "cams.cfg", kCameraPathSize - std::strlen(path) - 1);
    // The profile's own cameras are tried first, then the shared defaults in the save folder, and
    // built-in ones are created if neither loads.
    if (vehicleSet->Load(path) != 0) {
        std::snprintf(path, sizeof path, "%sdefault.cfg", gConfig.SaveFolder());
        if (vehicleSet->Load(path) != 0) {
            vehicleSet->CreateDefaults();
        }
    }
    ApplyPlayerCameraChoice();
    return 0;
}

bool CamMan::TrackCameraPath(const char* scenePath, char* path, int size) {
    if (scenePath == nullptr || path == nullptr || size <= 0) {
        return false;
    }
    std::snprintf(path, static_cast<size_t>(size), "%s", scenePath);
    // Only a dot of the file name starts an extension, not one of a folder.
    char* dot = std::strrchr(path, '.');
    const char* folderEnd = std::strrchr(path, '\\');
    // For "GP\v1.2\track.abc" the last dot follows the last backslash, so the name becomes
    // "GP\v1.2\track.CAM". For "GP\v1.2\track" the only dot belongs to the folder and nothing is
    // cut off.
    if (dot != nullptr && (folderEnd == nullptr || dot > folderEnd)) {
        *dot = '\0';
    }
    const size_t length = std::strlen(path);
    // The extension needs four characters and a terminator, so a 512-byte buffer takes a stem of
    // up to 507. On refusal the buffer has already been written and must not be used as a camera
    // path.
    if (length + 4 >= static_cast<size_t>(size)) {
        return false;
    }
    // Five bytes, so the terminator is copied along with the extension.
    std::memcpy(path + length, ".CAM", 5);
    return true;
}

namespace {

// The current scene's camera file; false without a scene.
bool TrackCameraFile(char (&path)[kCameraPathSize]) {
    const SceneEntry* scene = gSceneList.GetCurrent();
    return scene != nullptr && CamMan::TrackCameraPath(scene->path, path, kCameraPathSize);
}

} // namespace

void CamMan::LoadStaticCameras() {
    if (staticSet == nullptr) {
        staticSet = std::make_unique<StaticCameraSet>(this);
    }
    char path[kCameraPathSize];
    if (TrackCameraFile(path)) {
        staticSet->Load(path);
    }
}

void CamMan::LoadTrackingCameras() {
    if (trackingSet == nullptr) {
        trackingSet = std::make_unique<TrackingCameraSet>(this);
    }
    char path[kCameraPathSize];
    // The static and the tracking set read the same camera file.
    if (TrackCameraFile(path)) {
        trackingSet->Load(path);
    }
}

// The frame's steps

bool CamMan::HandleCameraKeys() {
    // During a hold the events are ignored, and a pending changedExternally stays set until the
    // first call after the hold ends.
    if (hold) {
        return false;
    }
    bool cut = false;
    const Keyboard& keyboard = gHWInput.keyboard;
    const int events = std::min(keyboard.eventCount, Keyboard::kMaxEvents);
    for (int i = 0; i < events; ++i) {
        switch (keyboard.keyEvents[i]) {
        case kKeyPlaceBehind:
            FocusAdjacentPlace(true);
            cut = true;
            break;
        case kKeyPlaceAhead:
            FocusAdjacentPlace(false);
            cut = true;
            break;
        case kKeyFocusPlayer:
            FocusPlayer();
            cut = true;
            break;
        case kKeyExtra:
            if (CanSelectMode(kModeExtra)) {
                // The trailing cut keeps a cut made by an earlier event of the same frame. The
                // call stands first so that it runs even if a cut is already noted.
                cut = SetMode(kModeExtra, true) == 0 || cut;
            }
            break;
        case kKeySwingman:
            // Outside the pit lane CanSelectMode is not consulted, so a remembered mode survives
            // this key.
            if (!InPitLane(gDynMan.viewed) || CanSelectMode(kModeSwingman)) {
                cut = SetMode(kModeSwingman, true) == 0 || SwingmanAllowedInPitLane() || cut;
            }
            break;
        case kKeyTV:
            if (CanSelectMode(kModeTV)) {
                cut = SetMode(kModeTV, true) == 0 || cut;
            }
            break;
        case kKeyOnboard: {
            const bool lookingBehind =
                vehicleSet != nullptr && activeSet == vehicleSet.get() && vehicleSet->lookBehind;
            // The key asks for kModeNose as a general request for an onboard view; with userChoice
            // set, the vehicle set steps on from the current camera or resumes the last one. It is
            // ignored while looking behind.
            if (!lookingBehind && CanSelectMode(kModeNose)) {
                cut = SetMode(kModeNose, true) == 0 || cut;
            }
            break;
        }
        default:
            break;
        }
    }
    if (changedExternally) {
        changedExternally = false;
        cut = true;
    }
    return cut;
}

bool CamMan::CanSelectMode(int newMode) {
    const VehicleSlot* car = gDynMan.viewed;
    // Every mode is open for the player's car, and a remembered mode is kept. SetMode itself deals
    // with the swingman in the pit lane.
    if (car != nullptr && car->IsPlayer()) {
        return true;
    }
    if (!SwingmanAllowedInPitLane() && InPitLane(car) && newMode == kModeSwingman) {
        return false;
    }
    // A deliberate choice on another car cancels the view that was to be restored, so this check
    // has a side effect and should run just when a mode is about to be set.
    rememberedMode = -1;
    return true;
}

int CamMan::VehicleAtPlace(int slot, int direction) const {
    const int count = gDynMan.vehicleCount;
    const VehicleSlot* from = slot >= 0 && slot < DynMan::kSlotCount ? &gDynMan.slots[slot] : nullptr;
    if (count <= 0 || from == nullptr) {
        return 0;
    }
    // Places count from 1 and wrap round. With 20 cars, the one behind place 20 is place 1, and
    // the one ahead of place 1 is place 20.
    int place = from->scoring.place + (direction >= 0 ? 1 : -1);
    if (place < 1) {
        place = count;
    } else if (place > count) {
        place = 1;
    }
    for (int i = 0; i < count; ++i) {
        if (gDynMan.slotList[i]->scoring.place == place) {
            return gDynMan.slotList[i]->slotNumber;
        }
    }
    // Slot 0 is the fallback when no car holds the place, for instance while places are not yet
    // assigned.
    return 0;
}

bool CamMan::AutoDirect() {
    if (hold) {
        return false;
    }
    cycleCountdown -= FrameTime();
    if (cycleCountdown > 0.0f) {
        return false;
    }
    const int before = GetMode();
    const int newMode = kAutoModes[gEffectsRandom.Rand() % 4];
    SetMode(newMode, true);
    // Acts like a second press of the key. The first call has made the vehicle set active, so for
    // the swingman or extra camera this one steps on to a further camera.
    if (newMode != before) {
        SetMode(newMode, true);
    }
    // About one change in three also moves the focus to the car in the next place down.
    if (gEffectsRandom.Rand() % 3 == 0) {
        FocusAdjacentPlace(true);
    }
    // Draws a fresh countdown from the same limits, which the first call has already brought into
    // order.
    StartReplayCamera(cycleMinimum, cycleMaximum);
    return true;
}

float CamMan::FrameTime() const {
    // A replay moves the cameras by its own step: the in-race viewer runs with the game paused, where the
    // scaled frame time is 0 and a tracking camera would keep whatever way it faced.
    if (gReplayStatus.IsPlayingBack()) {
        // The absolute value makes the cycle count down whichever sign the replay's step has.
        return std::fabs(gReplayStatus.GetTimeStep());
    }
    return static_cast<float>(gClock.scaledFrameTime);
}

void CamMan::UpdateFocusViewModes() {
    VehicleSlot* car = gDynMan.viewed;
    // Nearly every frame ends here; the rest runs when the viewed car differs from the last one
    // handled.
    if (car == nullptr || car->slotNumber == lastFocusVehicle) {
        return;
    }
    // First focus after a start or restart: all slots are set to the outside view, then the viewed
    // car gets the one matching the starting view. The trackside and swingman starts keep the
    // outside view.
    if (lastFocusVehicle < 0) {
        for (VehicleSlot& slot : gDynMan.slots) {
            slot.vehicle.geometry.SetViewMode(LocalCameraSet::kViewOutside);
        }
        int viewMode = LocalCameraSet::kViewOutside;
        switch (gPlayerFile.startingView.value) {
        case 0:
            viewMode =
                CameraShadowsInTVCockpit() ? LocalCameraSet::kViewOutside : LocalCameraSet::kViewTVCockpit;
            break;
        case 1:
            viewMode = LocalCameraSet::kViewCockpit;
            break;
        case 2:
            viewMode = LocalCameraSet::kViewNose;
            break;
        default:
            break;
        }
        car->vehicle.geometry.SetViewMode(viewMode);
    } else {
        // The car just left goes back to the outside view, so no car but the viewed one keeps an
        // onboard view mode.
        SetViewMode(gDynMan.Slot(lastFocusVehicle), LocalCameraSet::kViewOutside);
        car->vehicle.geometry.SetViewMode(IsOnboardView());
    }
    lastFocusVehicle = car->slotNumber;
}

void CamMan::OnFocusChanged(int slot) {
    const bool player = slot == CameraPlayerSlot();
    if (player) {
        // Coming back to the player's car restores the view given up for another car. The memory
        // is cleared first because SetMode may store a new one.
        if (rememberedMode >= 0) {
            const int remembered = rememberedMode;
            rememberedMode = -1;
            SetMode(remembered, false);
        }
    } else {
        const int shown = GetMode();
        if (shown >= kModeNose && shown <= kModeTVCockpit) {
            LeaveOnboardForOtherCar();
        } else {
            // The view was not an onboard one, so there is nothing to return to and an older
            // memory must not come back later.
            rememberedMode = -1;
        }
    }
    if (GetMode() == kModeSwingman && InPitLane(gDynMan.viewed)) {
        SetMode(player ? kModeTVCockpit : kModeTV, false);
        // Set after SetMode so that the swingman is what gets restored, whichever substitute was
        // chosen.
        rememberedMode = kModeSwingman;
    }
    const int shown = GetMode();
    if (!player && shown >= kModeNose && shown <= kModeTVCockpit) {
        LeaveOnboardForOtherCar();
    }
}

void CamMan::LeaveOnboardForOtherCar() {
    const int shown = GetMode();
    // With the setting on, the TV cockpit is allowed on other cars and just the cockpit is left
    // for it. With it off, both give way to the nose camera. The nose camera itself is kept in
    // either case.
    if (CameraShadowsInTVCockpit()) {
        if (shown == kModeCockpit) {
            rememberedMode = shown;
            SetMode(kModeTVCockpit, false);
        }
    } else if (shown == kModeCockpit || shown == kModeTVCockpit) {
        rememberedMode = shown;
        SetMode(kModeNose, false);
    }
}

void CamMan::GuardOtherCarView() {
    const VehicleSlot* car = gDynMan.viewed;
    if (car == nullptr || car->IsPlayer()) {
        return;
    }
    const int shown = GetMode();
    // Catches what OnFocusChanged cannot, such as the onboard key stepping into the cockpit of
    // another car. A mode of -1 means no view has been chosen yet, and storing it leaves nothing
    // remembered.
    if (shown == kModeCockpit || (shown == kModeTVCockpit && !CameraShadowsInTVCockpit()) || shown == -1) {
        rememberedMode = shown;
        SetMode(kModeTV, false);
    }
}
