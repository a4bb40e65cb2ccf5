#include "race/race_results.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/text_file.h"
#include "game/career.h"
#include "game/player_notices.h"
#include "game/plrfile.h"
#include "game/replay_status.h"
#include "race/steward.h"
#include "race_fixture.h"
#include "temp_dir.h"

namespace {

using S = VehicleScoring;

const RaceResultsFile::Stamp kStamp{2026, 3, 7, 9, 5, 2};

// Four cars at the end of a race on a 4,000 m lap, green at 10 s and a 90-minute limit: the winner
// finished in 5,025.5 s, the second was disqualified, the third retired with an engine failure and paid a
// fine, the fourth has no place and never set a time.
class RaceResultsTest : public RaceControlTest {
protected:
    void SetUp() override {
        RaceControlTest::SetUp();
        savedLogFolder_ = gConfig.LogFolder();
        gConfig.SetFolder(ConfigFolder::Log, (dir_.Path() + "/").c_str());
        PlayerFile& p = gPlayerFile;
        savedExtraStats_ = p.extraStats.value;
        savedScene_ = p.sceneFile.value.Text();
        savedAIDB_ = p.aiDatabaseFile.value.Text();
        p.extraStats.value = 0;
        p.sceneFile.value.Assign("DEMO\\DEMO.SCN");
        p.aiDatabaseFile.value.Assign("DEMO\\DEMO.AIW");
        p.raceLength[0].value = 0.5f;
        gAIDatabase.lapLength = 4000.0f;
        gSession.sessionType = kSessionRace;
        gSessionRules.lapLimit = 5;
        gSessionRules.phaseStart = 10.0f;
        gSessionRules.sessionEnd = 10.0f + 90 * 60;
        AddCars(4);
        const char* names[4] = {"Ann Able", "Ben Baker", "Cid Cole", "Dee Dunn"};
        for (int i = 0; i < 4; ++i) {
            VehicleSlot& slot = gDynMan.slots[i];
            std::snprintf(slot.driverName, sizeof slot.driverName, "%s", names[i]);
            std::snprintf(slot.description, sizeof slot.description, "Car %d", i + 1);
            slot.scoring.AllocLaps();
        }
        S& winner = gDynMan.slots[1].scoring;
        winner.place = 1;
        winner.gridPosition = 2;
        winner.qualifyingTime = 71.25f;
        winner.laps = 5;
        winner.status = S::kStatusFinished;
        winner.finishTime = 5025.5f;
        winner.best[0] = 72.5f;
        S& disqualified = gDynMan.slots[0].scoring;
        disqualified.place = 2;
        disqualified.gridPosition = 1;
        disqualified.laps = 5;
        disqualified.status = S::kStatusDisqualified;
        disqualified.best[0] = 73.0f;
        S& retired = gDynMan.slots[2].scoring;
        retired.place = 3;
        retired.gridPosition = 3;
        retired.laps = 2;
        retired.status = S::kStatusRetired;
        retired.retirementReason = S::kRetiredEngine;
        retired.best[0] = 75.125f;
        retired.fines = 1500.0f;
        S& unplaced = gDynMan.slots[3].scoring;
        unplaced.place = -1;
        unplaced.gridPosition = 4;
    }

    void TearDown() override {
        PlayerFile& p = gPlayerFile;
        p.extraStats.value = savedExtraStats_;
        p.sceneFile.value.Assign(savedScene_.c_str());
        p.aiDatabaseFile.value.Assign(savedAIDB_.c_str());
        gConfig.SetFolder(ConfigFolder::Log, savedLogFolder_.c_str());
        RaceControlTest::TearDown();
    }

