/*
 * Checks the packed header of a message, its byte form and the queue that carries messages to a
 * dispatcher. SetHeader packs its arguments into one word, whose length then decides how many
 * payload bytes CopyFrom, WriteTo and ReadFrom move. The queue tests post messages whose time is
 * their number, so the order seen by a dispatcher or by ReadNext can be compared with plain
 * numbers. The dispatchers record into one global vector, which the fixture clears before a test
 * starts.
 */
#include "game/game_message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace game_message_test {

namespace {

// The case tables fill this by position, in the order of SetHeader's arguments without the time.
// Swapping two fields would still compile, as they are all ints.
struct HeaderFields {
    int messageClass;
    int subtype;
    int length;
    int slot;
    int flags;
    int sessionType;
};

void ExpectFields(const GameMessage& message, const HeaderFields& expected) {
    EXPECT_EQ(message.Class(), expected.messageClass);
    EXPECT_EQ(message.Subtype(), expected.subtype);
    EXPECT_EQ(message.Length(), expected.length);
    EXPECT_EQ(message.Slot(), expected.slot);
    EXPECT_EQ(message.IsGlobal(), (expected.flags & kMessageGlobal) != 0);
    EXPECT_EQ(message.IsLocalOnly(), (expected.flags & kMessageLocalOnly) != 0);
    EXPECT_EQ(message.SessionType(), expected.sessionType);
}

// The expected words fix the layout: class in bits 29 to 31, flags in 27 and 28, session type in
// 24 to 26, subtype in 18 to 23, length in 8 to 17 and slot in 0 to 7. The second case, for
// example, is 1 << 29 = 0x20000000 plus 52 << 8 = 0x3400.
TEST(GameMessageTest, HeaderPacksEveryFieldIntoItsBits) {
    struct Case {
        HeaderFields fields;
        uint32_t header;
    };
    const std::vector<Case> cases = {
        // Class 4 -> 0x80000000, global -> 0x08000000, session 7 -> 0x07000000, subtype 21 -> 0x00540000,
        // length 8 -> 0x800, slot 255 -> 0xFF.
        {{4, 21, 8, 255, kMessageGlobal, 7}, 0x8F5408FFu},
        {{1, 0, 52, 0, 0, 0}, 0x20003400u},
        {{3, 6, 1, 12, kMessageLocalOnly, 2}, 0x7218010Cu},
        {{7, 63, 420, 103, 3, 7}, 0xFFFDA467u},
    };
    for (const Case& c : cases) {
        GameMessage message;
        // A planted value, so that the check for -1 below proves SetHeader resets the origin.
        message.origin = 17;
        EXPECT_TRUE(message.SetHeader(c.fields.messageClass, c.fields.subtype, c.fields.length, c.fields.slot,
                                      12.5f, c.fields.flags, c.fields.sessionType));
        EXPECT_EQ(message.header, c.header) << std::hex << c.header;
        ExpectFields(message, c.fields);
        EXPECT_EQ(message.time, 12.5f);
        EXPECT_EQ(message.Origin(), -1);
    }
}

TEST(GameMessageTest, OutOfRangeHeaderArgumentsStayInTheirOwnField) {
    const HeaderFields base = {2, 5, 10, 3, 0, 1};
    struct Case {
        HeaderFields given;
        HeaderFields read;
    };
    // Values wrap to the width of their field: slot 256 keeps its low 8 bits and reads 0, subtype
    // 65 & 63 is 1, class 10 & 7 is 2. Flag 4 lies above the two flag bits and vanishes, where an
    // unmasked shift would carry it into the class.
    const std::vector<Case> cases = {
        {{2, 5, 10, 256, 0, 1}, {2, 5, 10, 0, 0, 1}}, {{2, 5, 10, -1, 0, 1}, {2, 5, 10, 255, 0, 1}},
        {{2, 64, 10, 3, 0, 1}, {2, 0, 10, 3, 0, 1}},  {{2, 65, 10, 3, 0, 1}, {2, 1, 10, 3, 0, 1}},
        {{2, 5, 10, 3, 0, 8}, {2, 5, 10, 3, 0, 0}},   {{2, 5, 10, 3, 0, 9}, {2, 5, 10, 3, 0, 1}},
        {{2, 5, 10, 3, 4, 1}, {2, 5, 10, 3, 0, 1}},   {{2, 5, 10, 3, 5, 1}, {2, 5, 10, 3, kMessageGlobal, 1}},
        {{10, 5, 10, 3, 0, 1}, {2, 5, 10, 3, 0, 1}},  {{-1, 5, 10, 3, 0, 1}, {7, 5, 10, 3, 0, 1}},
    };
    GameMessage reference;
    reference.SetHeader(base.messageClass, base.subtype, base.length, base.slot, 0.0f, base.flags,
                        base.sessionType);
    for (const Case& c : cases) {
        GameMessage message;
        message.SetHeader(c.given.messageClass, c.given.subtype, c.given.length, c.given.slot, 0.0f,
                          c.given.flags, c.given.sessionType);
        ExpectFields(message, c.read);
    }
    ExpectFields(reference, base);
}

// Length is refused rather than wrapped like the other fields. It has 10 bits, so masking would
// turn 1024 into 0 and -1 into 1023, and 421 would fit the bits but not the 420-byte payload.
TEST(GameMessageTest, PayloadLengthAbovePayloadSizeIsRefused) {
    GameMessage message;
    EXPECT_TRUE(message.SetHeader(4, 7, 420, 1, 3.0f, 0, 2));
    EXPECT_EQ(message.Length(), 420);

    for (int length : {421, 1023, 1024, -1}) {
        EXPECT_FALSE(message.SetHeader(4, 7, length, 1, 3.0f, 0, 2)) << length;
        // Made inert: class 0 is dropped by the dispatcher and nothing of the payload counts.
        EXPECT_EQ(message.Class(), 0);
        EXPECT_EQ(message.Length(), 0);
        EXPECT_EQ(message.Subtype(), 7);
        EXPECT_EQ(message.Slot(), 1);
    }
}

TEST(GameMessageTest, CopyFromCopiesThePayloadOnlyUpToTheLength) {
    GameMessage source;
    source.SetHeader(2, 7, 10, 5, 7.25f, 0, 1);
    source.origin = 3;
    for (int i = 0; i < GameMessage::kPayloadSize; ++i) {
        source.payload[i] = static_cast<uint8_t>(i + 1);
    }
    GameMessage target;
    // The fill differs from the source at the two places checked below: source byte 10 is 11 and
    // byte 419 is 420 & 0xFF = 0xA4.
    std::memset(target.payload, 0xEE, sizeof target.payload);
    target.CopyFrom(source);

    EXPECT_EQ(target.header, source.header);
    EXPECT_EQ(target.time, 7.25f);
    EXPECT_EQ(target.Origin(), 3);
    EXPECT_EQ(0, std::memcmp(target.payload, source.payload, 10));
    EXPECT_EQ(target.payload[10], 0xEE);
    EXPECT_EQ(target.payload[419], 0xEE);
}

// The length field can hold 1023 while the payload has 420 bytes, so CopyFrom has to bound the
// count itself. The header is still copied unchanged.
TEST(GameMessageTest, CopyFromOfAHeaderAnnouncingMoreThanThePayloadStopsAtThePayload) {
    GameMessage source;
    source.header = 0x3FFu << 8; // length 1023, written in place
    std::memset(source.payload, 0x5A, sizeof source.payload);
    GameMessage target;
    target.CopyFrom(source);
    EXPECT_EQ(target.header, source.header);
    EXPECT_EQ(0, std::memcmp(target.payload, source.payload, sizeof target.payload));
}

TEST(GameMessageTest, WireFormIsLittleEndianHeaderTimeAndLengthBytes) {
    GameMessage message;
    message.SetHeader(4, 21, 3, 255, 1.0f, kMessageGlobal, 7);
    message.payload[0] = 0x11;
    message.payload[1] = 0x22;
    message.payload[2] = 0x33;
    message.payload[3] = 0x44; // beyond the length: not sent
    ASSERT_EQ(message.WireSize(), 11u);

    uint8_t wire[16];
    std::memset(wire, 0xCC, sizeof wire);
    ASSERT_TRUE(message.WriteTo(wire, sizeof wire));
    // Header 0x8F5403FF, then 1.0f = 0x3F800000.
    const uint8_t expected[] = {0xFF, 0x03, 0x54, 0x8F, 0x00, 0x00, 0x80, 0x3F, 0x11, 0x22, 0x33, 0xCC};
    EXPECT_EQ(0, std::memcmp(wire, expected, sizeof expected));

    GameMessage received;
    received.origin = 9;
    // The whole 16-byte buffer is offered, so bytes past the announced length must not make
    // ReadFrom fail. The origin does not travel, and the 9 has to become -1.
    ASSERT_TRUE(received.ReadFrom(wire, sizeof wire));
    EXPECT_EQ(received.header, message.header);
    EXPECT_EQ(received.time, 1.0f);
    EXPECT_EQ(received.Origin(), -1);
    EXPECT_EQ(0, std::memcmp(received.payload, message.payload, 3));
}

TEST(GameMessageTest, WriteToRefusesShortBuffersAndOverlongLengths) {
    GameMessage message;
    message.SetHeader(1, 0, 52, 4, 0.5f, 0, 0);
    // Length 52 needs 8 + 52 = 60 bytes, so 59 is one short. The buffer is compared afterwards
    // because a refusal must come before the first byte is written.
    std::vector<uint8_t> wire(59, 0xCC);
    EXPECT_FALSE(message.WriteTo(wire.data(), wire.size()));
    EXPECT_EQ(wire, std::vector<uint8_t>(59, 0xCC));
    EXPECT_FALSE(message.WriteTo(nullptr, 100));

    wire.assign(2000, 0xCC);
    // Swaps just the ten length bits, since SetHeader would refuse 421. With 2000 bytes of room,
    // the buffer size cannot be the cause of the refusal.
    message.header = (message.header & ~(0x3FFu << 8)) | (421u << 8);
    EXPECT_FALSE(message.WriteTo(wire.data(), wire.size()));
    EXPECT_EQ(wire, std::vector<uint8_t>(2000, 0xCC));
}

TEST(GameMessageTest, ReadFromRefusesHostileInputAndLeavesTheMessageUntouched) {
    // Header bytes announcing a length, then a time.
    auto wireWithLength = [](uint32_t length, size_t size) {
        std::vector<uint8_t> wire(size, 0x77);
        const uint32_t header = (2u << 29) | (length << 8) | 9u;
        for (int i = 0; i < 4 && static_cast<size_t>(i) < size; ++i) {
            wire[static_cast<size_t>(i)] = static_cast<uint8_t>(header >> (8 * i));
        }
        return wire;
    };
    struct Case {
        uint32_t length;
        size_t size;
    };
    // The first three are shorter than the 8 bytes of header and time. Length 10 needs 18 bytes
    // and 420 needs 428, so 17 and 427 are one short. The last two have bytes enough but announce
    // more than the payload holds.
    const std::vector<Case> cases = {
        {0, 0}, {0, 4}, {0, 7}, {10, 17}, {420, 427}, {421, 2000}, {1023, 2000},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> wire = wireWithLength(c.length, c.size);
        GameMessage message;
        message.SetHeader(6, 1, 2, 8, 4.0f, 0, 3);
        message.origin = 5;
        const GameMessage before = message;
        EXPECT_FALSE(message.ReadFrom(wire.data(), wire.size())) << c.length << " " << c.size;
        EXPECT_EQ(0, std::memcmp(&message, &before, sizeof message));
    }
    GameMessage message;
    EXPECT_FALSE(message.ReadFrom(nullptr, 100));

    const std::vector<uint8_t> full = wireWithLength(420, 428);
    EXPECT_TRUE(message.ReadFrom(full.data(), full.size()));
    EXPECT_EQ(message.Length(), 420);
    EXPECT_EQ(message.payload[419], 0x77);
}

// What a recording dispatcher saw, in order: each message's time.
std::vector<float> gDispatched;

void RecordDispatch(GameMessage& message) {
    gDispatched.push_back(message.time);
}

// The queue a re-posting dispatcher posts into while it is flushed.
MessageQueue* gRepostQueue = nullptr;

void RepostingDispatch(GameMessage& message) {
    gDispatched.push_back(message.time);
    gRepostQueue->Post(1, 0, 0, 0, -1.0f, 0, 0);
}

// A test gets its own queue, built before SetUp runs, but gDispatched is shared and would
// otherwise carry times over from an earlier test.
class MessageQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        gDispatched.clear();
        queue->SetDispatcher(&RecordDispatch);
    }

    // Posts messages whose time is their number, counting from first.
    void PostNumbered(int first, int count) {
        for (int i = first; i < first + count; ++i) {
            // Post without arguments hands out the slot itself, so the header is filled in place.
            // A float holds these small whole numbers exactly, which lets the tests compare times
            // for equality.
            GameMessage* message = queue->Post();
            ASSERT_NE(message, nullptr);
            EXPECT_TRUE(message->SetHeader(2, 8, 4, i % 104, static_cast<float>(i), 0, 1));
        }
    }

    // 442 KB: too big for the stack of a test.
    std::unique_ptr<MessageQueue> queue = std::make_unique<MessageQueue>();
};

