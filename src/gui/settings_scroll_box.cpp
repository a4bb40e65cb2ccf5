/*
 * Option gizmos are gathered here into the rows of a scroll box, and pointer input is passed on to
 * them. A gizmo joins through AttachTo, which finds the box by its unique index, and Attach then
 * gives it one row item. A press is hit-tested once and its row kept in pressedRow_, which OnDrag
 * and OnRelease use, while enter and leave test the pointer afresh. The lock boxes join by the
 * same path from their own Refresh.
 */
#include "gui/settings_scroll_box.h"

#include <cstring>

#include "gui/gizmo_layer.h"
#include "gui/gizmo_man.h"

namespace {

// A gizmo without a page matches nothing, so it cannot become a row until it has one.
bool SamePage(const Gizmo& a, const Gizmo& b) {
    return a.page != nullptr && b.page != nullptr && std::strcmp(a.page->Name(), b.page->Name()) == 0;
}

bool In(int i, int first, int last) {
    return i >= first && i <= last;
}

} // namespace

// The four index sets do not overlap, so the order of the tests does not matter. For example, 272
// misses the display range, which ends at 271, and goes to the rules box. The 0 for other indices
// is the value AttachTo takes as "no box".
int SettingsBoxOfSpinBox(int i) {
    if (In(i, 236, 247)) {
        return SettingsScrollBox::kDifficulty;
    }
    if (In(i, 269, 271) || i == 277 || i == 278 || i == 381 || i == 382 || i == 385 || i == 386 ||
        In(i, 388, 394) || In(i, 396, 399) || i == 412 || i == 413) {
        return SettingsScrollBox::kAdvancedDisplay;
    }
    if (i == 257 || i == 264 || In(i, 272, 274) || i == 401 || i == 407) {
        return SettingsScrollBox::kRules;
    }
    if (In(i, 418, 428)) {
        return SettingsScrollBox::kMultiplayerDifficulty;
    }
    return 0;
}

void SettingsScrollBox::Attach(Gizmo* gizmo) {
    if (gizmo == nullptr || !SamePage(*this, *gizmo)) {
        return;
    }
    // Gizmos attach on each refresh, so without this search every refresh would add another row
    // for the same gizmo.
    for (const ItemEntry& entry : items) {
        auto* row = dynamic_cast<ScrollBoxGizmoItem*>(entry.item);
        if (row != nullptr && row->gizmo == gizmo) {
            row->SetGizmo(gizmo);
            return;
        }
    }
    auto* row = new ScrollBoxGizmoItem();
    row->SetGizmo(gizmo);
    // Hidden until the box draws it inside its view.
    row->SetVisible(false);
    AddItem(row, true);
    ComputeGrid();
}

void SettingsScrollBox::AttachTo(int uniqueIndex, Gizmo* gizmo) {
    if (uniqueIndex == 0 || gizmo == nullptr || gizmo->manager == nullptr) {
        return;
    }
    // The cast gives null both when no gizmo has that index and when the one found is not a
    // settings box.
    if (auto* box = dynamic_cast<SettingsScrollBox*>(gizmo->manager->GetUniqueGizmo(uniqueIndex));
        box != nullptr) {
        box->Attach(gizmo);
    }
}

int SettingsScrollBox::Refresh() {
    ScrollBoxGizmo::Refresh();
    // Rows that attached before the box knew its view are laid out again in it.
    if (ItemCount() > 0) {
        ComputeGrid();
    }
    highlight = 0;
    return 0;
}

int SettingsScrollBox::DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) {
    ScrollBoxGizmo::DrawContents(outTop, outBottom, outLeft, outRight);
    for (const ItemEntry& entry : items) {
        ScrollBoxItem* row = entry.item;
        // The pass after the base draw only hides rows. A row's y + height is one past its last
        // line, while pointY[5] still belongs to the view, hence the + 1: with a view of 100 to
        // 199, a 20-high row at 180 stays and one at 181 is hidden.
        if (row->visible != 0 && (row->y < pointY[4] || row->y + row->height > pointY[5] + 1)) {
            row->SetVisible(false);
        }
    }
    return 0;
}

Gizmo* SettingsScrollBox::RowGizmoUnderPointer() const {
    if (manager == nullptr) {
        return nullptr;
    }
    int px = 0;
    int py = 0;
    manager->GetPointer(px, py);
    if (px < pointX[4] || px > pointX[5] || py < pointY[4] || py > pointY[5]) {
        return nullptr;
    }
    // Hidden rows are skipped, so a row that DrawContents has hidden takes no input either.
    for (const ItemEntry& entry : items) {
        const auto* row = dynamic_cast<const ScrollBoxGizmoItem*>(entry.item);
        if (row != nullptr && row->gizmo != nullptr && row->visible != 0 && row->Contains(px, py)) {
            return row->gizmo;
        }
    }
    return nullptr;
}

int SettingsScrollBox::OnClick() {
    ScrollBoxGizmo::OnClick();
    // A press that hits no row stores null, so the drag and release after it reach no row.
    pressedRow_ = RowGizmoUnderPointer();
    return pressedRow_ != nullptr ? pressedRow_->OnClick() : 0;
}

// The row that took the press keeps the drag and the release even when the pointer leaves it, so that a
// slider's knob follows the pointer and its drag always ends.
int SettingsScrollBox::OnRelease() {
    ScrollBoxGizmo::OnRelease();
    Gizmo* row = pressedRow_;
    // Cleared before the row's handler runs, so the box no longer holds the row during that call.
    pressedRow_ = nullptr;
    return row != nullptr ? row->OnRelease() : 0;
}

int SettingsScrollBox::OnDrag() {
    return pressedRow_ != nullptr ? pressedRow_->OnDrag() : 0;
}

int SettingsScrollBox::OnMouseEnter() {
    Gizmo* row = RowGizmoUnderPointer();
    return row != nullptr ? row->OnMouseEnter() : 0;
}

int SettingsScrollBox::OnMouseLeave() {
    ScrollBoxGizmo::OnMouseLeave();
    Gizmo* row = RowGizmoUnderPointer();
    return row != nullptr ? row->OnMouseLeave() : 0;
}

JoystickLockBox::JoystickLockBox(int index) : AppCatalogued(index) {
    value = index == kJoyOneSensitivity || index == kJoyTwoSensitivity ? kChecked : kUnchecked;
}

// The base refresh shows the state from value and does not change it.
int JoystickLockBox::Refresh() {
    CheckBoxGizmo::Refresh();
    Invalidate(true);
    const bool joystickOne = typeIndex == kJoyOneSensitivity || typeIndex == kJoyOneDeadZone;
    SettingsScrollBox::AttachTo(
        joystickOne ? SettingsScrollBox::kJoystickOne : SettingsScrollBox::kJoystickTwo, this);
    return 0;
}

Gizmo* BuildSettingsBoxGizmo(int index) {
    if (SettingsScrollBox::Handles(index)) {
        return new SettingsScrollBox(index);
    }
    if (JoystickLockBox::Handles(index)) {
        return new JoystickLockBox(index);
    }
    return nullptr;
}
