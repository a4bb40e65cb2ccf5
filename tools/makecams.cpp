// makecams: writes the demo content's vehicle camera file (default.cfg) into a folder.
//
//   makecams FOLDER
//
// The demo content's default cameras (data/demo/SAVE/default.cfg) are this program's output; run
// "makecams data/demo/SAVE" after changing the generator (a test checks that the committed file is still
// what it makes).
#include <cstdio>
#include <string>

#include "lib/vehicle_cameras.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    std::string error;
    if (!tools::WriteVehicleCameras(argv[1], &error)) {
        std::fprintf(stderr, "makecams: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s/%s\n", argv[1], tools::kVehicleCamerasName);
    return 0;
}
