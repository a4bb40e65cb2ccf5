// The simulation of a session the player skips, over race control's own fixture: computer-driven cars in
// slots without a scene, their drivers' factors set by the test, the random source seeded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/config.h"
#include "race/session_simulator.h"
#include "race_fixture.h"
#include "temp_dir.h"
#include "track/weather.h"
#include "vehicle/scoring.h"

namespace {

class SessionSimulatorTest : public RaceControlTest {
protected:
    void SetUp() override {
        RaceControlTest::SetUp();
        savedRate_ = gPlayerFile.failureRate[0].value;
        savedStrength_ = gPlayerFile.aiDriverStrength.value;
        gPlayerFile.failureRate[0].value = 0;
        gPlayerFile.aiDriverStrength.value = 90;
    }
    void TearDown() override {
        gPlayerFile.failureRate[0].value = savedRate_;
        gPlayerFile.aiDriverStrength.value = savedStrength_;
        for (VehicleSlot& slot : gDynMan.slots) {
            slot.ai = AIDriver();
            slot.ai.SetOwner(&slot);
        }
        gDynMan.vehicleCount = 0;
        RaceControlTest::TearDown();
    }

    // `count` computer-driven cars, the driver in slot i of factor 0.95 - 0.05 i (slot 0 the best), at
    // their grid places, in a session of that type and lap limit starting at time 0.
    void Field(int count, int32_t session, int32_t laps) {
        AddCars(count);
        gDynMan.vehicleCount = count;
        gSession.sessionType = session;
        gSessionRules.lapLimit = laps;
        gSessionRules.phaseStart = 0.0f;
        gSessionRules.lapsScale = 1.0f;
        gAIDatabase.lapLength = 3100.0f;
        for (int i = 0; i < count; ++i) {
            // An earlier suite's finished or retired car would end the simulated race at once.
            VehicleScoring& scoring = gDynMan.slots[i].scoring;
            scoring.Reset();
            scoring.status = VehicleScoring::kStatusRunning;
            scoring.retirementReason = 0;
            scoring.best[0] = -1.0f;
            scoring.place = i + 1;
            gDynMan.slots[i].vehicle.damageState = Vehicle::kDamageNone;
            gDynMan.slots[i].vehicle.failureState = 0;
            AIDriver& ai = gDynMan.slots[i].ai;
            ai.raceFactor = 0.95f - 0.05f * static_cast<float>(i);
            ai.qualifyingFactor = ai.raceFactor;
            ai.crash = 10.0f;
            ai.completedLaps = 60.0f;
            // Four runs out of the garage outside the race, the last ending at lap 11.
            ai.stopCount = 4;
            for (int k = 0; k < AIDriver::kPlannedStops; ++k) {
                ai.plannedStops[k].lap = 2 + 3 * k;
            }
        }
    }

    // Advance until it returns false (at most `most` steps); the steps taken.
    static int Run(SessionSimulator& sim, float length, int most = 100000) {
        bool abort = false;
        int steps = 1;
        while (sim.Advance(abort, length) && steps < most) {
            ++steps;
        }
        return steps;
    }

    // Slot indices by place 1, 2 ...; empty when a place is missing or taken twice.
    static std::vector<int> Order(int count) {
        std::vector<int> order(static_cast<size_t>(count), -1);
        for (int i = 0; i < count; ++i) {
            const int place = gDynMan.slots[i].scoring.place;
            if (place < 1 || place > count || order[static_cast<size_t>(place - 1)] != -1) {
                return {};
            }
            order[static_cast<size_t>(place - 1)] = i;
        }
        return order;
    }

