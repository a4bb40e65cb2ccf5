#include "game/game_message.h"

#include <cstring>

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

void PutU32(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16);
    out[3] = static_cast<uint8_t>(value >> 24);
}

uint32_t GetU32(const uint8_t* in) {
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
           static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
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
    std::memcpy(payload, source.payload, static_cast<size_t>(length < kPayloadSize ? length : kPayloadSize));
    origin = source.origin;
}

bool GameMessage::WriteTo(uint8_t* out, size_t size) const {
    if (out == nullptr || !ValidLength(Length()) || size < WireSize()) {
        return false;
    }
    uint32_t timeBits;
    std::memcpy(&timeBits, &time, sizeof timeBits);
    PutU32(out, header);
    PutU32(out + 4, timeBits);
    std::memcpy(out + kWireHeaderSize, payload, static_cast<size_t>(Length()));
    return true;
}

bool GameMessage::ReadFrom(const uint8_t* in, size_t size) {
    if (in == nullptr || size < kWireHeaderSize) {
        return false;
    }
    const uint32_t wireHeader = GetU32(in);
    const int length = static_cast<int>((wireHeader >> 8) & kLengthMask);
    if (!ValidLength(length) || size < kWireHeaderSize + static_cast<size_t>(length)) {
        return false;
    }
    const uint32_t timeBits = GetU32(in + 4);
    header = wireHeader;
    std::memcpy(&time, &timeBits, sizeof time);
    std::memcpy(payload, in + kWireHeaderSize, static_cast<size_t>(length));
    origin = -1;
    return true;
}

void DispatchGameMessage(GameMessage& message) {
    message.Dispatch();
}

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
    if (read_ == write_) {
        read_ = dispatch_;
        return 0;
    }
    out->CopyFrom(slots_[read_]);
    ++read_;
    return 1;
}
