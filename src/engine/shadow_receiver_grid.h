#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/engine_math.h"

struct Instance;
struct MeshFace;
struct MeshSurface;

// The scene's shadow-receiving faces sorted into square cells of the ground plane (x, z), so that a
// caster's receiver search looks at the cells around it, nearest first, instead of every face of every
// receiver. Built when the scene is prepared (the only time it allocates, besides a rebuild after a
// receiver was deleted). A face sits in the cell of its centroid, in the first of a few grids of ever wider
// cells (kCellSide, then eight times wider each) whose side is at least its radius, so that a search
// reaches as far as its radius and a cell's side round it and no further whatever the size of the largest
// ground face. Each cell keeps the height range of its centroids and its largest face radius, from which a
// search bounds the distance of any of its faces.
//
// Faces are numbered in the order the casters' search has always visited the receivers (each top-level
// receiver's children first, then the instance), so that among faces equally near the first found still
// wins. The faces, surfaces and instances are the scene's; the grid keeps their addresses and the faces'
// numbers within their surfaces, and checks each surface against its instance's list before reading it.
// The scene marks the grid stale when a receiver is deleted. Main thread only.
class ShadowReceiverGrid {
public:
    static constexpr float kCellSide = 2.0f;   // metres: the finest grid's cells
    static constexpr float kLevelScale = 8.0f; // each grid's cells are this many times wider
    static constexpr int32_t kLevels = 6;
    static constexpr int64_t kMaxCells = int64_t{1} << 20; // a grid's cells are widened to stay within it

    // A receiver face: its surface (an index into the grid's surfaces) and its number there, with a copy of
    // its centroid and radius, so that a search can pass over a face too far away without reading it.
    struct Entry {
        int32_t surface = 0;
        int32_t face = 0;
        Vector3 centroid;
        float radius = 0.0f;
    };
    // A cell that may hold faces in reach of a search, with the least distance across the light any of
    // its faces can have (less its radius).
    struct NearCell {
        float bound = 0.0f;
        int32_t cell = 0;
    };

    // Takes the faces of every surface marked as a shadow receiver in the trees of the given top-level
    // instances, hidden ones included (a search skips what is hidden then).
    void Build(const std::vector<Instance*>& receivers);
    void Clear();
    void MarkStale() { stale_ = true; }
    bool IsStale() const { return stale_; }
    int32_t FaceCount() const { return static_cast<int32_t>(entries_.size()); }
    // The side of the finest grid's cells (0 when it holds no face).
    float CellSide() const { return levels_[0].side; }

    // Starts a search: the surfaces' checks of the last search no longer hold.
    void BeginSearch();
    // The non-empty cells whose faces may lie within radius (plus their own radius) of centre, sorted by
    // the least distance any of their faces can have from the line through centre along light (a unit
    // vector), less the face's radius. None for a centre or radius that is not a finite number.
    std::span<const NearCell> NearestCells(const Vector3& centre, float radius, const Vector3& light);
    // The faces of a cell, in their search order (the face numbers of the entries rise).
    std::span<const Entry> CellFaces(int32_t cell) const;
    // The search number of a face: the order in which the receivers' walk finds it.
    int32_t Order(const Entry* entry) const { return orders_[static_cast<size_t>(entry - entries_.data())]; }
    // The entry's surface when, for this search, it is still one of its instance's surfaces, it is marked as
    // a receiver, none of its instance's tree up to the top is hidden and its centre lies within radius
    // (plus its own radius) of centre; null otherwise. A surface gone from its instance marks the grid
    // stale. Computed once per surface per search.
    const MeshSurface* UsableSurface(const Entry& entry, const Vector3& centre, float radius);
    // The entry's face, or null when its surface no longer has that many faces.
    static const MeshFace* FaceOf(const MeshSurface& surface, const Entry& entry);

private:
    struct Surface {
        const MeshSurface* surface = nullptr;
        const Instance* instance = nullptr;
        uint32_t stamp = 0; // the search its check was made for
        bool usable = false;
    };
    struct Cell {
        float yMin = 0.0f;
        float yMax = 0.0f;
        float maxRadius = 0.0f;
    };
    // One grid: its corner (the least x and z of its centroids), cell side and count, where its cells
    // start among all cells, and its largest face radius.
    struct Level {
        float x0 = 0.0f;
        float z0 = 0.0f;
        float side = 0.0f;
        int32_t columns = 0; // along x
        int32_t rows = 0;    // along z
        int32_t firstCell = 0;
        float maxRadius = 0.0f;
    };
    // A face found by the receivers' walk while building: where it goes and its centroid.
    struct Found {
        Entry entry;
        Vector3 centroid;
        float radius = 0.0f;
    };
    void AddNearCells(const Level& level, const Vector3& centre, float radius, const Vector3& light);
    void AddChildren(Instance* first, std::vector<Found>& found);
    void AddInstance(Instance& instance, std::vector<Found>& found);

    std::vector<Surface> surfaces_;
    std::vector<Entry> entries_;     // by cell, each cell's in search order
    std::vector<int32_t> orders_;    // the search number of each entry
    std::vector<int32_t> cellFirst_; // every grid's cells, + 1: the first entry of each cell
    std::vector<Cell> cells_;
    std::vector<NearCell> near_; // a search's cells, room for every non-empty cell
    Level levels_[kLevels];
    uint32_t stamp_ = 0;
    bool stale_ = false;
};
