#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/actor_manager.h"
#include "engine/animation_track.h"
#include "engine/bitmap2d.h"
#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/gfx_device.h"
#include "engine/instance.h"
#include "engine/light.h"
#include "engine/mas_archive.h"
#include "engine/material.h"
#include "engine/material_lib.h"
#include "engine/mesh_surface.h"
#include "engine/probe.h"
#include "engine/scene.h"
#include "engine/shadow_caster.h"
#include "engine/texture.h"
#include "engine/view.h"
#include "engine_support/surface_pixels.h"
#include "lib/images.h"
#include "lib/track_aiw.h"
#include "lib/track_builder.h"
#include "lib/track_textures.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_image.h"
#include "temp_dir.h"

namespace track_render_test {

namespace {

namespace fs = std::filesystem;
namespace gfx = platform::gfx;

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;

std::string ErrorText() {
    return gEngineError.text;
}

int Red(uint32_t rgb) {
    return static_cast<int>(rgb >> 16 & 0xFF);
}
int Green(uint32_t rgb) {
    return static_cast<int>(rgb >> 8 & 0xFF);
}
int Blue(uint32_t rgb) {
    return static_cast<int>(rgb & 0xFF);
}
int Level(uint32_t rgb) {
    return Red(rgb) + Green(rgb) + Blue(rgb);
}

// How the pictures with words on them lie on the upright faces of one instance tree: for each triangle whose
// material is one of `named`, looked at from in front (against its normal), u must grow to the right and v
// downwards, or the words read mirrored or upside down. Counts the triangles looked at and those that
// fail, by material.
struct ReadingCount {
    int faces = 0;
    int wrong = 0;
};
void CountReadingFaces(const Instance& instance, const std::set<std::string>& named,
                       std::map<std::string, ReadingCount>& counts) {
    for (int32_t k = 0; k < instance.GetSurfaceCount(); ++k) {
        const MeshSurface* surface = instance.GetSurface(k);
        for (const MeshChunk& chunk : surface->chunks) {
            if (chunk.material == nullptr || named.count(chunk.material->name) == 0) {
                continue;
            }
            ReadingCount& count = counts[chunk.material->name];
            for (size_t t = 0; t + 2 < chunk.indices.size(); t += 3) {
                const MeshVertex& p0 = chunk.vertices[chunk.indices[t]];
                const MeshVertex& p1 = chunk.vertices[chunk.indices[t + 1]];
                const MeshVertex& p2 = chunk.vertices[chunk.indices[t + 2]];
                const Vector3 n = p0.normal;
                if (std::fabs(n.y) > 0.5f) {
                    continue; // not upright
                }
                // The viewer's right, facing the face (y up, x right when looking along +z).
                const float rx = -n.z;
                const float rz = n.x;
                const auto across = [&](const MeshVertex& a, const MeshVertex& b) {
                    return (b.position.x - a.position.x) * rx + (b.position.z - a.position.z) * rz;
                };
                const float a1 = across(p0, p1);
                const float b1 = p1.position.y - p0.position.y;
                const float a2 = across(p0, p2);
                const float b2 = p2.position.y - p0.position.y;
                const float det = a1 * b2 - a2 * b1;
                if (std::fabs(det) < 1e-6f) {
                    continue;
                }
                const float uRight = ((p1.u - p0.u) * b2 - (p2.u - p0.u) * b1) / det;
                const float vUp = (a1 * (p2.v - p0.v) - a2 * (p1.v - p0.v)) / det;
                ++count.faces;
                count.wrong += uRight > 0.0f && vUp < 0.0f ? 0 : 1;
            }
        }
    }
    for (const Instance* child = instance.firstChild; child != nullptr; child = child->nextSibling) {
        CountReadingFaces(*child, named, counts);
    }
}

// A generated track written to a scratch folder. Building and writing one costs more than anything a test
// does with it, so each kind the tests ask for is made once per run and shared: the tests only read it.
struct WrittenTrack {
    TempDir dir;
    tools::TrackScene track;
    std::string error;
};

const WrittenTrack& SharedTrack(const tools::TrackOptions& options) {
    static std::map<std::tuple<int, bool, std::string>, std::unique_ptr<WrittenTrack>> made;
    std::unique_ptr<WrittenTrack>& written = made[{options.cars, options.carShadows, options.circuit}];
    if (written == nullptr) {
        written = std::make_unique<WrittenTrack>();
        written->track = tools::BuildTrack(options);
        if (written->track.error.empty() &&
            !tools::WriteTrack(written->track, written->dir.Path(), true, &written->error)) {
            written->error += " (the track was not written)";
        }
    }
    return *written;
}

// The generated track, an engine with a windowed 320 x 240 device of 32-bit pixels, and the track's folder as
// a search path, so that the scene loads as the game loads it: the SCN file from disk, everything else from
// the archive it opens.
class TrackRenderTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Start(tools::TrackOptions{})); }

    // Only the number of cars and their shadows differ between the tracks the tests use.
    void Start(const tools::TrackOptions& options) {
        savedScreen_[0] = gGfxDevice.screenWidth;
        savedScreen_[1] = gGfxDevice.screenHeight;
        const WrittenTrack& written = SharedTrack(options);
        track_ = &written.track;
        dir_ = &written.dir;
        ASSERT_EQ(track_->error, "");
        ASSERT_EQ(written.error, "");
        ASSERT_EQ(EngineHandle::Create(handle_, 0, 0, 0, 0), kEngineOk);
        Engine& engine = *handle_.engine;
        ASSERT_GE(engine.GetCount(), 1) << ErrorText();
        ASSERT_EQ(gGfxDevice.CreateDevice(engine.GetAdapter(0), nullptr, kWidth, kHeight, 8,
                                          GfxDevice::kDeviceWindowed, 0),
                  kEngineOk)
            << ErrorText();
        // The views size themselves to the display, which a device made without a mode does not set.
        gGfxDevice.screenWidth = kWidth;
        gGfxDevice.screenHeight = kHeight;
        engine.AddSearchPath(dir_->Path().c_str());
    }

    void TearDown() override {
        if (handle_.engine != nullptr) {
            if (scene_ != nullptr) {
                EXPECT_EQ(handle_.engine->DestroyScene(scene_), kEngineOk) << ErrorText();
            }
            handle_.engine->RemoveSearchPath(dir_->Path().c_str());
            handle_.engine->CloseDevice();
            EngineHandle::Destroy(handle_);
        }
        gGfxDevice.screenWidth = savedScreen_[0];
        gGfxDevice.screenHeight = savedScreen_[1];
    }

    void Load() {
        ASSERT_EQ(handle_.engine->LoadScene(&scene_, track_->scnName.c_str(), 0), kEngineOk) << ErrorText();
        ASSERT_NE(scene_, nullptr);
    }

    // Draws one frame through the named view only and reads it back.
    std::vector<uint32_t> RenderThrough(const char* viewName) {
        View* chosen = scene_->FindView(viewName);
        EXPECT_NE(chosen, nullptr) << viewName;
        for (View* view = scene_->GetFirstView(); view != nullptr; view = view->next) {
            view->SetActive(view == chosen ? 1 : 0);
        }
        scene_->Render();
        return ReadBackBufferPixels();
    }

    // Holds an animated instance at its first key, so that pictures taken apart in time agree.
    static void HoldAnimation(Instance* instance) {
        for (MeshSurface* surface = instance->firstSurface; surface != nullptr; surface = surface->next) {
            for (AnimationTrack* track = surface->firstTrack; track != nullptr; track = track->next) {
                track->Stop();
                track->SetFrame(surface, 0);
            }
        }
    }

    // The high camera (TV1) moved 25 m above the instance's middle, looking straight down; the pixels that
    // are darker with shadows on than with them off.
    int ShadowedPixelsBelow(Instance* instance) {
        View* view = scene_->FindView("TV1");
        EXPECT_NE(view, nullptr);
        if (view == nullptr) {
            return 0;
        }
        RenderThrough("TV1");
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        instance->GetWorldCenter(&x, &y, &z);
        view->SetPositionAndOrientation(-x, -(y + 25.0f), -z, -3.14159265f / 2.0f, 0.0f, 0.0f);
        scene_->settings |= Scene::kSettingShadowsOff;
        const std::vector<uint32_t> off = RenderThrough("TV1");
        scene_->settings &= ~Scene::kSettingShadowsOff;
        const std::vector<uint32_t> on = RenderThrough("TV1");
        EXPECT_EQ(on.size(), off.size());
        int darker = 0;
        for (size_t i = 0; i < on.size() && i < off.size(); ++i) {
            darker += Level(on[i]) + 30 < Level(off[i]) ? 1 : 0;
        }
        return darker;
    }

    const TempDir* dir_ = nullptr;
    const tools::TrackScene* track_ = nullptr;
    EngineHandle handle_;
    Scene* scene_ = nullptr;
    int32_t savedScreen_[2] = {};
};

