// The computer drivers in the real session on the demo circuit, headless: the game's phases load the track
// and a field of AI-driven demo cars onto the grid, and the frame loop's managers (race control, the
// vehicle manager with its drivers) run with the session clock moved by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "allocation_counter.h"
#include "core/config.h"
#include "core/name_tree.h"
#include "core/trace_log.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/plrfile.h"
#include "game/random_table.h"
#include "game/setup.h"
#include "game_support/adapter_identity.h"
#include "game_support/reset_menus.h"
#include "game_support/reset_race_control.h"
#include "gui/options.h"
#include "lib/demo_car.h"
#include "net/NetComm.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "session/game.h"
#include "slots_fixture.h"
#include "temp_dir.h"
#include "track/ai_db.h"
#include "track/session_rules.h"
#include "track/weather.h"
#include "vehicle/dynman.h"
#include "vehicle/opponents.h"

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
        // The game seeded its random source from the clock: the race is the same every run from here.
        gRandomTable.SeedWith(1234, 5678);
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

    // One frame of the session's loop as the game runs it, without a display, the network or input. The
    // heap allocations of its physics ticks (the drivers' steps among them) are added to tickAllocations.
    static void Frame() {
        gQueue1.Flush();
        gAIDatabase.Update();
        gSteward.Update();
        const bool counted = AllocationCounter::Available();
        if (counted) {
            AllocationCounter::Arm();
        }
        gDynMan.Update();
        if (counted) {
            tickAllocations += AllocationCounter::Disarm();
        }
        gQueue2.Flush();
        gVidMan.AdvanceClock(kFrame);
        gWeather.Update();
    }

    static inline long tickAllocations = 0;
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
    // The demo season's drivers, each with the pace of their talents.
    std::set<std::string> drivers;
    float slowest = 10.0f;
    float fastest = 0.0f;
    for (int i = 0; i < kCars; ++i) {
        const VehicleSlot& slot = *gDynMan.slotList[i];
        drivers.insert(slot.driverName);
        slowest = std::min(slowest, slot.ai.basePace);
        fastest = std::max(fastest, slot.ai.basePace);
    }
    EXPECT_GE(drivers.size(), 2u);
    EXPECT_LT(slowest, fastest);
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
    // Under way, the ticks allocate nothing.
    tickAllocations = 0;
    for (int i = 0; i < kCars; ++i) {
        EXPECT_GT(Speed(gDynMan.slotList[i]->vehicle), 10.0f) << i;
    }
    // Two laps of a circuit of about 25 s each.
    while (gClock.sessionTime < green + 150.0 && !gSteward.AllFinished()) {
        Frame();
    }
    EXPECT_EQ(tickAllocations, 0) << "heap allocations in the physics ticks";
    for (int i = 0; i < kCars; ++i) {
        const VehicleSlot& slot = *gDynMan.slotList[i];
        EXPECT_EQ(slot.scoring.status, VehicleScoring::kStatusFinished) << i;
        EXPECT_GE(slot.scoring.laps, 2) << i;
        EXPECT_GT(slot.scoring.best[0], 0.0f) << i;
    }
}

// The start hold of one car without a session: the reaction delay, the launch against the brake.
class AIStartHoldTest : public SlotsTest {
protected:
    void SetUp() override {
        SlotsTest::SetUp();
        saved_ = AIDriver::links;
        AIDriver::links = AIDriverLinks();
        gSession.sessionType = kSessionRace;
    }
    void TearDown() override {
        AIDriver::links = saved_;
        SlotsTest::TearDown();
    }
    // An AI car whose driver acted on the start lights and holds it.
    static VehicleSlot& HeldCar() {
        VehicleSlot& slot = AddCar(3, kControlAI);
        slot.ai.SetOwner(&slot);
        slot.ai.actedPhase = kPhaseStartLights;
        return slot;
    }
    static void Step(VehicleSlot& slot) {
        gClock.sessionTime += AIDriver::kStep;
        slot.ai.Update();
    }
    AIDriverLinks saved_;
};

