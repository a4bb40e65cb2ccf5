#pragma once

#include <cstdint>
#include <vector>

#include "core/text_buffer.h"
#include "gui/named_rect.h"

class AttributeSet;
class GizmoAction;
class GizmoLayer;
class GizmoMan;
class GizmoPage;
struct AttributeFrame;
struct Texture;

// The abstract widget of the menus: every button, picture, text, list, spin box, slider and movie on a menu
// screen derives from it. Created through the manager when the screen script reads a GIZMO block, owned by
// the page or layer that lists it (or by its parent gizmo when it is a CHILD), and alive until its page is
// destroyed. It holds the rectangle in the 800 x 600 menu screen, the drawn extent, the script's texts, the
// attribute set with its per-state pictures and sounds, the four action lists, the tree of child gizmos, the
// button state and the operations through which the manager draws it and delivers mouse, keyboard and page
// events. Main thread only.
//
// Hooks answer an int or a bool whose 0 (false) lets the default go on: a click or release hook answering 0
// lets the attribute set's sound play and the gizmo's actions run, -1 stops them; a key hook answers true
// when it consumed the keys. Key codes are scan codes with the modifier bits of Keyboard.
class Gizmo : public NamedRect {
public:
    // Button states: bit 0 pressed, bit 1 highlighted; 4 disabled.
    enum State : int {
        kStateNormal = 0,
        kStatePressed = 1,
        kStateHighlighted = 2,
        kStatePressedHighlighted = 3,
        kStateDisabled = 4,
    };
    // DrawStateFrame: a coordinate of this value stands for the gizmo's own.
    static constexpr int kOwnCoordinate = -50000;
    // Redraw kinds of GetRedrawKind.
    static constexpr int kRedrawNone = 0;
    static constexpr int kRedrawAnimated = 1;
    static constexpr int kRedrawDirty = 2;

    Gizmo();
    // Frees the texts, points, actions, children and friend names.
    ~Gizmo() override;

    // The inner corners are the gizmo's points 0 and 1 (its own, else its attribute set's): left + x and
    // top + y, -1 for a missing point.
    int GetInnerLeft() const override;
    int GetInnerTop() const override;
    int GetInnerRight() const override;
    int GetInnerBottom() const override;
    // With mark set and a layer, the gizmo's rectangle is added to the dirty-rectangle pool, but only while
    // the manager runs its update (stage 2).
    void Invalidate(bool mark) override;

