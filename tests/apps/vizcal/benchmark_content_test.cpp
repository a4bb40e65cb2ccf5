#include "lib/benchmark_content.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lib/mas_packer.h"
#include "temp_dir.h"

namespace {

// The committed archive is what the tool writes: run "makebmark data/demo/OPTIONS" after changing it (the
// font archive beside it is makescreens', checked with the screens' content).
TEST(BenchmarkContentTest, TheDemoArchivesAreWhatMakebmarkWrites) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } files[] = {{"BMARK.MAS", tools::BuildBenchmarkArchive()}};
    for (const auto& file : files) {
        ASSERT_FALSE(file.bytes.empty()) << file.name;
        const std::string committed = ReadAll(std::string(VARONDA_DEMO_DIR) + "/OPTIONS/" + file.name);
        EXPECT_TRUE(committed == std::string(file.bytes.begin(), file.bytes.end()))
            << file.name << ": run makebmark data/demo/OPTIONS";
    }
}

TEST(BenchmarkContentTest, TheMeshIsOneClosedTexturedTorus) {
    const tools::MtsMesh mesh = tools::BuildBenchmarkMesh();
    ASSERT_EQ(mesh.chunks.size(), 1u);
    const tools::MtsChunk& chunk = mesh.chunks[0];
    EXPECT_EQ(chunk.indices.size(), static_cast<size_t>(tools::kBenchmarkTriangles) * 3);
    EXPECT_EQ(mesh.faces.size(), static_cast<size_t>(tools::kBenchmarkTriangles));
    EXPECT_LT(chunk.vertices.size(), 65536u);
    ASSERT_EQ(mesh.materials.size(), 1u);
    EXPECT_EQ(mesh.materials[0].stages.at(0).texture, "BMARK00.BMP");
    // Within the 10 units between the benchmark's instances, and as deep as its tube.
    for (const tools::MtsVertex& v : chunk.vertices) {
        const float radius = std::sqrt(v.position[0] * v.position[0] + v.position[2] * v.position[2]);
        EXPECT_LE(radius, tools::kBenchmarkMajorRadius + tools::kBenchmarkMinorRadius + 1e-4f);
        EXPECT_LE(std::abs(v.position[1]), tools::kBenchmarkMinorRadius + 1e-4f);
    }
    // Each face normal points out of the tube: away from the ring through the tube's middle.
    for (const tools::MtsFace& face : mesh.faces) {
        const tools::MtsVertex& a = chunk.vertices[face.vertices[0]];
        const float radius = std::sqrt(a.position[0] * a.position[0] + a.position[2] * a.position[2]);
        const float cx = a.position[0] / radius * tools::kBenchmarkMajorRadius;
        const float cz = a.position[2] / radius * tools::kBenchmarkMajorRadius;
        const float* n = mesh.normals[static_cast<size_t>(face.normal)].n;
        EXPECT_GT(n[0] * (a.position[0] - cx) + n[1] * a.position[1] + n[2] * (a.position[2] - cz), 0.0f);
    }
}

} // namespace
