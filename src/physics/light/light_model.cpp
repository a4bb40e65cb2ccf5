#include "physics/light/light_model.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "physics/light/light_math.h"

namespace {

using light_math::Cross;
using light_math::Rotate;
using light_math::RotateBack;

constexpr float kModelGravity = 9.81f; // m/s^2
// The anti-roll bar works only while the car is within about 45.6 degrees of upright.
constexpr float kUprightForAntiRoll = 0.7f;
// A wheel lifted by up to this much (m) still carries a fading part of its rigid share.
constexpr float kRigidFade = 0.05f;

// Drag against the air speed a along one axis: it opposes the motion, quadratic in the speed.
float Drag(float coefficient, float a) {
    return a < 0.0f ? coefficient * a * a : -coefficient * a * a;
}

} // namespace

void LightModel::SetPace(const LightModelPasses& passes, float now) {
    aiSubsteps = std::clamp(passes.aiMinPassesPerTick, 1, kMaxAISubsteps);
    rotationThresholdSquared = passes.aiRotationThreshold * passes.aiRotationThreshold;
    const float n = static_cast<float>(aiSubsteps);
    stepForN = 1.0f / (40.0f * n);
    stepForNPlusOne = 1.0f / (40.0f * (n + 1.0f));
    aiSubstep = stepForN;
    lastUpdateTime = now;
}

void LightModel::StepLightModel(float t, const HatTree* ground) {
    const float spinSquared = angularVelocity[0] * angularVelocity[0] +
                              angularVelocity[1] * angularVelocity[1] +
                              angularVelocity[2] * angularVelocity[2];
    int passes = aiSubsteps;
    aiSubstep = stepForN;
    if (spinSquared > rotationThresholdSquared) {
        passes = aiSubsteps + 1;
        aiSubstep = stepForNPlusOne;
    }
    starterSoundDue = 0;
    for (int i = 0; i < passes; ++i) {
        BeginLightSubstep();
        ApplyAeroAndGravity();
        UpdateEngineAndBrakes();
        UpdateLightWheels(ground);
        IntegrateLightModel(i == passes - 1);
    }
    lastUpdateTime = t;
}

void LightModel::ApplyAeroAndGravity() {
    float wake[3];
    RotateBack(orientation, wakeWind, wake);
    const float air[3] = {localVelocity[0] - wake[0], localVelocity[1] - wake[1], localVelocity[2] - wake[2]};
    const float weight[3] = {0.0f, -kModelGravity * mass, 0.0f};
    float gravity[3];
    RotateBack(orientation, weight, gravity);

    force[0] += gravity[0] + Drag(dragX, air[0]);
    force[1] += gravity[1] + Drag(dragY, air[1]);
    force[2] += gravity[2] + Drag(dragZ, air[2]);
    // The wings and the floor press the car down only while it moves forward.
    if (air[2] < 0.0f) {
        const float pressure = downforce * air[2] * air[2];
        force[1] -= pressure;
        torque[0] += pressure * downforceArm;
    }
}

