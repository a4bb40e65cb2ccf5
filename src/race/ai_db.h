#pragma once

// The AI database: the session's waypoint paths, grid, pit and garage positions and the per-waypoint data the
// AI drivers follow. One global object; Enter and Exit are EmptyMethod.
class AIDatabase {
public:
    int Init();
    int Restart();
    void Update();
    int Post();
};

extern AIDatabase gAIDatabase;
