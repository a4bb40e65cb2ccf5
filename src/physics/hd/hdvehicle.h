#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "physics/car/vehicle_params.h"
#include "physics/car/vehicle_setup.h"
#include "physics/hd/driver_head.h"
#include "physics/hd/hd_driving.h"
#include "physics/hd/hdwheel.h"
#include "physics/hd/spring_unit.h"
#include "physics/multibody/physics_model.h"

class HatTree;
class TireBrand;
class TireManager;
struct BarAnchor;
struct HDPathAidInputs;
struct HDPathStep;
struct VehicleSlot;

// The high-detail, double-precision model of the one locally driven car: the multibody model of its model
// file plus everything that is not a rigid body (controls and aids, wheels and tyres, suspension units,
// brakes, fuel, aerodynamic elements, engine and driveline, the driver's head). The game owns the one
// instance; this library keeps no global state, reads no clock and knows the game only through the build's
// input record. Main thread only.
//
// Car frame: +x left, +y up, +z rear (forward is -z). Units m, s, kg, N, rad, rad/s, K. The build runs with
// the model in its file pose, whose frame is the chassis frame; the car is put on the track afterwards.

// The player's driving aids as the build and the aid keys hand them over, in the aid index order shared by
// the game: 0 traction control, 1 anti-lock brakes, 2 stability control, 3 shift mode, 4 automatic clutch,
// 5 invulnerability, 6 opposite lock, 7 steering help, 8 braking help, 9 spin recovery, 10 automatic pit
// lane.
struct HDAidSettings {
    static constexpr int kAidCount = 11;

    int32_t levels[kAidCount] = {};
    // False for an aid the current game does not let the player change: it is off.
    bool allowed[kAidCount] = {true, true, true, true, true, true, true, true, true, true, true};
    bool autoLift = false;
    bool autoBlip = false;
    double speedSensitiveSteering = 0.6;
};

// Everything the build takes from the running game, filled by the game for the slot of the local car.
struct HDBuildInputs {
    // The car's slot; kept as the model's owner, never used here.
    VehicleSlot* owner = nullptr;
    // The catalogue entry's vehicle physics file and the slot's setup file; empty or null: none.
    const char* vehicleFile = nullptr;
    const char* setupFile = nullptr;
    // How the car's files are read: data-file lookup, tyre brands, quiet in the racing frame loop.
    VehicleFileContext files;
    // "Half Rate": 1 steps the car at 200 Hz, 0 at 400 Hz.
    int32_t halfRate = 1;
    HDAidSettings aids;
    // The in-race menu is up: the controls start disabled.
    bool menuOverlay = false;
    // The catalogue entry's head-physics file (empty or null: none) and eye point (m, graphics frame).
    const char* headPhysicsFile = nullptr;
    float eyePoint[3] = {};
    // The car's graphics: the four wheel centres (m, graphics frame; front left, front right, rear left,
    // rear right) and the height of the ground under the car in that frame (m).
    float wheelPositions[4][3] = {};
    float heightReference = 0.0f;
    // Weather, degrees Celsius.
    double ambientTemperature = 20.0;
    double trackTemperature = 20.0;
    // Rules of the current game: "Fuel Consumption Multiplier", "Tire Wear Multiplier", "Failure Rate"
    // (0 none, 1 normal, 2 time-scaled, 3 season), "Launch Control".
    int32_t fuelConsumptionMultiplier = 1;
    int32_t tireWearMultiplier = 1;
    int32_t failureRate = 1;
    bool launchControl = true;
    // The race's time-scale factor and whether the session is a race.
    double raceTimeScale = 1.0;
    bool raceSession = false;
    // The largest drop of grip from dry to wet over the track's surface materials (0 or more).
    double surfaceWetGripDrop = 0.0;
    // Draws a near-Gaussian random number (null: every draw is 0). Called in a fixed order: the four brakes'
    // failure thickness, then the engine life.
    double (*gaussian)(void* context) = nullptr;
    void* gaussianContext = nullptr;
    // The shared random table: the starter's spread, the sounds' gains, the gauges, misfire and the engine's
    // failures draw from it.
    HDRandomSource random;
};

// What one step of the car takes from the running game besides the model's own state. The game fills it
// before each step; the model keeps none of it. World axes, m, s, m/s, degrees Celsius where stated.
struct HDStepContext {
    // The points of the wetness table: every quarter metre from the racing line, 0 to 3.75 m.
    static constexpr int kLineWetnessPoints = 16;

