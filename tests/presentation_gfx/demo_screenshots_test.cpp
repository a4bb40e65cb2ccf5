// The demo content as the game shows it at the start of a race: the demo circuit with the field on its grid,
// drawn by the game's own managers on a real device (SDL's offscreen driver, Mesa's software renderer)
// through the track's start camera, a trackside camera and the cockpit, each compared with a golden picture
// with a tolerance, so that a content change that breaks the look is seen. A picture that differs is written
// beside the test's working folder as <name>-actual.png; VARONDA_UPDATE_SCREENSHOTS=<folder> writes the
// pictures there instead of comparing (tests/presentation_gfx/data holds the goldens), and
// VARONDA_README_SCREENSHOT=<file.png> writes the README's picture of the start (scripts/screenshot).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/animation_track.h"
#include "engine/gfx_device.h"
#include "engine/instance.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "engine/view.h"
#include "engine_support/surface_pixels.h"
#include "game/effects_random.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/plrfile.h"
#include "game_support/demo_game_scope.h"
#include "lib/images.h"
#include "lib/track_builder.h"
#include "needle_reading.h"
#include "one_shard.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_image.h"
#include "presentation/camera.h"
#include "presentation/cockpit_display.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "temp_dir.h"
#include "track/ai_db.h"
#include "track/sky.h"
#include "track/weather.h"
#include "vehicle/dynman.h"
#include "vehicle/hd_car.h"

namespace demo_screenshots_test {

namespace {

namespace gfx = platform::gfx;

// The goldens are the device's picture halved: the rasteriser's single-pixel choices average out.
constexpr int kShrink = 2;
// A pixel differs when a channel is off by more than this; a picture passes when at most kDifferingShare of
// its pixels differ and its channels are off by at most kMeanTolerance on average. Mesa's software
// rasterisers of other versions or machines move edges by a pixel and round colours differently; a broken
// look (a missing texture, a wrong camera, a car not on the grid) changes far more.
constexpr int kPixelTolerance = 48;
constexpr double kDifferingShare = 0.03;
constexpr double kMeanTolerance = 5.0;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // 0xRRGGBB, rows top-down
};

// The back buffer, halved.
Picture ReadScreen() {
    gfx::SurfaceDesc desc;
    EXPECT_EQ(gGfxDevice.backBufferTexture->renderTargetSurface->GetDesc(&desc), gfx::kOk);
    const std::vector<uint32_t> full = ReadBackBufferPixels();
    Picture picture;
    picture.width = static_cast<int>(desc.width) / kShrink;
    picture.height = static_cast<int>(desc.height) / kShrink;
    picture.pixels.resize(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            uint32_t sum[3] = {};
            for (int dy = 0; dy < kShrink; ++dy) {
                for (int dx = 0; dx < kShrink; ++dx) {
                    const uint32_t word = full[static_cast<size_t>(y * kShrink + dy) * desc.width +
                                               static_cast<size_t>(x * kShrink + dx)];
                    for (int c = 0; c < 3; ++c) {
                        sum[c] += (word >> (8 * c)) & 0xFF;
                    }
                }
            }
            uint32_t rgb = 0;
            for (int c = 0; c < 3; ++c) {
                rgb |= ((sum[c] + kShrink * kShrink / 2) / (kShrink * kShrink)) << (8 * c);
            }
            picture.pixels[static_cast<size_t>(y) * static_cast<size_t>(picture.width) +
                           static_cast<size_t>(x)] = rgb;
        }
    }
    return picture;
}

std::vector<uint8_t> Png(const Picture& picture) {
    tools::Image image(picture.width, picture.height);
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        image.pixels[i] = 0xFF000000u | picture.pixels[i];
    }
    return tools::EncodePng(image);
}

