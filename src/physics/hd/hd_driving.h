#pragma once

// Plain records that carry the driver's inputs into a step of the high-detail car and the car's requests,
// effect values and telemetry back out to the game. The model reads no input device, plays no sound and
// posts no message itself: the game fills the inputs before a step and acts on the requests after it.
#include <cstdint>

// The driver's controls for one step, as the game's input layer gives them after ramping digital controls
// by the step length: steering -1..1 (in units of the steering lock), pedals 0..1 (clutch 1 = pressed,
// disengaged), a direct gear request (-2 none, -1 reverse, 0 neutral, 1..7) and the buttons held.
struct HDDriverInputs {
    float steering = 0.0f;
    float throttle = 0.0f;
    float brake = 0.0f;
    float handbrake = 0.0f;
    float clutch = 0.0f;
    int32_t gearRequest = -2;
    bool shiftUp = false;
    bool shiftDown = false;
    bool neutral = false;
    bool launchControl = false;
    bool tcOverride = false;
};

// The game's shared table of random numbers: the next uniform value in [0, 1) and the next signed value in
// [-1, 1), each advancing the one shared cursor, and the uniform value at an index of the caller's (0..255,
// wrapped; the cursor untouched). Null functions draw 0. The context belongs to the game.
struct HDRandomSource {
    float (*uniform)(void* context) = nullptr;
    float (*signedValue)(void* context) = nullptr;
    float (*uniformAt)(void* context, int index) = nullptr;
    void* context = nullptr;

    double Uniform() const { return uniform != nullptr ? uniform(context) : 0.0; }
    double Signed() const { return signedValue != nullptr ? signedValue(context) : 0.0; }
    double UniformAt(int index) const { return uniformAt != nullptr ? uniformAt(context, index & 255) : 0.0; }
};

// What the car asks of the game since the game last took its requests: sounds of the car's sound set, a
// backfire event, a retirement reason for the scoring and the engine's death for the commentary.
struct HDCarRequests {
    // Sound-set slots the car triggers.
    static constexpr int32_t kSoundStarter = 39;
    static constexpr int32_t kSoundLimiter = 40;
    static constexpr int32_t kSoundLaunch = 41;
    // Pseudo-slots: a random gear-change sound up or down.
    static constexpr int32_t kSoundShiftUp = -1;
    static constexpr int32_t kSoundShiftDown = -2;
    static constexpr int kMaxSounds = 8;

    struct Sound {
        int32_t slot = 0;
        int32_t priority = 0; // 0..3
        float gain = 0.0f;
        float rate = 0.0f;
    };

    Sound sounds[kMaxSounds];
    int32_t soundCount = 0;
    uint8_t backfire = 0;
    // 9 fuel, 1 engine; the first reason asked stays until the game takes it.
    int32_t retirementReason = 0;
    uint8_t engineDied = 0;

    // A request past the eighth within one batch is dropped: the game takes them at least once per step.
    void AddSound(int32_t slot, int32_t priority, float gain, float rate) {
        if (soundCount < kMaxSounds) {
            sounds[soundCount++] = {slot, priority, gain, rate};
        }
    }
    void Retire(int32_t reason) {
        if (retirementReason == 0) {
            retirementReason = reason;
        }
    }
};

// The values the car hands to its effects every 10th tick.
struct HDEffectBlock {
    // Per wheel: the effect intensities in their order (smoke, skid, spray, smoke again, skid again, 0),
    // the skid level (0..16) and the brake glow (0..1).
    struct Wheel {
        float values[6] = {};
        int32_t skidLevel = 0;
        float brakeGlow = 0.0f;
    };
    // An undertray point that scrapes sparking ground faster than 5 m/s: the emitter's velocity (world).
    struct Sparks {
        uint8_t active = 0;
        float velocity[3] = {};
    };

    Wheel wheels[4];
    // Smoke A, smoke B and fire; with a nonzero one, where the engine is (world) and how it moves.
    float engine[3] = {};
    float enginePoint[3] = {};
    float engineVelocity[3] = {};
    Sparks sparks[4];
};

// One telemetry sample of the car: 57 single-precision channels in the order of kChannelNames.
struct TelemetrySample {
    static constexpr int kChannels = 57;
    static const char* const kChannelNames[kChannels];
    float values[kChannels] = {};
};
