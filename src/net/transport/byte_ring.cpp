/*
 * Stores a byte stream in a fixed circular array, tracking the read position and the number of
 * bytes held. The write position is derived from those two, so a full ring and an empty one stay
 * distinct.
 */
#include "net/transport/byte_ring.h"

#include <algorithm>
#include <cstring>

namespace ZedUvuvid {

bool ByteRing::Append(const uint8_t* bytes, int n) {
    if (n < 0 || count_ + n > kCapacity || (n > 0 && bytes == nullptr)) {
        return false;
    }
    const int write = (read_ + count_) % kCapacity;
    // With read_ 4000 and count_ 50, appending 100 bytes puts 46 at position 4050 and the other 54
    // at the start.
    const int first = std::min(n, kCapacity - write);
    std::memcpy(bytes_ + write, bytes, static_cast<size_t>(first));
    std::memcpy(bytes_, bytes + first, static_cast<size_t>(n - first));
    count_ = static_cast<uint16_t>(count_ + n);
    return true;
}

bool ByteRing::Peek(uint8_t* out, int n) const {
    if (n < 0 || n > count_ || (n > 0 && out == nullptr)) {
        return false;
    }
    const int first = std::min(n, kCapacity - read_);
    std::memcpy(out, bytes_ + read_, static_cast<size_t>(first));
    std::memcpy(out + first, bytes_, static_cast<size_t>(n - first));
    return true;
}

bool ByteRing::Skip(int n) {
    if (n < 0 || n > count_) {
        return false;
    }
    read_ = static_cast<uint16_t>((read_ + n) % kCapacity);
    count_ = static_cast<uint16_t>(count_ - n);
    return true;
}

bool ByteRing::Take(uint8_t* out, int n) {
    // A refused Peek stops the Skip, so a failed Take loses nothing.
    return Peek(out, n) && Skip(n);
}

} // namespace ZedUvuvid
