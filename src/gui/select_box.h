#pragma once

#include <cstdint>
#include <vector>

#include "core/text_buffer.h"
#include "gui/gizmo.h"

struct PictureEntry;

// A row of a select box: caption 1 holds its columns separated by tabs, caption 2 the column layout ("10
// 100R": start offsets, with C or R for centred or right alignment and digits after the letter for a gap);
// the variable and variable value are two free texts of the row. Owned by its box as a child.
class SelectBoxRow : public Gizmo {
public:
    static constexpr int kMaxColumns = 10;
    static constexpr int kColumnTextSize = 80;
    static constexpr int kLayoutSize = 64;

    SelectBoxRow() = default;
    // The columns, each as a text gizmo in its cell; a cell whose right lies left of its left ends the row.
    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;
    int OnClick() override { return 0; }
    int OnRelease() override { return 0; }
    int OnDrag() override { return 0; }
    int OnClicked() override { return 0; }
    int OnReleased() override { return 0; }
    int Refresh() override { return 0; }
    int SyncWithData() override { return 0; }

    uint8_t translate = 1;
};

// The vertical list of text rows (Generic_SelectBox) with an optional scroll bar at point 0 x (points 0 and 1
// y bound its track), a selected row, sorting and per-row data. Frames: 0 normal, 1 up button pressed, 2 down
// button pressed, 3 the thumb; FONT1 for the rows, FONT2 for the selected one.
class SelectBoxGizmo : public Gizmo {
public:
    static constexpr int kColumnTextSize = 80;
    static constexpr int kWrapLimit = 700;
    static constexpr int kWrapPiece = 79;
    static constexpr float kScrollRepeatTime = 0.25f; // s a scroll button is held before it repeats
    enum SortKind : int {
        kNumbersAscending = 0,
        kNumbersDescending = 1,
        kTextAscending = 2,
        kTextDescending = 3,
    };

    SelectBoxGizmo() = default;

    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;
    int OnWheelForward() override;
    int OnWheelBack() override;
    bool ScrollsOnWheel() const override { return true; }
    int OnClick() override;
    int OnRelease() override;
    int OnDrag() override;
    int OnClicked() override { return 0; }
    int OnReleased() override { return 0; }
    // Layout.
    int Refresh() override;
    int SyncWithData() override { return 0; }
    virtual void OnSelect(const char* /*text*/, const char* /*layout*/, const char* /*variable*/,
                          const char* /*value*/) {}
    virtual void OnRowAdded(const char* /*text*/) {}

    // -1 for a null text. A null layout takes the box's caption 2.
    int AddRow(const char* text, const char* layout, const char* rowVariable, const char* rowValue,
               bool atFront);
    // The text (at most kWrapLimit characters) in as many rows as it needs to fit the rows' width: broken
    // after a word, a word wider than a row where its row ends.
    void AddWrappedText(const char* text, const char* rowVariable);
    void TrimRows();
    void Clear();
    // Rows counted from 1: 0 or less, or past the count, clear the selection (-1).
    int Select(int n, bool scrollIntoView);
    int SelectByText(const char* text, bool scrollIntoView);
    SelectBoxRow* GetSelectedRow() const;
    int GetSelectedIndex() const { return selectedRow; }
    const char* GetSelectedText() const;
    const char* GetSelectedValue() const;
    // Column n (from 0) of the selected row, copied into the column text; null when missing.
    const char* GetSelectedColumn(int n);
    const char* GetRowText(int i) const;
    SelectBoxRow* FindRow(const char* text, int* outIndex) const;
    void SetRowVariable(int i, const char* text);
    const char* GetRowVariable(int i) const;
    void SetSelectable(bool on) { selectable = on ? 1 : 0; }
    static void AppendTab(TextBuffer& text) { text.Append("\t"); }
    void ScrollUp();
    void ScrollDown();
    void PageUp();
    void PageDown();
    void Sort(int kind, int column);
    // Row height, margins, visible rows and the thumb from the font and the points.
    void Layout();
    // The row at height y (clamped to the visible and existing rows), -1 outside the box or without rows.
    int RowAt(int y) const;
    int RowCount() const { return childCount; }
    SelectBoxRow* Row(int i) const { return static_cast<SelectBoxRow*>(GetChild(i)); }

    uint8_t selectable = 1;
    char columnText[kColumnTextSize] = {};
    uint8_t rowTranslate = 1;
    int topMargin = 2;
    int leftMargin = 2;
    int extraTopOffset = 0;
    int rowIndent = 5;
    uint8_t upPressed = 0;
    uint8_t downPressed = 0;
    uint8_t thumbDragged = 0;
    float heldTime = 0.0f;
    int firstRow = 0;
    int thumbPosition = 0;
    int trackLength = 0;
    int rowHeight = 0;
    int thumbHeight = 0;
    int lastFirstRow = 0;
    int visibleRows = 0;
    int selectedRow = -1;
    int listHeight = 0;
    int rowLimit = -1;

protected:
    // The right edge of the rows: the scroll bar's column, or the box's own edge without one.
    int RowsRightEdge() const;

private:
    void ThumbFromFirstRow();
    void FirstRowFromThumb();
    void ClampAndSync();
};

// An item of a scroll box: a picture or a gizmo placed on the box's grid. Owned by the box when added owned.
class ScrollBoxItem {
public:
    ScrollBoxItem() = default;
    virtual ~ScrollBoxItem() = default;
    ScrollBoxItem(const ScrollBoxItem&) = delete;
    ScrollBoxItem& operator=(const ScrollBoxItem&) = delete;

