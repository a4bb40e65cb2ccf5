/*
 * Builds small meshes in memory, writes them as 4.10 and 4.01 files with the tools writer, and
 * checks that the engine reader returns the same surface from either. SampleMesh supplies the
 * input and ExpectSurfaceOf compares a loaded surface with it, so a new field has to be added to
 * both to be covered. The failure tests take a valid file, patch, shorten or corrupt it, and
 * require an error text and a null surface. The writer's MtsLayout tells them where to patch, and
 * it fits only the file written in the same call. Error text and the image buffer are global
 * engine state, so they are examined right after the read they belong to.
 */
#include "engine/mts_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <zlib.h>

#include "engine/engine_error.h"
#include "engine/image_reader.h"
#include "engine/instance.h"
#include "engine/mas_archive.h"
#include "engine/material.h"
#include "engine/material_lib.h"
#include "lib/mas_packer.h"
#include "lib/mts_writer.h"
#include "temp_dir.h"

namespace mts_reader_test {

namespace {

using tools::MtsMesh;

// Copies the text out of the global error record, so a later engine call cannot change the string
// being compared.
std::string ErrorText() {
    return gEngineError.text;
}

// Writes the low byte first, so 0x10000000 is stored as 00 00 00 10. A failed ASSERT returns from
// this helper only: the calling test goes on with an unpatched file, though it is already marked
// as failed.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    ASSERT_LE(at + 4, bytes.size());
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The 16-bit counterpart of PutU32, for vertex indices. A four-byte write there would also
// overwrite the neighbouring index.
void PutU16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    ASSERT_LE(at + 2, bytes.size());
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Derives the colour from x, so vertices with different x positions carry different colours and a
// mix-up shows. x = 4 adds 64 and gives 0xFF102070, while x = -1 subtracts 16 and gives
// 0xFF102020.
tools::MtsVertex Vertex(float x, float y, float z, float u, float v, uint32_t bone = 0) {
    tools::MtsVertex vertex;
    vertex.position[0] = x;
    vertex.position[1] = y;
    vertex.position[2] = z;
    vertex.normal[0] = 0.0f;
    vertex.normal[1] = 1.0f;
    vertex.normal[2] = 0.0f;
    // Through a signed integer: a negative x's share wraps, where a float cast to unsigned is undefined.
    vertex.color = 0xFF102030u + static_cast<uint32_t>(static_cast<int32_t>(x * 16.0f));
    vertex.u = u;
    vertex.v = v;
    vertex.bone = bone;
    return vertex;
}

tools::MtsMaterial BaseMaterial(const std::string& name, const std::string& texture, uint32_t flags = 0) {
    tools::MtsMaterial material;
    material.name = name;
    material.flags = flags;
    tools::MtsStage stage;
    stage.texture = texture;
    material.stages.push_back(stage);
    return material;
}

// Two materials, a quad (chunk 0, material 1) and a triangle (chunk 1, material 0), one face per triangle;
// with bones, two bones and every vertex of the quad moved by bone 1 (its bone word has high bits set too).
MtsMesh SampleMesh(bool withBones) {
    MtsMesh mesh;
    mesh.materials.push_back(BaseMaterial("ROAD", "ASPHALT.BMP"));
    mesh.materials.push_back(BaseMaterial("KERB", "KERB.BMP", Material::kFlagSpecular));
    // The bones flag is left out here even for a mesh with bones; ExpectSurfaceOf adds it to the
    // expected flags when the bone list is not empty.
    mesh.surfaceFlags = MeshSurface::kFlagTriangleList | MeshSurface::kFlagCollisionTarget;
    mesh.lodIn = 5.0f;
    mesh.lodOut = 500.0f;
    mesh.planeCount = 4;
    mesh.posePosition[0] = 1.0f;
    mesh.posePosition[1] = 2.0f;
    mesh.posePosition[2] = 3.0f;
    mesh.poseAngles[0] = 0.1f;
    mesh.poseAngles[1] = 0.2f;
    mesh.poseAngles[2] = 0.3f;
    tools::MtsChunk quad;
    quad.flags = 0x101;
    // Chunk 0 uses material 1 and chunk 1 uses material 0, so a reader that took the chunk's own
    // position for its material number would fail the name check.
    quad.material = 1;
    // The low byte of 0x301 names bone 1 and the bits above it carry other data. The range check
    // has to accept this word with two bones present, and the loaded vertex must still hold the
    // whole word.
    const uint32_t bone = withBones ? 0x301u : 0u;
    quad.vertices = {Vertex(0, 0, 0, 0, 0, bone), Vertex(4, 0, 0, 1, 0, bone), Vertex(4, 0, 2, 1, 1, bone),
                     Vertex(0, 0, 2, 0, 1, bone)};
    quad.indices = {0, 1, 2, 0, 2, 3};
    tools::MtsChunk triangle;
    triangle.material = 0;
    triangle.vertices = {Vertex(-1, 1, -1, 0.5f, 0.5f), Vertex(-3, 1, -1, 0, 0), Vertex(-1, 3, -2, 1, 0)};
    triangle.indices = {0, 1, 2};
    mesh.chunks = {quad, triangle};
    // Needs the finished chunks: the quad's six indices give two faces and the triangle's three
    // give one. A test that changes vertices or indices afterwards has to bring faces and box up
    // to date itself.
    tools::AddFacesFromChunks(mesh);
    tools::ComputeBox(mesh);
    if (withBones) {
        tools::MtsBone root;
        root.name = "ROOT";
        tools::MtsBone arm;
        arm.name = "ARM";
        arm.channel = 7;
        // The matrix is stored flat, row after row, so element 12 is expected at m[3][0] of the
        // loaded bone.
        arm.matrix[12] = 2.5f;
        mesh.bones = {root, arm};
    }
    return mesh;
}

// Compares floats exactly, which holds because the values are stored and read back without
// arithmetic. The array reference makes the compiler reject anything but three floats.
void ExpectVector(const Vector3& v, const float (&expected)[3]) {
    EXPECT_EQ(v.x, expected[0]);
    EXPECT_EQ(v.y, expected[1]);
    EXPECT_EQ(v.z, expected[2]);
}

// Everything the file says, as the loaded surface holds it.
void ExpectSurfaceOf(const MeshSurface& surface, const MtsMesh& mesh) {
    uint32_t flags = mesh.surfaceFlags;
    if (!mesh.bones.empty()) {
        flags |= MeshSurface::kFlagBones;
    }
    // The half-vector bit is masked out because it comes from the materials during binding and not
    // from the file's flags. BothVersionsGiveTheSameSurface checks it separately.
    EXPECT_EQ(surface.flags & ~MeshSurface::kFlagNeedsHalfVector, flags);
    EXPECT_EQ(surface.radius, mesh.radius);
    for (int i = 0; i < 8; ++i) {
        ExpectVector(surface.corners[i], mesh.corners[i]);
    }
    ExpectVector(surface.center, mesh.center);
    EXPECT_EQ(surface.lodIn, mesh.lodIn);
    EXPECT_EQ(surface.lodOut, mesh.lodOut);
    EXPECT_EQ(surface.planeCount, mesh.planeCount);
    ExpectVector(surface.posePosition, mesh.posePosition);
    ExpectVector(surface.poseAngles, mesh.poseAngles);

    ASSERT_EQ(surface.chunks.size(), mesh.chunks.size());
    for (size_t c = 0; c < mesh.chunks.size(); ++c) {
        const MeshChunk& chunk = surface.chunks[c];
        const tools::MtsChunk& source = mesh.chunks[c];
        EXPECT_EQ(chunk.flags, source.flags);
        EXPECT_EQ(chunk.fileMaterial, source.material);
        // Chunks point back to their surface and faces point into its chunk array, so these
        // addresses hold only while the surface stays in place and the array is not resized.
        EXPECT_EQ(chunk.surface, &surface);
        ASSERT_NE(chunk.material, nullptr);
        EXPECT_STREQ(chunk.material->name, mesh.materials[source.material].name.c_str());
        EXPECT_EQ(chunk.indices, source.indices);
        ASSERT_EQ(chunk.vertices.size(), source.vertices.size());
        for (size_t i = 0; i < source.vertices.size(); ++i) {
            const MeshVertex& v = chunk.vertices[i];
            const tools::MtsVertex& s = source.vertices[i];
            ExpectVector(v.position, s.position);
            ExpectVector(v.normal, s.normal);
            EXPECT_EQ(v.color, s.color);
            EXPECT_EQ(v.u, s.u);
            EXPECT_EQ(v.v, s.v);
            // Without bones the word must be zero in the loaded vertex, whatever the source vertex
            // says.
            EXPECT_EQ(v.boneWord, mesh.bones.empty() ? 0u : s.bone);
        }
    }
    ASSERT_EQ(surface.faces.size(), mesh.faces.size());
    for (size_t f = 0; f < mesh.faces.size(); ++f) {
        const MeshFace& face = surface.faces[f];
        EXPECT_EQ(face.vertices[0], mesh.faces[f].vertices[0]);
        EXPECT_EQ(face.vertices[1], mesh.faces[f].vertices[1]);
        EXPECT_EQ(face.vertices[2], mesh.faces[f].vertices[2]);
        EXPECT_EQ(face.chunkIndex, mesh.faces[f].chunk);
        EXPECT_EQ(face.chunk, &surface.chunks[static_cast<size_t>(mesh.faces[f].chunk)]);
        EXPECT_EQ(face.normalIndex, mesh.faces[f].normal);
    }
    ASSERT_EQ(surface.normals.size(), mesh.normals.size());
    for (size_t n = 0; n < mesh.normals.size(); ++n) {
        ExpectVector(surface.normals[n].n, mesh.normals[n].n);
    }
    ASSERT_EQ(surface.bones.size(), mesh.bones.size());
    for (size_t b = 0; b < mesh.bones.size(); ++b) {
        EXPECT_EQ(surface.bones[b].channel, mesh.bones[b].channel);
        EXPECT_STREQ(surface.bones[b].name, mesh.bones[b].name.c_str());
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(surface.bones[b].matrix.m[i / 4][i % 4], mesh.bones[b].matrix[i]);
        }
    }
}

// The parameter says whether the sample mesh has bones.
class MtsReaderTest : public testing::TestWithParam<bool> {};

TEST_P(MtsReaderTest, BothVersionsGiveTheSameSurface) {
    const MtsMesh mesh = SampleMesh(GetParam());
    for (const auto& file : {tools::WriteMts410(mesh), tools::WriteMts401(mesh)}) {
        // The scene is declared before the surface and so destroyed after it, which keeps the
        // materials alive for as long as the chunks point at them. The other tests keep the same
        // order.
        MaterialLib scene;
        std::unique_ptr<MeshSurface> surface;
        ASSERT_EQ(ReadMtsImage(nullptr, file, scene, surface), kEngineOk) << ErrorText();
        ASSERT_NE(surface, nullptr);
        ExpectSurfaceOf(*surface, mesh);
        // The chunks name the scene's materials, merged once each; the specular one asks for the half vector.
        EXPECT_EQ(scene.materialCount, 2);
        EXPECT_EQ(surface->chunks[0].material, scene.LookupMaterial("KERB"));
        EXPECT_EQ(surface->chunks[1].material, scene.LookupMaterial("ROAD"));
        EXPECT_NE(surface->flags & MeshSurface::kFlagNeedsHalfVector, 0u);
        // No instance was passed, so the surface has no owner, and the global image buffer must be
        // empty again once the read is over.
        EXPECT_EQ(surface->owner, nullptr);
        EXPECT_EQ(gImageReader.Size(), 0u);
    }
}

// Runs each parameterised test of the suite with false and with true, including the truncation
// test defined further down, because the test library combines them only when the tests start.
INSTANTIATE_TEST_SUITE_P(BonesAndNone, MtsReaderTest, testing::Bool());

TEST(MtsReader, AFileWithNoMaterialsAndNoChunksGivesAnEmptySurface) {
    MtsMesh empty;
    MaterialLib scene;
    std::unique_ptr<MeshSurface> surface;
    ASSERT_EQ(ReadMtsImage(nullptr, tools::WriteMts410(empty), scene, surface), kEngineOk) << ErrorText();
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(surface->chunks.empty());
    EXPECT_TRUE(surface->faces.empty());
    EXPECT_EQ(surface->GetVertexCount(), 0);
    // The test sets neither this value nor the plane count, so both are defaults that have to
    // survive writing and reading.
    EXPECT_EQ(surface->lodOut, 10000.0f);
    EXPECT_EQ(surface->planeCount, 6);
    EXPECT_EQ(scene.materialCount, 0);
}

TEST(MtsReader, MaterialsAlreadyInTheSceneAreSharedNotAddedAgain) {
    const MtsMesh mesh = SampleMesh(false);
    MaterialLib scene;
    std::unique_ptr<MeshSurface> first;
    std::unique_ptr<MeshSurface> second;
    ASSERT_EQ(ReadMtsImage(nullptr, tools::WriteMts410(mesh), scene, first), kEngineOk) << ErrorText();
    // The second file is the older version on purpose: sharing must depend on the material's name
    // and not on the format it came from. Two loads of two materials each still leave two in the
    // scene.
    ASSERT_EQ(ReadMtsImage(nullptr, tools::WriteMts401(mesh), scene, second), kEngineOk) << ErrorText();
    EXPECT_EQ(scene.materialCount, 2);
    EXPECT_EQ(first->chunks[0].material, second->chunks[0].material);
    EXPECT_EQ(first->chunks[1].material, second->chunks[1].material);
}

// Each case replaces the flags and stages of material 1, which the quad uses, while material 0
// stays plain. Any flag found on the surface therefore comes from the case itself. In the second
// case only the second stage has several frames, so looking at the first stage alone would miss
// it.
TEST(MtsReader, BindingSetsTheSurfaceFlagsItsMaterialsImply) {
    tools::MtsStage animated;
    animated.texture = "FLAG.BMP";
    animated.frameCount = 3;
    animated.frameList = {0, 1, 2, 1};
    tools::MtsStage surfaceBit;
    surfaceBit.texture = "SHINE.BMP";
    surfaceBit.type = MaterialStage::kTypeSurfaceBit;
    struct Case {
        const char* what;
        uint32_t materialFlags;
        std::vector<tools::MtsStage> stages;
        uint32_t expected;
    };
    const std::vector<Case> cases = {
        {"plain", 0, {tools::MtsStage{}}, 0},
        {"stage of three frames", 0, {tools::MtsStage{}, animated}, MeshSurface::kFlagStageFrames},
        {"specular material",
         Material::kFlagSpecular,
         {tools::MtsStage{}},
         MeshSurface::kFlagNeedsHalfVector},
        {"stage type bit 0x200000", 0, {surfaceBit}, MeshSurface::kFlagNeedsHalfVector},
        {"no stages", 0, {}, 0},
    };
    for (const Case& c : cases) {
        MtsMesh mesh = SampleMesh(false);
        mesh.materials[1].flags = c.materialFlags;
        mesh.materials[1].stages = c.stages;
        MaterialLib scene;
        std::unique_ptr<MeshSurface> surface;
        ASSERT_EQ(ReadMtsImage(nullptr, tools::WriteMts410(mesh), scene, surface), kEngineOk) << c.what;
        // Masks down to the two flags under test, because the surface also carries the flags
        // SampleMesh put in the file.
        EXPECT_EQ(surface->flags & (MeshSurface::kFlagStageFrames | MeshSurface::kFlagNeedsHalfVector),
                  c.expected)
            << c.what;
        EXPECT_EQ(surface->flags & MeshSurface::kFlagBones, 0u) << c.what;
    }
}

// Binding goes from the chunk's number to a name in the mesh's own library, and from that name to
// a material in the scene. A number valid in the first library says nothing about the second, so
// the name has to exist in both.
TEST(MtsReader, AChunkWhoseMaterialTheSceneLacksFailsWithAMismatch) {
    MaterialLib meshLibrary;
    MaterialLib scene;
    ASSERT_EQ(meshLibrary.AddMaterial("ROAD", 0, 0, "ASPHALT.BMP", nullptr), kEngineOk);
    ASSERT_EQ(scene.AddMaterial("GRASS", 0, 0, "GRASS.BMP", nullptr), kEngineOk);
    MeshSurface surface;
    // The new chunk keeps its default material number, which must resolve to ROAD, the only entry
    // in the mesh library.
    surface.chunks.resize(1);
    EXPECT_EQ(surface.BindChunks(meshLibrary, scene), kEngineError);
    EXPECT_EQ(ErrorText(), "Surface / mat lib mismatch");

    // The same surface is bound again after the missing material is added, which shows that a
    // failed binding does not block a later one.
    ASSERT_EQ(scene.AddMaterial("ROAD", 0, 0, "ASPHALT.BMP", nullptr), kEngineOk);
    EXPECT_EQ(surface.BindChunks(meshLibrary, scene), kEngineOk);
    EXPECT_EQ(surface.chunks[0].material, scene.LookupMaterial("ROAD"));
}

TEST(MtsReader, PerInstanceMaterialsBindToTheCopyOfTheLoadingInstance) {
    MtsMesh mesh = SampleMesh(false);
    mesh.materials[1].name = "WHEEL";
    mesh.materials[1].flags = Material::kFlagPerInstance;
    MaterialLib scene;
    Instance instance;
    std::unique_ptr<MeshSurface> surface;
    ASSERT_EQ(ReadMtsImage(&instance, tools::WriteMts410(mesh), scene, surface), kEngineOk) << ErrorText();
    // Room for a suffix of four characters and the terminating null.
    char suffix[5] = {};
    MaterialLib::MakeInstanceSuffix(&instance, suffix);
    const Material* wheel = surface->chunks[0].material;
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(std::string(wheel->name), std::string("WHEEL") + suffix);
    // The plain name in lower case, without the suffix, must still lead to this instance's copy.
    EXPECT_EQ(scene.FindMaterial("wheel"), wheel);
}

TEST(MtsReader, ReadingInvalidatesTheInstancesMatrixAndLighting) {
    Instance instance;
    // Each flag word holds one bit that must be cleared and one that must survive, so the later
    // equality checks catch both a missed reset and a reset that wipes the whole word. The surface
    // attached before the read loses its lit flag as well, not just the instance its matrix flag.
    instance.flags = Instance::kFlagWorldMatrixValid | Instance::kFlagMoveable;
    auto* earlier = new MeshSurface;
    earlier->flags = MeshSurface::kFlagLit | MeshSurface::kFlagSolid;
    instance.AppendSurface(earlier);
    MaterialLib scene;
    std::unique_ptr<MeshSurface> surface;
    ASSERT_EQ(ReadMtsImage(&instance, tools::WriteMts410(SampleMesh(false)), scene, surface), kEngineOk)
        << ErrorText();
    EXPECT_EQ(instance.flags, Instance::kFlagMoveable);
    EXPECT_EQ(earlier->flags, MeshSurface::kFlagSolid);
}

TEST(MtsReader, TheVersionComesFromTheMagicTexts) {
    const MtsMesh mesh = SampleMesh(false);
    tools::MtsLayout layout;
    const std::vector<uint8_t> old = tools::WriteMts401(mesh, &layout);
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* error;
    };
    std::vector<Case> cases;
    // Anything but the 4.10 magic is read as 4.01: these bytes make no 4.01 library block.
    std::vector<uint8_t> near410 = tools::WriteMts410(mesh);
    // Byte 12 is the last digit of the version text, so this turns 4.10 into 4.11.
    near410[12] = '1';
    cases.push_back({"4.11 magic", near410, "Error allocating mesh local matlib"});
    std::vector<uint8_t> badBody = old;
    badBody[layout.bodyOffset + 12] = '2';
    cases.push_back({"4.02 body", badBody, "Wrong MTS version"});
    std::vector<uint8_t> newBody = old;
    newBody[layout.bodyOffset + 12] = '0';
    // Both digits have to change to turn 4.01 into 4.10. The library and the body each carry their
    // own version text, and the two must agree.
    newBody[layout.bodyOffset + 11] = '1';
    cases.push_back({"4.10 body after a 4.01 library", newBody, "Wrong MTS version"});
    // Leaves 100 bytes of the body, enough for its version text but less than the 232 bytes of its
    // header.
    std::vector<uint8_t> shortBody(old.begin(),
                                   old.begin() + static_cast<std::ptrdiff_t>(layout.bodyOffset + 100));
    cases.push_back({"4.01 body shorter than its header", shortBody, "Error reading mesh file"});
    for (const Case& c : cases) {
        MaterialLib scene;
        std::unique_ptr<MeshSurface> surface;
        EXPECT_EQ(ReadMtsImage(nullptr, c.file, scene, surface), kEngineError) << c.what;
        EXPECT_EQ(surface, nullptr) << c.what;
        EXPECT_EQ(ErrorText(), c.error) << c.what;
    }
}

