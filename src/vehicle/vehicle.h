#pragma once

#include <cstdint>
#include <vector>

#include "audio/vehicle_sound_set.h"
#include "core/math_helpers.h"
#include "presentation/vehgfx.h"
#include "race/pit_state.h"
#include "vehicle/light_wheel.h"

struct HatPatch;
struct HatPoly;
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

// The values of a car's physics file that pace its light model.
struct LightModelPasses {
    // Sub-steps per 0.025-s tick ("AIMinPassesPerTick"); limited to 1..64 where it is used.
    int32_t aiMinPassesPerTick = 2;
    // Rotation rate (rad/s) above which the light model takes one sub-step more ("AIRotationThreshold").
    float aiRotationThreshold = 0.03f;
};

// What the vehicle record copies from the high-detail model of the locally driven car after each of its
// steps. Doubles; world frame unless stated; m, s, kg, rad, rad/s, K.
struct HDVehicleState {
    struct Wheel {
        double spinRate = 0.0;
        double load = 0.0; // N
        double grip = 0.0; // 0..1
        double brakeTemperature = 0.0;
        // The height-tree patch under the tyre (owned by the tree), null off the ground.
        const HatPoly* patch = nullptr;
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
    double fuel = 0.0; // litres
};

// The simulation object inside every VehicleSlot: one car's state in single precision, read in place by
// every subsystem whatever drives the car. Main thread only.
//
// Frames: world x, z horizontal and y up; the car frame has +x to the car's left, +y up and +z to the rear,
// so forward motion is along -z. Units m, s, kg, rad, rad/s, N, K.
class Vehicle {
public:
    static constexpr int kWheelCount = 4;
    static constexpr int kMaxAISubsteps = 64;
    // The state message carries gears -1..14; index 0 of the ratios is reverse.
    static constexpr int kMaxForwardGears = 14;
    static constexpr int kGearSlots = kMaxForwardGears + 1;
    // Failure timers (s).
    static constexpr int kFailureEngine = 0;
    static constexpr int kFailureBrakes = 1;
    static constexpr int kFailureGearbox = 2;
    static constexpr int kFailureSuspension = 3;
    // Drive types.
    static constexpr int32_t kDriveRear = 0;
    static constexpr int32_t kDriveAll = 1;
    static constexpr int32_t kDriveFront = 2;

    Vehicle();
    ~Vehicle();
    Vehicle(const Vehicle&) = delete;
    Vehicle& operator=(const Vehicle&) = delete;

    // The slot that owns this car (and its graphics, sound set and pit state); set once at construction of
    // the slot.
    void SetOwner(VehicleSlot* slot) { owner = slot; }
    void SetIndex(int32_t index) { slotIndex = index; }

    // Rebuilds the car's physics for its control kind at every restart of the slot: the locally driven car
    // builds the high-detail model (gHDVehicle); every car reads its catalogue entry's physics file and the
    // slot's setup file and takes the light model's pace from them. An empty slot's car is only released.
    void LoadPhysics();
    // The light model's pace: sub-steps limited to 1..64, the rotation threshold, and the time of the last
    // update := the session time.
    void SetLightModelPace(const LightModelPasses& passes);
    // Releases the high-detail model when this is the locally driven car, frees the torque table and zeroes
    // every motion, input and engine value; previous gear -2.
    void ReleasePhysics();

    // One physics tick ending at session time t (s), by control kind: the local car steps its high-detail
    // model and mirrors it; a remote car notes t as its last update; kinds 3 and -1 do nothing (replayed
    // cars move once per frame).
    void Update(float t);
    // Copies the high-detail model's state into this record (the local car, after each of its steps).
    void MirrorHDVehicle(const HDVehicleState& hd);
    // Places the graphics at the car's pose.
    void SyncGraphics();
    // The nearest AI waypoint, cached while the car stays within 0.25 m of where it was found.
    Waypoint* GetCurrentWaypoint();

    // Changes the control kind at once. Outside the racing state (Game state 5) nothing else happens; in
    // it, with apply, a car taken over by the local driver is re-placed at its own pose. At most one car
    // may be driven locally.
    void SetControl(int32_t kind, bool apply);

