#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "camera_fixture.h"
#include "game/game_clock.h"
#include "game/random_table.h"
#include "game/replay_status.h"
#include "presentation/letterbox.h"
#include "session/game.h"

namespace {

using Set = LocalCameraSet;

// A straight of trackside cameras along +x: NEAR (tracking, 50 m around x = 0), SIDE (static, 30 m around
// x = 60) and WIDE (tracking, 200 m around x = 300).
const char* const kTrackCameras = "TrackingCam=Near\n{\n  Position=(0, -10, 20)\n  Fov=(40, 30)\n"
                                  "  ClipPlanes=(1, 900)\n  ActivationLocation=(0, 0, 0)\n"
                                  "  ActivationRadius=(50)\n  MipmapLODBias=(0.25)\n}\n"
                                  "StaticCam=Side\n{\n  Position=(-60, -10, 20)\n  Fov=(50, 30)\n"
                                  "  ActivationLocation=(-60, 0, 0)\n  ActivationRadius=(30)\n}\n"
                                  "TrackingCam=Wide\n{\n  Position=(-300, -30, 40)\n  Fov=(30, 20)\n"
                                  "  ActivationLocation=(-300, 0, 0)\n  ActivationRadius=(200)\n}\n";

class CamManTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        ASSERT_EQ(cams_.Init(), 0);
        cams_.Restart();
        dir_.Write("track.cam", kTrackCameras);
        ASSERT_EQ(cams_.StaticSet()->Load("track.cam"), 0);
        ASSERT_EQ(cams_.TrackingSet()->Load("track.cam"), 0);
        Frame(0.02f);
    }

    void TearDown() override {
        gLetterbox.Reset();
        gGame.paused = 0;
        CameraTest::TearDown();
    }

    // Puts a car at a place on the x axis, listed.
    VehicleSlot& CarAt(int slot, float x, int place) {
        VehicleSlot& car = AddCar(slot, slot == 0 ? kControlLocal : kControlAI);
        car.vehicle.position[0] = x;
        car.vehicle.SyncGraphics();
        car.scoring.place = place;
        return car;
    }
};

TEST_F(CamManTest, ACameraKeyStepsTheModesInOrder) {
    ASSERT_EQ(cams_.GetMode(), CamMan::kModeTVCockpit) << "the default starting view";
    const struct {
        uint16_t key;
        int mode;
        float fov; // of the camera shown
    } steps[] = {
        {CamMan::kKeyOnboard, CamMan::kModeNose, 50.0f},
        {CamMan::kKeyOnboard, CamMan::kModeCockpit, 70.0f},
        {CamMan::kKeyOnboard, CamMan::kModeTVCockpit, 65.0f},
        {CamMan::kKeySwingman, CamMan::kModeSwingman, 60.0f},
        {CamMan::kKeySwingman, CamMan::kModeSwingman, 60.0f},
        {CamMan::kKeyOnboard, CamMan::kModeTVCockpit, 65.0f},
        {CamMan::kKeyExtra, CamMan::kModeExtra, 80.0f},
        {CamMan::kKeyExtra, CamMan::kModeExtra, 85.0f},
        {CamMan::kKeyTV, CamMan::kModeTV, 40.0f},
        {CamMan::kKeyOnboard, CamMan::kModeTVCockpit, 65.0f},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(step.key) + " -> " + std::to_string(step.mode));
        Frame(0.02f, {step.key});
        EXPECT_EQ(cams_.GetMode(), step.mode);
        EXPECT_NEAR(ShownFov(), step.fov, 1e-3f);
        EXPECT_TRUE(cams_.listener.jumped) << "every camera key cuts";
        Frame(0.02f);
        EXPECT_FALSE(cams_.listener.jumped);
    }
    EXPECT_EQ(cams_.ActiveSet(), cams_.VehicleSet());
    // With a modifier held the keys are other keys.
    Frame(0.02f, {static_cast<uint16_t>(CamMan::kKeyTV | Keyboard::kShift)});
    EXPECT_EQ(cams_.GetMode(), CamMan::kModeTVCockpit);
}

