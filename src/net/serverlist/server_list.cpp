/*
 * Finds game servers and keeps their details current: addresses come from the master server's
 * stream or from a LAN broadcast, and each server is then queried over UDP. UpdateEx, LANUpdate
 * and AuxUpdate start the work, and repeated Think calls carry it through kListing or
 * kLanCollecting to kQuerying and back to kIdle; group and info2 lists normally end without the
 * querying stage. In the server array, nextToQuery_ marks the next entry to be asked. connection_
 * holds the master stream while listing and the broadcast socket while collecting. Query slots
 * point at servers in the array, so a server must leave its slot before it is freed.
 */
#include "net/serverlist/server_list.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/clock.h"

namespace serverlist {
namespace {

constexpr int kMaxChallengeRead = 255;
constexpr int kMaxFilterLength = 256;

// The array's elements are pointers, so this receives the address of a pointer and deletes the
// server behind it.
void FreeServer(void* element) {
    delete *static_cast<ServerInfo**>(element);
}

// A null text becomes an empty one, and a text too long for the field is cut but still terminated.
void CopyListText(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text != nullptr ? text : "");
}

// The kind selects the comparison: 0 integer, 1 floating point, 2 text with case, anything else
// text without case.
struct SortContext {
    const char* key;
    int kind;
    bool ascending;
};

// A server lacking the key sorts as 0 or as the empty text. The numbers are compared and not
// subtracted, as a difference of two large integers could overflow.
int CompareServers(const void* a, const void* b, void* context) {
    const SortContext& sort = *static_cast<const SortContext*>(context);
    const ServerInfo& left = **static_cast<ServerInfo* const*>(a);
    const ServerInfo& right = **static_cast<ServerInfo* const*>(b);
    int order = 0;
    switch (sort.kind) {
    case 0: {
        const int x = left.GetIntValue(sort.key, 0);
        const int y = right.GetIntValue(sort.key, 0);
        order = x < y ? -1 : (x > y ? 1 : 0);
        break;
    }
    case 1: {
        const double x = left.GetFloatValue(sort.key, 0.0);
        const double y = right.GetFloatValue(sort.key, 0.0);
        order = x < y ? -1 : (x > y ? 1 : 0);
        break;
    }
    case 2:
        order = std::strcmp(left.GetStringValue(sort.key, ""), right.GetStringValue(sort.key, ""));
        break;
    default:
        order = strcasecmp(left.GetStringValue(sort.key, ""), right.GetStringValue(sort.key, ""));
        break;
    }
    return sort.ascending ? order : -order;
}

} // namespace

// Takes the list stream's entries into the server array.
class ServerList::RecordSink : public ListStreamReader::Sink {
public:
    explicit RecordSink(ServerList& list) : list_(list) {}
    // A server the array holds already is not added again, whether it came before this update or earlier
    // in this list.
    void Record(uint32_t ip, uint16_t port) override {
        if (list_.FindServer(ip, port, list_.servers_.Count()) < 0) {
            list_.NewServer(ip, port, list_.listType_);
        }
    }
    void Row(const ListField* fields, int count) override {
        // Address and port start as 0 until FromRow meets an "ip" field.
        ServerInfo* server = new ServerInfo(list_.keys_, list_.values_, 0, 0, list_.listType_);
        server->FromRow(fields, count, list_.listType_);
        list_.servers_.Append(&server);
        // A row brings its key/values along, so the server is reported as soon as it is in the
        // array. Unlike Record, nothing here looks for a server with the same address.
        list_.Notify(kServerUpdated, server, 0);
    }

private:
    ServerList& list_;
};

