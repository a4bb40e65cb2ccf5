#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/config.h"
#include "core/trace_log.h"
#include "engine/material.h"
#include "engine/material_lib.h"
#include "engine_support/engine_records_scope.h"
#include "game/setup.h"
#include "game_support/demo_game_scope.h"
#include "lib/track_builder.h"
#include "physics/ground/hat_mesh.h"
#include "platform/files.h"
#include "presentation/specialfx.h"
#include "session/game.h"
#include "temp_dir.h"
#include "vehicle/dynman.h"
#include "vehicle/hat_ground.h"

namespace {

namespace fs = std::filesystem;

// A small generated circuit (no face needs splitting) and its terrain.ini, loaded the way the game loads
// a track, without a device.
class HatGroundTest : public ::testing::Test {
protected:
    void SetUp() override {
        tools::TrackOptions options;
        options.name = "Small";
        options.circuit = tools::OvalCircuitText(60.0, 20.0);
        options.segmentLength = 8.0f;
        options.sections = 4;
        options.groundTiles = 2;
        options.groundCells = 4;
        track_ = tools::BuildTrack(options);
        ASSERT_EQ(track_.error, "");
        std::string error;
        ASSERT_TRUE(tools::WriteTrack(track_, dir_.Path(), true, &error)) << error;
        ASSERT_TRUE(tools::WriteTerrainIni(dir_.File("terrain.ini"), &error)) << error;
        cwd_ = std::make_unique<ScopedCurrentDir>(dir_.Path());
        ASSERT_TRUE(fx_.ReadTerrain("terrain.ini", "Small", 0, false));
        ASSERT_EQ(records_.engine.LoadScene(&scene_, "Small.scn", Scene::kSettingNoDevice), kEngineOk);
    }

    GroundSources Sources() {
        GroundSources sources;
        sources.scene = scene_;
        sources.sceneFile = "Small.scn";
        sources.logFolder = "Log\\";
        sources.terrainPath = "terrain.ini";
        return sources;
    }

    TempDir dir_;
    std::unique_ptr<ScopedCurrentDir> cwd_;
    EngineRecordsScope records_;
    tools::TrackScene track_;
    SpecialFX fx_;
    Scene* scene_ = nullptr;
};

using Face = std::tuple<std::array<float, 9>, int>;

// The collected ground is exactly the generator's road, kerb and grass faces with their surfaces: no wall,
// building or trigger face, every face as the scene holds it.
TEST_F(HatGroundTest, CollectsTheGroundFacesOfTheScene) {
    HatMesh collected;
    CollectGround(*scene_, fx_.terrain, collected);
    std::vector<Face> got;
    for (const HatTriangle& t : collected.triangles) {
        Face f;
        for (int j = 0; j < 3; ++j) {
            const HatVertex& v = collected.Vertex(t.v[2 * j]);
            std::get<0>(f)[3 * j] = v.x;
            std::get<0>(f)[3 * j + 1] = static_cast<float>(v.height);
            std::get<0>(f)[3 * j + 2] = v.z;
        }
        std::get<1>(f) = t.material;
        EXPECT_EQ(t.materialByte, 255);
        got.push_back(f);
    }
    std::vector<Face> expected;
    for (const tools::GroundFace& g : track_.groundFaces) {
        Face f;
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                std::get<0>(f)[3 * j + k] = g.p[j][k];
            }
        }
        std::get<1>(f) = g.surface;
        expected.push_back(f);
    }
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(got, expected);
}

TEST_F(HatGroundTest, SceneMaterialsAreLinkedToTheirSurfaces) {
    fx_.BindSceneMaterials(scene_);
    MaterialLib* library = scene_->GetMaterialLib();
    const struct {
        const char* material;
        int surface;
    } cases[] = {{"TRK_ROAD", tools::kSurfaceRoad},
                 {"TRK_ROADPIT", tools::kSurfaceRoad},
                 {"TRK_KERB", tools::kSurfaceKerb},
                 {"TRK_GRASS", tools::kSurfaceGrass},
                 {"TRK_WALLADSA", tools::kSurfaceWall},
                 {"TRK_WALLPIT", tools::kSurfaceWall},
                 {"TRK_STEEL", -1}};
    for (const auto& c : cases) {
        const Material* material = library->FindMaterial(c.material);
        ASSERT_NE(material, nullptr) << c.material;
        void* link = nullptr;
        material->GetLink(link, Material::kLink1000);
        EXPECT_EQ(link, fx_.MaterialIndex(c.surface)) << c.material;
    }
}

