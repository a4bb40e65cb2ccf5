/*
 * Carries the motion of loose bodies between the simulation and game messages. PostState rounds a
 * body's state to fixed-point codes and queues it; DecodeLooseObjectMessage reverses that for two
 * receivers, of which ApplyStateMessage moves the simulated body and ApplyReplayPose only the
 * drawn instance. A car's part is bound to its instance before ApplyState, because ApplyState
 * places whatever instance the record holds. The dirty flag decides whether a posted state goes to
 * every machine or stays local.
 */
#include "vehicle/loose_object_messages.h"

#include <algorithm>
#include <cmath>

#include "core/byte_io.h"
#include "core/check.h"
#include "engine/instance.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/plrfile.h"
#include "game/state_quantiser.h"
#include "vehicle/dynman.h"
#include "vehicle/loose_objects.h"

namespace {

// Each limit times its scale stays below 32767, so the rounded code fits 16 bits: 15.999 x 2048 =
// 32765.95, while 511.98 x 64 and 255.99 x 128 both give 32766.72.
constexpr float kAngleScale = 2048.0f;
constexpr float kAngleLimit = 15.999f;
constexpr float kVelocityScale = 64.0f;
constexpr float kVelocityLimit = 511.98f;
constexpr float kTurnScale = 128.0f;
constexpr float kTurnLimit = 255.99f;
// Positions are read in steps of 1/128, so a signed 24-bit field spans about -65536 to 65536.
constexpr float kPositionStep = 128.0f;
constexpr int16_t kLargestCode = 32767;

// value x scale rounded to the nearest integer (ties to even), +-32767 beyond the limit; NaN gives 0.
int16_t Saturated(float value, float scale, float limit) {
    if (value > limit) {
        return kLargestCode;
    }
    if (value < -limit) {
        return -kLargestCode;
    }
    // NaN fails both comparisons above and reaches this test; converting it to an integer would be
    // undefined.
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<int16_t>(std::nearbyint(value * scale));
}

// Moves bit 23 into the sign bit and back down: 0xFFFFFF becomes 0xFFFFFF00, which is -256, and
// then -1.
int32_t SignExtended24(uint32_t field) {
    return static_cast<int32_t>(field << 8) >> 8;
}

} // namespace

// Writes the id in 2 bytes, three position fields of 3 bytes and nine 16-bit codes, 29 bytes in
// all, in the order ReadLooseObjectPayload takes them. The state's time is not among them; it
// travels in the message header.
bool WriteLooseObjectPayload(int16_t id, const LooseObjectState& state, uint8_t* out, size_t size) {
    if (out == nullptr || size < static_cast<size_t>(kLooseObjectPayloadSize)) {
        return false;
    }
    ByteWriter w(out, size);
    w.I16(id);
    for (float p : state.position) {
        w.U24(static_cast<uint32_t>(PositionField24(p)) & 0xFFFFFFu);
    }
    for (float a : state.angles) {
        w.I16(Saturated(a, kAngleScale, kAngleLimit));
    }
    for (float v : state.velocity) {
        w.I16(Saturated(v, kVelocityScale, kVelocityLimit));
    }
    for (float t : state.angularVelocity) {
        w.I16(Saturated(t, kTurnScale, kTurnLimit));
    }
    return w.Ok();
}

// Values come back rounded: a velocity of 1.51 is sent as 97 (from 96.64) and read as 1.515625.
// When the size check refuses the input, id and state are untouched.
bool ReadLooseObjectPayload(const uint8_t* in, size_t size, int16_t& id, LooseObjectState& state) {
    if (in == nullptr || size < static_cast<size_t>(kLooseObjectPayloadSize)) {
        return false;
    }
    ByteReader r(in, size);
    id = r.I16();
    for (float& p : state.position) {
        p = static_cast<float>(SignExtended24(r.U24())) / kPositionStep;
    }
    for (float& a : state.angles) {
        a = static_cast<float>(r.I16()) / kAngleScale;
    }
    for (float& v : state.velocity) {
        v = static_cast<float>(r.I16()) / kVelocityScale;
    }
    for (float& t : state.angularVelocity) {
        t = static_cast<float>(r.I16()) / kTurnScale;
    }
    return r.Ok();
}

