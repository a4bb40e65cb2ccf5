#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../vehicle/garage_fixture.h"
#include "game/game.h"
#include "game/hwinput.h"
#include "game_support/gui_test_gizmos.h"
#include "gui/app_gizmo_man.h"
#include "gui/garage_gizmos.h"
#include "gui/text_input_gizmos.h"
#include "lib/demo_car_geometry.h"
#include "physics_support/hd_drive_fixture.h"
#include "vehicle/hd_car.h"

namespace {

using namespace garage_test;

constexpr char kFolder[] = "Save/Tester/Settings/Alpha Ring/";

// The garage of the demo car on Alpha with its default race setup loaded, and a manager to make the
// garage's gizmos by their type names.
class GarageGizmoTest : public GarageTest {
protected:
    void SetUp() override {
        GarageTest::SetUp();
        gSetupBrowser.Init();
        ASSERT_EQ(gAutoLoadList.LoadSetup("Save\\Defaults\\Alpha_Race.svm", false), 0);
        gTextInputs.setupSaveName[0] = '\0';
    }
    void TearDown() override {
        gTextInputs.setupSaveName[0] = '\0';
        made_.clear();
        GarageTest::TearDown();
    }

    // A new gizmo of the type, owned by the test.
    template <class T> T* Make(const char* type) {
        Gizmo* gizmo = man_.CreateGizmo(type);
        T* typed = dynamic_cast<T*>(gizmo);
        EXPECT_NE(typed, nullptr) << type;
        if (typed == nullptr) {
            delete gizmo;
            return nullptr;
        }
        typed->manager = &man_;
        made_.emplace_back(gizmo);
        return typed;
    }
    // A unique gizmo of the type: the manager keeps it.
    template <class T> T* Unique(const char* type) {
        T* typed = dynamic_cast<T*>(man_.CreateGizmo(type));
        EXPECT_NE(typed, nullptr) << type;
        if (typed != nullptr) {
            typed->manager = &man_;
        }
        return typed;
    }
    int Release(const char* type) { return Make<GarageButton>(type)->OnReleased(); }
    // The pointer at a point of the screen, as the manager reads it from the mouse.
    void Point(int x, int y) {
        gHWInput.mouse.scaledX = (static_cast<float>(x) + 0.5f) / 400.0f;
        gHWInput.mouse.scaledY = (static_cast<float>(y) + 0.5f) / 300.0f;
        man_.ReadPointer();
    }
    // A list laid out without a font: rows 10 pixels high from y 100, the icon column at its left.
    static void Lay(SelectBoxGizmo& list, int x) {
        list.SetRect(100, 300, x, x + 200);
        list.rowHeight = 10;
        list.topMargin = 0;
        list.visibleRows = 20;
    }

