/*
 * Runs spin boxes that edit the player profile: a box's index selects its texts, its profile entry
 * and the range it steps in. Step writes the new value to the profile, copies it to the other
 * modes that share the rule, marks the affected preset as custom and ends in Refresh. Refresh
 * reads the profile back and turns the value into text; for a preset box it first applies the
 * preset. OnSync calls Refresh again when the profile or the game mode may have moved on without a
 * step. The boxes hold little of their own: the value last shown, the game mode last seen and a
 * copy of the force feedback level.
 */
#include "gui/rule_spin_boxes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/config.h"
#include "core/trace_log.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "gui/settings_scroll_box.h"
#include "vehicle/opponents.h"

namespace {

// The per-mode copies of the profile's race settings.
constexpr int kRulePracticeCopy = 1;
constexpr int kRuleQuickCopy = 2;
constexpr int kRuleRaceCopy = 3;
constexpr int kRuleChampionshipCopy = 4;
// The same number as the championship's copy index, but compared with the profile's settingsType,
// not used as an index.
constexpr int kChampionshipMode = 4;

constexpr int kRuleMaxOpponents = 21;
// The top of the starting position range is a choice, not a place: 0 shows as "Random", 1 to 22 as
// numbers and 23 as "Selected Season".
constexpr int kLastStartingPosition = 23;
constexpr float kMaxToolTipDelay = 5.9f;

// A box's value is the index into texts, so the order of each list below is part of what the
// profile's numbers mean. Reordering a list changes what stored values show.
struct Items {
    const char* const* texts;
    int count;
};
// std::size needs the array itself, so this works on the lists below but does not compile for a
// plain pointer.
#define ITEMS(list)                                                                                          \
    Items {                                                                                                  \
        list, static_cast<int>(std::size(list))                                                              \
    }

// In the preset lists "Custom" is entry 0, which is why writing 0 to a preset's entry marks it
// custom, and why RangeOf starts these boxes at 1.
constexpr const char* kPresetLevels[] = {"Custom",       "Beginner",     "Novice",
                                         "Intermediate", "Professional", "Veteran"};
constexpr const char* kDetailLevels[] = {"Custom", "Low", "Medium", "High", "Full"};
constexpr const char* kRulesLevels[] = {"Custom", "Casual", "Selected Season"};
constexpr const char* kDevices[] = {"None", "Wheel", "Joystick", "Game Pad"};
// Here "Custom" is the last entry, 5, not the first as in the presets, so RangeOf has to cut the
// top of the range instead of the bottom.
constexpr const char* kEffectLevels[] = {"Off", "Low", "Medium", "High", "Full", "Custom"};
constexpr const char* kCommentary[] = {"Off", "Low", "Medium", "High"};
constexpr const char* kRuleMultipliers[] = {"Off", "Normal", "X2", "X3", "X4", "X5", "X6", "X7"};
constexpr const char* kRuleFailureRates[] = {"Off", "Normal", "Time Scaled", "Selected Season"};
constexpr const char* kRuleOffOn[] = {"Off", "On"};
constexpr const char* kUnits[] = {"Metric", "Imperial"};
constexpr const char* kSpeedUnits[] = {"MPH", "KPH"};
constexpr const char* kSkybox[] = {"Off", "Low", "High"};
constexpr const char* kFormationLaps[] = {"No Formation Lap", "One Formation Lap"};
constexpr const char* kWeathers[] = {"Changing Weather", "Selected Season", "Dry",
                                     "Overcast",         "Raining",         "Monsoon"};
constexpr const char* kAllowed[] = {"Disallowed", "Allowed"};
constexpr const char* kEnumerationTypes[] = {"LAN", "Internet"};
constexpr const char* kNoYes[] = {"No", "Yes"};
// Indexed by settingsType: NextGameMode's 1, 3, 4 and 5 are test day, race, championship and
// multiplayer.
constexpr const char* kGameModes[] = {"CURRENT",      "TEST DAY",    "QUICKRACE",      "RACE",
                                      "CHAMPIONSHIP", "MULTIPLAYER", "DRIVING SCHOOL", "REPLAY PLAYBACK"};

Items ItemsOf(int index) {
    switch (index) {
    case RuleSpinBox::kDifficulty:
        return ITEMS(kPresetLevels);
    case RuleSpinBox::kBasicDisplay:
        return ITEMS(kDetailLevels);
    case RuleSpinBox::kBasicAudio:
        // Shares the display's list without its last text, "Full". The count of 4 matches the
        // highest audio level of 3 in RangeOf; change both together.
        return Items{kDetailLevels, 4};
    case RuleSpinBox::kBasicRules:
        return ITEMS(kRulesLevels);
    case RuleSpinBox::kForceFeedbackDevice:
        return ITEMS(kDevices);
    case RuleSpinBox::kForceFeedbackLevel:
        return ITEMS(kEffectLevels);
    case RuleSpinBox::kCommentaryDetail:
        return ITEMS(kCommentary);
    case RuleSpinBox::kFuelUsage:
    case RuleSpinBox::kTireWear:
        return ITEMS(kRuleMultipliers);
    case RuleSpinBox::kFailures:
        return ITEMS(kRuleFailureRates);
    case RuleSpinBox::kPrivateTestDay:
    case RuleSpinBox::kFlagRules:
        return ITEMS(kRuleOffOn);
    case RuleSpinBox::kUnits:
        return ITEMS(kUnits);
    case RuleSpinBox::kSpeedUnits:
        return ITEMS(kSpeedUnits);
    case RuleSpinBox::kSkybox:
        return ITEMS(kSkybox);
    case RuleSpinBox::kFormationLap:
        return ITEMS(kFormationLaps);
    case RuleSpinBox::kWeather:
        return ITEMS(kWeathers);
    case RuleSpinBox::kEnumerationType:
        return ITEMS(kEnumerationTypes);
    case RuleSpinBox::kAnnounce:
        return ITEMS(kNoYes);
    case RuleSpinBox::kGameMode:
        return ITEMS(kGameModes);
    default:
        break;
    }
    // The allowed aids have consecutive indices, so a range check covers them all, here and
    // wherever else they are treated alike.
    if (index >= RuleSpinBox::kFirstAllowedAid && index <= RuleSpinBox::kLastAllowedAid) {
        return ITEMS(kAllowed);
    }
    // Boxes that show numbers end up here. With a count of 0, ShowItem shows an empty text and
    // RangeOf gives 0 to 0.
    return Items{nullptr, 0};
}
#undef ITEMS

PlayerFile& P() {
    return gPlayerFile;
}

// The copy of a per-mode setting the current game mode uses.
int CurrentCopy() {
    // The mode can be a number without a copy of its own; clamping keeps the index inside the
    // per-mode arrays, and a mode past the end uses the last copy.
    return std::clamp(P().settingsType.value, 0, PlayerFile::kModeCopies - 1);
}

// The integer entry a member edits (null for those without one: the bits, the byte, the float).
IntEntry* EntryOf(int index) {
    // A rule kept per mode is read from one fixed copy, and CopyToModes must write the others. The
    // two functions belong together: changing the copy returned here changes which ones must be
    // filled there.
    PlayerFile& p = P();
    switch (index) {
    case RuleSpinBox::kForceFeedbackDevice:
        return &p.ffbDeviceType;
    case RuleSpinBox::kForceFeedbackLevel:
        return &p.ffbEffectsLevel;
    case RuleSpinBox::kOpponents:
        return &p.opponents[kRuleQuickCopy];
    case RuleSpinBox::kBasicAudio:
        return &p.basicAudio;
    case RuleSpinBox::kBasicDisplay:
        return &p.basicDisplay;
    case RuleSpinBox::kBasicRules:
        return &p.basicRules;
    case RuleSpinBox::kCommentaryDetail:
        return &p.commentaryDetail;
    case RuleSpinBox::kFuelUsage:
        // Fuel usage is read from the practice copy while tire wear and failures use the quick
        // race's, so CopyToModes fills copies 2 and 3 for fuel but 1 and 3 for those two.
        return &p.fuelConsumptionMultiplier[kRulePracticeCopy];
    case RuleSpinBox::kGameMode:
        return &p.settingsType;
    case RuleSpinBox::kDifficulty:
        return &p.difficulty;
    case RuleSpinBox::kPrivateTestDay:
        return &p.privateTestDay;
    case RuleSpinBox::kStartingPosition:
        return &p.quickRaceStartingPos;
    case RuleSpinBox::kTireWear:
        return &p.tireWearMultiplier[kRuleQuickCopy];
    case RuleSpinBox::kUnits:
        return &p.measurementUnits;
    case RuleSpinBox::kSkybox:
        return &p.skyboxDetail;
    case RuleSpinBox::kVisibleVehicles:
        return &p.maxVisibleVehicles;
    case RuleSpinBox::kFailures:
        return &p.failureRate[kRuleQuickCopy];
    case RuleSpinBox::kFlagRules:
        return &p.flagRules[kRuleQuickCopy];
    case RuleSpinBox::kFormationLap:
        // This entry and the weather's depend on the game mode, so the pointer must be fetched
        // anew after a mode change and not kept.
        return &p.formationLap[CurrentCopy()];
    case RuleSpinBox::kWeather:
        return &p.weather[CurrentCopy()];
    case RuleSpinBox::kChampionshipOpponents:
        return &p.opponents[kRuleChampionshipCopy];
    case RuleSpinBox::kEnumerationType:
        return &p.multiplayerEnumType;
    default:
        // Handles takes null to mean that no such box exists, unless it lists the index itself.
        return nullptr;
    }
}

// The entries the quick-race rules copy their value into, beside their own.
void CopyToModes(int index, int32_t value) {
    PlayerFile& p = P();
    switch (index) {
    case RuleSpinBox::kOpponents:
        // Only the race follows the quick race's opponents; the championship's number has its own
        // box.
        p.opponents[kRuleRaceCopy].Set(value);
        break;
    case RuleSpinBox::kFuelUsage:
        p.fuelConsumptionMultiplier[kRuleQuickCopy].Set(value);
        p.fuelConsumptionMultiplier[kRuleRaceCopy].Set(value);
        break;
    case RuleSpinBox::kTireWear:
        p.tireWearMultiplier[kRulePracticeCopy].Set(value);
        p.tireWearMultiplier[kRuleRaceCopy].Set(value);
        break;
    case RuleSpinBox::kFailures:
        p.failureRate[kRulePracticeCopy].Set(value);
        p.failureRate[kRuleRaceCopy].Set(value);
        break;
    case RuleSpinBox::kFlagRules:
        p.flagRules[kRulePracticeCopy].Set(value);
        p.flagRules[kRuleRaceCopy].Set(value);
        break;
    case RuleSpinBox::kWeather:
        // The race's rules are the quick race's too (the page offers no quick race of its own).
        if (CurrentCopy() == kRuleRaceCopy) {
            // In any other mode the weather just chosen stays in that mode's copy alone.
            p.weather[kRuleQuickCopy].Set(value);
        }
        break;
    case RuleSpinBox::kFormationLap:
        if (CurrentCopy() == kRuleRaceCopy) {
            p.formationLap[kRuleQuickCopy].Set(value);
        }
        break;
    default:
        break;
    }
}

// A single rule chosen by hand makes the rules preset of the mode being set up custom.
void MakeRulesCustom() {
    // The championship keeps its rules preset in a separate entry, so a rule changed while setting
    // one up leaves the other modes' preset as it was.
    if (P().settingsType.value == kChampionshipMode) {
        P().championshipBasicRules.Set(0);
    } else {
        P().basicRules.Set(0);
    }
}

// The most opponents a season can field: it enters each car that passes its filter once, never the player's.
// The profile keeps the number asked for, so that content with more cars gets them all.
int32_t SeasonOpponentsCap() {
    // Before the catalogue is read nothing is known of the cars: the whole range stays offered.
    if (gVehicleList.Count() == 0) {
        return kRuleMaxOpponents;
    }
    char filter[512];
    P().GetOpponentFilter(kRuleChampionshipCopy, filter, sizeof filter);
    // Counted anew on each call, so the cap follows a change of the player's vehicle or of the
    // filter. With 12 matching cars the cap is 12, with 30 it is 21.
    const int cars = CountDistinctOpponents(P().vehicleFile.value.Text(), filter);
    return std::min(cars, kRuleMaxOpponents);
}

// The range a member steps within (the entry's own range may be wider).
void RangeOf(int index, int32_t& low, int32_t& high) {
    switch (index) {
    case RuleSpinBox::kDifficulty:
        // Stepping from "Custom" (0) lands on level 1 either way: forward gives 1, and back gives
        // -1, which Step clamps to 1.
        low = 1;
        high = 5;
        return;
    case RuleSpinBox::kBasicDisplay:
        low = 1;
        high = 4;
        return;
    case RuleSpinBox::kBasicAudio:
        low = 1;
        high = 3;
        return;
    case RuleSpinBox::kBasicRules:
        low = 1;
        high = 2;
        return;
    case RuleSpinBox::kOpponents:
        low = 0;
        high = kRuleMaxOpponents;
        return;
    case RuleSpinBox::kChampionshipOpponents:
        high = SeasonOpponentsCap();
        // The low end must not pass the high end, or std::clamp in Step has undefined behaviour.
        // With a single car the range is 1 to 1, with none 0 to 0.
        low = std::min(2, high);
        return;
    case RuleSpinBox::kStartingPosition:
        low = 0;
        high = kLastStartingPosition;
        return;
    case RuleSpinBox::kVisibleVehicles:
        low = 1;
        high = 23;
        return;
    default:
        break;
    }
    const Items items = ItemsOf(index);
    low = 0;
    // The highest value is the last text's index: six weathers give 0 to 5. The max keeps a box
    // without texts from getting a high end of -1.
    high = std::max(items.count - 1, 0);
    if (index == RuleSpinBox::kForceFeedbackLevel) {
        high = 4; // "Custom" is shown, never chosen
    }
}

// The value a member shows and steps from: a season's opponents as many as it can field.
int32_t ShownValueOf(int index, const IntEntry& entry) {
    if (index == RuleSpinBox::kChampionshipOpponents) {
        // With 20 asked for and cars for 12 this gives 12, so a step back writes 11 and not 19.
        return std::min(entry.value, SeasonOpponentsCap());
    }
    return entry.value;
}

bool IsPreset(int index) {
    return index == RuleSpinBox::kDifficulty || index == RuleSpinBox::kBasicDisplay ||
           index == RuleSpinBox::kBasicAudio || index == RuleSpinBox::kBasicRules;
}

// Refresh calls this each time, and OnSync refreshes a preset box on every call, so a level other
// than custom is applied repeatedly while its box is synced. Code that changes a single setting
// therefore also has to set the preset's level to 0.
void ApplyPreset(int index) {
    switch (index) {
    case RuleSpinBox::kDifficulty:
        P().ApplyDifficultyPreset();
        break;
    case RuleSpinBox::kBasicDisplay:
        P().ApplyBasicDisplayPreset();
        break;
    case RuleSpinBox::kBasicAudio:
        P().ApplyBasicAudioPreset();
        break;
    case RuleSpinBox::kBasicRules:
        P().ApplyBasicRulesPreset();
        break;
    default:
        break;
    }
}

// The bit of "Multi Allowed Aids" an aid's box toggles: 1 for the first, doubling.
int32_t AidBit(int index) {
    // The fourth aid, for example, is 1 << 3 = 8. The index must lie in the aids' range, as a
    // negative shift is undefined.
    return int32_t{1} << (index - RuleSpinBox::kFirstAllowedAid);
}

// The game modes the selector steps through: race, test day, multiplayer, championship.
int32_t NextGameMode(int32_t mode, bool forward) {
    // Forward runs 3, 1, 5, 4 and round to 3; back runs the same ring the other way. A mode
    // outside the ring enters it at 3.
    switch (mode) {
    case 3:
        return forward ? 1 : 4;
    case 1:
        return forward ? 5 : 3;
    case 5:
        return forward ? 4 : 1;
    case 4:
        return forward ? 3 : 5;
    default:
        return 3;
    }
}

// The spin boxes' layouts: the selector steps with its right part; the others step back on their left.
int LayoutOf(int index) {
    return index == RuleSpinBox::kGameMode ? 2 : 1;
}

} // namespace