// The start camera looks back at the grid from beside the track: sky above (blue, clouds white), the
// textured ground below, neither a flat colour.
TEST_F(TrackRenderTest, TheStartCameraShowsSkyAboveAndTexturedGroundBelow) {
    ASSERT_NO_FATAL_FAILURE(Load());
    const std::vector<uint32_t> pixels = RenderThrough("MAINVIEW");
    ASSERT_EQ(pixels.size(), static_cast<size_t>(kWidth) * kHeight);
    auto at = [&](int32_t x, int32_t y) { return pixels[static_cast<size_t>(y) * kWidth + x]; };
    int skyish = 0;
    int greenish = 0;
    std::set<uint32_t> colours;
    for (int32_t x = 0; x < kWidth; ++x) {
        for (int32_t y = 0; y < kHeight / 8; ++y) {
            skyish += Blue(at(x, y)) >= Red(at(x, y)) && Blue(at(x, y)) > 120 ? 1 : 0;
        }
        for (int32_t y = kHeight * 3 / 4; y < kHeight; ++y) {
            greenish += Green(at(x, y)) > Red(at(x, y)) + 20 && Green(at(x, y)) > Blue(at(x, y)) + 20 ? 1 : 0;
            colours.insert(at(x, y));
        }
    }
    EXPECT_GT(skyish, kWidth * kHeight / 8 * 9 / 10) << "the top of the picture is sky";
    EXPECT_GT(greenish, kWidth * kHeight / 4 / 10) << "grass in the foreground";
    EXPECT_GT(colours.size(), 500u) << "the ground is textured, not flat";
}

