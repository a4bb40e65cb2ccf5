/*
 * Draws and drives two kinds of scrolling list: a box of text rows held as child gizmos, and a
 * grid of pictures or gizmos held as items. The text box measures its font in Layout, which
 * derives the row height, the visible row count and the scroll limits that drawing, hit testing
 * and scrolling then share, so Layout has to run after the rows or the first row change. The item
 * box reads its points and gaps in Refresh, computes its grid in ComputeGrid, and from then on
 * moves the items by changing one pixel offset and placing them again. Pointer input arrives as
 * click, drag, release and wheel calls; the item box also polls the pointer in SyncWithData to
 * find the hovered item and to keep a held scroll going. A small companion gizmo shows the item
 * selected in an item box at a place of its own.
 */
#include "gui/select_box.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "engine/texture.h"
#include "gui/attribute_set.h"
#include "gui/gizmo_draw.h"
#include "gui/gizmo_man.h"
#include "gui/text_gizmo.h"

namespace {

int RoundHalf(float v) {
    return static_cast<int>(v + 0.5f);
}

// One column of a row: its start in pixels from the row's left edge, how its text is aligned, and
// the space kept free before the next column. The defaults also serve a column the layout text
// doesn't mention.
struct ColumnLayout {
    int start = 0;
    int alignment = TextGizmo::kAlignLeft;
    int gap = 0;
};

// Reads a layout such as "0 120R10 200": tokens split at spaces, each a start, optionally followed
// by C or R and a gap. Here the second column starts at 120, is right-aligned and has a gap of 10,
// while the others stay left-aligned with no gap. Returns the number of columns read, at most
// kMaxColumns.
int ParseLayout(const char* layout, ColumnLayout (&layouts)[SelectBoxRow::kMaxColumns]) {
    // strtok_r writes into the text it splits, so the caption is copied first; a layout longer
    // than the buffer is cut.
    char copy[SelectBoxRow::kLayoutSize];
    std::snprintf(copy, sizeof copy, "%s", layout);
    int count = 0;
    char* save = nullptr;
    for (char* token = strtok_r(copy, " ", &save); token != nullptr && count < SelectBoxRow::kMaxColumns;
         token = strtok_r(nullptr, " ", &save)) {
        ColumnLayout& entry = layouts[count++];
        // atoi stops at the first character that is no digit, so "120R10" yields 120 and the
        // letter is left for the loop below.
        entry.start = std::atoi(token);
        for (char* c = token; *c != '\0'; ++c) {
            const int upper = std::toupper(static_cast<unsigned char>(*c));
            if (upper == 'C' || upper == 'R') {
                entry.alignment = upper == 'C' ? TextGizmo::kAlignCentre : TextGizmo::kAlignRight;
                entry.gap = std::atoi(c + 1);
                break;
            }
        }
    }
    return count;
}

} // namespace

// Splits the row's text at tabs and draws each non-empty column through a temporary TextGizmo,
// widening the caller's bounds by what was drawn. The row's rectangle, manager and font must be
// set before, as SelectBoxGizmo::DrawContents does just ahead of the call.
int SelectBoxRow::DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) {
    ColumnLayout layouts[kMaxColumns];
    const int layoutCount = ParseLayout(caption2.Text(), layouts);
    char columns[kMaxColumns][kColumnTextSize] = {};
    int columnCount = 0;
    // The count goes up once per column, including the last one, which has no tab after it. Text
    // beyond kMaxColumns columns is dropped, and a column longer than its buffer is cut.
    for (const char* c = caption1.Text(); columnCount < kMaxColumns; ++columnCount) {
        const char* tab = std::strchr(c, '\t');
        const size_t length = tab != nullptr ? static_cast<size_t>(tab - c) : std::strlen(c);
        std::snprintf(columns[columnCount], kColumnTextSize, "%.*s", static_cast<int>(length), c);
        if (tab == nullptr) {
            ++columnCount;
            break;
        }
        c = tab + 1;
    }
    for (int j = 0; j < columnCount; ++j) {
        if (columns[j][0] == '\0') {
            continue;
        }
        const ColumnLayout format = j < layoutCount ? layouts[j] : ColumnLayout{};
        const int cellLeft = left + format.start;
        // A column ends where the next one starts, less its own gap; without a later start above
        // zero it runs to the row's right edge. With left at 50 and the layout "0 120R10 200", the
        // second column spans 170 to 240.
        const int nextStart = j + 1 < layoutCount ? layouts[j + 1].start : 0;
        const int cellRight = nextStart >= 1 ? left + nextStart - format.gap : right;
        if (cellRight < cellLeft) {
            break;
        }
        TextGizmo cell(format.alignment, cellRight - cellLeft, translate != 0);
        cell.manager = manager;
        cell.caption1.Assign(columns[j]);
        cell.SetRect(top, bottom, cellLeft, cellRight);
        // The bounds start inside out, top at the screen's bottom and left at its right edge, so a
        // cell that draws nothing leaves them that way and the test below keeps it from spoiling
        // the row's bounds.
        int t = GizmoMan::kScreenHeight;
        int b = 0;
        int l = GizmoMan::kScreenWidth;
        int r = 0;
        cell.DrawContents(t, b, l, r);
        if (b > t && r > l) {
            outTop = std::min(outTop, t);
            outBottom = std::max(outBottom, b);
            outLeft = std::min(outLeft, l);
            outRight = std::max(outRight, r);
        }
    }
    return 0;
}