RuleSpinBox::RuleSpinBox(int index) : SpinBoxGizmo(LayoutOf(index)), AppCatalogued(index) {}

// The indices listed by hand have no integer entry, so EntryOf cannot vouch for them. A new box of
// that kind must be added here and given its own case in Refresh and Step.
bool RuleSpinBox::Handles(int index) {
    switch (index) {
    case kForceFeedbackRate:
    case kSpeedUnits:
    case kToolTipDelay:
    case kAnnounce:
        return true;
    default:
        break;
    }
    if (index >= kFirstAllowedAid && index <= kLastAllowedAid) {
        return true;
    }
    return EntryOf(index) != nullptr;
}

void RuleSpinBox::Show(const char* shown) {
    // Many boxes are refreshed on every sync; the comparison keeps an unchanged text from being
    // set again each time.
    if (std::strcmp(shown, GetText()) != 0) {
        SetText(shown);
    }
}

void RuleSpinBox::ShowItem(int32_t value) {
    const Items items = ItemsOf(typeIndex);
    Show(value >= 0 && value < items.count ? items.texts[value] : "");
    // Recorded even when the value has no text, so that OnSync sees it as shown and does not
    // refresh again for the same value.
    shownValue = value;
}

void RuleSpinBox::ShowNumber(int32_t value) {
    char number[16];
    std::snprintf(number, sizeof number, "%d", static_cast<int>(value));
    Show(number);
    shownValue = value;
}