    DirtyRectPoolScope pool_;
    AppGizmoMan man_;
    std::vector<std::unique_ptr<Gizmo>> made_;
};

// Stepped past either end, each adjuster stops at the first or last choice the car's files give, and shows
// the setup's text for the choice it holds.
TEST_F(GarageGizmoTest, AdjustersSteppedPastEitherEndStayInTheCarsRange) {
    const char* types[] = {
        "APP_SpinBox_Garage_FrontWing",     "APP_SpinBox_Garage_RearWing",     "APP_SpinBox_Garage_FuelLevel",
        "APP_SpinBox_Garage_FrontAntisway", "APP_SpinBox_Garage_BrakeBalance", "APP_SpinBox_Garage_GearFinal",
        "APP_SpinBox_Garage_FLCamber",      "APP_SpinBox_Garage_RRPressure",   "APP_SpinBox_Garage_RLSpring"};
    for (const char* type : types) {
        SCOPED_TRACE(type);
        GarageSetupSpinBox* box = Make<GarageSetupSpinBox>(type);
        ASSERT_NE(box, nullptr);
        box->Refresh();
        const SetupSetting& record = box->Record();
        ASSERT_GT(record.count, 1);
        EXPECT_STREQ(box->GetText(), record.text);
        for (int i = 0; i < record.count + 2; ++i) {
            box->Step(true);
            ASSERT_LE(record.index, record.count - 1);
        }
        EXPECT_EQ(record.index, record.count - 1);
        const std::string last = box->GetText();
        EXPECT_EQ(last, record.text);
        for (int i = 0; i < record.count + 2; ++i) {
            box->Step(false);
            ASSERT_GE(record.index, 0);
        }
        EXPECT_EQ(record.index, 0);
        EXPECT_NE(last, box->GetText());
    }
    // The names that have no control make nothing; the symmetric switch is not an adjuster.
    EXPECT_EQ(man_.CreateGizmo("APP_SpinBox_Garage_LeftCaster"), nullptr);
    Gizmo* symmetric = man_.CreateGizmo("APP_SpinBox_Garage_Symmetric");
    EXPECT_EQ(dynamic_cast<GarageSetupSpinBox*>(symmetric), nullptr);
    delete symmetric;
}

// A wheel's change on a symmetric setup moves its pair too and makes the setup custom; more wing lowers the
// top-speed estimate beside the values.
TEST_F(GarageGizmoTest, ChangesMirrorThePairedWheelAndMoveTheEstimates) {
    auto* camber = Make<GarageSetupSpinBox>("APP_SpinBox_Garage_FLCamber");
    auto* pairCamber = Make<GarageSetupSpinBox>("APP_SpinBox_Garage_FRCamber");
    ASSERT_TRUE(camber != nullptr && pairCamber != nullptr);
    gGarageSetup.custom = 0;
    const int before = camber->Record().index;
    camber->Step(true);
    EXPECT_EQ(camber->Record().index, before + 1);
    EXPECT_EQ(pairCamber->Record().index, before + 1);
    pairCamber->OnSync();
    EXPECT_STREQ(pairCamber->GetText(), camber->GetText());
    EXPECT_EQ(gGarageSetup.custom, 1);
    EXPECT_EQ(gGarageSetup.dirty, 1);

    auto* wing = Make<GarageSetupSpinBox>("APP_SpinBox_Garage_RearWing");
    auto* topSpeed = Make<GarageEstimateText>("APP_TextValue_GarageTopSpeed");
    auto* heading = Make<GarageEstimateText>("APP_TextValue_GarageTopSpeedHeader");
    ASSERT_TRUE(wing != nullptr && topSpeed != nullptr && heading != nullptr);
    for (int i = 0; i < wing->Record().count; ++i) {
        wing->Step(false);
    }
    topSpeed->SyncWithData();
    heading->SyncWithData();
    const std::string fastest = topSpeed->caption1.Text();
    EXPECT_STREQ(heading->caption1.Text(), "EST. TOP SPEED:");
    for (int i = 0; i < wing->Record().count; ++i) {
        wing->Step(true);
    }
    topSpeed->SyncWithData();
    int low = 0;
    int high = 0;
    ASSERT_EQ(std::sscanf(fastest.c_str(), "%d", &low), 1) << fastest;
    ASSERT_EQ(std::sscanf(topSpeed->caption1.Text(), "%d", &high), 1) << topSpeed->caption1.Text();
    EXPECT_GT(low, high);
}

// Saving under a new name writes the file; under a taken name it asks first and the confirmation saves. A
// saved setup loads back identical; a damaged file is reported and the garage keeps what it held; a deleted
// setup leaves the list.
TEST_F(GarageGizmoTest, SetupsAreSavedLoadedAndDeletedThroughTheButtons) {
    auto* files = Unique<SetupFileList>("APP_Unique_Selbox_GarageSettingsFolderContentDisplay");
    auto* wing = Make<GarageSetupSpinBox>("APP_SpinBox_Garage_FrontWing");
    auto* camber = Make<GarageSetupSpinBox>("APP_SpinBox_Garage_RLCamber");
    auto* save = Make<GarageButton>("APP_Button_Garage_SaveSetup");
    ASSERT_TRUE(files != nullptr && wing != nullptr && camber != nullptr && save != nullptr);
    files->OnPageEnter();
    ASSERT_EQ(files->RowCount(), 2) << "the track's two default setups";

    save->OnSync();
    EXPECT_TRUE(save->IsDisabled()) << "no name";
    std::snprintf(gTextInputs.setupSaveName, sizeof gTextInputs.setupSaveName, "%s", "My Fast.1");
    save->OnSync();
    EXPECT_FALSE(save->IsDisabled());
    wing->Step(false);
    camber->Step(true);
    const int savedWing = wing->Record().index;
    const int savedCamber = camber->Record().index;
    EXPECT_EQ(save->OnReleased(), 0);
    // The name is one file name in the track's folder.
    const std::string saved = std::string(kFolder) + "My Fast_1.svm";
    ASSERT_TRUE(Exists(saved));
    const std::string text = Content(saved);
    EXPECT_NE(text.find("FWSetting=" + std::to_string(savedWing)), std::string::npos) << text;
    files->SyncWithData();
    EXPECT_EQ(files->RowCount(), 3) << "the list follows the save";

    // A taken name asks first; the file stays until the player confirms.
    wing->Step(false);
    EXPECT_EQ(save->OnReleased(), -1);
    EXPECT_EQ(Content(saved), text);
    EXPECT_EQ(Release("APP_Button_Garage_SaveSetupConfirmation"), 0);
    EXPECT_NE(Content(saved).find("FWSetting=" + std::to_string(savedWing - 1)), std::string::npos);
    const std::string confirmed = Content(saved);

    // Back to the car's own setup, then the saved one loaded: identical, and saved again byte for byte.
    Release("APP_Button_Garage_LoadDefault");
    EXPECT_EQ(wing->Record().index, 7);
    auto* load = Make<GarageButton>("APP_Button_Garage_LoadSetup");
    load->OnSync();
    EXPECT_TRUE(load->IsDisabled()) << "nothing chosen";
    ASSERT_GE(files->SelectByText("My Fast_1", false), 0);
    load->OnSync();
    EXPECT_FALSE(load->IsDisabled());
    EXPECT_EQ(load->OnReleased(), 0);
    EXPECT_EQ(wing->Record().index, savedWing - 1);
    EXPECT_EQ(camber->Record().index, savedCamber);
    EXPECT_EQ(gGarageSetup.dirty, 0);
    EXPECT_EQ(Release("APP_Button_Garage_SaveSetupConfirmation"), 0);
    EXPECT_EQ(Content(saved), confirmed);

    // A damaged file: reported (the button leaves the page for the notice), the garage as it was.
    dir_.Write(std::string(kFolder) + "Broken.svm", "FWSetting=1\nThis=is no setup\n");
    gSetupBrowser.Rescan();
    files->SyncWithData();
    ASSERT_GE(files->SelectByText("Broken", false), 0);
    wing->Step(true);
    const int held = wing->Record().index;
    EXPECT_EQ(load->OnReleased(), -1);
    EXPECT_EQ(wing->Record().index, held);
    EXPECT_EQ(gGarageSetup.dirty, 1);
    wing->Step(true);
    EXPECT_EQ(wing->Record().index, held + 1) << "still usable";

    // Leaving the page with a setup chosen names the next save after it; deleting it drops it from the list.
    files->OnPageLeave();
    EXPECT_STREQ(gTextInputs.setupSaveName, "Broken");
    ASSERT_GE(files->SelectByText("My Fast_1", false), 0);
    EXPECT_EQ(Release("APP_Button_Garage_DeleteSetup"), 0);
    EXPECT_FALSE(Exists(saved));
    files->SyncWithData();
    EXPECT_EQ(files->FindRow("My Fast_1", nullptr), nullptr);
}

// After a detailed change every basic slider shows "Custom" without a knob; moving one applies its value from
// the middle, re-derives the detailed settings from the car's defaults and clears "Custom" on all four.
TEST_F(GarageGizmoTest, ABasicSliderTakesTheSetupBackFromCustom) {
    auto* downforce = Make<BasicSetupSlider>("APP_Slider_Garage_BasicDownForce");
    auto* gearing = Make<BasicSetupSlider>("APP_Slider_Garage_BasicGearing");
    auto* wing = Make<GarageSetupSpinBox>("APP_SpinBox_Garage_FrontWing");
    ASSERT_TRUE(downforce != nullptr && gearing != nullptr && wing != nullptr);
    wing->Step(true);
    wing->Step(true);
    ASSERT_EQ(gGarageSetup.custom, 1);
    for (BasicSetupSlider* slider : {downforce, gearing}) {
        // A track of 100 pixels between the inner corners: a pixel a hundredth.
        slider->right = slider->left + 100;
        slider->bottom = slider->top + 20;
        slider->points.Append(0, 0);
        slider->points.Append(100, 20);
        slider->Refresh();
        slider->SyncWithData();
        EXPECT_STREQ(slider->caption2.Text(), "Custom");
        EXPECT_FALSE(slider->draggable);
    }
    // The arrow key nudges the downforce slider from the middle: the front wing is derived from its default
    // again, and the sliders have their knobs back (the percentage slider's text is the value).
    const uint16_t right = ValueSliderGizmo::kKeyRight;
    EXPECT_TRUE(downforce->OnKeys(&right, 1));
    EXPECT_EQ(gGarageSetup.custom, 0);
    EXPECT_FLOAT_EQ(gGarageSetup.sliders[0], 0.51f);
    EXPECT_EQ(wing->Record().index, wing->Record().defaultIndex);
    for (BasicSetupSlider* slider : {downforce, gearing}) {
        slider->SyncWithData();
        EXPECT_TRUE(slider->draggable);
        EXPECT_STREQ(slider->caption2.Text(), "");
    }
    PercentSliderGizmo* shown = downforce;
    shown->PercentSliderGizmo::UpdateValueText();
    EXPECT_STREQ(shown->caption2.Text(), "51%");
}

// The notepad measured in a fixed font: 8 pixels a character, 10 characters a line, lines 10 pixels high and
// three of them in view.
class FixedNotepad : public GarageNotepad {
public:
    FixedNotepad() {
        right = 2 * kMargin + 80;
        bottom = 2 * kMargin + 30;
        Refresh();
        lineHeight = 10;
        visibleLines = 3;
    }
    int MeasureWidth(const std::string& piece) const override {
        return 8 * static_cast<int>(
                       std::count_if(piece.begin(), piece.end(), [](char c) { return c != kLineBreak; }));
    }
    void Keys(std::initializer_list<uint16_t> codes) {
        OnKeys(std::data(codes), static_cast<int>(codes.size()));
    }
    void Invalidate(bool mark) override {
        redrawAsked = redrawAsked || mark;
        GarageNotepad::Invalidate(mark);
    }
    // The text of the lines in view, as the drawing lays them out.
    std::string InView() const {
        const std::string text = Text();
        const std::vector<int> starts = LineStarts();
        const int lines = static_cast<int>(starts.size());
        if (firstLine >= lines) {
            return "";
        }
        const int last = firstLine + visibleLines;
        const int end = last < lines ? starts[static_cast<size_t>(last)] : static_cast<int>(text.size());
        const int start = starts[static_cast<size_t>(firstLine)];
        return text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
    }

