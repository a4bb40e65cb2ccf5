#include "garage_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace garage_test;

TEST_F(GarageTest, ANewProfileGetsItsSettingsTreeWithTheDefaultsCopied) {
    gSetupBrowser.Init();
    // A folder for every track of the catalogue, in Title Case, filled with its race's default setups.
    EXPECT_EQ(Listing("Save/Tester/Settings"), (std::vector<std::string>{"Alpha Ring", "Beta", "Gamma"}));
    EXPECT_EQ(Listing("Save/Tester/Settings/Alpha Ring"),
              (std::vector<std::string>{"Alpha_Qual.svm", "Alpha_Race.svm"}));
    EXPECT_EQ(Content("Save/Tester/Settings/Alpha Ring/Alpha_Race.svm"),
              Content("Save/Defaults/Alpha_Race.svm"));
    EXPECT_EQ(Content("Save/Tester/Settings/Beta/Beta.svm"), Content("Save/Beta.svm"));
    EXPECT_TRUE(Listing("Save/Tester/Settings/Gamma").empty());

    // The current track's first default setup is the one loaded there automatically, and the list is saved.
    ASSERT_EQ(gAutoLoadList.Count(), 1);
    EXPECT_STREQ(gAutoLoadList.Entry(0)->track.Text(), "alpha ring");
    EXPECT_STREQ(gAutoLoadList.Entry(0)->file.Text(), "Save\\Tester\\Settings\\Alpha Ring\\Alpha_Race.svm");
    EXPECT_NE(Content("Save/Tester/Tester.gal").find("Alpha_Race.svm"), std::string::npos);

    // The browser opens at the current track's folder.
    EXPECT_STREQ(gSetupBrowser.GetRootFolder(), kRoot);
    EXPECT_STREQ(gSetupBrowser.GetSubfolder(), "Alpha Ring\\");
    EXPECT_EQ(BrowserFiles(), (std::vector<std::string>{"Alpha_Qual.svm", "Alpha_Race.svm"}));
    EXPECT_EQ(gSetupBrowser.GetFolderCount(), 0);
    gSetupBrowser.GoUp();
    EXPECT_TRUE(gSetupBrowser.IsAtRoot());
    EXPECT_STREQ(gSetupBrowser.GetCurrentPath(), kRoot);
    gSetupBrowser.Rescan();
    ASSERT_EQ(gSetupBrowser.GetFolderCount(), 3);
    EXPECT_STREQ(gSetupBrowser.GetFolderName(0), "Alpha Ring");
    EXPECT_EQ(gSetupBrowser.GetFolderName(3), nullptr);

    // An existing tree is not filled again: a removed or changed default stays as the player left it.
    fs::remove(dir_.File("Save/Tester/Settings/Beta/Beta.svm"));
    dir_.Write("Save/Tester/Settings/Alpha Ring/Alpha_Race.svm", "mine");
    gSetupBrowser.Init();
    EXPECT_FALSE(Exists("Save/Tester/Settings/Beta/Beta.svm"));
    EXPECT_EQ(Content("Save/Tester/Settings/Alpha Ring/Alpha_Race.svm"), "mine");
    EXPECT_EQ(gAutoLoadList.Count(), 1);
}

