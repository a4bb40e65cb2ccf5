/*
 * Keeps two lists of car slots, packed from the front and ended by the first -1, and lets the user
 * carry entries from the left one to the right one until the left is empty; the right one then
 * gives the grid positions. Panes and buttons hold no order of their own: they read and change the
 * one global gQualOrder. A pane compares the number of rows it shows with the number of entries
 * during its sync and rebuilds when they differ, so a change that may leave the count alone has to
 * set rowsShown to -1.
 */
#include "gui/qual_order.h"

#include <algorithm>
#include <cstring>

#include "game/game.h"
#include "gui/gizmo_man.h"
#include "vehicle/dynman.h"

QualOrder gQualOrder;

void QualOrder::Clear() {
    std::fill(left, left + kEntries, -1);
    std::fill(right, right + kEntries, -1);
    dragRow = -1;
}

int QualOrder::Count(const int* pane) {
    int n = 0;
    // A full pane has no -1 at its end, so the bound on kEntries has to be tested before the entry
    // is read.
    while (n < kEntries && pane[n] >= 0) {
        ++n;
    }
    return n;
}

void QualOrder::Remove(int* pane, int row) {
    const int count = Count(pane);
    if (row >= 0 && row < count) {
        // Closing the gap keeps the list packed, which Count relies on: {4, 7, 9} without row 0
        // becomes {7, 9, 9}, and the line below turns the leftover last cell into -1.
        std::copy(pane + row + 1, pane + count, pane + row);
        pane[count - 1] = -1;
    }
}

void QualOrder::FillFromField() {
    // The right pane is not touched here. Its own OnPageEnter empties it, so that a car does not
    // stand in both.
    std::fill(left, left + kEntries, -1);
    int n = 0;
    for (int i = 0; i < gDynMan.vehicleCount && i < DynMan::kSlotCount && n < kEntries; ++i) {
        const VehicleSlot* car = gDynMan.slotList[i];
        if (car != nullptr && car->IsOccupied()) {
            left[n++] = car->index;
        }
    }
}

bool QualOrder::Move(bool fromLeft, int row, bool toLeft, int at) {
    int* from = Pane(fromLeft);
    const int fromCount = Count(from);
    if (row < 0 || row >= fromCount) {
        return false;
    }
    int* to = Pane(toLeft);
    // Tested before the removal, so a refused move loses no car. A move within one pane needs no
    // spare cell, since taking the entry out frees one.
    if (to != from && Count(to) >= kEntries) {
        return false;
    }
    const int slot = from[row];
    Remove(from, row);
    // Counted after the removal, so `at` refers to the shortened list: moving row 0 of {4, 7, 9}
    // to position 2 goes through {7, 9} and ends as {7, 9, 4}.
    const int toCount = Count(to);
    at = std::clamp(at, 0, toCount);
    // The ranges overlap and the target lies higher, so the copy has to run from the back.
    std::copy_backward(to + at, to + toCount, to + toCount + 1);
    to[at] = slot;
    return true;
}

bool QualOrder::Apply() const {
    if (Count(left) != 0) {
        return false;
    }
    const int count = Count(right);
    for (int i = 0; i < count; ++i) {
        // A slot that gives no car is skipped but still uses up its place: with the second of
        // three missing, the others get 1 and 3.
        if (VehicleSlot* car = gDynMan.Slot(right[i]); car != nullptr) {
            car->scoring.gridPosition = i + 1;
        }
    }
    return true;
}

// Panes.

void QualOrderPane::OnPageEnter() {
    if (leftPane) {
        gQualOrder.FillFromField();
    } else {
        if (manager != nullptr) {
            manager->LoadSurface(QualOrder::kDragIcon, false);
        }
        std::fill(gQualOrder.right, gQualOrder.right + QualOrder::kEntries, -1);
    }
    // No count is ever -1, so the next sync rebuilds the rows even if their number is the same as
    // before.
    rowsShown = -1;
}

