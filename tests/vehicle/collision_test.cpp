#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/commentary_stats.h"
#include "core/config.h"
#include "core/trace_log.h"
#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"
#include "engine/scn_reader.h"
#include "race/setup.h"
#include "race/weather.h"
#include "session_ground.h"
#include "slots_fixture.h"
#include "temp_dir.h"
#include "vehicle/hd_car.h"
#include "vehicle/searchgrid.h"
#include "vehicle/tire_manager.h"
#include "vehicle/vehicle_contact.h"
#include "vehicle/vehicle_state_message.h"

namespace {

constexpr float kFrame = 0.025f; // s: ten ticks, one of them the all-car tick

// A triangle of a test mesh with the side its normal points to (the side probes enter from).
struct Triangle {
    Vector3 a;
    Vector3 b;
    Vector3 c;
    Vector3 normal;
};

Vector3 Cross(const Vector3& u, const Vector3& v) {
    return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

// One mesh of the triangles, wound as the engine winds a face, with its bounds and face planes.
MeshSurface* MakeSurface(const std::vector<Triangle>& triangles) {
    auto* surface = new MeshSurface();
    surface->chunks.resize(1);
    MeshChunk& chunk = surface->chunks[0];
    chunk.surface = surface;
    for (const Triangle& t : triangles) {
        Vector3 b = t.b;
        Vector3 c = t.c;
        const Vector3 turn =
            Cross({b.x - t.a.x, b.y - t.a.y, b.z - t.a.z}, {c.x - t.a.x, c.y - t.a.y, c.z - t.a.z});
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
        for (int k = 0; k < 3; ++k) {
            face.vertices[k] = static_cast<uint16_t>(first + k);
        }
        face.chunk = &chunk;
        face.normalIndex = static_cast<int32_t>(surface->normals.size());
        surface->normals.push_back(MeshNormal{t.normal, 0.0f});
        surface->faces.push_back(face);
    }
    surface->ComputeBounds(1);
    surface->ComputeFacePlanes();
    return surface;
}

// The two triangles of a quad p0 p1 p2 p3 facing `normal`.
std::vector<Triangle> Quad(Vector3 p0, Vector3 p1, Vector3 p2, Vector3 p3, Vector3 normal) {
    return {{p0, p1, p2, normal}, {p0, p2, p3, normal}};
}

// A cone-like pyramid around its mesh origin: a 0.4-m square base 0.2 m below it and its tip 0.5 m above the
// base.
std::vector<Triangle> Pyramid() {
    const Vector3 tip{0.0f, 0.3f, 0.0f};
    const Vector3 base[4] = {
        {-0.2f, -0.2f, -0.2f}, {0.2f, -0.2f, -0.2f}, {0.2f, -0.2f, 0.2f}, {-0.2f, -0.2f, 0.2f}};
    std::vector<Triangle> faces;
    for (int i = 0; i < 4; ++i) {
        const Vector3& a = base[i];
        const Vector3& b = base[(i + 1) % 4];
        const Vector3 out{(a.x + b.x) * 0.5f, 0.2f, (a.z + b.z) * 0.5f};
        faces.push_back({a, b, tip, out});
    }
    faces.push_back({base[0], base[1], base[2], {0.0f, -1.0f, 0.0f}});
    faces.push_back({base[0], base[2], base[3], {0.0f, -1.0f, 0.0f}});
    return faces;
}

// The demo content's cars in a scene of their own (no device) with the test's walls, floors and cones, on
// flat ground at y = 0. The scene is the engine's current one while the test runs; every global the test
// touches is put back.
class CollisionWorldTest : public SlotsTest {
protected:
    void SetUp() override {
        SlotsTest::SetUp();
        gConfig.SetFolder(ConfigFolder::SeasonData, "SEASONDATA\\");
        gConfig.SetFolder(ConfigFolder::Vehicles, "VEHICLES\\");
        gConfig.SetFolder(ConfigFolder::Log, (log_.Path() + "/").c_str());
        ASSERT_EQ(LoadTireBrands(), 1);
        ASSERT_GE(gVehicleList.Scan(), 1);
        demo_ = gVehicleList.IndexOf(gVehicleList.FindByFile("SEASONDATA\\VEHICLES\\DEMO\\DEMO.VEH"));
        ASSERT_GE(demo_, 0);
        gWeather.airTemperature = 20.0f;
        scene_.settings |= Scene::kSettingNoDevice;
        savedScene_ = gEngineRecords.sceneListHead;
        gEngineRecords.sceneListHead = &scene_;
        savedGrid_ = {gSearchGrid.grid.originX, gSearchGrid.grid.scaleX, gSearchGrid.grid.originZ,
                      gSearchGrid.grid.scaleZ};
        savedStamp_ = gSearchGrid.grid.stamp;
        savedDebris_ = gPlayerFile.debrisRemoval.value;
        for (int k = 0; k < 3; ++k) {
            savedFeedback_[k] = gHWInput.forceFeedback.forceSum[k];
            savedFeedback_[3 + k] = gHWInput.forceFeedback.torqueSum[k];
        }
    }

    void TearDown() override {
        SlotsTest::TearDown();
        // What the cars' collisions and poses left in their records.
        for (VehicleSlot& slot : gDynMan.slots) {
            Vehicle& v = slot.vehicle;
            v.orientation = EulerToMatrix(EulerAngles{0.0f, 0.0f, 0.0f});
            v.angles = EulerAngles{0.0f, 0.0f, 0.0f};
            v.sounds = VehicleSoundSet();
            for (int k = 0; k < 3; ++k) {
                v.probeOrigin[k] = v.lastStaticTest[k] = 0.0f;
            }
        }
        gContacts.Clear();
        gCommentaryStats.Reset();
        for (int k = 0; k < 3; ++k) {
            gHWInput.forceFeedback.forceSum[k] = savedFeedback_[k];
            gHWInput.forceFeedback.torqueSum[k] = savedFeedback_[3 + k];
        }
        gEngineRecords.sceneListHead = savedScene_;
        gLooseObjectMan.Build();
        gSearchGrid.Clear();
        gSearchGrid.grid.originX = savedGrid_[0];
        gSearchGrid.grid.scaleX = savedGrid_[1];
        gSearchGrid.grid.originZ = savedGrid_[2];
        gSearchGrid.grid.scaleZ = savedGrid_[3];
        gSearchGrid.grid.stamp = savedStamp_;
        for (Instance*& line : gSteward.timingLines) {
            line = nullptr;
        }
        gPlayerFile.debrisRemoval.value = savedDebris_;
        gConfig.SetFolder(ConfigFolder::SeasonData, "NoSuchFolder\\");
        gVehicleList.Scan();
        // The local car's model holds the tyres' curves: it goes before them.
        gHDVehicle.Release(nullptr);
        gTireManager.Clear();
        gConfig.SetFolder(ConfigFolder::SeasonData, season_.c_str());
        gConfig.SetFolder(ConfigFolder::Vehicles, vehicles_.c_str());
        gConfig.SetFolder(ConfigFolder::Log, logFolder_.c_str());
        gWeather.airTemperature = air_;
    }

    // A static instance of the scene (its faces in the world), a collision target unless told otherwise.
    Instance* Static(const char* name, const std::vector<Triangle>& triangles, bool target = true) {
        auto* instance = new Instance();
        std::snprintf(instance->name, sizeof instance->name, "%s", name);
        instance->AppendSurface(MakeSurface(triangles));
        instance->SetCollisionTarget(target ? 1 : 0);
        scene_.AddInstance(instance);
        return instance;
    }

    // A floor facing up at height y over x -40..40, z -80..40.
    Instance* Floor(float y) {
        return Static("FLOOR", Quad({-40.0f, y, -80.0f}, {40.0f, y, -80.0f}, {40.0f, y, 40.0f},
                                    {-40.0f, y, 40.0f}, {0.0f, 1.0f, 0.0f}));
    }

    // A wall across the way at z, 20 m wide and 4 m high, facing +z (the cars come along -z).
    Instance* WallAcross(const char* name, float z) {
        return Static(name, Quad({-10.0f, -1.0f, z}, {10.0f, -1.0f, z}, {10.0f, 3.0f, z}, {-10.0f, 3.0f, z},
                                 {0.0f, 0.0f, 1.0f}));
    }

    // A movable instance with the pyramid mesh, its base standing on height y at (x, z).
    Instance* Movable(const char* name, float x, float y, float z, uint32_t surfaceFlags = 0) {
        auto* instance = new Instance();
        std::snprintf(instance->name, sizeof instance->name, "%s", name);
        instance->flags |= Instance::kFlagMoveable;
        MeshSurface* surface = MakeSurface(Pyramid());
        surface->flags |= surfaceFlags;
        instance->AppendSurface(surface);
        instance->SetPosition(x, y + 0.2f, z);
        scene_.AddInstance(instance);
        return instance;
    }

    // The collision world over the scene as a session sets it up.
    void BuildWorld() {
        gSearchGrid.Init(&scene_);
        gLooseObjectMan.Build(&scene_);
    }

    // A demo car of that control kind in the slot, loaded into the scene and the collision world with its
    // physics, standing on the ground at (x, z) with the heading (rad; 0 is along -z), rolling at speed
    // (m/s) in neutral with its engine idling (a stopped engine holds the car on its brakes).
    Vehicle& Car(int slot, int32_t control, float x, float z, float heading, float speed) {
        VehicleSlot& car = AddCar(slot, control);
        car.SetEntry(demo_);
        car.LoadVehicle(true);
        Vehicle& v = car.vehicle;
        v.LoadPhysics();
        v.StartEngine(true);
        const float ground[3] = {x, 0.0f, z};
        v.SetPose(ground, EulerAngles{0.0f, heading, 0.0f});
        v.SyncGraphics();
        const float forward[3] = {-std::sin(heading) * speed, 0.0f, -std::cos(heading) * speed};
        for (int k = 0; k < 3; ++k) {
            v.velocity[k] = forward[k];
        }
        v.localVelocity[0] = v.localVelocity[1] = 0.0f;
        v.localVelocity[2] = -speed;
        for (LightWheel& wheel : v.wheels) {
            wheel.spinRate = wheel.radius > 0.0f ? -speed / wheel.radius : 0.0f;
        }
        gLooseObjectMan.UpdateVehicleBounds(slot);
        return v;
    }

    // Frames of the game loop: the session clock on by 0.025 s and the vehicle manager's update.
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            gVidMan.sessionTime += kFrame;
            gDynMan.Update();
        }
    }

