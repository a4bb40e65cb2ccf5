/*
 * Runs a mesh surface through its life as data: chunks of vertices and faces are filled by hand,
 * bounds and face planes computed, the result culled against a view, then built, given device
 * buffers and released. Most tests loop over a table of cases whose text is attached to the
 * failure message, so a broken row names itself. Fill and PosedSurface make the input, and faces
 * point into the surface's own chunk vector, so chunks are sized before faces are set. Build comes
 * before the release tests because it makes the light slots they check, and before the checks of
 * filled device buffers because it applies the pose. The device tests use a fixture; the others do
 * their arithmetic without one.
 */
#include "engine/mesh_surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/instance.h"
#include "engine/light.h"
#include "engine/material.h"
#include "engine/view.h"
#include "gfx_device_fixture.h"

namespace meshsurfacetest {
namespace {

// Absolute tolerance, not relative. It absorbs float rounding in square roots and rotations of the
// small values used here. SameCornerSet uses a looser 1e-3 of its own.
constexpr float kTolerance = 1e-4f;

// Sets the position alone. Tests that depend on a normal or a texture pair assign it afterwards,
// as PosedSurface does.
MeshVertex At(float x, float y, float z) {
    MeshVertex v;
    v.position = Vector3{x, y, z};
    return v;
}

// Uses EXPECT rather than ASSERT, so one wrong component does not hide the other two, and a table
// loop goes on to its next row.
void ExpectNear(const Vector3& v, float x, float y, float z, const std::string& what) {
    EXPECT_NEAR(v.x, x, kTolerance) << what;
    EXPECT_NEAR(v.y, y, kTolerance) << what;
    EXPECT_NEAR(v.z, z, kTolerance) << what;
}

// A surface whose vertices are split over two chunks, so that every walk must cover both.
void Fill(MeshSurface& surface, const std::vector<Vector3>& points) {
    surface.chunks.resize(2);
    // Integer division: four points give 2 and 2, six give 3 and 3. Order is kept, so a point's
    // index in the list is also its vertex number counted across chunks; with six points, number 4
    // is vertex 1 of chunk 1.
    const size_t half = points.size() / 2;
    for (size_t i = 0; i < points.size(); ++i) {
        surface.chunks[i < half ? 0 : 1].vertices.push_back(At(points[i].x, points[i].y, points[i].z));
    }
}

// A surface counts as solid when its box has some extent on each axis. The flat, line and
// single-point rows have at least one zero extent and expect the flag to be clear. The radius is
// half the box diagonal, so one repeated point gives 0 and a line from z = -4 to 4 gives 4.
TEST(MeshSurfaceBounds, BoxCornersCentreRadiusAndSolidity) {
    struct Case {
        const char* what;
        std::vector<Vector3> points;
        float lo[3];
        float hi[3];
        float radius;
        bool solid;
    };
    const std::vector<Case> cases = {
        // Half-diagonal of 4 x 6 x 8: sqrt(16 + 36 + 64) / 2.
        {"box", {{3, -2, 5}, {-1, 4, -3}, {0, 0, 0}, {2, 1, 1}}, {-1, -2, -3}, {3, 4, 5}, 5.3851648f, true},
        // Flat in y: sqrt(4 + 0 + 36) / 2.
        {"flat", {{0, 0, 0}, {2, 0, 0}, {2, 0, 6}, {0, 0, 6}}, {0, 0, 0}, {2, 0, 6}, 3.1622777f, false},
        {"one point", {{5, 5, 5}, {5, 5, 5}}, {5, 5, 5}, {5, 5, 5}, 0.0f, false},
        {"line along z", {{1, 1, -4}, {1, 1, 4}}, {1, 1, -4}, {1, 1, 4}, 4.0f, false},
    };
    for (const Case& c : cases) {
        MeshSurface surface;
        // Starts with the opposite of the expected flag, so ComputeBounds has to set the bit for a
        // solid box and clear it for a flat one. A version that only ever set it would fail the
        // flat rows.
        surface.flags = c.solid ? 0u : MeshSurface::kFlagSolid;
        Fill(surface, c.points);
        surface.ComputeBounds(1);
        const float(&lo)[3] = c.lo;
        const float(&hi)[3] = c.hi;
        // Corner order is part of the contract: 0-3 lie at the low y and 4-7 at the high y, and
        // corner i + 4 is corner i moved along y alone. The principal-axes test relies on the same
        // pairing.
        const float expected[8][3] = {{hi[0], lo[1], lo[2]}, {hi[0], lo[1], hi[2]}, {lo[0], lo[1], hi[2]},
                                      {lo[0], lo[1], lo[2]}, {hi[0], hi[1], lo[2]}, {hi[0], hi[1], hi[2]},
                                      {lo[0], hi[1], hi[2]}, {lo[0], hi[1], lo[2]}};
        for (int i = 0; i < 8; ++i) {
            ExpectNear(surface.corners[i], expected[i][0], expected[i][1], expected[i][2],
                       std::string(c.what) + " corner " + std::to_string(i));
        }
        ExpectNear(surface.center, (lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2, c.what);
        EXPECT_NEAR(surface.radius, c.radius, kTolerance) << c.what;
        EXPECT_EQ((surface.flags & MeshSurface::kFlagSolid) != 0, c.solid) << c.what;
    }
}

// Passing 0 leaves the centre as the caller set it, while the radius is still computed. The radius
// comes from the box, not from the stored centre: half the diagonal of a 2 x 2 x 2 cube is about
// 1.732, far less than the distance from (7, 8, 9) to either point.
TEST(MeshSurfaceBounds, WithoutTheCentreArgumentTheCentreStays) {
    MeshSurface surface;
    Fill(surface, {{0, 0, 0}, {2, 2, 2}});
    surface.center = Vector3{7, 8, 9};
    surface.ComputeBounds(0);
    ExpectNear(surface.center, 7, 8, 9, "centre");
    EXPECT_NEAR(surface.radius, std::sqrt(12.0f) / 2, kTolerance);
}

// The eight corners of a box of half extents a, b, c along the unit axes u, w, y around centre.
std::vector<Vector3> OrientedBox(Vector3 centre, Vector3 u, Vector3 w, Vector3 y, float a, float b, float c) {
    std::vector<Vector3> points;
    for (int i = 0; i < 8; ++i) {
        // The three low bits of i choose the signs along u, w and y, so the eight values give each
        // combination once. For i = 5 (binary 101) the corner is +a, -b, +c.
        const float su = (i & 1) != 0 ? a : -a;
        const float sw = (i & 2) != 0 ? b : -b;
        const float sy = (i & 4) != 0 ? c : -c;
        points.push_back(Vector3{centre.x + su * u.x + sw * w.x + sy * y.x,
                                 centre.y + su * u.y + sw * w.y + sy * y.y,
                                 centre.z + su * u.z + sw * w.z + sy * y.z});
    }
    return points;
}

// Compares without regard to order, because a fitted box may list the same corners in another
// sequence. The expected list is taken by value, since matching uses it up.
bool SameCornerSet(const Vector3 (&corners)[8], std::vector<Vector3> expected) {
    for (const Vector3& corner : corners) {
        auto match = std::find_if(expected.begin(), expected.end(), [&](const Vector3& e) {
            return std::fabs(e.x - corner.x) < 1e-3f && std::fabs(e.y - corner.y) < 1e-3f &&
                   std::fabs(e.z - corner.z) < 1e-3f;
        });
        if (match == expected.end()) {
            return false;
        }
        // Removing the match means each expected corner can be used once. A box that repeats one
        // corner and misses another fails on the repeat instead of passing.
        expected.erase(match);
    }
    return expected.empty();
}

// The radius expected after the fit is still the one from ComputeBounds. In the turned row the box
// itself has a half-diagonal of sqrt(9 + 1 + 0.25), about 3.20, but the test expects 4.031, the
// value of the wider axis-aligned box. The sphere therefore stays larger than the fitted corners
// need.
TEST(MeshSurfaceBounds, ThePrincipalAxesBoxFitsARotatedBox) {
    const float r = std::sqrt(0.5f);
    struct Case {
        const char* what;
        std::vector<Vector3> points;
        float centre[3];
        float radius;
    };
    const std::vector<Case> cases = {
        // Half extents 3, 1, 0.5 along (1, 0, 1)/sqrt 2, (-1, 0, 1)/sqrt 2 and y: the axis-aligned box spans
        // 2 x 2.828427 in x and z and 1 in y, so its half-diagonal is sqrt(32 + 1 + 32) / 2.
        {"turned 45 degrees about y",
         OrientedBox({10, 2, -4}, {r, 0, r}, {-r, 0, r}, {0, 1, 0}, 3, 1, 0.5f),
         {10, 2, -4},
         4.0311289f},
        // Already axis-aligned: the box is the axis-aligned one, sqrt(36 + 4 + 16) / 2.
        {"axis-aligned",
         OrientedBox({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 3, 1, 2),
         {0, 0, 0},
         3.7416574f},
    };
    for (const Case& c : cases) {
        MeshSurface surface;
        Fill(surface, c.points);
        // Bounds come first: the radius checked below is the one this call gives.
        surface.ComputeBounds(1);
        surface.ComputePrincipalAxes();
        EXPECT_TRUE(SameCornerSet(surface.corners, c.points)) << c.what;
        ExpectNear(surface.center, c.centre[0], c.centre[1], c.centre[2], c.what);
        EXPECT_NEAR(surface.radius, c.radius, kTolerance) << c.what;
        // Corners 0-3 and 4-7 are the two faces across the second axis: each pair (i, i + 4) is one edge.
        const Vector3 edge{surface.corners[4].x - surface.corners[0].x,
                           surface.corners[4].y - surface.corners[0].y,
                           surface.corners[4].z - surface.corners[0].z};
        // The set comparison above ignores order, so this loop checks the pairing separately. If
        // edges 1 to 3 all equal edge 0, the two groups of four are the same face shifted along
        // one axis.
        for (int i = 1; i < 4; ++i) {
            ExpectNear(Vector3{surface.corners[i + 4].x - surface.corners[i].x,
                               surface.corners[i + 4].y - surface.corners[i].y,
                               surface.corners[i + 4].z - surface.corners[i].z},
                       edge.x, edge.y, edge.z, std::string(c.what) + " edge " + std::to_string(i));
        }
    }
}

// The axis code names the direction the normal leans to most: 0 and 1 for +x and -x, 2 and 3 for
// +y and -y, 4 and 5 for +z and -z. The plane distance is the normal dotted with the face's first
// vertex, not with the centroid. In the "-z beats -x" row, vertex (0, 0, 2) gives -0.8 * 2 = -1.6,
// whereas the centroid would give -1.8.
TEST(MeshSurfaceFaces, CentroidPlaneDistanceAxisAndRadiusPerLayout) {
    const float s = std::sqrt(0.5f);
    struct Case {
        const char* what;
        Vector3 p[3];
        Vector3 normal;
        bool bones;
        float centroid[3];
        float planeDistance;
        uint16_t axis;
        float radius;
    };
    // Right triangle with legs 3 and 4: its own box has diagonal 5; its farthest vertex from the centroid
    // (1, 4/3) is (0, 4) at sqrt(1 + 64/9) = sqrt(73) / 3.
    const std::vector<Case> cases = {
        {"+z, 48-byte", {{0, 0, 0}, {3, 0, 0}, {0, 4, 0}}, {0, 0, 1}, false, {1, 4.0f / 3, 0}, 0, 4, 5},
        {"+z, 64-byte",
         {{0, 0, 0}, {3, 0, 0}, {0, 4, 0}},
         {0, 0, 1},
         true,
         {1, 4.0f / 3, 0},
         0,
         4,
         2.8480012f},
        {"-x", {{1, 2, 3}, {1, 5, 3}, {1, 2, 7}}, {-1, 0, 0}, false, {1, 3, 13.0f / 3}, -1, 1, 5},
        {"x ties y: y wins",
         {{2, 0, 0}, {0, 2, 0}, {0, 0, 0}},
         {s, s, 0},
         false,
         {2.0f / 3, 2.0f / 3, 0},
         2 * s,
         2,
         std::sqrt(8.0f)},
        {"-y",
         {{0, 1, 0}, {1, 1, 0}, {0, 1, 1}},
         {0.6f, -0.8f, 0},
         false,
         {1.0f / 3, 1, 1.0f / 3},
         -0.8f,
         3,
         std::sqrt(2.0f)},
        {"+x",
         {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}},
         {0.8f, 0.6f, 0},
         false,
         {0, 1.0f / 3, 1.0f / 3},
         0,
         0,
         std::sqrt(2.0f)},
        {"-z beats -x",
         {{0, 0, 2}, {1, 0, 2}, {0, 1, 2}},
         {-0.6f, 0, -0.8f},
         false,
         {1.0f / 3, 1.0f / 3, 2},
         -1.6f,
         5,
         std::sqrt(2.0f)},
        {"zero normal counts as -z",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
         {0, 0, 0},
         false,
         {1.0f / 3, 1.0f / 3, 0},
         0,
         5,
         std::sqrt(2.0f)},
    };
    for (const Case& c : cases) {
        MeshSurface surface;
        // The bones flag changes how the face radius is measured. Without it the radius is the
        // full diagonal of the triangle's box, 5 for the 3-4 triangle; with it, the distance from
        // the centroid to the farthest vertex, about 2.848.
        surface.flags = c.bones ? MeshSurface::kFlagBones : 0u;
        surface.chunks.resize(1);
        // Vertex 0 is a decoy at (9, 9, 9) that the face does not use. Code that took the first
        // three vertices instead of following the face's indices would get a wrong centroid.
        surface.chunks[0].vertices = {At(9, 9, 9), At(c.p[0].x, c.p[0].y, c.p[0].z),
                                      At(c.p[1].x, c.p[1].y, c.p[1].z), At(c.p[2].x, c.p[2].y, c.p[2].z)};
        // The first normal is a decoy too: the face uses normalIndex 1.
        surface.normals = {MeshNormal{}, MeshNormal{c.normal, 0.0f}};
        MeshFace face;
        face.vertices[0] = 1;
        face.vertices[1] = 2;
        face.vertices[2] = 3;
        // Points into the surface's chunk vector, so the vector must not be resized after this or
        // the pointer may dangle.
        face.chunk = &surface.chunks[0];
        face.normalIndex = 1;
        // The face is copied in here. Results are read from surface.faces[0], as the local one
        // stays unchanged.
        surface.faces = {face};
        surface.ComputeFacePlanes();
        const MeshFace& out = surface.faces[0];
        ExpectNear(out.centroid, c.centroid[0], c.centroid[1], c.centroid[2], c.what);
        EXPECT_NEAR(out.planeDistance, c.planeDistance, kTolerance) << c.what;
        EXPECT_EQ(out.axisCode, c.axis) << c.what;
        EXPECT_NEAR(out.radius, c.radius, kTolerance) << c.what;
    }
}

// A view at the camera point with every world plane far on the inside, far clip 1000, LOD scale scale.
void PrepareView(View& view, Vector3 camera, float scale) {
    // The view holds the negated camera point. A camera at (0, 0, -100) is stored with z = +100,
    // and the distance to a centre is then found by adding the two.
    view.position[0] = -camera.x;
    view.position[1] = -camera.y;
    view.position[2] = -camera.z;
    view.lodScale = scale;
    view.farClip = 1000.0f;
    for (Plane& plane : view.worldPlanes) {
        // With a zero normal, the signed distance is the constant 1.0e6 for any point, so the
        // plane never rejects anything. Tests then replace just the planes they care about.
        plane = Plane{0, 0, 0, 1.0e6f};
    }
}

// A solid surface is kept when lodIn < d <= lodOut, with both limits multiplied by the view's
// scale: with scale 2 the range 100..200 becomes 200..400. A flat one excludes both ends and
// ignores the scale, so distance 300 is culled even though the scaled range would hold it. In
// range, a flat surface reports partly inside although the planes are far away.
TEST(MeshSurfaceCulling, LevelOfDetailAndFarDistance) {
    struct Case {
        const char* what;
        bool solid;
        float lodIn;
        float lodOut;
        float scale;
        // The number of planes also decides whether the far distance counts: the same sphere at
        // 1001.5 is culled with six planes and kept with four.
        int32_t planeCount;
        Vector3 camera;
        Vector3 centre;
        uint32_t expected;
    };
    constexpr uint32_t kIn = MeshSurface::kFlagInView;
    constexpr uint32_t kCulled = MeshSurface::kFlagCulled;
    constexpr uint32_t kPartly = MeshSurface::kFlagPartlyInside;
    const std::vector<Case> cases = {
        {"solid at LOD-out", true, 100, 200, 1, 6, {}, {0, 0, 200}, kIn},
        {"solid just past LOD-out", true, 100, 200, 1, 6, {}, {0, 0, 200.5f}, kCulled},
        {"solid at LOD-in", true, 100, 200, 1, 6, {}, {0, 0, 100}, kCulled},
        {"solid between", true, 100, 200, 1, 6, {}, {0, 0, 150}, kIn},
        {"solid, scale 2, at twice LOD-out", true, 100, 200, 2, 6, {}, {0, 0, 400}, kIn},
        {"solid, scale 2, at twice LOD-in", true, 100, 200, 2, 6, {}, {0, 0, 200}, kCulled},
        {"solid, camera moved", true, 100, 200, 1, 6, {0, 0, -100}, {0, 0, 50}, kIn},
        {"solid, camera moved past LOD-out", true, 100, 200, 1, 6, {0, 0, -100}, {0, 0, 120}, kCulled},
        // Radius 1: d - r = 1000.5 is beyond the far clip, 1000 is not.
        {"beyond the far distance", true, 0, 10000, 1, 6, {}, {0, 0, 1001.5f}, kCulled},
        {"at the far distance", true, 0, 10000, 1, 6, {}, {0, 0, 1001}, kIn},
        {"four planes ignore the far distance", true, 0, 10000, 1, 4, {}, {0, 0, 1001.5f}, kIn},
        {"flat at LOD-out", false, 100, 200, 1, 6, {}, {0, 0, 200}, kCulled},
        {"flat at LOD-in", false, 100, 200, 1, 6, {}, {0, 0, 100}, kCulled},
        {"flat between", false, 100, 200, 1, 6, {}, {0, 0, 150}, kPartly},
        {"flat ignores the scale", false, 100, 200, 2, 6, {}, {0, 0, 300}, kCulled},
    };
    for (const Case& c : cases) {
        View view;
        PrepareView(view, c.camera, c.scale);
        MeshSurface surface;
        // Starts with all the cull bits set, so the call must replace the old result rather than
        // add to it. Stale bits from a previous frame would otherwise survive.
        surface.flags = (c.solid ? MeshSurface::kFlagSolid : 0u) | MeshSurface::kFlagCullMask;
        surface.radius = 1.0f;
        surface.lodIn = c.lodIn;
        surface.lodOut = c.lodOut;
        surface.planeCount = c.planeCount;
        // The result is both returned and stored in the flags. Callers may use either, so the two
        // must agree.
        EXPECT_EQ(surface.CullAgainstView(view, c.centre), c.expected) << c.what;
        EXPECT_EQ(surface.flags & MeshSurface::kFlagCullMask, c.expected) << c.what;
    }
}

// With g the signed distance of the centre and r the radius, g >= r is in view, g < -r is culled,
// and the rest is partly inside. For r = 2, the values 2, 1, -2 and -2.5 fall on in view, partly,
// partly and culled. Planes are tested from index 0 up to planeCount - 1, so plane 3 matters with
// a count of 4 but not of 3.
TEST(MeshSurfaceCulling, TheFirstPlanesDecideAgainstTheRadius) {
    struct Case {
        const char* what;
        int32_t planeIndex; // the plane x >= 0; the others are far on the inside
        int32_t planeCount;
        float x;
        uint32_t expected;
    };
    // Radius 2 around (x, 0, 10): g = x.
    const std::vector<Case> cases = {
        {"well inside", 0, 6, 5, MeshSurface::kFlagInView},
        {"touching from inside", 0, 6, 2, MeshSurface::kFlagInView},
        {"straddling", 0, 6, 1, MeshSurface::kFlagPartlyInside},
        {"centre outside, sphere reaching in", 0, 6, -2, MeshSurface::kFlagPartlyInside},
        {"wholly outside", 0, 6, -2.5f, MeshSurface::kFlagCulled},
        {"outside a plane not tested", 3, 3, -5, MeshSurface::kFlagInView},
        {"outside the last plane tested", 3, 4, -5, MeshSurface::kFlagCulled},
        {"no planes", 0, 0, -5, MeshSurface::kFlagInView},
    };
    for (const Case& c : cases) {
        View view;
        PrepareView(view, {}, 1.0f);
        view.worldPlanes[c.planeIndex] = Plane{1, 0, 0, 0};
        MeshSurface surface;
        surface.flags = MeshSurface::kFlagSolid;
        surface.radius = 2.0f;
        // Wide enough that distance does not cull a centre about 10 units away, which leaves the
        // planes to decide the result.
        surface.lodOut = 10000.0f;
        surface.planeCount = c.planeCount;
        EXPECT_EQ(surface.CullAgainstView(view, Vector3{c.x, 0, 10}), c.expected) << c.what;
    }
}

// Planes are walked in order and the first with a corner outside gives the answer: culled if all
// eight are outside, partly inside otherwise. At x = -0.5 four corners are outside plane 0 and
// four inside, so the result is partly inside even when plane 1 would put the whole cube outside.
// The order of the planes therefore affects the result.
TEST(MeshSurfaceCulling, TheFrustumTestTakesTheFirstPlaneWithACornerOutside) {
    struct Case {
        const char* what;
        float x;      // the unit cube spans x .. x + 1
        Plane second; // plane 1; plane 0 is x >= 0
        uint32_t expected;
    };
    const Plane inside{0, 0, 0, 1.0e6f};
    const Plane allOut{-1, 0, 0, -10}; // x <= -10
    const std::vector<Case> cases = {
        {"inside", 1, inside, MeshSurface::kFlagInView},
        {"on the plane counts as inside", 0, inside, MeshSurface::kFlagInView},
        {"half outside", -0.5f, inside, MeshSurface::kFlagPartlyInside},
        {"wholly outside", -2, inside, MeshSurface::kFlagCulled},
        {"the first plane decides", -0.5f, allOut, MeshSurface::kFlagPartlyInside},
        {"a later plane when the first has no corner out", 1, allOut, MeshSurface::kFlagCulled},
    };
    for (const Case& c : cases) {
        View view;
        PrepareView(view, {}, 1.0f);
        view.worldPlanes[0] = Plane{1, 0, 0, 0};
        view.worldPlanes[1] = c.second;
        Vector3 corners[8];
        for (int i = 0; i < 8; ++i) {
            // The bits of i step through the cube: bit 0 moves along x, bit 1 along y, bit 2 along
            // z. For i = 5 the corner is (x + 1, 0, 1).
            corners[i] = Vector3{c.x + static_cast<float>(i & 1), static_cast<float>((i >> 1) & 1),
                                 static_cast<float>((i >> 2) & 1)};
        }
        MeshSurface surface;
        surface.flags = MeshSurface::kFlagCullMask;
        EXPECT_EQ(surface.TestFrustum(view, corners), c.expected) << c.what;
        EXPECT_EQ(surface.flags & MeshSurface::kFlagCullMask, c.expected) << c.what;
    }
}

// Each limit is handled separately, so -1 can keep one while the other changes.
TEST(MeshSurface, SetLodRangeLeavesADistanceOfMinusOneAlone) {
    struct Case {
        float in;
        float out;
        float expectedIn;
        float expectedOut;
    };
    // The last row shows that zero is stored like any other distance and does not mean "leave
    // alone". The starting values 10 and 300 reappear where -1 was passed.
    const Case cases[] = {{-1, 50, 10, 50}, {20, -1, 20, 300}, {-1, -1, 10, 300}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        MeshSurface surface;
        surface.lodIn = 10;
        surface.lodOut = 300;
        surface.SetLodRange(c.in, c.out);
        EXPECT_EQ(surface.lodIn, c.expectedIn);
        EXPECT_EQ(surface.lodOut, c.expectedOut);
    }
}

// Two numberings meet here. GetVertex counts across chunks, so number 4 is vertex 1 of chunk 1,
// while a face's indices count within its own chunk. Numbers below zero or past the end give null.
TEST(MeshSurface, GeometryAccessorsNumberVerticesAcrossChunks) {
    Material material;
    MeshSurface surface;
    Fill(surface, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}});
    surface.chunks[1].material = &material;
    MeshFace face;
    // Index 2 in chunk 1 is the sixth point, x = 5, and index 1 is the fifth, x = 4. Read as
    // numbers across chunks they would give x = 2 and x = 1 instead.
    face.vertices[0] = 2;
    face.vertices[1] = 0;
    face.vertices[2] = 1;
    face.chunk = &surface.chunks[1];
    surface.faces = {face};

