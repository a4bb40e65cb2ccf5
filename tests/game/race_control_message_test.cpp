/*
 * Checks how race-control and pit-stop messages are written, read and queued. Most tests build a
 * message with a Write function or by hand, then pass it to the matching Read function, which
 * returns false for a wrong class, subtype or payload. The round-trip test also takes each message
 * through its byte form, so header and payload are both covered. The last two tests call the Post
 * functions, which put their messages in the global gQueue2; they empty that queue before posting
 * and again at the end, because its contents outlive a single test.
 */
#include "game/race_control_message.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/byte_io.h"
#include "game/game.h"
#include "game/game_message.h"

namespace {

using RC = RaceControlMessage;

// Sends the message through the wire form, as the network and the replay carry it.
GameMessage OverTheWire(const GameMessage& sent) {
    std::vector<uint8_t> wire(sent.WireSize());
    EXPECT_TRUE(sent.WriteTo(wire.data(), wire.size()));
    GameMessage received;
    // Filling the payload with 0xAB first means a byte that ReadFrom fails to copy shows up as a
    // wrong value instead of a harmless zero.
    std::memset(received.payload, 0xAB, sizeof received.payload);
    EXPECT_TRUE(received.ReadFrom(wire.data(), wire.size()));
    return received;
}

// A class-4 message with the given payload bytes.
GameMessage Raw(int messageClass, int subtype, const std::vector<uint8_t>& bytes, float time = 5.0f) {
    // Builds the message by hand so that a test can give it lengths and values of its own
    // choosing. The payload length comes from the byte vector, and the slot is fixed at 3.
    GameMessage message;
    EXPECT_TRUE(message.SetHeader(messageClass, subtype, static_cast<int>(bytes.size()), 3, time, 0, 7));
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) {
        std::memcpy(message.payload, bytes.data(), bytes.size());
    }
    return message;
}

// Packs the values back to back at four bytes each through ByteWriter, so three floats give the 12
// bytes that open a running order.
std::vector<uint8_t> Floats(std::initializer_list<float> values) {
    std::vector<uint8_t> bytes(values.size() * 4);
    ByteWriter out(bytes.data(), bytes.size());
    for (float value : values) {
        out.F32(value);
    }
    return bytes;
}

