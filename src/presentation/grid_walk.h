#pragma once

#include <cstdint>
#include <memory>

#include "presentation/camera_def.h"

class CamMan;

// What the pre-race presentation asks of the commentary and the broadcast displays, which sit beside the
// cameras and are reached only through these hooks. Filled by the program; each is skipped when null (a
// missing commentaryBusy counts as idle, a missing phraseEnabled as disabled).
struct CinematicLinks {
    // The broadcast phrases of a COMMENTARY_START event: 0 greeting, 1 welcome to the country, 2 track
    // information, 3 weather, 4 crowd.
    void (*sayBroadcast)(int kind) = nullptr;
    bool (*commentaryBusy)() = nullptr;
    bool (*phraseEnabled)(int phrase) = nullptr;
    // The driver on grid place index + 1 is named.
    void (*sayGridOrder)(int gridIndex) = nullptr;
    // The pit-wall radio stops and the commentary drops what it was saying and had queued.
    void (*stopSpeech)() = nullptr;
    // Broadcast display kind on or off (-1 every display), and the next entry of the one shown.
    void (*showBroadcastDisplay)(int kind, bool on) = nullptr;
    void (*stepBroadcastDisplay)() = nullptr;
};

// The pre-race walk down the starting grid: its own tracking camera "GRIDWALK_CAM" travels along a path
// through the midpoints of the grid slots, from the front row to the back, pausing at each car while the
// commentator names its driver. Runs inside the cinematic script while a GRIDWALK event is active. Main
// thread only.
//
// States: 0 show the grid display, 1 count down, 2 wait for the commentary, 4 walk, 5 final pause.
class GridWalk {
public:
    static constexpr int kShowDisplay = 0;
    static constexpr int kCountDown = 1;
    static constexpr int kWaitForCommentary = 2;
    static constexpr int kWalk = 4;
    static constexpr int kFinalPause = 5;
    // The commentary's grid-order phrase; when the commentary amount leaves it out the walk moves on its
    // own every kStepPeriod seconds.
    static constexpr int kGridOrderPhrase = 520;
    static constexpr float kStepPeriod = 2.25f; // s
    static constexpr float kWalkSpeed = 3.25f;  // m/s, the camera's top speed
    static constexpr float kStartFov = 90.0f;   // degrees
    static constexpr float kReducedFov = 75.0f;
    // The grid slots the path passes: midpoints of slots n and n + 1 for n = 0 .. kMidpoints - 1.
    static constexpr int kMidpoints = 103;
    static constexpr int kLeadPoints = 3;

    GridWalk();
    ~GridWalk();
    GridWalk(const GridWalk&) = delete;
    GridWalk& operator=(const GridWalk&) = delete;

    // Frees the camera (taking it from the camera manager when it shows it) and sets every field to its
    // initial value.
    void Reset();
    // Reset, remember the current camera, build the walk's camera and switch to the TV cameras: 0, or 1
    // when the camera could not be built.
    int Start();
    // One frame: 1 when the walk is complete, else 0.
    int Frame();
    // Once: the grid display goes and the HUD comes back, the speech stops and the camera that was current
    // at the start returns.
    void End();

    // The camera and its path along the grid; 1 on failure.
    int BuildCamera();
    int BuildPath();
    // Moves the camera toward the path point index and aims it (moving: the camera may travel).
    void MoveCamera(bool moving);

    TrackingCam* Camera() const { return camera.get(); }

    // The camera manager the walk shows its camera through (the program's; a test's own).
    CamMan* camMan;
    bool started = false;
    bool firstMove = true;
    bool ended = false;
    int32_t state = kShowDisplay;
    // The camera current when the walk started (a camera manager's, not owned).
    CameraDef* returnCamera = nullptr;
    std::unique_ptr<TrackingCam> camera;
    float startFov = kStartFov;
    float reducedFov = kReducedFov;
    // The grid place shown, 0-based (-1 before the first), and the slot of its car (-1 none).
    int32_t gridIndex = -1;
    int32_t gridCar = -1;
    float timer = 2.0f; // s
    float totalTime = 0.0f;
    // The control point the camera travels to.
    int32_t pathPoint = 0;
    float walkSpeed = kWalkSpeed;
    float stepTimer = 0.0f; // s

    static CinematicLinks links;
};
