/*
 * Turns a ground mesh into quadratic height patches and a balanced binary tree over them in plan,
 * and finds the patch for a query point. Build first sets the grid's origin and cell width, then
 * splits the triangle list recursively along the best-scoring directions, fitting one patch per
 * triangle in the leaves, and links patches across shared edges. Last, it stores for each grid
 * cell the deepest node that still covers the whole cell. A query tries the neighbours of its hint
 * patch, then walks down from its cell's node. Patches and nodes are referred to by array index,
 * with -1 for none.
 */
#include "physics/ground/hat_tree.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/config.h"
#include "core/math_helpers.h"
#include "core/text_file.h"
#include "core/trace_log.h"
#include "physics/ground/hat_records.h"

namespace {

// A quadratic that misses a corner by more than this (m) gives way to a plane.
constexpr double kCornerTolerance = 0.001;
// Lists up to this long are sorted whole when split: their sides may be leaves.
constexpr uint32_t kSortedSplitLimit = 5;
// Start values of the split ranges and of the best split score.
constexpr float kRangeStart = 1.7014117e38f;
constexpr float kBoundsStart = 3.4028235e38f;

// Compares the patch with the three corner heights only, not the mid heights. The negated <= also
// counts a NaN height as a miss, so coefficients spoiled by a failed solve lead to the plane.
bool CornerMissed(const HatPoly& patch, const HatFitInput& in) {
    for (int j = 0; j < 3; ++j) {
        if (!(std::fabs(patch.HeightAt(in.x[j], in.z[j]) - in.height[j]) <= kCornerTolerance)) {
            return true;
        }
    }
    return false;
}

} // namespace

// --- patches --------------------------------------------------------------------------------------------

