// The network session's readers: the player record, received game messages, the ready reply, the place
// table, chat text, the command line, and the latency statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "game/game_message.h"
#include "net/latency_stats.h"
#include "net/net_command_line.h"
#include "net/net_wire.h"
#include "net/session_settings.h"

namespace {

// Checks the readers and writers of network data by building a good record or message, spoiling
// one thing at a time and expecting refusal. The helpers supply the good inputs: filled-in player
// and settings records, wire-form messages and bare state messages. Round trips pin byte offsets,
// while refusal tables also check what a failed read leaves behind: records and messages keep
// their old contents, text buffers become empty. The last tests feed late messages to the latency
// statistics, whose results depend on time being advanced between messages.
NetPlayerRecord SampleRecord() {
    NetPlayerRecord record;
    record.Reset();
    record.state = NetPlayerRecord::kBuilt;
    NetPlayerRecord::SetText(record.name, NetPlayerRecord::kNameSize, "Ada Lindqvist");
    NetPlayerRecord::SetText(record.nationality, NetPlayerRecord::kNationalitySize, "Swedish");
    NetPlayerRecord::SetText(record.vehicleFile, NetPlayerRecord::kFileSize, "CAR07.VEH");
    record.slot = 12;
    record.connectionType = 4;
    record.flags = NetPlayerRecord::kFlagReady;
    record.ping = 87;
    return record;
}

TEST(NetPlayerRecordTest, RoundTripsItsWireFormAndCutsLongTexts) {
    NetPlayerRecord record = SampleRecord();
    // Sixty characters go into the livery field, so the text must be cut on the way in; the 31
    // read back below leave room for the terminator in 32 bytes.
    NetPlayerRecord::SetText(record.livery, NetPlayerRecord::kFileSize, std::string(60, 'L').c_str());
    uint8_t bytes[NetPlayerRecord::kBytes];
    record.Write(bytes);
    // Raw offsets are checked as well as the round trip, since a writer and reader that moved a
    // field together would still agree with each other. The slot sits at 124 and the flags at 136.
    EXPECT_EQ(bytes[124], 12);
    EXPECT_EQ(bytes[136], NetPlayerRecord::kFlagReady);
    NetPlayerRecord read;
    ASSERT_TRUE(read.Read(bytes, NetPlayerRecord::kBytes));
    EXPECT_STREQ(read.name, "Ada Lindqvist");
    EXPECT_STREQ(read.vehicleFile, "CAR07.VEH");
    EXPECT_EQ(std::strlen(read.livery), 31u);
    EXPECT_EQ(read.slot, 12);
    EXPECT_EQ(read.ping, 87);
    EXPECT_TRUE(read.IsActive());
    // The leaving flag joins the ready flag already set, and it alone turns an active record
    // inactive; the state is still built.
    read.flags |= NetPlayerRecord::kFlagLeaving;
    EXPECT_FALSE(read.IsActive());
    read.Reset();
    // A reset record has no slot rather than slot 0, which would be a real place.
    EXPECT_EQ(read.slot, NetPlayerRecord::kNoSlot);
    EXPECT_EQ(read.reserved126, 255);
    EXPECT_EQ(read.name[0], '\0');
}

TEST(NetPlayerRecordTest, RefusesHostileRecordsAndLeavesItselfAlone) {
    uint8_t good[NetPlayerRecord::kBytes];
    SampleRecord().Write(good);
    // One spoiled copy of a good record: value replaces the byte at offset, and size is the length
    // told to the reader. Offset 0 means no byte is changed, so those rows test the length alone.
    struct Case {
        const char* what;
        int offset;
        uint8_t value;
        int size;
    };
    const Case cases[] = {
        {"slot beyond the field", 124, 104, NetPlayerRecord::kBytes},
        {"connection type 5", 125, 5, NetPlayerRecord::kBytes},
        {"control character in the name", 6, 0x07, NetPlayerRecord::kBytes},
        {"short", 0, 0, NetPlayerRecord::kBytes - 1},
        {"long", 0, 0, NetPlayerRecord::kBytes + 1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(good, good + NetPlayerRecord::kBytes);
        // One byte more than the told size keeps even the long case inside the buffer. The resize
        // also restores the full record for the short case, so only the size argument makes it
        // short.
        bytes.resize(static_cast<size_t>(c.size) + 1, 0);
        if (c.offset > 0) {
            bytes[static_cast<size_t>(c.offset)] = c.value;
        }
        NetPlayerRecord record = SampleRecord();
        // The incoming bytes carry slot 12, so a reader that stored fields before it had checked
        // them all would overwrite this 3.
        record.slot = 3;
        EXPECT_FALSE(record.Read(bytes.data(), c.size)) << c.what;
        EXPECT_EQ(record.slot, 3) << c.what;
    }
    // A name that fills its field without an end.
    std::vector<uint8_t> unterminated(good, good + NetPlayerRecord::kBytes);
    // The name field begins at offset 4. With every byte of it set to 'A' there is no terminator
    // inside the field, and the reader must not look for one in the fields behind it.
    std::memset(unterminated.data() + 4, 'A', NetPlayerRecord::kNameSize);
    NetPlayerRecord record;
    EXPECT_FALSE(record.Read(unterminated.data(), NetPlayerRecord::kBytes));
    // No slot (255) is a record the host has not placed yet: fine.
    good[124] = 255;
    EXPECT_TRUE(record.Read(good, NetPlayerRecord::kBytes));
    EXPECT_FALSE(record.HasSlot());
}

// Builds the wire bytes of one message: the header in bytes 0 to 3, the time in 4 to 7 and the
// payload from 8 on. Tests patch the result at those offsets. Header values are not limited to
// what the reader accepts: slot 104 and classes 0 and 7 can be built here and are refused on
// reading.
std::vector<uint8_t> Wire(int messageClass, int subtype, int length, int slot, float time = 1.0f,
                          int flags = 0) {
    GameMessage message;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(message.SetHeader(messageClass, subtype, length, slot, time, flags, 7));
    for (int i = 0; i < length; ++i) {
        // The payload counts up from 0, so its bytes are known: a payload's second byte is 1
        // unless a test overwrites it.
        message.payload[i] = static_cast<uint8_t>(i);
    }
    std::vector<uint8_t> bytes(message.WireSize());
    EXPECT_TRUE(message.WriteTo(bytes.data(), bytes.size()));
    return bytes;
}

// The track of a host's settings: written as the scene's base name, read back only when it is a plain name
// that ends within its field.
TEST(SettingsTrackTest, WritesTheBaseNameAndReadsOnlyAPlainName) {
    uint8_t settings[128] = {};
    // Both kinds of separator appear in the path, and the name must start after the last of
    // either; the extension goes too.
    WriteSettingsTrack(settings, "Tracks\\Kestrel/KESTREL_RIDGE.scn");
    char track[32];
    ASSERT_TRUE(ReadSettingsTrack(settings, sizeof settings, track, sizeof track));
    EXPECT_STREQ(track, "KESTREL_RIDGE");
    WriteSettingsTrack(settings, "0123456789012345678901234567890123456789.scn");
    ASSERT_TRUE(ReadSettingsTrack(settings, sizeof settings, track, sizeof track));
    EXPECT_EQ(std::strlen(track), 31u) << "cut to the field";

    // Each case spoils "DEMO" with count bytes of one value from offset on, and reads size bytes.
    const struct {
        const char* name;
        int offset;
        int count;
        uint8_t byte;
        int size;
    } kRefused[] = {
        {"empty", 32, 1, 0, 128},
        {"a separator", 34, 1, '/', 128},
        {"a control character", 33, 1, 9, 128},
        {"unterminated", 32, 32, 'x', 128},
        {"a short record", 0, 0, 0, 63},
    };
    // The track field covers bytes 32 to 63, so offset 34 turns DEMO into "DE/O", and 32 bytes of
    // 'x' leave no terminator in the field. A size of 63 ends one byte before the field does.
    for (const auto& c : kRefused) {
        uint8_t record[128] = {};
        WriteSettingsTrack(record, "DEMO.scn");
        std::memset(record + c.offset, c.byte, static_cast<size_t>(c.count));
        EXPECT_FALSE(ReadSettingsTrack(record, c.size, track, sizeof track)) << c.name;
        // A refused read empties the output. The first case proves it, as the buffer still holds
        // the 31 characters of the long name read above.
        EXPECT_STREQ(track, "") << c.name;
    }
}

// A valid record with settings spread over their ranges. The refusal test relies on it being
// accepted as it stands, so that the one spoiled field is the reason for each refusal.
SessionSettings SampleSettings() {
    SessionSettings s;
    s.Init();
    std::snprintf(s.name, sizeof s.name, "%s", "Sunday League");
    std::snprintf(s.track, sizeof s.track, "%s", "KESTREL_RIDGE");
    std::snprintf(s.database, sizeof s.database, "%s", "Zorv_2002.gdb");
    s.raceLength = 0.5f;
    s.opponents = 3;
    s.otherPlayers = 2;
    s.maxPlayers = 12;
    s.fuelConsumption = 3;
    s.tireWear = 2;
    s.damageMultiplier = 150;
    s.failureRate = 0;
    s.dataRate = 14;
    s.weather = 4;
    s.flagRules = 1;
    s.SetFlag(SessionSettings::kFlagDamageDynamics, true);
    s.ping = 87;
    s.hostPort = 34397;
    // All bits set: as a 16-bit field it is written as 0xFFFF, and it must come back as -1, not
    // 65535.
    s.allowedAids = -1;
    s.rules =
        SessionSettings::kForceAutoBlip | SessionSettings::kRuleAutoLift | SessionSettings::kRuleFormationLap;
    s.reconPitOpen = 300;
    s.reconPitClosed = 150;
    s.collisionThresholdMs = 250;
    return s;
}

// The host's settings record: every field at its place, little-endian, read back whole; a cleared record
// reads too.
TEST(SessionSettingsTest, WritesEveryFieldInPlaceAndReadsItBack) {
    const SessionSettings sample = SampleSettings();
    uint8_t bytes[SessionSettings::kBytes];
    sample.Write(bytes);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 32), "KESTREL_RIDGE");
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 64), "Zorv_2002.gdb");
    EXPECT_EQ(GetF32(bytes + 96), 0.5f);
    EXPECT_EQ(bytes[102], 12);
    EXPECT_EQ(bytes[105], 150) << "a damage multiplier above 127 keeps its value";
    EXPECT_EQ(bytes[110], 2) << "damage dynamics";
    EXPECT_EQ(GetU16(bytes + 116), 0xFFFF);
    // The three rules set in the sample are bits 2, 64 and 4096, which fill both bytes of the
    // field.
    EXPECT_EQ(GetU16(bytes + 118), 2u | 64u | 4096u);
    EXPECT_EQ(GetU16(bytes + 124), 250);
    // The OR is zero only if all three bytes are. The buffer was not initialised, so Write has to
    // set these unused bytes itself.
    EXPECT_EQ(bytes[126] | bytes[127] | bytes[111], 0);

    SessionSettings read;
    ASSERT_TRUE(read.Read(bytes, sizeof bytes));
    uint8_t again[SessionSettings::kBytes];
    read.Write(again);
    // Writing the read settings again and comparing all bytes covers the fields that have no
    // expectation of their own: one dropped by Read would come out different.
    EXPECT_EQ(std::memcmp(bytes, again, sizeof bytes), 0);
    EXPECT_EQ(read.allowedAids, -1);
    EXPECT_EQ(read.damageMultiplier, 150);

    SessionSettings cleared;
    cleared.Init();
    EXPECT_EQ(cleared.maxPlayers, 16);
    EXPECT_EQ(cleared.collisionThresholdMs, 200);
    cleared.Write(bytes);
    EXPECT_TRUE(read.Read(bytes, sizeof bytes));
}

