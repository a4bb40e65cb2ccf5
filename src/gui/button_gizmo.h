#pragma once

#include <cstdint>

#include "gui/gizmo.h"

struct PictureEntry;

// The clickable generic gizmo (Generic_Button_Normal, Generic_Button_Normal_TgtCheck): the four button states
// from two bits, pressed and highlighted, plus disabled; an optional binding to a script symbol that shows it
// pressed while the symbol holds the button's value. Most of the game's buttons derive from it and fill in
// OnSync, OnClicked and OnReleased.
class ButtonGizmo : public Gizmo {
public:
    ButtonGizmo(bool checkTargetFlag, bool requireVariableFlag);

    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;
    // When the flag changes: invalidate; the flag on the gizmo and its children; state 4, or back from it.
    void SetDisabled(bool flag) override;
    int OnMouseEnter() override;
    int OnMouseLeave() override;
    int OnClick() override;
    int OnRelease() override;
    int OnDrag() override;
    int OnClicked() override { return 0; }
    int OnReleased() override { return 0; }
    int Refresh() override { return 0; }
    int SyncWithData() override;
    // The game's buttons set their disabled flag from the game's data here, every frame.
    virtual int OnSync() { return 0; }

    void SetPressed(bool on);
    void SetHighlight(bool on);
    bool IsPressed() const { return state == kStatePressed || state == kStatePressedHighlighted; }
    bool IsHighlighted() const { return state == kStateHighlighted || state == kStatePressedHighlighted; }
    // With the check-target flag: pressed while the symbol holds the variable value (without regard to case).
    int SyncWithVariable();
    // Not disabled, and with the require-variable flag not bound to an existing symbol that is empty.
    bool CanActivate() const;

    uint8_t checkTarget;
    uint8_t requireVariable;
};

// A button whose pressed-and-highlighted state hands its attribute set to the manager as the picture of the
// next attribute transition. Shares the button's flags, states and input.
class TransitionButtonGizmo : public ButtonGizmo {
public:
    TransitionButtonGizmo(bool checkTargetFlag, bool requireVariableFlag)
        : ButtonGizmo(checkTargetFlag, requireVariableFlag) {}
    void SetState(int newState) override;
    // Gizmo::Draw with the redraw check made once, drawing also while invisible and never in texture mode.
    int Draw() override;
};

// A button bound to a number: pressed while the number is not 0 (or while it is, inverted); a click flips it
// between 0 and 1. Without a number it is disabled.
class ToggleButtonGizmo : public ButtonGizmo {
public:
    ToggleButtonGizmo() : ButtonGizmo(false, false) {}
    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;
    int OnClick() override;
    int OnRelease() override;
    int SyncWithData() override { return 0; }
    // The number the toggle shows and flips; by default its own.
    virtual int32_t* GetValuePointer() { return &ownValue; }
    void SyncWithValue();

    uint8_t invert = 0;
    int32_t ownValue = 0;
};

// A picture that plays frame 0 of its attribute set with that frame's animation; entering and leaving only
// start and cancel the delayed hover sound, and clicks do nothing.
class AnimationGizmo : public ButtonGizmo {
public:
    AnimationGizmo() : ButtonGizmo(false, false) {}
    void SetDisabled(bool flag) override { Gizmo::SetDisabled(flag); }
    // Any different state puts it back to 0 with the frame timer restarted.
    void SetState(int newState) override;
    int OnClick() override { return -1; }
    int OnRelease() override { return -1; }
    int SyncWithData() override;
};

// The static picture (Generic_Static_Picture): the frame GetPicture gives, drawn at the gizmo's corner, which
// takes the picture's size. A change of picture repaints it.
class PictureGizmo : public Gizmo {
public:
    // What a picture gizmo remembers of the frame it drew last.
    struct FrameCopy {
        int left = 0;
        int right = 0;
        int top = 0;
        int bottom = 0;
        int rule = 0;
        PictureEntry* picture = nullptr;
    };

    PictureGizmo() = default;
    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;
    int OnClick() override { return 0; }
    int OnRelease() override { return 0; }
    int OnDrag() override { return 0; }
    int OnClicked() override { return 0; }
    int OnReleased() override { return 0; }
    int Refresh() override { return 0; }
    int SyncWithData() override;
    // The frame to show: the attribute set's frame 0 unless the game's type says otherwise.
    virtual AttributeFrame* GetPicture() { return GetStateFrame(0); }
    virtual int OnPictureChanged() { return 0; }

    FrameCopy lastFrame;
    uint8_t pictureMissing = 1;
};

// Three nested rings of one-pixel lines round the gizmo, open along the top between its points 0 and 1 (where
// a caption goes).
class BorderGizmo : public Gizmo {
public:
    static constexpr uint32_t kColour1 = 0x7C7C7C;
    static constexpr uint32_t kColour2 = 0x323232;
    static constexpr uint32_t kColour3 = 0x0C0C0C;

    BorderGizmo() = default;
    // -1 without points, -2 when narrower or lower than 10 pixels, else 0.
    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;
    int OnClick() override { return 0; }
    int OnRelease() override { return 0; }
    int OnDrag() override { return 0; }
    int OnClicked() override { return 0; }
    int OnReleased() override { return 0; }
    int Refresh() override { return 0; }
    int SyncWithData() override { return 0; }

    uint32_t colours[3] = {kColour1, kColour2, kColour3};
};
