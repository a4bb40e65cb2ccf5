// makecin: writes a track's pre-race TV script (<NAME>.cin) beside its camera file, from that file's cameras.
//
//   makecin CAMERAFILE
//
// The demo circuit's script (data/demo/SeasonData/Circuits/Demo/Demo.cin) is this program's output for its
// camera file; run "makecin data/demo/SeasonData/Circuits/Demo/Demo.cam" after maketrack has rewritten the
// cameras or after changing the generator (a test checks that the committed script is still what it makes).
#include <cstdio>
#include <string>

#include "lib/track_cinematics.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CAMERAFILE\n", argv[0]);
        return 2;
    }
    std::string error;
    if (!tools::WriteTrackCinematics(argv[1], &error)) {
        std::fprintf(stderr, "makecin: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", tools::TrackCinematicsPath(argv[1]).c_str());
    return 0;
}