// The high camera over the grid looks down at the start line: the road there, the sky above
// the horizon.
TEST_F(TrackRenderTest, TheHighCameraLooksAtTheStartLine) {
    ASSERT_NO_FATAL_FAILURE(Load());
    const std::vector<uint32_t> pixels = RenderThrough("TV1");
    auto at = [&](int32_t x, int32_t y) { return pixels[static_cast<size_t>(y) * kWidth + x]; };
    // The road's asphalt: grey, neither green grass nor blue sky.
    int grey = 0;
    for (int32_t dy = -2; dy <= 2; ++dy) {
        for (int32_t dx = -2; dx <= 2; ++dx) {
            const uint32_t rgb = at(kWidth / 2 + dx, kHeight / 2 + dy);
            grey += std::abs(Red(rgb) - Green(rgb)) < 24 && std::abs(Green(rgb) - Blue(rgb)) < 24 ? 1 : 0;
        }
    }
    EXPECT_GT(grey, 20);
    for (int32_t x : {4, kWidth / 2, kWidth - 5}) {
        EXPECT_GT(Blue(at(x, 3)), Red(at(x, 3))) << x;
    }
}

// The sun shades the surfaces: without its light the same picture is darker nearly everywhere below the sky.
TEST_F(TrackRenderTest, TheSunLightsTheTrack) {
    ASSERT_NO_FATAL_FAILURE(Load());
    Light* sun = scene_->FindLight("SUN");
    ASSERT_NE(sun, nullptr);
    Instance* sign = scene_->FindInstance("SIGN", nullptr);
    ASSERT_NE(sign, nullptr);
    HoldAnimation(sign);
    const std::vector<uint32_t> lit = RenderThrough("MAINVIEW");
    sun->SetIntensity(Light::kDiffuse, 0.0f);
    scene_->settings |= Scene::kSettingRebuild | Scene::kSettingRenderMode2;
    const std::vector<uint32_t> unlit = RenderThrough("MAINVIEW");
    ASSERT_EQ(lit.size(), unlit.size());
    int darker = 0;
    for (size_t i = kWidth * kHeight / 2; i < lit.size(); ++i) {
        darker += Level(unlit[i]) + 20 < Level(lit[i]) ? 1 : 0;
    }
    EXPECT_GT(darker, kWidth * kHeight / 2 * 8 / 10);
}

