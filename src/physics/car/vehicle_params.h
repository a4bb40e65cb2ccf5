#pragma once

#include <cstdint>
#include <string>

#include "core/text_buffer.h"
#include "physics/car/damage_params.h"
#include "physics/car/vehicle_setup.h"
#include "physics/multibody/vector_math.h"

class TireManager;
struct FileLine;

// One car's physical description: everything its vehicle physics file (.hdv) states, with the engine file
// and damage file it names. SI units throughout (m, kg, s, N, rad, rad/s, K); the files give setting angles
// in degrees, engine speeds in rpm and a few temperatures in degrees Celsius, converted on reading. Car
// frame: +x left, +y up, +z rear.

// Force coefficients of an aerodynamic part by the direction it moves in (N per (m/s)^2), and three
// rotational damping coefficients (N m per (rad/s)^2, stored as absolute values).
struct AeroResponse {
    double left[3] = {};
    double right[3] = {};
    double up[3] = {};
    double down[3] = {};
    double aft[3] = {};
    double fore[3] = {};
    double rot[3] = {};

    // Force (N) and torque (N m) on a part moving at local velocity v (m/s) and turning at local angular
    // velocity w (rad/s), part axes: per axis the row of the direction it moves in, times that velocity
    // component squared; the torque opposes each rotation with Rot times its square.
    void Evaluate(const Vec3d& v, const Vec3d& w, Vec3d& force, Vec3d& torque) const;
};

struct FenderParams {
    uint8_t present = 0;
    double dragParams[3] = {};
    double liftParams[3] = {};
    double sideways = 0.0;
    double center[3] = {};

    // Drag and lift coefficients at flare setting x; zeros when there is no fender.
    void Evaluate(float x, float* drag, float* lift) const;
};

// Travel limits and bump stops of a spring unit (m, N/m, N/m^2, N s/m, N s/m^2, m/s).
struct ThirdSpringParams {
    double bumpTravel = 0.0;
    double reboundTravel = 0.0;
    double bumpStopSpring = 0.0;
    double bumpStopRisingSpring = 0.0;
    double bumpStopDamper = 0.0;
    double bumpStopRisingDamper = 0.0;
    double bumpStage2 = 0.0;
    double reboundStage2 = 0.0;
};

struct WheelParams {
    ThirdSpringParams unit;
    double cgOffsetX = 0.0;
    double pushrodSpindle[3] = {0.0, -0.1, 0.0};
    double pushrodBody[3] = {0.0, 0.2, 0.0};
    double undertray[3] = {}; // from the front or rear axle base, [GENERAL] "FLUndertray" ...
    double spinInertia = 0.0;
    // Filled by the high-detail build: motion ratio squared and static spring deflection.
    double derived[2] = {};
    double frictionTorque = 0.0;
    double brakeTorque = 0.0;
    double brakeOptimumTemp = 773.16; // K
    double brakeFadeRange = 1250.0;
    double brakeHeating = 0.00122;
    double brakeCooling[2] = {0.011, 0.00016};
    double brakeDuctCooling = 0.00015;
    double brakeDiscInertia = 0.7;
    double brakeWearRate = 2.6e-05;
    double brakeFailure[2] = {0.0065, 0.0005};
};

// The engine file's values.
struct EngineParams {
    static constexpr int kMaxTorquePoints = 128;

    struct TorquePoint {
        double speed = 0.0; // rad/s
        double brake = 0.0; // N m at closed throttle
        double throttle = 0.0;
    };

    double fuelConsumption = 4.4e-05; // litres per rad of engine turn at full throttle
    double fuelEstimate = 1.0;
    double engineInertia = 0.0;
    double idleSpeed[2] = {}; // low, high (rad/s); high > low always
    double idleThrottle = 1.0;
    double launchEfficiency = 0.0;
    double launchSpeed[2] = {300.0, 400.0}; // low, high (rad/s); high > low always
    double revLimitLogic = 15.707963267948966;
    int32_t torquePointCount = 0;
    TorquePoint torque[kMaxTorquePoints];
    double optimumOilTemp = 373.16; // K
    double combustionHeat = 75.0;
    double engineSpeedHeat = 0.0017;
    double oilMinimumCooling = 0.0007;
    double oilWaterHeatTransfer[2] = {0.0055, 5.5e-05};
    double waterMinimumCooling = 0.002;
    double radiatorCooling[2] = {0.00047, 0.00019};
    double lifetimeEngineSpeed[2] = {1750.0, 50.0}; // rad/s
    double lifetimeOilTemp[2] = {393.16, 4.0};      // K, K
    double lifetimeAvg = 10000.0;
    double lifetimeVar = 3600.0;
    double engineEmission[3] = {0.0, 0.6, 0.0};
    uint8_t onboardStarter = 1;
    double starterTiming[3] = {1.4, 0.4, 1.5};
};

