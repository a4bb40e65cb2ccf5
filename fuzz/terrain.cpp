// Surface files ("terrain.ini"): the materials and reactions of a track, in full and low colour depth, then
// every material looked up by its names.
#include <cstdint>

#include "presentation/specialfx.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("TERRAIN.INI", data, size);
    for (const bool lowColourDepth : {false, true}) {
        SpecialFX fx;
        if (!fx.ReadTerrain("TERRAIN.INI", "Demo", 500, lowColourDepth)) {
            return 0;
        }
        for (int i = 0; i < fx.MaterialCount(); ++i) {
            fx.FindMaterial(fx.MaterialIndex(i)->names.Text());
        }
        fx.Ground();
    }
    return 0;
}
