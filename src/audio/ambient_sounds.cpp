/*
 * Plays the sounds that belong to places on the track and decides how loud the crowd is.
 * CreateEmitters scans the scene for instances that carry an emitter kind, makes the matching
 * emitter and binds it to the instance's position. Update then moves the crowd gain towards a
 * target taken from the session's state, and ticks the emitters; an emitter whose countdown has
 * run out fires if its instance is visible. The crowd and the air horns both read that gain
 * through gSound.ambient. Emitters keep plain pointers to scene instances, so Release must come
 * before the scene goes away.
 */
#include "audio/ambient_sounds.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "audio/sound.h"
#include "audio/sound_sample.h"
#include "audio/sound_system.h"
#include "core/config.h"
#include "engine/instance.h"
#include "engine/scene.h"
#include "game/effects_random.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/plrfile.h"
#include "race/steward.h"
#include "track/session_rules.h"
#include "vehicle/dynman.h"
#include "vehicle/vehicle_slot.h"

namespace {

// The special value that holds an instance's emitter kind; CreateEmitters writes it for the pit
// light and reads it back in its scan.
constexpr uint32_t kSpecial2 = Instance::kFlagSpecial2;
// The pit horn sounds only when asked: its period, the float of bit pattern 0x7EFFFFFF, never runs out.
const float kNeverByCountdown = std::bit_cast<float>(0x7EFFFFFFu);
// The pit-entry light, which carries the pit horn.
constexpr const char* kPitEntryLight = "PTLIT02";
// A listener this close (squared, m^2) to an environment zone hears the environment on.
constexpr float kEnvironmentReachSquared = 100.0f;

// A sample file of the ambient folder below the sound folder, loaded, with the distance falloff of its
// option group; null when it cannot be read (or there is no sound system).
struct Falloff {
    // References to the player file's options. Their values are read once, while the sample loads,
    // so a later change does not reach a sample already loaded.
    const FloatEntry& range;
    const FloatEntry& shape;
    const FloatEntry& ambient;
};

std::unique_ptr<SoundSample> LoadAmbientSample(const char* file, int mode, int flags,
                                               const Falloff& falloff) {
    SoundSystem* system = gSound.system;
    if (system == nullptr) {
        return nullptr;
    }
    char name[512];
    std::snprintf(name, sizeof name, "%s%s%s", gConfig.SoundFolder(), "Ambient\\", file);
    const StreamItem item(name, -1, -1, 0);
    // The pointer owns the sample from here on, so a failed Load also frees it on return.
    std::unique_ptr<SoundSample> sample(system->CreateSample(&item, mode, flags));
    if (sample == nullptr || sample->Load() != 0) {
        return nullptr;
    }
    const float range = falloff.range.value;
    // A range of 0 or less would divide by zero and gets scale 1 instead. The offset is chosen so
    // that scale * ambient + offset is 1: range 200 and ambient 50 give scale 0.005 and offset
    // 0.75.
    sample->distanceScale = range > 0.0f ? 1.0f / range : 1.0f;
    sample->distanceOffset = 1.0f - sample->distanceScale * falloff.ambient.value;
    sample->curveShape = falloff.shape.value;
    return sample;
}

// Numbered("air_horns_", 2) gives "air_horns_2.wav".
std::string Numbered(const char* stem, int number) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%d%s", stem, number, ".wav");
    return name;
}

// Every play of an emitter: still, at rate 1, started now.
int PlayAt(SoundSample& sample, int priority, const float position[3], float gain) {
    const float still[3] = {};
    return sample.Play(priority, position, still, gain, 1.0f, 1);
}

// The crowd and the air horns stay silent on a test day; the announcer and the pit horn do not
// ask.
bool IsTestDay() {
    return gSession.sessionType == kSessionTestDay;
}

// Looping samples (the crowd, the announcer) are played at a random place of their loop and without
// Doppler; one-shots (horns) without Doppler.
constexpr int kLoopFlags = SoundSample::kNoDoppler | SoundSample::kRandomStart;
constexpr int kOneShotFlags = SoundSample::kNoDoppler;

