#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/math_helpers.h"
#include "physics/car/damage_params.h"
#include "physics/light/light_math.h"
#include "physics/light/light_wheel.h"

class HatTree;
class VehicleParams;
class VehicleSetup;
struct TireCompoundAxle;

// The light model of a car: one rigid body on four friction-circle wheels, quadratic air drag with
// downforce and a simple drivetrain, in single precision, stepped 40 times a second in a few sub-steps. It
// moves the computer-driven cars; every car keeps its record, because the state here (pose, motion, inputs,
// engine, gear, wheels) is what the rest of the game reads of any car, and its constants give the drivers
// their estimates. The game's Vehicle is this record with the game's parts around it.
//
// Frames: world x, z horizontal and y up; the car frame has +x to the car's left, +y up and +z rearward
// (forward motion has negative z velocity), with its origin at the centre of gravity. Wheels 0 front left,
// 1 front right, 2 rear left, 3 rear right. Units m, s, kg, rad, rad/s, N, N m, K.
//
// Nothing here reads a clock or keeps global state: steps take the tick's time and the ground as arguments.

// The values of a car's physics file that pace its light model.
struct LightModelPasses {
    // Sub-steps per 0.025-s tick ("AIMinPassesPerTick"); limited to 1..64 where it is used.
    int32_t aiMinPassesPerTick = 2;
    // Rotation rate (rad/s) above which the light model takes one sub-step more ("AIRotationThreshold").
    float aiRotationThreshold = 0.03f;
};

// One row of the engine's torque table: torque = closedThrottle + throttleSpan x throttle (N m).
struct LightTorqueEntry {
    float closedThrottle = 0.0f;
    float throttleSpan = 0.0f;
};

// One axle's brakes: the largest torque (N m, per wheel), the drag torque of the pads when released, and
// the brake-temperature constants of the computer-driven cars' upkeep: heating per unit of braking work,
// cooling, and cooling per m/s of speed.
struct LightBrakeAxle {
    float maxTorque = 0.0f;
    float frictionTorque = 0.0f;
    float heating = 0.0f;
    float cooling = 0.0f;
    float speedCooling = 0.0f;
};

// The car's drawn shape, in the graphics frame (m), for the placing of its collision probes and reference
// points: the farthest vertex of a component along a direction and where a component sits. False for a
// component the car does not have (the farthest vertex is then unused).
class LightShapeQuery {
public:
    // Components: the body, the four tyres (wheel order), the front and the rear wing, the eight debris
    // parts.
    static constexpr int kBody = 0;
    static constexpr int kFirstTyre = 1;
    static constexpr int kFrontWing = 5;
    static constexpr int kRearWing = 6;
    static constexpr int kFirstPart = 7;
    static constexpr int kComponentCount = 15;

    virtual bool ExtentAlong(int component, const float (&direction)[3], float (&point)[3]) const = 0;
    virtual bool Position(int component, float (&point)[3]) const = 0;

protected:
    ~LightShapeQuery() = default;
};

// What the set-up takes from the game besides the car's files.
struct LightSetupInputs {
    // The wheel centres of the car's graphics (graphics frame).
    float wheelCentres[4][3] = {};
    // The graphics' bounding box: the mean of its x extent and the y of its lowest corner.
    float boxMeanX = 0.0f;
    float boxY = 0.0f;
    // The whole box (graphics frame, m) and the shape; without a shape the probes are placed on the box
    // alone.
    float boxMin[3] = {};
    float boxMax[3] = {};
    const LightShapeQuery* shape = nullptr;
    // The locally driven car keeps the high-detail model's frame: the graphics offset that model set, less
    // its reference point.
    bool localCar = false;
    float localOffset[3] = {};
    // The axle block of the car's tyre compound for each wheel (front block for 0 and 1) and the compound's
    // number; a null block leaves the wheel without a tyre (no grip).
    const TireCompoundAxle* axles[4] = {};
    int32_t compound = 0;
    float airTemperature = 20.0f; // degrees Celsius
    // The player file's "Fuel Consumption Multiplier" and "AI Additional Fuel Mult".
    float fuelConsumptionMultiplier = 1.0f;
    float aiAdditionalFuelMult = 1.0f;
};

