/*
 * Sliders and check boxes turn pointer and key input into a knob position or a check state, and
 * draw themselves with their captions. A slider's position is in pixels from the inner left edge.
 * Pointer moves pass through UpdateFromMouse to ClampPosition, which bounds the knob and then
 * reports it through OnPositionChanged. ValueSliderGizmo ties the knob to a number: ApplyPosition
 * computes the number from the knob and SyncWithData places the knob from the number. SyncWithData
 * does not report the change, which keeps reading a number apart from writing it.
 */
#include "gui/slider_gizmo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <strings.h>

#include "engine/texture.h"
#include "gui/attribute_set.h"
#include "gui/dirty_rect.h"
#include "gui/gizmo_draw.h"
#include "gui/gizmo_man.h"

namespace {

// Widens the caller's rectangle to take in one drawn piece; the edges only move outward, so pieces
// can be added in any order.
void Grow(int& outTop, int& outBottom, int& outLeft, int& outRight, int t, int b, int l, int r) {
    outTop = std::min(outTop, t);
    outBottom = std::max(outBottom, b);
    outLeft = std::min(outLeft, l);
    outRight = std::max(outRight, r);
}

// A float to an int, truncated toward zero, held inside the int range (a number far outside the slider's
// range must not overflow the conversion).
int TruncateToInt(double v) {
    // Covers NaN as well as both infinities, none of which can be converted to an int.
    if (!std::isfinite(v)) {
        return 0;
    }
    if (v >= 2147483647.0) {
        return INT32_MAX;
    }
    if (v <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<int>(v);
}

// An integer number one step on, held inside the range (the sync shows a number but does not bound it).
int32_t StepWithinRange(int32_t value, int step, float minimum, float maximum) {
    // The bounds are rounded inward to whole numbers: a range of 0.5 to 3.7 allows 1 to 3. The sum
    // is made in double, so a step from the largest int cannot overflow.
    const double low = std::max(std::ceil(static_cast<double>(minimum)), static_cast<double>(INT32_MIN));
    const double high = std::min(std::floor(static_cast<double>(maximum)), static_cast<double>(INT32_MAX));
    const double next = static_cast<double>(value) + step;
    // A range without a whole number, such as 0.2 to 0.8 (low 1, high 0), leaves the value alone,
    // because std::clamp needs low <= high. The negated form also catches NaN bounds.
    if (!(low <= high)) {
        return value;
    }
    return static_cast<int32_t>(std::clamp(next, low, high));
}

} // namespace

SliderGizmo::SliderGizmo() {
    Reset();
}

void SliderGizmo::Reset() {
    position = 0;
    knobWidth = 0;
    knobHeight = 0;
    draggable = true;
    dragging = false;
}

// A track without width gives 0 instead of a division by zero; position 50 on a 200-pixel track
// gives 0.25.
float SliderGizmo::GetFraction() const {
    const int width = TrackWidth();
    return width > 0 ? static_cast<float>(position) / static_cast<float>(width) : 0.0f;
}

// Bounds the position without telling OnPositionChanged, which is what SyncWithData needs. With
// inner edges at 100 and 300, a position of 250 becomes 200.
void SliderGizmo::KeepKnobOnTrack() {
    if (position < 0) {
        position = 0;
    } else if (GetInnerLeft() + position > GetInnerRight()) {
        position = GetInnerRight() - GetInnerLeft();
    }
}

void SliderGizmo::ClampPosition() {
    // Bounded first, so that OnPositionChanged sees a position on the track.
    KeepKnobOnTrack();
    OnPositionChanged();
}

void SliderGizmo::UpdateFromMouse() {
    if (!dragging || manager == nullptr) {
        return;
    }
    int x = 0;
    int y = 0;
    manager->GetPointer(x, y);
    // Not yet bounded: with the pointer past the end of the track, p may be 250 where the knob
    // stops at 200, and ClampPosition brings it back.
    const int p = x - GetInnerLeft();
    if (p != position) {
        position = p;
        ClampPosition();
        Invalidate(true);
    }
}

int SliderGizmo::OnClick() {
    if (!draggable) {
        return 0;
    }
    int x = 0;
    int y = 0;
    if (manager != nullptr) {
        manager->GetPointer(x, y);
    }
    // Only the height is tested, so a press beside the knob also starts a drag, and the
    // UpdateFromMouse below brings the knob to the pointer. Outside this band dragging is not set
    // here.
    if (y >= GetInnerTop() && y <= GetInnerBottom()) {
        dragging = true;
    }
    UpdateFromMouse();
    // A nonzero result from OnClicked holds back both the redraw and the click actions; OnReleased
    // does the same for the release.
    if (OnClicked() == 0) {
        Invalidate(true);
        RunClickActions();
    }
    return 0;
}

int SliderGizmo::OnRelease() {
    // The drag ends before OnReleased runs, and even if the slider has meanwhile stopped being
    // draggable.
    dragging = false;
    if (OnReleased() == 0) {
        Invalidate(true);
        RunReleaseActions();
    }
    return 0;
}

int SliderGizmo::OnDrag() {
    if (draggable) {
        UpdateFromMouse();
        // Called for each drag event of a draggable slider, even when the knob did not move.
        OnValueChanged();
    }
    return 0;
}

// Draws the fill, the overlay, the knob and then the captions, so later pieces lie over earlier
// ones. The out rectangle grows with the pieces drawn.
int SliderGizmo::DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) {
    Texture* target = gGizmoDraw.GetBBufTexture();
    if (const AttributeFrame* fill = GetStateFrame(1); fill != nullptr) {
        int w = position;
        // The fill starts at the gizmo's left edge but position counts from the inner one, so the
        // gap is added: left 10, inner left 14 and position 50 give a width of 54.
        if (GetInnerLeft() > left) {
            w += GetInnerLeft() - left;
        }
        if (w > 0) {
            // Without a knob the fill is a plain bar: the fraction of the full width, rounded,
            // less 2 pixels. Half of 200 gives 98; a fraction of 0 gives -2, which the tests below
            // leave undrawn.
            if (!draggable) {
                const float f = w > 1 ? GetFraction() : 0.0f;
                w = static_cast<int>(f * static_cast<float>(right - left) + 0.5f) - 2;
            }
            Texture* picture = manager != nullptr ? manager->SurfaceOf(fill->picture) : nullptr;
            if (w > 0 && picture != nullptr && target != nullptr) {
                gGizmoDraw.Blit(picture, fill->left, fill->top, target, left, top, w, fill->SourceHeight());
            }
            if (w > 0) {
                Grow(outTop, outBottom, outLeft, outRight, top, top + fill->SourceHeight(), left, left + w);
            }
        }
    }
    DrawOverlay();
    if (const AttributeFrame* knob = GetStateFrame(2); knob != nullptr && draggable) {
        knobWidth = knob->SourceWidth();
        knobHeight = knob->SourceHeight();
        // The position marks the knob's centre: inner left 100, position 50 and a 16-pixel knob
        // put its left edge at 142.
        const int x = GetInnerLeft() + position - knobWidth / 2;
        const int y = GetInnerTop() + (GetInnerBottom() - GetInnerTop() - knobHeight) / 2;
        Texture* picture = manager != nullptr ? manager->SurfaceOf(knob->picture) : nullptr;
        if (picture != nullptr && target != nullptr) {
            gGizmoDraw.Blit(picture, knob->left, knob->top, target, x, y, knobWidth, knobHeight);
        }
        Grow(outTop, outBottom, outLeft, outRight, y, y + knobHeight, x, x + knobWidth);
    }
    if (manager == nullptr) {
        return 0;
    }
    if (!caption1.Empty()) {
        if (attributeSet != nullptr) {
            manager->SetCurrentFont(FontName(1));
        }
        int tw = 0;
        int th = 0;
        manager->MeasureText(caption1.Text(), &tw, &th, false);
        int x5 = -1;
        int y5 = -1;
        // Point 5, when the layout has it, is the right end of the text; otherwise the text starts
        // at point 2. A negative x5 counts as no point.
        if (!GetPoint(5, x5, y5)) {
            x5 = -1;
        }
        if (x5 < 0) {
            int x2 = 0;
            int y2 = 0;
            GetPoint(2, x2, y2);
            manager->DrawTextLeft(GuiTextBox{caption1.Text(), y2, y2, x2, x2 + tw, false});
        } else {
            manager->DrawTextRight(GuiTextBox{caption1.Text(), y5, y5, x5 - tw, x5, false});
        }
        const int boxLeft = left + (right - left) / 2 - tw / 2;
        Grow(outTop, outBottom, outLeft, outRight, top - th - 1, top - 1, boxLeft, boxLeft + tw);
    }
    if (!caption2.Empty()) {
        if (attributeSet != nullptr) {
            manager->SetCurrentFont(FontName(2));
        }
        int tw = 0;
        int th = 0;
        manager->MeasureText(caption2.Text(), &tw, &th, false);
        int x3 = 0;
        int y3 = 0;
        // Point 3 opens the box the value text is centred in and point 4 closes it; without point
        // 3 the text goes just right of the gizmo.
        if (GetPoint(3, x3, y3)) {
            int x4 = x3;
            int y4 = y3;
            GetPoint(4, x4, y4);
            manager->DrawTextCentred(GuiTextBox{caption2.Text(), y3, y4, x3, x4, false});
            Grow(outTop, outBottom, outLeft, outRight, y3, y3 + th, x3, x3 + tw);
        } else {
            manager->DrawTextLeft(GuiTextBox{caption2.Text(), top, top + th, right, right + tw, false});
            Grow(outTop, outBottom, outLeft, outRight, top, top + th, right, right + tw);
        }
    }
    return 0;
}

