#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <vector>

#include "engine/instance.h"
#include "engine/mesh_surface.h"
#include "engine/probe.h"
#include "presentation/deformable_mesh.h"
#include "presentation/vehgfx.h"
#include "temp_dir.h"
#include "vehicle/vehicle.h"
#include "vehicle/vehicle_slot.h"

namespace {

constexpr uint32_t kPaint = 0xFF112233u;

// A flat panel of n x n vertices, 0.1 m apart, 1 m above the part's origin (its faces look up, away from
// the origin), in one chunk of one surface of a bare instance.
class Panel {
public:
    explicit Panel(int n = 21) : n_(n) {
        auto* surface = new MeshSurface();
        MeshChunk& chunk = surface->chunks.emplace_back();
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                MeshVertex v;
                v.position = {static_cast<float>(i - n / 2) * 0.1f, 1.0f,
                              static_cast<float>(j - n / 2) * 0.1f};
                v.normal = {0.0f, 1.0f, 0.0f};
                v.color = kPaint;
                chunk.vertices.push_back(v);
            }
        }
        surface->normals.push_back(MeshNormal{{0.0f, 1.0f, 0.0f}, 0.0f});
        for (int j = 0; j + 1 < n; ++j) {
            for (int i = 0; i + 1 < n; ++i) {
                const auto at = [n](int a, int b) { return static_cast<uint16_t>(b * n + a); };
                MeshFace f;
                f.chunk = &surface->chunks[0];
                f.vertices[0] = at(i, j);
                f.vertices[1] = at(i + 1, j);
                f.vertices[2] = at(i, j + 1);
                surface->faces.push_back(f);
                f.vertices[0] = at(i + 1, j);
                f.vertices[1] = at(i + 1, j + 1);
                f.vertices[2] = at(i, j + 1);
                surface->faces.push_back(f);
            }
        }
        instance_.AppendSurface(surface);
        part.instance = &instance_;
        part.attached = 1;
        part.enabledAtLoad = 1;
    }

    MeshVertex& At(int i, int j) {
        return instance_.firstSurface->chunks[0].vertices[static_cast<size_t>(j * n_ + i)];
    }
    MeshVertex& Centre() { return At(n_ / 2, n_ / 2); }
    Instance& Body() { return instance_; }
    std::vector<float> Heights() {
        std::vector<float> out;
        for (const MeshVertex& v : instance_.firstSurface->chunks[0].vertices) {
            out.push_back(v.position.y);
        }
        return out;
    }

    VehiclePart part;

private:
    int n_;
    Instance instance_;
};

DeformEvent Impact(float time, float depth) {
    DeformEvent e;
    e.kind = DeformEvent::kImpact;
    e.time = time;
    e.position[1] = 1.0f;
    e.impulse[1] = -depth;
    e.impulseLength = depth;
    return e;
}

DeformEvent Marker(int32_t kind, float time) {
    DeformEvent e;
    e.kind = kind;
    e.time = time;
    return e;
}

TEST(DeformRestrictionsTest, TheDamageFileGivesLimitsAndSpheresAndSkipsWhatIsNotAUsableNumber) {
    TempDir dir;
    const std::string path = dir.Path() + "/car_damage.ini";
    // Values whose square is no finite number are skipped as well.
    std::ofstream(path) << "DefaultLimit=(0.5)\n"
                           "DefaultLimit=(0777777777777777777777.3)\n"
                           "RestrictionSphere=(0,0,1,0.3)\n"
                           "RestrictionLimit=(0.05)\n"
                           "RestrictionLimit=(2e19)\n"
                           "RestrictionSphere=(0.1,0.2,0.3,0.4) // the nose\n"
                           "RestrictionSphere=(nan,0,0,1)\n"
                           "RestrictionSphere=(0,0,0,3e19)\n"
                           "RestrictionSphere=(-3e19,0,0,1)\n"
                           "ForceFieldSphere=(0,0.5,0,0.25)\n"
                           "ForceFieldSphere=(0,0,0,-1)\n"
                           "ForceFieldSphere=(0,0,0,2e19)\n";
    DeformRestrictions r;
    ASSERT_TRUE(r.Read(path.c_str()));
    EXPECT_FLOAT_EQ(r.defaultLimitSquared, 0.25f);
    ASSERT_EQ(r.restrictions.size(), 2u);
    EXPECT_FLOAT_EQ(r.restrictions[0].limitSquared, 1.0f);
    EXPECT_FLOAT_EQ(r.restrictions[0].radiusSquared, 0.09f);
    EXPECT_FLOAT_EQ(r.restrictions[1].limitSquared, 0.0025f);
    EXPECT_FLOAT_EQ(r.restrictions[1].centre[2], 0.3f);
    ASSERT_EQ(r.forceFields.size(), 1u);
    EXPECT_FLOAT_EQ(r.forceFields[0].radius, 0.25f);

    EXPECT_FALSE(r.Read((dir.Path() + "/missing.ini").c_str()));
    EXPECT_FLOAT_EQ(r.defaultLimitSquared, 1.0f);
    EXPECT_TRUE(r.restrictions.empty());
    EXPECT_TRUE(r.forceFields.empty());
}

