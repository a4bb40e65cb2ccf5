#include "vehicle/scoring.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "../race/race_fixture.h"
#include "game/race_control_message.h"
#include "track/waypoint.h"

namespace {

using RC = RaceControlMessage;
using S = VehicleScoring;

// One car (slot 0) in a session of the given type, its lap arrays made for a lap limit, the clock at 0;
// crossings are handed to the scoring record the way race control hands them over.
class VehicleScoringTest : public RaceControlTest {
protected:
    void SetUp() override {
        RaceControlTest::SetUp();
        savedLinks_ = S::links;
        S::links = ScoringLinks();
        savedFines_ = gPlayerFile.fines.value;
    }
    void TearDown() override {
        S::links = savedLinks_;
        gPlayerFile.fines.value = savedFines_;
        RaceControlTest::TearDown();
    }

    void StartSession(int sessionType, int lapLimit, int32_t control = kControlLocal) {
        AddCars(2);
        gDynMan.slots[0].vehicle.control = control;
        gSession.sessionType = sessionType;
        gSession.racePhase = kPhaseRacing;
        gSessionRules.lapLimit = lapLimit;
        gSessionRules.phaseStart = 10.0f;
        gSessionRules.sessionEnd = FLT_MAX;
        gSessionRules.halfFlag = 0;
        car().AllocLaps();
        if (sessionType == kSessionRace) {
            car().SetStartTime(10.0f);
        }
    }

    static S& car() { return gDynMan.slots[0].scoring; }

    // A full lap of the car: both sector lines and the finish line, the lap taking lapTime s from the last
    // finish-line crossing (or the green light).
    static void DriveLap(float lapTime) {
        S& c = car();
        const float start = c.lapStart;
        const bool timed = c.timingState == S::kTimingLap;
        const float end = start + lapTime;
        c.CrossLine(timed ? lapTime / 3 : -1.0f, start + lapTime / 3, 1, c.laps);
        c.CrossLine(timed ? 2 * lapTime / 3 : -1.0f, start + 2 * lapTime / 3, 2, c.laps);
        c.CrossLine(c.timingState == S::kTimingLap ? lapTime : -1.0f, end, 0, c.laps);
    }

    // Applies the queue's messages the way every machine does, and answers how many of that subtype there
    // were.
    static int Dispatch(int subtype) {
        const int count = static_cast<int>(Queued(kMessageRaceControl, subtype).size());
        gQueue2.Flush();
        return count;
    }

