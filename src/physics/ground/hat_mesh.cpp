#include "physics/ground/hat_mesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// Coordinates beyond this (m) are refused: float spacing there stays below 0.07 m, so halving an edge
// longer than 150 always makes two shorter ones.
constexpr double kMaxGroundCoordinate = 1.0e6;

// Smoothing: a vertex takes part when 2 to 11 triangles use it; a triangle counts when its normal's y is at
// least this; spokes whose flanking slopes differ by more than kMaxSlopeChange (rad) do not smooth; the
// offset is limited to kMaxSmoothing (m).
constexpr double kMinRingNormalY = 0.7;
constexpr double kMaxSlopeChange = 0.15;
constexpr double kSlopeWeight = 6.666666666666667; // 1 / kMaxSlopeChange
constexpr double kMaxSmoothing = 0.025;
constexpr int kMaxRing = 4 * HatVertex::kMaxTriangles;

// Overlap test tolerance, m: triangles that only touch within this do not overlap.
constexpr double kOverlapMargin = 0.001;

uint64_t Mix(uint64_t v) {
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdULL;
    v ^= v >> 33;
    v *= 0xc4ceb9fe1a85ec53ULL;
    v ^= v >> 33;
    return v;
}

// Equal coordinates hash alike: adding zero turns -0 into +0.
template <typename T, typename Bits> Bits BitsOf(T value) {
    value += static_cast<T>(0);
    Bits bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

HatPoint Midpoint(const HatPoint& a, const HatPoint& b) {
    HatPoint m;
    m.x = static_cast<float>((static_cast<double>(a.x) + b.x) * 0.5);
    m.height = (a.height + b.height) * 0.5;
    m.z = static_cast<float>((static_cast<double>(a.z) + b.z) * 0.5);
    return m;
}

double DistanceSquared(const HatPoint& a, const HatPoint& b) {
    const double dx = static_cast<double>(a.x) - b.x;
    const double dy = a.height - b.height;
    const double dz = static_cast<double>(a.z) - b.z;
    return dx * dx + dy * dy + dz * dz;
}

bool Usable(const HatPoint& p) {
    return std::isfinite(p.x) && std::isfinite(p.z) && std::isfinite(p.height) &&
           std::fabs(p.x) <= kMaxGroundCoordinate && std::fabs(p.z) <= kMaxGroundCoordinate &&
           std::fabs(p.height) <= kMaxGroundCoordinate;
}

struct Vec {
    double x, y, z;
};

Vec Sub(const HatVertex& a, const HatVertex& b) {
    return {static_cast<double>(a.x) - b.x, a.height - b.height, static_cast<double>(a.z) - b.z};
}
Vec Cross(const Vec& a, const Vec& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(const Vec& a, const Vec& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The corners of a triangle by corner number 0..2, and the mid slot of the edge from corner j to j + 1.
constexpr int kCornerSlot[3] = {0, 2, 4};
constexpr int kEdgeMidSlot[3] = {1, 3, 5};

// The neighbours of a vertex by its slot in a triangle, in the order they go round it (-1 ends a list).
constexpr int kRingNeighbours[6][4] = {
    {1, 5, -1, -1}, // corner A: mid A-B, mid C-A
    {2, 3, 5, 0},   // mid A-B: B, mid B-C, mid C-A, A
    {3, 1, -1, -1}, // corner B: mid B-C, mid A-B
    {4, 5, 1, 2},   // mid B-C: C, mid C-A, mid A-B, B
    {5, 3, -1, -1}, // corner C: mid C-A, mid B-C
    {0, 1, 3, 4},   // mid C-A: A, mid A-B, mid B-C, C
};

struct RingEntry {
    HatVertexRef vertex;
    int32_t material;
    HatVertexRef previous;
    HatVertexRef next;
};

// The plan edge lines of a triangle as the patch fit forms them (a x + b z >= c inside), each moved inward
// by the overlap margin.
struct InnerLines {
    double a[3], b[3], c[3];

    explicit InnerLines(const HatPlanTriangle& t) {
        for (int j = 0; j < 3; ++j) {
            const int k = (j + 1) % 3;
            const int o = (j + 2) % 3;
            double la = static_cast<double>(t.z[j]) - t.z[k];
            double lb = static_cast<double>(t.x[k]) - t.x[j];
            double lc = lb * t.z[j] + la * t.x[j];
            if (lc > la * t.x[o] + lb * t.z[o]) {
                la = -la;
                lb = -lb;
                lc = -lc;
            }
            a[j] = la;
            b[j] = lb;
            c[j] = lc + kOverlapMargin * std::sqrt(la * la + lb * lb);
        }
    }
    bool Inside(double x, double z) const {
        return a[0] * x + b[0] * z > c[0] && a[1] * x + b[1] * z > c[1] && a[2] * x + b[2] * z > c[2];
    }
};

// Do the plan segments from corner i to i + 1 of p and from corner j to j + 1 of q cross away from their
// ends? Segments with a corner in common (the same edge among them) meet only there.
bool SegmentsCross(const HatPlanTriangle& p, int i, const HatPlanTriangle& q, int j) {
    const int i2 = (i + 1) % 3;
    const int j2 = (j + 1) % 3;
    if (p.corner[i] == q.corner[j] || p.corner[i] == q.corner[j2] || p.corner[i2] == q.corner[j] ||
        p.corner[i2] == q.corner[j2]) {
        return false;
    }
    double px1 = p.x[i], pz1 = p.z[i], px2 = p.x[i2], pz2 = p.z[i2];
    double qx1 = q.x[j], qz1 = q.z[j], qx2 = q.x[j2], qz2 = q.z[j2];
    if (px1 == px2) {
        if (qx1 == qx2) {
            return false;
        }
        std::swap(px1, qx1);
        std::swap(pz1, qz1);
        std::swap(px2, qx2);
        std::swap(pz2, qz2);
    }
    const double e = -(pz2 - pz1) / (px2 - px1);
    const double den = e * (qx2 - qx1) + (qz2 - qz1);
    if (den == 0.0) {
        return false;
    }
    const double t = ((pz1 + e * px1) - (qz1 + e * qx1)) / den;
    if (!(t > 0.0 && t < 1.0)) {
        return false;
    }
    const double s = (qx1 + (qx2 - qx1) * t - px1) / (px2 - px1);
    if (!(s > 0.0 && s < 1.0)) {
        return false;
    }
    const double lp = std::hypot(px2 - px1, pz2 - pz1);
    const double lq = std::hypot(qx2 - qx1, qz2 - qz1);
    return !(s * lp <= kOverlapMargin || s * lp >= lp - kOverlapMargin || t * lq <= kOverlapMargin ||
             t * lq >= lq - kOverlapMargin);
}

bool TrianglesOverlap(const HatPlanTriangle& t1, const InnerLines& lines1, const HatPlanTriangle& t2,
                      const InnerLines& lines2) {
    for (int j = 0; j < 3; ++j) {
        if (lines1.Inside(t2.x[j], t2.z[j]) || lines2.Inside(t1.x[j], t1.z[j])) {
            return true;
        }
    }
    // Triangles stacked exactly in plan (a deck over a road built on the same grid) have no corner inside
    // the other and no crossing edges; each one's centroid lies inside the other.
    const double x1 = (static_cast<double>(t1.x[0]) + t1.x[1] + t1.x[2]) / 3.0;
    const double z1 = (static_cast<double>(t1.z[0]) + t1.z[1] + t1.z[2]) / 3.0;
    const double x2 = (static_cast<double>(t2.x[0]) + t2.x[1] + t2.x[2]) / 3.0;
    const double z2 = (static_cast<double>(t2.z[0]) + t2.z[1] + t2.z[2]) / 3.0;
    if (lines1.Inside(x2, z2) || lines2.Inside(x1, z1)) {
        return true;
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (SegmentsCross(t1, i, t2, j)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

// --- vertex set -----------------------------------------------------------------------------------------

uint64_t HatVertexSet::Hash(const HatPoint& point) {
    const uint64_t plan = static_cast<uint64_t>(BitsOf<float, uint32_t>(point.x)) |
                          static_cast<uint64_t>(BitsOf<float, uint32_t>(point.z)) << 32;
    return Mix(plan ^ Mix(BitsOf<double, uint64_t>(point.height) + 0x9e3779b97f4a7c15ULL));
}

void HatVertexSet::Rehash(size_t size) {
    slots_.assign(size, kEmpty);
    for (uint32_t i = 0; i < Size(); ++i) {
        const HatVertex& v = vertices[i];
        const uint64_t hash = Hash(HatPoint{v.x, v.height, v.z});
        size_t slot = static_cast<size_t>(hash) & (size - 1);
        while (slots_[slot] != kEmpty) {
            slot = (slot + 1) & (size - 1);
        }
        slots_[slot] = (hash & 0xFFFFFFFF00000000ULL) | i;
    }
}

void HatVertexSet::Reserve(size_t count) {
    vertices.reserve(count);
    size_t size = slots_.empty() ? 1024 : slots_.size();
    while (size < count * 2) {
        size *= 2;
    }
    if (size != slots_.size()) {
        Rehash(size);
    }
}

uint32_t HatVertexSet::FindOrInsert(const HatPoint& point) {
    if ((vertices.size() + 1) * 2 > slots_.size()) {
        Rehash(slots_.empty() ? 1024 : slots_.size() * 2);
    }
    const uint64_t hash = Hash(point);
    const uint64_t tag = hash & 0xFFFFFFFF00000000ULL;
    const size_t mask = slots_.size() - 1;
    size_t slot = static_cast<size_t>(hash) & mask;
    while (slots_[slot] != kEmpty) {
        if ((slots_[slot] & 0xFFFFFFFF00000000ULL) == tag) {
            const uint32_t index = static_cast<uint32_t>(slots_[slot]);
            const HatVertex& v = vertices[index];
            if (v.x == point.x && v.z == point.z && v.height == point.height) {
                return index;
            }
        }
        slot = (slot + 1) & mask;
    }
    const uint32_t index = Size();
    HatVertex& v = vertices.emplace_back();
    v.x = point.x;
    v.height = point.height;
    v.z = point.z;
    v.smoothed = point.height;
    slots_[slot] = tag | index;
    return index;
}

void HatVertexSet::Clear() {
    std::vector<HatVertex>().swap(vertices);
    std::vector<uint64_t>().swap(slots_);
}

// --- building -------------------------------------------------------------------------------------------

HatVertexRef HatMesh::SharedMid(HatVertexRef first, HatVertexRef second) const {
    const HatVertex& v = Vertex(first);
    const uint32_t count = std::min<uint32_t>(v.triangleCount, HatVertex::kMaxTriangles);
    HatVertexRef shared = kHatNone;
    for (uint32_t i = 0; i < count; ++i) {
        const HatTriangle& t = triangles[v.triangles[i]];
        for (int j = 0; j < 3; ++j) {
            const HatVertexRef p = t.v[kCornerSlot[j]];
            const HatVertexRef q = t.v[kCornerSlot[(j + 1) % 3]];
            if ((p == first && q == second) || (p == second && q == first)) {
                shared = t.v[kEdgeMidSlot[j]];
            }
        }
    }
    return shared;
}

void HatMesh::CountTriangle(HatVertexRef ref, uint32_t triangle) {
    HatVertex& v = Vertex(ref);
    if (v.triangleCount < HatVertex::kMaxTriangles) {
        v.triangles[v.triangleCount] = triangle;
    }
    ++v.triangleCount;
}

void HatMesh::AddTriangle(const HatPoint& a, const HatPoint& b, const HatPoint& c, uint8_t materialByte,
                          int16_t material, const double* midHeights) {
    const uint32_t ca = corners.FindOrInsert(a);
    const uint32_t cb = corners.FindOrInsert(b);
    const uint32_t cc = corners.FindOrInsert(c);
    AddTriangle(ca, cb, cc, materialByte, material, midHeights);
}

void HatMesh::AddTriangle(uint32_t a, uint32_t b, uint32_t c, uint8_t materialByte, int16_t material,
                          const double* midHeights) {
    const uint32_t index = static_cast<uint32_t>(triangles.size());
    HatTriangle t;
    t.materialByte = materialByte;
    t.material = material;
    t.v[0] = a;
    t.v[2] = b;
    t.v[4] = c;
    for (int j = 0; j < 3; ++j) {
        const HatVertexRef first = t.v[kCornerSlot[j]];
        const HatVertexRef second = t.v[kCornerSlot[(j + 1) % 3]];
        HatVertexRef mid = SharedMid(first, second);
        if (mid == kHatNone) {
            const HatVertex& p = corners.vertices[first];
            const HatVertex& q = corners.vertices[second];
            mid = mids.FindOrInsert(Midpoint(HatPoint{p.x, p.height, p.z}, HatPoint{q.x, q.height, q.z})) |
                  kHatMidRef;
        }
        t.v[kEdgeMidSlot[j]] = mid;
    }
    triangles.push_back(t);
    for (HatVertexRef ref : t.v) {
        CountTriangle(ref, index);
    }
    if (midHeights != nullptr) {
        for (int j = 0; j < 3; ++j) {
            Vertex(t.v[kEdgeMidSlot[j]]).smoothed = midHeights[j];
        }
    }
}

bool HatMesh::AddGroundTriangle(const HatPoint& p0, const HatPoint& p1, const HatPoint& p2,
                                int16_t material) {
    constexpr double kMaxSquared = kMaxGroundEdge * kMaxGroundEdge;
    if (!Usable(p0) || !Usable(p1) || !Usable(p2) || DistanceSquared(p0, p1) > kMaxSquared ||
        DistanceSquared(p1, p2) > kMaxSquared || DistanceSquared(p2, p0) > kMaxSquared) {
        return false;
    }
    AddSplit(p0, p1, p2, material);
    return true;
}

void HatMesh::AddSplit(const HatPoint& p0, const HatPoint& p1, const HatPoint& p2, int16_t material) {
    const double l01 = DistanceSquared(p0, p1);
    const double l12 = DistanceSquared(p1, p2);
    const double l20 = DistanceSquared(p2, p0);
    if (l01 >= l12 && l20 <= l01 && l01 > kMaxEdgeSquared) {
        const HatPoint m = Midpoint(p0, p1);
        AddSplit(p0, m, p2, material);
        AddSplit(m, p1, p2, material);
    } else if (l01 <= l12 && l20 <= l12 && l12 > kMaxEdgeSquared) {
        const HatPoint m = Midpoint(p1, p2);
        AddSplit(p0, p1, m, material);
        AddSplit(p0, m, p2, material);
    } else if (l20 >= l01 && l20 >= l12 && l20 > kMaxEdgeSquared) {
        const HatPoint m = Midpoint(p2, p0);
        AddSplit(p0, p1, m, material);
        AddSplit(m, p1, p2, material);
    } else {
        AddTriangle(p0, p1, p2, 255, material, nullptr);
    }
}

// --- smoothing ------------------------------------------------------------------------------------------

bool HatMesh::RingsAround(const HatTriangle& t) const {
    const Vec n = Cross(Sub(Vertex(t.v[0]), Vertex(t.v[2])), Sub(Vertex(t.v[4]), Vertex(t.v[2])));
    const double length = std::sqrt(Dot(n, n));
    return !(length == 0.0 || n.y / length < kMinRingNormalY);
}

void HatMesh::SmoothHeight(HatVertexRef ref) {
    SmoothHeight(ref, nullptr);
}

void HatMesh::SmoothHeight(HatVertexRef ref, const std::vector<uint8_t>* rings) {
    HatVertex& v = Vertex(ref);
    if (v.triangleCount < 2 || v.triangleCount > HatVertex::kMaxTriangles) {
        return;
    }
    RingEntry ring[kMaxRing];
    int ringSize = 0;
    for (uint32_t i = 0; i < v.triangleCount; ++i) {
        const HatTriangle& t = triangles[v.triangles[i]];
        if (rings != nullptr ? (*rings)[v.triangles[i]] == 0 : !RingsAround(t)) {
            continue;
        }
        const int32_t material = t.materialByte == 255 ? t.material : t.materialByte;
        int slot = 0;
        while (slot < 6 && t.v[slot] != ref) {
            ++slot;
        }
        if (slot == 6) {
            continue;
        }
        const int* list = kRingNeighbours[slot];
        const int listSize = list[2] < 0 ? 2 : 4;
        for (int k = 0; k < listSize; ++k) {
            const HatVertexRef neighbour = t.v[list[k]];
            int e = 0;
            while (e < ringSize && (ring[e].vertex != neighbour || ring[e].material != material)) {
                ++e;
            }
            if (e == ringSize) {
                ring[ringSize++] = RingEntry{neighbour, material, kHatNone, kHatNone};
            }
            if (k > 0 && ring[e].previous == kHatNone) {
                ring[e].previous = t.v[list[k - 1]];
            }
            if (k + 1 < listSize && ring[e].next == kHatNone) {
                ring[e].next = t.v[list[k + 1]];
            }
        }
    }
    double f = 0.0;
    for (int e = 0; e < ringSize; ++e) {
        if (ring[e].previous == kHatNone || ring[e].next == kHatNone) {
            continue;
        }
        // The spoke s from the vertex to the neighbour, the horizontal direction across it and the direction
        // up its vertical plane, perpendicular to it: across = (-s.z, 0, s.x) / h and
        // up = (-s.x s.y, h^2, -s.y s.z) / (h |s|) with h the spoke's plan length. The flanking neighbours'
        // coordinates (a across, b up) are taken unscaled and the scales applied where they matter.
        const Vec s = Sub(Vertex(ring[e].vertex), v);
        const double h2 = s.x * s.x + s.z * s.z;
        if (!(h2 > 0.0)) {
            continue;
        }
        const Vec q = Sub(Vertex(ring[e].next), v);
        const Vec p = Sub(Vertex(ring[e].previous), v);
        const double aQ = q.z * s.x - q.x * s.z;
        const double aP = p.z * s.x - p.x * s.z;
        if (!((aQ > 0.0 && aP < 0.0) || (aQ < 0.0 && aP > 0.0))) {
            continue;
        }
        const Vec up{-s.x * s.y, h2, -s.y * s.z};
        const double bQ = Dot(q, up);
        const double bP = Dot(p, up);
        // The slopes of the two flanks, b / a in unit coordinates, and the angle between them:
        // atan(u) - atan(w) = atan((u - w) / (1 + u w)) while 1 + u w > 0; beyond, the angle is at least
        // pi / 2.
        const double length = std::sqrt(h2 + s.y * s.y);
        const double slopeQ = bQ / (length * aQ);
        const double slopeP = bP / (length * aP);
        const double den = 1.0 + slopeQ * slopeP;
        if (!(den > 0.0)) {
            continue;
        }
        const double d = std::fabs(std::atan((slopeQ - slopeP) / den));
        if (d <= kMaxSlopeChange) {
            // Where the segment between the flanking neighbours crosses the spoke's vertical plane, its
            // height above the spoke: (b at the crossing) / |up| over up.y, which is h^2 / (h |s|).
            const double t = aQ / (aQ - aP);
            f += (1.0 - d * kSlopeWeight) * (bQ + t * (bP - bQ)) / h2 * 0.5;
        }
    }
    v.smoothed = v.height + std::clamp(f, -kMaxSmoothing, kMaxSmoothing);
}

void HatMesh::Smooth() {
    // Whether each triangle takes part in the rings, decided once from the unchanged heights.
    std::vector<uint8_t> rings(triangles.size());
    for (size_t i = 0; i < triangles.size(); ++i) {
        rings[i] = RingsAround(triangles[i]) ? 1 : 0;
    }
    for (uint32_t i = 0; i < corners.Size(); ++i) {
        SmoothHeight(i, &rings);
    }
    for (uint32_t i = 0; i < mids.Size(); ++i) {
        SmoothHeight(i | kHatMidRef, &rings);
    }
    for (const HatTriangle& t : triangles) {
        for (int j = 0; j < 3; ++j) {
            Vertex(t.v[kEdgeMidSlot[j]]).height =
                (Vertex(t.v[kCornerSlot[j]]).smoothed + Vertex(t.v[kCornerSlot[(j + 1) % 3]]).smoothed) * 0.5;
        }
    }
    for (HatVertex& v : mids.vertices) {
        v.smoothed = (v.height + v.smoothed) * 0.5;
    }
    for (const HatTriangle& t : triangles) {
        for (int j = 0; j < 3; ++j) {
            const HatVertex& p = Vertex(t.v[kCornerSlot[j]]);
            const HatVertex& q = Vertex(t.v[kCornerSlot[(j + 1) % 3]]);
            const HatPoint m = Midpoint(HatPoint{p.x, p.height, p.z}, HatPoint{q.x, q.height, q.z});
            HatVertex& mid = Vertex(t.v[kEdgeMidSlot[j]]);
            mid.x = m.x;
            mid.height = m.height;
            mid.z = m.z;
        }
    }
}

// --- overlaps, lists ------------------------------------------------------------------------------------

namespace {

// The cells of a square grid that a plan triangle covers, widened by the overlap margin: row by row, the
// columns between the least and the greatest x of the triangle inside the row's band. Two triangles that
// overlap by more than the margin share a cell. Long thin triangles across the grid cover few cells, as
// their boxes would not.
class PlanGrid {
public:
    PlanGrid(double xLow, double zLow, double cell, int columns, int rows)
        : xLow_(xLow), zLow_(zLow), cell_(cell), columns_(columns), rows_(rows) {}

    int Columns() const { return columns_; }
    int Rows() const { return rows_; }
    size_t CellCount() const { return static_cast<size_t>(columns_) * static_cast<size_t>(rows_); }

    // Calls visit(cell index) for every cell the triangle covers.
    template <typename Visit> void Cover(const HatPlanTriangle& t, Visit&& visit) const {
        const double zMin = std::min({t.z[0], t.z[1], t.z[2]}) - kOverlapMargin;
        const double zMax = std::max({t.z[0], t.z[1], t.z[2]}) + kOverlapMargin;
        const int row0 = Row(zMin);
        const int row1 = Row(zMax);
        for (int row = row0; row <= row1; ++row) {
            const double bandLow = std::max(zMin, zLow_ + row * cell_);
            const double bandHigh = std::min(zMax, zLow_ + (row + 1) * cell_);
            double xMin = DBL_MAX;
            double xMax = -DBL_MAX;
            for (int j = 0; j < 3; ++j) {
                const double px = t.x[j], pz = t.z[j];
                const double qx = t.x[(j + 1) % 3], qz = t.z[(j + 1) % 3];
                // The part of edge j inside the band (the whole edge when it is level).
                double low = 0.0, high = 1.0;
                if (pz != qz) {
                    const double a = (bandLow - pz) / (qz - pz);
                    const double b = (bandHigh - pz) / (qz - pz);
                    low = std::max(0.0, std::min(a, b));
                    high = std::min(1.0, std::max(a, b));
                } else if (pz < bandLow - kOverlapMargin || pz > bandHigh + kOverlapMargin) {
                    continue;
                }
                if (low > high) {
                    continue;
                }
                const double x0 = px + (qx - px) * low;
                const double x1 = px + (qx - px) * high;
                xMin = std::min({xMin, x0, x1});
                xMax = std::max({xMax, x0, x1});
            }
            if (xMin > xMax) {
                continue;
            }
            const int column1 = Column(xMax + kOverlapMargin);
            for (int column = Column(xMin - kOverlapMargin); column <= column1; ++column) {
                visit(static_cast<size_t>(column) * static_cast<size_t>(rows_) + static_cast<size_t>(row));
            }
        }
    }

private:
    int Column(double x) const {
        return std::clamp(static_cast<int>(std::floor((x - xLow_) / cell_)), 0, columns_ - 1);
    }
    int Row(double z) const {
        return std::clamp(static_cast<int>(std::floor((z - zLow_) / cell_)), 0, rows_ - 1);
    }

    double xLow_, zLow_, cell_;
    int columns_, rows_;
};

} // namespace

void MarkPlanOverlaps(const std::vector<HatPlanTriangle>& triangles, std::vector<uint8_t>& marks) {
    const size_t n = triangles.size();
    marks.assign(n, 0);
    if (n < 2) {
        return;
    }
    // Candidate pairs are the triangles that cover a cell together, on a grid of cells the size of a typical
    // triangle (the median of the geometric means of the boxes' sides). Which pairs overlap does not depend
    // on the order they are tested in.
    struct Box {
        float xMin, xMax, zMin, zMax;
    };
    std::vector<Box> boxes(n);
    std::vector<float> sizes(n);
    double xLow = DBL_MAX, xHigh = -DBL_MAX, zLow = DBL_MAX, zHigh = -DBL_MAX;
    for (size_t i = 0; i < n; ++i) {
        const HatPlanTriangle& t = triangles[i];
        Box& b = boxes[i];
        b.xMin = std::min({t.x[0], t.x[1], t.x[2]});
        b.xMax = std::max({t.x[0], t.x[1], t.x[2]});
        b.zMin = std::min({t.z[0], t.z[1], t.z[2]});
        b.zMax = std::max({t.z[0], t.z[1], t.z[2]});
        xLow = std::min<double>(xLow, b.xMin);
        xHigh = std::max<double>(xHigh, b.xMax);
        zLow = std::min<double>(zLow, b.zMin);
        zHigh = std::max<double>(zHigh, b.zMax);
        sizes[i] = std::sqrt((b.xMax - b.xMin) * (b.zMax - b.zMin));
    }
    std::nth_element(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(n / 2), sizes.end());
    double cell = std::max(static_cast<double>(sizes[n / 2]), 0.01);
    const double cellLimit = 4.0 * static_cast<double>(n) + 1024.0;
    while (std::floor((xHigh - xLow) / cell + 1.0) * std::floor((zHigh - zLow) / cell + 1.0) > cellLimit) {
        cell *= 2.0;
    }
    const PlanGrid grid(xLow, zLow, cell, static_cast<int>((xHigh - xLow) / cell) + 1,
                        static_cast<int>((zHigh - zLow) / cell) + 1);

    std::vector<InnerLines> lines;
    lines.reserve(n);
    for (const HatPlanTriangle& t : triangles) {
        lines.emplace_back(t);
    }

    // Cell lists in compressed rows: counts, starts, then the triangles in index order.
    std::vector<uint32_t> start(grid.CellCount() + 1, 0);
    for (const HatPlanTriangle& t : triangles) {
        grid.Cover(t, [&start](size_t c) { ++start[c + 1]; });
    }
    for (size_t c = 1; c < start.size(); ++c) {
        start[c] += start[c - 1];
    }
    std::vector<uint32_t> members(start.back());
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (size_t i = 0; i < n; ++i) {
        grid.Cover(triangles[i], [&](size_t c) { members[fill[c]++] = static_cast<uint32_t>(i); });
    }
    // Each triangle meets the later triangles of its cells once: seen[j] holds the last triangle j was met
    // by.
    std::vector<uint32_t> seen(n, kHatNone);
    for (size_t index = 0; index < n; ++index) {
        const uint32_t i = static_cast<uint32_t>(index);
        const Box& bi = boxes[i];
        grid.Cover(triangles[i], [&](size_t c) {
            for (uint32_t m = start[c]; m < start[c + 1]; ++m) {
                const uint32_t j = members[m];
                if (j <= i || seen[j] == i) {
                    continue;
                }
                seen[j] = i;
                const Box& bj = boxes[j];
                if ((marks[i] != 0 && marks[j] != 0) ||
                    !(bj.xMin <= bi.xMax && bi.xMin <= bj.xMax && bj.zMin < bi.zMax && bi.zMin < bj.zMax)) {
                    continue;
                }
                if (TrianglesOverlap(triangles[i], lines[i], triangles[j], lines[j])) {
                    marks[i] = 1;
                    marks[j] = 1;
                }
            }
        });
    }
}

void HatMesh::MarkOverlaps() {
    std::vector<HatPlanTriangle> plan(triangles.size());
    for (size_t i = 0; i < triangles.size(); ++i) {
        for (int j = 0; j < 3; ++j) {
            const HatVertexRef ref = triangles[i].v[2 * j];
            const HatVertex& v = Vertex(ref);
            plan[i].corner[j] = ref;
            plan[i].x[j] = v.x;
            plan[i].z[j] = v.z;
        }
    }
    std::vector<uint8_t> marks;
    MarkPlanOverlaps(plan, marks);
    for (size_t i = 0; i < triangles.size(); ++i) {
        triangles[i].overlap = marks[i];
    }
}

uint32_t HatMesh::LinkTriangles() {
    for (size_t i = 0; i < triangles.size(); ++i) {
        triangles[i].link = i + 1 < triangles.size() ? static_cast<uint32_t>(i + 1) : kHatNone;
    }
    return triangles.empty() ? kHatNone : 0;
}

void HatMesh::Free() {
    std::vector<HatTriangle>().swap(triangles);
    corners.Clear();
    mids.Clear();
}
