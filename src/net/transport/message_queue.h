#pragma once

#include <chrono>
#include <mutex>

#include "net/transport/bit_packet.h"
#include "net/transport/timed_lock.h"

namespace ZedUvuvid {

// A first-in first-out queue of messages linked through their next field, behind its own mutex (a leaf of
// the transport's lock order). The mutex is held only while one message is appended or taken, or while
// the whole chain is taken at once.
class MessageQueue {
public:
    void Append(BitPacket* message) {
        std::lock_guard lock(mutex_);
        AppendLocked(message);
    }
    // As Append, waiting at most the given time for the mutex; false (the message not queued) when busy.
    bool TryAppendFor(BitPacket* message, std::chrono::microseconds wait) {
        if (!TryLockFor(mutex_, wait)) {
            return false;
        }
        std::lock_guard lock(mutex_, std::adopt_lock);
        AppendLocked(message);
        return true;
    }
    // The oldest message, or null.
    BitPacket* TakeFirst() {
        std::lock_guard lock(mutex_);
        BitPacket* first = head_;
        if (first != nullptr) {
            head_ = first->next;
            if (head_ == nullptr) {
                tail_ = nullptr;
            }
            first->next = nullptr;
            --count_;
        }
        return first;
    }
    // Every message, oldest first, as a chain through next; the queue is left empty.
    BitPacket* TakeAll() {
        std::lock_guard lock(mutex_);
        BitPacket* chain = head_;
        head_ = tail_ = nullptr;
        count_ = 0;
        return chain;
    }
    int Count() const {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    void AppendLocked(BitPacket* message) {
        message->next = nullptr;
        if (tail_ == nullptr) {
            head_ = tail_ = message;
        } else {
            tail_->next = message;
            tail_ = message;
        }
        ++count_;
    }

    mutable std::mutex mutex_;
    BitPacket* head_ = nullptr;
    BitPacket* tail_ = nullptr;
    int count_ = 0;
};

} // namespace ZedUvuvid
