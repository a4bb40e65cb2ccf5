/*
 * Reads and writes little-endian numbers and raw bytes over memory, with a bounds check before
 * each access. The reader's typed calls all draw on Take, the writer's on Put, which gets its room
 * from At. A failed call clears ok_ and leaves pos_ where it was, so a caller can run several
 * calls and test the outcome once.
 */
#include "core/byte_io.h"

bool ByteReader::Seek(size_t position) {
    // The end itself is a valid position: with size_ 10, 10 is accepted and 11 refused.
    if (position > size_) {
        ok_ = false;
        return false;
    }
    pos_ = position;
    return true;
}

bool ByteReader::Skip(size_t n) {
    // Take(0) can return null when the reader's data pointer is null, so a zero count succeeds
    // regardless.
    return Take(n) != nullptr || n == 0;
}

const uint8_t* ByteReader::Take(size_t n) {
    if (!Has(n)) {
        ok_ = false;
        return nullptr;
    }
    const uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
}

bool ByteReader::U8(uint8_t& out) {
    const uint8_t* p = Take(1);
    // A failed read yields 0, so out is set either way; the signed and wider readers rely on this.
    out = p ? p[0] : 0;
    return p != nullptr;
}

bool ByteReader::I8(int8_t& out) {
    uint8_t v;
    const bool read = U8(v);
    out = static_cast<int8_t>(v);
    return read;
}

bool ByteReader::U16(uint16_t& out) {
    const uint8_t* p = Take(2);
    out = p ? LoadU16LE(p) : 0;
    return p != nullptr;
}

bool ByteReader::I16(int16_t& out) {
    uint16_t v;
    const bool read = U16(v);
    out = static_cast<int16_t>(v);
    return read;
}

bool ByteReader::U32(uint32_t& out) {
    const uint8_t* p = Take(4);
    out = p ? LoadU32LE(p) : 0;
    return p != nullptr;
}

bool ByteReader::I32(int32_t& out) {
    uint32_t v;
    const bool read = U32(v);
    out = static_cast<int32_t>(v);
    return read;
}

bool ByteReader::U64(uint64_t& out) {
    const uint8_t* p = Take(8);
    // The low word comes first. The cast must precede the shift, as shifting a 32-bit value by 32
    // is undefined.
    out = p ? static_cast<uint64_t>(LoadU32LE(p)) | static_cast<uint64_t>(LoadU32LE(p + 4)) << 32 : 0;
    return p != nullptr;
}

bool ByteReader::F32(float& out) {
    const uint8_t* p = Take(4);
    out = p ? LoadF32LE(p) : 0.0f;
    return p != nullptr;
}

bool ByteReader::F64(double& out) {
    uint64_t bits;
    const bool read = U64(bits);
    std::memcpy(&out, &bits, sizeof out);
    return read;
}

bool ByteReader::Bytes(void* out, size_t n) {
    const uint8_t* p = Take(n);
    if (p == nullptr) {
        // On failure out is left untouched, unlike in the number readers.
        return n == 0;
    }
    if (n > 0) {
        std::memcpy(out, p, n);
    }
    return true;
}

uint8_t* ByteWriter::At(size_t position, size_t n) {
    if (grow_ != nullptr) {
        // Subtracting avoids the overflow position + n could have. With size 8, position 6 and n
        // 4, 4 > 2 grows the vector to 10.
        if (position > grow_->size() || n > grow_->size() - position) {
            grow_->resize(position + n);
        }
        return grow_->data() + position;
    }
    if (position > capacity_ || n > capacity_ - position) {
        return nullptr;
    }
    return fixed_ + position;
}

bool ByteWriter::Put(const void* data, size_t n) {
    if (n == 0) {
        return ok_;
    }
    uint8_t* p = At(pos_, n);
    if (p == nullptr) {
        ok_ = false;
        return false;
    }
    // Null data means n zero bytes, which is how Zeros writes.
    if (data != nullptr) {
        std::memcpy(p, data, n);
    } else {
        std::memset(p, 0, n);
    }
    pos_ += n;
    return true;
}

bool ByteWriter::U16(uint16_t v) {
    uint8_t b[2];
    StoreU16LE(b, v);
    return Put(b, sizeof b);
}

bool ByteWriter::U32(uint32_t v) {
    uint8_t b[4];
    StoreU32LE(b, v);
    return Put(b, sizeof b);
}

bool ByteWriter::U64(uint64_t v) {
    uint8_t b[8];
    StoreU32LE(b, static_cast<uint32_t>(v));
    StoreU32LE(b + 4, static_cast<uint32_t>(v >> 32));
    return Put(b, sizeof b);
}

bool ByteWriter::F32(float v) {
    uint8_t b[4];
    StoreF32LE(b, v);
    return Put(b, sizeof b);
}

bool ByteWriter::F64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return U64(bits);
}

bool ByteWriter::Zeros(size_t n) {
    return Put(nullptr, n);
}

bool ByteWriter::PatchU32(size_t position, uint32_t v) {
    // Only bytes already written can be patched: with pos_ 8, position 4 fits and 5 does not. pos_
    // stays put.
    if (position > pos_ || pos_ - position < 4) {
        ok_ = false;
        return false;
    }
    uint8_t* p = At(position, 4);
    if (p == nullptr) {
        ok_ = false;
        return false;
    }
    StoreU32LE(p, v);
    return true;
}