// The crowd's loop. Fire calls Play at each firing, whether or not the loop still sounds, and so
// hands over the crowd gain as it stands at that moment.
class CrowdEmitter : public AmbientEmitter {
public:
    CrowdEmitter() : AmbientEmitter(kCrowd, 1.0f) {}
    int Load() override {
        // Without a sound system the load counts as a success and the emitter stays, with a null
        // sample that Fire skips. With one, a file that cannot be read returns 1, and
        // CreateEmitters drops the emitter.
        if (gSound.system == nullptr) {
            return 0;
        }
        sample_ =
            LoadAmbientSample(Numbered("fans_normal_", 1).c_str(), 1, kLoopFlags,
                              {gPlayerFile.crowdRange, gPlayerFile.crowdShape, gPlayerFile.crowdAmbient});
        return sample_ != nullptr ? 0 : 1;
    }
    void Release() override { sample_.reset(); }
    void Fire() override {
        if (sample_ == nullptr) {
            return;
        }
        // A voice in state 2 is given back even on a test day, when no new play follows.
        if (sample_->Status() == 2) {
            sample_->ReleaseVoice();
        }
        if (!IsTestDay()) {
            PlayAt(*sample_, 2, position_, gSound.ambient.crowdGain * gPlayerFile.soundFXVolume.value);
        }
    }
    int SampleCount() const override { return 1; }
    SoundSample* GetSample(int) const override { return sample_.get(); }

private:
    std::unique_ptr<SoundSample> sample_;
};

// Air horns from the stands, at most one at a time and more often the louder the crowd. A horn
// whose file is missing leaves an empty slot and does not fail the load.
class AirHornEmitter : public AmbientEmitter {
public:
    AirHornEmitter() : AmbientEmitter(kAirHorns, 1.0f) {}
    int Load() override {
        for (int i = 0; i < kHorns && gSound.system != nullptr; ++i) {
            horns_[i] = LoadAmbientSample(
                Numbered("air_horns_", i + 1).c_str(), 0, kOneShotFlags,
                {gPlayerFile.airhornRange, gPlayerFile.airhornShape, gPlayerFile.airhornAmbient});
        }
        return 0;
    }
    void Release() override {
        for (auto& horn : horns_) {
            horn.reset();
        }
    }
    void Fire() override {
        if (IsTestDay()) {
            return;
        }
        const float r = gEffectsRandom.Uniform();
        // The chance follows the crowd gain: at gain 1.0 the draw must fall below 0.15, at 0.28
        // below 0.042.
        if (!(r < gSound.ambient.crowdGain * 0.15f)) {
            return;
        }
        // State 2 is the one in which a horn may start. One loaded horn in another state holds
        // back all three.
        for (const auto& horn : horns_) {
            if (horn != nullptr && horn->Status() != 2) {
                return;
            }
        }
        const int place = gEffectsRandom.Rand() % kHorns;
        // An empty slot may be drawn; this firing then stays silent instead of drawing again.
        if (horns_[place] != nullptr) {
            PlayAt(*horns_[place], 0, position_, gPlayerFile.soundFXVolume.value);
        }
    }
    int SampleCount() const override { return kHorns; }
    SoundSample* GetSample(int i) const override { return i >= 0 && i < kHorns ? horns_[i].get() : nullptr; }

private:
    static constexpr int kHorns = 3;
    std::unique_ptr<SoundSample> horns_[kHorns];
};