    // The track's height tree (not owned); null: no ground under the car anywhere.
    const HatTree* ground = nullptr;
    // The game clock's time scale and the in-race menu: the car stands still while the menu is up and the
    // clock does not run at real time.
    double timeScale = 1.0;
    bool menuOverlay = false;
    // "Tire Sampling": the ground under a tyre from five points instead of three.
    bool fiveTireSamples = false;
    // "Pitcrew Push", and the car's pit state: in the pit lane, its pit request state (3: the crew does not
    // push).
    bool pitcrewPush = true;
    bool inPitLane = false;
    int32_t pitRequestState = 0;
    // The pit lane's speed limit (m/s), held by the car's RPM limiter.
    double pitSpeedLimit = 0.0;

    // What the driving aids that follow the AI path read of the game (not owned); null, or without a path:
    // they have no path. The automatic pit lane takes the throttle only with a path: full throttle without
    // the path's steering would drive the car into the pit wall.
    const HDPathAidInputs* pathAids = nullptr;
    // Weather: air and track temperatures (degrees Celsius), the rain (the condition value) and the wetness
    // on and off the racing line (0..1).
    double ambientTemperature = 20.0;
    double trackTemperature = 20.0;
    double rain = 0.0;
    double wetnessOnPath = 0.0;
    double wetnessOffPath = 0.0;
    // Where the wetness on and off the line differ: the racing line beside the car (a wheel at position p
    // lies |lineLateral . p - lineOffset| from it; lineLateral a horizontal unit vector) and the wetness at
    // each quarter metre from it, the last value beyond. Without a line every tyre has the on-path wetness.
    bool racingLine = false;
    Vec3d lineLateral;
    double lineOffset = 0.0;
    float lineWetness[kLineWetnessPoints] = {};
    // The wind of the cars ahead on this car (m/s).
    Vec3d wakeWind;
    // The car's wing parts: whether its graphics have each wing, and whether it is still on the car. A wing
    // that was torn off gives neither downforce nor a ground reading.
    bool frontWingPart = true;
    bool frontWingAttached = true;
    bool rearWingPart = true;
    bool rearWingAttached = true;

    // The driver's controls of this step; read only while the car's controls are enabled.
    HDDriverInputs driver;
    // The player's "Neutral" and "Starter" controls have bindings.
    bool neutralBound = true;
    bool starterBound = false;
    // The player's options: "Auto Reverse", "Auto Shift Override Time" and "Manual Shift Override Time" (s).
    bool autoReverse = true;
    double autoShiftOverrideTime = 0.55;
    double manualShiftOverrideTime = 0.6;
    // The race phase (2: the grid walk-through, when a stalled engine is not restarted by itself).
    int32_t racePhase = 0;
    // The session clock (s), which paces the misfire of a failing engine.
    double sessionTime = 0.0;
    // Whether the car's graphics still have each wheel (front left, front right, rear left, rear right): a
    // pair that lost a wheel has no brakes.
    bool wheelAttached[4] = {true, true, true, true};
};

// A fender flare: drag and lift quadratics of its setting, a sideways factor, its centre (chassis frame).
struct HDFenderFlare {
    uint8_t present = 0;
    double dragParams[3] = {};
    double liftParams[3] = {};
    double sideways = 0.0;
    Vec3d center;
    double setting = 0.0;
    double drag = 0.0; // N per (m/s)^2
    double lift = 0.0;
};

struct HDWing {
    uint8_t present = 0;
    double maxHeight = 0.0; // front wing only (m)
    double liftParams[3] = {};
    double dragParams[3] = {};
    double liftHeight = 0.0; // front wing only
    double liftSideways = 0.0;
    AeroResponse response;
    Vec3d center;
    double lift = 0.0;
    double drag = 0.0;
    double setting = 0.0;
};

struct HDBodyAero {
    double dragBase = 0.0;
    double dragHeightAverage = 0.0;
    double dragHeightDifference = 0.0;
    double maxHeight = 0.0;
    AeroResponse response;
    Vec3d center;
    double radiatorDrag = 0.0;
    double radiatorLift = 0.0;
    double brakeDuctDrag = 0.0;
    double brakeDuctLift = 0.0;
    // The engine radiator's cooling at radiator setting 0 and per unit of setting.
    double radiatorCooling[2] = {};
    // At the build's brake-duct setting; the radiator adds to them.
    double baseDrag = 0.0;
    double baseLift = 0.0;
    double radiatorSetting = 0.0;
    double drag = 0.0;
    double lift = 0.0;
};

struct HDDiffuser {
    uint8_t present = 0;
    double base[3] = {};
    double frontHeight = 0.0;
    double sideways = 0.0;
    Vec3d center;
};

// One row of the engine's torque table, every 32 rad/s from 0 (N m).
struct HDTorqueRow {
    float closedThrottle = 0.0f;
    float fullThrottleGain = 0.0f;
};

// The undertray's largest scrape on sparking ground since it was last taken: the spark intensity (0..1),
// size (0.5 + 0.01 per m/s of sliding, at most 2) and the point (car frame, m); intensity 0: none.
struct HDScrape {
    double intensity = 0.0;
    double size = 0.0;
    Vec3d point;
};