// The slot count is forced into 1 .. kMaxQuerySlots: with none nothing could ever be queried, and
// ThinkQueries has a poll array of just kMaxQuerySlots entries.
ServerList::ServerList(const char* listGameName, const char* ownGameName, const char* secretKey,
                       int querySlots, ServerListCallback callback, int /*unusedFlag*/, void* userData,
                       const ServerListOptions& options)
    : callback_(callback), userData_(userData), options_(options),
      servers_(sizeof(ServerInfo*), 64, FreeServer),
      slotCount_(querySlots < 1 ? 1 : (querySlots > kMaxQuerySlots ? kMaxQuerySlots : querySlots)) {
    CopyListText(listGameName_, sizeof listGameName_, listGameName);
    CopyListText(ownGameName_, sizeof ownGameName_, ownGameName);
    CopyListText(secretKey_, sizeof secretKey_, secretKey);
    ResetPools();
}

ServerList::~ServerList() {
    CloseQuerySockets();
    if (connection_ != platform::kNoSocket) {
        platform::CloseSocket(connection_);
    }
    // The servers go before the pools, because their tables hold addresses of pooled texts. Taking
    // the last one each time leaves no elements to shift.
    while (servers_.Count() > 0) {
        servers_.FreeElement(servers_.Count() - 1);
        servers_.DeleteAt(servers_.Count() - 1);
    }
    delete keys_;
    delete values_;
}

// Call this only when the array is empty: a remaining server would keep pointers to the deleted
// pools. Keys ignore case, values do not.
void ServerList::ResetPools() {
    delete keys_;
    delete values_;
    keys_ = new StringPool(true);
    values_ = new StringPool(false);
}

// The new state is in place before the callback runs, so a callback told of kIdle can start the
// next update at once. Callers therefore settle the fields the new state depends on first.
void ServerList::SetState(int state) {
    state_ = state;
    Notify(kStateChanged, nullptr, 0);
}

void ServerList::Notify(int message, ServerInfo* server, int value) {
    if (callback_ != nullptr) {
        callback_(this, message, userData_, server, value);
    }
}

// Counts servers already asked, not those that answered: 3 of 8 gives 37. An empty list gives 100,
// which also avoids dividing by zero.
int ServerList::Percent() const {
    return servers_.Count() > 0 ? nextToQuery_ * 100 / servers_.Count() : 100;
}

ServerInfo* ServerList::GetServer(int n) const {
    if (n < 0 || n >= servers_.Count()) {
        return nullptr;
    }
    return *static_cast<ServerInfo**>(servers_.Nth(n));
}

// Looks only at the first limit entries; address and port must both match, so two servers on one
// machine stay distinct.
int ServerList::FindServer(uint32_t ip, uint16_t port, int limit) const {
    for (int n = 0; n < limit && n < servers_.Count(); ++n) {
        const ServerInfo* server = GetServer(n);
        if (server->GetAddress() == ip && server->GetPort() == port) {
            return n;
        }
    }
    return -1;
}

ServerInfo* ServerList::NewServer(uint32_t ip, uint16_t port, int queryType) {
    ServerInfo* server = new ServerInfo(keys_, values_, ip, port, queryType);
    servers_.Append(&server);
    return server;
}

int ServerList::BusySlots() const {
    int busy = 0;
    for (int n = 0; n < slotCount_; ++n) {
        busy += slots_[n].server != nullptr ? 1 : 0;
    }
    return busy;
}

// Sockets still open are kept. Failing on the first slot is an error, but a later failure only
// means fewer queries at once: if the fourth cannot be opened, the list works with three, and
// ThinkQueries passes over slots without a socket.
int ServerList::OpenQuerySockets() {
    for (int n = 0; n < slotCount_; ++n) {
        if (slots_[n].socket != platform::kNoSocket) {
            continue;
        }
        slots_[n].socket = platform::OpenDatagramSocket();
        slots_[n].server = nullptr;
        if (slots_[n].socket == platform::kNoSocket) {
            return n == 0 ? kSocketError : kNoError;
        }
    }
    return kNoError;
}

void ServerList::CloseQuerySockets() {
    for (QuerySlot& slot : slots_) {
        if (slot.socket != platform::kNoSocket) {
            platform::CloseSocket(slot.socket);
        }
        // Forgets the server and target too, so no slot points at a server that Clear may free
        // afterwards.
        slot = QuerySlot{};
    }
}