void QualOrderPane::Rebuild() {
    int* pane = gQualOrder.Pane(leftPane);
    // Cars that left the session leave the pane.
    for (int i = 0; i < QualOrder::Count(pane);) {
        const VehicleSlot* car = gDynMan.Slot(pane[i]);
        if (car == nullptr || car->driverName[0] == '\0') {
            // The next entry has moved to i, so i stays where it is.
            QualOrder::Remove(pane, i);
        } else {
            ++i;
        }
    }
    Clear();
    const int count = QualOrder::Count(pane);
    for (int i = 0; i < count; ++i) {
        // The loop above has just dropped the entries without a car, so the slot is not null here.
        AddRow(gDynMan.Slot(pane[i])->driverName, nullptr, nullptr, nullptr, false);
    }
    rowsShown = count;
    Invalidate(true);
}

int QualOrderPane::SyncWithData() {
    const int count = QualOrder::Count(gQualOrder.Pane(leftPane));
    if (rowsShown != count || RowCount() != count) {
        Rebuild();
    }
    return 0;
}

int QualOrderPane::RowUnderPointer() const {
    if (manager == nullptr) {
        return -1;
    }
    int x = 0;
    int y = 0;
    manager->GetPointer(x, y);
    return RowAt(y);
}

void QualOrderPane::OnDragStart() {
    const int count = QualOrder::Count(gQualOrder.Pane(leftPane));
    if (count == 0 || manager == nullptr) {
        return;
    }
    // A pointer off the rows takes the nearest end. The clamp needs at least one entry, which the
    // check above ensures.
    const int row = std::clamp(RowUnderPointer(), 0, count - 1);
    gQualOrder.dragRow = row;
    gQualOrder.dragFromLeft = leftPane;
    manager->SetDragData(QualOrder::kDragType, this, row, manager->LoadSurface(QualOrder::kDragIcon, false));
}

int QualOrderPane::OnDoubleClick() {
    const int row = RowUnderPointer();
    // kEntries lies past any list's end, so Move appends. The other pane notices the move by its
    // changed count.
    if (row >= 0 && gQualOrder.Move(leftPane, row, !leftPane, QualOrder::kEntries)) {
        rowsShown = -1;
    }
    return 0;
}

bool QualOrderPane::CanDrop(const char* dragType) {
    return dragType != nullptr && std::strcmp(dragType, QualOrder::kDragType) == 0;
}

bool QualOrderPane::Drop(const char* dragType, void* /*source*/, int /*value*/) {
    if (!CanDrop(dragType) || gQualOrder.dragRow < 0) {
        return false;
    }
    const int row = RowUnderPointer();
    const int at = row < 0 ? QualOrder::kEntries : row;
    const bool moved = gQualOrder.Move(gQualOrder.dragFromLeft, gQualOrder.dragRow, leftPane, at);
    // The drag is used up, so a second drop finds no row and is refused.
    gQualOrder.dragRow = -1;
    // Reordering within one pane leaves its count alone, so the rebuild has to be forced.
    rowsShown = -1;
    return moved;
}

// Buttons.

int QualOrderButton::OnReleased() {
    if (typeIndex == kEnact) {
        gQualOrder.Apply();
    }
    return 0;
}

int QualOrderButton::OnSync() {
    if (typeIndex == kGotoEnact) {
        SetDisabled(gSession.sessionType != kSessionWarmup);
    } else {
        // The same condition that Apply tests before it sets the grid.
        SetDisabled(QualOrder::Count(gQualOrder.left) != 0);
    }
    return 0;
}

Gizmo* BuildQualOrderGizmo(int index) {
    switch (index) {
    case QualOrderPane::kLeftPane:
    case QualOrderPane::kRightPane:
        return new QualOrderPane(index);
    case QualOrderButton::kGotoEnact:
    case QualOrderButton::kEnact:
        return new QualOrderButton(index);
    default:
        return nullptr;
    }
}
