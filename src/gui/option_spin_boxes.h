#pragma once

#include <cstdint>

#include "game/plrfile.h"
#include "gui/app_gizmo_catalogue.h"
#include "gui/spin_box.h"

// Which preset a change of a single setting turns to custom.
enum class SettingPreset { kNone, kDifficulty, kBasicDisplay, kBasicAudio, kBasicRules };

// What an option spin box edits: the player-profile entry, its range and step, and the texts of its values
// (the value is the index of the text shown).
struct SettingSpinRule {
    int index;
    IntEntry& (*entry)(PlayerFile& profile);
    int32_t minimum;
    int32_t maximum;
    int32_t step;
    const char* const* texts;
    int textCount;
    SettingPreset preset;
};

// An option spin box over one entry of the global profile: the arrows step the value within its range, a
// change turns the setting's preset to custom, and every frame shows the value as the profile holds it (so a
// profile loaded meanwhile shows at once). Nothing is saved here: the profile is, when it is saved.
class SettingSpinBox : public SpinBoxGizmo, public AppCatalogued {
public:
    explicit SettingSpinBox(const SettingSpinRule& rule);
    // The rule of a catalogue index; null for the indices this class does not cover.
    static const SettingSpinRule* Find(int index);

    int Refresh() override;
    int OnSync() override;
    // Shows the value and tells the trace log what the page shows.
    void OnPageEnter() override;
    void Step(bool forward) override;
    // Clamps the value into the range and shows its text.
    virtual void ShowValue();

    IntEntry* Entry() const;

    const SettingSpinRule& rule;
    int32_t gameModeSeen = 0;
};

// The force-feedback effects as a preset: "Custom" while the effects level is custom, else Off to Full for
// levels 0 to 4, which the arrows step through.
class ForceFeedbackFxSpinBox : public SettingSpinBox {
public:
    static constexpr int kIndex = 235;
    static constexpr int32_t kLowestLevel = 0;
    static constexpr int32_t kHighestLevel = 4;

    ForceFeedbackFxSpinBox();
    void Step(bool forward) override;
    void ShowValue() override;
    // The index of the text shown: 0 (custom) or the level + 1.
    int32_t Shown() const;
};