    static float Speed(const Vehicle& car) {
        return std::sqrt(car.velocity[0] * car.velocity[0] + car.velocity[1] * car.velocity[1] +
                         car.velocity[2] * car.velocity[2]);
    }

    int demo_ = -1;
    const std::string season_ = gConfig.SeasonDataFolder();
    const std::string vehicles_ = gConfig.VehiclesFolder();
    const std::string logFolder_ = gConfig.LogFolder();
    const float air_ = gWeather.airTemperature;
    TempDir log_;
    ScopedCurrentDir cwd_{VARONDA_DEMO_DIR};
    FlatSessionGround ground_;
    Scene scene_;
    Scene* savedScene_ = nullptr;
    std::vector<float> savedGrid_;
    uint32_t savedStamp_ = 0;
    float savedDebris_ = 0.0f;
    double savedFeedback_[6] = {};
};

// A cone in the car's way is thrown ahead by the car, lands on the floor, comes to rest and, the debris delay
// later, is taken out of the world; the car hears the knock.
TEST_F(CollisionWorldTest, AConeHitByACarFliesSettlesAndIsRemovedAfterTheDebrisDelay) {
    Floor(-0.05f);
    Instance* coneMesh = Movable("CONE01", 0.0f, -0.05f, -12.0f);
    BuildWorld();
    ASSERT_EQ(gLooseObjectMan.Count(LooseObject::kKindCone), 1);
    LooseObject& cone = gLooseObjectMan.Record(LooseObject::kKindCone, 0);
    EXPECT_EQ(cone.instance, coneMesh);
    gPlayerFile.debrisRemoval.value = 2.0f;
    Vehicle& car = Car(2, kControlAI, 0.0f, 0.0f, 0.0f, 12.0f);

    float fastest = 0.0f;
    bool heard = false;
    float hitAt = -1.0f;
    for (int frame = 0; frame < 40 * 30 && cone.body->body.position.y < 1e8; ++frame) {
        const float before = Speed(car);
        Frames(1);
        const LooseBody& body = *cone.body;
        fastest = std::fmax(fastest, static_cast<float>(body.body.velocity.Length()));
        heard = heard || car.sounds.requests[37].pending != 0;
        if (hitAt < 0.0f && cone.activeIndex >= 0) {
            hitAt = static_cast<float>(gVidMan.sessionTime);
            // The heavy car hardly feels the blow; it brakes now, so as not to hit the cone again.
            EXPECT_LT(Speed(car), before);
            EXPECT_GT(Speed(car), before - 0.5f);
        }
        if (hitAt >= 0.0f) {
            car.brake = 1.0f;
        }
    }
    ASSERT_GE(hitAt, 0.0f) << "the car never reached the cone";
    EXPECT_GT(fastest, 8.0f);
    EXPECT_TRUE(heard);
    // It came to rest and was taken out the debris delay later: hidden far away, off the active list.
    EXPECT_LT(cone.body->restSince, FLT_MAX);
    EXPECT_GT(cone.body->body.position.y, 1e8);
    EXPECT_NEAR(static_cast<float>(gVidMan.sessionTime), cone.body->restSince + 2.0f, 2.0f * kFrame);
    EXPECT_EQ(cone.activeIndex, -1);
    int32_t shown = 1;
    coneMesh->GetEnabled(&shown, nullptr);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(gLooseObjectMan.ActiveCount(), 1); // the car alone
    // The next session has it back in sight where it stood.
    gLooseObjectMan.Restart();
    coneMesh->GetEnabled(&shown, nullptr);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(cone.body->body.position, cone.body->initialPosition);
}