bool HatPoly::Fit(const HatFitInput& in, const GroundMaterial* groundMaterial, int16_t index,
                  uint8_t overlapMark, bool subtractSink) {
    // Edge lines, inside on the side of the opposite corner, longest first (equal lengths keep their order).
    double lines[3][3];
    double lengths[3];
    for (int j = 0; j < 3; ++j) {
        const int k = (j + 1) % 3;
        const int o = (j + 2) % 3;
        // The line is a * x + b * z = offset, flipped where needed so that points inside give a *
        // x + b * z >= offset. For A = (0, 0), B = (0, 1), C = (1, 0) in (x, z), edge A-B first
        // gives a = -1, b = 0, offset = 0; C yields -1, below the offset, so the signs turn and
        // the inside becomes x >= 0.
        double a = in.z[j] - in.z[k];
        double b = in.x[k] - in.x[j];
        double offset = b * in.z[j] + a * in.x[j];
        if (offset > a * in.x[o] + b * in.z[o]) {
            a = -a;
            b = -b;
            offset = -offset;
        }
        lines[j][0] = a;
        lines[j][1] = b;
        lines[j][2] = offset;
        // The squared edge length, which is enough for sorting. The lines themselves are not
        // normalised.
        lengths[j] = a * a + b * b;
    }
    int order[3] = {0, 1, 2};
    // After this sort the rows of edge no longer follow the corner order A-B, B-C, C-A, so they
    // must not be matched by index with the tree's neighbour entries, which do.
    std::stable_sort(order, order + 3, [&](int l, int r) { return lengths[l] > lengths[r]; });
    for (int j = 0; j < 3; ++j) {
        for (int k = 0; k < 3; ++k) {
            edge[j][k] = static_cast<float>(lines[order[j]][k]);
        }
    }

    // Set before anything can fail, so a patch without a surface still carries its material and
    // overlap mark.
    material = groundMaterial;
    materialIndex = index;
    overlap = overlapMark;
    // Corners without plan area give no surface (only a damaged cache holds them).
    const double area = (in.x[1] - in.x[0]) * (in.z[2] - in.z[0]) - (in.x[2] - in.x[0]) * (in.z[1] - in.z[0]);
    // Twice the signed plan area: zero for corners on one line. NaN passes the comparison with
    // zero, hence the separate finiteness test. On this return the coefficients c are left as they
    // were.
    if (!(area != 0.0 && std::isfinite(area))) {
        TRACE(1, "Gaussian elimination for HAT poly failed twice");
        return false;
    }

    // The equations are solved in coordinates relative to corner A and scaled by the triangle's size, which
    // keeps them well conditioned far from the world's origin; the solution is then expanded into the world
    // form h(x, z).
    const double x0 = in.x[0];
    const double z0 = in.z[0];
    double size = 0.0;
    for (int j = 1; j < 3; ++j) {
        // The largest x or z distance of B or C from A, so the scaled coordinates below lie
        // between -1 and 1.
        size = std::max({size, std::fabs(in.x[j] - x0), std::fabs(in.z[j] - z0)});
    }
    const double scale = size > 0.0 ? size : 1.0;
    double px[6];
    double pz[6];
    double ph[6];
    // Equations 0 to 2 are the corners, 3 to 5 the edge middles. Middle 3 + j lies between corners
    // j and j + 1, the order in which in.mid holds its heights.
    for (int j = 0; j < 3; ++j) {
        const int k = (j + 1) % 3;
        px[j] = (in.x[j] - x0) / scale;
        pz[j] = (in.z[j] - z0) / scale;
        ph[j] = in.height[j];
        px[3 + j] = ((in.x[j] + in.x[k]) * 0.5 - x0) / scale;
        pz[3 + j] = ((in.z[j] + in.z[k]) * 0.5 - z0) / scale;
        ph[3 + j] = in.mid[j];
    }
    double quadratic[6][7];
    double* rows[6];
    for (int i = 0; i < 6; ++i) {
        const double u = px[i];
        const double w = pz[i];
        // One equation per node, with the unknowns in the order u², w², u * w, u, w, 1 and the
        // node's height as the right-hand side. The expansion into c below relies on this order.
        const double row[7] = {u * u, w * w, u * w, u, w, 1.0, ph[i]};
        std::memcpy(quadratic[i], row, sizeof row);
        rows[i] = quadratic[i];
    }
    // A failed solve is only traced. Whatever stands in the last column is still expanded, and
    // CornerMissed then decides whether the plane replaces it.
    if (SolveLinearSystem(rows, 6) != 0) {
        TRACE(1, "Gaussian elimination for HAT poly failed once");
    }
    {
        // Undoes the scaling first (twice for the second-degree terms), then the shift to corner
        // A. With x0 = 100, a0 = 1 and the rest 0, c[0] = 1, c[3] = -200 and c[5] = 10000, so x =
        // 103 gives 10609 - 20600 + 10000 = 9, the square of 3.
        const double a0 = quadratic[0][6] / (scale * scale);
        const double a1 = quadratic[1][6] / (scale * scale);
        const double a2 = quadratic[2][6] / (scale * scale);
        const double a3 = quadratic[3][6] / scale;
        const double a4 = quadratic[4][6] / scale;
        const double a5 = quadratic[5][6];
        c[0] = a0;
        c[1] = a1;
        c[2] = a2;
        c[3] = a3 - 2.0 * a0 * x0 - a2 * z0;
        c[4] = a4 - 2.0 * a1 * z0 - a2 * x0;
        c[5] = a5 - a3 * x0 - a4 * z0 + a0 * x0 * x0 + a1 * z0 * z0 + a2 * x0 * z0;
    }
    bool fitted = true;
    // Tested on the expanded world form, so precision lost in the expansion counts too.
    if (CornerMissed(*this, in)) {
        double plane[3][4];
        double* planeRows[3];
        for (int i = 0; i < 3; ++i) {
            const double row[4] = {px[i], pz[i], 1.0, ph[i]};
            std::memcpy(plane[i], row, sizeof row);
            planeRows[i] = plane[i];
        }
        // The plane goes through the three corners and ignores the mid heights. If this solve
        // fails as well, c keeps the rejected quadratic and the caller gets false.
        if (SolveLinearSystem(planeRows, 3) != 0) {
            TRACE(1, "Gaussian elimination for HAT poly failed twice");
            fitted = false;
        } else {
            const double a3 = plane[0][3] / scale;
            const double a4 = plane[1][3] / scale;
            c[0] = 0.0;
            c[1] = 0.0;
            c[2] = 0.0;
            c[3] = a3;
            c[4] = a4;
            c[5] = plane[2][3] - a3 * x0 - a4 * z0;
        }
    }
    // Must come after CornerMissed, which compares with the heights before the sink is taken off.
    // Done earlier, a sink of more than a millimetre would look like a missed corner.
    if (subtractSink && groundMaterial != nullptr) {
        c[5] -= groundMaterial->sink;
    }
    return fitted;
}

