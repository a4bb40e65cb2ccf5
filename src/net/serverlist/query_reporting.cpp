/*
 * Announces a game host to the master and answers the queries browsers send it, both over one UDP
 * socket. Init binds the socket and fills the object; ProcessQueries then has to be called
 * repeatedly, as it sends due heartbeats and reads the waiting datagrams. A query that MayAnswer
 * admits goes to Handle, which gathers the callbacks' text through AppendReply, while FlushPacket
 * sends it to the address in querier_. The static methods work on one shared object when given
 * null. Shutdown closes the socket and deletes an object that Init allocated.
 */
#include "net/serverlist/query_reporting.h"

#include <cstdio>
#include <cstring>

#include "platform/clock.h"

namespace serverlist {
namespace {

constexpr uint32_t kHeartbeatIntervalMs = 300000;
constexpr uint32_t kResendIntervalMs = 30001;
// The counter starts at 1 and goes up with each resend, so ten are sent, some 30 seconds apart,
// unless a query arrives first.
constexpr int kLastResend = 10;
constexpr uint32_t kLoopbackIp = 0x7F000001u;

QueryReporting& DefaultObject() {
    // Built on first use and kept for the life of the process; Shutdown does not delete it.
    static QueryReporting object;
    return object;
}

QueryReporting& Resolve(QueryReporting* object) {
    return object != nullptr ? *object : DefaultObject();
}

void CopyText(char* out, size_t size, const char* text) {
    // Longer text is cut to fit and still terminated; null becomes empty text.
    std::snprintf(out, size, "%s", text != nullptr ? text : "");
}

// The start of the last key in part[0 .. limit]: a backslash preceded by an even number of backslashes,
// after the part's start. 0 when there is none.
int LastKeyStart(const char* part, int limit) {
    for (int at = limit; at > 0; --at) {
        if (part[at] != '\\') {
            continue;
        }
        int before = 0;
        while (at - before - 1 >= 0 && part[at - before - 1] == '\\') {
            ++before;
        }
        // In "ab\\cd" the backslash at 3 has one before it and is passed over, and 2 is returned,
        // so two adjoining backslashes are not separated.
        if (before % 2 == 0) {
            return at;
        }
    }
    return 0;
}

} // namespace

QueryReporting* QueryReporting::Default() {
    return &DefaultObject();
}

int QueryReporting::Init(QueryReporting** result, const char* bindAddress, int basePort, const char* gameName,
                         const char* secretKey, QueryCallback basic, QueryCallback info, QueryCallback rules,
                         QueryCallback players, int userData, const MasterServer* master) {
    const platform::SocketHandle socket = platform::OpenDatagramSocket();
    if (socket == platform::kNoSocket) {
        return kInitSocketError;
    }
    uint32_t bindIp = 0;
    if (bindAddress != nullptr && bindAddress[0] != '\0' &&
        !platform::ResolveHostName(bindAddress, &bindIp)) {
        // A name that does not resolve falls back to all local addresses rather than failing Init.
        bindIp = 0;
    }
    // A socket bound to loopback is reachable from this machine only, so all local addresses are
    // used instead.
    if (bindIp == kLoopbackIp) {
        bindIp = 0;
    }
    bool bound = false;
    // Port 0 lets the system choose a free port, so one try is enough.
    const int tries = basePort == 0 ? 1 : kQueryPortTries;
    // The upper bound keeps the 16-bit cast from wrapping: base 65500 tries 36 ports, up to 65535.
    // A negative base tries none and ends as a bind error.
    for (int n = 0; n < tries && basePort + n <= 65535 && basePort >= 0; ++n) {
        const platform::SocketAddress address{bindIp, static_cast<uint16_t>(basePort + n)};
        if (platform::BindSocketTo(socket, address) == platform::SocketResult::kOk) {
            bound = true;
            break;
        }
    }
    // The bound port is read back because with base 0 only the system knows it. Zero is refused,
    // since queryPort_ == 0 marks a closed object elsewhere.
    platform::SocketAddress local;
    if (!bound || platform::LocalAddress(socket, &local) != platform::SocketResult::kOk || local.port == 0) {
        platform::CloseSocket(socket);
        return kInitBindError;
    }
    // Created only once the socket is bound, so a failed Init allocates nothing and leaves *result
    // as it was.
    QueryReporting* object = result != nullptr ? new QueryReporting : &DefaultObject();
    object->allocated_ = result != nullptr;
    CopyText(object->gameName_, sizeof object->gameName_, gameName);
    CopyText(object->secretKey_, sizeof object->secretKey_, secretKey);
    // Both handles name the same socket, so heartbeats leave from the port that takes the queries.
    object->heartbeatSocket_ = socket;
    object->querySocket_ = socket;
    object->queryCounter_ = 1;
    object->resendCounter_ = 1;
    object->queryPort_ = local.port;
    object->lastHeartbeat_ = 0;
    object->heartbeatSent_ = false;
    object->datagramNumber_ = 0;
    object->basic_ = basic;
    object->info_ = info;
    object->rules_ = rules;
    object->players_ = players;
    object->userData_ = userData;
    object->rawHandler_ = nullptr;
    object->pendingLength_ = 0;
    object->answersThisStep_ = 0;
    for (Sender& sender : object->senders_) {
        sender = Sender{};
    }
    // A clock that is already set stays in place.
    if (object->tick_ == nullptr) {
        object->tick_ = platform::TickCount;
    }
    object->masterKnown_ = false;
    uint32_t masterIp = 0;
    // Without a resolved master Init still succeeds: queries are answered, and heartbeats are
    // timed but not sent.
    if (master != nullptr && platform::ResolveHostName(master->host.c_str(), &masterIp)) {
        object->master_ = platform::SocketAddress{masterIp, master->heartbeatPort};
        object->masterKnown_ = true;
    }
    if (result != nullptr) {
        *result = object;
    }
    return kInitOk;
}

void QueryReporting::SendHeartbeat(QueryReporting* object, int stateChanged) {
    QueryReporting& self = Resolve(object);
    if (self.heartbeatSocket_ == platform::kNoSocket) {
        return;
    }
    char text[160];
    int length =
        std::snprintf(text, sizeof text, "\\heartbeat\\%d\\gamename\\%s", self.queryPort_, self.gameName_);
    // A state change is added to the ordinary heartbeat, as in
    // "\heartbeat\34297\gamename\igvmnwse\statechanged\1".
    if (stateChanged != 0) {
        length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length),
                                "\\statechanged\\%d", stateChanged);
    }
    if (self.masterKnown_) {
        size_t sent = 0;
        platform::SendDatagram(self.heartbeatSocket_, text, static_cast<size_t>(length), self.master_, &sent);
    }
    // The time is noted even when nothing was sent, so HeartbeatCheck waits its interval instead
    // of trying again on every step.
    self.lastHeartbeat_ = self.tick_();
    self.heartbeatSent_ = true;
}