// A car driven at a wall stops at it: neither its centre nor its front passes through, and it ends at rest
// or rolling back.
TEST_F(CollisionWorldTest, ACarAgainstAWallStopsWithoutPassingThrough) {
    WallAcross("WALL00", -15.0f);
    BuildWorld();
    Vehicle& car = Car(1, kControlAI, 0.0f, 0.0f, 0.0f, 20.0f);
    float frontMost = 0.0f;
    for (int frame = 0; frame < 40 * 3; ++frame) {
        Frames(1);
        ASSERT_GT(car.position[2], -15.0f) << "frame " << frame;
        float front = 0.0f;
        for (const float(&p)[3] : car.probePoints) {
            float world[3];
            for (int i = 0; i < 3; ++i) {
                world[i] = car.position[i];
                for (int j = 0; j < 3; ++j) {
                    world[i] += car.orientation.m[i][j] * p[j];
                }
            }
            front = std::fmin(front, world[2]);
        }
        frontMost = std::fmin(frontMost, front);
    }
    // One tick's travel (0.5 m at 20 m/s) is the most a probe goes past before the wall pushes back.
    EXPECT_GT(frontMost, -15.0f - 0.5f);
    EXPECT_GT(car.velocity[2], -0.5f);
    EXPECT_LT(Speed(car), 3.0f);
}

