#include "race/pitstop_manager.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/instance.h"
#include "race_fixture.h"

namespace pitstop_manager_test {

namespace {

class PitStopManagerTest : public RaceControlTest {
protected:
    void SetUp() override {
        RaceControlTest::SetUp();
        savedLinks_ = PitStopManager::links;
        PitStopManager::links = PitStopManagerLinks();
        gPitStopManager.Init();
    }
    void TearDown() override {
        PitStopManager::links = savedLinks_;
        gPitStopManager.Init();
        RaceControlTest::TearDown();
    }

    PitStopManagerLinks savedLinks_;
};

TEST_F(PitStopManagerTest, RoomShrinksWithTheCarsOutOfThePitLane) {
    AddCars(20);
    gGame.sessionType = kSessionPractice1;
    // 20 cars out of 14: no room, limited to 0.01.
    EXPECT_FLOAT_EQ(gPitStopManager.Room(), 0.01f);
    for (int i = 0; i < 13; ++i) {
        gPitStopManager.SetOccupant(gDynMan.slots[i], true);
    }
    EXPECT_FLOAT_EQ(gPitStopManager.Room(), 1.0f - 7.0f / 14.0f);
    gGame.sessionType = kSessionQualify;
    EXPECT_FLOAT_EQ(gPitStopManager.Room(), 1.0f - 7.0f / 11.0f);
    gPitStopManager.SetOccupant(gDynMan.slots[0], false);
    EXPECT_EQ(gPitStopManager.occupants[0], nullptr);
    EXPECT_EQ(gPitStopManager.occupants[1], &gDynMan.slots[1]);
    gPitStopManager.Restart();
    EXPECT_EQ(gPitStopManager.occupants[1], nullptr);
}

TEST_F(PitStopManagerTest, EagernessEarlyInPracticeGoesByPitBox) {
    AddCars(1);
    VehicleSlot& car = gDynMan.slots[0];
    struct Case {
        float f;
        int box;
        float eagerness;
    };
    for (const Case& c : {Case{0.1f, 2, 0.25f}, Case{0.1f, 5, 0.7f}, Case{0.1f, 12, 0.85f},
                          Case{0.3f, 3, 0.4f}, Case{0.3f, 4, 0.66f}, Case{0.6f, 4, 1.0f}}) {
        car.pitIndex = c.box;
        EXPECT_FLOAT_EQ(gPitStopManager.Eagerness(car, c.f, 1.0f, 0.0f), c.eagerness) << c.f << " " << c.box;
    }
    // Having driven most of the planned laps, the car goes out only where there is room.
    PitStopManager::links.plannedLapsDriven = [](const VehicleSlot&) { return 0.8f; };
    EXPECT_FLOAT_EQ(gPitStopManager.Eagerness(car, 0.1f, 0.9f, 0.0f), 0.8f);
    EXPECT_FLOAT_EQ(gPitStopManager.Eagerness(car, 0.1f, 0.5f, 0.0f), 0.1f);
    EXPECT_FLOAT_EQ(gPitStopManager.Eagerness(car, 0.3f, 0.5f, 0.0f), 0.2f);
    EXPECT_FLOAT_EQ(gPitStopManager.Eagerness(car, 0.3f, 0.3f, 0.0f), 0.01f);
}

TEST_F(PitStopManagerTest, AICarsLeaveTheirGaragesAtLeast18SecondsApartInPractice) {
    AddCars(6);
    gGame.sessionType = kSessionPractice1;
    gSessionRules.phaseStart = 0.0f;
    gSessionRules.sessionEnd = 3600.0f;
    std::vector<double> departures;
    std::vector<bool> out(6, false);
    // An hour of AI ticks; a car that left is on the track (not in the pit-lane table).
    for (int tick = 0; tick < 3600 * 40 && departures.size() < 6; ++tick) {
        gClock.sessionTime = tick * 0.025;
        for (int i = 0; i < 6; ++i) {
            if (!out[static_cast<size_t>(i)] && gPitStopManager.MayLeaveGarage(gDynMan.slots[i])) {
                out[static_cast<size_t>(i)] = true;
                departures.push_back(gClock.sessionTime);
            }
        }
    }
    ASSERT_EQ(departures.size(), 6u);
    for (size_t i = 1; i < departures.size(); ++i) {
        EXPECT_GE(departures[i] - departures[i - 1], 18.0 - 1e-3) << i;
    }
}

TEST_F(PitStopManagerTest, InARaceACarLeavesUnlessTrafficComesBy) {
    AddCars(2);
    gGame.sessionType = kSessionRace;
    EXPECT_TRUE(gPitStopManager.MayLeaveGarage(gDynMan.slots[0]));
    EXPECT_TRUE(gPitStopManager.MayLeaveGarage(gDynMan.slots[0]));
    // A car that left the pit lane leaves the table.
    gPitStopManager.SetOccupant(gDynMan.slots[1], true);
    gDynMan.slots[1].vehicle.pit.inPitLane = 0;
    EXPECT_TRUE(gPitStopManager.MayLeaveGarage(gDynMan.slots[0]));
    EXPECT_EQ(gPitStopManager.occupants[1], nullptr);
    EXPECT_EQ(gPitStopManager.FindCarAhead(1), nullptr);
}

} // namespace

namespace {

TEST_F(PitStopManagerTest, BoxesInUseShowTheirTentsAndHideTheirDoors) {
    AddCars(2);
    gDynMan.slots[0].pitIndex = 3;
    gDynMan.slots[1].pitIndex = 7;
    Instance doors[2];
    Instance tents[2];
    // Boxes 3 (in use) and 4 (free).
    gSteward.pitDoors[3] = &doors[0];
    gSteward.pitTents[3] = &tents[0];
    gSteward.pitDoors[4] = &doors[1];
    gSteward.pitTents[4] = &tents[1];
    gSteward.ShowOccupiedPitBoxes();
    const auto shown = [](const Instance& instance) {
        int32_t on = 0;
        int32_t active = 0;
        instance.GetEnabled(&on, &active);
        return on != 0;
    };
    EXPECT_TRUE(shown(tents[0]));
    EXPECT_FALSE(shown(doors[0]));
    EXPECT_FALSE(shown(tents[1]));
    EXPECT_TRUE(shown(doors[1]));
    for (int n : {3, 4}) {
        gSteward.pitDoors[n] = gSteward.pitTents[n] = nullptr;
    }
}

} // namespace

} // namespace pitstop_manager_test
