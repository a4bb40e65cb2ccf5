#pragma once

#include <cstdint>

// The render pass over the session's scene. One global object.
class Render {
public:
    static constexpr int kSlotCount = 104;

    int Init();
    // Marks all 104 cars visible.
    int Restart();
    void Frame();
    int Post();

    // Per vehicle slot: 1 when the car is drawn.
    uint8_t visible[kSlotCount] = {};
};

extern Render gRender;
