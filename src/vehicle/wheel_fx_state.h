#pragma once

#include <cstdint>

// The effect state of one wheel: what the vehicle model asks of the surface effects at this wheel, and what
// the effects remember between emissions. One per wheel inside every car's graphics; the vehicle model fills
// the intensities, the surface effects and the parts-state message read them. Main thread only.
struct WheelFXState {
    float markHalfWidth = 0.0f; // m
    // Intensities 0..1.
    float skid = 0.0f;
    float softSkid = 0.0f;
    float wetSkid = 0.0f;
    float whiteSmoke = 0.0f;
    float dust = 0.0f;
    float spray = 0.0f;
    // A whole number the vehicle model keeps; the parts state sends it in steps of 8.
    int32_t effectCounter = 0;
    // The last dust or white-smoke emission: world position (m) and time (s).
    float lastEmitPosition[3] = {};
    float lastEmitTime = 0.0f;
    // The last point a tyre mark was laid to (m, world), its half-width vector across the mark (m) and the
    // colour words its three skid kinds ended in.
    float lastMarkPoint[3] = {};
    float lastMarkHalfWidth[3] = {};
    uint32_t lastMarkColours[3] = {};

    // True when any of the first three intensities (skid, soft skid, wet skid) is not zero.
    bool IsActive() const { return skid != 0.0f || softSkid != 0.0f || wetSkid != 0.0f; }
};

// A car's own smoke and fire: white smoke, black smoke and flames, each an intensity 0..1 with the time (s)
// and world position (m) of its last emission.
struct VehicleSmokeState {
    static constexpr int kWhiteSmoke = 0;
    static constexpr int kBlackSmoke = 1;
    static constexpr int kFlames = 2;

    struct Source {
        float intensity = 0.0f;
        float lastTime = 0.0f;
        float lastPosition[3] = {};
    };
    Source sources[3];
};
