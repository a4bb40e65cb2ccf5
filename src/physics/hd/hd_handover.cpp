// The high-detail car and the vehicle record: the wheel and head poses the record draws, and the hand-over
// of a car the AI was driving to the local driver in the middle of a race, with wheel spins, gear and engine
// speed that fit its motion.
#include <algorithm>
#include <cmath>

#include "core/check.h"
#include "core/math_helpers.h"
#include "physics/hd/hdvehicle.h"

namespace {

// The share of the rev limit a hand-over gear may turn the engine at: 0.2 at a standstill, growing by
// 0.018 per m/s up to 0.8.
constexpr double kRevShareAtRest = 0.2;
constexpr double kRevSharePerSpeed = 0.018;
constexpr double kMaxRevShare = 0.8;

} // namespace

void HDVehicle::GetWheelPose(int i, Vec3d& position, Matrix3d& wheelOrientation,
                             Matrix3d& spindleOrientation) const {
    VARONDA_ASSERT(i >= 0 && i < kWheelCount, "wheel index out of range");
    const HDWheel& wheel = wheels[i];
    if (chassis == nullptr || wheel.body == nullptr) {
        position = Vec3d();
        wheelOrientation = Matrix3d();
        spindleOrientation = Matrix3d();
        return;
    }
    const Matrix3d& k = chassis->orientation;
    position = k.TransposeTimes(wheel.body->position - chassis->position) - referencePoint;
    const Matrix3d toChassis = k.Transposed();
    Matrix3d::Multiply(toChassis, wheel.body->orientation, wheelOrientation);
    const RigidBody* carrier = wheel.spindle != nullptr ? wheel.spindle : rearAxle;
    if (carrier != nullptr) {
        Matrix3d::Multiply(toChassis, carrier->orientation, spindleOrientation);
    } else {
        spindleOrientation = Matrix3d();
    }
}

void HDVehicle::GetDriverHeadPose(double headPhysics, double headRotation, float (&position)[3],
                                  float (&rotation)[3]) const {
    Vec3d offset;
    Vec3d turn;
    if (chassis != nullptr) {
        driverHead.GetViewOffset(*chassis, headPhysics, headRotation, offset, turn);
    }
    const double offsets[3] = {offset.x, offset.y, offset.z};
    const double turns[3] = {turn.x, turn.y, turn.z};
    for (int k = 0; k < 3; ++k) {
        position[k] = static_cast<float>(offsets[k]);
        rotation[k] = static_cast<float>(turns[k]);
    }
}

HDVehicle::HandOverGear HDVehicle::ChooseHandOverGear(double forwardSpeed) const {
    // The driven wheels' mean spin when every wheel rolls at the speed.
    double spin = 0.0;
    int driven = 0;
    for (int i = 0; i < kWheelCount; ++i) {
        const bool isDriven = wheelDrive == 1 || (wheelDrive == 2 ? i < 2 : i >= 2);
        if (isDriven) {
            spin += wheels[i].radius > 0.0 ? -forwardSpeed / wheels[i].radius : 0.0;
            ++driven;
        }
    }
    const double e = driven > 0 ? spin / driven : 0.0;
    const double share =
        std::clamp(std::fabs(forwardSpeed) * kRevSharePerSpeed + kRevShareAtRest, 0.0, kMaxRevShare);

    // The lowest gear that keeps the engine below the share of the rev limit wins; the top gear when none
    // does. Rolling backwards every gear turns the engine backwards and passes.
    const int n = std::clamp(forwardGears, 0, kGearSlots - 1);
    HandOverGear chosen;
    chosen.gear = n;
    chosen.engineSpeed = -e * gearRatio[n];
    for (int k = n; k >= 1; --k) {
        const double g = -e * gearRatio[k];
        if (g < share * revLimit) {
            chosen.engineSpeed = g;
            chosen.gear = k;
        }
    }
    if (!(chosen.engineSpeed >= idleSpeed[0])) {
        chosen.gear = 0;
        chosen.engineSpeed = idleSpeed[0];
    }
    return chosen;
}

void HDVehicle::TakeOverMotion(const Vec3d& velocity) {
    if (chassis == nullptr) {
        return;
    }
    const uint32_t precision = FpuSetPrecision(kFpuPrecision53);
    for (int i = 0; i < model.BodyCount(); ++i) {
        RigidBody& body = model.Body(i);
        body.velocity = velocity;
        body.SetAngularVelocity(Vec3d());
    }
    // Forward is along the chassis's -z axis.
    const double forward = -chassis->orientation.Column(2).Dot(velocity);
    for (HDWheel& wheel : wheels) {
        wheel.spinRate = wheel.radius > 0.0 ? -forward / wheel.radius : 0.0;
        wheel.savedSpinRate = wheel.spinRate;
    }

    const HandOverGear chosen = ChooseHandOverGear(forward);
    // The gearbox changes to the gear as any automatic change does (the car rolls in neutral for the shift
    // delay), the clutch turning with the engine, and the engine runs: the driver takes over a car in
    // motion.
    SetGear(chosen.gear, kShiftAutomatic);
    engineSpeed = chosen.engineSpeed;
    savedEngineSpeed = engineSpeed;
    clutchSpeed = engineSpeed;
    savedClutchSpeed = engineSpeed;
    StartEngine(true);
    // Nothing holds the brakes on for a car in motion.
    holdMode = 0;

    // The front spindles take their place on the chassis, turned by their toe and camber only, so that the
    // AI's steering is not left in them.
    for (int i = 0; i < 2; ++i) {
        HDWheel& wheel = wheels[i];
        RigidBody* spindle = wheel.spindle;
        if (spindle == nullptr || wheel.detached) {
            continue;
        }
        Matrix3d::Multiply(chassis->orientation, Matrix3d::FromEuler(wheel.restAngles), spindle->orientation);
        spindle->UpdateInverseInertia();
        spindle->angularVelocity = chassis->angularVelocity;
        spindle->UpdateAngularMomentum();
    }
    SeatWheelBodies();
    if (precision != kFpuPrecision53) {
        FpuRestorePrecision(precision);
    }
}
