#pragma once

#include <cstdint>

#include "core/text_buffer.h"

class SoundSystem;
struct SampleData;
struct SoundVoice;
struct StreamItem;

// One short sound loaded whole into memory and played on a voice of the sound system, placed in 3D each
// time it plays: distance attenuation by its own curve, pan from the listener's right vector, Doppler for
// moving loops, the system's rate scale. Made by SoundSystem::CreateSample; the caller owns it. Main thread.
class SoundSample {
public:
    // Flag bits.
    static constexpr int kNoDoppler = 1;
    static constexpr int kNoAttenuation = 8; // also distance 0 for the voice choice
    static constexpr int kCentred = 12;      // with kNoAttenuation: both sides at half the volume
    static constexpr int kRandomStart = 16;
    // Gains below this (2^-9) count as silence.
    static constexpr float kMinGain = 0.001953125f;
    // Speed of sound for Doppler (m/s).
    static constexpr float kSpeedOfSound = 330.0f;
    static constexpr float kMinDoppler = 0.125f;
    static constexpr float kMaxDoppler = 8.0f;
    static constexpr int kFilterCount = 4;

    SoundSample(SoundSystem* owner, const StreamItem& item, int mode, int flags);
    ~SoundSample();
    SoundSample(const SoundSample&) = delete;
    SoundSample& operator=(const SoundSample&) = delete;

    // Plays at a position (m, world) moving at a velocity (m/s) with a gain 0..1 and a rate factor. With
    // startNow it starts at once, else at the next SoundSystem::Update. 0 when played or queued; 1 when
    // silent (gain 0, system disabled, no voice, or a number that is not finite).
    int Play(int priority, const float position[3], const float velocity[3], float gain, float rate,
             int startNow);
    void ReleaseVoice();
    void Pause();
    void Resume();
    // 0 when the sound is in memory, 1 when it could not be read.
    int Load();
    // Releases the voice and the data and leaves the sound system's list.
    void Unload();
    // 0 playing (one-shot), 1 playing (looping), 2 not playing.
    int Status() const;
    // Filter 0 low pass, 1 high pass (value: cutoff, Hz), 2 four-point interpolation, 3 reverb (value:
    // reverb time, s), used from the next time the sample takes a voice. Returns 0.
    int SetFilter(int index, float value);

    // Places and (re)starts the sound on its voice: called by Play and SoundSystem::Update.
    void Start();
    // The gain at distance d (m) by the curve, for a gain.
    float Attenuate(float distance, float gain) const;
    // Right level 0.2..0.8 for a unit vector from the listener.
    float Pan(const float unit[3]) const;
    // Multiplies the rate factor by the Doppler shift along the unit vector from the listener.
    void ApplyDoppler(const float unit[3]);

    int Mode() const { return mode_; }
    int Flags() const { return flags_; }
    const char* Name() const { return name_.Text(); }
    int32_t Entry() const { return entry_; }
    int32_t Bank() const { return bank_; }
    bool HasData() const { return data_ != nullptr; }
    SampleData* Data() const { return data_; }
    SoundVoice* Voice() const { return voice_; }
    float BaseRate() const { return baseRate_; }
    float RateFactor() const { return rateFactor_; }
    float Gain() const { return gain_; }
    float DataLength() const { return dataLength_; }
    void SetOwner(SoundSystem* owner) { owner_ = owner; }

    // The distance curve, set by the owners from a range R, an ambient radius A and a shape S: scale 1/R
    // (1 when R is not above 0), offset 1 - scale x A, shape S. The defaults are R = 100, A = 2.5, S = 0.5.
    float distanceScale = 0.01f;
    float distanceOffset = 0.975f;
    float curveShape = 0.5f;

private:
    friend class SoundSystem;
    void ApplyFilter();

    TextBuffer name_;
    int32_t entry_ = -1;
    int32_t bank_ = -1;
    int32_t mode_ = 0;
    int32_t flags_ = 0;
    float position_[3] = {};
    float velocity_[3] = {};
    float gain_ = 0.0f;
    float baseRate_ = 44100.0f;
    float rateFactor_ = 1.0f;
    float dataLength_ = 0.0f;
    SoundSystem* owner_ = nullptr;
    // Where the owner's list of live samples holds it; -1 while it holds it not.
    int32_t systemIndex_ = -1;
    SoundVoice* voice_ = nullptr;
    SampleData* data_ = nullptr;
    int32_t filterIndex_ = -1;
    float filterValue_ = 0.0f;
};