// A PNG file read by the graphics layer's picture decoder.
bool ReadPicture(const std::string& path, Picture& out) {
    std::vector<uint8_t> bytes;
    if (!tools::ReadFileBytes(path, bytes)) {
        return false;
    }
    gfx::ImageInfo info;
    if (gfx::GetImageInfoFromFileInMemory(bytes.data(), bytes.size(), &info) != gfx::kOk) {
        return false;
    }
    gfx::Surface* surface = nullptr;
    if (gGfxDevice.device->CreateImageSurface(info.width, info.height, gfx::kFmtA8R8G8B8, &surface) !=
        gfx::kOk) {
        return false;
    }
    bool ok = gfx::LoadSurfaceFromFileInMemory(surface, nullptr, bytes.data(), bytes.size(), nullptr,
                                               gfx::kFilterNone, 0, nullptr) == gfx::kOk;
    gfx::LockedRect locked;
    if (ok && surface->LockRect(&locked, nullptr, gfx::kLockReadOnly) == gfx::kOk) {
        out.width = static_cast<int>(info.width);
        out.height = static_cast<int>(info.height);
        out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
        for (int y = 0; y < out.height; ++y) {
            for (int x = 0; x < out.width; ++x) {
                uint32_t word = 0;
                std::memcpy(&word,
                            static_cast<const uint8_t*>(locked.bits) +
                                static_cast<size_t>(y) * static_cast<size_t>(locked.pitch) + 4 * x,
                            4);
                out.pixels[static_cast<size_t>(y) * static_cast<size_t>(out.width) + static_cast<size_t>(x)] =
                    word & 0xFFFFFF;
            }
        }
        surface->UnlockRect();
    } else {
        ok = false;
    }
    surface->Release();
    return ok;
}

struct Difference {
    double differing = 1.0; // share of pixels off by more than kPixelTolerance in a channel
    double mean = 255.0;    // mean of the channels' differences
};

Difference Compare(const Picture& a, const Picture& b) {
    Difference d;
    if (a.width != b.width || a.height != b.height || a.pixels.empty()) {
        return d;
    }
    size_t differing = 0;
    double total = 0.0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        int most = 0;
        for (int c = 0; c < 3; ++c) {
            const int delta = std::abs(static_cast<int>((a.pixels[i] >> (8 * c)) & 0xFF) -
                                       static_cast<int>((b.pixels[i] >> (8 * c)) & 0xFF));
            most = std::max(most, delta);
            total += delta;
        }
        differing += most > kPixelTolerance ? 1 : 0;
    }
    d.differing = static_cast<double>(differing) / static_cast<double>(a.pixels.size());
    d.mean = total / (3.0 * static_cast<double>(a.pixels.size()));
    return d;
}

// The demo's race at its start lights, every car of the demo field on its grid slot: the game's phases on a
// scratch copy of the demo content (its saved vehicle cameras too) with a device, the random tables seeded
// the same every run, every car of the demo's class allowed as an opponent, the cars' shadows on, and the
// session's first frames run. The session is loaded once for all the fixture's tests (the first that runs
// loads it): they shoot it through the cameras and draw the dashboard, and put back what they change of the
// car, but none runs it on.
class DemoScreenshotTest : public ::testing::Test {
protected:
    static void TearDownTestSuite() {
        delete session_;
        session_ = nullptr;
    }

