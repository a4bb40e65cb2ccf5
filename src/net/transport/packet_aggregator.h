#pragma once

#include <cstdint>

namespace ZedUvuvid {

class BitPacket;

// A bundle: small unreliable messages for one node gathered into the payload of one message of type 13.
// Each entry is u8 header length (4), the header bytes, u8 payload length m (under 256), m payload bytes.
// Bound to one node id while it collects for that node, -1 while free. Pooled, two to a block.
class PacketAggregator {
public:
    static constexpr int kCapacity = 1024;
    static constexpr int kEmptyValue = 500;
    // The entry's bytes besides its payload: the two length bytes and the 4-byte header.
    static constexpr int kEntryOverhead = 6;

    // Unbound, empty, value 500.
    void Reset();
    // Empty (value back to 500); the binding stays.
    void Empty();
    // Whether the message fits: its payload is under 256 bytes and the entry fits the capacity.
    bool Fits(const BitPacket& message) const;
    // Appends the message as an entry (the first one's value becomes the bundle's); false when it does not
    // fit, with nothing appended.
    bool Append(const BitPacket& message);

    const uint8_t* Bytes() const { return bytes_; }
    int Length() const { return length_; }
    int EntryCount() const { return entries_; }
    int Value() const { return value_; }
    int TargetId() const { return targetId_; }
    bool Bound() const { return targetId_ != -1; }
    void Bind(int nodeId) { targetId_ = nodeId; }
    void Unbind() { targetId_ = -1; }

private:
    uint8_t bytes_[kCapacity] = {};
    int length_ = 0;
    int entries_ = 0;
    int value_ = kEmptyValue;
    int targetId_ = -1;
};

// Walks the entries of a received bundle's payload.
class BundleReader {
public:
    struct Entry {
        int headerLength = 0;
        const uint8_t* header = nullptr;
        int payloadLength = 0;
        const uint8_t* payload = nullptr;
    };

    BundleReader(const uint8_t* data, int size)
        : data_(data), size_(data != nullptr && size > 0 ? size : 0) {}

    // The next entry; false at the end, or when the entry runs past the payload (Truncated() then tells).
    bool Next(Entry* entry);
    bool Truncated() const { return truncated_; }

private:
    const uint8_t* data_;
    int size_;
    int position_ = 0;
    bool truncated_ = false;
};

} // namespace ZedUvuvid
