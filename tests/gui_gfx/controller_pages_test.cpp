#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/hwinput.h"
#include "game/osman.h"
#include "game/plrfile.h"
#include "gui/app_gizmo_man.h"
#include "gui/chart_pictures.h"
#include "gui/control_bindings.h"
#include "gui/control_preset_boxes.h"
#include "gui/gizmo_layer.h"
#include "gui/option_spin_boxes.h"
#include "gui/profile_gizmos.h"
#include "gui/setting_sliders.h"
#include "gui/settings_scroll_box.h"
#include "lib/menu_content_controls.h"
#include "menu_fixture.h"
#include "platform/input/virtual_devices.h"
#include "platform/window/window.h"
#include "presentation/vidman.h"
#include "scoped_env.h"
#include "vehicle/garage_setup.h"

namespace guigfx {
namespace {

// The profile entries these pages edit, put back whatever a test ends with.
struct SavedSettings {
    PlayerFile saved;
    SavedSettings() { Copy(gPlayerFile, saved); }
    ~SavedSettings() { Copy(saved, gPlayerFile); }
    static void Copy(const PlayerFile& from, PlayerFile& to) {
        for (int c = 0; c < PlayerFile::kControllers; ++c) {
            for (int a = 0; a < PlayerFile::kAxes; ++a) {
                to.axisSensitivity[c][a].value = from.axisSensitivity[c][a].value;
                to.axisDeadZone[c][a].value = from.axisDeadZone[c][a].value;
            }
        }
        for (int i = 0; i < PlayerFile::kBindingCount; ++i) {
            to.controlBindings[i].Set(from.controlBindings[i].valueType, from.controlBindings[i].valueCode);
        }
        to.basicControls.value = from.basicControls.value;
        to.speedSensitiveSteering.value = from.speedSensitiveSteering.value;
        to.ffbGain.value = from.ffbGain.value;
        to.ffbSteerForceInputMax.value = from.ffbSteerForceInputMax.value;
        to.ffbRumbleStripPullFactor.value = from.ffbRumbleStripPullFactor.value;
        to.ffbSteerVibeFreqMult.value = from.ffbSteerVibeFreqMult.value;
        to.ffbRumbleStripFreqMult.value = from.ffbRumbleStripFreqMult.value;
        to.ffbSteerForceExponent.value = from.ffbSteerForceExponent.value;
        to.headPhysics.value = from.headPhysics.value;
        to.lookaheadAngle.value = from.lookaheadAngle.value;
    }
};

// The demo's menus read by the game's manager from the demo options folder, walked with synthesized clicks
// and drawn for real.
class ControllerPagesTest : public DemoProfileMenusTest {
protected:
    void SetUp() override {
        settings_ = std::make_unique<SavedSettings>();
        gHWInput.SetControlNames();
        DemoProfileMenusTest::SetUp();
    }
    void TearDown() override {
        EndProgramMenus(app_);
        settings_.reset();
        DemoProfileMenusTest::TearDown();
    }

    Picture DrawPage() {
        app_->SetFullRedraw(true);
        EXPECT_EQ(app_->Draw(false), 0);
        return ReadBackBuffer();
    }
    // One frame of the manager with the pointer at (x, y) and the left button as given.
    void Frame(int x, int y, bool down) {
        SetPointer(x, y, down);
        app_->Update();
        DrawPage();
    }
    // A click on a gizmo of the current page, which must take the point the menus' tool gives for it.
    void ClickAt(const char* name, tools::MenuPoint at) {
        Gizmo* gizmo = app_->FindGizmo(name);
        ASSERT_NE(gizmo, nullptr) << name;
        EXPECT_TRUE(gizmo->HitTest(at.x, at.y)) << name;
        app_->SimulateClick(name);
    }

