/*
 * Runs whole sessions in simulated time and checks the phases, lights, limits and messages that
 * come out. A typical test fills in the player file or a database node, adds cars, sets the
 * session type and calls Restart, which derives the session rules; RunUntil and Frame then move
 * the clock on while the assertions read global state. Settings therefore have to be in place
 * before Restart. Where a test calls a steward method directly, the messages it posts wait in
 * gQueue2, so they can be inspected first and are applied by Flush.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <vector>

#include "game/hwinput.h"
#include "game/race_control_message.h"
#include "game/replay_status.h"
#include "race_fixture.h"

namespace steward_session_test {

namespace {

using RC = RaceControlMessage;

// The phases a session went through, each once, in order.
class PhaseLog {
public:
    // Compares with the last entry only, so repeated calls within a phase add nothing, while a
    // phase entered again later would be listed again. A phase is recorded only if Note is called
    // while it lasts, which is why the test calls it after each change.
    void Note() {
        if (phases_.empty() || phases_.back() != gSession.racePhase) {
            phases_.push_back(gSession.racePhase);
        }
    }
    const std::vector<int>& Phases() const { return phases_; }

private:
    std::vector<int> phases_;
};

class StewardSessionTest : public RaceControlTest {};

// A race with every pre-race span: phase 0 until 30 s, the reconnaissance with its minute board and pit
// count-down, the grid walk, the formation lap until every car is lined up, the start lights, the race, and
// the end when the first car completes its laps.
TEST_F(StewardSessionTest, ARaceRunsThroughEveryPhaseFromItsRestartToItsEnd) {
    // These entries decide which phases Restart puts ahead of the race, so they must be set before
    // it is called.
    gPlayerFile.reconnaissance[0].value = 1;
    gPlayerFile.gridWalkthrough[0].value = 1;
    gPlayerFile.formationLap[0].value = 1;
    gPlayerFile.raceLaps[0].value = 2;
    AddCars(3);
    gGame.sessionType = kSessionRace;
    ASSERT_EQ(gSteward.Restart(), 0);
    EXPECT_EQ(gGame.racePhase, kPhaseBeforeStart);
    EXPECT_FLOAT_EQ(gSessionRules.phaseStart, 30.0f);
    EXPECT_FLOAT_EQ(gSessionRules.sessionEnd, 480.0f) << "30 + pit open 300 + pit closed 150";
    EXPECT_EQ(gSessionRules.lapLimit, 2);
    EXPECT_EQ(gSteward.pitExitLight.state, TrackLight::kRed);

    PhaseLog log;
    log.Note();
    // The targets lie a little to either side of a change, because a phase moves on in a frame and
    // not at the exact second.
    RunUntil(30.05);
    EXPECT_EQ(gGame.racePhase, kPhaseReconnaissance);
    EXPECT_EQ(gSteward.pitExitLight.state, TrackLight::kGreen);
    RunUntil(31.6);
    // The pit closes 300 s after the reconnaissance began at 30 s, thus at 330 s, which leaves
    // about 299 s, or 4:59, at this point.
    EXPECT_TRUE(MessageCentreShows("Time until pit closes: 04:59")) << "1.5 s into the reconnaissance";
    // The board follows the time left until sessionEnd at 480 s: about 448 s remain here and it
    // shows 5, about 200 s at 280.05 s give 4, and the last fraction of a second gives 1.
    EXPECT_EQ(gSteward.startBoard.state, 5) << "more than 240 s left";
    RunUntil(280.05);
    EXPECT_EQ(gSteward.startBoard.state, 4) << "200 s left";
    // The pit closes 150 s before the reconnaissance ends, so the light turns red here while the
    // phase itself goes on.
    RunUntil(329.9);
    EXPECT_EQ(gSteward.pitExitLight.state, TrackLight::kGreen);
    RunUntil(330.1);
    EXPECT_EQ(gSteward.pitExitLight.state, TrackLight::kRed) << "300 s after the reconnaissance began";
    RunUntil(479.9);
    EXPECT_EQ(gSteward.startBoard.state, 1);
    log.Note();

    // The reconnaissance's end moves to the grid walk for 300 s; without a presentation to watch the
    // deciding machine starts the formation lap 1.5 s into it.
    RunUntil(480.1);
    EXPECT_EQ(gGame.racePhase, kPhaseGridWalk);
    EXPECT_FLOAT_EQ(gSessionRules.sessionEnd, 780.0f);
    log.Note();
    RunUntil(482.0);
    EXPECT_EQ(gGame.racePhase, kPhaseFormationLap);
    log.Note();
    // In the formation lap sessionEnd holds the moment the phase began, not an end still to come:
    // about 480.05 s plus the 1.5 s of grid walk gives 481.55 s. The checks below count from it.
    const float formationStart = gSessionRules.sessionEnd;
    EXPECT_NEAR(formationStart, 481.55f, 0.06f);
    // Every car stands on its slot: the lights go on 30 s after the formation lap began.
    RunUntil(formationStart + 29.9);
    EXPECT_EQ(gGame.racePhase, kPhaseFormationLap);
    RunUntil(formationStart + 30.1);
    EXPECT_EQ(gGame.racePhase, kPhaseStartLights);
    log.Note();
    // Both times can be read only now, once the start-light phase has set them. The lights come on
    // 3 s into that phase, 30 + 3 = 33 s after the formation lap began. The green follows 5 to 7 s
    // later, so the test reads it instead of computing it.
    const float lightsOn = gSteward.lightsOn;
    const float green = gSessionRules.phaseStart;
    EXPECT_NEAR(lightsOn, formationStart + 33.0f, 0.06f);
    EXPECT_GE(green - lightsOn, 5.0f);
    EXPECT_LE(green - lightsOn, 7.0f);
    RunUntil(green + 0.1);
    EXPECT_EQ(gGame.racePhase, kPhaseRacing);
    log.Note();
    EXPECT_EQ(gSteward.startBoard.state, 0);
    // The lap clocks start at the green time itself, not at the later time the session clock has
    // reached by now.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(gDynMan.slots[i].scoring.penaltyCount, 0) << "nobody jumped the start";
        EXPECT_EQ(gDynMan.slots[i].scoring.timingState, VehicleScoring::kTimingLap);
        EXPECT_FLOAT_EQ(gDynMan.slots[i].scoring.lapStart, green);
    }

    // The pit exit opens once the first car has passed the first sector line.
    EXPECT_EQ(gSteward.pitExitLight.state, TrackLight::kRed);
    VehicleScoring& winner = gDynMan.slots[1].scoring;
    const float t = static_cast<float>(gClock.sessionTime);
    // The arguments are the elapsed lap time, the session time, the line (1 and 2 for the sector
    // lines, 0 for the finish) and the laps done before the crossing.
    winner.CrossLine(20.0f, t, 1, 0);
    Frame(0.05);
    EXPECT_EQ(gSteward.pitExitLight.state, TrackLight::kGreen);
    winner.CrossLine(40.0f, t + 20.0f, 2, 0);
    winner.CrossLine(60.0f, t + 40.0f, 0, 0);
    EXPECT_EQ(winner.laps, 1);
    EXPECT_EQ(gGame.racePhase, kPhaseRacing);
    winner.CrossLine(20.0f, t + 60.0f, 1, 1);
    winner.CrossLine(40.0f, t + 80.0f, 2, 1);
    // The second lap meets the lap limit of 2. This one call sets the finished status and the time
    // since green, and moves the race to phase 8 without another frame, which is why the Note
    // below already sees it.
    winner.CrossLine(59.0f, t + 99.0f, 0, 1);
    EXPECT_EQ(winner.laps, 2);
    EXPECT_EQ(winner.status, VehicleScoring::kStatusFinished);
    EXPECT_FLOAT_EQ(winner.finishTime, t + 99.0f - green);
    log.Note();
    EXPECT_EQ(log.Phases(), std::vector<int>({0, 1, 2, 3, 4, 5, 8}));

    // Once the race is over every car finishes at its next crossing of the line.
    VehicleScoring& second = gDynMan.slots[0].scoring;
    second.CrossLine(30.0f, t + 30.0f, 1, 0);
    second.CrossLine(70.0f, t + 70.0f, 2, 0);
    // This crossing at t + 110 comes after the winner's finish at t + 99, so one lap of the two is
    // enough for the car to finish.
    second.CrossLine(110.0f, t + 110.0f, 0, 0);
    EXPECT_EQ(second.status, VehicleScoring::kStatusFinished);
    EXPECT_EQ(second.laps, 1);
}

// A practice goes from phase 0 straight to racing at 30 s. The half flag is set in the middle of
// the open part, (30 + 150) / 2 = 90 s, and not at half of 150 s.
TEST_F(StewardSessionTest, TimedSessionsOpenAtThirtySecondsAndCloseAtTheirEnd) {
    AddDatabaseNode("DefaultScoring", {{"Practice2Duration", "2"}});
    AddCars(2);
    gGame.sessionType = kSessionPractice2;
    gSteward.Restart();
    EXPECT_EQ(gGame.racePhase, kPhaseBeforeStart);
    EXPECT_FLOAT_EQ(gSessionRules.sessionEnd, 150.0f) << "30 s + 2 minutes";
    EXPECT_EQ(gSteward.pitExitLight.state, TrackLight::kRed);
    RunUntil(29.9);
    EXPECT_EQ(gGame.racePhase, kPhaseBeforeStart);
    RunUntil(30.1);
    EXPECT_EQ(gGame.racePhase, kPhaseRacing);
    EXPECT_EQ(gSteward.pitExitLight.state, TrackLight::kGreen);
    EXPECT_EQ(gSessionRules.halfFlag, 0);
    RunUntil(90.1);
    EXPECT_EQ(gSessionRules.halfFlag, 1) << "half of 30 .. 150 s";
    RunUntil(150.1);
    EXPECT_EQ(gGame.racePhase, kPhaseOver);
    EXPECT_EQ(gSteward.pitExitLight.state, TrackLight::kRed);

    // A suspended session's end moves on with the clock.
    gGame.racePhase = kPhaseSuspended;
    const float end = gSessionRules.sessionEnd;
    Frame(0.5);
    EXPECT_FLOAT_EQ(gSessionRules.sessionEnd, end + 0.5f);
}

TEST_F(StewardSessionTest, TestDayRunsFromItsStartWithThePitOpen) {
    AddCars(1);
    gGame.sessionType = kSessionTestDay;
    gSteward.Restart();
    EXPECT_EQ(gGame.racePhase, kPhaseRacing);
    // INT32_MAX laps and an end at FLT_MAX stand for no limit, so neither the end nor the half
    // flag arrives in the 1,000 s run below.
    EXPECT_EQ(gSessionRules.lapLimit, INT32_MAX);
    EXPECT_EQ(gSessionRules.sessionEnd, FLT_MAX);
    EXPECT_EQ(gSteward.pitExitLight.state, TrackLight::kGreen);
    EXPECT_EQ(gSteward.pitEntryLight.state, TrackLight::kGreen);
    RunUntil(1000.0, 1.0);
    EXPECT_EQ(gGame.racePhase, kPhaseRacing);
    EXPECT_EQ(gSessionRules.halfFlag, 0);
}

TEST_F(StewardSessionTest, TheDatabaseAndProfileGiveTheSessionsRules) {
    // The values are text in the database's own units. Speeds in km/h are divided by 3.6, so 100
    // gives 27.78 m/s and 60 gives 16.67 m/s; durations are minutes; the start 14:30 becomes 14 x
    // 3600 + 30 x 60 = 52,200 s.
    AddDatabaseNode("DefaultScoring", {{"RacePitKPH", "100"},
                                       {"NormalPitKPH", "60"},
                                       {"QualifyLaps", "12"},
                                       {"WarmupDuration", "20"},
                                       {"RaceLaps", "20"},
                                       {"RaceTime", "90"},
                                       {"RaceDay", "Sunday, the long day"},
                                       {"RaceStart", "14:30"},
                                       {"QualifyStart", "11"}});
    // The two sources differ so that the winner shows: qualifying takes the database's 12 laps
    // over this 5, while the race takes the player's 10 laps over the database's 20.
    gPlayerFile.qualifyLaps[0].value = 5;
    struct Case {
        int session;
        float pitSpeed;
        int32_t lapLimit;
        float end;
    };
    gPlayerFile.raceLaps[0].value = 10;
    // A timed session ends at 30 s plus its duration. The node gives the warm-up 20 minutes, 30 +
    // 1,200 = 1,230 s. The practices and qualifying have no entry there and fall back to 60
    // minutes (3,630 s) or 45 minutes (2,730 s).
    const std::vector<Case> cases = {
        {kSessionTestDay, 27.77778f, INT32_MAX, FLT_MAX},
        {kSessionPractice1, 16.66667f, INT32_MAX, 3630.0f},
        {kSessionPractice3, 16.66667f, INT32_MAX, 2730.0f},
        {kSessionQualify, 16.66667f, 12, 3630.0f},
        {kSessionWarmup, 27.77778f, INT32_MAX, 1230.0f},
        {kSessionRace, 27.77778f, 10, FLT_MAX},
    };
    // The race has to stay the last case, because the checks after the loop read the laps scale,
    // race time, day and start time that its Restart left behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.session);
        gGame.sessionType = c.session;
        gSteward.Restart();
        EXPECT_NEAR(gSessionRules.pitSpeedLimit, c.pitSpeed, 1e-4f);
        EXPECT_EQ(gSessionRules.lapLimit, c.lapLimit);
        EXPECT_EQ(gSessionRules.sessionEnd, c.end);
    }
    EXPECT_FLOAT_EQ(gSessionRules.lapsScale, 2.0f) << "database laps 20 over the player's 10";
    EXPECT_FLOAT_EQ(gSteward.raceTime, 5400.0f);
    EXPECT_STREQ(gSessionRules.day, "Sunday, the") << "at most 11 characters";
    EXPECT_FLOAT_EQ(gSessionRules.startTimeOfDay, 52200.0f);
    gGame.sessionType = kSessionQualify;
    gSteward.Restart();
    EXPECT_FLOAT_EQ(gSessionRules.startTimeOfDay, SessionRules::kDefaultStartTimeOfDay)
        << "a start with one field is no time";

    // A later race without "RaceTime" keeps the last one read; a race of no laps keeps the full scale.
    for (NameTreeNode* node : added_) {
        gGameDatabase.RemoveNode(node);
    }
    added_.clear();
    AddDatabaseNode("DefaultScoring", {{"RaceLaps", "20"}});
    gPlayerFile.raceLaps[0].value = 0;
    gGame.sessionType = kSessionRace;
    gSteward.Restart();
    EXPECT_FLOAT_EQ(gSteward.raceTime, 5400.0f);
    EXPECT_EQ(gSessionRules.lapLimit, 0);
    EXPECT_FLOAT_EQ(gSessionRules.lapsScale, 1.0f);
    // No car was added in this test, so the slot gets its control by hand. With a lap limit of 0
    // AllocLaps reserves no laps.
    for (VehicleSlot* slot : {&gDynMan.slots[0]}) {
        slot->vehicle.control = kControlAI;
        slot->scoring.AllocLaps();
        EXPECT_EQ(slot->scoring.lapCapacity, 0);
    }
}

TEST_F(StewardSessionTest, ARaceWithoutPreRaceSpansStartsAtTheLights) {
    AddCars(2);
    gGame.sessionType = kSessionRace;
    gSteward.Restart();
    EXPECT_EQ(gGame.racePhase, kPhaseStartLights);
    // FLT_MAX means that no time is set for the lights yet; the start-light message replaces it
    // when it is applied.
    EXPECT_EQ(gSteward.lightsOn, FLT_MAX);
    // The deciding machine posts the lights on its first frame.
    gSteward.Update();
    const std::vector<GameMessage> lights = Queued(kMessageRaceControl, RC::kStartLights);
    ASSERT_EQ(lights.size(), 1u);
    EXPECT_TRUE(lights[0].IsGlobal());
    StartLightsPayload payload;
    ASSERT_TRUE(ReadStartLights(lights[0], payload));
    EXPECT_FLOAT_EQ(payload.lightsOn, 3.0f);
    gQueue2.Flush();
    EXPECT_FLOAT_EQ(gSteward.lightsOn, 3.0f);
    Frame(0.05);
    EXPECT_TRUE(Queued(kMessageRaceControl, RC::kStartLights).empty()) << "posted once";
    gQueue2.Reset();

    // Five red lights by lights-on + 4 s, out between 5 and 7 s after it.
    struct Board {
        double t;
        int lights;
    };
    // Light n comes on at 3 + (n - 1) s, so 5.0 s shows three. Frames of 1 ms and a target 2 ms
    // past each step make sure the change has happened, while 2.9 s still shows none.
    for (const Board& b : {Board{2.9, 0}, Board{3.0, 1}, Board{4.0, 2}, Board{5.0, 3}, Board{6.0, 4},
                           Board{7.0, 5}, Board{7.9, 5}}) {
        RunUntil(b.t + 0.002, 0.001);
        EXPECT_EQ(gSteward.startBoard.state, b.lights) << b.t;
    }
    RunUntil(gSessionRules.phaseStart + 0.05);
    EXPECT_EQ(gSteward.startBoard.state, 0);
    EXPECT_EQ(gGame.racePhase, kPhaseRacing);
}

// The host holds the lights back until 31 s and then gives a lead of 2.5 s, so they come on at
// 33.5 s. At 20 s 13.5 s remain, which the count-down shows as 14.
TEST_F(StewardSessionTest, InMultiplayerTheLightsWaitForThirtyOneSecondsWithACountdown) {
    AddCars(2);
    gSession.netMode = NetComm::kModeHost;
    gGame.sessionType = kSessionRace;
    gSteward.Restart();
    RunUntil(20.0);
    EXPECT_EQ(gSteward.lightsOn, FLT_MAX) << "no start-light message before 31 s";
    EXPECT_TRUE(MessageCentreShows("00:14")) << "the count-down to 33.5 s";
    RunUntil(31.1);
    EXPECT_NEAR(gSteward.lightsOn, 33.5f, 0.06f) << "a lead of 2.5 s";
}

TEST_F(StewardSessionTest, TheStartBoardStaysDarkDuringReplayPlayback) {
    // The hook is global, so it is saved and put back; left in place, it would keep the board dark
    // for the second half of this test and for later ones.
    const auto saved = gReplayStatus.state;
    gReplayStatus.state = [] { return static_cast<int>(ReplayStatus::kPlayback); };
    for (int n : {1, 3, 5}) {
        gSteward.SetStartLights(n);
        EXPECT_EQ(gSteward.startBoard.state, 0);
    }
    gReplayStatus.state = saved;
    gSteward.SetStartLights(3);
    EXPECT_EQ(gSteward.startBoard.state, 3);
}

TEST_F(StewardSessionTest, TheStartKeyMovesTheReconnaissanceOnUnlessTheMenusAreShown) {
    gPlayerFile.reconnaissance[0].value = 1;
    gPlayerFile.gridWalkthrough[0].value = 1;
    AddCars(1);
    gGame.sessionType = kSessionRace;
    gSteward.Restart();
    RunUntil(40.0);
    ASSERT_EQ(gGame.racePhase, kPhaseReconnaissance);
    // A reference to the live key state, so the check further down sees the steward clear it.
    uint8_t& space = gHWInput.keyboard.keyStates[Steward::kStartKey];
    space = Keyboard::kDown | Keyboard::kTriggered;
    // The key is pressed only once. The second UpdatePhase acts on the same press, so the call
    // made under the menus must leave the key state as it is.
    gSession.overlayShown = true;
    gSteward.UpdatePhase();
    EXPECT_EQ(gSteward.startKey, 0) << "the menus are shown over the race";
    EXPECT_TRUE(Queued(kMessageRaceControl, RC::kRacePhase).empty());
    gSession.overlayShown = false;
    // UpdatePhase is called without a frame, so the clock stands still and the new end is this
    // time plus 300 s, about 340 s.
    const double now = gClock.sessionTime;
    gSteward.UpdatePhase();
    EXPECT_EQ(space, 0) << "the key is taken";
    const std::vector<GameMessage> phase = Queued(kMessageRaceControl, RC::kRacePhase);
    ASSERT_EQ(phase.size(), 1u);
    RacePhasePayload payload;
    ASSERT_TRUE(ReadRacePhase(phase[0], payload));
    EXPECT_EQ(payload.phase, kPhaseGridWalk);
    EXPECT_NEAR(payload.time, now + 300.0, 1.0e-3) << "now + 300 s";
    gQueue2.Flush();
    EXPECT_EQ(gGame.racePhase, kPhaseGridWalk);
    EXPECT_EQ(gSteward.startKey, 0);
}

// A jump start at the green light: the locally driven car gets a 10 s stop/go within 15 m of its slot and is
// disqualified beyond; AI cars and a session without flag rules get nothing.
TEST_F(StewardSessionTest, JumpStartsAreJudgedByDistanceFromTheSlot) {
    struct Case {
        const char* what;
        int32_t control;
        float ahead;   // m along the slot's direction
        float rolling; // m/s
        int flagRules;
        int stopGo;
        int disqualified;
    };
    // Beyond 15 m the disqualification replaces the stop/go instead of adding to it. A car rolling
    // at 2 m/s on its slot is judged as a jump start although it has covered no distance.
    const std::vector<Case> cases = {
        {"on the slot", kControlLocal, 0.0f, 0.0f, 1, 0, 0},
        {"3 m ahead", kControlLocal, 3.0f, 0.0f, 1, 1, 0},
        {"rolling on the slot", kControlLocal, 0.0f, 2.0f, 1, 1, 0},
        {"16 m ahead", kControlLocal, 16.0f, 0.0f, 1, 0, 1},
        {"AI 16 m ahead", kControlAI, 16.0f, 0.0f, 1, 0, 0},
        {"no flag rules", kControlLocal, 16.0f, 0.0f, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gQueue2.Reset();
        AddCars(1, c.control);
        gPlayerFile.flagRules[0].value = c.flagRules;
        VehicleSlot& car = gDynMan.slots[0];
        PutOnGrid(car, c.ahead);
        // Forward is negative z here, so rolling forward at 2 m/s is a velocity of -2.
        car.vehicle.velocity[2] = -c.rolling;
        gSteward.CheckJumpStarts();
        const std::vector<GameMessage> stopGo = Queued(kMessageRaceControl, RC::kStopGo);
        EXPECT_EQ(static_cast<int>(stopGo.size()), c.stopGo);
        EXPECT_EQ(static_cast<int>(Queued(kMessageRaceControl, RC::kDisqualified).size()), c.disqualified);
        if (!stopGo.empty()) {
            int8_t value = 0;
            ASSERT_TRUE(ReadStopGo(stopGo[0], value));
            EXPECT_EQ(value, 10);
            EXPECT_TRUE(MessageCentreShows("Stop/Go Penalty: Jumped start"));
        }
        // The car and the message centre are global; speed or text left over would count in the
        // next case.
        car.vehicle.velocity[2] = 0.0f;
        gMessageCenter.Clear();
    }
}

TEST_F(StewardSessionTest, TheFormationLapShowsWhetherThePlayerIsLinedUp) {
    gPlayerFile.formationLap[0].value = 1;
    AddCars(2);
    gGame.sessionType = kSessionRace;
    gSteward.Restart();
    ASSERT_EQ(gGame.racePhase, kPhaseFormationLap);
    PutOnGrid(gDynMan.slots[0], 10.0f);
    Frame(0.05);
    EXPECT_TRUE(MessageCentreShows("Not Lined Up Properly"));
    // At 40 s the 30 s minimum of the formation lap is long past, so only the car 10 m off its
    // slot can be holding the start.
    RunUntil(40.0);
    EXPECT_EQ(gGame.racePhase, kPhaseFormationLap) << "a car not lined up holds the start";
    // 1 m off the slot still counts as lined up. One frame takes the text away, and the lights
    // phase has begun by the next.
    PutOnGrid(gDynMan.slots[0], 1.0f);
    Frame(0.05);
    EXPECT_FALSE(MessageCentreShows("Not Lined Up Properly"));
    Frame(0.05);
    EXPECT_EQ(gGame.racePhase, kPhaseStartLights);
}

TEST_F(StewardSessionTest, ThePitExitLightFlashesForTrafficOnlyWhileItIsGreen) {
    AddCars(1);
    gGame.sessionType = kSessionTestDay;
    gSteward.Restart();
    // A client: the traffic flag changes only by the host's messages, so it stays set here.
    gSession.authority = 0;
    gSteward.pitExitTraffic = 1;
    // 40 frames of 0.05 s cover 2 s, long enough to see both halves of the flashing, which
    // alternates with green.
    std::vector<int> seen;
    for (int i = 0; i < 40; ++i) {
        Frame(0.05);
        seen.push_back(gSteward.pitExitLight.state);
    }
    EXPECT_NE(std::find(seen.begin(), seen.end(), TrackLight::kFlashing), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), TrackLight::kGreen), seen.end());
    // The traffic flag is still set, so this shows that traffic does not override a closed pit
    // exit.
    gSteward.pitExitLight.Set(TrackLight::kRed);
    for (int i = 0; i < 40; ++i) {
        Frame(0.05);
        EXPECT_EQ(gSteward.pitExitLight.state, TrackLight::kRed);
    }
}

TEST_F(StewardSessionTest, TheRaceTimerAnnouncesTheTimeRemaining) {
    gPlayerFile.raceTimer.value = 60;
    AddCars(1);
    gGame.sessionType = kSessionRace;
    gGame.racePhase = kPhaseRacing;
    // The test sets phase, end and clock itself instead of calling Restart. After one frame 3,725
    // - 5.05 = 3,719.95 s remain, which counts as 3,720 = 62 x 60.
    gSessionRules.sessionEnd = 3725.0f;
    gClock.sessionTime = 5.0;
    Frame(0.05);
    EXPECT_TRUE(MessageCentreShows("Time Remaining: 1:02:00")) << "3,720 s, a multiple of 60";
    // Passes the announced second, and the Clear drops its text. The next frame has about 3,718.75
    // s left, counted as 3,719, and must stay silent.
    Frame(1.15);
    gMessageCenter.Clear();
    Frame(0.05);
    EXPECT_EQ(gMessageCenter.Count(), 0) << "3,719 s is no multiple of 60";
}

TEST_F(StewardSessionTest, GridSlotsOfUnsetOrUnknownPlacesFallBackToTheFirst) {
    AddCars(1);
    VehicleSlot& car = gDynMan.slots[0];
    float first[3];
    EulerAngles angles;
    car.scoring.gridPosition = 1;
    car.GetGridPosition(first, angles);
    // Places count from 1. The values -1 and 0 lie below the range, 105 and 100000 above it, and
    // each has to give the position of place 1.
    for (int place : {-1, 0, 105, 100000}) {
        car.scoring.gridPosition = place;
        float position[3];
        car.GetGridPosition(position, angles);
        EXPECT_EQ(position[2], first[2]) << place;
    }
    car.scoring.gridPosition = 3;
    float third[3];
    car.GetGridPosition(third, angles);
    EXPECT_FLOAT_EQ(third[2], -17.0f);
}

} // namespace

} // namespace steward_session_test
