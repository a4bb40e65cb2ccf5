#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/gfx_device.h"
#include "engine/instance.h"
#include "engine/mesh_surface.h"
#include "engine/particle_system.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "engine/view.h"
#include "engine_support/surface_pixels.h"
#include "game/game_clock.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "game_support/catalogue_scope.h"
#include "lib/demo_car.h"
#include "lib/demo_car_geometry.h"
#include "lib/images.h"
#include "lib/pit_crew_content.h"
#include "lib/track_builder.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_image.h"
#include "presentation/render.h"
#include "presentation/specialfx.h"
#include "presentation/vehgfx.h"
#include "presentation/vehicle_effects.h"
#include "presentation/vehicle_scene.h"
#include "temp_dir.h"
#include "vehicle/dynman.h"
#include "vehicle/loose_objects.h"
#include "vehicle/pit_state.h"
#include "vehicle/pitcrew.h"

namespace vehgfx_render_test {

namespace {

namespace gfx = platform::gfx;
namespace geo = tools::demo_car;
using tools::DemoCarColors;

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
constexpr int kSlot = 0;
// The camera looks straight down on the car from this high (m).
constexpr float kCameraHeight = 20.0f;
constexpr uint32_t kBackground = 0x102030;

// The back buffer as 0xRRGGBB words, rows top-down.
std::vector<uint32_t> ReadBackBuffer() {
    return ReadBackBufferPixels();
}

bool Near(uint32_t a, uint32_t b, int tolerance = 6) {
    for (int shift = 0; shift <= 16; shift += 8) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) >
            tolerance) {
            return false;
        }
    }
    return true;
}

// Where pixels of one colour are: how many, and their mean column and row.
struct Patch {
    int count = 0;
    double x = 0.0;
    double y = 0.0;
};

// Over the rows from yMin up to (not including) yMax.
Patch Find(const std::vector<uint32_t>& pixels, uint32_t rgb, int32_t yMin = 0, int32_t yMax = kHeight) {
    Patch patch;
    for (int32_t y = yMin; y < yMax; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            if (Near(pixels[static_cast<size_t>(y) * kWidth + x], rgb)) {
                ++patch.count;
                patch.x += x;
                patch.y += y;
            }
        }
    }
    if (patch.count > 0) {
        patch.x /= patch.count;
        patch.y /= patch.count;
    }
    return patch;
}

// The demo car in slot 0, loaded as the game loads it into a scene that has only a camera looking down on the
// car, drawn by an engine with a 320 x 240 device; its team skins come from its TEAM.MAS.
class VehicleRenderTest : public testing::Test {
protected:
    void SetUp() override {
        char view[512];
        std::snprintf(
            view, sizeof view,
            "AMBIENTCOLOR=(255,255,255)\nVIEW=MAIN\n{\n  POS=(0,0,0)\n  FOV=(60,0)\n  COLOR=(%u,%u,%u) "
            "CLEAR=TRUE\n  SIZE=(1.0,1.0) CENTER=(0.5,0.5)\n  CLIPPLANES=(1.0,100.0)\n}\n",
            kBackground >> 16, (kBackground >> 8) & 0xFF, kBackground & 0xFF);
        ASSERT_NO_FATAL_FAILURE(Begin(dir_.Write("above.scn", view)));
    }

