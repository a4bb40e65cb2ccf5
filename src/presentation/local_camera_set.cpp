/*
 * Runs the cameras that follow the viewed car: the onboard ones, SWINGMAN, the extras read from a
 * camera file and the built-in seat and pit cameras. Load finds the main view and fills the set
 * through ReadFile, while CreateDefaults supplies named cameras that are still absent. SetKind
 * chooses the current camera, and with it the car's view mode and the mirror. Each frame Update
 * takes the input, builds a pose from the car, turns it by the look angles and hands it to the
 * current camera, whose result goes to the main view. SetupMirror needs the view that Load finds.
 */
#include "presentation/local_camera_set.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/check.h"
#include "core/file_line.h"
#include "core/text_file.h"
#include "engine/bitmap2d.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "engine/view.h"
#include "game/game_clock.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "game/replay_status.h"
#include "presentation/broadcast_displays.h"
#include "presentation/camera.h"
#include "presentation/vidman.h"
#include "vehicle/dynman.h"

namespace {

// One head-tracker count: 2 pi / 65536 rad.
constexpr float kTrackerCountToRadians = 0.00009587381f;
// SWINGMAN keeps its pitch offset within these (rad): never level, never past straight down.
constexpr float kSwingmanMinPitch = -2.95f;
constexpr float kSwingmanMaxPitch = -0.05f;
// What the numeric keypad's 5 puts back.
constexpr float kSwingmanResetOffset[3] = {-0.2f, 0.0f, 0.0f};
// The side swing of the pit cameras on their second frame (rad).
constexpr float kPitSwing = 2.0f;
// The engine-wide visibility bit that is on while the main view draws and off while the mirror draws.
constexpr uint32_t kLocalMainViewVisibility = 0x20;
// The rear view draws at half the level of detail.
constexpr float kRearViewLodScale = 0.5f;

// Indexed by kind, so the order has to follow the kind constants. ReadFile compares the block
// names of the camera file with these, and the case of the letters counts.
const char* const kLocalKindNames[LocalCameraSet::kKindCount] = {
    "NOSECAM", "COCKPIT", "TVCOCKPIT", "SWINGMAN", "", "2SEATER", "3SEATER", "LEFT_OF_PITS", "RIGHT_OF_PITS"};

// The built-in cameras' fixed values.
struct FixedCamera {
    int kind;
    float nearClip;
    float orientationRate[3];
    float radiusLimits[2];
    float radius;
    float positionOffset[3];
    float orientationOffset[3];
};
constexpr FixedCamera kFixedCameras[] = {
    {LocalCameraSet::kTwoSeater,
     0.25f,
     {360.0f, 360.0f, 360.0f},
     {0.0f, 0.0f},
     0.0f,
     {-0.000011f, 0.081772f, 0.394869f},
     {-0.2f, 0.0f, 0.000073f}},
    {LocalCameraSet::kThreeSeater,
     0.2f,
     {360.0f, 360.0f, 360.0f},
     {0.0f, 0.0f},
     0.0f,
     {-0.264906f, -0.003081f, 0.422003f},
     {-0.082472f, -0.056764f, 0.000072f}},
    {LocalCameraSet::kLeftOfPits,
     0.2f,
     {2.0f, 0.4f, 2.0f},
     {0.0f, 10.0f},
     5.0f,
     {0.0f, 0.0f, 0.0f},
     {-0.542549f, 0.558251f, 0.009575f}},
    {LocalCameraSet::kRightOfPits,
     0.2f,
     {2.0f, 0.4f, 2.0f},
     {0.0f, 10.0f},
     5.0f,
     {0.0f, 0.0f, 0.0f},
     {-0.578722f, -0.569233f, -0.007931f}},
};

// The engine keeps its visibility mask in its records, which exist with or without an engine object.
void SetVisibilityBit(uint32_t bit, bool on) {
    uint32_t& mask = gEngineRecords.visibilityMask;
    // Changes the one bit and keeps the rest: mask 0x21 with bit 0x20 switched off becomes 0x01.
    mask = on ? (mask | bit) : (mask & ~bit);
}

// Before the main view draws: the car's own mirror-hidden parts show, and the pass is not a mirror pass.
void MainViewRenderCallback(void* userData) {
    SetVisibilityBit(kLocalMainViewVisibility, true);
    if (Scene* scene = static_cast<Scene*>(userData)) {
        scene->settings &= ~Scene::kSettingShadowsOff;
    }
}

// The counterpart of the main view's callback: the main-view bit goes off and shadows are turned
// off. The mask and the scene's settings are shared by both views and are not put back after a
// pass, so each callback has to set both for its own pass.
void RearViewRenderCallback(void* userData) {
    SetVisibilityBit(kLocalMainViewVisibility, false);
    if (Scene* scene = static_cast<Scene*>(userData)) {
        scene->settings |= Scene::kSettingShadowsOff;
    }
}

// The car the cameras follow; null while the viewed slot holds no car (its pose means nothing then).
VehicleSlot* LocalViewedCar() {
    VehicleSlot* car = gDynMan.viewed;
    return car != nullptr && car->IsOccupied() ? car : nullptr;
}

bool ShadowsInTVCockpit() {
    return gPlayerFile.shadowsInTVCockpit.value != 0;
}

float ControlValue(int control) {
    return gHWInput.controls[control].value;
}

bool ControlActive(int control) {
    return gHWInput.controls[control].active != 0;
}

// A head-tracker angle bent by its exponent setting: x = sign(x) pi (|x| / pi)^e.
float ShapeTrackerAngle(float x, float exponent) {
    if (exponent == 1.0f) {
        return x;
    }
    float magnitude = std::fabs(x);
    // Brings the magnitude down to pi or less, so that the ratio below lies between 0 and 1: 4 rad
    // becomes 0.858. With exponent 2 an angle of pi / 2 then gives pi x 0.25, a quarter of pi,
    // while pi itself stays pi. Exponents above 1 thus make the centre less sensitive and leave
    // the ends where they are.
    while (magnitude > std::numbers::pi_v<float>) {
        magnitude -= std::numbers::pi_v<float>;
    }
    // At the centre the angle stays 0 whatever the exponent (a negative one would give infinity).
    if (magnitude == 0.0f) {
        return 0.0f;
    }
    const float shaped =
        std::numbers::pi_v<float> * std::pow(magnitude / std::numbers::pi_v<float>, exponent);
    return x < 0.0f ? -shaped : shaped;
}

bool IsOnboard(int kind) {
    // Relies on the three onboard kinds being consecutive numbers, as does the stepping in
    // SetKind.
    return kind >= LocalCameraSet::kNosecam && kind <= LocalCameraSet::kTVCockpit;
}

} // namespace

