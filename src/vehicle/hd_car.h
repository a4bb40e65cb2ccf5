#pragma once

#include "physics/hd/hdvehicle.h"

struct VehicleSlot;

// The game's one high-detail car model: the locally driven car's, built at each restart of its slot and
// released with it. Main thread only.
extern HDVehicle gHDVehicle;

// What the build takes from the running game for the slot's car: its catalogue entry's files and eye
// point, the slot's setup file, the player's options and aids, the menu overlay, the car graphics' wheel
// centres and height reference, the weather and the race's rules. The texts point into the slot and the
// catalogue and stay valid while neither changes.
HDBuildInputs HDBuildInputsFor(VehicleSlot& slot);
// The player's driving aids as the player file and the current game's rules give them.
HDAidSettings PlayerAidSettings();
// Builds gHDVehicle for the slot's car and hands the graphics their offset from the physics.
void BuildHDVehicle(VehicleSlot& slot);
// Releases gHDVehicle, leaving the garage its readouts.
void ReleaseHDVehicle();
