#pragma once

#include "physics/car/vehicle_setup.h"

// The garage's setup of the player's car: the record the front end edits, and where the local car's
// high-detail model leaves its readouts (oil, brake and tyre temperatures, disc thickness) when it is
// released. Main thread only.
extern VehicleSetup gGarageSetup;
