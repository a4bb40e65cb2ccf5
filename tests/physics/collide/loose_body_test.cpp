#include "physics/collide/loose_body.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr float kTick = 0.025f; // s: one all-car tick

// Infinite planes as the static geometry around a loose body, with its probes tested the way the engine
// tests them: a probe hits a plane it crosses from the front (the normal's side) to the back, at the
// crossing nearest its start.
class PlaneWorld final : public LooseBodyWorld {
public:
    struct Plane {
        Vec3d point;
        Vec3d normal; // unit
    };

    bool HasMesh() const override { return mesh; }
    void CreateProbes(int count) override { probes.assign(static_cast<size_t>(count), Probe()); }
    void SetProbe(int i, const float (&start)[3], const float (&end)[3]) override {
        Probe& probe = probes.at(static_cast<size_t>(i));
        probe.start = Vec3d(start[0], start[1], start[2]);
        probe.end = Vec3d(end[0], end[1], end[2]);
    }
    void Place(const Vec3d& at, const Vec3d& angles) override {
        position = at;
        orientation = Matrix3d::FromEuler(angles);
        ++placed;
    }
    void MoveTo(const Vec3d& at) override { position = at; }
    void TestNearStatic(const float (&)[3], float) override {
        for (Probe& probe : probes) {
            const Vec3d a = position + orientation * probe.start;
            const Vec3d b = position + orientation * probe.end;
            double nearest = 2.0;
            for (const Plane& plane : planes) {
                const double s = (a - plane.point).Dot(plane.normal);
                const double t = (b - plane.point).Dot(plane.normal);
                if (!(s > 0.0 && t < 0.0)) {
                    continue;
                }
                const double f = s / (s - t);
                if (f < nearest) {
                    nearest = f;
                    probe.hit = true;
                    probe.point = a + (b - a) * f;
                    probe.normal = plane.normal;
                }
            }
        }
    }
    bool GetProbeHit(int i, Hit& hit) const override {
        const Probe& probe = probes.at(static_cast<size_t>(i));
        if (!probe.hit) {
            return false;
        }
        for (int k = 0; k < 3; ++k) {
            hit.point[k] = static_cast<float>((&probe.point.x)[k]);
            hit.normal[k] = static_cast<float>((&probe.normal.x)[k]);
        }
        return true;
    }
    void ClearProbeHit(int i) override { probes.at(static_cast<size_t>(i)).hit = false; }
    void ClearAllProbeHits() override {
        for (Probe& probe : probes) {
            probe.hit = false;
        }
    }
    void Remove() override { removed = true; }
    void Restore() override { removed = false; }
    bool IsOnTrack(const Vec3d&, double) override { return onTrack; }

    struct Probe {
        Vec3d start;
        Vec3d end;
        bool hit = false;
        Vec3d point;
        Vec3d normal;
    };
    std::vector<Plane> planes;
    std::vector<Probe> probes;
    Vec3d position;
    Matrix3d orientation;
    bool mesh = true;
    bool onTrack = true;
    bool removed = false;
    int placed = 0;
};

// The vertices of a cone-like pyramid: a 0.4-m square base at y = -0.2 and its tip 0.5 m higher, around an
// origin inside it.
std::vector<float> Pyramid() {
    return {-0.2f, -0.2f, -0.2f, 0.2f, -0.2f, -0.2f, 0.2f, -0.2f, 0.2f, -0.2f, -0.2f, 0.2f, 0.0f, 0.3f, 0.0f};
}

// A body of the kind with its probes built on the pyramid (wheels on its box), standing at the position.
void Prepare(LooseBody& body, int32_t kind, PlaneWorld& world, const Vec3d& position) {
    body.SetKind(kind);
    if (kind == kLooseWheel) {
        const float lo[3] = {-0.15f, -0.33f, -0.33f};
        const float hi[3] = {0.15f, 0.33f, 0.33f};
        body.BuildWheelProbes(lo, hi, world);
    } else {
        const std::vector<float> vertices = Pyramid();
        body.BuildMeshProbes(vertices, world);
    }
    body.SetInitialPose(position, Vec3d());
    body.Reset(world);
}

// Steps the body tick by tick from session time start until it leaves the active set or the time runs out;
// returns the session time it left at (or the end).
float RunUntilInactive(LooseBody& body, PlaneWorld& world, float start, float seconds, float debris) {
    float now = start;
    float centre[3];
    while (now < start + seconds) {
        now += kTick;
        if (!body.Step(now, debris, world, centre)) {
            return now;
        }
    }
    return now;
}