TEST_F(TrackRenderTest, TheSceneHoldsTheRaceInstancesViewsAndLights) {
    ASSERT_NO_FATAL_FAILURE(Load());
    EXPECT_EQ(scene_->GetInstanceCount(), track_->instanceCount);
    for (const char* name : {"TRACK00",
                             "TRACK15",
                             "GROUND00",
                             tools::kFinishLineName,
                             tools::kSector1LineName,
                             tools::kSector2LineName,
                             tools::kPitInLineName,
                             tools::kPitOutLineName,
                             "STLITE",
                             "STGLOW",
                             "PTLIT01",
                             "PTGLOW01",
                             "PTLIT02",
                             "PTGLOW02",
                             "PBOX00",
                             "PBOX11",
                             "PDOOR00",
                             "PDOOR11",
                             "PTENT00",
                             "PTENT11",
                             "LPTREE000",
                             tools::kSkyBoxName,
                             "CLOUDSNY",
                             "CLOUDRNY",
                             "PITBUILDING",
                             "GANTRY",
                             "GRANDSTAND00",
                             "MARSHAL00",
                             "LTOWER00",
                             "BRIDGE00",
                             "SIGN"}) {
        EXPECT_NE(scene_->FindInstance(name, nullptr), nullptr) << name;
    }
    EXPECT_EQ(scene_->FindInstance("PBOX12", nullptr), nullptr) << "twelve garages, numbered from 0";
    EXPECT_NE(scene_->FindView("MAINVIEW"), nullptr);
    EXPECT_NE(scene_->FindView("TV1"), nullptr);
    EXPECT_NE(scene_->FindLight("SUN"), nullptr);
    EXPECT_NE(scene_->FindLight("PITLAMP"), nullptr);
    int32_t directional = 0;
    int32_t staticOmni = 0;
    int32_t movingOmni = 0;
    scene_->GetLightCounts(&directional, &staticOmni, &movingOmni);
    EXPECT_EQ(directional, 1);
    EXPECT_EQ(staticOmni, 1);
    EXPECT_EQ(movingOmni, 0);
    // The ambient light is the layout's.
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(scene_->ambient[i], static_cast<float>(track_->layout.ambient[i]) / 255.0f, 0.01f) << i;
    }
}

// The road's, kerbs', run-off's and walls' pictures are mip-mapped: their textures hold the whole chain.
TEST_F(TrackRenderTest, TheTrackSurfacesAreMipMapped) {
    ASSERT_NO_FATAL_FAILURE(Load());
    RenderThrough("MAINVIEW");
    for (const char* name : {"TRK_ROAD", "TRK_KERB", "TRK_GRASS", "TRK_GRAVEL", "TRK_ROADRUNOFF",
                             "TRK_TYREWALL", "TRK_WALLADSA", "TRK_STAND"}) {
        SCOPED_TRACE(name);
        const Material* material = scene_->GetMaterialLib()->FindMaterial(name);
        ASSERT_NE(material, nullptr);
        ASSERT_GE(material->StageCount(), 1);
        const MaterialStage& stage = material->stages[0];
        EXPECT_NE(stage.flags & MaterialStage::kFlagMipGenerated, 0u);
        ASSERT_NE(stage.bitmaps, nullptr);
        ASSERT_NE(stage.bitmaps[0].texture, nullptr);
        EXPECT_GT(stage.bitmaps[0].texture->mipLevels, 4);
    }
}

// The turning sign stands on the ground beside the track and casts its shadow on it: a camera above it,
// looking down, sees the ground darker with shadows on than with them off.
TEST_F(TrackRenderTest, TheTurningSignCastsItsShadowOnTheGround) {
    ASSERT_NO_FATAL_FAILURE(Load());
    Instance* sign = scene_->FindInstance("SIGN", nullptr);
    ASSERT_NE(sign, nullptr);
    ASSERT_NE(sign->shadowCaster, nullptr);
    // The board turns with the wall clock, and edge-on to the sun it casts a thin shadow: both pictures show
    // it held broadside at its first key, however long the machine takes between them.
    HoldAnimation(sign);
    EXPECT_GT(ShadowedPixelsBelow(sign), 200) << "pixels in the sign's shadow";
    EXPECT_GT(sign->shadowCaster->faceCount, 0) << "no ground face took the shadow";
}