TEST_F(CamManTest, WhileHeldNoKeyChangesTheCamera) {
    cams_.hold = true;
    Frame(0.02f, {CamMan::kKeyTV, CamMan::kKeyOnboard});
    EXPECT_EQ(cams_.GetMode(), CamMan::kModeTVCockpit);
    cams_.hold = false;
    Frame(0.02f, {CamMan::kKeyTV});
    EXPECT_EQ(cams_.GetMode(), CamMan::kModeTV);
}

// Without SWINGMAN in the pit lane, Page Up there gives the TV cockpit and remembers the chase camera, which
// comes back when the car leaves the pit lane.
TEST_F(CamManTest, TheChaseCameraWaitsForTheCarToLeaveThePitLane) {
    Player().vehicle.pit.inPitLane = 1;
    Frame(0.02f, {CamMan::kKeySwingman});
    EXPECT_EQ(cams_.GetMode(), CamMan::kModeTVCockpit);
    EXPECT_EQ(cams_.rememberedMode, CamMan::kModeSwingman);
    Player().vehicle.pit.inPitLane = 0;
    cams_.RestoreCockpitMode();
    EXPECT_EQ(cams_.GetMode(), CamMan::kModeSwingman);
    EXPECT_EQ(cams_.rememberedMode, -1);

    gPlayerFile.allowSwingmanInPitlane.value = 1;
    Player().vehicle.pit.inPitLane = 1;
    cams_.SetMode(CamMan::kModeCockpit, false);
    Frame(0.02f, {CamMan::kKeySwingman});
    EXPECT_EQ(cams_.GetMode(), CamMan::kModeSwingman);
}

TEST_F(CamManTest, AnotherDriversCockpitIsReplacedAndComesBackWithThePlayersCar) {
    CarAt(0, 0.0f, 2);
    CarAt(1, 10.0f, 1);
    const struct {
        int shadows;
        int mode;
        int otherMode;
    } cases[] = {{1, CamMan::kModeCockpit, CamMan::kModeTVCockpit},
                 {0, CamMan::kModeCockpit, CamMan::kModeNose},
                 {0, CamMan::kModeTVCockpit, CamMan::kModeNose},
                 {1, CamMan::kModeTVCockpit, CamMan::kModeTVCockpit}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.shadows) + " " + std::to_string(c.mode));
        gPlayerFile.shadowsInTVCockpit.value = c.shadows;
        cams_.SetMode(c.mode, false);
        cams_.SetFocusVehicle(1);
        Frame(0.02f);
        EXPECT_EQ(cams_.GetMode(), c.otherMode);
        EXPECT_EQ(gDynMan.viewed, &gDynMan.slots[1]);
        cams_.FocusPlayer();
        Frame(0.02f);
        EXPECT_EQ(cams_.GetMode(), c.mode);
        EXPECT_EQ(gDynMan.slots[1].vehicle.geometry.viewMode, Set::kViewOutside);
    }
    // Looking at another car through a cockpit that slipped through shows the TV cameras instead.
    cams_.SetMode(CamMan::kModeCockpit, false);
    gDynMan.SetViewedVehicle(1);
    Frame(0.02f);
    EXPECT_EQ(cams_.GetMode(), CamMan::kModeTV);
    EXPECT_EQ(cams_.rememberedMode, CamMan::kModeCockpit);
}