struct HDOutsideForce {
    Vec3d force;
    Vec3d torque;
};

// The plain state of the model: what HDVehicle::Release zeroes in one go.
struct HDVehicleData {
    static constexpr int kWheelCount = 4;
    static constexpr int kGearSlots = 8; // reverse and seven forward gears
    static constexpr int kAidCount = HDAidSettings::kAidCount;
    // The aids' indices (HDAidSettings' order).
    enum AidIndex : int {
        kTraction = 0,
        kAntiLock = 1,
        kStability = 2,
        kShiftMode = 3,
        kAutoClutch = 4,
        kInvulnerability = 5,
        kOppositeLock = 6,
        kSteeringHelp = 7,
        kBrakeHelp = 8,
        kSpinRecovery = 9,
        kAutoPit = 10,
    };

    // Driver controls: steering in units of the steering lock (-1..1), pedals 0..1, clutches 0 engaged to
    // 1 disengaged.
    double steering = 0.0;
    double throttle = 0.0;
    double brake = 0.0;
    double shiftClutch = 0.0;
    double clutch = 0.0;
    uint8_t previousNeutral = 0;
    int32_t previousShiftRequest = 0;
    // The last direct gear request (-2 none since the build), the kind of the last gear change (ShiftKind)
    // and its simulation time (s).
    int32_t lastDirectGear = 0;
    int32_t lastShiftKind = 0;
    double lastShiftTime = 0.0;
    // Seconds of full pedal towards a change into or out of reverse (automatic reverse).
    float autoReverseAccumulator = 0.0f;
    double rawSteering = 0.0;
    double rawThrottle = 0.0;
    double rawBrake = 0.0;
    double rawClutch = 0.0;

    double time = 0.0;       // s
    double stepLength = 0.0; // s

    uint8_t controlsEnabled = 0;
    uint8_t allowManualOverride = 0;

    uint8_t aids[kAidCount] = {};
    int32_t autoLiftBlip = 0; // bit 0 auto lift, bit 1 auto blip

    // Steering.
    double steeringLockRatio = 0.0; // lock / the largest lock of its range
    double inverseSteeringLock = 0.0;
    double halfSteeringLock = 0.0; // -lock / 2
    double steeringSpare[2] = {};
    double speedSensitiveSteering = 0.0;
    double wetGripLoss = 0.0;

    // Step state.
    Vec3d spinRecoveryForce;
    Vec3d spinRecoveryTorque;
    // 0 none; 1 brakes held until a gear is engaged (the build, launch control); 2 held in the pit.
    int32_t holdMode = 0;
    double steeringFeedbackForce = 0.0; // N

    // Aid thresholds.
    double autoUpshiftGripThreshold = 0.0;
    double autoDownshiftGripThreshold = 0.0;
    double tractionControlGrip[2] = {};
    double tractionControlLevel[2] = {};
    double controlsSpare = 0.0;
    uint8_t abs4Wheel = 0;
    double absGrip[2] = {};
    double absLevel[2] = {};

    // Fuel (litres; 0.75 kg each).
    double fuel = 0.0;
    double fuelCapacity = 0.0;
    double fuelConsumption = 0.0;
    double fuelPerStep = 0.0;
    Vec3d fuelTankPosition; // chassis frame: where the tank's spring holds it
    RigidBody* fuelTank = nullptr;
    double fuelTankMotion[2] = {}; // spring rate per kg of tank (N/m/kg) and damping ratio x 2

    RigidBody* driverHeadBody = nullptr;

    HDWheel wheels[kWheelCount];

    RigidBody* rearAxle = nullptr;
    double trackBarHeightBase = 0.0; // chassis frame y of the track bar's chassis end at setting 0
    double wedge = 0.0;
    double wedgeFactor = 0.0;
    double frontAntiRoll = 0.0; // N/m
    double rearAntiRoll = 0.0;
    double frontHalfRateDownforce = 0.0; // N per (m/s)^2 on each front pushrod
    double rearHalfRateDownforce = 0.0;
    SpringUnit frontThirdSpring;
    SpringUnit rearThirdSpring;

    const TireBrand* tireBrand = nullptr;
    int32_t compound = 0;
    uint8_t thirdSprings = 0;

    double handbrakePressure = 0.0;
    double brakePressure = 0.0;
    double rearBrakeBias = 0.0;
    SetupSetting rearBrakeSetting;

    RigidBody* chassis = nullptr; // "body"
    double totalMass = 0.0;       // kg, the head excluded
    Vec3d referencePoint;         // chassis frame: the point that stands for the car's position
    Vec3d graphicsOffset;         // chassis frame: where the graphics' origin lies
    // The chassis ends of the steering links ("fl_steering", "fr_steering"): the rack ends that steering
    // moves along x, their rest x and the rack travel at full lock (m). Anchors belong to the chassis body.
    BarAnchor* steeringAnchor[2] = {};
    double steeringRestX[2] = {};
    double rackTravel[2] = {};

