// The transport's handshake lines as they arrive in datagrams: read, and what was read written again and read
// back the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/transport/wire_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ZedUvuvid;
    const int length = size > 2048 ? 2048 : static_cast<int>(size);
    HandshakeLine line;
    // Rejected input ends here; past this point each accepted kind gets its own check.
    if (!ParseHandshakeLine(data, length, &line)) {
        return 0;
    }
    char text[256];
    HandshakeLine again;
    switch (line.kind) {
    case HandshakeLine::kOffer: {
        const int n = FormatOfferLine(text, sizeof text, line.streamPort, line.seenAddress);
        // A length of 0 counts as a failure to format. The round trip compares the parsed fields,
        // not the bytes, so the rewritten line need not match the input's.
        if (n == 0 || !ParseHandshakeLine(reinterpret_cast<uint8_t*>(text), n, &again) ||
            again.streamPort != line.streamPort || !(again.seenAddress == line.seenAddress)) {
            std::abort();
        }
        break;
    }
    case HandshakeLine::kRefusal: {
        const int n = FormatRefusalLine(text, sizeof text, line.code, "Varonda 1.026");
        // The text written is a fixed one, so only the code has to survive the trip.
        if (n == 0 || !ParseHandshakeLine(reinterpret_cast<uint8_t*>(text), n, &again) ||
            again.code != line.code) {
            std::abort();
        }
        break;
    }
    case HandshakeLine::kRequest:
        // A request is not written again; its text must only end within the limit.
        if (std::strlen(line.applicationText) > static_cast<size_t>(kHandshakeBodyLimit)) {
            std::abort();
        }
        break;
    // A line the parser accepts must have a known kind.
    case HandshakeLine::kUnknown:
        std::abort();
    }
    return 0;
}
