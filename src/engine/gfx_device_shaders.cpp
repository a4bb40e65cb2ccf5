/*
 * Settles which vertex shader handles the device uses and copies rectangles of 2-, 3- and 4-byte
 * pixels between two images in memory. With the shader switch at 0 the setup succeeds with a fixed
 * vertex format; otherwise it fails and leaves the handles untouched. The three copies step
 * through the rows by separate source and destination pitches and skip pixels equal to a colour
 * key, but they differ in which key value means no key.
 */
#include "engine/gfx_device.h"

#include <cstddef>
#include <cstring>

#include "engine/engine_error.h"

using namespace platform::gfx;

int GfxDevice::CreateVertexShaders() {
    if (vertexShaderSwitch == 0) {
        // The fixed screen-vertex format describes the same 28-byte vertex the screen shader reads.
        fixedColorShader = 0;
        directionalLightShader = 0;
        screenVertexShader = kFvfScreen;
        return kEngineOk;
    }
    // The graphics layer runs programmable vertex stages through fixed formats only, so the shader mode
    // cannot make its shaders.
    lastResult = kErrNotAvailable;
    return kEngineError;
}

void GfxDevice::CopyRect16(const uint8_t* source, int32_t sourcePitch, uint8_t* dest, int32_t destPitch,
                           int32_t width, int32_t height, uint32_t key) {
    // The low half of the key decides, so 0xFFFF and 0xFFFFFFFF both mean a plain copy, and a
    // pixel value of 0xFFFF cannot be keyed out.
    const auto k = static_cast<uint16_t>(key & 0xFFFF);
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* s = source + static_cast<ptrdiff_t>(row) * sourcePitch;
        uint8_t* d = dest + static_cast<ptrdiff_t>(row) * destPitch;
        if (k == 0xFFFF) {
            std::memcpy(d, s, static_cast<size_t>(width) * 2);
            continue;
        }
        for (int32_t x = 0; x < width; ++x) {
            uint16_t pixel;
            std::memcpy(&pixel, s + x * 2, 2);
            if (pixel != k) {
                std::memcpy(d + x * 2, &pixel, 2);
            }
        }
    }
}

void GfxDevice::CopyRect24(const uint8_t* source, int32_t sourcePitch, uint8_t* dest, int32_t destPitch,
                           int32_t width, int32_t height, uint32_t key) {
    const uint32_t k = key & 0xFFFFFF;
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* s = source + static_cast<ptrdiff_t>(row) * sourcePitch;
        uint8_t* d = dest + static_cast<ptrdiff_t>(row) * destPitch;
        for (int32_t x = 0; x < width; ++x, s += 3, d += 3) {
            // The bytes are joined lowest first: 0x10, 0x20, 0x30 become 0x302010, which is
            // compared with the low 24 bits of the key.
            const uint32_t pixel = static_cast<uint32_t>(s[0]) | static_cast<uint32_t>(s[1]) << 8 |
                                   static_cast<uint32_t>(s[2]) << 16;
            if (k == 0xFFFFFF || pixel != k) {
                std::memcpy(d, s, 3);
            }
        }
    }
}

void GfxDevice::CopyRect32(const uint8_t* source, int32_t sourcePitch, uint8_t* dest, int32_t destPitch,
                           int32_t width, int32_t height, uint32_t key) {
    // The key is compared with the whole pixel, so a pixel with a nonzero top byte is always copied.
    const uint32_t k = key & 0xFFFFFF;
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* s = source + static_cast<ptrdiff_t>(row) * sourcePitch;
        uint8_t* d = dest + static_cast<ptrdiff_t>(row) * destPitch;
        // The whole key is tested here, unlike in the narrower copies: 0x00FFFFFF is an ordinary
        // key that skips pixels equal to 0x00FFFFFF.
        if (key == 0xFFFFFFFF) {
            std::memcpy(d, s, static_cast<size_t>(width) * 4);
            continue;
        }
        for (int32_t x = 0; x < width; ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, s + x * 4, 4);
            if (pixel != k) {
                std::memcpy(d + x * 4, &pixel, 4);
            }
        }
    }
}
