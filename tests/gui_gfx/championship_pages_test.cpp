// The championship's main page and its statistics page, read from the demo menus over the demo catalogue, for
// a profile whose career is saved to and read back from its career file as the game does between runs.
#include <gtest/gtest.h>

#include <strings.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "game/career.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "gui/app_gizmo_man.h"
#include "gui/osc_reader.h"
#include "gui/select_box.h"
#include "gui_fixture.h"
#include "platform/files.h"

namespace guigfx {
namespace {

class ChampionshipPagesTest : public GuiDrawTest {
protected:
    void SetUp() override {
        GuiDrawTest::SetUp();
        cwd_ = std::make_unique<ScopedCurrentDir>(dir_.Path());
        for (ConfigFolder folder : kFolders) {
            saved_.emplace_back(gConfig.Folder(folder));
        }
        savedProfile_ = gPlayerFile.GetProfilePath();
        const std::string demo = VARONDA_DEMO_DIR;
        gConfig.SetFolder(ConfigFolder::Options, (demo + "/OPTIONS").c_str());
        gConfig.SetFolder(ConfigFolder::SeasonData, (demo + "/SeasonData\\").c_str());
        gConfig.SetFolder(ConfigFolder::Vehicles, "Vehicles\\");
        gConfig.SetFolder(ConfigFolder::Tracks, "Circuits\\");
        gConfig.SetFolder(ConfigFolder::Save, "Save\\");
        ASSERT_GE(gVehicleList.Scan(), 3);
        ASSERT_GE(gSceneList.Scan(), 2);
        PlayerFile profile;
        ASSERT_EQ(profile.CreatePlayer("Alpha"), 0);
        savedState_ = gSession.state;
        gSession.state = 0;
        savedScene_ = gSceneList.CurrentIndex();
        ASSERT_NO_FATAL_FAILURE(StartMenus());
    }
    void TearDown() override {
        gAppGizmoMan = nullptr;
        app_.reset();
        gSession.state = savedState_;
        gSceneList.SetCurrentIndex(savedScene_);
        for (size_t i = 0; i < saved_.size(); ++i) {
            gConfig.SetFolder(kFolders[i], saved_[i].c_str());
        }
        gPlayerFile.SetProfilePath(savedProfile_.c_str());
        gPlayerFile.career.Reset();
        cwd_.reset();
        GuiDrawTest::TearDown();
    }

    // The menus as the program starts them: the screen script, the first profile with its career, then
    // every gizmo refreshed.
    void StartMenus() {
        gAppGizmoMan = nullptr;
        app_ = std::make_unique<AppGizmoMan>();
        gAppGizmoMan = app_.get();
        Options_OSC_Reader reader;
        ASSERT_EQ(reader.Load(app_.get()), 0);
        app_->MarkLoaded();
        gPlayerFile.LoadFirstProfile();
        app_->RefreshAll();
    }

    std::vector<std::string> Rows(const char* name) {
        const auto* box = dynamic_cast<const SelectBoxGizmo*>(app_->FindGizmo(name));
        EXPECT_NE(box, nullptr) << name;
        std::vector<std::string> rows;
        for (int i = 0; box != nullptr && i < box->RowCount(); ++i) {
            rows.emplace_back(box->GetRowText(i));
        }
        return rows;
    }

    void OpenChampionship() {
        ASSERT_EQ(app_->DoPage("CHAMPIONSHIP MAIN", GizmoMan::kTransitionNone), 1);
        app_->SyncFrame();
    }

    // The statistics page, reached from the championship page with its button: the career's summary, then
    // the circuits driven.
    std::vector<std::string> Statistics() {
        OpenChampionship();
        app_->SimulateClick("CAREER STATISTICS");
        EXPECT_STREQ(app_->GetCurrentPageName(), "CAREER STATS");
        app_->SyncFrame();
        std::vector<std::string> rows = Rows("CAREER SUMMARY");
        for (const std::string& row : Rows("TRACK STATISTICS")) {
            rows.push_back(row);
        }
        app_->SimulateClick("CAREER STATS BACK");
        EXPECT_STREQ(app_->GetCurrentPageName(), "CHAMPIONSHIP MAIN");
        return rows;
    }

    static bool Has(const std::vector<std::string>& rows, const std::string& row) {
        for (const std::string& shown : rows) {
            if (shown == row) {
                return true;
            }
        }
        return false;
    }

