#pragma once

#include <cstddef>
#include <cstdint>

// The bytes the decoder reads. The sound bank hands it its file stream through an adapter of its own; tests,
// tools and the fuzz target decode from memory.
class MpegInput {
public:
    virtual ~MpegInput() = default;

    // Reads up to count bytes into buffer; the number read, fewer (down to 0) at the end or on an error.
    virtual int Read(void* buffer, int count) = 0;
    // Places the next read at an absolute byte position; false when it cannot.
    virtual bool Seek(long position) = 0;
};

// Bytes in memory, borrowed: they must outlive the input.
class MpegMemoryInput final : public MpegInput {
public:
    MpegMemoryInput(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}

    int Read(void* buffer, int count) override;
    // Any position from 0 to the size.
    bool Seek(long position) override;

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};
