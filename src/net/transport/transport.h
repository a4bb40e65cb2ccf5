#pragma once

#include <memory>

#include "core/stopwatch.h"
#include "net/transport/bit_packet.h"
#include "net/transport/session_description.h"
#include "net/transport/target_list.h"
#include "net/transport/transport_callback.h"

namespace ZedUvuvid {
class Winsock;
}

// The transport library's interface: one host and its clients find each other, connect and exchange
// reliable (stream) and unreliable (datagram) messages. The session layer drives it only through these
// operations on the handle, all from one thread (the caller's); the transport runs its own worker thread.
//
// Results are small codes: 0 success; 1 general failure of a join; 2 no message to send; 4 destination
// buffer too small; 5 a search asked too soon; 6 a socket could not be created or bound; 8 transport not
// started; 10 no message object available; 11 nothing received.
class Transport {
public:
    // Builds and starts a transport (sockets, worker thread paused), calls the callback's Opened and
    // records the handle among the open transports. False, with *out null, for a type other than 0 or 1 or
    // when a socket cannot be made.
    static bool Create(TransportParams params, Transport** out);
    // As Create, with the clock the transport reads (tests move it on to reach time-outs).
    static bool Create(TransportParams params, const CounterSource& clock, Transport** out);
    // Calls the callback's Closed, stops and frees the transport and sets *handle to null. False when the
    // handle is not an open transport (a second call with the same handle, for instance).
    static bool Destroy(Transport** handle);

    // Whether the host's own node is one of the players the description's max players counts (a host that
    // plays) or comes on top of them (a host that only serves the others, whom its places are all left for).
    enum class HostNode { kPlayer, kServer };

    // Hosting: take a description from the transport's pool, fill its name, flag A, max players and
    // payload, then Host. 0, or 6 when a socket could not be bound (the caller then gives the record back).
    SessionDescription* LockSessionDescription();
    void UnlockSessionDescription(SessionDescription* description);
    int Host(const SessionIdentity& identity, SessionDescription* description, const char* password,
             HostNode hostNode = HostNode::kPlayer);

    // Sends the join request to "a.b.c.d:port" (host names are not resolved): 0 and state 1, or 1 for a
    // bad address, a failed bind or a short send. Then poll GetState (3 once accepted) and GetJoinResult.
    int Join(const char* address, const char* password);
    // The join's outcome once: 0 none (or busy for 5 ms); 1 refused; 2 other application text (text holds
    // the host's, in parentheses); 3 full; 4 closed to joiners; 5 wrong password. text: 80 bytes or null.
    int GetJoinResult(char* text);

    // This machine's player data: stored, and sent to the other nodes at once. 0, or 1 when it cannot be
    // stored (more than 757 bytes cannot travel).
    int SetPlayerData(const void* data, int length);
    // 0 with the local player data copied into buffer (size bytes) and *copied its length; 1 otherwise.
    int GetPlayerData(void* buffer, int size, int* copied);
    // The callback's PlayerData once for every node, in list order; 0.
    int PollPlayerData();
    // The node id this machine got when it opened its host or was accepted.
    int GetLocalNodeId();
    // This machine's position in the host's node list; 255 before.
    int GetLocalNodeIndex();

    // A target list from the pool for Send; give it back with ReleaseSendOptions.
    ZedUvuvid::TargetList* AcquireSendOptions();
    void ReleaseSendOptions(ZedUvuvid::TargetList* targets);
    // Sends a user message (targets null: every node). Reliable messages go over the stream, in order;
    // unreliable ones as datagrams, gathered into per-node bundles until Flush unless immediate. 0; 2 when
    // the payload cannot travel (negative, or more than 1532 bytes); 10 when no message object can be had
    // or, for a reliable message, when a target's stream already holds as much unsent as it may (its peer
    // is not reading fast enough): the callback's SendBufferFull names that node, and the caller may try
    // again later. A reliable message that was taken is never dropped for the backlog.
    int Send(const void* data, int length, ZedUvuvid::TargetList* targets, bool reliable, int channel,
             int value, bool immediate);
    // Sends every bundle holding at least limit bytes and wakes the worker.
    void Flush(int limit);
    // The oldest received user message: 0 with its payload in buffer (whose size *length gives, and which
    // receives the payload's length; 0 when it did not fit, the message then being dropped) and the
    // sender's node id (-1 when unknown); 11 when nothing waits.
    int Receive(void* buffer, int* length, int* sender);
    // The bundle limit becomes min(limit, 1024); returns 1024.
    int SetBundleLimit(int limit);

    // Clock synchronisation with the host (message types 14 and 15): RequestClockSync returns 0;
    // GetClockSync is true once per accepted reply, with the host's clock now and its extra bytes.
    int RequestClockSync();
    bool GetClockSync(float* clock, char** extra, int* extraLength);

    // 1: joiners are accepted; 0: they are refused with code 4.
    void SetInRace(int open);
    // The transport's own description, with the datagram port as bound now; 0.
    int GetSessionDescription(SessionDescription* out);
    // Replaces the own description and, while hosting, sends it to every node; 0.
    int SetSessionDescription(SessionDescription* description);
    // 0 idle, 1 join requested, 2 stream connected, 3 joined, 4 hosting.
    int GetState();
    // Leaves the session and clears the local player data; 1.
    int Leave();

    // Pauses the worker between sessions (true once it waits at its pause) and lets it go on again.
    bool SuspendWorker();
    bool ResumeWorker();

    // The socket transport inside, for what this interface does not carry (session searches, diagnostics).
    ZedUvuvid::Winsock* Object() { return object_.get(); }

    ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

private:
    Transport();

    std::unique_ptr<ZedUvuvid::Winsock> object_;
    // Receive's copy of a taken message (caller's thread only).
    std::unique_ptr<ZedUvuvid::BitPacket> received_;
};
