/*
 * Connects the option pages' sliders to the profile's numbers. BuildSliderGizmo picks the class
 * for a catalogue index: plain settings are described by a table row, while steering strength,
 * joystick axes and race length have classes of their own. UpdateValueText is more than display in
 * several of them: it also writes to the profile, copying a value to linked entries or splitting
 * it over several. Refresh must therefore bring the slider in line with the profile first where
 * the knob has its own value.
 */
#include "gui/setting_sliders.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "gui/gizmo_man.h"
#include "gui/settings_scroll_box.h"

namespace {

// Each macro fills two neighbouring fields of a rule, the float accessor and the integer accessor,
// and leaves one of them null. The code tells the kinds apart by testing intEntry alone, so a row
// needs exactly one of the two.
#define FLOAT_ENTRY(member) [](PlayerFile& p) -> FloatEntry* { return &p.member; }, nullptr
#define INT_ENTRY(member) nullptr, [](PlayerFile& p) -> IntEntry* { return &p.member; }

// Find returns the first row with a matching index, so an index may stand here only once. A kPlain
// row must use INT_ENTRY, because UpdateValueText calls the integer accessor for that kind without
// testing it.
const SettingSliderRule kSliderRules[] = {
    {157, 0.0f, 0.8f, FLOAT_ENTRY(speedSensitiveSteering), SliderText::kSpan, false, false},
    {158, 0.0f, 0.2f, FLOAT_ENTRY(lookaheadAngle), SliderText::kSpan, false, false},
    {159, 0.0f, 1.0f, FLOAT_ENTRY(headPhysics), SliderText::kSpan, false, false},
    {160, 0.0f, 0.2f, FLOAT_ENTRY(ffbBrakeVibeZeroMagnitude), SliderText::kRange, false, true},
    {161, 0.5f, 1.0f, FLOAT_ENTRY(ffbBrakeVibeFreqMult), SliderText::kRange, false, true},
    {162, -1.0f, 1.0f, FLOAT_ENTRY(ffbJoltMagnitude), SliderText::kRange, false, true},
    {163, 0.5f, 1.0f, FLOAT_ENTRY(ffbRumbleStripFreqMult), SliderText::kRange, false, true},
    {164, 0.0f, 0.35f, FLOAT_ENTRY(ffbRumbleStripMagnitude), SliderText::kRange, false, true},
    {165, -2.0f, 2.0f, FLOAT_ENTRY(ffbRumbleStripPullFactor), SliderText::kRange, false, true},
    // The springs: the negative coefficient of axis 0 and the positive one of axis 1, of either controller.
    {166, -1.0f, 1.0f, FLOAT_ENTRY(ffbSpringCoefficientNeg[0][0]), SliderText::kRange, false, true},
    {167, -1.0f, 1.0f, FLOAT_ENTRY(ffbSpringCoefficientNeg[1][0]), SliderText::kRange, false, true},
    {168, -1.0f, 1.0f, FLOAT_ENTRY(ffbSpringCoefficientPos[0][1]), SliderText::kRange, false, true},
    {169, -1.0f, 1.0f, FLOAT_ENTRY(ffbSpringCoefficientPos[1][1]), SliderText::kRange, false, true},
    {170, 0.0f, 0.5f, FLOAT_ENTRY(ffbSteerDamperCoefficient), SliderText::kRange, false, true},
    {171, 0.0f, 1.0f, FLOAT_ENTRY(ffbSteerDamperSaturation), SliderText::kRange, false, true},
    {172, 0.5f, 2.0f, FLOAT_ENTRY(ffbSteerForceExponent), SliderText::kRange, false, true},
    {173, 3500.0f, 11500.0f, FLOAT_ENTRY(ffbSteerForceInputMax), SliderText::kRange, false, true},
    {174, 0.0f, 0.3f, FLOAT_ENTRY(ffbSteerVibeZeroMagnitude), SliderText::kRange, false, true},
    {175, 0.5f, 1.0f, FLOAT_ENTRY(ffbSteerVibeFreqMult), SliderText::kRange, false, true},
    {177, 0.0f, 0.25f, FLOAT_ENTRY(ffbThrottleVibeZeroMagnitude), SliderText::kRange, false, true},
    {178, 0.05f, 0.25f, FLOAT_ENTRY(ffbThrottleVibeFreqMult), SliderText::kRange, false, true},
    {179, 70.0f, 120.0f, INT_ENTRY(aiDriverStrength), SliderText::kPlain, true, true},
    {180, 0.0f, 1.0f, FLOAT_ENTRY(aiRealism), SliderText::kFraction, true, true},
    {181, 20.0f, 100.0f, INT_ENTRY(damageMultiplier), SliderText::kPlain, true, true},
    {218, 0.1f, 1.0f, FLOAT_ENTRY(keyboardSteering), SliderText::kFraction, false, false},
    {219, 0.1f, 1.0f, FLOAT_ENTRY(keyboardThrottle), SliderText::kFraction, false, false},
    {220, 0.1f, 1.0f, FLOAT_ENTRY(keyboardBrake), SliderText::kFraction, false, false},
    {221, 0.1f, 1.0f, FLOAT_ENTRY(keyboardClutch), SliderText::kFraction, false, false},
};

#undef INT_ENTRY
#undef FLOAT_ENTRY

// The "%d%%" texts of the value.
int Percent(SliderText kind, float value, float minimum, float maximum) {
    switch (kind) {
    case SliderText::kSpan:
        // Position within the range, rounded to nearest: 0.05 on a slider from 0 to 0.2 reads 25%.
        return static_cast<int>(std::lround((value - minimum) * 100.0f / (maximum - minimum)));
    case SliderText::kRange:
        // The minimum is not subtracted and the fraction is cut off toward zero. A slider from -1
        // to 1 thus reads -50% to 50%, and one from 0.5 to 1 reads 100% to 200%.
        return static_cast<int>(value * 100.0f / (maximum - minimum));
    case SliderText::kFraction:
    case SliderText::kPlain:
        break;
    }
    // Adding a half before the cut rounds values of zero and above to nearest: 0.456 becomes 46.1
    // and reads 46%.
    return static_cast<int>(value * 100.0f + 0.5f);
}

void ShowText(ValueSliderGizmo& slider, const char* text) {
    // Updates that leave the text as it was cause no redraw.
    if (std::string_view(slider.caption2.Text()) != text) {
        slider.caption2.Assign(text);
        slider.Invalidate(true);
    }
}

constexpr int kAIDriverStrength = 179;
constexpr int kAIRealism = 180;
constexpr int kDamageMultiplier = 181;

} // namespace