// Creates a row and hands it to the box as a child. Without a layout of its own the row takes the
// box's caption2; rowVariable names the font the row is drawn in, and rowValue is carried along
// for OnSelect and GetSelectedValue. Returns -1 when there is no text.
int SelectBoxGizmo::AddRow(const char* text, const char* layout, const char* rowVariable,
                           const char* rowValue, bool atFront) {
    if (text == nullptr) {
        return -1;
    }
    auto* row = new SelectBoxRow();
    row->caption1.Assign(text);
    row->caption2.Assign(layout != nullptr ? layout : caption2.Text());
    if (rowVariable != nullptr) {
        row->variable.Assign(rowVariable);
    }
    if (rowValue != nullptr) {
        row->variableValue.Assign(rowValue);
    }
    AddChild(row, atFront);
    // With a row limit of 0 this deletes the row just added, so the pointer must not be used from
    // here on; OnRowAdded gets the text instead.
    TrimRows();
    Invalidate(true);
    OnRowAdded(text);
    return 0;
}

// Drops rows from the front of the list until the limit is met; a negative limit means none.
// RemoveChild only unlinks the row, so it is deleted here.
void SelectBoxGizmo::TrimRows() {
    if (rowLimit < 0) {
        return;
    }
    while (childCount > rowLimit && firstChild != nullptr) {
        delete RemoveChild(firstChild);
    }
}

void SelectBoxGizmo::Clear() {
    while (firstChild != nullptr) {
        delete RemoveChild(firstChild);
    }
    // The selection and the first row are plain indices into the child list and would point past
    // its end once the rows are gone.
    selectedRow = -1;
    firstRow = 0;
    Invalidate(true);
}

// Takes a row number counted from 1, while selectedRow counts from 0. Zero or a number beyond the
// rows clears the selection and returns -1 without calling OnSelect; Sort relies on that for a box
// with nothing selected.
int SelectBoxGizmo::Select(int n, bool scrollIntoView) {
    if (n <= 0 || n > childCount) {
        selectedRow = -1;
        return -1;
    }
    selectedRow = n - 1;
    // A row already in view leaves the scroll position alone. Otherwise it becomes the first row
    // and Layout pulls that back into range: with 30 rows of which 10 show, selecting number 28
    // asks for first row 27 and gets 20.
    if (scrollIntoView && (selectedRow < firstRow || selectedRow >= firstRow + visibleRows)) {
        firstRow = selectedRow;
        Layout();
    }
    SelectBoxRow* row = Row(selectedRow);
    OnSelect(row->caption1.Text(), row->caption2.Text(), row->variable.Text(), row->variableValue.Text());
    Invalidate(true);
    return 0;
}

// Matches the row's full text, tabs included, without regard to case. FindRow counts from 0 and
// Select from 1, hence the added one.
int SelectBoxGizmo::SelectByText(const char* text, bool scrollIntoView) {
    int index = -1;
    if (FindRow(text, &index) == nullptr) {
        return -1;
    }
    return Select(index + 1, scrollIntoView);
}

SelectBoxRow* SelectBoxGizmo::GetSelectedRow() const {
    return selectedRow >= 0 ? Row(selectedRow) : nullptr;
}

const char* SelectBoxGizmo::GetSelectedText() const {
    const SelectBoxRow* row = GetSelectedRow();
    return row != nullptr ? row->caption1.Text() : nullptr;
}

const char* SelectBoxGizmo::GetSelectedValue() const {
    const SelectBoxRow* row = GetSelectedRow();
    return row != nullptr ? row->variableValue.Text() : nullptr;
}

// Returns one tab-separated column of the selected row, counted from 0: for "Ann<tab>1:20<tab>5",
// column 1 is "1:20". The result lies in the box's own buffer, so the next call overwrites it and
// a long column is cut. Null means no selection, a negative column or too few columns.
const char* SelectBoxGizmo::GetSelectedColumn(int n) {
    const char* text = GetSelectedText();
    if (text == nullptr || n < 0) {
        return nullptr;
    }
    for (int i = 0; i < n; ++i) {
        text = std::strchr(text, '\t');
        if (text == nullptr) {
            return nullptr;
        }
        ++text;
    }
    const char* tab = std::strchr(text, '\t');
    const size_t length = tab != nullptr ? static_cast<size_t>(tab - text) : std::strlen(text);
    std::snprintf(columnText, sizeof columnText, "%.*s", static_cast<int>(length), text);
    return columnText;
}

const char* SelectBoxGizmo::GetRowText(int i) const {
    const SelectBoxRow* row = Row(i);
    return row != nullptr ? row->caption1.Text() : nullptr;
}

// Returns the first row whose whole text matches, ignoring case, and leaves outIndex untouched
// when none does. The cast needs the box's children to be SelectBoxRow objects, which is what
// AddRow creates.
SelectBoxRow* SelectBoxGizmo::FindRow(const char* text, int* outIndex) const {
    if (text == nullptr) {
        return nullptr;
    }
    int i = 0;
    for (Gizmo* row = firstChild; row != nullptr; row = row->GetNextSibling(), ++i) {
        if (strcasecmp(row->caption1.Text(), text) == 0) {
            if (outIndex != nullptr) {
                *outIndex = i;
            }
            return static_cast<SelectBoxRow*>(row);
        }
    }
    return nullptr;
}

void SelectBoxGizmo::SetRowVariable(int i, const char* text) {
    if (SelectBoxRow* row = Row(i); row != nullptr) {
        row->variable.Assign(text);
    }
}

// A missing row gives an empty text here, where GetRowText gives null.
const char* SelectBoxGizmo::GetRowVariable(int i) const {
    const SelectBoxRow* row = Row(i);
    return row != nullptr ? row->variable.Text() : "";
}

// Maps the first row onto the thumb's travel: first row 7 of at most 20 on a track of 100 pixels
// puts the thumb at 35. When all rows fit, lastFirstRow is 0 and the thumb stays at the top, which
// also avoids a division by zero.
void SelectBoxGizmo::ThumbFromFirstRow() {
    thumbPosition = lastFirstRow > 0
                        ? RoundHalf(static_cast<float>(firstRow) / static_cast<float>(lastFirstRow) *
                                    static_cast<float>(trackLength))
                        : 0;
}

