#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../vehicle/garage_fixture.h"
#include "game_support/gui_test_gizmos.h"
#include "gui/app_gizmo_man.h"
#include "gui/garage_gizmos.h"
#include "gui/text_input_gizmos.h"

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

    gGarageSetup.notes.Assign("wet: +2 rear wing\xff"
                              "dry: as is");
    const char* path = "Save\\Tester\\Settings\\Alpha Ring\\Notes.svm";
    ASSERT_EQ(gAutoLoadList.SaveSetup(path, true), 0);
    gGarageSetup.notes.Assign("");
    ASSERT_EQ(gAutoLoadList.LoadSetup(path, true), 0);
    EXPECT_STREQ(gGarageSetup.notes.Text(), "wet: +2 rear wing\xff"
                                            "dry: as is");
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

} // namespace