// --- the tree -------------------------------------------------------------------------------------------

HatTree::HatTree() {
    FillDirections();
    Clear();
}

// Direction k weighs x by s[k] and z by s[7 - k], so one sine table serves both axes: direction 0
// has the weights (0, 1), direction 7 has (1, 0). The second row of each table is the mirrored
// set, with the z weight negated.
void HatTree::FillDirections() {
    float s[8];
    for (int k = 0; k < 7; ++k) {
        s[k] = static_cast<float>(std::sin(k * M_PI / kDirections));
    }
    s[7] = 1.0f;
    for (int k = 0; k < 8; ++k) {
        dirX_[0][k] = s[k];
        dirX_[1][k] = s[k];
        dirZ_[0][k] = s[7 - k];
        dirZ_[1][k] = -s[7 - k];
    }
}

// Swapping with empty vectors gives their memory back, which clear() would not do. A grid filled
// with -1 sends no query into the emptied node array.
void HatTree::Clear() {
    std::vector<HatPoly>().swap(patches_);
    std::vector<int32_t>().swap(neighbours_);
    std::vector<HatNode>().swap(nodes_);
    originX_ = 0.0;
    inverseWidthX_ = 0.0;
    originZ_ = 0.0;
    inverseWidthZ_ = 0.0;
    std::fill(std::begin(grid_), std::end(grid_), -1);
}

// Gives the exact node count of the tree BuildNode makes for n triangles, so the node array can be
// sized once. Five triangles split into 2 and 3, and the 3 into 1 and 2: three leaves and two
// inner nodes, N(5) = 5. For odd n it makes no difference which side gets the extra triangle.
int64_t HatTree::CountNodes(int64_t n) {
    // N(0) = 0, N(1) = N(2) = 1, N(n) = N(n - n div 2) + N(n div 2) + 1. The values needed at each level are
    // two neighbours, so the pair (N(n), N(n + 1)) follows from the pair at n div 2.
    struct Pair {
        int64_t at, next;
    };
    auto pairOf = [](auto& self, int64_t m) -> Pair {
        if (m <= 0) {
            return {0, 1};
        }
        if (m == 1) {
            return {1, 1};
        }
        // Needs its own case because two triangles share one leaf: the general rule would give
        // N(2) = 3.
        if (m == 2) {
            return {1, 3};
        }
        const Pair half = self(self, m / 2); // N(h), N(h + 1) with h = m div 2
        if (m % 2 == 0) {
            return {2 * half.at + 1, half.next + half.at + 1};
        }
        return {half.next + half.at + 1, 2 * half.next + 1};
    };
    return n <= 0 ? 0 : pairOf(pairOf, n).at;
}

// Rounds to the nearest cell, since origin is the centre of cell 0 rather than its edge. The range
// is checked while the value is still a double, because converting an out-of-range double to int
// is undefined; NaN fails the check and gives -1.
int HatTree::CellOf(double v, double origin, double inverseWidth) {
    const double cell = std::nearbyint((v - origin) * inverseWidth);
    return cell >= 0.0 && cell < kGridSize ? static_cast<int>(cell) : -1;
}

// Uses query.patch both ways: on entry it is the hint, after the walk it holds the result. The
// neighbour shortcut is taken only between patches without an overlap mark, because where patches
// overlap the first hit need not be the only one, and the walk has to test them all.
const HatPoly* HatTree::SearchPastHint(HatQuery& query) const {
    const int32_t hint = query.patch;
    if (hint >= 0 && hint < PatchCount() && patches_[static_cast<size_t>(hint)].overlap == 0) {
        // The hint itself failed its test (GetHeight's): its neighbours are tried.
        for (int edge = 0; edge < 3; ++edge) {
            const int32_t next = neighbours_[static_cast<size_t>(hint) * 3 + static_cast<size_t>(edge)];
            if (next >= 0 && patches_[static_cast<size_t>(next)].overlap == 0 &&
                patches_[static_cast<size_t>(next)].Test(query, next)) {
                return &patches_[static_cast<size_t>(next)];
            }
        }
    }
    // The old hint must go before the walk, or a walk without a hit would return it as the result.
    query.patch = -1;
    const int ix = CellOf(query.x, originX_, inverseWidthX_);
    const int iz = CellOf(query.z, originZ_, inverseWidthZ_);
    if (ix >= 0 && iz >= 0) {
        const int32_t entry = grid_[ix * kGridSize + iz];
        if (entry >= 0) {
            Walk(entry, query, static_cast<float>(query.x), static_cast<float>(query.z));
        }
    }
    return query.patch >= 0 ? &patches_[static_cast<size_t>(query.patch)] : nullptr;
}

