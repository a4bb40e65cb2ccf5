#pragma once

#include "game/plrfile.h"
#include "gui/app_gizmo_catalogue.h"
#include "gui/slider_gizmo.h"

// How a setting slider writes its value beside the knob ("%d%%" but for the plain form).
enum class SliderText {
    kSpan,     // (value - minimum) x 100 / (maximum - minimum), rounded
    kRange,    // value x 100 / (maximum - minimum), truncated
    kFraction, // value x 100 + 0.5, truncated
    kPlain,    // the integer value itself
};

// What a setting slider edits: its range, the profile entry (a float, or an integer entry with the integer
// flag), its text, and whether touching it makes the difficulty preset custom.
struct SettingSliderRule {
    int index;
    float minimum;
    float maximum;
    FloatEntry* (*floatEntry)(PlayerFile& profile);
    IntEntry* (*intEntry)(PlayerFile& profile);
    SliderText text;
    bool customDifficulty;
    bool arrowKeys;
};

// A slider over one entry of the global profile: the generic slider follows the entry every frame and writes
// the knob's value back; this class gives the entry and the text.
class SettingSlider : public ValueSliderGizmo, public AppCatalogued {
public:
    explicit SettingSlider(const SettingSliderRule& rule);
    // The rule of a catalogue index; null for the indices this class does not cover.
    static const SettingSliderRule* Find(int index);

    void* GetValuePointer() override;
    int UpdateValueText() override;
    // A click makes the difficulty preset custom for the sliders of the difficulty group, even when the
    // value does not change.
    int OnClicked() override;
    bool OnKeys(const uint16_t* codes, int count) override;
    // The difficulty sliders join the advanced difficulty boxes of their page.
    int Refresh() override;

    const SettingSliderRule& rule;
};

// One axis's sensitivity or dead zone of one controller (joystick 0 or 1, axes X, Y, Z, RX, RY, RZ, S0, S1).
// While the lock box of its group is checked, dragging it sets that setting of all eight axes alike, each
// within its own range. A row of its controller's settings box.
class AxisSlider : public ValueSliderGizmo, public AppCatalogued {
public:
    static constexpr int kFirst = 183;
    static constexpr int kLast = 217;
    // The all-axes sliders sit between the groups.
    static constexpr int kGroupPitch = 9;

    explicit AxisSlider(int index);
    static bool Handles(int index) {
        return index >= kFirst && index <= kLast && (index - kFirst) % kGroupPitch != kGroupPitch - 1;
    }

    int Refresh() override;
    void* GetValuePointer() override { return &Entry(axis).value; }
    int UpdateValueText() override;
    int OnClicked() override;
    int OnReleased() override;
    // This slider's setting of axis a of its controller.
    FloatEntry& Entry(int a) const;
    bool Sensitivity() const { return group % 2 == 0; }
    int Joystick() const { return group / 2; }
    // The lock box of the group: 7 and 8 for joystick 0's sensitivity and dead zone, 9 and 10 for joystick
    // 1's.
    int LockIndex() const { return 7 + group; }

    int group; // 0 joystick 0 sensitivity, 1 its dead zone, 2 and 3 joystick 1's
    int axis;
    bool dragging = false;
};

// Force-feedback strength and direction in one: the value (-1 to 1) is the slider's own; its size is the
// gain, its sign the direction of the steering forces (the sign of the steering force's input maximum), and
// the rumble strips pull the same way.
class StrengthSlider : public ValueSliderGizmo, public AppCatalogued {
public:
    static constexpr int kIndex = 176;

    StrengthSlider() : ValueSliderGizmo(-1.0f, 1.0f), AppCatalogued(kIndex) {}

    // Loads the value from the gain and the direction.
    int Refresh() override;
    void* GetValuePointer() override { return &value; }
    // Writes the text, then the gain, the direction and the pull's sign from the value.
    int UpdateValueText() override;

    float value = 0.0f;
};

// A controller's sensitivity or dead zone for all its eight axes at once: the slider's value is its own (it
// starts at the X axis's), and letting go of the knob copies it into that setting of every axis, each within
// its own range.
class AllAxesSlider : public ValueSliderGizmo, public AppCatalogued {
public:
    static constexpr int kJoystickOneSensitivity = 182;
    static constexpr int kJoystickOneDeadZone = 191;
    static constexpr int kJoystickTwoSensitivity = 200;
    static constexpr int kJoystickTwoDeadZone = 209;

    explicit AllAxesSlider(int index);
    static bool Handles(int index) {
        return index == kJoystickOneSensitivity || index == kJoystickOneDeadZone ||
               index == kJoystickTwoSensitivity || index == kJoystickTwoDeadZone;
    }

    int Refresh() override;
    void* GetValuePointer() override { return &value; }
    int UpdateValueText() override;
    int OnClicked() override;
    int OnReleased() override;
    // The setting's entry of axis a of this slider's controller.
    FloatEntry& AxisEntry(PlayerFile& profile, int axis) const;
    // Copies the value into all eight axes.
    void ApplyToAxes();

    float value = 0.0f;
    bool pending = false;
    bool started = false;
};

// The length of a race as a share of its full distance: the quick race's (written also into the current,
// test-day and race-weekend copies), the championship's or the multiplayer game's. Touching the first two
// makes the rules preset of the mode being set up custom.
class RaceLengthSlider : public ValueSliderGizmo, public AppCatalogued {
public:
    static constexpr int kQuickRace = 222;
    static constexpr int kChampionship = 223;
    static constexpr int kMultiplayer = 224;
    static constexpr int kCurrentCopy = 0;
    static constexpr int kPracticeCopy = 1;
    static constexpr int kQuickCopy = 2;
    static constexpr int kRaceCopy = 3;
    static constexpr int kChampionshipCopy = 4;
    static constexpr int kMultiplayerCopy = 5;
    static constexpr int kChampionshipMode = 4;

    explicit RaceLengthSlider(int index);
    static bool Handles(int index) { return index >= kQuickRace && index <= kMultiplayer; }

    void* GetValuePointer() override { return &Entry().value; }
    int UpdateValueText() override;
    int OnClicked() override;
    // The quick race's slider joins the rules box of its page.
    int Refresh() override;
    FloatEntry& Entry() const;
};

// The game's slider classes; null for an index they do not cover.
Gizmo* BuildSliderGizmo(int index);