TEST(MtsReader, HeadersGetTheirDefaultsAndConvertFieldByField) {
    uint8_t header[MeshSurface::kHeaderSize];
    // Filling the buffer with a nonzero byte first makes the later checks for zero meaningful:
    // InitHeader has to write those fields and cannot rely on a cleared buffer.
    std::memset(header, 0xCC, sizeof header);
    MeshSurface::InitHeader(header);
    auto f32 = [](const uint8_t* at) {
        float value = 0.0f;
        std::memcpy(&value, at, 4);
        return value;
    };
    auto u32 = [](const uint8_t* at) {
        return static_cast<uint32_t>(at[0] | at[1] << 8 | at[2] << 16 | at[3] << 24);
    };
    EXPECT_STREQ(reinterpret_cast<const char*>(header), "DRAV_MTS_4.10");
    EXPECT_EQ(f32(header + 0x18), 1.0f);
    EXPECT_EQ(f32(header + 0xF8), 10000.0f);
    EXPECT_EQ(u32(header + 0xFC), 6u);
    EXPECT_EQ(u32(header + 0x118), 0u);

    uint8_t old[MeshSurface::kHeaderSize401];
    MeshSurface::InitHeader401(old);
    EXPECT_STREQ(reinterpret_cast<const char*>(old), "DRAV_MTS_4.01");
    EXPECT_EQ(f32(old + 0x18), 1.0f);
    EXPECT_EQ(f32(old + 0x98), 10000.0f);
    EXPECT_EQ(u32(old + 0x9C), 6u);

    // Every byte of the old header numbered: each field must land at its 4.10 place.
    for (size_t i = 16; i < sizeof old; ++i) {
        old[i] = static_cast<uint8_t>(i);
    }
    MeshSurface::InitHeader(header);
    MeshSurface::ConvertHeader401(old, header);
    EXPECT_STREQ(reinterpret_cast<const char*>(header), "DRAV_MTS_4.10");
    struct Move {
        size_t from;
        size_t to;
        size_t size;
    };
    // The 4.10 header has 96 more bytes at 0x7C, so what follows in the old header moves up by
    // 0x60. The far distance at 0x98, for example, lands at 0xF8. The twelve old bytes from 0x88
    // are not in the table, and their new place at 0xE8 must stay zero.
    const Move moves[] = {{0x14, 0x14, 8},  {0x1C, 0x1C, 96},  {0x7C, 0xDC, 12},
                          {0x94, 0xF4, 12}, {0xA0, 0x100, 24}, {0xB8, 0x118, 32}};
    for (const Move& m : moves) {
        EXPECT_EQ(std::memcmp(old + m.from, header + m.to, m.size), 0) << "field at " << m.from;
    }
    // World corners, world centre and the run-time words keep the defaults.
    for (size_t i = 0x7C; i < 0xDC; ++i) {
        EXPECT_EQ(header[i], 0) << i;
    }
    for (size_t i = 0xE8; i < 0xF4; ++i) {
        EXPECT_EQ(header[i], 0) << i;
    }
    for (size_t i = 0x138; i < MeshSurface::kHeaderSize; ++i) {
        EXPECT_EQ(header[i], 0) << i;
    }
}

