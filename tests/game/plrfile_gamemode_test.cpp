/*
 * Tests how a player profile keeps race conditions in one live copy and one copy per game mode,
 * and how a copy becomes live. Helpers write, read and compare a whole copy, so a test can fill
 * the mode copies, call SetSettingsType and check what reached index 0. The fixture gives each
 * test its own profile and temporary folder and can add races to the shared game database, which
 * the race distance rules look up through the profile's scene description. Further tests cover
 * saving and loading, the championship record, driving aids, the sleep time and the opponent
 * filter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/name_tree.h"
#include "core/text_file.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "net/NetComm.h"
#include "session/game.h"
#include "temp_dir.h"

namespace {

constexpr int kGridSize = 22;
// Index of the live copy in the per-mode arrays. The copies for the selectable modes start at
// index 1, which is why the loops over modes begin there.
constexpr int kLive = 0;

// Splits on newlines and drops them, so two snapshots can be compared line by line. Empty text
// gives an empty vector, and a last line without a newline is still kept.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The fifteen copied race conditions of one copy, as plain numbers.
struct ModeValues {
    // The field order is a contract: GetCopy, DistinctValues and the championship test fill this
    // struct by position. A new field has to go into the same place in each of them, and into
    // SetCopy and ExpectCopy, because a missing last initializer would silently become zero.
    int failureRate;
    int reconnaissance;
    int gridWalkthrough;
    int formationLap;
    int flagRules;
    int weather;
    int timeScaledWeather;
    int qualifyLaps;
    int raceLaps;
    int raceTime;
    float raceLength;
    int opponents;
    int fuelConsumptionMultiplier;
    int tireWearMultiplier;
    int speedCompensation;
};

// Writes through each entry's Set. Tests that need a raw, out-of-range number in a copy assign to
// value directly instead.
void SetCopy(PlayerFile& p, int copy, const ModeValues& v) {
    p.failureRate[copy].Set(v.failureRate);
    p.reconnaissance[copy].Set(v.reconnaissance);
    p.gridWalkthrough[copy].Set(v.gridWalkthrough);
    p.formationLap[copy].Set(v.formationLap);
    p.flagRules[copy].Set(v.flagRules);
    p.weather[copy].Set(v.weather);
    p.timeScaledWeather[copy].Set(static_cast<uint8_t>(v.timeScaledWeather));
    p.qualifyLaps[copy].Set(v.qualifyLaps);
    p.raceLaps[copy].Set(v.raceLaps);
    p.raceTime[copy].Set(v.raceTime);
    p.raceLength[copy].Set(v.raceLength);
    p.opponents[copy].Set(v.opponents);
    p.fuelConsumptionMultiplier[copy].Set(v.fuelConsumptionMultiplier);
    p.tireWearMultiplier[copy].Set(v.tireWearMultiplier);
    p.speedCompensation[copy].Set(v.speedCompensation);
}

// Reads the stored values back in the field order of ModeValues; the initializer is positional, so
// swapping two int lines would compile and mix up two settings.
ModeValues GetCopy(const PlayerFile& p, int copy) {
    return {p.failureRate[copy].value,
            p.reconnaissance[copy].value,
            p.gridWalkthrough[copy].value,
            p.formationLap[copy].value,
            p.flagRules[copy].value,
            p.weather[copy].value,
            p.timeScaledWeather[copy].value,
            p.qualifyLaps[copy].value,
            p.raceLaps[copy].value,
            p.raceTime[copy].value,
            p.raceLength[copy].value,
            p.opponents[copy].value,
            p.fuelConsumptionMultiplier[copy].value,
            p.tireWearMultiplier[copy].value,
            p.speedCompensation[copy].value};
}

// Values within every range that differ from one mode to the next.
ModeValues DistinctValues(int mode) {
    // Meant for modes 1 to 6; mode 0 would give weather -1. Mode 3, for example, gives failure
    // rate 3, weather 2, 13 qualifying laps, 21 race laps, 33 minutes, length 0.3 and 30
    // opponents. On/off settings can merely alternate, so grid walkthrough and formation lap are
    // kept opposite to each other to reveal a mix-up between the two.
    return {mode % 4,
            mode + 3,
            mode % 2,
            (mode + 1) % 2,
            mode % 2,
            mode - 1,
            (mode + 1) % 2,
            mode + 10,
            mode * 7,
            mode * 11,
            0.1f * static_cast<float>(mode),
            mode * 10,
            mode,
            7 - mode,
            mode % 2};
}

// Uses EXPECT throughout, so one run reports every differing field; context names the mode or
// copy, since the failing line is the same for all callers.
void ExpectCopy(const ModeValues& actual, const ModeValues& expected, const std::string& context) {
    EXPECT_EQ(actual.failureRate, expected.failureRate) << context;
    EXPECT_EQ(actual.reconnaissance, expected.reconnaissance) << context;
    EXPECT_EQ(actual.gridWalkthrough, expected.gridWalkthrough) << context;
    EXPECT_EQ(actual.formationLap, expected.formationLap) << context;
    EXPECT_EQ(actual.flagRules, expected.flagRules) << context;
    EXPECT_EQ(actual.weather, expected.weather) << context;
    EXPECT_EQ(actual.timeScaledWeather, expected.timeScaledWeather) << context;
    EXPECT_EQ(actual.qualifyLaps, expected.qualifyLaps) << context;
    EXPECT_EQ(actual.raceLaps, expected.raceLaps) << context;
    EXPECT_EQ(actual.raceTime, expected.raceTime) << context;
    // The race length is a fraction held as a float, and a value read back from a saved profile
    // need not match bit for bit.
    EXPECT_NEAR(actual.raceLength, expected.raceLength, 1e-5f) << context;
    EXPECT_EQ(actual.opponents, expected.opponents) << context;
    EXPECT_EQ(actual.fuelConsumptionMultiplier, expected.fuelConsumptionMultiplier) << context;
    EXPECT_EQ(actual.tireWearMultiplier, expected.tireWearMultiplier) << context;
    EXPECT_EQ(actual.speedCompensation, expected.speedCompensation) << context;
}

// A fresh profile per test in a fresh folder; the globals the game-mode code reads are restored, and the
// game-database nodes a test adds are removed again.
class GameModeTest : public ::testing::Test {
protected:
    // The initializers save the globals before the body changes them. Members are initialized in
    // declaration order, so dir_ must stay declared ahead of cwd_, which takes its path.
    GameModeTest()
        : cwd_(dir_.Path()), savedLinks_(PlayerFile::links), savedSaveFolder_(gConfig.SaveFolder()),
          savedNetMode_(gSession.netMode), savedSession_(gGame.sessionType) {
        PlayerFile::links = PlayerFileLinks();
        gConfig.SetFolder(ConfigFolder::Save, "Save\\");
        gSession.netMode = NetComm::kModeOffline;
        // Created last, after the links, save folder and net mode have their test values.
        profile_ = std::make_unique<PlayerFile>(kGridSize);
    }
    ~GameModeTest() override {
        // Holds just the topmost nodes a test added. Listing a child as well as its parent would
        // remove the child twice.
        for (NameTreeNode* node : added_) {
            gGameDatabase.RemoveNode(node);
        }
        PlayerFile::links = savedLinks_;
        gConfig.SetFolder(ConfigFolder::Save, savedSaveFolder_.c_str());
        gSession.netMode = savedNetMode_;
        gGame.sessionType = savedSession_;
    }

    // A race of the season database with the given children (name, value), named uniquely for this test.
    std::string AddSeasonRace(const std::vector<std::pair<const char*, const char*>>& children) {
        NameTreeNode* races = gGameDatabase.Find("SeasonRaces");
        if (races == nullptr) {
            // Removing the list removes the races added to it.
            races = gGameDatabase.Add("SeasonRaces", nullptr, nullptr, nullptr);
            added_.push_back(races);
            ownRaces_ = races;
        }
        const std::string name = "GameModeTestRace" + std::to_string(raceCount_++);
        NameTreeNode* race = gGameDatabase.Add(name.c_str(), nullptr, nullptr, races);
        // A race under a list that was already there must be removed by itself. Under the
        // fixture's own list it goes away with the list; ownRaces_ remembers that across calls,
        // because a second call finds the list and no longer creates it.
        if (races != ownRaces_) {
            added_.push_back(race);
        }
        for (const auto& child : children) {
            gGameDatabase.Add(child.first, child.second, nullptr, race);
        }
        return name;
    }

    // Writes the whole entry list to a file and returns its lines, so a comparison also notices
    // changes outside the fifteen conditions. Each call reuses the same file name. EXPECT is
    // needed here because ASSERT cannot be used in a function that returns a value.
    std::vector<std::string> Snapshot() {
        const std::string path = dir_.File("snapshot.txt");
        TextFile file;
        EXPECT_TRUE(file.OpenWrite(path.c_str(), 0, 1, false));
        profile_->entryList.WriteAll(file, nullptr);
        file.Close();
        return Lines(ReadAll(path));
    }

    PlayerFile& P() { return *profile_; }

    TempDir dir_;
    ScopedCurrentDir cwd_;
    PlayerFileLinks savedLinks_;
    std::string savedSaveFolder_;
    int savedNetMode_;
    int savedSession_;
    std::vector<NameTreeNode*> added_;
    NameTreeNode* ownRaces_ = nullptr;
    int raceCount_ = 0;
    std::unique_ptr<PlayerFile> profile_;
};

TEST_F(GameModeTest, ModesOutsideOneToSixChangeNothing) {
    // Gives the live copy recognizable values first, so that a stray copy from elsewhere would
    // show up in the snapshot.
    SetCopy(P(), kLive, DistinctValues(6));
    const std::vector<std::string> before = Snapshot();
    for (int mode : {0, 7, -1, 1000}) {
        EXPECT_FALSE(P().SetSettingsType(mode)) << mode;
        EXPECT_EQ(Snapshot(), before) << mode;
    }
}

TEST_F(GameModeTest, ChoosingAModeCopiesItsConditionsIntoTheLiveCopy) {
    struct Case {
        int mode;
        int raceSession;
    };
    // Race Session starts at 4: test day makes it 1, quick race 7, the others leave it.
    const std::vector<Case> cases = {{1, 1}, {2, 7}, {3, 4}, {4, 4}, {5, 4}, {6, 4}};
    // All mode copies are filled before the first switch, so taking the wrong one would produce
    // visibly different numbers.
    for (int mode = 1; mode < PlayerFile::kModeCopies; ++mode) {
        SetCopy(P(), mode, DistinctValues(mode));
    }
    for (const Case& c : cases) {
        // Reset on every pass, because modes 1 and 2 overwrite the race session and the next case
        // expects to start from 4.
        P().raceSession.Set(4);
        P().allowedVehicles[kLive].Set("live filter");
        EXPECT_TRUE(P().SetSettingsType(c.mode));
        const std::string context = "mode " + std::to_string(c.mode);
        EXPECT_EQ(P().settingsType.value, c.mode) << context;
        ModeValues expected = DistinctValues(c.mode);
        // Without a season race for the scene the live distance is the base 12 laps, 5 laps, 15 minutes.
        expected.qualifyLaps = 12;
        expected.raceLaps = 5;
        expected.raceTime = 15;
        ExpectCopy(GetCopy(P(), kLive), expected, context);
        // The mode's own copy is left as it was.
        ExpectCopy(GetCopy(P(), c.mode), DistinctValues(c.mode), context);
        EXPECT_EQ(P().raceSession.value, c.raceSession) << context;
        // The vehicle filter is not among the copied conditions, so the live one stays as set.
        EXPECT_STREQ(P().allowedVehicles[kLive].value.Text(), "live filter") << context;
    }
}

TEST_F(GameModeTest, CopiedValuesAreClampedIntoTheLiveRange) {
    // Assigned to value directly so that the out-of-range numbers really are in copy 3; the
    // clamping is then expected on the way into the live copy.
    P().opponents[3].value = 500;
    P().raceLength[3].value = 2.0f;
    P().failureRate[3].value = -4;
    ASSERT_TRUE(P().SetSettingsType(3));
    EXPECT_EQ(P().opponents[kLive].value, 103);
    EXPECT_FLOAT_EQ(P().raceLength[kLive].value, 1.0f);
    EXPECT_EQ(P().failureRate[kLive].value, 0);
}

TEST_F(GameModeTest, ModeCopiesSurviveSaveAndLoadAndTheLoadSelectsTheSavedMode) {
    // The folder is created up front; the profile path below is relative and resolves inside the
    // test's temporary folder.
    std::filesystem::create_directories(dir_.File("Save/Copies"));
    P().SetProfilePath("Save\\Copies\\Copies.PLR");
    for (int mode = 1; mode < PlayerFile::kModeCopies; ++mode) {
        SetCopy(P(), mode, DistinctValues(mode));
        P().allowedVehicles[mode].Set(("AND: Class" + std::to_string(mode)).c_str());
    }
    // Championship copies travel through the career file too; another mode avoids depending on it.
    ASSERT_TRUE(P().SetSettingsType(3));
    ASSERT_EQ(P().Save(), 0);

    // A second, newly built profile, so the values checked below must have come from the file.
    PlayerFile loaded(kGridSize);
    loaded.SetProfilePath("Save\\Copies\\Copies.PLR");
    ASSERT_EQ(loaded.Load(), 0);
    EXPECT_EQ(loaded.settingsType.value, 3);
    for (int mode = 1; mode < PlayerFile::kModeCopies; ++mode) {
        const std::string context = "copy " + std::to_string(mode);
        ExpectCopy(GetCopy(loaded, mode), DistinctValues(mode), context);
        EXPECT_EQ(std::string(loaded.allowedVehicles[mode].value.Text()),
                  "AND: Class" + std::to_string(mode));
    }
    // Loading selects mode 3 again, so the live copy holds that mode's conditions with the base
    // distance in place of its own laps and minutes.
    ModeValues live = DistinctValues(3);
    live.qualifyLaps = 12;
    live.raceLaps = 5;
    live.raceTime = 15;
    ExpectCopy(GetCopy(loaded, kLive), live, "live");
}

// The order of the rules matters: a fraction of 0 or less is replaced by the live race length, the
// result is raised to at least 0.05, then the season values are scaled, and laps are raised to at
// least 3. With both fractions 0, 60 laps give 3 and 90 minutes give 4.5, rounded to 5. Minutes
// have no such minimum: "-7" ends as 0, while "abc" laps end as 3. Qualifying laps stay at 8
// whatever the fraction.
TEST_F(GameModeTest, RaceLengthRulesScaleTheSeasonRaceDistance) {
    struct Case {
        const char* raceLaps;
        const char* raceTime;
        float fraction;
        float liveRaceLength;
        int expectedLaps;
        int expectedTime;
    };
    const std::vector<Case> cases = {
        {"60", "90", 0.1f, 0.5f, 6, 9},
        // 2 laps are raised to 3.
        {"20", "90", 0.1f, 0.5f, 3, 9},
        // 0.01 is raised to 0.05 first: 100 laps give 5, not 1 raised to 3.
        {"100", "100", 0.01f, 0.5f, 5, 5},
        // 22.5 minutes round to 23.
        {"60", "90", 0.25f, 0.5f, 15, 23},
        // A fraction of 0 or less stands for the live "Race Length".
        {"60", "90", -1.0f, 0.5f, 30, 45},
        {"60", "90", 0.0f, 0.0f, 3, 5},
        // Season values beyond the entry's range are clamped before they are scaled.
        {"40000", "40000", 1.0f, 0.5f, 32767, 32767},
        {"abc", "-7", 0.5f, 0.5f, 3, 0},
    };
    for (const Case& c : cases) {
        const std::string race =
            AddSeasonRace({{"QualifyLaps", "8"}, {"RaceLaps", c.raceLaps}, {"RaceTime", c.raceTime}});
        P().sceneDescription.Set(race.c_str());
        P().raceLength[kLive].Set(c.liveRaceLength);
        P().ApplyRaceLengthRules(c.fraction);
        const std::string context =
            std::string(c.raceLaps) + " laps, " + c.raceTime + " min, fraction " + std::to_string(c.fraction);
        EXPECT_EQ(P().qualifyLaps[kLive].value, 8) << context;
        EXPECT_EQ(P().raceLaps[kLive].value, c.expectedLaps) << context;
        EXPECT_EQ(P().raceTime[kLive].value, c.expectedTime) << context;
    }
}

TEST_F(GameModeTest, RaceLengthRulesKeepTheBaseDistanceWhereTheSeasonIsSilent) {
    // Deliberately not the base values, to show that the rules overwrite old live distances rather
    // than leave them.
    P().qualifyLaps[kLive].Set(20);
    P().raceLaps[kLive].Set(50);
    P().raceTime[kLive].Set(100);
    P().sceneDescription.Set("NoSuchRaceInTheSeason");
    // The base distance is not scaled: at half length it remains 5 laps and 15 minutes.
    P().ApplyRaceLengthRules(0.5f);
    EXPECT_EQ(P().qualifyLaps[kLive].value, 12);
    EXPECT_EQ(P().raceLaps[kLive].value, 5);
    EXPECT_EQ(P().raceTime[kLive].value, 15);

    // A race node with only some children: the others keep the base values; "QualifyLaps" is clamped.
    P().sceneDescription.Set(AddSeasonRace({{"qualifylaps", "40"}}).c_str());
    P().ApplyRaceLengthRules(0.5f);
    EXPECT_EQ(P().qualifyLaps[kLive].value, 24);
    EXPECT_EQ(P().raceLaps[kLive].value, 5);
    EXPECT_EQ(P().raceTime[kLive].value, 15);
}

TEST_F(GameModeTest, ChoosingAModeAppliesTheSeasonRaceOfTheScene) {
    P().sceneDescription.Set(AddSeasonRace({{"RaceLaps", "60"}, {"RaceTime", "90"}}).c_str());
    // Set on mode 2's copy, not the live one: the switch must copy the length before it scales,
    // giving 60 * 0.25 = 15 laps and 22.5 minutes rounded to 23.
    P().raceLength[2].Set(0.25f);
    ASSERT_TRUE(P().SetSettingsType(2));
    EXPECT_EQ(P().raceLaps[kLive].value, 15);
    EXPECT_EQ(P().raceTime[kLive].value, 23);
}

TEST_F(GameModeTest, ChampionshipSettingsTravelBetweenTheCopyAndTheCareerRecord) {
    // Positional, in the field order of ModeValues: 9 qualifying laps, 44 race laps, 77 minutes,
    // length 0.75, 19 opponents.
    const ModeValues values = {3, 2, 0, 1, 0, 5, 0, 9, 44, 77, 0.75f, 19, 4, 6, 1};
    SetCopy(P(), 4, values);
    EXPECT_TRUE(P().StoreChampionshipSettings());
    const ChampionshipSettings& record = P().career.championship;
    EXPECT_EQ(record.failureRate, 3);
    EXPECT_EQ(record.reconnaissance, 2);
    EXPECT_EQ(record.formationLap, 1);
    EXPECT_EQ(record.weather, 5);
    EXPECT_EQ(record.timeScaledWeather, 0);
    EXPECT_EQ(record.qualifyLaps, 9);
    EXPECT_EQ(record.raceLaps, 44);
    EXPECT_EQ(record.raceTime, 77);
    EXPECT_FLOAT_EQ(record.raceLength, 0.75f);
    EXPECT_EQ(record.opponents, 19);
    EXPECT_EQ(record.fuelConsumptionMultiplier, 4);
    EXPECT_EQ(record.tireWearMultiplier, 6);
    EXPECT_EQ(record.speedCompensation, 1);

    // Overwrites copy 4 with other values, so the restored numbers can come from nowhere but the
    // career record. Grid walkthrough and flag rules, not checked on the record above, are covered
    // here: they go from 1 back to 0.
    SetCopy(P(), 4, DistinctValues(1));
    EXPECT_TRUE(P().RestoreChampionshipSettings());
    ExpectCopy(GetCopy(P(), 4), values, "restored");
    // Other copies are not involved.
    EXPECT_EQ(P().opponents[3].value, 21);
}

TEST_F(GameModeTest, RestoredChampionshipValuesAreClampedIntoTheirRanges) {
    // The record's fields are plain values that accept out-of-range numbers, so restoring has to
    // clamp them at both ends. Qualifying laps have a lower limit of 1, not 0.
    ChampionshipSettings& record = P().career.championship;
    record.failureRate = 9;
    record.reconnaissance = -3;
    record.weather = 6;
    record.timeScaledWeather = 7;
    record.qualifyLaps = 0;
    record.raceLaps = 40000;
    record.raceLength = 5.0f;
    record.opponents = -1;
    record.fuelConsumptionMultiplier = 8;
    record.speedCompensation = 2;
    P().RestoreChampionshipSettings();
    EXPECT_EQ(P().failureRate[4].value, 3);
    EXPECT_EQ(P().reconnaissance[4].value, 0);
    EXPECT_EQ(P().weather[4].value, 5);
    EXPECT_EQ(P().timeScaledWeather[4].value, 1);
    EXPECT_EQ(P().qualifyLaps[4].value, 1);
    EXPECT_EQ(P().raceLaps[4].value, 32767);
    EXPECT_FLOAT_EQ(P().raceLength[4].value, 1.0f);
    EXPECT_EQ(P().opponents[4].value, 0);
    EXPECT_EQ(P().fuelConsumptionMultiplier[4].value, 7);
    EXPECT_EQ(P().speedCompensation[4].value, 1);
}

TEST_F(GameModeTest, AidsAreLimitedOnlyInMultiplayer) {
    struct Case {
        int mode;
        int allowedAids;
        int bit;
        bool allowed;
    };
    // Allowed aids form a bit mask: 5 is binary 101, so bits 0 and 2 pass and bit 1 does not. With
    // -1 all 32 bits are set, yet bit numbers 32 and -1 are still refused. Outside mode 5 the mask
    // is ignored, so even a mask of 0 allows the aid.
    const std::vector<Case> cases = {
        {5, 5, 0, true},    {5, 5, 1, false},  {5, 5, 2, true},  {5, 5, 10, false},
        {5, -1, 31, true},  {5, -1, 10, true}, {5, 0, 0, false}, {5, -1, 32, false},
        {5, -1, -1, false}, {2, 5, 1, true},   {4, 0, 10, true}, {0, 0, 3, true},
    };
    for (const Case& c : cases) {
        P().settingsType.Set(c.mode);
        P().multiAllowedAids.Set(c.allowedAids);
        EXPECT_EQ(P().IsAidAllowed(c.bit), c.allowed)
            << "mode " << c.mode << " aids " << c.allowedAids << " bit " << c.bit;
    }
}

TEST_F(GameModeTest, InactiveSleepTimeIsLimitedWhileHosting) {
    struct Case {
        int netMode;
        int value;
        int expected;
    };
    // While hosting, dedicated or not, a larger value is cut to 1, whereas 0 and -1 pass
    // unchanged. Offline and as a client, 25 stays 25.
    const std::vector<Case> cases = {
        {NetComm::kModeHost, 25, 1},     {NetComm::kModeHost, -1, -1},    {NetComm::kModeDedicated, 250, 1},
        {NetComm::kModeHost, 0, 0},      {NetComm::kModeOffline, 25, 25}, {NetComm::kModeClient, 25, 25},
        {NetComm::kModeJoining, -1, -1},
    };
    for (const Case& c : cases) {
        gSession.netMode = c.netMode;
        P().inactiveSleepTime.Set(c.value);
        EXPECT_EQ(P().GetInactiveSleepTime(), c.expected) << "net mode " << c.netMode << " value " << c.value;
    }
}

TEST_F(GameModeTest, OpponentFilterAppendsTheGameFilterOnlyWhenItFits) {
    P().allowedVehicles[2].Set("AND: Zorv");
    char buffer[512];

    // The season database other tests loaded may already hold a game filter; it is used as it is.
    if (gGameDatabase.Find("Game Filter") == nullptr) {
        P().GetOpponentFilter(2, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, "AND: Zorv");
        added_.push_back(gGameDatabase.Add("Game Filter", "NOT: Old", nullptr, nullptr));
    }
    // Read back from the database so that the expectations hold for both a filter added here and
    // one that was already present.
    const std::string filter = gGameDatabase.GetValue("Game Filter");
    ASSERT_FALSE(filter.empty());

    P().GetOpponentFilter(2, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), "AND: Zorv " + filter);

    // "AND: Zorv", a blank and the filter need a size above their length.
    const int needed = static_cast<int>(std::strlen("AND: Zorv") + 1 + filter.size());
    P().GetOpponentFilter(2, buffer, needed);
    EXPECT_STREQ(buffer, "AND: Zorv");
    P().GetOpponentFilter(2, buffer, needed + 1);
    EXPECT_EQ(std::string(buffer), "AND: Zorv " + filter);
    // Too small even for the mode's own filter, which is cut to four characters plus the
    // terminating zero.
    P().GetOpponentFilter(2, buffer, 5);
    EXPECT_STREQ(buffer, "AND:");

    P().GetOpponentFilter(0, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), "AND: Zorv OpenWheel " + filter);
    // Puts known text into the buffer, so the empty string after the out-of-range mode 7 must have
    // been written by the call.
    std::strcpy(buffer, "unchanged?");
    P().GetOpponentFilter(7, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");
    // Has no expectation of its own; the test passes if the call returns without touching the null
    // buffer.
    P().GetOpponentFilter(2, nullptr, 10);
}

} // namespace
