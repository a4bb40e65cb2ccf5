#pragma once

#include <cstdint>

#include "physics/hd/spring_unit.h"
#include "physics/multibody/vector_math.h"
#include "physics/tire/tire_manager.h"

class HatTree;
class RigidBody;
struct GroundMaterial;
struct HatPoly;

// One wheel of the high-detail car: its suspension unit, tyre, brake and spin state, and the wheel and
// spindle bodies of the car's model that carry it. Plain data; the HDVehicle builds and owns it (the bodies
// belong to the model, the curves to the tyre manager, the patch to the ground's height tree). Frames:
// world (y up) unless stated; m, s, kg, N, rad, rad/s, K, kPa.
struct HDWheel {
    // The anchor time that means "no static-friction anchor".
    static constexpr double kNoAnchor = -1.7976931348623157e308;
    // The tread temperature of a tyre at rest, and at which cold pressures are given (K).
    static constexpr double kColdTyreTemperature = 359.86;

    // Bits of UpdateBrake's and UpdateTire's results, and of the events a step gathers for the game.
    static constexpr int kBrakeFailed = 1;    // the disc wore through on this step
    static constexpr int kBrakeFadeBegan = 2; // the torque fell to half from above half on this step
    static constexpr int kTreadNew = 4;       // the tread was new before this step's wear
    static constexpr int kTyreWorn = 8;       // the usable tread fell to 0.7 or below on this step
    static constexpr int kTyreBadlyWorn = 16; // the usable tread fell to 0.4 or below on this step

    SpringUnit spring;
    int32_t index = 0; // 0 front left, 1 front right, 2 rear left, 3 rear right

    // Where the build put the wheel centre (chassis frame) and its Euler angles (zero, or the rear axle's).
    Vec3d restPosition;
    Vec3d restAngles;

    double spinAngle = 0.0;
    double savedSpinAngle = 0.0;
    double spinRate = 0.0; // rad/s
    double savedSpinRate = 0.0;
    double spinInertia = 0.0; // kg m^2 of the wheel and tyre, without the brake disc
    // 1 / (spinInertia + brake disc inertia x disc thickness).
    double inverseSpinInertia = 0.0;
    double spinSpare = 0.0;

    // Static-friction anchor of the tyre (world) and the time it was set; kNoAnchor when none.
    Vec3d anchorPoint;
    double anchorTime = kNoAnchor;
    Vec3d savedAnchorPoint;
    double savedAnchorTime = kNoAnchor;

    // Below this hub speed (m/s) the slip is measured against it and the anchor may hold.
    double referenceSpeed = 0.0;
    double inverseReferenceSpeed = 0.0;

    // Outputs of the last force evaluation.
    double slipSpeed = 0.0;
    double frictionLimit = 0.0;
    double slipUsage = 0.0; // 0..1
    double slipUsageRoot = 0.0;
    double lateralForce = 0.0;

    RigidBody* body = nullptr;    // "fl_wheel" ...
    RigidBody* spindle = nullptr; // "fl_spindle" ...; null for a wheel on the rear axle

    // Suspension.
    Vec3d pushrodSpindle; // on the carrier (spindle or rear axle), carrier frame
    Vec3d pushrodBody;    // on the chassis, chassis frame
    // World offsets of the two pushrod ends from their bodies and the pushrod's direction, as the force
    // gathering last found them.
    Vec3d pushrodCarrierOffset;
    Vec3d pushrodChassisOffset;
    Vec3d pushrodDirection;
    uint8_t detached = 0;
    // The wheel body is seated turned by carrierRotationAngles relative to its carrier (rotation vector:
    // toe about y, camber about z). Set for a wheel carried by the rear axle.
    uint8_t carrierRotation = 0;
    uint8_t carriedByRearAxle = 0;
    Vec3d carrierRotationAngles;
    double bend = 0.0; // accumulated bend of damage
    double springDeflection = 0.0;
    double springVelocity = 0.0;
    double springRestLength = 0.0; // m along the pushrod
    uint8_t pushrodBroken = 0;
    double springForce = 0.0;

    // Tyre geometry and its vertical spring.
    double radius = 0.0;
    double radiusRpm = 0.0;         // radius growth per rad/s of spin
    double contactHalfWidth = 0.0;  // 0.45 x width
    double contactHalfLength = 0.0; // 0.15 x width
    double verticalRate = 0.0;      // N/m
    double verticalDamping = 0.0;   // N s/m
    TireLoadSensitivity loadSensitivity;

    // Ground under the tyre: the height-tree patch of the contact (null off the ground), its index (-1 for
    // none) and its surface material (null when the patch has none). All belong to the height tree and stay
    // valid while it is built. Each ground sample of the tyre keeps the patch it found last as its own hint:
    // a hint only saves time (the tree tests it, never trusts it), and a sample's own hint is most often
    // still under it at the next evaluation, where another sample's lies a few patches away on fine ground.
    static constexpr int kGroundSamples = 5;
    const HatPoly* patch = nullptr;
    int32_t patchIndex = -1;
    int32_t sampleHint[kGroundSamples] = {-1, -1, -1, -1, -1};
    const GroundMaterial* material = nullptr;
    double surfaceGrip = 1.0;
    double wetness = 0.0; // 0..1