    void SetUp() override {
        // The README's picture only for scripts/screenshot: no session otherwise.
        if (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) == "ReadmePicture" &&
            std::getenv("VARONDA_README_SCREENSHOT") == nullptr) {
            GTEST_SKIP() << "only for scripts/screenshot";
        }
        if (session_ == nullptr) {
            session_ = new Session;
            ASSERT_NO_FATAL_FAILURE(session_->Load(weatherOption_));
            session_->loaded = true;
        }
        ASSERT_TRUE(session_->loaded) << "the session did not load";
        if (session_->weather != weatherOption_) {
            ASSERT_NO_FATAL_FAILURE(session_->Restart(weatherOption_));
        }
        scene_ = gVidMan.scene;
    }

    // The demo's race session, loaded by Load and ended with the game when it goes; the profile's settings it
    // changed go back then, and the camera mode, no car in view.
    struct Session {
        void Load(int32_t weatherOption) {
            savedCameraMode = gCamMan.mode;
            ASSERT_EQ(gGame.Enter(), 0);
            entered = true;
            ASSERT_TRUE(gVidMan.HasDevice()) << "no device: the offscreen driver is the tests' own";
            gRandomTable.SeedWith(2002, 2002);
            gEffectsRandom.SeedWith(2002, 2002);
            ASSERT_EQ(gGame.Setup(), 0);
            savedShadows = gPlayerFile.shadows.value;
            savedWalk = gPlayerFile.gridWalkthrough[0].value;
            // No pre-race presentation: its script would hold the trackside cameras on its own shots.
            gPlayerFile.gridWalkthrough[0].Set(0);
            savedAllowed = gPlayerFile.allowedVehicles[gPlayerFile.settingsType.value].value.Text();
            savedWeather = gPlayerFile.weather[0].value;
            gPlayerFile.shadows.value = 3;
            gPlayerFile.allowedVehicles[gPlayerFile.settingsType.value].Set("");
            restorePlayerFile = true;
            ASSERT_EQ(gGame.Init(), 0);
            initialised = true;
            ASSERT_NO_FATAL_FAILURE(Restart(weatherOption));
        }

        // The race again at its start lights, with the profile's "Weather" for it (-1: the profile's own, the
        // seeded random forecast), and its first frames.
        void Restart(int32_t weatherOption) {
            weather = weatherOption;
            gGame.sessionType = kSessionRace;
            gGame.racePhase = kPhaseStartLights;
            gPlayerFile.weather[0].value = weatherOption >= 0 ? weatherOption : savedWeather;
            ASSERT_EQ(gGame.Restart(), 0);
            Scene* scene = gVidMan.scene;
            ASSERT_NE(scene, nullptr);
            ASSERT_NE(gCamMan.mainView, nullptr);
            int cars = 0;
            for (int i = 0; i < gDynMan.vehicleCount; ++i) {
                cars += gDynMan.slotList[i]->IsOccupied() ? 1 : 0;
            }
            ASSERT_GE(cars, 20) << "the demo field";
            gCamMan.FocusPlayer();
            for (int frame = 0; frame < 3; ++frame) {
                gQueue1.Flush();
                gAIDatabase.Update();
                gSteward.Update();
                gDynMan.Update();
                gQueue2.Flush();
                gVidMan.AdvanceClock(1.0 / 60.0);
                gWeather.Update();
            }
            // The turning sign turns with the wall clock: held at its first key.
            for (int i = 0; i < scene->GetInstanceCount(); ++i) {
                for (MeshSurface* surface = scene->GetInstance(i)->firstSurface; surface != nullptr;
                     surface = surface->next) {
                    for (AnimationTrack* track = surface->firstTrack; track != nullptr; track = track->next) {
                        track->Stop();
                        track->SetFrame(surface, 0);
                    }
                }
            }
        }

        ~Session() {
            if (initialised) {
                gGame.Post();
            }
            if (entered) {
                gGame.Exit();
            }
            if (restorePlayerFile) {
                gPlayerFile.shadows.value = savedShadows;
                gPlayerFile.gridWalkthrough[0].Set(savedWalk);
                gPlayerFile.allowedVehicles[gPlayerFile.settingsType.value].Set(savedAllowed.c_str());
                gPlayerFile.weather[0].value = savedWeather;
            }
            gCamMan.mode = savedCameraMode;
            gDynMan.viewed = nullptr;
            gDynMan.player = nullptr;
        }

        DemoGameScope game{0, true};
        bool loaded = false;
        bool entered = false;
        bool initialised = false;
        int32_t weather = -1;
        int32_t savedCameraMode = 0;
        int32_t savedShadows = 0;
        int32_t savedWeather = 0;
        int32_t savedWalk = 0;
        std::string savedAllowed;
        bool restorePlayerFile = false;
    };

    // A frame through the camera mode (the cameras' own update), or through the track's start camera as the
    // track's file places it.
    Picture Shoot(int cameraMode) {
        View* view = gCamMan.mainView;
        gClock.frameTime = 0.02;
        gClock.scaledFrameTime = 0.02;
        // The start camera is a trackside camera of its own: the cars are drawn as seen from outside.
        EXPECT_EQ(gCamMan.SetMode(cameraMode < 0 ? 5 : cameraMode, false), 0);
        // Two seconds of camera frames: a tracking camera turns from its rest aim towards the car.
        for (int i = 0; i < 100; ++i) {
            gCamMan.Update();
        }
        if (cameraMode < 0) {
            const tools::TrackLayout layout = tools::BuildTrack(tools::TrackOptions{}).layout;
            const float* eye = layout.cameraPosition;
            const float* target = layout.cameraTarget;
            view->SetPosition(-eye[0], -eye[1], -eye[2]);
            view->LookAt(-target[0], -target[1], -target[2]);
            view->SetFieldOfView(layout.cameraFovDegrees * 0.01745433f, 0.0f, 0);
            view->SetClipPlanes(layout.nearClip, layout.farClip);
        }
        for (View* v = scene_->GetFirstView(); v != nullptr; v = v->next) {
            v->SetActive(v == view ? 1 : 0);
        }
        // As the game's render pass: the sky about this eye, faded for the weather.
        gWeather.sky.Update();
        scene_->Render();
        return ReadScreen();
    }

    // Compares with the golden of that name, or writes it where VARONDA_UPDATE_SCREENSHOTS says.
    static void Check(const Picture& shot, const char* name) {
        const std::string file = std::string(name) + ".png";
        if (const char* update = std::getenv("VARONDA_UPDATE_SCREENSHOTS")) {
            ASSERT_TRUE(tools::WriteFileBytes(std::string(update) + "/" + file, Png(shot)));
            return;
        }
        Picture golden;
        ASSERT_TRUE(ReadPicture(std::string(VARONDA_SCREENSHOT_DIR) + "/" + file, golden)) << file;
        const Difference d = Compare(shot, golden);
        if (d.differing > kDifferingShare || d.mean > kMeanTolerance) {
            const std::string actual = std::string(name) + "-actual.png";
            tools::WriteFileBytes(actual, Png(shot));
            ADD_FAILURE() << name << ": " << d.differing * 100.0 << " % of the pixels differ, by " << d.mean
                          << " on average; the picture drawn is " << actual;
        }
    }

    static inline Session* session_ = nullptr;
    Scene* scene_ = nullptr;
    // The profile's "Weather" for the race session; -1 keeps the profile's (the seeded random forecast).
    int32_t weatherOption_ = -1;
};

