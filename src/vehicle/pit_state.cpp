#include "vehicle/pit_state.h"

#include "game/game.h"
#include "game/game_clock.h"
#include "game/race_control_message.h"
#include "vehicle/vehicle_slot.h"

void VehiclePitState::Reset() {
    VehicleSlot* const kept = owner;
    *this = VehiclePitState();
    owner = kept;
}

void VehiclePitState::ApplyRequest(int32_t state, float time) {
    requestState = state;
    requestMessageTime = time;
    if (owner != nullptr &&
        (owner->vehicle.control == kControlRemote || owner->vehicle.control == kControlReplay)) {
        if (state == kRequestNone) {
            ExitPitLane();
        } else if (state == kRequestEntering) {
            EnterPitLane();
        }
    }
}

void VehiclePitState::SetRequest(int32_t state) {
    if (state == requestState) {
        return;
    }
    const float now = static_cast<float>(gClock.sessionTime);
    if (state == kRequestAsked || (state == kRequestEntering && requestState != kRequestAsked)) {
        requestTime = now;
    }
    if (owner != nullptr) {
        PostPitRequest(owner->index, now, static_cast<uint8_t>(state));
    }
    ApplyRequest(state, now);
}

void VehiclePitState::EnterPitLane() {
    if (inPitLane != 0) {
        return;
    }
    SetRequest(kRequestEntering);
    inPitLane = 1;
    // In- and out-laps are not timed outside a race.
    if (owner != nullptr && gSession.sessionType != kSessionRace &&
        owner->scoring.timingState == VehicleScoring::kTimingLap) {
        owner->scoring.timingState = VehicleScoring::kTimingArmed;
    }
}

void VehiclePitState::ExitPitLane() {
    if (inPitLane != 0) {
        SetRequest(kRequestNone);
        inPitLane = 0;
    }
    directorState = kDirectorHidden;
}

void VehiclePitState::ToggleRequest() {
    if (requestState == kRequestNone || requestState == kRequestInGarage) {
        requestState = kRequestAsked;
    } else if (requestState == kRequestAsked) {
        requestState = kRequestNone;
    }
}

void VehiclePitState::ClearStop() {
    requestState = kRequestNone;
    inPitLane = 0;
    directorState = kDirectorHidden;
}

void VehiclePitState::FinishStop() {
    requestState = kRequestInGarage;
    inPitLane = 1;
    directorState = kDirectorHidden;
}
