/*
 * Tracks the areas of a screen that need repainting as lists of rectangles whose records are
 * recycled through one free list. AddDirty feeds the buffer lists; BuildDrawList copies the
 * current one and what was drawn this frame, cuts away the pending areas, and leaves a list to
 * walk with FirstDrawRect and NextDrawRect. FrameStep then empties the per-frame lists and ages
 * the current buffer list. The cutting rests on DirtyRect::Subtract, which draws its pieces from
 * the same pool, so a record must have just one holder at a time.
 */
#include "gui/dirty_rect.h"

#include <algorithm>
#include <new>

#include "presentation/vidman.h"

namespace {

// Room the lists keep from the start, so that an ordinary menu frame never grows them.
constexpr size_t kListReserve = 64;

// Fields are 16 bits wide, so a value outside -32768 to 32767 is not kept as given.
int16_t Short(int value) {
    return static_cast<int16_t>(value);
}

} // namespace

void DirtyRect::Set(int newX, int newY, int newWidth, int newHeight) {
    x = Short(newX);
    y = Short(newY);
    width = Short(newWidth);
    height = Short(newHeight);
}

// Subtracts the larger near edge from the smaller far edge on both axes. Spans 0 to 10 and 10 to
// 20 give 10 - 10 = 0, so no overlap; an empty rectangle can never give more than 0 either.
bool DirtyRect::Intersects(int ox, int oy, int ow, int oh) const {
    return std::min(x + width, ox + ow) - std::max<int>(x, ox) > 0 &&
           std::min(y + height, oy + oh) - std::max<int>(y, oy) > 0;
}

bool DirtyRect::IsInside(int ox, int oy, int ow, int oh) const {
    return ox <= x && x < ox + ow && oy <= y && y < oy + oh && x + width <= ox + ow && y + height <= oy + oh;
}

// Sorts the edges of both rectangles into a 3 x 3 grid and collects the cells inside this one but
// outside the other. A 10 x 10 square at (0,0) minus a 4 x 4 one at (3,3) has columns and rows at
// 0, 3, 7, 10, and gives (0,0,10,3), (0,3,3,4), (0,7,10,3) and (7,3,3,4) as x, y, width, height.
// The caller owns the returned chain.
DirtyRect* DirtyRect::Subtract(int ox, int oy, int ow, int oh) const {
    int columns[4] = {x, ox, x + width, ox + ow};
    int rows[4] = {y, oy, y + height, oy + oh};
    std::sort(columns, columns + 4);
    std::sort(rows, rows + 4);
    const auto within = [&](int c, int r, int lx, int ly, int lw, int lh) {
        return columns[c] >= lx && columns[c + 1] <= lx + lw && rows[r] >= ly && rows[r + 1] <= ly + lh;
    };
    bool used[3][3];
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) {
            const bool needed = within(c, r, x, y, width, height) && !within(c, r, ox, oy, ow, oh);
            // Cells that are not wanted start as used, so one flag serves both for them and for
            // cells already taken into a strip.
            used[c][r] = !needed;
        }
    }
    DirtyRectPool& pool = DirtyRectPool::Instance();
    DirtyRect* head = nullptr;
    DirtyRect** tail = &head;
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) {
            if (used[c][r]) {
                continue;
            }
            used[c][r] = true;
            const int cellHeight = rows[r + 1] - rows[r];
            // Edges that coincide make cells without area, which must not start a strip.
            if (cellHeight < 1 || columns[c + 1] - columns[c] <= 0) {
                continue;
            }
            int last = c;
            // The strip grows to the right only, along its row, until a used cell or the grid's
            // end.
            while (last + 1 < 3 && !used[last + 1][r]) {
                ++last;
                used[last][r] = true;
            }
            DirtyRect* piece = pool.Alloc(columns[c], rows[r], columns[last + 1] - columns[c], cellHeight);
            if (piece == nullptr) {
                continue;
            }
            // A remnant keeps the old age, so being cut does not lengthen its stay in a buffer
            // list.
            piece->age = age;
            *tail = piece;
            tail = &piece->next;
        }
    }
    return head;
}

// The near edges come first, as the far edges are then measured from the moved corner. The size is
// changed before the corner because it needs the old one: y -5 and height 20 clipped at 0 give
// height 15, then y 0. A rectangle wholly outside ends with a width or height not above 0.
void DirtyRect::ClipTo(int cx, int cy, int cw, int ch) {
    if (y < cy) {
        height = Short(height - (cy - y));
        y = Short(cy);
    }
    if (x < cx) {
        width = Short(width - (cx - x));
        x = Short(cx);
    }
    if (x + width > cx + cw) {
        width = Short(cx + cw - x);
    }
    if (y + height > cy + ch) {
        height = Short(cy + ch - y);
    }
}