TEST_F(CamManTest, ThePlaceKeysWalkTheRunningOrderAndWrap) {
    CarAt(0, 0.0f, 2);
    CarAt(1, 10.0f, 1);
    CarAt(5, 20.0f, 3);
    const struct {
        uint16_t key;
        int viewed;
    } steps[] = {
        {CamMan::kKeyPlaceBehind, 5}, // place 2 -> 3
        {CamMan::kKeyPlaceBehind, 1}, // the last-placed car wraps to the leader
        {CamMan::kKeyPlaceAhead, 5},  // the leader wraps to the last
        {CamMan::kKeyPlaceAhead, 0},  {CamMan::kKeyPlaceAhead, 1}, {CamMan::kKeyFocusPlayer, 0},
    };
    for (const auto& step : steps) {
        Frame(0.02f, {step.key});
        ASSERT_NE(gDynMan.viewed, nullptr);
        EXPECT_EQ(gDynMan.viewed->slotNumber, step.viewed) << step.key;
        EXPECT_TRUE(cams_.listener.jumped);
    }
    EXPECT_EQ(cams_.VehicleAtPlace(0, 1), 5);
    EXPECT_EQ(cams_.VehicleAtPlace(200, 1), 0);
    cams_.NextVehicle(false);
    EXPECT_EQ(gDynMan.viewed->slotNumber, 5) << "the slot list wraps";
}

TEST_F(CamManTest, TheAutomaticCycleCutsBetweenItsMinimumAndMaximum) {
    cams_.StartReplayCamera(4, 0);
    EXPECT_TRUE(cams_.autoCycle);
    EXPECT_EQ(cams_.cycleMinimum, 4);
    EXPECT_EQ(cams_.cycleMaximum, 9);
    EXPECT_GE(cams_.cycleCountdown, 4.0f);
    EXPECT_LE(cams_.cycleCountdown, 8.0f);
    // Cuts come after the countdown; keys do nothing meanwhile.
    int frames = 0;
    float last = 0.0f;
    float shortest = 100.0f;
    float longest = 0.0f;
    for (int cuts = 0; cuts < 40 && frames < 100000; ++frames) {
        const float before = cams_.cycleCountdown;
        Frame(0.25f, {CamMan::kKeyOnboard});
        if (cams_.listener.jumped) {
            const float t = static_cast<float>(frames + 1) * 0.25f;
            if (cuts > 0) {
                shortest = std::min(shortest, t - last);
                longest = std::max(longest, t - last);
            }
            last = t;
            ++cuts;
            EXPECT_LE(before, 0.25f);
        }
    }
    EXPECT_GE(shortest, 4.0f);
    EXPECT_LE(longest, 8.25f);
    EXPECT_GT(longest, shortest) << "the spans are drawn";

    const struct {
        int min, max, minimum, maximum;
    } spans[] = {{-3, 0, 0, 5}, {2, 10, 2, 10}, {6, 6, 6, 11}, {3, -1, 3, 8}};
    for (const auto& s : spans) {
        cams_.StartReplayCamera(s.min, s.max);
        EXPECT_EQ(cams_.cycleMinimum, s.minimum);
        EXPECT_EQ(cams_.cycleMaximum, s.maximum);
    }
    cams_.Restart();
    EXPECT_FALSE(cams_.autoCycle);
}

