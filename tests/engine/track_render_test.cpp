#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/actor_manager.h"
#include "engine/animation_track.h"
#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/gfx_device.h"
#include "engine/instance.h"
#include "engine/mas_archive.h"
#include "engine/probe.h"
#include "engine/scene.h"
#include "engine/shadow_caster.h"
#include "engine/texture.h"
#include "engine/view.h"
#include "lib/images.h"
#include "lib/track_builder.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_image.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace gfx = platform::gfx;
using tools::TrackColors;

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;

std::string ErrorText() {
    return gEngineError.text;
}

// The back buffer as 0xRRGGBB words, rows top-down.
std::vector<uint32_t> ReadBackBuffer() {
    gfx::Surface* surface = gGfxDevice.backBufferTexture->renderTargetSurface;
    gfx::SurfaceDesc desc;
    EXPECT_EQ(surface->GetDesc(&desc), gfx::kOk);
    gfx::Surface* copy = nullptr;
    EXPECT_EQ(gGfxDevice.device->CreateImageSurface(desc.width, desc.height, gfx::kFmtA8R8G8B8, &copy),
              gfx::kOk);
    EXPECT_EQ(gfx::LoadSurfaceFromSurface(copy, nullptr, surface, nullptr, gfx::kFilterNone, 0), gfx::kOk);
    gfx::LockedRect locked;
    EXPECT_EQ(copy->LockRect(&locked, nullptr, gfx::kLockReadOnly), gfx::kOk);
    std::vector<uint32_t> pixels(static_cast<size_t>(desc.width) * desc.height);
    for (uint32_t y = 0; y < desc.height; ++y) {
        const auto* row = static_cast<const uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch;
        for (uint32_t x = 0; x < desc.width; ++x) {
            uint32_t word = 0;
            std::memcpy(&word, row + 4 * x, 4);
            pixels[static_cast<size_t>(y) * desc.width + x] = word & 0xFFFFFF;
        }
    }
    copy->UnlockRect();
    copy->Release();
    return pixels;
}

bool Near(uint32_t a, uint32_t b, int tolerance = 4) {
    for (int shift = 0; shift <= 16; shift += 8) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) >
            tolerance) {
            return false;
        }
    }
    return true;
}

std::string Hex(uint32_t rgb) {
    char text[16];
    std::snprintf(text, sizeof text, "%06X", rgb);
    return text;
}

// What the main camera sees in a direction (camera axes: x right, y up, z ahead), worked out from the track's
// layout alone: the ray from the camera is followed over the main straight, whose ground, road, kerbs and
// walls are planes. Rays that land too far away to be sure, or beyond the main straight, are Unsure.
enum class Seen { Unsure, Sky, Road, Kerb, Grass, Wall };

const char* NameOf(Seen seen) {
    switch (seen) {
    case Seen::Sky:
        return "sky";
    case Seen::Road:
        return "road";
    case Seen::Kerb:
        return "kerb";
    case Seen::Grass:
        return "grass";
    case Seen::Wall:
        return "wall";
    default:
        return "unsure";
    }
}

// True when the ray from the camera (direction dx, dy, 1) passes within a box of these half sizes (m) around
// the start-light gantry, which hangs over the start line; what is seen there is left unchecked.
bool ThroughStartLights(const tools::TrackLayout& layout, float dx, float dy) {
    const float half[3] = {3.6f, 1.2f, 0.8f};
    const float* c = layout.cameraPosition;
    const float* g = layout.startLightPosition;
    const float direction[3] = {dx, dy, 1.0f};
    float enter = 0.0f;
    float leave = 1.0e9f;
    for (int k = 0; k < 3; ++k) {
        const float low = g[k] - half[k] - c[k];
        const float high = g[k] + half[k] - c[k];
        if (direction[k] == 0.0f) {
            if (low > 0.0f || high < 0.0f) {
                return false;
            }
            continue;
        }
        const float t0 = low / direction[k];
        const float t1 = high / direction[k];
        enter = std::max(enter, std::min(t0, t1));
        leave = std::min(leave, std::max(t0, t1));
    }
    return enter <= leave;
}

