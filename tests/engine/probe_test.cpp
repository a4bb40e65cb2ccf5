#include "engine/probe.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "engine/actor_manager.h"
#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"
#include "engine/vis_group.h"

namespace probe_test {

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                                         void (*freeHook)(const volatile void*));
#endif

namespace {

struct Triangle {
    Vector3 a, b, c;
    Vector3 normal;
};

Vector3 Cross(const Vector3& u, const Vector3& v) {
    return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

Vector3 Minus(const Vector3& u, const Vector3& v) {
    return {u.x - v.x, u.y - v.y, u.z - v.z};
}

// A surface of the given triangles in one chunk, with its bounds and face data computed as a build does.
// Each triangle is wound as the engine winds a face (clockwise seen from the side its normal points to),
// whatever order the case gives its corners in.
MeshSurface* MakeSurface(const std::vector<Triangle>& triangles, Material* material) {
    auto* surface = new MeshSurface();
    surface->chunks.resize(1);
    MeshChunk& chunk = surface->chunks[0];
    chunk.material = material;
    chunk.surface = surface;
    for (const Triangle& t : triangles) {
        Vector3 b = t.b;
        Vector3 c = t.c;
        const Vector3 turn = Cross(Minus(b, t.a), Minus(c, t.a));
        if (turn.x * t.normal.x + turn.y * t.normal.y + turn.z * t.normal.z > 0.0f) {
            std::swap(b, c);
        }
        MeshFace face;
        const auto first = static_cast<uint16_t>(chunk.vertices.size());
        for (const Vector3& p : {t.a, b, c}) {
            MeshVertex vertex;
            vertex.position = p;
            vertex.normal = t.normal;
            chunk.vertices.push_back(vertex);
        }
        face.vertices[0] = first;
        face.vertices[1] = static_cast<uint16_t>(first + 1);
        face.vertices[2] = static_cast<uint16_t>(first + 2);
        face.chunk = &chunk;
        face.normalIndex = static_cast<int32_t>(surface->normals.size());
        surface->normals.push_back(MeshNormal{t.normal, 0.0f});
        surface->faces.push_back(face);
    }
    surface->ComputeBounds(1);
    surface->ComputeFacePlanes();
    return surface;
}

ProbeSegment Segment(Vector3 start, Vector3 end) {
    ProbeSegment segment;
    segment.start = start;
    segment.end = end;
    return segment;
}

// A closed hull of 576 faces, a car's size (1.8 m by 4.4 m by 0.9 m), its faces facing out.
std::vector<Triangle> CarSizedHull() {
    std::vector<Triangle> hull;
    constexpr int kRings = 12;
    constexpr int kAround = 24;
    const float pi = std::acos(-1.0f);
    const auto point = [pi](int ring, int step) {
        const float lat = pi * (static_cast<float>(ring) / kRings - 0.5f);
        const float lon = 2.0f * pi * static_cast<float>(step) / kAround;
        return Vector3{0.9f * std::cos(lat) * std::cos(lon), 0.5f + 0.45f * std::sin(lat),
                       2.2f * std::cos(lat) * std::sin(lon)};
    };
    for (int ring = 0; ring < kRings; ++ring) {
        for (int step = 0; step < kAround; ++step) {
            const Vector3 a = point(ring, step);
            const Vector3 b = point(ring + 1, step);
            const Vector3 c = point(ring + 1, step + 1);
            const Vector3 d = point(ring, step + 1);
            const Vector3 mid{(a.x + c.x) * 0.5f, (a.y + c.y) * 0.5f - 0.5f, (a.z + c.z) * 0.5f};
            const float length = std::sqrt(mid.x * mid.x + mid.y * mid.y + mid.z * mid.z);
            const Vector3 out{mid.x / length, mid.y / length, mid.z / length};
            hull.push_back({a, b, c, out});
            hull.push_back({a, c, d, out});
        }
    }
    return hull;
}

// The first count probes of car (tested against target) and of check (against plain, a copy of target's
// surface) hit alike: the same probes, the same face by its number, the same point and distance bit for bit.
// The number of probes that hit.
int ExpectSameHits(const Instance& car, const Instance& target, const Instance& check, const Instance& plain,
                   int32_t count) {
    int hits = 0;
    for (int32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        CollisionEvent found;
        CollisionEvent expected;
        const bool hit = car.GetProbeHit(i, &found) != 0;
        const bool expectedHit = check.GetProbeHit(i, &expected) != 0;
        EXPECT_EQ(hit, expectedHit);
        if (!hit || !expectedHit) {
            continue;
        }
        ++hits;
        EXPECT_EQ(found.face - target.firstSurface->faces.data(),
                  expected.face - plain.firstSurface->faces.data());
        EXPECT_EQ(found.hitPoint.x, expected.hitPoint.x);
        EXPECT_EQ(found.hitPoint.y, expected.hitPoint.y);
        EXPECT_EQ(found.hitPoint.z, expected.hitPoint.z);
        EXPECT_EQ(found.distance, expected.distance);
    }
    return hits;
}

// A car's 13 probes, all leaving one point inside it and reaching out round it.
std::vector<ProbeSegment> ProbesFromOnePoint() {
    const float pi = std::acos(-1.0f);
    std::vector<ProbeSegment> probes;
    for (int i = 0; i < 13; ++i) {
        const float angle = 2.0f * pi * static_cast<float>(i) / 13.0f;
        probes.push_back(Segment({0.0f, 0.4f, 0.0f}, {1.1f * std::cos(angle), 0.3f, 2.4f * std::sin(angle)}));
    }
    return probes;
}

void ExpectNear(const Vector3& actual, const Vector3& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

struct Call {
    const Instance* probing;
    const Instance* hit;
    int32_t probeIndex;
    uintptr_t userWord;
};
std::vector<Call> gTimingCalls;

int32_t Timing(const CollisionEvent& event) {
    gTimingCalls.push_back({event.probingInstance, event.hitInstance, event.probeIndex, event.userWord});
    return 0;
}

// A track with a timing line and cars that carry probes, with the game's registrations: actor "VEHICLE"
// without a callback, response "TIMING" with one.
class ProbeTest : public testing::Test {
protected:
    static constexpr uintptr_t kTimingData = 0x7151;

    void SetUp() override {
        saved_ = gEngineRecords.actorManager;
        gEngineRecords.actorManager = &manager_;
        gTimingCalls.clear();
        ASSERT_EQ(engine_.AddActor("VEHICLE", nullptr, 0), kEngineOk);
        ASSERT_EQ(engine_.AddResponse("TIMING", Timing, kTimingData), kEngineOk);
    }
    void TearDown() override { gEngineRecords.actorManager = saved_; }

    // A static trigger of the given faces (world coordinates), a collision target bound to (VEHICLE,
    // TIMING).
    std::unique_ptr<Instance> MakeTrigger(const std::vector<Triangle>& triangles) {
        auto trigger = std::make_unique<Instance>();
        trigger->AppendSurface(MakeSurface(triangles, &material_));
        trigger->SetCollisionTarget(1);
        EXPECT_EQ(engine_.BindResponse(trigger.get(), "VEHICLE", "TIMING"), kEngineOk);
        return trigger;
    }

    // The timing line across the track: a quad in the plane z = 10 from x = -5 to 5 and y = 0 to 4, facing
    // the cars that come along +z, split along its diagonal from (-5, 0) to (5, 4).
    std::unique_ptr<Instance> MakeTimingLine() {
        const Vector3 facing{0.0f, 0.0f, -1.0f};
        return MakeTrigger(
            {{{-5, 0, 10}, {5, 0, 10}, {5, 4, 10}, facing}, {{-5, 0, 10}, {5, 4, 10}, {-5, 4, 10}, facing}});
    }

    // A moveable car with a small body around its origin and the VEHICLE actor, placed at (x, 0, z).
    std::unique_ptr<Instance> MakeCar(float x, float z) {
        auto car = std::make_unique<Instance>();
        car->flags |= Instance::kFlagMoveable;
        car->AppendSurface(MakeSurface({{{-1, 0, -2}, {1, 0, -2}, {0, 1, 2}, {0, 1, 0}}}, &material_));
        EXPECT_EQ(engine_.AttachActor(car.get(), "VEHICLE", 0), kEngineOk);
        car->SetPosition(x, 0.0f, z);
        return car;
    }

    // A car's 13 probes from one start approach a turned box body far out, each side split into split by
    // split squares: every probe that takes part hits as a test of every face in the world finds.
    void ExpectCrossingsAsTheWorldTestFinds(int split, bool searching);

    Material material_;
    Engine engine_;
    ActorManager manager_;

private:
    ActorManager* saved_ = nullptr;
};

TEST_F(ProbeTest, ACarCrossingTheTimingLineCallsTimingOnce) {
    auto line = MakeTimingLine();
    // The probe through (x, 1) crosses one triangle; the one through (0, 2) meets the diagonal, the edge
    // both triangles share, and must still reach the trigger once.
    struct Case {
        const char* name;
        float x, y;
    };
    const std::vector<Case> cases = {{"inside one face", 2.0f, 1.0f}, {"on the shared edge", 0.0f, 2.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gTimingCalls.clear();
        auto car = MakeCar(c.x, 10.0f);
        const ProbeSegment probes[] = {Segment({0, 3, 2}, {0, 3, 2.5f}), Segment({0, c.y, -1}, {0, c.y, 1})};
        ASSERT_EQ(car->CreateProbes(probes, 2), kEngineOk);

        car->TestProbes(line.get(), ProbeTable::kTestFaces);

        ASSERT_EQ(gTimingCalls.size(), 1u);
        EXPECT_EQ(gTimingCalls[0].probing, car.get());
        EXPECT_EQ(gTimingCalls[0].hit, line.get());
        EXPECT_EQ(gTimingCalls[0].probeIndex, 1);
        EXPECT_EQ(gTimingCalls[0].userWord, kTimingData);
        EXPECT_EQ(gEngineRecords.probeHitCount, 1);

        EXPECT_EQ(car->GetProbeHit(0, nullptr), 0);
        CollisionEvent event;
        ASSERT_EQ(car->GetProbeHit(1, &event), 1);
        EXPECT_EQ(event.probingInstance, car.get());
        EXPECT_EQ(event.hitInstance, line.get());
        EXPECT_EQ(event.hitSurface, line->firstSurface);
        EXPECT_EQ(event.material, &material_);
        EXPECT_EQ(event.probeIndex, 1);
        ASSERT_NE(event.face, nullptr);
        EXPECT_GE(event.face, line->firstSurface->faces.data());
        EXPECT_LT(event.face, line->firstSurface->faces.data() + 2);
        ExpectNear(event.normal, {0, 0, -1});
        ExpectNear(event.hitPoint, {c.x, c.y, 10});
        EXPECT_NEAR(event.distance, 1.0f, 1e-5f);
        ExpectNear(car->probeTable->probes[1].startWorld, {c.x, c.y, 9});
        ExpectNear(car->probeTable->probes[1].endWorld, {c.x, c.y, 11});
    }
}

// One face per axis code: a triangle with corners (0, 0), (4, 0), (0, 4) in the two other axes, in the
// plane where the axis is 2 (the normal +axis) or -2 along it (the normal -axis), crossed along the axis.
TEST_F(ProbeTest, SegmentsAgainstAFaceOfEveryAxisCode) {
    enum Kind {
        kInside,
        kEdge,
        kHypotenuse,
        kCorner,
        kOutside,
        kBackToFront,
        kEndsOnPlane,
        kStartsOnPlane,
        kParallel,
        kInPlane
    };
    struct Case {
        const char* name;
        Kind kind;
        bool hit;
        float u, v; // where the segment meets the plane, in the face's two axes
    };
    const std::vector<Case> cases = {
        {"inside", kInside, true, 1.0f, 1.0f},
        {"through an edge", kEdge, true, 2.0f, 0.0f},
        {"through the slanted edge", kHypotenuse, true, 2.0f, 2.0f},
        {"through a corner", kCorner, true, 0.0f, 0.0f},
        {"just outside the slanted edge", kOutside, false, 2.01f, 2.01f},
        {"outside beyond a corner", kOutside, false, -0.5f, 1.0f},
        {"back side to front side", kBackToFront, false, 1.0f, 1.0f},
        {"ends on the plane", kEndsOnPlane, false, 1.0f, 1.0f},
        {"starts on the plane", kStartsOnPlane, false, 1.0f, 1.0f},
        {"parallel in front", kParallel, false, 1.0f, 1.0f},
        {"parallel in the plane", kInPlane, false, 1.0f, 1.0f},
    };
    for (int axis = 0; axis < 3; ++axis) {
        for (float sign : {1.0f, -1.0f}) {
            const uint16_t code = static_cast<uint16_t>(axis * 2 + (sign > 0.0f ? 0 : 1));
            // Point p with coordinate w along the axis and (u, v) in the two others.
            auto at = [axis](float w, float u, float v) {
                float p[3];
                p[axis] = w;
                p[(axis + 1) % 3] = u;
                p[(axis + 2) % 3] = v;
                return Vector3{p[0], p[1], p[2]};
            };
            Vector3 normal = at(sign, 0, 0);
            const float plane = 2.0f * sign;
            std::unique_ptr<Instance> target =
                MakeTrigger({{at(plane, 0, 0), at(plane, 4, 0), at(plane, 0, 4), normal}});
            ASSERT_EQ(target->firstSurface->faces[0].axisCode, code);
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + ", axis code " + std::to_string(code));
                const float front = plane + sign;
                const float back = plane - sign;
                float from = front;
                float to = back;
                float fromU = c.u;
                float toU = c.u;
                switch (c.kind) {
                case kBackToFront:
                    from = back;
                    to = front;
                    break;
                case kEndsOnPlane:
                    to = plane;
                    break;
                case kStartsOnPlane:
                    from = plane;
                    break;
                case kParallel:
                    to = front;
                    fromU = -1.0f;
                    toU = 5.0f;
                    break;
                case kInPlane:
                    from = plane;
                    to = plane;
                    fromU = -1.0f;
                    toU = 5.0f;
                    break;
                default:
                    break;
                }
                // A static instance without a surface: its probes are in world coordinates.
                Instance probe;
                ASSERT_EQ(engine_.AttachActor(&probe, "VEHICLE", 0), kEngineOk);
                const ProbeSegment segment = Segment(at(from, fromU, c.v), at(to, toU, c.v));
                ASSERT_EQ(probe.CreateProbes(&segment, 1), kEngineOk);
                gTimingCalls.clear();
                probe.TestProbes(target.get(), ProbeTable::kTestFaces);
                EXPECT_EQ(gTimingCalls.size(), c.hit ? 1u : 0u);
                EXPECT_EQ(gEngineRecords.probeHitCount, c.hit ? 1 : 0);
                CollisionEvent event;
                ASSERT_EQ(probe.GetProbeHit(0, &event), c.hit ? 1 : 0);
                if (c.hit) {
                    ExpectNear(event.hitPoint, at(plane, c.u, c.v));
                    ExpectNear(event.normal, normal);
                    EXPECT_NEAR(event.distance, 1.0f, 1e-5f);
                }
            }
        }
    }
}

TEST_F(ProbeTest, AHiddenOrUnmarkedTargetIsNotHit) {
    struct Case {
        const char* name;
        void (*change)(Instance& line);
        bool hit;    // recorded in the probe
        bool called; // TIMING called
    };
    const std::vector<Case> cases = {
        {"as built", [](Instance&) {}, true, true},
        {"hidden", [](Instance& line) { line.flags |= Instance::kFlagHidden; }, false, false},
        {"not a collision target", [](Instance& line) { line.SetCollisionTarget(0); }, false, false},
        {"without a surface", [](Instance& line) { line.Destroy(); }, false, false},
        // An unbound trigger still records the hit in the probe; only the response is missing.
        {"unbound", [](Instance& line) { line.trigger.Clear(); }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto line = MakeTimingLine();
        c.change(*line);
        auto car = MakeCar(0.0f, 10.0f);
        const ProbeSegment probe = Segment({0, 1, -1}, {0, 1, 1});
        ASSERT_EQ(car->CreateProbes(&probe, 1), kEngineOk);
        gTimingCalls.clear();
        car->TestProbes(line.get(), ProbeTable::kTestFaces);
        EXPECT_EQ(gTimingCalls.size(), c.called ? 1u : 0u);
        EXPECT_EQ(car->GetProbeHit(0, nullptr), c.hit ? 1 : 0);
        EXPECT_EQ(gEngineRecords.probeHitCount, c.hit ? 1 : 0);
    }
}

TEST_F(ProbeTest, FlagsWithoutFaceTestingOnlyMoveTheProbes) {
    auto line = MakeTimingLine();
    auto car = MakeCar(1.0f, 10.0f);
    const ProbeSegment probe = Segment({0, 1, -1}, {0, 1, 1});
    ASSERT_EQ(car->CreateProbes(&probe, 1), kEngineOk);
    car->TestProbes(line.get(), 0);
    EXPECT_TRUE(gTimingCalls.empty());
    EXPECT_EQ(car->GetProbeHit(0, nullptr), 0);
    EXPECT_EQ(gEngineRecords.probeHitCount, 0);
    ExpectNear(car->probeTable->probes[0].startWorld, {1, 1, 9});
    ExpectNear(car->probeTable->probes[0].endWorld, {1, 1, 11});

    // Against itself nothing at all happens, not even the move.
    car->SetPosition(3.0f, 0.0f, 10.0f);
    car->TestProbes(car.get(), ProbeTable::kTestFaces);
    ExpectNear(car->probeTable->probes[0].startWorld, {1, 1, 9});
}

TEST_F(ProbeTest, HitsStayUntilClearedAndBadIndicesAreIgnored) {
    auto line = MakeTimingLine();
    auto car = MakeCar(0.0f, 10.0f);
    const ProbeSegment probes[] = {Segment({-1, 1, -1}, {-1, 1, 1}), Segment({0, 1, -1}, {0, 1, 1}),
                                   Segment({1, 1, -1}, {1, 1, 1})};
    ASSERT_EQ(car->CreateProbes(probes, 3), kEngineOk);
    car->TestProbes(line.get(), ProbeTable::kTestFaces);
    EXPECT_EQ(gEngineRecords.probeHitCount, 3);
    EXPECT_EQ(gTimingCalls.size(), 3u);

    // The car moves on: the hits stay until cleared.
    car->SetPosition(0.0f, 0.0f, 20.0f);
    car->TestProbes(line.get(), ProbeTable::kTestFaces);
    EXPECT_EQ(gEngineRecords.probeHitCount, 0);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(car->GetProbeHit(i, nullptr), 1);
    }
    // A hit held again is counted once.
    EXPECT_EQ(car->ProbeHitCount(), 3);
    car->SetPosition(0.0f, 0.0f, 10.0f);
    car->TestProbes(line.get(), ProbeTable::kTestFaces);
    EXPECT_EQ(car->ProbeHitCount(), 3);

    for (int32_t bad : {-1, 3, ProbeTable::kAllProbes - 1, ProbeTable::kAllProbes + 1}) {
        SCOPED_TRACE(bad);
        car->ClearProbeHits(bad);
        CollisionEvent untouched;
        untouched.probeIndex = 99;
        EXPECT_EQ(car->GetProbeHit(bad, &untouched), 0);
        EXPECT_EQ(untouched.probeIndex, 99);
        car->SetProbe(Segment({0, 0, 0}, {0, 0, 0}), bad);
    }
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(car->GetProbeHit(i, nullptr), 1);
    }

    EXPECT_EQ(car->ProbeHitCount(), 3);
    car->ClearProbeHits(1);
    car->ClearProbeHits(1);
    EXPECT_EQ(car->GetProbeHit(0, nullptr), 1);
    EXPECT_EQ(car->GetProbeHit(1, nullptr), 0);
    EXPECT_EQ(car->probeTable->events[1].hitSurface, nullptr);
    EXPECT_EQ(car->ProbeHitCount(), 2);
    car->ClearProbeHits(ProbeTable::kAllProbes);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(car->GetProbeHit(i, nullptr), 0);
    }
    EXPECT_EQ(car->ProbeHitCount(), 0);

