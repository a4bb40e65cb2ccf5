#include "presentation/vehgfx.h"

#include "presentation/vidman.h"

void VehicleGraphics::Reset() {
    *this = VehicleGraphics();
}

void VehicleGraphics::StampTime() {
    stampTime = static_cast<float>(gVidMan.sessionTime);
}

void VehicleGraphics::ApplyImpact(int32_t, const float (&)[3], const float (&)[3]) {}

void VehicleGraphics::PostDeformEvent1(float) {}

void VehicleGraphics::PostDeformEvent2(float) {}