// Visits every leaf below node whose ranges hold the point and does not stop at a hit, since
// overlapping patches can lie in several leaves. The outcome is left in query by the patches'
// Test.
void HatTree::Walk(int32_t node, HatQuery& query, float x, float z) const {
    // The point's projection on every direction and mirror flag, once per walk.
    float projection[2][8];
    for (int f = 0; f < 2; ++f) {
        for (int k = 0; k < 8; ++k) {
            projection[f][k] = Project(k, f, x, z);
        }
    }
    // Child 0 is walked before child 1; a child 1 still to walk waits here. The tree is at most
    // kMaxWalkDepth deep (a balanced tree over the largest cache), so the stack never overflows.
    int32_t pending[kMaxWalkDepth];
    int depth = 0;
    for (;;) {
        const HatNode& n = nodes_[static_cast<size_t>(node)];
        // Negative kinds are leaves and link is then a patch index. Otherwise kind is the mirror
        // flag (0 or 1) and link the first of two adjacent children.
        if (n.kind < 0) {
            patches_[static_cast<size_t>(n.link)].Test(query, n.link);
            if (n.kind == HatNode::kLeafTwo) {
                patches_[static_cast<size_t>(n.link) + 1].Test(query, n.link + 1);
            }
            if (depth == 0) {
                return;
            }
            node = pending[--depth];
            continue;
        }
        const float p = projection[n.kind][n.direction];
        const HatNode* children = &nodes_[static_cast<size_t>(n.link)];
        // The bounds are inclusive, so a point on a patch's outermost corner is still found. Both
        // children can match because their ranges may overlap. A NaN projection fails the first
        // test but passes the second, so such a walk follows a single path and ends.
        const bool first = children[0].lo <= p && p <= children[0].hi;
        const bool second = !(p < children[1].lo || p > children[1].hi);
        if (first) {
            if (second) {
                pending[depth++] = n.link + 1;
            }
            node = n.link;
        } else if (second) {
            node = n.link + 1;
        } else if (depth == 0) {
            return;
        } else {
            node = pending[--depth];
        }
    }
}

// --- entry grid -----------------------------------------------------------------------------------------

void HatTree::ComputeGridBounds(const HatMesh& mesh) {
    // The corners alone give the bounds, as mid nodes lie between them.
    double xMin = kBoundsStart, xMax = -kBoundsStart, zMin = kBoundsStart, zMax = -kBoundsStart;
    for (const HatVertex& v : mesh.corners.vertices) {
        xMin = std::min<double>(xMin, v.x);
        xMax = std::max<double>(xMax, v.x);
        zMin = std::min<double>(zMin, v.z);
        zMax = std::max<double>(zMax, v.z);
    }
    const double w = (xMax - xMin) / kGridSize;
    // The origin is the centre of the first cell, as CellOf expects. With xMin = 0 and w = 10 it
    // is 5, and x = 12 gives 0.7, rounded to cell 1, which covers 10 to 20. A mesh with no extent
    // along an axis gets an inverse width of 0, which puts every finite coordinate in cell 0.
    originX_ = xMin + w * 0.5;
    inverseWidthX_ = w != 0.0 ? 1.0 / w : 0.0;
    const double d = (zMax - zMin) / kGridSize;
    originZ_ = zMin + d * 0.5;
    inverseWidthZ_ = d != 0.0 ? 1.0 / d : 0.0;
}

