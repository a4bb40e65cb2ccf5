#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "engine/actor_manager.h"
#include "engine/instance.h"
#include "game/race_control_message.h"
#include "race_fixture.h"
#include "track/track_sectors.h"
#include "track/waypoint.h"

namespace {

using RC = RaceControlMessage;

// A race under way with two AI cars, both timed from a green light at 10 s; the finish and sector lines
// as race control tags them, and each car's probe carrying its slot, so that crossings reach the steward
// as the engine's "TIMING" response would bring them.
class StewardTimingTest : public RaceControlTest {
protected:
    void SetUp() override {
        RaceControlTest::SetUp();
        for (int line = 0; line < 3; ++line) {
            lines_[line].SetSpecialValue(line, Instance::kFlagSpecial1);
        }
        for (int slot = 0; slot < 2; ++slot) {
            probes_[slot].SetSpecialValue(slot, Instance::kFlagSpecial1);
        }
        gSession.sessionType = kSessionRace;
        gSession.racePhase = kPhaseRacing;
        gSessionRules.lapLimit = 5;
        gSessionRules.phaseStart = 10.0f;
        gSessionRules.sessionEnd = FLT_MAX;
        AddCars(2);
        for (int slot = 0; slot < 2; ++slot) {
            gDynMan.slots[slot].scoring.AllocLaps();
            gDynMan.slots[slot].scoring.SetStartTime(10.0f);
        }
    }

    // The car's probe crosses the line at session time t (the car standing still, so the crossing time is
    // its own time); the messages it posts are left in the queue.
    void Cross(int slot, int line, double t) {
        gClock.sessionTime = t;
        gDynMan.slots[slot].vehicle.lastUpdateTime = static_cast<float>(t);
        CollisionEvent event;
        event.probingInstance = &probes_[slot];
        event.hitInstance = &lines_[line];
        Steward::OnTimingTrigger(event);
    }