// Turns the sound system's environment on while the listener is near the instance. It loads no
// sample of its own and only acts on the sound system.
class EnvironmentEmitter : public AmbientEmitter {
public:
    EnvironmentEmitter() : AmbientEmitter(kEnvironment, 0.05f) {}
    void Fire() override {
        SoundSystem* system = gSound.system;
        if (system == nullptr) {
            return;
        }
        float listener[3];
        system->GetListenerPosition(listener[0], listener[1], listener[2]);
        float squared = 0.0f;
        for (int k = 0; k < 3; ++k) {
            squared += (listener[k] - position_[k]) * (listener[k] - position_[k]);
        }
        // Both sides are squared, which saves the root: 100 stands for a distance of 10 m.
        if (squared < kEnvironmentReachSquared) {
            system->SetEnvironment(1, 1.0f, 0.35f);
        }
    }
};

class AnnouncerEmitter : public AmbientEmitter {
public:
    AnnouncerEmitter() : AmbientEmitter(kAnnouncer, 5.0f) {}
    int Load() override {
        if (gSound.system == nullptr) {
            return 0;
        }
        sample_ = LoadAmbientSample(Numbered("announcer_", 1).c_str(), 1, kLoopFlags,
                                    {gPlayerFile.publicAddressRange, gPlayerFile.publicAddressShape,
                                     gPlayerFile.publicAddressAmbient});
        return sample_ != nullptr ? 0 : 1;
    }
    void Release() override { sample_.reset(); }
    void Fire() override {
        // The loop is started only from state 2, so a playing announcement is not restarted. The
        // grid walk prevents a start but does not stop a loop that already sounds.
        if (sample_ != nullptr && sample_->Status() == 2 && gSession.racePhase != kPhaseGridWalk) {
            PlayAt(*sample_, 0, position_, gPlayerFile.soundFXVolume.value);
        }
    }
    int SampleCount() const override { return 1; }
    SoundSample* GetSample(int) const override { return sample_.get(); }

private:
    std::unique_ptr<SoundSample> sample_;
};

// The horn at the pit entry. Its period is about 1.7e38, so large that subtracting a frame time
// leaves it unchanged; it fires only after TriggerPitHorn has set the countdown to 0.
class PitHornEmitter : public AmbientEmitter {
public:
    PitHornEmitter() : AmbientEmitter(kPitHorn, kNeverByCountdown) {}
    int Load() override {
        if (gSound.system != nullptr) {
            sample_ = LoadAmbientSample(
                "pithorn.wav", 0, kOneShotFlags,
                {gPlayerFile.pithornRange, gPlayerFile.pithornShape, gPlayerFile.pithornAmbient});
        }
        return 0;
    }
    void Release() override { sample_.reset(); }
    void Fire() override {
        if (sample_ != nullptr) {
            PlayAt(*sample_, 2, position_, gPlayerFile.soundFXVolume.value);
        }
    }
    int SampleCount() const override { return 1; }
    SoundSample* GetSample(int) const override { return sample_.get(); }

private:
    std::unique_ptr<SoundSample> sample_;
};

} // namespace

// --- emitters -------------------------------------------------------------------------------------------

AmbientEmitter::AmbientEmitter(int kind, float period)
    : kind_(kind), period_(period > 0.0f ? period : 1.0f),
      countdown_(period_ + 1.5f * gEffectsRandom.Uniform()) {}

AmbientEmitter::~AmbientEmitter() = default;

// The kind comes from the scene's data, so an unknown number is possible; it gives null, which
// CreateEmitters skips.
std::unique_ptr<AmbientEmitter> AmbientEmitter::Create(int kind) {
    switch (kind) {
    case kCrowd:
        return std::make_unique<CrowdEmitter>();
    case kAirHorns:
        return std::make_unique<AirHornEmitter>();
    case kEnvironment:
        return std::make_unique<EnvironmentEmitter>();
    case kAnnouncer:
        return std::make_unique<AnnouncerEmitter>();
    case kPitHorn:
        return std::make_unique<PitHornEmitter>();
    default:
        return nullptr;
    }
}

