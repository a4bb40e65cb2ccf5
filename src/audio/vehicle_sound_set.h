#pragma once

#include <cstdint>

// One car's sounds: engine, tyres, backfires. It lives inside the car's Vehicle.
class VehicleSoundSet {
public:
    // Plays one of the car's backfire sounds at random.
    void PlayBackfire();

    // 1 while the in-car sounds are used.
    uint8_t inCarMode = 0;
};
