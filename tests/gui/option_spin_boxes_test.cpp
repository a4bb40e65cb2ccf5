#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/plrfile.h"
#include "game_support/gui_test_gizmos.h"
#include "gui/app_gizmo_man.h"
#include "gui/option_spin_boxes.h"

namespace {

// Each test edits entries of the global profile; they are put back afterwards.
class SettingSpinBoxTest : public ::testing::Test {
protected:
    ~SettingSpinBoxTest() override {
        for (IntEntry* entry :
             {&gPlayerFile.hud, &gPlayerFile.messageCenterDetail, &gPlayerFile.antilockBrakes,
              &gPlayerFile.autoReverse, &gPlayerFile.difficulty, &gPlayerFile.basicDisplay,
              &gPlayerFile.shadows, &gPlayerFile.flagRules[4]}) {
            entry->Reset();
        }
    }

    std::unique_ptr<SettingSpinBox> Make(const char* type) {
        Gizmo* gizmo = man_.CreateGizmo(type);
        auto* box = dynamic_cast<SettingSpinBox*>(gizmo);
        EXPECT_NE(box, nullptr) << type;
        if (box == nullptr) {
            delete gizmo;
        }
        return std::unique_ptr<SettingSpinBox>(box);
    }

    DirtyRectPoolScope pool_;
    AppGizmoMan man_;
};

// The arrows step within the range and show the text of the value; the ends hold.
TEST_F(SettingSpinBoxTest, StepsStayInTheRangeAndShowTheValuesText) {
    struct Case {
        const char* type;
        IntEntry* entry;
        int32_t start;
        bool forward;
        int32_t expected;
        const char* shown;
    };
    const Case cases[] = {
        {"APP_SpinBox_GameOpt_HUD", &gPlayerFile.hud, 1, true, 1, "On"},
        {"APP_SpinBox_GameOpt_HUD", &gPlayerFile.hud, 1, false, 0, "Off"},
        {"APP_SpinBox_GameOpt_HUD", &gPlayerFile.hud, 0, false, 0, "Off"},
        {"App_SpinBox_GameOpt_MessageCenterDetail", &gPlayerFile.messageCenterDetail, 0, true, 3, "On"},
        {"App_SpinBox_GameOpt_MessageCenterDetail", &gPlayerFile.messageCenterDetail, 3, false, 0, "Off"},
        {"APP_SpinBox_GraphOpt_Shadows", &gPlayerFile.shadows, 2, true, 3, "High"},
        {"APP_SpinBox_RaceCond_CH_FlagRules", &gPlayerFile.flagRules[4], 1, false, 0, "Off"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<SettingSpinBox> box = Make(c.type);
        ASSERT_NE(box, nullptr);
        c.entry->Set(c.start);
        box->Refresh();
        box->Step(c.forward);
        EXPECT_EQ(c.entry->value, c.expected) << c.type << " from " << c.start;
        EXPECT_STREQ(box->GetText(), c.shown) << c.type << " from " << c.start;
    }
    EXPECT_EQ(Make("APP_SpinBox_RaceCond_CH_FlagRules")->Entry(), &gPlayerFile.flagRules[4])
        << "the championship's copy";
}

// A single driving aid makes the difficulty preset custom, except auto reverse; a display choice makes the
// display preset custom.
TEST_F(SettingSpinBoxTest, AChoiceTurnsItsPresetToCustom) {
    gPlayerFile.difficulty.Set(2);
    Make("APP_SpinBox_DrivingAid_AutoReverse")->Step(true);
    EXPECT_EQ(gPlayerFile.difficulty.value, 2);
    Make("APP_SpinBox_DrivingAid_AntilockBrakes")->Step(true);
    EXPECT_EQ(gPlayerFile.difficulty.value, gPlayerFile.difficulty.ClampToRange(0));
    gPlayerFile.basicDisplay.Set(2);
    Make("APP_SpinBox_GraphOpt_Shadows")->Step(false);
    EXPECT_EQ(gPlayerFile.basicDisplay.value, gPlayerFile.basicDisplay.ClampToRange(0));
}

// The box shows what the profile holds now (a profile loaded meanwhile), a value outside its range brought
// back into it.
TEST_F(SettingSpinBoxTest, EveryFrameShowsTheProfilesValue) {
    std::unique_ptr<SettingSpinBox> box = Make("APP_SpinBox_GraphOpt_Shadows");
    box->Refresh();
    gPlayerFile.shadows.value = 1;
    box->SyncWithData();
    EXPECT_STREQ(box->GetText(), "Low");
    gPlayerFile.shadows.value = 9;
    box->SyncWithData();
    EXPECT_EQ(gPlayerFile.shadows.value, 3);
    EXPECT_STREQ(box->GetText(), "High");
}

} // namespace
