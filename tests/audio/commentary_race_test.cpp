#include "audio/commentary_race.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "../race/race_fixture.h"
#include "audio/commentary.h"
#include "engine/instance.h"
#include "game/career.h"
#include "game/effects_random.h"
#include "game/game.h"
#include "game/setup.h"
#include "gui/options.h"
#include "presentation/grid_walk.h"
#include "presentation/vidman.h"
#include "temp_dir.h"
#include "track/track_sectors.h"

namespace {

// What the queue holds: phrase with its subjects and value.
struct Said {
    int32_t phrase;
    int32_t a;
    int32_t b;
    int32_t value;
    bool operator==(const Said&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Said& s) {
    return out << s.phrase << "(" << s.a << ", " << s.b << ", " << s.value << ")";
}

// A race of three cars under race control, the player in slot 0, with the commentary on and the race hooks
// linked as the program links them. Crossings reach the steward as the engine's "TIMING" response brings
// them; the running order is set as race control's order message sets it.
class CommentaryRaceTest : public RaceControlTest {
protected:
    void SetUp() override {
        RaceControlTest::SetUp();
        savedDetail_ = gPlayerFile.commentaryDetail.value;
        savedVolume_ = gPlayerFile.announcerVolume.value;
        savedMode_ = gPlayerFile.settingsType.value;
        gPlayerFile.commentaryDetail.value = 3;
        gPlayerFile.announcerVolume.value = 1.0f;
        gPlayerFile.settingsType.value = static_cast<int32_t>(GameMode::Race);
        CommentaryStats::links = CommentaryRaceHooks::Links();
        // The front end hears of each finish and hands it on to the commentary.
        savedScoringLinks_ = VehicleScoring::links;
        VehicleScoring::links = ScoringLinks();
        VehicleScoring::links.onVehicleFinish = [](VehicleSlot& car) {
            gCommentaryStats.OnVehicleFinish(car.index);
        };
        gCommentary.Reset();
        gCommentaryStats.Reset();
        gCommentaryStats.playerSlot = 0;
        for (int line = 0; line < 3; ++line) {
            lines_[line].SetSpecialValue(line, Instance::kFlagSpecial1);
        }
        for (int slot = 0; slot < kCars; ++slot) {
            probes_[slot].SetSpecialValue(slot, Instance::kFlagSpecial1);
        }
        gSession.sessionType = kSessionRace;
        gSession.racePhase = kPhaseRacing;
        gSessionRules.lapLimit = 5;
        gSessionRules.phaseStart = 10.0f;
        gSessionRules.sessionEnd = FLT_MAX;
        AddCars(kCars);
        for (int slot = 0; slot < kCars; ++slot) {
            VehicleSlot& car = gDynMan.slots[slot];
            car.scoring.AllocLaps();
            car.scoring.SetStartTime(10.0f);
            car.commentaryDriverPhrase = kDriver + slot;
            car.commentaryTeamPhrase = kTeam + slot;
        }
    }
    void TearDown() override {
        gCommentary.Reset();
        gCommentaryStats.Reset();
        gCommentaryStats.playerSlot = -1;
        gPlayerFile.commentaryDetail.value = savedDetail_;
        gPlayerFile.announcerVolume.value = savedVolume_;
        gPlayerFile.settingsType.value = savedMode_;
        gSessionRules = SessionRules();
        VehicleScoring::links = savedScoringLinks_;
        RaceControlTest::TearDown();
    }

