/*
 * Builds a small championship out of temporary car and scene files and global game state, writes
 * race results straight into the season, and checks which phrases the commentary queues about
 * drivers, teams and titles. Each table row follows the same path: Run fills the season, a Say
 * call reads it and queues phrases, and Take hands the queue back and empties it. The expected
 * phrases therefore depend on the whole standing that Run derives, not just on the last race.
 * Because the configuration, player file, career and lists are globals, the fixture saves the
 * settings it changes and puts them back after each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/commentary.h"
#include "audio/name_samples.h"
#include "audio/season_facts.h"
#include "core/config.h"
#include "game/career.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "temp_dir.h"

namespace commentary_season_test {

namespace {

// What the queue holds: phrase with its subjects.
struct Said {
    int32_t phrase;
    int32_t a;
    int32_t b;
    // Memberwise equality lets EXPECT_EQ compare whole vectors, so a row also fails on a wrong
    // subject, an extra phrase or a different order.
    bool operator==(const Said&) const = default;
};

// It sits in the same namespace as Said so that argument-dependent lookup finds it and a failed
// comparison prints, for example, 397(12, 2) for phrase 397 with subjects 12 and 2.
std::ostream& operator<<(std::ostream& out, const Said& s) {
    return out << s.phrase << "(" << s.a << ", " << s.b << ")";
}

// The places of the player and the four opponents, race by race (-1 not classified).
struct Results {
    // Lists may be shorter than the season, or empty: Run treats each race beyond the end of a
    // list as not classified.
    std::vector<int> player;
    std::vector<int> opponents[4];
};

// A championship of the player (a "Demo Team" car) and four opponents: Ilsa Marekova and Tomas Okonye of
// "Aldera Racing", Rui Sandoval of "Vessen", Kaito Brennholt of "Kestrel", with the commentary on and their
// names known to the commentary.
class SeasonCommentaryTest : public ::testing::Test {
protected:
    // Saving comes before the first ASSERT, because a fatal failure leaves SetUp early while
    // TearDown still runs and writes the saved values back.
    void SetUp() override {
        savedSeason_ = gConfig.SeasonDataFolder();
        savedVehicles_ = gConfig.VehiclesFolder();
        savedPath_ = gPlayerFile.GetProfilePath();
        savedVehicle_ = gPlayerFile.vehicleFile.value.Text();
        savedGdb_ = gPlayerFile.gdb.value.Text();
        savedDetail_ = gPlayerFile.commentaryDetail.value;
        savedVolume_ = gPlayerFile.announcerVolume.value;
        savedMode_ = gPlayerFile.settingsType.value;
        savedOpponents_ = gPlayerFile.opponents[4].value;
        savedCareerLinks_ = Career::links;
        savedScene_ = gSceneList.CurrentIndex();
        gConfig.SetFolder(ConfigFolder::SeasonData, "SeasonData\\");
        gConfig.SetFolder(ConfigFolder::Vehicles, "Vehicles\\");
        const char* const cars[5][2] = {{"Demo Driver", "Demo Team"},
                                        {"Ilsa Marekova", "Aldera Racing"},
                                        {"Tomas Okonye", "Aldera Racing"},
                                        {"Rui Sandoval", "Vessen"},
                                        {"Kaito Brennholt", "Kestrel"}};
        // Car 0 is the player's and cars 1 to 4 the opponents'. Start numbers are one higher, so
        // Car1 holds Ilsa Marekova with the description "#2 Aldera Racing", which carries no year.
        for (int i = 0; i < 5; ++i) {
            dir_.Write("SeasonData/Vehicles/Car" + std::to_string(i) + ".veh",
                       "Number=\"" + std::to_string(i + 1) + "\"\nDriver=\"" + cars[i][0] + "\"\nTeam=\"" +
                           cars[i][1] + "\"\nDescription=\"#" + std::to_string(i + 1) + " " + cars[i][1] +
                           "\"\n");
        }
        ASSERT_EQ(gVehicleList.Scan(), 5);
        ASSERT_TRUE(gSceneList.AddSceneFile(dir_.Write("Karsholm_Ring.scn", "// a track\n").c_str()));
        gSceneList.SelectByName("Karsholm_Ring");
        gNameSamples.Load();
        scene_ = gNameSamples.FindScene("Karsholm_Ring");
        ASSERT_GE(scene_, 0);

        gPlayerFile.SetProfilePath("Save\\Zed\\Zed.PLR");
        // Cars are looked up by file name, so the test doesn't depend on the order in which the
        // scan lists them.
        gPlayerFile.vehicleFile.Set(gVehicleList.Entry(File(0))->vehicleFile.Text());
        gPlayerFile.commentaryDetail.value = 3;
        gPlayerFile.announcerVolume.value = 1.0f;
        gPlayerFile.settingsType.value = static_cast<int32_t>(GameMode::Championship);
        gPlayerFile.opponents[4].value = 0;
        Career::links = CareerLinks();
        gPlayerFile.career.Reset();
        gPlayerFile.career.NewSeason();
        season_ = gPlayerFile.career.CurrentSeason();
        ASSERT_NE(season_, nullptr);
        // Opponent i drives car i + 1, which makes driver number n in the tables opponent n - 1.
        for (int i = 0; i < 4; ++i) {
            SeasonDriver* opponent = season_->GetOpponent(i);
            const VehicleEntry* entry = gVehicleList.Entry(File(i + 1));
            opponent->name.Assign(entry->driver);
            opponent->vehicleFile.Assign(entry->vehicleFile.Text());
            opponent->active = 1;
        }
        // Each index must be valid here: the expected lists use -1 for "no subject", so a failed
        // lookup could otherwise pass for a phrase that names nobody.
        for (int i = 0; i < 5; ++i) {
            SeasonDriver* driver = i == 0 ? season_->GetPlayer() : season_->GetOpponent(i - 1);
            drivers_[i] = gNameSamples.IndexOf(driver->name.Text(), driver->vehicleFile.Text());
            ASSERT_GE(drivers_[i], 0) << i;
        }
        aldera_ = gNameSamples.FindByName("Aldera");
        vessen_ = gNameSamples.FindByName("Vessen");
        kestrel_ = gNameSamples.FindByName("Kestrel");
        demo_ = gNameSamples.FindByName("Demo Team");
        gCommentary.Reset();
    }
    void TearDown() override {
        gCommentary.Reset();
        gPlayerFile.career.Reset();
        gNameSamples.Free();
        // The scan runs while the folder name leads to no cars, so that the catalogue does not
        // keep entries of the temporary ones. Only then does the saved name return, without
        // another scan.
        gConfig.SetFolder(ConfigFolder::SeasonData, "NoSuchFolder\\");
        gVehicleList.Scan();
        gConfig.SetFolder(ConfigFolder::SeasonData, savedSeason_.c_str());
        gConfig.SetFolder(ConfigFolder::Vehicles, savedVehicles_.c_str());
        gPlayerFile.SetProfilePath(savedPath_.c_str());
        gPlayerFile.vehicleFile.Set(savedVehicle_.c_str());
        gPlayerFile.gdb.Set(savedGdb_.c_str());
        gPlayerFile.commentaryDetail.value = savedDetail_;
        gPlayerFile.announcerVolume.value = savedVolume_;
        gPlayerFile.settingsType.value = savedMode_;
        gPlayerFile.opponents[4].value = savedOpponents_;
        Career::links = savedCareerLinks_;
        gSceneList.SetCurrentIndex(savedScene_);
    }

    // The catalogue index of car file n.
    static int File(int n) {
        // The name is matched as a case-insensitive ending, so File(3) looks for CAR3.VEH and
        // accepts a path that ends in Car3.veh.
        const std::string wanted = "CAR" + std::to_string(n) + ".VEH";
        for (int i = 0; i < gVehicleList.Count(); ++i) {
            const std::string file = gVehicleList.Entry(i)->vehicleFile.Text();
            // The length test must come first: the subtraction is unsigned and would wrap for a
            // shorter name. With the 8 characters of CAR3.VEH, a 28-character path is compared
            // from offset 20.
            if (file.size() >= wanted.size() &&
                strcasecmp(file.c_str() + file.size() - wanted.size(), wanted.c_str()) == 0) {
                return i;
            }
        }
        return -1;
    }

    // The season after races 0..r-1 with these places: finishing points 10, 6, 4, 3, 2, 1 for places 1 to 6,
    // season points their sum, points positions the number of drivers with more points.
    void Run(const Results& results, int r, int raceSession = 5,
             int32_t status = CareerSeason::kStatusInProgress) {
        // Entry 0 is padding so that a place indexes the table directly.
        static constexpr int32_t kPoints[] = {0, 10, 6, 4, 3, 2, 1};
        SeasonDriver* all[5] = {season_->GetPlayer(), season_->GetOpponent(0), season_->GetOpponent(1),
                                season_->GetOpponent(2), season_->GetOpponent(3)};
        for (int i = 0; i < 5; ++i) {
            const std::vector<int>& places = i == 0 ? results.player : results.opponents[i - 1];
            SeasonDriver& d = *all[i];
            d.seasonPoints = 0;
            // Every race slot is written, including those past the end of the list, so nothing
            // from the previous table row survives in the season.
            for (int race = 0; race < SeasonDriver::kMaxRaces; ++race) {
                const int place =
                    race < static_cast<int>(places.size()) ? places[static_cast<size_t>(race)] : -1;
                d.finishPosition[race] = place;
                // Three outcomes are kept apart: -1 for not classified, 0 for a place below sixth,
                // otherwise the table's points.
                d.finishPoints[race] = place < 0 ? -1 : (place <= 6 ? kPoints[place] : 0);
                // The clamp keeps the -1 marker out of the total. Tomas in kNoWin, first and then
                // not classified, gets 10 + 0 = 10 and not 9.
                d.seasonPoints += std::max(d.finishPoints[race], 0);
            }
        }
        // This needs a second pass, since a position is known only when all five totals are.
        // Positions start at 0 and ties share one: in kRunaway Ilsa with 20 is at 0, Tomas and Rui
        // with 10 are both at 1, Kaito with 6 is at 3 and the player with 4 at 4.
        for (SeasonDriver* d : all) {
            d->pointsPosition = 0;
            for (const SeasonDriver* other : all) {
                d->pointsPosition += other->seasonPoints > d->seasonPoints ? 1 : 0;
            }
        }
        // The race number is not derived from the lists, so callers must pass the number of races
        // that the places cover.
        season_->currentRace = r;
        season_->raceSession = raceSession;
        season_->seasonStatus = status;
    }

    static std::vector<Said> Take() {
        // The event's value is not copied, so these tests do not check it. Emptying the queue
        // keeps the phrases of one call out of the next comparison.
        std::vector<Said> out;
        for (const CommentaryEvent& event : gCommentary.queue) {
            if (!event.Empty()) {
                out.push_back({event.phrase, event.subjectA, event.subjectB});
            }
        }
        gCommentary.Reset();
        return out;
    }

    // Drivers: 0 the player, 1 Ilsa, 2 Tomas (both Aldera), 3 Rui (Vessen), 4 Kaito (Kestrel).
    int32_t D(int i) const { return drivers_[i]; }

    // Keep dir_ ahead of cwd_: members are initialized in declaration order and cwd_ is built from
    // dir_.Path(). Destruction runs in reverse, so cwd_ also goes first.
    TempDir dir_;
    ScopedCurrentDir cwd_{dir_.Path()};
    CareerSeason* season_ = nullptr;
    int32_t drivers_[5] = {};
    int32_t aldera_ = -1;
    int32_t vessen_ = -1;
    int32_t kestrel_ = -1;
    int32_t demo_ = -1;
    int32_t scene_ = -1;
    std::string savedSeason_;
    std::string savedVehicles_;
    std::string savedPath_;
    std::string savedVehicle_;
    std::string savedGdb_;
    int32_t savedDetail_ = 2;
    float savedVolume_ = 0.5f;
    int32_t savedMode_ = 0;
    int32_t savedOpponents_ = 0;
    CareerLinks savedCareerLinks_;
    int savedScene_ = -1;
};

// Standings used by several tables (player first, then Ilsa, Tomas, Rui, Kaito).
const Results kRunaway = {{5, 5}, {{1, 1}, {2, 3}, {3, 2}, {4, 4}}}; // Ilsa 20, Tomas and Rui 10
const Results kNoWin = {{3, 3}, {{2, 2}, {1, -1}, {-1, 1}, {4, 4}}}; // Ilsa 12 without a win
// Ilsa 30, Tomas 28, Rui 18, Kaito 13; the last race is also a one-two for Aldera
const Results kThreeWins = {{5, 5, 5, 5}, {{-1, 1, 1, 1}, {1, 2, 2, 2}, {2, 3, 3, 3}, {3, 4, 4, 4}}};
// Ilsa 24, Tomas 22, Rui 14
const Results kTwoWins = {{5, 5, 5}, {{3, 1, 1}, {1, 2, 2}, {2, 3, 3}, {4, 4, 4}}};
// the same totals as kTwoWins, but Ilsa's two wins are not in a row
const Results kLastWin = {{5, 5, 5}, {{1, 3, 1}, {2, 1, 2}, {3, 2, 3}, {4, 4, 4}}};
// Ilsa 14, Rui 13, Tomas 12
const Results kLastThird = {{-1, 5}, {{1, 3}, {2, 2}, {4, 1}, {5, 4}}};
// Ilsa 11, Rui 10, Kaito 7
const Results kLastSixth = {{5, 4}, {{1, 6}, {2, -1}, {3, 2}, {4, 3}}};
// Ilsa and Tomas 16, Rui 8, Kaito 6
const Results kTiedLead = {{5, 5}, {{1, 2}, {2, 1}, {3, 3}, {4, 4}}};
const Results kTeamsTied = {{5, 5}, {{2, 2}, {3, 3}, {1, 1}, {4, 4}}}; // Aldera 20, Vessen 20

TEST_F(SeasonCommentaryTest, DriverFactsFollowTheStandings) {
    struct Case {
        const char* label;
        Results results;
        int races;
        int session;
        const char* gdb;
        std::vector<Said> said;
    };
    // In phrase 397 the second subject is the place. Second and third are named only when each
    // place is held by one driver: kThreeWins gives 30, 28 and 18 points and names both, while the
    // 10 points shared in kRunaway and kNoWin leave just the leader's phrase. The database names
    // differ in letter case on purpose of the match: both zorv_1999.GDB and Zorv_2002.gdb must be
    // recognised.
    const std::vector<Case> cases = {
        {"before the first race, 1999",
         {},
         0,
         1,
         "zorv_1999.GDB",
         {{373, -1, -1}, {374, -1, -1}, {376, -1, -1}, {375, -1, -1}}},
        {"before the first race, 2002: the field's drivers",
         {},
         0,
         5,
         "Zorv_2002.gdb",
         {{383, -1, -1}, {385, -1, -1}}},
        {"before the first race, an unknown database", {}, 0, 5, "Other.gdb", {}},
        {"a runaway leader; second and third tied", kRunaway, 2, 5, "", {{386, D(1), -1}}},
        {"a leader without a win", kNoWin, 2, 5, "", {{387, D(1), -1}}},
        {"three wins in a row", kThreeWins, 4, 5, "", {{391, D(1), -1}, {397, D(2), 2}, {397, D(3), 3}}},
        {"two wins in a row, here",
         kTwoWins,
         3,
         5,
         "",
         {{392, D(1), scene_}, {397, D(2), 2}, {397, D(3), 3}}},
        {"won the last race", kLastWin, 3, 5, "", {{393, D(1), scene_}, {397, D(2), 2}, {397, D(3), 3}}},
        {"third last time", kLastThird, 2, 5, "", {{395, D(1), scene_}, {397, D(3), 2}, {397, D(2), 3}}},
        {"sixth last time", kLastSixth, 2, 5, "", {{397, D(1), 1}, {397, D(3), 2}, {397, D(4), 3}}},
        {"a tie for the lead: nothing of the leaders, the unique third named",
         kTiedLead,
         2,
         5,
         "",
         {{397, D(3), 3}}},
    };
    // Run and the database name are set for each row because all rows share one season; an empty
    // name replaces the year left by an earlier row.
    for (const Case& c : cases) {
        Run(c.results, c.races, c.session);
        gPlayerFile.gdb.Set(c.gdb);
        gCommentary.SayDriverFacts();
        EXPECT_EQ(Take(), c.said) << c.label;
    }
    // Outside a championship, or with the commentary off, nothing.
    Run(kRunaway, 2);
    // The same standings queued a phrase in the table above, so the silence comes from the mode
    // alone. The mode is then put back before the volume goes to zero, which tests that cause by
    // itself too.
    gPlayerFile.settingsType.value = static_cast<int32_t>(GameMode::Race);
    gCommentary.SayDriverFacts();
    EXPECT_TRUE(Take().empty());
    gPlayerFile.settingsType.value = static_cast<int32_t>(GameMode::Championship);
    gPlayerFile.announcerVolume.value = 0.0f;
    gCommentary.SayDriverFacts();
    EXPECT_TRUE(Take().empty());
}

TEST_F(SeasonCommentaryTest, TeamFactsFollowTheConstructorsStandings) {
    struct Case {
        const char* label;
        Results results;
        int races;
        const char* gdb;
        std::vector<Said> said;
    };
    // The rows also fix which phrase wins. With kThreeWins Aldera leads Vessen by 58 to 18, yet
    // the one-two is told, not the margin; kRunaway has no one-two and leads by 30 to 10. In the
    // "two in a row" row the wins are Ilsa's and then Tomas's, so they count for the team, and the
    // lead of 34 to 20 stays under 15. In the row without a win, Demo Team and Vessen tie on 13
    // behind Aldera's 20, so neither is named.
    const std::vector<Case> cases = {
        {"one-two last time",
         kThreeWins,
         4,
         "",
         {{401, -1, -1}, {414, aldera_, -1}, {423, vessen_, -1}, {424, kestrel_, -1}}},
        {"clear by more than 15",
         kRunaway,
         2,
         "",
         {{401, -1, -1}, {415, aldera_, -1}, {423, vessen_, -1}, {424, kestrel_, -1}}},
        {"a leading team without a win",
         {{4, 1}, {{2, 2}, {3, 3}, {1, 4}, {5, 5}}},
         2,
         "",
         {{401, -1, -1}, {416, aldera_, -1}}},
        {"two in a row, here",
         {{5, 5, 5}, {{3, 1, 3}, {-1, 2, 1}, {1, 3, 2}, {2, 4, 4}}},
         3,
         "",
         {{401, -1, -1}, {420, aldera_, scene_}, {423, vessen_, -1}, {424, kestrel_, -1}}},
        {"a tie at the top",
         kTeamsTied,
         2,
         "",
         {{401, -1, -1}, {427, aldera_, vessen_}, {424, kestrel_, -1}}},
        {"before the first race, 2002: the field's constructors",
         {},
         0,
         "Zorv_2002.gdb",
         {{401, -1, -1}, {411, aldera_, -1}, {413, vessen_, -1}, {412, kestrel_, -1}}},
        {"before the first race, 2000",
         {},
         0,
         "Zorv_2000.gdb",
         {{401, -1, -1}, {405, -1, -1}, {407, -1, -1}, {406, -1, -1}}},
    };
    for (const Case& c : cases) {
        Run(c.results, c.races);
        gPlayerFile.gdb.Set(c.gdb);
        gCommentary.SayTeamFacts();
        EXPECT_EQ(Take(), c.said) << c.label;
    }
    // Aldera's points: the season's, and those of the first race alone.
    Run(kTeamsTied, 2);
    // Ilsa's 6 + 6 and Tomas's 4 + 4 make 20; the first race alone gives 6 + 4 = 10.
    EXPECT_EQ(SeasonFacts::TeamPoints(season_, 1, -1), 20);
    EXPECT_EQ(SeasonFacts::TeamPoints(season_, 1, 1), 10);
}

TEST_F(SeasonCommentaryTest, TitlesFollowTheStandingsBeforeAndAfterTheLastRace) {
    gPlayerFile.gdb.Set("Zorv_2001.gdb");
    // One standing is checked twice: drivers is what SayChampionshipWin queues, constructors what
    // SayConstructorsWin queues.
    struct Case {
        const char* label;
        Results results;
        int races;
        int32_t status;
        std::vector<Said> drivers;
        std::vector<Said> constructors;
    };
    const int32_t finished = CareerSeason::kStatusFinished;
    const int32_t running = CareerSeason::kStatusInProgress;
    // Finished seasons break ties by wins: Rui and Ilsa both have 20 points, but Rui won twice and
    // Ilsa once, so he is named first. In a running season the lead is compared with the one
    // before the last race. Ilsa's grows from 8 to 12 points in the stretching row and shrinks
    // from 4 to 2 in the narrowing one, where she gets the plain place phrase. The new leader
    // there has 20 to Tomas's 19 after trailing 10 to 16.
    const std::vector<Case> cases = {
        {"after the first race",
         {{5}, {{1}, {2}, {3}, {4}}},
         1,
         running,
         {{478, -1, -1}, {479, D(1), -1}},
         {{483, aldera_, -1}}},
        {"a finished season",
         kThreeWins,
         4,
         finished,
         {{478, -1, -1}, {498, D(1), -1}},
         {{500, aldera_, -1}}},
        {"a finished season tied on points: more wins first",
         {{5, 5, 5}, {{1, 2, 3}, {-1, 4, 4}, {1, 1, -1}, {4, 5, 5}}},
         3,
         finished,
         {{478, -1, -1}, {499, D(3), D(1)}},
         {{500, aldera_, -1}}},
        {"a finished season of tied constructors: more opponent wins",
         kTeamsTied,
         2,
         finished,
         {{478, -1, -1}, {498, D(3), -1}},
         {{500, vessen_, -1}}},
        {"the leader stretches the lead",
         {{5, 5, 5}, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}}},
         3,
         running,
         {{478, -1, -1}, {481, D(1), -1}},
         {{485, aldera_, -1}}},
        {"a new leader who led before",
         {{5, 5, 5}, {{1, -1, 1}, {2, 1, 4}, {3, 3, 3}, {4, 4, 5}}},
         3,
         running,
         {{478, -1, -1}, {480, D(1), -1}},
         {{485, aldera_, -1}}},
        {"a lead that narrows",
         {{4, 5}, {{1, 3}, {-1, 4}, {2, 2}, {3, -1}}},
         2,
         running,
         {{478, -1, -1}, {397, D(1), 1}},
         {{485, aldera_, -1}}},
        {"tied drivers; a constructor's lead that shrinks",
         {{5, 5}, {{1, 2}, {-1, 5}, {2, 1}, {4, 4}}},
         2,
         running,
         {{478, -1, -1}},
         {{487, aldera_, -1}}},
        {"no clear leader",
         kTeamsTied,
         2,
         running,
         {{478, -1, -1}, {481, D(3), -1}},
         {{427, aldera_, vessen_}}},
    };
    // A single Run serves both calls, as Take clears the drivers' phrases before the constructors
    // are asked for.
    for (const Case& c : cases) {
        Run(c.results, c.races, 5, c.status);
        gCommentary.SayChampionshipWin();
        EXPECT_EQ(Take(), c.drivers) << c.label;
        gCommentary.SayConstructorsWin();
        EXPECT_EQ(Take(), c.constructors) << c.label;
    }
}

TEST_F(SeasonCommentaryTest, SeasonTeamsAreFoundByYearAndTeamInTheDescription) {
    struct Case {
        const char* description;
        int32_t phrase;
    };
    // Both a year and a team are needed, in any letter case: "#1 Demo Team" has no year and gives
    // -1, as does a null description.
    for (const Case& c : {Case{"#3 1999 Demo Team", 293}, Case{"#3 2000 aldera racing", 305},
                          Case{"2002 Corvane Works F1", 336}, Case{"#1 Demo Team", -1}, Case{nullptr, -1}}) {
        EXPECT_EQ(Commentary::SeasonTeamPhrase(c.description), c.phrase)
            << (c.description != nullptr ? c.description : "null");
    }
    VehicleEntry entry;
    std::snprintf(entry.description, sizeof entry.description, "%s", "#7 2001 Kestrel");
    // Only the first call may queue anything: car 1's description has no year, and a null entry is
    // accepted silently. One Take at the end therefore checks all three calls, with 293 + 22 + 5 =
    // 320 as the single phrase.
    gCommentary.SaySeasonTeam(&entry);
    gCommentary.SaySeasonTeam(gVehicleList.Entry(File(1)));
    gCommentary.SaySeasonTeam(nullptr);
    EXPECT_EQ(Take(), (std::vector<Said>{{293 + 22 + 5, -1, -1}}));
}

} // namespace

} // namespace commentary_season_test