    int32_t savedRate_ = 0;
    int32_t savedStrength_ = 0;
};

// A simulated 10-lap race of ten cars: the first car to complete the laps ends it, the others complete the
// lap they are on; every car has laps, a best lap and a finish time, the places follow laps then the time
// the last lap began, the best driver beats the worst, and the same seed gives the same race.
TEST_F(SessionSimulatorTest, ASimulatedRaceGivesEveryCarLapsTimesAndAPlausibleOrder) {
    std::vector<int> first;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        gRandomTable.SeedWith(4321, 99);
        for (VehicleSlot& slot : gDynMan.slots) {
            slot.scoring.Reset();
            slot.scoring.status = VehicleScoring::kStatusRunning;
            slot.scoring.best[0] = -1.0f;
        }
        gClock = GameClock();
        Field(10, kSessionRace, 10);
        SessionSimulator sim;
        const int steps = Run(sim, 1.0e9f);
        EXPECT_LT(steps, 100000);
        EXPECT_EQ(gSessionRules.halfFlag, 1);
        const std::vector<int> order = Order(10);
        ASSERT_EQ(order.size(), 10u);
        const VehicleScoring& winner = gDynMan.slots[order[0]].scoring;
        EXPECT_EQ(winner.laps, 10);
        for (int p = 0; p < 10; ++p) {
            const VehicleScoring& s = gDynMan.slots[order[static_cast<size_t>(p)]].scoring;
            EXPECT_EQ(s.status, VehicleScoring::kStatusFinished) << p;
            EXPECT_GE(s.laps, 9) << p;
            EXPECT_GT(s.best[0], 0.0f) << p;
            EXPECT_GT(s.finishTime, 0.0f) << p;
            if (p > 0) {
                const VehicleScoring& ahead = gDynMan.slots[order[static_cast<size_t>(p - 1)]].scoring;
                EXPECT_TRUE(ahead.laps > s.laps || (ahead.laps == s.laps && ahead.lapStart <= s.lapStart))
                    << p;
            }
        }
        // With the lap limit, about ten laps of the base lap went by on the session clock.
        EXPECT_GT(gClock.sessionTime, 9.0 * sim.baseLap);
        const auto placeOf = [](int slot) { return gDynMan.slots[slot].scoring.place; };
        EXPECT_LT(placeOf(0), placeOf(9));
        if (run == 0) {
            first = order;
        } else {
            EXPECT_EQ(order, first);
        }
    }
}

// Qualifying of 3600 s: it ends when the time is used up, every car's lap under way is completed, each car
// has a best lap and the places follow the best laps.
TEST_F(SessionSimulatorTest, ASimulatedQualifyingEndsWithItsTimeAndOrdersByBestLap) {
    Field(8, kSessionQualify, 12);
    SessionSimulator sim;
    Run(sim, 3600.0f);
    EXPECT_GE(sim.elapsed, 3600.0f);
    EXPECT_DOUBLE_EQ(gClock.sessionTime, 3600.0);
    const std::vector<int> order = Order(8);
    ASSERT_EQ(order.size(), 8u);
    for (int p = 0; p < 8; ++p) {
        const VehicleScoring& s = gDynMan.slots[order[static_cast<size_t>(p)]].scoring;
        EXPECT_GT(s.best[0], 0.0f) << p;
        EXPECT_GE(s.laps, 1) << p;
        EXPECT_EQ(s.status, VehicleScoring::kStatusFinished) << p;
        if (p > 0) {
            EXPECT_LE(gDynMan.slots[order[static_cast<size_t>(p - 1)]].scoring.best[0], s.best[0]) << p;
        }
    }
}

