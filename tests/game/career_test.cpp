#include "game/career.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/plrfile.h"
#include "race/steward.h"
#include "session/game.h"
#include "temp_dir.h"
#include "track/session_rules.h"
#include "vehicle/dynman.h"

namespace {

// A career file as the game writes it: statistics, championship settings, the current season with the
// player and the opponents 00 and 05, two track statistics.
const std::string kCareerFile = R"([CAREER]
AbortedSeasons=1
TotalLaps=320
TotalRaces=4
TotalRacesWithAI=3
TotalPointsScored=16
TotalChampionships=0
TotalWins=1
TotalPoles=2
TotalLapRecords=0
AvgStartPosition=3.500000
AvgFinishPosition=2.250000
AvgRaceDistance=50.000000
AvgOpponentStrength=95.000000
// Championship Settings (these are per-GDB settings which override the plr file values when a new game GDB ("season") is seleted:
MECHFAIL_rate=1
RACECOND_reconnaissance=0
RACECOND_walkthrough=1
RACECOND_formation=1
RACECOND_flag_rules=2
RACECOND_weather=3
RACECOND_timescaled_weather=1
GAMEOPT_qualify_laps=12
GAMEOPT_race_laps=60
GAMEOPT_race_time=90
GAMEOPT_race_length=0.500000
GAMEOPT_opponents=2
GAMEOPT_fuel_mult=1
GAMEOPT_tire_mult=2
GAMEOPT_speed_comp=0
[CAREERSEASON]
SeasonStatus=2
RaceSession=7
RaceOver=0
CurrentRace=1
[PLAYER]
Name="Test Driver"
VehFile="SEASONDATA\VEHICLES\DEMO\DEMO.VEH"
RCDFile="tester.rcd"
FinishPosition00=2
FinishPoints00=6
SeasonPoints=6
PointsPosition=1
PolesTaken=1
OriginalGridPosition=2
CurrentGridPosition=2
ControlType=0
Active=1

[OPPONENT00]
Name="First Rival"
VehFile="SEASONDATA\VEHICLES\A.VEH"
RCDFile=""
FinishPosition00=1
FinishPoints00=10
SeasonPoints=10
PointsPosition=0
PolesTaken=0
OriginalGridPosition=0
CurrentGridPosition=0
ControlType=1
Active=1

[OPPONENT05]
Name="Second Rival"
VehFile="SEASONDATA\VEHICLES\B.VEH"
RCDFile=""
FinishPosition00=3
FinishPoints00=4
SeasonPoints=4
PointsPosition=2
PolesTaken=0
OriginalGridPosition=1
CurrentGridPosition=1
ControlType=1
Active=1


[PLAYERTRACKSTAT]
TrackName=DEMO
TrackFile=SEASONDATA\CIRCUITS\DEMO\DEMO
TotalNumLaps=200
BestLapTime=71.250000
[PLAYERTRACKSTAT]
TrackName=OTHER
TrackFile=SEASONDATA\CIRCUITS\OTHER\OTHER
TotalNumLaps=120
BestLapTime=0.000000

)";

// A season database with a points table (10, 6, 4 for the first three) and two races.
const std::string kDatabase = R"(SeasonScoringInfo
{
  First = 10
  Second = 6
  Third = 4
}
SceneOrder
{
  Demo
  Other
}
)";

class CareerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.Write("season.gdb", kDatabase);
        gGameDatabase.Clear();
        ASSERT_TRUE(gGameDatabase.LoadFile("season.gdb", nullptr));
        gDynMan.ResetAllSlots();
        gSessionRules.lapLimit = 60;
        gPlayerFile.raceSession.value = kSessionRace;
        // The cars' results reach the career through the program's links.
        savedLinks_ = PlayerFile::links;
        Game::LinkManagers();
    }
    void TearDown() override {
        PlayerFile::links = savedLinks_;
        gGameDatabase.Clear();
        gDynMan.ResetAllSlots();
        gSessionRules.lapLimit = INT_MAX;
    }

    // Loads kCareerFile (or the given text) into career_.
    void LoadText(const std::string& text = kCareerFile) {
        dir_.Write("career.bch", text);
        career_.Reset();
        ASSERT_TRUE(career_.Load("career.bch"));
    }

    static void Finish(int slot, int place, int laps, int status = 0) {
        VehicleScoring& scoring = gDynMan.slots[slot].scoring;
        scoring.place = place;
        scoring.laps = laps;
        scoring.status = status;
    }

    TempDir dir_;
    ScopedCurrentDir cwd_{dir_.Path()};
    Career career_;
    PlayerFileLinks savedLinks_;
};

TEST_F(CareerTest, AFileReadsAndIsWrittenBackAsItWas) {
    LoadText();
    EXPECT_EQ(career_.totalLaps, 320);
    EXPECT_FLOAT_EQ(career_.avgFinishPosition, 2.25f);
    EXPECT_EQ(career_.championship.flagRules, 2);
    EXPECT_FLOAT_EQ(career_.championship.raceLength, 0.5f);
    CareerSeason* season = career_.CurrentSeason();
    ASSERT_NE(season, nullptr);
    EXPECT_EQ(season->GetCurrentRace(), 1);
    EXPECT_EQ(season->CountOpponents(), 2);
    EXPECT_STREQ(season->GetOpponent(5)->name.Text(), "Second Rival");
    EXPECT_EQ(season->GetOpponent(5)->finishPosition[1], -1);
    ASSERT_EQ(career_.TrackStatCount(), 2);
    EXPECT_STREQ(career_.TrackStat(1)->trackName.Text(), "OTHER");
    ASSERT_NE(career_.FindTrackStat("seasondata\\circuits\\demo\\demo"), nullptr);

    ASSERT_TRUE(career_.Save("saved.bch"));
    EXPECT_EQ(ReadAll(dir_.File("saved.bch")), kCareerFile);
    EXPECT_FALSE(std::filesystem::exists(dir_.File("saved.bch.TMP")));
}

// The race of the current season (index 1) in slots 0 (opponent 00), 1 (opponent 05) and 2 (the player),
// 60 laps: a car needs 54 of them for its points.
TEST_F(CareerTest, ARaceScoresPlacesAndPointsOnce) {
    LoadText();
    struct Case {
        const char* label;
        int slot;
        int place;
        int laps;
        int status;
        int points;
        int seasonPoints;
        int pointsPosition;
    };
    const Case cases[] = {
        {"winner", 2, 1, 60, 0, 10, 16, 0},
        {"classified with 54 laps", 1, 2, 54, 0, 6, 10, 1},
        {"disqualified", 0, 3, 60, VehicleScoring::kStatusDisqualified, 0, 10, 1},
    };
    for (const Case& c : cases) {
        Finish(c.slot, c.place, c.laps, c.status);
    }
    career_.ScoreCurrentRace();
    CareerSeason* season = career_.CurrentSeason();
    SeasonDriver* bySlot[3] = {season->GetOpponent(0), season->GetOpponent(5), season->GetPlayer()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const SeasonDriver& driver = *bySlot[c.slot];
        EXPECT_EQ(driver.finishPosition[1], c.place);
        EXPECT_EQ(driver.finishPoints[1], c.points);
        EXPECT_EQ(driver.seasonPoints, c.seasonPoints);
        EXPECT_EQ(driver.pointsPosition, c.pointsPosition) << "equal points share a position";
        EXPECT_EQ(driver.currentGridPosition, driver.originalGridPosition);
    }
    EXPECT_EQ(season->raceOver, 1);

    // Scored once: a second call changes nothing.
    Finish(1, 1, 60);
    career_.ScoreCurrentRace();
    EXPECT_EQ(season->GetOpponent(5)->seasonPoints, 10);

    // 53 of 60 laps is not enough.
    season->raceOver = 0;
    season->currentRace = 0;
    Finish(1, 1, 53);
    career_.ScoreCurrentRace();
    EXPECT_EQ(season->GetOpponent(5)->finishPoints[0], 0);
}

