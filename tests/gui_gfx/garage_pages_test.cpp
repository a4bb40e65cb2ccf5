#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "game/game_clock.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "gui/app_gizmo_man.h"
#include "gui/garage_gizmos.h"
#include "gui/text_input_gizmos.h"
#include "gui/vehicle_display.h"
#include "lib/menu_content_garage.h"
#include "lib/menu_content_weekend.h"
#include "menu_fixture.h"
#include "vehicle/garage_browser.h"

namespace guigfx {
namespace {

// The demo's own screen script read by the game's manager, drawn for real: the garage's setups page as the
// player reaches it from the session monitor.
class GaragePagesTest : public DemoScriptTest {
protected:
    // One frame of the manager with the pointer at the point and the left button as given, then drawn.
    Picture Frame(const tools::MenuPoint& point, bool down) {
        SetPointer(point, down);
        app_->Update();
        app_->SetFullRedraw(true);
        EXPECT_EQ(app_->Draw(false), 0);
        return ReadTexture(gGizmoDraw.GetBBufTexture());
    }
    // What the pointer at that point of the screen is over.
    Gizmo* Under(const tools::MenuPoint& point) {
        SetPointer(point);
        app_->ReadPointer();
        return app_->HitTest();
    }
    // The garage's setups page, reached from the session monitor as the player reaches it.
    void OpenSetupsPage() {
        ASSERT_EQ(app_->DoPage("MONITORPAGE", GizmoMan::kTransitionNone), 1);
        app_->SimulateClick("MONITOR GARAGE");
        app_->SimulateClick("GARAGE SETUPS ENTRY");
        ASSERT_STREQ(app_->GetCurrentPageName(), "GARAGE SETUPS");
    }
};

// The profile "Tester" with one setup, "Wet1", saved for its track "Alpha", whose folder is the one open, as
// the garage opens it; the profile, its track and the browser's folder are put back when it goes.
class OneSetupInAlpha {
public:
    explicit OneSetupInAlpha(TempDir& dir) {
        dir.Write("Save/Tester/Tester.PLR", "");
        dir.Write("Save/Tester/Settings/Alpha/Wet1.svm", "[GENERAL]\nNotes=\"Wet\"\n");
        gPlayerFile.SetProfilePath("Save\\Tester\\Tester.PLR");
        gPlayerFile.sceneDescription.Set("Alpha");
        gSetupBrowser.ResetToSettingsFolder();
        gSetupBrowser.EnterFolder("Alpha");
    }
    ~OneSetupInAlpha() {
        gPlayerFile.sceneDescription.Set(scene_.c_str());
        gPlayerFile.SetProfilePath("");
        gSetupBrowser.ResetToSettingsFolder();
    }
    OneSetupInAlpha(const OneSetupInAlpha&) = delete;
    OneSetupInAlpha& operator=(const OneSetupInAlpha&) = delete;

private:
    const std::string scene_ = gPlayerFile.sceneDescription.value.Text();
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

// Pixels of one colour in a rectangle of the picture.
int Count(const Picture& picture, int left, int top, int right, int bottom, uint32_t colour) {
    int n = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            n += At(picture, x, y) == colour ? 1 : 0;
        }
    }
    return n;
}

// A setup saved for the profile's track, on the setups page as the player reaches it: the folder list names
// its folders and the setup list the setup (white, right of the icons, in the list's panel), the notepad its
// panel; a click on the setup's row chooses it (the yellow font), which lets Load and Delete work.
TEST_F(GaragePagesTest, TheSetupListsNameTheirRowsAndAClickOnARowChoosesIt) {
    DemoMenusScope menus(dir_.Path());
    const OneSetupInAlpha wet1(dir_);
    ASSERT_NO_FATAL_FAILURE(OpenSetupsPage());
    auto* folders = dynamic_cast<SetupFolderList*>(app_->FindGizmo("GARAGE FOLDERS"));
    auto* files = dynamic_cast<SetupFileList*>(app_->FindGizmo("GARAGE FILES"));
    auto* load = app_->FindGizmo("GARAGE LOAD");
    auto* remove = app_->FindGizmo("GARAGE DELETE");
    ASSERT_TRUE(folders != nullptr && files != nullptr && load != nullptr && remove != nullptr);
    EXPECT_EQ(files->left, tools::kMenuListLefts[1]);
    ASSERT_EQ(folders->RowCount(), 2);
    EXPECT_STREQ(folders->GetSelectedText(), "Alpha");
    ASSERT_EQ(files->RowCount(), 1);
    ASSERT_STREQ(files->GetRowText(0), "Wet1");
    const PictureEntry* icon = app_->LoadSurface(kFileIcon, false);
    ASSERT_NE(icon, nullptr);
    ASSERT_GE(files->rowHeight, icon->Height()) << "each row as tall as its icon";

    struct Row {
        int top;
        int nameLeft;
        int nameRight;
    };
    auto row = [](const SelectBoxGizmo& list, int n) {
        const int top = list.top + list.topMargin + list.extraTopOffset + n * list.rowHeight;
        return Row{top, list.left + kSetupIconColumn, list.right};
    };
    const Row setup = row(*files, 0);
    const tools::MenuPoint onSetup = {(setup.nameLeft + setup.nameRight) / 2,
                                      setup.top + files->rowHeight / 2};
    constexpr uint32_t kName = 0xFFFFFF;
    constexpr uint32_t kChosenName = 0xFFD040;
    constexpr uint32_t kPanel = 0x101A2C;

    Picture drawn = Frame(onSetup, false);
    EXPECT_TRUE(load->IsDisabled() && remove->IsDisabled()) << "no setup chosen yet";
    EXPECT_GT(Count(drawn, setup.nameLeft, setup.top, setup.nameRight, setup.top + files->rowHeight, kName),
              20)
        << "the setup's name";
    // "." and the track's folder, which is the chosen one.
    const Row dot = row(*folders, 0);
    const Row track = row(*folders, 1);
    EXPECT_GT(Count(drawn, dot.nameLeft, dot.top, dot.nameRight, dot.top + folders->rowHeight, kName), 0);
    EXPECT_GT(
        Count(drawn, track.nameLeft, track.top, track.nameRight, track.top + folders->rowHeight, kChosenName),
        20)
        << "the open folder's name";
    // The notepad's panel under the lists.
    const tools::GarageBox notes = tools::GarageNotepadBox();
    EXPECT_EQ(At(drawn, notes.left + notes.width / 2, notes.top + notes.height / 2), kPanel);

    Frame(onSetup, true);
    drawn = Frame(onSetup, false);
    EXPECT_STREQ(files->GetSelectedText(), "Wet1");
    EXPECT_FALSE(load->IsDisabled());
    EXPECT_FALSE(remove->IsDisabled());
    EXPECT_GT(
        Count(drawn, setup.nameLeft, setup.top, setup.nameRight, setup.top + files->rowHeight, kChosenName),
        20)
        << "the chosen setup's name";
}

// Enter typed into the notepad starts a new line of the notes and the typing goes on there: the page's Enter,
// which saves the setup from the name field, is not pressed, so nothing is saved and no question about an
// existing setup comes up. Enter in the name field still saves, with the notes as typed.
TEST_F(GaragePagesTest, EnterInTheNotepadStartsANewLineWhileEnterInTheNameFieldSaves) {
    DemoMenusScope menus(dir_.Path());
    const OneSetupInAlpha wet1(dir_);
    // The notes, the name field, the frame time and the keys put back however the test ends.
    struct PutBack {
        double frameTime = gClock.frameTime;
        ~PutBack() {
            gGarageSetup.notes.Assign("");
            gTextInputs.setupSaveName[0] = '\0';
            gClock.frameTime = frameTime;
            gHWInput.keyboard.eventCount = 0;
        }
    } putBack;
    gGarageSetup.notes.Assign("");
    // A second a frame: no press is the second of a double click, so each press gives the focus.
    gClock.frameTime = 1.0;
    ASSERT_NO_FATAL_FAILURE(OpenSetupsPage());
    auto* notes = dynamic_cast<GarageNotepad*>(app_->FindGizmo("GARAGE NOTES"));
    ASSERT_NE(notes, nullptr);
    const std::string saved = dir_.File("Save/Tester/Settings/Alpha/Fast.svm");

    Keyboard& keyboard = gHWInput.keyboard;
    // One frame with the pointer at the point, the left button as given and these keys.
    const auto frame = [&](const tools::MenuPoint& point, bool down, const std::vector<uint16_t>& keys) {
        SetPointer(point, down);
        keyboard.eventCount = 0;
        for (const uint16_t key : keys) {
            keyboard.AddEvent(key);
        }
        app_->Update();
        keyboard.eventCount = 0;
    };
    const auto click = [&](const tools::MenuPoint& point) {
        frame(point, true, {});
        frame(point, false, {});
    };
    constexpr uint16_t kEnter = GizmoMan::kKeyEnter;
    // "Fast" into the name field, then "abc", Enter and "def" into the notepad, Enter in a frame of its own
    // and in the same frame as the keys around it.
    click(tools::GarageNameField());
    frame(tools::GarageNameField(), false, {33 | Keyboard::kShift, 30, 31, 20});
    ASSERT_STREQ(gTextInputs.setupSaveName, "Fast");
    const tools::MenuPoint onNotes = tools::GarageNotepadPoint();
    const std::vector<std::vector<std::vector<uint16_t>>> typings = {
        {{30, 48, 46}, {kEnter}, {32, 18, 33}},
        {{30, 48, 46, kEnter, 32, 18, 33}},
    };
    for (const auto& typing : typings) {
        gGarageSetup.notes.Assign("");
        click(onNotes);
        ASSERT_EQ(app_->GetKeyboardFocus(), notes);
        for (const std::vector<uint16_t>& keys : typing) {
            frame(onNotes, false, keys);
        }
        EXPECT_STREQ(gGarageSetup.notes.Text(), "abc\xff"
                                                "def");
        EXPECT_EQ(app_->GetKeyboardFocus(), notes);
        EXPECT_STREQ(app_->GetCurrentPageName(), "GARAGE SETUPS");
        EXPECT_FALSE(std::filesystem::exists(saved)) << "saved without being asked to";
    }

    click(tools::GarageNameField());
    frame(tools::GarageNameField(), false, {kEnter});
    ASSERT_TRUE(std::filesystem::exists(saved));
    EXPECT_NE(ReadAll(saved).find("Notes=\"abc\xff"
                                  "def\"\n"),
              std::string::npos);
    EXPECT_STREQ(app_->GetCurrentPageName(), "GARAGE SETUPS");
}

} // namespace
} // namespace guigfx
