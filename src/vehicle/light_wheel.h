#pragma once

struct HatPatch;

// One wheel of a car's light model (the model of computer-driven cars, which the other cars' records share).
// Car frame: +x left, +y up, +z rearward. Lengths m, speeds m/s, angles rad, spin rad/s, forces N, torques
// N m, temperatures K.
struct LightWheel {
    float worldPoint[3] = {};
    // Centre in the car frame; centre[1] is the current height (rest height + suspension travel).
    float centre[3] = {};
    float pointVelocity[3] = {}; // car frame
    float rotation = 0.0f;
    float steerAngle = 0.0f;
    float spinRate = 0.0f; // negative while rolling forward
    float travel = 0.0f;
    float groundNormal[3] = {}; // car frame
    float load = 0.0f;
    float frictionLimit = 0.0f;
    // 1 within the friction limit, else the scale applied to the tyre force.
    float frictionUsage = 1.0f;
    float driveTorque = 0.0f;
    float brakeTorque = 0.0f;
    float brakeTemperature = 0.0f;
    float restHeight = 0.0f;
    float spinInertia = 0.0f;
    float effectiveInertia = 0.0f;
    float inverseEffectiveInertia = 0.0f;
    float substep = 0.0f; // s
    float compression = 0.0f;
    float travelRatio = 0.0f;
    float normalSpeedLimit = 0.0f;
    float rigidLoad = 0.0f;
    float rigidShareForce = 0.0f;
    float rigidShareX = 0.0f;
    float rigidShareZ = 0.0f;
    float radius = 0.0f;
    float slipStiffness = 0.0f;
    float inverseAxleBrakeTorque = 0.0f;
    float gripAtZeroLoad = 0.0f;
    float loadSensitivity = 0.0f;
    float loadCap = 0.0f;
    float rollingResistance = 0.0f;
    float steerCos = 1.0f;
    float steerSin = 0.0f;
    // World x, z of the static anchor; 1e37 when there is none.
    float staticAnchor[2] = {1e37f, 1e37f};
    float contactPoint[3] = {}; // car frame
    float tyreForce[3] = {};    // car frame
    float contactOffset = 0.0f;
    // The height-tree patch of the last ground query, tried first by the next one; owned by the height tree.
    const HatPatch* patchHint = nullptr;
    float springRate = 0.0f;
    float damperRate = 0.0f;
    float staticWeightFraction = 0.0f;
    // Grip in use, 0..1, as the model of the car last reported it.
    float grip = 0.0f;

    // Zeroes what moves (pose, speeds, loads, forces, temperatures, the patch hint) and puts the scale
    // factors back to 1; the set-up values stay.
    void ResetState() {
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
        compression = rigidLoad = grip = 0.0f;
        frictionUsage = 1.0f;
        steerCos = 1.0f;
        steerSin = 0.0f;
        staticAnchor[0] = staticAnchor[1] = 1e37f;
        patchHint = nullptr;
    }
};