// The pictures with words on them (the walls' boards, the pit wall, the garages' boards and the pit building,
// the banners of the gantry and the bridge, the turning sign) read the right way round from in front of every
// upright face they are on, on both sides of the track.
void ExpectBoardsReadFromInFront(const Scene& scene) {
    const std::set<std::string> shown = {"TRK_WALLADSA", "TRK_WALLADSB", "TRK_WALLPIT", "TRK_PITS",
                                         "TRK_BRIDGE",   "TRK_GANTRY",   "TRK_SIGN",    "PBOX00"};
    std::set<std::string> named = shown;
    for (int g = 1; g < 12; ++g) {
        char box[16];
        std::snprintf(box, sizeof box, "PBOX%02d", g);
        named.insert(box);
    }
    std::map<std::string, ReadingCount> counts;
    for (int32_t i = 0; i < scene.GetInstanceCount(); ++i) {
        CountReadingFaces(*scene.GetInstance(i), named, counts);
    }
    for (const std::string& name : named) {
        SCOPED_TRACE(name);
        if (shown.count(name) != 0) {
            EXPECT_GT(counts[name].faces, 0) << "no upright face shows it";
        }
        EXPECT_EQ(counts[name].wrong, 0)
            << "of " << counts[name].faces << " faces, read mirrored or upside down";
    }
}

TEST_F(TrackRenderTest, TheBoardsAndBannersReadTheRightWayRound) {
    ASSERT_NO_FATAL_FAILURE(Load());
    ExpectBoardsReadFromInFront(*scene_);
}

// A driver waiting on the grid sees the start lights come on: from the front row's and a mid-grid slot's
// cockpit and nose eyes, looking straight ahead with the game's fields of view for those cameras, the
// picture with five lamps lit holds red pixels the one with the lamps dark does not.
TEST_F(TrackRenderTest, TheStartLightsAreInViewFromTheGrid) {
    ASSERT_NO_FATAL_FAILURE(Load());
    Instance* lamps = scene_->FindInstance("STLITE", nullptr);
    Instance* glow = scene_->FindInstance("STGLOW", nullptr);
    ASSERT_NE(lamps, nullptr);
    ASSERT_NE(glow, nullptr);
    View* view = scene_->FindView("MAINVIEW");
    ASSERT_NE(view, nullptr);
    const tools::TrackAIWLayout grid = tools::AIWLayoutOf(*track_);
    // The eyes above the slot's ground and ahead of its centre (m), and the cameras' horizontal fields of
    // view (degrees), as the car's camera file has them.
    struct Eye {
        const char* name;
        double up;
        double ahead;
        float fov;
    };
    const Eye eyes[] = {{"cockpit", 1.0, 0.35, 70.0f}, {"nose", 0.73, 2.2, 60.0f}};
    for (const int slot : {0, 1, 10}) {
        const double back = grid.gridLead + grid.gridRow * static_cast<double>(slot / 2) +
                            grid.gridStagger * static_cast<double>(slot % 2);
        const double lateral = slot % 2 == 0 ? grid.gridLateral : -grid.gridLateral;
        for (const Eye& eye : eyes) {
            SCOPED_TRACE(std::string(eye.name) + " of slot " + std::to_string(slot));
            const double s = -back + eye.ahead;
            const tools::CentrePoint c = track_->geometry.Line().At(s);
            const float x = static_cast<float>(c.x + c.right.x * lateral);
            const float y = static_cast<float>(track_->geometry.GroundY(s, lateral) + eye.up);
            const float z = static_cast<float>(c.z + c.right.z * lateral);
            view->SetPosition(-x, -y, -z);
            view->LookAt(-(x + static_cast<float>(c.heading.x) * 50.0f), -y,
                         -(z + static_cast<float>(c.heading.z) * 50.0f));
            view->SetFieldOfView(eye.fov * 3.14159265f / 180.0f, 0.0f, 0);
            lamps->SetTextureFrame(0, nullptr, 0);
            glow->SetTextureFrame(0, nullptr, 0);
            const std::vector<uint32_t> dark = RenderThrough("MAINVIEW");
            lamps->SetTextureFrame(5, nullptr, 0);
            glow->SetTextureFrame(5, nullptr, 0);
            const std::vector<uint32_t> lit = RenderThrough("MAINVIEW");
            ASSERT_EQ(dark.size(), lit.size());
            int redder = 0;
            for (size_t i = 0; i < lit.size(); ++i) {
                redder += Red(lit[i]) > Red(dark[i]) + 60 && Red(lit[i]) > Green(lit[i]) + 60 ? 1 : 0;
            }
            EXPECT_GT(redder, 10) << "lit lamps' pixels";
        }
    }
}

