// A received bundle (message type 13): its entries walked and each decoded into a message, as the transport
// splits a bundle before processing its messages.
#include <cstdint>
#include <cstdlib>

#include "net/transport/bit_packet.h"
#include "net/transport/packet_aggregator.h"
#include "net/transport/wire_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ZedUvuvid;
    const int length = size > 1532 ? 1532 : static_cast<int>(size);
    BundleReader reader(data, length);
    BundleReader::Entry entry;
    int consumed = 0;
    while (reader.Next(&entry)) {
        if (entry.header < data || entry.payload + entry.payloadLength > data + length) {
            std::abort();
        }
        consumed += 2 + entry.headerLength + entry.payloadLength;
        BitPacket message;
        message.Decode(PacketView{entry.headerLength, entry.payloadLength, entry.header, entry.payload,
                                  kFrameBytes + entry.headerLength + entry.payloadLength});
        message.Type();
        // What a bundle carries fits a bundle again.
        PacketAggregator bundle;
        bundle.Reset();
        if (entry.headerLength == kHeaderBytes && !bundle.Append(message)) {
            std::abort();
        }
    }
    if (consumed > length) {
        std::abort();
    }
    return 0;
}
