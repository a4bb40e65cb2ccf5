#pragma once

#include <cstdint>

struct Bitmap2D;
class GfxDevice;

namespace platform::gfx {
class Texture;
}

// The wanted state of one texture stage. Render records hold eight of them (one per stage); callers that
// draw directly fill one of their own. A field of -1 leaves that part of the stage as it is.
struct StageStates {
    // Colour modes 0..12: 0 stage off; 1 texture; 2, 8 texture + current; 3, 9, 10, 11 colour states left
    // as they are; 4, 7, 12 texture x current; 5 texture factor; 6 texture x texture factor.
    static constexpr int32_t kDefaultColorMode = 7;

    // In a wanted block unused; in a cache the last COLOROP, COLORARG1, COLORARG2, two spare words,
    // ALPHAOP, ALPHAARG1, ALPHAARG2 sent.
    uint32_t raw[8] = {};
    int32_t colorMode = kDefaultColorMode;
    int32_t alphaMode = 0; // 0, 3 texture; 1 current; 2 texture x current; 4 texture factor
    int32_t coordIndex = 0;
    Bitmap2D* bitmap = nullptr; // not owned
    int32_t mipFilter = 0;      // 0 none, 1 point or linear by the device's MIP filter setting
    int32_t addressU = 0;       // 0 wrap, 1 clamp, 2 mirror
    int32_t addressV = 0;
    float lodBias = 0.0f; // cache only
};

// What was last sent to one texture stage of the device. Every setter compares with the cache and sends
// only what differs, so all stage changes must go through it (code that sends directly must keep the cache
// true). The device owns one per stage; its device pointer is set by the owning GfxDevice.
class RenderStateCache {
public:
    // Selectors of SetStageOp.
    static constexpr int32_t kSelColorOp = 1;
    static constexpr int32_t kSelColorArg1 = 2;
    static constexpr int32_t kSelColorArg2 = 3;
    static constexpr int32_t kSelAlphaOp = 4;
    static constexpr int32_t kSelAlphaArg1 = 5;
    static constexpr int32_t kSelAlphaArg2 = 6;
    static constexpr int32_t kSelSpare1 = 13;
    static constexpr int32_t kSelSpare2 = 14;

    RenderStateCache() = default;

    // Sends, whatever the cache held, the stage's defaults (alpha and colour off with arguments TEXTURE and
    // CURRENT, coordinate index 0, no MIP filter, no texture, WRAP addressing, LOD bias 0) and caches them
    // with modes 0 and no bitmap.
    void Init(int32_t stage);
    // Ends the stage chain here: colour mode 0 (stage off) and no texture.
    void Reset(int32_t stage);
    // Caches a raw value; 1 when it changed (the caller sends it), 0 otherwise and for unknown selectors.
    int32_t SetStageOp(int32_t selector, uint32_t value);
    void SetColorMode(int32_t mode);
    void SetAlphaMode(int32_t mode);
    void SetAddressU(int32_t mode);
    void SetAddressV(int32_t mode);
    void SetMipFilter(int32_t mode);
    void SetTexCoordIndex(int32_t index);
    void SetLodBias(float bias);
    // Binds the bitmap's device texture (none for a null bitmap or one without a device copy) when the
    // bitmap differs from the cached one, or when the bitmap's device copy is no longer the one bound.
    void SetTexture(Bitmap2D* bitmap);
    // Binds a device texture that belongs to no bitmap (direct draws of a texture).
    void SetDeviceTexture(platform::gfx::Texture* texture);
    // Colour mode, alpha mode, coordinate index, MIP filter, texture, address U, address V, in this order.
    void ApplyStage(const StageStates& block, int32_t stage);
    // Forgets the bound texture so that the next SetTexture sends (the device texture went away).
    void ForgetTexture() {
        sent.bitmap = nullptr;
        boundTexture = nullptr;
        textureKnown = false;
    }

    GfxDevice* device = nullptr;
    int32_t stage = 0;
    StageStates sent;
    // The device texture last sent (compared only, never dereferenced); textureKnown false after
    // ForgetTexture, so that the next binding is sent whatever it is.
    platform::gfx::Texture* boundTexture = nullptr;
    bool textureKnown = false;

private:
    void SendStage(uint32_t type, uint32_t value);
    void SendOp(int32_t selector, uint32_t type, uint32_t value);
};
