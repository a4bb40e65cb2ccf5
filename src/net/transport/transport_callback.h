#pragma once

#include <cstdint>

class SessionDescription;

// The object a transport calls back: the session layer implements it. The transport never owns it. Every
// operation has a default that does nothing, so an implementer overrides what it needs.
//
// Threads: Opened, Closed and PlayerData run on the caller's thread (inside Transport::Create,
// Transport::Destroy and Transport::PollPlayerData); every other operation runs on the transport's worker
// thread while the transport holds its node lock, so it must guard its own data, return quickly and call
// no transport function that waits for the worker (SuspendWorker, Host, Join, Destroy).
class TransportCallback {
public:
    virtual ~TransportCallback() = default;

    // Transport::Create succeeded.
    virtual void Opened() {}
    // Transport::Destroy begins.
    virtual void Closed() {}
    // A node asks for the clock (message type 14). *clock is preset to -1e38; extra holds room for 255
    // bytes and *extraLength starts at 0. True when clock and extras were filled: the transport answers.
    virtual bool ClockRequested(int nodeId, double* clock, uint8_t* extra, int* extraLength) {
        (void)nodeId;
        (void)clock;
        (void)extra;
        (void)extraLength;
        return false;
    }
    // A session search reply arrived: the sessions found before it, the replier's dotted address and its
    // description (lent for the call).
    virtual void SessionFound(int foundBefore, const char* address, const SessionDescription& description) {
        (void)foundBefore;
        (void)address;
        (void)description;
    }
    // The host accepted this client (1, message type 4) or refused it after it connected (0, type 5); the
    // host's dotted address or "Unknown Node".
    virtual void JoinAnswered(int accepted, const char* hostAddress) {
        (void)accepted;
        (void)hostAddress;
    }
    // A join of this machine ended before it was accepted: the join result's code (1 refused for another
    // reason, 2 other application text, 3 full, 4 closed, 5 wrong password) and its text (the host's
    // application text for 2, why the host turned the connection away or why it was lost for 1; empty
    // otherwise). GetJoinResult gives the same once.
    virtual void JoinRefused(int code, const char* text) {
        (void)code;
        (void)text;
    }
    // A ping arrived: "Ping Request from %s" with the sender's dotted address, and 0.
    virtual void PingRequested(const char* text, int zero) {
        (void)text;
        (void)zero;
    }
    // A session search arrived at a host: the searcher's dotted address (or "Unknown Node"), with
    // "--FAILED" appended when the reply could not be sent.
    virtual void SearchRequested(const char* text) { (void)text; }
    // The host sent a new session description (message type 10).
    virtual void DescriptionReceived(const SessionDescription& description) { (void)description; }
    // Transport::PollPlayerData visits a node: its list position, id, kind (1 client, 2 host) and player
    // data (length 0 when it has none).
    virtual void PlayerData(int index, int nodeId, int kind, const void* data, int length) {
        (void)index;
        (void)nodeId;
        (void)kind;
        (void)data;
        (void)length;
    }
    // No buffer could take a message for the node: the datagram socket had no space while sending to it
    // (worker thread), or its stream holds as much unsent as it may and Transport::Send refused a reliable
    // message for it (caller's thread, inside Send).
    virtual void SendBufferFull(int nodeId) { (void)nodeId; }
};

// The record a transport is created from, passed by value.
struct TransportParams {
    TransportParams() = default;

    // 0 and 1 make the socket transport; any other value makes creation fail.
    int32_t type = 1;
    // Stored, never owned; it must be set before creating, as creation calls it.
    TransportCallback* callback = nullptr;
    // The datagram socket binds here (or to the first free of the next 99 ports), the stream listener at
    // port + 50, a joining client's stream socket at port + 50 + attempt.
    uint16_t port = 3397;
    // The initial byte limit of a bundle (at most its 1024-byte capacity counts).
    uint16_t bundleLimit = 472;
    // The module instance of the system the transport was written for; nothing here uses it.
    void* instance = nullptr;
    // The application's name and version; a join is refused unless client and host have the same text.
    char applicationText[32] = {};
};