// A record that is short, long, unterminated, names a path, or holds a value its setting cannot take is
// refused whole, and the settings read before stay.
TEST(SessionSettingsTest, RefusesARecordWithAnyFieldOutOfItsRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        int offset;
        // Bytes laid over the good record from offset on; an empty list changes nothing. Two-byte
        // fields are little-endian, so {0x85, 0x03} is 0x0385 = 901. The rules start at 118, so
        // 0x20 at 119 is bit 0x2000.
        std::vector<uint8_t> bytes;
        int size;
    } kRefused[] = {
        {"short", 0, {}, 127},
        {"long", 0, {}, 129},
        {"name unterminated", 0, std::vector<uint8_t>(32, 'x'), 128},
        {"name with a control character", 3, {7}, 128},
        {"track with a separator", 34, {'/'}, 128},
        {"track of dots", 32, {'.', '.', 0}, 128},
        {"database with a backslash", 64, {'\\'}, 128},
        {"database unterminated", 64, std::vector<uint8_t>(32, 'g'), 128},
        {"race length not a number", 96, {}, 128},
        {"race length infinite", 96, {}, 128},
        {"race length above 1", 96, {}, 128},
        {"opponents negative", 100, {0xFF}, 128},
        {"opponents 104", 100, {104}, 128},
        {"other players 104", 101, {104}, 128},
        {"one player", 102, {1}, 128},
        {"105 players", 102, {105}, 128},
        {"fuel 8", 103, {8}, 128},
        {"tyre wear negative", 104, {0x80}, 128},
        {"damage 201", 105, {201}, 128},
        {"failure rate 4", 106, {4}, 128},
        {"data rate 33", 107, {33}, 128},
        {"weather 6", 108, {6}, 128},
        {"flag rules 2", 109, {2}, 128},
        {"an unknown flag", 110, {8}, 128},
        {"an unknown rule", 119, {0x20}, 128},
        {"recon pit open 901", 120, {0x85, 0x03}, 128},
        {"recon pit closed negative", 122, {0xFF, 0xFF}, 128},
    };
    for (const auto& c : kRefused) {
        // The extra byte is for the "long" case, which tells the reader 129 bytes.
        uint8_t bytes[SessionSettings::kBytes + 1] = {};
        SampleSettings().Write(bytes);
        std::copy(c.bytes.begin(), c.bytes.end(), bytes + c.offset);
        const std::string name = c.name;
        // The case's name picks its float: "number" at the end gives NaN, "infinite" gives
        // infinity, and the remaining one gets 1.5. Renaming one of these rows changes what it
        // tests.
        if (name.starts_with("race length")) {
            PutF32(bytes + 96, name.ends_with("number") ? nan : name.ends_with("infinite") ? inf : 1.5f);
        }
        SessionSettings read = SampleSettings();
        // The incoming record names KESTREL_RIDGE, so a different track here shows whether a
        // refused read stored anything.
        std::snprintf(read.track, sizeof read.track, "%s", "DEMO");
        EXPECT_FALSE(read.Read(bytes, c.size)) << c.name;
        EXPECT_STREQ(read.track, "DEMO") << c.name << ": untouched";
    }
    // A null pointer is refused even when the size given with it is right.
    EXPECT_FALSE(SessionSettings().Read(nullptr, SessionSettings::kBytes));
}

