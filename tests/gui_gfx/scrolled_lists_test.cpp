// The demo menus' lists that hold more rows than their boxes show (last year's grid and results on the facts
// page, the replay's standings, the lobby's grids, the saved replays, the session monitor's running order and
// lap list, the race's results): read from the demo's screen script with a field of twenty cars (or more, or
// many replays or laps), each draws a scroll bar down its right edge, and clicks on the bar under the thumb
// bring its last row into view, for a player without a mouse wheel.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "core/config.h"
#include "game/game.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "gui/app_gizmo_man.h"
#include "gui/select_box.h"
#include "gui/weekend_flow.h"
#include "lib/menu_content_weekend.h"
#include "menu_fixture.h"
#include "scroll_bar_check.h"
#include "vehicle/dynman.h"

namespace guigfx {
namespace {

constexpr int kScrolledField = 20;
// A field larger than the race pages' lists show; the demo's profiles allow up to 104 cars.
constexpr int kLargeField = 32;

class ScrolledListsTest : public GuiDrawTest {
protected:
    void SetUp() override {
        GuiDrawTest::SetUp();
        demo_.emplace();
        profile_.emplace();
        std::filesystem::create_directory(dir_.Path() + "/Replays");
        saves_.emplace(FolderTexts{{ConfigFolder::Save, dir_.Path() + "/"},
                                   {ConfigFolder::Replay, dir_.Path() + "/Replays/"}});
        // The demo car and circuit, whose season data lists last year's whole field.
        ASSERT_GE(gVehicleList.Scan(), 1);
        gVehicleList.SelectByPrefix("DEMO.VEH");
        ASSERT_GE(gSceneList.Scan(), 1);
        gSceneList.SelectByFile("Demo.scn");
        PlayerFile profile;
        ASSERT_EQ(profile.CreatePlayer("Alpha"), 0);
        gPlayerFile.LoadFirstProfile();
        // The field the standings and the grids list.
        Field(kScrolledField);
        NewProgramMenus(app_);
        ASSERT_NO_FATAL_FAILURE(ReadDemoScript(*app_));
        app_->RefreshAll();
    }
    void TearDown() override {
        EndProgramMenus(app_);
        for (int i = 0; i < kLargeField; ++i) {
            gDynMan.slots[i].vehicle.control = kControlNone;
            gDynMan.slots[i].SetDriverName("");
            gDynMan.slots[i].scoring.Reset();
        }
        gDynMan.BuildVehicleList();
        gDynMan.vehicleCount = 0;
        ResetMouse();
        saves_.reset();
        profile_.reset();
        gGameDatabase.Clear();
        demo_.reset();
        GuiDrawTest::TearDown();
    }

    // A field of computer cars in their slots' order.
    static void Field(int cars) {
        for (int i = 0; i < cars; ++i) {
            gDynMan.slots[i].SetSlotIndex(i);
            gDynMan.slots[i].vehicle.control = kControlAI;
            gDynMan.slots[i].SetDriverName(("Driver " + std::to_string(i + 1)).c_str());
            gDynMan.slots[i].scoring.place = i + 1;
        }
        gDynMan.BuildVehicleList();
        gDynMan.vehicleCount = cars;
    }

    // One frame of the manager with the pointer at the point and the left (or right) button as given, then
    // drawn.
    Picture Frame(int x, int y, bool down, bool right = false) {
        SetPointer(x, y, down && !right);
        gHWInput.mouse.rightButton = down && right ? 1 : 0;
        app_->Update();
        app_->SetFullRedraw(true);
        EXPECT_EQ(app_->Draw(false), 0);
        return ReadTexture(gGizmoDraw.GetBBufTexture());
    }

    // The list's scroll bar driven with the pointer.
    void ExpectScrollBarReachesLastRow(SelectBoxGizmo* box) {
        guigfx::ExpectScrollBarReachesLastRow(
            box, [&] { return Frame(0, 0, false); },
            [&](int x, int y) {
                Frame(x, y, true);
                Frame(x, y, false);
            });
    }