    virtual void Draw() { DrawAt(x, y); }
    virtual void DrawAt(int /*atX*/, int /*atY*/) {}
    // The tool tip of the item: "" when it has no name.
    virtual const char* GetName() const { return name.Text(); }
    virtual void SetVisible(bool on) { visible = on ? 1 : 0; }

    void SetPosition(int atX, int atY) {
        x = atX;
        y = atY;
    }
    void SetClip(int clipLeft, int clipRight, int clipTop, int clipBottom) {
        clip[0] = clipTop;
        clip[1] = clipBottom;
        clip[2] = clipLeft;
        clip[3] = clipRight;
    }
    // Strictly inside the item's box.
    bool Contains(int px, int py) const { return px > x && px < x + width && py > y && py < y + height; }

    TextBuffer name;
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
    int clip[4] = {0, 600, 0, 800}; // top, bottom, left, right
    uint8_t visible = 1;
};

class ScrollBoxPictureItem : public ScrollBoxItem {
public:
    // The picture is cut to the clip rectangle.
    void DrawAt(int atX, int atY) override;
    // The picture's size becomes the item's.
    void SetPicture(PictureEntry* entry);

    TextBuffer pictureName;
    PictureEntry* picture = nullptr; // the manager's picture cache owns it
    GizmoMan* manager = nullptr;
};

class ScrollBoxGizmoItem : public ScrollBoxItem {
public:
    // Moves the gizmo to the point and invalidates it.
    void DrawAt(int atX, int atY) override;
    // Visible and enabled together.
    void SetVisible(bool on) override;
    void SetGizmo(Gizmo* item);

    Gizmo* gizmo = nullptr; // not owned
};

// Items laid out on a grid inside a view area (points 4 and 5) and scrolled vertically with up and down
// buttons (points 0 to 3), a scroll bar (points 6 and 7) and the wheel (Generic_ScrollBox). Frames 5, 6 and 7
// are the thumb, the selection and the hover pictures.
class ScrollBoxGizmo : public Gizmo {
public:
    static constexpr int kNoScrolling = 4;
    static constexpr int kIdle = 0;
    static constexpr int kScrollingUp = 2;
    static constexpr int kScrollingDown = 3;
    static constexpr int kWheelStep = 32; // pixels

    ScrollBoxGizmo() = default;
    ~ScrollBoxGizmo() override;

    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;
    int OnMouseLeave() override;
    void OnPageEnter() override;
    int OnWheelForward() override;
    int OnWheelBack() override;
    bool ScrollsOnWheel() const override { return true; }
    int OnClick() override;
    int OnRelease() override;
    int OnDrag() override { return 0; }
    int OnClicked() override { return 0; }
    int OnReleased() override { return 0; }
    int Refresh() override;
    int SyncWithData() override;
    virtual int OnSync() { return 0; }

    void AddItem(ScrollBoxItem* item, bool owned);
    // Removes every item, destroying those the box owns; nothing is selected or hovered.
    void ClearItems();
    void ComputeGrid();
    void PositionItems();
    // A negative amount means the scroll step.
    void ScrollUp(int pixels);
    void ScrollDown(int pixels);
    ScrollBoxItem* GetSelectedItem() const;
    int ItemCount() const { return static_cast<int>(items.size()); }
    ScrollBoxItem* Item(int i) const;

    struct ItemEntry {
        ScrollBoxItem* item = nullptr;
        bool owned = false;
    };

    int alignment = 0;
    PictureEntry* selectionPicture = nullptr;
    PictureEntry* hoverPicture = nullptr;
    PictureEntry* thumbPicture = nullptr;
    std::vector<ItemEntry> items;
    int orientation = 1;
    int scrollState = kNoScrolling;
    float repeatDelay = 0.5f; // s
    float repeatTimer = 0.0f; // s
    int pointX[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int pointY[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int columnGap = 0;
    int rowGap = 0;
    int rows = 0;
    int columns = 0;
    int itemWidth = 0;
    int itemHeight = 0;
    int scroll = 0;
    int lastScroll = 0;
    int hoveredItem = -1;
    int selectedItem = 0;
    int scrollStep = 10;
    uint8_t highlight = 1;
    uint8_t pressed = 0;
    uint8_t thumbDragged = 0;
    uint8_t hoverValid = 0;

private:
    bool InArea(int first, int px, int py) const;
    int ThumbHeight() const;
    void DrawHighlight(PictureEntry* entry, const ScrollBoxItem* item, int selectionHeight);
};

// Shows the selected item of a scroll box somewhere else on the page.
class ScrollBoxSelectionGizmo : public Gizmo {
public:
    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;
    int OnClick() override { return 0; }
    int OnRelease() override { return 0; }
    int OnDrag() override { return 0; }
    int OnClicked() override { return 0; }
    int OnReleased() override { return 0; }
    int Refresh() override { return 0; }
    int SyncWithData() override;
    virtual int OnSync() { return 0; }

    ScrollBoxGizmo* source = nullptr; // not owned
    int lastSelected = -1;
    // The row drawn last, only compared: a list that rebuilds its rows (the drivers of another team) can
    // hold another row at the same index.
    const ScrollBoxItem* lastItem = nullptr;
};

// Copies a rectangle of a picture to BBUF at (x, y), cut to the clip box (top, bottom, left, right).
void BlitClipped(GizmoMan* manager, PictureEntry* entry, int x, int y, const int clip[4]);
