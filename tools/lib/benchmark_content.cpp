/*
 * Generates the benchmark's torus mesh and its picture by formula and packs both into one archive,
 * so no source art is read. BuildBenchmarkArchive drives the rest: it serialises the mesh, encodes
 * the picture and adds each to the packer. The mesh's material and the archive entry share
 * kPictureName, which keeps the texture reference and the packed file's name equal.
 */
#include "lib/benchmark_content.h"

#include <cmath>

#include "lib/font_page.h"
#include "lib/images.h"
#include "lib/mas_packer.h"

namespace tools {
namespace {

constexpr float kTurn = 6.28318530718f;
constexpr char kPictureName[] = "BMARK00.BMP";

// Squares of two shades with a diagonal band, so that a reduced picture still differs from a full one.
Image BenchmarkPicture() {
    Image image(kBenchmarkPictureSide, kBenchmarkPictureSide);
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            const bool dark = ((x / 16) + (y / 16)) % 2 == 0;
            // The band covers 8 of every 64 values of x + y and overrides the squares: pixel (20,
            // 50) has the sum 70, 70 / 8 = 8, so it is band. Squares and bands both repeat within
            // 256 pixels, so the picture tiles without a visible edge.
            const bool band = ((x + y) / 8) % 8 == 0;
            const uint32_t r = band ? 0xF0u : (dark ? 0x30u : 0xC8u);
            const uint32_t g = band ? 0xC0u : (dark ? 0x40u : 0x50u);
            const uint32_t b = band ? 0x20u : (dark ? 0x90u : 0x40u);
            image.At(x, y) = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    }
    return image;
}

} // namespace

MtsMesh BuildBenchmarkMesh() {
    MtsMesh mesh;
    MtsMaterial material;
    material.name = "BMARK00";
    MtsStage stage;
    stage.texture = kPictureName;
    material.stages.push_back(stage);
    mesh.materials.push_back(material);

    MtsChunk chunk;
    chunk.material = 0;
    // One ring of vertices more than quads in each direction: the seam repeats its vertices with the
    // texture's far coordinates.
    for (int ring = 0; ring <= kBenchmarkRings; ++ring) {
        const float around = kTurn * static_cast<float>(ring) / kBenchmarkRings;
        for (int side = 0; side <= kBenchmarkSides; ++side) {
            const float across = kTurn * static_cast<float>(side) / kBenchmarkSides;
            // The normal is the direction from the tube's centre line to the vertex, so the
            // position is that centre point plus the minor radius times the normal. Ring 0, side 0
            // has the normal (1, 0, 0) and lies at x = 3.0 + 1.2 = 4.2.
            const float nx = std::cos(across) * std::cos(around);
            const float ny = std::sin(across);
            const float nz = std::cos(across) * std::sin(around);
            MtsVertex vertex;
            vertex.position[0] = kBenchmarkMajorRadius * std::cos(around) + kBenchmarkMinorRadius * nx;
            vertex.position[1] = kBenchmarkMinorRadius * ny;
            vertex.position[2] = kBenchmarkMajorRadius * std::sin(around) + kBenchmarkMinorRadius * nz;
            vertex.normal[0] = nx;
            vertex.normal[1] = ny;
            vertex.normal[2] = nz;
            vertex.u = 4.0f * static_cast<float>(ring) / kBenchmarkRings;
            vertex.v = 2.0f * static_cast<float>(side) / kBenchmarkSides;
            chunk.vertices.push_back(vertex);
        }
    }
    // Vertices are stored ring by ring, 33 to a ring. Quad (ring 1, side 2) has a = 35, b = 68, c
    // = 36 and d = 69. The 65 x 33 = 2145 vertices fit 16-bit indices; larger ring or side counts
    // must stay within that range.
    const int stride = kBenchmarkSides + 1;
    for (int ring = 0; ring < kBenchmarkRings; ++ring) {
        for (int side = 0; side < kBenchmarkSides; ++side) {
            const auto a = static_cast<uint16_t>(ring * stride + side);
            const auto b = static_cast<uint16_t>(a + stride);
            const auto c = static_cast<uint16_t>(a + 1);
            const auto d = static_cast<uint16_t>(b + 1);
            // Wound so that (b - a) x (c - a) points out of the tube.
            for (uint16_t index : {a, c, b, c, d, b}) {
                chunk.indices.push_back(index);
            }
        }
    }
    // push_back copies the chunk, so its vertices and indices must be complete by now.
    mesh.chunks.push_back(chunk);
    AddFacesFromChunks(mesh);
    ComputeBox(mesh);
    return mesh;
}

std::vector<uint8_t> BuildBenchmarkArchive() {
    MasPacker packer;
    // If either file is refused, the result is an empty vector, not an archive with one file.
    if (!packer.Add("BMARK00.MTS", WriteMts410(BuildBenchmarkMesh()), true) ||
        !packer.Add(kPictureName, EncodeBmp(BenchmarkPicture(), BmpFormat::k24), true)) {
        return {};
    }
    return packer.Build();
}

} // namespace tools