    void Cross(int slot, int line, double t) {
        gClock.sessionTime = t;
        gDynMan.slots[slot].vehicle.lastUpdateTime = static_cast<float>(t);
        CollisionEvent event;
        event.probingInstance = &probes_[slot];
        event.hitInstance = &lines_[line];
        Steward::OnTimingTrigger(event);
    }
    // A whole lap of the car ending at t: the two sector lines and the finish line.
    void Lap(int slot, double end, double length) {
        Cross(slot, 1, end - length * 2.0 / 3.0);
        Cross(slot, 2, end - length / 3.0);
        Cross(slot, 0, end);
    }
    // The running order, leader first, as race control's order message applies it.
    static void Order(const std::vector<int>& slots) {
        for (size_t i = 0; i < slots.size(); ++i) {
            gSteward.runningOrder[i] = static_cast<uint8_t>(slots[i]);
        }
        for (size_t i = 0; i < slots.size(); ++i) {
            gDynMan.slots[slots[i]].scoring.SetPlace(static_cast<int>(i) + 1);
        }
    }
    // The queued phrases in queue order; the queue is emptied for the next step.
    static std::vector<Said> Take() {
        std::vector<Said> out;
        for (const CommentaryEvent& event : gCommentary.queue) {
            if (!event.Empty()) {
                out.push_back({event.phrase, event.subjectA, event.subjectB, event.value});
            }
        }
        gCommentary.Reset();
        return out;
    }