// The mip-map bias is the shown camera's own plus a share of "Mipmap LOD Bias" that grows with the speed
// up to "Mipmap LOD Speed" (mph); nothing is added with the setting at 0, while paused or on a cut.
TEST_F(CamManTest, TheMipMapBiasGrowsWithTheCameraSpeed) {
    Vehicle& car = Player().vehicle;
    const float full = 100.0f * 0.44704f; // m/s
    const struct {
        float setting;
        float speed;
        bool paused;
        float bias;
    } cases[] = {{0.0f, 80.0f, false, 0.5f},       {2.0f, full, false, 2.5f},
                 {2.0f, full * 0.5f, false, 1.5f}, {2.0f, full * 3.0f, false, 2.5f},
                 {2.0f, full, true, 0.5f},         {-1.0f, 0.0f, false, -0.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        gPlayerFile.mipmapLODBias.value = c.setting;
        car.velocity[2] = -c.speed;
        gGame.paused = c.paused ? 1 : 0;
        Frame(0.02f);
        EXPECT_NEAR(cams_.mipBias, c.bias, 1e-4f);
        EXPECT_NEAR(cams_.listener.velocity[2], -c.speed, 1e-4f);
    }
    gGame.paused = 0;
    gPlayerFile.mipmapLODBias.value = 2.0f;
    car.velocity[2] = -full;
    Frame(0.02f);
    ASSERT_NEAR(cams_.mipBias, 2.5f, 1e-4f);
    car.velocity[2] = 0.0f;
    Frame(0.02f, {CamMan::kKeyTV});
    EXPECT_TRUE(cams_.listener.jumped);
    EXPECT_EQ(cams_.listener.velocity[2], 0.0f);
    EXPECT_NEAR(cams_.mipBias, 2.5f, 1e-4f) << "kept through the cut";
}

TEST_F(CamManTest, TheListenerSitsAtTheEyeOfTheView) {
    Vehicle& car = Player().vehicle;
    const float at[3] = {30.0f, 1.0f, -80.0f};
    car.SetPose(at, EulerAngles{0.0f, 0.5f, 0.0f});
    car.velocity[0] = 12.0f;
    car.SyncGraphics();
    Frame(0.02f, {CamMan::kKeyOnboard}); // NOSECAM
    Frame(0.02f, {CamMan::kKeyOnboard}); // COCKPIT: the eye point
    Frame(0.02f);
    float eye[3];
    Matrix3 eyeOrientation;
    ASSERT_TRUE(car.geometry.GetEyePose(eye, eyeOrientation));
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(cams_.listener.position[i], eye[i], 1e-3f);
        EXPECT_NEAR(cams_.listener.orientation[i], main_->angles[i], 1e-6f);
    }
    EXPECT_EQ(cams_.listener.velocity[0], 12.0f);
}

TEST_F(CamManTest, TheDirectorKeepsACameraWhileTheCarIsInsideItsSphere) {
    VehicleSlot& car = CarAt(0, 0.0f, 1);
    Frame(0.02f, {CamMan::kKeyTV});
    TracksideCameraSet* tracking = cams_.TrackingSet();
    TracksideCameraSet* fixed = cams_.StaticSet();
    ASSERT_EQ(cams_.ActiveSet(), tracking);
    EXPECT_STREQ(cams_.CurrentCameraOf()->name.Text(), "NEAR");
    const struct {
        float x;
        const char* camera;
        bool hold;
    } moves[] = {
        {45.0f, "NEAR", false},  // inside NEAR and SIDE: no cut
        {50.0f, "NEAR", false},  // on NEAR's border: still inside
        {55.0f, "SIDE", false},  // out of NEAR: SIDE scores lowest
        {95.0f, "SIDE", false},  // out of SIDE, which still scores lowest
        {120.0f, "SIDE", true},  // held: the director waits
        {120.0f, "WIDE", false}, // WIDE's large sphere wins though its centre is farther than SIDE's
        {200.0f, "WIDE", false},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.x);
        car.vehicle.position[0] = move.x;
        car.vehicle.SyncGraphics();
        cams_.hold = move.hold;
        Frame(0.02f);
        ASSERT_NE(cams_.CurrentCameraOf(), nullptr);
        EXPECT_STREQ(cams_.CurrentCameraOf()->name.Text(), move.camera);
        EXPECT_EQ(cams_.GetMode(), CamMan::kModeTV);
    }
    cams_.hold = false;
    EXPECT_EQ(cams_.ActiveSet(), tracking);
    // The static camera shows its own pose; the tracking one looks at the car.
    car.vehicle.position[0] = 60.0f;
    Frame(0.02f);
    EXPECT_EQ(cams_.ActiveSet(), fixed);
    EXPECT_EQ(main_->position[0], -60.0f);
    EXPECT_NEAR(ShownFov(), 50.0f, 1e-3f);
}