// The reverse of ThumbFromFirstRow: on a track of 100 pixels with 20 as the last first row, a
// thumb at 33 gives 6.6 and so row 7.
void SelectBoxGizmo::FirstRowFromThumb() {
    // A box without a scroll bar has no thumb to follow: it keeps the first row its owner scrolled to, so
    // a row selected with scrolling (the newest chat line) still comes into view.
    if (trackLength <= 0) {
        return;
    }
    firstRow = RoundHalf(static_cast<float>(thumbPosition) / static_cast<float>(trackLength) *
                         static_cast<float>(lastFirstRow));
}

// The first row is clamped before the thumb is derived from it, since callers such as ScrollUp and
// Select may have pushed it out of range. Going back from thumb to row then leaves both in
// agreement.
void SelectBoxGizmo::ClampAndSync() {
    firstRow = std::clamp(firstRow, 0, lastFirstRow);
    ThumbFromFirstRow();
    thumbPosition = std::clamp(thumbPosition, 0, trackLength);
    FirstRowFromThumb();
}

// Recomputes the measurements that depend on the box's size, font, row count and points. Without a
// manager, or with a font that reports no height, it returns early and leaves firstRow unclamped.
void SelectBoxGizmo::Layout() {
    if (manager == nullptr) {
        return;
    }
    if (attributeSet != nullptr) {
        manager->SetCurrentFont(FontName(1));
    }
    int w = 0;
    int h = 0;
    // The sample mixes tall letters with ones that reach below the line, so the height covers
    // both.
    manager->MeasureText("Ttgjz", &w, &h, false);
    rowHeight = h;
    // The height divides listHeight below and must not be zero.
    if (rowHeight < 1) {
        return;
    }
    leftMargin = (right - left) / 40 + 2;
    topMargin = (bottom - top) / 40 + 2;
    // Rows start below a band the box keeps above them (its column headings), so that many fewer fit.
    listHeight = (bottom - top) - 2 * topMargin - extraTopOffset;
    // Whole rows only; space for part of a row stays empty. lastFirstRow is the highest first row
    // that still fills the view, or 0 when all rows fit.
    visibleRows = listHeight / rowHeight;
    lastFirstRow = std::max(0, childCount - visibleRows);
    if (const AttributeFrame* thumb = GetStateFrame(3); thumb != nullptr) {
        thumbHeight = thumb->SourceHeight();
    }
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    // Points 0 and 1 bound the thumb's track. The thumb's position is that of its top edge, so its
    // own height comes off the travel: a track from 100 to 300 with a 20-pixel thumb leaves 180. A
    // track length of 0 marks a box without a bar.
    if (GetPoint(0, x0, y0) && GetPoint(1, x1, y1)) {
        trackLength = std::max(0, y1 - thumbHeight - y0);
    } else {
        trackLength = 0;
    }
    ClampAndSync();
}

int SelectBoxGizmo::Refresh() {
    Layout();
    return 0;
}

// Steps the first row without checking its range; Layout clamps it and moves the thumb to match.
// The other three scroll methods work the same way, the page ones moving by as many rows as fit.
void SelectBoxGizmo::ScrollUp() {
    --firstRow;
    Layout();
    Invalidate(true);
}

void SelectBoxGizmo::ScrollDown() {
    ++firstRow;
    Layout();
    Invalidate(true);
}

void SelectBoxGizmo::PageUp() {
    firstRow -= visibleRows;
    Layout();
    Invalidate(true);
}

void SelectBoxGizmo::PageDown() {
    firstRow += visibleRows;
    Layout();
    Invalidate(true);
}

// Turns a screen y into a row index, the inverse of the row position computed in DrawContents, so
// the two must change together. With top 100, a margin of 7, rows 20 high and first row 5, y 150
// gives 43 / 20 = 2 and so row 7.
int SelectBoxGizmo::RowAt(int y) const {
    if (rowHeight <= 0 || y <= top || y >= bottom || childCount == 0) {
        return -1;
    }
    if (extraTopOffset > 0 && y < top + topMargin + extraTopOffset) {
        return -1; // the band above the rows holds no row
    }
    int r = (y - extraTopOffset - topMargin - top) / rowHeight + firstRow;
    // The limits send a click in the top margin to the first visible row, and one below the last
    // row to the last row rather than to none.
    r = std::max(r, firstRow);
    r = std::min(r, firstRow + visibleRows - 1);
    r = std::min(r, childCount - 1);
    return r;
}

// Point 0 is the scroll bar's left edge, so the rows end there; without a usable point they run to
// the box's right edge.
int SelectBoxGizmo::RowsRightEdge() const {
    int x0 = 0;
    int y0 = 0;
    if (GetPoint(0, x0, y0) && x0 > 0) {
        return x0;
    }
    return right;
}