TEST(DeformableMeshTest, AnImpactDentsWithinItsRadiusByTheShareOfItsDistanceAndShadesTheDent) {
    Panel panel;
    DeformableMesh mesh;
    mesh.Build(DeformRestrictions(), &panel.part);
    ASSERT_EQ(mesh.VertexCount(), 21 * 21);
    // Radius 0.2 + 0.12 = 0.32 m around the centre.
    mesh.AddImpact(1.0f, {0.0f, 1.0f, 0.0f}, {0.0f, -0.2f, 0.0f});
    ASSERT_EQ(mesh.EventCount(), 1);
    EXPECT_FLOAT_EQ(mesh.Time(), 1.0f);
    EXPECT_NEAR(panel.Centre().position.y, 0.8f, 1e-6f);
    // 0.1 m off: (1 - 0.1 / 0.32) x 0.2.
    EXPECT_NEAR(panel.At(11, 10).position.y, 1.0f - (1.0f - 0.1f / 0.32f) * 0.2f, 1e-6f);
    EXPECT_FLOAT_EQ(panel.At(14, 10).position.y, 1.0f); // 0.4 m off
    EXPECT_EQ(panel.Centre().color, DeformableMesh::kDentColour);
    EXPECT_EQ(panel.At(14, 10).color, kPaint);
    // The dent's flank leans: its normal is no longer straight up, but still outward.
    const Vector3 n = panel.At(12, 10).normal;
    EXPECT_GT(n.y, 0.5f);
    EXPECT_GT(std::fabs(n.x), 0.01f);
    EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-5f);

    // A zero impulse adds no event.
    mesh.AddImpact(2.0f, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(mesh.EventCount(), 1);
    // The same impact arriving twice dents once.
    mesh.AddImpact(1.0f, {0.0f, 1.0f, 0.0f}, {0.0f, -0.2f, 0.0f});
    EXPECT_EQ(mesh.EventCount(), 1);
    EXPECT_NEAR(panel.Centre().position.y, 0.8f, 1e-6f);
}

TEST(DeformableMeshTest, LimitsAndForceFieldsBoundHowFarAVertexMoves) {
    DeformRestrictions restrictions;
    restrictions.restrictions.push_back({{0.0f, 1.0f, 0.0f}, 0.01f, 0.05f * 0.05f});
    {
        Panel panel;
        DeformableMesh mesh;
        mesh.Build(restrictions, &panel.part);
        mesh.AddImpact(1.0f, {0.0f, 1.0f, 0.0f}, {0.0f, -3.0f, 0.0f});
        EXPECT_NEAR(panel.Centre().position.y, 0.95f, 1e-6f);  // inside the sphere: 0.05 m at most
        EXPECT_NEAR(panel.At(12, 10).position.y, 0.0f, 1e-6f); // outside: the default 1 m
    }
    restrictions.restrictions.clear();
    restrictions.forceFields.push_back({{0.0f, 0.0f, 0.0f}, 0.7f});
    {
        Panel panel;
        DeformableMesh mesh;
        mesh.Build(restrictions, &panel.part);
        mesh.AddImpact(1.0f, {0.0f, 1.0f, 0.0f}, {0.0f, -0.6f, 0.0f});
        // Pushed 0.6 m down it would stand 0.4 m from the centre: it stops on the sphere.
        EXPECT_NEAR(panel.Centre().position.y, 0.7f, 1e-5f);
    }
}

