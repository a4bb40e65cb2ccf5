// Pit-crew scripts: the actors, meshes, positions and clips of a crew.
#include <cstdint>

#include "core/text_file.h"
#include "support.h"
#include "vehicle/pitcrew.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("PITCREW.SCR", data, size);
    TextFile file;
    if (file.OpenRead("PITCREW.SCR", 1)) {
        PitCrew crew;
        crew.Parse(file);
    }
    return 0;
}