TEST_F(CareerTest, WithoutTheResultsLinkNoResultIsRecorded) {
    LoadText();
    Finish(2, 1, 60);
    PlayerFile::links.seasonResult = nullptr;
    career_.ScoreCurrentRace();
    const SeasonDriver* player = career_.CurrentSeason()->GetPlayer();
    EXPECT_EQ(player->finishPosition[1], -1);
    EXPECT_EQ(player->seasonPoints, 6);
}

TEST_F(CareerTest, QualifyingSetsTheGridAndCountsPoles) {
    LoadText();
    gPlayerFile.raceSession.value = kSessionQualify;
    Finish(2, 1, 5);
    Finish(0, 3, 5);
    career_.ScoreCurrentRace();
    CareerSeason* season = career_.CurrentSeason();
    EXPECT_EQ(season->GetPlayer()->currentGridPosition, 0);
    EXPECT_EQ(season->GetPlayer()->polesTaken, 2);
    EXPECT_EQ(season->GetOpponent(0)->currentGridPosition, 2);
    EXPECT_EQ(season->GetOpponent(0)->polesTaken, 0);
    EXPECT_EQ(season->GetPlayer()->finishPosition[1], -1) << "qualifying finishes no race";

    // Without a season there is nothing to score.
    career_.Reset();
    career_.ScoreCurrentRace();
    EXPECT_EQ(career_.CurrentSeason(), nullptr);
}

// The season's player's car is driven where the player sits: at this machine, or, with nobody at it
// ("noPlayer"), by the computer, which otherwise would leave it standing on the grid.
TEST_F(CareerTest, ThePlayersCarGoesToTheComputerWithNobodyAtTheMachine) {
    LoadText();
    NameTreeNode* races = gGameDatabase.Add("SeasonRaces", "", nullptr, nullptr);
    ASSERT_NE(gGameDatabase.Add("Other", "", nullptr, races), nullptr);
    const int32_t noLocalDriver = gPlayerFile.noLocalDriver;
    for (const int32_t nobody : {0, 1}) {
        SCOPED_TRACE(nobody);
        gDynMan.ResetAllSlots();
        gPlayerFile.noLocalDriver = nobody;
        const bool started = career_.StartCurrentRace();
        gPlayerFile.noLocalDriver = noLocalDriver;
        ASSERT_TRUE(started);
        EXPECT_EQ(gDynMan.slots[2].vehicle.control, nobody != 0 ? kControlAI : kControlLocal);
        EXPECT_STREQ(gDynMan.slots[2].driverName, "Test Driver");
        EXPECT_EQ(gDynMan.slots[0].vehicle.control, kControlAI);
    }
}

