// The wire's framing, handshake lines and address texts.
#include "net/transport/wire_protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/byte_io.h"

namespace {

using namespace ZedUvuvid;

// Builds a packet: two little-endian 16-bit lengths, h for the header and n for the payload, then
// filler bytes. The lengths always state h and n, while extra changes only how many bytes are
// really there: 1 adds a stray byte, a negative value cuts the buffer short. The total must not
// fall below the 4 bytes that the lengths are stored in.
std::vector<uint8_t> Frame(int h, int n, int extra = 0) {
    std::vector<uint8_t> bytes(static_cast<size_t>(4 + h + n + extra), 0xAB);
    StoreU16LE(bytes.data(), static_cast<uint16_t>(h));
    StoreU16LE(bytes.data() + 2, static_cast<uint16_t>(n));
    return bytes;
}

TEST(DatagramFrameTest, OnlyAPacketOfExactlyItsSizeIsTaken) {
    PacketView view;
    // 4 bytes of lengths and a 4-byte header make 8, so a packet without payload is valid.
    const std::vector<uint8_t> empty = Frame(4, 0);
    ASSERT_TRUE(ParseDatagramFrame(empty.data(), 8, &view));
    EXPECT_EQ(view.payloadLength, 0);
    EXPECT_EQ(view.size, 8);
    // 4 + 4 + 1532 = 1540 is the largest packet taken. The next one, of 1541 bytes, is refused
    // although its lengths agree with its size.
    const std::vector<uint8_t> largest = Frame(4, 1532);
    EXPECT_TRUE(ParseDatagramFrame(largest.data(), 1540, &view));
    const std::vector<uint8_t> tooLarge = Frame(4, 1533);
    EXPECT_FALSE(ParseDatagramFrame(tooLarge.data(), 1541, &view));
    // The lengths claim 4 + 4 + 10 = 18 bytes and the buffer has 19. A datagram must match
    // exactly, so 19 is refused as too long and 17 as too short; 3 and 0 bytes cannot even hold
    // the two lengths.
    const std::vector<uint8_t> longer = Frame(4, 10, 1);
    EXPECT_FALSE(ParseDatagramFrame(longer.data(), static_cast<int>(longer.size()), &view));
    EXPECT_FALSE(ParseDatagramFrame(longer.data(), 17, &view));
    EXPECT_FALSE(ParseDatagramFrame(longer.data(), 3, &view));
    EXPECT_FALSE(ParseDatagramFrame(longer.data(), 0, &view));
}

TEST(StreamFrameTest, APacketIsCompleteOnlyWithItsLastByte) {
    const std::vector<uint8_t> packet = Frame(4, 6);
    PacketView view;
    // The packet is 14 bytes, so 0 to 13 are tried. Below 4 the lengths themselves are not there
    // yet, and that too counts as incomplete, not invalid.
    for (int available = 0; available < static_cast<int>(packet.size()); ++available) {
        EXPECT_EQ(ParseStreamFrame(packet.data(), available, &view), FrameResult::kIncomplete) << available;
    }
    ASSERT_EQ(ParseStreamFrame(packet.data(), static_cast<int>(packet.size()), &view),
              FrameResult::kComplete);
    EXPECT_EQ(view.size, 14);
    // The payload pointer leads into the caller's buffer, past 4 bytes of lengths and 4 of header.
    // Nothing is copied, so the view is good only as long as that buffer is.
    EXPECT_EQ(view.payload, packet.data() + 8);
}

TEST(StreamFrameTest, AFrameClaimingMoreThanAPacketIsInvalidAtOnce) {
    // The claim is 4 + 4 + 1533 = 1541 bytes, one too many. Four bytes are enough to see it;
    // answering "incomplete" would leave a reader waiting for a packet that can never be accepted.
    const std::vector<uint8_t> header = Frame(4, 1533, -1533);
    PacketView view;
    EXPECT_EQ(ParseStreamFrame(header.data(), 4, &view), FrameResult::kInvalid);
    // The buffer is just the 4 bytes of lengths, so a header claim of 65535 has to be judged from
    // them alone.
    const std::vector<uint8_t> hugeHeader = Frame(0xFFFF, 0, -0xFFFF);
    EXPECT_EQ(ParseStreamFrame(hugeHeader.data(), 4, &view), FrameResult::kInvalid);
}

TEST(HandshakeLineTest, TheThreeLinesReadBackAsTheyWereWritten) {
    char line[128];
    int length = FormatRequestLine(line, sizeof line, "Varonda 1.026");
    EXPECT_STREQ(line, "<<VEVedod>> TCPReqVaronda 1.026");
    HandshakeLine read;
    ASSERT_TRUE(ParseHandshakeLine(reinterpret_cast<uint8_t*>(line), length, &read));
    EXPECT_EQ(read.kind, HandshakeLine::kRequest);
    EXPECT_STREQ(read.applicationText, "Varonda 1.026");

    // Addresses are held with the first number in the highest byte: C0 A8 01 05 is 192.168.1.5.
    length = FormatOfferLine(line, sizeof line, 34447, NetAddress{0xC0A80105u, 34398});
    EXPECT_STREQ(line, "<<VEVedod>> TCPInfo 34447 192.168.1.5:34398");
    ASSERT_TRUE(ParseHandshakeLine(reinterpret_cast<uint8_t*>(line), length, &read));
    EXPECT_EQ(read.kind, HandshakeLine::kOffer);
    EXPECT_EQ(read.streamPort, 34447);
    EXPECT_EQ(read.seenAddress, (NetAddress{0xC0A80105u, 34398}));

    // With code 2 the text is put in parentheses, and these are still part of refusalText when the
    // line is read back.
    length = FormatRefusalLine(line, sizeof line, 2, "Varonda 1.026");
    EXPECT_STREQ(line, "<<VEVedod>> TCPDeny2 (Varonda 1.026)");
    ASSERT_TRUE(ParseHandshakeLine(reinterpret_cast<uint8_t*>(line), length, &read));
    EXPECT_EQ(read.kind, HandshakeLine::kRefusal);
    EXPECT_EQ(read.code, 2);
    EXPECT_STREQ(read.refusalText, "(Varonda 1.026)");
    // Code 4 carries no text: the one passed in is left out of the line.
    length = FormatRefusalLine(line, sizeof line, 4, "ignored");
    EXPECT_STREQ(line, "<<VEVedod>> TCPDeny4");
}

TEST(HandshakeLineTest, MalformedLinesAreRefusedOrReadAsTheirCode) {
    // Refusals are read leniently: a code that is missing, 9 or -3 becomes 1, while 5 is kept.
    // Offers are strict: port 0, port 70000, a number too long for an integer or an address of
    // three numbers fails the whole line.
    const struct {
        const char* text;
        bool parses;
        HandshakeLine::Kind kind;
        int code;
    } cases[] = {
        {"<<VEVedod>> ", false, HandshakeLine::kUnknown, 0},
        {"<<VEVedod>> Hello", false, HandshakeLine::kUnknown, 0},
        {"<<VEVedod>> TCPInfo", false, HandshakeLine::kUnknown, 0},
        {"<<VEVedod>> TCPInfo 34447 1.2.3:5", false, HandshakeLine::kUnknown, 0},
        {"<<VEVedod>> TCPInfo 0 1.2.3.4:5", false, HandshakeLine::kUnknown, 0},
        {"<<VEVedod>> TCPInfo 70000 1.2.3.4:5", false, HandshakeLine::kUnknown, 0},
        {"<<VEVedod>> TCPInfo 99999999999999999999 1.2.3.4:5", false, HandshakeLine::kUnknown, 0},
        {"<<VEVedod>> TCPDeny", true, HandshakeLine::kRefusal, 1},
        {"<<VEVedod>> TCPDeny9", true, HandshakeLine::kRefusal, 1},
        {"<<VEVedod>> TCPDeny-3", true, HandshakeLine::kRefusal, 1},
        {"<<VEVedod>> TCPDeny5", true, HandshakeLine::kRefusal, 5},
        {"<<VEVedod>> TCPReq", true, HandshakeLine::kRequest, 0},
        {"<<VEVedod>>TCPReq", false, HandshakeLine::kUnknown, 0},
    };
    for (const auto& c : cases) {
        HandshakeLine read;
        const bool parsed = ParseHandshakeLine(reinterpret_cast<const uint8_t*>(c.text),
                                               static_cast<int>(std::strlen(c.text)), &read);
        EXPECT_EQ(parsed, c.parses) << c.text;
        // Kind and code are compared only for lines that parse; in the other rows these columns
        // are mere fillers.
        if (parsed) {
            EXPECT_EQ(read.kind, c.kind) << c.text;
            EXPECT_EQ(read.code, c.code) << c.text;
        }
    }
}

TEST(HandshakeLineTest, OnlyTheFirst79CharactersAfterThePrefixCount) {
    std::string line = std::string(kHandshakePrefix) + "TCPReq" + std::string(100, 'x');
    HandshakeLine read;
    ASSERT_TRUE(ParseHandshakeLine(reinterpret_cast<const uint8_t*>(line.data()),
                                   static_cast<int>(line.size()), &read));
    // The 79 characters include the keyword: the 6 of TCPReq leave 73 of the 100 x's, and the rest
    // is dropped without failing the line.
    EXPECT_EQ(std::strlen(read.applicationText), 79u - 6u);
    // A zero byte ends the text as it would have ended the sender's.
    std::string withZero = std::string(kHandshakePrefix) + "TCPReqab" + std::string(1, '\0') + "cd";
    ASSERT_TRUE(ParseHandshakeLine(reinterpret_cast<const uint8_t*>(withZero.data()),
                                   static_cast<int>(withZero.size()), &read));
    // The length passed covers the zero byte and the "cd" after it, so the parser itself has to
    // stop at the zero.
    EXPECT_STREQ(read.applicationText, "ab");
}

TEST(NodeAddressTest, SixteenBytesWithFamilyPortAndAddress) {
    uint8_t bytes[kNodeAddressBytes];
    WriteNodeAddress(bytes, NetAddress{0x7F000001u, 0x1234});
    // Family 2 and the port are stored low byte first, so 0x1234 becomes 34 12, while the address
    // goes first number first. The last eight bytes are zero.
    const uint8_t expected[kNodeAddressBytes] = {2, 0, 0x34, 0x12, 127, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);
    NetAddress read;
    ASSERT_TRUE(ReadNodeAddress(bytes, kNodeAddressBytes, &read));
    EXPECT_EQ(read, (NetAddress{0x7F000001u, 0x1234}));
    // The length must be exactly 16. The array holds no more than that, so 17 has to be refused by
    // the length alone.
    EXPECT_FALSE(ReadNodeAddress(bytes, 15, &read));
    EXPECT_FALSE(ReadNodeAddress(bytes, 17, &read));
}

TEST(JoinAddressTest, FourNumbersModulo256AColonAndAPort) {
    NetAddress address;
    ASSERT_TRUE(ParseJoinAddress("10.0.0.7:34397", &address));
    EXPECT_EQ(address, (NetAddress{0x0A000007u, 34397}));
    ASSERT_TRUE(ParseJoinAddress("266.1.1.1:5", &address));
    EXPECT_EQ(address.ip, 0x0A010101u);
    for (const char* bad : {"10.0.0.7", "10.0.0:1", "10.0.0.7:", ":5", "a.b.c.d:5", ""}) {
        EXPECT_FALSE(ParseJoinAddress(bad, &address)) << bad;
    }
    EXPECT_FALSE(ParseJoinAddress(nullptr, &address));
    char text[20];
    ASSERT_TRUE(FormatDotted(NetAddress{0xC0A80001u, 0}, text, sizeof text));
    EXPECT_STREQ(text, "192.168.0.1");
    EXPECT_FALSE(FormatDotted(NetAddress{0xC0A80001u, 0}, text, 8));
}

} // namespace
