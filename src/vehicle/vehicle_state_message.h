#pragma once

#include <cstddef>
#include <cstdint>

#include "core/math_helpers.h"

struct VehicleStateMsg;

// The content of a vehicle-state message (class 1, subtype 0): the 52-byte snapshot of a car that local and
// AI cars post, the replay records and remote machines and replay playback apply. Values as the car holds
// them: m, m/s, m/s^2, rad, rad/s.
struct VehicleStateFields {
    static constexpr int kPayloadSize = 52;
    // Viewed slot of a message that names none (a received 7-bit value of 104 or more reads as this).
    static constexpr int kNoViewedSlot = 255;
    // The control state every sender writes.
    static constexpr int kSenderControlState = 5;
    static constexpr int kPartCount = 14;

    float position[3] = {};
    EulerAngles angles = {0.0f, 0.0f, 0.0f};
    float wheelHeight[4] = {}; // car frame
    float wheelSpin[4] = {};
    float velocity[3] = {};        // world
    float angularVelocity[3] = {}; // car frame
    float acceleration[3] = {};    // world; y is not carried and reads 0
    float steering = 0.0f;         // -1..1
    bool rearLight = false;
    int gear = 0; // -1 reverse .. 14
    float throttle = 0.0f;
    float engineSpeed = 0.0f;
    // Bit i: graphics part i attached.
    uint16_t partFlags = 0;
    int viewedSlot = kNoViewedSlot;
    float tractionLevel = 0.0f; // 0..1
    bool horn = false;
    bool headlights = false;
    bool braking = false;
    bool driverPresent = false;
    int controlState = kSenderControlState;
    bool inPitLane = false;
};

// Fields to their fixed-point codes and back. Out-of-range values saturate as the codes allow; steering,
// throttle and traction level are the producer's to keep in range. A viewed slot outside 0..103 is sent as
// 127 and read as kNoViewedSlot.
void EncodeVehicleState(const VehicleStateFields& fields, VehicleStateMsg& message);
void DecodeVehicleState(const VehicleStateMsg& message, VehicleStateFields& fields);
// The same straight to and from the little-endian payload; false, touching nothing, when size is below 52.
bool WriteVehicleStatePayload(const VehicleStateFields& fields, uint8_t* payload, size_t size);
bool ReadVehicleStatePayload(const uint8_t* payload, size_t size, VehicleStateFields& fields);