LocalCameraSet::LocalCameraSet(CamMan* owner) : CameraSet(owner) {}

LocalCameraSet::~LocalCameraSet() = default;

// For kExtra the answer depends on currentExtra, and is null when there are no extras. Any other
// kind outside the table also gives null, so callers have to test the result.
LocalCam* LocalCameraSet::Camera(int kind) {
    if (kind == kExtra) {
        return currentExtra >= 0 && currentExtra < ExtraCount()
                   ? extras[static_cast<size_t>(currentExtra)].get()
                   : nullptr;
    }
    return kind >= 0 && kind < kKindCount ? cameras[kind].get() : nullptr;
}

// Returns 0 on success and 1 when the scene has no main view or the file cannot be opened. Without
// the view it stops before the keys and the file are touched.
int LocalCameraSet::Load(const char* path) {
    Scene* scene = gVidMan.scene;
    view = scene != nullptr ? scene->FindView("MAINVIEW") : nullptr;
    if (view == nullptr) {
        return 1;
    }
    view->SetActive(1);
    // HandleKeys moves SWINGMAN by one frame's time per key event, which suits keys that keep
    // reporting while they are down.
    for (int key : {kKeyPitchDown, kKeyPitchUp, kKeyYawRight, kKeyYawLeft, kKeyRadiusOut, kKeyRadiusIn}) {
        gHWInput.keyboard.SetKeyMode(key, KeyMode::Held);
    }
    return ReadFile(path);
}