// The qualifying's times go into the career file with its grid, so that a weekend resumed after it in
// another start of the game starts its race from both; the race clears them for the next weekend.
TEST_F(CareerTest, QualifyingTimesAreKeptThroughTheFileForTheRace) {
    LoadText();
    gPlayerFile.raceSession.value = kSessionQualify;
    Finish(2, 2, 5);
    Finish(0, 1, 5);
    Finish(1, 3, 0);
    gDynMan.slots[2].scoring.best[0] = 71.25f;
    gDynMan.slots[0].scoring.best[0] = 70.5f;
    // The third car set no time (the slots are the program's own: another test's lap may be left in them).
    gDynMan.slots[1].scoring.best[0] = -1.0f;
    career_.ScoreCurrentRace();
    // The weekend moves on to its warm-up, where the game is left.
    career_.CurrentSeason()->raceSession = kSessionQualify;
    career_.CurrentSeason()->AdvanceSession();
    ASSERT_TRUE(career_.Save("qualified.bch"));
    const std::string saved = ReadAll(dir_.File("qualified.bch"));
    EXPECT_NE(saved.find("CurrentGridPosition=1\nQualifyingTime=71.250000\nControlType=0\n"),
              std::string::npos)
        << saved;
    // The third car set no time: its block is written as before.
    EXPECT_NE(saved.find("CurrentGridPosition=2\nControlType=1\n"), std::string::npos) << saved;

    // Another start of the game: its slots know nothing of the qualifying until the season puts its drivers
    // in them.
    gDynMan.ResetAllSlots();
    Career resumed;
    resumed.Reset();
    ASSERT_TRUE(resumed.Load("qualified.bch"));
    NameTreeNode* races = gGameDatabase.Add("SeasonRaces", "", nullptr, nullptr);
    ASSERT_NE(gGameDatabase.Add("Other", "", nullptr, races), nullptr);
    ASSERT_TRUE(resumed.StartCurrentRace());
    const struct {
        int slot;
        int grid;
        float time;
    } started[] = {{0, 1, 70.5f}, {2, 2, 71.25f}, {1, 3, -1.0f}};
    for (const auto& car : started) {
        SCOPED_TRACE(car.slot);
        EXPECT_EQ(gDynMan.slots[car.slot].scoring.gridPosition, car.grid);
        EXPECT_FLOAT_EQ(gDynMan.slots[car.slot].scoring.qualifyingTime, car.time);
    }

    // The race's scoring leaves the next weekend without a qualifying.
    gPlayerFile.raceSession.value = kSessionRace;
    resumed.ScoreCurrentRace();
    EXPECT_FLOAT_EQ(resumed.CurrentSeason()->GetPlayer()->qualifyingTime, -1.0f);
    ASSERT_TRUE(resumed.Save("raced.bch"));
    EXPECT_EQ(ReadAll(dir_.File("raced.bch")).find("QualifyingTime"), std::string::npos);

    // A time that is none (not positive, not a number) reads as none.
    for (const char* value : {"0", "-3.5", "nan", "inf", "x"}) {
        SCOPED_TRACE(value);
        LoadText("[CAREER]\n[CAREERSEASON]\nSeasonStatus=2\n[PLAYER]\nName=\"P\"\nQualifyingTime=" +
                 std::string(value) + "\n\n\n");
        EXPECT_FLOAT_EQ(career_.CurrentSeason()->GetPlayer()->qualifyingTime, -1.0f);
    }
}

TEST_F(CareerTest, SessionsAdvanceToTheRaceWhichIsScoredAndTheLastEndsTheSeason) {
    LoadText();
    CareerSeason* season = career_.CurrentSeason();
    season->raceSession = 6;
    season->AdvanceSession();
    EXPECT_EQ(season->raceSession, 7);
    EXPECT_EQ(season->GetCurrentRace(), 1);

    Finish(2, 1, 60);
    season->AdvanceSession();
    EXPECT_EQ(season->GetPlayer()->finishPoints[1], 10);
    EXPECT_EQ(season->GetCurrentRace(), 2);
    EXPECT_EQ(season->raceSession, 1);
    EXPECT_EQ(season->raceOver, 0);
    EXPECT_EQ(season->seasonStatus, CareerSeason::kStatusFinished) << "the database has two races";
}

