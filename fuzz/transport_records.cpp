// The records the transport's messages carry: a node record (message type 8), a session description (types 2
// and 10) and a client address (type 6), each read from the input and, when accepted, written back the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/transport/net_data_record.h"
#include "net/transport/session_description.h"
#include "net/transport/wire_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ZedUvuvid;
    const int length = size > 4096 ? 4096 : static_cast<int>(size);
    NetDataRecord record;
    if (record.Deserialise(data, length)) {
        std::vector<uint8_t> bytes(static_cast<size_t>(record.DataLength() + NetDataRecord::kFixedBytes));
        const int written = record.Serialise(bytes.data(), static_cast<int>(bytes.size()));
        if (written != static_cast<int>(bytes.size()) || std::memcmp(bytes.data(), data, bytes.size()) != 0) {
            std::abort();
        }
    }
    SessionDescription description;
    if (description.Deserialise(data, length)) {
        uint8_t bytes[SessionDescription::kMaxBytes];
        const int written = description.Serialise(bytes, sizeof bytes);
        if (written != description.SerialisedSize() || written > length) {
            std::abort();
        }
        // The name comes back ended within its 32 bytes; every other byte as it was.
        if (std::memcmp(bytes + 36, data + 36, static_cast<size_t>(written - 36)) != 0) {
            std::abort();
        }
    }
    NetAddress address;
    if (ReadNodeAddress(data, length, &address)) {
        uint8_t bytes[kNodeAddressBytes];
        WriteNodeAddress(bytes, address);
        if (std::memcmp(bytes + 2, data + 2, 6) != 0) {
            std::abort();
        }
    }
    return 0;
}
