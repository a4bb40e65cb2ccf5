#pragma once

#include "gui/app_gizmo_catalogue.h"
#include "gui/button_gizmo.h"
#include "gui/select_box.h"

// A network host arranges the qualifying order by hand: the cars still to be placed (the left pane) are
// dragged or double-clicked into the new order (the right pane), which then becomes every car's grid
// position. Each pane is an array of slot indices ended by the first -1.
struct QualOrder {
    static constexpr int kEntries = 104;
    static constexpr const char* kDragType = "Qual Order Object";
    static constexpr const char* kDragIcon = "Q_Order0000.bmp";

    int left[kEntries];
    int right[kEntries];
    // The row and pane (true: left) of the entry being dragged; a drop reads them.
    int dragRow = -1;
    bool dragFromLeft = true;

    QualOrder() { Clear(); }
    void Clear();
    int* Pane(bool leftPane) { return leftPane ? left : right; }
    static int Count(const int* pane);
    static void Remove(int* pane, int row);
    // The left pane holds every car of the field.
    void FillFromField();
    // Moves entry `row` of one pane to position `at` of the other (or the same) pane; a position past the end
    // appends. False when there is no such entry.
    bool Move(bool fromLeft, int row, bool toLeft, int at);
    // Every car of the right pane gets its place there (from 1) as its grid position, once no car is left
    // to place; false while some are.
    bool Apply() const;
};
extern QualOrder gQualOrder;

// One pane of the qualifying order: the driver names of its entries.
class QualOrderPane : public SelectBoxGizmo, public AppCatalogued {
public:
    static constexpr int kLeftPane = 47;
    static constexpr int kRightPane = 48;

    explicit QualOrderPane(int index) : AppCatalogued(index), leftPane(index == kLeftPane) {}

    void OnPageEnter() override;
    int SyncWithData() override;
    void OnDragStart() override;
    int OnDoubleClick() override;
    bool CanDrop(const char* dragType) override;
    bool Drop(const char* dragType, void* source, int value) override;

    // Rows from the pane's entries; an entry whose car has no driver any more leaves the pane.
    void Rebuild();

    bool leftPane;
    int rowsShown = -1;

private:
    int RowUnderPointer() const;
};

// The buttons of the qualifying order: the way to its page (usable in the warm-up) and its enactment
// (usable once every car is placed).
class QualOrderButton : public ButtonGizmo, public AppCatalogued {
public:
    static constexpr int kGotoEnact = 123;
    static constexpr int kEnact = 124;

    explicit QualOrderButton(int index) : ButtonGizmo(false, false), AppCatalogued(index) {}

    int OnReleased() override;
    int OnSync() override;
};

// The catalogue's builder for the types above; null for any other index.
Gizmo* BuildQualOrderGizmo(int index);
