#include "audio/vehicle_sound_set.h"

#include <algorithm>

#include "game/plrfile.h"
#include "game/random_table.h"

int VehicleSoundSet::Variant(int draw) {
    if (draw < 10922) {
        return 2;
    }
    return draw < 21844 ? 1 : 0;
}

void VehicleSoundSet::PlayBackfire() {
    Trigger(kSlotBackfire + Variant(gRandomTable.Rand()), 2, 1.0f, 1.0f);
}

void VehicleSoundSet::PlayShiftUp(float revFraction, float wheelRevFraction) {
    const float volume = 0.15f + 0.85f * std::clamp(revFraction, 0.0f, 1.0f) + 0.05f * gRandomTable.Signed();
    const float rate = 1.0f + (wheelRevFraction - 0.25f) * 0.5f + 0.05f * gRandomTable.Signed();
    Trigger(kSlotShiftUp + Variant(gRandomTable.Rand()), 1, volume, rate);
}

void VehicleSoundSet::PlayShiftDown(float wheelRevFraction) {
    const float volume = 0.15f + 0.85f * wheelRevFraction + 0.05f * gRandomTable.Signed();
    const float rate = 1.0f + (wheelRevFraction - 0.25f) * 0.5f + 0.05f * gRandomTable.Signed();
    Trigger(kSlotShiftDown + Variant(gRandomTable.Rand()), 1, volume, rate);
}

void VehicleSoundSet::Trigger(int slot, int priority, float gain, float rate) {
    if (slot < 0 || slot >= kSlotCount) {
        return;
    }
    Request& request = requests[slot];
    const float ratio =
        localCar != 0 ? gPlayerFile.playerVolumeRatio.value : gPlayerFile.otherVolumeRatio.value;
    request.volume = gain * ratio;
    request.priority = std::clamp(priority + (localCar != 0 ? 1 : 0), 0, kMaxPriority);
    request.rate = rate;
    request.pending = 1;
    request.positional = 0;
}

void VehicleSoundSet::TriggerAt(int slot, int priority, float gain, float rate, const float (&at)[3]) {
    if (slot < 0 || slot >= kSlotCount) {
        return;
    }
    Trigger(slot, priority, gain, rate);
    Request& request = requests[slot];
    request.positional = 1;
    for (int k = 0; k < 3; ++k) {
        request.position[k] = at[k];
    }
}

float VehicleSoundSet::SlotVolume(int slot) const {
    if (slot < 0 || slot >= kSlotCount || requests[slot].pending == 0) {
        return 0.0f;
    }
    return requests[slot].volume;
}

void VehicleSoundSet::UpdateRpmScale() {
    const float span = engineSpeedRange[1] - engineSpeedRange[0];
    rpmScale = span > 0.0f ? 1.0f / span : 0.0f;
}

void VehicleSoundSet::ClearRequest(int slot) {
    if (slot >= 0 && slot < kSlotCount) {
        requests[slot].pending = 0;
    }
}