// A small clockwise circuit with its pits, and so its pit building, on the right, and a bridge.
class TrackRightPitsTest : public TrackRenderTest {
protected:
    void SetUp() override {
        tools::TrackOptions options;
        options.circuit = "CIRCUIT NAME=\"Right\" EVENT=\"Right\" FILTER=\"Demo\"\n"
                          "PITS SIDE=RIGHT GARAGES=12\n"
                          "STRAIGHT LENGTH=500\nARC RADIUS=60 ANGLE=-90\nSTRAIGHT LENGTH=200 BRIDGE\n"
                          "ARC RADIUS=60 ANGLE=-90\nSTRAIGHT LENGTH=500\nARC RADIUS=60 ANGLE=-90\n"
                          "STRAIGHT LENGTH=200\nARC RADIUS=60 ANGLE=-90\n";
        ASSERT_NO_FATAL_FAILURE(Start(options));
    }
};

TEST_F(TrackRightPitsTest, TheBoardsAndBannersReadTheRightWayRound) {
    ASSERT_NO_FATAL_FAILURE(Load());
    ExpectBoardsReadFromInFront(*scene_);
}

// A car parked on the track casts its shadow on the road.
class TrackCarShadowTest : public TrackRenderTest {
protected:
    void SetUp() override {
        tools::TrackOptions options;
        options.cars = 1;
        options.carShadows = true;
        ASSERT_NO_FATAL_FAILURE(Start(options));
    }
};

TEST_F(TrackCarShadowTest, AParkedCarCastsItsShadowOnTheRoad) {
    ASSERT_NO_FATAL_FAILURE(Load());
    Instance* car = scene_->FindInstance("CAR00", nullptr);
    ASSERT_NE(car, nullptr);
    ASSERT_NE(car->shadowCaster, nullptr);
    EXPECT_GT(ShadowedPixelsBelow(car), 200) << "pixels in the car's shadow";
    EXPECT_GT(car->shadowCaster->faceCount, 0) << "no road face took the shadow";
}

int32_t gTimingCalls = 0;
int32_t gPitCalls = 0;
Instance* gHitInstance = nullptr;

int32_t CountTimingCalls(const CollisionEvent& event) {
    ++gTimingCalls;
    gHitInstance = event.hitInstance;
    return 0;
}

int32_t CountPitCalls(const CollisionEvent& event) {
    ++gPitCalls;
    gHitInstance = event.hitInstance;
    return 0;
}

// The game's steward registers the actor and responses before the track loads; the SCN file binds the
// timing lines and the pit-lane lines to them.
class TrackTriggerTest : public TrackRenderTest {
protected:
    void SetUp() override {
        tools::TrackOptions options;
        options.cars = 1;
        ASSERT_NO_FATAL_FAILURE(Start(options));
        gTimingCalls = 0;
        gPitCalls = 0;
        gHitInstance = nullptr;
        ASSERT_EQ(handle_.engine->AddActor("VEHICLE", nullptr, 0), kEngineOk) << ErrorText();
        ASSERT_EQ(handle_.engine->AddResponse("TIMING", &CountTimingCalls, 0), kEngineOk) << ErrorText();
        ASSERT_EQ(handle_.engine->AddResponse("PITSTOP", &CountPitCalls, 0), kEngineOk) << ErrorText();
        ASSERT_NO_FATAL_FAILURE(Load());
        car_ = scene_->FindInstance("CAR00", nullptr);
        ASSERT_NE(car_, nullptr);
        ASSERT_EQ(handle_.engine->AttachActor(car_, "VEHICLE", 0), kEngineOk) << ErrorText();
        // One probe along the car, 1 m above the road, from its tail to its nose.
        ProbeSegment probe;
        probe.start = Vector3{0.0f, 1.0f, -2.0f};
        probe.end = Vector3{0.0f, 1.0f, 2.0f};
        ASSERT_EQ(car_->CreateProbes(&probe, 1), 0);
    }

    // Puts the car's middle at lap distance s and the lateral offset, on the surface there, facing along the
    // centreline (or back against it), and tests its probe against the trigger.
    void DriveTo(const char* trigger, double s, double lateral = 0.0, bool backwards = false) {
        Instance* line = scene_->FindInstance(trigger, nullptr);
        ASSERT_NE(line, nullptr) << trigger;
        const tools::CentrePoint c = track_->geometry.Line().At(s);
        const double yaw = std::atan2(c.heading.x, c.heading.z) + (backwards ? 3.14159265 : 0.0);
        car_->SetPositionAndOrientation(static_cast<float>(c.x + c.right.x * lateral),
                                        static_cast<float>(track_->geometry.GroundY(s, lateral)),
                                        static_cast<float>(c.z + c.right.z * lateral), 0.0f,
                                        static_cast<float>(yaw), 0.0f);
        car_->ClearProbeHits(ProbeTable::kAllProbes);
        car_->TestProbes(line, ProbeTable::kTestFaces);
    }

