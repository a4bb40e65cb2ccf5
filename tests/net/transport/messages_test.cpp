// The transport's small types: buffers, the message header, target lists, node records, bundles, pools and
// the session records.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "net/transport/bit_field_buffer.h"
#include "net/transport/bit_packet.h"
#include "net/transport/byte_buffer.h"
#include "net/transport/byte_ring.h"
#include "net/transport/net_data_record.h"
#include "net/transport/packet_aggregator.h"
#include "net/transport/session_description.h"
#include "net/transport/target_list.h"
#include "net/transport/transport_pool.h"
#include "net/transport/wire_protocol.h"

namespace {

using namespace ZedUvuvid;

// The ring holds 4096 bytes, as the numbers show: with 4090 in, 7 more would make 4097 and are
// refused, while 6 more fill it exactly.
TEST(ByteRingTest, HoldsAtMostItsCapacityAndWrapsInOrder) {
    ByteRing ring;
    std::vector<uint8_t> bytes(4090);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The cast wraps the pattern at 256, so bytes shifted by anything but a multiple of 256
        // fail the comparison below.
        bytes[i] = static_cast<uint8_t>(i);
    }
    ASSERT_TRUE(ring.Append(bytes.data(), 4090));
    const uint8_t seven[7] = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_FALSE(ring.Append(seven, 7));
    // A refused append is refused whole: not even the six bytes that would have fitted are stored.
    EXPECT_EQ(ring.Count(), 4090);
    EXPECT_TRUE(ring.Append(seven, 6));
    EXPECT_EQ(ring.Free(), 0);
    // Free the front, then append across the end of the storage and take it back.
    std::vector<uint8_t> out(4090);
    ASSERT_TRUE(ring.Take(out.data(), 4090));
    EXPECT_EQ(out, bytes);
    // Six bytes of the second append are still held, so these ten make sixteen in all and must
    // come out behind them.
    const uint8_t across[10] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    ASSERT_TRUE(ring.Append(across, 10));
    uint8_t back[16] = {};
    // Asking for one byte more than is held fails without consuming any, since the Peek and the
    // Take that follow still find all sixteen.
    EXPECT_FALSE(ring.Take(back, 17));
    ASSERT_TRUE(ring.Peek(back, 16));
    // Take writes over what Peek put into back, so the comparisons below judge the bytes Take
    // returned. That it succeeds at all shows that Peek consumed nothing.
    ASSERT_TRUE(ring.Take(back, 16));
    EXPECT_EQ(std::vector<uint8_t>(back, back + 6), std::vector<uint8_t>(seven, seven + 6));
    EXPECT_EQ(std::vector<uint8_t>(back + 6, back + 16), std::vector<uint8_t>(across, across + 10));
    EXPECT_EQ(ring.Count(), 0);
}

TEST(ByteBufferTest, AssignGrowsToFitAndKeepsItsStorage) {
    ByteBuffer buffer;
    const uint8_t* data = nullptr;
    int length = -1;
    // View fails on a buffer with nothing in it but still writes the length, turning the -1 into
    // 0.
    EXPECT_FALSE(buffer.View(&data, &length));
    EXPECT_EQ(length, 0);
    EXPECT_EQ(buffer.Assign("abcdef", 6), 6);
    EXPECT_EQ(buffer.Capacity(), 6);
    EXPECT_EQ(buffer.Assign("xy", 2), 2);
    // Shorter content lowers the length to 2 and leaves the capacity at 6.
    EXPECT_EQ(buffer.Capacity(), 6);
    ASSERT_TRUE(buffer.View(&data, &length));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length)), "xy");
    // Grow adds to the capacity instead of setting it, so 6 + 10 gives 16, and the bytes held have
    // to be carried over.
    buffer.Grow(10);
    EXPECT_EQ(buffer.Capacity(), 16);
    EXPECT_EQ(std::memcmp(buffer.Data(), "xy", 2), 0);
    // A null source copies nothing whatever length comes with it, and it empties the buffer
    // instead of leaving "xy" in place.
    EXPECT_EQ(buffer.Assign(nullptr, 4), 0);
    EXPECT_EQ(buffer.Length(), 0);
}

