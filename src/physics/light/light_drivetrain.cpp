#include <algorithm>
#include <cmath>

#include "physics/light/light_math.h"
#include "physics/light/light_model.h"

namespace {

using light_math::InverseOrZero;
using light_math::MaxOf;
using light_math::MinOf;

// While a shift is under way the throttle is governed towards the engine speed of the new gear: this
// offset (rad/s) and gain (per rad/s).
constexpr float kShiftBlipOffset = 50.0f;
constexpr float kShiftBlipGain = 0.01f;

// value limited to low..high; high wins when the two cross (a car whose idle lies above its rev limit).
float Limit(float value, float low, float high) {
    return MinOf(MaxOf(value, low), high);
}

} // namespace

int LightModel::RatioIndex(int gearNumber) {
    // Reverse is index 0, forward gear g index g.
    return std::clamp(gearNumber < 0 ? 0 : gearNumber, 0, kGearSlots - 1);
}

float LightModel::MeanDrivenSpin() const {
    switch (driveType) {
    case kDriveAll:
        return (wheels[0].spinRate + wheels[1].spinRate + wheels[2].spinRate + wheels[3].spinRate) * 0.25f;
    case kDriveFront:
        return (wheels[0].spinRate + wheels[1].spinRate) * 0.5f;
    default:
        return (wheels[2].spinRate + wheels[3].spinRate) * 0.5f;
    }
}

void LightModel::TorqueAt(float speed, float& closed, float& span) const {
    closed = 0.0f;
    span = 0.0f;
    const int rows = static_cast<int>(torqueTable.size());
    if (rows == 0) {
        return;
    }
    if (rows == 1) {
        closed = torqueTable[0].closedThrottle;
        span = torqueTable[0].throttleSpan;
        return;
    }
    // Between 0 and the rev limit every speed has two rows around it; a speed set from outside is held to
    // the table's ends rather than read beyond them.
    const float x = speed / kTorqueRowSpacing;
    int i = 0;
    float f = 0.0f;
    if (x >= static_cast<float>(rows - 1)) {
        i = rows - 2;
        f = 1.0f;
    } else if (x > 0.0f) {
        i = static_cast<int>(x);
        f = x - static_cast<float>(i);
    }
    const LightTorqueEntry& a = torqueTable[static_cast<size_t>(i)];
    const LightTorqueEntry& b = torqueTable[static_cast<size_t>(i) + 1];
    closed = a.closedThrottle + f * (b.closedThrottle - a.closedThrottle);
    span = a.throttleSpan + f * (b.throttleSpan - a.throttleSpan);
}

void LightModel::BeginLightSubstep() {
    for (int i = 0; i < 3; ++i) {
        force[i] = 0.0f;
        torque[i] = 0.0f;
    }
    if (shiftTimer > 0.0f) {
        UpdateShiftTimer();
    }
    if (gear != previousGear) {
        previousGear = gear;
        totalRatio = gear == 0 ? 0.0f : gearRatios[RatioIndex(gear)];
        // The engine turns with the driven wheels through the gear: its inertia counts on them.
        const float geared = totalRatio * totalRatio * engineInertia;
        const auto give = [this](int w, float value) {
            wheels[w].effectiveInertia = value;
            wheels[w].inverseEffectiveInertia = InverseOrZero(value);
        };
        switch (driveType) {
        case kDriveAll:
            for (int w = 0; w < kWheelCount; ++w) {
                give(w, geared * 0.25f + wheels[w].spinInertia);
            }
            break;
        case kDriveFront:
            give(0, geared * 0.5f + wheels[0].spinInertia);
            give(1, geared * 0.5f + wheels[0].spinInertia);
            break;
        default:
            give(2, geared * 0.5f + wheels[2].spinInertia);
            give(3, geared * 0.5f + wheels[2].spinInertia);
            break;
        }
    }
}

void LightModel::UpdateShiftTimer() {
    shiftTimer -= aiSubstep;
    if (shiftTimer <= 0.0f) {
        gear = requestedGear;
        return;
    }
    // Blip or lift the throttle towards the engine speed the new gear will want.
    float target = 0.0f;
    if (launchFlag != 0 && requestedGear == 1) {
        target = launchSpeed;
    } else {
        target = -MeanDrivenSpin() * gearRatios[RatioIndex(requestedGear)];
    }
    throttle = std::clamp((target - engineSpeed + kShiftBlipOffset) * kShiftBlipGain, 0.0f, 1.0f);
}