TEST(ReadNetMessageTest, AcceptsWellFormedMessagesAndStampsTheSender) {
    // A full state's position must be numbers: zeros are.
    std::vector<uint8_t> state = Wire(1, 0, 52, 5);
    // The position is three floats at the start of the payload, 12 bytes from offset 8.
    std::memset(state.data() + 8, 0, 12);
    GameMessage message;
    ASSERT_TRUE(ReadNetMessage(state.data(), state.size(), 42, &message));
    // The origin is the sender number handed to the reader, not something the bytes decide.
    EXPECT_EQ(message.Origin(), 42);
    EXPECT_EQ(message.Slot(), 5);
    // The same message object is read into again, so the chat must replace what the state left
    // there.
    const std::vector<uint8_t> chat = Wire(4, kNetChat, 11, 0, 2.0f, kMessageGlobal);
    ASSERT_TRUE(ReadNetMessage(chat.data(), chat.size(), 7, &message));
    EXPECT_EQ(message.Subtype(), kNetChat);
    EXPECT_TRUE(message.IsGlobal());
}

TEST(ReadNetMessageTest, RefusesWhatIsShortLongOutOfRangeOrNotANumber) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> nanPosition = Wire(1, 0, 52, 5);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Offset 8 passes header and time, and 4 more reach the second of the three position floats,
    // so checking the first one alone would miss it.
    std::memcpy(nanPosition.data() + 8 + 4, &nan, 4);
    std::vector<uint8_t> infTime = Wire(4, kNetChat, 3, 0);
    const float inf = std::numeric_limits<float>::infinity();
    std::memcpy(infTime.data() + 4, &inf, 4);
    std::vector<uint8_t> trailing = Wire(4, kNetChat, 3, 0);
    // The header still says 3 payload bytes while 4 follow. The cut message below is the opposite,
    // with 2 left of 3. The length must match exactly both ways.
    trailing.push_back(0);
    std::vector<uint8_t> cut = Wire(4, kNetChat, 3, 0);
    cut.pop_back();
    std::vector<uint8_t> badPlaces = Wire(4, kNetNextSession, 2 + 4 * 3, 255);
    // A count of 2 needs 2 + 4 * 2 = 10 payload bytes, but the message has 2 + 4 * 3 = 14.
    badPlaces[8 + 1] = 2; // the count says 2 but 3 follow
    const Case cases[] = {
        {"a state for slot 104", Wire(1, 0, 52, 104)},
        {"a short full state", Wire(1, 0, 51, 5)},
        {"a long compact state", Wire(1, 7, 20, 5)},
        {"a position that is not a number", nanPosition},
        {"a time that is not a number", infTime},
        {"bytes after the message", trailing},
        {"a message cut short", cut},
        {"class 0", Wire(0, 0, 0, 0)},
        {"class 7", Wire(7, 0, 0, 0)},
        {"a ready reply of 419 bytes", Wire(4, kNetReadyReply, 419, 255)},
        {"a kick of 3 bytes", Wire(4, kNetKick, 3, 255)},
        {"a ready request with a payload", Wire(4, kNetReadyRequest, 1, 0)},
        {"a clock offset of 3 bytes", Wire(4, kNetClockOffset, 3, 255)},
        {"a file check result of 19 bytes", Wire(4, kNetFileCheckResult, 19, 0)},
        {"a place table whose count disagrees", badPlaces},
        {"a vehicle query without a name", Wire(4, kNetVehicleQuery, 0, 0)},
        {"a vehicle query of 128 bytes", Wire(4, kNetVehicleQuery, 128, 0)},
        {"a vehicle answer with a payload", Wire(4, kNetVehicleTaken, 1, 255)},
    };
    for (const Case& c : cases) {
        GameMessage message;
        // A marker no case carries: if it survives, the refused message was not copied into the
        // caller's object.
        message.header = 0x12345678u;
        EXPECT_FALSE(ReadNetMessage(c.bytes.data(), c.bytes.size(), 1, &message)) << c.what;
        EXPECT_EQ(message.header, 0x12345678u) << c.what;
    }
    GameMessage message;
    EXPECT_FALSE(ReadNetMessage(nullptr, 0, 1, &message));
    // Three bytes cannot even hold the four-byte header, so the size has to be tested before the
    // header is read.
    const uint8_t three[3] = {1, 2, 3};
    EXPECT_FALSE(ReadNetMessage(three, 3, 1, &message));
}

