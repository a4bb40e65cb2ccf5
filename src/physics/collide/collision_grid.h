#pragma once

#include <climits>
#include <cstdint>
#include <memory>

// The broad phase of the collision world: an 8 x 8 grid of cells over the horizontal (x, z) extent of the
// track's static collision geometry, with one extra outside cell for whatever reaches beyond it. Each cell
// keeps three lists of record pointers: the records stepped on the current all-car tick (moving), the ones
// at rest (resting) and the static geometry (static). The grid never owns a record.
//
// A query visits every record whose bounding sphere touches the query's sphere, once per query even when
// the record sits in several cells: a record takes the query's stamp when it is visited. Main thread only;
// allocates only when a list outgrows its storage, which ResetMoving keeps.

// What the grid reads of a record: its bounding sphere (m, world) and the stamp of the last query that
// visited it.
struct GridRecord {
    // The stamp a record carries before any query visits it; no query is ever given it.
    static constexpr uint32_t kNeverVisited = INT_MAX;

    uint32_t stamp = kNeverVisited;
    float centre[3] = {};
    float radius = 0.0f;
};

class CollisionGrid {
public:
    static constexpr int kCellsPerSide = 8;
    static constexpr int kCellCount = kCellsPerSide * kCellsPerSide;
    // The lists of a cell, in the order a query over moving and resting records scans them.
    enum List : int { kMoving, kResting, kStatic, kListCount };
    // How much a list grows when it is full.
    static constexpr int32_t kGrowth = 8;

    CollisionGrid() = default;
    CollisionGrid(const CollisionGrid&) = delete;
    CollisionGrid& operator=(const CollisionGrid&) = delete;

    // The grid's extent: 8 cells from minimum to maximum on each horizontal axis (m). An axis without width
    // gives no cells per metre on it (every record then falls into its first column).
    void SetExtent(float minX, float maxX, float minZ, float maxZ);
    // Frees every list of every cell; extent and stamp stay.
    void Clear();
    // Empties the moving lists and keeps their storage.
    void ResetMoving();
    // Gives that list of every cell room for at least capacity records, so that adding up to that many
    // never allocates (the moving and resting lists change on the all-car tick).
    void Reserve(List list, int32_t capacity);
    // Adds the record to the list of every cell its square (centre +- radius on x and z) covers.
    void Add(List list, GridRecord* record);
    // Takes the record out of that list in every cell, wherever it is; nothing where it is not.
    void Remove(List list, GridRecord* record);

    // Calls visit(record) once for every record of the lists near the sphere (centre, radius in m): cells
    // with x index ascending, then z index ascending, then the outside cell; in each cell the lists from
    // first to last in array order. A record is near when its sphere and the query's touch or overlap.
    // skip is never visited. Returns the stamp of the next query.
    template <typename Visit>
    uint32_t Query(const float (&centre)[3], float radius, List first, List last, const GridRecord* skip,
                   Visit&& visit);

    // Records in one list of one cell (cells 0..63 x-major, 64 the outside cell), for inspection.
    int32_t CountIn(int cell, List list) const;
    const GridRecord* RecordIn(int cell, List list, int32_t i) const;

    float originX = 0.0f;
    float scaleX = 0.0f; // cells per metre
    float originZ = 0.0f;
    float scaleZ = 0.0f;
    // The stamp the next query gives; it wraps as an unsigned count and skips kNeverVisited.
    uint32_t stamp = 0;

private:
    struct RecordArray {
        int32_t capacity = 0;
        int32_t count = 0;
        std::unique_ptr<GridRecord*[]> items;

        void Add(GridRecord* record);
        void Grow(int32_t newCapacity);
        // Swap-removes the pointer; returns where it was, or count when it is not there.
        int32_t Remove(const GridRecord* record);
        void Free();
    };
    struct Cell {
        RecordArray lists[kListCount];
    };
    // The cells a square covers: x and z index ranges, and whether it reaches beyond the grid.
    struct Range {
        int ixLo;
        int ixHi;
        int izLo;
        int izHi;
        bool outside;
    };

    Range RangeOf(const float (&centre)[3], float radius) const;
    uint32_t NextStamp();
    template <typename Visit>
    void Scan(Cell& cell, const float (&centre)[3], float radius, List first, List last,
              const GridRecord* skip, uint32_t now, Visit& visit);

    Cell cells_[kCellCount];
    Cell outside_;
};

template <typename Visit>
void CollisionGrid::Scan(Cell& cell, const float (&centre)[3], float radius, List first, List last,
                         const GridRecord* skip, uint32_t now, Visit& visit) {
    for (int list = first; list <= last; ++list) {
        const RecordArray& array = cell.lists[list];
        // A visit may add to or take from the lists (a body set moving): the count is read afresh.
        for (int32_t i = 0; i < array.count; ++i) {
            GridRecord* record = array.items[static_cast<size_t>(i)];
            if (record == skip || record->stamp == now) {
                continue;
            }
            const float dx = record->centre[0] - centre[0];
            const float dy = record->centre[1] - centre[1];
            const float dz = record->centre[2] - centre[2];
            const float reach = record->radius + radius;
            if (reach * reach >= dx * dx + dy * dy + dz * dz) {
                record->stamp = now;
                visit(record);
            }
        }
    }
}

template <typename Visit>
uint32_t CollisionGrid::Query(const float (&centre)[3], float radius, List first, List last,
                              const GridRecord* skip, Visit&& visit) {
    const Range range = RangeOf(centre, radius);
    const uint32_t now = stamp;
    for (int ix = range.ixLo; ix <= range.ixHi; ++ix) {
        for (int iz = range.izLo; iz <= range.izHi; ++iz) {
            Scan(cells_[ix * kCellsPerSide + iz], centre, radius, first, last, skip, now, visit);
        }
    }
    if (range.outside) {
        Scan(outside_, centre, radius, first, last, skip, now, visit);
    }
    return NextStamp();
}
