#include "engine/height_points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"
#include "engine/transform_routines.h"
#include "engine/vis_group.h"

namespace {

struct Triangle {
    Vector3 a, b, c;
};

// A surface of the triangles (in one chunk, each with the normal of its corners' order) with its bounds and
// face data, marked as a height target.
MeshSurface* AddSurface(Instance& instance, const std::vector<Triangle>& triangles) {
    auto* surface = new MeshSurface();
    surface->chunks.resize(1);
    MeshChunk& chunk = surface->chunks[0];
    chunk.surface = surface;
    for (const Triangle& t : triangles) {
        const Vector3 u{t.b.x - t.a.x, t.b.y - t.a.y, t.b.z - t.a.z};
        const Vector3 v{t.c.x - t.a.x, t.c.y - t.a.y, t.c.z - t.a.z};
        Vector3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        n = Vector3{n.x / length, n.y / length, n.z / length};
        MeshFace face;
        const auto first = static_cast<uint16_t>(chunk.vertices.size());
        for (const Vector3& p : {t.a, t.b, t.c}) {
            MeshVertex vertex;
            vertex.position = p;
            vertex.normal = n;
            chunk.vertices.push_back(vertex);
        }
        for (int k = 0; k < 3; ++k) {
            face.vertices[k] = static_cast<uint16_t>(first + k);
        }
        face.chunk = &chunk;
        face.normalIndex = static_cast<int32_t>(surface->normals.size());
        surface->normals.push_back(MeshNormal{n, 0.0f});
        surface->faces.push_back(face);
    }
    surface->ComputeBounds(1);
    surface->ComputeFacePlanes();
    surface->flags |= MeshSurface::kFlagHeightTarget;
    instance.AppendSurface(surface);
    return surface;
}

// A square at height y from -half to half in x and z, facing up, in two triangles split along x = z.
std::vector<Triangle> Square(float y, float half) {
    return {{{-half, y, -half}, {half, y, half}, {half, y, -half}},
            {{-half, y, -half}, {-half, y, half}, {half, y, half}}};
}

// Ungrouped instances of a scene the tests own: the ground (a static square of side 20 at y 0) and a
// moveable car (a small box surface about its origin) carrying height points; both are unlinked before the
// scene goes.
class HeightPointsTest : public testing::Test {
protected:
    void SetUp() override {
        if (gEngineRecords.transformRoutines == nullptr) {
            TransformRoutines::Install(gEngineRecords.transformRoutines,
                                       gEngineRecords.transformRoutinesOwner);
            installed_ = true;
        }
        groundSurface_ = AddSurface(ground_, Square(0.0f, 10.0f));
        car_.SetMoveable(1);
        AddSurface(car_, Square(0.0f, 1.0f)); // the car's own surface is a target too, and never taken
        car_.SetPosition(0.0f, 2.0f, 0.0f);
        Link({&ground_, &car_});
    }
    void TearDown() override {
        for (Instance* i = scene_.firstInstance; i != nullptr;) {
            Instance* next = i->nextSibling;
            i->previousSibling = nullptr;
            i->nextSibling = nullptr;
            i = next;
        }
        scene_.firstInstance = nullptr;
        if (installed_) {
            gEngineRecords.transformRoutinesOwner.reset();
            gEngineRecords.transformRoutines = nullptr;
        }
    }

    void Link(const std::vector<Instance*>& instances) {
        Instance* previous = scene_.firstInstance;
        while (previous != nullptr && previous->nextSibling != nullptr) {
            previous = previous->nextSibling;
        }
        for (Instance* i : instances) {
            i->previousSibling = previous;
            (previous != nullptr ? previous->nextSibling : scene_.firstInstance) = i;
            previous = i;
        }
    }

    // A further ungrouped instance, the fixture's.
    Instance& Extra() {
        extras_.push_back(std::make_unique<Instance>());
        Link({extras_.back().get()});
        return *extras_.back();
    }

    // The car's points, enabled.
    void Points(const std::vector<Vector3>& local) {
        ASSERT_EQ(car_.CreateHeightPoints(static_cast<int32_t>(local.size()), local.data()), 0);
        car_.EnableHeightPoints(1);
    }

