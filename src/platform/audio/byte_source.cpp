/*
 * Implements the in-memory byte source, whose reads and seeks share one position, and a helper
 * that skips forward on any source.
 */
#include "platform/audio/byte_source.h"

#include <algorithm>
#include <cstring>

namespace platform::audio {

size_t MemorySource::Read(void* out, size_t count) {
    const size_t n = std::min(count, size_ - pos_);
    if (n > 0) {
        std::memcpy(out, data_ + pos_, n);
        pos_ += n;
    }
    return n;
}

int64_t MemorySource::Seek(int64_t offset, int whence) {
    int64_t base = 0;
    if (whence == 1) {
        base = static_cast<int64_t>(pos_);
    } else if (whence == 2) {
        base = static_cast<int64_t>(size_);
    } else if (whence != 0) {
        return -1;
    }
    // Checked before adding, so an extreme offset cannot overflow. With size 100 and position 40,
    // whence 1 accepts -40 to 60. A refused seek leaves pos_ alone, and pos_ never passes size_,
    // which keeps the subtraction in Read from wrapping.
    if (offset < -base || offset > static_cast<int64_t>(size_) - base) {
        return -1;
    }
    const int64_t target = base + offset;
    pos_ = static_cast<size_t>(target);
    return target;
}

bool SkipBytes(ByteSource& source, size_t count) {
    uint8_t scratch[512];
    while (count > 0) {
        const size_t want = std::min(count, sizeof scratch);
        const size_t got = source.Read(scratch, want);
        if (got == 0) {
            return false;
        }
        count -= got;
    }
    return true;
}

} // namespace platform::audio