    // The engine and device, the scene of that file (its archive found in the folder searched) with its first
    // view looking straight down on the origin, and the demo car loaded into it.
    void Begin(const std::string& scenePath, const std::string& searchFolder = "") {
        savedScreen_[0] = gGfxDevice.screenWidth;
        savedScreen_[1] = gGfxDevice.screenHeight;
        ASSERT_EQ(EngineHandle::Create(handle_, 0, 0, 0, 0), kEngineOk);
        Engine& engine = *handle_.engine;
        ASSERT_GE(engine.GetCount(), 1) << gEngineError.text;
        ASSERT_EQ(gGfxDevice.CreateDevice(engine.GetAdapter(0), nullptr, kWidth, kHeight, 8,
                                          GfxDevice::kDeviceWindowed, 0),
                  kEngineOk)
            << gEngineError.text;
        gGfxDevice.screenWidth = kWidth;
        gGfxDevice.screenHeight = kHeight;
        if (!searchFolder.empty()) {
            engine.AddSearchPath(searchFolder.c_str());
        }
        ASSERT_EQ(engine.LoadScene(&scene_, scenePath.c_str(), 0), kEngineOk) << gEngineError.text;
        View* main = scene_->GetFirstView();
        ASSERT_NE(main, nullptr);
        for (View* view = main; view != nullptr; view = view->next) {
            view->SetActive(view == main ? 1 : 0);
        }
        // Straight down from above the origin.
        main->SetPositionAndOrientation(0.0f, -kCameraHeight, 0.0f, -1.5707964f, 0.0f, 0.0f);

        gConfig.SetFolder(ConfigFolder::SeasonData, "SEASONDATA\\");
        gConfig.SetFolder(ConfigFolder::Vehicles, "VEHICLES\\");
        ASSERT_GE(gVehicleList.Scan(), 1);
        gVehicleList.SelectByPrefix("DEMO.VEH");
        gLooseObjectMan.Build();
        car_ = &gDynMan.slots[kSlot];
        car_->SetSlotIndex(kSlot);
        car_->SetEntry(gVehicleList.CurrentIndex());
        car_->vehicle.SetControl(kControlAI, false);
        car_->flags |= VehicleSlot::kFlagInWorld | VehicleSlot::kFlagShown;
        const std::string path = dir_.File("vehgen.scn");
        ASSERT_TRUE(VehicleScene::Generate(path.c_str(), car_->entryIndex, kSlot, nullptr));
        ASSERT_TRUE(car_->vehicle.geometry.Load(path.c_str(), true)) << gEngineError.text;
        car_->vehicle.geometry.SetViewMode(VehicleGeometry::kViewOutside);
    }

    void TearDown() override {
        if (car_ != nullptr) {
            car_->vehicle.geometry.Unload();
            car_->vehicle.SetControl(kControlNone, false);
            car_->ClearIdentity();
            car_->flags = VehicleSlot::kFlagsCleared;
        }
        gLooseObjectMan.Free();
        if (handle_.engine != nullptr) {
            if (scene_ != nullptr) {
                EXPECT_EQ(handle_.engine->DestroyScene(scene_), kEngineOk);
            }
            handle_.engine->CloseDevice();
            EngineHandle::Destroy(handle_);
        }
        if (savedScreen_[0] != 0) {
            gGfxDevice.screenWidth = savedScreen_[0];
            gGfxDevice.screenHeight = savedScreen_[1];
        }
    }

    // Puts the car with its graphics origin at (x, 0, z), heading straight ahead, and draws a frame.
    std::vector<uint32_t> DrawCarAt(float x, float z) {
        VehicleGeometry& g = car_->vehicle.geometry;
        const EulerAngles ahead{0.0f, 0.0f, 0.0f};
        const float position[3] = {x, 0.0f, z};
        g.PlaceAttachPoint(position, ahead, EulerToMatrix(ahead));
        g.UpdateFrame();
        scene_->Render();
        return ReadBackBuffer();
    }

    CatalogueScope catalogues_;
    TempDir dir_;
    ScopedCurrentDir cwd_{VARONDA_DEMO_DIR};
    EngineHandle handle_;
    Scene* scene_ = nullptr;
    VehicleSlot* car_ = nullptr;
    int32_t savedScreen_[2] = {};
};

