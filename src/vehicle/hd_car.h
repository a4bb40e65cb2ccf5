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

// The collision pass's hold on the locally driven car's model (nothing while it is not built).
// A contact force (N, world) at a world point (m): added to the model's outside force and torque, which act
// on every step until the all-car tick clears them, and felt through force feedback.
void AddLocalCarOutsideForce(const float (&point)[3], const float (&force)[3]);
// Moves the whole model by the offset (m, world) as one rigid assembly; motion and tyres stay.
void DisplaceLocalCar(const float (&offset)[3]);
