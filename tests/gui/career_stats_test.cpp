// The career and circuit statistics lists, filled from a career of known totals and circuits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/career.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "gui/career_stats.h"

namespace {

std::vector<std::string> Rows(const SelectBoxGizmo& box) {
    std::vector<std::string> rows;
    for (int i = 0; i < box.RowCount(); ++i) {
        rows.emplace_back(box.GetRowText(i));
    }
    return rows;
}

class CareerStatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        gGameDatabase.Clear();
        NameTreeNode* races = gGameDatabase.Add("SeasonRaces", "", nullptr, nullptr);
        NameTreeNode* demo = gGameDatabase.Add("Demo", "", nullptr, races);
        gGameDatabase.Add("GrandPrixName", "Demo Grand Prix", nullptr, demo);
        gGameDatabase.Add("Kestrel", "", nullptr, races);
    }
    void TearDown() override { gGameDatabase.Clear(); }

    Career career_;
};

TEST_F(CareerStatsTest, BestLapsShowAsMinutesAndSeconds) {
    const struct {
        float seconds;
        const char* shown;
    } cases[] = {
        {83.456f, "1:23.456"}, {59.5f, "0:59.500"}, {600.0f, "10:00.000"}, {0.0f, "-"}, {-1.0f, "-"}};
    for (const auto& c : cases) {
        EXPECT_EQ(FormatBestLap(c.seconds), c.shown) << c.seconds;
    }
}

// A new profile's career: zeros, "0.0" averages, and one block of "-" for the circuits; then a career with
// races and two circuits, one the season names, one it knows by its track name only.
TEST_F(CareerStatsTest, TotalsAveragesAndCircuitsFillTheirRows) {
    CareerStatsDisplay totals(CareerStatsDisplay::kIndex);
    CareerSummaryList summary(CareerSummaryList::kIndex);
    TrackStatsDisplay tracks(TrackStatsDisplay::kIndex);
    totals.FillCareer(career_);
    EXPECT_EQ(Rows(totals),
              (std::vector<std::string>{"Experience (Laps):\t0", "Starts:\t0", "Avg. Starting Position:\t0.0",
                                        "Avg. Finish Position:\t0.0", "Avg. Race Length:\t0.0",
                                        "Avg. Opponent Strength (%):\t0.0", "Pole Positions:\t0",
                                        "Points:\t0", "Wins:\t0", "World Championships:\t0", "\t"}));
    tracks.FillTracks(career_);
    EXPECT_EQ(Rows(tracks),
              (std::vector<std::string>{"Circuit:\t-", "Experience (Laps):\t-", "Best Lap:\t-"}));

    career_.totalLaps = 120;
    career_.totalRaces = 4;
    career_.avgStartPosition = 3.25f;
    career_.avgFinishPosition = 2.5f;
    career_.totalPoles = 1;
    career_.totalPointsScored = 26;
    career_.totalWins = 2;
    career_.totalLapRecords = 3;
    career_.totalChampionships = 1;
    PlayerTrackStat* demo = career_.GetTrackStat("Circuits\\Demo\\Demo.scn");
    PlayerTrackStat* kestrel = career_.GetTrackStat("Circuits\\Kestrel\\Kestrel.scn");
    ASSERT_NE(demo, nullptr);
    ASSERT_NE(kestrel, nullptr);
    demo->totalNumLaps = 75;
    demo->bestLapTime = 83.456f;
    kestrel->totalNumLaps = 5;
    summary.FillSummary(career_);
    EXPECT_EQ(Rows(summary), (std::vector<std::string>{
                                 "Experience (Laps):\t120", "Starts:\t4", "Avg. Starting Position:\t3.2",
                                 "Avg. Finish Position:\t2.5", "Pole Positions:\t1", "Points:\t26",
                                 "Wins:\t2", "Lap Records:\t3", "Drivers Championships:\t1"}));
    tracks.FillTracks(career_);
    EXPECT_EQ(Rows(tracks), (std::vector<std::string>{"Circuit:\tDemo Grand Prix", "Experience (Laps):\t75",
                                                      "Best Lap:\t1:23.456", "", "Circuit:\tKestrel",
                                                      "Experience (Laps):\t5", "Best Lap:\t-"}));

    // The profile's circuit, matched without regard to case; one not driven shows "-".
    PlayerTrackStatsText current(PlayerTrackStatsText::kIndex);
    current.FillTrack(career_, "DEMO");
    EXPECT_EQ(Rows(current), (std::vector<std::string>{"", "Experience (Laps):\t75", "Best Lap:\t1:23.456"}));
    current.FillTrack(career_, "Elsewhere");
    EXPECT_EQ(Rows(current), (std::vector<std::string>{"", "Experience (Laps):\t-", "Best Lap:\t-"}));
}

// The totals with every circuit below them (one the season does not name shows its track name), shown
// only while the profile asks for the driver's statistics, which entering the page turns off; another
// profile's career shows on the next frame.
TEST_F(CareerStatsTest, TheCareerTextListsTotalsThenCircuitsWhileTheProfileAsksForThem) {
    const uint8_t savedShown = gPlayerFile.displayDriverStats.value;
    CareerStatsText text(CareerStatsText::kIndex);
    gPlayerFile.displayDriverStats.Set(1);
    text.Refresh();
    EXPECT_EQ(gPlayerFile.displayDriverStats.value, 0);
    EXPECT_FALSE(text.IsVisible());
    EXPECT_EQ(text.TextCount(), 13);
    EXPECT_STREQ(text.GetText(12), "Best Lap:");

    career_.totalLaps = 80;
    career_.totalRaces = 2;
    PlayerTrackStat* demo = career_.GetTrackStat("Demo");
    PlayerTrackStat* other = career_.GetTrackStat("Nowhere");
    ASSERT_NE(demo, nullptr);
    ASSERT_NE(other, nullptr);
    demo->totalNumLaps = 75;
    demo->bestLapTime = 83.456f;
    other->totalNumLaps = 5;
    text.Fill(career_);
    std::vector<std::string> rows = Rows(text);
    ASSERT_EQ(rows.size(), 19u);
    EXPECT_EQ(rows[0], "Experience (Laps):\t80");
    EXPECT_EQ(rows[1], "Starts:\t2");
    EXPECT_EQ(rows[10], "\t");
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 11, rows.end()),
              (std::vector<std::string>{"Circuit:\tDemo Grand Prix", "Experience (Laps):\t75",
                                        "Best Lap:\t1:23.456", "", "Circuit:\tNowhere",
                                        "Experience (Laps):\t5", "Best Lap:\t-", ""}));

    gPlayerFile.displayDriverStats.Set(1);
    text.SyncWithData();
    EXPECT_TRUE(text.IsVisible());
    // A profile path other than the one filled from: the profile's own career is read again.
    text.profilePath = "elsewhere";
    text.SyncWithData();
    EXPECT_EQ(text.RowCount(), 11 + 4 * gPlayerFile.career.TrackStatCount());
    gPlayerFile.displayDriverStats.Set(0);
    text.SyncWithData();
    EXPECT_FALSE(text.IsVisible());
    gPlayerFile.displayDriverStats.value = savedShown;
}

} // namespace
