/*
 * Runs the pre-race camera walk as a state machine stepped once per frame. Start builds a path
 * from the grid slots and a tracking camera on it; Frame then advances the state, picks the car
 * and the path point to travel to, and lets MoveCamera steer and aim before the result is copied
 * to the main view. The commentary sets the pace when its grid-order phrase is enabled, a timer
 * otherwise. Frame only reports completion: End gives the view back to the earlier camera, and
 * Reset frees the walk's own.
 */
#include "presentation/grid_walk.h"

#include <algorithm>
#include <array>
#include <vector>

#include "engine/view.h"
#include "game/game_clock.h"
#include "presentation/camera.h"
#include "track/ai_db.h"
#include "vehicle/dynman.h"

CinematicLinks GridWalk::links;

namespace {

// The camera rides this high above the midpoints of the grid (m); the lead-in points rise further so that
// the walk starts with a descent onto the front row.
constexpr float kCameraHeight = 0.65f;
// Added to the camera height, so the first path point lies 2.25 + 0.65 = 2.9 m above the
// extrapolated grid line.
constexpr float kLeadRise[GridWalk::kLeadPoints] = {2.25f, 0.75f, 0.25f};
constexpr float kTrackingRate = 2.0f;
constexpr float kLodMultiplier = 1.25f;
constexpr float kStartFovVertical = 62.5f; // degrees
// Per second of game time: the field of view closes in on a named car, the camera speeds up and slows down
// (m/s per s).
constexpr float kFovClose = 5.0f;
constexpr float kRateRise = 1.0f;
constexpr float kRateFall = 1.5f;
// A first aim runs with so long a step that any turn completes at once.
constexpr float kSnapStep = 1000.0f;
constexpr float kCountDownTime = 3.0f; // s
constexpr float kCommentaryWait = 2.0f;
constexpr float kFinalPauseTime = 3.0f;

bool CommentaryBusy() {
    return GridWalk::links.commentaryBusy != nullptr && GridWalk::links.commentaryBusy();
}

void ShowDisplay(int kind, bool on) {
    if (GridWalk::links.showBroadcastDisplay != nullptr) {
        GridWalk::links.showBroadcastDisplay(kind, on);
    }
}

float ScaledFrameTime() {
    return static_cast<float>(gClock.scaledFrameTime);
}

// The world position of a path point (stored in the view convention).
void WorldPoint(const MovementPath& path, int index, float (&out)[3]) {
    // The index is not checked here, so callers must pass one inside the path. The negation undoes
    // the one BuildPath applies.
    const ControlPoint& point = path.points[static_cast<size_t>(index)];
    for (int i = 0; i < 3; ++i) {
        out[i] = -point.position[i];
    }
}

} // namespace

GridWalk::GridWalk() : camMan(&gCamMan) {}

// The camera goes with the walk; the camera manager may be gone already at the program's end, so it is not
// touched here.
GridWalk::~GridWalk() = default;

void GridWalk::Reset() {
    // The manager's pointer has to be cleared before the camera is freed, or it would be left
    // pointing at a destroyed object.
    if (camera != nullptr && camMan->cameraOverride == camera.get()) {
        camMan->cameraOverride = nullptr;
    }
    camera.reset();
    started = false;
    firstMove = true;
    ended = false;
    state = kShowDisplay;
    returnCamera = nullptr;
    startFov = kStartFov;
    reducedFov = kReducedFov;
    gridIndex = -1;
    gridCar = -1;
    timer = 2.0f;
    totalTime = 0.0f;
    pathPoint = 0;
    walkSpeed = kWalkSpeed;
    stepTimer = 0.0f;
}

int GridWalk::Start() {
    Reset();
    // Taken after Reset, which clears the field, and before the mode switch, which may change the
    // current camera.
    returnCamera = camMan->CurrentCameraOf();
    if (BuildCamera() != 0) {
        return 1;
    }
    camMan->SetMode(CamMan::kModeTV, true);
    started = true;
    return 0;
}