ValueSliderGizmo::ValueSliderGizmo(float minimumValue, float maximumValue)
    : minimum(minimumValue), maximum(maximumValue) {}

// Maps the track linearly onto the range: position 50 of 200 over 0 to 10 gives 2.5, stored as 3
// in an integer entry. GetValuePointer must point to an int32_t when integerValue is set and to a
// float otherwise, since the casts here cannot check it. Without an entry, or on a track no wider
// than kMinimumTrack, nothing is written.
void ValueSliderGizmo::ApplyPosition() {
    void* pointer = GetValuePointer();
    const float track = static_cast<float>(TrackWidth());
    if (pointer == nullptr || !(track > kMinimumTrack)) {
        return;
    }
    const float v = minimum + (maximum - minimum) * static_cast<float>(position) / track;
    if (integerValue) {
        *static_cast<int32_t*>(pointer) = TruncateToInt(static_cast<double>(v) + 0.5);
    } else {
        *static_cast<float*>(pointer) = v;
    }
}

int ValueSliderGizmo::SyncWithData() {
    void* pointer = GetValuePointer();
    const float range = maximum - minimum;
    // With no entry or an empty range there is nothing to divide by, so the knob goes to the start
    // and the slider is disabled. UpdateValueText still runs, so its overrides must cope with a
    // null entry.
    if (pointer == nullptr || !(range > 0.0f)) {
        position = 0;
        SetDisabled(true);
        UpdateValueText();
        return 0;
    }
    const float v =
        integerValue ? static_cast<float>(*static_cast<int32_t*>(pointer)) : *static_cast<float*>(pointer);
    const float f = (v - minimum) / range;
    const int previous = position;
    // The inverse of ApplyPosition: 2.5 in 0 to 10 on a 200-pixel track gives 50. A stored 15
    // gives 300, and the knob is then held at 200 while the number stays 15.
    position = TruncateToInt(static_cast<double>(static_cast<float>(TrackWidth()) * f) + 0.5);
    // Only the knob follows the number: writing the number back from the knob would move it onto the
    // track's pixel grid and into the slider's range.
    KeepKnobOnTrack();
    if (position != previous) {
        Invalidate(true);
    }
    UpdateValueText();
    return 0;
}