DirtyRectPool& DirtyRectPool::Instance() {
    static DirtyRectPool pool;
    return pool;
}

// One buffer list is made, so the index stepped in FrameStep stays at 0 unless that number
// changes.
DirtyRectPool::DirtyRectPool() : buffers_(1) {
    Grow(kFirstBlock);
    for (List& list : buffers_) {
        list.reserve(kListReserve);
    }
    pending_.reserve(kListReserve);
    draw_.reserve(kListReserve);
    drawn_.reserve(kListReserve);
}

// The blocks own the records; the lists hold plain pointers, so destroying the blocks releases
// everything.
DirtyRectPool::~DirtyRectPool() = default;

bool DirtyRectPool::Grow(int count) {
    std::unique_ptr<DirtyRect[]> block(new (std::nothrow) DirtyRect[static_cast<size_t>(count)]);
    if (block == nullptr) {
        return false;
    }
    // Pushed from the back so that the block's first record is the first handed out.
    for (int i = count - 1; i >= 0; --i) {
        block[static_cast<size_t>(i)].next = free_;
        free_ = &block[static_cast<size_t>(i)];
    }
    // Moving the block's owner leaves the array where it is, so the free-list pointers into it
    // stay valid, also when blocks_ reallocates.
    blocks_.push_back(std::move(block));
    storeSize_ += count;
    return true;
}

DirtyRect* DirtyRectPool::Alloc(int x, int y, int width, int height) {
    if (free_ == nullptr && !Grow(kGrowBlock)) {
        return nullptr;
    }
    DirtyRect* record = free_;
    // The link is read before the reset below clears it.
    free_ = record->next;
    *record = DirtyRect{};
    record->Set(x, y, width, height);
    return record;
}

// The record must already be out of use: one freed twice would be linked in twice and later handed
// to two holders.
void DirtyRectPool::Free(DirtyRect* record) {
    if (record == nullptr) {
        return;
    }
    *record = DirtyRect{};
    record->next = free_;
    free_ = record;
}

void DirtyRectPool::FreeChain(DirtyRect* chain) {
    while (chain != nullptr) {
        // Free overwrites next, so it is saved first.
        DirtyRect* next = chain->next;
        Free(chain);
        chain = next;
    }
}

int DirtyRectPool::FreeCount() const {
    int count = 0;
    for (const DirtyRect* record = free_; record != nullptr; record = record->next) {
        ++count;
    }
    return count;
}

void DirtyRectPool::SetScreenRect(int x, int y, int width, int height) {
    screen_[0] = x;
    screen_[1] = y;
    screen_[2] = width;
    screen_[3] = height;
}

void DirtyRectPool::FreeList(List& list) {
    for (DirtyRect* record : list) {
        Free(record);
    }
    list.clear();
}

void DirtyRectPool::ClearAll() {
    for (List& list : buffers_) {
        FreeList(list);
    }
    FreeList(pending_);
    FreeList(draw_);
    drawCursor_ = 0;
}

bool DirtyRectPool::FullScreen() const {
    return fullScreenQuery_ != nullptr ? fullScreenQuery_() : gVidMan.IsFullScreen();
}

// Keeps the list free of overlaps, the newest rectangle winning: adding (5,0,10,10) to a list
// holding (0,0,10,10) leaves (0,0,5,10) and (5,0,10,10). Adding the same rectangle again replaces
// the old record with one of age 0, so its stay starts over. The record is made first, so a
// failure leaves the list untouched.
bool DirtyRectPool::AddRect(List& list, int x, int y, int width, int height) {
    DirtyRect* added = Alloc(x, y, width, height);
    if (added == nullptr) {
        return false;
    }
    for (size_t i = 0; i < list.size();) {
        DirtyRect* old = list[i];
        if (!old->Intersects(*added)) {
            ++i;
            continue;
        }
        for (DirtyRect* piece = old->Subtract(*added); piece != nullptr;) {
            DirtyRect* next = piece->next;
            piece->next = nullptr;
            // Appended pieces are visited later by this loop, but they lie outside the new
            // rectangle and are passed over.
            list.push_back(piece);
            piece = next;
        }
        // The index stays put, as the next rectangle moves into this place.
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        Free(old);
    }
    list.push_back(added);
    return true;
}

bool DirtyRectPool::AddDirty(int x, int y, int width, int height) {
    if (width < 1 || height < 1) {
        return false;
    }
    if (FullScreen()) {
        for (List& list : buffers_) {
            AddRect(list, x, y, width, height);
        }
    } else {
        AddRect(buffers_[static_cast<size_t>(current_)], x, y, width, height);
    }
    return true;
}

bool DirtyRectPool::AddDrawn(int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) {
        return false;
    }
    AddRect(draw_, x, y, width, height);
    // The second copy outlives the rebuilding of the draw list, so a later BuildDrawList in the
    // same frame includes this area again.
    AddRect(drawn_, x, y, width, height);
    return true;
}

