/*
 * Runs clickable gizmos as a small state machine and draws two passive ones, a picture and a
 * border. Pointer events, a bound script symbol and subclass hooks change a button through
 * SetPressed, SetHighlight and SetDisabled, which move between states without losing the other
 * bit. A click or release must pass CanActivate and then a hook, and its actions run only when
 * that hook returns 0. The sync methods compare before they invalidate, so an unchanged gizmo is
 * not repainted each frame.
 */
#include "gui/button_gizmo.h"

#include <algorithm>
#include <strings.h>

#include "engine/texture.h"
#include "gui/attribute_set.h"
#include "gui/dirty_rect.h"
#include "gui/gizmo_draw.h"
#include "gui/gizmo_man.h"

namespace {

// Fills the rectangle of a picture gizmo whose GetPicture returns no frame; a frame whose surface
// cannot be found does not use it.
constexpr uint32_t kMissingPictureFill = 0x010101;

} // namespace

ButtonGizmo::ButtonGizmo(bool checkTargetFlag, bool requireVariableFlag)
    : checkTarget(checkTargetFlag ? 1 : 0), requireVariable(requireVariableFlag ? 1 : 0) {}

int ButtonGizmo::DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) {
    return DrawCaption(outTop, outBottom, outLeft, outRight);
}

// Changes only the pressed half of the state: from highlighted, on leads to
// pressed-and-highlighted, and off leads back to highlighted. A request that already holds falls
// through without a SetState call.
void ButtonGizmo::SetPressed(bool on) {
    switch (state) {
    case kStateNormal:
        if (on) {
            SetState(kStatePressed);
        }
        break;
    case kStatePressed:
        if (!on) {
            SetState(kStateNormal);
        }
        break;
    case kStateHighlighted:
        if (on) {
            SetState(kStatePressedHighlighted);
        }
        break;
    case kStatePressedHighlighted:
        if (!on) {
            SetState(kStateHighlighted);
        }
        break;
    case kStateDisabled:
        // The disabled state is left only once the disabled flag itself has been cleared, so a
        // press or a symbol cannot revive a disabled button.
        if (disabled == 0) {
            SetState(on ? kStatePressed : kStateNormal);
        }
        break;
    default:
        break;
    }
}

// The mirror of SetPressed for the highlighted half: a pressed button stays pressed while the
// highlight comes and goes.
void ButtonGizmo::SetHighlight(bool on) {
    switch (state) {
    case kStateNormal:
        if (on) {
            SetState(kStateHighlighted);
        }
        break;
    case kStatePressed:
        if (on) {
            SetState(kStatePressedHighlighted);
        }
        break;
    case kStateHighlighted:
        if (!on) {
            SetState(kStateNormal);
        }
        break;
    case kStatePressedHighlighted:
        if (!on) {
            SetState(kStatePressed);
        }
        break;
    case kStateDisabled:
        if (disabled == 0) {
            SetState(on ? kStateHighlighted : kStateNormal);
        }
        break;
    default:
        break;
    }
}

void ButtonGizmo::SetDisabled(bool flag) {
    if (flag != (disabled != 0)) {
        Invalidate(true);
    }
    // The base must store the flag first, because SetHighlight below leaves the disabled state
    // only when the flag is 0.
    Gizmo::SetDisabled(flag);
    if (flag) {
        SetState(kStateDisabled);
    } else {
        // From the disabled state IsHighlighted is false, so this lands in the normal state. From
        // the other four states it asks for the highlight they already have and changes nothing,
        // which lets callers clear the flag every frame without disturbing a press.
        SetHighlight(IsHighlighted());
    }
}

int ButtonGizmo::SyncWithVariable() {
    if (checkTarget == 0 || manager == nullptr) {
        return 0;
    }
    const char* value = manager->symbols.GetValue(variable.Text());
    // A symbol that does not exist leaves the state as it is; only an existing value can press or
    // release the button.
    if (value != nullptr) {
        const bool before = IsPressed();
        SetPressed(strcasecmp(value, variableValue.Text()) == 0);
        if (IsPressed() != before) {
            Invalidate(true);
        }
    }
    return 0;
}

bool ButtonGizmo::CanActivate() const {
    if (disabled != 0) {
        return false;
    }
    if (requireVariable != 0 && manager != nullptr) {
        const char* value = manager->symbols.GetValue(variable.Text());
        // A missing symbol does not block the button; only one that exists and holds an empty text
        // does.
        if (value != nullptr && value[0] == '\0') {
            return false;
        }
    }
    return true;
}

int ButtonGizmo::OnClick() {
    if (!CanActivate()) {
        return -1;
    }
    SetPressed(true);
    // With the check-target flag the symbol overrules the press just made: if it holds another
    // value than the button's, the button comes up again at once, before OnClicked runs.
    SyncWithVariable();
    if (OnClicked() != 0) {
        return -1;
    }
    RunClickActions();
    return 0;
}

