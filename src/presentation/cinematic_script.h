#pragma once

#include <cstdint>
#include <memory>

#include "presentation/grid_walk.h"

class CamMan;
class CameraDef;
class CinematicScript;
class NameTree;
class NameTreeNode;

// One step of a cinematic script, parsed from a "CinematicEvent" node and reused for the next one.
class CinematicEvent {
public:
    enum Type : int32_t {
        kUnknown = 0,
        kCameraAcquireControl = 2,
        kCameraReleaseControl = 3,
        kCameraSelect = 4,
        kCameraTargetSelect = 5,
        kCameraSetLast = 6,
        kCommentaryStart = 7,
        kCommentaryStop = 8,
        kFlyOver = 9,
        kGridWalk = 10,
        kWait = 11,
        kScriptEnd = 12,
    };
    enum State : int32_t {
        kInvalid = -1,
        kReady = 2,
        kWaiting = 3,
        kDone = 4,
    };

    // Invalid, no node, the defaults.
    void Clear();
    // Reads the node's children: false (the event invalid) when the node is null or has no Type. An unknown
    // type word, or a camera, car or commentary word that resolves to nothing, makes the event done with no
    // iterations left (it is skipped).
    bool Parse(const NameTreeNode* eventNode, const CinematicScript& script);

    const NameTreeNode* node = nullptr;
    float probability = 1.0f;
    float time = 0.0f; // s on the event timer
    int32_t iterations = 1;
    bool wait = true;
    int32_t type = kUnknown;
    int32_t state = kInvalid;
    // CAMERA_SELECT and CAMERA_SET_LAST: the camera (a camera manager's, not owned); CAMERA_TARGET_SELECT:
    // the slot; COMMENTARY_START: the phrase kind.
    CameraDef* camera = nullptr;
    int32_t value = -1;
};

// The runner of the pre-race TV scripts: a track's ".cin" file (node-tree text) holds named scripts, each a
// list of "CinematicEvent" nodes run in order: camera cuts, the car in focus, commentary lines and the grid
// walk. Race control starts "PreRacePresentation" at each race restart and runs it during the grid
// walk-through phase through its presentation hooks. One global object, main thread only.
//
// States: -1 idle or failed, 0 constructed, 1 reset, 2 prepared, 4 running (3 counts as running too),
// 5 ended by SCRIPT_END.
class CinematicScript {
public:
    static constexpr int kIdle = -1;
    static constexpr int kConstructed = 0;
    static constexpr int kReset = 1;
    static constexpr int kPrepared = 2;
    static constexpr int kRunning = 4;
    static constexpr int kEnded = 5;
    // Event steps one frame may take.
    static constexpr int kStepsPerFrame = 10;

    CinematicScript();
    ~CinematicScript();
    CinematicScript(const CinematicScript&) = delete;
    CinematicScript& operator=(const CinematicScript&) = delete;

    // Ends any script: the camera manager's hold is released, the last camera and the car in focus at the
    // start come back, the scripts are freed.
    void Reset();
    // Loads the file of the player's "Scene File" with ".cin" in place of its extension; false when it
    // cannot be read.
    bool LoadScripts();
    // Loads a named file instead (a test or a tool), in place of the scripts held.
    bool LoadScriptFile(const char* path);
    // Prepares the named script: true with its first event parsed (state 2); false when the script is
    // missing (state 1) or its first event is (state -1).
    bool StartScript(const char* name);
    // The race's pre-race presentation: LoadScripts, then StartScript("PreRacePresentation"). A script file
    // that cannot be read or gives no such script is told (the race starts without it); false then, and
    // without a scene. A file cut short (a block not closed at its end) is told, and what was read plays.
    bool StartPreRacePresentation();
    // Prepared: the current camera and the car in focus are remembered and the script runs (state 4). True
    // while running.
    bool TakeCamera();
    bool IsRunning() const { return state == 3 || state == kRunning; }
    // One frame of a running script; the state.
    int Frame();
    // Ends the grid walk when one runs, stops the speech, then Reset.
    void Finish();

    // A Camera word: "<player>", "<original>", "<last>", "<any trackside>" and "<none>" (no camera), or a
    // camera's name.
    CameraDef* ResolveCamera(const char* word) const;

    // The camera manager the script directs (the program's; a test's own).
    CamMan* camMan;
    int32_t state = kConstructed;
    GridWalk gridWalk;
    std::unique_ptr<NameTree> scripts;
    const NameTreeNode* script = nullptr;
    std::unique_ptr<CinematicEvent> event;
    // Cameras of the camera manager's sets (not owned).
    CameraDef* startingCamera = nullptr;
    CameraDef* lastCamera = nullptr;
    int32_t startingFocus = -1;
    float scriptTimer = 0.0f; // s
    float eventTimer = 0.0f;
    bool acquired = false;

private:
    // Acts on a waiting event whose time has come: true when the frame goes on with the next step.
    bool Act(CinematicEvent& current);
    // The node after the current event's, parsed; false when there is none or it has no Type.
    bool NextEvent();
};

extern CinematicScript gCinematicScript;
