/*
 * Turns the counters of a scene load into one percentage and hands it to the callback. Phase 1
 * covers 0 to 20 and phase 2 covers 20 to 100, so the value carries on across the phase change.
 */
#include "engine/load_progress.h"

namespace {

// The done fraction of remaining out of total, 1 when there is nothing to do.
float DoneFraction(int32_t remaining, int32_t total) {
    if (total <= 0) {
        return 1.0f;
    }
    // With 3 of 4 remaining this gives 0.25, which Percent turns into 5 in phase 1 or 40 in phase
    // 2.
    return 1.0f - static_cast<float>(remaining) / static_cast<float>(total);
}

} // namespace

void LoadProgress::Reset() {
    phase = 0;
    remainingInstances = 0;
    totalInstances = 0;
    remainingSteps = 0;
    totalSteps = 0;
}

float LoadProgress::Percent() const {
    switch (phase.load()) {
    case 1:
        return DoneFraction(remainingInstances.load(), totalInstances.load()) * 20.0f;
    case 2:
        return DoneFraction(remainingSteps.load(), totalSteps.load()) * 80.0f + 20.0f;
    case 3:
        return 100.0f;
    default:
        return 0.0f;
    }
}

void LoadProgress::Report() const {
    if (callback == nullptr) {
        return;
    }
    const int32_t current = phase.load();
    if (current <= 0 || current > 3) {
        return;
    }
    const float percent = Percent();
    if (current < 3 && percent < kMinimumReport) {
        return;
    }
    callback(0, percent);
}

void LoadProgress::StepDone() {
    // Counting down first lets the report include the step just finished.
    --remainingSteps;
    Report();
}
