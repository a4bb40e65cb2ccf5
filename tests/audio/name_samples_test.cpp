/*
 * Checks how the names of drivers, teams and scenes are tied to sound: a wav file of their own, an
 * entry in a built-in bank, or nothing. The fixture writes a small catalogue into a temporary
 * current directory, points the global configuration at it, scans it and loads the drivers. Lookup
 * tests use the fixture's own list, while tests that go through the commentary or a vehicle slot
 * load the global gNameSamples and free it at the end. Configuration, player file and scene list
 * are shared by the whole process, so changes to them are put back.
 */
#include "audio/name_samples.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audio/commentary.h"
#include "core/config.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "temp_dir.h"
#include "vehicle/vehicle_slot.h"

namespace {

// The fixture writes these files as SeasonData/Vehicles/A.veh and B.veh; here the same paths stand
// in capitals with backslashes.
constexpr char kCarA[] = "SEASONDATA\\VEHICLES\\A.VEH";
constexpr char kCarB[] = "SEASONDATA\\VEHICLES\\B.VEH";

// A catalogue of two cars, "Anna Bell" of "Aldera Racing" (a built-in team) in car 1 (A.VEH) and "Carl
// Dee" of "Nowhere Crew" (a team of no table) in car 2 (B.VEH); the commentary folder holds Anna's pit-wall
// FB and TV SE forms and the forms of a driver "Guest" of no car.
class NameSamplesTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedSeason_ = gConfig.SeasonDataFolder();
        savedVehicles_ = gConfig.VehiclesFolder();
        savedPath_ = gPlayerFile.GetProfilePath();
        savedVehicle_ = gPlayerFile.vehicleFile.value.Text();
        // The folders are relative and resolve inside the temporary directory, because cwd_ has
        // made it the current one by the time SetUp runs.
        gConfig.SetFolder(ConfigFolder::SeasonData, "SeasonData\\");
        gConfig.SetFolder(ConfigFolder::Vehicles, "Vehicles\\");
        dir_.Write("SeasonData/Vehicles/A.veh",
                   "Number=\"1\"\nDriver=\"Anna Bell\"\nTeam=\"Aldera Racing\"\n");
        dir_.Write("SeasonData/Vehicles/B.veh", "Number=\"2\"\nDriver=\"Carl Dee\"\nTeam=\"Nowhere Crew\"\n");
        // The content is a bare RIFF: these tests need the files to exist, not to play.
        for (const char* form : {"pwsAnna Bell_FB", "tvAnna Bell_SE", "tvGuest_FE"}) {
            dir_.Write(std::string("Audio/Commentary/") + form + ".wav", "RIFF");
        }
        // The order matters: the scan needs the folders and files above, and LoadDrivers takes its
        // drivers from the scanned catalogue. Here 0 means success.
        ASSERT_EQ(gVehicleList.Scan(), 2);
        ASSERT_EQ(samples_.LoadDrivers(), 0);
    }
    void TearDown() override {
        // Scanning a folder that does not exist empties the global vehicle list, so later tests do
        // not see these cars. It has to come before the saved folder is restored.
        gConfig.SetFolder(ConfigFolder::SeasonData, "NoSuchFolder\\");
        gVehicleList.Scan();
        gConfig.SetFolder(ConfigFolder::SeasonData, savedSeason_.c_str());
        gConfig.SetFolder(ConfigFolder::Vehicles, savedVehicles_.c_str());
        gPlayerFile.SetProfilePath(savedPath_.c_str());
        gPlayerFile.vehicleFile.Set(savedVehicle_.c_str());
    }

    // Gives the flags in driver order as plain numbers, so that one comparison covers the whole
    // list.
    std::vector<int> InUse() {
        std::vector<int> flags;
        for (int i = 0; i < samples_.DriverCount(); ++i) {
            flags.push_back(samples_.GetDriver(i)->inUse);
        }
        return flags;
    }

    // The order of these members counts: cwd_ is built from the path of dir_, and as destruction
    // runs in reverse, cwd_ ends while dir_ still exists.
    TempDir dir_;
    ScopedCurrentDir cwd_{dir_.Path()};
    NameSampleList samples_;
    std::string savedSeason_;
    std::string savedVehicles_;
    std::string savedPath_;
    std::string savedVehicle_;
};