TEST_F(CareerTest, HostileFilesReadWithoutHarmAndKeepTheirOrder) {
    std::string text = "[CAREER]\nTotalWins=3\n[CAREERSEASON]\nCurrentRace=999999\nRaceSession=-4\n"
                       "[OPPONENT103]\nName=\"Nobody\"\nSeasonPoints=50\n\n"
                       "[OPPONENT-1]\nName=\"Nobody\"\n\n"
                       "[OPPONENT02]\nName=\"Kept\"\nFinishPosition48=1\nFinishPosition47=4\nActive=1\n"
                       "OriginalGridPosition=2\nCurrentGridPosition=2147483647\n\n"
                       "[OPPONENT03]\nName=\"Back\"\nActive=1\nOriginalGridPosition=3\n"
                       "CurrentGridPosition=-2147483648\n\n"
                       "SeasonStatus=2\n\n";
    // Many track statistics in a row, one of them twice.
    for (int i = 0; i < 300; ++i) {
        text += "[PLAYERTRACKSTAT]\nTrackName=T" + std::to_string(i) + "\nTrackFile=F" + std::to_string(i) +
                "\nTotalNumLaps=" + std::to_string(i) + "\n";
    }
    text += "[PLAYERTRACKSTAT]\nTrackFile=f7\nTotalNumLaps=1000\n\n";
    LoadText(text);
    EXPECT_EQ(career_.totalWins, 3);
    CareerSeason* season = career_.CurrentSeason();
    ASSERT_NE(season, nullptr);
    EXPECT_EQ(season->GetCurrentRace(), SeasonDriver::kMaxRaces);
    EXPECT_EQ(season->GetRaceSession(), 1);
    EXPECT_EQ(season->seasonStatus, 2) << "the dropped opponent blocks did not end the season";
    EXPECT_EQ(season->CountOpponents(), 2);
    EXPECT_STREQ(season->GetOpponent(2)->name.Text(), "Kept");
    // Grid places beyond the grid are read as its ends, and the race starts with them.
    EXPECT_EQ(season->GetOpponent(2)->currentGridPosition, CareerSeason::kOpponents);
    EXPECT_EQ(season->GetOpponent(3)->currentGridPosition, 0);
    EXPECT_EQ(season->GetOpponent(2)->finishPosition[47], 4);
    ASSERT_EQ(career_.TrackStatCount(), 300);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(career_.TrackStat(i)->totalNumLaps, i) << "file order";
    }
    // Scoring a race index past the result table records nothing.
    Finish(0, 1, 60);
    career_.ScoreCurrentRace();
    EXPECT_EQ(season->GetOpponent(2)->seasonPoints, 0);
    // The race starts with those places.
    NameTreeNode* races = gGameDatabase.Add("SeasonRaces", "", nullptr, nullptr);
    ASSERT_NE(gGameDatabase.Add("Demo", "", nullptr, races), nullptr);
    season->currentRace = 0;
    ASSERT_TRUE(season->StartRace());
    EXPECT_EQ(gDynMan.slots[2].scoring.gridPosition, CareerSeason::kOpponents + 1);
    EXPECT_EQ(gDynMan.slots[3].scoring.gridPosition, 1);
}

// A damaged career file is read as no career at all, and says why: emptied, zeroed, garbage, cut short.
TEST_F(CareerTest, ADamagedFileIsNotTakenAndSaysWhy) {
    const struct {
        std::string text;
        const char* why;
    } cases[] = {
        {"", "[CAREER]"},
        {std::string(600, '\0'), "[CAREER]"},
        {"\x8f\x01TotalWins=7\n\xff\xfe garbage\n", "[CAREER]"},
        {kCareerFile.substr(0, kCareerFile.find("TotalNumLaps=200") + 14), "cut short"},
    };
    for (const auto& c : cases) {
        dir_.Write("career.bch", c.text);
        career_.Reset();
        EXPECT_FALSE(career_.Load("career.bch"));
        EXPECT_NE(career_.Damage().find(c.why), std::string::npos) << career_.Damage();
        EXPECT_EQ(career_.totalWins, 0);
        EXPECT_EQ(career_.TrackStatCount(), 0);
        EXPECT_EQ(career_.SeasonCount(), 0);
    }
    LoadText();
    EXPECT_EQ(career_.Damage(), "");
}

// The opponent choice as the slots' filler would answer: `available` vehicles at most, asked n recorded;
// with gPickWraps, as the real choice does, n recorded by walking the available vehicles again.
int gAskedOpponents = 0;
int gAvailableOpponents = 0;
bool gPickWraps = false;
int FakePick(int n, const char*, const char*, std::vector<SeasonOpponent>& out) {
    gAskedOpponents = n;
    const int recorded = gPickWraps && gAvailableOpponents > 0 ? n : std::min(n, gAvailableOpponents);
    for (int i = 0; i < recorded; ++i) {
        const int k = i % gAvailableOpponents;
        out.push_back({"Rival " + std::to_string(k), "V" + std::to_string(k) + ".VEH"});
    }
    return static_cast<int>(out.size());
}