TEST(LooseBodyTest, MeshProbesSpreadOverTheMeshWithTheSweepProbeFirst) {
    PlaneWorld world;
    LooseBody body;
    body.SetKind(kLooseCone);
    const std::vector<float> vertices = Pyramid();
    body.BuildMeshProbes(vertices, world);
    // Five vertices: all five chosen, plus the sweep probe at the origin.
    ASSERT_EQ(body.probeCount, 6);
    ASSERT_EQ(world.probes.size(), 6u);
    EXPECT_EQ(world.probes[0].end.LengthSquared(), 0.0);
    const double margin = std::sqrt(2.0) * 2.5 / 1425.6 + 0.015;
    // The vertex farthest from the origin (a base corner, the first of four) is chosen
    // first and goes last, pushed out along itself by the margin.
    const double corner = std::sqrt(0.12);
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(body.probePoints[5][k], static_cast<float>(-0.2 * (corner + margin) / corner));
    }
    EXPECT_FLOAT_EQ(body.radius, static_cast<float>(corner + margin));
    for (int i = 1; i < 6; ++i) {
        const Vec3d p(body.probePoints[i][0], body.probePoints[i][1], body.probePoints[i][2]);
        EXPECT_NEAR(world.probes[static_cast<size_t>(i)].end.x, p.x, 1e-6);
        EXPECT_GT(p.Length(), 0.29);
    }
    // A mesh without vertices keeps only the sweep probe and reaches nowhere.
    LooseBody empty;
    empty.SetKind(kLoosePart);
    empty.BuildMeshProbes({}, world);
    EXPECT_EQ(empty.probeCount, 1);
    EXPECT_EQ(empty.radius, 0.0f);
}

// Dropped 0.5 m onto a flat collision surface a cone settles; after the debris delay it is taken out of the
// world when it lies on the track, and stays where it lies otherwise. Either way it leaves the active set.
TEST(LooseBodyTest, ADroppedConeSettlesAndIsRemovedOnlyOnTheTrack) {
    for (bool onTrack : {true, false}) {
        SCOPED_TRACE(onTrack);
        PlaneWorld world;
        world.planes.push_back({Vec3d(), Vec3d(0.0, 1.0, 0.0)});
        world.onTrack = onTrack;
        LooseBody cone;
        Prepare(cone, kLooseCone, world, Vec3d(1.0, 0.7, 2.0));
        const float debris = 3.0f;
        float now = 0.0f;
        float centre[3];
        while (cone.restSince == FLT_MAX && now < 10.0f) {
            now += kTick;
            ASSERT_TRUE(cone.Step(now, debris, world, centre));
        }
        ASSERT_LT(now, 10.0f) << "the cone never came to rest";
        // It stands on its base: the base's probes a little into the surface, the centre 0.2 m above it.
        EXPECT_NEAR(cone.body.position.y, 0.2, 0.04);
        EXPECT_NEAR(cone.body.position.x, 1.0, 0.01);
        EXPECT_LT(std::fabs(cone.body.orientation(1, 1) - 1.0), 1e-3);
        EXPECT_EQ(centre[1], static_cast<float>(cone.body.position.y));

        const float restAt = cone.restSince;
        const float leftAt = RunUntilInactive(cone, world, now, 10.0f, debris);
        EXPECT_NEAR(leftAt, restAt + debris, kTick * 1.01f);
        EXPECT_EQ(world.removed, onTrack);
        EXPECT_EQ(cone.body.position.y > 1e8, onTrack);
        // A reset brings a removed cone back into sight where it stood.
        cone.Reset(world);
        EXPECT_FALSE(world.removed);
        EXPECT_EQ(cone.removed, 0);
        EXPECT_NEAR(cone.body.position.y, 0.7, 1e-12);
    }
}

// Two probes on the ground share the push of one: the contact forces are balanced by largest / sum.
TEST(LooseBodyTest, ProbesOnOneFaceShareThePushOfOne) {
    double upward[2] = {};
    for (int probes = 1; probes <= 2; ++probes) {
        PlaneWorld world;
        world.planes.push_back({Vec3d(0.0, 0.0, 0.0), Vec3d(0.0, 1.0, 0.0)});
        LooseBody body;
        body.SetKind(kLoosePart);
        // Probes below the body's centre: one, or two side by side at the same depth.
        const std::vector<float> one = {0.0f, -0.3f, 0.0f};
        const std::vector<float> two = {-0.3f, -0.3f, 0.0f, 0.3f, -0.3f, 0.0f};
        body.BuildMeshProbes(probes == 1 ? one : two, world);
        body.SetInitialPose(Vec3d(0.0, body.probePoints[1][1] * -1.0 - 0.01, 0.0), Vec3d());
        body.Reset(world);
        body.Integrate(LooseBody::kSubstep, world);
        upward[probes - 1] = body.body.force.y + body.body.mass * LooseBody::kGravity;
    }
    EXPECT_GT(upward[0], 10.0);
    EXPECT_NEAR(upward[1], upward[0], 1e-6 * upward[0]);
}

