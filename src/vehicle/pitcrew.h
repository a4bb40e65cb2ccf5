#pragma once

#include <cstdint>

// One animated pit crew of a car.
struct PitCrew {
    // The value a crew has after being placed.
    static constexpr int32_t kStatePlaced = 2;

    int32_t state = 0;
};