    static constexpr int kCars = 3;
    static constexpr int32_t kDriver = 40;
    static constexpr int32_t kTeam = 20;
    Instance lines_[3];
    Instance probes_[kCars];
    int32_t savedDetail_ = 2;
    float savedVolume_ = 0.5f;
    int32_t savedMode_ = 0;
    ScoringLinks savedScoringLinks_;
};

// The loading screen reaches the commentary through the program's links: the track's introduction is
// queued (the commentary, silent here, keeps it queued), and Space's stop empties the queue.
TEST_F(CommentaryRaceTest, TheLoadingScreensLinksIntroduceTheTrackAndStopIt) {
    TempDir dir;
    dir.Write("Karsholm_Ring.scn", "// a track\n");
    const int savedScene = gSceneList.CurrentIndex();
    ASSERT_TRUE(gSceneList.AddSceneFile((dir.Path() + "/Karsholm_Ring.scn").c_str()));
    gSceneList.SelectByName("Karsholm_Ring");
    ASSERT_NE(VidMan::links.introduceTrack, nullptr);
    ASSERT_NE(VidMan::links.stopCommentary, nullptr);
    gCommentary.Reset();
    VidMan::links.introduceTrack();
    ASSERT_FALSE(gCommentary.queue[0].Empty());
    EXPECT_EQ(gCommentary.queue[0].phrase, 357);
    VidMan::links.stopCommentary();
    for (const CommentaryEvent& event : gCommentary.queue) {
        EXPECT_TRUE(event.Empty()) << event.phrase;
    }
    gSceneList.SetCurrentIndex(savedScene);
}

// Another car's penalty is announced with its driver, by the penalty's text, until the race is over.
TEST_F(CommentaryRaceTest, AnotherCarsPenaltiesAreAnnouncedWithItsDriver) {
    const struct {
        const char* text;
        int32_t phrase;
    } kCases[] = {
        {"Speeding In Pitlane", 256}, {"Cut Track", 253}, {"Jumped start", 254}, {"Ignored Blue Flags", 252}};
    for (const auto& c : kCases) {
        gCommentaryStats.OnPenalty(2, c.text);
        EXPECT_EQ(Take(), (std::vector<Said>{{c.phrase, kDriver + 2, -1, -1}})) << c.text;
    }
    gCommentaryStats.OnPenalty(2, "Cut Track!");
    EXPECT_TRUE(Take().empty()) << "an unknown text";
    CommentaryRaceHooks::OnPenalty(0, "Cut Track");
    EXPECT_TRUE(Take().empty()) << "the player's penalties are the statistics' own";
    gSession.racePhase = kPhaseOver;
    gCommentaryStats.OnPenalty(2, "Cut Track");
    EXPECT_TRUE(Take().empty()) << "not after the race";
}

TEST_F(CommentaryRaceTest, AScriptedRaceQueuesItsStartPassesStopsAndFinish) {
    // The start: the loading screen introduces the circuit of the scene.
    TempDir dir;
    dir.Write("Karsholm_Ring.scn", "// a track\n");
    const int savedScene = gSceneList.CurrentIndex();
    ASSERT_TRUE(gSceneList.AddSceneFile((dir.Path() + "/Karsholm_Ring.scn").c_str()));
    gSceneList.SelectByName("Karsholm_Ring");
    gCommentary.SayTrackInfo(true);
    gCommentary.SayGreeting();
    EXPECT_EQ(Take(), (std::vector<Said>{{357, -1, -1, -1}, {337, -1, -1, -1}}));
    // The pre-race script's track information keeps the phrase table's delay and lifetime (the loading
    // screen's is due at once and never lapses).
    ASSERT_NE(GridWalk::links.sayBroadcast, nullptr);
    const double savedRunTime = gClock.runTime;
    gClock.runTime = 10.1;
    GridWalk::links.sayBroadcast(2);
    CommentaryEvent table;
    table.Set(357, -1, -1, -1);
    gClock.runTime = savedRunTime;
    ASSERT_FALSE(gCommentary.queue[0].Empty());
    EXPECT_EQ(gCommentary.queue[0].phrase, 357);
    EXPECT_FLOAT_EQ(gCommentary.queue[0].due, table.due) << "the table's delay";
    EXPECT_FLOAT_EQ(table.due, 10.2f);
    EXPECT_EQ(gCommentary.queue[0].expiry, table.expiry);
    gCommentary.Reset();
    gSceneList.SetCurrentIndex(savedScene);

    // The pre-race script speaks through the program's links as the commentary's own calls do.
    ASSERT_NE(GridWalk::links.sayBroadcast, nullptr);
    GridWalk::links.sayBroadcast(0);
    EXPECT_EQ(Take(), (std::vector<Said>{{337, -1, -1, -1}}));
    GridWalk::links.sayBroadcast(9);
    EXPECT_TRUE(Take().empty()) << "no such broadcast phrase";

    // Lap 1: car 1 leads; once it has a lap it takes first place and is named; the player is third.
    Lap(1, 70.0, 60.0);
    Lap(2, 71.0, 60.0);
    Order({1, 2, 0});
    EXPECT_EQ(Take(), (std::vector<Said>{{198, kDriver + 1, -1, -1}}));
    // The player's lap: the car ahead with the gap (whole seconds; due as soon and of higher priority), its
    // place, the laps left.
    Lap(0, 73.5, 60.0);
    EXPECT_EQ(Take(), (std::vector<Said>{{1, kDriver + 2, 2, 2}, {41, 3, -1, -1}, {272, 4, -1, -1}}));

    // A stop: car 2 comes into the pit lane on its second lap.
    gDynMan.slots[2].vehicle.pit.EnterPitLane();
    EXPECT_EQ(Take(), (std::vector<Said>{{178, kDriver + 2, 2, -1}}));
    gDynMan.slots[2].vehicle.pit.ExitPitLane();
    EXPECT_TRUE(Take().empty()) << "no planned stop to compare the exit with";
    // With a plan, the exit is told by the number of the planned stop within a lap of the car's laps.
    VehiclePitState& plan = gDynMan.slots[2].vehicle.pit;
    const int32_t savedPlanned = plan.plannedStopCount;
    plan.plannedStopCount = 3;
    plan.plannedStops[0].lap = gDynMan.slots[2].scoring.laps + 9;
    plan.plannedStops[1].lap = gDynMan.slots[2].scoring.laps + 1;
    plan.plannedStops[2].lap = gDynMan.slots[2].scoring.laps;
    plan.EnterPitLane();
    plan.ExitPitLane();
    EXPECT_EQ(Take(), (std::vector<Said>{{178, kDriver + 2, 2, -1}, {181, kDriver + 2, -1, -1}}))
        << "the second planned stop";
    plan.plannedStops[1].lap = gDynMan.slots[2].scoring.laps + 2;
    plan.EnterPitLane();
    plan.ExitPitLane();
    EXPECT_EQ(Take(), (std::vector<Said>{{178, kDriver + 2, 2, -1}, {182, kDriver + 2, -1, -1}}))
        << "the third";
    plan.plannedStopCount = savedPlanned;

    // A pass: the player goes by car 2 close behind it; with this seed the place is announced.
    RaceControlTest::PutOnGrid(gDynMan.slots[0], 0.0f);
    float at[3];
    EulerAngles angles;
    gDynMan.slots[0].vehicle.GetPose(at, angles);
    at[2] += 4.0f;
    gDynMan.slots[2].vehicle.SetPose(at, angles);
    gClock.sessionTime = 80.0;
    gEffectsRandom.SeedWith(17, 5);
    Order({1, 0, 2});
    const std::vector<Said> pass = Take();
    ASSERT_EQ(pass.size(), 1u);
    EXPECT_TRUE(pass[0] == (Said{120, 2, -1, -1}) || pass[0] == (Said{259, kDriver + 2, -1, -1})) << pass[0];
    // The same place again (a pass back and forth) is not repeated.
    Order({1, 2, 0});
    Order({1, 0, 2});
    EXPECT_TRUE(Take().empty());

    // Laps 2 and 3: car 1 improves; the fastest lap is told once the car has two laps behind it. A
    // mechanical failure takes car 2 out in fourth gear.
    Lap(1, 127.0, 57.0);
    EXPECT_TRUE(Take().empty());
    Lap(1, 179.0, 52.0);
    EXPECT_EQ(Take(), (std::vector<Said>{{262, kDriver + 1, -1, -1}}));
    gDynMan.slots[2].vehicle.gear = 4;
    gCommentaryStats.OnRetirement(2, 2);
    EXPECT_EQ(Take(), (std::vector<Said>{{215, kDriver + 2, -1, -1}}));

    // The finish: car 1 completes the race laps and wins; the player, a lap down, takes the flag next in
    // second place.
    Lap(1, 235.0, 56.0);
    Take();
    Lap(1, 291.0, 56.0);
    ASSERT_EQ(gDynMan.slots[1].scoring.status, VehicleScoring::kStatusFinished);
    EXPECT_EQ(Take(), (std::vector<Said>{{261, kDriver + 1, -1, -1}}));
    gSession.racePhase = kPhaseOver;
    Lap(0, 300.0, 60.0);
    ASSERT_EQ(gDynMan.slots[0].scoring.status, VehicleScoring::kStatusFinished);
    EXPECT_EQ(Take(), (std::vector<Said>{{158, 2, -1, -1}}));
}

TEST_F(CommentaryRaceTest, WithoutALocalCarThePlayersHooksSayNothing) {
    gCommentaryStats.playerSlot = -1;
    Lap(0, 70.0, 60.0);
    gCommentaryStats.OnFlag(5, -1, 10.0f, 0, 3);
    gCommentaryStats.OnFlag(2, 0, 300.0f, 1, 0);
    gCommentaryStats.OnSplitTime(0, 2);
    gCommentaryStats.OnVehicleFinish(0);
    EXPECT_TRUE(Take().empty());
    // Other cars are still commented.
    Lap(1, 71.0, 60.0);
    Order({1, 0, 2});
    EXPECT_EQ(Take(), (std::vector<Said>{{198, kDriver + 1, -1, -1}}));
}

TEST_F(CommentaryRaceTest, BlueFlagsRiseByLevelAndDisqualificationsAreNamed) {
    gCommentaryStats.OnFlag(5, -1, 10.0f, 0, 1);
    EXPECT_EQ(Take(), (std::vector<Said>{{123, -1, -1, -1}}));
    gCommentaryStats.OnFlag(5, -1, 10.0f, 0, 1);
    gCommentaryStats.OnFlag(5, -1, 10.0f, 0, 2);
    gCommentaryStats.OnFlag(5, -1, 10.0f, 0, 3);
    EXPECT_EQ(Take(), (std::vector<Said>{{125, -1, -1, -1}})) << "each level cancels the ones below it";
    gDynMan.slots[0].vehicle.pit.inPitLane = 1;
    gCommentaryStats.OnFlag(5, -1, 10.0f, 0, 1);
    EXPECT_TRUE(Take().empty()) << "nothing while the player is in the pit lane";

    gCommentaryStats.OnDisqualified(2, "Ignored Stop/Go Penalty");
    gCommentaryStats.OnDisqualified(0, "Ignored Stop/Go Penalty");
    gCommentaryStats.OnDisqualified(1, "Ignored Stop/Go Penalty!");
    EXPECT_EQ(Take(), (std::vector<Said>{{243, kDriver + 2, -1, -1}, {149, kDriver, -1, -1}}));
}

TEST_F(CommentaryRaceTest, QualifyingNamesBestTimesSplitsAndPlaces) {
    gSession.sessionType = kSessionQualify;
    for (int slot = 0; slot < kCars; ++slot) {
        gDynMan.slots[slot].scoring.AllocLaps();
        gDynMan.slots[slot].scoring.timingState = VehicleScoring::kTimingLap;
        gDynMan.slots[slot].scoring.lapStart = 10.0f;
    }
    // Car 1's first timed lap is the best so far.
    Lap(1, 70.0, 60.0);
    std::vector<Said> said = Take();
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), (Said{33, kDriver + 1, -1, -1}));
    Order({1, 0, 2});
    // The player's split at the first line is slower than the leader's best lap had it.
    gDynMan.slots[0].scoring.lapStart = 100.0f;
    Cross(0, 1, 135.0);
    EXPECT_EQ(Take(), (std::vector<Said>{{13, -1, -1, -1}}));
    // The player asks for a stop: at the second line the pit wall confirms it, naming the team.
    gDynMan.slots[0].vehicle.pit.SetRequest(VehiclePitState::kRequestAsked);
    Take();
    Cross(0, 2, 150.0);
    said = Take();
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), (Said{52, kTeam, -1, -1}));
    // Car 2 comes in on its third lap and has moved up a place since it was last announced.
    gDynMan.slots[2].scoring.laps = 2;
    gCommentaryStats.cars[2].lastAnnouncedPlace = 3;
    gDynMan.slots[2].scoring.place = 2;
    gDynMan.slots[2].vehicle.pit.EnterPitLane();
    EXPECT_EQ(Take(), (std::vector<Said>{{21, kDriver + 2, 3, -1}, {7, kDriver + 2, 2, -1}}));
}

