/*
 * Handles four controls: a text value with step buttons, a strip of pictures, a text list with a
 * menu, and a button that shows or hides items. Click handlers turn the pointer position into a
 * state and, in the first three, a step of the value or a scroll of the menu. That state picks the
 * frame to draw and tells the release and drag code what was pressed. SyncWithData does the work
 * of each frame, such as strip scrolling, hover states and closing the item button. The list's
 * DrawContents caches the points and hovered row that its pointer code tests, so drawing has to
 * come first.
 */
#include "gui/spin_box.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/dict.h"
#include "engine/texture.h"
#include "gui/attribute_set.h"
#include "gui/dirty_rect.h"
#include "gui/gizmo_draw.h"
#include "gui/gizmo_man.h"

namespace {

// The dictionary's translation when the flag asks for one.
void TranslateInto(const char* text, char* out, int size, bool translate) {
    if (translate) {
        gDictionary.Translate(text, out, size);
    } else {
        // The text goes in as an argument, not as the format, so a percent sign in it is printed
        // as it stands. Text too long for the buffer is cut to size - 1 characters.
        std::snprintf(out, static_cast<size_t>(size), "%s", text);
    }
}

} // namespace

SpinBoxGizmo::SpinBoxGizmo(int layoutKind)
    : InputBoxGizmo(nullptr, nullptr, 0, false, kModeAny, false), layout(layoutKind) {}

// Compares the pointer's x with points 0 and 1 to find the part that was hit. The state set here
// outlives the click: OnDrag reads it to repeat the step and OnRelease to choose the state that
// follows.
int SpinBoxGizmo::OnClick() {
    if (disabled != 0) {
        return -1;
    }
    Invalidate(true);
    int px = 0;
    int py = 0;
    if (manager != nullptr) {
        manager->GetPointer(px, py);
    }
    int p0 = 0;
    int p1 = 0;
    int unused = 0;
    GetPoint(0, p0, unused);
    GetPoint(1, p1, unused);
    bool edit = false;
    // Each press starts the count again, so a new hold waits the full kRepeatStart before it
    // repeats, whatever the previous hold left over.
    repeatTimer = 0.0f;
    switch (layout) {
    case 0:
        if (px < p0) {
            SetState(kStateBackPressed);
            Step(false);
        } else if (px < p1) {
            // The normal state marks a press on the value itself, and OnDrag does not step in that
            // state, so holding the pointer here changes nothing.
            SetState(kStateNormal);
            Activate();
            edit = true;
        } else {
            SetState(kStateForwardPressed);
            Step(true);
        }
        break;
    case 1:
        if (px < p0) {
            SetState(kStateBackPressed);
            Step(false);
        } else if (px < p1) {
            SetState(kStateForwardPressed);
            Step(true);
        } else {
            SetState(kStateForwardPressed);
            Step(true);
            Activate();
            edit = true;
        }
        break;
    default:
        if (px > p0) {
            SetState(kStateForwardPressed);
            Step(false);
        } else if (px > p1) {
            SetState(kStateBackPressed);
            Step(true);
        } else {
            SetState(kStateBackPressed);
            Step(true);
            Activate();
            edit = true;
        }
        break;
    }
    // Runs on each click, so a click that only steps also ends an edit begun by an earlier click
    // on the value.
    SetEditing(edit);
    if (OnClicked() == 0) {
        RunClickActions();
    }
    return 0;
}

int SpinBoxGizmo::OnRelease() {
    if (disabled != 0) {
        return -1;
    }
    // A press on a step button leaves the released state behind; a press on the value goes back to
    // normal. Both end the pressed state that OnDrag repeats on.
    SetState(state == kStateBackPressed || state == kStateForwardPressed ? kStateReleased : kStateNormal);
    if (OnReleased() == 0) {
        RunReleaseActions();
    }
    return 0;
}

int SpinBoxGizmo::OnDrag() {
    if (disabled != 0 || repeat == 0) {
        return -1;
    }
    repeatTimer += manager != nullptr ? manager->FrameTime() : 0.0f;
    if (repeatTimer < kRepeatStart) {
        return 0;
    }
    // The time beyond kRepeatBase sets both the number of steps and the wait for the next ones. At
    // 0.85 s d is 0.10, which gives one step and puts the timer back to 0.80, so the next step
    // comes 0.05 s later. At 2.25 s d is 1.5, which gives three steps and leaves 1.5.
    const float d = repeatTimer - kRepeatBase;
    repeatTimer -= d * 0.5f;
    const int steps = std::clamp(static_cast<int>(2.0f * d), 1, kMaxRepeatSteps);
    if (state != kStateNormal) {
        for (int i = 0; i < steps; ++i) {
            Step(state == kStateForwardPressed);
        }
    }
    return 0;
}

