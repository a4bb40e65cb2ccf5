/*
 * Sits between a client and a host and passes on their datagrams and their stream connection, with
 * loss, delay and jitter drawn from a seeded generator. One thread does the relaying: each turn of
 * Run queues what has arrived, lets RelayStreams handle the stream, then sends the datagrams that
 * are due. The two paths meet in the host's offer, from which Run learns the host's stream port
 * and in which it puts the link's own. mutex_ guards the client's address and the datagram queue,
 * which InjectToClient and the thread may touch at once; the stream state belongs to the thread
 * until it is joined.
 */
#include "net_support/lossy_link.h"

#include <algorithm>
#include <cstring>

#include "net/transport/wire_protocol.h"
#include "platform/thread_name.h"

namespace net_test {

using platform::SocketResult;

// Binding to port 0 lets the system pick free ports, and LocalAddress then reads back the two that
// others must know. The host-facing port is not read: the host learns it from the datagrams it
// receives.
LossyLink::LossyLink(NetAddress host, double dropRate, double delay, double jitter, uint32_t seed)
    : host_(host), dropRate_(dropRate), delay_(delay), jitter_(jitter), seed_(seed) {
    clientFacing_ = platform::OpenDatagramSocket();
    hostFacing_ = platform::OpenDatagramSocket();
    platform::BindSocketTo(clientFacing_, NetAddress{kLoopback, 0});
    platform::BindSocketTo(hostFacing_, NetAddress{kLoopback, 0});
    platform::LocalAddress(clientFacing_, &clientFacingAddress_);
    listener_ = platform::OpenStreamSocket();
    platform::BindSocketTo(listener_, NetAddress{kLoopback, 0});
    platform::ListenSocket(listener_);
    platform::LocalAddress(listener_, &listenerAddress_);
    // Started last, because Run uses the sockets and addresses set up above without waiting for
    // them.
    thread_ = std::thread([this] { Run(); });
}

// The thread must have ended before any socket is closed, or it could go on using a closed handle.
// Datagrams still queued are not sent.
LossyLink::~LossyLink() {
    stop_.store(true);
    thread_.join();
    CloseStreams();
    platform::CloseSocket(listener_);
    platform::CloseSocket(clientFacing_);
    platform::CloseSocket(hostFacing_);
}

// Ends both halves together and throws away the queued pieces, which must not leak into the next
// connection.
void LossyLink::CloseStreams() {
    platform::CloseSocket(clientStream_);
    platform::CloseSocket(hostStream_);
    clientStream_ = hostStream_ = platform::kNoSocket;
    toHostStream_.pieces.clear();
    toClientStream_.pieces.clear();
}

std::chrono::steady_clock::time_point LossyLink::Due(std::mt19937& random) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // The draw is stretched to -1..1: with a delay of 0.05, a jitter of 0.02 and a draw of 0.75
    // the result is 0.05 + 0.5 * 0.02 = 0.06 seconds. A jitter above the delay can give a time
    // already past, which is simply due at once.
    const double seconds = delay_ + (unit(random) * 2.0 - 1.0) * jitter_;
    return std::chrono::steady_clock::now() + std::chrono::microseconds(static_cast<int64_t>(seconds * 1e6));
}

