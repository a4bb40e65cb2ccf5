#pragma once

// Replay recording and playback. One global object, main thread only. Its state is read in place by the
// cameras, displays, effects, sound and vehicle code.
class ReplayController {
public:
    enum State : int {
        kOff = 0,
        kRecording = 1,
        kPlayback = 2,
    };

    // State := off.
    int Setup();
    int Init();
    int Restart();
    int Post();
    int Exit();

    // The frame steps: playback, recording of queue 1 and of queue 2.
    void PlaybackStep();
    void RecordIncoming();
    void RecordLocal();

    int GetState() const { return state; }
    bool IsPlayingBack() const { return state == kPlayback; }

    int state = kOff;
};

extern ReplayController gReplayController;
