// Damage and repair of the high-detail car: impacts take downforce from the wings, the body and the
// diffuser and add drag, within bands above the undamaged values; a repair in the pits puts the wings back
// and leaves part of the body and diffuser damage; a wheel can be bent out of line or torn off.
#include <cmath>
#include <numbers>

#include "core/check.h"
#include "physics/hd/hdvehicle.h"

namespace {

// Lift and drag per unit of damage, and the bands damage stays within. Lift is the upward coefficient:
// damage raises it, taking downforce away.
constexpr double kLiftPerDamage = 0.23;
constexpr double kDragPerDamage = 0.18;
constexpr double kLiftBand = 0.25;
constexpr double kDragBand = 0.2;
constexpr double kDiffuserPerDamage = 0.37;
constexpr double kDiffuserBand = 0.4;
// What a repair leaves of the body's and the diffuser's damage at most.
constexpr double kRepairedBodyLift = 0.15;
constexpr double kRepairedBodyDrag = 0.12;
constexpr double kRepairedDiffuser = 0.25;

// A unit of bend turns a wheel by 5 degrees; toe and camber each stay within 10 degrees.
constexpr double kBendPerAmount = 0.08726646259971647;
constexpr double kMaxBend = 0.17453292519943295;
// Bends adding up beyond this (rad) break the suspension.
constexpr double kBendFailure = 0.015;

// value kept within [undamaged, undamaged + band]; a value that is not a number reads as undamaged, so a
// broken impact cannot poison the aerodynamics.
double WithinBand(double value, double undamaged, double band) {
    if (!(value >= undamaged)) {
        return undamaged;
    }
    return value > undamaged + band ? undamaged + band : value;
}

bool DamageJoins(const RigidBody* a, const RigidBody* b, const RigidBody* x, const RigidBody* y) {
    return (a == x && b == y) || (a == y && b == x);
}

} // namespace

void HDVehicle::RecordUndamagedAero() {
    undamagedFrontWingLift = frontWing.liftParams[0];
    undamagedFrontWingDrag = frontWing.dragParams[0];
    undamagedRearWingLift = rearWing.liftParams[0];
    undamagedRearWingDrag = rearWing.dragParams[0];
    undamagedBodyLift = bodyAero.baseLift;
    undamagedBodyDrag = bodyAero.baseDrag;
    undamagedDiffuser = diffuser.base[0];
}

void HDVehicle::DamageFrontWing(double amount) {
    frontWing.liftParams[0] =
        WithinBand(frontWing.liftParams[0] + kLiftPerDamage * amount, undamagedFrontWingLift, kLiftBand);
    frontWing.dragParams[0] =
        WithinBand(frontWing.dragParams[0] + kDragPerDamage * amount, undamagedFrontWingDrag, kDragBand);
    SetFrontWing(frontWing.setting);
}

void HDVehicle::DamageRearWing(double amount) {
    rearWing.liftParams[0] =
        WithinBand(rearWing.liftParams[0] + kLiftPerDamage * amount, undamagedRearWingLift, kLiftBand);
    rearWing.dragParams[0] =
        WithinBand(rearWing.dragParams[0] + kDragPerDamage * amount, undamagedRearWingDrag, kDragBand);
    SetRearWing(rearWing.setting);
}

void HDVehicle::DamageBody(double amount) {
    bodyAero.baseLift = WithinBand(bodyAero.baseLift + kLiftPerDamage * amount, undamagedBodyLift, kLiftBand);
    bodyAero.baseDrag = WithinBand(bodyAero.baseDrag + kDragPerDamage * amount, undamagedBodyDrag, kDragBand);
    SetRadiator(bodyAero.radiatorSetting);
}

void HDVehicle::DamageDiffuser(double amount) {
    diffuser.base[0] =
        WithinBand(diffuser.base[0] + kDiffuserPerDamage * amount, undamagedDiffuser, kDiffuserBand);
}

void HDVehicle::DamageFrontZone(double amount) {
    DamageFrontWing(amount / 4.0);
    DamageBody(3.0 * amount / 4.0);
}

void HDVehicle::DamageMiddleZone(double amount, double uniform) {
    DamageBody(uniform * amount);
    DamageDiffuser((1.0 - uniform) * amount);
}

void HDVehicle::DamageRearZone(double amount) {
    DamageRearWing(amount / 4.0);
    DamageDiffuser(3.0 * amount / 4.0);
}

