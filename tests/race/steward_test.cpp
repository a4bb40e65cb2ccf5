/*
 * Checks what a change of session or race phase does to places, grid, pit spots, cars and scenery,
 * by calling SetSession and SetRacePhase directly without running the clock. The base fixture sets
 * up three AI cars in global state; a test then writes places, grid and the current session by
 * hand, makes the change and compares the result. The derived fixture adds a running game and cars
 * moved far away, so that a phase which places them can be told from one which does not. Game,
 * slots and hooks are reset again on the way out.
 */
#include "race/steward.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "core/trace_log.h"
#include "game/game.h"
#include "game/message_center.h"
#include "game/plrfile.h"
#include "net/NetComm.h"
#include "session/game.h"
#include "temp_dir.h"
#include "track/ai_db.h"
#include "vehicle/dynman.h"

namespace steward_test {

namespace {

// Three cars with car numbers 7, 3 and 5 in slots 0, 1 and 2.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Race control's own rules: a suite that ran the program's linking before this one leaves the network
        // session's ordering in the hook, which would order the places instead.
        savedLinks_ = Steward::links;
        Steward::links = {};
        gGame = Game();
        gGame.state = kStateSetup;
        gSession.netMode = NetComm::kModeOffline;
        gDynMan.ResetAllSlots();
        // The numbers are out of slot order on purpose of the checks: ranking by car number gives
        // the places 3, 1, 2, which cannot be mistaken for slot order.
        const int numbers[] = {7, 3, 5};
        for (int i = 0; i < 3; ++i) {
            gDynMan.slots[i].vehicle.control = kControlAI;
            gDynMan.slots[i].carNumber = numbers[i];
        }
        // Has to follow the loop, so that the list is built from the filled slots; TearDown
        // rebuilds it after emptying them.
        gDynMan.BuildVehicleList();
        // Qualifying off and a quick race are the settings under which the grid is not taken from
        // qualifying; tests that need otherwise change them.
        gPlayerFile.runQualify.value = 0;
        gPlayerFile.settingsType.value = static_cast<int32_t>(GameMode::QuickRace);
        gPlayerFile.raceSession.value = 1;
    }
    void TearDown() override {
        gSession.netMode = NetComm::kModeOffline;
        gDynMan.ResetAllSlots();
        gDynMan.BuildVehicleList();
        gGame = Game();
        Steward::links = savedLinks_;
    }

    StewardLinks savedLinks_;

    // Both lists go by slot, not by place: {2, 3, 1} puts the car in slot 0 second, slot 1 third
    // and slot 2 first. The index starts again at 0 for the grid.
    static void SetScoring(std::initializer_list<int> places, std::initializer_list<int> grid) {
        int i = 0;
        for (int place : places) {
            gDynMan.slots[i++].scoring.place = place;
        }
        i = 0;
        for (int position : grid) {
            gDynMan.slots[i++].scoring.gridPosition = position;
        }
    }
    static std::vector<int> Places() {
        return {gDynMan.slots[0].scoring.place, gDynMan.slots[1].scoring.place,
                gDynMan.slots[2].scoring.place};
    }
    static std::vector<int> Grid() {
        return {gDynMan.slots[0].scoring.gridPosition, gDynMan.slots[1].scoring.gridPosition,
                gDynMan.slots[2].scoring.gridPosition};
    }
};

