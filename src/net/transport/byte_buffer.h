#pragma once

#include <cstdint>
#include <memory>

namespace ZedUvuvid {

// A growable run of bytes: {storage, capacity, length}. Storage is only ever replaced by a larger one, so
// a buffer that is reused (a pooled message's payload) stops allocating once it has seen its largest use.
class ByteBuffer {
public:
    // Storage is allocated only for a capacity above 0.
    explicit ByteBuffer(int capacity = 0);

    // Replaces the bytes with n bytes copied from bytes; the storage grows to exactly n when it is smaller.
    // A null source or an n of 0 or less leaves the buffer empty. Returns the new length.
    int Assign(const void* bytes, int n);
    // (data, length) and true while there is storage; (null, 0) and false otherwise.
    bool View(const uint8_t** data, int* length) const;
    // Length 0; the storage stays.
    void Clear() { length_ = 0; }
    // New storage of capacity + k bytes with the current bytes copied over (k of 0 or less: nothing).
    void Grow(int k);
    // Makes room for n bytes (growing to exactly n when smaller) and sets the length to n, for a caller that
    // writes the bytes itself through Data(). The bytes are left as they were.
    bool Resize(int n);

    const uint8_t* Data() const { return data_.get(); }
    uint8_t* Data() { return data_.get(); }
    int Length() const { return length_; }
    int Capacity() const { return capacity_; }

private:
    std::unique_ptr<uint8_t[]> data_;
    int capacity_ = 0;
    int length_ = 0;
};

} // namespace ZedUvuvid