Seen AlongRay(const tools::TrackLayout& layout, float dx, float dy) {
    constexpr float kFarthest = 120.0f; // m ahead
    const float* c = layout.cameraPosition;
    if (ThroughStartLights(layout, dx, dy)) {
        return Seen::Unsure;
    }
    // The wall plane of the straight on the side the ray goes.
    float tWall = 1e9f;
    if (dx != 0.0f) {
        const float wallX = layout.straightX + (dx > 0.0f ? layout.wallOffset : -layout.wallOffset);
        tWall = (wallX - c[0]) / dx;
    }
    if (dy >= 0.0f) {
        // Rising, the ray clears everything once it is above the walls where it leaves the straight.
        const float t = std::min(tWall, layout.straightEndZ - c[2]);
        return c[1] + t * dy > layout.wallHeight ? Seen::Sky : Seen::Unsure;
    }
    const float tGround = (layout.groundY - c[1]) / dy;
    if (std::min(tWall, tGround) > kFarthest) {
        return Seen::Unsure;
    }
    if (tWall < tGround) {
        return Seen::Wall;
    }
    const float lateral = std::fabs(c[0] + tGround * dx - layout.straightX);
    if (lateral < layout.roadHalfWidth) {
        return Seen::Road;
    }
    return lateral < layout.kerbOuterOffset ? Seen::Kerb : Seen::Grass;
}

// The pixel's class when the rays through its centre and through points a pixel away on every side all
// agree, so that neither the rasterizer's pixel-centre rule nor an edge between two surfaces decides it.
Seen WhatTheMainCameraSees(const tools::TrackLayout& layout, int32_t px, int32_t py) {
    constexpr float kDegrees = 0.01745433f;
    const float horizontal = layout.cameraFovDegrees * kDegrees;
    // The engine derives the vertical angle from the horizontal one and the display's aspect.
    const float vertical = horizontal * (static_cast<float>(kHeight) / kWidth) * 1.33334f * 0.8038585f;
    const float tanX = std::tan(horizontal * 0.5f);
    const float tanY = std::tan(vertical * 0.5f);
    Seen seen = Seen::Unsure;
    const float offsets[5][2] = {{0, 0}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (int i = 0; i < 5; ++i) {
        const float x = static_cast<float>(px) + 0.5f + offsets[i][0];
        const float y = static_cast<float>(py) + 0.5f + offsets[i][1];
        const Seen here =
            AlongRay(layout, (x / kWidth * 2.0f - 1.0f) * tanX, (1.0f - y / kHeight * 2.0f) * tanY);
        if (here == Seen::Unsure || (i > 0 && here != seen)) {
            return Seen::Unsure;
        }
        seen = here;
    }
    return seen;
}

bool ColourMatches(Seen seen, uint32_t rgb) {
    switch (seen) {
    case Seen::Sky:
        return Near(rgb, TrackColors::kSky);
    case Seen::Road:
        return Near(rgb, TrackColors::kRoad);
    case Seen::Kerb:
        return Near(rgb, TrackColors::kKerbRed) || Near(rgb, TrackColors::kKerbWhite);
    case Seen::Grass:
        return Near(rgb, TrackColors::kGrass);
    case Seen::Wall:
        return Near(rgb, TrackColors::kWall);
    default:
        return true;
    }
}

// The generated track written to a scratch folder, an engine with a windowed 320 x 240 device of 32-bit
// pixels, and the folder as a search path, so that the scene loads as the game loads it: the SCN file from
// disk, everything else from the archive it opens.
class TrackRenderTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Start(tools::TrackOptions{})); }

    void Start(const tools::TrackOptions& options) {
        savedScreen_[0] = gGfxDevice.screenWidth;
        savedScreen_[1] = gGfxDevice.screenHeight;
        track_ = tools::BuildTrack(options);
        std::string error;
        ASSERT_TRUE(tools::WriteTrack(track_, dir_.Path(), true, &error)) << error;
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
        engine.AddSearchPath(dir_.Path().c_str());
    }

    void TearDown() override {
        if (handle_.engine != nullptr) {
            if (scene_ != nullptr) {
                EXPECT_EQ(handle_.engine->DestroyScene(scene_), kEngineOk) << ErrorText();
            }
            handle_.engine->RemoveSearchPath(dir_.Path().c_str());
            handle_.engine->CloseDevice();
            EngineHandle::Destroy(handle_);
        }
        gGfxDevice.screenWidth = savedScreen_[0];
        gGfxDevice.screenHeight = savedScreen_[1];
    }

    void Load() {
        ASSERT_EQ(handle_.engine->LoadScene(&scene_, track_.scnName.c_str(), 0), kEngineOk) << ErrorText();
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
        return ReadBackBuffer();
    }

    TempDir dir_;
    tools::TrackScene track_;
    EngineHandle handle_;
    Scene* scene_ = nullptr;
    int32_t savedScreen_[2] = {};
};