bool AmbientEmitter::Bind(Instance* instance) {
    if (instance == nullptr) {
        return false;
    }
    instance_ = instance;
    // The world centre of the instance's mesh, as the helicopter and every other positional sound take it
    // (y up): the sound comes from the grandstand, not from its mirror image below the ground. The scene
    // has not been drawn yet when the emitters are made, so its matrix may still have to be built.
    instance->UpdateWorldMatrix(nullptr, instance->GetSurface(0));
    // The position is taken once, here: an emitter does not follow an instance that moves later.
    // The world matrix must be up to date before this call.
    instance->GetWorldCenter(&position_[0], &position_[1], &position_[2]);
    return Load() == 0;
}

// The countdown restarts from the full period and drops any overshoot, so a long frame fires once
// at most. It restarts before the visibility test: a firing while the instance is out of view is
// lost, not postponed.
void AmbientEmitter::Tick(float dt) {
    countdown_ -= dt;
    if (countdown_ <= 0.0f) {
        countdown_ = period_;
        if (IsInstanceVisible()) {
            Fire();
        }
    }
}

// Without the view hook or an active view nothing counts as visible, so no emitter fires, though
// the countdowns go on.
bool AmbientEmitter::IsInstanceVisible() const {
    const View* view = gSound.hooks.activeView != nullptr ? gSound.hooks.activeView() : nullptr;
    return view != nullptr && instance_ != nullptr && instance_->IsVisibleInView(view) != 0;
}

// --- the crowd ------------------------------------------------------------------------------------------

float AmbientSounds::CrowdTarget(const CrowdState& s) {
    switch (s.sessionType) {
    case kSessionPractice3:
        return 0.28f;
    case kSessionPractice4:
        return 0.31f;
    case kSessionQualify:
        if (s.racePhase == kPhaseRacing) {
            const float span = s.sessionEnd - s.sessionStart;
            // A session of no length is as far on as it can be.
            const float t = span > 0.0f ? std::clamp((s.now - s.sessionStart) / span, 0.0f, 1.0f) : 1.0f;
            // Rises with the square of the elapsed share: 0.5 at the start, 0.65 at half time, and
            // the full 1.0 from about 91% on.
            return std::clamp(0.5f + 0.6f * t * t, 0.5f, 1.0f);
        }
        if (s.racePhase == kPhaseOver) {
            // Fades from 1.0 after the end and reaches the floor of 0.25 once 93.75 of session
            // time has passed.
            return std::clamp(1.0f - 0.008f * (s.now - s.sessionEnd), 0.25f, 1.0f);
        }
        return 0.34f;
    case kSessionWarmup:
        return 0.32f;
    case kSessionRace:
        switch (s.racePhase) {
        case kPhaseReconnaissance:
        case kPhaseGridWalk:
            return 0.44f;
        case kPhaseFormationLap:
            return 0.5f;
        case kPhaseStartLights:
            // Swells towards the start: 0.85 at startLightTime and 1.0 from 5 later on.
            return std::clamp(1.0f - 0.03f * (s.startLightTime + 5.0f - s.now), 0.5f, 1.0f);
        case kPhaseRacing: {
            // With fewer than two laps the divisor below would be zero or negative.
            if (s.raceLaps < 2) {
                return 1.0f;
            }
            // Loud at both ends of the race and quietest in the middle. Of 51 laps, the leader at
            // 0 gives d = 0.5 and a target of 1.0, at 25 gives 0.5, and at 50 gives 1.0 again.
            const float d = 0.5f - static_cast<float>(s.leaderLaps) / static_cast<float>(s.raceLaps - 1);
            return std::clamp(0.5f + 2.0f * d * d, 0.5f, 1.0f);
        }
        case kPhaseOver:
            // The same fade as after qualifying but slower: the floor comes after 250.
            return std::clamp(1.0f - 0.003f * (s.now - s.sessionEnd), 0.25f, 1.0f);
        default:
            return 0.38f;
        }
    default:
        return 0.25f;
    }
}

