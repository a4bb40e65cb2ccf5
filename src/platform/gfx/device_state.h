#pragma once

#include "platform/gfx/gl_context.h"

#include <memory>
#include <vector>

namespace platform::gfx {

namespace detail {

inline Matrix IdentityMatrix() {
    Matrix m;
    for (int i = 0; i < 4; ++i) {
        m.m[i][i] = 1.0f;
    }
    return m;
}

// 0xAARRGGBB as red, green, blue, alpha from 0 to 1.
inline void ColorToFloats(uint32_t argb, float out[4]) {
    out[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(argb & 0xFF) / 255.0f;
    out[3] = static_cast<float>(argb >> 24) / 255.0f;
}

} // namespace detail

// Everything a device holds. Interface state is kept as given (render states, stage states, matrices) and
// turned into OpenGL state lazily, by groups marked dirty, right before a draw.
struct Device::State {
    enum Dirty : uint32_t {
        kDirtyBlend = 0x1,
        kDirtyDepth = 0x2,
        kDirtyAlphaTest = 0x4,
        kDirtyRaster = 0x8,
        kDirtyFog = 0x10,
        kDirtyLighting = 0x20,
        kDirtyStages = 0x40,
        kDirtyTransform = 0x80,
        kDirtyFramebuffer = 0x100,
        kDirtyAll = 0x1FF,
    };
    enum class Loss { kNone, kLost, kNotReset };

    std::shared_ptr<detail::GlContext> gl;
    detail::AdapterProbe probe;
    uint32_t adapter = 0;
    int display = 0;
    PresentParameters params;
    bool ownsWindow = false;
    bool videoInitialised = false;

    // One reference held on each.
    Surface* backBuffer = nullptr;
    Surface* autoDepth = nullptr;
    Surface* renderTarget = nullptr;
    Surface* depthStencil = nullptr;
    Texture* textures[kMaxTextureStages] = {};
    VertexBuffer* stream = nullptr;
    IndexBuffer* indices = nullptr;

    uint32_t streamStride = 0;
    uint32_t baseVertex = 0;
    uint32_t fvf = 0;
    uint32_t rs[kRenderStateCount] = {};
    uint32_t tss[kMaxTextureStages][kTextureStageStateCount] = {};
    Matrix world;
    Matrix view;
    Matrix projection;
    Matrix textureMatrices[kMaxTextureStages];
    Viewport viewport;
    Material material;

    GLuint drawFbo = 0;
    GLuint frontTexture = 0;
    GLuint dummyTexture = 0;
    GLuint samplers[kMaxTextureStages] = {};
    uint32_t textureUnits = 1;

    Loss loss = Loss::kNone;
    bool focusAway = false;
    bool inScene = false;
    uint32_t dirty = kDirtyAll;
    bool lastPretransformed = false;
    std::vector<uint8_t> scratch;
};

} // namespace platform::gfx
