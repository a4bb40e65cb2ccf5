/*
 * Ties the option pages' spin boxes to integer entries of the player's profile through a table of
 * rules. A rule gives the box's index, its entry, range, step, value texts and the preset it
 * belongs to. Step changes the entry, applies side effects and sets the preset to custom;
 * ShowValue turns the entry into text and runs again at every sync, so a change made elsewhere
 * reaches the box too. The force-feedback preset box has its own Step and ShowValue, because its
 * texts are shifted by one against the stored level.
 */
#include "gui/option_spin_boxes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/config.h"
#include "core/dict.h"
#include "core/trace_log.h"
#include "gui/settings_scroll_box.h"

namespace {

// In these lists a text's position is the value it stands for, so reordering a list changes what
// the stored values mean to the player.
constexpr const char* kOffOn[] = {"Off", "On"};
constexpr const char* kOffLowHigh[] = {"Off", "Low", "High"};
constexpr const char* kShiftModes[] = {"Off", "Upshifts", "Downshifts", "On"};
constexpr const char* kMultipliers[] = {"Off", "Normal", "X2", "X3", "X4", "X5", "X6", "X7"};
// Values 1 to 3 all read "On"; the rule's step of 3 takes the arrows from 0 straight to 3.
constexpr const char* kMessageDetail[] = {"Off", "On", "On", "On"};
constexpr const char* kShadows[] = {"Off", "Low", "Medium", "High"};
constexpr const char* kLowHigh[] = {"Low", "High"};
constexpr const char* kDetail[] = {"Low", "Medium", "High", "Full"};
constexpr const char* kEffects[] = {"Off", "Low", "Medium", "High", "Full"};
constexpr const char* kStartingViews[] = {"TV Cockpit", "Cockpit", "Nose", "Swingman"};
constexpr const char* kFailureRates[] = {"Off", "Normal", "Time Scaled", "Selected Season"};
constexpr const char* kFidelity[] = {"Minimum", "Low", "Medium", "High", "Full"};
constexpr const char* kConnections[] = {"Modem < 56K", "Modem 56K", "ISDN", "Cable/DSL", "LAN"};
constexpr const char* kWaveTypes[] = {"Sine", "Square", "Triangle", "Sawtooth up", "Sawtooth down"};
constexpr const char* kBrakeAxis[] = {"Braking", "Steering"};
constexpr const char* kThrottleAxis[] = {"Throttle", "Steering"};
// Holds just the unit: the replay length is a number from 10 to 180 and is not looked up in a
// list.
constexpr const char* kSeconds[] = {"Seconds"};
// Position 0 is the custom setting, so the text for a level stands one place further on: level 0
// is "Off" at position 1.
constexpr const char* kEffectsPreset[] = {"Custom", "Off", "Low", "Medium", "High", "Full"};

// The per-mode copies of the race-condition entries the championship and multiplayer pages edit.
constexpr int kChampionship = 4;
constexpr int kMultiplayer = 5;

// Expands to both the list and its length, so that a rule's text count follows the list when texts
// are added or removed.
#define VALUES(list) list, static_cast<int>(std::size(list))
// A lambda without captures, usable as a plain function pointer; it returns a reference into the
// given profile, so a rule can read and write the entry.
#define ENTRY(member) [](PlayerFile& p) -> IntEntry& { return p.member; }

constexpr SettingPreset kDifficulty = SettingPreset::kDifficulty;
constexpr SettingPreset kDisplay = SettingPreset::kBasicDisplay;
constexpr SettingPreset kNone = SettingPreset::kNone;

// Each row reads: box index, entry, minimum, maximum, step, texts with their count, preset. Find
// searches by index, so the rows' order is free, but an index must not appear twice, as the first
// match wins. Where texts are looked up by value, the maximum has to stay below their count. A row
// with kNone leaves the presets untouched when its value changes.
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
    {249, ENTRY(ffbBrakeFXOnSteerAxis), 0, 1, 1, VALUES(kBrakeAxis), kNone},
    {253, ENTRY(ffbRumbleStripWaveType), 0, 4, 1, VALUES(kWaveTypes), kNone},
    {254, ENTRY(ffbSteerVibeWaveType), 0, 4, 1, VALUES(kWaveTypes), kNone},
    {255, ENTRY(ffbThrottleFXOnSteerAxis), 0, 1, 1, VALUES(kThrottleAxis), kNone},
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
    {382, ENTRY(dustDetail), 0, 3, 1, VALUES(kDetail), kDisplay},
    {383, ENTRY(environmentMap), 0, 1, 1, VALUES(kOffOn), kDisplay},
    {384, ENTRY(groove), 0, 1, 1, VALUES(kOffOn), kNone},
    {385, ENTRY(inCarDash), 0, 1, 1, VALUES(kLowHigh), kDisplay},
    {386, ENTRY(dynamicLighting), 0, 2, 1, VALUES(kOffLowHigh), kDisplay},
    {387, ENTRY(movingSteeringWheel), 0, 2, 1, VALUES(kOffLowHigh), kNone},
    {388, ENTRY(opponentDetail), 0, 3, 1, VALUES(kDetail), kDisplay},
    {389, ENTRY(particleDetail), 0, 3, 1, VALUES(kDetail), kDisplay},
    {390, ENTRY(pitcrewDetail), 0, 3, 1, VALUES(kDetail), kDisplay},
    {391, ENTRY(playerDetail), 0, 3, 1, VALUES(kDetail), kDisplay},
    {392, ENTRY(rearview), 0, 1, 1, VALUES(kOffOn), kDisplay},
    {393, ENTRY(shadows), 0, 3, 1, VALUES(kShadows), kDisplay},
    {394, ENTRY(skidDetail), 0, 3, 1, VALUES(kDetail), kDisplay},
    {396, ENTRY(smokeDetail), 0, 3, 1, VALUES(kDetail), kDisplay},
    {397, ENTRY(specialFX), 0, 4, 1, VALUES(kEffects), kDisplay},
    {398, ENTRY(specular), 0, 1, 1, VALUES(kOffOn), kDisplay},
    {399, ENTRY(startingView), 0, 3, 1, VALUES(kStartingViews), kDisplay},
    {402, ENTRY(failureRate[kChampionship]), 0, 3, 1, VALUES(kFailureRates), kNone},
    {403, ENTRY(failureRate[kMultiplayer]), 0, 3, 1, VALUES(kFailureRates), kNone},
    {404, ENTRY(netConnectionType), 0, 4, 1, VALUES(kConnections), kNone},
    {405, ENTRY(pageTransitions), 0, 1, 1, VALUES(kOffOn), kDisplay},
    {408, ENTRY(flagRules[kChampionship]), 0, 1, 1, VALUES(kOffOn), kNone},
    {409, ENTRY(flagRules[kMultiplayer]), 0, 1, 1, VALUES(kOffOn), kNone},
    {412, ENTRY(trackDetail), 0, 3, 1, VALUES(kDetail), kDisplay},
    {413, ENTRY(textureDetail), 0, 3, 1, VALUES(kDetail), kDisplay},
    {414, ENTRY(instantReplayLength), 10, 180, 1, VALUES(kSeconds), kNone},
    {415, ENTRY(replayFidelity), 0, 4, 1, VALUES(kFidelity), kNone},
    {416, ENTRY(recordHotlaps), 0, 1, 1, VALUES(kOffOn), kNone},
    {438, ENTRY(recordReplays), 0, 1, 1, VALUES(kOffOn), kNone},
};

