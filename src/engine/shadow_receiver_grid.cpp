/*
 * Sorts receiver faces into a stack of x-z cell grids and answers a caster's search from them.
 * Build walks the instance trees into a flat list, picks a grid for each face, sizes the grids,
 * then packs the entries by cell with a counting sort. A search runs in a fixed order: BeginSearch
 * renews the stamp, NearestCells ranks the cells by a lower bound, CellFaces hands out a cell's
 * entries, and UsableSurface must accept an entry before FaceOf reads its face. The spans returned
 * point into the grid's own vectors, so a rebuild or Clear invalidates them.
 */
#include "engine/shadow_receiver_grid.h"

#include <algorithm>
#include <cmath>

#include "engine/instance.h"
#include "engine/mesh_surface.h"

namespace {

bool Finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Tests the instance's own flag only; UsableSurface climbs the parents to find one hidden higher
// up.
bool IsHiddenReceiver(const Instance* instance) {
    return (instance->flags & Instance::kFlagHidden) != 0;
}

// The cell of a coordinate along one side of the grid, clamped to the grid (done in double, where a far
// coordinate cannot overflow the conversion).
int32_t CellOf(double offset, float side, int32_t count) {
    // With side 2, an offset of 5.3 gives cell 2, and an offset of -1 gives cell -1, which the
    // clamp below turns into 0.
    const double cell = std::floor(offset / static_cast<double>(side));
    return static_cast<int32_t>(std::clamp(cell, 0.0, static_cast<double>(count - 1)));
}

} // namespace

// The search stamp is left running: surfaces added afterwards start at stamp 0, so once a search
// has begun they differ from it and get checked.
void ShadowReceiverGrid::Clear() {
    surfaces_.clear();
    entries_.clear();
    orders_.clear();
    cellFirst_.clear();
    cells_.clear();
    near_.clear();
    for (Level& level : levels_) {
        level = Level{};
    }
    // Build starts with Clear, so a rebuild also lifts the stale mark.
    stale_ = false;
}

