/*
 * Picks which roadside camera shows the viewed car and passes its pose to the main view. A set
 * loads its cameras from a text file. On each Update it keeps the current camera while the car is
 * inside that camera's activation radius, and otherwise compares its best candidate with the other
 * set's, handing control over if the other scores lower. UpdatePose then differs by set: static
 * cameras may shake as cars pass, while tracking cameras follow the viewed car. Load has to run
 * before anything reaches the view, since it also looks the view up.
 */
#include "presentation/trackside_cameras.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "core/check.h"
#include "core/file_line.h"
#include "core/text_file.h"
#include "engine/scene.h"
#include "engine/view.h"
#include "game/game_clock.h"
#include "presentation/camera.h"
#include "presentation/vidman.h"
#include "vehicle/dynman.h"

namespace {

// A static camera shakes while a car faster than kShakeSpeed (m/s) passes within sqrt(kShakeRangeSquared)
// m of its eye; the shake fades out with the squared distance (1 - d^2 x kShakeFade).
constexpr float kShakeRangeSquared = 250.0f;
constexpr float kShakeSpeed = 35.0f;
// 250 x 0.004 is 1, so the shake strength falls to zero just at the edge of the range; change one
// constant and the other has to follow, or the shake will cut off abruptly or go negative.
constexpr float kShakeFade = 0.004f;

// The shake's own random source, apart from the game's shared one so that a shaking camera never moves
// another subsystem's draws: the runtime generator's recurrence (0..32767), seeded from the clock on first
// use. Main thread only.
uint32_t gShakeState = 0;
// A separate flag is needed because 0 is itself a possible generator state.
bool gShakeSeeded = false;

int CameraRandom() {
    if (!gShakeSeeded) {
        gShakeState = static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count());
        gShakeSeeded = true;
    }
    // Unsigned arithmetic wraps on overflow, which the recurrence relies on; the result comes from
    // the upper bits, not the low ones.
    gShakeState = gShakeState * 214013u + 2531011u;
    return static_cast<int>((gShakeState >> 16) & 0x7FFFu);
}

} // namespace

TracksideCameraSet::TracksideCameraSet(CamMan* owner, bool tracking)
    : CameraSet(owner), tracking_(tracking) {}

TracksideCameraSet::~TracksideCameraSet() = default;

// Returns 0 if at least one camera was read and 1 otherwise. If the file does not open, the
// cameras already held are kept, though the view has been looked up again by then.
int TracksideCameraSet::Load(const char* path) {
    Scene* scene = gVidMan.scene;
    view = scene != nullptr ? scene->FindView("MAINVIEW") : nullptr;
    TextFile file;
    if (path == nullptr || !file.OpenRead(path, 1)) {
        return 1;
    }
    const char* header = tracking_ ? "TRACKINGCAM" : "STATICCAM";
    std::vector<std::unique_ptr<StaticCam>> read;
    FileLine line;
    while (file.GetLine(line.line, FileLine::kSize) != nullptr) {
        if (line.ProcessStr() != kLineNormal) {
            continue;
        }
        char blockName[FileLine::kSize] = {};
        if (line.GetWords(header, blockName, sizeof blockName, nullptr, 0) == 0 ||
            static_cast<int>(read.size()) >= kMaxCameras) {
            continue;
        }
        std::unique_ptr<StaticCam> camera;
        if (tracking_) {
            camera = std::make_unique<TrackingCam>();
        } else {
            camera = std::make_unique<StaticCam>();
        }
        // Read takes the block's body from the same file, so the loop goes on from wherever Read
        // stops.
        camera->Read(file, blockName);
        read.push_back(std::move(camera));
    }
    file.Close();
    // The old cameras are destroyed here, so pointers to them obtained earlier must not be used
    // after a load.
    cameras = std::move(read);
    current = 0;
    return cameras.empty() ? 1 : 0;
}

int TracksideCameraSet::Save(const char* path, bool create) {
    if (path == nullptr) {
        return 1;
    }
    MakeFileWritable(path);
    TextFile file;
    const bool opened = create ? file.OpenWrite(path, 0, 1, true) : file.OpenAppend(path, 0, 1, true);
    if (!opened) {
        return 1;
    }
    bool ok = true;
    for (const auto& camera : cameras) {
        // Write stands before ok in the expression so that the remaining cameras are still written
        // after one fails.
        ok = camera->Write(file, 0) == 0 && ok;
    }
    ok = file.Close() && ok;
    // An empty set reports failure even if the file was opened and closed without error.
    return !cameras.empty() && ok ? 0 : 1;
}

CameraDef* TracksideCameraSet::CurrentCamera() {
    return CameraAt(current);
}

CameraDef* TracksideCameraSet::FindCamera(const char* name) {
    for (auto& camera : cameras) {
        if (camera->HasName(name)) {
            return camera.get();
        }
    }
    return nullptr;
}

// Only addresses are compared, so the camera passed in is not dereferenced.
bool TracksideCameraSet::Contains(const CameraDef* camera) const {
    for (const auto& own : cameras) {
        if (own.get() == camera) {
            return camera != nullptr;
        }
    }
    return false;
}

float TracksideCameraSet::DistanceSquared(const StaticCam& camera, const float (&point)[3]) {
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        // The activation location is negated: location + point is the point's offset from the centre.
        const float d = camera.activationLocation[i] + point[i];
        sum += d * d;
    }
    return sum;
}