// The force-feedback effects preset: "Custom" (the level's own custom value), then Off to Full for the
// effect levels 0 to 4; the arrows step between Off and Full.
const SettingSpinRule kEffectsPresetRule = {
    ForceFeedbackFxSpinBox::kIndex, ENTRY(ffbEffectsLevel), 1, 5, 1, VALUES(kEffectsPreset), kNone};

#undef ENTRY
#undef VALUES

// Null means that the setting belongs to no preset, which Step takes as nothing to reset.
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

// These repeat indices from the rule table, marking the boxes that need extra work; a box
// renumbered there has to be renumbered here too.
constexpr int kOpponentDetail = 388;
constexpr int kInstantReplayLength = 414;
constexpr int kSpecialEffects = 397;
constexpr int kNormalLook = 0;
constexpr int kWarningLook = 2;

// The highest detail the configuration recommends for a graphics-detail box, or -1 for a box without one:
// a value above it is drawn in the warning look (the machine may be too slow for it).
int RecommendedLimit(int index) {
    // The boxes in the second group are allowed one level more than those in the first. If
    // ObjectDetail() gives 1, track detail (412) warns from "High" (2), while opponent detail
    // (388) has the limit 2 and warns at "Full" (3).
    switch (index) {
    case 382:
    case 385:
    case 386:
    case 389:
    case 390:
    case 392:
    case 394:
    case 396:
    case 398:
    case 412:
        return gConfig.ObjectDetail();
    case 388:
    case 391:
    case 393:
    case 397:
        return gConfig.ObjectDetail() + 1;
    case 413:
        return gConfig.TextureDetail() + 1;
    default:
        return -1;
    }
}

