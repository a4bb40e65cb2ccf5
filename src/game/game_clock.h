#pragma once

#include <cstdint>

// The game clock: the one time base of a session. The video manager advances it once per frame, at the end
// of the frame's drawing (VidMan::Frame), and resets it for a new session (VidMan::Restart); every other
// subsystem reads it in place. The physics of the next frame consumes the session time added at the end of
// this one. Main thread only.
struct GameClock {
    // Real seconds of the last frame, and the session seconds it added (0 while paused).
    double frameTime = 0.0;
    double scaledFrameTime = 0.0;
    // Seconds of session time; written as a float into every game message header.
    double sessionTime = 0.0;
    // Real seconds since the clock started; never paused.
    double runTime = 0.0;
    // 1.0 normal, 30.0 fast forward, 0.12 slow motion (VidMan::kTimeScales).
    double timeScale = 1.0;
    // Frames since the last VidMan::Restart.
    int32_t frameCount = 0;
};

extern GameClock gClock;
