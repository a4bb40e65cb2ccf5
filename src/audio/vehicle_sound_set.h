#pragma once

#include <cstdint>

#include "core/math_helpers.h"

// One car's sounds: engine, tyres, backfires. It lives inside the car's Vehicle.
class VehicleSoundSet {
public:
    // A one-shot play request of the car's sound in slot (loops, gain 0..1, playback-rate factor), for the
    // sound system to start on its next update. Requests past kMaxPending before it takes them are dropped.
    struct OneShot {
        int32_t slot = 0;
        int32_t loops = 0;
        float gain = 0.0f;
        float rate = 0.0f;
    };
    static constexpr int kMaxPending = 16;
    // Slots of the set the vehicle code plays.
    static constexpr int32_t kSlotStarter = 39;
    static constexpr int32_t kSlotLimiter = 40;
    static constexpr int32_t kSlotLaunch = 41;
    // Pseudo-slots of the gear-change sounds, one of each kind chosen at random when it plays.
    static constexpr int32_t kSlotShiftUp = -1;
    static constexpr int32_t kSlotShiftDown = -2;

    // Plays one of the car's backfire sounds at random.
    void PlayBackfire();
    void Trigger(int32_t slot, int32_t loops, float gain, float rate);
    void PlayShiftUp() { Trigger(kSlotShiftUp, 0, 1.0f, 1.0f); }
    void PlayShiftDown() { Trigger(kSlotShiftDown, 0, 1.0f, 1.0f); }

    OneShot pending[kMaxPending];
    int32_t pendingCount = 0;

    // 1 while the in-car sounds are used.
    uint8_t inCarMode = 0;

    // Emitter inputs, written by the car every frame: world position (m), orientation, world velocity (m/s),
    // engine speed (rad/s), throttle 0..1.
    float position[3] = {};
    Matrix3 orientation = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
    float velocity[3] = {};
    float engineSpeed = 0.0f;
    float throttle = 0.0f;
};
