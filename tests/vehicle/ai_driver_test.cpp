// The computer drivers in the real session on the demo circuit, headless: the game's phases load the track
// and a field of AI-driven demo cars onto the grid, and the frame loop's managers (race control, the
// vehicle manager with its drivers) run with the session clock moved by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/config.h"
#include "core/trace_log.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/plrfile.h"
#include "game/random_table.h"
#include "game_support/adapter_identity.h"
#include "game_support/reset_menus.h"
#include "game_support/reset_race_control.h"
#include "gui/options.h"
#include "net/NetComm.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "session/game.h"
#include "temp_dir.h"
#include "track/ai_db.h"
#include "track/session_rules.h"
#include "track/weather.h"
#include "vehicle/dynman.h"

namespace {

namespace fs = std::filesystem;

constexpr double kFrame = 0.05; // s: twenty ticks, two of them all-car ticks

float Speed(const Vehicle& car) {
    return std::hypot(car.velocity[0], car.velocity[2]);
}

class AIDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path demo(VARONDA_DEMO_DIR);
        fs::copy_file(demo / "RuvoGT.ini", fs::path(dir_.Path()) / "RuvoGT.ini");
        fs::copy(demo / "SeasonData", fs::path(dir_.Path()) / "SeasonData", fs::copy_options::recursive);
        setenv("XDG_RUNTIME_DIR", dir_.Path().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        cwd_ = std::make_unique<ScopedCurrentDir>(dir_.Path());
        gGame = Game();
        ResetRaceControl();
        gGame.version = Game::kVersion;
        gGameDatabase.Clear();
        ResetMenus();
        gSession.netMode = NetComm::kModeOffline;
        gConfig.SetDefaults();
        gConfig.Load(nullptr);
        gConfig.SetVideoGuid(MachineAdapterIdentity().c_str());
        gTraceLog.ParseCommandLine("trace=1", gConfig.LogFolder());
        gOptions.ParseCommandLine("skipoptions");
        gRandomTable.SeedWith(1234, 5678);
    }

    void TearDown() override {
        if (started_) {
            gGame.Post();
        }
        if (entered_) {
            gGame.Exit();
        }
        gDynMan.aiDrivesPlayer = 0;
        gTraceLog.Close();
        cwd_.reset();
        gConfig.SetDefaults();
        ResetMenus();
        gGame = Game();
        ResetRaceControl();
    }

    // A race of `cars` computer-driven demo cars over `laps` laps, from its start lights (no
    // reconnaissance, grid walk or formation lap), on a fair dry day, without failures.
    void StartRace(int cars, int laps) {
        ASSERT_EQ(gGame.Enter(), 0);
        entered_ = true;
        ASSERT_EQ(gGame.Setup(), 0);
        PlayerFile& p = gPlayerFile;
        p.weather[0].value = static_cast<int32_t>(WeatherSetting::Sunny);
        p.failureRate[0].value = 0;
        p.reconnaissance[0].value = 0;
        p.gridWalkthrough[0].value = 0;
        p.formationLap[0].value = 0;
        p.raceLaps[0].value = laps;
        p.aiDriverStrength.value = 100;
        // Any car of the demo season's filter may be an opponent.
        for (StringEntry& allowed : p.allowedVehicles) {
            allowed.Set("");
        }
        gDynMan.aiDrivesPlayer = 1;
        gDynMan.vehicleCount = cars;
        gGame.sessionType = kSessionRace;
        ASSERT_EQ(gGame.Init(), 0);
        started_ = true;
        gGame.sessionType = kSessionRace;
        ASSERT_EQ(gGame.Restart(), 0);
        gGame.state = kStateRunning;
        ASSERT_EQ(gDynMan.vehicleCount, cars);
        for (int i = 0; i < cars; ++i) {
            ASSERT_EQ(gDynMan.slotList[i]->vehicle.control, kControlAI) << i;
        }
    }

    // One frame of the session's loop as the game runs it, without a display, the network or input.
    static void Frame() {
        gQueue1.Flush();
        gAIDatabase.Update();
        gSteward.Update();
        gDynMan.Update();
        gQueue2.Flush();
        gVidMan.AdvanceClock(kFrame);
        gWeather.Update();
    }

    TempDir dir_;
    std::unique_ptr<ScopedCurrentDir> cwd_;
    bool entered_ = false;
    bool started_ = false;
};

// The field waits on the grid with the brakes on until the lights go out, each car leaves one reaction
// delay after green, and every car laps the circuit and finishes the race.
TEST_F(AIDriverTest, AFieldLeavesTheGridAtTheLightsAndFinishesTheRace) {
    constexpr int kCars = 4;
    ASSERT_NO_FATAL_FAILURE(StartRace(kCars, 2));
    ASSERT_EQ(gSession.racePhase, kPhaseStartLights);
    float grid[kCars][3];
    for (int i = 0; i < kCars; ++i) {
        std::copy(std::begin(gDynMan.slotList[i]->vehicle.position),
                  std::end(gDynMan.slotList[i]->vehicle.position), grid[i]);
    }
    // Until green nobody moves.
    int frames = 0;
    while (gSession.racePhase == kPhaseStartLights && frames < 60 * 20) {
        Frame();
        ++frames;
        for (int i = 0; i < kCars; ++i) {
            const Vehicle& car = gDynMan.slotList[i]->vehicle;
            ASSERT_LT(std::hypot(car.position[0] - grid[i][0], car.position[2] - grid[i][2]), 0.2f)
                << "car " << i << " before green";
            ASSERT_EQ(gDynMan.slotList[i]->ai.driving, 0);
        }
    }
    ASSERT_EQ(gSession.racePhase, kPhaseRacing);
    const double green = gClock.sessionTime;
    // Everybody is released within its reaction delay (at most 0.3 s) and under way a few seconds later.
    while (gClock.sessionTime < green + 0.35) {
        Frame();
    }
    for (int i = 0; i < kCars; ++i) {
        EXPECT_EQ(gDynMan.slotList[i]->ai.driving, 1) << i;
        EXPECT_EQ(gDynMan.slotList[i]->scoring.penaltyCount, 0) << "no jump start " << i;
    }
    while (gClock.sessionTime < green + 4.0) {
        Frame();
    }
    for (int i = 0; i < kCars; ++i) {
        EXPECT_GT(Speed(gDynMan.slotList[i]->vehicle), 10.0f) << i;
    }
    // Two laps of a circuit of about 25 s each.
    while (gClock.sessionTime < green + 150.0 && !gSteward.AllFinished()) {
        Frame();
    }
    for (int i = 0; i < kCars; ++i) {
        const VehicleSlot& slot = *gDynMan.slotList[i];
        EXPECT_EQ(slot.scoring.status, VehicleScoring::kStatusFinished) << i;
        EXPECT_GE(slot.scoring.laps, 2) << i;
        EXPECT_GT(slot.scoring.best[0], 0.0f) << i;
    }
}

} // namespace