VARONDA_KEEP_IN_ONE_SHARD(DemoScreenshotTest);

TEST_F(DemoScreenshotTest, TheStartCameraShowsTheFieldOnTheGrid) {
    Check(Shoot(-1), "start");
}

TEST_F(DemoScreenshotTest, ATracksideCameraShowsThePlayersCar) {
    Check(Shoot(5), "trackside");
}

TEST_F(DemoScreenshotTest, TheCockpitShowsTheDashboardAndTheTrackAhead) {
    Check(Shoot(1), "cockpit");
}

// The readout font's orange and the shift lights' lit green, as the cockpit view shows them (filtered and
// halved, so with a margin).
bool IsReadoutInk(uint32_t p) {
    const int r = static_cast<int>((p >> 16) & 0xFF);
    const int g = static_cast<int>((p >> 8) & 0xFF);
    const int b = static_cast<int>(p & 0xFF);
    return r > 150 && g > 50 && g < 170 && b < 90 && r - g > 70;
}
bool IsShiftGreen(uint32_t p) {
    const int r = static_cast<int>((p >> 16) & 0xFF);
    const int g = static_cast<int>((p >> 8) & 0xFF);
    const int b = static_cast<int>(p & 0xFF);
    return g > 170 && r < 110 && b < 130;
}

// The pixels of the picture's rows from the share of its height down that pass the test: the dashboard
// from the half, its displays (below the cockpit's red-edged rim and the LEDs) from two thirds.
constexpr double kDashboard = 0.5;
constexpr double kDisplays = 2.0 / 3.0;
std::vector<bool> DashMask(const Picture& picture, bool (*test)(uint32_t), double from) {
    std::vector<bool> mask;
    for (int y = static_cast<int>(picture.height * from); y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            mask.push_back(test(picture.pixels[static_cast<size_t>(y * picture.width + x)]));
        }
    }
    return mask;
}

int Count(const std::vector<bool>& mask) {
    return static_cast<int>(std::count(mask.begin(), mask.end(), true));
}

