#pragma once

#include <cstdint>

// The hooks through which race events reach the commentary, with per-car statistics. One global object.
class CommentaryStats {
public:
    static constexpr int kSlots = 104;
    // Retirement kinds: 0 engine, 1 brakes, 2 gearbox, 3 suspension; -1 none.
    static constexpr int32_t kNoRetirement = -1;

    CommentaryStats() { Reset(); }
    // Resets the statistics of all 104 slots.
    void Reset();
    // A car's mechanical failure that retires it, for the commentary's phrase; a slot outside 0..103 is
    // ignored.
    void OnRetirement(int slot, int32_t kind);

    int32_t retirement[kSlots] = {};
};

extern CommentaryStats gCommentaryStats;