TEST_F(TrackRenderTest, TheMainViewShowsSkyWallsGrassKerbsAndRoadWhereTheLayoutPutsThem) {
    ASSERT_NO_FATAL_FAILURE(Load());
    const std::vector<uint32_t> pixels = RenderThrough("MAINVIEW");
    ASSERT_EQ(pixels.size(), static_cast<size_t>(kWidth) * kHeight);

    int counts[6] = {};
    int wrong = 0;
    std::string report;
    for (int32_t y = 1; y < kHeight; y += 4) {
        for (int32_t x = 1; x < kWidth; x += 4) {
            const Seen seen = WhatTheMainCameraSees(track_.layout, x, y);
            ++counts[static_cast<int>(seen)];
            const uint32_t rgb = pixels[static_cast<size_t>(y) * kWidth + x];
            if (!ColourMatches(seen, rgb) && ++wrong <= 12) {
                report += "(" + std::to_string(x) + "," + std::to_string(y) + ") " + NameOf(seen) + " is " +
                          Hex(rgb) + "\n";
            }
        }
    }
    EXPECT_EQ(wrong, 0) << report;
    // Every kind of surface is really checked, and most of the picture is.
    EXPECT_GT(counts[static_cast<int>(Seen::Sky)], 1500);
    EXPECT_GT(counts[static_cast<int>(Seen::Road)], 1200);
    EXPECT_GT(counts[static_cast<int>(Seen::Wall)], 80);
    EXPECT_GT(counts[static_cast<int>(Seen::Grass)], 80);
    EXPECT_GT(counts[static_cast<int>(Seen::Kerb)], 8);
    EXPECT_LT(counts[static_cast<int>(Seen::Unsure)], 600);

    // The timing trigger stands across the road ahead but is never drawn.
    for (uint32_t rgb : pixels) {
        ASSERT_FALSE(Near(rgb, TrackColors::kTrigger, 8)) << "the trigger was drawn";
    }
}

TEST_F(TrackRenderTest, TheHighCameraLooksAtTheStartLineFromBeyondTheFarTurn) {
    ASSERT_NO_FATAL_FAILURE(Load());
    const std::vector<uint32_t> pixels = RenderThrough("TV1");
    auto at = [&](int32_t x, int32_t y) { return pixels[static_cast<size_t>(y) * kWidth + x]; };
    // It looks at the road's centreline on the start line, over the far turn, from 40 m up.
    EXPECT_TRUE(Near(at(kWidth / 2, kHeight / 2), TrackColors::kRoad)) << Hex(at(kWidth / 2, kHeight / 2));
    for (int32_t x : {4, kWidth / 2, kWidth - 5}) {
        EXPECT_TRUE(Near(at(x, 3), TrackColors::kSky)) << x << ": " << Hex(at(x, 3));
    }
    // Below the camera: the main straight coming out of the far turn on the left (the camera looks along
    // -z, so +x is to the left), the grass inside the turn in the middle and on the right.
    EXPECT_TRUE(Near(at(4, kHeight - 3), TrackColors::kRoad)) << Hex(at(4, kHeight - 3));
    for (int32_t x : {kWidth / 2, kWidth - 5}) {
        EXPECT_TRUE(Near(at(x, kHeight - 3), TrackColors::kGrass)) << x << ": " << Hex(at(x, kHeight - 3));
    }
}

