/*
 * Turns a message into one framed packet and back, with its routing fields packed in a bit header.
 * The constructor lays out the header once, so every message has the same slot numbers and header
 * size; Reset, SetHeader and Decode then change only contents. Encode writes the frame that a
 * PacketView describes to Decode.
 */
#include "net/transport/bit_packet.h"

#include <cstring>

#include "core/byte_io.h"
#include "net/transport/wire_protocol.h"

namespace ZedUvuvid {

// The slots are filled by calls on header, which therefore must stay declared before them in the
// class. The fields start at bits 0, 1, 9, 10 and 12.
BitPacket::BitPacket()
    : payload(0), header(8, 1, 16, 8), slotUser_(header.AddField(1)), slotType_(header.AddField(8)),
      slotReliable_(header.AddField(1)), slotChannel_(header.AddField(2)), slotValue_(header.AddField(16)) {
    Reset();
}

void BitPacket::Reset() {
    sendCount = 0;
    sender = -1;
    SetHeader(1, 0, 0, 0, 0);
    payload.Clear();
    // Only the pointer is dropped; the list is not released here.
    targets = nullptr;
    resendCountdown = 0;
    next = nullptr;
}

void BitPacket::SetHeader(int user, int type, int reliable, int channel, int value) {
    // Values are cut to their field's width: a value of -1 reads back as 65535.
    header.WriteField(slotUser_, static_cast<uint32_t>(user));
    header.WriteField(slotType_, static_cast<uint32_t>(type));
    header.WriteField(slotReliable_, static_cast<uint32_t>(reliable));
    header.WriteField(slotChannel_, static_cast<uint32_t>(channel));
    header.WriteField(slotValue_, static_cast<uint32_t>(value));
}

int BitPacket::EncodedSize() const {
    return kFrameBytes + HeaderByteCount() + payload.Length();
}

int BitPacket::Encode(uint8_t* out, int capacity) const {
    const int size = EncodedSize();
    // Checked before the first store, so a refused packet leaves out untouched.
    if (size > capacity || size > kMaxPacketBytes) {
        return 0;
    }
    const int h = HeaderByteCount();
    const int n = payload.Length();
    StoreU16LE(out, static_cast<uint16_t>(h));
    StoreU16LE(out + 2, static_cast<uint16_t>(n));
    std::memcpy(out + kFrameBytes, header.Bytes(), static_cast<size_t>(h));
    if (n > 0) {
        std::memcpy(out + kFrameBytes + h, payload.Data(), static_cast<size_t>(n));
    }
    return size;
}

void BitPacket::Decode(const PacketView& packet) {
    if (packet.headerLength == HeaderByteCount()) {
        header.SetBytes(packet.header);
    }
    payload.Assign(packet.payload, packet.payloadLength);
}

void BitPacket::CopyFrom(const BitPacket& other) {
    if (&other == this) {
        return;
    }
    sendCount = other.sendCount;
    sender = other.sender;
    payload.Assign(other.payload.Data(), other.payload.Length());
    header.CopyFrom(other.header);
    resendCountdown = other.resendCountdown;
}

} // namespace ZedUvuvid
