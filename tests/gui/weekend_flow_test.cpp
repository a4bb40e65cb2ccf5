// The weekend's session buttons and running order over race control's fixture: computer-driven cars in
// slots without a scene, their drivers' factors set by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "../race/race_fixture.h"
#include "game/career.h"
#include "game/game_clock.h"
#include "game/hwinput.h"
#include "game_support/gui_test_gizmos.h"
#include "gui/gizmo_layer.h"
#include "gui/gizmo_man.h"
#include "gui/media_gizmo.h"
#include "gui/options.h"
#include "gui/session_buttons.h"
#include "gui/weekend_flow.h"
#include "temp_dir.h"

namespace {

class WeekendFlowTest : public RaceControlTest {
protected:
    void SetUp() override {
        RaceControlTest::SetUp();
        savedMode_ = gPlayerFile.settingsType.value;
        savedRate_ = gPlayerFile.failureRate[0].value;
        savedRuns_[0] = gPlayerFile.runPractice1.value;
        savedRuns_[1] = gPlayerFile.runPractice2.value;
        savedRuns_[2] = gPlayerFile.runPractice3.value;
        savedRuns_[3] = gPlayerFile.runPractice4.value;
        savedRuns_[4] = gPlayerFile.runQualify.value;
        savedRuns_[5] = gPlayerFile.runWarmup.value;
        savedState_ = gFrontEndState;
        gPlayerFile.settingsType.Set(static_cast<int32_t>(GameMode::Race));
        gPlayerFile.failureRate[0].value = 0;
    }
    void TearDown() override {
        gPlayerFile.settingsType.Set(savedMode_);
        gPlayerFile.failureRate[0].value = savedRate_;
        gPlayerFile.runPractice1.value = savedRuns_[0];
        gPlayerFile.runPractice2.value = savedRuns_[1];
        gPlayerFile.runPractice3.value = savedRuns_[2];
        gPlayerFile.runPractice4.value = savedRuns_[3];
        gPlayerFile.runQualify.value = savedRuns_[4];
        gPlayerFile.runWarmup.value = savedRuns_[5];
        gFrontEndState = savedState_;
        gSession.netMode = kNetOffline;
        for (VehicleSlot& slot : gDynMan.slots) {
            slot.ai = AIDriver();
            slot.ai.SetOwner(&slot);
        }
        gDynMan.vehicleCount = 0;
        // The session buttons remember the last menus they synchronised with: none outlives its test.
        WeekendFlowButton(WeekendFlowButton::kFinishSession).OnSync();
        RaceControlTest::TearDown();
    }

    // `count` computer-driven cars, the driver in slot i of factor 0.95 - 0.05 i, in an hour-long session of
    // that type starting at time 0; each driver named "Driver <slot>".
    void Field(int count, int32_t session) {
        AddCars(count);
        gDynMan.vehicleCount = count;
        gSession.sessionType = session;
        gSessionRules.lapLimit = INT32_MAX;
        gSessionRules.phaseStart = 0.0f;
        gSessionRules.sessionEnd = 3600.0f;
        gSessionRules.lapsScale = 1.0f;
        gAIDatabase.lapLength = 3100.0f;
        for (int i = 0; i < count; ++i) {
            VehicleSlot& slot = gDynMan.slots[i];
            slot.SetDriverName(("Driver " + std::to_string(i)).c_str());
            slot.scoring.Reset();
            slot.scoring.status = VehicleScoring::kStatusRunning;
            slot.scoring.best[0] = -1.0f;
            slot.scoring.place = i + 1;
            slot.vehicle.damageState = Vehicle::kDamageNone;
            slot.vehicle.failureState = 0;
            slot.ai.raceFactor = 0.95f - 0.05f * static_cast<float>(i);
            slot.ai.qualifyingFactor = slot.ai.raceFactor;
            slot.ai.crash = 10.0f;
            slot.ai.completedLaps = 60.0f;
            // Runs out of the garage outside the race, the last ending at lap 11.
            slot.ai.stopCount = 4;
            for (int k = 0; k < AIDriver::kPlannedStops; ++k) {
                slot.ai.plannedStops[k].lap = 2 + 3 * k;
            }
        }
    }