int ServerList::Update(bool async) {
    return UpdateEx(async, nullptr, kListPlain);
}

// Leaves connection_ open only on success; every error return has it set back to kNoSocket or
// never opened it.
int ServerList::ConnectMaster() {
    uint32_t ip = 0;
    if (!platform::ResolveHostName(options_.master.host.c_str(), &ip)) {
        return kMasterUnknown;
    }
    connection_ = platform::OpenStreamSocket();
    if (connection_ == platform::kNoSocket) {
        return kSocketError;
    }
    platform::SocketResult result = platform::ConnectSocket(connection_, {ip, options_.master.listPort});
    // The connection is still being made: wait until the socket reports writable or failed, then
    // ask for the outcome, since either event alone does not say how the attempt ended.
    if (result == platform::SocketResult::kWouldBlock) {
        platform::SocketPoll poll{connection_, true};
        result =
            platform::PollSockets(&poll, 1, options_.connectTimeoutMs) > 0 && (poll.writable || poll.failed)
                ? platform::ConnectResult(connection_)
                : platform::SocketResult::kTimedOut;
    }
    if (result != platform::SocketResult::kOk) {
        platform::CloseSocket(connection_);
        connection_ = platform::kNoSocket;
        return kConnectionError;
    }
    return kNoError;
}

// The stream may take only part of the data, so at tracks what has gone: if 150 of 200 bytes are
// accepted, the next send starts at 150. The 10 ms poll keeps a full socket from spinning the loop
// and lets the deadline be checked again.
bool ServerList::SendAll(const char* data, int length) {
    const uint64_t deadline = platform::TickCount64() + static_cast<uint64_t>(options_.connectTimeoutMs);
    int at = 0;
    while (at < length) {
        size_t sent = 0;
        const platform::SocketResult result =
            platform::SendStream(connection_, data + at, static_cast<size_t>(length - at), &sent);
        if (result != platform::SocketResult::kOk && result != platform::SocketResult::kWouldBlock) {
            return false;
        }
        at += static_cast<int>(sent);
        if (at < length) {
            if (platform::TickCount64() >= deadline) {
                return false;
            }
            platform::SocketPoll poll{connection_, true};
            platform::PollSockets(&poll, 1, 10);
        }
    }
    return true;
}

// Waits for the master's challenge, answers it and asks for the list. This blocks for up to the
// connect timeout while reading and again while sending, even when the update itself is
// asynchronous.
int ServerList::RequestList(const char* filter) {
    // The challenge: "\secure\" and 6 bytes, within one text of at most 255 bytes.
    char text[kMaxChallengeRead + 1];
    int fill = 0;
    int at = -1;
    const uint64_t deadline = platform::TickCount64() + static_cast<uint64_t>(options_.connectTimeoutMs);
    // The marker alone is not enough, as the stream can split anywhere. With the marker at 7,
    // reading goes on until 7 + 8 + 6 = 21 bytes have come.
    while (at < 0 || fill < at + 8 + kMasterChallengeLength) {
        at = FindBytes(text, fill, "\\secure\\", 8);
        if (at >= 0 && fill >= at + 8 + kMasterChallengeLength) {
            break;
        }
        const uint64_t now = platform::TickCount64();
        // Some bytes without a complete challenge count as bad data; complete silence counts as a
        // connection error.
        if (fill >= kMaxChallengeRead || now >= deadline) {
            return fill > 0 ? kBadData : kConnectionError;
        }
        platform::SocketPoll poll{connection_};
        if (platform::PollSockets(&poll, 1, static_cast<int>(deadline - now)) <= 0) {
            continue;
        }
        size_t received = 0;
        const platform::SocketResult result = platform::ReceiveStream(
            connection_, text + fill, static_cast<size_t>(kMaxChallengeRead - fill), &received);
        if (result == platform::SocketResult::kWouldBlock) {
            continue;
        }
        if (result != platform::SocketResult::kOk) {
            return fill > 0 ? kBadData : kConnectionError;
        }
        fill += static_cast<int>(received);
    }
    uint8_t challenge[kMasterChallengeLength];
    std::memcpy(challenge, text + at + 8, sizeof challenge);
    char response[kMasterResponseLength + 1];
    BrowserValidation(challenge, secretKey_, response);

    char request[640];
    int length = std::snprintf(request, sizeof request,
                               "\\gamename\\%s\\gamever\\%s\\location\\0\\validate\\%s\\enctype\\2\\final\\"
                               "\\queryid\\1.1\\",
                               ownGameName_, kGameVersion, response);
    // Any list type other than groups and info2 asks for "cmp".
    const char* kind = listType_ == kListGroups ? "groups" : (listType_ == kListInfo2 ? "info2" : "cmp");
    if (filter != nullptr && filter[0] != '\0') {
        // A backslash in the filter would start a key of its own: it is left out.
        char clean[kMaxFilterLength + 1];
        // Only the characters kept count towards the limit, so "a\b" becomes "ab" and uses two of
        // the 256.
        int n = 0;
        for (const char* c = filter; *c != '\0' && n < kMaxFilterLength; ++c) {
            if (*c != '\\') {
                clean[n++] = *c;
            }
        }
        clean[n] = '\0';
        length += std::snprintf(request + length, sizeof request - static_cast<size_t>(length),
                                "\\list\\%s\\gamename\\%s\\where\\%s\\final\\", kind, listGameName_, clean);
    } else {
        length += std::snprintf(request + length, sizeof request - static_cast<size_t>(length),
                                "\\list\\%s\\gamename\\%s\\final\\", kind, listGameName_);
    }
    return SendAll(request, length) ? kNoError : kConnectionError;
}