    bool redrawAsked = false;
};

// Words wrap whole at the width, a break byte ends its line, and a word longer than a line is cut.
TEST_F(GarageGizmoTest, TheNotepadWrapsWordsAndBreaksLines) {
    FixedNotepad pad;
    struct Case {
        const char* text;
        std::vector<int> starts;
    };
    const Case cases[] = {
        {"", {0}},
        {"the quick brown fox jumps", {0, 10, 20}},
        {"ab\xff"
         "cd",
         {0, 3}},
        {"ab\xff", {0, 3}},
        {"abcdefghijklmnop", {0, 10}},
    };
    for (const Case& c : cases) {
        gGarageSetup.notes.Assign(c.text);
        EXPECT_EQ(pad.LineStarts(), c.starts) << c.text;
    }
}

// The editing keys: a break and characters inserted at the cursor, Backspace and Delete, a selection
// replaced, the cursor moved by lines keeping its column and kept in view; each edit marks the setup changed
// and the notes go into the setup file and come back with it.
TEST_F(GarageGizmoTest, TheNotepadEditsTheSetupsNotesWhichTheSetupFileKeeps) {
    FixedNotepad pad;
    gGarageSetup.notes.Assign("front grip");
    gGarageSetup.dirty = 0;
    // A move and a break in the same frame: the break goes in at the end, nothing is replaced.
    pad.Keys({GarageNotepad::kEnd, GarageNotepad::kEnter});
    pad.Insert('x');
    EXPECT_STREQ(gGarageSetup.notes.Text(), "front grip\xffx");
    EXPECT_EQ(gGarageSetup.dirty, 1);
    pad.Keys({GarageNotepad::kBackspace, GarageNotepad::kBackspace});
    EXPECT_STREQ(gGarageSetup.notes.Text(), "front grip");
    pad.Keys({GarageNotepad::kHome, GarageNotepad::kDelete, GarageNotepad::kRight});
    EXPECT_STREQ(gGarageSetup.notes.Text(), "ront grip");
    EXPECT_EQ(pad.cursor, 1);
    // A selection from the anchor to the cursor is replaced by what is typed.
    pad.anchor = 0;
    pad.cursor = 4;
    pad.Insert('F');
    EXPECT_STREQ(gGarageSetup.notes.Text(), "F grip");

    // Line by line, the column kept; the view follows the cursor down and back.
    gGarageSetup.notes.Assign("aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeee");
    pad.cursor = pad.anchor = 3;
    pad.Keys({GarageNotepad::kDown, GarageNotepad::kDown, GarageNotepad::kDown});
    EXPECT_EQ(pad.cursor, 33);
    EXPECT_EQ(pad.firstLine, 1);
    pad.Keys({GarageNotepad::kPageDown});
    EXPECT_EQ(pad.cursor, 43) << "the last line";
    pad.Keys({GarageNotepad::kPageUp, GarageNotepad::kUp});
    EXPECT_EQ(pad.cursor, 3);
    EXPECT_EQ(pad.firstLine, 0);
    // A click: the character nearest the pointer on the line under it.
    EXPECT_EQ(pad.PositionAt(GarageNotepad::kMargin + 19, GarageNotepad::kMargin + 15), 12);
    EXPECT_EQ(pad.PositionAt(GarageNotepad::kMargin + 200, GarageNotepad::kMargin + 5), 9)
        << "before the blank";

    // Letters beyond ASCII (the fonts' code page: "\x82" is an e with an acute accent) are kept as typed.
    gGarageSetup.notes.Assign("wet: +2 rear wing\xff"
                              "dry: as is, \x82t\x82");
    const char* path = "Save\\Tester\\Settings\\Alpha Ring\\Notes.svm";
    ASSERT_EQ(gAutoLoadList.SaveSetup(path, true), 0);
    gGarageSetup.notes.Assign("");
    ASSERT_EQ(gAutoLoadList.LoadSetup(path, true), 0);
    EXPECT_STREQ(gGarageSetup.notes.Text(), "wet: +2 rear wing\xff"
                                            "dry: as is, \x82t\x82");
}

// A setup loaded through the Load button, or dropped on it, shows its own notes in the notepad in the same
// frame, from their start, with the cursor inside them: not the notes of the setup before, nor an empty view
// scrolled past their end. What the player then types goes into the loaded notes and stays where it went.
TEST_F(GarageGizmoTest, TheNotepadShowsTheNotesOfTheSetupJustLoaded) {
    auto* files = Unique<SetupFileList>("APP_Unique_Selbox_GarageSettingsFolderContentDisplay");
    auto* load = Make<GarageButton>("APP_Button_Garage_LoadSetup");
    ASSERT_TRUE(files != nullptr && load != nullptr);
    const std::string wing = "more wing";
    const std::string lines = "aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeee";
    for (const auto& [name, notes] :
         {std::pair{"Plain", std::string()}, std::pair{"Wing", wing}, std::pair{"Lines", lines}}) {
        gGarageSetup.notes.Assign(notes.c_str());
        std::snprintf(gTextInputs.setupSaveName, sizeof gTextInputs.setupSaveName, "%s", name);
        ASSERT_EQ(Release("APP_Button_Garage_SaveSetup"), 0);
    }
    FixedNotepad pad;
    files->OnPageEnter();
    // Each frame the page's gizmos follow the data after the buttons had the pointer.
    const auto loadWith = [&](const char* name) {
        pad.redrawAsked = false;
        ASSERT_GE(files->SelectByText(name, false), 0);
        ASSERT_EQ(load->OnReleased(), 0);
        pad.SyncWithData();
    };
    loadWith("Plain");
    ASSERT_EQ(pad.InView(), "");

    loadWith("Lines");
    EXPECT_TRUE(pad.redrawAsked);
    EXPECT_EQ(pad.InView(), "aaaaaaaaa bbbbbbbbb ccccccccc ");
    // Read to the end: the view follows the cursor down.
    pad.Keys({GarageNotepad::kEnd});
    pad.SyncWithData();
    ASSERT_EQ(pad.cursor, static_cast<int>(lines.size()));
    ASSERT_EQ(pad.firstLine, 2);

    loadWith("Wing");
    EXPECT_TRUE(pad.redrawAsked) << "the old notes are not left on the screen";
    EXPECT_EQ(pad.InView(), wing);
    ASSERT_LE(pad.cursor, static_cast<int>(wing.size()));
    ASSERT_LE(pad.anchor, static_cast<int>(wing.size()));
    pad.Keys({GarageNotepad::kEnd});
    pad.Insert('!');
    pad.SyncWithData();
    EXPECT_EQ(gGarageSetup.notes.Text(), wing + "!");
    EXPECT_EQ(pad.cursor, static_cast<int>(wing.size()) + 1) << "an edit is no new setup";

    // Dropped on the button, the long notes again, from their first line.
    pad.redrawAsked = false;
    char dropped[] = "Lines";
    ASSERT_TRUE(load->Drop(kSetupDragType, dropped, 0));
    pad.SyncWithData();
    EXPECT_TRUE(pad.redrawAsked);
    EXPECT_EQ(pad.firstLine, 0);
    EXPECT_EQ(pad.InView(), "aaaaaaaaa bbbbbbbbb ccccccccc ");
    EXPECT_LE(pad.cursor, static_cast<int>(lines.size()));
}

// The setups page opens where the browser stands, in the track's own folder once the session began: the
// folder list selects that folder's row and a setup saved from there goes into it.
TEST_F(GarageGizmoTest, TheSetupsPageOpensAtTheTracksFolder) {
    ASSERT_NE(std::string(gSetupBrowser.GetSubfolder()).find("Alpha Ring"), std::string::npos);
    auto* folders = Unique<SetupFolderList>("APP_Unique_Selbox_GarageSettingsFolderList");
    ASSERT_NE(folders, nullptr);
    folders->OnPageEnter();
    EXPECT_NE(std::string(gSetupBrowser.GetSubfolder()).find("Alpha Ring"), std::string::npos)
        << gSetupBrowser.GetSubfolder();
    ASSERT_NE(folders->GetSelectedText(), nullptr);
    EXPECT_STREQ(folders->GetSelectedText(), "Alpha Ring");
    EXPECT_NE(SetupPathOfName("Mine").find("Alpha Ring"), std::string::npos) << SetupPathOfName("Mine");
}

// Each readout list shows the reading the car last reported for it as the page opens, and rebuilds only
// when a new one comes: the engine and each brake in degrees, each disc's thickness, each tyre's tread
// temperatures one a line (the front right list headed by the unit) or on one line when the player file
// asks for it.
TEST_F(GarageGizmoTest, ReadoutListsShowTheCarsLastReadings) {
    constexpr float kZero = 273.15f;
    gGarageSetup.SetCarTemperatureReadout(kZero + 95.0f);
    gGarageSetup.SetWheelTemperatureReadout(2, kZero + 610.0f);
    gGarageSetup.SetWheelLengthReadout(3, 0.0281f);
    for (int zone = 0; zone < 3; ++zone) {
        gGarageSetup.SetTireTemperatureReadout(1, zone, kZero + 90.0f + 5.0f * static_cast<float>(zone));
        gGarageSetup.SetTireTemperatureReadout(0, zone, kZero + 80.0f);
    }
    char wear[32];
    gGarageSetup.FormatWheelLength(3, wear, sizeof wear);
    struct Case {
        const char* type;
        bool horizontal;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"APP_TextValue_EngineTemp", false, {"95 C."}},
        {"APP_TextValue_GarageRLBrakeTemp", false, {"610 C."}},
        {"APP_TextValue_GarageRRBrakeWear", false, {wear}},
        {"APP_TextValue_GarageFRTireTemps", false, {" C.", "100", " 95", " 90"}},
        {"APP_TextValue_GarageFLTireTemps", false, {" 80", " 80", " 80"}},
        {"APP_TextValue_GarageFRTireTemps", true, {" 90/ 95/100 C."}},
    };
    const uint8_t horizontal = gPlayerFile.horizontalTireTemps.value;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        gPlayerFile.horizontalTireTemps.value = c.horizontal ? 1 : 0;
        auto* list = Make<GarageReadoutList>(c.type);
        ASSERT_NE(list, nullptr);
        list->Refresh();
        std::vector<std::string> rows;
        for (int i = 0; i < list->RowCount(); ++i) {
            rows.emplace_back(list->GetRowText(i));
        }
        EXPECT_EQ(rows, c.rows);
    }
    gPlayerFile.horizontalTireTemps.value = horizontal;
    EXPECT_EQ(std::string(wear).find("2.81"), 0u) << wear;

    // A new brake reading rebuilds that brake's list; a frame without one leaves the list as it is.
    auto* brake = Make<GarageReadoutList>("APP_TextValue_GarageRLBrakeTemp");
    brake->Refresh();
    brake->Clear();
    brake->SyncWithData();
    EXPECT_EQ(brake->RowCount(), 0);
    gGarageSetup.SetWheelTemperatureReadout(2, kZero + 450.0f);
    brake->SyncWithData();
    ASSERT_EQ(brake->RowCount(), 1);
    EXPECT_STREQ(brake->GetRowText(0), "450 C.");
    EXPECT_EQ(gGarageSetup.wheelTemperatureChanged[2], 0);
}