    Instance* car_ = nullptr;
};

TEST_F(TrackTriggerTest, ACarCrossingTheStartLineCallsTheTimingResponseOnce) {
    DriveTo(tools::kFinishLineName, -10.0);
    EXPECT_EQ(gTimingCalls, 0);
    EXPECT_EQ(car_->GetProbeHit(0, nullptr), 0);

    DriveTo(tools::kFinishLineName, -0.5);
    EXPECT_EQ(gTimingCalls, 1);
    EXPECT_EQ(gHitInstance, scene_->FindInstance(tools::kFinishLineName, nullptr));
    CollisionEvent event;
    ASSERT_EQ(car_->GetProbeHit(0, &event), 1);
    EXPECT_EQ(event.probingInstance, car_);
    // The start line is the origin of x and z; the cars cross it along +z.
    EXPECT_NEAR(event.hitPoint.z, 0.0f, 1e-3f);
    EXPECT_NEAR(event.hitPoint.y, track_->geometry.GroundY(0.0, 0.0) + 1.0f, 1e-3f);

    // Past the line the probe lies wholly beyond it: no further call.
    DriveTo(tools::kFinishLineName, 10.0);
    EXPECT_EQ(gTimingCalls, 1);
    EXPECT_EQ(car_->GetProbeHit(0, nullptr), 0);
    EXPECT_EQ(gPitCalls, 0);
}

TEST_F(TrackTriggerTest, ACarFacingBackOverTheLineCallsNothing) {
    // Turned half a turn, the probe runs from beyond the line back to before it: from the trigger's back to
    // its front.
    DriveTo(tools::kFinishLineName, 0.0, 0.0, true);
    EXPECT_EQ(gTimingCalls, 0);
    EXPECT_EQ(car_->GetProbeHit(0, nullptr), 0);
}

// The sector lines split the lap in three; each answers a car that crosses it, wherever it crosses the road.
TEST_F(TrackTriggerTest, TheSectorLinesCallTheTimingResponse) {
    const float sectors[2] = {track_->layout.sector1, track_->layout.sector2};
    const char* names[2] = {tools::kSector1LineName, tools::kSector2LineName};
    EXPECT_NEAR(sectors[0], track_->geometry.Length() / 3.0, 1.0);
    EXPECT_NEAR(sectors[1], track_->geometry.Length() * 2.0 / 3.0, 1.0);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        const double roadEdge = track_->geometry.At(sectors[i]).sides[tools::kSideRight].roadEdge;
        for (const double lateral : {-0.8 * roadEdge, 0.0, 0.8 * roadEdge}) {
            gTimingCalls = 0;
            DriveTo(names[i], sectors[i] - 10.0, lateral);
            EXPECT_EQ(gTimingCalls, 0);
            DriveTo(names[i], sectors[i] - 0.5, lateral);
            EXPECT_EQ(gTimingCalls, 1) << lateral;
            EXPECT_EQ(gHitInstance, scene_->FindInstance(names[i], nullptr));
        }
    }
}

// The pit-lane lines stand across the pit lane where the pit wall starts and ends: a car in the pit lane
// crosses them, a car on the track passes beside them.
TEST_F(TrackTriggerTest, ThePitLaneLinesAnswerCarsInThePitLaneOnly) {
    const tools::PitLayout& pits = track_->geometry.Pits();
    ASSERT_TRUE(pits.present);
    const double lane = (pits.side == tools::kSideLeft ? -1.0 : 1.0) * pits.laneOffset;
    for (const auto& [name, s] : {std::pair{tools::kPitInLineName, pits.wallStart},
                                  std::pair{tools::kPitOutLineName, pits.wallEnd}}) {
        SCOPED_TRACE(name);
        gPitCalls = 0;
        DriveTo(name, s - 0.5, 0.0);
        EXPECT_EQ(gPitCalls, 0) << "on the track";
        DriveTo(name, s - 10.0, lane);
        EXPECT_EQ(gPitCalls, 0);
        DriveTo(name, s - 0.5, lane);
        EXPECT_EQ(gPitCalls, 1) << "in the pit lane";
        EXPECT_EQ(gHitInstance, scene_->FindInstance(name, nullptr));
        EXPECT_EQ(gTimingCalls, 0);
    }
}

