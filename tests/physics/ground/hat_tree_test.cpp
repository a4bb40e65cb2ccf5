#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/ground/hat_tree.h"
#include "physics_support/ground_fixtures.h"

namespace {

using ground_test::QueryAt;

// A patch over the triangle (x0, z0), (x0 + s, z0), (x0, z0 + s) with the six nodes taken from h.
HatFitInput InputOf(double x0, double z0, double s, const ground_test::HeightFunction& h) {
    HatFitInput in;
    const double xs[3] = {x0, x0 + s, x0};
    const double zs[3] = {z0, z0, z0 + s};
    for (int j = 0; j < 3; ++j) {
        in.x[j] = xs[j];
        in.z[j] = zs[j];
        in.height[j] = h(xs[j], zs[j]);
    }
    for (int j = 0; j < 3; ++j) {
        const int k = (j + 1) % 3;
        in.mid[j] = h((xs[j] + xs[k]) / 2, (zs[j] + zs[k]) / 2);
    }
    return in;
}

TEST(HatPolyTest, FitReproducesQuadraticsAndPlanesFarFromTheOrigin) {
    struct Case {
        const char* name;
        double x0, z0, size;
        double c[6];
    };
    const Case cases[] = {
        {"plane near the origin", 1.0, 2.0, 10.0, {0, 0, 0, 0.1, -0.05, 3.0}},
        {"plane far out", 4800.0, -5200.0, 150.0, {0, 0, 0, 0.02, 0.03, 40.0}},
        {"bowl", 10.0, 20.0, 5.0, {0.01, 0.02, -0.005, 0.1, 0.2, 1.0}},
        {"crest far out", -3000.0, 2500.0, 20.0, {-0.0004, 0.0002, 0.0001, 2.0, -1.0, 100.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = [&c](double x, double z) {
            return c.c[0] * x * x + c.c[1] * z * z + c.c[2] * x * z + c.c[3] * x + c.c[4] * z + c.c[5];
        };
        HatPoly patch;
        ASSERT_TRUE(patch.Fit(InputOf(c.x0, c.z0, c.size, h), nullptr, 3, 0, false));
        EXPECT_EQ(patch.materialIndex, 3);
        EXPECT_EQ(patch.overlap, 0);
        // Inside the triangle the patch is the surface to well below a millimetre.
        for (double u : {0.1, 0.3, 0.6}) {
            for (double w : {0.1, 0.3}) {
                const double x = c.x0 + u * c.size;
                const double z = c.z0 + w * c.size;
                EXPECT_NEAR(patch.HeightAt(x, z), h(x, z), 1e-7);
            }
        }
        if (c.c[0] == 0 && c.c[1] == 0 && c.c[2] == 0) {
            EXPECT_NEAR(patch.c[0], 0.0, 1e-12);
            EXPECT_NEAR(patch.c[1], 0.0, 1e-12);
            EXPECT_NEAR(patch.c[2], 0.0, 1e-12);
        }
    }
}

TEST(HatPolyTest, EdgeLinesHoldTheTriangleLongestFirst) {
    HatPoly patch;
    HatFitInput in;
    // A right triangle with legs 3 (along x) and 4 (along z): the hypotenuse is 5.
    const double xs[3] = {0, 3, 0};
    const double zs[3] = {0, 0, 4};
    for (int j = 0; j < 3; ++j) {
        in.x[j] = xs[j];
        in.z[j] = zs[j];
    }
    ASSERT_TRUE(patch.Fit(in, nullptr, 0, 0, false));
    const double lengths[3] = {std::hypot(patch.edge[0][0], patch.edge[0][1]),
                               std::hypot(patch.edge[1][0], patch.edge[1][1]),
                               std::hypot(patch.edge[2][0], patch.edge[2][1])};
    EXPECT_DOUBLE_EQ(lengths[0], 5.0);
    EXPECT_DOUBLE_EQ(lengths[1], 4.0);
    EXPECT_DOUBLE_EQ(lengths[2], 3.0);
    struct Point {
        double x, z;
        bool inside;
    };
    const Point points[] = {{1, 1, true},     {0, 0, true},     {1.5, 2.0, true},
                            {-0.1, 1, false}, {1, -0.1, false}, {2, 2, false}};
    for (const Point& p : points) {
        HatQuery q = QueryAt(p.x, 0.0, p.z);
        EXPECT_EQ(patch.Test(q, 7), p.inside) << p.x << ", " << p.z;
        EXPECT_EQ(q.patch, p.inside ? 7 : -1);
    }
}

TEST(HatPolyTest, ATriangleWithoutPlanAreaCannotBeFitted) {
    HatPoly patch;
    HatFitInput in;
    // Two corners in one place.
    const double xs[3] = {0, 0, 2};
    for (int j = 0; j < 3; ++j) {
        in.x[j] = xs[j];
        in.z[j] = 1.0 - xs[j];
    }
    EXPECT_FALSE(patch.Fit(in, nullptr, 0, 0, false));
}

TEST(HatPolyTest, SinkLowersThePatchOfItsMaterial) {
    GroundMaterial grass;
    grass.sink = 0.04;
    HatPoly patch;
    ASSERT_TRUE(patch.Fit(InputOf(0, 0, 10, [](double, double) { return 1.0; }), &grass, 2, 1, true));
    EXPECT_NEAR(patch.HeightAt(2, 2), 0.96, 1e-12);
    EXPECT_EQ(patch.material, &grass);
}

// The query's limits: the nearest height wins, a patch too far above the reference is ignored, and the
// tolerance bounds the answer.
TEST(HatPolyTest, TestKeepsTheNearestHeightWithinTheLimits) {
    HatPoly patch;
    ASSERT_TRUE(patch.Fit(InputOf(0, 0, 10, [](double, double) { return 5.0; }), nullptr, 0, 0, false));
    struct Case {
        double y, riseLimit, tolerance;
        bool hit;
    };
    const Case cases[] = {
        {4.5, 1.2, 1e37, true},  // 0.5 above the reference
        {3.5, 1.2, 1e37, false}, // 1.5 above: beyond the rise limit
        {9.0, 1.2, 1e37, true},  // far below the reference is fine
        {4.5, 1.2, 0.5, false},  // the tolerance is an open bound
        {4.5, 1.2, 0.51, true},
    };
    for (const Case& c : cases) {
        HatQuery q = QueryAt(1, c.y, 1, c.riseLimit);
        q.tolerance = c.tolerance;
        EXPECT_EQ(patch.Test(q, 0), c.hit) << c.y << " " << c.tolerance;
        if (c.hit) {
            EXPECT_DOUBLE_EQ(q.height, 5.0);
            EXPECT_DOUBLE_EQ(q.tolerance, std::fabs(5.0 - c.y));
        }
    }
}

TEST(HatTreeTest, NodeCountOfABalancedTree) {
    const int64_t expected[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3},     {5, 5},
                                   {6, 7}, {7, 7}, {8, 7}, {9, 9}, {100, 127}, {101, 127}};
    for (const auto& e : expected) {
        EXPECT_EQ(HatTree::CountNodes(e[0]), e[1]) << e[0];
    }
    // Against the definition N(n) = N(n - n div 2) + N(n div 2) + 1 for a range of n.
    std::vector<int64_t> n(5000);
    n[1] = n[2] = 1;
    for (int64_t i = 3; i < 5000; ++i) {
        n[static_cast<size_t>(i)] = n[static_cast<size_t>(i - i / 2)] + n[static_cast<size_t>(i / 2)] + 1;
        ASSERT_EQ(HatTree::CountNodes(i), n[static_cast<size_t>(i)]) << i;
    }
    // Large counts are computed without walking the whole tree.
    EXPECT_EQ(HatTree::CountNodes(int64_t{1} << 30), (int64_t{1} << 29) * 2 - 1);
}

TEST(HatTreeTest, SmallTreesHaveTheirExactShape) {
    GroundMaterial road;
    const GroundMaterial* materials[] = {&road};
    {
        HatMesh mesh;
        mesh.AddTriangle({0, 0, 0}, {10, 0, 0}, {0, 0, 10}, 255, 0, nullptr);
        HatTree tree;
        tree.Build(mesh, materials);
        ASSERT_EQ(tree.NodeCount(), 1);
        EXPECT_EQ(tree.Node(0).kind, HatNode::kLeafOne);
        for (int i = 0; i < HatTree::kGridSize; ++i) {
            for (int j = 0; j < HatTree::kGridSize; ++j) {
                ASSERT_EQ(tree.GridEntry(i, j), 0);
            }
        }
    }
    {
        HatMesh mesh;
        mesh.AddTriangle({0, 0, 0}, {10, 0, 0}, {0, 0, 10}, 255, 0, nullptr);
        mesh.AddTriangle({10, 0, 0}, {10, 0, 10}, {0, 0, 10}, 255, 0, nullptr);
        mesh.AddTriangle({10, 0, 0}, {20, 0, 0}, {10, 0, 10}, 255, 0, nullptr);
        HatTree tree;
        tree.Build(mesh, materials);
        ASSERT_EQ(tree.NodeCount(), 3);
        ASSERT_EQ(tree.PatchCount(), 3);
        const HatNode& root = tree.Node(0);
        EXPECT_GE(root.kind, 0);
        EXPECT_EQ(root.link, 1);
        EXPECT_EQ(tree.Node(1).kind + tree.Node(2).kind, HatNode::kLeafOne + HatNode::kLeafTwo);
    }
}

class GroundTreeTest : public ::testing::Test {
protected:
    GroundMaterial road_;
    GroundMaterial grass_;
    const GroundMaterial* materials_[2] = {&road_, &grass_};
    HatTree tree_;
};

// Every point of a flat, a banked and a gently curved ground is answered with the analytic height and
// normal; the flat and banked grounds keep their heights exactly and merge back into one patch per face.
TEST_F(GroundTreeTest, GeneratedGroundMatchesTheAnalyticSurface) {
    struct Case {
        const char* name;
        ground_test::HeightFunction h;
        double gradientX, gradientZ; // for planes
        double heightTolerance;
        bool plane;
    };
    const Case cases[] = {
        {"flat", [](double, double) { return 2.0; }, 0.0, 0.0, 1e-9, true},
        {"banked", [](double x, double z) { return 0.08 * x - 0.03 * z + 1.0; }, 0.08, -0.03, 1e-9, true},
        // A long crest: the smoothing may move nodes, never by more than 25 mm.
        {"crest", [](double x, double) { return 3.0 - 0.0004 * (x - 60) * (x - 60); }, 0, 0, 0.026, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HatMesh collected;
        ground_test::AddGrid(collected, -20.0, -30.0, 16, 12, 8.0, c.h);
        const size_t faces = collected.TriangleCount();
        HatMesh final;
        BuildFinalGroundMesh(collected, final);
        if (c.plane) {
            EXPECT_EQ(final.TriangleCount(), faces);
        }
        tree_.Build(final, materials_);
        uint32_t seed = 12345;
        auto next = [&seed]() {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) / 16777216.0;
        };
        for (int i = 0; i < 2000; ++i) {
            const double x = -20.0 + 128.0 * next();
            const double z = -30.0 + 96.0 * next();
            HatQuery q = QueryAt(x, c.h(x, z) + 0.3, z);
            float normal[3] = {9, 9, 9};
            const HatPoly* patch = tree_.GetHeightAndNormal(q, normal);
            ASSERT_NE(patch, nullptr) << x << ", " << z;
            EXPECT_EQ(patch->material, &road_);
            ASSERT_NEAR(q.height, c.h(x, z), c.heightTolerance) << x << ", " << z;
            if (c.plane) {
                const double e = 1.0 / std::sqrt(c.gradientX * c.gradientX + c.gradientZ * c.gradientZ + 1.0);
                EXPECT_NEAR(normal[0], -c.gradientX * e, 1e-6);
                EXPECT_NEAR(normal[1], e, 1e-6);
                EXPECT_NEAR(normal[2], -c.gradientZ * e, 1e-6);
            } else {
                const double slope = -0.0008 * (x - 60);
                EXPECT_NEAR(normal[0], -slope / std::sqrt(slope * slope + 1), 0.01);
            }
        }
        // Outside the ground: nothing.
        HatQuery outside = QueryAt(500.0, 0.0, 500.0);
        EXPECT_EQ(tree_.GetHeight(outside), nullptr);
        EXPECT_EQ(outside.patch, -1);
    }
}

// A kerb: flat road, then a ramp rising 0.1 m over 0.5 m (a slope change of 0.2 rad, above the 0.15 the
// smoothing acts across), then the flat kerb top. The creases stay sharp: road, ramp and top keep their
// exact heights right up to the creases.
TEST_F(GroundTreeTest, AKerbKeepsItsSharpEdges) {
    auto kerb = [](double, double z) { return z <= 10.0 ? 0.0 : z >= 10.5 ? 0.1 : (z - 10.0) * 0.2; };
    HatMesh collected;
    ground_test::AddGrid(collected, 0.0, 0.0, 20, 30, 0.5, kerb);
    ground_test::BuildTree(tree_, collected, materials_);
    for (double z : {2.0, 9.9, 9.99, 10.01, 10.25, 10.49, 10.51, 11.0, 9.5}) {
        for (double x : {0.2, 3.3, 7.1}) {
            HatQuery q = QueryAt(x, kerb(x, z) + 0.2, z);
            ASSERT_NE(tree_.GetHeight(q), nullptr) << z;
            EXPECT_NEAR(q.height, kerb(x, z), 1e-9) << x << ", " << z;
        }
    }
}

// The same geometry with a gentle crease (0.05 rad) is smoothed there, within 25 mm; with road and grass
// meeting at the crease nothing is smoothed, because no smoothing acts across a material boundary.
TEST_F(GroundTreeTest, SmoothingActsOnGentleCreasesOfOneMaterialOnly) {
    auto crease = [](double, double z) { return z <= 5.0 ? 0.0 : (z - 5.0) * 0.05; };
    for (bool twoMaterials : {false, true}) {
        SCOPED_TRACE(twoMaterials ? "two materials" : "one material");
        HatMesh mesh;
        ground_test::AddGrid(mesh, 0.0, 0.0, 10, 5, 1.0, crease, 0);
        ground_test::AddGrid(mesh, 0.0, 5.0, 10, 5, 1.0, crease, twoMaterials ? 1 : 0);
        mesh.Smooth();
        double largest = 0.0;
        for (const HatVertex& v : mesh.corners.vertices) {
            largest = std::max(largest, std::fabs(v.smoothed - v.height));
            ASSERT_LE(std::fabs(v.smoothed - v.height), 0.025);
        }
        if (twoMaterials) {
            EXPECT_EQ(largest, 0.0);
        } else {
            EXPECT_GT(largest, 0.001);
        }
        // Away from the crease nothing moves.
        for (const HatVertex& v : mesh.corners.vertices) {
            if (v.z <= 3.0f || v.z >= 7.0f) {
                ASSERT_NEAR(v.smoothed, v.height, 1e-12) << v.x << ", " << v.z;
            }
        }
    }
}

// A bridge: a deck 6 m up crossing a road. Near the road the road answers, near the deck the deck; the
// patches of the crossing are marked overlapped, those away from it are not.
TEST_F(GroundTreeTest, ABridgeAnswersTheSurfaceNearestTheReferenceHeight) {
    HatMesh collected;
    ground_test::AddStripX(collected, 0.0, 100.0, 40.0, 52.0, 0.0, 4.0, 0);
    // The deck runs along z over x 44..56.
    ground_test::AddGrid(
        collected, 44.0, 0.0, 3, 23, 4.0, [](double, double) { return 6.0; }, 0);
    HatMesh final;
    BuildFinalGroundMesh(collected, final);
    tree_.Build(final, materials_);

    struct Case {
        double x, y, z;
        double height; // < -100: none
    };
    const Case cases[] = {
        {50.0, 0.3, 46.0, 0.0},  // on the road under the bridge
        {50.0, 6.3, 46.0, 6.0},  // on the deck above it
        {50.0, 2.0, 46.0, 0.0},  // the deck is 4 m above: beyond the rise limit
        {50.0, 5.0, 46.0, 6.0},  // nearer the deck
        {10.0, 6.3, 46.0, 0.0},  // the road away from the bridge
        {50.0, 5.5, 10.0, 6.0},  // the deck away from the road (the only surface)
        {50.0, 0.3, 10.0, -999}, // 5.7 m below the deck: beyond the rise limit
    };
    for (const Case& c : cases) {
        HatQuery q = QueryAt(c.x, c.y, c.z);
        const HatPoly* patch = tree_.GetHeight(q);
        if (c.height < -100) {
            EXPECT_EQ(patch, nullptr);
            continue;
        }
        ASSERT_NE(patch, nullptr) << c.x << " " << c.y << " " << c.z;
        EXPECT_NEAR(q.height, c.height, 1e-9) << c.x << " " << c.y << " " << c.z;
    }
    int overlapped = 0;
    for (const HatTriangle& t : final.triangles) {
        overlapped += t.overlap;
        float cx = 0, cz = 0;
        for (int j = 0; j < 3; ++j) {
            cx += final.Vertex(t.v[2 * j]).x / 3;
            cz += final.Vertex(t.v[2 * j]).z / 3;
        }
        const bool crossing = cx > 44 && cx < 56 && cz > 40 && cz < 52;
        const bool farAway = cx < 40 || cx > 60 || cz < 36 || cz > 56;
        if (crossing) {
            EXPECT_EQ(t.overlap, 1) << cx << ", " << cz;
        }
        if (farAway) {
            EXPECT_EQ(t.overlap, 0) << cx << ", " << cz;
        }
    }
    EXPECT_GT(overlapped, 0);
}

// The hint: an unoverlapped patch that holds the point answers without the tree, and on a shared edge the
// hint wins over its neighbour; any index is safe, even one from an earlier tree.
TEST_F(GroundTreeTest, TheHintAnswersFirstAndIsAlwaysSafe) {
    HatMesh mesh;
    mesh.AddTriangle({0, 0, 0}, {10, 0, 0}, {0, 0, 10}, 255, 0, nullptr);
    mesh.AddTriangle({10, 0, 0}, {10, 0, 10}, {0, 0, 10}, 255, 0, nullptr);
    mesh.MarkOverlaps();
    tree_.Build(mesh, materials_);
    ASSERT_EQ(tree_.PatchCount(), 2);
    EXPECT_EQ(tree_.Patch(0).overlap, 0);
    EXPECT_EQ(tree_.Patch(1).overlap, 0);
    // (5, 5) lies on the shared diagonal.
    HatQuery q = QueryAt(5, 0.1, 5);
    ASSERT_NE(tree_.GetHeight(q), nullptr);
    const int32_t first = q.patch;
    for (int32_t hint : {0, 1}) {
        HatQuery hinted = QueryAt(5, 0.1, 5);
        hinted.patch = hint;
        ASSERT_NE(tree_.GetHeight(hinted), nullptr);
        EXPECT_EQ(hinted.patch, hint);
    }
    HatQuery stale = QueryAt(5, 0.1, 5);
    stale.patch = 123456;
    ASSERT_NE(tree_.GetHeight(stale), nullptr);
    EXPECT_EQ(stale.patch, first);
    // A hint that does not hold the point hands over to the tree.
    HatQuery moved = QueryAt(9, 0.1, 8);
    moved.patch = 0;
    ASSERT_NE(tree_.GetHeight(moved), nullptr);
    EXPECT_EQ(moved.patch, 1);
    // A tolerance smaller than the distance to every patch finds nothing, even inside the grid.
    HatQuery tight = QueryAt(3, 0.5, 3);
    tight.tolerance = 0.4;
    EXPECT_EQ(tree_.GetHeight(tight), nullptr);
    // After a clear every query finds nothing.
    tree_.Clear();
    HatQuery cleared = QueryAt(5, 0.1, 5);
    cleared.patch = 1;
    EXPECT_EQ(tree_.GetHeight(cleared), nullptr);
}

// After a miss of the hint, a patch across one of its edges answers alone only when nothing overlaps it:
// next to a bridge the deck's patch over the road must not hide the road from a query near the road.
TEST_F(GroundTreeTest, ANeighbourOfTheHintAnswersAloneOnlyWhenNothingOverlapsIt) {
    HatMesh mesh;
    // The deck: two triangles sharing the diagonal (0, 0) - (10, 10), 6 m up; the road under the second.
    mesh.AddTriangle({0, 6, 0}, {10, 6, 0}, {0, 6, 10}, 255, 0, nullptr);
    mesh.AddTriangle({10, 6, 0}, {10, 6, 10}, {0, 6, 10}, 255, 0, nullptr);
    mesh.AddTriangle({10, 0, 0}, {10, 0, 10}, {6, 0, 10}, 255, 0, nullptr);
    mesh.MarkOverlaps();
    ASSERT_EQ(mesh.triangles[0].overlap, 0);
    ASSERT_EQ(mesh.triangles[1].overlap, 1);
    tree_.Build(mesh, materials_);
    // Find the patches by their heights and places.
    int32_t free = -1, overlapped = -1;
    for (int32_t i = 0; i < tree_.PatchCount(); ++i) {
        const HatPoly& p = tree_.Patch(i);
        if (p.HeightAt(2, 2) > 3.0) {
            (p.overlap == 0 ? free : overlapped) = i;
        }
    }
    ASSERT_GE(free, 0);
    ASSERT_GE(overlapped, 0);
    int edges = 0;
    for (int e = 0; e < 3; ++e) {
        edges += tree_.Neighbour(free, e) == overlapped ? 1 : 0;
        EXPECT_NE(tree_.Neighbour(free, e), free);
    }
    EXPECT_EQ(edges, 1);
    // From the free deck patch to the point (9, 8): the road lies 0.3 below the reference, the deck 5.7
    // above.
    HatQuery q = QueryAt(9, 0.3, 8, 10.0);
    q.patch = free;
    ASSERT_NE(tree_.GetHeight(q), nullptr);
    EXPECT_NEAR(q.height, 0.0, 1e-9);
    // The same from the deck patch's neighbour when nothing else is there.
    HatQuery deck = QueryAt(7, 6.3, 5, 10.0);
    deck.patch = free;
    ASSERT_NE(tree_.GetHeight(deck), nullptr);
    EXPECT_EQ(deck.patch, overlapped);
}

// The grid cell of a query is rounded to the nearest cell centre, halves to even; points on a boundary are
// found from either side.
TEST_F(GroundTreeTest, CellBoundariesRoundToEvenAndBelongToBothCells) {
    HatMesh collected;
    ground_test::AddGrid(collected, 0.0, 0.0, 32, 32, 1.0, [](double, double) { return 0.0; });
    ground_test::BuildTree(tree_, collected, materials_);
    // 32 cells of 1 m from 0: cell i has its centre at i + 0.5.
    EXPECT_DOUBLE_EQ(tree_.OriginX(), 0.5);
    EXPECT_DOUBLE_EQ(tree_.InverseWidthX(), 1.0);
    const double cells[][2] = {{1.0, 0}, {2.0, 2},   {3.0, 2},   {4.0, 4},
                               {0.4, 0}, {31.9, 31}, {32.0, -1}, {-0.1, -1}};
    for (const auto& c : cells) {
        EXPECT_EQ(HatTree::CellOf(c[0], tree_.OriginX(), tree_.InverseWidthX()), static_cast<int>(c[1]))
            << c[0];
    }
    for (double x : {1.0, 2.0, 3.0, 16.0, 31.0}) {
        for (double z : {1.0, 7.3, 30.0}) {
            HatQuery q = QueryAt(x, 0.1, z);
            EXPECT_NE(tree_.GetHeight(q), nullptr) << x << ", " << z;
        }
    }
}

} // namespace