    std::unique_ptr<SavedSettings> settings_;
};

// From the options to the first controller's page: its box holds the two lock boxes and the sixteen axis
// sliders, shows the first rows and scrolls to the last; with the sensitivity lock checked a drag of one
// axis's slider sets all eight axes (the settings the input system applies), unchecked only that axis.
TEST_F(ControllerPagesTest, TheControllerPageScrollsItsAxesAndItsLockSetsThemAll) {
    ASSERT_EQ(app_->DoPage("OPTIONS", GizmoMan::kTransitionNone), 1);
    ClickAt("OPTIONS Control Settings", tools::ControlSettingsEntry());
    ASSERT_STREQ(app_->GetCurrentPageName(), "CONTROL SETTINGS");
    ClickAt("CONTROL SETTINGS Controller 1", tools::ControllerPageEntry(0));
    ASSERT_STREQ(app_->GetCurrentPageName(), tools::ControllerPageName(0));

    auto* box = dynamic_cast<SettingsScrollBox*>(app_->GetUniqueGizmo(SettingsScrollBox::kJoystickOne));
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->ItemCount(), tools::ControllerRowCount()) << "each row once, however often refreshed";
    app_->RefreshAll();
    EXPECT_EQ(box->ItemCount(), tools::ControllerRowCount());
    auto* lock = dynamic_cast<JoystickLockBox*>(app_->GetUniqueGizmo(JoystickLockBox::kJoyOneSensitivity));
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(lock->IsChecked());
    const std::string lastName = tools::ControllerRowName(0, tools::ControllerRowCount() - 1);
    Gizmo* last = app_->FindGizmo(lastName.c_str());
    ASSERT_NE(last, nullptr) << lastName;

    const Picture first = DrawPage();
    EXPECT_TRUE(lock->IsVisible());
    EXPECT_FALSE(last->IsVisible()) << "below the view until scrolled";
    EXPECT_EQ(At(first, lock->left + 15, lock->top + 12), 0xFFD040u) << "the lock drawn ticked";

    auto* slider = dynamic_cast<AxisSlider*>(app_->FindGizmo(tools::ControllerRowName(0, 1).c_str()));
    ASSERT_NE(slider, nullptr);
    ASSERT_EQ(slider->axis, 0);
    const int y = (slider->top + slider->bottom) / 2;
    const int at80 =
        slider->GetInnerLeft() + static_cast<int>(0.8f * static_cast<float>(slider->TrackWidth()));
    Frame(at80, y, true);
    Frame(at80, y, true);
    Frame(at80, y, false);
    for (int a = 0; a < PlayerFile::kAxes; ++a) {
        EXPECT_NEAR(gPlayerFile.axisSensitivity[0][a].value, 0.8f, 0.01f) << "axis " << a;
    }
    EXPECT_FALSE(slider->dragging);

    // A click on the lock's box clears it.
    Frame(lock->left + 15, lock->top + 12, true);
    Frame(lock->left + 15, lock->top + 12, false);
    EXPECT_FALSE(lock->IsChecked());
    const int at30 =
        slider->GetInnerLeft() + static_cast<int>(0.3f * static_cast<float>(slider->TrackWidth()));
    Frame(at30, y, true);
    Frame(at30, y, false);
    EXPECT_NEAR(gPlayerFile.axisSensitivity[0][0].value, 0.3f, 0.01f);
    EXPECT_NEAR(gPlayerFile.axisSensitivity[0][1].value, 0.8f, 0.01f) << "unlocked: the other axes stay";
    EXPECT_EQ(At(DrawPage(), lock->left + 15, lock->top + 12), 0x101A2Cu) << "the lock drawn empty";

    const tools::MenuPoint down = tools::ControllerBoxDownArrow();
    Frame(down.x, down.y, true);
    Frame(down.x, down.y, false);
    EXPECT_GT(box->scroll, 0) << "the down arrow scrolls";
    const tools::MenuPoint barEnd = tools::ControllerBoxBarEnd();
    Frame(barEnd.x, barEnd.y, true);
    Frame(barEnd.x, barEnd.y, false);
    EXPECT_EQ(box->scroll, box->lastScroll) << "the thumb dragged to the bar's end";
    EXPECT_TRUE(last->IsVisible()) << "scrolled to the last row";
    EXPECT_FALSE(lock->IsVisible());
    EXPECT_FALSE(lock->IsChecked()) << "scrolling moves the rows but keeps what the player set";