void QueryReporting::SendStateChanged(QueryReporting* object) {
    SendHeartbeat(object, 1);
}

void QueryReporting::SendStopped(QueryReporting* object) {
    // Has to come before Shutdown, which gives up the socket that the message leaves by.
    SendHeartbeat(object, 2);
}

void QueryReporting::HeartbeatCheck() {
    if (heartbeatSocket_ == platform::kNoSocket) {
        return;
    }
    const uint32_t now = tick_();
    // The last test catches a tick counter that has wrapped or gone back; a heartbeat then goes
    // out at once and sets a new starting time.
    if (!heartbeatSent_ || now - lastHeartbeat_ > kHeartbeatIntervalMs || now < lastHeartbeat_) {
        SendHeartbeat(this, 0);
    } else if (resendCounter_ > 0 && now - lastHeartbeat_ >= kResendIntervalMs) {
        SendHeartbeat(this, 0);
        ++resendCounter_;
        if (resendCounter_ > kLastResend) {
            resendCounter_ = 0;
        }
    }
}

bool QueryReporting::MayAnswer(uint32_t ip, uint32_t now) {
    // This limit covers all addresses together; ProcessQueries sets the count back to zero on each
    // step.
    if (answersThisStep_ >= limits_.maxAnswersPerStep) {
        return false;
    }
    Sender* slot = nullptr;
    for (Sender& sender : senders_) {
        if (sender.used && sender.ip == ip) {
            slot = &sender;
            break;
        }
    }
    if (slot == nullptr) {
        // A free slot, or the one whose window began longest ago.
        slot = &senders_[0];
        for (Sender& sender : senders_) {
            if (!sender.used) {
                slot = &sender;
                break;
            }
            // Ages are compared, not start times, because unsigned subtraction survives a counter
            // wrap: a start of 0xFFFFFFF0 seen at 0x10 is 32 ms old.
            if (now - sender.windowStart > now - slot->windowStart) {
                slot = &sender;
            }
        }
        *slot = Sender{ip, now, 0, true};
    }
    // The window is fixed: when its time is up the count drops to zero at once. Refused queries
    // are not counted and do not extend it.
    if (now - slot->windowStart >= limits_.windowMs) {
        slot->windowStart = now;
        slot->answers = 0;
    }
    if (slot->answers >= limits_.answersPerAddress) {
        return false;
    }
    ++slot->answers;
    ++answersThisStep_;
    return true;
}