TEST(DeformableMeshTest, AFullHistoryDropsItsLeastEvent) {
    Panel panel(5);
    DeformableMesh mesh;
    mesh.Build(DeformRestrictions(), &panel.part);
    for (int i = 0; i < DeformableMesh::kMaxEvents; ++i) {
        mesh.AddEvent(
            Impact(static_cast<float>(i + 1), 0.05f + 0.01f * static_cast<float>(i == 7 ? 0 : i + 1)));
    }
    ASSERT_EQ(mesh.EventCount(), DeformableMesh::kMaxEvents);
    // A 21st impact, weaker than all, still goes in; the weakest held (the eighth) goes.
    mesh.AddEvent(Impact(30.0f, 0.01f));
    ASSERT_EQ(mesh.EventCount(), DeformableMesh::kMaxEvents);
    EXPECT_FLOAT_EQ(mesh.Event(DeformableMesh::kMaxEvents - 1).impulseLength, 0.01f);
    for (int i = 0; i < mesh.EventCount(); ++i) {
        EXPECT_NE(mesh.Event(i).time, 8.0f);
    }

    // A repair that follows a repair is the first to go; a repair after an impact is kept.
    DeformableMesh history;
    history.Build(DeformRestrictions(), &panel.part);
    history.AddEvent(Impact(1.0f, 0.05f));
    history.AddEvent(Marker(DeformEvent::kPitRepair, 2.0f));
    history.AddEvent(Marker(DeformEvent::kPitRepair, 3.0f));
    for (int i = 0; i < DeformableMesh::kMaxEvents - 3; ++i) {
        history.AddEvent(Impact(10.0f + static_cast<float>(i), 0.001f));
    }
    history.AddEvent(Impact(50.0f, 0.2f));
    ASSERT_EQ(history.EventCount(), DeformableMesh::kMaxEvents);
    EXPECT_EQ(history.Event(1).kind, DeformEvent::kPitRepair);
    EXPECT_FLOAT_EQ(history.Event(1).time, 2.0f);
    EXPECT_EQ(history.Event(2).kind, DeformEvent::kImpact);
}

TEST(DeformableMeshTest, RepairsFlattenDentsAndResetsRestoreTheRestShape) {
    Panel panel;
    const std::vector<float> rest = panel.Heights();
    DeformableMesh mesh;
    mesh.Build(DeformRestrictions(), &panel.part);
    mesh.AddEvent(Impact(1.0f, 0.3f));
    mesh.AddEvent(Marker(DeformEvent::kPitRepair, 2.0f));
    EXPECT_NEAR(panel.Centre().position.y, 1.0f - DeformableMesh::kRepairedDepth, 1e-6f);
    EXPECT_EQ(panel.Centre().color, DeformableMesh::kDentColour);
    mesh.AddEvent(Marker(DeformEvent::kReset, 3.0f));
    EXPECT_EQ(panel.Heights(), rest);
    EXPECT_EQ(panel.Centre().color, kPaint);
    EXPECT_FLOAT_EQ(panel.Centre().normal.y, 1.0f);
}

