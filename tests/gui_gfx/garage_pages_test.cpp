#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/config.h"
#include "game/hwinput.h"
#include "gui/app_gizmo_man.h"
#include "gui/garage_gizmos.h"
#include "gui/osc_reader.h"
#include "gui/vehicle_display.h"
#include "gui_fixture.h"
#include "lib/menu_content_garage.h"

namespace guigfx {
namespace {

// The demo's own screen script read by the game's manager, drawn for real: the garage's setups page as the
// player reaches it from the session monitor.
class GaragePagesTest : public GuiDrawTest {
protected:
    void SetUp() override {
        GuiDrawTest::SetUp();
        savedOptions_ = gConfig.OptionsFolder();
        gConfig.SetFolder(ConfigFolder::Options, (std::string(VARONDA_DEMO_DIR) + "/OPTIONS").c_str());
        app_ = std::make_unique<AppGizmoMan>();
        Options_OSC_Reader reader;
        ASSERT_EQ(reader.Load(app_.get()), 0);
        app_->MarkLoaded();
        app_->RefreshAll();
    }
    void TearDown() override {
        app_.reset();
        gConfig.SetFolder(ConfigFolder::Options, savedOptions_.c_str());
        Mouse& mouse = gHWInput.mouse;
        mouse.scaledX = 0.0f;
        mouse.scaledY = 0.0f;
        GuiDrawTest::TearDown();
    }
    // What the pointer at that point of the screen is over.
    Gizmo* Under(const tools::MenuPoint& point) {
        gHWInput.mouse.scaledX = (static_cast<float>(point.x) + 0.5f) / 400.0f;
        gHWInput.mouse.scaledY = (static_cast<float>(point.y) + 0.5f) / 300.0f;
        app_->ReadPointer();
        return app_->HitTest();
    }

    std::unique_ptr<AppGizmoMan> app_;
    std::string savedOptions_;
};

// The main page's car display is where the content tool puts it. From the monitor through the garage to its
// setups page: the buttons that take dropped setups (Load, Use On Track, the bin) and the telemetry button
// are where the content tool puts them; the folder list draws its folder icons in the icon column left of the
// names, and the notepad its scroll bar with the thumb at the top of the track.
TEST_F(GaragePagesTest, TheSetupsPageTakesDroppedSetupsAndShowsTheNotepadsScrollBar) {
    // The main page holds the player's car right of its buttons.
    auto* car = dynamic_cast<MainPageVehicleDisplay*>(app_->FindGizmo("MAIN CAR"));
    ASSERT_NE(car, nullptr);
    const tools::GarageBox carBox = tools::MainPageCarDisplay();
    EXPECT_EQ(Under({carBox.left + carBox.width / 2, carBox.top + carBox.height / 2}), car);

    ASSERT_EQ(app_->DoPage("MONITORPAGE", GizmoMan::kTransitionNone), 1);
    app_->SimulateClick("MONITOR GARAGE");
    ASSERT_STREQ(app_->GetCurrentPageName(), "GARAGE");
    app_->SimulateClick("GARAGE SETUPS ENTRY");
    ASSERT_STREQ(app_->GetCurrentPageName(), "GARAGE SETUPS");

    struct Case {
        tools::MenuPoint point;
        const char* name;
        bool takesSetups;
    };
    const Case cases[] = {
        {tools::GarageLoadButton(), "GARAGE LOAD", true},
        {tools::GarageAutoLoadButton(), "GARAGE AUTOLOAD", true},
        {tools::GarageBinButton(), "GARAGE BIN", true},
        {tools::GarageDeleteButton(), "GARAGE DELETE", false},
        {tools::GarageTelemetryButton(), "GARAGE TELEMETRY", false},
    };
    for (const Case& c : cases) {
        Gizmo* under = Under(c.point);
        ASSERT_NE(under, nullptr) << c.name;
        EXPECT_EQ(under, app_->FindGizmo(c.name)) << c.name;
        EXPECT_EQ(under->CanDrop(kSetupDragType), c.takesSetups) << c.name;
    }

    auto* notes = dynamic_cast<GarageNotepad*>(app_->FindGizmo("GARAGE NOTES"));
    auto* folders = dynamic_cast<SetupFolderList*>(app_->FindGizmo("GARAGE FOLDERS"));
    ASSERT_TRUE(notes != nullptr && folders != nullptr);
    EXPECT_TRUE(notes->HasScrollBar());
    const tools::GarageBox box = tools::GarageNotepadBox();
    EXPECT_EQ(notes->scrollRight, box.left + box.width);
    EXPECT_GT(notes->trackLength, 0);
    EXPECT_EQ(notes->textWidth, notes->scrollLeft - 2 * GarageNotepad::kMargin - box.left);
    EXPECT_EQ(folders->rowTranslate, 0);

    app_->SetFullRedraw(true);
    ASSERT_EQ(app_->Draw(false), 0);
    const Picture drawn = ReadTexture(gGizmoDraw.GetBBufTexture());
    const int thumbX = (notes->scrollLeft + notes->scrollRight) / 2;
    EXPECT_EQ(At(drawn, thumbX, notes->scrollTop + GarageNotepad::kThumbHeight / 2), 0x6080B0u)
        << std::hex << At(drawn, thumbX, notes->scrollTop + 10);
    ASSERT_GE(folders->RowCount(), 1);
    ASSERT_GT(folders->rowHeight, 0);
    // Row 0 (".") is the chosen one when no track folder is open: the lit folder, left of the name.
    const int rowTop = folders->top + folders->topMargin + folders->extraTopOffset;
    int lit = 0;
    for (int y = rowTop; y < rowTop + folders->rowHeight; ++y) {
        for (int x = folders->left; x < folders->left + kSetupIconColumn; ++x) {
            lit += At(drawn, x, y) == 0xFFD040u || At(drawn, x, y) == 0xC8A050u ? 1 : 0;
        }
    }
    EXPECT_GT(lit, 40) << "a folder icon in the icon column";
}

} // namespace
} // namespace guigfx