TEST_F(SessionTest, PracticeChangesOfflineAssignPlacesByCarNumber) {
    struct Case {
        int from;
        int to;
        bool assigned;
    };
    // Places are assigned on the steps 1 to 2, 2 to 3, 3 to 4 and 4 to 5, and from 0 straight to
    // 4. The skip from 1 to 5 and the moves into session 1 leave them alone.
    const std::vector<Case> cases = {
        {1, 2, true}, {2, 3, true},  {3, 4, true},  {0, 4, true},
        {4, 5, true}, {1, 5, false}, {0, 1, false}, {7, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        // Three cars can never be given place 9, so a 9 afterwards proves that the place was not
        // touched.
        SetScoring({9, 9, 9}, {1, 2, 3});
        gGame.sessionType = c.from;
        gSteward.SetSession(c.to);
        EXPECT_EQ(gGame.sessionType, c.to);
        EXPECT_EQ(gPlayerFile.raceSession.value, c.to);
        // Car numbers 3, 5 and 7 sit in slots 1, 2 and 0, so those slots get places 1, 2 and 3;
        // read by slot that is 3, 1, 2.
        EXPECT_EQ(Places(), c.assigned ? std::vector<int>({3, 1, 2}) : std::vector<int>({9, 9, 9}));
        EXPECT_EQ(Grid(), std::vector<int>({1, 2, 3}));
    }
}

TEST_F(SessionTest, QualifyToWarmupKeepsGridUnlessQualifyingCountsOrChampionship) {
    struct Case {
        int runQualify;
        GameMode mode;
        bool gridFromPlaces;
    };
    const std::vector<Case> cases = {
        {0, GameMode::QuickRace, false},
        {1, GameMode::QuickRace, true},
        {0, GameMode::Championship, true},
        {1, GameMode::Championship, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "run qualify " << c.runQualify << " mode " << int(c.mode));
        SetScoring({2, 3, 1}, {1, 2, 3});
        gPlayerFile.runQualify.value = static_cast<uint8_t>(c.runQualify);
        gPlayerFile.settingsType.value = static_cast<int32_t>(c.mode);
        gGame.sessionType = kSessionQualify;
        gSteward.SetSession(kSessionWarmup);
        EXPECT_EQ(Places(), std::vector<int>({2, 3, 1}));
        // Either condition alone is enough to copy the places into the grid; the places themselves
        // stay as qualifying left them.
        EXPECT_EQ(Grid(), c.gridFromPlaces ? std::vector<int>({2, 3, 1}) : std::vector<int>({1, 2, 3}));
    }
}

TEST_F(SessionTest, WarmupToRaceStartsFromTheGrid) {
    // Here the copy runs the other way than after qualifying: the grid overwrites the places.
    SetScoring({2, 3, 1}, {3, 1, 2});
    gGame.sessionType = kSessionWarmup;
    gSteward.SetSession(kSessionRace);
    EXPECT_EQ(Places(), std::vector<int>({3, 1, 2}));
    EXPECT_EQ(gPlayerFile.raceSession.value, kSessionRace);
}

TEST_F(SessionTest, RaceSessionEntryIsLimitedToItsRange) {
    gGame.sessionType = kSessionRace;
    gSteward.SetSession(9);
    // The session itself takes the value unchanged; only the entry stored in the player file is
    // held between its minimum and maximum.
    EXPECT_EQ(gGame.sessionType, 9);
    EXPECT_EQ(gPlayerFile.raceSession.value, gPlayerFile.raceSession.maximum);
    gSteward.SetSession(-3);
    EXPECT_EQ(gPlayerFile.raceSession.value, gPlayerFile.raceSession.minimum);
}

TEST_F(SessionTest, MultiplayerHostTakesGridFromQualifyingAndAssignsPitSpots) {
    TempDir dir;
    // The trace text is checked at the end, so the log goes to a temporary directory and is closed
    // before it is read.
    gTraceLog.ParseCommandLine("trace=2", (dir.Path() + "/").c_str());
    gSession.netMode = NetComm::kModeHost;
    // Pit boxes 0 to 2 exist on the track, each with its first garage place.
    for (int pit = 0; pit < 3; ++pit) {
        // pit + 1 keeps box 0 away from the origin.
        gAIDatabase.pitSpots[pit].position[0] = 10.0f * static_cast<float>(pit + 1);
        gAIDatabase.garageSpots[pit][0].position[0] = 10.0f * static_cast<float>(pit + 1);
    }
    gDynMan.vehicleCount = 3;
    SetScoring({2, 3, 1}, {1, 2, 3});
    gGame.sessionType = kSessionQualify;
    gSteward.SetSession(kSessionRace);
    gTraceLog.Close();
    // The track database is global, so the boxes made up here are removed again before other tests
    // run.
    gAIDatabase = AIDatabase();

    // The host first copies the qualifying places into the grid and then starts the race from that
    // grid, so both end up as 2, 3, 1.
    EXPECT_EQ(Grid(), std::vector<int>({2, 3, 1}));
    EXPECT_EQ(Places(), std::vector<int>({2, 3, 1}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(gDynMan.slots[i].pitIndex, i);
        EXPECT_EQ(gDynMan.slots[i].garageIndex, 0);
    }
    EXPECT_NE(ReadAll(dir.File("trace.txt")).find("Multiplayer mode: setting vehicle places for RACE"),
              std::string::npos);
}

TEST_F(SessionTest, MultiplayerClientStartsTheRaceFromItsGrid) {
    gSession.netMode = NetComm::kModeClient;
    SetScoring({2, 3, 1}, {3, 1, 2});
    gGame.sessionType = kSessionQualify;
    gSteward.SetSession(kSessionRace);
    // Unlike the host, a client ignores its own places from qualifying: its grid stays 3, 1, 2 and
    // the places are taken from it.
    EXPECT_EQ(Grid(), std::vector<int>({3, 1, 2}));
    EXPECT_EQ(Places(), std::vector<int>({3, 1, 2}));
}

TEST_F(SessionTest, MultiplayerPracticeChangeLeavesPlaces) {
    gSession.netMode = NetComm::kModeHost;
    SetScoring({9, 9, 9}, {1, 2, 3});
    gGame.sessionType = kSessionPractice1;
    // Offline this same step would assign places by car number.
    gSteward.SetSession(kSessionPractice2);
    EXPECT_EQ(Places(), std::vector<int>({9, 9, 9}));
}

class RacePhaseTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        // The base fixture leaves the game in setup, and cars are placed only while it is running.
        // One scenery entry is enough to see whether a phase frees it.
        gGame.state = kStateRunning;
        gSteward.gridScenery.assign(1, GridCharacter());
        gMessageCenter.Clear();
        gPlayerFile.reconTimer.value = 0;
        gPlayerFile.messageCenterDetail.value = gPlayerFile.messageCenterDetail.maximum;
        MarkCars();
    }
    // Far from every start place, to see which cars were placed.
    static void MarkCars() {
        for (int i = 0; i < 3; ++i) {
            gDynMan.slots[i].vehicle.position[0] = 5000.0f;
        }
    }
    // The marker is compared exactly, since it stays as stored unless a car is moved. Slots 0 and
    // 2 must both have moved for a true result.
    static bool CarsPlaced() {
        return gDynMan.slots[0].vehicle.position[0] != 5000.0f &&
               gDynMan.slots[2].vehicle.position[0] != 5000.0f;
    }
};

