// The host's update scheduler fed received messages: the input is a run of messages in their wire form,
// each checked as the receive step checks it, then filed; each followed by one byte that picks the frame's
// length and the client whose send list is built. Every yielded message must be one the scheduler holds.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "game/game_message.h"
#include "net/net_wire.h"
#include "net/update_scheduler.h"

namespace {

NetUpdateScheduler& Scheduler() {
    static auto scheduler = std::make_unique<NetUpdateScheduler>();
    return *scheduler;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NetUpdateScheduler& scheduler = Scheduler();
    scheduler.Reset(size > 0 ? data[0] % 6 : 0);
    scheduler.SetRates(size > 1 ? data[1] : -1);
    for (int slot = 0; slot < NetUpdateScheduler::kRows; slot += 3) {
        scheduler.SetRowRate(slot, slot % 5);
    }
    scheduler.BeginFrame(0.02f);
    for (int slot = 0; slot < 12; ++slot) {
        scheduler.MarkActive(slot);
    }
    GameMessage message;
    while (size > 0) {
        const size_t length =
            std::min<size_t>(size, GameMessage::kWireHeaderSize + GameMessage::kPayloadSize);
        GameMessage read;
        if (!read.ReadFrom(data, length)) {
            break;
        }
        const size_t used = read.WireSize();
        if (ReadNetMessage(data, used, static_cast<int>(used % 7), &message)) {
            scheduler.Enqueue(message);
        }
        data += used;
        size -= used;
        if (size == 0) {
            break;
        }
        const uint8_t pick = data[0];
        ++data;
        --size;
        scheduler.BuildFor(pick % 12, pick % 7);
        const GameMessage* next = nullptr;
        while (scheduler.Next(&next)) {
            if (next == nullptr || next->Length() > GameMessage::kPayloadSize) {
                std::abort();
            }
        }
        scheduler.BeginFrame(static_cast<float>(pick) * 0.004f);
        for (int slot = 0; slot < 12; ++slot) {
            scheduler.MarkActive(slot);
        }
    }
    return 0;
}
