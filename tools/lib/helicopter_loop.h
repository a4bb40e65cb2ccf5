#pragma once

#include "lib/anm_writer.h"

// The television helicopter's flight loop: one channel that carries the whole mesh round a level circle
// above the circuit, nose along the flight, in keys evenly spread over the loop's time. The channel is
// channel 0, so a mesh without bones follows it as a whole.
namespace tools {

struct HelicopterLoopOptions {
    float centre[3] = {0.0f, 0.0f, 0.0f}; // m, world
    float radius = 150.0f;                // m
    float height = 60.0f;                 // m above the centre
    float seconds = 40.0f;                // one loop
    int keys = 80;
};

AnmAnimation HelicopterLoop(const HelicopterLoopOptions& options);

} // namespace tools
