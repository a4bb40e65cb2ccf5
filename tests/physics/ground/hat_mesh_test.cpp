#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "physics/ground/hat_mesh.h"
#include "physics_support/ground_fixtures.h"

namespace {

double PlanArea(const HatMesh& mesh, const HatTriangle& t) {
    const HatVertex& a = mesh.Vertex(t.v[0]);
    const HatVertex& b = mesh.Vertex(t.v[2]);
    const HatVertex& c = mesh.Vertex(t.v[4]);
    return 0.5 * std::fabs((static_cast<double>(b.x) - a.x) * (static_cast<double>(c.z) - a.z) -
                           (static_cast<double>(c.x) - a.x) * (static_cast<double>(b.z) - a.z));
}

TEST(HatMeshTest, VerticesAndMidNodesAreSharedByExactCoordinates) {
    HatMesh mesh;
    mesh.AddTriangle({0, 1, 0}, {10, 1, 0}, {0, 1, 10}, 255, 4, nullptr);
    mesh.AddTriangle({10, 1, 0}, {10, 1, 10}, {0, 1, 10}, 255, 4, nullptr);
    EXPECT_EQ(mesh.corners.Size(), 4u);
    EXPECT_EQ(mesh.mids.Size(), 5u);
    // The diagonal's mid node belongs to both triangles.
    const HatVertexRef diagonal = mesh.triangles[0].v[3];
    EXPECT_EQ(diagonal, mesh.triangles[1].v[5]);
    EXPECT_EQ(mesh.Vertex(diagonal).triangleCount, 2u);
    EXPECT_FLOAT_EQ(mesh.Vertex(diagonal).x, 5.0f);
    EXPECT_FLOAT_EQ(mesh.Vertex(diagonal).z, 5.0f);
    // The same plan point at another height is another vertex: a deck over the first corner.
    mesh.AddTriangle({0, 6, 0}, {10, 6, 0}, {0, 6, 10}, 255, 4, nullptr);
    EXPECT_EQ(mesh.corners.Size(), 7u);
    // Given mid heights become the mid nodes' smoothed heights.
    const double mids[3] = {1.5, 2.5, 3.5};
    mesh.AddTriangle({20, 0, 0}, {30, 0, 0}, {20, 0, 10}, 0, 2, mids);
    const HatTriangle& t = mesh.triangles.back();
    EXPECT_EQ(mesh.Vertex(t.v[1]).smoothed, 1.5);
    EXPECT_EQ(mesh.Vertex(t.v[3]).smoothed, 2.5);
    EXPECT_EQ(mesh.Vertex(t.v[5]).smoothed, 3.5);
    EXPECT_EQ(mesh.Vertex(t.v[1]).height, 0.0);
    EXPECT_EQ(t.materialByte, 0);
    EXPECT_EQ(t.material, 2);
}

TEST(HatMeshTest, GroundFacesAreSplitUntilNoEdgeIsLongerThan150) {
    struct Case {
        const char* name;
        HatPoint p0, p1, p2;
        bool added;
        size_t triangles; // 0: more than one, checked by edge lengths
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"300 long", {0, 0, 0}, {300, 0, 0}, {0, 0, 40}, true, 0},
        {"large and sloped", {0, 0, 0}, {400, 30, 0}, {0, 0, 400}, true, 0},
        {"hypotenuse of exactly 150", {0, 0, 0}, {90, 0, 0}, {0, 0, 120}, true, 1},
        {"a non-finite corner", {0, 0, 0}, {inf, 0, 0}, {0, 0, 10}, false, 0},
        {"an edge longer than 10 km", {0, 0, 0}, {20000, 0, 0}, {0, 0, 10}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HatMesh mesh;
        EXPECT_EQ(mesh.AddGroundTriangle(c.p0, c.p1, c.p2, 1), c.added);
        if (!c.added) {
            EXPECT_EQ(mesh.TriangleCount(), 0u);
            continue;
        }
        if (c.triangles != 0) {
            EXPECT_EQ(mesh.TriangleCount(), c.triangles);
        } else {
            EXPECT_GT(mesh.TriangleCount(), 1u);
        }
        double area = 0.0;
        for (const HatTriangle& t : mesh.triangles) {
            EXPECT_EQ(t.materialByte, 255);
            EXPECT_EQ(t.material, 1);
            area += PlanArea(mesh, t);
            for (int j = 0; j < 3; ++j) {
                const HatVertex& a = mesh.Vertex(t.v[2 * j]);
                const HatVertex& b = mesh.Vertex(t.v[(2 * j + 2) % 6]);
                const double dx = a.x - b.x, dy = a.height - b.height, dz = a.z - b.z;
                EXPECT_LE(dx * dx + dy * dy + dz * dz, 22500.0);
            }
        }
        const double whole = 0.5 * std::fabs((static_cast<double>(c.p1.x) - c.p0.x) * (c.p2.z - c.p0.z) -
                                             (static_cast<double>(c.p2.x) - c.p0.x) * (c.p1.z - c.p0.z));
        EXPECT_NEAR(area, whole, whole * 1e-6);
    }
}

TEST(HatMeshTest, OverlapsAreStackedOrCrossingFacesNotNeighbours) {
    struct Case {
        const char* name;
        HatPoint second[3];
        bool overlap;
    };
    // The first triangle is (0, 0), (10, 0), (0, 10) at height 0.
    const Case cases[] = {
        {"sharing an edge", {{10, 0, 0}, {10, 0, 10}, {0, 0, 10}}, false},
        {"touching within a millimetre", {{10.0005f, 0, 0}, {10.0005f, 0, 10}, {0.0005f, 0, 10}}, false},
        {"apart", {{20, 0, 0}, {30, 0, 0}, {20, 0, 10}}, false},
        {"overlapping by a metre", {{9, 0, 0}, {19, 0, 0}, {9, 0, 10}}, true},
        {"edges crossing only", {{-1, 0, 2}, {12, 0, 2}, {-1, 0, 3}}, true},
        {"stacked 6 m above on the same plan", {{0, 6, 0}, {10, 6, 0}, {0, 6, 10}}, true},
        {"inside it", {{1, 2, 1}, {3, 2, 1}, {1, 2, 3}}, true},
        {"a long thin sliver across it", {{-40, 1, 45}, {45, 1, -40}, {-39.9f, 1, 45}}, true},
        {"a long thin sliver beside it", {{-40, 1, 50.1f}, {50.1f, 1, -40}, {-39.9f, 1, 50.1f}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HatMesh mesh;
        mesh.AddTriangle({0, 0, 0}, {10, 0, 0}, {0, 0, 10}, 255, 0, nullptr);
        mesh.AddTriangle(c.second[0], c.second[1], c.second[2], 255, 0, nullptr);
        // A third triangle far away is never marked.
        mesh.AddTriangle({100, 0, 100}, {110, 0, 100}, {100, 0, 110}, 255, 0, nullptr);
        mesh.MarkOverlaps();
        EXPECT_EQ(mesh.triangles[0].overlap, c.overlap ? 1 : 0);
        EXPECT_EQ(mesh.triangles[1].overlap, c.overlap ? 1 : 0);
        EXPECT_EQ(mesh.triangles[2].overlap, 0);
    }
}

// Triangle i of a fan of n around the origin (height 0.05) with a rim of radius 10 at height 0, wound
// upward.
void AddFanTriangle(HatMesh& mesh, int n, int i) {
    const double a0 = 2 * M_PI * i / n;
    const double a1 = 2 * M_PI * (i + 1) / n;
    const HatPoint rim0{static_cast<float>(10 * std::cos(a0)), 0, static_cast<float>(10 * std::sin(a0))};
    const HatPoint rim1{static_cast<float>(10 * std::cos(a1)), 0, static_cast<float>(10 * std::sin(a1))};
    mesh.AddTriangle({0, 0.05, 0}, rim0, rim1, 255, 0, nullptr);
}

// A vertex of more than 11 triangles keeps only the first 11 references and is not smoothed.
TEST(HatMeshTest, AVertexOfMoreThanElevenTrianglesIsNotSmoothed) {
    HatMesh mesh;
    const int fan = 12;
    for (int i = 0; i < fan; ++i) {
        // A cone: the centre 0.05 above its rim, a gentle slope everywhere.
        AddFanTriangle(mesh, fan, i);
    }
    const HatVertex& centre = mesh.corners.vertices[0];
    EXPECT_EQ(centre.triangleCount, 12u);
    mesh.Smooth();
    EXPECT_EQ(mesh.corners.vertices[0].smoothed, 0.05);
    // With eleven triangles the centre is smoothed down towards its rim (a crease of below 0.15 rad).
    HatMesh eleven;
    for (int i = 0; i < 11; ++i) {
        AddFanTriangle(eleven, 11, i);
    }
    eleven.Smooth();
    EXPECT_LT(eleven.corners.vertices[0].smoothed, 0.05);
    EXPECT_GE(eleven.corners.vertices[0].smoothed, 0.05 - 0.025);
}

// Planar ground merges back into one patch per face; strongly curved ground keeps finer triangles, and the
// final mesh follows the surface within the smoothing limit.
TEST(HatMeshTest, RefinementMergesWhereOnePatchDescribesTheSurface) {
    struct Case {
        const char* name;
        ground_test::HeightFunction h;
        bool merges;
    };
    const Case cases[] = {
        {"banked plane", [](double x, double z) { return 0.1 * x + 0.02 * z; }, true},
        {"gentle quadratic", [](double x, double) { return 0.0004 * x * x; }, true},
        {"rolling bumps", [](double x, double z) { return 0.3 * std::sin(x * 0.4) * std::cos(z * 0.3); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HatMesh collected;
        ground_test::AddGrid(collected, 0, 0, 8, 8, 5.0, c.h);
        const size_t faces = collected.TriangleCount();
        HatMesh final;
        BuildFinalGroundMesh(collected, final);
        EXPECT_EQ(collected.TriangleCount(), 0u);
        if (c.merges) {
            EXPECT_EQ(final.TriangleCount(), faces);
        } else {
            EXPECT_GT(final.TriangleCount(), faces);
            EXPECT_LE(final.TriangleCount(), faces * 4);
        }
        // The collected vertices are smoothed twice (collected and quartered), each time by at most 25 mm.
        for (const HatVertex& v : final.corners.vertices) {
            EXPECT_EQ(v.height, v.smoothed);
            if (std::fmod(v.x, 5.0f) == 0.0f && std::fmod(v.z, 5.0f) == 0.0f) {
                EXPECT_NEAR(v.height, c.h(v.x, v.z), 0.0501) << v.x << ", " << v.z;
            }
        }
    }
}

} // namespace