TEST_F(NameSamplesTest, EveryCatalogueDriverGetsTheFormsWhoseFilesExist) {
    ASSERT_EQ(samples_.DriverCount(), 2);
    const DriverSamples* anna = samples_.GetDriver(0);
    EXPECT_STREQ(anna->name.Text(), "Anna Bell");
    EXPECT_EQ(anna->catalogueIndex, 0);
    for (int form = 0; form < DriverSamples::kForms; ++form) {
        // Forms 0 to 3 are the pit wall's and 4 to 7 the TV's, so pwsAnna Bell_FB is form 0 and
        // tvAnna Bell_SE is form 7.
        const bool expected = form == 0 || form == 7;
        EXPECT_EQ(!anna->forms[form].Empty(), expected) << form;
    }
    EXPECT_EQ(std::string(anna->forms[0].file.Text()), "Audio\\Commentary\\pwsAnna Bell_FB.wav");
    const DriverSamples* carl = samples_.GetDriver(1);
    EXPECT_STREQ(carl->name.Text(), "Carl Dee");
    for (const NameForm& form : carl->forms) {
        EXPECT_TRUE(form.Empty());
    }
    EXPECT_EQ(samples_.GetDriver(2), nullptr);

    // An empty catalogue leaves no drivers.
    gConfig.SetFolder(ConfigFolder::SeasonData, "NoSuchFolder\\");
    gVehicleList.Scan();
    // Loading from an empty catalogue returns 1 and also drops the drivers loaded earlier, instead
    // of keeping the old two.
    EXPECT_EQ(samples_.LoadDrivers(), 1);
    EXPECT_EQ(samples_.DriverCount(), 0);
}

TEST_F(NameSamplesTest, TheDriverOfTheChosenVehicleIsTheOneInUse) {
    // Selecting moves a single flag: the earlier driver loses it, and a path that no driver has
    // clears it everywhere. The lower-case path below shows that letter case does not matter.
    EXPECT_EQ(samples_.SelectDriverOfVehicle(kCarB), samples_.GetDriver(1));
    EXPECT_EQ(InUse(), (std::vector<int>{0, 1}));
    EXPECT_EQ(samples_.SelectDriverOfVehicle("seasondata\\vehicles\\a.veh"), samples_.GetDriver(0));
    EXPECT_EQ(InUse(), (std::vector<int>{1, 0}));
    EXPECT_EQ(samples_.SelectDriverOfVehicle("SEASONDATA\\VEHICLES\\NONE.VEH"), nullptr);
    EXPECT_EQ(InUse(), (std::vector<int>{0, 0}));
    EXPECT_EQ(samples_.SelectDriverOfVehicle(nullptr), nullptr);
}

