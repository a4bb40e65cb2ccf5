#include "audio/vehicle_sound_set.h"

void VehicleSoundSet::PlayBackfire() {}

void VehicleSoundSet::Trigger(int32_t slot, int32_t loops, float gain, float rate) {
    if (pendingCount < 0 || pendingCount >= kMaxPending) {
        return;
    }
    pending[pendingCount++] = {slot, loops, gain, rate};
}