bool DecodeLooseObjectMessage(const GameMessage& message, int32_t& kind, int& id, LooseObjectState& state) {
    const int subtype = message.Subtype();
    if (message.Class() != kMessageObjectState || subtype < kFirstLooseObjectSubtype ||
        subtype > kLastLooseObjectSubtype) {
        return false;
    }
    // Only the bytes the header claims were received; a shorter message is no state.
    const size_t length = static_cast<size_t>(std::min(message.Length(), GameMessage::kPayloadSize));
    int16_t record = 0;
    if (!ReadLooseObjectPayload(message.payload, length, record, state)) {
        return false;
    }
    state.time = message.time;
    // PostState sends kind + 1 as the subtype, so the two must change together.
    kind = subtype - 1;
    id = record;
    return true;
}

void LooseObject::PostState() {
    if (!IsBody() || body == nullptr) {
        return;
    }
    const bool wasDirty = dirty != 0;
    // Cleared with each post, so one contact is sent to every machine once; the next post is local
    // unless dirty was set again.
    dirty = 0;
    const RigidBody& rigid = body->body;
    LooseObjectState state;
    const Vec3d angles = rigid.orientation.EulerAngles();
    const double values[4][3] = {{rigid.position.x, rigid.position.y, rigid.position.z},
                                 {angles.x, angles.y, angles.z},
                                 {rigid.velocity.x, rigid.velocity.y, rigid.velocity.z},
                                 {rigid.angularVelocity.x, rigid.angularVelocity.y, rigid.angularVelocity.z}};
    for (int k = 0; k < 3; ++k) {
        state.position[k] = static_cast<float>(values[0][k]);
        state.angles[k] = static_cast<float>(values[1][k]);
        state.velocity[k] = static_cast<float>(values[2][k]);
        state.angularVelocity[k] = static_cast<float>(values[3][k]);
    }
    const VehicleSlot* player = gDynMan.player;
    const int slot = player != nullptr && player->slotNumber >= 0 ? player->slotNumber : 0;
    // A change a contact made goes to every machine; a snapshot or a body coming to rest only to the
    // replay.
    GameMessage* message = gQueue2.Post();
    message->SetHeader(kMessageObjectState, kind + 1, kLooseObjectPayloadSize, slot, body->lastTime,
                       wasDirty ? 0 : kMessageLocalOnly, gSession.SessionType());
    WriteLooseObjectPayload(id, state, message->payload, GameMessage::kPayloadSize);
}

// The position is held in the record's centre, the instance, the rigid body and lastCentre; all
// are moved together so that drawing and simulation agree. A record without an instance still
// takes the motion.
void LooseObject::ApplyState(const LooseObjectState& state) {
    if (!IsBody() || body == nullptr) {
        return;
    }
    LooseBody& b = *body;
    b.lastTime = state.time;
    // Lies ahead of the state's time, so rest is counted from a later moment than the jump.
    b.restSince = state.time + LooseBody::kImpulseRestDelay;
    const Vec3d position(state.position[0], state.position[1], state.position[2]);
    const Vec3d angles(state.angles[0], state.angles[1], state.angles[2]);
    for (int k = 0; k < 3; ++k) {
        centre[k] = state.position[k];
    }
    if (instance != nullptr) {
        if (b.removed != 0) {
            // Taken out of the world earlier: it is seen and hit again.
            instance->SetEnabled(1, 1, 0, 0);
            b.removed = 0;
        }
        instance->SetPositionAndOrientation(state.position[0], state.position[1], state.position[2],
                                            state.angles[0], state.angles[1], state.angles[2]);
    }
    b.body.position = position;
    b.body.SetOrientation(angles);
    b.body.velocity = Vec3d(state.velocity[0], state.velocity[1], state.velocity[2]);
    b.body.SetAngularVelocity(
        Vec3d(state.angularVelocity[0], state.angularVelocity[1], state.angularVelocity[2]));
    // The sweep probe starts here, not where the body was before it jumped to the state.
    b.lastCentre = position;
    Activate();
}