TEST_F(GarageTest, FolderNamesInAnyLetterCaseAreFound) {
    dir_.Write("Save/Tester/settings/ALPHA RING/Mine.svm", "mine");
    gSetupBrowser.Init();
    // The existing folders are used, not made a second time in another case.
    EXPECT_EQ(Listing("Save/Tester"), (std::vector<std::string>{"Tester.PLR", "Tester.gal", "settings"}));
    EXPECT_EQ(Listing("Save/Tester/settings"), (std::vector<std::string>{"ALPHA RING", "Beta", "Gamma"}));
    // The tree existed: only the current track's first default setup came, with its auto-load entry.
    EXPECT_EQ(Listing("Save/Tester/settings/ALPHA RING"),
              (std::vector<std::string>{"Alpha_Race.svm", "Mine.svm"}));
    EXPECT_TRUE(Listing("Save/Tester/settings/Beta").empty());
    EXPECT_STREQ(gSetupBrowser.GetSubfolder(), "ALPHA RING\\");
    EXPECT_EQ(BrowserFiles(), (std::vector<std::string>{"Alpha_Race.svm", "Mine.svm"}));

    // Entering a folder by a name in another case lists it too.
    gSetupBrowser.GoUp();
    gSetupBrowser.EnterFolder("alpha ring");
    EXPECT_EQ(BrowserFiles(), (std::vector<std::string>{"Alpha_Race.svm", "Mine.svm"}));

    // Display names: below the root the track folder and the file name, elsewhere the file name alone.
    struct {
        const char* path;
        const char* shown;
    } names[] = {
        {"Save\\Tester\\Settings\\ALPHA RING\\Mine.svm", "ALPHA RING\\Mine"},
        {"save\\tester\\settings\\Top.svm", "Top"},
        {"Save\\Tester\\Settings\\St. Louis\\Race.svm", "St. Louis\\Race"},
        {"Elsewhere\\Other.svm", "Other"},
        {"Save\\Tester\\Settings\\Caf+~e9\\Fast.svm", "Caf\xe9\\Fast"},
        {"", " - "},
    };
    for (const auto& n : names) {
        char shown[64];
        gSetupBrowser.GetDisplayName(n.path, shown, sizeof shown);
        EXPECT_STREQ(shown, n.shown) << n.path;
    }
    char cut[6];
    gSetupBrowser.GetDisplayName("Save\\Tester\\Settings\\ALPHA RING\\Mine.svm", cut, sizeof cut);
    EXPECT_STREQ(cut, "ALPHA");
}

TEST_F(GarageTest, AutoLoadEntriesAreChosenByTrackClassAndSessionAndSurviveTheListFile) {
    // A qualifying entry after a race entry of the same track and class, an entry of another class and one
    // of any class on another track.
    ASSERT_EQ(gAutoLoadList.AddOrUpdate("race.svm", nullptr, false), 0);
    gGame.sessionType = kSessionQualify;
    EXPECT_EQ(gAutoLoadList.AddOrUpdate("other.svm", nullptr, false), 1) << "the race entry matches";
    AutoLoadEntry quali;
    quali.track.Assign("ALPHA RING");
    quali.classes.Assign("zorv openwheel demo");
    quali.session = AutoLoadEntry::kGroupQualifying;
    quali.file.Assign("quali.svm");
    gAutoLoadList.Append(std::move(quali));
    AutoLoadEntry club;
    club.track.Assign("alpha ring");
    club.classes.Assign("Club");
    club.file.Assign("club.svm");
    gAutoLoadList.Append(std::move(club));
    AutoLoadEntry beta;
    beta.track.Assign("Beta");
    beta.file.Assign("beta.svm");
    gAutoLoadList.Append(std::move(beta));
    AutoLoadEntry delta;
    delta.track.Assign("Delta");
    delta.classes.Assign("Club");
    delta.file.Assign("delta.svm");
    gAutoLoadList.Append(std::move(delta));
    ASSERT_TRUE(gAutoLoadList.Save(gPlayerFile));

    struct {
        const char* what;
        int session;
        const char* scene;
        const char* vehicle;
        const char* file; // null: none
    } cases[] = {
        {"race", kSessionRace, "Alpha", "SEASONDATA\\VEHICLES\\DEMO\\DEMO.VEH", "race.svm"},
        {"qualifying", kSessionQualify, "Alpha", "SEASONDATA\\VEHICLES\\DEMO\\DEMO.VEH", "quali.svm"},
        {"practice 3 counts as qualifying", kSessionPractice3, "Alpha",
         "SEASONDATA\\VEHICLES\\DEMO\\DEMO.VEH", "quali.svm"},
        {"warm-up counts as the race", kSessionWarmup, "Alpha", "SEASONDATA\\VEHICLES\\DEMO\\DEMO.VEH",
         "race.svm"},
        {"another class", kSessionRace, "Alpha", "SEASONDATA\\VEHICLES\\SMALL\\SMALL.VEH", "club.svm"},
        {"a car outside the catalogue", kSessionRace, "Delta", "NoSuch.veh", "delta.svm"},
        {"a car of another class", kSessionRace, "Delta", "SEASONDATA\\VEHICLES\\DEMO\\DEMO.VEH", nullptr},
        {"any class", kSessionRace, "Beta", "SEASONDATA\\VEHICLES\\SMALL\\SMALL.VEH", "beta.svm"},
        {"no entry", kSessionRace, "Gamma", "SEASONDATA\\VEHICLES\\DEMO\\DEMO.VEH", nullptr},
    };
    // Read back from the list file, as a new game finds it.
    AutoLoadList& list = gAutoLoadList;
    list.Clear();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gGame.sessionType = c.session;
        gPlayerFile.sceneDescription.Set(c.scene);
        gPlayerFile.vehicleFile.Set(c.vehicle);
        char file[16] = "untouched";
        EXPECT_EQ(list.FindAutoLoadFile(file, sizeof file), c.file != nullptr ? 0 : 1);
        EXPECT_STREQ(file, c.file != nullptr ? c.file : "");
        EXPECT_EQ(list.loaded, 1);
    }
    EXPECT_EQ(list.Count(), 5);

    // Replacing takes the car's class; dropping a file (any case) forgets it as the chosen one too.
    gGame.sessionType = kSessionRace;
    gPlayerFile.vehicleFile.Set("SEASONDATA\\VEHICLES\\DEMO\\DEMO.VEH");
    ASSERT_EQ(list.AddOrUpdate("new.svm", "beta", true), 0);
    EXPECT_STREQ(list.Entry(3)->file.Text(), "new.svm");
    EXPECT_STREQ(list.Entry(3)->classes.Text(), "Zorv OpenWheel Demo");
    EXPECT_STREQ(list.chosenFile.Text(), "new.svm");
    list.RemoveFile("NEW.SVM");
    EXPECT_EQ(list.Count(), 4);
    EXPECT_STREQ(list.chosenFile.Text(), "");
    AutoLoadList fresh;
    fresh.Load();
    EXPECT_EQ(fresh.Count(), 5) << "dropping does not save the list";
    EXPECT_STREQ(fresh.Entry(3)->file.Text(), "new.svm");
    EXPECT_STREQ(fresh.Entry(3)->track.Text(), "Beta");

    // A list not read yet is read before an entry is added, so that saving keeps what the file held.
    list.Clear();
    ASSERT_EQ(list.AddOrUpdate("gamma.svm", "Gamma", false), 0);
    fresh.Load();
    ASSERT_EQ(fresh.Count(), 6);
    EXPECT_STREQ(fresh.Entry(5)->file.Text(), "gamma.svm");
    EXPECT_EQ(fresh.Entry(5)->session, AutoLoadEntry::kGroupOther);
}