TEST_F(NameSamplesTest, IndexOfFindsOrAddsDriversByNameAndCar) {
    struct Case {
        const char* label;
        const char* name;
        const char* vehicle;
        int index;
    };
    // The rows build on one another and must run in this order. Asking for Anna in car B adds her
    // a second time at index 2; car A still finds entry 0, and a third car finds the added entry.
    // Guest is then added at 3, while Nobody adds nothing, which makes 4 drivers in the end.
    const Case cases[] = {
        {"a catalogue driver in its car", "carl dee", kCarB, 1},
        {"a catalogue driver in another car is added", "Anna Bell", kCarB, 2},
        {"and found again, whatever the car", "ANNA BELL", kCarA, 0},
        {"the added one in a third car", "Anna Bell", "SEASONDATA\\VEHICLES\\C.VEH", 2},
        {"a name with files of its own", "Guest", kCarA, 3},
        {"a name without any file", "Nobody", kCarA, -1},
        {"no name", nullptr, kCarA, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(samples_.IndexOf(c.name, c.vehicle), c.index) << c.label;
    }
    EXPECT_EQ(samples_.DriverCount(), 4);
    // A driver added by name has no place in the catalogue, which -1 marks.
    EXPECT_EQ(samples_.GetDriver(2)->catalogueIndex, -1);

    // The local player's name stands for the driver of the player's car.
    gPlayerFile.SetProfilePath("Save\\Zed\\Zed.PLR");
    // The profile path makes the local player Zed, who has no files of his own. With B.VEH as his
    // car, the name leads to Carl Dee at index 1.
    gPlayerFile.vehicleFile.Set(kCarB);
    EXPECT_EQ(samples_.IndexOf("ZED", kCarB), 1);
}

// A catalogue driver without a file takes the built-in name's stitch words (a file still wins); a name with
// two built-in parts takes the first row; a driver added by name never does.
TEST_F(NameSamplesTest, CatalogueDriversWithoutFilesTakeTheBuiltInNames) {
    dir_.Write("SeasonData/Vehicles/C.veh", "Number=\"3\"\nDriver=\"Jonas Pellerin\"\n");
    dir_.Write("SeasonData/Vehicles/D.veh", "Number=\"4\"\nDriver=\"rui sandoval-ilsa marekova\"\n");
    dir_.Write("Audio/Commentary/tvJonas Pellerin_SB.wav", "RIFF");
    dir_.Write("Audio/Commentary/tvBram Veldkamp_FB.wav", "RIFF");
    // The fixture scanned before C.veh and D.veh were written, so both the catalogue and the
    // drivers are loaded again.
    ASSERT_EQ(gVehicleList.Scan(), 4);
    ASSERT_EQ(samples_.LoadDrivers(), 0);
    const int jonasRow = NameSampleList::BuiltInDriverRow("Jonas Pellerin");
    ASSERT_GE(jonasRow, 0);
    // The table holds a fragment, not the full name: "Jonas P" is enough to match "Jonas
    // Pellerin".
    EXPECT_STREQ(NameSampleList::BuiltInDriverFragment(jonasRow), "Jonas P");
    const DriverSamples* jonas = samples_.GetDriver(2);
    ASSERT_NE(jonas, nullptr);
    for (int form = 0; form < DriverSamples::kForms; ++form) {
        const NameForm& f = jonas->forms[form];
        // Form 6 is the TV's SB form, for which a file was written above, so the file takes the
        // place of the built-in word.
        if (form == 6) {
            EXPECT_FALSE(f.file.Empty());
            continue;
        }
        // Dividing by 4 gives the speaker and the remainder the form within that speaker: form 5
        // is speaker 1, form 1. Speaker 0 uses bank 31 and speaker 1 bank 41.
        const int speaker = form / 4;
        EXPECT_TRUE(f.file.Empty()) << form;
        EXPECT_EQ(f.entry, NameSampleList::BuiltInDriverEntry(speaker, jonasRow, form % 4)) << form;
        EXPECT_EQ(f.bank, speaker == 0 ? 31 : 41) << form;
    }
    // Each speaker's entries lie four to a row, so an entry is the base plus 4 times the row plus
    // the form. The last form of row 1 is thus the base plus 7.
    EXPECT_EQ(jonas->forms[0].entry, NameSampleList::kPitDriverBase + 4 * jonasRow);
    EXPECT_EQ(jonas->forms[7].entry, NameSampleList::kTvDriverBase + 4 * jonasRow + 3);
    EXPECT_EQ(NameSampleList::BuiltInDriverRow("rui sandoval-ilsa marekova"), 1);
    EXPECT_EQ(samples_.GetDriver(3)->forms[0].entry, NameSampleList::BuiltInDriverEntry(0, 1, 0));
    // Catalogue drivers the table does not know stay silent.
    for (const NameForm& form : samples_.GetDriver(1)->forms) {
        EXPECT_TRUE(form.Empty());
    }
    // A built-in name added by name has only its files.
    const int bram = samples_.IndexOf("Bram Veldkamp", kCarA);
    ASSERT_GE(bram, 0);
    // tvBram Veldkamp_FB is form 4. Form 0 stays empty although the name is built in, because he
    // came in by name and not from the catalogue.
    EXPECT_FALSE(samples_.GetDriver(bram)->forms[4].Empty());
    EXPECT_TRUE(samples_.GetDriver(bram)->forms[0].Empty());
    EXPECT_EQ(NameSampleList::BuiltInDriverRow(nullptr), -1);
    // A speaker beyond the two and a row just past the table both give 0, the answer for no entry.
    EXPECT_EQ(NameSampleList::BuiltInDriverEntry(2, 0, 0), 0);
    EXPECT_EQ(NameSampleList::BuiltInDriverEntry(0, NameSampleList::kBuiltInDrivers, 0), 0);
}

// The driver of the player's chosen car is not named while "Fidelity Unilateral Neutralizer" is 0, nor is
// any catalogue driver in a multiplayer game.
TEST_F(NameSamplesTest, ThePlayersOwnDriverIsNotNamedByTheCommentary) {
    const int32_t savedOption = gPlayerFile.fidelityUnilateralNeutralizer.value;
    const int32_t savedMode = gPlayerFile.settingsType.value;
    // The global list is loaded because BuildItems is handed no list; the names it uses come from
    // here.
    gNameSamples.LoadDrivers();
    gNameSamples.LoadTeams();
    Commentary commentary;
    // Pit-wall phrase 3 with a sentence that leads with the F form of driver A.
    commentary.tables[0].entryKind[2] = 21;
    // Both entries get the same kind, so the lead does not depend on which of them the phrase
    // takes.
    commentary.tables[0].entryKind[3] = 21;
    // A sentence with a lead makes at least two items. One item is the bare sentence and reads as
    // "none", no item at all as "nothing"; otherwise the lead is given as its file name or as bank
    // and entry.
    const auto leadOf = [&](int driver) {
        CommentaryEvent event;
        event.Set(3, driver, -1, -1);
        StreamItem items[3];
        const int count = commentary.BuildItems(event, items);
        if (count < 2) {
            return std::string(count == 1 ? "none" : "nothing");
        }
        return items[0].name.Empty()
                   ? "bank " + std::to_string(items[0].bank) + ":" + std::to_string(items[0].entry)
                   : std::string(items[0].name.Text());
    };
    const std::string annasFile = "Audio\\Commentary\\pwsAnna Bell_FB.wav";
    // Her team's driver word: the pit wall's TDB form of the built-in "Aldera Racing", 0-based.
    const std::string aldersDriver =
        "bank 31:" + std::to_string(NameSampleList::BuiltInTeamEntry(0, 1, 2) - 1);
    struct Case {
        const char* label;
        const char* chosen;
        int32_t option;
        GameMode mode;
        int driver;
        std::string lead;
    };
    // Where a driver may not be named, the team's driver word steps in. Carl's team has no words,
    // so his sentence goes out without a lead. The multiplayer row sets the option to 5 and
    // chooses the other car, which shows that neither lifts the multiplayer rule.
    const Case cases[] = {
        {"Anna is the player's driver: her team's driver", kCarA, 0, GameMode::QuickRace, 0, aldersDriver},
        {"the option names her", kCarA, 1, GameMode::QuickRace, 0, annasFile},
        {"another car chosen", kCarB, 0, GameMode::QuickRace, 0, annasFile},
        {"multiplayer names nobody of the catalogue", kCarB, 5, GameMode::Multiplayer, 0, aldersDriver},
        {"a player's driver whose team has no words is not said", kCarB, 0, GameMode::QuickRace, 1, "none"},
    };
    for (const Case& c : cases) {
        // This sets the in-use flag in the global list, so it has to come before the sentence is
        // built.
        gNameSamples.SelectDriverOfVehicle(c.chosen);
        gPlayerFile.fidelityUnilateralNeutralizer.value = c.option;
        gPlayerFile.settingsType.value = static_cast<int32_t>(c.mode);
        EXPECT_EQ(leadOf(c.driver), c.lead) << c.label;
    }
    gPlayerFile.fidelityUnilateralNeutralizer.value = savedOption;
    gPlayerFile.settingsType.value = savedMode;
    gNameSamples.Free();
}

// Teams: one per distinct team name (letter case ignored) in catalogue order; each form from its file beside
// the team's cars, else the built-in words, else nothing. Scenes: the country and circuit words of the
// circuit their name holds, a file first.
TEST_F(NameSamplesTest, TeamsAndScenesTakeTheirFilesElseTheBuiltInWords) {
    // The same team in capitals must not make a second entry, and the car in D.veh names no team.
    // Four cars therefore still give two teams.
    dir_.Write("SeasonData/Vehicles/C.veh", "Number=\"3\"\nDriver=\"Eve Fox\"\nTeam=\"ALDERA RACING\"\n");
    dir_.Write("SeasonData/Vehicles/D.veh", "Number=\"4\"\nDriver=\"Gus Hay\"\n");
    // A team's files lie in a folder of its own name beside the cars, not in the commentary
    // folder. This one is form 1, the pit wall's TE.
    dir_.Write("SeasonData/Vehicles/Aldera Racing/pwsAldera Racing_TE.wav", "RIFF");
    ASSERT_EQ(gVehicleList.Scan(), 4);
    samples_.LoadTeams();
    ASSERT_EQ(samples_.TeamCount(), 2);
    const TeamSamples* aldera = samples_.GetTeam(0);
    EXPECT_STREQ(aldera->name.Text(), "Aldera Racing");
    EXPECT_EQ(aldera->catalogueIndex, 0);
    const int row = NameSampleList::BuiltInTeamRow("Aldera Racing");
    ASSERT_EQ(row, 1);
    for (int form = 0; form < TeamSamples::kForms; ++form) {
        const NameForm& f = aldera->forms[form];
        if (form == 1) {
            EXPECT_EQ(std::string(f.file.Text()),
                      "SeasonData\\Vehicles\\Aldera Racing\\pwsAldera Racing_TE.wav");
            continue;
        }
        EXPECT_EQ(f.entry, NameSampleList::BuiltInTeamEntry(form / 4, row, form % 4)) << form;
        EXPECT_EQ(f.bank, form < 4 ? 31 : 41) << form;
    }
    const TeamSamples* nowhere = samples_.GetTeam(1);
    EXPECT_STREQ(nowhere->name.Text(), "Nowhere Crew");
    for (const NameForm& form : nowhere->forms) {
        EXPECT_TRUE(form.Empty()) << "a team of no table is silent";
    }
    EXPECT_EQ(samples_.GetTeam(2), nullptr);
    struct Find {
        const char* text;
        int team;
    };
    // The text has to be part of a team's name, in any letter case, and not the other way round:
    // "racing" is found, but "Aldera Racing GP" is longer than the name and is not. Empty and null
    // texts find nothing.
    for (const Find& f : {Find{"racing", 0}, Find{"CREW", 1}, Find{"Aldera Racing GP", -1}, Find{"", -1},
                          Find{nullptr, -1}}) {
        EXPECT_EQ(samples_.FindByName(f.text), f.team) << (f.text != nullptr ? f.text : "null");
    }

    const std::string savedTracks = gConfig.TracksFolder();
    const int savedScene = gSceneList.CurrentIndex();
    gConfig.SetFolder(ConfigFolder::Tracks, "Tracks\\");
    dir_.Write("SeasonData/Tracks/Nowhere_Park/tvNowhere_Park_CircuitE.wav", "RIFF");
    for (const char* scene : {"Karsholm_North", "Nowhere_Park"}) {
        ASSERT_TRUE(gSceneList.AddSceneFile(dir_.Write(std::string(scene) + ".scn", "// a track\n").c_str()));
    }
    samples_.LoadScenes();
    ASSERT_EQ(samples_.SceneCount(), gSceneList.Count());
    // The scene list may already hold other scenes, so the two are looked up by name and not by a
    // fixed index.
    const int karsholm = samples_.FindScene("karsholm_north");
    const int nowherePark = samples_.FindScene("NOWHERE_PARK");
    ASSERT_GE(karsholm, 0);
    ASSERT_GE(nowherePark, 0);
    EXPECT_EQ(samples_.FindScene("Karsholm"), -1) << "scenes are found by their whole name";
    const int circuit = NameSampleList::BuiltInSceneRow("Karsholm_North");
    ASSERT_EQ(circuit, 1);
    for (int form = 0; form < SceneSamples::kForms; ++form) {
        EXPECT_EQ(samples_.GetScene(karsholm)->forms[form].entry,
                  NameSampleList::BuiltInSceneEntry(circuit, form));
        EXPECT_EQ(samples_.GetScene(karsholm)->forms[form].bank, 41);
        // Nowhere_Park is in no built-in table, so its one file, form 3, is all it has.
        EXPECT_EQ(samples_.GetScene(nowherePark)->forms[form].Empty(), form != 3) << form;
    }
    EXPECT_EQ(std::string(samples_.GetScene(nowherePark)->forms[3].file.Text()),
              "SeasonData\\Tracks\\Nowhere_Park\\tvNowhere_Park_CircuitE.wav");
    gConfig.SetFolder(ConfigFolder::Tracks, savedTracks.c_str());
    gSceneList.SetCurrentIndex(savedScene);
}

// A car loaded into a slot gets its driver's and its team's name indices through the program's link: the
// driver under the slot's name in its car, else under its catalogue entry's driver.
TEST_F(NameSamplesTest, ALoadedCarCarriesItsDriversAndTeamsNames) {
    ASSERT_EQ(gNameSamples.LoadDrivers(), 0);
    gNameSamples.LoadTeams();
    // The slot reaches the name list through this link, so the lookups below depend on its being
    // set.
    ASSERT_NE(VehicleSlot::links.lookupCommentaryNames, nullptr);
    auto slot = std::make_unique<VehicleSlot>();
    slot->SetEntry(0);
    slot->LookupCommentaryNames();
    EXPECT_EQ(slot->commentaryDriverPhrase, 0);
    EXPECT_EQ(slot->commentaryTeamPhrase, 0);
    slot->SetEntry(1);
    // No driver and no file is called Stranger, so the lookup falls back to the driver of entry 1,
    // Carl Dee.
    std::snprintf(slot->driverName, sizeof slot->driverName, "%s", "Stranger");
    slot->LookupCommentaryNames();
    EXPECT_EQ(slot->commentaryDriverPhrase, 1) << "the catalogue entry's driver stands in";
    EXPECT_EQ(slot->commentaryTeamPhrase, 1);
    // With the names freed, a new lookup must write -1 over the old indices, so that the slot does
    // not keep pointing at drivers and teams that are gone.
    gNameSamples.Free();
    slot->LookupCommentaryNames();
    EXPECT_EQ(slot->commentaryDriverPhrase, -1);
    EXPECT_EQ(slot->commentaryTeamPhrase, -1);
}

// The team, country and circuit kinds of a sentence stitch the built-in words of the event's subjects: a
// team or circuit leading in its begin form, a tail in its end form; countries and circuits only for TV.
TEST_F(NameSamplesTest, TeamCountryAndCircuitKindsStitchTheirNames) {
    const std::string savedTracks = gConfig.TracksFolder();
    const int savedScene = gSceneList.CurrentIndex();
    ASSERT_TRUE(gSceneList.AddSceneFile(dir_.Write("Karsholm_North.scn", "// a track\n").c_str()));
    // The scene joins the list first, so that loading the names takes it in.
    ASSERT_EQ(gNameSamples.Load(), 0);
    const int scene = gNameSamples.FindScene("Karsholm_North");
    ASSERT_GE(scene, 0);
    const int team = gNameSamples.FindByName("Aldera");
    ASSERT_EQ(team, 0);
    // The built-in entries count from 1 and the stream items from 0, hence the entry less one:
    // bank 41 and entry 12 read as "41:11".
    const auto word = [](int bank, int32_t entry) {
        return std::to_string(bank) + ":" + std::to_string(entry - 1);
    };
    const auto teamWord = [&](int speaker, int form) {
        return word(speaker == 0 ? 31 : 41, NameSampleList::BuiltInTeamEntry(speaker, 1, form));
    };
    const auto placeWord = [&](int form) { return word(41, NameSampleList::BuiltInSceneEntry(1, form)); };
    struct Case {
        int phrase; // 3 pit wall, 420 TV
        int kind;
        int32_t a;
        int32_t b;
        std::string lead;
        std::string tail;
    };
    // An empty lead or tail means that none may be said. Team 7 does not exist and so has no lead,
    // and the two pit-wall rows at the end lose the country or circuit that the TV says for the
    // same kinds.
    const Case cases[] = {
        {420, 18, team, -1, teamWord(1, 0), ""},
        {420, 18, 7, -1, "", ""},
        {420, 25, team, scene, teamWord(1, 0), placeWord(1)},
        {420, 26, team, scene, teamWord(1, 0), placeWord(3)},
        {420, 27, team, 3, teamWord(1, 0), word(41, commentary_words::Ordinal(1, 0, 3, false))},
        {420, 30, team, team, teamWord(1, 0), teamWord(1, 1)},
        {420, 1, scene, -1, "", placeWord(1)},
        {420, 2, scene, -1, "", placeWord(3)},
        {420, 39, scene, -1, placeWord(2), ""},
        {420, 22, 1, scene, "", placeWord(3)},
        {420, 24, 1, scene, "", placeWord(1)},
        {3, 26, team, scene, teamWord(0, 0), ""},
        {3, 1, scene, -1, "", ""},
    };
    for (const Case& c : cases) {
        // A new object for each case keeps the kinds written into its tables from reaching the
        // next one.
        Commentary commentary;
        const int speaker = Commentary::SpeakerOf(c.phrase);
        CommentaryBankTable& table = commentary.tables[speaker];
        const size_t group = static_cast<size_t>(Commentary::Row(c.phrase).sampleGroup);
        // The whole sample group of the phrase gets the kind under test, so the result does not
        // hang on which entry is used.
        for (size_t e = table.groupFirst[group]; e < table.groupFirst[group + 1]; ++e) {
            table.entryKind[e] = c.kind;
        }
        CommentaryEvent event;
        event.Set(c.phrase, c.a, c.b, -1);
        StreamItem items[3];
        const int count = commentary.BuildItems(event, items);
        std::vector<std::string> said;
        for (int i = 0; i < count; ++i) {
            said.push_back(std::to_string(items[i].bank) + ":" + std::to_string(items[i].entry));
        }
        std::vector<std::string> expected;
        if (!c.lead.empty()) {
            expected.push_back(c.lead);
        }
        // The sentence's own entry is not fixed, so whatever was said in that place is accepted.
        // If nothing was said there, "core" goes in, which no bank and entry text can equal, and
        // the comparison fails.
        expected.push_back(said.size() > expected.size() ? said[expected.size()] : "core");
        if (!c.tail.empty()) {
            expected.push_back(c.tail);
        }
        EXPECT_EQ(said, expected) << "phrase " << c.phrase << " kind " << c.kind;
    }
    gNameSamples.Free();
    gConfig.SetFolder(ConfigFolder::Tracks, savedTracks.c_str());
    gSceneList.SetCurrentIndex(savedScene);
}

} // namespace