// Applies the codes in order and returns true if one was a left or right arrow, even when the
// value was already at its limit. A null list counts as no keys.
bool ValueSliderGizmo::OnKeys(const uint16_t* codes, int count) {
    bool handled = false;
    for (int i = 0; codes != nullptr && i < count; ++i) {
        const int step = codes[i] == kKeyLeft ? -1 : (codes[i] == kKeyRight ? 1 : 0);
        if (step == 0) {
            continue;
        }
        handled = true;
        // An integer steps by one whole number, since a pixel may be too little to change it: over
        // 0 to 10 on 200 pixels, 3 sits at 60, and 61 would give 3.05, which rounds back to 3. The
        // number is changed first and the knob then follows it. A float entry moves by one pixel.
        if (integerValue) {
            if (void* pointer = GetValuePointer(); pointer != nullptr) {
                int32_t& value = *static_cast<int32_t*>(pointer);
                value = StepWithinRange(value, step, minimum, maximum);
                SyncWithData();
            }
        } else {
            position += step;
            ClampPosition();
        }
        Invalidate(true);
    }
    return handled;
}

int CheckBoxGizmo::OnClick() {
    int x = 0;
    int y = 0;
    if (manager != nullptr) {
        manager->GetPointer(x, y);
    }
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    // Points 0 and 1 are corners of the clickable area and their own lines lie outside it: corners
    // at x 10 and 30 accept 11 to 29. A box in the third state keeps it when clicked.
    if (GetPoint(0, x0, y0) && GetPoint(1, x1, y1) && x0 < x && x < x1 && y0 < y && y < y1) {
        value = value == kUnchecked ? kChecked : (value == kThird ? kThird : kUnchecked);
    }
    SetState(value);
    // Called after value has changed, so an override reads the new state; it also runs for a click
    // that missed the area.
    OnClicked();
    return 0;
}

