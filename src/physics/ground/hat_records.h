#pragma once

// The byte side of the height tree's cache file, shared by the tree builder (which writes node and patch
// records as it decides them) and the reader. Internal to the ground folder.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/byte_io.h"
#include "core/text_file.h"

// Size of a patch record: three mid heights, the packed corner indices, the material index.
constexpr size_t kHatPatchRecordSize = 34;
// Corner file indices are packed in 21 bits each.
constexpr uint64_t kHatIndexMask = (1u << 21) - 1;

// Writes the compressed cache into a temporary file beside the target and puts it in the target's place
// only once it is complete, so a failed write never leaves a cut cache behind.
class HatRecordWriter {
public:
    HatRecordWriter() = default;
    ~HatRecordWriter() { Abandon(); }
    HatRecordWriter(const HatRecordWriter&) = delete;
    HatRecordWriter& operator=(const HatRecordWriter&) = delete;

    bool Open(const char* path);
    void F32(float v) {
        ByteWriter(buffer_).F32(v);
        FlushIfFull();
    }
    void F64(double v) {
        ByteWriter(buffer_).F64(v);
        FlushIfFull();
    }
    void I8(int8_t v) {
        ByteWriter(buffer_).I8(v);
        FlushIfFull();
    }
    void I16(int16_t v) {
        ByteWriter(buffer_).I16(v);
        FlushIfFull();
    }
    void I32(int32_t v) {
        ByteWriter(buffer_).I32(v);
        FlushIfFull();
    }
    void U64(uint64_t v) {
        ByteWriter(buffer_).U64(v);
        FlushIfFull();
    }
    void Bytes(const void* data, size_t n) {
        ByteWriter(buffer_).Bytes(data, n);
        FlushIfFull();
    }
    // Flushes, closes and syncs the temporary file and renames it over the target. False (the target
    // untouched, the temporary file removed) when any step failed.
    bool Commit();
    // Closes and removes the temporary file of an unfinished write.
    void Abandon();

private:
    static constexpr size_t kFlushSize = 1 << 16;
    void FlushIfFull() {
        if (buffer_.size() >= kFlushSize) {
            Flush();
        }
    }
    void Flush();

    TextFile file_;
    std::string target_;
    std::string temporary_;
    std::vector<uint8_t> buffer_;
    bool open_ = false;
    bool ok_ = false;
};

// Reads the cache's uncompressed bytes in blocks; records are taken whole or not at all.
class HatRecordReader {
public:
    bool Open(const char* path);
    // The next n bytes (at most one block) as a reader over them; false at the end of the file.
    bool Take(size_t n, ByteReader& out);

private:
    static constexpr size_t kBlockSize = 1 << 16;

    TextFile file_;
    std::vector<uint8_t> buffer_;
    size_t position_ = 0;
    size_t end_ = 0;
};