// The demo car's dashboard carries the surfaces the cockpit display writes: the game found its readout, LCD
// and LEDs when the session began, and the cockpit view shows the player's gear in the readout's ink and the
// shift lights lit at the rev limit.
TEST_F(DemoScreenshotTest, TheCockpitShowsTheReadoutsGearAndTheShiftLightsOfThePlayersCar) {
    ASSERT_NE(gCockpitDisplay.readout, nullptr) << "READOUT.BMP in the demo car's cockpit";
    ASSERT_NE(gCockpitDisplay.lcd, nullptr) << "LCD00.BMP in the demo car's cockpit";
    for (int i = 0; i < CockpitDisplay::kLedCount; ++i) {
        EXPECT_NE(gCockpitDisplay.leds[i], nullptr) << CockpitDisplay::kLedNames[i];
    }
    VehicleSlot* car = gDynMan.player;
    ASSERT_NE(car, nullptr);
    ASSERT_EQ(car->vehicle.control, kControlLocal);
    ASSERT_GT(car->vehicle.revLimit, 0.0);
    Shoot(1);
    const uint8_t savedIgnition = gHDVehicle.ignition;
    const int32_t savedLaunch = gHDVehicle.launchState;
    const int32_t savedGear = car->vehicle.gear;
    const auto savedRevs = car->vehicle.engineSpeed;
    gHDVehicle.launchState = 0;
    const auto shoot = [&](uint8_t ignition, int32_t gear, double share) {
        gHDVehicle.ignition = ignition;
        car->vehicle.gear = gear;
        car->vehicle.engineSpeed = static_cast<float>(car->vehicle.revLimit * share);
        gCockpitDisplay.Draw();
        scene_->Render();
        return ReadScreen();
    };
    const Picture third = shoot(1, 3, 0.99);
    const Picture fifth = shoot(1, 5, 0.5);
    const Picture off = shoot(0, 5, 0.5);
    gHDVehicle.ignition = savedIgnition;
    gHDVehicle.launchState = savedLaunch;
    car->vehicle.gear = savedGear;
    car->vehicle.engineSpeed = savedRevs;
    gCockpitDisplay.Draw();

    const std::vector<bool> inkThird = DashMask(third, IsReadoutInk, kDisplays);
    const std::vector<bool> inkFifth = DashMask(fifth, IsReadoutInk, kDisplays);
    EXPECT_GT(Count(inkThird), 20) << "the readout's texts";
    EXPECT_GT(Count(inkFifth), 20);
    EXPECT_EQ(Count(DashMask(off, IsReadoutInk, kDisplays)), 0)
        << "the readout is dark with the ignition off";
    // Only the gear changed between the two: its digit's pixels differ.
    int changed = 0;
    for (size_t i = 0; i < inkThird.size(); ++i) {
        changed += inkThird[i] != inkFifth[i] ? 1 : 0;
    }
    EXPECT_GT(changed, 5) << "the gear digit on screen follows the car's gear";
    // The four shift lights at the limit; none at half the revs.
    EXPECT_GT(Count(DashMask(third, IsShiftGreen, kDashboard)), 8);
    EXPECT_EQ(Count(DashMask(fifth, IsShiftGreen, kDashboard)), 0);
    if (HasFailure()) {
        tools::WriteFileBytes("cockpit-third-actual.png", Png(third));
        tools::WriteFileBytes("cockpit-fifth-actual.png", Png(fifth));
    }
}

// The needle's blue as the cockpit view shows it (filtered and halved onto the dark dial, so dimmer).
bool IsNeedleOnScreen(uint32_t p) {
    const int r = static_cast<int>((p >> 16) & 0xFF);
    const int g = static_cast<int>((p >> 8) & 0xFF);
    const int b = static_cast<int>(p & 0xFF);
    return b > 90 && b - r > 50 && b - g > 20;
}

// The pixels of the rev counter's part of the cockpit view that pass the test: the middle fifth across, from
// two thirds down to above the steering wheel's buttons.
std::vector<bool> RevCounterMask(const Picture& picture, bool (*test)(uint32_t)) {
    std::vector<bool> mask;
    for (int y = static_cast<int>(picture.height * kDisplays); y < picture.height * 23 / 25; ++y) {
        for (int x = picture.width * 2 / 5; x < picture.width * 3 / 5; ++x) {
            mask.push_back(test(picture.pixels[static_cast<size_t>(y * picture.width + x)]));
        }
    }
    return mask;
}

