#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/math_helpers.h"

struct Animation;
struct AnimationTrack;
struct Instance;
struct MeshSurface;
class Scene;
class TextFile;
struct PitStopPlan;

// The service events a crew clip is tied to; an unknown or missing name is kPitEventNever.
enum PitCrewEvent : int32_t {
    kPitEventFrontJackUp = 0,
    kPitEventFrontJackDown = 1,
    kPitEventRearJackUp = 2,
    kPitEventRearJackDown = 3,
    kPitEventLollipopDown = 4,
    kPitEventLollipopUp = 5,
    kPitEventFuelIn = 6,
    kPitEventFuelOut = 7,
    kPitEventFrontLeftWheel = 8,
    kPitEventFrontRightWheel = 9,
    kPitEventRearLeftWheel = 10,
    kPitEventRearRightWheel = 11,
    kPitEventRearRightWheel2 = 12,
    kPitEvent10SecLollipopDown = 13,
    kPitEvent10SecLollipopUp = 14,
    kPitEvent10SecFManFLeft = 15,
    kPitEvent10SecNMan = 16,
    kPitEvent10SecRMan = 17,
    kPitEvent10SecRMan2 = 18,
    kPitEvent10SecSMan = 19,
    kPitEvent10SecSMan2 = 20,
    kPitEvent10SecSMan3 = 21,
    kPitEvent10SecSMan4 = 22,
    kPitEvent10SecStarterRear = 23,
    kPitEventNever = 24,
};

// The event of that name (compared upper-cased, exactly); kPitEventNever for any other or null.
int32_t ParsePitCrewEvent(const char* name);
// The name of an event 0..23; null otherwise.
const char* GetPitCrewEventName(int32_t event);

// One clip of an actor: its animation played over [start, end] of the stop (s from the crew's start), from
// the script's first frame to the animation's length.
struct PitCrewClip {
    float start = 99999.0f;
    float end = 99999.0f;
    float inverseLength = 0.0f;
    float firstFrame = 0.0f;
    float lastFrame = 0.0f;
    int32_t event = kPitEventNever;
    // The animation file's name without ".ANM".
    char file[64] = {};
    // The clip's animation (owned by the scene it was loaded into); null in a crew without graphics.
    Animation* animation = nullptr;
    // The per-part animation tracks (owned by the parts' surfaces), one per part; empty without graphics.
    std::vector<AnimationTrack*> tracks;
};

// One figure or prop of a crew (also a grid figure). Without an instance (no graphics, or below the detail)
// it keeps its timing and state only.
class PitCrewActor {
public:
    static constexpr int kNameSize = 64;
    static constexpr float kNotPosed = -1.0f;

    PitCrewActor() = default;
    virtual ~PitCrewActor() = default;
    PitCrewActor(const PitCrewActor&) = delete;
    PitCrewActor& operator=(const PitCrewActor&) = delete;

    // Poses the actor at time t (s) of its clips: nothing when t is the last posed time or there are no
    // clips. Before the first clip's start its first frame; inside a clip first + (t - start) x inverse
    // length x (last - first); after a clip (and after the last) that clip's last frame.
    void SetAnimTime(float t);
    // The instance shown or hidden (the state is the director's).
    void SetVisible(bool on);
    // The instance at the actor's position and heading below its parent.
    void ApplyPose();

    int16_t minimumDetail = 0;
    uint8_t startVisible = 1;
    uint8_t lollipop = 0;
    char name[kNameSize] = {};
    // The mesh file of the "MESH" line.
    char mesh[kNameSize] = {};
    float animationTime = kNotPosed;
    // 0 front left, 1 front right, 2 rear left, 3 rear right for a wheel prop; -1 for other actors.
    int32_t wheel = -1;
    float position[3] = {};
    float orientation[3] = {}; // Euler angles (rad)
    Instance* instance = nullptr;
    std::vector<MeshSurface*> parts;
    std::vector<PitCrewClip> clips;
    // What SetAnimTime chose last: the clip (-1 none) and its frame (s).
    int32_t posedClip = -1;
    float posedFrame = 0.0f;
    uint8_t visible = 0;
};