TEST_F(VehicleRenderTest, TheCarWearsItsTeamsLivery) {
    const std::vector<uint32_t> pixels = DrawCarAt(0.0f, 0.0f);
    const Patch body = Find(pixels, DemoCarColors::kBody);
    const Patch wing = Find(pixels, DemoCarColors::kWing);
    const Patch helmet = Find(pixels, DemoCarColors::kHelmet);
    // The car's middle is where the camera looks.
    EXPECT_NEAR(body.x, kWidth / 2.0, 4.0);
    EXPECT_GT(body.count, 200);
    EXPECT_GT(wing.count, 50);
    EXPECT_GT(helmet.count, 10);
    EXPECT_EQ(Find(pixels, DemoCarColors::kBlankSkin).count, 0) << "every skin material got its livery";
    // Both wings straddle the car's centre line, as the body does.
    EXPECT_NEAR(wing.x, body.x, 2.0);
    EXPECT_STREQ(gRender.cars[kSlot].livery.Text(), "Demo.bmp");
}

TEST_F(VehicleRenderTest, TheWheelsAndWingsStandWhereTheModelSaysTheyAre) {
    const std::vector<uint32_t> pixels = DrawCarAt(0.0f, 0.0f);
    const Patch body = Find(pixels, DemoCarColors::kBody);
    const int32_t middle = static_cast<int32_t>(body.y);
    // Seen from above the nose points down the picture. The front wing's span (1.4 m) measures the metre in
    // pixels near the ground.
    int32_t left = kWidth;
    int32_t right = 0;
    for (int32_t y = middle; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            if (Near(pixels[static_cast<size_t>(y) * kWidth + x], DemoCarColors::kWing)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    ASSERT_LT(left, right);
    const double metre = (right - left + 1) / geo::kFrontWingSize[0];
    const Patch frontWing = Find(pixels, DemoCarColors::kWing, middle, kHeight);

    // The tyres' treads on either side of each axle: their centres a track apart, the front ones a wing's
    // distance behind the front wing.
    constexpr uint32_t kTyre = 0x1C1C1C;
    for (const bool front : {true, false}) {
        Patch sides[2];
        for (int32_t y = front ? middle : 0; y < (front ? kHeight : middle); ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                if (Near(pixels[static_cast<size_t>(y) * kWidth + x], kTyre)) {
                    Patch& side = sides[x < body.x ? 0 : 1];
                    ++side.count;
                    side.x += x;
                    side.y += y;
                }
            }
        }
        ASSERT_GT(sides[0].count, 0);
        ASSERT_GT(sides[1].count, 0);
        const double track = (sides[1].x / sides[1].count - sides[0].x / sides[0].count) / metre;
        EXPECT_NEAR(track, front ? geo::kFrontTrack : geo::kRearTrack, 0.1) << (front ? "front" : "rear");
        if (front) {
            const double axleY = (sides[0].y / sides[0].count + sides[1].y / sides[1].count) / 2.0;
            EXPECT_NEAR((frontWing.y - axleY) / metre, geo::kFrontAxleZ - geo::kFrontWingCentre[2], 0.1);
        }
    }
}

TEST_F(VehicleRenderTest, ADetachedWingIsNoLongerDrawnOnTheCar) {
    // Seen from above the car's nose points down the picture: its front wing is the wing colour below the
    // body's middle, its rear wing the wing colour above it.
    const std::vector<uint32_t> before = DrawCarAt(0.0f, 0.0f);
    const Patch body = Find(before, DemoCarColors::kBody);
    const int32_t middle = static_cast<int32_t>(body.y);
    const Patch front = Find(before, DemoCarColors::kWing, middle, kHeight);
    const Patch rear = Find(before, DemoCarColors::kWing, 0, middle);
    ASSERT_GT(front.count, 50);
    ASSERT_GT(rear.count, 50);

    // Taken off, the front wing stays where it was while the car drives on three metres to its left; the
    // rear wing goes with the car.
    VehicleGeometry& g = car_->vehicle.geometry;
    g.SetPartAttached(VehicleGeometry::kFrontWing, true);
    const std::vector<uint32_t> away = DrawCarAt(3.0f, 0.0f);
    const Patch bodyAway = Find(away, DemoCarColors::kBody);
    const double shift = bodyAway.x - body.x;
    EXPECT_GT(std::fabs(shift), 30.0) << "three metres across the picture";
    const Patch lying = Find(away, DemoCarColors::kWing, middle, kHeight);
    EXPECT_NEAR(lying.x, front.x, 1.0);
    EXPECT_NEAR(lying.count, front.count, front.count / 10);
    EXPECT_NEAR(Find(away, DemoCarColors::kWing, 0, middle).x, rear.x + shift, 6.0);
    // Where the front wing would be on the car, there is the background now.
    const int32_t onCarX = static_cast<int32_t>(front.x + shift);
    const int32_t onCarY = static_cast<int32_t>(front.y);
    EXPECT_TRUE(Near(away[static_cast<size_t>(onCarY) * kWidth + onCarX], kBackground))
        << std::hex << away[static_cast<size_t>(onCarY) * kWidth + onCarX];

    // Put back on, it is drawn on the car again, and nowhere else.
    g.SetPartAttached(VehicleGeometry::kFrontWing, false);
    const std::vector<uint32_t> back = DrawCarAt(3.0f, 0.0f);
    const Patch again = Find(back, DemoCarColors::kWing, middle, kHeight);
    EXPECT_NEAR(again.x, front.x + shift, 6.0);
    EXPECT_NEAR(again.count, front.count, front.count / 10);
    EXPECT_TRUE(Near(back[static_cast<size_t>(onCarY) * kWidth + onCarX], DemoCarColors::kWing));
}

// The demo car on the demo circuit, where a session without the track's AI file puts it: at the world
// origin, the middle of the start line, in the track's light.
class VehicleOnTrackTest : public VehicleRenderTest {
protected:
    void SetUp() override {
        // The circuit's archive is found beside its scene file, as the game searches the scene's folder.
        const std::string circuit = std::string(VARONDA_DEMO_DIR) + "/SeasonData/Circuits/Demo";
        ASSERT_NO_FATAL_FAILURE(Begin(circuit + "/Demo.scn", circuit));
    }
};

TEST_F(VehicleOnTrackTest, TheCarStandsOnTheStartLineAtTheFallbackSpot) {
    const std::vector<uint32_t> pixels = DrawCarAt(0.0f, 0.0f);
    // The body's red, shaded by the track's sun and ambient light; the start gantry's beam crosses above the
    // car's middle and hides some of it from the camera.
    Patch body;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint32_t rgb = pixels[static_cast<size_t>(y) * kWidth + x];
            const int r = static_cast<int>(rgb >> 16 & 0xFF);
            if (r > 100 && r > 3 * static_cast<int>(rgb >> 8 & 0xFF) &&
                r > 3 * static_cast<int>(rgb & 0xFF)) {
                ++body.count;
                body.x += x;
            }
        }
    }
    ASSERT_GT(body.count, 100);
    EXPECT_NEAR(body.x / body.count, kWidth / 2.0, 4.0);
    // Either side of the car the track is drawn: the road's asphalt, grey, where the view's clear colour
    // would be.
    for (int32_t x : {kWidth / 2 - 60, kWidth / 2 + 60}) {
        const uint32_t rgb = pixels[static_cast<size_t>(kHeight / 2) * kWidth + x];
        const int r = static_cast<int>(rgb >> 16 & 0xFF);
        const int g = static_cast<int>(rgb >> 8 & 0xFF);
        const int b = static_cast<int>(rgb & 0xFF);
        EXPECT_TRUE(std::abs(r - g) < 24 && std::abs(g - b) < 24 && r > 40 && r < 200)
            << x << ": " << std::hex << rgb;
    }
}

