/*
 * Packs a car's state into the 52-byte vehicle-state payload, unpacks it, and ties both to a
 * vehicle slot. To send, SendState paces the messages, WriteStateMessage collects the fields from
 * the vehicle and its geometry, and EncodeVehicleState packs them. To receive, StoreRemoteState
 * buffers a message, ExtrapolateRemote gives an eased state for a wanted time, and
 * ApplyStateMessage decodes a state and spreads it over graphics, sounds and vehicle. A slot's
 * sendTimer has two uses: the countdown to the next message where the slot sends, and the time of
 * the last applied state where it receives.
 */
#include "vehicle/vehicle_state_message.h"

#include <algorithm>
#include <cmath>

#include "core/check.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/state_quantiser.h"
#include "vehicle/dynman.h"
#include "vehicle/remote_spring.h"

namespace {

// A mask for wordA, while the constants below it that end in Bit are bit numbers for SetFlag and
// GetFlag.
constexpr uint32_t kRearLightBit = 1u << 7;
constexpr int kPartFlagBits = 14;
constexpr int kHornBit = 24;
constexpr int kHeadlightBit = 25;
constexpr int kBrakingBit = 26;
constexpr int kDriverBit = 27;
constexpr int kPitLaneBit = 31;
constexpr int kSlotCount = 104;
// The 7-bit viewed-slot field's value for "none".
constexpr int kViewedSlotNone = 127;

} // namespace

void EncodeVehicleState(const VehicleStateFields& fields, VehicleStateMsg& message) {
    // The rear light below is only OR-ed in, so a reused message must start fresh or an old light
    // bit would stay set.
    message = VehicleStateMsg();
    message.SetPose(fields.position, fields.angles);
    for (int i = 0; i < 4; ++i) {
        message.SetWheel(i, fields.wheelHeight[i], fields.wheelSpin[i]);
    }
    message.SetVelocity(fields.velocity);
    message.SetAngularVelocity(fields.angularVelocity);
    message.SetPlanarAccel(fields.acceleration);
    message.SetSteering(fields.steering);
    if (fields.rearLight) {
        message.wordA |= kRearLightBit;
    }
    message.SetGear(fields.gear);
    message.SetThrottle(fields.throttle);
    message.SetEngineSpeed(fields.engineSpeed);
    for (int bit = 0; bit < kPartFlagBits; ++bit) {
        message.SetFlag(bit, (fields.partFlags >> bit) & 1u);
    }
    const bool viewed = fields.viewedSlot >= 0 && fields.viewedSlot < kSlotCount;
    message.SetViewerSlot(viewed ? fields.viewedSlot : kViewedSlotNone);
    message.SetLevel3(fields.tractionLevel);
    message.SetFlag(kHornBit, fields.horn);
    message.SetFlag(kHeadlightBit, fields.headlights);
    message.SetFlag(kBrakingBit, fields.braking);
    message.SetFlag(kDriverBit, fields.driverPresent);
    message.SetControlState(fields.controlState);
    message.SetFlag(kPitLaneBit, fields.inPitLane);
}

void DecodeVehicleState(const VehicleStateMsg& message, VehicleStateFields& fields) {
    message.GetPose(fields.position, fields.angles);
    for (int i = 0; i < 4; ++i) {
        message.GetWheel(i, fields.wheelHeight[i], fields.wheelSpin[i]);
    }
    message.GetVelocity(fields.velocity);
    message.GetAngularVelocity(fields.angularVelocity);
    message.GetPlanarAccel(fields.acceleration);
    fields.steering = message.GetSteering();
    fields.rearLight = (message.wordA & kRearLightBit) != 0;
    fields.gear = message.GetGear();
    fields.throttle = message.GetThrottle();
    fields.engineSpeed = message.GetEngineSpeed();
    // Cleared first because the loop only sets bits and the caller's fields may hold an earlier
    // state.
    fields.partFlags = 0;
    for (int bit = 0; bit < kPartFlagBits; ++bit) {
        if (message.GetFlag(bit)) {
            fields.partFlags = static_cast<uint16_t>(fields.partFlags | (1u << bit));
        }
    }
    const int viewed = message.GetViewerSlot();
    fields.viewedSlot = viewed < kSlotCount ? viewed : VehicleStateFields::kNoViewedSlot;
    fields.tractionLevel = message.GetLevel3();
    fields.horn = message.GetFlag(kHornBit);
    fields.headlights = message.GetFlag(kHeadlightBit);
    fields.braking = message.GetFlag(kBrakingBit);
    fields.driverPresent = message.GetFlag(kDriverBit);
    fields.controlState = message.GetControlState();
    fields.inPitLane = message.GetFlag(kPitLaneBit);
}

bool WriteVehicleStatePayload(const VehicleStateFields& fields, uint8_t* payload, size_t size) {
    VehicleStateMsg message;
    EncodeVehicleState(fields, message);
    return message.Write(payload, size);
}

bool ReadVehicleStatePayload(const uint8_t* payload, size_t size, VehicleStateFields& fields) {
    VehicleStateMsg message;
    if (!message.Read(payload, size)) {
        return false;
    }
    DecodeVehicleState(message, fields);
    return true;
}