// Hostile files: each patch of a valid file must be refused with its text, leaving no surface and no image.
TEST(MtsReader, CountsOffsetsAndIndicesAreCheckedAgainstTheFile) {
    // The mesh needs bones here, otherwise the bone count and bone index cases would have nothing
    // to violate.
    const MtsMesh mesh = SampleMesh(true);
    tools::MtsLayout layout;
    const std::vector<uint8_t> good = tools::WriteMts410(mesh, &layout);
    const size_t body = layout.bodyOffset;
    // The four pairs are eight bytes apart: chunks at +0, faces at +8, normals at +16 and bones at
    // +24, each with its offset four bytes later. Offsets count from the start of the body, not of
    // the file.
    const size_t header = body + 0x118; // chunk, face, normal, bone: count then offset
    const size_t chunk0 = body + layout.chunkOffset;
    const size_t face0 = body + layout.faceOffset;
    const auto bodySize = static_cast<uint32_t>(layout.bodySize);
    const char* const layoutError = "Mesh file arrays out of range";
    const char* const indexError = "Mesh file index out of range";
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        int width; // 4 or 2 bytes
        const char* error;
    };
    // Many index cases use the first value out of range: 4 for the quad's four vertices, 2 for two
    // chunks or two bones. The large values test the arithmetic instead. 0x10000000 vertices of 16
    // bytes or more no longer fit in 32 bits, and 0xFFFFFFF0 plus the size of the face array wraps
    // to a small number, so a 32-bit sum would look valid.
    const std::vector<Case> cases = {
        {"huge chunk count", header, 0x7FFFFFFF, 4, layoutError},
        {"negative chunk count", header, 0xFFFFFFFF, 4, layoutError},
        {"chunk array past the end", header + 4, bodySize, 4, layoutError},
        {"chunk array inside the header", header + 4, 0, 4, layoutError},
        {"face offset wrapping around", header + 12, 0xFFFFFFF0, 4, layoutError},
        {"normal count past the end", header + 16, bodySize, 4, layoutError},
        {"bone count past the end", header + 24, 1000, 4, layoutError},
        {"huge vertex count", chunk0 + 0x08, 0x10000000, 4, layoutError},
        {"vertex array past the end", chunk0 + 0x0C, bodySize - 10, 4, layoutError},
        {"negative index count", chunk0 + 0x10, 0xFFFFFFFD, 4, layoutError},
        {"index array past the end", chunk0 + 0x14, bodySize - 2, 4, layoutError},
        {"index naming no vertex", body + layout.indexOffsets[0], 4, 2, indexError},
        {"face of no chunk", face0 + 0x08, 2, 4, indexError},
        {"face of a negative chunk", face0 + 0x08, 0xFFFFFFFF, 4, indexError},
        {"face vertex outside its chunk", face0 + 4, 4, 2, indexError},
        {"face normal outside the table", face0 + 0x0C, static_cast<uint32_t>(mesh.normals.size()), 4,
         indexError},
        {"vertex moved by no bone", body + layout.vertexOffsets[1] + 24, 2, 4, indexError},
        {"material missing from the file's library", chunk0 + 0x04, 5, 4, indexError},
        {"library count past the end", 16, 1000, 4, "Error allocating mesh local matlib"},
    };
    for (const Case& c : cases) {
        // Starts from the valid file each time, so one patch is the only reason for the error.
        std::vector<uint8_t> file = good;
        if (c.width == 4) {
            PutU32(file, c.at, c.value);
        } else {
            PutU16(file, c.at, static_cast<uint16_t>(c.value));
        }
        MaterialLib scene;
        std::unique_ptr<MeshSurface> surface;
        EXPECT_EQ(ReadMtsImage(nullptr, file, scene, surface), kEngineError) << c.what;
        EXPECT_EQ(surface, nullptr) << c.what;
        EXPECT_EQ(ErrorText(), c.error) << c.what;
        EXPECT_EQ(gImageReader.Size(), 0u) << c.what;
    }

    std::vector<uint8_t> unterminated = good;
    const size_t name = body + layout.boneOffset + 0x44;
    // Fills the first bone's name with letters and leaves no null to end it, so reading it as a
    // string would run on into the following bytes.
    std::memset(unterminated.data() + name, 'A', 68);
    MaterialLib scene;
    std::unique_ptr<MeshSurface> surface;
    EXPECT_EQ(ReadMtsImage(nullptr, unterminated, scene, surface), kEngineError);
    EXPECT_EQ(ErrorText(), "Error reading mesh file");
}