    EXPECT_EQ(surface.GetVertexCount(), 6);
    ASSERT_NE(surface.GetVertex(4), nullptr);
    EXPECT_EQ(surface.GetVertex(4), &surface.chunks[1].vertices[1]);
    EXPECT_EQ(surface.GetVertex(6), nullptr);
    EXPECT_EQ(surface.GetVertex(-1), nullptr);
    EXPECT_EQ(surface.GetFaceCount(), 1);

    Vector3 a{-1, -1, -1};
    Vector3 c{-1, -1, -1};
    // An output the caller does not want may be null; the other two are still filled.
    surface.GetFaceVertices(0, &a, nullptr, &c);
    ExpectNear(a, 5, 0, 0, "a");
    ExpectNear(c, 4, 0, 0, "c");
    // An invalid face number leaves the outputs as they were, so a caller cannot tell failure from
    // the values alone.
    Vector3 untouched{7, 7, 7};
    surface.GetFaceVertices(1, &untouched, &untouched, &untouched);
    ExpectNear(untouched, 7, 7, 7, "past the end");
    // The material is found through the face's chunk, so it is the one set on chunk 1.
    EXPECT_EQ(surface.GetFaceMaterial(0), &material);
    EXPECT_EQ(surface.GetFaceMaterial(1), nullptr);
    EXPECT_EQ(surface.GetFaceMaterial(-1), nullptr);
}

// One chunk with a unit normal along x and the given vertices (u = x, v = z), one face, a pose of 10 along x
// and a quarter turn about y.
void PosedSurface(MeshSurface& surface, Material* material) {
    surface.chunks.resize(1);
    MeshChunk& chunk = surface.chunks[0];
    chunk.material = material;
    // Any value other than -1 will do here, so that the reset made by Build can be seen.
    chunk.currentFrame = 3;
    for (const Vector3& p : {Vector3{1, 0, 0}, Vector3{0, 0, 1}, Vector3{0, 2, 0}}) {
        MeshVertex v = At(p.x, p.y, p.z);
        // Points along x because a turn about y would leave a y normal unchanged and the rotation
        // of normals would go untested.
        v.normal = Vector3{1, 0, 0};
        v.u = p.x;
        v.v = p.z;
        chunk.vertices.push_back(v);
    }
    chunk.indices = {0, 1, 2};
    // The face normal lies along the turning axis, so the quarter turn does not change it. With
    // the first vertex at y = 0, the plane distance stays 0 after placement.
    surface.normals = {MeshNormal{Vector3{0, 1, 0}, 0}};
    MeshFace face;
    face.vertices[0] = 0;
    face.vertices[1] = 1;
    face.vertices[2] = 2;
    face.chunk = &chunk;
    surface.faces = {face};
    surface.posePosition = Vector3{10, 0, 0};
    surface.poseAngles = Vector3{0, 1.5707964f, 0};
}

// For a surface whose owner does not move, Build writes the pose into the vertices and then clears
// it, since applying it again later would move the mesh twice. The bounds and face planes it
// leaves describe the placed vertices.
TEST(MeshSurfaceBuild, AStaticMeshIsPlacedInTheWorldByItsPose) {
    Material material;
    material.flags = Material::kFlagNotLoaded;
    Instance owner;
    MeshSurface surface;
    surface.owner = &owner;
    PosedSurface(surface, &material);
    surface.Build(1);

    // A quarter turn about y takes x to -z and z to x.
    const MeshChunk& chunk = surface.chunks[0];
    // The turn comes before the shift: (1, 0, 0) becomes (0, 0, -1), then (10, 0, -1). Shifting
    // first would have given (0, 0, -11).
    ExpectNear(chunk.vertices[0].position, 10, 0, -1, "vertex 0");
    ExpectNear(chunk.vertices[1].position, 11, 0, 0, "vertex 1");
    ExpectNear(chunk.vertices[2].position, 10, 2, 0, "vertex 2");
    ExpectNear(chunk.vertices[0].normal, 0, 0, -1, "normal");
    // The work pair is a copy of the vertex's own texture pair. The device buffer test shows why
    // it matters: there the first pair is overwritten and the work pair keeps the original.
    EXPECT_EQ(chunk.vertices[1].workU, 0.0f);
    EXPECT_EQ(chunk.vertices[1].workV, 1.0f);
    EXPECT_EQ(chunk.currentFrame, -1);
    // Bounds of the placed vertices: x 10..11, y 0..2, z -1..0.
    ExpectNear(surface.center, 10.5f, 1, -0.5f, "centre");
    EXPECT_NE(surface.flags & MeshSurface::kFlagSolid, 0u);
    EXPECT_NEAR(surface.faces[0].planeDistance, 0.0f, kTolerance);
    // Marked (0x8000) and, as a face's material not yet loaded, in use.
    EXPECT_EQ(material.flags, Material::kFlagNotLoaded | Material::kFlagInUse | Material::kFlagKeepUnused);
    ExpectNear(surface.posePosition, 0, 0, 0, "pose");
    ExpectNear(surface.poseAngles, 0, 0, 0, "angles");
    ASSERT_NE(surface.lightSlots, nullptr);
    // Checks the last slot, so that the array is known to be initialised to its end.
    EXPECT_EQ(surface.lightSlots[MeshSurface::kLightSlots - 1].light, nullptr);
    EXPECT_NE(surface.flags & MeshSurface::kFlagBuilt, 0u);

    // A second build changes nothing.
    surface.posePosition = Vector3{100, 0, 0};
    surface.Build(0);
    ExpectNear(surface.chunks[0].vertices[0].position, 10, 0, -1, "after a second build");
}

// Under a moveable owner the vertices stay in the mesh's own space, because the owner's position
// changes later. The texture pair is still copied to the work pair. A mesh with bones goes further
// and sets its owner's position and orientation to zero.
TEST(MeshSurfaceBuild, AMoveableMeshKeepsItsVerticesAndABonedOneZeroesItsOwnersPose) {
    Material material;
    material.flags = Material::kFlagInUse;
    Instance owner;
    owner.flags = Instance::kFlagMoveable;
    owner.position = Vector3{5, 6, 7};
    owner.orientation = Vector3{0.1f, 0.2f, 0.3f};
    MeshSurface surface;
    surface.owner = &owner;
    PosedSurface(surface, &material);
    surface.Build(0);
    ExpectNear(surface.chunks[0].vertices[0].position, 1, 0, 0, "moveable vertex");
    ExpectNear(surface.chunks[0].vertices[0].normal, 1, 0, 0, "moveable normal");
    EXPECT_EQ(surface.chunks[0].vertices[0].workU, 1.0f);
    ExpectNear(owner.position, 5, 6, 7, "owner without bones");
    EXPECT_EQ(material.flags, Material::kFlagInUse);

    // Reuses the same owner, whose position was just checked to be intact. The zeros below can
    // therefore only come from this second build.
    MeshSurface boned;
    boned.owner = &owner;
    PosedSurface(boned, &material);
    boned.flags = MeshSurface::kFlagBones;
    boned.bones.resize(1);
    boned.Build(0);
    ExpectNear(owner.position, 0, 0, 0, "owner of bones");
    ExpectNear(owner.orientation, 0, 0, 0, "owner of bones");
}

// Two references are taken and both counts are expected to end at 1, so the surface gives up one
// for its single chunk. The chunk's pointer is cleared with it, which keeps a released material
// from being reached through the surface.
TEST(MeshSurface, ReleaseDropsTheChunksMaterialReferences) {
    Material material;
    material.flags = Material::kFlagInUse; // textures loaded
    material.AddRef();
    material.AddRef();
    MeshSurface surface;
    surface.chunks.resize(1);
    surface.chunks[0].material = &material;
    // Build makes the light slots; without it the null check at the end would prove nothing. No
    // owner is assigned, so Build has to work without one.
    surface.Build(0);
    surface.Release();
    EXPECT_EQ(material.referenceCount, 1);
    EXPECT_EQ(material.loadCount, 1);
    EXPECT_EQ(surface.chunks[0].material, nullptr);
    EXPECT_EQ(surface.lightSlots, nullptr);
}

// SetVertex takes a number counted across chunks, while GetFace hands back the indices as stored,
// local to the face's chunk: 2, 0, 1 and not 5, 3, 4.
TEST(MeshSurface, SetVertexAndGetFaceNumberAcrossChunks) {
    MeshSurface surface;
    Fill(surface, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}});
    MeshFace face;
    face.vertices[0] = 2;
    face.vertices[1] = 0;
    face.vertices[2] = 1;
    face.axisCode = 3;
    face.chunk = &surface.chunks[1];
    surface.faces = {face};

    const MeshVertex moved = At(9, 8, 7);
    EXPECT_EQ(surface.SetVertex(4, moved), kEngineOk);
    ExpectNear(surface.chunks[1].vertices[1].position, 9, 8, 7, "vertex 4");
    // A changed vertex marks its own chunk for relighting. Chunk 0 must stay unmarked, or
    // untouched chunks would be relit as well.
    EXPECT_NE(surface.chunks[1].buffers.bufferFlags & MeshChunk::kBufferRelight, 0u);
    EXPECT_EQ(surface.chunks[0].buffers.bufferFlags & MeshChunk::kBufferRelight, 0u);
    // 6 is the first number past the end, -1 the first below the start, and 1000 lies well beyond
    // both chunks.
    for (int32_t bad : {-1, 6, 1000}) {
        EXPECT_EQ(surface.SetVertex(bad, moved), kEngineError) << bad;
    }

    uint16_t vertices[3] = {};
    uint16_t axis = 0;
    ASSERT_EQ(surface.GetFace(0, vertices, &axis), kEngineOk);
    EXPECT_EQ(vertices[0], 2);
    EXPECT_EQ(vertices[1], 0);
    EXPECT_EQ(vertices[2], 1);
    EXPECT_EQ(axis, 3);
    EXPECT_EQ(surface.GetFace(0, nullptr, nullptr), kEngineOk);
    // A failed call must leave both outputs alone: the array keeps its sevens and axis keeps the 3
    // from the earlier successful call.
    uint16_t untouched[3] = {7, 7, 7};
    EXPECT_EQ(surface.GetFace(1, untouched, &axis), kEngineError);
    EXPECT_EQ(surface.GetFace(-1, untouched, &axis), kEngineError);
    EXPECT_EQ(untouched[0], 7);
    EXPECT_EQ(axis, 3);
}

