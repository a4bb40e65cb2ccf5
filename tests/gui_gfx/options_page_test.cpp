#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "game/game_clock.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "gui/app_gizmo_man.h"
#include "gui/control_bindings.h"
#include "gui/credits_animation.h"
#include "gui/option_spin_boxes.h"
#include "gui/osc_reader.h"
#include "gui/profile_gizmos.h"
#include "gui/text_input_gizmos.h"
#include "lib/images.h"
#include "lib/menu_content.h"
#include "lib/menu_content_controls.h"
#include "lib/menu_content_credits.h"
#include "lib/menu_content_options.h"
#include "menu_fixture.h"
#include "scoped_env.h"

namespace guigfx {
namespace {

// Glyph pixels of a colour inside a gizmo's rectangle.
int CountColour(const Picture& picture, const Gizmo& gizmo, uint32_t colour) {
    int count = 0;
    for (int y = gizmo.top; y < gizmo.bottom; ++y) {
        for (int x = gizmo.left; x < gizmo.right; ++x) {
            count += At(picture, x, y) == colour ? 1 : 0;
        }
    }
    return count;
}

// The demo's profile page, read by the game's manager from the demo options folder over a save folder with
// two profiles, drawn for real and read back.
class OptionsPageTest : public GuiDrawTest {
protected:
    void SetUp() override {
        GuiDrawTest::SetUp();
        menus_ = std::make_unique<DemoMenusScope>(dir_.Path());
        for (const char* name : {"Alpha", "Beta"}) {
            PlayerFile profile;
            ASSERT_EQ(profile.CreatePlayer(name), 0);
        }
        NewProgramMenus(app_);
    }
    void TearDown() override {
        EndProgramMenus(app_);
        ResetMouse();
        menus_.reset();
        GuiDrawTest::TearDown();
    }

    Picture DrawPage() {
        app_->SetFullRedraw(true);
        EXPECT_EQ(app_->Draw(false), 0);
        return ReadBackBuffer();
    }
    // One frame of the manager with the pointer at (x, y) and the left button as given.
    void Frame(tools::MenuPoint at, bool down) {
        SetPointer(at, down);
        app_->Update();
    }

    std::unique_ptr<AppGizmoMan> app_;
    std::unique_ptr<DemoMenusScope> menus_;
};

TEST_F(OptionsPageTest, TheProfilePageShowsTheProfileInUseAndItsFieldAndButtons) {
    Options_OSC_Reader reader;
    ASSERT_EQ(reader.Load(app_.get()), 0);
    app_->MarkLoaded();
    gPlayerFile.LoadFirstProfile();
    app_->RefreshAll();
    ASSERT_EQ(app_->DoPage("OPTIONS", GizmoMan::kTransitionNone), 1);
    Gizmo* entry = app_->FindGizmo("OPTIONS PROFILES");
    ASSERT_NE(entry, nullptr);
    const tools::ProfilePagePoints points = tools::ProfilePage();
    EXPECT_TRUE(entry->HitTest(points.profilesEntry.x, points.profilesEntry.y));
    app_->SimulateClick("OPTIONS PROFILES");
    ASSERT_STREQ(app_->GetCurrentPageName(), "PROFILES");

    Gizmo* chooser = app_->FindGizmo("PROFILE CHOOSER");
    Gizmo* field = app_->FindGizmo("PROFILE NAME");
    Gizmo* add = app_->FindGizmo("ADD PROFILE");
    Gizmo* remove = app_->FindGizmo("DELETE PROFILE");
    ASSERT_NE(dynamic_cast<ProfileDropDown*>(chooser), nullptr);
    ASSERT_NE(dynamic_cast<TextInputGizmo*>(field), nullptr);
    ASSERT_NE(dynamic_cast<ProfileButton*>(add), nullptr);
    ASSERT_NE(dynamic_cast<ProfileButton*>(remove), nullptr);
    EXPECT_TRUE(chooser->HitTest(points.chooserBack.x, points.chooserBack.y));
    EXPECT_TRUE(chooser->HitTest(points.chooserForward.x, points.chooserForward.y));
    EXPECT_TRUE(field->HitTest(points.nameField.x, points.nameField.y));
    EXPECT_TRUE(add->HitTest(points.addButton.x, points.addButton.y));
    EXPECT_TRUE(remove->HitTest(points.deleteButton.x, points.deleteButton.y));
    for (Gizmo* gizmo : {chooser, field, add, remove}) {
        gizmo->SyncWithData();
    }
    auto* list = dynamic_cast<ProfileSpinBox*>(app_->GetUniqueGizmo(ProfileSpinBox::kIndex));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 2);
    EXPECT_FALSE(list->IsVisible()) << "the chooser shows the list";
    EXPECT_TRUE(add->IsDisabled()) << "no name typed yet";