    int32_t savedMode_ = 0;
    int32_t savedRate_ = 0;
    uint8_t savedRuns_[6] = {};
    int savedState_ = 0;
};

// Next Session in a qualifying the player runs: the rest of it is simulated, the cars' places become the
// grid and the weekend restarts as the warm-up; the running order then lists every car by its place.
TEST_F(WeekendFlowTest, ASkippedQualifyingIsSimulatedAndItsOrderIsTheGrid) {
    constexpr int kCars = 6;
    Field(kCars, kSessionQualify);
    gPlayerFile.runQualify.value = 1;
    gFrontEndState = kFrontEndFrameInProgress;
    ASSERT_EQ(AdvanceSession(false), 0);
    EXPECT_EQ(gSession.sessionType, kSessionWarmup);
    EXPECT_EQ(gFrontEndState, Options::kFrontEndRestart);

    std::set<int> places;
    for (int i = 0; i < kCars; ++i) {
        const VehicleScoring& scoring = gDynMan.slots[i].scoring;
        EXPECT_GT(scoring.best[0], 0.0f) << "slot " << i << " set a lap time";
        EXPECT_EQ(scoring.gridPosition, scoring.place) << "slot " << i;
        places.insert(scoring.place);
    }
    EXPECT_EQ(places, (std::set<int>{1, 2, 3, 4, 5, 6}));

    RaceGridList grid(RaceGridList::kRaceGrid);
    grid.FillGrid(false);
    ASSERT_EQ(grid.RowCount(), kCars);
    for (int row = 0; row < kCars; ++row) {
        const int slot = std::atoi(grid.Row(row)->variableValue.Text());
        ASSERT_GE(slot, 0);
        ASSERT_LT(slot, kCars);
        EXPECT_EQ(gDynMan.slots[slot].scoring.place, row + 1);
        const std::string text = grid.GetRowText(row);
        EXPECT_EQ(text.rfind(std::to_string(row + 1) + "\tDriver " + std::to_string(slot) + "\t", 0), 0u)
            << text;
    }
    // The leader's gap to itself, then every other car behind it.
    const std::string leader = grid.GetRowText(0);
    EXPECT_EQ(leader.substr(leader.rfind('\t') + 1), "00:00.000");
    const std::string last = grid.GetRowText(kCars - 1);
    EXPECT_NE(last.substr(last.rfind('\t') + 1), "00:00.000");
}

// An unchanged running order keeps the rows, and so the selection; a changed one rebuilds them.
TEST_F(WeekendFlowTest, TheGridIsRebuiltOnlyWhenTheOrderChanges) {
    Field(4, kSessionPractice1);
    RaceGridList grid(RaceGridList::kHostRaceGrid);
    grid.FillGrid(false);
    ASSERT_EQ(grid.RowCount(), 4);
    grid.Select(2, false);
    const int selected = grid.GetSelectedIndex();
    ASSERT_NE(selected, -1);
    grid.FillGrid(false);
    EXPECT_EQ(grid.GetSelectedIndex(), selected);
    std::swap(gDynMan.slots[0].scoring.place, gDynMan.slots[1].scoring.place);
    grid.FillGrid(false);
    EXPECT_EQ(grid.GetSelectedIndex(), -1);
    EXPECT_EQ(std::string(grid.GetRowText(0)).rfind("1\tDriver 1\t", 0), 0u) << grid.GetRowText(0);
}

// Sessions switched off are passed by as soon as the Next Session button synchronises; outside a weekend
// and for a multiplayer client (or a host the network session refuses) nothing moves.
TEST_F(WeekendFlowTest, SessionsSwitchedOffArePassedAndOnlyAnOfflineWeekendAdvances) {
    Field(3, kSessionPractice2);
    gPlayerFile.runPractice2.value = 0;
    gPlayerFile.runPractice3.value = 0;
    gPlayerFile.runPractice4.value = 0;
    gPlayerFile.runQualify.value = 1;
    WeekendFlowButton next(WeekendFlowButton::kNextSession);
    next.OnSync();
    EXPECT_EQ(gSession.sessionType, kSessionQualify);
    EXPECT_FALSE(next.IsDisabled());

    gSession.sessionType = kSessionRace;
    next.OnSync();
    EXPECT_TRUE(next.IsDisabled()) << "the race has no next session";
    EXPECT_EQ(AdvanceSession(false), 1);
    EXPECT_EQ(gSession.sessionType, kSessionRace);

    // A network weekend moves on only through the network session's request, which a host alone makes;
    // without it (an empty link) nothing moves.
    const WeekendLinks saved = gWeekendLinks;
    gWeekendLinks = {};
    for (const int mode : {kNetClient, kNetHost}) {
        gSession.netMode = mode;
        gSession.sessionType = kSessionPractice1;
        EXPECT_EQ(AdvanceSession(false), 1) << "mode " << mode;
        EXPECT_EQ(gSession.sessionType, kSessionPractice1) << "mode " << mode;
    }
    gWeekendLinks.requestNextSession = [] { return gOptions.NextSession() == 0; };
    gSession.netMode = kNetClient;
    EXPECT_EQ(AdvanceSession(false), 1) << "a client never asks";
    gSession.netMode = kNetHost;
    EXPECT_EQ(AdvanceSession(false), 0);
    EXPECT_EQ(gSession.sessionType, kSessionPractice2);
    gWeekendLinks = saved;
}

// The results page's way on leaves (and in a championship scores) the race the simulator finishes behind
// it: it waits until every car has finished (an Escape pressed twice would otherwise press it before the
// simulator ran the race). A network race, which goes on at its host, is not waited for.
TEST_F(WeekendFlowTest, ARaceMovesOnFromItsResultsOnlyOnceEveryCarFinished) {
    Field(3, kSessionRace);
    const int32_t savedState = gSession.state;
    gSession.state = kStateRunning;
    SessionFlowButton next(SessionFlowButton::kPostRaceNavigation);
    const struct {
        GameMode mode;
        bool waits;
    } kModes[] = {{GameMode::Championship, true},
                  {GameMode::Race, true},
                  {GameMode::QuickRace, true},
                  {GameMode::Multiplayer, false}};
    for (const auto& mode : kModes) {
        gPlayerFile.settingsType.Set(static_cast<int32_t>(mode.mode));
        next.OnSync();
        EXPECT_EQ(next.IsDisabled(), mode.waits) << static_cast<int>(mode.mode);
    }
    gDynMan.slots[0].scoring.status = VehicleScoring::kStatusRetired;
    gDynMan.slots[1].scoring.status = VehicleScoring::kStatusFinished;
    gDynMan.slots[2].scoring.status = VehicleScoring::kStatusFinished;
    for (const auto& mode : kModes) {
        gPlayerFile.settingsType.Set(static_cast<int32_t>(mode.mode));
        next.OnSync();
        EXPECT_FALSE(next.IsDisabled()) << static_cast<int>(mode.mode);
    }
    gSession.state = savedState;
}

// Drive is refused to a disqualified player and, in a qualifying of a set number of laps, from the start
// of the player's last lap unless the player drives without the computer's help.
TEST_F(WeekendFlowTest, DriveIsRefusedToADisqualifiedPlayerAndOnAQualifyingsLastLap) {
    Field(3, kSessionQualify);
    VehicleSlot& own = gDynMan.slots[0];
    own.vehicle.control = kControlLocal;
    VehicleSlot* const savedPlayer = gDynMan.player;
    const auto savedNoAI = gPlayerFile.noAIControl.value;
    gDynMan.player = &own;
    gSessionRules.lapLimit = 12;
    SessionFlowButton drive(SessionFlowButton::kToRealtime);
    struct Case {
        int laps;
        int noAI;
        bool refused;
    };
    for (const Case& c : {Case{10, 0, false}, Case{11, 0, true}, Case{11, 1, false}, Case{12, 0, true}}) {
        own.scoring.laps = c.laps;
        gPlayerFile.noAIControl.value = c.noAI;
        drive.OnSync();
        EXPECT_EQ(drive.IsDisabled(), c.refused) << c.laps << " laps, no AI control " << c.noAI;
    }
    gPlayerFile.noAIControl.value = 0;
    own.scoring.laps = 2;
    gSession.sessionType = kSessionPractice1;
    drive.OnSync();
    EXPECT_FALSE(drive.IsDisabled());
    own.scoring.status = VehicleScoring::kStatusDisqualified;
    drive.OnSync();
    EXPECT_TRUE(drive.IsDisabled()) << "disqualified";
    gPlayerFile.settingsType.Set(static_cast<int32_t>(GameMode::TestDay));
    drive.OnSync();
    EXPECT_FALSE(drive.IsDisabled()) << "a test day's practice has no disqualification to keep";
    gDynMan.player = savedPlayer;
    gPlayerFile.noAIControl.value = savedNoAI;
}

// Drive is refused once the session's time has run out while it is under way or over, and only then: a
// session over inside its time, or one past its time that has not started, may still be driven.
TEST_F(WeekendFlowTest, DriveIsRefusedOnceASessionUnderWayOrOverIsPastItsEnd) {
    Field(3, kSessionPractice1);
    const int32_t savedPhase = gSession.racePhase;
    const double savedTime = gClock.sessionTime;
    SessionFlowButton drive(SessionFlowButton::kToRealtime);
    struct Case {
        int32_t phase;
        double time;
        bool refused;
    };
    for (const Case& c : {Case{kPhaseRacing, 3599.0, false}, Case{kPhaseRacing, 3601.0, true},
                          Case{kPhaseOver, 3599.0, false}, Case{kPhaseOver, 3601.0, true},
                          Case{kPhaseBeforeStart, 3601.0, false}, Case{kPhaseSuspended, 3601.0, false}}) {
        gSession.racePhase = c.phase;
        gClock.sessionTime = c.time;
        drive.OnSync();
        EXPECT_EQ(drive.IsDisabled(), c.refused) << "phase " << c.phase << " at " << c.time << " s";
    }
    gSession.racePhase = savedPhase;
    gClock.sessionTime = savedTime;
}

// A grid row's font follows the kind of its gap text: a car out of the race (its gap a status word) is
// greyed, every other row keeps the list's own font.
TEST_F(WeekendFlowTest, ACarOutOfTheRaceIsGreyedOnTheGrid) {
    Field(3, kSessionRace);
    gDynMan.slots[1].scoring.status = VehicleScoring::kStatusRetired;
    gDynMan.slots[2].scoring.status = VehicleScoring::kStatusDisqualified;
    RaceGridList grid(RaceGridList::kRaceGrid);
    grid.FillGrid(true);
    ASSERT_EQ(grid.RowCount(), 3);
    EXPECT_STREQ(grid.GetRowVariable(0), "");
    EXPECT_STREQ(grid.GetRowVariable(1), "FTIM14GREYOUT.BMP");
    EXPECT_STREQ(grid.GetRowVariable(2), "FTIM14GREYOUT.BMP");
    // Outside the race a retired car still has its best lap to show; a disqualified one does not.
    gSession.sessionType = kSessionQualify;
    grid.FillGrid(true);
    EXPECT_STREQ(grid.GetRowVariable(1), "");
    EXPECT_STREQ(grid.GetRowVariable(2), "FTIM14GREYOUT.BMP");
}

// The last race of a two-race season (10, 6 and 4 points for the first three), the player in slot 0 on 6
// points, the opponents in slots 1 and 2 on 10 and 4; the career saw the race start and one race before it.
class SeasonFinaleTest : public WeekendFlowTest {
protected:
    void SetUp() override {
        WeekendFlowTest::SetUp();
        ASSERT_TRUE(gPlayerFile.career.Save(dir_.File("before.bch").c_str()));
        savedProfile_ = gPlayerFile.GetProfilePath();
        savedMovies_ = gPlayerFile.playMovies.value;
        savedRaceSession_ = gPlayerFile.raceSession.value;
        savedHalf_ = gSessionRules.halfFlag;
        savedScene_ = gPlayerFile.sceneFile.value.Text();
        // Nothing is saved to a profile and no movie plays; no circuit's statistic is looked up in the
        // circuit list.
        gPlayerFile.SetProfilePath("");
        gPlayerFile.sceneFile.value.Assign("");
        gPlayerFile.playMovies.value = 0;
        gPlayerFile.raceSession.value = kSessionRace;
        gSessionRules.halfFlag = 1;
        dir_.Write("season.gdb", "SeasonScoringInfo\n{\n  First = 10\n  Second = 6\n  Third = 4\n}\n"
                                 "SceneOrder\n{\n  Demo\n  Other\n}\n");
        ASSERT_TRUE(gGameDatabase.LoadFile(dir_.File("season.gdb").c_str(), nullptr));
        dir_.Write("career.bch", R"([CAREER]
TotalLaps=5
TotalRaces=2
TotalPointsScored=6
TotalChampionships=0
TotalWins=0
AvgFinishPosition=2.000000
[CAREERSEASON]
SeasonStatus=2
RaceSession=7
RaceOver=0
CurrentRace=1
[PLAYER]
Name="Player"
FinishPosition00=2
FinishPoints00=6
SeasonPoints=6
PointsPosition=1
OriginalGridPosition=0
CurrentGridPosition=0
ControlType=0
Active=1

[OPPONENT00]
Name="First Rival"
FinishPosition00=1
FinishPoints00=10
SeasonPoints=10
PointsPosition=0
OriginalGridPosition=1
CurrentGridPosition=1
ControlType=1
Active=1

[OPPONENT01]
Name="Second Rival"
FinishPosition00=3
FinishPoints00=4
SeasonPoints=4
PointsPosition=2
OriginalGridPosition=2
CurrentGridPosition=2
ControlType=1
Active=1

)");
        ASSERT_TRUE(gPlayerFile.career.Load(dir_.File("career.bch").c_str()));
        Field(3, kSessionRace);
        gSessionRules.lapLimit = 5;
        gDynMan.slots[0].vehicle.control = kControlLocal;
        gDynMan.player = &gDynMan.slots[0];
        gPlayerFile.settingsType.Set(static_cast<int32_t>(GameMode::Championship));
    }
    void TearDown() override {
        gPlayerFile.career.Load(dir_.File("before.bch").c_str());
        gGameDatabase.Clear();
        gPlayerFile.SetProfilePath(savedProfile_.c_str());
        gPlayerFile.playMovies.value = savedMovies_;
        gPlayerFile.raceSession.value = savedRaceSession_;
        gSessionRules.halfFlag = savedHalf_;
        gPlayerFile.sceneFile.value.Assign(savedScene_.c_str());
        WeekendFlowTest::TearDown();
    }