TEST(RaceControlMessageTest, EveryFormatRoundTripsOverTheWire) {
    GameMessage m;
    const float leader[3] = {83.25f, 30.5f, 61.0f};
    const uint8_t order[3] = {4, 0, 9};
    ASSERT_TRUE(WriteRunningOrder(m, 12.0f, leader, order, 3, kSessionRace));
    // Three leader floats take 12 bytes and each slot takes one more, so three slots make 15.
    EXPECT_EQ(m.Length(), 15);
    EXPECT_EQ(m.Slot(), 255);
    EXPECT_FALSE(m.IsGlobal());
    RunningOrderPayload orderRead;
    ASSERT_TRUE(ReadRunningOrder(OverTheWire(m), orderRead));
    EXPECT_EQ(orderRead.count, 3);
    EXPECT_FLOAT_EQ(orderRead.leaderBest[0], 83.25f);
    EXPECT_FLOAT_EQ(orderRead.leaderBest[2], 61.0f);
    EXPECT_EQ(orderRead.slots[2], 9);

    for (int line = 0; line <= 2; ++line) {
        ASSERT_TRUE(WriteTimingLine(m, 17, 100.125f, TimingLinePayload{42.5f, static_cast<int16_t>(line), 6},
                                    kSessionRace));
        EXPECT_EQ(m.Length(), 8);
        EXPECT_EQ(m.Slot(), 17);
        EXPECT_EQ(m.IsGlobal(), line == 0) << "only the finish line goes to every machine";
        TimingLinePayload crossing;
        // The received message is kept because the crossing time travels in the header, while
        // elapsed, line and laps come from the payload.
        const GameMessage received = OverTheWire(m);
        ASSERT_TRUE(ReadTimingLine(received, crossing));
        EXPECT_FLOAT_EQ(received.time, 100.125f);
        EXPECT_FLOAT_EQ(crossing.elapsed, 42.5f);
        EXPECT_EQ(crossing.line, line);
        EXPECT_EQ(crossing.laps, 6);
    }

    // The second entry is 25 * 64 + 8 = 1608, too large for one byte, so it survives only if both
    // bytes of the entry are carried.
    const uint16_t entries[2] = {3 * 64 + 2, 25 * 64 + 8};
    ASSERT_TRUE(WriteFlags(m, RC::kFlagsReset, 1.0f, entries, 2, kSessionRace));
    FlagPayload flags;
    ASSERT_TRUE(ReadFlags(OverTheWire(m), flags));
    ASSERT_EQ(flags.count, 2);
    EXPECT_EQ(flags.entries[1], 25 * 64 + 8);

    ASSERT_TRUE(WriteStartLights(m, 2.0f, StartLightsPayload{5.0f, 11.5f}, kSessionRace));
    EXPECT_TRUE(m.IsGlobal());
    StartLightsPayload lights;
    ASSERT_TRUE(ReadStartLights(OverTheWire(m), lights));
    EXPECT_FLOAT_EQ(lights.lightsOn, 5.0f);
    EXPECT_FLOAT_EQ(lights.green, 11.5f);

    ASSERT_TRUE(WriteRacePhase(m, 2.0f, RacePhasePayload{3, 302.0f}, kSessionRace));
    EXPECT_TRUE(m.IsGlobal());
    RacePhasePayload phase;
    ASSERT_TRUE(ReadRacePhase(OverTheWire(m), phase));
    EXPECT_EQ(phase.phase, 3);
    EXPECT_FLOAT_EQ(phase.time, 302.0f);

    // One variable serves both readers. The values 10 and 6 differ, so a retirement reader that
    // left it untouched would be noticed.
    int8_t value = 0;
    ASSERT_TRUE(WriteStopGo(m, 5, 1.0f, 10, kSessionRace));
    ASSERT_TRUE(ReadStopGo(OverTheWire(m), value));
    EXPECT_EQ(value, 10);
    ASSERT_TRUE(WriteRetirement(m, 5, 1.0f, 6, kSessionRace));
    ASSERT_TRUE(ReadRetirement(OverTheWire(m), value));
    EXPECT_EQ(value, 6);

    uint8_t state = 0;
    ASSERT_TRUE(WritePitRequest(m, 5, 1.0f, 3, kSessionRace));
    EXPECT_EQ(m.Class(), kMessagePitStop);
    ASSERT_TRUE(ReadPitRequest(OverTheWire(m), state));
    EXPECT_EQ(state, 3);

    float repaired = 0.0f;
    ASSERT_TRUE(WriteBodyworkRepaired(m, 5, 77.5f, kSessionRace));
    ASSERT_TRUE(ReadBodyworkRepaired(OverTheWire(m), repaired));
    EXPECT_FLOAT_EQ(repaired, 77.5f);
}

TEST(RaceControlMessageTest, PayloadsAreLittleEndianInTheirFieldOrder) {
    GameMessage m;
    ASSERT_TRUE(WriteTimingLine(m, 1, 0.0f, TimingLinePayload{1.0f, 2, 0x0102}, 0));
    const uint8_t expected[8] = {0x00, 0x00, 0x80, 0x3F, 0x02, 0x00, 0x02, 0x01};
    EXPECT_EQ(std::memcmp(m.payload, expected, 8), 0);
    ASSERT_TRUE(WriteRacePhase(m, 0.0f, RacePhasePayload{4, 1.0f}, 0));
    // The phase number takes four bytes, so the float starts at offset 4.
    const uint8_t phase[8] = {0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F};
    EXPECT_EQ(std::memcmp(m.payload, phase, 8), 0);
}