void VehicleSlot::WriteStateMessage(GameMessage& message) const {
    VARONDA_ASSERT(slotNumber >= 0 && slotNumber < kSlotCount, "a numbered slot");
    message.SetHeader(kMessageObjectState, 0, VehicleStateFields::kPayloadSize, slotNumber,
                      static_cast<float>(gClock.sessionTime), 0, gSession.sessionType);
    const Vehicle& car = vehicle;
    const VehicleGeometry& geometry = car.geometry;
    VehicleStateFields fields;
    for (int i = 0; i < 3; ++i) {
        fields.position[i] = geometry.placedPosition[i];
        fields.velocity[i] = car.velocity[i];
        fields.angularVelocity[i] = car.angularVelocity[i];
        fields.acceleration[i] = car.acceleration[i];
    }
    fields.angles = geometry.placedAngles;
    for (int i = 0; i < Vehicle::kWheelCount; ++i) {
        // heightReference turns the stored height into the car-frame height the message carries,
        // which ApplyStateMessage hands to SetWheelPose as it is.
        fields.wheelHeight[i] = geometry.wheelHeight[i] + geometry.heightReference;
        fields.wheelSpin[i] = car.wheels[i].spinRate;
    }
    fields.steering = car.steering;
    fields.rearLight = geometry.rearLight != 0;
    fields.gear = car.gear;
    fields.throttle = car.throttle;
    fields.engineSpeed = car.engineSpeed;
    for (int part = 0; part < kPartCount; ++part) {
        if (geometry.IsPartAttached(part)) {
            fields.partFlags = static_cast<uint16_t>(fields.partFlags | (1u << part));
        }
    }
    fields.viewedSlot =
        gDynMan.viewed != nullptr ? gDynMan.viewed->slotNumber : VehicleStateFields::kNoViewedSlot;
    fields.tractionLevel = car.tractionLevel;
    fields.horn = car.horn != 0;
    fields.headlights = geometry.headlight != 0;
    fields.braking = car.brake > 0.01f;
    fields.driverPresent = geometry.driverPresent != 0;
    fields.controlState = GetSenderControlState();
    fields.inPitLane = car.pit.inPitLane != 0;
    WriteVehicleStatePayload(fields, message.payload, GameMessage::kPayloadSize);
}

// Posts the state and parts messages of a locally driven or AI car. In a multiplayer session a
// running timer holds back both; in other sessions the timer is not touched and each call posts.
void VehicleSlot::SendState() {
    if (vehicle.control != kControlLocal && vehicle.control != kControlAI) {
        return;
    }
    if (gSession.IsMultiplayer()) {
        // A timer below 0 counts as due now, and no wait can exceed 5 s whatever the timer held.
        sendTimer = std::clamp(sendTimer, 0.0f, 5.0f) - static_cast<float>(gClock.frameTime);
        if (sendTimer > 0.0f) {
            return;
        }
        // Late by more than a horizon (a stalled frame): the next message is due at once.
        const float horizon = PredictionHorizon(-1.0f);
        // Adding the remainder keeps the average rate. With a horizon of 0.1 s, a timer of 0.01 s
        // and a frame of 0.03 s the timer is at -0.02, so the next wait is 0.08 s instead of 0.1
        // s.
        sendTimer = std::max(horizon + sendTimer, -horizon);
    }
    if (gSession.headless) {
        // Headless the frame does not present the car (Vehicle::UpdatePresentation): its pose, wheels and
        // lights are brought to this frame's time for the message.
        vehicle.Present(static_cast<float>(gClock.sessionTime));
    }
    WriteStateMessage(*gQueue2.Post());
    vehicle.SendPartsState();
}