// The widths add up to 1 + 8 + 1 + 2 + 16 = 28 bits, which round up to 4 bytes and so stay within
// the 8 the buffer starts with.
TEST(BitFieldBufferTest, TheHeaderFitsEightBytesWithoutGrowing) {
    BitFieldBuffer buffer(8, 1, 16, 8);
    for (int width : {1, 8, 1, 2, 16}) {
        EXPECT_GE(buffer.AddField(width), 0);
    }
    EXPECT_EQ(buffer.UsedBits(), 28);
    EXPECT_EQ(buffer.ByteCount(), 4);
    EXPECT_EQ(buffer.ByteCapacity(), 8);
    // A field is 1 to 32 bits wide. A width on either side of that range gives -1 in place of a
    // slot.
    EXPECT_EQ(buffer.AddField(33), -1);
    EXPECT_EQ(buffer.AddField(0), -1);
}

TEST(BitFieldBufferTest, FieldsGrowTheStorageAndStopAtTheLimit) {
    BitFieldBuffer buffer(1, 0, 1, 0);
    // The buffer starts with room for one byte, so a 32-bit field makes it grow to four.
    const int slot = buffer.AddField(32);
    buffer.WriteField(slot, 0xDEADBEEFu);
    EXPECT_EQ(buffer.ReadField(slot), 0xDEADBEEFu);
    EXPECT_EQ(buffer.ByteCapacity(), 4);
    // The copy is built with other sizes on purpose: CopyFrom has to bring the field layout along
    // with the bytes, or the slot number from the source would not read in the copy.
    BitFieldBuffer copy(0, 1, 0, 1);
    copy.CopyFrom(buffer);
    EXPECT_EQ(copy.ReadField(slot), 0xDEADBEEFu);
    // Values are masked to their width.
    const int narrow = buffer.AddField(3);
    // The first field filled the four bytes exactly, so these three bits need a fifth. The write
    // keeps 0xFF & 7 = 7, and the earlier field must survive both the growth and the write.
    buffer.WriteField(narrow, 0xFF);
    EXPECT_EQ(buffer.ReadField(narrow), 7u);
    EXPECT_EQ(buffer.ReadField(slot), 0xDEADBEEFu);
}

// Fields follow one another from the lowest bit of the first byte upwards, each with its own
// highest bit first: user at position 0, type at 1 to 8, reliable at 9, channel at 10 and 11,
// value at 12 to 27. In the second case type 13 is 00001101 and sets positions 5, 6 and 8, which
// gives 0x60 in the first byte and the lowest bit of the second. Channel 1 sets position 11,
// making that second byte 0x09.
TEST(BitPacketTest, HeadersHaveTheirWireBytes) {
    const struct {
        int user, type, reliable, channel, value;
        uint8_t bytes[4];
    } cases[] = {
        {1, 0, 1, 2, 500, {0x01, 0x06, 0xF8, 0x02}},
        {0, 13, 0, 1, 500, {0x60, 0x09, 0xF8, 0x02}},
        {0, 15, 0, 3, 0xFFFF, {0xE0, 0xFD, 0xFF, 0x0F}},
    };
    BitPacket packet;
    for (const auto& c : cases) {
        // One packet serves every case, so SetHeader has to replace the previous header. If it
        // added fields behind the old ones, the byte count would not stay at 4.
        packet.SetHeader(c.user, c.type, c.reliable, c.channel, c.value);
        ASSERT_EQ(packet.HeaderByteCount(), 4);
        EXPECT_EQ(std::memcmp(packet.header.Bytes(), c.bytes, 4), 0) << c.type;
        EXPECT_EQ(packet.User(), c.user);
        EXPECT_EQ(packet.Type(), c.type);
        EXPECT_EQ(packet.Reliable(), c.reliable != 0);
        EXPECT_EQ(packet.Channel(), c.channel);
        EXPECT_EQ(packet.Value(), c.value);
    }
}

