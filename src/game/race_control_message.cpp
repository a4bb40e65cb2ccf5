/*
 * Turns race events into queue messages and back. A Post function takes a slot from queue 2 and
 * hands it to the matching Write function with the current session type; the writer sets the
 * header first, with the payload length, and then fills in the fields. On the receiving side a
 * Read function checks class and subtype, reads the fields in the same order and validates them.
 * Readers build their result in a local and copy it out last, so a refused message leaves the
 * caller's variable as it was.
 */
#include "game/race_control_message.h"

#include <algorithm>
#include <cmath>

#include "core/byte_io.h"
#include "game/game.h"
#include "game/game_message.h"

namespace {

using RC = RaceControlMessage;

// Both numbers are needed because subtypes repeat between classes: 7 is the running order in class
// 4 and the pit-entry sound in class 3.
bool Is(const GameMessage& message, int messageClass, int subtype) {
    return message.Class() == messageClass && message.Subtype() == subtype;
}

// The payload bytes the message claims, never more than it holds.
ByteReader Claimed(const GameMessage& message) {
    const int length = std::min(message.Length(), GameMessage::kPayloadSize);
    return ByteReader(message.payload, static_cast<size_t>(length));
}

// The writer spans the whole payload buffer, not just the length in the header, so the length
// given to SetHeader has to match the fields written afterwards.
ByteWriter Payload(GameMessage& message) {
    return ByteWriter(message.payload, sizeof message.payload);
}

// Rejects NaN as well as both infinities. Being a single plain function, it can also be passed by
// name to std::all_of, which the overloaded std::isfinite cannot.
bool Finite(float value) {
    return std::isfinite(value);
}

} // namespace

bool WriteRunningOrder(GameMessage& message, float time, const float (&leaderBest)[3], const uint8_t* slots,
                       int count, int sessionType) {
    // The clamped count is used for both the header length and the copy, so the two agree. Twenty
    // cars make 12 + 20 = 32 bytes and a full field 12 + 104 = 116; a negative count is sent as
    // zero cars.
    const int n = std::clamp(count, 0, RC::kMaxCars);
    if (!message.SetHeader(kMessageRaceControl, RC::kRunningOrder, RC::kLeaderBytes + n, RC::kNoCar, time, 0,
                           sessionType)) {
        return false;
    }
    ByteWriter out = Payload(message);
    for (float value : leaderBest) {
        out.F32(value);
    }
    // With no cars the slots pointer is never used, so it may then be null.
    if (n > 0) {
        out.Bytes(slots, static_cast<size_t>(n));
    }
    return out.Ok();
}

bool WriteTimingLine(GameMessage& message, int slot, float crossingTime, const TimingLinePayload& payload,
                     int sessionType) {
    // Every machine must count the lap that ends at the finish line; the splits matter only to the
    // displays of those that hear them.
    const int flags = payload.line == 0 ? kMessageGlobal : 0;
    // The 8 bytes are a float and two 16-bit integers, 4 + 2 + 2. The crossing time travels in the
    // header, apart from the elapsed lap time in the payload.
    if (!message.SetHeader(kMessageRaceControl, RC::kTimingLine, 8, slot, crossingTime, flags, sessionType)) {
        return false;
    }
    ByteWriter out = Payload(message);
    out.F32(payload.elapsed);
    out.I16(payload.line);
    out.I16(payload.laps);
    return out.Ok();
}

bool WriteFlags(GameMessage& message, int subtype, float time, const uint16_t* entries, int count,
                int sessionType) {
    const int n = std::clamp(count, 0, RC::kFlagsPerMessage);
    // The subtype is tested first, so a wrong one returns before SetHeader touches the message.
    // Each entry takes two bytes, so 16 entries make 32. Entries beyond the 16th are dropped here;
    // PostFlags does the splitting.
    if ((subtype != RC::kFlagsReset && subtype != RC::kFlagsMore) ||
        !message.SetHeader(kMessageRaceControl, subtype, 2 * n, RC::kNoCar, time, 0, sessionType)) {
        return false;
    }
    ByteWriter out = Payload(message);
    for (int i = 0; i < n; ++i) {
        out.U16(entries[i]);
    }
    return out.Ok();
}

bool WriteStartLights(GameMessage& message, float time, const StartLightsPayload& payload, int sessionType) {
    if (!message.SetHeader(kMessageRaceControl, RC::kStartLights, 8, RC::kNoCar, time, kMessageGlobal,
                           sessionType)) {
        return false;
    }
    ByteWriter out = Payload(message);
    out.F32(payload.lightsOn);
    out.F32(payload.green);
    return out.Ok();
}

