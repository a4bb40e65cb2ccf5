/*
 * Turns raw bytes into packet views, handshake lines and addresses, and turns the last two back
 * into bytes or text. Framing starts with ParseStreamFrame, which ParseDatagramFrame reuses with a
 * stricter size rule. The handshake and address parsers share small cursor readers that move a
 * pointer through zero-terminated text and report failure through their result. Nothing is kept
 * between calls, and a packet view points into the caller's bytes, so those bytes must outlive it.
 */
#include "net/transport/wire_protocol.h"

#include <cstdio>
#include <cstring>

#include "core/byte_io.h"

namespace ZedUvuvid {
namespace {

// A zero byte is not a blank, so loops that skip blanks stop at the end of the text.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A decimal integer as "%d" reads it: blanks skipped, an optional sign, at least one digit. Values beyond
// the 32-bit range saturate instead of overflowing.
bool ReadDecimal(const char*& p, long long* out) {
    // Works on a copy, so the caller's position and output stay as they were when no digit is
    // found.
    const char* q = p;
    while (IsBlank(*q)) {
        ++q;
    }
    bool negative = false;
    if (*q == '+' || *q == '-') {
        negative = *q == '-';
        ++q;
    }
    if (*q < '0' || *q > '9') {
        return false;
    }
    long long value = 0;
    while (*q >= '0' && *q <= '9') {
        // Once the value reaches 2^32 further digits are consumed but not added, so the sum cannot
        // overflow: 99999999999 stops at 9999999999.
        if (value < 0x100000000LL) {
            value = value * 10 + (*q - '0');
        }
        ++q;
    }
    *out = negative ? -value : value;
    p = q;
    return true;
}

bool Expect(const char*& p, char c) {
    if (*p != c) {
        return false;
    }
    ++p;
    return true;
}

// Four numbers separated by full stops, each modulo 256, into a host-order IPv4 address.
bool ReadDotted(const char*& p, uint32_t* ip) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        long long number = 0;
        // No full stop is expected before the first number. On failure the cursor may already have
        // moved, but the address is not written.
        if ((i > 0 && !Expect(p, '.')) || !ReadDecimal(p, &number)) {
            return false;
        }
        value = value << 8 | static_cast<uint8_t>(number);
    }
    *ip = value;
    return true;
}

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// snprintf returns the length it wanted to write, so a result of capacity or more means the text
// was cut; that and an error both become 0.
int Finish(int written, int capacity) {
    return written > 0 && written < capacity ? written : 0;
}

} // namespace

bool IsStreamOnlyType(int type) {
    // A range test that relies on the enum order: a type numbered between 3 and 10 counts as
    // stream-only.
    return type >= kTypeJoinRequest && type <= kTypeSessionDescription;
}

FrameResult ParseStreamFrame(const uint8_t* data, int available, PacketView* out) {
    if (available < kFrameBytes) {
        return FrameResult::kIncomplete;
    }
    const int h = LoadU16LE(data);
    const int n = LoadU16LE(data + 2);
    // Two 16-bit lengths cannot overflow an int here. Lengths of 4 and 10 make a packet of 18
    // bytes.
    const int size = h + n + kFrameBytes;
    // The receiving ring holds 4096 bytes, so a frame that claims more than a packet may hold would never
    // complete and would stall the connection for good.
    if (size > kMaxPacketBytes) {
        return FrameResult::kInvalid;
    }
    if (available < size) {
        return FrameResult::kIncomplete;
    }
    *out = PacketView{h, n, data + kFrameBytes, data + kFrameBytes + h, size};
    return FrameResult::kComplete;
}

bool ParseDatagramFrame(const uint8_t* data, int size, PacketView* out) {
    if (size < 1 || size > kMaxPacketBytes) {
        return false;
    }
    PacketView view;
    // A frame shorter than the datagram is refused too: 20 bytes holding an 18-byte packet fail.
    // The local view keeps the caller's untouched on refusal.
    if (ParseStreamFrame(data, size, &view) != FrameResult::kComplete || view.size != size) {
        return false;
    }
    *out = view;
    return true;
}

bool IsHandshakeDatagram(const uint8_t* data, int size) {
    // The size is tested first so that the comparison never reads past the datagram.
    return size > kHandshakePrefixLength && std::memcmp(data, kHandshakePrefix, kHandshakePrefixLength) == 0;
}

