#include "presentation/vehgfx.h"

#include "core/check.h"
#include "presentation/vidman.h"

void VehicleGraphics::Reset() {
    for (uint8_t& attached : partAttached) {
        attached = 1;
    }
    driverPresent = 1;
    SetViewMode(viewMode);
    for (uint8_t& byte : partsState) {
        byte = 0;
    }
}

void VehicleGraphics::StampTime() {
    stampTime = static_cast<float>(gVidMan.sessionTime);
}

void VehicleGraphics::ApplyImpact(int32_t, const float (&)[3], const float (&)[3]) {}

void VehicleGraphics::PostDeformEvent1(float) {}

void VehicleGraphics::PostDeformEvent2(float) {}

void VehicleGraphics::PlaceAttachPoint(const float (&position)[3], const EulerAngles& angles,
                                       const Matrix3& orientation) {
    for (int i = 0; i < 3; ++i) {
        placedPosition[i] = position[i];
    }
    placedAngles = angles;
    placedOrientation = orientation;
}

void VehicleGraphics::SetWheelPose(int wheel, float height, float rotation, float steer) {
    VARONDA_ASSERT(wheel >= 0 && wheel < kWheelCount, "wheel index");
    wheelHeight[wheel] = height;
    wheelSpinAngle[wheel] = rotation;
    wheelSteer[wheel] = steer;
}

void VehicleGraphics::SetWheelBlur(int wheel, float spinRate) {
    VARONDA_ASSERT(wheel >= 0 && wheel < kWheelCount, "wheel index");
    wheelBlurRate[wheel] = spinRate;
}

void VehicleGraphics::SetPartAttached(int part, bool attached) {
    VARONDA_ASSERT(part >= 0 && part < kPartCount, "part index");
    partAttached[part] = attached ? 1 : 0;
}

bool VehicleGraphics::IsPartAttached(int part) const {
    VARONDA_ASSERT(part >= 0 && part < kPartCount, "part index");
    return partAttached[part] != 0;
}