int GridWalk::BuildCamera() {
    camera = std::make_unique<TrackingCam>();
    camera->name.Assign("GRIDWALK_CAM");
    if (BuildPath() != 0) {
        camera.reset();
        return 1;
    }
    camera->fov[0] = startFov;
    camera->fov[1] = kStartFovVertical;
    // Needs the finished path: it puts the camera at distance 0, the first lead-in point.
    camera->path.EvaluateAndStart(0.0f, camera->position);
    camera->movementRate = walkSpeed;
    camera->trackingRate = kTrackingRate;
    camera->lodMultiplier = kLodMultiplier;
    camera->Reset();
    // Aims the camera at once without letting it travel, so that the first picture already looks
    // down the grid.
    MoveCamera(false);
    return 0;
}

int GridWalk::BuildPath() {
    // Points 0..2 lead in, 3..105 are the midpoints, 106..108 lead out.
    constexpr int kAll = kMidpoints + 2 * kLeadPoints;
    std::vector<std::array<float, 3>> world(kAll);
    for (int n = 0; n < kMidpoints; ++n) {
        const SpotPose a = gAIDatabase.GetGridSlot(n);
        const SpotPose b = gAIDatabase.GetGridSlot(n + 1);
        for (int i = 0; i < 3; ++i) {
            world[static_cast<size_t>(n + kLeadPoints)][static_cast<size_t>(i)] =
                0.5f * (a.position[i] + b.position[i]);
        }
    }
    // Each lead point continues the step between the two points after it (before it, at the far end).
    for (int k = kLeadPoints - 1; k >= 0; --k) {
        for (int i = 0; i < 3; ++i) {
            // Working backwards matters, as each point needs the two after it. With midpoints 3
            // and 4 at 10 and 18 m along the grid, points 2, 1 and 0 land at 2, -6 and -14 m.
            const auto near = static_cast<size_t>(k + 1);
            world[static_cast<size_t>(k)][static_cast<size_t>(i)] =
                2.0f * world[near][static_cast<size_t>(i)] - world[near + 1][static_cast<size_t>(i)];
        }
    }
    for (int k = kMidpoints + kLeadPoints; k < kAll; ++k) {
        for (int i = 0; i < 3; ++i) {
            const auto near = static_cast<size_t>(k - 1);
            world[static_cast<size_t>(k)][static_cast<size_t>(i)] =
                2.0f * world[near][static_cast<size_t>(i)] - world[near - 1][static_cast<size_t>(i)];
        }
    }
    // Twenty cars give 25 points, enough to reach the last car's point 21 with some to spare. The
    // count never exceeds the 109 points computed above.
    const int count = std::min(kAll, std::max(gDynMan.vehicleCount + 5, MovementPath::kMinPoints));
    std::vector<float> flat(static_cast<size_t>(count) * 3);
    for (int k = 0; k < count; ++k) {
        float rise = kCameraHeight + (k < kLeadPoints ? kLeadRise[k] : 0.0f);
        for (int i = 0; i < 3; ++i) {
            float value = world[static_cast<size_t>(k)][static_cast<size_t>(i)];
            if (i == 1) {
                value += rise;
            }
            // Paths hold negated coordinates (the view convention), so the rise is added before
            // the sign changes.
            flat[static_cast<size_t>(k * 3 + i)] = -value;
        }
    }
    return camera->path.SetPoints(reinterpret_cast<const float(*)[3]>(flat.data()), count) ? 0 : 1;
}

