#pragma once

#include <cstdint>

#include "game/game_message.h"

// Two vehicle-state samples of one car (class 1 messages: subtype 0 full states, subtype 7 compact states)
// and the state they give at any time. The network keeps one per remote car: received states go in with
// Receive and every 10th tick Predict gives the state the car shows. The replay keeps one per recorded
// car: the samples around the playback time go in with Insert, and Interpolate or Extrapolate give the
// state at the replay time. Produced states are full states with the source's header and the new time.
// Two fixed message slots; nothing allocates. Main thread only.
class VehicleStateBuffer {
public:
    static constexpr float kEmptyNewer = 1e38f;
    static constexpr float kEmptyOlder = -1e38f;
    // The last message time of an empty buffer, and the session of none.
    static constexpr float kNoMessage = -1e38f;
    static constexpr int kNoSession = 8;
    // A message this much older than the last one (s) means the sender's clock started again.
    static constexpr float kClockRestart = 5.0f;
    // Extrapolation reaches at most this far from its source (s).
    static constexpr float kMaxExtrapolation = 1.25f;
    // Samples further apart than this (s) are not blended.
    static constexpr float kMaxBlendSpan = 5.0f;
    // Horizontal speed (m/s, squared) beyond which two samples are a jump, not a motion: about 122 m/s.
    static constexpr float kJumpSpeedSquared = 14981.3857421875f;

    VehicleStateBuffer() { Reset(); }

    // Both samples empty, no last message, no session.
    void Reset();
    void Clear() { Reset(); }
    void ClearNewer();
    void ClearOlder();
    bool HasNewer() const { return newer.time != kEmptyNewer; }
    bool HasOlder() const { return older.time != kEmptyOlder; }

    // A state from the network. It is taken when it is newer than the last one, more than 5 s older (the
    // sender restarted its clock), the buffer is empty, or the session changed; a compact state is expanded
    // against the newer sample. A message that is no state of a known kind, or shorter than its kind, is
    // refused. True when taken.
    bool Receive(const GameMessage& message);
    // The state at t (s) for the network: the newer sample carried to t with gravity, blended from the
    // last state given when there is one; the result becomes the older sample. With keepAboveGround it is
    // kept at least clearance (m) above the ground. False without a newer sample.
    bool Predict(float t, GameMessage& out, float clearance, bool keepAboveGround);
    // Replay: keeps the samples that bracket t (s): a message at or before t becomes the older sample when
    // it is later than that; a message after t the newer sample when it is earlier than that.
    void Insert(float t, const GameMessage& message);
    // Replay: the state at t between the two samples. False unless both samples exist and are of one kind.
    bool Interpolate(float t, GameMessage& out) const;
    // Replay: a full state carried to t without gravity. False when source is no full state.
    bool Extrapolate(float t, const GameMessage& source, GameMessage& out) const;
    // Raises the state to clearance (m) above the session's ground under it when it lies lower; true when
    // raised. Never lowers.
    static bool KeepAboveGround(GameMessage& message, float clearance);

    // Time (s) of the last message taken by Receive.
    float lastTime = kNoMessage;
    // Session type of that message (header bits 24-26).
    int32_t sessionIndex = kNoSession;
    GameMessage newer;
    GameMessage older;

private:
    // The source carried to t: position by velocity and acceleration (and gravity), orientation by the
    // turn rates; every other field copied.
    static void CarryForward(float t, const GameMessage& source, GameMessage& out, float gravityFactor);
    // The state at t between full states a (earlier) and b (later).
    void Blend(float t, const GameMessage& a, const GameMessage& b, GameMessage& out) const;
};
