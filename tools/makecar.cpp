// makecar: writes the demo car's files (vehicle definition, vehicle physics, engine, gears, damage, driver
// head, tyres and multibody model, and its look: scene template, meshes and textures, team skins) into a
// folder, with the demo field: the other cars' vehicle files and the drivers' talents file.
//
//   makecar FOLDER
//
// The demo content's car (data/demo/SeasonData/Vehicles/Demo) is this program's output; run
// "makecar data/demo/SeasonData/Vehicles/Demo" after changing the generator (a test checks that the
// committed files are still what it makes).
#include <cstdio>
#include <string>

#include "lib/demo_car.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::vector<tools::DemoCarFile> files = tools::BuildDemoCar();
    std::string error;
    if (!tools::WriteDemoCar(files, argv[1], &error)) {
        std::fprintf(stderr, "makecar: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %zu files\n", argv[1], files.size());
    return 0;
}
