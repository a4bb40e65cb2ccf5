#pragma once

// The table of the cars in the pit lane and the pit boxes. One global object.
class PitStopManager {
public:
    static constexpr int kSlotCount = 104;

    // Both empty the table of cars in the pit lane.
    int Init();
    int Restart();

    int carsInPitLane = 0;
};

extern PitStopManager gPitStopManager;
