/*
 * Holds one node's data and identity and converts them to and from a length-prefixed record. The
 * variable data sits between the length and the fixed fields, so Serialise finds those fields by
 * counting from the data and Deserialise by counting back from the end. The change mark is local:
 * it is copied between records but not sent.
 */
#include "net/transport/net_data_record.h"

#include <cstring>

#include "core/byte_io.h"

namespace ZedUvuvid {

void NetDataRecord::Reset() {
    data.Clear();
    kind = 0;
    id = -1;
    index = 0;
    mark = 0;
}

void NetDataRecord::CopyFrom(const NetDataRecord& other) {
    if (&other == this) {
        return;
    }
    data.Assign(other.data.Data(), other.data.Length());
    kind = other.kind;
    id = other.id;
    index = other.index;
    mark = other.mark;
}

int NetDataRecord::SetData(const void* bytes, int n) {
    if (n < 0 || n > kMaxDataBytes || (n > 0 && bytes == nullptr)) {
        return 1;
    }
    // A length of 0 empties the stored data.
    data.Assign(bytes, n);
    return 0;
}

int NetDataRecord::GetData(void* buffer, int size, int* length) const {
    const int n = data.Length();
    // On refusal *length is left unset too, so it cannot be used to learn the size needed.
    if (size < n || (n > 0 && buffer == nullptr)) {
        return 1;
    }
    if (n > 0) {
        std::memcpy(buffer, data.Data(), static_cast<size_t>(n));
    }
    if (length != nullptr) {
        *length = n;
    }
    return 0;
}

void NetDataRecord::RaiseMark() {
    // Wrapping from 255 to 0 would make pending changes look already sent.
    if (mark < 255) {
        ++mark;
    }
}

void NetDataRecord::LowerMark() {
    if (mark != 0) {
        --mark;
    }
}

int NetDataRecord::Serialise(uint8_t* buffer, int size) const {
    const int n = data.Length();
    const int total = n + kFixedBytes;
    if (size < total || total > 0xFFFF) {
        return 0;
    }
    StoreU16LE(buffer, static_cast<uint16_t>(total));
    if (n > 0) {
        std::memcpy(buffer + 2, data.Data(), static_cast<size_t>(n));
    }
    // With 5 data bytes the total is 16: kind starts at 7, id at 11 and index is at 15.
    StoreU32LE(buffer + 2 + n, static_cast<uint32_t>(kind));
    StoreU32LE(buffer + 6 + n, static_cast<uint32_t>(id));
    buffer[10 + n] = index;
    return total;
}

bool NetDataRecord::Deserialise(const uint8_t* bytes, int size) {
    if (bytes == nullptr || size < 2) {
        return false;
    }
    const int total = LoadU16LE(bytes);
    // Below 11 the fixed fields would be read from before the record; past size from beyond the payload.
    if (total < kFixedBytes || total > size) {
        return false;
    }
    const int n = total - kFixedBytes;
    data.Assign(bytes + 2, n);
    // For a total of 16 these offsets are 7, 11 and 15, matching Serialise. The mark keeps its
    // present value.
    kind = static_cast<int32_t>(LoadU32LE(bytes + total - 9));
    id = static_cast<int32_t>(LoadU32LE(bytes + total - 5));
    index = bytes[total - 1];
    return true;
}

} // namespace ZedUvuvid
