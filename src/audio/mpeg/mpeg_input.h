#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The bytes the decoder reads: a file (a bank file holding the stream in a window of its own) or memory
// (tests, tools and the fuzz target).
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

// A file's bytes, read through a stdio stream of its own.
class MpegFileInput final : public MpegInput {
public:
    // Opens the file at a native path for reading; IsOpen tells whether that worked (reads then give 0).
    explicit MpegFileInput(const char* path);
    ~MpegFileInput() override;
    MpegFileInput(const MpegFileInput&) = delete;
    MpegFileInput& operator=(const MpegFileInput&) = delete;

    bool IsOpen() const { return file_ != nullptr; }
    int Read(void* buffer, int count) override;
    // Any position from 0 on; reads past the end give 0.
    bool Seek(long position) override;

private:
    std::FILE* file_ = nullptr;
};
