#pragma once

#include <cstdint>

struct GameMessage;

// Race control: sessions, race phases, start lights, timing, the pit lane and results. One global object,
// main thread only.
class Steward {
public:
    static constexpr int kSlotCount = 104;
    static constexpr uint8_t kNoCar = 255;

    Steward();

    int Setup();
    int Init();
    int Restart();
    void Update();
    int Post();

    // Frees the grid scenery (grid models and signs) when present.
    void FreeGridScenery();
    void ApplyFlagMessage(const GameMessage& message);
    void ApplyPhaseMessage(const GameMessage& message);
    void ApplyStartMessage(const GameMessage& message);

    // 1 while the grid scenery (grid models and signs) is present.
    uint8_t gridScenery = 0;
    // Set to 1 by message 4/33 and to 0 by 4/34.
    uint8_t messageFlag = 0;
    // Set when a car's lap count reaches half of the session's laps, rounded up.
    uint8_t halfDistance = 0;
    // Laps after which a car finishes; INT32_MAX for none.
    int32_t lapLimit = INT32_MAX;
    // Slot of each running position (index 0 the leader); kNoCar where there is none.
    uint8_t runningOrder[kSlotCount];
};

extern Steward gSteward;