// Two cars that touch nose to nose exchange one impulse: both slow, the momentum stays, and the contact
// normals point from the other car's centre towards the car.
TEST_F(CollisionWorldTest, TwoCarsTouchingExchangeAnImpulseAndBothSlow) {
    BuildWorld();
    Vehicle& a = Car(3, kControlAI, 0.0f, 0.0f, 0.0f, 3.0f);
    Vehicle& b = Car(4, kControlAI, 0.0f, -3.5f, 3.14159265f, 3.0f);
    for (int slot : {3, 4}) {
        gSearchGrid.AddMoving(&gLooseObjectMan.VehicleRecord(slot));
    }
    const float before[2] = {a.velocity[2], b.velocity[2]};
    ASSERT_LT(before[0], -2.9f);
    ASSERT_GT(before[1], 2.9f);
    a.CollisionPass();
    ASSERT_GE(gContacts.Count(), 1);
    for (int i = 0; i < gContacts.Count(); ++i) {
        SCOPED_TRACE(i);
        const Contact& contact = gContacts[i];
        EXPECT_EQ(contact.kind, Contact::kKindVehicle);
        EXPECT_EQ(contact.other, &gLooseObjectMan.VehicleRecord(4));
        EXPECT_GT(contact.normal[2], 0.9f);
    }
    EXPECT_GT(a.velocity[2], before[0]);
    EXPECT_LT(b.velocity[2], before[1]);
    const float momentum = a.mass * (a.velocity[2] - before[0]) + b.mass * (b.velocity[2] - before[1]);
    EXPECT_NEAR(momentum, 0.0f, 1e-3f * a.mass);
    // The other car's own pass sees the contact from its side; after both the cars no longer close in.
    b.CollisionPass();
    for (int i = 0; i < gContacts.Count(); ++i) {
        EXPECT_LT(gContacts[i].normal[2], -0.9f);
    }
    EXPECT_GT(a.velocity[2] - b.velocity[2], -0.5f);
}

