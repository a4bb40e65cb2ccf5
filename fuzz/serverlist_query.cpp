// A query as a hosting game's query object answers it: the first byte gives the query's length, the query
// follows and the rest is the text the game's callbacks give. Every answer datagram must stay within the
// packet limit and end with its query id.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/serverlist/query_reporting.h"

namespace {

char gPart[serverlist::kCallbackBufferSize];

void Part(char* buffer, int size, int) {
    std::strncpy(buffer, gPart, static_cast<size_t>(size));
    buffer[size - 1] = '\0';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static serverlist::QueryReporting* host = nullptr;
    static platform::SocketHandle querier = platform::kNoSocket;
    static platform::SocketAddress querierAddress;
    if (host == nullptr) {
        if (serverlist::QueryReporting::Init(&host, nullptr, 0, serverlist::kGameName, "Zx9Tq2", Part, Part,
                                             Part, Part, 0) != 0) {
            std::abort();
        }
        querier = platform::OpenDatagramSocket();
        platform::BindSocketTo(querier, {0x7F000001u, 0});
        platform::LocalAddress(querier, &querierAddress);
    }
    if (size < 1) {
        return 0;
    }
    const size_t queryLength = data[0] < size - 1 ? data[0] : size - 1;
    const char* query = reinterpret_cast<const char*>(data + 1);
    const size_t partLength = std::min(size - 1 - queryLength, sizeof gPart - 1);
    std::memcpy(gPart, data + 1 + queryLength, partLength);
    gPart[partLength] = '\0';
    serverlist::QueryReporting::HandleQuery(host, query, static_cast<int>(queryLength), querierAddress);

    char answer[2048];
    size_t received = 0;
    platform::SocketAddress from;
    while (platform::ReceiveDatagram(querier, answer, sizeof answer, &received, &from) ==
           platform::SocketResult::kOk) {
        const std::string text(answer, received);
        if (received > static_cast<size_t>(serverlist::kReplyPacketLimit) + 32 ||
            text.find("\\queryid\\") == std::string::npos) {
            std::abort();
        }
    }
    return 0;
}
