#include "vehicle/pit_state.h"

void VehiclePitState::Reset() {
    *this = VehiclePitState();
}

void VehiclePitState::ApplyRequest(const GameMessage&) {}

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
