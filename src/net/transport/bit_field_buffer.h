#pragma once

#include <cstdint>
#include <memory>

namespace ZedUvuvid {

// Bit fields laid end to end in a byte array: bit k is bit (k mod 8) of byte k / 8, bit 0 the least
// significant, and inside a field the value's most significant bit comes first. Each field is a slot
// {first bit, width}; both arrays grow in steps as fields are added.
class BitFieldBuffer {
public:
    static constexpr int kMaxBytes = 128000;
    static constexpr int kMaxWidth = 32;

    // Both arrays are allocated and zeroed; a step of 0 or less counts as 1.
    BitFieldBuffer(int bytes, int byteStep, int slots, int slotStep);
    BitFieldBuffer(const BitFieldBuffer&) = delete;
    BitFieldBuffer& operator=(const BitFieldBuffer&) = delete;

    // A new field of width bits (1 to 32) after the last one, cleared: its slot number, or -1 when it would
    // need more than kMaxBytes bytes or the width is out of range.
    int AddField(int width);
    // The value masked to the slot's width; an unknown slot is ignored (reads give 0).
    void WriteField(int slot, uint32_t value);
    uint32_t ReadField(int slot) const;
    // Takes the other's bytes, slots and counters, growing its own arrays first where they are smaller.
    void CopyFrom(const BitFieldBuffer& other);

    // The bytes the used bits take: (used bits - 1) / 8 + 1; 0 with no field.
    int ByteCount() const { return usedBits_ == 0 ? 0 : (usedBits_ - 1) / 8 + 1; }
    const uint8_t* Bytes() const { return bytes_.get(); }
    // Overwrites the first ByteCount() bytes (decoding a received header of that size).
    void SetBytes(const uint8_t* bytes);
    int UsedBits() const { return usedBits_; }
    int SlotCount() const { return slotCount_; }
    int ByteCapacity() const { return byteCapacity_; }

private:
    struct Slot {
        uint16_t first;
        uint16_t width;
    };

    bool Bit(int k) const { return (bytes_[static_cast<size_t>(k / 8)] >> (k % 8) & 1) != 0; }
    void SetBit(int k, bool on);
    void GrowBytes(int needed);
    void GrowSlots(int needed);

    std::unique_ptr<uint8_t[]> bytes_;
    int byteCapacity_ = 0;
    std::unique_ptr<Slot[]> slots_;
    int slotCapacity_ = 0;
    int usedBits_ = 0;
    int slotCount_ = 0;
    int byteStep_ = 1;
    int slotStep_ = 1;
};

} // namespace ZedUvuvid
