/*
 * Reset assigns a fresh object, so the header's member initialisers define the defaults.
 */
#include "race/pit_state.h"

void VehiclePitState::Reset() {
    *this = VehiclePitState();
}

void VehiclePitState::ApplyRequest(const GameMessage&) {}
