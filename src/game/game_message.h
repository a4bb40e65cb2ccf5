#pragma once

#include <cstddef>
#include <cstdint>

#include "core/check.h"

// Every event that more than one machine or the replay must see travels as a GameMessage. Queue 1 holds what
// arrived from the network, queue 2 everything posted on this machine; Game::Run dispatches both once per
// frame, the network layer reads queue 2 before it is flushed and the replay records both.

enum MessageClass : int {
    kMessageObjectState = 1,
    kMessageVehicleEvent = 2,
    kMessageSound = 3,
    kMessageRaceControl = 4, // also the network session protocol
    kMessageUnhandled = 5,
    kMessagePitStop = 6,
};

// Flag values of GameMessage::SetHeader (bits 27 and 28 of the header).
constexpr int kMessageGlobal = 1;    // sent to every peer, accepted whatever the receiver's session type
constexpr int kMessageLocalOnly = 2; // never sent over the network

// A fixed 432-byte record: header, time, payload, origin. Only the first Length() payload bytes are
// meaningful; the rest keeps whatever an earlier message of the same queue slot left there.
struct GameMessage {
    static constexpr int kPayloadSize = 420;
    // Header and time; on the wire they precede the Length() payload bytes.
    static constexpr int kWireHeaderSize = 8;

    // Bits 0-7 slot, 8-17 length, 18-23 subtype, 24-26 session type, 27 global, 28 local only, 29-31 class.
    uint32_t header = 0;
    float time = 0.0f; // session time in seconds when posted
    uint8_t payload[kPayloadSize] = {};
    // -1 for a message posted on this machine, the sending node's id for one received from the network.
    int32_t origin = -1;

    // header = ((((((class * 4 + flags) * 8 + sessionType) * 64 + subtype) * 1024 + length) * 256) + slot,
    // with every argument masked to its field so that none can spill into a neighbour. Stores the time and
    // sets the origin to -1. A length outside 0..kPayloadSize is refused: the message is made inert (class 0,
    // which the dispatcher drops, and length 0) and the result is false.
    bool SetHeader(int messageClass, int subtype, int length, int slot, float postTime, int flags,
                   int sessionType);
    // Copies the header, the time, the payload up to the header's length and the origin. A header whose
    // length exceeds the payload copies no more than the payload.
    void CopyFrom(const GameMessage& source);

    int Class() const { return static_cast<int>(header >> 29); }
    int Subtype() const { return static_cast<int>((header >> 18) & 0x3F); }
    int Length() const { return static_cast<int>((header >> 8) & 0x3FF); }
    int Slot() const { return static_cast<int>(header & 0xFF); }
    int SessionType() const { return static_cast<int>((header >> 24) & 0x7); }
    bool IsGlobal() const { return (header & (1u << 27)) != 0; }
    bool IsLocalOnly() const { return (header & (1u << 28)) != 0; }
    int Origin() const { return origin; }

    // Bytes the message takes on the wire and in the replay: header, time and Length() payload bytes.
    size_t WireSize() const { return kWireHeaderSize + static_cast<size_t>(Length()); }
    // Little-endian header, time and payload. False, writing nothing, when the length exceeds the payload
    // or size is below WireSize().
    bool WriteTo(uint8_t* out, size_t size) const;
    // The reverse of WriteTo; size may exceed the message. False, leaving the message untouched, when the
    // buffer is shorter than 8 bytes or than 8 + the length it announces, or the length exceeds the payload.
    // The origin is set to -1; the network layer stamps the sender afterwards.
    bool ReadFrom(const uint8_t* in, size_t size);

    // Delivers the message to the subsystem that owns its event (message_dispatch.cpp).
    void Dispatch();
};

static_assert(sizeof(GameMessage) == 432, "GameMessage is a fixed 432-byte record");

// Called by MessageQueue::Flush for each queued message.
using MessageDispatcher = void (*)(GameMessage& message);

// The dispatcher every queue starts with: GameMessage::Dispatch.
void DispatchGameMessage(GameMessage& message);

// A fixed array of 1024 messages filled by cursor moves. At most 1023 are queued between two flushes; further
// posts all write into the last slot, which is never dispatched.
class MessageQueue {
public:
    static constexpr int kSlotCount = 1024;

    MessageQueue() { Init(); }
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    // Empty, all three cursors at the first slot.
    void Init();
    // Takes the slot under the write cursor, advancing it while fewer than 1023 messages are queued. The
    // poster then calls SetHeader on the slot and fills the payload. Never fails and never allocates.
    GameMessage* Post();
    // Post and SetHeader in one: null, with nothing taken, when the length lies outside 0..420.
    GameMessage* Post(int messageClass, int subtype, int length, int slot, float postTime, int flags,
                      int sessionType);
    // Dispatches the messages from the dispatch cursor up to the write cursor in order, then puts all three
    // cursors back to the first slot.
    void Flush();
    void Reset();
    // Copies the next message into out and returns 1; at the write cursor, rewinds the read cursor to the
    // dispatch cursor and returns 0.
    int ReadNext(GameMessage* out);
    void RewindRead() { read_ = dispatch_; }

    int Count() const { return count_; }
    const GameMessage& At(int index) const {
        VARONDA_ASSERT(index >= 0 && index < kSlotCount, "queue slot out of range");
        return slots_[index];
    }
    int WriteIndex() const { return write_; }
    int DispatchIndex() const { return dispatch_; }
    int ReadIndex() const { return read_; }

    // Replaces the function Flush calls for each message (tests record what is dispatched).
    void SetDispatcher(MessageDispatcher dispatcher) { dispatcher_ = dispatcher; }

private:
    int count_ = 0;
    GameMessage slots_[kSlotCount];
    // Slot indices of the write, dispatch and read cursors.
    int write_ = 0;
    int dispatch_ = 0;
    int read_ = 0;
    MessageDispatcher dispatcher_ = &DispatchGameMessage;
};

// Messages received from the network.
extern MessageQueue gQueue1;
// Messages posted on this machine, and those replay playback re-posts.
extern MessageQueue gQueue2;