// Units chosen on the options pages while a setup is loaded reach the garage's pages at their next frame:
// the settings, the estimates and the readings all follow, and go back with the units.
TEST_F(GarageGizmoTest, TheGaragesPagesFollowUnitsChangedWhileASetupIsLoaded) {
    constexpr float kZero = 273.15f;
    gGarageSetup.SetWheelTemperatureReadout(2, kZero + 100.0f);
    gGarageSetup.SetWheelLengthReadout(3, 0.0254f);
    auto* height = Make<GarageSetupSpinBox>("APP_SpinBox_Garage_FLRideHeight");
    auto* topSpeed = Make<GarageEstimateText>("APP_TextValue_GarageTopSpeed");
    auto* accelHeading = Make<GarageEstimateText>("APP_TextValue_GarageAccelHeader");
    auto* brake = Make<GarageReadoutList>("APP_TextValue_GarageRLBrakeTemp");
    auto* wear = Make<GarageReadoutList>("APP_TextValue_GarageRRBrakeWear");
    ASSERT_TRUE(height != nullptr && topSpeed != nullptr && accelHeading != nullptr && brake != nullptr &&
                wear != nullptr);
    brake->Refresh();
    wear->Refresh();
    const auto units = gPlayerFile.measurementUnits.value;
    const auto speed = gPlayerFile.speedUnits.value;
    struct Case {
        decltype(gPlayerFile.measurementUnits.value) units;
        decltype(gPlayerFile.speedUnits.value) speed;
        const char* length;
        const char* speedUnit;
        const char* brake;
        const char* wear;
    };
    const Case cases[] = {
        {1, 0, " in", "mph", "212 F.", "1.000 in"},
        {0, 1, " cm", "kph", "100 C.", "2.54 cm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        gPlayerFile.measurementUnits.value = c.units;
        gPlayerFile.speedUnits.value = c.speed;
        height->SyncWithData();
        topSpeed->SyncWithData();
        accelHeading->SyncWithData();
        brake->SyncWithData();
        wear->SyncWithData();
        EXPECT_NE(std::string(height->GetText()).find(c.length), std::string::npos) << height->GetText();
        EXPECT_NE(std::string(topSpeed->caption1.Text()).find(c.speedUnit), std::string::npos)
            << topSpeed->caption1.Text();
        EXPECT_NE(std::string(accelHeading->caption1.Text()).find(c.speedUnit), std::string::npos)
            << accelHeading->caption1.Text();
        ASSERT_EQ(brake->RowCount(), 1);
        EXPECT_STREQ(brake->GetRowText(0), c.brake);
        ASSERT_EQ(wear->RowCount(), 1);
        EXPECT_STREQ(wear->GetRowText(0), c.wear);
    }
    gPlayerFile.measurementUnits.value = units;
    gPlayerFile.speedUnits.value = speed;
}

// A setup picked up by its icon is copied onto a folder's row (the root's row takes nothing), loaded when
// dropped on Load, made the track's own on Use On Track and deleted on the bin; the Delete button, which acts
// on the chosen setup, takes no drop.
TEST_F(GarageGizmoTest, SetupsDraggedOntoFoldersAndButtonsAreCopiedLoadedAndDeleted) {
    dir_.Write("Save/Tester/Settings/Wet/Old.svm", "[GENERAL]\nNotes=\"old\"\n");
    auto* folders = Unique<SetupFolderList>("APP_Unique_Selbox_GarageSettingsFolderList");
    auto* files = Unique<SetupFileList>("APP_Unique_Selbox_GarageSettingsFolderContentDisplay");
    auto* wing = Make<GarageSetupSpinBox>("APP_SpinBox_Garage_FrontWing");
    ASSERT_TRUE(folders != nullptr && files != nullptr && wing != nullptr);
    folders->OnPageEnter();
    files->OnPageEnter();
    Lay(*folders, 20);
    Lay(*files, 275);
    EXPECT_EQ(files->rowTranslate, 0) << "file names are shown as they are";
    ASSERT_STREQ(folders->GetRowText(0), ".");
    int wetRow = -1;
    ASSERT_NE(folders->FindRow("Wet", &wetRow), nullptr);

    // Saved with less wing, then the garage back at the car's own.
    wing->Step(false);
    const int saved = wing->Record().index;
    std::snprintf(gTextInputs.setupSaveName, sizeof gTextInputs.setupSaveName, "%s", "Dry");
    ASSERT_EQ(Release("APP_Button_Garage_SaveSetup"), 0);
    files->SyncWithData();
    Release("APP_Button_Garage_LoadDefault");
    ASSERT_NE(wing->Record().index, saved);

    // Only the icon column of a chosen row starts a drag.
    ASSERT_GE(files->SelectByText("Dry", false), 0);
    const int dryRow = files->GetSelectedIndex();
    Point(files->left + 40, files->top + 10 * dryRow + 5);
    files->OnDragStart();
    EXPECT_STREQ(man_.DragType(), "");
    Point(files->left + 5, files->top + 10 * dryRow + 5);
    files->OnDragStart();
    EXPECT_STREQ(man_.DragType(), kSetupDragType);
    EXPECT_EQ(files->dragged, "Dry");
    char dry[] = "Dry";

    // Onto the folders: the root's row takes nothing; a sub-folder's row gets a copy, the setup stays.
    EXPECT_FALSE(folders->CanDrop("Other Thing"));
    EXPECT_TRUE(folders->CanDrop(kSetupDragType));
    Point(folders->left + 5, folders->top + 5);
    EXPECT_FALSE(folders->Drop(kSetupDragType, dry, 4));
    Point(folders->left + 5, folders->top + 10 * wetRow + 5);
    EXPECT_FALSE(folders->Drop("Other Thing", dry, 4));
    ASSERT_TRUE(folders->Drop(kSetupDragType, dry, 4));
    const std::string source = std::string(kFolder) + "Dry.svm";
    ASSERT_TRUE(Exists("Save/Tester/Settings/Wet/Dry.svm"));
    EXPECT_EQ(Content("Save/Tester/Settings/Wet/Dry.svm"), Content(source));
    EXPECT_TRUE(Exists(source));

    struct Case {
        const char* type;
        bool takes;
    };
    const Case buttons[] = {
        {"APP_Button_Garage_LoadSetup", true},     {"APP_Button_Garage_SetSetupAsDefault", true},
        {"APP_Button_Garage_ToDeleteSetup", true}, {"APP_Button_Garage_DeleteSetup", false},
        {"APP_Button_Garage_SaveSetup", false},
    };
    for (const Case& c : buttons) {
        auto* button = Make<GarageButton>(c.type);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->CanDrop(kSetupDragType), c.takes) << c.type;
        EXPECT_FALSE(button->CanDrop("Other Thing")) << c.type;
    }
    auto* load = Make<GarageButton>("APP_Button_Garage_LoadSetup");
    ASSERT_TRUE(load->Drop(kSetupDragType, dry, 4));
    EXPECT_EQ(wing->Record().index, saved);
    // The track's own setups: the entries naming the dropped one.
    const auto listed = [] {
        int found = 0;
        for (int i = 0; i < gAutoLoadList.Count(); ++i) {
            found += std::string(gAutoLoadList.Entry(i)->file.Text()).find("Dry.svm") != std::string::npos;
        }
        return found;
    };
    ASSERT_EQ(listed(), 0);
    ASSERT_TRUE(Make<GarageButton>("APP_Button_Garage_SetSetupAsDefault")->Drop(kSetupDragType, dry, 4));
    EXPECT_EQ(listed(), 1);
    ASSERT_TRUE(Make<GarageButton>("APP_Button_Garage_ToDeleteSetup")->Drop(kSetupDragType, dry, 4));
    EXPECT_FALSE(Exists(source));
    EXPECT_TRUE(Exists("Save/Tester/Settings/Wet/Dry.svm")) << "the copy stays";
    EXPECT_EQ(listed(), 0) << "a deleted setup is no track's own any more";
    files->SyncWithData();
    EXPECT_EQ(files->FindRow("Dry", nullptr), nullptr);
}