// A race left moments after the green: a car that has crossed the line has the rest of that lap to run, one
// still short of the line (its lap began at the green, behind the line) that way to the line and a whole lap
// more.
TEST_F(SessionSimulatorTest, ACarShortOfTheLineAtTheStartStillHasItsWholeFirstLapToRun) {
    Field(2, kSessionRace, 3);
    const float savedSectors[2] = {gAIDatabase.sector1Length, gAIDatabase.sector2Length};
    gAIDatabase.sector1Length = 1000.0f;
    gAIDatabase.sector2Length = 2000.0f;
    gClock.sessionTime = 2.0;
    const float distances[2] = {10.0f, 3080.0f};
    for (int i = 0; i < 2; ++i) {
        VehicleScoring& s = gDynMan.slots[i].scoring;
        s.SetStartTime(0.0f);
        s.lapDistance = distances[i];
    }
    SessionSimulator sim;
    bool abort = false;
    ASSERT_TRUE(sim.Advance(abort, 1.0e9f));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const VehicleScoring& s = gDynMan.slots[i].scoring;
        ASSERT_GT(s.best[0], 0.0f) << "the lap drawn";
        EXPECT_EQ(s.laps, 1);
        const float toRun = i == 0 ? 3100.0f - 10.0f : 20.0f + 3100.0f;
        EXPECT_NEAR(s.lapStart - 2.0f, s.best[0] * toRun / 3100.0f, 0.01f);
    }
    gAIDatabase.sector1Length = savedSectors[0];
    gAIDatabase.sector2Length = savedSectors[1];
}

// The base lap: extrapolated from the computer drivers' best laps to a driver of factor 1.0 (not below 97 %
// of the fastest); without best laps the race's "Race Laptime" (or "Qualify Laptime") raised by 15 % of the
// strength short of 120; 600 s without either.
TEST_F(SessionSimulatorTest, TheBaseLapComesFromBestLapsOrTheRacesLapTime) {
    Field(3, kSessionRace, 10);
    AddDatabaseNode("SeasonRaces", {});
    NameTreeNode* races = gGameDatabase.Find("SeasonRaces");
    ASSERT_NE(races, nullptr);
    NameTreeNode* race = gGameDatabase.Add("Simulated Ring", nullptr, nullptr, races);
    gGameDatabase.Add("Race Laptime", "100", nullptr, race);
    gGameDatabase.Add("Qualify Laptime", "80", nullptr, race);
    SessionSimulator sim;
    EXPECT_FLOAT_EQ(sim.ComputeBaseLapTime(kSessionRace, "Simulated Ring", 75.0f / 120.0f),
                    100.0f + 100.0f * 0.15f * (1.0f - 75.0f / 120.0f));
    EXPECT_FLOAT_EQ(sim.ComputeBaseLapTime(kSessionQualify, "Simulated Ring", 1.0f), 80.0f);
    EXPECT_FLOAT_EQ(sim.ComputeBaseLapTime(kSessionRace, "No Such Ring", 1.0f), 600.0f);
    // Fastest 90 s at factor 0.95, the slowest within 15 % 95 s at factor 0.85.
    gDynMan.slots[0].scoring.best[0] = 90.0f;
    gDynMan.slots[1].scoring.best[0] = 92.0f;
    gDynMan.slots[2].scoring.best[0] = 95.0f;
    EXPECT_FLOAT_EQ(sim.ComputeBaseLapTime(kSessionRace, "Simulated Ring", 1.0f),
                    90.0f - 5.0f / 0.1f * 0.05f);
    // A steep extrapolation stops at 97 % of the fastest.
    gDynMan.slots[2].ai.raceFactor = 0.94f;
    EXPECT_FLOAT_EQ(sim.ComputeBaseLapTime(kSessionRace, "Simulated Ring", 1.0f), 0.97f * 90.0f);
}