// The tree of the scene answers the road, the kerb and the run-off grass (which sinks) at their heights, the
// grass a little way on behind the wall too, and the pit lane's asphalt; beyond the grass is no ground; the
// second load comes from the cache the first wrote.
TEST_F(HatGroundTest, TheTrackGroundIsBuiltThenLoaded) {
    HatTree tree;
    EXPECT_EQ(BuildOrLoadGround(tree, fx_.terrain, Sources()), HatOutcome::kBuilt);
    EXPECT_TRUE(fs::exists(dir_.File("Log/HAT/Small.hat")));
    // Across the start straight, 5 m past the start line: the pits lie on its left.
    constexpr double kAt = 5.0;
    const tools::TrackGeometry& g = track_.geometry;
    const tools::SideSection right = g.At(kAt).sides[tools::kSideRight];
    const tools::PitLayout& pits = g.Pits();
    ASSERT_TRUE(pits.present);
    ASSERT_EQ(pits.side, tools::kSideLeft);
    ASSERT_TRUE(right.kerb);
    ASSERT_EQ(right.surface, tools::RunoffSurface::kGrass);
    ASSERT_GT(right.groundEnd, right.barrierOffset + 1.0);
    const tools::TrackSurface* surfaces = tools::TrackSurfaces();
    const double sink = surfaces[tools::kSurfaceGrass].sink;
    auto check = [&](const HatTree& t) {
        struct Case {
            const char* name;
            double offset;
            int surface;
        };
        const Case cases[] = {
            {"road", 1.0, tools::kSurfaceRoad},
            {"kerb", 0.5 * (right.roadEdge + right.kerbOuter), tools::kSurfaceKerb},
            {"run-off grass", right.barrierOffset - 2.0, tools::kSurfaceGrass},
            {"at the wall", right.barrierOffset - 0.01, tools::kSurfaceGrass},
            {"behind the wall", right.barrierOffset + 1.0, tools::kSurfaceGrass},
            {"the pit lane", -pits.laneOffset, tools::kSurfaceRoad},
            {"beyond the run-off behind the wall", right.groundEnd + 1.0, -1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const tools::CentrePoint p = g.Line().At(kAt);
            HatQuery q;
            q.x = p.x + p.right.x * c.offset;
            q.y = g.GroundY(kAt, c.offset) + 0.3;
            q.z = p.z + p.right.z * c.offset;
            q.riseLimit = 1.2;
            float normal[3] = {};
            const HatPoly* patch = t.GetHeightAndNormal(q, normal);
            if (c.surface < 0) {
                EXPECT_EQ(patch, nullptr);
                continue;
            }
            ASSERT_NE(patch, nullptr);
            EXPECT_NEAR(q.height, g.GroundY(kAt, c.offset) - (c.surface == tools::kSurfaceGrass ? sink : 0.0),
                        1e-5);
            EXPECT_EQ(patch->materialIndex, c.surface);
            EXPECT_EQ(patch->material, &fx_.MaterialIndex(c.surface)->ground);
            EXPECT_NEAR(normal[1], 1.0f, 1e-6f);
        }
    };
    check(tree);
    HatTree loaded;
    EXPECT_EQ(BuildOrLoadGround(loaded, fx_.terrain, Sources()), HatOutcome::kLoaded);
    EXPECT_EQ(loaded.PatchCount(), tree.PatchCount());
    check(loaded);
}

// A whole session on the demo content: Init reads the demo's terrain.ini, builds the track's ground and
// writes its cache; Post frees both; the next session loads the cache.
class GroundSessionTest : public ::testing::Test {
protected:
    DemoGameScope game_{0};
};

TEST_F(GroundSessionTest, TheSessionBuildsTheDemoGroundAndTheNextOneLoadsIt) {
    ASSERT_EQ(gGame.Enter(), 0);
    ASSERT_EQ(gGame.Setup(), 0);
    // The player's car alone: the ground is the track's, and the demo field's cars would only load twice.
    gDynMan.vehicleCount = 1;
    gDynMan.BuildVehicleList();
    ASSERT_EQ(gGame.Init(), 0);
    EXPECT_EQ(gSpecialFX.MaterialCount(), tools::kTrackSurfaceCount);
    EXPECT_NE(gSpecialFX.terrainChecksum, 0);
    ASSERT_GT(gHatTree.PatchCount(), 0);
    // The road 1 m past the start line, which is the origin.
    const tools::TrackGeometry geometry = tools::BuildTrack(tools::TrackOptions{}).geometry;
    HatQuery q;
    q.x = 0.0;
    q.y = geometry.GroundY(1.0, 0.0) + 0.3;
    q.z = 1.0;
    q.riseLimit = 1.2;
    ASSERT_NE(gHatTree.GetHeight(q), nullptr);
    EXPECT_NEAR(q.height, geometry.GroundY(1.0, 0.0), 1e-5);
    const std::string cache = platform::NativePath("LOG\\HAT\\Demo.hat");
    ASSERT_TRUE(fs::exists(cache));
    const auto written = fs::last_write_time(cache);

    gGame.Post();
    EXPECT_EQ(gHatTree.PatchCount(), 0);
    EXPECT_EQ(gSpecialFX.MaterialCount(), 0);
    // The menus chose nothing else: the same track again.
    ASSERT_EQ(gGame.Init(), 0);
    EXPECT_GT(gHatTree.PatchCount(), 0);
    EXPECT_EQ(fs::last_write_time(cache), written);
    gGame.Post();
    gGame.Exit();
}

// The demo content's surface file is what the track generator writes (run maketrack with --terrain after
// changing the surfaces).
TEST(DemoTerrainTest, TheCommittedSurfaceFileIsTheGeneratedOne) {
    const fs::path path = fs::path(VARONDA_DEMO_DIR) / "SeasonData/Circuits" / tools::kTerrainIniName;
    EXPECT_EQ(ReadAll(path.string()), tools::TerrainIni())
        << "run maketrack with --terrain " << path.string();
}

} // namespace
