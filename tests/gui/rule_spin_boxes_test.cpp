#include "gui/rule_spin_boxes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/config.h"
#include "game/plrfile.h"
#include "gui/app_gizmo_man.h"

namespace {

// The rule spin boxes as the catalogue makes them from their type names, over the global profile (the
// entries they touch put back afterwards).
class RuleSpinBoxTest : public ::testing::Test {
protected:
    RuleSpinBoxTest() {
        gAppGizmoMan = app_.get();
        // The presets change many settings: every numeric one is kept.
        for (PlayerFileEntry* entry = gPlayerFile.entryList.First(); entry != nullptr;
             entry = gPlayerFile.entryList.Next()) {
            if (auto* integer = dynamic_cast<IntEntry*>(entry); integer != nullptr) {
                ints_.emplace_back(integer, integer->value);
            } else if (auto* real = dynamic_cast<FloatEntry*>(entry); real != nullptr) {
                floats_.emplace_back(real, real->value);
            } else if (auto* flag = dynamic_cast<BoolEntry*>(entry); flag != nullptr) {
                flags_.emplace_back(flag, flag->value);
            }
        }
        objectDetail_ = gConfig.ObjectDetail();
    }
    ~RuleSpinBoxTest() override {
        for (const auto& [entry, value] : ints_) {
            entry->value = value;
        }
        for (const auto& [entry, value] : floats_) {
            entry->value = value;
        }
        for (const auto& [entry, value] : flags_) {
            entry->value = value;
        }
        gConfig.SetObjectDetail(objectDetail_);
        gAppGizmoMan = nullptr;
    }

    std::unique_ptr<RuleSpinBox> Make(const char* type) {
        std::unique_ptr<Gizmo> gizmo(app_->CreateGizmo(type));
        auto* box = dynamic_cast<RuleSpinBox*>(gizmo.get());
        EXPECT_NE(box, nullptr) << type;
        if (box != nullptr) {
            gizmo.release();
            box->Refresh();
        }
        return std::unique_ptr<RuleSpinBox>(box);
    }