// Reads into local cameras and moves them into the set at the end, so a file that does not open
// leaves the present cameras as they were.
int LocalCameraSet::ReadFile(const char* path) {
    TextFile file;
    if (path == nullptr || !file.OpenRead(path, 1)) {
        return 1;
    }
    // The four named cameras, filled from their blocks (a repeated name overwrites), and the extras.
    static constexpr int kNamed[] = {kSwingman, kCockpit, kTVCockpit, kNosecam};
    std::unique_ptr<LocalCam> named[kKindCount];
    for (int kind : kNamed) {
        // Made before reading, so each of the four exists afterwards even when the file has no
        // block for it.
        named[kind] = std::make_unique<LocalCam>();
        named[kind]->name.Assign(kLocalKindNames[kind]);
    }
    std::vector<std::unique_ptr<LocalCam>> readExtras;

    FileLine line;
    while (file.GetLine(line.line, FileLine::kSize) != nullptr) {
        if (line.ProcessStr() != kLineNormal) {
            continue;
        }
        char blockName[FileLine::kSize] = {};
        if (line.GetWords("LOCALCAM", blockName, sizeof blockName, nullptr, 0) == 0) {
            continue;
        }
        LocalCam* target = nullptr;
        for (int kind : kNamed) {
            if (std::strcmp(blockName, kLocalKindNames[kind]) == 0) {
                target = named[kind].get();
            }
        }
        // A block with any other name becomes an extra, until kMaxExtras is reached.
        if (target == nullptr) {
            if (static_cast<int>(readExtras.size()) >= kMaxExtras) {
                continue;
            }
            readExtras.push_back(std::make_unique<LocalCam>());
            target = readExtras.back().get();
        }
        target->Read(file, blockName);
    }
    file.Close();

    // The old cameras are destroyed here, so pointers obtained earlier from FindCamera or
    // CurrentCamera no longer hold. The index of the current extra restarts at 0, because the new
    // list may be shorter.
    for (int kind : kNamed) {
        cameras[kind] = std::move(named[kind]);
    }
    extras = std::move(readExtras);
    currentExtra = 0;
    BuildFixedCameras();
    // Update writes the current camera's clip planes to the view, so each camera needs the scene's
    // far plane, while the near plane stays its own. This comes after BuildFixedCameras so that
    // the built-in cameras get it too.
    if (view != nullptr) {
        float nearClip = 0.0f;
        float farClip = 0.0f;
        view->GetClipPlanes(&nearClip, &farClip);
        for (auto& camera : cameras) {
            if (camera != nullptr) {
                camera->farClip = farClip;
            }
        }
        for (auto& camera : extras) {
            camera->farClip = farClip;
        }
    }
    return 0;
}

// Creates just the named cameras that are absent and leaves loaded ones untouched, but the
// built-in ones are rebuilt each time.
void LocalCameraSet::CreateDefaults() {
    for (int kind : {kNosecam, kCockpit, kTVCockpit, kSwingman}) {
        if (cameras[kind] != nullptr) {
            continue;
        }
        cameras[kind] = std::make_unique<LocalCam>();
        cameras[kind]->name.Assign(kLocalKindNames[kind]);
        for (float& rate : cameras[kind]->orientationRate) {
            rate = 360.0f;
        }
    }
    BuildFixedCameras();
}

// Puts new objects in place of the old ones instead of resetting them, so changes made to a
// built-in camera are lost and pointers to it become invalid.
void LocalCameraSet::BuildFixedCameras() {
    for (const FixedCamera& fixed : kFixedCameras) {
        auto camera = std::make_unique<LocalCam>();
        camera->name.Assign(kLocalKindNames[fixed.kind]);
        camera->nearClip = fixed.nearClip;
        camera->clear = true;
        camera->radiusLimits[0] = fixed.radiusLimits[0];
        camera->radiusLimits[1] = fixed.radiusLimits[1];
        camera->radius = fixed.radius;
        for (int i = 0; i < 3; ++i) {
            camera->orientationRate[i] = fixed.orientationRate[i];
            camera->positionOffset[i] = fixed.positionOffset[i];
            camera->orientationOffset[i] = fixed.orientationOffset[i];
        }
        cameras[fixed.kind] = std::move(camera);
    }
}