// The cars drawn follow the opponents' detail when the profile asks for it: fewer cars at lower detail.
void MapOpponentDetailToVisibleCars(int32_t detail) {
    if (gPlayerFile.mapOppDetailToVisible.value == 0) {
        return;
    }
    constexpr int32_t kVisibleCars[] = {12, 15, 18};
    constexpr int32_t kAllCars = 104;
    // Details 0, 1 and 2 give 12, 15 and 18 cars; anything else, such as "Full" (3), gives 104.
    // The range test also keeps the index inside the array.
    gPlayerFile.maxVisibleVehicles.Set(detail >= 0 && detail < 3 ? kVisibleCars[detail] : kAllCars);
}

// The special effects box sets the four particle details it stands for; at its highest it leaves them as
// they are.
void ApplySpecialEffects(int32_t level) {
    struct Details {
        int32_t skid, smoke, dust, particle;
    };
    // One row per level, in the order skid, smoke, dust, particle. Level 2 sets the first three to
    // 1 and particle to 0.
    constexpr Details kLevels[] = {{0, 0, 0, 0}, {1, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, 1, 1}};
    // Level 4, "Full", lies past the table's end and returns here without touching the four
    // details.
    if (level < 0 || level >= static_cast<int32_t>(std::size(kLevels))) {
        return;
    }
    const Details& d = kLevels[level];
    // These entries have spin boxes of their own (394, 396, 382 and 389), which show the new
    // values when they next sync.
    gPlayerFile.skidDetail.Set(d.skid);
    gPlayerFile.smokeDetail.Set(d.smoke);
    gPlayerFile.dustDetail.Set(d.dust);
    gPlayerFile.particleDetail.Set(d.particle);
}

// The spin boxes' layout: the left part of the box steps back, the rest forward.
constexpr int kLayout = 1;
// Length without the terminating zero; the buffer in ShowValue is one larger.
constexpr int kMaxShownLength = 63;

} // namespace

SettingSpinBox::SettingSpinBox(const SettingSpinRule& settingRule)
    : SpinBoxGizmo(kLayout), AppCatalogued(settingRule.index), rule(settingRule) {
    // The texts go in by value order, since ShowValue later fetches them by number through
    // Gizmo::GetText. The qualified call addresses the gizmo's list of texts rather than the text
    // the box shows.
    for (int i = 0; i < rule.textCount; ++i) {
        Gizmo::SetText(rule.texts[i], 0);
    }
}

// The pointer leads into the static table and stays valid. The force-feedback preset's rule stands
// outside that table, so its index yields null here.
const SettingSpinRule* SettingSpinBox::Find(int index) {
    for (const SettingSpinRule& candidate : kRules) {
        if (candidate.index == index) {
            return &candidate;
        }
    }
    return nullptr;
}

IntEntry* SettingSpinBox::Entry() const {
    // Looked up in gPlayerFile at each call, so no pointer to an entry is kept in the box.
    return &rule.entry(gPlayerFile);
}

int SettingSpinBox::Refresh() {
    SpinBoxGizmo::Refresh();
    // The box is attached to the scroll box that SettingsBoxOfSpinBox names for its index, after
    // the base class has refreshed.
    SettingsScrollBox::AttachTo(SettingsBoxOfSpinBox(typeIndex), this);
    ShowValue();
    return 0;
}

int SettingSpinBox::OnSync() {
    // A limit of -1 means no recommendation, and the box keeps its look.
    if (const int limit = RecommendedLimit(typeIndex); limit >= 0) {
        const int look = Entry()->value > limit ? kWarningLook : kNormalLook;
        // Redrawing is requested when the look changes, not at every sync.
        if (look != valueFont) {
            valueFont = look;
            Invalidate(true);
        }
    }
    ShowValue();
    return 0;
}

