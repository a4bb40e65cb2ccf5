#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core/stopwatch.h"
#include "engine/engine.h"
#include "presentation/frame_rate_display.h"
#include "presentation/loading_screen.h"

class AdapterInfo;
class Scene;
struct Texture;

// What the video manager asks of the layers beside and above it (the front end's drawing surfaces and
// loading page, the sound and the commentary, race control's pit boxes, the effects' marks). Filled by the
// program; each is skipped when null.
struct VidManLinks {
    // The display device's arrival and departure: the menus make their scratch bitmaps once the device is
    // made and free them before it goes.
    void (*deviceCreated)() = nullptr;
    void (*deviceClosing)() = nullptr;
    // The front end's loading page follows the load's progress.
    void (*drawLoadingPage)(float progress) = nullptr;
    // The menus' full-screen bitmaps, which the loading screen and the still pictures ("BBUF", 1024 x 1024,
    // its 800 x 600 shown by showBBufFrame as one whole frame) and the movies ("ABUF", 512 x 512, the
    // movie's own area scaled over the screen) are drawn in, and ABUF's device copy let go after a movie.
    // Null, or a null bitmap (the menus' bitmaps not made): the video manager's own page.
    Texture* (*bbuf)() = nullptr;
    void (*showBBufFrame)() = nullptr;
    Texture* (*abuf)() = nullptr;
    void (*releaseABufTexture)() = nullptr;
    // Every sound paused and resumed with the game.
    void (*pauseSounds)() = nullptr;
    void (*resumeSounds)() = nullptr;
    // The loading screen: the commentary introduces the track (and is serviced once), Space stops it; the
    // menu music fades out over the seconds and is serviced with a step; the mix preference goes back to 0
    // once the load is over.
    void (*introduceTrack)() = nullptr;
    void (*stopCommentary)() = nullptr;
    void (*fadeOutMusic)(float seconds, float step) = nullptr;
    void (*resetMixPreference)() = nullptr;
    // A movie pauses the menu music (true when it was playing) and resumes it after.
    bool (*pauseMusic)() = nullptr;
    void (*resumeMusic)() = nullptr;
    // The sound driver a movie plays its sound through (null: none).
    void* (*movieSoundDriver)() = nullptr;
    // The scene is loaded: race control finds its pit boxes.
    void (*findPitBoxes)(Scene* scene) = nullptr;
    // The device was lost and made again: the marks on the track are cleared and the groove drawn again.
    void (*onDeviceRecreated)() = nullptr;
};

// The video manager: the 3D engine and its device in the OS manager's window in the configured display
// mode (or, when the configured adapter is missing or changed, the hand-over to the configuration tool),
// the session's track scene with its loading screen, the game clock, movies and still pictures. One global
// object, main thread only, except VidMan::TimeRelative (any thread).
//
// The engine exists from Enter to Exit, the track scene from Init to Post. Enter ends the program (returns
// 1) when the engine, the windows or the device cannot be made, after a message on the standard error.
//
// The game clock (gClock, in the services) is the video manager's to advance: once per frame, at the
// end of the frame's drawing (Frame), it adds the frame time to the run time and, unless the game is paused,
// to the session time: at time scale 1.0 the whole frame time, at 30.0 and 0.12 the scaled frame time
// capped at 0.5 s. The physics of the next frame consumes the session time added at the end of this one.
class VidMan {
public:
    // The screen mode until one is found: 800 x 600, engine format code 6.
    static constexpr int kDefaultWidth = 800;
    static constexpr int kDefaultHeight = 600;
    static constexpr int kDefaultFormat = 6;
    // Largest scaled step the session clock takes in one frame, s.
    static constexpr double kMaxSessionStep = 0.5;
    // The time scales selectable by index: real time, fast forward, slow motion.
    static constexpr int kTimeScaleCount = 3;
    static constexpr double kTimeScales[kTimeScaleCount] = {1.0, 30.0, 0.12};
    // The identity text of an adapter index the engine does not have.
    static constexpr const char* kNoDevice = "No Device";
    // The configuration tool's program, found beside the game's.
    static constexpr const char* kConfigTool = "vizcal";
    // Keyboard scan codes of the clock keys: Left Control with F (frame rate), G (slow motion), T (fast
    // forward); F12 takes a screenshot (the render pass); Space skips the track introduction.
    static constexpr int kKeyLeftControl = 0x1D;
    static constexpr int kKeyF = 0x21;
    static constexpr int kKeyG = 0x22;
    static constexpr int kKeyT = 0x14;
    static constexpr int kKeySpace = 57;

    // Phases. Enter: 0, or 1 to stop the program (no engine, the configuration tool was started or cannot
    // be, no windows, no device). Init: 0, or 1 when the scene cannot be loaded.
    int Enter();
    int Setup();
    int Init();
    // Un-pauses; the scenery of the session type shown; a race restarted from the in-race menu starts
    // paused; the clock reset.
    int Restart();
    // The frame-rate display and the scene freed, the scene's folder no longer searched.
    int Post();
    // The front end's surfaces freed, the device closed, the windows and the engine destroyed.
    int Exit();

