// The transport's packet framing as it arrives: the input as one datagram, and as a stream cut into pieces
// (the first byte gives the piece size) collected in a connection's ring and taken out a packet at a time.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "net/transport/bit_packet.h"
#include "net/transport/byte_ring.h"
#include "net/transport/wire_protocol.h"

namespace {

void Decode(const ZedUvuvid::PacketView& view) {
    ZedUvuvid::BitPacket message;
    message.Decode(view);
    if (message.payload.Length() != view.payloadLength) {
        std::abort();
    }
    message.User();
    message.Type();
    message.Channel();
    message.Value();
    // Whatever was accepted encodes again within a packet's size.
    std::vector<uint8_t> bytes(static_cast<size_t>(message.EncodedSize()));
    if (message.Encode(bytes.data(), static_cast<int>(bytes.size())) > ZedUvuvid::kMaxPacketBytes) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int length = size > 4096 ? 4096 : static_cast<int>(size);
    ZedUvuvid::PacketView view;
    if (ZedUvuvid::ParseDatagramFrame(data, length, &view)) {
        Decode(view);
    }
    if (length < 1) {
        return 0;
    }
    const int piece = data[0] % 64 + 1;
    ZedUvuvid::ByteRing ring;
    uint8_t frame[ZedUvuvid::kMaxPacketBytes];
    for (int at = 1; at < length; at += piece) {
        const int n = at + piece <= length ? piece : length - at;
        if (!ring.Append(data + at, n)) {
            std::abort();
        }
        while (ring.Count() >= ZedUvuvid::kFrameBytes) {
            const int available =
                ring.Count() < ZedUvuvid::kMaxPacketBytes ? ring.Count() : ZedUvuvid::kMaxPacketBytes;
            ring.Peek(frame, available);
            const ZedUvuvid::FrameResult result = ZedUvuvid::ParseStreamFrame(frame, available, &view);
            if (result == ZedUvuvid::FrameResult::kInvalid) {
                return 0;
            }
            if (result == ZedUvuvid::FrameResult::kIncomplete) {
                break;
            }
            ring.Skip(view.size);
            Decode(view);
        }
    }
    return 0;
}