// A new queue is empty, and Reset empties a used one with every cursor back at its start. (The game's own
// queues cannot be checked here: the suite's other tests post into them in any order.)
TEST_F(MessageQueueTest, ANewQueueIsEmptyAndResetEmptiesAUsedOne) {
    for (int used = 0; used < 2; ++used) {
        if (used == 1) {
            PostNumbered(0, 3);
            GameMessage copy;
            EXPECT_EQ(queue->ReadNext(&copy), 1);
            queue->Reset();
        }
        EXPECT_EQ(queue->Count(), 0) << used;
        EXPECT_EQ(queue->WriteIndex(), 0) << used;
        EXPECT_EQ(queue->DispatchIndex(), 0) << used;
        EXPECT_EQ(queue->ReadIndex(), 0) << used;
    }
    queue->Flush();
    EXPECT_TRUE(gDispatched.empty()) << "a reset queue dispatches nothing";
}

TEST_F(MessageQueueTest, FlushDispatchesInOrderAndEmptiesTheQueue) {
    PostNumbered(0, 5);
    EXPECT_EQ(queue->Count(), 5);
    queue->Flush();
    EXPECT_EQ(gDispatched, (std::vector<float>{0, 1, 2, 3, 4}));
    EXPECT_EQ(queue->Count(), 0);
    EXPECT_EQ(queue->WriteIndex(), 0);
    EXPECT_EQ(queue->DispatchIndex(), 0);
    EXPECT_EQ(queue->ReadIndex(), 0);

    gDispatched.clear();
    queue->Flush();
    EXPECT_TRUE(gDispatched.empty());
}