// Takes the letter without regard to case; other text keeps the alignment as it was. The numbers
// differ from CheckBoxGizmo's: here 1 is right and 2 is centred.
int SpinBoxGizmo::Refresh() {
    const char* how = caption2.Text();
    if (strcasecmp(how, "l") == 0) {
        labelAlignment = 0;
    } else if (strcasecmp(how, "r") == 0) {
        labelAlignment = 1;
    } else if (strcasecmp(how, "c") == 0) {
        labelAlignment = 2;
    }
    return 0;
}

// Copies the disabled flag into the state every frame. Only the disabled state is turned back to
// normal when the flag clears, so a pressed or hover state is not disturbed.
int SpinBoxGizmo::SyncWithData() {
    if (disabled != 0) {
        SetState(kStateSpinDisabled);
    } else if (state == kStateSpinDisabled) {
        SetState(kStateNormal);
    }
    return OnSync();
}

int SpinBoxGizmo::DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) {
    if (manager == nullptr) {
        return 0;
    }
    if (attributeSet != nullptr) {
        manager->SetCurrentFont(FontName(valueFont + 1));
    }
    const int areaLeft = GetInnerLeft();
    const int areaTop = GetInnerTop();
    const int areaRight = GetInnerRight();
    const int areaBottom = GetInnerBottom();
    int x2 = -1;
    int y2 = -1;
    int x3 = -1;
    int y3 = -1;
    GetPoint(2, x2, y2);
    GetPoint(3, x3, y3);
    char value[256];
    // FitText gets this local copy, so fitting the value to the area leaves the stored text alone.
    // The copy holds at most 255 characters.
    std::snprintf(value, sizeof value, "%s", text);
    char label[TextGizmo::kTextSize];
    if (layout == 0) {
        manager->FitText(areaRight - areaLeft, value, translateText != 0);
        if (value[0] != '\0') {
            GuiTextBox box{value, areaTop, areaBottom, areaLeft, areaRight, translateText != 0};
            manager->DrawTextCentred(box);
        }
        if (attributeSet != nullptr) {
            manager->SetCurrentFont(FontName(2));
            // The label is translated here, before fitting, so the width is judged on the words
            // that are shown. The calls after this pass false so that it is not translated a
            // second time.
            TranslateInto(caption1.Text(), label, sizeof label, translateText != 0);
            manager->FitText(x3 - x2, label, false);
            GuiTextBox box{label, y2, y3, x2, x3, false};
            manager->DrawTextCentred(box);
        }
        outTop = areaTop;
        outBottom = areaBottom;
        outLeft = areaLeft;
        outRight = areaRight;
        return 0;
    }
    int w = 0;
    int h = 0;
    // The other layouts draw the value from the left at its measured size, without fitting it to
    // the area. The out values are therefore widened to include it rather than set to the area.
    manager->MeasureText(value, &w, &h, translateText != 0);
    GuiTextBox valueBox{value, areaTop, areaTop + h, areaLeft, areaLeft + w, translateText != 0};
    manager->DrawTextLeft(valueBox);
    outTop = std::min(outTop, areaTop);
    outBottom = std::max(outBottom, areaTop + h);
    outLeft = std::min(outLeft, areaLeft);
    outRight = std::max(outRight, areaLeft + w);
    if (!caption1.Empty()) {
        manager->SetCurrentFont(FontName(2));
        TranslateInto(caption1.Text(), label, sizeof label, true);
        int lw = 0;
        int lh = 0;
        manager->MeasureText(label, &lw, &lh, false);
        GuiTextBox box{label, y2, y2 + lh, x2, x3, false};
        // A negative x3 means there is no right bound for the label, so the box takes the measured
        // width and starts at x2.
        if (labelAlignment == 0 && x3 < 0) {
            box.right = x2 + lw;
            manager->DrawTextLeft(box);
        } else if (labelAlignment == 0) {
            manager->DrawTextRight(box);
        } else if (labelAlignment == 1) {
            // The box is moved so that it ends at x3: with x3 at 200 and a label 60 wide it starts
            // at 140. Point 2 then gives only the height.
            box.left = x3 - lw;
            manager->DrawTextRight(box);
        } else {
            manager->DrawTextCentred(box);
        }
        outTop = std::min(outTop, box.top);
        outBottom = std::max(outBottom, box.bottom);
        outLeft = std::min(outLeft, box.left);
        // A label wider than its box still counts in full. With the box from 100 to 150 and a
        // label 80 wide, the right edge becomes 180.
        outRight = std::max(outRight, std::max(box.right, box.left + lw));
    }
    return 0;
}