TEST_F(GarageTest, TheLocalCarStartsFromAWorkingCopyOfItsAutoLoadSetup) {
    VehicleSlot& local = AddCar(0, kControlLocal);
    VehicleSlot& ai = AddCar(1, kControlAI);
    gSetupBrowser.Init();
    // The player saves a setup of their own and registers it for the track.
    ASSERT_EQ(gAutoLoadList.LoadSetup("Save\\Tester\\Settings\\Alpha Ring\\Alpha_Race.svm", true), 0);
    gGarageSetup.SetGeneralSetting(GeneralSetting::FW, 3);
    const char* fast = "Save\\Tester\\Settings\\Alpha Ring\\Fast.svm";
    ASSERT_EQ(gAutoLoadList.SaveSetup(fast, true), 0);
    ASSERT_EQ(gAutoLoadList.AddOrUpdate(fast, nullptr, true), 0);
    gGarageSetup.SetGeneralSetting(GeneralSetting::FW, 9);

    gAutoLoadList.ApplyForCars(-1);
    EXPECT_STREQ(local.setupFile, kWorkingCopy);
    EXPECT_EQ(Content("Save/Tester/tempGarage.svm"), Content("Save/Tester/Settings/Alpha Ring/Fast.svm"));
    EXPECT_STREQ(ai.setupFile, "Save\\Defaults\\Alpha_AI.svm");
    EXPECT_STREQ(gAutoLoadList.currentFile.Text(), fast);
    EXPECT_EQ(gGarageSetup.General(GeneralSetting::FW).index, 3);
    EXPECT_EQ(gGarageSetup.dirty, 0);
    EXPECT_STREQ(gGarageSetup.estimateLabels[VehicleSetup::kTopSpeedEstimate], "EST. TOP SPEED:");
    EXPECT_NE(std::string(gGarageSetup.estimateValues[VehicleSetup::kTopSpeedEstimate]).find(" kph"),
              std::string::npos);

    // The garage shows the file's name, marked while it has unsaved changes, also after the working copy
    // took them.
    char name[64];
    int modified = -1;
    gAutoLoadList.GetCurrentDisplayName(name, sizeof name, &modified);
    EXPECT_STREQ(name, "Alpha Ring\\Fast");
    EXPECT_EQ(modified, 0);
    gGarageSetup.SetGeneralSetting(GeneralSetting::FW, 5);
    gAutoLoadList.SaveTempSetup();
    gAutoLoadList.GetCurrentDisplayName(name, sizeof name, &modified);
    EXPECT_STREQ(name, "Alpha Ring\\Fast*");
    EXPECT_EQ(modified, 1);
    EXPECT_NE(Content("Save/Tester/tempGarage.svm").find("FWSetting=5"), std::string::npos);

    // Loading the working copy itself keeps it whole.
    const std::string working = Content("Save/Tester/tempGarage.svm");
    EXPECT_EQ(gAutoLoadList.LoadSetup(kWorkingCopy, true), 0);
    EXPECT_EQ(Content("Save/Tester/tempGarage.svm"), working);
    EXPECT_EQ(gGarageSetup.General(GeneralSetting::FW).index, 5);

    // Back to the car's own choices: no file.
    gAutoLoadList.ResetCurrent();
    EXPECT_EQ(gGarageSetup.General(GeneralSetting::FW).index, 7);
    gAutoLoadList.GetCurrentDisplayName(name, sizeof name, &modified);
    EXPECT_STREQ(name, " - *");

    // An auto-load file that is gone is dropped from the list; the car then starts from its defaults.
    fs::remove(dir_.File("Save/Tester/Settings/Alpha Ring/Fast.svm"));
    gAutoLoadList.ApplyForSlot(0);
    EXPECT_STREQ(gAutoLoadList.currentFile.Text(), "");
    EXPECT_EQ(gAutoLoadList.Count(), 0);
    EXPECT_FALSE(Exists("Save/Tester/tempGarage.svm"));
    EXPECT_STREQ(local.setupFile, kWorkingCopy);
    EXPECT_EQ(gGarageSetup.General(GeneralSetting::FW).index, 7);
}