void SettingSpinBox::OnPageEnter() {
    SpinBoxGizmo::OnPageEnter();
    // The entry may have changed while another page was open, so the text is renewed before it is
    // traced.
    ShowValue();
    TRACE(2, "Option \"%s\" shows \"%s\"", caption1.Text(), GetText());
}

void SettingSpinBox::Step(bool forward) {
    IntEntry* entry = Entry();
    const int32_t next = forward ? entry->value + rule.step : entry->value - rule.step;
    // The arrows stop at the ends and do not wrap: a replay length of 180 stays 180 on a step
    // forward. The clamp also brings in uneven values: a message detail of 2 stepped forward by 3
    // gives 5, stored as 3.
    entry->Set(std::clamp(next, rule.minimum, rule.maximum));
    // The dependent settings are derived from entry->value after Set, thus from the clamped value
    // and not from next.
    if (typeIndex == kOpponentDetail) {
        MapOpponentDetailToVisibleCars(entry->value);
    } else if (typeIndex == kSpecialEffects) {
        ApplySpecialEffects(entry->value);
    }
    // A single choice makes its group's preset custom, so that the preset no longer overrides it.
    if (IntEntry* preset = PresetEntry(rule.preset); preset != nullptr) {
        // Happens on every step, even one that the clamp left without effect.
        preset->Set(0);
    }
    ShowValue();
    TRACE(2, "Option \"%s\" set to \"%s\"", caption1.Text(), GetText());
}

ForceFeedbackFxSpinBox::ForceFeedbackFxSpinBox() : SettingSpinBox(kEffectsPresetRule) {}

int32_t ForceFeedbackFxSpinBox::Shown() const {
    const int32_t level = Entry()->value;
    // Turns a level into a text position: level 0 gives 1, "Off", and level 4 gives 5, "Full". A
    // level outside the range gives 0, "Custom".
    return level >= kLowestLevel && level <= kHighestLevel ? level + 1 : 0;
}

void ForceFeedbackFxSpinBox::Step(bool forward) {
    // The rule's minimum is 1, so the arrows can leave "Custom" but not return to it. From there
    // both directions land on 1, "Off".
    const int32_t next = std::clamp(Shown() + (forward ? 1 : -1), rule.minimum, rule.maximum);
    // Back from position to level: "Medium" at 3 stepped forward becomes 4, "High", and is stored
    // as 3.
    Entry()->Set(next - 1);
    ShowValue();
    TRACE(2, "Option \"%s\" set to \"%s\"", caption1.Text(), GetText());
}

// Leaves the entry as it is. The general ShowValue would clamp it to the rule's 1 to 5, which are
// text positions, and so overwrite level 0 and the custom value.
void ForceFeedbackFxSpinBox::ShowValue() {
    gameModeSeen = gPlayerFile.settingsType.value;
    const char* item = Gizmo::GetText(Shown());
    if (item != nullptr && std::strcmp(item, GetText()) != 0) {
        SetText(item);
    }
}

void SettingSpinBox::ShowValue() {
    IntEntry* entry = Entry();
    const int32_t clamped = std::clamp(entry->value, rule.minimum, rule.maximum);
    // Showing a value also repairs it: one outside the rule's range is written back to the profile
    // clamped. Set is skipped when nothing changed.
    if (clamped != entry->value) {
        entry->Set(clamped);
    }
    gameModeSeen = gPlayerFile.settingsType.value;
    char shown[kMaxShownLength + 1];
    if (typeIndex == kInstantReplayLength) {
        // A number of seconds: the unit is translated here, so the text is drawn as it stands.
        char unit[kMaxShownLength / 2];
        // The unit gets at most 31 bytes including its end, so a number of up to three digits, a
        // space and the unit fit the 64 bytes of shown.
        gDictionary.Translate(Gizmo::GetText(0), unit, sizeof unit);
        std::snprintf(shown, sizeof shown, "%d %s", clamped, unit);
        translateText = 0;
    } else {
        // A value without a text shows as blank instead of reading past the list.
        const char* item = clamped >= 0 && clamped < rule.textCount ? Gizmo::GetText(clamped) : "";
        std::snprintf(shown, sizeof shown, "%s", item != nullptr ? item : "");
    }
    // ShowValue runs at every sync, so the text is replaced when it differs and otherwise left
    // alone.
    if (std::strcmp(shown, GetText()) != 0) {
        SetText(shown);
    }
}