// Objects at rest are on no list the tick walks: their bodies are never stepped, however long the session
// runs, and only the car is active.
TEST_F(CollisionWorldTest, AnObjectAtRestCostsNothingPerTick) {
    Floor(-0.05f);
    for (int i = 0; i < 50; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "CONE%02d", i);
        Movable(name, 20.0f + static_cast<float>(i % 5), -0.05f, -40.0f + static_cast<float>(i / 5));
    }
    BuildWorld();
    gLooseObjectMan.Restart();
    Car(5, kControlAI, -20.0f, 0.0f, 0.0f, 10.0f);
    ASSERT_EQ(gLooseObjectMan.Count(LooseObject::kKindCone), 50);
    std::vector<float> heights;
    for (int i = 0; i < 50; ++i) {
        heights.push_back(gLooseObjectMan.Record(LooseObject::kKindCone, i).instance->position.y);
    }
    Frames(80);
    EXPECT_EQ(gLooseObjectMan.ActiveCount(), 1);
    for (int i = 0; i < 50; ++i) {
        const LooseObject& cone = gLooseObjectMan.Record(LooseObject::kKindCone, i);
        EXPECT_EQ(cone.body->lastTime, 0.0f);
        EXPECT_EQ(cone.activeIndex, -1);
        EXPECT_EQ(cone.instance->position.y, heights[static_cast<size_t>(i)]);
    }
    for (int cell = 0; cell <= SearchGrid::kCellCount; ++cell) {
        for (int32_t i = 0; i < gSearchGrid.grid.CountIn(cell, CollisionGrid::kMoving); ++i) {
            EXPECT_EQ(
                static_cast<const LooseObject*>(gSearchGrid.grid.RecordIn(cell, CollisionGrid::kMoving, i))
                    ->kind,
                LooseObject::kKindVehicle);
        }
    }
}

// The scene's instances by name, movability and collision flag; the steward's timing lines are fixed, never
// walls; loose tyres of the track follow the records reserved for the cars' wheels.
TEST_F(CollisionWorldTest, SceneInstancesAreSortedByNameAndFlags) {
    Movable("CONE1", 0.0f, 0.0f, 0.0f);
    Static("CONE2", Pyramid());
    Static("DSPOLY1", Pyramid(), false);
    Movable("DSPOLY2", 3.0f, 0.0f, 0.0f);
    Movable("TREE", 5.0f, 0.0f, 0.0f);
    Static("WALL", Pyramid());
    Static("ROAD", Pyramid(), false);
    Instance* finish = Static("XFINISH", Pyramid());
    Instance* wheel = Movable("WHEEL1", 8.0f, 0.0f, 0.0f);
    Movable("SIGNBOARD", 9.0f, 0.0f, 0.0f, MeshSurface::kFlagBones);
    // A part without vertices reaches nowhere.
    auto* empty = new Instance();
    std::snprintf(empty->name, sizeof empty->name, "PART1");
    empty->flags |= Instance::kFlagMoveable;
    empty->AppendSurface(MakeSurface({}));
    scene_.AddInstance(empty);
    gSteward.FindTimingLines(&scene_);
    ASSERT_EQ(gSteward.timingLines[2], finish);
    BuildWorld();
    EXPECT_EQ(gLooseObjectMan.Count(LooseObject::kKindCone), 1);
    EXPECT_EQ(gLooseObjectMan.Count(LooseObject::kKindStatic), 2); // CONE2 and WALL
    EXPECT_EQ(gLooseObjectMan.Count(LooseObject::kKindFixed), 3);  // the two DSPOLYs and the finish line
    EXPECT_EQ(gLooseObjectMan.Record(LooseObject::kKindFixed, 2).instance, finish);
    EXPECT_EQ(finish->IsCollisionTarget(), 0);
    // A mesh that follows bones is no body.
    EXPECT_EQ(gLooseObjectMan.Count(LooseObject::kKindSign), 0);
    // A static record's sphere holds its whole mesh and is no larger than its box's.
    const LooseObject& wall = gLooseObjectMan.Record(LooseObject::kKindStatic, 1);
    const float halfDiagonal = std::sqrt(0.4f * 0.4f * 2.0f + 0.5f * 0.5f) * 0.5f;
    EXPECT_LE(wall.radius, halfDiagonal + 1e-6f);
    for (const MeshVertex& v : wall.instance->firstSurface->chunks[0].vertices) {
        const float d[3] = {v.position.x - wall.centre[0], v.position.y - wall.centre[1],
                            v.position.z - wall.centre[2]};
        EXPECT_LE(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), wall.radius + 1e-5f);
    }
    const int reserved = LooseObjectMan::kVehicleRecords * LooseObjectMan::kWheelsPerCar;
    ASSERT_EQ(gLooseObjectMan.Count(LooseObject::kKindWheel), reserved + 1);
    EXPECT_EQ(gLooseObjectMan.Record(LooseObject::kKindWheel, reserved).instance, wheel);
    EXPECT_EQ(gLooseObjectMan.Record(LooseObject::kKindWheel, reserved - 1).instance, nullptr);
    const int parts = LooseObjectMan::kVehicleRecords * LooseObjectMan::kDebrisPerCar;
    ASSERT_EQ(gLooseObjectMan.Count(LooseObject::kKindPart), parts + 1);
    EXPECT_EQ(gLooseObjectMan.Record(LooseObject::kKindPart, parts).radius, 0.0f);
}

