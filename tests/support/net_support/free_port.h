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

} // namespace net_test
