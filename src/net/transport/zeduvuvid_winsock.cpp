/*
 * Runs the session side of the socket transport: opening and closing its sockets, hosting,
 * joining, leaving, searching, and keeping the node and connection lists. Start leaves a paused
 * worker, so OpenHost and Join can prepare the sockets and settings before they resume it.
 * Outgoing transport messages come from the pool through NewTransportMessage, are given targets
 * and go to SendNow, while SendDirect addresses one connection. Nodes and connections point at
 * each other and change under the node lock: dropping a connection removes its node, and removing
 * a node marks its connection for dropping. Stop relies on its order: leave, end the worker, close
 * the sockets, then clear the lists.
 */
#include "net/transport/zeduvuvid_winsock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/byte_io.h"

namespace ZedUvuvid {

using platform::kNoSocket;
using platform::SocketResult;

// Prepares a record for reuse by the pool. The socket handle is only forgotten here, not closed,
// so a live socket has to be closed first, as DropConnection does.
void StreamConnection::Reset() {
    datagramAddress = NetAddress{};
    streamAddress = NetAddress{};
    socket = kNoSocket;
    node = nullptr;
    dropMark = false;
    lastActivity = lastPing = opened = 0.0f;
    ring.Clear();
    pending.clear();
    pendingSent = 0;
}

Winsock::Winsock(const TransportParams& params, const CounterSource& clock)
    : Core(params, clock), params_(params) {
    description_.Reset();
}

// The worker must end here and not in the base destructor, because its loop calls virtual methods
// of this class. Stop does nothing when the transport was never started, so StopWorker is called
// as well for a worker made by CreateWorker alone.
Winsock::~Winsock() {
    Stop();
    StopWorker();
    ClearFoundSessions();
    NetLock lock = LockNet();
    ClearNodes();
}

// ---- start and stop

int Winsock::Start() {
    Stop();
    started_ = true;
    {
        NetLock lock = LockNet();
        ClearNodes();
        // Ids count from 1 again after each start, so a host, which adds itself first, gets id 1.
        nextNodeId_ = 1;
    }
    datagramSocket_ = platform::OpenDatagramSocket();
    streamSocket_ = platform::OpenStreamSocket();
    CreateWorker();
    return datagramSocket_ != kNoSocket && streamSocket_ != kNoSocket ? 0 : 6;
}

// Gives 8 when there is nothing to stop. Leave comes first because it still needs open streams to
// tell the peers. The worker is joined before the sockets close, so it cannot use a closed handle,
// and before the node lock is taken, since a worker waiting for that lock could never be joined.
int Winsock::Stop() {
    if (!started_) {
        return 8;
    }
    Leave();
    StopWorker();
    CloseSockets();
    DrainOutgoing();
    DrainReceived();
    {
        NetLock lock = LockNet();
        DropAllConnections("Stopping");
        ClearNodes();
        FailConnect();
    }
    ClearFoundSessions();
    {
        std::lock_guard lock(latencyMutex_);
        latency_.clear();
    }
    SetState(kIdle);
    started_ = false;
    return 0;
}

void Winsock::CloseSockets() {
    platform::ShutdownAndClose(datagramSocket_);
    platform::ShutdownAndClose(streamSocket_);
    datagramSocket_ = kNoSocket;
    streamSocket_ = kNoSocket;
}

// Tries up to 100 consecutive ports and gives the one bound, or 0 when none could be. The range
// also ends at 65535: from 65500 only 36 ports are tried, and a first port above 65535 gives 0
// without any attempt.
uint16_t Winsock::BindFrom(platform::SocketHandle socket, int first) {
    if (socket == kNoSocket) {
        return 0;
    }
    for (int port = first; port < first + 100 && port <= 0xFFFF; ++port) {
        const SocketResult result = platform::BindSocket(socket, static_cast<uint16_t>(port));
        if (result == SocketResult::kOk) {
            // The port is read back from the socket because binding to port 0 lets the system
            // choose one. The requested number serves only when the socket cannot be asked.
            platform::SocketAddress bound;
            return platform::LocalAddress(socket, &bound) == SocketResult::kOk ? bound.port
                                                                               : static_cast<uint16_t>(port);
        }
        // This result ends the search, while other failures, such as a port already taken, move on
        // to the next number.
        if (result == SocketResult::kInvalidArgument) {
            break;
        }
    }
    return 0;
}

uint16_t Winsock::DatagramPort() const {
    platform::SocketAddress bound;
    if (datagramSocket_ == kNoSocket ||
        platform::LocalAddress(datagramSocket_, &bound) != SocketResult::kOk) {
        return 0;
    }
    return bound.port;
}

uint16_t Winsock::StreamPort() const {
    platform::SocketAddress bound;
    if (streamSocket_ == kNoSocket || platform::LocalAddress(streamSocket_, &bound) != SocketResult::kOk) {
        return 0;
    }
    return bound.port;
}

// ---- host, join, leave

int Winsock::OpenHost(const char* name, int maxPlayers) {
    Start();
    const uint16_t datagramPort = BindFrom(datagramSocket_, BasePort());
    // A host that restarts finds its previous connections lingering on the port for a while.
    if (streamSocket_ != kNoSocket) {
        platform::SetReuseAddress(streamSocket_);
    }
    // With a base port of 7000 the datagram socket tries 7000 to 7099 and the stream socket 7050
    // to 7149. The overlap does no harm, as UDP and TCP ports are separate.
    const uint16_t streamPort = BindFrom(streamSocket_, BasePort() + 50);
    {
        std::lock_guard lock(descriptionMutex_);
        description_.SetName(name);
        description_.flagA = 1;
        description_.hosted = 1;
        description_.maxPlayers = static_cast<uint8_t>(maxPlayers);
    }
    ResumeWorker();
    if (datagramPort == 0 || streamPort == 0 || platform::ListenSocket(streamSocket_) != SocketResult::kOk) {
        return 6;
    }
    SetState(kHosting);
    NetLock lock = LockNet();
    // The host's own node is of kind 2, the kind whose removal ends the session on a client.
    // Passing true also makes it the local record and sets the local node id.
    AddNode(2, true, nullptr);
    return 0;
}

// A result of 0 means only that the request was sent; the answer arrives later and is read with
// TakeJoinResult. The address is parsed before Start, so a malformed one gives 1 without ending
// the session in progress.
int Winsock::Join(const char* address, const char* password) {
    NetAddress target;
    if (!ParseJoinAddress(address, &target)) {
        return 1;
    }
    Start();
    SetPassword(password);
    // Set while the new worker is still paused, so it finds the target complete when it resumes.
    joinTarget_ = target;
    if (BindFrom(datagramSocket_, BasePort()) == 0) {
        return 1;
    }
    char line[kHandshakePrefixLength + 8 + kApplicationTextSize];
    const int length = FormatRequestLine(line, static_cast<int>(sizeof line), ApplicationText());
    // The state goes to 1 before the request leaves, so that an answer arriving at once is not ignored.
    SetJoinResult(kJoinNone, "");
    SetState(kJoinRequested);
    ResumeWorker();
    SocketResult result;
    if (length == 0 || !SendDatagramTo(reinterpret_cast<const uint8_t*>(line), length, target, &result)) {
        SetState(kIdle);
        return 1;
    }
    return 0;
}

// Gives 1 whether or not there was a session to leave. A join that has only been requested (state
// 1) is below kStreamConnected, so it is not undone here.
int Winsock::Leave() {
    const int state = GetState();
    if (state < kStreamConnected) {
        return 1;
    }
    // The state must change before any node is removed. RemoveNode then no longer acts as a host,
    // which would announce each removal, and removing the host's node on a client does not call
    // Leave a second time.
    SetState(kIdle);
    ResumeWorker();
    NetLock lock = LockNet();
    for (StreamConnection* connection : connections_) {
        if (connection->node != nullptr) {
            SendDirect(connection, kTypeLeaving, 2, 0xFFFF, nullptr, 0);
        }
    }
    DrainOutgoing();
    DrainReceived();
    // Taken from the end, so no remaining node changes its position while the list empties.
    while (!nodes_.empty()) {
        RemoveNode(nodes_.back()->id);
    }
    DropAllConnections("Leaving Current Session");
    hostConnection_ = nullptr;
    FailConnect();
    // The worker may be waiting on the sockets just closed.
    Wake();
    {
        std::lock_guard local(LocalMutex());
        LocalRecordLocked().Reset();
    }
    SetLocalNodeId(-1);
    return 1;
}

// ---- sessions found by searches

int Winsock::Search(const SessionIdentity& identity, const char* address, int minIntervalMs) {
    if (minIntervalMs / 1000.0 > SearchTimer()) {
        return 5;
    }
    NetAddress to;
    const bool toAddress = address != nullptr && address[0] != '\0';
    if (toAddress && !ParseDottedAddress(address, &to)) {
        return 1;
    }
    ClearFoundSessions();
    uint8_t payload[SessionIdentity::kBytes + 4];
    identity.Write(payload);
    // The local clock, as 4 little-endian bytes, follows the identity in the payload.
    StoreF32LE(payload + SessionIdentity::kBytes, GetClock());
    BitPacket* message = NewTransportMessage(kTypeSessionSearch, false, 2, 0xFFFF, payload, sizeof payload);
    if (message == nullptr) {
        return 1;
    }
    if (toAddress) {
        // Only the IP of the given address is used; the port is always this transport's base port.
        message->targets->AddAddress(NetAddress{to.ip, BasePort()});
    } else {
        message->targets->SetAllNodes(true);
    }
    // Reset only once a message exists, so a search that failed earlier does not delay the next
    // attempt.
    ResetSearchTimer();
    SendNow(message);
    return 0;
}

int Winsock::GetFoundCount() {
    std::lock_guard lock(foundMutex_);
    return static_cast<int>(found_.size());
}

bool Winsock::GetFoundSession(int index, SessionDescription* out) {
    std::lock_guard lock(foundMutex_);
    if (index < 0 || index >= static_cast<int>(found_.size()) || out == nullptr) {
        return false;
    }
    out->CopyFrom(*found_[static_cast<size_t>(index)]);
    return true;
}

void Winsock::ClearFoundSessions() {
    std::lock_guard lock(foundMutex_);
    for (SessionDescription* description : found_) {
        ReleaseDescription(description);
    }
    found_.clear();
}

// Address and port together identify a session: a repeated reply refreshes its entry in place,
// even when the list is full, and only new sessions count against the limit.
void Winsock::AddFoundSession(const SessionDescription& description) {
    std::lock_guard lock(foundMutex_);
    for (SessionDescription* entry : found_) {
        if (entry->address == description.address && entry->port == description.port) {
            entry->CopyFrom(description);
            return;
        }
    }
    // Replies are unsolicited datagrams: the list is bounded so that a flood of them cannot grow it.
    if (static_cast<int>(found_.size()) >= kMaxFoundSessions) {
        return;
    }
    SessionDescription* entry = AcquireDescription();
    entry->CopyFrom(description);
    found_.push_back(entry);
}

// ---- descriptions

void Winsock::SetDescription(const SessionDescription& description) {
    {
        std::lock_guard lock(descriptionMutex_);
        description_.CopyFrom(description);
    }
    if (IsHosting()) {
        SendDescription(-1);
    }
}

void Winsock::GetDescription(SessionDescription* out) {
    {
        std::lock_guard lock(descriptionMutex_);
        out->CopyFrom(description_);
    }
    // The port comes from the socket as bound, since BindFrom may have settled above the base
    // port. It is 0 while there is no bound datagram socket.
    out->port = DatagramPort();
}

// Sends to one node, or to all for -1. The bytes are written under the description lock but queued
// after it is released, because that lock may not be held while another is taken.
void Winsock::SendDescription(int nodeId) {
    uint8_t bytes[SessionDescription::kMaxBytes];
    int size;
    {
        std::lock_guard lock(descriptionMutex_);
        size = description_.Serialise(bytes, static_cast<int>(sizeof bytes));
    }
    BitPacket* message = NewTransportMessage(kTypeSessionDescription, true, 2, 0xFFFF, bytes, size);
    if (message == nullptr) {
        return;
    }
    if (nodeId == -1) {
        message->targets->SetAllNodes(true);
    } else {
        message->targets->AddId(nodeId);
    }
    SendNow(message);
}

// ---- player data and nodes

int Winsock::SetPlayerData(const void* data, int length) {
    {
        std::lock_guard lock(LocalMutex());
        if (LocalRecordLocked().SetData(data, length) != 0) {
            return 1;
        }
        LocalRecordLocked().RaiseMark();
    }
    // Called after the local lock is released: PropagatePlayerData takes the node lock, which
    // comes first in the lock order, and then this same non-recursive mutex.
    PropagatePlayerData();
    return 0;
}

int Winsock::GetPlayerData(void* buffer, int size, int* copied) {
    std::lock_guard lock(LocalMutex());
    int length = 0;
    if (LocalRecordLocked().GetData(buffer, size, &length) != 0) {
        return 1;
    }
    if (copied != nullptr) {
        *copied = length;
    }
    return 0;
}

// The node lock stays held during the callbacks, which keeps the data pointers valid for each call
// but makes the worker wait if it needs the lock. A callback that has to keep the data must copy
// it.
int Winsock::PollPlayerData() {
    NetLock lock = LockNet();
    TransportCallback* callback = Callback();
    if (callback == nullptr) {
        return 0;
    }
    for (size_t i = 0; i < nodes_.size(); ++i) {
        const NodeEntry& node = *nodes_[i];
        callback->PlayerData(static_cast<int>(i), node.id, node.kind, node.data.Data(), node.data.Length());
    }
    return 0;
}

int Winsock::GetLocalNodeIndex() {
    NetLock lock = LockNet();
    // The list position now, which moves when a node before this one leaves; the record's index is only
    // what it was when this machine was accepted.
    const int position = NodePosition(GetLocalNodeId());
    if (position >= 0) {
        return position;
    }
    std::lock_guard local(LocalMutex());
    return LocalRecordLocked().index;
}

int Winsock::GetNodeCount() {
    NetLock lock = LockNet();
    return static_cast<int>(nodes_.size());
}

bool Winsock::CopyNodeAt(int position, NetDataRecord* out) {
    NetLock lock = LockNet();
    if (position < 0 || position >= static_cast<int>(nodes_.size())) {
        return false;
    }
    out->CopyFrom(*nodes_[static_cast<size_t>(position)]);
    return true;
}

bool Winsock::CopyNodeById(int id, NetDataRecord* out) {
    NetLock lock = LockNet();
    const NodeEntry* node = FindNode(id);
    if (node == nullptr) {
        return false;
    }
    out->CopyFrom(*node);
    return true;
}

// Ids beyond max are left out without notice, so the count given never exceeds max.
int Winsock::CollectRemoteNodeIds(int* ids, int max) {
    NetLock lock = LockNet();
    const int local = GetLocalNodeId();
    int count = 0;
    for (const NodeEntry* node : nodes_) {
        if (count < max && node->id != local) {
            ids[count++] = node->id;
        }
    }
    return count;
}

// The last measured time for the node's peer, looked up by IP without the port, so nodes behind
// one address share a figure. 0 stands for a bad position, a node with no connection of its own,
// or an address not measured yet.
int Winsock::GetNodeLatency(int position) {
    uint32_t ip;
    {
        NetLock lock = LockNet();
        if (position < 0 || position >= static_cast<int>(nodes_.size())) {
            return 0;
        }
        const StreamConnection* connection = nodes_[static_cast<size_t>(position)]->connection;
        if (connection == nullptr) {
            return 0;
        }
        ip = connection->datagramAddress.port != 0 ? connection->datagramAddress.ip
                                                   : connection->streamAddress.ip;
    }
    std::lock_guard lock(latencyMutex_);
    for (const LatencyEntry& entry : latency_) {
        if (entry.ip == ip) {
            return entry.last;
        }
    }
    return 0;
}

// Keeps the latest value beside a running sum and count: 40 and then 60 leave last 60, sum 100,
// count 2. When the table is full, new addresses are ignored while known ones are still updated.
void Winsock::RecordLatency(uint32_t ip, int ms) {
    std::lock_guard lock(latencyMutex_);
    for (LatencyEntry& entry : latency_) {
        if (entry.ip == ip) {
            entry.last = ms;
            entry.sum += ms;
            ++entry.count;
            return;
        }
    }
    if (static_cast<int>(latency_.size()) < kMaxLatencyEntries) {
        latency_.push_back(LatencyEntry{ip, ms, ms, 1});
    }
}

// The caller holds the node lock, and the pointer is good only until the node is removed or the
// lock is released.
NodeEntry* Winsock::FindNode(int id) const {
    for (NodeEntry* node : nodes_) {
        if (node->id == id) {
            return node;
        }
    }
    return nullptr;
}

int Winsock::NodePosition(int id) const {
    for (size_t i = 0; i < nodes_.size(); ++i) {
        if (nodes_[i]->id == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Ids are not reused until the next Start, whereas the index is the position in the list and can
// change. For kinds 1 and 2 the node either becomes this machine's own record or is linked to its
// connection; a local copy ignores the connection.
int Winsock::AddNode(int kind, bool localCopy, StreamConnection* connection) {
    const int id = nextNodeId_++;
    auto* node = new NodeEntry(id, static_cast<int>(nodes_.size()), kind);
    if (kind == 1 || kind == 2) {
        if (localCopy) {
            std::lock_guard lock(LocalMutex());
            LocalRecordLocked().CopyFrom(*node);
            SetLocalNodeId(id);
        } else if (connection != nullptr) {
            Link(node, connection);
        }
    }
    nodes_.push_back(node);
    return id;
}

void Winsock::Link(NodeEntry* node, StreamConnection* connection) {
    // Both sides always point at each other, so that dropping either one never leaves the other pointing
    // at a record that went back to its pool.
    if (node->connection != nullptr && node->connection != connection) {
        node->connection->node = nullptr;
    }
    if (connection->node != nullptr && connection->node != node) {
        connection->node->connection = nullptr;
    }
    node->connection = connection;
    connection->node = node;
}

// Removes a node and, on a host, tells the node itself and then the others. On a client, losing
// the node of kind 2 means losing the host and ends the session. The connection is only marked
// here, not closed, so callers may be iterating over the connections.
void Winsock::RemoveNode(int id) {
    const int position = NodePosition(id);
    if (position < 0) {
        return;
    }
    NodeEntry* node = nodes_[static_cast<size_t>(position)];
    const bool hosting = IsHosting();
    StreamConnection* connection = node->connection;
    if (hosting && connection != nullptr) {
        // Sent while the node still has its connection, which is cut a few steps below.
        SendDirect(connection, kTypeLeaving, 2, 0xFFFF, nullptr, 0);
    }
    nodes_.erase(nodes_.begin() + position);
    if (connection != nullptr) {
        connection->dropMark = true;
        connection->node = nullptr;
        node->connection = nullptr;
    }
    for (size_t i = 0; i < nodes_.size(); ++i) {
        nodes_[i]->index = static_cast<uint8_t>(i);
        // Positions close up, so with four nodes, removing position 1 turns 2 and 3 into 1 and 2.
        // The raised marks make the next PropagatePlayerData send the records with their new
        // indexes.
        nodes_[i]->RaiseMark();
    }
    // Copied because the node is deleted before its kind is tested.
    const int kind = node->kind;
    delete node;
    if (hosting) {
        uint8_t payload[4];
        StoreU32LE(payload, static_cast<uint32_t>(id));
        BitPacket* message = NewTransportMessage(kTypeNodeRemoved, true, 2, 0xFFFF, payload, sizeof payload);
        if (message != nullptr) {
            message->targets->SetAllNodes(true);
            SendNow(message);
        }
    } else if (kind == 2) {
        const int state = GetState();
        if (state == kJoined || state == kStreamConnected) {
            Leave();
        }
    }
}

// Empties the list without telling anyone. The connections outlive their nodes, so their back
// pointers are cut first.
void Winsock::ClearNodes() {
    for (NodeEntry* node : nodes_) {
        if (node->connection != nullptr) {
            node->connection->node = nullptr;
        }
        delete node;
    }
    nodes_.clear();
}

void Winsock::AdoptLocalNode(int id) {
    const NodeEntry* node = FindNode(id);
    if (node == nullptr) {
        return;
    }
    std::lock_guard lock(LocalMutex());
    LocalRecordLocked().CopyFrom(*node);
}

// With direct given, the record goes straight to that connection and targetId is not used;
// otherwise it is queued for the node with that id. A record that does not serialise is not sent.
void Winsock::SendNodeRecord(const NodeEntry& record, int targetId, StreamConnection* direct) {
    uint8_t bytes[NetDataRecord::kMaxWireBytes];
    const int size = record.Serialise(bytes, static_cast<int>(sizeof bytes));
    if (size == 0) {
        return;
    }
    if (direct != nullptr) {
        SendDirect(direct, kTypeNodeRecord, 2, 0xFFFF, bytes, size);
        return;
    }
    BitPacket* message = NewTransportMessage(kTypeNodeRecord, true, 2, 0xFFFF, bytes, size);
    if (message == nullptr) {
        return;
    }
    message->targets->AddId(targetId);
    SendNow(message);
}

// Spreads changed records: a host sends them to every other node, a client only to the node of
// kind 2. With one record changed, a host with nodes 1 (itself), 2 and 3 queues two messages.
void Winsock::PropagatePlayerData() {
    NetLock lock = LockNet();
    const bool hosting = IsHosting();
    const int localId = GetLocalNodeId();
    {
        std::lock_guard local(LocalMutex());
        NetDataRecord& record = LocalRecordLocked();
        NodeEntry* entry = FindNode(localId);
        // The local mark is lowered only once the data is in the node list. Data set before this
        // machine has a node there keeps its mark and goes out on a later call.
        if (record.mark > 0 && entry != nullptr) {
            entry->data.Assign(record.data.Data(), record.data.Length());
            entry->RaiseMark();
            record.LowerMark();
        }
    }
    for (const NodeEntry* target : nodes_) {
        if (target->id == localId || !(hosting || target->kind == 2)) {
            continue;
        }
        for (const NodeEntry* node : nodes_) {
            if (node->mark > 0) {
                SendNodeRecord(*node, target->id, nullptr);
            }
        }
    }
    // Lowered only after the loop over all targets; doing it while sending would leave the later
    // targets without the record.
    for (NodeEntry* node : nodes_) {
        node->LowerMark();
    }
}

// ---- connections

StreamConnection* Winsock::NewConnection(platform::SocketHandle socket, NetAddress streamAddress) {
    StreamConnection* connection = connectionPool_.Get();
    connection->Reset();
    connection->socket = socket;
    connection->streamAddress = streamAddress;
    return connection;
}

// Puts a new connection in the list, replacing an older one from the same stream end. All its
// times start from now, because the zeros left by Reset would look like a long silence.
void Winsock::RegisterConnection(StreamConnection* connection) {
    const float now = GetClock();
    connection->lastActivity = connection->lastPing = connection->opened = now;
    platform::SetStreamOptions(connection->socket);
    // Only the same stream end is the same peer again (a reconnection the host had not noticed the end
    // of): players behind one address differ by their ports, and a datagram port number says nothing
    // about a stream's.
    for (StreamConnection* other : connections_) {
        if (other->streamAddress == connection->streamAddress) {
            // The search ends here because dropping changes the list being iterated.
            DropConnection(other, "Duplicate connection");
            break;
        }
    }
    connections_.push_back(connection);
}

// Compares pointers without reading through them, so it can be asked about a connection that may
// have been dropped meanwhile.
bool Winsock::IsRegistered(const StreamConnection* connection) const {
    return std::find(connections_.begin(), connections_.end(), connection) != connections_.end();
}

StreamConnection* Winsock::FindConnection(NetAddress address) const {
    for (StreamConnection* connection : connections_) {
        if (connection->HasAddress(address)) {
            return connection;
        }
    }
    return nullptr;
}

StreamConnection* Winsock::FindDatagramConnection(NetAddress address) const {
    for (StreamConnection* connection : connections_) {
        if (connection->datagramAddress == address) {
            return connection;
        }
    }
    return nullptr;
}

int Winsock::ConnectionCount() {
    NetLock lock = LockNet();
    return static_cast<int>(connections_.size());
}

void Winsock::DropConnection(StreamConnection* connection, const char* text) {
    const auto it = std::find(connections_.begin(), connections_.end(), connection);
    if (it == connections_.end()) {
        return;
    }
    // Out of the list before anything else: RemoveNode below can call Leave, which drops every
    // listed connection and would otherwise drop this one twice.
    connections_.erase(it);
    // Noted first, so that whoever sees the consequences (the node gone, the session left) finds the reason.
    NoteDrop(text);
    const bool wasHostConnection = connection == hostConnection_;
    if (wasHostConnection) {
        hostConnection_ = nullptr;
    }
    if (NodeEntry* node = connection->node) {
        // Both links are cut before RemoveNode, so it finds no connection on the node and sends no
        // leaving message into a stream that is going away.
        node->connection = nullptr;
        connection->node = nullptr;
        RemoveNode(node->id);
    }
    SocketResult result;
    // A last attempt to send what the stream still holds; its result does not matter, as the
    // socket closes next.
    FlushStream(connection, &result);
    platform::ShutdownAndClose(connection->socket);
    connection->Reset();
    connectionPool_.Put(connection);
    // A client whose stream to the host is gone before it was accepted has no session to wait for, and is
    // told why.
    if (wasHostConnection && GetState() == kStreamConnected) {
        char reason[kJoinTextSize];
        std::snprintf(reason, sizeof reason, "Connection lost: %s", text);
        EndJoin(kJoinRefused, reason);
    }
}

void Winsock::DropAllConnections(const char* text) {
    // The end of the list is looked up afresh each time, since one drop can empty the whole list
    // through Leave.
    while (!connections_.empty()) {
        DropConnection(connections_.back(), text);
    }
}

void Winsock::NoteDrop(const char* text) {
    std::lock_guard lock(dropMutex_);
    ++dropCount_;
    std::snprintf(lastDrop_, sizeof lastDrop_, "%s", text);
}

int Winsock::DropCount() {
    std::lock_guard lock(dropMutex_);
    return dropCount_;
}

void Winsock::LastDropText(char* out, int capacity) {
    std::lock_guard lock(dropMutex_);
    std::snprintf(out, static_cast<size_t>(capacity), "%s", lastDrop_);
}

// ---- pools

BitPacket* Winsock::AcquireMessage() {
    BitPacket* message = messagePool_.Get();
    message->targets = targetPool_.Get();
    return message;
}

void Winsock::ReleaseMessage(BitPacket* message) {
    if (message == nullptr) {
        return;
    }
    if (message->targets != nullptr) {
        message->targets->Clear();
        targetPool_.Put(message->targets);
    }
    message->Reset();
    messagePool_.Put(message);
}

TargetList* Winsock::AcquireTargetList() {
    return targetPool_.Get();
}

void Winsock::ReleaseTargetList(TargetList* targets) {
    if (targets == nullptr) {
        return;
    }
    targets->Clear();
    targetPool_.Put(targets);
}

SessionDescription* Winsock::AcquireDescription() {
    return descriptionPool_.Get();
}

void Winsock::ReleaseDescription(SessionDescription* description) {
    if (description == nullptr) {
        return;
    }
    description->Reset();
    descriptionPool_.Put(description);
}

// The message comes with no targets, so the caller adds them before SendNow. After that the queue
// has it, and the caller must not touch it again.
BitPacket* Winsock::NewTransportMessage(int type, bool reliable, int channel, int value, const void* payload,
                                        int length) {
    BitPacket* message = AcquireMessage();
    message->SetHeader(0, type, reliable ? 1 : 0, channel, value);
    message->payload.Assign(payload, length);
    return message;
}

} // namespace ZedUvuvid
