#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/dialog/dialog.h"
#include "platform/window/window.h"

class AdapterInfo;
class Engine;
class Scene;
struct View;

// The rendering benchmark: on a thread of its own, in the display mode the wizard chose, it renders 25
// instances of the benchmark mesh for two seconds per texture detail level, from the level the wizard
// gives down to the first level that is fast enough, and the wizard's thread then recommends an object
// detail level from the processor rating, the measured rate and the memory.
namespace vizcal {

class SystemReport;

// Makes the benchmark's empty scene with its directional light "FDIRECT00" and its active view "MAINVIEW"
// (the whole screen, clip planes 1 and 1000, a horizontal field of view of pi/2, at (0, 25, 0) turned pi/2
// about x): 0 with both in the outs, or -1 with nothing left behind.
int CreateBenchmarkScene(Engine& engine, Scene** scene, View** view);

// What the thread reads of the wizard's choices and the tool; the caller's, alive for the whole run.
struct BenchmarkSetup {
    Engine* engine = nullptr; // null: the thread measures nothing
    void* instance = nullptr;
    int32_t adapterIndex = 0;
    int32_t modeIndex = 0;
    int32_t windowed = 0;
    int32_t fsaa = 0; // the configuration's FSAA and VSYNC
    int32_t vsync = 0;
    std::string optionsFolder; // with its trailing backslash
    SystemReport* report = nullptr;
    // How each pass makes its scene; a pass that cannot is tried kSceneAttempts times in all, then the run
    // fails.
    int (*createScene)(Engine& engine, Scene** scene, View** view) = CreateBenchmarkScene;
};

// The record handed to the thread and read back from it; it lives in RunBenchmarks' frame. The thread
// alone writes it while busy is 1; the wizard's thread reads it once the thread has been joined.
struct BenchmarkRequest {
    static constexpr int32_t kLevels = 4;

    platform::dialog::DialogHandle dialog = nullptr;
    void* instance = nullptr;
    AdapterInfo* adapter = nullptr; // filled in by the thread
    int32_t objectDetail = 0;       // 0 to 3
    int32_t textureDetail = 0;      // the level to start at; on return the level reached
    uint32_t triangleRate = 0;      // triangles per second, on return
    const BenchmarkSetup* setup = nullptr;
    // 1 while the thread runs; it ends with one decrement (finished, 0) or two (failed, -1).
    std::atomic<int32_t> busy{0};
    // Set by the wizard's thread to end the run early (the dialog is being closed).
    const std::atomic<bool>* cancel = nullptr;
    // The line the thread shows; read by the wizard's thread after the thread has ended.
    std::string statusText;
    uint32_t levelRates[kLevels] = {};
};

constexpr int32_t kSceneAttempts = 3;

// The level names of the detail levels 0 to 3, each with its trailing blank ("Minimum " ...), untranslated.
const char* DetailLevelName(int32_t level);

// The dialog's triangle rate line of a rate in triangles per second: "%.1f MTri / second", translated.
std::string DialogRateText(uint32_t trianglesPerSecond);

// The recommended object detail: from the processor rating (up to 2 gives 1, 3 gives 2, above 3 gives 3),
// raised by one from 1 for a rate above 18 million triangles per second, lowered by one from 3 for a rate
// below 30 million; then lowered by 2 (not below 0) with up to 64 MB of memory, else by 1 (not below 1)
// with up to 128 MB.
int32_t RecommendObjectDetail(int32_t cpuRating, uint32_t trianglesPerSecond, int32_t systemRamMb);
// Whether a measured level ends the search: level 3 above 18 million triangles per second, level 2 above
// 10 million, level 1 above 4 million, level 0 always.
bool LevelIsFastEnough(int32_t level, uint32_t trianglesPerSecond);

// Runs the benchmark for the adapter and waits for it, serving the dialog every 500 ms; the detail levels
// and the rate are in/out. Afterwards the heading, the status line, the detail texts and the report say
// how it went. Returns once the thread has ended: 0 when the run finished, -1 when it failed (the mode
// could not be set, content missing, the run ended early), which leaves the three values as they were,
// recommends nothing and writes no recommendation to the report.
int RunBenchmarks(platform::dialog::DialogHandle dialog, const BenchmarkSetup& setup, AdapterInfo* adapter,
                  int32_t& objectDetail, int32_t& textureDetail, uint32_t& triangleRate, int32_t cpuRating,
                  int32_t systemRamMb, const std::atomic<bool>& cancel);

// The thread's body; request must outlive it.
void BenchmarkThread(BenchmarkRequest* request);

// The render windows of a run. kind 1: a framed window of the client size centred on the desktop, with a
// child window covering its client area that the device renders into; kind 2: one borderless topmost
// window of the mode's size at 0,0, both main and render window. 0, or -1 when a class cannot be
// registered or a window cannot be made (nothing is left registered then).
int CreateRenderWindows(void* instance, int32_t width, int32_t height, int32_t kind,
                        platform::WindowHandle* mainWindow, platform::WindowHandle* renderWindow,
                        int showCommand);
// Destroys both windows, unregisters their classes (so that a later run registers them again) and takes
// every message left for them.
void DestroyRenderWindows(void* instance, platform::WindowHandle mainWindow,
                          platform::WindowHandle renderWindow);
intptr_t RenderWindowProc(platform::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

} // namespace vizcal
