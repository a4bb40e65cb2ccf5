/*
 * Turns car events into per-slot sound requests and keeps the values they are played from. The
 * Play methods draw a random variant and work out volume and rate, then pass through Trigger,
 * which scales the gain by the player's volume setting and marks the slot pending. TriggerAt adds
 * a position to the same request. A request stays pending until ClearRequest or a copy from
 * another state resets it.
 */
#include "vehicle/vehicle_sound_state.h"

#include <algorithm>
#include <iterator>

#include "game/effects_random.h"
#include "game/plrfile.h"

VehicleSoundState& VehicleSoundState::operator=(const VehicleSoundState& other) {
    if (&other == this) {
        return *this;
    }
    // The owner stays: the state belongs to its slot's car for the slot's life, whatever it is made from.
    inCarMode = other.inCarMode;
    localCar = other.localCar;
    std::copy(std::begin(other.position), std::end(other.position), position);
    std::copy(std::begin(other.offset), std::end(other.offset), offset);
    orientation = other.orientation;
    std::copy(std::begin(other.velocity), std::end(other.velocity), velocity);
    std::copy(std::begin(other.engineSpeedRange), std::end(other.engineSpeedRange), engineSpeedRange);
    rpmScale = other.rpmScale;
    engineSpeed = other.engineSpeed;
    throttle = other.throttle;
    for (int w = 0; w < 4; ++w) {
        std::copy(std::begin(other.wheelPositions[w]), std::end(other.wheelPositions[w]), wheelPositions[w]);
    }
    scrapeIntensity = other.scrapeIntensity;
    scrapePitch = other.scrapePitch;
    std::copy(std::begin(other.scrapePosition), std::end(other.scrapePosition), scrapePosition);
    std::copy(std::begin(other.requests), std::end(other.requests), requests);
    return *this;
}

int VehicleSoundState::Variant(int draw) {
    if (draw < 10922) {
        return 2;
    }
    // The draws split 10922, 10922 and 10924 ways out of 32768, so the three variants come up
    // practically equally often.
    return draw < 21844 ? 1 : 0;
}

void VehicleSoundState::PlayBackfire() {
    Trigger(kSlotBackfire + Variant(gEffectsRandom.Rand()), 2, 1.0f, 1.0f);
}

// Before the random part, half the rev limit gives volume 0.15 + 0.425 = 0.575. A wheel fraction
// of 0.25 gives rate 1, and 1.0 gives 1.375.
void VehicleSoundState::PlayShiftUp(float revFraction, float wheelRevFraction) {
    const float volume =
        0.15f + 0.85f * std::clamp(revFraction, 0.0f, 1.0f) + 0.05f * gEffectsRandom.Signed();
    const float rate = 1.0f + (wheelRevFraction - 0.25f) * 0.5f + 0.05f * gEffectsRandom.Signed();
    Trigger(kSlotShiftUp + Variant(gEffectsRandom.Rand()), 1, volume, rate);
}

void VehicleSoundState::PlayShiftDown(float wheelRevFraction) {
    const float volume = 0.15f + 0.85f * wheelRevFraction + 0.05f * gEffectsRandom.Signed();
    const float rate = 1.0f + (wheelRevFraction - 0.25f) * 0.5f + 0.05f * gEffectsRandom.Signed();
    Trigger(kSlotShiftDown + Variant(gEffectsRandom.Rand()), 1, volume, rate);
}

void VehicleSoundState::Trigger(int slot, int priority, float gain, float rate) {
    if (slot < 0 || slot >= kSlotCount) {
        return;
    }
    Request& request = requests[slot];
    const float ratio =
        localCar != 0 ? gPlayerFile.playerVolumeRatio.value : gPlayerFile.otherVolumeRatio.value;
    request.volume = gain * ratio;
    // The clamp comes after the raise: a local car's backfire goes from 2 to 3, while a request
    // already at 3 stays there.
    request.priority = std::clamp(priority + (localCar != 0 ? 1 : 0), 0, kMaxPriority);
    request.rate = rate;
    request.pending = 1;
    // Drops the positional mark an earlier TriggerAt may have left, which is why TriggerAt sets it
    // only after calling here.
    request.positional = 0;
}

void VehicleSoundState::TriggerAt(int slot, int priority, float gain, float rate, const float (&at)[3]) {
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

float VehicleSoundState::SlotVolume(int slot) const {
    if (slot < 0 || slot >= kSlotCount || requests[slot].pending == 0) {
        return 0.0f;
    }
    return requests[slot].volume;
}

void VehicleSoundState::ClearRequest(int slot) {
    if (slot >= 0 && slot < kSlotCount) {
        // Only the mark goes; volume, rate and position keep their old values, so readers must
        // check pending first, as SlotVolume does.
        requests[slot].pending = 0;
    }
}

void VehicleSoundState::UpdateRpmScale() {
    const float range = engineSpeedRange[1] - engineSpeedRange[0];
    // A range of 100 to 900 rad/s gives 0.00125; an empty or reversed one gives 0 instead of a
    // division by zero.
    rpmScale = range > 0.0f ? 1.0f / range : 0.0f;
}

void VehicleSoundState::ToWorld(const float (&local)[3], float (&world)[3]) const {
    for (int i = 0; i < 3; ++i) {
        world[i] = position[i] + orientation.m[i][0] * local[0] + orientation.m[i][1] * local[1] +
                   orientation.m[i][2] * local[2];
    }
}
