#pragma once

#include <cstdint>

#include "core/math_helpers.h"

struct VehicleSlot;

// What one car asks to be heard: its 45 sound slots' requests of this frame and what its sounds are played
// from (pose, engine speed, throttle, wheels, scraping). It lives inside the car's Vehicle; the vehicle code
// writes it during its ticks and frames, and the sound manager's set of the car's samples (VehicleSoundSet)
// plays it once a frame and clears the requests played. Main thread only.
class VehicleSoundState {
public:
    // The car's sound slots.
    static constexpr int kSlotCount = 45;
    // Play priorities run 0..3.
    static constexpr int kMaxPriority = 3;
    // Slots the vehicle code plays: the first of each three variants of a gear change up and down and of a
    // backfire, the engine starting, the speed limiter and launch control toggles.
    static constexpr int kSlotShiftUp = 12;
    static constexpr int kSlotShiftDown = 15;
    static constexpr int kSlotBackfire = 18;
    static constexpr int kSlotStarter = 39;
    static constexpr int kSlotLimiter = 40;
    static constexpr int kSlotLaunch = 41;
    // The wind over the car, the starter cranking, fire, horn and traction control, scraping.
    static constexpr int kSlotWind = 5;
    static constexpr int kSlotScraping = 26;
    static constexpr int kSlotCranking = 38;
    static constexpr int kSlotFire = 42;
    static constexpr int kSlotHorn = 43;
    static constexpr int kSlotTraction = 44;
    // The engine's samples are slots 0..4.
    static constexpr int kEngineSlots = 5;
    // Engine samples always play at this priority.
    static constexpr int kEnginePriority = 2;
    // Revolutions per minute in rad/s.
    static constexpr double kRpmToRadians = 0.10471975511965977;

    VehicleSoundState() = default;
    VehicleSoundState(const VehicleSoundState&) = delete;
    // Takes every value of the other state (a car's sounds made afresh); the owner stays this state's.
    VehicleSoundState& operator=(const VehicleSoundState& other);

    // Which of three variants a runtime random draw (0..32767) picks: 2 (the third) below 10922, 1 below
    // 21844, else 0.
    static int Variant(int draw);
    // Plays one of the car's backfire sounds at random (priority 2, full gain and rate).
    void PlayBackfire();
    // Plays one of the car's gear-change sounds at random, priority 1: up with a volume from the engine's
    // fraction of its rev limit, down with one from the wheel-rev fraction (the driven wheels' spin against
    // their spin at top speed in top gear); the rate from the wheel-rev fraction; both varied a little.
    void PlayShiftUp(float revFraction, float wheelRevFraction);
    void PlayShiftDown(float wheelRevFraction);
    // Requests the slot for this frame: volume = gain x the player's "Player Volume Ratio" for the locally
    // driven car (whose priority is raised by 1), else x "Other Volume Ratio"; priority limited to 0..3, the
    // playback-rate factor kept. A second request for the slot in one frame replaces the first. Slots
    // outside 0..44 are ignored.
    void Trigger(int slot, int priority, float gain, float rate);
    // The same at a position in the car's frame (m).
    void TriggerAt(int slot, int priority, float gain, float rate, const float (&at)[3]);
    // The pending volume of the slot, 0 when nothing is pending.
    float SlotVolume(int slot) const;
    // Withdraws the slot's request of this frame (a sound that must stop at once, such as the fire).
    void ClearRequest(int slot);
    // Engine volume's rev fraction: 1 / (maximum - minimum engine speed), 0 for an empty range.
    void UpdateRpmScale();
    // Car frame to world, from the sound position.
    void ToWorld(const float (&local)[3], float (&world)[3]) const;

    // The slot that owns the car (its in-world flag and whether it is the player's); set with the car's
    // owner. Null plays the car as if it were in the world and not the player's.
    VehicleSlot* owner = nullptr;

    // The scraping of the car's body, written by its collision pass: gain 0..1 (0 none), pitch factor and
    // where it scrapes (m, car frame). Next to the owner: the car's record keeps the collision pass's own
    // state just before its sound state.
    float scrapeIntensity = 0.0f;
    float scrapePitch = 1.0f;
    float scrapePosition[3] = {};

    // 1 while the car is heard from inside (the cockpit), as the view of the car's graphics sets it.
    uint8_t inCarMode = 0;
    // The car is the locally driven one (its control kind is 0).
    uint8_t localCar = 0;

    // Emitter inputs, written by the car every frame: world position (m), orientation (rows; car frame to
    // world), world velocity (m/s), engine speed (rad/s), throttle 0..1, the wheel centres (m, car frame)
    // for the sounds of each wheel, and an offset from the position in the car's frame. What the frame
    // writes lies in two cache lines (the state follows the car's collision state, whose second line
    // holds its head).
    float position[3] = {};
    Matrix3 orientation = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
    float velocity[3] = {};
    float engineSpeed = 0.0f;
    float throttle = 0.0f;
    float wheelPositions[4][3] = {};
    float offset[3] = {};
    // The engine's speed range of the engine sound (rad/s): minimum and maximum, written by the car's
    // light-model set-up (its lower idle speed x 0.94 and its rev limit x 1.02); UpdateRpmScale keeps
    // 1 / (maximum - minimum), 0 for an empty range.
    float engineSpeedRange[2] = {};
    float rpmScale = 0.0f;

    // One slot's request of this frame.
    struct Request {
        uint8_t pending = 0;
        uint8_t positional = 0;
        int32_t priority = 0;
        float volume = 0.0f;
        float rate = 1.0f;
        float position[3] = {}; // car frame
    };
    Request requests[kSlotCount];
};