    TempDir dir_;
    std::string savedProfile_;
    std::string savedScene_;
    int32_t savedMovies_ = 0;
    int32_t savedRaceSession_ = 0;
    uint8_t savedHalf_ = 0;
};

// The results page's way on after the season's last race adds that race to the player's career, the
// title race as any other: its laps, its place in the average, a win and its points, each once, and a
// title to the player who leads the points.
TEST_F(SeasonFinaleTest, TheLastRaceCountsInTheCareerOnceWhetherOrNotItWinsTheTitle) {
    ASSERT_NE(Career::links.playerResult, nullptr) << "the program's link reports the player's result";
    struct Case {
        const char* label;
        int places[3]; // of slots 0 (the player), 1 and 2
        int championships;
        int wins;
        int points;
        float averageFinish;
    };
    const Case cases[] = {
        {"the player wins the race and the title on 16 points", {1, 3, 2}, 1, 1, 16, 1.5f},
        {"the player third, 10 points behind the rival's 20", {3, 1, 2}, 0, 0, 10, 2.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Career& career = gPlayerFile.career;
        ASSERT_TRUE(career.Load(dir_.File("career.bch").c_str()));
        for (int slot = 0; slot < 3; ++slot) {
            VehicleScoring& scoring = gDynMan.slots[slot].scoring;
            scoring.place = c.places[slot];
            scoring.laps = 5;
            scoring.status = VehicleScoring::kStatusFinished;
        }
        SessionFlowButton next(SessionFlowButton::kPostRaceNavigation);
        next.OnReleased();
        ASSERT_EQ(career.GetSeasonStatus(), CareerSeason::kStatusFinished);
        EXPECT_EQ(career.CurrentSeason()->GetPlayer()->pointsPosition == 0, c.championships == 1);
        EXPECT_EQ(career.totalChampionships, c.championships);
        EXPECT_EQ(career.totalLaps, 10);
        EXPECT_EQ(career.totalWins, c.wins);
        EXPECT_EQ(career.totalPointsScored, c.points);
        EXPECT_FLOAT_EQ(career.avgFinishPosition, c.averageFinish);
    }
}

// Menus that note, whenever a simulation asks for the running order to draw it, how many laps the field has
// done so far and whether their sounds are on.
class SimulationWatchingMenus : public TestGizmoMan {
public:
    Gizmo* GetUniqueGizmo(int index) override {
        if (index != RaceGridList::kRaceGrid) {
            return nullptr;
        }
        int laps = 0;
        for (int i = 0; i < gDynMan.vehicleCount; ++i) {
            laps += gDynMan.slots[i].scoring.laps;
        }
        lapsSeen.push_back(laps);
        soundsOnSeen.push_back(SoundsOn());
        return &grid;
    }

    RaceGridList grid{RaceGridList::kRaceGrid};
    std::vector<int> lapsSeen;
    std::vector<bool> soundsOnSeen;
};

// Finishing a session by simulation draws the running order while it runs, not only once at the end, with
// the menus' sounds off until it is over.
TEST_F(WeekendFlowTest, TheGridMovesWhileTheRestOfASessionIsSimulated) {
    Field(4, kSessionPractice1);
    SimulationWatchingMenus menus;
    WeekendFlowButton finish(WeekendFlowButton::kFinishSession);
    finish.manager = &menus;
    finish.OnSync(); // the button's manager becomes the one the simulation draws
    gFrontEndState = kFrontEndFrameInProgress;
    finish.OnReleased();
    int finalLaps = 0;
    for (int i = 0; i < 4; ++i) {
        finalLaps += gDynMan.slots[i].scoring.laps;
    }
    ASSERT_GE(menus.lapsSeen.size(), 2u) << "drawn during the simulation and after it";
    EXPECT_LT(menus.lapsSeen.front(), finalLaps) << "the first drawing came before the session's end";
    EXPECT_EQ(menus.lapsSeen.back(), finalLaps);
    EXPECT_EQ(std::count(menus.soundsOnSeen.begin(), menus.soundsOnSeen.end(), true), 0);
    EXPECT_TRUE(menus.SoundsOn());
    EXPECT_EQ(menus.grid.RowCount(), 4);
    // The session stands at its end now: there is nothing left to finish.
    finish.SetDisabled(false);
    finish.OnSync();
    EXPECT_TRUE(finish.IsDisabled()) << "session time " << gClock.sessionTime << ", end "
                                     << gSessionRules.sessionEnd;
}

// A tool-tip gizmo that notes, each time it draws a tip, whether the tip had grown whole.
class WatchedToolTip : public ToolTipGizmo {
public:
    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override {
        if (source != nullptr) {
            drawnWhole.push_back(whole);
        }
        return ToolTipGizmo::DrawContents(outTop, outBottom, outLeft, outRight);
    }

    std::vector<bool> drawnWhole;
};

// The pointer rests on Finish Session and clicks it while the button's tip is still growing. The menus drawn
// while the rest of the session is simulated show the tip grown whole, its text in it, as the time passes:
// not the box of the click's frame, still empty of text, for as long as the simulation runs.
TEST_F(WeekendFlowTest, ATipStillGrowingAtTheClickGrowsWholeWhileTheSessionIsSimulated) {
    Field(4, kSessionPractice1);
    SimulationWatchingMenus menus;
    auto* layer = new GizmoLayer(false);
    layer->SetName("SESSION");
    menus.AddLayer(layer);
    auto* page = new GizmoPage();
    page->SetName("MONITORPAGE");
    layer->AddPage(page);
    auto* finish = new WeekendFlowButton(WeekendFlowButton::kFinishSession);
    finish->SetRect(420, 460, 150, 390);
    finish->toolTip.Assign("The rest of the session is simulated");
    menus.AttachToPage(finish, layer, page);
    auto* tip = new WatchedToolTip();
    menus.AttachToLayer(tip, layer);
    menus.ShowPage(page, GizmoMan::kTransitionNone);
    gFrontEndState = kFrontEndFrameInProgress;
    Mouse& mouse = gHWInput.mouse;
    // The pointer back at rest in the corner and the frame time as it was, whatever becomes of the test.
    struct InputAtRest {
        const double frameTime = gClock.frameTime;
        ~InputAtRest() {
            Mouse& m = gHWInput.mouse;
            m.scaledX = m.scaledY = 0.0f;
            m.leftButton = 0;
            m.pressedSinceTaken = 0;
            gClock.frameTime = frameTime;
        }
    } inputAtRest;
    // A front-end frame's input and update, the pointer over the button.
    const auto update = [&](double seconds, int left) {
        mouse.scaledX = 270.5f / 400.0f;
        mouse.scaledY = 440.5f / 300.0f;
        mouse.leftButton = left;
        mouse.pressedSinceTaken = 0;
        gClock.frameTime = seconds;
        menus.Update();
    };
    // Onto the button, past the delay, and pressed with the tip partly grown.
    for (const double seconds : {0.3, 0.3, 0.3}) {
        update(seconds, 0);
        menus.Draw(true);
    }
    update(0.1, 1);
    menus.Draw(true);
    ASSERT_EQ(tip->source, finish);
    ASSERT_FALSE(tip->whole) << "still growing when the button goes down";
    tip->drawnWhole.clear();
    const size_t drawnBefore = menus.lapsSeen.size();

    update(0.0, 0); // the release: the simulation runs in it
    EXPECT_GT(menus.lapsSeen.size(), drawnBefore) << "the menus were drawn while it ran";
    ASSERT_FALSE(tip->drawnWhole.empty()) << "with the tip";
    EXPECT_EQ(std::count(tip->drawnWhole.begin(), tip->drawnWhole.end(), false), 0)
        << "drawings of the tip half grown, of " << tip->drawnWhole.size();
}

} // namespace