// The name is stored in upper case, so a lookup has to use the same form. The matrix keeps its
// translation in row 3, which is why moving and turning a bone can be checked separately.
TEST(MeshBone, ANewBoneIsNamedIdentityAndMovedTurnedInPlace) {
    MeshBone bone("wheel_fl");
    EXPECT_STREQ(bone.name, "WHEEL_FL");
    EXPECT_EQ(bone.channel, 0xFFFFFFFFu);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(bone.matrix.m[r][c], r == c ? 1.0f : 0.0f) << r << c;
        }
    }
    // Ten characters more than the buffer holds. The name is cut to kNameSize - 1 characters,
    // leaving room for the terminating zero, so strlen stays within the array.
    const std::string tooLong(MeshBone::kNameSize + 10, 'b');
    MeshBone cut(tooLong.c_str());
    EXPECT_EQ(std::strlen(cut.name), MeshBone::kNameSize - 1);
    MeshBone unnamed(nullptr);
    EXPECT_STREQ(unnamed.name, "");

    bone.SetPosition(1, 2, 3);
    // Move adds to the present position: 1 + 0.5, 2 - 2 and 3 + 1 give 1.5, 0 and 4.
    bone.Move(0.5f, -2, 1);
    EXPECT_FLOAT_EQ(bone.matrix.m[3][0], 1.5f);
    EXPECT_FLOAT_EQ(bone.matrix.m[3][1], 0.0f);
    EXPECT_FLOAT_EQ(bone.matrix.m[3][2], 4.0f);
    EXPECT_FLOAT_EQ(bone.matrix.m[3][3], 1.0f);
    // A quarter turn about y, given with a whole turn more: x goes to -z, as a pose turns it.
    constexpr float kTurn = 6.2831854820251465f;
    // Angles beyond a full turn must act like their remainder: 1.25 turns equal a quarter turn,
    // compared here with the same turn made by Transform.
    bone.SetOrientation(0.0f, kTurn + kTurn / 4, 0.0f);
    Transform pose;
    pose.SetOrientation(0.0f, kTurn / 4, 0.0f);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(bone.matrix.m[r][c], pose.matrix.m[r][c], 1e-5f) << r << c;
        }
    }
    // The comparison above would also pass if neither matrix had turned at all. This entry is 0 in
    // an identity matrix and 1 in size after a quarter turn, so it rules that out; its sign is
    // left to the comparison.
    EXPECT_NEAR(std::fabs(bone.matrix.m[0][2]), 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(bone.matrix.m[3][0], 1.5f); // the translation stays
}

