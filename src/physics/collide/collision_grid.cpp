/*
 * Files records by their extent in the x-z plane into a square grid of cells, with one extra cell
 * for whatever reaches beyond the edge. A record is entered in every cell its bounding square
 * overlaps, so one record can turn up in several lists. The lists hold bare pointers and never
 * delete a record, so a record has to be removed before it dies. SetExtent must come before Add,
 * since entries already made are not moved when the extent changes.
 */
#include "physics/collide/collision_grid.h"

#include <algorithm>

#include "core/check.h"

namespace {

// A coordinate's cell index along one axis before clamping: the truncation toward zero of
// (coordinate - origin) x scale, taken as -1 below the grid and 8 beyond it before the conversion, so that a
// far or non-finite coordinate never reaches the integer conversion.
int CellIndex(float coordinate, float origin, float scale) {
    const float cells = (coordinate - origin) * scale;
    // The negated test also catches NaN, for which a plain cells <= -1 would be false.
    if (!(cells > -1.0f)) {
        return -1;
    }
    if (cells >= static_cast<float>(CollisionGrid::kCellsPerSide)) {
        return CollisionGrid::kCellsPerSide;
    }
    return static_cast<int>(cells);
}

} // namespace

void CollisionGrid::RecordArray::Add(GridRecord* record) {
    if (count == capacity) {
        Grow(capacity + kGrowth);
    }
    items[static_cast<size_t>(count++)] = record;
}

void CollisionGrid::RecordArray::Grow(int32_t newCapacity) {
    if (newCapacity <= capacity) {
        return;
    }
    std::unique_ptr<GridRecord*[]> grown(new GridRecord*[static_cast<size_t>(newCapacity)]);
    std::copy(items.get(), items.get() + count, grown.get());
    items = std::move(grown);
    capacity = newCapacity;
}

int32_t CollisionGrid::RecordArray::Remove(const GridRecord* record) {
    for (int32_t i = 0; i < count; ++i) {
        if (items[static_cast<size_t>(i)] == record) {
            // The last entry fills the gap, so order is not kept, and a loop that removes while
            // walking must look at index i again.
            items[static_cast<size_t>(i)] = items[static_cast<size_t>(count - 1)];
            --count;
            return i;
        }
    }
    return count;
}

void CollisionGrid::RecordArray::Free() {
    items.reset();
    capacity = 0;
    count = 0;
}

void CollisionGrid::SetExtent(float minX, float maxX, float minZ, float maxZ) {
    originX = minX;
    originZ = minZ;
    // An extent of -400 to 400 gives 0.01, so x = -150 falls in cell 2. An empty extent gives
    // scale 0, which puts every finite coordinate at index 0 instead of dividing by zero.
    scaleX = maxX > minX ? static_cast<float>(kCellsPerSide) / (maxX - minX) : 0.0f;
    scaleZ = maxZ > minZ ? static_cast<float>(kCellsPerSide) / (maxZ - minZ) : 0.0f;
}

void CollisionGrid::Clear() {
    for (Cell& cell : cells_) {
        for (RecordArray& array : cell.lists) {
            array.Free();
        }
    }
    for (RecordArray& array : outside_.lists) {
        array.Free();
    }
}

void CollisionGrid::Reserve(List list, int32_t capacity) {
    VARONDA_ASSERT(list >= kMoving && list < kListCount, "one of the cell's lists");
    for (Cell& cell : cells_) {
        cell.lists[list].Grow(capacity);
    }
    outside_.lists[list].Grow(capacity);
}

void CollisionGrid::ResetMoving() {
    for (Cell& cell : cells_) {
        // Only the count is reset; the arrays keep their capacity, so refilling the moving lists
        // needs no new allocation until they outgrow it.
        cell.lists[kMoving].count = 0;
    }
    outside_.lists[kMoving].count = 0;
}

CollisionGrid::Range CollisionGrid::RangeOf(const float (&centre)[3], float radius) const {
    const int raw[4] = {
        CellIndex(centre[0] - radius, originX, scaleX), CellIndex(centre[0] + radius, originX, scaleX),
        CellIndex(centre[2] - radius, originZ, scaleZ), CellIndex(centre[2] + radius, originZ, scaleZ)};
    Range range{};
    int clamped[4];
    for (int k = 0; k < 4; ++k) {
        clamped[k] = std::clamp(raw[k], 0, kCellsPerSide - 1);
        // A clamped index that differs from the raw one means the square passes the edge. With the
        // extent -400 to 400, centre 390 and radius 20 give raw 7 and 8, so the record goes into
        // cell 7 and the outside cell.
        range.outside = range.outside || clamped[k] != raw[k];
    }
    range.ixLo = clamped[0];
    range.ixHi = clamped[1];
    range.izLo = clamped[2];
    range.izHi = clamped[3];
    return range;
}

void CollisionGrid::Add(List list, GridRecord* record) {
    VARONDA_ASSERT(record != nullptr, "a grid record");
    const Range range = RangeOf(record->centre, record->radius);
    for (int ix = range.ixLo; ix <= range.ixHi; ++ix) {
        for (int iz = range.izLo; iz <= range.izHi; ++iz) {
            cells_[ix * kCellsPerSide + iz].lists[list].Add(record);
        }
    }
    if (range.outside) {
        outside_.lists[list].Add(record);
    }
}

void CollisionGrid::Remove(List list, GridRecord* record) {
    // Every cell is searched instead of recomputing the range, so removal still works when the
    // record's centre or radius has changed since Add.
    for (Cell& cell : cells_) {
        cell.lists[list].Remove(record);
    }
    outside_.lists[list].Remove(record);
}

uint32_t CollisionGrid::NextStamp() {
    ++stamp;
    // After the counter wraps around, the reserved value is skipped; otherwise a record never
    // visited would look already visited.
    if (stamp == GridRecord::kNeverVisited) {
        ++stamp;
    }
    return stamp;
}

int32_t CollisionGrid::CountIn(int cell, List list) const {
    VARONDA_ASSERT(cell >= 0 && cell <= kCellCount, "cell index 0..64");
    // Index kCellCount selects the outside cell.
    return (cell < kCellCount ? cells_[cell] : outside_).lists[list].count;
}

const GridRecord* CollisionGrid::RecordIn(int cell, List list, int32_t i) const {
    VARONDA_ASSERT(cell >= 0 && cell <= kCellCount, "cell index 0..64");
    const RecordArray& array = (cell < kCellCount ? cells_[cell] : outside_).lists[list];
    return i >= 0 && i < array.count ? array.items[static_cast<size_t>(i)] : nullptr;
}
