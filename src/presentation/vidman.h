#pragma once

#include <cstdint>

#include "engine/engine.h"

class AdapterInfo;
class Scene;

// The display device's arrival and departure as the layers above need them: the menus make their scratch
// bitmaps once the device is made and free them before it goes. Filled in by the program; a null member is
// skipped.
struct VidManLinks {
    void (*deviceCreated)() = nullptr;
    void (*deviceClosing)() = nullptr;
};
extern VidManLinks gVidManLinks;

// The video manager: the 3D engine and its device in the OS manager's window, the session's track scene
// and the game clock. One global object, main thread only.
//
// The engine exists from Enter to Exit, the track scene from Init to Post. Without a usable display adapter
// (SDL's dummy video driver, a machine without OpenGL) the game still runs: the windows are made, no device
// is opened, the scene is loaded without device resources and nothing is drawn or presented.
//
// The game clock (gClock) is the video manager's to advance: every frame the real time since the previous
// frame (the frame time) is added to the run time, and, scaled by the time scale and capped at
// kMaxSessionStep, to the session time unless the game is paused. The physics of the next frame consumes the
// session time added at the end of this one.
class VidMan {
public:
    // The display size until a display mode is chosen.
    static constexpr int kDefaultWidth = 800;
    static constexpr int kDefaultHeight = 600;
    // Engine pixel-format code of the screen mode before one is chosen (16-bit r5g6b5).
    static constexpr int kDefaultFormat = 6;
    // Largest scaled step the session clock takes in one frame, s.
    static constexpr double kMaxSessionStep = 0.5;
    // The time scales selectable by index: real time, fast forward, slow motion.
    static constexpr int kTimeScaleCount = 3;
    static constexpr double kTimeScales[kTimeScaleCount] = {1.0, 30.0, 0.12};

    // Creates the engine, chooses the adapter and display mode, creates the windows and opens the device
    // in them, then shows a first black picture. 1 when the engine or the windows cannot be created, else
    // 0 (a device that cannot be opened is traced and the game goes on without one).
    int Enter();
    int Setup();
    // Engine options and the instance-load mask from the player profile, then the session's track scene.
    // 1 when the scene cannot be loaded, else 0.
    int Init();
    // The engine's visibility mask by session type; clock reset, time scale 1.
    int Restart();
    // Destroys the scene.
    int Post();
    // Closes the device, destroys the windows and the engine.
    int Exit();

    // Adapters and display modes of the engine's adapter list. SelectDevice selects adapter index when it
    // is below the count. FindModeIndex searches the selected adapter first, then the others (the one
    // where the mode is found stays selected): the mode index, or -1. SelectMode makes a found mode the
    // screen mode: 0, or 1 when no adapter has it. CreateDevice opens the device in the mode: 1 without a
    // selected adapter, else 0 (a failure is traced).
    int GetAdapterCount() const;
    void SelectDevice(int index);
    int FindModeIndex(int width, int height, int format, int refresh);
    int SelectMode(int width, int height, int format, int refresh);
    int CreateDevice(int index);
    bool IsFullScreen() const { return windowed == 0; }
    bool HasDevice() const;

    // Bracket the 3D drawing of a frame: each only once per frame, and only while a device exists.
    void BeginFrame();
    void EndFrame();
    // Presents the back buffer; a device that was lost and re-created sets deviceLost. The argument has no
    // further effect.
    void PresentFrame(uint8_t waiting);
    // The per-frame step: the frame is presented (unless the menus are shown over the session, which
    // present their own), then the game clock advances.
    void Frame();
    // Advances the game clock by the real time since the previous call.
    void UpdateClock();
    // One clock step of a frame that took seconds of real time.
    void AdvanceClock(double seconds);
    // Index into kTimeScales; other values are ignored.
    void SetTimeScale(int index);

    // The one engine of the program; every subsystem reaches the engine through it.
    EngineHandle engine;
    int32_t adapterIndex = 0;
    AdapterInfo* adapter = nullptr; // the selected adapter (the engine's), null when none is selected
    uint8_t firstFrameDone = 0;
    uint8_t inScene = 0;    // between BeginFrame and EndFrame
    uint8_t deviceLost = 0; // the last present re-created a lost device
    int32_t modeIndex = 0;
    int32_t windowed = 1;
    // The screen mode.
    int32_t displayWidth = kDefaultWidth;
    int32_t displayHeight = kDefaultHeight;
    int32_t displayFormat = kDefaultFormat;
    int32_t displayRefresh = 0;
    // The session's track scene, owned by the engine's scene list; null outside a session.
    Scene* scene = nullptr;

private:
    // The mode Enter opens when no configuration tool has chosen the adapter.
    bool ChooseDefaultMode(int* width, int* height, int* format, int* refresh) const;
    // The folder of the current catalogue scene (its path up to the last backslash); false without one.
    static bool CurrentSceneFolder(char* folder, int size);

    // Performance-counter reading of the previous clock step; 0 before the first.
    uint64_t lastCounter_ = 0;
};

extern VidMan gVidMan;