// Breaks a text into rows that fit the box's width, measured in the row font, and adds each at the
// end with the same rowVariable. Characters beyond kWrapLimit are dropped.
void SelectBoxGizmo::AddWrappedText(const char* text, const char* rowVariable) {
    if (text == nullptr) {
        return;
    }
    // Without a manager there is no font to measure with: the text is one row.
    if (manager == nullptr) {
        AddRow(std::string(text, std::min(std::strlen(text), static_cast<size_t>(kWrapLimit))).c_str(),
               nullptr, rowVariable, nullptr, false);
        return;
    }
    // The rows' width: up to the scroll bar, or the box's right edge without one.
    const int room = RowsRightEdge() - (left + 2 * rowIndent);
    if (attributeSet != nullptr) {
        manager->SetCurrentFont(FontName(1));
    }
    std::string rest(text, std::min(std::strlen(text), static_cast<size_t>(kWrapLimit)));
    auto width = [this](const std::string& s) {
        int w = 0;
        int h = 0;
        manager->MeasureText(s.c_str(), &w, &h, false);
        return w;
    };
    // Each pass takes at least one character off the rest, so the loop ends. With no room at all
    // it is skipped and the text becomes one row.
    while (room > 0 && !rest.empty() && width(rest) > room) {
        // The longest start of the rest that fits the row (a start is never narrower than a shorter one),
        // at most a piece long.
        size_t fits = 0;
        size_t over = std::min(rest.size(), static_cast<size_t>(kWrapPiece)) + 1;
        // A binary search in which a start of length fits is known to fit and one of length over
        // is too wide or beyond the cap. If 5 of 8 characters fit, the pair goes from 0 and 9 to 4
        // and 9, 4 and 6, then 5 and 6, where it stops.
        while (over - fits > 1) {
            const size_t middle = (fits + over) / 2;
            (width(rest.substr(0, middle)) <= room ? fits : over) = middle;
        }
        // The row ends at the last blank before the rest goes on inside a word; a word wider than the row is
        // broken where the row ends, a character a row at the least.
        size_t end = std::max(fits, size_t{1});
        if (end < rest.size() && rest[end] != ' ') {
            // Searching from end - 1 finds the last blank inside the part that fits. For "red
            // green blue" with 7 characters fitting, the cut falls at 3 and the row is "red". A
            // blank at position 0 is refused because the row would be empty.
            const size_t blank = rest.find_last_of(' ', end - 1);
            if (blank != std::string::npos && blank > 0) {
                end = blank;
            }
        }
        AddRow(rest.substr(0, end).c_str(), nullptr, rowVariable, nullptr, false);
        // The blanks at the break are swallowed, so the next row starts with a word.
        while (end < rest.size() && rest[end] == ' ') {
            ++end;
        }
        rest.erase(0, end);
    }
    if (!rest.empty()) {
        AddRow(rest.c_str(), nullptr, rowVariable, nullptr, false);
    }
    // One Layout after the last piece brings the scroll limits up to date with the added rows.
    Layout();
    Invalidate(true);
}

// Orders the rows by one tab-separated column, or by the whole text for a negative column, and
// keeps the same row selected. The row objects are relinked, not recreated, so pointers to them
// stay valid and childCount doesn't change.
void SelectBoxGizmo::Sort(int kind, int column) {
    std::vector<Gizmo*> rowList;
    for (Gizmo* row = firstChild; row != nullptr; row = row->GetNextSibling()) {
        rowList.push_back(row);
    }
    // Remembered as a pointer, because the row's index changes with the sort.
    const Gizmo* selected = selectedRow >= 0 ? Row(selectedRow) : nullptr;
    auto key = [column](const Gizmo* row) {
        const char* text = row->caption1.Text();
        if (column < 0) {
            return std::string(text);
        }
        for (int i = 0; i < column && text != nullptr; ++i) {
            text = std::strchr(text, '\t');
            text = text != nullptr ? text + 1 : nullptr;
        }
        // A row with too few columns sorts as an empty text, which the numeric kinds read as 0.
        if (text == nullptr) {
            return std::string();
        }
        const char* tab = std::strchr(text, '\t');
        return tab != nullptr ? std::string(text, static_cast<size_t>(tab - text)) : std::string(text);
    };
    std::vector<std::pair<std::string, Gizmo*>> keyed;
    keyed.reserve(rowList.size());
    for (Gizmo* row : rowList) {
        keyed.emplace_back(key(row), row);
    }
    auto before = [kind](const std::pair<std::string, Gizmo*>& a, const std::pair<std::string, Gizmo*>& b) {
        switch (kind) {
        case kNumbersAscending:
            return std::atoi(a.first.c_str()) < std::atoi(b.first.c_str());
        case kNumbersDescending:
            return std::atoi(a.first.c_str()) > std::atoi(b.first.c_str());
        case kTextAscending:
            return strcasecmp(a.first.c_str(), b.first.c_str()) < 0;
        case kTextDescending:
            return strcasecmp(a.first.c_str(), b.first.c_str()) > 0;
        // An unknown kind treats all rows as equal, so the stable sort leaves their order
        // unchanged.
        default:
            return false;
        }
    };
    // Stable: rows with equal keys keep their order, as the repeated pick of the first smallest row does.
    std::stable_sort(keyed.begin(), keyed.end(), before);
    firstChild = nullptr;
    // link holds the address of the pointer to fill next: first the list's head, then the
    // nextSibling of the row just placed. Clearing that field as each row is placed makes the last
    // row end the list.
    Gizmo** link = &firstChild;
    int newSelected = -1;
    for (size_t i = 0; i < keyed.size(); ++i) {
        *link = keyed[i].second;
        keyed[i].second->SetNextSibling(nullptr);
        link = &keyed[i].second->nextSibling;
        if (keyed[i].second == selected) {
            newSelected = static_cast<int>(i);
        }
    }
    // An unselected box passes 0, which keeps it unselected. Otherwise OnSelect runs again for the
    // same row, and the view doesn't scroll to it.
    Select(newSelected + 1, false);
    Invalidate(true);
}

// Draws the thumb if there is something to scroll, then the rows in view. It relies on the
// measurements of the last Layout and doesn't refresh them.
int SelectBoxGizmo::DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) {
    if (manager == nullptr) {
        return 0;
    }
    int x0 = 0;
    int y0 = 0;
    if (lastFirstRow > 0 && GetStateFrame(3) != nullptr && GetPoint(0, x0, y0)) {
        const AttributeFrame* thumb = GetStateFrame(3);
        int y = y0 + thumbPosition;
        // Keeps the thumb within the box; the top limit comes last and so wins if the box is
        // shorter than the thumb.
        y = std::min(y, bottom - thumbHeight);
        y = std::max(y, top);
        DrawStateFrame(3, false, y, y + thumbHeight, x0, x0 + thumb->SourceWidth());
    }
    const int rightEdge = RowsRightEdge();
    for (int k = 0; k < visibleRows; ++k) {
        SelectBoxRow* row = Row(firstRow + k);
        if (row == nullptr) {
            break;
        }
        const int y = rowHeight * k + extraTopOffset + topMargin + top;
        // The selected row's font takes precedence over a font the row names itself. A named font
        // is loaded at its first use and looked up again afterwards, so that a failed load falls
        // back to the box's normal font.
        if (firstRow + k == selectedRow) {
            manager->SetCurrentFont(FontName(2));
        } else if (!row->variable.Empty()) {
            if (!manager->HasFont(row->variable.Text())) {
                manager->LoadFont(row->variable.Text());
            }
            manager->SetCurrentFont(manager->HasFont(row->variable.Text()) ? row->variable.Text()
                                                                           : FontName(1));
        } else {
            manager->SetCurrentFont(FontName(1));
        }
        // Rows keep no lasting place of their own: manager, translation flag and rectangle are
        // handed over at each draw, so scrolling needs no update of the rows. SetRect takes top,
        // bottom, left, right.
        row->manager = manager;
        row->translate = rowTranslate;
        row->SetRect(y, y + rowHeight, left + rowIndent, rightEdge - rowIndent);
        row->DrawContents(outTop, outBottom, outLeft, outRight);
    }
    return 0;
}

