#pragma once

#include <cstdint>

// The AI database: the session's waypoint paths, grid, pit and garage positions and the per-waypoint data the
// AI drivers follow. One global object; Enter and Exit are EmptyMethod.
class AIDatabase {
public:
    int Init();
    int Restart();
    void Update();
    int Post();

    // Waypoints of the loaded path (0 while none is loaded); effects sized by the path read it.
    int32_t waypointCount = 0;
};

extern AIDatabase gAIDatabase;
