#include "engine/image_reader.h"

#include <cstring>
#include <utility>
#include <zlib.h>

ImageReader gImageReader;

void ImageReader::Open(std::vector<uint8_t> image) {
    image_ = std::move(image);
    cursor_ = 0;
}

void ImageReader::Open(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    image_.assign(bytes, bytes != nullptr ? bytes + size : bytes);
    cursor_ = 0;
}

int ImageReader::Inflate(size_t size) {
    static_assert(sizeof(uLong) >= sizeof(size_t), "zlib must count every image size");
    image_.clear();
    cursor_ = 0;
    // Deflate expands no stream by more than about 1032 times, so a larger stated size is a lie and is
    // refused before anything is allocated for it.
    constexpr size_t kMaxRatio = 1032;
    if (size / kMaxRatio > compressed_.size()) {
        compressed_.clear();
        compressed_.shrink_to_fit();
        return -1;
    }
    std::vector<uint8_t> inflated(size);
    uLongf produced = static_cast<uLongf>(size);
    // zlib wants valid pointers even for empty buffers.
    Bytef empty = 0;
    const int result =
        uncompress(size > 0 ? inflated.data() : &empty, &produced,
                   compressed_.empty() ? &empty : compressed_.data(), static_cast<uLong>(compressed_.size()));
    compressed_.clear();
    compressed_.shrink_to_fit();
    if (result != Z_OK || produced != size) {
        return -1;
    }
    image_ = std::move(inflated);
    return 0;
}

void ImageReader::Close() {
    image_.clear();
    image_.shrink_to_fit();
    compressed_.clear();
    compressed_.shrink_to_fit();
    cursor_ = 0;
}

int ImageReader::Seek(size_t position) {
    if (position > image_.size()) {
        return -1;
    }
    cursor_ = position;
    return 0;
}

size_t ImageReader::Read(void* destination, size_t n) {
    if (n > Remaining()) {
        return 0;
    }
    if (n > 0) {
        std::memcpy(destination, image_.data() + cursor_, n);
    }
    cursor_ += n;
    return n;
}

bool ImageReader::Skip(size_t n) {
    if (n > Remaining()) {
        return false;
    }
    cursor_ += n;
    return true;
}

bool ImageReader::ReadU16(uint16_t& value) {
    uint8_t b[2];
    if (Read(b, sizeof b) != sizeof b) {
        return false;
    }
    value = static_cast<uint16_t>(b[0] | b[1] << 8);
    return true;
}

bool ImageReader::ReadU32(uint32_t& value) {
    uint8_t b[4];
    if (Read(b, sizeof b) != sizeof b) {
        return false;
    }
    value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
            static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    return true;
}

bool ImageReader::ReadI32(int32_t& value) {
    uint32_t bits = 0;
    if (!ReadU32(bits)) {
        return false;
    }
    value = static_cast<int32_t>(bits);
    return true;
}

bool ImageReader::ReadF32(float& value) {
    uint32_t bits = 0;
    if (!ReadU32(bits)) {
        return false;
    }
    std::memcpy(&value, &bits, sizeof value);
    return true;
}