// Decides whether the click hit the scroll bar or the rows. The bar is the strip right of point 0:
// above point 0 is the up arrow, from point 1 down the down arrow, and between them the thumb's
// track. A click on the bar leaves the selection alone.
int SelectBoxGizmo::OnClick() {
    Invalidate(true);
    upPressed = 0;
    downPressed = 0;
    thumbDragged = 0;
    int px = 0;
    int py = 0;
    if (manager != nullptr) {
        manager->GetPointer(px, py);
    }
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    const bool hasBar = GetPoint(0, x0, y0) && GetPoint(1, x1, y1);
    if (hasBar && px > x0 && px <= right) {
        if (py < y0) {
            upPressed = 1;
            ScrollUp();
        } else if (py >= y1) {
            downPressed = 1;
            ScrollDown();
        } else if (GetStateFrame(3) != nullptr) {
            const int thumbTop = y0 + thumbPosition;
            // A click on the track beside the thumb moves a page toward the click; one on the
            // thumb starts a drag that OnDrag carries on.
            if (py < thumbTop) {
                PageUp();
            } else if (py > thumbTop + thumbHeight) {
                PageDown();
            } else {
                thumbDragged = 1;
            }
        }
    } else if (selectable != 0 && rowHeight > 0) {
        // RowAt returns -1 outside the rows, which clears the selection; the box's variable is
        // then set to an empty text and OnSelect isn't called.
        selectedRow = RowAt(py);
        const SelectBoxRow* row = GetSelectedRow();
        if (manager != nullptr && !variable.Empty()) {
            manager->symbols.Set(variable.Text(), row != nullptr ? row->caption1.Text() : "");
        }
        if (row != nullptr) {
            OnSelect(row->caption1.Text(), row->caption2.Text(), row->variable.Text(),
                     row->variableValue.Text());
        }
    }
    // State 1 shows the up arrow pressed, 2 the down arrow and 0 neither. OnClicked runs last, so
    // it sees the new selection and scroll position.
    SetState(upPressed != 0 ? 1 : (downPressed != 0 ? 2 : 0));
    return OnClicked();
}

// Called while the button is held: it either moves the dragged thumb or repeats a pressed arrow.
int SelectBoxGizmo::OnDrag() {
    heldTime = manager != nullptr ? manager->GetDragTime() : 0.0f;
    Invalidate(true);
    if (thumbDragged != 0 && lastFirstRow > 0 && manager != nullptr) {
        int px = 0;
        int py = 0;
        manager->GetPointer(px, py);
        int x0 = 0;
        int y0 = 0;
        GetPoint(0, x0, y0);
        // Half the thumb's height is taken off so that its middle follows the pointer: with the
        // track at 100, a 20-pixel thumb and the pointer at 150, the position is 40.
        thumbPosition = std::clamp(py - thumbHeight / 2 - y0, 0, trackLength);
        FirstRowFromThumb();
    }
    // Once the button has been held longer than kScrollRepeatTime, each further call scrolls one
    // row.
    if (heldTime > kScrollRepeatTime) {
        if (upPressed != 0) {
            ScrollUp();
        } else if (downPressed != 0) {
            ScrollDown();
        }
    }
    return 0;
}

int SelectBoxGizmo::OnRelease() {
    upPressed = 0;
    downPressed = 0;
    thumbDragged = 0;
    SetState(0);
    heldTime = 0.0f;
    return OnReleased();
}

int SelectBoxGizmo::OnWheelForward() {
    ScrollUp();
    return 0;
}

int SelectBoxGizmo::OnWheelBack() {
    ScrollDown();
    return 0;
}

// Draws a picture at x, y, cut to clip, whose order is top, bottom, left, right. The part cut off
// at the left or top becomes an offset into the picture: 64 pixels wide at x 90 with a left limit
// of 100, it is drawn from its column 10, 54 pixels wide. Nothing is drawn without a picture, a
// target or an overlap.
void BlitClipped(GizmoMan* manager, PictureEntry* entry, int x, int y, const int clip[4]) {
    Texture* picture = manager != nullptr ? manager->SurfaceOf(entry) : nullptr;
    Texture* target = gGizmoDraw.GetBBufTexture();
    if (picture == nullptr || target == nullptr) {
        return;
    }
    const int x0 = std::max(x, clip[2]);
    const int y0 = std::max(y, clip[0]);
    const int x1 = std::min(x + picture->width, clip[3]);
    const int y1 = std::min(y + picture->height, clip[1]);
    if (x1 <= x0 || y1 <= y0) {
        return;
    }
    gGizmoDraw.Blit(picture, x0 - x, y0 - y, target, x0, y0, x1 - x0, y1 - y0);
}

void ScrollBoxPictureItem::DrawAt(int atX, int atY) {
    BlitClipped(manager, picture, atX, atY, clip);
}

// The item takes its name and size from the entry. A null entry removes the picture but leaves the
// former name and size, so the item still takes up its place in the grid.
void ScrollBoxPictureItem::SetPicture(PictureEntry* entry) {
    picture = entry;
    if (entry != nullptr) {
        pictureName.Assign(entry->name.Text());
        width = entry->Width();
        height = entry->Height();
    }
}

