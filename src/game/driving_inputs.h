#pragma once

#include <cstdint>

#include "game/input_elements.h"

class PlayerFile;

// The rates at which key- or button-driven driving controls move, from the player profile: each is the
// change per 0.1 s (a rate r moves the value by r x dt x 10 in a step of dt seconds).
struct DrivingRates {
    float steering = 0.2f;
    float throttle = 0.5f;
    // Also the handbrake's.
    float brake = 0.5f;
    float clutch = 0.2f;
    // With it set, releasing every gear control requests neutral.
    bool gearSelectButtonHold = false;

    // "Keyboard Steering", "Keyboard Throttle", "Keyboard Brake", "Keyboard Clutch", "Gear Select Button
    // Hold".
    static DrivingRates FromPlayerFile(const PlayerFile& profile);
};

// What the locally driven car's physics consumes, derived from the driving controls. Controls on axes pass
// their value through; controls on keys or buttons ramp towards their target, so a keyboard driver gets
// smooth pedals and steering. Kept inside the input manager between calls: nothing resets the values but
// the ramps themselves, across sessions and front-end visits.
struct DrivingInputs {
    static constexpr int32_t kNoGear = -2;
    static constexpr int32_t kReverse = -1;
    static constexpr int32_t kNeutral = 0;

    // One physics step of dt seconds with this frame's control records (indexed by ControlId).
    void Update(const Control (&controls)[kControlCount], const DrivingRates& rates, float dt);
    // gearControlsBound := 0 when the reverse and the seven forward gear controls are all on the unbound
    // key, else 1. Once per session, when the bindings are final.
    void SetGearControlsBound(const Control (&controls)[kControlCount]);

    float throttle = 0.0f;  // 0..1
    float brake = 0.0f;     // 0..1
    float handbrake = 0.0f; // 0..1
    float steering = 0.0f;  // -1 left .. 1 right
    float clutch = 0.0f;    // 0..1, 1 = pedal fully in
    // -2 no request, -1 reverse, 0 neutral, 1..7. Only changes while gearControlsBound is 1.
    int32_t requestedGear = kNoGear;
    uint8_t gearControlsBound = 0;
};