// A season with fewer opponents than asked fills only those chosen and puts the player right after them;
// an opponent count beyond the table asks for 103 at most. A new season replaces one under way, which
// counts as given up.
TEST_F(CareerTest, ANewSeasonFillsOnlyThePickedOpponentsAndReplacesAnUnfinishedOne) {
    const CareerLinks saved = Career::links;
    const int32_t savedOpponents = gPlayerFile.opponents[4].value;
    Career::links = CareerLinks();
    Career::links.pickOpponents = FakePick;
    gPlayerFile.opponents[4].value = 5;
    gAvailableOpponents = 2;
    career_.Reset();
    career_.NewSeason();
    CareerSeason* season = career_.CurrentSeason();
    ASSERT_NE(season, nullptr);
    EXPECT_EQ(gAskedOpponents, 5);
    EXPECT_EQ(season->seasonStatus, CareerSeason::kStatusInProgress);
    EXPECT_EQ(season->GetCurrentRace(), 0);
    EXPECT_EQ(season->CountOpponents(), 2);
    EXPECT_STREQ(season->GetOpponent(1)->vehicleFile.Text(), "V1.VEH");
    EXPECT_EQ(season->GetOpponent(1)->originalGridPosition, 1);
    EXPECT_EQ(season->GetOpponent(2)->active, 0);
    EXPECT_EQ(season->GetPlayer()->originalGridPosition, 2);
    EXPECT_EQ(season->GetPlayer()->controlType, 0);

    // A choice that walks the two cars again still enters each once.
    gPickWraps = true;
    career_.NewSeason();
    season = career_.CurrentSeason();
    EXPECT_EQ(season->CountOpponents(), 2);
    EXPECT_STREQ(season->GetOpponent(0)->name.Text(), "Rival 0");
    EXPECT_STREQ(season->GetOpponent(1)->name.Text(), "Rival 1");
    EXPECT_EQ(season->GetPlayer()->originalGridPosition, 2);
    gPickWraps = false;

    gPlayerFile.opponents[4].value = 500;
    gAvailableOpponents = 500;
    career_.NewSeason();
    EXPECT_EQ(career_.SeasonCount(), 1) << "the unfinished season was abandoned";
    EXPECT_EQ(career_.abortedSeasons, 2) << "each season given up is counted";
    EXPECT_EQ(gAskedOpponents, CareerSeason::kOpponents);
    EXPECT_EQ(career_.CurrentSeason()->CountOpponents(), CareerSeason::kOpponents);
    EXPECT_EQ(career_.CurrentSeason()->GetPlayer()->originalGridPosition, CareerSeason::kOpponents);
    gPlayerFile.opponents[4].value = savedOpponents;
    Career::links = saved;
}

