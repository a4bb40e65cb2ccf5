#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/config.h"
#include "game/plrfile.h"
#include "game_support/gui_test_gizmos.h"
#include "gui/app_gizmo_catalogue.h"
#include "gui/app_gizmo_man.h"
#include "gui/option_spin_boxes.h"

namespace {

// Each test edits entries of the global profile; they are put back afterwards.
class SettingSpinBoxTest : public ::testing::Test {
protected:
    ~SettingSpinBoxTest() override {
        const std::initializer_list<IntEntry*> edited = {&gPlayerFile.hud,
                                                         &gPlayerFile.messageCenterDetail,
                                                         &gPlayerFile.antilockBrakes,
                                                         &gPlayerFile.autoReverse,
                                                         &gPlayerFile.difficulty,
                                                         &gPlayerFile.basicDisplay,
                                                         &gPlayerFile.shadows,
                                                         &gPlayerFile.flagRules[4],
                                                         &gPlayerFile.opponentDetail,
                                                         &gPlayerFile.maxVisibleVehicles,
                                                         &gPlayerFile.specialFX,
                                                         &gPlayerFile.skidDetail,
                                                         &gPlayerFile.smokeDetail,
                                                         &gPlayerFile.dustDetail,
                                                         &gPlayerFile.particleDetail,
                                                         &gPlayerFile.textureDetail,
                                                         &gPlayerFile.trackDetail,
                                                         &gPlayerFile.instantReplayLength,
                                                         &gPlayerFile.recordReplays,
                                                         &gPlayerFile.ffbBrakeFXOnSteerAxis,
                                                         &gPlayerFile.ffbEffectsLevel};
        for (IntEntry* entry : edited) {
            entry->Reset();
        }
        gPlayerFile.mapOppDetailToVisible.Reset();
        gConfig.SetObjectDetail(objectDetail_);
        gConfig.SetTextureDetail(textureDetail_);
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
    const int objectDetail_ = gConfig.ObjectDetail();
    const int textureDetail_ = gConfig.TextureDetail();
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
        {"APP_SpinBox_Replay_InstantReplay_Length", &gPlayerFile.instantReplayLength, 180, true, 180,
         "180 Seconds"},
        {"APP_SpinBox_Replay_InstantReplay_Length", &gPlayerFile.instantReplayLength, 11, false, 10,
         "10 Seconds"},
        {"APP_ToggleButton_Replay", &gPlayerFile.recordReplays, 0, true, 1, "On"},
        {"APP_SpinBox_ForceFB_BrakingFXAxis", &gPlayerFile.ffbBrakeFXOnSteerAxis, 0, true, 1, "Steering"},
        {"APP_SpinBox_Control_ForceFeedbackFX", &gPlayerFile.ffbEffectsLevel, 5, true, 0, "Off"},
        {"APP_SpinBox_Control_ForceFeedbackFX", &gPlayerFile.ffbEffectsLevel, 0, false, 0, "Off"},
        {"APP_SpinBox_Control_ForceFeedbackFX", &gPlayerFile.ffbEffectsLevel, 3, true, 4, "Full"},
        {"APP_SpinBox_Control_ForceFeedbackFX", &gPlayerFile.ffbEffectsLevel, 4, true, 4, "Full"},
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
    // The effects preset shows a custom effects level as "Custom".
    gPlayerFile.ffbEffectsLevel.Set(5);
    std::unique_ptr<SettingSpinBox> effects = Make("APP_SpinBox_Control_ForceFeedbackFX");
    effects->SyncWithData();
    EXPECT_STREQ(effects->GetText(), "Custom");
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

// With the profile asking for it, the opponents' detail sets how many cars are drawn (12, 15, 18, all), and
// the choice makes the display preset custom; without it the number stays.
TEST_F(SettingSpinBoxTest, OpponentDetailSetsTheCarsDrawn) {
    std::unique_ptr<SettingSpinBox> box = Make("APP_SpinBox_GraphOpt_OpponentDetail");
    ASSERT_NE(box, nullptr);
    gPlayerFile.mapOppDetailToVisible.Set(1);
    const int32_t expected[] = {12, 15, 18, 104};
    for (int32_t detail = 0; detail < 4; ++detail) {
        gPlayerFile.opponentDetail.Set(detail == 0 ? 1 : detail - 1);
        gPlayerFile.basicDisplay.Set(2);
        box->Step(detail != 0);
        EXPECT_EQ(gPlayerFile.opponentDetail.value, detail);
        EXPECT_EQ(gPlayerFile.maxVisibleVehicles.value,
                  gPlayerFile.maxVisibleVehicles.ClampToRange(expected[detail]))
            << "detail " << detail;
        EXPECT_EQ(gPlayerFile.basicDisplay.value, gPlayerFile.basicDisplay.ClampToRange(0));
    }
    gPlayerFile.mapOppDetailToVisible.Set(0);
    gPlayerFile.maxVisibleVehicles.Set(7);
    box->Step(false);
    EXPECT_EQ(gPlayerFile.maxVisibleVehicles.value, 7);
}

// The special effects level sets the skid, smoke, dust and particle details it stands for; at Full it leaves
// them as they are.
TEST_F(SettingSpinBoxTest, SpecialEffectsSetTheParticleDetails) {
    std::unique_ptr<SettingSpinBox> box = Make("APP_SpinBox_GraphOpt_SpecialFX");
    ASSERT_NE(box, nullptr);
    struct Case {
        int32_t level;
        int32_t skid, smoke, dust, particle;
        const char* shown;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, "Off"},  {1, 1, 1, 0, 0, "Low"},  {2, 1, 1, 1, 0, "Medium"},
        {3, 1, 1, 1, 1, "High"}, {4, 3, 2, 3, 2, "Full"},
    };
    for (const Case& c : cases) {
        for (IntEntry* e : {&gPlayerFile.skidDetail, &gPlayerFile.dustDetail}) {
            e->Set(3);
        }
        for (IntEntry* e : {&gPlayerFile.smokeDetail, &gPlayerFile.particleDetail}) {
            e->Set(2);
        }
        gPlayerFile.specialFX.Set(c.level == 0 ? 1 : c.level - 1);
        box->Step(c.level != 0);
        EXPECT_EQ(gPlayerFile.specialFX.value, c.level);
        EXPECT_STREQ(box->GetText(), c.shown);
        EXPECT_EQ(gPlayerFile.skidDetail.value, c.skid) << "level " << c.level;
        EXPECT_EQ(gPlayerFile.smokeDetail.value, c.smoke) << "level " << c.level;
        EXPECT_EQ(gPlayerFile.dustDetail.value, c.dust) << "level " << c.level;
        EXPECT_EQ(gPlayerFile.particleDetail.value, c.particle) << "level " << c.level;
    }
}

// A graphics detail above what the configuration recommends for this machine is drawn in the warning look;
// the object group, the one-higher group and the texture detail each have their own limit.
TEST_F(SettingSpinBoxTest, DetailAboveTheRecommendationIsDrawnAsAWarning) {
    gConfig.SetObjectDetail(1);
    gConfig.SetTextureDetail(0);
    struct Case {
        const char* type;
        IntEntry* entry;
        int32_t value;
        int look;
    };
    const Case cases[] = {
        {"APP_SpinBox_Video_TrackDetail", &gPlayerFile.trackDetail, 1, 0},
        {"APP_SpinBox_Video_TrackDetail", &gPlayerFile.trackDetail, 2, 2},
        {"APP_SpinBox_GraphOpt_OpponentDetail", &gPlayerFile.opponentDetail, 2, 0},
        {"APP_SpinBox_GraphOpt_OpponentDetail", &gPlayerFile.opponentDetail, 3, 2},
        {"APP_SpinBox_Video_TextureDetail", &gPlayerFile.textureDetail, 1, 0},
        {"APP_SpinBox_Video_TextureDetail", &gPlayerFile.textureDetail, 2, 2},
        {"APP_SpinBox_GraphOpt_Shadows", &gPlayerFile.shadows, 3, 2},
        {"APP_SpinBox_GameOpt_HUD", &gPlayerFile.hud, 1, 0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<SettingSpinBox> box = Make(c.type);
        ASSERT_NE(box, nullptr);
        c.entry->Set(c.value);
        box->SyncWithData();
        EXPECT_EQ(box->valueFont, c.look) << c.type << " at " << c.value;
    }
}

// Every option box, setting slider and text field of the catalogue is the game's own type, not the generic
// gizmo of its family that stands in for types not built yet (the index's names and families as listed).
TEST(OptionGizmoTypesTest, EveryOptionTypeIsTheGamesOwn) {
    DirtyRectPoolScope pool;
    AppGizmoMan man;
    std::vector<int> indices;
    const auto add = [&indices](int first, int last) {
        for (int i = first; i <= last; ++i) {
            indices.push_back(i);
        }
    };
    add(157, 224); // setting sliders
    add(235, 278); // option spin boxes
    indices.push_back(334);
    add(381, 413); // graphics options (380 is a reserved name)
    indices.push_back(379);
    add(414, 438); // replay options, the multiplayer boxes, text fields, the replay toggle
    for (int index : indices) {
        std::unique_ptr<Gizmo> gizmo(BuildAppGizmo(index));
        ASSERT_NE(gizmo, nullptr) << index;
        const Gizmo& built = *gizmo;
        const std::string type = typeid(built).name();
        EXPECT_EQ(type.find("Catalogued"), std::string::npos) << index << " " << AppGizmoTypeName(index);
    }
}

} // namespace