SettingSlider::SettingSlider(const SettingSliderRule& settingRule)
    : ValueSliderGizmo(settingRule.minimum, settingRule.maximum), AppCatalogued(settingRule.index),
      rule(settingRule) {
    // Must agree with GetValuePointer, whose untyped pointer leads to an integer or a float
    // depending on the same test.
    integerValue = rule.intEntry != nullptr;
}

const SettingSliderRule* SettingSlider::Find(int index) {
    for (const SettingSliderRule& candidate : kSliderRules) {
        if (candidate.index == index) {
            return &candidate;
        }
    }
    return nullptr;
}

// The pointer leads straight into the profile's entry, so a write through it does not pass through
// the entry's Set.
void* SettingSlider::GetValuePointer() {
    if (rule.intEntry != nullptr) {
        return &rule.intEntry(gPlayerFile)->value;
    }
    return &rule.floatEntry(gPlayerFile)->value;
}

int SettingSlider::UpdateValueText() {
    char text[64];
    if (rule.text == SliderText::kPlain) {
        std::snprintf(text, sizeof text, "%d", static_cast<int>(rule.intEntry(gPlayerFile)->value));
    } else {
        const float v = rule.intEntry != nullptr ? static_cast<float>(rule.intEntry(gPlayerFile)->value)
                                                 : rule.floatEntry(gPlayerFile)->value;
        std::snprintf(text, sizeof text, "%d%%", Percent(rule.text, v, minimum, maximum));
    }
    if (std::string_view(caption2.Text()) != text) {
        caption2.Assign(text);
        Invalidate(true);
    }
    return 0;
}

int SettingSlider::OnClicked() {
    // The click alone resets the difficulty, whether or not the value has moved.
    if (rule.customDifficulty) {
        gPlayerFile.difficulty.Set(0);
    }
    return 0;
}

bool SettingSlider::OnKeys(const uint16_t* codes, int count) {
    // A rule without arrowKeys reports the keys as not handled and never lets the base slider see
    // them.
    return rule.arrowKeys ? ValueSliderGizmo::OnKeys(codes, count) : false;
}

int SettingSlider::Refresh() {
    ValueSliderGizmo::Refresh();
    if (rule.index == kAIDriverStrength || rule.index == kAIRealism || rule.index == kDamageMultiplier) {
        SettingsScrollBox::AttachTo(SettingsScrollBox::kDifficulty, this);
    }
    // The damage slider is attached to a second box here, in addition to the difficulty box above.
    if (rule.index == kDamageMultiplier) {
        SettingsScrollBox::AttachTo(SettingsScrollBox::kMultiplayerDifficulty, this);
    }
    return 0;
}