// Writes the four named cameras and the extras, replacing the file when create is set and
// appending otherwise. The built-in cameras are left out, since they come from the table. Returns
// 1 when nothing was written or any step failed.
int LocalCameraSet::Save(const char* path, bool create) {
    if (path == nullptr) {
        return 1;
    }
    MakeFileWritable(path);
    TextFile file;
    const bool opened = create ? file.OpenWrite(path, 0, 1, true) : file.OpenAppend(path, 0, 1, true);
    if (!opened) {
        return 1;
    }
    int written = 0;
    bool ok = true;
    for (int kind : {kNosecam, kCockpit, kTVCockpit, kSwingman}) {
        if (cameras[kind] != nullptr) {
            // Write stands before ok in the condition, so an earlier failure does not stop the
            // remaining cameras from being written. Close below is ordered the same way.
            ok = cameras[kind]->Write(file, 0) == 0 && ok;
            ++written;
        }
    }
    for (const auto& camera : extras) {
        ok = camera->Write(file, 0) == 0 && ok;
        ++written;
    }
    ok = file.Close() && ok;
    return written > 0 && ok ? 0 : 1;
}

CameraDef* LocalCameraSet::CurrentCamera() {
    return currentKind == kNone ? nullptr : Camera(currentKind);
}

// The named and built-in cameras are searched before the extras, so they win over an extra of the
// same name.
CameraDef* LocalCameraSet::FindCamera(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (int kind :
         {kNosecam, kCockpit, kTVCockpit, kSwingman, kTwoSeater, kThreeSeater, kLeftOfPits, kRightOfPits}) {
        LocalCam* camera = cameras[kind].get();
        if (camera != nullptr && camera->HasName(name)) {
            return camera;
        }
    }
    for (auto& camera : extras) {
        if (camera->HasName(name)) {
            return camera.get();
        }
    }
    return nullptr;
}

bool LocalCameraSet::Contains(const CameraDef* camera) const {
    if (camera == nullptr) {
        return false;
    }
    for (const auto& own : cameras) {
        if (own.get() == camera) {
            return true;
        }
    }
    for (const auto& own : extras) {
        if (own.get() == camera) {
            return true;
        }
    }
    return false;
}

// True means the camera belongs to this set, not that it is now current: in the pit lane SetKind
// may turn a choice of SWINGMAN into an onboard camera.
bool LocalCameraSet::SelectCameraObject(CameraDef* camera, bool activate) {
    if (camera == nullptr) {
        return false;
    }
    bool found = false;
    for (int kind = 0; kind < kKindCount && !found; ++kind) {
        // The extras are held in their own list, so the table's place for kExtra is passed over
        // here.
        if (kind != kExtra && cameras[kind].get() == camera) {
            SetKind(kind, 1, true);
            found = true;
        }
    }
    for (int i = 0; i < ExtraCount() && !found; ++i) {
        if (extras[static_cast<size_t>(i)].get() == camera) {
            currentExtra = i;
            // Already on the extras, a step would move past the chosen one.
            SetKind(kExtra, currentKind == kExtra ? 0 : 1, true);
            found = true;
        }
    }
    if (found && activate) {
        camera->Snap();
    }
    return found;
}

void LocalCameraSet::Activate() {
    if (CameraDef* camera = CurrentCamera()) {
        camera->Snap();
    }
}

int LocalCameraSet::OnboardViewMode(int kind) {
    if (kind == kNosecam) {
        return kViewNose;
    }
    if (kind == kCockpit) {
        return kViewCockpit;
    }
    return ShadowsInTVCockpit() ? kViewOutside : kViewTVCockpit;
}

void LocalCameraSet::ApplyFieldOfView() {
    const CameraDef* camera = CurrentCamera();
    if (view == nullptr || camera == nullptr) {
        return;
    }
    view->SetFieldOfView(camera->fov[0] * kCameraDegreesToRadians, camera->fov[1] * kCameraDegreesToRadians,
                         0);
}

