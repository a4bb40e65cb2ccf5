// maketrack: writes a generated track scene, <NAME>.scn with its archive <NAME>.mas and its race node
// <NAME>.gdb, its trackside cameras <NAME>.cam and its AI path <NAME>.aiw, into a folder (made with its
// parents when missing), from a circuit's centreline description (tools/lib/track_circuit.h). The race node
// carries last year's grid and results of the demo field (tools/lib/track_previous_year.h) when the
// description gives lap times.
//
//   maketrack FOLDER [--circuit FILE] [--name NAME] [--segment METRES] [--strips N] [--sections N]
//             [--cars N] [--plain] [--terrain FILE]
//
// The demo content's circuit (data/demo/SeasonData/Circuits/Demo) and its surface file
// (data/demo/SeasonData/Circuits/terrain.ini) are this program's output with the defaults, the circuit
// described by tools/circuits/Demo.circuit (built into the tools); run
// "maketrack data/demo/SeasonData/Circuits/Demo --terrain data/demo/SeasonData/Circuits/terrain.ini" after
// changing the builder or the description (tests check that the committed files are still what it makes).
// --circuit reads another circuit's description; --segment sets the centreline length per segment, --strips
// the road quads across, --sections the track instances and --cars the parked moveable cars (for
// benchmarks); --plain stores the archive entries uncompressed; --terrain also writes the circuits'
// terrain.ini to FILE, and beside it COMMON/CMAPS.MAS (the effects' pictures) and COMMON/LOGOMAP.MAS (the
// sessions' cloud pictures).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/images.h"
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
                 "usage: %s FOLDER [--circuit FILE] [--name NAME] [--segment METRES] [--strips N] "
                 "[--sections N] [--cars N] [--plain] [--terrain FILE]\n",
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
        } else if (std::strcmp(option, "--circuit") == 0) {
            std::vector<uint8_t> bytes;
            ok = tools::ReadFileBytes(value, bytes);
            options.circuit.assign(bytes.begin(), bytes.end());
            if (!ok) {
                std::fprintf(stderr, "maketrack: cannot read %s\n", value);
                return 1;
            }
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
    if (!scene.error.empty()) {
        std::fprintf(stderr, "maketrack: the circuit: %s\n", scene.error.c_str());
        return 1;
    }
    std::string error;
    if (!tools::WriteTrack(scene, argv[1], compress, &error) ||
        !tools::WriteTrackCameras(scene, argv[1], &error) || !tools::WriteTrackAIW(scene, argv[1], &error)) {
        std::fprintf(stderr, "maketrack: %s\n", error.c_str());
        return 1;
    }
    if (!terrain.empty()) {
        // The effects' and the clouds' pictures go into the common folder beside it.
        const std::filesystem::path common =
            std::filesystem::path(terrain).parent_path() / tools::kCommonFolderName;
        std::error_code ignored;
        std::filesystem::create_directories(common, ignored);
        const std::vector<uint8_t> effects = tools::BuildEffectsArchive();
        const std::vector<uint8_t> clouds = tools::BuildCloudArchive();
        if (!tools::WriteTerrainIni(terrain, &error) || effects.empty() || clouds.empty() ||
            !tools::WriteFileBytes((common / tools::kEffectsArchiveName).string(), effects, &error) ||
            !tools::WriteFileBytes((common / tools::kCloudArchiveName).string(), clouds, &error)) {
            std::fprintf(stderr, "maketrack: %s\n",
                         error.empty() ? "cannot build the archives" : error.c_str());
            return 1;
        }
    }
    std::printf("%s/%s: %.1f m a lap, %d instances, %d track faces, %d car faces, %zu archived files\n",
                argv[1], scene.scnName.c_str(), scene.geometry.Length(), scene.instanceCount, scene.faceCount,
                scene.carFaceCount, scene.archived.size());
    // The turns, for whoever designs a circuit.
    const tools::CircuitDescription& d = scene.geometry.Description();
    for (size_t e = 0; e < d.elements.size(); ++e) {
        const tools::CircuitElement& element = d.elements[e];
        if (element.kind == tools::CircuitElement::kArc) {
            std::printf("  %7.1f m  %-14s %s %5.1f deg, radius %5.1f m\n",
                        scene.geometry.Line().ElementStart(static_cast<int>(e)), element.name.c_str(),
                        element.angle > 0.0 ? "left " : "right", std::fabs(element.angle) * 57.29577951308232,
                        element.radius);
        }
    }
    return 0;
}
