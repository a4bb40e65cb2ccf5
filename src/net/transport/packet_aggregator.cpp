/*
 * Packs several messages into one byte block and walks such a block entry by entry. Append checks
 * Fits before it writes, and BundleReader checks each length against the bytes left before it
 * hands out an entry.
 */
#include "net/transport/packet_aggregator.h"

#include <cstring>

#include "net/transport/bit_packet.h"

namespace ZedUvuvid {

void PacketAggregator::Reset() {
    Empty();
    targetId_ = -1;
}

void PacketAggregator::Empty() {
    length_ = 0;
    entries_ = 0;
    value_ = kEmptyValue;
}

bool PacketAggregator::Fits(const BitPacket& message) const {
    const int m = message.payload.Length();
    // Both lengths must fit one byte. With a 4-byte header a 100-byte payload takes 106 bytes, so
    // nine such entries fill 954 and a tenth is refused.
    return m < 256 && message.HeaderByteCount() < 256 &&
           length_ + 2 + message.HeaderByteCount() + m <= kCapacity;
}

bool PacketAggregator::Append(const BitPacket& message) {
    if (!Fits(message)) {
        return false;
    }
    const int h = message.HeaderByteCount();
    const int m = message.payload.Length();
    bytes_[length_++] = static_cast<uint8_t>(h);
    std::memcpy(bytes_ + length_, message.header.Bytes(), static_cast<size_t>(h));
    length_ += h;
    bytes_[length_++] = static_cast<uint8_t>(m);
    if (m > 0) {
        std::memcpy(bytes_ + length_, message.payload.Data(), static_cast<size_t>(m));
    }
    length_ += m;
    if (entries_++ == 0) {
        value_ = message.Value();
    }
    return true;
}

bool BundleReader::Next(Entry* entry) {
    if (position_ >= size_) {
        return false;
    }
    const int h = data_[position_];
    // The header's bytes and the payload length byte must follow.
    if (position_ + 1 + h + 1 > size_) {
        truncated_ = true;
        // Moving to the end makes later calls return false as well; entries already returned stay
        // usable.
        position_ = size_;
        return false;
    }
    const uint8_t* header = data_ + position_ + 1;
    const int m = data_[position_ + 1 + h];
    const int payloadStart = position_ + 2 + h;
    if (payloadStart + m > size_) {
        truncated_ = true;
        position_ = size_;
        return false;
    }
    *entry = Entry{h, header, m, data_ + payloadStart};
    position_ = payloadStart + m;
    return true;
}

} // namespace ZedUvuvid
