#include "gui/option_spin_boxes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/trace_log.h"
#include "gui/settings_scroll_box.h"

namespace {

constexpr const char* kOffOn[] = {"Off", "On"};
constexpr const char* kOffLowHigh[] = {"Off", "Low", "High"};
constexpr const char* kShiftModes[] = {"Off", "Upshifts", "Downshifts", "On"};
constexpr const char* kMultipliers[] = {"Off", "Normal", "X2", "X3", "X4", "X5", "X6", "X7"};
constexpr const char* kMessageDetail[] = {"Off", "On", "On", "On"};
constexpr const char* kShadows[] = {"Off", "Low", "Medium", "High"};
constexpr const char* kLowHigh[] = {"Low", "High"};
constexpr const char* kStartingViews[] = {"TV Cockpit", "Cockpit", "Nose", "Swingman"};
constexpr const char* kFailureRates[] = {"Off", "Normal", "Time Scaled", "Selected Season"};
constexpr const char* kFidelity[] = {"Minimum", "Low", "Medium", "High", "Full"};
constexpr const char* kConnections[] = {"Modem < 56K", "Modem 56K", "ISDN", "Cable/DSL", "LAN"};
constexpr const char* kWaveTypes[] = {"Sine", "Square", "Triangle", "Sawtooth up", "Sawtooth down"};

// The per-mode copies of the race-condition entries the championship and multiplayer pages edit.
constexpr int kChampionship = 4;
constexpr int kMultiplayer = 5;

#define VALUES(list) list, static_cast<int>(std::size(list))
#define ENTRY(member) [](PlayerFile& p) -> IntEntry& { return p.member; }

constexpr SettingPreset kDifficulty = SettingPreset::kDifficulty;
constexpr SettingPreset kDisplay = SettingPreset::kBasicDisplay;
constexpr SettingPreset kNone = SettingPreset::kNone;

const SettingSpinRule kRules[] = {
    {236, ENTRY(antilockBrakes), 0, 2, 1, VALUES(kOffLowHigh), kDifficulty},
    {237, ENTRY(autoClutch), 0, 1, 1, VALUES(kOffOn), kDifficulty},
    {238, ENTRY(autopit), 0, 1, 1, VALUES(kOffOn), kDifficulty},
    {239, ENTRY(autoReverse), 0, 1, 1, VALUES(kOffOn), kNone},
    {240, ENTRY(brakeHelp), 0, 2, 1, VALUES(kOffLowHigh), kDifficulty},
    {241, ENTRY(invulnerability), 0, 1, 1, VALUES(kOffOn), kDifficulty},
    {242, ENTRY(oppositeLock), 0, 1, 1, VALUES(kOffOn), kDifficulty},
    {243, ENTRY(spinRecovery), 0, 2, 1, VALUES(kOffLowHigh), kDifficulty},
    {244, ENTRY(stabilityControl), 0, 2, 1, VALUES(kOffLowHigh), kDifficulty},
    {245, ENTRY(steeringHelp), 0, 2, 1, VALUES(kOffLowHigh), kDifficulty},
    {246, ENTRY(shiftMode), 0, 3, 1, VALUES(kShiftModes), kDifficulty},
    {247, ENTRY(throttleControl), 0, 2, 1, VALUES(kOffLowHigh), kDifficulty},
    {248, ENTRY(ffbBrakeVibeWaveType), 0, 4, 1, VALUES(kWaveTypes), kNone},
    {253, ENTRY(ffbRumbleStripWaveType), 0, 4, 1, VALUES(kWaveTypes), kNone},
    {254, ENTRY(ffbSteerVibeWaveType), 0, 4, 1, VALUES(kWaveTypes), kNone},
    {256, ENTRY(ffbThrottleVibeWaveType), 0, 4, 1, VALUES(kWaveTypes), kNone},
    {263, ENTRY(forceFeedback), 0, 1, 1, VALUES(kOffOn), kNone},
    {266, ENTRY(fuelConsumptionMultiplier[kChampionship]), 0, 7, 1, VALUES(kMultipliers), kNone},
    {267, ENTRY(fuelConsumptionMultiplier[kMultiplayer]), 0, 7, 1, VALUES(kMultipliers), kNone},
    {269, ENTRY(hud), 0, 1, 1, VALUES(kOffOn), kNone},
    // One arrow press moves between off (0) and on (3).
    {270, ENTRY(messageCenterDetail), 0, 3, 3, VALUES(kMessageDetail), kDisplay},
    {271, ENTRY(playMovies), 0, 1, 1, VALUES(kOffOn), kDisplay},
    {275, ENTRY(tireWearMultiplier[kChampionship]), 0, 7, 1, VALUES(kMultipliers), kNone},
    {276, ENTRY(tireWearMultiplier[kMultiplayer]), 0, 7, 1, VALUES(kMultipliers), kNone},
    {379, ENTRY(automap), 0, 1, 1, VALUES(kOffOn), kDisplay},
    {381, ENTRY(broadcastOverlay), 0, 1, 1, VALUES(kOffOn), kNone},
    {383, ENTRY(environmentMap), 0, 1, 1, VALUES(kOffOn), kDisplay},
    {384, ENTRY(groove), 0, 1, 1, VALUES(kOffOn), kNone},
    {385, ENTRY(inCarDash), 0, 1, 1, VALUES(kLowHigh), kDisplay},
    {386, ENTRY(dynamicLighting), 0, 2, 1, VALUES(kOffLowHigh), kDisplay},
    {392, ENTRY(rearview), 0, 1, 1, VALUES(kOffOn), kDisplay},
    {393, ENTRY(shadows), 0, 3, 1, VALUES(kShadows), kDisplay},
    {398, ENTRY(specular), 0, 1, 1, VALUES(kOffOn), kDisplay},
    {399, ENTRY(startingView), 0, 3, 1, VALUES(kStartingViews), kDisplay},
    {402, ENTRY(failureRate[kChampionship]), 0, 3, 1, VALUES(kFailureRates), kNone},
    {403, ENTRY(failureRate[kMultiplayer]), 0, 3, 1, VALUES(kFailureRates), kNone},
    {404, ENTRY(netConnectionType), 0, 4, 1, VALUES(kConnections), kNone},
    {405, ENTRY(pageTransitions), 0, 1, 1, VALUES(kOffOn), kDisplay},
    {408, ENTRY(flagRules[kChampionship]), 0, 1, 1, VALUES(kOffOn), kNone},
    {409, ENTRY(flagRules[kMultiplayer]), 0, 1, 1, VALUES(kOffOn), kNone},
    {415, ENTRY(replayFidelity), 0, 4, 1, VALUES(kFidelity), kNone},
    {416, ENTRY(recordHotlaps), 0, 1, 1, VALUES(kOffOn), kNone},
};

#undef ENTRY
#undef VALUES

IntEntry* PresetEntry(SettingPreset preset) {
    switch (preset) {
    case SettingPreset::kDifficulty:
        return &gPlayerFile.difficulty;
    case SettingPreset::kBasicDisplay:
        return &gPlayerFile.basicDisplay;
    case SettingPreset::kBasicAudio:
        return &gPlayerFile.basicAudio;
    case SettingPreset::kBasicRules:
        return &gPlayerFile.basicRules;
    case SettingPreset::kNone:
        break;
    }
    return nullptr;
}

// The spin boxes' layout: the left part of the box steps back, the rest forward.
constexpr int kLayout = 1;
constexpr int kMaxShownLength = 63;

} // namespace