// The demo's full-service crew of the player's car, loaded as the game loads it, stands round the car in its
// box (the box at the origin here); the crew stopped, its figures are gone.
TEST_F(VehicleRenderTest, ThePitCrewStandsAroundTheCarInItsBox) {
    const int32_t detail = gPlayerFile.pitcrewDetail.value;
    gPlayerFile.pitcrewDetail.value = 3; // every figure, for any car
    VehiclePitState& pit = car_->vehicle.pit;
    struct Restore {
        VehiclePitState& pit;
        int32_t detail;
        ~Restore() {
            pit.Reset();
            gPlayerFile.pitcrewDetail.value = detail;
        }
    } restore{pit, detail};
    pit.LoadCrew(dir_.File("vehgen.scn").c_str());
    ASSERT_NE(pit.normalCrew, nullptr);
    ASSERT_NE(pit.stopGoCrew, nullptr);
    ASSERT_EQ(pit.normalCrew->actors.size(), 10u);
    for (const auto& actor : pit.normalCrew->actors) {
        ASSERT_NE(actor->instance, nullptr) << actor->name;
        for (const PitCrewClip& clip : actor->clips) {
            EXPECT_NE(clip.animation, nullptr) << actor->name << " " << clip.file;
            EXPECT_GT(clip.lastFrame, clip.firstFrame) << actor->name << " " << clip.file;
        }
    }
    EXPECT_EQ(pit.normalCrew->actors[8]->wheel, 0) << "the front-left wheel prop";
    const float box[3] = {0.0f, 0.0f, 0.0f};
    pit.normalCrew->PlaceAt(box, EulerAngles{0.0f, 0.0f, 0.0f});
    pit.normalCrew->Start(false);
    pit.normalCrew->Advance(0.0f);
    std::vector<uint32_t> pixels = DrawCarAt(0.0f, 0.0f);
    const Patch body = Find(pixels, DemoCarColors::kBody);
    const Patch crew = Find(pixels, tools::kPitCrewTeamColour);
    EXPECT_GT(crew.count, 60);
    // Figures on both sides of the car.
    int left = 0;
    int right = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            if (Near(pixels[static_cast<size_t>(y) * kWidth + x], tools::kPitCrewTeamColour)) {
                left += x < body.x - 15.0 ? 1 : 0;
                right += x > body.x + 15.0 ? 1 : 0;
            }
        }
    }
    EXPECT_GT(left, 20);
    EXPECT_GT(right, 20);
    pit.normalCrew->Stop();
    pixels = DrawCarAt(0.0f, 0.0f);
    EXPECT_EQ(Find(pixels, tools::kPitCrewTeamColour).count, 0);
}

} // namespace