    // The adapter identity: the adapter's GUID text ("%.8X-%.4X-...") made from the OpenGL vendor and
    // renderer; kNoDevice for an index the engine has no adapter for.
    std::string AdapterIdentity(int index) const { return AdapterIdentity(engine.engine, index); }
    static std::string AdapterIdentity(const Engine* engine, int index);
    // Adapters and display modes of the engine's adapter list. SelectDevice selects adapter index when it
    // is below the count. GetModeCount is 1 without a selected adapter; GetModeInfo leaves its outputs (each
    // may be null) alone without an adapter or a mode of that index; GetModeDepth is 16 then.
    // FindModeIndex searches the selected adapter first, then the others (the one where the mode is found
    // stays selected): the mode index, or -1. SelectMode makes a found mode the screen mode: 0, or 1 when
    // no adapter has it. CreateDevice opens the device in the screen mode: 0, or 1 without a selected
    // adapter or when the device cannot be opened (traced).
    int GetAdapterCount() const;
    void SelectDevice(int index);
    int GetModeCount() const;
    void GetModeInfo(int mode, int* width, int* height, int* format, int* refresh) const;
    int GetModeDepth(int mode) const;
    int GetCurrentModeDepth() const;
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

    // The per-frame end step: frame-rate and time-scale keys, the first frame's options, the present
    // (unless the menus are shown over the session, which present their own), the Pause control and the
    // "PAUSED" notice, the clock step, the recovery from a lost device.
    void Frame();
    // Advances the clock by the frame time without pause, scale or cap (the menus' and the network's
    // loops, where Frame does not run).
    void UpdateClock();
    // The clock step of Frame for a frame that took seconds of real time.
    void AdvanceClock(double seconds);
    // 0: 1.0, 1: 30.0, 2: 0.12; other values change nothing.
    void SetTimeScale(int which);
    // The session time becomes seconds; the stopwatch and the engine's timers 0 and 1 start afresh and the
    // run time is timer 0's time since its start.
    void SetClock(float seconds);
    // The session time of this instant between two frames: the session time plus the stopwatch's seconds.
    // Any thread (the network's worker calls it): it reads one atomic value and the counter.
    double TimeRelative() const;

    // The loading screen: the engine's scene-load progress (0..100, first set on its first report) and the
    // cars' (from 101 up to the step count, which ends the load). Always 0.
    static int32_t ShowLoadingScreen(uint8_t first, float progress);
    // The cars' part of the load: a share of 0 is 101, a share of 1 the step count that ends the load.
    static void ShowCarsLoaded(float share);
    // A movie (a path, INSTALLFROM before it when it is not found) played full screen until it ends, or
    // until a key when skippable: 0, or 1 when it cannot be opened.
    int PlayMovie(const char* path, uint8_t skippable);
    // A still picture (a path, else in the options folder) shown for seconds, or until a key when
    // skippable: false when it cannot be loaded.
    bool ShowPicture(const char* path, float seconds, uint8_t skippable);

    // Tests give the clock a counter of their own (the default is the performance counter).
    void UseCounter(const CounterSource& source);

    // The profile's graphics options applied to the loaded scene and cars ("Dynamic Lighting", "Shadows"
    // with "Track Detail"); once per loaded scene, on its first frame.
    void ApplyFirstFrameOptions();

    static VidManLinks links;

    // Restarted with the performance counter whenever the session time is set or advanced at scale 1.0: the
    // real time since the session time was last brought up to date.
    Stopwatch stopwatch;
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
    LoadingScreen loading;
    FrameRateDisplay frameRate;

    // The hand-over when the adapter found is not the configured one: the configuration written, the
    // configuration tool beside the game's program started as "<tool>  <game>" (each quoted when it holds a
    // blank), and a message saying so; false (with a message) when the tool is not beside the game or cannot
    // be started. Enter gives the game's own path.
    bool HandOverToConfigTool(const std::string& found, const std::string& game);
    // The configuration tool beside the game's program: in its folder, or in the build tree's folder of the
    // tool next to the program's; empty when there is none.
    static std::string FindConfigTool(const std::string& game);

private:
    // The folder of the current catalogue scene (its path up to the last backslash); false without one.
    static bool CurrentSceneFolder(char* folder, int size);
    // The session time at the stopwatch's start, less the start's counter seconds, for TimeRelative.
    void PublishRelativeTime();

    // The stopwatch's counter for TimeRelative, seconds per count.
    CounterSource counter_ = PerformanceCounterSource();
    double secondsPerCount_ = 0.0;
    std::atomic<double> relativeBase_{0.0};
};

extern VidMan gVidMan;
