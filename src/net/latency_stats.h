#pragma once

#include "game/game_message.h"

// Per-car latency of a network session: every received message about a car gives, at most every 0.5 s, a
// sample of how late it arrived (the receiver's session time less the sender's stamp); the latency is the
// mean of the middle third of the last 16 samples. A car late by more than the collision threshold gets a
// time correction. Main thread only.
class LatencyStats {
public:
    static constexpr int kSlots = 104;
    static constexpr int kWindow = 16;
    static constexpr float kUnknown = 9.999f;

    LatencyStats() { Reset(); }
    void Reset();
    void ResetSlot(int slot);
    // Records a received message (its slot byte names the car) at session time now, and clamps the
    // message's time into [now - threshold, now] after applying the slot's time correction.
    void RecordMessage(GameMessage& message, float now, float threshold);
    // Every slot's silence and sample age grow by dt.
    void Advance(float dt);
    // The latency of a remote car's slot in seconds; a car that is not remote has 0. True only with a full
    // window; with fullWindowOnly and fewer samples, kUnknown.
    bool GetLatency(int slot, bool remote, bool fullWindowOnly, float threshold, float* out);
    bool GetTimeCorrection(int slot, float* out) const;
    float Silence(int slot) const { return slot >= 0 && slot < kSlots ? slots_[slot].silence : 0.0f; }
    int SampleCount(int slot) const { return slot >= 0 && slot < kSlots ? slots_[slot].count : 0; }

private:
    struct Slot {
        float silence = 0.0f;
        float sampleAge = 0.0f;
        int count = 0;
        int position = 0;
        float samples[kWindow] = {};
        float correction = 0.0f;
        float cached = -1.0f;
    };
    Slot slots_[kSlots];
};
