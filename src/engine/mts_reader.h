#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/mesh_surface.h"

class MasArchive;
struct Instance;
struct MaterialLib;

// The MTS mesh reader (Instance::ReadMts). A file holds a material-library block and one mesh body in one
// of two versions: "DRAV_MTS_4.10" (16-byte magic, 4.10 library block, body with a 328-byte header) or the
// older "DRAV_MTS_4.01" (4.01 library block first, body with a 232-byte header that carries the magic).
// Every count, offset and index of the file is checked against the image before it is used; a file that
// fails any check is refused whole and nothing it allocated is kept, except the materials that were already
// merged into the scene's library. The reader works through the engine's one image reader (gImageReader) and
// closes its image before it returns. Engine thread only.
namespace mts {
constexpr size_t kMagicSize = 16;
constexpr char kMagic410[] = "DRAV_MTS_4.10";
constexpr char kMagic401[] = "DRAV_MTS_4.01";
constexpr size_t kChunkSize = 64;
constexpr size_t kFaceSize = 36;
constexpr size_t kNormalSize = 16;
constexpr size_t kBoneSize = 136;
constexpr size_t kVertexSize = 48;     // without bones
constexpr size_t kBoneVertexSize = 64; // with bones
} // namespace mts

// Error texts of the reader (the caller appends " for file " and the name).
inline constexpr const char* kMtsErrorLocalMatlib = "Error allocating mesh local matlib";
inline constexpr const char* kMtsErrorSceneMatlib = "Error reading scene global matlib";
inline constexpr const char* kMtsErrorReading = "Error reading mesh file";
inline constexpr const char* kMtsErrorVersion = "Wrong MTS version";
inline constexpr const char* kMtsErrorMismatch = "Surface / mat lib mismatch";
// A count or offset that puts an array outside the mesh body, or a body too short for its header.
inline constexpr const char* kMtsErrorLayout = "Mesh file arrays out of range";
// A vertex, face, chunk, normal, bone or material number that names nothing.
inline constexpr const char* kMtsErrorIndex = "Mesh file index out of range";

// Parses a whole file image: reads the library block twice (into a temporary mesh-local library and, merged
// by name, into sceneLibrary), converts a 4.01 body to the 4.10 layout, checks and parses the body into a
// new surface and binds its chunks to the scene's materials. The instance seeds the suffix of per-instance
// materials; its flag 0x40 (world matrix valid) and flag 0x20 of each of its surfaces are cleared. The new
// surface is handed to out with no owner set; the caller links it into the instance. 0, or -1 with the
// last-error text set (out is then reset).
int32_t ReadMtsImage(Instance* instance, std::vector<uint8_t> image, MaterialLib& sceneLibrary,
                     std::unique_ptr<MeshSurface>& out);

// The same from the stored bytes of a compressed archive entry: they are inflated first and must give
// exactly size bytes, else -1 "Error reading mesh file".
int32_t ReadMtsCompressed(Instance* instance, std::vector<uint8_t> stored, size_t size,
                          MaterialLib& sceneLibrary, std::unique_ptr<MeshSurface>& out);

// The same from the current entry of an archive (after a successful MasArchive::Seek): the entry is read
// and, when stored compressed, inflated to exactly its recorded size; -1 when that fails.
int32_t ReadMtsEntry(Instance* instance, MasArchive& archive, MaterialLib& sceneLibrary,
                     std::unique_ptr<MeshSurface>& out);
