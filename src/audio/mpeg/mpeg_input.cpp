/*
 * Two byte sources for the decoder: one copies out of borrowed memory, the other passes calls on
 * to a stdio stream. A read moves the position on from where the last read or seek left it.
 */
#include "audio/mpeg/mpeg_input.h"

#include <algorithm>
#include <cstring>

int MpegMemoryInput::Read(void* buffer, int count) {
    if (count <= 0 || buffer == nullptr) {
        return 0;
    }
    // position_ stays at or below size_, because Seek refuses more, so the subtraction cannot
    // wrap: at 90 of 100 bytes, asking for 64 copies 10.
    const size_t n = std::min(static_cast<size_t>(count), size_ - position_);
    if (n > 0) {
        std::memcpy(buffer, data_ + position_, n);
    }
    position_ += n;
    return static_cast<int>(n);
}

bool MpegMemoryInput::Seek(long position) {
    if (position < 0 || static_cast<unsigned long>(position) > size_) {
        return false;
    }
    position_ = static_cast<size_t>(position);
    return true;
}

MpegFileInput::MpegFileInput(const char* path) : file_(path != nullptr ? std::fopen(path, "rb") : nullptr) {}

MpegFileInput::~MpegFileInput() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

int MpegFileInput::Read(void* buffer, int count) {
    if (file_ == nullptr || count <= 0 || buffer == nullptr) {
        return 0;
    }
    return static_cast<int>(std::fread(buffer, 1, static_cast<size_t>(count), file_));
}

bool MpegFileInput::Seek(long position) {
    return file_ != nullptr && position >= 0 && std::fseek(file_, position, SEEK_SET) == 0;
}
