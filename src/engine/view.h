#pragma once

#include <cstdint>

#include "engine/engine_error.h"
#include "engine/engine_math.h"

class Scene;
struct Texture;

// A camera of a scene with the screen rectangle it draws into.
struct View {
    static constexpr uint32_t kFlagClear = 0x2;
    static constexpr uint32_t kFlagActive = 0x8;
    static constexpr uint32_t kFlagOrthographic = 0x10; // orthographic projection, counter-clockwise culling
    static constexpr uint32_t kFlagParticles = 0x20;

    // UpdateProjection parts.
    static constexpr uint32_t kProjection = 0x4;
    static constexpr uint32_t kViewMatrix = 0x2;
    static constexpr uint32_t kDeviceView = 0x8;

    View() { ClearEngineErrorText(); }

    // Loads the parts named by what into the device: 0x4 the projection built from the clip distances and
    // tangents, 0x2 the view matrix, 0x8 the view itself (render target, viewport, cull mode).
    void UpdateProjection(uint32_t what);

    Scene* scene = nullptr;
    float nearClip = 1.0f;
    float farClip = 1000.0f;
    float tanHalf[2] = {};     // tan(horizontal / 2), tan(vertical / 2)
    int32_t viewportWidth = 0; // pixels
    int32_t viewportHeight = 0;
    int32_t viewportY = 0;
    int32_t viewportX = 0;
    float fovHorizontal = 90.0f;
    float fovVertical = 75.0f;
    uint32_t clearColor = 0x484848; // 0xRRGGBB
    uint32_t flags = 0x22;
    char name[16] = {};
    Matrix4 viewMatrix = IdentityMatrix();
    Texture* renderTarget = nullptr;      // not owned
    Texture* backgroundTexture = nullptr; // not owned
};