void ShadowReceiverGrid::Build(const std::vector<Instance*>& receivers) {
    Clear();
    // The casters' walk: a top-level receiver's chain of children, then the instance itself.
    std::vector<Found> found;
    for (Instance* top : receivers) {
        if (top == nullptr) {
            continue;
        }
        if (top->firstChild != nullptr) {
            AddChildren(top->firstChild, found);
        }
        AddInstance(*top, found);
    }
    // Without faces all levels keep 0 columns and entries_ stays empty, which NearestCells and
    // CellFaces answer with empty spans.
    if (found.empty()) {
        return;
    }
    // Each face's grid: the first whose cells are at least as wide as the face's radius.
    std::vector<uint8_t> levelOf(found.size());
    float least[kLevels][2] = {};
    float most[kLevels][2] = {};
    bool used[kLevels] = {};
    for (size_t i = 0; i < found.size(); ++i) {
        const Found& f = found[i];
        int32_t k = 0;
        // A radius of 2 stays in grid 0, a radius of 10 goes to grid 1 (side 16). The last grid
        // takes whatever is larger still, even a face wider than its cells.
        for (float side = kCellSide; k + 1 < kLevels && f.radius > side; side *= kLevelScale) {
            ++k;
        }
        levelOf[i] = static_cast<uint8_t>(k);
        // The extent starts from the first centroid; starting from the zeros would stretch the
        // grid to the world's origin.
        if (!used[k]) {
            used[k] = true;
            least[k][0] = most[k][0] = f.centroid.x;
            least[k][1] = most[k][1] = f.centroid.z;
        }
        least[k][0] = std::min(least[k][0], f.centroid.x);
        most[k][0] = std::max(most[k][0], f.centroid.x);
        least[k][1] = std::min(least[k][1], f.centroid.z);
        most[k][1] = std::max(most[k][1], f.centroid.z);
        levels_[k].maxRadius = std::max(levels_[k].maxRadius, f.radius);
    }
    size_t cellCount = 0;
    double side = kCellSide;
    // The side grows in the loop header so that a skipped, unused grid still advances it for the
    // next one.
    for (int32_t k = 0; k < kLevels; side *= kLevelScale, ++k) {
        Level& level = levels_[k];
        if (!used[k]) {
            continue;
        }
        // Receivers spread over a very large area get wider cells rather than millions of them.
        const double width = static_cast<double>(most[k][0]) - static_cast<double>(least[k][0]);
        const double depth = static_cast<double>(most[k][1]) - static_cast<double>(least[k][1]);
        double levelSide = side;
        // For an extent of 4000 by 4000 and side 2 there would be 2001 x 2001 = 4,004,001 cells,
        // above the limit of 1,048,576; at side 4 there are 1001 x 1001 = 1,002,001 and the loop
        // ends. Widening keeps the side at least as large as before, so the choice of grid made
        // above still holds.
        while ((std::floor(width / levelSide) + 1.0) * (std::floor(depth / levelSide) + 1.0) >
               static_cast<double>(kMaxCells)) {
            levelSide *= 2.0;
        }
        level.side = static_cast<float>(levelSide);
        level.columns = static_cast<int32_t>(std::floor(width / levelSide)) + 1;
        level.rows = static_cast<int32_t>(std::floor(depth / levelSide)) + 1;
        level.x0 = least[k][0];
        level.z0 = least[k][1];
        level.firstCell = static_cast<int32_t>(cellCount);
        cellCount += static_cast<size_t>(level.columns) * static_cast<size_t>(level.rows);
    }

    std::vector<int32_t> cellOfFace(found.size());
    // Counts are gathered one place to the right, so that the running sum turns them into starts:
    // cells with 2, 0 and 3 faces give 0, 2, 0, 3 and then 0, 2, 2, 5. The extra element closes
    // the last cell's range.
    cellFirst_.assign(cellCount + 1, 0);
    cells_.assign(cellCount, Cell{});
    for (size_t i = 0; i < found.size(); ++i) {
        const Found& f = found[i];
        const Level& level = levels_[levelOf[i]];
        const int32_t column =
            CellOf(static_cast<double>(f.centroid.x) - level.x0, level.side, level.columns);
        const int32_t row = CellOf(static_cast<double>(f.centroid.z) - level.z0, level.side, level.rows);
        const int32_t cell = level.firstCell + row * level.columns + column;
        cellOfFace[i] = cell;
        Cell& c = cells_[static_cast<size_t>(cell)];
        // The first face of a cell sets its height range outright, since merging with the zeroed
        // Cell would pull the range to height 0.
        if (cellFirst_[static_cast<size_t>(cell) + 1]++ == 0) {
            c = Cell{f.centroid.y, f.centroid.y, f.radius};
        } else {
            c.yMin = std::min(c.yMin, f.centroid.y);
            c.yMax = std::max(c.yMax, f.centroid.y);
            c.maxRadius = std::max(c.maxRadius, f.radius);
        }
    }
    size_t occupied = 0;
    for (size_t cell = 0; cell < cellCount; ++cell) {
        occupied += cellFirst_[cell + 1] > 0 ? 1 : 0;
        cellFirst_[cell + 1] += cellFirst_[cell];
    }
    // Placed in the walk's order, so that each cell's faces keep it.
    entries_.resize(found.size());
    orders_.resize(found.size());
    // A separate copy of the starts is advanced while placing; cellFirst_ itself must keep them
    // for the searches.
    std::vector<int32_t> next(cellFirst_.begin(), cellFirst_.end() - 1);
    for (size_t i = 0; i < found.size(); ++i) {
        const auto slot = static_cast<size_t>(next[static_cast<size_t>(cellOfFace[i])]++);
        entries_[slot] = found[i].entry;
        orders_[slot] = static_cast<int32_t>(i);
    }
    // A search lists an occupied cell at most once, so NearestCells never has to grow this vector.
    near_.reserve(occupied);
}

// Goes forward through the siblings for their subtrees, then backward to add the siblings
// themselves. For children A and B, where B has a child C, the order is C, B, A. Changing it
// changes the face numbers that settle ties.
void ShadowReceiverGrid::AddChildren(Instance* first, std::vector<Found>& found) {
    Instance* last = nullptr;
    for (Instance* child = first; child != nullptr; child = child->nextSibling) {
        if (child->firstChild != nullptr) {
            AddChildren(child->firstChild, found);
        }
        last = child;
    }
    for (Instance* child = last; child != nullptr;
         child = child == first ? nullptr : child->previousSibling) {
        AddInstance(*child, found);
    }
}

