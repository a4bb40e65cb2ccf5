#pragma once

#include "physics/hd/hdvehicle.h"
#include "vehicle/vehicle.h"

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
// The game's shared random table as the model draws from it.
HDRandomSource GameRandomSource();
// Builds gHDVehicle for the slot's car and hands the graphics their offset from the physics; without an
// "Ignition" control of the player's its ignition is on.
void BuildHDVehicle(VehicleSlot& slot);
// Releases gHDVehicle, leaving the garage its readouts.
void ReleaseHDVehicle();

// What a step of gHDVehicle takes from the running game for the slot's car: the track's height tree, the
// clock's time scale, the menu, the player's ground sampling, pit-crew and shifting options, the weather, the
// car's pit state, wake, wings and wheels, and (while its controls are enabled) the driver's inputs of the
// step from the input layer.
HDStepContext HDStepContextFor(VehicleSlot& slot);
// Steps gHDVehicle's brake bias one notch to the front (-1) or the rear (+1) and shows the new split, front
// then rear, in per cent ("BRAKE BIAS 55.0:45.0").
void StepHDBrakeBias(int direction);
// Acts on what gHDVehicle asked for since the last call: its sounds on the slot's sound set, a backfire,
// a retirement reason for the scoring (kept when it has one), the engine's death for the commentary.
void TakeHDRequests(VehicleSlot& slot);
// One step of gHDVehicle for the slot's car, ending at session time t (s); a brake that wore through retires
// the car (reason 5 unless it has one).
void StepHDVehicle(VehicleSlot& slot, float t);
// The state the car's Vehicle record mirrors after each step.
HDVehicleState MirrorStateOf(const HDVehicle& car);
// The collision pass's hold on the locally driven car's model (nothing while it is not built).
// A contact force (N, world) at a world point (m): added to the model's outside force and torque, which act
// on every step until the all-car tick clears them, and felt through force feedback.
void AddLocalCarOutsideForce(const float (&point)[3], const float (&force)[3]);
// Moves the whole model by the offset (m, world) as one rigid assembly; motion and tyres stay.
void DisplaceLocalCar(const float (&offset)[3]);
