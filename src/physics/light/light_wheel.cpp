#include "physics/light/light_wheel.h"

#include <cmath>
#include <numbers>

#include "physics/ground/hat_tree.h"
#include "physics/light/light_math.h"

namespace {

using light_math::Cross;
using light_math::Dot;
using light_math::MaxOf;
using light_math::MinOf;
using light_math::RotateBack;

// The ground a wheel looks for lies at most this far above the wheel point (m): a kerb, never a bridge.
constexpr double kRiseLimit = static_cast<double>(1.2f);
// Normals closer to vertical than this count as level ground: no tilt of the tyre's axes.
constexpr float kLevelNormal = 0.985f;
// The static hold: spring (N/m) and damper (N s/m) that keep a standing wheel at its anchor, and the
// anchor's reach (squared, m^2: 7.5 cm).
constexpr float kHoldSpring = 16000.0f;
constexpr float kHoldDamper = 1050.0f;
constexpr float kHoldReachSquared = 0.005625f;
// Past 16 pi the angle is taken modulo 2 pi, so that it never loses its precision.
constexpr float kAngleWrap = 50.265484f;
// Past the slip of its peak a tyre spinning or locked grips less along the road, as the tyre files' driving
// and braking curves fall: by this share of the peak at this many times the peak slip, in a straight line
// from the peak. Without it a wheel spun far past the peak drove as hard as one held at it, and the
// computer's cars left the grid a fifth quicker than the player's car with its launch control; with it the
// two agree.
constexpr float kSlideLoss = 0.13f;
constexpr float kSlideSpan = 3.0f;
constexpr float kWheelTwoPi = 2.0f * std::numbers::pi_v<float>;

void Normalise(float (&v)[3]) {
    const float length = std::sqrt(Dot(v, v));
    if (length > 0.0f) {
        for (float& c : v) {
            c /= length;
        }
    }
}

} // namespace

void LightWheel::ResetState() {
    for (int i = 0; i < 3; ++i) {
        worldPoint[i] = 0.0f;
        pointVelocity[i] = 0.0f;
        groundNormal[i] = 0.0f;
        contactPoint[i] = 0.0f;
        tyreForce[i] = 0.0f;
    }
    centre[1] = restHeight;
    rotation = steerAngle = spinRate = travel = 0.0f;
    load = frictionLimit = driveTorque = brakeTorque = brakeTemperature = 0.0f;
    compression = rigidLoad = slipSpeed = 0.0f;
    frictionUsage = 1.0f;
    staticAnchor[0] = staticAnchor[1] = kNoAnchor;
    patch = -1;
}

void LightWheel::Contact(const Matrix3& orientation, const float (&position)[3], const HatTree* ground) {
    float worldNormal[3] = {0.0f, 1.0f, 0.0f};
    float distance = 1e37f;
    HatQuery query;
    query.x = worldPoint[0];
    query.y = worldPoint[1];
    query.z = worldPoint[2];
    query.riseLimit = kRiseLimit;
    query.tolerance = 1e37;
    query.patch = patch;
    if (ground != nullptr && ground->GetHeightAndNormal(query, worldNormal) != nullptr) {
        distance = static_cast<float>(((static_cast<double>(worldPoint[1]) - query.height) - contactOffset) *
                                      static_cast<double>(worldNormal[1]));
        patch = query.patch;
    } else {
        worldNormal[0] = 0.0f;
        worldNormal[1] = 1.0f;
        worldNormal[2] = 0.0f;
        patch = -1;
    }
    RotateBack(orientation, worldNormal, groundNormal);
    float c = radius - distance;
    compression = c;
    if (c < 0.0f) {
        load = 0.0f;
        travel = 0.0f;
        return;
    }
    float normalSpeed = Dot(pointVelocity, groundNormal);
    const float ny = groundNormal[1];
    if (ny <= kLevelNormal) {
        // On a slope a fast approach is softened, so that a kerb's face does not launch the car.
        const float speed = std::fabs(normalSpeed);
        if (speed > normalSpeedLimit) {
            const float scale = 2.0f * normalSpeedLimit / (speed + normalSpeedLimit);
            normalSpeed *= scale;
            c *= scale;
            compression = c;
        }
        travel = travelRatio * c * ny;
        float offset[3];
        for (int i = 0; i < 3; ++i) {
            offset[i] = worldPoint[i] - worldNormal[i] * distance - position[i];
        }
        RotateBack(orientation, offset, contactPoint);
    } else {
        travel = travelRatio * c;
        contactPoint[0] = centre[0];
        contactPoint[1] = restHeight + travel - radius;
        contactPoint[2] = centre[2];
    }
    load = springRate * c - damperRate * normalSpeed;
}