// Connecting and requesting happen before this returns, whatever async says. An error up to that
// point is returned with the state still kIdle and no state callback.
int ServerList::UpdateEx(bool async, const char* filter, int listType) {
    if (state_ != kIdle) {
        return kBusy;
    }
    listType_ = listType;
    lastError_ = kNoError;
    int error = ConnectMaster();
    if (error != kNoError) {
        return error;
    }
    error = RequestList(filter);
    if (error != kNoError) {
        platform::CloseSocket(connection_);
        connection_ = platform::kNoSocket;
        return error;
    }
    // Only lists whose servers are queried afterwards need the query sockets.
    if (listType != kListGroups && listType != kListInfo2) {
        error = OpenQuerySockets();
        if (error != kNoError) {
            platform::CloseSocket(connection_);
            connection_ = platform::kNoSocket;
            return error;
        }
    }
    // Starting from 0 queries the servers kept from earlier updates again, along with the new
    // ones.
    nextToQuery_ = 0;
    halt_ = false;
    knownCount_ = servers_.Count();
    reader_.Start(listType, secretKey_);
    SetState(kListing);
    if (!async) {
        RunUntilIdle();
    }
    return kNoError;
}

// Broadcasts a query over a range of ports and lets ThinkLan collect the senders of the answers.
// Those answers only reveal addresses; the details come from the separate queries that follow.
int ServerList::LANUpdate(bool async, int firstPort, int lastPort, int step) {
    if (state_ != kIdle) {
        return kBusy;
    }
    int error = OpenQuerySockets();
    if (error != kNoError) {
        return error;
    }
    connection_ = platform::OpenDatagramSocket();
    if (connection_ == platform::kNoSocket) {
        CloseQuerySockets();
        return kSocketError;
    }
    // A step of 0 or less would keep the loop below from ever reaching its end. Ports 7778 to 7784
    // with step 3 give 7778, 7781 and 7784.
    if (step < 1) {
        step = 1;
    }
    for (int port = firstPort < 1 ? 1 : firstPort; port <= lastPort && port <= 65535; port += step) {
        size_t sent = 0;
        platform::SendDatagram(connection_, QueryText(5), static_cast<size_t>(QueryTextLength(5)),
                               {options_.broadcastIp, static_cast<uint16_t>(port)}, &sent);
    }
    // Taken after the last send, so the waiting time does not include the broadcasting itself.
    broadcastTime_ = platform::TickCount();
    nextToQuery_ = 0;
    halt_ = false;
    SetState(kLanCollecting);
    if (!async) {
        RunUntilIdle();
    }
    return kNoError;
}

