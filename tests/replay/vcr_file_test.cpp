/*
 * Checks the replay file format in both directions. For reading, MakeValidFile lays out a small
 * file byte by byte and notes where its fields sit; the tests then change a field or cut the end
 * off and hand the bytes to ReadBytes, which sends them through a real file in the scratch folder
 * and leaves the result in read_. For writing, single messages and a header go to disk, and their
 * sizes are compared with sums worked out by hand, so a change of layout must be made here too.
 */
#include "replay/vcr_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/byte_io.h"
#include "core/text_file.h"
#include "replay/replay_data.h"
#include "replay_support.h"

namespace {

uint32_t HeaderWord(int messageClass, int subtype, int length, int slot, int session = 7) {
    GameMessage message;
    // The result of SetHeader is not looked at, so a length it refuses would go unnoticed here;
    // the case with a payload of 421 sets the length bits itself instead.
    message.SetHeader(messageClass, subtype, length, slot, 0.0f, 0, session);
    return message.header;
}

// A small valid replay built field by field, with the positions of the fields the hostile cases change.
struct ValidFile {
    std::vector<uint8_t> bytes;
    // Each position is an index into bytes. Changes overwrite in place or append at the end, so
    // the positions stay valid after them.
    size_t version = 0;
    size_t sceneLength = 0;
    size_t playerSlot = 0;
    size_t sessionType = 0;
    size_t recordCount = 0;
    size_t recordSlot = 0;
    size_t nameLength = 0;
    size_t frameCount = 0;
    size_t duration = 0;
    size_t stateHeader = 0;
    size_t eventHeader = 0;
};

// The finished file is 208 bytes and ends exactly with its last message header. The refusal tests
// lean on this: one more frame or one byte less has to run past the end.
ValidFile MakeValidFile() {
    ValidFile f;
    ByteWriter w(f.bytes);
    w.Bytes("ZELT", 4);
    f.version = w.Position();
    w.F32(1.01f);
    f.sceneLength = w.Position();
    w.U32(8);
    w.Bytes("DEMO.SCN", 8);
    w.U32(8);
    w.Bytes("DEMO.AIW", 8);
    f.playerSlot = w.Position();
    w.U8(2);
    f.sessionType = w.Position();
    w.U8(7);
    f.recordCount = w.Position();
    w.U32(1);
    f.recordSlot = w.Position();
    w.U8(2);
    f.nameLength = w.Position();
    w.U8(4);
    w.Bytes("Anne", 4);
    // The initializer fills the rest of the array with zeros, so the field has its fixed 32 bytes
    // whatever the length of the name.
    char field[32] = "CAR.VEH";
    w.Bytes(field, 32);
    std::memset(field, 0, sizeof field);
    w.Bytes(field, 32);
    w.F32(0.0f);
    w.F32(-1e32f);
    w.U8(1); // one mark
    w.F32(0.25f);
    w.U8(1);
    w.Bytes("1", 1);
    f.frameCount = w.Position();
    w.U32(2);
    w.U32(2);
    f.duration = w.Position();
    w.F32(0.5f);
    // Frame 0: a state of slot 2 one step after the frame.
    w.F32(0.0f);
    // The number of messages in the frame, after the frame's time: 4 + 2 bytes stand before the
    // first message header.
    w.U16(1);
    f.stateHeader = w.Position();
    w.U32(HeaderWord(1, 0, 52, 2));
    w.U8(1);
    // The size must equal the length in the header above, or the next frame would be read from the
    // wrong place.
    const std::vector<uint8_t> payload(52, 0);
    w.Bytes(payload.data(), payload.size());
    // Frame 1: an event without payload.
    w.F32(0.5f);
    w.U16(1);
    f.eventHeader = w.Position();
    w.U32(HeaderWord(4, 33, 0, 255));
    return f;
}

class VcrFileTest : public ReplayStoreTest {
protected:
    // Writes the bytes as a file and reads its header into a fresh store.
    bool ReadBytes(const std::vector<uint8_t>& bytes) {
        dir_.Write("x.Vcr", std::string(bytes.begin(), bytes.end()));
        TextFile file;
        EXPECT_TRUE(file.OpenRead("x.Vcr", 0));
        // A new store for each call, so that nothing read from an earlier file can make a later
        // check pass.
        read_ = std::make_unique<ReplayData>();
        return VcrFile::ReadHeader(file, *read_);
    }