    std::unique_ptr<AppGizmoMan> app_;
    std::optional<DemoFolderScope> demo_;
    std::optional<ProfilePathScope> profile_;
    std::optional<ConfigFoldersScope> saves_;
};

TEST_F(ScrolledListsTest, AListWithRowsOutOfSightDrawsAScrollBarWhoseClicksReachItsLastRow) {
    const struct {
        const char* page;
        const char* list;
    } cases[] = {
        {"SELECTION FACTS", "SELECTION FACTS GRID"}, {"SELECTION FACTS", "SELECTION FACTS RESULTS"},
        {"REPLAY VIEWER", "REPLAY STANDINGS"},       {"MPHOSTGRID", "MPHOSTGRID GRID"},
        {"MPCLIENTGRID", "MPCLIENTGRID GRID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        if (std::string(c.page) == "SELECTION FACTS") {
            // Reached as the player does, from the circuit page's button.
            ASSERT_EQ(app_->DoPage("SELECTCIRCUITPAGE", GizmoMan::kTransitionNone), 1);
            Frame(0, 0, false);
            app_->SimulateClick("SELECTCIRCUITPAGE FACTS");
        } else {
            ASSERT_EQ(app_->DoPage(c.page, GizmoMan::kTransitionNone), 1);
        }
        ASSERT_STREQ(app_->GetCurrentPageName(), c.page);
        auto* box = dynamic_cast<SelectBoxGizmo*>(app_->FindGizmo(c.list));
        ASSERT_NE(box, nullptr);
        Frame(0, 0, false);
        ASSERT_GE(box->RowCount(), kScrolledField);
        ExpectScrollBarReachesLastRow(box);
    }
}

// The lists whose rows come from the saved replays, a field larger than the race pages show, and a car's
// laps.
TEST_F(ScrolledListsTest, TheReplaysTheRaceOrderItsLapsAndTheResultsScrollToTheirLastRow) {
    constexpr int kReplays = 30;
    constexpr int kLaps = 30;
    const auto saveReplays = [&] {
        // Files that do not read as replays still list, a row each.
        for (int i = 0; i < kReplays; ++i) {
            std::ofstream(dir_.Path() + "/Replays/Race " + std::to_string(10 + i) + ".Vcr") << "not a replay";
        }
    };
    const auto largeField = [] { Field(kLargeField); };
    const auto lapsOfTheLeader = [&] {
        Field(kLargeField);
        VehicleScoring& scoring = gDynMan.slots[0].scoring;
        scoring.laps = kLaps;
        scoring.lapTimes.assign(kLaps, 92.5f);
        scoring.lapPlaces.assign(kLaps, 1);
        scoring.best[0] = 92.5f;
    };
    const struct {
        const char* page;
        const char* list;
        std::function<void()> fill;
        bool lapList;
    } cases[] = {
        {"REPLAYS", "REPLAY LIST", saveReplays, false},
        {"MONITORPAGE", "RACE GRID", largeField, false},
        {"MONITORPAGE", "RACE GRID", lapsOfTheLeader, true},
        {"POST RACE MONITOR", "POST RACE GRID", largeField, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.list) + (c.lapList ? ", the leader's laps" : ""));
        c.fill();
        ASSERT_EQ(app_->DoPage(c.page, GizmoMan::kTransitionNone), 1);
        auto* box = dynamic_cast<SelectBoxGizmo*>(app_->FindGizmo(c.list));
        ASSERT_NE(box, nullptr);
        Frame(0, 0, false);
        if (c.lapList) {
            // A right click on the leader's row lists his laps.
            ASSERT_GT(box->RowCount(), 0);
            ASSERT_NE(box->Row(0), nullptr);
            const int x = (box->left + box->right) / 2;
            const int y = (box->Row(0)->top + box->Row(0)->bottom) / 2;
            Frame(x, y, true, true);
            Frame(x, y, false, true);
            ASSERT_EQ(box->RowCount(), kLaps) << box->GetRowText(0);
        }
        ExpectScrollBarReachesLastRow(box);
    }
}

} // namespace
} // namespace guigfx