// Descends from the root while the box can touch only one child, so that a walk from the returned
// node skips the levels that every point of the cell would pass alike. Returns a leaf, the first
// node where both children are possible, or -1 when the box misses both.
int32_t HatTree::FindBoxNode(const float (&cornerX)[4], const float (&cornerZ)[4]) const {
    int32_t node = 0;
    for (;;) {
        const HatNode& n = nodes_[static_cast<size_t>(node)];
        if (n.kind < 0) {
            return node;
        }
        float p[4];
        for (int i = 0; i < 4; ++i) {
            p[i] = Project(n.direction, n.kind, cornerX[i], cornerZ[i]);
        }
        // A projection is linear, so the box spans exactly the range of its four corners. It
        // misses a child only if all four lie on the same side; corners on both sides mean the box
        // crosses the range.
        auto misses = [&p](const HatNode& child) {
            return (p[0] < child.lo && p[1] < child.lo && p[2] < child.lo && p[3] < child.lo) ||
                   (p[0] > child.hi && p[1] > child.hi && p[2] > child.hi && p[3] > child.hi);
        };
        const bool missFirst = misses(nodes_[static_cast<size_t>(n.link)]);
        const bool missSecond = misses(nodes_[static_cast<size_t>(n.link) + 1]);
        if (missFirst && missSecond) {
            return -1;
        }
        if (missFirst) {
            node = n.link + 1;
        } else if (missSecond) {
            node = n.link;
        } else {
            return node;
        }
    }
}

// Needs the grid bounds and the finished nodes. Without nodes every entry stays -1.
void HatTree::FillGrid() {
    std::fill(std::begin(grid_), std::end(grid_), -1);
    if (nodes_.empty()) {
        return;
    }
    const double w = inverseWidthX_ != 0.0 ? 1.0 / inverseWidthX_ : 0.0;
    const double d = inverseWidthZ_ != 0.0 ? 1.0 / inverseWidthZ_ : 0.0;
    for (int i = 0; i < kGridSize; ++i) {
        // Half a cell to each side, because the origin is a cell centre. The index i * kGridSize +
        // j must match the one SearchPastHint uses.
        const float x0 = static_cast<float>((i - 0.5) * w + originX_);
        const float x1 = static_cast<float>((i + 0.5) * w + originX_);
        for (int j = 0; j < kGridSize; ++j) {
            const float z0 = static_cast<float>((j - 0.5) * d + originZ_);
            const float z1 = static_cast<float>((j + 0.5) * d + originZ_);
            const float cornerX[4] = {x0, x1, x0, x1};
            const float cornerZ[4] = {z0, z0, z1, z1};
            grid_[i * kGridSize + j] = FindBoxNode(cornerX, cornerZ);
        }
    }
}

// --- construction ---------------------------------------------------------------------------------------

struct HatTree::SplitEntry {
    // A triangle's extent along the tried direction, and in mean the projection of its centroid,
    // by which the list is ordered.
    float min;
    float max;
    float mean;
    uint32_t triangle;
};

struct HatTree::BuildState {
    HatMesh* mesh = nullptr;
    GroundMaterials materials;
    HatRecordWriter* writer = nullptr;
    // Plan corners of every triangle (x, z of A, B, C), for the projections.
    std::vector<float> plan;
    // The triangles of every node's list: a node owns a range; its children split it.
    std::vector<uint32_t> order;
    // Parallel to order: FindSplit overwrites the entries of the range it is given, and BuildNode
    // reads them back to reorder the same range.
    std::vector<SplitEntry> entries;
    // Node 0 is the root, so the first pair of children starts at 1.
    int32_t nextNode = 1;
    int32_t nextPatch = 0;
    // Every patch's corners, for its neighbours.
    std::vector<HatPlanTriangle> patchCorners;
    int sortedDirection = -1; // the direction the entries of the current range are sorted by
};

void HatTree::Build(HatMesh& mesh, GroundMaterials materials) {
    ComputeGridBounds(mesh);
    BuildTree(mesh, materials, nullptr);
    FillGrid();
}

