#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Little-endian fields of files and messages, read and written one by one with bounds checks. Every record
// that leaves the process goes through these, never through a struct cast over a buffer.

// Reads little-endian fields from a byte range it does not own. A read that does not fit fails, writes zero
// (or nothing, for byte blocks) into its output, leaves the cursor where it was and marks the reader failed,
// so a caller may read a whole record and test Ok() once at the end.
class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(data ? size : 0) {}

    bool Ok() const { return ok_; }
    size_t Position() const { return pos_; }
    size_t Size() const { return size_; }
    size_t Remaining() const { return size_ - pos_; }
    // True when n more bytes are there to read.
    bool Has(size_t n) const { return n <= size_ - pos_; }
    const uint8_t* Data() const { return data_; }

    // Moves the cursor to an absolute position inside the range (the end included).
    bool Seek(size_t position);
    bool Skip(size_t n);

    bool U8(uint8_t& out);
    bool I8(int8_t& out);
    bool U16(uint16_t& out);
    bool I16(int16_t& out);
    bool U32(uint32_t& out);
    bool I32(int32_t& out);
    bool U64(uint64_t& out);
    bool F32(float& out);
    bool F64(double& out);
    // Copies n raw bytes.
    bool Bytes(void* out, size_t n);

    // The same reads as values: 0 on failure, with the reader marked failed.
    uint8_t U8() { uint8_t v; U8(v); return v; }
    int8_t I8() { int8_t v; I8(v); return v; }
    uint16_t U16() { uint16_t v; U16(v); return v; }
    int16_t I16() { int16_t v; I16(v); return v; }
    uint32_t U32() { uint32_t v; U32(v); return v; }
    int32_t I32() { int32_t v; I32(v); return v; }
    uint64_t U64() { uint64_t v; U64(v); return v; }
    float F32() { float v; F32(v); return v; }
    double F64() { double v; F64(v); return v; }

private:
    // The next n bytes, or null (and the reader failed) when they are not there.
    const uint8_t* Take(size_t n);

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Writes little-endian fields either into a fixed buffer it does not own or at the end of a growable byte
// vector it does not own. A write that does not fit a fixed buffer writes nothing and marks the writer failed.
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
    bool U16(uint16_t v);
    bool I16(int16_t v) { return U16(static_cast<uint16_t>(v)); }
    bool U32(uint32_t v);
    bool I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    bool U64(uint64_t v);
    bool F32(float v);
    bool F64(double v);
    bool Bytes(const void* data, size_t n) { return Put(data, n); }
    // n zero bytes.
    bool Zeros(size_t n);
    // Overwrites a 32-bit field already written at an absolute position (a length or checksum filled in later).
    bool PatchU32(size_t position, uint32_t v);

private:
    bool Put(const void* data, size_t n);
    uint8_t* At(size_t position, size_t n);

    uint8_t* fixed_ = nullptr;
    size_t capacity_ = 0;
    std::vector<uint8_t>* grow_ = nullptr;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Unchecked little-endian access at a known-valid address, for code that has already checked its bounds.
inline uint16_t LoadU16LE(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t LoadU32LE(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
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
