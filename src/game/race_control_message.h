#pragma once

#include <cstdint>

struct GameMessage;

// The race-control messages: class 4 (race control and scoring), the pit messages of class 6 and the
// pit-entry sound 3/7. They are a wire format: the network relays them and the replay records and replays
// them, so every payload is written and read field by field, little-endian, in the order below. The
// writers fill a message (header and payload); the Post calls append it to the local queue (queue 2) with
// the current session type. The readers check the payload a message claims before anything uses it: a
// short payload, a non-finite number or a value outside its range refuses the message (false).
struct RaceControlMessage {
    // Class 4 subtypes.
    static constexpr int kRunningOrder = 7;
    static constexpr int kTimingLine = 8;
    static constexpr int kFlagsReset = 10;
    static constexpr int kFlagsMore = 11;
    static constexpr int kStartLights = 20;
    static constexpr int kRacePhase = 21;
    static constexpr int kStopGo = 23;
    static constexpr int kPenaltyServed = 24;
    static constexpr int kRetired = 26;
    static constexpr int kRejoined = 27;
    static constexpr int kDisqualified = 28;
    static constexpr int kPitTrafficOn = 33;
    static constexpr int kPitTrafficOff = 34;
    // Class 6 subtypes.
    static constexpr int kBodyworkRepaired = 0;
    static constexpr int kPitRequest = 1;
    // Class 3 subtype.
    static constexpr int kPitEntrySound = 7;

    static constexpr int kMaxCars = 104;
    static constexpr uint8_t kNoCar = 255;
    // Entries of one flag message; a longer list continues in 4/11 messages.
    static constexpr int kFlagsPerMessage = 16;
    // A flag entry is segment x 64 + state.
    static constexpr int kFlagStates = 64;
    static constexpr int kLastPhase = 8;
    static constexpr int kLastPitRequest = 4;
    // The three leader floats in front of the running order.
    static constexpr int kLeaderBytes = 12;
};

// 4/7: the leader's best lap and its splits at lines 1 and 2 (each -1 when there is none), then the slots
// in position order. count is 0..104; the slot bytes are as received (the reader does not judge them).
struct RunningOrderPayload {
    float leaderBest[3] = {-1.0f, -1.0f, -1.0f};
    uint8_t slots[RaceControlMessage::kMaxCars] = {};
    int32_t count = 0;
};

// 4/8: the elapsed lap time at the line (-1 when the lap is not timed), the line (0 finish, 1 and 2 the
// sector lines) and the laps completed before the crossing. The header time is the exact crossing time.
struct TimingLinePayload {
    float elapsed = -1.0f;
    int16_t line = 0;
    int16_t laps = 0;
};

// 4/10 and 4/11: up to 16 entries of segment x 64 + state.
struct FlagPayload {
    uint16_t entries[RaceControlMessage::kFlagsPerMessage] = {};
    int32_t count = 0;
};

// 4/20: session times (s) at which the first red light comes on and at which the lights go out.
struct StartLightsPayload {
    float lightsOn = 0.0f;
    float green = 0.0f;
};

// 4/21: the new race phase (0..8) and the new end of the timed span (s of session time).
struct RacePhasePayload {
    int32_t phase = 0;
    float time = 0.0f;
};

// Writers: header and payload of message; false when the payload would not fit (nothing sensible to send).
bool WriteRunningOrder(GameMessage& message, float time, const float (&leaderBest)[3], const uint8_t* slots,
                       int count, int sessionType);
bool WriteTimingLine(GameMessage& message, int slot, float crossingTime, const TimingLinePayload& payload,
                     int sessionType);
// One flag message (subtype 10 or 11) of at most 16 entries.
bool WriteFlags(GameMessage& message, int subtype, float time, const uint16_t* entries, int count,
                int sessionType);
bool WriteStartLights(GameMessage& message, float time, const StartLightsPayload& payload, int sessionType);
bool WriteRacePhase(GameMessage& message, float time, const RacePhasePayload& payload, int sessionType);
bool WriteStopGo(GameMessage& message, int slot, float time, int8_t value, int sessionType);
bool WriteRetirement(GameMessage& message, int slot, float time, int8_t reason, int sessionType);
bool WritePitRequest(GameMessage& message, int slot, float time, uint8_t state, int sessionType);
bool WriteBodyworkRepaired(GameMessage& message, int slot, float time, int sessionType);
// A race-control message without payload (4/24, 4/27, 4/28, 4/33, 4/34) or the pit-entry sound 3/7.
bool WriteBareMessage(GameMessage& message, int messageClass, int subtype, int slot, float time,
                      int sessionType);

// Readers; each checks the message's class and subtype as well.
bool ReadRunningOrder(const GameMessage& message, RunningOrderPayload& out);
// Line 0..2, laps >= 0, finite elapsed and crossing time.
bool ReadTimingLine(const GameMessage& message, TimingLinePayload& out);
// 4/10 or 4/11; entries past the 16th and an odd last byte are not read.
bool ReadFlags(const GameMessage& message, FlagPayload& out);
bool ReadStartLights(const GameMessage& message, StartLightsPayload& out);
// Phase 0..8, finite time.
bool ReadRacePhase(const GameMessage& message, RacePhasePayload& out);
bool ReadStopGo(const GameMessage& message, int8_t& value);
bool ReadRetirement(const GameMessage& message, int8_t& reason);
// State 0..4.
bool ReadPitRequest(const GameMessage& message, uint8_t& state);
// The repair time in the payload, finite.
bool ReadBodyworkRepaired(const GameMessage& message, float& time);

// Posting into queue 2 with the current session type; the global flag where the format asks for it (the
// finish-line crossing, the start lights and the race phase). Every call posts; a full queue keeps only
// the spare slot (see MessageQueue).
void PostRunningOrder(float time, const float (&leaderBest)[3], const uint8_t* slots, int count);
void PostTimingLine(int slot, float crossingTime, const TimingLinePayload& payload);
// 4/10 with the first 16 entries (also when there are none: it clears every segment), then 4/11 messages
// of at most 16 entries each for the rest.
void PostFlags(float time, const uint16_t* entries, int count);
void PostStartLights(float time, const StartLightsPayload& payload);
void PostRacePhase(float time, const RacePhasePayload& payload);
void PostStopGo(int slot, float time, int8_t value);
void PostRetirement(int slot, float time, int8_t reason);
void PostPitRequest(int slot, float time, uint8_t state);
void PostBodyworkRepaired(int slot, float time);
void PostBareMessage(int messageClass, int subtype, int slot, float time);