TEST_F(CommentaryRaceTest, ContactsRetirementsAndTheCameraNameTheCars) {
    // A contact counts when stronger than 1250 and both cars were clear of contacts for 2 s.
    gDynMan.slots[0].scoring.lapDistance = 100.0f;
    gDynMan.slots[1].scoring.lapDistance = 120.0f;
    gClock.sessionTime = 50.0;
    gCommentaryStats.OnContact(0, 1, 1250.0f);
    EXPECT_TRUE(Take().empty());
    gCommentaryStats.OnContact(1, 0, 1251.0f);
    EXPECT_EQ(Take(), (std::vector<Said>{{115, kDriver + 1, -1, -1}})) << "the player is behind";
    gClock.sessionTime = 51.9;
    gCommentaryStats.OnContact(0, 1, 5000.0f);
    EXPECT_TRUE(Take().empty()) << "within 2 s of the last";
    gClock.sessionTime = 52.1;
    gDynMan.slots[0].scoring.lapDistance = 130.0f;
    gCommentaryStats.OnContact(0, 1, 5000.0f);
    EXPECT_EQ(Take(), (std::vector<Said>{{114, kDriver + 1, -1, -1}}));

    // Retirements: the player's by reason; another car's with the sector it stopped in (the last one as 3).
    gDynMan.slots[0].scoring.retirementReason = 7;
    gCommentaryStats.OnRetired(0);
    gDynMan.slots[2].scoring.retirementReason = VehicleScoring::kRetiredFuel;
    gDynMan.slots[2].scoring.lapDistance = 0.0f;
    gCommentaryStats.OnRetired(2);
    EXPECT_EQ(Take(), (std::vector<Said>{{118, -1, -1, -1}, {236, kDriver + 2, 3, -1}}));

    // The camera turns to a car: it is named, unless it is the player's own.
    gCommentaryStats.MentionVehicle(2);
    EXPECT_EQ(Take(), (std::vector<Said>{{264, kDriver + 2, -1, -1}}));
    gCommentaryStats.MentionVehicle(0);
    EXPECT_TRUE(Take().empty());
}