TEST(BitPacketTest, EncodeAndDecodeRoundTripAndAForeignHeaderReadsAsUserData) {
    BitPacket packet;
    packet.SetHeader(0, 11, 0, 2, 0xFFFF);
    packet.payload.Assign("ping", 4);
    uint8_t bytes[64];
    const int size = packet.Encode(bytes, sizeof bytes);
    // Twelve bytes are 4 of frame lengths, 4 of header and the 4 of "ping".
    ASSERT_EQ(size, 12);
    // A buffer one byte short gives 0. The bytes of the first Encode are parsed right after, so
    // the refused call must not have spoilt them.
    EXPECT_EQ(packet.Encode(bytes, 11), 0);
    PacketView view;
    ASSERT_TRUE(ParseDatagramFrame(bytes, size, &view));
    BitPacket decoded;
    decoded.Decode(view);
    EXPECT_EQ(decoded.Type(), 11);
    EXPECT_EQ(decoded.User(), 0);
    EXPECT_EQ(decoded.payload.Length(), 4);
    // A 3-byte header is skipped: the message keeps its reset header (user data), the payload still reads.
    const uint8_t odd[] = {3, 0, 2, 0, 0xAA, 0xBB, 0xCC, 'h', 'i'};
    ASSERT_TRUE(ParseDatagramFrame(odd, sizeof odd, &view));
    BitPacket foreign;
    foreign.Decode(view);
    EXPECT_EQ(foreign.User(), 1);
    EXPECT_EQ(foreign.Type(), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(foreign.payload.Data()), 2), "hi");
}

TEST(TargetListTest, AllNodesContainsEveryIdUntilAnAddressIsAdded) {
    TargetList list;
    EXPECT_FALSE(list.ContainsId(3));
    EXPECT_EQ(list.AddId(3), 0);
    // AddId tells a new id (0) from one already listed (1), and a duplicate is not stored twice.
    EXPECT_EQ(list.AddId(3), 1);
    EXPECT_EQ(list.IdCount(), 1);
    EXPECT_EQ(list.IdAt(0), 3);
    EXPECT_EQ(list.IdAt(1), -1);
    list.SetAllNodes(true);
    EXPECT_TRUE(list.ContainsId(99));
    // Adding an address switches the all-nodes mode off, so 99 is no longer contained, while the
    // id 3 added by hand stays listed.
    list.AddAddress(NetAddress{0x7F000001u, 40});
    EXPECT_FALSE(list.AllNodes());
    EXPECT_FALSE(list.ContainsId(99));
    EXPECT_EQ(list.AddressCount(), 1);
    EXPECT_EQ(list.AddressAt(1), nullptr);
    TargetList copy;
    copy.Assign(list);
    EXPECT_EQ(copy.IdCount(), 1);
    EXPECT_TRUE(copy.ContainsAddress(NetAddress{0x7F000001u, 40}));
    EXPECT_EQ(list.RemoveId(3), 1);
    // The result is 1 for an id that is listed and for one already gone, so it cannot be used to
    // tell whether anything was removed.
    EXPECT_EQ(list.RemoveId(3), 1);
    EXPECT_EQ(list.IdCount(), 0);
    list.RemoveAddressAt(0);
    EXPECT_EQ(list.AddressCount(), 0);
}

// A record takes 11 bytes beyond its data, so 140 bytes of data need 151. With room for 150
// Serialise gives 0 and not a shortened record.
TEST(NetDataRecordTest, SerialisesToDataPlusElevenBytes) {
    NetDataRecord record(5, 2, 1);
    std::vector<uint8_t> data(140, 0x5A);
    ASSERT_EQ(record.SetData(data.data(), 140), 0);
    uint8_t bytes[200];
    EXPECT_EQ(record.Serialise(bytes, 150), 0);
    ASSERT_EQ(record.Serialise(bytes, 151), 151);
    NetDataRecord read;
    ASSERT_TRUE(read.Deserialise(bytes, 151));
    EXPECT_EQ(read.id, 5);
    EXPECT_EQ(read.index, 2);
    EXPECT_EQ(read.kind, 1);
    EXPECT_EQ(read.DataLength(), 140);
    EXPECT_EQ(std::memcmp(read.data.Data(), data.data(), 140), 0);
}