// Projects the triangles of the range on one direction, orders them by centroid and cuts the list
// in the middle. Returns the score, where lower is better, along with the size of the left side
// and the ranges as left low, left high, right low, right high. The entries of the range keep this
// direction's order afterwards.
float HatTree::FindSplit(BuildState& state, int direction, uint32_t begin, uint32_t end, uint32_t* leftCount,
                         float (&ranges)[4]) {
    // Directions above 7 are the mirrored ones, stored as kDirections - direction with the flag
    // set. BuildNode encodes its choice the same way.
    const int k = direction <= 7 ? direction : kDirections - direction;
    const int f = direction <= 7 ? 0 : 1;
    for (uint32_t i = begin; i < end; ++i) {
        const uint32_t t = state.order[i];
        const float* p = &state.plan[static_cast<size_t>(t) * 6];
        const float a = Project(k, f, p[0], p[1]);
        const float b = Project(k, f, p[2], p[3]);
        const float c = Project(k, f, p[4], p[5]);
        state.entries[i] = SplitEntry{std::min({a, b, c}), std::max({a, b, c}), (a + b + c) / 3.0f, t};
    }
    SplitEntry* first = state.entries.data() + begin;
    SplitEntry* last = state.entries.data() + end;
    const uint32_t n = end - begin;
    auto byMean = [](const SplitEntry& l, const SplitEntry& r) {
        return l.mean < r.mean || (l.mean == r.mean && l.triangle < r.triangle);
    };
    // A split needs only which entries lie below the middle: the order inside each side matters only where
    // a side becomes a leaf (its patches are taken in list order), so only short lists are sorted whole.
    // Ties are broken by triangle, so both ways give the same sides.
    if (n <= kSortedSplitLimit) {
        std::sort(first, last, byMean);
    } else {
        // Puts the element at n / 2 in its final place, with smaller ones before it and larger
        // ones after. For n = 7 that is index 3, so both the cut at 3 and the cut at 4 tried below
        // have correct sides.
        std::nth_element(first, first + n / 2, last, byMean);
    }
    state.sortedDirection = direction;

    auto evaluate = [&](uint32_t left, float(&out)[4]) {
        float lo0 = kRangeStart, hi0 = -kRangeStart, lo1 = kRangeStart, hi1 = -kRangeStart;
        for (uint32_t i = 0; i < left; ++i) {
            lo0 = std::min(lo0, first[i].min);
            hi0 = std::max(hi0, first[i].max);
        }
        for (uint32_t i = left; i < n; ++i) {
            lo1 = std::min(lo1, first[i].min);
            hi1 = std::max(hi1, first[i].max);
        }
        // Counts the triangles that reach into the other side's range. The comparisons are strict,
        // so merely touching it does not count.
        uint32_t straddling = 0;
        for (uint32_t i = left; i < n; ++i) {
            straddling += first[i].min < hi0 ? 1 : 0;
        }
        for (uint32_t i = 0; i < left; ++i) {
            straddling += first[i].max > lo1 ? 1 : 0;
        }
        out[0] = lo0;
        out[1] = hi0;
        out[2] = lo1;
        out[3] = hi1;
        const float share = static_cast<float>(straddling) / static_cast<float>(n);
        const float span = hi1 - hi0;
        return span == 0.0f ? 1.0f + share : (hi0 - lo1) / span + share;
    };
    if (n % 2 == 0) {
        *leftCount = n / 2;
        return evaluate(n / 2, ranges);
    }
    // An odd list can give its extra triangle to either side; the better score decides, and a tie
    // keeps the larger left side.
    float floorRanges[4];
    const float floorScore = evaluate(n / 2, floorRanges);
    const float ceilScore = evaluate(n / 2 + 1, ranges);
    if (floorScore < ceilScore) {
        std::memcpy(ranges, floorRanges, sizeof ranges);
        *leftCount = n / 2;
        return floorScore;
    }
    *leftCount = n / 2 + 1;
    return ceilScore;
}