// What the set-up hands back to the car's graphics and sounds.
struct LightSetupResult {
    // The wheel centres after alignment (graphics frame).
    float wheelCentres[4][3] = {};
    // Where the graphics origin lies in the car frame.
    float graphicsOffset[3] = {};
    // Per wheel, for its graphics: toe and camber (rad).
    float toe[4] = {};
    float camber[4] = {};
    // The engine-speed range of the engine sound (rad/s).
    float soundSpeedRange[2] = {};
};

// The player file's AI usage of the theoretical performance (the tables of normal mode).
struct LightGripUsage {
    float maxLoad = 40000.0f; // N, "AI Max Load"
    float minRadius = 20.0f;  // m, "AI Min Radius"
    float brakePower = 0.98f; // "AI Brake Power Usage"
    float brakeGrip = 0.97f;  // "AI Brake Grip Usage"
    float cornerGrip = 0.93f; // "AI Corner Grip Usage"
};

// The light model's picture of its grip for the computer drivers: tables by total vertical load and by
// curvature, built by BuildGripTables.
struct LightGripTables {
    static constexpr int kEntries = 15;
    enum Table : int { kBraking, kCorneringRight, kCorneringLeft, kTraction, kTableCount };

    float inverseLoadStep = 0.0f; // 14 / max load (1/N)
    // Entry i: the force (N) at total load i x max load / 14.
    float grip[kTableCount][kEntries] = {};
    float inverseCurvatureStep = 0.0f; // 14 x min radius (m)
    // Entry j: the speed (m/s) at which the lateral grip meets the demand of curvature j / (14 min radius).
    float cornerSpeed[kEntries] = {};
    float brakeDecelLimit = 0.0f; // m/s^2
    float drivenRadius = 0.0f;    // m
    // Air drag and rolling resistance together as one drag coefficient (N per (m/s)^2).
    float effectiveDrag = 0.0f;

    // Entry of a table at x steps: linear between entries, the last segment beyond the end, entry 0 below
    // the start (or for a value that is no number).
    static float Lookup(const float (&table)[kEntries], float x) {
        if (!(x >= 0.0f)) {
            return table[0];
        }
        int i = kEntries - 2;
        if (x < static_cast<float>(i)) {
            i = static_cast<int>(x);
        }
        return table[i] + (x - static_cast<float>(i)) * (table[i + 1] - table[i]);
    }
};

class LightModel {
public:
    static constexpr int kWheelCount = 4;
    static constexpr int kMaxAISubsteps = 64;
    // The collision probes: four corners, front and rear, right and left side, two top edges, two rear top
    // points and the top centre.
    static constexpr int kProbeCount = 13;
    // Probe radius beyond the farthest probe point (m).
    static constexpr float kProbeRadiusMargin = 0.1f;
    // FeelerFlags bits: corners pulled towards the box's corners, probes lowered, probes pushed out, top
    // probes spread.
    static constexpr int32_t kFeelerTowardsBox = 1;
    static constexpr int32_t kFeelerLow = 2;
    static constexpr int32_t kFeelerOutward = 4;
    static constexpr int32_t kFeelerWideTop = 8;
    // The state message carries gears -1..14; index 0 of the ratios is reverse.
    static constexpr int kMaxForwardGears = 14;
    static constexpr int kGearSlots = kMaxForwardGears + 1;
    // The gears a setup holds ratios for.
    static constexpr int kSetupForwardGears = 7;
    // Drive types.
    static constexpr int32_t kDriveRear = 0;
    static constexpr int32_t kDriveAll = 1;
    static constexpr int32_t kDriveFront = 2;
    // The torque table: a row every 32 rad/s, at most this many rows.
    static constexpr float kTorqueRowSpacing = 32.0f;
    static constexpr int kMaxTorqueRows = 1024;
    // The least step (m/s) of the corner-speed search, whatever the caller asks.
    static constexpr float kMinSearchStep = 0.0625f;
    // What ShiftGear did.
    enum ShiftResult : int { kShiftNone, kShiftNeutral, kShiftUp, kShiftDown };