// The in-race viewer replays with the game paused (scaled frame time 0): the cameras move by the replay's own
// step, so a tracking camera turns to follow the replayed car; by the paused clock it would stand looking
// where its file points it, at the tarmac, until the director cut away.
struct RewindingReplay {
    static int State() { return ReplayStatus::kPlayback; }
    static float Step() { return -0.02f; }
};

TEST_F(CamManTest, InAReplayWithTheGamePausedTheTrackingCameraFollowsTheCar) {
    VehicleSlot& car = CarAt(0, 0.0f, 1);
    Frame(0.02f, {CamMan::kKeyTV});
    ASSERT_STREQ(cams_.CurrentCameraOf()->name.Text(), "NEAR");
    auto* near = static_cast<TrackingCam*>(cams_.CurrentCameraOf());
    near->trackingRate = 2.0f;
    const ReplayStatus saved = gReplayStatus;
    gReplayStatus.state = &RewindingReplay::State;
    gReplayStatus.timeStep = &RewindingReplay::Step;
    EXPECT_FLOAT_EQ(cams_.FrameTime(), 0.02f) << "the size of the replay's step";
    car.vehicle.position[0] = 30.0f;
    car.vehicle.SyncGraphics();
    const float yaw = near->orientation[1];
    for (int frame = 0; frame < 25; ++frame) {
        gClock.frameTime = 0.02;
        gClock.scaledFrameTime = 0.0;
        cams_.Update();
    }
    gReplayStatus = saved;
    EXPECT_GT(std::fabs(near->orientation[1] - yaw), 0.1f) << "the camera turned to the car";
}

// A static camera with the shake flag trembles while a fast car passes within 15.8 m of its eye, drawing
// from its own random source (the game's shared draws stay where they were), and rests exactly afterwards.
TEST_F(CamManTest, AShakingCameraTremblesForAFastCarWithItsOwnRandomSource) {
    dir_.Write("shake.cam", "StaticCam=Shaker\n{\n  Position=(-60, -10, 20)\n  Orientation=(0.1, 0.5, 0)\n"
                            "  Flags1=(4)\n  ActivationLocation=(-60, 0, 0)\n  ActivationRadius=(30)\n}\n");
    ASSERT_EQ(cams_.StaticSet()->Load("shake.cam"), 0);
    VehicleSlot& car = CarAt(0, 60.0f, 1);
    ASSERT_TRUE(cams_.SelectCamera(cams_.FindCamera("Shaker"), true));
    const struct {
        float z;     // the car's offset from the eye across the track (m); the eye stands at z = -20
        float speed; // m/s
        bool shakes;
    } passes[] = {
        {-20.0f + 10.0f, 40.0f, true}, // 10 m away, fast
        {-20.0f + 10.0f, 30.0f, false},
        {-20.0f + 16.0f, 40.0f, false}, // beyond 15.8 m
        {-20.0f + 5.0f, 50.0f, true},
    };
    for (const auto& pass : passes) {
        SCOPED_TRACE(pass.speed);
        car.vehicle.position[1] = 10.0f;
        car.vehicle.position[2] = pass.z;
        car.vehicle.velocity[0] = pass.speed;
        car.vehicle.SyncGraphics();
        const RandomTable before = gRandomTable;
        Frame(0.5f);
        EXPECT_EQ(gRandomTable.Rand(), RandomTable(before).Rand()) << "nothing drawn from the shared source";
        const bool moved = main_->angles[0] != 0.1f || main_->angles[1] != 0.5f || main_->angles[2] != 0.0f;
        EXPECT_EQ(moved, pass.shakes);
    }
    car.vehicle.velocity[0] = 0.0f;
    Frame(0.5f);
    EXPECT_EQ(main_->angles[0], 0.1f);
    EXPECT_EQ(main_->angles[1], 0.5f);
    EXPECT_EQ(main_->angles[2], 0.0f);
}

