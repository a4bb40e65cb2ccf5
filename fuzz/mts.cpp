// MTS meshes of both versions: the material-library block, the body with its chunks, faces, normals and
// bones, merged into a scene's library.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/material_lib.h"
#include "engine/mesh_surface.h"
#include "engine/mts_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MaterialLib library;
    std::unique_ptr<MeshSurface> surface;
    ReadMtsImage(nullptr, std::vector<uint8_t>(data, data + size), library, surface);
    return 0;
}