void LightModel::UpdateLightWheels(const HatTree* ground) {
    for (LightWheel& wheel : wheels) {
        const float rest[3] = {wheel.centre[0], wheel.restHeight, wheel.centre[2]};
        Rotate(orientation, rest, wheel.worldPoint);
        float turn[3];
        Cross(angularVelocity, rest, turn);
        for (int i = 0; i < 3; ++i) {
            wheel.worldPoint[i] += position[i];
            wheel.pointVelocity[i] = localVelocity[i] + turn[i];
        }
    }
    const float steer = steerLock * steering;
    // The steering stays put through a tick's sub-steps: its cosine and sine are those of the last angle
    // unless the angle's bits changed.
    if (std::bit_cast<uint32_t>(steer) != std::bit_cast<uint32_t>(steerTurn.angle)) {
        steerTurn.angle = steer;
        steerTurn.cos = std::cos(steer);
        steerTurn.sin = std::sin(steer);
    }
    for (int w = 0; w < 2; ++w) {
        wheels[w].steerAngle = steer;
    }
    for (int w = 2; w < kWheelCount; ++w) {
        wheels[w].steerAngle = 0.0f;
    }

    // The ground queries need more than single precision far from the origin; the tree answers in double
    // whatever the floating-point unit's mode.
    for (LightWheel& wheel : wheels) {
        wheel.Contact(orientation, position, ground);
    }

    if (orientation.m[1][1] > kUprightForAntiRoll) {
        const float roll =
            (wheels[0].travel - wheels[1].travel + wheels[2].travel - wheels[3].travel) * antiRoll;
        wheels[0].load += roll;
        wheels[2].load += roll;
        wheels[1].load -= roll;
        wheels[3].load -= roll;
    }

    for (LightWheel& wheel : wheels) {
        const float c = wheel.compression;
        const float share = wheel.groundNormal[1] * wheel.rigidLoad;
        if (c >= 0.0f) {
            wheel.load += share;
        } else if (c > -kRigidFade) {
            wheel.load += (c + kRigidFade) * (1.0f / kRigidFade) * share;
        }
        // A wheel pulled off the ground keeps half the pull.
        if (wheel.load < 0.0f) {
            wheel.load *= 0.5f;
        }
    }

    // All four forces first: a force read back the moment its wheel stored it would stall.
    // The front wheels turn with the steering; the rear ones stay straight.
    for (int w = 0; w < kWheelCount; ++w) {
        const bool front = w < 2;
        wheels[w].TyreForce(orientation, front ? steerTurn.cos : 1.0f, front ? steerTurn.sin : 0.0f,
                            aiSubstep);
    }
    for (LightWheel& wheel : wheels) {
        float moment[3];
        Cross(wheel.contactPoint, wheel.tyreForce, moment);
        for (int i = 0; i < 3; ++i) {
            force[i] += wheel.tyreForce[i];
            torque[i] += moment[i];
        }
    }

    // The rigid share of the next sub-step: what the springs leave of the vertical force and of the pitch
    // and roll moments, as they stand now, shared by the wheels' lever arms.
    for (LightWheel& wheel : wheels) {
        wheel.rigidLoad =
            force[1] * wheel.rigidShareForce + torque[0] * wheel.rigidShareX + torque[2] * wheel.rigidShareZ;
    }

    for (LightWheel& wheel : wheels) {
        const float normal[3] = {wheel.load * wheel.groundNormal[0], wheel.load * wheel.groundNormal[1],
                                 wheel.load * wheel.groundNormal[2]};
        float moment[3];
        Cross(wheel.centre, normal, moment);
        for (int i = 0; i < 3; ++i) {
            force[i] += normal[i];
            torque[i] += moment[i];
        }
    }
}

void LightModel::IntegrateLightModel(bool updateAngles) {
    const float dt = aiSubstep;
    for (int i = 0; i < 3; ++i) {
        localAcceleration[i] = force[i] * inverseMass;
    }
    Rotate(orientation, localAcceleration, acceleration);
    for (int i = 0; i < 3; ++i) {
        position[i] += dt * velocity[i];
        velocity[i] += dt * acceleration[i];
    }
    if (updateAngles) {
        angles =
            orientation.RotateAxis(dt * angularVelocity[0], dt * angularVelocity[1], dt * angularVelocity[2]);
    } else {
        orientation.TurnAxis(dt * angularVelocity[0], dt * angularVelocity[1], dt * angularVelocity[2]);
    }
    for (int i = 0; i < 3; ++i) {
        angularVelocity[i] += dt * torque[i] * torqueStabiliser[i] * inverseInertia[i];
    }
    RotateBack(orientation, velocity, localVelocity);
    for (LightWheel& wheel : wheels) {
        wheel.IntegrateSpin(dt);
    }
    UpdateEngineSpeed();
}