TEST_F(CamManTest, ProgramsSelectCamerasByObjectAndTheNextFrameCuts) {
    CameraDef* twoSeater = cams_.FindCamera("2seater");
    ASSERT_NE(twoSeater, nullptr);
    EXPECT_TRUE(cams_.SelectCamera(twoSeater, true));
    EXPECT_EQ(cams_.GetMode(), CamMan::kModeTwoSeater);
    EXPECT_EQ(cams_.CurrentCameraOf(), twoSeater);
    Frame(0.02f);
    EXPECT_TRUE(cams_.listener.jumped);
    EXPECT_EQ(cams_.CurrentCameraOf(), twoSeater) << "it stays";

    CameraDef* wide = cams_.FindCamera("Wide");
    ASSERT_NE(wide, nullptr);
    EXPECT_TRUE(cams_.SelectCamera(wide, true));
    EXPECT_EQ(cams_.ActiveSet(), cams_.TrackingSet());
    EXPECT_EQ(cams_.GetMode(), CamMan::kModeTV);
    EXPECT_EQ(cams_.CurrentCameraOf(), wide);

    // An extra is chosen as itself, also while the extras are shown.
    LocalCameraSet* vehicles = cams_.VehicleSet();
    for (int extra : {1, 0}) {
        EXPECT_TRUE(cams_.SelectCamera(vehicles->extras[static_cast<size_t>(extra)].get(), false));
        EXPECT_EQ(cams_.GetMode(), CamMan::kModeExtra);
        EXPECT_EQ(cams_.CurrentCameraOf(), vehicles->extras[static_cast<size_t>(extra)].get());
    }

    StaticCam stranger;
    EXPECT_FALSE(cams_.SelectCamera(&stranger, true));
    EXPECT_FALSE(cams_.SelectCamera(nullptr, true));
    EXPECT_EQ(cams_.FindCamera(nullptr), nullptr);
    EXPECT_EQ(cams_.PlayerDefaultCamera(), cams_.VehicleSet()->Camera(Set::kTVCockpit));
}

TEST_F(CamManTest, ThePitCamerasHoldTheCameraBehindTheLetterbox) {
    cams_.SetMode(CamMan::kModeSwingman, false);
    cams_.StartCinematicView(CamMan::kModeLeftOfPits);
    EXPECT_EQ(cams_.GetMode(), CamMan::kModeLeftOfPits);
    EXPECT_EQ(cams_.VehicleSet()->CurrentKind(), Set::kLeftOfPits);
    EXPECT_TRUE(cams_.hold);
    EXPECT_EQ(gLetterbox.target, 1.0f);
    Frame(0.02f, {CamMan::kKeyOnboard});
    EXPECT_EQ(cams_.GetMode(), CamMan::kModeLeftOfPits) << "held";
    cams_.EndCinematicView();
    EXPECT_EQ(cams_.GetMode(), CamMan::kModeSwingman);
    EXPECT_FALSE(cams_.hold);
    EXPECT_EQ(gLetterbox.target, 0.0f);

    gPlayerFile.lockedPitCam.value = 0;
    cams_.StartCinematicView(CamMan::kModeRightOfPits);
    EXPECT_EQ(cams_.GetMode(), CamMan::kModeSwingman);
    EXPECT_FALSE(cams_.hold);
    gPlayerFile.lockedPitCam.value = 1;
    cams_.StartCinematicView(CamMan::kModeTV);
    EXPECT_FALSE(cams_.hold) << "only the pit views";
    EXPECT_EQ(cams_.SetMode(6, false), 1);
    EXPECT_EQ(cams_.SetMode(11, true), 1);
    EXPECT_EQ(cams_.GetMode(), CamMan::kModeSwingman);
}