TEST_F(GarageTest, TheGarageLoadsOnlyForALocalDriversCatalogueCarAndForgetsTheCarBefore) {
    const char* setup = "Save\\Defaults\\Alpha_Race.svm";
    ASSERT_EQ(gAutoLoadList.LoadSetup(setup, false), 0);
    EXPECT_EQ(gGarageSetup.General(GeneralSetting::FW).count, 15);
    EXPECT_STREQ(gGarageSetup.notes.Text(), "Alpha_Race");

    gGarageSetup.unitSystem = 0;
    gPlayerFile.measurementUnits.value = 1;
    // The small car has no front wing and no gears: nothing of the demo car's stays.
    gPlayerFile.vehicleFile.Set("SEASONDATA\\VEHICLES\\SMALL\\SMALL.VEH");
    ASSERT_EQ(gAutoLoadList.LoadSetup(setup, true), 0);
    EXPECT_EQ(gGarageSetup.General(GeneralSetting::FW).count, 0);
    EXPECT_EQ(gGarageSetup.gearTable.GearCount(), 0);
    EXPECT_EQ(GarageParams().mass, 500.0);
    EXPECT_EQ(GarageParams().engine.torquePointCount, 0);
    EXPECT_STREQ(gGarageSetup.unitLabels[VehicleSetup::kVolumeLabel], "gal");
    EXPECT_STREQ(gAutoLoadList.currentFile.Text(), setup);
    EXPECT_EQ(Content("Save/Tester/tempGarage.svm"), Content("Save/Defaults/Alpha_Race.svm"));

    // Refusals leave the current file.
    struct {
        const char* what;
        const char* path;
        const char* vehicle;
        uint8_t aiDrives;
    } refusals[] = {
        {"the AI drives", setup, "SEASONDATA\\VEHICLES\\DEMO\\DEMO.VEH", 1},
        {"not in the catalogue", setup, "NoSuch.veh", 0},
        {"no such setup", "Save\\Missing.svm", "SEASONDATA\\VEHICLES\\DEMO\\DEMO.VEH", 0},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.what);
        gPlayerFile.vehicleFile.Set(r.vehicle);
        gDynMan.aiDrivesPlayer = r.aiDrives;
        gGarageSetup.estimateValues[0][0] = '\0';
        EXPECT_EQ(gAutoLoadList.LoadSetup(r.path, true), 1);
        EXPECT_STREQ(gAutoLoadList.currentFile.Text(), setup);
    }
    // The car was read for the missing setup: its estimates are there.
    EXPECT_STRNE(gGarageSetup.estimateValues[0], "");
    gDynMan.aiDrivesPlayer = 0;
    EXPECT_EQ(gAutoLoadList.SaveSetup("NoSuchFolder\\x\\y.svm", true), 1);
    EXPECT_STREQ(gAutoLoadList.currentFile.Text(), setup);
}

