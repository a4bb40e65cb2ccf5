#include <cmath>
#include <vector>

#include "collision_world.h"
#include "game/game_clock.h"
#include "lib/track_builder.h"
#include "lib/track_loose.h"
#include "physics/ground/ground_material.h"
#include "physics/ground/hat_mesh.h"
#include "track/session_rules.h"

namespace {

using namespace collision_world;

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
            hitAt = static_cast<float>(gClock.sessionTime);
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
    EXPECT_NEAR(static_cast<float>(gClock.sessionTime), cone.body->restSince + 2.0f, 2.0f * kFrame);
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

// A wheel's spark emitter, switched on by the effects, joins the body's spark requests at the car's next
// pass, and goes out with them when switched off.
TEST_F(CollisionWorldTest, AWheelsSparksJoinTheCarsSparkRequestsUntilSwitchedOff) {
    BuildWorld();
    Vehicle& car = Car(3, kControlAI, 0.0f, 0.0f, 0.0f, 0.0f);
    const auto emitter = [&](int w) -> const PartEmitter& {
        return car.geometry.partEmitters[Vehicle::kProbeCount + w];
    };
    car.CollisionPass();
    EXPECT_EQ(car.geometry.partEmitterFlag, 0);
    car.SetEmitter(2, 15, 10, {0.0f, 3.0f, 0.0f});
    car.CollisionPass();
    EXPECT_EQ(car.geometry.partEmitterFlag, 1);
    EXPECT_EQ(emitter(2).count, 15);
    EXPECT_EQ(emitter(2).spread, 10);
    EXPECT_EQ(emitter(2).velocity[1], 3.0f);
    for (int w : {0, 1, 3}) {
        EXPECT_EQ(emitter(w).count, 0) << "wheel " << w;
    }
    car.SetEmitter(2, 0, 0, {0.0f, 0.0f, 0.0f});
    car.CollisionPass();
    EXPECT_EQ(car.geometry.partEmitterFlag, 0);
    EXPECT_EQ(emitter(2).count, 0);
}

// A car whose passes met nothing still takes the contact of a car that comes up to it: the probes known to
// hold no hit are tested again once another car is near.
TEST_F(CollisionWorldTest, ACarThatMetNothingTakesTheContactOfACarThatComesUp) {
    BuildWorld();
    Vehicle& a = Car(3, kControlAI, 0.0f, 0.0f, 0.0f, 3.0f);
    Vehicle& b = Car(4, kControlAI, 0.0f, -40.0f, 3.14159265f, 3.0f);
    const auto index = [] {
        gSearchGrid.ResetMoving();
        for (int slot : {3, 4}) {
            gSearchGrid.AddMoving(&gLooseObjectMan.VehicleRecord(slot));
        }
    };
    index();
    for (int pass = 0; pass < 2; ++pass) {
        a.CollisionPass();
        EXPECT_EQ(gContacts.Count(), 0) << pass;
    }
    const float near[3] = {0.0f, 0.0f, -3.5f};
    b.SetPose(near, EulerAngles{0.0f, 3.14159265f, 0.0f});
    b.SyncGraphics();
    gLooseObjectMan.UpdateVehicleBounds(4);
    index();
    a.CollisionPass();
    ASSERT_GE(gContacts.Count(), 1);
    EXPECT_EQ(gContacts[0].other, &gLooseObjectMan.VehicleRecord(4));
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
    ASSERT_EQ(gSessionRules.timingLines[2], finish);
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

// The demo circuit's loose objects stand on their floor on the run-off of the straight after turn 8; a car
// that runs wide along it, on the circuit's own ground, rolls over the floor without touching it and knocks
// the cones over, which come to rest on it.
TEST_F(CollisionWorldTest, TheDemoCircuitsConesStandOnTheirFloorUntilACarRunsWide) {
    const char* folder = "SEASONDATA\\CIRCUITS\\DEMO\\";
    gEngineRecords.searchPaths.Add(folder);
    SceneReader reader(scene_, nullptr);
    const int32_t loaded = reader.LoadScene("DEMO.SCN");
    gEngineRecords.searchPaths.Remove(folder);
    ASSERT_EQ(loaded, kEngineOk);
    // The circuit's ground in place of the flat ground.
    const tools::TrackScene track = tools::BuildTrack(tools::TrackOptions{});
    static GroundMaterial materials[tools::kTrackSurfaceCount];
    static const GroundMaterial* pointers[tools::kTrackSurfaceCount];
    for (int i = 0; i < tools::kTrackSurfaceCount; ++i) {
        materials[i].dryGrip = tools::TrackSurfaces()[i].dry;
        materials[i].wetGripReduction = tools::TrackSurfaces()[i].dry - tools::TrackSurfaces()[i].wet;
        materials[i].sink = tools::TrackSurfaces()[i].sink;
        pointers[i] = &materials[i];
    }
    HatMesh collected;
    for (const tools::GroundFace& f : track.groundFaces) {
        collected.AddGroundTriangle({f.p[0][0], f.p[0][1], f.p[0][2]}, {f.p[1][0], f.p[1][1], f.p[1][2]},
                                    {f.p[2][0], f.p[2][1], f.p[2][2]}, static_cast<int16_t>(f.surface));
    }
    gHatTree.Clear();
    ground_test::BuildTree(gHatTree, collected, GroundMaterials(pointers, tools::kTrackSurfaceCount));
    // The world knows the timing lines, which the car drives through (the second sector's line crosses the
    // straight past the cones).
    BuildWorld();
    gLooseObjectMan.Restart();
    ASSERT_EQ(gLooseObjectMan.Count(LooseObject::kKindCone), 6);
    gPlayerFile.debrisRemoval.value = 100.0f;
    // The cones stand in a row along the straight on the run-off grass outside the kerb: the car comes along
    // that row from 30 m before the first.
    const std::vector<tools::LooseObjectPlace> places = tools::LooseObjectPlaces(track.geometry);
    ASSERT_GE(places.size(), 2u);
    const float* first = places[0].position;
    const float* second = places[1].position;
    const float along[2] = {(second[0] - first[0]) / 4.0f, (second[2] - first[2]) / 4.0f};
    const float start[3] = {first[0] - 30.0f * along[0], 0.0f, first[2] - 30.0f * along[1]};
    // On the ground where its wheels settle: the grass's height less what they sink into it.
    HatQuery settled = ground_test::QueryAt(start[0], first[1] + 1.0, start[2]);
    ASSERT_NE(gHatTree.GetHeight(settled), nullptr);
    Vehicle& car = Car(2, kControlAI, start[0], start[2], std::atan2(-along[0], -along[1]), 15.0f,
                       static_cast<float>(settled.height));
    double s = 0.0;
    double lateral = 0.0;
    bool touchedFloor = false;
    int knocked = 0;
    for (int frame = 0; frame < 40 * 12; ++frame) {
        Frames(1);
        for (int i = 0; i < gContacts.Count(); ++i) {
            touchedFloor = touchedFloor || gContacts[i].kind == Contact::kKindTrack;
        }
    }
    EXPECT_FALSE(touchedFloor);
    EXPECT_GT((car.position[0] - start[0]) * along[0] + (car.position[2] - start[2]) * along[1], 32.0f)
        << "the car never reached the cones";
    for (int i = 0; i < 6; ++i) {
        const LooseObject& cone = gLooseObjectMan.Record(LooseObject::kKindCone, i);
        if (cone.body->restSince < FLT_MAX || cone.activeIndex >= 0) {
            ++knocked;
            // Knocked over or not, a cone lies on the floor (12 cm under the described surface), never under
            // it.
            const auto& p = cone.body->body.position;
            track.geometry.Line().Nearest(p.x, p.z, s, lateral);
            const double floorY = track.geometry.GroundY(s, lateral) - tools::TrackLift::kRunoff - 0.12;
            EXPECT_GT(p.y, floorY) << cone.instance->name;
            EXPECT_LT(p.y, floorY + 0.5) << cone.instance->name;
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
    // The frame after the hit posted the sign's new state for the other machines.
    EXPECT_EQ(sign.dirty, 0);
    bool posted = false;
    for (int i = 0; i < gQueue2.Count(); ++i) {
        const GameMessage& message = gQueue2.At(i);
        posted = posted || (message.Class() == kMessageObjectState && message.Subtype() == 3 &&
                            message.Length() == 29 && !message.IsLocalOnly());
    }
    EXPECT_TRUE(posted);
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
    car.ApplyContactImpulse(contact, true);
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
    car.ApplyContactImpulse(contact, true);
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