// Posts 1024 to 1030, with times 1023 to 1029, share slot 1023. It lies at the write cursor,
// outside the counted messages, so a full queue still hands Post a place to write.
TEST_F(MessageQueueTest, PostingPastCapacityDispatchesOnlyTheFirst1023) {
    PostNumbered(0, 1030);
    EXPECT_EQ(queue->Count(), 1023);
    EXPECT_EQ(queue->WriteIndex(), 1023);
    // Every post beyond the 1023rd overwrote the last slot.
    EXPECT_EQ(queue->At(1023).time, 1029.0f);

    queue->Flush();
    ASSERT_EQ(gDispatched.size(), 1023u);
    for (size_t i = 0; i < gDispatched.size(); ++i) {
        ASSERT_EQ(gDispatched[i], static_cast<float>(i));
    }
    EXPECT_EQ(queue->Count(), 0);
}

TEST_F(MessageQueueTest, PostWithHeaderRefusesAnOverlongPayloadWithoutTakingASlot) {
    EXPECT_EQ(queue->Post(2, 8, 421, 0, 1.0f, 0, 1), nullptr);
    EXPECT_EQ(queue->Count(), 0);
    GameMessage* message = queue->Post(4, 21, 8, 255, 2.0f, kMessageGlobal, 7);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(queue->Count(), 1);
    ExpectFields(*message, {4, 21, 8, 255, kMessageGlobal, 7});
}

