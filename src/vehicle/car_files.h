#pragma once

#include "physics/car/vehicle_params.h"

class Vehicle;
class TireBrand;

// How the running game reads a car's files: data files are found the way the vehicle catalogue finds them
// (the naming file's folder, then SEASONDIR + VEHICLESDIR, then SEASONDIR + "common\", any letter case), tyre
// brands come from gTireManager, trace lines stay out of the racing frame loop, and the race (raceName, or
// the current scene's race when null) decides restrictor plates and the setup rules. Main thread only.
VehicleFileContext GameVehicleFileContext(const char* raceName = nullptr);

// Refuses the session for a car simulated here whose physics file could not be read, holds a figure that is
// no usable number, or names a tyre file with a fault, naming the file and what in it. A car file (.veh,
// carFile) that gave no physics file is named instead. Whether it refused.
bool RefuseUnusablePhysicsFile(const char* driver, const char* carFile, const char* physicsFile, bool read,
                               const VehicleParams& params, const TireBrand* brand);

// The physics file of a car simulated here, read (quietly) before anything else of the car is loaded, and
// refused as above: a session that cannot run stops loading at its first refusal instead of at its restart.
// What the slot's setup decides (the tyre compound) is checked when the car's physics are loaded.
void CheckPhysicsFile(const Vehicle& car);
