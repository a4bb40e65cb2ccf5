#pragma once

#include <cstdint>

namespace ZedUvuvid {

// The 4096-byte receive ring of a stream connection: bytes are appended as they arrive and taken out a
// packet at a time.
class ByteRing {
public:
    static constexpr int kCapacity = 4096;

    // Refused (false, nothing stored) when count + n would exceed the capacity.
    bool Append(const uint8_t* bytes, int n);
    // Copies n bytes from the read position on (wrapping) and moves past them; refused when fewer are held.
    bool Take(uint8_t* out, int n);
    // As Take, without moving.
    bool Peek(uint8_t* out, int n) const;
    // Moves past n bytes without copying them; refused when fewer are held.
    bool Skip(int n);
    void Clear() { read_ = count_ = 0; }

    int Count() const { return count_; }
    int Free() const { return kCapacity - count_; }

private:
    uint8_t bytes_[kCapacity] = {};
    uint16_t read_ = 0;
    uint16_t count_ = 0;
};

} // namespace ZedUvuvid