    const Picture empty = DrawPage();
    EXPECT_EQ(At(empty, field->left + 6, field->top + 5), 0x20304Au) << "the field's frame";
    EXPECT_EQ(At(empty, add->left + 6, add->top + 5), 0x303030u) << "Add is drawn disabled";
    EXPECT_EQ(At(empty, remove->left + 6, remove->top + 5), 0x20304Au);
    const int nameGlyphs = CountColour(empty, *chooser, 0xFFFFFF);
    EXPECT_GT(nameGlyphs, 20) << "the name of the profile in use";

    // Typing a name enables Add and shows the text in the field.
    const int fieldGlyphs = CountColour(empty, *field, 0xFFFFFF);
    dynamic_cast<TextInputGizmo*>(field)->SetText("Carla");
    add->SyncWithData();
    EXPECT_FALSE(add->IsDisabled());
    const Picture typed = DrawPage();
    EXPECT_GT(CountColour(typed, *field, 0xFFFFFF), fieldGlyphs + 20) << "the typed name";
    EXPECT_EQ(At(typed, add->left + 6, add->top + 5), 0x20304Au) << "Add is drawn enabled";
}

// Blanks are not a name: a name of blanks alone is refused as an empty one is, with the notice on its page
// and no profile made, and the blanks around a real name are dropped from the profile's name and folder.
TEST_F(OptionsPageTest, ANameOfBlanksIsRefusedAndBlanksAroundANameAreDropped) {
    Options_OSC_Reader reader;
    ASSERT_EQ(reader.Load(app_.get()), 0);
    app_->MarkLoaded();
    gPlayerFile.LoadFirstProfile();
    app_->RefreshAll();
    ASSERT_EQ(app_->DoPage("OPTIONS", GizmoMan::kTransitionNone), 1);
    app_->SimulateClick("OPTIONS PROFILES");
    ASSERT_STREQ(app_->GetCurrentPageName(), "PROFILES");
    auto* field = dynamic_cast<TextInputGizmo*>(app_->FindGizmo("PROFILE NAME"));
    Gizmo* add = app_->FindGizmo("ADD PROFILE");
    auto* list = dynamic_cast<ProfileSpinBox*>(app_->GetUniqueGizmo(ProfileSpinBox::kIndex));
    ASSERT_NE(field, nullptr);
    ASSERT_NE(add, nullptr);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 2);

    for (const char* blanks : {"  ", " \t "}) {
        SCOPED_TRACE(testing::Message() << '"' << blanks << '"');
        app_->SetPopupText("");
        field->SetText(blanks);
        add->SyncWithData();
        app_->SimulateClick("ADD PROFILE");
        EXPECT_STREQ(app_->GetCurrentPageName(), ProfileButton::kExistsPage);
        EXPECT_STREQ(app_->GetPopupText(), "Profile already exists");
        EXPECT_EQ(list->Count(), 2) << "no profile made";
        ASSERT_EQ(app_->DoPage("PROFILES", GizmoMan::kTransitionNone), 1);
    }

    field->SetText(" Bo ");
    add->SyncWithData();
    app_->SimulateClick("ADD PROFILE");
    EXPECT_STREQ(app_->GetCurrentPageName(), "PROFILES");
    ASSERT_EQ(list->Count(), 3);
    EXPECT_EQ(list->NameOf(list->cursor), "Bo");
    char name[64];
    gPlayerFile.GetPlayerName(name, sizeof name);
    EXPECT_STREQ(name, "Bo");
    EXPECT_TRUE(std::filesystem::is_directory(dir_.File("Save/Bo")));
}