// In the race a car whose wheel is lost retires with an accident at its next lap; with "Failure Rate" 0
// nothing else retires a car, and outside the race nothing does.
TEST_F(SessionSimulatorTest, OnlyALostWheelRetiresACarWithoutFailures) {
    Field(4, kSessionRace, 10);
    gDynMan.slots[2].vehicle.damageState = Vehicle::kDamageWheelLost;
    for (int i = 0; i < 4; ++i) {
        gDynMan.slots[i].ai.crash = 100.0f;
        gDynMan.slots[i].ai.completedLaps = 0.0f;
    }
    SessionSimulator sim;
    Run(sim, 1.0e9f);
    for (int i = 0; i < 4; ++i) {
        const VehicleScoring& s = gDynMan.slots[i].scoring;
        if (i == 2) {
            EXPECT_EQ(s.status, VehicleScoring::kStatusRetired);
            EXPECT_EQ(s.retirementReason, VehicleScoring::kRetiredAccident);
        } else {
            EXPECT_EQ(s.status, VehicleScoring::kStatusFinished) << i;
        }
    }
    sim.sessionType = kSessionQualify;
    EXPECT_EQ(sim.RollFailure(gDynMan.slots[2], 1.0f), SessionSimulator::kNoFailure);
    gDynMan.slots[2].vehicle.damageState = Vehicle::kDamageNone;
}

// A car that stood still in the pit lane past the removal time while the session was live (waiting behind
// others at the garages) is taken away; outside the race it stays in the session, so finishing the session
// from the menus runs it with the others. In the race it retired and runs no more.
TEST_F(SessionSimulatorTest, ACarTakenAwayOutsideTheRaceStillRunsWhenTheSessionIsFinished) {
    const float savedRemoval = gPlayerFile.vehicleRemoval.value;
    gPlayerFile.vehicleRemoval.value = 10.0f;
    struct Case {
        int32_t session;
        float length;
        bool runs;
    };
    const Case cases[] = {
        {kSessionPractice1, 3600.0f, true},
        {kSessionQualify, 3600.0f, true},
        {kSessionRace, 1.0e9f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.session);
        gClock = GameClock();
        gSession.racePhase = kPhaseRacing;
        Field(4, c.session, 12);
        VehicleSlot& stuck = gDynMan.slots[2];
        const float pitLane[3] = {100.0f, 0.0f, 100.0f};
        stuck.vehicle.SetPose(pitLane, EulerAngles());
        for (int i = 0; i <= 81; ++i) {
            stuck.vehicle.RemoveIfStuck(0.125f);
        }
        ASSERT_EQ(stuck.vehicle.failureState, 2) << "taken away";
        SessionSimulator sim;
        Run(sim, c.length);
        const VehicleScoring& s = stuck.scoring;
        if (c.runs) {
            EXPECT_EQ(s.status, VehicleScoring::kStatusFinished);
            EXPECT_GE(s.laps, 1);
            EXPECT_GT(s.best[0], 0.0f) << "a time set";
        } else {
            EXPECT_EQ(s.status, VehicleScoring::kStatusRetired);
            EXPECT_EQ(s.laps, 0);
        }
    }
    gPlayerFile.vehicleRemoval.value = savedRemoval;
}

// With failures on, a driver of "Crash" 100 in a one-lap race always crashes; one of "CompletedLaps" 0
// with accidents off always breaks down.
TEST_F(SessionSimulatorTest, FailureOddsFollowCrashAndCompletedLaps) {
    Field(1, kSessionRace, 1);
    SessionSimulator sim;
    sim.sessionType = kSessionRace;
    sim.targetLaps = 1;
    VehicleSlot& car = gDynMan.slots[0];
    car.ai.crash = 100.0f;
    car.ai.completedLaps = 100.0f;
    EXPECT_EQ(sim.RollFailure(car, 1.0f), SessionSimulator::kAccident);
    sim.accidents = 0;
    EXPECT_EQ(sim.RollFailure(car, 1.0f), SessionSimulator::kNoFailure);
    car.ai.completedLaps = 0.0f;
    EXPECT_EQ(sim.RollFailure(car, 1.0f), SessionSimulator::kMechanical);
    sim.failureMultiplier = 0.0f;
    car.ai.completedLaps = 50.0f;
    int broke = 0;
    for (int i = 0; i < 200; ++i) {
        broke += sim.RollFailure(car, 1.0f) == SessionSimulator::kMechanical ? 1 : 0;
    }
    // A zero multiplier leaves only a draw of exactly 0.
    EXPECT_LE(broke, 2);
}

