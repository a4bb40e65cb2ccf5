/*
 * Drives transports over loopback sockets: it sets them up, moves their clock, keeps what they
 * report and polls for results until a time limit. Callback reports go into lists behind one
 * mutex, which tests copy or empty while worker threads may still be adding. RawPeer speaks the
 * wire format without a Transport at its own end. Bytes read from its stream are held until they
 * form whole packets, which are then cut off one at a time. Its join starts with a datagram
 * request, takes the stream port from the offer and ends on the stream with address, password and
 * answer.
 */
#include "transport_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <unistd.h>

#include "core/byte_io.h"
#include "net/transport/bit_packet.h"
#include "platform/clock.h"
#include "platform/thread_name.h"

namespace transport_test {

using platform::SocketResult;

uint16_t NextBasePort() {
    static std::atomic<uint32_t> calls{0};
    // Successive calls in a process lie 211 apart before the modulo, so one test's base + 50 stays
    // clear of the next base. For process 1000 the first call gives 20000 + 7919000 % 10000 =
    // 29000 and the second 29211. The product may overflow, which for unsigned values just wraps.
    const uint32_t salt = static_cast<uint32_t>(getpid()) * 7919u + calls.fetch_add(1) * 211u;
    // Base, base + 50 and the ports the transport moves on to all stay below 30300.
    return static_cast<uint16_t>(20000u + salt % 10000u);
}

namespace {

// The frequency is passed on unchanged. Only the counter is shifted, so time runs at its normal
// rate between jumps.
uint64_t WarpFrequency(void*) {
    return platform::PerformanceFrequency();
}

uint64_t WarpCounter(void* context) {
    return platform::PerformanceCounter() + static_cast<std::atomic<uint64_t>*>(context)->load();
}

} // namespace

// The source holds the address of offset_, so the WarpClock has to outlive every transport using
// it. A later Advance reaches those transports without a new Source.
CounterSource WarpClock::Source() {
    return CounterSource{&offset_, WarpFrequency, WarpCounter};
}

void WarpClock::Advance(double seconds) {
    // The offset is in billionths of a second and is added straight to the counter, so it equals
    // the seconds asked for only where the counter runs at 1e9 ticks a second. Advance(1.5) adds
    // 1500000000. The argument must not be negative, as the conversion to an unsigned type is
    // undefined for such values.
    offset_.fetch_add(static_cast<uint64_t>(seconds * 1e9));
}

// ---- callback

void RecordingCallback::Note(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
}

bool RecordingCallback::ClockRequested(int nodeId, double* clock, uint8_t* extra, int* extraLength) {
    // Noted before the lock below is taken, because Note locks the same mutex.
    Note("clock request from " + std::to_string(nodeId));
    std::lock_guard lock(mutex_);
    *clock = answerClock_;
    // No capacity is passed in, so a test has to keep its extra bytes within what the caller of
    // this callback provides.
    std::copy(answerExtra_.begin(), answerExtra_.end(), extra);
    *extraLength = static_cast<int>(answerExtra_.size());
    return true;
}

void RecordingCallback::SetClockAnswer(double clock, std::vector<uint8_t> extra) {
    // Clock and extra bytes change under one lock, so a request is answered with the old pair or
    // the new one and never a mixture.
    std::lock_guard lock(mutex_);
    answerClock_ = clock;
    answerExtra_ = std::move(extra);
}

void RecordingCallback::SessionFound(int foundBefore, const char* address,
                                     const SessionDescription& description) {
    Note("found " + std::to_string(foundBefore) + " " + address + " " + description.name);
}

void RecordingCallback::JoinAnswered(int accepted, const char* hostAddress) {
    Note("join answered " + std::to_string(accepted) + " " + hostAddress);
}

void RecordingCallback::JoinRefused(int code, const char* text) {
    Note("join refused " + std::to_string(code) + " " + text);
}

void RecordingCallback::SendBufferFull(int nodeId) {
    Note("no buffer for " + std::to_string(nodeId));
}

void RecordingCallback::PingRequested(const char* text, int zero) {
    Note(std::string(text) + " " + std::to_string(zero));
}

void RecordingCallback::SearchRequested(const char* text) {
    Note(std::string("search from ") + text);
}

void RecordingCallback::DescriptionReceived(const SessionDescription& description) {
    // The name and the event are stored under one lock, so a test that has seen the event also
    // finds the name. Calling Note here would lock twice.
    std::lock_guard lock(mutex_);
    lastDescriptionName_ = description.name;
    events_.push_back(std::string("description ") + description.name);
}

void RecordingCallback::PlayerData(int index, int nodeId, int kind, const void* data, int length) {
    std::lock_guard lock(mutex_);
    // The bytes are copied into a string, so the record does not depend on the caller's memory
    // after the call. A negative length is stored as an empty string.
    players_.push_back(
        Player{index, nodeId, kind,
               std::string(static_cast<const char*>(data), static_cast<size_t>(std::max(length, 0)))});
}

std::vector<std::string> RecordingCallback::Events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

bool RecordingCallback::Saw(const std::string& event) const {
    std::lock_guard lock(mutex_);
    // Matches the complete event text; a prefix is not found.
    return std::find(events_.begin(), events_.end(), event) != events_.end();
}

std::vector<RecordingCallback::Player> RecordingCallback::TakePlayers() {
    std::lock_guard lock(mutex_);
    std::vector<Player> taken;
    // The swap empties the list under the lock, so each visit is handed out once and none that
    // arrives meanwhile is lost.
    taken.swap(players_);
    return taken;
}

std::string RecordingCallback::LastDescriptionName() const {
    std::lock_guard lock(mutex_);
    return lastDescriptionName_;
}

// ---- transports

TransportParams Params(TransportCallback* callback, uint16_t port, const char* applicationText) {
    TransportParams params;
    params.type = 0;
    params.callback = callback;
    params.port = port;
    // Text longer than the field is cut, and the result is terminated either way.
    std::snprintf(params.applicationText, sizeof params.applicationText, "%s", applicationText);
    return params;
}

TransportHandle::TransportHandle(const TransportParams& params) {
    Transport::Create(params, &transport_);
}

TransportHandle::TransportHandle(const TransportParams& params, const CounterSource& clock) {
    Transport::Create(params, clock, &transport_);
}

TransportHandle::~TransportHandle() {
    // Runs for an empty handle too, so Destroy has to cope with a null transport.
    Transport::Destroy(&transport_);
}

int Host(Transport* t, const char* name, int maxPlayers, const char* password,
         const SessionIdentity* identity) {
    // The description stays locked from here until Host has used it, and is unlocked whatever code
    // Host returned.
    SessionDescription* description = t->LockSessionDescription();
    description->SetName(name);
    description->flagA = 1;
    // The limit is narrowed to one byte, so only 0 to 255 arrive as given; 256 would become 0.
    description->maxPlayers = static_cast<uint8_t>(maxPlayers);
    SessionIdentity none;
    const int code = t->Host(identity != nullptr ? *identity : none, description, password);
    t->UnlockSessionDescription(description);
    return code;
}

std::string JoinAddress(Transport* host) {
    SessionDescription description;
    // The port is read back from the host because a transport may have moved on from the port it
    // was given.
    host->GetSessionDescription(&description);
    return "127.0.0.1:" + std::to_string(description.Port());
}

bool JoinAndWait(Transport* client, const std::string& address, const char* password, int timeoutMs) {
    // A Join refused at once returns without waiting for the timeout.
    if (client->Join(address.c_str(), password) != 0) {
        return false;
    }
    return WaitFor([&] { return client->GetState() == 3; }, timeoutMs);
}

bool ReceiveOne(Transport* t, Received* out, int timeoutMs) {
    uint8_t buffer[ZedUvuvid::kMaxPayloadBytes];
    int length = 0;
    int sender = -2;
    const bool got = WaitFor(
        [&] {
            // Length goes in as the buffer's capacity and comes out as the message's size, so it
            // is set again before every attempt.
            length = static_cast<int>(sizeof buffer);
            return t->Receive(buffer, &length, &sender) == 0;
        },
        timeoutMs);
    if (got) {
        out->payload.assign(buffer, buffer + length);
        out->sender = sender;
    }
    return got;
}

bool AnythingArrives(Transport* t, int ms) {
    // The message is dropped. When nothing comes, the call takes the full time.
    Received ignored;
    return ReceiveOne(t, &ignored, ms);
}

std::vector<uint8_t> Packet(int user, int type, bool reliable, int channel, int value,
                            const std::vector<uint8_t>& payload) {
    ZedUvuvid::BitPacket message;
    message.SetHeader(user, type, reliable ? 1 : 0, channel, value);
    message.payload.Assign(payload.data(), static_cast<int>(payload.size()));
    // Encode gives 0 when the buffer is too small, so the exact size is asked for first.
    std::vector<uint8_t> bytes(static_cast<size_t>(message.EncodedSize()));
    message.Encode(bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

// ---- raw peer

RawPeer::RawPeer() {
    datagram_ = platform::OpenDatagramSocket();
    platform::BindSocketTo(datagram_, NetAddress{kLoopback, 0});
    // Port 0 lets the system choose, so the real port is known only after the bind.
    platform::LocalAddress(datagram_, &datagramAddress_);
}

RawPeer::~RawPeer() {
    platform::CloseSocket(datagram_);
    platform::CloseSocket(stream_);
}

bool RawPeer::SendDatagram(NetAddress to, const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    return platform::SendDatagram(datagram_, bytes.data(), bytes.size(), to, &sent) == SocketResult::kOk &&
           sent == bytes.size();
}

bool RawPeer::SendText(NetAddress to, const std::string& text) {
    // The string's terminator is not sent.
    return SendDatagram(to, std::vector<uint8_t>(text.begin(), text.end()));
}

bool RawPeer::ReceiveDatagram(std::vector<uint8_t>* bytes, NetAddress* from, int timeoutMs) {
    uint8_t buffer[2048];
    size_t size = 0;
    const bool got = WaitFor(
        [&] {
            return platform::ReceiveDatagram(datagram_, buffer, sizeof buffer, &size, from) ==
                   SocketResult::kOk;
        },
        timeoutMs);
    if (got) {
        // The reported size is capped at the 2048 bytes of the buffer, so a larger figure cannot
        // make the copy read past it.
        bytes->assign(buffer, buffer + std::min(size, sizeof buffer));
    }
    return got;
}

bool RawPeer::Connect(NetAddress to, const NetAddress* bindTo) {
    platform::CloseSocket(stream_);
    // Bytes held from an earlier stream would otherwise be parsed in front of the new stream's
    // first packet.
    streamBytes_.clear();
    stream_ = platform::OpenStreamSocket();
    if (bindTo != nullptr && platform::BindSocketTo(stream_, *bindTo) != SocketResult::kOk) {
        return false;
    }
    const SocketResult result = platform::ConnectSocket(stream_, to);
    if (result == SocketResult::kOk) {
        return true;
    }
    if (result != SocketResult::kWouldBlock) {
        return false;
    }
    // Starts as pending, so running out of time counts as a failure just like a refused
    // connection.
    SocketResult outcome = SocketResult::kWouldBlock;
    WaitFor(
        [&] {
            outcome = platform::ConnectResult(stream_);
            return outcome != SocketResult::kWouldBlock;
        },
        5000);
    return outcome == SocketResult::kOk;
}

NetAddress RawPeer::StreamAddress() const {
    NetAddress address;
    platform::LocalAddress(stream_, &address);
    return address;
}

void RawPeer::AbortStream() {
    platform::AbortAndClose(stream_);
    // The handle is forgotten so that neither the destructor nor the next Connect closes it a
    // second time.
    stream_ = platform::kNoSocket;
    streamBytes_.clear();
}

bool RawPeer::SendStream(const std::vector<uint8_t>& bytes) {
    // Kept across polls so that a partial send goes on where it stopped: if 4 of 10 bytes were
    // taken, the next attempt starts at offset 4. A socket error ends the polling too, and the
    // final comparison turns that into false.
    size_t done = 0;
    return WaitFor(
               [&] {
                   size_t sent = 0;
                   const SocketResult result =
                       platform::SendStream(stream_, bytes.data() + done, bytes.size() - done, &sent);
                   if (result == SocketResult::kOk) {
                       done += sent;
                   }
                   return done == bytes.size() ||
                          (result != SocketResult::kOk && result != SocketResult::kWouldBlock);
               },
               5000) &&
           done == bytes.size();
}

bool RawPeer::ReadPacket(int* type, std::vector<uint8_t>* payload, int timeoutMs) {
    return WaitFor(
        [&] {
            ZedUvuvid::PacketView view;
            // Read only when what is held is no whole packet, so that the held bytes stay few however much
            // the stream has waiting.
            for (int reads = 0;
                 ZedUvuvid::ParseStreamFrame(streamBytes_.data(), static_cast<int>(streamBytes_.size()),
                                             &view) != ZedUvuvid::FrameResult::kComplete;
                 ++reads) {
                uint8_t buffer[4096];
                size_t received = 0;
                // One poll makes at most eight reads, 32768 bytes. What they brought stays in
                // streamBytes_ for the next poll. An ended stream also lands here, so it is
                // reported only when the timeout runs out.
                if (reads == 8 ||
                    platform::ReceiveStream(stream_, buffer, sizeof buffer, &received) != SocketResult::kOk ||
                    received == 0) {
                    return false;
                }
                streamBytes_.insert(streamBytes_.end(), buffer, buffer + received);
            }
            ZedUvuvid::BitPacket message;
            message.Decode(view);
            *type = message.User() != 0 ? -1 : message.Type();
            payload->assign(view.payload, view.payload + view.payloadLength);
            // Only this packet is removed, since one read may have brought several. It comes last
            // because the view was parsed from these bytes and the payload is copied out of them
            // first.
            streamBytes_.erase(streamBytes_.begin(), streamBytes_.begin() + view.size);
            return true;
        },
        timeoutMs);
}

// Anything still arriving is read and thrown away, so packets a test needs must be taken with
// ReadPacket beforehand. A reset counts as closed just as an orderly end does.
bool RawPeer::StreamClosed(int timeoutMs) {
    return WaitFor(
        [&] {
            uint8_t buffer[4096];
            size_t received = 0;
            const SocketResult result = platform::ReceiveStream(stream_, buffer, sizeof buffer, &received);
            return result != SocketResult::kOk && result != SocketResult::kWouldBlock;
        },
        timeoutMs);
}

int RawPeer::Join(NetAddress hostDatagram, const char* password, const char* applicationText) {
    if (!SendText(hostDatagram, std::string(ZedUvuvid::kHandshakePrefix) + "TCPReq" + applicationText)) {
        return -1;
    }
    std::vector<uint8_t> line;
    NetAddress from;
    ZedUvuvid::HandshakeLine offer;
    // The first datagram to arrive must be the offer; any other one makes the join fail.
    if (!ReceiveDatagram(&line, &from, 5000) ||
        !ZedUvuvid::ParseHandshakeLine(line.data(), static_cast<int>(line.size()), &offer) ||
        offer.kind != ZedUvuvid::HandshakeLine::kOffer) {
        return -1;
    }
    // Only the port is taken from the offer, as the host is on loopback.
    if (!Connect(NetAddress{kLoopback, offer.streamPort})) {
        return -1;
    }
    return Handshake(offer.seenAddress, password);
}

int RawPeer::Handshake(NetAddress seen, const char* password) {
    std::vector<uint8_t> address(ZedUvuvid::kNodeAddressBytes);
    ZedUvuvid::WriteNodeAddress(address.data(), seen);
    // Sixteen password bytes at most are copied into seventeen zeros, so the last byte always ends
    // the text. A null password still sends the field at its full length.
    std::vector<uint8_t> secret(17, 0);
    if (password != nullptr) {
        std::strncpy(reinterpret_cast<char*>(secret.data()), password, 16);
    }
    // The client address goes out ahead of the join request, and both are sent before any answer
    // is read.
    if (!SendStream(Packet(0, ZedUvuvid::kTypeClientAddress, true, 2, 0xFFFF, address)) ||
        !SendStream(Packet(0, ZedUvuvid::kTypeJoinRequest, true, 2, 0xFFFF, secret))) {
        return -1;
    }
    // Packets other than the answer are skipped, up to 64 packets in all, with up to five seconds
    // of waiting for each.
    for (int i = 0; i < 64; ++i) {
        int type = 0;
        std::vector<uint8_t> payload;
        if (!ReadPacket(&type, &payload, 5000)) {
            return -1;
        }
        // The node id is read from two bytes, low byte first, so 05 00 gives 5. A shorter
        // acceptance is passed over, and no id can be mistaken for the -1 of a failure.
        if (type == ZedUvuvid::kTypeJoinAccepted && payload.size() >= 2) {
            return LoadU16LE(payload.data());
        }
        if (type == ZedUvuvid::kTypeJoinRefused) {
            return -1;
        }
    }
    return -1;
}

} // namespace transport_test
