/*
 * Turns three points fixed in the car frame into world poses for the chase target, the eye and the
 * mirror. SetAttachPoints stores the points, and each getter carries its own through
 * placedPosition and placedOrientation, so results follow the car as placed.
 */
#include "presentation/vehgfx.h"

#include <algorithm>

namespace {

// The placed position plus the placed orientation times a car-frame offset.
void ToWorld(const VehicleGraphics& graphics, const float (&offset)[3], float (&world)[3]) {
    const Matrix3& m = graphics.placedOrientation;
    for (int i = 0; i < 3; ++i) {
        world[i] = graphics.placedPosition[i] + m.m[i][0] * offset[0] + m.m[i][1] * offset[1] +
                   m.m[i][2] * offset[2];
    }
}

} // namespace

// Also zeroes the head offset and angles, so GetEyePose restarts from the bare eyepoint.
void VehicleGraphics::SetAttachPoints(const float (&eye)[3], const float (&target)[3],
                                      const float (&mirror)[3]) {
    std::copy(eye, eye + 3, eyepoint);
    std::copy(target, target + 3, cameraTarget);
    std::copy(mirror, mirror + 3, mirrorPos);
    std::fill(headOffset, headOffset + 3, 0.0f);
    headAngles = EulerAngles{0.0f, 0.0f, 0.0f};
}

void VehicleGraphics::GetCameraTarget(float (&position)[3], EulerAngles& angles) const {
    ToWorld(*this, cameraTarget, position);
    angles = placedAngles;
}

void VehicleGraphics::GetEyePose(float (&position)[3], EulerAngles& angles) const {
    // Added before the transform, so the head offset is in car axes and turns with the car.
    const float eye[3] = {eyepoint[0] + headOffset[0], eyepoint[1] + headOffset[1],
                          eyepoint[2] + headOffset[2]};
    ToWorld(*this, eye, position);
    // An unturned head returns placedAngles exactly, without a round trip through matrices.
    if (headAngles.pitch == 0.0f && headAngles.yaw == 0.0f && headAngles.roll == 0.0f) {
        angles = placedAngles;
        return;
    }
    const Matrix3 head = EulerToMatrix(headAngles);
    Matrix3 turned{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // The head matrix stands on the right, so its turn is relative to the car; swapped, it
            // would act about world axes.
            turned.m[i][j] = placedOrientation.m[i][0] * head.m[0][j] +
                             placedOrientation.m[i][1] * head.m[1][j] +
                             placedOrientation.m[i][2] * head.m[2][j];
        }
    }
    angles = MatrixToEuler(turned);
}

void VehicleGraphics::GetMirrorPoint(float (&position)[3], EulerAngles& angles) const {
    ToWorld(*this, mirrorPos, position);
    angles = placedAngles;
}
