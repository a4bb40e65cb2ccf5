/*
 * Implements the base gizmo: a tree of screen elements that draw themselves from the frames of an
 * attribute set and repaint only where something changed. Draw asks GetRedrawKind whether work is
 * needed, blits the current sub-frame, lets DrawContents paint on top and reports the touched area
 * to the shared DirtyRectPool. The extent field links these steps: it gathers what one draw
 * covered and then serves the next redraw check. State, visibility and position changes are marked
 * through the layer. A gizmo owns its children and action chains and deletes them in
 * ReleaseContents.
 */
#include "gui/gizmo.h"

#include <algorithm>

#include "engine/texture.h"
#include "gui/attribute_set.h"
#include "gui/dirty_rect.h"
#include "gui/gizmo_action.h"
#include "gui/gizmo_draw.h"
#include "gui/gizmo_layer.h"
#include "gui/gizmo_man.h"

namespace {

// Where the texture-drawing mode scales the 800 x 600 menu screen to the target's size.
constexpr float kScaleX = 0.00125f;
constexpr float kScaleY = 0.0016666667f;

// Adds at the tail, so actions run in the order they were added. The chain owns the action from
// here on (FreeActions deletes it), so an action may belong to one chain only. Its next link is
// cleared first because the walk stops at the first null.
void AppendAction(GizmoAction*& chain, GizmoAction* action) {
    if (action == nullptr) {
        return;
    }
    action->next = nullptr;
    GizmoAction** link = &chain;
    while (*link != nullptr) {
        link = &(*link)->next;
    }
    *link = action;
}

void FreeActions(GizmoAction*& chain) {
    while (chain != nullptr) {
        GizmoAction* next = chain->next;
        delete chain;
        chain = next;
    }
}

// The next link is read after Execute returns, so an action must leave this chain alive while it
// runs.
void RunActions(const GizmoAction* chain, Gizmo* gizmo) {
    for (const GizmoAction* action = chain; action != nullptr; action = action->next) {
        action->Execute(gizmo);
    }
}

} // namespace

Gizmo::Gizmo() = default;

Gizmo::~Gizmo() {
    ReleaseContents();
}

// Deletes the children and all four action chains. Each child's sibling link is read before the
// child is deleted, and the pointers are reset, so the destructor can run this again after an
// earlier call. A child that must outlive its parent has to be taken out with RemoveChild first.
void Gizmo::ReleaseContents() {
    FreeActions(clickActions);
    FreeActions(releaseActions);
    FreeActions(focusActions);
    FreeActions(lostFocusActions);
    for (Gizmo* child = firstChild; child != nullptr;) {
        Gizmo* next = child->nextSibling;
        delete child;
        child = next;
    }
    firstChild = nullptr;
    childCount = 0;
    friends.clear();
}

// Gives a screen coordinate, or -1 when the point does not exist. DrawCaption relies on that -1
// lying left of or above its container to fall back to centring.
int Gizmo::PointCoordinate(int i, bool xAxis) const {
    int x = 0;
    int y = 0;
    if (!GetPoint(i, x, y)) {
        return -1;
    }
    return xAxis ? x : y;
}

// The inner rectangle is not stored: point 0 is its left top corner and point 1 its right bottom
// one, looked up through GetPoint at each call.
int Gizmo::GetInnerLeft() const {
    return PointCoordinate(0, true);
}

int Gizmo::GetInnerTop() const {
    return PointCoordinate(0, false);
}

int Gizmo::GetInnerRight() const {
    return PointCoordinate(1, true);
}

int Gizmo::GetInnerBottom() const {
    return PointCoordinate(1, false);
}

void Gizmo::MarkThroughLayer(int x, int y, int width, int height) {
    if (layer != nullptr) {
        layer->MarkDirty(x, y, width, height);
    }
}

void Gizmo::Invalidate(bool mark) {
    if (mark) {
        MarkThroughLayer(left, top, right - left, bottom - top);
    }
}