// More instances of a kind than the manager collects are skipped with a trace line, not written past the
// lists.
TEST_F(CollisionWorldTest, MoreThan256OfAKindAreSkippedWithATraceLine) {
    for (int i = 0; i < LooseObjectMan::kMaxSceneInstances + 2; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "POST%03d", i);
        Movable(name, static_cast<float>(i % 20), 0.0f, static_cast<float>(i / 20));
    }
    TempDir trace;
    gTraceLog.ParseCommandLine("trace=1", (trace.Path() + "/").c_str());
    BuildWorld();
    gTraceLog.Close();
    EXPECT_EQ(gLooseObjectMan.Count(LooseObject::kKindPost), LooseObjectMan::kMaxSceneInstances);
    EXPECT_EQ(gLooseObjectMan.Record(LooseObject::kKindPost, 255).instance->name, std::string("POST255"));
    std::FILE* file = std::fopen(trace.File("trace.txt").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::string text(4096, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), file));
    std::fclose(file);
    EXPECT_NE(text.find("More than 256 post instances in the scene: POST256 skipped"), std::string::npos)
        << text;
    EXPECT_NE(text.find("POST257 skipped"), std::string::npos);
}

// A timing line marks a crossing for its responses and never pushes a car: the car drives through at speed.
TEST_F(CollisionWorldTest, ACarDrivesThroughATimingLine) {
    Instance* line = WallAcross("XFINISH", -10.0f);
    gSteward.FindTimingLines(&scene_);
    BuildWorld();
    Vehicle& car = Car(6, kControlAI, 0.0f, 0.0f, 0.0f, 15.0f);
    const float speed = Speed(car);
    Frames(40 * 2);
    EXPECT_LT(car.position[2], -20.0f);
    EXPECT_GT(Speed(car), speed - 1.0f);
    EXPECT_EQ(line->IsCollisionTarget(), 0);
}

// A car put somewhere else sweeps its probes from there, not across the track from where it was.
TEST_F(CollisionWorldTest, APlacedCarDoesNotSweepFromItsOldPlace) {
    WallAcross("WALL00", -15.0f);
    BuildWorld();
    Vehicle& car = Car(7, kControlAI, 0.0f, 0.0f, 0.0f, 0.0f);
    const float beyond[3] = {0.0f, 0.0f, -40.0f};
    car.SetPose(beyond, EulerAngles{0.0f, 0.0f, 0.0f});
    const float placed = car.position[2];
    car.CollisionPass();
    EXPECT_EQ(gContacts.Count(), 0);
    EXPECT_EQ(car.position[2], placed);
    EXPECT_EQ(car.velocity[2], 0.0f);
}

// An AI car that has not moved 3 cm, or the locally driven car 3 mm, skips the static geometry; so does an
// upright, whole car well inside the track's walls.
TEST_F(CollisionWorldTest, TheStaticTestIsSkippedForStillOrCentredCars) {
    BuildWorld();
    Vehicle& car = Car(8, kControlAI, 0.0f, 0.0f, 0.0f, 0.0f);
    struct Case {
        int32_t control;
        float moved; // m since the last test
        bool tested;
    };
    for (const Case& c : {Case{kControlAI, 0.02f, false}, Case{kControlAI, 0.04f, true},
                          Case{kControlLocal, 0.002f, false}, Case{kControlLocal, 0.004f, true}}) {
        SCOPED_TRACE(c.moved);
        car.control = c.control;
        for (int k = 0; k < 3; ++k) {
            car.lastStaticTest[k] = car.position[k];
        }
        car.lastStaticTest[0] += c.moved;
        EXPECT_EQ(car.NeedsStaticTest(), c.tested);
    }
    car.control = kControlAI;
    // A straight path along -z, walls 10 m to either side.
    gAIDatabase.waypoints.resize(3);
    for (int i = 0; i < 3; ++i) {
        Waypoint& w = gAIDatabase.waypoints[static_cast<size_t>(i)];
        w.position[2] = -10.0f * static_cast<float>(i - 1);
        w.lateral[0] = 1.0f;
        w.delta[2] = -10.0f;
        w.widths[0] = w.widths[1] = 10.0f;
        w.drivableWidths[0] = w.drivableWidths[1] = 10.0f;
        w.branchId = 0;
        w.previous = i > 0 ? &gAIDatabase.waypoints[static_cast<size_t>(i - 1)] : nullptr;
        w.next = i < 2 ? &gAIDatabase.waypoints[static_cast<size_t>(i + 1)] : nullptr;
    }
    for (const float x : {0.0f, 8.0f, -8.0f}) {
        SCOPED_TRACE(x);
        car.position[0] = x;
        car.currentWaypoint = nullptr;
        car.lastStaticTest[0] = x + 1.0f;
        EXPECT_EQ(car.NeedsStaticTest(), x != 0.0f);
    }
}