// Two races of a new season: points add up, equal totals share a position, the second race ends it.
TEST_F(CareerTest, ASeasonKeepsItsPointsOverTwoRaces) {
    const CareerLinks saved = Career::links;
    const int32_t savedOpponents = gPlayerFile.opponents[4].value;
    Career::links = CareerLinks();
    Career::links.pickOpponents = FakePick;
    gPlayerFile.opponents[4].value = 2;
    gAvailableOpponents = 2;
    career_.Reset();
    career_.NewSeason();
    CareerSeason* season = career_.CurrentSeason();
    season->raceSession = CareerSeason::kRaceSession;
    // Race 0: the player (slot 2) wins, opponent 0 second, opponent 1 third.
    Finish(2, 1, 60);
    Finish(0, 2, 60);
    Finish(1, 3, 60);
    season->AdvanceSession();
    EXPECT_EQ(season->GetCurrentRace(), 1);
    season->raceSession = CareerSeason::kRaceSession;
    // Race 1: opponent 0 wins, opponent 1 second, the player third.
    Finish(0, 1, 60);
    Finish(1, 2, 60);
    Finish(2, 3, 60);
    season->AdvanceSession();
    const SeasonDriver* player = season->GetPlayer();
    const SeasonDriver* first = season->GetOpponent(0);
    const SeasonDriver* second = season->GetOpponent(1);
    EXPECT_EQ(player->seasonPoints, 14);
    EXPECT_EQ(first->seasonPoints, 16);
    EXPECT_EQ(second->seasonPoints, 10);
    EXPECT_EQ(first->pointsPosition, 0);
    EXPECT_EQ(player->pointsPosition, 1);
    EXPECT_EQ(second->pointsPosition, 2);
    EXPECT_EQ(player->finishPosition[0], 1);
    EXPECT_EQ(player->finishPoints[1], 4);
    EXPECT_EQ(season->seasonStatus, CareerSeason::kStatusFinished);
    gPlayerFile.opponents[4].value = savedOpponents;
    Career::links = saved;
}

PlayerSessionResult gPlayerResult;
bool FakePlayerResult(PlayerSessionResult& out) {
    out = gPlayerResult;
    return true;
}

// The player's race start and session end feed the career's running averages, wins and track records.
TEST_F(CareerTest, RaceStartsAndSessionEndsAddToTheCareer) {
    const CareerLinks saved = Career::links;
    const int32_t savedMode = gPlayerFile.settingsType.value;
    const int32_t savedOpponents = gPlayerFile.opponents[0].value;
    const int32_t savedStrength = gPlayerFile.aiDriverStrength.value;
    const float savedLength = gPlayerFile.raceLength[0].value;
    const int savedSession = gSession.sessionType;
    Career::links = CareerLinks();
    Career::links.playerResult = FakePlayerResult;
    gPlayerFile.settingsType.value = static_cast<int32_t>(GameMode::Race);
    gPlayerFile.opponents[0].value = 5;
    gPlayerFile.aiDriverStrength.value = 90;
    gPlayerFile.raceLength[0].value = 0.5f;
    gSession.sessionType = kSessionRace;
    const std::string savedScene = gPlayerFile.sceneFile.value.Text();
    gPlayerFile.sceneFile.value.Assign("TRACKS\\RING\\RING.SCN");
    career_.Reset();
    gPlayerResult = PlayerSessionResult{1, 1, 60, 71.5f, false, 60, true};
    career_.RecordRaceStart();
    career_.RecordSession();
    gPlayerResult = PlayerSessionResult{4, 3, 58, 70.0f, false, 60, true};
    career_.RecordRaceStart();
    career_.RecordSession();
    EXPECT_EQ(career_.totalRaces, 2);
    EXPECT_EQ(career_.totalRacesWithAI, 2);
    EXPECT_FLOAT_EQ(career_.avgStartPosition, 2.5f);
    EXPECT_FLOAT_EQ(career_.avgFinishPosition, 2.0f);
    EXPECT_FLOAT_EQ(career_.avgOpponentStrength, 90.0f);
    EXPECT_FLOAT_EQ(career_.avgRaceDistance, 50.0f);
    EXPECT_EQ(career_.totalPoles, 1);
    EXPECT_EQ(career_.totalWins, 1);
    EXPECT_EQ(career_.totalPointsScored, 14);
    EXPECT_EQ(career_.totalLaps, 118);
    ASSERT_EQ(career_.TrackStatCount(), 1);
    EXPECT_EQ(career_.TrackStat(0)->totalNumLaps, 118);
    EXPECT_STREQ(career_.TrackStat(0)->trackName.Text(), "RING");
    EXPECT_FLOAT_EQ(career_.TrackStat(0)->bestLapTime, 70.0f);

    // Practice counts laps, not races.
    gSession.sessionType = kSessionPractice1;
    career_.RecordRaceStart();
    career_.RecordSession();
    EXPECT_EQ(career_.totalRaces, 2);
    EXPECT_EQ(career_.totalLaps, 176);

    gPlayerFile.settingsType.value = savedMode;
    gPlayerFile.opponents[0].value = savedOpponents;
    gPlayerFile.aiDriverStrength.value = savedStrength;
    gPlayerFile.raceLength[0].value = savedLength;
    gSession.sessionType = savedSession;
    gPlayerFile.sceneFile.value.Assign(savedScene.c_str());
    Career::links = saved;
}

