#include "race/pitstop_manager.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/instance.h"
#include "race_fixture.h"
#include "track/ai_db.h"
#include "track/waypoint.h"
#include "vehicle/dynman.h"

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
    EXPECT_EQ(gPitStopManager.Occupant(0), nullptr);
    EXPECT_EQ(gPitStopManager.Occupant(1), &gDynMan.slots[1]);
    gPitStopManager.Restart();
    EXPECT_EQ(gPitStopManager.Occupant(1), nullptr);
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
    EXPECT_EQ(gPitStopManager.Occupant(1), nullptr);
    EXPECT_EQ(gPitStopManager.FindCarAhead(1), nullptr);
}

// A straight pit lane of ten points 10 m apart along -z: point i lies i x 10 m down the lane and (to tell the
// two measures apart) i x 5 + 1 m round the lap.
class CarAheadTest : public PitStopManagerTest {
protected:
    struct Car {
        int slot;
        int32_t control;
        bool inTable;
        int point;
    };

    void SetUp() override {
        PitStopManagerTest::SetUp();
        std::vector<Waypoint>& points = gAIDatabase.waypoints;
        points.resize(kPoints);
        for (int i = 0; i < kPoints; ++i) {
            Waypoint& w = points[static_cast<size_t>(i)];
            w.position[2] = -10.0f * static_cast<float>(i);
            w.lateral[0] = 1.0f;
            w.drivableWidths[0] = w.drivableWidths[1] = 5.0f;
            w.branchId = 1;
            w.pitLaneDistance = 10.0f * static_cast<float>(i);
            w.lapDistance = 5.0f * static_cast<float>(i) + 1.0f;
            w.previous = i > 0 ? &points[static_cast<size_t>(i - 1)] : nullptr;
            w.next = i + 1 < kPoints ? &points[static_cast<size_t>(i + 1)] : nullptr;
        }
    }

    // The cars stand on their points with no nearest waypoint known yet.
    void Place(const std::vector<Car>& cars) {
        ClearCars();
        gPitStopManager.Init();
        for (const Car& c : cars) {
            VehicleSlot& slot = gDynMan.slots[c.slot];
            slot.vehicle.control = c.control;
            // The whole place: an earlier test may have left the car off to one side.
            for (int k = 0; k < 3; ++k) {
                slot.vehicle.position[k] = gAIDatabase.waypoints[static_cast<size_t>(c.point)].position[k];
            }
            if (c.inTable) {
                gPitStopManager.SetOccupant(slot, true);
            }
        }
    }

    static int Ahead(int slot) {
        const VehicleSlot* ahead = gPitStopManager.FindCarAhead(slot);
        return ahead != nullptr ? static_cast<int>(ahead - gDynMan.slots) : -1;
    }

    static constexpr int kPoints = 10;
};

// The car ahead is the nearest one in front along the path, among the cars in the table (measured down the
// lane) and the occupied cars the computer does not drive (measured round the lap); computer cars outside
// the table are passed over, and of equal gaps the first slot wins. Only the cars measured have their
// nearest waypoint looked up.
TEST_F(CarAheadTest, TheNearestMeasuredCarInFrontInSlotOrder) {
    constexpr int32_t AI = kControlAI;
    constexpr int32_t kNone = kControlNone;
    constexpr int32_t kRemote = kControlRemote;
    struct Case {
        const char* what;
        std::vector<Car> cars; // the first asks
        int ahead;
    };
    const Case cases[] = {
        {"the nearer of two table cars", {{0, AI, true, 2}, {1, AI, true, 6}, {2, AI, true, 4}}, 2},
        {"a computer car outside the table", {{0, AI, true, 2}, {1, AI, true, 6}, {2, AI, false, 3}}, 1},
        // Round the lap the remote car at point 4 (21 m) is 1 m ahead of the asker's 20 m down the lane.
        {"a remote car outside the table", {{0, AI, true, 2}, {1, AI, true, 3}, {5, kRemote, false, 4}}, 5},
        {"a remote car behind round the lap",
         {{0, AI, true, 2}, {1, AI, true, 3}, {5, kRemote, false, 3}},
         1},
        {"the locally driven car", {{4, AI, true, 2}, {0, kControlLocal, false, 5}, {1, AI, true, 9}}, 0},
        {"equal gaps: the first slot",
         {{3, AI, true, 2}, {7, AI, true, 5}, {1, AI, true, 5}, {2, AI, true, 7}},
         1},
        {"a car level or behind", {{3, AI, true, 2}, {1, AI, true, 2}, {2, AI, true, 0}}, -1},
        {"an emptied slot in the table", {{0, AI, true, 2}, {1, kNone, true, 3}, {2, AI, true, 7}}, 2},
        {"alone", {{9, AI, true, 2}}, -1},
    };
    for (const Case& c : cases) {
        Place(c.cars);
        EXPECT_EQ(Ahead(c.cars[0].slot), c.ahead) << c.what;
        for (const Car& car : c.cars) {
            const bool measured = car.control != kNone && (car.inTable || car.control != AI);
            EXPECT_EQ(gDynMan.slots[car.slot].vehicle.currentWaypoint != nullptr, measured)
                << c.what << ", slot " << car.slot;
        }
    }
    // Not in the table: no answer.
    Place({{0, AI, true, 2}, {1, AI, false, 5}});
    EXPECT_EQ(Ahead(1), -1);
    // An entry holds its car only while the car's slot index names it.
    Place({{0, AI, true, 2}, {1, AI, true, 5}, {2, AI, true, 7}});
    gDynMan.slots[1].index = 9;
    EXPECT_EQ(Ahead(0), 2);
    gDynMan.slots[1].index = 1;
    // ... and an entry may hold the car of another slot whose slot index names it.
    Place({{0, AI, true, 2}, {2, AI, false, 7}, {3, AI, true, 8}});
    gDynMan.slots[2].index = 6;
    gPitStopManager.SetOccupant(gDynMan.slots[2], true);
    EXPECT_EQ(Ahead(0), 2);
    gDynMan.slots[2].index = 2;
}

// While the drivers step, what the search reads of every slot is read once for the loop; a change made
// between two loops (a car taken over by its player, another emptied) is seen by the next.
TEST_F(CarAheadTest, ControlChangesBetweenDriverLoopsAreSeen) {
    constexpr int32_t AI = kControlAI;
    Place({{0, AI, true, 2}, {1, kControlRemote, false, 4}, {2, AI, true, 5}, {3, AI, false, 4}});
    ASSERT_EQ(gDynMan.driversStep % 2, 0u);
    ++gDynMan.driversStep;
    EXPECT_EQ(Ahead(0), 1);
    EXPECT_EQ(Ahead(0), 1);
    ++gDynMan.driversStep;
    gDynMan.slots[1].vehicle.control = kControlNone;
    gDynMan.slots[3].vehicle.control = kControlLocal;
    EXPECT_EQ(Ahead(0), 3) << "between the loops";
    ++gDynMan.driversStep;
    EXPECT_EQ(Ahead(0), 3) << "in the next loop";
    ++gDynMan.driversStep;
    gDynMan.slots[3].vehicle.control = kControlAI;
    EXPECT_EQ(Ahead(0), 2);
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