int RuleSpinBox::Refresh() {
    SpinBoxGizmo::Refresh();
    SettingsScrollBox::AttachTo(SettingsBoxOfSpinBox(typeIndex), this);
    PlayerFile& p = P();
    const int index = typeIndex;
    if (index == kGameMode) {
        const int32_t mode = p.settingsType.value;
        // The selector has no step leading to these modes, so showing it moves the profile itself
        // to race, even if nobody presses it.
        if (mode == 0 || mode == 2 || mode == 6) {
            p.settingsType.Set(3);
        }
    }
    // Taken after the correction above; taken before it, the selector would see its own write as a
    // change on the next sync.
    gameModeSeen = p.settingsType.value;
    if (IsPreset(index)) {
        ApplyPreset(index);
        // Read after the preset has been applied, so the text matches whatever the profile holds
        // by then.
        const int32_t level = EntryOf(index)->value;
        if (index == kBasicDisplay) {
            // The levels count from 1 and are compared with the configured object detail less one:
            // with a detail of 2, "High" (3) keeps font 0 and "Full" (4) gets font 2.
            valueFont = level - 1 > gConfig.ObjectDetail() ? 2 : 0;
        }
        ShowItem(level);
        return 0;
    }
    switch (index) {
    case kForceFeedbackRate:
        return 0;
    case kForceFeedbackLevel: {
        // Step counts from this copy, so it has to be taken from the profile on every refresh.
        levelCopy = p.ffbEffectsLevel.value;
        ShowItem(levelCopy);
        return 0;
    }
    case kOpponents:
    case kChampionshipOpponents:
    case kVisibleVehicles:
        ShowNumber(ShownValueOf(index, *EntryOf(index)));
        return 0;
    case kStartingPosition: {
        const int32_t position = p.quickRaceStartingPos.value;
        if (position == 0) {
            Show("Random");
            // Show sets only the text. Without this line OnSync would find the entry different
            // from shownValue and refresh on every call.
            shownValue = position;
        } else if (position == kLastStartingPosition) {
            Show("Selected Season");
            shownValue = position;
        } else {
            ShowNumber(position);
        }
        return 0;
    }
    case kSpeedUnits:
        // Any value but 0 counts as the second unit, so an odd stored number still finds its text.
        ShowItem(p.speedUnits.value != 0 ? 1 : 0);
        return 0;
    case kToolTipDelay: {
        const float delay = p.toolTipDelay.value;
        char number[16];
        std::snprintf(number, sizeof number, "%.1f", static_cast<double>(delay));
        // "Off" needs a delay of exactly 0, which Step ensures by rounding; 0.04 would show as
        // "0.0".
        Show(delay == 0.0f ? "Off" : number);
        return 0;
    }
    case kAnnounce:
        ShowItem(p.announceHost.value != 0 ? 1 : 0);
        return 0;
    case kEnumerationType:
        ShowItem(p.multiplayerEnumType.value == 1 ? 1 : 0);
        return 0;
    default:
        break;
    }
    if (index >= kFirstAllowedAid && index <= kLastAllowedAid) {
        ShowItem((p.multiAllowedAids.value & AidBit(index)) != 0 ? 1 : 0);
        return 0;
    }
    if (IntEntry* entry = EntryOf(index); entry != nullptr) {
        ShowItem(entry->value);
    }
    return 0;
}

