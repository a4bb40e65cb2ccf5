/*
 * Describes a session and the identity by which two sides recognise each other, and moves both
 * through flat byte layouts. An identity is built by Fill and compared by Matches, with Write and
 * Read copying its raw bytes. A description is written and read field by field in one fixed order,
 * so Serialise and Deserialise must change together. Its payload has variable length, which places
 * the port and address after it.
 */
#include "net/transport/session_description.h"

#include <cstring>

#include "core/byte_io.h"

void SessionIdentity::Clear() {
    std::memset(id, 0, sizeof id);
    std::memset(text, 0, sizeof text);
}

void SessionIdentity::Make(const char* tag, const char* keyText, float version) {
    Fill(tag, keyText, version);
}

void SessionIdentity::Fill(const char* tag, const char* keyText, float version) {
    // Short texts leave zeros behind them, so Matches compares no leftover bytes.
    Clear();
    if (tag != nullptr) {
        for (int i = 0; i < 9 && tag[i] != '\0'; ++i) {
            id[i] = static_cast<uint8_t>(tag[i]);
        }
    }
    uint8_t bytes[4];
    StoreF32LE(bytes, version);
    for (int i = 0; i < 4; ++i) {
        // The version's bytes are merged into the first four tag bytes. Version 1.0 is 00 00 80
        // 3F, so the tag "ABCD" gives 41 42 C3 7F.
        id[i] = static_cast<uint8_t>(id[i] | bytes[i]);
    }
    if (keyText != nullptr) {
        for (int i = 0; i < 4 && keyText[i] != '\0'; ++i) {
            text[i] = keyText[i];
        }
    }
}

// The key text takes no part in the comparison.
bool SessionIdentity::Matches(const SessionIdentity& other) const {
    return std::memcmp(id, other.id, sizeof id) == 0;
}

void SessionIdentity::Assign(const SessionIdentity& other) {
    std::memcpy(id, other.id, sizeof id);
    std::memcpy(text, other.text, sizeof text);
}

// The buffer must hold both arrays, id first; Read expects the same layout.
void SessionIdentity::Write(uint8_t* out) const {
    std::memcpy(out, id, sizeof id);
    std::memcpy(out + sizeof id, text, sizeof text);
}

void SessionIdentity::Read(const uint8_t* in) {
    std::memcpy(id, in, sizeof id);
    std::memcpy(text, in + sizeof id, sizeof text);
}

void SessionDescription::Reset() {
    value = 0.0f;
    std::memset(name, 0, sizeof name);
    flagA = 1;
    flagB = 0;
    hosted = 0;
    maxPlayers = 0;
    // The payload bytes themselves stay, but a length of 0 keeps them from being copied or sent.
    payloadLength = 0;
    port = 0;
    address = 0;
}

int SessionDescription::Serialise(uint8_t* out, int capacity) const {
    const int size = SerialisedSize();
    if (out == nullptr || capacity < size) {
        return 0;
    }
    ByteWriter writer(out, static_cast<size_t>(capacity));
    writer.F32(value);
    writer.Bytes(name, sizeof name);
    writer.U8(flagA);
    writer.U8(flagB);
    writer.U8(hosted);
    writer.U8(maxPlayers);
    writer.U8(payloadLength);
    writer.Bytes(payload, payloadLength);
    // Port and address travel in network byte order (most significant byte first).
    writer.U8(static_cast<uint8_t>(port >> 8));
    writer.U8(static_cast<uint8_t>(port));
    // Shifts of 24, 16, 8 and 0 send 0x01020304 as 01 02 03 04.
    for (int shift = 24; shift >= 0; shift -= 8) {
        writer.U8(static_cast<uint8_t>(address >> shift));
    }
    return writer.Ok() ? size : 0;
}

bool SessionDescription::Deserialise(const uint8_t* in, int size) {
    if (in == nullptr || size < kFixedBytes) {
        return false;
    }
    // The payload length follows the 4-byte float, the 32-byte name and four single bytes. It is
    // read ahead so that a short input is refused before any field changes.
    const int length = in[40];
    if (size < kFixedBytes + length) {
        return false;
    }
    ByteReader reader(in, static_cast<size_t>(size));
    reader.F32(value);
    reader.Bytes(name, sizeof name);
    // The name may arrive without a terminator, so one is forced in.
    name[sizeof name - 1] = '\0';
    reader.U8(flagA);
    reader.U8(flagB);
    reader.U8(hosted);
    reader.U8(maxPlayers);
    reader.U8(payloadLength);
    reader.Bytes(payload, payloadLength);
    uint8_t b[6] = {};
    reader.Bytes(b, sizeof b);
    port = static_cast<uint16_t>(b[0] << 8 | b[1]);
    address = static_cast<uint32_t>(b[2]) << 24 | static_cast<uint32_t>(b[3]) << 16 |
              static_cast<uint32_t>(b[4]) << 8 | b[5];
    return reader.Ok();
}

void SessionDescription::SetPayload(const void* bytes, int length) {
    if (bytes == nullptr || length <= 0) {
        payloadLength = 0;
        return;
    }
    // A longer payload is cut to kMaxPayload, not refused.
    const int n = length > kMaxPayload ? kMaxPayload : length;
    std::memcpy(payload, bytes, static_cast<size_t>(n));
    payloadLength = static_cast<uint8_t>(n);
}

// No buffer size is taken, so the buffer must have room for payloadLength bytes. A null buffer
// gets just the length.
void SessionDescription::GetPayload(void* buffer, int* length) const {
    if (payloadLength > 0 && buffer != nullptr) {
        std::memcpy(buffer, payload, payloadLength);
    }
    if (length != nullptr) {
        *length = payloadLength;
    }
}

void SessionDescription::SetName(const char* text) {
    std::memset(name, 0, sizeof name);
    if (text != nullptr) {
        // At most all but the last byte are copied, and that byte stays zero from the memset, so a
        // long name is cut but still terminated.
        std::strncpy(name, text, sizeof name - 1);
    }
}

void SessionDescription::CopyFrom(const SessionDescription& other) {
    if (&other == this) {
        return;
    }
    value = other.value;
    std::memcpy(name, other.name, sizeof name);
    flagA = other.flagA;
    flagB = other.flagB;
    hosted = other.hosted;
    maxPlayers = other.maxPlayers;
    payloadLength = other.payloadLength;
    // Only the bytes in use are copied; what lies past payloadLength here is left over from
    // before.
    std::memcpy(payload, other.payload, payloadLength);
    port = other.port;
    address = other.address;
}