// A warm-up finished on a soaked track whose grip falls from 1.0 dry to 0.78 wet: with the base lap taken
// from the race's reference time (a dry one), every lap is slowed as a driven car slows, by the square root
// of the grip left and the driver's rain factor, so no lap comes near the dry laps of the same draws. With a
// base extrapolated from laps already set on this track the wetness is in those laps and nothing changes.
TEST_F(SessionSimulatorTest, AWetTrackSlowsLapsDrawnFromTheDryReferenceTime) {
    const std::string savedScene = gPlayerFile.sceneDescription.value.Text();
    const float savedWeather[4] = {gWeather.trackGripDry, gWeather.trackGripWet, gWeather.wetnessOnPath,
                                   gWeather.wetnessOffPath};
    AddDatabaseNode("SeasonRaces", {});
    NameTreeNode* race =
        gGameDatabase.Add("Simulated Ring", nullptr, nullptr, gGameDatabase.Find("SeasonRaces"));
    gGameDatabase.Add("Race Laptime", "60", nullptr, race);
    gPlayerFile.sceneDescription.Set("Simulated Ring");
    gWeather.trackGripDry = 1.0f;
    gWeather.trackGripWet = 0.78f;
    constexpr int kCars = 6;
    // Best laps of every car after a 30-minute warm-up from the same draws, at that wetness.
    const auto bestLaps = [](float wetness, bool lapsSet) {
        gRandomTable.SeedWith(2024, 7);
        gClock = GameClock();
        gWeather.wetnessOnPath = gWeather.wetnessOffPath = wetness;
        std::vector<float> best;
        for (int i = 0; i < kCars; ++i) {
            gDynMan.slots[i].scoring.Reset();
            gDynMan.slots[i].scoring.status = VehicleScoring::kStatusRunning;
            gDynMan.slots[i].scoring.best[0] = lapsSet ? 70.0f + static_cast<float>(i) : -1.0f;
            gDynMan.slots[i].scoring.place = i + 1;
            gDynMan.slots[i].ai.rainSensitivity = 0.03f;
        }
        SessionSimulator sim;
        Run(sim, 1800.0f);
        for (int i = 0; i < kCars; ++i) {
            best.push_back(gDynMan.slots[i].scoring.best[0]);
        }
        return best;
    };
    Field(kCars, kSessionWarmup, 12);
    const float base = 60.0f * (1.0f + 0.15f * (1.0f - 90.0f / 120.0f));
    const float soakedPace = std::sqrt(0.78f) * (1.0f - 0.03f);
    const std::vector<float> dry = bestLaps(0.0f, false);
    const std::vector<float> soaked = bestLaps(1.0f, false);
    EXPECT_LT(*std::min_element(dry.begin(), dry.end()), base * 1.02f);
    for (int i = 0; i < kCars; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(soaked[i], (base - 0.25f) / soakedPace - 0.01f);
        EXPECT_GT(soaked[i], dry[i] * 1.1f);
    }
    EXPECT_EQ(bestLaps(1.0f, true), bestLaps(0.0f, true));
    gPlayerFile.sceneDescription.Set(savedScene.c_str());
    gWeather.trackGripDry = savedWeather[0];
    gWeather.trackGripWet = savedWeather[1];
    gWeather.wetnessOnPath = savedWeather[2];
    gWeather.wetnessOffPath = savedWeather[3];
}

} // namespace