// A body whose centre crossed a wall during one step is put back 1 cm in front of it, its motion along the
// wall's normal gone.
TEST(LooseBodyTest, ACentreThatCrossedAWallIsPutBackInFrontOfIt) {
    PlaneWorld world;
    world.planes.push_back({Vec3d(0.0, 0.0, 0.0), Vec3d(1.0, 0.0, 0.0)});
    LooseBody body;
    body.SetKind(kLooseWing);
    body.BuildMeshProbes({}, world);
    body.SetInitialPose(Vec3d(0.3, 5.0, 0.0), Vec3d());
    body.Reset(world);
    body.body.velocity = Vec3d(-40.0, 0.0, 3.0);
    // The sweep runs from the centre at one corrector pass to the next: the step after the crossing finds
    // it.
    body.Integrate(LooseBody::kSubstep, world);
    ASSERT_LT(body.body.position.x, 0.0);
    body.Integrate(LooseBody::kSubstep, world);
    EXPECT_NEAR(body.body.position.x, 0.01, 1e-6);
    EXPECT_EQ(body.body.velocity.x, 0.0);
    EXPECT_NEAR(body.body.velocity.z, 3.0, 0.01);
    EXPECT_NEAR(world.position.x, 0.01, 1e-6);
}

// A wheel's probes follow its roll: whatever its turn about the axle, probe 1 is the lowest rim point on the
// lower face, and the hub probe sits on that face.
TEST(LooseBodyTest, AWheelsProbesFollowItsRoll) {
    PlaneWorld world;
    LooseBody wheel;
    Prepare(wheel, kLooseWheel, world, Vec3d(0.0, 2.0, 0.0));
    const double margin = 15.0 / 5625.0;
    EXPECT_NEAR(wheel.halfWidth, 0.15 + margin, 1e-6);
    EXPECT_NEAR(wheel.rimRadius, 0.33 + margin, 1e-6);
    for (double roll : {0.0, 0.7, 3.14159265358979, 4.5}) {
        SCOPED_TRACE(roll);
        wheel.body.SetOrientation(Vec3d(roll, 0.0, 0.3));
        wheel.RefreshWheelProbes(world);
        const Matrix3d& r = wheel.body.orientation;
        double lowest = 1e9;
        for (int i = 1; i <= 8; ++i) {
            const Vec3d p(wheel.probePoints[i][0], wheel.probePoints[i][1], wheel.probePoints[i][2]);
            lowest = std::min(lowest, (r * p).y);
        }
        const Vec3d first(wheel.probePoints[1][0], wheel.probePoints[1][1], wheel.probePoints[1][2]);
        EXPECT_NEAR((r * first).y, lowest, 1e-6);
        const Vec3d hub(wheel.probePoints[5][0], wheel.probePoints[5][1], wheel.probePoints[5][2]);
        EXPECT_LE((r * hub).y, 1e-9);
        EXPECT_NEAR(std::hypot(first.y, first.z), wheel.rimRadius, 1e-6);
    }
}

// A car's impulse sets a body moving for at least 100 s; a part that broke off leaves at its expiry even
// while it still slides.
TEST(LooseBodyTest, ImpulsesSetBodiesMovingAndExpiryEndsThem) {
    PlaneWorld world;
    world.planes.push_back({Vec3d(), Vec3d(0.0, 1.0, 0.0)});
    LooseBody cone;
    Prepare(cone, kLooseCone, world, Vec3d(0.0, 0.2, 0.0));
    const float point[3] = {0.0f, 0.2f, 0.0f};
    const float along[3] = {0.0f, 0.0f, -1.0f};
    cone.ApplyCarImpulse(25.0f, point, along, 4.0f);
    EXPECT_EQ(cone.lastTime, 4.0f);
    EXPECT_EQ(cone.restSince, 104.0f);
    EXPECT_NEAR(cone.body.velocity.z, -10.0, 1e-9);

    LooseBody wing;
    Prepare(wing, kLooseWing, world, Vec3d(0.0, 0.3, 0.0));
    wing.expireTime = 20.0f;
    wing.restSince = 200.0f;
    wing.body.velocity = Vec3d(30.0, 0.0, 0.0);
    const float left = RunUntilInactive(wing, world, 18.0f, 5.0f, 10.0f);
    EXPECT_NEAR(left, 20.025f, 1e-3f);
    EXPECT_TRUE(world.removed);
}

// Free flight: gravity and a little drag, never more speed than a fall in vacuum.
TEST(LooseBodyTest, AFallingBodyGainsNoMoreThanGravityGives) {
    PlaneWorld world;
    LooseBody post;
    Prepare(post, kLoosePost, world, Vec3d(0.0, 100.0, 0.0));
    post.restSince = FLT_MAX;
    float centre[3];
    float now = 0.0f;
    for (int tick = 0; tick < 40; ++tick) {
        now += kTick;
        ASSERT_TRUE(post.Step(now, 10.0f, world, centre));
    }
    EXPECT_LT(-post.body.velocity.y, 9.81 * 1.0 + 1e-6);
    EXPECT_GT(-post.body.velocity.y, 9.81 * 1.0 * 0.95);
    // Without a mesh a body is never stepped.
    PlaneWorld bare;
    bare.mesh = false;
    LooseBody ghost;
    ghost.SetKind(kLooseCone);
    EXPECT_FALSE(ghost.Step(1.0f, 10.0f, bare, centre));
}

} // namespace