TEST_F(TrackRenderTest, TheSceneHoldsTheGeneratedInstancesViewsAndLights) {
    ASSERT_NO_FATAL_FAILURE(Load());
    EXPECT_EQ(scene_->GetInstanceCount(), track_.instanceCount);
    for (const char* name : {"TRACK00", "TRACK15", "GROUND00", "GROUND15", tools::kFinishLineName,
                             tools::kSector1LineName, tools::kSector2LineName, tools::kPitInLineName,
                             tools::kPitOutLineName, "PITBUILDING", "GRANDSTAND", "MARSHALPOST"}) {
        EXPECT_NE(scene_->FindInstance(name, nullptr), nullptr) << name;
    }
    for (const char* name : tools::kLightNames) {
        EXPECT_NE(scene_->FindInstance(name, nullptr), nullptr) << name;
    }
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
    // The five triggers' own faces (a quad each) are not counted among the drawn ones.
    EXPECT_EQ(scene_->faceCount, track_.faceCount + 5 * 2);
}

// The turning sign stands on the ground by the pit building and casts its shadow on it: a camera above it,
// looking down, sees the ground darker with shadows on than with them off.
TEST_F(TrackRenderTest, TheTurningSignCastsItsShadowOnTheGround) {
    ASSERT_NO_FATAL_FAILURE(Load());
    Instance* sign = scene_->FindInstance("SIGN", nullptr);
    ASSERT_NE(sign, nullptr);
    ASSERT_NE(sign->shadowCaster, nullptr);
    View* view = scene_->FindView("TV1");
    ASSERT_NE(view, nullptr);
    RenderThrough("TV1");
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    sign->GetWorldCenter(&x, &y, &z);
    view->SetPositionAndOrientation(-x, -(y + 25.0f), -z, -3.14159265f / 2.0f, 0.0f, 0.0f);
    // A shadow keeps the ambient share of the light, and the demo's ambient light is full: dim it.
    for (float& level : scene_->ambient) {
        level = 0.4f;
    }
    // The board turns with the wall clock, and edge-on to the sun it casts a thin shadow: both pictures show
    // it held broadside at its first key, however long the machine takes between them.
    for (MeshSurface* surface = sign->firstSurface; surface != nullptr; surface = surface->next) {
        for (AnimationTrack* track = surface->firstTrack; track != nullptr; track = track->next) {
            track->Stop();
            track->SetFrame(surface, 0);
        }
    }

    scene_->settings |= Scene::kSettingShadowsOff;
    const std::vector<uint32_t> off = RenderThrough("TV1");
    scene_->settings &= ~Scene::kSettingShadowsOff;
    const std::vector<uint32_t> on = RenderThrough("TV1");
    EXPECT_GT(sign->shadowCaster->faceCount, 0) << "no ground face took the shadow";
    ASSERT_EQ(on.size(), off.size());
    int darker = 0;
    for (size_t i = 0; i < on.size(); ++i) {
        const auto level = [](uint32_t rgb) { return (rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF); };
        darker += level(on[i]) + 30 < level(off[i]) ? 1 : 0;
    }
    EXPECT_GT(darker, 200) << "pixels in the sign's shadow";
}

int32_t gTimingCalls = 0;
Instance* gTimingHitInstance = nullptr;

int32_t CountTimingCalls(const CollisionEvent& event) {
    ++gTimingCalls;
    gTimingHitInstance = event.hitInstance;
    return 0;
}

// The game's steward registers the actor and responses before the track loads; the SCN file binds the
// timing line to them.
class TrackTriggerTest : public TrackRenderTest {
protected:
    void SetUp() override {
        tools::TrackOptions options;
        options.cars = 1;
        ASSERT_NO_FATAL_FAILURE(Start(options));
        gTimingCalls = 0;
        gTimingHitInstance = nullptr;
        ASSERT_EQ(handle_.engine->AddActor("VEHICLE", nullptr, 0), kEngineOk) << ErrorText();
        ASSERT_EQ(handle_.engine->AddResponse("TIMING", &CountTimingCalls, 0), kEngineOk) << ErrorText();
        ASSERT_NO_FATAL_FAILURE(Load());
        car_ = scene_->FindInstance("CAR00", nullptr);
        timing_ = scene_->FindInstance(tools::kFinishLineName, nullptr);
        ASSERT_NE(car_, nullptr);
        ASSERT_NE(timing_, nullptr);
        ASSERT_EQ(handle_.engine->AttachActor(car_, "VEHICLE", 0), kEngineOk) << ErrorText();
        // One probe along the car, 1 m above the road, from its tail to its nose.
        ProbeSegment probe;
        probe.start = Vector3{0.0f, 1.0f, -2.0f};
        probe.end = Vector3{0.0f, 1.0f, 2.0f};
        ASSERT_EQ(car_->CreateProbes(&probe, 1), 0);
    }