// Makes a kind current. An explicit onboard choice is taken as it is; otherwise step moves among
// the onboard cameras if one is already showing, and coming from another kind resumes the last one
// used. For the extras, a step moves through their list only when they are already current. A kind
// outside the table changes nothing but reapplies the field of view.
void LocalCameraSet::SetKind(int kind, int step, bool explicitChoice) {
    VehicleSlot* car = LocalViewedCar();
    if (kind == kSwingman && gPlayerFile.allowSwingmanInPitlane.value == 0 && car != nullptr &&
        car->vehicle.pit.inPitLane != 0 && !gReplayStatus.IsPlayingBack()) {
        // No SWINGMAN in the pit lane: back to the last onboard camera.
        kind = kTVCockpit;
        step = 0;
        explicitChoice = false;
    }
    if (kind < 0 || kind >= kKindCount) {
        ApplyFieldOfView();
        return;
    }

    if (IsOnboard(kind)) {
        if (explicitChoice) {
            lastOnboardKind = kind;
        } else {
            // Just the direction of step counts: 5 becomes 1, -3 becomes -1 and 0 stays 0.
            const int d = (step > 0) - (step < 0);
            if (IsOnboard(currentKind)) {
                lastOnboardKind += d;
                if (lastOnboardKind > kTVCockpit) {
                    lastOnboardKind = kNosecam;
                } else if (lastOnboardKind < kNosecam) {
                    lastOnboardKind = kTVCockpit;
                }
            }
            if (car != nullptr && !car->IsPlayer()) {
                // Another driver's cockpit is not shown.
                if (lastOnboardKind == kCockpit) {
                    lastOnboardKind = d > 0 && ShadowsInTVCockpit() ? kTVCockpit : kNosecam;
                }
                if (lastOnboardKind == kTVCockpit && !ShadowsInTVCockpit()) {
                    lastOnboardKind = kNosecam;
                }
            }
        }
        currentKind = lastOnboardKind;
        // Set on each call, even when the kind stays the same, unlike the outside kinds further
        // down.
        if (car != nullptr) {
            car->vehicle.geometry.SetViewMode(OnboardViewMode(currentKind));
        }
        SetMirrorActive((currentKind == kCockpit || currentKind == kTVCockpit) &&
                        gPlayerFile.rearview.value == 1);
        ApplyFieldOfView();
        return;
    }

    if (kind == kExtra) {
        if (currentKind == kExtra && step != 0 && ExtraCount() > 0) {
            const int n = ExtraCount();
            // Step 1 goes forward and any other non-zero step goes back. Adding n keeps the
            // remainder from being negative: with 3 extras, going back from 0 gives (0 + 3 - 1) %
            // 3 = 2.
            currentExtra = step == 1 ? (currentExtra + 1) % n : (currentExtra + n - 1) % n;
            SetMirrorActive(false);
            ApplyFieldOfView();
            return;
        }
        // With no extras to show, the current kind stays as it was.
        if (ExtraCount() == 0) {
            SetMirrorActive(false);
            ApplyFieldOfView();
            return;
        }
    }
    // Choosing a pit camera, even the one already showing, clears its angles and restarts the
    // swing that Update plays over the next two frames.
    if (kind == kLeftOfPits || kind == kRightOfPits) {
        if (LocalCam* camera = cameras[kind].get()) {
            for (float& angle : camera->current) {
                angle = 0.0f;
            }
            camera->Snap();
        }
        pitSwingState = 0;
    }
    const bool changed = kind != currentKind;
    currentKind = kind;
    if (changed) {
        if (car != nullptr) {
            car->vehicle.geometry.SetViewMode(kViewOutside);
        }
        SetMirrorActive(false);
        ApplyFieldOfView();
    }
}

