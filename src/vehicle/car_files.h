#pragma once

#include "physics/car/vehicle_params.h"

// How the running game reads a car's files: data files are found the way the vehicle catalogue finds them
// (the naming file's folder, then SEASONDIR + VEHICLESDIR, then SEASONDIR + "common\", any letter case), tyre
// brands come from gTireManager, trace lines stay out of the racing frame loop, and the race (raceName, or
// the current scene's race when null) decides restrictor plates and the setup rules. Main thread only.
VehicleFileContext GameVehicleFileContext(const char* raceName = nullptr);