void LossyLink::RelayStreams(std::mt19937& random) {
    constexpr auto kRetransmission = std::chrono::milliseconds(200);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    platform::SocketHandle accepted = platform::kNoSocket;
    NetAddress peer;
    if (platform::AcceptConnection(listener_, &accepted, &peer) == SocketResult::kOk) {
        // A new stream from the client replaces the one before (a join after a refusal, say).
        CloseStreams();
        clientStream_ = accepted;
        hostStream_ = platform::OpenStreamSocket();
        // Relies on Run having seen the host's offer, which supplies hostStreamPort_. The
        // connection may still be under way afterwards; pieces wait in the queue until sending
        // works.
        platform::ConnectSocket(hostStream_, NetAddress{host_.ip, hostStreamPort_});
    }
    if (clientStream_ == platform::kNoSocket) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    struct Side {
        platform::SocketHandle from;
        platform::SocketHandle to;
        StreamDirection* direction;
    } sides[2] = {{clientStream_, hostStream_, &toHostStream_},
                  {hostStream_, clientStream_, &toClientStream_}};
    for (Side& side : sides) {
        uint8_t buffer[4096];
        size_t received = 0;
        const SocketResult result = platform::ReceiveStream(side.from, buffer, sizeof buffer, &received);
        // A read that would block does not end the stream: the code goes on, so that pieces queued
        // earlier still leave on time.
        if (result != SocketResult::kOk && result != SocketResult::kWouldBlock) {
            // One end closed or failed: the other end is closed too, as a path that fails ends both.
            CloseStreams();
            return;
        }
        // Cut into up to three pieces, each with its own delay; order is kept (a piece is never due
        // before the one ahead of it), and a lost piece holds the stream up for a retransmission.
        size_t offset = 0;
        while (offset < received) {
            const size_t left = received - offset;
            // Takes at least one byte, so the loop always ends: with 1000 left and a draw of 0.25
            // the piece is 251 bytes and 749 remain.
            const size_t piece =
                left <= 1 ? left : 1 + static_cast<size_t>(unit(random) * static_cast<double>(left));
            auto due = Due(random);
            // A stream may not lose bytes, so loss shows as 200 ms of extra waiting instead of a
            // missing piece.
            if (unit(random) < dropRate_) {
                due += kRetransmission;
                streamStalls_.fetch_add(1);
            }
            // If the piece ahead is due at 250 ms and this one drew 60, it is moved to 250. One
            // stall thereby holds back whatever follows it, as on a real connection.
            due = std::max(due, side.direction->lastDue);
            side.direction->lastDue = due;
            side.direction->pieces.push_back(
                Pending{due, false, std::vector<uint8_t>(buffer + offset, buffer + offset + piece)});
            offset += piece;
        }
        // After a cut the bytes are still read and queued but no longer sent, so each end sees an
        // open connection that has gone silent.
        if (cut_.load()) {
            continue;
        }
        std::vector<Pending>& pieces = side.direction->pieces;
        size_t done = 0;
        // Due times never decrease along the queue, so the first piece that is not due ends the
        // search.
        while (done < pieces.size() && pieces[done].due <= now) {
            size_t sent = 0;
            const SocketResult sendResult =
                platform::SendStream(side.to, pieces[done].bytes.data(), pieces[done].bytes.size(), &sent);
            if (sendResult != SocketResult::kOk) {
                break; // the host's end still connecting, or full: later
            }
            streamBytes_.fetch_add(static_cast<int64_t>(sent));
            // Removes just the part that went out, or it would be sent twice: after 300 of 1000
            // bytes, 700 stay at the front for the next turn.
            if (sent < pieces[done].bytes.size()) {
                pieces[done].bytes.erase(pieces[done].bytes.begin(),
                                         pieces[done].bytes.begin() + static_cast<ptrdiff_t>(sent));
                break;
            }
            ++done;
        }
        pieces.erase(pieces.begin(), pieces.begin() + static_cast<ptrdiff_t>(done));
    }
}

std::string LossyLink::JoinAddress() const {
    return "127.0.0.1:" + std::to_string(clientFacingAddress_.port);
}

// Sets a flag that the thread reads and closes nothing, so both ends meet silence instead of an
// error.
void LossyLink::Cut() {
    cut_.store(true);
}

// Sends from the client-facing socket, so to the client the bytes look like the host's. They skip
// loss, delay and a cut. Until the client's first datagram its address is unknown and the result
// is false. The address is copied so that the lock is not held while sending.
bool LossyLink::InjectToClient(const std::vector<uint8_t>& bytes) {
    NetAddress client;
    {
        std::lock_guard lock(mutex_);
        if (!clientKnown_) {
            return false;
        }
        client = client_;
    }
    size_t sent = 0;
    return platform::SendDatagram(clientFacing_, bytes.data(), bytes.size(), client, &sent) ==
           SocketResult::kOk;
}