TEST(LetterboxTest, TheBarsOpenAndCloseOverTheirTimes) {
    const double savedFrame = gClock.frameTime;
    gLetterbox.Init();
    gLetterbox.Open(0.75f);
    gClock.frameTime = 0.25;
    for (int i = 0; i < 2; ++i) {
        gLetterbox.Step();
    }
    EXPECT_NEAR(gLetterbox.fraction, 2.0f / 3.0f, 1e-5f);
    gLetterbox.Step();
    EXPECT_EQ(gLetterbox.fraction, 1.0f);
    EXPECT_NEAR(gLetterbox.BarFraction(), 0.1f, 1e-6f);
    gLetterbox.Close(0.5f);
    gLetterbox.Step();
    EXPECT_NEAR(gLetterbox.fraction, 0.5f, 1e-5f);
    gLetterbox.Step();
    EXPECT_EQ(gLetterbox.fraction, 0.0f);
    gLetterbox.Reset();
    EXPECT_FALSE(gLetterbox.initialised);

    // While bars show the broadcast HUD is hidden; it comes back when they are gone, or at a reset.
    static bool hud = true;
    const Letterbox::Links savedLinks = Letterbox::links;
    Letterbox::links.hudShown = [] { return hud; };
    Letterbox::links.setHud = [](bool shown) { hud = shown; };
    gLetterbox.Open(0.5f);
    gLetterbox.Step();
    EXPECT_TRUE(hud) << "no bars yet at the first step";
    gLetterbox.Step();
    EXPECT_FALSE(hud);
    gLetterbox.Close(0.0f);
    EXPECT_NEAR(gLetterbox.fraction, 0.75f, 1e-5f) << "one step at once, at one per second";
    for (int i = 0; i < 3; ++i) {
        gLetterbox.Step();
    }
    EXPECT_EQ(gLetterbox.fraction, 0.0f);
    EXPECT_FALSE(hud) << "the last bars were drawn";
    gLetterbox.Step();
    EXPECT_TRUE(hud);
    gLetterbox.Open(0.5f);
    gLetterbox.Step();
    gLetterbox.Step();
    EXPECT_FALSE(hud);
    gLetterbox.Reset();
    EXPECT_TRUE(hud);
    Letterbox::links = savedLinks;
    gClock.frameTime = savedFrame;
}

} // namespace

namespace {

TEST(TrackCameraPathTest, TheCameraFileTakesThePlaceOfTheSceneFilesExtension) {
    const struct {
        const char* scene;
        const char* path;
    } cases[] = {
        {"SEASONDATA\\CIRCUITS\\DEMO\\DEMO", "SEASONDATA\\CIRCUITS\\DEMO\\DEMO.CAM"},
        {"Circuits\\Oval\\Oval.scn", "Circuits\\Oval\\Oval.CAM"},
        // A dot in a folder name is not an extension.
        {"Circuits\\Ring.v2\\Ring", "Circuits\\Ring.v2\\Ring.CAM"},
        {"track", "track.CAM"},
    };
    for (const auto& c : cases) {
        char path[64];
        ASSERT_TRUE(CamMan::TrackCameraPath(c.scene, path, sizeof path)) << c.scene;
        EXPECT_STREQ(path, c.path);
    }
    char small[8];
    EXPECT_FALSE(CamMan::TrackCameraPath("LONGTRACK", small, sizeof small));
    EXPECT_FALSE(CamMan::TrackCameraPath(nullptr, small, sizeof small));
}

// The player's car put back into its garage takes the player's starting view again; other cars do not touch
// the cameras.
TEST_F(CameraTest, ThePlayersCarPlacedInItsGarageTakesTheStartingViewAgain) {
    const int saved = gCamMan.mode;
    VehicleSlot& other = AddCar(1, kControlAI);
    gPlayerFile.startingView.value = 1;
    gCamMan.mode = CamMan::kModeTV;
    other.PlaceAtStart(true);
    EXPECT_EQ(gCamMan.mode, CamMan::kModeTV);
    Player().PlaceAtStart(true);
    ASSERT_NE(Player().vehicle.pit.inPitLane, 0) << "placed in the garage";
    EXPECT_EQ(gCamMan.mode, CamMan::kModeCockpit);
    gCamMan.mode = saved;
}

} // namespace