void QueryReporting::ProcessQueries(QueryReporting* object) {
    QueryReporting& self = Resolve(object);
    // Runs first so that heartbeats go out whether or not a query is waiting.
    self.HeartbeatCheck();
    if (self.queryPort_ == 0 || self.querySocket_ == platform::kNoSocket) {
        return;
    }
    self.answersThisStep_ = 0;
    const uint32_t now = self.tick_();
    char packet[kMaxQueryBytes + 1];
    // Skipped and refused datagrams count too, so a flood cannot hold the caller in this loop.
    for (int n = 0; n < self.limits_.maxDatagramsPerStep; ++n) {
        size_t size = 0;
        platform::SocketAddress from;
        const platform::SocketResult result =
            platform::ReceiveDatagram(self.querySocket_, packet, kMaxQueryBytes, &size, &from);
        if (result == platform::SocketResult::kWouldBlock) {
            break;
        }
        // A datagram that cannot be read (an error the system reports for an earlier send, or one longer
        // than a query may be) is skipped.
        if (result != platform::SocketResult::kOk || size > static_cast<size_t>(kMaxQueryBytes)) {
            continue;
        }
        // The array has one byte to spare for this. It also gives an empty datagram a defined
        // first character for the test below.
        packet[size] = '\0';
        // Packets that begin with ';' go to the raw handler and use up none of the answer limits.
        if (packet[0] != ';' && !self.MayAnswer(from.ip, now)) {
            continue;
        }
        self.Handle(packet, static_cast<int>(size), from);
    }
}

void QueryReporting::HandleQuery(QueryReporting* object, const char* packet, int length,
                                 platform::SocketAddress from) {
    // Takes a datagram received by other means; the limits in MayAnswer are not applied here.
    Resolve(object).Handle(packet, length, from);
}

void QueryReporting::Handle(const char* packet, int length, platform::SocketAddress from) {
    if (packet == nullptr || length <= 0) {
        return;
    }
    if (packet[0] == ';') {
        if (rawHandler_ != nullptr) {
            rawHandler_(packet, length, from, userData_);
        }
        return;
    }
    // Has to be set before any part is added, because AppendReply may send a full datagram
    // straight away.
    querier_ = from;
    pendingLength_ = 0;
    datagramNumber_ = 0;
    // All datagrams of one answer share this number and are told apart by datagramNumber_: the
    // first answer after Init is marked 2.1, 2.2 and so on.
    ++queryCounter_;
    // The first query, whatever it asks, ends the early resends; the five-minute heartbeat goes
    // on.
    if (resendCounter_ > 0) {
        resendCounter_ = 0;
    }
    // The parts follow the order of these tests, not that of the query. Keywords add up, so a
    // query with both "basic" and "status" gets the basic part twice.
    if (HasKeyword(packet, length, "basic")) {
        AddCallbackPart(basic_);
    }
    if (HasKeyword(packet, length, "info")) {
        AddCallbackPart(info_);
    }
    if (HasKeyword(packet, length, "rules")) {
        AddCallbackPart(rules_);
    }
    if (HasKeyword(packet, length, "players")) {
        AddCallbackPart(players_);
    }
    if (HasKeyword(packet, length, "status")) {
        AddCallbackPart(basic_);
        AddCallbackPart(info_);
        AddCallbackPart(rules_);
        AddCallbackPart(players_);
    }
    if (HasKeyword(packet, length, "packets")) {
        AddCallbackPart(basic_);
        // Flushing between the parts gives each its own datagram; the players part shares the last
        // one with what follows.
        FlushPacket();
        AddCallbackPart(info_);
        FlushPacket();
        AddCallbackPart(rules_);
        FlushPacket();
        AddCallbackPart(players_);
    }
    const char* value = nullptr;
    int valueLength = 0;
    if (GetQueryValue(packet, length, "echo", &value, &valueLength) && valueLength <= kReplyPacketLimit) {
        char item[kReplyPacketLimit + 8];
        // The value has no terminator of its own, so its length bounds the copy.
        const int n = std::snprintf(item, sizeof item, "\\echo\\%.*s", valueLength, value);
        AppendReply(item, n);
    }
    const char* challenge = nullptr;
    int challengeLength = 0;
    const bool secure = GetQueryValue(packet, length, "secure", &challenge, &challengeLength);
    if (secure && challengeLength > kMaxChallengeLength) {
        // The answer ends here: nothing more is sent, not even what is pending.
        pendingLength_ = 0;
        return;
    }
    if (secure) {
        // 128 bytes encode to 43 groups of 4 characters, 173 bytes with the terminator.
        char response[ValidationEncodedSize(kMaxChallengeLength)];
        HostValidation(challenge, challengeLength, secretKey_, response);
        char item[sizeof response + 16];
        const int n = std::snprintf(item, sizeof item, "\\validate\\%s", response);
        AppendReply(item, n);
    }
    // Added whatever was asked, so a query with no known keyword still gets a datagram.
    AppendReply("\\final\\", 7);
    FlushPacket();
}

