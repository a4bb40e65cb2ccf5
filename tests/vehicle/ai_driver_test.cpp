// The computer drivers in the real session on the demo circuit, headless: the game's phases load the track
// and a field of AI-driven demo cars onto the grid, and the frame loop's managers (race control, the
// vehicle manager with its drivers) run with the session clock moved by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "core/config.h"
#include "core/name_tree.h"
#include "engine/shadow_caster.h"
#include "game/commentary_stats.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/plrfile.h"
#include "game/random_table.h"
#include "game/setup.h"
#include "game_support/demo_game_scope.h"
#include "game_support/reset_menus.h"
#include "game_support/reset_race_control.h"
#include "gui/options.h"
#include "lib/demo_car.h"
#include "physics/tire/tire_manager.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "session/game.h"
#include "slots_fixture.h"
#include "track/ai_db.h"
#include "track/session_rules.h"
#include "track/weather.h"
#include "vehicle/dynman.h"
#include "vehicle/opponents.h"

namespace {

constexpr double kFrame = 0.05; // s: twenty ticks, two of them all-car ticks

float Speed(const Vehicle& car) {
    return std::hypot(car.velocity[0], car.velocity[2]);
}

class AIDriverTest : public ::testing::Test {
protected:
    void SetUp() override { scope_ = std::make_unique<DemoGameScope>(1); }

    void TearDown() override {
        if (started_) {
            gGame.Post();
        }
        if (entered_) {
            gGame.Exit();
        }
        gDynMan.aiDrivesPlayer = 0;
        scope_.reset();
    }

    // A race of `cars` computer-driven demo cars over `laps` laps, from its start lights (no
    // reconnaissance, grid walk or formation lap), on a fair dry day, without failures.
    void StartRace(int cars, int laps) { StartSession(cars, laps, kSessionRace, false); }

