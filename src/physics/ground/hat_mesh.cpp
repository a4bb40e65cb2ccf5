#include "physics/ground/hat_mesh.h"

#include <algorithm>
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
void Normalise(Vec& v) {
    const double lengthSquared = Dot(v, v);
    if (lengthSquared > 0.0) {
        const double scale = 1.0 / std::sqrt(lengthSquared);
        v = {v.x * scale, v.y * scale, v.z * scale};
    }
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

    InnerLines(const HatVertex* const (&corner)[3]) {
        for (int j = 0; j < 3; ++j) {
            const HatVertex& p = *corner[j];
            const HatVertex& q = *corner[(j + 1) % 3];
            const HatVertex& o = *corner[(j + 2) % 3];
            double la = static_cast<double>(p.z) - q.z;
            double lb = static_cast<double>(q.x) - p.x;
            double lc = lb * p.z + la * p.x;
            if (lc > la * o.x + lb * o.z) {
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

// Do the plan segments p1-p2 and q1-q2 cross away from their ends? The same edge never crosses itself.
bool SegmentsCross(HatVertexRef p1Ref, HatVertexRef p2Ref, HatVertexRef q1Ref, HatVertexRef q2Ref,
                   const HatMesh& mesh) {
    if ((p1Ref == q1Ref && p2Ref == q2Ref) || (p1Ref == q2Ref && p2Ref == q1Ref)) {
        return false;
    }
    const HatVertex* p1 = &mesh.Vertex(p1Ref);
    const HatVertex* p2 = &mesh.Vertex(p2Ref);
    const HatVertex* q1 = &mesh.Vertex(q1Ref);
    const HatVertex* q2 = &mesh.Vertex(q2Ref);
    if (p1->x == p2->x) {
        if (q1->x == q2->x) {
            return false;
        }
        std::swap(p1, q1);
        std::swap(p2, q2);
    }
    const double px1 = p1->x, pz1 = p1->z, px2 = p2->x, pz2 = p2->z;
    const double qx1 = q1->x, qz1 = q1->z, qx2 = q2->x, qz2 = q2->z;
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

bool TrianglesOverlap(const HatTriangle& t1, const HatTriangle& t2, const HatMesh& mesh) {
    const HatVertex* const c1[3] = {&mesh.Vertex(t1.v[0]), &mesh.Vertex(t1.v[2]), &mesh.Vertex(t1.v[4])};
    const HatVertex* const c2[3] = {&mesh.Vertex(t2.v[0]), &mesh.Vertex(t2.v[2]), &mesh.Vertex(t2.v[4])};
    const InnerLines lines1(c1);
    const InnerLines lines2(c2);
    for (int j = 0; j < 3; ++j) {
        if (lines1.Inside(c2[j]->x, c2[j]->z) || lines2.Inside(c1[j]->x, c1[j]->z)) {
            return true;
        }
    }
    // Triangles stacked exactly in plan (a deck over a road built on the same grid) have no corner inside
    // the other and no crossing edges; each one's centroid lies inside the other.
    const double x1 = (static_cast<double>(c1[0]->x) + c1[1]->x + c1[2]->x) / 3.0;
    const double z1 = (static_cast<double>(c1[0]->z) + c1[1]->z + c1[2]->z) / 3.0;
    const double x2 = (static_cast<double>(c2[0]->x) + c2[1]->x + c2[2]->x) / 3.0;
    const double z2 = (static_cast<double>(c2[0]->z) + c2[1]->z + c2[2]->z) / 3.0;
    if (lines1.Inside(x2, z2) || lines2.Inside(x1, z1)) {
        return true;
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (SegmentsCross(t1.v[kCornerSlot[i]], t1.v[kCornerSlot[(i + 1) % 3]], t2.v[kCornerSlot[j]],
                              t2.v[kCornerSlot[(j + 1) % 3]], mesh)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

// --- vertex set -----------------------------------------------------------------------------------------

size_t HatVertexSet::Slot(const HatPoint& point) const {
    const uint64_t plan = static_cast<uint64_t>(BitsOf<float, uint32_t>(point.x)) |
                          static_cast<uint64_t>(BitsOf<float, uint32_t>(point.z)) << 32;
    const uint64_t hash = Mix(plan) ^ Mix(BitsOf<double, uint64_t>(point.height) + 0x9e3779b97f4a7c15ULL);
    return static_cast<size_t>(hash) & (slots_.size() - 1);
}

void HatVertexSet::Grow() {
    const size_t size = slots_.empty() ? 1024 : slots_.size() * 2;
    slots_.assign(size, kHatNone);
    for (uint32_t i = 0; i < Size(); ++i) {
        const HatVertex& v = vertices[i];
        size_t slot = Slot(HatPoint{v.x, v.height, v.z});
        while (slots_[slot] != kHatNone) {
            slot = (slot + 1) & (size - 1);
        }
        slots_[slot] = i;
    }
}

uint32_t HatVertexSet::FindOrInsert(const HatPoint& point) {
    if ((vertices.size() + 1) * 2 > slots_.size()) {
        Grow();
    }
    size_t slot = Slot(point);
    while (slots_[slot] != kHatNone) {
        const HatVertex& v = vertices[slots_[slot]];
        if (v.x == point.x && v.z == point.z && v.height == point.height) {
            return slots_[slot];
        }
        slot = (slot + 1) & (slots_.size() - 1);
    }
    const uint32_t index = Size();
    HatVertex& v = vertices.emplace_back();
    v.x = point.x;
    v.height = point.height;
    v.z = point.z;
    v.smoothed = point.height;
    slots_[slot] = index;
    return index;
}

void HatVertexSet::Clear() {
    std::vector<HatVertex>().swap(vertices);
    std::vector<uint32_t>().swap(slots_);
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
    const uint32_t index = static_cast<uint32_t>(triangles.size());
    HatTriangle t;
    t.materialByte = materialByte;
    t.material = material;
    const HatPoint* const corner[3] = {&a, &b, &c};
    for (int j = 0; j < 3; ++j) {
        t.v[kCornerSlot[j]] = corners.FindOrInsert(*corner[j]);
    }
    for (int j = 0; j < 3; ++j) {
        const HatVertexRef first = t.v[kCornerSlot[j]];
        const HatVertexRef second = t.v[kCornerSlot[(j + 1) % 3]];
        HatVertexRef mid = SharedMid(first, second);
        if (mid == kHatNone) {
            mid = mids.FindOrInsert(Midpoint(*corner[j], *corner[(j + 1) % 3])) | kHatMidRef;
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

void HatMesh::SmoothHeight(HatVertexRef ref) {
    HatVertex& v = Vertex(ref);
    if (v.triangleCount < 2 || v.triangleCount > HatVertex::kMaxTriangles) {
        return;
    }
    RingEntry ring[kMaxRing];
    int ringSize = 0;
    for (uint32_t i = 0; i < v.triangleCount; ++i) {
        const HatTriangle& t = triangles[v.triangles[i]];
        const Vec n = Cross(Sub(Vertex(t.v[0]), Vertex(t.v[2])), Sub(Vertex(t.v[4]), Vertex(t.v[2])));
        const double length = std::sqrt(Dot(n, n));
        if (length == 0.0 || n.y / length < kMinRingNormalY) {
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
        const Vec s = Sub(Vertex(ring[e].vertex), v);
        Vec across{-s.z, 0.0, s.x};
        Vec up{-s.x * s.y, s.x * s.x + s.z * s.z, -s.y * s.z};
        Normalise(across);
        Normalise(up);
        const Vec q = Sub(Vertex(ring[e].next), v);
        const Vec p = Sub(Vertex(ring[e].previous), v);
        const double aQ = Dot(q, across);
        const double bQ = Dot(q, up);
        const double aP = Dot(p, across);
        const double bP = Dot(p, up);
        if (!((aQ > 0.0 && aP < 0.0) || (aQ < 0.0 && aP > 0.0))) {
            continue;
        }
        const double d = std::fabs(std::atan(bQ / aQ) - std::atan(bP / aP));
        if (d <= kMaxSlopeChange) {
            const double t = aQ / (aQ - aP);
            f += (1.0 - d * kSlopeWeight) * (bQ + t * (bP - bQ)) / up.y * 0.5;
        }
    }
    v.smoothed = v.height + std::clamp(f, -kMaxSmoothing, kMaxSmoothing);
}

void HatMesh::Smooth() {
    for (uint32_t i = 0; i < corners.Size(); ++i) {
        SmoothHeight(i);
    }
    for (uint32_t i = 0; i < mids.Size(); ++i) {
        SmoothHeight(i | kHatMidRef);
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

void HatMesh::MarkOverlaps() {
    struct Box {
        float xMin, xMax, zMin, zMax;
        uint32_t triangle;
    };
    std::vector<Box> boxes(triangles.size());
    for (uint32_t i = 0; i < triangles.size(); ++i) {
        HatTriangle& t = triangles[i];
        t.overlap = 0;
        Box& box = boxes[i];
        const HatVertex& a = Vertex(t.v[0]);
        const HatVertex& b = Vertex(t.v[2]);
        const HatVertex& c = Vertex(t.v[4]);
        box.xMin = std::min({a.x, b.x, c.x});
        box.xMax = std::max({a.x, b.x, c.x});
        box.zMin = std::min({a.z, b.z, c.z});
        box.zMax = std::max({a.z, b.z, c.z});
        box.triangle = i;
    }
    std::sort(boxes.begin(), boxes.end(), [](const Box& l, const Box& r) {
        return l.xMin < r.xMin || (l.xMin == r.xMin && l.triangle < r.triangle);
    });
    for (size_t i = 0; i < boxes.size(); ++i) {
        const Box& bi = boxes[i];
        HatTriangle& ti = triangles[bi.triangle];
        for (size_t j = i + 1; j < boxes.size() && boxes[j].xMin <= bi.xMax; ++j) {
            const Box& bj = boxes[j];
            HatTriangle& tj = triangles[bj.triangle];
            if (bj.zMin < bi.zMax && bi.zMin < bj.zMax && (ti.overlap == 0 || tj.overlap == 0) &&
                TrianglesOverlap(ti, tj, *this)) {
                ti.overlap = 1;
                tj.overlap = 1;
            }
        }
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
