// Game messages as they arrive from the network or a replay: read from the wire form, written back and
// dispatched to the subsystem that owns their event.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/game_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GameMessage message;
    if (!message.ReadFrom(data, size)) {
        return 0;
    }
    uint8_t wire[sizeof(GameMessage)];
    if (!message.WriteTo(wire, sizeof wire) || std::memcmp(wire, data, message.WireSize()) != 0) {
        std::abort();
    }
    message.Dispatch();
    return 0;
}