// The demo car's dashboard carries the five gauges' dials: the game loaded every gauge when the session
// began, and the rev counter's needle follows the player's engine speed, read back from its dial and seen
// moving in the cockpit view.
TEST_F(DemoScreenshotTest, TheCockpitsRevCounterFollowsThePlayersEngineSpeed) {
    for (int i = 0; i < CockpitDisplay::kGaugeCount; ++i) {
        ASSERT_NE(gCockpitDisplay.dials[i], nullptr) << CockpitDisplay::kGaugeDials[i];
        EXPECT_TRUE(gCockpitDisplay.gauges[i].Loaded()) << CockpitDisplay::kGaugeDials[i];
    }
    Texture& revCounter = *gCockpitDisplay.dials[0];
    ASSERT_EQ(revCounter.width, revCounter.height);
    VehicleSlot* car = gDynMan.player;
    ASSERT_NE(car, nullptr);
    Shoot(1);
    const auto savedRevs = car->vehicle.engineSpeed;
    struct Reading {
        double rpm;
        double degrees;
    };
    const Reading low{3000.0, 302.0 - 0.3 * 217.0};
    const Reading high{9000.0, 302.0 - 0.9 * 217.0};
    std::vector<bool> masks[2];
    Picture shots[2];
    for (int i = 0; i < 2; ++i) {
        const Reading& reading = i == 0 ? low : high;
        car->vehicle.engineSpeed = static_cast<float>(reading.rpm / 9.549296585513721);
        gCockpitDisplay.Draw();
        const auto [degrees, count] =
            needle_reading::NeedleDirection(needle_reading::ReadTarget(revCounter), revCounter.width);
        EXPECT_GT(count, 20) << reading.rpm << " rpm";
        EXPECT_NEAR(degrees, reading.degrees, 3.0) << reading.rpm << " rpm";
        scene_->Render();
        shots[i] = ReadScreen();
        masks[i] = RevCounterMask(shots[i], IsNeedleOnScreen);
        EXPECT_GT(Count(masks[i]), 5) << reading.rpm << " rpm: the needle in the cockpit view";
    }
    car->vehicle.engineSpeed = savedRevs;
    gCockpitDisplay.Draw();
    int moved = 0;
    for (size_t i = 0; i < masks[0].size(); ++i) {
        moved += masks[0][i] != masks[1][i] ? 1 : 0;
    }
    EXPECT_GT(moved, 10) << "the needle on screen turned with the revs";
    if (HasFailure()) {
        tools::WriteFileBytes("cockpit-revs-low-actual.png", Png(shots[0]));
        tools::WriteFileBytes("cockpit-revs-high-actual.png", Png(shots[1]));
    }
}

// The mean colour of the sky above the start camera's horizon: the picture's top eighth.
struct Colour {
    int r = 0;
    int g = 0;
    int b = 0;
};

Colour SkyColour(const Picture& picture) {
    const int rows = picture.height / 8;
    long sum[3] = {};
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const uint32_t rgb = picture.pixels[static_cast<size_t>(y * picture.width + x)];
            for (int c = 0; c < 3; ++c) {
                sum[c] += (rgb >> (8 * (2 - c))) & 0xFF;
            }
        }
    }
    const long count = static_cast<long>(rows) * picture.width;
    return {static_cast<int>(sum[0] / count), static_cast<int>(sum[1] / count),
            static_cast<int>(sum[2] / count)};
}

bool Shown(const Instance* instance) {
    return instance != nullptr && (instance->flags & Instance::kFlagHidden) == 0;
}

// The race session under a fixed setting of the profile's "Weather", set before the session restarts: the
// suite's session, loaded for the first test, restarts under each next test's setting.
class FixedWeatherSkyTest : public DemoScreenshotTest, public ::testing::WithParamInterface<int32_t> {
public:
    FixedWeatherSkyTest() { weatherOption_ = GetParam(); }

    // The demo circuit's sky objects as the sky found them, and the day's cloud pictures from the tracks'
    // cloud archive.
    static void ExpectTheDemoSky() {
        const Sky& sky = gWeather.sky;
        ASSERT_NE(sky.skyBox.instance, nullptr);
        EXPECT_STREQ(sky.skyBox.instance->name, "SKYBOXI");
        ASSERT_EQ(sky.fair.count, 1);
        ASSERT_EQ(sky.rain.count, 1);
        EXPECT_STREQ(sky.fair.instances[0]->name, "CLOUDSNY");
        EXPECT_STREQ(sky.rain.instances[0]->name, "CLOUDRNY");
        EXPECT_GT(sky.extentMax, sky.extentMin) << "the fair-weather layer's extent measured";
        EXPECT_EQ(std::strncmp(sky.fairName, "CLOUDS", 6), 0) << sky.fairName;
        EXPECT_EQ(std::strncmp(sky.rainName, "CLOUDR", 6), 0) << sky.rainName;
        EXPECT_TRUE(Shown(sky.skyBox.instance));
    }
};

