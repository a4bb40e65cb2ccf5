#include <gtest/gtest.h>

#include <string>

#include "core/text_file.h"
#include "race_fixture.h"
#include "track/waypoint.h"

namespace {

// The running order of a race just started on the demo circuit, its AI path read from the shipped file and
// the cars standing on its grid, behind the finish line.
class DemoRunningOrderTest : public RaceControlTest {
protected:
    void SetUp() override {
        RaceControlTest::SetUp();
        const std::string path = std::string(VARONDA_DEMO_DIR) + "/SeasonData/Circuits/Demo/Demo.aiw";
        TextFile file;
        ASSERT_TRUE(file.OpenRead(path.c_str(), 1));
        gAIDatabase.ReadFile(file);
        ASSERT_FALSE(gAIDatabase.waypoints.empty());
        gSession.sessionType = kSessionRace;
        gSession.racePhase = kPhaseRacing;
        AddCars(3);
        for (int slot = 0; slot < 3; ++slot) {
            gDynMan.slots[slot].scoring.AllocLaps();
            gDynMan.slots[slot].scoring.SetStartTime(10.0f);
        }
    }

    // The car moved onto the main loop's point that lies `metres` past the finish line.
    static void PutPastTheLine(int slot, float metres) {
        for (const Waypoint& w : gAIDatabase.waypoints) {
            if (w.branchId == 0 && w.lapDistance >= metres) {
                Vehicle& car = gDynMan.slots[slot].vehicle;
                car.SetPose(w.position, EulerAngles{0.0f, 3.1416f, 0.0f});
                car.currentWaypoint = nullptr;
                return;
            }
        }
        FAIL() << "no point " << metres << " m into the lap";
    }

    // The car on its grid slot's side of the start straight, `metres` behind the finish line (the straight
    // runs along +z to the line at z = 0).
    static void PutBehindTheLine(int slot, float metres) {
        VehicleSlot& car = gDynMan.slots[slot];
        float position[3];
        EulerAngles angles;
        car.GetGridPosition(position, angles);
        position[2] = -metres;
        car.vehicle.SetPose(position, angles);
        car.vehicle.currentWaypoint = nullptr;
    }
};

// The pole sitter stalls while the field drives off: every car that has crossed the line is ahead of it,
// the farthest first, before any of them reaches the first sector line.
TEST_F(DemoRunningOrderTest, ACarLeftOnTheGridRunsBehindTheCarsThatCrossedTheLine) {
    PutPastTheLine(1, 5.0f);
    PutPastTheLine(2, 400.0f);
    gClock.sessionTime = 37.0;
    gSteward.orderTimer = 0.0f;
    gSteward.UpdateRunningOrder();
    EXPECT_EQ(gSteward.runningOrder[0], 2);
    EXPECT_EQ(gSteward.runningOrder[1], 1);
    EXPECT_EQ(gSteward.runningOrder[2], 0) << "the pole sitter, still on its slot, is last";
    EXPECT_EQ(gDynMan.slots[0].scoring.lapDistance, 0.0f);
}

// Cars still behind the line rank by how near to it each is, whatever their grid places, and behind every
// car that has crossed it. Negative metres put a car past the line.
TEST_F(DemoRunningOrderTest, CarsBehindTheLineRunInTheOrderTheyStandOnTrack) {
    struct Case {
        const char* what;
        float metres[3];
        int order[3];
    };
    const Case cases[] = {
        {"the grid as it stands", {6.0f, 10.0f, 14.0f}, {0, 1, 2}},
        {"the third passes the stalled second", {6.0f, 10.0f, 8.0f}, {0, 2, 1}},
        {"both pass the stalled pole sitter", {6.0f, 3.5f, 1.5f}, {2, 1, 0}},
        {"one has crossed, one is about to", {6.0f, -3.0f, 1.0f}, {1, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int slot = 0; slot < 3; ++slot) {
            if (c.metres[slot] < 0.0f) {
                PutPastTheLine(slot, -c.metres[slot]);
            } else {
                PutBehindTheLine(slot, c.metres[slot]);
            }
        }
        gClock.sessionTime = 12.0;
        gSteward.orderTimer = 0.0f;
        gSteward.UpdateRunningOrder();
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(gSteward.runningOrder[i], c.order[i]) << "place " << i + 1;
        }
        EXPECT_EQ(gDynMan.slots[0].scoring.lapDistance, 0.0f) << "the lap distance behind the line stays 0";
    }
}

} // namespace