SettingSpinBox::SettingSpinBox(const SettingSpinRule& settingRule)
    : SpinBoxGizmo(kLayout), AppCatalogued(settingRule.index), rule(settingRule) {
    for (int i = 0; i < rule.textCount; ++i) {
        Gizmo::SetText(rule.texts[i], 0);
    }
}

const SettingSpinRule* SettingSpinBox::Find(int index) {
    for (const SettingSpinRule& candidate : kRules) {
        if (candidate.index == index) {
            return &candidate;
        }
    }
    return nullptr;
}

IntEntry* SettingSpinBox::Entry() const {
    return &rule.entry(gPlayerFile);
}

int SettingSpinBox::Refresh() {
    SpinBoxGizmo::Refresh();
    SettingsScrollBox::AttachTo(SettingsBoxOfSpinBox(typeIndex), this);
    ShowValue();
    return 0;
}

int SettingSpinBox::OnSync() {
    ShowValue();
    return 0;
}

void SettingSpinBox::OnPageEnter() {
    SpinBoxGizmo::OnPageEnter();
    ShowValue();
    TRACE(2, "Option \"%s\" shows \"%s\"", caption1.Text(), GetText());
}

void SettingSpinBox::Step(bool forward) {
    IntEntry* entry = Entry();
    const int32_t next = forward ? entry->value + rule.step : entry->value - rule.step;
    entry->Set(std::clamp(next, rule.minimum, rule.maximum));
    // A single choice makes its group's preset custom, so that the preset no longer overrides it.
    if (IntEntry* preset = PresetEntry(rule.preset); preset != nullptr) {
        preset->Set(0);
    }
    ShowValue();
    TRACE(2, "Option \"%s\" set to \"%s\"", caption1.Text(), GetText());
}

void SettingSpinBox::ShowValue() {
    IntEntry* entry = Entry();
    const int32_t clamped = std::clamp(entry->value, rule.minimum, rule.maximum);
    if (clamped != entry->value) {
        entry->Set(clamped);
    }
    gameModeSeen = gPlayerFile.settingsType.value;
    char shown[kMaxShownLength + 1];
    const char* item = clamped >= 0 && clamped < rule.textCount ? Gizmo::GetText(clamped) : "";
    std::snprintf(shown, sizeof shown, "%s", item != nullptr ? item : "");
    if (std::strcmp(shown, GetText()) != 0) {
        SetText(shown);
    }
}