// Adds or refreshes a single server. When idle it starts a run for that server alone; during a run
// it places the server next in line and returns at once, whatever async says.
int ServerList::AuxUpdate(const char* address, int port, bool async, int queryType) {
    uint32_t ip = 0;
    if (port < 0 || port > 65535 || !platform::ResolveHostName(address, &ip)) {
        return kMasterUnknown;
    }
    const uint16_t port16 = static_cast<uint16_t>(port);
    const int known = FindServer(ip, port16, servers_.Count());
    if (state_ == kIdle) {
        const int error = OpenQuerySockets();
        if (error != kNoError) {
            return error;
        }
        if (known < 0) {
            NewServer(ip, port16, queryType);
        } else {
            ServerInfo* server = GetServer(known);
            server->SetQueryType(queryType);
            server->SetPing(kNoPing);
            // DeleteAt removes only the pointer and leaves the server alive, which is why the same
            // pointer can be appended again.
            servers_.DeleteAt(known);
            servers_.Append(&server);
        }
        // Points at the last entry, so of five servers only the one at index 4 is queried.
        nextToQuery_ = servers_.Count() - 1;
        halt_ = false;
        SetState(kQuerying);
        if (!async) {
            RunUntilIdle();
        }
        return kNoError;
    }
    // A server already in the array at or after nextToQuery_ is still waiting for its turn, so
    // neither branch touches it.
    if (known < 0) {
        ServerInfo* server = new ServerInfo(keys_, values_, ip, port16, queryType);
        servers_.InsertAt(&server, nextToQuery_);
        // In these two states nextToQuery_ is still 0, so the server went in at the very front and
        // is counted with the known ones.
        if (state_ == kListing || state_ == kLanCollecting) {
            ++knownCount_;
        }
    } else if (known < nextToQuery_) {
        ServerInfo* server = GetServer(known);
        server->SetQueryType(queryType);
        server->SetPing(kNoPing);
        // Ends a query still open for this server; otherwise it could occupy two slots once it is
        // asked again.
        for (int n = 0; n < slotCount_; ++n) {
            if (slots_[n].server == server) {
                slots_[n].server = nullptr;
            }
        }
        // Removing an entry before nextToQuery_ shifts the rest down, so the index must drop as
        // well. With known 2 and nextToQuery_ 5, the server moves to index 4, which is now next,
        // and the entry at 5 stays there.
        servers_.DeleteAt(known);
        --nextToQuery_;
        servers_.InsertAt(&server, nextToQuery_);
    }
    return kNoError;
}

// Only sets a flag, which a later Think acts on. While LAN answers are collected, the waiting time
// runs out first.
void ServerList::Halt() {
    if (state_ != kIdle) {
        halt_ = true;
    }
}

// Refused during a run because slots may point at the servers. The servers are freed before the
// pools their tables refer to.
int ServerList::Clear() {
    if (state_ != kIdle) {
        return kBusy;
    }
    while (servers_.Count() > 0) {
        servers_.FreeElement(servers_.Count() - 1);
        servers_.DeleteAt(servers_.Count() - 1);
    }
    ResetPools();
    knownCount_ = 0;
    nextToQuery_ = 0;
    return kNoError;
}

void ServerList::RunUntilIdle() {
    while (state_ != kIdle) {
        Think();
        // Checked again so that the step that finishes the run is not followed by a needless
        // sleep.
        if (state_ != kIdle) {
            platform::Sleep(10);
        }
    }
}

// Reorders the array itself, so an index obtained earlier may now name another server.
void ServerList::Sort(bool ascending, const char* key, int kind) {
    CopyListText(sortKey_, sizeof sortKey_, key);
    sortAscending_ = ascending;
    SortContext context{sortKey_, kind, ascending};
    servers_.Sort(CompareServers, &context);
}