TEST_F(RacePhaseTest, EachPhaseInTheFrameLoop) {
    struct Case {
        int phase;
        bool freesScenery;
        bool placesCars;
    };
    // The scenery is freed from phase 3 onwards. Cars are put in place for phases 0, 2, 3 and 4,
    // but not for the reconnaissance or once the race is on.
    const std::vector<Case> cases = {
        {0, false, true}, {1, false, false}, {2, false, true}, {3, true, true},  {4, true, true},
        {5, true, false}, {6, true, false},  {7, true, false}, {8, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        // Setting the phase already in force does nothing, so each case starts from another one: 8
        // before phase 0, and 0 before the rest.
        gGame.racePhase = c.phase == 0 ? 8 : 0;
        gSteward.gridScenery.assign(1, GridCharacter());
        MarkCars();
        gSteward.SetRacePhase(c.phase);
        EXPECT_EQ(gGame.racePhase, c.phase);
        EXPECT_EQ(gSteward.gridScenery.size(), static_cast<size_t>(c.freesScenery ? 0 : 1));
        EXPECT_EQ(CarsPlaced(), c.placesCars);
    }
}

TEST_F(RacePhaseTest, SamePhaseTwiceDoesNothingTheSecondTime) {
    gSteward.SetRacePhase(kPhaseFormationLap);
    EXPECT_TRUE(CarsPlaced());
    // Cars and scenery are prepared again, so that any effect of the second call would show.
    MarkCars();
    gSteward.gridScenery.assign(1, GridCharacter());
    gSteward.SetRacePhase(kPhaseFormationLap);
    EXPECT_FALSE(CarsPlaced());
    EXPECT_EQ(gSteward.gridScenery.size(), static_cast<size_t>(1));
}

TEST_F(RacePhaseTest, OutsideTheFrameLoopOnlyTheSceneryIsFreed) {
    gGame.state = kStateRestart;
    gSteward.SetRacePhase(kPhaseStartLights);
    EXPECT_EQ(gSteward.gridScenery.size(), static_cast<size_t>(0));
    EXPECT_FALSE(CarsPlaced());
}

TEST_F(RacePhaseTest, FormationLapAnnouncedWithReconTimer) {
    gSteward.SetRacePhase(kPhaseFormationLap);
    EXPECT_EQ(gMessageCenter.Count(), 0);

    // The phase is set back directly, because the formation lap is already in force and a second
    // call would return without announcing anything.
    gGame.racePhase = kPhaseBeforeStart;
    gPlayerFile.reconTimer.value = 1;
    gSteward.SetRacePhase(kPhaseFormationLap);
    ASSERT_EQ(gMessageCenter.Count(), 1);
    EXPECT_STREQ(gMessageCenter.GetLine(0)->text, "Begin Formation Lap");
    EXPECT_EQ(gMessageCenter.GetLine(0)->level, 3);
    EXPECT_EQ(gMessageCenter.GetLine(0)->colour, MessageCenter::kWhite) << "the colour of level 3";
}

} // namespace

} // namespace steward_test