TEST(MtsReader, A401ArrayMayNotPointIntoTheHeader) {
    tools::MtsLayout layout;
    std::vector<uint8_t> file = tools::WriteMts401(SampleMesh(false), &layout);
    // The chunk array of a 4.01 body starts right after its 232-byte header; 4 bytes earlier is inside it.
    PutU32(file, layout.bodyOffset + 0xBC, static_cast<uint32_t>(layout.chunkOffset - 4));
    MaterialLib scene;
    std::unique_ptr<MeshSurface> surface;
    EXPECT_EQ(ReadMtsImage(nullptr, file, scene, surface), kEngineError);
    EXPECT_EQ(ErrorText(), "Mesh file arrays out of range");
}

TEST_P(MtsReaderTest, EveryTruncationOfAFileIsRefused) {
    const MtsMesh mesh = SampleMesh(GetParam());
    for (const auto& file : {tools::WriteMts410(mesh), tools::WriteMts401(mesh)}) {
        // Stops one byte short of the full size, because the whole file is valid. Length 0 covers
        // the empty file. The ASSERTs end the test at the first bad length instead of reporting
        // thousands.
        for (size_t length = 0; length < file.size(); ++length) {
            MaterialLib scene;
            std::unique_ptr<MeshSurface> surface;
            const std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
            ASSERT_EQ(ReadMtsImage(nullptr, cut, scene, surface), kEngineError) << "length " << length;
            ASSERT_EQ(surface, nullptr);
            ASSERT_NE(ErrorText(), "");
        }
    }
}

