#pragma once

#include <cstdint>
#include <vector>

#include "audio/vehicle_sound_set.h"
#include "core/math_helpers.h"
#include "physics/light/light_model.h"
#include "presentation/vehgfx.h"
#include "race/pit_state.h"

class TireBrand;
struct VehicleSlot;
struct Waypoint;

// Control kinds of a Vehicle: what moves the car.
enum VehicleControl : int32_t {
    kControlNone = -1,  // empty slot
    kControlLocal = 0,  // the locally driven car (the high-detail model)
    kControlAI = 1,     // the light model, driven by the AI
    kControlRemote = 2, // another machine's car, following its state messages
    kControlReplay = 3, // moved once per frame by replay playback
};

// What the vehicle record copies from the high-detail model of the locally driven car after each of its
// steps. Doubles; world frame unless stated; m, s, kg, rad, rad/s, K.
struct HDVehicleState {
    struct Wheel {
        double spinRate = 0.0;
        double load = 0.0; // N
        double grip = 0.0; // 0..1
        double brakeTemperature = 0.0;
        // The height-tree patch under the wheel; -1 off the mapped ground.
        int32_t patch = -1;
    };

    double referencePoint[3] = {}; // car frame
    double chassisPosition[3] = {};
    double chassisOrientation[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}; // row-major
    double chassisVelocity[3] = {};
    double chassisAngularVelocity[3] = {};
    double chassisAcceleration[3] = {};
    // Scales the chassis acceleration into the acceleration the rest of the game sees.
    double massFactor = 1.0;
    Wheel wheels[4];
    int32_t gear = 0;
    double engineSpeed = 0.0;
    double revLimit = 0.0;
    double throttle = 0.0;
    double steering = 0.0; // of the steering input range
    double steeringScale = 1.0;
    double brake = 0.0;
    // 0 or less once the engine has failed.
    double engineLife = 1.0;
    // Smoke A, smoke B and fire, 0..1.
    double engineEffects[3] = {};
    double fuel = 0.0; // kg
};

// The simulation object inside every VehicleSlot: one car's state in single precision, read in place by
// every subsystem whatever drives the car. The state and the light model that moves computer-driven cars
// are the LightModel record it is built on (physics/light); here are the game's parts around it: the
// slot, graphics, sounds, pit state and the dispatch by control kind. Main thread only.
//
// Frames: world x, z horizontal and y up; the car frame has +x to the car's left, +y up and +z to the rear,
// so forward motion is along -z. Units m, s, kg, rad, rad/s, N, K.
class Vehicle : public LightModel {
public:
    // Failure timers (s).
    static constexpr int kFailureEngine = 0;
    static constexpr int kFailureBrakes = 1;
    static constexpr int kFailureGearbox = 2;
    static constexpr int kFailureSuspension = 3;
    // Seconds between two backfire events of a car.
    static constexpr float kBackfireInterval = 4.5f;
    // The time of the last backfire of a car that has not backfired yet (s).
    static constexpr float kNoBackfire = -1e30f;

    Vehicle();
    ~Vehicle();
    Vehicle(const Vehicle&) = delete;
    Vehicle& operator=(const Vehicle&) = delete;

    // The slot that owns this car (and its graphics, sound set and pit state); set once at construction of
    // the slot.
    void SetOwner(VehicleSlot* slot) {
        owner = slot;
        graphics.SetOwner(slot);
    }
    void SetIndex(int32_t index) { slotIndex = index; }

    // Rebuilds the car's physics for its control kind at every restart of the slot: the locally driven car
    // builds the high-detail model (gHDVehicle); every car reads its catalogue entry's physics file and the
    // slot's setup file, takes the light model's pace from them, sets the light model up and builds its
    // grip tables. An empty slot's car is only released.
    void LoadPhysics();
    // The light model's pace: sub-steps limited to 1..64, the rotation threshold, and the time of the last
    // update := the session time.
    void SetLightModelPace(const LightModelPasses& passes);
    // The light model's constants from the car's setup and parameters, with the wheels where the graphics
    // have them, the tyres of the game's brands, the weather's air and the player file's fuel factors; the
    // graphics get the aligned wheel centres, their offset and the steering lock.
    void SetUpLightModel(const VehicleSetup& setup, const VehicleParams& params);
    // The grip tables with the player file's AI usage (estimate: the speed planning's usage).
    void BuildGripTables(bool estimate);
    // Binds the compound of the car's tyre brand to all four wheels; with rebuild the grip tables follow.
    void SetTireCompound(int32_t compound, bool rebuild);
    // Releases the high-detail model when this is the locally driven car, frees the torque table and zeroes
    // every motion, input and engine value; previous gear -2. The engine's smoke and fire go out and the
    // last backfire is forgotten: the next session's clock starts again from 0.
    void ReleasePhysics();