    TempDir dir_;
    std::string savedLogFolder_;
    std::string savedScene_;
    std::string savedAIDB_;
    decltype(gPlayerFile.extraStats.value) savedExtraStats_{};
};

TEST_F(RaceResultsTest, ARaceIsWrittenInPlaceOrderWithTimesAndStatus) {
    ASSERT_TRUE(RaceResultsFile::Write(kStamp));
    const std::string expected = "[Header]\n"
                                 "Game=Varonda\n"
                                 "Version=1.026\n"
                                 "TimeString=2026/03/07 09:05:02\n"
                                 "\n"
                                 "[Race]\n"
                                 "RaceMode=" +
                                 std::to_string(static_cast<int>(gPlayerFile.settingsType.value)) +
                                 "\n"
                                 "Scene=DEMO\\DEMO.SCN\n"
                                 "AIDB=DEMO\\DEMO.AIW\n"
                                 "Qualify Laps=12\n"
                                 "Race Laps=5\n"
                                 "Race Time=90\n"
                                 "Race Length=0.500\n"
                                 "Track Length=4000.0000\n"
                                 "\n"
                                 "[Slot001]\n"
                                 "Driver=Ben Baker\n"
                                 "Vehicle=Car 2\n"
                                 "QualPlace=2\n"
                                 "QualTime=1:11.250\n"
                                 "RacePlace=1\n"
                                 "RaceLaps=5\n"
                                 "RaceBestLap=1:12.500\n"
                                 "RaceTime=1:23:45.500\n"
                                 "\n"
                                 "[Slot000]\n"
                                 "Driver=Ann Able\n"
                                 "Vehicle=Car 1\n"
                                 "QualPlace=1\n"
                                 "QualTime=-:--.---\n"
                                 "RacePlace=2\n"
                                 "RaceLaps=5\n"
                                 "RaceBestLap=1:13.000\n"
                                 "RaceTime=DQ\n"
                                 "\n"
                                 "[Slot002]\n"
                                 "Driver=Cid Cole\n"
                                 "Vehicle=Car 3\n"
                                 "QualPlace=3\n"
                                 "QualTime=-:--.---\n"
                                 "RacePlace=3\n"
                                 "RaceLaps=2\n"
                                 "RaceBestLap=1:15.125\n"
                                 "RaceTime=DNF\n"
                                 "Reason=1\n"
                                 "Total Fines=1500.0\n"
                                 "\n";
    EXPECT_EQ(ReadAll(dir_.File("Results/raceresults.txt")), expected);
}

// The places the cars had at the last running order (up to 0.25 s before the end) are not the final ones:
// the second finisher crossed the line after it, level on laps with a car that retired. The session's end
// orders the cars as they left it: the finishers by time, then the retired car, then the car that never
// started a lap; each is written under its place.
TEST_F(RaceResultsTest, TheSessionsEndPlacesTheCarsAsTheyLeftIt) {
    S& second = gDynMan.slots[0].scoring;
    second.status = S::kStatusFinished;
    second.finishTime = 5031.0f;
    second.place = 3;
    S& retired = gDynMan.slots[2].scoring;
    retired.laps = 5;
    retired.place = 2;
    ASSERT_EQ(gSteward.Post(), 0);
    const std::string file = ReadAll(dir_.File("Results/raceresults.txt"));
    const size_t at[4] = {file.find("[Slot001]\nDriver=Ben Baker"), file.find("[Slot000]\nDriver=Ann Able"),
                          file.find("[Slot002]\nDriver=Cid Cole"), file.find("[Slot003]\nDriver=Dee Dunn")};
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(at[i], std::string::npos) << i;
        const std::string block = file.substr(at[i], file.find("\n\n", at[i]) - at[i]);
        EXPECT_NE(block.find("\nRacePlace=" + std::to_string(i + 1) + "\n"), std::string::npos) << block;
        if (i > 0) {
            EXPECT_LT(at[i - 1], at[i]) << i;
        }
    }
}

// A session nobody races records nothing: the attract mode's, and a recorded session played back (the race
// it replays wrote its own results and career record). Any other session's end writes both.
TEST_F(RaceResultsTest, OnlyASessionSomebodyRacesWritesItsResultsAndCareer) {
    struct Case {
        bool unattended;
        bool playedBack;
        bool recorded;
    };
    const Case cases[] = {{false, false, true}, {true, false, false}, {false, true, false}};
    const StewardLinks savedSteward = Steward::links;
    const CareerLinks savedCareer = Career::links;
    const ReplayStatus savedReplay = gReplayStatus;
    const int32_t savedMode = gPlayerFile.settingsType.value;
    gPlayerFile.settingsType.value = static_cast<int32_t>(GameMode::Race);
    Career::links.playerResult = [](PlayerSessionResult& out) {
        out = PlayerSessionResult{1, 1, 5, 72.5f, false, 5, true, 4};
        return true;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "unattended " << c.unattended << " played back " << c.playedBack);
        Steward::links.unattended = c.unattended ? +[] { return true; } : nullptr;
        gReplayStatus.state = c.playedBack ? +[] { return static_cast<int>(ReplayStatus::kPlayback); }
                                           : +[] { return static_cast<int>(ReplayStatus::kRecording); };
        std::remove(dir_.File("Results/raceresults.txt").c_str());
        const int32_t laps = gPlayerFile.career.totalLaps;
        gSteward.RecordSessionEnd();
        EXPECT_EQ(!ReadAll(dir_.File("Results/raceresults.txt")).empty(), c.recorded);
        EXPECT_EQ(gPlayerFile.career.totalLaps - laps, c.recorded ? 5 : 0);
    }
    gPlayerFile.settingsType.value = savedMode;
    gReplayStatus = savedReplay;
    Career::links = savedCareer;
    Steward::links = savedSteward;
}