// The score is the squared distance less the squared activation radius, so it is negative inside
// the radius. A car 40 m from a camera with a 50 m radius scores 1600 - 2500 = -900, which beats
// 20 m from one with a 10 m radius at 400 - 100 = 300. On a tie the earlier camera wins, and an
// empty set returns -1.
int TracksideCameraSet::FindNearest(const float (&point)[3], float* score) const {
    int best = -1;
    float bestScore = kNoScore;
    for (int i = 0; i < Count(); ++i) {
        const StaticCam& camera = *cameras[static_cast<size_t>(i)];
        const float value = DistanceSquared(camera, point) - camera.activationRadiusSquared;
        if (best < 0 || value < bestScore) {
            best = i;
            bestScore = value;
        }
    }
    if (score != nullptr) {
        *score = bestScore;
    }
    return best;
}

// With activate false only the index moves, and the camera is not told that it has become current.
bool TracksideCameraSet::SelectCameraObject(CameraDef* camera, bool activate) {
    for (int i = 0; i < Count(); ++i) {
        if (cameras[static_cast<size_t>(i)].get() == camera) {
            current = i;
            if (activate) {
                Activate();
            }
            return true;
        }
    }
    return false;
}

void TracksideCameraSet::Select(int index) {
    if (index >= 0 && index < Count()) {
        current = index;
        Activate();
    }
}

int TracksideCameraSet::Update() {
    VARONDA_ASSERT(camMan != nullptr, "a set updates for the camera manager that owns it");
    if (gVidMan.scene != nullptr) {
        gVidMan.scene->SetGroupMethod(Scene::kSettingDynamic);
    }
    float point[3];
    if (!camMan->hold && ViewedCarPosition(point)) {
        const StaticCam* camera = CameraAt(current);
        // The current camera stays until the car leaves its radius, even if another scores lower,
        // which prevents flicker where radii overlap.
        if (camera == nullptr || DistanceSquared(*camera, point) > camera->activationRadiusSquared) {
            float ownScore = kNoScore;
            float otherScore = kNoScore;
            const int own = FindNearest(point, &ownScore);
            const int found = other != nullptr ? other->FindNearest(point, &otherScore) : -1;
            // The comparison is strict, so a tie stays with this set. After a handover the other
            // set poses its own camera and this one returns at once, or it would overwrite the
            // view.
            if (found >= 0 && otherScore < ownScore) {
                camMan->SetActiveSet(other);
                other->Select(found);
                other->UpdatePose();
                return 0;
            }
            // Selecting the same camera again would run Activate each time, and for a tracking
            // camera that means a snap.
            if (own >= 0 && own != current) {
                Select(own);
            }
        }
    }
    UpdatePose();
    return 0;
}

bool TracksideCameraSet::ViewedCarPosition(float (&point)[3]) {
    const VehicleSlot* car = gDynMan.viewed;
    if (car == nullptr || !car->IsOccupied()) {
        return false;
    }
    std::copy(car->vehicle.position, car->vehicle.position + 3, point);
    return true;
}

void TracksideCameraSet::ApplyToView(const CameraDef& camera) {
    if (view == nullptr) {
        return;
    }
    view->SetPositionAndOrientation(camera.position[0], camera.position[1], camera.position[2],
                                    camera.orientation[0], camera.orientation[1], camera.orientation[2]);
    view->SetFieldOfView(camera.fov[0] * kCameraDegreesToRadians, camera.fov[1] * kCameraDegreesToRadians, 0);
    view->SetClipPlanes(camera.nearClip, camera.farClip);
    view->SetLodScale(camera.lodMultiplier);
}

// StaticCameraSet

void StaticCameraSet::UpdatePose() {
    StaticCam* camera = CameraAt(current);
    if (camera == nullptr) {
        return;
    }
    if ((camera->flags1 & kCameraShake) != 0) {
        float eye[3];
        camera->GetEye(eye);
        bool shaking = false;
        // The search ends at the first car in slot order that is near and fast enough, which need
        // not be the nearest; a single car therefore drives the shake in a frame.
        for (int i = 0; i < gDynMan.vehicleCount && !shaking; ++i) {
            const Vehicle& car = gDynMan.slotList[i]->vehicle;
            float distanceSquared = 0.0f;
            float speedSquared = 0.0f;
            for (int k = 0; k < 3; ++k) {
                distanceSquared += (car.position[k] - eye[k]) * (car.position[k] - eye[k]);
                speedSquared += car.velocity[k] * car.velocity[k];
            }
            if (distanceSquared < kShakeRangeSquared && speedSquared > kShakeSpeed * kShakeSpeed) {
                // At 10 m the squared distance is 100, so the strength is 1 - 0.4 = 0.6.
                camera->Shake(1.0f - distanceSquared * kShakeFade, camMan->FrameTime(), CameraRandom);
                shaking = true;
            }
        }
        if (!shaking) {
            camera->HoldShake(false);
        }
    }
    ApplyToView(*camera);
}

// TrackingCameraSet

void TrackingCameraSet::Activate() {
    // A newly chosen camera snaps first, so it does not carry on from the pose it had when last
    // used.
    if (StaticCam* camera = CameraAt(current)) {
        camera->Snap();
    }
}

void TrackingCameraSet::UpdatePose() {
    // The cast relies on Load having created TrackingCam objects, which it does only for a set
    // constructed with tracking true.
    auto* camera = static_cast<TrackingCam*>(CameraAt(current));
    const VehicleSlot* car = gDynMan.viewed;
    // Without a camera or an occupied viewed car, the view keeps its last pose.
    if (camera == nullptr || car == nullptr || !car->IsOccupied()) {
        return;
    }
    float point[3];
    float targetVelocity[3];
    car->vehicle.geometry.GetCameraTarget(point, targetVelocity);
    const EulerAngles angles = car->vehicle.geometry.placedAngles;
    camera->Update(point, angles, car->vehicle.velocity, static_cast<float>(gClock.frameTime),
                   camMan->FrameTime());
    ApplyToView(*camera);
}
