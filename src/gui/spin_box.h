#pragma once

#include <cstdint>
#include <vector>

#include "core/text_buffer.h"
#include "gui/button_gizmo.h"
#include "gui/select_box.h"
#include "gui/text_gizmo.h"

// A value text between two step buttons, with a label: the base of the game's option and setup spin boxes,
// which supply the value (the input box's text) and the step. Points 0 and 1 bound the value area, 2 and 3
// the label; the layout (0, 1 or 2) says where the step buttons lie. States: 0 normal, 1 after releasing a
// step button, 2 pointer over it, 3 and 4 a step button pressed, 5 disabled.
class SpinBoxGizmo : public InputBoxGizmo {
public:
    static constexpr int kStateReleased = 1;
    static constexpr int kStateOver = 2;
    static constexpr int kStateBackPressed = 3;
    static constexpr int kStateForwardPressed = 4;
    static constexpr int kStateSpinDisabled = 5;
    static constexpr float kRepeatStart = 0.85f; // s held before a step button repeats
    static constexpr float kRepeatBase = 0.75f;  // s
    static constexpr int kMaxRepeatSteps = 5;

    explicit SpinBoxGizmo(int layout);

    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;
    int OnMouseEnter() override {
        SetState(kStateOver);
        return 0;
    }
    int OnMouseLeave() override {
        SetState(kStateNormal);
        return 0;
    }
    bool OnKeys(const uint16_t* /*codes*/, int /*count*/) override { return false; }
    int OnClick() override;
    // A click steps the value: unlike a text field's, it keeps the text, which is the value shown. (Some
    // types show their value again only when it changes.)
    int OnClicked() override { return 0; }
    int OnRelease() override;
    // Every frame while held: after 0.85 s the held step button repeats, faster the longer it is held.
    int OnDrag() override;
    // The label alignment from caption 2.
    int Refresh() override;
    int SyncWithData() override;
    // A click in the value area.
    virtual int Activate() { return 0; }
    // The game's types change their value here.
    virtual void Step(bool /*forward*/) {}

    uint8_t repeat = 1;
    uint8_t translateText = 1;
    int layout;
    int labelAlignment = 0;
    int valueFont = 0; // 0 FONT1, 1 FONT2, 2 FONT3
    float repeatTimer = 0.0f;
};

// A spin box whose values are pictures shown side by side, scrolled smoothly (15 steps a second) to the
// selected one.
class PictureSpinBoxGizmo : public SpinBoxGizmo {
public:
    static constexpr float kAnimationStep = 1.0f / 15.0f; // s

    PictureSpinBoxGizmo() : SpinBoxGizmo(0) {}

    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;
    // The strip's animation; ends with OnSync.
    int SyncWithData() override;
    // Steps in the direction of the click until the picture under it is the selected one.
    int Activate() override;
    void Step(bool forward) override;
    virtual void OnIndexChanged(bool /*forward*/, int /*index*/) {}

    void AddPicture(PictureEntry* picture);
    void Clear();
    int GetSelected() const { return pictures.empty() ? -1 : selected; }
    void SetSelected(int i);
    int StripLength() const { return static_cast<int>(pictures.size()) * slotWidth; }

    std::vector<PictureEntry*> pictures; // the manager's picture cache owns them
    int slotWidth = 5;
    int slotHeight = 5;
    int scrollPosition = 0;
    int selected = 0;
    uint8_t forwardStep = 1;
    float animationTime = 0.0f;
};

// A spin box over a list of texts: the left and right halves step back and forward; the right mouse button
// opens a menu of the texts at the attribute set's points 4 and on (Generic_DropDownMenuSpinBox).
class DropDownMenuSpinBoxGizmo : public ButtonGizmo {
public:
    enum MenuState : int {
        kClosed = 0,
        kLeftPressed = 1,
        kRightPressed = 2,
        kOpen = 3,
        kUpperPressed = 4,
        kLowerPressed = 5,
        kOverLeft = 6,
        kOverRight = 7,
        kOverUpper = 8,
        kOverLower = 9,
    };

    DropDownMenuSpinBoxGizmo() : ButtonGizmo(false, false) {}

    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;
    void SetDisabled(bool flag) override { Gizmo::SetDisabled(flag); }
    int OnMouseEnter() override { return 0; }
    int OnMouseLeave() override {
        SetState(kClosed);
        return 0;
    }
    int OnRightClick() override;
    int OnClick() override;
    int OnRelease() override;
    int Refresh() override { return OnRefresh(); }
    int SyncWithData() override;
    virtual int OnRefresh() { return 0; }
    virtual void Step(bool forward);
    virtual void OnChanged(bool /*forward*/) {}

    void AddItem(const char* text);
    int ItemCount() const { return static_cast<int>(items.size()); }
    // Menu rows: the attribute set's points beyond the first four.
    int MenuRows() const;
    bool IsOpen() const;

    std::vector<TextBuffer> items;
    int selected = 0;
    int firstMenuRow = 0;
    int hoveredRow = -1;
    int pointX[4] = {};
    int pointY[4] = {};

private:
    void CachePoints();
    bool InsideBox(int px, int py) const;
};

// A button that shows and hides a set of items on click (Generic_DropDown). States: 0 closed, 1 pointer over
// it while closed, 2 pressed while closed, 3 open, 4 pointer over it while open, 5 pressed while open.
class DropDownGizmo : public Gizmo {
public:
    DropDownGizmo() = default;
    ~DropDownGizmo() override;

    int DrawContents(int& /*outTop*/, int& /*outBottom*/, int& /*outLeft*/, int& /*outRight*/) override {
        return 0;
    }
    void SetState(int newState) override;
    int OnMouseEnter() override;
    int OnMouseLeave() override;
    void OnPageEnter() override { SetState(0); }
    int OnClick() override;
    int OnRelease() override;
    int OnDrag() override { return 0; }
    int OnClicked() override { return 0; }
    int OnReleased() override { return 0; }
    int Refresh() override { return 0; }
    int SyncWithData() override;

    void AddItem(ScrollBoxItem* item, bool owned);
    bool IsOpen() const { return state >= 3 && state <= 5; }
    // The pointer strictly inside one of the items.
    bool PointerInItem() const;

    std::vector<ScrollBoxGizmo::ItemEntry> items;
};