TEST_F(RaceResultsTest, ExtraStatsWriteEverySessionToItsOwnFileWithLapsAndSettings) {
    gPlayerFile.extraStats.value = 1;
    gSession.sessionType = kSessionPractice1;
    S& winner = gDynMan.slots[1].scoring;
    winner.status = S::kStatusRunning;
    winner.laps = 2;
    winner.lapTimes[0] = 80.0f;
    winner.lapEndTimes[0] = 90.0f;
    winner.lapTimes[1] = 72.5f;
    winner.lapEndTimes[1] = 162.5f;
    // A car that shares a place is written under it too.
    gDynMan.slots[3].scoring.place = 1;
    ASSERT_TRUE(RaceResultsFile::Write(kStamp));
    const std::string text = ReadAll(dir_.File("Results/2026_03_07_09_05_02.txt"));
    EXPECT_NE(text.find("[Local Settings]\nDRIVEAIDS_steering_help="), std::string::npos);
    EXPECT_NE(text.find("\n[Controls]\n0=("), std::string::npos);
    EXPECT_NE(text.find("\n43=("), std::string::npos);
    EXPECT_NE(
        text.find("RaceLaps=2\nLap=(0, -1.000, 1:20.000)\nLap=(1, 90.000, 1:12.500)\nRaceBestLap=1:12.500\n"
                  "RaceTime=DNF\nReason=0\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("[Slot001]"), std::string::npos);
    EXPECT_LT(text.find("[Slot001]"), text.find("[Slot003]"));
    EXPECT_LT(text.find("[Slot003]"), text.find("[Slot000]"));
    EXPECT_NE(
        text.find("[Slot003]\nDriver=Dee Dunn\nVehicle=Car 4\nQualPlace=4\nQualTime=-:--.---\nRacePlace=1\n"
                  "RaceLaps=0\nRaceBestTime=-:--.---\n"),
        std::string::npos);
}

// A session without a file of its own writes none and is no failure; a file that cannot be written keeps
// the old one whole and is told to the player, by its path, in the menus as on the terminal.
TEST_F(RaceResultsTest, NoFileOutsideARaceWithoutExtraStatsAndAFailedWriteKeepsTheOldFileAndIsTold) {
    gPlayerNotices.Clear();
    std::string failed;
    gSession.sessionType = kSessionPractice1;
    EXPECT_FALSE(RaceResultsFile::Write(kStamp, &failed));
    EXPECT_EQ(failed, "");
    EXPECT_FALSE(FileNameExists(dir_.File("Results").c_str()));
    EXPECT_FALSE(gSteward.WriteResults());
    EXPECT_FALSE(gPlayerNotices.Waiting());

    gSession.sessionType = kSessionRace;
    ASSERT_TRUE(RaceResultsFile::Write(kStamp, &failed));
    EXPECT_EQ(failed, "");
    const std::string good = ReadAll(dir_.File("Results/raceresults.txt"));
    // A temporary file that cannot be made (a folder stands in its way): the old results stay whole.
    dir_.Write("Results/raceresults.txt.tmp/blocker", "x");
    gDynMan.slots[1].scoring.laps = 4;
    EXPECT_FALSE(RaceResultsFile::Write(kStamp, &failed));
    EXPECT_EQ(failed, dir_.File("Results/raceresults.txt"));
    EXPECT_EQ(ReadAll(dir_.File("Results/raceresults.txt")), good);

    EXPECT_FALSE(gSteward.WriteResults());
    const std::vector<std::string> notices = gPlayerNotices.Take();
    gPlayerNotices.Clear();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "The results file " + dir_.File("Results/raceresults.txt") +
                              " could not be written: this session's results are not kept");
}

} // namespace