TEST(NetDataRecordTest, LengthsOutsideTheRecordOrItsPayloadAreRejected) {
    NetDataRecord record(7, 1, 2);
    uint8_t bytes[64] = {};
    const int size = record.Serialise(bytes, sizeof bytes);
    ASSERT_EQ(size, 11);
    NetDataRecord read;
    EXPECT_TRUE(read.Deserialise(bytes, size));
    EXPECT_EQ(read.DataLength(), 0);
    EXPECT_EQ(read.id, 7);
    // The length in the first two bytes, low byte first, covers the whole record. So 0, 5 and 10
    // are below the smallest record of 11, 12 claims one byte more than the 11 supplied, and 40
    // claims more than the 20 supplied.
    const struct {
        uint16_t length;
        int size;
    } bad[] = {{0, 11}, {5, 11}, {10, 11}, {12, 11}, {40, 20}};
    for (const auto& b : bad) {
        bytes[0] = static_cast<uint8_t>(b.length);
        bytes[1] = static_cast<uint8_t>(b.length >> 8);
        // A fresh record with an id of its own shows that a refused read changes nothing: the id
        // is still 9 afterwards.
        NetDataRecord untouched(9, 0, 1);
        EXPECT_FALSE(untouched.Deserialise(bytes, b.size)) << b.length;
        EXPECT_EQ(untouched.id, 9);
    }
    // One byte is too few to hold even the length.
    EXPECT_FALSE(read.Deserialise(bytes, 1));
}

TEST(NetDataRecordTest, MarksCountChangesAndGetDataNeedsRoom) {
    NetDataRecord record;
    record.RaiseMark();
    record.RaiseMark();
    record.LowerMark();
    EXPECT_EQ(record.mark, 1);
    record.LowerMark();
    // The mark is already 0 here, and lowering it again leaves it there instead of going to -1.
    record.LowerMark();
    EXPECT_EQ(record.mark, 0);
    record.SetData("abc", 3);
    char out[3];
    int length = 0;
    // GetData and SetData return 0 for success and 1 for refusal, the reverse of the bool methods.
    // Two bytes of room for three of data is a refusal.
    EXPECT_EQ(record.GetData(out, 2, &length), 1);
    EXPECT_EQ(record.GetData(out, 3, &length), 0);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(record.SetData(nullptr, -1), 1);
}

TEST(PacketAggregatorTest, EntriesCarryTheirHeadersAndTheFirstValue) {
    PacketAggregator bundle;
    bundle.Reset();
    EXPECT_EQ(bundle.Value(), 500);
    EXPECT_FALSE(bundle.Bound());
    BitPacket first;
    first.SetHeader(1, 0, 0, 0, 2000);
    first.payload.Assign("one", 3);
    BitPacket second;
    second.SetHeader(1, 0, 0, 1, 1000);
    second.payload.Assign("second", 6);
    ASSERT_TRUE(bundle.Append(first));
    ASSERT_TRUE(bundle.Append(second));
    // The bundle takes its value from the first entry: it stays at 2000 after the message with
    // 1000 is added.
    EXPECT_EQ(bundle.Value(), 2000);
    // An entry is a header length byte, the 4 header bytes, a payload length byte and the payload,
    // so "one" takes 9 bytes and "second" 12.
    EXPECT_EQ(bundle.Length(), 9 + 12);
    BundleReader reader(bundle.Bytes(), bundle.Length());
    BundleReader::Entry entry;
    ASSERT_TRUE(reader.Next(&entry));
    EXPECT_EQ(entry.headerLength, 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.payload), 3), "one");
    ASSERT_TRUE(reader.Next(&entry));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.payload), 6), "second");
    // At the exact end of the bytes Next also returns false, and only Truncated tells this from an
    // entry cut short.
    EXPECT_FALSE(reader.Next(&entry));
    EXPECT_FALSE(reader.Truncated());
    bundle.Empty();
    EXPECT_EQ(bundle.Value(), 500);
    EXPECT_EQ(bundle.Length(), 0);
}

