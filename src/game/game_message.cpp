/*
 * Packs events into fixed records with a bit-field header, moves them to and from byte buffers,
 * and queues them for dispatch. A poster takes a slot with Post and fills it in place; Flush later
 * hands the filled slots to the dispatcher in order and rewinds the cursors. ReadNext walks the
 * same slots with a cursor of its own, so a reader that wants them all must run before Flush.
 */
#include "game/game_message.h"

#include <cstring>

#include "core/byte_io.h"

MessageQueue gQueue1;
MessageQueue gQueue2;

namespace {

constexpr uint32_t kSlotMask = 0xFF;
constexpr uint32_t kLengthMask = 0x3FF;
constexpr uint32_t kSubtypeMask = 0x3F;
constexpr uint32_t kSessionMask = 0x7;
constexpr uint32_t kFlagsMask = 0x3;
constexpr uint32_t kClassMask = 0x7;

// The queue keeps the last slot for overflow: the write cursor stops there.
constexpr int kMaxQueued = MessageQueue::kSlotCount - 1;

uint32_t Field(int value, uint32_t mask) {
    return static_cast<uint32_t>(value) & mask;
}

bool ValidLength(int length) {
    return length >= 0 && length <= GameMessage::kPayloadSize;
}

} // namespace

bool GameMessage::SetHeader(int messageClass, int subtype, int length, int slot, float postTime, int flags,
                            int sessionType) {
    const bool accepted = ValidLength(length);
    const uint32_t cls = accepted ? Field(messageClass, kClassMask) : 0u;
    const uint32_t size = accepted ? static_cast<uint32_t>(length) : 0u;
    // Class 2, flags 1, session type 0, subtype 3, length 16 and slot 5 build up as 9, 72, 4611,
    // 4721680 and end as 0x480C1005.
    uint32_t packed = cls;
    packed = packed * 4 + Field(flags, kFlagsMask);
    packed = packed * 8 + Field(sessionType, kSessionMask);
    packed = packed * 64 + Field(subtype, kSubtypeMask);
    packed = packed * 1024 + size;
    header = packed * 256 + Field(slot, kSlotMask);
    time = postTime;
    origin = -1;
    return accepted;
}

void GameMessage::CopyFrom(const GameMessage& source) {
    if (&source == this) {
        return;
    }
    header = source.header;
    time = source.time;
    const int length = source.Length();
    // The 10-bit length field can hold up to 1023, more than the payload's 420 bytes, so the copy
    // is capped.
    std::memcpy(payload, source.payload, static_cast<size_t>(length < kPayloadSize ? length : kPayloadSize));
    origin = source.origin;
}

bool GameMessage::WriteTo(uint8_t* out, size_t size) const {
    if (out == nullptr || !ValidLength(Length()) || size < WireSize()) {
        return false;
    }
    ByteWriter wire(out, size);
    wire.U32(header);
    wire.F32(time);
    wire.Bytes(payload, static_cast<size_t>(Length()));
    return wire.Ok();
}

bool GameMessage::ReadFrom(const uint8_t* in, size_t size) {
    ByteReader wire(in, size);
    const uint32_t wireHeader = wire.U32();
    const float wireTime = wire.F32();
    const int length = static_cast<int>((wireHeader >> 8) & kLengthMask);
    if (!wire.Ok() || !ValidLength(length) || !wire.Has(static_cast<size_t>(length))) {
        return false;
    }
    header = wireHeader;
    time = wireTime;
    wire.Bytes(payload, static_cast<size_t>(length));
    origin = -1;
    return true;
}

void DispatchGameMessage(GameMessage& message) {
    message.Dispatch();
}

// Only the count and the cursors go back; the slots keep their bytes and a replaced dispatcher
// stays.
void MessageQueue::Init() {
    count_ = 0;
    write_ = 0;
    dispatch_ = 0;
    read_ = 0;
}

GameMessage* MessageQueue::Post() {
    GameMessage* message = &slots_[write_];
    // Outside a flush the two tests agree; a handler posting during a flush can only be stopped by the
    // second, which keeps the cursor inside the array.
    if (count_ < kMaxQueued && write_ < kMaxQueued) {
        ++count_;
        ++write_;
    }
    return message;
}

GameMessage* MessageQueue::Post(int messageClass, int subtype, int length, int slot, float postTime,
                                int flags, int sessionType) {
    // Tested before Post because Post moves the write cursor and nothing here could give the slot
    // back.
    if (!ValidLength(length)) {
        return nullptr;
    }
    GameMessage* message = Post();
    message->SetHeader(messageClass, subtype, length, slot, postTime, flags, sessionType);
    return message;
}

void MessageQueue::Flush() {
    // The write cursor is read afresh each turn: a handler may post into the queue it is dispatched from.
    while (dispatch_ != write_) {
        GameMessage& message = slots_[dispatch_];
        // Both move before the handler runs. The write cursor stays put, so after 10 posts and 4
        // dispatches the count is 6 while the next post still goes to slot 10.
        ++dispatch_;
        --count_;
        if (dispatcher_ != nullptr) {
            dispatcher_(message);
        }
    }
    write_ = 0;
    dispatch_ = 0;
    read_ = 0;
}

void MessageQueue::Reset() {
    Init();
}

int MessageQueue::ReadNext(GameMessage* out) {
    VARONDA_ASSERT(out != nullptr, "no message to read into");
    if (read_ == write_) {
        // A caller loops until 0; the rewind lets its next loop start over, reading the same
        // messages again if no flush came between.
        read_ = dispatch_;
        return 0;
    }
    out->CopyFrom(slots_[read_]);
    ++read_;
    return 1;
}