// The index encodes both parts: kFirst + 2 * kGroupPitch + 1 gives group 2 and axis 1. An index
// below kFirst would give a negative axis or group, so BuildSliderGizmo asks Handles first.
AxisSlider::AxisSlider(int index)
    : ValueSliderGizmo(0.0f, 1.0f), AppCatalogued(index), group((index - kFirst) / kGroupPitch),
      axis((index - kFirst) % kGroupPitch) {}

// The group settles the joystick and the kind of setting, while the axis is a parameter, so that a
// locked slider can reach its neighbours' entries too.
FloatEntry& AxisSlider::Entry(int a) const {
    return Sensitivity() ? gPlayerFile.axisSensitivity[Joystick()][a]
                         : gPlayerFile.axisDeadZone[Joystick()][a];
}

int AxisSlider::Refresh() {
    ValueSliderGizmo::Refresh();
    SettingsScrollBox::AttachTo(
        Joystick() == 0 ? SettingsScrollBox::kJoystickOne : SettingsScrollBox::kJoystickTwo, this);
    return 0;
}

int AxisSlider::UpdateValueText() {
    const float v = Entry(axis).value;
    char text[64];
    std::snprintf(text, sizeof text, "%d%%", Percent(SliderText::kFraction, v, minimum, maximum));
    ShowText(*this, text);
    // Looked up at each update instead of being kept. The cast also gives null when the gizmo
    // found is not a check box, and the axes then count as unlocked.
    const auto* lock = manager != nullptr
                           ? dynamic_cast<const CheckBoxGizmo*>(manager->GetUniqueGizmo(LockIndex()))
                           : nullptr;
    // Only the slider being held spreads its value. Without the dragging test, each locked slider
    // would write its own value over the others whenever it updated. With the lock on, dragging
    // one axis to 0.4 sets all axes of its group to 0.4.
    if (lock != nullptr && lock->IsChecked() && dragging) {
        for (int a = 0; a < PlayerFile::kAxes; ++a) {
            Entry(a).Set(v);
        }
    }
    return 0;
}

int AxisSlider::OnClicked() {
    dragging = true;
    return 0;
}

int AxisSlider::OnReleased() {
    dragging = false;
    return 0;
}

int StrengthSlider::Refresh() {
    ValueSliderGizmo::Refresh();
    // The gain holds only the size of the strength; its direction is the sign of the steering
    // force's input maximum. A gain of 0.8 with a negative maximum puts the knob at -0.8. At
    // exactly zero there is no sign to read and value stays as it was.
    const float inputMax = gPlayerFile.ffbSteerForceInputMax.value;
    if (inputMax > 0.0f) {
        value = gPlayerFile.ffbGain.value;
    } else if (inputMax < 0.0f) {
        value = -gPlayerFile.ffbGain.value;
    }
    return 0;
}

int StrengthSlider::UpdateValueText() {
    char text[64];
    std::snprintf(text, sizeof text, "%d%%", static_cast<int>(value * 100.0f));
    ShowText(*this, text);
    // The knob's value is split up again here, the reverse of Refresh. Since this overwrites the
    // gain, an update before Refresh would store a value that did not come from the profile.
    gPlayerFile.ffbGain.Set(std::fabs(value));
    FloatEntry& inputMax = gPlayerFile.ffbSteerForceInputMax;
    // The sign turns only when it disagrees with the knob, so repeated updates do not flip it back
    // and forth. A knob at -0.6 with a maximum of 11500 stores a gain of 0.6 and a maximum of
    // -11500; a knob at exactly 0 leaves the maximum alone.
    if ((value < 0.0f && inputMax.value > 0.0f) || (value > 0.0f && inputMax.value < 0.0f)) {
        inputMax.Set(-inputMax.value);
    }
    FloatEntry& pull = gPlayerFile.ffbRumbleStripPullFactor;
    // Built from the magnitude, so the result does not depend on the sign stored before.
    pull.Set(value < 0.0f ? -std::fabs(pull.value) : std::fabs(pull.value));
    return 0;
}

AllAxesSlider::AllAxesSlider(int index) : ValueSliderGizmo(0.0f, 1.0f), AppCatalogued(index) {}