// Gives the pitch, yaw and roll that the look angles should move to, in that order; HandleInput
// does the moving. They are all zero without a viewed car, so the view then returns to straight
// ahead.
void LocalCameraSet::LookTargets(float (&targets)[3]) {
    targets[0] = targets[1] = targets[2] = 0.0f;
    VehicleSlot* car = LocalViewedCar();
    if (car == nullptr) {
        return;
    }
    // Outside the onboard cameras, looking around needs this setting.
    if (!IsOnboard(currentKind) && gPlayerFile.fidelityUnilateralNeutralizer.value == 0) {
        return;
    }
    float a = 0.0f;
    float b = 0.0f;
    float f = 0.0f;
    if (gPlayerFile.vfx3DHeadTracking.value != 0) {
        HeadTracker& tracker = gHWInput.headTracker;
        if (ControlActive(kControlZeroHMD)) {
            tracker.ZeroSet();
        }
        tracker.Read();
        a = ShapeTrackerAngle(static_cast<float>(tracker.pitch) * kTrackerCountToRadians,
                              gPlayerFile.hmdPitchExponent.value);
        b = ShapeTrackerAngle(-static_cast<float>(tracker.yaw) * kTrackerCountToRadians,
                              gPlayerFile.hmdYawExponent.value);
        f = ShapeTrackerAngle(static_cast<float>(tracker.roll) * kTrackerCountToRadians,
                              gPlayerFile.hmdRollExponent.value);
    } else {
        // Opposite controls cancel: left and right fully held together give no yaw, which leaves
        // that pair free to serve as the alternate rear look.
        a = ControlValue(kControlLookUp) - ControlValue(kControlLookDown);
        b = ControlValue(kControlLookRight) - ControlValue(kControlLookLeft);
        f = ControlValue(kControlLookRollRight) - ControlValue(kControlLookRollLeft);
    }
    // Steering turns and leans the view into the bend on top of the driver's own look: steering
    // 0.5 with a look-ahead angle of 0.2 adds 0.1 to the yaw.
    const float s = car->vehicle.steering;
    targets[0] = gPlayerFile.lookUpDownAngle.value * a;
    targets[1] = s * gPlayerFile.lookaheadAngle.value + gPlayerFile.glanceAngle.value * b;
    targets[2] = s * gPlayerFile.leanaheadAngle.value + f * gPlayerFile.lookRollAngle.value;
}

void LocalCameraSet::HandleInput() {
    VehicleSlot* car = LocalViewedCar();
    bool behind = ControlActive(kControlRearLook) ||
                  (gPlayerFile.alternateRearlookActivation.value != 0 && ControlActive(kControlLookLeft) &&
                   ControlActive(kControlLookRight));
    // These two cameras have no rear look.
    if (currentKind == kTwoSeater || currentKind == kThreeSeater) {
        behind = false;
    }
    // Acts only when the state changes, so the camera is snapped once per switch and not on each
    // frame the control is held.
    if (behind != lookBehind) {
        lookBehind = behind;
        Activate();
        // Looking forward again shows the car as the camera wants it. (Hiding the car's own body while
        // looking back needs the car's scene instances, which its graphics own.)
        if (!behind && car != nullptr) {
            car->vehicle.geometry.SetViewMode(car->vehicle.geometry.viewMode);
        }
    }

    float targets[3];
    LookTargets(targets);
    // The furthest a look angle may move this frame. With a frame of 0.02 s and a rate of 5 that
    // is 0.1: a gap of 0.3 closes by 0.1, while a gap of 0.05 lands exactly on the target. Without
    // that landing the angle would swing to and fro around it.
    const float step = static_cast<float>(gClock.frameTime) * gPlayerFile.glanceRate.value;
    for (int i = 0; i < 3; ++i) {
        const float gap = targets[i] - lookAngles[i];
        lookAngles[i] = std::fabs(gap) <= step ? targets[i] : lookAngles[i] + (gap > 0.0f ? step : -step);
    }
    HandleKeys();
}

