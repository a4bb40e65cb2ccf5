#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "core/stopwatch.h"
#include "net/transport/message_queue.h"
#include "net/transport/net_data_record.h"
#include "net/transport/packet_aggregator.h"
#include "net/transport/session_description.h"
#include "net/transport/transport_callback.h"
#include "net/transport/transport_pool.h"
#include "platform/net/socket.h"

namespace ZedUvuvid {

// The worker's timing: each tick's lap is clamped to 0..10 s and accumulated; maintenance is due once the
// accumulator passes 0.333 s, and then runs with the whole accumulated time.
class WorkerSchedule {
public:
    static constexpr double kMaxLapSeconds = 10.0;
    static constexpr double kMaintenanceSeconds = 0.333;

    static double ClampLap(double seconds);
    // Adds a tick's (clamped) lap. True when maintenance is due, with the accumulated seconds in *elapsed;
    // the accumulator then starts again from 0.
    bool Advance(double lap, double* elapsed);
    double Accumulated() const { return accumulator_; }

private:
    double accumulator_ = 0.0;
};

// The base of the transport: what does not depend on sockets. The worker thread and its pause, the
// transport clock, the queues (outgoing, received user messages, resend), the bundles, the local node
// record, the state word, the join result, the clock synchronisation and the session settings a host
// applies to joiners. The socket transport (Winsock) derives from it and supplies sending, receiving,
// maintenance, the message pool and the node list.
//
// Threads: the caller's thread (the session layer) and the worker. Lock order, outermost first; a thread
// holding one lock only ever takes locks further down the list:
//   1. the node lock of the derived transport (node list and connection list; recursive);
//   2. bundleMutex_;
//   3. resendMutex_;
//   4. the leaves: the outgoing and received queues, localMutex_, joinMutex_, clockMutex_, syncMutex_,
//      settingsMutex_, controlMutex_ and the derived transport's own leaves (description, found sessions,
//      latency table, drop log); none of them is held while another lock of this list is taken, except
//   5. the pools, which take nothing.
// No lock is held while the worker waits on its sockets or at its pause, and the worker pauses only at the
// top of its loop, where it holds none.
class Core {
public:
    // State word values.
    enum State : int { kIdle = 0, kJoinRequested = 1, kStreamConnected = 2, kJoined = 3, kHosting = 4 };
    // Join result codes (Transport::GetJoinResult).
    enum JoinCode : int {
        kJoinNone = 0,
        kJoinRefused = 1,
        kJoinWrongApplication = 2,
        kJoinFull = 3,
        kJoinClosed = 4,
        kJoinWrongPassword = 5,
    };
    static constexpr int kPasswordSize = 17;
    static constexpr int kMaxClockExtras = 254;
    static constexpr int kResendDelayMs = 750;
    static constexpr int kMaxSendCount = 6;
    static constexpr int kBundleCapacity = PacketAggregator::kCapacity;

    // clock: where the transport clock and the worker's watches read their counts (tests move it on).
    Core(const TransportParams& params, const CounterSource& clock);
    virtual ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // Worker thread control. CreateWorker makes the thread only when there is none, paused; a paused worker
    // does no work. SuspendWorker asks the worker to pause at the top of its loop and waits (about 2 s at
    // most) until it has; true at once when there is no thread or it is already paused. ResumeWorker
    // rebases the clock and lets a paused worker go on. StopWorker ends and joins the thread. Wake ends
    // the worker's wait on its sockets at once, so that what was queued goes out now (from the worker
    // itself it does nothing: the worker looks at its queue before it waits).
    void CreateWorker();
    bool SuspendWorker();
    bool ResumeWorker();
    void StopWorker();
    void Wake();
    bool HasWorker() const;
    // True while the worker waits at its pause (tests).
    bool WorkerPaused() const;

    // The transport clock in seconds since construction.
    float GetClock() const { return static_cast<float>(ClockSeconds()); }
    double ClockSeconds() const;