// Measures the whole list again on each call, since all slots share the size of the largest
// picture. The minimum of 5 keeps slotWidth, a divisor in Activate and DrawContents, above zero.
void PictureSpinBoxGizmo::AddPicture(PictureEntry* picture) {
    if (picture == nullptr) {
        return;
    }
    pictures.push_back(picture);
    int widest = 0;
    int tallest = 0;
    for (const PictureEntry* entry : pictures) {
        widest = std::max(widest, entry->Width());
        tallest = std::max(tallest, entry->Height());
    }
    slotWidth = std::max(widest + 2, 5);
    slotHeight = std::max(tallest, 5);
    Invalidate(true);
}

// Leaves selected as it is; GetSelected reports -1 for as long as the list is empty.
void PictureSpinBoxGizmo::Clear() {
    pictures.clear();
    scrollPosition = 0;
    forwardStep = 1;
}

// An index outside the list is ignored. OnIndexChanged is not called, and the strip scrolls to the
// new picture in the direction of the last step.
void PictureSpinBoxGizmo::SetSelected(int i) {
    if (i >= 0 && i < static_cast<int>(pictures.size())) {
        selected = i;
    }
}

void PictureSpinBoxGizmo::Step(bool forward) {
    const int count = static_cast<int>(pictures.size());
    if (count == 0) {
        return;
    }
    // Adding count - 1 steps back without going negative: with 5 pictures, 0 becomes 4 and 3
    // becomes 2.
    selected = forward ? (selected + 1) % count : (selected + count - 1) % count;
    // Stored for SyncWithData, so that a step from the last picture to the first scrolls on past
    // the end instead of running back over the whole strip.
    forwardStep = forward ? 1 : 0;
    Invalidate(true);
    OnIndexChanged(forward, selected);
}

// Finds the slot under the pointer from its distance to the middle of the area, where the strip's
// scrollPosition pixel is drawn. It gets there through Step, so OnIndexChanged also sees every
// picture on the way.
int PictureSpinBoxGizmo::Activate() {
    const int width = GetInnerRight() - GetInnerLeft();
    const int length = StripLength();
    if (width <= 0 || length <= 0 || manager == nullptr) {
        return 0;
    }
    int px = 0;
    int py = 0;
    manager->GetPointer(px, py);
    const int offset = px - GetInnerLeft() - width / 2;
    const bool forward = offset > 0;
    // The remainder keeps the sign of a negative sum, hence the correction below. With three slots
    // of 40, scrollPosition 20 and a click 50 left of the middle, the sum is -30, which becomes 90
    // and so slot 2.
    int p = (offset + scrollPosition) % length;
    if (p < 0) {
        p += length;
    }
    const int target = std::clamp(p / slotWidth, 0, static_cast<int>(pictures.size()) - 1);
    // The guard ends the loop after one round of the list, even if an override of Step or
    // OnIndexChanged keeps selected away from the target.
    for (size_t guard = 0; selected != target && guard < pictures.size(); ++guard) {
        Step(forward);
    }
    return 0;
}

int PictureSpinBoxGizmo::SyncWithData() {
    const int length = StripLength();
    if (length >= 1) {
        animationTime += manager != nullptr ? manager->FrameTime() : 0.0f;
        // Whole steps are taken from the time saved up, and the rest carries over to the next
        // frame. This keeps the scrolling speed independent of the frame rate.
        const int steps = static_cast<int>(animationTime * 14.999999f);
        for (int i = 0; i < steps; ++i) {
            // The goal is the centre of the selected slot: slot 2 of width 40 gives 100. The
            // distance is measured only in the direction of the last step and wraps round the
            // strip when negative.
            const int target = selected * slotWidth + slotWidth / 2;
            int distance = forwardStep != 0 ? target - scrollPosition : scrollPosition - target;
            if (distance < 0) {
                distance += length;
            }
            if (distance == 0) {
                // Time spent at rest is dropped; otherwise it would pile up and the next change
                // would jump through many steps at once.
                animationTime = 0.0f;
                break;
            }
            // Each step covers 0.444 of what is left, so the strip slows as it arrives: a distance
            // of 80 moves 35, then the remaining 45 moves 19. The minimum of 1 gets it over the
            // last pixels, where the product rounds down to 0.
            const int move = std::max(1, static_cast<int>(static_cast<float>(distance) * 0.444f));
            scrollPosition += forwardStep != 0 ? move : -move;
            scrollPosition %= length;
            if (scrollPosition < 0) {
                scrollPosition += length;
            }
            Invalidate(true);
            animationTime -= kAnimationStep;
        }
    }
    return OnSync();
}