bool ParseHandshakeLine(const uint8_t* data, int size, HandshakeLine* out) {
    *out = HandshakeLine{};
    if (!IsHandshakeDatagram(data, size)) {
        return false;
    }
    // The body as text: at most 79 characters, ending early at a zero byte as the C text it was sent as.
    char body[kHandshakeBodyLimit + 1] = {};
    // At least one byte remains after the prefix check. The cap leaves the last byte of the zeroed
    // buffer as terminator: a 200-byte datagram has 188 left, of which 79 are copied.
    const int length = size - kHandshakePrefixLength < kHandshakeBodyLimit ? size - kHandshakePrefixLength
                                                                           : kHandshakeBodyLimit;
    std::memcpy(body, data + kHandshakePrefixLength, static_cast<size_t>(length));

    if (StartsWith(body, kRequestKeyword)) {
        out->kind = HandshakeLine::kRequest;
        std::snprintf(out->applicationText, sizeof out->applicationText, "%s",
                      body + sizeof kRequestKeyword - 1);
        return true;
    }
    if (StartsWith(body, kOfferKeyword)) {
        const char* p = body + sizeof kOfferKeyword - 1;
        long long streamPort = 0;
        long long seenPort = 0;
        uint32_t ip = 0;
        // Blanks before a number are optional, and text after the last port is ignored. The result
        // is filled only after all checks, so a bad offer stays kUnknown.
        if (!ReadDecimal(p, &streamPort) || !ReadDotted(p, &ip) || !Expect(p, ':') ||
            !ReadDecimal(p, &seenPort)) {
            return false;
        }
        if (streamPort < 1 || streamPort > 65535) {
            return false;
        }
        out->kind = HandshakeLine::kOffer;
        out->streamPort = static_cast<uint16_t>(streamPort);
        out->seenAddress = NetAddress{ip, static_cast<uint16_t>(seenPort)};
        return true;
    }
    if (StartsWith(body, kRefusalKeyword)) {
        const char* p = body + sizeof kRefusalKeyword - 1;
        long long code = 0;
        out->kind = HandshakeLine::kRefusal;
        // A refusal without a readable code still counts as one, with code 1 and no text.
        if (!ReadDecimal(p, &code)) {
            out->code = 1;
            return true;
        }
        // Codes outside 2 to 5 fold into 1, so 9 is reported as 1.
        out->code = code >= 2 && code <= 5 ? static_cast<int>(code) : 1;
        while (IsBlank(*p)) {
            ++p;
        }
        std::snprintf(out->refusalText, sizeof out->refusalText, "%s", p);
        return true;
    }
    return false;
}

int FormatRequestLine(char* out, int capacity, const char* applicationText) {
    // The precision reads at most 31 characters of the application text, so the longest line is 12
    // + 6 + 31 = 49 characters plus the terminator.
    const int written = std::snprintf(out, static_cast<size_t>(capacity), "%s%s%.*s", kHandshakePrefix,
                                      kRequestKeyword, kApplicationTextSize - 1, applicationText);
    return Finish(written, capacity);
}

int FormatOfferLine(char* out, int capacity, int streamPort, NetAddress requester) {
    const int written =
        std::snprintf(out, static_cast<size_t>(capacity), "%s%s %d %u.%u.%u.%u:%u", kHandshakePrefix,
                      kOfferKeyword, streamPort, requester.ip >> 24 & 0xFFu, requester.ip >> 16 & 0xFFu,
                      requester.ip >> 8 & 0xFFu, requester.ip & 0xFFu, static_cast<unsigned>(requester.port));
    return Finish(written, capacity);
}

int FormatRefusalLine(char* out, int capacity, int code, const char* hostApplicationText) {
    int written;
    // The host's text is read only for code 2. ParseHandshakeLine returns it with its parentheses
    // as the refusal text.
    if (code == 2) {
        written = std::snprintf(out, static_cast<size_t>(capacity), "%s%s%d (%.*s)", kHandshakePrefix,
                                kRefusalKeyword, code, kApplicationTextSize - 1, hostApplicationText);
    } else {
        written = std::snprintf(out, static_cast<size_t>(capacity), "%s%s%d", kHandshakePrefix,
                                kRefusalKeyword, code);
    }
    return Finish(written, capacity);
}

void WriteNodeAddress(uint8_t* out, NetAddress address) {
    // Must come before the stores below; it also zeroes the eight trailing bytes.
    std::memset(out, 0, kNodeAddressBytes);
    StoreU16LE(out, 2);
    StoreU16LE(out + 2, address.port);
    out[4] = static_cast<uint8_t>(address.ip >> 24);
    out[5] = static_cast<uint8_t>(address.ip >> 16);
    out[6] = static_cast<uint8_t>(address.ip >> 8);
    out[7] = static_cast<uint8_t>(address.ip);
}

bool ReadNodeAddress(const uint8_t* data, int size, NetAddress* out) {
    if (size != kNodeAddressBytes) {
        return false;
    }
    out->port = LoadU16LE(data + 2);
    // Each byte is widened to unsigned before shifting, since 128 or more shifted left by 24 would
    // not fit a signed int.
    out->ip = static_cast<uint32_t>(data[4]) << 24 | static_cast<uint32_t>(data[5]) << 16 |
              static_cast<uint32_t>(data[6]) << 8 | data[7];
    return true;
}

bool FormatDotted(NetAddress address, char* out, int capacity) {
    const int written =
        std::snprintf(out, static_cast<size_t>(capacity), "%u.%u.%u.%u", address.ip >> 24 & 0xFFu,
                      address.ip >> 16 & 0xFFu, address.ip >> 8 & 0xFFu, address.ip & 0xFFu);
    return written > 0 && written < capacity;
}

bool ParseJoinAddress(const char* text, NetAddress* out) {
    if (text == nullptr || std::strlen(text) > 63) {
        return false;
    }
    const char* p = text;
    uint32_t ip = 0;
    long long port = 0;
    // The caller's address is written only when all parts read; text after the port is ignored.
    if (!ReadDotted(p, &ip) || !Expect(p, ':') || !ReadDecimal(p, &port)) {
        return false;
    }
    *out = NetAddress{ip, static_cast<uint16_t>(port)};
    return true;
}

bool ParseDottedAddress(const char* text, NetAddress* out) {
    if (text == nullptr) {
        return false;
    }
    const char* p = text;
    uint32_t ip = 0;
    if (!ReadDotted(p, &ip)) {
        return false;
    }
    *out = NetAddress{ip, 0};
    return true;
}

} // namespace ZedUvuvid