void LocalCameraSet::HandleKeys() {
    const Keyboard& keyboard = gHWInput.keyboard;
    const float dt = static_cast<float>(gClock.frameTime);
    // The count is limited to the size of the event array before it is used to index it.
    const int events = std::min(keyboard.eventCount, Keyboard::kMaxEvents);
    for (int i = 0; i < events; ++i) {
        const int key = keyboard.keyEvents[i];
        if ((currentKind == kCockpit || currentKind == kTVCockpit) && rearView != nullptr &&
            key == kKeyMirror) {
            // The choice is kept in the player's settings, where SetKind looks it up when an
            // onboard camera is next selected.
            gPlayerFile.rearview.Set(gPlayerFile.rearview.value != 0 ? 0 : 1);
            SetMirrorActive(gPlayerFile.rearview.value != 0);
            continue;
        }
        // The remaining keys act on SWINGMAN alone; with any other camera they are ignored.
        LocalCam* camera = currentKind == kSwingman ? cameras[kSwingman].get() : nullptr;
        if (camera == nullptr) {
            continue;
        }
        switch (key) {
        case kKeyRadiusOut:
        case kKeyRadiusIn:
            // The sign of the time carries the direction, so one call serves both keys and the
            // movement grows with the frame's length.
            camera->NudgeRadius(true, key == kKeyRadiusOut ? dt : -dt);
            break;
        case kKeyPitchDown:
        case kKeyPitchUp:
            camera->NudgePitch(false, key == kKeyPitchUp ? dt : -dt);
            break;
        case kKeyYawLeft:
        case kKeyYawRight:
            camera->NudgeYaw(true, key == kKeyYawLeft ? dt : -dt);
            break;
        case kKeyReset:
            std::copy(kSwingmanResetOffset, kSwingmanResetOffset + 3, camera->orientationOffset);
            break;
        default:
            break;
        }
    }
}

// Poses the main view for this frame. Without a view, a viewed car or a current camera it leaves
// the view as it was; the result is 0 in each case.
int LocalCameraSet::Update() {
    VARONDA_ASSERT(camMan != nullptr, "a set updates for the camera manager that owns it");
    if (view == nullptr) {
        return 0;
    }
    if (gVidMan.scene != nullptr) {
        gVidMan.scene->SetGroupMethod(Scene::kSettingLinkSingle);
    }
    // Runs before the pose is built, so this frame's keys and look angles already count. It also
    // runs when no car is viewed, which lets the look angles settle back to zero.
    HandleInput();
    VehicleSlot* car = LocalViewedCar();
    LocalCam* camera = Camera(currentKind);
    if (car == nullptr || camera == nullptr) {
        return 0;
    }
    if (currentKind == kNosecam || currentKind == kTVCockpit || currentKind == kSwingman ||
        (currentKind == kCockpit && gPlayerFile.allowHUDInCockpit.value != 0)) {
        gBroadcastDisplays.SetHud(true);
    }
    const VehicleGeometry& geometry = car->vehicle.geometry;
    float point[3];
    EulerAngles angles;
    // COCKPIT sits at the driver's eye and takes the eye's own angles; the other cameras start
    // from the car's camera target and the angles the car is placed at.
    if (currentKind == kCockpit) {
        Matrix3 eye;
        geometry.GetEyePose(point, eye);
        angles = MatrixToEuler(eye);
    } else {
        float targetVelocity[3];
        geometry.GetCameraTarget(point, targetVelocity);
        angles = geometry.placedAngles;
    }

    if (currentKind == kSwingman) {
        float& pitch = camera->orientationOffset[0];
        // The keys can push the pitch offset past its limits, so it is brought back here: -3.2
        // becomes -2.95. The camera is snapped as well, since its offset has just been changed
        // from outside.
        if (pitch < kSwingmanMinPitch || pitch > kSwingmanMaxPitch) {
            pitch = std::clamp(pitch, kSwingmanMinPitch, kSwingmanMaxPitch);
            camera->Snap();
        }
    }
    // The first frame after SetKind only counts, the second adds 2 rad to the camera's yaw, plus
    // for the left camera and minus for the right. At state 2 this rests until SetKind sets it to
    // 0 again.
    if ((currentKind == kLeftOfPits || currentKind == kRightOfPits) && pitSwingState < 2) {
        if (pitSwingState == 1) {
            camera->current[1] += currentKind == kLeftOfPits ? kPitSwing : -kPitSwing;
        }
        ++pitSwingState;
    }

    float velocity[3];
    std::copy(car->vehicle.velocity, car->vehicle.velocity + 3, velocity);
    // Half a turn of yaw faces backward, and seen from there pitch and roll change sign: a car
    // pitched by 0.1 is seen at -0.1.
    if (lookBehind) {
        angles.pitch = -angles.pitch;
        angles.roll = -angles.roll;
        angles.yaw += std::numbers::pi_v<float>;
    }
    // The turns go through a matrix because Euler angles cannot simply be added once the car is
    // pitched or banked. Their order, yaw, pitch and then roll, affects the result; the last call
    // returns the angles.
    if (lookAngles[0] != 0.0f || lookAngles[1] != 0.0f || lookAngles[2] != 0.0f) {
        Matrix3 m = EulerToMatrix(angles);
        m.RotateY(lookAngles[1]);
        m.RotateX(lookAngles[0]);
        angles = m.RotateZ(lookAngles[2]);
    }
    camera->Update(point, angles, velocity, static_cast<float>(gClock.frameTime), camMan->FrameTime());
    view->SetPositionAndOrientation(camera->position[0], camera->position[1], camera->position[2],
                                    camera->orientation[0], camera->orientation[1], camera->orientation[2]);

    // Posed whether or not the mirror is switched on, so the rear view is in place when the mirror
    // key activates it.
    if (View* mirror = view->firstChild) {
        float mirrorPoint[3];
        float mirrorVelocity[3];
        geometry.GetMirrorPoint(mirrorPoint, mirrorVelocity);
        const EulerAngles mirrorAngles = geometry.placedAngles;
        // Negated angles turn the view about: it looks back along the car.
        mirror->SetPositionAndOrientation(-mirrorPoint[0], -mirrorPoint[1], -mirrorPoint[2],
                                          -mirrorAngles.pitch, -mirrorAngles.yaw, -mirrorAngles.roll);
    }
    view->SetFieldOfView(camera->fov[0] * kCameraDegreesToRadians, camera->fov[1] * kCameraDegreesToRadians,
                         0);
    view->SetClipPlanes(camera->nearClip, camera->farClip);
    view->SetLodScale(camera->lodMultiplier);
    return 0;
}