// Prefers the area covered by the last draw, which can be larger or smaller than the gizmo's own
// rectangle, and uses that rectangle only while no extent exists.
void Gizmo::ExtentRect(int& x, int& y, int& width, int& height) const {
    if (HasExtent()) {
        x = extent.x;
        y = extent.y;
        width = extent.width;
        height = extent.height;
    } else {
        x = left;
        y = top;
        width = right - left;
        height = bottom - top;
    }
}

// All four borders count as inside: with l = 10 and r = 20, x = 20 still hits. A disabled gizmo is
// hit too; only an invisible one is not.
bool Gizmo::HitTest(int x, int y) const {
    if (visible == 0) {
        return false;
    }
    int t = 0;
    int b = 0;
    int l = 0;
    int r = 0;
    GetExtent(t, b, l, r);
    return l <= x && x <= r && t <= y && y <= b;
}

// The area is marked only on a real change, but the flag goes down to the children regardless,
// since a child may have been set separately. That separate setting is overwritten.
void Gizmo::SetDisabled(bool flag) {
    if (flag != (disabled != 0)) {
        Invalidate(true);
    }
    disabled = flag ? 1 : 0;
    for (Gizmo* child = firstChild; child != nullptr; child = child->nextSibling) {
        child->SetDisabled(flag);
    }
}

// Works like SetDisabled: showing a parent also shows children that had been hidden one by one.
void Gizmo::SetVisible(bool flag) {
    if (flag != (visible != 0)) {
        Invalidate(true);
    }
    visible = flag ? 1 : 0;
    for (Gizmo* child = firstChild; child != nullptr; child = child->nextSibling) {
        child->SetVisible(flag);
    }
}

// Restarts the delay but leaves subFrame alone; AdvanceFrame adjusts it to the new state's frame
// on a later step. Setting the same state again does not disturb a running animation.
void Gizmo::SetState(int newState) {
    if (newState == state) {
        return;
    }
    state = newState;
    frameTimer = 0.0f;
    Invalidate(true);
}

void Gizmo::GetCornerColors(uint32_t colours[4]) {
    std::fill(colours, colours + 4, 0xFFFFFFu);
}

AttributeFrame* Gizmo::GetStateFrame(int frameNumber) const {
    if (attributeSet == nullptr || frameNumber < 0 || frameNumber >= attributeSet->frameCount) {
        return nullptr;
    }
    return attributeSet->GetFrame(frameNumber);
}

// Adds one frame time and returns true when a step was due. Time beyond the delay is dropped, not
// carried into the next step.
bool Gizmo::AdvanceFrame() {
    AttributeFrame* frame = GetStateFrame(state);
    if (frame == nullptr) {
        return false;
    }
    if (frame->subFrameCount <= 0) {
        subFrame = 0;
        return false;
    }
    frameTimer += manager != nullptr ? manager->FrameTime() : 0.0f;
    if (frameTimer <= frame->delay) {
        return false;
    }
    // The countdown falls by one per animation step, not per drawn frame, so the sound's wait
    // depends on the frame's delay. Started at 2, it plays on the second step.
    if (hoverSoundCountdown != 0) {
        --hoverSoundCountdown;
        const char* sound = FocusSound();
        if (hoverSoundCountdown <= 0 && sound != nullptr && sound[0] != '\0' && manager != nullptr) {
            manager->PlaySoundNamed(sound);
        }
    }
    frameTimer = 0.0f;
    // With subFrameCount 3, rule 0 goes 0, 1, 2, 3 and stays at 3, while rule 1 goes 0, 1, 2, 0.
    // Any other rule leaves subFrame as it is, yet the step still returns true.
    if (frame->rule == 0) {
        subFrame = std::min(subFrame + 1, frame->subFrameCount);
    } else if (frame->rule == 1) {
        subFrame = (subFrame + 1) % frame->subFrameCount;
    }
    return true;
}

