#pragma once

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/trace_log.h"
#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"
#include "engine/scn_reader.h"
#include "game/commentary_stats.h"
#include "game/game_clock.h"
#include "game/random_table.h"
#include "game/setup.h"
#include "session_ground.h"
#include "slots_fixture.h"
#include "temp_dir.h"
#include "track/session_rules.h"
#include "track/weather.h"
#include "vehicle/hd_car.h"
#include "vehicle/searchgrid.h"
#include "vehicle/tire_manager.h"
#include "vehicle/vehicle_contact.h"
#include "vehicle/vehicle_state_message.h"

// The demo cars in a test scene of walls, floors and loose objects, shared by the collision, impact and
// loose-object message suites.
namespace collision_world {

inline constexpr float kFrame = 0.025f; // s: ten ticks, one of them the all-car tick

// A triangle of a test mesh with the side its normal points to (the side probes enter from).
struct Triangle {
    Vector3 a;
    Vector3 b;
    Vector3 c;
    Vector3 normal;
};

inline Vector3 Cross(const Vector3& u, const Vector3& v) {
    return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

// One mesh of the triangles, wound as the engine winds a face, with its bounds and face planes.
inline MeshSurface* MakeSurface(const std::vector<Triangle>& triangles) {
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
inline std::vector<Triangle> Quad(Vector3 p0, Vector3 p1, Vector3 p2, Vector3 p3, Vector3 normal) {
    return {{p0, p1, p2, normal}, {p0, p2, p3, normal}};
}

// A cone-like pyramid around its mesh origin: a 0.4-m square base 0.2 m below it and its tip 0.5 m above the
// base.
inline std::vector<Triangle> Pyramid() {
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
        // Broken parts and bodies scatter at random: the same draws whatever ran before.
        savedRandom_ = gRandomTable;
        gRandomTable.SeedWith(12345, 678);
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
            v.sounds = VehicleSoundState();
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
        for (Instance*& line : gSessionRules.timingLines) {
            line = nullptr;
        }
        gPlayerFile.debrisRemoval.value = savedDebris_;
        gRandomTable = savedRandom_;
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
    // As at a session's start: race control has found the scene's timing lines (which the cars cross, and
    // never hit), then the search grid and the loose objects are built.
    void BuildWorld() {
        for (int i = 0; i < SessionRules::kTimingLineCount; ++i) {
            gSessionRules.timingLines[i] = scene_.FindInstance(SessionRules::kTimingLineNames[i], nullptr);
        }
        gSearchGrid.Init(&scene_);
        gLooseObjectMan.Build(&scene_);
    }

    // A demo car of that control kind in the slot, loaded into the scene and the collision world with its
    // physics, standing on the ground at (x, z) with the heading (rad; 0 is along -z), rolling at speed
    // (m/s) in neutral with its engine idling (a stopped engine holds the car on its brakes).
    // With its ground point at (x, y, z): y 0 on the flat ground.
    Vehicle& Car(int slot, int32_t control, float x, float z, float heading, float speed, float y = 0.0f) {
        VehicleSlot& car = AddCar(slot, control);
        car.SetEntry(demo_);
        car.LoadVehicle(true);
        Vehicle& v = car.vehicle;
        v.LoadPhysics();
        v.StartEngine(true);
        const float ground[3] = {x, y, z};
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
            gClock.sessionTime += kFrame;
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
    RandomTable savedRandom_;
    double savedFeedback_[6] = {};
};

} // namespace collision_world