    // The pace: sub-steps limited to 1..64, the rotation threshold, and the time of the last update.
    void SetPace(const LightModelPasses& passes, float now);

    // The model's constants from the car's parameters and setup, and a car at rest in neutral with the
    // engine stopped. The pose and the motion are left as they are.
    void SetUpLightModel(const VehicleParams& params, const VehicleSetup& setup,
                         const LightSetupInputs& inputs, LightSetupResult& result);
    // One wheel's tyre from its axle block of a compound: radius, rolling resistance, grips, wear, slip
    // stiffness and load sensitivity. A null block leaves the wheel without grip.
    void BindTireCompound(int wheel, const TireCompoundAxle* axle, int32_t compound);

    // One 0.025-s tick ending at session time t (s) on the ground (null: no ground anywhere), in N sub-steps,
    // or N + 1 while the car turns faster than its rotation threshold.
    void StepLightModel(float t, const HatTree* ground);
    // The parts of a sub-step, in their order.
    void BeginLightSubstep();
    void UpdateShiftTimer();
    void ApplyAeroAndGravity();
    void UpdateEngineAndBrakes();
    void UpdateLightWheels(const HatTree* ground);
    // The angles follow the orientation only when asked: a tick's sub-steps before its last leave them to
    // it, as nothing reads them in between.
    void IntegrateLightModel(bool updateAngles = true);

    // A gear request of a driver (-1 reverse, 0 neutral, 1.. forward): neutral at once; otherwise, unless a
    // shift is under way or the gearbox is stuck, the car goes to neutral for the shift time and then into
    // the gear. First gear from neutral arms the launch. A gear the car does not have is refused.
    ShiftResult ShiftGear(int requested);

    // The grip tables from the model's constants; estimate mode takes the conservative usage of the speed
    // planning and undoes the AI grip factor, normal mode the player's usage.
    void BuildGripTables(bool estimate, const LightGripUsage& usage);
    // The throttle (0..1) at which the engine's torque is zero at its present speed.
    float GetZeroDragThrottle() const;
    // The throttle (0..1) that holds the car's speed against its drag in the engaged gear.
    float GetDragBalanceThrottle() const;
    // The largest brake input (0..1) that any wheel can use before it locks.
    float GetTractionUsage() const;
    // The speed (m/s) the car keeps at the end of distance (m) braking from speed, moved towards it by
    // factor (1: the full braking).
    float EstimateBrakingSpeed(float speed, float distance, float factor) const;
    // The speed (m/s, 0..128) at which a curve of curvature (1/m) and vertical curvature (1/m) with the
    // gravity vector (lateral, vertical, longitudinal; m/s^2, vertical negative) uses the whole lateral grip;
    // step (m/s) widens the search.
    float EstimateCornerSpeed(float verticalCurvature, const float (&gravity)[3], float curvature,
                              float step) const;
    // EstimateCornerSpeed's answer, from a small cache of the places asked about lately while the car's mass,
    // downforce and grip tables stay what they were (a computer-driven car's mass changes once a second):
    // the drivers ask about the same stretch of road step after step. The caller names each place by a key
    // of its own: while the keys' stamp is the same, one key must always come with the same curvatures and
    // gravity (a waypoint's place in its array, with the path's stamp that changes whenever the points
    // may). An entry then holds only its key and answer, so that a look-ahead's run of places reads a few
    // lines of the cache rather than one for every couple of places. Keys that follow one another take
    // neighbouring entries: a caller that asks about a run of consecutive places never pushes out its own
    // answers. Any key gives the right answer; a poor one only costs misses.
    [[gnu::always_inline]] float CachedCornerSpeed(float verticalCurvature, const float (&gravity)[3],
                                                   float curvature, float step, uint32_t key,
                                                   uint32_t keysStamp) const;
    // The cache brought up to the car's present mass, downforce and tables, the keys' stamp and the step.
    // A caller asking a run of questions while none of those changes refreshes once and asks each by
    // RefreshedCornerSpeed, the form above without its own refresh.
    [[gnu::always_inline]] void RefreshCornerSpeeds(float step, uint32_t keysStamp) const;
    [[gnu::always_inline]] float RefreshedCornerSpeed(float verticalCurvature, const float (&gravity)[3],
                                                      float curvature, uint32_t key) const;
    // The deceleration (m/s^2) the car can brake with at speed there, drag and slope included.
    [[gnu::always_inline]] float EstimateBrakingDecel(float speed, float verticalCurvature,
                                                      const float (&gravity)[3], float curvature) const;
    // The acceleration (m/s^2) the car can drive with at speed there, less drag and slope.
    float EstimateDriveAccel(float speed, float verticalCurvature, const float (&gravity)[3],
                             float curvature) const;