int PictureSpinBoxGizmo::DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) {
    const int areaLeft = GetInnerLeft();
    const int areaTop = GetInnerTop();
    const int areaRight = GetInnerRight();
    const int areaBottom = GetInnerBottom();
    if (areaLeft == -1 || areaRight == -1 || pictures.empty()) {
        return -1;
    }
    const int count = static_cast<int>(pictures.size());
    const int middle = areaLeft + (areaRight - areaLeft) / 2;
    // The slot that holds scrollPosition is placed so that this very pixel falls on the middle. At
    // 100 with slots of 40 this is slot 2, starting 20 pixels left of the middle.
    const int first = scrollPosition / slotWidth;
    const int firstX = middle - scrollPosition % slotWidth;
    const int clip[4] = {areaTop, areaBottom, areaLeft, areaRight};
    auto drawSlot = [&](int index, int x) {
        // Accepts any index, also a negative one from the leftward loop: with 3 pictures, -1 gives
        // picture 2. A short list therefore repeats until the area is full.
        PictureEntry* picture = pictures[static_cast<size_t>(((index % count) + count) % count)];
        const int px = x + (slotWidth - picture->Width()) / 2;
        const int py = areaTop + (areaBottom - areaTop - picture->Height()) / 2;
        BlitClipped(manager, picture, px, py, clip);
    };
    // Slots to the right of the middle, then to the left, wrapping round the list.
    for (int k = 0, x = firstX; x < areaRight && k <= count + (areaRight - areaLeft) / slotWidth + 1; ++k) {
        drawSlot(first + k, x);
        x += slotWidth;
    }
    for (int k = 1, x = firstX - slotWidth;
         x + slotWidth > areaLeft && k <= count + (areaRight - areaLeft) / slotWidth + 1; ++k) {
        drawSlot(first - k, x);
        x -= slotWidth;
    }
    outTop = areaTop;
    outBottom = areaBottom;
    outLeft = areaLeft;
    outRight = areaRight;
    // The state's frame is drawn after the pictures and so lies over them. Its full size is added
    // to the extent, as the out values cover only the inner area.
    if (GetRedrawKind() != kRedrawNone) {
        if (const AttributeFrame* frame = GetStateFrame(state); frame != nullptr) {
            DrawStateFrame(state, false, kOwnCoordinate, kOwnCoordinate, kOwnCoordinate, kOwnCoordinate);
            AddExtent(top, top + frame->SourceHeight(), left, left + frame->SourceWidth());
        }
    }
    return 0;
}

// Points 0 to 3 serve the box itself, so a set of 9 points gives 5 rows and one of 4 or fewer
// gives none.
int DropDownMenuSpinBoxGizmo::MenuRows() const {
    return attributeSet != nullptr ? std::max(0, attributeSet->offsets.Count() - 4) : 0;
}

bool DropDownMenuSpinBoxGizmo::IsOpen() const {
    return state == kOpen || state == kUpperPressed || state == kLowerPressed || state == kOverUpper ||
           state == kOverLower;
}

void DropDownMenuSpinBoxGizmo::AddItem(const char* textItem) {
    TextBuffer entry;
    entry.Assign(textItem != nullptr ? textItem : "");
    items.push_back(std::move(entry));
    Invalidate(true);
}

// Points 1 and 2 are opposite corners of the box, point 0 divides it into left and right halves
// and, with the menu open, upper and lower ones, and point 3 places the text. Until the first call
// all are 0, and InsideBox holds for no position.
void DropDownMenuSpinBoxGizmo::CachePoints() {
    for (int i = 0; i < 4; ++i) {
        if (!GetPoint(i, pointX[i], pointY[i])) {
            pointX[i] = -1;
            pointY[i] = -1;
        }
    }
}

bool DropDownMenuSpinBoxGizmo::InsideBox(int px, int py) const {
    return pointX[1] < px && px < pointX[2] && pointY[1] < py && py < pointY[2];
}

