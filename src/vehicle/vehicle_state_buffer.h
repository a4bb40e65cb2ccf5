#pragma once

#include "game/game_message.h"

// The two newest state samples of a remote or replayed car, kept so that its pose can be extrapolated.
class VehicleStateBuffer {
public:
    static constexpr float kEmptyNewer = 1e38f;
    static constexpr float kEmptyOlder = -1e38f;

    VehicleStateBuffer() { Reset(); }

    // Both samples empty.
    void Reset();
    void Clear() { Reset(); }
    void ClearOlder() { older.time = kEmptyOlder; }
    void ClearNewer() { newer.time = kEmptyNewer; }
    bool HasOlder() const { return older.time != kEmptyOlder; }
    bool HasNewer() const { return newer.time != kEmptyNewer; }
    // Keeps the samples that bracket t (s): a message at or before t replaces the older sample when it is
    // later than that sample; a message after t replaces the newer sample when it is not later than it.
    void Insert(float t, const GameMessage& message);

    // Time (s) of the last message stored.
    float lastTime = 0.0f;
    int32_t sessionIndex = 0;
    GameMessage newer;
    GameMessage older;
};