    // What the passes over every car besides the step (the drivers, the effects, the frame) read of a car
    // leads the record, in three cache lines: in a large field a car's lines are gone from the first-level
    // cache by the next pass. The pose and the motion.
    alignas(64) Matrix3 orientation = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
    float position[3] = {};
    float velocity[3] = {};
    float lastUpdateTime = 0.0f;
    EulerAngles angles = {0.0f, 0.0f, 0.0f};
    float localVelocity[3] = {};
    float angularVelocity[3] = {}; // car frame
    float acceleration[3] = {};
    float localAcceleration[3] = {};
    float steering = 0.0f; // -1..1
    // The inputs, the engine and the starter, the wheels' mean centre and the fuel, and the reach of the
    // collision probes.
    float throttle = 0.0f;    // 0..1
    float brake = 0.0f;       // 0..1
    float engineSpeed = 0.0f; // 0: stopped
    float revLimit = 0.0f;
    float starterTimer = 0.0f; // s
    // Starter time (s): base, random spread, and the moment of the starter sound.
    float starterTiming[3] = {};
    // The mean of the four wheel centres: where the probes' swept origin follows the car.
    float wheelCentreMean[3] = {};
    float fuel = 0.0f;
    // The farthest probe point's distance, and with the margin the radius of the car's collision sphere.
    float probeDistance = 0.0f;
    float probeRadius = 0.0f;
    // Light-model pace.
    int32_t aiSubsteps = 2;
    float rotationThresholdSquared = 0.03f * 0.03f;
    float stepForN = 1.0f / 80.0f;         // 1 / (40 N)
    float stepForNPlusOne = 1.0f / 120.0f; // 1 / (40 (N + 1))
    float aiSubstep = 1.0f / 80.0f;

    float baseMass = 0.0f; // without fuel
    float mass = 0.0f;     // base mass + 0.75 x fuel
    float inverseMass = 0.0f;
    float inertia[3] = {};
    float inverseInertia[3] = {};
    // Sums of the sub-step (car frame).
    float force[3] = {};
    float torque[3] = {};
    float torqueStabiliser[3] = {};
    LightWheel wheels[kWheelCount];
    float steerLock = 0.0f; // rad
    // The front wheels' steer angle (rad) as last turned, with its cosine and sine (those of 0 to begin).
    struct SteerTurn {
        float angle = 0.0f;
        float cos = 1.0f;
        float sin = 0.0f;
    } steerTurn;
    // Anti-roll load per metre of roll travel (N/m).
    float antiRoll = 0.0f;
    float drivenWheelSpin = 0.0f; // mean spin rate of the driven wheels
    // Height of the centre of gravity above the ground (m), for the grip tables.
    float cgHeight = 0.0f;

    float fuelCapacity = 0.0f;
    float inverseFuelCapacity = 0.0f;
    float fuelUsePerRevolution = 0.0f;

    float engineInertia = 0.0f; // engine and clutch
    float inverseEngineInertia = 0.0f;
    // What the driven wheels would turn the engine at through the engaged gear.
    float wheelEngineSpeed = 0.0f;
    float idleSpeed = 0.0f;
    float launchSpeed = 0.0f;
    float engineTorque = 0.0f;
    // The torque's parts at the present engine speed: closed throttle and throttle span.
    float closedThrottleTorque = 0.0f;
    float throttleSpan = 0.0f;
    // Owned; freed by the vehicle's release.
    std::vector<LightTorqueEntry> torqueTable;
    int32_t driveType = kDriveRear;
    uint8_t launchFlag = 0;
    uint8_t launchAvailable = 0;

