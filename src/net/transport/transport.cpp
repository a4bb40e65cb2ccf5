#include "net/transport/transport.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "net/transport/wire_protocol.h"
#include "net/transport/zeduvuvid_winsock.h"

namespace {

// The process-wide list of open transports. Whatever is still open when the process ends is closed and
// freed then, so that no worker thread outlives the program.
class OpenTransports {
public:
    static OpenTransports& Instance() {
        static OpenTransports instance;
        return instance;
    }

    void Append(Transport* transport) {
        std::lock_guard lock(mutex_);
        list_.push_back(transport);
    }

    // False when the transport is not in the list.
    bool Remove(Transport* transport) {
        std::lock_guard lock(mutex_);
        const auto it = std::find(list_.begin(), list_.end(), transport);
        if (it == list_.end()) {
            return false;
        }
        list_.erase(it);
        return true;
    }

    ~OpenTransports() {
        for (Transport* transport : list_) {
            delete transport;
        }
        list_.clear();
    }

private:
    std::mutex mutex_; // a leaf above every transport: nothing else is locked while it is held
    std::vector<Transport*> list_;
};

} // namespace

Transport::Transport() = default;

Transport::~Transport() {
    if (object_ != nullptr) {
        object_->Stop();
    }
}

bool Transport::Create(TransportParams params, Transport** out) {
    return Create(params, PerformanceCounterSource(), out);
}

bool Transport::Create(TransportParams params, const CounterSource& clock, Transport** out) {
    if (out == nullptr) {
        return false;
    }
    *out = nullptr;
    if (params.type != 0 && params.type != 1) {
        return false;
    }
    // Touched first, so that the list outlives every transport put into it.
    OpenTransports& open = OpenTransports::Instance();
    auto* transport = new Transport();
    transport->object_ = std::make_unique<ZedUvuvid::Winsock>(params, clock);
    transport->received_ = std::make_unique<ZedUvuvid::BitPacket>();
    if (transport->object_->Start() != 0) {
        delete transport;
        return false;
    }
    if (params.callback != nullptr) {
        params.callback->Opened();
    }
    open.Append(transport);
    *out = transport;
    return true;
}

bool Transport::Destroy(Transport** handle) {
    if (handle == nullptr || *handle == nullptr) {
        return false;
    }
    Transport* transport = *handle;
    // The list is asked first: a handle that was destroyed already points at freed memory, so nothing of
    // it may be called.
    if (!OpenTransports::Instance().Remove(transport)) {
        return false;
    }
    if (TransportCallback* callback = transport->object_->Callback()) {
        callback->Closed();
    }
    delete transport;
    *handle = nullptr;
    return true;
}

SessionDescription* Transport::LockSessionDescription() {
    return object_->AcquireDescription();
}

void Transport::UnlockSessionDescription(SessionDescription* description) {
    object_->ReleaseDescription(description);
}

int Transport::Host(const SessionIdentity& identity, SessionDescription* description, const char* password,
                    HostNode hostNode) {
    if (description == nullptr) {
        return 6;
    }
    // The joiners' rules are in place before the host opens, so that no join slips in before them. The
    // room a joiner is let into counts the host's own node among the nodes.
    object_->SetNodeLimit(description->maxPlayers + (hostNode == HostNode::kServer ? 1 : 0));
    object_->SetIdentity(identity);
    object_->SetPassword(password);
    object_->SetOpen(0);
    const int code = object_->OpenHost(description->name, description->maxPlayers);
    if (code != 0) {
        return code;
    }
    object_->SetDescription(*description);
    return 0;
}

int Transport::Join(const char* address, const char* password) {
    return object_->Join(address, password);
}

int Transport::GetJoinResult(char* text) {
    return object_->TakeJoinResult(text);
}

int Transport::SetPlayerData(const void* data, int length) {
    return object_->SetPlayerData(data, length);
}