void QueryReporting::AddCallbackPart(QueryCallback callback) {
    char buffer[kCallbackBufferSize];
    // Starting empty means a missing callback, or one that writes nothing, adds nothing to the
    // reply.
    buffer[0] = '\0';
    if (callback != nullptr) {
        callback(buffer, kCallbackBufferSize, userData_);
    }
    // Ends the text inside the buffer even if the callback filled it to the last byte, which
    // strlen relies on.
    buffer[kCallbackBufferSize - 1] = '\0';
    AppendReply(buffer, static_cast<int>(std::strlen(buffer)));
}

void QueryReporting::AppendReply(const char* part, int length) {
    while (length > 0) {
        // With 1000 characters pending, a part of 400 would make 1400, so the 1000 are sent and
        // the part starts the next datagram whole.
        if (pendingLength_ + length < kReplyPacketLimit) {
            std::memcpy(pending_ + pendingLength_, part, static_cast<size_t>(length));
            pendingLength_ += length;
            return;
        }
        if (length <= kReplyPacketLimit) {
            FlushPacket();
            std::memcpy(pending_, part, static_cast<size_t>(length));
            pendingLength_ = length;
            return;
        }
        // Too long for one datagram: the head up to its last key start goes first, the rest follows; a part
        // with no such point is dropped from there on.
        const int split = LastKeyStart(part, kReplyPacketLimit);
        if (split == 0) {
            return;
        }
        // The head is at most 1350 long, so this call ends in one of the two cases above and does
        // not recurse further. As split is above 0, the rest gets shorter on each pass and the
        // loop ends.
        AppendReply(part, split);
        part += split;
        length -= split;
    }
}

void QueryReporting::FlushPacket() {
    // Empty parts send nothing and use no number, so the datagram numbers of an answer have no
    // gaps.
    if (pendingLength_ == 0) {
        return;
    }
    ++datagramNumber_;
    // The id comes on top of the limit AppendReply keeps, so pending_ needs room beyond
    // kReplyPacketLimit.
    pendingLength_ +=
        std::snprintf(pending_ + pendingLength_, sizeof pending_ - static_cast<size_t>(pendingLength_),
                      "\\queryid\\%d.%d", queryCounter_, datagramNumber_);
    size_t sent = 0;
    platform::SendDatagram(querySocket_, pending_, static_cast<size_t>(pendingLength_), querier_, &sent);
    pendingLength_ = 0;
}

void QueryReporting::Shutdown(QueryReporting* object) {
    QueryReporting& self = Resolve(object);
    if (self.queryPort_ != 0 && self.querySocket_ != platform::kNoSocket) {
        platform::CloseSocket(self.querySocket_);
    }
    // One close served both handles. Clearing them makes later heartbeats and query steps on the
    // shared object return early until Init runs again.
    self.querySocket_ = platform::kNoSocket;
    self.heartbeatSocket_ = platform::kNoSocket;
    self.lastHeartbeat_ = 0;
    self.heartbeatSent_ = false;
    self.queryPort_ = 0;
    if (self.allocated_) {
        // Has to be the last step, since self refers to the deleted object; the pointer Init
        // handed out is invalid from here on.
        delete &self;
    }
}

} // namespace serverlist