    // Undertray contact points (chassis frame), their heights, clearances (m above the ground) and ride
    // heights, and each point's height-tree hint (-1 none).
    Vec3d undertrayPoint[kWheelCount];
    double undertrayHeight[kWheelCount] = {};
    double undertrayClearance[kWheelCount] = {};
    double undertrayRideHeight[kWheelCount] = {};
    int32_t undertrayHint[kWheelCount] = {-1, -1, -1, -1};
    double undertrayLength = 0.0;
    uint8_t undertrayTouched = 0;
    // The largest scrape of the undertray on sparking ground since the presentation last cleared it: its
    // normal force (N), the spark intensity (0..1), size and point (car frame, m).
    double scrapeForce = 0.0;
    double scrapeIntensity = 0.0;
    double scrapeSize = 0.0;
    Vec3d scrapePoint;

    // The front wing's offset from the chassis centre (world axes), its height above the ground (m) and
    // its height-tree hint.
    Vec3d frontWingOffset;
    double frontWingClearance = 0.0;
    int32_t frontWingHint = -1;

    // Pit jacks: on while any lift is set; the points (world) each corner's jack holds.
    uint8_t jacksOn = 0;
    Vec3d jackTarget[kWheelCount];

    HDFenderFlare leftFender;
    HDFenderFlare rightFender;
    HDWing frontWing;
    HDWing rearWing;
    HDBodyAero bodyAero;
    HDDiffuser diffuser;
    double radiatorCooling = 0.0;

    // Engine and driveline.
    double engineBrakingFactor = 0.0;
    uint8_t rpmLimiter = 0;
    uint8_t ignition = 0;
    double engineSpeed = 0.0; // rad/s
    double savedEngineSpeed = 0.0;
    double engineInertia = 0.0;
    double inverseEngineInertia = 0.0;
    double idleThrottle = 0.0;
    double idleSpeed[2] = {};
    double revLimit = 0.0;
    double upperRevBand = 0.0;
    double lowerRevBand = 0.0;
    double softRevLimit = 0.0;
    double torqueTopSpeed = 0.0; // rad/s: the torque table covers 0 to this
    double optimumOilTemperature = 0.0;
    double combustionHeat = 0.0;
    double engineSpeedHeat = 0.0;
    double oilMinimumCooling = 0.0;
    double oilWaterHeatTransfer[2] = {};
    double waterMinimumCooling = 0.0;
    double oilTemperature = 0.0;
    double waterTemperature = 0.0;
    double engineLife = 0.0; // s of running at the lifetime limits
    double lifetimeEngineSpeed = 0.0;
    double inverseLifetimeEngineSpeedSpread = 0.0;
    double lifetimeOilTemperature = 0.0;
    double inverseLifetimeOilTemperatureSpread = 0.0;
    double lifetimeOilTemperatureLimit = 0.0;
    uint8_t onboardStarter = 0;
    double starterTiming[3] = {};
    int32_t launchState = 0;
    double launchEfficiency = 0.0;
    double launchSpeed[2] = {};
    int32_t wheelDrive = 0; // 0 rear, 1 four, 2 front
    double diffPump = 0.0;
    double diffPower = 0.0;
    double diffCoast = 0.0;
    double diffPreload = 0.0;
    double clutchSpeed = 0.0;
    double savedClutchSpeed = 0.0;
    double clutchInertia = 0.0;
    double inverseClutchInertia = 0.0;
    double clutchTorque = 0.0;
    double clutchWear = 0.0;
    double clutchFriction = 0.0;
    double baulkTorque = 0.0;
    uint8_t semiAutomatic = 0;
    double upshiftDelay = 0.0;
    double upshiftClutchTime = 0.0; // negated
    double downshiftDelay = 0.0;
    double downshiftClutchTime = 0.0; // negated
    int32_t forwardGears = 0;
    double gearRatio[kGearSlots] = {}; // overall, engine to wheel; [0] reverse (negative)
    double inverseFinalDrive = 0.0;
    double shiftDownSpeed[kGearSlots] = {};
    int32_t gear = 0; // -1 reverse, 0 neutral, 1.. forward
    // The gear the current or last change aims at, and its direction (+1 up or into reverse, -1 down, 0 to
    // neutral or none under way).
    int32_t targetGear = 0;
    int32_t shiftDirection = 0;
    double shiftTimer = 0.0;
    double starterTimer = 0.0; // s
    // The engine's condition: the oil-pressure reading (gauge -3..100), the extra wear rate of a failing
    // engine (0..0.6) and the three failure effect levels (smoke A, smoke B, fire; negative: only under
    // load).
    double oilPressure = 0.0;
    double leakRate = 0.0;
    double engineEffects[3] = {};
    HDRandomSource random;
    // What the car asks of the game since it last took them.
    HDCarRequests requests;
    // Force evaluations of the last step: two per piece, two more per piece taken again shorter.
    int32_t stepEvaluations = 0;
    // Throttle the governor took away this step, for the traction-control display.
    double tractionControlCut = 0.0;
    // Contact forces of the collision pass (world, on the chassis; the torque about its centre): they act
    // on every evaluation until the game clears them.
    Vec3d outsideForce;
    Vec3d outsideTorque;

