/*
 * Plays one in-memory sound on a voice taken from the sound system and places it in 3D. Load has
 * to bring in the data before a voice can be given a sound. Play checks its input, scales the
 * gain, takes a voice or keeps the one held, and then either calls Start at once or leaves the
 * voice pending. Start turns the stored position, velocity, gain and rate into device levels and a
 * rate. Voice and sample point at each other, and releasing the voice clears both links.
 */
#include "audio/sound_sample.h"

#include <algorithm>
#include <cmath>

#include "audio/sound_system.h"
#include "game/effects_random.h"
#include "platform/audio/audio_device.h"
#include "platform/audio/pcm_sound.h"

namespace {

bool Finite3(const float v[3]) {
    return v != nullptr && std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

struct FilterKind {
    platform::audio::VoiceFilter filter;
};

// Filter index 0..3: low pass, high pass, interpolation, reverb.
constexpr platform::audio::VoiceFilter kFilters[SoundSample::kFilterCount] = {
    platform::audio::VoiceFilter::kLowPass, platform::audio::VoiceFilter::kHighPass,
    platform::audio::VoiceFilter::kCubic, platform::audio::VoiceFilter::kReverb};

} // namespace

SoundSample::SoundSample(SoundSystem* owner, const StreamItem& item, int mode, int flags)
    : entry_(item.entry), bank_(item.bank), mode_(mode), flags_(flags), owner_(owner) {
    name_.Assign(item.name.Text());
}

SoundSample::~SoundSample() {
    Unload();
}

int SoundSample::Play(int priority, const float position[3], const float velocity[3], float gain, float rate,
                      int startNow) {
    if (!Finite3(position) || !Finite3(velocity) || !std::isfinite(gain) || !std::isfinite(rate)) {
        return 1;
    }
    // The threshold is tested before the master volume is applied: a gain of 0.001 becomes 0,
    // while 0.002 at master volume 0.1 can still take a voice.
    if (gain < kMinGain) {
        gain = 0.0f;
    }
    rateFactor_ = rate;
    for (int k = 0; k < 3; ++k) {
        position_[k] = position[k];
        velocity_[k] = velocity[k];
    }
    gain = owner_ != nullptr && owner_->IsEnabled() != 0 ? std::min(owner_->GetMasterVolume() * gain, 1.0f)
                                                         : 0.0f;
    gain_ = gain;
    // Silence also ends a sound that is already playing, since its voice is given up here.
    if (gain <= 0.0f || owner_ == nullptr) {
        ReleaseVoice();
        return 1;
    }
    float distance = 0.0f;
    if ((flags_ & kNoAttenuation) == 0) {
        const float dx = position[0] - owner_->ListenerPosition(0);
        const float dy = position[1] - owner_->ListenerPosition(1);
        const float dz = position[2] - owner_->ListenerPosition(2);
        distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    // A held voice is reused. Sound, loop count and filter go to the device only when a voice is
    // newly taken, so a filter set in the meantime waits until then.
    if (voice_ == nullptr) {
        SoundVoice* voice = owner_->ChooseVoice(priority, distance, startNow);
        if (voice == nullptr) {
            return 1;
        }
        voice_ = voice;
        voice->owner = this;
        platform::audio::Device* device = owner_->Device();
        if (voice->handle != nullptr && device != nullptr && data_ != nullptr) {
            device->SetVoiceSound(voice->handle, data_->sound);
            device->SetVoiceLoopCount(voice->handle, mode_ == 1 ? 0 : 1);
            ApplyFilter();
        }
    }
    voice_->priority = priority;
    voice_->distance = distance;
    voice_->pending = 1;
    if (startNow != 0) {
        Start();
        voice_->pending = 0;
    }
    return 0;
}

void SoundSample::Start() {
    if (voice_ == nullptr || owner_ == nullptr) {
        return;
    }
    // A one-shot restarts on each call, while a loop that is already playing only gets new levels
    // and a new rate and runs on without a jump.
    const bool restart = mode_ != 1 || Status() != 1;
    float v[3];
    for (int k = 0; k < 3; ++k) {
        v[k] = position_[k] - owner_->ListenerPosition(k);
    }
    const float d = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    float u[3] = {v[0], v[1], v[2]};
    // At the listener's own position the direction stays zero instead of being divided by zero,
    // which gives a pan of 0.5.
    if (d > 0.0f) {
        for (float& c : u) {
            c /= d;
        }
    }
    const float volume = (flags_ & kNoAttenuation) != 0 ? gain_ : Attenuate(d, gain_);
    if (!restart && (flags_ & kNoDoppler) == 0) {
        ApplyDoppler(u);
    }
    const float pan = (flags_ & kCentred) == kCentred ? 0.5f : Pan(u);
    platform::audio::Device* device = owner_->Device();
    if (voice_->handle == nullptr || device == nullptr) {
        return;
    }
    platform::audio::Voice* handle = voice_->handle;
    device->SetVoiceLevels(handle, (1.0f - pan) * volume, pan * volume);
    const double hertz = static_cast<double>(owner_->GetRateScale()) * rateFactor_ * baseRate_;
    device->SetVoiceRate(handle, static_cast<int32_t>(std::clamp(
                                     std::lround(hertz), 0L, long{platform::audio::Device::kMaxVoiceRate})));
    float environment[3];
    owner_->GetEnvironment(environment);
    if (restart) {
        if ((flags_ & kRandomStart) != 0) {
            device->SetVoicePosition(handle, static_cast<int64_t>(gEffectsRandom.Uniform() * dataLength_));
            device->ResumeVoice(handle);
        } else {
            device->StartVoice(handle);
        }
    }
}

float SoundSample::Attenuate(float distance, float gain) const {
    const float x = distanceScale * distance + distanceOffset;
    if (x < 1.0f) {
        return gain;
    }
    const float y = 1.0f / x;
    return (y + (y * y * y - y) * curveShape) * gain;
}

float SoundSample::Pan(const float unit[3]) const {
    const float dot = owner_->ListenerRight(0) * unit[0] + owner_->ListenerRight(1) * unit[1] +
                      owner_->ListenerRight(2) * unit[2];
    // The dot product -1..1 is narrowed to 0.2..0.8, so pan alone silences neither side: straight
    // right gives (0.6 + 1) x 0.5 = 0.8.
    return (dot * 0.6f + 1.0f) * 0.5f;
}

// The unit vector points from the listener to the source, so a source coming closer has a negative
// speed along it and raises the factor: at -30 m/s with a still listener, 330 / 300 = 1.1. The
// product replaces rateFactor_, which Play sets afresh.
void SoundSample::ApplyDoppler(const float unit[3]) {
    float listener = 0.0f;
    float source = 0.0f;
    for (int k = 0; k < 3; ++k) {
        listener += owner_->ListenerVelocity(k) * unit[k];
        source += velocity_[k] * unit[k];
    }
    const float numerator = listener + kSpeedOfSound;
    const float denominator = source + kSpeedOfSound;
    // A source at the speed of sound towards the listener: the shift is unbounded, held at the limits.
    float factor = 0.0f;
    if (denominator == 0.0f) {
        factor = numerator > 0.0f ? kMaxDoppler : kMinDoppler;
    } else {
        factor = rateFactor_ * numerator / denominator;
    }
    rateFactor_ = std::clamp(factor, kMinDoppler, kMaxDoppler);
}

void SoundSample::ReleaseVoice() {
    if (voice_ == nullptr) {
        return;
    }
    platform::audio::Device* device = owner_ != nullptr ? owner_->Device() : nullptr;
    if (voice_->handle != nullptr && device != nullptr) {
        device->EndVoice(voice_->handle);
        device->ResetVoice(voice_->handle);
    }
    voice_->owner = nullptr;
    voice_ = nullptr;
}

void SoundSample::Pause() {
    platform::audio::Device* device = owner_ != nullptr ? owner_->Device() : nullptr;
    if (voice_ != nullptr && voice_->handle != nullptr && device != nullptr) {
        device->StopVoice(voice_->handle);
    }
}

void SoundSample::Resume() {
    platform::audio::Device* device = owner_ != nullptr ? owner_->Device() : nullptr;
    if (voice_ != nullptr && voice_->handle != nullptr && device != nullptr) {
        device->ResumeVoice(voice_->handle);
    }
}

int SoundSample::Load() {
    if (owner_ == nullptr) {
        return 1;
    }
    SampleData* data = owner_->LoadSampleData(name_.Text(), entry_, bank_);
    if (data == nullptr) {
        return 1;
    }
    // A second Load gives back the data of the first.
    owner_->ReleaseSampleData(data_);
    data_ = data;
    // Without wave info the rate and length keep their former values. Before a first load these
    // are 44100 and 0, and a length of 0 puts a random start at position 0.
    if (data->waveInfo) {
        baseRate_ = static_cast<float>(data->rate);
        dataLength_ = static_cast<float>(data->dataLength);
    }
    return 0;
}

void SoundSample::Unload() {
    // The voice goes before the data because the device was given the sound held in data_. The
    // destructor comes through here again after an explicit Unload and then finds no voice to
    // release.
    ReleaseVoice();
    if (owner_ != nullptr) {
        owner_->ReleaseSampleData(data_);
        data_ = nullptr;
        owner_->RemoveSample(this);
    }
}

int SoundSample::Status() const {
    platform::audio::Device* device = owner_ != nullptr ? owner_->Device() : nullptr;
    if (voice_ == nullptr || voice_->handle == nullptr || device == nullptr) {
        return 2;
    }
    if (device->GetVoiceStatus(voice_->handle) == platform::audio::VoiceStatus::kPlaying) {
        return mode_ == 1 ? 1 : 0;
    }
    return 2;
}

// Only stores the choice; ApplyFilter sends it to the device. Refused input also returns 0 and
// leaves the earlier filter in place.
int SoundSample::SetFilter(int index, float value) {
    if (index < 0 || index >= kFilterCount || owner_ == nullptr || !std::isfinite(value)) {
        return 0;
    }
    filterIndex_ = index;
    filterValue_ = value;
    return 0;
}

void SoundSample::ApplyFilter() {
    platform::audio::Device* device = owner_->Device();
    if (voice_ == nullptr || voice_->handle == nullptr || device == nullptr) {
        return;
    }
    // No filter is sent as an explicit kNone, so the result does not depend on how the voice was
    // last set.
    if (filterIndex_ < 0) {
        device->SetVoiceFilter(voice_->handle, platform::audio::VoiceFilter::kNone, 0.0f);
    } else {
        device->SetVoiceFilter(voice_->handle, kFilters[filterIndex_], filterValue_);
    }
}
