#include "engine/image_reader.h"

#include <utility>
#include <zlib.h>

ImageReader gImageReader;

namespace {

// The field reads leave the caller's value as it was when the field does not fit.
template <typename T> bool ReadField(ByteReader& bytes, bool (ByteReader::*read)(T&), T& value) {
    T field;
    if (!(bytes.*read)(field)) {
        return false;
    }
    value = field;
    return true;
}

} // namespace

void ImageReader::Open(std::vector<uint8_t> image) {
    image_ = std::move(image);
    Rewind();
}

void ImageReader::Open(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    image_.assign(bytes, bytes != nullptr ? bytes + size : bytes);
    Rewind();
}

int ImageReader::Inflate(size_t size) {
    static_assert(sizeof(uLong) >= sizeof(size_t), "zlib must count every image size");
    image_.clear();
    Rewind();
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
    Rewind();
    return 0;
}

void ImageReader::Close() {
    image_.clear();
    image_.shrink_to_fit();
    compressed_.clear();
    compressed_.shrink_to_fit();
    Rewind();
}

int ImageReader::Seek(size_t position) {
    return bytes_.Seek(position) ? 0 : -1;
}

size_t ImageReader::Read(void* destination, size_t n) {
    return bytes_.Bytes(destination, n) ? n : 0;
}

bool ImageReader::Skip(size_t n) {
    return bytes_.Skip(n);
}

bool ImageReader::ReadU16(uint16_t& value) {
    return ReadField(bytes_, &ByteReader::U16, value);
}

bool ImageReader::ReadU32(uint32_t& value) {
    return ReadField(bytes_, &ByteReader::U32, value);
}

bool ImageReader::ReadI32(int32_t& value) {
    return ReadField(bytes_, &ByteReader::I32, value);
}

bool ImageReader::ReadF32(float& value) {
    return ReadField(bytes_, &ByteReader::F32, value);
}