    // Visible, and the point inside the extent (the whole rectangle while there is none), edges included.
    virtual bool HitTest(int x, int y) const;
    // Draws what lies over the state picture and reports its rectangle (top, bottom, left, right); left as
    // it came (600, 0, 800, 0) it reports nothing.
    virtual int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) = 0;
    // When the flag differs: invalidate; store it; then the same on every child.
    virtual void SetDisabled(bool flag);
    virtual void SetVisible(bool flag);
    // A different state is stored, the frame timer restarts and the gizmo is invalidated.
    virtual void SetState(int newState);
    // Once per frame for each gizmo of the drawn layers: -1 when nothing needed drawing, else 0.
    virtual int Draw();
    virtual int OnMouseEnter() { return 0; }
    virtual int OnMouseLeave() { return 0; }
    virtual void OnDragStart() {}
    virtual int OnValueChanged() { return 0; }
    virtual bool OnKeys(const uint16_t* /*codes*/, int /*count*/) { return false; }
    // A gizmo that types Enter into its text as a line break keeps it: while it has the keyboard focus on the
    // page shown, Enter does not click the page's Enter target.
    virtual bool KeepsEnter() const { return false; }
    virtual int OnDoubleClick() { return 1; }
    virtual int OnRightClick() { return 1; }
    virtual int OnRightRelease() { return 1; }
    virtual int GetTag() { return 0; }
    virtual bool Tick() { return true; }
    virtual void OnPageEnter() {}
    virtual void OnPageLeave() {}
    virtual int OnWheelForward() { return 0; }
    virtual int OnWheelBack() { return 0; }
    // A list that scrolls on the wheel anywhere over its rectangle, also over the gizmos laid on it as rows.
    virtual bool ScrollsOnWheel() const { return false; }
    virtual bool CanDrop(const char* /*dragType*/) { return false; }
    // The drag's type, its data (the gizmo that started it, for the game's types) and value.
    virtual bool Drop(const char* /*dragType*/, void* /*source*/, int /*value*/) { return false; }
    // Top-left, bottom-left, bottom-right, top-right colours of the texture-drawing mode.
    virtual void GetCornerColors(uint32_t colours[4]);
    virtual int OnClick() = 0;
    virtual int OnRelease() = 0;
    virtual int OnDrag() = 0;
    virtual int OnClicked() = 0;
    virtual int OnReleased() = 0;
    virtual int Refresh() = 0;
    virtual int SyncWithData() = 0;

    // Children: a child takes the gizmo's manager, layer and page; the new count is returned.
    int AddChild(Gizmo* child, bool atFront);
    // The i-th child from 0, null for a negative index or past the end.
    Gizmo* GetChild(int i) const;
    // Unlinks the child; null when it is not one.
    Gizmo* RemoveChild(Gizmo* child);
    Gizmo* GetNextSibling() const { return nextSibling; }
    void SetNextSibling(Gizmo* sibling) { nextSibling = sibling; }
    Gizmo* FirstChild() const { return firstChild; }
    int ChildCount() const { return childCount; }

    // Action lists, each in script order; the gizmo owns the actions.
    void AddClickAction(GizmoAction* action);
    void AddReleaseAction(GizmoAction* action);
    void AddFocusAction(GizmoAction* action);
    void AddLostFocusAction(GizmoAction* action);
    // Each action of the chain in order, for this gizmo. 0.
    int RunClickActions();
    int RunReleaseActions();
    const GizmoAction* ClickActions() const { return clickActions; }
    const GizmoAction* ReleaseActions() const { return releaseActions; }
    const GizmoAction* FocusActions() const { return focusActions; }
    const GizmoAction* LostFocusActions() const { return lostFocusActions; }

    void AddFriend(const char* friendName);
    int FriendCount() const { return static_cast<int>(friends.size()); }
    // index <= 0 appends; 1 <= index < count replaces entry index; a larger index does nothing.
    void SetText(const char* text, int index);
    // "" for a bad index.
    const char* GetText(int i) const;
    int TextCount() const { return static_cast<int>(texts.size()); }
    // Point i of the gizmo's points when it has that many, else of the attribute set's: (left + x, top + y);
    // false when there is no such point.
    bool GetPoint(int i, int& x, int& y) const;
    // The reader's step when ATTRIBUTESET is read: the set's size (both sides above 0) with useSize; its
    // points 0 and 1 as the inner rectangle with useOffsets, when it holds three points or more and they are
    // not all 0.
    void ApplyAttributeSet(bool useSize, bool useOffsets);
    // The attribute set's frame of that number; null without a set or past its frames.
    AttributeFrame* GetStateFrame(int frameNumber) const;
    bool IsDisabled() const { return disabled != 0; }
    bool IsVisible() const { return visible != 0; }
    int GetState() const { return state; }
    // The manager shows the page without a transition; -1 without a manager.
    int GoToPage(const char* pageName);
    // Moves the gizmo and its children, marking the old and the new area, then Refresh.
    void MoveBy(int dx, int dy);
    // Draws a frame of the attribute set into the back buffer at the rectangle (kOwnCoordinate for the
    // gizmo's own), or a filled box when it is missing and asked for; false when nothing was drawn.
    bool DrawStateFrame(int frameNumber, bool fillWhenMissing, int frameTop, int frameBottom, int frameLeft,
                        int frameRight);
    // Caption 1 in the state's font, centred unless the inner corner places it; the buttons' contents.
    int DrawCaption(int& outTop, int& outBottom, int& outLeft, int& outRight);
    // Steps the state frame's animation by the manager's frame time; true when a sub-frame step happened.
    bool AdvanceFrame();
    // 1 when the animation stepped and the pending rectangles do not cover the gizmo, else 2 when it meets
    // the draw list, else 0.
    int GetRedrawKind();
    // The destructor's first step: action chains, children and friend names.
    void ReleaseContents();

    // The attribute set's sounds and fonts: null without a set, "" when the set has no such entry.
    const char* ClickSound() const;
    const char* ReleaseSound() const;
    const char* FocusSound() const;
    const char* DragSound() const;
    const char* FontName(int index) const; // 1 to 3

    // The extent as x, y, width, height: the whole rectangle while there is none.
    void ExtentRect(int& x, int& y, int& width, int& height) const;
    // A redraw's last steps, shared by the gizmos that draw their own picture: the contents drawn and added
    // to the extent, then the area the redraw touched (the new extent and the one before it, or the old one
    // alone when nothing was drawn) reported to the dirty-rectangle pool by the redraw's kind.
    void AddContentsToExtent();
    void ReportRedrawnArea(int kind, bool hadExtent, const DirtyRect& old);

    GizmoMan* manager = nullptr;
    std::vector<TextBuffer> texts;
    std::vector<TextBuffer> friends;
    uint8_t disabled = 0;
    uint8_t visible = 1;
    PointList points;        // relative to (left, top); 0 and 1 the inner corners
    float frameTimer = 0.0f; // seconds toward the next sub-frame
    int state = kStateNormal;
    int subFrame = 0; // 0 the frame itself
    Gizmo* nextSibling = nullptr;
    Gizmo* firstChild = nullptr;
    int childCount = 0;
    GizmoLayer* layer = nullptr; // not owned
    GizmoPage* page = nullptr;   // not owned
    TextBuffer variable;
    TextBuffer variableValue;
    TextBuffer caption1;
    TextBuffer caption2;
    TextBuffer toolTip;
    AttributeSet* attributeSet = nullptr; // shared
    GizmoAction* clickActions = nullptr;
    GizmoAction* releaseActions = nullptr;
    GizmoAction* focusActions = nullptr;
    GizmoAction* lostFocusActions = nullptr;
    int hoverSoundCountdown = 0; // frame steps until the delayed hover sound plays; 0 none

protected:
    bool BelongsToManager() const override { return manager != nullptr; }

private:
    // Marks a rectangle through the layer as Invalidate does.
    void MarkThroughLayer(int x, int y, int width, int height);
    int PointCoordinate(int i, bool xAxis) const;
};