TEST(PacketAggregatorTest, NeverHoldsMoreThanItsCapacityOrA256BytePayload) {
    PacketAggregator bundle;
    bundle.Reset();
    BitPacket message;
    message.SetHeader(1, 0, 0, 0, 0);
    std::vector<uint8_t> payload(255, 1);
    message.payload.Assign(payload.data(), 255);
    // Four entries of 261 bytes take 1044 > 1024: the fourth does not fit.
    EXPECT_TRUE(bundle.Append(message));
    EXPECT_TRUE(bundle.Append(message));
    EXPECT_TRUE(bundle.Append(message));
    EXPECT_FALSE(bundle.Append(message));
    EXPECT_EQ(bundle.Length(), 783);
    // An entry of exactly the room left fits; one byte more does not.
    message.payload.Assign(payload.data(), 1024 - 783 - 6);
    EXPECT_TRUE(bundle.Fits(message));
    message.payload.Assign(payload.data(), 1024 - 783 - 5);
    EXPECT_FALSE(bundle.Fits(message));
    // An entry of 262 bytes would fit an empty bundle, so it is the payload itself that is
    // refused: its length is stored in one byte, which ends at 255.
    std::vector<uint8_t> big(256, 2);
    message.payload.Assign(big.data(), 256);
    PacketAggregator empty;
    empty.Reset();
    EXPECT_FALSE(empty.Append(message));
}

TEST(PacketAggregatorTest, ATruncatedEntryEndsTheWalk) {
    // The first entry is whole. The second announces 9 payload bytes with only one left.
    const uint8_t bytes[] = {4, 1, 2, 3, 4, 2, 'o', 'k', 4, 1, 2, 3, 4, 9, 'x'};
    BundleReader reader(bytes, sizeof bytes);
    BundleReader::Entry entry;
    ASSERT_TRUE(reader.Next(&entry));
    EXPECT_EQ(entry.payloadLength, 2);
    EXPECT_FALSE(reader.Next(&entry));
    EXPECT_TRUE(reader.Truncated());
    // Here the header length alone, 200, runs past the two bytes that follow it.
    const uint8_t headerOnly[] = {200, 1, 2};
    BundleReader short_(headerOnly, sizeof headerOnly);
    EXPECT_FALSE(short_.Next(&entry));
    EXPECT_TRUE(short_.Truncated());
}

TEST(TransportPoolTest, AnObjectPutBackIsTheNextOneHandedOut) {
    TransportPool<TargetList> pool(16, 4);
    TargetList* first = pool.Get();
    EXPECT_EQ(pool.TotalCount(), 16);
    EXPECT_EQ(pool.FreeCount(), 15);
    pool.Put(first);
    EXPECT_EQ(pool.Get(), first);
    std::vector<TargetList*> taken;
    // The first object is still out, so only 15 are free for these 16 calls. The last one makes
    // the pool grow by its later size of 4, from 16 to 20.
    for (int i = 0; i < 16; ++i) {
        taken.push_back(pool.Get());
    }
    EXPECT_EQ(pool.TotalCount(), 20);
    for (TargetList* list : taken) {
        pool.Put(list);
    }
    pool.Put(first);
    EXPECT_EQ(pool.FreeCount(), 20);
    // A first block of none grows by the later size.
    TransportPool<PacketAggregator> bundles(0, 2);
    bundles.Get();
    EXPECT_EQ(bundles.TotalCount(), 2);
    // Sizes of none or below grow one at a time, never by a block sized from a negative count.
    TransportPool<PacketAggregator> single(0, -3);
    single.Get();
    single.Get();
    EXPECT_EQ(single.TotalCount(), 2);
}