    // Puts the car on the main straight's centreline with its middle at z, facing +z, and tests its probe
    // against the timing line.
    void DriveTo(float z) {
        const tools::TrackLayout& layout = track_.layout;
        car_->SetPositionAndOrientation(layout.straightX, layout.roadY, z, 0.0f, 0.0f, 0.0f);
        car_->TestProbes(timing_, ProbeTable::kTestFaces);
    }

    Instance* car_ = nullptr;
    Instance* timing_ = nullptr;
};

TEST_F(TrackTriggerTest, ACarCrossingTheStartLineCallsTheTimingResponseOnce) {
    const float line = track_.layout.startLineZ;
    DriveTo(line - 10.0f);
    EXPECT_EQ(gTimingCalls, 0);
    EXPECT_EQ(car_->GetProbeHit(0, nullptr), 0);

    DriveTo(line - 0.5f);
    EXPECT_EQ(gTimingCalls, 1);
    EXPECT_EQ(gTimingHitInstance, timing_);
    CollisionEvent event;
    ASSERT_EQ(car_->GetProbeHit(0, &event), 1);
    EXPECT_EQ(event.probingInstance, car_);
    EXPECT_NEAR(event.hitPoint.z, line, 1e-3f);
    EXPECT_NEAR(event.hitPoint.y, track_.layout.roadY + 1.0f, 1e-3f);

    // Past the line the probe lies wholly beyond it: no further call.
    car_->ClearProbeHits(ProbeTable::kAllProbes);
    DriveTo(line + 10.0f);
    EXPECT_EQ(gTimingCalls, 1);
    EXPECT_EQ(car_->GetProbeHit(0, nullptr), 0);
}

TEST_F(TrackTriggerTest, ACarFacingBackOverTheLineCallsNothing) {
    // Turned half a turn, the probe runs from beyond the line back to before it: from the trigger's back to
    // its front.
    const tools::TrackLayout& layout = track_.layout;
    car_->SetPositionAndOrientation(layout.straightX, layout.roadY, layout.startLineZ, 0.0f, 3.1415927f,
                                    0.0f);
    car_->TestProbes(timing_, ProbeTable::kTestFaces);
    EXPECT_EQ(gTimingCalls, 0);
    EXPECT_EQ(car_->GetProbeHit(0, nullptr), 0);
}

// The builder writes a new circuit into a folder it makes, parents and all; a folder that cannot be made is
// reported, not written past.
TEST(DemoTrackTest, WritingATrackMakesItsFolder) {
    TempDir dir;
    const tools::TrackScene track = tools::BuildTrack(tools::TrackOptions{});
    const std::string folder = dir.File("Circuits/New/Demo");
    std::string error;
    ASSERT_TRUE(tools::WriteTrack(track, folder, false, &error)) << error;
    EXPECT_EQ(ReadAll(folder + "/" + track.scnName), track.scn);
    EXPECT_TRUE(fs::is_regular_file(folder + "/" + track.masName));

    dir.Write("File", "a file, no folder");
    EXPECT_FALSE(tools::WriteTrack(track, dir.File("File/Demo"), false, &error));
    EXPECT_NE(error.find("cannot create the folder"), std::string::npos) << error;
}

// The demo content's circuit is what the builder makes with its defaults: the committed SCN text, and
// every mesh and bitmap of the committed archive (compared after inflating, so a different zlib does not
// matter).
TEST(DemoTrackTest, TheCommittedDemoCircuitIsTheGeneratedOne) {
    const fs::path folder = fs::path(VARONDA_DEMO_DIR) / "SeasonData/Circuits/Demo";
    const tools::TrackScene track = tools::BuildTrack(tools::TrackOptions{});
    std::vector<uint8_t> scn;
    ASSERT_TRUE(tools::ReadFileBytes((folder / track.scnName).string(), scn));
    EXPECT_EQ(std::string(scn.begin(), scn.end()), track.scn) << "run maketrack " << folder.string();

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
}

} // namespace