    Scene scene_;
    Instance ground_;
    Instance car_;
    std::vector<std::unique_ptr<Instance>> extras_;
    MeshSurface* groundSurface_ = nullptr;
    bool installed_ = false;
};

TEST_F(HeightPointsTest, NewPointsStartFarWithTheVertexMethodAndTheirRadius) {
    Points({{3.0f, 4.0f, 0.0f}});
    ASSERT_NE(car_.heightPoints, nullptr);
    EXPECT_FLOAT_EQ(car_.heightPoints->radius, 5.0f); // one point: its distance from the origin
    const HeightPoint& point = car_.heightPoints->points[0];
    EXPECT_EQ(point.distance, HeightPointTable::kStartValue);
    EXPECT_EQ(point.planeValue, HeightPointTable::kStartValue);
    EXPECT_EQ(point.state, HeightPoint::kStateNone);
    EXPECT_EQ(point.hitInstance, nullptr);
    EXPECT_NE(car_.flags & Instance::kFlagHeightVertexMethod, 0u);
    EXPECT_EQ(car_.flags & Instance::kFlagHeightPlaneMethod, 0u);

    // Several: half the diagonal of their box.
    const Vector3 many[] = {{-1, 0, -2}, {1, 2, 2}, {0, 1, 0}};
    ASSERT_EQ(car_.CreateHeightPoints(3, many), 0);
    EXPECT_FLOAT_EQ(car_.heightPoints->radius, std::sqrt(4.0f + 4.0f + 16.0f) / 2.0f);

    car_.SetHeightMethod(0);
    EXPECT_EQ(car_.flags & Instance::kFlagHeightVertexMethod, 0u);
    EXPECT_NE(car_.flags & Instance::kFlagHeightPlaneMethod, 0u);
    car_.EnableHeightPoints(0);
    EXPECT_EQ(car_.HeightPointsEnabled(), 0);
    car_.EnableHeightPoints(1);
    EXPECT_EQ(car_.HeightPointsEnabled(), 1);
    car_.FreeHeightPoints();
    EXPECT_EQ(car_.heightPoints, nullptr);
}

TEST_F(HeightPointsTest, BadArgumentsAreRefusedAndReadsGiveNothing) {
    Vector3 out{7, 7, 7};
    const Vector3 p{1, 2, 3};
    // Without a table.
    EXPECT_EQ(car_.SetHeightPointLocal(0, &p), -1);
    EXPECT_EQ(car_.GetHeightPointWorld(0, &out), -1);
    EXPECT_EQ(car_.GetHeightDistance(0, &out), 0.0f);
    EXPECT_EQ(car_.GetHeightPlaneValue(0, &out), 0.0f);
    car_.SetHeightDistance(0, 1.0f);
    car_.SetAllHeightDistances(1.0f);
    car_.ClearHeightHits();
    EXPECT_EQ(car_.TestHeightPointFace(0, &ground_, groundSurface_, 0), 0);
    scene_.UpdateHeightPoints(&car_);
    scene_.UpdateHeightPoints(nullptr);
    // Counts and positions.
    EXPECT_EQ(car_.CreateHeightPoints(-1, &p), -1);
    EXPECT_EQ(car_.CreateHeightPoints(2, nullptr), -1);
    EXPECT_EQ(car_.CreateHeightPoints(HeightPointTable::kMaxPoints + 1, &p), -1);
    EXPECT_EQ(car_.heightPoints, nullptr);
    Points({{0, 0, 0}});
    for (const int32_t i : {-1, 1, 1000}) {
        EXPECT_EQ(car_.SetHeightPointLocal(i, &p), -1) << i;
        EXPECT_EQ(car_.GetHeightPointWorld(i, &out), -1) << i;
        EXPECT_EQ(car_.GetHeightDistance(i, nullptr), 0.0f) << i;
        EXPECT_EQ(car_.TestHeightPointFace(i, &ground_, groundSurface_, 0), 0) << i;
        car_.SetHeightDistance(i, 5.0f);
    }
    EXPECT_EQ(car_.SetHeightPointLocal(0, nullptr), -1);
    EXPECT_EQ(car_.GetHeightPointWorld(0, nullptr), -1);
    EXPECT_EQ(out.x, 7.0f);
    // The single test: a face out of range, a surface of another instance, the instance itself, none.
    EXPECT_EQ(car_.TestHeightPointFace(0, &ground_, groundSurface_, 2), 0);
    EXPECT_EQ(car_.TestHeightPointFace(0, &ground_, groundSurface_, -1), 0);
    EXPECT_EQ(car_.TestHeightPointFace(0, &ground_, car_.firstSurface, 0), 0);
    EXPECT_EQ(car_.TestHeightPointFace(0, &car_, car_.firstSurface, 0), 0);
    EXPECT_EQ(car_.TestHeightPointFace(0, nullptr, groundSurface_, 0), 0);
    EXPECT_EQ(car_.TestHeightPointFace(0, &ground_, nullptr, 0), 0);
    EXPECT_EQ(car_.heightPoints->points[0].state, HeightPoint::kStateNone);
    EXPECT_EQ(car_.heightPoints->points[0].distance, HeightPointTable::kStartValue);
}

TEST_F(HeightPointsTest, TheVertexMethodFindsTheGroundUnderAMovedPoint) {
    Points({{0.0f, -0.5f, 0.0f}, {4.0f, 0.0f, -3.0f}});
    scene_.UpdateHeightPoints(&car_);
    Vector3 world;
    ASSERT_EQ(car_.GetHeightPointWorld(0, &world), 0);
    EXPECT_FLOAT_EQ(world.y, 1.5f); // moved by the car's matrix
    Vector3 normal;
    EXPECT_FLOAT_EQ(car_.GetHeightDistance(0, &normal), -1.5f); // the ground lies 1.5 below
    EXPECT_FLOAT_EQ(normal.y, 1.0f);
    EXPECT_FLOAT_EQ(car_.GetHeightDistance(1, nullptr), -2.0f);
    const HeightPoint& point = car_.heightPoints->points[0];
    EXPECT_EQ(point.state, HeightPoint::kStateVertexUpdate);
    EXPECT_EQ(point.hitInstance, &ground_); // never the car's own surface
    EXPECT_EQ(point.hitSurface, groundSurface_);
    EXPECT_GE(point.hitFace, 0);
    // Not a plane-method state: no plane value.
    EXPECT_EQ(car_.GetHeightPlaneValue(0, &normal), 0.0f);

    // Cleared hits: no instance and no state, the values stay.
    car_.ClearHeightHits();
    EXPECT_EQ(point.hitInstance, nullptr);
    EXPECT_EQ(point.state, HeightPoint::kStateNone);
    EXPECT_FLOAT_EQ(point.distance, -1.5f);
}

TEST_F(HeightPointsTest, ThePlaneMethodTakesThePositionsAsGiven) {
    Points({{2.0f, 3.0f, 2.0f}});
    car_.SetHeightMethod(0);
    scene_.UpdateHeightPoints(&car_);
    Vector3 world;
    ASSERT_EQ(car_.GetHeightPointWorld(0, &world), 0);
    EXPECT_FLOAT_EQ(world.y, 3.0f); // not moved by the car's matrix
    Vector3 normal;
    EXPECT_FLOAT_EQ(car_.GetHeightPlaneValue(0, &normal), -3.0f);
    EXPECT_FLOAT_EQ(normal.y, 1.0f);
    EXPECT_EQ(car_.heightPoints->points[0].state, HeightPoint::kStatePlaneUpdate);
    // The vertex-method distance is not touched, and gives no normal for this state.
    Vector3 untouched{5, 5, 5};
    EXPECT_EQ(car_.GetHeightDistance(0, &untouched), HeightPointTable::kStartValue);
    EXPECT_EQ(untouched.x, 5.0f);
}

TEST_F(HeightPointsTest, TheNearestSurfaceAboveOrBelowWins) {
    Instance& roof = Extra();
    AddSurface(roof, Square(2.5f, 10.0f));
    Points({{0.0f, -0.5f, 0.0f}});
    scene_.UpdateHeightPoints(&car_);
    // The roof 1 above is nearer than the ground 1.5 below.
    EXPECT_FLOAT_EQ(car_.GetHeightDistance(0, nullptr), 1.0f);
    EXPECT_EQ(car_.heightPoints->points[0].hitInstance, &roof);

    // Hidden instances are passed over.
    roof.flags |= Instance::kFlagHidden;
    car_.SetAllHeightDistances(HeightPointTable::kStartValue);
    car_.ClearHeightHits();
    scene_.UpdateHeightPoints(&car_);
    EXPECT_FLOAT_EQ(car_.GetHeightDistance(0, nullptr), -1.5f);
}

TEST_F(HeightPointsTest, PointsOnAnEdgeAreInsideAndFarPointsFindNothing) {
    const struct {
        const char* name;
        Vector3 carPosition;
        int32_t state;
        float distance;
    } cases[] = {
        {"on the diagonal both faces share", {3.0f, 2.0f, 3.0f}, HeightPoint::kStateVertexUpdate, -2.0f},
        {"on the outer edge", {10.0f, 2.0f, 0.0f}, HeightPoint::kStateVertexUpdate, -2.0f},
        {"just outside", {10.01f, 2.0f, 0.0f}, HeightPoint::kStateNone, HeightPointTable::kStartValue},
        {"more than 100 above", {0.0f, 100.5f, 0.0f}, HeightPoint::kStateNone, HeightPointTable::kStartValue},
        {"just under 100 above", {0.0f, 99.5f, 0.0f}, HeightPoint::kStateVertexUpdate, -99.5f},
    };
    for (const auto& c : cases) {
        Points({{0.0f, 0.0f, 0.0f}});
        car_.SetPosition(c.carPosition.x, c.carPosition.y, c.carPosition.z);
        scene_.UpdateHeightPoints(&car_);
        EXPECT_EQ(car_.heightPoints->points[0].state, c.state) << c.name;
        EXPECT_FLOAT_EQ(car_.heightPoints->points[0].distance, c.distance) << c.name;
    }
}

TEST_F(HeightPointsTest, NothingIsUpdatedWhileThePointsAreNotEnabled) {
    Points({{0.0f, 0.0f, 0.0f}});
    car_.EnableHeightPoints(0);
    scene_.UpdateHeightPoints(&car_);
    EXPECT_EQ(car_.heightPoints->points[0].state, HeightPoint::kStateNone);
}

TEST_F(HeightPointsTest, TheSingleFaceTestTakesEqualValuesAndUpdatesLeaveItsPoints) {
    Points({{0.0f, 0.0f, 0.0f}});
    car_.SetHeightMethod(0);
    car_.SetPosition(0.0f, 0.0f, 0.0f);
    // The plane method takes the position as given: the point lies 2 above the ground's plane.
    const Vector3 local{1.0f, 2.0f, 1.0f};
    ASSERT_EQ(car_.SetHeightPointLocal(0, &local), 0);
    car_.SetAllHeightDistances(-2.0f);
    // An equal value is taken by the single test (an update would not take it).
    EXPECT_EQ(car_.TestHeightPointFace(0, &ground_, groundSurface_, 0), 1);
    const HeightPoint& point = car_.heightPoints->points[0];
    EXPECT_EQ(point.state, HeightPoint::kStatePlaneSingle);
    EXPECT_EQ(point.hitInstance, &ground_);
    EXPECT_FLOAT_EQ(point.planeValue, -2.0f);

    // A point in state 8 is never updated, even with a nearer surface.
    Instance& roof = Extra();
    AddSurface(roof, Square(2.5f, 10.0f));
    scene_.UpdateHeightPoints(&car_);
    EXPECT_EQ(point.state, HeightPoint::kStatePlaneSingle);
    EXPECT_EQ(point.hitInstance, &ground_);
    EXPECT_EQ(car_.TestHeightPointFace(0, &roof, roof.firstSurface, 0), 1);
    EXPECT_EQ(point.hitInstance, &ground_);

    // Setting a distance clears the state; a point outside the face stays unset.
    car_.SetHeightDistance(0, HeightPointTable::kStartValue);
    EXPECT_EQ(point.state, HeightPoint::kStateNone);
    const Vector3 outside{50.0f, 2.0f, 0.0f};
    car_.SetHeightPointLocal(0, &outside);
    EXPECT_EQ(car_.TestHeightPointFace(0, &ground_, groundSurface_, 0), 0);
}

TEST_F(HeightPointsTest, AMoveableCandidatesFacesAreWhereItsMatrixPutsThemAndTheNearestWinsInAnyOrder) {
    Instance& lift = Extra();
    lift.SetMoveable(1);
    AddSurface(lift, Square(0.0f, 3.0f));
    lift.SetPosition(0.0f, 1.0f, 0.0f);
    Points({{0.0f, 0.0f, 0.0f}});
    scene_.UpdateHeightPoints(&car_);
    // Listed after the ground, which holds the point already, and under the car's centre: taken all the
    // same, since only the distance decides.
    EXPECT_FLOAT_EQ(car_.GetHeightDistance(0, nullptr), -1.0f);
    EXPECT_EQ(car_.heightPoints->points[0].hitInstance, &lift);
}

TEST_F(HeightPointsTest, GroupsAreReachedByTheirSphereAndStorageGroupsNever) {
    // A roof in a group of its own, below the car's point this time: nearer than the ground.
    VisGroup* near = nullptr;
    ASSERT_EQ(scene_.CreateVisGroup(&near, "NEAR", 0), 0);
    auto* shelf = new Instance();
    AddSurface(*shelf, Square(1.0f, 10.0f));
    near->AddInstance(shelf);
    near->ComputeBounds();
    VisGroup* stored = nullptr;
    ASSERT_EQ(scene_.CreateVisGroup(&stored, "STORED", VisGroup::kTypeStorage), 0);
    auto* hidden = new Instance();
    AddSurface(*hidden, Square(1.8f, 10.0f));
    stored->AddInstance(hidden);
    stored->ComputeBounds();

    Points({{0.0f, 0.0f, 0.0f}});
    scene_.UpdateHeightPoints(&car_);
    EXPECT_FLOAT_EQ(car_.GetHeightDistance(0, nullptr), -1.0f);
    EXPECT_EQ(car_.heightPoints->points[0].hitInstance, shelf);

    // Out of the group's reach: the ungrouped ground is found instead.
    Points({{0.0f, 0.0f, 0.0f}});
    car_.SetPosition(0.0f, 60.0f, 0.0f);
    scene_.UpdateHeightPoints(&car_);
    EXPECT_EQ(car_.heightPoints->points[0].hitInstance, &ground_);
    EXPECT_FLOAT_EQ(car_.GetHeightDistance(0, nullptr), -60.0f);
}

} // namespace