// Fills three entries per patch, in corner order A-B, B-C, C-A. Corners are compared by index in
// the corner set, where a vertex is shared only at equal x, z and height, so patches that meet at
// a step in height are not neighbours.
void HatTree::FindNeighbours(const std::vector<HatPlanTriangle>& corners) {
    // Every edge by its two corners (lower first); an edge of exactly two patches joins them.
    struct Edge {
        uint64_t key;
        int32_t patch;
        int32_t edge;
    };
    std::vector<Edge> edges;
    edges.reserve(corners.size() * 3);
    for (size_t p = 0; p < corners.size(); ++p) {
        for (int j = 0; j < 3; ++j) {
            const uint32_t a = corners[p].corner[j];
            const uint32_t b = corners[p].corner[(j + 1) % 3];
            // The lower index goes into the high half, so both patches get the same key whichever
            // way round they run along the edge: corners 7 and 3 give 3 << 32 | 7 either way.
            const uint64_t key = static_cast<uint64_t>(std::min(a, b)) << 32 | std::max(a, b);
            edges.push_back(Edge{key, static_cast<int32_t>(p), j});
        }
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& l, const Edge& r) {
        return l.key < r.key || (l.key == r.key && l.patch < r.patch);
    });
    neighbours_.assign(corners.size() * 3, -1);
    for (size_t i = 0; i < edges.size();) {
        size_t end = i + 1;
        while (end < edges.size() && edges[end].key == edges[i].key) {
            ++end;
        }
        // An edge used once is a border, and one used by three or more patches has no single
        // neighbour; both stay at -1.
        if (end - i == 2) {
            neighbours_[static_cast<size_t>(edges[i].patch) * 3 + static_cast<size_t>(edges[i].edge)] =
                edges[i + 1].patch;
            neighbours_[static_cast<size_t>(edges[i + 1].patch) * 3 +
                        static_cast<size_t>(edges[i + 1].edge)] = edges[i].patch;
        }
        i = end;
    }
}

void HatTree::BuildTree(HatMesh& mesh, GroundMaterials materials, HatRecordWriter* writer) {
    const size_t count = mesh.triangles.size();
    patches_.assign(count, HatPoly{});
    // Sized to its final length here and never grown during the build, because BuildNode holds
    // references into the array across its own recursion.
    nodes_.assign(static_cast<size_t>(CountNodes(static_cast<int64_t>(count))), HatNode{});
    if (count == 0) {
        return;
    }
    BuildState state;
    state.mesh = &mesh;
    state.materials = materials;
    state.writer = writer;
    state.plan.resize(count * 6);
    state.order.reserve(count);
    state.entries.resize(count);
    for (uint32_t t = mesh.LinkTriangles(); t != kHatNone; t = mesh.triangles[t].link) {
        state.order.push_back(t);
        const HatTriangle& tri = mesh.triangles[t];
        for (uint32_t j = 0; j < 3; ++j) {
            const HatVertex& v = mesh.Vertex(tri.v[2 * j]);
            // Only the corners at slots 0, 2 and 4 are projected, two floats each, which makes six
            // per triangle.
            state.plan[t * 6 + 2 * j] = v.x;
            state.plan[t * 6 + 2 * j + 1] = v.z;
        }
    }
    state.patchCorners.resize(count);
    BuildNode(state, 0, 0, static_cast<uint32_t>(count));
    // Possible only now, because neighbours are named by patch number and BuildNode hands those
    // out as it reaches the leaves.
    FindNeighbours(state.patchCorners);
}

