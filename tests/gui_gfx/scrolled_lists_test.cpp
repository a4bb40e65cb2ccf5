// The demo menus' lists that hold more rows than their boxes show (last year's grid and results on the facts
// page, the replay's standings, the lobby's grids): read from the demo's screen script with a field of twenty
// cars, each draws a scroll bar down its right edge, and clicks on the bar under the thumb bring its last row
// into view, for a player without a mouse wheel.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>

#include "core/config.h"
#include "game/game.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "gui/app_gizmo_man.h"
#include "gui/osc_reader.h"
#include "gui/select_box.h"
#include "gui_fixture.h"
#include "lib/menu_content_weekend.h"
#include "vehicle/dynman.h"

namespace guigfx {
namespace {

constexpr int kScrolledField = 20;
constexpr uint32_t kBarThumbColour = 0xE0E8FF;
constexpr uint32_t kBarTrackColour = 0x304060;

class ScrolledListsTest : public GuiDrawTest {
protected:
    void SetUp() override {
        GuiDrawTest::SetUp();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        savedCwd_ = cwd;
        ASSERT_EQ(chdir(VARONDA_DEMO_DIR), 0);
        savedOptions_ = gConfig.OptionsFolder();
        savedSave_ = gConfig.SaveFolder();
        savedProfile_ = gPlayerFile.GetProfilePath();
        gConfig.SetFolder(ConfigFolder::Options, (std::string(VARONDA_DEMO_DIR) + "/OPTIONS").c_str());
        gConfig.SetFolder(ConfigFolder::SeasonData, "SeasonData\\");
        gConfig.SetFolder(ConfigFolder::Vehicles, "Vehicles\\");
        gConfig.SetFolder(ConfigFolder::Tracks, "Circuits\\");
        gConfig.SetFolder(ConfigFolder::Save, (dir_.Path() + "/").c_str());
        // The demo car and circuit, whose season data lists last year's whole field.
        ASSERT_GE(gVehicleList.Scan(), 1);
        gVehicleList.SelectByPrefix("DEMO.VEH");
        ASSERT_GE(gSceneList.Scan(), 1);
        gSceneList.SelectByFile("Demo.scn");
        PlayerFile profile;
        ASSERT_EQ(profile.CreatePlayer("Alpha"), 0);
        gPlayerFile.LoadFirstProfile();
        // The field the standings and the grids list.
        for (int i = 0; i < kScrolledField; ++i) {
            gDynMan.slots[i].SetSlotIndex(i);
            gDynMan.slots[i].vehicle.control = kControlAI;
            gDynMan.slots[i].SetDriverName(("Driver " + std::to_string(i + 1)).c_str());
            gDynMan.slots[i].scoring.place = i + 1;
        }
        gDynMan.BuildVehicleList();
        gDynMan.vehicleCount = kScrolledField;
        app_ = std::make_unique<AppGizmoMan>();
        gAppGizmoMan = app_.get();
        Options_OSC_Reader reader;
        ASSERT_EQ(reader.Load(app_.get()), 0);
        app_->MarkLoaded();
        app_->RefreshAll();
    }
    void TearDown() override {
        gAppGizmoMan = nullptr;
        app_.reset();
        for (int i = 0; i < kScrolledField; ++i) {
            gDynMan.slots[i].vehicle.control = kControlNone;
            gDynMan.slots[i].SetDriverName("");
            gDynMan.slots[i].scoring.Reset();
        }
        gDynMan.BuildVehicleList();
        gDynMan.vehicleCount = 0;
        Mouse& mouse = gHWInput.mouse;
        mouse.scaledX = 0.0f;
        mouse.scaledY = 0.0f;
        mouse.leftButton = 0;
        mouse.pressedSinceTaken = 0;
        gConfig.SetFolder(ConfigFolder::Options, savedOptions_.c_str());
        gConfig.SetFolder(ConfigFolder::Save, savedSave_.c_str());
        gPlayerFile.SetProfilePath(savedProfile_.c_str());
        gGameDatabase.Clear();
        EXPECT_EQ(chdir(savedCwd_.c_str()), 0);
        GuiDrawTest::TearDown();
    }

    // One frame of the manager with the pointer at the point and the left button as given, then drawn.
    Picture Frame(int x, int y, bool down) {
        Mouse& mouse = gHWInput.mouse;
        mouse.scaledX = (static_cast<float>(x) + 0.5f) / 400.0f;
        mouse.scaledY = (static_cast<float>(y) + 0.5f) / 300.0f;
        mouse.leftButton = down ? 1 : 0;
        mouse.pressedSinceTaken = 0;
        app_->Update();
        app_->SetFullRedraw(true);
        EXPECT_EQ(app_->Draw(false), 0);
        return ReadTexture(gGizmoDraw.GetBBufTexture());
    }

    std::unique_ptr<AppGizmoMan> app_;
    std::string savedCwd_;
    std::string savedOptions_;
    std::string savedSave_;
    std::string savedProfile_;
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
        Picture drawn = Frame(0, 0, false);
        auto* box = dynamic_cast<SelectBoxGizmo*>(app_->FindGizmo(c.list));
        ASSERT_NE(box, nullptr);
        ASSERT_GE(box->RowCount(), kScrolledField);
        ASSERT_GT(box->visibleRows, 0);
        ASSERT_LT(box->visibleRows, box->RowCount()) << "the box shows every row: nothing to scroll";
        EXPECT_EQ(box->firstRow, 0);

        // The bar: its track down the box's right edge, the thumb at its top.
        int barX = 0;
        int barTop = 0;
        int barEndX = 0;
        int barBottom = 0;
        ASSERT_TRUE(box->GetPoint(0, barX, barTop) && box->GetPoint(1, barEndX, barBottom))
            << "no scroll bar";
        const int middle = barX + tools::kGridBarWidth / 2;
        EXPECT_LE(barX + tools::kGridBarWidth, box->right);
        EXPECT_EQ(At(drawn, middle, barTop + 4), kBarThumbColour)
            << std::hex << At(drawn, middle, barTop + 4);
        EXPECT_EQ(At(drawn, middle, barBottom - 4), kBarTrackColour)
            << std::hex << At(drawn, middle, barBottom - 4);
        // The rows keep left of it.
        ASSERT_NE(box->Row(0), nullptr);
        EXPECT_LE(box->Row(0)->right, barX);

        // Clicks on the track under the thumb page down until the last row shows, drawn inside the box.
        const int last = box->RowCount() - 1;
        for (int click = 0; click < box->RowCount() && box->firstRow + box->visibleRows <= last; ++click) {
            Frame(middle, barBottom - 2, true);
            Frame(middle, barBottom - 2, false);
        }
        EXPECT_EQ(box->firstRow + box->visibleRows - 1, last);
        drawn = Frame(0, 0, false);
        EXPECT_GE(box->Row(last)->top, box->top);
        EXPECT_LE(box->Row(last)->bottom, box->bottom);
        // The thumb has gone down to the track's end.
        EXPECT_EQ(At(drawn, middle, barBottom - 4), kBarThumbColour)
            << std::hex << At(drawn, middle, barBottom - 4);
    }
}

} // namespace
} // namespace guigfx
