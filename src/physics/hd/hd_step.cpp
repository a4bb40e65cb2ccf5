// The step of the high-detail car: one step length in pieces of the explicit midpoint rule whose length
// adapts to how fast the forces change, the driveline states saved and restored with the bodies, the
// once-per-step upkeep of engine, tyres and brakes, and the spindles put back when a crash has wrenched them
// out of line. Also the pose operations between steps.
#include <algorithm>
#include <cmath>

#include "core/math_helpers.h"
#include "physics/hd/hdvehicle.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
// The shortest piece a step is cut into (2^-18 s).
constexpr double kShortestPiece = 3.814697265625e-6;
// A spindle whose axle has turned more than 60 degrees from the chassis's x axis, or tilted up or down
// beyond this, is put back on the chassis.
constexpr double kSpindleAlignment = 0.5;
constexpr double kSpindleTilt = 0.7;

} // namespace

RigidBody* HDVehicle::Carrier(int w) const {
    const HDWheel& wheel = wheels[w];
    if (w >= 2 && rearAxle != nullptr) {
        return rearAxle;
    }
    return wheel.spindle;
}

void HDVehicle::SeatWheelBodies() {
    for (int i = 0; i < kWheelCount; ++i) {
        const RigidBody* carrier = Carrier(i);
        if (carrier != nullptr) {
            wheels[i].SeatBody(*carrier);
        }
    }
}

void HDVehicle::RestoreDriveline() {
    engineSpeed = savedEngineSpeed;
    clutchSpeed = savedClutchSpeed;
    for (HDWheel& wheel : wheels) {
        wheel.spinAngle = wheel.savedSpinAngle;
        wheel.spinRate = wheel.savedSpinRate;
        wheel.anchorPoint = wheel.savedAnchorPoint;
        wheel.anchorTime = wheel.savedAnchorTime;
    }
}

void HDVehicle::RestorePieceStart() {
    RestoreDriveline();
    model.Restore();
    for (int i = 0; i < model.BodyCount(); ++i) {
        RigidBody& body = model.Body(i);
        body.force = savedOutsideForces[static_cast<size_t>(i)].force;
        body.torque = savedOutsideForces[static_cast<size_t>(i)].torque;
    }
}

void HDVehicle::AdvanceHalf(double h) {
    savedEngineSpeed = engineSpeed;
    savedClutchSpeed = clutchSpeed;
    for (HDWheel& wheel : wheels) {
        wheel.savedSpinAngle = wheel.spinAngle;
        wheel.savedSpinRate = wheel.spinRate;
        wheel.savedAnchorPoint = wheel.anchorPoint;
        wheel.savedAnchorTime = wheel.anchorTime;
    }
    for (int i = 0; i < model.BodyCount(); ++i) {
        const RigidBody& body = model.Body(i);
        savedOutsideForces[static_cast<size_t>(i)] = {body.force, body.torque};
    }
    StepDriveline(h);
    model.Solve();
    model.ApplyConstraintForces();
    model.Predict(h);
    SeatWheelBodies();
}

double HDVehicle::AdvanceFull(double h) {
    RestoreDriveline();
    StepDriveline(h);
    model.Solve();
    model.ApplyConstraintForces();
    const double ratio = model.Correct(h);
    SeatWheelBodies();
    return ratio;
}

double HDVehicle::ShorterPiece(double ratio, double piece, double stepLength, bool halfRate) {
    // A ratio that is not a number fails every comparison: the piece stands.
    if (!(ratio < 1.0)) {
        return 0.0;
    }
    // At half rate a later, shorter piece is judged by the share of the step it takes.
    if (halfRate && piece != stepLength) {
        ratio = ratio * stepLength / piece;
        if (!(ratio < 1.0)) {
            return 0.0;
        }
    }
    const double shorter = ratio > 0.5 ? piece * 0.5 : piece * ratio * 0.999;
    return shorter >= kShortestPiece ? shorter : kShortestPiece;
}

