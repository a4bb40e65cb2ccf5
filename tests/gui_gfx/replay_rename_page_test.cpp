#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "game/hwinput.h"
#include "gui/app_gizmo_man.h"
#include "gui/osc_reader.h"
#include "gui/text_input_gizmos.h"
#include "lib/menu_content_replays.h"
#include "menu_fixture.h"

namespace guigfx {
namespace {

namespace fs = std::filesystem;

// The demo's replay pages, read by the game's manager from the demo options folder, over a replay folder
// with one replay, driven frame by frame as the front end runs them.
class ReplayRenamePageTest : public GuiDrawTest {
protected:
    void SetUp() override {
        GuiDrawTest::SetUp();
        menus_ = std::make_unique<DemoMenusScope>(dir_.Path());
        replays_.emplace(FolderTexts{{ConfigFolder::Replay, "REPLAYS\\"}});
        fs::create_directory(dir_.File("REPLAYS"));
        // The list takes any file of the kind; the rename does not read it.
        std::ofstream(dir_.File("REPLAYS/Sunday.Vcr"), std::ios::binary) << "a race";
        NewProgramMenus(app_);
    }
    void TearDown() override {
        EndProgramMenus(app_);
        ResetMouse();
        gHWInput.keyboard.eventCount = 0;
        replays_.reset();
        menus_.reset();
        GuiDrawTest::TearDown();
    }

    // One frame of the manager with the pointer at (x, y), the left button as given and these key events.
    void Frame(tools::MenuPoint at, bool down, const std::vector<uint16_t>& keys = {}) {
        SetPointer(at, down);
        Keyboard& keyboard = gHWInput.keyboard;
        keyboard.eventCount = 0;
        for (uint16_t code : keys) {
            keyboard.AddEvent(code);
        }
        app_->Update();
        keyboard.eventCount = 0;
    }
    void Click(tools::MenuPoint at) {
        Frame(at, true);
        Frame(at, false);
    }
    void DrawPage() {
        app_->SetFullRedraw(true);
        EXPECT_EQ(app_->Draw(false), 0);
    }

    std::unique_ptr<AppGizmoMan> app_;
    std::unique_ptr<DemoMenusScope> menus_;
    std::optional<ConfigFoldersScope> replays_;
};

// The rename page's name typed on and ended with Enter renames the replay as the page's Rename button does,
// to the name as typed, and the replay list comes back.
TEST_F(ReplayRenamePageTest, ANameTypedAndEndedWithEnterRenamesTheReplay) {
    Options_OSC_Reader reader;
    ASSERT_EQ(reader.Load(app_.get()), 0);
    app_->MarkLoaded();
    app_->RefreshAll();
    ASSERT_EQ(app_->DoPage("REPLAYS", GizmoMan::kTransitionNone), 1);
    const tools::ReplayPagePoints page = tools::ReplayPage();
    DrawPage();
    Frame(page.firstRow, false);
    Click(page.firstRow);
    Click(page.renameButton);
    ASSERT_STREQ(app_->GetCurrentPageName(), "REPLAY RENAME");
    auto* field = dynamic_cast<TextInputGizmo*>(app_->FindGizmo("REPLAY NEW NAME"));
    ASSERT_NE(field, nullptr);
    DrawPage();
    Frame(page.nameField, false);
    Click(page.nameField);
    ASSERT_NE(field->editing, 0) << "the click put the keys into the field";
    // M o n d a y
    const std::vector<uint16_t> monday = {50 | Keyboard::kShift, 24, 49, 32, 30, 21};
    Frame(page.nameField, false, monday);
    ASSERT_STREQ(field->GetText(), "Monday");
    Frame(page.nameField, false, {GizmoMan::kKeyEnter});

    EXPECT_EQ(field->editing, 0) << "Enter ended the typing";
    EXPECT_STREQ(app_->GetCurrentPageName(), "REPLAYS");
    EXPECT_TRUE(fs::exists(dir_.File("REPLAYS/Monday.Vcr")));
    EXPECT_FALSE(fs::exists(dir_.File("REPLAYS/Sunday.Vcr")));
}

} // namespace
} // namespace guigfx
