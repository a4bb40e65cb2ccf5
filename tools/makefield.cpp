// makefield: writes the demo season's field: the opponents' vehicle entries into the demo car's folder and
// the drivers' talents file into the season folder.
//
//   makefield SEASONFOLDER
//
// The demo content's field (data/demo/SeasonData/Vehicles/Demo/Field*.veh and data/demo/SeasonData/Field.rcd)
// is this program's output; run "makefield data/demo/SeasonData" after changing the generator (a test checks
// that the committed files are still what it makes).
#include <cstdio>
#include <string>

#include "lib/demo_field.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SEASONFOLDER\n", argv[0]);
        return 2;
    }
    const std::string season = argv[1];
    std::string error;
    const std::vector<tools::DemoCarFile> entries = tools::BuildDemoFieldEntries();
    if (!tools::WriteDemoCar(entries, season + "/Vehicles/Demo", &error) ||
        !tools::WriteDemoCar({tools::BuildDemoFieldDrivers()}, season, &error)) {
        std::fprintf(stderr, "makefield: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %zu entries and the drivers\n", season.c_str(), entries.size());
    return 0;
}