    // The box hands a press inside a row it shows to that row.
    auto* lastSlider = dynamic_cast<AxisSlider*>(last);
    ASSERT_NE(lastSlider, nullptr);
    Mouse& mouse = gHWInput.mouse;
    mouse.scaledX = (static_cast<float>(lastSlider->GetInnerLeft() + 5) + 0.5f) / 400.0f;
    mouse.scaledY = (static_cast<float>((last->top + last->bottom) / 2) + 0.5f) / 300.0f;
    app_->ReadPointer();
    EXPECT_EQ(box->RowGizmoUnderPointer(), last);
    box->OnClick();
    EXPECT_TRUE(lastSlider->dragging);
    box->OnRelease();
    EXPECT_FALSE(lastSlider->dragging);

    // Under the box, the sensitivity of all axes at once: letting go of its knob sets all eight.
    const std::string allName = std::string(tools::ControllerPageName(0)) + " ALL SENSITIVITY";
    auto* all = dynamic_cast<AllAxesSlider*>(app_->FindGizmo(allName.c_str()));
    ASSERT_NE(all, nullptr) << allName;
    const int allY = (all->top + all->bottom) / 2;
    const int at60 = all->GetInnerLeft() + static_cast<int>(0.6f * static_cast<float>(all->TrackWidth()));
    Frame(at60, allY, true);
    Frame(at60, allY, false);
    for (int a = 0; a < PlayerFile::kAxes; ++a) {
        EXPECT_NEAR(gPlayerFile.axisSensitivity[0][a].value, 0.6f, 0.01f) << "axis " << a;
    }
}

// The controls page carries the controls preset (stepping it binds the controls; a rebinding makes it
// custom and it shows so without rebinding anything), the input test and its way back, and the way back to
// the options outside a race.
TEST_F(ControllerPagesTest, TheControlsPageCarriesThePresetAndTheInputTest) {
    ASSERT_EQ(app_->DoPage("OPTIONS", GizmoMan::kTransitionNone), 1);
    ClickAt("OPTIONS Controls", tools::ControlsPage().entry);
    ASSERT_STREQ(app_->GetCurrentPageName(), "CONTROLS OPTIONS");

    auto* preset = dynamic_cast<BasicControlsSpinBox*>(app_->FindGizmo("CONTROLS PRESET"));
    ASSERT_NE(preset, nullptr);
    EXPECT_TRUE(preset->HitTest(tools::ControlsPresetPoint(true).x, tools::ControlsPresetPoint(true).y));
    gPlayerFile.SetBasicControls(1);
    preset->Refresh();
    preset->SyncWithData();
    EXPECT_STREQ(preset->GetText(), "Keyboard");
    preset->Step(true);
    EXPECT_EQ(gPlayerFile.basicControls.value, 2);
    EXPECT_STREQ(preset->GetText(), "Controller 1") << "no controller here: no product name";
    EXPECT_EQ(gPlayerFile.controlBindings[kControlSteerLeft].valueType, 1) << "steering on the controller";

    ControlBindingList::ApplyBinding(gPlayerFile, kControlAccelerate, {0, 38});
    preset->SyncWithData();
    EXPECT_EQ(gPlayerFile.basicControls.value, 0);
    EXPECT_STREQ(preset->GetText(), "Custom");
    app_->RefreshAll();
    EXPECT_EQ(gPlayerFile.controlBindings[kControlAccelerate].valueCode, 38) << "showing never rebinds";
    EXPECT_STREQ(preset->GetText(), "Custom");

    ClickAt("CONTROLS TEST INPUT", tools::ControlsTestInputButton());
    ASSERT_STREQ(app_->GetCurrentPageName(), "INPUT TEST");
    EXPECT_NE(dynamic_cast<ControlsButton*>(app_->FindGizmo("INPUT TEST BACK")), nullptr);
    app_->SimulateClick("INPUT TEST BACK");
    ASSERT_STREQ(app_->GetCurrentPageName(), "CONTROLS OPTIONS");
    auto* back = dynamic_cast<ControlsButton*>(app_->FindGizmo("CONTROLS OPTIONS BACK"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->typeIndex, ControlsButton::kBasicControlNav);
    ClickAt("CONTROLS OPTIONS BACK", tools::ControlsPage().backButton);
    EXPECT_STREQ(app_->GetCurrentPageName(), "OPTIONS");
}

// The keyboard as the game opens it, focused, with the clock and readings put back and any key let go after.
class KeyboardScope {
public:
    KeyboardScope() {
        gWindowFocus = 1;
        gHWInput.Setup();
        gHWInput.Init();
        gHWInput.Restart();
        gHWInput.driving = DrivingInputs();
        InputTestPicture::reading = {};
    }
    ~KeyboardScope() {
        for (int code : held_) {
            platform::input::PostKeyEvent(code, false);
        }
        TakeEvents();
        gHWInput.Post();
        // No control may keep its reading: a later test's car would drive on it.
        for (Control& control : gHWInput.controls) {
            control.active = 0;
            control.value = 0.0f;
        }
        gHWInput.driving = DrivingInputs();
        InputTestPicture::reading = {};
        gClock = savedClock_;
        gWindowFocus = savedFocus_;
    }
    void Hold(int code) {
        ASSERT_TRUE(platform::input::PostKeyEvent(code, true)) << code;
        held_.push_back(code);
    }
    // The window's events taken, as the menus' loop does before polling the input.
    static void TakeEvents() {
        platform::Msg msg;
        while (platform::PeekMessage(&msg, true)) {
        }
    }

private:
    uint8_t savedFocus_ = gWindowFocus;
    GameClock savedClock_ = gClock;
    std::vector<int> held_;
};

// The input test follows the controls while they are held: once the page is drawn whole, the ordinary frames
// of the menus' loop (events taken, input polled, the manager updated and drawn with only what changed) fill
// the throttle's bar in red as the accelerate key is held.
TEST_F(ControllerPagesTest, TheInputTestShowsTheThrottleWhileTheAccelerateKeyIsHeld) {
    KeyboardScope keyboard;
    const BindingEntry& accelerate = gPlayerFile.controlBindings[kControlAccelerate];
    ASSERT_EQ(accelerate.valueType, ControlBinding::kKey) << "the profile drives from the keyboard";
    // One frame of the menus' loop, a thirtieth of a second long.
    const auto frame = [&] {
        KeyboardScope::TakeEvents();
        gClock.frameTime = 1.0 / 30.0;
        gHWInput.Poll(static_cast<float>(gClock.frameTime));
        app_->Update();
        EXPECT_EQ(app_->Draw(false), 0);
        // The menus' loop ends each frame with the clock's update, as the game's does.
        gVidMan.UpdateClock();
    };

    ASSERT_EQ(app_->DoPage("OPTIONS", GizmoMan::kTransitionNone), 1);
    ClickAt("OPTIONS Controls", tools::ControlsPage().entry);
    ClickAt("CONTROLS TEST INPUT", tools::ControlsTestInputButton());
    ASSERT_STREQ(app_->GetCurrentPageName(), "INPUT TEST");
    Gizmo* throttle = app_->FindGizmo("INPUT TEST Throttle");
    ASSERT_NE(throttle, nullptr);
    const int x = (throttle->left + throttle->right) / 2;
    const int barTop = throttle->top + 1;
    const int foot = throttle->bottom - 2;
    DrawPage();
    // The frames that settle the page after its full drawing, with nothing held.
    for (int i = 0; i < 5; ++i) {
        frame();
    }
    EXPECT_NE(At(ReadBackBuffer(), x, foot), 0xFF0000u) << "nothing held: no bar";

    keyboard.Hold(accelerate.valueCode);
    frame();
    Picture held = ReadBackBuffer();
    EXPECT_EQ(At(held, x, foot), 0xFF0000u) << "the bar rises in the frame after the key goes down";
    EXPECT_NE(At(held, x, barTop), 0xFF0000u) << "the keyboard's throttle ramps up";
    // The default ramp fills the throttle within a third of a second.
    for (int i = 0; i < 10; ++i) {
        frame();
    }
    held = ReadBackBuffer();
    EXPECT_EQ(At(held, x, foot), 0xFF0000u);
    EXPECT_EQ(At(held, x, barTop), 0xFF0000u) << "the bar full to the row under the frame's top";
}

// Every advanced page opens from its options page and its box holds its rows (the sliders under a short
// box are the page's own); the force-feedback pages hold their sliders, the strength first. Each page is
// drawn with the rows the box shows.
TEST_F(ControllerPagesTest, TheAdvancedAndForceFeedbackPagesHoldTheirRows) {
    for (int i = 0; i < tools::AdvancedPageCount(); ++i) {
        const tools::AdvancedPagePoints page = tools::AdvancedPage(i);
        ASSERT_EQ(app_->DoPage(page.from, GizmoMan::kTransitionNone), 1) << page.from;
        ClickAt((std::string(page.from) + " ADVANCED").c_str(), page.entry);
        ASSERT_STREQ(app_->GetCurrentPageName(), page.name);
        auto* box =
            dynamic_cast<SettingsScrollBox*>(app_->FindGizmo((std::string(page.name) + " BOX").c_str()));
        ASSERT_NE(box, nullptr) << page.name;
        EXPECT_EQ(box->ItemCount(), page.rowCount) << page.name;
        DrawPage();
        for (int row = 0; row < page.rowCount + page.belowCount; ++row) {
            const std::string name = tools::AdvancedRowName(i, row);
            Gizmo* gizmo = app_->FindGizmo(name.c_str());
            ASSERT_NE(gizmo, nullptr) << name;
            bool inBox = false;
            for (int k = 0; k < box->ItemCount(); ++k) {
                inBox = inBox || dynamic_cast<ScrollBoxGizmoItem*>(box->Item(k))->gizmo == gizmo;
            }
            EXPECT_EQ(inBox, row < page.rowCount) << name;
        }
        EXPECT_TRUE(app_->FindGizmo(tools::AdvancedRowName(i, 0).c_str())->IsVisible());
    }

    ASSERT_EQ(app_->DoPage("CONTROL SETTINGS", GizmoMan::kTransitionNone), 1);
    ClickAt("CONTROL SETTINGS Force Feedback", tools::ForceFeedbackEntry());
    for (int row = 0; row < tools::ForceFeedbackRowCount(); ++row) {
        ASSERT_EQ(app_->DoPage(tools::ForceFeedbackPageOf(row), GizmoMan::kTransitionNone), 1);
        const std::string name = tools::ForceFeedbackRowName(row);
        auto* slider = dynamic_cast<ValueSliderGizmo*>(app_->FindGizmo(name.c_str()));
        ASSERT_NE(slider, nullptr) << name;
        EXPECT_EQ(dynamic_cast<StrengthSlider*>(slider) != nullptr, row == 0) << name;
    }
}

// The advanced difficulty page offers every driving aid of the basic one, in its box.
TEST_F(ControllerPagesTest, TheAdvancedDifficultyPageOffersEveryAidOfTheBasicPage) {
    const char* basic = "DIFFICULTY OPTIONS";
    std::vector<int> aids;
    const GizmoPage* page = app_->FindPage(basic);
    ASSERT_NE(page, nullptr);
    for (const Gizmo* gizmo = page->firstGizmo; gizmo != nullptr; gizmo = gizmo->GetNextSibling()) {
        if (dynamic_cast<const SettingSpinBox*>(gizmo) != nullptr) {
            aids.push_back(AppTypeIndexOf(gizmo));
        }
    }
    ASSERT_GE(aids.size(), 10u);
    int advanced = 0;
    while (advanced < tools::AdvancedPageCount() &&
           std::string(tools::AdvancedPage(advanced).from) != basic) {
        ++advanced;
    }
    ASSERT_LT(advanced, tools::AdvancedPageCount());
    const tools::AdvancedPagePoints points = tools::AdvancedPage(advanced);
    ASSERT_EQ(app_->DoPage(basic, GizmoMan::kTransitionNone), 1);
    ClickAt((std::string(basic) + " ADVANCED").c_str(), points.entry);
    ASSERT_STREQ(app_->GetCurrentPageName(), points.name);
    auto* box =
        dynamic_cast<SettingsScrollBox*>(app_->FindGizmo((std::string(points.name) + " BOX").c_str()));
    ASSERT_NE(box, nullptr);
    std::vector<int> offered;
    for (int k = 0; k < box->ItemCount(); ++k) {
        offered.push_back(AppTypeIndexOf(dynamic_cast<ScrollBoxGizmoItem*>(box->Item(k))->gizmo));
    }
    for (int aid : aids) {
        EXPECT_NE(std::find(offered.begin(), offered.end(), aid), offered.end())
            << AppGizmoTypeName(aid) << " is missing from " << points.name;
    }
}

// Every page with a settings box (the controller, advanced and multiplayer aids and rules pages) keeps the
// red stripe under its title whole: the box's frame starts below it.
TEST_F(ControllerPagesTest, SettingsBoxesStandClearOfTheTitleStripe) {
    std::vector<std::string> pages;
    for (int i = 0; i < app_->LayerCount(); ++i) {
        for (GizmoPage* page = app_->LayerAt(i)->firstPage; page != nullptr; page = page->nextPage) {
            for (Gizmo* gizmo = page->firstGizmo; gizmo != nullptr; gizmo = gizmo->GetNextSibling()) {
                if (dynamic_cast<SettingsScrollBox*>(gizmo) != nullptr) {
                    pages.emplace_back(page->Name());
                    break;
                }
            }
        }
    }
    ASSERT_GE(pages.size(), 8u);
    for (const std::string& name : pages) {
        ASSERT_EQ(app_->DoPage(name.c_str(), GizmoMan::kTransitionNone), 1) << name;
        const Picture picture = DrawPage();
        int covered = 0;
        for (int y = tools::kTitleLineTop; y < tools::kTitleLineTop + tools::kTitleLineHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                covered += Near(At(picture, x, y), 0xC02018) ? 0 : 1;
            }
        }
        EXPECT_EQ(covered, 0) << name;
    }
}

// The strength slider: its size is the gain, its sign the direction of the steering forces and of the kerbs'
// pull; it loads from them.
TEST(StrengthSliderTest, TheStrengthSliderSetsGainAndDirection) {
    const SavedSettings restore;
    struct Case {
        float inputMax;
        float value;
        float gain;
        float inputMaxAfter;
        bool pullNegative;
        const char* text;
    };
    const Case cases[] = {
        {11500.0f, -0.5f, 0.5f, -11500.0f, true, "-50%"},
        {-11500.0f, 0.75f, 0.75f, 11500.0f, false, "75%"},
        {11500.0f, 1.0f, 1.0f, 11500.0f, false, "100%"},
    };
    for (const Case& c : cases) {
        gPlayerFile.ffbSteerForceInputMax.value = c.inputMax;
        gPlayerFile.ffbRumbleStripPullFactor.value = 0.5f;
        StrengthSlider slider;
        slider.value = c.value;
        slider.UpdateValueText();
        EXPECT_FLOAT_EQ(gPlayerFile.ffbGain.value, c.gain) << c.value;
        EXPECT_FLOAT_EQ(gPlayerFile.ffbSteerForceInputMax.value, c.inputMaxAfter) << c.value;
        EXPECT_EQ(gPlayerFile.ffbRumbleStripPullFactor.value < 0.0f, c.pullNegative) << c.value;
        EXPECT_STREQ(slider.caption2.Text(), c.text);
        StrengthSlider loaded;
        loaded.Refresh();
        EXPECT_FLOAT_EQ(loaded.value, c.value) << "loaded back from gain and direction";
    }
}

// A controller's product name in the controls preset: long names keep the words of their end.
TEST(BasicControlsSpinBoxTest, LongControllerNamesKeepTheirEnd) {
    struct Case {
        const char* name;
        int controller;
        const char* shown;
    };
    const Case cases[] = {
        {nullptr, 0, "Controller 1"},
        {"", 1, "Controller 2"},
        {"Wheel", 0, "Wheel"},
        {"Twenty-seven characters ok", 0, "Twenty-seven characters ok"},
        // 43 characters: the last 28 are "e Formula Racing Wheel Pro X"; the text after their first blank.
        {"Acme Interactive Formula Racing Wheel Pro X", 0, "Formula Racing Wheel Pro X"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 1, "IJKLMNOPQRSTUVWXYZ0123456789"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BasicControlsSpinBox::ShortName(c.name, c.controller), c.shown)
            << (c.name ? c.name : "null");
    }
}

// The garage's symmetric switch toggles the setup's flag from either arrow and shows it.
TEST(SymmetricSpinBoxTest, EitherArrowTogglesTheSetupsSymmetry) {
    const uint8_t saved = gGarageSetup.symmetric;
    gGarageSetup.symmetric = 1;
    SymmetricSpinBox box;
    box.Refresh();
    EXPECT_STREQ(box.GetText(), "Yes");
    box.Step(true);
    EXPECT_EQ(gGarageSetup.symmetric, 0);
    EXPECT_STREQ(box.GetText(), "No");
    box.Step(false);
    EXPECT_EQ(gGarageSetup.symmetric, 1);
    EXPECT_STREQ(box.GetText(), "Yes");
    gGarageSetup.symmetric = saved;
}

// The profile page shows the car of the profile in use (its icon named after the car's file); the garage
// page carries the symmetric switch.
TEST_F(ControllerPagesTest, TheProfileAndGaragePagesShowTheCarAndTheSymmetricSwitch) {
    ASSERT_EQ(app_->DoPage("PROFILES", GizmoMan::kTransitionNone), 1);
    auto* car = dynamic_cast<DriverDisplay*>(app_->FindGizmo("PROFILE CAR"));
    ASSERT_NE(car, nullptr);
    car->SyncWithData();
    EXPECT_EQ(car->vehicleFile, gPlayerFile.vehicleFile.value.Text());
    const struct {
        const char* file;
        const char* icon;
    } cases[] = {
        {"SEASON\\TEAMS\\ALPHA\\ALPHA_1.VEH", "SEASON\\TEAMS\\ALPHA\\ALPHA_1Icon.bmp"},
        {"cars\\b.veh", "cars\\bIcon.bmp"},
        {"a.veh.veh", "a.vehIcon.bmp"},
        {"noextension", "noextension"},
        {nullptr, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DriverDisplay::IconName(c.file), c.icon) << (c.file != nullptr ? c.file : "null");
    }
    EXPECT_EQ(DriverDisplay::IconName(std::string(300, 'x').c_str()).size(), DriverDisplay::kMaxFileName);

    ASSERT_EQ(app_->DoPage("GARAGE", GizmoMan::kTransitionNone), 1);
    auto* symmetric = dynamic_cast<SymmetricSpinBox*>(app_->FindGizmo("GARAGE Symmetric"));
    ASSERT_NE(symmetric, nullptr);
    symmetric->SyncWithData();
    EXPECT_STREQ(symmetric->GetText(), gGarageSetup.symmetric != 0 ? "Yes" : "No");
}

// The locale-only button hides itself where the dictionary names no American locale (the demo has none).
TEST(AmericanOnlyButtonTest, ShownOnlyInTheAmericanLocale) {
    AmericanOnlyButton button;
    button.Refresh();
    EXPECT_FALSE(button.IsVisible()) << "no locale pair";
    EXPECT_TRUE(button.IsDisabled());
}

} // namespace
} // namespace guigfx