    // An instance without a table ignores every probe call.
    Instance bare;
    bare.ClearProbeHits(ProbeTable::kAllProbes);
    bare.SetProbe(probes[0], 0);
    bare.TestProbes(line.get(), ProbeTable::kTestFaces);
    EXPECT_EQ(bare.GetProbeHit(0, nullptr), 0);
    EXPECT_EQ(bare.ProbeHitCount(), 0);
    EXPECT_EQ(bare.probeTable, nullptr);
}

TEST_F(ProbeTest, CreateProbesMeasuresTheRadiusAndSetProbeMovesAProbe) {
    auto car = MakeCar(0.0f, 0.0f);
    // The body's centre is (0, 0.5, 0).
    const ProbeSegment probes[] = {Segment({0, 0.5f, 1}, {0, 0.5f, -3}), Segment({2, 0.5f, 0}, {0, 0.5f, 0})};
    ASSERT_EQ(car->CreateProbes(probes, 2), kEngineOk);
    ASSERT_NE(car->probeTable, nullptr);
    EXPECT_EQ(car->probeTable->count, 2);
    EXPECT_FLOAT_EQ(car->probeTable->radius, 3.0f);
    EXPECT_EQ(car->probeTable->probes[0].state, 0u);
    EXPECT_EQ(car->probeTable->events[0].hitInstance, nullptr);

    // Replacing the table; none at all for a null array or a negative count.
    ASSERT_EQ(car->CreateProbes(probes + 1, 1), kEngineOk);
    EXPECT_EQ(car->probeTable->count, 1);
    EXPECT_FLOAT_EQ(car->probeTable->radius, 2.0f);
    for (int32_t count : {0, -4}) {
        ASSERT_EQ(car->CreateProbes(probes, count), kEngineOk);
        ASSERT_NE(car->probeTable, nullptr);
        EXPECT_EQ(car->probeTable->count, 0);
        EXPECT_EQ(car->probeTable->radius, 0.0f);
    }
    ASSERT_EQ(car->CreateProbes(nullptr, 3), kEngineOk);
    EXPECT_EQ(car->probeTable->count, 0);

    // A probe moved onto the line finds it; the radius stays as created.
    auto line = MakeTimingLine();
    car->SetPosition(0.0f, 0.0f, 9.0f);
    ASSERT_EQ(car->CreateProbes(probes, 1), kEngineOk);
    car->TestProbes(line.get(), ProbeTable::kTestFaces);
    EXPECT_TRUE(gTimingCalls.empty());
    car->SetProbe(Segment({0, 1, 0}, {0, 1, 2}), 0);
    car->TestProbes(line.get(), ProbeTable::kTestFaces);
    EXPECT_EQ(gTimingCalls.size(), 1u);
    EXPECT_FLOAT_EQ(car->probeTable->radius, 3.0f);
}

