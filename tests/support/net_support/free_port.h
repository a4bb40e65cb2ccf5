#pragma once

#include <cstdint>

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

// The first of `count` ports that are all free now and clear of the `avoidCount` ports from `avoidStart`
// (where programs bind that name no port of their own). A search over them hears the test's own servers,
// not those that other test programs on this machine run at the same time.
inline uint16_t FreePortSpan(int count, int avoidStart, int avoidCount) {
    uint16_t base = 0;
    for (int tries = 0; tries < 1000; ++tries) {
        base = FreePort();
        const int last = base + count - 1;
        bool free = last <= 65535 && (last < avoidStart || base >= avoidStart + avoidCount);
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