// A data file named by a car file: name (the default extension added when it has no "."), looked up from
// the folder of the naming file (ending in a separator). 0 with the path, -1 when nothing opens (path kept).
using VehicleDataFileFinder = int (*)(const char* name, const char* defaultExtension, const char* folder,
                                      TextBuffer& path);

// What reading a car's files needs from the running game.
struct VehicleFileContext {
    // Null: only the naming file's own folder is searched.
    VehicleDataFileFinder findDataFile = nullptr;
    // The loaded tyre brands; null: every brand is unknown.
    const TireManager* tires = nullptr;
    // The racing frame loop is running: no trace lines.
    bool quiet = false;
    // The current race runs with restrictor plates ("RestrictorPlate" of its race entry).
    bool restrictorPlate = false;
    // The track's fuel-use factor and the player's fuel-consumption multiplier.
    double trackFuelUse = 1.0;
    int32_t fuelConsumptionMultiplier = 1;
    SetupRaceRules rules;
};

// The first thing in a car's files that the car cannot be driven with: the file, and what in it (a figure
// that is no usable number, a torque curve or gears that are missing). Empty while there is none. The
// readers go on with such a figure refused; the game refuses the car.
struct VehicleFileFault {
    // No figure of a car's files comes near this (the stiffest springs are some 1e8 N/m): one beyond it is
    // absurd and refused as a figure that is no number.
    static constexpr double kLargestFigure = 1e12;

    std::string file;
    std::string what;

    bool Any() const { return !what.empty(); }
    // Keeps the first fault only.
    void Note(const char* path, const std::string& text) {
        if (what.empty()) {
            file = path != nullptr ? path : "";
            what = text;
        }
    }
    // The first figure the line reader refused, when it refused one: "KEY=value is not a usable number".
    void NoteRefused(const char* path, const FileLine& line);
};

class VehicleParams {
public:
    // Bits of ReadFile's mode.
    static constexpr int kModeSetupFile = 1; // a .svm, validated first
    static constexpr int kModeNamesOnly = 2; // damage, engine and gear files resolved, not read
    static constexpr int kTireBrandSize = 64;
    // Added to a tyre file's checksum for the multiplayer file check.
    static constexpr int32_t kTireCheckOffset = 537133609;

    VehicleParams() = default;
    VehicleParams(const VehicleParams&) = delete;
    VehicleParams& operator=(const VehicleParams&) = delete;

    // Reads a vehicle physics file (mode 0 or 2) or a setup file (mode 1) into this record and setup. 0, or
    // -1 when the file cannot be opened or is not a legal setup file (nothing changed then).
    int ReadFile(const char* path, VehicleSetup& setup, int mode, const VehicleFileContext& context);
    // The engine file. 0, or -1 when it cannot be opened (nothing changed).
    int ReadEngineFile(const char* path, VehicleSetup& setup, bool quiet);
    // Offers one line to the engine's setting pairs (RevLimit, EngineMap, EngineBrakingMap).
    static void ReadEngineSettings(FileLine& line, VehicleSetup& setup);

    // Brake and throttle torque (N m) at engine speed w (rad/s) from the torque points: linear between the
    // neighbouring points, extrapolated beyond the ends; two points at the same speed make a step.
    void GetTorque(double w, double* brake, double* throttle) const;
    double GetFrontAntiSway(double x) const;
    double GetRearAntiSway(double x) const;
    // Side, vertical and drag coefficients (out[0..2]) and lift of each aerodynamic part: the wings at
    // setting s (the front wing also at height h), the body at brake-duct and radiator settings and height.
    void GetFrontWingAero(float s, float h, float out[3], float* lift) const;
    void GetRearWingAero(float s, float out[3], float* lift) const;
    void GetBodyAero(float duct, float radiator, float h, float out[3], float* lift) const;
    void GetDiffuserDownforce(float h, float* value) const;