void GridWalk::MoveCamera(bool moving) {
    TrackingCam& cam = *camera;
    MovementPath& path = cam.path;
    const float dt = ScaledFrameTime();
    const float s = path.currentDistance;
    float progress = -1.0f;
    // Progress is the share of the current segment still to go: 1 at the previous point, 0 at the
    // target, above 1 before the segment is reached. With the points at 16 and 24 m and the camera
    // at 18 m it is (24 - 18) / 8 = 0.75. It stays -1 without a segment or when both points share
    // one distance, which avoids a division by zero.
    if (pathPoint >= 1 && pathPoint < path.Count()) {
        const float target = path.points[static_cast<size_t>(pathPoint)].length;
        const float before = path.points[static_cast<size_t>(pathPoint - 1)].length;
        if (target != before) {
            progress = (target - s) / (target - before);
        }
    }
    // The wanted speed shrinks with the distance left, so the camera eases to a stop at its point:
    // progress 0.75 asks for 0.75 * 3.25 = 2.44 m/s. Values outside 0 to walkSpeed are clamped
    // below.
    const float desired = progress * walkSpeed;

    float aim[3] = {};
    const VehicleSlot* car = gDynMan.Slot(gridCar);
    const bool noCar = gridIndex < 0 || gridIndex >= gDynMan.vehicleCount || car == nullptr ||
                       !car->IsOccupied() || state == kFinalPause;
    if (noCar) {
        // With no car to show, the aim is path point 4, the midpoint of slots 1 and 2, or the
        // first slot if the path is too short.
        if (path.Count() > 4) {
            WorldPoint(path, 4, aim);
        } else {
            const SpotPose slot = gAIDatabase.GetGridSlot(0);
            std::copy(slot.position, slot.position + 3, aim);
        }
    } else if (car->scoring.place > 0) {
        float point[3];
        float velocity[3];
        car->vehicle.geometry.GetCameraTarget(point, velocity);
        const SpotPose slot = gAIDatabase.GetGridSlot(gridIndex);
        const float g = progress;
        for (int i = 0; i < 3; ++i) {
            // The aim slides from the grid slot to the car's own camera target as the camera comes
            // closer; at progress 0.75 it is three quarters slot and one quarter car.
            if (g > 1.0f) {
                aim[i] = slot.position[i];
            } else if (g > 0.0f) {
                aim[i] = (1.0f - g) * point[i] + g * slot.position[i];
            } else {
                aim[i] = point[i];
            }
        }
        // At 5 degrees per second the view narrows from 90 to 75 in 3 s of game time, then stays
        // there for the rest of the walk.
        cam.fov[0] = std::max(cam.fov[0] - kFovClose * dt, reducedFov);
    } else if (path.Count() > 0) {
        WorldPoint(path, std::clamp(pathPoint + 1, 0, path.Count() - 1), aim);
    }

    const EulerAngles still{0.0f, 0.0f, 0.0f};
    const float zero[3] = {};
    // The speed is zeroed around this update so that the very long step turns the camera but does
    // not carry it along the path.
    if (firstMove) {
        const float rate = cam.movementRate;
        cam.movementRate = 0.0f;
        cam.Update(aim, still, zero, kSnapStep, kSnapStep);
        cam.movementRate = rate;
        firstMove = false;
    }
    if (moving) {
        float rate = cam.movementRate;
        // The limits at desired prevent overshoot. From 2 m/s toward 2.44 a step of 0.1 s gives
        // 2.1.
        rate = rate < desired ? std::min(rate + kRateRise * dt, desired)
                              : std::max(rate - kRateFall * dt, desired);
        cam.movementRate = std::clamp(rate, 0.0f, walkSpeed);
    }
    // The first step is unscaled frame time and the second game time, which is 0 when the camera
    // may not travel.
    cam.Update(aim, still, zero, static_cast<float>(gClock.frameTime), moving ? dt : 0.0f);
}