    ScoringLinks savedLinks_;
    decltype(gPlayerFile.fines.value) savedFines_{};
};

TEST_F(VehicleScoringTest, TheFirstRaceLapIsTimedFromTheGreenLightAndTheLastFinishesTheCar) {
    StartSession(kSessionRace, 3);
    EXPECT_EQ(car().currentSector, 0);
    // Green at 10 s: the first crossing at 100 s completes lap 1 in 90 s.
    DriveLap(90.0f);
    EXPECT_EQ(car().laps, 1);
    EXPECT_FLOAT_EQ(car().GetLapDuration(0), 90.0f);
    EXPECT_FLOAT_EQ(car().GetLapEndTime(1), 100.0f);
    EXPECT_FLOAT_EQ(car().best[0], 90.0f);
    EXPECT_FLOAT_EQ(car().best[1], 30.0f);
    EXPECT_EQ(gSessionRules.halfFlag, 0);
    DriveLap(80.0f);
    EXPECT_EQ(gSessionRules.halfFlag, 1) << "two of three laps is half the race";
    EXPECT_FLOAT_EQ(car().best[0], 80.0f);
    EXPECT_FLOAT_EQ(car().bestLapStart, 100.0f);
    EXPECT_EQ(car().status, S::kStatusRunning);
    DriveLap(85.0f);
    EXPECT_EQ(car().status, S::kStatusFinished);
    EXPECT_FLOAT_EQ(car().finishTime, 255.0f);
    EXPECT_FLOAT_EQ(car().best[0], 80.0f);
    EXPECT_FLOAT_EQ(car().bestLapLines[0], 80.0f);
}

// The player's stop planned in the car's setup for lap 3 is asked for at the first sector line of lap 3,
// not before; a computer car's plan is its driver's, not the setup's.
TEST_F(VehicleScoringTest, ThePlayersPlannedStopIsAskedForAtASectorLineOfItsLap) {
    for (const int32_t control : {kControlLocal, kControlAI}) {
        SCOPED_TRACE(control == kControlLocal ? "the player" : "a computer car");
        StartSession(kSessionRace, 10, control);
        VehiclePitState& pit = gDynMan.slots[0].vehicle.pit;
        pit.SetRequest(VehiclePitState::kRequestNone);
        pit.plannedStopCount = 1;
        pit.plannedStops[0].lap = 3;
        DriveLap(90.0f);
        DriveLap(90.0f);
        EXPECT_EQ(pit.requestState, VehiclePitState::kRequestNone) << "laps 1 and 2";
        car().CrossLine(30.0f, car().lapStart + 30.0f, 1, car().laps);
        EXPECT_EQ(pit.requestState,
                  control == kControlLocal ? VehiclePitState::kRequestAsked : VehiclePitState::kRequestNone);
        pit.SetRequest(VehiclePitState::kRequestNone);
        pit.plannedStopCount = -1;
        car().Reset();
    }
}

TEST_F(VehicleScoringTest, PracticeOutLapCountsWithoutATimeAndTheNextLapIsTimed) {
    StartSession(kSessionPractice1, 10);
    car().lapStart = 0.0f;
    Vehicle& vehicle = gDynMan.slots[0].vehicle;
    // Leaving the garage: the car crosses the finish line in the pit lane.
    vehicle.pit.inPitLane = 1;
    car().CrossLine(-1.0f, 20.0f, 0, 0);
    EXPECT_EQ(car().laps, 1);
    EXPECT_EQ(car().timingState, S::kTimingArmed) << "in- and out-laps are not timed";
    EXPECT_FLOAT_EQ(car().GetLapDuration(0), -1.0f);
    vehicle.pit.inPitLane = 0;
    // The out-lap ends on the track: it counts, untimed, and starts the first timed lap.
    DriveLap(95.0f);
    EXPECT_EQ(car().laps, 2);
    EXPECT_FLOAT_EQ(car().GetLapDuration(1), -1.0f);
    EXPECT_EQ(car().timingState, S::kTimingLap);
    DriveLap(88.0f);
    EXPECT_EQ(car().laps, 3);
    EXPECT_FLOAT_EQ(car().GetLapDuration(2), 88.0f);
    EXPECT_FLOAT_EQ(car().best[0], 88.0f);
    EXPECT_EQ(car().status, S::kStatusRunning);
}

TEST_F(VehicleScoringTest, LapsPastTheTableKeepNothingAndLeaveTheLastEntryAlone) {
    StartSession(kSessionRace, 130);
    ASSERT_EQ(car().lapCapacity, 128);
    for (int lap = 1; lap <= 130; ++lap) {
        DriveLap(60.0f + static_cast<float>(lap % 7));
    }
    EXPECT_EQ(car().laps, 130);
    EXPECT_EQ(car().status, S::kStatusFinished);
    // Lap 128 keeps its own time; laps 129 and 130 do not overwrite it.
    EXPECT_FLOAT_EQ(car().GetLapDuration(127), 60.0f + 128 % 7);
    EXPECT_FLOAT_EQ(car().GetLapDuration(126), 60.0f + 127 % 7);
    EXPECT_FLOAT_EQ(car().GetLapDuration(128), -1.0f);
}

// A stop/go given and never served disqualifies at the third finish-line crossing, or at the fourth when
// the car was in the pit lane at the third; the 5th penalty adds to the 4th.
TEST_F(VehicleScoringTest, AnUnservedStopGoDisqualifiesAfterItsCrossings) {
    struct Case {
        bool inPitAtThird;
        int disqualifiedAtCrossing;
    };
    for (const Case& c : {Case{false, 3}, Case{true, 4}}) {
        SCOPED_TRACE(c.inPitAtThird);
        StartSession(kSessionRace, 10);
        car().AddStopGoPenalty(10);
        for (int crossing = 1; crossing <= 4; ++crossing) {
            gDynMan.slots[0].vehicle.pit.inPitLane = (crossing == 3 && c.inPitAtThird) ? 1 : 0;
            DriveLap(60.0f);
            const int disqualifications = Dispatch(RC::kDisqualified);
            EXPECT_EQ(disqualifications, crossing == c.disqualifiedAtCrossing ? 1 : 0) << crossing;
            if (crossing == c.disqualifiedAtCrossing) {
                break;
            }
        }
        gDynMan.slots[0].vehicle.pit.inPitLane = 0;
        car().Reset();
    }

    StartSession(kSessionRace, 10);
    for (int value : {5, 10, 15, 20, 7}) {
        car().AddStopGoPenalty(value);
    }
    EXPECT_EQ(car().penaltyCount, 4);
    EXPECT_EQ(car().penalties[3].value, 27);
    // Serving takes the oldest first: the pit stop is told its value.
    EXPECT_EQ(car().PostPenaltyServed(), 5);
    // Every machine serves it when 4/24 is dispatched.
    EXPECT_EQ(Dispatch(RC::kPenaltyServed), 1);
    EXPECT_EQ(car().penaltyCount, 3);
    EXPECT_EQ(car().penalties[0].value, 10);
}

TEST_F(VehicleScoringTest, AnUnservedPenaltyAddsItsValueAndFifteenSecondsToTheFinishTime) {
    StartSession(kSessionRace, 1);
    car().AddStopGoPenalty(10);
    DriveLap(90.0f);
    EXPECT_EQ(car().status, S::kStatusFinished);
    EXPECT_FLOAT_EQ(car().finishTime, 90.0f + 25.0f);
}

// The pit-lane speed check: 20 m over the limit in practice costs 1500 + 500 x trunc(12.5 x 0.025) = 1500
// US$; 100 m over 1500 + 500 x 2; in a race it is a stop/go; without flag rules nothing.
TEST_F(VehicleScoringTest, SpeedingInThePitLaneIsFinedOrGivesAStopGo) {
    struct Case {
        int session;
        int flagRules;
        float metresOver;
        float fines;
        int stopGos;
    };
    const Case cases[] = {
        {kSessionPractice1, 1, 20.0f, 1500.0f, 0}, {kSessionPractice1, 1, 100.0f, 2500.0f, 0},
        {kSessionPractice1, 1, 7.0f, 0.0f, 0},     {kSessionRace, 1, 20.0f, 0.0f, 1},
        {kSessionRace, 0, 20.0f, 0.0f, 0},         {kSessionPractice1, 0, 100.0f, 0.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.session << " " << c.flagRules << " " << c.metresOver);
        StartSession(c.session, 10);
        gPlayerFile.flagRules[0].value = c.flagRules;
        Vehicle& vehicle = gDynMan.slots[0].vehicle;
        vehicle.pit.inPitLane = 1;
        // 10 m/s over the limit for metresOver / 10 s.
        vehicle.velocity[2] = -(gSessionRules.pitSpeedLimit + 10.0f);
        const int steps = static_cast<int>(c.metresOver / 10.0f / 0.025f + 0.5f);
        for (int i = 0; i < steps; ++i) {
            car().CheckRules(0.025f);
        }
        EXPECT_NEAR(car().pitExcess, c.metresOver, 0.01f);
        vehicle.pit.inPitLane = 0;
        vehicle.velocity[2] = 0.0f;
        car().CheckRules(0.025f);
        EXPECT_FLOAT_EQ(car().fines, c.fines);
        EXPECT_EQ(Dispatch(RC::kStopGo), c.stopGos);
        EXPECT_EQ(car().penaltyCount, c.stopGos);
        car().Reset();
        car().fines = 0.0f;
    }
}

// A car driving against the path: "Wrong Way" past 10 m (also without flag rules), disqualified past 125 m
// with them; driving the right way again clears the distance.
TEST_F(VehicleScoringTest, DrivingTheWrongWayWarnsThenDisqualifies) {
    for (int flagRules : {1, 0}) {
        SCOPED_TRACE(flagRules);
        StartSession(kSessionRace, 10);
        gPlayerFile.flagRules[0].value = flagRules;
        Waypoint here;
        Waypoint ahead;
        ahead.position[2] = -50.0f;
        here.next = &ahead;
        Vehicle& vehicle = gDynMan.slots[0].vehicle;
        vehicle.currentWaypoint = &here;
        for (int k = 0; k < 3; ++k) {
            vehicle.waypointQueryPosition[k] = vehicle.position[k];
        }
        here.position[0] = vehicle.position[0];
        here.position[2] = vehicle.position[2];
        ahead.position[0] = vehicle.position[0];
        ahead.position[2] = vehicle.position[2] - 50.0f;
        // 20 m/s backwards: 0.5 m per check.
        vehicle.velocity[2] = 20.0f;
        for (int i = 0; i < 20; ++i) {
            car().CheckRules(0.025f);
        }
        EXPECT_FALSE(MessageCentreShows("Wrong Way"));
        car().CheckRules(0.025f);
        EXPECT_TRUE(MessageCentreShows("Wrong Way"));
        for (int i = 0; i < 230; ++i) {
            car().CheckRules(0.025f);
        }
        EXPECT_EQ(Dispatch(RC::kDisqualified), flagRules != 0 ? 1 : 0);
        vehicle.velocity[2] = -20.0f;
        car().CheckRules(0.025f);
        EXPECT_FLOAT_EQ(car().wrongWay, 0.0f);
        vehicle.velocity[2] = 0.0f;
        vehicle.currentWaypoint = nullptr;
        gMessageCenter.Clear();
        car().Reset();
    }
}

// A race excursion off a side branch (no distance term): its score is (heading along the path - 1) +
// lowest alignment (1, straight on) + 0.725 per place gained. Two places (2.45) warn, three (3.175) give
// a stop/go, one (1.725) is no cut; a cut's lap is timed no more.
TEST_F(VehicleScoringTest, CuttingTheTrackWarnsOrGivesAStopGoByPlacesGained) {
    struct Case {
        int placesGained;
        int flagRules;
        bool warned;
        int stopGos;
    };
    const Case cases[] = {{1, 1, false, 0}, {2, 1, true, 0}, {3, 1, false, 1}, {3, 0, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.placesGained << " " << c.flagRules);
        StartSession(kSessionRace, 10);
        gPlayerFile.flagRules[0].value = c.flagRules;
        Waypoint waypoint;
        waypoint.branchId = 1;
        waypoint.widths[0] = waypoint.widths[1] = 5.0f;
        waypoint.lateral[0] = 1.0f;
        waypoint.direction[2] = -1.0f;
        Vehicle& vehicle = gDynMan.slots[0].vehicle;
        vehicle.currentWaypoint = &waypoint;
        for (int k = 0; k < 3; ++k) {
            waypoint.position[k] = vehicle.position[k];
        }
        vehicle.velocity[2] = -30.0f;
        car().place = 5;
        const auto at = [&](float x) {
            vehicle.position[0] = waypoint.position[0] + x;
            for (int k = 0; k < 3; ++k) {
                vehicle.waypointQueryPosition[k] = vehicle.position[k];
            }
            car().CheckRules(0.025f);
        };
        at(8.0f);
        EXPECT_EQ(car().offTrack, 1);
        at(7.0f);
        car().place = 5 - c.placesGained;
        at(0.0f);
        EXPECT_EQ(car().offTrack, 0);
        const bool cut = c.flagRules != 0 && c.placesGained >= 2;
        EXPECT_EQ(car().cuts, cut ? 1 : 0);
        EXPECT_EQ(MessageCentreShows("Warning: Cut Track"), c.warned);
        EXPECT_EQ(Dispatch(RC::kStopGo), c.stopGos);
        EXPECT_EQ(car().timingState, cut ? S::kTimingArmed : S::kTimingLap);
        vehicle.currentWaypoint = nullptr;
        vehicle.velocity[2] = 0.0f;
        gMessageCenter.Clear();
        car().Reset();
    }
}

// Race excursions along the main path, which runs straight along -z, a waypoint every 10 m, that the speed
// profile takes at 30 m/s; its 300 m lap starts at waypoint 20. The car goes 3 m beyond the edge at one
// waypoint and comes back at another after the given seconds, three times over, pointing along the path.
// The stretch it covered counts in the profile's seconds: gaining none (1.04) or losing time is no cut;
// 1.5 s gained (about 2.4) warns twice and then gives a stop/go, 3 s gained (3.6) gives one at once, and so
// do places gained at normal pace. Without a speed profile the car's speed as it went off sets the pace.
TEST_F(VehicleScoringTest, CuttingTheTrackIsJudgedByTheSecondsGainedAgainstTheSpeedProfile) {
    constexpr int kWaypoints = 30;
    constexpr int kLineWaypoint = 20;
    constexpr float kSpacing = 10.0f;
    constexpr float kProfileSpeed = 30.0f;
    struct Case {
        const char* what;
        int from;
        int to;
        float seconds;
        int placesGained;
        bool profile;         // without one the car's speed as it goes off (30 m/s) is the pace
        const char* outcomes; // per excursion: - nothing, W warning, S stop/go
    };
    const Case cases[] = {
        {"into the gravel and back, slower", 5, 8, 4.0f, 0, true, "---"},
        {"along beyond the edge at normal pace", 3, 15, 4.0f, 0, true, "---"},
        {"across a bend, 1.5 s gained", 3, 13, 1.8f, 0, true, "WWS"},
        {"across a bend, 3 s gained", 3, 18, 2.0f, 0, true, "SSS"},
        {"no profile, beyond the edge at normal pace", 3, 15, 4.0f, 0, false, "---"},
        {"no profile, across a bend, 3 s gained", 3, 18, 2.0f, 0, false, "SSS"},
        {"across the finish line, 1.5 s gained", 17, 25, 1.2f, 0, true, "WWS"},
        {"at normal pace, two places gained", 3, 15, 4.0f, 2, true, "WWS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartSession(kSessionRace, 10);
        gPlayerFile.flagRules[0].value = 1;
        std::vector<Waypoint> path(kWaypoints);
        gAIDatabase.lapLength = kWaypoints * kSpacing;
        gAIDatabase.estimatedLapTime = c.profile ? gAIDatabase.lapLength / kProfileSpeed : -1.0f;
        for (int i = 0; i < kWaypoints; ++i) {
            Waypoint& w = path[static_cast<size_t>(i)];
            const int lapIndex = (i - kLineWaypoint + kWaypoints) % kWaypoints;
            w.branchId = 0;
            w.position[2] = -kSpacing * static_cast<float>(i);
            w.widths[0] = w.widths[1] = 5.0f;
            w.lateral[0] = 1.0f;
            w.direction[2] = -1.0f;
            w.lapDistance = kSpacing * static_cast<float>(lapIndex);
            w.reachableSpeed = kProfileSpeed;
            w.lapTime = c.profile ? w.lapDistance / kProfileSpeed : -1.0f;
            // The sector the point lies in: path distances near the line follow it.
            w.score = lapIndex >= 20 ? 2 : (lapIndex < 10 ? 0 : 1);
            w.previous = &path[static_cast<size_t>((i + kWaypoints - 1) % kWaypoints)];
            w.next = &path[static_cast<size_t>((i + 1) % kWaypoints)];
        }
        Vehicle& vehicle = gDynMan.slots[0].vehicle;
        vehicle.orientation = Matrix3{{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
        vehicle.velocity[2] = -kProfileSpeed;
        const auto at = [&](int i, float beyondEdge, float dt) {
            const Waypoint& w = path[static_cast<size_t>(i)];
            vehicle.currentWaypoint = &path[static_cast<size_t>(i)];
            vehicle.position[0] = w.widths[1] + beyondEdge;
            vehicle.position[1] = 0.0f;
            vehicle.position[2] = w.position[2];
            for (int k = 0; k < 3; ++k) {
                vehicle.waypointQueryPosition[k] = vehicle.position[k];
            }
            // The sector lines and the finish line as the car passes them.
            const int lapIndex = (i - kLineWaypoint + kWaypoints) % kWaypoints;
            if (car().currentSector == 2 && lapIndex < 10) {
                ++car().laps;
            }
            car().currentSector = lapIndex >= 20 ? 2 : (lapIndex >= 10 ? 1 : 0);
            car().CheckRules(dt);
        };
        std::string outcomes;
        for (int excursion = 0; excursion < 3; ++excursion) {
            car().place = 5;
            at(c.from - 1, -2.0f, 0.1f);
            at(c.from, 3.0f, 0.1f);
            EXPECT_EQ(car().offTrack, 1);
            car().place = 5 - c.placesGained;
            at(c.to, -5.0f, c.seconds);
            EXPECT_EQ(car().offTrack, 0);
            const bool warned = MessageCentreShows("Warning: Cut Track");
            const int stopGos = Dispatch(RC::kStopGo);
            outcomes += stopGos > 0 ? (warned ? '?' : 'S') : (warned ? 'W' : '-');
            gMessageCenter.Clear();
        }
        EXPECT_EQ(outcomes, c.outcomes);
        vehicle.currentWaypoint = nullptr;
        vehicle.velocity[2] = 0.0f;
        car().Reset();
    }
}

// A faster car lapping this one, 20 m behind at 50 m/s, raises the blue flag; ignored for more than 30 s
// it gives a stop/go with flag rules on.
TEST_F(VehicleScoringTest, IgnoringALappingCarsBlueFlagGivesAStopGo) {
    for (int flagRules : {1, 0}) {
        SCOPED_TRACE(flagRules);
        StartSession(kSessionRace, 10);
        gPlayerFile.flagRules[0].value = flagRules;
        S& other = gDynMan.slots[1].scoring;
        Vehicle& mine = gDynMan.slots[0].vehicle;
        Vehicle& theirs = gDynMan.slots[1].vehicle;
        for (int k = 0; k < 3; ++k) {
            theirs.position[k] = mine.position[k];
        }
        theirs.position[2] += 20.0f;
        mine.velocity[2] = -40.0f;
        theirs.velocity[2] = -50.0f;
        car().place = 2;
        car().laps = 3;
        car().lapDistance = 500.0f;
        other.place = 1;
        other.laps = 4;
        other.lapDistance = 480.0f;
        car().CheckRules(0.025f);
        EXPECT_EQ(car().blueFlag, 1);
        EXPECT_EQ(car().blueTarget, 1);
        int stopGos = 0;
        for (int i = 0; i < 1300; ++i) {
            car().CheckRules(0.025f);
            stopGos += Dispatch(RC::kStopGo);
        }
        EXPECT_EQ(stopGos, flagRules != 0 ? 1 : 0);
        // The lapping car pulls away: the flag drops.
        other.lapDistance = 400.0f;
        car().CheckRules(0.025f);
        EXPECT_EQ(car().blueFlag, 0);
        EXPECT_FLOAT_EQ(car().blueTime, 0.0f);
        for (float& v : mine.velocity) {
            v = 0.0f;
        }
        for (float& v : theirs.velocity) {
            v = 0.0f;
        }
        car().Reset();
        other.Reset();
    }
}

TEST_F(VehicleScoringTest, FinesAndWarningsReachOnlyARunningCar) {
    StartSession(kSessionPractice1, 10);
    gPlayerFile.fines.value = 1;
    car().Penalise("Entering Pits Under Red", 1000);
    EXPECT_FLOAT_EQ(car().fines, 1000.0f);
    EXPECT_TRUE(MessageCentreShows("Fined US$1000 Entering Pits Under Red"));
    car().Warn("Cut Track");
    EXPECT_TRUE(MessageCentreShows("Warning: Cut Track"));
    gMessageCenter.Clear();
    car().status = S::kStatusFinished;
    car().Penalise("Entering Pits Under Red", 1000);
    car().Warn("Cut Track");
    car().GiveStopGo("Cut Track", 10);
    EXPECT_FLOAT_EQ(car().fines, 1000.0f);
    EXPECT_EQ(gMessageCenter.Count(), 0);
    EXPECT_EQ(Dispatch(RC::kStopGo), 0);
}

TEST_F(VehicleScoringTest, RetirementTravelsAsAMessageAndKeepsTheFirstReason) {
    StartSession(kSessionRace, 10);
    car().retirementReason = S::kRetiredEngine;
    car().PostRetirement(true);
    const std::vector<GameMessage> retired = Queued(kMessageRaceControl, RC::kRetired);
    ASSERT_EQ(retired.size(), 1u);
    int8_t reason = 0;
    ASSERT_TRUE(ReadRetirement(retired[0], reason));
    EXPECT_EQ(reason, S::kRetiredEngine);
    car().retirementReason = 0;
    car().ApplyRetirementMessage(retired[0]);
    EXPECT_EQ(car().status, S::kStatusRetired);
    EXPECT_EQ(car().retirementReason, S::kRetiredEngine);
    gQueue2.Reset();
    car().PostRetirement(false);
    const std::vector<GameMessage> rejoined = Queued(kMessageRaceControl, RC::kRejoined);
    ASSERT_EQ(rejoined.size(), 1u);
    car().ApplyRetirementMessage(rejoined[0]);
    EXPECT_EQ(car().status, S::kStatusRunning);
    gQueue2.Reset();
    gSession.sessionType = kSessionPractice1;
    car().PostRetirement(true);
    EXPECT_TRUE(Queued(kMessageRaceControl, RC::kRetired).empty()) << "only races retire cars";
}

// Places by car number: the smallest first, equal numbers by slot, cars numbered 999 or more unplaced.
TEST_F(VehicleScoringTest, PlacesByCarNumberSkipTheUnnumbered) {
    AddCars(5);
    const int numbers[5] = {7, 3, 999, 3, 12};
    for (int i = 0; i < 5; ++i) {
        gDynMan.slots[i].carNumber = numbers[i];
        gDynMan.slots[i].scoring.place = -1;
    }
    AssignPlacesByCarNumber(kSessionPractice2);
    const int places[5] = {3, 1, -1, 2, 4};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(gDynMan.slots[i].scoring.place, places[i]) << i;
    }
}

} // namespace