TEST(RaceControlMessageTest, HostilePayloadsAreRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        GameMessage message;
    };
    // Packs a timing payload without WriteTimingLine, so that out-of-range values can reach the
    // reader.
    auto timing = [](float elapsed, int16_t line, int16_t laps) {
        std::vector<uint8_t> bytes(8);
        ByteWriter out(bytes.data(), bytes.size());
        out.F32(elapsed);
        out.I16(line);
        out.I16(laps);
        return bytes;
    };
    auto phase = [](int32_t value, float time) {
        std::vector<uint8_t> bytes(8);
        ByteWriter out(bytes.data(), bytes.size());
        out.I32(value);
        out.F32(time);
        return bytes;
    };
    // The subtype numbers have to match those the readers expect. A wrong number is refused as
    // well, and the case would then never reach the payload check it is named for.
    const std::vector<Case> cases = {
        {"order without its leader floats", Raw(kMessageRaceControl, 7, {1, 2, 3})},
        {"order with a NaN leader time", Raw(kMessageRaceControl, 7, Floats({nan, 1.0f, 2.0f}))},
        {"timing short", Raw(kMessageRaceControl, 8, {0, 0, 0, 0, 1, 0})},
        {"timing line 3", Raw(kMessageRaceControl, 8, timing(1.0f, 3, 0))},
        {"timing line -1", Raw(kMessageRaceControl, 8, timing(1.0f, -1, 0))},
        {"timing negative laps", Raw(kMessageRaceControl, 8, timing(1.0f, 0, -2))},
        {"timing infinite lap time", Raw(kMessageRaceControl, 8, timing(inf, 0, 1))},
        {"timing NaN crossing time", Raw(kMessageRaceControl, 8, timing(1.0f, 0, 1), nan)},
        {"start lights short", Raw(kMessageRaceControl, 20, Floats({1.0f}))},
        {"start lights NaN", Raw(kMessageRaceControl, 20, Floats({1.0f, nan}))},
        {"phase 9", Raw(kMessageRaceControl, 21, phase(9, 1.0f))},
        {"phase -1", Raw(kMessageRaceControl, 21, phase(-1, 1.0f))},
        {"phase infinite end", Raw(kMessageRaceControl, 21, phase(2, inf))},
        {"phase short", Raw(kMessageRaceControl, 21, {2, 0, 0, 0})},
        {"stop/go empty", Raw(kMessageRaceControl, 23, {})},
        {"retirement empty", Raw(kMessageRaceControl, 26, {})},
        {"pit request 5", Raw(kMessagePitStop, 1, {5})},
        {"pit request empty", Raw(kMessagePitStop, 1, {})},
        {"repair short", Raw(kMessagePitStop, 0, {1, 2})},
    };
    // Every message goes to all eight readers: its own must refuse the payload, the others the
    // class or subtype. The trace names the failing case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunningOrderPayload order;
        TimingLinePayload crossing;
        StartLightsPayload lights;
        RacePhasePayload phasePayload;
        int8_t value = 0;
        uint8_t state = 0;
        float time = 0.0f;
        EXPECT_FALSE(ReadRunningOrder(c.message, order));
        EXPECT_FALSE(ReadTimingLine(c.message, crossing));
        EXPECT_FALSE(ReadStartLights(c.message, lights));
        EXPECT_FALSE(ReadRacePhase(c.message, phasePayload));
        EXPECT_FALSE(ReadStopGo(c.message, value));
        EXPECT_FALSE(ReadRetirement(c.message, value));
        EXPECT_FALSE(ReadPitRequest(c.message, state));
        EXPECT_FALSE(ReadBodyworkRepaired(c.message, time));
    }
}

TEST(RaceControlMessageTest, ReadersTakeOnlyTheirOwnSubtype) {
    GameMessage m;
    ASSERT_TRUE(WriteStartLights(m, 1.0f, StartLightsPayload{1.0f, 6.0f}, 0));
    RacePhasePayload phase;
    TimingLinePayload crossing;
    EXPECT_FALSE(ReadRacePhase(m, phase));
    EXPECT_FALSE(ReadTimingLine(m, crossing));
    // Keeps the start-lights subtype and the 8-byte length and changes the class, so only the
    // class can cause the refusal.
    m.SetHeader(kMessagePitStop, RC::kStartLights, 8, 255, 1.0f, 0, 0);
    StartLightsPayload lights;
    EXPECT_FALSE(ReadStartLights(m, lights)) << "the class is part of the type";
}