void CheckBoxGizmo::SetChecked(bool on) {
    value = on ? kChecked : kUnchecked;
    Invalidate(true);
}

int CheckBoxGizmo::Refresh() {
    SetState(value);
    // The second caption is not drawn on a check box: as a single letter, in either case, it sets
    // the label's alignment. Other text leaves the alignment as it was.
    const char* how = caption2.Text();
    char first[64];
    std::snprintf(first, sizeof first, "%s", how);
    if (strcasecmp(first, "l") == 0) {
        labelAlignment = 0;
    } else if (strcasecmp(first, "c") == 0) {
        labelAlignment = 1;
    } else if (strcasecmp(first, "r") == 0) {
        labelAlignment = 2;
    }
    return 0;
}

int CheckBoxGizmo::DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) {
    if (caption1.Empty() || manager == nullptr) {
        return 0;
    }
    int x2 = -1;
    int y2 = -1;
    int x3 = -1;
    int y3 = -1;
    if (!GetPoint(2, x2, y2)) {
        x2 = y2 = -1;
    }
    if (!GetPoint(3, x3, y3)) {
        x3 = y3 = -1;
    }
    if (attributeSet != nullptr) {
        manager->SetCurrentFont(FontName(1));
    }
    int tw = 0;
    int th = 0;
    manager->MeasureText(caption1.Text(), &tw, &th, false);
    outTop = std::min(outTop, y2);
    outBottom = std::max(outBottom, y3);
    if (labelAlignment == 1) {
        manager->DrawTextCentred(GuiTextBox{caption1.Text(), y2, y2 + th, x2, x3, false});
        outLeft = std::min(outLeft, x2);
        outRight = std::max(outRight, x3);
    } else if (labelAlignment == 2) {
        // Right alignment is made by starting the text its own width before point 3: x3 at 300 and
        // a width of 80 start it at 220.
        manager->DrawTextLeft(GuiTextBox{caption1.Text(), y2, y2 + th, x3 - tw, x3, false});
        outLeft = std::min(outLeft, x3 - tw);
        outRight = std::max(outRight, x3);
    } else {
        manager->DrawTextLeft(GuiTextBox{caption1.Text(), y2, y2 + th, x2, x2 + tw, false});
        outLeft = std::min(outLeft, x2);
        outRight = std::max(outRight, x2 + tw);
    }
    return 0;
}