// ReleaseResources is the smaller of the two releases: it drops the materials and keeps the light
// slots, which go with the later Release. That call also shows that Release accepts chunks whose
// material is already null.
TEST(MeshSurface, ReleaseResourcesKeepsTheLightSlots) {
    Material material;
    material.flags = Material::kFlagInUse;
    material.AddRef();
    material.AddRef();
    MeshSurface surface;
    surface.chunks.resize(1);
    surface.chunks[0].material = &material;
    surface.Build(0);
    ASSERT_NE(surface.lightSlots, nullptr);
    EXPECT_EQ(surface.ReleaseResources(), kEngineOk);
    EXPECT_EQ(material.referenceCount, 1);
    EXPECT_EQ(surface.chunks[0].material, nullptr);
    EXPECT_NE(surface.lightSlots, nullptr);
    surface.Release();
    EXPECT_EQ(surface.lightSlots, nullptr);
}

// A plain TEST, so the device fixture is not used. Failure must leave no trace: with the flag set
// or a buffer pointer left behind, later code would take the surface for ready to draw.
TEST(MeshSurface, DeviceBuffersCannotBeMadeWithoutADevice) {
    Material material;
    MeshSurface surface;
    PosedSurface(surface, &material);
    EXPECT_EQ(surface.CreateDeviceBuffers(), kEngineError);
    EXPECT_EQ(surface.flags & MeshSurface::kFlagDeviceBuffers, 0u);
    EXPECT_EQ(surface.chunks[0].buffers.vertexBuffer, nullptr);
}