TEST(RaceControlMessageTest, RunningOrderHoldsAtMost104Slots) {
    std::vector<uint8_t> bytes = Floats({-1.0f, -1.0f, -1.0f});
    // Values wrap to 0 after 255, but the reader stops at 104 slots, so the last one kept is still
    // 103. The leader times of -1 are accepted, unlike NaN.
    for (int i = 0; i < 300; ++i) {
        bytes.push_back(static_cast<uint8_t>(i));
    }
    RunningOrderPayload order;
    ASSERT_TRUE(ReadRunningOrder(Raw(kMessageRaceControl, 7, bytes), order));
    EXPECT_EQ(order.count, 104);
    EXPECT_EQ(order.slots[103], 103);

    GameMessage m;
    uint8_t many[200] = {};
    const float none[3] = {-1.0f, -1.0f, -1.0f};
    ASSERT_TRUE(WriteRunningOrder(m, 0.0f, none, many, 200, 0));
    // The writer applies the same limit: 200 slots are cut to 104, giving 12 + 104 = 116 bytes.
    EXPECT_EQ(m.Length(), 12 + 104);
}

TEST(RaceControlMessageTest, FlagMessagesReadAtMostSixteenEntries) {
    std::vector<uint8_t> bytes;
    // Each entry is two bytes, low byte first, so entry i has the value i. All 21 fill 42 bytes,
    // of which the reader takes the first 32.
    for (int i = 0; i < 21; ++i) {
        bytes.push_back(static_cast<uint8_t>(i));
        bytes.push_back(0);
    }
    bytes.push_back(0xFF); // an odd byte is no entry
    FlagPayload flags;
    ASSERT_TRUE(ReadFlags(Raw(kMessageRaceControl, 11, bytes), flags));
    EXPECT_EQ(flags.count, 16);
    EXPECT_EQ(flags.entries[15], 15);
    // The same struct still holds 16 entries from the read above, so a count of 0 shows that the
    // reader overwrites it.
    ASSERT_TRUE(ReadFlags(Raw(kMessageRaceControl, 10, {}), flags));
    EXPECT_EQ(flags.count, 0) << "an empty reset clears every segment";
}

TEST(RaceControlMessageTest, PostFlagsSplitsIntoAResetAndContinuations) {
    gQueue2.Reset();
    std::vector<uint16_t> entries;
    // At 16 entries a message, 35 split into 16, 16 and 3, or 32, 32 and 6 bytes. Only the first
    // is a reset; a second one would wipe the entries sent just before it.
    for (int i = 0; i < 35; ++i) {
        entries.push_back(static_cast<uint16_t>(i * 64 + 2));
    }
    PostFlags(4.0f, entries.data(), static_cast<int>(entries.size()));
    ASSERT_EQ(gQueue2.Count(), 3);
    EXPECT_EQ(gQueue2.At(0).Subtype(), RC::kFlagsReset);
    EXPECT_EQ(gQueue2.At(0).Length(), 32);
    EXPECT_EQ(gQueue2.At(1).Subtype(), RC::kFlagsMore);
    EXPECT_EQ(gQueue2.At(1).Length(), 32);
    EXPECT_EQ(gQueue2.At(2).Subtype(), RC::kFlagsMore);
    EXPECT_EQ(gQueue2.At(2).Length(), 6);
    gQueue2.Reset();

    // With no entries a reset must still be posted, since that is what clears the flags.
    PostFlags(4.0f, nullptr, 0);
    ASSERT_EQ(gQueue2.Count(), 1);
    EXPECT_EQ(gQueue2.At(0).Subtype(), RC::kFlagsReset);
    EXPECT_EQ(gQueue2.At(0).Length(), 0);
    gQueue2.Reset();
}

TEST(RaceControlMessageTest, PostedMessagesCarryTheSessionType) {
    gQueue2.Reset();
    // The Post functions take no session argument; the type comes from the global gSession, so the
    // test sets it and puts the old value back afterwards.
    const int saved = gSession.sessionType;
    gSession.sessionType = kSessionQualify;
    PostBareMessage(kMessageRaceControl, RC::kPitTrafficOn, 255, 3.0f);
    PostPitRequest(12, 3.5f, 1);
    ASSERT_EQ(gQueue2.Count(), 2);
    EXPECT_EQ(gQueue2.At(0).SessionType(), kSessionQualify);
    EXPECT_EQ(gQueue2.At(0).Length(), 0);
    EXPECT_EQ(gQueue2.At(1).Slot(), 12);
    EXPECT_FLOAT_EQ(gQueue2.At(1).time, 3.5f);
    gSession.sessionType = saved;
    gQueue2.Reset();
}

} // namespace
