/*
 * Keeps small integers packed bit by bit, with a slot table that says where each one starts and
 * how wide it is. AddField lays out the fields and fixes their positions; WriteField and ReadField
 * then look a slot up and move the value one bit at a time. Since positions come only from the
 * order and widths of the AddField calls, two buffers exchange raw bytes correctly only if they
 * were laid out alike. CopyFrom carries the layout along with the bytes, while SetBytes replaces
 * the bytes alone.
 */
#include "net/transport/bit_field_buffer.h"

#include <algorithm>
#include <cstring>

namespace ZedUvuvid {

// The steps must be positive, or the growth loops below would never reach the size they need.
BitFieldBuffer::BitFieldBuffer(int bytes, int byteStep, int slots, int slotStep)
    : byteCapacity_(std::max(bytes, 0)), slotCapacity_(std::max(slots, 0)),
      byteStep_(byteStep > 0 ? byteStep : 1), slotStep_(slotStep > 0 ? slotStep : 1) {
    bytes_ = std::make_unique<uint8_t[]>(static_cast<size_t>(byteCapacity_));
    slots_ = std::make_unique<Slot[]>(static_cast<size_t>(slotCapacity_));
}

void BitFieldBuffer::SetBit(int k, bool on) {
    uint8_t& byte = bytes_[static_cast<size_t>(k / 8)];
    const uint8_t mask = static_cast<uint8_t>(1u << (k % 8));
    byte = static_cast<uint8_t>(on ? byte | mask : byte & ~mask);
}

void BitFieldBuffer::GrowBytes(int needed) {
    int capacity = byteCapacity_;
    // Growth goes in whole steps: 8 bytes with a step of 1 become 10 when 10 are needed.
    while (capacity < needed) {
        capacity += byteStep_;
    }
    if (capacity == byteCapacity_) {
        return;
    }
    auto grown = std::make_unique<uint8_t[]>(static_cast<size_t>(capacity));
    if (byteCapacity_ > 0) {
        std::memcpy(grown.get(), bytes_.get(), static_cast<size_t>(byteCapacity_));
    }
    bytes_ = std::move(grown);
    byteCapacity_ = capacity;
}

void BitFieldBuffer::GrowSlots(int needed) {
    int capacity = slotCapacity_;
    while (capacity < needed) {
        capacity += slotStep_;
    }
    if (capacity == slotCapacity_) {
        return;
    }
    auto grown = std::make_unique<Slot[]>(static_cast<size_t>(capacity));
    // Only the slots in use are copied; the rest of the new array stays zeroed.
    std::copy_n(slots_.get(), slotCount_, grown.get());
    slots_ = std::move(grown);
    slotCapacity_ = capacity;
}

int BitFieldBuffer::AddField(int width) {
    if (width < 1 || width > kMaxWidth) {
        return -1;
    }
    const int bits = usedBits_ + width;
    const int bytesNeeded = (bits + 7) / 8;
    // Slot positions are 16-bit; kMaxBytes keeps every first bit inside that range.
    if (bytesNeeded > kMaxBytes) {
        return -1;
    }
    // Both arrays grow before either counter moves, so a failed allocation leaves the existing
    // fields intact.
    GrowBytes(bytesNeeded);
    GrowSlots(slotCount_ + 1);
    const int slot = slotCount_++;
    slots_[static_cast<size_t>(slot)] = Slot{static_cast<uint16_t>(usedBits_), static_cast<uint16_t>(width)};
    // This range can hold old bits, for instance after CopyFrom took over a smaller buffer with
    // fewer fields.
    for (int k = usedBits_; k < bits; ++k) {
        SetBit(k, false);
    }
    usedBits_ = bits;
    return slot;
}

void BitFieldBuffer::WriteField(int slot, uint32_t value) {
    if (slot < 0 || slot >= slotCount_) {
        return;
    }
    const Slot s = slots_[static_cast<size_t>(slot)];
    for (int i = 0; i < s.width; ++i) {
        // Bit i of the value goes i places before the field's last bit. A value of 8 in a field of
        // width 8 starting at bit 1 sets only i = 3, so position 1 + 8 - 1 - 3 = 5.
        SetBit(s.first + s.width - 1 - i, (value >> i & 1u) != 0);
    }
}

uint32_t BitFieldBuffer::ReadField(int slot) const {
    if (slot < 0 || slot >= slotCount_) {
        return 0;
    }
    const Slot s = slots_[static_cast<size_t>(slot)];
    uint32_t value = 0;
    for (int i = 0; i < s.width; ++i) {
        if (Bit(s.first + s.width - 1 - i)) {
            value |= 1u << i;
        }
    }
    return value;
}

void BitFieldBuffer::CopyFrom(const BitFieldBuffer& other) {
    if (&other == this) {
        return;
    }
    // The arrays never shrink here, and this buffer keeps its own growth steps.
    GrowBytes(other.byteCapacity_);
    GrowSlots(other.slotCount_);
    if (other.byteCapacity_ > 0) {
        std::memcpy(bytes_.get(), other.bytes_.get(), static_cast<size_t>(other.byteCapacity_));
    }
    std::copy_n(other.slots_.get(), other.slotCount_, slots_.get());
    usedBits_ = other.usedBits_;
    slotCount_ = other.slotCount_;
}

// The source must hold at least ByteCount() bytes, as no length is passed. With 28 used bits that
// is 4 bytes, and bits 28 to 31 are cleared afterwards.
void BitFieldBuffer::SetBytes(const uint8_t* bytes) {
    const int count = ByteCount();
    if (bytes != nullptr && count > 0) {
        std::memcpy(bytes_.get(), bytes, static_cast<size_t>(count));
        // Bits past the last field stay zero, whatever the sender put there.
        for (int k = usedBits_; k < count * 8; ++k) {
            SetBit(k, false);
        }
    }
}

} // namespace ZedUvuvid