    std::unique_ptr<AppGizmoMan> app_ = std::make_unique<AppGizmoMan>();
    std::vector<std::pair<IntEntry*, int32_t>> ints_;
    std::vector<std::pair<FloatEntry*, float>> floats_;
    std::vector<std::pair<BoolEntry*, uint8_t>> flags_;
    int objectDetail_ = 0;
};

// A step of a numbered or named box, from a value, gives the value shown and stored; the ends hold.
TEST_F(RuleSpinBoxTest, EachBoxStepsWithinItsRangeAndShowsItsValue) {
    PlayerFile& p = gPlayerFile;
    struct Case {
        const char* type;
        IntEntry* entry;
        int32_t from;
        bool forward;
        int32_t stored;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {"APP_SpinBox_GameOpt_Opponents", &p.opponents[2], 21, true, 21, "21"},
        {"APP_SpinBox_GameOpt_Opponents", &p.opponents[2], 0, false, 0, "0"},
        {"APP_SpinBox_GameOpt_Opponents", &p.opponents[2], 5, true, 6, "6"},
        {"APP_SpinBox_GameOpt_QRStartPos", &p.quickRaceStartingPos, 1, false, 0, "Random"},
        {"APP_SpinBox_GameOpt_QRStartPos", &p.quickRaceStartingPos, 22, true, 23, "Selected Season"},
        {"APP_SpinBox_GameOpt_QRStartPos", &p.quickRaceStartingPos, 23, false, 22, "22"},
        {"APP_SpinBox_CH_NumOpponents", &p.opponents[4], 2, false, 2, "2"},
        {"APP_SpinBox_GameOpt_FuelUsage", &p.fuelConsumptionMultiplier[1], 1, true, 2, "X2"},
        {"APP_SpinBox_MechFail_MechFailure", &p.failureRate[2], 0, false, 0, "Off"},
        {"APP_SpinBox_GameOpt_Difficulty", &p.difficulty, 0, true, 1, "Beginner"},
        {"APP_SpinBox_GameOpt_Difficulty", &p.difficulty, 5, true, 5, "Veteran"},
        {"APP_SpinBox_GameOpt_BasicRules", &p.basicRules, 0, false, 1, "Casual"},
    };
    for (const Case& c : cases) {
        c.entry->value = c.from;
        std::unique_ptr<RuleSpinBox> box = Make(c.type);
        ASSERT_NE(box, nullptr);
        box->Step(c.forward);
        EXPECT_EQ(c.entry->value, c.stored) << c.type << " from " << c.from;
        EXPECT_STREQ(box->GetText(), c.shown) << c.type << " from " << c.from;
    }
}

// The quick-race rules write the other modes' copies and make the rules preset of the mode set up custom:
// the championship's own in championship mode.
TEST_F(RuleSpinBoxTest, QuickRaceRulesWriteEveryModeAndMakeTheModesRulesCustom) {
    PlayerFile& p = gPlayerFile;
    p.opponents[2].value = 8;
    p.basicRules.value = 1;
    Make("APP_SpinBox_GameOpt_Opponents")->Step(false);
    EXPECT_EQ(p.opponents[2].value, 7);
    EXPECT_EQ(p.opponents[3].value, 7) << "the race's copy";
    EXPECT_EQ(p.basicRules.value, 0);

    for (const int mode : {3, 4}) {
        p.settingsType.value = mode;
        p.basicRules.value = 1;
        p.championshipBasicRules.value = 1;
        p.fuelConsumptionMultiplier[1].value = 1;
        Make("APP_SpinBox_GameOpt_FuelUsage")->Step(true);
        EXPECT_EQ(p.fuelConsumptionMultiplier[2].value, 2) << mode;
        EXPECT_EQ(p.fuelConsumptionMultiplier[3].value, 2) << mode;
        EXPECT_EQ(p.championshipBasicRules.value, mode == 4 ? 0 : 1) << mode;
        EXPECT_EQ(p.basicRules.value, mode == 4 ? 1 : 0) << mode;
    }
    p.flagRules[2].value = 0;
    Make("APP_SpinBox_RaceCond_FlagRules")->Step(true);
    EXPECT_EQ(p.flagRules[1].value, 1);
    EXPECT_EQ(p.flagRules[3].value, 1);
}

// The race conditions page edits the race's rules (its "Rules Of" box offers no quick race): the weather
// and the formation lap set there are the quick race's too, which would otherwise keep its own for good.
TEST_F(RuleSpinBoxTest, TheRacesConditionsAreTheQuickRacesToo) {
    PlayerFile& p = gPlayerFile;
    constexpr int kQuick = 2;
    constexpr int kRace = 3;
    const struct {
        const char* type;
        IntEntry& (*entry)(int copy);
    } cases[] = {
        {"APP_SpinBox_RaceCond_Weather", [](int copy) -> IntEntry& { return gPlayerFile.weather[copy]; }},
        {"APP_SpinBox_RaceCond_FormationLap",
         [](int copy) -> IntEntry& { return gPlayerFile.formationLap[copy]; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        p.settingsType.value = kRace;
        c.entry(kQuick).value = 0;
        c.entry(kRace).value = 0;
        Make(c.type)->Step(true);
        EXPECT_EQ(c.entry(kRace).value, 1);
        EXPECT_EQ(c.entry(kQuick).value, 1);
        // Another mode's own conditions stay its own.
        p.settingsType.value = 1;
        c.entry(1).value = 0;
        Make(c.type)->Step(true);
        EXPECT_EQ(c.entry(1).value, 1);
        EXPECT_EQ(c.entry(kQuick).value, 1);
    }
}

// One aid's box flips its own bit of the allowed aids and no other.
TEST_F(RuleSpinBoxTest, AnAllowedAidTogglesOnlyItsBit) {
    gPlayerFile.multiAllowedAids.value = 0x7FF;
    std::unique_ptr<RuleSpinBox> braking = Make("APP_SpinBox_MultiAllowedAid_Braking");
    EXPECT_STREQ(braking->GetText(), "Allowed");
    braking->Step(true);
    EXPECT_EQ(gPlayerFile.multiAllowedAids.value, 0x7FF & ~256);
    EXPECT_STREQ(braking->GetText(), "Disallowed");
    braking->Step(false);
    EXPECT_EQ(gPlayerFile.multiAllowedAids.value, 0x7FF);
}

// The game-mode selector turns a quick race into a race when it shows, then steps race, test day,
// multiplayer, championship and round again.
TEST_F(RuleSpinBoxTest, TheGameModeSelectorStepsThroughTheModesItSetsUp) {
    gPlayerFile.settingsType.value = 2;
    std::unique_ptr<RuleSpinBox> box = Make("APP_SpinBox_GameOpt_GameModeSelect");
    EXPECT_EQ(gPlayerFile.settingsType.value, 3);
    EXPECT_STREQ(box->GetText(), "RACE");
    for (const int32_t mode : {1, 5, 4, 3}) {
        box->Step(true);
        EXPECT_EQ(gPlayerFile.settingsType.value, mode);
    }
    box->Step(false);
    EXPECT_EQ(gPlayerFile.settingsType.value, 4);
    EXPECT_STREQ(box->GetText(), "CHAMPIONSHIP");
}

// A preset applies itself whenever its box shows: a setting changed by hand under a preset level goes back,
// while level 0 (custom) keeps it. The display level above the machine's object detail is drawn as a warning.
TEST_F(RuleSpinBoxTest, PresetsApplyWhileShownAndWarnAboveTheMachinesDetail) {
    PlayerFile& p = gPlayerFile;
    p.difficulty.value = 1;
    std::unique_ptr<RuleSpinBox> difficulty = Make("APP_SpinBox_GameOpt_Difficulty");
    const int32_t presetHelp = p.steeringHelp.value;
    p.steeringHelp.Set(presetHelp == 0 ? 1 : 0);
    difficulty->OnSync();
    EXPECT_EQ(p.steeringHelp.value, presetHelp) << "the level's own setting";
    p.difficulty.value = 0;
    p.steeringHelp.Set(presetHelp == 0 ? 1 : 0);
    difficulty->OnSync();
    EXPECT_NE(p.steeringHelp.value, presetHelp) << "custom keeps the hand-made setting";
    EXPECT_STREQ(difficulty->GetText(), "Custom");

    gConfig.SetObjectDetail(1);
    p.basicDisplay.value = 3;
    std::unique_ptr<RuleSpinBox> display = Make("APP_SpinBox_GameOpt_BasicDisplay");
    EXPECT_EQ(display->valueFont, 2) << "level 3 over detail 1";
    display->Step(false);
    EXPECT_EQ(p.basicDisplay.value, 2);
    EXPECT_EQ(display->valueFont, 0);
}

// The tool-tip delay steps by tenths and shows "Off" at exactly nothing.
TEST_F(RuleSpinBoxTest, TheToolTipDelayStepsByTenthsDownToOff) {
    gPlayerFile.toolTipDelay.value = 0.2f;
    std::unique_ptr<RuleSpinBox> box = Make("APP_SpinBox_Options_ToolTipDelay");
    EXPECT_STREQ(box->GetText(), "0.2");
    box->Step(false);
    box->Step(false);
    EXPECT_STREQ(box->GetText(), "Off");
    box->Step(false);
    EXPECT_EQ(gPlayerFile.toolTipDelay.value, 0.0f);
    EXPECT_EQ(gPlayerFile.basicDisplay.value, 0);
}

} // namespace
