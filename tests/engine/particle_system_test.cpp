/*
 * Exercises particle systems in two stages: first on a scene flagged as having no device, then on
 * a real device whose frames are read back pixel by pixel. The first stage covers building from a
 * descriptor, the list of active particles, the per-particle setters and the scene's list of
 * systems. The second adds a system, activates and places particles, renders the scene and checks
 * either colours on the screen or the vertices and indices in the device buffers. Both stages
 * depend on a global scene pointer that CurrentScene swaps in and puts back, because building a
 * system needs a current scene.
 */
#include "engine/particle_system.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/gfx_device.h"
#include "engine/light.h"
#include "engine/material.h"
#include "engine/scene.h"
#include "engine/transform_routines.h"
#include "engine/view.h"
#include "gfx_device_fixture.h"
#include "lib/mts_writer.h"
#include "temp_dir.h"

namespace particle_system_test {

namespace {

constexpr float kPi = 3.14159265f;

// Returned as a std::string so that EXPECT_EQ compares the characters. Two char pointers would be
// compared by address.
std::string ErrorText() {
    return gEngineError.text;
}

// Only the four arguments are set; all other fields keep their construction values. The default
// colour has alpha 0, which Build turns into opaque white.
ParticleSystemDesc Desc(const char* name, uint32_t flags, int32_t count, uint32_t color = 0xFFFFFF) {
    ParticleSystemDesc desc;
    // The copy never writes the last byte of the array, so the end of an overlong name rests on
    // the zero put there at construction.
    std::strncpy(desc.name, name, sizeof desc.name - 1);
    desc.flags = flags;
    desc.particleCount = count;
    desc.color = color;
    return desc;
}

// A template mesh: one chunk of two triangles forming a unit quad in the xy plane, vertex colour as given,
// with one untextured material of the name.
std::string QuadMesh(const std::string& material, uint32_t vertexColor, uint32_t surfaceFlags = 0x8000) {
    tools::MtsMesh mesh;
    // 0x8000 makes the mesh load as a triangle list. With 0 in its place the particle system
    // refuses the mesh as a strip.
    mesh.surfaceFlags = surfaceFlags;
    tools::MtsMaterial paint;
    paint.name = material;
    tools::MtsStage stage;
    stage.type = MaterialStage::kTypeUntextured;
    paint.stages.push_back(stage);
    mesh.materials.push_back(paint);
    tools::MtsChunk chunk;
    // The same corners in the same order as the built-in quad template: top left, bottom left,
    // bottom right, top right.
    const float corners[4][2] = {{-0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}};
    for (const auto& c : corners) {
        tools::MtsVertex v;
        v.position[0] = c[0];
        v.position[1] = c[1];
        v.color = vertexColor;
        chunk.vertices.push_back(v);
    }
    // The second six indices walk the corners the opposite way round, so the quad is visible from
    // behind as well.
    chunk.indices = {0, 1, 2, 2, 3, 0, 3, 2, 1, 1, 0, 3};
    mesh.chunks.push_back(chunk);
    // Works from the chunks, so the chunk must already be in the mesh.
    tools::AddFacesFromChunks(mesh);
    tools::ComputeBox(mesh);
    const std::vector<uint8_t> bytes = tools::WriteMts410(mesh);
    // Built from iterators rather than a C string, since the binary data may contain zero bytes
    // that would otherwise cut it short.
    return std::string(bytes.begin(), bytes.end());
}

// A scene that is the engine's current one, with the transform routines installed, for the life of the
// object. The particle systems still listed are deleted first, while the scene's materials exist.
class CurrentScene {
public:
    CurrentScene() : saved_(gEngineRecords.sceneListHead) {
        // Installs the routines only when nobody has done so yet. owner_ then tells the destructor
        // whether this object made the installation and has to undo it.
        if (gEngineRecords.transformRoutines == nullptr) {
            TransformRoutines::Install(gEngineRecords.transformRoutines, owner_);
        }
        gEngineRecords.sceneListHead = scene.get();
    }
    // The order matters: Free needs the scene to be current and the routines to be installed. The
    // global routine pointer is cleared in the body, before the member owner_ destroys what it
    // points at.
    ~CurrentScene() {
        Free();
        gEngineRecords.sceneListHead = saved_;
        if (owner_ != nullptr) {
            gEngineRecords.transformRoutines = nullptr;
        }
    }
    CurrentScene(const CurrentScene&) = delete;
    CurrentScene& operator=(const CurrentScene&) = delete;

    // May be called more than once: after the first call the scene is null and nothing happens.
    void Free() {
        if (scene == nullptr) {
            return;
        }
        // Deleting the head moves firstParticleSystem on to the next system, so the loop ends when
        // the list is empty. Systems hold references to materials in the scene's library and so
        // must go before the scene.
        while (scene->firstParticleSystem != nullptr) {
            scene->DeleteParticleSystem(scene->firstParticleSystem);
        }
        scene->Release();
        scene.reset();
    }

    std::unique_ptr<Scene> scene = std::make_unique<Scene>();

private:
    Scene* saved_;
    std::unique_ptr<TransformRoutines> owner_;
};

// ---- Without a device: descriptors, building, bookkeeping, the scene's list ----

class ParticleSystemTest : public testing::Test {
protected:
    // The no-device setting has to be in place before the first system is added, because adding
    // one prepares the scene and would otherwise try to load pictures.
    ParticleSystemTest() : cwd_(dir_.Path()) { scene().settings |= Scene::kSettingNoDevice; }

    Scene& scene() { return *current_.scene; }

    // Uses EXPECT rather than ASSERT because a fatal assertion cannot be used in a function that
    // returns a value. A refused system comes back as null, which the caller has to check.
    ParticleSystem* Add(const ParticleSystemDesc& desc) {
        ParticleSystem* system = nullptr;
        EXPECT_EQ(scene().AddParticleSystem(&system, desc), kEngineOk) << ErrorText();
        return system;
    }