// The demo car seen from above with the effects of a small terrain file: white skid marks, white smoke and
// sparks (in their vertex colour: the smoke untextured, the quads written corner by corner on a white
// picture), their particle systems in the car's scene.
class EffectsRenderTest : public VehicleRenderTest {
protected:
    static constexpr const char* kTerrain = R"([FEEDBACK]
MATERIALS="ROAD"
DRY=1.0 WET=0.8
REACTION=SKID MAX=64 TEX=FXWHITE SRCBLEND=ONE DESTBLEND=ZERO
REACTION=WHITESMOKE MAX=64 ASDENVELOPE=(0.2,5,1) SCALE=(1.5,1.5,1.5) SRCBLEND=ONE DESTBLEND=ZERO

[LOOSE]
REACTION=SPARK MAX=64 TEX=FXWHITE SCALE=(0.3,0.3,0.3) DURATION=2 SRCBLEND=ONE DESTBLEND=ZERO
)";

    void SetUp() override {
        VehicleRenderTest::SetUp();
        savedLevel_ = gPlayerFile.specialFX.value;
        savedTime_ = gClock.sessionTime;
        gPlayerFile.specialFX.value = 4;
        gClock.sessionTime = 10.0;
        gClock.scaledFrameTime = 0.0;
        const std::string path = dir_.Write("terrain.ini", kTerrain);
        ASSERT_TRUE(
            tools::WriteFileBytes(dir_.File("FXWHITE.BMP"),
                                  tools::EncodeBmp(tools::Image(8, 8, 0xFFFFFFFF), tools::BmpFormat::k24)));
        handle_.engine->AddSearchPath(dir_.Path().c_str());
        ASSERT_TRUE(gSpecialFX.ReadTerrain(path.c_str(), "Effects", 0, false));
        gSpecialFX.CreateParticles(scene_);
    }

    void TearDown() override {
        // The particle systems go before their scene.
        gSpecialFX.ReleaseSurfaces();
        gPlayerFile.specialFX.value = savedLevel_;
        gClock.sessionTime = savedTime_;
        VehicleRenderTest::TearDown();
    }

    // Down the car's centre column from the body's middle: the rows of background between the nose and the
    // front wing.
    static int GapBeforeTheWing(const std::vector<uint32_t>& pixels, const Patch& body) {
        const int32_t x = static_cast<int32_t>(std::lround(body.x));
        int gap = 0;
        for (int32_t y = static_cast<int32_t>(body.y); y < kHeight; ++y) {
            const uint32_t pixel = pixels[static_cast<size_t>(y) * kWidth + x];
            if (Near(pixel, DemoCarColors::kWing)) {
                break;
            }
            gap += Near(pixel, kBackground) ? 1 : 0;
        }
        return gap;
    }

    int32_t savedLevel_ = 0;
    double savedTime_ = 0.0;
};