// The queue is full, so what the handler posts goes to the spare last slot, which is not counted.
// The flush therefore ends after 1023 calls instead of chasing its own posts.
TEST_F(MessageQueueTest, HandlerPostingDuringAFlushOfAFullQueueStaysInsideTheArray) {
    PostNumbered(0, 1023);
    gRepostQueue = queue.get();
    queue->SetDispatcher(&RepostingDispatch);
    queue->Flush();
    // The queue dies with the fixture, so the global must not keep pointing at it.
    gRepostQueue = nullptr;
    EXPECT_EQ(gDispatched.size(), 1023u);
    EXPECT_EQ(queue->Count(), 0);
    EXPECT_EQ(queue->WriteIndex(), 0);
}

// ReadNext copies one message and returns 1; at the end it returns 0 and rewinds itself, so the
// second pass needs no RewindRead. The read cursor does not affect dispatching: Flush still
// delivers all three messages.
TEST_F(MessageQueueTest, ReadNextGivesEveryMessageThenRewinds) {
    PostNumbered(0, 3);
    GameMessage out;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(queue->ReadNext(&out), 1);
            EXPECT_EQ(out.time, static_cast<float>(i));
            EXPECT_EQ(out.Slot(), i);
        }
        EXPECT_EQ(queue->ReadNext(&out), 0);
        EXPECT_EQ(queue->ReadIndex(), 0);
    }
    // Reading dispatches nothing and leaves the queue as it was.
    EXPECT_EQ(queue->Count(), 3);
    queue->Flush();
    EXPECT_EQ(gDispatched.size(), 3u);
    EXPECT_EQ(queue->ReadNext(&out), 0);
}