// Each profile in the list has its icon: its folder's own picture, the default one without. Deleting the last
// profile leads to the forced page, where the name typed makes the player's profile in place of the one the
// game made meanwhile, and Add goes on to the main menu.
TEST_F(OptionsPageTest, TheLastProfileDeletedLeadsToTheForcedPageWhereOneIsNamed) {
    ASSERT_TRUE(
        tools::WriteFileBytes(dir_.File("Save/Alpha/ProfileIcon.bmp"),
                              tools::EncodeBmp(tools::Image(8, 8, 0xFF00FF00), tools::BmpFormat::k24)));
    Options_OSC_Reader reader;
    ASSERT_EQ(reader.Load(app_.get()), 0);
    app_->MarkLoaded();
    gPlayerFile.LoadFirstProfile();
    app_->RefreshAll();
    ASSERT_EQ(app_->DoPage("OPTIONS", GizmoMan::kTransitionNone), 1);
    app_->SimulateClick("OPTIONS PROFILES");
    ASSERT_STREQ(app_->GetCurrentPageName(), "PROFILES");
    auto* list = dynamic_cast<ProfileSpinBox*>(app_->GetUniqueGizmo(ProfileSpinBox::kIndex));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 2);
    ASSERT_EQ(list->pictures.size(), 2u);
    for (int i = 0; i < list->Count(); ++i) {
        const std::string expected =
            list->NameOf(i) == "Alpha" ? "Save\\Alpha\\ProfileIcon.bmp" : "ProfileIcon_DFT.bmp";
        EXPECT_STREQ(list->pictures[static_cast<size_t>(i)]->name.Text(), expected.c_str())
            << list->NameOf(i);
        EXPECT_GT(list->pictures[static_cast<size_t>(i)]->Width(), 0) << list->NameOf(i);
    }

    app_->SimulateClick("DELETE PROFILE");
    ASSERT_STREQ(app_->GetCurrentPageName(), "PROFILES") << "one profile is left";
    app_->SimulateClick("DELETE PROFILE");
    ASSERT_STREQ(app_->GetCurrentPageName(), "POPUP_ADDPROFILE_FORCED");
    EXPECT_EQ(list->Count(), 1) << "the game's own player meanwhile";
    auto* field = dynamic_cast<TextInputGizmo*>(app_->FindGizmo("ADD PROFILE FORCED"));
    auto* add = dynamic_cast<ProfileButton*>(app_->FindGizmo("ADD PROFILE FORCED OK"));
    ASSERT_NE(field, nullptr);
    ASSERT_NE(add, nullptr);
    const tools::ProfilePagePoints points = tools::ProfilePage();
    EXPECT_TRUE(field->HitTest(points.nameField.x, points.nameField.y));
    EXPECT_TRUE(add->HitTest(points.addButton.x, points.addButton.y));
    add->SyncWithData();
    EXPECT_TRUE(add->IsDisabled()) << "no name yet";
    field->SetText("Dana");
    add->SyncWithData();
    app_->SimulateClick("ADD PROFILE FORCED OK");
    EXPECT_STREQ(app_->GetCurrentPageName(), "MAIN MENU");
    char name[64];
    gPlayerFile.GetPlayerName(name, sizeof name);
    EXPECT_STREQ(name, "Dana");
    EXPECT_EQ(list->Count(), 1) << "the game's own player gave way";
}

