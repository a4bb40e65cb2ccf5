#include "net/transport/zeduvuvid_core.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "core/byte_io.h"
#include "net/transport/target_list.h"
#include "net/transport/timed_lock.h"
#include "net/transport/wire_protocol.h"
#include "platform/cpu.h"
#include "platform/thread_name.h"

namespace ZedUvuvid {
namespace {

// How long SuspendWorker waits for the worker to reach its pause: the time the system this was written
// for allowed its 50 tries with growing sleeps (1 + 2 + ... + 50 ms).
constexpr auto kPauseWait = std::chrono::milliseconds(1275);
constexpr auto kJoinResultWait = std::chrono::milliseconds(5);
constexpr auto kResendQueueWait = std::chrono::milliseconds(1);
constexpr double kClockReplyWindow = 2.0; // s
constexpr int kMaxBundleTargets = 256;

} // namespace

double WorkerSchedule::ClampLap(double seconds) {
    if (!(seconds > 0.0)) {
        return 0.0;
    }
    return seconds > kMaxLapSeconds ? kMaxLapSeconds : seconds;
}

bool WorkerSchedule::Advance(double lap, double* elapsed) {
    accumulator_ += ClampLap(lap);
    if (accumulator_ <= kMaintenanceSeconds) {
        return false;
    }
    *elapsed = accumulator_;
    accumulator_ = 0.0;
    return true;
}

Core::Core(const TransportParams& params, const CounterSource& clock)
    : clockSource_(clock), callback_(params.callback), basePort_(params.port),
      bundleLimit_(std::min<int>(params.bundleLimit, kBundleCapacity)), clockWatch_(clock) {
    std::memcpy(applicationText_, params.applicationText, sizeof applicationText_);
    applicationText_[sizeof applicationText_ - 1] = '\0';
    clockWatch_.Init(Stopwatch::kModeCounter);
    clockWatch_.Start();
    ResetLocalRecord();
    wakeEvent_ = platform::OpenWakeEvent();
}

Core::~Core() {
    StopWorker();
    platform::CloseSocket(wakeEvent_);
    // The derived transport has drained its queues into its pool already; bundles belong to this pool.
    std::lock_guard lock(bundleMutex_);
    bundles_.clear();
}

// ---- worker thread

void Core::CreateWorker() {
    if (worker_.joinable()) {
        return;
    }
    wake_.store(false);
    // The new thread starts at its pause; it waits for this mutex until its handle and id are stored.
    std::lock_guard lock(controlMutex_);
    quit_ = false;
    suspended_ = true;
    paused_ = false;
    worker_ = std::thread([this] { WorkerMain(); });
    workerId_.store(worker_.get_id());
}

bool Core::SuspendWorker() {
    if (!worker_.joinable()) {
        return true;
    }
    std::unique_lock lock(controlMutex_);
    if (suspended_) {
        return true;
    }
    suspended_ = true;
    controlCv_.notify_all();
    SignalWake();
    if (OnWorker()) {
        // Asked from a callback on the worker itself: it pauses when it is back at the top of its loop.
        return true;
    }
    if (!controlCv_.wait_for(lock, kPauseWait, [this] { return paused_ || quit_; })) {
        // The worker did not come round (it is held up inside a pass): the request is withdrawn so that
        // the mark and the thread agree.
        suspended_ = false;
        controlCv_.notify_all();
        return false;
    }
    return true;
}

bool Core::ResumeWorker() {
    RebaseClock();
    if (!worker_.joinable()) {
        return true;
    }
    std::lock_guard lock(controlMutex_);
    if (suspended_) {
        suspended_ = false;
        controlCv_.notify_all();
    }
    return true;
}

void Core::StopWorker() {
    if (!worker_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(controlMutex_);
        quit_ = true;
        suspended_ = false;
        controlCv_.notify_all();
    }
    SignalWake();
    worker_.join();
    std::lock_guard lock(controlMutex_);
    workerId_.store(std::thread::id());
    paused_ = false;
}

void Core::Wake() {
    if (OnWorker()) {
        return;
    }
    // Send and Receive call this once per message: while a wake-up is on its way already, another one
    // would only cost a system call.
    if (wake_.exchange(true)) {
        return;
    }
    platform::SignalWakeEvent(wakeEvent_);
}

void Core::SignalWake() {
    wake_.store(true);
    platform::SignalWakeEvent(wakeEvent_);
}

bool Core::HasWorker() const {
    return worker_.joinable();
}

bool Core::WorkerPaused() const {
    std::lock_guard lock(controlMutex_);
    return paused_;
}

bool Core::PauseIfAsked() {
    std::unique_lock lock(controlMutex_);
    if (suspended_ && !quit_) {
        paused_ = true;
        controlCv_.notify_all();
        controlCv_.wait(lock, [this] { return !suspended_ || quit_; });
        paused_ = false;
    }
    return !quit_;
}

void Core::WorkerMain() {
    platform::NameCurrentThread("net transport");
    // Above normal, where the system lets the process raise it, so that a busy frame loop does not starve
    // the sockets.
    platform::HighPriorityScope priority;
    Stopwatch lap(clockSource_);
    lap.Init(Stopwatch::kModeCounter);
    lap.Start();
    WorkerSchedule schedule;
    // The worker waits on its sockets and the wake event rather than sleeping between passes: a message is
    // handled as soon as it arrives or is queued. The laps between passes are gathered as before, so the
    // maintenance tick (resends, pings, time-outs, player data) still runs once more than 0.333 s have
    // gathered, and the wait never outlasts the time until it is due.
    while (PauseIfAsked()) {
        // Taken before the queues are looked at: a message queued from now on signals the event again. The
        // event is read whatever the flag says, since a signal may land just after the flag was taken; left
        // unread, it would end every wait at once.
        wake_.store(false);
        platform::ClearWakeEvent(wakeEvent_);
        const double dt = WorkerSchedule::ClampLap(lap.Lap());
        {
            std::lock_guard lock(clockMutex_);
            searchTimer_ += dt;
        }
        for (int i = 0; i < 3; ++i) {
            if (!ReceivePending()) {
                break;
            }
        }
        for (int i = 0; i < 3; ++i) {
            if (!SendPending()) {
                break;
            }
        }
        double elapsed = 0.0;
        if (schedule.Advance(dt, &elapsed)) {
            LowerResendCountdowns(static_cast<int>(std::lround(elapsed * 1000.0)));
            Maintain(elapsed);
        }
        // Messages queued by this pass's own handlers (or left by a long burst) go out without a wait.
        int timeoutMs = 0;
        if (OutgoingCount() == 0) {
            const double due = WorkerSchedule::kMaintenanceSeconds - schedule.Accumulated();
            timeoutMs = std::clamp(static_cast<int>(std::ceil(due * 1000.0)) + 1, 1,
                                   static_cast<int>(WorkerSchedule::kMaintenanceSeconds * 1000.0) + 1);
        }
        WaitForWork(timeoutMs);
    }
}

// ---- clock

double Core::ClockSeconds() const {
    std::lock_guard lock(clockMutex_);
    return clockBase_ + clockWatch_.Elapsed();
}

void Core::RebaseClock() {
    std::lock_guard lock(clockMutex_);
    clockBase_ += clockWatch_.Elapsed();
    clockWatch_.Start();
}

double Core::SearchTimer() const {
    std::lock_guard lock(clockMutex_);
    return searchTimer_;
}

void Core::ResetSearchTimer() {
    std::lock_guard lock(clockMutex_);
    searchTimer_ = 0.0;
}

// ---- sending

int Core::SendNow(BitPacket* message) {
    if (message == nullptr) {
        return 2;
    }
    outgoing_.Append(message);
    Wake();
    return 0;
}

void Core::QueueSend(BitPacket* message) {
    if (message == nullptr) {
        return;
    }
    // Reliable messages, and payloads of 256 bytes or more (a bundle entry's length is one byte), go now.
    if (message->Reliable() || message->payload.Length() >= 256) {
        SendNow(message);
        return;
    }
    int ids[kMaxBundleTargets];
    int count = 0;
    if (message->targets == nullptr || message->targets->AllNodes()) {
        count = CollectRemoteNodeIds(ids, kMaxBundleTargets);
    } else {
        const int local = GetLocalNodeId();
        for (int i = 0; i < message->targets->IdCount() && count < kMaxBundleTargets; ++i) {
            const int id = message->targets->IdAt(i);
            if (id != local) {
                ids[count++] = id;
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        AddToBundle(*message, ids[i]);
    }
    ReleaseMessage(message);
}

bool Core::AddToBundle(const BitPacket& message, int nodeId) {
    if (nodeId == -1) {
        return false;
    }
    std::lock_guard lock(bundleMutex_);
    PacketAggregator* bundle = nullptr;
    for (PacketAggregator* candidate : bundles_) {
        if (candidate->TargetId() == nodeId || !candidate->Bound()) {
            bundle = candidate;
            break;
        }
    }
    if (bundle == nullptr) {
        bundle = bundlePool_.Get();
        bundle->Reset();
        bundles_.push_back(bundle);
    }
    bundle->Bind(nodeId);
    // The limit rule (payload + bundle + 4 reaching the limit sends first) alone would let an entry of
    // exactly the remaining room plus two overrun the 1024-byte buffer; the capacity is checked as well.
    const int m = message.payload.Length();
    if (bundle->Length() > 0 && (m + bundle->Length() + 4 >= BundleLimit() || !bundle->Fits(message))) {
        SendBundleLocked(bundle);
    }
    return bundle->Append(message);
}

void Core::SendBundleLocked(PacketAggregator* bundle) {
    BitPacket* message = AcquireMessage();
    if (message == nullptr) {
        return;
    }
    message->SetHeader(0, kTypeBundle, 0, 1, bundle->Value());
    message->payload.Assign(bundle->Bytes(), bundle->Length());
    message->targets->AddId(bundle->TargetId());
    SendNow(message);
    bundle->Empty();
}

void Core::FlushBundles(int minimum) {
    std::lock_guard lock(bundleMutex_);
    const int least = std::max(minimum, 1);
    for (PacketAggregator* bundle : bundles_) {
        if (bundle->Bound() && bundle->Length() >= least) {
            SendBundleLocked(bundle);
        }
        if (bundle->Length() == 0) {
            bundle->Unbind();
        }
    }
}

int Core::SetBundleLimit(int limit) {
    bundleLimit_.store(std::min(limit, kBundleCapacity));
    return kBundleCapacity;
}

// ---- receiving

bool Core::ReceiveUser(BitPacket* copy) {
    // No wake-up here: the worker wakes by itself when a socket has something, and a wake per call would
    // only keep it busy while the caller polls.
    BitPacket* message = received_.TakeFirst();
    if (message == nullptr) {
        return false;
    }
    copy->CopyFrom(*message);
    ReleaseMessage(message);
    return true;
}

void Core::DrainOutgoing() {
    BitPacket* chain = outgoing_.TakeAll();
    while (chain != nullptr) {
        BitPacket* next = chain->next;
        ReleaseMessage(chain);
        chain = next;
    }
    DrainResend();
}

void Core::DrainReceived() {
    BitPacket* chain = received_.TakeAll();
    while (chain != nullptr) {
        BitPacket* next = chain->next;
        ReleaseMessage(chain);
        chain = next;
    }
}

// ---- resend list

bool Core::ScheduleResend(BitPacket* message) {
    ++message->sendCount;
    if (message->sendCount >= kMaxSendCount) {
        return false;
    }
    message->resendCountdown = kResendDelayMs;
    std::lock_guard lock(resendMutex_);
    message->next = resendHead_;
    resendHead_ = message;
    return true;
}

void Core::LowerResendCountdowns(int elapsedMs) {
    std::lock_guard lock(resendMutex_);
    BitPacket** link = &resendHead_;
    while (*link != nullptr) {
        BitPacket* message = *link;
        message->resendCountdown -= elapsedMs;
        if (message->resendCountdown <= 0) {
            BitPacket* next = message->next;
            if (outgoing_.TryAppendFor(message, kResendQueueWait)) {
                *link = next;
                continue;
            }
            message->next = next;
        }
        link = &message->next;
    }
}

void Core::DrainResend() {
    BitPacket* chain;
    {
        std::lock_guard lock(resendMutex_);
        chain = resendHead_;
        resendHead_ = nullptr;
    }
    while (chain != nullptr) {
        BitPacket* next = chain->next;
        ReleaseMessage(chain);
        chain = next;
    }
}

// ---- settings and words

bool Core::IsOpenAndNotFull(bool* open, bool* notFull) {
    const bool isOpen = IsOpen() != 0;
    const bool hasRoom = NodeCount() < NodeLimit();
    if (open != nullptr) {
        *open = isOpen;
    }
    if (notFull != nullptr) {
        *notFull = hasRoom;
    }
    return isOpen && hasRoom;
}

void Core::SetIdentity(const SessionIdentity& identity) {
    std::lock_guard lock(settingsMutex_);
    identity_.Assign(identity);
}

SessionIdentity Core::Identity() const {
    std::lock_guard lock(settingsMutex_);
    return identity_;
}

void Core::SetPassword(const char* password) {
    std::lock_guard lock(settingsMutex_);
    std::memset(password_, 0, sizeof password_);
    if (password != nullptr) {
        std::strncpy(password_, password, kPasswordSize - 1);
    }
}

bool Core::HasPassword() const {
    std::lock_guard lock(settingsMutex_);
    return password_[0] != '\0';
}

bool Core::PasswordMatches(const char* received) const {
    std::lock_guard lock(settingsMutex_);
    return std::strcmp(password_, received) == 0;
}

void Core::CopyPassword(char* out) const {
    std::lock_guard lock(settingsMutex_);
    std::memcpy(out, password_, kPasswordSize);
}

// ---- join result

int Core::TakeJoinResult(char* text) {
    if (!TryLockFor(joinMutex_, kJoinResultWait)) {
        return kJoinNone;
    }
    std::lock_guard lock(joinMutex_, std::adopt_lock);
    const int code = joinCode_;
    if (text != nullptr) {
        std::memcpy(text, joinText_, sizeof joinText_);
    }
    joinCode_ = kJoinNone;
    std::memset(joinText_, 0, sizeof joinText_);
    return code;
}

bool Core::SetJoinResult(int code, const char* text) {
    if (!TryLockFor(joinMutex_, kJoinResultWait)) {
        return false;
    }
    std::lock_guard lock(joinMutex_, std::adopt_lock);
    joinCode_ = code;
    std::memset(joinText_, 0, sizeof joinText_);
    if (text != nullptr) {
        std::strncpy(joinText_, text, sizeof joinText_ - 1);
    }
    return true;
}

// ---- clock synchronisation

void Core::RequestClockSync() {
    int32_t request;
    {
        std::lock_guard lock(syncMutex_);
        request = ++syncRequest_;
        syncSendTime_ = ClockSeconds();
    }
    BitPacket* message = AcquireMessage();
    if (message == nullptr) {
        return;
    }
    message->SetHeader(0, kTypeClockRequest, 0, 3, 500);
    uint8_t payload[4];
    StoreU32LE(payload, static_cast<uint32_t>(request));
    message->payload.Assign(payload, sizeof payload);
    message->targets->SetAllNodes(true);
    SendNow(message);
}

void Core::AcceptClockReply(int32_t request, double clock, const uint8_t* extra, int extraLength) {
    if (!std::isfinite(clock)) {
        return;
    }
    const double now = ClockSeconds();
    std::lock_guard lock(syncMutex_);
    const double roundTrip = now - syncSendTime_;
    if (request != syncRequest_ || !(roundTrip < kClockReplyWindow)) {
        return;
    }
    syncArrival_ = now;
    syncEstimate_ = clock + roundTrip * 0.5;
    if (extraLength >= 1 && extraLength <= kMaxClockExtras) {
        std::memcpy(syncExtra_, extra, static_cast<size_t>(extraLength));
        syncExtraCount_ = extraLength;
    } else {
        syncExtraCount_ = 0;
    }
    syncReady_ = true;
}

bool Core::GetClockSync(float* clock, const uint8_t** extra, int* extraLength) {
    const double now = ClockSeconds();
    std::lock_guard lock(syncMutex_);
    if (!syncReady_) {
        return false;
    }
    syncReady_ = false;
    if (clock != nullptr) {
        *clock = static_cast<float>(syncEstimate_ + (now - syncArrival_));
    }
    std::memcpy(callerExtra_, syncExtra_, static_cast<size_t>(syncExtraCount_));
    if (extra != nullptr) {
        *extra = syncExtraCount_ > 0 ? callerExtra_ : nullptr;
    }
    if (extraLength != nullptr) {
        *extraLength = syncExtraCount_;
    }
    return true;
}

// ---- local node record

void Core::ResetLocalRecord() {
    std::lock_guard lock(localMutex_);
    local_.Reset();
    local_.index = 255;
}

void Core::ClearLocalData() {
    std::lock_guard lock(localMutex_);
    local_.data.Clear();
}

void Core::CopyLocalRecord(NetDataRecord* out) const {
    std::lock_guard lock(localMutex_);
    out->CopyFrom(local_);
}

} // namespace ZedUvuvid
