#pragma once

#include <string>
#include <vector>

#include "lib/demo_car.h"

// The demo season's field: the opponents' vehicle entries (the demo car under other drivers, numbers and
// teams) and the drivers' talents, invented, so that the computer-driven field differs in pace. The entries
// go into the demo car's folder (data/demo/SeasonData/Vehicles/Demo/), the drivers' file into the season
// folder (data/demo/SeasonData/); tools/makefield writes them.
namespace tools {

// The opponents' entries ("FieldNN.veh", NN = 02 ..), their file names relative to the car's folder.
std::vector<DemoCarFile> BuildDemoFieldEntries();
// The drivers' file "Field.rcd": a node per driver, the demo car's own driver among them.
DemoCarFile BuildDemoFieldDrivers();

} // namespace tools
