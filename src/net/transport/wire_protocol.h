#pragma once

#include <cstddef>
#include <cstdint>

#include "net/transport/target_list.h"

// The bytes of the transport's wire: packet framing, the handshake lines, the 16-byte address of message
// type 6 and the dotted address texts. Every reader here takes untrusted bytes and checks every length.
namespace ZedUvuvid {

// A packet: u16 header length h, u16 payload length n, h header bytes, n payload bytes (little-endian).
constexpr int kFrameBytes = 4;
constexpr int kHeaderBytes = 4;
constexpr int kMaxPacketBytes = 1540;
// The largest payload a message may carry: a packet of 1540 bytes with the 4-byte header.
constexpr int kMaxPayloadBytes = kMaxPacketBytes - kFrameBytes - kHeaderBytes;

// Message types (the header's type field).
enum MessageType : int {
    kTypeUserData = 0,
    kTypeSessionSearch = 1,
    kTypeSearchReply = 2,
    kTypeJoinRequest = 3,
    kTypeJoinAccepted = 4,
    kTypeJoinRefused = 5,
    kTypeClientAddress = 6,
    kTypeLeaving = 7,
    kTypeNodeRecord = 8,
    kTypeNodeRemoved = 9,
    kTypeSessionDescription = 10,
    kTypePing = 11,
    kTypePingReply = 12,
    kTypeBundle = 13,
    kTypeClockRequest = 14,
    kTypeClockReply = 15,
};

// The types that travel only over a stream connection (the reliable ones of the transport itself).
bool IsStreamOnlyType(int type);

// One framed packet inside a byte range (pointers into that range).
struct PacketView {
    int headerLength = 0;
    int payloadLength = 0;
    const uint8_t* header = nullptr;
    const uint8_t* payload = nullptr;
    int size = 0; // headerLength + payloadLength + kFrameBytes
};

enum class FrameResult {
    kIncomplete, // fewer bytes than the packet needs: wait for more
    kComplete,
    kInvalid, // the frame claims more than a packet may hold: the stream cannot be resynchronised
};

// The first packet of a stream's bytes (available of them at data).
FrameResult ParseStreamFrame(const uint8_t* data, int available, PacketView* out);
// A datagram is one packet of exactly its size, 1 to 1540 bytes; anything else is refused.
bool ParseDatagramFrame(const uint8_t* data, int size, PacketView* out);

// Handshake lines: "<<VEVedod>> " then a keyword, in single datagrams with no terminator.
constexpr char kHandshakePrefix[] = "<<VEVedod>> ";
constexpr int kHandshakePrefixLength = 12;
constexpr char kRequestKeyword[] = "TCPReq";
constexpr char kOfferKeyword[] = "TCPInfo";
constexpr char kRefusalKeyword[] = "TCPDeny";
// Only this many characters after the prefix are looked at.
constexpr int kHandshakeBodyLimit = 79;
constexpr int kApplicationTextSize = 32;
constexpr int kJoinTextSize = 80;

// A datagram that starts with the prefix and is longer than it is handshake text, never a packet.
bool IsHandshakeDatagram(const uint8_t* data, int size);

struct HandshakeLine {
    enum Kind { kUnknown, kRequest, kOffer, kRefusal };
    Kind kind = kUnknown;
    // kRequest: the requester's application text (what follows the keyword).
    char applicationText[kHandshakeBodyLimit + 1] = {};
    // kOffer: the host's stream port and the requester's datagram address as the host saw it.
    uint16_t streamPort = 0;
    NetAddress seenAddress;
    // kRefusal: the code and the rest of the line after it (blanks skipped).
    int code = 0;
    char refusalText[kJoinTextSize] = {};
};

// Reads a handshake datagram; false when it is not one of the three lines or its numbers do not read.
bool ParseHandshakeLine(const uint8_t* data, int size, HandshakeLine* out);
// The lines as the host and the client send them; the length written (no terminator counted), or 0 when
// the buffer is too small.
int FormatRequestLine(char* out, int capacity, const char* applicationText);
int FormatOfferLine(char* out, int capacity, int streamPort, NetAddress requester);
// Code 2 carries the host's application text in parentheses.
int FormatRefusalLine(char* out, int capacity, int code, const char* hostApplicationText);

// The 16-byte IPv4 socket address of message type 6: u16 family 2, u16 port, 4 address bytes in network
// order, 8 bytes not interpreted (zero).
constexpr int kNodeAddressBytes = 16;
void WriteNodeAddress(uint8_t* out, NetAddress address);
// False unless size is exactly 16.
bool ReadNodeAddress(const uint8_t* data, int size, NetAddress* out);

// "a.b.c.d" of an address into out (at least 16 bytes); false when it does not fit.
bool FormatDotted(NetAddress address, char* out, int capacity);
// "a.b.c.d:port" with four decimal numbers (each taken modulo 256) and a decimal port, at most 63
// characters; host names are not resolved. False when a number, the colon or the port is missing.
bool ParseJoinAddress(const char* text, NetAddress* out);
// "a.b.c.d" alone (each number modulo 256); false when one of the four is missing.
bool ParseDottedAddress(const char* text, NetAddress* out);

} // namespace ZedUvuvid