// Adds nothing to the fixture; it gives these tests a suite of their own, as googletest does not
// allow TEST and TEST_F under one suite name.
class MeshSurfaceDeviceTest : public gfxdevicetest::GfxDeviceTest {};

// The first pair is added to the texture coordinates and the second multiplies them. Two stages
// with equal pairs are expected to share one coordinate set.
MaterialStage Stage(int32_t offsetU, int32_t offsetV, float scaleU, float scaleV) {
    MaterialStage stage;
    stage.SetPair1(offsetU, offsetV);
    stage.SetPair2(scaleU, scaleV);
    return stage;
}

TEST_F(MeshSurfaceDeviceTest, BuffersCarryPositionsAlphaAndOneTextureSetPerDistinctStage) {
    Material material;
    material.diffuse[3] = 0.5f;
    material.stages.push_back(Stage(0, 0, 2, 2));
    material.stages.push_back(Stage(0, 0, 2, 2));
    material.stages.push_back(Stage(0, 0, 2, 2));
    material.stages.push_back(Stage(1, 3, 1, 1));
    MeshSurface surface;
    PosedSurface(surface, &material);
    // No owner is assigned, so the mesh is treated as static: its vertices are placed in the world
    // and its buffers are made static.
    surface.Build(0);
    for (MeshVertex& v : surface.chunks[0].vertices) {
        // The alpha byte starts at 0, so the 0x7F found later must come from the material: 0.5 *
        // 255 = 127.5, cut down to 127.
        v.color = 0x00112233;
    }
    ASSERT_EQ(surface.CreateDeviceBuffers(), kEngineOk) << gfxdevicetest::ErrorText();

    // Compares against the whole mask, so each of its bits must be set; a plain non-zero test
    // would accept any one of them.
    EXPECT_EQ(surface.flags & 0x9000020u, 0x9000020u);
    std::vector<int32_t> sets;
    for (const MaterialStage& stage : material.stages) {
        sets.push_back(stage.texCoordSet);
    }
    // Three equal stages share set 0 and the differing fourth opens set 1. Sets are numbered in
    // order of first appearance.
    EXPECT_EQ(sets, (std::vector<int32_t>{0, 0, 0, 1}));
    MeshChunk& chunk = surface.chunks[0];
    EXPECT_EQ(chunk.buffers.bufferFlags, 0x12u | MeshChunk::kBufferFilled);
    EXPECT_EQ(chunk.buffers.vertexCount, 3);
    EXPECT_EQ(chunk.buffers.indexCount, 3);

    // The vertex and index pointers are expected to be usable between lock and unlock. The data is
    // copied out in that span, and the checks below work on the copies.
    MeshSurface::LockBuffers(chunk, MeshSurface::kLockBoth);
    ASSERT_NE(chunk.buffers.vertices, nullptr);
    ASSERT_NE(chunk.buffers.indices, nullptr);
    DeviceVertex device[3];
    std::memcpy(device, chunk.buffers.vertices, sizeof device);
    uint16_t indices[3];
    std::memcpy(indices, chunk.buffers.indices, sizeof indices);
    MeshSurface::UnlockBuffers(chunk, MeshSurface::kLockBoth);

    EXPECT_EQ(indices[0], 0);
    EXPECT_EQ(indices[2], 2);
    // Vertex 1 was (0, 0, 1) with u, v = (0, 1): placed at (11, 0, 0); set 0 is (u, v) x 2, set 1 (u, v) +
    // (1, 3).
    EXPECT_NEAR(device[1].x, 11.0f, kTolerance);
    EXPECT_NEAR(device[1].z, 0.0f, kTolerance);
    // The normal is turned with the mesh: x goes to -z.
    EXPECT_NEAR(device[1].nz, -1.0f, kTolerance);
    EXPECT_EQ(device[1].diffuse, 0x7F112233u);
    EXPECT_EQ(device[1].specular, 0u);
    EXPECT_EQ(device[1].tex[0][0], 0.0f);
    EXPECT_EQ(device[1].tex[0][1], 2.0f);
    EXPECT_EQ(device[1].tex[1][0], 1.0f);
    EXPECT_EQ(device[1].tex[1][1], 4.0f);
    // Just two distinct sets exist, so the third slot stays zero.
    EXPECT_EQ(device[1].tex[2][0], 0.0f);
    // Set 0 also replaces the source vertex's first pair; the work pair keeps the original.
    EXPECT_EQ(chunk.vertices[1].color, 0x7F112233u);
    EXPECT_EQ(chunk.vertices[1].v, 2.0f);
    EXPECT_EQ(chunk.vertices[1].workV, 1.0f);

    // Made once: a second call keeps the same buffers.
    const VertexBuffer* buffer = chunk.buffers.vertexBuffer;
    EXPECT_EQ(surface.CreateDeviceBuffers(), kEngineOk);
    EXPECT_EQ(chunk.buffers.vertexBuffer, buffer);
    surface.ReleaseDeviceBuffers();
    EXPECT_EQ(chunk.buffers.vertexBuffer, nullptr);
    EXPECT_EQ(surface.flags & MeshSurface::kFlagDeviceBuffers, 0u);
}