// Not a plain query: each call moves the animation clock. A due step whose area is already covered
// is not reported as animated and falls through to the draw list test.
int Gizmo::GetRedrawKind() {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    ExtentRect(x, y, w, h);
    DirtyRectPool& pool = DirtyRectPool::Instance();
    if (AdvanceFrame() && !pool.IsCovered(x, y, w, h)) {
        return kRedrawAnimated;
    }
    return pool.IntersectsDrawList(x, y, w, h) ? kRedrawDirty : kRedrawNone;
}

// Returns -1 when no redraw was needed, otherwise 0. In the manager's kDrawn stage it always
// paints, scaled onto the screen target, and leaves the dirty rectangles alone.
int Gizmo::Draw() {
    Texture* target = gGizmoDraw.GetBBufTexture();
    const bool textureMode = manager != nullptr && manager->DrawStage() == GizmoMan::kDrawn;
    if (textureMode) {
        target = gGizmoDraw.GetScreenTarget();
    }
    const int kind = GetRedrawKind();
    // The check runs twice, so an animation's timer takes two frame times per drawn frame.
    if (GetRedrawKind() == kRedrawNone && !textureMode) {
        return -1;
    }
    // Tested after the redraw check, so a hidden gizmo's animation keeps advancing.
    if (visible == 0) {
        return 0;
    }
    // The old extent is saved before it is cleared, because ReportRedrawnArea must also cover
    // pixels that this draw no longer touches.
    const bool hadExtent = HasExtent();
    const DirtyRect old = extent;
    ClearExtent();

    AttributeFrame* frame = GetStateFrame(state);
    // Follows one link per sub-frame. If the chain ends early, no picture is drawn, but the
    // contents still are.
    for (int i = 0; i < subFrame && frame != nullptr; ++i) {
        frame = frame->nextSub;
    }
    Texture* picture = frame != nullptr && manager != nullptr ? manager->SurfaceOf(frame->picture) : nullptr;
    if (picture != nullptr && target != nullptr) {
        const int width = std::min(frame->right - frame->left, picture->width);
        const int height = std::min(frame->bottom - frame->top, picture->height);
        if (!textureMode) {
            gGizmoDraw.Blit(picture, frame->left, frame->top, target, left, top, width, height);
            AddExtent(top, top + height, left, left + width);
        } else {
            // Position and size are scaled alike: a target 1600 wide gives sx = 2, so left 100
            // lands at 200. Fractions are cut off.
            const float sx = static_cast<float>(target->width) * kScaleX;
            const float sy = static_cast<float>(target->height) * kScaleY;
            uint32_t colours[4];
            GetCornerColors(colours);
            gGizmoDraw.DrawScaled(picture, frame->left, frame->top, width, height, target,
                                  static_cast<int>(static_cast<float>(left) * sx),
                                  static_cast<int>(static_cast<float>(top) * sy),
                                  static_cast<int>(static_cast<float>(width) * sx),
                                  static_cast<int>(static_cast<float>(height) * sy), colours);
        }
    }

    AddContentsToExtent();
    if (textureMode) {
        return 0;
    }
    // Must come after the contents are added, since it reads the finished extent.
    ReportRedrawnArea(kind, hadExtent, old);
    Invalidate(false);
    return 0;
}

// Starts from an inverted rectangle, so a DrawContents that leaves the outputs untouched gives
// negative sizes and adds nothing.
void Gizmo::AddContentsToExtent() {
    int contentTop = GizmoMan::kScreenHeight;
    int contentBottom = 0;
    int contentLeft = GizmoMan::kScreenWidth;
    int contentRight = 0;
    DrawContents(contentTop, contentBottom, contentLeft, contentRight);
    if (contentBottom - contentTop > 0 && contentRight - contentLeft > 0) {
        AddExtent(contentTop, contentBottom, contentLeft, contentRight);
    }
}

