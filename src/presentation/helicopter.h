#pragma once

class Scene;
struct AnimationTrack;
struct Instance;
struct Material;

// The television helicopter of a track scene that has one: the scene instance "HELICOPTER" flies the loop
// its mesh carries as an animation track, in step with the session clock (the replay's during playback),
// starting at a random phase each session; its rotor material "HELI" shows its second frame set while the
// clock stands still. Its looping 3D sound is reached through the links (silent without them). Owned by
// the program for race control, which drives it through its hooks; main thread only.
class Helicopter {
public:
    // The helicopter's sound: started at its attenuation (factor, offset as the sound system's distance
    // model takes them, and the curve's shape), placed each frame at the helicopter (world, m) with a gain,
    // and released. Filled by the program; each is skipped when null.
    struct Links {
        bool (*startSound)(float factor, float offset, float shape) = nullptr;
        void (*playSound)(const float (&position)[3], float gain) = nullptr;
        void (*releaseSound)() = nullptr;
    };
    static constexpr float kNoTime = -3.4028235e38f;

    Helicopter();
    ~Helicopter();
    Helicopter(const Helicopter&) = delete;
    Helicopter& operator=(const Helicopter&) = delete;

    // Binds the scene's instance (null: nothing): the sound starts, the flight loop restarts on every
    // surface, the rotor material is looked up and shows its second frame set until the first update.
    void Init(Scene* scene, Instance* helicopter);
    // A new start in the loop: the next uniform draw of the game's random table x the loop's length.
    void RandomizePhase();
    // One frame at the session (or replay) time, s.
    void Update(double time);
    // Frees the sound and forgets the instance.
    void Release();
    // Where the helicopter is (m, world): its first surface's centre where the loop carries it, the
    // instance's world centre for a mesh the loop does not pose.
    void Where(float (&out)[3]) const;

    Instance* instance = nullptr; // the scene's
    bool soundStarted = false;
    float length = 0.0f;             // s, the loop
    AnimationTrack* track = nullptr; // the first surface's
    Material* rotor = nullptr;       // the scene's
    float phase = 0.0f;              // s
    double lastTime = kNoTime;
    // The rotor shows its second (still) frame set.
    bool rotorStill = false;

    static Links links;
};

extern Helicopter gHelicopter;