// The demo circuit's loose objects stand on their floor on the back straight's run-off; a car that runs wide
// along it rolls over the floor without touching it and knocks the cones over, which come to rest on it.
TEST_F(CollisionWorldTest, TheDemoCircuitsConesStandOnTheirFloorUntilACarRunsWide) {
    const char* folder = "SEASONDATA\\CIRCUITS\\DEMO\\";
    gEngineRecords.searchPaths.Add(folder);
    SceneReader reader(scene_, nullptr);
    const int32_t loaded = reader.LoadScene("DEMO.SCN");
    gEngineRecords.searchPaths.Remove(folder);
    ASSERT_EQ(loaded, kEngineOk);
    BuildWorld();
    gLooseObjectMan.Restart();
    ASSERT_EQ(gLooseObjectMan.Count(LooseObject::kKindCone), 6);
    gPlayerFile.debrisRemoval.value = 100.0f;
    // Along the back straight (-z at x = -60) on the run-off grass, 9 m outside the centreline, where the
    // cones stand.
    Vehicle& car = Car(2, kControlAI, -69.0f, -20.0f, 0.0f, 15.0f);
    bool touchedFloor = false;
    int knocked = 0;
    for (int frame = 0; frame < 40 * 12; ++frame) {
        Frames(1);
        for (int i = 0; i < gContacts.Count(); ++i) {
            touchedFloor = touchedFloor || gContacts[i].kind == Contact::kKindTrack;
        }
    }
    EXPECT_FALSE(touchedFloor);
    EXPECT_LT(car.position[2], -62.0f) << "the car never reached the cones";
    const float floorY = -0.05f;
    for (int i = 0; i < 6; ++i) {
        const LooseObject& cone = gLooseObjectMan.Record(LooseObject::kKindCone, i);
        if (cone.body->restSince < FLT_MAX || cone.activeIndex >= 0) {
            ++knocked;
            // Knocked over or not, a cone lies on the floor, never under it.
            EXPECT_GT(cone.body->body.position.y, floorY) << cone.instance->name;
            EXPECT_LT(cone.body->body.position.y, floorY + 0.5) << cone.instance->name;
        }
    }
    EXPECT_GE(knocked, 2);
}

// A sign is hit by the car's probes, not by the box test: it takes the reversed impulse, is set moving and
// pushed out by its share of the depth; a session restart puts it back where it stood, at rest.
TEST_F(CollisionWorldTest, ASignHitByTheProbesMovesAndARestartPutsItBack) {
    Floor(-0.05f);
    Instance* mesh = Movable("SIGN01", 0.0f, -0.05f, -10.0f);
    BuildWorld();
    ASSERT_EQ(gLooseObjectMan.Count(LooseObject::kKindSign), 1);
    LooseObject& sign = gLooseObjectMan.Record(LooseObject::kKindSign, 0);
    const Vec3d stood = sign.body->initialPosition;
    Vehicle& car = Car(2, kControlAI, 0.0f, 0.0f, 0.0f, 12.0f);
    bool hit = false;
    for (int frame = 0; frame < 60 && !hit; ++frame) {
        Frames(1);
        for (int i = 0; i < gContacts.Count(); ++i) {
            hit = hit || (gContacts[i].kind == LooseObject::kKindSign && gContacts[i].probe >= 0);
        }
    }
    ASSERT_TRUE(hit);
    EXPECT_GE(sign.activeIndex, 0);
    EXPECT_LT(sign.body->body.velocity.z, -0.5);
    EXPECT_EQ(sign.dirty, 1);
    car.brake = 1.0f;
    Frames(20);
    EXPECT_LT(sign.body->body.position.z, stood.z - 0.3);

    gLooseObjectMan.Restart();
    EXPECT_EQ(sign.activeIndex, -1);
    EXPECT_EQ(sign.body->body.position, stood);
    EXPECT_EQ(sign.body->body.velocity.LengthSquared(), 0.0);
    EXPECT_NEAR(mesh->position.x, static_cast<float>(stood.x), 1e-6f);
    EXPECT_NEAR(mesh->position.z, static_cast<float>(stood.z), 1e-6f);
}