    // Friction.
    double dryLateral = 0.0;
    double dryMinusWetLateral = 0.0;
    double dryLongitudinal = 0.0;
    double dryMinusWetLongitudinal = 0.0;
    TireLoadBlend lateralPeak;
    TireLoadBlend longitudinalPeak;
    const TireSlipCurve* lateralCurve = nullptr;
    const TireSlipCurve* brakingCurve = nullptr;
    const TireSlipCurve* tractiveCurve = nullptr;
    double inverseInitialSlope = 0.0;

    // Camber.
    double camberThrust = 0.0;
    double optimumCamber = 0.0;  // rad
    double camberGripLoss = 0.0; // per rad
    double camberScale = 0.0;    // (pi/2) / optimum camber
    double camberFalloff = 0.0;  // pi / (pi/2 - optimum camber)
    double camber = 0.0;         // rad

    double load = 0.0;       // N
    double deflection = 0.0; // m
    double rollingResistance = 0.0;

    // Temperatures and pressures.
    double optimumTemperature = 0.0;
    double optimumPressureBase = 0.0;
    double optimumPressureMult = 0.0;
    double treadTemperature[3] = {}; // inner, middle, outer
    double carcassTemperature = 0.0;
    double coldPressureRatio = 0.0; // cold pressure / 359.86 K
    double hotPressure = 0.0;
    double coldPressure = 0.0;
    double springBase = 0.0; // N/m
    double springKpa = 0.0;  // N/m per kPa

    // Wear and grip.
    double tread = 0.0; // 1.0 new, 0.75 worn out
    double gripFactor = 0.0;
    double rollingHeating = 0.0;
    double slidingHeating = 0.0;
    double transfer[3] = {};
    double wearRate = 0.0;

    // Brake. Torques in N m, temperatures in K, the disc thickness in m.
    // The friction torque the driveline may use to hold the wheel: bearing friction plus the brake's share
    // of the driver's demand; set once per step.
    double availableFriction = 0.0;
    double appliedBrakeTorque = 0.0;
    double frictionTorque = 0.0;
    double brakeTorque = 0.0;
    double maxBrakeTorque = 0.0;
    double brakeFadeRange = 0.0;
    double brakeFadeScale = 0.0; // pi / fade range
    double brakeTemperature = 0.0;
    double brakeOptimumTemperature = 0.0;
    double brakeHeating = 0.0;
    double brakeCooling = 0.0;
    double brakeAirflowCooling = 0.0;
    double discThickness = 0.0;
    double brakeDiscInertia = 0.0;
    double brakeWearFactor = 0.0;
    double failureThickness = 0.0;

    // The friction and rolling resistance as bound, for the steering help.
    double boundDryLateral = 0.0;
    double boundDryLongitudinal = 0.0;
    double boundRollingResistance = 0.0;

    // Bits of kBrakeFailed .. kTyreBadlyWorn gathered by the steps since the game last took them.
    uint8_t events = 0;

    // Deflection := rest length - pushrod length, velocity := -rate (m/s); keeps both and the unit's force.
    void SuspensionForce(double length, double rate);
    // Hot pressure from the carcass temperature, and the vertical spring rate from it.
    void UpdatePressure();
    // The brake over dt (s): heat from the applied torque, cooling by the air (ambient and track
    // temperatures in K) and the carrier's forward speed, wear, failure and fade. Returns kBrakeFailed and
    // kBrakeFadeBegan bits for the caller to report.
    int UpdateBrake(double dt, const RigidBody* carrier, double ambientTemperature, double trackTemperature);
    // Sets the wheel body's spin moment from the tyre and the disc, and the inverse spin inertia.
    void UpdateSpinInertia();

    // One evaluation of the tyre at simulation time t (s): finds the ground under it in the height tree
    // (null: no ground), the load from the tyre's deflection, the slip and the friction force with its
    // low-speed anchor, and adds them to the wheel body. With fiveSamples the ground plane is fitted through
    // five points of the contact patch instead of three.
    void ComputeTireForce(double t, const HatTree* ground, bool fiveSamples);
    // Once per step of dt (s): tread and carcass temperatures, pressure, wear and grip. Temperatures of the
    // track and the air in K; rain is the weather's condition value. Returns kTreadNew, kTyreWorn and
    // kTyreBadlyWorn bits.
    int UpdateTire(double dt, double trackTemperature, double airTemperature, double rain);
    // The wheel body takes its carrier's orientation (turned by the carrier-relative rotation when set), the
    // spin angle about its axle, and the carrier's angular velocity plus the spin. A detached wheel's bodies
    // are parked at the origin instead.
    void SeatBody(const RigidBody& carrier);
    // The wheel body's torque about its axle (N m), taken out of its torque accumulator.
    double TakeSpinTorque();
    // The grip factor from the tread, the hot pressure against its optimum at the current load and the mean
    // tread temperature against its optimum (0..1).
    void UpdateGripFactor();
};

// The ground plane y = g1 x + g2 z + g3 through points (x, y, z) by least squares: its unit normal (up) and
// offset d with normal . X = d on the plane. A set that fixes no plane gives (0, 1, 0) through the first
// point.
void FitGroundPlane(const Vec3d* points, int count, Vec3d& normal, double& offset);