// The figure who waves the player's car out of its garage: a standing clip, then a waving one.
class PitDirector : public PitCrewActor {
public:
    static constexpr int32_t kHidden = 0;
    static constexpr int32_t kStanding = 1;
    static constexpr int32_t kWaving = 2;

    // Loads "PITGUYC.MTS" named `name` with the standing clip "F0PEHAAA.ANM" over [0, its length] and the
    // waving clip "F0PEWAAA.ANM" after it, into the scene; hidden. -1 when the mesh cannot be loaded.
    int Load(Scene* scene, const char* instanceName);
    // Near the garage spot (m, Euler angles), beside the pit lane.
    void Place(const float (&garage)[3], const EulerAngles& angles);
    void Show();
    void ShowWaving();
    void Hide();
    // Standing: time 0; waving: time += dt (s); then posed.
    void AdvanceBy(float dt);
    // Deletes the figure from its scene while that scene stands.
    void Release();

    int32_t state = kHidden;
    float waveStart = 0.0f;
    float waveLength = 0.0f;
    float timeInState = 0.0f;

private:
    Scene* scene_ = nullptr;
};

// One crew of a car: the actors of a crew script around a root (the fuel rig), played at the times of the
// stop's events. Main thread only.
class PitCrew {
public:
    static constexpr uint32_t kFlagRunning = 0x1;
    static constexpr uint32_t kFlagTimed = 0x2;
    // Lines of a crew script are cut to this many characters.
    static constexpr int kLineSize = 384;

    PitCrew() = default;
    // Releases the crew's instances.
    ~PitCrew();
    PitCrew(const PitCrew&) = delete;
    PitCrew& operator=(const PitCrew&) = delete;

    // Reads the crew script's actors (no meshes): "ACTOR", "DETAIL", "MESH", "POSITION", "MOVE" and
    // "ROTATE" lines; a word longer than its field is cut. Clips are kept with their event and first frame
    // (no animation). Returns the number of actors.
    int Parse(TextFile& script);
    // Loads the crew: the script (pushing its folder and "PITANIMS.MAS" there), the root "FUELRIG.MTS", the
    // actors' meshes (wheel props from the car's tyre meshes: wheelMeshes[w] for wheel w) and clips, into the
    // scene, named `name`. -1 when the script or the root cannot be loaded.
    int Load(Scene* scene, const char* script, const std::vector<std::string> (&wheelMeshes)[4],
             const char* name);
    // The root at the position (m) turned by pi about the vertical from the angles; settled over 2 frames.
    void PlaceAt(const float (&position)[3], const EulerAngles& angles);
    // Shows the actors by their start-visible flag (only the lollipop man with lollipopOnly), all at time 0;
    // nothing while running.
    void Start(bool lollipopOnly);
    // Hides every actor; neither running nor timed.
    void Stop();
    void SetStartTime(float t);
    // Every frame at session time t (s).
    void Advance(float t);
    // The wheel props: all shown, or shown by whether their clip happens and their ON/OFF kind.
    void RefreshVisibility(bool all);
    // Every clip's span from the event times of a full stop or of a stop/go of `seconds`.
    void PlanStop(const PitStopPlan& plan);
    void PlanStopGo(float seconds);
    bool Running() const { return (flags & kFlagRunning) != 0; }
    // Deletes the crew's instances from their scene while that scene stands (a freed scene took them).
    void Release();

    uint32_t flags = 0;
    float startTime = 0.0f;
    int32_t settleCount = 0;
    std::vector<std::unique_ptr<PitCrewActor>> actors;
    // The fuel rig every actor hangs below; owned by the scene, null without graphics.
    Instance* root = nullptr;
    float rootPosition[3] = {};
    float rootHeading = 0.0f;

private:
    void SetSpans(const float (&times)[kPitEventNever]);

    Scene* scene_ = nullptr;
};
