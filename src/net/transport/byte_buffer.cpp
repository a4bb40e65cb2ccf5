/*
 * Holds a block of bytes whose length moves freely inside a capacity that only increases. Assign
 * replaces the contents, while Grow and Resize keep them.
 */
#include "net/transport/byte_buffer.h"

#include <cstring>

namespace ZedUvuvid {

ByteBuffer::ByteBuffer(int capacity) {
    if (capacity > 0) {
        data_ = std::make_unique<uint8_t[]>(static_cast<size_t>(capacity));
        capacity_ = capacity;
    }
}

int ByteBuffer::Assign(const void* bytes, int n) {
    if (bytes == nullptr || n <= 0) {
        length_ = 0;
        return 0;
    }
    if (capacity_ < n) {
        // The old contents are not carried over, and their storage is freed before the copy, so
        // the source must not lie inside this buffer.
        data_ = std::make_unique<uint8_t[]>(static_cast<size_t>(n));
        capacity_ = n;
    }
    std::memcpy(data_.get(), bytes, static_cast<size_t>(n));
    length_ = n;
    return n;
}

bool ByteBuffer::View(const uint8_t** data, int* length) const {
    // Capacity decides, not length: a cleared buffer still gives true, with length 0.
    if (capacity_ > 0) {
        *data = data_.get();
        *length = length_;
        return true;
    }
    *data = nullptr;
    *length = 0;
    return false;
}

void ByteBuffer::Grow(int k) {
    if (k <= 0) {
        return;
    }
    auto grown = std::make_unique<uint8_t[]>(static_cast<size_t>(capacity_ + k));
    if (length_ > 0) {
        std::memcpy(grown.get(), data_.get(), static_cast<size_t>(length_));
    }
    data_ = std::move(grown);
    capacity_ += k;
}

bool ByteBuffer::Resize(int n) {
    if (n < 0) {
        return false;
    }
    if (capacity_ < n) {
        // Grow copies only length_ bytes, so newly exposed bytes are zero here; without growth
        // they keep old contents.
        Grow(n - capacity_);
    }
    length_ = n;
    return true;
}

} // namespace ZedUvuvid