// Makes the node for order[begin, end) and everything below it, depth first. With a writer, the
// records come out in the same order: the node's range, its kind, then either its direction and
// both subtrees or its patches. The range must already be in the node when this is called.
void HatTree::BuildNode(BuildState& state, int32_t node, uint32_t begin, uint32_t end) {
    HatNode& n = nodes_[static_cast<size_t>(node)];
    HatRecordWriter* writer = state.writer;
    if (writer != nullptr) {
        writer->F32(n.lo);
        writer->F32(n.hi);
    }
    const uint32_t count = end - begin;
    if (count <= 2) {
        n.kind = count == 1 ? HatNode::kLeafOne : HatNode::kLeafTwo;
        n.direction = -1;
        // The patches of a leaf are numbered one after the other, so Walk finds the second at link
        // + 1.
        n.link = state.nextPatch;
        if (writer != nullptr) {
            writer->I8(static_cast<int8_t>(n.kind));
        }
        for (uint32_t i = begin; i < end; ++i) {
            const HatTriangle& t = state.mesh->triangles[state.order[i]];
            HatFitInput in;
            for (int j = 0; j < 3; ++j) {
                const HatVertex& corner = state.mesh->Vertex(t.v[2 * j]);
                in.x[j] = corner.x;
                in.z[j] = corner.z;
                in.height[j] = corner.smoothed;
                in.mid[j] = state.mesh->Vertex(t.v[2 * j + 1]).smoothed;
            }
            if (writer != nullptr) {
                for (double mid : in.mid) {
                    writer->F64(mid);
                }
                // Three indices of 21 bits fill 63 bits: corner A from bit 0, B from bit 21, C
                // from bit 42. A corner index therefore has to be below 2097152 to survive the
                // mask.
                uint64_t packed = 0;
                for (int j = 0; j < 3; ++j) {
                    const uint64_t index = static_cast<uint64_t>(state.mesh->Vertex(t.v[2 * j]).fileIndex);
                    packed |= (index & kHatIndexMask) << (21 * j);
                }
                writer->U64(packed);
                writer->I16(t.material);
            }
            // An index outside the material table, including -1, gives a null material, and Fit
            // then takes off no sink. The patch still keeps the index.
            const bool known = t.material >= 0 && static_cast<size_t>(t.material) < state.materials.size();
            // Indexed by patch number, which differs from the triangle number because splitting
            // reorders the list.
            HatPlanTriangle& corners = state.patchCorners[static_cast<size_t>(state.nextPatch)];
            for (int j = 0; j < 3; ++j) {
                corners.corner[j] = t.v[2 * j];
                corners.x[j] = static_cast<float>(in.x[j]);
                corners.z[j] = static_cast<float>(in.z[j]);
            }
            // The result is not looked at: a patch that could not be fitted still occupies its
            // slot, so the numbering stays in step with the leaves.
            patches_[static_cast<size_t>(state.nextPatch)].Fit(
                in, known ? state.materials[static_cast<size_t>(t.material)] : nullptr, t.material, t.overlap,
                true);
            ++state.nextPatch;
        }
        return;
    }

    // Candidate directions: fewer for long lists, every one for short lists.
    const uint32_t tries = count > 100 ? 3 : count >= 11 ? 6 : 15;
    const int step = std::max(1, kDirections / static_cast<int>(tries));
    // The start varies with the list length, so lists of different sizes try different directions.
    // With a step of 4, a list of 102 starts at direction 2 and goes on with 6.
    const int firstDirection = static_cast<int>(count % static_cast<uint32_t>(step));
    float bestScore = FLT_MAX;
    int best = -1;
    uint32_t left = 0;
    float ranges[4];
    for (int d = firstDirection; d < kDirections; d += step) {
        uint32_t candidateLeft = 0;
        float candidateRanges[4];
        const float score = FindSplit(state, d, begin, end, &candidateLeft, candidateRanges);
        if (score < bestScore) {
            bestScore = score;
            best = d;
            left = candidateLeft;
            std::memcpy(ranges, candidateRanges, sizeof ranges);
        }
    }
    const bool scored = best >= 0;
    if (!scored) {
        best = firstDirection; // no finite score at all: any direction splits
    }
    // The entries hold the order of the last direction tried. If another one won, its split is
    // computed again before the entries are read below.
    if (!scored || state.sortedDirection != best) {
        FindSplit(state, best, begin, end, &left, ranges);
    }
    // Each half's list holds its entries in reverse order (of the sorted order, where the list was sorted).
    for (uint32_t i = 0; i < left; ++i) {
        // For five entries e0 to e4 with left = 2, the new order is e1, e0 for the first child and
        // e4, e3, e2 for the second.
        state.order[begin + i] = state.entries[begin + left - 1 - i].triangle;
    }
    for (uint32_t i = left; i < count; ++i) {
        state.order[begin + i] = state.entries[begin + count - 1 - (i - left)].triangle;
    }
    n.kind = static_cast<int16_t>(best <= 7 ? 0 : 1);
    n.direction = static_cast<int16_t>(best <= 7 ? best : kDirections - best);
    n.link = state.nextNode;
    // Both children are reserved together before either is built, which keeps them adjacent; their
    // descendants get later numbers.
    state.nextNode += 2;
    HatNode& first = nodes_[static_cast<size_t>(n.link)];
    HatNode& second = nodes_[static_cast<size_t>(n.link) + 1];
    // Set before the recursion, because each child writes its own range as soon as it is entered.
    first.lo = ranges[0];
    first.hi = ranges[1];
    second.lo = ranges[2];
    second.hi = ranges[3];
    if (writer != nullptr) {
        writer->I8(static_cast<int8_t>(n.kind));
        writer->I8(static_cast<int8_t>(n.direction));
    }
    const int32_t child = n.link;
    BuildNode(state, child, begin, begin + left);
    BuildNode(state, child + 1, begin + left, end);
}