void LightModel::UpdateEngineAndBrakes() {
    const float dt = aiSubstep;
    for (LightWheel& wheel : wheels) {
        wheel.driveTorque = 0.0f;
    }
    if (engineSpeed == 0.0f) {
        // A stopped engine holds the car on its brakes until the starter has run.
        brake = 1.0f;
        if (starterTimer > 0.0f) {
            const float before = starterTimer;
            starterTimer -= dt;
            if (before > starterTiming[2] && starterTimer <= starterTiming[2] && engineSpeed < idleSpeed) {
                starterSoundDue = 1;
            }
            if (starterTimer <= 0.0f && engineSpeed < idleSpeed) {
                engineSpeed = idleSpeed;
            }
        }
    }
    for (int w = 0; w < kWheelCount; ++w) {
        const LightBrakeAxle& axle = brakes[w < 2 ? 0 : 1];
        wheels[w].brakeTorque = axle.maxTorque * brake + axle.frictionTorque;
    }
    if (fuel <= 0.0f) {
        throttle = 0.0f;
    }
    TorqueAt(engineSpeed, closedThrottleTorque, throttleSpan);
    engineTorque = closedThrottleTorque + throttleSpan * throttle;
    if (gear == 0 || engineSpeed <= 0.0f) {
        return;
    }
    float drive = -engineTorque * totalRatio;
    // The clutch slips only one way: an engine slower than its wheels can only brake them, a faster one
    // only drive them.
    if (wheelEngineSpeed != engineSpeed) {
        if (engineSpeed <= wheelEngineSpeed ? engineTorque > 0.0f : engineTorque < 0.0f) {
            drive = 0.0f;
        }
    }
    switch (driveType) {
    case kDriveAll:
        for (LightWheel& wheel : wheels) {
            wheel.driveTorque = drive * 0.25f;
        }
        break;
    case kDriveFront:
        wheels[0].driveTorque = wheels[1].driveTorque = drive * 0.5f;
        break;
    default:
        wheels[2].driveTorque = wheels[3].driveTorque = drive * 0.5f;
        break;
    }
}

void LightModel::UpdateEngineSpeed() {
    const float dt = aiSubstep;
    drivenWheelSpin = MeanDrivenSpin();
    wheelEngineSpeed = -totalRatio * drivenWheelSpin;
    const bool running = fuel > 0.0f && engineSpeed != 0.0f;
    if (running) {
        if (gear == 0) {
            engineSpeed += engineTorque * inverseEngineInertia * dt;
        } else if (gear == 1 && launchFlag != 0) {
            // The launch holds the engine at the speed the throttle asks for while the wheels are slower.
            const float held = MinOf(idleSpeed + (launchSpeed - idleSpeed) * throttle, engineSpeed);
            engineSpeed = MaxOf(held, wheelEngineSpeed);
        } else {
            engineSpeed = wheelEngineSpeed;
        }
        engineSpeed = Limit(engineSpeed, idleSpeed, revLimit);
    } else if (engineSpeed > 0.0f) {
        // Out of fuel, the engine runs down under its closed-throttle torque.
        engineSpeed = MaxOf(engineSpeed + engineTorque * inverseEngineInertia * dt, 0.0f);
    } else {
        engineSpeed = 0.0f;
    }
}

LightModel::ShiftResult LightModel::ShiftGear(int requested) {
    launchFlag = 0;
    if (gearboxStuck != 0 || requested < -1 || requested > std::min(forwardGears, kMaxForwardGears)) {
        return kShiftNone;
    }
    if (requested == 0) {
        requestedGear = 0;
        shiftTimer = 0.0f;
        gear = 0;
        return kShiftNeutral;
    }
    if (shiftTimer > 0.0f) {
        return kShiftNone;
    }
    ShiftResult result = kShiftDown;
    if (requested > gear) {
        result = kShiftUp;
        shiftTimer = shiftTimeUp;
        if (gear == 0 && requested == 1) {
            launchFlag = 1;
        }
    } else {
        shiftTimer = shiftTimeDown;
    }
    requestedGear = requested;
    gear = 0;
    // Only a running timer completes a shift: a car without shift time takes its gear at once instead of
    // staying in neutral.
    if (!(shiftTimer > 0.0f)) {
        shiftTimer = 0.0f;
        gear = requested;
    }
    return result;
}