// Two of the posts went to the spare slot, which the reader must not return.
TEST_F(MessageQueueTest, ReadNextOfAnOverflowedQueueStopsAtTheWriteCursor) {
    PostNumbered(0, 1025);
    GameMessage out;
    int read = 0;
    while (queue->ReadNext(&out) == 1) {
        ++read;
    }
    EXPECT_EQ(read, 1023);
}

TEST_F(MessageQueueTest, RewindReadStartsTheReadingOver) {
    PostNumbered(0, 4);
    GameMessage out;
    queue->ReadNext(&out);
    queue->ReadNext(&out);
    EXPECT_EQ(queue->ReadIndex(), 2);
    queue->RewindRead();
    ASSERT_EQ(queue->ReadNext(&out), 1);
    EXPECT_EQ(out.time, 0.0f);
}

TEST_F(MessageQueueTest, ResetDropsEverythingQueued) {
    PostNumbered(0, 10);
    GameMessage out;
    queue->ReadNext(&out);
    queue->Reset();
    EXPECT_EQ(queue->Count(), 0);
    EXPECT_EQ(queue->WriteIndex(), 0);
    EXPECT_EQ(queue->ReadIndex(), 0);
    EXPECT_EQ(queue->ReadNext(&out), 0);
    queue->Flush();
    EXPECT_TRUE(gDispatched.empty());
}

} // namespace

#ifndef NDEBUG
// The range and null checks are expected where NDEBUG is not defined, so these tests are compiled
// under the same condition. Valid slots run from 0 to kSlotCount - 1.
TEST_F(MessageQueueTest, ASlotOutsideTheQueueOrNoMessageToReadIntoStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_DEATH(queue->At(MessageQueue::kSlotCount), "queue slot out of range");
    EXPECT_DEATH(queue->At(-1), "queue slot out of range");
    EXPECT_DEATH(queue->ReadNext(nullptr), "no message to read into");
}
#endif

} // namespace game_message_test
