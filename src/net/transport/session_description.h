#pragma once

#include <cstdint>

// The records of a hosted session that cross the transport's interface: the build identity a search must
// match and the description a host publishes.

// 48 bytes: a 16-byte id (compared by searches) and a 32-byte text.
struct SessionIdentity {
    static constexpr int kBytes = 48;

    uint8_t id[16] = {};
    char text[32] = {};

    void Clear();
    // Fill with these arguments.
    void Make(const char* tag, const char* keyText, float version);
    // The first 9 characters of the tag into id (the rest zero), then the four bytes of the version's
    // little-endian float OR-ed into id[0..3]; the first 4 characters of the key text into text.
    void Fill(const char* tag, const char* keyText, float version);
    // The 16 id bytes only.
    bool Matches(const SessionIdentity& other) const;
    void Assign(const SessionIdentity& other);

    // id then text, 48 bytes.
    void Write(uint8_t* out) const;
    void Read(const uint8_t* in);
};

// A hosted session's description. Wire form: f32 value, name[32], flag A, flag B, hosted, max players,
// payload length (u8), the payload, u16 port and u32 address in network byte order: 47 + payload bytes.
class SessionDescription {
public:
    static constexpr int kFixedBytes = 47;
    static constexpr int kMaxPayload = 255;
    static constexpr int kMaxBytes = kFixedBytes + kMaxPayload;

    SessionDescription() { Reset(); }
    virtual ~SessionDescription() = default;

    // Flag A 1; value, name, flag B, hosted, max players, payload length, port and address 0.
    void Reset();
    int SerialisedSize() const { return kFixedBytes + payloadLength; }
    // The bytes written, or 0 when capacity is too small.
    int Serialise(uint8_t* out, int capacity) const;
    // False (the record unchanged) when the bytes are fewer than the fixed part plus the payload length says.
    bool Deserialise(const uint8_t* in, int size);
    // The host's datagram port in host byte order.
    uint16_t Port() const { return port; }

    // At most 255 bytes are kept (the length is one byte).
    void SetPayload(const void* bytes, int length);
    // Copies the payload out (nothing when it is empty) and gives its length.
    void GetPayload(void* buffer, int* length) const;
    // At most 31 characters and a terminating zero.
    void SetName(const char* text);
    void CopyFrom(const SessionDescription& other);

    float value = 0.0f; // a search reply's echoed clock, then half its round trip (s)
    char name[32] = {};
    uint8_t flagA = 1;
    uint8_t flagB = 0;
    uint8_t hosted = 0;
    uint8_t maxPlayers = 0;
    uint8_t payloadLength = 0;
    uint8_t payload[kMaxPayload] = {};
    uint16_t port = 0;    // host byte order in memory
    uint32_t address = 0; // IPv4, host byte order in memory
};