VARONDA_KEEP_IN_ONE_SHARD(FixedWeatherSkyTest);

constexpr int32_t kFairDay = 2;
constexpr int32_t kMonsoon = 5;

// The start camera's sky: on a fair day the blue sky box with the fair-weather clouds, the rain clouds
// hidden; in the monsoon a grey sky.
TEST_P(FixedWeatherSkyTest, TheSkyFollowsTheWeather) {
    const Picture shot = Shoot(-1);
    ExpectTheDemoSky();
    const Sky& sky = gWeather.sky;
    const Colour c = SkyColour(shot);
    if (GetParam() == kFairDay) {
        EXPECT_FLOAT_EQ(gWeather.smoothedCloudCover, 0.0f);
        EXPECT_TRUE(Shown(sky.fair.instances[0]));
        EXPECT_FALSE(Shown(sky.rain.instances[0]));
        // The dome's blue (52, 104, 188 at the zenith, 182, 210, 236 at the horizon) with its clouds.
        EXPECT_GT(c.b - c.r, 40) << c.r << " " << c.g << " " << c.b;
        EXPECT_GT(c.b, 170);
    } else {
        // The monsoon: full cover, the rain clouds in, the fair ones out, and the rain's grey fog over all.
        EXPECT_FLOAT_EQ(gWeather.smoothedCloudCover, 1.0f);
        EXPECT_FALSE(Shown(sky.fair.instances[0]));
        EXPECT_TRUE(Shown(sky.rain.instances[0]));
        EXPECT_LE(std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}), 6)
            << c.r << " " << c.g << " " << c.b;
        EXPECT_GT(c.r, 100);
        EXPECT_LT(c.r, 170);
    }
}

INSTANTIATE_TEST_SUITE_P(DemoSky, FixedWeatherSkyTest, ::testing::Values(kFairDay, kMonsoon),
                         [](const ::testing::TestParamInfo<int32_t>& param) {
                             return param.param == kFairDay ? std::string("FairDay") : std::string("Monsoon");
                         });

// The README's picture: the start camera at the device's full size.
TEST_F(DemoScreenshotTest, ReadmePicture) {
    const char* path = std::getenv("VARONDA_README_SCREENSHOT");
    ASSERT_NE(path, nullptr);
    Shoot(-1);
    gfx::Surface* surface = gGfxDevice.backBufferTexture->renderTargetSurface;
    gfx::SurfaceDesc desc;
    ASSERT_EQ(surface->GetDesc(&desc), gfx::kOk);
    gfx::Surface* copy = nullptr;
    ASSERT_EQ(gGfxDevice.device->CreateImageSurface(desc.width, desc.height, gfx::kFmtA8R8G8B8, &copy),
              gfx::kOk);
    ASSERT_EQ(gfx::LoadSurfaceFromSurface(copy, nullptr, surface, nullptr, gfx::kFilterNone, 0), gfx::kOk);
    gfx::LockedRect locked;
    ASSERT_EQ(copy->LockRect(&locked, nullptr, gfx::kLockReadOnly), gfx::kOk);
    tools::Image image(static_cast<int32_t>(desc.width), static_cast<int32_t>(desc.height));
    for (uint32_t y = 0; y < desc.height; ++y) {
        for (uint32_t x = 0; x < desc.width; ++x) {
            uint32_t word = 0;
            std::memcpy(&word,
                        static_cast<const uint8_t*>(locked.bits) + y * static_cast<uint32_t>(locked.pitch) +
                            4 * x,
                        4);
            image.At(static_cast<int32_t>(x), static_cast<int32_t>(y)) = 0xFF000000u | (word & 0xFFFFFF);
        }
    }
    copy->UnlockRect();
    copy->Release();
    ASSERT_TRUE(tools::WriteFileBytes(path, tools::EncodePng(image)));
}

} // namespace

} // namespace demo_screenshots_test