// Marks and sparks are quads whose corners are written into the device's vertex buffer: what the device
// holds for them is checked here.
TEST_F(EffectsRenderTest, MarksGoToTheDeviceAsQuadsAcrossTheWheelsPath) {
    WheelFXState fx;
    fx.markHalfWidth = 0.15f;
    fx.skid = 1.0f;
    fx.lastMarkPoint[0] = 3.0f;
    fx.lastMarkPoint[2] = -4.0f;
    fx.lastMarkColours[0] = 0xFEFFFFFFu;
    const float up[3] = {0.0f, 1.0f, 0.0f};
    for (int i = 1; i <= 8; ++i) {
        gSpecialFX.MaterialIndex(0)->LayMark(fx, {3.0f, 0.0f, -4.0f + static_cast<float>(i)}, up);
    }
    gSpecialFX.Frame();
    ParticleSystem* system = gSpecialFX.Particles(*gSpecialFX.FirstReaction(kReactionSkid))->System();
    ASSERT_EQ(system->activeCount, 8);
    const DeviceVertex* v = system->LockedVertices(0);
    ASSERT_NE(v, nullptr);
    // The second quad: from z -3 to -2, 0.15 m to either side of x 3, opaque white.
    EXPECT_FLOAT_EQ(v[4].x, 2.85f);
    EXPECT_FLOAT_EQ(v[4].z, -3.0f);
    EXPECT_FLOAT_EQ(v[5].z, -2.0f);
    EXPECT_FLOAT_EQ(v[6].x, 3.15f);
    EXPECT_FLOAT_EQ(v[7].z, -3.0f);
    EXPECT_EQ(v[5].diffuse, 0xFEFFFFFFu);
    const std::vector<uint32_t> pixels = DrawCarAt(0.0f, 0.0f);
    EXPECT_EQ(system->activeCount, 8) << "drawing keeps the marks";
    // In the picture: a white strip right of the car (x 3 m) along its length, 0.3 m wide.
    const Patch mark = Find(pixels, 0xFFFFFF);
    const Patch body = Find(pixels, DemoCarColors::kBody);
    EXPECT_GT(mark.count, 20);
    EXPECT_GT(mark.x, body.x + 20.0);
}