TEST_F(GarageTest, OtherCarsReadTheirOwnSetupsForTheTrackOrTheRacesAISetup) {
    VehicleSlot& local = AddCar(0, kControlLocal);
    VehicleSlot& ai = AddCar(1, kControlAI);
    std::strcpy(ai.vehicleFile, "SeasonData\\Vehicles\\Small\\Small.veh");
    std::strcpy(local.setupFile, "kept.svm");
    const std::string folder = "SeasonData\\Vehicles\\Small\\";
    struct {
        const char* what;
        uint8_t own;
        std::vector<const char*> files; // in the car's folder
        int session;
        std::string chosen;
    } cases[] = {
        {"the race's AI setup", 0, {"ai.svm"}, kSessionRace, "Save\\Defaults\\Alpha_AI.svm"},
        {"the race's qualifying AI setup", 0, {"ai.svm"}, kSessionQualify, "Save\\Defaults\\Alpha_AIQ.svm"},
        {"only ai.svm, race", 1, {"ai.svm"}, kSessionRace, folder + "ai.svm"},
        {"only ai.svm, qualifying", 1, {"ai.svm"}, kSessionQualify, folder + "ai.svm"},
        {"the track's race setup",
         1,
         {"ai.svm", "alpha ring.svm", "alpha ring.race.svm"},
         kSessionRace,
         folder + "alpha ring.race.svm"},
        {"the track's setup in qualifying",
         1,
         {"ai.svm", "alpha ring.svm", "alpha ring.race.svm"},
         kSessionPractice4,
         folder + "alpha ring.svm"},
        {"none of the car's own", 1, {}, kSessionRace, "Save\\Defaults\\Alpha_AI.svm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"ai.svm", "alpha ring.svm", "alpha ring.race.svm"}) {
            fs::remove(dir_.File(std::string("SeasonData/Vehicles/Small/") + name));
        }
        for (const char* name : c.files) {
            dir_.Write(std::string("SeasonData/Vehicles/Small/") + name, "[GENERAL]\n");
        }
        gPlayerFile.vehicleSpecificAISetups.value = c.own;
        gGame.sessionType = c.session;
        gAutoLoadList.ChooseAISetups();
        EXPECT_EQ(ai.setupFile, c.chosen);
        EXPECT_STREQ(local.setupFile, "kept.svm");
    }

    // A race without AI setups falls back to its first default setup; a scene without a race has none.
    gPlayerFile.vehicleSpecificAISetups.value = 0;
    char path[64];
    gGameDatabase.Clear();
    EXPECT_EQ(gAutoLoadList.GetAISettingsPath(path, sizeof path), 1);
    EXPECT_STREQ(path, "");
    NameTreeNode* races = gGameDatabase.Add("SeasonRaces", nullptr, nullptr, nullptr);
    NameTreeNode* alpha = gGameDatabase.Add("Alpha", nullptr, nullptr, races);
    gGameDatabase.Add("SettingsCopy", "First.svm", nullptr, alpha);
    gGameDatabase.Add("SettingsCopy", "Second.svm", nullptr, alpha);
    EXPECT_EQ(gAutoLoadList.GetAISettingsPath(path, sizeof path), 0);
    EXPECT_STREQ(path, "Save\\First.svm");
    gAutoLoadList.ApplyForCars(1);
    EXPECT_STREQ(ai.setupFile, "Save\\First.svm");
    EXPECT_STREQ(local.setupFile, "kept.svm");
}

TEST(TitleCaseTest, LettersAfterLettersAreSmallAndOthersCapital) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"demo circuit", "Demo Circuit"},
                 {"ALPHA RING", "Alpha Ring"},
                 {"o'hare 2x", "O'Hare 2X"},
                 {"1st-track", "1St-Track"},
                 {"", ""},
                 {"\xe9t\xe9", "\xe9T\xe9"}};
    for (const auto& c : cases) {
        EXPECT_EQ(ToTitleCase(c.in), c.out) << c.in;
    }
}

} // namespace