// A race left a few seconds after the start, from pole and before a lap was done, shows the player first
// in the running order: a start, not a win.
TEST_F(CareerTest, ARaceLeftBeforeItsFinishIsNoWin) {
    const CareerLinks saved = Career::links;
    const int savedSession = gSession.sessionType;
    Career::links = CareerLinks();
    Career::links.playerResult = FakePlayerResult;
    gSession.sessionType = kSessionRace;
    career_.Reset();
    gPlayerResult = PlayerSessionResult{1, 1, 0, -1.0f, false, 5, false};
    career_.RecordRaceStart();
    career_.RecordSession();
    EXPECT_EQ(career_.totalRaces, 1);
    EXPECT_EQ(career_.totalWins, 0);
    gPlayerResult.laps = 5;
    gPlayerResult.finished = true;
    career_.RecordSession();
    EXPECT_EQ(career_.totalWins, 1);
    gSession.sessionType = savedSession;
    Career::links = saved;
}

// A race left on the grid, before the running order gave the player a place, counts as a start and as the
// last place of the field: a place of none must not pull the average finish towards the front.
TEST_F(CareerTest, ARaceLeftWithoutAPlaceCountsAsTheLastOfTheField) {
    const CareerLinks saved = Career::links;
    const int savedSession = gSession.sessionType;
    Career::links = CareerLinks();
    Career::links.playerResult = FakePlayerResult;
    gSession.sessionType = kSessionRace;
    struct Case {
        int32_t grid;
        int32_t place;
        int32_t field;
        float averageStart;
        float averageFinish;
    };
    // Two earlier races from 20th to 20th, then the one left without a place.
    for (const Case& c : {Case{-1, -1, 20, 20.0f, 20.0f}, Case{20, 0, 20, 20.0f, 20.0f},
                          Case{-1, -1, 0, 20.0f, 20.0f}, Case{5, 2, 20, 15.0f, 14.0f}}) {
        career_.Reset();
        gPlayerResult = PlayerSessionResult{20, 20, 5, 80.0f, false, 5, true, 20};
        for (int race = 0; race < 2; ++race) {
            career_.RecordRaceStart();
            career_.RecordSession();
        }
        gPlayerResult = PlayerSessionResult{c.grid, c.place, 0, -1.0f, false, 5, false, c.field};
        career_.RecordRaceStart();
        career_.RecordSession();
        EXPECT_EQ(career_.totalRaces, 3);
        EXPECT_FLOAT_EQ(career_.avgStartPosition, c.averageStart) << c.grid << " " << c.field;
        EXPECT_FLOAT_EQ(career_.avgFinishPosition, c.averageFinish) << c.place << " " << c.field;
        EXPECT_EQ(career_.totalWins, 0);
    }
    gSession.sessionType = savedSession;
    Career::links = saved;
}

TEST_F(CareerTest, AFailedSaveKeepsTheOldFile) {
    LoadText();
    ASSERT_TRUE(career_.Save("kept.bch"));
    const std::string before = ReadAll(dir_.File("kept.bch"));
    // The temporary file cannot be made: a folder stands in its place.
    std::filesystem::create_directory(dir_.File("kept.bch.TMP"));
    career_.totalLaps = 1;
    EXPECT_FALSE(career_.Save("kept.bch"));
    EXPECT_EQ(ReadAll(dir_.File("kept.bch")), before);
}

} // namespace