void ServerList::Think() {
    switch (state_) {
    case kListing:
        ThinkList();
        break;
    case kLanCollecting:
        ThinkLan();
        break;
    case kQuerying:
        ThinkQueries();
        break;
    default:
        break;
    }
}

// Restarting the reader discards any partly read list. Group and info2 lists have no query sockets
// to close and go straight to kIdle; the others pass through kQuerying, even when halted, so that
// ThinkQueries closes the sockets.
void ServerList::EndList() {
    platform::CloseSocket(connection_);
    connection_ = platform::kNoSocket;
    reader_.Start(listType_, secretKey_);
    SetState(listType_ == kListGroups || listType_ == kListInfo2 ? kIdle : kQuerying);
}

void ServerList::ThinkList() {
    if (halt_) {
        EndList();
        return;
    }
    platform::SocketPoll poll{connection_};
    // A timeout of 0 makes this a mere look: with nothing waiting, the frame goes on at once.
    if (platform::PollSockets(&poll, 1, 0) <= 0) {
        return;
    }
    uint8_t data[ListStreamReader::kBufferSize];
    size_t received = 0;
    platform::SocketResult result = platform::SocketResult::kOk;
    // Reads no more than the reader can take. When it has no room, Feed is still called with 0
    // bytes and its status decides what happens.
    if (reader_.Space() > 0) {
        result = platform::ReceiveStream(connection_, data, static_cast<size_t>(reader_.Space()), &received);
        if (result == platform::SocketResult::kWouldBlock) {
            return;
        }
    }
    if (result != platform::SocketResult::kOk) {
        // The stream failed or ended before "\final\": what came stays, nothing more is queried.
        platform::CloseSocket(connection_);
        connection_ = platform::kNoSocket;
        reader_.Start(listType_, secretKey_);
        // With halt_ set, the next ThinkQueries sends nothing, closes the sockets and goes idle.
        halt_ = true;
        lastError_ = kConnectionError;
        SetState(kQuerying);
        return;
    }
    RecordSink sink(*this);
    switch (reader_.Feed(data, static_cast<int>(received), sink)) {
    case ListStreamReader::Status::kMore:
        break;
    case ListStreamReader::Status::kDone:
        EndList();
        break;
    case ListStreamReader::Status::kBadData:
        // Must be set before EndList, whose callback and following state rely on it to skip the
        // querying.
        halt_ = true;
        lastError_ = kBadData;
        EndList();
        break;
    }
}

// Takes every waiting datagram, so only kWouldBlock ends the loop; a failed receive or an
// oversized datagram is passed over without ending the collection.
void ServerList::ThinkLan() {
    char datagram[kMaxReplyBytes];
    for (;;) {
        size_t size = 0;
        platform::SocketAddress from;
        const platform::SocketResult result =
            platform::ReceiveDatagram(connection_, datagram, sizeof datagram, &size, &from);
        if (result == platform::SocketResult::kWouldBlock) {
            break;
        }
        if (result != platform::SocketResult::kOk || size > sizeof datagram) {
            continue;
        }
        // Only the packet with the end marker counts, so an answer in several packets adds its
        // sender once; the address check covers repeated answers and servers already listed.
        if (FindBytes(datagram, static_cast<int>(size), "\\final\\", 7) >= 0 &&
            FindServer(from.ip, from.port, servers_.Count()) < 0) {
            NewServer(from.ip, from.port, kListPlain);
        }
    }
    // The unsigned difference stays right when the tick wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
    if (platform::TickCount() - broadcastTime_ >= options_.lanWaitMs) {
        platform::CloseSocket(connection_);
        connection_ = platform::kNoSocket;
        SetState(kQuerying);
    }
}

