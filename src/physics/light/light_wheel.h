#pragma once

#include <cstddef>
#include <cstdint>

#include "core/math_helpers.h"

class HatTree;

// One wheel of a car's light model (the single-precision model of computer-driven cars, whose record every
// car shares): a spring-damper with a rigid share for the vertical load and a friction-circle tyre.
// Car frame: +x left, +y up, +z rearward. Lengths m, speeds m/s, angles rad, spin rad/s (negative while
// rolling forward), forces N, torques N m, temperatures K.
struct alignas(64) LightWheel {
    // The static anchor's coordinates while there is none.
    static constexpr float kNoAnchor = 1e37f;

    // A tick's sub-steps read and write the first three cache lines of the record and nothing after them;
    // what only the set-up, the once-a-second upkeep, the brakes' eight-times-a-second heat and rare
    // events read follows, so that in a large field the step brings three lines of each wheel back from
    // further away instead of four. What the frame's presentation, the effects and the drivers read of a
    // wheel leads, in one cache line.
    float worldPoint[3] = {};
    // Centre in the car frame; centre[1] is the current height (rest height + suspension travel).
    float centre[3] = {};
    float rotation = 0.0f;
    float steerAngle = 0.0f;
    float spinRate = 0.0f;
    float frictionLimit = 0.0f;
    // 1 within the friction limit, else the scale applied to the tyre force (the locally driven car: its
    // high-detail tyre's slip usage, 1 in its linear range).
    float frictionUsage = 1.0f;
    // The tread's speed along the road against the wheel's rolling (m/s), from the last tyre force.
    float slipSpeed = 0.0f;
    float radius = 0.0f;
    // The height-tree patch of the last ground query, tried first by the next one; -1 when the last query
    // found no ground.
    int32_t patch = -1;

    float pointVelocity[3] = {}; // car frame
    float travel = 0.0f;
    float groundNormal[3] = {}; // car frame
    float load = 0.0f;
    float driveTorque = 0.0f;
    // Brake and rolling-resistance torque.
    float brakeTorque = 0.0f;
    float restHeight = 0.0f;
    // The spin inertia with the wheel's share of the engine's through the engaged gear: its inverse.
    float inverseEffectiveInertia = 0.0f;
    // Compression of the tyre and spring together (m): the unloaded radius less the centre's height above
    // the ground, negative while the wheel is off the ground.
    float compression = 0.0f;
    // Share of the compression the suspension takes (the rest is the tyre's).
    float travelRatio = 0.0f;
    // The share of the vertical force the body's force balance puts on this wheel, from the last sub-step.
    float rigidLoad = 0.0f;
    float rigidShareForce = 0.0f;
    float rigidShareX = 0.0f;
    float rigidShareZ = 0.0f;
    // Longitudinal and lateral force per unit of slip, in units of the friction limit.
    float slipStiffness = 0.0f;
    // Friction coefficient at zero load, its change with load (per N) and the load beyond which it stops
    // changing (N).
    float gripAtZeroLoad = 0.0f;
    float loadSensitivity = 0.0f;
    float loadCap = 0.0f;
    // Rolling-resistance torque per newton of load (m).
    float rollingResistance = 0.0f;
    // World x, z where a wheel that stands still holds the road; kNoAnchor when there is none.
    float staticAnchor[2] = {kNoAnchor, kNoAnchor};
    float contactPoint[3] = {}; // car frame
    float tyreForce[3] = {};    // car frame
    float contactOffset = 0.0f;
    float springRate = 0.0f; // N/m
    float damperRate = 0.0f; // N s/m

    // Read on a slope only (m/s).
    float normalSpeedLimit = 0.0f;
    float brakeTemperature = 0.0f;
    float spinInertia = 0.0f; // kg m^2
    // The spin inertia with the wheel's share of the engine's through the engaged gear.
    float effectiveInertia = 0.0f;
    float inverseAxleBrakeTorque = 0.0f;
    float staticWeightFraction = 0.0f;
    // The tyre's compound: its friction dry and wet, its wear (1 new) and the wear per unit of load and time
    // the computer-driven cars' upkeep takes off.
    int32_t compound = 0;
    float dryGrip = 0.0f;
    float wetGrip = 0.0f;
    float wear = 1.0f;
    float aiWear = 0.0f;

    // Zeroes what moves (pose, speeds, loads, forces, temperatures, the patch hint) and puts the scale
    // factors back to 1; the set-up values stay.
    void ResetState();

    // The ground under the wheel point and the spring's load from it. The point, its velocity and the
    // steering are those of this sub-step; orientation and position are the body's. Without ground (or
    // without a tree) the wheel hangs free.
    void Contact(const Matrix3& orientation, const float (&position)[3], const HatTree* ground);
    // The friction-circle tyre force at the contact (car frame, in tyreForce) from the slip of the wheel
    // point against the road, for a wheel steered by the angle of that cosine and sine and a sub-step of dt
    // (s); adds the rolling resistance to the brake torque and takes the tyre's reaction off the drive
    // torque.
    void TyreForce(const Matrix3& orientation, float steerCos, float steerSin, float dt);
    // The spin over a sub-step of dt (s), after the body has moved: a spin that would cross zero under the
    // brake stops at zero and turns again only when the drive torque beats the brake.
    void IntegrateSpin(float dt);
};

// A sub-step reads and writes only the first three cache lines of a wheel.
static_assert(offsetof(LightWheel, damperRate) + sizeof(float) <= 192);