TEST_F(CommentaryRaceTest, GridWalkNamesEachPlaceByItsRelationToThePlayer) {
    // Twenty cars; slot 1 is in the player's team.
    for (int slot = kCars; slot < 20; ++slot) {
        gDynMan.slots[slot].vehicle.control = kControlAI;
        gDynMan.slots[slot].commentaryDriverPhrase = kDriver + slot;
    }
    gDynMan.slots[1].commentaryTeamPhrase = kTeam;
    CommentaryRaceHooks::ClassifyCars();
    EXPECT_EQ(gCommentaryStats.cars[0].relation, 1);
    EXPECT_EQ(gCommentaryStats.cars[1].relation, 2);
    EXPECT_EQ(gCommentaryStats.cars[2].relation, 0);
    EXPECT_EQ(gCommentaryStats.cars[20].relation, -1);

    // Places: the player p, the team-mate m, every other car the places left in slot order.
    auto place = [](int player, int mate) {
        gDynMan.slots[0].scoring.place = player;
        gDynMan.slots[1].scoring.place = mate;
        int next = 1;
        for (int slot = 2; slot < 20; ++slot) {
            while (next == player || next == mate) {
                ++next;
            }
            gDynMan.slots[slot].scoring.place = next++;
        }
    };
    struct Case {
        int player;
        int mate;
        int grid;
        int32_t phrase;
    };
    const Case cases[] = {
        {1, 2, 1, 516}, {5, 1, 5, 517}, {12, 1, 12, 518}, {14, 1, 14, 397}, // the player's own place
        {4, 3, 3, 523}, {3, 2, 2, 521}, {9, 2, 2, 522},   {3, 4, 4, 523},   // the team-mate ahead, alongside
        {2, 3, 3, 524}, {2, 9, 9, 525}, {5, 9, 7, 397},                     // behind; another car
    };
    for (const Case& c : cases) {
        place(c.player, c.mate);
        gCommentaryStats.cars[0].relation = 1;
        CommentaryRaceHooks::SayGridOrder(c.grid - 1);
        const std::vector<Said> said = Take();
        ASSERT_EQ(said.size(), 1u) << c.player << "/" << c.mate << "/" << c.grid;
        EXPECT_EQ(said[0].phrase, c.phrase) << c.player << "/" << c.mate << "/" << c.grid;
        EXPECT_EQ(said[0].b, c.grid);
    }

    // In a quick race every car is just a place on the grid.
    gPlayerFile.settingsType.value = static_cast<int32_t>(GameMode::QuickRace);
    CommentaryRaceHooks::ClassifyCars();
    place(1, 2);
    CommentaryRaceHooks::SayGridOrder(0);
    EXPECT_EQ(Take(), (std::vector<Said>{{397, kDriver, 1, -1}}));
}

