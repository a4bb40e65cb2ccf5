#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/bitmap2d.h"
#include "engine/draw_utils.h"
#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/gfx_device.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/material_lib.h"
#include "engine/mesh_surface.h"
#include "engine/perf_timer.h"
#include "engine/scene.h"
#include "engine/scn_reader.h"
#include "engine/shadow_caster.h"
#include "engine/texture.h"
#include "engine/transform_routines.h"
#include "engine/view.h"
#include "engine/vis_group.h"
#include "gfx_device_fixture.h"
#include "lib/mts_writer.h"
#include "temp_dir.h"

namespace {

namespace gfx = platform::gfx;

struct Point3 {
    float x, y, z;
};

Point3 Cross(const Point3& a, const Point3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A mesh of quads in one chunk with one untextured material (named, since the scene keeps one material
// of a name) of the given diffuse colour (0..1); every vertex is white.
class QuadMesh {
public:
    QuadMesh(const char* name, float red, float green, float blue) {
        tools::MtsMaterial material;
        material.name = name;
        material.diffuse[0] = red;
        material.diffuse[1] = green;
        material.diffuse[2] = blue;
        // Lit by the scene's ambient light and the sun's diffuse colour only.
        material.ambient[0] = material.ambient[1] = material.ambient[2] = 0.0f;
        mesh_.materials.push_back(material);
        mesh_.chunks.emplace_back();
    }

    // Corners around the edge; the drawn side faces n. Each triangle is wound so that (b - a) x (c - a)
    // points away from its drawn side, as the engine draws and as its faces take their normals.
    void Quad(Point3 c0, Point3 c1, Point3 c2, Point3 c3, Point3 n) {
        const Point3 e1{c1.x - c0.x, c1.y - c0.y, c1.z - c0.z};
        const Point3 e2{c2.x - c0.x, c2.y - c0.y, c2.z - c0.z};
        const Point3 w = Cross(e1, e2);
        if (w.x * n.x + w.y * n.y + w.z * n.z > 0.0f) {
            std::swap(c1, c3);
        }
        tools::MtsChunk& chunk = mesh_.chunks[0];
        const auto base = static_cast<uint16_t>(chunk.vertices.size());
        for (const Point3& c : {c0, c1, c2, c3}) {
            tools::MtsVertex v;
            v.position[0] = c.x;
            v.position[1] = c.y;
            v.position[2] = c.z;
            v.normal[0] = n.x;
            v.normal[1] = n.y;
            v.normal[2] = n.z;
            chunk.vertices.push_back(v);
        }
        constexpr uint16_t kTriangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (const auto& triangle : kTriangles) {
            tools::MtsFace face;
            for (int k = 0; k < 3; ++k) {
                face.vertices[k] = static_cast<uint16_t>(base + triangle[k]);
            }
            face.normal = static_cast<int32_t>(mesh_.normals.size());
            for (const uint16_t k : face.vertices) {
                chunk.indices.push_back(k);
            }
            mesh_.faces.push_back(face);
            tools::MtsNormal normal;
            normal.n[0] = n.x;
            normal.n[1] = n.y;
            normal.n[2] = n.z;
            mesh_.normals.push_back(normal);
        }
    }

    std::string Bytes() {
        tools::ComputeBox(mesh_);
        const std::vector<uint8_t> bytes = tools::WriteMts410(mesh_);
        return {bytes.begin(), bytes.end()};
    }

private:
    tools::MtsMesh mesh_;
};

// A cube of side 2 h about the origin, reddish.
std::string CubeMesh(float h) {
    QuadMesh mesh("RED", 1.0f, 0.1f, 0.1f);
    mesh.Quad({-h, h, -h}, {h, h, -h}, {h, h, h}, {-h, h, h}, {0, 1, 0});
    mesh.Quad({-h, -h, -h}, {h, -h, -h}, {h, -h, h}, {-h, -h, h}, {0, -1, 0});
    mesh.Quad({-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h}, {0, 0, -1});
    mesh.Quad({-h, -h, h}, {h, -h, h}, {h, h, h}, {-h, h, h}, {0, 0, 1});
    mesh.Quad({-h, -h, -h}, {-h, -h, h}, {-h, h, h}, {-h, h, -h}, {-1, 0, 0});
    mesh.Quad({h, -h, -h}, {h, -h, h}, {h, h, h}, {h, h, -h}, {1, 0, 0});
    return mesh.Bytes();
}

// A flat white grid in y = 0 of cells x cells squares of the given side, from (x0, z0) on.
std::string GridMesh(int cells, float side, float x0, float z0) {
    QuadMesh mesh("WHITE", 1.0f, 1.0f, 1.0f);
    for (int i = 0; i < cells; ++i) {
        for (int j = 0; j < cells; ++j) {
            const float x = x0 + static_cast<float>(i) * side;
            const float z = z0 + static_cast<float>(j) * side;
            mesh.Quad({x, 0, z}, {x + side, 0, z}, {x + side, 0, z + side}, {x, 0, z + side}, {0, 1, 0});
        }
    }
    return mesh.Bytes();
}

std::string Block(const std::string& kind, const std::string& name, const std::string& lines) {
    return kind + "=" + name + "\n{\n" + lines + "}\n";
}

// The sun shines down and along +x at 45 degrees, so a point at height y casts its shadow y further along x.
const std::string kSun = Block("LIGHT", "Sun", "TYPE=DIRECTIONAL\nDIR=(1,-1,0)\nCOLOR=(160,160,160)\n");
const std::string kGround = Block("INSTANCE", "Ground", "MESHFILE=ground.mts\nSHADOWRECEIVER=TRUE\n");

std::string Caster(const std::string& name, const std::string& mesh, const std::string& position,
                   const std::string& extra = "") {
    return Block("INSTANCE", name,
                 "MESHFILE=" + mesh + "\nMOVEABLE=TRUE\nPOS=" + position + "\nSHADOWCASTER=TRUE\n" + extra);
}

// A cube of side 2 standing on the origin: its shadow covers x = -1 to 3, z = -1 to 1 (pixels 28 to 44
// across, 28 to 36 down), and its top lies 18 from the eye, a tenth nearer than the ground.
const std::string kBox = Caster("Box", "box.mts", "(0,1,0)");

// The two colours differ by at most a few steps in red, green and blue.
bool Near(uint32_t a, uint32_t b) {
    int most = 0;
    for (const int shift : {0, 8, 16}) {
        most = std::max(
            most, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    }
    return most <= 6;
}

// Every channel of a at most half of b's, and b bright enough for that to mean something.
bool InShadowOf(uint32_t a, uint32_t b) {
    for (int shift = 0; shift <= 16; shift += 8) {
        const auto lit = static_cast<int>((b >> shift) & 0xFF);
        if (lit < 128 || static_cast<int>((a >> shift) & 0xFF) * 2 > lit) {
            return false;
        }
    }
    return true;
}

// For failure messages: 0xRRGGBB.
testing::Message Hex(uint32_t rgb) {
    return testing::Message() << std::hex << std::uppercase << rgb;
}

// Scenes loaded by the engine with device resources from SCN text in a scratch folder, drawn by a camera
// 20 above the origin looking straight down (x to the right, z up the picture; 0.4 of the depth either
// side). Ground pixels: x = 32 + 4 * world x, y = 32 - 4 * world z. The ambient light is (80, 80, 80), so a
// caster's silhouette has the inverse ambient colour 0xAFAFAF and the shadow leaves 31 % of the light.
class ShadowTest : public gfxdevicetest::GfxDeviceTest {
protected:
    ShadowTest() : cwd_(dir_.Path()) {}

    void SetUp() override {
        GfxDeviceTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        EngineRecords& records = gEngineRecords;
        savedLoadMask_ = records.instanceLoadMask;
        savedVisibilityMask_ = records.visibilityMask;
        records.instanceLoadMask = 0xFFFFFFFF;
        records.visibilityMask = 0xFFFFFFFF;
        records.searchPaths.Reset();
        if (records.transformRoutines == nullptr) {
            TransformRoutines::Install(records.transformRoutines, records.transformRoutinesOwner);
            installedRoutines_ = true;
        }
        ASSERT_EQ(gGfxDevice.CreateResources(nullptr), kEngineOk) << gEngineError.text;
        dir_.Write("ground.mts", GridMesh(16, 2.5f, -20.0f, -20.0f));
        dir_.Write("box.mts", CubeMesh(1.0f));
        dir_.Write("wheel.mts", CubeMesh(0.4f));
        dir_.Write("small.mts", CubeMesh(0.25f));
        dir_.Write("slab.mts", GridMesh(1, 40.0f, -20.0f, -20.0f));
    }

    void TearDown() override {
        while (gEngineRecords.sceneListHead != nullptr) {
            EXPECT_EQ(engine_.DestroyScene(gEngineRecords.sceneListHead), kEngineOk);
        }
        gGfxDevice.ReleaseResources(nullptr);
        EngineRecords& records = gEngineRecords;
        records.instanceLoadMask = savedLoadMask_;
        records.visibilityMask = savedVisibilityMask_;
        if (installedRoutines_) {
            records.transformRoutinesOwner.reset();
            records.transformRoutines = nullptr;
        }
        GfxDeviceTest::TearDown();
    }

    // Loads the scene (ambient light, then the blocks) and adds the camera; null after a failed assertion.
    Scene* Load(const std::string& blocks) {
        dir_.Write("shadow.scn", "AMBIENTCOLOR=(80,80,80)\n" + blocks);
        Scene* scene = nullptr;
        EXPECT_EQ(engine_.LoadScene(&scene, "shadow.scn", 0), kEngineOk) << gEngineError.text;
        if (scene == nullptr) {
            return nullptr;
        }
        View* view = nullptr;
        EXPECT_EQ(scene->CreateView(&view, "CAMERA"), kEngineOk);
        view->SetViewport(0, 0, kWidth, kHeight, 1);
        view->SetClipPlanes(1.0f, 100.0f);
        const float field = 2.0f * std::atan(0.4f);
        view->SetFieldOfView(field, field, 1);
        view->SetPositionAndOrientation(0.0f, -20.0f, 0.0f, -3.14159265f / 2.0f, 0.0f, 0.0f);
        view->SetActive(1);
        scene->AddView(view);
        return scene;
    }

    // One frame of the scene (bracketed here on a tile renderer, which leaves that to the game), read back.
    static std::vector<uint32_t> Frame(Scene* scene) {
        const bool tile = gGfxDevice.IsTileRenderer() != 0;
        if (tile) {
            gGfxDevice.BeginScene();
        }
        scene->Render();
        if (tile) {
            gGfxDevice.EndScene();
        }
        return ReadBackBuffer();
    }

    // Sets the refresh timer a second back, as if the refresh interval had long run out.
    static void RunRefreshTimer(ShadowCaster* caster) {
        ASSERT_NE(caster->timer, nullptr);
        caster->timer->start -= caster->timer->frequency;
    }

    static ShadowCaster* CasterOf(Scene* scene, const char* name) {
        Instance* instance = scene->FindInstance(name, nullptr);
        return instance != nullptr ? instance->shadowCaster : nullptr;
    }

    // Each pixel of the first list in shadow (darker with shadows on than off), each of the second lit as
    // without shadows.
    using Pixel = std::array<int32_t, 2>;
    static void ExpectShadowAt(const std::vector<uint32_t>& on, const std::vector<uint32_t>& off,
                               std::initializer_list<Pixel> shadowed, std::initializer_list<Pixel> lit) {
        for (const Pixel& p : shadowed) {
            EXPECT_TRUE(InShadowOf(At(on, p[0], p[1]), At(off, p[0], p[1])))
                << "in shadow at " << p[0] << ", " << p[1] << ": " << Hex(At(on, p[0], p[1]));
        }
        for (const Pixel& p : lit) {
            EXPECT_TRUE(Near(At(on, p[0], p[1]), At(off, p[0], p[1])))
                << "lit at " << p[0] << ", " << p[1] << ": " << Hex(At(on, p[0], p[1]));
        }
    }

    // The caster's receivers written into out as a frame writes them: searched afresh (the refresh timer
    // restarted, as a search does) or written again from the list it keeps.
    static void WriteReceivers(ShadowCaster* caster, std::vector<ShadowVertex>& out, bool search) {
        caster->writeCursor = out.data();
        caster->writeRoom = static_cast<int32_t>(out.size());
        caster->searchDue = search;
        caster->timer->Start();
        caster->BuildReceiverGeometry();
        caster->writeCursor = nullptr;
        caster->writeRoom = 0;
    }

    // The caster's square of the shadow texture, half a texel in from each edge (texture coordinates).
    struct Square {
        float u0 = 0.0f;
        float u1 = 0.0f;
        float v0 = 0.0f;
        float v1 = 0.0f;
    };
    static ::testing::AssertionResult SquareOf(ShadowCaster* caster, Square& square) {
        int32_t x = 0;
        int32_t y = 0;
        int32_t side = 0;
        if (!caster->TileRect(x, y, side)) {
            return ::testing::AssertionFailure() << "the caster has no square";
        }
        const Texture* texture = caster->ChooseBitmap()->texture;
        const float width = static_cast<float>(texture->width);
        const float height = static_cast<float>(texture->height);
        square.u0 = (static_cast<float>(x) + 0.5f) / width;
        square.u1 = (static_cast<float>(x + side) - 0.5f) / width;
        square.v0 = (static_cast<float>(y) + 0.5f) / height;
        square.v1 = (static_cast<float>(y + side) - 0.5f) / height;
        return ::testing::AssertionSuccess();
    }

    Engine engine_;
    TempDir dir_;
    ScopedCurrentDir cwd_;

private:
    uint32_t savedLoadMask_ = 0;
    uint32_t savedVisibilityMask_ = 0;
    bool installedRoutines_ = false;
};

// ---- The picture ----

struct PassCase {
    const char* name;
    bool depthBias; // without it the pass moves the far plane out
};

void PrintTo(const PassCase& c, std::ostream* os) {
    *os << c.name;
}

class ShadowPictureTest : public ShadowTest, public testing::WithParamInterface<PassCase> {};

TEST_P(ShadowPictureTest, TheGroundUnderTheCasterDarkensAndTheShadowFollowsTheCaster) {
    if (!GetParam().depthBias) {
        gGfxDevice.capabilityFlags &= ~GfxDevice::kCapZBias;
    }
    Scene* scene = Load(kSun + kGround + kBox);
    ASSERT_NE(scene, nullptr);
    Instance* box = scene->FindInstance("BOX", nullptr);
    ShadowCaster* caster = CasterOf(scene, "BOX");
    ASSERT_NE(caster, nullptr);

    // Switched off, the ground is lit alike everywhere: the shadow's place (2.25, 0) looks like (-5, 0).
    scene->settings |= Scene::kSettingShadowsOff;
    Frame(scene);
    const std::vector<uint32_t> off = Frame(scene);
    const uint32_t lit = At(off, 12, 32);
    EXPECT_TRUE(Near(At(off, 41, 32), lit)) << Hex(At(off, 41, 32)) << " " << Hex(lit);
    EXPECT_EQ(caster->flags & ShadowCaster::kFlagRendered, 0u);
    const uint32_t boxTop = At(off, 32, 32);
    EXPECT_FALSE(Near(boxTop, lit)) << "the box top is told from the ground";

    // The ground beside the box darkens, the ground around it does not; the box top, a tenth nearer the eye
    // than the shadowed ground under it, keeps its colour: the pass brings the receivers only a little
    // nearer (moving the near plane out instead would bring them past the box top).
    scene->settings &= ~Scene::kSettingShadowsOff;
    const std::vector<uint32_t> on = Frame(scene);
    EXPECT_TRUE(InShadowOf(At(on, 41, 32), lit)) << Hex(At(on, 41, 32)) << " " << Hex(lit);
    EXPECT_TRUE(Near(At(on, 12, 32), lit)) << Hex(At(on, 12, 32));
    EXPECT_TRUE(Near(At(on, 41, 52), lit)) << Hex(At(on, 41, 52));
    EXPECT_TRUE(Near(At(on, 41, 12), lit)) << Hex(At(on, 41, 12));
    EXPECT_TRUE(Near(At(on, 32, 32), boxTop)) << Hex(At(on, 32, 32)) << " " << Hex(boxTop);
    EXPECT_GT(caster->vertexCount, 0);

    // Three further along z, the shadow lies twelve pixels up once the receivers were searched again.
    box->SetPosition(0.0f, 1.0f, 3.0f);
    RunRefreshTimer(caster);
    const std::vector<uint32_t> moved = Frame(scene);
    EXPECT_TRUE(InShadowOf(At(moved, 41, 20), lit)) << Hex(At(moved, 41, 20));
    EXPECT_TRUE(Near(At(moved, 41, 32), lit)) << Hex(At(moved, 41, 32));
}

INSTANTIATE_TEST_SUITE_P(Shadows, ShadowPictureTest,
                         testing::Values(PassCase{"DepthBias", true}, PassCase{"FarPlaneMovedOut", false}),
                         [](const testing::TestParamInfo<PassCase>& test) { return test.param.name; });

TEST_F(ShadowTest, AHiddenCasterDrawsNothingAndAHiddenReceiverGivesNoFaces) {
    Scene* scene = Load(kSun + kGround + kBox);
    ASSERT_NE(scene, nullptr);
    Instance* box = scene->FindInstance("BOX", nullptr);
    ShadowCaster* caster = box->shadowCaster;
    Frame(scene);
    ASSERT_GT(caster->faceCount, 0);

    box->SetEnabled(0, -1, 0, 0);
    const std::vector<uint32_t> hidden = Frame(scene);
    EXPECT_TRUE(Near(At(hidden, 41, 32), At(hidden, 12, 32))) << Hex(At(hidden, 41, 32));
    EXPECT_EQ(caster->Render(0), ShadowCaster::kNothingDrawn);
    EXPECT_EQ(caster->flags & ShadowCaster::kFlagRendered, 0u);
    std::vector<ShadowVertex> out(ShadowCaster::kBufferVertices);
    caster->writeCursor = out.data();
    caster->writeRoom = static_cast<int32_t>(out.size());
    caster->searchDue = true;
    caster->BuildReceiverGeometry();
    EXPECT_EQ(caster->vertexCount, 0);

    // Shown again it casts, but not on a hidden receiver.
    box->SetEnabled(1, 1, 0, 0);
    scene->FindInstance("GROUND", nullptr)->SetEnabled(0, -1, 0, 0);
    caster->searchDue = true;
    Frame(scene);
    EXPECT_EQ(caster->vertexCount, 0);
    EXPECT_EQ(caster->faceCount, 0);
}

TEST_F(ShadowTest, AFaceComingIntoRangeIsTakenAtTheNextSearchNotAtOnce) {
    // A receiver patch of two faces from x = 7.25 to 7.75, all of it within the picture of the small cube
    // (radius 0.43) at (6, 1.5, 0), which searches 4.3 around itself.
    dir_.Write("ground.mts", GridMesh(1, 0.5f, 7.25f, -0.25f));
    Scene* scene = Load(kSun + kGround + Caster("Small", "small.mts", "(-6,1.5,0)"));
    ASSERT_NE(scene, nullptr);
    Instance* small = scene->FindInstance("SMALL", nullptr);
    ShadowCaster* caster = small->shadowCaster;
    Frame(scene);
    EXPECT_EQ(caster->faceCount, 0);

    // A frame on a loaded machine can outlast the refresh interval: an hour stands for "not yet".
    const float interval = caster->refreshInterval;
    caster->refreshInterval = 3600.0f;
    small->SetPosition(6.0f, 1.5f, 0.0f);
    Frame(scene);
    EXPECT_EQ(caster->faceCount, 0) << "taken before the refresh interval ran out";
    EXPECT_EQ(caster->vertexCount, 0);

    caster->refreshInterval = interval;
    RunRefreshTimer(caster);
    Frame(scene);
    EXPECT_EQ(caster->faceCount, 2);
    EXPECT_EQ(caster->vertexCount, 6);
    // Between searches the listed faces are emitted again.
    Frame(scene);
    EXPECT_EQ(caster->vertexCount, 6);
}

TEST_F(ShadowTest, FacesBeyondTheLimitsAreDroppedAndNothingIsWrittenPastTheRoom) {
    // 2048 small faces, all within reach of the box above them and within its picture (x -1.9 to 3.9, z -2.1
    // to 2.1 on the ground), so that none is cut.
    dir_.Write("ground.mts", GridMesh(32, 0.1f, -0.6f, -1.6f));
    Scene* scene = Load(kSun + kGround + kBox);
    ASSERT_NE(scene, nullptr);
    ShadowCaster* caster = CasterOf(scene, "BOX");
    Frame(scene);
    EXPECT_EQ(caster->faceCount, 682);
    EXPECT_EQ(caster->vertexCount, 2046);

    struct RoomCase {
        int32_t room;
        int32_t faces;
        int32_t vertices;
    };
    for (const RoomCase& c : {RoomCase{2048, 682, 2046}, RoomCase{4096, 682, 2046}, RoomCase{2, 0, 0},
                              RoomCase{0, 0, 0}, RoomCase{7, 2, 6}}) {
        constexpr float kGuard = 12345.0f;
        std::vector<ShadowVertex> out(4097);
        for (ShadowVertex& v : out) {
            v.x = kGuard;
        }
        caster->writeCursor = out.data();
        caster->writeRoom = c.room;
        caster->searchDue = true;
        caster->BuildReceiverGeometry();
        EXPECT_EQ(caster->faceCount, c.faces) << c.room;
        EXPECT_EQ(caster->vertexCount, c.vertices) << c.room;
        EXPECT_EQ(out[static_cast<size_t>(c.room)].x, kGuard) << c.room;
        EXPECT_EQ(out[0].x == kGuard, c.vertices == 0) << c.room;
    }
    // The list of two faces is emitted again into whatever room there is, a whole face at a time.
    std::vector<ShadowVertex> out(4);
    caster->writeCursor = out.data();
    caster->writeRoom = 4;
    caster->BuildReceiverGeometry();
    EXPECT_EQ(caster->faceCount, 2);
    EXPECT_EQ(caster->vertexCount, 3);
    caster->writeCursor = nullptr;
    caster->writeRoom = 0;
}

TEST_F(ShadowTest, OnADenseGroundTheFacesUnderTheCasterAreTakenAndItsShadowFallsThere) {
    // 8192 faces of 0.25 m2 from x, z = -16 to 16, taken x row by x row: about 7000 of them lie within the
    // box's search reach (17 m), so the first 1023 of the mesh are all more than 12 m behind the box.
    dir_.Write("ground.mts", GridMesh(64, 0.5f, -16.0f, -16.0f));
    Scene* scene = Load(kSun + kGround + kBox);
    ASSERT_NE(scene, nullptr);
    ShadowCaster* caster = CasterOf(scene, "BOX");
    ASSERT_NE(caster, nullptr);
    scene->settings |= Scene::kSettingShadowsOff;
    Frame(scene);
    const std::vector<uint32_t> off = Frame(scene);
    scene->settings &= ~Scene::kSettingShadowsOff;
    const std::vector<uint32_t> on = Frame(scene);

    // The list is full, and every face of it is one of those nearest the line of light through the box
    // (which meets the ground at x = 1): none lies far behind or aside.
    EXPECT_EQ(caster->faceCount, ShadowCaster::kMaxFaces);
    EXPECT_GT(caster->vertexCount, 0);
    int32_t far = 0;
    for (int32_t i = 0; i < caster->faceCount; ++i) {
        const Vector3& c = caster->faces[static_cast<size_t>(i)]->centroid;
        far += std::fabs(c.z) > 6.5f || c.x < -8.0f || c.x > 10.0f ? 1 : 0;
    }
    EXPECT_EQ(far, 0);
    // The ground beside the box, where its shadow falls, darkens all over; before it and beyond it does not.
    ExpectShadowAt(on, off, {{41, 32}, {38, 32}, {42, 29}, {42, 35}},
                   {{20, 32}, {50, 32}, {41, 42}, {41, 22}});
}

TEST_F(ShadowTest, BetweenSearchesAMovingCasterKeepsItsWholeShadowUnderIt) {
    // The dense ground of 0.5 m cells: the list of the search at z = 0 reaches some 6 m across the light.
    dir_.Write("ground.mts", GridMesh(64, 0.5f, -16.0f, -16.0f));
    Scene* scene = Load(kSun + kGround + kBox);
    ASSERT_NE(scene, nullptr);
    Instance* box = scene->FindInstance("BOX", nullptr);
    ShadowCaster* caster = box->shadowCaster;
    Frame(scene);
    ASSERT_EQ(caster->faceCount, ShadowCaster::kMaxFaces);
    const int32_t listed = caster->faceCount;

    // Three further along z before the next search: the listed faces under the box's new place, some
    // farther from the line of the search than the picture's own width, still take its whole shadow.
    caster->refreshInterval = 3600.0f;
    box->SetPosition(0.0f, 1.0f, 3.0f);
    scene->settings |= Scene::kSettingShadowsOff;
    Frame(scene);
    const std::vector<uint32_t> off = Frame(scene);
    scene->settings &= ~Scene::kSettingShadowsOff;
    const std::vector<uint32_t> on = Frame(scene);
    EXPECT_EQ(caster->faceCount, listed) << "searched again";
    // Beside the box (x 1.5 to 3, z 2 to 4) in shadow; where it stood before, lit.
    ExpectShadowAt(on, off, {{41, 20}, {40, 17}, {40, 23}, {44, 20}}, {{41, 32}, {41, 35}});
}

TEST_F(ShadowTest, AFaceBesideTheCastersPictureWritesNothing) {
    // The box's picture covers the ground from x = -1 to 3 and z = -1 to 1 (its square, some 2.1 either side
    // across the light, much more): of the 0.5 m faces, only those touching that are written.
    dir_.Write("ground.mts", GridMesh(64, 0.5f, -16.0f, -16.0f));
    Scene* scene = Load(kSun + kGround + kBox);
    ASSERT_NE(scene, nullptr);
    ShadowCaster* caster = CasterOf(scene, "BOX");
    Frame(scene);
    std::vector<ShadowVertex> out(ShadowCaster::kBufferVertices);
    // Found by the search, then written again from the list.
    for (const bool search : {true, false}) {
        WriteReceivers(caster, out, search);
        ASSERT_EQ(caster->faceCount, ShadowCaster::kMaxFaces);
        ASSERT_GT(caster->vertexCount, 0);
        float low[2] = {100.0f, 100.0f};
        float high[2] = {-100.0f, -100.0f};
        for (int32_t i = 0; i < caster->vertexCount; ++i) {
            const ShadowVertex& v = out[static_cast<size_t>(i)];
            low[0] = std::min(low[0], v.x);
            high[0] = std::max(high[0], v.x);
            low[1] = std::min(low[1], v.z);
            high[1] = std::max(high[1], v.z);
        }
        // The faces round the picture reach at most a face beyond it.
        EXPECT_GE(low[0], -1.55f) << search;
        EXPECT_LE(high[0], 3.55f) << search;
        EXPECT_GE(low[1], -1.55f) << search;
        EXPECT_LE(high[1], 1.55f) << search;
        EXPECT_LE(low[0], -1.0f) << search;
        EXPECT_GE(high[0], 3.0f) << search;
        EXPECT_LE(low[1], -1.0f) << search;
        EXPECT_GE(high[1], 1.0f) << search;
    }
}

TEST_F(ShadowTest, ADentedCasterShadowsItsDentFromTheNextSearch) {
    // The game dents a car's mesh in place and into its device buffers, leaving the box of its file: the
    // box's +z side pushed out from z = 1 to 2. The ground's faces are small enough that those touching the
    // box's old picture stop short of the dent's shadow.
    dir_.Write("ground.mts", GridMesh(64, 0.5f, -16.0f, -16.0f));
    Scene* scene = Load(kSun + kGround + kBox);
    ASSERT_NE(scene, nullptr);
    Instance* box = scene->FindInstance("BOX", nullptr);
    ShadowCaster* caster = box->shadowCaster;
    MeshSurface* surface = box->firstSurface;
    ASSERT_NE(surface, nullptr);
    Frame(scene);
    for (int32_t i = 0; i < surface->GetVertexCount(); ++i) {
        MeshVertex vertex = *surface->GetVertex(i);
        if (vertex.position.z > 0.5f) {
            vertex.position.z = 2.0f;
            ASSERT_EQ(surface->SetVertex(i, vertex), 0);
        }
    }
    UploadVertexPositions(*surface);
    scene->settings |= Scene::kSettingShadowsOff;
    Frame(scene);
    const std::vector<uint32_t> off = Frame(scene);
    scene->settings &= ~Scene::kSettingShadowsOff;
    RunRefreshTimer(caster);
    Frame(scene);
    const std::vector<uint32_t> on = Frame(scene);
    // Beside the dent (z 1.75) as beside the rest of the box in shadow; beyond the dent, lit.
    ExpectShadowAt(on, off, {{41, 32}, {41, 25}, {44, 25}, {38, 25}}, {{41, 21}});
}

TEST_F(ShadowTest, TheAtlasFitsEveryCasterInTheLargestTileThatLetsThemAllIn) {
    struct AtlasCase {
        int32_t casters;
        int32_t tile; // largest tile asked for
        int32_t side; // largest atlas side
        ShadowAtlasLayout expected;
        int32_t capacity;
    };
    for (const AtlasCase& c :
         {AtlasCase{1, 512, 2048, {512, 512, 512}, 1}, AtlasCase{3, 512, 2048, {512, 2048, 512}, 4},
          AtlasCase{16, 512, 2048, {512, 2048, 2048}, 16}, AtlasCase{17, 512, 2048, {256, 2048, 1024}, 32},
          AtlasCase{104, 512, 2048, {128, 2048, 1024}, 128},
          AtlasCase{104, 300, 2048, {128, 2048, 1024}, 128}, AtlasCase{3, 4096, 2048, {1024, 2048, 2048}, 4},
          AtlasCase{5000, 512, 2048, {32, 2048, 2048}, 4096}, AtlasCase{0, 512, 2048, {0, 0, 0}, 0},
          AtlasCase{4, 0, 2048, {0, 0, 0}, 0}}) {
        const ShadowAtlasLayout layout = PlanShadowAtlas(c.casters, c.tile, c.side);
        EXPECT_EQ(layout.tileSide, c.expected.tileSide) << c.casters << " casters, tile " << c.tile;
        EXPECT_EQ(layout.width, c.expected.width) << c.casters << " casters, tile " << c.tile;
        EXPECT_EQ(layout.height, c.expected.height) << c.casters << " casters, tile " << c.tile;
        EXPECT_EQ(layout.Capacity(), c.capacity) << c.casters << " casters, tile " << c.tile;
    }
}

TEST_F(ShadowTest, EveryCasterOfTheAtlasShadowsOnlyTheGroundUnderItsOwnPicture) {
    // Six boxes in two rows of three, drawn into tiles 0 to 3 of the atlas's first row and 4 and 5 of its
    // second (4 tiles of 512 to a row): each darkens the ground beside itself and nothing around it, so no
    // receiver shows another tile's picture.
    const float xs[2] = {-6.0f, 1.0f};
    const float zs[3] = {-5.0f, 0.0f, 5.0f};
    std::string blocks = kSun + kGround;
    for (int i = 0; i < 6; ++i) {
        char position[48];
        std::snprintf(position, sizeof position, "(%.1f,1,%.1f)", xs[i % 2], zs[i / 2]);
        blocks += Caster("B" + std::to_string(i), "box.mts", position);
    }
    Scene* scene = Load(blocks);
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->shadowTextureCount, 1);
    ASSERT_EQ(scene->shadowTileColumns, 4);
    // The frame's receivers share one buffer, made with the scene to hold every caster's room (not on the
    // first frame that draws shadows), and one draw (the casters share the atlas); the next frame writes
    // into the other buffer.
    ASSERT_NE(gGfxDevice.doubleBuffer, nullptr);
    EXPECT_EQ(gGfxDevice.doubleBufferRoom, gGfxDevice.shadowBufferVertices);
    EXPECT_GE(gGfxDevice.doubleBuffer[0].capacity, 6 * gGfxDevice.doubleBufferRoom);
    EXPECT_GE(gGfxDevice.doubleBuffer[1].capacity, 6 * gGfxDevice.doubleBufferRoom);
    const std::array<gfx::VertexBuffer*, 2> made{gGfxDevice.doubleBuffer[0].buffer,
                                                 gGfxDevice.doubleBuffer[1].buffer};
    Frame(scene);
    const int32_t bufferIndex = gGfxDevice.doubleBufferIndex;
    const uint32_t drawsBefore = gGfxDevice.drawCalls;
    const std::vector<uint32_t> on = Frame(scene);
    const uint32_t drawsOn = gGfxDevice.drawCalls - drawsBefore;
    EXPECT_NE(gGfxDevice.doubleBufferIndex, bufferIndex);
    ASSERT_NE(gGfxDevice.doubleBuffer, nullptr);
    EXPECT_EQ(gGfxDevice.doubleBuffer[0].buffer, made[0]) << "made again in a frame";
    EXPECT_EQ(gGfxDevice.doubleBuffer[1].buffer, made[1]) << "made again in a frame";
    scene->settings |= Scene::kSettingShadowsOff;
    const uint32_t drawsOffBefore = gGfxDevice.drawCalls;
    const std::vector<uint32_t> off = Frame(scene);
    // Six pictures drawn into the atlas and one draw of all their receivers.
    EXPECT_EQ(drawsOn - (gGfxDevice.drawCalls - drawsOffBefore), 6u + 1u);
    const auto pixel = [](float x, float z, int32_t& px, int32_t& py) {
        px = static_cast<int32_t>(32.0f + 4.0f * x);
        py = static_cast<int32_t>(32.0f - 4.0f * z);
    };
    for (int i = 0; i < 6; ++i) {
        const float x = xs[i % 2];
        const float z = zs[i / 2];
        int32_t px = 0;
        int32_t py = 0;
        // Beside the box along the light: in shadow.
        pixel(x + 2.25f, z, px, py);
        EXPECT_TRUE(InShadowOf(At(on, px, py), At(off, px, py))) << "box " << i << " " << Hex(At(on, px, py));
        // Before it, between the rows and beyond the shadow's end: lit as without shadows.
        for (const std::array<float, 2>& d :
             {std::array<float, 2>{-2.5f, 0.0f}, std::array<float, 2>{2.0f, 2.5f},
              std::array<float, 2>{2.0f, -2.5f}, std::array<float, 2>{4.5f, 0.0f}}) {
            pixel(x + d[0], z + d[1], px, py);
            EXPECT_TRUE(Near(At(on, px, py), At(off, px, py)))
                << "box " << i << " at " << d[0] << ", " << d[1] << ": " << Hex(At(on, px, py));
        }
    }
}

TEST_F(ShadowTest, AReceiverFaceIsCutToTheCastersSquareOfTheTexture) {
    // Ground cells of 2.5 m under a box whose picture covers about 5.8 by 4.2 m of ground: most faces
    // reach beyond it.
    Scene* scene = Load(kSun + kGround + kBox);
    ASSERT_NE(scene, nullptr);
    ShadowCaster* caster = CasterOf(scene, "BOX");
    Frame(scene);
    Square square;
    ASSERT_TRUE(SquareOf(caster, square));
    const float u0 = square.u0;
    const float u1 = square.u1;
    const float v0 = square.v0;
    const float v1 = square.v1;

    std::vector<ShadowVertex> out(ShadowCaster::kBufferVertices);
    WriteReceivers(caster, out, true);
    ASSERT_GT(caster->faceCount, 0);
    ASSERT_GT(caster->vertexCount, 0);
    ASSERT_EQ(caster->vertexCount % 3, 0);
    float lowU = 1.0f;
    float highU = 0.0f;
    for (int32_t i = 0; i < caster->vertexCount; ++i) {
        const ShadowVertex& v = out[static_cast<size_t>(i)];
        EXPECT_GE(v.u, u0 - 1e-5f) << i;
        EXPECT_LE(v.u, u1 + 1e-5f) << i;
        EXPECT_GE(v.v, v0 - 1e-5f) << i;
        EXPECT_LE(v.v, v1 + 1e-5f) << i;
        // The ground is white and flat: a cut corner keeps the colour and lies on the ground.
        EXPECT_EQ(v.colour, 0xFFFFFFFFu) << i;
        EXPECT_NEAR(v.y, ShadowCaster::kNormalOffset, 1e-5f) << i;
        lowU = std::min(lowU, v.u);
        highU = std::max(highU, v.u);
    }
    // The cut faces cover the square from edge to edge.
    EXPECT_NEAR(lowU, u0, 1e-4f);
    EXPECT_NEAR(highU, u1, 1e-4f);
}

// Faces much larger than the caster's picture have every corner outside its square, on different sides:
// they are still cut to the square, which they cover whole.
TEST_F(ShadowTest, AFaceWithNoCornerInTheSquareIsCutToTheSquareItCovers) {
    const std::string slab = Block("INSTANCE", "Slab", "MESHFILE=slab.mts\nSHADOWRECEIVER=TRUE\n");
    Scene* scene = Load(kSun + slab + kBox);
    ASSERT_NE(scene, nullptr);
    ShadowCaster* caster = CasterOf(scene, "BOX");
    Frame(scene);
    Square square;
    ASSERT_TRUE(SquareOf(caster, square));
    const float u0 = square.u0;
    const float u1 = square.u1;
    const float v0 = square.v0;
    const float v1 = square.v1;

    std::vector<ShadowVertex> out(ShadowCaster::kBufferVertices);
    // Found by the search, then written again from the list, as the frames between searches do.
    for (const bool search : {true, false}) {
        WriteReceivers(caster, out, search);
        ASSERT_EQ(caster->faceCount, 2);
        ASSERT_GE(caster->vertexCount, 6) << search;
        float low[2] = {1.0f, 1.0f};
        float high[2] = {0.0f, 0.0f};
        for (int32_t i = 0; i < caster->vertexCount; ++i) {
            const ShadowVertex& v = out[static_cast<size_t>(i)];
            EXPECT_GE(v.u, u0 - 1e-5f) << i;
            EXPECT_LE(v.u, u1 + 1e-5f) << i;
            EXPECT_GE(v.v, v0 - 1e-5f) << i;
            EXPECT_LE(v.v, v1 + 1e-5f) << i;
            low[0] = std::min(low[0], v.u);
            high[0] = std::max(high[0], v.u);
            low[1] = std::min(low[1], v.v);
            high[1] = std::max(high[1], v.v);
        }
        EXPECT_NEAR(low[0], u0, 1e-4f) << search;
        EXPECT_NEAR(high[0], u1, 1e-4f) << search;
        EXPECT_NEAR(low[1], v0, 1e-4f) << search;
        EXPECT_NEAR(high[1], v1, 1e-4f) << search;
    }
}

TEST_F(ShadowTest, ShadowTexturesAreOneAtlasOrOnePerCasterOnATileRenderer) {
    struct TextureCase {
        const char* what;
        int32_t tile;
        int32_t casters;
        int32_t textures;
        int32_t side; // of a tile
        int32_t width;
        int32_t height;
    };
    for (const TextureCase& c : {TextureCase{"one caster", 0, 1, 1, 512, 512, 512},
                                 TextureCase{"three casters", 0, 3, 1, 512, 2048, 512},
                                 TextureCase{"tile, two casters", 1, 2, 2, 256, 256, 256},
                                 TextureCase{"no caster", 0, 0, 0, 512, 0, 0}}) {
        gGfxDevice.tileRenderer = c.tile;
        gGfxDevice.squareTargetSide = c.side;
        std::string blocks = kSun + kGround;
        for (int32_t i = 0; i < c.casters; ++i) {
            blocks += Caster("C" + std::to_string(i), "box.mts", "(" + std::to_string(3 * i) + ",2,0)");
        }
        Scene* scene = Load(blocks);
        ASSERT_NE(scene, nullptr) << c.what;
        EXPECT_EQ(scene->shadowCasterCount, c.casters) << c.what;
        EXPECT_EQ(scene->shadowTextureCount, c.textures) << c.what;
        EXPECT_EQ((scene->settings & Scene::kSettingShadowTextures) != 0, c.textures > 0) << c.what;
        for (int32_t i = 0; i < 3; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "SHADOWTEX%.3d", i);
            Bitmap2D* bitmap = scene->materialLib.FindTexture(name);
            ASSERT_EQ(bitmap != nullptr, i < c.textures) << c.what << " " << name;
            if (bitmap != nullptr) {
                EXPECT_EQ(bitmap, &scene->shadowTextures[i]) << c.what;
                ASSERT_NE(bitmap->texture, nullptr);
                EXPECT_EQ(bitmap->texture->width, c.width) << c.what;
                EXPECT_EQ(bitmap->texture->height, c.height) << c.what;
                EXPECT_NE(bitmap->texture->flags & Texture::kFlagRenderTarget, 0u) << c.what;
            }
        }
        for (int32_t i = 0; i < c.casters; ++i) {
            ShadowCaster* caster = CasterOf(scene, ("C" + std::to_string(i)).c_str());
            ASSERT_NE(caster, nullptr);
            EXPECT_EQ(caster->index, i);
            EXPECT_EQ(caster->ChooseBitmap(), &scene->shadowTextures[c.tile != 0 ? i : 0]) << c.what;
            EXPECT_STREQ(caster->view->name, ("SHADOWVIEW00" + std::to_string(i)).c_str());
            int32_t x = -1;
            int32_t y = -1;
            int32_t side = 0;
            ASSERT_TRUE(caster->TileRect(x, y, side)) << c.what;
            EXPECT_EQ(x, c.tile != 0 ? 0 : i * c.side) << c.what;
            EXPECT_EQ(y, 0) << c.what;
            EXPECT_EQ(side, c.side) << c.what;
        }
        Frame(scene);
        for (int32_t i = 0; i < c.casters; ++i) {
            // Each caster's picture was drawn into its own square.
            const View& view = *CasterOf(scene, ("C" + std::to_string(i)).c_str())->view;
            EXPECT_EQ(view.viewportX, c.tile != 0 ? 0 : i * c.side) << c.what;
            EXPECT_EQ(view.viewportWidth, c.side) << c.what;
        }

        // The device rebuilding its resources takes the textures away and makes them again.
        EXPECT_EQ(scene->ReleaseDeviceResources(), kEngineOk);
        EXPECT_EQ(scene->materialLib.FindTexture("SHADOWTEX000"), nullptr) << c.what;
        EXPECT_EQ(scene->shadowTextureCount, 0);
        EXPECT_EQ(gGfxDevice.doubleBuffer, nullptr);
        EXPECT_EQ(scene->CreateDeviceResources(), kEngineOk);
        EXPECT_EQ(scene->shadowTextureCount, c.textures) << c.what;
        Frame(scene);
        EXPECT_EQ(engine_.DestroyScene(scene), kEngineOk);
    }
}

TEST_F(ShadowTest, ACasterAddedAfterTheTexturesGetsItsOwnWhenTheCastersAreUpdated) {
    struct IndexCase {
        int32_t tile;
    };
    for (const IndexCase& c : {IndexCase{1}, IndexCase{0}}) {
        gGfxDevice.tileRenderer = c.tile;
        Scene* scene = Load(kSun + kGround + kBox +
                            Block("INSTANCE", "Late", "MESHFILE=box.mts\nMOVEABLE=TRUE\nPOS=(-4,2,0)\n"));
        ASSERT_NE(scene, nullptr);
        ASSERT_EQ(scene->shadowTextureCount, 1);
        Instance* late = scene->FindInstance("LATE", nullptr);
        ASSERT_EQ(scene->AddShadow(late->firstSurface, nullptr), kEngineOk);
        ShadowCaster* caster = late->shadowCaster;
        ASSERT_NE(caster, nullptr);
        EXPECT_EQ(caster->index, 1);
        // Until the casters are updated it has neither texture nor tile, and is passed over.
        EXPECT_EQ(caster->ChooseBitmap(), nullptr);
        int32_t x = 0;
        int32_t y = 0;
        int32_t side = 0;
        EXPECT_FALSE(caster->TileRect(x, y, side));
        scene->UpdateShadowCasters();
        EXPECT_EQ(scene->shadowTextureCount, c.tile != 0 ? 2 : 1);
        EXPECT_GE(scene->shadowTileCount, 2);
        EXPECT_EQ(caster->ChooseBitmap(), &scene->shadowTextures[c.tile != 0 ? 1 : 0]);
        const std::vector<uint32_t> picture = Frame(scene);
        EXPECT_EQ(caster->Render(0), kEngineOk) << c.tile;
        // Both cast: the box's shadow lies beside it, the late box's (at x = -4) beside that one.
        EXPECT_TRUE(InShadowOf(At(picture, 41, 32), At(picture, 12, 52))) << Hex(At(picture, 41, 32));
        EXPECT_TRUE(InShadowOf(At(picture, 25, 32), At(picture, 12, 52))) << Hex(At(picture, 25, 32));
        // A second caster for the same instance is refused.
        EXPECT_EQ(scene->AddShadow(late->firstSurface, nullptr), kEngineError);
        EXPECT_EQ(scene->AddShadow(nullptr, nullptr), kEngineError);
        EXPECT_EQ(engine_.DestroyScene(scene), kEngineOk);
    }
}

// A field of cars loads as the game loads it: each car's scene read into the track's and the scene prepared
// after each. Announced, the field's casters get their atlas once the first car has come; the receivers'
// grid is sorted by the first caster that searches it, not once a car.
TEST_F(ShadowTest, CastersLoadedOneByOneMakeTheAtlasOnceWhenAnnouncedAndTheGridOnceWhenSearched) {
    constexpr int32_t kCars = 9;
    gGfxDevice.tileRenderer = 0;
    gGfxDevice.squareTargetSide = 512;
    const ShadowAtlasLayout final =
        PlanShadowAtlas(kCars, gGfxDevice.squareTargetSide, ShadowCaster::kAtlasSide);
    struct FieldCase {
        bool announced;
        int32_t builds; // of the atlas: for 1 car, then for 2, 3, 5 and 9 when it outgrows it
    };
    for (const FieldCase c : {FieldCase{false, 5}, FieldCase{true, 2}}) {
        Scene* scene = Load(kSun + kGround);
        ASSERT_NE(scene, nullptr);
        const int32_t before = ShadowTextureBuilds();
        for (int32_t i = 0; i < kCars; ++i) {
            dir_.Write("car.scn", Caster("CAR" + std::to_string(i), "box.mts",
                                         "(" + std::to_string(3 * i - 12) + ",1,0)"));
            SceneReader reader(*scene, &engine_);
            ASSERT_EQ(reader.LoadScene("car.scn"), kEngineOk) << gEngineError.text;
            ASSERT_EQ(scene->Prepare(), kEngineOk);
            if (c.announced && i == 0) {
                ExpectShadowCasters(kCars);
            }
        }
        ExpectShadowCasters(0);
        EXPECT_EQ(ShadowTextureBuilds() - before, c.builds) << c.announced;
        EXPECT_EQ(scene->shadowTileSide, final.tileSide) << c.announced;
        EXPECT_EQ(scene->shadowTileCount, final.Capacity()) << c.announced;
        EXPECT_TRUE(scene->shadowReceiverGrid.IsStale()) << c.announced;
        // Each car has a tile of its own.
        std::vector<std::pair<int32_t, int32_t>> tiles;
        for (int32_t i = 0; i < kCars; ++i) {
            ShadowCaster* caster = CasterOf(scene, ("CAR" + std::to_string(i)).c_str());
            ASSERT_NE(caster, nullptr);
            EXPECT_EQ(caster->ChooseBitmap(), &scene->shadowTextures[0]);
            int32_t x = 0;
            int32_t y = 0;
            int32_t side = 0;
            ASSERT_TRUE(caster->TileRect(x, y, side)) << i;
            EXPECT_EQ(side, final.tileSide);
            tiles.emplace_back(x, y);
        }
        std::sort(tiles.begin(), tiles.end());
        EXPECT_EQ(std::unique(tiles.begin(), tiles.end()), tiles.end());
        Frame(scene);
        EXPECT_FALSE(scene->shadowReceiverGrid.IsStale()) << c.announced;
        EXPECT_GT(scene->shadowReceiverGrid.FaceCount(), 0) << c.announced;
        EXPECT_EQ(engine_.DestroyScene(scene), kEngineOk);
    }
}

TEST_F(ShadowTest, AWheelJoinsTheCarsCasterAndDrawsIntoItsTexture) {
    gGfxDevice.tileRenderer = 1;
    gGfxDevice.squareTargetSide = 256;
    // The wheel sticks out of the car's side, across the light.
    const std::string wheel = Caster("Wheel", "wheel.mts", "(0,-0.6,1.4)");
    Scene* scene = Load(kSun + kGround + Caster("Car", "box.mts", "(0,1.5,0)", wheel));
    ASSERT_NE(scene, nullptr);
    Instance* car = scene->FindInstance("CAR", nullptr);
    Instance* wheelInstance = scene->FindInstance("WHEEL", nullptr);
    ShadowCaster* carCaster = car->shadowCaster;
    ShadowCaster* wheelCaster = wheelInstance->shadowCaster;
    ASSERT_NE(carCaster, nullptr);
    ASSERT_NE(wheelCaster, nullptr);
    EXPECT_EQ(scene->firstShadowCaster, carCaster);
    EXPECT_EQ(carCaster->next, nullptr);
    EXPECT_EQ(carCaster->firstChild, wheelCaster);
    EXPECT_EQ(wheelCaster->flags & ShadowCaster::kFlagJoined, ShadowCaster::kFlagJoined);
    EXPECT_EQ(wheelCaster->Host(), carCaster);
    ASSERT_EQ(scene->shadowTextureCount, 2);
    EXPECT_EQ(wheelCaster->ChooseBitmap(), &scene->shadowTextures[0]);

    // The car's texture: the silhouette in the inverse ambient colour on black; the wheel adds to it.
    auto silhouette = [&](uint32_t* centre, uint32_t* corner) {
        Frame(scene);
        Texture* texture = scene->shadowTextures[0].texture;
        gfx::Surface* level = nullptr;
        EXPECT_EQ(texture->deviceTexture->GetSurfaceLevel(0, &level), gfx::kOk);
        const std::vector<uint32_t> texels = ReadSurface(level);
        level->Release();
        *centre = At(texels, 128, 128, 256);
        *corner = At(texels, 2, 2, 256);
        int32_t count = 0;
        for (uint32_t texel : texels) {
            count += (texel & 0xFFFFFF) != 0 ? 1 : 0;
        }
        return count;
    };
    uint32_t centre = 0;
    uint32_t corner = 0;
    const int32_t withWheel = silhouette(&centre, &corner);
    EXPECT_TRUE(Near(centre, 0xAFAFAF)) << Hex(centre);
    EXPECT_EQ(corner, 0u);
    wheelInstance->flags |= Instance::kFlagHidden;
    const int32_t withoutWheel = silhouette(&centre, &corner);
    EXPECT_GT(withoutWheel, 0);
    EXPECT_GT(withWheel, withoutWheel);
    wheelInstance->flags &= ~Instance::kFlagHidden;

    // Casting is switched per tree: the car's children with it, or the car alone.
    car->SetShadowActive(0, 1, 0);
    EXPECT_EQ(carCaster->flags & ShadowCaster::kFlagEnabled, 0u);
    EXPECT_EQ(wheelCaster->flags & ShadowCaster::kFlagEnabled, 0u);
    const std::vector<uint32_t> none = Frame(scene);
    EXPECT_TRUE(Near(At(none, 42, 32), At(none, 12, 32))) << Hex(At(none, 42, 32));
    car->SetShadowActive(1, 0, 0);
    EXPECT_NE(carCaster->flags & ShadowCaster::kFlagEnabled, 0u);
    EXPECT_EQ(wheelCaster->flags & ShadowCaster::kFlagEnabled, 0u);
    car->SetShadowActive(1, 1, 0);

    // Taken off the car the wheel casts on its own; put back it joins again.
    car->DetachChild(wheelInstance);
    EXPECT_EQ(carCaster->firstChild, nullptr);
    EXPECT_EQ(carCaster->next, wheelCaster);
    EXPECT_EQ(wheelCaster->flags & ShadowCaster::kFlagJoined, 0u);
    EXPECT_EQ(wheelCaster->ChooseBitmap(), &scene->shadowTextures[1]);
    Frame(scene);
    car->AttachChild(wheelInstance, 0);
    EXPECT_EQ(carCaster->firstChild, wheelCaster);
    EXPECT_EQ(carCaster->next, nullptr);
    EXPECT_EQ(wheelCaster->Host(), carCaster);

    // Deleting the car takes both casters with it.
    EXPECT_EQ(scene->DeleteInstance(car), kEngineOk);
    EXPECT_EQ(scene->firstShadowCaster, nullptr);
    Frame(scene);
}

TEST_F(ShadowTest, WithoutADirectionalLightTheShadowFallsStraightDown) {
    Scene* scene = Load(kGround + kBox);
    ASSERT_NE(scene, nullptr);
    ShadowCaster* caster = CasterOf(scene, "BOX");
    ASSERT_NE(caster->view, nullptr);
    EXPECT_NEAR(caster->view->angles[0], -3.14159265f / 2.0f, 1e-5f);
    Frame(scene);
    EXPECT_EQ(caster->Render(0), kEngineOk);
    // The eye stands 10000 above the box's centre (0, 1, 0).
    EXPECT_FLOAT_EQ(caster->view->position[0], 0.0f);
    EXPECT_FLOAT_EQ(caster->view->position[1], -10001.0f);
    EXPECT_FLOAT_EQ(caster->view->position[2], 0.0f);
    EXPECT_GT(caster->vertexCount, 0);
}

TEST_F(ShadowTest, DeletingAReceiverMakesTheCastersSearchAgain) {
    Scene* scene = Load(kSun + kGround + kBox);
    ASSERT_NE(scene, nullptr);
    ShadowCaster* caster = CasterOf(scene, "BOX");
    Frame(scene);
    ASSERT_GT(caster->faceCount, 0);
    EXPECT_EQ(scene->DeleteInstance(scene->FindInstance("GROUND", nullptr)), kEngineOk);
    EXPECT_EQ(caster->faceCount, 0);
    EXPECT_TRUE(caster->searchDue);
    const std::vector<uint32_t> picture = Frame(scene);
    EXPECT_EQ(caster->faceCount, 0);
    EXPECT_EQ(At(picture, 42, 32), 0x484848u) << "the view's clear colour where the ground was";
}

TEST_F(ShadowTest, DeletingAGroupFreesTheCastersOfItsInstances) {
    // A car with its wheel, then the group holding the car is deleted while the scene keeps running.
    Scene* scene =
        Load(kSun + kGround + Caster("Car", "box.mts", "(0,1,0)", Caster("Wheel", "wheel.mts", "(1,0,0)")));
    ASSERT_NE(scene, nullptr);
    Frame(scene);
    auto* group = new VisGroup;
    ASSERT_EQ(group->SetName("CARS", 0), kEngineOk);
    scene->AddGroup(group);
    group->AddInstance(scene->FindInstance("CAR", nullptr));
    ASSERT_NE(scene->firstShadowCaster, nullptr);
    EXPECT_EQ(scene->DeleteGroup(group), kEngineOk);
    EXPECT_EQ(scene->firstShadowCaster, nullptr);
    EXPECT_EQ(scene->FindInstance("WHEEL", nullptr), nullptr);
    // Under the address sanitizer a caster left behind would be read here after its instance was freed.
    const std::vector<uint32_t> picture = Frame(scene);
    EXPECT_TRUE(Near(At(picture, 41, 32), At(picture, 12, 32))) << "no shadow left on the ground";
}

TEST_F(ShadowTest, DeletingAShadowChainTakesItsJoinedCastersAndOnAskItsSiblings) {
    Scene* scene =
        Load(kSun + kGround + Caster("Car", "box.mts", "(0,1,0)", Caster("Wheel", "wheel.mts", "(1,0,0)")) +
             Caster("Box", "small.mts", "(4,1,0)") + Caster("Crate", "small.mts", "(-4,1,0)"));
    ASSERT_NE(scene, nullptr);
    Frame(scene);
    Instance* car = scene->FindInstance("CAR", nullptr);
    Instance* wheel = scene->FindInstance("WHEEL", nullptr);
    ShadowCaster* carCaster = car->shadowCaster;
    ASSERT_NE(carCaster, nullptr);
    ASSERT_EQ(scene->firstShadowCaster, carCaster);
    ASSERT_EQ(scene->shadowCasterCount, 4);

    // Refused: none, or a caster of another scene.
    Scene other;
    EXPECT_EQ(scene->DeleteShadowChain(nullptr, 1), kEngineError);
    EXPECT_EQ(other.DeleteShadowChain(carCaster, 1), kEngineError);
    EXPECT_EQ(scene->shadowCasterCount, 4);

    // The car's caster with the wheel's joined below it; the casters after it stay.
    EXPECT_EQ(scene->DeleteShadowChain(carCaster, 0), kEngineOk);
    EXPECT_EQ(car->shadowCaster, nullptr);
    EXPECT_EQ(wheel->shadowCaster, nullptr);
    EXPECT_EQ(scene->shadowCasterCount, 2);
    ShadowCaster* boxCaster = CasterOf(scene, "BOX");
    ASSERT_NE(boxCaster, nullptr);
    EXPECT_EQ(scene->firstShadowCaster, boxCaster);
    EXPECT_EQ(boxCaster->previous, nullptr);
    // Under the address sanitizer a frame would read a freed caster left listed.
    Frame(scene);

    // With its siblings: every caster goes.
    EXPECT_EQ(scene->DeleteShadowChain(boxCaster, 1), kEngineOk);
    EXPECT_EQ(scene->firstShadowCaster, nullptr);
    EXPECT_EQ(scene->shadowCasterCount, 0);
    EXPECT_EQ(CasterOf(scene, "CRATE"), nullptr);
    Frame(scene);
}

} // namespace
