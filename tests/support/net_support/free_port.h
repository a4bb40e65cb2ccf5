#pragma once

#include <cstdint>

#include "net/serverlist/protocol.h"
#include "platform/net/socket.h"

namespace net_test {

// A loopback datagram port nothing uses now (the system's choice), so that runs side by side do not meet.
inline uint16_t FreePort() {
    const platform::SocketHandle socket = platform::OpenDatagramSocket();
    platform::BindSocketTo(socket, {0x7F000001u, 0});
    platform::SocketAddress address;
    platform::LocalAddress(socket, &address);
    platform::CloseSocket(socket);
    return address.port;
}

// Whether a datagram socket of any local address could take the port now.
inline bool PortIsFree(int port) {
    const platform::SocketHandle socket = platform::OpenDatagramSocket();
    const bool bound =
        platform::BindSocketTo(socket, {0u, static_cast<uint16_t>(port)}) == platform::SocketResult::kOk;
    platform::CloseSocket(socket);
    return bound;
}

// The first of `count` ports that are all free now, clear of the ports every game that names none answers
// queries on. A search of the local network over them hears the test's own games, not those that other test
// programs on this machine host at the same time.
inline uint16_t FreePortSpan(int count) {
    constexpr int kBusyFirst = serverlist::kDefaultQueryPortStart;
    constexpr int kBusyLast = serverlist::kDefaultQueryPortStart + serverlist::kQueryPortTries - 1;
    uint16_t base = 0;
    for (int tries = 0; tries < 1000; ++tries) {
        base = FreePort();
        const int last = base + count - 1;
        bool free = last <= 65535 && (last < kBusyFirst || base > kBusyLast);
        for (int port = base + 1; free && port <= last; ++port) {
            free = PortIsFree(port);
        }
        if (free) {
            return base;
        }
    }
    return base;
}

} // namespace net_test
