/*
 * Checks, through real files and the real globals, how car files are found and what a
 * VehicleFileContext is filled with. The fixture points the season and vehicle folders at a
 * temporary directory and builds a small race tree; each test then writes files or sets globals
 * before calling the loader. The order matters, because a context reflects the race tree, player
 * file and game state at the time of the call.
 */
#include "vehicle/car_files.h"

#include <gtest/gtest.h>

#include <string>

#include "core/config.h"
#include "core/name_tree.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "session/game.h"
#include "temp_dir.h"
#include "vehicle/tire_manager.h"

namespace {

// A game folder with a tyre file, a car whose engine sits in the shared "common" folder, and a race node;
// the global state the context reads is put back afterwards.
class GameCarFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedSeason_ = gConfig.SeasonDataFolder();
        savedVehicles_ = gConfig.VehiclesFolder();
        savedState_ = gGame.state;
        savedSession_ = gGame.sessionType;
        savedMultiplier_ = gPlayerFile.fuelConsumptionMultiplier[0].value;
        // Both folders are relative, so they resolve against the temporary directory that cwd_ has
        // made current.
        gConfig.SetFolder(ConfigFolder::SeasonData, "SeasonData\\");
        gConfig.SetFolder(ConfigFolder::Vehicles, "Vehicles\\");
        gGameDatabase.Clear();
        NameTreeNode* races = gGameDatabase.Add("SeasonRaces", nullptr, nullptr, nullptr);
        race_ = gGameDatabase.Add("Oval", nullptr, nullptr, races);
    }

    void TearDown() override {
        // Brands loaded by one test live in a global manager and would otherwise still be there
        // for the next.
        gTireManager.Clear();
        gGameDatabase.Clear();
        gConfig.SetFolder(ConfigFolder::SeasonData, savedSeason_.c_str());
        gConfig.SetFolder(ConfigFolder::Vehicles, savedVehicles_.c_str());
        gGame.state = savedState_;
        gGame.sessionType = savedSession_;
        gPlayerFile.fuelConsumptionMultiplier[0].value = savedMultiplier_;
    }

    TempDir dir_;
    // Must stay declared after dir_: it needs the path at construction, and being destroyed first
    // it ends before the directory object does.
    ScopedCurrentDir cwd_{dir_.Path()};
    NameTreeNode* race_ = nullptr;
    std::string savedSeason_;
    std::string savedVehicles_;
    int savedState_ = 0;
    int savedSession_ = 0;
    int32_t savedMultiplier_ = 0;
};

TEST_F(GameCarFilesTest, TyreBrandsComeFromTheVehiclesFolder) {
    dir_.Write("SeasonData/Vehicles/Tyres/Grooved.tbc", "[COMPOUND]\nName=\"Medium\"\n");
    // Lies outside the vehicles folder, so the expected count stays 1.
    dir_.Write("SeasonData/common/Elsewhere.tbc", "[COMPOUND]\nName=\"X\"\n");
    EXPECT_EQ(LoadTireBrands(), 1);
    // The brand is found by the file's stem, in another case, not by the compound name "Medium"
    // inside it.
    EXPECT_NE(gTireManager.FindBrand("GROOVED", true), nullptr);
}

TEST_F(GameCarFilesTest, ContextReadsTheRaceThePlayerAndTheGameState) {
    const struct {
        const char* plate;
        // The null entry stands for a race with no RestrictorPlate node at all, which must read as
        // false.
        bool expected;
    } plates[] = {{"yes", true}, {"TRUE", true}, {"1", true}, {"0", false}, {"no", false}, {nullptr, false}};
    for (const auto& p : plates) {
        // Without a fresh tree, a plate from the previous round would still hang under the race.
        gGameDatabase.Clear();
        NameTreeNode* races = gGameDatabase.Add("SeasonRaces", nullptr, nullptr, nullptr);
        NameTreeNode* race = gGameDatabase.Add("Oval", nullptr, nullptr, races);
        if (p.plate != nullptr) {
            gGameDatabase.Add("RestrictorPlate", p.plate, nullptr, race);
        }
        EXPECT_EQ(GameVehicleFileContext("Oval").restrictorPlate, p.expected) << (p.plate ? p.plate : "none");
    }
    // The last round added no plate, so its tree is reused for the remaining rules.
    NameTreeNode* races = gGameDatabase.Find("SeasonRaces");
    NameTreeNode* race = races->FindChild("Oval");
    gGameDatabase.Add("RearSpoilerAngle", "12.3", nullptr, race);
    gGameDatabase.Add("Track Type", "road course", nullptr, race);
    gGame.sessionType = kSessionRace;
    gGame.state = kStateRunning;
    gPlayerFile.fuelConsumptionMultiplier[0].value = 3;

    const VehicleFileContext context = GameVehicleFileContext("Oval");
    EXPECT_TRUE(context.quiet);
    EXPECT_EQ(context.tires, &gTireManager);
    EXPECT_EQ(context.fuelConsumptionMultiplier, 3);
    EXPECT_TRUE(context.rules.hasRearSpoilerAngle);
    EXPECT_DOUBLE_EQ(context.rules.rearSpoilerAngle, 12.3);
    EXPECT_TRUE(context.rules.roadCourse);
    EXPECT_FALSE(context.rules.testDay);

    // No race of this name is in the tree, so Oval's angle and track type must not leak into it.
    const VehicleFileContext other = GameVehicleFileContext("Elsewhere");
    EXPECT_FALSE(other.rules.hasRearSpoilerAngle);
    EXPECT_FALSE(other.rules.roadCourse);
}

TEST_F(GameCarFilesTest, ACarFindsItsDataFilesLikeTheCatalogue) {
    // The engine is named without folder or extension: "V10" must resolve to V10.INI in common,
    // although the file on disk is written in lower case.
    dir_.Write("SeasonData/Vehicles/Team/Car.hdv", "[ENGINE]\nNormal=\"V10\"\n\n[GENERAL]\nMass=600\n");
    dir_.Write("SeasonData/common/v10.ini", "EngineInertia=0.07\n");
    gGame.state = kStateEnter;
    VehicleParams params;
    VehicleSetup setup;
    ASSERT_EQ(
        params.ReadFile("SeasonData\\Vehicles\\Team\\Car.hdv", setup, 0, GameVehicleFileContext("Oval")), 0);
    EXPECT_STREQ(params.normalEngineFile.Text(), "SeasonData\\common\\V10.INI");
    // The path alone would not show that the engine file was read; this value occurs only inside
    // it.
    EXPECT_DOUBLE_EQ(params.engine.engineInertia, 0.07);
}

} // namespace
