#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Where the audio layer's decoders read their bytes: a file image in memory, or a file opened through the
// device's file callbacks. One reader at a time; not shared between threads.
namespace platform::audio {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Copies up to count bytes from the current position; the number copied, fewer only at the end.
    virtual size_t Read(void* out, size_t count) = 0;
    // Moves to offset bytes from the start (whence 0), from the current position (1) or from the end (2);
    // the new position, or -1 when the source cannot move there.
    virtual int64_t Seek(int64_t offset, int whence) = 0;
};

// A file image the caller keeps alive while the source is used.
class MemorySource final : public ByteSource {
public:
    MemorySource(const uint8_t* data, size_t size) : data_(data), size_(data != nullptr ? size : 0) {}
    size_t Read(void* out, size_t count) override;
    int64_t Seek(int64_t offset, int whence) override;

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Reads and throws away count bytes; false when the source ends first.
bool SkipBytes(ByteSource& source, size_t count);

} // namespace platform::audio