    Instance lines_[3];
    Instance probes_[2];
};

TEST_F(StewardTimingTest, ACarCrossingTheLinesInOrderGetsLapsSplitsAndItsPlace) {
    VehicleScoring& car = gDynMan.slots[1].scoring;
    // A short cut: the second sector line before the first counts for nothing, and posts nothing.
    Cross(1, 2, 30.0);
    EXPECT_EQ(car.currentSector, 0);
    EXPECT_TRUE(Queued(kMessageRaceControl, RC::kTimingLine).empty());

    Cross(1, 1, 40.0);
    Cross(1, 2, 70.0);
    EXPECT_FLOAT_EQ(car.best[1], 30.0f);
    EXPECT_FLOAT_EQ(car.best[2], 60.0f);
    Cross(1, 0, 100.0);
    EXPECT_EQ(car.laps, 1);
    EXPECT_FLOAT_EQ(car.best[0], 90.0f);
    EXPECT_EQ(gSessionRules.sectorBest[0], 1);
    Cross(1, 0, 101.0);
    EXPECT_EQ(car.laps, 1) << "the finish line again before the sector lines";

    // Each accepted crossing went out as 4/8 with the elapsed lap time, the line and the laps before it;
    // only the finish line's is global.
    const std::vector<GameMessage> crossings = Queued(kMessageRaceControl, RC::kTimingLine);
    ASSERT_EQ(crossings.size(), 3u);
    const int lines[3] = {1, 2, 0};
    const float elapsed[3] = {30.0f, 60.0f, 90.0f};
    for (size_t i = 0; i < 3; ++i) {
        TimingLinePayload payload;
        ASSERT_TRUE(ReadTimingLine(crossings[i], payload));
        EXPECT_EQ(payload.line, lines[i]);
        EXPECT_FLOAT_EQ(payload.elapsed, elapsed[i]);
        EXPECT_EQ(payload.laps, 0);
        EXPECT_EQ(crossings[i].Slot(), 1);
        EXPECT_EQ(crossings[i].IsGlobal(), lines[i] == 0);
    }
    gQueue2.Flush();

    // The second lap is faster; the other car has only reached the second sector.
    Cross(1, 1, 125.0);
    Cross(1, 2, 150.0);
    Cross(1, 0, 185.0);
    Cross(0, 1, 60.0);
    EXPECT_EQ(car.laps, 2);
    EXPECT_FLOAT_EQ(car.best[0], 85.0f);
    EXPECT_FLOAT_EQ(car.best[1], 25.0f);
    gQueue2.Flush();

    // The running order follows at the next update: the car with more laps leads, and every machine takes
    // the places and neighbours from 4/7.
    Frame(0.3);
    EXPECT_EQ(gSteward.runningOrder[0], 1);
    EXPECT_EQ(gSteward.runningOrder[1], 0);
    EXPECT_EQ(gSteward.runningOrder[2], Steward::kNoCar);
    EXPECT_EQ(car.place, 1);
    EXPECT_EQ(gDynMan.slots[0].scoring.place, 2);
    EXPECT_EQ(gDynMan.slots[0].scoring.carAhead, 1);
    EXPECT_EQ(car.carBehind, 0);
}

TEST_F(StewardTimingTest, AnUnchangedOrderIsResentEverySixteenthUpdate) {
    Frame(0.3);
    gQueue2.Reset();
    int sent = 0;
    for (int update = 0; update < 32; ++update) {
        gSteward.UpdateRunningOrder();
        sent += static_cast<int>(Queued(kMessageRaceControl, RC::kRunningOrder).size());
        gQueue2.Flush();
    }
    EXPECT_EQ(sent, 2);
}

// A 5,000 m lap is cut into 26 segments of 192.3 m; a car standing at 300 m flags the segment before the
// one it is in (segment 0); the sectors report their worst flag.
TEST_F(StewardTimingTest, AStoppedCarRaisesAYellowInTheSegmentBehindIt) {
    gSteward.BuildFlagSegments(5000.0f);
    ASSERT_EQ(gSteward.segments.size(), 26u);
    EXPECT_NEAR(gSteward.segments[0].endDistance, 192.3f, 0.05f);
    EXPECT_FLOAT_EQ(gSteward.segments.back().endDistance, 5000.0f);
    AIDatabase path;
    path.lapLength = 5000.0f;
    path.sector1Length = 1500.0f;
    path.sector2Length = 3200.0f;
    gTrackSectors.Build(path, gSteward.segments.data(), static_cast<int>(gSteward.segments.size()));

    Waypoint waypoint;
    waypoint.branchId = 0;
    waypoint.lapDistance = 300.0f;
    waypoint.reachableSpeed = 50.0f;
    waypoint.direction[2] = -1.0f;
    Vehicle& stopped = gDynMan.slots[0].vehicle;
    for (int k = 0; k < 3; ++k) {
        stopped.waypointQueryPosition[k] = stopped.position[k];
        waypoint.position[k] = stopped.position[k];
    }
    stopped.currentWaypoint = &waypoint;
    // In the first 20 s after the green light the threshold is (t - green) x 6 - 10: at 11 s a standing
    // car raises nothing yet; by 25 s it does.
    gClock.sessionTime = 11.0;
    gSteward.UpdateYellowFlags();
    gQueue2.Flush();
    EXPECT_EQ(gSteward.GetFlagAtDistance(300.0f), 0);
    gClock.sessionTime = 25.0;
    gSteward.UpdateYellowFlags();
    const std::vector<GameMessage> flags = Queued(kMessageRaceControl, RC::kFlagsReset);
    ASSERT_EQ(flags.size(), 1u);
    FlagPayload payload;
    ASSERT_TRUE(ReadFlags(flags[0], payload));
    ASSERT_EQ(payload.count, 1);
    EXPECT_EQ(payload.entries[0], 0 * 64 + 2);
    gQueue2.Flush();
    EXPECT_EQ(gSteward.segments[0].state, 2);
    EXPECT_EQ(gSteward.GetFlagAtDistance(300.0f), 2);
    EXPECT_EQ(gSteward.GetFlagAtDistanceClamped(100.0f), 2);
    EXPECT_EQ(gSteward.GetSectorFlag(1), 2);
    EXPECT_EQ(gSteward.GetSectorFlag(2), 0);
    stopped.currentWaypoint = nullptr;
    gTrackSectors = TrackSectors();
}

} // namespace