// A name typed into a profile page's field and ended with Enter makes the profile as the page's Add button
// does: the field ends its typing, and the button takes the name typed, also when the name and Enter came in
// one frame. The forced page then goes on to the main menu; the profile page stays.
TEST_F(OptionsPageTest, ANameTypedAndEndedWithEnterMakesTheProfileAsAddDoes) {
    constexpr uint16_t kShift = Keyboard::kShift;
    struct Case {
        const char* page;
        const char* field;
        std::vector<uint16_t> name; // scan codes
        const char* typed;
        bool enterWithTheName;
        const char* after;
    };
    const std::vector<Case> cases = {
        {"PROFILES", "PROFILE NAME", {32 | kShift, 30, 49, 30}, "Dana", false, "PROFILES"},
        {"PROFILES", "PROFILE NAME", {46 | kShift, 24, 19, 30}, "Cora", true, "PROFILES"},
        {"POPUP_ADDPROFILE_FORCED",
         "ADD PROFILE FORCED",
         {20 | kShift, 23, 34, 23},
         "Tigi",
         false,
         "MAIN MENU"},
    };
    Options_OSC_Reader reader;
    ASSERT_EQ(reader.Load(app_.get()), 0);
    app_->MarkLoaded();
    gPlayerFile.LoadFirstProfile();
    app_->RefreshAll();
    const tools::ProfilePagePoints points = tools::ProfilePage();
    Keyboard& keyboard = gHWInput.keyboard;
    // One frame of the manager with the pointer at a point, the left button as given and these key events.
    const auto frame = [&](tools::MenuPoint at, bool down, const std::vector<uint16_t>& codes) {
        Mouse& mouse = gHWInput.mouse;
        mouse.scaledX = (static_cast<float>(at.x) + 0.5f) / 400.0f;
        mouse.scaledY = (static_cast<float>(at.y) + 0.5f) / 300.0f;
        mouse.leftButton = down ? 1 : 0;
        mouse.pressedSinceTaken = 0;
        keyboard.eventCount = 0;
        for (uint16_t code : codes) {
            keyboard.AddEvent(code);
        }
        app_->Update();
        keyboard.eventCount = 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + c.typed);
        ASSERT_EQ(app_->DoPage(c.page, GizmoMan::kTransitionNone), 1);
        auto* field = dynamic_cast<TextInputGizmo*>(app_->FindGizmo(c.field));
        ASSERT_NE(field, nullptr);
        DrawPage();
        // A second away from the field: the click on it is no double click of the last case's.
        const double frameTime = gClock.frameTime;
        gClock.frameTime = 1.0;
        frame({0, 0}, false, {});
        gClock.frameTime = frameTime;
        frame(points.nameField, false, {});
        frame(points.nameField, true, {});
        frame(points.nameField, false, {});
        ASSERT_NE(field->editing, 0) << "the click put the keys into the field";
        std::vector<uint16_t> keys = c.name;
        if (c.enterWithTheName) {
            keys.push_back(GizmoMan::kKeyEnter);
            frame(points.nameField, false, keys);
        } else {
            frame(points.nameField, false, keys);
            EXPECT_STREQ(field->GetText(), c.typed);
            frame(points.nameField, false, {GizmoMan::kKeyEnter});
        }
        EXPECT_EQ(field->editing, 0) << "Enter ended the typing";
        EXPECT_STREQ(app_->GetCurrentPageName(), c.after);
        char name[64];
        gPlayerFile.GetPlayerName(name, sizeof name);
        EXPECT_STREQ(name, c.typed) << "the profile in use is the one made";
    }
}

// Every row of every option page is drawn as a whole row and so, once drawn, takes a click anywhere on it:
// on its label for the previous value, on its value for the next. (A gizmo that has drawn is hit where it
// drew; a row that drew only its texts missed clicks beside a short label.)
TEST_F(OptionsPageTest, EveryOptionRowIsDrawnWholeAndTakesClicksOnItsLabelAndItsValue) {
    Options_OSC_Reader reader;
    ASSERT_EQ(reader.Load(app_.get()), 0);
    app_->MarkLoaded();
    gPlayerFile.LoadFirstProfile();
    app_->RefreshAll();
    for (int page = 0; page < tools::OptionPageCount(); ++page) {
        const tools::OptionPagePoints points = tools::OptionPage(page);
        // Reached through its entry on the page it opens from.
        ASSERT_EQ(app_->DoPage(points.from, GizmoMan::kTransitionNone), 1) << points.from;
        DrawPage();
        const std::string entryName = std::string(points.from) + " " + points.caption;
        Gizmo* entry = app_->FindGizmo(entryName.c_str());
        ASSERT_NE(entry, nullptr) << entryName;
        EXPECT_TRUE(entry->HitTest(points.entry.x, points.entry.y)) << entryName;
        app_->SimulateClick(entryName.c_str());
        ASSERT_STREQ(app_->GetCurrentPageName(), points.name);
        const Picture drawn = DrawPage();
        for (int row = 0; row < points.rowCount; ++row) {
            const std::string name = tools::OptionRowName(page, row);
            auto* box = dynamic_cast<SpinBoxGizmo*>(app_->FindGizmo(name.c_str()));
            ASSERT_NE(box, nullptr) << name;
            const tools::MenuPoint back = tools::OptionRowPoint(row, false);
            const tools::MenuPoint forward = tools::OptionRowPoint(row, true);
            EXPECT_EQ(At(drawn, box->left, box->top + 1), 0x304060u) << name << ": the row's edge";
            EXPECT_EQ(At(drawn, box->left + 3, box->top + 3), 0x101A2Cu) << name << ": the row's fill";
            EXPECT_GT(CountColour(drawn, *box, 0xFFD040), 10) << name << ": the label";
            EXPECT_GT(CountColour(drawn, *box, 0xFFFFFF), 10) << name << ": the value";
            EXPECT_TRUE(box->HitTest(back.x, back.y)) << name << " on its label";
            EXPECT_TRUE(box->HitTest(forward.x, forward.y)) << name << " on its value";
            int p0 = 0;
            int unused = 0;
            ASSERT_TRUE(box->GetPoint(0, p0, unused));
            EXPECT_LT(back.x, p0) << name << ": the label's half steps back";
            EXPECT_GT(forward.x, p0) << name << ": the value's half steps forward";
        }
    }
}

