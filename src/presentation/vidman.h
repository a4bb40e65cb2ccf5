#pragma once

#include <cstdint>

// The video manager: the display device and windows, the session's track scene, loading screens and the
// game clock. One global object, main thread only.
//
// The game clock: every frame the real time since the previous frame (the frame time) is added to the run
// time, and, scaled by the time scale and capped at kMaxSessionStep, to the session time unless the game is
// paused. The physics of the next frame consumes the session time added at the end of this one.
class VidMan {
public:
    // The display size until the engine chooses a display mode from the configuration.
    static constexpr int kDefaultWidth = 800;
    static constexpr int kDefaultHeight = 600;
    // Largest scaled step the session clock takes in one frame, s.
    static constexpr double kMaxSessionStep = 0.5;
    // The time scales selectable by index: real time, fast forward, slow motion.
    static constexpr int kTimeScaleCount = 3;
    static constexpr double kTimeScales[kTimeScaleCount] = {1.0, 30.0, 0.12};

    // 1 when the windows cannot be created, else 0.
    int Enter();
    int Setup();
    void SelectDevice(int adapter);
    // 1 when the session's track scene cannot be loaded, else 0.
    int Init();
    // Clock reset, time scale 1.
    int Restart();
    int Post();
    // Destroys the windows.
    int Exit();

    // Each only once per frame.
    void BeginFrame();
    void EndFrame();
    // The per-frame step: the game clock.
    void Frame();
    // Advances the game clock by the real time since the previous call.
    void UpdateClock();
    // One clock step of a frame that took seconds of real time.
    void AdvanceClock(double seconds);
    // Index into kTimeScales; other values are ignored.
    void SetTimeScale(int index);

    int32_t displayWidth = kDefaultWidth;
    int32_t displayHeight = kDefaultHeight;
    // Seconds of session time; written as a float into every game message header.
    double sessionTime = 0.0;
    // Real seconds of the last frame.
    double frameTime = 0.0;
    // Real seconds since the clock started; never paused.
    double runTime = 0.0;
    double timeScale = 1.0;

private:
    // Performance-counter reading of the previous clock step; 0 before the first.
    uint64_t lastCounter_ = 0;
};

extern VidMan gVidMan;