TEST(NetSessionPayloadTest, ReadyReplyAndPlaceTableRoundTripAndRefuseNonsense) {
    NetReadyReply reply;
    reply.slot = 17;
    for (int i = 0; i < kNetSlotCount; ++i) {
        // Only slot 17 has a lap time; -1 fills the others and must pass the reader as a valid
        // value.
        reply.bestLap[i] = i == 17 ? 83.25f : -1.0f;
    }
    uint8_t bytes[NetReadyReply::kBytes];
    reply.Write(bytes);
    NetReadyReply read;
    ASSERT_TRUE(read.Read(bytes, NetReadyReply::kBytes));
    EXPECT_EQ(read.slot, 17);
    EXPECT_FLOAT_EQ(read.bestLap[17], 83.25f);
    // The slot is the first four bytes, so it can be patched in place while the laps behind it
    // stay valid.
    PutI32(bytes, 104);
    EXPECT_FALSE(read.Read(bytes, NetReadyReply::kBytes)) << "slot 104";
    PutI32(bytes, -1);
    EXPECT_TRUE(read.Read(bytes, NetReadyReply::kBytes)) << "no slot for a player who has one";
    // Lap times start after the slot, four bytes each, so this is the lap of slot 50. The bad
    // value sits in the middle of the table, where a check of the ends or of the player's own lap
    // would not find it.
    PutF32(bytes + 4 + 4 * 50, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(read.Read(bytes, NetReadyReply::kBytes)) << "a lap that is not a number";
    EXPECT_EQ(read.slot, -1);

    NetPlaceTable table;
    table.previousSession = 5;
    table.count = 3;
    table.nodes[0] = 9;
    table.nodes[1] = 4;
    table.nodes[2] = 11;
    uint8_t places[2 + 4 * kNetSlotCount];
    // Without the places the table is a single byte, the previous session; with them come a count
    // byte and four bytes for each place.
    EXPECT_EQ(table.Write(places, false), 1);
    const int n = table.Write(places, true);
    ASSERT_EQ(n, 2 + 4 * 3);
    NetPlaceTable back;
    ASSERT_TRUE(back.Read(places, n));
    EXPECT_EQ(back.count, 3);
    EXPECT_EQ(back.nodes[2], 11);
    // A count of 3 needs 14 bytes, so 13 are refused.
    EXPECT_FALSE(back.Read(places, n - 1));
    places[0] = 8;
    EXPECT_FALSE(back.Read(places, 1)) << "session type 8";
    // The session type is made valid again so that the count alone is wrong in the next read.
    places[0] = 5;
    places[1] = 105;
    // The size agrees with the count, 2 + 4 * 105 = 422, so only the limit of 104 slots can refuse
    // it. The count must be checked before any node is read, as the array ends at 418 bytes.
    EXPECT_FALSE(back.Read(places, 2 + 4 * 105)) << "more places than slots";
}

TEST(NetSessionPayloadTest, ChatTextIsCutAtItsLengthItsEndAndTheBuffer) {
    char out[16];
    const uint8_t text[] = {'h', 'i', '\n', 't', 'h', 'e', 'r', 'e', 0, 'x'};
    // The newline becomes a space, and the zero at index 8 ends the text before the 'x', although
    // the given length is 10.
    EXPECT_EQ(ReadChatText(text, 10, out, sizeof out), 8);
    EXPECT_STREQ(out, "hi there");
    // The text has no terminator at its given length, so the reader must add its own after "hi".
    EXPECT_EQ(ReadChatText(text, 2, out, sizeof out), 2);
    EXPECT_STREQ(out, "hi");
    const std::string longText(40, 'z');
    // Too long a chat line is cut, not refused: 15 characters and the terminator fill the 16
    // bytes.
    EXPECT_EQ(ReadChatText(reinterpret_cast<const uint8_t*>(longText.data()), 40, out, sizeof out), 15);
    EXPECT_EQ(ReadChatText(nullptr, 5, out, sizeof out), 0);
    EXPECT_STREQ(out, "");
}

TEST(NetSessionPayloadTest, AVehicleQueryNamesAPlainFileOrNothing) {
    const struct {
        std::string bytes;
        // The name expected back. Null stands for the input bytes themselves, and an empty string
        // means the query is refused.
        const char* read;
    } cases[] = {
        {"DEMO.VEH", "DEMO.VEH"},
        {std::string(127, 'v'), nullptr},
        {"", ""},
        {std::string(128, 'v'), ""},
        {"..\\DEMO.VEH", ""},
        {"cars/DEMO.VEH", ""},
        {std::string("DE\0MO.VEH", 8), ""},
        {"DEMO\n.VEH", ""},
    };
    // 127 characters are the longest name accepted and 128 are refused. The name with a zero
    // inside is built with an explicit length, because a plain literal would end at the zero and
    // test only "DE".
    for (const auto& c : cases) {
        // Starts with text in it so that a refusal has to clear the buffer, not just leave it
        // alone.
        char out[kNetVehicleNameMax + 1] = "untouched";
        const bool ok = ReadVehicleQuery(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                         static_cast<int>(c.bytes.size()), out, sizeof out);
        const std::string expected = c.read != nullptr ? c.read : c.bytes;
        EXPECT_EQ(ok, !expected.empty()) << c.bytes;
        EXPECT_EQ(std::string(out), expected) << c.bytes;
    }
    char small[4];
    // A name that does not fit is refused, unlike chat text: a shortened file name would name a
    // different file.
    EXPECT_FALSE(ReadVehicleQuery(reinterpret_cast<const uint8_t*>("DEMO.VEH"), 8, small, sizeof small));
    EXPECT_STREQ(small, "");
}

TEST(NetCommandLineTest, ReadsEachNetworkOption) {
    struct Case {
        const char* line;
        bool autoHost;
        bool dedicated;
        bool autoJoin;
        const char* address;
        const char* name;
        const char* password;
        const char* gameName;
        int maxPlayers;
    };
    // Options match in any letter case, and quotes let a value hold spaces. A player limit is
    // brought into range, 300 to 104 and 1 to 2, and stays -1 when not given. A dedicated server
    // also hosts, and hosting wins over connecting: the address is then left empty. The
    // 20-character password is cut to 15.
    const Case cases[] = {
        {"skipoptions", false, false, false, "", "", "", "", -1},
        {"+HOST +gamename \"Sunday Cup\" +maxplayers 300", true, false, false, "", "", "", "Sunday Cup", 104},
        {"+dedicated +maxplayers 1 +password \"secret\"", true, true, false, "", "", "secret", "", 2},
        {"+connect 127.0.0.1:40000 +name \"Bo Ek\"", false, false, true, "127.0.0.1:40000", "Bo Ek", "", "",
         -1},
        {"+connect   10.0.0.2:0 +name Kim", false, false, true, "10.0.0.2:", "Kim", "", "", -1},
        {"+connect 10.0.0.2 +name", false, false, false, "10.0.0.2", "", "", "", -1},
        {"+host +connect 127.0.0.1:1", true, false, false, "", "", "", "", -1},
        {"+password \"0123456789abcdefghij\"", false, false, false, "", "", "0123456789abcde", "", -1},
    };
    for (const Case& c : cases) {
        // A fresh object for each line, so that an option the line lacks shows its initial value
        // and not one from the case before.
        NetCommandLine options;
        options.Parse(c.line);
        EXPECT_EQ(options.autoHost, c.autoHost) << c.line;
        EXPECT_EQ(options.dedicated, c.dedicated) << c.line;
        EXPECT_EQ(options.autoJoin, c.autoJoin) << c.line;
        EXPECT_STREQ(options.connectAddress, c.address) << c.line;
        EXPECT_STREQ(options.networkName, c.name) << c.line;
        EXPECT_STREQ(options.password, c.password) << c.line;
        EXPECT_STREQ(options.gameName, c.gameName) << c.line;
        EXPECT_EQ(options.maxPlayers, c.maxPlayers) << c.line;
    }
    NetCommandLine longName;
    longName.Parse(("+name " + std::string(50, 'n')).c_str());
    EXPECT_EQ(std::strlen(longName.networkName), static_cast<size_t>(NetCommandLine::kNameChars));
}

// A full-state message about one car with a chosen send time. Its payload is left unset, since the
// latency tests look only at the slot and the time.
GameMessage StateOf(int slot, float time) {
    GameMessage message;
    message.SetHeader(1, 0, 52, slot, time, 0, 7);
    return message;
}

TEST(LatencyStatsTest, MiddleThirdOfTheWindowAndTheFullWindowDemand) {
    LatencyStats stats;
    const float threshold = 0.3f;
    // 15 samples 0.010 .. 0.150 s late, 0.6 s apart.
    float now = 10.0f;
    // Each message is sent 0.01 * i seconds before it arrives, and the clock then moves 0.6 s.
    // That is past the 0.5 s between samples, so all 15 count. The statistics' clock and the local
    // one must advance together.
    for (int i = 1; i <= 15; ++i) {
        GameMessage message = StateOf(4, now - 0.01f * static_cast<float>(i));
        stats.RecordMessage(message, now, threshold);
        stats.Advance(0.6f);
        now += 0.6f;
    }
    float latency = 0.0f;
    // The result is false because the window of 16 is one sample short, yet a latency is still
    // written when a full window is not demanded.
    EXPECT_FALSE(stats.GetLatency(4, true, false, threshold, &latency));
    // e = 5 of 15 starting at 5: 0.06 .. 0.10, mean 0.08.
    EXPECT_NEAR(latency, 0.08f, 1e-4f);
    // Demanding a full window with only 15 samples gives the unknown value in place of the mean.
    EXPECT_FALSE(stats.GetLatency(4, true, true, threshold, &latency));
    EXPECT_FLOAT_EQ(latency, LatencyStats::kUnknown);
    EXPECT_TRUE(stats.GetLatency(4, false, true, threshold, &latency)) << "a car that is not remote";
    EXPECT_FLOAT_EQ(latency, 0.0f);
    // Two messages within 0.5 s give one sample.
    GameMessage again = StateOf(4, now);
    // The last sample was taken 0.6 s ago, so the first of these counts. No time is advanced
    // before the second, so it does not.
    stats.RecordMessage(again, now, threshold);
    stats.RecordMessage(again, now, threshold);
    EXPECT_EQ(stats.SampleCount(4), 16);
    // The sixteenth sample fills the window, and the same demand that failed above now succeeds.
    EXPECT_TRUE(stats.GetLatency(4, true, true, threshold, &latency));
}

TEST(LatencyStatsTest, ClampsMessageTimesAndIgnoresMessagesAboutNoCar) {
    LatencyStats stats;
    GameMessage early = StateOf(2, 50.0f);
    // RecordMessage corrects the time in the message it is given, so the caller's object changes.
    stats.RecordMessage(early, 40.0f, 0.3f);
    EXPECT_FLOAT_EQ(early.time, 40.0f) << "stamped later than now";
    GameMessage late = StateOf(2, 30.0f);
    // The limit is now minus the threshold, 40.0 - 0.3 = 39.7. This message comes with no time
    // advanced since the last one, so the correction does not depend on a sample being taken.
    stats.RecordMessage(late, 40.0f, 0.3f);
    EXPECT_FLOAT_EQ(late.time, 39.7f) << "older than the threshold";
    GameMessage none = StateOf(200, 30.0f);
    // The low byte of the header is the slot. Setting it directly gives a slot no car has,
    // whatever SetHeader stored, and the message must then keep its time.
    none.header = (none.header & ~0xFFu) | 200u;
    stats.RecordMessage(none, 40.0f, 0.3f);
    EXPECT_FLOAT_EQ(none.time, 30.0f);
    stats.Advance(3.0f);
    // Silence counts the time advanced since the last message about that slot.
    EXPECT_FLOAT_EQ(stats.Silence(2), 3.0f);
    float latency = 0.0f;
    // Slot 5 never had a message, so its latency is unknown even without the demand for a full
    // window.
    EXPECT_FALSE(stats.GetLatency(5, true, false, 0.3f, &latency));
    EXPECT_FLOAT_EQ(latency, LatencyStats::kUnknown);
}

} // namespace
