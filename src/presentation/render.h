#pragma once

#include <cstdint>

// The render pass over the session's scene. One global object.
class Render {
public:
    static constexpr int kSlotCount = 104;

    int Init();
    // Marks all 104 cars visible.
    int Restart();
    // Takes a screenshot for every F12 of this frame's key events (the frame before this one, as the back
    // buffer holds it), then draws the session's track scene into the frame the video manager began
    // (nothing without a device).
    void Frame();
    int Post();

    // Per vehicle slot: 1 when the car is drawn.
    uint8_t visible[kSlotCount] = {};
};

extern Render gRender;