bool WriteRacePhase(GameMessage& message, float time, const RacePhasePayload& payload, int sessionType) {
    if (!message.SetHeader(kMessageRaceControl, RC::kRacePhase, 8, RC::kNoCar, time, kMessageGlobal,
                           sessionType)) {
        return false;
    }
    ByteWriter out = Payload(message);
    // The phase is written unchecked, but ReadRacePhase refuses anything outside 0..8, so a caller
    // must stay in that range for the message to have an effect.
    out.I32(payload.phase);
    out.F32(payload.time);
    return out.Ok();
}

bool WriteStopGo(GameMessage& message, int slot, float time, int8_t value, int sessionType) {
    if (!message.SetHeader(kMessageRaceControl, RC::kStopGo, 1, slot, time, 0, sessionType)) {
        return false;
    }
    ByteWriter out = Payload(message);
    out.I8(value);
    return out.Ok();
}

bool WriteRetirement(GameMessage& message, int slot, float time, int8_t reason, int sessionType) {
    if (!message.SetHeader(kMessageRaceControl, RC::kRetired, 1, slot, time, 0, sessionType)) {
        return false;
    }
    ByteWriter out = Payload(message);
    out.I8(reason);
    return out.Ok();
}

bool WritePitRequest(GameMessage& message, int slot, float time, uint8_t state, int sessionType) {
    // Pit requests and repairs go out under the pit stop class, not the race control class used by
    // the writers above.
    if (!message.SetHeader(kMessagePitStop, RC::kPitRequest, 1, slot, time, 0, sessionType)) {
        return false;
    }
    ByteWriter out = Payload(message);
    out.U8(state);
    return out.Ok();
}

bool WriteBodyworkRepaired(GameMessage& message, int slot, float time, int sessionType) {
    if (!message.SetHeader(kMessagePitStop, RC::kBodyworkRepaired, 4, slot, time, 0, sessionType)) {
        return false;
    }
    ByteWriter out = Payload(message);
    // The same time goes into the header and the payload. The reader returns the payload copy, so
    // both have to be kept.
    out.F32(time);
    return out.Ok();
}

bool WriteBareMessage(GameMessage& message, int messageClass, int subtype, int slot, float time,
                      int sessionType) {
    return message.SetHeader(messageClass, subtype, 0, slot, time, 0, sessionType);
}

bool ReadRunningOrder(const GameMessage& message, RunningOrderPayload& out) {
    if (!Is(message, kMessageRaceControl, RC::kRunningOrder)) {
        return false;
    }
    ByteReader in = Claimed(message);
    RunningOrderPayload read;
    for (float& value : read.leaderBest) {
        value = in.F32();
    }
    // The three floats must be complete before the rest is counted as slots. The value -1 for a
    // missing time is finite and passes.
    if (!in.Ok() || !std::all_of(std::begin(read.leaderBest), std::end(read.leaderBest), Finite)) {
        return false;
    }
    // A session holds at most 104 cars: bytes beyond them are not positions.
    read.count = static_cast<int32_t>(std::min(in.Remaining(), static_cast<size_t>(RC::kMaxCars)));
    // The number of cars is not sent; it is whatever follows the 12 leader bytes. A 32-byte
    // payload gives 20 cars and one of exactly 12 gives none, which is still valid. Slot values
    // are not range-checked, so check them before using them as an index.
    in.Bytes(read.slots, static_cast<size_t>(read.count));
    if (!in.Ok()) {
        return false;
    }
    out = read;
    return true;
}

bool ReadTimingLine(const GameMessage& message, TimingLinePayload& out) {
    // The header time is tested too, because for this message it is the crossing time itself.
    if (!Is(message, kMessageRaceControl, RC::kTimingLine) || !Finite(message.time)) {
        return false;
    }
    ByteReader in = Claimed(message);
    TimingLinePayload read;
    read.elapsed = in.F32();
    read.line = in.I16();
    read.laps = in.I16();
    if (!in.Ok() || !Finite(read.elapsed) || read.line < 0 || read.line > 2 || read.laps < 0) {
        return false;
    }
    out = read;
    return true;
}

// Accepts both flag subtypes but does not report which one it was. A caller that has to tell a
// reset from a continuation must look at the message's subtype.
bool ReadFlags(const GameMessage& message, FlagPayload& out) {
    if (!Is(message, kMessageRaceControl, RC::kFlagsReset) &&
        !Is(message, kMessageRaceControl, RC::kFlagsMore)) {
        return false;
    }
    ByteReader in = Claimed(message);
    FlagPayload read;
    read.count =
        static_cast<int32_t>(std::min(in.Remaining() / 2, static_cast<size_t>(RC::kFlagsPerMessage)));
    // The count comes from an integer division, so 7 remaining bytes give 3 entries and the last
    // byte is ignored. An empty payload is a valid list of none.
    for (int i = 0; i < read.count; ++i) {
        read.entries[i] = in.U16();
    }
    if (!in.Ok()) {
        return false;
    }
    out = read;
    return true;
}