TEST_F(AIStartHoldTest, AReactionDelayOf021SecondsReleasesTheCarOnTheNinthStepAfterGreen) {
    VehicleSlot& slot = HeldCar();
    gSession.racePhase = kPhaseRacing;
    slot.ai.reactionTimer = 0.21f;
    int steps = 0;
    while (slot.ai.driving == 0 && steps < 40) {
        Step(slot);
        ++steps;
        if (slot.ai.driving == 0) {
            EXPECT_EQ(slot.vehicle.brake, 1.0f);
        }
    }
    EXPECT_EQ(steps, 9);
    EXPECT_EQ(slot.ai.actedPhase, kPhaseRacing);
    // A new delay is drawn for the next phase change.
    EXPECT_GT(slot.ai.reactionTimer, 0.0f);
}

TEST_F(AIStartHoldTest, UnderTheLightsTheCarBlipsThenHoldsItsLaunchSpeedAgainstTheBrake) {
    VehicleSlot& slot = HeldCar();
    gSession.racePhase = kPhaseStartLights;
    static float lightsOn = 0.0f;
    AIDriver::links.lightsOnTime = [] { return lightsOn; };
    Vehicle& car = slot.vehicle;
    car.launchSpeed = 800.0f;
    // Before the lights and in their first 0.2 s: blips of at most 0.949.
    lightsOn = 3.4028235e38f;
    float most = 0.0f;
    for (int i = 0; i < 200; ++i) {
        Step(slot);
        most = std::max(most, car.throttle);
        EXPECT_LE(car.throttle, 0.949f);
        EXPECT_EQ(car.brake, 1.0f);
    }
    EXPECT_GT(most, 0.0f);
    EXPECT_EQ(AIDriver::startFlag, 1);
    // Half way through the 1.8 s after that the divisor is 750: (800 - rpm) / 750 + 0.5.
    lightsOn = static_cast<float>(gClock.sessionTime) - 0.2f - 0.9f;
    const struct {
        float engineSpeed;
        float throttle;
    } cases[] = {{300.0f, 1.0f}, {700.0f, 100.0f / 750.0f + 0.5f}, {1300.0f, 0.0f}};
    for (const auto& c : cases) {
        car.engineSpeed = c.engineSpeed;
        slot.ai.Update();
        EXPECT_NEAR(car.throttle, c.throttle, 2e-3f) << c.engineSpeed;
        EXPECT_EQ(car.brake, 1.0f);
        EXPECT_EQ(car.steering, 0.0f);
    }
}