void ShadowReceiverGrid::AddInstance(Instance& instance, std::vector<Found>& found) {
    for (const MeshSurface* s = instance.firstSurface; s != nullptr; s = s->next) {
        if ((s->flags & MeshSurface::kFlagShadowReceiver) == 0) {
            continue;
        }
        const auto surface = static_cast<int32_t>(surfaces_.size());
        surfaces_.push_back(Surface{s, &instance, 0, false});
        const auto faceCount = static_cast<int32_t>(s->faces.size());
        for (int32_t i = 0; i < faceCount; ++i) {
            const MeshFace& face = s->faces[static_cast<size_t>(i)];
            // A face whose place is not a number could never pass a search's distance tests.
            if (Finite(face.centroid) && std::isfinite(face.radius)) {
                // The entry keeps the radius as the mesh has it, while the copy used for choosing
                // a grid and for the cell maxima is held at 0 or more.
                found.push_back(Found{Entry{surface, i, face.centroid, face.radius}, face.centroid,
                                      std::max(face.radius, 0.0f)});
            }
        }
    }
}

// Must precede the first UsableSurface call: a fresh surface and a fresh grid both have stamp 0,
// which would read as already checked and not usable.
void ShadowReceiverGrid::BeginSearch() {
    // After four billion searches a stamp comes round again: every surface is checked anew.
    if (++stamp_ == 0) {
        for (Surface& s : surfaces_) {
            s.stamp = 0;
        }
        stamp_ = 1;
    }
}

std::span<const ShadowReceiverGrid::NearCell>
ShadowReceiverGrid::NearestCells(const Vector3& centre, float radius, const Vector3& light) {
    near_.clear();
    // The negated comparison also rejects a NaN radius, for which every comparison is false.
    if (entries_.empty() || !Finite(centre) || !Finite(light) || !(radius >= 0.0f) ||
        !std::isfinite(radius)) {
        return {};
    }
    for (const Level& level : levels_) {
        if (level.columns > 0) {
            AddNearCells(level, centre, radius, light);
        }
    }
    // Equal bounds fall back to the cell number, so the order does not depend on the sort.
    std::sort(near_.begin(), near_.end(), [](const NearCell& a, const NearCell& b) {
        return a.bound < b.bound || (a.bound == b.bound && a.cell < b.cell);
    });
    return {near_.data(), near_.size()};
}

// The grid's non-empty cells whose faces may lie within reach, with their bounds.
void ShadowReceiverGrid::AddNearCells(const Level& level, const Vector3& centre, float radius,
                                      const Vector3& light) {
    // A centroid can lie outside the search radius by its face's own radius. With radius 10,
    // largest radius 2 and a centre 20 from the corner, cells of side 2 are visited from column 4
    // (offset 8) to column 16 (offset 32).
    const double reach = static_cast<double>(radius) + level.maxRadius;
    const double left = static_cast<double>(centre.x) - reach - level.x0;
    const double right = static_cast<double>(centre.x) + reach - level.x0;
    const double near = static_cast<double>(centre.z) - reach - level.z0;
    const double far = static_cast<double>(centre.z) + reach - level.z0;
    const double side = level.side;
    if (right < 0.0 || far < 0.0 || left >= side * level.columns || near >= side * level.rows) {
        return;
    }
    const int32_t column0 = CellOf(left, level.side, level.columns);
    const int32_t column1 = CellOf(right, level.side, level.columns);
    const int32_t row0 = CellOf(near, level.side, level.rows);
    const int32_t row1 = CellOf(far, level.side, level.rows);
    const float half = 0.5f * level.side;
    for (int32_t row = row0; row <= row1; ++row) {
        for (int32_t column = column0; column <= column1; ++column) {
            const int32_t cell = level.firstCell + row * level.columns + column;
            const auto index = static_cast<size_t>(cell);
            if (cellFirst_[index] == cellFirst_[index + 1]) {
                continue;
            }
            const Cell& c = cells_[index];
            // The cell's centroids lie in a box; its faces within their radius of it.
            const Vector3 middle{level.x0 + (static_cast<float>(column) + 0.5f) * level.side,
                                 0.5f * (c.yMin + c.yMax),
                                 level.z0 + (static_cast<float>(row) + 0.5f) * level.side};
            const float halfY = 0.5f * (c.yMax - c.yMin);
            // The farthest a centroid can be from the middle of its cell's box.
            const float halfDiagonal = std::sqrt(2.0f * half * half + halfY * halfY);
            const Vector3 d{middle.x - centre.x, middle.y - centre.y, middle.z - centre.z};
            const float squared = d.x * d.x + d.y * d.y + d.z * d.z;
            const float distance = std::sqrt(squared);
            // Rounding must never make a bound larger than a face's own distance: a hair is taken off.
            const float slack = 1.0e-5f * (distance + halfDiagonal) + 1.0e-3f;
            // Drops cells in the corners of the visited square, and those too far above or below,
            // using the cell's own largest radius instead of the grid's.
            if (distance - halfDiagonal - slack > radius + c.maxRadius) {
                continue;
            }
            const float along = d.x * light.x + d.y * light.y + d.z * light.z;
            // Pythagoras with the unit light vector; rounding can make the difference slightly
            // negative, hence the floor at 0 before the root.
            const float across = std::sqrt(std::max(squared - along * along, 0.0f));
            // The line may pass through the box, so the centroid distance is floored at 0 before
            // the radius comes off, and a bound can be negative. At 10 across and 10 away, with a
            // half diagonal of 1.414 and largest radius 1, the bound is about 7.58.
            near_.push_back(NearCell{std::max(across - halfDiagonal, 0.0f) - c.maxRadius - slack, cell});
        }
    }
}

