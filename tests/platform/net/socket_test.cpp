// The socket layer on loopback: datagrams, streams and their end, readiness, and the results callers tell
// apart.
#include "platform/net/socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace platform;

// An address is one number with the first dotted part in the top byte: 0x7F is 127 and the low
// byte is 1, so this is 127.0.0.1.
constexpr uint32_t kLoopback = 0x7F000001u;

// Polls one socket until it reports something or a second passes.
bool Ready(SocketHandle socket, bool write = false) {
    // The second field asks for writability instead of readability. With a wait of 1 per call, the
    // 1000 rounds make up the second.
    SocketPoll poll{socket, write};
    for (int i = 0; i < 1000; ++i) {
        // The count alone does not decide: the flag for the direction asked about must be set too.
        if (PollSockets(&poll, 1, 1) > 0 && (write ? poll.writable : poll.readable)) {
            return true;
        }
    }
    return false;
}

class SocketTest : public testing::Test {
protected:
    // Runs also after a failed ASSERT has left the test early, so no test closes its sockets by
    // hand at the end. A socket that a test does close itself has to be taken out of sockets_
    // first, or it would be closed twice here.
    void TearDown() override {
        for (SocketHandle socket : sockets_) {
            CloseSocket(socket);
        }
    }
    // Hands the socket back so that an open call can be wrapped in it; the handle is stored as it
    // comes, without a check.
    SocketHandle Keep(SocketHandle socket) {
        sockets_.push_back(socket);
        return socket;
    }
    std::vector<SocketHandle> sockets_;
};

TEST_F(SocketTest, DatagramsArriveWithTheirSourceAndTheirWholeLength) {
    const SocketHandle a = Keep(OpenDatagramSocket());
    const SocketHandle b = Keep(OpenDatagramSocket());
    ASSERT_NE(a, kNoSocket);
    // Port 0 lets the system pick a free port, which LocalAddress reads back below; a fixed port
    // could clash with another program.
    ASSERT_EQ(BindSocketTo(a, SocketAddress{kLoopback, 0}), SocketResult::kOk);
    ASSERT_EQ(BindSocketTo(b, SocketAddress{kLoopback, 0}), SocketResult::kOk);
    SocketAddress aAddress;
    SocketAddress bAddress;
    ASSERT_EQ(LocalAddress(a, &aAddress), SocketResult::kOk);
    ASSERT_EQ(LocalAddress(b, &bAddress), SocketResult::kOk);
    EXPECT_EQ(aAddress.ip, kLoopback);
    EXPECT_NE(aAddress.port, 0);

    uint8_t buffer[8];
    size_t size = 0;
    SocketAddress from;
    // Nothing has been sent yet, and the receive answers at once instead of waiting.
    EXPECT_EQ(ReceiveDatagram(b, buffer, sizeof buffer, &size, &from), SocketResult::kWouldBlock);

    const char text[] = "a datagram longer than eight bytes";
    size_t sent = 0;
    // sizeof counts the closing zero as well, so 35 bytes go out against a buffer of eight.
    ASSERT_EQ(SendDatagram(a, text, sizeof text, bAddress, &sent), SocketResult::kOk);
    EXPECT_EQ(sent, sizeof text);
    ASSERT_TRUE(Ready(b));
    ASSERT_EQ(ReceiveDatagram(b, buffer, sizeof buffer, &size, &from), SocketResult::kOk);
    // The whole length is reported even though only eight bytes fitted.
    EXPECT_EQ(size, sizeof text);
    // The part that fitted is the start of the datagram, "a datagr", not its end.
    EXPECT_EQ(std::memcmp(buffer, text, sizeof buffer), 0);
    EXPECT_EQ(from, aAddress);
}

TEST_F(SocketTest, ABoundPortIsInUseForASecondSocket) {
    const SocketHandle a = Keep(OpenDatagramSocket());
    const SocketHandle b = Keep(OpenDatagramSocket());
    ASSERT_EQ(BindSocket(a, 0), SocketResult::kOk);
    SocketAddress bound;
    ASSERT_EQ(LocalAddress(a, &bound), SocketResult::kOk);
    // Both sockets bind without naming an address, so the same port collides.
    EXPECT_EQ(BindSocket(b, bound.port), SocketResult::kAddressInUse);
    // The first socket already has its port; a second bind of it fails even though port 0 would be
    // free to choose.
    EXPECT_EQ(BindSocket(a, 0), SocketResult::kInvalidArgument);
}