// The fixed part is 47 bytes: 40 up to the payload length, 1 for that length, 2 for the port and 4
// for the address. Eight payload bytes sit at 41 to 48, which moves the port to 49 and the address
// to 51, for a total of 55.
TEST(SessionDescriptionTest, SerialisesItsFieldsWithPortAndAddressInNetworkOrder) {
    SessionDescription description;
    EXPECT_EQ(description.flagA, 1);
    EXPECT_EQ(description.SerialisedSize(), 47);
    description.value = 1.5f;
    description.SetName("A name longer than thirty-one characters in all");
    description.maxPlayers = 12;
    description.SetPayload("settings", 8);
    description.port = 0x1234;
    description.address = 0x7F000001u;
    uint8_t bytes[SessionDescription::kMaxBytes];
    ASSERT_EQ(description.Serialise(bytes, sizeof bytes), 55);
    EXPECT_EQ(description.Serialise(bytes, 54), 0);
    EXPECT_EQ(bytes[40], 8);
    EXPECT_EQ(bytes[49], 0x12);
    EXPECT_EQ(bytes[50], 0x34);
    EXPECT_EQ(bytes[51], 0x7F);
    EXPECT_EQ(bytes[54], 0x01);
    SessionDescription read;
    ASSERT_TRUE(read.Deserialise(bytes, 55));
    EXPECT_EQ(read.value, 1.5f);
    // The name is cut to 31 characters.
    EXPECT_STREQ(read.name, "A name longer than thirty-one c");
    EXPECT_EQ(read.maxPlayers, 12);
    EXPECT_EQ(read.Port(), 0x1234);
    EXPECT_EQ(read.address, 0x7F000001u);
    // The payload travels without a terminator, so the zeros in this array are what ends the
    // string compared below.
    char payload[16] = {};
    int length = 0;
    read.GetPayload(payload, &length);
    EXPECT_EQ(length, 8);
    EXPECT_STREQ(payload, "settings");
    // Shorter than its payload length says: refused, the record unchanged.
    SessionDescription untouched;
    EXPECT_FALSE(untouched.Deserialise(bytes, 54));
    EXPECT_EQ(untouched.maxPlayers, 0);
    // 46 bytes are less than the fixed part alone.
    EXPECT_FALSE(untouched.Deserialise(bytes, 46));
}

// Make ORs the four bytes of the float into the first four of the tag, so 'r' (0x72) becomes 0xF2
// and 'o' (0x6F) becomes 0x7F. The tag is cut after nine characters and the text after four.
TEST(SessionIdentityTest, MakeMixesTheVersionIntoTheTagAndMatchesOnTheIdOnly) {
    SessionIdentity identity;
    identity.Make("VaronDARace", "KEYTEXT", 1.0f);
    // 1.0f is 00 00 80 3F.
    EXPECT_EQ(identity.id[0], 'V');
    EXPECT_EQ(identity.id[2], static_cast<uint8_t>('r' | 0x80));
    EXPECT_EQ(identity.id[3], static_cast<uint8_t>('o' | 0x3F));
    EXPECT_EQ(identity.id[7], 'R');
    EXPECT_EQ(identity.id[8], 'a');
    EXPECT_EQ(identity.id[9], 0);
    EXPECT_EQ(std::string(identity.text), "KEYT");
    SessionIdentity other;
    other.Make("VaronDARace", "else", 1.0f);
    EXPECT_TRUE(identity.Matches(other));
    // 2.0f is 00 00 00 40, and 'o' has bit 0x40 set already, so this id keeps the plain letters.
    // It differs from the first id in bytes 2 and 3.
    other.Make("VaronDARace", "KEYTEXT", 2.0f);
    EXPECT_FALSE(identity.Matches(other));
    other.Assign(identity);
    EXPECT_TRUE(other.Matches(identity));
    other.Clear();
    EXPECT_FALSE(other.Matches(identity));
}

} // namespace
