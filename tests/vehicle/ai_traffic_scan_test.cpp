// The drivers' traffic scan through the grid index of the cars finds what a scan of every listed car finds:
// the same five nearest cars in the same order (equal distances by list order), the same car lapping me,
// and, once a car moved or changed its branch after the index was built, the car as its own step left it;
// and a car's nearest waypoint kept for the drivers around is given again only to the same question.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "../track/demo_path_fixture.h"
#include "slots_fixture.h"
#include "track/ai_db.h"
#include "vehicle/ai_driver.h"

namespace {

class TrafficScanTest : public SlotsTest {
protected:
    // Every car driven by its computer driver, nose along -z, at the places given.
    static void Field(int count, const float (*places)[2]) {
        for (int i = 0; i < count; ++i) {
            AddCar(i, kControlAI);
        }
        for (int i = 0; i < count; ++i) {
            VehicleSlot& slot = gDynMan.slots[i];
            slot.ai.SetOwner(&slot);
            slot.ai.forward[0] = 0.0f;
            slot.ai.forward[1] = 0.0f;
            slot.ai.forward[2] = -1.0f;
            slot.vehicle.position[0] = places[i][0];
            slot.vehicle.position[2] = places[i][1];
        }
    }

    struct Scan {
        const VehicleSlot* cars[AIDriver::kTrafficEntries];
        float distances[AIDriver::kTrafficEntries];
        int32_t rivals[AIDriver::kTrafficEntries];
        const VehicleSlot* passTarget;
        float preferredLateral;
    };

    // The scan of one driver from the same state, with or without the index.
    static Scan ScanOf(VehicleSlot& slot, bool indexed) {
        const AIDriver before = slot.ai;
        if (indexed) {
            AIDriver::IndexPositions(gDynMan.slotList, gDynMan.vehicleCount);
        }
        const AIDriver::TrafficTable traffic = slot.ai.ScanTraffic();
        AIDriver::DropPositionIndex();
        Scan scan{};
        for (int k = 0; k < AIDriver::kTrafficEntries; ++k) {
            scan.cars[k] = traffic[k].car;
            scan.distances[k] = traffic[k].distance;
            scan.rivals[k] = traffic[k].rival;
        }
        scan.passTarget = slot.ai.passTarget;
        scan.preferredLateral = slot.ai.preferredLateral;
        slot.ai = before;
        return scan;
    }

