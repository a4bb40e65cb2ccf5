/*
 * Builds a small throwaway game folder on disk and points the configuration, catalogues and
 * profile at it, so garage tests run on known cars, tracks and setups. The scratch folder becomes
 * the current folder before SetUp runs, which is what lets the relative paths used here resolve
 * inside it. SetUp saves the old settings first, then writes the files, redirects the folders,
 * scans, and finally fills in the profile; the scans need both the files and the folders in place.
 * TearDown empties the garage state and the catalogues before it restores the saved values. The
 * helper methods read back what a test left on disk or in the setup browser.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/name_tree.h"
#include "core/text_file.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "session/game.h"
#include "slots_fixture.h"
#include "temp_dir.h"
#include "vehicle/auto_load_list.h"
#include "vehicle/garage_browser.h"
#include "vehicle/garage_setup.h"
#include "vehicle/tire_manager.h"

// The garage's game folder, shared by the garage's suites.
namespace garage_test {

namespace fs = std::filesystem;

// These three paths are relative to the current folder and share Save\Tester. SetUp writes the
// profile under the same path spelled with forward slashes, so a change here must be made there
// too.
constexpr char kProfile[] = "Save\\Tester\\Tester.PLR";
constexpr char kRoot[] = "Save\\Tester\\Settings\\";
constexpr char kWorkingCopy[] = "Save\\Tester\\tempGarage.svm";

// Three tracks: Alpha (settings folder "alpha ring", two default setups and AI setups), Beta (one default
// setup, no folder name of its own) and Gamma (no race in the database).
constexpr char kAlphaRace[] = "Alpha\n{\n"
                              "  SettingsFolder = alpha ring\n"
                              "  SettingsCopy = Defaults\\Alpha_Race.svm\n"
                              "  SettingsCopy = Defaults\\Alpha_Qual.svm\n"
                              "  SettingsAI = Defaults\\Alpha_AI.svm\n"
                              "  SettingsAIQual = Defaults\\Alpha_AIQ.svm\n"
                              "}\n";
constexpr char kBetaRace[] = "Beta\n{\n  SettingsCopy = Beta.svm\n}\n";

// A game folder of its own: the demo car and a small second car in the catalogue with their tyres, the
// three tracks, the default setups in the save folder, and the profile "Save\Tester\Tester.PLR" on Alpha
// with "Default Player Setup" on. Every global it changes is put back.
class GarageTest : public SlotsTest {
protected:
    // The old values are saved before the first ASSERT: a fatal failure leaves SetUp at once and
    // skips the test body, but gtest still runs TearDown, which then has the values to put back.
    void SetUp() override {
        SlotsTest::SetUp();
        for (ConfigFolder folder : kFolders) {
            savedFolders_.emplace_back(gConfig.Folder(folder));
        }
        saved_.scene = gPlayerFile.sceneDescription.value.Text();
        saved_.vehicle = gPlayerFile.vehicleFile.value.Text();
        saved_.defaultSetup = gPlayerFile.defaultPlayerSetup.value;
        saved_.ownAISetups = gPlayerFile.vehicleSpecificAISetups.value;
        saved_.units = gPlayerFile.measurementUnits.value;
        saved_.speedUnits = gPlayerFile.speedUnits.value;

        // The current folder is already the scratch folder here, so the demo path has to be
        // absolute to be found.
        const fs::path demo = fs::path(VARONDA_DEMO_DIR) / "SeasonData/Vehicles/Demo";
        // A recursive copy creates the target folder itself but not its parents, so the parent is
        // made first.
        fs::create_directories(dir_.File("SeasonData/Vehicles"));
        fs::copy(demo, dir_.File("SeasonData/Vehicles/Demo"), fs::copy_options::recursive);
        // The demo car alone: the rest of the demo field's vehicle files go.
        for (const fs::directory_entry& entry :
             fs::directory_iterator(dir_.File("SeasonData/Vehicles/Demo"))) {
            const std::string name = entry.path().filename().string();
            if (entry.path().extension() == ".veh" && name != "Demo.veh") {
                fs::remove(entry.path());
            }
        }
        dir_.Write("SeasonData/Vehicles/Small/Small.veh", "HDVehicle=\"Small.hdv\"\nClasses=\"Club\"\n");
        dir_.Write("SeasonData/Vehicles/Small/Small.hdv",
                   "[GENERAL]\nMass=500\nTireBrand=\"Grooved\"\nFuelRange=(1,1,50) FuelSetting=9\n");
        // Gamma gets a .scn but no .gdb, and still counts among the three scenes expected from the
        // scan below.
        dir_.Write("SeasonData/Tracks/Alpha/Alpha.scn", "");
        dir_.Write("SeasonData/Tracks/Alpha/Alpha.gdb", kAlphaRace);
        dir_.Write("SeasonData/Tracks/Beta/Beta.scn", "");
        dir_.Write("SeasonData/Tracks/Beta/Beta.gdb", kBetaRace);
        dir_.Write("SeasonData/Tracks/Gamma/Gamma.scn", "");
        for (const char* name : {"Alpha_Race", "Alpha_Qual", "Alpha_AI", "Alpha_AIQ"}) {
            // The notes of a default setup hold its own file name, so a test can tell from the
            // content which one was copied or loaded. "Alpha_Qual", for example, becomes
            // Save/Defaults/Alpha_Qual.svm with Notes="Alpha_Qual".
            dir_.Write(std::string("Save/Defaults/") + name + ".svm",
                       std::string("[GENERAL]\nNotes=\"") + name + "\"\n");
        }
        // Lies directly in Save and not in Defaults, to match the bare "Beta.svm" in Beta's race
        // entry.
        dir_.Write("Save/Beta.svm", "[GENERAL]\nNotes=\"Beta\"\n");
        dir_.Write("Save/Tester/Tester.PLR", "");

        // Vehicles and Tracks are given without the season data folder in front, although their
        // files were written below it; Save sits beside it in the game folder.
        gConfig.SetFolder(ConfigFolder::SeasonData, "SeasonData\\");
        gConfig.SetFolder(ConfigFolder::Vehicles, "Vehicles\\");
        gConfig.SetFolder(ConfigFolder::Tracks, "Tracks\\");
        gConfig.SetFolder(ConfigFolder::Save, "Save\\");
        gGameDatabase.Clear();
        ASSERT_EQ(gSceneList.Scan(), 3);
        // The scene list's selection and the profile's scene setting further down must name the
        // same track.
        gSceneList.SelectByName("Alpha");
        ASSERT_EQ(gVehicleList.Scan(), 2);
        ASSERT_EQ(LoadTireBrands(), 1);

        gPlayerFile.SetProfilePath(kProfile);
        gPlayerFile.sceneDescription.Set("Alpha");
        // Any letter case names the catalogue's entry.
        gPlayerFile.vehicleFile.Set("seasondata\\vehicles\\demo\\demo.veh");
        gPlayerFile.defaultPlayerSetup.value = 1;
        gPlayerFile.vehicleSpecificAISetups.value = 0;
        gPlayerFile.measurementUnits.value = 0;
        gPlayerFile.speedUnits.value = 1;
        gGame.sessionType = kSessionRace;
        gAutoLoadList.Clear();
    }

    void TearDown() override {
        gAutoLoadList.Clear();
        gPlayerFile.SetProfilePath("");
        gSetupBrowser.ResetToSettingsFolder();
        gGarageSetup.ClearCar();
        gGarageSetup.unitSystem = 0;
        gGarageSetup.SetUnitLabels(nullptr);
        gGarageSetup.dirty = 0;
        for (int i = 0; i < 3; ++i) {
            gGarageSetup.estimateLabels[i][0] = '\0';
            gGarageSetup.estimateValues[i][0] = '\0';
        }
        gTireManager.Clear();
        // The rescans must come while the season data folder names one that does not exist, so
        // that the catalogues keep no entries for scratch files. Restoring the real folders first
        // would make the scans read those instead.
        gConfig.SetFolder(ConfigFolder::SeasonData, "NoSuchFolder\\");
        gVehicleList.Scan();
        gSceneList.Scan();
        gVehicleList.SetCurrentIndex(0);
        gSceneList.SetCurrentIndex(0);
        gGameDatabase.Clear();
        for (size_t i = 0; i < std::size(kFolders); ++i) {
            // Relies on savedFolders_ having been filled in the order of kFolders, one entry for
            // each.
            gConfig.SetFolder(kFolders[i], savedFolders_[i].c_str());
        }
        gPlayerFile.sceneDescription.Set(saved_.scene.c_str());
        gPlayerFile.vehicleFile.Set(saved_.vehicle.c_str());
        gPlayerFile.defaultPlayerSetup.value = saved_.defaultSetup;
        gPlayerFile.vehicleSpecificAISetups.value = saved_.ownAISetups;
        gPlayerFile.measurementUnits.value = saved_.units;
        gPlayerFile.speedUnits.value = saved_.speedUnits;
        SlotsTest::TearDown();
    }

    // Whole content of a file of the game folder ("" when it cannot be read).
    std::string Content(const std::string& relative) const { return ReadAll(dir_.File(relative)); }
    bool Exists(const std::string& relative) const { return fs::exists(dir_.File(relative)); }
    // The names in a folder of the game folder, sorted.
    std::vector<std::string> Listing(const std::string& relative) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_.File(relative))) {
            names.push_back(entry.path().filename().string());
        }
        // A directory iterator gives its entries in no specified order, so a test could not
        // compare the list without sorting it. Subfolders are listed by name but not entered.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Keeps the browser's own order, unlike Listing, so tests can check that order as well. The
    // names are copied into strings and stay valid when the browser's list changes.
    std::vector<std::string> BrowserFiles() const {
        std::vector<std::string> names;
        for (int i = 0; i < gSetupBrowser.GetFileCount(); ++i) {
            names.emplace_back(gSetupBrowser.GetFileName(i));
        }
        return names;
    }

    // Both the saving and the restoring loop run over this array, so a further folder redirected
    // in SetUp only has to be added here to be put back.
    static constexpr ConfigFolder kFolders[] = {ConfigFolder::SeasonData, ConfigFolder::Vehicles,
                                                ConfigFolder::Tracks, ConfigFolder::Save};
    // The order of these two members matters: cwd_ is built from dir_'s path, and being declared
    // later it is destroyed first, while the scratch folder's object still exists.
    TempDir dir_;
    ScopedCurrentDir cwd_{dir_.Path()};
    std::vector<std::string> savedFolders_;
    // Profile values as they were before SetUp changed them. The texts are held as strings of
    // their own because the settings they come from are overwritten during the test.
    struct {
        std::string scene;
        std::string vehicle;
        uint8_t defaultSetup = 0;
        uint8_t ownAISetups = 0;
        int32_t units = 0;
        uint8_t speedUnits = 0;
    } saved_;
};

} // namespace garage_test