int RuleSpinBox::OnSync() {
    const int index = typeIndex;
    // The presets apply themselves while they show; the boxes below follow every change at once.
    if (IsPreset(index) || index == kOpponents || index == kFailures || index == kSpeedUnits ||
        index == kAnnounce || index == kEnumerationType || index == kChampionshipOpponents ||
        index == kGameMode || (index >= kFirstAllowedAid && index <= kLastAllowedAid)) {
        // The selector is the exception in this group: it waits for a change of mode, while the
        // others refresh on every call.
        if (index != kGameMode || gameModeSeen != P().settingsType.value) {
            Refresh();
        }
        return 0;
    }
    const IntEntry* entry = EntryOf(index);
    // The mode is checked besides the value because formation lap and weather switch to another
    // copy with it. Refresh stores the new mode, so one change causes one refresh.
    if (gameModeSeen != P().settingsType.value || (entry != nullptr && entry->value != shownValue)) {
        Refresh();
    }
    return 0;
}

void RuleSpinBox::Step(bool forward) {
    PlayerFile& p = P();
    const int index = typeIndex;
    const int32_t delta = forward ? 1 : -1;
    int32_t low = 0;
    int32_t high = 0;
    RangeOf(index, low, high);
    if (index >= kFirstAllowedAid && index <= kLastAllowedAid) {
        // Flips this aid's bit and leaves the others alone; both directions do the same, as there
        // are only two states.
        p.multiAllowedAids.Set(p.multiAllowedAids.value ^ AidBit(index));
    } else {
        switch (index) {
        case kForceFeedbackRate:
            return;
        case kSpeedUnits:
            p.speedUnits.Set(p.speedUnits.value != 0 ? 0 : 1);
            // The speed unit counts as part of the display preset, so changing it by hand makes
            // that preset custom.
            p.basicDisplay.Set(0);
            break;
        case kAnnounce:
            p.announceHost.Set(p.announceHost.value != 0 ? 0 : 1);
            break;
        case kToolTipDelay: {
            const float next = p.toolTipDelay.value + (forward ? 0.1f : -0.1f);
            // Kept to tenths, so that stepping back lands on exactly 0 ("Off").
            const float tenths = std::round(std::clamp(next, 0.0f, kMaxToolTipDelay) * 10.0f) / 10.0f;
            p.toolTipDelay.Set(tenths);
            p.basicDisplay.Set(0);
            break;
        }
        case kGameMode:
            p.settingsType.Set(NextGameMode(p.settingsType.value, forward));
            break;
        case kForceFeedbackLevel: {
            // From "Custom" (5) either direction lands on "Full": 6 and 4 both clamp to 4.
            levelCopy = std::clamp(levelCopy + delta, low, high);
            p.ffbEffectsLevel.Set(levelCopy);
            break;
        }
        case kOpponents: {
            int32_t value = p.opponents[kRuleQuickCopy].value;
            // Bounded by hand rather than clamped: a number already above 21 is not pulled down by
            // a step forward, and a step back takes off just one.
            if (forward && value < kRuleMaxOpponents) {
                ++value;
            } else if (!forward && value > 0) {
                --value;
            }
            p.opponents[kRuleQuickCopy].Set(value);
            CopyToModes(index, value);
            p.basicRules.Set(0);
            break;
        }
        default: {
            IntEntry* entry = EntryOf(index);
            if (entry == nullptr) {
                return;
            }
            const int32_t from = ShownValueOf(index, *entry);
            // The ends do not wrap: a step forward from the last item stays there.
            const int32_t value = std::clamp(from + delta, low, high);
            // A season's opponents pressed on at the most its cars allow keep the number asked for.
            if (index == kChampionshipOpponents && value == from) {
                break;
            }
            entry->Set(value);
            // Does nothing for an index it does not list, so every box of this branch can pass
            // through it.
            CopyToModes(index, value);
            switch (index) {
            case kFuelUsage:
            case kTireWear:
            case kFailures:
            case kFlagRules:
                MakeRulesCustom();
                break;
            case kStartingPosition:
            case kPrivateTestDay:
                // These two write to the general rules preset in every mode, unlike the rules
                // above, which choose the preset by mode.
                p.basicRules.Set(0);
                break;
            case kChampionshipOpponents:
                p.championshipBasicRules.Set(0);
                break;
            case kCommentaryDetail:
                // Set as it stands: the audio preset's level 0 is custom whatever the entry's range.
                p.basicAudio.value = 0;
                break;
            case kUnits:
            case kSkybox:
                p.basicDisplay.Set(0);
                break;
            case kForceFeedbackDevice:
                // Runs after the entry has been set, so the preset works with the newly chosen
                // device.
                p.ApplyForceFeedbackPreset();
                break;
            default:
                // The preset boxes need nothing more here, since the Refresh below applies the
                // level just written.
                break;
            }
            break;
        }
        }
    }
    // Must come before the trace, which logs the text of the new value. The early returns above
    // skip both.
    Refresh();
    TRACE(2, "Option \"%s\" set to \"%s\"", caption1.Text(), GetText());
}

void RuleSpinBox::OnPageLeave() {
    SpinBoxGizmo::OnPageLeave();
    if (typeIndex == kGameMode) {
        // Leaving the page counts the current mode as seen, so the selector's next sync refreshes
        // only if the mode changes after this.
        gameModeSeen = P().settingsType.value;
    }
}

Gizmo* BuildRuleSpinBox(int index) {
    // Handles decides alone: an index it rejects gives null and no box is created.
    return RuleSpinBox::Handles(index) ? new RuleSpinBox(index) : nullptr;
}