// Reports the union of the old and new areas. If nothing was drawn this time, the old area alone
// is reported, not the gizmo's own rectangle.
void Gizmo::ReportRedrawnArea(int kind, bool hadExtent, const DirtyRect& old) {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    ExtentRect(x, y, w, h);
    if (hadExtent) {
        if (HasExtent()) {
            // The far edges are taken before x and y move, as they depend on them. Old 10 to 60
            // and new 30 to 90 give x1 = 90, x = 10 and w = 80.
            const int x1 = std::max(x + w, old.x + old.width);
            const int y1 = std::max(y + h, old.y + old.height);
            x = std::min<int>(x, old.x);
            y = std::min<int>(y, old.y);
            w = x1 - x;
            h = y1 - y;
        } else {
            x = old.x;
            y = old.y;
            w = old.width;
            h = old.height;
        }
    }
    DirtyRectPool& pool = DirtyRectPool::Instance();
    // Only an animation step, a change of the gizmo's own, adds a dirty area; a redraw caused by
    // an existing one is recorded just as drawn.
    if (kind == kRedrawAnimated) {
        pool.AddDirty(x, y, w, h);
        pool.AddDrawn(x, y, w, h);
    } else if (kind == kRedrawDirty) {
        pool.AddDrawn(x, y, w, h);
    }
}

// Takes ownership of the child and returns the new count. Manager, layer and page are handed to
// the child alone, so descendants it already has keep theirs. Its coordinates are left as they
// are: children use screen positions, not offsets from the parent.
int Gizmo::AddChild(Gizmo* child, bool atFront) {
    if (child == nullptr) {
        return childCount;
    }
    child->manager = manager;
    child->layer = layer;
    child->page = page;
    if (atFront || firstChild == nullptr) {
        child->nextSibling = firstChild;
        firstChild = child;
    } else {
        Gizmo* last = firstChild;
        while (last->nextSibling != nullptr) {
            last = last->nextSibling;
        }
        child->nextSibling = nullptr;
        last->nextSibling = child;
    }
    return ++childCount;
}

Gizmo* Gizmo::GetChild(int i) const {
    if (i < 0) {
        return nullptr;
    }
    Gizmo* child = firstChild;
    for (int n = 0; n < i && child != nullptr; ++n) {
        child = child->nextSibling;
    }
    return child;
}

// Returns the unlinked child, which the caller then owns, or null if it is not in this list. Going
// through the link pointer treats the first child like any other.
Gizmo* Gizmo::RemoveChild(Gizmo* child) {
    Gizmo** link = &firstChild;
    while (*link != nullptr && *link != child) {
        link = &(*link)->nextSibling;
    }
    if (child == nullptr || *link == nullptr) {
        return nullptr;
    }
    *link = child->nextSibling;
    child->nextSibling = nullptr;
    --childCount;
    return child;
}

void Gizmo::AddClickAction(GizmoAction* action) {
    AppendAction(clickActions, action);
}

void Gizmo::AddReleaseAction(GizmoAction* action) {
    AppendAction(releaseActions, action);
}

void Gizmo::AddFocusAction(GizmoAction* action) {
    AppendAction(focusActions, action);
}

void Gizmo::AddLostFocusAction(GizmoAction* action) {
    AppendAction(lostFocusActions, action);
}

int Gizmo::RunClickActions() {
    RunActions(clickActions, this);
    return 0;
}

int Gizmo::RunReleaseActions() {
    RunActions(releaseActions, this);
    return 0;
}

void Gizmo::AddFriend(const char* friendName) {
    TextBuffer copy;
    copy.Assign(friendName);
    friends.push_back(std::move(copy));
}

// An index of 0 or less appends, and an index past the end is ignored. With two texts, index 1
// replaces the second, 0 adds a third and 5 does nothing.
void Gizmo::SetText(const char* text, int index) {
    if (index <= 0) {
        TextBuffer entry;
        entry.Assign(text);
        texts.push_back(std::move(entry));
    } else if (index < TextCount()) {
        texts[static_cast<size_t>(index)].Assign(text);
    }
}