// A remote car takes a contact's impulse and depth into its newest received state, which its prediction
// carries on until the next state arrives; without a received state it takes neither.
TEST_F(CollisionWorldTest, ARemoteCarCarriesAContactInItsReceivedState) {
    BuildWorld();
    Vehicle& car = Car(9, kControlRemote, 5.0f, -20.0f, 0.0f, 0.0f);
    VehicleSlot& slot = gDynMan.slots[9];
    Contact contact;
    contact.kind = Contact::kKindVehicle;
    contact.impulse = 600.0f;
    contact.impulseDir[0] = 1.0f;
    contact.depth = 0.2f;
    contact.normal[0] = 1.0f;
    for (int k = 0; k < 3; ++k) {
        contact.point[k] = car.position[k];
    }
    car.ApplyContactDepth(contact); // nothing received yet: only the record moves
    EXPECT_NEAR(car.position[0], 5.2f, 1e-5f);

    GameMessage sent;
    slot.WriteStateMessage(sent);
    ASSERT_TRUE(slot.remoteState.Receive(sent));
    car.ApplyContactImpulse(contact);
    car.ApplyContactDepth(contact);
    VehicleStateFields state;
    ASSERT_TRUE(ReadVehicleStatePayload(slot.remoteState.newer.payload, GameMessage::kPayloadSize, state));
    EXPECT_NEAR(state.velocity[0], 600.0f * car.inverseMass, 0.02f);
    EXPECT_NEAR(state.position[0], 5.4f, 1e-5f);
}

// The locally driven car takes a contact's impulse as an outside force on its high-detail model, spread
// over one all-car tick, and the contact's depth moves the whole model.
TEST_F(CollisionWorldTest, TheLocalCarsModelTakesTheContactForceAndIsMoved) {
    BuildWorld();
    Vehicle& car = Car(0, kControlLocal, 0.0f, -5.0f, 0.0f, 0.0f);
    ASSERT_TRUE(gHDVehicle.Ready());
    const RigidBody& chassis = *gHDVehicle.chassis;
    ASSERT_GT(gHDVehicle.model.BodyCount(), 1);
    const Vec3d other = gHDVehicle.model.Body(1).position;
    const Vec3d before = chassis.position;
    gHDVehicle.outsideForce = Vec3d();
    gHDVehicle.outsideTorque = Vec3d();
    Contact contact;
    contact.impulse = 100.0f;
    contact.impulseDir[0] = 1.0f;
    contact.point[0] = static_cast<float>(before.x);
    contact.point[1] = static_cast<float>(before.y);
    contact.point[2] = static_cast<float>(before.z) - 1.0f;
    contact.depth = 0.1f;
    contact.normal[0] = 1.0f;
    car.ApplyContactImpulse(contact);
    EXPECT_NEAR(gHDVehicle.outsideForce.x, 4000.0, 1e-3);
    // (0, 0, -1) x (4000, 0, 0) about the chassis.
    EXPECT_NEAR(gHDVehicle.outsideTorque.y, -4000.0, 0.5);
    car.ApplyContactDepth(contact);
    EXPECT_NEAR(chassis.position.x - before.x, 0.1, 1e-6);
    EXPECT_NEAR(chassis.position.z, before.z, 1e-6);
    EXPECT_NEAR(gHDVehicle.model.Body(1).position.x - other.x, 0.1, 1e-6);
}

TEST(ContactListTest, ContactsShareTheLargestImpulseAndDepth) {
    ContactList contacts;
    const float values[3] = {10.0f, 20.0f, 30.0f};
    for (float v : values) {
        Contact* c = contacts.New();
        c->impulse = v;
        c->depth = v * 0.001f;
    }
    BalanceContacts(contacts);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(contacts[i].impulse, values[i] * 0.5f);
        EXPECT_FLOAT_EQ(contacts[i].depth, values[i] * 0.0005f);
    }
    // Past 32 contacts the spare entry takes the rest and the count stays.
    contacts.Clear();
    for (int i = 0; i < ContactList::kCapacity + 3; ++i) {
        contacts.New()->impulse = 1.0f;
    }
    EXPECT_EQ(contacts.Count(), ContactList::kCapacity);
}

} // namespace
