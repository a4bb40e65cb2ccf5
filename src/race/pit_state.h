#pragma once

#include <cstdint>

struct GameMessage;
struct PitCrew;

// One car's pit data: its pit and garage spot, the automatic-pit state and its pit crews. It lives inside
// the car's VehicleSlot.
class VehiclePitState {
public:
    void Reset();
    // A pit request of a remote car: request state, commentary, crew and rig set-up at the pit spot.
    void ApplyRequest(const GameMessage& message);

    // -1 while the car has no spot.
    int32_t pitIndex = -1;
    int32_t garageIndex = -1;
    // Set while the car is driven through the pit lane automatically.
    uint8_t autoPitState = 0;
    // The car's first pit crew; owned by the pit-crew code, null when the car has none.
    PitCrew* firstCrew = nullptr;
};