int ButtonGizmo::OnRelease() {
    // The press ends wherever the pointer is, so dragging off the button and letting go releases
    // it without running OnReleased or the release actions.
    SetPressed(false);
    int x = 0;
    int y = 0;
    if (manager != nullptr) {
        manager->GetPointer(x, y);
    }
    if (CanActivate() && HitTest(x, y)) {
        // Puts the pressed look back when the bound symbol holds this button's value, as in a
        // group where the chosen button stays down.
        SyncWithVariable();
        if (OnReleased() == 0) {
            RunReleaseActions();
            return 0;
        }
    }
    return -1;
}

int ButtonGizmo::OnDrag() {
    OnValueChanged();
    return 0;
}

int ButtonGizmo::OnMouseEnter() {
    if (state == kStateNormal) {
        SetState(kStateHighlighted);
    } else if (state == kStatePressed) {
        SetState(kStatePressedHighlighted);
    } else {
        // An already highlighted or a disabled button reports -1 and starts no hover countdown.
        return -1;
    }
    // A frame that animates plays the hover sound itself, two animation steps on.
    if (attributeSet != nullptr && attributeSet->CountSubFrames(state) > 0) {
        hoverSoundCountdown = 2;
        return -1;
    }
    return 0;
}

int ButtonGizmo::OnMouseLeave() {
    if (state == kStateHighlighted) {
        SetState(kStateNormal);
    } else if (state == kStatePressedHighlighted) {
        SetState(kStatePressed);
    }
    // Cancels a hover sound still waiting when the pointer leaves before the countdown runs out.
    hoverSoundCountdown = 0;
    return 0;
}

int ButtonGizmo::SyncWithData() {
    // The symbol is applied before OnSync, so a subclass that disables the button there has the
    // last word.
    SyncWithVariable();
    OnSync();
    return 0;
}

void TransitionButtonGizmo::SetState(int newState) {
    Gizmo::SetState(newState);
    // Tests the state the base call left behind, so the set is handed over on each call that ends
    // there, even when the button was there already.
    if (state == kStatePressedHighlighted && manager != nullptr) {
        manager->SetTransitionAttributeSet(attributeSet);
    }
}

int TransitionButtonGizmo::Draw() {
    const int kind = GetRedrawKind();
    if (kind == kRedrawNone) {
        return -1;
    }
    Texture* target = gGizmoDraw.GetBBufTexture();
    // The old extent is saved before ClearExtent wipes it, since ReportRedrawnArea needs both the
    // area drawn before and the new one.
    const bool hadExtent = HasExtent();
    const DirtyRect old = extent;
    ClearExtent();
    AttributeFrame* frame = GetStateFrame(state);
    // Follows the chain of sub-frames to the current one; a chain shorter than subFrame ends in
    // null, and then no picture is drawn.
    for (int i = 0; i < subFrame && frame != nullptr; ++i) {
        frame = frame->nextSub;
    }
    Texture* picture = frame != nullptr && manager != nullptr ? manager->SurfaceOf(frame->picture) : nullptr;
    if (picture != nullptr && target != nullptr) {
        // The frame's size is capped by the picture's: a frame 200 wide over a picture 128 wide
        // copies 128 columns, and the extent grows by that same size.
        const int width = std::min(frame->right - frame->left, picture->width);
        const int height = std::min(frame->bottom - frame->top, picture->height);
        gGizmoDraw.Blit(picture, frame->left, frame->top, target, left, top, width, height);
        AddExtent(top, top + height, left, left + width);
    }
    AddContentsToExtent();
    ReportRedrawnArea(kind, hadExtent, old);
    return 0;
}

void ToggleButtonGizmo::SyncWithValue() {
    int32_t* value = GetValuePointer();
    if (value == nullptr) {
        SetDisabled(true);
        return;
    }
    // Enabling comes before SetPressed, which ignores a button whose disabled flag is set.
    SetDisabled(false);
    // Inversion swaps the two looks: a number of 1 is pressed when invert is 0 and released when
    // invert is 1.
    const bool pressed = (*value != 0) != (invert != 0);
    if (IsPressed() != pressed) {
        SetPressed(pressed);
        Invalidate(true);
    }
}

int ToggleButtonGizmo::DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) {
    // SyncWithData does nothing for a toggle, so the number is read here, just before the caption
    // is drawn.
    SyncWithValue();
    return DrawCaption(outTop, outBottom, outLeft, outRight);
}

int ToggleButtonGizmo::OnClick() {
    if (!CanActivate()) {
        return -1;
    }
    SetPressed(true);
    SyncWithVariable();
    // Any number other than 0 becomes 0, so 5 turns to 0 and the next click gives 1. The flip
    // precedes OnClicked, which therefore sees the new number; a non-zero result from it skips the
    // actions but keeps the flip.
    if (int32_t* value = GetValuePointer(); value != nullptr) {
        *value = *value != 0 ? 0 : 1;
    }
    if (OnClicked() != 0) {
        return -1;
    }
    RunClickActions();
    return 0;
}

// Does not lift the button as the plain one does, because its pressed look stands for the number
// and is set by SyncWithValue.
int ToggleButtonGizmo::OnRelease() {
    int x = 0;
    int y = 0;
    if (manager != nullptr) {
        manager->GetPointer(x, y);
    }
    if (CanActivate() && HitTest(x, y) && OnReleased() == 0) {
        RunReleaseActions();
        return 0;
    }
    return -1;
}

