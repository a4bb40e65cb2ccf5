#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/config.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "game_support/demo_game_scope.h"
#include "game_support/reset_menus.h"
#include "game_support/reset_race_control.h"
#include "gui/options.h"
#include "physics/ground/hat_tree.h"
#include "presentation/specialfx.h"
#include "session/game.h"
#include "track/ai_db.h"
#include "track/weather.h"
#include "vehicle/dynman.h"
#include "vehicle/hat_ground.h"

namespace {

// The game's session on a scratch copy of the demo content with the demo car in the player's slot: the
// track's AI file is read at Init, the first car restarted builds the speed profile, and the session places
// the car at its start: its garage spot in practice, its grid slot in a race before the start.
class AISessionTest : public ::testing::Test {
protected:
    void SetUp() override { scope_ = std::make_unique<DemoGameScope>(1, true); }

    void TearDown() override {
        scope_.reset();
        gAIDatabase = AIDatabase();
        gWeather.fog = WeatherFog();
    }

    std::unique_ptr<DemoGameScope> scope_;
};

TEST_F(AISessionTest, TheDemoCarStartsAtItsSpotOnTheTrackAndTheFirstCarBuildsTheSpeeds) {
    const struct {
        const char* session;
        int type;
        int phase;
        bool grid;
    } cases[] = {{"practice", kSessionPractice1, kPhaseBeforeStart, false},
                 {"race on the grid", kSessionRace, kPhaseGridWalk, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.session);
        ASSERT_EQ(gGame.Enter(), 0);
        ASSERT_EQ(gGame.Setup(), 0);
        VehicleSlot& slot = gDynMan.slots[0];
        slot.SetEntryByFile("DEMO");
        ASSERT_GE(slot.entryIndex, 0);
        slot.vehicle.SetControl(kControlLocal, false);
        // The player's car alone: its start and the speed profile are what is checked, and the demo field
        // would only load twice.
        gDynMan.vehicleCount = 1;
        gDynMan.BuildVehicleList();
        // A fixed fair day: the profile's random or season weather, drawn from tables the game seeds from the
        // clock, now and then wets the race, and the wet speeds put the lap near 100 s.
        const int32_t savedWeather = gPlayerFile.weather[0].value;
        gPlayerFile.weather[0].value = static_cast<int32_t>(WeatherSetting::Sunny);
        ASSERT_EQ(gGame.Init(), 0);
        // The main loop's 626 points, the pit lane's 141 and a spur to each of the 12 pit boxes.
        ASSERT_EQ(gAIDatabase.WaypointCount(), 626 + 141 + 12) << "the demo track's AI file";
        EXPECT_FLOAT_EQ(gAIDatabase.estimatedLapTime, -1.0f);
        gGame.sessionType = c.type;
        gGame.racePhase = c.phase;
        ASSERT_EQ(gGame.Restart(), 0);

        // The player's car at its start.
        const Vehicle& car = slot.vehicle;
        const SpotPose spot = c.grid ? gAIDatabase.GetGridSlot(slot.scoring.gridPosition - 1)
                                     : gAIDatabase.GetGarageSpotPose(slot.pitIndex, slot.garageIndex);
        ASSERT_TRUE(PoseIsSet(spot));
        float reference[3];
        EulerAngles angles;
        car.GetPose(reference, angles);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(reference[i], spot.position[i], 1e-3f) << i;
        }
        EXPECT_FLOAT_EQ(angles.yaw, spot.angles.yaw);
        // On the ground of the track, by the pit lane or on the main track.
        HatQuery query;
        query.x = reference[0];
        query.y = reference[1];
        query.z = reference[2];
        query.riseLimit = 1.0;
        ASSERT_NE(gHatTree.GetHeight(query), nullptr);
        EXPECT_NEAR(query.height, reference[1], 0.05);
        Waypoint* at = slot.vehicle.GetCurrentWaypoint();
        ASSERT_NE(at, nullptr);
        EXPECT_EQ(at->branchId, c.grid ? 0 : 1);

        // The speed profile of the first car restarted, its grip tables back to the driving ones.
        EXPECT_GT(gAIDatabase.estimatedLapTime, 40.0f);
        EXPECT_LT(gAIDatabase.estimatedLapTime, 90.0f);
        const LightGripTables used = car.gripTables;
        slot.vehicle.BuildGripTables(false);
        EXPECT_EQ(std::memcmp(&used, &car.gripTables, sizeof used), 0);
        auto speedAt = [](float lapDistance) {
            for (const Waypoint& w : gAIDatabase.waypoints) {
                if (w.branchId == 0 && std::fabs(w.lapDistance - lapDistance) < 0.5f) {
                    return w.reachableSpeed;
                }
            }
            return -1.0f;
        };
        EXPECT_GT(speedAt(250.0f), speedAt(275.0f));
        EXPECT_GT(speedAt(275.0f), speedAt(295.0f)) << "braking for the hairpin";
        // The AI grips from the road under the first grid slot.
        ASSERT_NE(gSpecialFX.gridMaterial, nullptr);
        EXPECT_STREQ(gSpecialFX.gridMaterial->names.Text(), "TRK_ROAD");

        gGame.Post();
        gPlayerFile.weather[0].value = savedWeather;
        EXPECT_EQ(gAIDatabase.WaypointCount(), 0);
        gGame.Exit();
        gGame = Game();
        ResetRaceControl();
        gGame.version = Game::kVersion;
        ResetMenus();
        gOptions.ParseCommandLine("skipoptions");
    }
}

} // namespace