// The race summary: when the player takes the flag the front end hands the finish on, and the commentator
// names the top finishers with their places, the player's place against the grid, and the fastest lap with
// the retirements. A car out of the race is not named.
TEST_F(CommentaryRaceTest, ThePlayersFinishQueuesTheRaceSummary) {
    VehicleScoring::links.onVehicleFinish = [](VehicleSlot& car) { gOptions.OnVehicleFinish(car); };
    const int32_t savedWins = gPlayerFile.career.totalWins;
    gPlayerFile.career.totalWins = 0;
    gDynMan.slots[0].scoring.gridPosition = 3;
    Lap(1, 70.0, 60.0);
    Lap(2, 71.0, 60.0);
    Lap(0, 73.5, 60.0);
    Order({1, 0, 2});
    Take();
    gDynMan.slots[2].vehicle.gear = 3;
    gCommentaryStats.OnRetirement(2, 0);
    gDynMan.slots[2].scoring.status = VehicleScoring::kStatusRetired;
    Take();
    for (int lap = 1; lap < 5; ++lap) {
        Lap(1, 70.0 + 55.0 * lap, 55.0);
        Take();
        if (lap == 4) {
            // The winner has taken the flag: the race is over when the player takes it.
            gSession.racePhase = kPhaseOver;
        }
        Lap(0, 73.5 + 58.0 * lap, 58.0);
        if (lap < 4) {
            Take();
        }
    }
    ASSERT_EQ(gDynMan.slots[1].scoring.status, VehicleScoring::kStatusFinished);
    ASSERT_EQ(gDynMan.slots[0].scoring.status, VehicleScoring::kStatusFinished);
    const int32_t opening = Commentary::SummaryOpening();
    EXPECT_EQ(Take(), (std::vector<Said>{{158, 2, -1, -1},
                                         {opening, -1, -1, -1},
                                         {397, kDriver + 1, 1, -1},
                                         {397, kDriver + 0, 2, -1},
                                         {461, -1, 3, -1},
                                         {456, kDriver + 2, kDriver + 1, -1}}));
    // A race in which nobody retired closes on the fastest lap alone; a win before the career's first says
    // so.
    gDynMan.slots[2].scoring.status = VehicleScoring::kStatusFinished;
    Order({0, 1, 2});
    Take();
    gCommentary.SayRaceSummary();
    const std::vector<Said> summary = Take();
    ASSERT_GE(summary.size(), 4u);
    EXPECT_EQ(summary[1], (Said{397, kDriver + 0, 1, -1}));
    EXPECT_EQ(summary[2], (Said{474, -1, -1, -1}));
    EXPECT_EQ(summary.back(), (Said{476, kDriver + 1, -1, -1}));
    gPlayerFile.career.totalWins = savedWins;
}

