/*
 * Keeps a sliding window of message delays per slot and turns it into a latency and a time
 * correction. RecordMessage fills the window, Advance ages the slots so that the next sample is
 * let in, and GetLatency computes the mean. The correction that RecordMessage applies is set only
 * inside GetLatency, so without calls to that method message times are merely clamped.
 */
#include "net/latency_stats.h"

#include <algorithm>
#include <cmath>

void LatencyStats::Reset() {
    for (int i = 0; i < kSlots; ++i) {
        ResetSlot(i);
    }
}

void LatencyStats::ResetSlot(int slot) {
    if (slot >= 0 && slot < kSlots) {
        slots_[slot] = Slot{};
    }
}

void LatencyStats::RecordMessage(GameMessage& message, float now, float threshold) {
    const int slot = message.Slot();
    if (slot >= kSlots) {
        return;
    }
    Slot& s = slots_[slot];
    s.silence = 0.0f;
    if (s.sampleAge > 0.5f || s.count == 0) {
        s.cached = -1.0f;
        // Taken from the sender's raw stamp, before the correction below, so a correction doesn't
        // feed back into the latency it came from.
        s.samples[s.position] = now - message.time;
        s.count = std::min(s.count + 1, kWindow);
        s.position = (s.position + 1) % kWindow;
        s.sampleAge = 0.0f;
    }
    float t = message.time;
    if (s.correction != 0.0f) {
        t -= s.correction;
    }
    message.time = std::clamp(t, now - threshold, now);
}

void LatencyStats::Advance(float dt) {
    for (Slot& s : slots_) {
        s.silence += dt;
        s.sampleAge += dt;
    }
}

bool LatencyStats::GetLatency(int slot, bool remote, bool fullWindowOnly, float threshold, float* out) {
    if (slot < 0 || slot >= kSlots) {
        *out = kUnknown;
        return false;
    }
    if (!remote) {
        *out = 0.0f;
        return true;
    }
    Slot& s = slots_[slot];
    if (s.count == 0) {
        *out = kUnknown;
        return false;
    }
    if (s.cached > 0.0f) {
        *out = s.cached;
        return true;
    }
    if (fullWindowOnly && s.count < kWindow) {
        *out = kUnknown;
        return false;
    }
    float sorted[kWindow];
    std::copy(s.samples, s.samples + s.count, sorted);
    std::sort(sorted, sorted + s.count);
    // With 16 samples e is 5 and first is 5, so sorted[5] to sorted[9] are averaged and outliers
    // drop out; one sample still gives e = 1.
    const int e = std::max(1, static_cast<int>(static_cast<float>(s.count) * 0.334f));
    const int first = (s.count - e) / 2;
    float sum = 0.0f;
    for (int i = first; i < first + e; ++i) {
        sum += sorted[i];
    }
    const float latency = sum / static_cast<float>(e);
    *out = latency;
    if (s.count < kWindow) {
        return false;
    }
    s.cached = latency;
    // With threshold 0.2 and latency 0.5 this is -0.45; subtracting it moves a stamp of now - 0.5
    // to now - 0.05.
    s.correction = threshold < latency || latency < 0.0f ? 0.25f * threshold - latency : 0.0f;
    return true;
}

bool LatencyStats::GetTimeCorrection(int slot, float* out) const {
    if (slot < 0 || slot >= kSlots || slots_[slot].correction == 0.0f) {
        *out = 0.0f;
        return false;
    }
    *out = slots_[slot].correction;
    return true;
}
