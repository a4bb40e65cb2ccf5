#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "audio/sound.h"
#include "core/config.h"
#include "core/trace_log.h"
#include "engine/view.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "game_support/demo_game_scope.h"
#include "presentation/camera.h"
#include "presentation/cinematic_script.h"
#include "presentation/local_camera_set.h"
#include "presentation/trackside_cameras.h"
#include "race/steward.h"
#include "session/game.h"
#include "temp_dir.h"
#include "track/ai_db.h"
#include "vehicle/dynman.h"

namespace fs = std::filesystem;

namespace {

// The game's session on a scratch copy of the demo content (track, car, default cameras), as the demo
// script runs it: the cameras the player switches with the camera keys while the demo car stands on the
// track.
class DemoCamerasTest : public ::testing::Test {
protected:
    void TearDown() override { gHWInput.keyboard.eventCount = 0; }

    // One camera frame with these key events.
    static void Frame(std::initializer_list<uint16_t> keys = {}) {
        Keyboard& keyboard = gHWInput.keyboard;
        keyboard.eventCount = 0;
        for (uint16_t key : keys) {
            keyboard.AddEvent(key);
        }
        gClock.frameTime = 0.02;
        gClock.scaledFrameTime = 0.02;
        gCamMan.Update();
        keyboard.eventCount = 0;
    }

    // The eye of the main view in the frame of the car's meshes (the car's axes, the origin on the ground
    // under the car), where the car's eye point and camera offsets are given.
    static void EyeInCarFrame(float (&local)[3]) {
        const View* view = gCamMan.ActiveView();
        const Vehicle& car = gDynMan.viewed->vehicle;
        float d[3];
        for (int i = 0; i < 3; ++i) {
            d[i] = -view->position[i] - car.position[i];
        }
        for (int i = 0; i < 3; ++i) {
            local[i] = car.orientation.m[0][i] * d[0] + car.orientation.m[1][i] * d[1] +
                       car.orientation.m[2][i] * d[2] - car.geometry.graphicsOffset[i];
        }
    }