    VehicleSlot* owner = nullptr;
    // 1.13 FLx + 1.31 FLz + 2.13 FRx + ... over the graphics' wheel positions, to tell their changes.
    float wheelSignature = 0.0f;

    // What the mass distribution leaves besides: the corners' static loads on their springs (N), the .hdv
    // Inertia, the exhaust point (chassis frame), the half-rate factors of spring and damper rates.
    double staticLoad[kWheelCount] = {};
    Vec3d hdvInertia;
    Vec3d exhaustPoint;
    double springFactor = 1.0;
    double damperFactor = 1.0;

    // Build inputs that later changes (tyre compounds at a pit stop) need again.
    int32_t halfRate = 0;
    int32_t tireWearMultiplier = 0;
    double surfaceWetGripDrop = 0.0;
    const TireManager* tires = nullptr;
    uint8_t quiet = 0;

    // The driving aids that follow the AI path, damage and repair (hd_path_aids.cpp, hd_damage.cpp).
    // The path point nearest the chassis (-1: none, searched afresh) and the chassis position (m) it was
    // found at; the same for spin recovery's own search.
    int32_t pathHint = -1;
    Vec3d pathHintPosition;
    int32_t recoveryHint = -1;
    Vec3d recoveryHintPosition;
    // The lateral offset (m) of the car's pit spot from the path; 0 until the automatic pit lane needs it.
    double pitSpotOffset = 0.0;
    // The steering (units of the steering lock) the classic level-1 steering help applies.
    double steeringHelpMemory = 0.0;
    // The aerodynamic terms that impacts damage, as the build left them: the wings' lift and drag constants,
    // the body's base lift and drag and the diffuser's first base value.
    double undamagedFrontWingLift = 0.0;
    double undamagedFrontWingDrag = 0.0;
    double undamagedRearWingLift = 0.0;
    double undamagedRearWingDrag = 0.0;
    double undamagedBodyLift = 0.0;
    double undamagedBodyDrag = 0.0;
    double undamagedDiffuser = 0.0;

    // Set by a build that went through; Step leaves a model without it alone.
    uint8_t ready = 0;
};

class HDVehicle : public HDVehicleData {
public:
    // Steps per second at full rate; "Half Rate" halves it.
    static constexpr int kFullRate = 400;
    // Why SetGear is called, and the kinds of gear change it remembers.
    static constexpr int kShiftSequential = 0;
    static constexpr int kShiftDirect = 1;
    static constexpr int kShiftAutomatic = 4;
    static constexpr int kShiftKindManualDown = 2;
    static constexpr int kShiftKindManualUp = 3;
    static constexpr int kShiftKindAutoDown = 5;
    static constexpr int kShiftKindAutoUp = 6;
    static constexpr double kGravity = 9.81;
    static constexpr double kCelsiusToKelvin = 273.16;

    HDVehicle();
    ~HDVehicle();
    HDVehicle(const HDVehicle&) = delete;
    HDVehicle& operator=(const HDVehicle&) = delete;

    // Builds the model from the car's files for the slot the inputs name, at every session restart of the
    // locally driven car. Starts from a released object. A build that meets a model or car it cannot drive
    // writes why to the trace log and leaves the model empty and not Ready.
    void Build(const HDBuildInputs& inputs);
    // The build from parameters and setup already read (the derived values of the parameters are written).
    void BuildFrom(VehicleParams& params, VehicleSetup& setup, const HDBuildInputs& inputs);
    // Leaves the garage the readouts of the last run (when given), frees what the build allocated and zeroes
    // the object.
    void Release(VehicleSetup* garageReadouts);
    bool Ready() const { return ready != 0; }

    // The aid levels from the player's settings; also when the player changes an aid in a session.
    void SetupAids(const HDAidSettings& aids);