// Moves the gizmo to the wanted place by the difference and marks it for redrawing; nothing is
// painted here.
void ScrollBoxGizmoItem::DrawAt(int atX, int atY) {
    if (gizmo == nullptr) {
        return;
    }
    if (atX != gizmo->left || atY != gizmo->top) {
        gizmo->MoveBy(atX - gizmo->left, atY - gizmo->top);
    }
    gizmo->Invalidate(true);
}

// A gizmo scrolled out of view is disabled as well as hidden, and enabled again when it returns.
void ScrollBoxGizmoItem::SetVisible(bool on) {
    visible = on ? 1 : 0;
    if (gizmo != nullptr) {
        gizmo->SetVisible(on);
        gizmo->SetDisabled(!on);
    }
}

void ScrollBoxGizmoItem::SetGizmo(Gizmo* item) {
    gizmo = item;
    if (item != nullptr) {
        // The rectangle's right and bottom edges count as part of the gizmo: from 10 to 19 is 10
        // pixels wide.
        width = std::max(0, item->right - item->left + 1);
        height = std::max(0, item->bottom - item->top + 1);
    }
}

ScrollBoxGizmo::~ScrollBoxGizmo() {
    ClearItems();
}

// Deletes just the items that were added as owned; the others remain their supplier's. The
// selection goes back to index 0, so the first item added next is the selected one.
void ScrollBoxGizmo::ClearItems() {
    for (const ItemEntry& entry : items) {
        if (entry.owned) {
            delete entry.item;
        }
    }
    items.clear();
    selectedItem = 0;
    hoveredItem = -1;
}

// With owned set, the box deletes the item in ClearItems or its destructor. The item has no grid
// position until ComputeGrid runs.
void ScrollBoxGizmo::AddItem(ScrollBoxItem* item, bool owned) {
    if (item != nullptr) {
        items.push_back({item, owned});
    }
}

// An index out of range gives null, so the selection index 0 is harmless while the box is empty.
ScrollBoxItem* ScrollBoxGizmo::Item(int i) const {
    return i >= 0 && i < ItemCount() ? items[static_cast<size_t>(i)].item : nullptr;
}

ScrollBoxItem* ScrollBoxGizmo::GetSelectedItem() const {
    return Item(selectedItem);
}

int ScrollBoxGizmo::ThumbHeight() const {
    return thumbPicture != nullptr ? thumbPicture->Height() : 0;
}

// Reads the box's set-up: points, state pictures and the gaps and alignment in caption2. The
// points work in pairs: 0 and 1 bound the up arrow, 2 and 3 the down arrow, 4 and 5 the view, 6
// and 7 the thumb's track. ComputeGrid uses these values and must run after them.
int ScrollBoxGizmo::Refresh() {
    for (int i = 0; i < 8; ++i) {
        int x = -1;
        int y = -1;
        if (!GetPoint(i, x, y)) {
            x = -1;
            y = -1;
        }
        pointX[i] = x;
        pointY[i] = y;
    }
    // A missing point is marked -1. The view can't do without its corners and takes the box's own
    // rectangle instead, while the arrows and the track simply stay inactive.
    pointX[4] = pointX[4] == -1 ? left : pointX[4];
    pointY[4] = pointY[4] == -1 ? top : pointY[4];
    pointX[5] = pointX[5] == -1 ? right : pointX[5];
    pointY[5] = pointY[5] == -1 ? bottom : pointY[5];
    selectedItem = 0;
    SetState(scrollState);
    auto picture = [this](int n) {
        const AttributeFrame* frame = GetStateFrame(n);
        return frame != nullptr ? frame->picture : nullptr;
    };
    selectionPicture = picture(6);
    hoverPicture = picture(7);
    thumbPicture = picture(5);
    char alignmentWord[8] = {};
    int gapRows = 0;
    int gapColumns = 0;
    // Reads for example "4 8 centre": a row gap of 4, a column gap of 8 and centring. Only the
    // word's first letter counts, and fields that are missing leave the former values. The width 7
    // leaves room for the terminator in the 8-byte buffer.
    const int got = std::sscanf(caption2.Text(), "%d %d %7s", &gapRows, &gapColumns, alignmentWord);
    if (got >= 1) {
        rowGap = std::clamp(gapRows, 0, GizmoMan::kScreenHeight);
    }
    if (got >= 2) {
        columnGap = std::clamp(gapColumns, 0, GizmoMan::kScreenWidth);
    }
    if (got >= 3) {
        switch (std::tolower(static_cast<unsigned char>(alignmentWord[0]))) {
        case 'l':
            alignment = 0;
            break;
        case 'c':
            alignment = 1;
            break;
        case 'r':
            alignment = 2;
            break;
        default:
            break;
        }
    }
    toolTip.Assign("");
    scroll = 0;
    return 0;
}

// Sizes the cells after the widest and the tallest item, then derives columns, rows and the scroll
// range. Call it after the items or the set-up change, since PositionItems uses its results.
void ScrollBoxGizmo::ComputeGrid() {
    itemWidth = 0;
    itemHeight = 0;
    for (const ItemEntry& entry : items) {
        itemWidth = std::max(itemWidth, entry.item->width);
        itemHeight = std::max(itemHeight, entry.item->height);
    }
    const int viewWidth = pointX[5] - pointX[4];
    const int viewHeight = pointY[5] - pointY[4];
    const int count = ItemCount();
    // The gap counts for the last column too. A view of 330 pixels with items of 100 and a gap of
    // 10 holds 3 columns, and 7 items then take (7 + 2) / 3 = 3 rows. When not even one item fits,
    // columns is 0 and the items stand one below another.
    columns = itemWidth != 0 && itemWidth + columnGap > 0 ? viewWidth / (itemWidth + columnGap) : 0;
    rows = columns > 0 ? (count + columns - 1) / columns : count;
    const int rowPitch = rowGap + itemHeight;
    // Scrolling ends when the last row is among the whole rows that fit: with 3 rows of pitch 60
    // in a view of 130, 2 fit and the limit is (3 - 2) * 60 = 60 pixels.
    lastScroll = rowPitch > 0 ? std::max(0, (rows - viewHeight / rowPitch) * rowPitch) : 0;
    const int gridWidth = columns > 0 ? columns * (itemWidth + columnGap) : itemWidth;
    // Turns scrolling on for contents larger than the view. The width test can hold only for a
    // single column wider than the view, because otherwise the column count was chosen to fit.
    if (gridWidth > viewWidth || rows * rowPitch > viewHeight) {
        scrollState = kIdle;
        SetState(kIdle);
    }
    PositionItems();
    Invalidate(true);
}