    static constexpr ConfigFolder kFolders[] = {ConfigFolder::Options, ConfigFolder::SeasonData,
                                                ConfigFolder::Vehicles, ConfigFolder::Tracks,
                                                ConfigFolder::Save};
    std::unique_ptr<AppGizmoMan> app_;
    std::unique_ptr<ScopedCurrentDir> cwd_;
    std::vector<std::string> saved_;
    std::string savedProfile_;
    int savedState_ = 0;
    int savedScene_ = -1;
};

// A championship race changes the career after the statistics page was first seen: the page shown again
// has the race's start and places and its circuit, and after a restart, which reads the career file the
// race saved, it shows the very same rows (the circuit spelled as before).
TEST_F(ChampionshipPagesTest, TheStatisticsPageShowsTheCareerAsItStandsAndAsItIsReadAgain) {
    const std::vector<std::string> fresh = Statistics();
    EXPECT_TRUE(Has(fresh, "Starts:\t0"));
    EXPECT_TRUE(Has(fresh, "Circuit:\t-"));

    // What a race at Kestrel Ridge leaves in the career, which the championship then saves.
    gSceneList.SelectByName("Kestrel");
    gSceneList.ApplyCurrent(&gPlayerFile);
    Career& career = gPlayerFile.career;
    career.totalRaces = 1;
    career.avgStartPosition = 20.0f;
    career.avgFinishPosition = 18.0f;
    career.totalLaps = 5;
    PlayerTrackStat* kestrel = career.GetTrackStat(gPlayerFile.sceneFile.value.Text());
    ASSERT_NE(kestrel, nullptr) << gPlayerFile.sceneFile.value.Text();
    kestrel->totalNumLaps = 5;
    ASSERT_EQ(gPlayerFile.Save(), 0);

    const std::vector<std::string> afterRace = Statistics();
    for (const char* row : {"Experience (Laps):\t5", "Starts:\t1", "Avg. Starting Position:\t20.0",
                            "Avg. Finish Position:\t18.0", "Circuit:\tKestrel"}) {
        EXPECT_TRUE(Has(afterRace, row)) << row << " after the race";
    }

    ASSERT_NO_FATAL_FAILURE(StartMenus());
    EXPECT_EQ(Statistics(), afterRace) << "after a restart";
}

// The championship page after the season's last race: the player's final places and points in the
// drivers' and the constructors' standings, and no race to come; read from the career file the season
// left, as after a restart.
TEST_F(ChampionshipPagesTest, AFinishedSeasonShowsThePlayersFinalStandings) {
    // The player and a team mate of one team, the champion of another.
    const VehicleEntry* mine = gVehicleList.Entry(0);
    const VehicleEntry* mate = gVehicleList.Entry(1);
    const VehicleEntry* rival = gVehicleList.Entry(2);
    ASSERT_TRUE(mine != nullptr && mate != nullptr && rival != nullptr);
    ASSERT_EQ(strcasecmp(mine->team, mate->team), 0);
    ASSERT_NE(strcasecmp(mine->team, rival->team), 0);
    const auto driver = [](const char* header, const char* name, const VehicleEntry& car, int points,
                           int ahead, int slot, int control) {
        return std::string(header) + "\nName=\"" + name + "\"\nVehFile=\"" + car.vehicleFile.Text() +
               "\"\nRCDFile=\"\"\nFinishPosition00=1\nFinishPoints00=0\nSeasonPoints=" +
               std::to_string(points) + "\nPointsPosition=" + std::to_string(ahead) +
               "\nPolesTaken=0\nOriginalGridPosition=" + std::to_string(slot) +
               "\nCurrentGridPosition=" + std::to_string(slot) + "\nControlType=" + std::to_string(control) +
               "\nActive=1\n\n";
    };
    char name[512];
    ASSERT_EQ(gPlayerFile.GetCareerFileName(name, sizeof name), 0);
    std::ofstream(platform::NativePath(name), std::ios::binary | std::ios::trunc)
        << "[CAREER]\nTotalRaces=2\n"
        << "[CAREERSEASON]\nSeasonStatus=3\nRaceSession=1\nRaceOver=0\nCurrentRace=2\n"
        << driver("[PLAYER]", "Alpha", *mine, 12, 1, 2, 0)
        << driver("[OPPONENT00]", "Ada Lane", *rival, 20, 0, 0, 1)
        << driver("[OPPONENT01]", "Bo Reed", *mate, 4, 2, 1, 1) << "\n";
    ASSERT_NO_FATAL_FAILURE(StartMenus());
    ASSERT_EQ(gPlayerFile.career.GetSeasonStatus(), CareerSeason::kStatusFinished);

    OpenChampionship();
    EXPECT_EQ(Rows("SEASON SUMMARY"),
              (std::vector<std::string>{"Selected Player:\tAlpha", "", "Drivers Position/Points:\t2/12", "",
                                        "Constructors Position/Points:\t2/16", "", "Next Race:\t-"}));
}

// The profile page's record, shown again after a race changed the career, has the race's start and places.
TEST_F(ChampionshipPagesTest, TheProfilePagesRecordShowsTheCareerAsItStands) {
    const auto record = [this] {
        EXPECT_EQ(app_->DoPage("PROFILES", GizmoMan::kTransitionNone), 1);
        app_->SyncFrame();
        std::vector<std::string> rows = Rows("PROFILE RECORD");
        EXPECT_EQ(app_->DoPage("OPTIONS", GizmoMan::kTransitionNone), 1);
        app_->SyncFrame();
        return rows;
    };
    EXPECT_TRUE(Has(record(), "Starts:\t0"));

    Career& career = gPlayerFile.career;
    career.totalRaces = 1;
    career.avgStartPosition = 20.0f;
    career.avgFinishPosition = 18.0f;
    career.totalLaps = 5;
    ASSERT_EQ(gPlayerFile.Save(), 0);

    const std::vector<std::string> afterRace = record();
    for (const char* row : {"Experience (Laps):\t5", "Starts:\t1", "Avg. Starting Position:\t20.0",
                            "Avg. Finish Position:\t18.0"}) {
        EXPECT_TRUE(Has(afterRace, row)) << row << " after the race";
    }
}

} // namespace
} // namespace guigfx