    // Steps of the build, public for the tests and the later operations that repeat them.
    // Loads the model file and finds the bodies by name. False (with a trace line) when the file does not
    // load or lacks a body the car cannot do without.
    bool BindBodies(const char* file);
    // Per-body masses, the wheels placed where the graphics show them, static loads, spring rest lengths,
    // chassis inertia, caster and steering. False (with a trace line) when the car cannot stand.
    bool DistributeMass(const VehicleSetup& setup, VehicleParams& params, const HDBuildInputs& inputs);
    // Suspension units, tyres, brakes, fuel, aerodynamics, engine and driveline.
    void SetupChassis(const VehicleSetup& setup, const VehicleParams& params, const HDBuildInputs& inputs);
    void PlaceDriverHead(const char* file, const float (&eye)[3]);

    // Suspension geometry.
    // World position of the bar's end on the body (the bar's first end when the body is its first body,
    // else its second); the zero vector, with a trace line, when there is no such bar.
    Vec3d FindBarAnchor(const char* barName, const RigidBody* body);
    void SetupCaster(const VehicleSetup& setup);
    void SetupSteering(const VehicleSetup& setup);
    // Pit change of the rear axle's track bar height (m).
    void SetTrackBarHeight(double value);

    // The car's total lift coefficient at its setup (N per (m/s)^2, negative for downforce).
    static double TotalLift(const VehicleSetup& setup, const VehicleParams& params);

    // Tyres: binds the current brand and compound to a wheel; at the build and at a pit stop.
    void SetTireCompound(int wheel, bool quietTrace);

    // The step. Advances the model by its step length and sets its time to the tick time (s); nothing when
    // the model is not Ready, or while the time scale is not 1.0 and the menu is up. Allocates nothing.
    void Step(float tickTime, const HDStepContext& context);
    // Pieces of the step, public for the tests. Each piece of the step is integrated with the midpoint
    // rule: forces at its start, half a piece ahead, forces at the midpoint, the whole piece from the start.
    // Every force of one evaluation except the constraints: tyres, undertray, jacks, suspension, aero, pit
    // crew, gravity, fuel tank, driver head, spin recovery and outside forces.
    void ComputeForces(const HDStepContext& context);
    // Saves the piece start (driveline states and the bodies' forces), then advances everything by h (s).
    void AdvanceHalf(double h);
    // From the piece start over the whole piece h (s) with the forces of the last evaluation; returns the
    // error ratio (1.0 when the forces changed little over the half piece, less when it should be shorter).
    double AdvanceFull(double h);
    // The length (s) a piece of a step is taken again with when its error ratio asks for a shorter one, or 0
    // when the piece stands: half the piece for a ratio above 0.5, else the piece times the ratio (and
    // 0.999), never below 2^-18 s.
    static double ShorterPiece(double ratio, double piece, double stepLength, bool halfRate);
    void RestoreDriveline();
    void RestorePieceStart();
    // Every wheel body on its carrier with its spin angle and rate.
    void SeatWheelBodies();
    // The body that carries wheel w: its spindle, or for a rear wheel the rear axle when the model has one.
    RigidBody* Carrier(int w) const;
    // Engine, clutch, gearbox, differential and wheel spins over h (s), with stick-slip friction; adds the
    // reaction torques to the bodies.
    void StepDriveline(double h);
    // The engine's torque (N m) at speed (rad/s) and throttle (0..1): the table up to its top speed, fading
    // to zero through standstill, dragging against a backward turn.
    double EngineTorque(double speed, double throttle) const;
    // Closed-throttle torque and the gain to full throttle at speed (rad/s), interpolated in the table; the
    // speed is held within the table.
    void LookupTorque(double speed, double& closedThrottle, double& gain) const;
    // The driver's inputs of the context turned into the car's controls through the driving aids: steering
    // rack, throttle, each wheel's brake friction, clutch and gear changes, ending with the gearbox step.
    // Once per step, first, before any force of the step.
    void ApplyDriverControls(const HDStepContext& context);
    // Carries a gear change through, then governs the throttle: rev and pit-lane limiters, idle, starter,
    // automatic restart after a stall, misfire and fuel feed. shiftMode and autoClutch are the step's aid
    // levels. The last action of ApplyDriverControls.
    void StepGearbox(int shiftMode, int autoClutch, const HDStepContext& context);
    // True when the slip usage of every driven wheel is strictly above threshold.
    bool DrivenWheelsGripAbove(double threshold) const;
    // Whether "WheelDrive" drives a wheel, and the mean slip usage of the driven ones.
    bool IsDriven(int wheel) const;
    double DrivenSlipUsage() const;
    // Starts a gear change to gear (-1 reverse, 0 neutral, 1..forward gears) for a reason (kShiftSequential,
    // kShiftDirect, kShiftAutomatic): the car goes to neutral and the gear engages when the shift timer runs
    // out. A gear the car does not have is refused.
    void SetGear(int gear, int reason);
    // Fuel burn, oil and water temperatures, oil pressure, engine wear and failure over one step. Once per
    // step after its pieces.
    void UpdateEngineCondition(const HDStepContext& context);