void VehicleSlot::ApplyStateMessage(const GameMessage& message, float t) {
    VehicleStateFields fields;
    // The length that arrived is checked by itself, since the size given to the reader is the
    // fixed payload capacity, the same for each message; it could not reveal a short one.
    if (message.Length() < VehicleStateFields::kPayloadSize ||
        !ReadVehicleStatePayload(message.payload, GameMessage::kPayloadSize, fields)) {
        return;
    }
    // A cleared slot's send timer is 0: the first state applied to it changes no gear that was heard.
    const bool first = sendTimer == 0.0f;
    // Time since the last applied state, used to turn the wheels. A repeated t gives 0 and leaves
    // their angles alone; an earlier t gives a negative step and turns them back.
    const float dt = t - sendTimer;
    sendTimer = t;

    Vehicle& car = vehicle;
    VehicleGeometry& geometry = car.geometry;
    const Matrix3 matrix = EulerToMatrix(fields.angles);
    geometry.PlaceAttachPoint(fields.position, fields.angles, matrix);

    const float steering = std::clamp(fields.steering, -1.0f, 1.0f);
    geometry.steering = steering;
    const float steerAngle = geometry.maxSteerAngle * steering;
    for (int i = 0; i < Vehicle::kWheelCount; ++i) {
        const float spinAngle = geometry.wheelSpinAngle[i] + dt * fields.wheelSpin[i];
        geometry.SetWheelPose(i, fields.wheelHeight[i], spinAngle, i < 2 ? steerAngle : 0.0f);
    }

    VehicleSoundState& sounds = car.sounds;
    for (int i = 0; i < 3; ++i) {
        sounds.position[i] = fields.position[i];
        sounds.velocity[i] = fields.velocity[i];
    }
    sounds.orientation = matrix;
    sounds.engineSpeed = fields.engineSpeed;
    sounds.throttle = fields.throttle;
    geometry.rearLight = fields.rearLight ? 1 : 0;

    // A remote car also takes motion, engine, wheel spin and pit state into the vehicle. A replay
    // car takes orientation and acceleration, and its wheel spin goes to the geometry as blur. A
    // car under another control gets just the steps common to both.
    if (car.control == kControlRemote) {
        car.steering = steering;
        // Read before SetKinematicState, which is given the new gear; the shift sound needs both.
        const int before = car.gear;
        car.SetKinematicState(fields.position, fields.angles, matrix, fields.velocity, fields.angularVelocity,
                              fields.acceleration, fields.gear);
        // Its gear changes on the other machine are heard here.
        if (!first) {
            car.PlayShiftSound(before, car.gear);
        }
        car.SetEngineState(fields.engineSpeed, 0.5f, fields.throttle);
        for (int i = 0; i < Vehicle::kWheelCount; ++i) {
            car.wheels[i].spinRate = fields.wheelSpin[i];
        }
        car.pit.inPitLane = fields.inPitLane ? 1 : 0;
        // Parts change rarely; re-applying them costs mesh work, so only every 15 s.
        if (std::fabs(t - partFlagsTime) > kPartFlagsInterval) {
            // The test above takes the absolute difference so that a time that jumped back by more
            // than the interval also passes; otherwise the parts would wait until t had caught up.
            partFlagsTime = t;
            for (int part = 0; part < kPartCount; ++part) {
                geometry.SetPartAttached(part, ((fields.partFlags >> part) & 1u) == 0);
            }
        }
    } else if (car.control == kControlReplay) {
        car.SetOrientationAndAcceleration(matrix, fields.acceleration);
        for (int i = 0; i < Vehicle::kWheelCount; ++i) {
            geometry.SetWheelBlur(i, fields.wheelSpin[i]);
        }
        for (int part = 0; part < kPartCount; ++part) {
            geometry.SetPartAttached(part, ((fields.partFlags >> part) & 1u) == 0);
        }
    }

    const uint8_t driverPresent = fields.driverPresent ? 1 : 0;
    // SetViewMode gets the mode the geometry already has. It is called only when the driver's
    // presence changed, with the new presence stored first.
    if (driverPresent != geometry.driverPresent) {
        geometry.driverPresent = driverPresent;
        geometry.SetViewMode(geometry.viewMode);
    }
    geometry.brakeLight = fields.braking ? 1 : 0;
    geometry.headlight = fields.headlights ? 1 : 0;

    SetRemoteFlags(fields.controlState);
    remoteViewedSlot = static_cast<uint16_t>(fields.viewedSlot);
    car.horn = fields.horn ? 1 : 0;
    car.tractionLevel = fields.tractionLevel;
}

bool VehicleSlot::StoreRemoteState(const GameMessage& message) {
    return remoteState.Receive(message);
}

// Null until a first state was accepted, so callers must test the result. The pointer refers to
// the slot's own buffer and shows its later changes.
const VehicleStateBuffer* VehicleSlot::RemoteVehicleState() const {
    return remoteState.HasNewer() ? &remoteState : nullptr;
}

bool VehicleSlot::ExtrapolateRemote(float t, GameMessage& out) {
    // The prediction is eased by the slot's spring before the ground check, so that the shown car never
    // sinks into the road.
    if (!remoteState.Predict(t, out, vehicle.GroundClearance(), false)) {
        return false;
    }
    // Predict has already kept its result as the older sample, so this easing does not enter the
    // next blend.
    SmoothRemotePosition(index, t, out);
    VehicleStateBuffer::KeepAboveGround(out, vehicle.GroundClearance());
    return true;
}

// Time (s) between two states of this car; a base of 0 or less stands for the session's interval.
// SendState uses it as the send spacing. With a base of 0.1 s a standing car gets 0.225 s, at 10
// mph 0.175 s, and from 25 mph on 0.1 s.
float VehicleSlot::PredictionHorizon(float base) const {
    float b = base > 0.0f ? base : gSession.stateInterval;
    const float* v = vehicle.velocity;
    // Miles per hour.
    const float speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) * 2.2369363f;
    if (speed < 25.0f) {
        b *= 2.25f - 0.05f * speed;
    }
    // Applied before the clamp: 0.1 s for a standing car outside the world becomes 0.9 s and is
    // cut to 0.5 s.
    if ((flags & kFlagInWorld) == 0) {
        b *= 4.0f;
    }
    return std::clamp(b, 0.0f, 0.5f);
}
