#pragma once

#include <cstdint>

// The hooks through which race events reach the commentary, with per-car statistics. One global object.
class CommentaryStats {
public:
    static constexpr int kSlotCount = 104;
    // Retirement kinds: 0 engine, 1 brakes, 2 gearbox, 3 suspension; -1 none.
    static constexpr int32_t kNoRetirement = -1;
    // A contact counts when it is at least this strong (N s) and both cars were clear of contacts this long
    // (s) before.
    static constexpr float kContactStrength = 1250.0f;
    static constexpr float kContactQuiet = 2.0f;

    // Resets the statistics of all 104 slots.
    void Reset();
    // A car's mechanical failure that retires it, for the commentary's phrase; a slot outside 0..103 is
    // ignored.
    void OnRetirement(int slot, int32_t kind);
    // A contact between the cars of two slots with its impulse (N s), at the session time: when it is strong
    // enough and both cars had no counted contact in the last 2 s, both record it (time, strength and each
    // other as partner). Nothing after the race (phase 8) or for a slot outside 0..103.
    void OnContact(int slot, int otherSlot, float strength);
    // A car lost a part (0..13 as the vehicle graphics number them, anything else kept as given): the
    // session time and the part are kept for the commentary. A slot outside 0..103 is ignored.
    void OnPlayerIncident(int slot, int part);

    struct CarStats {
        int32_t retirement = kNoRetirement;
        float lastContactTime = -1e30f; // s
        float lastContactStrength = 0.0f;
        int32_t contactPartner = -1;
        float lastIncidentTime = -1e30f; // s
        int32_t lastIncidentPart = -1;
        int32_t incidents = 0;
    };
    CarStats cars[kSlotCount];
};

extern CommentaryStats gCommentaryStats;