    // Engine and cockpit operations between steps.
    // True when the engine can be started: life and fuel left, ignition on, and an onboard starter or a
    // standstill in the pit lane (inPitLane: the car's pit state says so).
    bool CanStartEngine(bool inPitLane) const;
    // Ignition on; an engine below idle is brought to idle at once (instant) or by the starter.
    void StartEngine(bool instant);
    void StopEngine() { ignition = 0; }
    // Fails the engine on the next engine-condition update.
    void FailEngine();
    // Switches the pit-lane speed limiter; with sound unless silent (and only when it changes).
    void SetRpmLimiter(bool on, bool silent);
    // Steps the brake bias one notch to the rear (+1) or the front (-1) within its range.
    void StepBrakeBias(int direction);
    // Smooth noise in [0, 1) of the fuel gauges, four table values per second of simulation time.
    double GaugeNoise() const;
    // The share of the throttle the fuel system feeds (0..1): none with the ignition off, starving on the
    // last 0.9 of fuel.
    double GetFuelFeed() const;
    // The fuel-pressure gauge's reading.
    double GetFuelPressure() const;
    // The car's effect values: tyre smoke, skid and spray, engine smoke and fire, undertray sparks and
    // brake glow. The ground (may be null) tells which surfaces spark.
    void FillEffects(HDEffectBlock& block, const HatTree* ground) const;
    // The scrape gathered since the last call, once per frame by the car's presentation; the next frame
    // gathers afresh (a weaker scrape after a strong one is heard and placed too).
    HDScrape TakeScrape();
    // The car's telemetry channels at this moment.
    void GetTelemetry(TelemetrySample& sample) const;

    // Ground contacts: wetness, front-wing height, tyres, undertray and pit jacks.
    void GatherGroundContacts(const HDStepContext& context);
    void GatherSuspensionForces();
    void GatherAeroForces(const HDStepContext& context);
    void ApplyFenderForce(const HDFenderFlare& flare, const Vec3d& wind);
    void ApplyPitcrewPush(const HDStepContext& context);
    void ApplyFuelTankSpring();
    // Pit jacks: lifts (m) at FL, FR, RL, RR; all zero take the jacks away.
    void SetJackHeights(const float (&lifts)[kWheelCount]);

    // Pose and outside forces, between steps.
    // Moves the whole model rigidly so that its reference point lies at position (m) with the Euler angles
    // (rad); velocities keep their world values; the tyres start without anchors.
    void SetPose(const Vec3d& position, const Vec3d& angles);
    // Moves the whole model by offset (m, world), keeping its orientation, motion and tyre anchors.
    void Displace(const Vec3d& offset);
    // A contact force (N, world) at a world point: added to the outside force and torque until the game
    // clears them. Returns the torque about the chassis centre (N m), for force feedback.
    Vec3d AddOutsideForce(const Vec3d& point, const Vec3d& force);
    // Every body and wheel at rest; engine and clutch keep turning. Outside and spin-recovery forces off.
    void StopMotion();

    // Aerodynamic settings.
    void SetupAero(const VehicleSetup& setup, const VehicleParams& params);
    void SetFenderFlare(HDFenderFlare& flare, double value);
    void SetFrontWing(double value);
    void SetRearWing(double value);
    void SetRadiator(double value);
    void SetWedge(double value);
    // A pit stop's change of a general setting (the setup's general index) to a value; indices other than
    // wedge, the fender flares, the track bar, the wings and the radiator change nothing.
    void ApplyPitSetting(int settingIndex, double value);

    // The hand-over from the AI and the poses the vehicle record draws (hd_handover.cpp).
    // Wheel i's centre relative to the reference point and its wheel and spindle orientations, all in the
    // chassis frame (the rear axle stands for a wheel without a spindle).
    void GetWheelPose(int wheel, Vec3d& position, Matrix3d& wheelOrientation,
                      Matrix3d& spindleOrientation) const;
    // The driver's head offsets from its rest pose for the cockpit view (m, rad), with the player's "Head
    // Physics" and "Head Rotation" scales.
    void GetDriverHeadPose(double headPhysics, double headRotation, float (&position)[3],
                           float (&rotation)[3]) const;
    // The gear and engine speed (rad/s) that a car rolling forward at speed (m/s, negative backwards) is
    // handed over in: the lowest gear that keeps the engine under a share of the rev limit that grows with
    // speed, the top gear when none does; neutral at the lower idle speed when the engine would turn slower.
    struct HandOverGear {
        int gear = 0;
        double engineSpeed = 0.0;
    };
    HandOverGear ChooseHandOverGear(double forwardSpeed) const;
    // The model, already placed at the car's pose, takes the motion of the car the AI was driving: every
    // body moves at velocity (m/s, world) without turning, the wheels roll with it, the gearbox and engine
    // match, the engine runs.
    void TakeOverMotion(const Vec3d& velocity);

