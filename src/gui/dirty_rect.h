#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// One rectangle of the menu screen that must be repainted, in screen pixels: it covers the pixels x to
// x + width - 1 and y to y + height - 1; a width or height not above 0 is empty. Records come from the
// dirty-rectangle pool and go back to it (DirtyRectPool::Free); next chains the pieces a subtraction returns
// and the pool's free records.
struct DirtyRect {
    int16_t x = 0;
    int16_t y = 0;
    int16_t width = 0;
    int16_t height = 0;
    int16_t age = 0; // frame steps spent in a buffer list
    DirtyRect* next = nullptr;

    void Set(int newX, int newY, int newWidth, int newHeight);
    // Overlap of positive area; rectangles that only share an edge do not intersect.
    bool Intersects(int ox, int oy, int ow, int oh) const;
    bool Intersects(const DirtyRect& other) const {
        return Intersects(other.x, other.y, other.width, other.height);
    }
    // Whether this rectangle lies wholly inside the other (its top-left corner inside, its far edges not
    // past the other's).
    bool IsInside(int ox, int oy, int ow, int oh) const;
    bool IsInside(const DirtyRect& other) const {
        return IsInside(other.x, other.y, other.width, other.height);
    }
    // New pool records that together cover this rectangle minus the other one: at most four strips, each a
    // whole run of one row of the 3 x 3 grid the eight edges make, in column order (a hole in the middle
    // gives the strip above, the part to the left, the strip below, the part to the right). Each takes this
    // rectangle's age. Null when nothing is left (or no record could be made).
    DirtyRect* Subtract(int ox, int oy, int ow, int oh) const;
    DirtyRect* Subtract(const DirtyRect& other) const {
        return Subtract(other.x, other.y, other.width, other.height);
    }
    // Limits the rectangle to the clip area (16-bit arithmetic, as the fields are).
    void ClipTo(int cx, int cy, int cw, int ch);
};

// The one record of what the menu screen must repaint. It keeps rectangles in a store of fixed-size records
// that is recycled, never shrunk, so that a steady menu allocates nothing per frame, and sorts them into
// lists: one buffer list per swap-chain buffer (areas to repaint for several frames), the pending list
// (areas covered by higher layers), the draw list (what the layer being drawn repaints) and the drawn list
// (what was repainted this frame). The lists hold records of the store; a record leaves a list by going
// back to the store. Main thread only.
class DirtyRectPool {
public:
    using List = std::vector<DirtyRect*>;

    static constexpr int kFirstBlock = 32;
    static constexpr int kGrowBlock = 4;
    // Frames a buffer rectangle stays in the draw lists (ages 0 to 3).
    static constexpr int kMaxAge = 3;

    // The one pool, made on the first call.
    static DirtyRectPool& Instance();

    ~DirtyRectPool();
    DirtyRectPool(const DirtyRectPool&) = delete;
    DirtyRectPool& operator=(const DirtyRectPool&) = delete;

    // A record from the free list set to the rectangle (age and next 0), the store growing by kGrowBlock
    // records when none is free; null when no memory is left.
    DirtyRect* Alloc(int x, int y, int width, int height);
    // Resets the record and puts it at the front of the free list.
    void Free(DirtyRect* record);
    // Frees a chain of records linked through next.
    void FreeChain(DirtyRect* chain);

    void SetScreenRect(int x, int y, int width, int height);
    // Frees every rectangle of the buffer lists, the pending list and the draw list (the drawn list stays).
    void ClearAll();
    // A width or height below 1: false. Otherwise the rectangle joins the current buffer list (every
    // buffer list in full-screen mode), older rectangles cut around it; true.
    bool AddDirty(int x, int y, int width, int height);
    // A width or height not above 0: false. Otherwise the rectangle joins the draw list and the drawn list as
    // AddDirty adds it; true.
    bool AddDrawn(int x, int y, int width, int height);
    // Appends the rectangle to the pending list without merging; false only when no record could be made.
    bool AddPending(int x, int y, int width, int height);
    bool RemoveLastPending();
    void ClearPending();
    // The draw list := the current buffer list and the drawn list, less every pending rectangle.
    void BuildDrawList();
    // Whether the union of the pending rectangles covers the rectangle wholly.
    bool IsCovered(int x, int y, int width, int height);
    bool IntersectsDrawList(int x, int y, int width, int height) const;
    // The draw list through its cursor; null at the end.
    const DirtyRect* FirstDrawRect();
    const DirtyRect* NextDrawRect();
    // The end of a menu frame: in full-screen mode the next buffer list becomes current; the draw and drawn
    // lists are emptied; rectangles of the current buffer list age by one and leave it after age 3.
    void FrameStep();

    // Whether the game runs full screen; the video manager's answer unless a test sets its own.
    void SetFullScreenQuery(bool (*query)()) { fullScreenQuery_ = query; }

    // What the lists hold, for the manager's overlays and for tests.
    const List& BufferList(int index) const { return buffers_[static_cast<size_t>(index)]; }
    int BufferCount() const { return static_cast<int>(buffers_.size()); }
    int CurrentBuffer() const { return current_; }
    const List& PendingList() const { return pending_; }
    const List& DrawList() const { return draw_; }
    const List& DrawnList() const { return drawn_; }
    // Records the store holds, and how many of them are free.
    int StoreSize() const { return storeSize_; }
    int FreeCount() const;
    int ScreenX() const { return screen_[0]; }
    int ScreenY() const { return screen_[1]; }
    int ScreenWidth() const { return screen_[2]; }
    int ScreenHeight() const { return screen_[3]; }

private:
    // The region with one buffer list and a first block of kFirstBlock records.
    DirtyRectPool();

    // Makes a record for the rectangle and adds it to the list: every rectangle of the list that
    // intersects it is replaced by its pieces outside it (appended, visited in turn), then it is appended.
    bool AddRect(List& list, int x, int y, int width, int height);
    // For each cutter in order, the target's rectangles inside it go, those that intersect it are replaced
    // by their pieces outside it.
    void SubtractList(List& target, const List& cutters);
    bool IsCoveredFrom(int x, int y, int width, int height);
    void FreeList(List& list);
    bool Grow(int count);
    bool FullScreen() const;

    std::vector<std::unique_ptr<DirtyRect[]>> blocks_;
    DirtyRect* free_ = nullptr;
    int storeSize_ = 0;
    std::vector<List> buffers_;
    int current_ = 0;
    List pending_;
    List draw_;
    List drawn_;
    size_t drawCursor_ = 0;
    int screen_[4] = {};
    bool (*fullScreenQuery_)() = nullptr;
};