TEST_F(SocketTest, AStreamConnectsCarriesBytesAndReportsItsEnd) {
    const SocketHandle listener = Keep(OpenStreamSocket());
    ASSERT_EQ(SetReuseAddress(listener), SocketResult::kOk);
    ASSERT_EQ(BindSocketTo(listener, SocketAddress{kLoopback, 0}), SocketResult::kOk);
    ASSERT_EQ(ListenSocket(listener), SocketResult::kOk);
    SocketAddress listening;
    ASSERT_EQ(LocalAddress(listener, &listening), SocketResult::kOk);

    SocketHandle accepted = kNoSocket;
    SocketAddress peer;
    // No client has connected yet, so there is nothing to accept.
    EXPECT_EQ(AcceptConnection(listener, &accepted, &peer), SocketResult::kWouldBlock);

    const SocketHandle client = Keep(OpenStreamSocket());
    const SocketResult connecting = ConnectSocket(client, listening);
    // A connect that does not wait may finish at once or still be under way. Writability tells
    // that it has ended, and ConnectResult then tells how.
    ASSERT_TRUE(connecting == SocketResult::kOk || connecting == SocketResult::kWouldBlock);
    ASSERT_TRUE(Ready(client, true));
    EXPECT_EQ(ConnectResult(client), SocketResult::kOk);
    ASSERT_TRUE(Ready(listener));
    ASSERT_EQ(AcceptConnection(listener, &accepted, &peer), SocketResult::kOk);
    // Kept after the accept has succeeded, since before that the variable holds kNoSocket.
    Keep(accepted);
    SocketAddress clientAddress;
    ASSERT_EQ(LocalAddress(client, &clientAddress), SocketResult::kOk);
    EXPECT_EQ(peer, clientAddress);
    EXPECT_EQ(SetStreamOptions(accepted), SocketResult::kOk);

    size_t sent = 0;
    ASSERT_EQ(SendStream(client, "stream", 6, &sent), SocketResult::kOk);
    EXPECT_EQ(sent, 6u);
    ASSERT_TRUE(Ready(accepted));
    char buffer[16] = {};
    size_t received = 0;
    ASSERT_EQ(ReceiveStream(accepted, buffer, sizeof buffer, &received), SocketResult::kOk);
    EXPECT_EQ(std::string(buffer, received), "stream");
    // The six bytes have been taken and the peer is still open: this is "nothing yet", to be told
    // from the end of the stream below.
    EXPECT_EQ(ReceiveStream(accepted, buffer, sizeof buffer, &received), SocketResult::kWouldBlock);

    ShutdownAndClose(client);
    // The client is closed already, so TearDown must not find it in the list.
    sockets_.erase(std::find(sockets_.begin(), sockets_.end(), client));
    ASSERT_TRUE(Ready(accepted));
    // The peer's orderly end makes the socket readable and is reported as kClosed with zero bytes.
    EXPECT_EQ(ReceiveStream(accepted, buffer, sizeof buffer, &received), SocketResult::kClosed);
    EXPECT_EQ(received, 0u);
}

TEST_F(SocketTest, AConnectToAPortWithoutListenerIsRefused) {
    const SocketHandle probe = Keep(OpenStreamSocket());
    ASSERT_EQ(BindSocketTo(probe, SocketAddress{kLoopback, 0}), SocketResult::kOk);
    SocketAddress unused;
    ASSERT_EQ(LocalAddress(probe, &unused), SocketResult::kOk);
    // The probe holds the port without listening, so nothing accepts there.
    const SocketHandle client = Keep(OpenStreamSocket());
    SocketResult result = ConnectSocket(client, unused);
    if (result == SocketResult::kWouldBlock) {
        SocketPoll poll{client, true};
        // Any report ends this loop, whichever flag came with it; Ready would insist on the
        // writable flag.
        for (int i = 0; i < 1000 && PollSockets(&poll, 1, 1) == 0; ++i) {
        }
        result = ConnectResult(client);
    }
    EXPECT_EQ(result, SocketResult::kConnectionRefused);
    EXPECT_STREQ(SocketResultName(SocketResult::kConnectionRefused), "Connection Refused");
    EXPECT_STREQ(SocketResultName(SocketResult::kClosed), "Closed Gracefully");
}

TEST_F(SocketTest, PollSkipsEntriesWithoutSocketAndReportsNothingWhenIdle) {
    const SocketHandle a = Keep(OpenDatagramSocket());
    ASSERT_EQ(BindSocketTo(a, SocketAddress{kLoopback, 0}), SocketResult::kOk);
    // Only the first and last of the 70 entries get a socket, and it is the same one: entry 0 asks
    // to read, entry 69 to write. Nothing was sent to it, so one entry is counted and not two.
    std::vector<SocketPoll> polls(70);
    polls[0].socket = a;
    polls[69].socket = a;
    polls[69].wantWrite = true;
    EXPECT_EQ(PollSockets(polls.data(), static_cast<int>(polls.size()), 0), 1);
    EXPECT_FALSE(polls[0].readable);
    EXPECT_TRUE(polls[69].writable);
}

} // namespace

namespace {

TEST(HostNameTest, DottedAddressesAreTakenAsTheyAreAndNamesResolved) {
    struct Case {
        const char* text;
        bool dotted;
        uint32_t ip;
    };
    const Case cases[] = {
        {"127.0.0.1", true, 0x7F000001u},
        {"192.168.10.200", true, 0xC0A80AC8u},
        {"255.255.255.255", true, 0xFFFFFFFFu},
        {"256.1.1.1", false, 0},
        {"1.2.3", false, 0},
        {"", false, 0},
        {"localhost", false, 0},
    };
    for (const Case& c : cases) {
        uint32_t ip = 0;
        EXPECT_EQ(platform::ParseDottedAddress(c.text, &ip), c.dotted) << c.text;
        if (c.dotted) {
            EXPECT_EQ(ip, c.ip) << c.text;
            // Cleared so that the next check sees what ResolveHostName wrote, not what the parser
            // left.
            ip = 0;
            EXPECT_TRUE(platform::ResolveHostName(c.text, &ip));
            EXPECT_EQ(ip, c.ip) << c.text;
        }
    }
    uint32_t ip = 0;
    EXPECT_FALSE(platform::ParseDottedAddress(nullptr, &ip));
    EXPECT_FALSE(platform::ResolveHostName("", &ip));
    EXPECT_FALSE(platform::ResolveHostName(nullptr, &ip));
    // The resolver answers "localhost" from the hosts file, without the network.
    ASSERT_TRUE(platform::ResolveHostName("localhost", &ip));
    // The whole of 127.x.x.x is loopback, so just the top byte is compared.
    EXPECT_EQ(ip >> 24, 127u);
}

} // namespace
