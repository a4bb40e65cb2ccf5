/*
 * Answers questions about a view from its stored world planes and pixel viewport, switches
 * mirroring, and detaches a view from its parent. The plane queries reflect the last
 * UpdateWorldPlanes call, so they lag behind a camera moved since then. The fractions combine the
 * viewport fields with the device's screen size.
 */
#include "engine/gfx_device.h"
#include "engine/view.h"

int32_t View::ContainsPoint(float x, float y, float z) const {
    // Near and far (4 and 5) are left out, so a point beyond the far distance can still give 1.
    for (int32_t i = 0; i < 4; ++i) {
        const Plane& plane = worldPlanes[i];
        if (plane.nx * x + plane.ny * y + plane.nz * z + plane.d < 0.0f) {
            return 0;
        }
    }
    return 1;
}

void View::SetMirrored(int32_t on) {
    flags = on != 0 ? (flags | kFlagMirrored) : (flags & ~kFlagMirrored);
    UpdatePixelScales();
}

void View::GetViewportFractions(float* top, float* left, float* width, float* height) const {
    // A viewport starting at pixel 160 on a 640 wide screen gives 0.25.
    const float screenWidth = gGfxDevice.screenWidth > 0 ? static_cast<float>(gGfxDevice.screenWidth) : 1.0f;
    const float screenHeight =
        gGfxDevice.screenHeight > 0 ? static_cast<float>(gGfxDevice.screenHeight) : 1.0f;
    if (top != nullptr) {
        *top = static_cast<float>(viewportY) / screenHeight;
    }
    if (left != nullptr) {
        *left = static_cast<float>(viewportX) / screenWidth;
    }
    if (width != nullptr) {
        *width = static_cast<float>(viewportWidth) / screenWidth;
    }
    if (height != nullptr) {
        *height = static_cast<float>(viewportHeight) / screenHeight;
    }
}

int32_t View::GetFrustumPlane(int32_t i, float* out) const {
    if (i < 0 || i >= 6 || out == nullptr) {
        return -1;
    }
    out[0] = worldPlanes[i].nx;
    out[1] = worldPlanes[i].ny;
    out[2] = worldPlanes[i].nz;
    out[3] = worldPlanes[i].d;
    return 0;
}

void View::Unlink() {
    if (parent == nullptr) {
        return;
    }
    // When this was the sole child, next is null and the parent ends up childless.
    if (parent->firstChild == this) {
        parent->firstChild = next;
    }
    if (previous != nullptr) {
        previous->next = next;
    }
    if (next != nullptr) {
        next->previous = previous;
    }
    previous = nullptr;
    next = nullptr;
    parent = nullptr;
}