// The builder writes a new circuit into a folder it makes, parents and all; a folder that cannot be made is
// reported, not written past.
TEST(DemoTrackTest, WritingATrackMakesItsFolder) {
    TempDir dir;
    const tools::TrackScene& track = SharedTrack(tools::TrackOptions{}).track;
    const std::string folder = dir.File("Circuits/New/Demo");
    std::string error;
    ASSERT_TRUE(tools::WriteTrack(track, folder, false, &error)) << error;
    EXPECT_EQ(ReadAll(folder + "/" + track.scnName), track.scn);
    EXPECT_EQ(ReadAll(folder + "/" + track.gdbName), track.gdb);
    EXPECT_TRUE(fs::is_regular_file(folder + "/" + track.masName));

    dir.Write("File", "a file, no folder");
    EXPECT_FALSE(tools::WriteTrack(track, dir.File("File/Demo"), false, &error));
    EXPECT_NE(error.find("cannot create the folder"), std::string::npos) << error;
}

// The demo content's circuit is what the builder makes with its defaults: the committed SCN text, race node
// and surfaces, and every mesh and bitmap of the committed archive (compared after inflating, so a different
// zlib does not matter).
TEST(DemoTrackTest, TheCommittedDemoCircuitIsTheGeneratedOne) {
    const fs::path folder = fs::path(VARONDA_DEMO_DIR) / "SeasonData/Circuits/Demo";
    const tools::TrackScene& track = SharedTrack(tools::TrackOptions{}).track;
    // Compared whole, not printed: the scene's text is long.
    EXPECT_TRUE(ReadAll((folder / track.scnName).string()) == track.scn)
        << "run maketrack " << folder.string();
    EXPECT_EQ(ReadAll((folder / track.gdbName).string()), track.gdb) << "run maketrack " << folder.string();
    EXPECT_EQ(ReadAll((folder.parent_path() / tools::kTerrainIniName).string()), tools::TerrainIni())
        << "run maketrack " << folder.string();

    MasArchive archive;
    ASSERT_EQ(archive.Open(fs::canonical(folder / track.masName).string().c_str()), kEngineOk) << ErrorText();
    ASSERT_EQ(archive.Count(), static_cast<int32_t>(track.archived.size()));
    for (const tools::TrackFile& file : track.archived) {
        SCOPED_TRACE(file.name);
        const int32_t index = archive.FindEntry(file.name.c_str());
        ASSERT_GE(index, 0);
        std::vector<uint8_t> bytes;
        ASSERT_EQ(archive.ReadEntry(index, bytes), kEngineOk) << ErrorText();
        EXPECT_TRUE(bytes == file.bytes) << "run maketrack " << folder.string();
    }
    // Beside terrain.ini, the effects' pictures its reactions name and the sessions' cloud pictures.
    const fs::path common = folder.parent_path() / tools::kCommonFolderName;
    const std::pair<const char*, std::vector<tools::NamedFile>> archives[] = {
        {tools::kEffectsArchiveName, tools::EffectPictureFiles()},
        {tools::kCloudArchiveName, tools::CloudPictureFiles()},
    };
    for (const auto& [name, files] : archives) {
        SCOPED_TRACE(name);
        MasArchive shared;
        ASSERT_EQ(shared.Open(fs::canonical(common / name).string().c_str()), kEngineOk) << ErrorText();
        ASSERT_EQ(shared.Count(), static_cast<int32_t>(files.size()));
        for (const tools::NamedFile& file : files) {
            const int32_t index = shared.FindEntry(file.name.c_str());
            ASSERT_GE(index, 0) << file.name;
            std::vector<uint8_t> bytes;
            ASSERT_EQ(shared.ReadEntry(index, bytes), kEngineOk) << ErrorText();
            EXPECT_TRUE(bytes == file.bytes) << file.name << ": run maketrack " << folder.string();
        }
    }
    // Every picture a reaction names is in the effects archive.
    const std::string terrain = tools::TerrainIni();
    for (size_t at = terrain.find("TEX="); at != std::string::npos; at = terrain.find("TEX=", at + 1)) {
        const std::string picture = terrain.substr(at + 4, terrain.find_first_of(" \n", at) - at - 4);
        bool found = false;
        for (const tools::NamedFile& file : archives[0].second) {
            found = found || file.name == picture;
        }
        EXPECT_TRUE(found) << picture;
    }
}

} // namespace

} // namespace track_render_test
