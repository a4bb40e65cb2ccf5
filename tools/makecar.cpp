// makecar: writes the demo car's files (vehicle definition, vehicle physics, engine, gears, damage, driver
// head, tyres and multibody model, and its look: scene template, meshes and textures, team skins) into a
// folder, with the demo field: the other cars' vehicle files and the drivers' talents file; and the garage
// display's showroom scene (vview.scn) into the folder's parent, the vehicles folder.
//
//   makecar FOLDER
//
// The demo content's car (data/demo/SeasonData/Vehicles/Demo) is this program's output; run
// "makecar data/demo/SeasonData/Vehicles/Demo" after changing the generator (a test checks that the
// committed files are still what it makes).
#include <cstdio>
#include <fstream>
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
    // The showroom belongs to the vehicles folder, the car folder's parent.
    const std::string showroom = std::string(argv[1]) + "/../vview.scn";
    std::ofstream out(showroom, std::ios::binary | std::ios::trunc);
    out << tools::DemoShowroomText();
    out.close();
    if (!out) {
        std::fprintf(stderr, "makecar: cannot write %s\n", showroom.c_str());
        return 1;
    }
    std::printf("%s: %zu files and the showroom\n", argv[1], files.size());
    return 0;
}