// compressBound gives the worst-case size, and compress replaces it with the real one, to which
// the buffer is then cut. EXPECT is used because ASSERT cannot appear in a function that returns a
// value.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& bytes) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<uint8_t> out(size);
    EXPECT_EQ(compress(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size())), Z_OK);
    out.resize(size);
    return out;
}

TEST(MtsReader, CompressedImagesMustInflateToExactlyTheirSize) {
    const MtsMesh mesh = SampleMesh(false);
    const std::vector<uint8_t> file = tools::WriteMts410(mesh);
    const std::vector<uint8_t> stored = Deflate(file);
    std::vector<uint8_t> damaged = stored;
    // XOR with a nonzero value is certain to change the byte, whatever it was. Damage that still
    // decodes to the right length is left for the checksum at the end of the zlib stream to catch.
    damaged[damaged.size() / 2] ^= 0x5A;
    damaged[damaged.size() / 2 + 1] ^= 0xA5;
    struct Case {
        const char* what;
        std::vector<uint8_t> stored;
        size_t size;
        bool loads;
    };
    // The stated size must match exactly in both directions: with one byte more the output falls
    // short, with one byte less the stream does not fit.
    const std::vector<Case> cases = {
        {"whole stream", stored, file.size(), true},
        {"stated size one larger", stored, file.size() + 1, false},
        {"stated size one smaller", stored, file.size() - 1, false},
        {"stream cut in half",
         std::vector<uint8_t>(stored.begin(),
                              stored.begin() + static_cast<std::ptrdiff_t>(stored.size() / 2)),
         file.size(), false},
        {"damaged stream", damaged, file.size(), false},
        {"not a stream", file, file.size(), false},
        {"nothing stored", {}, file.size(), false},
    };
    for (const Case& c : cases) {
        MaterialLib scene;
        std::unique_ptr<MeshSurface> surface;
        const int32_t result = ReadMtsCompressed(nullptr, c.stored, c.size, scene, surface);
        // Checked before looking at the result, since the image and the compressed buffer must
        // both be released after success and after failure.
        EXPECT_EQ(gImageReader.Size(), 0u) << c.what;
        EXPECT_TRUE(gImageReader.CompressedBuffer().empty()) << c.what;
        if (c.loads) {
            ASSERT_EQ(result, kEngineOk) << c.what << ": " << ErrorText();
            ExpectSurfaceOf(*surface, mesh);
        } else {
            EXPECT_EQ(result, kEngineError) << c.what;
            EXPECT_EQ(surface, nullptr) << c.what;
            EXPECT_EQ(ErrorText(), "Error reading mesh file") << c.what;
        }
    }
}

