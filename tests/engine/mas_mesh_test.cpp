/*
 * Loads meshes out of an archive through LoadMeshViaTempFile, from plain and compressed entries,
 * and checks the missing and damaged cases. One unique_ptr receives the results in turn, so the
 * failing calls also show what becomes of a mesh it already holds.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/instance.h"
#include "engine/mas_archive.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"
#include "engine_support/engine_records_scope.h"
#include "lib/mas_packer.h"
#include "lib/mts_writer.h"
#include "temp_dir.h"

namespace mas_mesh_test {

namespace {

// Builds a one-triangle mesh file in memory. The faces and the box are derived from the chunks, so
// both helpers must run after the chunk has been added.
std::vector<uint8_t> Triangle() {
    tools::MtsMesh mesh;
    tools::MtsMaterial paint;
    paint.name = "PAINT";
    mesh.materials.push_back(paint);
    tools::MtsChunk chunk;
    chunk.vertices.resize(3);
    chunk.vertices[1].position[0] = 1.0f;
    chunk.vertices[2].position[2] = 1.0f;
    chunk.indices = {0, 1, 2};
    mesh.chunks.push_back(chunk);
    tools::AddFacesFromChunks(mesh);
    tools::ComputeBox(mesh);
    return tools::WriteMts410(mesh);
}

TEST(MasMesh, ReadsStoredAndCompressedEntriesAndReportsFaults) {
    EngineRecordsScope records;
    TempDir dir;
    tools::MasPacker packer;
    ASSERT_TRUE(packer.Add("PLAIN.MTS", Triangle(), false));
    ASSERT_TRUE(packer.Add("PACKED.MTS", Triangle(), true));
    // Added last, so its stream ends the archive and the loop below can damage it without touching
    // the other entries.
    ASSERT_TRUE(packer.Add("BROKEN.MTS", Triangle(), true));
    std::vector<uint8_t> bytes = packer.Build();
    // The last entry's stream loses its checksum.
    for (size_t i = bytes.size() - 4; i < bytes.size(); ++i) {
        bytes[i] ^= 0x5A;
    }
    const std::string path = dir.Write("MESHES.MAS", std::string(bytes.begin(), bytes.end()));
    MasArchive archive;
    ASSERT_EQ(archive.Open(path.c_str()), 0);

    Scene* scene = new Scene;
    gEngineRecords.sceneListHead = scene;
    Instance instance;
    std::unique_ptr<MeshSurface> surface;
    ASSERT_EQ(archive.LoadMeshViaTempFile(&instance, "PLAIN.MTS", surface), 0) << gEngineError.text;
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->chunks.size(), 1u);
    surface.reset();
    ASSERT_EQ(archive.LoadMeshViaTempFile(&instance, "folder\\packed.mts", surface), 0) << gEngineError.text;
    ASSERT_NE(surface, nullptr);
    // The pointer still holds the mesh from the call before; a failed load must reset it.
    EXPECT_EQ(archive.LoadMeshViaTempFile(&instance, "MISSING.MTS", surface), -2);
    EXPECT_EQ(surface, nullptr);
    EXPECT_EQ(archive.LoadMeshViaTempFile(&instance, "BROKEN.MTS", surface), -1);
    // Damage to the last four bytes is noticed while decompressing, before a mesh is delivered.
    EXPECT_STREQ(gEngineError.text, "Error decompressing - BROKEN.MTS");
    EXPECT_EQ(surface, nullptr);
}

} // namespace

} // namespace mas_mesh_test
