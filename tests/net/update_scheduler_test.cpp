// The host's update scheduler: each client's share of the upstream, the order of what it sends, and the
// bytes per second a 20-car race costs each connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "game/game_message.h"
#include "game/state_quantiser.h"
#include "net/update_scheduler.h"

namespace {

// A car's full state at a position along x, as its driving machine (node) sends it.
GameMessage State(int slot, int node, float x, float time) {
    VehicleStateMsg fields;
    const float at[3] = {x, 0.0f, 0.0f};
    fields.SetPose(at, EulerAngles{0.0f, 0.0f, 0.0f});
    fields.SetViewerSlot(slot);
    GameMessage message;
    message.SetHeader(1, 0, static_cast<int>(VehicleStateMsg::kSize), slot, time, 0, 4);
    fields.Write(message.payload, VehicleStateMsg::kSize);
    message.origin = node;
    return message;
}

GameMessage Other(int messageClass, int subtype, int length, int slot, int flags, int node) {
    GameMessage message;
    message.SetHeader(messageClass, subtype, length, slot, 1.0f, flags, 4);
    message.origin = node;
    return message;
}

struct Sent {
    int subtype;
    int slot;
    int bytes;
};

std::vector<Sent> Drain(NetUpdateScheduler& scheduler) {
    std::vector<Sent> sent;
    const GameMessage* message = nullptr;
    while (scheduler.Next(&message)) {
        sent.push_back(
            {message->Subtype(), message->Slot(), message->Length() + GameMessage::kWireHeaderSize});
    }
    return sent;
}

TEST(NetUpdateSchedulerTest, ClassesGiveTheirRatesPeriodsAndTicks) {
    const struct {
        int connectionClass;
        int rate;
        float period;
        int ticks;
    } table[] = {
        {0, 1487, 1.0f / 6.0f, 33}, {1, 2975, 0.125f, 20},        {2, 7200, 1.0f / 12.0f, 12},
        {3, 28800, 0.0625f, 10},    {4, 625000, 1.0f / 64.0f, 6}, {9, 1487, 1.0f / 6.0f, 33},
    };
    for (const auto& row : table) {
        const int rate = NetUpdateScheduler::ClassRate(row.connectionClass);
        EXPECT_EQ(rate, row.rate) << row.connectionClass;
        EXPECT_FLOAT_EQ(NetUpdateScheduler::Period(rate), row.period) << row.connectionClass;
        EXPECT_EQ(NetUpdateScheduler::UpdateTicks(rate), row.ticks) << row.connectionClass;
    }
    // A LAN client of a host on cable with three cars in use shares the host's upstream with one other.
    auto scheduler = std::make_unique<NetUpdateScheduler>();
    scheduler->Reset(3);
    scheduler->SetRowRate(1, 4);
    scheduler->BeginFrame(0.02f);
    for (int slot : {0, 1, 2}) {
        scheduler->MarkActive(slot);
    }
    EXPECT_EQ(scheduler->ClientRate(1), 14400);
    EXPECT_FLOAT_EQ(NetUpdateScheduler::Period(scheduler->ClientRate(1)), 0.0625f);
    // An upstream given in kbit/s overrides the host's class.
    scheduler->SetRates(64);
    EXPECT_EQ(scheduler->UpstreamRate(), 8000);
    EXPECT_EQ(scheduler->ClientRate(1), 4000);
}

// A budget of about 150 bytes: the nearest due car goes as a full state, the next ones as compact states,
// each followed by one vehicle message while the budget lasts, those about no car first; a message goes
// nowhere near the machine that sent it, and what every client must have goes first, past any budget.
TEST(NetUpdateSchedulerTest, ARoundSendsNearestFullThenCompactWithTheVehicleMessagesBetween) {
    auto scheduler = std::make_unique<NetUpdateScheduler>();
    scheduler->Reset(4);
    scheduler->SetRates(20);     // 2500 bytes per second of upstream
    scheduler->SetRowRate(1, 4); // the client in slot 1, at node 11
    scheduler->BeginFrame(0.2f);
    for (int slot : {0, 1, 2, 3}) {
        scheduler->MarkActive(slot);
    }
    // Four cars: the client shares the upstream with two others, 833 bytes per second, 166 in this frame.
    ASSERT_EQ(scheduler->ClientRate(1), 833);
    scheduler->Enqueue(State(1, 11, 0.0f, 1.0f));   // the client's own car, the centre
    scheduler->Enqueue(State(2, 12, 300.0f, 1.0f)); // far
    scheduler->Enqueue(State(3, 13, 10.0f, 1.0f));  // nearest
    scheduler->Enqueue(State(0, -1, 50.0f, 1.0f));  // the host's own car
    scheduler->Enqueue(Other(1, 3, 12, 3, 0, 13));
    scheduler->Enqueue(Other(1, 3, 12, 255, 0, 12));
    scheduler->Enqueue(Other(1, 3, 12, 2, 0, 11));             // the client's own: never back to it
    scheduler->Enqueue(Other(4, 6, 5, 0, kMessageGlobal, 12)); // a chat line (13 bytes): 153 left
    scheduler->BuildFor(1, 11);
    const std::vector<Sent> sent = Drain(*scheduler);
    const std::vector<std::pair<int, int>> expected = {
        {6, 0},   // the chat line
        {0, 3},   // the nearest car, full (60): 93 left
        {3, 255}, // about no car (20): 73
        {7, 0},   // the next car, compact (27): 46
        {3, 3},   // about the nearest car (20): 26
        {7, 2},   // the far car, compact: the budget is spent
    };
    std::vector<std::pair<int, int>> got;
    for (const Sent& s : sent) {
        got.emplace_back(s.subtype, s.slot);
    }
    EXPECT_EQ(got, expected);
}

TEST(NetUpdateSchedulerTest, ACarIsSentOncePerNewStateAndNoSoonerThanTheClientsTicks) {
    auto scheduler = std::make_unique<NetUpdateScheduler>();
    scheduler->Reset(4);
    scheduler->SetRowRate(1, 4); // LAN: a round every 1/64 s, 6 ticks (30 ms) between states of one car
    scheduler->SetRowRate(2, 4);
    const auto frame = [&](float t, bool newState) {
        scheduler->BeginFrame(0.01f);
        for (int slot : {1, 2}) {
            scheduler->MarkActive(slot);
        }
        if (newState) {
            scheduler->Enqueue(State(2, 12, 5.0f, t));
        }
        scheduler->BuildFor(1, 11);
        const std::vector<Sent> sent = Drain(*scheduler);
        return std::any_of(sent.begin(), sent.end(), [](const Sent& s) { return s.slot == 2; });
    };
    // A new state every 10 ms frame: the car goes every third frame at the most.
    std::vector<int> sentAt;
    for (int i = 0; i < 30; ++i) {
        if (frame(static_cast<float>(i) * 0.01f, true)) {
            sentAt.push_back(i);
        }
    }
    ASSERT_GE(sentAt.size(), 5u);
    for (size_t i = 1; i < sentAt.size(); ++i) {
        EXPECT_GE(sentAt[i] - sentAt[i - 1], 3) << "frame " << sentAt[i];
    }
    // No new state: what was sent is not sent again (the last state may still be waiting for its turn).
    int again = 0;
    for (int i = 30; i < 50; ++i) {
        again += frame(static_cast<float>(i) * 0.01f, false) ? 1 : 0;
    }
    EXPECT_LE(again, 1);
    // A state the client's own machine sent never goes back to it.
    scheduler->BeginFrame(0.5f);
    scheduler->MarkActive(1);
    scheduler->MarkActive(2);
    scheduler->Enqueue(State(2, 11, 0.0f, 9.0f));
    scheduler->BuildFor(1, 11);
    EXPECT_TRUE(Drain(*scheduler).empty());
}

// The figure: 20 cars (the host's and 19 clients'), each machine sending 14 full states a second, with a
// host on cable and every client on cable. The states alone would cost each client 19 x 14 x 60 bytes a
// second relayed as they come; the scheduler holds every client within its share of the host's upstream
// and the host within its class.
TEST(NetUpdateSchedulerTest, ATwentyCarRaceKeepsEveryConnectionWithinItsRate) {
    constexpr int kCars = 20;
    constexpr float kFrame = 1.0f / 60.0f;
    constexpr int kFrames = 600;
    constexpr float kStateInterval = 1.0f / 14.0f;
    auto scheduler = std::make_unique<NetUpdateScheduler>();
    scheduler->Reset(3);
    for (int slot = 1; slot < kCars; ++slot) {
        scheduler->SetRowRate(slot, 3);
    }
    std::vector<int64_t> bytes(kCars, 0);
    // What each client's own machine sends up to the host: its car's states.
    std::vector<int64_t> upstream(kCars, 0);
    std::vector<float> nextState(kCars, 0.0f);
    for (int slot = 0; slot < kCars; ++slot) {
        nextState[slot] = static_cast<float>(slot) * kStateInterval / kCars;
    }
    for (int f = 0; f < kFrames; ++f) {
        const float t = static_cast<float>(f) * kFrame;
        scheduler->BeginFrame(kFrame);
        for (int slot = 0; slot < kCars; ++slot) {
            scheduler->MarkActive(slot);
        }
        for (int slot = 0; slot < kCars; ++slot) {
            if (t >= nextState[slot]) {
                nextState[slot] += kStateInterval;
                upstream[slot] += NetUpdateScheduler::kFullStateBytes;
                // The field strung out along 40 m gaps.
                scheduler->Enqueue(
                    State(slot, slot == 0 ? -1 : slot + 10, 40.0f * static_cast<float>(slot), t));
            }
        }
        // A timing-line crossing about every second, for everyone.
        if (f % 60 == 7) {
            scheduler->Enqueue(Other(4, 8, 8, f % kCars, kMessageGlobal, -1));
        }
        for (int slot = 1; slot < kCars; ++slot) {
            scheduler->BuildFor(slot, slot + 10);
            for (const Sent& sent : Drain(*scheduler)) {
                bytes[slot] += sent.bytes;
            }
        }
    }
    const float seconds = static_cast<float>(kFrames) * kFrame;
    const int share = scheduler->ClientRate(1);
    int64_t total = 0;
    int64_t most = 0;
    for (int slot = 1; slot < kCars; ++slot) {
        total += bytes[slot];
        most = std::max(most, bytes[slot]);
    }
    const float relayed =
        static_cast<float>(kCars - 1) / kStateInterval * NetUpdateScheduler::kFullStateBytes;
    const float sends = static_cast<float>(*std::max_element(upstream.begin() + 1, upstream.end())) / seconds;
    std::printf("20 cars, host and clients on cable (28800 B/s): each client gets %d B/s at most (share %d "
                "B/s; %.0f B/s relayed unscheduled) and sends %.0f B/s, the host sends %.0f B/s in all\n",
                static_cast<int>(static_cast<float>(most) / seconds), share, static_cast<double>(relayed),
                static_cast<double>(sends), static_cast<double>(static_cast<float>(total) / seconds));
    // A client's own states stay far inside its class's rate.
    EXPECT_LE(sends, 28800.0f / 10.0f);
    EXPECT_EQ(share, 28800 / (kCars - 1));
    for (int slot = 1; slot < kCars; ++slot) {
        const float rate = static_cast<float>(bytes[slot]) / seconds;
        // Within its share, give or take the one message a round may overrun and the timing lines.
        EXPECT_LE(rate, static_cast<float>(share) * 1.1f) << "slot " << slot;
        // And it does get the cars: most of its share is used.
        EXPECT_GE(rate, static_cast<float>(share) * 0.7f) << "slot " << slot;
    }
    EXPECT_LE(static_cast<float>(total) / seconds, 28800.0f * 1.1f);
}

} // namespace
