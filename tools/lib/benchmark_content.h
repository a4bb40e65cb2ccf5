#pragma once

#include <cstdint>
#include <vector>

#include "lib/mts_writer.h"

// The configuration tool's rendering benchmark content: the archive "BMARK.MAS" with the mesh "BMARK00.MTS"
// the benchmark places 25 times and the mesh's picture, in the game's options folder. The font page
// "FTIM16WHT.BMP" its status texts are drawn with is in the options folder's font archive "FONT.MAS", which
// makescreens writes with the game's own screen fonts (lib/screen_content.h).
namespace tools {

// The mesh: a textured torus around the y axis, kBenchmarkRings x kBenchmarkSides quads of two triangles in
// one triangle-list chunk, with smooth normals. Closed, so it shows from above and below alike.
constexpr int kBenchmarkRings = 64;
constexpr int kBenchmarkSides = 32;
constexpr int kBenchmarkTriangles = kBenchmarkRings * kBenchmarkSides * 2;
constexpr float kBenchmarkMajorRadius = 3.0f; // units (the benchmark spaces its instances 10 apart)
constexpr float kBenchmarkMinorRadius = 1.2f;
constexpr int kBenchmarkPictureSide = 256; // pixels, 24-bit

MtsMesh BuildBenchmarkMesh();
// BMARK.MAS: BMARK00.MTS and BMARK00.BMP, compressed.
std::vector<uint8_t> BuildBenchmarkArchive();

} // namespace tools