bool ReadStartLights(const GameMessage& message, StartLightsPayload& out) {
    if (!Is(message, kMessageRaceControl, RC::kStartLights)) {
        return false;
    }
    ByteReader in = Claimed(message);
    StartLightsPayload read;
    read.lightsOn = in.F32();
    read.green = in.F32();
    if (!in.Ok() || !Finite(read.lightsOn) || !Finite(read.green)) {
        return false;
    }
    out = read;
    return true;
}

bool ReadRacePhase(const GameMessage& message, RacePhasePayload& out) {
    if (!Is(message, kMessageRaceControl, RC::kRacePhase)) {
        return false;
    }
    ByteReader in = Claimed(message);
    RacePhasePayload read;
    read.phase = in.I32();
    read.time = in.F32();
    if (!in.Ok() || read.phase < 0 || read.phase > RC::kLastPhase || !Finite(read.time)) {
        return false;
    }
    out = read;
    return true;
}

bool ReadStopGo(const GameMessage& message, int8_t& value) {
    if (!Is(message, kMessageRaceControl, RC::kStopGo)) {
        return false;
    }
    ByteReader in = Claimed(message);
    // Any byte value is accepted, so the only failure after the subtype check is an empty payload.
    const int8_t read = in.I8();
    if (!in.Ok()) {
        return false;
    }
    value = read;
    return true;
}

bool ReadRetirement(const GameMessage& message, int8_t& reason) {
    if (!Is(message, kMessageRaceControl, RC::kRetired)) {
        return false;
    }
    ByteReader in = Claimed(message);
    const int8_t read = in.I8();
    if (!in.Ok()) {
        return false;
    }
    reason = read;
    return true;
}

bool ReadPitRequest(const GameMessage& message, uint8_t& state) {
    if (!Is(message, kMessagePitStop, RC::kPitRequest)) {
        return false;
    }
    ByteReader in = Claimed(message);
    const uint8_t read = in.U8();
    // The state is unsigned, so an upper limit is enough to hold it to 0..4.
    if (!in.Ok() || read > RC::kLastPitRequest) {
        return false;
    }
    state = read;
    return true;
}

bool ReadBodyworkRepaired(const GameMessage& message, float& time) {
    if (!Is(message, kMessagePitStop, RC::kBodyworkRepaired)) {
        return false;
    }
    ByteReader in = Claimed(message);
    const float read = in.F32();
    if (!in.Ok() || !Finite(read)) {
        return false;
    }
    time = read;
    return true;
}

void PostRunningOrder(float time, const float (&leaderBest)[3], const uint8_t* slots, int count) {
    WriteRunningOrder(*gQueue2.Post(), time, leaderBest, slots, count, gSession.sessionType);
}

void PostTimingLine(int slot, float crossingTime, const TimingLinePayload& payload) {
    WriteTimingLine(*gQueue2.Post(), slot, crossingTime, payload, gSession.sessionType);
}

// Splits a list of any length into messages of 16 entries that share one time. Forty entries
// become 16, 16 and 8: the first goes out as a reset and the other two as continuations. The reset
// must come first, since it clears every segment and would wipe entries sent before it.
void PostFlags(float time, const uint16_t* entries, int count) {
    const int total = std::max(count, 0);
    int subtype = RC::kFlagsReset;
    int first = 0;
    // The body runs once even for an empty list, because the reset alone is what clears the flags.
    // Exactly 16 entries end after one message, as first is then equal to total.
    do {
        const int n = std::min(total - first, RC::kFlagsPerMessage);
        WriteFlags(*gQueue2.Post(), subtype, time, entries + first, n, gSession.sessionType);
        first += n;
        subtype = RC::kFlagsMore;
    } while (first < total);
}

void PostStartLights(float time, const StartLightsPayload& payload) {
    WriteStartLights(*gQueue2.Post(), time, payload, gSession.sessionType);
}

void PostRacePhase(float time, const RacePhasePayload& payload) {
    WriteRacePhase(*gQueue2.Post(), time, payload, gSession.sessionType);
}

void PostStopGo(int slot, float time, int8_t value) {
    WriteStopGo(*gQueue2.Post(), slot, time, value, gSession.sessionType);
}

void PostRetirement(int slot, float time, int8_t reason) {
    WriteRetirement(*gQueue2.Post(), slot, time, reason, gSession.sessionType);
}

void PostPitRequest(int slot, float time, uint8_t state) {
    WritePitRequest(*gQueue2.Post(), slot, time, state, gSession.sessionType);
}

void PostBodyworkRepaired(int slot, float time) {
    WriteBodyworkRepaired(*gQueue2.Post(), slot, time, gSession.sessionType);
}

// The class is a parameter here, unlike in the other Post functions, because the pit-entry sound
// belongs to class 3 and the rest to class 4.
void PostBareMessage(int messageClass, int subtype, int slot, float time) {
    WriteBareMessage(*gQueue2.Post(), messageClass, subtype, slot, time, gSession.sessionType);
}