bool DirtyRectPool::AddPending(int x, int y, int width, int height) {
    DirtyRect* record = Alloc(x, y, width, height);
    if (record == nullptr) {
        return false;
    }
    // Rectangles are kept unmerged, so RemoveLastPending takes back exactly the latest one.
    pending_.push_back(record);
    return true;
}

bool DirtyRectPool::RemoveLastPending() {
    if (pending_.empty()) {
        return false;
    }
    Free(pending_.back());
    pending_.pop_back();
    return true;
}

void DirtyRectPool::ClearPending() {
    FreeList(pending_);
}

void DirtyRectPool::SubtractList(List& target, const List& cutters) {
    for (const DirtyRect* cutter : cutters) {
        for (size_t i = 0; i < target.size();) {
            DirtyRect* rect = target[i];
            // A rectangle wholly inside is dropped without making pieces.
            if (rect->IsInside(*cutter)) {
                target.erase(target.begin() + static_cast<std::ptrdiff_t>(i));
                Free(rect);
            } else if (rect->Intersects(*cutter)) {
                for (DirtyRect* piece = rect->Subtract(*cutter); piece != nullptr;) {
                    DirtyRect* next = piece->next;
                    piece->next = nullptr;
                    // Pieces go to the end of the target, so the cutters that follow can cut them
                    // further.
                    target.push_back(piece);
                    piece = next;
                }
                target.erase(target.begin() + static_cast<std::ptrdiff_t>(i));
                Free(rect);
            } else {
                ++i;
            }
        }
    }
}

void DirtyRectPool::BuildDrawList() {
    FreeList(draw_);
    for (const List* source : {&buffers_[static_cast<size_t>(current_)], &drawn_}) {
        for (const DirtyRect* rect : *source) {
            // Copies are needed because the subtraction below splits and frees records, while the
            // source lists must last. They are appended without merging, so an area in both
            // sources appears twice.
            if (DirtyRect* copy = Alloc(rect->x, rect->y, rect->width, rect->height); copy != nullptr) {
                draw_.push_back(copy);
            }
        }
    }
    SubtractList(draw_, pending_);
    drawCursor_ = 0;
}

bool DirtyRectPool::IsCovered(int x, int y, int width, int height) {
    return IsCoveredFrom(x, y, width, height);
}

// The first pending rectangle that overlaps settles the answer: what it leaves over must be
// covered in turn. With (0,0,10,10) and (10,0,10,10) pending, (5,0,10,10) leaves (10,0,5,10),
// which lies inside the second, so the result is true.
bool DirtyRectPool::IsCoveredFrom(int x, int y, int width, int height) {
    DirtyRect probe;
    probe.Set(x, y, width, height);
    for (const DirtyRect* cover : pending_) {
        if (probe.IsInside(*cover)) {
            return true;
        }
        if (!probe.Intersects(*cover)) {
            continue;
        }
        DirtyRect* pieces = probe.Subtract(*cover);
        bool covered = true;
        // Every piece lies outside this cover, so each recursion has one cover fewer that can cut it.
        for (const DirtyRect* piece = pieces; piece != nullptr && covered; piece = piece->next) {
            covered = IsCoveredFrom(piece->x, piece->y, piece->width, piece->height);
        }
        FreeChain(pieces);
        return covered;
    }
    return false;
}

bool DirtyRectPool::IntersectsDrawList(int x, int y, int width, int height) const {
    return std::any_of(draw_.begin(), draw_.end(),
                       [&](const DirtyRect* rect) { return rect->Intersects(x, y, width, height); });
}

const DirtyRect* DirtyRectPool::FirstDrawRect() {
    drawCursor_ = 0;
    return NextDrawRect();
}

// The record still belongs to the draw list; the pointer must not be used after that list is
// rebuilt or emptied.
const DirtyRect* DirtyRectPool::NextDrawRect() {
    if (drawCursor_ >= draw_.size()) {
        return nullptr;
    }
    return draw_[drawCursor_++];
}

// The buffer index moves first, so the ageing applies to the list that the next frame will use,
// and the other buffer lists keep their ages. A rectangle added at age 0 survives three passes
// over its list and is removed by the fourth.
void DirtyRectPool::FrameStep() {
    if (FullScreen()) {
        current_ = (current_ + 1) % static_cast<int>(buffers_.size());
    }
    FreeList(draw_);
    FreeList(drawn_);
    drawCursor_ = 0;
    List& list = buffers_[static_cast<size_t>(current_)];
    for (size_t i = 0; i < list.size();) {
        DirtyRect* rect = list[i];
        if (rect->age >= kMaxAge) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            Free(rect);
        } else {
            ++rect->age;
            ++i;
        }
    }
}