    // The reference point in the car frame: x 0, y the mean of the front wheels' centre height less their
    // radius, z the graphics' reference z.
    void GetReferenceOffset(float (&offset)[3]) const;
    // World position of the reference point, and the Euler angles.
    void GetPose(float (&position)[3], EulerAngles& angles) const;
    // Turns the car to the angles and moves it so that its reference point lands on the position; the
    // cached waypoint is forgotten. The locally driven car's high-detail model is moved with it.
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
    // Re-attaches the wings, restores the aerodynamics and recomputes the car's constants.
    void RepairBodywork();

    VehicleSlot* owner = nullptr;
    int32_t slotIndex = 0;
    VehicleSoundSet sounds;
    VehicleGraphics graphics;
    int32_t control = kControlNone;
    VehiclePitState pit;

    // Light-model pace.
    int32_t aiSubsteps = 2;
    float rotationThresholdSquared = 0.03f * 0.03f;
    float stepForN = 1.0f / 80.0f;         // 1 / (40 N)
    float stepForNPlusOne = 1.0f / 120.0f; // 1 / (40 (N + 1))
    float aiSubstep = 1.0f / 80.0f;
    float lastUpdateTime = 0.0f;

    Matrix3 orientation = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
    float position[3] = {};
    EulerAngles angles = {0.0f, 0.0f, 0.0f};
    float velocity[3] = {};
    float localVelocity[3] = {};
    float angularVelocity[3] = {}; // car frame
    float baseMass = 0.0f;         // without fuel
    float mass = 0.0f;             // base mass + 0.75 x fuel
    float inverseMass = 0.0f;
    float inertia[3] = {};
    float inverseInertia[3] = {};
    float acceleration[3] = {};
    float localAcceleration[3] = {};
    float force[3] = {};
    float torque[3] = {};
    float torqueStabiliser[3] = {};
    float throttle = 0.0f; // 0..1
    float steering = 0.0f; // -1..1
    float brake = 0.0f;    // 0..1
    LightWheel wheels[kWheelCount];
    float steerLock = 0.0f;
    float drivenWheelSpin = 0.0f; // mean spin rate of the driven wheels

    float fuel = 0.0f; // kg
    float fuelCapacity = 0.0f;
    float inverseFuelCapacity = 0.0f;
    float fuelUsePerRevolution = 0.0f;

    float engineInertia = 0.0f;
    float engineSpeed = 0.0f;
    float revLimit = 0.0f;
    float idleSpeed = 0.0f;
    float engineTorque = 0.0f;
    // Engine torque (N m) over engine speed; owned, freed by ReleasePhysics.
    std::vector<float> torqueTable;
    int32_t driveType = kDriveRear;
    float starterTimer = 0.0f;
    // Starter time (s): base, random spread and extra.
    float starterTiming[3] = {};

    float totalRatio = 0.0f;
    float gearRatios[kGearSlots] = {};
    int32_t gear = 0; // -1 reverse, 0 neutral, 1.. forward
    int32_t previousGear = -2;
    int32_t forwardGears = 0;
    float shiftTimer = 0.0f;

    // Front and rear brake data.
    float brakes[2][5] = {};
    // Written by DynMan's wake update (m/s, world).
    float wakeWind[3] = {};
    // Light-model aerodynamics: drag per axis, downforce and its pitch arm.
    float dragX = 0.0f;
    float dragY = 0.0f;
    float dragZ = 0.0f;
    float downforce = 0.0f;
    float downforceArm = 0.0f;

    // The cached result of GetCurrentWaypoint (owned by the AI database) and where it was found.
    Waypoint* currentWaypoint = nullptr;
    float waypointQueryPosition[3] = {};

    uint8_t horn = 0;
    float tractionLevel = 0.0f; // 0..1
    int32_t presentationCounter = 0;
    // Seconds until the failure of engine, brakes, gearbox and suspension; not running when negative.
    float failureTimers[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    // Smoke A, smoke B and fire, 0..1.
    float engineEffects[3] = {};

private:
    // The car's own physics state, without the high-detail model.
    void ReleaseOwnPhysics();
};