    // Puts a message on the outgoing queue: 0, or 2 for no message.
    int SendNow(BitPacket* message);
    // A reliable message is sent now; an unreliable one goes into the bundle of each of its target nodes
    // (every node but this one for a message to all), and the message itself goes back to the pool.
    void QueueSend(BitPacket* message);
    // Appends the message to the bundle bound to the node id, or to the first free one (then bound), or to
    // a new one; a full bundle is sent first. False for id -1.
    bool AddToBundle(const BitPacket& message, int nodeId);
    // Sends every bound bundle that holds at least minimum bytes (and at least one), then frees every
    // empty bundle for the next node. A bundle that was not sent keeps its node, so that its messages
    // never reach another one.
    void FlushBundles(int minimum);
    // The bundle limit becomes the smaller of limit and the capacity (1024); returns 1024.
    int SetBundleLimit(int limit);
    int BundleLimit() const { return bundleLimit_.load(); }

    // Takes the oldest received user message: its header, payload and sender go into copy. False when none.
    bool ReceiveUser(BitPacket* copy);
    // Returns every queued message to the pool.
    void DrainOutgoing();
    void DrainReceived();
    int ReceivedCount() const { return received_.Count(); }

    int GetState() const { return state_.load(); }
    void SetState(int state) { state_.store(state); }
    int GetLocalNodeId() const { return localNodeId_.load(); }
    void SetLocalNodeId(int id) { localNodeId_.store(id); }
    bool IsHosting() const { return GetState() == kHosting; }

    // 1 while joiners are accepted.
    void SetOpen(int open) { open_.store(open != 0 ? 1 : 0); }
    int IsOpen() const { return open_.load(); }
    void SetNodeLimit(int limit) { nodeLimit_.store(limit); }
    int NodeLimit() const { return nodeLimit_.load(); }
    // Open and fewer nodes than the limit; either part into the optional outputs.
    bool IsOpenAndNotFull(bool* open, bool* notFull);
    void SetIdentity(const SessionIdentity& identity);
    SessionIdentity Identity() const;
    // The first 16 characters; null means none.
    void SetPassword(const char* password);

    // Transport::GetJoinResult: waits at most 5 ms for the result; 0 when it cannot have it. Otherwise the
    // stored code, its text copied into text (80 bytes) when given, and both cleared.
    int TakeJoinResult(char* text);
    // Stores a code and its text, waiting at most 5 ms; false (the code lost) when busy.
    bool SetJoinResult(int code, const char* text);

    // Transport::RequestClockSync: a new request number, the clock noted, message type 14 to all nodes.
    void RequestClockSync();
    // True when a reply was accepted since the last call: the estimated clock of the peer now and the
    // reply's extra bytes (null when none; valid until the next call on this thread).
    bool GetClockSync(float* clock, const uint8_t** extra, int* extraLength);

    // The local node record (id -1, index 255, kind 0, no data until this machine hosts or is accepted).
    void CopyLocalRecord(NetDataRecord* out) const;
    // Forgets this machine's player data.
    void ClearLocalData();

    TransportCallback* Callback() const { return callback_; }
    const char* ApplicationText() const { return applicationText_; }
    uint16_t BasePort() const { return basePort_; }

    // The message pool of the derived transport; a message comes with a target list.
    virtual BitPacket* AcquireMessage() = 0;
    virtual void ReleaseMessage(BitPacket* message) = 0;

protected:
    // One pass of the worker over the sockets: true when anything arrived or went out.
    virtual bool ReceivePending() = 0;
    virtual bool SendPending() = 0;
    // The maintenance tick with the seconds since the previous one.
    virtual void Maintain(double elapsed) = 0;
    // Waits at most timeoutMs until a socket has something to read or to accept, a stream that holds
    // unsent bytes can take more, or the wake event is signalled.
    virtual void WaitForWork(int timeoutMs) = 0;
    // The wake event, for the derived transport's wait.
    platform::SocketHandle WakeEvent() const { return wakeEvent_; }
    bool OnWorker() const { return std::this_thread::get_id() == workerId_.load(); }
    int OutgoingCount() const { return outgoing_.Count(); }
    // The ids of the nodes in the list, this machine's own left out, into ids (at most max); their count.
    virtual int CollectRemoteNodeIds(int* ids, int max) = 0;
    virtual int NodeCount() = 0;

