#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/math_helpers.h"

class SoundSample;
struct StreamItem;
struct VehicleSlot;

// The engine samples of one view (inside or outside the car): up to five, each heard over a band of
// engine speeds and played at a rate that follows the engine speed from the speed it was recorded at.
struct EngineSoundBank {
    static constexpr int kBandCount = 5;
    struct Band {
        float minimum = 0.0f;        // rad/s
        float maximum = 0.0f;        // rad/s
        float inverseNatural = 0.0f; // s/rad; 0 plays the sample still
    };

    // Counts the leading samples 0..4 of the table that exist (the count stops at the first empty one).
    void CountSamples();
    // Plays the band that holds the engine speed (rad/s) alone, or the two whose bands overlap there with a
    // crossfade of constant power, at the position (m, world) and velocity (m/s) with the volume; every
    // other engine sample is silenced. Nothing sounds when no band holds the speed.
    void Mix(float speed, const float position[3], const float velocity[3], float volume) const;

    int32_t count = 0;
    Band bands[kBandCount];
    // The set's sample table of this view (its entries 0..4 are the engine samples); null until loaded.
    SoundSample* const* samples = nullptr;
};

// One car's sounds: engine, wind, road, tyres, gearbox, exhaust, impacts and cockpit switches, in 45 slots,
// each a sample for the inside and one for the outside view. It lives inside the car's Vehicle. The vehicle
// code writes the car's pose, engine speed and throttle and requests slots during its ticks; the sound
// manager's Update plays them once a frame. Main thread only.
class VehicleSoundSet {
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
    static constexpr int kEngineSlots = EngineSoundBank::kBandCount;
    // Engine samples always play at this priority.
    static constexpr int kEnginePriority = 2;
    // Revolutions per minute in rad/s.
    static constexpr double kRpmToRadians = 0.10471975511965977;

    // Falloff groups of the slots: how far each is heard.
    enum Group : int { kGroupEngine, kGroupShift, kGroupOther };
    static const char* SlotName(int slot);
    // 1 looping, 0 one-shot.
    static int SlotMode(int slot);
    static Group SlotGroup(int slot);

    // The parameters all sets share (the last .sfx file that gives them wins).
    struct Falloff {
        float range = 0.0f;   // m
        float shape = 0.0f;   // 0..1
        float ambient = 0.0f; // m of full gain
    };
    struct EngineWeights {
        float minimum = 0.0f;
        float throttle = 0.0f;
        float rev = 0.0f;
    };
    struct SharedParameters {
        EngineWeights player{0.2f, 0.5f, 0.3f};
        EngineWeights other{0.5f, 0.3f, 0.2f};
        Falloff falloff[3] = {{75.0f, 0.5f, 2.5f}, {70.0f, 0.5f, 2.5f}, {20.0f, 0.5f, 2.5f}};
    };
    static SharedParameters& Shared();
    // Back to a new program's state: the defaults, and the shared file not read (tests).
    static void ResetShared();

    // The names a .sfx file gives the slots, inside and out.
    using NameTable = std::array<StreamItem, kSlotCount>;
    // Reads a .sfx file over the names and the two banks (the file's float keys go into the shared
    // parameters). 1 when the file cannot be opened, else 0.
    static int ParseSfx(const char* path, NameTable& inside, NameTable& outside, EngineSoundBank& insideBank,
                        EngineSoundBank& outsideBank);

    VehicleSoundSet();
    ~VehicleSoundSet();
    VehicleSoundSet(const VehicleSoundSet&) = delete;
    VehicleSoundSet& operator=(const VehicleSoundSet&) = delete;
    // Releases this set's samples and takes the other's, which is left empty (a car's set made afresh); the
    // owner stays this set's.
    VehicleSoundSet& operator=(VehicleSoundSet&& other) noexcept;

    // (Re)builds the set's samples for its car from the shared file and the car's own: 0.
    int Load();
    // Releases, unloads and deletes every sample and both tables.
    void ReleaseSamples();
    // Creates the samples of both tables; 1 (nothing done) when the tables exist already, else 0.
    int BuildSamples();
    // The set heard from inside the car (the cockpit) or from outside; the voices of the view left go quiet.
    void SetInsideView(bool inside);
    // Engine volume's rev fraction: 1 / (maximum - minimum engine speed), 0 for an empty range.
    void UpdateRpmScale();
    // Once a frame: the engine by its speed, then every slot requested since the last frame.
    void Update();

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

    bool IsLoaded() const { return loaded != 0; }
    // The sample of a slot in a view; null when it has none or the set is not loaded.
    SoundSample* Sample(int slot, bool inside) const;
    const EngineSoundBank& Bank(bool inside) const { return inside ? insideBank : outsideBank; }

    // The slot that owns the car (its in-world flag and whether it is the player's); set with the car's
    // owner. Null plays the set as if its car were in the world and not the player's.
    VehicleSlot* owner = nullptr;
    int32_t loaded = 0;

    // 1 while the in-car sounds are used (SetInsideView).
    uint8_t inCarMode = 0;
    // The car is the locally driven one (its control kind is 0).
    uint8_t localCar = 0;

    // Emitter inputs, written by the car every frame: world position (m) and an offset from it in the
    // car's frame, orientation (rows; car frame to world), world velocity (m/s), engine speed (rad/s),
    // throttle 0..1.
    float position[3] = {};
    float offset[3] = {};
    Matrix3 orientation = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
    float velocity[3] = {};
    // The engine's speed range of the engine sound (rad/s): minimum and maximum, written by the car's
    // light-model set-up (its lower idle speed x 0.94 and its rev limit x 1.02); UpdateRpmScale keeps
    // 1 / (maximum - minimum), 0 for an empty range.
    float engineSpeedRange[2] = {};
    float rpmScale = 0.0f;
    float engineSpeed = 0.0f;
    float throttle = 0.0f;
    // The wheel centres (m, car frame), for the sounds of each wheel.
    float wheelPositions[4][3] = {};

    // The scraping of the car's body, written by its collision pass: gain 0..1 (0 none), pitch factor and
    // where it scrapes (m, car frame).
    float scrapeIntensity = 0.0f;
    float scrapePitch = 1.0f;
    float scrapePosition[3] = {};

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

    EngineSoundBank insideBank;
    EngineSoundBank outsideBank;

private:
    using SampleTable = std::array<SoundSample*, kSlotCount>;
    // The car's own .sfx file, from its catalogue entry; null when it has none.
    const char* CarSoundFile() const;
    // Car frame to world, from the sound position.
    void ToWorld(const float (&local)[3], float (&world)[3]) const;

    std::unique_ptr<SampleTable> insideTable_;
    std::unique_ptr<SampleTable> outsideTable_;
};