void HDVehicle::Step(float tickTime, const HDStepContext& context) {
    if (!Ready()) {
        return;
    }
    // The car keeps running at any time scale; only the menu over a scaled clock stops it.
    if (context.timeScale != 1.0 && context.menuOverlay) {
        return;
    }
    const uint32_t precision = FpuSetPrecision(kFpuPrecision53);
    stepEvaluations = 0;

    ApplyDriverControls(context);

    double remaining = stepLength;
    for (;;) {
        double piece = remaining;
        const double start = time;
        ComputeForces(context);
        AdvanceHalf(piece * 0.5);
        time = start + piece * 0.5;
        ComputeForces(context);
        const double shorter = ShorterPiece(AdvanceFull(piece), piece, stepLength, halfRate != 0);
        if (shorter > 0.0) {
            // Once, shorter; the retried piece stands whatever its own ratio.
            piece = shorter;
            RestorePieceStart();
            AdvanceHalf(piece * 0.5);
            time = start + piece * 0.5;
            ComputeForces(context);
            AdvanceFull(piece);
        }
        if (!(remaining > piece)) {
            break;
        }
        time = start + piece;
        remaining -= piece;
    }

    steeringFeedbackForce = wheels[0].lateralForce + wheels[1].lateralForce;
    time = static_cast<double>(tickTime);
    UpdateEngineCondition(context);

    const double airTemperature = context.ambientTemperature + kCelsiusToKelvin;
    const double trackTemperature = context.trackTemperature + kCelsiusToKelvin;
    for (HDWheel& wheel : wheels) {
        wheel.spinAngle = std::fmod(wheel.spinAngle, kTwoPi);
        wheel.events |= static_cast<uint8_t>(
            wheel.UpdateTire(stepLength, trackTemperature, airTemperature, context.rain));
    }
    for (int i = 0; i < kWheelCount; ++i) {
        wheels[i].events |= static_cast<uint8_t>(
            wheels[i].UpdateBrake(stepLength, Carrier(i), airTemperature, trackTemperature));
    }

    // A spindle wrenched far out of line is put back where it belongs on the chassis.
    const Vec3d chassisX = chassis->orientation.Column(0);
    const Vec3d chassisY = chassis->orientation.Column(1);
    for (HDWheel& wheel : wheels) {
        RigidBody* spindle = wheel.spindle;
        if (spindle == nullptr || wheel.detached) {
            continue;
        }
        const Vec3d axle = spindle->orientation.Column(0);
        if (axle.Dot(chassisX) >= kSpindleAlignment && std::fabs(axle.Dot(chassisY)) <= kSpindleTilt) {
            continue;
        }
        const Vec3d offset = chassis->orientation * wheel.restPosition;
        spindle->position = chassis->position + offset;
        spindle->velocity = chassis->velocity + chassis->angularVelocity.Cross(offset);
        Matrix3d::Multiply(chassis->orientation, Matrix3d::FromEuler(wheel.restAngles), spindle->orientation);
        spindle->UpdateInverseInertia();
        spindle->angularVelocity = chassis->angularVelocity;
        spindle->UpdateAngularMomentum();
        SeatWheelBodies();
    }

    if (precision != kFpuPrecision53) {
        FpuRestorePrecision(precision);
    }
}

void HDVehicle::SetPose(const Vec3d& position, const Vec3d& angles) {
    if (chassis == nullptr) {
        return;
    }
    const uint32_t precision = FpuSetPrecision(kFpuPrecision53);
    const Vec3d target = position - Matrix3d::FromEuler(angles) * referencePoint;
    model.MoveAssembly(chassis, target, angles, false);
    // The path aids search for the path point afresh at the new place.
    pathHint = -1;
    for (HDWheel& wheel : wheels) {
        wheel.anchorTime = HDWheel::kNoAnchor;
        wheel.savedAnchorTime = HDWheel::kNoAnchor;
    }
    if (precision != kFpuPrecision53) {
        FpuRestorePrecision(precision);
    }
}

void HDVehicle::Displace(const Vec3d& offset) {
    if (chassis == nullptr) {
        return;
    }
    const uint32_t precision = FpuSetPrecision(kFpuPrecision53);
    model.MoveAssembly(chassis, chassis->position + offset, chassis->orientation.EulerAngles(), false);
    if (precision != kFpuPrecision53) {
        FpuRestorePrecision(precision);
    }
}

Vec3d HDVehicle::AddOutsideForce(const Vec3d& point, const Vec3d& force) {
    if (chassis == nullptr) {
        return Vec3d();
    }
    const Vec3d torque = (point - chassis->position).Cross(force);
    outsideForce += force;
    outsideTorque += torque;
    return torque;
}

void HDVehicle::StopMotion() {
    for (int i = 0; i < model.BodyCount(); ++i) {
        RigidBody& body = model.Body(i);
        body.velocity = Vec3d();
        body.SetAngularVelocity(Vec3d());
    }
    for (HDWheel& wheel : wheels) {
        wheel.spinRate = 0.0;
    }
    outsideForce = Vec3d();
    outsideTorque = Vec3d();
    spinRecoveryForce = Vec3d();
    spinRecoveryTorque = Vec3d();
}