// Differs from the static case in the expected bits, 0x22 in place of 0x12. The comparison is
// exact, so a buffer marked as both kinds would fail.
TEST_F(MeshSurfaceDeviceTest, AMoveableOwnerGetsDynamicBuffers) {
    Material material;
    Instance owner;
    owner.flags = Instance::kFlagMoveable;
    MeshSurface surface;
    surface.owner = &owner;
    PosedSurface(surface, &material);
    surface.Build(0);
    ASSERT_EQ(surface.CreateDeviceBuffers(), kEngineOk) << gfxdevicetest::ErrorText();
    EXPECT_EQ(surface.chunks[0].buffers.bufferFlags, 0x22u | MeshChunk::kBufferFilled);
}

TEST_F(MeshSurfaceDeviceTest, WithDynamicBuffersOffAMoveableOwnerGetsStaticOnes) {
    // Set before the buffers are made, because the choice between static and dynamic shows in the
    // flags as soon as CreateDeviceBuffers returns. The owner is still moveable, so the device
    // option overrides it and 0x12 is expected.
    gGfxDevice.SetDynamicBufferOptions(0, 0, 0, 0, 0);
    Material material;
    Instance owner;
    owner.flags = Instance::kFlagMoveable;
    MeshSurface surface;
    surface.owner = &owner;
    PosedSurface(surface, &material);
    surface.Build(0);
    ASSERT_EQ(surface.CreateDeviceBuffers(), kEngineOk) << gfxdevicetest::ErrorText();
    EXPECT_EQ(surface.chunks[0].buffers.bufferFlags, 0x12u | MeshChunk::kBufferFilled);
    surface.ReleaseDeviceBuffers();
}

} // namespace
} // namespace meshsurfacetest