void LossyLink::Run() {
    platform::NameCurrentThread("lossy link");
    std::mt19937 random(seed_);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    uint8_t buffer[2048];
    while (!stop_.load()) {
        platform::SocketPoll polls[2] = {platform::SocketPoll{clientFacing_},
                                         platform::SocketPoll{hostFacing_}};
        platform::PollSockets(polls, 2, 1);
        for (int side = 0; side < 2; ++side) {
            if (!polls[side].readable) {
                continue;
            }
            size_t size = 0;
            NetAddress from;
            while (platform::ReceiveDatagram(side == 0 ? clientFacing_ : hostFacing_, buffer, sizeof buffer,
                                             &size, &from) == SocketResult::kOk) {
                // Still empties the socket after a cut, and counts what the client goes on
                // sending.
                if (cut_.load()) {
                    if (side == 0) {
                        swallowedFromClient_.fetch_add(1);
                    }
                    continue;
                }
                std::lock_guard lock(mutex_);
                if (side == 0) {
                    // The latest sender counts as the client, so replies follow it if it comes
                    // back from another port.
                    client_ = from;
                    clientKnown_ = true;
                }
                // The host's offer names its stream listener: the client is sent to the link's instead.
                ZedUvuvid::HandshakeLine line;
                if (side == 1 &&
                    ZedUvuvid::ParseHandshakeLine(buffer, static_cast<int>(std::min(size, sizeof buffer)),
                                                  &line) &&
                    line.kind == ZedUvuvid::HandshakeLine::kOffer) {
                    // Noted before the loss draw below, so the port is known even if this offer is
                    // dropped. RelayStreams connects to it.
                    hostStreamPort_ = line.streamPort;
                    char offer[96];
                    const int length = ZedUvuvid::FormatOfferLine(offer, static_cast<int>(sizeof offer),
                                                                  listenerAddress_.port, line.seenAddress);
                    std::memcpy(buffer, offer, static_cast<size_t>(length));
                    size = static_cast<size_t>(length);
                }
                // The draw is at least 0 and below 1, so a rate of 0 drops nothing and a rate of 1
                // drops everything.
                if (unit(random) < dropRate_) {
                    dropped_.fetch_add(1);
                    continue;
                }
                const double seconds = delay_ + (unit(random) * 2.0 - 1.0) * jitter_;
                // Each datagram gets its own delay with no regard to the one before, so they can
                // overtake each other: one delayed by 70 ms arrives after one that came 10 ms
                // later and drew 30.
                pending_.push_back(
                    Pending{std::chrono::steady_clock::now() +
                                std::chrono::microseconds(static_cast<int64_t>(seconds * 1e6)),
                            side == 0, std::vector<uint8_t>(buffer, buffer + std::min(size, sizeof buffer))});
            }
        }
        // Called without the lock, since it touches neither the client's address nor the datagram
        // queue.
        RelayStreams(random);
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex_);
        // The queue is not sorted by due time, so all of it is looked through. After an erase, i
        // already points at the next entry and must not advance.
        for (size_t i = 0; i < pending_.size();) {
            if (pending_[i].due > now) {
                ++i;
                continue;
            }
            // Datagrams queued before a cut are discarded when they fall due.
            if (!cut_.load()) {
                size_t sent = 0;
                const Pending& p = pending_[i];
                platform::SendDatagram(p.toHost ? hostFacing_ : clientFacing_, p.bytes.data(), p.bytes.size(),
                                       p.toHost ? host_ : client_, &sent);
                forwarded_.fetch_add(1);
            }
            pending_.erase(pending_.begin() + static_cast<ptrdiff_t>(i));
        }
    }
}

} // namespace net_test
