/*
 * These tests build sliders through an AppGizmoMan by type name, drive them with direct calls, and
 * check both the caption shown and the entries written in the global profile. The fixture copies
 * the entries before each test and puts them back afterwards, since all tests work on the same
 * gPlayerFile. A test writes an entry or a slider's value, calls the slider's update, click,
 * release or key method, and then reads the profile again. The order of calls matters for the
 * all-axes sliders, where a release counts only after a click.
 */
#include "gui/setting_sliders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/plrfile.h"
#include "gui/app_gizmo_man.h"

namespace {

// The sliders as the catalogue makes them from their type names, over the global profile (its entries put
// back afterwards).
class SettingSliderTest : public ::testing::Test {
protected:
    // The member initialiser of app_ has already run when this body starts, so the global can
    // point at the manager before a test creates its first slider.
    SettingSliderTest() {
        gAppGizmoMan = app_.get();
        // Sensitivity and dead zone are pushed alternately, axis by axis, and the destructor reads
        // them back with one running index. Both loops must keep the same nesting and the same
        // order within a step, or values would return to the wrong entries.
        for (int c = 0; c < PlayerFile::kControllers; ++c) {
            for (int a = 0; a < PlayerFile::kAxes; ++a) {
                saved_.push_back(gPlayerFile.axisSensitivity[c][a].value);
                saved_.push_back(gPlayerFile.axisDeadZone[c][a].value);
            }
        }
        // These values are restored by position, so an entry added here needs the matching index
        // in the destructor.
        savedFloats_ = {gPlayerFile.keyboardSteering.value, gPlayerFile.aiRealism.value,
                        gPlayerFile.speedSensitiveSteering.value, gPlayerFile.ffbSteerForceInputMax.value,
                        gPlayerFile.ffbJoltMagnitude.value};
        // The minimum is kept beside the value because the race length test changes the lower
        // limit of one copy.
        for (const FloatEntry& length : gPlayerFile.raceLength) {
            lengths_.push_back({length.value, length.minimum});
        }
        savedRules_ = {gPlayerFile.basicRules.value, gPlayerFile.championshipBasicRules.value,
                       gPlayerFile.settingsType.value};
        savedInts_ = {gPlayerFile.aiDriverStrength.value, gPlayerFile.damageMultiplier.value,
                      gPlayerFile.difficulty.value};
    }
    // It runs after the sliders local to a test are gone. The global pointer is cleared in the
    // body, before app_ is destroyed as a member, so it is not left pointing at a deleted manager.
    ~SettingSliderTest() override {
        size_t i = 0;
        for (int c = 0; c < PlayerFile::kControllers; ++c) {
            for (int a = 0; a < PlayerFile::kAxes; ++a) {
                gPlayerFile.axisSensitivity[c][a].value = saved_[i++];
                gPlayerFile.axisDeadZone[c][a].value = saved_[i++];
            }
        }
        gPlayerFile.keyboardSteering.value = savedFloats_[0];
        gPlayerFile.aiRealism.value = savedFloats_[1];
        gPlayerFile.speedSensitiveSteering.value = savedFloats_[2];
        gPlayerFile.ffbSteerForceInputMax.value = savedFloats_[3];
        gPlayerFile.ffbJoltMagnitude.value = savedFloats_[4];
        // The index of lengths_ is the index of the copy, because the constructor walked
        // raceLength from its start.
        for (size_t copy = 0; copy < lengths_.size(); ++copy) {
            gPlayerFile.raceLength[copy].value = lengths_[copy].first;
            gPlayerFile.raceLength[copy].minimum = lengths_[copy].second;
        }
        gPlayerFile.basicRules.value = savedRules_[0];
        gPlayerFile.championshipBasicRules.value = savedRules_[1];
        gPlayerFile.settingsType.value = savedRules_[2];
        gPlayerFile.aiDriverStrength.value = savedInts_[0];
        gPlayerFile.damageMultiplier.value = savedInts_[1];
        gPlayerFile.difficulty.value = savedInts_[2];
        gAppGizmoMan = nullptr;
    }

    // Creates a gizmo by type name and hands it over as T. The first pointer owns it until the
    // cast succeeds and gives it up only then, so there is one owner throughout. For a wrong type
    // the failure is recorded, the gizmo is deleted here and the caller gets null, which it must
    // check before use if the test is to go on.
    template <class T> std::unique_ptr<T> Make(const char* type) {
        std::unique_ptr<Gizmo> gizmo(app_->CreateGizmo(type));
        auto* typed = dynamic_cast<T*>(gizmo.get());
        EXPECT_NE(typed, nullptr) << type;
        if (typed != nullptr) {
            gizmo.release();
        }
        return std::unique_ptr<T>(typed);
    }

