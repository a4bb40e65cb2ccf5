#pragma once

#include <cstdint>

#include "game/game_message.h"
#include "net/net_wire.h"

// A host's share-out of its upstream among its clients. Each frame it collects the frame's messages and the
// newest state of every car, and builds for each client a send list that fits that client's share: the
// messages every client must get first, then the states of the cars nearest to the car the client watches
// (full states for the nearer half of what the budget affords, compact states for the rest), each car no
// more often than the client's update period, with the other vehicle messages between them. Main thread
// only; nothing is allocated after construction, so the frame loop may run it.
class NetUpdateScheduler {
public:
    static constexpr int kRows = kNetSlotCount;
    // Copies of one frame's messages kept for the send lists; more are dropped (and counted).
    static constexpr int kListCapacity = 512;
    static constexpr int kFullStateBytes = 60;
    static constexpr int kCompactStateBytes = 27;
    static constexpr float kTick = 0.005f;

    // Bytes per second of a connection class (0 28K, 1 56k, 2 ISDN, 3 cable/DSL, 4 LAN; others as 0).
    static int ClassRate(int connectionClass);
    // The states per second a row of that rate gets, and the 5 ms ticks between two states of one car.
    static int UpdateRate(int bytesPerSecond);
    static int UpdateTicks(int bytesPerSecond);
    // The period of a client's state rounds at a rate R.
    static float Period(int bytesPerSecond);

    NetUpdateScheduler();
    NetUpdateScheduler(const NetUpdateScheduler&) = delete;
    NetUpdateScheduler& operator=(const NetUpdateScheduler&) = delete;

    // The host's connection class; empties everything and forgets every car's state.
    void Reset(int connectionClass);
    // A positive upstream in kbit/s overrides the host's class rate.
    void SetRates(int upstreamKbits);
    // A client's downstream by its class (when its car is loaded).
    void SetRowRate(int slot, int connectionClass);

    // A frame's start, with the wall-clock seconds since the last: the per-car clocks move on, last frame's
    // messages are dropped, no row is active.
    void BeginFrame(float seconds);
    void MarkActive(int slot);
    // Files a message: a vehicle state becomes its car's newest when it is; anything else is kept for every
    // client (global, or not a car's) or for the vehicle share.
    void Enqueue(const GameMessage& message);
    // Builds the send list of the client driving slot clientSlot at node clientNode; Next yields it in order.
    void BuildFor(int clientSlot, int clientNode);
    bool Next(const GameMessage** message);

    // The rate a client gets this frame (its share of the upstream, within its own class).
    int ClientRate(int clientSlot) const;
    int ActiveCount() const { return activeCount_; }
    int Dropped() const { return dropped_; }
    int UpstreamRate() const;

private:
    struct Row {
        GameMessage state;
        uint32_t serial = 0;
        float sendTimer = 0.0f;
        int rate = 0;
        int carried = 0;
        int updateTicks = 0;
        bool active = false;
        bool hasState = false;
        // For each client slot: the serial of the state last sent to it and the tick it was sent at.
        uint32_t sentSerial[kRows] = {};
        uint32_t sentTick[kRows] = {};
    };

    bool Due(int row, int client) const;
    void Add(const GameMessage* message) { sendList_[sendCount_++] = message; }

    int connectionClass_ = 0;
    int upstream_ = -1;
    float frameTime_ = 0.0f;
    float tickRemainder_ = 0.0f;
    uint32_t tick_ = 0;
    int activeCount_ = 0;
    int dropped_ = 0;

    Row rows_[kRows];
    GameMessage broadcast_[kListCapacity];
    int broadcastCount_ = 0;
    GameMessage vehicle_[kListCapacity];
    int vehicleCount_ = 0;
    GameMessage compact_[kRows];

    int nearest_[kRows] = {};
    int nearestCount_ = 0;
    const GameMessage* sendList_[kListCapacity * 2 + 2 * kRows] = {};
    int sendCount_ = 0;
    int sendNext_ = 0;
};