TEST_F(EffectsRenderTest, ALockedWheelLeavesSmokeBehindIt) {
    const float wheel[3] = {static_cast<float>(geo::kWheelCentre[2][0]), 0.0f, 4.0f};
    WheelFXState fx;
    fx.whiteSmoke = 1.0f;
    fx.skid = 1.0f;
    gSpecialFX.MaterialIndex(0)->EmitReactions(fx, 10.0f, wheel, {0.0f, 0.0f, 5.0f}, -1, kSlot);
    gSpecialFX.Frame();
    gClock.sessionTime = 10.5;
    gSpecialFX.Frame();
    const std::vector<uint32_t> pixels = DrawCarAt(0.0f, 0.0f);
    const Patch smoke = Find(pixels, 0xFFFFFF);
    const Patch body = Find(pixels, DemoCarColors::kBody);
    EXPECT_GT(smoke.count, 100) << "a puff 1.5 m across";
    // Behind the car (up the picture), where the wheel was.
    EXPECT_LT(smoke.y, body.y - 20.0);
}

TEST_F(EffectsRenderTest, AScrapingCarThrowsSparksAheadOfItsNose) {
    VehicleGeometry& g = car_->vehicle.geometry;
    g.partEmitters[0].count = 32;
    g.partEmitters[0].spread = 16;
    g.partEmitters[0].offset[2] = -3.5f; // ahead of the nose
    g.partEmitters[0].velocity[0] = 12.0f;
    g.partEmitterFlag = 1;
    const EulerAngles ahead{0.0f, 0.0f, 0.0f};
    VehicleEffects::EmitPartSparks(g, EulerToMatrix(ahead), {0.0f, 0.0f, 0.0f}, -1);
    gSpecialFX.Frame();
    gClock.sessionTime = 10.05;
    gClock.scaledFrameTime = 0.05;
    gSpecialFX.Frame();
    gClock.scaledFrameTime = 0.0;
    ParticleSystem* system = gSpecialFX.Particles(*gSpecialFX.sparkReaction)->System();
    ASSERT_EQ(system->activeCount, 32);
    const DeviceVertex* v = system->LockedVertices(0);
    ASSERT_NE(v, nullptr);
    // Every streak lies ahead of the nose and has flown to the car's left.
    for (int i = 0; i < 32 * 4; ++i) {
        EXPECT_LT(v[i].z, -3.0f);
        EXPECT_GT(v[i].x, -0.5f);
    }
    // And they are seen ahead of the nose (down the picture).
    const std::vector<uint32_t> pixels = DrawCarAt(0.0f, 0.0f);
    const Patch sparks = Find(pixels, 0xFFFFFF);
    const Patch body = Find(pixels, DemoCarColors::kBody);
    EXPECT_GT(sparks.count, 0);
    EXPECT_GT(sparks.y, body.y + 20.0);
}

TEST_F(EffectsRenderTest, AWallHitDentsTheNoseAndThePitStopRepairsIt) {
    const std::vector<uint32_t> before = DrawCarAt(0.0f, 0.0f);
    const Patch body = Find(before, DemoCarColors::kBody);
    const int intact = GapBeforeTheWing(before, body);
    VehicleGraphics& g = gRender.cars[kSlot];
    ASSERT_GE(g.deformableCount, 1);
    // Head on into a wall: the nose's tip pushed 0.6 m back.
    const float(&offset)[3] = car_->vehicle.geometry.graphicsOffset;
    const float nose[3] = {offset[0], 0.26f + offset[1], static_cast<float>(geo::kBodyMin[2]) + offset[2]};
    g.ApplyImpact(10.0f, nose, {0.0f, 0.0f, 0.6f});
    const int dented = GapBeforeTheWing(DrawCarAt(0.0f, 0.0f), body);
    EXPECT_GE(dented, intact + 4) << "the nose is shorter by about 0.4 m";
    g.PostDeformEvent1(20.0f);
    const int repaired = GapBeforeTheWing(DrawCarAt(0.0f, 0.0f), body);
    EXPECT_LE(repaired, intact + 2) << "a repaired dent is at most 7.5 cm deep";
    EXPECT_EQ(g.deformables[0].EventCount(), 2);
}

} // namespace vehgfx_render_test