    // The first fault of the files read into this record.
    VehicleFileFault fault;
    TextBuffer tireBrandName; // the brand's own name when it was found
    int32_t tireCheck = -1;
    TextBuffer gearFile;
    TextBuffer restrictorPlateEngineFile;
    TextBuffer normalEngineFile;
    TextBuffer damageFile;
    TextBuffer physicalModelFile;

    int32_t rulesFlags = 0; // "Rules"
    int32_t garageDisplayFlags = 0;
    int32_t feelerFlags = 15;
    double mass = 0.0;
    double inertia[3] = {};
    double cgHeight = 0.2;
    double wedgePushrod = 0.0;
    double graphicalOffset[3] = {};
    char tireBrand[kTireBrandSize] = {};
    double fuelTankPos[3] = {};
    double fuelTankMotion[2] = {560.0, 0.7};
    int32_t aiMinPassesPerTick = 2;
    double aiRotationThreshold = 0.03;
    double aiEvenSuspension = 0.5;
    double aiSpringRate = static_cast<double>(0.4f);
    double aiDamperSlow = static_cast<double>(1.2f);
    double aiDamperFast = 0.5;
    double aiDownforceZArm = static_cast<double>(0.225f);
    double aiDownforceBias = 1.0;
    double aiTorqueStab[3] = {};
    FenderParams leftFender;
    FenderParams rightFender;
    uint8_t frontWingPresent = 0;
    double fwMaxHeight = 0.0;
    double fwDragParams[3] = {};
    double fwLiftParams[3] = {};
    double fwLiftHeight = 0.0;
    double fwLiftSideways = 0.0;
    AeroResponse frontWingResponse;
    double fwCenter[3] = {};
    uint8_t rearWingPresent = 0;
    double rwDragParams[3] = {};
    double rwLiftParams[3] = {};
    double rwLiftSideways = 0.0;
    AeroResponse rearWingResponse;
    double rwCenter[3] = {};
    double bodyDragBase = 0.0;
    double bodyDragHeightAvg = 0.0;
    double bodyDragHeightDiff = 0.0;
    double bodyMaxHeight = 0.0;
    double bodyCenter[3] = {};
    AeroResponse bodyResponse;
    uint8_t diffuserPresent = 0;
    double diffuserBase[3] = {};
    double diffuserFrontHeight = 0.0;
    double diffuserSideways = 0.0;
    double diffuserCenter[3] = {};
    double radiatorDrag = 0.0;
    double radiatorLift = 0.0;
    double brakeDuctDrag = 0.0;
    double brakeDuctLift = 0.0;
    uint8_t applySlowToFastDampers = 0;
    uint8_t adjustSuspRates = 1;
    uint8_t alignWheels = 1;
    double frontWheelTrack = 0.0;
    double rearWheelTrack = 0.0;
    double leftWheelBase = 0.0;
    double rightWheelBase = 0.0;
    uint8_t springBasedAntiSway = 0;
    double frontAntiSwayBase = 0.0;
    double frontAntiSwayRate[2] = {};
    double rearAntiSwayBase = 0.0;
    double rearAntiSwayRate[2] = {};
    ThirdSpringParams front3rd;
    ThirdSpringParams rear3rd;
    double autoUpshiftGripThresh = 0.63;
    double autoDownshiftGripThresh = 0.63;
    double tractionControlGrip[2] = {1.0, 0.2};
    double tractionControlLevel[2] = {0.3, 0.9};
    uint8_t abs4Wheel = 1;
    double absGrip[2] = {1.0, 0.2};
    double absLevel[2] = {0.3, 0.9};
    EngineParams engine;
    double clutchInertia = 0.0;
    double clutchTorque = 0.0;
    double clutchWear = 0.0;
    double clutchFriction = 0.0;
    double baulkTorque = 0.0;
    uint8_t allowManualOverride = 1;
    uint8_t semiAutomatic = 1;
    double upshiftDelay = 0.1;
    double upshiftClutchTime = 0.2;
    double downshiftDelay = 0.1;
    double downshiftClutchTime = 0.2;
    int32_t wheelDrive = 0;   // 0 rear, 1 four, 2 front
    int32_t forwardGears = 0; // 0..7
    double diffPumpTorque = 200.0;
    WheelParams wheels[4]; // front left, front right, rear left, rear right
    DamageParams damage;
};
