#pragma once

#include <cstdint>
#include <vector>

#include "core/text_buffer.h"
#include "gui/dirty_rect.h"

// The base of everything placed on the 800 x 600 menu screen: gizmos, layers and pages. It holds the name
// and rectangle, an optional inner rectangle, and the extent the object last drew, which the dirty-rectangle
// pool works with.
class NamedRect {
public:
    NamedRect() = default;
    virtual ~NamedRect() = default;
    NamedRect(const NamedRect&) = delete;
    NamedRect& operator=(const NamedRect&) = delete;

    // extent := left, top, right - left, bottom - top.
    virtual void SetExtent(int newTop, int newBottom, int newLeft, int newRight);
    // The rectangle while the extent is empty, else y, y + height - 1, x, x + width - 1.
    virtual void GetExtent(int& outTop, int& outBottom, int& outLeft, int& outRight) const;
    virtual void ClearExtent();
    // The smallest rectangle holding the extent (when it is not empty) and the given one becomes the extent.
    virtual void AddExtent(int addTop, int addBottom, int addLeft, int addRight);
    virtual bool HasExtent() const;
    // The inner rectangle's edges made absolute, -1 without an inner rectangle.
    virtual int GetInnerLeft() const;
    virtual int GetInnerTop() const;
    virtual int GetInnerRight() const;
    virtual int GetInnerBottom() const;
    virtual bool WantsFullRedraw() const { return fullRedraw; }
    // Layers, pages and gizmos mark their areas dirty here; the base has nothing to mark.
    virtual void Invalidate(bool /*mark*/) {}
    // left <= x <= right and top <= y <= bottom.
    virtual bool Contains(int x, int y) const;

    void SetRect(int newTop, int newBottom, int newLeft, int newRight);
    // Absolute coordinates, stored relative to the current left and top.
    void SetInnerRect(int innerLeft, int innerTop, int innerRight, int innerBottom);
    void SetInnerRectRelative(int innerLeft, int innerTop, int innerRight, int innerBottom);
    bool HasInnerRect() const;
    // Top-left to (x, y), the size kept.
    void MoveTo(int x, int y);
    // right := left + width, bottom := top + height.
    void SetSize(int width, int height);
    // Moves all four edges. An object of a gizmo manager first marks the area of the old and the new
    // rectangle together dirty.
    void Offset(int dx, int dy);
    // A null name is ignored; the name is stored upper-cased.
    void SetName(const char* newName);
    const char* Name() const { return name.Text(); }

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }

    // Screen pixels; bottom and right as the script sets them.
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
    // Left, top, right, bottom relative to left and top; all -1 when there is none.
    int inner[4] = {-1, -1, -1, -1};
    // The area last drawn (only x, y, width and height are used); empty while width or height is 0 or less.
    DirtyRect extent;
    TextBuffer name; // upper case
    bool fullRedraw = false;

protected:
    // Whether the object belongs to a gizmo manager, whose dirty areas its moves mark.
    virtual bool BelongsToManager() const { return false; }
};

// A point of a gizmo's or attribute set's offset list.
struct GuiPoint {
    int16_t x = 0;
    int16_t y = 0;
};

// The small list of 16-bit point pairs that gizmos and attribute sets keep their offsets in.
class PointList {
public:
    // The point goes last.
    bool Append(int x, int y);
    // index == count appends; index below 0 or above the count fails; otherwise overwrites the point.
    bool SetAt(int index, int x, int y);
    // False with 0, 0 for an index out of range.
    bool GetAt(int index, int& x, int& y) const;
    int Count() const { return static_cast<int>(points_.size()); }
    void Clear() { points_.clear(); }

private:
    std::vector<GuiPoint> points_;
};