int GridWalk::Frame() {
    // The first call only starts the walk. If the camera could not be built, started stays false
    // and the next call tries again.
    if (!started) {
        Start();
        return 0;
    }
    const float dt = ScaledFrameTime();
    bool complete = false;
    switch (state) {
    case kShowDisplay:
        ShowDisplay(2, true);
        state = kCountDown;
        totalTime = 0.0f;
        timer = kCountDownTime;
        break;
    case kCountDown:
        if (timer > 0.0f) {
            timer -= dt;
            totalTime += dt;
        } else {
            state = kWaitForCommentary;
            timer = kCommentaryWait;
        }
        break;
    case kWaitForCommentary:
        // Set while still waiting, so the camera already descends along the lead-in as the
        // commentary finishes.
        pathPoint = 1;
        if (!CommentaryBusy()) {
            state = kWalk;
            ShowDisplay(0, true);
        }
        break;
    case kWalk: {
        const bool named = links.phraseEnabled != nullptr && links.phraseEnabled(kGridOrderPhrase);
        bool step = false;
        // With the phrase enabled the commentary is polled every frame and the walk steps as soon
        // as it is idle; the step timer is then unused.
        if (named) {
            step = !CommentaryBusy();
        } else {
            stepTimer += dt;
            if (stepTimer >= kStepPeriod) {
                stepTimer = 0.0f;
                step = true;
            }
        }
        if (step) {
            // The step after the last car ends the walk: with 20 cars that is the one taken at
            // gridIndex 19.
            if (gridIndex + 1 >= gDynMan.vehicleCount) {
                state = kFinalPause;
                timer = kFinalPauseTime;
            } else {
                ++gridIndex;
                // Point gridIndex + 2 is the midpoint between this car's slot and the one ahead:
                // place index 5 goes to point 7, midway between slots 4 and 5. The front car uses
                // the last lead-in point.
                pathPoint = gridIndex + 2;
                gridCar = -1;
                for (int i = 0; i < gDynMan.vehicleCount; ++i) {
                    const VehicleSlot* slot = gDynMan.slotList[i];
                    // Grid positions count from 1. If no car holds this one, gridCar stays -1 and
                    // MoveCamera falls back to its aim without a car.
                    if (slot != nullptr && slot->scoring.gridPosition == gridIndex + 1) {
                        gridCar = slot->index;
                        break;
                    }
                }
                if (named && links.sayGridOrder != nullptr) {
                    links.sayGridOrder(gridIndex);
                }
                if (links.stepBroadcastDisplay != nullptr) {
                    links.stepBroadcastDisplay();
                }
            }
        }
        break;
    }
    case kFinalPause:
        timer -= dt;
        complete = timer <= 0.0f;
        break;
    default:
        break;
    }

    if (camera == nullptr) {
        return complete ? 1 : 0;
    }
    const MovementPath& path = camera->path;
    // Once the camera has reached its point it is neither moved nor aimed until a later step sets
    // a point further on.
    if (path.Count() > 0 && pathPoint >= 0 && pathPoint < path.Count() &&
        path.points[static_cast<size_t>(pathPoint)].length > path.currentDistance) {
        MoveCamera(state == kWaitForCommentary || state == kWalk || state == kFinalPause);
    }
    // Set again on every frame, so the walk's camera keeps the view until End or Reset clears it.
    camMan->cameraOverride = camera.get();
    camMan->skipSelectionOnce = true;
    if (View* view = camMan->mainView) {
        const TrackingCam& cam = *camera;
        view->SetPositionAndOrientation(cam.position[0], cam.position[1], cam.position[2], cam.orientation[0],
                                        cam.orientation[1], cam.orientation[2]);
        view->SetFieldOfView(cam.fov[0] * kCameraDegreesToRadians, cam.fov[1] * kCameraDegreesToRadians, 0);
        view->SetClipPlanes(cam.nearClip, cam.farClip);
        view->SetLodScale(cam.lodMultiplier);
    }
    return complete ? 1 : 0;
}

void GridWalk::End() {
    // Repeated calls do nothing until Reset clears the flag. The camera itself stays allocated
    // until then.
    if (ended) {
        return;
    }
    ended = true;
    ShowDisplay(-1, false);
    ShowDisplay(1, true);
    if (links.stopSpeech != nullptr) {
        links.stopSpeech();
    }
    // The override is removed before the earlier camera is selected, so the walk's camera no
    // longer stands in front of it.
    if (camera != nullptr && camMan->cameraOverride == camera.get()) {
        camMan->cameraOverride = nullptr;
    }
    if (returnCamera != nullptr) {
        camMan->SelectCamera(returnCamera, true);
    }
}