    // One physics tick ending at session time t (s), by control kind: the local car notes t as its last
    // update; an AI car steps its light model; a remote car follows its received states; kinds 3 and -1 do
    // nothing (replayed cars move once per frame).
    void Update(float t);
    // The light model's tick on the session's ground.
    using LightModel::StepLightModel;
    void StepLightModel(float t);
    // Takes the network's prediction of this car's state at time t (s), when there is one.
    void FollowRemote(float t);
    // Copies the high-detail model's state into this record (the local car, after each of its steps).
    void MirrorHDVehicle(const HDVehicleState& hd);
    // Places the graphics at the car's pose.
    void SyncGraphics();
    // Once per frame after the ticks, at session time t (s): the graphics at the car's pose extrapolated to
    // t, the lights, steering and wheels of computer-driven and remote cars, the driver's lean, and every
    // piece of the graphics placed.
    void UpdatePresentation(float t);
    // The driver leans against the sideways acceleration, and shakes more the faster the car goes.
    void UpdateDriverLean();
    // Posts the graphics' packed visual state (message 2/2) when it changed, at least 0.125 s after the last
    // one, and in any case every 4 s.
    void SendPartsState();
    // The nearest AI waypoint, cached while the car stays within 0.25 m of where it was found.
    Waypoint* GetCurrentWaypoint();

    // Changes the control kind at once. Outside the racing state (Game state 5) nothing else happens; in
    // it, with apply, a car taken over by the local driver is re-placed at its own pose. At most one car
    // may be driven locally.
    void SetControl(int32_t kind, bool apply);

    // The reference point in the car frame: x 0, y the mean of the front wheels' centre height less their
    // radius, z the graphics' reference z.
    void GetReferenceOffset(float (&offset)[3]) const;
    // How high the car's position stands above the ground under its wheels at rest (m, never negative): a
    // received state is kept at least this high.
    float GroundClearance() const;
    // World position of the reference point, and the Euler angles.
    void GetPose(float (&position)[3], EulerAngles& angles) const;
    // Turns the car to the angles and moves it so that its reference point lands on the position; the
    // cached waypoint is forgotten.
    void SetPose(const float (&position)[3], const EulerAngles& angles);
    // The car position that puts its reference point on position when it has the angles.
    void OriginForReferencePoint(const float (&position)[3], const EulerAngles& angles,
                                 float (&origin)[3]) const;
    // Fails the engine at the next once-per-second check (nothing while "Failure Rate" is 0): an AI engine
    // failure timer that is running (positive) becomes 0.
    void MechanicalFailure();

    // State set from outside the car's own model (remote and replayed cars, placement).
    // Stores the pose, motion and gear; the gear is limited to reverse .. the car's forward gears.
    void SetKinematicState(const float (&newPosition)[3], const EulerAngles& newAngles, const Matrix3& matrix,
                           const float (&newVelocity)[3], const float (&newAngularVelocity)[3],
                           const float (&newAcceleration)[3], int newGear);
    // Engine speed and throttle; fuel := fraction x capacity.
    void SetEngineState(float newEngineSpeed, float fuelFraction, float newThrottle);
    void SetOrientationAndAcceleration(const Matrix3& matrix, const float (&newAcceleration)[3]);
    // Cars without the high-detail model (the local car starts through that model): instant raises the
    // engine speed to idle; otherwise the starter runs for its timing plus a random share.
    void StartEngine(bool instant);
    // A gear request of the car's driver (-1 reverse, 0 neutral, 1.. forward) through the light model's
    // gearbox; a downshift under braking at high revs may post a backfire.
    void ShiftGear(int requested);
    // Posts the backfire event (class 2 subtype 0) at most once every 4.5 s of session time.
    void PostBackfire();
    // Re-attaches the wings, restores the aerodynamics and recomputes the car's constants.
    void RepairBodywork();

    VehicleSlot* owner = nullptr;
    int32_t slotIndex = 0;
    VehicleSoundSet sounds;
    VehicleGraphics graphics;
    int32_t control = kControlNone;
    VehiclePitState pit;
    // The car's tyre brand among the game's brands (owned by gTireManager); null when it has none.
    const TireBrand* tireBrand = nullptr;

    // The cached result of GetCurrentWaypoint (owned by the AI database) and where it was found.
    Waypoint* currentWaypoint = nullptr;
    float waypointQueryPosition[3] = {};

    uint8_t horn = 0;
    float tractionLevel = 0.0f; // 0..1
    // Frames presented; every 16th re-checks the level of detail near the garage.
    int32_t presentationCounter = 0;
    // Seconds until the failure of engine, brakes, gearbox and suspension; not running when negative.
    float failureTimers[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    // Smoke A, smoke B and fire, 0..1.
    float engineEffects[3] = {};
    // Session time (s) of the last backfire event.
    float backfireTime = kNoBackfire;

private:
    // The car's own physics state, without the high-detail model.
    void ReleaseOwnPhysics();
};