// Places the items row by row in screen coordinates, moved up by the scroll offset. It runs after
// each change of scroll, since hit testing and drawing use the stored positions.
void ScrollBoxGizmo::PositionItems() {
    const int pitchX = itemWidth + columnGap;
    const int pitchY = itemHeight + rowGap;
    // The columns really used, so that a few items are aligned as a block. Two items of pitch 110
    // and gap 10 in a view of 330 leave 110 free: centred they move by (110 + 10) / 2 = 60,
    // right-aligned by 110. An incomplete last row gets the same shift and stays in line with the
    // columns above.
    const int fit = columns > 0 ? std::min(columns, ItemCount()) : std::min(1, ItemCount());
    const int freeWidth = pointX[5] - pointX[4] - pitchX * fit;
    // Centred, the block of items is: the gap after its last column is no part of it, so that the first
    // column's highlight, which reaches into the gaps, keeps as much room as the last one's.
    const int shift = alignment == 1 ? (freeWidth + columnGap) / 2 : (alignment == 2 ? freeWidth : 0);
    for (int k = 0; k < ItemCount(); ++k) {
        const int j = columns > 0 ? k % columns : 0;
        const int i = columns > 0 ? k / columns : k;
        items[static_cast<size_t>(k)].item->SetPosition(pointX[4] + j * pitchX + shift,
                                                        pointY[4] + i * pitchY - scroll);
    }
    Invalidate(true);
}

// A negative distance stands for the box's own scrollStep. The offset stops at 0 here and at
// lastScroll in ScrollDown.
void ScrollBoxGizmo::ScrollUp(int pixels) {
    scroll = std::max(0, scroll - (pixels < 0 ? scrollStep : pixels));
    PositionItems();
}

void ScrollBoxGizmo::ScrollDown(int pixels) {
    scroll = std::min(lastScroll, scroll + (pixels < 0 ? scrollStep : pixels));
    PositionItems();
}

// Tests the rectangle between point first and the point after it, edges included; a pair with a
// missing point contains nothing.
bool ScrollBoxGizmo::InArea(int first, int px, int py) const {
    return pointX[first] != -1 && pointX[first + 1] != -1 && px >= pointX[first] && px <= pointX[first + 1] &&
           py >= pointY[first] && py <= pointY[first + 1];
}

// Starts a press: a thumb drag, a first scroll step from an arrow, or a selection. SyncWithData
// continues the first two until OnRelease.
int ScrollBoxGizmo::OnClick() {
    if (disabled != 0) {
        return -1;
    }
    pressed = 1;
    int px = 0;
    int py = 0;
    if (manager != nullptr) {
        manager->GetPointer(px, py);
    }
    if (pointX[6] != -1 && px > pointX[6] && px < pointX[7] && py > pointY[6] && py < pointY[7]) {
        thumbDragged = 1;
    }
    if (scrollState != kNoScrolling) {
        if (InArea(0, px, py)) {
            scrollState = kScrollingUp;
            ScrollUp(scrollStep);
            // SyncWithData measures from here how long the arrow is held before it scrolls faster.
            repeatTimer = 0.0f;
        } else if (InArea(2, px, py)) {
            scrollState = kScrollingDown;
            ScrollDown(scrollStep);
            repeatTimer = 0.0f;
        }
        PositionItems();
    }
    // The item isn't searched for here; hoveredItem is what SyncWithData last found under the
    // pointer.
    if (InArea(4, px, py) && hoveredItem >= 0) {
        selectedItem = hoveredItem;
        Invalidate(true);
    }
    SetState(scrollState);
    OnClicked();
    return 0;
}

// Ends the drag and the arrow scrolling. A box that doesn't scroll keeps its state, so it isn't
// turned into a scrolling one.
int ScrollBoxGizmo::OnRelease() {
    pressed = 0;
    thumbDragged = 0;
    if (scrollState != kNoScrolling) {
        scrollState = kIdle;
        SetState(kIdle);
    }
    return 0;
}

int ScrollBoxGizmo::OnMouseLeave() {
    hoverValid = 0;
    hoveredItem = -1;
    Invalidate(true);
    return 0;
}

void ScrollBoxGizmo::OnPageEnter() {
    scroll = 0;
    PositionItems();
}

int ScrollBoxGizmo::OnWheelForward() {
    ScrollUp(kWheelStep);
    return 0;
}

int ScrollBoxGizmo::OnWheelBack() {
    ScrollDown(kWheelStep);
    return 0;
}