std::span<const ShadowReceiverGrid::Entry> ShadowReceiverGrid::CellFaces(int32_t cell) const {
    if (cell < 0 || static_cast<size_t>(cell) + 1 >= cellFirst_.size()) {
        return {};
    }
    const auto first = static_cast<size_t>(cellFirst_[static_cast<size_t>(cell)]);
    const auto last = static_cast<size_t>(cellFirst_[static_cast<size_t>(cell) + 1]);
    return {entries_.data() + first, last - first};
}

const MeshSurface* ShadowReceiverGrid::UsableSurface(const Entry& entry, const Vector3& centre,
                                                     float radius) {
    if (entry.surface < 0 || static_cast<size_t>(entry.surface) >= surfaces_.size()) {
        return nullptr;
    }
    Surface& s = surfaces_[static_cast<size_t>(entry.surface)];
    // The first entry of a surface in a search does the full check; later ones reuse the answer,
    // so centre and radius must stay the same until the next BeginSearch.
    if (s.stamp != stamp_) {
        s.stamp = stamp_;
        s.usable = false;
        bool listed = false;
        // Compares addresses only, because a surface gone from the list may no longer be readable.
        // The instance itself is read here and so must still exist.
        for (const MeshSurface* m = s.instance->firstSurface; m != nullptr && !listed; m = m->next) {
            listed = m == s.surface;
        }
        if (!listed) {
            stale_ = true;
            return nullptr;
        }
        bool hidden = false;
        for (const Instance* i = s.instance; i != nullptr && !hidden; i = i->parent) {
            hidden = IsHiddenReceiver(i);
        }
        const Vector3& c = s.surface->center;
        const float reach = radius + s.surface->radius;
        const Vector3 d{c.x - centre.x, c.y - centre.y, c.z - centre.z};
        // The reach is tested for its sign because squaring a negative one would let surfaces
        // pass.
        s.usable = !hidden && (s.surface->flags & MeshSurface::kFlagShadowReceiver) != 0 && reach >= 0.0f &&
                   d.x * d.x + d.y * d.y + d.z * d.z <= reach * reach;
    }
    return s.usable ? s.surface : nullptr;
}

// The number is checked against the present face count, since the mesh may have changed after
// Build; pass the surface that UsableSurface returned for the same entry.
const MeshFace* ShadowReceiverGrid::FaceOf(const MeshSurface& surface, const Entry& entry) {
    return entry.face >= 0 && static_cast<size_t>(entry.face) < surface.faces.size()
               ? &surface.faces[static_cast<size_t>(entry.face)]
               : nullptr;
}