// In a championship the player's finish also tells when the title is within reach: more points ahead of
// every opponent than ten a race for the races still to come after this one (when more than one is left).
TEST_F(CommentaryRaceTest, ThePlayersFinishTellsWhenTheTitleIsWithinReach) {
    TempDir dir;
    dir.Write("season.gdb", "SceneOrder\n{\n  A\n  B\n  C\n  D\n  E\n}\n");
    gGameDatabase.Clear();
    ASSERT_TRUE(gGameDatabase.LoadFile(dir.File("season.gdb").c_str(), nullptr));
    const CareerLinks savedLinks = Career::links;
    const int32_t savedOpponents = gPlayerFile.opponents[4].value;
    Career::links = CareerLinks();
    gPlayerFile.opponents[4].value = 0;
    gPlayerFile.settingsType.value = static_cast<int32_t>(GameMode::Championship);
    gPlayerFile.career.Reset();
    gPlayerFile.career.NewSeason();
    CareerSeason* season = gPlayerFile.career.CurrentSeason();
    ASSERT_NE(season, nullptr);
    SeasonDriver* rival = season->GetOpponent(0);
    rival->active = 1;
    season->GetPlayer()->seasonPoints = 45;
    gDynMan.slots[0].scoring.status = VehicleScoring::kStatusFinished;
    gDynMan.slots[0].scoring.place = 2;
    struct Case {
        int race; // the current race of five
        int32_t rivalPoints;
        std::vector<Said> said;
    };
    const Case cases[] = {
        {1, 14, {{158, 2, -1, -1}, {159, 3, -1, -1}}}, // three races to come: 45 > 14 + 30
        {1, 15, {{158, 2, -1, -1}}},                   // 45 is not above 15 + 30
        {3, 0, {{158, 2, -1, -1}}},                    // a single race to come
    };
    for (const Case& c : cases) {
        season->currentRace = c.race;
        rival->seasonPoints = c.rivalPoints;
        gCommentaryStats.OnVehicleFinish(0);
        EXPECT_EQ(Take(), c.said) << c.race << " " << c.rivalPoints;
    }
    gPlayerFile.career.Reset();
    gGameDatabase.Clear();
    Career::links = savedLinks;
    gPlayerFile.opponents[4].value = savedOpponents;
}

} // namespace