// Glyph pixels in a spin box's value half (right of its point 0): the value's font, white, or yellow in the
// look that warns of a detail above the recommended one.
int CountValueGlyphs(const Picture& picture, const SpinBoxGizmo& box) {
    int split = 0;
    int unused = 0;
    EXPECT_TRUE(box.GetPoint(0, split, unused));
    int count = 0;
    for (int y = box.top; y < box.bottom; ++y) {
        for (int x = std::max(split, box.left); x < box.right; ++x) {
            count += At(picture, x, y) == 0xFFFFFFu || At(picture, x, y) == 0xFFD040u ? 1 : 0;
        }
    }
    return count;
}

// A click on a row's value or on its label steps the option, and the row goes on showing the value it stepped
// to, drawn: on the frames after the click and once the page has been left and entered again. Once a step
// back has put the value on one of its steps (a preset shown as custom, a delay between two tenths), a step
// forward that changes it and the step back show the two values in turn.
TEST_F(OptionsPageTest, ARowClickedShowsItsNewValueAlsoWhenItsPageIsEnteredAgain) {
    Options_OSC_Reader reader;
    ASSERT_EQ(reader.Load(app_.get()), 0);
    app_->MarkLoaded();
    gPlayerFile.LoadFirstProfile();
    app_->RefreshAll();
    for (int page = 0; page < tools::OptionPageCount(); ++page) {
        const tools::OptionPagePoints points = tools::OptionPage(page);
        const std::string entryName = std::string(points.from) + " " + points.caption;
        const auto enter = [&] {
            ASSERT_EQ(app_->DoPage(points.from, GizmoMan::kTransitionNone), 1) << points.from;
            app_->SimulateClick(entryName.c_str());
            ASSERT_STREQ(app_->GetCurrentPageName(), points.name);
        };
        const auto box = [&](int row) {
            return dynamic_cast<SpinBoxGizmo*>(app_->FindGizmo(tools::OptionRowName(page, row).c_str()));
        };
        enter();
        DrawPage();
        for (int row = 0; row < points.rowCount; ++row) {
            const std::string name = tools::OptionRowName(page, row);
            SpinBoxGizmo* spin = box(row);
            ASSERT_NE(spin, nullptr) << name;
            const tools::MenuPoint value = tools::OptionRowPoint(row, true);
            const tools::MenuPoint label = tools::OptionRowPoint(row, false);
            std::string shown[4];
            for (int click = 0; click < 4; ++click) {
                const bool forward = click % 2 == 0;
                const tools::MenuPoint at = forward ? value : label;
                Frame(at, true);
                Frame(at, false);
                shown[click] = spin->GetText();
                EXPECT_FALSE(shown[click].empty())
                    << name << " after a click on its " << (forward ? "value" : "label");
                // The second round drawn (drawing every click would only make the test slower).
                if (click >= 2) {
                    EXPECT_GT(CountValueGlyphs(DrawPage(), *spin), 10)
                        << name << ": the value drawn, click " << click;
                }
            }
            if (shown[2] != shown[1]) {
                EXPECT_EQ(shown[3], shown[1]) << name << " stepped to " << shown[2] << " and back";
            }
        }

        // What the rows show as the page is left (a preset that a later row made custom shows so).
        Frame(tools::OptionRowPoint(0, true), false);
        std::vector<std::string> left;
        for (int row = 0; row < points.rowCount; ++row) {
            left.push_back(box(row)->GetText());
        }
        ASSERT_EQ(app_->DoPage(points.from, GizmoMan::kTransitionNone), 1);
        DrawPage();
        enter();
        const Picture again = DrawPage();
        for (int row = 0; row < points.rowCount; ++row) {
            const std::string name = tools::OptionRowName(page, row);
            EXPECT_FALSE(left[static_cast<size_t>(row)].empty()) << name << " as the page is left";
            EXPECT_EQ(std::string(box(row)->GetText()), left[static_cast<size_t>(row)])
                << name << " entered again";
            EXPECT_GT(CountValueGlyphs(again, *box(row)), 10) << name << ": the value drawn again";
        }
    }
}