// The phase-only buttons and pictures show, and take the pointer, only in their phase of the game: the
// in-race garage's (the frame loop) or the menus' before a session.
TEST_F(GarageGizmoTest, PhaseOnlyGizmosShowOnlyInTheirPhase) {
    const int savedState = gSession.state;
    struct Case {
        const char* type;
        int shownIn;
    };
    const Case cases[] = {
        {"APP_Button_OnlyDynPhase", kStateRunning},
        {"APP_Picture_OnlyDynPhase", kStateRunning},
        {"APP_Button_OnlySetupPhase", kStateSetup},
        {"APP_Picture_OnlySetupPhase", kStateSetup},
    };
    for (const Case& c : cases) {
        Gizmo* gizmo = Make<Gizmo>(c.type);
        ASSERT_NE(gizmo, nullptr) << c.type;
        for (int state : {kStateSetup, kStateRunning, kStatePost}) {
            gSession.state = state;
            gizmo->OnPageEnter();
            EXPECT_EQ(gizmo->IsVisible(), state == c.shownIn) << c.type << " in state " << state;
            EXPECT_EQ(gizmo->IsDisabled(), state != c.shownIn) << c.type << " in state " << state;
        }
    }
    gSession.state = savedState;
}

// The notepad's scroll bar (points 0 and 1 bound it; its arrows above and below): an arrow scrolls a line
// at once and one more every eighth of a second while held, the track pages towards the pointer every
// quarter second, the thumb follows the view and the view the dragged thumb; holding the pointer below the
// text while selecting scrolls a line every eighth of a second. One line of text keeps the thumb at the top.
TEST_F(GarageGizmoTest, TheNotepadScrollsByItsBarAndWhileSelecting) {
    FixedNotepad pad;
    pad.manager = &man_;
    // Text 80 pixels wide, then the bar from x 90 to 106: the up arrow above y 10, the down arrow below y 90,
    // the thumb (20 high) travelling 60 pixels between.
    pad.bottom = 2 * GarageNotepad::kMargin + 90;
    pad.right = 2 * GarageNotepad::kMargin + 80 + 16;
    pad.points.Append(90, 10);
    pad.points.Append(106, 90);
    pad.points.Append(0, 0);
    pad.points.Append(90, 10);
    pad.Refresh();
    pad.lineHeight = 10;
    pad.visibleLines = 3;
    ASSERT_TRUE(pad.HasScrollBar());
    EXPECT_EQ(pad.textWidth, 80);
    EXPECT_EQ(pad.trackLength, 60);
    gGarageSetup.notes.Assign("one");
    pad.ScrollLines(5);
    EXPECT_EQ(pad.firstLine, 0);
    EXPECT_EQ(pad.thumbOffset, 0) << "one line: the thumb at the top";

    // Eleven lines of ten characters.
    std::string text;
    for (int i = 0; i < 11; ++i) {
        text += std::string(9, static_cast<char>('a' + i)) + " ";
    }
    gGarageSetup.notes.Assign(text.c_str());
    ASSERT_EQ(pad.LineStarts().size(), 11u);

    // The down arrow: a line at once, then one every 0.125 s while held; released, the arrow's look is gone.
    Point(95, 95);
    pad.OnClick();
    EXPECT_EQ(pad.pressMode, GarageNotepad::kScrollDown);
    EXPECT_EQ(pad.state, 2);
    EXPECT_EQ(pad.firstLine, 1);
    pad.HoldFor(0.1f, 95, 95);
    EXPECT_EQ(pad.firstLine, 1);
    pad.HoldFor(0.1f, 95, 95);
    EXPECT_EQ(pad.firstLine, 2);
    pad.HoldFor(0.25f, 95, 95);
    EXPECT_EQ(pad.firstLine, 4);
    EXPECT_EQ(pad.thumbOffset, (60 * 4 + 5) / 10);
    pad.OnRelease();
    EXPECT_EQ(pad.state, 0);
    EXPECT_EQ(pad.pressMode, GarageNotepad::kNoPress);

    // The up arrow, and the track below the thumb: a page at once and another every 0.25 s.
    Point(95, 5);
    pad.OnClick();
    EXPECT_EQ(pad.state, 1);
    EXPECT_EQ(pad.firstLine, 3);
    pad.OnRelease();
    pad.ScrollLines(-10);
    Point(95, 80);
    pad.OnClick();
    EXPECT_EQ(pad.pressMode, GarageNotepad::kPaging);
    EXPECT_EQ(pad.firstLine, 3);
    pad.HoldFor(0.3f, 95, 80);
    EXPECT_EQ(pad.firstLine, 6);
    pad.OnRelease();

    // The thumb dragged to the bottom of its track shows the last line first; halfway, the middle.
    pad.ScrollLines(-10);
    Point(95, 15);
    pad.OnClick();
    EXPECT_EQ(pad.pressMode, GarageNotepad::kThumbDrag);
    pad.HoldFor(0.0f, 95, 500);
    EXPECT_EQ(pad.thumbOffset, 60);
    EXPECT_EQ(pad.firstLine, 10);
    pad.HoldFor(0.0f, 95, 15 + 30);
    EXPECT_EQ(pad.thumbOffset, 30);
    EXPECT_EQ(pad.firstLine, 5);
    pad.OnRelease();

    // Selecting with the pointer held below the text scrolls a line every 0.125 s, the cursor following.
    pad.ScrollLines(-10);
    Point(13, 7);
    pad.OnClick();
    EXPECT_EQ(pad.pressMode, GarageNotepad::kSelecting);
    EXPECT_EQ(pad.anchor, 1);
    pad.HoldFor(0.1f, 13, 60);
    EXPECT_EQ(pad.firstLine, 0);
    pad.HoldFor(0.1f, 13, 60);
    EXPECT_EQ(pad.firstLine, 1);
    EXPECT_EQ(pad.LineOf(pad.cursor), 3) << "the last line in view";
    EXPECT_EQ(pad.anchor, 1) << "the selection runs from where it began";
    pad.OnRelease();
}