// Updates the hover state from the pointer, leaving pressed states alone. The tests are strict, so
// a pointer exactly on the dividing line is over neither half.
int DropDownMenuSpinBoxGizmo::SyncWithData() {
    const int before = state;
    int px = 0;
    int py = 0;
    if (manager != nullptr) {
        manager->GetPointer(px, py);
    }
    const bool inRows = pointY[1] < py && py < pointY[2];
    if (state == kClosed || state == kOverLeft || state == kOverRight) {
        if (pointX[1] < px && px < pointX[0] && inRows) {
            SetState(kOverLeft);
        } else if (pointX[0] < px && px < pointX[2] && inRows) {
            SetState(kOverRight);
        } else {
            SetState(kClosed);
        }
    } else if (state == kOpen || state == kOverUpper || state == kOverLower) {
        if (pointX[1] < px && px < pointX[2] && pointY[1] < py && py < pointY[0]) {
            SetState(kOverUpper);
        } else if (pointX[1] < px && px < pointX[2] && pointY[0] < py && py < pointY[2]) {
            SetState(kOverLower);
        } else {
            SetState(kOpen);
        }
    }
    // Scrolls one row per call for as long as the press lasts; OnRelease ends it. With 10 items
    // and 4 rows firstMenuRow stops at 6, and a list shorter than the menu does not scroll down.
    if (before == kUpperPressed) {
        firstMenuRow = std::max(0, firstMenuRow - 1);
    } else if (before == kLowerPressed && firstMenuRow < ItemCount() - MenuRows()) {
        ++firstMenuRow;
    }
    OnSync();
    return 0;
}

int DropDownMenuSpinBoxGizmo::OnClick() {
    int px = 0;
    int py = 0;
    if (manager != nullptr) {
        manager->GetPointer(px, py);
    }
    if (!IsOpen()) {
        if (px < pointX[0]) {
            SetState(kLeftPressed);
            Step(false);
        } else {
            SetState(kRightPressed);
            Step(true);
        }
    } else {
        if (hoveredRow >= 0 && hoveredRow < ItemCount()) {
            selected = hoveredRow;
        }
        // Closes the menu first; a click inside the box then sets a pressed state, which counts as
        // open, so scrolling keeps the menu up. A click elsewhere leaves it closed.
        SetState(kClosed);
        if (InsideBox(px, py)) {
            if (py < pointY[0]) {
                SetState(kUpperPressed);
                firstMenuRow = std::max(0, firstMenuRow - 1);
            } else {
                SetState(kLowerPressed);
                if (firstMenuRow < ItemCount() - MenuRows()) {
                    ++firstMenuRow;
                }
            }
        }
    }
    if (CanActivate()) {
        OnClicked();
    }
    return 0;
}

int DropDownMenuSpinBoxGizmo::OnRightClick() {
    int px = 0;
    int py = 0;
    if (manager != nullptr) {
        manager->GetPointer(px, py);
    }
    if (InsideBox(px, py)) {
        SetState(IsOpen() ? kClosed : kOpen);
    }
    return 0;
}

// Turns each pressed state into the hover state of the same half, so an open menu stays open and a
// closed one stays closed.
int DropDownMenuSpinBoxGizmo::OnRelease() {
    switch (state) {
    case kLeftPressed:
        SetState(kOverLeft);
        break;
    case kRightPressed:
        SetState(kOverRight);
        break;
    case kUpperPressed:
        SetState(kOverUpper);
        break;
    case kLowerPressed:
        SetState(kOverLower);
        break;
    default:
        break;
    }
    OnReleased();
    return 0;
}

// OnChanged runs even for an empty list, where selected has not moved.
void DropDownMenuSpinBoxGizmo::Step(bool forward) {
    const int count = ItemCount();
    if (count > 0) {
        selected = forward ? (selected + 1) % count : (selected + count - 1) % count;
        Invalidate(true);
    }
    OnChanged(forward);
}