// The controls page lists every control with its binding as drawn; a capture started on a row opens the
// prompt, refuses a reserved key with a message and keeps the prompt, and a key pressed there becomes the
// control's binding, taken from the control that had it; Escape at the prompt unbinds. Back on the page the
// rows show the new bindings.
TEST_F(OptionsPageTest, TheControlsPageRebindsAControlThroughItsPrompt) {
    // The profile's bindings as they were, whatever this test ends with.
    struct Bindings {
        ControlBinding saved[PlayerFile::kBindingCount];
        Bindings() {
            for (int i = 0; i < PlayerFile::kBindingCount; ++i) {
                saved[i] = {gPlayerFile.controlBindings[i].valueType,
                            gPlayerFile.controlBindings[i].valueCode};
            }
        }
        ~Bindings() {
            for (int i = 0; i < PlayerFile::kBindingCount; ++i) {
                gPlayerFile.controlBindings[i].Set(saved[i].type, saved[i].code);
            }
            gHWInput.keyboard.eventCount = 0;
        }
    } restore;
    Options_OSC_Reader reader;
    ASSERT_EQ(reader.Load(app_.get()), 0);
    app_->MarkLoaded();
    gPlayerFile.LoadFirstProfile();
    gHWInput.SetControlNames();
    app_->RefreshAll();
    ASSERT_EQ(app_->DoPage("OPTIONS", GizmoMan::kTransitionNone), 1);
    const tools::ControlsPagePoints points = tools::ControlsPage();
    Gizmo* entry = app_->FindGizmo("OPTIONS Controls");
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->HitTest(points.entry.x, points.entry.y));
    app_->SimulateClick("OPTIONS Controls");
    ASSERT_STREQ(app_->GetCurrentPageName(), "CONTROLS OPTIONS");

    auto* list = dynamic_cast<ControlBindingList*>(app_->GetUniqueGizmo(ControlBindingList::kIndex));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->RowCount(), PlayerFile::kBindingCount);
    EXPECT_STREQ(list->GetRowText(kControlAccelerate), "Accelerate\tA_KEY");
    EXPECT_STREQ(list->GetRowText(kControlSpeedLimiter), "RPM Limiter\tL_KEY");
    const Picture page = DrawPage();
    EXPECT_GT(CountColour(page, *list, 0xFFFFFF), 200) << "the rows' texts";
    const tools::MenuPoint first = tools::ControlsFirstRow();
    EXPECT_TRUE(list->HitTest(first.x, first.y));
    EXPECT_EQ(list->RowAt(first.y), 0) << "the first row is Accelerate's";
    int bar = 0;
    int unused = 0;
    ASSERT_TRUE(list->GetPoint(0, bar, unused));
    EXPECT_LT(first.x, bar) << "a click there starts a capture";

    Keyboard& keyboard = gHWInput.keyboard;
    const auto press = [&](uint16_t code) {
        keyboard.eventCount = 1;
        keyboard.keyEvents[0] = code;
        app_->FindGizmo("CONTROL QUERY")->SyncWithData();
        keyboard.eventCount = 0;
    };
    list->selectedRow = kControlAccelerate;
    list->CaptureStep(true);
    ASSERT_STREQ(app_->GetCurrentPageName(), ControlBindingList::kPromptPage);
    Gizmo* query = app_->FindGizmo("CONTROL QUERY");
    ASSERT_NE(query, nullptr);
    keyboard.eventCount = 0;
    query->SyncWithData();
    EXPECT_STREQ(query->caption1.Text(), "Press key or controller (ESC to skip) - Accelerate");
    press(59); // F1, kept by the game
    EXPECT_STREQ(app_->GetCurrentPageName(), ControlBindingList::kPromptPage);
    EXPECT_STREQ(app_->MessageText(0), "Reserved Key");
    press(38); // L
    query->SyncWithData();
    ASSERT_STREQ(app_->GetCurrentPageName(), "CONTROLS OPTIONS");
    EXPECT_EQ(gPlayerFile.controlBindings[kControlAccelerate].valueCode, 38);
    EXPECT_EQ(gPlayerFile.controlBindings[kControlSpeedLimiter].valueCode, kUnboundKey);
    list->SyncWithData();
    EXPECT_STREQ(list->GetRowText(kControlAccelerate), "Accelerate\tL_KEY");
    EXPECT_STREQ(list->GetRowText(kControlSpeedLimiter), "RPM Limiter\t-EMPTY-");

    list->selectedRow = kControlBrake;
    list->CaptureStep(true);
    press(1); // Escape
    query->SyncWithData();
    ASSERT_STREQ(app_->GetCurrentPageName(), "CONTROLS OPTIONS");
    EXPECT_EQ(gPlayerFile.controlBindings[kControlBrake].valueCode, kUnboundKey);
    EXPECT_EQ(list->State(), ControlBindingList::kIdle);
}

