// Height-tree caches (".hat", gzip): read into a tree with two ground materials, then queried across the
// grid and beyond it.
#include <cstdint>

#include "physics/ground/ground_material.h"
#include "physics/ground/hat_tree.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("FUZZ.HAT", data, size);
    static GroundMaterial road;
    static GroundMaterial grass;
    grass.sink = 0.02;
    static const GroundMaterial* materials[2] = {&road, &grass};
    HatTree tree;
    if (tree.ReadFile("FUZZ.HAT", GroundMaterials(materials)) != 0) {
        return 0;
    }
    tree.FillGrid();
    float normal[3];
    for (double x = -100.0; x <= 100.0; x += 12.5) {
        for (double z = -100.0; z <= 100.0; z += 12.5) {
            HatQuery query;
            query.x = x;
            query.y = 10.0;
            query.z = z;
            query.riseLimit = 1.2;
            tree.GetHeightAndNormal(query, normal);
        }
    }
    return 0;
}
