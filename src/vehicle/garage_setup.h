#pragma once

#include "physics/car/vehicle_params.h"

// The garage's records of the player's car: the setup the front end edits (where the local car's high-detail
// model also leaves its readouts when it is released) and the physics parameters read with it at every
// garage load (AutoLoadList::LoadSetup). Main thread only.
extern VehicleSetup gGarageSetup;

// The garage car's parameters; a new record at every garage load, so that nothing of a car read before stays.
const VehicleParams& GarageParams();

// What the garage's texts and estimates read: the garage car's parameters, the game's tyre brands, the
// dictionary and the player's "Speed Units".
SetupDisplayContext GarageDisplayContext();

// The garage's texts in the profile's units as they are now: units changed on the options pages (or another
// profile chosen) while a setup is loaded re-label its settings, estimates and readings. Nothing happens
// while they match, so the garage's pages call it every frame.
void FollowPlayerUnits();