void HDVehicle::RepairAero() {
    frontWing.liftParams[0] = undamagedFrontWingLift;
    frontWing.dragParams[0] = undamagedFrontWingDrag;
    SetFrontWing(frontWing.setting);
    bodyAero.baseLift = WithinBand(bodyAero.baseLift, undamagedBodyLift, kRepairedBodyLift);
    bodyAero.baseDrag = WithinBand(bodyAero.baseDrag, undamagedBodyDrag, kRepairedBodyDrag);
    SetRadiator(bodyAero.radiatorSetting);
    diffuser.base[0] = WithinBand(diffuser.base[0], undamagedDiffuser, kRepairedDiffuser);
    rearWing.liftParams[0] = undamagedRearWingLift;
    rearWing.dragParams[0] = undamagedRearWingDrag;
    SetRearWing(rearWing.setting);
}

bool HDVehicle::BendWheel(int i, float amount, double uniform) {
    VARONDA_ASSERT(i >= 0 && i < kWheelCount, "wheel index out of range");
    HDWheel& wheel = wheels[i];
    const double k = static_cast<double>(amount) * kBendPerAmount;
    // From now on the wheel body sits on its carrier turned by the bend.
    wheel.carrierRotation = 1;
    const double theta = uniform * std::numbers::pi;
    // Toe is about the vertical axis (y), camber about the fore-aft axis (z); the same draw bends the left
    // front and the right rear wheel one way, the other two the mirror way.
    const double toe = std::sin(theta) * k;
    Vec3d& turn = wheel.carrierRotationAngles;
    turn.y += (i == 0 || i == 3) ? toe : -toe;
    turn.z += std::cos(theta) * k;
    turn.y = std::fmin(std::fmax(turn.y, -kMaxBend), kMaxBend);
    turn.z = std::fmin(std::fmax(turn.z, -kMaxBend), kMaxBend);
    SeatWheelBodies();

    // Every hinge that holds the wheel takes the bent wheel's axis as its own, so that it holds the wheel at
    // the bent angle instead of pulling it back. The anchor on the hinge's other body is expressed in that
    // body's frame: that body is the carrier.
    RigidBody* body = wheel.body;
    if (body != nullptr && !wheel.detached) {
        for (int h = 0; h < model.HingeCount(); ++h) {
            Hinge& hinge = model.GetHinge(h);
            if (hinge.posAnchor == nullptr || hinge.negAnchor == nullptr || hinge.posBody == hinge.negBody ||
                (hinge.posBody != body && hinge.negBody != body)) {
                continue;
            }
            const bool wheelPositive = hinge.posBody == body;
            const HingeAnchor& onWheel = wheelPositive ? *hinge.posAnchor : *hinge.negAnchor;
            HingeAnchor& onCarrier = wheelPositive ? *hinge.negAnchor : *hinge.posAnchor;
            const RigidBody* carrier = wheelPositive ? hinge.negBody : hinge.posBody;
            if (carrier == nullptr) {
                continue;
            }
            const Vec3d axis = carrier->orientation.TransposeTimes(body->orientation * onWheel.axis);
            MakeBasis(axis, onCarrier.axis, onCarrier.u, onCarrier.w);
            hinge.Update();
        }
    }

    wheel.bend += k;
    return wheel.bend > kBendFailure;
}

void HDVehicle::DetachWheel(int i) {
    VARONDA_ASSERT(i >= 0 && i < kWheelCount, "wheel index out of range");
    HDWheel& wheel = wheels[i];
    wheel.detached = 1;
    if (wheel.spindle != nullptr) {
        // The spindle and wheel keep only their hub: nothing holds them to the car any more.
        wheel.pushrodBroken = 1;
        for (int b = 0; b < model.BarCount(); ++b) {
            Bar& bar = model.GetBar(b);
            if (bar.posBody == wheel.spindle || bar.negBody == wheel.spindle) {
                bar.flags |= kConstraintReleased;
            }
        }
        return;
    }
    // A wheel on the rear axle comes off the axle.
    for (int j = 0; j < model.JointCount(); ++j) {
        Joint& joint = model.GetJoint(j);
        if (rearAxle != nullptr && DamageJoins(joint.posBody, joint.negBody, wheel.body, rearAxle)) {
            joint.flags |= kConstraintReleased;
        }
    }
    for (int h = 0; h < model.HingeCount(); ++h) {
        Hinge& hinge = model.GetHinge(h);
        if (rearAxle != nullptr && DamageJoins(hinge.posBody, hinge.negBody, wheel.body, rearAxle)) {
            hinge.flags |= kConstraintReleased;
        }
    }
}