    float totalRatio = 0.0f;
    // Index 0 reverse (negative), then the forward gears, each with the final drive.
    float gearRatios[kGearSlots] = {};
    int32_t gear = 0; // -1 reverse, 0 neutral, 1.. forward
    // The gear of the last ratio update; -2 before the first.
    int32_t previousGear = -2;
    int32_t forwardGears = 0;
    float shiftTimeUp = 0.0f;
    float shiftTimeDown = 0.0f;
    float shiftTimer = 0.0f;
    int32_t requestedGear = 0;
    uint8_t gearboxStuck = 0;
    // The drivers' shift points (rad/s): up in any gear, down from gear k.
    float upshiftSpeed = 0.0f;
    float downshiftSpeed[kSetupForwardGears + 1] = {};
    // Driven-wheel spin rate at the rev limit in top gear (rad/s).
    float topGearWheelSpeed = 0.0f;

    // Front and rear.
    LightBrakeAxle brakes[2];
    // Written by DynMan's wake update (m/s, world).
    float wakeWind[3] = {};
    // Air drag per axis (N per (m/s)^2), downforce (N per (m/s)^2 of forward speed) and its pitch arm (m),
    // and the part of the downforce that the body and diffuser make without the wings.
    float dragX = 0.0f;
    float dragY = 0.0f;
    float dragZ = 0.0f;
    float downforce = 0.0f;
    float downforceArm = 0.0f;
    float bodyDownforce = 0.0f;
    // The set-up's drag along the car and downforce with both wings: what impact damage takes away from and
    // a repair gives back.
    float undamagedDrag = 0.0f;
    float wingDownforce = 0.0f;

    LightGripTables gripTables;
    // Counts the builds of the grip tables: the corner speeds cached before a build are of the old tables.
    uint32_t gripTablesBuilt = 0;
    // CachedCornerSpeed's answers, direct-mapped by the caller's key, and what they hold for: the mass, the
    // downforce and the tables (by their bits and build count), the search step and the keys' stamp. Any of
    // those changed empties every entry. Room for the longest braking look-ahead of the drivers several
    // times over.
    struct CornerSpeedCache {
        static constexpr int kEntries = 128;
        struct Entry {
            uint32_t key = 0;
            float speed = 0.0f;
        };
        // Every entry empty: an entry is only ever asked for keys whose low bits are its place, so a key
        // with other low bits there is never found.
        CornerSpeedCache() {
            for (uint32_t i = 0; i < kEntries; ++i) {
                entries[i].key = i ^ 1u;
            }
        }
        void Empty() { *this = CornerSpeedCache(); }

        // Set once the entries have been emptied for the values below.
        uint8_t filled = 0;
        uint32_t mass = 0;
        uint32_t downforce = 0;
        uint32_t tables = 0;
        uint32_t step = 0;
        uint32_t keys = 0;
        Entry entries[kEntries];
    };
    mutable CornerSpeedCache cornerSpeedCache;
    // The AI performance factor in the wheels' grip (1 unless the AI strength changed it).
    float aiGripFactor = 1.0f;
    // Set by the sub-step in which the starter's sound is due; the caller plays it.
    uint8_t starterSoundDue = 0;