const char* Gizmo::GetText(int i) const {
    if (i < 0 || i >= TextCount()) {
        return "";
    }
    return texts[static_cast<size_t>(i)].Text();
}

// The gizmo's own points come first, index by index: with one own point, point 1 is still taken
// from the attribute set. Offsets count from left and top, so left 100 and px 15 give x = 115. On
// failure x and y stay untouched.
bool Gizmo::GetPoint(int i, int& x, int& y) const {
    int px = 0;
    int py = 0;
    bool found = false;
    if (i >= 0 && i < points.Count()) {
        found = points.GetAt(i, px, py);
    } else if (attributeSet != nullptr) {
        found = attributeSet->offsets.GetAt(i, px, py);
    }
    if (!found) {
        return false;
    }
    x = left + px;
    y = top + py;
    return true;
}

void Gizmo::ApplyAttributeSet(bool useSize, bool useOffsets) {
    if (attributeSet == nullptr) {
        return;
    }
    // The size is taken only when both dimensions are positive; left and top stay fixed.
    if (useSize && attributeSet->width > 0 && attributeSet->height > 0) {
        right = left + attributeSet->width;
        bottom = top + attributeSet->height;
    }
    // Three points, not two: only then are points 0 and 1 taken.
    if (useOffsets && attributeSet->offsets.Count() >= 3) {
        int x0 = 0;
        int y0 = 0;
        int x1 = 0;
        int y1 = 0;
        attributeSet->offsets.GetAt(0, x0, y0);
        attributeSet->offsets.GetAt(1, x1, y1);
        // Two points that are all zero count as unset and leave the inner rectangle unchanged.
        if (x0 != 0 || y0 != 0 || x1 != 0 || y1 != 0) {
            SetInnerRectRelative(x0, y0, x1, y1);
        }
    }
}

int Gizmo::GoToPage(const char* pageName) {
    if (manager == nullptr) {
        return -1;
    }
    return manager->DoPage(pageName, GizmoMan::kTransitionNone);
}

// Marks one rectangle spanning both positions before moving: left 100, right 150 and dx 20 mark
// 100 to 170. Children move by the same amounts because they hold screen coordinates, and Refresh
// runs last, when the whole subtree is in place.
void Gizmo::MoveBy(int dx, int dy) {
    const int markTop = std::min(top, top + dy);
    const int markBottom = std::max(bottom, bottom + dy);
    const int markLeft = std::min(left, left + dx);
    const int markRight = std::max(right, right + dx);
    MarkThroughLayer(markLeft, markTop, markRight - markLeft, markBottom - markTop);
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
    Invalidate(true);
    for (Gizmo* child = firstChild; child != nullptr; child = child->nextSibling) {
        child->MoveBy(dx, dy);
    }
    Refresh();
}

