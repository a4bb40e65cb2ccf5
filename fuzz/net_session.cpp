// The network session's readers: the input is one received datagram, read as a game message (and, when it
// passes, handled as the session layer handles it), as a player record, a ready reply, a place table and a
// chat text, and as a host's settings record naming its track.
#include <cstdint>

#include "game/game_message.h"
#include "net/NetComm.h"
#include "net/net_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GameMessage message;
    if (ReadNetMessage(data, size, 3, &message)) {
        gNetComm.HandleMessage(message);
    }
    const int length = size > 100000 ? 100000 : static_cast<int>(size);
    NetPlayerRecord record;
    record.Read(data, length);
    gNetComm.OnPlayerData(0, 3, data, length);
    NetReadyReply reply;
    reply.Read(data, length);
    NetPlaceTable table;
    table.Read(data, length);
    NetFileCheckResult result;
    result.Read(data, length);
    char text[160];
    ReadChatText(data, length, text, sizeof text);
    char track[32];
    ReadSettingsTrack(data, length, track, sizeof track);
    return 0;
}