    // The declaration order is also the construction order, and destruction runs backwards: the
    // scene goes first, then the working directory is restored, and only then is the temporary
    // directory removed.
    TempDir dir_;
    ScopedCurrentDir cwd_;
    CurrentScene current_;
};

TEST_F(ParticleSystemTest, DescriptorAndRecordsStartWithTheirConstructionValues) {
    // Puts text in the error buffer first, so that the check below proves that constructing a
    // descriptor clears it.
    SetEngineErrorText("stale");
    const ParticleSystemDesc desc;
    EXPECT_STREQ(ErrorText().c_str(), "");
    EXPECT_STREQ(desc.name, "");
    EXPECT_EQ(desc.flags, 0u);
    EXPECT_EQ(desc.particleCount, 0);
    EXPECT_EQ(desc.scaleX, 1.0f);
    EXPECT_EQ(desc.scaleY, 1.0f);
    EXPECT_EQ(desc.scaleZ, 1.0f);
    EXPECT_EQ(desc.size, 100.0f);
    EXPECT_EQ(desc.materialFlags, 0u);
    EXPECT_EQ(desc.stageFlags, 0u);
    EXPECT_EQ(desc.color, 0xFFFFFFu);
    EXPECT_EQ(desc.blend, 0x10002u);
    EXPECT_EQ(desc.stageColor, 0u);
    EXPECT_EQ(desc.alphaLevel, 3);
    EXPECT_STREQ(desc.textureName, "");
    EXPECT_STREQ(desc.secondTextureName, "");

    const Particle particle;
    // A slot of -1 means that the particle holds no block of vertices. Build numbers the slots
    // from 0, and deactivation in a system with per-particle blocks brings the -1 back.
    EXPECT_EQ(particle.vertexSlot, -1);
    EXPECT_EQ(particle.color, 0xFFFFFFu);
    EXPECT_EQ(particle.flags, 0u);
    const ParticleSystem system;
    EXPECT_EQ(system.scaleX, 1.0f);
    EXPECT_EQ(system.size, 100.0f);
    EXPECT_EQ(system.flags, 0u);
}

// One descriptor and what Build must leave in the system. The values after the result are compared
// for refused descriptors too, where they must all be zero even though the descriptor had flags
// set.
struct ShapeCase {
    const char* what;
    uint32_t descFlags;
    int32_t count;
    int result;
    uint32_t systemFlags;
    int32_t verticesPerParticle;
    int32_t indicesPerParticle;
    // Size of the first chunk's vertex array. Without flag 0x80 all particles share one shape;
    // with it each has its own copy, so five quads need 5 x 4 = 20 vertices and three boxes 3 x 8
    // = 24.
    size_t templateVertices;
};

TEST_F(ParticleSystemTest, DescriptorFlagsChooseShapeFacingAndVertexBlocks) {
    // Flag 0x1 asks for quads, 0x2 for boxes, 0x80 for per-particle blocks and 0x200 for a single
    // face; 0x10 and 0x20 on quads bring 0x200 with them. Shape bits that lose are dropped, so 0x3
    // is stored as 0x1. A 16-bit index reaches 65536 vertices: 16384 quads use 65536 and pass,
    // 16385 would need 65540 and 8193 boxes 65544, and both are refused. Shapeless systems have no
    // vertices, so there the count itself is held to 65536.
    const ShapeCase cases[] = {
        {"double-sided quads", 0x1, 5, kEngineOk, 0x1, 4, 12, 4},
        {"single-sided quads", 0x201, 5, kEngineOk, 0x201, 4, 6, 4},
        {"quads facing the view are single-sided", 0x11, 5, kEngineOk, 0x211, 4, 6, 4},
        {"quads turning to the view are single-sided", 0x21, 5, kEngineOk, 0x221, 4, 6, 4},
        {"boxes", 0x2, 5, kEngineOk, 0x2, 8, 36, 8},
        {"quads win over the refused flag", 0x5, 5, kEngineOk, 0x1, 4, 12, 4},
        {"quads win over boxes", 0x3, 5, kEngineOk, 0x1, 4, 12, 4},
        {"no shape gives an empty system", 0x0, 5, kEngineOk, 0x0, 0, 0, 0},
        {"per-particle quad blocks", 0x81, 5, kEngineOk, 0x81, 4, 12, 20},
        {"per-particle box blocks", 0x82, 3, kEngineOk, 0x82, 8, 36, 24},
        {"flag 0x4 refused", 0x4, 5, kEngineError, 0, 0, 0, 0},
        {"boxes with flag 0x4 refused", 0x6, 5, kEngineError, 0, 0, 0, 0},
        {"count 0 refused", 0x1, 0, kEngineError, 0, 0, 0, 0},
        {"negative count refused", 0x1, -3, kEngineError, 0, 0, 0, 0},
        {"quads filling 16-bit indices", 0x1, 16384, kEngineOk, 0x1, 4, 12, 4},
        {"quads past 16-bit indices refused", 0x1, 16385, kEngineError, 0, 0, 0, 0},
        {"boxes past 16-bit indices refused", 0x82, 8193, kEngineError, 0, 0, 0, 0},
        {"a shapeless system as large as any", 0x0, 65536, kEngineOk, 0x0, 0, 0, 0},
        {"a shapeless system past that refused", 0x0, 65537, kEngineError, 0, 0, 0, 0},
        {"a shapeless system of a file's count refused", 0x0, 577777777, kEngineError, 0, 0, 0, 0},
    };
    for (const ShapeCase& c : cases) {
        ParticleSystem system;
        EXPECT_EQ(system.Build(Desc("dust", c.descFlags, c.count)), c.result) << c.what;
        EXPECT_EQ(system.flags, c.systemFlags) << c.what;
        EXPECT_EQ(system.verticesPerParticle, c.verticesPerParticle) << c.what;
        EXPECT_EQ(system.indicesPerParticle, c.indicesPerParticle) << c.what;
        // A refused Build must not leave half of its work behind, and the remaining checks would
        // index an empty chunk array.
        if (c.result != kEngineOk) {
            EXPECT_TRUE(system.particles.empty()) << c.what;
            EXPECT_TRUE(system.chunks.empty()) << c.what;
            continue;
        }
        EXPECT_EQ(system.particleCount, c.count) << c.what;
        ASSERT_EQ(system.chunkCount, 1) << c.what;
        EXPECT_EQ(system.chunks[0].vertices.size(), c.templateVertices) << c.what;
        EXPECT_EQ(system.chunks[0].IndexCount(), c.indicesPerParticle) << c.what;
        EXPECT_EQ(system.activeArray.size(), static_cast<size_t>(c.count)) << c.what;
        // Every particle starts with the slot of its own index, in shared-template systems as well
        // as in those with blocks.
        for (int32_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(system.particles[static_cast<size_t>(i)].vertexSlot, i) << c.what;
        }
    }
    // Past 16 bits the game's message follows the buffer text.
    ParticleSystem big;
    ASSERT_EQ(big.Build(Desc("dust", 0x1, 16385)), kEngineError);
    EXPECT_EQ(ErrorText(), "Error creating vertex buffer");
}

TEST_F(ParticleSystemTest, TemplatesHoldTheShapesWithTheirTextureCoordinates) {
    ParticleSystem quads;
    ASSERT_EQ(quads.Build(Desc("q", 0x1, 2)), kEngineOk);
    // Columns are x, y, u, v. The texture's v grows downwards while y grows upwards, so the top
    // edge at y = 0.5 has v = 0 and the bottom edge has v = 1.
    const float quadExpected[4][4] = {
        {-0.5f, 0.5f, 0, 0}, {-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 1, 1}, {0.5f, 0.5f, 1, 0}};
    for (int k = 0; k < 4; ++k) {
        const MeshVertex& v = quads.chunks[0].vertices[static_cast<size_t>(k)];
        EXPECT_EQ(v.position.x, quadExpected[k][0]) << k;
        EXPECT_EQ(v.position.y, quadExpected[k][1]) << k;
        EXPECT_EQ(v.position.z, 0.0f) << k;
        EXPECT_EQ(v.u, quadExpected[k][2]) << k;
        EXPECT_EQ(v.v, quadExpected[k][3]) << k;
    }
    EXPECT_EQ(quads.chunks[0].indices, (std::vector<uint16_t>{0, 1, 2, 2, 3, 0, 3, 2, 1, 1, 0, 3}));

    // Boxes: half side 0.05 in a shared template, 0.5 in blocks; faces as (a, b, c), (c, d, a).
    struct BoxCase {
        uint32_t flags;
        float half;
    };
    // The shared box has side 0.1, so a particle needs a scale of 20 to reach side 2. A box in a
    // block of its own starts at side 1.
    for (const BoxCase& c : {BoxCase{0x2, 0.05f}, BoxCase{0x82, 0.5f}}) {
        ParticleSystem boxes;
        ASSERT_EQ(boxes.Build(Desc("b", c.flags, 2)), kEngineOk);
        const MeshVertex& first = boxes.chunks[0].vertices[0];
        EXPECT_FLOAT_EQ(first.position.x, -c.half);
        EXPECT_FLOAT_EQ(first.position.y, c.half);
        EXPECT_FLOAT_EQ(first.position.z, -c.half);
        const MeshVertex& last = boxes.chunks[0].vertices[7];
        EXPECT_FLOAT_EQ(last.position.x, c.half);
        EXPECT_FLOAT_EQ(last.position.y, c.half);
        EXPECT_FLOAT_EQ(last.position.z, c.half);
        // Two faces of two triangles each take 12 indices. The six faces make up the 36 indices of
        // a box, and the last index checked below pins the far end of the list.
        const std::vector<uint16_t> firstFaces(boxes.chunks[0].indices.begin(),
                                               boxes.chunks[0].indices.begin() + 12);
        EXPECT_EQ(firstFaces, (std::vector<uint16_t>{0, 1, 2, 2, 3, 0, 3, 2, 6, 6, 7, 3}));
        EXPECT_EQ(boxes.chunks[0].indices.back(), 1);
    }
}

TEST_F(ParticleSystemTest, ColourAlphaZeroIsTakenAsOpaque) {
    struct Case {
        uint32_t color;
        uint32_t expected;
    };
    for (const Case& c :
         {Case{0x00FF0000, 0xFFFF0000}, Case{0x80123456, 0x80123456}, Case{0xFFFFFF, 0xFFFFFFFF}}) {
        ParticleSystem system;
        // With flag 0x80 both particles have their own vertices, so the colour is checked on 8
        // vertices instead of on the 4 of a shared template.
        ASSERT_EQ(system.Build(Desc("c", 0x81, 2, c.color)), kEngineOk);
        for (const MeshVertex& v : system.chunks[0].vertices) {
            EXPECT_EQ(v.color, c.expected) << std::hex << c.color;
        }
        for (const Particle& p : system.particles) {
            EXPECT_EQ(p.color, c.expected) << std::hex << c.color;
        }
    }
}

TEST_F(ParticleSystemTest, TheSystemsMaterialTakesNameBlendStageAndChunkFlagsFromTheDescriptor) {
    struct Case {
        const char* what;
        uint32_t materialFlags;
        // Two blend factors packed into one value: the low 16 bits are the source and the high 16
        // bits the destination. 0x60005 gives source 5 and destination 6, but only on a material
        // with flag 0x20; without it the factors stay 2 and 1.
        uint32_t blend;
        uint16_t source, destination;
        uint32_t chunkFlags;
    };
    const Case cases[] = {
        {"opaque material keeps one-zero blending", 0x0, 0x60005, 2, 1, 0x0},
        {"blended material takes the blend", 0x20, 0x60005, 5, 6, 0x0},
        {"material flag 0x8 gives chunk flag 0x1", 0x8, 0x10002, 2, 1, 0x1},
        {"material flag 0x10 gives chunk flag 0x2", 0x10, 0x10002, 2, 1, 0x2},
    };
    // Each case gets a name of its own, smoke0, smoke1 and so on. Materials stay in the library
    // after the system is released, so a repeated name would find an earlier case's material.
    int n = 0;
    for (const Case& c : cases) {
        ParticleSystemDesc desc = Desc("", 0x1, 4);
        const std::string name = "smoke" + std::to_string(n++);
        std::strncpy(desc.name, name.c_str(), sizeof desc.name - 1);
        desc.materialFlags = c.materialFlags;
        desc.blend = c.blend;
        desc.stageColor = 0x102030;
        desc.alphaLevel = 1;
        ParticleSystem system;
        ASSERT_EQ(system.Build(desc), kEngineOk) << c.what;
        // A system that makes its own material stores the name in upper case and registers the
        // material under that form. The cast to unsigned char is needed because toupper is
        // undefined for negative values.
        std::string upper = name;
        for (char& ch : upper) {
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
        EXPECT_STREQ(system.name, upper.c_str()) << c.what;
        Material* material = scene().materialLib.FindMaterial(upper.c_str());
        ASSERT_NE(material, nullptr) << c.what;
        EXPECT_EQ(system.chunks[0].material, material) << c.what;
        EXPECT_EQ(material->referenceCount, 1) << c.what;
        EXPECT_EQ(material->sourceBlend, c.source) << c.what;
        EXPECT_EQ(material->destBlend, c.destination) << c.what;
        ASSERT_EQ(material->StageCount(), 1) << c.what;
        EXPECT_EQ(material->stages[0].color, 0x102030u) << c.what;
        // The stage does not hold the descriptor's level itself but a value derived from it: level
        // 1 becomes 127.
        EXPECT_EQ(material->stages[0].alphaLevel, 127) << c.what;
        EXPECT_EQ(system.chunks[0].flags, c.chunkFlags) << c.what;
        // Release hands the reference back.
        system.Release();
        // The pointer may still be read here because the library keeps the material when its count
        // falls to zero.
        EXPECT_EQ(material->referenceCount, 0) << c.what;
        EXPECT_EQ(system.chunkCount, 0) << c.what;
        EXPECT_TRUE(system.particles.empty()) << c.what;
    }
}

TEST_F(ParticleSystemTest, BuildingNeedsASceneAFittingNameAndLoadableTextures) {
    ParticleSystemDesc unterminated = Desc("", 0x1, 4);
    // Fills the whole array and leaves no terminating zero. Build has to notice this before it
    // adds a material, hence the count of 0 below.
    std::memset(unterminated.name, 'N', sizeof unterminated.name);
    // The same object goes through every failing Build in this test, so each failure has to leave
    // it fit for the next attempt.
    ParticleSystem system;
    EXPECT_EQ(system.Build(unterminated), kEngineError);
    EXPECT_EQ(scene().materialLib.materialCount, 0);

    // A scene with a device loads the system's picture and every other one still unloaded, and fails on
    // one it cannot find.
    scene().settings &= ~Scene::kSettingNoDevice;
    ParticleSystemDesc textured = Desc("flame", 0x1, 4);
    std::strcpy(textured.textureName, "nowhere.bmp");
    EXPECT_EQ(system.Build(textured), kEngineError);
    EXPECT_TRUE(system.particles.empty());
    scene().settings |= Scene::kSettingNoDevice;

    Scene* saved = gEngineRecords.sceneListHead;
    // Build finds its scene through this global. It is put back at the end so that the fixture
    // tears down with its scene current.
    gEngineRecords.sceneListHead = nullptr;
    EXPECT_EQ(system.Build(Desc("spray", 0x1, 4)), kEngineError);
    EXPECT_NE(ErrorText(), "");
    // 0x9 sets the mesh flag next to the quad flag. The error is the one given for a mesh that
    // fails to load, so the mesh flag is acted on even though quads were asked for too.
    EXPECT_EQ(system.Build(Desc("spray", 0x9, 4)), kEngineError);
    EXPECT_EQ(ErrorText(), "Some MTS init error");
    gEngineRecords.sceneListHead = saved;
}

// A scene loaded without a device has no pictures, and the archives that held them are closed once it is
// prepared: a system added later (the track's tyre marks, when the cars load) must not try to load them.
TEST_F(ParticleSystemTest, WithoutADeviceSystemsAreAddedWithoutLoadingAnyPicture) {
    // A second material that has nothing to do with the system. Adding a system prepares the whole
    // scene, so this one could be pulled into loading as well.
    ASSERT_EQ(scene().materialLib.AddMaterial("ROAD", 0, 0, "road.bmp", "", 0xFFFFFF), kEngineOk);
    ParticleSystemDesc marks = Desc("skid", 0x1, 8);
    std::strcpy(marks.textureName, "fxskid.tga");
    ParticleSystem* system = nullptr;
    ASSERT_EQ(scene().AddParticleSystem(&system, marks), kEngineOk) << ErrorText();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->particleCount, 8);
    EXPECT_EQ(scene().particleSystemCount, 1);
    // SKID is the material made from the system's name. Both must still carry the not-loaded flag,
    // which shows that the successful result did not come from finding the files.
    for (const char* name : {"ROAD", "SKID"}) {
        const Material* material = scene().materialLib.FindMaterial(name);
        ASSERT_NE(material, nullptr) << name;
        EXPECT_NE(material->flags & Material::kFlagNotLoaded, 0u) << name;
    }
}

TEST_F(ParticleSystemTest, ActivatingAndDeactivatingKeepTheActiveListInOrder) {
    ParticleSystem system;
    ASSERT_EQ(system.Build(Desc("list", 0x1, 4)), kEngineOk);
    // Walks the list from the front and checks the back links, the active flags, the tail and the
    // count on the way, so each step tests the whole structure and not just the order. The
    // particles lie in one array, so subtracting its start from a pointer gives the index.
    auto order = [&system] {
        std::vector<int32_t> ids;
        const Particle* previous = nullptr;
        for (const Particle* p = system.firstActive; p != nullptr; p = p->next) {
            EXPECT_EQ(p->previous, previous);
            EXPECT_NE(p->flags & Particle::kFlagActive, 0u);
            ids.push_back(static_cast<int32_t>(p - system.particles.data()));
            previous = p;
        }
        EXPECT_EQ(system.lastActive, previous);
        EXPECT_EQ(system.activeCount, static_cast<int32_t>(ids.size()));
        return ids;
    };
    struct Step {
        bool activate;
        int32_t index;
        std::vector<int32_t> expected;
    };
    // Each step starts from the state the previous one left, so steps cannot be reordered. The
    // list follows the order of activation, not the index: from 2, 0, 3 removing 0 leaves 2, 3,
    // and activating 0 again puts it at the end as 2, 3, 0. Steps on an index that is out of
    // range, already active or not active leave the list as it was.
    const Step steps[] = {
        {true, 2, {2}},          {true, 0, {2, 0}},    {true, 0, {2, 0}}, // already active
        {true, 4, {2, 0}},                                                // beyond the capacity
        {true, -1, {2, 0}},      {true, 3, {2, 0, 3}}, {false, 0, {2, 3}},
        {false, 0, {2, 3}}, // not active
        {false, 9, {2, 3}},      {true, 0, {2, 3, 0}}, {true, 1, {2, 3, 0, 1}},
        {true, 1, {2, 3, 0, 1}}, // full
        {false, 2, {3, 0, 1}},   {false, 1, {3, 0}},   {false, 3, {0}},
        {false, 0, {}},          {false, 0, {}}, // none active
    };
    for (const Step& s : steps) {
        if (s.activate) {
            system.ActivateParticle(s.index);
        } else {
            system.DeactivateParticle(s.index);
        }
        EXPECT_EQ(order(), s.expected) << (s.activate ? "activate " : "deactivate ") << s.index;
    }
    EXPECT_EQ(system.firstActive, nullptr);
}

TEST_F(ParticleSystemTest, PerParticleCallsIgnoreIndicesOutsideTheCapacity) {
    ParticleSystem system;
    ASSERT_EQ(system.Build(Desc("set", 0x1, 3)), kEngineOk);
    // Each setter gets a particle of its own, so that the flags it leaves can be checked alone.
    system.SetParticlePosition(1, 1.0f, 2.0f, 3.0f);
    system.SetParticleScale(2, 4.0f, 5.0f, 6.0f);
    system.SetParticleColor(0, 0x80402010);
    const Particle& moved = system.particles[1];
    // Compared for equality, so nothing but the position mark may be set; placing a particle does
    // not activate it.
    EXPECT_EQ(moved.flags, Particle::kFlagPositionSet);
    EXPECT_EQ(moved.transform.position.z, 3.0f);
    // Row 3 of the matrix holds the translation, and it is written at once together with the
    // position. The scale, in contrast, is only stored and marked as pending.
    EXPECT_EQ(moved.transform.matrix.m[3][1], 2.0f);
    const Particle& scaled = system.particles[2];
    EXPECT_EQ(scaled.flags, Particle::kFlagScalePending);
    EXPECT_EQ(scaled.transform.scale.y, 5.0f);
    EXPECT_NE(scaled.transform.flags & Transform::kFlagScalePending, 0u);
    EXPECT_EQ(system.particles[0].color, 0x80402010u);

    const std::vector<Particle> before = system.particles;
    // With a capacity of 3, index 3 is the first one past the end and -1 the first one below the
    // start.
    for (int32_t i : {3, 100, -1}) {
        system.SetParticlePosition(i, 9.0f, 9.0f, 9.0f);
        system.SetParticleScale(i, 9.0f, 9.0f, 9.0f);
        system.SetParticleColor(i, 0x12345678);
        system.SetParticleVertex(i, 0, 9.0f, 9.0f, 9.0f, 0);
        system.SetParticleVertexColor(i, 0, 0);
        system.ActivateParticle(i);
        system.DeactivateParticle(i);
    }
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(system.particles[i].flags, before[i].flags) << i;
        EXPECT_EQ(system.particles[i].color, before[i].color) << i;
        // A comparison of raw bytes covers the matrix, angles, scale and flags of the transform in
        // one go.
        EXPECT_EQ(std::memcmp(&system.particles[i].transform, &before[i].transform, sizeof(Transform)), 0)
            << i;
    }
    EXPECT_EQ(system.activeCount, 0);
}

TEST_F(ParticleSystemTest, SetActiveCountActivatesTheFirstNHeldToTheCapacity) {
    ParticleSystem system;
    ASSERT_EQ(system.Build(Desc("count", 0x1, 4)), kEngineOk);
    auto active = [&system] {
        std::vector<int32_t> ids;
        for (const Particle* p = system.firstActive; p != nullptr; p = p->next) {
            ids.push_back(static_cast<int32_t>(p - system.particles.data()));
        }
        EXPECT_EQ(system.activeCount, static_cast<int32_t>(ids.size()));
        return ids;
    };
    system.ActivateParticle(3);
    // The active set is rebuilt from nothing. If the call only added to it, particle 3 would still
    // be at the front of the list.
    system.SetActiveCount(2);
    EXPECT_EQ(active(), (std::vector<int32_t>{0, 1})); // particle 3 was deactivated first
    system.SetActiveCount(-5);
    EXPECT_EQ(active(), std::vector<int32_t>{});
    // Counts are held between 0 and the capacity: -5 acts as 0, and 100 acts as 4 here.
    system.SetActiveCount(100);
    EXPECT_EQ(active(), (std::vector<int32_t>{0, 1, 2, 3}));
    system.SetActiveCount(0);
    EXPECT_EQ(active(), std::vector<int32_t>{});
}

TEST_F(ParticleSystemTest, ColourPartsAndRotationsOfSingleParticles) {
    ParticleSystem system;
    ASSERT_EQ(system.Build(Desc("parts", 0x1, 2)), kEngineOk);
    // A part of -1 contributes nothing, and parts above 255 count as 255, so alpha 300 and red 256
    // give 0xFFFF0000. Unlike the descriptor colour in Build, an alpha of 0 stays 0 here.
    const struct {
        int32_t a, r, g, b, base;
        uint32_t color;
    } cases[] = {
        {0x80, 0x40, 0x20, 0x10, -1, 0x80402010},
        {-1, 0x40, 0x20, 0x10, -1, 0x00402010},  // a negative alpha gives 0
        {0xFF, -1, -1, 0x10, -1, 0xFF000010},    // negative parts add nothing
        {0x80, 0, 0, 0, 0x000C0003, 0x800C0003}, // the base is ORed in
        {0x80, 0, 0, 0, -7, 0x80000000},         // a negative base is not
        {300, 256, 0, 0, -1, 0xFFFF0000},        // parts past 255 are held there
    };
    // All cases write the same particle, so a call must replace the old colour completely; bits
    // left over from the previous case would show up.
    for (const auto& c : cases) {
        system.SetParticleColorParts(1, c.a, c.r, c.g, c.b, c.base);
        EXPECT_EQ(system.particles[1].color, c.color) << std::hex << c.color;
    }
    const uint32_t first = system.particles[0].color;
    system.SetParticleColorParts(2, 1, 1, 1, 1, -1); // out of range: ignored
    system.SetParticleColorParts(-1, 1, 1, 1, 1, -1);
    EXPECT_EQ(system.particles[0].color, first);
    EXPECT_EQ(system.particles[1].color, 0xFFFF0000u);

    // Angles are reduced modulo a turn and mark the particle.
    constexpr float kTurn = 6.2831854820251465f;
    // A turn plus 0.5 comes back as 0.5, while -0.25 keeps its sign instead of becoming almost a
    // full turn. The wider tolerance on the first angle allows for the digits lost when a float
    // near 6.78 is reduced.
    system.SetParticleRotation(0, kTurn + 0.5f, -0.25f, 0.0f);
    const Particle& turned = system.particles[0];
    EXPECT_NE(turned.flags & Particle::kFlagRotationSet, 0u);
    EXPECT_NEAR(turned.transform.angles.x, 0.5f, 1e-5f);
    EXPECT_NEAR(turned.transform.angles.y, -0.25f, 1e-6f);
    system.SetParticleRotation(5, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(system.particles[1].flags & Particle::kFlagRotationSet, 0u);

    // Particles that turn to the view keep their own rotation.
    ParticleSystem facing;
    ASSERT_EQ(facing.Build(Desc("facing", 0x1 | ParticleSystem::kFlagFaceView, 1)), kEngineOk);
    // The call is ignored altogether for such a system: not even the mark is set.
    facing.SetParticleRotation(0, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(facing.particles[0].flags & Particle::kFlagRotationSet, 0u);
}

TEST_F(ParticleSystemTest, AddingSystemsListsCountsAndPreparesTheSceneEachTime) {
    ParticleSystem* a = Add(Desc("dust", 0x1, 4));
    // One record per material in the library. If each call appended the whole library instead of
    // rebuilding the list, the sizes would run 1, 3, 6 rather than 1, 2, 3.
    EXPECT_EQ(scene().renderLists[1].size(), 1u);
    ParticleSystem* b = Add(Desc("smoke", 0x2, 4));
    EXPECT_EQ(scene().renderLists[1].size(), 2u);
    ParticleSystem* c = Add(Desc("spray", 0x1, 4));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    // Each call rebuilt the render records from the library, so each new material has its record.
    EXPECT_EQ(scene().renderLists[1].size(), 3u);
    EXPECT_EQ(scene().recordCounts[1], 3);
    EXPECT_EQ(scene().particleSystemCount, 3);
    EXPECT_EQ(scene().firstParticleSystem, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(c->previous, b);

    // A refused system is freed: out is null, nothing is listed or counted.
    ParticleSystem* refused = a;
    EXPECT_EQ(scene().AddParticleSystem(&refused, Desc("bad", 0x4, 4)), kEngineError);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(scene().particleSystemCount, 3);
    EXPECT_EQ(c->next, nullptr);

    // Fetched before the deletion, since b must not be read afterwards.
    Material* middle = b->chunks[0].material;
    // The deletions cover each place in the list: first the middle, later the head, and finally
    // the only system left.
    EXPECT_EQ(scene().DeleteParticleSystem(b), kEngineOk);
    EXPECT_EQ(middle->referenceCount, 0);
    EXPECT_EQ(scene().particleSystemCount, 2);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->previous, a);
    // Deleting it again, or a system that is not listed, changes nothing.
    EXPECT_EQ(scene().DeleteParticleSystem(b), kEngineOk);
    ParticleSystem stranger;
    EXPECT_EQ(scene().DeleteParticleSystem(&stranger), kEngineOk);
    EXPECT_EQ(scene().DeleteParticleSystem(nullptr), kEngineOk);
    EXPECT_EQ(scene().particleSystemCount, 2);

    EXPECT_EQ(scene().DeleteParticleSystem(a), kEngineOk);
    EXPECT_EQ(scene().firstParticleSystem, c);
    EXPECT_EQ(c->previous, nullptr);
    EXPECT_EQ(scene().DeleteParticleSystem(c), kEngineOk);
    EXPECT_EQ(scene().particleSystemCount, 0);
    EXPECT_EQ(scene().firstParticleSystem, nullptr);
}

TEST_F(ParticleSystemTest, TemplateMeshesMustLoadAndBeTriangleLists) {
    // The fixture has made the temporary directory the current one, so the bare file name in the
    // descriptor finds this file.
    dir_.Write("spark.mts", QuadMesh("SPARKPAINT", 0x0000FF00));
    dir_.Write("strip.mts", QuadMesh("STRIPPAINT", 0xFF0000FF, 0));

    struct Case {
        const char* what;
        const char* mesh;
        uint32_t flags;
        int result;
        const char* error;
        uint32_t systemFlags;
    };
    // The turning flag 0x20 removes the facing flag 0x10, so 0x38 is stored as 0x28. Unlike quads,
    // meshes do not gain the single-sided flag 0x200 when they face the view: 0x18 stays 0x18 and
    // all 12 indices of the mesh are kept.
    const Case cases[] = {
        {"a triangle list", "spark.mts", 0x8, kEngineOk, "", 0x8},
        {"facing", "spark.mts", 0x18, kEngineOk, "", 0x18},
        {"turning wins over facing", "spark.mts", 0x38, kEngineOk, "", 0x28},
        {"per-particle blocks", "spark.mts", 0x88, kEngineOk, "", 0x88},
        {"a strip", "strip.mts", 0x8, kEngineError, "Particle must be a trilist", 0},
        {"a missing file", "nothing.mts", 0x8, kEngineError, "Some MTS init error", 0},
    };
    for (const Case& c : cases) {
        ParticleSystemDesc desc = Desc("sparks", c.flags, 3);
        std::strcpy(desc.meshName, c.mesh);
        ParticleSystem system;
        ASSERT_EQ(system.Build(desc), c.result) << c.what;
        EXPECT_EQ(system.flags, c.systemFlags) << c.what;
        if (c.result != kEngineOk) {
            EXPECT_EQ(ErrorText(), c.error) << c.what;
            continue;
        }
        // The name keeps its lower case here, unlike that of a system which makes its own
        // material. The material comes from the mesh and is found under the mesh's name for it.
        EXPECT_STREQ(system.name, "sparks") << c.what;
        ASSERT_EQ(system.chunkCount, 1) << c.what;
        const MeshChunk& chunk = system.chunks[0];
        Material* paint = scene().materialLib.FindMaterial("SPARKPAINT");
        EXPECT_EQ(chunk.material, paint) << c.what;
        EXPECT_EQ(system.verticesPerParticle, 4) << c.what;
        EXPECT_EQ(system.indicesPerParticle, 12) << c.what;
        // Flag 0x80 copies the mesh once per particle: 3 x 4 = 12 vertices instead of 4.
        const size_t blocks = (c.flags & 0x80) != 0 ? 3 : 1;
        ASSERT_EQ(chunk.vertices.size(), 4 * blocks) << c.what;
        // Vertices keep their own colour, made opaque.
        EXPECT_EQ(chunk.vertices[0].color, 0xFF00FF00u) << c.what;
        EXPECT_EQ(chunk.vertices[3].position.x, 0.5f) << c.what;
    }
}

// ---- With a device: buffers and what is really drawn ----

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kDarkRed = 0x800000;
constexpr uint32_t kBlack = 0x000000;

// A scene with one active 64 x 64 view at the origin looking along +z (90 degrees both ways), cleared to
// black. A particle of scale 2 at depth 4 covers the 16 x 16 pixels around its centre.
class ParticleDeviceTest : public gfxdevicetest::GfxDeviceTest {
protected:
    void SetUp() override {
        GfxDeviceTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked for here before the device is used.
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(gGfxDevice.CreateResources(nullptr), kEngineOk) << ErrorText();
        current_ = std::make_unique<CurrentScene>();
        ASSERT_EQ(scene().CreateView(&view_, "MAIN"), kEngineOk);
        view_->SetViewport(0, 0, 64, 64, 1);
        view_->SetClipPlanes(1.0f, 100.0f);
        // With 90 degrees the view is as wide as twice the depth, so a point lands at column 32 +
        // 32 x / z and row 32 - 32 y / z. At depth 4 one unit is 8 pixels, which the positions in
        // the tests below rely on.
        view_->SetFieldOfView(kPi / 2, kPi / 2, 1);
        view_->SetColor(0, 0, 0);
        view_->SetActive(1);
        scene().AddView(view_);
    }

    void TearDown() override {
        // The scene goes first because its systems own device buffers, which must be given up
        // while the device and its resources still exist. If SetUp stopped early the pointer is
        // null and this does nothing.
        current_.reset();
        gGfxDevice.ReleaseResources(nullptr);
        GfxDeviceTest::TearDown();
    }

    Scene& scene() { return *current_->scene; }

    ParticleSystem* Add(const ParticleSystemDesc& desc) {
        ParticleSystem* system = nullptr;
        EXPECT_EQ(scene().AddParticleSystem(&system, desc), kEngineOk) << ErrorText();
        return system;
    }

    std::vector<uint32_t> Frame() {
        scene().Render();
        return ReadBackBuffer();
    }

    // Pixel (x, y) of the frame, 0xRRGGBB.
    static uint32_t Pixel(const std::vector<uint32_t>& frame, int32_t x, int32_t y) {
        return At(frame, x, y);
    }

    // Pixels of the colour within the square of side 2 x half around (cx, cy).
    static int32_t CountAround(const std::vector<uint32_t>& frame, int32_t cx, int32_t cy, int32_t half,
                               uint32_t color) {
        // The square includes its top and left edges but not the bottom and right ones, so a half
        // of 7 covers 14 x 14 pixels. Parts outside the frame are skipped, which lets Count use a
        // square as wide as the frame.
        int32_t n = 0;
        for (int32_t y = cy - half; y < cy + half; ++y) {
            for (int32_t x = cx - half; x < cx + half; ++x) {
                if (x >= 0 && y >= 0 && x < kWidth && y < kHeight && Pixel(frame, x, y) == color) {
                    ++n;
                }
            }
        }
        return n;
    }

    static int32_t Count(const std::vector<uint32_t>& frame, uint32_t color) {
        return CountAround(frame, kWidth / 2, kHeight / 2, kWidth / 2, color);
    }

    // Copies the chunk's device vertices (through a lock of the system's own).
    static std::vector<DeviceVertex> Vertices(ParticleSystem& system, int32_t chunk = 0) {
        EXPECT_EQ(system.LockBuffer(chunk), kEngineOk);
        // The pointer is good only between the lock and the unlock, so the vertices are copied
        // out. A buffer without vertices to give yields an empty vector, and the unlock still
        // follows.
        const DeviceVertex* v = system.LockedVertices(chunk);
        std::vector<DeviceVertex> copy;
        if (v != nullptr) {
            // Copies the whole buffer, including the slots of particles that are not active.
            copy.assign(v, v + system.chunks[static_cast<size_t>(chunk)].buffers.vertexCount);
        }
        system.UnlockBuffer(chunk);
        return copy;
    }

    TempDir dir_;
    std::unique_ptr<CurrentScene> current_;
    View* view_ = nullptr;
};

TEST_F(ParticleDeviceTest, AQuadParticleIsDrawnMovedScaledRecolouredAndRemoved) {
    ParticleSystem* system = Add(Desc("red", 0x1, 4, 0x00FF0000));
    ASSERT_NE(system, nullptr);
    EXPECT_NE(system->flags & ParticleSystem::kFlagDeviceResources, 0u);

    std::vector<uint32_t> frame = Frame();
    EXPECT_EQ(Count(frame, kRed), 0) << "nothing active yet";

    system->ActivateParticle(1);
    system->SetParticlePosition(1, 0.0f, 0.0f, 4.0f);
    system->SetParticleScale(1, 2.0f, 2.0f, 2.0f);
    frame = Frame();
    EXPECT_EQ(Pixel(frame, 32, 32), kRed);
    // The particle covers 16 x 16 pixels. Counting only the inner 14 x 14 keeps the result
    // independent of how the device rounds the edges.
    EXPECT_EQ(CountAround(frame, 32, 32, 7, kRed), 14 * 14);
    EXPECT_EQ(Pixel(frame, 32, 44), kBlack);
    EXPECT_EQ(Pixel(frame, 20, 32), kBlack);

    // Two units to the right at depth 4 is 16 pixels.
    system->SetParticlePosition(1, 2.0f, 0.0f, 4.0f);
    frame = Frame();
    EXPECT_EQ(Pixel(frame, 48, 32), kRed);
    EXPECT_EQ(Pixel(frame, 32, 32), kBlack);
    EXPECT_EQ(CountAround(frame, 48, 32, 7, kRed), 14 * 14);

    // Up is up on the screen.
    system->SetParticlePosition(1, 0.0f, 2.0f, 4.0f);
    frame = Frame();
    EXPECT_EQ(Pixel(frame, 32, 16), kRed);
    EXPECT_EQ(Pixel(frame, 32, 40), kBlack);

    // The scale is applied every frame, not compounded: twice the size, then the same size again.
    system->SetParticlePosition(1, 0.0f, 0.0f, 4.0f);
    system->SetParticleScale(1, 4.0f, 4.0f, 4.0f);
    frame = Frame();
    EXPECT_EQ(CountAround(frame, 32, 32, 15, kRed), 30 * 30);
    EXPECT_EQ(Pixel(frame, 32, 60), kBlack);
    // Nothing changes between these two frames. If the scale were multiplied in again, the quad
    // would grow to 4 x 4 = 16 units, or 128 pixels, and row 60 would turn red.
    frame = Frame();
    EXPECT_EQ(CountAround(frame, 32, 32, 15, kRed), 30 * 30);
    EXPECT_EQ(Pixel(frame, 32, 60), kBlack);

    // The particle colour scales the red template: half red gives dark red.
    system->SetParticleColor(1, 0xFF800000);
    frame = Frame();
    EXPECT_EQ(Pixel(frame, 32, 32), kDarkRed);
    EXPECT_EQ(Count(frame, kRed), 0);

    // A second particle beside the first, then the first ages out.
    system->ActivateParticle(3);
    // At depth 10 a unit is 3.2 pixels, so the centre falls at 32 - 6 x 3.2 = 12.8 in both
    // directions. The quad is 6.4 pixels wide and contains pixel (13, 13).
    system->SetParticlePosition(3, -6.0f, 6.0f, 10.0f);
    system->SetParticleScale(3, 2.0f, 2.0f, 2.0f);
    system->SetParticleScale(1, 2.0f, 2.0f, 2.0f);
    frame = Frame();
    // Particle 3 kept the descriptor's colour, so the darker colour given to particle 1 applies to
    // that particle alone.
    EXPECT_EQ(Pixel(frame, 13, 13), kRed);
    EXPECT_EQ(Pixel(frame, 32, 32), kDarkRed);
    system->DeactivateParticle(1);
    frame = Frame();
    EXPECT_EQ(Pixel(frame, 32, 32), kBlack);
    EXPECT_EQ(Pixel(frame, 13, 13), kRed);
    system->DeactivateParticle(3);
    frame = Frame();
    EXPECT_EQ(Count(frame, kBlack), kWidth * kHeight);
}

TEST_F(ParticleDeviceTest, TheViewMustAllowParticles) {
    ParticleSystem* system = Add(Desc("red", 0x2, 1, 0xFF0000));
    ASSERT_NE(system, nullptr);
    system->ActivateParticle(0);
    system->SetParticlePosition(0, 0.0f, 0.0f, 4.0f);
    // A shared box has side 0.1, and 20 times that is 2.
    system->SetParticleScale(0, 20.0f, 20.0f, 20.0f);
    EXPECT_EQ(Pixel(Frame(), 32, 32), kRed) << "a box of side 2";
    view_->SetDrawParticles(0);
    EXPECT_EQ(Pixel(Frame(), 32, 32), kBlack);
}

TEST_F(ParticleDeviceTest, BlendedParticlesTakeTheirAlphaAndAlphaZeroIsOpaque) {
    ParticleSystemDesc desc = Desc("glow", 0x1, 1, 0x00FF0000);
    desc.materialFlags = Material::kFlagBlended;
    desc.blend = 0x60005; // source alpha, inverse source alpha
    ParticleSystem* system = Add(desc);
    ASSERT_NE(system, nullptr);
    system->ActivateParticle(0);
    system->SetParticlePosition(0, 0.0f, 0.0f, 4.0f);
    system->SetParticleScale(0, 2.0f, 2.0f, 2.0f);
    EXPECT_EQ(Pixel(Frame(), 32, 32), kRed) << "the descriptor colour is opaque red";
    system->SetParticleColor(0, 0x80FF0000);
    const uint32_t half = Pixel(Frame(), 32, 32);
    // Over black, alpha 0x80 leaves 255 x 128 / 255 = 128 of the red. The tolerance of 2 allows
    // for rounding in the device's blending.
    EXPECT_NEAR(static_cast<int>(half >> 16), 0x80, 2);
    EXPECT_EQ(half & 0xFFFF, 0u);
}

TEST_F(ParticleDeviceTest, SingleSidedQuadsShowOneFaceAndFacingQuadsTurnToTheView) {
    struct Case {
        const char* what;
        uint32_t flags;
        float yaw; // of the view
        float x, z;
        bool drawn;
    };
    const Case cases[] = {
        {"double-sided, front", 0x1, 0.0f, 0.0f, 4.0f, true},
        {"double-sided, back", 0x1, kPi, 0.0f, -4.0f, true},
        {"single-sided, front", 0x201, 0.0f, 0.0f, 4.0f, true},
        {"single-sided, back", 0x201, kPi, 0.0f, -4.0f, false},
        {"facing, behind", 0x11, kPi, 0.0f, -4.0f, true},
        {"turning, behind", 0x21, kPi, 0.0f, -4.0f, true},
        // A quarter turn of yaw makes the view look along -x.
        {"turning, side on", 0x21, kPi / 2, -4.0f, 0.0f, true},
        {"facing, side on", 0x11, kPi / 2, -4.0f, 0.0f, true},
        {"single-sided, side on", 0x201, kPi / 2, -4.0f, 0.0f, false},
        {"double-sided, side on", 0x1, kPi / 2, -4.0f, 0.0f, false},
    };
    for (const Case& c : cases) {
        ParticleSystem* system = Add(Desc("sided", c.flags, 1, 0xFF0000));
        ASSERT_NE(system, nullptr) << c.what;
        // The mask joins the single-sided flag 0x200 with 0x10 and 0x20, which imply it for quads.
        // Any of them leaves 6 indices instead of 12.
        EXPECT_EQ(system->indicesPerParticle, (c.flags & 0x230) != 0 ? 6 : 12) << c.what;
        system->ActivateParticle(0);
        system->SetParticlePosition(0, c.x, 0.0f, c.z);
        system->SetParticleScale(0, 2.0f, 2.0f, 2.0f);
        view_->SetOrientation(0.0f, c.yaw, 0.0f);
        // A quad that does not turn lies in the xy plane, so a view looking along x sees it edge
        // on and it covers no pixels, whether it has one face or two.
        EXPECT_EQ(Pixel(Frame(), 32, 32), c.drawn ? kRed : kBlack) << c.what;
        // Removed before the next case so that only one system can colour the pixel being checked.
        EXPECT_EQ(scene().DeleteParticleSystem(system), kEngineOk);
    }
}

TEST_F(ParticleDeviceTest, WrittenColoursModulateTheTemplateAndTakeTheLightIntensity) {
    ParticleSystem* system = Add(Desc("tint", 0x1, 2, 0xFF808080));
    ASSERT_NE(system, nullptr);
    system->ActivateParticle(0);
    system->SetParticlePosition(0, 0.0f, 0.0f, 4.0f);
    // The template's 0x80 parts scale the colour: red 0xFF x 0x80 / 0xFF = 0x80, green 0x80 x 0x80
    // / 0xFF = 0x40, and blue stays 0. The alpha 0x40 is the particle's own, giving 0x40804000.
    system->SetParticleColor(0, 0x40FF8000);

    // No directional light: the particle's own alpha, and nothing dereferenced.
    ASSERT_EQ(scene().directionalLights, nullptr);
    Frame();
    std::vector<DeviceVertex> written = Vertices(*system);
    ASSERT_GE(written.size(), 4u);
    EXPECT_EQ(written[0].diffuse, 0x40804000u);
    EXPECT_EQ(written[3].diffuse, 0x40804000u);
    // The buffer holds vertices that are already placed: the template corner at x = -0.5 is kept
    // at scale 1, and z has become the particle's depth of 4.
    EXPECT_FLOAT_EQ(written[0].x, -0.5f);
    EXPECT_FLOAT_EQ(written[0].z, 4.0f);
    EXPECT_EQ(written[2].tex[0][0], 1.0f);
    EXPECT_EQ(written[2].tex[0][1], 1.0f);

    struct Case {
        float intensity;
        uint32_t particle;
        uint32_t expected;
    };
    Light* sun = nullptr;
    ASSERT_EQ(scene().CreateLight(&sun, "SUN", Scene::kLightDirectional), kEngineOk);
    // The intensity scales only the alpha. At 0.5 an alpha of 0xFF becomes 0x80 while the
    // template's 0x80 colour parts are not halved; at 0.25 an alpha of 0x10 becomes 0x04. At 2.0
    // an alpha of 0xC0 would be 384 and is held at 255.
    for (const Case& c : {Case{0.5f, 0xFFFFFFFF, 0x80808080}, Case{1.0f, 0x40FF8000, 0x40804000},
                          Case{0.25f, 0x10000000, 0x04000000}, Case{2.0f, 0xC0000000, 0xFF000000}}) {
        sun->SetIntensity(Light::kDiffuse, c.intensity);
        system->SetParticleColor(0, c.particle);
        // The vertices are written while the scene renders, so a frame has to lie between changing
        // the light or colour and reading the buffer.
        Frame();
        written = Vertices(*system);
        EXPECT_EQ(written[1].diffuse, c.expected) << c.intensity << " " << std::hex << c.particle;
    }
}

TEST_F(ParticleDeviceTest, IndexBuffersNumberEveryParticlesBlock) {
    struct Case {
        uint32_t flags;
        int32_t vertices;
        std::vector<uint16_t> template_;
    };
    for (const Case& c : {Case{0x201, 4, {0, 1, 2, 2, 3, 0}}, Case{0x2, 8, {}}}) {
        ParticleSystem* system = Add(Desc("indices", c.flags, 3));
        ASSERT_NE(system, nullptr);
        BufferPair& pair = system->chunks[0].buffers;
        // The device buffer has room for every particle even though the system's own template
        // holds just one shape.
        ASSERT_EQ(pair.vertexCount, 3 * c.vertices);
        ASSERT_EQ(pair.indexCount, 3 * system->indicesPerParticle);
        gGfxDevice.LockBuffers(&pair, GfxDevice::kLockIndices);
        ASSERT_NE(pair.indices, nullptr);
        for (int32_t p = 0; p < 3; ++p) {
            for (int32_t k = 0; k < system->indicesPerParticle; ++k) {
                // Each particle repeats the template's indices, shifted by the vertices before its
                // block. For the third quad the shift is 2 x 4 = 8, so 0, 1, 2, 2, 3, 0 becomes 8,
                // 9, 10, 10, 11, 8.
                EXPECT_EQ(pair.indices[p * system->indicesPerParticle + k],
                          system->chunks[0].indices[static_cast<size_t>(k)] + p * c.vertices)
                    << p << " " << k;
            }
        }
        gGfxDevice.UnlockBuffers(&pair, GfxDevice::kLockIndices);
        EXPECT_EQ(scene().DeleteParticleSystem(system), kEngineOk);
    }
}

// Three per-particle-vertex quads, each placed by its vertices as a 16-pixel square: particle i at pixel
// column 12 + 20 i, row 32.
class ParticleBlockTest : public ParticleDeviceTest {
protected:
    void SetUp() override {
        ParticleDeviceTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        system_ = Add(Desc("blocks", 0x81, 3, 0xFF0000));
        ASSERT_NE(system_, nullptr);
        for (int32_t i = 0; i < 3; ++i) {
            system_->ActivateParticle(i);
            // Activation comes first because only an active particle has a block that vertices can
            // be written to.
            Place(i, i);
        }
    }

    // Places particle i's quad at the spot of column n.
    void Place(int32_t i, int32_t n) {
        // The projection worked backwards, with 8 pixels to a unit at depth 4: column 12 gives (12
        // - 32) / 8 = -2.5 and column 52 gives 2.5. The corners lie one unit to each side, hence
        // 16 pixels.
        const float cx = (12.0f + 20.0f * static_cast<float>(n) - 32.0f) / 8.0f;
        const float corners[4][2] = {{-1, 1}, {-1, -1}, {1, -1}, {1, 1}};
        for (int32_t k = 0; k < 4; ++k) {
            // The coordinates are used as they are written, so these particles need no position or
            // scale of their own.
            system_->SetParticleVertex(i, k, cx + corners[k][0], corners[k][1], 4.0f, 0xFF000000u | kRed);
        }
    }

    std::array<int32_t, 3> Slots() const {
        return {system_->particles[0].vertexSlot, system_->particles[1].vertexSlot,
                system_->particles[2].vertexSlot};
    }

    ParticleSystem* system_ = nullptr;
};

TEST_F(ParticleBlockTest, CallerWrittenBlocksAreDrawnFromTheFrontOfTheBuffer) {
    std::vector<uint32_t> frame = Frame();
    for (int32_t n = 0; n < 3; ++n) {
        EXPECT_EQ(Pixel(frame, 12 + 20 * n, 32), kRed) << n;
    }
    EXPECT_EQ(Pixel(frame, 32, 10), kBlack);
    // Colour only, one vertex: the quad's shading changes, its place does not.
    for (int32_t k = 0; k < 4; ++k) {
        // All four corners are written so that the centre is plain green and not a blend of corner
        // colours. The particle's own red is not multiplied in, as that would turn the green
        // black.
        system_->SetParticleVertexColor(1, k, 0xFF00FF00);
    }
    frame = Frame();
    EXPECT_EQ(Pixel(frame, 32, 32), kGreen);
    EXPECT_EQ(Pixel(frame, 12, 32), kRed);
}

// What must hold after one of three active particles is deactivated. A slot of -1 marks the
// particle that lost its block.
struct SwapCase {
    const char* what;
    int32_t deactivated;
    std::array<int32_t, 3> slots;
    std::array<int32_t, 2> inSlot;   // particle in slot 0 and 1 afterwards
    std::array<int32_t, 2> blockOf;  // whose original block slot 0 and 1 hold
    std::array<bool, 3> columnDrawn; // the three spots on the screen
};

// GoogleTest finds this function through the namespace of SwapCase and prints the case's name
// instead of its raw bytes.
void PrintTo(const SwapCase& c, std::ostream* os) {
    *os << c.what;
}

class ParticleSwapTest : public ParticleBlockTest, public testing::WithParamInterface<SwapCase> {};

// Drawing takes the active blocks from the front of the buffer, so a gap has to be closed by
// moving the last block into it. Deactivating particle 0 of three copies the block in slot 2 to
// slot 0, gives particle 2 slot 0 and particle 0 slot -1, and leaves particle 1 alone. When the
// last particle goes, nothing has to move.
TEST_P(ParticleSwapTest, DeactivationKeepsTheActiveBlocksPacked) {
    const SwapCase& c = GetParam();
    const std::vector<DeviceVertex> before = Vertices(*system_);
    ASSERT_EQ(Slots(), (std::array<int32_t, 3>{0, 1, 2}));
    system_->DeactivateParticle(c.deactivated);
    EXPECT_EQ(system_->activeCount, 2);
    EXPECT_EQ(Slots(), c.slots);
    // Only the two slots still in use are compared. What remains in slot 2 does not matter,
    // because it is not drawn.
    for (int32_t s = 0; s < 2; ++s) {
        EXPECT_EQ(system_->activeArray[static_cast<size_t>(s)],
                  &system_->particles[static_cast<size_t>(c.inSlot[static_cast<size_t>(s)])])
            << s;
    }
    const std::vector<DeviceVertex> after = Vertices(*system_);
    for (int32_t s = 0; s < 2; ++s) {
        for (int32_t k = 0; k < 4; ++k) {
            const DeviceVertex& now = after[static_cast<size_t>(s * 4 + k)];
            const DeviceVertex& was = before[static_cast<size_t>(c.blockOf[static_cast<size_t>(s)] * 4 + k)];
            EXPECT_EQ(now.x, was.x) << s << " " << k;
            EXPECT_EQ(now.y, was.y) << s << " " << k;
            EXPECT_EQ(now.diffuse, was.diffuse) << s << " " << k;
        }
    }
    // Shows the same on the screen: a moved block keeps its coordinates, so the survivors stay in
    // their columns and only the deactivated one goes black.
    const std::vector<uint32_t> frame = Frame();
    for (int32_t n = 0; n < 3; ++n) {
        EXPECT_EQ(Pixel(frame, 12 + 20 * n, 32), c.columnDrawn[static_cast<size_t>(n)] ? kRed : kBlack) << n;
    }
    // The inactive particle has no block, so its vertices cannot be written into another's.
    const std::vector<DeviceVertex> held = Vertices(*system_);
    system_->SetParticleVertex(c.deactivated, 0, 50.0f, 50.0f, 50.0f, 0);
    system_->SetParticleVertexColor(c.deactivated, 1, 0);
    const std::vector<DeviceVertex> untouched = Vertices(*system_);
    EXPECT_EQ(std::memcmp(held.data(), untouched.data(), held.size() * sizeof(DeviceVertex)), 0);
}

// The text of each case becomes part of the test's name, so it must be unique and contain only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Particles, ParticleSwapTest,
    testing::Values(SwapCase{"last", 2, {0, 1, -1}, {0, 1}, {0, 1}, {true, true, false}},
                    SwapCase{"first", 0, {-1, 1, 0}, {2, 1}, {2, 1}, {false, true, true}},
                    SwapCase{"middle", 1, {0, -1, 1}, {0, 2}, {0, 2}, {true, false, true}}),
    [](const testing::TestParamInfo<SwapCase>& test) { return std::string(test.param.what); });

TEST_F(ParticleBlockTest, VertexCallsAreBoundedByTheBlockAndTheSystemKind) {
    const std::vector<DeviceVertex> before = Vertices(*system_);
    // A quad's block has vertices 0 to 3. Vertex 4 of particle 0 would already be the first vertex
    // of particle 1, so it has to be refused and not just written further along.
    for (int32_t k : {4, -1, 100}) {
        system_->SetParticleVertex(0, k, 9.0f, 9.0f, 9.0f, 0);
        system_->SetParticleVertexColor(0, k, 0);
    }
    system_->ActivateParticle(1); // active already: the block stays
    const std::vector<DeviceVertex> after = Vertices(*system_);
    ASSERT_EQ(before.size(), after.size());
    EXPECT_EQ(std::memcmp(before.data(), after.data(), before.size() * sizeof(DeviceVertex)), 0);

    // A shared-template system has no blocks of the caller's.
    ParticleSystem* shared = Add(Desc("shared", 0x1, 2, 0xFF0000));
    ASSERT_NE(shared, nullptr);
    shared->ActivateParticle(0);
    // No frame is rendered between the two copies, since rendering writes the shared system's
    // vertices itself and would hide or cause a difference.
    const std::vector<DeviceVertex> sharedBefore = Vertices(*shared);
    shared->SetParticleVertex(0, 0, 9.0f, 9.0f, 9.0f, 0);
    shared->SetParticleVertexColor(0, 0, 0);
    const std::vector<DeviceVertex> sharedAfter = Vertices(*shared);
    EXPECT_EQ(
        std::memcmp(sharedBefore.data(), sharedAfter.data(), sharedBefore.size() * sizeof(DeviceVertex)), 0);
}

TEST_F(ParticleBlockTest, ANewDeviceGetsTheBlocksBackAndDrawsAgain) {
    EXPECT_EQ(Pixel(Frame(), 12, 32), kRed);
    // Gives up the buffers but keeps the particles, their slots and the active list, so rendering
    // without a device copy must cope with active particles that have no buffer.
    ASSERT_EQ(scene().ReleaseDeviceResources(), kEngineOk);
    EXPECT_EQ(system_->flags & ParticleSystem::kFlagDeviceResources, 0u);
    EXPECT_EQ(system_->chunks[0].buffers.vertexBuffer, nullptr);
    EXPECT_EQ(Count(Frame(), kRed), 0) << "no buffers, nothing drawn";
    ASSERT_EQ(scene().CreateDeviceResources(), kEngineOk);
    EXPECT_NE(system_->flags & ParticleSystem::kFlagDeviceResources, 0u);
    // The active blocks hold their templates again (a unit quad at depth 0, not visible) until placed.
    const std::vector<DeviceVertex> blocks = Vertices(*system_);
    EXPECT_EQ(blocks[0].x, -0.5f);
    EXPECT_EQ(blocks[0].diffuse, 0xFFFF0000u);
    for (int32_t i = 0; i < 3; ++i) {
        // Places the particles in reverse: particle 0 goes to column 2 and particle 2 to column 0.
        // Red in all three columns then comes from these new writes.
        Place(i, 2 - i);
    }
    const std::vector<uint32_t> frame = Frame();
    for (int32_t n = 0; n < 3; ++n) {
        EXPECT_EQ(Pixel(frame, 12 + 20 * n, 32), kRed) << n;
    }
}

TEST_F(ParticleDeviceTest, TemplateMeshParticlesAreDrawn) {
    // This fixture does not change the working directory by itself, so the test does it for its
    // own length to let the bare mesh name be found.
    ScopedCurrentDir cwd(dir_.Path());
    dir_.Write("leaf.mts", QuadMesh("LEAFPAINT", 0x0000FF00));
    ParticleSystemDesc desc = Desc("leaves", 0x8, 2);
    std::strcpy(desc.meshName, "leaf.mts");
    ParticleSystem* system = Add(desc);
    ASSERT_NE(system, nullptr);
    EXPECT_NE(system->flags & ParticleSystem::kFlagDeviceResources, 0u);
    system->ActivateParticle(0);
    system->ActivateParticle(1);
    // Two units at depth 4 are 16 pixels, so the centres fall at columns 16 and 48. Each quad is
    // 16 pixels wide, covering columns 8 to 24 and 40 to 56, and the middle of the frame stays
    // black.
    system->SetParticlePosition(0, -2.0f, 0.0f, 4.0f);
    system->SetParticlePosition(1, 2.0f, 0.0f, 4.0f);
    system->SetParticleScale(0, 2.0f, 2.0f, 2.0f);
    system->SetParticleScale(1, 2.0f, 2.0f, 2.0f);
    const std::vector<uint32_t> frame = Frame();
    // The descriptor's default white leaves the mesh's own vertex colour unchanged.
    EXPECT_EQ(Pixel(frame, 16, 32), kGreen);
    EXPECT_EQ(Pixel(frame, 48, 32), kGreen);
    EXPECT_EQ(Pixel(frame, 32, 32), kBlack);
}

} // namespace

} // namespace particle_system_test
