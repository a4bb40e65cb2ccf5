#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Writes MTS mesh files in both versions the engine reads: "DRAV_MTS_4.10" (16-byte magic, a 4.10
// material-library block, then the mesh body with its 328-byte header) and the older "DRAV_MTS_4.01" (a
// 4.01 material-library block first, then the body with its 232-byte header, magic inside it). The body's
// arrays follow its header in this order: chunks, then each chunk's vertices and indices, faces, normals,
// bones; every offset in the header and the chunks counts from the body's first byte. All numbers are
// little-endian.
namespace tools {

// One texture stage of a material (the 4.10 stage record).
struct MtsStage {
    std::string texture; // at most 31 characters
    uint32_t flags = 0;
    int32_t mipLevelsMinusOne = 1;
    int32_t frameCount = 1;
    // Written only when frameCount > 1.
    std::vector<int32_t> frameList;
    uint32_t playbackMode = 1;
    float frameTime = 0.1f; // seconds per frame
    uint32_t type = 0x100000;
    int32_t colorOp = 4;
    int32_t factorPercent = 100;
    int32_t texCoordSet = 0;
    int32_t pair1[2] = {0, 0};
    float pair2[2] = {1.0f, 1.0f};
    uint32_t color = 0;          // 0xRRGGBB key colour
    uint32_t alphaLevelCode = 0; // 0..255, the top byte of the colour word
};

// One material of the file's library.
struct MtsMaterial {
    std::string name; // at most 31 characters
    uint32_t flags = 0;
    float ambient[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float specular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float emissive[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    uint16_t sourceBlend = 2; // ONE
    uint16_t destBlend = 1;   // ZERO
    float power = 1.0f;
    std::vector<MtsStage> stages;
    // 4.01 only: texture names written after the first one (the engine reads and drops them).
    std::vector<std::string> extraTextures401;
};

// The 4.01 record keeps less than the 4.10 one. WriteMaterialBlock401 writes stage 0 as the first texture,
// as a frame sequence when its frame count is above 1, or as the video name when its type is 0x8000000; a
// later stage of type 0x800000 as the reflection texture; the flag bits the 4.01 word can carry (material
// 0x20, 0x40, 0x80, 0x100; stage 0x1, 0x2, 0x4, 0x8, 0x80, 0x100, 0x200); stage 0's pairs, colour, alpha
// level and MIP levels. The rest is dropped.
constexpr uint32_t kMtsStageVideo = 0x8000000;
constexpr uint32_t kMtsStageReflection = 0x800000;

struct MtsVertex {
    float position[3] = {};
    float normal[3] = {0.0f, 1.0f, 0.0f};
    uint32_t color = 0xFFFFFFFF; // 0xAARRGGBB
    float u = 0.0f;
    float v = 0.0f;
    uint32_t bone = 0; // written only when the mesh has bones (its low byte names the bone)
};

struct MtsChunk {
    uint32_t flags = 0;
    uint32_t material = 0; // index into the file's library
    std::vector<MtsVertex> vertices;
    std::vector<uint16_t> indices; // three per triangle
};

struct MtsFace {
    uint16_t vertices[3] = {};
    int32_t chunk = 0;
    int32_t normal = 0;
};

// A unit face normal and a fourth word the engine does not read.
struct MtsNormal {
    float n[3] = {0.0f, 1.0f, 0.0f};
    float w = 0.0f;
};

struct MtsBone {
    uint32_t channel = 0;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::string name; // at most 67 characters
};

struct MtsMesh {
    std::vector<MtsMaterial> materials;
    uint32_t surfaceFlags = 0x8000; // triangle list
    float radius = 1.0f;
    float corners[8][3] = {};
    float center[3] = {};
    float lodIn = 0.0f;
    float lodOut = 10000.0f;
    int32_t planeCount = 6;
    float posePosition[3] = {};
    float poseAngles[3] = {}; // radians about x, y, z
    std::vector<MtsChunk> chunks;
    std::vector<MtsFace> faces;
    std::vector<MtsNormal> normals;
    std::vector<MtsBone> bones; // any bone makes every vertex 64 bytes
};

// Where the parts of a written file lie: the body's start from the file's start, the rest from the body's
// start (as the header stores them). Tests patch files through it.
struct MtsLayout {
    size_t bodyOffset = 0;
    size_t headerSize = 0; // 328 or 232
    size_t chunkOffset = 0;
    size_t faceOffset = 0;
    size_t normalOffset = 0;
    size_t boneOffset = 0;
    size_t vertexStride = 0;           // 48 or 64
    std::vector<size_t> vertexOffsets; // per chunk
    std::vector<size_t> indexOffsets;
    size_t bodySize = 0;
};

// Appends one face per triangle of every chunk, each with a normal of its own (the unit normal of the
// triangle as wound, (b - a) x (c - a); degenerate triangles get (0, 1, 0)).
void AddFacesFromChunks(MtsMesh& mesh);
// Sets corners, centre and radius from the vertices, in the engine's corner order (the engine recomputes
// them when it builds the surface).
void ComputeBox(MtsMesh& mesh);

std::vector<uint8_t> WriteMaterialBlock410(const std::vector<MtsMaterial>& materials);
std::vector<uint8_t> WriteMaterialBlock401(const std::vector<MtsMaterial>& materials);

// Whole files; layout (when not null) receives where the parts lie.
std::vector<uint8_t> WriteMts410(const MtsMesh& mesh, MtsLayout* layout = nullptr);
std::vector<uint8_t> WriteMts401(const MtsMesh& mesh, MtsLayout* layout = nullptr);

} // namespace tools
