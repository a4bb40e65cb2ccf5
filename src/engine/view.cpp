#include "engine/view.h"

#include "engine/gfx_device.h"

void View::UpdateProjection(uint32_t what) {
    if ((what & kProjection) != 0) {
        Matrix4 projection;
        const float depth = farClip - nearClip;
        if ((flags & kFlagOrthographic) != 0) {
            projection.m[0][0] = 0.2f;
            projection.m[1][1] = 0.2f;
            projection.m[2][2] = 1.0f / depth;
            projection.m[3][2] = nearClip / depth;
            projection.m[3][3] = 1.0f;
        } else {
            projection.m[0][0] = 1.0f / tanHalf[0];
            projection.m[1][1] = 1.0f / tanHalf[1];
            projection.m[2][2] = farClip / depth;
            projection.m[2][3] = 1.0f;
            projection.m[3][2] = -nearClip * farClip / depth;
        }
        gGfxDevice.SetTransform(4, projection);
    }
    if ((what & kViewMatrix) != 0) {
        gGfxDevice.SetTransform(2, viewMatrix);
    }
    if ((what & kDeviceView) != 0) {
        gGfxDevice.SetView(this);
    }
}