namespace guigfx {
namespace {

// Opening the settings pages shows the profile's values without changing them: a value off the track's pixel
// grid or outside a slider's range (a negative steer force input turns the forces round, a zero frequency
// turns an effect off) stays as the file has it, its knob at that end of the track; a drag still writes.
TEST_F(ControllerPagesTest, OpeningTheSettingsPagesLeavesTheProfilesValuesAsTheyAre) {
    PlayerFile& p = gPlayerFile;
    struct Kept {
        const char* name;
        FloatEntry* entry;
        float value;
    };
    const std::vector<Kept> kept = {
        {"steer force input", &p.ffbSteerForceInputMax, -11500.0f},
        {"steer force exponent", &p.ffbSteerForceExponent, 0.0f},
        {"steer vibe frequency", &p.ffbSteerVibeFreqMult, 0.0f},
        {"kerb rumble frequency", &p.ffbRumbleStripFreqMult, 0.0f},
        {"strength", &p.ffbGain, 0.83f},
        {"head movement", &p.headPhysics, 0.75f},
        {"look into turns", &p.lookaheadAngle, 0.037f},
        {"dead zone", &p.axisDeadZone[0][0], 0.05f},
        {"sensitivity", &p.axisSensitivity[0][1], 0.63f},
    };
    for (const Kept& k : kept) {
        k.entry->value = k.value;
    }
    // As the front end does once it has read the profile.
    app_->RefreshAll();
    const tools::MenuPoint barEnd = tools::ControllerBoxBarEnd();
    for (const char* page :
         {"FORCE FEEDBACK", "FORCE FEEDBACK EFFECTS", "ADVANCED DISPLAY", tools::ControllerPageName(0)}) {
        ASSERT_EQ(app_->DoPage(page, GizmoMan::kTransitionNone), 1) << page;
        for (int frame = 0; frame < 4; ++frame) {
            Frame(2, 2, false);
        }
    }
    // The controller box scrolled to its end shows the dead zones too.
    Frame(barEnd.x, barEnd.y, true);
    Frame(barEnd.x, barEnd.y, false);
    Frame(2, 2, false);
    for (const Kept& k : kept) {
        EXPECT_EQ(k.entry->value, k.value) << k.name;
    }

    ASSERT_EQ(app_->DoPage("FORCE FEEDBACK", GizmoMan::kTransitionNone), 1);
    Frame(2, 2, false);
    ValueSliderGizmo* inputMax = nullptr;
    ValueSliderGizmo* vibeFrequency = nullptr;
    for (int row = 0; row < tools::ForceFeedbackRowCount(); ++row) {
        auto* slider =
            dynamic_cast<ValueSliderGizmo*>(app_->FindGizmo(tools::ForceFeedbackRowName(row).c_str()));
        if (slider != nullptr && slider->GetValuePointer() == &p.ffbSteerForceInputMax.value) {
            inputMax = slider;
        } else if (slider != nullptr && slider->GetValuePointer() == &p.ffbSteerVibeFreqMult.value) {
            vibeFrequency = slider;
        }
    }
    ASSERT_NE(inputMax, nullptr);
    ASSERT_NE(vibeFrequency, nullptr);
    EXPECT_EQ(inputMax->position, 0) << "below the range: the knob at the left end";
    EXPECT_EQ(vibeFrequency->position, 0);

    const int y = (vibeFrequency->top + vibeFrequency->bottom) / 2;
    const int at80 = vibeFrequency->GetInnerLeft() +
                     static_cast<int>(0.8f * static_cast<float>(vibeFrequency->TrackWidth()));
    Frame(at80, y, true);
    Frame(at80, y, true);
    Frame(at80, y, false);
    EXPECT_NEAR(p.ffbSteerVibeFreqMult.value, 0.9f, 0.01f) << "the drag writes the knob's value";
    EXPECT_EQ(p.ffbSteerForceInputMax.value, -11500.0f);
}

// The wheel scrolls a settings box wherever the pointer is over it, over the rows it shows (gizmos of the
// page laid on it) too: back scrolls down a step, forward up again.
TEST_F(ControllerPagesTest, TheWheelScrollsASettingsBoxAlsoOverItsRows) {
    struct Case {
        std::string page;
        std::string row;
        int box;
    };
    const std::vector<Case> cases = {
        {tools::AdvancedPage(2).name, tools::AdvancedRowName(2, 1), SettingsScrollBox::kAdvancedDisplay},
        {tools::ControllerPageName(0), tools::ControllerRowName(0, 2), SettingsScrollBox::kJoystickOne},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(app_->DoPage(c.page.c_str(), GizmoMan::kTransitionNone), 1) << c.page;
        DrawPage();
        Gizmo* row = app_->FindGizmo(c.row.c_str());
        ASSERT_NE(row, nullptr) << c.row;
        auto* box = dynamic_cast<SettingsScrollBox*>(app_->GetUniqueGizmo(c.box));
        ASSERT_NE(box, nullptr) << c.page;
        const int x = (row->left + row->right) / 2;
        const int y = (row->top + row->bottom) / 2;
        Frame(x, y, false);
        ASSERT_EQ(box->scroll, 0);
        Mouse& mouse = gHWInput.mouse;
        mouse.wheel = -1;
        Frame(x, y, false);
        EXPECT_EQ(box->scroll, ScrollBoxGizmo::kWheelStep) << c.row;
        mouse.wheel = 1;
        Frame(x, y, false);
        EXPECT_EQ(box->scroll, 0) << c.row;
    }
}

} // namespace
} // namespace guigfx
