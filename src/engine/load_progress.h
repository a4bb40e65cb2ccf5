#pragma once

#include <atomic>
#include <cstdint>

// The callback of a scene load: a start flag (16 on the first report of a load, else 0) and the percentage
// done. The user value given with it is kept, not passed.
using LoadProgressCallback = void (*)(int32_t startFlag, float percent);

// The engine's one record of scene-load progress, for the game's loading screen. The scene load sets the
// totals and advances the phase (1 reading the file, 2 preparing, 3 done); the instance reader and the
// preparation steps (each material whose textures load is one) count their remaining work down. The
// counters and the phase change atomically; reports run on the loading thread.
struct LoadProgress {
    static constexpr int32_t kStartFlag = 16;
    // Phases 1 and 2 report only from this percentage on.
    static constexpr float kMinimumReport = 0.25f;

    LoadProgress() = default;
    LoadProgress(const LoadProgress&) = delete;
    LoadProgress& operator=(const LoadProgress&) = delete;

    // A null callback switches the reports off.
    void SetCallback(LoadProgressCallback newCallback, void* newUserValue) {
        callback = newCallback;
        userValue = newUserValue;
    }
    // Phase and every counter back to 0.
    void Reset();
    // The percentage of the current phase: phase 1 (1 - remaining / total instances) x 20, phase 2
    // (1 - remaining / total steps) x 80 + 20, phase 3 100; 0 in phase 0. A total of 0 counts as done.
    float Percent() const;
    // Calls the callback with start flag 0 and Percent(): never in phase 0, in phases 1 and 2 only from
    // kMinimumReport on, always in phase 3. Nothing without a callback.
    void Report() const;
    // One preparation step less to do, then Report.
    void StepDone();

    LoadProgressCallback callback = nullptr;
    void* userValue = nullptr;
    std::atomic<int32_t> phase{0};
    std::atomic<int32_t> remainingInstances{0};
    std::atomic<int32_t> totalInstances{0};
    std::atomic<int32_t> remainingSteps{0};
    std::atomic<int32_t> totalSteps{0};
};