// A moveable target is placed by its matrix: its face normal is turned into the world and its plane goes
// through its placed vertices.
TEST_F(ProbeTest, AMoveableTargetIsTestedInTheWorld) {
    // In mesh coordinates the face lies in the plane z = 1 facing -z; the trigger turned a quarter about y
    // (yaw) and moved to (20, 0, 0) puts it in the plane x = 21 facing -x.
    auto gate = std::make_unique<Instance>();
    gate->flags |= Instance::kFlagMoveable;
    gate->AppendSurface(MakeSurface({{{-2, 0, 1}, {2, 0, 1}, {0, 4, 1}, {0, 0, -1}}}, &material_));
    gate->SetCollisionTarget(1);
    ASSERT_EQ(engine_.BindResponse(gate.get(), "VEHICLE", "TIMING"), kEngineOk);
    gate->SetPositionAndOrientation(20.0f, 0.0f, 0.0f, 0.0f, 1.5707964f, 0.0f);
    gate->UpdateWorldMatrix(nullptr, gate->firstSurface);
    Vector3 placed{-2, 0, 1};
    const Matrix4& m = gate->worldMatrix;
    placed = {placed.x * m.m[0][0] + placed.y * m.m[1][0] + placed.z * m.m[2][0] + m.m[3][0],
              placed.x * m.m[0][1] + placed.y * m.m[1][1] + placed.z * m.m[2][1] + m.m[3][1],
              placed.x * m.m[0][2] + placed.y * m.m[1][2] + placed.z * m.m[2][2] + m.m[3][2]};
    ASSERT_NEAR(placed.x, 21.0f, 1e-4f);

    struct Case {
        const char* name;
        ProbeSegment probe;
        bool hit;
    };
    const std::vector<Case> cases = {
        {"along +x through the face", Segment({20, 1, 0}, {22, 1, 0}), true},
        {"along -x", Segment({22, 1, 0}, {20, 1, 0}), false},
        {"along +x beside the face", Segment({20, 1, 3}, {22, 1, 3}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Instance probe;
        ASSERT_EQ(engine_.AttachActor(&probe, "VEHICLE", 0), kEngineOk);
        ASSERT_EQ(probe.CreateProbes(&c.probe, 1), kEngineOk);
        gTimingCalls.clear();
        probe.TestProbes(gate.get(), ProbeTable::kTestFaces);
        EXPECT_EQ(gTimingCalls.size(), c.hit ? 1u : 0u);
        CollisionEvent event;
        ASSERT_EQ(probe.GetProbeHit(0, &event), c.hit ? 1 : 0);
        if (c.hit) {
            ExpectNear(event.normal, {-1, 0, 0});
            ExpectNear(event.hitPoint, {21, 1, 0});
            EXPECT_NEAR(event.distance, 1.0f, 1e-4f);
        }
    }
}

// A moveable target far out and turned on every axis is hit exactly as the same faces built in the world:
// every probe at the same face and point, also the probes at the edge of their reach, where the faces near
// the probes are told from the rest in the target's own frame.
TEST_F(ProbeTest, AFarTurnedMoveableTargetIsHitAsItsFacesInTheWorld) {
    // A fence of 41 small faces along x in mesh coordinates, each facing -z.
    std::vector<Triangle> fence;
    for (int i = -20; i <= 20; ++i) {
        const float x = 0.5f * static_cast<float>(i);
        fence.push_back({{x - 0.2f, 0, 0}, {x + 0.2f, 0, 0}, {x, 0.6f, 0}, {0, 0, -1}});
    }
    auto gate = std::make_unique<Instance>();
    gate->flags |= Instance::kFlagMoveable;
    gate->AppendSurface(MakeSurface(fence, &material_));
    gate->SetCollisionTarget(1);
    ASSERT_EQ(engine_.BindResponse(gate.get(), "VEHICLE", "TIMING"), kEngineOk);
    gate->SetPositionAndOrientation(900.0f, 30.0f, -700.0f, 0.3f, 2.0f, -0.2f);
    gate->UpdateWorldMatrix(nullptr, gate->firstSurface);
    const Matrix4& m = gate->worldMatrix;
    const auto toWorld = [&m](const Vector3& p) {
        return Vector3{p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                       p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                       p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
    };
    std::vector<Triangle> placed;
    const Vector3 origin = toWorld({0, 0, 0});
    for (const Triangle& t : fence) {
        const Vector3 n = Minus(toWorld(t.normal), origin);
        placed.push_back({toWorld(t.a), toWorld(t.b), toWorld(t.c), n});
    }
    auto world = MakeTrigger(placed);

    // Probes through the fence in its frame, 0.205 m apart from x = -4.1 to 4.1 at 0.15 m up, from the car's
    // side (-z) to the far side: the car stands at the fence's middle, so its reach ends among the faces.
    std::vector<ProbeSegment> segments;
    for (int i = -20; i <= 20; ++i) {
        const float x = 0.205f * static_cast<float>(i);
        segments.push_back(
            Segment(Minus(toWorld({x, 0.15f, -0.5f}), origin), Minus(toWorld({x, 0.15f, 0.5f}), origin)));
    }
    Instance car;
    ASSERT_EQ(engine_.AttachActor(&car, "VEHICLE", 0), kEngineOk);
    ASSERT_EQ(car.CreateProbes(segments.data(), static_cast<int32_t>(segments.size())), kEngineOk);
    car.SetPosition(origin.x, origin.y, origin.z);

    const auto hits = [&car, &segments](Instance& target) {
        car.ClearProbeHits(ProbeTable::kAllProbes);
        car.TestProbes(&target, ProbeTable::kTestFaces);
        std::vector<CollisionEvent> events(segments.size());
        for (size_t i = 0; i < segments.size(); ++i) {
            if (car.GetProbeHit(static_cast<int32_t>(i), &events[i]) == 0) {
                events[i].face = nullptr;
            }
        }
        return events;
    };
    const std::vector<CollisionEvent> turned = hits(*gate);
    const std::vector<CollisionEvent> built = hits(*world);
    int hit = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(turned[i].face != nullptr, built[i].face != nullptr);
        if (built[i].face == nullptr) {
            continue;
        }
        ++hit;
        EXPECT_EQ(turned[i].face - gate->firstSurface->faces.data(),
                  built[i].face - world->firstSurface->faces.data());
        EXPECT_NEAR(turned[i].hitPoint.x, built[i].hitPoint.x, 1e-3f);
        EXPECT_NEAR(turned[i].hitPoint.y, built[i].hitPoint.y, 1e-3f);
        EXPECT_NEAR(turned[i].hitPoint.z, built[i].hitPoint.z, 1e-3f);
    }
    // Probes between two faces miss; the faces beyond the row of probes are out of reach.
    EXPECT_GT(hit, 20);
    EXPECT_LT(hit, 30);
}

// A segment that crosses two faces of one trigger one behind the other reports the first crossing along
// it, once.
TEST_F(ProbeTest, TheNearestOfSeveralCrossingsIsReportedOnce) {
    const Vector3 facing{0.0f, 0.0f, -1.0f};
    // The face at z = 10 is crossed first, whichever place it has in the face list.
    struct Case {
        float firstZ, secondZ;
        size_t nearest;
    };
    for (const Case& c : {Case{12.0f, 10.0f, 1}, Case{10.0f, 12.0f, 0}}) {
        SCOPED_TRACE(c.nearest);
        gTimingCalls.clear();
        auto gate = MakeTrigger({{{-5, 0, c.firstZ}, {5, 0, c.firstZ}, {0, 4, c.firstZ}, facing},
                                 {{-5, 0, c.secondZ}, {5, 0, c.secondZ}, {0, 4, c.secondZ}, facing}});
        Instance probe;
        ASSERT_EQ(engine_.AttachActor(&probe, "VEHICLE", 0), kEngineOk);
        const ProbeSegment segment = Segment({0, 1, 9}, {0, 1, 13});
        ASSERT_EQ(probe.CreateProbes(&segment, 1), kEngineOk);
        probe.TestProbes(gate.get(), ProbeTable::kTestFaces);
        EXPECT_EQ(gTimingCalls.size(), 1u);
        EXPECT_EQ(gEngineRecords.probeHitCount, 1);
        CollisionEvent event;
        ASSERT_EQ(probe.GetProbeHit(0, &event), 1);
        ExpectNear(event.hitPoint, {0, 1, 10});
        EXPECT_NEAR(event.distance, 3.0f, 1e-5f);
        EXPECT_EQ(event.face, &gate->firstSurface->faces[c.nearest]);
    }
}

// Faces that name a normal, a chunk or a vertex that is not there (a hostile file) are skipped, not read.
TEST_F(ProbeTest, FacesWithBrokenReferencesAreSkipped) {
    auto line = MakeTimingLine();
    std::vector<MeshFace>& faces = line->firstSurface->faces;
    faces[0].normalIndex = 7;
    faces[1].vertices[2] = 60000;
    MeshFace orphan = faces[1];
    orphan.vertices[2] = 2;
    orphan.chunk = nullptr;
    faces.push_back(orphan);
    auto car = MakeCar(0.0f, 10.0f);
    const ProbeSegment probes[] = {Segment({2, 1, -1}, {2, 1, 1}), Segment({-2, 3, -1}, {-2, 3, 1})};
    ASSERT_EQ(car->CreateProbes(probes, 2), kEngineOk);
    car->TestProbes(line.get(), ProbeTable::kTestFaces);
    EXPECT_TRUE(gTimingCalls.empty());
}

// A response that rebuilds the probing car's probes while it is being called ends the test cleanly.
TEST_F(ProbeTest, AResponseMayReplaceTheProbesItIsCalledFor) {
    static Instance* car = nullptr;
    static int calls = 0;
    calls = 0;
    auto replacing = [](const CollisionEvent&) -> int32_t {
        ++calls;
        const ProbeSegment fresh = Segment({0, 0, 0}, {0, 0, 1});
        car->CreateProbes(&fresh, 1);
        return 0;
    };
    ASSERT_EQ(engine_.AddResponse("PITSTOP", replacing, 0), kEngineOk);
    auto line = MakeTimingLine();
    line->trigger.Clear();
    ASSERT_EQ(engine_.BindResponse(line.get(), "VEHICLE", "PITSTOP"), kEngineOk);
    auto owned = MakeCar(0.0f, 10.0f);
    car = owned.get();
    const ProbeSegment probes[] = {Segment({-1, 1, -1}, {-1, 1, 1}), Segment({1, 1, -1}, {1, 1, 1})};
    ASSERT_EQ(car->CreateProbes(probes, 2), kEngineOk);
    car->TestProbes(line.get(), ProbeTable::kTestFaces);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(car->probeTable->count, 1);
    EXPECT_EQ(car->GetProbeHit(0, nullptr), 0);
    car = nullptr;
}

TEST_F(ProbeTest, TheCollisionTargetFlagLivesOnTheFirstSurface) {
    auto line = MakeTimingLine();
    EXPECT_EQ(line->IsCollisionTarget(), 1);
    EXPECT_NE(line->firstSurface->flags & MeshSurface::kFlagCollisionTarget, 0u);
    line->SetCollisionTarget(0);
    EXPECT_EQ(line->IsCollisionTarget(), 0);
    EXPECT_EQ(line->firstSurface->flags & MeshSurface::kFlagCollisionTarget, 0u);
    line->SetCollisionTarget(5);
    EXPECT_EQ(line->IsCollisionTarget(), 1);

    Instance bare;
    bare.SetCollisionTarget(1);
    EXPECT_EQ(bare.IsCollisionTarget(), 0);
}

// The searches take only the probes marked active that hold no hit; a probe keeps its mark when it is hit.
class ProbeSearchTest : public ProbeTest {
protected:
    void TearDown() override {
        Engine::ClearProbeCandidates();
        gEngineRecords.sceneListHead = savedScene_;
        ProbeTest::TearDown();
    }

    // A second line like the timing line, at z = 15.
    std::unique_ptr<Instance> MakeFarLine() {
        const Vector3 facing{0.0f, 0.0f, -1.0f};
        return MakeTrigger(
            {{{-5, 0, 15}, {5, 0, 15}, {5, 4, 15}, facing}, {{-5, 0, 15}, {5, 4, 15}, {-5, 4, 15}, facing}});
    }

    // A car at z = 10: probe 0 crosses the timing line, probe 1 the far line, probe 2 the timing line;
    // probes 0 and 1 are active.
    std::unique_ptr<Instance> MakeSearchingCar() {
        auto car = MakeCar(0.0f, 10.0f);
        const ProbeSegment probes[] = {Segment({-1, 1, -1}, {-1, 1, 1}), Segment({0, 1, 4}, {0, 1, 6}),
                                       Segment({1, 1, -1}, {1, 1, 1})};
        EXPECT_EQ(car->CreateProbes(probes, 3), kEngineOk);
        car->SetProbeActive(0, 1);
        car->SetProbeActive(1, 1);
        return car;
    }

    Scene* savedScene_ = gEngineRecords.sceneListHead;
};

TEST_F(ProbeSearchTest, CandidatesAreSearchedWithTheActiveProbesUntilEachHasAHit) {
    auto line = MakeTimingLine();
    auto car = MakeSearchingCar();
    // The car itself, null and a repeat are not listed twice or tested.
    Engine::AddProbeCandidate(car.get());
    Engine::AddProbeCandidate(nullptr);
    Engine::AddProbeCandidate(line.get());
    Engine::AddProbeCandidate(line.get());
    EXPECT_EQ(gEngineRecords.probeCandidates.size(), 2u);

    // Surfaces without every target flag asked for are not tested.
    car->TestProbesAgainstCandidates(MeshSurface::kFlagCollisionTarget | MeshSurface::kFlagSphereTarget);
    EXPECT_TRUE(gTimingCalls.empty());
    EXPECT_EQ(gEngineRecords.probeHitCount, 0);

    car->TestProbesAgainstCandidates(MeshSurface::kFlagCollisionTarget);
    ASSERT_EQ(gTimingCalls.size(), 1u);
    EXPECT_EQ(gTimingCalls[0].probeIndex, 0);
    EXPECT_EQ(gEngineRecords.probeHitCount, 1);
    EXPECT_EQ(car->GetProbeHit(0, nullptr), 1);
    EXPECT_EQ(car->GetProbeHit(1, nullptr), 0);
    EXPECT_EQ(car->GetProbeHit(2, nullptr), 0); // crosses the line, but is not active

    // A resolved probe is counted, not tested again.
    car->TestProbesAgainstCandidates(0);
    EXPECT_EQ(gTimingCalls.size(), 1u);
    EXPECT_EQ(gEngineRecords.probeHitCount, 1);

    // A hidden candidate is passed over; shown again, the far line resolves probe 1.
    auto far = MakeFarLine();
    Engine::AddProbeCandidate(far.get());
    far->flags |= Instance::kFlagHidden;
    car->TestProbesAgainstCandidates(0);
    EXPECT_EQ(gTimingCalls.size(), 1u);
    far->flags &= ~Instance::kFlagHidden;
    car->TestProbesAgainstCandidates(0);
    ASSERT_EQ(gTimingCalls.size(), 2u);
    EXPECT_EQ(gTimingCalls[1].probeIndex, 1);
    EXPECT_EQ(gTimingCalls[1].hit, far.get());
    EXPECT_EQ(gEngineRecords.probeHitCount, 2);

    // Every active probe resolved: nothing is tested, the count says all are.
    car->ClearProbeHits(ProbeTable::kAllProbes);
    car->SetProbeActive(1, 0);
    car->SetProbeActive(5, 1);
    car->SetProbeActive(-1, 1);
    car->TestProbesAgainstCandidates(0);
    EXPECT_EQ(gTimingCalls.size(), 3u);
    car->TestProbesAgainstCandidates(0);
    EXPECT_EQ(gTimingCalls.size(), 3u);
    EXPECT_EQ(gEngineRecords.probeHitCount, 1);

    // A destroyed instance leaves the list.
    far.reset();
    EXPECT_EQ(gEngineRecords.probeCandidates.size(), 2u);
    Engine::RemoveProbeCandidate(line.get());
    EXPECT_EQ(gEngineRecords.probeCandidates.size(), 1u);
}

TEST_F(ProbeSearchTest, TheSceneIsSearchedUpToTheFirstInstanceHitAndStorageGroupsNever) {
    auto car = MakeSearchingCar();
    // Without a current scene nothing is tested.
    gEngineRecords.sceneListHead = nullptr;
    car->TestProbesAgainstScene(0);
    EXPECT_TRUE(gTimingCalls.empty());

    {
        Scene scene;
        gEngineRecords.sceneListHead = &scene;
        scene.AddInstance(MakeTimingLine().release());
        Instance* far = MakeFarLine().release();
        scene.AddInstance(far);
        car->TestProbesAgainstScene(0);
        // The timing line gave a hit: the far line is not tested in the same call.
        ASSERT_EQ(gTimingCalls.size(), 1u);
        EXPECT_EQ(gTimingCalls[0].probeIndex, 0);
        EXPECT_EQ(car->GetProbeHit(1, nullptr), 0);
        EXPECT_EQ(gEngineRecords.probeHitCount, 1);
        car->TestProbesAgainstScene(0);
        ASSERT_EQ(gTimingCalls.size(), 2u);
        EXPECT_EQ(gTimingCalls[1].hit, far);
        EXPECT_EQ(gEngineRecords.probeHitCount, 2);
        gEngineRecords.sceneListHead = nullptr;
    }

    // Grouped: the storage group's timing line is never tested, the other group's far line is.
    car->ClearProbeHits(ProbeTable::kAllProbes);
    gTimingCalls.clear();
    Scene scene;
    gEngineRecords.sceneListHead = &scene;
    VisGroup* stored = nullptr;
    ASSERT_EQ(scene.CreateVisGroup(&stored, "STORED", VisGroup::kTypeStorage), kEngineOk);
    stored->AddInstance(MakeTimingLine().release());
    stored->ComputeBounds();
    VisGroup* shown = nullptr;
    ASSERT_EQ(scene.CreateVisGroup(&shown, "SHOWN", 0), kEngineOk);
    Instance* far = MakeFarLine().release();
    shown->AddInstance(far);
    shown->ComputeBounds();
    car->TestProbesAgainstScene(0);
    ASSERT_EQ(gTimingCalls.size(), 1u);
    EXPECT_EQ(gTimingCalls[0].hit, far);
    EXPECT_EQ(car->GetProbeHit(0, nullptr), 0);
    gEngineRecords.sceneListHead = nullptr;
}

#if defined(__SANITIZE_ADDRESS__)
thread_local bool tCounting = false;
thread_local int tAllocations = 0;

void CountAllocation(const volatile void*, size_t) {
    if (tCounting) {
        ++tAllocations;
    }
}

void IgnoreFree(const volatile void*) {}
#endif

// A full field of cars tests its probes against every trigger each frame; after the first frame nothing is
// allocated, whether the probes hit or not.
// A car's probes all leave one point, and the faces of another car's body lie in runs: the test passes
// over faces whose plane has the probes' start behind it or every probe's end in front of it, and runs of
// faces out of reach of the table or of every probe. None may change a hit: a closed hull of 576 faces far
// out and turned, probed by a car's 13 probes from around it (and from places where the probes' ends just
// reach the hull), hits exactly as the same hull with no runs probed by a table whose starts differ (a 14th
// probe, ignored).
TEST_F(ProbeTest, PassingOverFacesBehindTheProbesOrOutOfReachChangesNoHit) {
    const std::vector<Triangle> hull = CarSizedHull();
    const std::vector<ProbeSegment> probes = ProbesFromOnePoint();
    std::vector<ProbeSegment> reference = probes;
    reference.push_back(Segment({0.0f, 0.401f, 0.0f}, {0.0f, 0.402f, 0.0f}));

    const auto makeHull = [&](bool runs) {
        auto body = std::make_unique<Instance>();
        body->flags |= Instance::kFlagMoveable;
        body->AppendSurface(MakeSurface(hull, &material_));
        if (!runs) {
            body->firstSurface->faceRuns.clear();
        }
        body->SetCollisionTarget(1);
        EXPECT_EQ(engine_.BindResponse(body.get(), "VEHICLE", "TIMING"), kEngineOk);
        body->SetPositionAndOrientation(2500.0f, 40.0f, -1800.0f, 0.02f, 0.7f, -0.03f);
        return body;
    };
    const auto target = makeHull(true);
    const auto plain = makeHull(false);
    Instance car;
    Instance check;
    for (Instance* probing : {&car, &check}) {
        ASSERT_EQ(engine_.AttachActor(probing, "VEHICLE", 0), kEngineOk);
    }
    ASSERT_EQ(car.CreateProbes(probes.data(), static_cast<int32_t>(probes.size())), kEngineOk);
    ASSERT_EQ(check.CreateProbes(reference.data(), static_cast<int32_t>(reference.size())), kEngineOk);

    // The probing car beside, ahead of, behind, inside and far from the hull, turned.
    struct Place {
        float dx, dz, yaw;
    };
    std::vector<Place> places = {{1.2f, 0.0f, 0.7f},  {0.2f, 2.6f, 0.9f},   {-1.0f, -2.4f, 0.2f},
                                 {-1.4f, 0.8f, 2.0f}, {1.0f, -1.0f, -0.4f}, {0.1f, 0.2f, 1.9f},
                                 {14.0f, 0.0f, 0.7f}};
    // Beside and ahead, closing in by 5 mm steps from where no end reaches the hull.
    for (int step = 0; step < 40; ++step) {
        const float in = 0.005f * static_cast<float>(step);
        places.push_back({2.05f - in, 0.3f, 0.1f});
        places.push_back({0.1f, 4.65f - in, 0.15f});
    }
    constexpr size_t kFirstClosing = 7;
    int hits = 0;
    int closingHit = 0;
    int closingMissed = 0;
    for (size_t p = 0; p < places.size(); ++p) {
        const Place& place = places[p];
        SCOPED_TRACE(p);
        const int before = hits;
        for (Instance* probing : {&car, &check}) {
            probing->SetPositionAndOrientation(2500.0f + place.dx, 40.0f, -1800.0f + place.dz, 0.0f,
                                               place.yaw, 0.0f);
            probing->ClearProbeHits(ProbeTable::kAllProbes);
        }
        car.TestProbes(target.get(), ProbeTable::kTestFaces);
        check.TestProbes(plain.get(), ProbeTable::kTestFaces);
        hits += ExpectSameHits(car, *target, check, *plain, static_cast<int32_t>(probes.size()));
        if (p >= kFirstClosing) {
            ++(hits > before ? closingHit : closingMissed);
        }
    }
    EXPECT_GT(hits, 12);
    // The closing places run from clear of the hull into it.
    EXPECT_GT(closingHit, 4);
    EXPECT_GT(closingMissed, 4);
}

// Beside the face spheres the face data were made with (a file's reach round the whole body), the probe test
// passes over faces, runs and probes by tight bounds of the faces as their vertices are now. A car's 13
// probes from one start, at places around a closed hull and closing in from clear of it into it, hit face by
// face and bit for bit as on the same hull probed without tight bounds: as built, and after every vertex on
// one side was pulled 0.8 m out (SetVertex) since a test made the bounds, where probes now cross faces they
// end far short of where those were.
TEST_F(ProbeTest, TightBoundsOfTheFacesAsTheyArePassOverNoHit) {
    const std::vector<Triangle> hull = CarSizedHull();
    const std::vector<ProbeSegment> probes = ProbesFromOnePoint();
    // Near enough to the origin that the allowances for rounding stay a few centimetres.
    const Vector3 at{40.0f, 0.5f, -25.0f};
    const auto makeHull = [&](bool tight) {
        auto body = std::make_unique<Instance>();
        body->flags |= Instance::kFlagMoveable;
        body->AppendSurface(MakeSurface(hull, &material_));
        MeshSurface& surface = *body->firstSurface;
        for (MeshFace& face : surface.faces) {
            face.radius = 2.0f * surface.radius;
        }
        surface.ComputeFaceRuns();
        if (!tight) {
            surface.tightSpheres.clear();
        }
        body->SetCollisionTarget(1);
        EXPECT_EQ(engine_.BindResponse(body.get(), "VEHICLE", "TIMING"), kEngineOk);
        body->SetPositionAndOrientation(at.x, at.y, at.z, 0.02f, 0.7f, -0.03f);
        return body;
    };
    const auto tight = makeHull(true);
    const auto plain = makeHull(false);
    Instance car;
    Instance check;
    for (Instance* probing : {&car, &check}) {
        ASSERT_EQ(engine_.AttachActor(probing, "VEHICLE", 0), kEngineOk);
        ASSERT_EQ(probing->CreateProbes(probes.data(), static_cast<int32_t>(probes.size())), kEngineOk);
    }
    // Beside, ahead of, behind, inside and far from the hull (in its frame), turned; then closing in on its
    // side in 1 cm steps from 3.2 m out.
    struct Place {
        float dx, dz, yaw;
    };
    std::vector<Place> places = {{1.2f, 0.0f, 0.7f},  {0.2f, 2.6f, 0.9f},   {-1.0f, -2.4f, 0.2f},
                                 {-1.4f, 0.8f, 2.0f}, {1.0f, -1.0f, -0.4f}, {0.1f, 0.2f, 1.9f},
                                 {14.0f, 0.0f, 0.7f}};
    for (int step = 0; step < 135; ++step) {
        places.push_back({3.2f - 0.01f * static_cast<float>(step), 0.3f, 0.1f});
    }
    const Matrix4& m = tight->worldMatrix;
    std::vector<bool> builtHit(places.size(), false);
    int onlyPulledOut = 0;
    for (const bool pulledOut : {false, true}) {
        SCOPED_TRACE(pulledOut ? "pulled out" : "as built");
        if (pulledOut) {
            for (const auto* body : {tight.get(), plain.get()}) {
                MeshSurface& surface = *body->firstSurface;
                for (int32_t i = 0; i < surface.GetVertexCount(); ++i) {
                    MeshVertex vertex = *surface.GetVertex(i);
                    if (vertex.position.x > 0.3f) {
                        vertex.position.x += 0.8f;
                        ASSERT_EQ(surface.SetVertex(i, vertex), kEngineOk);
                    }
                }
            }
        }
        for (size_t p = 0; p < places.size(); ++p) {
            const Place& place = places[p];
            SCOPED_TRACE(p);
            const Vector3 offset = TransformDirectionPlain(Vector3{place.dx, 0.0f, place.dz}, m);
            for (Instance* probing : {&car, &check}) {
                probing->SetPositionAndOrientation(at.x + offset.x, at.y, at.z + offset.z, 0.02f,
                                                   0.7f + place.yaw, -0.03f);
                probing->ClearProbeHits(ProbeTable::kAllProbes);
            }
            car.TestProbes(tight.get(), ProbeTable::kTestFaces);
            check.TestProbes(plain.get(), ProbeTable::kTestFaces);
            const bool anyHit =
                ExpectSameHits(car, *tight, check, *plain, static_cast<int32_t>(probes.size())) > 0;
            if (!pulledOut) {
                builtHit[p] = anyHit;
            } else if (anyHit && !builtHit[p]) {
                ++onlyPulledOut;
            }
        }
    }
    // The pulled-out side is hit from places whose probes end short of where it was; the tight bounds are
    // made as the vertices are and reach round far less than the faces' spheres.
    EXPECT_GT(onlyPulledOut, 20);
    EXPECT_GT(std::count(builtHit.begin(), builtHit.end(), true), 10);
    const MeshSurface& surface = *tight->firstSurface;
    EXPECT_FALSE(surface.tightStale);
    EXPECT_LT(surface.tightSpheres[0].radius, 0.25f * surface.faceSpheres[0].radius);
}

// A dent tilts a face and leaves its stored normal: the test crosses the plane of that normal through the
// first vertex, and takes a crossing within the triangle seen along the normal's largest axis, which may lie
// well off the triangle itself. The tight bounds allow for it: a probe crossing that plane 20 cm outside the
// sphere round the triangle's vertices hits the face, as it does without tight bounds.
TEST_F(ProbeTest, AFaceWhoseNormalLeansFromItsTriangleIsHitWhereTheTestCrossesItsPlane) {
    const Vector3 leaning{0.6f, 0.8f, 0.0f};
    // The probe crosses the plane at (2.4, -1.8, 0.3), above the triangle's point (2.4, 0, 0.3) seen along y.
    const ProbeSegment probes[] = {Segment({2.4f, -1.7f, 0.3f}, {2.4f, -1.9f, 0.3f}),
                                   Segment({2.4f, -1.7f, 0.3f}, {2.6f, -1.5f, 0.3f})};
    CollisionEvent found[2];
    for (const bool tight : {true, false}) {
        SCOPED_TRACE(tight ? "tight" : "plain");
        auto body = std::make_unique<Instance>();
        body->flags |= Instance::kFlagMoveable;
        body->AppendSurface(MakeSurface({{{0, 0, 0}, {3, 0, 0}, {0, 0, 3}, leaning}}, &material_));
        if (!tight) {
            body->firstSurface->tightSpheres.clear();
        }
        body->SetCollisionTarget(1);
        Instance car;
        ASSERT_EQ(car.CreateProbes(probes, 2), kEngineOk);
        for (Instance* placed : {body.get(), &car}) {
            placed->SetPositionAndOrientation(20.0f, 0.5f, -15.0f, 0.02f, 0.7f, -0.03f);
        }
        car.TestProbes(body.get(), ProbeTable::kTestFaces);
        ASSERT_NE(car.GetProbeHit(0, &found[tight ? 0 : 1]), 0);
        EXPECT_EQ(car.GetProbeHit(1, nullptr), 0);
        if (tight) {
            EXPECT_FALSE(body->firstSurface->tightStale);
        }
    }
    EXPECT_EQ(found[0].hitPoint.x, found[1].hitPoint.x);
    EXPECT_EQ(found[0].hitPoint.y, found[1].hitPoint.y);
    EXPECT_EQ(found[0].hitPoint.z, found[1].hitPoint.z);
}

// Of a car's probes from one start, the one whose end lies a millimetre behind a face of another car far out
// and turned hits it: the faces with every end in front are passed over only beyond the frames' rounding.
TEST_F(ProbeTest, AProbeEndingJustBehindAFaceOfAFarTurnedCarHitsIt) {
    const Vector3 back{-1.0f, 0.0f, 0.0f};
    auto body = std::make_unique<Instance>();
    body->flags |= Instance::kFlagMoveable;
    body->AppendSurface(
        MakeSurface({{{0, -1, -1}, {0, 1, -1}, {0, 1, 1}, back}, {{0, -1, -1}, {0, 1, 1}, {0, -1, 1}, back}},
                    &material_));
    body->SetCollisionTarget(1);
    ASSERT_EQ(engine_.BindResponse(body.get(), "VEHICLE", "TIMING"), kEngineOk);
    Instance car;
    ASSERT_EQ(engine_.AttachActor(&car, "VEHICLE", 0), kEngineOk);
    const ProbeSegment probes[] = {Segment({-2.0f, 0.1f, 0.2f}, {0.001f, 0.3f, -0.2f}),
                                   Segment({-2.0f, 0.1f, 0.2f}, {-0.3f, 0.5f, 0.6f}),
                                   Segment({-2.0f, 0.1f, 0.2f}, {-0.2f, -0.6f, -0.5f})};
    ASSERT_EQ(car.CreateProbes(probes, 3), kEngineOk);
    // The car's frame is the body's: the probes stand as given against the face at x = 0.
    for (Instance* placed : {body.get(), static_cast<Instance*>(&car)}) {
        placed->SetPositionAndOrientation(2500.0f, 40.0f, -1800.0f, 0.02f, 0.7f, -0.03f);
    }
    car.TestProbes(body.get(), ProbeTable::kTestFaces);
    CollisionEvent event;
    ASSERT_NE(car.GetProbeHit(0, &event), 0);
    EXPECT_EQ(event.hitInstance, body.get());
    EXPECT_EQ(car.GetProbeHit(1, nullptr), 0);
    EXPECT_EQ(car.GetProbeHit(2, nullptr), 0);
}

// The probe test turns every face it keeps into the world and tests it there; the culls made in the mesh
// frame first (faces and runs out of reach, faces behind the probes' start or in front of every end, probes
// clear of the faces' box, of a run or of a face) must pass over only crossings that world test rejects,
// with allowances above the rounding of positions far from the origin. A closed box body 11 km out and
// turned, approached in 2 mm steps from the side, the front and a corner until the probes' ends are inside
// it, hits face by face and bit for bit as the world test alone finds: the box as two faces a side (one run
// of faces), and each side split into 5 by 5 squares (many runs) searched by the active probes, every third
// one left out (a probe that takes no part has no place among the culls' ends).
TEST_F(ProbeTest, TheMeshFrameCullsKeepEveryCrossingTheWorldTestFinds) {
    struct Case {
        const char* name;
        int split;      // squares along each edge of a side
        bool searching; // through the candidate search with every third probe inactive
    };
    for (const Case& c : {Case{"one run", 1, false}, Case{"many runs, searching", 5, true}}) {
        SCOPED_TRACE(c.name);
        ExpectCrossingsAsTheWorldTestFinds(c.split, c.searching);
    }
}

void ProbeTest::ExpectCrossingsAsTheWorldTestFinds(int split, bool searching) {
    const float xs[2] = {-0.9f, 0.9f};
    const float ys[2] = {0.0f, 1.2f};
    const float zs[2] = {-2.2f, 2.2f};
    const auto along = [split](const float(&range)[2], int k) {
        return range[0] + (range[1] - range[0]) * static_cast<float>(k) / static_cast<float>(split);
    };
    std::vector<Triangle> box;
    for (int axis = 0; axis < 3; ++axis) {
        for (int side = 0; side < 2; ++side) {
            const auto corner = [&](int a, int b) {
                const float(&u)[2] = axis == 0 ? ys : xs;
                const float(&w)[2] = axis == 2 ? ys : zs;
                const float fixed = (axis == 0 ? xs : axis == 1 ? ys : zs)[side];
                return axis == 0   ? Vector3{fixed, along(u, a), along(w, b)}
                       : axis == 1 ? Vector3{along(u, a), fixed, along(w, b)}
                                   : Vector3{along(u, a), along(w, b), fixed};
            };
            Vector3 out{};
            (axis == 0 ? out.x : axis == 1 ? out.y : out.z) = side == 0 ? -1.0f : 1.0f;
            for (int a = 0; a < split; ++a) {
                for (int b = 0; b < split; ++b) {
                    box.push_back({corner(a, b), corner(a + 1, b), corner(a + 1, b + 1), out});
                    box.push_back({corner(a, b), corner(a + 1, b + 1), corner(a, b + 1), out});
                }
            }
        }
    }
    auto body = std::make_unique<Instance>();
    body->flags |= Instance::kFlagMoveable;
    body->AppendSurface(MakeSurface(box, &material_));
    body->SetCollisionTarget(1);
    ASSERT_EQ(engine_.BindResponse(body.get(), "VEHICLE", "TIMING"), kEngineOk);
    ASSERT_GT(body->firstSurface->faceRuns.size(), split > 1 ? 10u : 0u);
    const float pi = std::acos(-1.0f);
    std::vector<ProbeSegment> probes;
    for (int i = 0; i < 13; ++i) {
        const float angle = 2.0f * pi * static_cast<float>(i) / 13.0f;
        probes.push_back(Segment({0.0f, 0.4f, 0.0f}, {1.1f * std::cos(angle), 0.3f, 2.4f * std::sin(angle)}));
    }
    Instance car;
    ASSERT_EQ(engine_.AttachActor(&car, "VEHICLE", 0), kEngineOk);
    ASSERT_EQ(car.CreateProbes(probes.data(), static_cast<int32_t>(probes.size())), kEngineOk);
    const auto takesPart = [searching](int32_t i) { return !searching || i % 3 != 1; };
    for (int32_t i = 0; i < static_cast<int32_t>(probes.size()); ++i) {
        car.SetProbeActive(i, takesPart(i) ? 1 : 0);
    }
    Engine::ClearProbeCandidates();
    Engine::AddProbeCandidate(body.get());
    const Vector3 at{9000.0f, 40.0f, -7000.0f};
    body->SetPositionAndOrientation(at.x, at.y, at.z, 0.02f, 0.7f, -0.03f);
    const Matrix4& m = body->worldMatrix;
    const auto dot = [](const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    const MeshSurface& surface = *body->firstSurface;
    int hits = 0;
    int misses = 0;
    for (int step = 0; step < 120; ++step) {
        const float in = 0.002f * static_cast<float>(step);
        for (const Vector3& place : {Vector3{2.05f - in, 0.0f, 0.3f}, Vector3{0.1f, 0.0f, 4.65f - in},
                                     Vector3{1.75f - in, 0.0f, 3.6f - in}}) {
            SCOPED_TRACE(testing::Message() << place.x << " " << place.z);
            // The car's frame turned with the body's, so the probes meet the box as placed in its frame.
            const Vector3 offset = TransformDirectionPlain(place, m);
            car.SetPositionAndOrientation(at.x + offset.x, at.y + offset.y, at.z + offset.z, 0.02f, 0.7f,
                                          -0.03f);
            car.ClearProbeHits(ProbeTable::kAllProbes);
            if (searching) {
                car.TestProbesAgainstCandidates(MeshSurface::kFlagCollisionTarget);
            } else {
                car.TestProbes(body.get(), ProbeTable::kTestFaces);
            }
            const ProbeTable& table = *car.probeTable;
            const Vector3 centre = TransformPointPlain(Vector3{}, car.worldMatrix);
            for (int32_t i = 0; i < table.count; ++i) {
                SCOPED_TRACE(i);
                const ProbeEntry& probe = table.probes[i];
                // The world test of every face, nearest crossing first.
                int32_t nearest = -1;
                float crossing = 0.0f;
                Vector3 point{};
                for (size_t f = 0; f < surface.faces.size() && takesPart(i); ++f) {
                    const MeshFace& face = surface.faces[f];
                    const Vector3 centroid = TransformPointPlain(face.centroid, m);
                    const float reach = face.radius + table.radius;
                    const Vector3 apart = Minus(centre, centroid);
                    if (dot(apart, apart) > reach * reach) {
                        continue;
                    }
                    const Vector3 n = TransformDirectionPlain(surface.normals[face.normalIndex].n, m);
                    Vector3 v[3];
                    for (int k = 0; k < 3; ++k) {
                        v[k] = TransformPointPlain(face.chunk->vertices[face.vertices[k]].position, m);
                    }
                    const float distance = dot(n, v[0]);
                    const float s = dot(n, probe.startWorld);
                    const float t = dot(n, probe.endWorld);
                    if (!(s > distance && t < distance)) {
                        continue;
                    }
                    const float fraction = (distance - s) / (t - s);
                    if (nearest >= 0 && !(fraction < crossing)) {
                        continue;
                    }
                    const Vector3 p{probe.startWorld.x + fraction * (probe.endWorld.x - probe.startWorld.x),
                                    probe.startWorld.y + fraction * (probe.endWorld.y - probe.startWorld.y),
                                    probe.startWorld.z + fraction * (probe.endWorld.z - probe.startWorld.z)};
                    // Inside: on the inner side of every edge, seen along the normal's largest axis.
                    const Vector3 size{std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)};
                    const int axis = size.x > size.y && size.x > size.z ? 0 : size.y > size.z ? 1 : 2;
                    const float sign = (axis == 0 ? n.x : axis == 1 ? n.y : n.z) > 0.0f ? 1.0f : -1.0f;
                    bool inside = true;
                    for (int k = 0; k < 3; ++k) {
                        const Vector3& o = v[k];
                        const Vector3& q = v[(k + 1) % 3];
                        const float e = axis == 0   ? (q.z - o.z) * (p.y - o.y) - (q.y - o.y) * (p.z - o.z)
                                        : axis == 1 ? (p.z - o.z) * (q.x - o.x) - (q.z - o.z) * (p.x - o.x)
                                                    : (q.y - o.y) * (p.x - o.x) - (p.y - o.y) * (q.x - o.x);
                        inside = inside && (sign > 0.0f ? e >= 0.0f : e <= 0.0f);
                    }
                    if (inside) {
                        nearest = static_cast<int32_t>(f);
                        crossing = fraction;
                        point = p;
                    }
                }
                CollisionEvent event;
                const bool hit = car.GetProbeHit(i, &event) != 0;
                ASSERT_EQ(hit, nearest >= 0);
                ++(hit ? hits : misses);
                if (hit) {
                    EXPECT_EQ(event.face - surface.faces.data(), nearest);
                    EXPECT_EQ(event.hitPoint.x, point.x);
                    EXPECT_EQ(event.hitPoint.y, point.y);
                    EXPECT_EQ(event.hitPoint.z, point.z);
                }
            }
        }
    }
    Engine::ClearProbeCandidates();
    // The approaches run from clear of the box into it.
    EXPECT_GT(hits, 100);
    EXPECT_GT(misses, 100);
}

// The culls pass over a face by its sphere: a car's probe straight through a face 5 mm inside any of its
// corners (as far from the centroid as a crossing gets) hits it, and one 5 mm beyond the corner does not.
// The face of a boned body, whose sphere reaches only its farthest corner: the tightest a cull meets.
TEST_F(ProbeTest, AProbeThroughAFacesCornerHitsIt) {
    const Vector3 corners[3] = {{-1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.5f, 0.0f}};
    auto body = std::make_unique<Instance>();
    body->flags |= Instance::kFlagMoveable;
    body->AppendSurface(MakeSurface({{corners[0], corners[1], corners[2], {0, 0, -1}}}, &material_));
    body->firstSurface->flags |= MeshSurface::kFlagBones;
    body->firstSurface->ComputeFacePlanes();
    ASSERT_FLOAT_EQ(body->firstSurface->faces[0].radius, std::sqrt(1.25f));
    body->SetCollisionTarget(1);
    ASSERT_EQ(engine_.BindResponse(body.get(), "VEHICLE", "TIMING"), kEngineOk);
    const Vector3 centroid{0.0f, 0.5f, 0.0f};
    for (const Vector3& corner : corners) {
        const Vector3 in = Minus(centroid, corner);
        const float length = std::sqrt(in.x * in.x + in.y * in.y);
        for (const float step : {0.005f, -0.005f}) {
            SCOPED_TRACE(testing::Message() << corner.x << " " << corner.y << " " << step);
            const Vector3 p{corner.x + step * in.x / length, corner.y + step * in.y / length, 0.0f};
            const ProbeSegment probe = Segment({p.x, p.y, -0.5f}, {p.x, p.y, 0.5f});
            Instance car;
            ASSERT_EQ(engine_.AttachActor(&car, "VEHICLE", 0), kEngineOk);
            ASSERT_EQ(car.CreateProbes(&probe, 1), kEngineOk);
            for (Instance* placed : {body.get(), static_cast<Instance*>(&car)}) {
                placed->SetPositionAndOrientation(250.0f, 4.0f, -180.0f, 0.02f, 0.7f, -0.03f);
            }
            car.TestProbes(body.get(), ProbeTable::kTestFaces);
            CollisionEvent event;
            ASSERT_EQ(car.GetProbeHit(0, &event) != 0, step > 0.0f);
            if (step > 0.0f) {
                EXPECT_EQ(event.face, &body->firstSurface->faces[0]);
            }
        }
    }
}

// Damage moves a body's vertices without making its face data again: a car's probes meet the faces where
// their vertices are now, not where they were when the face data were made. The square at x = 0 of a far
// turned car, as built, pulled in from the top and pushed back.
TEST_F(ProbeTest, ADentedBodyIsProbedAtItsVerticesAsTheyAre) {
    struct Case {
        const char* name;
        float top;   // y of the square's upper corners
        float depth; // x of every corner
        Vector3 end; // of the probe, from (-2, 0.1, 0.2) in the body's frame
        bool hit;
    };
    const Case cases[] = {
        {"as built", 1.0f, 0.0f, {0.5f, 0.3f, -0.2f}, true},
        {"crossing above the pulled-in top", 0.2f, 0.0f, {0.5f, 0.3f, -0.2f}, false},
        {"crossing below the pulled-in top", 0.2f, 0.0f, {0.5f, 0.0f, -0.2f}, true},
        {"ending in front of the pushed-back square", 1.0f, 0.2f, {0.1f, 0.3f, -0.2f}, false},
        {"ending behind the pushed-back square", 1.0f, 0.2f, {0.3f, 0.3f, -0.2f}, true},
    };
    const Vector3 back{-1.0f, 0.0f, 0.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto body = std::make_unique<Instance>();
        body->flags |= Instance::kFlagMoveable;
        body->AppendSurface(MakeSurface(
            {{{0, -1, -1}, {0, 1, -1}, {0, 1, 1}, back}, {{0, -1, -1}, {0, 1, 1}, {0, -1, 1}, back}},
            &material_));
        for (MeshVertex& vertex : body->firstSurface->chunks[0].vertices) {
            vertex.position.x = c.depth;
            vertex.position.y = vertex.position.y > 0.0f ? c.top : vertex.position.y;
        }
        body->SetCollisionTarget(1);
        ASSERT_EQ(engine_.BindResponse(body.get(), "VEHICLE", "TIMING"), kEngineOk);
        Instance car;
        ASSERT_EQ(engine_.AttachActor(&car, "VEHICLE", 0), kEngineOk);
        // Two probes from one start, as a car's: the second ends clear of the square.
        const ProbeSegment probes[] = {Segment({-2.0f, 0.1f, 0.2f}, c.end),
                                       Segment({-2.0f, 0.1f, 0.2f}, {-0.5f, 0.1f, 0.2f})};
        ASSERT_EQ(car.CreateProbes(probes, 2), kEngineOk);
        for (Instance* placed : {body.get(), static_cast<Instance*>(&car)}) {
            placed->SetPositionAndOrientation(2500.0f, 40.0f, -1800.0f, 0.02f, 0.7f, -0.03f);
        }
        car.TestProbes(body.get(), ProbeTable::kTestFaces);
        CollisionEvent event;
        ASSERT_EQ(car.GetProbeHit(0, &event) != 0, c.hit);
        EXPECT_EQ(car.GetProbeHit(1, nullptr), 0);
        if (c.hit) {
            EXPECT_EQ(event.hitInstance, body.get());
            // The crossing lies on the square where it is now, depth along the body's x axis.
            const Matrix4& m = body->worldMatrix;
            const Vector3 d{event.hitPoint.x - m.m[3][0], event.hitPoint.y - m.m[3][1],
                            event.hitPoint.z - m.m[3][2]};
            EXPECT_NEAR(d.x * m.m[0][0] + d.y * m.m[0][1] + d.z * m.m[0][2], c.depth, 1e-3f);
        }
    }
}

// The question asked before a pair's probes are set: it answers as the probe test decides whether to look
// at the faces (to the centimetre around the spheres' touch), from matrices built afresh after both cars
// moved, and moves no probe.
TEST_F(ProbeTest, TheProbesMayReachATargetExactlyWhenTheTestLooksAtItsFaces) {
    struct Case {
        const char* name;
        float apart;   // z of the target car beyond the probes' reach (m); the first car is at the origin
        bool hidden;   // the target
        bool unmarked; // the target's surface is no collision target
        bool reaches;
    };
    const Case cases[] = {
        {"spheres overlapping", -0.01f, false, false, true},
        {"spheres apart", 0.01f, false, false, false},
        {"overlapping but hidden", -0.01f, true, false, false},
        {"overlapping but not a target", -0.01f, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto own = MakeCar(0.0f, 0.0f);
        const ProbeSegment probe = Segment({0, 0.5f, 0}, {0, 0.5f, 2.5f});
        ASSERT_EQ(own->CreateProbes(&probe, 1), kEngineOk);
        // Both bodies are the same mesh, unturned: their centres are as far apart as the cars.
        auto target = MakeCar(0.0f, 0.0f);
        const float reach = target->firstSurface->radius + own->probeTable->radius;
        // First far out with the matrices built, then moved: the answer follows the move.
        target->SetPosition(0.0f, 0.0f, 100.0f);
        target->SetCollisionTarget(c.unmarked ? 0 : 1);
        own->TestProbes(target.get(), 0);
        const Vector3 before = own->probeTable->probes[0].startWorld;
        own->SetPosition(0.0f, 0.0f, -1.0f);
        target->SetPosition(0.0f, 0.0f, reach + c.apart - 1.0f);
        if (c.hidden) {
            target->flags |= Instance::kFlagHidden;
        }
        EXPECT_EQ(own->ProbesMayReach(target.get()), c.reaches);
        ExpectNear(own->probeTable->probes[0].startWorld, before);
        EXPECT_FALSE(own->ProbesMayReach(own.get()));
        EXPECT_FALSE(own->ProbesMayReach(nullptr));
    }
    // Without probes there is nothing to reach with.
    auto own = MakeCar(0.0f, 0.0f);
    auto target = MakeCar(0.0f, 0.5f);
    target->SetCollisionTarget(1);
    EXPECT_FALSE(own->ProbesMayReach(target.get()));
    ASSERT_EQ(own->CreateProbes(nullptr, 0), kEngineOk);
    EXPECT_FALSE(own->ProbesMayReach(target.get()));
}

TEST_F(ProbeTest, AFrameOfProbeTestsForAFullFieldAllocatesNothing) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "allocation counting uses the address sanitizer's hooks";
#else
    static const int installed = __sanitizer_install_malloc_and_free_hooks(CountAllocation, IgnoreFree);
    ASSERT_NE(installed, 0);
    constexpr int kCars = 104;
    std::vector<std::unique_ptr<Instance>> triggers;
    triggers.push_back(MakeTimingLine());
    const Vector3 facing{0.0f, 0.0f, -1.0f};
    triggers.push_back(MakeTrigger(
        {{{-5, 0, 50}, {5, 0, 50}, {5, 4, 50}, facing}, {{-5, 0, 50}, {5, 4, 50}, {-5, 4, 50}, facing}}));
    std::vector<std::unique_ptr<Instance>> cars;
    const ProbeSegment probes[] = {Segment({-1, 0.5f, -2}, {-1, 0.5f, 2}),
                                   Segment({1, 0.5f, -2}, {1, 0.5f, 2}), Segment({0, 1, -2}, {0, 1, 2}),
                                   Segment({0, 0.2f, -1}, {0, 0.2f, 1})};
    for (int i = 0; i < kCars; ++i) {
        cars.push_back(MakeCar(static_cast<float>(i % 4) - 1.5f, static_cast<float>(i) * 0.5f));
        ASSERT_EQ(cars.back()->CreateProbes(probes, 4), kEngineOk);
    }
    gTimingCalls.reserve(static_cast<size_t>(kCars) * 8 * 4);

    tAllocations = 0;
    for (int frame = 0; frame < 3; ++frame) {
        for (int i = 0; i < kCars; ++i) {
            cars[i]->MoveBy(0.0f, 0.0f, 0.25f);
        }
        tCounting = true;
        for (const auto& car : cars) {
            for (const auto& trigger : triggers) {
                car->TestProbes(trigger.get(), ProbeTable::kTestFaces);
            }
        }
        tCounting = false;
    }
    EXPECT_EQ(tAllocations, 0);
    EXPECT_FALSE(gTimingCalls.empty());
#endif
}

} // namespace

} // namespace probe_test