AmbientSounds::CrowdState AmbientSounds::CurrentCrowdState() {
    CrowdState s;
    s.sessionType = gSession.sessionType;
    s.racePhase = gSession.racePhase;
    s.now = static_cast<float>(gClock.sessionTime);
    s.sessionStart = gSessionRules.phaseStart;
    s.sessionEnd = gSessionRules.sessionEnd;
    s.startLightTime = gSteward.lightsOn;
    s.raceLaps = gSessionRules.lapLimit;
    const uint8_t leader = gSteward.runningOrder[0];
    // The running order may hold a number that is no slot; leaderLaps then keeps its default
    // instead of reading past the slots.
    if (leader < DynMan::kSlotCount) {
        s.leaderLaps = gDynMan.slots[leader].scoring.laps;
    }
    return s;
}

// Moves the gain by one fixed step. The min and max stop it exactly on the target, so it does not
// swing around it.
void AmbientSounds::StepCrowdGain(float target) {
    if (crowdGain < target) {
        crowdGain = std::min(crowdGain + kCrowdStep, target);
    } else if (crowdGain > target) {
        crowdGain = std::max(crowdGain - kCrowdStep, target);
    }
}

// --- the emitters of a session --------------------------------------------------------------------------

void AmbientSounds::CreateEmitters(Scene* scene) {
    // Old emitters go first, even when the new scene is null, as they point into the previous
    // scene.
    Release();
    if (scene == nullptr) {
        return;
    }
    Instance* pitLight = scene->FindInstance(kPitEntryLight, nullptr);
    if (pitLight != nullptr) {
        // Tagged before the scan, so that the loop below makes its emitter like the others. This
        // replaces whatever kind the light carried.
        pitLight->SetSpecialValue(AmbientEmitter::kPitHorn, kSpecial2);
    }
    const int32_t count = scene->GetInstanceCount();
    for (int32_t i = 0; i < count; ++i) {
        Instance* instance = scene->GetInstance(i);
        if (instance == nullptr) {
            continue;
        }
        // A kind of 0 means that the instance has no emitter.
        int32_t kind = 0;
        instance->GetSpecialValue(&kind, kSpecial2);
        if (kind == 0) {
            continue;
        }
        std::unique_ptr<AmbientEmitter> emitter = AmbientEmitter::Create(kind);
        if (emitter == nullptr || !emitter->Bind(instance)) {
            continue;
        }
        if (instance == pitLight) {
            // A plain pointer to an emitter that emitters_ owns. Moving the unique_ptr into the
            // list leaves the object where it is, so the pointer holds until Release.
            pitHorn_ = emitter.get();
        }
        emitters_.push_back(std::move(emitter));
    }
}

void AmbientSounds::Update() {
    if (emitters_.empty()) {
        return;
    }
    const float dt = static_cast<float>(gClock.scaledFrameTime);
    crowdTimer -= dt;
    if (crowdTimer < 0.0f) {
        StepCrowdGain(CrowdTarget(CurrentCrowdState()));
        // The floor of 0 forgets time beyond one interval: after a long frame the gain takes one
        // step, not several in a row.
        crowdTimer = std::max(crowdTimer + kCrowdInterval, 0.0f);
    }
    if (gSound.system != nullptr) {
        // Must come before the ticks: an environment emitter that fires in this pass turns the
        // environment on again, and a reset after it would undo that.
        gSound.system->SetEnvironment(0, 0.0f, 0.0f);
    }
    for (const auto& emitter : emitters_) {
        emitter->Tick(dt);
    }
}

void AmbientSounds::Release() {
    for (const auto& emitter : emitters_) {
        emitter->Release();
    }
    emitters_.clear();
    // TriggerPitHorn may be called after Release and would otherwise use a destroyed emitter.
    pitHorn_ = nullptr;
}

// Asks for one horn at the next Update. Tick then restores the endless period, so several requests
// before that Update give one horn, and a request made while the light is out of view is used up
// in silence. Without a pit light it does nothing.
void AmbientSounds::TriggerPitHorn() {
    if (pitHorn_ != nullptr) {
        pitHorn_->SetCountdown(0.0f);
    }
}