TEST(DeformableMeshTest, SeekingBackAndForthGivesTheShapesOfTheLiveRun) {
    Panel panel;
    const std::vector<float> rest = panel.Heights();
    DeformableMesh mesh;
    mesh.Build(DeformRestrictions(), &panel.part);
    const float times[] = {1.0f, 2.0f, 3.0f};
    std::vector<std::vector<float>> live;
    for (int i = 0; i < 3; ++i) {
        DeformEvent e = Impact(times[i], 0.1f);
        e.position[0] = 0.1f * static_cast<float>(i);
        mesh.AddEvent(e);
        live.push_back(panel.Heights());
    }
    mesh.DeformTo(0.5f, -1);
    EXPECT_EQ(panel.Heights(), rest);
    mesh.DeformTo(3.5f, -1);
    EXPECT_EQ(panel.Heights(), live[2]);
    mesh.DeformTo(1.5f, -1);
    EXPECT_EQ(panel.Heights(), live[0]);
    mesh.DeformTo(2.5f, -1);
    EXPECT_EQ(panel.Heights(), live[1]);
    // Between two events going back only moves the time.
    mesh.DeformTo(2.2f, -1);
    EXPECT_FLOAT_EQ(mesh.Time(), 2.2f);
    EXPECT_EQ(panel.Heights(), live[1]);
}

TEST(DeformableMeshTest, AnEventOlderThanTheMeshsTimeStillDentsAndKeepsLaterOnes) {
    Panel panel;
    DeformableMesh mesh;
    mesh.Build(DeformRestrictions(), &panel.part);
    DeformEvent later = Impact(5.0f, 0.1f);
    later.position[0] = 0.5f;
    mesh.AddEvent(later);
    mesh.AddEvent(Impact(4.0f, 0.1f));
    EXPECT_FLOAT_EQ(mesh.Time(), 5.0f);
    EXPECT_NEAR(panel.Centre().position.y, 0.9f, 1e-6f);
    EXPECT_NEAR(panel.At(15, 10).position.y, 0.9f, 1e-6f);
}

// Where the probe tests below place a panel and the probing car (both alike, so that the probes stand in the
// panel's frame as given): turned, and near enough to the origin that the test's allowances for rounding
// stay a few centimetres.
void PlaceForProbing(Instance& instance) {
    instance.SetPositionAndOrientation(30.0f, 0.4f, -20.0f, 0.02f, 0.7f, -0.03f);
}

// The panel as a moveable collision target with face data made as a file's are: every face's sphere reaches
// round the whole panel, so only the tight bounds of the faces as they are can pass over one. Without tight
// bounds the probe test works from those spheres alone.
void MakeProbeTarget(Panel& panel, bool tightBounds) {
    Instance& body = panel.Body();
    MeshSurface& surface = *body.firstSurface;
    surface.ComputeBounds(1);
    surface.ComputeFacePlanes();
    for (MeshFace& face : surface.faces) {
        face.radius = 2.0f * surface.radius;
    }
    surface.ComputeFaceRuns();
    if (!tightBounds) {
        surface.tightSpheres.clear();
    }
    body.flags |= Instance::kFlagMoveable;
    body.SetCollisionTarget(1);
    PlaceForProbing(body);
}

