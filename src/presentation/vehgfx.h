#pragma once

#include <cstdint>

// One car's graphics: its instances, view mode, detachable parts and deformation. It lives inside the
// car's Vehicle.
class VehicleGraphics {
public:
    // The packed parts record that message 2/2 carries.
    static constexpr int kPartsStateSize = 18;

    void Reset();
    // Stamps the graphics with the current time (replay time in playback, else session time).
    void StampTime();
    // Records an impact (position in m in the car frame, direction) in every deformable mesh and deforms it.
    void ApplyImpact(int32_t strength, const float (&position)[3], const float (&direction)[3]);
    // Adds a deformation-history event of kind 1 or 2 at a session time (s) to every deformable mesh.
    void PostDeformEvent1(float time);
    void PostDeformEvent2(float time);
    // 0 outside, 1 cockpit, 2 onboard variant, 3 nose.
    void SetViewMode(int mode) { viewMode = mode; }

    int32_t viewMode = 0;
    uint8_t partsState[kPartsStateSize] = {};
    // Session time (s) of the last StampTime.
    float stampTime = 0.0f;
};