// Any type not named in these tests falls to the second controller and to the dead zone.
FloatEntry& AllAxesSlider::AxisEntry(PlayerFile& profile, int axis) const {
    const int controller = typeIndex == kJoystickOneSensitivity || typeIndex == kJoystickOneDeadZone ? 0 : 1;
    const bool sensitivity = typeIndex == kJoystickOneSensitivity || typeIndex == kJoystickTwoSensitivity;
    return sensitivity ? profile.axisSensitivity[controller][axis] : profile.axisDeadZone[controller][axis];
}

int AllAxesSlider::Refresh() {
    ValueSliderGizmo::Refresh();
    // The knob starts where the X axis's setting stands.
    value = AxisEntry(gPlayerFile, 0).value;
    return 0;
}

int AllAxesSlider::UpdateValueText() {
    char text[64];
    // Shows the knob's own value, not an entry's: the axes keep their settings until the release.
    std::snprintf(text, sizeof text, "%d%%", Percent(SliderText::kFraction, value, minimum, maximum));
    if (std::string_view(caption2.Text()) != text) {
        caption2.Assign(text);
        Invalidate(true);
    }
    return 0;
}

int AllAxesSlider::OnClicked() {
    pending = true;
    return 0;
}

int AllAxesSlider::OnReleased() {
    // A release without a click before it writes nothing, which keeps the axes' separate settings
    // from being levelled by accident.
    if (pending) {
        ApplyToAxes();
    }
    pending = false;
    return 0;
}

void AllAxesSlider::ApplyToAxes() {
    for (int axis = 0; axis < PlayerFile::kAxes; ++axis) {
        AxisEntry(gPlayerFile, axis).Set(value);
    }
}

RaceLengthSlider::RaceLengthSlider(int index) : ValueSliderGizmo(0.05f, 1.0f), AppCatalogued(index) {}

FloatEntry& RaceLengthSlider::Entry() const {
    switch (typeIndex) {
    case kChampionship:
        return gPlayerFile.raceLength[kChampionshipCopy];
    case kMultiplayer:
        return gPlayerFile.raceLength[kMultiplayerCopy];
    default:
        return gPlayerFile.raceLength[kQuickCopy];
    }
}

int RaceLengthSlider::UpdateValueText() {
    FloatEntry& entry = Entry();
    char shown[32];
    // The added half matters for lengths that a float holds slightly too low: 28.9999 would
    // otherwise read 28% instead of 29%.
    std::snprintf(shown, sizeof shown, "%d%%", static_cast<int>(entry.value * 100.0f + 0.5f));
    if (std::string_view(caption2.Text()) != shown) {
        caption2.Assign(shown);
        Invalidate(true);
    }
    // Storing the value into its own entry sends it through Set. The copies below read the entry
    // afterwards and so take what Set left there.
    entry.Set(entry.value);
    // The quick race's length is also the current session's, the test day's and the race weekend's, each
    // within what its own entry allows.
    if (typeIndex == kQuickRace) {
        for (int copy : {kCurrentCopy, kPracticeCopy, kRaceCopy}) {
            gPlayerFile.raceLength[copy].Set(entry.value);
        }
    }
    return 0;
}

int RaceLengthSlider::Refresh() {
    ValueSliderGizmo::Refresh();
    if (typeIndex == kQuickRace) {
        SettingsScrollBox::AttachTo(SettingsScrollBox::kRules, this);
    }
    return 0;
}

int RaceLengthSlider::OnClicked() {
    // A click on the network game's slider leaves both basic-rules flags alone.
    if (typeIndex == kMultiplayer) {
        return 0;
    }
    // The flag is chosen by the profile's current mode, not by which slider was clicked.
    if (gPlayerFile.settingsType.value == kChampionshipMode) {
        gPlayerFile.championshipBasicRules.Set(0);
    } else {
        gPlayerFile.basicRules.Set(0);
    }
    return 0;
}

Gizmo* BuildSliderGizmo(int index) {
    if (AxisSlider::Handles(index)) {
        return new AxisSlider(index);
    }
    if (index == StrengthSlider::kIndex) {
        return new StrengthSlider();
    }
    if (AllAxesSlider::Handles(index)) {
        return new AllAxesSlider(index);
    }
    if (RaceLengthSlider::Handles(index)) {
        return new RaceLengthSlider(index);
    }
    // The table is asked last, after the classes with fixed indices; an index nobody claims gives
    // null.
    if (const SettingSliderRule* rule = SettingSlider::Find(index); rule != nullptr) {
        return new SettingSlider(*rule);
    }
    return nullptr;
}
