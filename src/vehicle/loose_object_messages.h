#pragma once

#include <cstddef>
#include <cstdint>

struct GameMessage;

// The state of a loose body as its state message carries it: session time (s), position (m, world), Euler
// angles (rad, x then y then z), velocity (m/s) and angular velocity (rad/s, world).
struct LooseObjectState {
    float time = 0.0f;
    float position[3] = {};
    float angles[3] = {};
    float velocity[3] = {};
    float angularVelocity[3] = {};
};

// The loose-object state message: class 1, subtype = body kind + 1 (1 cone .. 6 part), 29 payload bytes.
// Little-endian: i16 record id; three signed 24-bit positions (1/128 m); i16 angles x 2048; i16 velocities
// x 64; i16 angular velocities x 128. Values beyond a field's range saturate at +-32767 (the position at its
// 24-bit limit).
constexpr int kLooseObjectPayloadSize = 29;
constexpr int kFirstLooseObjectSubtype = 1;
constexpr int kLastLooseObjectSubtype = 6;

// Writes the payload into out (at least 29 bytes); false, writing nothing, when it is shorter.
bool WriteLooseObjectPayload(int16_t id, const LooseObjectState& state, uint8_t* out, size_t size);
// Reads a payload of size bytes; false when it is shorter than 29. The state's time is not in the payload.
bool ReadLooseObjectPayload(const uint8_t* in, size_t size, int16_t& id, LooseObjectState& state);

// A received or replayed message as the loose objects take it: body kind 0..5, record id and state (time
// from the header). False for another class, a subtype outside 1..6 or a payload shorter than it claims
// or than 29 bytes.
bool DecodeLooseObjectMessage(const GameMessage& message, int32_t& kind, int& id, LooseObjectState& state);