int DropDownMenuSpinBoxGizmo::DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) {
    // Comes before the early return so that the pointer code has its points even while the list is
    // empty.
    CachePoints();
    if (items.empty() || manager == nullptr) {
        return 0;
    }
    DirtyRectPool& pool = DirtyRectPool::Instance();
    // Needs the empty check above, because clamp requires an upper limit that is not below the
    // lower one. It also brings an index set from outside back into the list.
    selected = std::clamp(selected, 0, ItemCount() - 1);
    manager->SetCurrentFont(FontName(1));
    const char* shown = items[static_cast<size_t>(selected)].Text();
    int w = 0;
    int h = 0;
    manager->MeasureText(shown, &w, &h, true);
    GuiTextBox box{shown, pointY[3], pointY[3] + h, pointX[3], pointX[3] + w, true};
    manager->DrawTextLeft(box);
    pool.AddDrawn(pointX[3], pointY[3], w + 20, h);
    if (IsOpen() && attributeSet != nullptr) {
        int px = 0;
        int py = 0;
        manager->GetPointer(px, py);
        const int pointCount = attributeSet->offsets.Count();
        for (int k = 4; k < pointCount; ++k) {
            // Point 4 shows the item at firstMenuRow and later points the ones after it: with
            // firstMenuRow 2, point 5 shows item 3.
            const int item = firstMenuRow + (k - 4);
            if (item >= ItemCount()) {
                break;
            }
            int x = 0;
            int y = 0;
            GetPoint(k, x, y);
            const char* rowText = items[static_cast<size_t>(item)].Text();
            // Set again for every row, as a row under the pointer switches to the second font.
            // Measuring is done in the first font for all rows.
            manager->SetCurrentFont(FontName(1));
            manager->MeasureText(rowText, &w, &h, true);
            const bool under = px >= x && px <= x + w && py >= y && py <= y + h;
            if (under) {
                manager->SetCurrentFont(FontName(2));
                // OnClick selects this row, so the choice follows the last drawing and not a new
                // test at the time of the click.
                hoveredRow = item;
            }
            GuiTextBox row{rowText, y, y + h, x, x + w, true};
            manager->DrawTextLeft(row);
            pool.AddDrawn(x, y, w + 20, h);
        }
    }
    if (const AttributeFrame* frame = GetStateFrame(state); frame != nullptr) {
        pool.AddDrawn(left, top, frame->right, frame->bottom);
        AddExtent(top, top + frame->bottom, left, left + frame->right);
    }
    (void)outTop;
    (void)outBottom;
    (void)outLeft;
    (void)outRight;
    return 0;
}

// Deletes only the items handed over with owned set; the others must be freed by whoever added
// them.
DropDownGizmo::~DropDownGizmo() {
    for (const ScrollBoxGizmo::ItemEntry& entry : items) {
        if (entry.owned) {
            delete entry.item;
        }
    }
}

// Null is kept out here, as the loops over items use each pointer without a check. The new item
// takes its visibility from the current state at once.
void DropDownGizmo::AddItem(ScrollBoxItem* item, bool owned) {
    if (item != nullptr) {
        items.push_back({item, owned});
        item->SetVisible(IsOpen());
    }
}

// Item visibility is renewed at this one place, so state changes have to come through here and not
// through a direct write to state.
void DropDownGizmo::SetState(int newState) {
    Gizmo::SetState(newState);
    for (const ScrollBoxGizmo::ItemEntry& entry : items) {
        entry.item->SetVisible(IsOpen());
    }
}

bool DropDownGizmo::PointerInItem() const {
    int px = 0;
    int py = 0;
    if (manager != nullptr) {
        manager->GetPointer(px, py);
    }
    for (const ScrollBoxGizmo::ItemEntry& entry : items) {
        if (entry.item->Contains(px, py)) {
            return true;
        }
    }
    return false;
}

// A click only marks the press and keeps the button open or closed as it was; OnRelease does the
// switch. From closed the states run 2 then 4, from open 5 then 1.
int DropDownGizmo::OnClick() {
    SetState(IsOpen() ? 5 : 2);
    OnClicked();
    return 0;
}

int DropDownGizmo::OnRelease() {
    SetState(IsOpen() ? 1 : 4);
    OnReleased();
    return 0;
}

int DropDownGizmo::OnMouseEnter() {
    SetState(IsOpen() ? 4 : 1);
    return 0;
}

// Moving from the button onto one of its items keeps the set open, otherwise the items would
// vanish before they could be reached.
int DropDownGizmo::OnMouseLeave() {
    SetState(IsOpen() && PointerInItem() ? 4 : 0);
    return 0;
}

// Closes the set once the pointer is on neither the button nor an item. OnMouseLeave decides only
// at the moment the pointer leaves the button, so leaving an item later is noticed here.
int DropDownGizmo::SyncWithData() {
    if (IsOpen() && manager != nullptr) {
        int px = 0;
        int py = 0;
        manager->GetPointer(px, py);
        if (!HitTest(px, py)) {
            SetState(PointerInItem() ? 4 : 0);
        }
    }
    return 0;
}