void LightWheel::TyreForce(const Matrix3& orientation, float steerCos, float steerSin, float dt) {
    const float(&n)[3] = groundNormal;
    float lateral[3];
    float along[3];
    const bool level = n[1] > kLevelNormal;
    if (level) {
        // Set a component at a time: arrays copied whole here went through memory and stalled.
        lateral[0] = steerCos;
        lateral[1] = 0.0f;
        lateral[2] = -steerSin;
        along[0] = steerSin;
        along[1] = 0.0f;
        along[2] = steerCos;
    } else if (std::fabs(n[0]) >= 0.7071067811865476f) {
        const float heading[3] = {steerSin, 0.0f, steerCos};
        Cross(n, heading, lateral);
        Normalise(lateral);
        Cross(lateral, n, along);
    } else {
        const float side[3] = {steerCos, 0.0f, -steerSin};
        Cross(side, n, along);
        Normalise(along);
        Cross(n, along, lateral);
    }
    const float lateralSpeed = Dot(lateral, pointVelocity);
    const float alongSpeed = Dot(along, pointVelocity);
    slipSpeed = alongSpeed - radius * spinRate;

    brakeTorque += rollingResistance * load;
    frictionLimit = gripAtZeroLoad * (1.0f + loadSensitivity * MinOf(load, loadCap)) * load;
    if (!(frictionLimit > 0.0f)) {
        frictionLimit = 0.0f;
        frictionUsage = 0.0f;
        tyreForce[0] = tyreForce[1] = tyreForce[2] = 0.0f;
        return;
    }
    frictionUsage = 1.0f;
    const float limitSquared = frictionLimit * frictionLimit;

    float lateralForce = 0.0f;
    float alongForce = 0.0f;
    bool held = false;
    if (spinRate == 0.0f) {
        // A wheel that stands still holds the road where it stopped, like a tyre's grip does at rest.
        const float offsetWorld[3] = {staticAnchor[0] - worldPoint[0], 0.0f, staticAnchor[1] - worldPoint[2]};
        if (offsetWorld[0] * offsetWorld[0] + offsetWorld[2] * offsetWorld[2] < kHoldReachSquared) {
            float offset[3];
            RotateBack(orientation, offsetWorld, offset);
            const float fl = kHoldSpring * Dot(offset, lateral) - kHoldDamper * lateralSpeed;
            const float fg = kHoldSpring * Dot(offset, along) - kHoldDamper * alongSpeed;
            if (fl * fl + fg * fg < limitSquared) {
                lateralForce = fl;
                alongForce = fg;
                held = true;
            }
        }
    }
    if (!held) {
        staticAnchor[0] = worldPoint[0];
        staticAnchor[1] = worldPoint[2];
        const float speed = MaxOf(std::sqrt(lateralSpeed * lateralSpeed + alongSpeed * alongSpeed), 1.0f);
        const float gain = -(frictionLimit / speed) * slipStiffness;
        lateralForce = gain * lateralSpeed;
        alongForce = gain * slipSpeed;
        const float squared = lateralForce * lateralForce + alongForce * alongForce;
        if (squared > limitSquared) {
            const float scale = frictionLimit / std::sqrt(squared);
            lateralForce *= scale;
            alongForce *= scale;
            frictionUsage = scale;
            brakeTorque *= 0.75f + 0.25f * scale;
        }
        // In units of the peak slip.
        const float slip = std::fabs(slipSpeed) * slipStiffness / speed;
        if (slip > 1.0f) {
            alongForce *= 1.0f - kSlideLoss * MinOf((slip - 1.0f) / kSlideSpan, 1.0f);
        }
        // The wheel's own torques would carry it past the road speed within the sub-step: the tyre then
        // takes only what brings it there.
        float wheelTorque = driveTorque - alongForce * radius;
        wheelTorque += spinRate > 0.0f ? -brakeTorque : brakeTorque;
        const float change = 2.0f * dt * inverseEffectiveInertia * radius * wheelTorque;
        const float after = slipSpeed - change;
        if (slipSpeed * after < 0.0f) {
            const float cut = std::fabs(after / (change * radius) * wheelTorque);
            if (alongForce > 0.0f) {
                alongForce = MaxOf(alongForce - cut, 0.0f);
            } else {
                alongForce = MinOf(alongForce + cut, 0.0f);
            }
        }
    }
    driveTorque -= alongForce * radius;
    for (int i = 0; i < 3; ++i) {
        tyreForce[i] = lateralForce * lateral[i] + alongForce * along[i];
    }
    if (level) {
        tyreForce[1] = 0.0f;
    }
}

void LightWheel::IntegrateSpin(float dt) {
    centre[1] = restHeight + travel;
    const float wheelTorque = spinRate > 0.0f ? driveTorque - brakeTorque : driveTorque + brakeTorque;
    const float alpha = wheelTorque * inverseEffectiveInertia;
    const float change = alpha != 0.0f ? alpha * dt : 0.0f;
    const bool stops = (change >= 0.0f && -change < spinRate && spinRate <= 0.0f) ||
                       (change < 0.0f && 0.0f <= spinRate && spinRate < -change);
    if (stops) {
        // alpha is not zero here: a zero change stops nothing.
        const float reach = -spinRate / alpha;
        rotation += reach * spinRate;
        spinRate = 0.0f;
        if (std::fabs(driveTorque) > brakeTorque) {
            const float rest = (dt - reach) * inverseEffectiveInertia;
            spinRate =
                driveTorque > 0.0f ? rest * (driveTorque - brakeTorque) : rest * (driveTorque + brakeTorque);
        }
    } else {
        rotation += dt * spinRate;
        spinRate += change;
    }
    if (std::fabs(rotation) > kAngleWrap) {
        rotation = std::fmod(rotation, kWheelTwoPi);
    }
}
