#pragma once

struct GameMessage;

// What the rest of the game reads of the replay controller: whether the session is being recorded or played
// back, the replay time shown, the play mode and the replayed cars' states; and where playback hands the
// replayed loose objects' poses. The replay controller (src/replay) fills the readers with its own state when
// it is made; unset, each reads as no replay (off, time 0, paused, no state). Main thread only.
struct ReplayStatus {
    enum State : int {
        kOff = 0,
        kRecording = 1,
        kPlayback = 2,
    };
    enum PlayMode : int {
        kPlayToStart = 0,
        kPlayToEnd = 1,
        kPlayRewindFast = 2,
        kPlayRewindSlow = 3,
        kPlayRewind = 4,
        kPlayPaused = 5,
        kPlayForward = 6,
        kPlayForwardSlow = 7,
        kPlayForwardFast = 8,
    };
    // Takes one replayed loose-object pose.
    using PoseSink = void (*)(const GameMessage& pose);

    int GetState() const { return state != nullptr ? state() : kOff; }
    bool IsPlayingBack() const { return GetState() == kPlayback; }
    bool IsRecording() const { return GetState() == kRecording; }
    // True while the in-race viewer replays the session being recorded.
    bool IsViewerActive() const { return viewerActive != nullptr && viewerActive(); }
    // The replay time shown (s).
    float GetCurrentTime() const { return currentTime != nullptr ? currentTime() : 0.0f; }
    int GetPlayMode() const { return playMode != nullptr ? playMode() : kPlayPaused; }
    // How far the replay time moved in the last frame (s; negative rewinding).
    float GetTimeStep() const { return timeStep != nullptr ? timeStep() : 0.0f; }
    // A replay that is paused or rewinding shows what it has and makes nothing new.
    bool IsHeldOrRewinding() const {
        const int mode = GetPlayMode();
        return mode == kPlayPaused || mode == kPlayRewind || mode == kPlayRewindFast ||
               mode == kPlayRewindSlow;
    }
    // The state of a replayed car at the replay time shown; false when its record has none there.
    bool GetVehicleState(int slot, GameMessage& out) const {
        return vehicleState != nullptr && vehicleState(slot, out);
    }

    // The controller's readers.
    int (*state)() = nullptr;
    float (*currentTime)() = nullptr;
    int (*playMode)() = nullptr;
    bool (*vehicleState)(int slot, GameMessage& out) = nullptr;
    bool (*viewerActive)() = nullptr;
    float (*timeStep)() = nullptr;
    // Set by the loose-object manager while it takes replayed poses (Init to Post); null drops them.
    PoseSink poseSink = nullptr;
};

extern ReplayStatus gReplayStatus;
