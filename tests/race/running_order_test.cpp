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

} // namespace