    DemoGameScope game_{1, true};
};

TEST_F(DemoCamerasTest, TheCameraKeysSwitchCockpitChaseAndTracksideViewsOfTheDemoCar) {
    ASSERT_EQ(gGame.Enter(), 0);
    ASSERT_EQ(gGame.Setup(), 0);
    // The demo car in the player's slot, as the front end puts it there.
    VehicleSlot& slot = gDynMan.slots[0];
    slot.SetEntryByFile("DEMO");
    ASSERT_GE(slot.entryIndex, 0);
    slot.vehicle.SetControl(kControlLocal, false);
    // The demo car alone: the cameras are the player's, and the demo field would only load.
    gDynMan.vehicleCount = 1;
    gDynMan.BuildVehicleList();
    // A race weekend's first session (practice) starts the car in its garage.
    gPlayerFile.settingsType.value = static_cast<int32_t>(GameMode::Race);
    ASSERT_EQ(gGame.Init(), 0);
    ASSERT_EQ(gGame.Restart(), 0);
    ASSERT_NE(gDynMan.viewed, nullptr);
    ASSERT_NE(gCamMan.mainView, nullptr) << "the demo track names its main view MAINVIEW";
    EXPECT_EQ(gCamMan.ActiveSet(), gCamMan.VehicleSet());
    // The demo's default camera file and the track's camera file.
    LocalCameraSet* vehicles = gCamMan.VehicleSet();
    EXPECT_EQ(vehicles->ExtraCount(), 2);
    EXPECT_EQ(vehicles->Camera(LocalCameraSet::kSwingman)->radius, 6.0f);
    // One tracking camera about every 250 m round the lap and one on rails, one static camera high over the
    // hairpin.
    EXPECT_EQ(gCamMan.TrackingSet()->Count(), 13 + 1);
    EXPECT_EQ(gCamMan.StaticSet()->Count(), 1);
    Frame();

    // Insert twice from the TV cockpit: the nose, then the cockpit at the driver's eye.
    Frame({CamMan::kKeyOnboard});
    Frame({CamMan::kKeyOnboard});
    Frame();
    ASSERT_EQ(gCamMan.GetMode(), CamMan::kModeCockpit);
    EXPECT_TRUE(gCamMan.IsCockpitShown());
    float eye[3];
    EyeInCarFrame(eye);
    EXPECT_NEAR(eye[0], 0.0f, 1e-3f);
    EXPECT_NEAR(eye[1], 0.72f, 1e-3f);
    EXPECT_NEAR(eye[2], -0.35f, 1e-3f);

    // The session starts in the garage, where the chase camera waits for the pit lane's end.
    ASSERT_NE(gDynMan.viewed->vehicle.pit.inPitLane, 0);
    Frame({CamMan::kKeySwingman});
    EXPECT_EQ(gCamMan.GetMode(), CamMan::kModeCockpit);
    EXPECT_EQ(gCamMan.rememberedMode, CamMan::kModeSwingman);
    // Out on the track, Page Up gives the chase camera, 6 m behind and above the car, looking along it.
    gDynMan.viewed->vehicle.pit.inPitLane = 0;
    gCamMan.RestoreCockpitMode();
    Frame();
    ASSERT_EQ(gCamMan.GetMode(), CamMan::kModeSwingman);
    Frame({CamMan::kKeyOnboard});
    Frame({CamMan::kKeySwingman});
    Frame();
    ASSERT_EQ(gCamMan.GetMode(), CamMan::kModeSwingman);
    EyeInCarFrame(eye);
    EXPECT_NEAR(eye[2] + 0.35f, 6.0f * std::cos(0.2f), 1e-2f) << "behind (+z is the car's rear)";
    EXPECT_NEAR(eye[1] - 0.72f, 6.0f * std::sin(0.2f), 1e-2f) << "above";

    // Page Down: a trackside camera, outside the circuit, turning to look at the car.
    Frame({CamMan::kKeyTV});
    for (int i = 0; i < 100; ++i) {
        Frame();
    }
    ASSERT_EQ(gCamMan.GetMode(), CamMan::kModeTV);
    const CameraDef* trackside = gCamMan.CurrentCameraOf();
    ASSERT_NE(trackside, nullptr);
    EXPECT_NE(trackside->type, CameraDef::kTypeVehicle);
    float m[16];
    gCamMan.ActiveView()->GetMatrix(m);
    const View* view = gCamMan.ActiveView();
    const Vehicle& car = gDynMan.viewed->vehicle;
    float toCar[3];
    float length = 0.0f;
    for (int i = 0; i < 3; ++i) {
        toCar[i] = car.position[i] + view->position[i];
        length += toCar[i] * toCar[i];
    }
    length = std::sqrt(length);
    ASSERT_GT(length, 5.0f);
    const float facing = (m[2] * toCar[0] + m[6] * toCar[1] + m[10] * toCar[2]) / length;
    EXPECT_GT(facing, 0.99f) << "the car is in the middle of the picture";

    gGame.Post();
    EXPECT_EQ(gCamMan.ActiveSet(), nullptr);
    gGame.Exit();
}

// A quick race with the grid walk-through on: race control prepares the circuit's pre-race script (the
// demo's Demo.cin beside its scene) and runs it in the grid phase: it cuts between the circuit's cameras,
// walks the grid with its own camera and ends with the player's camera again.
TEST_F(DemoCamerasTest, TheDemoCircuitsPreRaceScriptRunsToItsEndInTheGridPhase) {
    PlayerFile& p = gPlayerFile;
    const auto saved = std::make_tuple(p.gridWalkthrough[0].value, p.reconnaissance[0].value,
                                       p.formationLap[0].value, p.settingsType.value);
    ASSERT_EQ(gGame.Enter(), 0);
    ASSERT_EQ(gGame.Setup(), 0);
    VehicleSlot& slot = gDynMan.slots[0];
    slot.SetEntryByFile("DEMO");
    ASSERT_GE(slot.entryIndex, 0);
    slot.vehicle.SetControl(kControlLocal, false);
    p.settingsType.value = static_cast<int32_t>(GameMode::QuickRace);
    p.gridWalkthrough[0].value = 1;
    p.reconnaissance[0].value = 0;
    p.formationLap[0].value = 0;
    // A short grid of three: the walk pauses at every car while its driver is named.
    gDynMan.vehicleCount = 3;
    gDynMan.BuildVehicleList();
    ASSERT_EQ(gGame.Init(), 0);
    ASSERT_EQ(gGame.Restart(), 0);
    ASSERT_EQ(gSession.racePhase, kPhaseGridWalk);
    EXPECT_EQ(gCinematicScript.state, CinematicScript::kPrepared);
    CameraDef* player = gCamMan.PlayerDefaultCamera();

    // The frames of the game loop: race control, the message queue's dispatch, the cameras, the clock.
    std::set<std::string> shown;
    std::vector<std::array<float, 3>> walk;
    bool heldDuringScript = false;
    int frames = 0;
    for (; frames < 2000 && gSession.racePhase == kPhaseGridWalk; ++frames) {
        gClock.frameTime = 0.05;
        gClock.scaledFrameTime = 0.05;
        gSteward.Update();
        gQueue2.Flush();
        gCamMan.Update();
        gSound.Update();
        gClock.sessionTime += 0.05;
        gClock.runTime += 0.05;
        heldDuringScript = heldDuringScript || gCamMan.hold;
        if (const CameraDef* camera = gCamMan.CurrentCameraOf()) {
            shown.insert(camera->name.Text());
            if (std::strcmp(camera->name.Text(), "GRIDWALK_CAM") == 0) {
                const View* view = gCamMan.ActiveView();
                walk.push_back({-view->position[0], -view->position[1], -view->position[2]});
            }
        }
    }
    EXPECT_TRUE(heldDuringScript);
    // The grid walk's eye goes down the grid at a person's eye height over the middle between the slots: it
    // comes down onto the line through the midpoints of neighbouring slots from behind the first, then every
    // pose lies on that line 0.65 m above it, and the walk gets at least to the last car.
    ASSERT_FALSE(walk.empty());
    std::vector<std::array<float, 3>> middles;
    for (int n = 0; n < gDynMan.vehicleCount + 3; ++n) {
        const SpotPose a = gAIDatabase.GetGridSlot(n);
        const SpotPose b = gAIDatabase.GetGridSlot(n + 1);
        middles.push_back({0.5f * (a.position[0] + b.position[0]), 0.5f * (a.position[1] + b.position[1]),
                           0.5f * (a.position[2] + b.position[2])});
    }
    // Where the eye lies against the segment from a to b: along it (0..1 on it), beside it, above it.
    struct Place {
        float along;
        float across;
        float height;
    };
    const auto placeOn = [](const std::array<float, 3>& e, const std::array<float, 3>& a,
                            const std::array<float, 3>& b) {
        const float dx = b[0] - a[0];
        const float dz = b[2] - a[2];
        const float t = ((e[0] - a[0]) * dx + (e[2] - a[2]) * dz) / (dx * dx + dz * dz);
        return Place{t, std::fabs((e[0] - a[0]) * dz - (e[2] - a[2]) * dx) / std::hypot(dx, dz),
                     e[1] - (a[1] + t * (b[1] - a[1]))};
    };
    int furthest = -1;
    float leadHeight = 1e30f;
    for (size_t k = 0; k < walk.size(); k += 5) {
        SCOPED_TRACE(k);
        const auto& e = walk[k];
        int segment = -1;
        for (size_t m = 0; m + 1 < middles.size() && segment < 0; ++m) {
            const Place at = placeOn(e, middles[m], middles[m + 1]);
            if (at.along >= 0.0f && at.along <= 1.0f && at.across < 0.5f) {
                segment = static_cast<int>(m);
                EXPECT_LT(at.across, 0.05f);
                EXPECT_NEAR(at.height, 0.65f, 0.03f);
            }
        }
        if (segment < 0) {
            // The lead-in, behind the first midpoint on the grid's line, coming down.
            const Place at = placeOn(e, middles[0], middles[1]);
            EXPECT_LT(at.along, 0.0f);
            EXPECT_LT(at.across, 0.05f);
            EXPECT_GT(at.height, 0.6f);
            EXPECT_LT(at.height, 2.95f);
            EXPECT_LE(at.height, leadHeight + 1e-3f);
            leadHeight = at.height;
            EXPECT_EQ(furthest, -1) << "the lead-in comes first";
        }
        furthest = std::max(furthest, segment);
    }
    EXPECT_GE(furthest, gDynMan.vehicleCount - 2);
    for (const char* camera : {"TURNHIGH", "TV01", "TV02", "TV03", "GRIDWALK_CAM"}) {
        EXPECT_EQ(shown.count(camera), 1u) << camera;
    }
    // The script's end, not the grid phase's five minutes, moved the race on to the start lights, where the
    // player's camera comes back.
    EXPECT_EQ(gSession.racePhase, kPhaseStartLights);
    EXPECT_LT(static_cast<float>(frames) * 0.05f, 60.0f);
    EXPECT_EQ(gCinematicScript.state, CinematicScript::kReset);
    for (int i = 0; i < 2; ++i) {
        gSteward.Update();
        gQueue2.Flush();
        gCamMan.Update();
    }
    EXPECT_FALSE(gCamMan.hold);
    EXPECT_EQ(gCamMan.CurrentCameraOf(), player);
    EXPECT_EQ(gDynMan.viewed, &slot);

    gGame.Post();
    gGame.Exit();
    std::tie(p.gridWalkthrough[0].value, p.reconnaissance[0].value, p.formationLap[0].value,
             p.settingsType.value) = saved;
}

} // namespace
