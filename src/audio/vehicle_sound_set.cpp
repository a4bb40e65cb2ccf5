#include "audio/vehicle_sound_set.h"

void VehicleSoundSet::PlayBackfire() {}