// The credits page's roll, drawn: it holds the file's lines once (the manager refreshes its gizmos more than
// once), starts in the middle of its rectangle with the logo and the lines of
// credits.txt, moves a pixel up each hundredth of a second, ten more a frame while the button is held still,
// and once its last line has passed the top it starts again from the bottom.
TEST_F(OptionsPageTest, TheCreditsRollScrollsUpAndStartsAgainFromTheBottom) {
    Options_OSC_Reader reader;
    ASSERT_EQ(reader.Load(app_.get()), 0);
    app_->MarkLoaded();
    app_->RefreshAll();
    ASSERT_EQ(app_->DoPage("CREDITS", GizmoMan::kTransitionNone), 1);
    auto* roll = dynamic_cast<CreditsAnimation*>(app_->FindGizmo("CREDITS ROLL"));
    ASSERT_NE(roll, nullptr);
    const std::string text = tools::BuildCreditsText();
    EXPECT_EQ(roll->lines.size(), static_cast<size_t>(std::count(text.begin(), text.end(), '\n')))
        << "read once however often the page was refreshed";
    EXPECT_EQ(roll->top, tools::kCreditsRoll[1]);
    const int start = roll->top + (roll->bottom - roll->top) / 2;
    EXPECT_EQ(roll->scrollPosition, start);

    // The first frames: the logo's red bar and the headings' yellow text inside the rectangle, nothing of the
    // roll above its start.
    roll->scrollTimer = 0.0f;
    const Picture first = DrawPage();
    EXPECT_GT(CountColour(first, *roll, 0xF0F0F0), 100) << "the logo's chequers";
    EXPECT_GT(CountColour(first, *roll, 0xFFD040), 50) << "a heading";
    int highest = roll->bottom;
    for (int y = roll->top; y < roll->bottom && highest == roll->bottom; ++y) {
        for (int x = roll->left; x < roll->right; ++x) {
            if (At(first, x, y) == 0xF0F0F0 || At(first, x, y) == 0xFFD040) {
                highest = y;
                break;
            }
        }
    }
    EXPECT_GE(highest, start) << "nothing drawn above the roll's start";
    EXPECT_EQ(roll->scrollPosition, start) << "no time has passed";

    roll->scrollTimer = CreditsAnimation::kStepTime * 2.0f;
    DrawPage();
    EXPECT_EQ(roll->scrollPosition, start - 1);
    EXPECT_EQ(roll->scrollTimer, 0.0f);

    int px = 0;
    int py = 0;
    app_->GetPointer(px, py);
    roll->lastPointerY = py;
    roll->held = 1;
    DrawPage();
    EXPECT_EQ(roll->scrollPosition, start - 1 - CreditsAnimation::kHeldSpeedUp) << "held still";
    roll->OnRelease();

    roll->scrollPosition = roll->top - 5000;
    DrawPage();
    EXPECT_EQ(roll->scrollPosition, roll->bottom) << "the roll starts again from the bottom";
}

} // namespace
} // namespace guigfx