    // Collision probes and reference points, car frame (m), set up with the model from the car's shape.
    // Each probe is a segment from the car's centre of gravity to its point.
    float probePoints[kProbeCount][3] = {};
    // The rear wing carries probes 10 and 11 (their points lie on it).
    uint8_t rearWingProbes = 0;
    // Where impacts take off the wings and the debris parts, the engine's smoke comes out and the
    // undertray touches the ground (per wheel: its axle's centre plus the wheel's undertray point).
    float frontWingPoint[3] = {};
    float rearWingPoint[3] = {};
    float partPoints[DamageParams::kParts][3] = {};
    float emissionPoint[3] = {};
    float undertrayPoints[kWheelCount][3] = {};
    // The damage file's values, for the impacts.
    DamageParams damage;

protected:
    // The probes and reference points from the shape, with the graphics' offset (graphics to car frame).
    void SetUpReferencePoints(const VehicleParams& params, const LightSetupInputs& inputs,
                              const float (&offset)[3]);
    // Index into gearRatios of a gear, limited to the table.
    static int RatioIndex(int gearNumber);
    float MeanDrivenSpin() const;
    // Closed-throttle torque and span at an engine speed (rad/s) from the table; zeros without one.
    void TorqueAt(float speed, float& closed, float& span) const;
    void UpdateEngineSpeed();
    // Grip table t at total load z (N).
    float GripAt(int table, float load) const;
    float CornerMargin(float speed, float verticalCurvature, const float (&gravity)[3],
                       float curvature) const;
    // The corner-speed cache's rare paths, out of line: every entry emptied once the mass, the downforce,
    // the tables, the step or the keys' stamp changed, and an answer worked out and kept in its entry.
    void RenewCornerSpeeds(float step, uint32_t keysStamp) const;
    float FillCornerSpeed(CornerSpeedCache::Entry& entry, uint32_t key, float verticalCurvature,
                          const float (&gravity)[3], float curvature) const;
};

// The drivers' braking look-ahead asks these at every point it passes, tick after tick: they are
// inline, so that the look-ahead's loop keeps its values in registers instead of saving them around calls.

inline void LightModel::RefreshCornerSpeeds(float step, uint32_t keysStamp) const {
    const CornerSpeedCache& cache = cornerSpeedCache;
    if (cache.filled == 0 || std::bit_cast<uint32_t>(mass) != cache.mass ||
        std::bit_cast<uint32_t>(downforce) != cache.downforce || gripTablesBuilt != cache.tables ||
        std::bit_cast<uint32_t>(step) != cache.step || keysStamp != cache.keys) {
        RenewCornerSpeeds(step, keysStamp);
    }
}

inline float LightModel::CachedCornerSpeed(float verticalCurvature, const float (&gravity)[3],
                                           float curvature, float step, uint32_t key,
                                           uint32_t keysStamp) const {
    RefreshCornerSpeeds(step, keysStamp);
    return RefreshedCornerSpeed(verticalCurvature, gravity, curvature, key);
}

inline float LightModel::RefreshedCornerSpeed(float verticalCurvature, const float (&gravity)[3],
                                              float curvature, uint32_t key) const {
    static_assert((CornerSpeedCache::kEntries & (CornerSpeedCache::kEntries - 1)) == 0);
    CornerSpeedCache::Entry& entry = cornerSpeedCache.entries[key & (CornerSpeedCache::kEntries - 1)];
    if (entry.key == key) {
        return entry.speed;
    }
    return FillCornerSpeed(entry, key, verticalCurvature, gravity, curvature);
}

inline float LightModel::EstimateBrakingDecel(float speed, float verticalCurvature, const float (&gravity)[3],
                                              float curvature) const {
    const float v2 = speed * speed;
    const float load = downforce * v2 - (v2 * verticalCurvature + gravity[1]) * mass;
    const float lateral = std::fabs(v2 * curvature - gravity[0]) * mass;
    // The braking grip is read with the cornering one, before it is known to be needed: the look-ahead
    // chains one call's speed into the next, and this keeps the read off that chain.
    const float x = load * gripTables.inverseLoadStep;
    const float grip = LightGripTables::Lookup(gripTables.grip[LightGripTables::kCorneringLeft], x);
    const float brakingGrip = LightGripTables::Lookup(gripTables.grip[LightGripTables::kBraking], x);
    const float rest = grip * grip - lateral * lateral;
    float braking = 0.0f;
    if (rest > 0.0f && grip > 0.0f) {
        braking = brakingGrip * inverseMass * std::sqrt(rest) / grip;
    }
    braking = light_math::MinOf(braking, gripTables.brakeDecelLimit);
    return gripTables.effectiveDrag * v2 * inverseMass + braking + gravity[2];
}
