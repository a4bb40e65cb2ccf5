#pragma once

#include <cstdint>

#include "core/math_helpers.h"

// One car's sounds: engine, tyres, backfires. It lives inside the car's Vehicle.
class VehicleSoundSet {
public:
    // Plays one of the car's backfire sounds at random.
    void PlayBackfire();

    // 1 while the in-car sounds are used.
    uint8_t inCarMode = 0;

    // Emitter inputs, written by the car every frame: world position (m), orientation, world velocity (m/s),
    // engine speed (rad/s), throttle 0..1.
    float position[3] = {};
    Matrix3 orientation = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
    float velocity[3] = {};
    float engineSpeed = 0.0f;
    float throttle = 0.0f;
};
