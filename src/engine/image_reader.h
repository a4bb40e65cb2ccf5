#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/byte_io.h"

// The engine's read cursor over one file image held in memory: the mesh, material-library and animation
// readers parse the image through it field by field, little-endian. Every read is checked against the image:
// a read that does not fit copies nothing and leaves the cursor where it was. One image is open at a time;
// the engine keeps one reader (gImageReader) and uses it from its own thread only.
class ImageReader {
public:
    ImageReader() = default;
    ImageReader(const ImageReader&) = delete;
    ImageReader& operator=(const ImageReader&) = delete;

    // Takes the bytes as the image and puts the cursor at 0; any earlier image is dropped.
    void Open(std::vector<uint8_t> image);
    void Open(const void* data, size_t size);
    // The buffer a caller fills with the stored bytes of a compressed archive entry before Inflate.
    std::vector<uint8_t>& CompressedBuffer() { return compressed_; }
    // Inflates the compressed buffer (zlib) into a new image of exactly size bytes, cursor at 0, and frees
    // the compressed buffer. -1 when the bytes do not inflate to exactly that size: no image is then open.
    int Inflate(size_t size);
    // Frees the image and the compressed buffer.
    void Close();

    // Sets the cursor to an absolute position; -1 (cursor unchanged) beyond the end of the image, else 0.
    int Seek(size_t position);
    size_t Tell() const { return bytes_.Position(); }
    size_t Size() const { return image_.size(); }
    size_t Remaining() const { return bytes_.Remaining(); }
    const uint8_t* Data() const { return image_.data(); }

    // Copies n bytes from the cursor and advances it by n; returns n. When fewer than n bytes remain,
    // nothing is copied, the cursor stays and 0 is returned.
    size_t Read(void* destination, size_t n);
    // Advances by n bytes; false (cursor unchanged) when fewer remain.
    bool Skip(size_t n);
    // Little-endian fields; false (value and cursor unchanged) when the field does not fit.
    bool ReadU16(uint16_t& value);
    bool ReadU32(uint32_t& value);
    bool ReadI32(int32_t& value);
    bool ReadF32(float& value);

private:
    // Points the field reader at the image, cursor at 0.
    void Rewind() { bytes_ = ByteReader(image_.data(), image_.size()); }

    std::vector<uint8_t> image_;
    std::vector<uint8_t> compressed_;
    ByteReader bytes_; // over image_, whose bytes it does not own
};

extern ImageReader gImageReader;