    std::unique_ptr<ReplayData> read_;
};

TEST_F(VcrFileTest, AValidFileGivesItsHeaderAndFrameIndex) {
    const ValidFile f = MakeValidFile();
    ASSERT_TRUE(ReadBytes(f.bytes));
    EXPECT_STREQ(read_->sceneText.Text(), "DEMO.SCN");
    EXPECT_STREQ(read_->aiText.Text(), "DEMO.AIW");
    EXPECT_EQ(read_->playerSlot, 2);
    EXPECT_EQ(read_->sessionType, 7);
    ASSERT_EQ(read_->VehicleRecords(2).size(), 1u);
    EXPECT_STREQ(read_->VehicleRecords(2)[0]->driverName, "Anne");
    EXPECT_STREQ(read_->VehicleRecords(2)[0]->vehicleFile, "CAR.VEH");
    EXPECT_EQ(read_->VehicleRecords(2)[0]->lastTime, ReplayStateRecord::kOpenTime);
    ASSERT_EQ(read_->MarkCount(), 1);
    EXPECT_FLOAT_EQ(read_->MarkTime(0), 0.25f);
    // Marks that come from the file do not count as changes.
    EXPECT_FALSE(read_->MarksChanged());
    ASSERT_EQ(read_->FrameIndex().size(), 2u);
    // The index points at the frame's time, not at its message: the event header is at 204, so
    // frame 1 starts at 204 - 6 = 198.
    EXPECT_EQ(read_->FrameIndex()[1].offset, f.eventHeader - 6);
    EXPECT_FLOAT_EQ(read_->windowStart, 0.0f);
    EXPECT_FLOAT_EQ(read_->windowEnd, 0.5f);
}

TEST_F(VcrFileTest, HostileFilesAreRefused) {
    struct Case {
        const char* what;
        void (*change)(ValidFile& f);
    };
    // Each case spoils one thing in an otherwise valid file. Where a length limit is meant, bytes
    // are appended so that the file is long enough and its end cannot be the cause of the refusal.
    const Case cases[] = {
        {"magic", [](ValidFile& f) { f.bytes[3] = 'X'; }},
        {"version 1.0", [](ValidFile& f) { StoreF32LE(&f.bytes[f.version], 1.0f); }},
        {"version 1.02", [](ValidFile& f) { StoreF32LE(&f.bytes[f.version], 1.02f); }},
        {"text of 256",
         [](ValidFile& f) {
             StoreU32LE(&f.bytes[f.sceneLength], 256);
             f.bytes.insert(f.bytes.end(), 400, 'a');
         }},
        {"text longer than the file", [](ValidFile& f) { StoreU32LE(&f.bytes[f.sceneLength], 250); }},
        {"player slot 104", [](ValidFile& f) { f.bytes[f.playerSlot] = 104; }},
        {"session type 8", [](ValidFile& f) { f.bytes[f.sessionType] = 8; }},
        {"record count beyond any session",
         [](ValidFile& f) { StoreU32LE(&f.bytes[f.recordCount], 0xFFFFFFFFu); }},
        {"more records than the file holds", [](ValidFile& f) { StoreU32LE(&f.bytes[f.recordCount], 3); }},
        {"record slot 104", [](ValidFile& f) { f.bytes[f.recordSlot] = 104; }},
        {"record slot 255", [](ValidFile& f) { f.bytes[f.recordSlot] = 255; }},
        {"driver name of 64", [](ValidFile& f) { f.bytes[f.nameLength] = 64; }},
        {"more frames than the file holds", [](ValidFile& f) { StoreU32LE(&f.bytes[f.frameCount], 3); }},
        {"duration no number",
         [](ValidFile& f) { StoreF32LE(&f.bytes[f.duration], std::numeric_limits<float>::quiet_NaN()); }},
        {"negative duration", [](ValidFile& f) { StoreF32LE(&f.bytes[f.duration], -1.0f); }},
        {"payload of 421",
         [](ValidFile& f) {
             // The header is made with length 0, so the OR puts exactly 421 into the length bits,
             // which start at bit 8.
             StoreU32LE(&f.bytes[f.eventHeader], HeaderWord(4, 33, 0, 255) | (421u << 8));
             f.bytes.insert(f.bytes.end(), 421, 0);
         }},
        {"payload longer than the file",
         [](ValidFile& f) { StoreU32LE(&f.bytes[f.stateHeader], HeaderWord(1, 0, 400, 2)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ValidFile f = MakeValidFile();
        c.change(f);
        EXPECT_FALSE(ReadBytes(f.bytes));
    }
}

// Tries sizes 0 to 207; the full 208 bytes are what the first test accepts. A cut inside the last
// frame must be noticed too, so reading the header has to go through the frames to the end.
TEST_F(VcrFileTest, AFileCutShortAnywhereIsRefused) {
    const ValidFile f = MakeValidFile();
    for (size_t size = 0; size < f.bytes.size(); ++size) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(
            ReadBytes(std::vector<uint8_t>(f.bytes.begin(), f.bytes.begin() + static_cast<long>(size))));
    }
}

TEST_F(VcrFileTest, MessagesCarryATimeOffsetOnlyWhenTheyAreVehicleStates) {
    const Pose pose;
    struct Case {
        GameMessage message;
        size_t size;    // bytes in the frame
        float readTime; // after a frame at 2.0 s
    };
    // The state lies 0.0166 s after its frame, which is 99 whole steps of 0.000167 s, so it reads
    // back as about 2.016533. The second case has the state's class but another subtype: it gets
    // no offset byte, and takes the frame's time as the third does.
    const Case cases[] = {
        {StateMessage(4, 2.0166f, pose), 4 + 1 + 52, 2.0f + 99 * 0.000167f},
        {EventMessage(kMessageObjectState, 3, 4, 2.0166f, 9), 4 + 1, 2.0f},
        {EventMessage(kMessageRaceControl, 8, 4, 2.01f, 9), 4 + 1, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.Class() * 100 + c.message.Subtype());
        TextFile out;
        ASSERT_TRUE(out.OpenWrite("m.bin", 0, 0, true));
        ASSERT_TRUE(ReplayMessageIo::Write(out, c.message, 2.0f));
        // Closed before its size is read, so that everything written is in the file.
        out.Close();
        EXPECT_EQ(ReadAll(dir_.File("m.bin")).size(), c.size);
        TextFile in;
        ASSERT_TRUE(in.OpenRead("m.bin", 0));
        GameMessage read;
        ASSERT_TRUE(ReplayMessageIo::Read(in, 2.0f, read));
        EXPECT_EQ(read.header, c.message.header);
        EXPECT_NEAR(read.time, c.readTime, 1e-6f);
        // Only the message's own length is compared, as only that many payload bytes are in the
        // file.
        EXPECT_EQ(std::memcmp(read.payload, c.message.payload, static_cast<size_t>(c.message.Length())), 0);
    }
}

TEST_F(VcrFileTest, AHeaderWithoutMarksOrFramesEndsWithItsZeroMarkCount) {
    NamedCar(1, "Cleo", "CARS\\C.VEH");
    data_->UpdateVehicleRecords(gDynMan.slots, 0.0f);
    data_->sceneText.Assign("DEMO.SCN");
    data_->aiText.Assign("DEMO.AIW");
    TextFile out;
    ASSERT_TRUE(out.OpenWrite("h.Vcr", 0, 0, true));
    EXPECT_FALSE(VcrFile::WriteHeader(out, *data_, 0.0f, 10.0f)) << "no frame lies in the window";
    out.Close();
    const std::string bytes = ReadAll(dir_.File("h.Vcr"));
    const size_t texts = 4 + 4 + (4 + std::strlen("DEMO.SCN")) + (4 + std::strlen("DEMO.AIW"));
    // Slot, name length, the four letters of "Cleo", two fixed fields of 32 and two floats: 78
    // bytes. With 32 for magic, version and texts, 2 for player slot and session type, 4 for the
    // record count and 1 for the mark count, the file has 117 bytes, and no frame count or
    // duration follows.
    const size_t record = 1 + 1 + 4 + 32 + 32 + 4 + 4;
    ASSERT_EQ(bytes.size(), texts + 2 + 4 + record + 1);
    EXPECT_EQ(bytes.back(), '\0');
}

} // namespace
