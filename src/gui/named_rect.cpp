/*
 * Keeps the geometry of menu objects: a rectangle by its edges, an inner rectangle as offsets from
 * left and top, and the drawn extent as a corner with width and height. Moving the outer rectangle
 * carries the inner one along, while the extent stays until it is set again. PointList stores
 * offset pairs in 16 bits.
 */
#include "gui/named_rect.h"

#include <algorithm>
#include <cctype>
#include <string>

// The far edges are taken as exclusive and GetExtent returns them inclusive: bottom 10 and right
// 20 from a 0, 0 corner come back as 9 and 19.
void NamedRect::SetExtent(int newTop, int newBottom, int newLeft, int newRight) {
    extent.Set(newLeft, newTop, newRight - newLeft, newBottom - newTop);
}

void NamedRect::GetExtent(int& outTop, int& outBottom, int& outLeft, int& outRight) const {
    // The qualified call skips overrides, so the test concerns this object's own extent field.
    if (!NamedRect::HasExtent()) {
        outTop = top;
        outBottom = bottom;
        outLeft = left;
        outRight = right;
        return;
    }
    outTop = extent.y;
    outBottom = extent.y + extent.height - 1;
    outLeft = extent.x;
    outRight = extent.x + extent.width - 1;
}

void NamedRect::ClearExtent() {
    extent.Set(0, 0, 0, 0);
}

void NamedRect::AddExtent(int addTop, int addBottom, int addLeft, int addRight) {
    // An empty extent is left out, as its 0, 0 corner would stretch the union to the screen's
    // corner.
    if (NamedRect::HasExtent()) {
        addTop = std::min<int>(extent.y, addTop);
        addBottom = std::max(addBottom, extent.y + extent.height - 1);
        addLeft = std::min<int>(extent.x, addLeft);
        addRight = std::max(addRight, extent.x + extent.width - 1);
    }
    extent.Set(addLeft, addTop, addRight - addLeft, addBottom - addTop);
}

bool NamedRect::HasExtent() const {
    return extent.width > 0 && extent.height > 0;
}

int NamedRect::GetInnerLeft() const {
    // The value -1 means no edge, so it cannot serve as an offset. With left 100, an offset of 20
    // gives 120.
    return inner[0] != -1 ? inner[0] + left : -1;
}

int NamedRect::GetInnerTop() const {
    return inner[1] != -1 ? inner[1] + top : -1;
}

int NamedRect::GetInnerRight() const {
    return inner[2] != -1 ? inner[2] + left : -1;
}

int NamedRect::GetInnerBottom() const {
    return inner[3] != -1 ? inner[3] + top : -1;
}

bool NamedRect::Contains(int x, int y) const {
    return left <= x && x <= right && top <= y && y <= bottom;
}

void NamedRect::SetRect(int newTop, int newBottom, int newLeft, int newRight) {
    top = newTop;
    bottom = newBottom;
    left = newLeft;
    right = newRight;
}

void NamedRect::SetInnerRect(int innerLeft, int innerTop, int innerRight, int innerBottom) {
    // Uses the current left and top, so SetRect has to come first.
    SetInnerRectRelative(innerLeft - left, innerTop - top, innerRight - left, innerBottom - top);
}

void NamedRect::SetInnerRectRelative(int innerLeft, int innerTop, int innerRight, int innerBottom) {
    inner[0] = innerLeft;
    inner[1] = innerTop;
    inner[2] = innerRight;
    inner[3] = innerBottom;
}

bool NamedRect::HasInnerRect() const {
    return inner[0] != -1 || inner[1] != -1 || inner[2] != -1 || inner[3] != -1;
}

void NamedRect::MoveTo(int x, int y) {
    // The far edges move first because they need the old top and left. With top 10, bottom 30 and
    // y 50, bottom becomes 70.
    bottom += y - top;
    right += x - left;
    top = y;
    left = x;
}

void NamedRect::SetSize(int width, int height) {
    right = left + width;
    bottom = top + height;
}

void NamedRect::Offset(int dx, int dy) {
    if (BelongsToManager()) {
        // Marked before the edges change. For left 100, right 150 and dx 10 the area starts at 100
        // and is 60 wide.
        const int x = std::min(left, left + dx);
        const int y = std::min(top, top + dy);
        DirtyRectPool::Instance().AddDirty(x, y, std::max(right, right + dx) - x,
                                           std::max(bottom, bottom + dy) - y);
    }
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
}

void NamedRect::SetName(const char* newName) {
    if (newName == nullptr) {
        return;
    }
    std::string upper(newName);
    for (char& c : upper) {
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    name.Assign(upper.c_str());
}

bool PointList::Append(int x, int y) {
    // Coordinates outside -32768 to 32767 do not survive the narrowing.
    points_.push_back(GuiPoint{static_cast<int16_t>(x), static_cast<int16_t>(y)});
    return true;
}

bool PointList::SetAt(int index, int x, int y) {
    if (index < 0 || index > Count()) {
        return false;
    }
    if (index == Count()) {
        return Append(x, y);
    }
    points_[static_cast<size_t>(index)] = GuiPoint{static_cast<int16_t>(x), static_cast<int16_t>(y)};
    return true;
}

bool PointList::GetAt(int index, int& x, int& y) const {
    if (index < 0 || index >= Count()) {
        // The outputs are set on failure too, so a caller that ignores the result reads zeros.
        x = 0;
        y = 0;
        return false;
    }
    x = points_[static_cast<size_t>(index)].x;
    y = points_[static_cast<size_t>(index)].y;
    return true;
}