// Every car the simulated race retires carries a reason the results page can name: drivers who always break
// down, raced over enough seeds that every kind of breakdown is drawn many times.
TEST_F(SessionSimulatorTest, EveryRetirementInASimulatedRaceHasANamedReason) {
    gPlayerFile.failureRate[0].value = 2;
    int retired = 0;
    for (uint32_t seed = 1; retired < 400; ++seed) {
        SCOPED_TRACE(seed);
        gRandomTable.SeedWith(seed, 7);
        gClock = GameClock();
        Field(40, kSessionRace, 3);
        for (int i = 0; i < 40; ++i) {
            gDynMan.slots[i].ai.crash = 0.0f;
            gDynMan.slots[i].ai.completedLaps = 0.0f;
        }
        SessionSimulator sim;
        Run(sim, 1.0e9f);
        for (int i = 0; i < 40; ++i) {
            const VehicleScoring& s = gDynMan.slots[i].scoring;
            if (s.status == VehicleScoring::kStatusRetired) {
                ++retired;
                EXPECT_STRNE(GetRetirementReasonName(s.retirementReason), "")
                    << "slot " << i << ", reason " << s.retirementReason;
            }
        }
    }
}

// Three cars break down on their fifth lap of a simulated race. When the simulation began the slow car in
// slot 3 was ahead of the two fast cars on the road, in the last sector while they were in the one before;
// on the laps simulated both passed it. The results page shows the simulation's order,
// and the session's end, which orders the cars by laps and then by where they stopped, writes the same
// order to the results file: the cars that reached the line first ahead of the car they passed.
TEST_F(SessionSimulatorTest, CarsRetiredOnOneLapKeepTheSimulatedOrderInTheResultsFile) {
    TempDir logs;
    const std::string savedLogFolder = gConfig.LogFolder();
    gConfig.SetFolder(ConfigFolder::Log, (logs.Path() + "/").c_str());
    gPlayerFile.failureRate[0].value = 3;
    Field(4, kSessionRace, 20);
    struct Start {
        int slot;
        float factor;
        int32_t sector;
        float distance;
    };
    const Start starts[] = {{1, 0.95f, 1, 1500.0f}, {2, 0.95f, 1, 1510.0f}, {3, 0.3f, 2, 2000.0f}};
    for (const Start& start : starts) {
        VehicleSlot& car = gDynMan.slots[start.slot];
        std::snprintf(car.driverName, sizeof car.driverName, "Driver %d", start.slot);
        car.ai.raceFactor = start.factor;
        car.ai.failures[0] = AIFailureEvent{5, 1};
        VehicleScoring& s = car.scoring;
        s.timingState = VehicleScoring::kTimingLap;
        s.currentSector = start.sector;
        s.lapDistance = start.distance;
        s.orderDistance = start.distance;
    }
    // The slow car leads the three on the road.
    gDynMan.slots[3].scoring.place = 2;
    gDynMan.slots[1].scoring.place = 3;
    gDynMan.slots[2].scoring.place = 4;
    SessionSimulator sim;
    Run(sim, 1.0e9f);
    const std::vector<int> shown = Order(4);
    ASSERT_EQ(shown.size(), 4u);
    for (const Start& start : starts) {
        ASSERT_EQ(gDynMan.slots[start.slot].scoring.status, VehicleScoring::kStatusRetired) << start.slot;
        ASSERT_EQ(gDynMan.slots[start.slot].scoring.laps, 5) << start.slot;
    }
    ASSERT_EQ(shown[3], 3) << "the slow car was passed before it stopped";

    gSteward.EndSession();
    const std::string results = ReadAll(logs.File("Results/raceresults.txt"));
    gConfig.SetFolder(ConfigFolder::Log, savedLogFolder.c_str());
    size_t previous = 0;
    for (int place = 1; place <= 4; ++place) {
        const int slot = shown[static_cast<size_t>(place - 1)];
        char block[32];
        std::snprintf(block, sizeof block, "[Slot%03d]", slot);
        const size_t at = results.find(block);
        ASSERT_NE(at, std::string::npos) << block << "\n" << results;
        EXPECT_GE(at, previous) << block << "\n" << results;
        EXPECT_NE(results.find("RacePlace=" + std::to_string(place) + "\n", at), std::string::npos)
            << results;
        EXPECT_EQ(gDynMan.slots[slot].scoring.place, place) << slot;
        previous = at;
    }
}