// A dent, a pit repair and a reset move the panel's vertices after a probe test made its tight bounds: each
// marks them to be made again, so that a car's probes (from one start, as a car's) meet the panel where it is
// now and hit the face, at the point, that they hit on a panel probed without tight bounds. Each probe here
// crosses its face far from where the face was at the probe test before.
TEST(DeformableMeshTest, ProbesMeetADentedRepairedOrResetPanelWhereItIsNow) {
    Panel tight;
    Panel plain;
    MakeProbeTarget(tight, true);
    MakeProbeTarget(plain, false);
    DeformableMesh tightMesh;
    DeformableMesh plainMesh;
    tightMesh.Build(DeformRestrictions(), &tight.part);
    plainMesh.Build(DeformRestrictions(), &plain.part);

    struct Step {
        const char* name;
        DeformEvent event; // kind 0 with time 0: none
        float from;        // height of the probe's start in the panel's frame, at x = z = 0.03
        float to;          // and of its end
    };
    const Step steps[] = {
        {"as built", DeformEvent(), 1.3f, 0.9f},
        {"dented half a metre", Impact(1.0f, 0.5f), 0.7f, 0.3f},
        {"repaired", Marker(DeformEvent::kPitRepair, 2.0f), 0.98f, 0.9f},
        {"dented again", Impact(3.0f, 0.5f), 0.65f, 0.3f},
        {"reset", Marker(DeformEvent::kReset, 4.0f), 1.1f, 0.95f},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.event.time > 0.0f) {
            tightMesh.AddEvent(step.event);
            plainMesh.AddEvent(step.event);
        }
        // The second probe ends clear of the panel, beside the first.
        const ProbeSegment probes[] = {{{0.03f, step.from, 0.03f}, {0.03f, step.to, 0.03f}},
                                       {{0.03f, step.from, 0.03f}, {0.6f, step.from + 0.2f, 0.03f}}};
        CollisionEvent found[2];
        for (Panel* panel : {&tight, &plain}) {
            Instance car;
            ASSERT_EQ(car.CreateProbes(probes, 2), kEngineOk);
            PlaceForProbing(car);
            car.TestProbes(&panel->Body(), ProbeTable::kTestFaces);
            const int k = panel == &tight ? 0 : 1;
            ASSERT_NE(car.GetProbeHit(0, &found[k]), 0);
            EXPECT_EQ(car.GetProbeHit(1, nullptr), 0);
        }
        EXPECT_EQ(found[0].face - tight.Body().firstSurface->faces.data(),
                  found[1].face - plain.Body().firstSurface->faces.data());
        EXPECT_EQ(found[0].hitPoint.x, found[1].hitPoint.x);
        EXPECT_EQ(found[0].hitPoint.y, found[1].hitPoint.y);
        EXPECT_EQ(found[0].hitPoint.z, found[1].hitPoint.z);
        EXPECT_EQ(found[0].distance, found[1].distance);
        // The crossing is where the panel is now: in the plane of the crossed face's first vertex, the
        // panel's centre.
        const Matrix4& m = tight.Body().worldMatrix;
        const Vector3 d{found[0].hitPoint.x - m.m[3][0], found[0].hitPoint.y - m.m[3][1],
                        found[0].hitPoint.z - m.m[3][2]};
        EXPECT_NEAR(d.x * m.m[1][0] + d.y * m.m[1][1] + d.z * m.m[1][2], tight.Centre().position.y, 1e-3f);
    }
    // The tight bounds are made and reach round far less than the faces' spheres.
    const MeshSurface& surface = *tight.Body().firstSurface;
    EXPECT_FALSE(surface.tightStale);
    EXPECT_LT(surface.tightSpheres[0].radius, 0.1f * surface.faceSpheres[0].radius);
}

TEST(DeformableMeshTest, TheCarsGraphicsRecordRepairsAndResetsOnlyOnDamagedMeshes) {
    Panel panel;
    const auto car = std::make_unique<VehicleSlot>();
    VehicleGeometry& geometry = car->vehicle.geometry;
    geometry.body = panel.part;
    geometry.graphicsOffset[1] = 0.5f;
    VehicleGraphics graphics;
    graphics.SetOwner(car.get());
    graphics.BuildDeformables(DeformRestrictions());
    ASSERT_EQ(graphics.deformableCount, 1);
    graphics.PostDeformEvent1(1.0f);
    graphics.PostDeformEvent2(1.5f);
    EXPECT_EQ(graphics.deformables[0].EventCount(), 0);
    // The car-frame point 1.5 m up is the panel's centre in the graphics frame.
    graphics.ApplyImpact(2.0f, {0.0f, 1.5f, 0.0f}, {0.0f, -0.2f, 0.0f});
    EXPECT_NEAR(panel.Centre().position.y, 0.8f, 1e-6f);
    graphics.PostDeformEvent1(3.0f);
    EXPECT_EQ(graphics.deformables[0].EventCount(), 2);
    graphics.RebuildDeformation(2.5f);
    EXPECT_NEAR(panel.Centre().position.y, 0.8f, 1e-6f);
    graphics.RebuildDeformation(1.0f);
    EXPECT_FLOAT_EQ(panel.Centre().position.y, 1.0f);
    graphics.RebuildDeformation(std::nanf(""));
    EXPECT_FLOAT_EQ(graphics.deformables[0].Time(), 1.0f);
    graphics.ClearDeformation();
    EXPECT_EQ(graphics.deformables[0].EventCount(), 0);
    graphics.FreeDeformables();
    geometry.body.instance = nullptr;
}

} // namespace
