#pragma once

#include <cstdint>

#include "gui/gizmo.h"

// A horizontal track (Generic_Slider) from the inner left to the inner right, with a fill bar (frame 1) and a
// knob (frame 2) that the player drags inside the grab band (inner top to inner bottom). With the draggable
// flag cleared it is a progress bar: no knob, a fill proportional to the position. Caption 1 is its label,
// caption 2 its value text.
class SliderGizmo : public Gizmo {
public:
    SliderGizmo();

    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;
    int OnMouseEnter() override { return 0; }
    int OnMouseLeave() override { return 0; }
    int OnClick() override;
    int OnRelease() override;
    int OnDrag() override;
    int OnClicked() override { return 0; }
    int OnReleased() override { return 0; }
    // Reset: every refresh puts the knob back to 0.
    int Refresh() override {
        Reset();
        return 0;
    }
    int SyncWithData() override { return 0; }
    // Runs after every clamp, changed or not.
    virtual void OnPositionChanged() {}
    virtual void DrawOverlay() {}

    void Reset();
    void SetDraggable(bool on) { draggable = on; }
    // While dragging: the knob to the pointer's x, clamped.
    void UpdateFromMouse();
    // The knob kept on the track, then OnPositionChanged: for a knob the player moved.
    void ClampPosition();
    // The knob kept on the track, nothing else.
    void KeepKnobOnTrack();
    int TrackWidth() const { return GetInnerRight() - GetInnerLeft(); }
    // Position over track width; 0 without a track.
    float GetFraction() const;

    int position = 0; // pixels from the track's left end
    int knobWidth = 0;
    int knobHeight = 0;
    bool draggable = true;
    bool dragging = false;
};

// A slider bound to a number (a 32-bit float, or an integer) between a minimum and a maximum: it follows the
// number every frame, a number outside the range with the knob at that end of the track, and writes it only
// when the player moves the knob (a drag, a click on the track, an arrow key). Showing a number never changes
// it: the profile holds settings off the track's pixel grid and outside the slider's range on purpose. The
// game's sliders give the number's address and the value text.
class ValueSliderGizmo : public SliderGizmo {
public:
    static constexpr uint16_t kKeyLeft = 203;
    static constexpr uint16_t kKeyRight = 205;
    // A track this wide or narrower (pixels) writes nothing back.
    static constexpr float kMinimumTrack = 5.0f;

    ValueSliderGizmo(float minimum, float maximum);

    bool OnKeys(const uint16_t* codes, int count) override;
    int SyncWithData() override;
    // The player moved the knob: writes the number from the knob's position.
    void OnPositionChanged() override { ApplyPosition(); }
    void ApplyPosition();
    virtual int UpdateValueText() { return 0; }
    // The bound number: a float, or an int32_t when integerValue is set; null when there is none.
    virtual void* GetValuePointer() = 0;

    bool integerValue = false;
    float minimum;
    float maximum;
};

// A box whose value (0 checked, 1 unchecked, 2 a fixed third value) is also its state and so chooses its
// picture, with a label from point 2 (Generic_CheckBox).
class CheckBoxGizmo : public Gizmo {
public:
    static constexpr int kChecked = 0;
    static constexpr int kUnchecked = 1;
    static constexpr int kThird = 2;

    CheckBoxGizmo() = default;

    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;
    // A click strictly inside the box of points 0 and 1 toggles between checked and unchecked.
    int OnClick() override;
    int OnRelease() override { return 0; }
    int OnDrag() override { return 0; }
    int OnClicked() override { return 0; }
    int OnReleased() override { return 0; }
    int Refresh() override;
    int SyncWithData() override { return 0; }

    void SetChecked(bool on);
    bool IsChecked() const { return value == kChecked; }

    int value = kUnchecked;
    int labelAlignment = 0; // 0 left, 1 centred, 2 right
};