    // A user message to the received queue, or a transport message dispatched: the derived transport's.
    void QueueReceived(BitPacket* message) { received_.Append(message); }
    // Lowers every waiting resend's countdown; messages that are due go back to the outgoing queue when
    // its mutex can be had within 1 ms (otherwise they wait for the next tick).
    void LowerResendCountdowns(int elapsedMs);
    // A datagram that failed to go out: counted; while the count stays below 6 the message waits 750 ms
    // in the resend list (true), otherwise it is dropped (false: the caller releases it).
    bool ScheduleResend(BitPacket* message);
    void DrainResend();
    BitPacket* TakeOutgoing() { return outgoing_.TakeAll(); }

    // The clock reply (type 15) of a client: accepted when its number is the latest request's and the
    // round trip is below 2 s.
    void AcceptClockReply(int32_t request, double clock, const uint8_t* extra, int extraLength);
    // The local record's guarded access.
    std::mutex& LocalMutex() const { return localMutex_; }
    NetDataRecord& LocalRecordLocked() { return local_; }
    void ResetLocalRecord();
    void RebaseClock();
    // Seconds since the last session search (advanced by the worker).
    double SearchTimer() const;
    void ResetSearchTimer();
    bool PasswordMatches(const char* received) const;
    bool HasPassword() const;
    void CopyPassword(char* out) const;

    CounterSource clockSource_;

private:
    void WorkerMain();
    // The worker's pause at the top of its loop; false when it is to quit.
    bool PauseIfAsked();
    // Signals the wake event whatever the thread (pause and quit requests).
    void SignalWake();
    void SendBundleLocked(PacketAggregator* bundle);

    // Parameters.
    TransportCallback* callback_;
    char applicationText_[32] = {};
    uint16_t basePort_;
    std::atomic<int> bundleLimit_;

    // Thread control, guarded by controlMutex_.
    std::thread worker_;
    std::atomic<std::thread::id> workerId_{};
    mutable std::mutex controlMutex_;
    std::condition_variable controlCv_;
    bool quit_ = false;
    bool suspended_ = false; // the pause asked for
    bool paused_ = false;    // the worker waits at its pause
    // A wake-up asked for and not yet taken by the worker: while it is set the event is signalled already,
    // so a burst of sends costs one system call. The worker clears it before it looks at its queues, so a
    // message queued after that signals again.
    std::atomic<bool> wake_{false};
    platform::SocketHandle wakeEvent_ = platform::kNoSocket;

    // Transport clock: base + the stopwatch's elapsed seconds, and the search timer, guarded by clockMutex_.
    mutable std::mutex clockMutex_;
    Stopwatch clockWatch_;
    double clockBase_ = 0.0;
    double searchTimer_ = 100000.0;

    // Session settings a host applies to joiners, guarded by settingsMutex_ (the words are atomic).
    mutable std::mutex settingsMutex_;
    SessionIdentity identity_;
    char password_[kPasswordSize] = {};
    std::atomic<int> open_{1};
    std::atomic<int> nodeLimit_{64};

    std::atomic<int> state_{kIdle};
    std::atomic<int> localNodeId_{-1};

    // Bundles in order of first use, guarded by bundleMutex_.
    std::mutex bundleMutex_;
    TransportPool<PacketAggregator> bundlePool_{0, 2};
    std::vector<PacketAggregator*> bundles_;

    MessageQueue outgoing_;
    MessageQueue received_;
    // Messages waiting for another attempt, linked through next, guarded by resendMutex_.
    std::mutex resendMutex_;
    BitPacket* resendHead_ = nullptr;

    // Join result, guarded by joinMutex_.
    std::mutex joinMutex_;
    int joinCode_ = kJoinNone;
    char joinText_[80] = {};

    // This machine's node record, guarded by localMutex_.
    mutable std::mutex localMutex_;
    NetDataRecord local_;

    // Clock synchronisation, guarded by syncMutex_: written by the worker (replies) and the caller
    // (requests), read by the caller.
    std::mutex syncMutex_;
    int32_t syncRequest_ = 0;
    double syncSendTime_ = 0.0;
    bool syncReady_ = false;
    double syncArrival_ = 0.0;
    double syncEstimate_ = 0.0;
    uint8_t syncExtra_[kMaxClockExtras] = {};
    int syncExtraCount_ = 0;
    // The caller's copy of the extras handed out by GetClockSync (caller's thread only).
    uint8_t callerExtra_[kMaxClockExtras] = {};
};

} // namespace ZedUvuvid