// Draws a frame at its own size into the back buffer; the right and bottom arguments serve only
// the empty test and the fill box. The area goes straight to the pool and the extent is not
// changed. True is returned for an existing frame even if its picture could not be found.
bool Gizmo::DrawStateFrame(int frameNumber, bool fillWhenMissing, int frameTop, int frameBottom,
                           int frameLeft, int frameRight) {
    frameTop = frameTop == kOwnCoordinate ? top : frameTop;
    frameBottom = frameBottom == kOwnCoordinate ? bottom : frameBottom;
    frameLeft = frameLeft == kOwnCoordinate ? left : frameLeft;
    frameRight = frameRight == kOwnCoordinate ? right : frameRight;
    if (frameRight - frameLeft <= 0 || frameBottom - frameTop <= 0) {
        return false;
    }
    AttributeFrame* frame = GetStateFrame(frameNumber);
    if (frame != nullptr) {
        const int width = frame->SourceWidth();
        const int height = frame->SourceHeight();
        // What lies off the screen's left or top is left out of the picture, not shifted twice.
        int sourceX = frame->left;
        int sourceY = frame->top;
        int destX = frameLeft;
        int destY = frameTop;
        // With destX = -10, the source starts 10 pixels further right and the width below shrinks
        // by 10.
        if (destX < 0) {
            sourceX -= destX;
            destX = 0;
        }
        if (destY < 0) {
            sourceY -= destY;
            destY = 0;
        }
        Texture* picture = manager != nullptr ? manager->SurfaceOf(frame->picture) : nullptr;
        if (picture != nullptr) {
            gGizmoDraw.Blit(picture, sourceX, sourceY, gGizmoDraw.GetBBufTexture(), destX, destY,
                            width - (sourceX - frame->left), height - (sourceY - frame->top));
        }
        DirtyRectPool::Instance().AddDrawn(frameLeft, frameTop, width, height);
        return true;
    }
    if (fillWhenMissing && manager != nullptr) {
        manager->DrawBevelBox(frameTop, frameBottom, frameLeft, frameRight, GizmoMan::kMissingFrameFill,
                              GizmoMan::kMissingFrameEdge);
        return true;
    }
    return false;
}

// The outputs are written only when text is drawn, so a return of 0 does not by itself mean that
// something was painted.
int Gizmo::DrawCaption(int& outTop, int& outBottom, int& outLeft, int& outRight) {
    if (caption1.Empty()) {
        return -1;
    }
    if (attributeSet == nullptr || manager == nullptr) {
        return 0;
    }
    const bool down = state == kStatePressed || state == kStatePressedHighlighted ||
                      state == kStateDisabled || disabled != 0;
    const char* font = FontName(down ? 2 : 1);
    if (font == nullptr || font[0] == '\0') {
        return 0;
    }
    // The font has to be set before measuring, since MeasureText is not given one.
    manager->SetCurrentFont(font);
    int w = 0;
    int h = 0;
    manager->MeasureText(caption1.Text(), &w, &h, false);
    if (w <= 0 || h <= 0) {
        return 0;
    }
    const NamedRect* container = page != nullptr ? static_cast<const NamedRect*>(page) : layer;
    if (container == nullptr) {
        return -1;
    }
    // Each axis is settled on its own: a missing or outlying inner point centres the text there.
    // With left 100, right 200 and w 40, x becomes 130.
    int x = GetInnerLeft();
    if (x < container->left) {
        x = left + (right - left - w) / 2;
    }
    int y = GetInnerTop();
    if (y < container->top) {
        y = top + (bottom - top - h) / 2;
    }
    GuiTextBox box;
    box.text = caption1.Text();
    box.top = y;
    box.bottom = y + h;
    box.left = x;
    box.right = x + w;
    manager->DrawTextLeft(box);
    outTop = y;
    outBottom = y + h;
    outLeft = x;
    outRight = x + w;
    return 0;
}

// Null without an attribute set, and possibly an empty name with one, so callers check for both,
// as AdvanceFrame does with FocusSound.
const char* Gizmo::ClickSound() const {
    return attributeSet != nullptr ? attributeSet->clickSound.Text() : nullptr;
}

const char* Gizmo::ReleaseSound() const {
    return attributeSet != nullptr ? attributeSet->releaseSound.Text() : nullptr;
}

const char* Gizmo::FocusSound() const {
    return attributeSet != nullptr ? attributeSet->focusSound.Text() : nullptr;
}

const char* Gizmo::DragSound() const {
    return attributeSet != nullptr ? attributeSet->dragSound.Text() : nullptr;
}

// Indices are 1 to 3, stored from 0: font 1 is fonts[0]. DrawCaption uses 1 normally and 2 for a
// pressed or disabled gizmo.
const char* Gizmo::FontName(int index) const {
    if (attributeSet == nullptr || index < 1 || index > 3) {
        return nullptr;
    }
    return attributeSet->fonts[index - 1].Text();
}