// Each step receives answers, then drops expired queries, then sends new ones. Receiving first
// saves an answer that arrived just before its timeout, and sending last lets slots freed in this
// step be used again right away.
void ServerList::ThinkQueries() {
    platform::SocketPoll polls[kMaxQuerySlots];
    int busy = 0;
    for (int n = 0; n < slotCount_; ++n) {
        // Idle slots keep an empty entry, so that polls[n] always belongs to slots_[n].
        polls[n] = platform::SocketPoll{};
        if (slots_[n].server != nullptr && slots_[n].socket != platform::kNoSocket) {
            polls[n].socket = slots_[n].socket;
            ++busy;
        }
    }
    // A step that began with open queries does not end the run, even if the last one closes during
    // it; the next step, finding none open, does. A halt overrides this.
    const bool busyAtStart = busy > 0;
    if (busy > 0 && platform::PollSockets(polls, slotCount_, 0) > 0) {
        char datagram[kMaxReplyBytes + 1];
        for (int n = 0; n < slotCount_; ++n) {
            QuerySlot& slot = slots_[n];
            if (!polls[n].readable || slot.server == nullptr) {
                continue;
            }
            size_t size = 0;
            platform::SocketAddress from;
            const platform::SocketResult result =
                platform::ReceiveDatagram(slot.socket, datagram, kMaxReplyBytes, &size, &from);
            if (result == platform::SocketResult::kWouldBlock) {
                continue;
            }
            // The server is given up for this run, with no update callback, but stays in the
            // array.
            if (result != platform::SocketResult::kOk) {
                slot.server = nullptr;
                continue;
            }
            // Only the queried server's answers count; an answer longer than any reply may be is skipped.
            if (!(from == slot.target) || size > static_cast<size_t>(kMaxReplyBytes)) {
                continue;
            }
            const int length = static_cast<int>(size);
            ServerInfo* server = slot.server;
            // The first packet sets the ping and later ones leave it alone. It is capped at 9998
            // because 9999 means that none was measured.
            if (server->GetPing() == kNoPing) {
                const uint32_t ping = platform::TickCount() - slot.sendTime;
                server->SetPing(static_cast<uint16_t>(ping < kNoPing ? ping : kNoPing - 1));
            }
            // An answer may span several packets: each adds its pairs, and the slot stays taken
            // until one contains the end marker.
            server->ParseKeyValues(datagram, length);
            if (FindBytes(datagram, length, "\\final\\", 7) >= 0) {
                slot.server = nullptr;
                Notify(kServerUpdated, server, Percent());
            }
        }
    }
    const uint32_t now = platform::TickCount();
    for (int n = 0; n < slotCount_; ++n) {
        // An expired query frees its slot without a callback; pairs from packets that did arrive
        // are kept.
        if (slots_[n].server != nullptr && now - slots_[n].sendTime >= options_.queryTimeoutMs) {
            slots_[n].server = nullptr;
        }
    }
    // A halt skips this block even with queries open, so they are abandoned and the run ends now.
    if (!halt_ && (nextToQuery_ < servers_.Count() || busyAtStart)) {
        for (int n = 0; n < slotCount_ && nextToQuery_ < servers_.Count(); ++n) {
            QuerySlot& slot = slots_[n];
            if (slot.server != nullptr || slot.socket == platform::kNoSocket) {
                continue;
            }
            // Advances when the query is sent, so each server is asked once per run and Percent
            // counts it from here on.
            ServerInfo* server = GetServer(nextToQuery_++);
            slot.server = server;
            slot.target = platform::SocketAddress{server->GetAddress(), server->GetPort()};
            const int type = server->QueryType();
            size_t sent = 0;
            platform::SendDatagram(slot.socket, QueryText(type), static_cast<size_t>(QueryTextLength(type)),
                                   slot.target, &sent);
            // Both the ping and the timeout count from here. The send result is not examined: a
            // query that never left simply expires.
            slot.sendTime = platform::TickCount();
        }
        return;
    }
    // Closing comes before the state change, because the callback for kIdle may start a new update
    // whose sockets would otherwise be closed here.
    CloseQuerySockets();
    SetState(kIdle);
}

} // namespace serverlist