    // The same for a session of any type, a race with or without its reconnaissance.
    void StartSession(int cars, int laps, int32_t session, bool reconnaissance,
                      int32_t weather = static_cast<int32_t>(WeatherSetting::Sunny), int32_t strength = 100) {
        ASSERT_EQ(gGame.Enter(), 0);
        entered_ = true;
        ASSERT_EQ(gGame.Setup(), 0);
        PlayerFile& p = gPlayerFile;
        // A quick race, whatever game mode an earlier suite left (a test day may send the field home).
        p.settingsType.value = static_cast<int32_t>(GameMode::QuickRace);
        p.weather[0].value = weather;
        p.failureRate[0].value = 0;
        p.reconnaissance[0].value = reconnaissance ? 1 : 0;
        p.gridWalkthrough[0].value = 0;
        p.formationLap[0].value = 0;
        p.raceLaps[0].value = laps;
        p.aiDriverStrength.value = strength;
        // Any car of the demo season's filter may be an opponent.
        for (StringEntry& allowed : p.allowedVehicles) {
            allowed.Set("");
        }
        gDynMan.aiDrivesPlayer = 1;
        gDynMan.vehicleCount = cars;
        // The game seeded its random source from the clock: the race is the same every run from here.
        gRandomTable.SeedWith(1234, 5678);
        gGame.sessionType = session;
        ASSERT_EQ(gGame.Init(), 0);
        started_ = true;
        gGame.sessionType = session;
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
    std::unique_ptr<DemoGameScope> scope_;
    bool entered_ = false;
    bool started_ = false;
};

// The field waits on the grid with the brakes on until the lights go out, each car leaves one reaction
// delay after green, and every car laps the circuit and finishes the race.
TEST_F(AIDriverTest, AFieldLeavesTheGridAtTheLightsAndFinishesTheRace) {
    constexpr int kCars = 4;
    const int32_t shadowTextures = ShadowTextureBuilds();
    ASSERT_NO_FATAL_FAILURE(StartRace(kCars, 2));
    ASSERT_EQ(gSession.racePhase, kPhaseStartLights);
    // The cars cast their shadows into one atlas: made with the track, again with the first car, then once
    // for the whole field, not each time the cars loaded one by one outgrow it.
    EXPECT_EQ(ShadowTextureBuilds() - shadowTextures, 3);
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
        // The odds a race the player leaves is finished by (percent): a few crashes and breakdowns for each
        // driver, as in a real field, not the defaults of a driver without them (10 and 60), which put half
        // the field out of a short race.
        const NameTreeNode* crash = talents->FindChild("Crash");
        const NameTreeNode* completedLaps = talents->FindChild("CompletedLaps%");
        ASSERT_NE(crash, nullptr);
        ASSERT_NE(completedLaps, nullptr);
        EXPECT_LE(std::atof(crash->GetValue()), 6.0);
        EXPECT_GE(std::atof(completedLaps->GetValue()), 90.0);
        // The selection's facts of the driver, and of the team on its car.
        for (const char* fact :
             {"Nationality", "DateOfBirth", "Starts", "Poles", "Wins", "DriversChampionships"}) {
            const NameTreeNode* value = talents->FindChild(fact);
            ASSERT_NE(value, nullptr) << fact;
            EXPECT_STRNE(value->GetValue(), "") << fact;
        }
        EXPECT_STRNE(entry.teamFounded, "");
        EXPECT_STRNE(entry.teamHeadquarters, "");
        EXPECT_STRNE(entry.teamStarts, "");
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
        // The filter of a new profile ("Allowed Vehicles") with the season's game filter: the demo races its
        // whole field.
        ASSERT_EQ(opponents.Pick(grid.opponents, player.c_str(), "AND: Zorv OpenWheel Demo"), grid.opponents);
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

// Two cars on the circuit, the one ahead held to a slower pace: the faster one catches it, decides to pass
// on a side, moves out of its line and goes by on the track without touching it.
TEST_F(AIDriverTest, AFasterCarCatchesASlowerOneAndPassesItOnTheTrack) {
    ASSERT_NO_FATAL_FAILURE(StartRace(2, 5));
    while (gSession.racePhase != kPhaseRacing || gClock.sessionTime < gSessionRules.phaseStart + 8.0) {
        Frame();
    }
    VehicleSlot* a = gDynMan.slotList[0];
    VehicleSlot* b = gDynMan.slotList[1];
    VehicleSlot& slow = a->ai.pathDistance >= b->ai.pathDistance ? *a : *b;
    VehicleSlot& fast = &slow == a ? *b : *a;
    const auto slowDown = [&slow] {
        slow.ai.basePace = 0.8f;
        slow.ai.pace = 0.8f;
        slow.ai.paceBonus = 0.0f;
        slow.ai.throttleCap = 0.55f;
    };
    slowDown();
    const float lastContact = gCommentaryStats.cars[fast.index].lastContactTime;
    bool decided = false;
    bool passed = false;
    const double from = gClock.sessionTime;
    while (gClock.sessionTime < from + 240.0 && !passed) {
        Frame();
        // The slower car's own decisions every 4 s would give it its pace back.
        slowDown();
        for (const RivalState& r : fast.ai.rivals) {
            if (r.driverId == slow.index && r.state != RivalState::kUndecided &&
                r.state != RivalState::kIgnore && r.state != RivalState::kHold) {
                decided = true;
            }
        }
        passed = fast.ai.pathDistance > slow.ai.pathDistance + 10.0f;
    }
    EXPECT_TRUE(decided);
    EXPECT_TRUE(passed);
    EXPECT_EQ(gCommentaryStats.cars[fast.index].lastContactTime, lastContact) << "the cars touched";
}

// A car asked to give way answers by the session's rules: in the race to a car that laps it, in
// qualifying to one on a timed lap while it is not, in practice to one with a better best lap. Giving way
// it takes the asking car as its pass target and moves away from the side the other takes; on its next step
// it lifts to three quarters of its throttle.
TEST_F(AIDriverTest, ACarAskedToGiveWayYieldsByTheSessionsRules) {
    ASSERT_NO_FATAL_FAILURE(StartRace(2, 5));
    while (gSession.racePhase != kPhaseRacing || gClock.sessionTime < gSessionRules.phaseStart + 8.0) {
        Frame();
    }
    VehicleSlot& asking = *gDynMan.slotList[0];
    VehicleSlot& ahead = *gDynMan.slotList[1];
    const int32_t session = gSession.sessionType;
    const struct {
        const char* name;
        int32_t session;
        int32_t askingLaps, aheadLaps;
        int32_t askingTiming, aheadTiming;
        float askingBest, aheadBest;
        int32_t side;
        int32_t answer;
        float preferred;
    } cases[] = {
        {"race, lapping", kSessionRace, 4, 3, 0, 0, -1.0f, -1.0f, RivalState::kPassNegative, 2, 3.0f},
        {"race, lapping on the positive side", kSessionRace, 4, 3, 0, 0, -1.0f, -1.0f,
         RivalState::kFollowPositive, 8, -3.0f},
        {"race, same lap", kSessionRace, 3, 3, 0, 0, -1.0f, -1.0f, RivalState::kPassNegative, 0, 0.0f},
        {"qualifying, on a timed lap", kSessionQualify, 1, 1, 1, 2, 90.0f, 80.0f, RivalState::kPassPositive,
         1, -3.0f},
        {"qualifying, both timed", kSessionQualify, 1, 1, 2, 2, 80.0f, 90.0f, RivalState::kPassPositive, 0,
         0.0f},
        {"practice, quicker", kSessionPractice1, 1, 1, 2, 2, 80.0f, 90.0f, RivalState::kPassNegative, 2,
         3.0f},
        {"practice, slower", kSessionPractice1, 1, 1, 2, 2, 90.0f, 80.0f, RivalState::kPassNegative, 0, 0.0f},
        {"practice, no time yet", kSessionPractice1, 1, 1, 2, 2, -1.0f, 80.0f, RivalState::kPassNegative, 0,
         0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gSession.sessionType = c.session;
        asking.scoring.laps = c.askingLaps;
        ahead.scoring.laps = c.aheadLaps;
        asking.scoring.timingState = c.askingTiming;
        ahead.scoring.timingState = c.aheadTiming;
        asking.scoring.best[0] = c.askingBest;
        ahead.scoring.best[0] = c.aheadBest;
        ahead.ai.passTarget = nullptr;
        ahead.ai.preferredLateral = 0.0f;
        ahead.ai.rivalAbility = 0.0f;
        EXPECT_EQ(ahead.ai.AskToYield(asking, c.side), c.answer);
        EXPECT_EQ(ahead.ai.passTarget, c.answer != 0 ? &asking : nullptr);
        EXPECT_EQ(ahead.ai.preferredLateral, c.preferred);
        EXPECT_EQ(ahead.ai.rivalAbility, asking.ai.raceFactor);
    }
    gSession.sessionType = session;
    asking.scoring.laps = 4;
    ahead.scoring.laps = 3;
    ASSERT_EQ(ahead.ai.AskToYield(asking, RivalState::kPassNegative), RivalState::kPassNegative);
    Frame();
    EXPECT_FLOAT_EQ(ahead.ai.throttleCap, GetAIStrengthFactor() * 0.75f);
    EXPECT_LE(ahead.vehicle.throttle, GetAIStrengthFactor() * 0.75f);
}

// The race's "PitStopStrategies" entry of a driver plans its stops: the count from the first character,
// the laps from the fourth on, divided by the fuel multiplier; a stop past five laps from the end drops it
// and the later ones; a text shorter than its count leaves the laps not given at the lap limit. Each stop
// carries the fuel to the next, the start fuel reaches the first stop and two laps more.
TEST_F(AIDriverTest, ARaceStrategyPlansTheStopsTheirFuelAndTheStartFuel) {
    ASSERT_NO_FATAL_FAILURE(StartRace(2, 60));
    VehicleSlot& slot = *gDynMan.slotList[0];
    NameTreeNode* race = SeasonRaces::Find(nullptr);
    ASSERT_NE(race, nullptr);
    NameTreeNode* strategies = gGameDatabase.Add("PitStopStrategies", "", nullptr, race);
    ASSERT_NE(strategies, nullptr);
    gSessionRules.lapLimit = 60;
    const struct {
        const char* text;
        int32_t multiplier;
        int32_t count;
        int32_t laps[3];
    } cases[] = {
        {"2: 20,41", 1, 2, {20, 41, 60}},    {"2: 20,41", 2, 2, {10, 20, 60}},
        {"3: 20,40,58", 1, 2, {20, 40, 60}}, {"3: 20", 1, 1, {20, 60, 60}},
        {"2", 1, 0, {60, 60, 60}},           {"", 1, 0, {60, 60, 60}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A new node per case: the driver's entry is found by name.
        const std::string name = "Strategy driver " + std::to_string(n++);
        std::snprintf(slot.driverName, sizeof slot.driverName, "%s", name.c_str());
        ASSERT_NE(gGameDatabase.Add(name.c_str(), c.text, nullptr, strategies), nullptr);
        gPlayerFile.fuelConsumptionMultiplier[0].value = c.multiplier;
        slot.ai.PlanPitStops();
        const AIDriver& ai = slot.ai;
        EXPECT_EQ(ai.stopCount, c.count);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(ai.plannedStops[i].lap, c.laps[i]) << i;
        }
        EXPECT_EQ(ai.plannedStops[c.count].flags, 8);
        if (c.count > 0) {
            EXPECT_FLOAT_EQ(ai.plannedStops[0].fuel,
                            static_cast<float>(c.laps[1] - c.laps[0]) * ai.fuelPerLap);
        }
        const float start =
            std::min(static_cast<float>(c.laps[0] + 2) * ai.fuelPerLap, slot.vehicle.fuelCapacity);
        EXPECT_FLOAT_EQ(ai.startFuel, start);
        EXPECT_NEAR(slot.vehicle.fuel, start, 1e-3);
        EXPECT_EQ(ai.nextStop, 0);
    }
    gPlayerFile.fuelConsumptionMultiplier[0].value = 1;
    // Qualifying: four runs of three laps (or, one time in 21, three of four), each back in the garage.
    gSession.sessionType = kSessionQualify;
    for (int i = 0; i < 30; ++i) {
        slot.ai.PlanPitStops();
        const AIDriver& ai = slot.ai;
        ASSERT_TRUE(ai.stopCount == 3 || ai.stopCount == 4);
        for (int k = 0; k < ai.stopCount; ++k) {
            EXPECT_EQ(ai.plannedStops[k].lap, (k + 1) * (12 / ai.stopCount) - 1);
            EXPECT_EQ(ai.plannedStops[k].flags, 8);
        }
        EXPECT_EQ(ai.GetLastStopLap(), 11);
    }
    gSession.sessionType = kSessionRace;
}

// The fuel a driver plans for a lap is what a lap burns: measured over the second lap of a headless race
// (the first starts from the grid); the start fuel carries the car to the flag and two laps more, not a
// full tank.
TEST_F(AIDriverTest, TheFuelPlannedPerLapIsWhatALapBurns) {
    ASSERT_NO_FATAL_FAILURE(StartRace(1, 3));
    VehicleSlot& slot = *gDynMan.slotList[0];
    const float planned = slot.ai.fuelPerLap;
    EXPECT_NEAR(slot.ai.startFuel, std::min(5.0f * planned, slot.vehicle.fuelCapacity), 1e-3f);
    float atLine[3] = {-1.0f, -1.0f, -1.0f};
    const double from = gClock.sessionTime;
    while (gClock.sessionTime < from + 200.0 && slot.scoring.laps < 2) {
        Frame();
        const int laps = slot.scoring.laps;
        if (laps >= 1 && laps <= 2 && atLine[laps] < 0.0f) {
            atLine[laps] = slot.vehicle.fuel;
        }
    }
    ASSERT_EQ(slot.scoring.laps, 2);
    const float burned = atLine[1] - atLine[2];
    ASSERT_GT(burned, 0.5f) << "a lap burns fuel";
    // The car file's consumption estimate errs on the safe side: never below what a lap burns, at most half
    // as much again.
    EXPECT_GE(planned, burned);
    EXPECT_LE(planned, 1.5f * burned);
    EXPECT_LT(slot.ai.startFuel, 0.5f * slot.vehicle.fuelCapacity) << "three laps are far from a tank";
}

// In the monsoon a car's speeds are planned on the wet road it drives: the track's lap estimate is what the
// car's grip on that road gives (planned again from the grip on the track, it stays the same), a flying lap
// comes within a few percent of it, as dry laps do, and the car does not spin.
TEST_F(AIDriverTest, InTheWetACarLapsNearTheEstimateOfTheWetRoadWithoutSpinning) {
    // The "Weather" option's fixed monsoon.
    constexpr int32_t kMonsoon = 5;
    ASSERT_NO_FATAL_FAILURE(StartSession(1, 2, kSessionRace, false, kMonsoon));
    ASSERT_GT(gWeather.wetnessOnPath, 0.5f);
    VehicleSlot& slot = *gDynMan.slotList[0];
    const float estimate = gAIDatabase.estimatedLapTime;
    ASSERT_GT(estimate, 0.0f);
    bool spun = false;
    const double from = gClock.sessionTime;
    while (gClock.sessionTime < from + 4.0 * estimate && slot.scoring.laps < 2) {
        Frame();
        spun = spun || slot.ai.mode == AIDriver::kModeSpin;
    }
    ASSERT_EQ(slot.scoring.laps, 2);
    EXPECT_FALSE(spun);
    const float flying = slot.scoring.lapTimes[1];
    EXPECT_GT(flying, estimate) << "the estimate is the quickest lap the car can do";
    EXPECT_LT(flying, 1.06f * estimate);
    slot.vehicle.BuildAISpeedProfile();
    EXPECT_NEAR(gAIDatabase.estimatedLapTime, estimate, 0.05f * estimate);
}

// At the profile's default "AI Driver Strength" the drivers are weaker than at full strength, not crippled:
// the circuit's own strength bounds keep a flying lap within about a tenth of the quickest the car can do
// (the game's fallback bounds, without them, left it over 80% slower).
TEST_F(AIDriverTest, AtTheDefaultStrengthACarLapsCloseToItsFullPace) {
    const int32_t byDefault = gPlayerFile.aiDriverStrength.defaultValue;
    ASSERT_LT(byDefault, 100);
    ASSERT_NO_FATAL_FAILURE(
        StartSession(1, 2, kSessionRace, false, static_cast<int32_t>(WeatherSetting::Sunny), byDefault));
    EXPECT_LT(gAIDatabase.strengthAdjust, 1.0f);
    VehicleSlot& slot = *gDynMan.slotList[0];
    const float estimate = gAIDatabase.estimatedLapTime;
    ASSERT_GT(estimate, 0.0f);
    const double from = gClock.sessionTime;
    while (gClock.sessionTime < from + 4.0 * estimate && slot.scoring.laps < 2) {
        Frame();
    }
    ASSERT_EQ(slot.scoring.laps, 2);
    const float flying = slot.scoring.lapTimes[1];
    EXPECT_GT(flying, estimate);
    EXPECT_LT(flying, 1.15f * estimate);
}

// The strategy text's laps are read from its fourth character only when the text has one.
TEST(AIStrategyTextTest, LapsAreReadFromTheFourthCharacterOfALongEnoughText) {
    const struct {
        const char* text;
        int32_t count;
        int32_t laps[4];
    } cases[] = {
        {"2: 20,41", 2, {20, 41, -1, -1}}, {"4: 5,10,15,20", 4, {5, 10, 15, 20}},
        {"x: 7", 4, {7, -1, -1, -1}},      {"1:", 1, {-1, -1, -1, -1}},
        {"3", 3, {-1, -1, -1, -1}},        {"", 0, {-1, -1, -1, -1}},
        {"2: a", 2, {-1, -1, -1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t laps[4] = {-1, -1, -1, -1};
        EXPECT_EQ(ReadStrategyLaps(c.text, laps), c.count);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(laps[i], c.laps[i]) << i;
        }
    }
}

// At the finish line's lap check worn tyres (a mean condition below 0.9) send the car in; a planned stop
// on the lap completed does too; fresh tyres before the planned lap do not.
TEST_F(AIDriverTest, TheLapCheckAsksForAStopForWornTyresAndThePlannedLap) {
    ASSERT_NO_FATAL_FAILURE(StartRace(2, 20));
    VehicleSlot& slot = *gDynMan.slotList[0];
    const struct {
        const char* name;
        float wear;
        int32_t plannedLap;
        bool stop;
    } cases[] = {
        {"fresh tyres", 1.0f, 10, false},
        {"worn to 0.91", 0.91f, 10, false},
        {"worn to 0.89", 0.89f, 10, true},
        {"the planned lap", 1.0f, 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        slot.scoring.laps = 3;
        slot.ai.targetBranch = 0;
        slot.ai.nextStop = 0;
        slot.ai.plannedStops[0].lap = c.plannedLap;
        slot.vehicle.pit.SetRequest(VehiclePitState::kRequestNone);
        for (auto& wheel : slot.vehicle.wheels) {
            wheel.wear = c.wear;
        }
        slot.ai.LapCheck();
        EXPECT_EQ(slot.vehicle.pit.requestState,
                  c.stop ? VehiclePitState::kRequestAsked : VehiclePitState::kRequestNone);
        EXPECT_EQ(slot.ai.targetBranch, c.stop ? 1 : 0);
    }
}

// The demo car's brand makes a soft, a hard and a wet compound. In the rain the car starts on, and is
// called in for, the wet set; a wetness that asks for a set the brand does not make (monsoon tyres)
// keeps it on the wet one rather than calling it in lap after lap for a change that cannot happen.
TEST_F(AIDriverTest, InTheRainTheCarTakesTheWetSetItsBrandMakes) {
    ASSERT_NO_FATAL_FAILURE(StartRace(2, 20));
    VehicleSlot& slot = *gDynMan.slotList[0];
    ASSERT_NE(slot.vehicle.tireBrand, nullptr);
    int wetIndex = -1;
    for (int i = 0; i < slot.vehicle.tireBrand->CompoundCount(); ++i) {
        if (ParseTyreCompound(slot.vehicle.tireBrand->GetCompound(i)->name.Text()) == 5) {
            wetIndex = i;
        }
    }
    ASSERT_GE(wetIndex, 0) << "the demo brand has a wet compound";
    const int dryIndex = 0;
    slot.ai.dryCompound = ParseTyreCompound(slot.vehicle.tireBrand->GetCompound(dryIndex)->name.Text());
    ASSERT_GE(slot.ai.dryCompound, 2) << "the demo's dry compounds carry names the pit menu knows";
    const float savedOn = gWeather.wetnessOnPath;
    const struct {
        const char* name;
        float wetness;
        int onSet; // the compound index the car runs on
        int chosen;
        bool stop;
    } cases[] = {
        {"dry road, dry tyres", 0.0f, dryIndex, dryIndex, false},
        {"damp road, dry tyres", 0.4f, dryIndex, wetIndex, true},
        {"wet road, wet tyres", 0.7f, wetIndex, wetIndex, false},
        {"monsoon, wet tyres: no monsoon set", 0.95f, wetIndex, wetIndex, false},
        {"dried out, wet tyres", 0.0f, wetIndex, dryIndex, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gWeather.wetnessOnPath = c.wetness;
        slot.vehicle.SetTireCompound(c.onSet, true);
        EXPECT_EQ(slot.ai.ChooseCompound(), c.chosen);
        slot.scoring.laps = 3;
        slot.ai.targetBranch = 0;
        slot.ai.nextStop = 0;
        slot.ai.plannedStops[0].lap = 15;
        slot.vehicle.pit.SetRequest(VehiclePitState::kRequestNone);
        for (auto& wheel : slot.vehicle.wheels) {
            wheel.wear = 1.0f;
        }
        slot.ai.LapCheck();
        EXPECT_EQ(slot.vehicle.pit.requestState,
                  c.stop ? VehiclePitState::kRequestAsked : VehiclePitState::kRequestNone);
    }
    gWeather.wetnessOnPath = savedOn;
}

// A stop planned for lap 2 of a 4-lap race: at the lap check after the line the car asks for it, takes the
// pit lane, stands in its box for the service, is sent out and finishes the race; the stop's lap is the one
// planned.
TEST_F(AIDriverTest, APlannedStopHappensOnItsLap) {
    ASSERT_NO_FATAL_FAILURE(StartRace(2, 4));
    VehicleSlot& slot = *gDynMan.slotList[0];
    AIDriver& ai = slot.ai;
    ai.stopCount = 1;
    ai.nextStop = 0;
    ai.plannedStops[0].lap = 2;
    ai.plannedStops[0].flags = 0;
    ai.plannedStops[1].lap = 4;
    ai.plannedStops[1].flags = 8;
    const int32_t visits = slot.vehicle.pit.pitVisits;
    int32_t boxLap = -1;
    const double from = gClock.sessionTime;
    while (gClock.sessionTime < from + 900.0 && !gSteward.AllFinished()) {
        Frame();
        if (slot.vehicle.pit.requestState == VehiclePitState::kRequestInBox && boxLap < 0) {
            boxLap = slot.scoring.laps;
        }
    }
    EXPECT_EQ(boxLap, 2);
    EXPECT_EQ(slot.vehicle.pit.pitVisits, visits + 1);
    EXPECT_EQ(ai.nextStop, 1);
    EXPECT_EQ(slot.scoring.status, VehicleScoring::kStatusFinished);
    EXPECT_EQ(slot.scoring.laps, 4);
}

// The race is over while a car still has a lap to run: its lap check 2 s after the line comes after the
// winner's flag. The car runs that lap on the track and takes its flag at the line (in the pit lane it would
// have stopped at its box short of the line and counted as retired); only then does it head for the pits.
TEST_F(AIDriverTest, ACarStillRunningWhenTheRaceEndsRunsToItsFlagBeforeThePits) {
    ASSERT_NO_FATAL_FAILURE(StartRace(2, 2));
    VehicleSlot* car = nullptr;
    const double from = gClock.sessionTime;
    while (gClock.sessionTime < from + 300.0 && car == nullptr) {
        Frame();
        for (int i = 0; i < 2; ++i) {
            if (gDynMan.slotList[i]->scoring.laps == 1) {
                car = gDynMan.slotList[i];
            }
        }
    }
    ASSERT_NE(car, nullptr);
    // The winner takes the flag a moment after this car crossed the line.
    gSteward.SetRacePhase(kPhaseOver);
    const double crossed = gClock.sessionTime;
    bool leftForThePits = false;
    while (gClock.sessionTime < crossed + 300.0 && car->scoring.status == VehicleScoring::kStatusRunning) {
        Frame();
        leftForThePits = leftForThePits || car->ai.targetBranch == 1 || car->ai.branch == 1;
    }
    EXPECT_FALSE(leftForThePits) << "the car turned into the pit lane before its flag";
    EXPECT_EQ(car->scoring.status, VehicleScoring::kStatusFinished);
    EXPECT_EQ(car->scoring.laps, 2);
    // Its flag taken, the lap check after the line sends it in.
    const double flag = gClock.sessionTime;
    while (gClock.sessionTime < flag + 5.0) {
        Frame();
    }
    EXPECT_EQ(car->ai.targetBranch, 1);
}

// In a race's reconnaissance the computer cars start in their garages and drive out of them one after the
// other (8.5 s apart by slot), not held there until the grid forms.
TEST_F(AIDriverTest, InTheReconnaissanceTheCarsDriveOutOfTheirGarages) {
    ASSERT_NO_FATAL_FAILURE(StartSession(2, 3, kSessionRace, true));
    float garage[2][3];
    for (int i = 0; i < 2; ++i) {
        const Vehicle& car = gDynMan.slotList[i]->vehicle;
        std::copy(std::begin(car.position), std::end(car.position), garage[i]);
    }
    while (gSession.racePhase != kPhaseReconnaissance && gClock.sessionTime < 40.0) {
        Frame();
    }
    ASSERT_EQ(gSession.racePhase, kPhaseReconnaissance);
    auto out = [&](int i) {
        const Vehicle& car = gDynMan.slotList[i]->vehicle;
        return std::hypot(car.position[0] - garage[i][0], car.position[2] - garage[i][2]);
    };
    // Until both are out (the second leaves 8.5 s after the first), for at most 25 s.
    const double from = gClock.sessionTime;
    while (gClock.sessionTime < from + 25.0 && (out(0) <= 20.0f || out(1) <= 20.0f)) {
        Frame();
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_GT(out(i), 20.0f) << i;
    }
}

// In practice the pit-stop manager lets the computer cars out of their garages: late in a session each car
// goes as soon as the one before it is 18 s gone, never the field at once.
TEST_F(AIDriverTest, InPracticeTheCarsLeaveTheirGaragesOneAtATime) {
    constexpr int kCars = 3;
    ASSERT_NO_FATAL_FAILURE(StartSession(kCars, 3, kSessionPractice1, false));
    float garage[kCars][3];
    for (int i = 0; i < kCars; ++i) {
        const Vehicle& car = gDynMan.slotList[i]->vehicle;
        std::copy(std::begin(car.position), std::end(car.position), garage[i]);
    }
    while (gClock.sessionTime < gSessionRules.phaseStart + 1.0) {
        Frame();
    }
    // Three quarters into an hour's session: every car is eager to go.
    const float now = static_cast<float>(gClock.sessionTime);
    gSessionRules.phaseStart = now - 2800.0f;
    gSessionRules.sessionEnd = now + 800.0f;
    std::vector<double> left(kCars, -1.0);
    // Until every car has left, for at most 45 s.
    while (gClock.sessionTime < now + 45.0 &&
           std::any_of(left.begin(), left.end(), [](double t) { return t < 0.0; })) {
        Frame();
        for (int i = 0; i < kCars; ++i) {
            const Vehicle& car = gDynMan.slotList[i]->vehicle;
            if (left[static_cast<size_t>(i)] < 0.0 &&
                std::hypot(car.position[0] - garage[i][0], car.position[2] - garage[i][2]) > 1.0f) {
                left[static_cast<size_t>(i)] = gClock.sessionTime;
            }
        }
    }
    std::vector<double> times;
    for (const double t : left) {
        if (t >= 0.0) {
            times.push_back(t);
        }
    }
    ASSERT_GE(times.size(), 2u) << "cars leave";
    std::sort(times.begin(), times.end());
    for (size_t i = 1; i < times.size(); ++i) {
        EXPECT_GE(times[i] - times[i - 1], 15.0) << "one at a time";
    }
}

// A 40-lap race is longer than a tank: the drivers without a strategy of their own plan the fewest stops
// that carry them through, spread over the race (not all on one lap), each stint within a tank and each
// stop fuelled for the stint after it. A race a tank carries plans none.
TEST_F(AIDriverTest, ARaceLongerThanATankPlansItsStopsOverTheRace) {
    ASSERT_NO_FATAL_FAILURE(StartRace(4, 40));
    const float capacity = gDynMan.slotList[0]->vehicle.fuelCapacity;
    ASSERT_GT(capacity, 0.0f);
    const float perLap = gDynMan.slotList[0]->ai.fuelPerLap;
    const int tankLaps = static_cast<int>(capacity / perLap);
    for (const int limit : {tankLaps - 3, 40, 2 * tankLaps + 5}) {
        SCOPED_TRACE(limit);
        gSessionRules.lapLimit = limit;
        std::set<int> firstLaps;
        for (int i = 0; i < 4; ++i) {
            AIDriver& ai = gDynMan.slotList[i]->ai;
            ai.PlanPitStops();
            const int expected = limit + 2 <= tankLaps ? 0 : (limit + tankLaps - 3) / (tankLaps - 2) - 1;
            ASSERT_EQ(ai.stopCount, expected) << i;
            int previous = 0;
            for (int k = 0; k <= ai.stopCount; ++k) {
                const int lap = ai.plannedStops[k].lap;
                EXPECT_LE(lap - previous, tankLaps - 1) << "stint " << k;
                EXPECT_GT(lap, previous) << "stint " << k;
                previous = lap;
            }
            EXPECT_EQ(previous, limit);
            EXPECT_EQ(ai.plannedStops[ai.stopCount].flags, 8);
            EXPECT_GE(ai.startFuel + 1e-3f,
                      std::min(static_cast<float>(ai.plannedStops[0].lap) * perLap, capacity));
            if (ai.stopCount > 0) {
                firstLaps.insert(ai.plannedStops[0].lap);
                EXPECT_FLOAT_EQ(ai.plannedStops[0].fuel,
                                static_cast<float>(ai.plannedStops[1].lap - ai.plannedStops[0].lap) * perLap);
                EXPECT_GT(ai.plannedStops[0].lap, limit / (ai.stopCount + 1) - 2) << "not at the start";
            }
        }
        if (limit > tankLaps) {
            EXPECT_GE(firstLaps.size(), 2u) << "the field's stops are spread";
        }
    }
}

// Two box-mates planned to stop on the same lap: the one refused while the other's stop runs asks again and
// stops a little later; a car whose arrival at its box the pit stop did not register (its request lost on
// the way) is served where it stands and released. Both finish.
TEST_F(AIDriverTest, BoxMatesBothStopAndACarTheBoxMissedIsServedAndReleased) {
    ASSERT_NO_FATAL_FAILURE(StartRace(2, 5));
    VehicleSlot& first = *gDynMan.slotList[0];
    VehicleSlot& second = *gDynMan.slotList[1];
    for (VehicleSlot* slot : {&first, &second}) {
        AIDriver& ai = slot->ai;
        ai.stopCount = 1;
        ai.nextStop = 0;
        ai.plannedStops[0].lap = 2;
        ai.plannedStops[0].flags = 0;
        ai.plannedStops[1].lap = 5;
        ai.plannedStops[1].flags = 8;
    }
    // The second car shares the first one's box.
    second.pitIndex = first.pitIndex;
    second.ai.pitBoxBranch = first.ai.pitBoxBranch;
    second.ai.stopWaypoint = first.ai.stopWaypoint;
    const int32_t visits[2] = {first.vehicle.pit.pitVisits, second.vehicle.pit.pitVisits};
    bool lost = false;
    const double from = gClock.sessionTime;
    while (gClock.sessionTime < from + 900.0 && !gSteward.AllFinished()) {
        Frame();
        // The first car's request is lost once it is on its way into the pit lane.
        if (!lost && first.vehicle.pit.requestState == VehiclePitState::kRequestEntering) {
            first.vehicle.pit.SetRequest(VehiclePitState::kRequestNone);
            lost = true;
        }
    }
    EXPECT_TRUE(lost);
    for (VehicleSlot* slot : {&first, &second}) {
        SCOPED_TRACE(slot->index);
        EXPECT_EQ(slot->ai.nextStop, 1);
        EXPECT_EQ(slot->vehicle.pit.pitVisits, visits[slot == &first ? 0 : 1] + 1);
        EXPECT_EQ(slot->scoring.status, VehicleScoring::kStatusFinished);
        EXPECT_EQ(slot->scoring.laps, 5);
    }
}

// A computer driver the season's driver files do not know (an emptied or damaged .rcd) races with the default
// talents, and that is told with the driver's name once, not at every session.
TEST_F(AIDriverTest, ADriverWithoutTalentsIsToldOnceWithItsName) {
    ASSERT_NO_FATAL_FAILURE(StartRace(1, 1));
    VehicleSlot& slot = *gDynMan.slotList[0];
    const std::string known = slot.driverName;
    std::snprintf(slot.driverName, sizeof slot.driverName, "%s", "Nobody Known");
    testing::internal::CaptureStderr();
    slot.ai.LoadTalents();
    slot.ai.LoadTalents();
    const std::string told = testing::internal::GetCapturedStderr();
    std::snprintf(slot.driverName, sizeof slot.driverName, "%s", known.c_str());
    const std::string line = "The driver Nobody Known has no talents";
    ASSERT_NE(told.find(line), std::string::npos) << told;
    EXPECT_EQ(told.find(line, told.find(line) + 1), std::string::npos) << "told twice: " << told;
    EXPECT_FLOAT_EQ(slot.ai.corneringMult, 0.965f) << "the default talents";
}

// More than five planned failures of a driver: the five first are planned, the others ignored; a script
// name longer than the field is cut to its 19 characters.
TEST_F(AIDriverTest, ADriversExtraRaceEventsAreIgnoredAndALongScriptNameIsCut) {
    ASSERT_NO_FATAL_FAILURE(StartRace(2, 20));
    VehicleSlot& slot = *gDynMan.slotList[0];
    NameTreeNode* race = SeasonRaces::Find(nullptr);
    ASSERT_NE(race, nullptr);
    NameTreeNode* events = gGameDatabase.Add("RaceEvents", "", nullptr, race);
    NameTreeNode* mine = gGameDatabase.Add(slot.driverName, "", nullptr, events);
    ASSERT_NE(mine, nullptr);
    const char* kinds[] = {"Engine", "Brakes", "Gearbox", "Suspension", "Engine", "Brakes", "Gearbox"};
    for (int i = 0; i < 7; ++i) {
        ASSERT_NE(gGameDatabase.Add(std::to_string(3 + i).c_str(), kinds[i], nullptr, mine), nullptr);
    }
    NameTreeNode* driver = gGameDatabase.Find(slot.driverName);
    ASSERT_NE(driver, nullptr);
    ASSERT_NE(gGameDatabase.Add("Script", "a_script_name_far_longer_than_twenty.scp", nullptr, driver),
              nullptr);
    gPlayerFile.failureRate[0].value = 3;
    gSessionRules.lapsScale = 1.0f;
    slot.ai.LoadTalents();
    gPlayerFile.failureRate[0].value = 0;
    for (int i = 0; i < AIDriver::kFailureEvents; ++i) {
        EXPECT_EQ(slot.ai.failures[i].lap, 3 + i) << i;
    }
    EXPECT_EQ(slot.ai.GetFailureAtLap(8), -1);
    EXPECT_EQ(slot.ai.GetFailureAtLap(9), -1);
    EXPECT_EQ(std::string(slot.ai.script), "a_script_name_far_l");
}

// A car thrown into a slide (turned 1.5 rad from where it is going at speed) brakes to a stop (mode 1), then
// drives on; a car put nose-first against the wall, which cannot drive on, reverses out (mode 6), stops (mode
// 7) and drives on; a car left facing the wrong way and rolling back at 3 m/s, as after a spin, turns round
// without ever braking for a spin. All finish the race.
TEST_F(AIDriverTest, ACarRecoversFromASpinFromBeingStuckAgainstTheWallAndFromFacingTheWrongWay) {
    const struct {
        const char* name;
        int32_t recovery; // the mode that must be seen; driving: no spin recovery at all
    } cases[] = {{"spin", AIDriver::kModeSpin},
                 {"stuck", AIDriver::kModeReversing},
                 {"wrong way", AIDriver::kModeDriving}};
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
        } else if (c.recovery == AIDriver::kModeReversing) {
            // Beside the path, nose to the wall on the right.
            Waypoint* w = gAIDatabase.FindNearestOnBranch(car.position, 0);
            ASSERT_NE(w, nullptr);
            const float out = w->drivableWidths[1] - 1.6f;
            position[0] = w->position[0] + out * w->lateral[0];
            position[2] = w->position[2] + out * w->lateral[2];
            angles.yaw = std::atan2(-w->lateral[0], -w->lateral[2]);
            car.StopMotion();
            car.SetPose(position, angles);
        } else {
            // Turned round where it was, rolling tail first (its nose is the car's -z axis).
            angles.yaw += 3.14159265f;
            car.StopMotion();
            car.SetPose(position, angles);
            for (int k = 0; k < 3; ++k) {
                car.velocity[k] = 3.0f * car.orientation.m[k][2];
            }
            car.localVelocity[2] = 3.0f;
        }
        bool seen = false;
        bool reverse = false;
        bool resumed = false;
        bool spun = false;
        const double from = gClock.sessionTime;
        while (gClock.sessionTime < from + 120.0 && !gSteward.AllFinished()) {
            Frame();
            seen = seen || slot.ai.mode == c.recovery;
            reverse = reverse || car.gear == -1;
            spun = spun || slot.ai.mode == AIDriver::kModeSpin;
            resumed = resumed || (seen && slot.ai.mode == AIDriver::kModeDriving && Speed(car) > 15.0f);
        }
        EXPECT_TRUE(seen);
        if (c.recovery == AIDriver::kModeDriving) {
            EXPECT_FALSE(spun) << "turning round is no spin";
        }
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

// A car that does not get away at the start (its engine stalled) is gone round by the cars behind it: in
// the seconds after green, while the field gets away, nobody drives into it or pushes it from its place.
TEST_F(AIDriverTest, ACarLeftStandingOnTheGridIsGoneRoundNotDrivenInto) {
    constexpr int kCars = 12;
    ASSERT_NO_FATAL_FAILURE(StartRace(kCars, 1));
    // The pole sitter, with the whole field behind it, and a car in the middle of the grid.
    struct Stalled {
        VehicleSlot* slot;
        int32_t place;
        float grid[3];
        float contact;
    };
    std::vector<Stalled> stalled;
    for (int i = 0; i < kCars; ++i) {
        VehicleSlot& slot = *gDynMan.slotList[i];
        if (slot.scoring.place == 1 || slot.scoring.place == 6) {
            slot.ai.failures[0].lap = 0;
            slot.ai.failures[0].kind = AIDriver::kFailNoStart;
            stalled.push_back({&slot,
                               slot.scoring.place,
                               {slot.vehicle.position[0], slot.vehicle.position[1], slot.vehicle.position[2]},
                               gCommentaryStats.cars[slot.index].lastContactTime});
        }
    }
    ASSERT_EQ(stalled.size(), 2u);
    while (gSession.racePhase != kPhaseRacing) {
        Frame();
    }
    const double green = gClock.sessionTime;
    while (gClock.sessionTime < green + 4.0) {
        Frame();
        for (const Stalled& s : stalled) {
            const Vehicle& car = s.slot->vehicle;
            ASSERT_EQ(gCommentaryStats.cars[s.slot->index].lastContactTime, s.contact)
                << "grid place " << s.place << " hit " << gClock.sessionTime - green << " s after green";
            ASSERT_LT(std::hypot(car.position[0] - s.grid[0], car.position[2] - s.grid[2]), 0.05f);
        }
    }
    // The others got away past them.
    for (int i = 0; i < kCars; ++i) {
        const VehicleSlot& slot = *gDynMan.slotList[i];
        if (slot.ai.failures[0].kind != AIDriver::kFailNoStart) {
            EXPECT_GT(Speed(slot.vehicle), 15.0f) << i;
        }
    }
}
