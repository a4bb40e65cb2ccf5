// Refinement of the smoothed ground mesh: every triangle is cut into quarters, the quarters are smoothed
// again, and wherever one patch over the whole triangle (or over two halves of it) agrees with the quarters'
// patches within half a millimetre, the fewer, larger triangles go into the final mesh instead.

#include <cmath>
#include <cstdint>
#include <vector>

#include "physics/ground/hat_mesh.h"
#include "physics/ground/hat_tree.h"

namespace {

// Two patches agree at a point when their heights there differ by less than this, m.
constexpr double kAgreement = 0.0005;

// The nodes of one collected triangle inside the quartered mesh R. q(X, Y) is the node in the middle of
// the quarter edge between X and Y.
struct QuarterNodes {
    HatVertexRef a, b, c, mAB, mBC, mCA;
    HatVertexRef qA_mAB, qmAB_B, qB_mBC, qmBC_C, qC_mCA, qmCA_A; // on the outer edges
    HatVertexRef qmAB_mCA, qmBC_mAB, qmCA_mBC;                   // inside
};

// The quarters of collected triangle i are R's triangles 4i .. 4i + 3: Q0 = (A, mAB, mCA),
// Q1 = (mAB, B, mBC), Q2 = (mCA, mBC, C), Q3 = (mBC, mCA, mAB).
QuarterNodes NodesOf(const HatMesh& r, uint32_t i) {
    const HatTriangle& q0 = r.triangles[4 * i];
    const HatTriangle& q1 = r.triangles[4 * i + 1];
    const HatTriangle& q2 = r.triangles[4 * i + 2];
    QuarterNodes n;
    n.a = q0.v[0];
    n.qA_mAB = q0.v[1];
    n.mAB = q0.v[2];
    n.qmAB_mCA = q0.v[3];
    n.mCA = q0.v[4];
    n.qmCA_A = q0.v[5];
    n.qmAB_B = q1.v[1];
    n.b = q1.v[2];
    n.qB_mBC = q1.v[3];
    n.mBC = q1.v[4];
    n.qmBC_mAB = q1.v[5];
    n.qmCA_mBC = q2.v[1];
    n.qmBC_C = q2.v[3];
    n.c = q2.v[4];
    n.qC_mCA = q2.v[5];
    return n;
}

// A six-node triangle of R's nodes: corner, mid, corner, mid, corner, mid, each at its smoothed height.
struct Six {
    HatVertexRef node[6];
};

HatFitInput InputOf(const HatMesh& r, const Six& six) {
    HatFitInput in;
    for (int j = 0; j < 3; ++j) {
        const HatVertex& corner = r.Vertex(six.node[2 * j]);
        in.x[j] = corner.x;
        in.z[j] = corner.z;
        in.height[j] = corner.smoothed;
        in.mid[j] = r.Vertex(six.node[2 * j + 1]).smoothed;
    }
    return in;
}

HatPoly FitPatch(const HatMesh& r, const Six& six) {
    HatPoly patch;
    patch.Fit(InputOf(r, six), nullptr, -1, 1, false);
    return patch;
}

bool Agree(const HatPoly& s, const HatPoly& p, const HatVertex& at) {
    const double x = at.x;
    const double z = at.z;
    return std::fabs(p.HeightAt(x, z) - s.HeightAt(x, z)) < kAgreement;
}

Six Parent(const QuarterNodes& n) {
    return Six{{n.a, n.mAB, n.b, n.mBC, n.c, n.mCA}};
}

// The two halves of the codes 1 to 3, split along the line from the middle of edge A-B, B-C or C-A to the
// opposite corner.
Six FirstHalf(const QuarterNodes& n, int code) {
    switch (code) {
    case 1:
        return Six{{n.a, n.qA_mAB, n.mAB, n.qmCA_mBC, n.c, n.mCA}};
    case 2:
        return Six{{n.b, n.qB_mBC, n.mBC, n.qmAB_mCA, n.a, n.mAB}};
    default:
        return Six{{n.c, n.qC_mCA, n.mCA, n.qmBC_mAB, n.b, n.mBC}};
    }
}

Six SecondHalf(const QuarterNodes& n, int code) {
    switch (code) {
    case 1:
        return Six{{n.mAB, n.qmAB_B, n.b, n.mBC, n.c, n.qmCA_mBC}};
    case 2:
        return Six{{n.mBC, n.qmBC_C, n.c, n.mCA, n.a, n.qmAB_mCA}};
    default:
        return Six{{n.mCA, n.qmCA_A, n.a, n.mAB, n.b, n.qmBC_mAB}};
    }
}

// 0: keep the four quarters; 1..3: two halves split from the middle of A-B, B-C or C-A; 4: the whole
// triangle as one patch.
int ClassifyQuads(const HatMesh& r, const QuarterNodes& n) {
    const HatPoly s[3] = {FitPatch(r, Six{{n.a, n.qA_mAB, n.mAB, n.qmAB_mCA, n.mCA, n.qmCA_A}}),
                          FitPatch(r, Six{{n.mAB, n.qmAB_B, n.b, n.qB_mBC, n.mBC, n.qmBC_mAB}}),
                          FitPatch(r, Six{{n.mCA, n.qmCA_mBC, n.mBC, n.qmBC_C, n.c, n.qC_mCA}})};
    const HatPoly parent = FitPatch(r, Parent(n));
    auto agrees = [&](int quarter, HatVertexRef at) { return Agree(s[quarter], parent, r.Vertex(at)); };
    bool bad[3] = {!(agrees(0, n.qA_mAB) && agrees(1, n.qmAB_B)),
                   !(agrees(1, n.qB_mBC) && agrees(2, n.qmBC_C)),
                   !(agrees(2, n.qC_mCA) && agrees(0, n.qmCA_A))};
    const int badCount = (bad[0] ? 1 : 0) + (bad[1] ? 1 : 0) + (bad[2] ? 1 : 0);
    if (badCount > 1) {
        return 0;
    }
    if (badCount == 0) {
        if (agrees(0, n.qmAB_mCA) && agrees(1, n.qmBC_mAB) && agrees(2, n.qmCA_mBC)) {
            return 4;
        }
        bad[0] = bad[1] = bad[2] = true;
    }
    // Per code: the quarter and the inner node the first half is checked at, then the second half's.
    struct HalfTests {
        int firstQuarter;
        HatVertexRef firstAt;
        int secondQuarter;
        HatVertexRef secondAt;
    };
    const HalfTests tests[3] = {
        {0, n.qmAB_mCA, 1, n.qmBC_mAB}, {1, n.qmBC_mAB, 2, n.qmCA_mBC}, {2, n.qmCA_mBC, 0, n.qmAB_mCA}};
    for (int t = 0; t < 3; ++t) {
        if (!bad[t]) {
            continue;
        }
        const int code = t + 1;
        const HatPoly first = FitPatch(r, FirstHalf(n, code));
        if (!Agree(s[tests[t].firstQuarter], first, r.Vertex(tests[t].firstAt))) {
            continue;
        }
        const HatPoly second = FitPatch(r, SecondHalf(n, code));
        if (Agree(s[tests[t].secondQuarter], second, r.Vertex(tests[t].secondAt))) {
            return code;
        }
    }
    return 0;
}

void AddSix(HatMesh& f, const HatMesh& r, const Six& six, uint8_t materialByte, int16_t material) {
    HatPoint corner[3];
    double mid[3];
    for (int j = 0; j < 3; ++j) {
        const HatVertex& v = r.Vertex(six.node[2 * j]);
        corner[j] = HatPoint{v.x, v.smoothed, v.z};
        mid[j] = r.Vertex(six.node[2 * j + 1]).smoothed;
    }
    f.AddTriangle(corner[0], corner[1], corner[2], materialByte, material, mid);
}

// Quarters the smoothed collected mesh t into r, then writes the final triangles into f. t is emptied.
void Refine(HatMesh& t, HatMesh& f) {
    HatMesh r;
    const uint32_t count = static_cast<uint32_t>(t.triangles.size());
    r.triangles.reserve(static_cast<size_t>(count) * 4);
    // Every node of t becomes a corner of r; r's edges are twice t's and three inside each triangle.
    r.corners.Reserve(static_cast<size_t>(t.corners.Size()) + t.mids.Size());
    r.mids.Reserve(2 * static_cast<size_t>(t.mids.Size()) + 3 * static_cast<size_t>(count));
    f.triangles.reserve(count);
    for (const HatTriangle& tri : t.triangles) {
        HatPoint p[6];
        for (int k = 0; k < 6; ++k) {
            const HatVertex& v = t.Vertex(tri.v[k]);
            p[k] = HatPoint{v.x, v.smoothed, v.z};
        }
        // p: A, mAB, B, mBC, C, mCA, each a corner of r.
        uint32_t c[6];
        for (int k = 0; k < 6; ++k) {
            c[k] = r.corners.FindOrInsert(p[k]);
        }
        r.AddTriangle(c[0], c[1], c[5], tri.materialByte, tri.material, nullptr);
        r.AddTriangle(c[1], c[2], c[3], tri.materialByte, tri.material, nullptr);
        r.AddTriangle(c[5], c[3], c[4], tri.materialByte, tri.material, nullptr);
        r.AddTriangle(c[3], c[5], c[1], tri.materialByte, tri.material, nullptr);
    }
    r.Smooth();
    t.Free();

    std::vector<uint8_t> codes(count);
    for (uint32_t i = 0; i < count; ++i) {
        codes[i] = static_cast<uint8_t>(ClassifyQuads(r, NodesOf(r, i)));
    }

    // A merged triangle's outer quarter-edge nodes take its parent patch's height, so that a neighbour
    // that keeps its quarters meets it without a step. The split edge of a pair of halves keeps its own.
    for (uint32_t i = 0; i < count; ++i) {
        if (codes[i] == 0) {
            continue;
        }
        const QuarterNodes n = NodesOf(r, i);
        const HatPoly parent = FitPatch(r, Parent(n));
        const HatVertexRef edgeNodes[3][2] = {
            {n.qA_mAB, n.qmAB_B}, {n.qB_mBC, n.qmBC_C}, {n.qC_mCA, n.qmCA_A}};
        for (int e = 0; e < 3; ++e) {
            if (codes[i] == e + 1) {
                continue;
            }
            for (HatVertexRef ref : edgeNodes[e]) {
                HatVertex& v = r.Vertex(ref);
                v.smoothed = parent.HeightAt(v.x, v.z);
            }
        }
    }

    for (uint32_t i = 0; i < count; ++i) {
        const HatTriangle& q0 = r.triangles[4 * i];
        const uint8_t materialByte = q0.materialByte;
        const int16_t material = q0.material;
        const QuarterNodes n = NodesOf(r, i);
        switch (codes[i]) {
        case 0:
            for (uint32_t q = 0; q < 4; ++q) {
                const HatTriangle& quarter = r.triangles[4 * i + q];
                AddSix(
                    f, r,
                    Six{{quarter.v[0], quarter.v[1], quarter.v[2], quarter.v[3], quarter.v[4], quarter.v[5]}},
                    materialByte, material);
            }
            break;
        case 4:
            AddSix(f, r, Parent(n), materialByte, material);
            break;
        default:
            AddSix(f, r, FirstHalf(n, codes[i]), materialByte, material);
            AddSix(f, r, SecondHalf(n, codes[i]), materialByte, material);
            break;
        }
    }
}

} // namespace

void BuildFinalGroundMesh(HatMesh& collected, HatMesh& final) {
    collected.Smooth();
    Refine(collected, final);
    final.MarkOverlaps();
}