// Finds the mirror's texture and, if it can be drawn into, lets the rear view render to it. If it
// cannot, or there is no rear view, rearView stays unset: the mirror key then does nothing and the
// texture just gets the plain colour.
void LocalCameraSet::SetupMirror() {
    Scene* scene = gVidMan.scene;
    if (scene == nullptr) {
        return;
    }
    Bitmap2D* bitmap = scene->GetMaterialLib()->FindTexture("MIRROR.BMP");
    if (bitmap == nullptr || bitmap->texture == nullptr) {
        return;
    }
    mirrorTexture = bitmap->texture;
    View* rear = scene->FindView("REARVIEW");
    if ((mirrorTexture->flags & Texture::kFlagRenderTarget) != 0 && rear != nullptr) {
        rearView = rear;
        rear->SetRenderTarget(mirrorTexture);
        if (view != nullptr) {
            // The main view needs a callback of its own to undo the shared state that the rear
            // view's callback leaves behind.
            view->SetRenderCallback(MainViewRenderCallback, scene);
        }
        rear->SetFieldOfView(gPlayerFile.rearviewWidth.value * kCameraDegreesToRadians,
                             gPlayerFile.rearviewHeight.value * kCameraDegreesToRadians, 1);
        rear->SetActive(gPlayerFile.rearview.value != 0 ? 1 : 0);
        rear->SetRenderCallback(RearViewRenderCallback, scene);
        rear->SetLodScale(kRearViewLodScale);
        rear->SetDrawParticles(gPlayerFile.rearviewParticles.value != 0 ? 1 : 0);
    }
    FillMirror();
}

// Switching off also paints the texture over; otherwise the last rear picture would stay frozen in
// the mirror.
void LocalCameraSet::SetMirrorActive(bool on) {
    if (rearView != nullptr) {
        rearView->SetActive(on ? 1 : 0);
    }
    if (!on) {
        FillMirror();
    }
}

// Covers the whole texture with the colour of a mirror that is off. Does nothing until SetupMirror
// has found the texture, so SetKind may be called before that.
void LocalCameraSet::FillMirror() {
    if (mirrorTexture == nullptr) {
        return;
    }
    FillRect rect;
    rect.width = mirrorTexture->width;
    rect.height = mirrorTexture->height;
    rect.colour = kMirrorOffColour;
    mirrorTexture->FillRect(rect);
}
