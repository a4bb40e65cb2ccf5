#pragma once

#include <cstdint>

#include "presentation/vehgfx.h"

// The per-frame render step of a session: screenshots on request, the sky following the camera, the cars
// limited to "Max Visible Vehicles" from a local camera, and the track scene drawn into the frame the
// video manager began. One global object, main thread only; Frame is called only while the menus are not
// shown over the session (a replay's viewer page draws the scene into its own box). Allocates nothing per
// frame.
class Render {
public:
    static constexpr int kSlotCount = 104;
    // The key code of F12 without modifiers.
    static constexpr uint16_t kScreenshotKey = 88;

    int Init();
    // Every car marked drawn (the scene is left alone).
    int Restart();
    // A screenshot for every F12 of this frame's key events ("Screen Saved" on the message centre for each
    // written), the sky, the culling, then the scene.
    void Frame();
    // A screenshot for every F12 of this frame's key events.
    void SaveScreenshots();
    // The sky, the culling and the scene, into the current viewport.
    void DrawScene();
    int Post();

    // From a trackside camera, or with no more cars than "Max Visible Vehicles", every car is drawn.
    // Otherwise the cars nearest the viewed car by a distance measured in the camera's axes (the axis along
    // the camera counting 0.4 when the car lies on its negative side) are drawn: those strictly below the
    // value at index "Max Visible Vehicles" of the sorted values. Only cars whose state changes are
    // touched: a car drawn again gets its view mode back, a culled one is hidden without its shadow.
    // Nothing without a viewed car.
    void CullVehicles();
    // The culling's distance value of an offset (m) already turned into the camera's axes; infinity when
    // the offset is not a number (the car is then the farthest).
    static float CullValue(const float (&offset)[3]);
    // The render binding of the car in that slot; null for a number outside the slots.
    VehicleGraphics* CarGraphics(int slot) { return slot >= 0 && slot < kSlotCount ? &cars[slot] : nullptr; }

    // Per vehicle slot: 1 when the car is drawn, 0 when culled. Only the session's first n are used.
    uint8_t visible[kSlotCount] = {};
    // Per vehicle slot: the render binding of its car, bound while the car is in the scene.
    VehicleGraphics cars[kSlotCount];

private:
    float values_[kSlotCount] = {};
    float sorted_[kSlotCount] = {};
};

extern Render gRender;