// Finds the hovered item and carries on a held press. hoverValid is worked out anew at each call,
// whereas hoveredItem keeps the last item found, so a redraw is requested only when the pointer
// reaches a different one.
int ScrollBoxGizmo::SyncWithData() {
    hoverValid = 0;
    repeatTimer += manager != nullptr ? manager->FrameTime() : 0.0f;
    int px = 0;
    int py = 0;
    if (manager != nullptr) {
        manager->GetPointer(px, py);
    }
    for (int k = 0; k < ItemCount(); ++k) {
        const ScrollBoxItem* item = items[static_cast<size_t>(k)].item;
        if (item->Contains(px, py)) {
            hoverValid = 1;
            if (hoveredItem != k) {
                hoveredItem = k;
                Invalidate(true);
            }
            toolTip.Assign(item->GetName());
            break;
        }
    }
    if (pressed != 0) {
        // A held arrow scrolls one step per call, and two once it has been held longer than
        // repeatDelay.
        if (scrollState == kScrollingUp) {
            ScrollUp(scrollStep);
            if (repeatTimer > repeatDelay) {
                ScrollUp(scrollStep);
            }
        } else if (scrollState == kScrollingDown) {
            ScrollDown(scrollStep);
            if (repeatTimer > repeatDelay) {
                ScrollDown(scrollStep);
            }
        }
        if (thumbDragged != 0 && orientation == 1) {
            // The thumb's travel is the track less the thumb's height. With a track from 100 to
            // 320, a 20-pixel thumb and a scroll limit of 600, the pointer at 150 gives 600 * 50 /
            // 200 = 150. The product is computed in 64 bits so that it can't overflow, and the
            // clamp covers a pointer dragged beyond the track.
            const int divisor = pointY[7] - ThumbHeight() - pointY[6];
            const long long moved = static_cast<long long>(lastScroll) * (py - pointY[6]);
            scroll = divisor != 0 ? static_cast<int>(moved / divisor) : 0;
            scroll = std::clamp(scroll, 0, lastScroll);
        }
        Invalidate(true);
        PositionItems();
    }
    return OnSync();
}

// The highlight is larger than the item and starts 8 pixels left of it and 5 above. A highlight
// wholly above or below the widened view is skipped.
void ScrollBoxGizmo::DrawHighlight(PictureEntry* entry, const ScrollBoxItem* item, int selectionHeight) {
    if (entry == nullptr || item == nullptr) {
        return;
    }
    const int x = item->x - 8;
    const int y = item->y - 5;
    // The highlight may overhang the view by up to 10 pixels above and below.
    const int clip[4] = {pointY[4] - 10, pointY[5] + 10, pointX[4], pointX[5]};
    if (y + selectionHeight < clip[0] || y > clip[1]) {
        return;
    }
    BlitClipped(manager, entry, x, y, clip);
}

// Draws the highlights first so that they lie beneath the items, then the items, then the thumb.
// It reports the whole box as drawn, not just the parts that changed.
int ScrollBoxGizmo::DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) {
    outTop = top;
    outBottom = bottom;
    outLeft = left;
    outRight = right;
    if (highlight != 0 && selectionPicture != nullptr) {
        const int selectionHeight = selectionPicture->Height();
        const ScrollBoxItem* hovered = hoverValid != 0 ? Item(hoveredItem) : nullptr;
        if (hovered != nullptr && hovered->visible != 0) {
            DrawHighlight(hoverPicture, hovered, selectionHeight);
        }
        // Drawn after the hover highlight, so on an item that is both hovered and selected the
        // selection's picture lies on top.
        const ScrollBoxItem* selected = GetSelectedItem();
        if (selected != nullptr && selected->visible != 0) {
            DrawHighlight(selectionPicture, selected, selectionHeight);
        }
        // The highlights may reach 10 pixels beyond the view, so the reported area has to include
        // that margin.
        outTop = std::min(outTop, pointY[4] - 10);
        outBottom = std::max(outBottom, pointY[5] + 10);
    }
    for (const ItemEntry& entry : items) {
        ScrollBoxItem* item = entry.item;
        // SetClip takes left, right, top, bottom, a different order from SetRect.
        item->SetClip(pointX[4], pointX[5], pointY[4], pointY[5]);
        // An item must fit the view's full width to show, but vertically a part is enough: a row
        // half scrolled out is drawn and cut at the view's edge.
        const bool outside = item->x < pointX[4] || item->x + item->width > pointX[5] ||
                             item->y + item->height < pointY[4] || item->y > pointY[5];
        if (outside) {
            item->SetVisible(false);
        } else {
            item->SetVisible(true);
            item->Draw();
        }
    }
    if (scrollState != kNoScrolling && thumbPicture != nullptr) {
        const int travel = pointY[7] - ThumbHeight() - pointY[6];
        // The reverse of the drag computation in SyncWithData: scroll 150 of 600 on a travel of
        // 200 puts the thumb 50 pixels down. With nothing to scroll it rests at the top of the
        // track.
        const int y =
            pointY[6] +
            (lastScroll != 0 ? static_cast<int>(static_cast<long long>(scroll) * travel / lastScroll) : 0);
        const int screen[4] = {0, GizmoMan::kScreenHeight, 0, GizmoMan::kScreenWidth};
        BlitClipped(manager, thumbPicture, pointX[6], y, screen);
    }
    return 0;
}

// Draws the source box's selected item at this gizmo's top left corner, and nothing without a
// source or a selection.
int ScrollBoxSelectionGizmo::DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) {
    ScrollBoxItem* item = source != nullptr ? source->GetSelectedItem() : nullptr;
    if (item == nullptr) {
        return 0;
    }
    // The item still carries the view limits of the box it belongs to and would be cut by them
    // here, so they are widened to the screen. The source box sets its own again each time it
    // draws.
    item->SetClip(0, GizmoMan::kScreenWidth, 0, GizmoMan::kScreenHeight);
    item->DrawAt(left, top);
    outTop = top;
    outBottom = top + item->height;
    outLeft = left;
    outRight = left + item->width;
    return 0;
}

int ScrollBoxSelectionGizmo::SyncWithData() {
    const int selected = source != nullptr ? source->selectedItem : -1;
    const ScrollBoxItem* item = source != nullptr ? source->GetSelectedItem() : nullptr;
    // The item is compared as well as the index, because a refilled source can have another item
    // at the same index. lastItem serves only for this comparison and is not dereferenced here, as
    // the item may have been deleted since.
    if (selected != lastSelected || item != lastItem) {
        lastSelected = selected;
        lastItem = item;
        Invalidate(true);
    }
    return OnSync();
}