// The demo season's field as the game reads it: twenty cars of ten teams, each car's vehicle file with its
// team, number and driver, and that driver's talents in the season's database. The player's car and 19
// opponents fill the grid once; a larger grid takes the entries again.
TEST_F(AIDriverTest, TheDemoFieldIsTwentyCarsEachWithItsTeamDriverAndTalents) {
    ASSERT_EQ(gGame.Enter(), 0);
    entered_ = true;
    ASSERT_EQ(gGame.Setup(), 0);
    const std::vector<tools::DemoCarEntry>& cars = tools::DemoCarEntries();
    ASSERT_EQ(cars.size(), 20u);
    ASSERT_EQ(gVehicleList.Count(), 20);
    std::set<std::string> drivers;
    std::map<std::string, int> teams;
    for (int i = 0; i < gVehicleList.Count(); ++i) {
        // The catalogue is in car-number order, as the field is.
        const VehicleEntry& entry = *gVehicleList.Entry(i);
        const tools::DemoCarEntry& car = cars[static_cast<size_t>(i)];
        SCOPED_TRACE(car.file);
        const std::string file = entry.vehicleFile.Text();
        // The catalogue keeps the path upper-cased.
        std::string stem = std::string(car.file) + ".VEH";
        std::transform(stem.begin(), stem.end(), stem.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        ASSERT_GE(file.size(), stem.size());
        EXPECT_EQ(file.substr(file.size() - stem.size()), stem);
        EXPECT_EQ(std::string(entry.number), std::to_string(car.number));
        EXPECT_STREQ(entry.team, tools::DemoTeams()[static_cast<size_t>(car.team)].name);
        EXPECT_STREQ(entry.driver, car.driver);
        drivers.insert(entry.driver);
        ++teams[entry.team];
        const NameTreeNode* talents = gGameDatabase.Find(entry.driver);
        ASSERT_NE(talents, nullptr) << entry.driver << " has no talents";
        const struct {
            const char* key;
            double value;
        } keys[] = {{"RaceAbility", static_cast<double>(car.talents.raceAbility)},
                    {"QualifyingAbility", static_cast<double>(car.talents.qualifyingAbility)},
                    {"StartsDry", static_cast<double>(car.talents.startsDry)},
                    {"StartStalls", car.talents.startStalls},
                    {"TrackAggression", car.talents.aggression}};
        for (const auto& k : keys) {
            const NameTreeNode* value = talents->FindChild(k.key);
            ASSERT_NE(value, nullptr) << k.key;
            EXPECT_DOUBLE_EQ(std::atof(value->GetValue()), k.value) << k.key;
        }
    }
    EXPECT_EQ(drivers.size(), 20u);
    ASSERT_EQ(teams.size(), 10u);
    for (const auto& [team, count] : teams) {
        EXPECT_EQ(count, 2) << team;
    }

    const std::string player = gVehicleList.Entry(0)->vehicleFile.Text();
    gRandomTable.SeedWith(1234, 5678);
    const struct {
        int opponents;
        int timesEach; // how often each of the 19 other cars is picked at least
    } grids[] = {{19, 1}, {103, 5}};
    for (const auto& grid : grids) {
        SCOPED_TRACE(grid.opponents);
        OpponentList opponents;
        ASSERT_EQ(opponents.Pick(grid.opponents, player.c_str(), "Demo"), grid.opponents);
        std::map<int, int> picked;
        for (int i = 0; i < opponents.Count(); ++i) {
            ++picked[opponents.GetEntryIndex(i)];
        }
        EXPECT_EQ(picked.count(0), 0u) << "the player's car is not an opponent";
        EXPECT_EQ(picked.size(), 19u);
        for (const auto& [index, times] : picked) {
            EXPECT_GE(times, grid.timesEach) << index;
            EXPECT_LE(times, grid.timesEach + 1) << index;
        }
    }
}

// A car thrown into a slide (turned 1.5 rad from where it is going at speed) brakes to a stop (mode 1), then
// drives on; a car put nose-first against the wall, which cannot drive on, reverses out (mode 6), stops (mode
// 7) and drives on. Both finish the race.
TEST_F(AIDriverTest, ACarRecoversFromASpinAndFromBeingStuckAgainstTheWall) {
    const struct {
        const char* name;
        int32_t recovery; // the mode that must be seen
    } cases[] = {{"spin", AIDriver::kModeSpin}, {"stuck", AIDriver::kModeReversing}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(StartRace(1, 1));
        VehicleSlot& slot = *gDynMan.slotList[0];
        Vehicle& car = slot.vehicle;
        while (gSession.racePhase != kPhaseRacing || gClock.sessionTime < gSessionRules.phaseStart + 6.0) {
            Frame();
        }
        ASSERT_GT(Speed(car), 20.0f);
        float position[3];
        EulerAngles angles;
        car.GetPose(position, angles);
        if (c.recovery == AIDriver::kModeSpin) {
            angles.yaw += 1.5f;
            car.SetPose(position, angles);
        } else {
            // Beside the path, nose to the wall on the right.
            Waypoint* w = gAIDatabase.FindNearestOnBranch(car.position, 0);
            ASSERT_NE(w, nullptr);
            const float out = w->drivableWidths[1] - 1.6f;
            position[0] = w->position[0] + out * w->lateral[0];
            position[2] = w->position[2] + out * w->lateral[2];
            angles.yaw = std::atan2(-w->lateral[0], -w->lateral[2]);
            car.StopMotion();
            car.SetPose(position, angles);
        }
        bool seen = false;
        bool reverse = false;
        bool resumed = false;
        const double from = gClock.sessionTime;
        while (gClock.sessionTime < from + 120.0 && !gSteward.AllFinished()) {
            Frame();
            seen = seen || slot.ai.mode == c.recovery;
            reverse = reverse || car.gear == -1;
            resumed = resumed || (seen && slot.ai.mode == AIDriver::kModeDriving && Speed(car) > 15.0f);
        }
        EXPECT_TRUE(seen);
        if (c.recovery == AIDriver::kModeReversing) {
            EXPECT_TRUE(reverse);
        }
        EXPECT_TRUE(resumed);
        EXPECT_EQ(slot.scoring.status, VehicleScoring::kStatusFinished);
        gGame.Post();
        gGame.Exit();
        started_ = entered_ = false;
        gGame = Game();
        ResetRaceControl();
        gGame.version = Game::kVersion;
        ResetMenus();
        gOptions.ParseCommandLine("skipoptions");
    }
}

} // namespace
