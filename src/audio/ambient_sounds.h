#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct Instance;
class Scene;
class SoundSample;

// One sound of the track's surroundings, bound to the scene instance whose SPECIAL2 value gives its kind:
// 1 a grandstand's crowd, 2 air horns in the crowd, 5 a zone that switches the sound environment on near
// it, 6 the public-address announcer, 7 the pit horn. It counts down on session time and fires when its
// time comes while its instance is visible to the active camera. Main thread only.
class AmbientEmitter {
public:
    enum Kind : int32_t {
        kCrowd = 1,
        kAirHorns = 2,
        kEnvironment = 5,
        kAnnouncer = 6,
        kPitHorn = 7,
    };

    // The emitter of a kind; null for any other number. Its first firing is spread by a random draw.
    static std::unique_ptr<AmbientEmitter> Create(int kind);
    virtual ~AmbientEmitter();
    AmbientEmitter(const AmbientEmitter&) = delete;
    AmbientEmitter& operator=(const AmbientEmitter&) = delete;

    // Binds to the instance (its world centre becomes the emitter's position) and loads the kind's
    // samples: false for a null instance or samples the kind cannot do without.
    bool Bind(Instance* instance);
    // The countdown falls by the session seconds dt; at 0 or below it starts again and the emitter fires
    // when its instance is visible.
    void Tick(float dt);
    bool IsInstanceVisible() const;

    // The kind's samples: 0 when the emitter can sound (also without a sound system), 1 when not.
    virtual int Load() { return 0; }
    virtual void Release() {}
    virtual void Fire() = 0;

    int Kind() const { return kind_; }
    Instance* BoundInstance() const { return instance_; }
    const float* Position() const { return position_; }
    float Period() const { return period_; }
    float Countdown() const { return countdown_; }
    void SetCountdown(float seconds) { countdown_ = seconds; }
    // The emitter's samples (null where a place is empty), for the tests.
    virtual int SampleCount() const { return 0; }
    virtual SoundSample* GetSample(int) const { return nullptr; }

protected:
    AmbientEmitter(int kind, float period);

    int kind_;
    Instance* instance_ = nullptr;
    float position_[3] = {}; // m, world
    float period_;           // s
    float countdown_;        // s
};

// The session's ambient emitters and the crowd's loudness, held by the sound manager. Main thread only.
class AmbientSounds {
public:
    // The crowd's loudness moves towards its target every 0.4 s of session time, by 0.05 at a time.
    static constexpr float kCrowdInterval = 0.4f;
    static constexpr float kCrowdStep = 0.05f;

    // What the crowd's target depends on: the session and race phase (the game's numbers), the session
    // time now and the steward's times (s), the laps the leader has completed and the race's laps.
    struct CrowdState {
        int sessionType = 0;
        int racePhase = 0;
        float now = 0.0f;
        float sessionStart = 0.0f;
        float sessionEnd = 0.0f;
        float startLightTime = 0.0f;
        int leaderLaps = 0;
        int raceLaps = 0;
    };
    static float CrowdTarget(const CrowdState& state);
    // The state of the running session, read from the game, its clock, the steward and the leader's car.
    static CrowdState CurrentCrowdState();

    // An emitter for every instance of the scene (in scene order) whose SPECIAL2 value names a kind; the
    // pit light at the pit entry ("PTLIT02"), when the scene has it, becomes the pit horn.
    void CreateEmitters(Scene* scene);
    // Per frame: the crowd's loudness when its timer runs out, the sound environment off, then every
    // emitter's tick. Nothing without emitters.
    void Update();
    // Deletes every emitter and its samples.
    void Release();
    // The crowd timer back to 0 (a new session).
    void ResetTimer() { crowdTimer = 0.0f; }
    // Fires the pit horn at its next tick, if its light is visible then.
    void TriggerPitHorn();
    // Moves the crowd's loudness one step towards the target.
    void StepCrowdGain(float target);

    int EmitterCount() const { return static_cast<int>(emitters_.size()); }
    AmbientEmitter* Emitter(int i) const { return emitters_[static_cast<size_t>(i)].get(); }

    float crowdTimer = 0.0f; // s
    float crowdGain = 0.0f;  // 0..1; kept across sessions
    // Session time (s) of the last pit-entry horn message; race control sends the next only more than 3 s
    // later.
    float lastEventTime = 0.0f;

private:
    std::vector<std::unique_ptr<AmbientEmitter>> emitters_;
    // The emitter bound to the pit-entry light; null when none.
    AmbientEmitter* pitHorn_ = nullptr;
};
