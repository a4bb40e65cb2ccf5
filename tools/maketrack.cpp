// maketrack: writes a generated track scene, <NAME>.scn with its archive <NAME>.mas, its trackside
// cameras <NAME>.cam and its AI path <NAME>.aiw, into a folder (made with its parents when missing).
//
//   maketrack FOLDER [--name NAME] [--segment METRES] [--strips N] [--sections N] [--cars N] [--plain]
//             [--terrain FILE]
//
// The demo content's circuit (data/demo/SeasonData/Circuits/Demo) and its surface file
// (data/demo/SeasonData/Circuits/terrain.ini) are this program's output with the defaults; run
// "maketrack data/demo/SeasonData/Circuits/Demo --terrain data/demo/SeasonData/Circuits/terrain.ini" after
// changing the builder (tests check that the committed files are still what it makes). --segment sets the
// centreline length per segment,
// --strips the road quads across, --sections the track instances and --cars the parked moveable cars (for
// benchmarks); --plain stores the archive entries uncompressed; --terrain also writes the circuits'
// terrain.ini to FILE.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/track_aiw.h"
#include "lib/track_builder.h"
#include "lib/track_cameras.h"

namespace {

bool ParseInt(const char* text, int* out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 100000) {
        return false;
    }
    *out = static_cast<int>(value);
    return true;
}

bool ParseFloat(const char* text, float* out) {
    char* end = nullptr;
    const float value = std::strtof(text, &end);
    if (end == text || *end != '\0' || !(value > 0.0f) || value > 10000.0f) {
        return false;
    }
    *out = value;
    return true;
}

int Usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s FOLDER [--name NAME] [--segment METRES] [--strips N] [--sections N] [--cars N] "
                 "[--plain] [--terrain FILE]\n",
                 program);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return Usage(argv[0]);
    }
    tools::TrackOptions options;
    bool compress = true;
    std::string terrain;
    for (int i = 2; i < argc; ++i) {
        const char* option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = true;
        if (std::strcmp(option, "--plain") == 0) {
            compress = false;
            continue;
        }
        if (value == nullptr) {
            return Usage(argv[0]);
        }
        if (std::strcmp(option, "--name") == 0) {
            options.name = value;
            ok = !options.name.empty() && options.name.find_first_of("/\\") == std::string::npos;
        } else if (std::strcmp(option, "--segment") == 0) {
            ok = ParseFloat(value, &options.segmentLength);
        } else if (std::strcmp(option, "--strips") == 0) {
            ok = ParseInt(value, &options.roadStrips) && options.roadStrips > 0 && options.roadStrips <= 256;
        } else if (std::strcmp(option, "--sections") == 0) {
            ok = ParseInt(value, &options.sections) && options.sections > 0 && options.sections <= 1000;
        } else if (std::strcmp(option, "--terrain") == 0) {
            terrain = value;
        } else if (std::strcmp(option, "--cars") == 0) {
            ok = ParseInt(value, &options.cars) && options.cars <= 1000;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "maketrack: bad option %s %s\n", option, value);
            return Usage(argv[0]);
        }
        ++i;
    }
    const tools::TrackScene scene = tools::BuildTrack(options);
    std::string error;
    if (!tools::WriteTrack(scene, argv[1], compress, &error) ||
        !tools::WriteTrackCameras(scene, argv[1], &error) || !tools::WriteTrackAIW(scene, argv[1], &error)) {
        std::fprintf(stderr, "maketrack: %s\n", error.c_str());
        return 1;
    }
    if (!terrain.empty() && !tools::WriteTerrainIni(terrain, &error)) {
        std::fprintf(stderr, "maketrack: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s/%s: %d instances, %d track faces, %d car faces, %zu archived files\n", argv[1],
                scene.scnName.c_str(), scene.instanceCount, scene.faceCount, scene.carFaceCount,
                scene.archived.size());
    return 0;
}