TEST(MtsReader, ArchiveEntriesLoadPlainOrCompressedAndADamagedOneIsRefused) {
    TempDir dir;
    // The archives are opened by bare name below, so the temporary directory has to be the current
    // one. Being declared after dir, this object is also destroyed before it.
    ScopedCurrentDir cwd(dir.Path());
    const MtsMesh mesh = SampleMesh(true);
    const std::vector<uint8_t> file = tools::WriteMts401(mesh);
    tools::MasPacker packer;
    ASSERT_TRUE(packer.Add("PLAIN.MTS", file, false));
    ASSERT_TRUE(packer.Add("PACKED.MTS", file, true));
    std::vector<uint8_t> archiveBytes = packer.Build();
    const std::string bytes(archiveBytes.begin(), archiveBytes.end());
    dir.Write("MESHES.MAS", bytes);
    // The same archive with the compressed entry's stream damaged in its middle.
    MasArchive probe;
    ASSERT_EQ(probe.Open("MESHES.MAS"), kEngineOk) << ErrorText();
    const MasEntry packed = probe.Entry(probe.FindEntry("PACKED.MTS"));
    // Entry offsets count from the start of the archive's data area, so that is added first. With
    // data at 100, an entry at offset 40 and 60 stored bytes, the result is 170. The packer alone
    // does not give these numbers, which is why the finished archive is opened once to look them
    // up.
    const size_t middle = static_cast<size_t>(probe.DataOffset()) + packed.offset + packed.storedSize / 2;
    probe.Close();
    archiveBytes[middle] ^= 0xFF;
    archiveBytes[middle + 1] ^= 0xFF;
    dir.Write("DAMAGED.MAS", std::string(archiveBytes.begin(), archiveBytes.end()));

    for (const char* entry : {"PLAIN.MTS", "PACKED.MTS"}) {
        MasArchive archive;
        ASSERT_EQ(archive.Open("MESHES.MAS"), kEngineOk) << ErrorText();
        // ReadMtsEntry is given no entry name, so the archive has to be positioned on the entry
        // before the call.
        ASSERT_EQ(archive.Seek(entry), kEngineOk);
        MaterialLib scene;
        std::unique_ptr<MeshSurface> surface;
        ASSERT_EQ(ReadMtsEntry(nullptr, archive, scene, surface), kEngineOk) << entry << ": " << ErrorText();
        ExpectSurfaceOf(*surface, mesh);
    }
    MasArchive damaged;
    ASSERT_EQ(damaged.Open("DAMAGED.MAS"), kEngineOk) << ErrorText();
    ASSERT_EQ(damaged.Seek("PACKED.MTS"), kEngineOk);
    MaterialLib scene;
    std::unique_ptr<MeshSurface> surface;
    EXPECT_EQ(ReadMtsEntry(nullptr, damaged, scene, surface), kEngineError);
    EXPECT_EQ(surface, nullptr);
    // A refused entry must add no materials to the scene either.
    EXPECT_EQ(scene.materialCount, 0);
}

} // namespace

} // namespace mts_reader_test