    static void ExpectSame(const Scan& indexed, const Scan& listed, int slot) {
        for (int k = 0; k < AIDriver::kTrafficEntries; ++k) {
            EXPECT_EQ(indexed.cars[k], listed.cars[k]) << "slot " << slot << " entry " << k;
            EXPECT_EQ(indexed.distances[k], listed.distances[k]) << "slot " << slot << " entry " << k;
            EXPECT_EQ(indexed.rivals[k], listed.rivals[k]) << "slot " << slot << " entry " << k;
        }
        EXPECT_EQ(indexed.passTarget, listed.passTarget) << "slot " << slot;
        EXPECT_EQ(indexed.preferredLateral, listed.preferredLateral) << "slot " << slot;
    }
};

TEST_F(TrafficScanTest, TheIndexFindsWhatAScanOfEveryCarFinds) {
    // A field on a 4-m lattice, so that many cars share an x and many lie at equal distances from a
    // driver; among them cars side by side with a driver, a car lapping a driver from just behind, one
    // without a finite place and, in one case, one far beyond a kilometre, which makes the cells so large
    // that the rest share one. The drivers face each of eight ways in turn: the walk of the cells reaches
    // only a little behind a driver.
    constexpr int kCars = 40;
    for (const bool farCar : {true, false}) {
        SCOPED_TRACE(farCar ? "one car far away" : "all near");
        float places[kCars][2];
        uint32_t seed = 12345u;
        for (int i = 0; i < kCars; ++i) {
            seed = seed * 1664525u + 1013904223u;
            places[i][0] = 4.0f * static_cast<float>((seed >> 8) % 16u);
            seed = seed * 1664525u + 1013904223u;
            places[i][1] = 4.0f * static_cast<float>((seed >> 8) % 24u) - 40.0f;
        }
        places[30][0] = places[31][0] + 4.0f;
        places[30][1] = places[31][1];
        places[32][0] = places[31][0] - 4.0f;
        places[32][1] = places[31][1];
        places[33][0] = places[31][0];
        places[33][1] = places[31][1] + 12.0f; // behind 31 facing -z, within lapping distance
        if (farCar) {
            places[34][0] = 3000.0f;
            places[34][1] = -3000.0f;
        }
        places[35][0] = std::numeric_limits<float>::quiet_NaN();
        Field(kCars, places);
        gSession.sessionType = kSessionRace;
        gDynMan.player = &gDynMan.slots[33];
        gDynMan.slots[33].scoring.laps = 2;
        gDynMan.slots[31].ai.branch = 0;
        // A car on a grid branch is never traffic.
        gDynMan.slots[5].ai.branch = gAIDatabase.firstGridBranch;

        for (int way = 0; way < 8; ++way) {
            SCOPED_TRACE(testing::Message() << "facing " << way * 45 << " degrees from -z");
            const float angle = static_cast<float>(way) * std::numbers::pi_v<float> / 4.0f;
            for (int i = 0; i < kCars; ++i) {
                gDynMan.slots[i].ai.forward[0] = std::sin(angle);
                gDynMan.slots[i].ai.forward[2] = -std::cos(angle);
            }
            int full = 0;
            for (int i = 0; i < kCars; ++i) {
                VehicleSlot& slot = *gDynMan.slotList[i];
                const Scan listed = ScanOf(slot, false);
                const Scan indexed = ScanOf(slot, true);
                ExpectSame(indexed, listed, slot.index);
                full += listed.cars[AIDriver::kTrafficEntries - 1] != nullptr ? 1 : 0;
            }
            // The field is dense enough for most tables to fill.
            EXPECT_GT(full, kCars / 2);
        }
        // Facing -z, the lapping player is seen.
        gDynMan.slots[31].ai.forward[0] = 0.0f;
        gDynMan.slots[31].ai.forward[2] = -1.0f;
        EXPECT_EQ(ScanOf(gDynMan.slots[31], true).passTarget, &gDynMan.slots[33]);
        Clean();
    }
}

TEST_F(TrafficScanTest, OnAFullCircuitTheIndexFindsWhatAScanOfEveryCarFinds) {
    // A full field strung round a circuit (a long oval with a pit lane beside the straight), each driver
    // facing along the track: the tables of the front-runners reach far round it, those in the pack stay
    // near; and the same field with one car kilometres away, which stretches the grid to its coarsest.
    constexpr int kCars = VehicleSlot::kSlotCount;
    struct Case {
        const char* name;
        float farX;
    };
    const Case cases[] = {{"circuit", 0.0f}, {"one car far away", 25000.0f}};
    for (const Case& c : cases) {
        float places[kCars][2];
        float facing[kCars][2];
        uint32_t seed = 777u;
        for (int i = 0; i < kCars; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // Bunched towards the start: the gaps grow down the field.
            const float along = 0.02f * static_cast<float>(i) * static_cast<float>(i) +
                                static_cast<float>((seed >> 8) % 1000u) * 0.003f;
            const float angle = along / 400.0f;
            const float side = static_cast<float>(i % 3) * 3.0f;
            places[i][0] = std::cos(angle) * (600.0f + side);
            places[i][1] = std::sin(angle) * (250.0f + side);
            facing[i][0] = -std::sin(angle);
            facing[i][1] = std::cos(angle);
        }
        // Three in the pit lane, inside the straight.
        for (int i = 100; i < 103; ++i) {
            places[i][0] = 560.0f;
            places[i][1] = static_cast<float>(i - 100) * 9.0f - 20.0f;
        }
        if (c.farX != 0.0f) {
            places[kCars - 1][0] = c.farX;
            places[kCars - 1][1] = -c.farX;
        }
        Field(kCars, places);
        for (int i = 0; i < kCars; ++i) {
            gDynMan.slots[i].ai.forward[0] = facing[i][0];
            gDynMan.slots[i].ai.forward[2] = facing[i][1];
        }
        gSession.sessionType = kSessionRace;
        int full = 0;
        for (int i = 0; i < kCars; ++i) {
            VehicleSlot& slot = *gDynMan.slotList[i];
            const Scan listed = ScanOf(slot, false);
            const Scan indexed = ScanOf(slot, true);
            SCOPED_TRACE(c.name);
            ExpectSame(indexed, listed, slot.index);
            full += listed.cars[AIDriver::kTrafficEntries - 1] != nullptr ? 1 : 0;
        }
        EXPECT_GT(full, kCars / 2) << c.name;
        Clean();
    }
}

TEST_F(TrafficScanTest, ACarThatMovedAfterTheIndexWasBuiltIsSeenWhereItStands) {
    const float places[3][2] = {{0.0f, 0.0f}, {500.0f, 0.0f}, {-500.0f, 0.0f}};
    Field(3, places);
    VehicleSlot& me = gDynMan.slots[0];
    AIDriver::IndexPositions(gDynMan.slotList, gDynMan.vehicleCount);
    // Car 1 is put on the track 10 m ahead of me by its own driver's step.
    gDynMan.slots[1].vehicle.position[0] = 0.0f;
    gDynMan.slots[1].vehicle.position[2] = -10.0f;
    AIDriver::KeepPositionIndex(1);
    const AIDriver::TrafficTable traffic = me.ai.ScanTraffic();
    AIDriver::DropPositionIndex();
    EXPECT_EQ(traffic[0].car, &gDynMan.slots[1]);
    EXPECT_EQ(traffic[0].distance, 100.0f);
    EXPECT_EQ(traffic[1].car, &gDynMan.slots[2]);
}

TEST_F(TrafficScanTest, ACarThatChangedItsBranchInItsOwnStepIsSeenAsItLeftIt) {
    // The index keeps what the scan asks of a car (its branch among it) and is kept after each car's own
    // step: a car that stands still but went onto a grid branch drops out of my table, and one that came
    // off it comes in, as a scan of every car finds.
    const float places[3][2] = {{0.0f, 0.0f}, {0.0f, -10.0f}, {0.0f, -20.0f}};
    struct Case {
        const char* name;
        int32_t indexed;
        int32_t after;
        const VehicleSlot* first;
    };
    const Case cases[] = {{"onto a grid branch", 0, gAIDatabase.firstGridBranch, &gDynMan.slots[2]},
                          {"off a grid branch", gAIDatabase.firstGridBranch, 0, &gDynMan.slots[1]}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Field(3, places);
        VehicleSlot& me = gDynMan.slots[0];
        gDynMan.slots[1].ai.branch = c.indexed;
        AIDriver::IndexPositions(gDynMan.slotList, gDynMan.vehicleCount);
        gDynMan.slots[1].ai.branch = c.after;
        AIDriver::KeepPositionIndex(1);
        const AIDriver::TrafficTable traffic = me.ai.ScanTraffic();
        AIDriver::DropPositionIndex();
        EXPECT_EQ(traffic[0].car, c.first);
        const Scan listed = ScanOf(me, false);
        EXPECT_EQ(listed.cars[0], c.first);
        Clean();
    }
}

TEST_F(TrafficScanTest, TheCarsTheLastScanTookNeverHideACarAScanOfEveryCarTakes) {
    // A driver's scan is bounded from the start by where the cars its last scan took stand now. Between
    // two scans the field changes as it can between ticks; the second scan through the index must take
    // what a scan of every car takes, whether the index is read whole (a small field) or walked.
    struct Change {
        const char* name;
        // Applied with my slot and the cars my last scan took, nearest first.
        void (*apply)(VehicleSlot& me, VehicleSlot* const (&took)[AIDriver::kTrafficEntries]);
        bool changesTable;
    };
    const Change changes[] = {
        {"nothing moved", [](VehicleSlot&, VehicleSlot* const(&)[AIDriver::kTrafficEntries]) {}, false},
        {"the nearest it took is now behind me",
         [](VehicleSlot&, VehicleSlot* const(&took)[AIDriver::kTrafficEntries]) {
             took[0]->vehicle.position[0] = 0.5f;
             took[0]->vehicle.position[2] = 12.0f;
         },
         true},
        {"one it took went onto a grid branch",
         [](VehicleSlot&, VehicleSlot* const(&took)[AIDriver::kTrafficEntries]) {
             took[1]->ai.branch = gAIDatabase.firstGridBranch;
         },
         true},
        // No car beyond a kilometre is taken: the four left are all the table holds.
        {"one it took jumped beyond a kilometre, as did every car it did not take",
         [](VehicleSlot& me, VehicleSlot* const(&took)[AIDriver::kTrafficEntries]) {
             for (int i = 0; i < gDynMan.vehicleCount; ++i) {
                 VehicleSlot* car = gDynMan.slotList[i];
                 const bool kept = car == took[0] || car == took[1] || car == took[3] || car == took[4];
                 if (car != &me && !kept) {
                     car->vehicle.position[0] = 1500.0f + static_cast<float>(i);
                 }
             }
         },
         true},
        // The same cars, but the farthest one's list index is now mine.
        {"the list changed: I stand where one it took was listed",
         [](VehicleSlot& me, VehicleSlot* const(&took)[AIDriver::kTrafficEntries]) {
             VehicleSlot** list = gDynMan.slotList;
             std::swap(*std::find(list, list + gDynMan.vehicleCount, &me),
                       *std::find(list, list + gDynMan.vehicleCount, took[4]));
         },
         false},
        {"one it took left and the list closed up",
         [](VehicleSlot&, VehicleSlot* const(&took)[AIDriver::kTrafficEntries]) {
             took[0]->vehicle.SetControl(kControlNone, false);
             gDynMan.vehicleCount = gDynMan.BuildVehicleList();
         },
         true},
        {"a car it did not take came in just ahead of me",
         [](VehicleSlot& me, VehicleSlot* const(&took)[AIDriver::kTrafficEntries]) {
             for (int i = 0; i < gDynMan.vehicleCount; ++i) {
                 VehicleSlot* car = gDynMan.slotList[i];
                 if (car != &me && std::find(took, took + AIDriver::kTrafficEntries, car) ==
                                       took + AIDriver::kTrafficEntries) {
                     car->vehicle.position[0] = -1.0f;
                     car->vehicle.position[2] = -3.0f;
                     return;
                 }
             }
         },
         true},
    };
    // 20 cars are read whole, 60 walked.
    for (const int cars : {20, 60}) {
        for (const Change& c : changes) {
            SCOPED_TRACE(testing::Message() << cars << " cars, " << c.name);
            // Me at the origin facing -z among cars scattered mostly ahead, at distinct distances.
            float places[60][2];
            uint32_t seed = 4242u;
            places[0][0] = 0.0f;
            places[0][1] = 0.0f;
            for (int i = 1; i < cars; ++i) {
                seed = seed * 1664525u + 1013904223u;
                places[i][0] = 0.37f * static_cast<float>((seed >> 8) % 241u) - 45.0f;
                seed = seed * 1664525u + 1013904223u;
                places[i][1] = 20.0f - 0.53f * static_cast<float>((seed >> 8) % 241u);
            }
            Field(cars, places);
            gSession.sessionType = kSessionRace;
            VehicleSlot& me = gDynMan.slots[0];
            AIDriver::IndexPositions(gDynMan.slotList, gDynMan.vehicleCount);
            const AIDriver::TrafficTable traffic = me.ai.ScanTraffic();
            AIDriver::DropPositionIndex();
            VehicleSlot* took[AIDriver::kTrafficEntries];
            for (int k = 0; k < AIDriver::kTrafficEntries; ++k) {
                took[k] = traffic[k].car;
                ASSERT_NE(took[k], nullptr);
            }
            c.apply(me, took);
            const Scan listed = ScanOf(me, false);
            const Scan indexed = ScanOf(me, true);
            ExpectSame(indexed, listed, me.index);
            EXPECT_EQ(std::equal(took, took + AIDriver::kTrafficEntries, listed.cars), !c.changesTable);
            Clean();
        }
    }
}

TEST_F(TrafficScanTest, APlayerLappingMeIsFoundWhenItsSlotNumberChangesAfterTheIndexWasMade) {
    // The index knows which cars have the player's slot number, so that a walk need not reach behind me
    // for a car lapping me; a car whose number changes to the player's in its own step is still found.
    constexpr int kCars = 40;
    float places[kCars][2];
    for (int i = 0; i < kCars; ++i) {
        places[i][0] = 7.0f * static_cast<float>(i % 8);
        places[i][1] = -9.0f * static_cast<float>(i / 8);
    }
    // Cars 6 and 7 a lap ahead, 10 m and 20 m behind me (car 3, at (21, 0)).
    places[6][0] = 21.0f;
    places[6][1] = 10.0f;
    places[7][0] = 21.0f;
    places[7][1] = 20.0f;
    struct Case {
        const char* name;
        int renumbered; // the car given the player's number after the index was made; -1 none
        int renumberedTo;
        const VehicleSlot* lapping;
    };
    const Case cases[] = {
        {"the player laps me", -1, 0, &gDynMan.slots[6]},
        {"a later-listed car takes the player's number", 7, 6, &gDynMan.slots[7]},
        {"the player's own number changes", 6, 99, &gDynMan.slots[6]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Field(kCars, places);
        gSession.sessionType = kSessionRace;
        gDynMan.player = &gDynMan.slots[6];
        gDynMan.slots[6].scoring.laps = 3;
        gDynMan.slots[7].scoring.laps = 3;
        VehicleSlot& me = gDynMan.slots[3];
        AIDriver::IndexPositions(gDynMan.slotList, gDynMan.vehicleCount);
        if (c.renumbered >= 0) {
            gDynMan.slots[c.renumbered].slotNumber = c.renumberedTo;
            AIDriver::KeepPositionIndex(c.renumbered);
        }
        const AIDriver before = me.ai;
        me.ai.ScanTraffic();
        AIDriver::DropPositionIndex();
        EXPECT_EQ(me.ai.passTarget, c.lapping);
        const VehicleSlot* indexedTarget = me.ai.passTarget;
        me.ai = before;
        const Scan listed = ScanOf(me, false);
        EXPECT_EQ(listed.passTarget, indexedTarget);
        Clean();
    }
}

TEST_F(TrafficScanTest, ACarsNearestWaypointIsGivenAgainOnlyForTheSameQuestion) {
    // On the demo circuit's path, a car near its main line with its look-ahead starting a few points back.
    ASSERT_NO_FATAL_FAILURE(demo_path::LoadDemoPath(gAIDatabase));
    Waypoint* start = &gAIDatabase.waypoints[40];
    ASSERT_EQ(start->branchId, 0);
    const float places[1][2] = {{start->racingPoint[0], start->racingPoint[2]}};
    Field(1, places);
    VehicleSlot& car = gDynMan.slots[0];
    car.vehicle.position[1] = start->racingPoint[1];
    car.ai.look[0] = start->previous->previous;
    const auto fresh = [&](int32_t branch) {
        return gAIDatabase.FindNearestFrom(car.vehicle.position, car.ai.look[0], branch, false);
    };
    AIDriver::IndexPositions(gDynMan.slotList, gDynMan.vehicleCount);
    ASSERT_EQ(AIDriver::NearestWaypointOf(car, 0), start);
    ASSERT_EQ(AIDriver::NearestWaypointOf(car, 0), start);
    // Each change of what the answer is found from, in the same tick, is answered afresh.
    struct Change {
        const char* name;
        void (*apply)(VehicleSlot& car);
    };
    const Change changes[] = {
        {"the car stands three points on",
         [](VehicleSlot& c) {
             const Waypoint& on = *gAIDatabase.waypoints[40].next->next->next;
             std::copy(on.racingPoint, on.racingPoint + 3, c.vehicle.position);
         }},
        {"its look-ahead starts elsewhere",
         [](VehicleSlot& c) { c.ai.look[0] = &gAIDatabase.waypoints[80]; }},
    };
    const Waypoint* before = start;
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        c.apply(car);
        const Waypoint* expected = fresh(0);
        ASSERT_NE(expected, before) << "the change does not change the answer";
        EXPECT_EQ(AIDriver::NearestWaypointOf(car, 0), expected);
        before = expected;
    }
    // At the fork to the pit lane, a driver on the pit lane is answered on its own branch.
    Waypoint* fork = nullptr;
    for (Waypoint& w : gAIDatabase.waypoints) {
        if (fork == nullptr && w.branchId == 0 && w.branch != nullptr && w.branch->branchId == 1) {
            fork = &w;
        }
    }
    ASSERT_NE(fork, nullptr);
    car.ai.look[0] = fork;
    std::copy(fork->racingPoint, fork->racingPoint + 3, car.vehicle.position);
    const Waypoint* onTrack = AIDriver::NearestWaypointOf(car, 0);
    EXPECT_EQ(onTrack, fresh(0));
    const Waypoint* onPitLane = fresh(1);
    ASSERT_NE(onPitLane, onTrack);
    EXPECT_EQ(AIDriver::NearestWaypointOf(car, 1), onPitLane);

    // A parked car (no look-ahead) is answered from a scan of its whole branch, kept from tick to tick while
    // it stands where it stood and the path is unchanged. Racing points placed again, for the session or as
    // the track dries, are answered afresh.
    gAIDatabase.PrepareSession(1.0f);
    car.ai.look[0] = nullptr;
    std::copy(start->racingPoint, start->racingPoint + 3, car.vehicle.position);
    for (int tick = 0; tick < 3; ++tick) {
        AIDriver::IndexPositions(gDynMan.slotList, gDynMan.vehicleCount);
        ASSERT_EQ(AIDriver::NearestWaypointOf(car, 0), start);
    }
    const Change pathChanges[] = {
        {"the racing points placed for a wet session",
         [](VehicleSlot&) {
             // The line 40 m aside at the car's point and either side of it.
             for (int i = 39; i <= 41; ++i) {
                 Waypoint& w = gAIDatabase.waypoints[static_cast<size_t>(i)];
                 w.wetOffset = w.dryOffset + 40.0f;
             }
             gAIDatabase.PrepareSession(0.0f);
         }},
        {"the racing points moved back as the track dries",
         [](VehicleSlot&) {
             gAIDatabase.UpdateDryness(1.0f);
             while (gAIDatabase.updatePosition >= 0) {
                 gAIDatabase.UpdateDryness(1.0f);
             }
         }},
    };
    before = start;
    for (const Change& c : pathChanges) {
        SCOPED_TRACE(c.name);
        c.apply(car);
        AIDriver::IndexPositions(gDynMan.slotList, gDynMan.vehicleCount);
        const Waypoint* expected = fresh(0);
        ASSERT_NE(expected, before) << "the change does not change the answer";
        EXPECT_EQ(AIDriver::NearestWaypointOf(car, 0), expected);
        before = expected;
    }
    gAIDatabase = AIDatabase();
}

} // namespace