// The rear wing stepped to either end through its adjuster stays in the car's range, and the car the player
// drives next is built from the garage's working copy with that wing: flat out on a straight from the same
// speed for the same time, the car with the least wing is faster than with the most (by about 3 m/s after
// two seconds from 60 m/s). The car is built as the game builds the player's (its inputs from the slot),
// headless.
TEST_F(GarageGizmoTest, TheRearWingSetInTheGarageMovesTheTopSpeedOfTheCarDrivenNext) {
    VehicleSlot& player = AddCar(0, kControlLocal);
    gVehicleList.SelectByPrefix("Demo");
    player.entryIndex = gVehicleList.CurrentIndex();
    ASSERT_NE(std::string(gVehicleList.GetCurrent()->vehicleFile.Text()).find("DEMO.VEH"), std::string::npos);
    gAutoLoadList.ApplyForSlot(0);
    ASSERT_STREQ(player.setupFile, kWorkingCopy);
    auto* wing = Make<GarageSetupSpinBox>("APP_SpinBox_Garage_RearWing");
    ASSERT_NE(wing, nullptr);
    const int count = wing->Record().count;
    ASSERT_GT(count, 2);

    std::vector<double> settings; // the wing the built car has, run by run
    hd_test::TestSurfaces surfaces;
    HatTree road;
    hd_test::BuildRoad(road, surfaces, 600.0, nullptr);
    const auto run = [&](bool most) {
        for (int i = 0; i < count + 2; ++i) {
            wing->Step(most);
        }
        EXPECT_EQ(wing->Record().index, most ? count - 1 : 0);
        // What the garage's Back button does before the car is driven.
        gAutoLoadList.SaveTempSetup();
        HDBuildInputs inputs = HDBuildInputsFor(player);
        EXPECT_STREQ(inputs.setupFile, kWorkingCopy);
        const std::string hdv = inputs.vehicleFile;
        for (int w = 0; w < 4; ++w) {
            for (int k = 0; k < 3; ++k) {
                inputs.wheelPositions[w][k] = static_cast<float>(tools::demo_car::kWheelCentre[w][k]);
            }
        }
        inputs.heightReference = 0.0f;
        inputs.aids = HDAidSettings();
        inputs.aids.speedSensitiveSteering = 0.0;
        inputs.gaussian = nullptr;
        auto car = std::make_unique<HDVehicle>();
        car->Build(inputs);
        EXPECT_TRUE(car->Ready()) << hdv << ": " << car->buildFaultFile << ": " << car->buildFaultText;
        if (!car->Ready()) {
            return 0.0;
        }
        settings.push_back(car->rearWing.setting);
        hd_test::Driver driver(*car, road);
        driver.Place(0.0, 0.285, 80.0);
        driver.SetMoving(60.0, car->forwardGears);
        // Two seconds flat out in top gear from 60 m/s, kept on the road's middle.
        driver.Run(2.0, [&](double) {
            hd_test::Controls c;
            c.throttle = 1.0;
            c.gear = car->forwardGears;
            c.steering = std::clamp(
                0.02 * car->chassis->position.x - 0.5 * car->chassis->orientation.Column(2).x, -0.2, 0.2);
            return c;
        });
        return hd_test::ForwardSpeed(*car);
    };
    const double least = run(false);
    const double most = run(true);
    player.entryIndex = -1;
    ASSERT_EQ(settings.size(), 2u);
    EXPECT_GT(settings[1], settings[0]) << "the car has the wing the garage set";
    EXPECT_GT(least, most + 1.0) << "least wing " << least << " m/s, most " << most << " m/s";
}

} // namespace
