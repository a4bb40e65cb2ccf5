/*
 * Converts floats to and from the 32-bit words that carry them, and works out how many bytes one
 * vertex of a flexible vertex format takes.
 */
#include "platform/gfx/gfx_types.h"

#include <cstring>

namespace platform::gfx {

uint32_t FloatBits(float value) {
    uint32_t bits;
    // Copying the bytes keeps the exact bit pattern, 1.0f giving 0x3F800000, without reading a
    // float through an integer pointer.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float BitsFloat(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Adds up the parts the format word names: kFvfXyzRhw | kFvfDiffuse | kFvfTex1 (0x144) gives 16 +
// 4 + 8 = 28.
uint32_t FvfStride(uint32_t fvf) {
    uint32_t stride = 0;
    switch (fvf & kFvfPositionMask) {
    case kFvfXyz:
        stride = 12;
        break;
    case kFvfXyzRhw:
        stride = 16;
        break;
    case 0:
        return 0;
    default:
        // Position followed by 1 to 5 blend weights.
        stride = 12 + 4 * (((fvf & kFvfPositionMask) - kFvfXyz) / 2);
        break;
    }
    if (fvf & kFvfNormal) {
        stride += 12;
    }
    if (fvf & kFvfPSize) {
        stride += 4;
    }
    if (fvf & kFvfDiffuse) {
        stride += 4;
    }
    if (fvf & kFvfSpecular) {
        stride += 4;
    }
    uint32_t sets = (fvf & kFvfTexCountMask) >> kFvfTexCountShift;
    // The limit of 8 sets holds the shift below to 30 at most.
    for (uint32_t i = 0; i < sets && i < 8; ++i) {
        static const uint32_t kFloats[4] = {2, 3, 4, 1};
        stride += 4 * kFloats[(fvf >> (16 + 2 * i)) & 3];
    }
    return stride;
}

} // namespace platform::gfx
