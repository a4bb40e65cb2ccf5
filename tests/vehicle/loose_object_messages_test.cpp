#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "collision_world.h"
#include "core/stopwatch.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "replay/replay.h"
#include "replay/replay_data.h"
#include "vehicle/loose_object_messages.h"
#include "vehicle/vehicle_impact.h"

namespace {

using namespace collision_world;

// The 29 bytes: id, three 24-bit positions of 1/128 m, then angles x 2048, velocities x 64 and angular
// velocities x 128 as i16, each saturating at +-32767 (the position at its 24-bit limit).
TEST(LooseObjectPayloadTest, BytesFollowTheScalesAndSaturate) {
    struct Case {
        int16_t id;
        LooseObjectState state;
        uint8_t bytes[kLooseObjectPayloadSize];
    };
    const Case cases[] = {
        {7,
         {0.0f, {10.5f, 0.25f, -3.0f}, {0.1f, 1.2f, -0.05f}, {1.0f, -2.5f, 600.0f}, {0.5f, -300.0f, 0.0f}},
         {0x07, 0x00,                                           // id 7
          0x40, 0x05, 0x00, 0x20, 0x00, 0x00, 0x80, 0xFE, 0xFF, // 1344, 32, -384
          0xCD, 0x00, 0x9A, 0x09, 0x9A, 0xFF,                   // 205, 2458, -102
          0x40, 0x00, 0x60, 0xFF, 0xFF, 0x7F,                   // 64, -160, beyond 511.98
          0x40, 0x00, 0x01, 0x80, 0x00, 0x00}},                 // 64, beyond -255.99, 0
        {831,
         {0.0f,
          {1e9f, -1e9f, 0.0f},
          {16.0f, -16.0f, 15.998f},
          {-511.99f, 511.98f, 0.0f},
          {256.0f, 0.0f, 0.0f}},
         {0x3F, 0x03,                                           // the last debris record
          0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, // the 24-bit limits
          0xFF, 0x7F, 0x01, 0x80, 0xFC, 0x7F,                   // 32767, -32767, 32764
          0x01, 0x80, 0xFF, 0x7F, 0x00, 0x00,                   // beyond, 32767 (511.98 x 64 = 32766.7)
          0xFF, 0x7F, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        uint8_t payload[kLooseObjectPayloadSize] = {};
        ASSERT_TRUE(WriteLooseObjectPayload(c.id, c.state, payload, sizeof payload));
        for (int k = 0; k < kLooseObjectPayloadSize; ++k) {
            EXPECT_EQ(payload[k], c.bytes[k]) << "byte " << k;
        }
        int16_t id = 0;
        LooseObjectState read;
        ASSERT_TRUE(ReadLooseObjectPayload(payload, sizeof payload, id, read));
        EXPECT_EQ(id, c.id);
        for (int k = 0; k < 3; ++k) {
            if (std::fabs(c.state.position[k]) < 65535.0f) {
                EXPECT_NEAR(read.position[k], c.state.position[k], 1.0f / 128.0f);
            }
        }
        const int16_t angleCode = static_cast<int16_t>(c.bytes[11] | c.bytes[12] << 8);
        EXPECT_EQ(read.angles[0], static_cast<float>(angleCode) / 2048.0f);
    }
    uint8_t shortPayload[kLooseObjectPayloadSize - 1] = {};
    int16_t id = 0;
    LooseObjectState state;
    EXPECT_FALSE(WriteLooseObjectPayload(1, state, shortPayload, sizeof shortPayload));
    EXPECT_FALSE(ReadLooseObjectPayload(shortPayload, sizeof shortPayload, id, state));
}

// The collision world with a cone on the floor and remote cars in slots 1 and 5: the messages of another
// machine arrive through the game's dispatcher as they do from the network.
class LooseObjectMessageTest : public CollisionWorldTest {
protected:
    void SetUp() override {
        CollisionWorldTest::SetUp();
        Floor(-0.05f);
        Movable("CONE01", 0.0f, -0.05f, -12.0f);
        BuildWorld();
    }

    void TearDown() override {
        gReplayController.state = replayState_;
        gPlayerFile.damageMultiplier.value = multiplier_;
        gDynMan.player = player_;
        gQueue2.Reset();
        CollisionWorldTest::TearDown();
    }

    // A state message of the kind (0 cone .. 5 part) for record id, as the sender in slot 1 posts it.
    static GameMessage StateOf(int32_t kind, int16_t id, const LooseObjectState& state, int length = 29,
                               int slot = 1) {
        GameMessage message;
        EXPECT_TRUE(message.SetHeader(kMessageObjectState, kind + 1, length, slot, state.time, 0, 3));
        EXPECT_TRUE(WriteLooseObjectPayload(id, state, message.payload, GameMessage::kPayloadSize));
        return message;
    }

    static LooseObjectState At(float t, float x, float y, float z) {
        LooseObjectState state;
        state.time = t;
        state.position[0] = x;
        state.position[1] = y;
        state.position[2] = z;
        state.velocity[2] = -3.0f;
        return state;
    }

    const int replayState_ = gReplayController.state;
    const int multiplier_ = gPlayerFile.damageMultiplier.value;
    VehicleSlot* const player_ = gDynMan.player;
};

// A received state sets the cone moving from there; hostile or stray messages change nothing.
TEST_F(LooseObjectMessageTest, AReceivedStateSetsAnObjectMovingAndBadOnesAreIgnored) {
    Car(1, kControlRemote, 20.0f, 0.0f, 0.0f, 0.0f);
    LooseObject& cone = gLooseObjectMan.Record(LooseObject::kKindCone, 0);
    const Vec3d stood = cone.body->body.position;
    const LooseObjectState state = At(1.0f, 2.0f, 0.5f, -12.0f);

    struct Bad {
        const char* name;
        GameMessage message;
    };
    GameMessage noCar = StateOf(LooseObject::kKindCone, 0, state, 29, 104);
    GameMessage localSender = StateOf(LooseObject::kKindCone, 0, state, 29, 7); // slot 7 holds no remote car
    GameMessage shortOne = StateOf(LooseObject::kKindCone, 0, state, 28);
    GameMessage negative = StateOf(LooseObject::kKindCone, -1, state);
    GameMessage beyond = StateOf(LooseObject::kKindCone, 1, state); // one cone only
    GameMessage farBeyond = StateOf(LooseObject::kKindPart, 30000, state);
    const Bad bad[] = {{"slot 104", noCar},          {"not a remote car", localSender},
                       {"28 bytes", shortOne},       {"negative id", negative},
                       {"past the records", beyond}, {"far past the records", farBeyond}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        GameMessage message = b.message;
        message.Dispatch();
        EXPECT_EQ(cone.activeIndex, -1);
        EXPECT_EQ(cone.body->body.position, stood);
        EXPECT_EQ(gLooseObjectMan.ActiveCount(), 1); // the car
    }

    // A cone taken out of the world earlier (hidden far away) is seen again where the state puts it, and its
    // sweep starts there.
    cone.body->removed = 1;
    cone.instance->SetEnabled(0, 0, 0, 0);
    cone.body->lastCentre = Vec3d(1e9, 1e9, 1e9);
    GameMessage good = StateOf(LooseObject::kKindCone, 0, state);
    good.Dispatch();
    int32_t shown = 0;
    cone.instance->GetEnabled(&shown, nullptr);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(cone.body->lastCentre, cone.body->body.position);
    EXPECT_GE(cone.activeIndex, 0);
    EXPECT_NEAR(cone.body->body.position.x, 2.0, 1e-6);
    EXPECT_NEAR(cone.instance->position.x, 2.0f, 1e-6f);
    EXPECT_NEAR(cone.body->body.velocity.z, -3.0, 1e-6);
    EXPECT_EQ(cone.body->lastTime, 1.0f);
    EXPECT_EQ(cone.body->restSince, 101.0f);
    // It is simulated here from then on: it falls to the floor and slides on.
    Frames(10);
    EXPECT_LT(cone.body->body.position.z, -12.1);
    EXPECT_LT(cone.body->body.position.y, 0.5);
}

// A state for wheel record 5 names slot 1's right front tyre: the record takes that tyre's mesh, the tyre
// comes off the car and the wheel moves off with the state. A second state for the wheel, now active,
// takes it off again (nothing more to do) and moves it anew.
TEST_F(LooseObjectMessageTest, AReceivedCarPartStateTakesThePartOffItsCar) {
    Vehicle& car = Car(1, kControlRemote, 0.0f, 0.0f, 0.0f, 0.0f);
    const VehiclePart& tyre = car.geometry.parts[1];
    ASSERT_NE(tyre.instance, nullptr);
    ASSERT_NE(tyre.attached, 0);
    LooseObject& wheel = gLooseObjectMan.Record(LooseObject::kKindWheel, 5);
    ASSERT_EQ(wheel.activeIndex, -1);

    GameMessage first = StateOf(LooseObject::kKindWheel, 5, At(2.0f, -1.0f, 0.4f, -3.0f));
    first.Dispatch();
    EXPECT_EQ(tyre.attached, 0);
    EXPECT_EQ(tyre.instance->parent, nullptr);
    EXPECT_EQ(car.damageState, Vehicle::kDamageWheelLost);
    EXPECT_EQ(wheel.instance, tyre.instance);
    EXPECT_GE(wheel.activeIndex, 0);
    EXPECT_GT(wheel.body->probeCount, 1) << "the tyre's probes were built";
    // It lives as long as the sender lets its own live.
    EXPECT_EQ(wheel.body->expireTime, 2.0f + gPlayerFile.partsDuration.value);
    EXPECT_NEAR(tyre.instance->position.z, -3.0f, 1e-6f);

    GameMessage second = StateOf(LooseObject::kKindWheel, 5, At(2.5f, -1.0f, 0.4f, -6.0f));
    second.Dispatch();
    EXPECT_EQ(tyre.attached, 0);
    EXPECT_NEAR(wheel.body->body.position.z, -6.0, 1e-6);
    EXPECT_EQ(wheel.body->lastTime, 2.5f);
    EXPECT_GE(wheel.activeIndex, 0);

    // A state for a part of an empty slot names no mesh: ignored.
    LooseObject& other = gLooseObjectMan.Record(LooseObject::kKindWing, 2 * 9);
    GameMessage orphan = StateOf(LooseObject::kKindWing, 2 * 9, At(3.0f, 0.0f, 0.4f, 0.0f));
    orphan.Dispatch();
    EXPECT_EQ(other.activeIndex, -1);
}

// Messages a contact made (dirty) go to the network; while the replay records, a once-a-second snapshot of
// every moving object and a body coming to rest are posted local-only: recorded, never sent.
TEST_F(LooseObjectMessageTest, SnapshotsWhileRecordingAreLocalOnly) {
    gReplayController.state = ReplayController::kRecording;
    gLooseObjectMan.lastBroadcast = 0.0f;
    LooseObject& cone = gLooseObjectMan.Record(LooseObject::kKindCone, 0);
    gClock.sessionTime = 0.5;
    cone.ApplyState(At(0.5f, 0.0f, 0.3f, -12.0f));
    const auto posted = [] {
        std::vector<GameMessage> found;
        for (int i = 0; i < gQueue2.Count(); ++i) {
            if (gQueue2.At(i).Class() == kMessageObjectState && gQueue2.At(i).Subtype() == 1) {
                found.push_back(gQueue2.At(i));
            }
        }
        return found;
    };
    gQueue2.Reset();
    gLooseObjectMan.Frame(0.6f); // within the second since the last snapshot: nothing to post
    EXPECT_TRUE(posted().empty());
    gLooseObjectMan.Frame(1.1f);
    std::vector<GameMessage> snapshot = posted();
    ASSERT_EQ(snapshot.size(), 1u);
    EXPECT_TRUE(snapshot[0].IsLocalOnly());
    EXPECT_EQ(snapshot[0].Length(), kLooseObjectPayloadSize);
    EXPECT_EQ(snapshot[0].time, cone.body->lastTime);
    EXPECT_EQ(gLooseObjectMan.lastBroadcast, 1.1f);

    gQueue2.Reset();
    cone.dirty = 1;
    gLooseObjectMan.Frame(1.2f);
    std::vector<GameMessage> sent = posted();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].IsLocalOnly());
    EXPECT_EQ(cone.dirty, 0);
}

// The cars' parts state (2/2) and the wing's state (1/5) of a car whose front wing broke off on one
// machine reach another, where the car is remote: there the wing comes off that car and lies where the
// sender's lies, and the car shows the sender's packed state. The packed record itself carries no part
// flags: the wing's own state is what takes it off.
TEST_F(LooseObjectMessageTest, AWingThatBrokeOffReachesAnotherMachine) {
    Vehicle& sender = Car(1, kControlAI, 20.0f, 0.0f, 0.0f, 0.0f);
    Vehicle& car = Car(5, kControlAI, 0.0f, 0.0f, 0.0f, 0.0f);
    gDynMan.player = &gDynMan.slots[1];
    car.damage.frontWingRandom = 2.0f;
    gPlayerFile.damageMultiplier.value = 100;
    car.geometry.partsStateTime = -10.0f;
    gQueue2.Reset();
    const float blow[3] = {0.0f, 0.0f, 12000.0f};
    car.ApplyImpactDamage(car.frontWingPoint, blow, 12000.0f);
    ASSERT_EQ(car.geometry.parts[VehicleGeometry::kFrontWing].attached, 0);
    gLooseObjectMan.Frame(static_cast<float>(gClock.sessionTime));
    // Smoking from the blow: the packed state takes its full 18 bytes.
    car.geometry.smoke.sources[VehicleSmokeState::kBlackSmoke].intensity = 0.5f;
    car.SendPartsState();
    std::vector<GameMessage> wire;
    for (int i = 0; i < gQueue2.Count(); ++i) {
        const GameMessage& message = gQueue2.At(i);
        if (!message.IsLocalOnly()) {
            wire.push_back(message);
        }
    }
    const LooseObject& record = gLooseObjectMan.PartRecord(5, VehicleGeometry::kFrontWing);
    const Vec3d lying = record.body->body.position;

    // The other machine: the same cars, driven from elsewhere, the wing still on.
    car.RepairBodywork();
    ASSERT_NE(car.geometry.parts[VehicleGeometry::kFrontWing].attached, 0);
    ASSERT_EQ(record.activeIndex, -1);
    std::memset(car.geometry.partsState, 0xAA, sizeof car.geometry.partsState);
    sender.control = kControlRemote;
    car.control = kControlRemote;
    gDynMan.player = nullptr;
    gQueue2.Reset();
    int wings = 0;
    int partsStates = 0;
    for (GameMessage& message : wire) {
        wings += message.Class() == kMessageObjectState && message.Subtype() == LooseObject::kKindWing + 1;
        if (message.Class() == kMessageVehicleEvent && message.Subtype() == 2 && message.Slot() == 5) {
            EXPECT_EQ(message.Length(), VehicleGeometry::kPartsStateSize);
            ++partsStates;
        }
        message.Dispatch();
    }
    ASSERT_EQ(wings, 1);
    ASSERT_EQ(partsStates, 1);
    EXPECT_EQ(car.geometry.parts[VehicleGeometry::kFrontWing].attached, 0);
    EXPECT_EQ(car.geometry.parts[VehicleGeometry::kFrontWing].instance->parent, nullptr);
    EXPECT_GE(record.activeIndex, 0);
    EXPECT_NEAR(record.body->body.position.x, lying.x, 1.0 / 128.0);
    EXPECT_NEAR(record.body->body.position.z, lying.z, 1.0 / 128.0);
    EXPECT_EQ(car.downforce, car.bodyDownforce);
    uint8_t expected[VehicleGeometry::kPartsStateSize] = {};
    for (const GameMessage& message : wire) {
        if (message.Class() == kMessageVehicleEvent && message.Subtype() == 2) {
            std::memcpy(expected, message.payload, static_cast<size_t>(message.Length()));
        }
    }
    EXPECT_EQ(std::memcmp(car.geometry.partsState, expected, sizeof expected), 0);
}

// The replay of a session in which a car knocks the cone away shows the cone where the recording had it,
// moving from its place; when the viewer is done every mesh is back at its body's own pose.
TEST_F(LooseObjectMessageTest, TheReplayShowsTheConeMovingAsRecorded) {
    TempDir files;
    ReplayData recording;
    recording.SetTempFileName(files.File("rec.tmp").c_str());
    ASSERT_TRUE(recording.Open(files.File("out.Vcr").c_str(), true));
    recording.Reset();
    gReplayController.state = ReplayController::kRecording;
    gLooseObjectMan.lastBroadcast = 0.0f;

    LooseObject& cone = gLooseObjectMan.Record(LooseObject::kKindCone, 0);
    Vehicle& car = Car(2, kControlAI, 0.0f, 0.0f, 0.0f, 12.0f);
    struct Seen {
        float time;
        float position[3];
    };
    std::vector<Seen> recorded;
    for (int frame = 0; frame < 40 * 4; ++frame) {
        Frames(1);
        if (cone.activeIndex >= 0) {
            car.brake = 1.0f;
        }
        const float t = static_cast<float>(gClock.sessionTime);
        for (int i = 0; i < gQueue2.Count(); ++i) {
            int32_t kind = 0;
            int id = 0;
            LooseObjectState state;
            if (DecodeLooseObjectMessage(gQueue2.At(i), kind, id, state) && kind == LooseObject::kKindCone) {
                recorded.push_back({state.time, {state.position[0], state.position[1], state.position[2]}});
            }
        }
        recording.RecordFrame(gQueue2, gDynMan.slots, t);
        gQueue2.Reset();
    }
    ASSERT_TRUE(recording.SaveRecording(true));
    ASSERT_GE(recorded.size(), 3u) << "the cone was hit and posted on its way";
    gReplayController.state = ReplayController::kOff;

    // The live cone goes back to its place; the playback alone moves its mesh.
    gLooseObjectMan.Restart();
    const Vector3 home = cone.instance->position;
    ReplayData playback;
    playback.SetTempFileName(files.File("play.tmp").c_str());
    ASSERT_TRUE(playback.OpenPlaybackCopy(files.File("out.Vcr").c_str()));
    float travelled = 0.0f;
    int checked = 0;
    for (const Seen& seen : recorded) {
        if (seen.time < playback.windowStart || seen.time > playback.windowEnd) {
            continue;
        }
        playback.FillStateBuffers(seen.time);
        const Vector3& shown = cone.instance->position;
        // Between two recorded states the pose is interpolated; at one it is that state.
        if (playback.objects.Count() == 1 && playback.objects.At(0)->states.HasNewer() &&
            playback.objects.At(0)->states.older.time == seen.time) {
            EXPECT_NEAR(shown.x, seen.position[0], 1e-3f) << seen.time;
            EXPECT_NEAR(shown.y, seen.position[1], 1e-3f) << seen.time;
            EXPECT_NEAR(shown.z, seen.position[2], 1e-3f) << seen.time;
            ++checked;
        }
        travelled = std::fmax(travelled, std::fabs(shown.z - home.z));
    }
    EXPECT_GE(checked, 2);
    EXPECT_GT(travelled, 1.0f) << "the cone moved in the replay";

    gLooseObjectMan.PlaceForReplaySeek();
    EXPECT_NEAR(cone.instance->position.z, home.z, 1e-5f);
    EXPECT_NEAR(cone.instance->position.x, home.x, 1e-5f);
}

} // namespace