    std::unique_ptr<AppGizmoMan> app_ = std::make_unique<AppGizmoMan>();
    std::vector<float> saved_;
    std::vector<float> savedFloats_;
    std::vector<int32_t> savedInts_;
    // Each pair holds a copy's value first and its minimum second.
    std::vector<std::pair<float, float>> lengths_;
    std::vector<int32_t> savedRules_;
};

// Each slider shows its entry's value in its own form: the span of its range, the fraction of one, or the
// plain number.
TEST_F(SettingSliderTest, EachSliderShowsItsEntryInItsForm) {
    // One row uses one of the two numbers: the slider's integerValue flag decides which is
    // written, and the other stays zero.
    struct Case {
        const char* type;
        float floatValue; // for the float entries
        int32_t intValue; // for the integer ones
        const char* shown;
    };
    // The first two rows fit a span from 0 to 0.8, where 0.2 is a quarter and 0.8 the whole. The
    // keyboard rate is a plain fraction, and 0.555 giving "56%" shows that it is rounded, not cut
    // off. The jolt row shows that a percentage may be negative.
    const std::vector<Case> cases = {
        {"APP_Slider_DrivingAid_SpeedSensitivity", 0.2f, 0, "25%"},
        {"APP_Slider_DrivingAid_SpeedSensitivity", 0.8f, 0, "100%"},
        {"APP_Slider_GameOpt_KeyboardSteering", 0.555f, 0, "56%"},
        {"APP_Slider_GameOpt_KeyboardSteering", 0.1f, 0, "10%"},
        {"APP_Slider_GameOpt_AIDriverAggression", 0.5f, 0, "50%"},
        {"APP_Slider_GameOpt_AIDriverStrength", 0.0f, 95, "95"},
        {"APP_Slider_GameOpt_DamageMultiplier", 0.0f, 20, "20"},
        {"APP_Slider_ForceFeedBackSteeringForceInputMax", 11500.0f, 0, "143%"},
        {"APP_Slider_ForceFeedBackJoltMagnitude", -0.5f, 0, "-25%"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<SettingSlider> slider = Make<SettingSlider>(c.type);
        ASSERT_NE(slider, nullptr);
        // GetValuePointer gives an untyped pointer, so the flag must choose the cast: writing a
        // float through an integer entry's pointer would store the wrong bits.
        if (slider->integerValue) {
            *static_cast<int32_t*>(slider->GetValuePointer()) = c.intValue;
        } else {
            *static_cast<float*>(slider->GetValuePointer()) = c.floatValue;
        }
        slider->UpdateValueText();
        EXPECT_STREQ(slider->caption2.Text(), c.shown) << c.type;
    }
}

// Touching a slider of the difficulty group makes the difficulty preset custom even when nothing moves; the
// keyboard rates do not, and they leave the arrow keys to the page.
TEST_F(SettingSliderTest, DifficultySlidersMakeThePresetCustomAndRateSlidersLeaveTheArrows) {
    // The preset is set back to 2 in each round, so every slider has to clear it by itself.
    for (const char* type : {"APP_Slider_GameOpt_AIDriverStrength", "APP_Slider_GameOpt_AIDriverAggression",
                             "APP_Slider_GameOpt_DamageMultiplier"}) {
        gPlayerFile.difficulty.value = 2;
        Make<SettingSlider>(type)->OnClicked();
        EXPECT_EQ(gPlayerFile.difficulty.value, 0) << type;
    }
    gPlayerFile.difficulty.value = 2;
    std::unique_ptr<SettingSlider> rate = Make<SettingSlider>("APP_Slider_GameOpt_KeyboardThrottle");
    rate->OnClicked();
    EXPECT_EQ(gPlayerFile.difficulty.value, 2);
    // OnKeys takes a pointer and a count, so the key code needs a variable whose address can be
    // passed.
    const uint16_t right = ValueSliderGizmo::kKeyRight;
    // False means the slider did not use the key, which leaves it for the page.
    EXPECT_FALSE(rate->OnKeys(&right, 1));
    // Starting from 90, one press of the right arrow must be taken and move the strength by
    // exactly one, to 91.
    gPlayerFile.aiDriverStrength.value = 90;
    std::unique_ptr<SettingSlider> strength = Make<SettingSlider>("APP_Slider_GameOpt_AIDriverStrength");
    EXPECT_TRUE(strength->OnKeys(&right, 1));
    EXPECT_EQ(gPlayerFile.aiDriverStrength.value, 91);
}

// An all-axes slider starts at its controller's X axis and, let go, sets that setting of all eight axes of
// its own controller only, each within its range; a release without a click before it sets nothing.
TEST_F(SettingSliderTest, AnAllAxesSliderSetsItsSettingOnEveryAxisOfItsControllerWhenLetGo) {
    struct Case {
        const char* type;
        bool sensitivity;
        int controller;
    };
    const std::vector<Case> cases = {
        {"APP_Slider_GameOpt_JoystickSensAllAxis", true, 0},
        {"APP_Slider_GameOpt_JoystickDeadAllAxis", false, 0},
        {"APP_Slider_GameOpt_Joystick2SensAllAxis", true, 1},
        {"APP_Slider_GameOpt_Joystick2DeadAllAxis", false, 1},
    };
    for (const Case& c : cases) {
        // Both controllers start from the same known values, so a write to a wrong axis or
        // controller shows up as a difference.
        for (int k = 0; k < PlayerFile::kControllers; ++k) {
            for (int a = 0; a < PlayerFile::kAxes; ++a) {
                gPlayerFile.axisSensitivity[k][a].value = 0.3f;
                gPlayerFile.axisDeadZone[k][a].value = 0.05f;
            }
        }
        // This is a reference to the whole two-dimensional array, not a copy, so writes through it
        // reach the profile.
        FloatEntry(&entries)[PlayerFile::kControllers][PlayerFile::kAxes] =
            c.sensitivity ? gPlayerFile.axisSensitivity : gPlayerFile.axisDeadZone;
        // Only axis 0 differs from its neighbours, so a slider starting at 0.4 must have read that
        // axis of its own controller.
        entries[c.controller][0].value = 0.4f;
        std::unique_ptr<AllAxesSlider> slider = Make<AllAxesSlider>(c.type);
        ASSERT_NE(slider, nullptr);
        slider->Refresh();
        EXPECT_FLOAT_EQ(slider->value, 0.4f) << c.type;
        slider->UpdateValueText();
        EXPECT_STREQ(slider->caption2.Text(), "40%") << c.type;

        // The value is changed on the slider alone. Axis 3 stands for the others here: it must
        // keep its starting value because no click came before the release.
        slider->value = 0.8f;
        slider->OnReleased();
        EXPECT_FLOAT_EQ(entries[c.controller][3].value, c.sensitivity ? 0.3f : 0.05f) << "not clicked";
        slider->OnClicked();
        slider->OnReleased();
        const float other = c.sensitivity ? 0.3f : 0.05f;
        for (int a = 0; a < PlayerFile::kAxes; ++a) {
            // An axis whose maximum is below 0.8 is expected to stop at that maximum.
            EXPECT_FLOAT_EQ(entries[c.controller][a].value, std::min(0.8f, entries[c.controller][a].maximum))
                << c.type << " axis " << a;
            // Subtracting from 1 swaps controllers 0 and 1, which holds only while there are two
            // of them.
            EXPECT_FLOAT_EQ(entries[1 - c.controller][a].value, other) << c.type << " other controller";
        }
    }
}

// The quick race's length is written into the current, test-day and race-weekend lengths, each only as far
// as its own range allows; the championship's stays its own. Touching either makes the rules preset of the
// mode being set up custom.
TEST_F(SettingSliderTest, TheQuickRaceLengthSetsTheOtherModesWithinTheirRanges) {
    PlayerFile& p = gPlayerFile;
    for (FloatEntry& length : p.raceLength) {
        length.value = 0.5f;
    }
    // With this minimum the 0.05 set below is out of range for copy 3 alone, which must therefore
    // end at 0.1.
    p.raceLength[3].minimum = 0.1f;
    std::unique_ptr<RaceLengthSlider> quick = Make<RaceLengthSlider>("APP_Slider_GameOpt_RaceLength");
    ASSERT_NE(quick, nullptr);
    *static_cast<float*>(quick->GetValuePointer()) = 0.05f;
    // The pointer write changes only the quick race's own entry, copy 2. This call both refreshes
    // the caption and carries the length to the other copies.
    quick->UpdateValueText();
    EXPECT_STREQ(quick->caption2.Text(), "5%");
    EXPECT_FLOAT_EQ(p.raceLength[2].value, 0.05f);
    EXPECT_FLOAT_EQ(p.raceLength[0].value, 0.05f);
    EXPECT_FLOAT_EQ(p.raceLength[1].value, 0.05f);
    EXPECT_FLOAT_EQ(p.raceLength[3].value, 0.1f) << "its own minimum";
    EXPECT_FLOAT_EQ(p.raceLength[4].value, 0.5f) << "the championship's";

    std::unique_ptr<RaceLengthSlider> championship =
        Make<RaceLengthSlider>("APP_Slider_GameOpt_CH_RaceLength");
    // The same championship slider is clicked in both modes, so the preset cleared depends on
    // settingsType and not on the slider: mode 3 clears basicRules, mode 4 championshipBasicRules.
    // Both are set to 1 again first, so that the untouched one can be told apart.
    for (const int mode : {3, 4}) {
        p.settingsType.value = mode;
        p.basicRules.value = 1;
        p.championshipBasicRules.value = 1;
        championship->OnClicked();
        EXPECT_EQ(p.championshipBasicRules.value, mode == 4 ? 0 : 1) << mode;
        EXPECT_EQ(p.basicRules.value, mode == 4 ? 1 : 0) << mode;
    }
    p.basicRules.value = 1;
    // Mode 3 is where the championship slider cleared basicRules, so a value still at 1 is due to
    // the multiplayer slider itself.
    p.settingsType.value = 3;
    Make<RaceLengthSlider>("APP_Slider_GameOpt_MP_RaceLength")->OnClicked();
    EXPECT_EQ(p.basicRules.value, 1) << "the multiplayer game's has no preset";
}

} // namespace