int Transport::GetPlayerData(void* buffer, int size, int* copied) {
    return object_->GetPlayerData(buffer, size, copied);
}

int Transport::PollPlayerData() {
    return object_->PollPlayerData();
}

int Transport::GetLocalNodeId() {
    return object_->GetLocalNodeId();
}

int Transport::GetLocalNodeIndex() {
    return object_->GetLocalNodeIndex();
}

ZedUvuvid::TargetList* Transport::AcquireSendOptions() {
    return object_->AcquireTargetList();
}

void Transport::ReleaseSendOptions(ZedUvuvid::TargetList* targets) {
    object_->ReleaseTargetList(targets);
}

int Transport::Send(const void* data, int length, ZedUvuvid::TargetList* targets, bool reliable, int channel,
                    int value, bool immediate) {
    // A packet of more than 1540 bytes is dropped by every receiver (over a stream it ends the connection),
    // so it is refused here.
    if (length < 0 || length > ZedUvuvid::kMaxPayloadBytes || (length > 0 && data == nullptr)) {
        return 2;
    }
    // A reliable message is never lost once taken, so one that a target's stream cannot hold any more is
    // refused here (the callback's SendBufferFull names the node) rather than taken and dropped later.
    if (reliable &&
        !object_->AdmitReliable(targets, ZedUvuvid::kFrameBytes + ZedUvuvid::kHeaderBytes + length)) {
        return 10;
    }
    ZedUvuvid::BitPacket* message = object_->AcquireMessage();
    if (message == nullptr) {
        return 10;
    }
    if (targets != nullptr) {
        message->targets->Assign(*targets);
    } else {
        message->targets->SetAllNodes(true);
    }
    message->SetHeader(1, ZedUvuvid::kTypeUserData, reliable ? 1 : 0, channel & 3, value & 0xFFFF);
    message->payload.Assign(data, length);
    if (immediate || reliable) {
        object_->SendNow(message);
    } else {
        object_->QueueSend(message);
    }
    return 0;
}

void Transport::Flush(int limit) {
    object_->FlushBundles(limit);
    object_->Wake();
}

int Transport::Receive(void* buffer, int* length, int* sender) {
    if (!object_->ReceiveUser(received_.get())) {
        return 11;
    }
    const int size = received_->payload.Length();
    const int room = length != nullptr ? *length : 0;
    if (size <= room && (size == 0 || buffer != nullptr)) {
        if (size > 0) {
            std::memcpy(buffer, received_->payload.Data(), static_cast<size_t>(size));
        }
        if (length != nullptr) {
            *length = size;
        }
    } else if (length != nullptr) {
        *length = 0;
    }
    if (sender != nullptr) {
        *sender = received_->sender;
    }
    return 0;
}

int Transport::SetBundleLimit(int limit) {
    return object_->SetBundleLimit(limit);
}

int Transport::RequestClockSync() {
    object_->RequestClockSync();
    return 0;
}

bool Transport::GetClockSync(float* clock, char** extra, int* extraLength) {
    const uint8_t* bytes = nullptr;
    if (!object_->GetClockSync(clock, &bytes, extraLength)) {
        return false;
    }
    if (extra != nullptr) {
        *extra = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes));
    }
    return true;
}

void Transport::SetInRace(int open) {
    object_->SetOpen(open);
}

int Transport::GetSessionDescription(SessionDescription* out) {
    if (out != nullptr) {
        object_->GetDescription(out);
    }
    return 0;
}

int Transport::SetSessionDescription(SessionDescription* description) {
    if (description != nullptr) {
        object_->SetDescription(*description);
    }
    return 0;
}

int Transport::GetState() {
    return object_->GetState();
}

int Transport::Leave() {
    object_->Leave();
    object_->ClearLocalData();
    return 1;
}

bool Transport::SuspendWorker() {
    return object_->SuspendWorker();
}

bool Transport::ResumeWorker() {
    return object_->ResumeWorker();
}
