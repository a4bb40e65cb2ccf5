#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/math_helpers.h"
#include "vehicle/vehicle_sound_state.h"

class SoundSample;
struct StreamItem;
struct VehicleSlot;

// The engine samples of one view (inside or outside the car): up to five, each heard over a band of
// engine speeds and played at a rate that follows the engine speed from the speed it was recorded at.
struct EngineSoundBank {
    static constexpr int kBandCount = VehicleSoundState::kEngineSlots;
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

// One car's samples: engine, wind, road, tyres, gearbox, exhaust, impacts and cockpit switches, in 45 slots,
// each a sample for the inside and one for the outside view. The sound manager keeps one per slot; once a
// frame it plays what the car's VehicleSoundState asks. Main thread only.
class VehicleSoundSet {
public:
    static constexpr int kSlotCount = VehicleSoundState::kSlotCount;
    static constexpr int kEngineSlots = VehicleSoundState::kEngineSlots;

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
    // What a read .sfx file gave: how many slot names, and its first normal line that no rule took (a key
    // of no meaning, a slot name not in the list), which the reader skipped.
    struct SfxReport {
        int names = 0;
        int skipped = 0;
        std::string firstSkipped;
    };
    // Reads a .sfx file over the names and the two banks (the file's float keys go into the shared
    // parameters). 1 when the file cannot be opened, else 0; report (when given) says what it gave.
    static int ParseSfx(const char* path, NameTable& inside, NameTable& outside, EngineSoundBank& insideBank,
                        EngineSoundBank& outsideBank, SfxReport* report = nullptr);

    VehicleSoundSet();
    ~VehicleSoundSet();
    VehicleSoundSet(const VehicleSoundSet&) = delete;
    VehicleSoundSet& operator=(const VehicleSoundSet&) = delete;
    // Releases this set's samples and takes the other's, which is left empty (a sound manager made afresh).
    VehicleSoundSet& operator=(VehicleSoundSet&& other) noexcept;

    // (Re)builds the set's samples from the shared file and the car's own (that of the slot's catalogue
    // entry; none without a slot): 0.
    int Load(const VehicleSlot* car = nullptr);
    // Releases, unloads and deletes every sample and both tables.
    void ReleaseSamples();
    // Creates the samples of both tables; 1 (nothing done) when the tables exist already, else 0.
    int BuildSamples();
    // Once a frame for the car: the engine by its speed, then every slot requested since the last frame
    // (those requests are cleared). A change of the car's in-car mode first quiets the view left.
    void Update(VehicleSoundState& car);

    bool IsLoaded() const { return loaded != 0; }
    // The sample of a slot in a view; null when it has none or the set is not loaded.
    SoundSample* Sample(int slot, bool inside) const;
    const EngineSoundBank& Bank(bool inside) const { return inside ? insideBank : outsideBank; }

    int32_t loaded = 0;
    // The view whose samples play, 1 inside: the car's in-car mode as of the last Update.
    uint8_t inCarMode = 0;
    EngineSoundBank insideBank;
    EngineSoundBank outsideBank;

private:
    using SampleTable = std::array<SoundSample*, kSlotCount>;
    // The car's own .sfx file, from its catalogue entry; null when it has none.
    const char* CarSoundFile() const;
    // The set heard from inside the car (the cockpit) or from outside; the voices of the view left go quiet.
    void SetInsideView(bool inside);

    // The slot whose car's samples these are (its catalogue entry's file); null for none.
    const VehicleSlot* owner_ = nullptr;

    std::unique_ptr<SampleTable> insideTable_;
    std::unique_ptr<SampleTable> outsideTable_;
};
