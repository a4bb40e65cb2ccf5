#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

// Little-endian fields of files and messages, read and written one by one with bounds checks. Every record
// that leaves the process goes through these, never through a struct cast over a buffer.
//
// The reader sits in the lowest layer because the platform layer's own decoders (picture files, cursor
// files) use it as well; everything from core up includes it as "core/byte_io.h". It depends on nothing.

// Unchecked little-endian access at a known-valid address, for code that has already checked its bounds
// (pixel rows, index buffers, a record whose length was checked once).
inline uint16_t LoadU16LE(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t LoadU32LE(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void StoreU16LE(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreU32LE(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
inline float LoadF32LE(const uint8_t* p) {
    const uint32_t bits = LoadU32LE(p);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
inline void StoreF32LE(uint8_t* p, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    StoreU32LE(p, bits);
}

// Reads little-endian fields from a byte range it does not own. A read that does not fit fails, writes zero
// (or nothing, for byte blocks) into its output, leaves the cursor where it was and marks the reader failed,
// so a caller may read a whole record and test Ok() once at the end.
class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const void* data, size_t size)
        : data_(static_cast<const uint8_t*>(data)), size_(data ? size : 0) {}

    bool Ok() const { return ok_; }
    size_t Position() const { return pos_; }
    size_t Size() const { return size_; }
    size_t Remaining() const { return size_ - pos_; }
    // True when n more bytes are there to read.
    bool Has(size_t n) const { return n <= size_ - pos_; }
    const uint8_t* Data() const { return data_; }

    // Moves the cursor to an absolute position inside the range (the end included).
    bool Seek(size_t position) {
        if (position > size_) {
            ok_ = false;
            return false;
        }
        pos_ = position;
        return true;
    }
    bool Skip(size_t n) {
        if (!Fits(pos_, n)) {
            return false;
        }
        pos_ += n;
        return true;
    }

    bool U8(uint8_t& out) {
        const uint8_t* p = Take(1);
        out = p ? p[0] : 0;
        return p != nullptr;
    }
    bool I8(int8_t& out) {
        uint8_t v;
        const bool read = U8(v);
        out = static_cast<int8_t>(v);
        return read;
    }
    bool U16(uint16_t& out) {
        const uint8_t* p = Take(2);
        out = p ? LoadU16LE(p) : 0;
        return p != nullptr;
    }
    bool I16(int16_t& out) {
        uint16_t v;
        const bool read = U16(v);
        out = static_cast<int16_t>(v);
        return read;
    }
    // Three bytes, lowest first, into the low 24 bits.
    bool U24(uint32_t& out) {
        const uint8_t* p = Take(3);
        out = p ? static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                      static_cast<uint32_t>(p[2]) << 16
                : 0;
        return p != nullptr;
    }
    bool U32(uint32_t& out) {
        const uint8_t* p = Take(4);
        out = p ? LoadU32LE(p) : 0;
        return p != nullptr;
    }
    bool I32(int32_t& out) {
        uint32_t v;
        const bool read = U32(v);
        out = static_cast<int32_t>(v);
        return read;
    }
    bool U64(uint64_t& out) {
        const uint8_t* p = Take(8);
        out = p ? static_cast<uint64_t>(LoadU32LE(p)) | static_cast<uint64_t>(LoadU32LE(p + 4)) << 32 : 0;
        return p != nullptr;
    }
    bool F32(float& out) {
        const uint8_t* p = Take(4);
        out = p ? LoadF32LE(p) : 0.0f;
        return p != nullptr;
    }
    bool F64(double& out) {
        uint64_t bits;
        const bool read = U64(bits);
        std::memcpy(&out, &bits, sizeof out);
        return read;
    }
    // Copies n raw bytes.
    bool Bytes(void* out, size_t n) {
        if (!Fits(pos_, n)) {
            return false;
        }
        if (n > 0) {
            std::memcpy(out, data_ + pos_, n);
        }
        pos_ += n;
        return true;
    }

    // The same reads as values: 0 on failure, with the reader marked failed.
    uint8_t U8() {
        uint8_t v;
        U8(v);
        return v;
    }
    int8_t I8() {
        int8_t v;
        I8(v);
        return v;
    }
    uint16_t U16() {
        uint16_t v;
        U16(v);
        return v;
    }
    int16_t I16() {
        int16_t v;
        I16(v);
        return v;
    }
    uint32_t U24() {
        uint32_t v;
        U24(v);
        return v;
    }
    uint32_t U32() {
        uint32_t v;
        U32(v);
        return v;
    }
    int32_t I32() {
        int32_t v;
        I32(v);
        return v;
    }
    uint64_t U64() {
        uint64_t v;
        U64(v);
        return v;
    }
    float F32() {
        float v;
        F32(v);
        return v;
    }
    double F64() {
        double v;
        F64(v);
        return v;
    }

    // Fields of a fixed-layout record read at an absolute position; the cursor does not move. A field that
    // does not fit reads as 0 and marks the reader failed, as a read does.
    uint16_t U16At(size_t position) {
        const uint8_t* p = At(position, 2);
        return p ? LoadU16LE(p) : 0;
    }
    uint32_t U32At(size_t position) {
        const uint8_t* p = At(position, 4);
        return p ? LoadU32LE(p) : 0;
    }
    int32_t I32At(size_t position) { return static_cast<int32_t>(U32At(position)); }
    float F32At(size_t position) {
        const uint8_t* p = At(position, 4);
        return p ? LoadF32LE(p) : 0.0f;
    }

    // A reader over n bytes from an absolute position (one record of an array). When they are not all
    // there, both this reader and the returned empty one are failed.
    ByteReader Sub(size_t position, size_t n) {
        if (!Fits(position, n)) {
            ByteReader none;
            none.ok_ = false;
            return none;
        }
        return ByteReader(data_ + position, n);
    }

private:
    // False (and the reader failed) unless the n bytes at position lie inside the range.
    bool Fits(size_t position, size_t n) {
        if (position > size_ || n > size_ - position) {
            ok_ = false;
            return false;
        }
        return true;
    }
    // The n bytes at position, or null when they are not all there (or n is 0 in an empty range).
    const uint8_t* At(size_t position, size_t n) { return Fits(position, n) ? data_ + position : nullptr; }
    // The next n bytes, or null (and the reader failed) when they are not there.
    const uint8_t* Take(size_t n) {
        const uint8_t* p = At(pos_, n);
        if (p != nullptr) {
            pos_ += n;
        }
        return p;
    }

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Writes little-endian fields either into a fixed buffer it does not own or at the end of a growable byte
// vector it does not own. A write that does not fit a fixed buffer writes nothing and marks the writer
// failed.
class ByteWriter {
public:
    ByteWriter(void* buffer, size_t capacity)
        : fixed_(static_cast<uint8_t*>(buffer)), capacity_(buffer ? capacity : 0) {}
    // Appends to the vector; its existing bytes are kept and Position() counts from its start.
    explicit ByteWriter(std::vector<uint8_t>& grow) : grow_(&grow), pos_(grow.size()) {}

    bool Ok() const { return ok_; }
    size_t Position() const { return pos_; }

    bool U8(uint8_t v) { return Put(&v, 1); }
    bool I8(int8_t v) { return U8(static_cast<uint8_t>(v)); }
    bool U16(uint16_t v) {
        uint8_t b[2];
        StoreU16LE(b, v);
        return Put(b, sizeof b);
    }
    bool I16(int16_t v) { return U16(static_cast<uint16_t>(v)); }
    // The low 24 bits, lowest byte first.
    bool U24(uint32_t v) {
        const uint8_t b[3] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v >> 16)};
        return Put(b, sizeof b);
    }
    bool U32(uint32_t v) {
        uint8_t b[4];
        StoreU32LE(b, v);
        return Put(b, sizeof b);
    }
    bool I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    bool U64(uint64_t v) {
        uint8_t b[8];
        StoreU32LE(b, static_cast<uint32_t>(v));
        StoreU32LE(b + 4, static_cast<uint32_t>(v >> 32));
        return Put(b, sizeof b);
    }
    bool F32(float v) {
        uint8_t b[4];
        StoreF32LE(b, v);
        return Put(b, sizeof b);
    }
    bool F64(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return U64(bits);
    }
    bool Bytes(const void* data, size_t n) { return Put(data, n); }
    // n zero bytes.
    bool Zeros(size_t n) { return Put(nullptr, n); }
    // Zero bytes up to an absolute position (the next field of a fixed layout); fails, writing nothing, when
    // the writer is already past it.
    bool PadTo(size_t position) {
        if (position < pos_) {
            ok_ = false;
            return false;
        }
        return Zeros(position - pos_);
    }
    // A text in a field of `field` bytes: cut to field - 1 characters and NUL padded, so that it always ends
    // inside its field.
    bool Text(std::string_view text, size_t field) {
        if (field == 0) {
            return ok_;
        }
        uint8_t* p = At(pos_, field);
        if (p == nullptr) {
            ok_ = false;
            return false;
        }
        const size_t length = text.size() < field ? text.size() : field - 1;
        if (length > 0) {
            std::memcpy(p, text.data(), length);
        }
        std::memset(p + length, 0, field - length);
        pos_ += field;
        return true;
    }
    // Overwrites a 32-bit field already written at an absolute position (a length or checksum filled in
    // later).
    bool PatchU32(size_t position, uint32_t v) {
        if (position > pos_ || pos_ - position < 4) {
            ok_ = false;
            return false;
        }
        uint8_t* p = At(position, 4);
        if (p == nullptr) {
            ok_ = false;
            return false;
        }
        StoreU32LE(p, v);
        return true;
    }

private:
    bool Put(const void* data, size_t n) {
        if (n == 0) {
            return ok_;
        }
        uint8_t* p = At(pos_, n);
        if (p == nullptr) {
            ok_ = false;
            return false;
        }
        if (data != nullptr) {
            std::memcpy(p, data, n);
        } else {
            std::memset(p, 0, n);
        }
        pos_ += n;
        return true;
    }
    uint8_t* At(size_t position, size_t n) {
        if (grow_ != nullptr) {
            if (position > grow_->size() || n > grow_->size() - position) {
                grow_->resize(position + n);
            }
            return grow_->data() + position;
        }
        if (position > capacity_ || n > capacity_ - position) {
            return nullptr;
        }
        return fixed_ + position;
    }

    uint8_t* fixed_ = nullptr;
    size_t capacity_ = 0;
    std::vector<uint8_t>* grow_ = nullptr;
    size_t pos_ = 0;
    bool ok_ = true;
};
