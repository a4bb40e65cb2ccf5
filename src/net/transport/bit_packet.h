#pragma once

#include <cstdint>

#include "net/transport/bit_field_buffer.h"
#include "net/transport/byte_buffer.h"

namespace ZedUvuvid {

class TargetList;
struct PacketView;

// The message object: a 28-bit header {user 1, type 8, reliable 1, channel 2, value 16 bits}, a payload
// and where it goes. Pooled; a message sits in at most one queue at a time, linked through next.
class BitPacket {
public:
    BitPacket();
    BitPacket(const BitPacket&) = delete;
    BitPacket& operator=(const BitPacket&) = delete;

    // Send count 0, header user 1 and every other field 0, payload empty, no target list, countdown 0.
    void Reset();

    void SetHeader(int user, int type, int reliable, int channel, int value);
    int User() const { return static_cast<int>(header.ReadField(slotUser_)); }
    int Type() const { return static_cast<int>(header.ReadField(slotType_)); }
    bool Reliable() const { return header.ReadField(slotReliable_) != 0; }
    int Channel() const { return static_cast<int>(header.ReadField(slotChannel_)); }
    int Value() const { return static_cast<int>(header.ReadField(slotValue_)); }
    // (used bits - 1) / 8 + 1: 4.
    int HeaderByteCount() const { return header.ByteCount(); }

    // The packet's size on the wire: 4 + header bytes + payload.
    int EncodedSize() const;
    // u16 header byte count, u16 payload length, header, payload. The bytes written, or 0 when they do not
    // fit or the packet would exceed 1540 bytes.
    int Encode(uint8_t* out, int capacity) const;
    // The header is taken only when the packet's header length equals HeaderByteCount(), otherwise the
    // message keeps its reset header (and so reads as user data); the payload is always taken.
    void Decode(const PacketView& packet);
    // Send count, sender, payload, header and countdown of the other (not its targets or link).
    void CopyFrom(const BitPacket& other);

    int32_t sendCount = 0;
    int32_t sender = -1; // node id of the sender, -1 when it is not a known node
    ByteBuffer payload;
    BitFieldBuffer header;
    TargetList* targets = nullptr; // from the transport's target pool, given back with the message
    int32_t resendCountdown = 0;   // ms before the next attempt
    BitPacket* next = nullptr;     // the queue this message sits in links it here

private:
    int slotUser_;
    int slotType_;
    int slotReliable_;
    int slotChannel_;
    int slotValue_;
};

} // namespace ZedUvuvid