void AnimationGizmo::SetState(int newState) {
    // Asking for the current state must not restart the animation. As the state is put back to
    // normal below, a request for normal is the one that usually ends here.
    if (newState == state) {
        return;
    }
    state = kStateNormal;
    frameTimer = 0.0f;
    Invalidate(true);
}

int AnimationGizmo::SyncWithData() {
    OnSync();
    return 0;
}

int PictureGizmo::DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) {
    AttributeFrame* frame = GetPicture();
    Texture* target = gGizmoDraw.GetBBufTexture();
    if (frame != nullptr) {
        const int width = frame->SourceWidth();
        const int height = frame->SourceHeight();
        Texture* picture = manager != nullptr ? manager->SurfaceOf(frame->picture) : nullptr;
        // The gizmo takes the frame's size even when the surface or the back buffer is absent, so
        // its rectangle is still right without a copy. A frame without a picture leaves the
        // rectangle and the out values untouched.
        if (width > 0 && height > 0 && frame->picture != nullptr) {
            if (picture != nullptr && target != nullptr) {
                gGizmoDraw.Blit(picture, frame->left, frame->top, target, left, top, width, height);
            }
            right = left + width;
            bottom = top + height;
            outTop = top;
            outBottom = bottom;
            outLeft = left;
            outRight = right;
        }
        return 0;
    }
    // Without a frame the rectangle keeps its last size, and an empty one draws and reports
    // nothing.
    if (right - left > 0 && bottom - top > 0) {
        if (target != nullptr) {
            gGizmoDraw.FillRect(target, left, top, right - left, bottom - top, kMissingPictureFill);
        }
        outTop = top;
        outBottom = bottom;
        outLeft = left;
        outRight = right;
    }
    return 0;
}

int PictureGizmo::SyncWithData() {
    AttributeFrame* frame = GetPicture();
    if (frame != nullptr) {
        const bool same = frame->left == lastFrame.left && frame->right == lastFrame.right &&
                          frame->top == lastFrame.top && frame->bottom == lastFrame.bottom &&
                          frame->rule == lastFrame.rule && frame->picture == lastFrame.picture;
        // The missing flag starts at 1, so the first frame found repaints even if its values equal
        // the zeroed copy.
        if (!same || pictureMissing != 0) {
            Invalidate(true);
        }
        lastFrame.left = frame->left;
        lastFrame.right = frame->right;
        lastFrame.top = frame->top;
        lastFrame.bottom = frame->bottom;
        lastFrame.rule = frame->rule;
        lastFrame.picture = frame->picture;
    } else if (pictureMissing == 0) {
        Invalidate(true);
    }
    pictureMissing = frame == nullptr ? 1 : 0;
    // Runs on every sync, whether or not the picture differs, so an override must be cheap and
    // make its own comparison.
    OnPictureChanged();
    return 0;
}

int BorderGizmo::DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) {
    // The full rectangle is reported before the checks, so it is set even when -1 or -2 is
    // returned.
    outTop = top;
    outBottom = bottom;
    outLeft = left;
    outRight = right;
    const int x0 = GetInnerLeft();
    const int y0 = GetInnerTop();
    const int x1 = GetInnerRight();
    const int y1 = GetInnerBottom();
    // A coordinate of -1 marks a point as not set, and one of them is enough to draw no border.
    if (x0 == -1 || y0 == -1 || x1 == -1 || y1 == -1) {
        return -1;
    }
    if (right - left < 10 || bottom - top < 10) {
        return -2;
    }
    Texture* target = gGizmoDraw.GetBBufTexture();
    auto line = [target](int ax, int ay, int bx, int by, uint32_t colour) {
        gGizmoDraw.DrawLine(static_cast<float>(ax), static_cast<float>(ay), static_cast<float>(bx),
                            static_cast<float>(by), colour, target);
    };
    // Ring k: its first two lines in one colour, the other three in another.
    const uint32_t firstTwo[3] = {colours[2], colours[1], colours[0]};
    // The two tables run in opposite order, so ring 0 pairs colours 2 and 0, ring 1 uses colour 1
    // throughout and ring 2 pairs 0 and 2, which gives the border its raised look.
    const uint32_t lastThree[3] = {colours[0], colours[1], colours[2]};
    for (int k = 0; k < 3; ++k) {
        line(x1, y1 + k, right - k, top + k, firstTwo[k]);
        line(right - k, top + k, right - k, bottom - k, firstTwo[k]);
        // Stops one pixel short of the right-hand line, whose corner pixel belongs to the other
        // colour.
        line(left + k, bottom - k, right - 1 - k, bottom - k, lastThree[k]);
        line(left + k, std::max(top, y0) + k, left + k, bottom - k, lastThree[k]);
        // The piece left of the gap is drawn only if point 0 lies to the right of this ring's left
        // line; with left at 10 and x0 at 12, rings 0 and 1 get it and ring 2 does not.
        if (x0 > left + k) {
            line(left + k, top + k, x0, y0 + k, lastThree[k]);
        }
    }
    return 0;
}