    // Path-following driving aids (hd_path_aids.cpp), steps of the driver's controls. level holds the
    // step's aid levels in the shared aid order.
    // With "Steering Help Functionality" bit 0, the tyres' friction and rolling resistance back to their
    // bound values (the steering help's grip boost is set again by each step that wants it).
    void ResetGripBoost(const HDStepContext& context);
    // The path aids of a step whose steering help or braking help is on: brake temperature cap, path point,
    // braking help, automatic pit lane and steering help, on the controls the earlier steps set.
    // steeringInput is the driver's steering (-1..1), speedFactor the speed-sensitive steering's factor.
    void ApplyPathAids(const int (&level)[kAidCount], double steeringInput, double speedFactor,
                       const HDStepContext& context);
    // Turns a car that stands off the track or across it back towards the path (level 9); clears the
    // spin-recovery force and torque first, whatever the level.
    void ApplySpinRecovery(const int (&level)[kAidCount], const HDStepContext& context);
    // The stages of ApplyPathAids, public for the tests. The path point of the chassis and the target offset
    // and speed between it and its neighbour; false without a path point.
    bool FindPathPoint(const HDStepContext& context, HDPathStep& step);
    void ApplyBrakingHelp(int level, HDPathStep& step, const HDStepContext& context);
    // In the pit lane with the automatic pit lane on: out of reverse, to the pit spot and out again,
    // behind the cars ahead.
    void ApplyPitLaneDriving(HDPathStep& step, const HDStepContext& context);
    void ApplySteeringHelp(int level, double steeringInput, double speedFactor, const HDPathStep& step,
                           const HDStepContext& context);

    // Damage and repair (hd_damage.cpp). A positive amount damages; an element never gets better than
    // undamaged nor worse than its band. uniform is the next uniform draw (0..1) of the game's random table.
    void DamageFrontWing(double amount);
    void DamageBody(double amount);
    void DamageDiffuser(double amount);
    void DamageRearWing(double amount);
    void DamageFrontZone(double amount);
    void DamageMiddleZone(double amount, double uniform);
    void DamageRearZone(double amount);
    // Wings as new; body and diffuser back to a band of lasting damage. Bent and lost wheels stay.
    void RepairAero();
    // Bends wheel i's toe and camber by amount x 5 degrees in a direction the draw chooses, each within 10
    // degrees. True when the wheel's bends add up beyond what its suspension takes: the car retires.
    bool BendWheel(int wheel, float amount, double uniform);
    // Tears wheel i off: no tyre force, no suspension; it is held by nothing that joins it to the car.
    void DetachWheel(int wheel);
    // Keeps the undamaged values of the aerodynamic terms; the aerodynamics' set-up calls it.
    void RecordUndamagedAero();

    // Why the last build refused the car, for the game to name the file at fault: which of the car's files
    // holds it and what in it. kNone after a build that went through.
    enum class BuildFault : uint8_t {
        kNone,
        kModelFile, // the physical model file: unreadable (its loader's error file says why) or lacking a
                    // body
        kWheelPositions, // the car's graphics place its wheels nowhere usable
        kTyre,           // the tyre compound the car stands on
        kCarFigures,     // the physics file's figures (mass, inertia, suspension)
    };
    BuildFault buildFault = BuildFault::kNone;
    // The file the fault lies in when the model knows it (the model file); else empty.
    std::string buildFaultFile;
    // What is wrong, as a sentence without the file's name.
    std::string buildFaultText;

    PhysicsModel model;
    DriverHead driverHead;
    // Owned; sized by the build.
    std::vector<HDTorqueRow> torqueTable;
    std::vector<HDOutsideForce> savedOutsideForces;

private:
    void PlayLaunchSound();
    // Leaves nothing that a step could move; the step of the build that refused has written why.
    void Refuse();
    // Records why the build refuses the car (and traces it unless quiet); the step then returns false.
    void Fail(BuildFault kind, const char* file, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    void PlaceRearAxle(const VehicleSetup& setup, const Vec3d (&target)[kWheelCount],
                       const double (&loadedRadius)[kWheelCount], Vec3d& axleAngles);
    void PlaceWheels(const Vec3d (&target)[kWheelCount], const Vec3d& axleAngles);
    void SetupSuspensionUnits(const VehicleSetup& setup, const VehicleParams& params);
    void SetupBrakes(const VehicleSetup& setup, const VehicleParams& params, const HDBuildInputs& inputs);
    void SetupEngine(const VehicleSetup& setup, const VehicleParams& params, const HDBuildInputs& inputs);
    Vec3d ToChassis(const Vec3d& world) const;
    Vec3d ToWorld(const Vec3d& local) const;
};