void LooseObjectMan::DetachPartToWorld(int32_t kind, const PartPhysics& physics, int slot, int index,
                                       const LooseObjectState& state) {
    VARONDA_ASSERT(kind == LooseObject::kKindWheel || kind == LooseObject::kKindWing ||
                       kind == LooseObject::kKindPart,
                   "a wheel, wing or part");
    VARONDA_ASSERT(slot >= 0 && slot < kVehicleRecords, "slot index 0..103");
    VARONDA_ASSERT(index >= 0 && index < PartsPerCar(kind), "the part's index within its kind");
    if (bodies_[kind].empty()) {
        return;
    }
    const int part = FirstPartNumber(kind) + index;
    Instance* instance = gDynMan.slots[slot].vehicle.geometry.parts[part].instance;
    if (instance == nullptr) {
        return;
    }
    LooseObject& record = PartRecordOf(slot, part);
    record.body->expireTime = state.time + gPlayerFile.partsDuration.value;
    record.BindInstance(instance, true);
    record.body->SetPhysics(physics);
    record.ApplyState(state);
    // Makes the next PostState go to every machine rather than to the replay alone.
    record.dirty = 1;
}

void LooseObjectMan::ApplyStateMessage(const GameMessage& message) {
    int32_t kind = 0;
    int id = 0;
    LooseObjectState state;
    if (!DecodeLooseObjectMessage(message, kind, id, state)) {
        return;
    }
    LooseObject* record = FindRecord(kind, id);
    if (record == nullptr) {
        return;
    }
    // Ids below ReservedCount belong to car parts, numbered slot by slot: with 4 parts per car, id
    // 9 would be index 1 of slot 2. Other ids have no car to detach from and go straight to
    // ApplyState.
    if (id < ReservedCount(kind)) {
        const int slot = id / PartsPerCar(kind);
        const int part = FirstPartNumber(kind) + id % PartsPerCar(kind);
        Vehicle& car = gDynMan.slots[slot].vehicle;
        // Only a record that is not active gets an expiry time and a binding; states arriving
        // while it is active do not prolong its life here.
        if (record->activeIndex < 0) {
            Instance* instance = car.geometry.parts[part].instance;
            if (instance == nullptr) {
                return;
            }
            // The sender's part lives as long as the sender lets its own live.
            record->body->expireTime = state.time + gPlayerFile.partsDuration.value;
            record->BindInstance(instance, true);
        }
        car.DetachPart(part);
    }
    record->ApplyState(state);
}

// Moves only the drawn instance: the body's position, speeds and rest times keep their values. A
// part that is not loose is skipped, so a message cannot pull it off its car.
void LooseObjectMan::ApplyReplayPose(const GameMessage& message) {
    int32_t kind = 0;
    int id = 0;
    LooseObjectState state;
    if (!DecodeLooseObjectMessage(message, kind, id, state)) {
        return;
    }
    const LooseObject* record = FindRecord(kind, id);
    if (record == nullptr || record->instance == nullptr || !PartIsLoose(kind, id)) {
        return;
    }
    record->instance->SetPositionAndOrientation(state.position[0], state.position[1], state.position[2],
                                                state.angles[0], state.angles[1], state.angles[2]);
}

// Runs Frame at the current session time for the loose records of each body kind; a record's index
// in its list serves as its id.
void LooseObjectMan::PlaceForReplaySeek() {
    const float now = static_cast<float>(gClock.sessionTime);
    for (int32_t kind = 0; kind < kBodyKinds; ++kind) {
        std::vector<LooseObject>& list = bodies_[kind];
        for (size_t i = 0; i < list.size(); ++i) {
            if (PartIsLoose(kind, static_cast<int>(i))) {
                list[i].Frame(now);
            }
        }
    }
}
